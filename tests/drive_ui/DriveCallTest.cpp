// Wire work off the window thread: the window keeps handling events during a slow call, a fast
// call shows no busy window, the user's input waits, and a failure is told once.
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "drive/ui/DriveCall.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "tests/drive/DriveObjectTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::filesystem::path Artifacts() {
    return std::filesystem::path(TUNOVA_BINARY_DIR) / "artifacts" / "drive_ui";
}

wxDialog* OpenBusyWindow() {
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(w); dialog && dialog->IsModal() && dialog->IsShown())
            return dialog;
    return nullptr;
}

// A timer of the window thread that notes how it kept its period, and whether a busy window was
// up at any tick.
class TickWatch {
  public:
    explicit TickWatch(int periodMs) {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            const auto now = Clock::now();
            if (ticks > 0) longestGap = std::max(longestGap, now - last_);
            last_ = now;
            ++ticks;
            if (wxDialog* busy = OpenBusyWindow()) {
                sawBusy = true;
                if (onBusy) {
                    onBusy(busy);
                    onBusy = nullptr;
                }
            }
        });
        timer_.Start(periodMs);
    }
    void Reset() {
        ticks = 0;
        longestGap = {};
        sawBusy = false;
    }

    int ticks = 0;
    Clock::duration longestGap{};
    bool sawBusy = false;
    std::function<void(wxDialog*)> onBusy;

  private:
    wxTimer timer_;
    Clock::time_point last_{};
};

// Counts the pointer button releases the toolkit hands to any widget, the one that holds the input
// during a call included: a release counted has been taken by the program.
class ReleaseWatch {
  public:
    ReleaseWatch()
        : signal_(g_signal_lookup("button-release-event", GTK_TYPE_WIDGET)),
          hook_(g_signal_add_emission_hook(signal_, 0, &ReleaseWatch::Seen, this, nullptr)) {}
    ~ReleaseWatch() { g_signal_remove_emission_hook(signal_, hook_); }
    ReleaseWatch(const ReleaseWatch&) = delete;
    ReleaseWatch& operator=(const ReleaseWatch&) = delete;

    std::atomic<int> releases{0};

  private:
    static gboolean Seen(GSignalInvocationHint*, guint, const GValue*, gpointer watch) {
        ++static_cast<ReleaseWatch*>(watch)->releases;
        return TRUE;  // stays for the next
    }

    guint signal_;
    gulong hook_;
};

class DriveCallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "Drive call", wxPoint(40, 40), wxSize(360, 200));
        button = new wxButton(frame, wxID_ANY, "Write", wxPoint(20, 20), wxSize(120, 40));
        button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ++clicks; });
        frame->Show();
        platform::ui::RunUntil([&] { return frame->IsShownOnScreen(); }, 5000);
        platform::ui::ProcessPending();
    }
    void TearDown() override {
        frame->Destroy();
        platform::ui::ProcessPending();
    }

    platformtest::PromptScope prompts;
    drive::CQd qd{0};
    wxFrame* frame = nullptr;
    wxButton* button = nullptr;
    int clicks = 0;
};

TEST_F(DriveCallTest, ASlowCallLeavesTheWindowThreadHandlingEventsAndShowsTheBusyWindowWithItsText) {
    TickWatch watch(20);
    std::string busyTitle;
    watch.onBusy = [&](wxDialog* busy) {
        busyTitle = busy->GetTitle().utf8_string();
        platform::ui::SaveWindowPicture(busy, Artifacts() / "drive_call_busy.png");
    };
    std::thread::id worker;
    const auto start = Clock::now();
    const int rc = drive::ui::DriveCall(qd, frame).Busy("Soft firmware reset...").Run([&] {
        worker = std::this_thread::get_id();
        std::this_thread::sleep_for(1200ms);
        return 0;
    });
    const auto took = Clock::now() - start;
    EXPECT_EQ(rc, 0);
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_GE(took, 1200ms);
    // The timer kept firing through the call: the window thread went on handling events (how
    // long it may stall is a figure of bench_app_window_stall, not of a test on a shared machine).
    EXPECT_GE(watch.ticks, 5);
    EXPECT_TRUE(watch.sawBusy);
    EXPECT_EQ(busyTitle, "Soft firmware reset...");
    EXPECT_EQ(OpenBusyWindow(), nullptr);
    EXPECT_FALSE(drive::ui::DriveCallRunning());
}

TEST_F(DriveCallTest, AFastCallShowsNoBusyWindow) {
    TickWatch watch(10);
    for (int i = 0; i < 3; ++i) {
        const int rc = drive::ui::DriveCall(qd, frame).Run([] {
            std::this_thread::sleep_for(100ms);
            return 7;
        });
        EXPECT_EQ(rc, 7);
    }
    EXPECT_GT(watch.ticks, 3);
    EXPECT_FALSE(watch.sawBusy);
}

// A click during the call is not handled then (nor later): the window's handlers never run
// under a call of their own.
TEST_F(DriveCallTest, TheUsersInputWaitsOutTheCall) {
    wxUIActionSimulator user;
    const wxPoint centre = button->ClientToScreen(wxPoint(60, 20));
    TickWatch watch(20);
    bool clickTaken = false;
    {
        ReleaseWatch taken;
        drive::ui::DriveCall(qd, frame).Run([&] {
            wxTheApp->CallAfter([&] {
                user.MouseMove(centre);
                user.MouseClick();
            });
            // The call lasts until the window thread has taken the click (however late the display
            // hands it over), so that it is taken while the call runs.
            const auto end = Clock::now() + 20s;
            while (taken.releases == 0 && Clock::now() < end) std::this_thread::sleep_for(5ms);
            clickTaken = taken.releases > 0;
            return 0;
        });
    }
    ASSERT_TRUE(clickTaken) << "the click did not reach the program";
    platform::ui::RunUntil([] { return false; }, 200);
    EXPECT_EQ(clicks, 0);
    // The same click after the call reaches the button.
    user.MouseMove(centre);
    user.MouseClick();
    platform::ui::RunUntil([&] { return clicks > 0; }, 2000);
    EXPECT_EQ(clicks, 1);
}

TEST_F(DriveCallTest, AnExceptionOfTheWorkComesOutOfTheCall) {
    EXPECT_THROW(drive::ui::DriveCall(qd, frame).Run([]() -> int { throw std::runtime_error("gone"); }),
                 std::runtime_error);
    EXPECT_FALSE(drive::ui::DriveCallRunning());
}

// Against the simulated drive gone silent over its serial line: a group of reads fails as a whole
// and the user is told once, with the engine's text of the failure (taken where the reads failed) as
// the details.
TEST(DriveCallOnASilentDrive, AFailedGroupIsReportedOnceWithTheDrivesText) {
    drivetest::PtyConnection link("SIMCALL", 300);
    ASSERT_TRUE(link.connected);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Drive call", wxPoint(40, 40), wxSize(360, 200));
    frame->Show();
    std::string error;
    ASSERT_TRUE(link.drive.model->ApplySwitch("no-answer", &error)) << error;
    const size_t before = link.prompts.Prompts().AskedCount();

    const std::vector<std::string> names = {"statusword",
                                            "ActualPosition",
                                            "ActualVelocity",
                                            "DriveAlarm",
                                            "DriveWarning",
                                            "DigitalOutputStatus",
                                            "PhisicalDigitalInputStatus",
                                            "ModeOfOperationDisplay"};
    std::vector<uint32_t> values;
    std::vector<int32_t> results;
    drive::ui::DriveCall call(link.qd, frame);
    // That the window thread goes on meanwhile is the slow-call test's to show: a tick here depends
    // on how soon a loaded machine gives the window thread its turn.
    const int rc =
        call.Run([&] { return drive::CQd::ReadFailure(link.qd.ReadCells(names, values, results), results); });
    EXPECT_NE(rc, 0);
    // The door: the drive's own description of the failure comes from the call's worker.
    drive::ui::ReportDriveError(call, "Page read error", drive::kSeverityWarning);
    const auto asked = link.prompts.Prompts().Asked();
    ASSERT_EQ(asked.size(), before + 1);
    const auto& question = asked.back();
    EXPECT_EQ(question.kind, drive::kMessageDetailsPrompt);
    ASSERT_EQ(question.args.size(), 4u);
    EXPECT_EQ(question.args[1], "Page read error");
    EXPECT_EQ(question.args[2], drive::kNoAnswerText);
    frame->Destroy();
    platform::ui::ProcessPending();
}

// The loss of the drive met while a failed call's report is on the screen (its modal loop handles
// the posted loss) is asked about once that report is answered, never over it; told beside no
// report, it is asked at once. The drive object's reports and the system manager's own alike.
TEST(DriveCallOnASilentDrive, ALossMetWhileAFailureIsToldIsAskedOnceItIsAnswered) {
    drivetest::PtyConnection link("SIMLOSS", 300);
    ASSERT_TRUE(link.connected);
    std::vector<std::string> told;
    bool reportOpen = false;
    // Where the program asks about the loss (its prompt and what the answer brings).
    link.qd.ConnectionWindow().SetReconnectHandler(
        [&](bool) { told.push_back(reportOpen ? "loss over the report" : "loss"); });
    // The report's box: while it is up, the drive's loss is told and the window thread's events
    // are handled, as the box's own loop does.
    class ReportMeetingTheLoss : public platform::PromptService {
      public:
        ReportMeetingTheLoss(drive::CQd& qd, std::vector<std::string>& told, bool& open)
            : qd_(qd), told_(told), open_(open) {}
        int MessageBox(const std::string& text, const std::string&, unsigned) override {
            told_.push_back(text);
            return platform::IDOK;
        }
        int Custom(const std::string& kind, const std::vector<std::string>& args, int*) override {
            told_.push_back(kind == drive::kMessageDetailsPrompt && args.size() > 1 ? args[1] : kind);
            open_ = true;
            qd_.TellDriveLost();
            platform::ui::ProcessPending();
            open_ = false;
            return platform::IDOK;
        }

      private:
        drive::CQd& qd_;
        std::vector<std::string>& told_;
        bool& open_;
    } service(link.qd, told, reportOpen);
    const struct {
        const char* report;
        std::function<void()> fail;
    } rows[] = {
        {"Reset write error (DriveWarning error)",
         [&] { drive::ui::ReportDriveError(link.qd, "Reset write error (DriveWarning error)"); }},
        {"System manager: unknown command 'NO_SUCH_COMMAND'",
         [&] { link.qd.SystemManager().ExecuteCommand("NO_SUCH_COMMAND", 0, 0, false, nullptr); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.report);
        told.clear();
        platform::SetPromptService(&service);
        row.fail();
        platform::ui::ProcessPending();
        platform::SetPromptService(&link.prompts.Prompts());
        ASSERT_GE(told.size(), 2u) << ::testing::PrintToString(told);
        EXPECT_EQ(told[0], row.report);
        EXPECT_EQ(told[1], "loss");
        EXPECT_EQ(std::count(told.begin(), told.end(), "loss over the report"), 0)
            << ::testing::PrintToString(told);
        EXPECT_EQ(std::count(told.begin(), told.end(), "loss"), 1) << ::testing::PrintToString(told);
    }
}

}  // namespace
