// The servo write of the classic motor page (drives with the servo flag): a motor the user chose is
// written as a block in the drive's order (its type, sensor and the sensor's own items, its data,
// temperature sensor, pole pitch, brake, the database's dictionary items and its identity), then
// the position resolution, the peak current and the drive's name (the kit's rows, MotorPageWrite.cpp).
// Everything is checked before anything is written.
#include <cstdint>
#include <cstdio>
#include <optional>

#include "drive/ConnectionKind.h"
#include "drive/DriveValueHelpers.h"
#include "drive/MotorDatabase.h"
#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/MessageDialogs.h"
#include "foundation/ProgramFolders.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "setup/DriveSetupSheet.h"
#include "setup/MotorPage.h"
#include "setup/MotorPageHelpers.h"
#include "setup/MotorValues.h"
#include "setup/MotorWriteChecks.h"
#include "setup/MotorWriteSupport.h"

namespace setup {

// Yields 0 when nothing was asked. PlanServoWrite gives up on a negative answer and keeps the
// others in write_.notice, where OnAfterWrite looks for IDOK before it has the drive restore the
// motor.
int CPP_Motor::AskAboutNewMotor() {
    // Only a new motor on a drive that recalculates its parameters is asked about.
    if (!motorChangedByUser_ || !(deviceType_ == 7 || Drive().IsIntegratedMotorDrive())) return 0;
    const int answer =
        AskAboutANewMotor(Drive(), Wx(), platform::MB_ICONEXCLAMATION, [this] { LeaveModified(); });
    // Offline, Yes writes as a motor not asked about (nothing is restored afterwards).
    return Drive().IsOffline() && answer == platform::IDYES ? 0 : answer;
}

// Queues the steps of the chosen motor in write_.block and sends nothing itself; the order of the
// calls here is the order the drive gets them. Refused fields collect in numbers and the checks go
// on, so the result is still true after a refusal and the caller has to ask numbers. False comes
// only from AddIdentity.
bool CPP_Motor::ServoMotorBlock(FieldNumbers& numbers) {
    drive::CQd& qd = Drive();
    const drive::CMotor* motor = ChosenMotor();
    if (motor == nullptr) numbers.Refuse("Motor: no motor is chosen. Nothing was written.");
    // The motion type shown on the page picks the labels and factors below.
    const bool linear = GetItemText(IDC_MOTOR_MOTION_TYPE) == "Linear";
    auto add = [&](const std::string& cell, uint32_t value, std::string error, std::string label = "") {
        AddWrite(cell, value, std::move(error), std::move(label));
    };
    // The factor turns the shown unit back into the drive's raw one, the reverse of the scale in
    // Rows: a raw stall current of 250 shows as 2.50 at 0.01, and 2.50 times 100 is 250 again. A
    // field that gives no value queues no step.
    auto take = [&](const char* cell, int id, const char* label, char type, double factor,
                    const char* error) {
        const std::optional<uint32_t> value = numbers.Take(id, label, type, factor);
        if (value) add(cell, *value, error, label);
    };
    // Queued only where the cell lookup returns 0; otherwise the block starts with the sensor.
    if (qd.GetCellInfo("MotorType", nullptr, nullptr, nullptr) == 0)
        add("MotorType", linear ? 1 : 0, "MotorType write error", "Motion type");
    // The cell is unsigned, so a stored 0xFFFFFFFF reads here as -1 and is refused.
    const int32_t code = static_cast<int32_t>(Edit("SensorCode").Value());
    if (code < 0) numbers.Refuse("Feedback sensor: the chosen motor names none. Nothing was written.");
    // A serial line waits longer for the drive to take its sensor.
    AddCommand("Sensor", "Sensor code write error", [&qd, code] {
        if (qd.ChannelType() != drive::connection_kind::kSerial)
            return qd.WriteCell("SensorCode", static_cast<uint32_t>(code));
        // A named local lives until the write in the return statement is done; an unnamed
        // temporary would be gone before it.
        const ChannelTimeoutRaise slow(qd, 3000);
        return qd.WriteCell("SensorCode", static_cast<uint32_t>(code));
    });
    const auto& sensors = qd.Description().sensors;
    // The sensor's own items follow its code. A code the description doesn't list adds none, and
    // the first unreadable item ends this loop only, not the checks after it.
    if (const auto it = sensors.find(code); it != sensors.end())
        for (const auto& [item, value] : it->second.items) {
            const std::optional<int32_t> raw = EditToRaw(value, 'D', 1);
            if (!raw) {
                numbers.Refuse(ValueRefusal(item, value));
                break;
            }
            add(item, static_cast<uint32_t>(*raw), item + " write error (Sensor code child item)");
        }
    take("NPoli", IDC_MOTOR_POLES, "Poles", 'D', 1, "Number of poles write error");
    take("HoldCurrent", IDC_MOTOR_STALL_CURRENT, "Stall current", 'D', 100, "Stall current write error");
    take("MotorPeakCurrent", IDC_MOTOR_PEAK_CURRENT, "Peak current", 'D', 100, "Peak current write error");
    // The raw unit depends on the motion type: 0.125 on a rotary motor and 12.5 on a linear one
    // both become 125.
    take("TorqueConstant", IDC_MOTOR_TORQUE_CONSTANT, linear ? "Force constant" : "Torque constant", 'D',
         linear ? 10 : 1000, "Torque constant write error");
    take("CoggingTorque", IDC_MOTOR_COGGING, linear ? "Cogging force" : "Cogging torque", 'D', 1000,
         "Cogging torque write error");
    // A linear speed of 1.5 becomes 1500, while a rotary 3000 stays 3000.
    take("RatedSpeed", IDC_MOTOR_RATED_SPEED, "Rated speed", 'D', linear ? 1000 : 1,
         "Rated speed write error");
    if (faultTemperature_)
        take("FaultTemperatureThrs", IDC_MOTOR_FAULT_TEMPERATURE, "Motor fault temperature", 'D', 1,
             "Fault temperature threshold write error");
    if (temperatureData_) {
        if (IsItemShown(IDC_MOTOR_TEMPERATURE_OHM))
            take("MotorFaultTemperatureThrsOhm", IDC_MOTOR_TEMPERATURE_OHM, "Temp. threshold", 'D', 1,
                 "'MotorFaultTemperatureThrsOhm' write error");
        // Stays 0 when the page hides the sensor type, and that 0 is still written.
        uint32_t type = 0;
        if (IsItemShown(IDC_MOTOR_TEMPERATURE_SENSOR)) {
            const std::string text = GetItemText(IDC_MOTOR_TEMPERATURE_SENSOR);
            bool known = false;
            for (const auto& [value, title] : qd.Description().motorTemperatureSensors)
                if (title == text) {
                    type = value;
                    known = true;
                }
            unsigned long shown = 0;
            // A type without a title is accepted as its number in brackets: "[7]" gives 7.
            if (!known && std::sscanf(text.c_str(), "[%lu]", &shown) == 1) {
                type = static_cast<uint32_t>(shown);
                known = true;
            }
            if (!known)
                numbers.Refuse("Temperature sensor type: \"" + text +
                               "\" is no type of the drive. Nothing was written.");
        }
        add("MotorTemperatureSensorType", type, "'MotorTemperatureSensorType' write error",
            "Temperature sensor type");
    }
    if (qd.GetCellInfo("PolePitch", nullptr, nullptr, nullptr) == 0) {
        // A rotary motor has no pole pitch: its hidden field stands for 0.
        if (IsItemShown(IDC_MOTOR_POLE_PITCH))
            take("PolePitch", IDC_MOTOR_POLE_PITCH, "Pole pitch", 'D', 1, "Pole pitch write error");
        else
            add("PolePitch", 0, "Pole pitch write error", "Pole pitch");
    }
    take("Resistance", IDC_MOTOR_RESISTANCE, "Resistance", 'D', 1000, "Resistance write error");
    take("Inertia", IDC_MOTOR_INERTIA, linear ? "Mass" : "Inertia", linear ? 'D' : 'M', linear ? 100 : 10,
         "Inertia write error");
    take("Inductance", IDC_MOTOR_INDUCTANCE, "Inductance", 'D', 100, "Inductance write error");
    // BrakeType is written either way, so a motor without a brake replaces the setting of the one
    // before; the two times go only with a brake.
    if (IsItemShown(IDC_MOTOR_BRAKE_GROUP)) {
        add("BrakeType", 1, "BrakeType write error", "Brake");
        take("BrakeDelayTime", IDC_MOTOR_BRAKE_RELEASE, "Release time", 'D', 1, "BrakeDelayTime write error");
        take("BrakeResponseTime", IDC_MOTOR_BRAKE_CLOSE, "Close time", 'D', 1,
             "BrakeResponseTime write error");
    } else {
        add("BrakeType", 0, "BrakeType write error", "Brake");
    }
    // These come after the page's own fields, so an item naming a cell already queued is written
    // later and its value is the one that stays.
    if (motor != nullptr)
        if (const foundation::CXmlNode* dictionary = motor->element->FindNode("Dictionary"))
            for (const foundation::CXmlNode* item : dictionary->Children()) {
                const std::string cell = item->GetAttribute("name");
                if (cell.empty()) continue;
                const std::string text = item->GetAttribute("value", "0");
                const std::optional<int32_t> raw = EditToRaw(text, 'D', 1);
                if (!raw) {
                    numbers.Refuse(ValueRefusal(cell, text));
                    break;
                }
                add(cell, static_cast<uint32_t>(*raw), cell + " write error");
            }
    // The identity goes last and only into a block without refusals. As the sequence stops at the
    // first failure, the drive takes the new identity only after every other step of the block
    // succeeded.
    return numbers.Refused() || motor == nullptr || AddIdentity(*motor);
}

// Fills write_, which OnBeforeWrite has just reset; false cancels the write. Questions and checks
// come first and disabling the drive last, so refused input leaves the drive as it was.
bool CPP_Motor::PlanServoWrite() {
    drive::CQd& qd = Drive();
    const bool online = !qd.IsOffline();
    write_.notice = AskAboutNewMotor();
    if (write_.notice < 0) return false;
    if (!CommonChecks(write_.name)) return false;
    // The kit's rule has taken the typed resolution already.
    const std::optional<int32_t> resolution = EditToRaw(GetItemText(IDC_MOTOR_POSITION_RESOLUTION), 'D', 1);
    // Compared now, while the held value is still the old one; OnAfterWrite uses the result for
    // its homing notice.
    write_.resolutionChanged =
        resolution && Differs(Held("PositionResolution"), static_cast<uint32_t>(*resolution));
    // The motor block, checked whole before anything is written.
    FieldNumbers numbers(*this);
    // A refused block passes this line, so the currents are checked too before TellRefusal ends
    // the plan.
    if (motorChangedByUser_ && !ServoMotorBlock(numbers)) return false;
    CurrentsWithinMaxima(numbers);
    if (numbers.TellRefusal()) return false;

    // The drive name is compared with the one the drive holds now.
    std::string held;
    if (!FieldNumbers::ShowsStatus(write_.name)) {
        // After a failed read the error text stands in for the held name, so a typed name differs
        // from it and is written.
        if (drive::ui::DriveCall(qd, Wx()).Run([&] { return qd.UploadString("UserDriveName", held); }) != 0)
            held = drive::kReadErrorText;
        write_.rename = write_.name != held;
    }

    int& check = qd.Operations().writeCheck;
    // This changes the drive object's own state through the reference and must precede
    // DisableForTheWrite, which asks to disable the drive only at 2. OnAfterWrite reads the same
    // value before enabling it again.
    if (motorChangedByUser_) check = 2;
    if (online && !qd.Identity().systemManager) qd.SaveModeOfOperation();
    return DisableForTheWrite();
}

}  // namespace setup
