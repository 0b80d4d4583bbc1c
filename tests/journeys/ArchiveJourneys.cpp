// File > Create archive... as a user walks it: the archive takes what the drive's description
// offers, the configuration file of the firmware the drive runs among it.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "packages/ui/ArchivioDlg.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

namespace fs = std::filesystem;

constexpr const char* kDialog = "Create archive";

// The servo drive whose description offers its firmware in the text form and no parameters.
JourneyOptions FirmwareArchive() {
    return {{},
            {},
            {},
            false,
            "1234_2_3_1.xml",
            {},
            "1234_2_3_1.xml",
            {{"<Information selected=\"1\"/>",
              "<Information selected=\"1\"/><Firmware selected=\"1\"><Opt name=\"xml\" "
              "selected=\"1\"/></Firmware>"},
             {"<Parameters selected=\"1\">", "<Parameters selected=\"0\">"}}};
}

}  // namespace

// The description offers the firmware in its text form: the archive holds the file the drive's
// firmware is described by, where it used to stop on "Firmware selected but not configured".
JOURNEY_SETUP(Archive, TheDrivesFirmwareGoesIntoTheArchive, (FirmwareArchive())) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"File", "Create archive..."}));
    ASSERT_TRUE(WaitForWindow(kDialog, kLong));
    // The items wait for the drive's identity, read once the dialog is up.
    ASSERT_TRUE(WaitFor([&] { return IsEnabled(kDialog, packages::ui::IDC_ARCHIVE_CREATE); }, kLong,
                        "the drive read"));
    EXPECT_NE(Text(kDialog, packages::ui::IDC_ARCHIVE_DEVICE).find("Hardware:"), std::string::npos);
    EXPECT_TRUE(IsChecked(kDialog, packages::ui::CArchivioDlg::CheckId(packages::ui::ArchiveRow::Firmware)));
    const fs::path file = world().Documents() / "drive.arc";
    ASSERT_TRUE(Type(kDialog, packages::ui::IDC_ARCHIVE_FILE, file.string()));
    ASSERT_TRUE(Click(kDialog, "Create"));
    ASSERT_TRUE(WaitForMessage("Archive successfully created."));
    EXPECT_TRUE(Answer("OK"));
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("<Description>Simulated servo drive</Description>"), std::string::npos);
}

// The drive falls silent while the dialog is open: the loss is asked about in front of the dialog,
// and offline the archive is still made from what the dialog read, nothing of it lost.
JOURNEY_SETUP(Archive, ADriveFallenSilentIsAskedAboutInFrontOfTheDialog, (FirmwareArchive())) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"File", "Create archive..."}));
    ASSERT_TRUE(WaitForWindow(kDialog, kLong));
    ASSERT_TRUE(WaitFor([&] { return IsEnabled(kDialog, packages::ui::IDC_ARCHIVE_CREATE); }, kLong,
                        "the drive read"));
    const std::string device = Text(kDialog, packages::ui::IDC_ARCHIVE_DEVICE);
    EXPECT_NE(device.find("Hardware:"), std::string::npos) << device;
    drive().Silence();
    ASSERT_TRUE(WaitForPrompt(kDialog, "Target disconnected", "", kLong));
    Picture("archive_silent_drive");
    ASSERT_TRUE(Click("Target disconnected", "Offline"));
    ASSERT_TRUE(WaitForMessage("Offline mode activated", kLong));
    ASSERT_TRUE(Answer("OK"));
    EXPECT_EQ(Text(kDialog, packages::ui::IDC_ARCHIVE_DEVICE), device);
    const fs::path file = world().Documents() / "silent.arc";
    ASSERT_TRUE(Type(kDialog, packages::ui::IDC_ARCHIVE_FILE, file.string()));
    ASSERT_TRUE(Click(kDialog, "Create"));
    ASSERT_TRUE(WaitForMessage("Archive successfully created.", kLong));
    EXPECT_TRUE(Answer("OK"));
    EXPECT_TRUE(fs::exists(file));
    ASSERT_TRUE(Click(kDialog, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kDialog, kLong));
}
