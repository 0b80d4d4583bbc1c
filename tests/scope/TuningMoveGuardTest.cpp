// The hold a moving tuning page keeps on its sheet.
#include <gtest/gtest.h>

#include "scope/TuningHost.h"
#include "scope/TuningMoveGuard.h"

using namespace scope;

namespace {

// Keeps what the guard asks for in public fields, with no window behind it. The starting values
// are those of a free sheet: buttons on, no tab singled out (-1), write and cancel hidden.
class FakeHost : public CTuningHost {
  public:
    int ActivePageIndex() const override { return active; }
    void EnableCloseAndSaveAll(bool enable) override { buttons = enable; }
    void EnableOnlyTab(int index) override { onlyTab = index; }
    void ShowWriteAndCancel(bool show) override { writeShown = show; }
    void SetDataChanged() override { changed = true; }
    bool IsOscilloscopeSheet() const override { return true; }

    int active = 2;
    bool buttons = true;
    int onlyTab = -1;
    bool writeShown = false;
    bool changed = false;
};

TEST(TuningMoveGuard, LocksOnTheActivePageAndFreesAll) {
    struct Row {
        int active;
        bool lock;
        bool buttons;
        int onlyTab;
    };
    const Row rows[] = {
        {2, true, false, 2},                         // held on the page that moves
        {0, true, false, 0},  {-1, true, true, -1},  // no active page: nothing to hold on
        {2, false, true, -1}, {-1, false, true, -1},
    };
    for (const Row& row : rows) {
        FakeHost host;
        host.active = row.active;
        // Both fields start at a value the row does not expect, the opposite flag and tab 7. A
        // guard that skips a call therefore fails the row, also where nothing is to be held: with
        // page -1 and lock set it must still give true and -1.
        host.buttons = !row.buttons;
        host.onlyTab = 7;
        LockSheetDuringMove(host, row.lock);
        EXPECT_EQ(host.buttons, row.buttons) << row.active << row.lock;
        EXPECT_EQ(host.onlyTab, row.onlyTab) << row.active << row.lock;
        EXPECT_FALSE(host.writeShown);
    }
}

}  // namespace
