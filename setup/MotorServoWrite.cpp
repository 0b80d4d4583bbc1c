// The servo write of the classic motor page (drives with the servo flag): a motor the user chose is
// written as a block in the drive's order (its type, sensor and the sensor's own items, its data,
// temperature sensor, pole pitch, brake, the database's dictionary items and its identity), then
// the position resolution, the peak current and the drive's name. Everything is checked before
// anything is written; the writes run on a worker with the background reads paused and stop at the
// first the drive refuses.
#include <cstdint>
#include <cstdio>
#include <optional>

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

int CPP_Motor::AskAboutNewMotor() {
    // Only a new motor on a drive that recalculates its parameters is asked about.
    if (!motorChangedByUser_ || !(deviceType_ == 7 || Drive().IsIntegratedMotorDrive())) return 0;
    if (Drive().IsOffline()) {
        const int answer = platform::Prompts().MessageBox(
            "The parameters that depend on the motor data can not be recalculated when you are offline.\n"
            "We recommend changing the selected motor only when you are connected to the drive.\n\n"
            "Writing anyway?",
            kMotorWriteCaption, platform::MB_YESNOCANCEL | platform::MB_ICONEXCLAMATION);
        if (answer == platform::IDNO) LeaveModified();
        return answer == platform::IDYES ? 0 : -1;
    }
    drive::ui::CDlgMessageNB dialog;
    const int notice = dialog.DoModal(Wx());
    return notice == platform::IDCANCEL ? -1 : notice;
}

bool CPP_Motor::ServoMotorBlock(FieldNumbers& numbers, std::vector<MotorWriteStep>& block) {
    drive::CQd& qd = Drive();
    const drive::CMotor* motor = ChosenMotor();
    if (motor == nullptr) numbers.Refuse("Motor: no motor is chosen. Nothing was written.");
    const bool linear = GetItemText(IDC_MOTOR_MOTION_TYPE) == "Linear";
    auto add = [&](const std::string& cell, uint32_t value, std::string error, StepReport report) {
        block.push_back(ValueStep(cell, value, std::move(error), report));
    };
    auto take = [&](const char* cell, int id, const char* label, char type, double factor, const char* error,
                    StepReport report = StepReport::Error) {
        const std::optional<uint32_t> value = numbers.Take(id, label, type, factor);
        if (value) add(cell, *value, error, report);
    };
    if (qd.GetCellInfo("MotorType", nullptr, nullptr, nullptr) == 0)
        add("MotorType", linear ? 1 : 0, "MotorType write error", StepReport::Error);
    const int32_t code = static_cast<int32_t>(Edit("SensorCode").Value());
    if (code < 0) numbers.Refuse("Feedback sensor: the chosen motor names none. Nothing was written.");
    // A serial line waits longer for the drive to take its sensor.
    block.push_back(ValueStep("SensorCode", static_cast<uint32_t>(code), "Sensor code write error",
                              StepReport::Error, true));
    const auto& sensors = qd.Description().sensors;
    if (const auto it = sensors.find(code); it != sensors.end())
        for (const auto& [item, value] : it->second.items) {
            const std::optional<int32_t> raw = EditToRaw(value, 'D', 1);
            if (!raw) {
                numbers.Refuse(ValueRefusal(item, value));
                break;
            }
            add(item, static_cast<uint32_t>(*raw), item + " write error (Sensor code child item)",
                StepReport::Error);
        }
    take("NPoli", IDC_MOTOR_POLES, "Poles", 'D', 1, "Number of poles write error");
    take("HoldCurrent", IDC_MOTOR_STALL_CURRENT, "Stall current", 'D', 100, "Stall current write error");
    take("MotorPeakCurrent", IDC_MOTOR_PEAK_CURRENT, "Peak current", 'D', 100, "Peak current write error");
    take("TorqueConstant", IDC_MOTOR_TORQUE_CONSTANT, linear ? "Force constant" : "Torque constant", 'D',
         linear ? 10 : 1000, "Torque constant write error");
    take("CoggingTorque", IDC_MOTOR_COGGING, linear ? "Cogging force" : "Cogging torque", 'D', 1000,
         "Cogging torque write error");
    take("RatedSpeed", IDC_MOTOR_RATED_SPEED, "Rated speed", 'D', linear ? 1000 : 1,
         "Rated speed write error");
    if (faultTemperature_)
        take("FaultTemperatureThrs", IDC_MOTOR_FAULT_TEMPERATURE, "Motor fault temperature", 'D', 1,
             "Fault temperature threshold write error");
    if (temperatureData_) {
        if (IsItemShown(IDC_MOTOR_TEMPERATURE_OHM))
            take("MotorFaultTemperatureThrsOhm", IDC_MOTOR_TEMPERATURE_OHM, "Temp. threshold", 'D', 1,
                 "'MotorFaultTemperatureThrsOhm' write error");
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
            if (!known && std::sscanf(text.c_str(), "[%lu]", &shown) == 1) {
                type = static_cast<uint32_t>(shown);
                known = true;
            }
            if (!known)
                numbers.Refuse("Temperature sensor type: \"" + text +
                               "\" is no type of the drive. Nothing was written.");
        }
        add("MotorTemperatureSensorType", type, "'MotorTemperatureSensorType' write error",
            StepReport::Error);
    }
    if (qd.GetCellInfo("PolePitch", nullptr, nullptr, nullptr) == 0) {
        // A rotary motor has no pole pitch: its hidden field stands for 0.
        if (IsItemShown(IDC_MOTOR_POLE_PITCH))
            take("PolePitch", IDC_MOTOR_POLE_PITCH, "Pole pitch", 'D', 1, "Pole pitch write error");
        else
            add("PolePitch", 0, "Pole pitch write error", StepReport::Error);
    }
    take("Resistance", IDC_MOTOR_RESISTANCE, "Resistance", 'D', 1000, "Resistance write error",
         StepReport::WriteError);
    take("Inertia", IDC_MOTOR_INERTIA, linear ? "Mass" : "Inertia", linear ? 'D' : 'M', linear ? 100 : 10,
         "Inertia write error", StepReport::WriteError);
    take("Inductance", IDC_MOTOR_INDUCTANCE, "Inductance", 'D', 100, "Inductance write error",
         StepReport::WriteError);
    if (IsItemShown(IDC_MOTOR_BRAKE_GROUP)) {
        add("BrakeType", 1, "BrakeType write error", StepReport::Error);
        take("BrakeDelayTime", IDC_MOTOR_BRAKE_RELEASE, "Release time", 'D', 1, "BrakeDelayTime write error");
        take("BrakeResponseTime", IDC_MOTOR_BRAKE_CLOSE, "Close time", 'D', 1,
             "BrakeResponseTime write error");
    } else {
        add("BrakeType", 0, "BrakeType write error", StepReport::Error);
    }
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
                add(cell, static_cast<uint32_t>(*raw), cell + " write error", StepReport::Error);
            }
    std::vector<uint8_t> guidBytes;
    if (!numbers.Refused() && motor != nullptr && !MotorGuidBytes(*motor, guidBytes)) return false;
    block.push_back(IdentityStep(qd.MotorIdCell(), guidBytes));
    return true;
}

int CPP_Motor::ServoWrite() {
    drive::CQd& qd = Drive();
    const bool online = !qd.IsOffline();
    const int notice = AskAboutNewMotor();
    if (notice < 0) return 1;
    std::string name;
    if (!CommonChecks(name)) return 1;
    FieldNumbers numbers(*this);
    const std::optional<uint32_t> resolution =
        numbers.Take(IDC_MOTOR_POSITION_RESOLUTION, "Position resolution", 'D', 1);
    const bool resolutionChanged = resolution && Differs(Held("PositionResolution"), *resolution);
    // The motor block, checked whole before anything is written.
    std::vector<MotorWriteStep> block;
    if (motorChangedByUser_ && !ServoMotorBlock(numbers, block)) return 1;
    std::optional<uint32_t> peak;
    if (!FieldNumbers::ShowsStatus(GetItemText(IDC_MOTOR_BOOST_CURRENT)))
        peak = numbers.TakeCurrent(IDC_MOTOR_BOOST_CURRENT, "Peak current", Held("DrivePeakCurrent"),
                                   Held("PeakCurrent"));
    if (numbers.TellRefusal()) return 1;

    // The drive name is compared with the one the drive holds now.
    std::string held;
    if (!FieldNumbers::ShowsStatus(name)) {
        if (drive::ui::DriveCall(qd, Wx()).Run([&] { return qd.UploadString("UserDriveName", held); }) != 0)
            held = drive::kReadErrorText;
    }

    int& check = qd.Operations().writeCheck;
    if (motorChangedByUser_) check = 2;
    const bool wasEnabled = online && check == 2 && drive::ui::OperationEnabledNow(qd, Wx());
    if (online) {
        if (!qd.Identity().systemManager) qd.SaveModeOfOperation();
        if (check == 2) {
            const int answer =
                drive::ui::DriveCall(qd, Wx()).Run([&] { return qd.ConfirmDisableDrive(false, false); });
            if (answer != 0) return 1;
        }
    }

    std::vector<MotorWriteStep> steps = block;
    if (resolutionChanged)
        steps.push_back(ValueStep("PositionResolution", *resolution, "PositionResolution write error",
                                  StepReport::WriteError));
    const bool peakChanged = peak && Differs(Held("PeakCurrent"), *peak);
    if (peakChanged) steps.push_back(ValueStep("PeakCurrent", *peak, {}, StepReport::EditValue));
    const bool rename = !FieldNumbers::ShowsStatus(name) && name != held;
    if (rename) steps.push_back(DriveNameStep(name));

    const size_t done = WriteWithReadsPaused(qd, Wx(), steps);

    // The sensor code written marks the parameters written, whatever follows.
    size_t sensorIndex = SIZE_MAX;
    for (size_t i = 0; i < block.size(); ++i)
        if (block[i].name == "SensorCode") sensorIndex = i;
    if ((sensorIndex != SIZE_MAX && done > sensorIndex) || (done == steps.size() && !steps.empty()))
        if (CPS_DriveSetup* sheet = SetupSheet()) sheet->SetDataChanged();
    if (done < steps.size()) return 1;
    if (peakChanged) Held("PeakCurrent").Set(*peak, drive::kCellValid);
    if (rename) AfterDriveName(name);

    if (online && notice == platform::IDOK)
        drive::ui::DriveCall(qd, Wx()).Run([&] {
            qd.SystemManager().ExecuteCommand("SYS_CV_EE_RESTORE_MOTOR");
            return 0;
        });
    if (online && wasEnabled && check == 2) EnableDriveAgain(qd, Wx());
    if (absoluteSensor_ && resolutionChanged)
        platform::Prompts().MessageBox(
            "Since Position resolution has been modified, it could be necessary to execute again the homing "
            "procedure or the position preset, and to set again the software position limits.",
            foundation::kProgramName, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    skipTicks_ = 2;
    LeaveModifiedState(false);
    motorChangedByUser_ = false;
    return 0;
}

}  // namespace setup
