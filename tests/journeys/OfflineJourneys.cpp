// Offline: a session opened from a parameters file this program exported, or from a device
// description chosen in the connect dialog; the title names the drive each time.
#include <filesystem>
#include <string>
#include <vector>

#include "app/DlgConnectRequest.h"
#include "app/MainDlgStatus.h"
#include "packages/ui/ConfigFileDialogs.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

namespace fs = std::filesystem;

}  // namespace

class Offline : public Journey {
  protected:
    // From the connected drive: a new connection, its dialog on the offline entry.
    bool ToTheOfflineEntry() {
        if (!Menu({"File", "New connection..."})) return false;
        if (!WaitForMessage("Would you like to make a new connection?")) return false;
        if (!Answer("OK")) return false;
        if (!WaitForWindow("Device connection")) return false;
        return Choose("Device connection", app::IDC_CONNECT_PORT, "OFFLINE");
    }
    bool GoneOffline() {
        // The choice is taken once its window has gone; the user waits for the button to wake.
        if (!WaitFor([&] { return IsEnabled("Device connection", app::IDC_CONNECT_CONNECT); }, kLong,
                     "'Go offline' enabled"))
            return false;
        if (!Click("Device connection", "Go offline")) return false;
        return WaitFor([&] { return FrameTitle().find("OFFLINE") != std::string::npos; }, kLong,
                       "the offline title");
    }
};

TEST_F(Offline, FromAnExportedParametersFile) {
    ASSERT_TRUE(ConnectOverSerial());
    const fs::path file = world().Documents() / "drive.xml";
    ASSERT_TRUE(Menu({"File", "Save/Export parameters..."}));
    ASSERT_TRUE(WaitForWindow("Export parameters"));
    ASSERT_TRUE(ChooseFile(file));
    ASSERT_TRUE(WaitForMessage("Parameters file successfully exported"));
    ASSERT_TRUE(CloseWindows());

    ASSERT_TRUE(ToTheOfflineEntry());
    EXPECT_FALSE(IsEnabled("Device connection", app::IDC_CONNECT_CONNECT));
    // The offline entry's controls show when it is chosen: their texts whole as well.
    EXPECT_TRUE(TextsWhole("Device connection", "the offline entry's texts whole"));
    ASSERT_TRUE(Click("Device connection", "Select parameter file..."));
    ASSERT_TRUE(WaitForWindow("Select parameters file"));
    ASSERT_TRUE(ChooseFile(file));
    EXPECT_TRUE(WaitForText(
        "Device connection", app::IDC_CONNECT_FILE, [&](const std::string& t) { return t == file.string(); },
        kLong, "the chosen file"));
    ASSERT_TRUE(GoneOffline());
    const std::string title = FrameTitle();
    EXPECT_NE(title.find("Simulated"), std::string::npos) << title;
    EXPECT_NE(title.find("2.3.1"), std::string::npos) << title;
    EXPECT_TRUE(WaitForMainPage());
    EXPECT_NE(Text("", app::IDC_MAIN_IDENTITY).find("Simulated"), std::string::npos);
    // Offline there is no drive to reset.
    EXPECT_EQ(MenuItem({"Drive", "Soft reset"}), ItemState::Disabled);
    EXPECT_EQ(MenuItem({"Drive", "Hard reset"}), ItemState::Disabled);
    EXPECT_EQ(MenuItem({"File", "Import parameters file..."}), ItemState::Enabled);
    Picture("offline from a file");
}

TEST_F(Offline, FromADeviceDescription) {
    ASSERT_TRUE(WaitForWindow("Device connection"));
    ASSERT_TRUE(Choose("Device connection", app::IDC_CONNECT_PORT, "OFFLINE"));
    ASSERT_TRUE(Click("Device connection", "Select device..."));
    ASSERT_TRUE(WaitForWindow("Select"));
    ASSERT_TRUE(Choose("Select", packages::ui::IDC_CONFIG_TREE, "2.3.1"));
    ASSERT_TRUE(Click("Select", "OK"));
    ASSERT_TRUE(GoneOffline());
    const std::string title = FrameTitle();
    EXPECT_NE(title.find("Simulated"), std::string::npos) << title;
    EXPECT_NE(title.find("2.3.1"), std::string::npos) << title;
    EXPECT_TRUE(WaitForMainPage());
    EXPECT_EQ(MenuItem({"Drive", "Soft reset"}), ItemState::Disabled);
}
