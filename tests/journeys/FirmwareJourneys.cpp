// A firmware download the user ends early, on both of its roads: the engine writing the image into
// the drive itself (direct), and the drive's system manager taking a file, erasing, installing and
// restarting. Whichever way the user closes (the title bar, Close, Escape, Abort) while a download
// runs, the program asks first; a No goes on, a Yes stops what can be stopped, and the user is told
// in words what state the drive is left in. A drive that falls silent midway ends the same way.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "packages/FirmwareDownload.h"
#include "packages/ui/DlgDownloadFirmware.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

constexpr const char* kDialog = "Download firmware";
// The description the simulated drive runs by, offered in the list as the drive's next firmware.
constexpr const char* kEntry = "Simulated servo drive with its next firmware";
// "fw_flash_state": the boot loader waits for an image, or the firmware runs.
constexpr int64_t kBootLoader = 1, kFirmwareRunning = 2;

constexpr const char* kRebootQuestion = "Would you like to reboot device now?";
constexpr const char* kRebooting = "Rebooting device";
// The drive falls silent at once: the user does nothing, whatever shows.
constexpr const char* kAnyStage = "";

enum class Road { Direct, SystemManager };
enum class Act { TitleBar, Close, Escape, Abort, Nothing };

// The drive's description as a firmware file too: the image's item, the unpack progress, the system
// manager's download commands and the image itself. The direct road's image names a send command
// the drive does not know, so the engine writes it.
JourneyOptions FirmwareDrive(Road road, std::vector<std::string> switches) {
    std::ifstream in(std::filesystem::path(TUNOVA_FIXTURES) / "packages" / "drive_firmware_element.txt");
    std::stringstream element;
    element << in.rdbuf();
    std::string firmware = element.str();
    if (road == Road::Direct)
        firmware.replace(0, std::string("<FIRMWARE").size(),
                         "<FIRMWARE download=\"SYS_CV_NOT_IN_THIS_DRIVE\"");
    JourneyOptions options;
    options.driveArgs = {};
    for (const std::string& s : switches) options.driveArgs.insert(options.driveArgs.end(), {"--inject", s});
    // Firmware updates apply to the drive: the menu offers the download.
    options.machineRegistry = "[SOFTWARE\\Varno\\Tunova\\FwUpdate]\nFilterHw=sz:+*\nFilterSw=sz:+*\n";
    options.descriptionName = "1234_2_3_1.xml";
    const std::string key =
        "<ITEM id=\"40\" name=\"enabling_key\" title=\"Access key\" modbusaddress=\"3304\" "
        "fieldbusaddress=\"0x2300.02\" size=\"4\" read=\"1\" write=\"1\" class=\"command\"/>";
    const std::string restart =
        "<Cmd name=\"SYS_CV_RESTART_FW_PARZIALE\" descr=\"Restart the application\" value=\"201\"/>";
    options.descriptionEdits = {
        {"<Description>Simulated servo drive</Description>",
         std::string("<Description>") + kEntry + "</Description>"},
        {restart,
         restart +
             "\n<Cmd name=\"SYS_CV_DOWNLOAD_FIRMWARE_FILE\" descr=\"Receive a firmware file\" value=\"400\"/>"
             "\n<Cmd name=\"SYS_CV_DOWNLOAD_UNPACK_FIRMWARE_FILE\" descr=\"Unpack the firmware file\" "
             "value=\"401\"/>"
             "\n<Cmd name=\"SYS_CV_DOWNLOAD_RQ_FROM_BOOT\" descr=\"Download from boot\" value=\"402\"/>"},
        {key,
         key +
             "\n<ITEM id=\"900\" name=\"download_firmware\" title=\"Firmware image\" modbusaddress=\"3900\" "
             "fieldbusaddress=\"0x1F50.01\" size=\"0\" read=\"0\" write=\"1\" class=\"command\"/>"
             "\n<ITEM id=\"901\" name=\"FirmwareUnpackProgress\" title=\"Unpack progress\" "
             "modbusaddress=\"3902\" fieldbusaddress=\"0x1F57.01\" size=\"2\" read=\"1\" write=\"0\" "
             "class=\"data\"/>"},
        {"</DEVICE>", firmware + "\n</DEVICE>"},
    };
    return options;
}

// Slow enough that the user acts while the image is on its way; the unpack erases 3 s, installs 5 s.
const std::vector<std::string> kSlow = {"fw-slow-image=15", "fw-unpack=8000:3000"};
// The erase lasts until the journey ends it, so the user acts in it however slow the machine is.
const std::vector<std::string> kHeldErase = {"fw-slow-image=15", "fw-unpack=5000:hold"};
// The install after the 3 s erase lasts until the journey lets it go, for the same reason.
const std::vector<std::string> kHeldInstall = {"fw-slow-image=15", "fw-unpack=8000:3000:hold"};
constexpr const char* kErasing = "Erasing flash";
constexpr const char* kInstalling = "Installing";
// "SYS_CV_DOWNLOAD_UNPACK_FIRMWARE_FILE", as the description below gives it.
constexpr int64_t kUnpackCommand = 401;

std::vector<std::string> With(std::vector<std::string> more) {
    std::vector<std::string> all = kSlow;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

struct FirmwareRow {
    Road road;
    // The stage the user acts in: the dialog's status text begins with it.
    const char* stage;
    Act act;
    // The answer to "Abort the download?" (none asked when the act is Nothing).
    const char* answer;
    // The answer to the reboot question when it comes (empty: it does not).
    const char* reboot;
    // What the user is told at the end, and whether the dialog has gone then.
    std::string told;
    bool closes;
    int64_t flashState;
};

class Firmware : public Journey {
  protected:
    void Walk(const FirmwareRow& row) {
        ASSERT_TRUE(ConnectOverSerial());
        ASSERT_TRUE(Menu({"Drive", "Download firmware..."}));
        ASSERT_TRUE(WaitForWindow(kDialog));
        ASSERT_TRUE(Choose(kDialog, packages::ui::IDC_FWDL_LIST, kEntry));
        ASSERT_TRUE(Click(kDialog, "Download"));
        if (std::string(row.stage) == kRebooting) {
            // The installation ended: the user has the drive restarted.
            ASSERT_TRUE(WaitForMessage(kRebootQuestion));
            ASSERT_TRUE(Answer("Yes"));
        }
        ASSERT_TRUE(WaitForText(
            kDialog, packages::ui::IDC_FWDL_STATUS,
            [&](const std::string& t) { return t.rfind(row.stage, 0) == 0; }, kLong, row.stage));
        Picture("at the stage");
        switch (row.act) {
            case Act::TitleBar:
                ASSERT_TRUE(Dismiss(kDialog));
                break;
            case Act::Close:
                ASSERT_TRUE(Click(kDialog, "Close"));
                break;
            case Act::Escape:
                ASSERT_TRUE(Key(kDialog, "Escape"));
                break;
            case Act::Abort:
                ASSERT_TRUE(Click(kDialog, "Abort"));
                break;
            case Act::Nothing:
                break;
        }
        if (row.act != Act::Nothing) {
            ASSERT_TRUE(WaitForMessage("Abort the download?"));
            ASSERT_TRUE(Answer(row.answer));
        }
        if (std::string(row.stage) == kErasing || std::string(row.stage) == kInstalling) {
            // The drive holds the stage once it has the unpack command, which may follow the status
            // shown; the user has acted in it, so it may end now.
            ASSERT_TRUE(WaitForDrive("SystemManagerCommand", [](int64_t v) { return v == kUnpackCommand; }));
            drive().EndErase();
        }
        if (*row.reboot) {
            ASSERT_TRUE(WaitForMessage(kRebootQuestion));
            ASSERT_TRUE(Answer(row.reboot));
        }
        // Its first line: the box shows the lines as they come.
        ASSERT_TRUE(WaitForMessage(row.told.substr(0, row.told.find('\r'))));
        Picture("told");
        ASSERT_TRUE(Answer("OK"));
        if (row.closes) {
            EXPECT_TRUE(WaitForWindowGone(kDialog));
        } else {
            // Back to idle: the next download can be chosen, and Close closes without a question.
            EXPECT_TRUE(WaitForText(
                kDialog, packages::ui::IDC_FWDL_DOWNLOAD,
                [](const std::string& t) { return t == "Download"; }, kLong, "the download button idle"));
            ASSERT_TRUE(Click(kDialog, "Close"));
            EXPECT_TRUE(WaitForWindowGone(kDialog));
        }
        // The drive is as the user was told (once it answers again).
        EXPECT_TRUE(WaitForDrive("fw_flash_state", [&](int64_t v) { return v == row.flashState; }));
        // A drive with its new firmware (or restarting into it) is connected anew, as after every
        // download that ended; otherwise the main page goes on with the drive.
        if (row.told == "Download completed" || row.told == packages::kToldRestarting)
            EXPECT_TRUE(WaitForWindow("Device connection"));
        else
            EXPECT_TRUE(WaitForMainPage());
    }
};

#define FIRMWARE_JOURNEY(name, road, switches, ...)                                         \
    static const ::journey::RegisterOptions firmware_##name("Firmware." #name,              \
                                                            FirmwareDrive(road, switches)); \
    TEST_F(Firmware, name) {                                                                \
        Walk(FirmwareRow{road, __VA_ARGS__});                                               \
    }

// ---- the engine writes the image ----
FIRMWARE_JOURNEY(DirectTitleBarYesLeavesTheDriveInBoot, Road::Direct, kSlow, "Downloading", Act::TitleBar,
                 "Yes", "", packages::kToldBootMode, true, kBootLoader)
FIRMWARE_JOURNEY(DirectAbortYesLeavesTheDriveInBoot, Road::Direct, kSlow, "Downloading", Act::Abort, "Yes",
                 "", packages::kToldBootMode, true, kBootLoader)
FIRMWARE_JOURNEY(DirectCloseNoGoesOnToTheEnd, Road::Direct, kSlow, "Downloading", Act::Close, "No", "",
                 "Download completed", true, kFirmwareRunning)
FIRMWARE_JOURNEY(DirectDriveFallingSilentIsTold, Road::Direct, With({"fw-silent-image=4000"}), kAnyStage,
                 Act::Nothing, "", "", packages::kToldMayBeInBoot, true, kBootLoader)

// ---- the system manager takes the file, installs it and restarts ----
FIRMWARE_JOURNEY(SendingTitleBarYesKeepsTheFirmware, Road::SystemManager, kSlow, "Sending", Act::TitleBar,
                 "Yes", "", packages::kToldKeepsFirmware, true, kFirmwareRunning)
FIRMWARE_JOURNEY(SendingAbortYesKeepsTheFirmware, Road::SystemManager, kSlow, "Sending", Act::Abort, "Yes",
                 "", packages::kToldKeepsFirmware, false, kFirmwareRunning)
FIRMWARE_JOURNEY(ErasingCloseYesEndsWithTheInstall, Road::SystemManager, kHeldErase, kErasing, Act::Close,
                 "Yes", "", packages::kToldNeedsRestart, true, kFirmwareRunning)
FIRMWARE_JOURNEY(InstallingEscapeYesEndsWithTheInstall, Road::SystemManager, kHeldInstall, kInstalling,
                 Act::Escape, "Yes", "", packages::kToldNeedsRestart, true, kFirmwareRunning)
FIRMWARE_JOURNEY(InstallingCloseNoThenNoReboot, Road::SystemManager, kHeldInstall, kInstalling, Act::Close,
                 "No", "No", packages::kToldNeedsRestart, false, kFirmwareRunning)
FIRMWARE_JOURNEY(RebootingTitleBarYesLeavesItRestarting, Road::SystemManager,
                 With({"fw-reboot-silent=15000"}), kRebooting, Act::TitleBar, "Yes", "",
                 packages::kToldRestarting, true, kFirmwareRunning)
FIRMWARE_JOURNEY(SendingDriveFallingSilentIsTold, Road::SystemManager, With({"fw-silent-image=4000"}),
                 kAnyStage, Act::Nothing, "", "", packages::kToldSendFailed, false, kFirmwareRunning)

}  // namespace
