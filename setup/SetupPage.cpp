#include "setup/SetupPage.h"

#include <wx/panel.h>
#include <wx/window.h>

#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "setup/DriveSetupSheet.h"

namespace setup {
namespace {

// The page's own refresh is not entered again while it waits for its group.
class TimerHold {
  public:
    explicit TimerHold(platform::ui::Window& window) : window_(window) { window_.HoldTimers(true); }
    ~TimerHold() { window_.HoldTimers(false); }
    TimerHold(const TimerHold&) = delete;
    TimerHold& operator=(const TimerHold&) = delete;

  private:
    platform::ui::Window& window_;
};

}  // namespace

CSetupPage::CSetupPage(std::string title, std::vector<platform::ui::ControlSpec> controls,
                       std::vector<drive::ui::Binding> bindings, drive::CQd& qd, std::string helpTopic,
                       drive::ui::Cycles cycles)
    : DrivePage(std::move(title), std::move(controls), std::move(bindings), qd, std::move(helpTopic),
                std::move(cycles)) {}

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

void CSetupPage::WriteValues(std::vector<WriteSlot>& slots) {
    DrivePage::WriteValues(slots);
    for (const WriteSlot& slot : slots)
        if (slot.result == 0) {
            if (CPS_DriveSetup* sheet = SetupSheet()) sheet->SetDataChanged();
            return;
        }
}

bool CSetupPage::OffWindowThread() const {
    // A page going away waits here: its cells go with it, and a window being deleted runs no loop.
    return IsCreated() && !IsDestroying() && !Wx()->IsBeingDeleted();
}

int CSetupPage::StartCellGroup(const std::vector<GroupCell>& cells, int32_t cycleMs) {
    drive::CQd& qd = Drive();
    // Starting a cyclic group waits for the engine's cyclic pass under way, one time-out of a
    // silent drive: on a worker while the window keeps painting.
    auto start = [&] {
        const int group = qd.CreateCellGroup();
        if (group < 0) return -1;
        int added = 0;
        for (const auto& [name, cell] : cells)
            if (cell->Read().status != drive::kCellNonexistent &&
                qd.AddCellToGroup(group, name, *cell, 0) >= 0)
                ++added;
        if (added == 0) {
            qd.RemoveGroup(group);
            return -1;
        }
        qd.ExecuteGroup(group, 4, cycleMs);
        return group;
    };
    if (!OffWindowThread()) return start();
    int group = -1;
    const TimerHold hold(*this);
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        group = start();
        return 0;
    });
    return group;
}

void CSetupPage::StopCellGroup(int& group) {
    if (group < 0) return;
    const int removed = group;
    group = -1;
    // Removed before the cells go: the engine writes them no more after this.
    auto remove = [&] {
        Drive().RemoveGroup(removed);
        return 0;
    };
    if (!OffWindowThread()) {
        remove();
        return;
    }
    const TimerHold hold(*this);
    drive::ui::DriveCall(Drive(), Wx()).Run(remove);
}

}  // namespace setup
