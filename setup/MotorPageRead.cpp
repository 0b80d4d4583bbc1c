// What the classic motor page shows beyond its binding table's fields (the kit reads the table when
// the page shows and keeps it fresh): the drive's lists, the layouts that follow drive values (brake,
// temperature sensor, rotary or linear), the sensor, the servo mode rule and the motor's identity.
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

void CPP_Motor::LoadLists() {
    drive::CQd& qd = Drive();
    // The unit follows the drive's own identity, not the motor picked in the list.
    SetItemText(IDC_MOTOR_POSITION_UNIT, qd.Identity().linearMotor ? "inc/pole pitch" : "inc/rev");
    // The database has to be loaded before FillMotorList walks it.
    qd.LoadMotorDatabase();
    FillMotorList();
    if (!servo_) {
        const foundation::CXmlNode* data = qd.DriveData();
        // Titles and values come back as two lists matched by index: the titles are shown, and the
        // value at the same index is what goes into the cell.
        drive::CDriveDescription::GetSetupList(data, "MotorSensor", sensorTitles_, sensorValues_, nullptr,
                                               nullptr, nullptr, nullptr, nullptr);
        drive::CDriveDescription::GetSetupList(data, "Sensorresolution", resolutionTitles_, resolutionValues_,
                                               nullptr, nullptr, nullptr, nullptr, nullptr);
        if (auto* sensor = ItemAs<wxComboBox>(IDC_MOTOR_SENSOR)) {
            sensor->Clear();
            // Other device types leave this combo empty, but the titles are still loaded because
            // ShowSensor looks up the sensor's name in them.
            if (deviceType_ == 3)
                for (const std::string& t : sensorTitles_) sensor->Append(wxString::FromUTF8(t));
        }
        if (auto* resolution = ItemAs<wxComboBox>(IDC_MOTOR_RESOLUTION)) {
            resolution->Clear();
            for (const std::string& t : resolutionTitles_) resolution->Append(wxString::FromUTF8(t));
        }
    }
    // Starting from empty means a reload doesn't double the modes; if the drive data or its mode
    // node is absent, the list stays empty.
    modes_.clear();
    if (const foundation::CXmlNode* data = qd.DriveData())
        if (const foundation::CXmlNode* modes = data->FindNode("DRIVE_SETUP\\CONTROL_MODE"))
            for (const foundation::CXmlNode* input : modes->Children())
                for (const foundation::CXmlNode* op : input->Children()) {
                    // The modes sit two levels down, under each child of CONTROL_MODE; other nodes
                    // at that level are passed over.
                    if (op->Name() != "OP_MODE") continue;
                    drive::CControlModeEntry entry;
                    entry.title = op->GetAttribute("Title");
                    entry.type = op->GetAttribute("Type");
                    entry.name = op->GetAttribute("Name");
                    // The byte is read as signed, so a stored 253 becomes -3 while 3 stays 3. A
                    // missing value counts as 0.
                    entry.value = static_cast<int8_t>(static_cast<uint8_t>(op->GetAttributeInt("Value", 0)));
                    modes_.push_back(std::move(entry));
                }
}

void CPP_Motor::OnValuesShown() {
    // The kit read the table: at the first show, and again after a write.
    if (!shownOnce_) {
        // The lists are loaded once; later calls, such as the one after a write, only refresh what
        // is shown.
        shownOnce_ = true;
        LoadLists();
    }
    drive::CQd& qd = Drive();
    // Cleared first, so a drive without the setting, or with an invalid reading, counts as having
    // no absolute sensor.
    absoluteSensor_ = false;
    if (const drive::CParamDw* mode = qd.CurrentSet().FindNamed("AbsSensorMode"))
        absoluteSensor_ = mode->IsValid() && mode->Value() == 1;
    // The sensor's fault temperature shows only when the drive gives a real one.
    const drive::CParamDw& sensorFault = Held("SensorFaultTemperatureThrs");
    // A reading of 999 still shows and 1000 hides the field, together with its label and unit.
    sensorFaultTemperature_ = servo_ && sensorFault.IsValid() && sensorFault.Value() <= 999;
    for (int id : Ids{IDC_L_SENSOR_FAULT, IDC_MOTOR_SENSOR_FAULT_TEMPERATURE, IDC_U_SENSOR_FAULT})
        ShowItem(id, sensorFaultTemperature_);
    if (!temperatureData_) {
        // Marking the cells nonexistent keeps them from passing as valid readings in code that
        // checks the status.
        Held("MotorFaultTemperatureThrsOhm").Set(0, drive::kCellNonexistent);
        Held("MotorTemperatureSensorType").Set(0, drive::kCellNonexistent);
    }
    // The layouts follow what was read; the drive's motor shows first, its values over it.
    brakeShown_ = -1;
    temperatureLayout_ = -1;
    // The request is a flag, not a direct call: if OnRefresh returns early because of an edit, it
    // stays set for a later refresh.
    identityRequested_ = true;
    RefreshDisplay();
}

void CPP_Motor::RefreshDisplay() {
    if (!IsCreated()) return;
    RefreshControls();
    OnRefresh();
}

void CPP_Motor::OnRefresh() {
    // Under the user's edit the page shows what the edit is about.
    if (!IsCreated() || Editing()) return;
    // This must come before the fields are filled, because showing a newly found motor writes its
    // database values into the same controls.
    if (identityRequested_) RefreshIdentity();
    if (lastGuidChanged_) {
        // The drive's motor showed its database values: the drive's own go over them.
        lastGuidChanged_ = false;
        RefreshControls();
    }
    drive::CQd& qd = Drive();
    // The flag keeps the edit handlers from taking these writes as the user's. It is cleared
    // below, not restored, so this must not run inside another fill.
    filling_ = true;
    // The drive's identity has the last word on the layout, over the motor type that ShowMotor may
    // have applied.
    SetLinear(qd.Identity().linearMotor);
    ShowOwnFields();
    ShowSensor();
    if (!servo_) ApplyServoModeRule();
    filling_ = false;
    // From here on OnMotorChosen treats a choice as a modification.
    displayReady_ = true;
}

void CPP_Motor::ShowOwnFields() {
    drive::CQd& qd = Drive();
    // While the page is clean the edit set follows the drive.
    for (size_t row = 0; row < Bindings().size(); ++row) {
        const auto reading = Reading(row);
        // A reading that isn't valid leaves the edit cell with its previous value.
        if (reading.status == drive::kCellValid)
            Edit(Bindings()[row].variable).Set(reading.value, drive::kCellValid);
    }
    // A setting the drive lacks can't be typed; its maximum voltage and peak current open again
    // when the drive gives them.
    for (int id : Ids{IDC_MOTOR_MAX_SUPPLY_VOLTAGE, IDC_MOTOR_BOOST_CURRENT, IDC_MOTOR_RUN_CURRENT,
                      IDC_MOTOR_LIMITED_CURRENT, IDC_MOTOR_LIMITED_TIME}) {
        // The row is searched by control id, since the position in the binding table isn't fixed
        // here; a control without a binding is skipped.
        size_t row = 0;
        while (row < Bindings().size() && Bindings()[row].control != id) ++row;
        if (row >= Bindings().size()) continue;
        const uint8_t status = Reading(row).status;
        // Any other status leaves the field as it is. The run and limited currents and the time
        // are closed here but never opened again here.
        if (status == drive::kCellNonexistent) EnableItem(id, false);
        if (status == drive::kCellValid &&
            (id == IDC_MOTOR_MAX_SUPPLY_VOLTAGE || id == IDC_MOTOR_BOOST_CURRENT))
            EnableItem(id, true);
    }
    if (!servo_) return;
    const auto brake = Held("BrakeType").Read();
    // Without a valid reading the layout and the grouping stay as they were.
    if (brake.status == drive::kCellValid) {
        SetBrakeShown(brake.value != 0);
        // The brake's times are kept fresh only while the drive has a brake.
        if (brakeGrouped_ != (brake.value != 0)) {
            // The last grouping is remembered so that Regroup runs only when the brake appears or
            // disappears, not on each refresh.
            brakeGrouped_ = brake.value != 0;
            Regroup();
        }
    }
    if (!temperatureData_) return;
    const auto type = Held("MotorTemperatureSensorType").Read();
    if (type.status != drive::kCellValid) return;
    SetTemperatureLayout(TemperatureLayoutOf(type.value));
    const auto& names = qd.Description().motorTemperatureSensors;
    const auto it = names.find(static_cast<uint16_t>(type.value));
    char text[40];
    std::snprintf(text, sizeof text, "[%lu]", static_cast<unsigned long>(type.value));
    drive::ui::RefreshText(*this, IDC_MOTOR_TEMPERATURE_SENSOR, it != names.end() ? it->second : text);
}

void CPP_Motor::ShowSensor() {
    if (!servo_) {
        const auto sensor = Held("Motorsensor").Read();
        if (sensor.status == drive::kCellValid) {
            Edit("Motorsensor").Set(sensor.value, drive::kCellValid);
            // Values are compared as numbers, so "03" matches 3. With duplicates the last match
            // wins, and -1 means the drive's value is not in the list.
            int index = -1;
            for (size_t i = 0; i < sensorValues_.size(); ++i)
                if (std::strtoul(sensorValues_[i].c_str(), nullptr, 10) == sensor.value)
                    index = static_cast<int>(i);
            if (deviceType_ == 3) {
                auto* combo = ItemAs<wxComboBox>(IDC_MOTOR_SENSOR);
                // A combo the user is working in is not touched. The index and the raw number are
                // both passed, so an unlisted value still has a text to show.
                if (combo != nullptr && !HasKeyboardFocus(combo))
                    SelectListed(combo, sensorValues_.size(), index, std::to_string(sensor.value));
            } else if (index >= 0) {
                drive::ui::RefreshText(*this, IDC_MOTOR_SENSOR_NAME,
                                       sensorTitles_[static_cast<size_t>(index)]);
            }
        }
        const auto increments = Held("EncoderIncrements").Read();
        auto* combo = ItemAs<wxComboBox>(IDC_MOTOR_RESOLUTION);
        // Unlike the sensor above, the edit cell is also left alone while this combo has the
        // focus.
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
    // The name is rewritten only when the code changes; SelectMotorById stores its code in the
    // same member, so both agree on what is shown.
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
    // Until the loop type is known, the mode and its controls stay as they are.
    if (loop.status != drive::kCellValid) return;
    // Servo mode needs a sensor: without one the drive runs in micro step only.
    const auto deciding = Held(sensorTitles_.empty() ? "SensorCode" : "Motorsensor").Read();
    if (deciding.status == drive::kCellValid && deciding.value == 0) {
        EnableItem(IDC_MOTOR_SERVO_MODE, false);
        ShowItem(IDC_MOTOR_SERVO_NOTE, true);
        // The mode is forced to micro step whatever loop type the drive reports.
        SetMode(false, false);
        return;
    }
    // With a sensor present the choice opens, except while recalculation_ is set; loop type 0 is
    // servo mode.
    EnableItem(IDC_MOTOR_SERVO_MODE, !recalculation_);
    ShowItem(IDC_MOTOR_SERVO_NOTE, false);
    SetMode(loop.value == 0, false);
}

void CPP_Motor::RefreshIdentity() {
    if (!IsCreated()) return;
    // The request is dropped before the drive is asked, so a failed read is not repeated until
    // something sets it again.
    identityRequested_ = false;
    drive::CQd& qd = Drive();
    // The focus is checked once, ahead of the drive call, so the same decision governs both what
    // is read and what is shown.
    const bool listFocused = HasKeyboardFocus(motorList_);
    const bool named = IsItemShown(IDC_MOTOR_DRIVE_NAME) && !HasKeyboardFocus(Item(IDC_MOTOR_DRIVE_NAME));
    drive::GuidBytes guid{};
    // -1 stands for not read. UploadCell's result is later compared with the identity's full size,
    // so a short read is no identity either.
    int moved = -1;
    std::string name;
    int nameRead = -1;
    // Both reads share one call but keep their own results, so a failure of one doesn't discard
    // the other.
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
        // Offline there may be no identity to read, so the fallback motor is parsed into guid and
        // then handled like one from the drive.
        if (!known && qd.IsOffline()) known = drive::ParseGuid(kFallbackMotor, guid);
        // An identity already shown is skipped, so repeated refreshes don't put database values
        // back over the drive's own.
        if (known && (!lastGuid_ || *lastGuid_ != guid)) {
            lastGuid_ = guid;
            // This tells OnRefresh to read the controls again, because the selection below fills
            // them from the database.
            lastGuidChanged_ = true;
            filling_ = true;
            // The id is lowered because EntryOfId compares it with lowered ids.
            SelectMotorById(platform::Lower(drive::FormatGuid(guid)));
            filling_ = false;
        }
    }
    if (!named) return;
    // A failed read shows the error text but leaves the name held in the drive's identity
    // unchanged.
    if (nameRead != 0) {
        filling_ = true;
        SetItemText(IDC_MOTOR_DRIVE_NAME, drive::kReadErrorText);
        filling_ = false;
        return;
    }
    // The identity is updated before the comparison, so it is right even when the field already
    // shows this name.
    qd.Identity().userDriveName = name;
    if (GetItemText(IDC_MOTOR_DRIVE_NAME) == name) return;
    filling_ = true;
    SetItemText(IDC_MOTOR_DRIVE_NAME, name);
    filling_ = false;
    // It runs only when the shown name has changed, and after filling_ is down again.
    AfterDriveName(name);
}

}  // namespace setup
