// Connecting: over the serial port SIM0, over the box's Modbus TCP, and the main page that then
// shows the drive and keeps refreshing.
#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/DlgConnectRequest.h"
#include "app/MainDlgStatus.h"
#include "platform/WireTell.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

bool Filled(const std::string& text) {
    return !text.empty() && text.find("read error") == std::string::npos;
}

// An earlier session connected over SIM0 to node 7.
journey::JourneyOptions SettingsOfAnEarlierSession() {
    journey::JourneyOptions options;
    options.settingsFiles = {{"Tunova.ini",
                              "<TunovaIniFile><MAIN FileVersion=\"9\"/>"
                              "<CONNECTION ChannelName=\"SIM0\" FromNode=\"7\"/>"
                              "<READ_WRITE_VOCABULARY/></TunovaIniFile>"}};
    return options;
}

// The wire exchanges the window thread began since `before`, as the engine told them.
std::vector<std::string> TellsSince(size_t before) {
    return OnGui([before] {
        const std::vector<std::string> all = platform::WireTells();
        return std::vector<std::string>(
            all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
    });
}

}  // namespace

// Every exchange of the connect (identification, the description's conditions, the basic cells,
// the access key, the status groups' first reads) runs off the window thread: the engine tells
// none begun there.
JOURNEY(Connect, OverSerialSim0) {
    const size_t before = OnGui([] { return platform::WireTells().size(); });
    ASSERT_TRUE(ConnectOverSerial());
    EXPECT_EQ(TellsSince(before), std::vector<std::string>{});
    EXPECT_NE(FrameTitle().find("Simulated"), std::string::npos) << FrameTitle();
    EXPECT_NE(Text("", app::IDC_MAIN_IDENTITY).find("Simulated servo drive"), std::string::npos)
        << Text("", app::IDC_MAIN_IDENTITY);
}

JOURNEY(Connect, OverBoxModbusTcp) {
    const size_t before = OnGui([] { return platform::WireTells().size(); });
    ASSERT_TRUE(ConnectOverTcp());
    EXPECT_EQ(TellsSince(before), std::vector<std::string>{});
    EXPECT_NE(FrameTitle().find("Simulated"), std::string::npos) << FrameTitle();
}

// The connect dialog offers the connection the user's settings file holds; the connection made is
// the one the next start offers, and the file keeps it.
JOURNEY_SETUP(Connect, TheLastConnectionIsOfferedAtTheNextStart, (SettingsOfAnEarlierSession())) {
    ASSERT_TRUE(WaitForWindow("Device connection"));
    EXPECT_EQ(Text("Device connection", app::IDC_CONNECT_PORT), "SIM0");
    EXPECT_EQ(Text("Device connection", app::IDC_CONNECT_NODE), "7");
    ASSERT_TRUE(ConnectOverSerial());  // node 1
    ASSERT_TRUE(RestartProgram([&] { return Menu({"File", "Exit"}); }));
    ASSERT_TRUE(WaitForWindow("Device connection"));
    EXPECT_EQ(Text("Device connection", app::IDC_CONNECT_PORT), "SIM0");
    EXPECT_EQ(Text("Device connection", app::IDC_CONNECT_NODE), "1");
    Picture("the last connection offered");
    std::ifstream file(world().SettingsFolder() / "Tunova.ini");
    const std::string settings{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_NE(settings.find("ChannelName=\"SIM0\""), std::string::npos) << settings;
    EXPECT_NE(settings.find("FromNode=\"1\""), std::string::npos) << settings;
    // Offered as it was, it connects again with one click.
    ASSERT_TRUE(Click("Device connection", "Connect"));
    EXPECT_TRUE(WaitForMainPage());
}

// The main page fills within 5 s and refreshes: a value that moves in the drive moves on the page.
JOURNEY(MainPage, FillsAndRefreshes) {
    ASSERT_TRUE(ConnectOverSerial());
    EXPECT_TRUE(WaitForText("", app::IDC_MAIN_STATE, Filled, kLong, "the drive state"));
    EXPECT_TRUE(WaitForText("", app::IDC_MAIN_POSITION, Filled, kLong, "the position"));
    EXPECT_TRUE(WaitForText("", app::IDC_MAIN_SPEED, Filled, kLong, "the speed"));
    const std::string first = Text("", 753);  // analog input 0, a wave in the drive
    EXPECT_TRUE(WaitForText(
        "", 753, [&](const std::string& t) { return Filled(t) && t != first; }, kLong,
        "analog input 0 moving"));
    // The frame opens large enough for the page: nothing of it is cut off or under the output bar.
    for (int id : {app::IDC_MAIN_STATE, app::IDC_MAIN_PLC, app::IDC_MAIN_SHOW_ERRORS, app::IDC_MAIN_FAULT_LED,
                   app::IDC_MAIN_ENABLE_BUTTON, app::IDC_MAIN_IDENTITY, app::IDC_MAIN_IDENTITY_FILE})
        EXPECT_TRUE(WaitFor([&] { return WhollyVisible("", id); }, kLong,
                            "control " + std::to_string(id) + " whole"));
    // The description the drive was matched with.
    EXPECT_EQ(Text("", app::IDC_MAIN_IDENTITY_FILE), "xml: 1234_2_3_1.xml");
    // The README's picture of the main window (scripts/main-window-picture copies it to docs/).
    Picture("main page");
}

// A first run closed before any drive was shown keeps the frame's default size for the next run:
// the frame still grows to show the whole page when the next run shows a drive.
JOURNEY(MainPage, WholeAfterARunThatShowedNoDrive) {
    ASSERT_TRUE(WaitForWindow("Device connection"));
    ASSERT_TRUE(RestartProgram());
    ASSERT_TRUE(ConnectOverSerial());
    EXPECT_TRUE(WaitForText("", app::IDC_MAIN_STATE, Filled, kLong, "the drive state"));
    for (int id : {app::IDC_MAIN_STATE, app::IDC_MAIN_PLC, app::IDC_MAIN_SHOW_ERRORS, app::IDC_MAIN_FAULT_LED,
                   app::IDC_MAIN_ENABLE_BUTTON, app::IDC_MAIN_IDENTITY, app::IDC_MAIN_IDENTITY_FILE})
        EXPECT_TRUE(WaitFor([&] { return WhollyVisible("", id); }, kLong,
                            "control " + std::to_string(id) + " whole"));
    Picture("main page, second run");
}

// The serial port goes away before Connect is pressed: the user reads why the connection failed,
// and is asked again.
JOURNEY(Connect, APortThatVanishedIsTold) {
    ASSERT_TRUE(WaitForWindow("Device connection"));
    drive().Kill();
    ASSERT_TRUE(Choose("Device connection", app::IDC_CONNECT_PORT, "SIM0"));
    ASSERT_TRUE(Type("Device connection", app::IDC_CONNECT_NODE, "1"));
    ASSERT_TRUE(Click("Device connection", "Connect"));
    // Not "busy": the port is gone, and the box says so.
    EXPECT_TRUE(WaitForMessage("No such file or directory"));
    std::vector<std::string> shown = Messages();
    EXPECT_TRUE(shown.size() == 1 && shown[0].find("busy") == std::string::npos)
        << testing::PrintToString(shown);
    ASSERT_TRUE(Answer("OK"));
    // The connection's own failure carries the same reason, then the dialog asks again.
    std::string caption;
    EXPECT_TRUE(WaitForMessage("Error connecting the node:", kLong, &caption));
    EXPECT_EQ(caption, "New Connection");
    shown = Messages();
    EXPECT_TRUE(shown.size() == 1 && shown[0].find("No such file or directory") != std::string::npos)
        << testing::PrintToString(shown);
    ASSERT_TRUE(Answer("OK"));
    EXPECT_TRUE(WaitForWindow("Device connection"));
}
