// A drive that goes away while connected: the program notices within seconds, asks what to do,
// and takes the drive back once it answers again, or goes on offline.
#include "app/MainDlgStatus.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

bool Filled(const std::string& text) {
    return !text.empty() && text.find("error") == std::string::npos;
}

}  // namespace

class LostDrive : public Journey {
  protected:
    // Connected over the box, the drive loses its power: the reconnect prompt comes within 10 s.
    bool LoseTheDrive() {
        if (!ConnectOverTcp()) return false;
        if (!WaitForText("", app::IDC_MAIN_STATE, Filled, kShort, "the drive state")) return false;
        port_ = drive().TcpPort();
        drive().Kill();
        return WaitForWindow("Target disconnected", 10000);
    }
    int port_ = 0;
};

TEST_F(LostDrive, RetryOnceTheDriveIsBack) {
    ASSERT_TRUE(LoseTheDrive());
    std::string error;
    ASSERT_TRUE(drive().Start(port_, &error)) << error;
    ASSERT_TRUE(Click("Target disconnected", "Retry"));
    EXPECT_TRUE(WaitForMessage("Node correctly reconnected"));
    EXPECT_TRUE(CloseWindows());
    // Refreshing again: a value that moves in the drive moves on the page.
    const std::string first = Text("", 753);
    EXPECT_TRUE(WaitForText(
        "", 753, [&](const std::string& t) { return Filled(t) && t != first; }, kShort,
        "analog input 0 moving again"));
    EXPECT_EQ(FrameTitle().find("OFFLINE"), std::string::npos) << FrameTitle();
}

TEST_F(LostDrive, OfflineKeepsTheSession) {
    ASSERT_TRUE(LoseTheDrive());
    ASSERT_TRUE(Click("Target disconnected", "Offline"));
    EXPECT_TRUE(WaitForMessage("Offline mode activated"));
    EXPECT_TRUE(CloseWindows());
    EXPECT_NE(FrameTitle().find("O F F L I N E"), std::string::npos) << FrameTitle();
    EXPECT_FALSE(WindowShown("Target disconnected"));
}
