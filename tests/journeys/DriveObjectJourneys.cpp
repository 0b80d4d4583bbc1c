// What the drive object keeps for the user: the program-wide settings of an earlier session and the
// connected device's own settings (read at connect, written at close), the user and access level in
// the status bar, and the firmware download dialog with the drive's firmware state and its help.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/MainDlgStatus.h"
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

}  // namespace

JOURNEY_SETUP(Settings, AnEarlierSessionsSettingsAreReadAndTheDevicesWrittenAtClose, (kEarlierSession)) {
    ASSERT_TRUE(ConnectOverSerial());
    // The shown variables the settings chose, told by their units.
    EXPECT_TRUE(WaitForText(
        "", app::kShowUnitIds[0], [](const std::string& t) { return t == "V"; }, kShort,
        "DC bus voltage shown first"));
    EXPECT_TRUE(WaitForText(
        "", app::kShowUnitIds[1], [](const std::string& t) { return t == "A"; }, kShort,
        "the actual current shown second"));
    EXPECT_TRUE(WaitForText(
        "", app::kShowUnitIds[2], [](const std::string& t) { return t == "degC"; }, kShort,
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
        kShort, "the firmware state by its text"));
    Picture("download firmware");
    const size_t browsed = Browsed().size();
    ASSERT_TRUE(Click("Download firmware", "Help"));
    EXPECT_TRUE(WaitForBrowsed("/Tarvik/ID_SEZ_FWUpdate.html", browsed, kShort));
    ASSERT_TRUE(Click("Download firmware", "Close"));
    EXPECT_TRUE(WaitForWindowGone("Download firmware"));
    // The main page goes on with the drive.
    EXPECT_TRUE(WaitForMainPage());
}
