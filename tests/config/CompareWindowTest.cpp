// "Read online" of the parameter file comparison against the simulated drive: the drive is read
// off the window thread into a file of the window's own and the field names the drive; a drive
// that does not answer is told once, nothing is written and the field stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/DlgParamsCompare.h"
#include "platform/Folders.h"
#include "tests/support/DriveWindowFixture.h"
#include "tests/support/ModalRunner.h"

using namespace config;
namespace fs = std::filesystem;

namespace {

class CompareOnDrive : public windowtest::DriveWindowFixture {
  protected:
    CompareOnDrive() : DriveWindowFixture("config") {}

    // The files "Read online" made.
    static std::vector<fs::path> OnlineFiles() {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(platform::PrivateTempFolder(), ec))
            if (entry.path().filename().string().rfind("~qd", 0) == 0) files.push_back(entry.path());
        return files;
    }
    bool Told(const std::string& text) {
        for (const auto& asked : Prompts().Asked())
            if (asked.text.find(text) != std::string::npos) return true;
        return false;
    }
};

}  // namespace

TEST_F(CompareOnDrive, ReadOnlineNamesTheDriveAndASilentDriveIsToldOnce) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CDlgParamsCompare dialog(Qd());
    windowtest::ModalOptions options;
    options.parent = Frame();
    options.picture = Picture("compare_read_online.png");
    options.pictureAfterStep = true;
    std::vector<fs::path> made;
    windowtest::RunModal(dialog, options, [&] {
        ASSERT_TRUE(dialog.ClickItem(IDC_CMP_ONLINE1));
        const std::string shown = dialog.GetItemText(IDC_CMP_FILE1);
        EXPECT_EQ(shown.rfind("Drive ", 0), 0u) << shown;
        EXPECT_NE(shown.find(", read online at "), std::string::npos) << shown;
        const fs::path file = dialog.PathOf(IDC_CMP_FILE1);
        EXPECT_EQ(OnlineFiles(), std::vector<fs::path>{file});
        EXPECT_GT(fs::file_size(file), 0u);

        // The drive stops answering: the read of file 2 is told once and leaves its field empty.
        std::string error;
        ASSERT_TRUE(Model().ApplySwitch("no-answer", &error)) << error;
        Prompts().Clear();
        ASSERT_TRUE(dialog.ClickItem(IDC_CMP_ONLINE2));
        EXPECT_TRUE(Told("Nothing was written")) << Prompts().AskedCount();
        EXPECT_EQ(Prompts().AskedCount(), 1u);
        EXPECT_EQ(dialog.GetItemText(IDC_CMP_FILE2), "");
        made = OnlineFiles();
        ASSERT_EQ(made.size(), 2u);
        for (const fs::path& f : made) {
            if (f != file) {
                EXPECT_EQ(fs::file_size(f), 0u) << "nothing written for the silent drive";
            }
        }
        dialog.ClickItem(IDC_CMP_OK);
    });
    for (const fs::path& f : made) EXPECT_FALSE(fs::exists(f)) << f;
}
