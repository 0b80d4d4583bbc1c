/*
 * Shows the motor's electrical values beside the drive's estimates and runs the estimator. One
 * field table yields the controls, the bindings and the number formats. Start asks the user, then
 * hands the run to a worker, which leaves its error text under a mutex; the tick collects that
 * text once the worker has ended. The tick also compares the system manager's command with the
 * estimator's to move the progress bar and to decide when Start is enabled. The worker uses the
 * page, so it is stopped and joined before the page goes.
 */
#include "scope/TuningCurrentPage.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <wx/gauge.h>

#include "drive/MoveWorker.h"
#include "drive/ParamCell.h"
#include "drive/Qd.h"
#include "drive/SystemManager.h"
#include "drive/ui/DriveCall.h"
#include "foundation/ProgramFolders.h"
#include "platform/Prompt.h"
#include "scope/CurrentLoopWork.h"
#include "scope/OscSheet.h"

namespace scope {

using drive::ui::Binding;
using drive::ui::BindingKind;
using platform::ui::ControlKind;
using platform::ui::DluRect;
namespace st = platform::ui::style;

namespace {

// How a raw integer is shown: 1234 becomes 1.234, 12.34 or 1234.
enum class Shown { Thousandths, Hundredths, Whole };

struct Field {
    int control;
    const char* label;
    const char* unit;
    const char* variable;
    Shown shown;
};
using C = CPP_TuningCurrent;
// Table order is the order on the page, and each entry also gives one binding row. A new entry
// needs a control id of its own, because FormatValue finds the scaling by that id.
constexpr Field kFields[] = {
    {C::IDC_CUR_RESISTANCE, "Motor phase resistance:", "ohm", "PhaseResistance", Shown::Thousandths},
    {C::IDC_CUR_EST_RESISTANCE, "Estimate phase resistance:", "ohm", "EstimatedResistance",
     Shown::Thousandths},
    {C::IDC_CUR_INDUCTANCE, "Motor synchronous inductance:", "mH", "SynchronousInductance",
     Shown::Hundredths},
    {C::IDC_CUR_NOMINAL_PD, "Estimated synchronous D inductance (In+):", "mH", "EstimatedInductanceNominalPD",
     Shown::Hundredths},
    {C::IDC_CUR_NOMINAL_ND, "Estimated synchronous D inductance (In-):", "mH", "EstimatedInductanceNominalND",
     Shown::Hundredths},
    {C::IDC_CUR_PEAK_PD, "Estimated synchronous D inductance (Ipk+):", "mH", "EstimatedInductancePeakPD",
     Shown::Hundredths},
    {C::IDC_CUR_PEAK_ND, "Estimated synchronous D inductance (Ipk-):", "mH", "EstimatedInductancePeakND",
     Shown::Hundredths},
    {C::IDC_CUR_NOMINAL_PQ, "Estimated synchronous Q inductance (In+):", "mH", "EstimatedInductanceNominalPQ",
     Shown::Hundredths},
    {C::IDC_CUR_NOMINAL_NQ, "Estimated synchronous Q inductance (In-):", "mH", "EstimatedInductanceNominalNQ",
     Shown::Hundredths},
    {C::IDC_CUR_PEAK_PQ, "Estimated synchronous Q inductance (Ipk+):", "mH", "EstimatedInductancePeakPQ",
     Shown::Hundredths},
    {C::IDC_CUR_PEAK_NQ, "Estimated synchronous Q inductance (Ipk-):", "mH", "EstimatedInductancePeakNQ",
     Shown::Hundredths},
    {C::IDC_CUR_I2T, "Over specific energy (I2T):", "%", "I2TPercent", Shown::Whole},
    {C::IDC_CUR_KCQ, "KC_Q reduction:", "", "KCq_Reduction", Shown::Thousandths},
};

std::vector<platform::ui::ControlSpec> PageControls() {
    std::vector<platform::ui::ControlSpec> specs = {
        {-1, ControlKind::GroupBox, "RL estimator", 0, DluRect{7, 4, 380, 60}},
        {-1, ControlKind::Static, "1. Make sure that motor is free to turn and not moved by mechanical load.",
         0, DluRect{14, 14, 300, 8}},
        {-1, ControlKind::Static, "2. Supply the drive with rated DC bus voltage.", 0,
         DluRect{14, 24, 300, 8}},
        {-1, ControlKind::Static, "3. Activate enable input if it is present.", 0, DluRect{14, 34, 300, 8}},
        {-1, ControlKind::Static, "4. Press the Start button.", 0, DluRect{14, 44, 120, 8}},
        {-1, ControlKind::Static, "5. Wait disable motor.", 0, DluRect{14, 54, 120, 8}},
        {C::IDC_CUR_START, ControlKind::Button, "Start", 0, DluRect{320, 14, 60, 14}},
        {C::IDC_CUR_DISABLE, ControlKind::Button, "Disable", 0, DluRect{320, 32, 60, 14}},
        {C::IDC_CUR_PROGRESS, ControlKind::Progress, "", st::Hidden, DluRect{140, 46, 170, 10}},
        {C::IDC_CUR_AUTOTUNING, ControlKind::Static, "", st::Hidden, DluRect{380, 70, 4, 8}},
    };
    // Each field takes 13 units of height. The 13 fields start at 70, 83 and so on down to 226 and
    // leave y at 239, which puts the status strip at 245.
    int y = 70;
    // With 13 fields the units take ids 1100 to 1112 and the labels 1130 to 1142, clear of the
    // value controls. More than 30 fields would run the units into the labels.
    int unitId = 1100;
    int labelId = 1130;
    for (const Field& f : kFields) {
        specs.emplace_back(labelId++, ControlKind::Static, f.label, 0, DluRect{14, y + 2, 170, 8});
        specs.emplace_back(f.control, ControlKind::Static, "", st::Sunken | st::Right,
                           DluRect{186, y, 60, 11});
        specs.emplace_back(unitId++, ControlKind::Static, f.unit, 0, DluRect{250, y + 2, 30, 8});
        y += 13;
    }
    CTuningStatusStrip::AddControls(specs, y + 6);
    return specs;
}

std::vector<Binding> PageBindings() {
    std::vector<Binding> rows;
    for (const Field& f : kFields) {
        Binding b;
        b.control = f.control;
        b.variable = f.variable;
        b.kind = BindingKind::Display;
        rows.push_back(b);
    }
    Binding state;
    state.control = C::IDC_CUR_AUTOTUNING;
    state.variable = "Autotuning_State";
    state.kind = BindingKind::Display;
    state.optional = true;
    rows.push_back(state);
    return rows;
}

}  // namespace

CPP_TuningCurrent::CPP_TuningCurrent(drive::CQd& qd, CPS_Osc& sheet, platform::Clock& clock)
    : CTuningPage(kTitle, PageControls(), PageBindings(), qd, "Tunova.chm::/ID_PAG_TuningCurrent.html",
                  TuningCycles(351), sheet, true),
      worker_(clock) {}

CPP_TuningCurrent::~CPP_TuningCurrent() {
    // The worker's function uses errorMutex_ and error_, which are declared after worker_ and
    // therefore destroyed before it. Joining in the body keeps the run from outliving them, and
    // refSelector_ is given up only after that.
    worker_.StopWorker(1000);
    worker_.Join();
    refSelector_.Give();
}

bool CPP_TuningCurrent::OnInitDialog() {
    if (!DrivePage::OnInitDialog()) return false;
    strip_.Create(*this);
    commandValue_ = Drive().SystemManager().LookupCommand(kCommand);
    // Without a value for the command there is nothing to start or follow. Both buttons go off,
    // and Tick does not turn Start on again while the value is 0.
    if (commandValue_ == 0) {
        EnableItem(IDC_CUR_START, false);
        EnableItem(IDC_CUR_DISABLE, false);
    }
    OnCommand(IDC_CUR_START, platform::ui::Notify::Clicked, [this] { OnStart(); });
    OnCommand(IDC_CUR_DISABLE, platform::ui::Notify::Clicked, [this] { OnDisable(); });
    return true;
}

void CPP_TuningCurrent::OnDestroy() {
    // The page's follow of the run ends with it; the drive ends its estimation by itself.
    worker_.StopWorker(1000);
    worker_.Join();
    // The base takes the window down only after the join, when the run can no longer call into the
    // page.
    CTuningPage::OnDestroy();
}

int CPP_TuningCurrent::Progress() const {
    // The bar itself holds the count, so it is read back from there; 0 also stands for a page
    // without the bar.
    const auto* bar = ItemAs<wxGauge>(IDC_CUR_PROGRESS);
    return bar != nullptr ? bar->GetValue() : 0;
}

void CPP_TuningCurrent::Tick() {
    if (!IsCreated()) return;
    drive::CQd& qd = Drive();
    auto* bar = ItemAs<wxGauge>(IDC_CUR_PROGRESS);
    // A drive that stopped answering: its estimator can no longer be followed. The page says so and
    // is ready again once the drive answers.
    const bool silent = qd.StatuswordCell().Status() == drive::kCellReadError;
    // Runs once per loss of contact: progressShown_ is cleared here, so later silent ticks do not
    // set the message again.
    if (silent && progressShown_) {
        progressShown_ = false;
        if (bar != nullptr) bar->SetValue(0);
        ShowItem(IDC_CUR_PROGRESS, false);
        qd.SystemManager().ForgetRunningCommand();
        strip_.SetInformation(drive::NoAnswerText(false));
    }
    const uint32_t running = qd.SystemManager().CommandValue();
    if (silent) {
        EnableItem(IDC_CUR_START, false);
    } else if (commandValue_ != 0 && running == commandValue_) {
        // Only the system manager's command value was compared, so a run that this page did not
        // start shows its progress too.
        if (!progressShown_) {
            progressShown_ = true;
            if (bar != nullptr) bar->SetValue(0);
            ShowItem(IDC_CUR_PROGRESS, true);
            EnableItem(IDC_CUR_START, false);
        }
        // The bar shows activity, not a measured share of the work: it climbs by 1 a tick and goes
        // from 100 back to 1.
        if (bar != nullptr) bar->SetValue(bar->GetValue() > 99 ? 1 : bar->GetValue() + 1);
    } else if (progressShown_) {
        // The end shows as 100 % for one tick.
        if (bar != nullptr && bar->GetValue() >= 100) {
            progressShown_ = false;
            bar->SetValue(0);
            ShowItem(IDC_CUR_PROGRESS, false);
            EnableItem(IDC_CUR_START, true);
        } else if (bar != nullptr) {
            // A run that ends with the bar at 37 is set to 100 here; the next tick finds 100,
            // hides the bar and enables Start.
            bar->SetValue(100);
        }
    } else if (commandValue_ != 0) {
        // Any other command that the system manager is running keeps Start off as well.
        EnableItem(IDC_CUR_START, running == 0);
    }
    RefreshControls();
    const std::string information = SystemManagerText(qd, qd.SystemManager().ErrorValue());
    if (!information.empty()) strip_.SetInformation(information);
    if (started_ && !worker_.Running()) {
        // The run has ended: what went wrong is told once, and Start is the user's again.
        started_ = false;
        std::string error;
        {
            std::lock_guard lock(errorMutex_);
            // The exchange empties error_, so a later run cannot show this text again. The lock
            // pairs with the one in the worker's function.
            error = std::exchange(error_, {});
        }
        if (!silent) EnableItem(IDC_CUR_START, qd.SystemManager().CommandValue() == 0);
        TellRunFailure(strip_, error, kTitle);
    } else if (started_) {
        // Between the click and the moment the drive shows the command, the branch above sees no
        // command and enables Start. This turns it off again within the same tick, so a second run
        // cannot be asked for.
        EnableItem(IDC_CUR_START, false);
    }
    if (++ticks_ > 2) ticks_ = 0;
    strip_.Refresh(qd);
}

std::string CPP_TuningCurrent::FormatValue(const Binding& binding, uint32_t raw) const {
    char text[64];
    for (const Field& f : kFields) {
        if (f.control != binding.control) continue;
        // The drive's numbers are unsigned: a set top bit is a large number, not a negative one.
        const double value = static_cast<double>(raw);
        // With raw 4294967295 the thousandths give 4294967.295, where a signed conversion would
        // have shown -0.001.
        switch (f.shown) {
            case Shown::Thousandths:
                std::snprintf(text, sizeof text, "%.3f", value / 1000.0);
                return text;
            case Shown::Hundredths:
                std::snprintf(text, sizeof text, "%.2f", value / 100.0);
                return text;
            case Shown::Whole:
                std::snprintf(text, sizeof text, "%u", raw);
                return text;
        }
    }
    // Controls outside the table, such as the auto-tuning state, match no field and are left to
    // the base.
    return DrivePage::FormatValue(binding, raw);
}

void CPP_TuningCurrent::OnStart() {
    const int answer = platform::Prompts().MessageBox(
        "The motor will be moved for about half a pole step.\r\nAt the end of movement the drive will be "
        "disabled! Continue?",
        foundation::kProgramName, platform::MB_YESNO | platform::MB_ICONQUESTION);
    if (answer != platform::IDYES) return;
    // The function runs in the worker. It takes the lock only to store the text, not while the
    // estimator is followed, so the tick does not wait for a whole run.
    if (!worker_.Start(Drive(), "Current loop estimator", [this](drive::CMoveWorker& w) {
            std::string error = RunCurrentLoopEstimator(Drive(), w);
            std::lock_guard lock(errorMutex_);
            error_ = std::move(error);
        }))
        return;
    // Set only after a successful start; otherwise Tick would take the idle worker for a run that
    // had just ended.
    started_ = true;
    EnableItem(IDC_CUR_START, false);
}

// Does not touch Start or started_: the tick settles both once the worker has ended.
void CPP_TuningCurrent::OnDisable() {
    drive::CQd& qd = Drive();
    drive::ui::DriveCall call(qd, Wx());
    if (call.Run([&] { return drive::DisableTuningMove(qd, worker_); }) != 0)
        drive::ui::ReportDriveError(call, "Error writing controlword", drive::kSeverityWarning, kTitle);
}

}  // namespace scope
