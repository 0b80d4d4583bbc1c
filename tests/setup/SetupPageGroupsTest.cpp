// A setup page's own cyclic groups start and go off the window thread, and its refresh is not
// entered again while it waits: on a silent drive the engine holds a group's start or removal for
// its cyclic pass under way, a link time-out, and the window must go on painting meanwhile.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/timer.h>

#include "drive/ParamCell.h"
#include "drive/Qd.h"
#include "drive/ui/DriveSheet.h"
#include "setup/SetupPage.h"
#include "tests/drive/DriveObjectTestSupport.h"
#include "tests/support/HeldGroupsPort.h"
#include "tests/support/ModalRunner.h"
#include "tests/support/PromptScope.h"
#include "tools/drivesim/SimDriveModel.h"

namespace {

constexpr unsigned kPageTimer = 77;

// A page with one cell of its own in a group of its own, as the control mode or alarm pages keep.
class GroupPage : public setup::CSetupPage {
  public:
    explicit GroupPage(drive::CQd& qd) : CSetupPage("Group page", {}, {}, qd, "") {}
    int group = -1;
    int ticksInsideAWait = 0;
    bool waiting = false;

  protected:
    bool OnSetActive() override {
        if (!CSetupPage::OnSetActive()) return false;
        SetTimer(kPageTimer, 10);
        waiting = true;
        group = StartCellGroup({{"ModeOfOperation", &cell_}}, 100);
        waiting = false;
        return true;
    }
    bool OnKillActive() override {
        if (!CSetupPage::OnKillActive()) return false;
        waiting = true;
        StopCellGroup(group);
        waiting = false;
        KillTimer(kPageTimer);
        return true;
    }
    void OnDestroy() override {
        StopCellGroup(group);
        CSetupPage::OnDestroy();
    }
    void OnTimer(unsigned id) override {
        if (id == kPageTimer && waiting) ++ticksInsideAWait;
        CSetupPage::OnTimer(id);
    }

  private:
    drive::CParamDw cell_;
};

TEST(SetupPageGroups, StartAndStopOffTheWindowThreadWithoutTheirOwnRefresh) {
    platformtest::PromptScope prompts;
    drivesim::SimDriveModel model;
    std::string error;
    ASSERT_TRUE(model.Load(drivetest::SimDescription(), &error)) << error;
    drive::CQd qd(0);
    windowtest::HeldGroupsPort port(model, nullptr, true);
    qd.ConnectionWindow().SetCellPort(&port);
    wxTimer tick;
    tick.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++port.ticks; });
    tick.Start(10);
    GroupPage page(qd), other(qd);
    drive::ui::DriveSheet sheet("Group sheet", drive::ui::DriveSheet::StandardButtons());
    sheet.AddPage(&page);
    sheet.AddPage(&other);
    windowtest::RunModal(sheet, windowtest::ModalOptions{}, [&] {
        EXPECT_EQ(port.held.load(), 1);  // the shown page's group
        EXPECT_GE(page.group, 0);
        // Another tab: the first page's group goes, the other's starts, each on a worker.
        ASSERT_TRUE(sheet.SetActivePage(1));
        EXPECT_EQ(page.group, -1);
        EXPECT_GE(other.group, 0);
        EXPECT_EQ(port.held.load(), 3);
        // Every hold saw the window thread move meanwhile.
        EXPECT_EQ(port.windowThreadMoved.load(), 3);
        // A page going away removes its group in place (its cells go with it).
        port.holding = false;
        EXPECT_TRUE(sheet.ClickButton(platform::IDCANCEL));
    });
    // The page's own timer never ran inside a wait.
    EXPECT_EQ(page.ticksInsideAWait, 0);
    EXPECT_EQ(other.ticksInsideAWait, 0);
    EXPECT_EQ(port.GroupCount(), 0u);
}

}  // namespace
