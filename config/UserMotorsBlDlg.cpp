/*
 * Lets the user edit the brushless motors of the user file. ShowMotor copies a motor's attributes
 * into the controls, and StoreShown copies the controls back before another motor takes their
 * place. shown_ is the motor the controls belong to; right after a pick in the list it differs
 * from the combo's selection, so the old motor is stored under shown_ first. OnType, OnTempSensor
 * and OnBrake fit the controls to the current choices and must also run after a choice is set by
 * code. Edits stay in doc_ until OnOK, or OnCancel after a yes, saves them.
 */
#include <wx/checkbox.h>
#include <wx/combobox.h>

#include "config/UserMotorsDlg.h"
#include "drive/DriveDescription.h"
#include "drive/Qd.h"
#include "foundation/XmlAttribute.h"
#include "platform/Prompt.h"

using foundation::CXmlNode;
using platform::ui::ControlKind;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace st = platform::ui::style;

namespace config {

namespace {

constexpr const char* kBrushlessGroup = "brushless";
// Labels and units that are hidden, disabled or renamed while the dialog runs need an id of their
// own; the others are created with -1.
constexpr int IDC_UMB_TEMP_OHM_LABEL = 3001;
constexpr int IDC_UMB_TEMP_OHM_UNIT = 3002;
constexpr int IDC_UMB_PITCH_LABEL = 3003;
constexpr int IDC_UMB_PITCH_UNIT = 3004;
constexpr int IDC_UMB_INERTIA_LABEL = 3005;
constexpr int IDC_UMB_INERTIA_UNIT = 3006;
constexpr int IDC_UMB_TC_LABEL = 3007;
constexpr int IDC_UMB_TC_UNIT = 3008;
constexpr int IDC_UMB_COGGING_LABEL = 3009;
constexpr int IDC_UMB_COGGING_UNIT = 3010;
constexpr int IDC_UMB_DELAY_LABEL = 3011;
constexpr int IDC_UMB_RESPONSE_LABEL = 3012;
constexpr int IDC_UMB_DELAY_UNIT = 3013;
constexpr int IDC_UMB_RESPONSE_UNIT = 3014;

// Builds the layout in dialog units, in two columns that share the running position y. Each part
// leaves y at the top of the next row, so the order of the statements is the order on the screen.
platform::ui::DialogSpec BrushlessSpec() {
    int y = 7;
    std::vector<platform::ui::ControlSpec> c;
    // Adds a label, its edit field and, if given, a unit, then moves y down by 17. With x = 7 the
    // label stands at 7, the edit at 77 and the unit at 141. The label and unit sit 2 lower than
    // the edit to line up with its text.
    auto row = [&](int labelId, const char* label, int id, int unitId, const char* unit, int x = 7) {
        c.push_back({labelId, ControlKind::Static, label, 0, DluRect{x, y + 2, 66, 8}});
        c.push_back({id, ControlKind::Edit, "", 0, DluRect{x + 70, y, 60, 13}});
        if (unit) c.push_back({unitId, ControlKind::Static, unit, 0, DluRect{x + 134, y + 2, 30, 8}});
        y += 17;
    };
    c.push_back({-1, ControlKind::Static, "Name:", 0, DluRect{7, 9, 60, 8}});
    c.push_back({IDC_UM_LIST, ControlKind::Combo, "", st::DropList, DluRect{77, 7, 170, 14}});
    // The name row is placed by hand and ends at 21, so the rows start below it.
    y = 25;
    row(-1, "Manufacturer:", IDC_UM_MANUFACTURER, -1, nullptr);
    row(-1, "Model:", IDC_UM_MODEL, -1, nullptr);
    c.push_back({-1, ControlKind::Static, "Type:", 0, DluRect{7, y + 2, 66, 8}});
    c.push_back({IDC_UMB_TYPE, ControlKind::Combo, "", st::DropList | st::Disabled, DluRect{77, y, 60, 14}});
    y += 17;
    row(-1, "Poles:", IDC_UMB_POLES, -1, nullptr);
    row(-1, "Stall current:", IDC_UMB_STALL_CURRENT, -1, "A");
    row(-1, "Peak current:", IDC_UMB_PEAK_CURRENT, -1, "A");
    row(IDC_UMB_INERTIA_LABEL, "Inertia:", IDC_UMB_INERTIA, IDC_UMB_INERTIA_UNIT, "g cm\xC2\xB2");
    row(-1, "Inductance:", IDC_UMB_INDUCTANCE, -1, "mH");
    row(-1, "Resistance:", IDC_UMB_RESISTANCE, -1, "ohm");
    row(IDC_UMB_TC_LABEL, "Torque constant:", IDC_UMB_TORQUE_CONSTANT, IDC_UMB_TC_UNIT, "Nm/A");
    row(IDC_UMB_COGGING_LABEL, "Cogging torque:", IDC_UMB_COGGING, IDC_UMB_COGGING_UNIT, "Nm");
    row(-1, "Rated speed:", IDC_UMB_RATED_SPEED, -1, "rpm");
    row(IDC_UMB_PITCH_LABEL, "Pole pitch:", IDC_UMB_POLE_PITCH, IDC_UMB_PITCH_UNIT, "mm");
    const int right = 190;
    // Back to the top for the right column.
    y = 25;
    c.push_back({-1, ControlKind::Static, "Rotation U-V-W", 0, DluRect{right, y + 2, 66, 8}});
    c.push_back({IDC_UMB_ROTATION, ControlKind::Combo, "", st::DropList, DluRect{right + 70, y, 80, 14}});
    y += 17;
    // The degree text is in two pieces because a hex escape takes in all hex digits that follow:
    // written together, the "C" would become part of \xB0.
    row(-1, "Fault temperature:", IDC_UMB_FAULT_TEMPERATURE, -1,
        "\xC2\xB0"
        "C",
        right);
    c.push_back({-1, ControlKind::Static, "Temp. sensor type:", 0, DluRect{right, y + 2, 66, 8}});
    c.push_back({IDC_UMB_TEMP_SENSOR, ControlKind::Combo, "", st::DropList, DluRect{right + 70, y, 80, 14}});
    y += 17;
    row(IDC_UMB_TEMP_OHM_LABEL, "Temp. threshold:", IDC_UMB_TEMP_OHM, IDC_UMB_TEMP_OHM_UNIT, "Ohm", right);
    c.push_back({-1, ControlKind::GroupBox, "Sensor code", 0, DluRect{right, y, 160, 30}});
    c.push_back({IDC_UMB_SENSOR, ControlKind::Combo, "", st::DropList, DluRect{right + 7, y + 11, 146, 14}});
    y += 36;
    c.push_back({-1, ControlKind::GroupBox, "Brake", 0, DluRect{right, y, 160, 100}});
    c.push_back({IDC_UMB_BRAKE, ControlKind::Check, "Present", 0, DluRect{right + 7, y + 11, 60, 10}});
    // The brake rows start below the check box and are indented by 4 to stay within the group box.
    y += 25;
    row(IDC_UMB_DELAY_LABEL, "Release time (rt):", IDC_UMB_BRAKE_DELAY, IDC_UMB_DELAY_UNIT, "ms", right + 4);
    row(IDC_UMB_RESPONSE_LABEL, "Close time (ct):", IDC_UMB_BRAKE_RESPONSE, IDC_UMB_RESPONSE_UNIT, "ms",
        right + 4);
    c.push_back({IDC_UMB_DIAGRAM, ControlKind::Picture, "936", 0, DluRect{right + 7, y, 146, 36}});
    // The buttons have fixed places. The left column's thirteenth and last row starts at 25 + 12 *
    // 17 = 229 and ends at 242, just above them; one more row there means moving the buttons and
    // the note and making the dialog taller.
    c.push_back({IDC_UM_NEW, ControlKind::Button, "New motor", 0, DluRect{7, 245, 60, 14}});
    c.push_back({IDC_UM_REMOVE, ControlKind::Button, "Remove motor", 0, DluRect{71, 245, 60, 14}});
    c.push_back({platform::IDOK, ControlKind::DefaultButton, "Save", 0, DluRect{236, 245, 55, 14}});
    c.push_back({platform::IDCANCEL, ControlKind::Button, "Cancel", 0, DluRect{295, 245, 55, 14}});
    // Starts hidden; ShowStoredNonNumbers fills it and shows it when a motor has faulty values.
    c.push_back({IDC_UM_NOTE, ControlKind::Static, "", st::Hidden, DluRect{7, 265, 343, 18}});
    return {"User motors", DluRect{0, 0, 357, 286}, std::move(c)};
}

// The text fields stored as they are typed, in the order they are stored.
const std::vector<MotorField> kBlFields = {
    {IDC_UMB_POLES, "Poles", "Poles"},
    {IDC_UMB_STALL_CURRENT, "StallCurrent", "Stall current"},
    {IDC_UMB_PEAK_CURRENT, "MotorPeakCurrent", "Peak current"},
    {IDC_UMB_INERTIA, "Inertia", nullptr, IDC_UMB_INERTIA_LABEL},
    {IDC_UMB_INDUCTANCE, "Inductance", "Inductance"},
    {IDC_UMB_RESISTANCE, "Resistance", "Resistance"},
    {IDC_UMB_TORQUE_CONSTANT, "TorqueConstant", nullptr, IDC_UMB_TC_LABEL},
    {IDC_UMB_COGGING, "CoggingTorque", nullptr, IDC_UMB_COGGING_LABEL},
    {IDC_UMB_RATED_SPEED, "RatedSpeed", "Rated speed"},
    {IDC_UMB_FAULT_TEMPERATURE, "FaultTemperatureThrs", "Fault temperature"},
};
// Every field the file keeps as a number (those hidden by the motor's kind are not checked).
const std::vector<MotorField> kBlNumbers = [] {
    // Adds the numbers that StoreShown and ShowMotor treat one by one to those of kBlFields. It
    // copies that list during static initialisation, so kBlFields must stay defined above it in
    // the same source file.
    std::vector<MotorField> fields = kBlFields;
    fields.push_back({IDC_UMB_POLE_PITCH, "PolePitch", "Pole pitch"});
    fields.push_back({IDC_UMB_TEMP_OHM, "MotorFaultTemperatureThrsOhm", "Temp. threshold"});
    fields.push_back({IDC_UMB_BRAKE_DELAY, "BrakeDelayTime", "Release time (rt)"});
    fields.push_back({IDC_UMB_BRAKE_RESPONSE, "BrakeResponseTime", "Close time (ct)"});
    return fields;
}();

}  // namespace

CDlgUserMotorsBl::CDlgUserMotorsBl(drive::CQd& qd) : CUserMotorsDialogBase(qd, BrushlessSpec()) {
    // The list goes through ShowSelected, not ShowMotor, so that the motor on show is checked and
    // stored before it is replaced.
    OnCommand(IDC_UM_LIST, Notify::SelChanged, [this] { ShowSelected(); });
    OnCommand(IDC_UMB_TEMP_SENSOR, Notify::SelChanged, [this] { OnTempSensor(); });
    OnCommand(IDC_UMB_TYPE, Notify::SelChanged, [this] { OnType(); });
    OnCommand(IDC_UMB_BRAKE, Notify::Clicked, [this] { OnBrake(); });
    OnCommand(IDC_UM_NEW, Notify::Clicked, [this] { NewMotor(); });
    OnCommand(IDC_UM_REMOVE, Notify::Clicked, [this] { RemoveMotor(); });
}

bool CDlgUserMotorsBl::OnInitDialog() {
    const bool result = Dialog::OnInitDialog();
    if (wxComboBox* rotation = Combo(IDC_UMB_ROTATION)) {
        // The position is the stored value: entry 0 is CCWRotation "0", entry 1 is "1". The
        // entries of the type combo below stand for MotorType in the same way, so their order must
        // not change.
        rotation->Append("Clockwise");
        rotation->Append("Counterclockwise");
    }
    if (wxComboBox* type = Combo(IDC_UMB_TYPE)) {
        type->Append("Rotary");
        type->Append("Linear");
    }
    const drive::CDriveDescription& description = qd_.Description();
    if (wxComboBox* sensor = Combo(IDC_UMB_SENSOR)) {
        // Each combo entry gets its code at the same index in sensorCodes_, which turns a
        // selection into the stored code and back. The temperature sensors do the same with
        // tempTypes_.
        for (const auto& [code, item] : description.sensors) {
            sensor->Append(wxString::FromUTF8(item.title.empty() ? item.name : item.title));
            sensorCodes_.push_back(code);
        }
    }
    if (wxComboBox* temp = Combo(IDC_UMB_TEMP_SENSOR)) {
        for (const auto& [type, name] : description.motorTemperatureSensors) {
            temp->Append(wxString::FromUTF8(name));
            tempTypes_.push_back(type);
        }
    }
    // A file of a newer program lists no motors and loses the buttons that would change it; Cancel
    // still closes the dialog.
    if (LoadDocument())
        FillList(FindMotorGroup(doc_.Root(), kBrushlessGroup));
    else
        DisableChanges({IDC_UM_NEW, IDC_UM_REMOVE, platform::IDOK});
    if (!nodes_.empty()) {
        SelectListEntry(0);
        ShowSelected();
    } else {
        // Without a motor nobody calls ShowMotor, so the handlers run here to hide the pole pitch
        // and the ohm threshold and to disable the brake fields.
        OnTempSensor();
        OnType();
        OnBrake();
    }
    // The type is for display only: NewMotor creates rotary motors, so a linear one comes from the
    // loaded file.
    EnableItem(IDC_UMB_TYPE, false);
    return result;
}

// Copies the controls as they are, without a check. Callers that need valid numbers use
// StoreChecked; OnCancel wants the raw texts for its comparison.
void CDlgUserMotorsBl::StoreShown() {
    CXmlNode* motor = MotorAt(shown_);
    if (readOnly_ || motor == nullptr) return;
    motor->SetAttribute("Manufacturer", GetItemText(IDC_UM_MANUFACTURER));
    motor->SetAttribute("Model", GetItemText(IDC_UM_MODEL));
    // No selection gives -1, which is stored as 0, the rotary type. The rotation below is handled
    // alike.
    const int type = Combo(IDC_UMB_TYPE) ? std::max(Combo(IDC_UMB_TYPE)->GetSelection(), 0) : 0;
    motor->SetAttribute("MotorType", std::to_string(type));
    // The pole pitch is hidden for a rotary motor, so whatever the node holds for it is left
    // untouched.
    if (type != 0) motor->SetAttribute("PolePitch", GetItemText(IDC_UMB_POLE_PITCH));
    for (const MotorField& f : kBlFields) motor->SetAttribute(f.attribute, GetItemText(f.id));
    // Without a selection the attribute keeps its value. This preserves a sensor type the drive's
    // description does not list, which ShowMotor shows as no selection; the sensor code below is
    // kept in the same way.
    if (wxComboBox* temp = Combo(IDC_UMB_TEMP_SENSOR); temp && temp->GetSelection() >= 0)
        motor->SetAttribute("MotorTemperatureSensorType",
                            std::to_string(tempTypes_[static_cast<size_t>(temp->GetSelection())]));
    motor->SetAttribute("MotorFaultTemperatureThrsOhm", GetItemText(IDC_UMB_TEMP_OHM));
    if (wxComboBox* sensor = Combo(IDC_UMB_SENSOR); sensor && sensor->GetSelection() >= 0)
        motor->SetAttribute("SensorCode",
                            std::to_string(sensorCodes_[static_cast<size_t>(sensor->GetSelection())]));
    motor->SetAttribute("BrakeType", IsItemChecked(IDC_UMB_BRAKE) ? "1" : "0");
    motor->SetAttribute("BrakeDelayTime", GetItemText(IDC_UMB_BRAKE_DELAY));
    motor->SetAttribute("BrakeResponseTime", GetItemText(IDC_UMB_BRAKE_RESPONSE));
    const int rotation = Combo(IDC_UMB_ROTATION) ? std::max(Combo(IDC_UMB_ROTATION)->GetSelection(), 0) : 0;
    motor->SetAttribute("CCWRotation", std::to_string(rotation));
}

// True also when there is nothing to store, in a read-only dialog or with no motor on show, so
// that callers carry on. False means the user was told of a faulty field and the motor on show
// must stay.
bool CDlgUserMotorsBl::StoreChecked() {
    if (readOnly_ || MotorAt(shown_) == nullptr) return true;
    // Text that is no number would reach a drive as motor data: the shown motor keeps it.
    if (!CheckNumbers(kBlNumbers, "User motors")) return false;
    StoreShown();
    return true;
}

void CDlgUserMotorsBl::ShowSelected() {
    if (!StoreChecked()) {
        // The user has already moved the combo to another motor, so it is set back to the one
        // whose fields are still on screen. Setting it by code sends no selection event, so this
        // does not start over.
        SelectListEntry(shown_);
        return;
    }
    ShowMotor(ListSelection());
}

void CDlgUserMotorsBl::ShowMotor(int index) {
    // Set before the null test, so an index of -1 also records that no motor is on show and
    // StoreShown then does nothing.
    shown_ = index;
    const CXmlNode* motor = MotorAt(index);
    if (motor == nullptr) return;
    SetItemText(IDC_UM_MANUFACTURER, motor->GetAttribute("Manufacturer"));
    SetItemText(IDC_UM_MODEL, motor->GetAttribute("Model"));
    if (wxComboBox* type = Combo(IDC_UMB_TYPE)) {
        const int value = motor->GetAttributeInt("MotorType", 0);
        // Values other than 0 and 1 have no entry and show as no selection.
        type->SetSelection(value == 0 || value == 1 ? value : -1);
    }
    for (const MotorField& f : kBlFields) SetItemText(f.id, motor->GetAttribute(f.attribute));
    SetItemText(IDC_UMB_POLE_PITCH, motor->GetAttribute("PolePitch"));
    if (wxComboBox* rotation = Combo(IDC_UMB_ROTATION)) {
        const int value = motor->GetAttributeInt("CCWRotation", 0);
        rotation->SetSelection(value == 0 || value == 1 ? value : -1);
    }
    if (wxComboBox* temp = Combo(IDC_UMB_TEMP_SENSOR)) {
        // A missing attribute reads as -1, and a type that is not in the list finds no entry
        // either; both leave the combo without a selection.
        const int type = motor->GetAttributeInt("MotorTemperatureSensorType", -1);
        int found = -1;
        for (size_t i = 0; i < tempTypes_.size(); ++i)
            if (tempTypes_[i] == type) found = static_cast<int>(i);
        temp->SetSelection(found);
        // Only type 2 has a threshold in ohms. OnTempSensor tests for the same number when it
        // shows the field, so the two must be changed together.
        SetItemText(IDC_UMB_TEMP_OHM,
                    found >= 0 && type == 2 ? motor->GetAttribute("MotorFaultTemperatureThrsOhm") : "");
    }
    if (wxComboBox* sensor = Combo(IDC_UMB_SENSOR)) {
        const int code = motor->GetAttributeInt("SensorCode", -1);
        int found = -1;
        for (size_t i = 0; i < sensorCodes_.size(); ++i)
            if (sensorCodes_[i] == code) found = static_cast<int>(i);
        sensor->SetSelection(found);
    }
    SetItemText(IDC_UMB_BRAKE_DELAY, motor->GetAttribute("BrakeDelayTime"));
    SetItemText(IDC_UMB_BRAKE_RESPONSE, motor->GetAttribute("BrakeResponseTime"));
    CheckItem(IDC_UMB_BRAKE, motor->GetAttributeInt("BrakeType", 0) != 0 ? 1 : 0);
    // Selections and checks set by code do not run the handlers, so they are called here, once the
    // controls have their values. The note comes last because it takes its field names from labels
    // that OnType may just have renamed.
    OnBrake();
    OnTempSensor();
    OnType();
    ShowStoredNonNumbers(motor, kBlNumbers);
}

void CDlgUserMotorsBl::OnTempSensor() {
    wxComboBox* temp = Combo(IDC_UMB_TEMP_SENSOR);
    const int sel = temp ? temp->GetSelection() : -1;
    // The selection can index tempTypes_ directly because OnInitDialog filled both lists together.
    // With nothing selected the test stops before the index is used.
    const bool ohm = sel >= 0 && tempTypes_[static_cast<size_t>(sel)] == 2;
    for (int id : {IDC_UMB_TEMP_OHM_LABEL, IDC_UMB_TEMP_OHM, IDC_UMB_TEMP_OHM_UNIT}) ShowItem(id, ohm);
}

// Besides the pole pitch, a linear motor changes the names and units of shared fields: the same
// Inertia attribute is shown as a mass in kg. LabelOf reads these labels, so the messages about
// faulty numbers follow the change.
void CDlgUserMotorsBl::OnType() {
    wxComboBox* type = Combo(IDC_UMB_TYPE);
    const bool linear = type && type->GetSelection() == 1;
    for (int id : {IDC_UMB_PITCH_LABEL, IDC_UMB_POLE_PITCH, IDC_UMB_PITCH_UNIT}) ShowItem(id, linear);
    SetItemText(IDC_UMB_INERTIA_LABEL, linear ? "Mass:" : "Inertia:");
    SetItemText(IDC_UMB_INERTIA_UNIT, linear ? "kg" : "g cm\xC2\xB2");
    SetItemText(IDC_UMB_TC_LABEL, linear ? "Force constant:" : "Torque constant:");
    SetItemText(IDC_UMB_TC_UNIT, linear ? "N/A" : "Nm/A");
    SetItemText(IDC_UMB_COGGING_LABEL, linear ? "Cogging force:" : "Cogging torque:");
    if (!linear) SetItemText(IDC_UMB_COGGING_UNIT, "Nm");
}

void CDlgUserMotorsBl::OnBrake() {
    const bool on = IsItemChecked(IDC_UMB_BRAKE) != 0;
    // These are disabled, not hidden, so their texts stay visible and StoreShown still writes them
    // when the brake is off.
    for (int id : {IDC_UMB_BRAKE_DELAY, IDC_UMB_BRAKE_RESPONSE, IDC_UMB_DELAY_LABEL, IDC_UMB_RESPONSE_LABEL,
                   IDC_UMB_DELAY_UNIT, IDC_UMB_RESPONSE_UNIT, IDC_UMB_DIAGRAM})
        EnableItem(id, on);
}

void CDlgUserMotorsBl::NewMotor() {
    if (readOnly_) return;
    // The motor on show is stored before the dialog asks for a title, as ShowMotor overwrites its
    // fields at the end. A faulty number stops the new motor before anything is added.
    if (!StoreChecked()) return;
    std::string title, id;
    if (!AskNewMotor("Add new motor", platform::MB_ICONEXCLAMATION, title, id)) return;
    CXmlNode* motor = AddMotor(kBrushlessGroup, title, id);
    // Zeros give the new motor a valid number in each of these attributes, and make it a rotary
    // motor without a brake. Manufacturer, model and rotation are not set here; StoreShown writes
    // them later.
    for (const char* name :
         {"MotorType", "Poles", "StallCurrent", "MotorPeakCurrent", "Inertia", "Inductance", "Resistance",
          "TorqueConstant", "CoggingTorque", "RatedSpeed", "FaultTemperatureThrs",
          "MotorTemperatureSensorType", "MotorFaultTemperatureThrsOhm", "SensorCode", "BrakeDelayTime",
          "BrakeResponseTime", "BrakeType"})
        motor->SetAttribute(name, "0");
    // Called after AddMotor has set the title, which the list entry shows. The entry goes to the
    // end, so the new motor's index is the size less one.
    AddToList(motor);
    const int index = static_cast<int>(nodes_.size()) - 1;
    SelectListEntry(index);
    ShowMotor(index);
}

void CDlgUserMotorsBl::RemoveMotor() {
    // Nothing is stored first, since the fields belong to the motor that is about to go. A
    // negative result means that nothing was removed: no motor was selected, the user declined or
    // the file is read-only.
    if (RemoveSelectedMotor("Remove motor %s.\r\nConfirm?") < 0) return;
    // The removed node is gone: nothing may be stored back into it.
    shown_ = -1;
    // The first remaining motor takes over the controls. With an empty list shown_ stays -1, and
    // later stores find no motor.
    if (!nodes_.empty()) {
        SelectListEntry(0);
        ShowMotor(0);
    }
}

void CDlgUserMotorsBl::OnOK() {
    // A faulty number or a failed save leaves the dialog open with the edits still in doc_, so the
    // user can correct and try again.
    if (readOnly_ || !StoreChecked()) return;
    if (!SaveOrTell("Save motor", platform::MB_ICONEXCLAMATION)) return;
    EndDialog(platform::IDOK);
}

void CDlgUserMotorsBl::OnCancel() {
    // A newer file cannot have been edited here, so there is nothing to ask about.
    if (readOnly_) {
        EndDialog(platform::IDCANCEL);
        return;
    }
    // Stored without the number check, so that a faulty text still counts as a change and leads to
    // the question.
    StoreShown();
    // The comparison reads the file again, so it is against what is on disk now and not what was
    // loaded when the dialog opened.
    if (!SameAsUserFile(qd_, doc_)) {
        const int answer = platform::Prompts().MessageBox(
            kModifiedQuestion, "User motors", platform::MB_YESNOCANCEL | platform::MB_ICONEXCLAMATION);
        // Saving takes numbers only; the dialog stays for the user to correct the field.
        if (answer == platform::IDYES &&
            (!CheckNumbers(kBlNumbers, "User motors") ||
             !SaveOrTell("User motors", platform::MB_ICONERROR,
                         "Error writing file " +
                             (qd_.UserMotorFolder() / drive::CMotorDatabase::kUserFile).string())))
            return;
    }
    EndDialog(platform::IDCANCEL);
}

}  // namespace config
