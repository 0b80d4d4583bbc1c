// The two write sequences of the classic motor page: the stepper write (drives without the servo
// flag) and the servo write. Everything the user typed and everything the chosen motor gives is
// checked before anything is written; then the writes run in the drive's order on a worker, with
// the background reads paused, and stop at the first the drive refuses.
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>

#include <wx/combobox.h>

#include "controls/ComboBoxSearch.h"

#include "drive/DriveValueHelpers.h"
#include "drive/Guid.h"
#include "drive/MotorDatabase.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/MessageDialogs.h"
#include "foundation/ProgramFolders.h"
#include "foundation/XmlAttribute.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"
#include "setup/DriveSetupSheet.h"
#include "setup/MotorPage.h"
#include "setup/MotorPageHelpers.h"
#include "setup/MotorValues.h"
#include "setup/MotorWriteSupport.h"

namespace setup {

namespace {

constexpr const char* kWriteCaption = "Write";

// The numbers of the fields a write takes, checked before anything is written: the first that is no
// number refuses the write with its name.
class FieldNumbers {
  public:
    explicit FieldNumbers(const platform::ui::ControlHost& page) : page_(page) {}

    std::optional<uint32_t> Take(int id, const char* label, char type, double factor) {
        if (refused_) return std::nullopt;
        const std::string text = page_.GetItemText(id);
        const std::optional<int32_t> raw = EditToRaw(text, type, factor);
        if (raw) return static_cast<uint32_t>(*raw);
        refused_ = true;
        std::string why =
            drive::ParseFieldNumber(text) ? " does not fit the drive's item" : " is not a number";
        message_ = std::string(label) + ": \"" + platform::Trim(text) + "\"" + why + ". Nothing was written.";
        return std::nullopt;
    }
    // A field that shows what the drive gave (a status, or nothing yet) is left as the drive has it.
    static bool ShowsStatus(const std::string& text) {
        const std::string t = platform::Trim(text);
        return t.empty() || t == drive::kReadErrorText || t == drive::kNonexistentText;
    }
    bool Refused() const { return refused_; }
    // Tells the refusal; true when there was one.
    bool TellRefusal() const {
        if (!refused_) return false;
        platform::Prompts().MessageBox(message_, kWriteCaption,
                                       platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return true;
    }
    void Refuse(std::string message) {
        if (refused_) return;
        refused_ = true;
        message_ = std::move(message);
    }

  private:
    const platform::ui::ControlHost& page_;
    bool refused_ = false;
    std::string message_;
};

bool Differs(const drive::CParamDw& held, uint32_t value) {
    const auto reading = held.Read();
    return reading.status != drive::kCellValid || reading.value != value;
}

// The motor's identity as the drive keeps it; false (and the user told) when its id is no GUID.
bool MotorGuidBytes(const drive::CMotor& motor, std::vector<uint8_t>& bytes) {
    drive::GuidBytes guid{};
    if (!drive::ParseGuid(MotorAttributeText(motor, "id"), guid)) {
        platform::Prompts().MessageBox("Motor GUID conversion failed!", "UuidFromString",
                                       platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    bytes.assign(guid.begin(), guid.end());
    return true;
}

}  // namespace

bool CPP_Motor::CommonChecks(std::string& name) {
    drive::CQd& qd = Drive();
    name.clear();
    if (IsItemShown(IDC_MOTOR_DRIVE_NAME)) {
        name = platform::Trim(GetItemText(IDC_MOTOR_DRIVE_NAME));
        // The drive keeps 16 bytes of the name as written: a longer one is refused, never cut.
        if (name.size() > kDriveNameBytes) {
            platform::Prompts().MessageBox(
                servo_ ? "Drive name greater than 16 chars!" : "Drive name greater than 16!", kWriteCaption,
                platform::MB_OK | platform::MB_ICONERROR);
            return false;
        }
    }
    if (!qd.ModeDisplayCell().IsValid()) {
        drive::ui::ReportDriveError(qd, "ModeOfOperationDisplay read error");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- stepper

int CPP_Motor::StepperWrite() {
    drive::CQd& qd = Drive();
    std::string name;
    if (!CommonChecks(name)) return 1;
    const bool servoMode = IsItemChecked(IDC_MOTOR_SERVO_MODE) == 1;
    drive::CParamDw& loop = Edit("CurrentLoopType");
    loop.Set(servoMode ? 0 : 1, drive::kCellValid);

    // The drive's mode of operation must take the chosen loop.
    const int8_t mode = static_cast<int8_t>(qd.ModeDisplayCell().Value() & 0xFF);
    const drive::CControlModeEntry* found = nullptr;
    for (const drive::CControlModeEntry& m : modes_)
        if (m.value == mode) found = &m;
    if (found == nullptr && mode != -127) {
        platform::Prompts().MessageBox("Operating mode: nonexistent item", kWriteCaption,
                                       platform::MB_OK | platform::MB_ICONERROR);
        return 1;
    }
    // The tuning mode (-127) is taken as it is: no Torque check for it.
    if (found != nullptr && found->type == "Torque" && !servoMode) {
        platform::Prompts().MessageBox(
            "Incompatible Micro step mode with Torque mode! Please select an other mode of operation in the "
            "Control mode page and write again.",
            "Micro step selection", platform::MB_OK | platform::MB_ICONERROR);
        return 1;
    }

    FieldNumbers numbers(*this);
    int& check = qd.Operations().writeCheck;
    const bool loopChanged = Differs(Held("CurrentLoopType"), loop.Value());
    if (check == 1 && loopChanged) check = 2;
    const std::optional<uint32_t> resolution =
        numbers.Take(IDC_MOTOR_POSITION_RESOLUTION, "Position resolution", 'D', 1);
    const bool resolutionChanged = resolution && Differs(Held("PositionResolution"), *resolution);
    if (check == 1 && resolutionChanged) check = 2;

    // A motor that is not the drive's one, or another sensor or resolution, is a new motor.
    const drive::CMotor* motor = ChosenMotor();
    if (motor != nullptr && MotorHidden(*motor)) motor = nullptr;
    bool motorChanged = false;
    if (motorChoice_ || qd.IsOffline()) {
        drive::GuidBytes guid{};
        int moved = -1;
        drive::ui::DriveCall(qd, Wx()).Run([&] {
            moved = qd.UploadCell(qd.MotorIdCell(), guid.data(), static_cast<uint32_t>(guid.size()));
            return 0;
        });
        const std::string held =
            moved == static_cast<int>(guid.size()) ? drive::FormatGuid(guid) : std::string();
        motorChanged =
            Differs(Held("Motorsensor"), Edit("Motorsensor").Value()) ||
            Differs(Held("EncoderIncrements"), Edit("EncoderIncrements").Value()) ||
            (motor != nullptr && platform::Lower(MotorAttributeText(*motor, "id")) != platform::Lower(held));
    }

    // Everything that will be written, checked first.
    std::vector<uint8_t> guidBytes;
    struct Scaled {
        const char* name;
        int id;
        const char* label;
        char type;
        double factor;
        const char* error;
    };
    const Scaled block[] = {
        {"DetentTorque", IDC_MOTOR_DETENT_TORQUE, "Detent torque", 'D', 100, "Detent torque write error"},
        {"HoldTorque", IDC_MOTOR_HOLD_TORQUE, "Hold torque", 'D', 100, "Hold torque write error"},
        {"HoldCurrent", IDC_MOTOR_RATED_CURRENT, "Rated current", 'D', 100, "Rated current write error"},
        {"Resistance", IDC_MOTOR_RESISTANCE, "Resistance", 'D', 1000, "Resistance write error"},
        {"Inertia", IDC_MOTOR_INERTIA, "Inertia", 'M', 10, "Inertia write error"},
        {"Inductance", IDC_MOTOR_INDUCTANCE, "Inductance", 'D', 100, "Inductance write error"},
    };
    std::vector<uint32_t> blockValues;
    const bool writesBlock = motorChanged && (motorChoice_ || qd.IsOffline());
    if (writesBlock) {
        if (motor == nullptr) {
            numbers.Refuse("Motor: no motor is chosen. Nothing was written.");
        } else {
            for (const Scaled& s : block)
                blockValues.push_back(numbers.Take(s.id, s.label, s.type, s.factor).value_or(0));
            if (!numbers.Refused() && !MotorGuidBytes(*motor, guidBytes)) return 1;
        }
    }
    struct Current {
        const char* name;
        int id;
        const char* label;
        double factor;
    };
    const Current currents[] = {{"RatedCurrent", IDC_MOTOR_RUN_CURRENT, "Run current", 100},
                                {"PeakCurrent", IDC_MOTOR_BOOST_CURRENT, "Boost current", 100},
                                {"LimitCurrent", IDC_MOTOR_LIMITED_CURRENT, "Limited current", 100},
                                {"LimitCurrDelay", IDC_MOTOR_LIMITED_TIME, "Time to limited current", 1}};
    std::vector<std::optional<uint32_t>> currentValues;
    for (const Current& c : currents) {
        if (FieldNumbers::ShowsStatus(GetItemText(c.id))) {
            currentValues.emplace_back();
            continue;
        }
        currentValues.push_back(numbers.Take(c.id, c.label, 'D', c.factor));
    }
    if (numbers.TellRefusal()) return 1;

    if (writesBlock) {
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

    // The writes, in the drive's order.
    std::vector<MotorWriteStep> steps;
    size_t marksChanged = SIZE_MAX;  // the first step whose success marks the parameters written
    auto mark = [&] {
        if (marksChanged == SIZE_MAX) marksChanged = steps.size() - 1;
    };
    if (!servoMode)
        if (const auto* combo = ItemAs<wxComboBox>(IDC_MOTOR_CURRENT_MODE); combo != nullptr) {
            const int index = combo->GetSelection();
            if (index >= 0 && static_cast<size_t>(index) < currentModes_.size()) {
                steps.push_back({CurrentModeCell(qd.State().sw, qd.State().swVer),
                                 currentModes_[static_cast<size_t>(index)],
                                 {},
                                 false,
                                 {},
                                 "Micro step current mode write error",
                                 StepReport::Error,
                                 false});
                mark();
            }
        }
    if (check == 2 || check == 3) {
        if (writesBlock) {
            steps.push_back({"Motorsensor",
                             Edit("Motorsensor").Value(),
                             {},
                             false,
                             {},
                             "Motor Sensor write error",
                             StepReport::WriteError,
                             false});
            steps.push_back({"EncoderIncrements",
                             Edit("EncoderIncrements").Value(),
                             {},
                             false,
                             {},
                             "Sensor Resolution write error",
                             StepReport::WriteError,
                             false});
            mark();
            for (size_t i = 0; i < std::size(block); ++i)
                steps.push_back({block[i].name,
                                 blockValues[i],
                                 {},
                                 false,
                                 {},
                                 block[i].error,
                                 StepReport::WriteError,
                                 false});
            steps.push_back({qd.MotorIdCell(),
                             0,
                             guidBytes,
                             false,
                             {},
                             "MotorGuid write error!",
                             StepReport::WriteError,
                             false});
        }
        if (loopChanged)
            steps.push_back({"CurrentLoopType",
                             loop.Value(),
                             {},
                             false,
                             {},
                             "Current loop type write error",
                             StepReport::WriteError,
                             false});
        if (resolutionChanged)
            steps.push_back({"PositionResolution",
                             *resolution,
                             {},
                             false,
                             {},
                             "PositionResolution write error",
                             StepReport::WriteError,
                             false});
    }
    size_t firstCurrent = steps.size();
    std::vector<size_t> currentSteps;
    if (check == 1 || check == 2 || check == 3)
        for (size_t i = 0; i < std::size(currents); ++i) {
            if (!currentValues[i] || !Differs(Held(currents[i].name), *currentValues[i])) continue;
            steps.push_back(
                {currents[i].name, *currentValues[i], {}, false, {}, {}, StepReport::EditValue, false});
            currentSteps.push_back(i);
            mark();
        }
    const bool rename = !FieldNumbers::ShowsStatus(name) && name != qd.Identity().userDriveName;
    if (rename)
        steps.push_back(
            {"UserDriveName", 0, {}, true, name, "Drive name write error", StepReport::Error, false});

    const size_t done = WriteWithReadsPaused(qd, Wx(), steps);

    if (marksChanged != SIZE_MAX && done > marksChanged)
        if (CPS_DriveSetup* sheet = SetupSheet()) sheet->SetDataChanged();
    for (size_t k = 0; k < currentSteps.size(); ++k)
        if (done > firstCurrent + k && currentSteps[k] == 0)
            Held("RatedCurrent").Set(steps[firstCurrent + k].value, drive::kCellValid);
    if (done < steps.size()) return 1;
    if (rename) AfterDriveName(name);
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

// ---------------------------------------------------------------- servo

int CPP_Motor::ServoWrite() {
    drive::CQd& qd = Drive();
    const bool online = !qd.IsOffline();
    // A new motor on a drive that recalculates its parameters: asked first.
    int notice = 0;
    if (motorChangedByUser_ && (deviceType_ == 7 || qd.IsIntegratedMotorDrive())) {
        if (!online) {
            const int answer = platform::Prompts().MessageBox(
                "The parameters that depend on the motor data can not be recalculated when you are offline.\n"
                "We recommend changing the selected motor only when you are connected to the drive.\n\n"
                "Writing anyway?",
                kWriteCaption, platform::MB_YESNOCANCEL | platform::MB_ICONEXCLAMATION);
            if (answer == platform::IDCANCEL) return 1;
            if (answer == platform::IDNO) {
                LeaveModified();
                return 1;
            }
        } else {
            drive::ui::CDlgMessageNB dialog;
            notice = dialog.DoModal(Wx());
            if (notice == platform::IDCANCEL) return 1;
        }
    }
    std::string name;
    if (!CommonChecks(name)) return 1;
    FieldNumbers numbers(*this);
    const std::optional<uint32_t> resolution =
        numbers.Take(IDC_MOTOR_POSITION_RESOLUTION, "Position resolution", 'D', 1);
    const bool resolutionChanged = resolution && Differs(Held("PositionResolution"), *resolution);

    // The motor block, checked whole before anything is written.
    std::vector<MotorWriteStep> block;
    const drive::CMotor* motor = ChosenMotor();
    std::vector<uint8_t> guidBytes;
    if (motorChangedByUser_) {
        if (motor == nullptr) numbers.Refuse("Motor: no motor is chosen. Nothing was written.");
        const bool linear = GetItemText(IDC_MOTOR_MOTION_TYPE) == "Linear";
        auto add = [&](const char* cell, uint32_t value, const char* error, StepReport report) {
            block.push_back({cell, value, {}, false, {}, error, report, false});
        };
        auto take = [&](const char* cell, int id, const char* label, char type, double factor,
                        const char* error, StepReport report = StepReport::Error) {
            const std::optional<uint32_t> value = numbers.Take(id, label, type, factor);
            if (value) add(cell, *value, error, report);
        };
        if (qd.GetCellInfo("MotorType", nullptr, nullptr, nullptr) == 0)
            add("MotorType", linear ? 1 : 0, "MotorType write error", StepReport::Error);
        const int32_t code = static_cast<int32_t>(Edit("SensorCode").Value());
        if (code < 0) numbers.Refuse("Feedback sensor: the chosen motor names none. Nothing was written.");
        block.push_back({"SensorCode",
                         static_cast<uint32_t>(code),
                         {},
                         false,
                         {},
                         "Sensor code write error",
                         StepReport::Error,
                         true});
        const auto& sensors = qd.Description().sensors;
        if (const auto it = sensors.find(code); it != sensors.end())
            for (const auto& [item, value] : it->second.items) {
                std::optional<int32_t> raw = EditToRaw(value, 'D', 1);
                if (!raw) {
                    numbers.Refuse(item + ": \"" + value + "\" is not a number. Nothing was written.");
                    break;
                }
                char error[300];
                std::snprintf(error, sizeof error, "%s write error (Sensor code child item)", item.c_str());
                add(item.c_str(), static_cast<uint32_t>(*raw), error, StepReport::Error);
            }
        take("NPoli", IDC_MOTOR_POLES, "Poles", 'D', 1, "Number of poles write error");
        take("HoldCurrent", IDC_MOTOR_STALL_CURRENT, "Stall current", 'D', 100, "Stall current write error");
        take("MotorPeakCurrent", IDC_MOTOR_PEAK_CURRENT, "Peak current", 'D', 100,
             "Peak current write error");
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
            take("BrakeDelayTime", IDC_MOTOR_BRAKE_RELEASE, "Release time", 'D', 1,
                 "BrakeDelayTime write error");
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
                        numbers.Refuse(cell + ": \"" + text + "\" is not a number. Nothing was written.");
                        break;
                    }
                    block.push_back({cell,
                                     static_cast<uint32_t>(*raw),
                                     {},
                                     false,
                                     {},
                                     cell + " write error",
                                     StepReport::Error,
                                     false});
                }
        if (!numbers.Refused() && motor != nullptr && !MotorGuidBytes(*motor, guidBytes)) return 1;
        block.push_back({qd.MotorIdCell(),
                         0,
                         guidBytes,
                         false,
                         {},
                         "MotorGuid write error!",
                         StepReport::WriteError,
                         false});
    }
    std::optional<uint32_t> peak;
    if (!FieldNumbers::ShowsStatus(GetItemText(IDC_MOTOR_BOOST_CURRENT)))
        peak = numbers.Take(IDC_MOTOR_BOOST_CURRENT, "Peak current", 'D', 100);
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
        steps.push_back({"PositionResolution",
                         *resolution,
                         {},
                         false,
                         {},
                         "PositionResolution write error",
                         StepReport::WriteError,
                         false});
    const bool peakChanged = peak && Differs(Held("PeakCurrent"), *peak);
    if (peakChanged) steps.push_back({"PeakCurrent", *peak, {}, false, {}, {}, StepReport::EditValue, false});
    const bool rename = !FieldNumbers::ShowsStatus(name) && name != held;
    if (rename)
        steps.push_back(
            {"UserDriveName", 0, {}, true, name, "Drive name write error", StepReport::Error, false});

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
