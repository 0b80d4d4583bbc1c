// The stepper write of the classic motor page (drives without the servo flag), planned before
// anything is written: the drive's mode takes the chosen current loop, every number the write
// takes is one, a new motor (or sensor, or resolution) goes as a block after the micro step
// current mode and needs the drive disabled; an enabled drive is enabled again afterwards.
#include <cstdint>
#include <iterator>
#include <optional>

#include "controls/ComboBoxSearch.h"
#include "drive/DriveValueHelpers.h"
#include "drive/Guid.h"
#include "drive/MotorDatabase.h"
#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"
#include "setup/MotorPage.h"
#include "setup/MotorPageHelpers.h"
#include "setup/MotorValues.h"
#include "setup/MotorWriteChecks.h"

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

}  // namespace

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

bool CPP_Motor::StepperBlock(FieldNumbers& numbers, const drive::CMotor& motor) {
    AddWrite("Motorsensor", Edit("Motorsensor").Value(), "Motor Sensor write error", "Sensor");
    AddWrite("EncoderIncrements", Edit("EncoderIncrements").Value(), "Sensor Resolution write error",
             "Resolution");
    for (const Scaled& s : kStepperBlock)
        if (const std::optional<uint32_t> value = numbers.Take(s.id, s.label, s.type, s.factor))
            AddWrite(s.name, *value, s.error, s.label);
    return numbers.Refused() || AddIdentity(motor);
}

bool CPP_Motor::PlanStepperWrite() {
    drive::CQd& qd = Drive();
    if (!CommonChecks(write_.name)) return false;
    write_.servoMode = IsItemChecked(IDC_MOTOR_SERVO_MODE) == 1;
    drive::CParamDw& loop = Edit("CurrentLoopType");
    loop.Set(write_.servoMode ? 0 : 1, drive::kCellValid);
    if (!StepperModeTakesLoop(write_.servoMode)) return false;

    FieldNumbers numbers(*this);
    write_.loopChanged = Differs(Held("CurrentLoopType"), loop.Value());
    // The kit's rule has taken the typed resolution already.
    const std::optional<int32_t> resolution = EditToRaw(GetItemText(IDC_MOTOR_POSITION_RESOLUTION), 'D', 1);
    write_.resolutionChanged =
        resolution && Differs(Held("PositionResolution"), static_cast<uint32_t>(*resolution));
    // A motor that is not the drive's one, or another sensor or resolution, is a new motor.
    const drive::CMotor* motor = ChosenMotor();
    if (motor != nullptr && MotorHidden(*motor)) motor = nullptr;
    const bool writesBlock = StepperMotorChanged(motor);
    // Everything that will be written, checked first.
    if (writesBlock) {
        if (motor == nullptr)
            numbers.Refuse("Motor: no motor is chosen. Nothing was written.");
        else if (!StepperBlock(numbers, *motor))
            return false;
    }
    CurrentsWithinMaxima(numbers);
    if (numbers.TellRefusal()) return false;
    write_.rename = !FieldNumbers::ShowsStatus(write_.name) && write_.name != qd.Identity().userDriveName;

    int& check = qd.Operations().writeCheck;
    if (check == 1 && (write_.loopChanged || write_.resolutionChanged)) check = 2;
    if (writesBlock) {
        check = 2;
        RemoveHiddenMotors();
    }
    if (qd.IsOffline()) check = 3;
    return DisableForTheWrite();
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
