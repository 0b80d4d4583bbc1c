/*
 * Asks for a motor title in a small modal dialog. The caller may set a title beforehand; it fills
 * the edit field when the dialog opens, and OK stores the entered text for the caller to read.
 */
#include "config/NewUserMotorDlg.h"

#include "platform/Prompt.h"

namespace config {

using platform::ui::ControlKind;
using platform::ui::DluRect;

CdlgNewUserMotor::CdlgNewUserMotor()
    : Dialog({"New user motor",
              DluRect{0, 0, 220, 58},
              {{-1, ControlKind::Static, "New motor title:", 0, DluRect{7, 9, 60, 8}},
               {IDC_NEW_MOTOR_TITLE, ControlKind::Edit, "", 0, DluRect{70, 7, 143, 13}},
               {platform::IDOK, ControlKind::DefaultButton, "OK", 0, DluRect{108, 37, 50, 14}},
               {platform::IDCANCEL, ControlKind::Button, "Cancel", 0, DluRect{163, 37, 50, 14}}}}) {}

bool CdlgNewUserMotor::OnInitDialog() {
    const bool result = Dialog::OnInitDialog();
    SetItemText(IDC_NEW_MOTOR_TITLE, title_);
    FocusItem(IDC_NEW_MOTOR_TITLE);
    return result;
}

void CdlgNewUserMotor::OnOK() {
    const std::string text = GetItemText(IDC_NEW_MOTOR_TITLE);
    // An empty title keeps the dialog open with the focus back in the field. Only the empty text
    // is refused; blanks count as a title.
    if (text.empty()) {
        platform::Prompts().MessageBox("Title Missing", "New user motor",
                                       platform::MB_OK | platform::MB_ICONERROR);
        FocusItem(IDC_NEW_MOTOR_TITLE);
        return;
    }
    title_ = text;
    EndDialog(platform::IDOK);
}

}  // namespace config
