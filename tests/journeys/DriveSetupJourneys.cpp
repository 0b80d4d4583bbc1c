// Drive -> Drive setup... as a user walks it: the sheet opens once, and closes with its Close.
#include <string>
#include <vector>

#include "setup/DriveSetupSheet.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

constexpr const char* kSheet = "Drive Setup";

}  // namespace

JOURNEY(DriveSetup, TheMenuOpensTheSheetOnceAndCloseEndsIt) {
    ASSERT_TRUE(ConnectOverSerial());
    EXPECT_EQ(MenuItem({"Drive", "Drive setup..."}), ItemState::Enabled);
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kShort));
    std::string title;
    for (const ShownWindow& w : Windows())
        if (w.title.find(kSheet) == 0) title = w.title;
    EXPECT_EQ(title.rfind("Drive Setup - ", 0), 0u) << title;
    EXPECT_FALSE(IsShown(kSheet, setup::IDC_SETUP_WRITE));
    EXPECT_TRUE(IsEnabled(kSheet, setup::IDC_SETUP_SAVE_ALL));
    // A second command shows the same sheet.
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    size_t sheets = 0;
    for (const ShownWindow& w : Windows()) sheets += w.title.find(kSheet) == 0 ? 1 : 0;
    EXPECT_EQ(sheets, 1u);
    Picture("drive_setup_open");
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kShort));
    // Closed without a write: nothing to save is asked.
    EXPECT_TRUE(Messages().empty());
}
