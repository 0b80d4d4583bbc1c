#include <wx/combobox.h>

#include "config/UserMotorsDlg.h"
#include "drive/Guid.h"
#include "drive/Qd.h"
#include "foundation/XmlAttribute.h"
#include "platform/Prompt.h"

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

void CUserMotorsDialogBase::FillList(CXmlNode* group) {
    if (!group) return;
    for (CXmlNode* motor : group->Children())
        if (motor->Name() == "Motor") AddToList(motor);
}

void CUserMotorsDialogBase::SelectListEntry(int index) {
    if (wxComboBox* list = Combo(IDC_UM_LIST)) list->SetSelection(index);
}

void CUserMotorsDialogBase::RemoveListEntry(int index) {
    if (index < 0 || index >= static_cast<int>(nodes_.size())) return;
    nodes_.erase(nodes_.begin() + index);
    if (wxComboBox* list = Combo(IDC_UM_LIST)) list->Delete(static_cast<unsigned>(index));
}

void CUserMotorsDialogBase::DisableChanges(const std::vector<int>& ids) {
    for (int id : ids) EnableItem(id, false);
}

bool CUserMotorsDialogBase::AskNewMotor(const std::string& duplicateCaption, unsigned icon,
                                        std::string& title, std::string& id) {
    if (!AskUniqueTitle(askTitle_, Wx(), ListTitles(), duplicateCaption, icon, title)) return false;
    id = drive::NewGuidText();
    return !id.empty();
}

bool CUserMotorsDialogBase::Save(std::string* error) {
    if (readOnly_) return false;
    return qd_.SaveUserMotors(doc_, error);
}

}  // namespace config
