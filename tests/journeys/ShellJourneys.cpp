// The shell around a connected drive as a user meets it: the main page's panel in the user's units
// and with the drive's I/O functions, the errors and history windows, the About box, a parameter
// write the drive refuses, and a lost drive taken back online.
#include <algorithm>
#include <filesystem>
#include <functional>

#include <wx/frame.h>
#include <wx/toplevel.h>

#include "app/AboutDlg.h"
#include "app/DlgConnectDrive.h"
#include "app/DlgConnectOnline.h"
#include "app/DlgDiagHistory.h"
#include "app/DlgDriveErrors.h"
#include "app/MainDlgStatus.h"
#include "platform/ui/CommonDialogs.h"
#include "tests/journeys/Journey.h"
#include "tests/support/ClipboardLock.h"

using namespace journey;

namespace {

namespace fs = std::filesystem;

bool Filled(const std::string& text) {
    return !text.empty() && text.find("error") == std::string::npos;
}

}  // namespace

class Shell : public Journey {};

// The status row's units, the chosen variables in the same units as the status row, and the I/O
// points named by the functions the drive has now, also after the drive's configuration changes.
TEST_F(Shell, MainPageShowsTheUsersUnitsAndTheDrivesFunctions) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(WaitForText("", app::IDC_MAIN_SPEED_UNIT, Filled, kLong, "the speed unit"));
    ASSERT_TRUE(WaitForText("", app::IDC_MAIN_POSITION_UNIT, Filled, kLong, "the position unit"));
    const std::string positionUnit = Text("", app::IDC_MAIN_POSITION_UNIT);
    const std::string speedUnit = Text("", app::IDC_MAIN_SPEED_UNIT);
    // The first two chosen variables are the actual position and velocity: shown as the status
    // row shows them, under the same unit.
    EXPECT_TRUE(WaitForText(
        "", app::kShowUnitIds[0], [&](const std::string& t) { return t == positionUnit; }, kLong,
        "the position variable's unit"));
    EXPECT_TRUE(WaitForText(
        "", app::kShowUnitIds[1], [&](const std::string& t) { return t == speedUnit; }, kLong,
        "the velocity variable's unit"));
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::string shown = Text("", app::kShowValueIds[0]);
            return Filled(shown) && shown == Text("", app::IDC_MAIN_POSITION);
        },
        kLong, "the position variable as the status row shows it"));
    // The drive runs a program machine: its state is shown.
    EXPECT_TRUE(WaitForText("", app::IDC_MAIN_PLC, Filled, kLong, "the program's state"));

    // Input 1 is disabled; the drive makes it the positive limit switch.
    EXPECT_TRUE(WaitForText(
        "", app::kInputLabelIds[1], [](const std::string& t) { return t == "Disabled"; }, kLong,
        "input 1's function"));
    ASSERT_TRUE(drive().Write("DigitalInput1Function", 2));
    EXPECT_TRUE(WaitForText(
        "", app::kInputLabelIds[1], [](const std::string& t) { return t == "Positive limit switch"; }, kLong,
        "input 1's new function"));
    Picture("main page");
}

// The drive's outputs are buttons that show their lamp: a click sets the output in the drive, and the
// lamp follows; a second click clears it.
TEST_F(Shell, AnOutputsButtonShowsItsLampAndAClickWritesTheOutput) {
    ASSERT_TRUE(ConnectOverSerial());
    constexpr int kPoint = 8;  // the drive's first output
    const int button = app::kOutputButtonIds[kPoint];
    ASSERT_TRUE(WaitFor([&] { return IsShown("", button); }, kLong, "the output's button"));
    const auto lamp = [&] { return PictureColour("", button); };
    ASSERT_TRUE(lamp().has_value());
    const uint32_t off = *lamp();
    const auto outputSet = [](int64_t outputs) { return (outputs >> (16 + kPoint) & 1) != 0; };
    ASSERT_FALSE(outputSet(Drive("DigitalOutputStatus").value_or(0)));
    ASSERT_TRUE(ClickId("", button));
    EXPECT_TRUE(WaitForDrive("DigitalOutputStatus", outputSet));
    EXPECT_TRUE(WaitFor([&] { return lamp().has_value() && *lamp() != off && (*lamp() >> 16) > 0xA0; }, kLong,
                        "the output's lamp red"));
    Picture("output set");
    ASSERT_TRUE(ClickId("", button));
    EXPECT_TRUE(WaitForDrive("DigitalOutputStatus", [&](int64_t v) { return !outputSet(v); }));
    EXPECT_TRUE(WaitFor([&] { return lamp() == off; }, kLong, "the output's lamp off again"));
}

// "Show errors": the drive lets its faults be reset. "History...": the drive's messages, copied
// as JSON, deleted in the drive; the window follows its size.
JOURNEY_WITH(Shell, ErrorsAndHistoryWindows, ({"--inject", "diag-messages=3"})) {
    const windowtest::ClipboardLock clipboard;
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Click("", "Show errors"));
    ASSERT_TRUE(WaitForWindow("Show errors"));
    EXPECT_TRUE(IsEnabled("Show errors", app::IDC_ERRORS_RESET));
    ASSERT_TRUE(CloseWindows());

    ASSERT_TRUE(WaitFor([&] { return IsShown("", app::IDC_MAIN_HISTORY); }, kLong, "History..."));
    ASSERT_TRUE(Click("", "History..."));
    ASSERT_TRUE(WaitForWindow("Diagnosis History"));
    ASSERT_TRUE(WaitForText(
        "Diagnosis History", app::IDC_DIAG_TOTAL, [](const std::string& t) { return t == "3 messages"; },
        kLong, "three messages"));
    ASSERT_TRUE(Click("Diagnosis History", "Copy all"));
    EXPECT_TRUE(WaitForText(
        "Diagnosis History", app::IDC_DIAG_STATUS,
        [](const std::string& t) { return t == "Data copied to Clipboard"; }, kLong, "the copy"));
    const std::string copied = OnGui([] { return platform::ui::GetClipboardText().value_or(""); });
    EXPECT_EQ(copied.rfind("[\r\n{\r\n \"Type\": \"", 0), 0u) << copied;
    EXPECT_NE(copied.find(",\r\n \"TimeStamp\": \""), std::string::npos) << copied;
    EXPECT_EQ(copied.substr(copied.size() > 4 ? copied.size() - 4 : 0), "}\r\n]") << copied;

    // A larger window (its border dragged): the buttons follow its corner, the list takes the room.
    const auto closeAndList = [] {
        std::pair<wxPoint, wxSize> seen;
        for (wxWindow* top : wxTopLevelWindows)
            if (top->GetLabel() == "Diagnosis History") {
                if (wxWindow* close = top->FindWindow(app::IDC_DIAG_CLOSE)) seen.first = close->GetPosition();
                if (wxWindow* list = top->FindWindow(app::IDC_DIAG_GRID)) seen.second = list->GetSize();
            }
        return seen;
    };
    const auto before = OnGui(closeAndList);
    OnGui([] {
        for (wxWindow* top : wxTopLevelWindows)
            if (top->GetLabel() == "Diagnosis History") top->SetSize(top->GetSize() + wxSize(120, 60));
    });
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto after = closeAndList();
            return after.first == before.first + wxPoint(120, 60) &&
                   after.second == before.second + wxSize(120, 60);
        },
        kLong, "Close at the corner and the list larger"));
    Picture("history larger");

    // Delete: the drive's history is cleared.
    ASSERT_TRUE(Click("Diagnosis History", "Delete"));
    EXPECT_TRUE(WaitForText(
        "Diagnosis History", app::IDC_DIAG_TOTAL, [](const std::string& t) { return t == "0 messages"; },
        kLong, "no messages"));
    EXPECT_EQ(Text("Diagnosis History", app::IDC_DIAG_STATUS), "No message");
    // With nothing to copy the clipboard keeps what it had.
    OnGui([] { platform::ui::SetClipboardText("kept"); });
    ASSERT_TRUE(Click("Diagnosis History", "Copy all"));
    EXPECT_EQ(OnGui([] { return platform::ui::GetClipboardText().value_or(""); }), "kept");
}

// About: the product, its copyright and the library's own version.
TEST_F(Shell, AboutNamesTheProductAndItsParts) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Help", "About Tunova..."}));
    ASSERT_TRUE(WaitForWindow("About Tunova"));
    EXPECT_EQ(Text("About Tunova", app::IDC_ABOUT_PRODUCT).rfind("Tunova 1.", 0), 0u);
    EXPECT_NE(Text("About Tunova", app::IDC_ABOUT_COPYRIGHT).find("Copyright"), std::string::npos);
    EXPECT_NE(Text("About Tunova", app::IDC_ABOUT_COMPONENTS).find("Linkora 1."), std::string::npos);
}

// A parameter the drive refuses: the download lists it in the write errors report.
JOURNEY_WITH(Shell, ARefusedParameterIsReported, ({"--inject", "refuse-write=KP_IQ"})) {
    ASSERT_TRUE(ConnectOverSerial());
    const fs::path file = world().Documents() / "drive.xml";
    ASSERT_TRUE(Menu({"File", "Save/Export parameters..."}));
    ASSERT_TRUE(WaitForWindow("Export parameters"));
    ASSERT_TRUE(ChooseFile(file));
    ASSERT_TRUE(WaitForMessage("Parameters file successfully exported"));
    ASSERT_TRUE(CloseWindows());
    ASSERT_TRUE(Menu({"File", "Download parameters file..."}));
    ASSERT_TRUE(WaitForWindow("Download parameters file"));
    ASSERT_TRUE(ChooseFile(file));
    ASSERT_TRUE(WaitForWindow("Write errors report"));
    EXPECT_NE(Text("Write errors report", app::IDC_ERRORS_REPORT_EDIT).find("write error"),
              std::string::npos);
    Picture("write errors report");
    ASSERT_TRUE(Click("Write errors report", "OK"));
    EXPECT_TRUE(WaitForMessage("Some parameters have not been restored"));
}

// The drive lost, the user went offline; once it answers again a new connection offers to take
// it back online.
TEST_F(Shell, ALostDriveIsTakenBackOnline) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(WaitForText("", app::IDC_MAIN_STATE, Filled, kLong, "the drive state"));
    const int port = drive().TcpPort();
    drive().Kill();
    ASSERT_TRUE(WaitForWindow("Target disconnected", 10000));
    ASSERT_TRUE(Click("Target disconnected", "Offline"));
    ASSERT_TRUE(WaitForMessage("Offline mode activated"));
    ASSERT_TRUE(CloseWindows());
    std::string error;
    ASSERT_TRUE(drive().Start(port, &error)) << error;
    ASSERT_TRUE(Menu({"File", "New connection..."}));
    ASSERT_TRUE(WaitForWindow("New connection"));
    ASSERT_TRUE(Click("New connection", "Return online"));
    EXPECT_TRUE(WaitForMessage("Node correctly reconnected"));
    ASSERT_TRUE(CloseWindows());
    EXPECT_TRUE(WaitFor([&] { return FrameTitle().find("O F F L I N E") == std::string::npos; }, kLong,
                        "the online title"));
    // Refreshing again: a value that moves in the drive moves on the page.
    const std::string first = Text("", 753);
    EXPECT_TRUE(WaitForText(
        "", 753, [&](const std::string& t) { return Filled(t) && t != first; }, kLong,
        "analog input 0 moving again"));
}

// Installed without the fieldbus channel library: the connect dialog offers to install its
// communication client, and opens the installer when the user agrees; nothing connects.
static const journey::RegisterOptions kWithoutLibrary("Shell.WithoutTheLibraryItsInstallIsOffered",
                                                      journey::JourneyOptions{{}, {}, {}, true});
TEST_F(Shell, WithoutTheLibraryItsInstallIsOffered) {
    ASSERT_TRUE(WaitForWindow("Device connection"));
    const std::vector<std::string> ports = Items("Device connection", app::IDC_CONNECT_PORT);
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(ports.back(), "Linkora");
    const size_t browsed = Browsed().size();
    ASSERT_TRUE(Choose("Device connection", app::IDC_CONNECT_PORT, "Linkora"));
    ASSERT_TRUE(WaitForMessage("To use Linkora it must be installed first."));
    ASSERT_TRUE(Answer("Yes"));
    EXPECT_TRUE(WaitForBrowsed("Extra/GvtCliSetup.deb", browsed));
    EXPECT_FALSE(IsEnabled("Device connection", app::IDC_CONNECT_CONNECT));
    Picture("install offer");
}

// File > Exit ends the program even when a window the frame does not own is left behind, hidden
// (the program would otherwise stay running unseen, holding its port); the next start is clean.
TEST_F(Shell, ExitEndsTheProgramWithAHiddenWindowLeftBehind) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(RunOnGui([] { new wxFrame(nullptr, wxID_ANY, "left behind"); }));
    ASSERT_TRUE(RestartProgram([&] { return Menu({"File", "Exit"}); }));
    bool leftOver = true;
    ASSERT_TRUE(RunOnGui([&] {
        leftOver = std::any_of(wxTopLevelWindows.begin(), wxTopLevelWindows.end(),
                               [](wxWindow* w) { return w->GetLabel() == "left behind"; });
    }));
    EXPECT_FALSE(leftOver) << "the window left behind went with the program";
}
