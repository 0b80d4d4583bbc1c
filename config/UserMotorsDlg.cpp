/*
 * Runs the stepper motor dialog: it lays out the controls, shows one stored motor at a time and
 * edits the list. All changes go to the in-memory document first; the file is written once, when
 * the dialog closes. Typed text stays in the controls until Write values checks it and copies it
 * into the selected motor's node, so choosing another motor before that replaces it. The sensor
 * and resolution combos work by index into value lists read from the drive data, which must be
 * filled before a motor is shown.
 */
#include "config/UserMotorsDlg.h"

#include <wx/combobox.h>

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

// Id of the motor group in the user file. OnInitDialog reads the list from this group and NewMotor
// adds to it, so both must use the same text.
constexpr const char* kStepperGroup = "stepper";

// The edit fields and their attributes, in the order a new motor lists them.
const std::vector<MotorField> kStepperFields = {
    {IDC_UM_MANUFACTURER, "Manufacturer", "Manufacturer"},
    {IDC_UM_MODEL, "Model", "Model"},
    {IDC_UMS_INERTIA, "Inertia", "Inertia"},
    {IDC_UMS_INDUCTANCE, "Inductance", "Inductance"},
    {IDC_UMS_RESISTANCE, "Resistance", "Resistance"},
    {IDC_UMS_RATED_CURRENT, "RatedCurrent", "Rated current"},
    {IDC_UMS_HOLD_TORQUE, "HoldTorque", "Hold torque"},
    {IDC_UMS_DETENT_TORQUE, "DetentTorque", "Detent torque"},
};
// Those the file keeps as numbers.
const std::vector<MotorField> kStepperNumbers(kStepperFields.begin() + 2, kStepperFields.end());

// Builds the dialog from parallel rows of label, field and unit. Controls with id -1 are fixed
// text that no code addresses. The combos start empty and are filled in OnInitDialog, and the note
// stays hidden until a motor needs it. Close carries IDCANCEL, so it ends in OnCancel, where the
// saving is done.
platform::ui::DialogSpec StepperSpec() {
    std::vector<platform::ui::ControlSpec> c = {
        {-1, ControlKind::Static, "Motor:", 0, DluRect{7, 9, 50, 8}},
        {IDC_UM_LIST, ControlKind::Combo, "", st::DropList, DluRect{70, 7, 170, 14}},
        {-1, ControlKind::Static, "Manufacturer:", 0, DluRect{7, 29, 60, 8}},
        {IDC_UM_MANUFACTURER, ControlKind::Edit, "", 0, DluRect{70, 27, 170, 13}},
        {-1, ControlKind::Static, "Model:", 0, DluRect{7, 47, 60, 8}},
        {IDC_UM_MODEL, ControlKind::Edit, "", 0, DluRect{70, 45, 170, 13}},
        {-1, ControlKind::Static, "Rated current:", 0, DluRect{7, 67, 60, 8}},
        {IDC_UMS_RATED_CURRENT, ControlKind::Edit, "", 0, DluRect{70, 65, 60, 13}},
        {-1, ControlKind::Static, "A", 0, DluRect{134, 67, 30, 8}},
        {-1, ControlKind::Static, "Hold torque:", 0, DluRect{7, 85, 60, 8}},
        {IDC_UMS_HOLD_TORQUE, ControlKind::Edit, "", 0, DluRect{70, 83, 60, 13}},
        {-1, ControlKind::Static, "Nm", 0, DluRect{134, 85, 30, 8}},
        {-1, ControlKind::Static, "Detent torque:", 0, DluRect{7, 103, 60, 8}},
        {IDC_UMS_DETENT_TORQUE, ControlKind::Edit, "", 0, DluRect{70, 101, 60, 13}},
        {-1, ControlKind::Static, "Nm", 0, DluRect{134, 103, 30, 8}},
        {-1, ControlKind::Static, "Inertia:", 0, DluRect{7, 121, 60, 8}},
        {IDC_UMS_INERTIA, ControlKind::Edit, "", 0, DluRect{70, 119, 60, 13}},
        {-1, ControlKind::Static, "g cm\xC2\xB2", 0, DluRect{134, 121, 30, 8}},
        {-1, ControlKind::Static, "Inductance:", 0, DluRect{7, 139, 60, 8}},
        {IDC_UMS_INDUCTANCE, ControlKind::Edit, "", 0, DluRect{70, 137, 60, 13}},
        {-1, ControlKind::Static, "mH", 0, DluRect{134, 139, 30, 8}},
        {-1, ControlKind::Static, "Resistance:", 0, DluRect{7, 157, 60, 8}},
        {IDC_UMS_RESISTANCE, ControlKind::Edit, "", 0, DluRect{70, 155, 60, 13}},
        {-1, ControlKind::Static, "ohm", 0, DluRect{134, 157, 30, 8}},
        {-1, ControlKind::GroupBox, "Sensor", 0, DluRect{7, 175, 233, 48}},
        {-1, ControlKind::Static, "Sensor code:", 0, DluRect{14, 189, 55, 8}},
        {IDC_UMS_SENSOR, ControlKind::Combo, "", st::DropList, DluRect{70, 187, 160, 14}},
        {-1, ControlKind::Static, "Resolution:", 0, DluRect{14, 207, 55, 8}},
        {IDC_UMS_RESOLUTION, ControlKind::Combo, "", st::DropList, DluRect{70, 205, 70, 14}},
        {-1, ControlKind::Static, "count/rev (pulse/rev x4)", 0, DluRect{144, 207, 90, 8}},
        {IDC_UM_NEW, ControlKind::Button, "New motor", 0, DluRect{250, 7, 60, 14}},
        {IDC_UM_REMOVE, ControlKind::Button, "Remove motor", 0, DluRect{250, 25, 60, 14}},
        {IDC_UMS_WRITE, ControlKind::Button, "Write values", 0, DluRect{250, 43, 60, 14}},
        {platform::IDCANCEL, ControlKind::Button, "Close", 0, DluRect{250, 209, 60, 14}},
        {IDC_UM_NOTE, ControlKind::Static, "", st::Hidden, DluRect{7, 229, 303, 18}},
    };
    // The size leaves a margin around the outermost controls: the buttons end at 250 + 60 = 310 of
    // 317, the note at 229 + 18 = 247 of 250.
    return {"User motors", DluRect{0, 0, 317, 250}, std::move(c)};
}

// Returns the index of the first equal entry. The -1 for no match can go straight to a combo's
// SetSelection, where it means nothing selected.
int IndexOf(const std::vector<std::string>& values, const std::string& value) {
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] == value) return static_cast<int>(i);
    return -1;
}

}  // namespace

// Connects the list and the buttons. The edit fields have no handler, so typing changes neither
// the document nor the state of the dialog.
CdlgUserMotors::CdlgUserMotors(drive::CQd& qd) : CUserMotorsDialogBase(qd, StepperSpec()) {
    OnCommand(IDC_UM_LIST, Notify::SelChanged, [this] { ShowMotor(); });
    OnCommand(IDC_UM_NEW, Notify::Clicked, [this] { NewMotor(); });
    OnCommand(IDC_UMS_WRITE, Notify::Clicked, [this] { WriteValues(); });
    OnCommand(IDC_UM_REMOVE, Notify::Clicked, [this] { RemoveMotor(); });
}

// Fills the motor list and both combos, then shows the first motor. That order matters: ShowMotor
// picks combo entries by their index in the value lists.
bool CdlgUserMotors::OnInitDialog() {
    // The base call comes first because the steps after it reach into the dialog's controls.
    const bool result = Dialog::OnInitDialog();
    if (LoadDocument())
        FillList(FindMotorGroup(doc_.Root(), kStepperGroup));
    else
        DisableChanges({IDC_UM_NEW, IDC_UM_REMOVE, IDC_UMS_WRITE});
    // Titles and values come back as two lists that run side by side: the combo shows title i, and
    // value i is what the motor stores. Appending the titles in list order keeps that match, so
    // neither list may be sorted or filtered alone.
    const foundation::CXmlNode* data = qd_.DriveData();
    drive::CDriveDescription::GetSetupList(data, "MotorSensor", sensorTitles_, sensorValues_, nullptr,
                                           nullptr, nullptr, nullptr, nullptr);
    drive::CDriveDescription::GetSetupList(data, "Sensorresolution", resolutionTitles_, resolutionValues_,
                                           nullptr, nullptr, nullptr, nullptr, nullptr);
    if (wxComboBox* sensor = Combo(IDC_UMS_SENSOR))
        for (const std::string& t : sensorTitles_) sensor->Append(wxString::FromUTF8(t));
    if (wxComboBox* resolution = Combo(IDC_UMS_RESOLUTION))
        for (const std::string& t : resolutionTitles_) resolution->Append(wxString::FromUTF8(t));
    // An empty list leaves the fields blank; there is no entry to select.
    if (!nodes_.empty()) {
        SelectListEntry(0);
        ShowMotor();
    }
    return result;
}

// Copies the selected motor from the document into the controls, replacing what was typed there.
// Without a selected motor the controls stay as they are.
void CdlgUserMotors::ShowMotor() {
    const int index = ListSelection();
    const CXmlNode* motor = MotorAt(index);
    if (motor == nullptr) return;
    for (const MotorField& f : kStepperFields) SetItemText(f.id, motor->GetAttribute(f.attribute));
    ShowStoredNonNumbers(motor, kStepperNumbers);
    if (wxComboBox* sensor = Combo(IDC_UMS_SENSOR)) {
        const std::string value = motor->GetAttribute("MotorSensor");
        // A motor without a sensor value shows the first entry, the same one NewMotor would give
        // it. A value the drive data doesn't list gives -1 and a blank combo, and WriteValues then
        // leaves the stored value alone.
        sensor->SetSelection(value.empty() ? (sensor->GetCount() > 0 ? 0 : -1)
                                           : IndexOf(sensorValues_, value));
    }
    if (wxComboBox* resolution = Combo(IDC_UMS_RESOLUTION)) {
        const std::string value = motor->GetAttribute("Sensorresolution");
        // Same rule as for the sensor: missing means the first entry, unknown means no selection.
        resolution->SetSelection(value.empty() ? (resolution->GetCount() > 0 ? 0 : -1)
                                               : IndexOf(resolutionValues_, value));
    }
}

// Adds a motor with complete default attributes, then selects and shows it. It is part of the
// document at once and is saved on closing even if Write values is never pressed.
void CdlgUserMotors::NewMotor() {
    if (readOnly_) return;
    std::string title, id;
    if (!AskNewMotor("Add new motor", platform::MB_ICONEXCLAMATION, title, id)) return;
    CXmlNode* motor = AddMotor(kStepperGroup, title, id);
    // Manufacturer and Model start empty, so WriteValues refuses this motor until the user has
    // filled in both.
    motor->SetAttribute("Manufacturer", "");
    motor->SetAttribute("Model", "");
    for (const char* name :
         {"Inertia", "Inductance", "Resistance", "RatedCurrent", "HoldTorque", "DetentTorque"})
        motor->SetAttribute(name, "0");
    // An empty value list has no front entry, so the attribute is left out in that case.
    if (!sensorValues_.empty()) motor->SetAttribute("MotorSensor", sensorValues_.front());
    if (!resolutionValues_.empty()) motor->SetAttribute("Sensorresolution", resolutionValues_.front());
    AddToList(motor);
    // AddToList put the motor at the end, so its index is the count less one: with three motors in
    // the list, index 2.
    SelectListEntry(static_cast<int>(nodes_.size()) - 1);
    ShowMotor();
}

// Checks everything before it stores anything, so a refused write leaves the motor unchanged. The
// checks run in order: no field empty, a motor selected, every number valid. The result stays in
// the document until OnCancel saves it.
void CdlgUserMotors::WriteValues() {
    if (readOnly_) return;
    for (const MotorField& f : kStepperFields) {
        if (GetItemText(f.id).empty()) {
            platform::Prompts().MessageBox("Empty required field(s)", "Update values",
                                           platform::MB_OK | platform::MB_ICONERROR);
            return;
        }
    }
    // The node is looked up from the list at this moment, so the values go to the motor now
    // selected there.
    CXmlNode* motor = MotorAt(ListSelection());
    if (motor == nullptr) {
        platform::Prompts().MessageBox("No motor selected; please select one", "Update values",
                                       platform::MB_OK | platform::MB_ICONERROR);
        return;
    }
    // Text that is no number would reach a drive as motor data.
    if (!CheckNumbers(kStepperNumbers, "Update values")) return;
    motor->SetAttribute("Manufacturer", GetItemText(IDC_UM_MANUFACTURER));
    motor->SetAttribute("Model", GetItemText(IDC_UM_MODEL));
    motor->SetAttribute("RatedCurrent", GetItemText(IDC_UMS_RATED_CURRENT));
    motor->SetAttribute("HoldTorque", GetItemText(IDC_UMS_HOLD_TORQUE));
    motor->SetAttribute("DetentTorque", GetItemText(IDC_UMS_DETENT_TORQUE));
    // No other step in this dialog sets or reads MotorType; a motor that carries it loses it on
    // its first write.
    motor->RemoveAttribute("MotorType");
    motor->SetAttribute("Inertia", GetItemText(IDC_UMS_INERTIA));
    motor->SetAttribute("Inductance", GetItemText(IDC_UMS_INDUCTANCE));
    motor->SetAttribute("Resistance", GetItemText(IDC_UMS_RESISTANCE));
    // The selection is used only when it is a valid index of the value list. With -1 the attribute
    // keeps its stored text, which preserves a code the combo could not show.
    if (wxComboBox* sensor = Combo(IDC_UMS_SENSOR);
        sensor && sensor->GetSelection() >= 0 &&
        sensor->GetSelection() < static_cast<int>(sensorValues_.size()))
        motor->SetAttribute("MotorSensor", sensorValues_[static_cast<size_t>(sensor->GetSelection())]);
    if (wxComboBox* res = Combo(IDC_UMS_RESOLUTION);
        res && res->GetSelection() >= 0 && res->GetSelection() < static_cast<int>(resolutionValues_.size()))
        motor->SetAttribute("Sensorresolution", resolutionValues_[static_cast<size_t>(res->GetSelection())]);
    // The stored values have just changed, so the note about texts that are no numbers is worked
    // out again.
    ShowStoredNonNumbers(motor, kStepperNumbers);
}

// A negative result means that nothing was removed, because the user declined or no motor was
// selected. Otherwise the first remaining motor is shown, since the old selection is gone. The
// file follows on closing.
void CdlgUserMotors::RemoveMotor() {
    if (RemoveSelectedMotor("Remove motor %s.\r\nConfirm?") < 0) return;
    if (!nodes_.empty()) {
        SelectListEntry(0);
        ShowMotor();
    }
}

// The one place where this dialog saves, covering new, changed and removed motors together.
void CdlgUserMotors::OnCancel() {
    // A file of a newer program stays as it is; a failed save is told and the dialog closes.
    if (!readOnly_)
        SaveOrTell("Save user motor database", platform::MB_ICONERROR, "Error writing the user motor file");
    EndDialog(platform::IDCANCEL);
}

}  // namespace config
