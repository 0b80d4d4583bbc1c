// The classic motor page reads the drive: once when it shows, then cyclically while it shows; the
// refresh shows each cell as its field does, the sensor, the servo mode rule and the identity.
#include "setup/MotorPage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/window.h>

#include "controls/ComboBoxSearch.h"
#include "controls/StaticColor.h"
#include "drive/Guid.h"
#include "drive/MotorDatabase.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "foundation/XmlAttribute.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"
#include "setup/DriveSetupSheet.h"
#include "setup/MotorPageHelpers.h"
#include "setup/MotorPageLayout.h"
#include "setup/MotorValues.h"
#include "setup/MotorWriteSupport.h"
#include "setup/PagePicture.h"
#include "setup/SetupLists.h"

namespace setup {

using platform::ui::ControlKind;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace st = platform::ui::style;
using Ids = std::initializer_list<int>;

using namespace motor_page;

// One field of the refresh: the control, the cell it shows, and whether a cell the drive lacks
// disables the field.
struct CPP_Motor::Field {
    int control;
    const char* cell;
    bool nonexistentDisables;
};

void CPP_Motor::Reload() {
    drive::CQd& qd = Drive();
    SetItemText(IDC_MOTOR_POSITION_UNIT, qd.Identity().linearMotor ? "inc/pole pitch" : "inc/rev");
    qd.LoadMotorDatabase();
    FillMotorList();
    if (!servo_) {
        const foundation::CXmlNode* data = qd.DriveData();
        drive::CDriveDescription::GetSetupList(data, "MotorSensor", sensorTitles_, sensorValues_, nullptr,
                                               nullptr, nullptr, nullptr, nullptr);
        drive::CDriveDescription::GetSetupList(data, "Sensorresolution", resolutionTitles_, resolutionValues_,
                                               nullptr, nullptr, nullptr, nullptr, nullptr);
        if (auto* sensor = ItemAs<wxComboBox>(IDC_MOTOR_SENSOR)) {
            sensor->Clear();
            if (deviceType_ == 3)
                for (const std::string& t : sensorTitles_) sensor->Append(wxString::FromUTF8(t));
        }
        if (auto* resolution = ItemAs<wxComboBox>(IDC_MOTOR_RESOLUTION)) {
            resolution->Clear();
            for (const std::string& t : resolutionTitles_) resolution->Append(wxString::FromUTF8(t));
        }
    }
    modes_.clear();
    if (const foundation::CXmlNode* data = qd.DriveData())
        if (const foundation::CXmlNode* modes = data->FindNode("DRIVE_SETUP\\CONTROL_MODE"))
            for (const foundation::CXmlNode* input : modes->Children())
                for (const foundation::CXmlNode* op : input->Children()) {
                    if (op->Name() != "OP_MODE") continue;
                    drive::CControlModeEntry entry;
                    entry.title = op->GetAttribute("Title");
                    entry.type = op->GetAttribute("Type");
                    entry.name = op->GetAttribute("Name");
                    entry.value = static_cast<int8_t>(static_cast<uint8_t>(op->GetAttributeInt("Value", 0)));
                    modes_.push_back(std::move(entry));
                }
    ReadOnce();
    absoluteSensor_ = false;
    if (const drive::CParamDw* mode = qd.CurrentSet().FindNamed("AbsSensorMode"))
        absoluteSensor_ = mode->IsValid() && mode->Value() == 1;
    // The layouts follow what was read at the next refresh; the drive's motor shows first, its
    // values over it.
    brakeShown_ = -1;
    temperatureLayout_ = -1;
    identityRequested_ = true;
    RefreshDisplay();
}

void CPP_Motor::ReadOnce() {
    drive::CQd& qd = Drive();
    std::vector<std::string> names = {"Inertia", "Inductance", "Resistance"};
    // The rated (stall) current shows "HoldCurrent", which online the drive object's own polling
    // keeps fresh; offline nothing does, so the page reads it with the motor's other data.
    if (qd.IsOffline()) names.push_back("HoldCurrent");
    if (!servo_) {
        for (const char* n : {"Motorsensor", "EncoderIncrements", "HoldTorque", "DetentTorque",
                              "RatedCurrent", "LimitCurrent", "LimitCurrDelay"})
            names.push_back(n);
        names.push_back(CurrentModeCell(qd.State().sw, qd.State().swVer));
    } else {
        for (const char* n :
             {"SensorCode", "NPoli", "MotorPeakCurrent", "TorqueConstant", "CoggingTorque", "RatedSpeed"})
            names.push_back(n);
        if (faultTemperature_) names.push_back("FaultTemperatureThrs");
        names.push_back("SensorFaultTemperatureThrs");
        if (temperatureData_) {
            names.push_back("MotorFaultTemperatureThrsOhm");
            names.push_back("MotorTemperatureSensorType");
        }
        if (qd.Identity().linearMotor) names.push_back("PolePitch");
        for (const char* n : {"BrakeType", "BrakeDelayTime", "BrakeResponseTime"}) names.push_back(n);
    }
    if (qd.GetCellInfo("AbsSensorMode", nullptr, nullptr, nullptr) == 0) names.push_back("AbsSensorMode");
    for (const char* n : {"PeakCurrent", "DriveRatedCurrent", "DrivePeakCurrent", "DriveMaxSupplyVoltage"})
        names.push_back(n);
    std::vector<uint32_t> values;
    std::vector<int32_t> results(names.size(), drive::kReadNotExecuted);
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        const int code = qd.ReadCells(names, values, results);
        for (int32_t& r : results)
            if (r == drive::kReadNotExecuted || (r == 0 && code != 0)) r = code != 0 ? code : -1;
        return 0;
    });
    for (size_t i = 0; i < names.size(); ++i) {
        const uint8_t status = drive::ReadStatus(results[i]);
        drive::CParamDw& cell = Held(names[i]);
        cell.Set(status == drive::kCellValid && i < values.size() ? values[i] : cell.Value(), status);
    }
    // The sensor's fault temperature shows only when the drive gives a real one.
    const drive::CParamDw& sensorFault = Held("SensorFaultTemperatureThrs");
    sensorFaultTemperature_ = servo_ && sensorFault.IsValid() && sensorFault.Value() <= 999;
    for (int id : Ids{IDC_L_SENSOR_FAULT, IDC_MOTOR_SENSOR_FAULT_TEMPERATURE, IDC_U_SENSOR_FAULT})
        ShowItem(id, sensorFaultTemperature_);
}

std::vector<std::string> CPP_Motor::GroupCells() const {
    drive::CQd& qd = const_cast<CPP_Motor*>(this)->Drive();
    std::vector<std::string> names;
    if (!servo_) {
        names = {"Motorsensor", "EncoderIncrements", "HoldTorque", "DetentTorque"};
    } else {
        names = {"SensorCode",    "NPoli",      "MotorPeakCurrent", "TorqueConstant",
                 "CoggingTorque", "RatedSpeed", "BrakeType"};
    }
    for (const char* n : {"Inertia", "Inductance", "Resistance"}) names.push_back(n);
    if (!servo_) {
        for (const char* n : {"RatedCurrent", "LimitCurrent", "LimitCurrDelay"}) names.push_back(n);
        names.push_back(CurrentModeCell(qd.State().sw, qd.State().swVer));
    } else {
        if (faultTemperature_) names.push_back("FaultTemperatureThrs");
        if (sensorFaultTemperature_) names.push_back("SensorFaultTemperatureThrs");
        if (temperatureData_) {
            names.push_back("MotorFaultTemperatureThrsOhm");
            names.push_back("MotorTemperatureSensorType");
        }
    }
    if (qd.Identity().linearMotor) names.push_back("PolePitch");
    names.push_back("PeakCurrent");
    return names;
}

void CPP_Motor::StartCyclic() {
    drive::CQd& qd = Drive();
    if (group_ < 0 && !qd.IsOffline()) {
        std::vector<std::string> names = GroupCells();
        const bool brake = servo_ && Held("BrakeType").IsValid() && Held("BrakeType").Value() != 0;
        int group = -1;
        std::array<int, 2> brakeVariables{0, 0};
        drive::ui::DriveCall(qd, Wx()).Run([&] {
            group = qd.CreateCellGroup();
            if (group < 0) return 0;
            for (const std::string& name : names) {
                drive::CParamDw& cell = qd.CurrentSet().Named(name);
                // A cell the drive object's own groups tag keeps its tag.
                qd.AddCellToGroup(group, name, cell, cell.userTag);
            }
            if (brake) {
                const char* cells[2] = {"BrakeDelayTime", "BrakeResponseTime"};
                for (int i = 0; i < 2; ++i) {
                    drive::CParamDw& cell = qd.CurrentSet().Named(cells[i]);
                    const int variable = qd.AddCellToGroup(group, cells[i], cell, cell.userTag);
                    brakeVariables[i] = variable >= 0 ? variable + 1 : 0;
                }
            }
            qd.ExecuteGroup(group, 4, kGroupCycleMs);
            return 0;
        });
        group_ = group;
        brakeVariables_ = brakeVariables;
    }
    if (clean_) {
        identityRequested_ = true;
        SetTimer(kRefreshTimer, kRefreshMs);
        SetTimer(kIdentityTimer, kIdentityMs);
    }
}

void CPP_Motor::StopCyclic(bool offWindowThread) {
    KillTimer(kRefreshTimer);
    KillTimer(kIdentityTimer);
    brakeVariables_ = {0, 0};
    if (group_ < 0) return;
    const int group = group_;
    group_ = -1;
    drive::CQd& qd = Drive();
    // A page that hides waits on a worker; one that goes away removes it at once.
    if (offWindowThread)
        drive::ui::DriveCall(qd, Wx()).Run([&] { return qd.RemoveGroup(group); });
    else
        qd.RemoveGroup(group);
}

void CPP_Motor::UpdateBrakeCells(bool brake) {
    if (group_ < 0) return;
    const bool present = brakeVariables_[0] != 0 || brakeVariables_[1] != 0;
    const bool complete = brakeVariables_[0] != 0 && brakeVariables_[1] != 0;
    if ((!brake && !present) || (brake && complete)) return;
    drive::CQd& qd = Drive();
    std::array<int, 2> variables = brakeVariables_;
    const int group = group_;
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        qd.StopGroup(group);
        const char* cells[2] = {"BrakeDelayTime", "BrakeResponseTime"};
        for (int i = 0; i < 2; ++i) {
            if (!brake && variables[i] != 0) {
                qd.RemoveGroupVariable(group, variables[i] - 1);
                variables[i] = 0;
            } else if (brake && variables[i] == 0) {
                drive::CParamDw& cell = qd.CurrentSet().Named(cells[i]);
                const int variable = qd.AddCellToGroup(group, cells[i], cell, cell.userTag);
                variables[i] = variable >= 0 ? variable + 1 : 0;
            }
        }
        qd.ExecuteGroup(group, 4, kGroupCycleMs);
        return 0;
    });
    brakeVariables_ = variables;
    if (brake) skipTicks_ = 2;
}

void CPP_Motor::OnTimer(unsigned id) {
    if (id == kRefreshTimer) {
        if (!drive::ui::DriveCallRunning()) RefreshDisplay();
        return;
    }
    if (id == kIdentityTimer) {
        if (!drive::ui::DriveCallRunning()) RefreshIdentity();
        return;
    }
    CSetupPage::OnTimer(id);
}

void CPP_Motor::ShowField(const Field& field) {
    wxWindow* control = Item(field.control);
    if (control == nullptr || HasKeyboardFocus(control)) return;
    drive::CParamDw& cell = Held(field.cell);
    const auto reading = cell.Read();
    switch (reading.status) {
        case drive::kCellValid:
            Edit(field.cell).Set(reading.value, drive::kCellValid);
            drive::ui::RefreshText(*this, field.control,
                                   FormatMotorCell(field.cell, reading.value, linear_ == 1));
            if (field.control == IDC_MOTOR_BOOST_CURRENT || field.control == IDC_MOTOR_MAX_SUPPLY_VOLTAGE)
                EnableItem(field.control, true);
            break;
        case drive::kCellNonexistent:
            if (!field.nonexistentDisables) break;
            drive::ui::RefreshText(*this, field.control, drive::kNonexistentText);
            EnableItem(field.control, false);
            break;
        case drive::kCellReadError:
            drive::ui::RefreshText(*this, field.control, drive::kReadErrorText);
            break;
        default:
            break;
    }
}

void CPP_Motor::RefreshDisplay() {
    if (!IsCreated() || !clean_) return;
    if (skipTicks_ > 0) {
        --skipTicks_;
        return;
    }
    if (identityRequested_) RefreshIdentity();
    drive::CQd& qd = Drive();
    filling_ = true;
    SetLinear(qd.Identity().linearMotor);
    std::vector<Field> fields = {
        {IDC_MOTOR_MAX_RATED_CURRENT, "DriveRatedCurrent", false},
        {IDC_MOTOR_MAX_PEAK_CURRENT, "DrivePeakCurrent", false},
        {IDC_MOTOR_MAX_SUPPLY_VOLTAGE, "DriveMaxSupplyVoltage", true},
        {IDC_MOTOR_BOOST_CURRENT, "PeakCurrent", true},
        {IDC_MOTOR_RESISTANCE, "Resistance", false},
        {IDC_MOTOR_INERTIA, "Inertia", false},
        {IDC_MOTOR_INDUCTANCE, "Inductance", false},
        {IDC_MOTOR_POSITION_RESOLUTION, "PositionResolution", false},
    };
    if (!servo_) {
        fields.push_back({IDC_MOTOR_HOLD_TORQUE, "HoldTorque", false});
        fields.push_back({IDC_MOTOR_DETENT_TORQUE, "DetentTorque", false});
        fields.push_back({IDC_MOTOR_RATED_CURRENT, "HoldCurrent", false});
        fields.push_back({IDC_MOTOR_RUN_CURRENT, "RatedCurrent", true});
        fields.push_back({IDC_MOTOR_LIMITED_CURRENT, "LimitCurrent", true});
        fields.push_back({IDC_MOTOR_LIMITED_TIME, "LimitCurrDelay", true});
    } else {
        fields.push_back({IDC_MOTOR_POLES, "NPoli", false});
        fields.push_back({IDC_MOTOR_STALL_CURRENT, "HoldCurrent", false});
        fields.push_back({IDC_MOTOR_PEAK_CURRENT, "MotorPeakCurrent", false});
        fields.push_back({IDC_MOTOR_TORQUE_CONSTANT, "TorqueConstant", false});
        fields.push_back({IDC_MOTOR_COGGING, "CoggingTorque", false});
        fields.push_back({IDC_MOTOR_RATED_SPEED, "RatedSpeed", false});
        if (faultTemperature_) fields.push_back({IDC_MOTOR_FAULT_TEMPERATURE, "FaultTemperatureThrs", false});
        if (sensorFaultTemperature_)
            fields.push_back({IDC_MOTOR_SENSOR_FAULT_TEMPERATURE, "SensorFaultTemperatureThrs", false});
        if (linear_ == 1) fields.push_back({IDC_MOTOR_POLE_PITCH, "PolePitch", false});
        fields.push_back({IDC_MOTOR_BRAKE_RELEASE, "BrakeDelayTime", false});
        fields.push_back({IDC_MOTOR_BRAKE_CLOSE, "BrakeResponseTime", false});
    }
    for (const Field& f : fields) ShowField(f);

    // The micro step current mode.
    if (!servo_)
        if (auto* combo = ItemAs<wxComboBox>(IDC_MOTOR_CURRENT_MODE);
            combo != nullptr && !HasKeyboardFocus(combo)) {
            const char* name = CurrentModeCell(qd.State().sw, qd.State().swVer);
            const auto mode = Held(name).Read();
            if (mode.status == drive::kCellValid) {
                Edit(name).Set(mode.value, drive::kCellValid);
                const auto it = currentModeIndex_.find(mode.value);
                const int index = it != currentModeIndex_.end() ? it->second : -1;
                if (combo->GetSelection() != index) combo->SetSelection(index);
            }
        }
    ShowSensor();
    if (!servo_) ApplyServoModeRule();
    if (servo_) {
        const auto brake = Held("BrakeType").Read();
        if (brake.status == drive::kCellValid) {
            SetBrakeShown(brake.value != 0);
            UpdateBrakeCells(brake.value != 0);
        }
        if (temperatureData_) {
            const auto type = Held("MotorTemperatureSensorType").Read();
            if (type.status == drive::kCellValid) {
                Edit("MotorTemperatureSensorType").Set(type.value, drive::kCellValid);
                SetTemperatureLayout(TemperatureLayoutOf(type.value));
                const auto& names = qd.Description().motorTemperatureSensors;
                const auto it = names.find(static_cast<uint16_t>(type.value));
                char text[40];
                std::snprintf(text, sizeof text, "[%lu]", static_cast<unsigned long>(type.value));
                if (!HasKeyboardFocus(Item(IDC_MOTOR_TEMPERATURE_SENSOR)))
                    drive::ui::RefreshText(*this, IDC_MOTOR_TEMPERATURE_SENSOR,
                                           it != names.end() ? it->second : text);
                if (type.value == 2)
                    ShowField({IDC_MOTOR_TEMPERATURE_OHM, "MotorFaultTemperatureThrsOhm", false});
            }
        }
    }
    filling_ = false;
    displayReady_ = true;
}

void CPP_Motor::ShowSensor() {
    if (!servo_) {
        const auto sensor = Held("Motorsensor").Read();
        if (sensor.status == drive::kCellValid) {
            Edit("Motorsensor").Set(sensor.value, drive::kCellValid);
            int index = -1;
            for (size_t i = 0; i < sensorValues_.size(); ++i)
                if (std::strtoul(sensorValues_[i].c_str(), nullptr, 10) == sensor.value)
                    index = static_cast<int>(i);
            if (deviceType_ == 3) {
                auto* combo = ItemAs<wxComboBox>(IDC_MOTOR_SENSOR);
                if (combo != nullptr && !HasKeyboardFocus(combo))
                    SelectListed(combo, sensorValues_.size(), index, std::to_string(sensor.value));
            } else if (index >= 0) {
                drive::ui::RefreshText(*this, IDC_MOTOR_SENSOR_NAME,
                                       sensorTitles_[static_cast<size_t>(index)]);
            }
        }
        const auto increments = Held("EncoderIncrements").Read();
        auto* combo = ItemAs<wxComboBox>(IDC_MOTOR_RESOLUTION);
        if (increments.status == drive::kCellValid && combo != nullptr && !HasKeyboardFocus(combo)) {
            Edit("EncoderIncrements").Set(increments.value, drive::kCellValid);
            int index = -1;
            for (size_t i = 0; i < resolutionValues_.size(); ++i)
                if (std::strtoul(resolutionValues_[i].c_str(), nullptr, 10) == increments.value)
                    index = static_cast<int>(i);
            SelectListed(combo, resolutionValues_.size(), index, std::to_string(increments.value));
        }
        return;
    }
    const auto code = Held("SensorCode").Read();
    if (code.status != drive::kCellValid) return;
    Edit("SensorCode").Set(code.value, drive::kCellValid);
    const int32_t value = static_cast<int32_t>(code.value);
    if (value == shownSensorCode_) return;
    shownSensorCode_ = value;
    const auto& sensors = Drive().Description().sensors;
    const auto it = sensors.find(value);
    char text[80];
    std::snprintf(text, sizeof text, "unknown sensor code: %d", value);
    SetItemText(IDC_MOTOR_SENSOR_NAME, it != sensors.end() ? it->second.title : std::string(text));
}

void CPP_Motor::ApplyServoModeRule() {
    const auto loop = Held("CurrentLoopType").Read();
    if (loop.status != drive::kCellValid) return;
    const auto deciding = Held(sensorTitles_.empty() ? "SensorCode" : "Motorsensor").Read();
    if (deciding.status == drive::kCellValid && deciding.value == 0) {
        EnableItem(IDC_MOTOR_SERVO_MODE, false);
        ShowItem(IDC_MOTOR_SERVO_NOTE, true);
        if (shownMode_ != 0) SetMode(false, false);
        return;
    }
    EnableItem(IDC_MOTOR_SERVO_MODE, !recalculation_);
    ShowItem(IDC_MOTOR_SERVO_NOTE, false);
    const bool servoMode = loop.value == 0;
    if (shownMode_ != (servoMode ? 1 : 0)) SetMode(servoMode, false);
}

void CPP_Motor::RefreshIdentity() {
    if (!IsCreated()) return;
    identityRequested_ = false;
    drive::CQd& qd = Drive();
    const bool listFocused = HasKeyboardFocus(motorList_);
    const bool named = IsItemShown(IDC_MOTOR_DRIVE_NAME) && !HasKeyboardFocus(Item(IDC_MOTOR_DRIVE_NAME));
    drive::GuidBytes guid{};
    int moved = -1;
    std::string name;
    int nameRead = -1;
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        if (!listFocused)
            moved = qd.UploadCell(qd.MotorIdCell(), guid.data(), static_cast<uint32_t>(guid.size()));
        if (named) nameRead = qd.UploadString("UserDriveName", name);
        return 0;
    });
    if (!listFocused) {
        // An identity of zeros is none.
        bool known = moved == static_cast<int>(guid.size()) &&
                     std::any_of(guid.begin(), guid.end(), [](uint8_t b) { return b != 0; });
        if (!known && qd.IsOffline()) known = drive::ParseGuid(kFallbackMotor, guid);
        if (known && (!lastGuid_ || *lastGuid_ != guid)) {
            lastGuid_ = guid;
            filling_ = true;
            SelectMotorById(platform::Lower(drive::FormatGuid(guid)));
            filling_ = false;
        }
    }
    if (!named) return;
    if (nameRead != 0) {
        filling_ = true;
        SetItemText(IDC_MOTOR_DRIVE_NAME, drive::kReadErrorText);
        filling_ = false;
        return;
    }
    qd.Identity().userDriveName = name;
    if (GetItemText(IDC_MOTOR_DRIVE_NAME) == name) return;
    filling_ = true;
    SetItemText(IDC_MOTOR_DRIVE_NAME, name);
    filling_ = false;
    AfterDriveName(name);
}

void CPP_Motor::AfterDriveName(const std::string& name) {
    drive::CQd& qd = Drive();
    qd.Identity().userDriveName = name;
    qd.UpdateWindowTitle();
    if (CPS_DriveSetup* sheet = SetupSheet()) sheet->SetTitle();
    qd.Host().RefreshMainDialog();
}

}  // namespace setup
