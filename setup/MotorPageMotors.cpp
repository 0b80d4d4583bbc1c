// The classic motor page's motors: the database's list, the drive's motor shown, a motor chosen in
// the list or through the selection, the sensor and resolution lists, the spins and the current edits.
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

namespace setup {

using platform::ui::ControlKind;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace st = platform::ui::style;
using Ids = std::initializer_list<int>;

using namespace motor_page;

// ---------------------------------------------------------------- motors

void CPP_Motor::FillMotorList() {
    // Without the list control nothing is rebuilt, and motors_ keeps whatever it held.
    if (motorList_ == nullptr) return;
    motorList_->ResetContent();
    // motors_ runs in step with the list's entries: index i in both is the same motor. They are
    // emptied together and filled together, because ChosenMotor, EntryOfId and Lists all rely on
    // the match.
    motors_.clear();
    for (const auto& [id, motor] : Drive().MotorDatabase().Motors()) {
        // A hidden motor is left out of both the list and motors_, so the indices stay equal.
        if (MotorHidden(*motor)) continue;
        motorList_->AddItem(MotorAttributeText(*motor, "Title"));
        // These pointers are borrowed: the database owns the motors, so the list must be filled
        // again whenever the database replaces them.
        motors_.push_back(motor.get());
    }
}

std::vector<std::string> CPP_Motor::MotorTitles() const {
    std::vector<std::string> titles;
    if (motorList_ != nullptr)
        for (const controls::comboData& entry : motorList_->Entries()) titles.push_back(entry.text);
    return titles;
}

const drive::CMotor* CPP_Motor::ChosenMotor() const {
    if (motorList_ == nullptr) return nullptr;
    const int index = motorList_->GetCurSelIndex();
    // A negative index means no selection. The upper check covers an entry that has no motor
    // behind it in motors_; both cases give null.
    return index >= 0 && static_cast<size_t>(index) < motors_.size() ? motors_[static_cast<size_t>(index)]
                                                                     : nullptr;
}

int CPP_Motor::EntryOfId(const std::string& id) const {
    // Only the stored id is lowered here, so the caller must pass the id in lower case; one with
    // capitals would never match.
    for (size_t i = 0; i < motors_.size(); ++i)
        if (platform::Lower(MotorAttributeText(*motors_[i], "id")) == id) return static_cast<int>(i);
    return -1;
}

void CPP_Motor::ShowMotor(const drive::CMotor& motor) {
    // The old flag is kept and put back at the end, not cleared, because RefreshIdentity reaches
    // this code with filling_ already raised.
    const bool filling = filling_;
    filling_ = true;
    // The title selects the motor in the list, added when the list does not hold it (a hidden one).
    if (motorList_ != nullptr) {
        const std::string id = platform::Lower(MotorAttributeText(motor, "id"));
        int entry = EntryOfId(id);
        if (entry < 0) {
            entry = motorList_->AddItem(MotorAttributeText(motor, "Title"));
            // The entry and the pointer are added as a pair; this keeps the indices in step as
            // long as AddItem puts the new title last.
            motors_.push_back(const_cast<drive::CMotor*>(&motor));
        }
        motorList_->SetCurSelIndex(entry);
    }
    auto show = [&](int id, const char* attribute) { SetItemText(id, MotorAttributeText(motor, attribute)); };
    show(IDC_MOTOR_MANUFACTURER, "Manufacturer");
    show(IDC_MOTOR_MODEL, "Model");
    if (!servo_) {
        show(IDC_MOTOR_RATED_CURRENT, "RatedCurrent");
        show(IDC_MOTOR_HOLD_TORQUE, "HoldTorque");
        show(IDC_MOTOR_DETENT_TORQUE, "DetentTorque");
    } else {
        // An empty type reads as 0 and gives the rotary layout. Any other number gives the linear
        // one, but only type 1 fills in the pole pitch below.
        const int type = std::atoi(MotorAttributeText(motor, "MotorType").c_str());
        SetLinear(type != 0);
        SetBrakeShown(std::atoi(MotorAttributeText(motor, "BrakeType").c_str()) != 0);
        const std::string sensorText = MotorAttributeText(motor, "MotorTemperatureSensorType");
        // An empty sensor type counts as 1, while an explicit "0" stays 0 and leaves the sensor's
        // text as it was.
        const uint32_t sensor =
            sensorText.empty() ? 1u : static_cast<uint32_t>(std::strtoul(sensorText.c_str(), nullptr, 10));
        SetTemperatureLayout(TemperatureLayoutOf(sensor));
        show(IDC_MOTOR_POLES, "Poles");
        show(IDC_MOTOR_STALL_CURRENT, "StallCurrent");
        show(IDC_MOTOR_PEAK_CURRENT, "MotorPeakCurrent");
        show(IDC_MOTOR_TORQUE_CONSTANT, "TorqueConstant");
        show(IDC_MOTOR_COGGING, "CoggingTorque");
        show(IDC_MOTOR_RATED_SPEED, "RatedSpeed");
        if (faultTemperature_) show(IDC_MOTOR_FAULT_TEMPERATURE, "FaultTemperatureThrs");
        SetItemText(IDC_MOTOR_POLE_PITCH, type == 1 ? MotorAttributeText(motor, "PolePitch") : std::string());
        show(IDC_MOTOR_BRAKE_RELEASE, "BrakeDelayTime");
        show(IDC_MOTOR_BRAKE_CLOSE, "BrakeResponseTime");
        if (sensor > 0) {
            const auto& names = Drive().Description().motorTemperatureSensors;
            // A type the drive's description doesn't name is shown as its number in brackets, for
            // example "[7]".
            const auto it = names.find(static_cast<uint16_t>(sensor));
            char text[40];
            std::snprintf(text, sizeof text, "[%lu]", static_cast<unsigned long>(sensor));
            SetItemText(IDC_MOTOR_TEMPERATURE_SENSOR, it != names.end() ? it->second : text);
        }
        // Only sensor type 2 has a resistance threshold to show. The text goes through a whole
        // number, so "1200.5" would show as 1200 and empty text as 0; other types clear the field.
        SetItemText(IDC_MOTOR_TEMPERATURE_OHM,
                    sensor == 2
                        ? std::to_string(std::strtoul(
                              MotorAttributeText(motor, "MotorFaultTemperatureThrsOhm").c_str(), nullptr, 10))
                        : std::string());
    }
    show(IDC_MOTOR_INERTIA, "Inertia");
    show(IDC_MOTOR_INDUCTANCE, "Inductance");
    show(IDC_MOTOR_RESISTANCE, "Resistance");
    filling_ = filling;
}

void CPP_Motor::SelectMotorById(const std::string& id) {
    const drive::CMotor* motor = Drive().MotorDatabase().FindMotor(id);
    // An unknown id changes nothing on the page.
    if (motor == nullptr) return;
    ShowMotor(*motor);
    // ShowMotor has put the flag back to its earlier state, so it is raised again for the sensor
    // and resolution fields.
    const bool filling = filling_;
    filling_ = true;
    // Only device type 3 goes on to the sensor and resolution lists. Other types stop here, servo
    // ones after taking the motor's sensor code.
    if (deviceType_ != 3) {
        if (servo_) {
            const std::string code = MotorAttributeText(*motor, "SensorCode");
            // A motor without a code gets -1, which the edit cell holds as 0xFFFFFFFF; ShowSensor
            // casts it back to the same -1.
            const int32_t value =
                code.empty() ? -1 : static_cast<int32_t>(std::strtol(code.c_str(), nullptr, 10));
            Edit("SensorCode").Set(static_cast<uint32_t>(value), drive::kCellValid);
            // Remembering the code lets ShowSensor leave the name alone until the drive reports a
            // different one.
            shownSensorCode_ = value;
            const auto& sensors = Drive().Description().sensors;
            const auto it = sensors.find(value);
            char text[80];
            std::snprintf(text, sizeof text, "unknown sensor code: %d", value);
            SetItemText(IDC_MOTOR_SENSOR_NAME, it != sensors.end() ? it->second.title : std::string(text));
        }
        filling_ = filling;
        return;
    }
    auto* sensor = ItemAs<wxComboBox>(IDC_MOTOR_SENSOR);
    auto* resolution = ItemAs<wxComboBox>(IDC_MOTOR_RESOLUTION);
    const foundation::CXmlAttribute* motorSensor = motor->GetAttribute("MotorSensor");
    // A motor that names its own sensor decides both lists, so they are set from it and locked.
    // The values are compared as text, not as numbers.
    if (motorSensor != nullptr) {
        for (size_t i = 0; i < sensorValues_.size(); ++i)
            if (sensorValues_[i] == motorSensor->Value() && sensor != nullptr) {
                sensor->SetSelection(static_cast<int>(i));
                // The cell is written directly because OnListChosen does nothing while filling_ is
                // up.
                Edit("Motorsensor")
                    .Set(static_cast<uint32_t>(std::strtoul(sensorValues_[i].c_str(), nullptr, 10)),
                         drive::kCellValid);
            }
        EnableItem(IDC_MOTOR_SENSOR, false);
        const std::string wanted = MotorAttributeText(*motor, "Sensorresolution");
        for (size_t i = 0; i < resolutionValues_.size(); ++i)
            if (resolutionValues_[i] == wanted && resolution != nullptr) {
                resolution->SetSelection(static_cast<int>(i));
                Edit("EncoderIncrements")
                    .Set(static_cast<uint32_t>(std::strtoul(resolutionValues_[i].c_str(), nullptr, 10)),
                         drive::kCellValid);
            }
        EnableItem(IDC_MOTOR_RESOLUTION, false);
    } else {
        EnableItem(IDC_MOTOR_SENSOR, true);
        // With the choice left to the user, an existing selection is kept; the first entry is
        // taken only when nothing is selected.
        if (sensor != nullptr && sensor->GetSelection() < 0 && sensor->GetCount() > 0)
            sensor->SetSelection(0);
        EnableItem(IDC_MOTOR_RESOLUTION, true);
    }
    // Only the user's choice (OnMotorChosen) changes the page: the drive's own motor shown again by
    // the identity refresh does not.
    filling_ = filling;
}

void CPP_Motor::OnMotorChosen() {
    // Selections the page makes itself while filling must not count as the user's choice.
    if (filling_ || motorList_ == nullptr) return;
    const drive::CMotor* motor = ChosenMotor();
    if (motor == nullptr) return;
    SelectMotorById(platform::Lower(MotorAttributeText(*motor, "id")));
    // Until the first full refresh has set displayReady_, a choice fills the fields but does not
    // mark the page as modified.
    if (displayReady_) {
        EnterModified(true);
        motorChangedByUser_ = true;
    }
    // Forgetting the last identity makes the next one read from the drive count as new, so
    // RefreshIdentity shows the drive's motor again even if it is the same as before this choice.
    lastGuid_.reset();
}

bool CPP_Motor::ChooseMotor(const std::string& title) {
    // The title must become the list's selection first, since OnMotorChosen takes the motor from
    // there and not from an argument.
    if (motorList_ == nullptr || motorList_->SelectItemText(title) < 0) return false;
    OnMotorChosen();
    return true;
}

void CPP_Motor::OnSelectMotor() {
    if (motorList_ == nullptr) return;
    drive::CQd& qd = Drive();
    std::vector<const drive::CMotor*> offered;
    std::vector<uint16_t> selection;
    const drive::CMotor* current = ChosenMotor();
    for (const auto& [id, motor] : qd.MotorDatabase().Motors()) {
        if (MotorHidden(*motor)) continue;
        // The selection holds positions in offered, not ids, so the current motor's position is
        // noted just before it is appended.
        if (motor.get() == current) selection.push_back(static_cast<uint16_t>(offered.size()));
        offered.push_back(motor.get());
    }
    qd.SelectMotor("Motor selection", true, "Select", offered, selection, Handle());
    // The call's answer comes back in the same vector. Only its first position is used, and an
    // empty or out-of-range one leaves the page unchanged.
    if (selection.empty() || selection.front() >= offered.size()) return;
    if (motorList_->SelectItemText(MotorAttributeText(*offered[selection.front()], "Title")) < 0) return;
    OnMotorChosen();
}

void CPP_Motor::OnListChosen(int combo, const std::vector<std::string>& values, const char* cell) {
    if (filling_) return;
    const auto* list = ItemAs<wxComboBox>(combo);
    const int index = list != nullptr ? list->GetSelection() : -1;
    // values must be in the order of the combo's entries. An index past its end has no number to
    // store and is ignored.
    if (index < 0 || static_cast<size_t>(index) >= values.size()) return;
    // The cell gets the number behind the entry, not its position: with values "0", "3" and "7",
    // choosing index 2 stores 7.
    Edit(cell).Set(
        static_cast<uint32_t>(std::strtoul(values[static_cast<size_t>(index)].c_str(), nullptr, 10)),
        drive::kCellValid);
    EnterModified(true);
}

void CPP_Motor::OnSpin(int edit, bool up, bool time) {
    // The spin buttons must not change a field that is closed for typing.
    if (!IsItemEnabled(edit)) return;
    const std::string text = GetItemText(edit);
    // The new text has to be in place before OnCurrentEdited runs, because that reads the field
    // back.
    SetItemText(edit, time ? StepTime(text, up) : StepCurrent(text, up));
    // A step is the user's change as typing is.
    OnCurrentEdited(edit);
}

void CPP_Motor::OnCurrentEdited(int edit) {
    if (filling_) return;
    // Any id other than the three currents is taken as the time, so a new field needs its own case
    // here.
    const char* cell = edit == IDC_MOTOR_BOOST_CURRENT     ? "PeakCurrent"
                       : edit == IDC_MOTOR_RUN_CURRENT     ? "RatedCurrent"
                       : edit == IDC_MOTOR_LIMITED_CURRENT ? "LimitCurrent"
                                                           : "LimitCurrDelay";
    // The currents are converted with a factor of 100 and the time with 1, so the factor must
    // follow the field.
    const std::optional<int32_t> raw =
        EditToRaw(GetItemText(edit), 'D', edit == IDC_MOTOR_LIMITED_TIME ? 1.0 : 100.0);
    // Text that gives no number leaves the cell at its last value, yet the page still enters the
    // modified state.
    if (raw) Edit(cell).Set(static_cast<uint32_t>(*raw), drive::kCellValid);
    EnterModified(false);
}

config::MotorPageLists CPP_Motor::Lists() const {
    config::MotorPageLists lists;
    if (motorList_ != nullptr) {
        const auto& entries = motorList_->Entries();
        // Stopping at the shorter of the two keeps each title paired with a motor.
        for (size_t i = 0; i < entries.size() && i < motors_.size(); ++i)
            lists.motors.push_back({entries[i].text, motors_[i]});
        // This may be negative when no motor is selected, so the receiver has to check it.
        lists.motorSelection = motorList_->GetCurSelIndex();
    }
    lists.sensorNames = sensorTitles_;
    lists.sensorCodes = sensorValues_;
    lists.resolutionNames = resolutionTitles_;
    lists.resolutionValues = resolutionValues_;
    // A value the list does not offer is no selection of it.
    if (const auto* sensor = ItemAs<wxComboBox>(IDC_MOTOR_SENSOR))
        if (const int at = sensor->GetSelection(); at >= 0 && static_cast<size_t>(at) < sensorValues_.size())
            lists.sensorSelection = at;
    if (const auto* resolution = ItemAs<wxComboBox>(IDC_MOTOR_RESOLUTION))
        if (const int at = resolution->GetSelection();
            at >= 0 && static_cast<size_t>(at) < resolutionValues_.size())
            lists.resolutionSelection = at;
    lists.sensorTypeText = GetItemText(IDC_MOTOR_SENSOR_NAME);
    return lists;
}

}  // namespace setup
