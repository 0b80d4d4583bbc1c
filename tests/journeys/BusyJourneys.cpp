// Commands that wait seconds on the drive: while the drive restarts, a busy window names the reset
// that runs, the program keeps painting and answering, and the result comes once the drive is back.
#include <chrono>

#include "app/MainDlgCommands.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

struct ResetRow {
    const char* command;
    const char* busy;     // the busy window's title and text
    const char* caption;  // of the result's message
};

const ResetRow kResets[] = {
    {"Soft reset", app::kSoftResetBusyText, "Soft firmware reset"},
    {"Hard reset", app::kHardResetBusyText, "Hard firmware reset"},
};

}  // namespace

JOURNEY(Busy, ResetsShowWhatRunsWhileTheWindowKeepsPainting) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(WaitForMainPage());
    for (const ResetRow& row : kResets) {
        SCOPED_TRACE(row.command);
        ASSERT_TRUE(Menu({"Drive", row.command}));
        ASSERT_TRUE(WaitForWindow(row.busy, kLong));
        // The window thread answers at once while the drive restarts, and the busy window draws
        // itself (its picture).
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_FALSE(FrameTitle().empty());
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1000));
        Picture(std::string(row.command) + " running");
        std::string caption;
        EXPECT_TRUE(WaitForMessage(app::kResetDoneText, kLong, &caption));
        EXPECT_EQ(caption, row.caption);
        EXPECT_FALSE(WindowShown(row.busy));
        EXPECT_TRUE(Answer("OK"));
        EXPECT_TRUE(WaitForWindowGone(row.caption));
    }
}
