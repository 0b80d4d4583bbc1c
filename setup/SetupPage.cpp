#include "setup/SetupPage.h"

#include <wx/panel.h>
#include <wx/window.h>

#include "setup/DriveSetupSheet.h"

namespace setup {

CSetupPage::CSetupPage(std::string title, std::vector<platform::ui::ControlSpec> controls,
                       std::vector<drive::ui::Binding> bindings, drive::CQd& qd, std::string helpTopic)
    : DrivePage(std::move(title), std::move(controls), std::move(bindings), qd, std::move(helpTopic)) {}

int CSetupPage::WriteFromSheet() {
    return Write() ? 0 : 1;
}

void CSetupPage::LeaveModified() {
    CancelEdit();
}

bool CSetupPage::IsVisible() const {
    return IsCreated() && Wx()->IsShown();
}

CPS_DriveSetup* CSetupPage::SetupSheet() const {
    return dynamic_cast<CPS_DriveSetup*>(Sheet());
}

bool CSetupPage::OnInitDialog() {
    OnMessageId(kDropFocusMessage, [this](uintptr_t, intptr_t) -> intptr_t {
        // Away from every control of the page, onto the page itself.
        if (IsCreated()) {
            const wxWindow* focus = wxWindow::FindFocus();
            auto* panel = dynamic_cast<wxPanel*>(Wx());
            if (focus != nullptr && panel != nullptr && Wx()->IsDescendant(const_cast<wxWindow*>(focus)))
                panel->SetFocusIgnoringChildren();
        }
        return 0;
    });
    return DrivePage::OnInitDialog();
}

bool CSetupPage::OnSetActive() {
    if (!DrivePage::OnSetActive()) return false;
    Post(kDropFocusMessage);
    return true;
}

}  // namespace setup
