/*
 * Runs the inertia estimator from its page: the options are read and checked, handed to a worker
 * thread, and the outcome is told once the worker has stopped. OnStart copies the values and hooks
 * into the worker, which leaves its error text behind a mutex; Tick notices the end, frees the
 * options and shows that text or the note of skipped fields. The flag started_ spans the time from
 * Start until Tick or OnSheetClosing has dealt with the end, and it keeps the oscilloscope sheet
 * held. End, Disable and closing the sheet act on the same worker, which must be joined before the
 * page goes.
 */
#include "scope/InertiaEstPage.h"

#include <cstdio>
#include <memory>
#include <utility>

#include <wx/combobox.h>

#include "drive/MotionGate.h"
#include "drive/Qd.h"
#include "drive/SystemManager.h"
#include "drive/UnitConversion.h"
#include "drive/WatchThread.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "foundation/MessageIds.h"
#include "platform/Prompt.h"
#include "scope/GainsCalcPage.h"
#include "scope/OscSheet.h"

namespace scope {

using drive::ui::Binding;
using drive::ui::BindingKind;
using platform::ui::ControlKind;
using platform::ui::DluRect;
namespace st = platform::ui::style;

namespace {

using C = CPP_InertiaEst;

// Rows of the page's table.
enum PageRow : size_t {
    // These values index both the binding table and the readings, and OnStart passes them to
    // CheckRun. A new row also needs the table in PageBindings made larger.
    kEndOptionRow = 0,
    kDecelerationRow,
    kSpeedRow,
    kTorqueRow,
    kInertiaRow,
    kMotorInertiaRow,
    kDirectionRow,
};

// Controls that the code reads, fills or reacts to have an id of their own; fixed labels share -1.
// The hidden direction control gives the "TuningDirection" binding something to attach to, while
// the user sees the radio buttons.
std::vector<platform::ui::ControlSpec> PageControls(const char* inertiaUnit) {
    std::vector<platform::ui::ControlSpec> specs = {
        {-1, ControlKind::GroupBox, "Inertia estimator (with motor movement)", 0, DluRect{7, 4, 390, 214}},
        {-1, ControlKind::Static, "1. Choose your options:", 0, DluRect{14, 16, 200, 8}},
        {C::IDC_IE_EXTENDED, ControlKind::Check, "I can move the motor shaft of 10rev (Extended movement)", 0,
         DluRect{22, 28, 240, 10}},
        {C::IDC_IE_LOAD_PRESETS, ControlKind::Button, "Load presets", 0, DluRect{300, 26, 60, 14}},
        {-1, ControlKind::Static, "Direction of tuning movement:", 0, DluRect{22, 44, 110, 8}},
        {C::IDC_IE_POSITIVE, ControlKind::Radio, "Positive", st::Group, DluRect{134, 43, 50, 10}},
        {C::IDC_IE_NEGATIVE, ControlKind::Radio, "Negative", 0, DluRect{188, 43, 50, 10}},
        {-1, ControlKind::Static, "Tuning end option:", 0, DluRect{22, 60, 110, 8}},
        {C::IDC_IE_END_OPTION, ControlKind::Combo, "", st::DropList, DluRect{134, 58, 160, 60}},
        {-1, ControlKind::Static, "Tuning end deceleration:", 0, DluRect{22, 76, 110, 8}},
        {C::IDC_IE_DECELERATION, ControlKind::Edit, "", 0, DluRect{134, 74, 60, 12}},
        {C::IDC_IE_DECELERATION_UNIT, ControlKind::Static, "", 0, DluRect{198, 76, 60, 8}},
        {-1, ControlKind::Static,
         "2. If it is necessary, activate position, speed and torque limits in Drive setup. Also set", 0,
         DluRect{14, 94, 370, 8}},
        {-1, ControlKind::Static, "Estimator speed:", 0, DluRect{22, 108, 110, 8}},
        {C::IDC_IE_SPEED, ControlKind::Edit, "", 0, DluRect{134, 106, 60, 12}},
        {C::IDC_IE_SPEED_UNIT, ControlKind::Static, "", 0, DluRect{198, 108, 60, 8}},
        {-1, ControlKind::Static, "Estimator torque:", 0, DluRect{22, 124, 110, 8}},
        {C::IDC_IE_TORQUE, ControlKind::Edit, "", 0, DluRect{134, 122, 60, 12}},
        {C::IDC_IE_TORQUE_UNIT, ControlKind::Static, "", 0, DluRect{198, 124, 60, 8}},
        {-1, ControlKind::Static, "3. Press the Start button and wait for the end of movement.", 0,
         DluRect{14, 142, 250, 8}},
        {C::IDC_IE_START, ControlKind::Button, "Start", 0, DluRect{22, 154, 50, 14}},
        {C::IDC_IE_END, ControlKind::Button, "End", 0, DluRect{78, 154, 50, 14}},
        {C::IDC_IE_DISABLE, ControlKind::Button, "Disable", 0, DluRect{134, 154, 50, 14}},
        {-1, ControlKind::Static, "Total estimated inertia:", 0, DluRect{22, 180, 110, 8}},
        {C::IDC_IE_INERTIA, ControlKind::Edit, "", st::ReadOnly, DluRect{134, 178, 60, 12}},
        {-1, ControlKind::Static, inertiaUnit, 0, DluRect{198, 180, 30, 8}},
        {-1, ControlKind::Static, "Motor inertia:", 0, DluRect{22, 196, 110, 8}},
        {C::IDC_IE_MOTOR_INERTIA, ControlKind::Edit, "", st::ReadOnly, DluRect{134, 194, 60, 12}},
        {-1, ControlKind::Static, "g cm\xC2\xB2", 0, DluRect{198, 196, 30, 8}},
        {C::IDC_IE_DIRECTION, ControlKind::Static, "", st::Hidden, DluRect{300, 180, 10, 8}},
    };
    // The strip starts at 224, just below the group box, which ends at 4 + 214 = 218.
    CTuningStatusStrip::AddControls(specs, 224);
    return specs;
}

std::vector<Binding> PageBindings(drive::CQd& qd) {
    // One entry for each PageRow value; the rows are filled by index, so a smaller table would be
    // written past its end.
    std::vector<Binding> rows(7);
    rows[kEndOptionRow].control = C::IDC_IE_END_OPTION;
    rows[kEndOptionRow].variable = "TuningEndOption";
    rows[kEndOptionRow].kind = BindingKind::Choice;
    // The same list fills endOptions_, and OnStart uses the combo's selection as an index into
    // that. Both must keep the same order, or a different option would be written.
    rows[kEndOptionRow].choices = TuningList(qd, "TuningEndOption");
    const auto number = [&](PageRow row, int control, const char* variable, int quantity, const char* name) {
        rows[row].control = control;
        rows[row].name = name;
        rows[row].variable = variable;
        rows[row].kind = BindingKind::Number;
        rows[row].quantity = drive::ui::AsQuantity(quantity);
    };
    number(kDecelerationRow, C::IDC_IE_DECELERATION, "TuningEndDeceleration",
           drive::CUnitConversion::kAcceleration, "Tuning end deceleration");
    number(kSpeedRow, C::IDC_IE_SPEED, "Estimator_Speed", drive::CUnitConversion::kVelocity,
           "Estimator speed");
    number(kTorqueRow, C::IDC_IE_TORQUE, "Estimator_Torque", drive::CUnitConversion::kTorque,
           "Estimator torque");
    // Rows of this kind only show what the drive holds; OnStart never collects them for writing.
    const auto display = [&](PageRow row, int control, const char* variable) {
        rows[row].control = control;
        rows[row].variable = variable;
        rows[row].kind = BindingKind::Display;
        rows[row].evenFocused = true;
    };
    display(kInertiaRow, C::IDC_IE_INERTIA, "Estimated_Inertia");
    display(kMotorInertiaRow, C::IDC_IE_MOTOR_INERTIA, "Inertia");
    display(kDirectionRow, C::IDC_IE_DIRECTION, "TuningDirection");
    return rows;
}

}  // namespace

// ---------------------------------------------------------------- the page

CPP_InertiaEst::CPP_InertiaEst(drive::CQd& qd, CPS_Osc& sheet, platform::Clock& clock)
    : CTuningPage(kTitle, PageControls(TotalInertiaUnit(qd)), PageBindings(qd), qd,
                  "Tunova.chm::/ID_PAG_InertiaEstimator.html", TuningCycles(), sheet, true),
      endOptions_(TuningList(qd, "TuningEndOption")),
      worker_(clock) {}

CPP_InertiaEst::~CPP_InertiaEst() {
    // The worker never outlives the page, and writes nothing once it goes.
    worker_.Fence();
    worker_.Join();
    // Comes after the join, so the selector taken by OnStart is not given back while the worker
    // can still run.
    refSelector_.Give();
}

bool CPP_InertiaEst::OnInitDialog() {
    if (!DrivePage::OnInitDialog()) return false;
    strip_.Create(*this);
    // A starting choice only; Tick replaces it once the drive's "TuningDirection" has been read.
    CheckItem(IDC_IE_POSITIVE, 1);
    OnCommand(IDC_IE_START, platform::ui::Notify::Clicked, [this] { OnStart(); });
    OnCommand(IDC_IE_END, platform::ui::Notify::Clicked, [this] { OnEnd(); });
    OnCommand(IDC_IE_DISABLE, platform::ui::Notify::Clicked, [this] { OnDisable(); });
    OnCommand(IDC_IE_LOAD_PRESETS, platform::ui::Notify::Clicked, [this] { OnLoadPresets(); });
    OnCommand(IDC_IE_POSITIVE, platform::ui::Notify::Clicked, [this] { OnDirectionClicked(); });
    OnCommand(IDC_IE_NEGATIVE, platform::ui::Notify::Clicked, [this] { OnDirectionClicked(); });
    // The run's capture, asked for by its worker.
    OnMessageId(foundation::kOscTriggerRestartMessage, [this](uintptr_t, intptr_t) {
        // The worker may not touch windows, so it posts this message and the set-up happens here,
        // in the page's handler. Passing the worker's gate ties the set-up to the run that asked
        // for it.
        sheet_.RestartCaptureForRun(worker_.Gate());
        return 1;
    });
    return true;
}

void CPP_InertiaEst::OnReset() {
    // The run is ended first, while the drive and the controls are still there; only then does the
    // base class reset the page. OnDestroy keeps the same order.
    OnSheetClosing();
    CTuningPage::OnReset();
}

void CPP_InertiaEst::OnDestroy() {
    OnSheetClosing();
    CTuningPage::OnDestroy();
}

void CPP_InertiaEst::OnSheetClosing() {
    // Closing, reset and destruction can each lead here. With no worker running and no start
    // outstanding there is nothing to end, so a repeated call does nothing.
    if (!worker_.Running() && !started_) return;
    drive::CQd& qd = Drive();
    drive::ui::DriveCall(qd, IsCreated() ? Wx() : nullptr).Run([&] {
        drive::EndTuningMove(qd, worker_);
        return 0;
    });
    started_ = false;
    // Discards the error text of the run just ended, so that it is not told after the page was
    // closed or reset.
    TakeError();
    if (IsCreated()) {
        EnableOptionControls(true);
        EnableItem(IDC_IE_START, true);
    }
    // Lifts the hold that OnStart placed on the sheet.
    if (Sheet() != nullptr) HoldOscSheet(sheet_, false);
}

std::string CPP_InertiaEst::FormatValue(const Binding& binding, uint32_t raw) const {
    // Drive() is not const, hence the cast; the drive is only read here.
    drive::CQd& qd = const_cast<CPP_InertiaEst*>(this)->Drive();
    char text[64];
    switch (binding.control) {
        case IDC_IE_INERTIA:
            // Shares the gains page's formatting: a raw 1234 shows as 123.4 when the inertia is
            // relative to the motor's, else as 12340.
            return InertiaText(raw, qd.State().relativeInertia);
        case IDC_IE_MOTOR_INERTIA:
            // The scale depends on the motor kind: a raw 1234 shows as 12.34 for motorKind3 and as
            // 12340 for the others.
            if (qd.Identity().motorKind3)
                std::snprintf(text, sizeof text, "%.2f", static_cast<double>(raw) * 0.01);
            else
                std::snprintf(text, sizeof text, "%.0f", static_cast<double>(raw) * 10.0);
            return text;
        case IDC_IE_DIRECTION:
            return std::to_string(raw);
        default:
            return DrivePage::FormatValue(binding, raw);
    }
}

void CPP_InertiaEst::OnEditChanged(bool editing) {
    sheet_.ShowButton(CPS_Osc::IDC_CANCEL, editing);
    // The end of an edit must not free the sheet while a run is still outstanding, so started_
    // keeps the hold as well.
    HoldOscSheet(sheet_, editing || started_);
    if (!editing) platform::ui::DropFocus(Wx());
}

void CPP_InertiaEst::OnDirectionClicked() {
    // Ignores clicks while Tick is setting the controls itself, and during a run, whose direction
    // is already fixed.
    if (updating_ || started_) return;
    StartEditing();
}

void CPP_InertiaEst::EnableOptionControls(bool enable) {
    // Start is not in this list because Tick also switches it by the system manager's command.
    for (int id : {IDC_IE_END_OPTION, IDC_IE_DECELERATION, IDC_IE_SPEED, IDC_IE_TORQUE, IDC_IE_EXTENDED,
                   IDC_IE_POSITIVE, IDC_IE_NEGATIVE})
        EnableItem(id, enable);
}

void CPP_InertiaEst::SetError(const std::string& text) {
    // The worker sets the text while the window thread may take it, so both go through this mutex.
    std::lock_guard lock(errorMutex_);
    error_ = text;
}

std::string CPP_InertiaEst::TakeError() {
    std::lock_guard lock(errorMutex_);
    // Empties the text as it is read, so each error is told once.
    return std::exchange(error_, {});
}

void CPP_InertiaEst::Tick() {
    if (!IsCreated()) return;
    drive::CQd& qd = Drive();
    const drive::CUnitConversion& units = qd.Units();
    drive::ui::RefreshText(*this, IDC_IE_SPEED_UNIT, units.SelectedLabel(drive::CUnitConversion::kVelocity));
    drive::ui::RefreshText(*this, IDC_IE_TORQUE_UNIT, units.SelectedLabel(drive::CUnitConversion::kTorque));
    drive::ui::RefreshText(*this, IDC_IE_DECELERATION_UNIT,
                           units.SelectedLabel(drive::CUnitConversion::kAcceleration));
    strip_.Refresh(qd);
    const std::string information = SystemManagerText(qd, qd.SystemManager().ErrorValue());
    // An empty text is not passed on, which leaves the line as Refresh set it.
    if (!information.empty()) strip_.SetInformation(information);
    // Units and status strip stay live during an edit, but the fields are not refreshed, so typed
    // values are not overwritten.
    if (Editing()) return;
    updating_ = true;
    RefreshControls();
    // The fields keep following the drive during a run; the end is handled only once the worker
    // has stopped and its error text is final.
    if (worker_.Running()) {
        updating_ = false;
        return;
    }
    if (started_) {
        // The run has ended: the sheet and the options are the user's again.
        started_ = false;
        EnableOptionControls(true);
        HoldOscSheet(sheet_, false);
        EnableItem(IDC_IE_START, true);
        // started_ and updating_ are both cleared before a prompt opens. A Tick arriving while the
        // prompt waits therefore cannot report the same end again.
        updating_ = false;
        const std::string error = TakeError();
        // The note is taken even when an error is shown instead, so it cannot turn up after a
        // later run.
        const std::string note = std::exchange(note_, {});
        if (!error.empty())
            TellRunFailure(strip_, error, kTitle);
        else if (!note.empty())
            platform::Prompts().MessageBox(note, kTitle, platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    // Start is offered only while the system manager's command value is 0, so it stays grey while
    // another command is set.
    EnableItem(IDC_IE_START, qd.SystemManager().CommandValue() == 0);
    // Any nonzero value means negative, such as the 192 that a run backwards writes. The buttons
    // change only when they differ from the drive, and an invalid reading leaves them alone.
    if (const auto direction = Reading(kDirectionRow); direction.status == drive::kCellValid) {
        const bool negative = direction.value != 0;
        if ((IsItemChecked(IDC_IE_NEGATIVE) != 0) != negative) {
            CheckItem(IDC_IE_NEGATIVE, negative ? 1 : 0);
            CheckItem(IDC_IE_POSITIVE, negative ? 0 : 1);
        }
    }
    updating_ = false;
}

void CPP_InertiaEst::OnLoadPresets() {
    const bool extended = IsItemChecked(IDC_IE_EXTENDED) == 1;
    sheet_.ApplyPreset(extended ? "AutoTuneExtended" : "AutoTune");
    // negative_ holds the direction of the last start; a radio button clicked since then does not
    // count here.
    if (negative_) {
        sheet_.Trigger().negateLevelOnce = true;
        sheet_.Trigger().invertSlopeOnce = true;
    }
}

void CPP_InertiaEst::OnStart() {
    InertiaRunValues values;
    values.extended = IsItemChecked(IDC_IE_EXTENDED) == 1;
    const int answer = platform::Prompts().MessageBox(
        values.extended ? "Inertia estimator moves the motor for about ten revolutions.\n\nContinue?"
                        : "Inertia estimator moves the motor for about a quarter of revolution.\n\nContinue?",
        kTitle, platform::MB_YESNO | platform::MB_ICONQUESTION);
    if (answer != platform::IDYES) return;
    drive::CQd& qd = Drive();
    // Anything but a checked Positive is a run backwards; the worker then writes 192 as
    // "TuningDirection", else 0.
    values.negative = IsItemChecked(IDC_IE_POSITIVE) != 1;
    // Every typed value must be a number; a field that shows no value of the drive's and no
    // selection are left out and named when the run ends.
    std::string skipped;
    // Gathers the names for the note, giving for example "Tuning end option, Estimator speed: no
    // value, not written."
    const auto skip = [&](const char* field) {
        skipped += skipped.empty() ? field : std::string(", ") + field;
    };
    auto* list = ItemAs<wxComboBox>(IDC_IE_END_OPTION);
    const int selected = list != nullptr ? list->GetSelection() : -1;
    // No selection gives -1 and a missing control is treated the same, so the index is checked at
    // both ends before use.
    if (selected >= 0 && static_cast<size_t>(selected) < endOptions_.size())
        values.endOption = endOptions_[static_cast<size_t>(selected)].second;
    else
        skip("Tuning end option");
    struct Field {
        PageRow row;
        const char* name;
        std::optional<uint32_t>* value;
    };
    const Field fields[] = {
        {kDecelerationRow, "Tuning end deceleration", &values.deceleration},
        {kSpeedRow, "Estimator speed", &values.speed},
        {kTorqueRow, "Estimator torque", &values.torque},
    };
    // A field that shows no value of the drive's is left out; every typed number is checked
    // against its item and the drive's maximum before anything is written.
    std::vector<size_t> rows;
    // Runs parallel to rows, so that each checked number finds its way back to its field. If the
    // deceleration is left out, rows holds 2 and 3, and typed[0] goes to the speed, typed[1] to
    // the torque.
    std::vector<const Field*> checked;
    for (const Field& field : fields) {
        const std::string text = GetItemText(Bindings()[field.row].control);
        // All three conditions must hold: a status text, no valid reading and no edit under way.
        // During an edit the text goes to CheckRun instead of being left out quietly.
        if (drive::IsStatusEntry(text) && Reading(field.row).status != drive::kCellValid && !Editing()) {
            skip(field.name);
            continue;
        }
        rows.push_back(field.row);
        checked.push_back(&field);
    }
    std::vector<uint32_t> typed;
    // Leaves before the note, the direction or any control has changed, so after a refused value
    // the page is as it was.
    if (!CheckRun(rows, typed)) return;
    for (size_t i = 0; i < checked.size(); ++i) *checked[i]->value = typed[i];
    note_ = skipped.empty() ? std::string() : skipped + ": no value, not written.";
    negative_ = values.negative;
    EndEditing();
    // The hold follows EndEditing because OnEditChanged(false) would release the sheet while
    // started_ is still false.
    HoldOscSheet(sheet_, true);
    EnableOptionControls(false);
    refSelector_.Take();
    if (!worker_.Running()) {
        // Clears what an earlier run may have left, so that Tick cannot report it as this run's
        // error.
        SetError({});
        InertiaRunHooks hooks;
        // The handle is fetched here, so the worker's hook needs only a copy of it and never
        // reaches into the sheet.
        const platform::WindowHandle trigger = sheet_.Trigger().Handle();
        // The capture's set-up by the page, through the run's gate.
        hooks.restartCapture = [self = Handle()] {
            platform::PostMessage(self, foundation::kOscTriggerRestartMessage, 1, 0);
        };
        hooks.stopCapture = [trigger] {
            platform::PostMessage(trigger, foundation::kOscTriggerStopMessage, 0, 0);
        };
        hooks.captureArmed = [&qd] { return qd.Watch().CaptureState() == drive::CWatchThread::kRunning; };
        hooks.preTriggerMs = [&qd] { return qd.Watch().PreTriggerMs(); };
        // values and hooks are captured by copy because OnStart returns while the worker is still
        // using them. An empty result means no error or a stopped run, and Tick then shows no
        // failure.
        worker_.Start(Drive(), "Inertia estimator", [this, values, hooks](drive::CMoveWorker& w) {
            SetError(RunInertiaEstimator(Drive(), w, values, hooks));
        });
    }
    // Set even if the worker has already finished, so the next Tick still finds an end to report.
    started_ = true;
    EnableItem(IDC_IE_START, false);
}

void CPP_InertiaEst::OnEnd() {
    drive::CQd& qd = Drive();
    std::string said;
    uint32_t result = 0;
    bool unanswered = false;
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        // started_ stays set here; the next Tick that finds the worker stopped frees the options
        // and tells the outcome.
        result = drive::EndTuningMove(qd, worker_, &said);
        unanswered = result != 0 && qd.SystemManager().LastCommandUnanswered();
        return 0;
    });
    // A drive that did not answer the end is lost: its loss prompt is the one message, and the
    // end kept pending is told as written late once the drive answers again.
    if (unanswered) {
        qd.TellDriveLost();
        return;
    }
    // A cancelled end is the user's choice and gets no message. Other failures show the system
    // manager's own text, or a general one when it gave none.
    if (result != drive::CSystemManager::kCancelled && result != 0)
        platform::Prompts().MessageBox(said.empty() ? "SYS_CV_TUNING_MOVE_END failed" : said, kTitle,
                                       platform::MB_OK | platform::MB_ICONERROR);
}

void CPP_InertiaEst::OnDisable() {
    drive::CQd& qd = Drive();
    drive::ui::DriveCall call(qd, Wx());
    // Like End, this leaves the page's state to Tick; only a failed disable is reported here, as a
    // warning.
    if (call.Run([&] { return drive::DisableTuningMove(qd, worker_); }) != 0)
        drive::ui::ReportDriveError(call, "Error writing Controlword", drive::kSeverityWarning, kTitle);
}

}  // namespace scope
