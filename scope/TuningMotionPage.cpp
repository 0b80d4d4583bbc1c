/*
 * Runs a page of the oscilloscope sheet that estimates a drive's inertia by moving the motor and
 * recalculates loop gains from an inertia the user types. Auto tune opens a motion gate, writes
 * its command and leaves a watch that posts end or error messages back to the page. Interactive
 * tuning runs on a worker thread that reports through posted messages and a locked text queue, so
 * windows are touched on the window thread. Both runs share one work object and end through
 * StopEverything. Typed values take another path: an edit, a check of every field, then one group
 * write.
 */
#include "scope/TuningMotionPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include <wx/gauge.h>

#include "drive/DriveValueHelpers.h"
#include "drive/ErrorReport.h"
#include "drive/FunctionGenerator.h"
#include "drive/MotionGate.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/MessageDialogs.h"
#include "foundation/MessageIds.h"
#include "foundation/ProgramFolders.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "scope/OscSheet.h"
#include "scope/OscStimulusPage.h"

namespace scope {

using drive::ui::Binding;
using drive::ui::BindingKind;
using platform::ui::ControlKind;
using platform::ui::DluRect;
namespace st = platform::ui::style;

namespace {

using C = CPP_TuningMotion;

// Written to TuningDirection for the negative choice; the positive choice writes 0. Reading back
// is looser, since ShowDirection takes a nonzero value as negative.
constexpr uint32_t kNegative = 192;

// Rows of the page's table.
enum Row : size_t {
    // The numbers are positions in the vector PageBindings builds, and Present, Reading and
    // Bindings() are indexed with them. A row inserted or moved there has to be moved here too, or
    // a typed value goes to the wrong drive variable.
    kInertiaRow = 0,
    kTotalRow = 1,
    kSpeedRow = 2,
    kTorqueRow = 3,
    kMotorRow = 4,
    kDirectionRow = 5,
    kAutotuningRow = 6,
};

// The two auto tunes differ only in these.
struct Variant {
    // title and text fill the confirmation prompt, preset names the oscilloscope preset to load,
    // command is handed to StartAutoTune, and failure is the error text handed along with it.
    const char* title;
    const char* text;
    const char* preset;
    uint32_t command;
    const char* failure;
};
// OnRun compares the address of the chosen variant with this object to pick the matching "don't
// ask again" setting, so the variant has to be held by reference and not copied.
constexpr Variant kExtended = {"Extended auto tune",
                               "The motor will be moved for about ten revolutions. If it is necessary, "
                               "activate the position limits.\r\n",
                               "AutoTuneExtended", 1, "Extended auto tune write error"};
constexpr Variant kNormal = {"Auto tune",
                             "The motor will be moved for about a quarter of revolution. If it is "
                             "necessary, activate the position limits.\r\n",
                             "AutoTune", 2, "Auto tune write error"};

// What the worker posts with its progress.
enum : intptr_t { kStepBegins = 0, kAllDone = 1, kWorkerEnded = 2, kTextWaiting = 3 };

// Fixed texts and frames carry the id -1 because no code addresses them. The hidden direction and
// autotuning texts at the end give those two rows a control to bind to; the user sees their values
// as the radio buttons and as the status strip's information.
std::vector<platform::ui::ControlSpec> PageControls() {
    std::vector<platform::ui::ControlSpec> specs = {
        {-1, ControlKind::GroupBox, "Inertia estimator (with motor movement)", 0, DluRect{7, 4, 390, 160}},
        {-1, ControlKind::Static, "1. Select the appropriate tuning configurations.", 0,
         DluRect{14, 16, 220, 8}},
        {-1, ControlKind::Static, "2. Activate enable input if it is present.", 0, DluRect{14, 26, 220, 8}},
        {C::IDC_TM_LOAD_PRESETS, ControlKind::Check, "Load presets", 0, DluRect{300, 14, 80, 10}},
        {-1, ControlKind::Static, "3. Set the direction of tuning (positive/negative):", 0,
         DluRect{14, 38, 180, 8}},
        {C::IDC_TM_POSITIVE, ControlKind::Radio, "Positive", st::Group, DluRect{198, 37, 50, 10}},
        {C::IDC_TM_NEGATIVE, ControlKind::Radio, "Negative", 0, DluRect{250, 37, 50, 10}},
        {C::IDC_TM_READ_ERROR, ControlKind::Static, "read error!!!", st::Hidden, DluRect{304, 38, 60, 8}},
        {-1, ControlKind::Static,
         "4. If you can move the motor for about ten turns, you may select here the Extended movement "
         "option.",
         0, DluRect{14, 50, 380, 8}},
        {C::IDC_TM_EXTENDED, ControlKind::Check, "Extended movement", 0, DluRect{22, 61, 100, 10}},
        {-1, ControlKind::Static, "5. If it is necessary, reduce speed and torque:", 0,
         DluRect{14, 72, 200, 8}},
        {-1, ControlKind::Static, "Estimator speed:", 0, DluRect{22, 86, 64, 8}},
        {C::IDC_TM_SPEED, ControlKind::Edit, "", 0, DluRect{88, 84, 60, 12}},
        {C::IDC_TM_SPEED_UNIT, ControlKind::Static, "", 0, DluRect{152, 86, 40, 8}},
        {-1, ControlKind::Static, "Estimator torque:", 0, DluRect{200, 86, 64, 8}},
        {C::IDC_TM_TORQUE, ControlKind::Edit, "", 0, DluRect{266, 84, 60, 12}},
        {C::IDC_TM_TORQUE_UNIT, ControlKind::Static, "", 0, DluRect{330, 86, 40, 8}},
        {C::IDC_TM_STEP, ControlKind::Static, "6. Press the Run button:", 0, DluRect{14, 104, 120, 8}},
        {C::IDC_TM_RUN, ControlKind::Button, "Run", 0, DluRect{140, 100, 50, 14}},
        {C::IDC_TM_STOP, ControlKind::Button, "Stop", 0, DluRect{196, 100, 50, 14}},
        {C::IDC_TM_DISABLE, ControlKind::Button, "Disable", st::Hidden, DluRect{252, 100, 50, 14}},
        {-1, ControlKind::Static, "7. Wait for the end of movement.", 0, DluRect{14, 120, 200, 8}},
        {-1, ControlKind::Static, "8. Look at the drive information below.", 0, DluRect{14, 130, 200, 8}},
        {-1, ControlKind::Static, "Total estimated inertia:", 0, DluRect{22, 146, 84, 8}},
        {C::IDC_TM_TOTAL, ControlKind::Edit, "", st::ReadOnly, DluRect{108, 144, 60, 12}},
        {C::IDC_TM_TOTAL_UNIT, ControlKind::Static, "", 0, DluRect{172, 146, 70, 8}},
        {-1, ControlKind::GroupBox, "Gains calculation (without motor movement)", 0,
         DluRect{7, 168, 390, 96}},
        {-1, ControlKind::Static, "1. Select the appropriate tuning configurations.", 0,
         DluRect{14, 180, 220, 8}},
        {-1, ControlKind::Static,
         "2. Calculate the total moment of inertia (with respect to the motor axis).", 0,
         DluRect{14, 190, 300, 8}},
        {-1, ControlKind::Static, "Motor inertia:", 0, DluRect{22, 202, 60, 8}},
        {C::IDC_TM_MOTOR_INERTIA, ControlKind::Edit, "", st::ReadOnly, DluRect{84, 200, 60, 12}},
        {-1, ControlKind::Static, "g cm\xC2\xB2", 0, DluRect{148, 202, 30, 8}},
        {-1, ControlKind::Static, "3. Write the total inertia calculated:", 0, DluRect{14, 218, 140, 8}},
        {C::IDC_TM_INERTIA, ControlKind::Edit, "", 0, DluRect{156, 216, 60, 12}},
        {C::IDC_TM_INERTIA_UNIT, ControlKind::Static, "", 0, DluRect{220, 218, 70, 8}},
        {-1, ControlKind::Static, "4. Press the Recalc or the Cancel button:", 0, DluRect{14, 232, 272, 8}},
        {-1, ControlKind::Static, "5. Look at the drive information below.", 0, DluRect{14, 242, 200, 8}},
        {C::IDC_TM_INTERACTIVE, ControlKind::Button, "Start interactive tuning", 0,
         DluRect{290, 236, 100, 14}},
        {C::IDC_TM_DIRECTION, ControlKind::Static, "", st::Hidden, DluRect{370, 38, 10, 8}},
        {C::IDC_TM_AUTOTUNING, ControlKind::Static, "", st::Hidden, DluRect{380, 38, 10, 8}},
    };
    // The strip starts at 270, just below the gains group, which ends at 168 + 96 = 264. A taller
    // group needs this offset moved as well.
    CTuningStatusStrip::AddControls(specs, 270);
    return specs;
}

// The order of the add calls defines the row numbers in Row. Which variable the inertia field
// stands for is settled here, when the page is constructed, from the relativeInertia state of that
// moment.
std::vector<Binding> PageBindings(drive::CQd& qd) {
    std::vector<Binding> rows;
    const auto add = [&](int control, const char* variable, BindingKind kind, int quantity, bool optional) {
        Binding b;
        b.control = control;
        b.variable = variable;
        b.kind = kind;
        b.quantity = drive::ui::AsQuantity(quantity);
        b.optional = optional;
        rows.push_back(b);
    };
    // The inertia the user gives: relative to the motor's, the estimate itself; else the one the
    // loops use.
    add(C::IDC_TM_INERTIA, qd.State().relativeInertia ? "Estimated_Inertia" : "Used_Inertia",
        BindingKind::Number, -1, false);
    // The total shows the estimate in both modes, so with an absolute inertia it can differ from
    // the field below it, which then shows Used_Inertia.
    add(C::IDC_TM_TOTAL, "Estimated_Inertia", BindingKind::Display, -1, false);
    add(C::IDC_TM_SPEED, "BEstimator_Speed", BindingKind::Number, drive::CUnitConversion::kVelocity, false);
    // Names the row added just before, so this line has to stay directly behind its add call.
    rows.back().name = "Estimator speed";
    add(C::IDC_TM_TORQUE, "JEstimator_Current", BindingKind::Number, drive::CUnitConversion::kTorque, false);
    rows.back().name = "Estimator torque";
    add(C::IDC_TM_MOTOR_INERTIA, "Inertia", BindingKind::Display, -1, false);
    add(C::IDC_TM_DIRECTION, "TuningDirection", BindingKind::Display, -1, false);
    // The one row marked optional. Tick asks Present before it reads this row.
    add(C::IDC_TM_AUTOTUNING, "Autotuning_State", BindingKind::Display, -1, true);
    return rows;
}

// Output is cut to 63 characters. The largest inertia shown, 4294967295 × 10, needs 11 digits and
// fits easily.
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The format has to take an unsigned hexadecimal first and a string second. Text beyond 255
// characters is cut, not overrun.
std::string Hex(const char* format, int32_t code, const std::string& name) {
    char text[256];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(code), name.c_str());
    return text;
}

// The progress window's text for each step of the interactive tuning.
const char* StepText(uintptr_t progress) {
    // The keys are the progress numbers the worker reports through the listener's step callback,
    // and the same number drives the gauge. A step renumbered on one side only loses its text.
    static constexpr std::pair<int, const char*> kTexts[] = {
        {5, "Writing TO_SpeedResponse cell item"},
        {10, "Writing TO_Stiffness cell item"},
        {15, "Writing TO_Filtro1 cell item"},
        {20, "Writing TO_Filtro2 cell item"},
        {40, "Writing TuningRegulatorCommand cell item"},
        {50, "Waiting for TuningRegulatorCommand"},
        {55, "Writing KI_High_Speed cell item"},
        {60, "Checking value for LowSpeedGain cell item"},
        {65, "Writing SpeedFreqFilter cell item"},
        {70, "Writing SpeedTypeFilter cell item"},
        {75, "Writing SpeedTypeFilter2 cell item"},
        {80, "Writing SpeedTypeFilter3 cell item"},
        {85, "Writing KP_High_Position cell item"},
        {90, "Writing KFF_Velocity cell item"},
        {95, "Writing Enable_Switch_KPP cell item"},
        {100, "Writing SensorTypeFilter cell item"},
    };
    for (const auto& [step, text] : kTexts)
        if (static_cast<uintptr_t>(step) == progress) return text;
    // A progress number without an entry leaves the label empty while the gauge still moves.
    return "";
}

}  // namespace

// Turns the inertia typed by the user into the drive's raw number, the reverse of FormatValue.
// Relative inertia is stored in tenths, so "12.3" gives 123. Absolute inertia is stored in tens
// with the rest cut off, so "1239.9" becomes 1239 and then 123, which shows again as 1230. Text
// that is no number, and negative numbers, give nullopt.
std::optional<uint32_t> MotionInertiaValue(const std::string& text, bool relative) {
    const std::optional<double> typed = drive::ParseFieldNumber(text);
    if (!typed || *typed < 0) return std::nullopt;
    // A tenth typed is a whole tenth: 12.3 × 10 is 123, not 122.99…
    const double raw = relative ? std::trunc(*typed * 10.0 + 1e-9) : std::trunc(std::trunc(*typed) / 10.0);
    // Checked before the cast, because converting a double outside the range of uint32_t is
    // undefined. In relative mode 429496729.5 is the largest value that passes.
    if (raw > 4294967295.0) return std::nullopt;
    return static_cast<uint32_t>(raw);
}

// The progress window: its Abort (once confirmed) stops the worker through the page.
class CPP_TuningMotion::ProgressWindow : public drive::ui::CDlgOp {
  public:
    // Keeps the page's window handle rather than a pointer to the page, since all it needs is
    // somewhere to post the abort to.
    explicit ProgressWindow(platform::WindowHandle page) : CDlgOp(kInteractiveTitle), page_(page) {}
    void Show(int progress, const std::string& text) {
        label = text;
        SetItemText(drive::ui::IDC_OP_LABEL, text);
        if (auto* gauge = ItemAs<wxGauge>(drive::ui::IDC_OP_PROGRESS)) gauge->SetValue(progress);
    }

  protected:
    // The base class handles the confirmation, and Ended() tells whether the user really ended it.
    // The stop is posted instead of called, so it runs from the page's message handler after this
    // window's own cancel handling has returned.
    void OnCancel() override {
        CDlgOp::OnCancel();
        if (Ended()) platform::PostMessage(page_, foundation::kOscTriggerStopMessage, 0, 0);
    }

  private:
    platform::WindowHandle page_;
};

CPP_TuningMotion::CPP_TuningMotion(drive::CQd& qd, CPS_Osc& sheet, platform::Clock& clock)
    : DrivePage(kTitle, PageControls(), PageBindings(qd), qd, "Tunova.chm::/ID_PAG_TuningMotion.html",
                TuningCycles(347)),
      sheet_(sheet),
      work_(qd, clock) {
    // Maps each Autotuning_State value to its text for Tick. If the list holds a value twice, the
    // later title replaces the earlier one.
    for (const auto& [title, value] : TuningList(qd, "AutotuningState")) autotuningTexts_[value] = title;
}

CPP_TuningMotion::~CPP_TuningMotion() {
    // Nothing that moves the motor outlives the page (the work stops what still runs as it goes).
    if (autoTune_ || work_.InteractiveRunning()) StopEverything();
}

// Gives null both when there is no window object and when the object outlived its window.
drive::ui::CDlgOp* CPP_TuningMotion::Progress() const {
    return progress_ && progress_->IsAlive() ? progress_.get() : nullptr;
}

// Sets up what depends on the connected drive, then connects buttons and messages. If the base
// fails, nothing is connected. The message handlers are the way back for the watch and the worker.
bool CPP_TuningMotion::OnInitDialog() {
    if (!DrivePage::OnInitDialog()) return false;
    strip_.Create(*this);
    drive::CQd& qd = Drive();
    if (qd.IsOffline()) {
        EnableItem(IDC_TM_RUN, false);
        EnableItem(IDC_TM_STOP, false);
    }
    const std::string unit = qd.State().relativeInertia ? "x motor inertia" : "g cm\xC2\xB2";
    SetItemText(IDC_TM_TOTAL_UNIT, unit);
    SetItemText(IDC_TM_INERTIA_UNIT, unit);
    // A drive without the estimator's limits keeps them out of the run.
    if (!Present(kTorqueRow)) EnableItem(IDC_TM_TORQUE, false);
    if (!Present(kSpeedRow)) EnableItem(IDC_TM_SPEED, false);
    OnCommand(IDC_TM_RUN, platform::ui::Notify::Clicked, [this] { OnRun(); });
    OnCommand(IDC_TM_STOP, platform::ui::Notify::Clicked, [this] { OnStopRun(); });
    OnCommand(IDC_TM_DISABLE, platform::ui::Notify::Clicked, [this] { OnDisable(); });
    OnCommand(IDC_TM_INTERACTIVE, platform::ui::Notify::Clicked, [this] { OnStartInteractiveTuning(); });
    // While presets are to be loaded, the trigger page's controls are disabled, because the preset
    // then decides the trigger settings. Unticking the box hands them back.
    OnCommand(IDC_TM_LOAD_PRESETS, platform::ui::Notify::Clicked,
              [this] { sheet_.Trigger().EnableControls(IsItemChecked(IDC_TM_LOAD_PRESETS) != 1); });
    // A click on a direction starts an edit at once. Without it the next refresh would put the
    // drive's stored direction back over the user's choice.
    for (int id : {IDC_TM_POSITIVE, IDC_TM_NEGATIVE})
        OnCommand(id, platform::ui::Notify::Clicked, [this] { SetEditMode(true); });
    OnMessageId(foundation::kTuningCommandEndMessage, [this](uintptr_t why, intptr_t) {
        OnAutoTuneEnded(why == foundation::kTuningEndTimedOut);
        return 1;
    });
    OnMessageId(foundation::kTuningCommandErrorMessage, [this](uintptr_t, intptr_t) {
        // A notice served while a stop's drive call runs is for the run that stop ends.
        if (!autoTune_ || stopping_) return 1;
        // The watch saw the silence; the stop that follows knows whether the drive took it.
        std::string text = work_.WatchError();
        // The watch's error text is judged before the stop, as the stop needs to know about the
        // silence. The message is composed after it: for a silent drive the text depends on
        // whether the stop got through.
        const bool silence = drive::IsNoAnswerText(text);
        const bool stopped = StopEverything(silence);
        autoTune_ = false;
        EnableButtons();
        if (silence) text = drive::NoAnswerText(stopped);
        TellRunFailure(strip_, text, kTitle);
        return 1;
    });
    OnMessageId(foundation::kInteractiveTuningMessage, [this](uintptr_t progress, intptr_t what) {
        OnInteractive(progress, what);
        return 1;
    });
    // The progress window's Abort.
    OnMessageId(foundation::kOscTriggerStopMessage, [this](uintptr_t, intptr_t) {
        // An abort that arrives after the worker has ended finds nothing running and is ignored.
        if (work_.InteractiveRunning()) StopEverything();
        return 1;
    });
    return true;
}

// Puts the page back into step with the drive on each return to it. The Load presets box keeps its
// state while the page is hidden, so the trigger controls are set from it again here.
bool CPP_TuningMotion::OnSetActive() {
    if (!DrivePage::OnSetActive()) return false;
    drive::CQd& qd = Drive();
    // A mode saved by a run of another page is not this page's to put back.
    if (!autoTune_ && !work_.InteractiveRunning()) qd.Operations().modeSaved = false;
    sheet_.Trigger().EnableControls(IsItemChecked(IDC_TM_LOAD_PRESETS) != 1);
    platform::ui::DropFocus(Wx());
    EnableButtons();
    Tick();
    return true;
}

// If the base refuses the page change, the method returns before the stop and a run goes on under
// the still visible page.
bool CPP_TuningMotion::OnKillActive() {
    if (!DrivePage::OnKillActive()) return false;
    // The motor does not move on under a page the user no longer sees.
    if (autoTune_ || work_.InteractiveRunning()) StopEverything();
    // The trigger controls are shared with the rest of the sheet, so they are released for the
    // other pages. OnSetActive takes them back if the box is still ticked.
    if (IsItemChecked(IDC_TM_LOAD_PRESETS) == 1) sheet_.Trigger().EnableControls(true);
    return true;
}

void CPP_TuningMotion::OnReset() {
    if (autoTune_ || work_.InteractiveRunning()) StopEverything();
    DrivePage::OnReset();
}

// The worker's text callback holds a pointer to this page, so a running worker is stopped before
// the windows go. The progress window is closed next, and the base tears down the page last.
void CPP_TuningMotion::OnDestroy() {
    if (autoTune_ || work_.InteractiveRunning()) StopEverything();
    CloseProgress();
    DrivePage::OnDestroy();
}

void CPP_TuningMotion::OnSheetClosing() {
    if (autoTune_ || work_.InteractiveRunning()) StopEverything();
}

void CPP_TuningMotion::OnTimer(unsigned id) {
    if (id != kRefreshTimer) {
        DrivePage::OnTimer(id);
        return;
    }
    Tick();
}

// The page's periodic refresh, also called on activation. Units, strip and buttons are brought up
// to date even during an edit; the value fields and the direction are left alone then, so that
// nothing overwrites what the user is typing.
void CPP_TuningMotion::Tick() {
    if (!IsCreated()) return;
    drive::CQd& qd = Drive();
    // Unit labels are refreshed on ticks 0, 3, 6 and so on. The counter is raised after the test,
    // so the very first tick already fills them.
    if (ticks_++ % 3 == 0) {
        drive::ui::RefreshText(*this, IDC_TM_SPEED_UNIT,
                               qd.Units().SelectedLabel(drive::CUnitConversion::kVelocity));
        drive::ui::RefreshText(*this, IDC_TM_TORQUE_UNIT,
                               qd.Units().SelectedLabel(drive::CUnitConversion::kTorque));
    }
    strip_.Refresh(qd);
    EnableButtons();
    // Comes after the strip's own refresh so that the tuning state is the information set last. An
    // unknown state, or one with an empty title, leaves the strip's text as it is.
    if (Present(kAutotuningRow)) {
        const auto reading = Reading(kAutotuningRow);
        if (reading.status == drive::kCellValid) {
            const auto it = autotuningTexts_.find(reading.value);
            if (it != autotuningTexts_.end() && !it->second.empty()) strip_.SetInformation(it->second);
        }
    }
    // After a write the group brings the drive's new values first.
    if (skipTicks_ > 0) {
        // WriteValues sets this to 2, so the fields are left alone for two ticks and are first
        // refreshed on the third. Until then a refresh could bring back the values from before the
        // write.
        --skipTicks_;
        return;
    }
    if (Editing()) return;
    RefreshControls();
    ShowDirection();
}

void CPP_TuningMotion::OnValuesShown() {
    // The first read shows the direction at once, before the user may start an edit.
    if (!Editing()) ShowDirection();
}

// Handles three cases: a read error shows the warning text, a valid value sets the radio button,
// and a value in some other state changes neither button and hides the warning.
void CPP_TuningMotion::ShowDirection() {
    const auto direction = Reading(kDirectionRow);
    ShowItem(IDC_TM_READ_ERROR, direction.status == drive::kCellReadError);
    if (direction.status == drive::kCellValid) {
        const int shown = direction.value != 0 ? IDC_TM_NEGATIVE : IDC_TM_POSITIVE;
        // The button is set only when it differs, so a steady direction causes no needless update
        // on each tick.
        if (IsItemChecked(shown) != 1) CheckItem(shown, 1);
    }
}

// Raw inertia 123 shows as "12.3" in relative mode and as "1230" in absolute mode. A change of
// scale here has to be made in MotionInertiaValue too, or a value shown and written back unchanged
// would alter the drive. The cast is needed because Drive() is not available on a const page.
std::string CPP_TuningMotion::FormatValue(const Binding& binding, uint32_t raw) const {
    auto& qd = const_cast<CPP_TuningMotion*>(this)->Drive();
    switch (binding.control) {
        case IDC_TM_INERTIA:
        case IDC_TM_TOTAL:
            return qd.State().relativeInertia ? Format("%.1f", static_cast<double>(raw) / 10.0)
                                              : Format("%.0f", static_cast<double>(raw) * 10.0);
        // The motor's own inertia has its own scale and does not follow the relative mode: raw
        // 1234 shows as "12.34" with motorKind3 set and as "12340" otherwise.
        case IDC_TM_MOTOR_INERTIA:
            return qd.Identity().motorKind3 ? Format("%.2f", static_cast<double>(raw) * 0.01)
                                            : Format("%.0f", static_cast<double>(raw) * 10.0);
        default:
            return DrivePage::FormatValue(binding, raw);
    }
}

void CPP_TuningMotion::SetEditMode(bool on) {
    if (on) {
        StartEditing();
    } else {
        EndEditing();
    }
}

// Nothing is sent to the drive. Once the edit is over, Tick refreshes the fields again and the
// drive's values replace the typed ones.
void CPP_TuningMotion::CancelFromSheet() {
    EndEditing();
}

// The sheet's Write button belongs to all its pages, so its label is changed to "Recalc" for this
// page's edit and put back when the edit ends. The sheet is held for the same span.
void CPP_TuningMotion::OnEditChanged(bool editing) {
    sheet_.ShowWriteAndCancel(editing);
    if (wxWindow* write = sheet_.IsAlive() ? sheet_.Wx()->FindWindow(CPS_Osc::IDC_WRITE) : nullptr)
        write->SetLabel(editing ? "Recalc" : "Write");
    HoldOscSheet(sheet_, editing);
    EnableButtons();
    if (!editing) platform::ui::DropFocus(Wx());
}

// Stop stays enabled whenever the drive is online, so it can be pressed again after a stop that
// failed; with nothing running, OnStopRun returns at once. An open edit blocks Run but not the
// interactive tuning.
void CPP_TuningMotion::EnableButtons() {
    if (!IsCreated()) return;
    const bool online = !Drive().IsOffline();
    const bool busy = autoTune_ || work_.InteractiveRunning();
    EnableItem(IDC_TM_RUN, online && !Editing() && !busy);
    EnableItem(IDC_TM_STOP, online);
    EnableItem(IDC_TM_INTERACTIVE, online && !busy);
}

// Checks every field first and writes only when all pass, so a bad number in one field leaves the
// drive untouched. Returning false keeps the edit open; true means the writes were accepted and
// the edit has ended.
bool CPP_TuningMotion::WriteValues() {
    drive::CQd& qd = Drive();
    auto refuse = [&](const std::string& field, int control) {
        platform::Prompts().MessageBox(
            field + ": " + GetItemText(control) + " is not a value the drive takes. Nothing was written.",
            kTitle, platform::MB_OK | platform::MB_ICONWARNING);
        return false;
    };
    std::vector<WriteSlot> slots;
    auto add = [&](const std::string& name, uint32_t value) {
        WriteSlot slot;
        slot.name = name;
        slot.value = value;
        slot.errorText = "Error writing " + name;
        slot.caption = kTitle;
        slots.push_back(slot);
    };
    // Collects fields without a choice. They do not fail the write; the user is told about them
    // after the rest has been written.
    std::string skipped;
    if (Present(kInertiaRow)) {
        const std::optional<uint32_t> inertia =
            MotionInertiaValue(GetItemText(IDC_TM_INERTIA), qd.State().relativeInertia);
        if (!inertia) return refuse("Total inertia", IDC_TM_INERTIA);
        // The variable name comes from the binding, so the value goes to the same variable the
        // field displays, whether that is Estimated_Inertia or Used_Inertia.
        add(Bindings()[kInertiaRow].variable, *inertia);
    }
    // The estimator's torque and speed against their items and the drive's maxima, as every motion
    // page checks a typed number.
    std::vector<size_t> rows;
    for (const size_t row : {size_t{kTorqueRow}, size_t{kSpeedRow}})
        if (Present(row)) rows.push_back(row);
    std::vector<uint32_t> typed;
    // CheckRun fills typed in the order of rows, and the loop below pairs the two by index. With
    // the speed row absent, for example, both hold just the torque entry.
    if (!CheckRun(rows, typed)) return false;
    for (size_t i = 0; i < rows.size(); ++i) add(Bindings()[rows[i]].variable, typed[i]);
    if (Present(kDirectionRow)) {
        if (IsItemChecked(IDC_TM_POSITIVE) == 1)
            add("TuningDirection", 0);
        else if (IsItemChecked(IDC_TM_NEGATIVE) == 1)
            add("TuningDirection", kNegative);
        else
            skipped += "\nDirection of tuning";
    }
    if (!slots.empty()) {
        DrivePage::WriteValues(slots);
        // A failed exchange concerns the group as a whole, so the first slot is enough to detect
        // it. The per-slot results are looked at only when the exchange itself succeeded.
        if (slots.front().exchange != 0) {
            // Nothing is known of what the drive took: the edit stays for the user to try again.
            drive::CDriveErrorReport report = slots.front().report.value_or(drive::CDriveErrorReport{});
            report.text = "Error " + std::to_string(slots.front().exchange) + " writing data";
            report.caption = kTitle;
            report.severity = drive::kSeverityError;
            drive::ui::ReportDriveError(qd, report);
            return false;
        }
        // Reporting stops at the first refused slot. Others in the group may have been accepted,
        // which is why the edit stays open for another try with the full set.
        for (const WriteSlot& slot : slots) {
            if (slot.result == 0) continue;
            // The edit stays: what the user typed is not lost.
            // The drive's description of the refusal, composed where the write ran, as the details.
            drive::CDriveErrorReport report = slot.report.value_or(drive::CDriveErrorReport{});
            report.text = Hex("Error 0x%x writing %s", slot.result, slot.name);
            report.caption = kTitle;
            report.severity = drive::kSeverityError;
            drive::ui::ReportDriveError(qd, report);
            return false;
        }
    }
    qd.Operations().parametersModified = true;
    sheet_.SetParametersWritten(true);
    skipTicks_ = 2;
    EndEditing();
    if (!skipped.empty())
        platform::Prompts().MessageBox("Not written, no choice made:" + skipped, kTitle,
                                       platform::MB_OK | platform::MB_ICONINFORMATION);
    return true;
}

// ---- auto tune ----

void CPP_TuningMotion::OnRun() {
    drive::CQd& qd = Drive();
    // StartAutoTune is given none of the page's fields, so numbers typed but not yet written would
    // have no effect on the run. An open edit therefore has to be written or cancelled first.
    if (autoTune_ || work_.InteractiveRunning() || Editing()) return;
    const Variant& variant = IsItemChecked(IDC_TM_EXTENDED) == 1 ? kExtended : kNormal;
    bool hardware = true;
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        hardware = qd.IsHardwareEnabled();
        return 0;
    });
    if (!hardware) {
        platform::Prompts().MessageBox("Activate hardware enable before continuing!",
                                       foundation::kProgramName, platform::MB_OK | platform::MB_ICONERROR);
        return;
    }
    drive::CDriveSettings& settings = qd.Settings();
    // A reference into the drive's settings, so the answer given below is stored there directly.
    // Each variant has its own setting: silencing the short run's prompt leaves the one for the
    // extended run.
    int32_t& dontAsk =
        &variant == &kExtended ? settings.DontDisplayExtAutotune : settings.DontDisplayAutotune;
    if (dontAsk == 0) {
        const std::string text =
            std::string(variant.text) + "At the end of movement the drive will be disabled!" + " Continue?";
        const int code =
            platform::Prompts().Custom(drive::kMessageDialogPrompt, {text, variant.title, "2"}, nullptr);
        const drive::ui::MessageBoxAnswer answer = drive::ui::InterpretMessageBoxCode(code);
        dontAsk = answer.suppress ? 1 : 0;
        if (!answer.proceed) return;
    }
    // Set before the drive call, because notices are served while such a call runs. A second Run
    // is then refused, and a Stop pressed during the start finds a run to stop.
    autoTune_ = true;
    EnableButtons();
    if (IsItemChecked(IDC_TM_LOAD_PRESETS) == 1) {
        sheet_.ApplyPreset(variant.preset);
        // In the negative direction the signal is mirrored, so the preset's trigger level changes
        // sign and its slope is inverted. Both flags are set before the restart message is sent
        // below.
        if (IsItemChecked(IDC_TM_NEGATIVE) == 1) {
            sheet_.Trigger().negateLevelOnce = true;
            sheet_.Trigger().invertSlopeOnce = true;
        }
    }
    if (sheet_.Trigger().IsAlive()) sheet_.Trigger().Send(foundation::kOscTriggerRestartMessage, 1, 0);
    const bool systemManager = qd.Identity().systemManager;
    // The start's gate is open before its drive call runs: a Stop or a disable at once closes it.
    const std::shared_ptr<drive::CMotionGate> gate = qd.OpenMotionGate("auto tune start");
    // Gives the gate the write that ends a tuning command, TuningRegulatorCommand = 0, before
    // anything has started. Whatever closes the gate then has it at hand.
    gate->SetStopWrites({{"TuningRegulatorCommand", 0}});
    runGate_ = gate;
    const int rc = drive::ui::DriveCall(qd, Wx()).Run(
        [&] { return work_.StartAutoTune(variant.command, variant.failure, systemManager, gate); });
    // Watch is reached only after a successful start. A failed start with nothing left unwatched
    // just resets the page; a command that was written but has no watch, for either reason, goes
    // through StopEverything first.
    if (rc != 0 || !work_.Watch(Handle(), gate)) {
        runGate_.reset();
        // A command written but not watched is stopped (a start cut on the way was stopped by
        // whatever cut it).
        if (rc == 0 || work_.Unwatched()) StopEverything();
        autoTune_ = false;
        EnableButtons();
        return;
    }
}

// Both outcomes arrive through the same end message. Notices are ignored when no run is on or
// while a stop is in progress, since that stop already clears the run's state.
void CPP_TuningMotion::OnAutoTuneEnded(bool timedOut) {
    if (!autoTune_ || stopping_) return;
    if (!timedOut) {
        // The drive ended its run (and disabled itself): the results show with the next refresh.
        runGate_.reset();
        autoTune_ = false;
        EnableButtons();
        return;
    }
    // A run the drive never ended is stopped before the user is told.
    StopEverything();
    autoTune_ = false;
    EnableButtons();
    platform::Prompts().MessageBox(
        "The auto tune did not finish in time: the drive did not end its tuning command within 10 s. The "
        "tuning was stopped.",
        kTitle, platform::MB_OK | platform::MB_ICONERROR);
}

void CPP_TuningMotion::OnStopRun() {
    const bool interactive = work_.InteractiveRunning();
    if (!autoTune_ && !interactive) return;
    // With presets loaded, OnRun restarted the trigger for this run, so the trigger is stopped
    // along with it. A trigger the user set up without presets is left running.
    if (autoTune_ && IsItemChecked(IDC_TM_LOAD_PRESETS) == 1 && sheet_.Trigger().IsAlive())
        sheet_.Trigger().Send(foundation::kOscTriggerStopMessage, 0, 0);
    StopEverything();
    EnableButtons();
}

// The common end for both kinds of run, whatever caused it. It returns whether the work's stop
// succeeded; a nested call returns true at once and leaves the result to the stop already in
// progress.
bool CPP_TuningMotion::StopEverything(bool silence) {
    // The window thread serves notices while the stop's drive call runs: a second stop from one
    // of them would run beside the first on the same work (both joining its threads).
    if (stopping_) return true;
    drive::CQd& qd = Drive();
    bool stopped = true;
    stopping_ = true;
    // While the page is not yet created or is being destroyed, the drive call gets no parent
    // window, but the stop is still carried out.
    drive::ui::DriveCall(qd, IsCreated() && !IsDestroying() ? Wx() : nullptr).Run([&] {
        if (silence)
            drive::TellLateStopHere([&] { stopped = work_.Stop(); });
        else
            stopped = work_.Stop();
        return 0;
    });
    stopping_ = false;
    // The gate is released after the drive call, so it exists for as long as the stop is working.
    runGate_.reset();
    // Nothing watches the run any more: a stop that failed is told by the drive object, and the
    // user may press Stop again.
    autoTune_ = false;
    EnableButtons();
    return stopped;
}

void CPP_TuningMotion::OnDisable() {
    drive::CQd& qd = Drive();
    drive::ui::DriveCall call(qd, Wx());
    // Any upload is aborted first and the write follows in the same drive call. This path does not
    // go through StopEverything, so the page's run state is not changed here.
    const int rc = call.Run([&] {
        qd.AbortUpload();
        return qd.WriteCell("controlword", 0);
    });
    if (rc != 0)
        drive::ui::ReportDriveError(call, "error writing controlword", drive::kSeverityWarning, kTitle);
}

// ---- interactive tuning ----

void CPP_TuningMotion::OnStartInteractiveTuning() {
    drive::CQd& qd = Drive();
    if (qd.IsOffline() || autoTune_ || work_.InteractiveRunning()) return;
    if (platform::Prompts().MessageBox(
            "PLC internal program will be stopped.\r\n Stop all external commands and master program.\r\nThe "
            "motor will be moved for about a quarter of revolution.\r\nActivate the position limit.\r\nThe "
            "drive will be disabled! Continue?",
            "Start of interactive tuning procedure",
            platform::MB_YESNO | platform::MB_ICONINFORMATION) != platform::IDYES)
        return;
    const bool systemManager = qd.Identity().systemManager;
    // Tuning mode is entered before the trigger and the PLC program are stopped, so a failure here
    // leaves both as they were.
    const int rc = drive::ui::DriveCall(qd, Wx()).Run([&] { return work_.EnterTuningMode(systemManager); });
    if (rc != 0) return;
    if (sheet_.Trigger().IsAlive()) sheet_.Trigger().Send(foundation::kOscTriggerStopMessage, 0, 0);
    bool plcStopped = true;
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        plcStopped = qd.StopPlc();
        return 0;
    });
    // A PLC program that could not be stopped is reported, but the procedure goes on.
    if (!plcStopped)
        drive::ui::ReportDriveError(qd, "Error stopping PLC program!", drive::kSeverityError, kTitle);
    CloseProgress();
    progress_ = std::make_unique<ProgressWindow>(Handle());
    // Without a window the tuning still runs: OnInteractive checks for the window before showing a
    // step, and the page's Stop button can end the run.
    if (!progress_->Create(Wx())) progress_.reset();
    {
        std::lock_guard<std::mutex> lock(textMutex_);
        // Texts left from an earlier run are dropped before the new worker can add its own.
        texts_.clear();
    }
    // The callbacks run on the worker's side, so they take a copy of the handle and only post
    // messages; the window work is done in OnInteractive.
    const platform::WindowHandle page = Handle();
    CTuningMotionWork::Listener listener;
    listener.step = [page](int progress) {
        platform::PostMessage(page, foundation::kInteractiveTuningMessage, static_cast<uintptr_t>(progress),
                              kStepBegins);
    };
    listener.say = [this, page](const std::string& text) { Say(page, text); };
    listener.ended = [page](bool done) {
        // A completed tuning posts two messages, kAllDone and then kWorkerEnded, and they are
        // handled in that order. An aborted or failed one posts just the second, so the sheet does
        // not switch to the generator.
        if (done) platform::PostMessage(page, foundation::kInteractiveTuningMessage, 0, kAllDone);
        platform::PostMessage(page, foundation::kInteractiveTuningMessage, 0, kWorkerEnded);
    };
    if (!work_.StartInteractive(std::move(listener))) {
        platform::Prompts().MessageBox("thread start error (CreateThread failed)", "Start interactive tuning",
                                       platform::MB_OK | platform::MB_ICONERROR);
        CloseProgress();
        return;
    }
    EnableButtons();
}

// Called from the worker. The text is queued before its message is posted, one message for each
// text, so the handler finds it there. Posting does not wait, so the worker is not held up by an
// open message box.
void CPP_TuningMotion::Say(platform::WindowHandle page, const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(textMutex_);
        texts_.push_back(text);
    }
    platform::PostMessage(page, foundation::kInteractiveTuningMessage, 0, kTextWaiting);
}

void CPP_TuningMotion::OnInteractive(uintptr_t progress, intptr_t what) {
    switch (what) {
        case kStepBegins:
            // The pointer is null when the window could not be created or is already closed; the
            // step is then skipped.
            if (ProgressWindow* window = progress_ && progress_->IsAlive() ? progress_.get() : nullptr)
                window->Show(static_cast<int>(progress), StepText(progress));
            break;
        case kTextWaiting: {
            std::string text;
            {
                // The lock covers just the removal from the queue. Holding it while the message
                // box is open would block the worker in Say, and a further text notice served by
                // the box would lock the same mutex again on this thread.
                std::lock_guard<std::mutex> lock(textMutex_);
                // A message can outlast its text, since a new start clears the queue but not
                // messages already posted.
                if (texts_.empty()) break;
                text = std::move(texts_.front());
                texts_.pop_front();
            }
            // A drive that does not answer is shown in the strip, without a box the user must
            // close; other texts get a warning box.
            if (drive::IsNoAnswerText(text))
                strip_.SetInformation(text);
            else
                platform::Prompts().MessageBox(text, kTitle, platform::MB_OK | platform::MB_ICONWARNING);
            break;
        }
        case kAllDone: {
            // The user tests the new tuning with the function generator.
            sheet_.SelectStartPage(CPS_Osc::kPageGenerator);
            // The cast yields null if the generator page did not become the active one, and the
            // preset is then left out.
            if (auto* generator = dynamic_cast<CPP_OscStimulus*>(sheet_.GetActivePage()))
                generator->PresetApplyTo(drive::kApplyVelocity);
            break;
        }
        case kWorkerEnded:
            // The worker is joined by the next start, a stop or the page's end (a stop may be
            // joining it right now, from its drive call).
            CloseProgress();
            EnableButtons();
            break;
        default:
            break;
    }
}

// Can be called at any time, with or without a window. The window is destroyed before the object
// that handles its events.
void CPP_TuningMotion::CloseProgress() {
    if (progress_ && progress_->IsAlive()) progress_->DestroyWindow();
    progress_.reset();
}

}  // namespace scope
