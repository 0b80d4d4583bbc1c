/*
 * Keeps three things in step for the user motor dialogs: the document doc_, the title combo and
 * nodes_, whose pointers lead into doc_. A combo index is also the index in nodes_, so entries are
 * added and removed in both together. LoadDocument has to run before the rest, as it fills doc_
 * and sets readOnly_, which blocks removing and saving. Edits change doc_ at once and reach the
 * disk only through SaveOrTell.
 */
#include <wx/combobox.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "config/UserMotorsDlg.h"
#include "drive/Guid.h"
#include "drive/MotorDatabase.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "foundation/XmlAttribute.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"

using foundation::CXmlNode;

namespace config {

CUserMotorsDialogBase::CUserMotorsDialogBase(drive::CQd& qd, platform::ui::DialogSpec spec)
    : Dialog(std::move(spec)), qd_(qd), askTitle_(NewUserMotorTitleAsker()) {}

wxComboBox* CUserMotorsDialogBase::Combo(int id) const {
    return ItemAs<wxComboBox>(id);
}

std::vector<std::string> CUserMotorsDialogBase::ListTitles() const {
    std::vector<std::string> titles;
    if (wxComboBox* list = Combo(IDC_UM_LIST))
        for (unsigned i = 0; i < list->GetCount(); ++i) titles.push_back(list->GetString(i).utf8_string());
    return titles;
}

int CUserMotorsDialogBase::ListSelection() const {
    wxComboBox* list = Combo(IDC_UM_LIST);
    return list ? list->GetSelection() : -1;
}

// The combo's -1 for "nothing selected" is out of range and gives null, so callers can pass
// ListSelection() on without a test of their own.
CXmlNode* CUserMotorsDialogBase::MotorAt(int index) const {
    return index >= 0 && index < static_cast<int>(nodes_.size()) ? nodes_[static_cast<size_t>(index)]
                                                                 : nullptr;
}

// False tells the dialog to list nothing and to disable its changing buttons; the message about
// the newer file has been shown by then.
bool CUserMotorsDialogBase::LoadDocument() {
    qd_.LoadUserMotors(doc_);
    readOnly_ = IsNewerUserFile(doc_);
    if (readOnly_) ShowNewerFileMessage();
    return !readOnly_;
}

void CUserMotorsDialogBase::AddToList(CXmlNode* motor) {
    nodes_.push_back(motor);
    if (wxComboBox* list = Combo(IDC_UM_LIST))
        list->Append(wxString::FromUTF8(motor->GetAttribute(TitleName())));
}

// Children with another name are passed over, so a position in the list need not be the motor's
// position in its group. A null group, as in a file without that family, leaves the list empty.
void CUserMotorsDialogBase::FillList(CXmlNode* group) {
    if (!group) return;
    for (CXmlNode* motor : group->Children())
        if (motor->Name() == "Motor") AddToList(motor);
}

void CUserMotorsDialogBase::SelectListEntry(int index) {
    if (wxComboBox* list = Combo(IDC_UM_LIST)) list->SetSelection(index);
}

// The same index goes from both lists; otherwise the later titles would lead to the wrong motors.
void CUserMotorsDialogBase::RemoveListEntry(int index) {
    if (MotorAt(index) == nullptr) return;
    nodes_.erase(nodes_.begin() + index);
    if (wxComboBox* list = Combo(IDC_UM_LIST)) list->Delete(static_cast<unsigned>(index));
}

void CUserMotorsDialogBase::DisableChanges(const std::vector<int>& ids) {
    for (int id : ids) EnableItem(id, false);
}

// False when the user cancels or no GUID text could be made. Nothing has been added to the
// document at that point, so the caller can simply return.
bool CUserMotorsDialogBase::AskNewMotor(const std::string& duplicateCaption, unsigned icon,
                                        std::string& title, std::string& id) {
    if (!AskUniqueTitle(askTitle_, Wx(), ListTitles(), duplicateCaption, icon, title)) return false;
    id = drive::NewGuidText();
    return !id.empty();
}

int CUserMotorsDialogBase::RemoveSelectedMotor(const char* question) {
    if (readOnly_) return -1;
    const int index = ListSelection();
    CXmlNode* motor = MotorAt(index);
    if (motor == nullptr) return -1;
    char text[512];
    // The question is a format that must hold exactly one %s, for the title. The index is valid
    // for the titles because MotorAt accepted it and both lists have the same length. A title too
    // long for the buffer is cut.
    std::snprintf(text, sizeof text, question, ListTitles()[static_cast<size_t>(index)].c_str());
    if (platform::Prompts().MessageBox(text, "Remove motor",
                                       platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
        return -1;
    // The node leaves the tree first, then its pointer leaves nodes_. The returned index is 0 or
    // more only after a removal, and the caller must then forget the motor it had on show.
    motor->Remove();
    RemoveListEntry(index);
    return index;
}

// Changes the document only. The caller sets the remaining attributes and then calls AddToList,
// which reads the title back from the node.
CXmlNode* CUserMotorsDialogBase::AddMotor(const std::string& group, const std::string& title,
                                          const std::string& id) {
    CXmlNode* motor = FindOrAddMotorGroup(doc_.Root(), group)->AddChild("Motor");
    motor->SetAttribute(TitleName(), title);
    motor->SetAttribute("id", id);
    return motor;
}

bool CUserMotorsDialogBase::SaveOrTell(const std::string& caption, unsigned icon,
                                       const std::string& failure) {
    if (readOnly_) return false;
    std::string reason;
    int code = -1;
    if (!qd_.SaveUserMotors(doc_, &reason, &code)) {
        char text[64];
        std::snprintf(text, sizeof text, "Error %d saving user motors database.", code);
        // A failure text from the caller replaces the one with the error code; a reason from the
        // save follows on a line of its own.
        const std::string first = failure.empty() ? std::string(text) : failure;
        platform::Prompts().MessageBox(reason.empty() ? first : first + "\n" + reason, caption,
                                       platform::MB_OK | icon);
        return false;
    }
    // Reached only after a successful save, so a failed one does not clear the drive's motor
    // database.
    qd_.ClearMotorDatabase();
    return true;
}

std::string CUserMotorsDialogBase::LabelOf(const MotorField& field) const {
    // With a label id the text is read from the screen, so a message names the field as the user
    // sees it: Inertia is reported as "Mass" while a linear motor is shown.
    std::string label = field.labelId != 0 ? GetItemText(field.labelId) : std::string(field.label);
    while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.pop_back();
    return label;
}

// Returns the end of a sentence that CheckNumbers completes, or an empty text for a good number.
// Infinity and NaN are refused before the comparisons, as NaN would pass both of them. The size
// limit applies to the magnitude, so it holds for negative values too.
std::string MotorNumberFault(const std::string& text, MotorSign sign) {
    const std::optional<double> value = drive::ParseFieldNumber(text);
    if (!value || !std::isfinite(*value)) return "is not a number";
    if (sign == MotorSign::NotNegative && *value < 0.0) return "must not be negative";
    if (std::fabs(*value) > kMotorNumberMost) return "is too large (at most 2147483.647)";
    return "";
}

bool CUserMotorsDialogBase::CheckNumbers(const std::vector<MotorField>& fields, const std::string& caption) {
    for (const MotorField& field : fields) {
        if (!IsItemShown(field.id)) continue;
        // An empty field gives no value (as an attribute the motor lacks); any other text is a
        // number the motor can have: it would be written to a drive as its data.
        const std::string text = platform::Trim(GetItemText(field.id));
        if (text.empty()) continue;
        const std::string fault = MotorNumberFault(text, field.sign);
        if (fault.empty()) continue;
        // Stops at the first fault and puts the focus there, so the user corrects one field at a
        // time.
        platform::Prompts().MessageBox(
            LabelOf(field) + ": \"" + text + "\" " + fault + ". Nothing was saved.", caption,
            platform::MB_OK | platform::MB_ICONWARNING);
        FocusItem(field.id);
        return false;
    }
    return true;
}

// Has to run for each motor shown, since it also clears the note the motor before it left; a null
// motor clears it as well. Only attributes found in the given fields are named, for example "Not a
// number: Poles, Rated speed."
void CUserMotorsDialogBase::ShowStoredNonNumbers(const CXmlNode* motor,
                                                 const std::vector<MotorField>& fields) {
    std::string names;
    if (motor != nullptr) {
        const std::vector<std::string> bad = drive::NonNumericMotorAttributes(*motor);
        for (const MotorField& field : fields)
            if (std::find(bad.begin(), bad.end(), field.attribute) != bad.end()) {
                if (!names.empty()) names += ", ";
                names += LabelOf(field);
            }
    }
    SetItemText(IDC_UM_NOTE, names.empty() ? std::string()
                                           : "Not a number: " + names +
                                                 ". This motor is not offered to a drive until corrected.");
    ShowItem(IDC_UM_NOTE, !names.empty());
}

}  // namespace config
