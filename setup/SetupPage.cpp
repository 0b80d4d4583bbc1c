#include "setup/SetupPage.h"

#include <wx/panel.h>
#include <wx/window.h>

#include "drive/Qd.h"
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

int CSetupPage::StartCellGroup(const std::vector<GroupCell>& cells, int32_t cycleMs) {
    drive::CQd& qd = Drive();
    const int group = qd.CreateCellGroup();
    if (group < 0) return -1;
    int added = 0;
    for (const auto& [name, cell] : cells)
        if (cell->Read().status != drive::kCellNonexistent && qd.AddCellToGroup(group, name, *cell, 0) >= 0)
            ++added;
    if (added == 0) {
        qd.RemoveGroup(group);
        return -1;
    }
    qd.ExecuteGroup(group, 4, cycleMs);
    return group;
}

void CSetupPage::StopCellGroup(int& group) {
    if (group < 0) return;
    Drive().RemoveGroup(group);
    group = -1;
}

}  // namespace setup
