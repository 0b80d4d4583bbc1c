// The stepper write of the classic motor page (drives without the servo flag): the checks first
// (the drive's mode takes the chosen current loop, every number the write takes), then the writes
// in the drive's order on a worker with the background reads paused, stopping at the first the
// drive refuses. A new motor (or sensor, or resolution) needs the drive disabled; an enabled drive
// is enabled again afterwards.
#include <cstdint>
#include <iterator>
#include <optional>

#include <wx/combobox.h>

#include "controls/ComboBoxSearch.h"
#include "drive/DriveValueHelpers.h"
#include "drive/Guid.h"
#include "drive/MotorDatabase.h"
#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"
#include "setup/DriveSetupSheet.h"
#include "setup/MotorPage.h"
#include "setup/MotorPageHelpers.h"
#include "setup/MotorValues.h"
#include "setup/MotorWriteChecks.h"
#include "setup/MotorWriteSupport.h"

namespace setup {

namespace {

// The motor block of a new motor: its data from the fields the chosen motor filled.
struct Scaled {
    const char* name;
    int id;
    const char* label;
    char type;
    double factor;
    const char* error;
};
const Scaled kStepperBlock[] = {
    {"DetentTorque", IDC_MOTOR_DETENT_TORQUE, "Detent torque", 'D', 100, "Detent torque write error"},
    {"HoldTorque", IDC_MOTOR_HOLD_TORQUE, "Hold torque", 'D', 100, "Hold torque write error"},
    {"HoldCurrent", IDC_MOTOR_RATED_CURRENT, "Rated current", 'D', 100, "Rated current write error"},
    {"Resistance", IDC_MOTOR_RESISTANCE, "Resistance", 'D', 1000, "Resistance write error"},
    {"Inertia", IDC_MOTOR_INERTIA, "Inertia", 'M', 10, "Inertia write error"},
    {"Inductance", IDC_MOTOR_INDUCTANCE, "Inductance", 'D', 100, "Inductance write error"},
};

// The currents the drive applies, each within what the drive itself can give.
struct Current {
    const char* name;
    int id;
    const char* label;
    const char* maximum;  // the drive's own limit of it (none: a time)
};
const Current kCurrents[] = {
    {"RatedCurrent", IDC_MOTOR_RUN_CURRENT, "Run current", "DriveRatedCurrent"},
    {"PeakCurrent", IDC_MOTOR_BOOST_CURRENT, "Boost current", "DrivePeakCurrent"},
    {"LimitCurrent", IDC_MOTOR_LIMITED_CURRENT, "Limited current", "DriveRatedCurrent"},
    {"LimitCurrDelay", IDC_MOTOR_LIMITED_TIME, "Time to limited current", nullptr}};

}  // namespace

// What the stepper write found before anything is written.
struct CPP_Motor::StepperPlan {
    std::string name;
    bool servoMode = false;
    bool loopChanged = false;
    std::optional<uint32_t> resolution;
    bool resolutionChanged = false;
    bool writesBlock = false;
    std::vector<uint32_t> blockValues;
    std::vector<uint8_t> guidBytes;
    std::vector<std::optional<uint32_t>> currents;
};

bool CPP_Motor::CommonChecks(std::string& name) {
    drive::CQd& qd = Drive();
    name.clear();
    if (IsItemShown(IDC_MOTOR_DRIVE_NAME)) {
        name = platform::Trim(GetItemText(IDC_MOTOR_DRIVE_NAME));
        // The drive keeps 16 bytes of the name as written: a longer one is refused, never cut.
        if (name.size() > kDriveNameBytes) {
            platform::Prompts().MessageBox(
                servo_ ? "Drive name greater than 16 chars!" : "Drive name greater than 16!",
                kMotorWriteCaption, platform::MB_OK | platform::MB_ICONERROR);
            return false;
        }
    }
    if (!qd.ModeDisplayCell().IsValid()) {
        drive::ui::ReportDriveError(qd, "ModeOfOperationDisplay read error");
        return false;
    }
    return true;
}

bool CPP_Motor::StepperModeTakesLoop(bool servoMode) {
    // The drive's mode of operation must take the chosen loop.
    const int8_t mode = static_cast<int8_t>(Drive().ModeDisplayCell().Value() & 0xFF);
    const drive::CControlModeEntry* found = nullptr;
    for (const drive::CControlModeEntry& m : modes_)
        if (m.value == mode) found = &m;
    if (found == nullptr && mode != -127) {
        platform::Prompts().MessageBox("Operating mode: nonexistent item", kMotorWriteCaption,
                                       platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    // The tuning mode (-127) is taken as it is: no Torque check for it.
    if (found != nullptr && found->type == "Torque" && !servoMode) {
        platform::Prompts().MessageBox(
            "Incompatible Micro step mode with Torque mode! Please select an other mode of operation in the "
            "Control mode page and write again.",
            "Micro step selection", platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    return true;
}

bool CPP_Motor::StepperMotorChanged(const drive::CMotor* motor) {
    drive::CQd& qd = Drive();
    if (!motorChoice_ && !qd.IsOffline()) return false;
    drive::GuidBytes guid{};
    int moved = -1;
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        moved = qd.UploadCell(qd.MotorIdCell(), guid.data(), static_cast<uint32_t>(guid.size()));
        return 0;
    });
    const std::string held = moved == static_cast<int>(guid.size()) ? drive::FormatGuid(guid) : std::string();
    return Differs(Held("Motorsensor"), Edit("Motorsensor").Value()) ||
           Differs(Held("EncoderIncrements"), Edit("EncoderIncrements").Value()) ||
           (motor != nullptr && platform::Lower(MotorAttributeText(*motor, "id")) != platform::Lower(held));
}

bool CPP_Motor::PlanStepperWrite(StepperPlan& plan) {
    if (!CommonChecks(plan.name)) return false;
    plan.servoMode = IsItemChecked(IDC_MOTOR_SERVO_MODE) == 1;
    drive::CParamDw& loop = Edit("CurrentLoopType");
    loop.Set(plan.servoMode ? 0 : 1, drive::kCellValid);
    if (!StepperModeTakesLoop(plan.servoMode)) return false;

    FieldNumbers numbers(*this);
    plan.loopChanged = Differs(Held("CurrentLoopType"), loop.Value());
    plan.resolution = numbers.Take(IDC_MOTOR_POSITION_RESOLUTION, "Position resolution", 'D', 1);
    plan.resolutionChanged = plan.resolution && Differs(Held("PositionResolution"), *plan.resolution);
    // A motor that is not the drive's one, or another sensor or resolution, is a new motor.
    const drive::CMotor* motor = ChosenMotor();
    if (motor != nullptr && MotorHidden(*motor)) motor = nullptr;
    plan.writesBlock = StepperMotorChanged(motor);
    // Everything that will be written, checked first.
    if (plan.writesBlock) {
        if (motor == nullptr) {
            numbers.Refuse("Motor: no motor is chosen. Nothing was written.");
        } else {
            for (const Scaled& s : kStepperBlock)
                plan.blockValues.push_back(numbers.Take(s.id, s.label, s.type, s.factor).value_or(0));
            if (!numbers.Refused() && !MotorGuidBytes(*motor, plan.guidBytes)) return false;
        }
    }
    for (const Current& c : kCurrents) {
        if (FieldNumbers::ShowsStatus(GetItemText(c.id))) {
            plan.currents.emplace_back();
            continue;
        }
        // The boost current of micro step is the peak current of the servo mode.
        const char* label = c.id == IDC_MOTOR_BOOST_CURRENT && plan.servoMode ? "Peak current" : c.label;
        plan.currents.push_back(c.maximum != nullptr
                                    ? numbers.TakeCurrent(c.id, label, Held(c.maximum), Held(c.name))
                                    : numbers.Take(c.id, label, 'D', 1));
    }
    return !numbers.TellRefusal();
}

std::vector<MotorWriteStep> CPP_Motor::StepperSteps(const StepperPlan& plan, int check, size_t* marksChanged,
                                                    std::vector<size_t>* currentSteps) {
    drive::CQd& qd = Drive();
    std::vector<MotorWriteStep> steps;
    // The first step whose success marks the parameters written.
    auto mark = [&] {
        if (*marksChanged == SIZE_MAX) *marksChanged = steps.size() - 1;
    };
    if (!plan.servoMode)
        if (const auto* combo = ItemAs<wxComboBox>(IDC_MOTOR_CURRENT_MODE); combo != nullptr) {
            const int index = combo->GetSelection();
            if (index >= 0 && static_cast<size_t>(index) < currentModes_.size()) {
                steps.push_back(ValueStep(CurrentModeCell(qd.State().sw, qd.State().swVer),
                                          currentModes_[static_cast<size_t>(index)],
                                          "Micro step current mode write error", StepReport::Error));
                mark();
            }
        }
    if (check == 2 || check == 3) {
        if (plan.writesBlock) {
            steps.push_back(ValueStep("Motorsensor", Edit("Motorsensor").Value(), "Motor Sensor write error",
                                      StepReport::WriteError));
            steps.push_back(ValueStep("EncoderIncrements", Edit("EncoderIncrements").Value(),
                                      "Sensor Resolution write error", StepReport::WriteError));
            mark();
            for (size_t i = 0; i < std::size(kStepperBlock); ++i)
                steps.push_back(ValueStep(kStepperBlock[i].name, plan.blockValues[i], kStepperBlock[i].error,
                                          StepReport::WriteError));
            steps.push_back(IdentityStep(qd.MotorIdCell(), plan.guidBytes));
        }
        if (plan.loopChanged)
            steps.push_back(ValueStep("CurrentLoopType", Edit("CurrentLoopType").Value(),
                                      "Current loop type write error", StepReport::WriteError));
        if (plan.resolutionChanged)
            steps.push_back(ValueStep("PositionResolution", *plan.resolution,
                                      "PositionResolution write error", StepReport::WriteError));
    }
    if (check == 1 || check == 2 || check == 3)
        for (size_t i = 0; i < std::size(kCurrents); ++i) {
            if (!plan.currents[i] || !Differs(Held(kCurrents[i].name), *plan.currents[i])) continue;
            steps.push_back(ValueStep(kCurrents[i].name, *plan.currents[i], {}, StepReport::EditValue));
            currentSteps->push_back(steps.size() - 1);
            mark();
        }
    if (!FieldNumbers::ShowsStatus(plan.name) && plan.name != qd.Identity().userDriveName)
        steps.push_back(DriveNameStep(plan.name));
    return steps;
}

int CPP_Motor::StepperWrite() {
    drive::CQd& qd = Drive();
    StepperPlan plan;
    if (!PlanStepperWrite(plan)) return 1;
    int& check = qd.Operations().writeCheck;
    if (check == 1 && (plan.loopChanged || plan.resolutionChanged)) check = 2;
    if (plan.writesBlock) {
        check = 2;
        RemoveHiddenMotors();
    }
    if (qd.IsOffline()) check = 3;
    const bool wasEnabled = !qd.IsOffline() && check == 2 && drive::ui::OperationEnabledNow(qd, Wx());
    if (!qd.IsOffline() && check == 2) {
        const int answer =
            drive::ui::DriveCall(qd, Wx()).Run([&] { return qd.ConfirmDisableDrive(false, false); });
        if (answer != 0) return 1;
    }

    size_t marksChanged = SIZE_MAX;
    std::vector<size_t> currentSteps;
    const std::vector<MotorWriteStep> steps = StepperSteps(plan, check, &marksChanged, &currentSteps);
    const size_t done = WriteWithReadsPaused(qd, Wx(), steps);

    if (marksChanged != SIZE_MAX && done > marksChanged)
        if (CPS_DriveSetup* sheet = SetupSheet()) sheet->SetDataChanged();
    for (size_t at : currentSteps)
        if (done > at && steps[at].name == "RatedCurrent")
            Held("RatedCurrent").Set(steps[at].value, drive::kCellValid);
    if (done < steps.size()) return 1;
    if (!steps.empty() && steps.back().driveName) AfterDriveName(plan.name);
    if (!qd.IsOffline() && wasEnabled && check == 2) EnableDriveAgain(qd, Wx());
    skipTicks_ = 2;
    LeaveModifiedState(false);
    return 0;
}

void CPP_Motor::RemoveHiddenMotors() {
    if (motorList_ == nullptr) return;
    const drive::CMotor* chosen = ChosenMotor();
    bool any = false;
    for (const drive::CMotor* m : motors_) any = any || MotorHidden(*m);
    if (!any) return;
    const bool filling = filling_;
    filling_ = true;
    FillMotorList();
    if (chosen != nullptr) motorList_->SelectItemText(MotorAttributeText(*chosen, "Title"));
    filling_ = filling;
}

}  // namespace setup
