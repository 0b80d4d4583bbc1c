// The drive errors window against the simulated drive on loopback, opened from the main dialog's
// "Show errors": the tree follows the drive, "Pause" holds it, the reset clears the fault and
// the ESI request shows its button. And the write errors report.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include "AppTestSupport.h"
#include "app/DlgDriveErrors.h"
#include "app/MainDlg.h"
#include "drive/ErrorReport.h"
#include "foundation/ProgramSwitches.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "tests/drive/DriveObjectTestSupport.h"

using namespace app;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
using Lines = std::vector<std::string>;

// Each test gets its own simulated drive listening on TCP and a drive object pointed at it. SetUp
// does not connect: the tests call Connect themselves, and the scripted prompts record what would
// otherwise be message boxes waiting for a user.
class DriveErrorsWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetPromptService(&prompts);
        prompts.SetDefaultAnswer(platform::IDOK);
        std::string error;
        // Port 0 lets a free port be chosen. The number that comes back must go into the
        // connection record below, or the drive object would look for the simulator in the wrong
        // place.
        const int port = drive.sim.StartTcp(0, &error);
        ASSERT_GT(port, 0) << error;
        // A process-wide flag, so TearDown puts it back to false. Left set, it would carry over
        // into later tests of the same program.
        foundation::g_MirelBox = true;
        qd = std::make_unique<drive::CQd>(0);
        qd->ConnectionWindow().SetConnectDialog(&connectDialog);
        drive::CConnectionRecord& r = qd->ConnectionWindow().Record();
        r.bcAddress = kLoopback;
        r.boxPort = static_cast<uint16_t>(port);
        qd->ConnectionWindow().SetConnectionString("MIREL:timeout 1000");
        frame = new wxFrame(nullptr, wxID_ANY, "Tunova", wxDefaultPosition, wxSize(1100, 640));
    }
    // Destroying a top-level wxWidgets window only queues its deletion, so pending events are
    // processed while qd still exists. The prompt service goes last: questions asked while qd
    // closes still reach the script, and the global pointer is cleared before the prompts member
    // ends.
    void TearDown() override {
        frame->Destroy();
        platform::ui::ProcessPending();
        qd.reset();
        foundation::g_MirelBox = false;
        platform::SetPromptService(nullptr);
    }
    // Pumps events until the whole tree equals the expected lines, so intermediate states during a
    // refresh are tolerated. False after 15 s without a match.
    bool WaitLines(CdlgErrorDialog& dialog, const Lines& lines) {
        return platform::ui::RunUntil([&] { return dialog.TreeLines() == lines; }, 15000);
    }

    platform::ScriptedPrompts prompts;
    drivetest::DriveTree tree;
    drivetest::SimulatedDrive drive;
    drivetest::FakeConnectDialog connectDialog;
    // Declared after the simulator and the connect dialog it points to, so it is destroyed before
    // them.
    std::unique_ptr<drive::CQd> qd;
    // A raw pointer because wxWidgets deletes the frame itself after Destroy.
    wxFrame* frame = nullptr;
};

}  // namespace

// One continuous scenario: each block starts from the drive and window state the previous one
// left, so the blocks cannot be reordered.
TEST_F(DriveErrorsWindow, FollowsTheDrivePausesResetsAndAsksForTheEsiUpdate) {
    ASSERT_EQ(qd->Connect(), 0) << qd->ConnectionWindow().LastMessage();
    auto main = std::make_unique<CPelmoraDlg>(frame, *qd);
    frame->Show();
    main->Start();
    // The errors window does not exist until the button is first clicked.
    ASSERT_EQ(main->ErrorsWindow(), nullptr);
    ASSERT_TRUE(main->ClickItem(IDC_MAIN_SHOW_ERRORS));
    CdlgErrorDialog* dialog = main->ErrorsWindow();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->Wx()->IsShown());
    EXPECT_EQ(dialog->Title(), "Show errors");
    EXPECT_TRUE(dialog->IsItemEnabled(IDC_ERRORS_RESET));
    EXPECT_FALSE(dialog->IsItemShown(IDC_ERRORS_ESI));
    EXPECT_FALSE(dialog->IsItemShown(IDC_ERRORS_HISTORY));
    EXPECT_TRUE(dialog->RefreshTimerRunning());
    EXPECT_EQ(dialog->TreeLines(), Lines{"No error [6]"});

    // The timer brings in what the drive raises.
    drive.model->RaiseFault(0x20, false);
    drive.model->RaiseWarning(2, true);
    // Two leading spaces stand for one tree level. The bracketed number is not a count: "Faults"
    // carries 2 with a single entry below it, and "No error" carries 6 with none.
    ASSERT_TRUE(WaitLines(*dialog, {"Warnings [1]", "  Active warnings [1]", "    DC bus voltage low [1]",
                                    "  Warning history [1]", "    DC bus voltage low [1]", "Faults [2]",
                                    "  Retentive [2]", "    Following error [2]"}))
        << ::testing::PrintToString(dialog->TreeLines());
    {
        // "Warnings" and "Faults" come expanded, as their "expand" asks.
        wxTreeCtrl* t = dialog->Tree();
        wxTreeItemIdValue cookie;
        const wxTreeItemId first = t->GetFirstChild(t->GetRootItem(), cookie);
        ASSERT_TRUE(first.IsOk());
        EXPECT_TRUE(t->IsExpanded(first));
    }
    platform::ui::ProcessPending();
    EXPECT_TRUE(platform::ui::SaveWindowPicture(dialog->Wx(), AppArtifacts() / "drive_errors.png"));

    // Paused, the tree holds; released, it refreshes at once.
    ASSERT_TRUE(dialog->ClickItem(IDC_ERRORS_PAUSE));
    EXPECT_FALSE(dialog->RefreshTimerRunning());
    drive.model->ClearWarningCause(2);
    // The condition is never true, so this simply pumps events for 300 ms, giving a timer that was
    // wrongly left running the chance to change the tree.
    platform::ui::RunUntil([] { return false; }, 300);
    EXPECT_EQ(dialog->TreeLines().size(), 8u);
    ASSERT_TRUE(dialog->ClickItem(IDC_ERRORS_PAUSE));
    EXPECT_TRUE(dialog->RefreshTimerRunning());
    // Read right after the click without waiting, so the refresh has to happen inside it. Ending
    // the cause removes the active group and its entry, 8 - 2 = 6 lines, while the history keeps
    // the warning.
    EXPECT_EQ(dialog->TreeLines(),
              (Lines{"Warnings [1]", "  Warning history [1]", "    DC bus voltage low [1]", "Faults [2]",
                     "  Retentive [2]", "    Following error [2]"}));

    // The reset clears the histories and takes the drive out of its fault.
    ASSERT_TRUE(platform::ui::RunUntil([&] { return static_cast<int>(drive.model->State()) == 7; }, 10000));
    // Counted beforehand so that the check concerns the reset alone: a successful one asks
    // nothing. The failure text below is evaluated only if the counts differ, when there is a last
    // question to show.
    const size_t asked = prompts.AskedCount();
    ASSERT_TRUE(dialog->ClickItem(IDC_ERRORS_RESET));
    EXPECT_EQ(prompts.AskedCount(), asked) << prompts.Asked().back().text;
    EXPECT_EQ(dialog->TreeLines(), Lines{"No error [6]"});
    EXPECT_NE(static_cast<int>(drive.model->State()), 7);

    // The drive asks for its ESI memory to be updated.
    ASSERT_TRUE(drive.model->Set(kEsiErrorVariable, 0x200));
    // Refreshes directly instead of waiting for the timer. The reset above emptied the tree, so
    // the ESI group is expected to stand alone.
    dialog->RefreshTree();
    EXPECT_TRUE(dialog->IsItemShown(IDC_ERRORS_ESI));
    EXPECT_EQ(dialog->TreeLines(), (Lines{"Communication errors [1]", "  ESI eeprom must be updated [1]"}));
    EXPECT_TRUE(platform::ui::SaveWindowPicture(dialog->Wx(), AppArtifacts() / "drive_errors_esi.png"));

    // Closing hides the window and stops its timer; "Show errors" brings the same one back.
    ASSERT_TRUE(dialog->ClickItem(IDC_ERRORS_CLOSE));
    EXPECT_FALSE(dialog->Wx()->IsShown());
    EXPECT_FALSE(dialog->RefreshTimerRunning());
    ASSERT_TRUE(main->ClickItem(IDC_MAIN_SHOW_ERRORS));
    EXPECT_EQ(main->ErrorsWindow(), dialog);
    EXPECT_TRUE(dialog->Wx()->IsShown());
    EXPECT_TRUE(dialog->RefreshTimerRunning());

    // The main dialog works on qd by reference, so it is destroyed before the connection is
    // closed.
    main.reset();
    qd->CloseConnection(true);
}

TEST_F(DriveErrorsWindow, AFailedResetIsReportedAndTheTreeStays) {
    ASSERT_EQ(qd->Connect(), 0) << qd->ConnectionWindow().LastMessage();
    const foundation::CXmlNode* list = qd->DriveData()->FindNode("ERRORLIST");
    ASSERT_NE(list, nullptr);
    // The warning word of this drive object is one the drive does not have.
    qd->State().errorWordCells[1] = "NoSuchWarningWord";
    drive.model->RaiseWarning(1, false);
    CdlgErrorDialog dialog(*qd, list, true);
    ASSERT_TRUE(dialog.Create(frame));
    dialog.ShowWindow(true);
    // The tree must hold something before the reset, otherwise finding it unchanged afterwards
    // would prove nothing.
    const Lines before = dialog.TreeLines();
    ASSERT_EQ(before.size(), 3u);
    const size_t asked = prompts.AskedCount();
    EXPECT_FALSE(dialog.ResetErrors());
    ASSERT_EQ(prompts.AskedCount(), asked + 1);
    const auto question = prompts.Asked().back();
    ASSERT_EQ(question.kind, drive::kMessageDetailsPrompt);
    // The checks below index up to args[3], hence at least four arguments.
    ASSERT_GE(question.args.size(), 4u);
    EXPECT_EQ(question.args[1], "Reset write error (DriveWarning error)");
    // An error, under the title of the window it failed in (no caption of its own).
    EXPECT_EQ(question.args[3], std::to_string(drive::kSeverityError));
    EXPECT_EQ(question.args[0], "");
    EXPECT_EQ(dialog.TreeLines(), before);
    EXPECT_EQ(drive.model->ReadValue("DriveWarning").value_or(0), 1) << "nothing else was written";
    dialog.DestroyWindow();
    qd->CloseConnection(true);
}

// Runs without the fixture: no simulator and no connection. The null list must give a readable
// line instead of an empty tree, and false as the last argument leaves the reset button disabled.
TEST(DriveErrorsWindowAlone, MissingListAndNoResetOffline) {
    drive::CQd qd(0);
    CdlgErrorDialog dialog(qd, nullptr, false);
    ASSERT_TRUE(dialog.Create(nullptr));
    dialog.ShowWindow(true);
    EXPECT_EQ(dialog.TreeLines(), Lines{"Internal error! Missing error description! [0]"});
    EXPECT_FALSE(dialog.IsItemEnabled(IDC_ERRORS_RESET));
    dialog.DestroyWindow();
}

TEST(WriteErrorsReport, ShowsEachLineEndedByCrLf) {
    const std::vector<std::string> lines = {"MaxCurrent: write error", "MaxVelocity: out of range"};
    EXPECT_EQ(CdlgErrorsReport::Text(lines), "MaxCurrent: write error\r\nMaxVelocity: out of range\r\n");
    CdlgErrorsReport report;
    report.caption = "Write errors report:";
    // The report takes a pointer to the vector, so the vector has to stay alive while the window
    // uses it.
    report.lines = &lines;
    ASSERT_TRUE(report.Create(nullptr));
    auto* edit = report.ItemAs<wxTextCtrl>(IDC_ERRORS_REPORT_EDIT);
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->IsEditable());
    // Searches for one line instead of comparing the whole text, because a wxTextCtrl returns its
    // lines separated by a bare newline, not by the CR LF of Text().
    EXPECT_NE(edit->GetValue().utf8_string().find("MaxVelocity: out of range"), std::string::npos);
    EXPECT_EQ(report.Wx()->GetLabel().utf8_string(), "Write errors report:");
    platform::ui::ProcessPending();
    EXPECT_TRUE(platform::ui::SaveWindowPicture(report.Wx(), AppArtifacts() / "write_errors_report.png"));
    report.DestroyWindow();
}
