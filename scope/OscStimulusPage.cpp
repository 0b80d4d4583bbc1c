/*
 * Lets the user choose what the function or profile generator applies to the drive and with which
 * values. The controls and drive variables are built first; opening the page then fills the lists
 * from the drive data and the fields from the saved settings, and a preset can overwrite them
 * later. The Apply-to choice decides which fields are enabled and which units they show, and the
 * reference narrows that to frequency or duration. Two flags are shared by nearly all of it:
 * filling_ marks changes made by the code itself, and running_ freezes the fields during a move.
 * Profile edits reach the drive through the base page's write, with the velocity added here.
 */
#include "scope/OscStimulusPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include <wx/combobox.h>

#include "drive/DriveValueHelpers.h"
#include "drive/ErrorReport.h"
#include "drive/FunctionGenerator.h"
#include "drive/NumberText.h"
#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/MessageDialogs.h"
#include "engine/EngineCodes.h"
#include "foundation/MessageIds.h"
#include "foundation/XmlNode.h"
#include "platform/Messages.h"
#include "platform/Prompt.h"
#include "scope/DescriptionLists.h"
#include "scope/OscSheet.h"
#include "scope/OscStimulusSmPage.h"
#include "scope/TuningParts.h"

namespace scope {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DluRect;
using platform::ui::Notify;

namespace {

namespace st = platform::ui::style;

// First id of the captions and frames that the code never addresses again. They are numbered
// upwards from here in the order they are created, so a new caption shifts the ids after it. A
// control that must be found later needs an id of its own.
constexpr int IDC_FG_LABEL = 0x5380;

// Static texts are placed 2 units lower than the y they are given, so a caption and an edit box
// called with the same y line up: "Amplitude:" with y 62 sits at 64, beside the box at 62.
std::vector<ControlSpec> StimulusControls() {
    std::vector<ControlSpec> c;
    int label = IDC_FG_LABEL;
    const auto text = [&](const char* caption, int x, int y, int w) {
        c.emplace_back(label++, ControlKind::Static, caption, 0, DluRect{x, y + 2, w, 8});
    };
    const auto edit = [&](int id, int x, int y, int w = 50) {
        c.emplace_back(id, ControlKind::Edit, "", 0, DluRect{x, y, w, 12});
    };
    const auto unit = [&](int id, const char* caption, int x, int y) {
        c.emplace_back(id, ControlKind::Static, caption, 0, DluRect{x, y + 2, 70, 8});
    };
    // A radio button with the Group style opens a new set, and those after it without the style
    // belong to that set. So "Single", "Forward" and "Relative" pass true and give three
    // independent choices; a button created between them would join the set before it.
    const auto radio = [&](int id, const char* caption, int x, int y, bool first) {
        c.emplace_back(id, ControlKind::Radio, caption, first ? st::Group : 0u, DluRect{x, y, 90, 10});
    };
    text("1. Activate enable input if it is present.", 6, 4, 200);
    text("2. Select the function generator:", 6, 18, 120);
    c.emplace_back(IDC_FG_APPLY_TO, ControlKind::Combo, "", st::DropList, DluRect{130, 18, 150, 80});
    c.emplace_back(IDC_FG_LOAD_PRESETS, ControlKind::Check, "Load presets", 0, DluRect{290, 18, 70, 10});
    c.emplace_back(label++, ControlKind::GroupBox, "Function generator:", 0, DluRect{4, 34, 200, 76});
    text("Reference:", 10, 46, 60);
    c.emplace_back(IDC_FG_REFERENCE, ControlKind::Combo, "", st::DropList, DluRect{74, 46, 100, 80});
    text("Amplitude:", 10, 62, 60);
    edit(IDC_FG_AMPLITUDE, 74, 62);
    unit(IDC_FG_AMPLITUDE_UNIT, "% of rated current", 128, 62);
    text("Frequency:", 10, 78, 60);
    edit(IDC_FG_FREQUENCY, 74, 78);
    unit(label++, "Hz", 128, 78);
    text("Duration:", 10, 94, 60);
    edit(IDC_FG_DURATION, 74, 94);
    unit(label++, "ms", 128, 94);
    c.emplace_back(label++, ControlKind::GroupBox, "Profile generator:", 0, DluRect{208, 34, 250, 108});
    c.emplace_back(IDC_FG_ACCELERATION_LABEL, ControlKind::Static, "Profile acceleration:", 0,
                   DluRect{214, 48, 80, 8});
    edit(IDC_FG_ACCELERATION, 296, 46);
    unit(IDC_FG_ACCELERATION_UNIT, "accel units", 350, 46);
    c.emplace_back(IDC_FG_DECELERATION_LABEL, ControlKind::Static, "Profile deceleration:", 0,
                   DluRect{214, 64, 80, 8});
    edit(IDC_FG_DECELERATION, 296, 62);
    unit(IDC_FG_DECELERATION_UNIT, "accel units", 350, 62);
    c.emplace_back(IDC_FG_VELOCITY_LABEL, ControlKind::Static, "Profile velocity:", 0,
                   DluRect{214, 80, 80, 8});
    edit(IDC_FG_VELOCITY, 296, 78);
    unit(IDC_FG_VELOCITY_UNIT, "speed units", 350, 78);
    text("Target position:", 214, 94, 80);
    edit(IDC_FG_POSITION, 296, 94);
    unit(IDC_FG_POSITION_UNIT, "count", 350, 94);
    c.emplace_back(IDC_FG_PROFILE_TYPE_LABEL, ControlKind::Static, "Velocity profile type:", 0,
                   DluRect{214, 112, 80, 8});
    c.emplace_back(IDC_FG_PROFILE_TYPE, ControlKind::Combo, "", st::DropList, DluRect{296, 110, 100, 80});
    c.emplace_back(label++, ControlKind::GroupBox, "Movement type:", 0, DluRect{4, 146, 454, 54});
    radio(IDC_FG_SINGLE, "Single", 10, 158, true);
    radio(IDC_FG_REPETITIVE, "Repetitive", 10, 171, false);
    radio(IDC_FG_FORWARD, "Forward", 110, 158, true);
    radio(IDC_FG_BACKWARD, "Backward", 110, 171, false);
    radio(IDC_FG_BOTH, "Forward and backward", 110, 184, false);
    text("Delay time:", 210, 158, 50);
    edit(IDC_FG_DELAY, 262, 158, 40);
    unit(label++, "s", 306, 158);
    radio(IDC_FG_RELATIVE, "Relative", 340, 158, true);
    radio(IDC_FG_ABSOLUTE, "Absolute", 340, 171, false);
    // The buttons under the function generator's fields, so that the whole status shows below.
    c.emplace_back(IDC_FG_START, ControlKind::Button, "Start", 0, DluRect{10, 120, 60, 16});
    c.emplace_back(IDC_FG_STOP, ControlKind::Button, "Stop", 0, DluRect{76, 120, 60, 16});
    c.emplace_back(IDC_FG_DISABLE, ControlKind::Button, "Disable", 0, DluRect{142, 120, 60, 16});
    text("Position:", 10, 208, 40);
    c.emplace_back(IDC_FG_POSITION_VALUE, ControlKind::Static, "", st::Border, DluRect{52, 208, 70, 10});
    c.emplace_back(IDC_FG_POSITION_VALUE_UNIT, ControlKind::Static, "", 0, DluRect{126, 210, 40, 8});
    text("Drive status:", 170, 208, 50);
    c.emplace_back(IDC_FG_DRIVE_STATUS, ControlKind::Static, "", st::Border, DluRect{222, 208, 110, 10});
    text("Drive information:", 10, 222, 70);
    c.emplace_back(IDC_FG_DRIVE_INFO, ControlKind::Static, "", st::Border, DluRect{82, 222, 200, 10});
    c.emplace_back(IDC_FG_MODE_DISPLAY_LABEL, ControlKind::Static, "Mode of operation display:", 0,
                   DluRect{290, 224, 104, 8});
    c.emplace_back(IDC_FG_MODE_DISPLAY, ControlKind::Static, "", st::Border, DluRect{396, 222, 36, 10});
    return c;
}

// The drive variables the page shows: the profile fields (written by the profile edit and by a
// start), the references it follows, and the status line's.
std::vector<drive::ui::Binding> StimulusRows(drive::CQd& qd) {
    using drive::ui::CellRow;
    using drive::ui::Quantity;
    // Filled here, then moved into the profile type row below, so the list must not be used again
    // after that.
    drive::ui::ChoiceList types;
    for (const auto& [title, value] : DescriptionList(qd.DriveData(), "ControlModeVelocityProfileType"))
        types.emplace_back(title, static_cast<uint32_t>(value));
    // ProfileVelocity is a plain cell with no control bound to it, because its field serves two
    // purposes: the target of a velocity move and the profile velocity of a position move. The
    // field is therefore filled in OnRefresh and written in OnWriteSequence, both for position
    // moves alone.
    std::vector<drive::ui::Binding> rows = {
        drive::ui::NumberRow(IDC_FG_ACCELERATION, "ProfileAcceleration", Quantity::Acceleration)
            .Label(IDC_FG_ACCELERATION_LABEL)
            .Unit(IDC_FG_ACCELERATION_UNIT)
            .Error("Profile acceleration write error"),
        drive::ui::NumberRow(IDC_FG_DECELERATION, "ProfileDeceleration", Quantity::Acceleration)
            .Label(IDC_FG_DECELERATION_LABEL)
            .Unit(IDC_FG_DECELERATION_UNIT)
            .Error("Profile deceleration write error"),
        drive::ui::ChoiceRow(IDC_FG_PROFILE_TYPE, "ProfileMotionType", std::move(types))
            .Label(IDC_FG_PROFILE_TYPE_LABEL)
            .Error("Velocity profile type write error"),
        CellRow("ProfileVelocity"),
        CellRow("controlword"),
        CellRow("TuningRegulatorCommand"),
        CellRow("RefSelector"),
        CellRow("RefAmpiezza"),
        CellRow("RefFrequenza"),
        CellRow("Autotuning_State").Optional().InGroup(1),
        CellRow("ActualPosition").Optional().InGroup(1),
    };
    return rows;
}

}  // namespace

// The controls and rows are arguments of the base class, evaluated before any member exists. That
// is why they come from free functions and StimulusRows is handed qd instead of reading qd_.
CPP_OscStimulus::CPP_OscStimulus(drive::CQd& qd, CPS_Osc& sheet)
    : CGeneratorPage(StimulusControls(), StimulusRows(qd), qd, sheet,
                     drive::ui::Cycles{kRefreshMs, {kProfileGroupMs, kStatusGroupMs}}),
      moveWorker_(platform::SystemClock()),
      stopWorker_(platform::SystemClock()) {}

// The body runs before the members are destroyed, so both workers are still whole objects when
// they are fenced.
CPP_OscStimulus::~CPP_OscStimulus() {
    // Its window (and the disable of a move that ran) went with OnDestroy: here only the workers.
    FenceWorkers();
}

bool CPP_OscStimulus::OnInitDialog() {
    // The base page goes first and its result is what the method returns. The lists have to be
    // filled before the saved settings are applied, since those are selected by looking their
    // codes up in applyTo_ and references_.
    const bool result = DrivePage::OnInitDialog();
    FillLists();
    OnCommand(IDC_FG_APPLY_TO, Notify::SelChanged, [this] { OnApplyToChanged(); });
    // The new reference first decides whether frequency or duration is enabled, then the drive's
    // own value is put into the field that applies.
    OnCommand(IDC_FG_REFERENCE, Notify::SelChanged, [this] {
        OnReferenceChanged();
        ShowReference();
    });
    // The velocity field is the profile's too: the user's change of it is a profile edit.
    OnCommand(IDC_FG_VELOCITY, Notify::Changed, [this] {
        // Without the filling_ test, text set by the page itself, from the settings, a preset or a
        // refresh, could count as a user's edit and open edit mode.
        if (!filling_) StartEditing();
    });
    for (int id : {IDC_FG_SINGLE, IDC_FG_REPETITIVE})
        OnCommand(id, Notify::Clicked, [this] { ShowPositionUnit(); });
    OnCommand(IDC_FG_START, Notify::Clicked, [this] { OnStart(); });
    OnCommand(IDC_FG_STOP, Notify::Clicked, [this] { OnStop(); });
    OnCommand(IDC_FG_DISABLE, Notify::Clicked, [this] { OnDisable(); });
    OnMessageId(foundation::kGeneratorStartMessage, [this](uintptr_t, intptr_t) {
        RunStart();
        return 1;
    });
    OnMessageId(foundation::kGeneratorEndedMessage, [this](uintptr_t, intptr_t) {
        OnEnded();
        return 1;
    });
    OnMessageId(foundation::kGeneratorErrorMessage, [this](uintptr_t number, intptr_t) {
        // The message carries only a number; the text is fetched with it. When nothing is found
        // under that number, the message ends here without a prompt.
        const auto taken = TakeText(number);
        if (!taken) return 1;
        const std::string& text = taken->first;
        // A lost drive: the program's prompt is in front, the page's line says what became of it.
        if (drive::IsNoAnswerText(text)) {
            note_ = text;
            drive::ui::RefreshText(*this, IDC_FG_DRIVE_INFO, note_);
            return 1;
        }
        platform::Prompts().MessageBox(text, "Function generator", platform::MB_OK | platform::MB_ICONERROR);
        return 1;
    });
    const bool modeDisplay = qd_.State().group4;
    ShowItem(IDC_FG_MODE_DISPLAY_LABEL, modeDisplay);
    ShowItem(IDC_FG_MODE_DISPLAY, modeDisplay);
    // The settings the last page used.
    filling_ = true;
    const drive::CDriveSettings& s = qd_.Settings();
    for (size_t i = 0; i < applyTo_.size(); ++i)
        if (applyTo_[i].second == s.ApplyToValue)
            ItemAs<wxComboBox>(IDC_FG_APPLY_TO)->SetSelection(static_cast<int>(i));
    {
        // The list was appended in the order of the map, so the position counted along the map is
        // the position in the combo box. A saved code that the drive data does not list leaves the
        // first entry selected by FillLists.
        int index = 0;
        for (const auto& [code, title] : references_) {
            if (code == s.RefSelector) ItemAs<wxComboBox>(IDC_FG_REFERENCE)->SetSelection(index);
            ++index;
        }
    }
    CheckItem(IDC_FG_LOAD_PRESETS, s.LoadPreset ? 1 : 0);
    SetItemText(IDC_FG_AMPLITUDE, s.Amplitude);
    SetItemText(IDC_FG_FREQUENCY, std::to_string(s.Frequency));
    SetItemText(IDC_FG_DURATION, std::to_string(s.Duration));
    // The delay is stored in tenths of a second and shown in seconds: 15 becomes "1.5".
    SetItemText(IDC_FG_DELAY, drive::DriveFormatFixed(s.MovementDelay / 10.0, 1));
    std::string text;
    // The repeated moves' distance is the drive's increments as typed; the single move's a position.
    if (s.RepetetiveMov)
        text = std::to_string(s.ProfilePos);
    else
        qd_.Units().ToUserUnits(drive::CUnitConversion::kPosition, static_cast<uint32_t>(s.ProfilePos), &text,
                                true);
    SetItemText(IDC_FG_POSITION, text);
    // The saved velocity belongs to the velocity move only. For a position move the field is
    // filled from the drive's ProfileVelocity by OnRefresh.
    if (s.ApplyToValue == drive::kApplyProfileVelocity) {
        qd_.Units().ToUserUnits(drive::CUnitConversion::kVelocity, static_cast<uint32_t>(s.ProfileVel), &text,
                                true);
        SetItemText(IDC_FG_VELOCITY, text);
    }
    CheckItem(s.RepetetiveMov ? IDC_FG_REPETITIVE : IDC_FG_SINGLE, 1);
    // Any saved value other than 1 or 2 falls back to Forward, so one of the three buttons is set
    // whatever the settings hold.
    CheckItem(s.ForwardReverseMov == 1   ? IDC_FG_BACKWARD
              : s.ForwardReverseMov == 2 ? IDC_FG_BOTH
                                         : IDC_FG_FORWARD,
              1);
    CheckItem(s.AbsoluteMov ? IDC_FG_ABSOLUTE : IDC_FG_RELATIVE, 1);
    filling_ = false;
    // Selecting a combo entry from code raises no event in wxWidgets, so the enabling and the
    // units have to be brought up to date by an explicit call, after the selections and the radio
    // buttons are set.
    OnApplyToChanged();
    EnableButtons();
    return result;
}

// Entries are only appended to the combo boxes, never cleared from them, so this is meant to run
// once for a window; a second run would list them twice. The position of an entry in the Apply-to
// box is its index in applyTo_, which ApplyToCode relies on: neither may be sorted or filtered
// alone.
void CPP_OscStimulus::FillLists() {
    const foundation::CXmlNode* data = qd_.DriveData();
    applyTo_ = DescriptionList(data, "TuningRegulatorCommand");
    profileTypes_ = DescriptionList(data, "ControlModeVelocityProfileType");
    references_.clear();
    autotuningTexts_.clear();
    for (const auto& [title, value] : DescriptionList(data, "AutotuningState"))
        autotuningTexts_[static_cast<uint32_t>(value)] = title;
    auto* apply = ItemAs<wxComboBox>(IDC_FG_APPLY_TO);
    auto* reference = ItemAs<wxComboBox>(IDC_FG_REFERENCE);
    for (const auto& [title, value] : applyTo_) apply->Append(wxString::FromUTF8(title));
    // (The list is in the order of the codes: the page's map keeps them so.)
    for (const auto& [title, value] : DescriptionList(data, "RefSelector")) references_[value] = title;
    for (const auto& [code, title] : references_) reference->Append(wxString::FromUTF8(title));
    if (auto* profile = ItemAs<wxComboBox>(IDC_FG_PROFILE_TYPE); profile != nullptr && !profileTypes_.empty())
        profile->SetSelection(0);
    if (!references_.empty()) reference->SetSelection(0);
}

// Without a selection the code is 0, the same as for an entry whose code is 0. Needs the page's
// window, since the combo box is read directly.
int32_t CPP_OscStimulus::ApplyToCode() const {
    const int index = ItemAs<wxComboBox>(IDC_FG_APPLY_TO)->GetSelection();
    return index >= 0 && static_cast<size_t>(index) < applyTo_.size()
               ? applyTo_[static_cast<size_t>(index)].second
               : 0;
}

// Walks the map as many steps as the selected position: with the codes 1, 2 and 5, position 2
// gives 5. No selection gives -1, for which ReferenceTitle normally finds nothing, so that Wave
// and Step are both false.
int32_t CPP_OscStimulus::ReferenceCode() const {
    const int index = ItemAs<wxComboBox>(IDC_FG_REFERENCE)->GetSelection();
    if (index < 0) return -1;
    auto it = references_.begin();
    for (int i = 0; i < index && it != references_.end(); ++i) ++it;
    return it != references_.end() ? it->first : -1;
}

std::string CPP_OscStimulus::ReferenceTitle() const {
    const auto found = references_.find(ReferenceCode());
    return found != references_.end() ? found->second : std::string();
}

// The kind of reference is told by the title in the drive data, compared exactly, and not by the
// code. A title spelled otherwise is neither a wave nor a step, and then both frequency and
// duration stay disabled.
bool CPP_OscStimulus::Wave() const {
    const std::string title = ReferenceTitle();
    return title == "SquareWave" || title == "SineWave";
}

bool CPP_OscStimulus::Step() const {
    const std::string title = ReferenceTitle();
    return title == "Step" || title == "StepReverse";
}

// Velocity, torque and position enable reference and amplitude; a velocity profile enables the
// profile fields; a position profile enables those and the whole movement part. Any other code,
// such as the 0 of an empty selection, disables them all. During a move nothing changes, so a
// caller that alters the selection has to check running_ first, as PresetApplyTo and LoadPreset
// do.
void CPP_OscStimulus::OnApplyToChanged() {
    if (running_) return;
    const int32_t code = ApplyToCode();
    const bool generator =
        code == drive::kApplyVelocity || code == drive::kApplyTorque || code == drive::kApplyPosition;
    const bool profile = code == drive::kApplyProfileVelocity || code == drive::kApplyProfilePosition;
    for (int id : {IDC_FG_REFERENCE, IDC_FG_AMPLITUDE}) EnableItem(id, generator);
    for (int id : {IDC_FG_ACCELERATION, IDC_FG_DECELERATION, IDC_FG_VELOCITY, IDC_FG_PROFILE_TYPE})
        EnableItem(id, profile);
    const bool position = code == drive::kApplyProfilePosition;
    for (int id : {IDC_FG_POSITION, IDC_FG_SINGLE, IDC_FG_REPETITIVE, IDC_FG_FORWARD, IDC_FG_BACKWARD,
                   IDC_FG_BOTH, IDC_FG_DELAY, IDC_FG_RELATIVE, IDC_FG_ABSOLUTE})
        EnableItem(id, position);
    SetItemText(IDC_FG_VELOCITY_LABEL,
                code == drive::kApplyProfileVelocity ? "Target velocity:" : "Profile velocity:");
    const drive::CUnitConversion& units = qd_.Units();
    const int quantity = drive::GeneratorQuantity(code);
    // A negative quantity means the code has no unit of its own to show, and the caption falls
    // back to the text the control was created with.
    SetItemText(IDC_FG_AMPLITUDE_UNIT, quantity >= 0 ? units.SelectedLabel(quantity) : "% of rated current");
    SetItemText(IDC_FG_ACCELERATION_UNIT, units.SelectedLabel(drive::CUnitConversion::kAcceleration));
    SetItemText(IDC_FG_DECELERATION_UNIT, units.SelectedLabel(drive::CUnitConversion::kAcceleration));
    SetItemText(IDC_FG_VELOCITY_UNIT, units.SelectedLabel(drive::CUnitConversion::kVelocity));
    ShowPositionUnit();
    OnReferenceChanged();
}

// Only the caption follows the Single and Repetitive buttons. The number in the field is not
// converted: a typed 1000 stays 1000 and is then read in the other unit.
void CPP_OscStimulus::ShowPositionUnit() {
    // The repeated moves take the distance in the drive's increments, as typed.
    const bool counts =
        ApplyToCode() == drive::kApplyProfilePosition && IsItemChecked(IDC_FG_REPETITIVE) == 1;
    SetItemText(IDC_FG_POSITION_UNIT,
                counts ? std::string("count") : qd_.Units().SelectedLabel(drive::CUnitConversion::kPosition));
}

bool CPP_OscStimulus::PresetsChecked() const {
    return IsItemChecked(IDC_FG_LOAD_PRESETS) == 1;
}

// Null when no row has this variable or when the drive does not have it. A cell that is returned
// may still hold no valid value, so the callers test both.
const drive::CParamDw* CPP_OscStimulus::CellOf(const char* variable) const {
    const std::optional<size_t> row = RowOf(variable);
    return row && Present(*row) ? Cell(*row) : nullptr;
}

// The drive keeps one number for both kinds of reference, a frequency. A wave shows it as it is; a
// step shows the matching duration in milliseconds, 1000 divided by it in whole numbers: 4 gives
// 250, 3 gives 333, and anything above 1000 gives 0. Zero is caught before the division and shown
// as "0".
void CPP_OscStimulus::ShowReference() {
    if (running_) return;
    const drive::CParamDw* frequency = CellOf("RefFrequenza");
    if (frequency == nullptr || !frequency->IsValid()) return;
    filling_ = true;
    if (Wave()) {
        drive::ui::RefreshText(*this, IDC_FG_FREQUENCY, std::to_string(frequency->Value()));
    } else if (Step()) {
        drive::ui::RefreshText(
            *this, IDC_FG_DURATION,
            frequency->Value() == 0 ? std::string("0") : std::to_string(1000 / frequency->Value()));
    }
    filling_ = false;
}

// Ticks "Load presets" before anything else, because from then on OnEditChanged treats changed
// fields as values for the start and not as an edit of the drive's profile. If neither the code
// nor a "none" entry exists, the index stays -1, which clears the selection, and ApplyToCode then
// returns 0.
void CPP_OscStimulus::PresetApplyTo(int32_t code) {
    if (!IsCreated() || running_) return;
    CheckItem(IDC_FG_LOAD_PRESETS, 1);
    int index = -1;
    for (size_t i = 0; i < applyTo_.size(); ++i)
        if (applyTo_[i].second == code) index = static_cast<int>(i);
    // A drive without that entry gets its "none" entry, when it has one.
    for (size_t i = 0; i < applyTo_.size() && index < 0; ++i)
        if (applyTo_[i].first == "none") index = static_cast<int>(i);
    ItemAs<wxComboBox>(IDC_FG_APPLY_TO)->SetSelection(index);
    OnApplyToChanged();
}

namespace {
// A preset's number as the drive's 32-bit value.
uint32_t DriveRaw(double value) {
    // Halves are rounded away from zero: 2.5 gives 3 and -2.5 gives -3. The clamp has to come
    // before the cast, as converting a double outside the range of int32_t is undefined. Negative
    // numbers keep their bit pattern, so -1 becomes 0xFFFFFFFF.
    const double rounded = value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5);
    return static_cast<uint32_t>(static_cast<int32_t>(std::clamp(rounded, -2147483648.0, 2147483647.0)));
}
}  // namespace

// Puts a preset into the fields without writing to the drive. The FUNCTION and PROFILE parts are
// each optional, and a part that is absent leaves its fields alone. Ignored without a window or
// during a move.
void CPP_OscStimulus::LoadPreset(const foundation::CXmlNode& preset) {
    if (!IsCreated() || running_) return;
    const drive::CUnitConversion& units = qd_.Units();
    // Stays 0 when the drive has no valid position resolution, and "rule0" then gives 0.
    uint32_t resolution = 0;
    if (const drive::CParamDw* cell = qd_.CurrentSet().FindNamed("PositionResolution");
        cell && cell->IsValid())
        resolution = cell->Value();
    // "rule0": one revolution (the position resolution); any other text a number above 0.
    const auto ruled = [&](const std::string& text) -> std::optional<double> {
        if (text == "rule0") return static_cast<double>(resolution);
        const double value = drive::DriveParseNumber(text);
        // The number is cut to a whole one before the test, so "0.5" counts as 0 and is refused,
        // while "1.5" passes and keeps its fraction. A refused text leaves the field as it was.
        if (static_cast<int64_t>(value) > 0) return value;
        return std::nullopt;
    };
    const auto select = [&](int id, int index) { ItemAs<wxComboBox>(id)->SetSelection(index); };
    // Held until all fields are set. There is no return between here and the reset below; one
    // added later would leave the flag on, and the user's changes of the velocity would no longer
    // start an edit.
    filling_ = true;
    if (const foundation::CXmlNode* function = preset.FindNode("FUNCTION")) {
        const int32_t code = function->GetAttributeInt("ApplyTo", 0);
        int index = -1;
        for (size_t i = 0; i < applyTo_.size(); ++i)
            if (applyTo_[i].second == code) index = static_cast<int>(i);
        // A code the drive does not list gives -1 and clears the selection instead of keeping the
        // former one, which would not be the preset's.
        select(IDC_FG_APPLY_TO, index);
        const int32_t reference = function->GetAttributeInt("Reference", 2);
        index = -1;
        int i = 0;
        for (const auto& [value, title] : references_) {
            if (value == reference) index = i;
            ++i;
        }
        select(IDC_FG_REFERENCE, index);
        SetItemText(IDC_FG_FREQUENCY, std::to_string(function->GetAttributeInt("Frequency", 1)));
        if (const std::optional<double> amplitude = ruled(function->GetAttribute("Amplitude", "rule0"))) {
            std::string text;
            // Only a velocity amplitude passes through the unit conversion. Torque and position
            // are formatted as they stand, with the decimals of their unit, and any other code
            // gets six decimals.
            if (code == drive::kApplyVelocity)
                units.ToUserUnits(drive::CUnitConversion::kVelocity, DriveRaw(*amplitude), &text, true);
            else if (code == drive::kApplyTorque)
                drive::FormatDecimal(text, units.Decimals(drive::CUnitConversion::kTorque), *amplitude);
            else if (code == drive::kApplyPosition)
                drive::FormatDecimal(text, units.Decimals(drive::CUnitConversion::kPosition), *amplitude);
            else
                text = drive::DriveFormatFixed(*amplitude, 6);
            SetItemText(IDC_FG_AMPLITUDE, text);
        }
    }
    if (const foundation::CXmlNode* profile = preset.FindNode("PROFILE")) {
        // The preset's values are the drive's: shown by the conversion the fields are written back
        // with, so that the start writes the preset's values.
        const auto quantity = [&](const char* name, int id, int unitQuantity) {
            // An absent attribute keeps the field's present text. The position further down
            // differs: when absent it counts as "rule0", one revolution.
            if (profile->FindAttribute(name) == nullptr) return;
            std::string text;
            units.ToUserUnits(unitQuantity, DriveRaw(profile->GetAttributeDouble(name, 0.0)), &text, true);
            SetItemText(id, text);
        };
        quantity("Acceleration", IDC_FG_ACCELERATION, drive::CUnitConversion::kAcceleration);
        quantity("Deceleration", IDC_FG_DECELERATION, drive::CUnitConversion::kAcceleration);
        quantity("Velocity", IDC_FG_VELOCITY, drive::CUnitConversion::kVelocity);
        if (const std::optional<double> position = ruled(profile->GetAttribute("Position", "rule0"))) {
            std::string text;
            units.ToUserUnits(drive::CUnitConversion::kPosition, DriveRaw(*position), &text, true);
            SetItemText(IDC_FG_POSITION, text);
        }
        // The type is matched by its title, not its code; an unknown title clears the selection.
        if (profile->FindAttribute("VelocityProfileType") != nullptr) {
            const std::string title = profile->GetAttribute("VelocityProfileType");
            int index = -1;
            for (size_t i = 0; i < profileTypes_.size(); ++i)
                if (profileTypes_[i].first == title) index = static_cast<int>(i);
            select(IDC_FG_PROFILE_TYPE, index);
        }
        // The attribute's name is the key searched for in the preset, so its spelling must stay as
        // it is or existing presets lose this setting. "0" means Single and any other text
        // Repetitive.
        if (profile->FindAttribute("Repetetive") != nullptr) {
            const bool repetitive = profile->GetAttribute("Repetetive") != "0";
            CheckItem(IDC_FG_SINGLE, repetitive ? 0 : 1);
            CheckItem(IDC_FG_REPETITIVE, repetitive ? 1 : 0);
        }
        if (profile->FindAttribute("ForwardReverse") != nullptr) {
            const std::string direction = profile->GetAttribute("ForwardReverse");
            // The three tests exclude one another, so exactly one button ends up set. Here an
            // unknown text gives "Forward and backward", whereas an unknown saved setting in
            // OnInitDialog gives Forward.
            CheckItem(IDC_FG_FORWARD, direction == "0" ? 1 : 0);
            CheckItem(IDC_FG_BACKWARD, direction == "1" ? 1 : 0);
            CheckItem(IDC_FG_BOTH, direction != "0" && direction != "1" ? 1 : 0);
        }
        // Tenths of a second, as in the settings: the default 10 is shown as "1.0".
        SetItemText(IDC_FG_DELAY,
                    drive::DriveFormatFixed(profile->GetAttributeInt("DelayTime", 10) / 10.0, 1));
        const bool relative = profile->GetAttribute("MovementType", "Relative") == "Relative";
        CheckItem(IDC_FG_RELATIVE, relative ? 1 : 0);
        CheckItem(IDC_FG_ABSOLUTE, relative ? 0 : 1);
    }
    filling_ = false;
    // Comes last because the enabled fields and the unit captions depend on the selections and the
    // Repetitive button just set.
    OnApplyToChanged();
}

void CPP_OscStimulus::SetEditMode(bool on) {
    if (on)
        StartEditing();
    else
        EndEditing();
}

// For the other codes pending edits are dropped, nothing is written and the result is still true,
// so the caller can go on. For a profile move the result is that of the write, which OnBeforeWrite
// can refuse.
bool CPP_OscStimulus::ApplyProfileEdits() {
    const int32_t code = ApplyToCode();
    // Only the profile moves have a profile of their own.
    if (code != drive::kApplyProfileVelocity && code != drive::kApplyProfilePosition) {
        EndEditing();
        return true;
    }
    return Write();
}

// Ends an unwanted edit at once and returns before the sheet is held or its Write and Cancel
// buttons are shown for it.
void CPP_OscStimulus::OnEditChanged(bool editing) {
    // With "Load presets" the fields are the start's, not an edit of the drive's profile.
    if (editing && (PresetsChecked() || running_)) {
        EndEditing();
        return;
    }
    sheet_.ShowWriteAndCancel(editing);
    HoldOscSheet(sheet_, editing);
}

// Returning false stops the write before any value goes out, so a bad velocity cannot leave
// acceleration and deceleration written without it. Only position moves are checked, as only they
// add the velocity to the sequence.
bool CPP_OscStimulus::OnBeforeWrite(const drive::WritePlan&) {
    if (ApplyToCode() != drive::kApplyProfilePosition) return true;
    const std::string velocity = GetItemText(IDC_FG_VELOCITY);
    if (drive::ParseFieldNumber(velocity)) return true;
    platform::Prompts().MessageBox("Profile velocity: '" + velocity + "' is no number. Nothing was written.",
                                   Title(), platform::MB_OK | platform::MB_ICONWARNING);
    return false;
}

// The text was already found to be a number by OnBeforeWrite. In a velocity move the same field is
// the target velocity, and it is left out of the profile write.
void CPP_OscStimulus::OnWriteSequence(WriteSequence& sequence) {
    if (ApplyToCode() != drive::kApplyProfilePosition) return;
    sequence.AddWrite("ProfileVelocity",
                      static_cast<uint32_t>(qd_.Units().TextToDrive(drive::CUnitConversion::kVelocity,
                                                                    GetItemText(IDC_FG_VELOCITY))),
                      "Profile velocity write error");
}

// Only notes that the reference has to be shown again; OnRefresh does it once the drive's values
// have been read.
void CPP_OscStimulus::OnShown() {
    refreshPending_ = true;
}

void CPP_OscStimulus::OnRefresh() {
    if (running_) return;
    // The drive's profile velocity is the position moves' velocity.
    const drive::CParamDw* velocity = CellOf("ProfileVelocity");
    // Skipped while the user is editing, or each refresh would overwrite the velocity being typed.
    if (!Editing() && ApplyToCode() == drive::kApplyProfilePosition && velocity != nullptr &&
        velocity->IsValid()) {
        std::string text;
        qd_.Units().ToUserUnits(drive::CUnitConversion::kVelocity, velocity->Value(), &text, true);
        filling_ = true;
        drive::ui::RefreshText(*this, IDC_FG_VELOCITY, text);
        filling_ = false;
    }
    if (!refreshPending_) return;
    for (const char* name : {"TuningRegulatorCommand", "RefSelector", "RefAmpiezza", "RefFrequenza"}) {
        const drive::CParamDw* cell = CellOf(name);
        // One value not yet read ends this round with refreshPending_ still set, so the next
        // refresh tries again. A variable the drive does not have gives null and does not hold the
        // page up.
        if (cell != nullptr && cell->Status() == drive::kCellNotRead) return;
    }
    refreshPending_ = false;
    OnApplyToChanged();
    ShowReference();
}

// Wave and Step cannot both be true, so at most one of the two fields is enabled. Profile moves
// and codes without a generator quantity disable both, whatever reference is selected.
void CPP_OscStimulus::OnReferenceChanged() {
    if (running_) return;
    const bool generator = drive::GeneratorQuantity(ApplyToCode()) >= 0;
    EnableItem(IDC_FG_FREQUENCY, generator && Wave());
    EnableItem(IDC_FG_DURATION, generator && Step());
}

}  // namespace scope
