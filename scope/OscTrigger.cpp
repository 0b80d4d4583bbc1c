/*
 * Runs the trigger window: clicks and posted messages become a capture started through the page or
 * stopped on the drive, and the capture's reported states come back as status text, progress and
 * enabled or disabled controls. A start disables the set-up controls, and a failed start or a
 * reported suspend or stop gives them back; mayEnable_ decides whether such a change is let
 * through. The controls themselves hold the set-up, which a start reads through small getters,
 * while mode, trigger channel and sampling multiplier are mirrored in the drive's scope state.
 * Hiding the window saves the controls to the drive's settings. The first show after the window is
 * created restores them and then reads level, edge and pre-trigger from the drive over them.
 */
#include "scope/OscTrigger.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <wx/dialog.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "drive/DriveValueHelpers.h"
#include "drive/NumberText.h"
#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "drive/ui/DriveCall.h"
#include "foundation/MessageIds.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/ui/WxPrompts.h"
#include "scope/OscCapture.h"
#include "scope/OscControls.h"
#include "scope/OscPanes.h"
#include "scope/OscScreen.h"
#include "scope/ScopeCtrl.h"

namespace scope {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace style = platform::ui::style;

namespace {

ControlSpec C(int id, ControlKind kind, std::string caption, unsigned s, int x, int y, int cx, int cy) {
    return ControlSpec(id, kind, std::move(caption), s, DluRect{x, y, cx, cy});
}

using T = CdlgOscTrigger;

// The pre-trigger controls start hidden and appear once the drive has answered for its
// pre-trigger. The sampling list and the sampling text share one place, and SetViewMode shows one
// or the other.
std::vector<ControlSpec> TriggerControls() {
    return {
        C(T::IDC_SAMPLING_LABEL, ControlKind::Static, "Sampling time:", 0, 7, 8, 62, 8),
        C(T::IDC_SAMPLING, ControlKind::Combo, "", style::DropList, 72, 6, 76, 13),
        C(T::IDC_SAMPLING_TEXT, ControlKind::Static, "", style::Hidden, 72, 8, 76, 8),
        C(T::IDC_MODE_LABEL, ControlKind::Static, "Trigger mode:", 0, 7, 24, 62, 8),
        C(T::IDC_MODE, ControlKind::Combo, "", style::DropList, 72, 22, 76, 13),
        C(T::IDC_CHANNEL_LABEL, ControlKind::Static, "Trigger linked to\nchannel:", 0, 7, 37, 64, 16),
        C(T::IDC_CHANNEL, ControlKind::Combo, "", style::DropList, 72, 38, 76, 13),
        C(T::IDC_VALUE_LABEL, ControlKind::Static, "Trigger value:", 0, 7, 56, 62, 8),
        C(T::IDC_VALUE, ControlKind::Edit, "0", 0, 72, 54, 50, 12),
        C(T::IDC_VALUE_UNIT, ControlKind::Static, "", 0, 125, 56, 26, 8),
        C(T::IDC_PRE_GROUP, ControlKind::GroupBox, "Pre-trigger", style::Hidden, 7, 70, 141, 28),
        C(T::IDC_PRE_SLIDER, ControlKind::Slider, "", style::Hidden, 12, 80, 92, 14),
        C(T::IDC_PRE_EDIT, ControlKind::Edit, "10", style::Hidden, 108, 80, 26, 12),
        C(T::IDC_PRE_PERCENT, ControlKind::Static, "%", style::Hidden, 137, 82, 8, 8),
        C(T::IDC_SHOW_TRIGGER, ControlKind::Check, "Show trigger", 0, 7, 102, 64, 10),
        C(T::IDC_SINGLE, ControlKind::Check, "Single trigger mode", 0, 72, 102, 80, 10),
        C(T::IDC_RISING, ControlKind::Radio, "Trigger on rising edge", style::Group, 7, 115, 140, 10),
        C(T::IDC_FALLING, ControlKind::Radio, "Trigger on falling edge", 0, 7, 126, 140, 10),
        C(T::IDC_RUN, ControlKind::Button, "Run", 0, 7, 141, 33, 14),
        C(T::IDC_STOP, ControlKind::Button, "Stop", 0, 43, 141, 33, 14),
        C(T::IDC_CLEAR, ControlKind::Button, "Clear", 0, 79, 141, 33, 14),
        C(T::IDC_CLOSE, ControlKind::Button, "Close", 0, 115, 141, 33, 14),
        C(T::IDC_STATUS, ControlKind::Edit, "", style::ReadOnly, 7, 160, 141, 12),
        C(T::IDC_PROGRESS, ControlKind::Progress, "", 0, 7, 176, 141, 8),
    };
}

// For these keys the unit's name and decimals come from the drive's unit settings. For other keys
// the key text itself is shown as the unit and the variable brings its own decimals.
bool IsUnitKey(const std::string& key) {
    return key == "VelocityUnits" || key == "PositionUnits" || key == "AccelerationUnits" ||
           key == "TorqueUnits";
}

// The index that Units().Decimals takes. Whatever is not one of the first three keys falls through
// to 3, torque, so callers make sure of a unit key first.
int QuantityOfKey(const std::string& key) {
    if (key == "PositionUnits") return 0;
    if (key == "VelocityUnits") return 1;
    if (key == "AccelerationUnits") return 2;
    return 3;
}

}  // namespace

CdlgOscTrigger::CdlgOscTrigger(drive::CQd& qd)
    : Dialog(platform::ui::DialogSpec{"Trigger", DluRect{0, 0, 155, 190}, TriggerControls(), false}),
      qd_(qd) {}

// The window's handlers captured this, so the window is destroyed while the object's members still
// exist.
CdlgOscTrigger::~CdlgOscTrigger() {
    if (IsAlive()) DestroyWindow();
}

// Lists and starting values are set before the handlers are attached, so filling them runs none of
// the change handlers and writes nothing to the drive. The saved settings come later, with the
// first ShowWindow.
bool CdlgOscTrigger::OnInitDialog() {
    FillList(*this, IDC_MODE, {"Auto", "Normal"});
    // A reference into the scope state: an unknown mode is replaced by Auto there too, so list and
    // state start out equal.
    std::string& mode = qd_.Scope().triggerMode;
    if (mode != "Auto" && mode != "Normal") mode = "Auto";
    SelectListEntry(*this, IDC_MODE, FindListEntry(*this, IDC_MODE, mode));
    decimals_ = 0;
    SetItemText(IDC_VALUE, "0");
    FillList(*this, IDC_CHANNEL, {"1", "2", "3", "4"});
    SelectListEntry(*this, IDC_CHANNEL, 0);
    CheckItem(IDC_RISING, 1);
    if (auto* slider = ItemAs<wxSlider>(IDC_PRE_SLIDER)) slider->SetRange(1, 100);
    ApplyAutoRule();

    OnCommand(IDC_RUN, Notify::Clicked, [this] { Run(); });
    OnCommand(IDC_STOP, Notify::Clicked, [this] { Stop(); });
    OnCommand(IDC_CLEAR, Notify::Clicked, [this] { OnClear(); });
    // The button posts the same message that the handler below turns into OnCancel, so closing by
    // button also saves and hides.
    OnCommand(IDC_CLOSE, Notify::Clicked, [this] { Post(platform::ui::WM_CLOSE); });
    OnCommand(IDC_SAMPLING, Notify::SelChanged, [this] { OnSamplingChanged(); });
    OnCommand(IDC_MODE, Notify::SelChanged, [this] { OnModeChanged(); });
    OnCommand(IDC_CHANNEL, Notify::SelChanged, [this] { OnChannelChanged(); });
    OnCommand(IDC_SHOW_TRIGGER, Notify::Clicked, [this] { OnShowTrigger(); });
    OnCommand(IDC_VALUE, Notify::Changed, [this] { OnValueChanged(); });
    OnCommand(IDC_PRE_SLIDER, Notify::SelChanged, [this] {
        if (auto* slider = ItemAs<wxSlider>(IDC_PRE_SLIDER))
            SetItemText(IDC_PRE_EDIT, std::to_string(slider->GetValue()));
    });
    // The percentage is checked when the field loses the focus, not at each keystroke, so a
    // half-typed number is not rewritten under the user's hands.
    if (wxWindow* edit = Item(IDC_PRE_EDIT))
        edit->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
            // Skip lets the text control do its own focus handling as well; without it the control
            // would miss the event.
            event.Skip();
            OnPreTriggerEdited();
        });
    OnMessageId(platform::ui::WM_CLOSE, [this](uintptr_t, intptr_t) {
        OnCancel();
        return 0;
    });
    // wParam 1 asks for a run's capture, with its stop and channel choice first; other values are
    // a plain Run. Both go without a gate here, and the answer is 1 whether or not the capture was
    // armed.
    OnMessageId(foundation::kOscTriggerRestartMessage, [this](uintptr_t wParam, intptr_t) {
        if (wParam == 1)
            RestartForRun();
        else
            Run();
        return 1;
    });
    OnMessageId(foundation::kOscTriggerStopMessage, [this](uintptr_t, intptr_t) {
        Stop();
        return 1;
    });
    // A loaded file's sampling time in microseconds, taken in view mode alone. 250 is shown in µs,
    // 2500 is divided to 2.5 ms and 1500000 to 1.5 s.
    OnMessageId(foundation::kOscSamplingTimeMessage, [this](uintptr_t, intptr_t lParam) {
        if (!viewMode_) return 1;
        // Going through 32 bits drops a sign extension from intptr_t, which would otherwise give a
        // huge time where long has 64 bits.
        const unsigned long t = static_cast<unsigned long>(static_cast<uint32_t>(lParam));
        char text[64];
        if (t < 1000)
            std::snprintf(text, sizeof text, "%lu \xC2\xB5s", t);
        else if (t < 1000000)
            std::snprintf(text, sizeof text, "%s ms", drive::DriveFormatGeneral(t / 1000.0).c_str());
        else
            std::snprintf(text, sizeof text, "%s s", drive::DriveFormatGeneral(t / 1000000.0).c_str());
        SetItemText(IDC_SAMPLING_TEXT, text);
        // SetViewMode hid the label because there was no text beside it; now there is.
        ShowItem(IDC_SAMPLING_LABEL, true);
        return 1;
    });
    return true;
}

void CdlgOscTrigger::OnDestroy() {
    // A window created again has new, empty controls, so its next show must refill and restore
    // them.
    refillOnShow_ = true;
    Dialog::OnDestroy();
}

void CdlgOscTrigger::OnCancel() {
    // Closing hides the window; the sheet keeps it.
    if (!IsAlive()) return;
    StoreSettings();
    Wx()->Hide();
}

void CdlgOscTrigger::SetStatus(const std::string& text) {
    SetItemText(IDC_STATUS, text);
}

std::string CdlgOscTrigger::Status() const {
    return GetItemText(IDC_STATUS);
}

// ---- the capture's state ----

void CdlgOscTrigger::ShowState(unsigned code, intptr_t argument) {
    // While a capture is under way (codes 1, 4, 5 and 6) mayEnable_ is left false, so
    // EnableControls calls from elsewhere change nothing. Codes 2 and 3 open it again.
    if (code >= 8) return;
    switch (code) {
        case 0:
            // The argument is a pointer to text here and has to stay valid during the call; 0
            // leaves the status line as it is.
            if (argument != 0) SetStatus(reinterpret_cast<const char*>(argument));
            break;
        case 1:
            SetStatus("Trigger configuring...");
            // Opened for one call, since EnableControls returns at once while it is false, then
            // closed for the capture's duration.
            mayEnable_ = true;
            EnableControls(false);
            mayEnable_ = false;
            break;
        case 2:
        case 3: {
            // Code 3 takes the watch thread's error text; an empty one means a plain stop and gets
            // the default wording.
            std::string text = code == 2 ? "Trigger suspended" : qd_.Watch().CaptureErrorText();
            if (text.empty()) text = "Trigger stopped";
            SetStatus(text);
            SetProgressPosition(*this, IDC_PROGRESS, 0);
            mayEnable_ = true;
            EnableControls(true);
            // The capture no longer runs: its set-up is the user's again.
            if (page_ != nullptr) page_->UnlockChannelControls();
            // Comes after the controls are enabled again, so that they show the level, edge and
            // pre-trigger the drive now holds.
            ReadTriggerFromDrive();
            break;
        }
        case 4:
            SetStatus("Wait for trigger");
            SetProgressPosition(*this, IDC_PROGRESS, 0);
            mayEnable_ = false;
            break;
        case 5:
        case 6:
            SetStatus(code == 5 ? "Acquiring..." : "Wait pretrigger time");
            // The argument is the full length of the phase, and code 7 later reports the position
            // within it. At least 1 keeps the range from being empty, and the upper bound keeps
            // the cast within int.
            SetProgressRange(*this, IDC_PROGRESS,
                             static_cast<int>(std::clamp<intptr_t>(argument, 1, 1 << 30)));
            SetProgressPosition(*this, IDC_PROGRESS, 0);
            mayEnable_ = false;
            break;
        case 7:
            SetProgressPosition(*this, IDC_PROGRESS,
                                static_cast<int>(std::clamp<intptr_t>(argument, 0, 1 << 30)));
            break;
        default:
            break;
    }
}

void CdlgOscTrigger::EnableControls(bool enable) {
    // A refused call leaves controlsEnabled_ alone too, so the flag tells the last change that
    // took effect.
    if (!mayEnable_ || !IsAlive()) return;
    controlsEnabled_ = enable;
    // In view mode the flag is remembered but the controls stay off; SetViewMode uses it when the
    // view ends. Stop is not in the list below, so it remains usable during a capture.
    const bool setUp = enable && !viewMode_;
    EnableItem(IDC_RUN, setUp && !qd_.IsOffline());
    for (int id : {IDC_SHOW_TRIGGER, IDC_SINGLE, IDC_SAMPLING, IDC_CHANNEL, IDC_VALUE, IDC_PRE_SLIDER,
                   IDC_PRE_EDIT, IDC_MODE, IDC_RISING, IDC_FALLING, IDC_CLEAR})
        EnableItem(id, setUp);
    if (page_ != nullptr) page_->EnableChannelChoice(setUp);
    ApplyAutoRule();
}

// Auto mode needs no channel, level or pre-trigger, so those four are greyed. The early return
// matters: without it, Normal mode would switch them on during a capture or in view mode. Callers
// run this last, after the wider enabling.
void CdlgOscTrigger::ApplyAutoRule() {
    if (!controlsEnabled_ || viewMode_) return;
    const bool normal = ListText(*this, IDC_MODE) != "Auto";
    for (int id : {IDC_CHANNEL, IDC_VALUE, IDC_PRE_SLIDER, IDC_PRE_EDIT}) EnableItem(id, normal);
}

// ---- Run, Stop, Clear ----

bool CdlgOscTrigger::RestartForRun(const std::shared_ptr<drive::CMotionGate>& gate) {
    const int state = qd_.Watch().CaptureState();
    if (state == drive::CWatchThread::kStart || state == drive::CWatchThread::kRunning) Stop();
    // A run's capture: one the user has not set up takes the drive's position and velocity, the
    // trigger on the first of them.
    if (page_ != nullptr && page_->ChooseRunChannels()) {
        SelectListEntry(*this, IDC_CHANNEL, 0);
        // Takes the saved level text instead of reading the drive, but brings unit, decimals,
        // cursor link and trigger channel in line with channel 1.
        RefreshChannelList();
    }
    return Run(gate);
}

// Needs a connected drive, the page and a window out of view mode. On success the controls stay
// disabled until ShowState gets code 2 or 3; on failure they are given back here, provided
// mayEnable_ allows it.
bool CdlgOscTrigger::Run(const std::shared_ptr<drive::CMotionGate>& gate) {
    if (qd_.IsOffline() || page_ == nullptr || viewMode_) return false;
    EnableControls(false);
    SetStatus("Processing... please wait");
    const int rc = page_->StartTrigger(gate);
    if (rc != 0) {
        // Clears just the waiting text: a message that was put up during the start stays for the
        // user to read.
        if (Status() == "Processing... please wait") SetStatus("");
        EnableControls(true);
    }
    return rc == 0;
}

void CdlgOscTrigger::Stop() {
    bool stopped = true;
    // The drive call's own result is a fixed 0, and the outcome travels in the local taken by
    // reference, so the call must have finished before the status is set. The set-up controls are
    // not enabled here; that comes with the reported state.
    drive::ui::DriveCall(qd_, Wx()).Busy("Stopping the capture...").Run([&] {
        stopped = StopCapture(qd_);
        return 0;
    });
    SetStatus(stopped ? "" : "timeout stopping trigger");
    if (page_ != nullptr) page_->UnlockChannelControls();
}

void CdlgOscTrigger::OnClear() {
    // No is the default button, so pressing Enter by habit does not clear the traces.
    const int answer =
        platform::ui::MessageBox("Clear all the channels points", "Oscilloscope",
                                 platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2);
    if (answer == platform::IDYES && screen_ != nullptr) screen_->ClearTraces();
}

// ---- the set-up ----

std::optional<uint32_t> CdlgOscTrigger::SelectedPrescaler() const {
    // The list is filled from the table's texts, and its position picks the entry in the table's
    // values, so the list must be refilled whenever the table changes. No selection, a position
    // past the end or a value below 1 gives no prescaler.
    const int index = ListSelection(*this, IDC_SAMPLING);
    if (page_ == nullptr || index < 0) return std::nullopt;
    const auto& values = page_->Sampling().values;
    if (static_cast<size_t>(index) >= values.size() || values[static_cast<size_t>(index)] < 1)
        return std::nullopt;
    return static_cast<uint32_t>(values[static_cast<size_t>(index)]);
}

std::optional<std::string> CdlgOscTrigger::PreTriggerText() const {
    // Until the drive has answered for its pre-trigger, a start gets no value rather than the
    // field's preset text.
    if (!hasPreTrigger_) return std::nullopt;
    return GetItemText(IDC_PRE_EDIT);
}

// Goes from the list's number to a channel name and from that to a copy of the variable: "2"
// becomes index 1, whose name is looked up among the scope's variables. An empty selection counts
// as channel 1; an unnamed channel or an unknown name gives nothing.
std::optional<drive::ComboChannelsTypes> CdlgOscTrigger::TriggerVariable() const {
    const std::string text = ListText(*this, IDC_CHANNEL);
    const int channel = text.empty() ? 0 : std::atoi(text.c_str()) - 1;
    if (channel < 0 || channel > 3) return std::nullopt;
    drive::osc_vars& s = qd_.Scope();
    const std::string& name = s.channelNames[static_cast<size_t>(channel)];
    if (name.empty()) return std::nullopt;
    const int32_t index = s.FindVariable(name);
    if (index < 0) return std::nullopt;
    return s.variables[static_cast<size_t>(index)];
}

std::string CdlgOscTrigger::LevelText() const {
    return GetItemText(IDC_VALUE);
}

bool CdlgOscTrigger::Rising() const {
    return IsItemChecked(IDC_RISING) == 1;
}

bool CdlgOscTrigger::Single() const {
    return IsItemChecked(IDC_SINGLE) == 1;
}

void CdlgOscTrigger::RefillSamplingList() {
    if (page_ == nullptr) return;
    // Taken before the list is refilled. The selection is found again by its text, since an added
    // sampling time may shift the positions.
    const std::string shown = ListText(*this, IDC_SAMPLING);
    FillList(*this, IDC_SAMPLING, page_->Sampling().texts);
    SelectListEntry(*this, IDC_SAMPLING, FindListEntry(*this, IDC_SAMPLING, shown));
}

void CdlgOscTrigger::RefreshChannelList() {
    // The channels are "1".."4" whatever they hold; the trigger's variable follows the channel's.
    SelectTriggerChannel(true);
}

void CdlgOscTrigger::OnSamplingChanged() {
    const std::optional<uint32_t> prescaler = SelectedPrescaler();
    if (!prescaler) return;
    // The drive is written first, and the scope's multiplier follows on success alone, so a failed
    // write leaves it at its earlier value.
    const int rc =
        drive::ui::DriveCall(qd_, Wx()).Run([&] { return qd_.WriteCell("Prescaler_buffer", *prescaler); });
    if (rc == 0)
        qd_.Scope().samplingMultiplier = *prescaler;
    else
        SetStatus("Prescaler_buffer write error");
}

void CdlgOscTrigger::OnModeChanged() {
    qd_.Scope().triggerMode = ListText(*this, IDC_MODE);
    ApplyAutoRule();
}

void CdlgOscTrigger::OnChannelChanged() {
    // Must come before AssignChannels, which is then called with the new trigger channel in place.
    SelectTriggerChannel(false);
    qd_.Scope().AssignChannels();
}

// Uses decimals_, so SelectTriggerChannel has to have run for the same variable first; otherwise
// the value is rounded for another one.
std::string CdlgOscTrigger::FormatLevel(uint32_t raw, const drive::ComboChannelsTypes& v) const {
    const double value = qd_.ConvertRawValue(raw, v);
    std::string text;
    if (IsUnitKey(v.unitKey))
        drive::FormatDecimal(text, decimals_, value);
    else
        text = drive::DriveFormatFixed(value, decimals_);
    return text;
}

void CdlgOscTrigger::SelectTriggerChannel(bool fromSaved) {
    const std::string text = ListText(*this, IDC_CHANNEL);
    // The list counts from 1, the cursor link and triggerChannel from 0: "3" is stored as 2. The
    // clamp keeps the index within 0 to 3.
    const int number = text.empty() ? 1 : std::clamp(std::atoi(text.c_str()), 1, 4);
    const std::optional<drive::ComboChannelsTypes> v = TriggerVariable();
    if (v) {
        if (IsUnitKey(v->unitKey)) {
            SetItemText(IDC_VALUE_UNIT, drive::UnitNameForKey(qd_.Units(), v->unitKey));
            // Set before the level is formatted at the end of this method, which depends on it.
            decimals_ = qd_.Units().Decimals(QuantityOfKey(v->unitKey));
        } else {
            SetItemText(IDC_VALUE_UNIT, v->unitKey);
            decimals_ = v->decimals;
        }
    } else {
        // No variable on the trigger's channel: its unit is unknown.
        SetItemText(IDC_VALUE_UNIT, "???");
    }
    if (screen_ != nullptr && screen_->HasScope()) {
        CScopeCtrl& scope = screen_->Scope();
        if (scope.Cursors().size() > CdlgOsc::kTriggerCursor) {
            scope.Cursors()[CdlgOsc::kTriggerCursor].linkedElement = number - 1;
            scope.Redraw();
        }
    }
    qd_.Scope().triggerChannel = number - 1;
    // The saved level is already text in display units and needs no conversion. An empty one
    // leaves the field unchanged, and the drive is not asked.
    if (fromSaved) {
        if (!qd_.Settings().TriggerValue.empty()) SetItemText(IDC_VALUE, qd_.Settings().TriggerValue);
        return;
    }
    // A raw level cannot be converted without its variable, so the drive is not read.
    if (!v) return;
    uint32_t raw = 0;
    const int rc = drive::ui::DriveCall(qd_, Wx()).Run([&] { return qd_.ReadCell("Trigger_value", &raw); });
    if (rc == 0) {
        rawValue_ = raw;
        SetItemText(IDC_VALUE, FormatLevel(raw, *v));
    }
}

void CdlgOscTrigger::ReadTriggerFromDrive() {
    std::vector<uint32_t> values(3, 0);
    // Starting at -1 makes a cell without an answer count as failed. Each result is judged alone,
    // so one failure does not hold back the other two.
    std::vector<int32_t> results(3, -1);
    drive::ui::DriveCall(qd_, Wx()).Run([&] {
        return qd_.ReadCells({"Trigger_value", "Pendenza_trigger", "Pretrigger_Value"}, values, results);
    });
    const std::optional<drive::ComboChannelsTypes> v = TriggerVariable();
    if (results[0] == 0) {
        rawValue_ = values[0];
        if (v) SetItemText(IDC_VALUE, FormatLevel(values[0], *v));
    }
    if (results[1] == 0) {
        bool rising = values[1] != 0;
        // With this pair of polarities the display is the reverse of the drive's signal, so the
        // edge is turned too: a stored 1, rising, is shown as falling.
        if (v && v->polarity == 1 && qd_.ScopeDisplayInputs().polarity == 192) rising = !rising;
        CheckItem(IDC_RISING, rising ? 1 : 0);
        CheckItem(IDC_FALLING, rising ? 0 : 1);
    }
    if (results[2] == 0) {
        // Once set it stays set, and PreTriggerText gives the field's text from then on.
        hasPreTrigger_ = true;
        for (int id : {IDC_PRE_GROUP, IDC_PRE_SLIDER, IDC_PRE_EDIT, IDC_PRE_PERCENT}) ShowItem(id, true);
        // The value is in the low 16 bits. The slider is held to its own range of 1 to 100 while
        // the field shows the number as read: 0 puts the slider at 1 and "0" in the field.
        const int pre = static_cast<int>(std::clamp<uint32_t>(values[2] & 0xFFFF, 1, 100));
        if (auto* slider = ItemAs<wxSlider>(IDC_PRE_SLIDER)) slider->SetValue(pre);
        SetItemText(IDC_PRE_EDIT, std::to_string(values[2] & 0xFFFF));
    }
}

void CdlgOscTrigger::OnPreTriggerEdited() {
    const long long value = drive::DriveTruncate(drive::DriveParseNumber(GetItemText(IDC_PRE_EDIT)), 1, 100);
    // The corrected number is written back, so 0 turns into 1, and field and slider agree
    // afterwards. Replacing the text moves the caret, hence the step to its end.
    SetItemText(IDC_PRE_EDIT, std::to_string(value));
    if (auto* edit = ItemAs<wxTextCtrl>(IDC_PRE_EDIT)) edit->SetInsertionPointEnd();
    if (auto* slider = ItemAs<wxSlider>(IDC_PRE_SLIDER)) slider->SetValue(static_cast<int>(value));
}

void CdlgOscTrigger::PutTriggerCursor() {
    if (screen_ == nullptr || !screen_->HasScope()) return;
    CScopeCtrl& scope = screen_->Scope();
    if (scope.Cursors().size() <= CdlgOsc::kTriggerCursor) return;
    ScopeCursor& c = scope.Cursors()[CdlgOsc::kTriggerCursor];
    // The cursor's height is the level as typed, in display units and not the drive's raw value.
    c.y = drive::DriveParseNumber(GetItemText(IDC_VALUE));
    scope.Redraw();
}

void CdlgOscTrigger::OnShowTrigger() {
    if (screen_ == nullptr || !screen_->HasScope()) return;
    CScopeCtrl& scope = screen_->Scope();
    if (scope.Cursors().size() <= CdlgOsc::kTriggerCursor) return;
    scope.Cursors()[CdlgOsc::kTriggerCursor].visible = IsItemChecked(IDC_SHOW_TRIGGER) == 1;
    // Sets the height and redraws, which also brings the changed visibility to the screen.
    PutTriggerCursor();
}

void CdlgOscTrigger::OnValueChanged() {
    if (screen_ == nullptr || !screen_->HasScope()) return;
    const auto& cursors = screen_->Scope().Cursors();
    // A hidden cursor is left where it is; OnShowTrigger places it at the current level when it is
    // shown.
    if (cursors.size() > CdlgOsc::kTriggerCursor && cursors[CdlgOsc::kTriggerCursor].visible)
        PutTriggerCursor();
}

// ---- showing, saved settings ----

void CdlgOscTrigger::StoreSettings() {
    if (!IsAlive()) return;
    drive::CDriveSettings& s = qd_.Settings();
    const std::string channel = ListText(*this, IDC_CHANNEL);
    // Kept counting from 1, as the list shows it, unlike the scope's triggerChannel.
    s.TriggerLinkedTo = static_cast<int16_t>(channel.empty() ? 1 : std::atoi(channel.c_str()));
    s.TriggerMode = ListText(*this, IDC_MODE);
    // Without a valid selection the sampling time saved earlier is kept.
    if (const std::optional<uint32_t> prescaler = SelectedPrescaler())
        s.SamplingTime = static_cast<int32_t>(*prescaler);
    s.TriggerValue = GetItemText(IDC_VALUE);
    s.PretriggerValue = GetItemText(IDC_PRE_EDIT);
    s.TriggerShow = IsItemChecked(IDC_SHOW_TRIGGER) == 1;
    s.TriggerSingle = Single();
    s.TriggerRising = Rising();
}

void CdlgOscTrigger::ShowWindow(bool show) {
    if (!IsAlive()) return;
    if (!show) {
        StoreSettings();
        Wx()->Hide();
        return;
    }
    if (refillOnShow_) {
        refillOnShow_ = false;
        // Must come before RestoreSettings, which looks for the saved sampling time among the
        // list's entries.
        RefillSamplingList();
        RestoreSettings();
        // The window shows at once; whether the drive has a pre-trigger is asked once the show
        // is handled.
        Wx()->CallAfter([this] {
            // The call runs later from the event loop, when the window may already be gone.
            if (IsAlive()) ReadTriggerFromDrive();
        });
    }
    if (qd_.IsOffline()) EnableItem(IDC_RUN, false);
    Wx()->Show();
}

void CdlgOscTrigger::RestoreSettings() {
    if (!IsAlive()) return;
    {
        const drive::CDriveSettings& s = qd_.Settings();
        const int channel = FindListEntry(*this, IDC_CHANNEL, std::to_string(s.TriggerLinkedTo));
        SelectListEntry(*this, IDC_CHANNEL, channel < 0 ? 0 : channel);
        const int mode = FindListEntry(*this, IDC_MODE, s.TriggerMode);
        // A saved mode the list does not know changes neither the list nor the scope state.
        if (mode >= 0) {
            SelectListEntry(*this, IDC_MODE, mode);
            qd_.Scope().triggerMode = s.TriggerMode;
        }
        // The saved prescaler is turned into its text and the text into a list position; with no
        // match the first entry is taken.
        const int sampling =
            page_ != nullptr ? FindListEntry(*this, IDC_SAMPLING, page_->Sampling().TextOf(s.SamplingTime))
                             : -1;
        SelectListEntry(*this, IDC_SAMPLING, sampling < 0 ? 0 : sampling);
        // Empty and "0" count as nothing saved, and the field keeps its text. Otherwise
        // OnPreTriggerEdited limits the number and moves the slider, which setting the text does
        // not do.
        if (!s.PretriggerValue.empty() && s.PretriggerValue != "0") {
            SetItemText(IDC_PRE_EDIT, s.PretriggerValue);
            OnPreTriggerEdited();
        }
        CheckItem(IDC_SHOW_TRIGGER, s.TriggerShow ? 1 : 0);
        CheckItem(IDC_SINGLE, s.TriggerSingle ? 1 : 0);
        CheckItem(IDC_RISING, s.TriggerRising ? 1 : 0);
        CheckItem(IDC_FALLING, s.TriggerRising ? 0 : 1);
        ApplyAutoRule();
        // Needs the channel selected above, and puts the saved level in the field. OnShowTrigger
        // follows because it places the cursor at that level.
        SelectTriggerChannel(true);
        OnShowTrigger();
    }
}

void CdlgOscTrigger::SetViewMode(bool view) {
    viewMode_ = view;
    ShowItem(IDC_SAMPLING, !view);
    ShowItem(IDC_SAMPLING_TEXT, view);
    // The label stays only beside something: the list, or a loaded file's sampling time.
    ShowItem(IDC_SAMPLING_LABEL, !view);
    // Blank until the sampling time message brings the loaded file's value.
    if (view) SetItemText(IDC_SAMPLING_TEXT, "");
    for (int id : {IDC_SHOW_TRIGGER, IDC_SINGLE, IDC_SAMPLING, IDC_CHANNEL, IDC_VALUE, IDC_PRE_SLIDER,
                   IDC_PRE_EDIT, IDC_MODE, IDC_RISING, IDC_FALLING, IDC_RUN, IDC_STOP, IDC_CLEAR})
        EnableItem(id, !view && controlsEnabled_);
    if (!view) {
        // Stop does not depend on controlsEnabled_: leaving the view during a capture must still
        // let the user end it. Run additionally needs a connected drive.
        EnableItem(IDC_STOP, true);
        EnableItem(IDC_RUN, controlsEnabled_ && !qd_.IsOffline());
    }
    ApplyAutoRule();
}

// Takes a preset's TRIGGER node into controls and scope state; without that node nothing changes.
// With invert the trigger is mirrored for a negated signal: rising through 50 becomes falling
// through -50, so level and edge have to be turned together.
void CdlgOscTrigger::ApplyPreset(const foundation::CXmlNode& preset, bool invert) {
    const foundation::CXmlNode* trigger = preset.FindNode("TRIGGER");
    if (trigger == nullptr) return;
    drive::osc_vars& s = qd_.Scope();
    s.triggerMode = trigger->GetAttribute("Mode", "Normal");
    SelectListEntry(*this, IDC_MODE, FindListEntry(*this, IDC_MODE, s.triggerMode));
    const int32_t sampling = static_cast<int32_t>(trigger->GetAttributeInt("SamplingValue", 1));
    if (page_ != nullptr) {
        std::string text = page_->Sampling().TextOf(sampling);
        // A value the list lacks joins it, and is the one selected.
        if (text.empty()) text = page_->Sampling().AddSamplingTime(sampling);
        // The table may have just gained an entry, so the list is refilled to keep its positions
        // in step with the values.
        FillList(*this, IDC_SAMPLING, page_->Sampling().texts);
        SelectListEntry(*this, IDC_SAMPLING, FindListEntry(*this, IDC_SAMPLING, text));
    }
    // The number goes to the drive without the 1 to 100 limit, which applies to the controls
    // further down: a preset of 0 is written as 0 and shown as 1.
    const long long pre = drive::DriveTruncate(
        drive::DriveParseNumber(trigger->GetAttribute("PreTrigger", "10")), 0, 0xFFFFFFFF);
    drive::ui::DriveCall(qd_, Wx()).Run(
        [&] { return qd_.WriteCell("Pretrigger_Value", static_cast<uint32_t>(pre)); });
    double value = trigger->GetAttributeDouble("Value", 0.0);
    if (invert) value = -value;
    // Selected before TriggerVariable is asked below, so that the unit is that of channel 1.
    SelectListEntry(*this, IDC_CHANNEL, 0);
    // The fallback for a channel without a variable or with a key that is not a unit key; the
    // branches below replace it.
    std::string text = drive::DriveFormatFixed(value, decimals_);
    if (const std::optional<drive::ComboChannelsTypes> v = TriggerVariable()) {
        if (v->unitKey == "PositionUnits" || v->unitKey == "TorqueUnits") {
            drive::FormatDecimal(text, qd_.Units().Decimals(QuantityOfKey(v->unitKey)), value);
        } else if (v->unitKey == "VelocityUnits" || v->unitKey == "AccelerationUnits") {
            // Velocity and acceleration presets are in the drive's units (the acceleration's own kind).
            const int kind = v->unitKey == "VelocityUnits" ? 3 : 6;
            // Stays 0 when the drive's set has no valid position resolution, and the conversion is
            // called with that.
            uint32_t resolution = 0;
            if (const drive::CParamDw* cell = qd_.CurrentSet().FindNamed("PositionResolution");
                cell && cell->IsValid())
                resolution = cell->Value();
            qd_.Units().ConvertQuantity(kind, resolution, text, value);
        }
    }
    SetItemText(IDC_VALUE, text);
    CheckItem(IDC_SINGLE, trigger->GetAttributeInt("Single", 1) != 0 ? 1 : 0);
    const std::string edge = trigger->GetAttribute("Edge", "Rising");
    bool rising = edge != "Falling";
    // A missing edge counts as rising, and so does an unknown one, but the unknown one is not
    // turned by invert.
    if (invert && (edge == "Rising" || edge == "Falling")) rising = !rising;
    CheckItem(IDC_RISING, rising ? 1 : 0);
    CheckItem(IDC_FALLING, rising ? 0 : 1);
    const long long shown = std::clamp<long long>(pre, 1, 100);
    if (auto* slider = ItemAs<wxSlider>(IDC_PRE_SLIDER)) slider->SetValue(static_cast<int>(shown));
    SetItemText(IDC_PRE_EDIT, std::to_string(shown));
    // The preset may have changed the mode, so the controls that Auto switches off are settled
    // last.
    ApplyAutoRule();
}

}  // namespace scope
