// The firmware download dialog under the display: it opens with its list, asks before an
// incompatible download, shows the progress of a running download and closes on its end.
#include <gtest/gtest.h>

#include <filesystem>

#include <wx/app.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>

#include "drive/Qd.h"
#include "foundation/MessageIds.h"
#include "foundation/ProgramSwitches.h"
#include "packages/ui/DlgDownloadFirmware.h"
#include "platform/Prompt.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "tests/support/PromptScope.h"

using namespace packages;
using namespace packages::ui;

namespace {

std::filesystem::path Artifacts() {
    return std::filesystem::path(TUNOVA_BINARY_DIR) / "artifacts" / "packages_ui";
}

using platformtest::PromptScope;

// The tests rely on this order: row 0 is compatible, row 1 is a copy of it with another version
// and a reason for incompatibility, and row 2 is the entry with role 2, expected in blue.
std::vector<CFirmwareEntry> Entries() {
    CFirmwareEntry firmware;
    firmware.description = "Firmware 2111 v. 14.1.0 - Drive firmware";
    firmware.product = "2111";
    firmware.version = "14.1.0";
    firmware.file = "2111_14_1_0.xml";
    CFirmwareEntry incompatible = firmware;
    incompatible.description = "Firmware 2111 v. 15.0.0 - Drive firmware";
    incompatible.version = "15.0.0";
    incompatible.incompatibility =
        "firmware:Boot 300 requires Boot 300 v. 3.0.0, device has Boot 300 v. 2.0.0";
    CFirmwareEntry boot;
    boot.description = "Boot 300 v. 3.0.0";
    boot.product = "300";
    boot.version = "3.0.0";
    boot.role = 2;
    return {firmware, incompatible, boot};
}

}  // namespace

TEST(DownloadFirmwareDialog, ListsAsksShowsProgressAndClosesOnCompletion) {
    PromptScope prompts;
    drive::CQd qd(0);
    CdlgDownloadFirmware dialog(qd, 0);
    // Set near the end of the queued step. Without it, a step that stopped early at a failed
    // ASSERT, which only leaves the lambda, could not be told from one that ran through.
    bool stepped = false;
    // DoModal blocks, so the step is queued beforehand and runs inside the dialog's event loop. It
    // may start before the window exists, hence the wait for it to be shown.
    wxTheApp->CallAfter([&] {
        platform::ui::RunUntil([&] { return dialog.Wx() != nullptr && dialog.Wx()->IsShownOnScreen(); },
                               5000);
        dialog.SetEntries(Entries());
        auto* list = dialog.ItemAs<wxListCtrl>(IDC_FWDL_LIST);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetItemCount(), 3);
        EXPECT_EQ(list->GetItemTextColour(1), wxColour(128, 128, 128));
        EXPECT_EQ(list->GetItemTextColour(2), wxColour(0, 0, 255));

        // The incompatible one is refused with its reason.
        dialog.SelectRow(1);
        platform::ui::ProcessPending();
        EXPECT_EQ(dialog.SelectedRow(), 1);
        dialog.ClickItem(IDC_FWDL_DOWNLOAD);
        // ScopedPrompts would not be enough to prove a refusal, so the count is checked too:
        // exactly one prompt came up, and the download logic is not running afterwards.
        ASSERT_EQ(prompts.Prompts().AskedCount(), 1u);
        // The entry is copied, so the checks below do not depend on the recorded list staying as
        // it is.
        const auto refused = prompts.Prompts().Asked()[0];
        EXPECT_EQ(refused.args.at(1),
                  "The selected firmware is not compatible with the drive current status!");
        EXPECT_EQ(refused.args.at(2).rfind("firmware:", 0), 0u) << refused.args.at(2);
        EXPECT_FALSE(dialog.Logic().Running());

        // A running download as the engine reports it.
        dialog.Post(foundation::kFirmwareDownloadMessage, 32, 1000);
        // The gauge is expected at 600 further down, which is the 1000 of the first message less
        // the 400 of this one.
        dialog.Post(foundation::kFirmwareDownloadMessage, 33, 400);
        // The wait is for the status text, as the posted messages need the event loop to run
        // before the dialog shows them.
        platform::ui::RunUntil(
            [&] { return dialog.GetItemText(IDC_FWDL_STATUS).rfind("Downloading", 0) == 0; }, 5000);
        platform::ui::ProcessPending();
        EXPECT_TRUE(dialog.IsItemShown(IDC_FWDL_PROGRESS));
        auto* gauge = dialog.ItemAs<wxGauge>(IDC_FWDL_PROGRESS);
        ASSERT_NE(gauge, nullptr);
        EXPECT_EQ(gauge->GetValue(), 600);
        EXPECT_TRUE(platform::ui::SaveWindowPicture(dialog.Wx(), Artifacts() / "download_firmware.png"));
        stepped = true;
        // The answer has to be ready before message 35 is posted, because that message ends in the
        // "Download completed" prompt.
        prompts.Prompts().SetDefaultAnswer(platform::IDOK);
        dialog.Post(foundation::kFirmwareDownloadMessage, 35, 1000);
    });
    // No step calls EndDialog here. DoModal returning at all, and with 0, shows that the
    // completion message closed the dialog.
    EXPECT_EQ(dialog.DoModal(), 0);
    EXPECT_TRUE(stepped);
    EXPECT_EQ(prompts.Prompts().Asked().back().text, "Download completed");
}

// What the program keeps reaches the download's questions through the drive object: the program's
// version names this program in the requirement question, and the user's "don't show again" of the
// feature warning (program settings) leaves that question out.
TEST(DownloadFirmwareDialog, TheProgramsVersionAndSettingsReachTheQuestions) {
    PromptScope prompts;
    drive::CQd qd(0);
    qd.SetProgramVersion("3.1.0.7", 7);
    // With this setting the feature warning stays away, so the requirement question must be the
    // first and only prompt. The count below would be 2 if the setting did not reach the dialog.
    qd.Settings().DontDisplayConnect = 1;
    CdlgDownloadFirmware dialog(qd, 0);
    wxTheApp->CallAfter([&] {
        platform::ui::RunUntil([&] { return dialog.Wx() != nullptr && dialog.Wx()->IsShownOnScreen(); },
                               5000);
        CFirmwareEntry old;
        old.description = "Firmware 2111 v. 13.9.0 - Drive firmware";
        old.product = "2111";
        old.version = "13.9.0";
        old.file = "2111_13_9_0.xml";
        old.requirement = "To handle this firmware is requested Tunova build 900 or greater";
        dialog.SetEntries({old});
        dialog.SelectRow(0);
        platform::ui::ProcessPending();
        // The answer is queued before the click because the question comes up while the click is
        // being handled. IDNO declines, so the logic must not be running afterwards.
        prompts.Prompts().PushAnswer(platform::IDNO);
        dialog.ClickItem(IDC_FWDL_DOWNLOAD);
        ASSERT_EQ(prompts.Prompts().AskedCount(), 1u) << "no feature warning, only the requirement";
        const std::string asked = prompts.Prompts().Asked()[0].text;
        EXPECT_NE(asked.find("with this version of Tunova (3.1.0.7)"), std::string::npos) << asked;
        EXPECT_FALSE(dialog.Logic().Running());
        // Nothing was downloaded, so the dialog does not close by itself and the step has to end
        // it, or DoModal would not return.
        dialog.EndDialog(platform::IDCANCEL);
    });
    dialog.DoModal();
}

// The program's debug mode (the "debug" switch of its command line) lets an incompatible firmware be
// downloaded after a question, where without it the download is refused.
TEST(DownloadFirmwareDialog, DebugModeAsksInsteadOfRefusing) {
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug" : "no debug");
        PromptScope prompts;
        // The switch is a global and outlives the dialog, so each turn sets it before the click,
        // and it is put back to false after the loop for the tests that follow in this process.
        foundation::g_DebugMode = debug;
        drive::CQd qd(0);
        CdlgDownloadFirmware dialog(qd, 0);
        wxTheApp->CallAfter([&] {
            platform::ui::RunUntil([&] { return dialog.Wx() != nullptr && dialog.Wx()->IsShownOnScreen(); },
                                   5000);
            // Only the incompatible entry is given, which makes it row 0 here, not row 1 as in the
            // first test.
            dialog.SetEntries({Entries()[1]});
            dialog.SelectRow(0);
            platform::ui::ProcessPending();
            // IDCANCEL serves both turns: it dismisses the refusal and declines the debug
            // question, so neither turn starts a download.
            prompts.Prompts().PushAnswer(platform::IDCANCEL);
            dialog.ClickItem(IDC_FWDL_DOWNLOAD);
            ASSERT_EQ(prompts.Prompts().AskedCount(), 1u);
            const auto asked = prompts.Prompts().Asked()[0];
            // The two texts part at the character after "status": a full stop and a warning in
            // debug mode, an exclamation mark for the refusal. Only the beginning is compared, so
            // the rest of the warning may change.
            EXPECT_EQ(asked.args.at(1).rfind(
                          debug ? "The selected firmware is not compatible with the drive current "
                                  "status.\r\nDownloading may lead"
                                : "The selected firmware is not compatible with the drive current "
                                  "status!",
                          0),
                      0u)
                << asked.args.at(1);
            dialog.EndDialog(platform::IDCANCEL);
        });
        dialog.DoModal();
    }
    foundation::g_DebugMode = false;
}
