// Connecting: over the serial port SIM0, over the box's Modbus TCP, and the main page that then
// shows the drive and keeps refreshing.
#include "app/MainDlgStatus.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

bool Filled(const std::string& text) {
    return !text.empty() && text.find("read error") == std::string::npos;
}

}  // namespace

JOURNEY(Connect, OverSerialSim0) {
    ASSERT_TRUE(ConnectOverSerial());
    EXPECT_NE(FrameTitle().find("Simulated"), std::string::npos) << FrameTitle();
    EXPECT_NE(Text("", app::IDC_MAIN_IDENTITY).find("Simulated servo drive"), std::string::npos)
        << Text("", app::IDC_MAIN_IDENTITY);
}

JOURNEY(Connect, OverBoxModbusTcp) {
    ASSERT_TRUE(ConnectOverTcp());
    EXPECT_NE(FrameTitle().find("Simulated"), std::string::npos) << FrameTitle();
}

// The main page fills within 5 s and refreshes: a value that moves in the drive moves on the page.
JOURNEY(MainPage, FillsAndRefreshes) {
    ASSERT_TRUE(ConnectOverSerial());
    EXPECT_TRUE(WaitForText("", app::IDC_MAIN_STATE, Filled, kShort, "the drive state"));
    EXPECT_TRUE(WaitForText("", app::IDC_MAIN_POSITION, Filled, kShort, "the position"));
    EXPECT_TRUE(WaitForText("", app::IDC_MAIN_SPEED, Filled, kShort, "the speed"));
    const std::string first = Text("", 753);  // analog input 0, a wave in the drive
    EXPECT_TRUE(WaitForText(
        "", 753, [&](const std::string& t) { return Filled(t) && t != first; }, kShort,
        "analog input 0 moving"));
    Picture("main page");
}
