// What the drive object keeps for the user: the program-wide settings of an earlier session and the
// connected device's own settings (read at connect, written at close), the user and access level in
// the status bar, and the firmware download dialog with the drive's firmware state and its help.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/DlgDiagHistory.h"
#include "app/MainDlg.h"
#include "app/MainDlgCommands.h"
#include "app/MainDlgStatus.h"
#include "app/MainFrame.h"
#include "controls/GridCtrl.h"
#include "packages/ui/DlgDownloadFirmware.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An earlier session's program-wide settings and those of the simulated drive's device group (1):
// the main page's third shown variable comes from the first, its first and second from the second.
const JourneyOptions kEarlierSession{
    {},
    "",
    {{"Tunova.ini",
      "<TunovaIniFile><MAIN FileVersion=\"9\"/><CONNECTION/><READ_WRITE_VOCABULARY ShowAddressColumn=\"1\"/>"
      "<VARIABLES Var1=\"\" Var2=\"\" Var3=\"Motor temperature\" Var4=\"\"/></TunovaIniFile>"},
     {"Tunova1.ini",
      "<TunovaIniFile><MAIN FileVersion=\"9\"/><VARIABLES Var1=\"DC bus voltage\" Var2=\"Actual current\" "
      "Var3=\"\" Var4=\"\"/></TunovaIniFile>"}},
    false};

// The diagnosis history's list as the user sees it: a header or a row's text (empty without the window).
std::string HistoryText(int row, int column) {
    app::CMainFrame* frame = app::CMainFrame::Instance();
    app::CPelmoraDlg* dialog = frame != nullptr ? frame->MainDialog() : nullptr;
    app::CdlgDiagHistory* history = dialog != nullptr ? dialog->Commands().DiagHistory() : nullptr;
    controls::CGridCtrl* grid = history != nullptr ? history->Grid() : nullptr;
    return grid != nullptr && row < grid->GetRowCount() ? grid->GetItemText(row, column) : std::string();
}

// The output bar's height on the screen.
int OutputBarHeight() {
    app::CMainFrame* frame = app::CMainFrame::Instance();
    return frame != nullptr && frame->MessageBar() != nullptr ? frame->MessageBar()->GetSize().y : -1;
}

}  // namespace

// The diagnosis history's options of an earlier session (ISO times with microseconds) are those
// the window starts with; the options the user sets are kept for the next.
JOURNEY_SETUP(Settings, TheHistoryOptionsAreKeptInTheProgramsSettings,
              (JourneyOptions{
                  {"--inject", "diag-messages=3"},
                  "",
                  {{"Tunova.ini",
                    "<TunovaIniFile><MAIN "
                    "FileVersion=\"9\"/><CONNECTION/><READ_WRITE_VOCABULARY/><DiagHistory UpdateMs=\"3000\" "
                    "TimeFormat=\"0\" ShowUs=\"1\" Background=\"False\"/></TunovaIniFile>"}},
                  false})) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(WaitFor([&] { return IsShown("", app::IDC_MAIN_HISTORY); }, kLong, "History..."));
    ASSERT_TRUE(Click("", "History..."));
    ASSERT_TRUE(WaitForWindow("Diagnosis History"));
    ASSERT_TRUE(WaitForText(
        "Diagnosis History", app::IDC_DIAG_TOTAL, [](const std::string& t) { return t == "3 messages"; },
        kLong, "three messages"));
    EXPECT_EQ(OnGui([] { return HistoryText(0, 2); }), "Timestamp us");
    const std::string iso = OnGui([] { return HistoryText(1, 2); });
    EXPECT_TRUE(iso.size() == 26 && iso[10] == 'T') << "an ISO time with microseconds: " << iso;
    Picture("history of the earlier session's options");

    ASSERT_TRUE(Click("Diagnosis History", "Options..."));
    ASSERT_TRUE(WaitForWindow("Diagnosis History options"));
    EXPECT_EQ(Text("Diagnosis History options", app::IDC_DIAGOPT_PERIOD), "3000");
    ASSERT_TRUE(Click("Diagnosis History options", "TwinCAT"));
    ASSERT_TRUE(Type("Diagnosis History options", app::IDC_DIAGOPT_PERIOD, "2500"));
    ASSERT_TRUE(Click("Diagnosis History options", "Remains active when the window is closed"));
    Picture("options changed");
    ASSERT_TRUE(Click("Diagnosis History options", "OK"));
    ASSERT_TRUE(WaitForWindowGone("Diagnosis History options"));
    EXPECT_TRUE(WaitFor(
        [] {
            const std::string local = HistoryText(1, 2);
            return !local.empty() && local.find('T') == std::string::npos;
        },
        kLong, "the times in the local form"));

    const std::string kept = ReadFile(world().SettingsFolder() / "Tunova.ini");
    EXPECT_NE(kept.find("UpdateMs=\"2500\""), std::string::npos) << kept;
    EXPECT_NE(kept.find("TimeFormat=\"1\""), std::string::npos) << kept;
    EXPECT_NE(kept.find("ShowUs=\"1\""), std::string::npos) << kept;
    EXPECT_NE(kept.find("Background=\"True\""), std::string::npos) << kept;
}

// The output bar where an earlier session left it; a new connection closes the tool windows and
// keeps the program's settings with the bar's place.
JOURNEY_SETUP(Settings, ANewConnectionKeepsTheSettingsAndClosesTheToolWindows,
              (JourneyOptions{
                  {},
                  "",
                  {{"Tunova.ini",
                    "<TunovaIniFile><MAIN FileVersion=\"9\"/><CONNECTION/><READ_WRITE_VOCABULARY/><Output "
                    "Dock=\"59422\" X=\"0\" "
                    "Y=\"0\" Width=\"560\" Height=\"222\"/></TunovaIniFile>"}},
                  false})) {
    ASSERT_TRUE(ConnectOverSerial());
    EXPECT_TRUE(WaitFor([] { return OutputBarHeight() == 222; }, kLong, "the output bar 222 pixels high"));
    ASSERT_TRUE(WaitFor([&] { return IsShown("", app::IDC_MAIN_HISTORY); }, kLong, "History..."));
    ASSERT_TRUE(Click("", "History..."));
    ASSERT_TRUE(WaitForWindow("Diagnosis History"));
    Picture("history and output bar");

    const std::filesystem::path program = world().SettingsFolder() / "Tunova.ini";
    std::filesystem::remove(program);
    ASSERT_TRUE(Menu({"File", "New connection..."}));
    ASSERT_TRUE(WaitForMessage("Would you like to make a new connection?"));
    ASSERT_TRUE(Answer("OK"));
    ASSERT_TRUE(WaitForWindow("Device connection"));
    EXPECT_FALSE(WindowShown("Diagnosis History"));
    const std::string kept = ReadFile(program);
    EXPECT_NE(kept.find("<Output Dock=\"59422\""), std::string::npos) << kept;
    EXPECT_NE(kept.find("Height=\"222\""), std::string::npos) << kept;
}

JOURNEY_SETUP(Settings, AnEarlierSessionsSettingsAreReadAndTheDevicesWrittenAtClose, (kEarlierSession)) {
    ASSERT_TRUE(ConnectOverSerial());
    // The shown variables the settings chose, told by their units.
    EXPECT_TRUE(WaitForText(
        "", app::kShowUnitIds[0], [](const std::string& t) { return t == "V"; }, kLong,
        "DC bus voltage shown first"));
    EXPECT_TRUE(WaitForText(
        "", app::kShowUnitIds[1], [](const std::string& t) { return t == "A"; }, kLong,
        "the actual current shown second"));
    EXPECT_TRUE(WaitForText(
        "", app::kShowUnitIds[2], [](const std::string& t) { return t == "degC"; }, kLong,
        "the motor temperature shown third"));
    Picture("shown variables of the earlier session");

    // The status bar names the user and the access level, beside the debug log's pane.
    EXPECT_EQ(StatusText(1), "Log active");
    EXPECT_EQ(StatusText(2), "integrator (level 100)");

    // The program-wide settings are kept once the options were seen to.
    const std::filesystem::path program = world().SettingsFolder() / "Tunova.ini";
    std::filesystem::remove(program);
    ASSERT_TRUE(Menu({"Tools", "Options..."}));
    ASSERT_TRUE(WaitForWindow("Options"));
    ASSERT_TRUE(Click("Options", "Close"));
    ASSERT_TRUE(WaitForWindowGone("Options"));
    const std::string kept = ReadFile(program);
    EXPECT_NE(kept.find("<TunovaIniFile"), std::string::npos) << kept;
    EXPECT_NE(kept.find("<UA "), std::string::npos) << "the units chosen" << kept;

    // The device's settings go back to its file when the connection closes.
    const std::filesystem::path device = world().SettingsFolder() / "Tunova1.ini";
    std::filesystem::remove(device);
    ASSERT_TRUE(Menu({"File", "New connection..."}));
    ASSERT_TRUE(WaitForMessage("Would you like to make a new connection?"));
    ASSERT_TRUE(Answer("OK"));
    ASSERT_TRUE(WaitForWindow("Device connection"));
    const std::string written = ReadFile(device);
    EXPECT_NE(written.find("Var1=\"DC bus voltage\""), std::string::npos) << written;
    EXPECT_NE(written.find("Var2=\"Actual current\""), std::string::npos) << written;
    EXPECT_NE(written.find("Var3=\"Motor temperature\""), std::string::npos) << written;
}

// A drive whose firmware updates apply: the download dialog shows the drive's firmware state by the
// description's text, and its help opens the device's firmware update page.
JOURNEY_SETUP(Firmware, TheDialogShowsTheFirmwareStateAndItsHelp,
              (JourneyOptions{
                  {}, "[SOFTWARE\\Varno\\Tunova\\FwUpdate]\nFilterHw=sz:+*\nFilterSw=sz:+*\n", {}, false})) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Download firmware..."}));
    ASSERT_TRUE(WaitForWindow("Download firmware"));
    EXPECT_TRUE(WaitForText(
        "Download firmware", packages::ui::IDC_FWDL_DRIVE_INFO,
        [](const std::string& t) { return t.find("Firmware state: Firmware running") != std::string::npos; },
        kLong, "the firmware state by its text"));
    Picture("download firmware");
    const size_t browsed = Browsed().size();
    ASSERT_TRUE(Click("Download firmware", "Help"));
    EXPECT_TRUE(WaitForBrowsed("/Tarvik/ID_SEZ_FWUpdate.html", browsed, kLong));
    ASSERT_TRUE(Click("Download firmware", "Close"));
    EXPECT_TRUE(WaitForWindowGone("Download firmware"));
    // The main page goes on with the drive.
    EXPECT_TRUE(WaitForMainPage());
}
