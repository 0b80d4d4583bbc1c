#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "platform/ui/BusyWindow.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"

namespace {

wxDialog* FindBusyWindow(const wxString& title) {
    for (wxWindow* w : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(w);
        if (dialog != nullptr && dialog->IsModal() && dialog->GetTitle() == title) return dialog;
    }
    return nullptr;
}

TEST(BusyWindow, WorkRunsOnAWorkerWhileTheModalWindowShows) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread::id workThread;
    bool sawWindow = false;
    bool closeRefused = false;
    wxTheApp->CallAfter([&] {
        wxDialog* busy = nullptr;
        platform::ui::RunUntil([&] { return (busy = FindBusyWindow("Saving to the drive...")) != nullptr; },
                               5000);
        sawWindow = busy != nullptr;
        if (busy != nullptr) {
            platform::ui::RunUntil([&] { return busy->IsShownOnScreen(); }, 5000);
            platform::ui::SaveWindowPicture(
                busy, std::filesystem::path(TUNOVA_BINARY_DIR) / "artifacts" / "ui" / "busy_window.png");
            busy->Close();  // the user's close is refused
            closeRefused = busy->IsModal();
        }
        release.set_value();
    });
    platform::ui::RunBusy(nullptr, "Saving to the drive...", [&] {
        workThread = std::this_thread::get_id();
        released.wait();
    });
    EXPECT_TRUE(sawWindow);
    EXPECT_TRUE(closeRefused);
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_EQ(FindBusyWindow("Saving to the drive..."), nullptr);
}

TEST(BusyWindow, WorkThatEndsAtOnceStillReturns) {
    int runs = 0;
    platform::ui::RunBusy(nullptr, "Quick", [&] { ++runs; });
    EXPECT_EQ(runs, 1);
}

// A busy window ended by someone else returns once its work is done; the end its worker queued
// later finds the window gone and touches nothing.
TEST(BusyWindow, EndedFromOutsideItStillWaitsForItsWork) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    wxTheApp->CallAfter([&] {
        wxDialog* busy = nullptr;
        platform::ui::RunUntil([&] { return (busy = FindBusyWindow("Ended early")) != nullptr; }, 5000);
        if (busy != nullptr) busy->EndModal(wxID_CANCEL);
        release.set_value();
    });
    bool done = false;
    platform::ui::RunBusy(nullptr, "Ended early", [&] {
        released.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        done = true;
    });
    EXPECT_TRUE(done);
    platform::ui::ProcessPending();
    EXPECT_EQ(FindBusyWindow("Ended early"), nullptr);
}

// The window the wait was asked for goes while the work runs (a frame closed by an event the wait
// served): the busy window opens without it, over nothing that is gone.
TEST(BusyWindow, ItsWindowDeletedDuringTheWaitIsNotUsed) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Goes during the wait");
    frame->Show();
    platform::ui::ProcessPending();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const wxWeakRef<wxFrame> gone = frame;
    wxTheApp->CallAfter([&] { frame->Destroy(); });
    // The work ends once the busy window shows (or after five seconds).
    wxTimer look;
    int looks = 0;
    look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (FindBusyWindow("Over a closed frame") == nullptr && ++looks < 250) return;
        look.Stop();
        release.set_value();
    });
    look.Start(20);
    bool done = false;
    platform::ui::RunBusy(
        frame, "Over a closed frame",
        [&] {
            released.wait();
            done = true;
        },
        std::chrono::milliseconds(50));
    EXPECT_TRUE(done);
    EXPECT_LT(looks, 250) << "no busy window showed";
    EXPECT_FALSE(gone) << "the frame was deleted during the wait";
    platform::ui::ProcessPending();
}

// What would take windows away from a waiting caller (a close asked during the wait) runs only
// once the outermost wait has ended and its caller went on; without a wait it runs at once.
TEST(BusyWindow, AnActionAskedDuringTheWaitRunsAfterTheCallerReturned) {
    std::vector<std::string> order;
    platform::ui::AfterBusyWait([&] { order.push_back("no wait: at once"); });
    ASSERT_EQ(order.size(), 1u);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    wxTheApp->CallAfter([&] {
        // Served by the wait, as a close request from outside would be.
        EXPECT_TRUE(platform::ui::BusyWaitRunning());
        platform::ui::AfterBusyWait([&] { order.push_back("after the caller"); });
        release.set_value();
    });
    platform::ui::RunBusy(nullptr, "Outer", [&] {
        released.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    order.push_back("caller goes on");
    platform::ui::RunUntil([&] { return order.size() == 3; }, 5000);
    EXPECT_EQ(order, (std::vector<std::string>{"no wait: at once", "caller goes on", "after the caller"}));
}

// A question shown over the busy window (a lost drive's, asked by a message the wait served) is
// the user's to answer: the end of the work leaves it open, and the busy window goes after it.
TEST(BusyWindow, AQuestionShownOverItKeepsItsAnswerWhenTheWorkEnds) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> workDone{false};
    int answer = wxID_NONE;
    bool openAfterTheWork = false;
    wxTheApp->CallAfter([&] {
        platform::ui::RunUntil([&] { return FindBusyWindow("Busy under a question") != nullptr; }, 5000);
        wxDialog question(nullptr, wxID_ANY, "Target disconnected");
        wxTimer answerLater;
        int ticksAfterTheWork = 0;
        answerLater.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            // The busy window looks at its work every few tens of milliseconds: twenty ticks
            // after the work ended, it had its chances to end what it should not.
            if (!workDone || ++ticksAfterTheWork < 20) return;
            openAfterTheWork = question.IsModal();
            answerLater.Stop();
            if (question.IsModal()) question.EndModal(wxID_YES);
        });
        answerLater.Start(10);
        release.set_value();
        answer = question.ShowModal();
    });
    platform::ui::RunBusy(nullptr, "Busy under a question", [&] {
        released.wait();
        workDone = true;
    });
    EXPECT_TRUE(openAfterTheWork);
    EXPECT_EQ(answer, wxID_YES);
    platform::ui::ProcessPending();
    EXPECT_EQ(FindBusyWindow("Busy under a question"), nullptr);
}

}  // namespace
