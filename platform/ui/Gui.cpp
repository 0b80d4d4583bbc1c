#include "platform/ui/Gui.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include <gtk/gtk.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/thread.h>
#include <wx/window.h>

#include "platform/BusyWork.h"
#include "platform/LockCheck.h"
#include "platform/Messages.h"
#include "platform/NextPump.h"
#include "platform/WireTell.h"
#include "platform/ui/BusyWindow.h"
#include "platform/ui/TopWindows.h"

namespace platform::ui {
namespace {

// Coalesces wake-ups: one pending CallAfter is enough to drain the queue, and a
// worker posting thousands of messages must not flood the wx event queue.
std::atomic<bool> g_pumpScheduled{false};
std::mutex g_hookMutex;
bool g_hookInstalled = false;
bool g_startedByUs = false;
// Posted work (a worker's message, a deferred call) is served in the toolkit's idle time, after
// the input, the timers and the repaints in hand. A window thread that never runs out of repaints
// (a loaded machine) never gets there: what waited that long is served beside the timers.
constexpr guint kServeLateMs = 100;
std::atomic<bool> g_lateServeScheduled{false};
std::atomic<unsigned> g_idleTurns{0};

void ScheduleLateServe() {
    const auto turns = static_cast<uintptr_t>(g_idleTurns.load());
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, kServeLateMs,
        [](gpointer since) -> gboolean {
            g_lateServeScheduled = false;
            if (wxTheApp == nullptr) return G_SOURCE_REMOVE;
            if (g_idleTurns.load() == static_cast<unsigned>(reinterpret_cast<uintptr_t>(since)))
                wxTheApp->ProcessPendingEvents();
            // Posted after the last idle turn, or by what was just served: looked at again.
            if (wxTheApp->HasPendingEvents() && !g_lateServeScheduled.exchange(true)) ScheduleLateServe();
            return G_SOURCE_REMOVE;
        },
        reinterpret_cast<gpointer>(turns), nullptr);
}
// A message a pump put off is pumped again once the toolkit's loop has turned, its input, timers
// and repaints served in between: pumped again from the same batch of posted work, a message that
// keeps putting itself off (a notice waiting for the cyclic reads, which a silent drive holds on the
// wire) held the window thread for seconds.
constexpr guint kNextPumpMs = 50;
std::atomic<bool> g_nextPumpScheduled{false};

void ScheduleNextPump() {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, kNextPumpMs,
        [](gpointer) -> gboolean {
            g_nextPumpScheduled = false;
            {
                std::lock_guard<std::mutex> lock(g_hookMutex);
                if (!g_hookInstalled || wxTheApp == nullptr) return G_SOURCE_REMOVE;
            }
            const platform::WindowEventScope serving;
            platform::PumpMessages();
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
}
// Shorter waits show no busy window: it would only flash.
constexpr std::chrono::milliseconds kBusyWorkAfter{300};

class TestApp : public GuiApp {
  public:
    void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const override {
        // Every handler the toolkit calls is the window's own work (see WindowEventScope).
        const platform::WindowEventScope serving;
        GuiApp::CallEventHandler(handler, functor, event);
    }
};

}  // namespace

bool GuiApp::Initialize(int& argc, wxChar** argv) {
    // Until the toolkit has its display, a complaint can only go to standard error: shown in a log
    // window, it ended the program on a toolkit error instead of saying that no display was found.
    wxLog* const before = wxLog::SetActiveTarget(new wxLogStderr);
    const bool up = wxApp::Initialize(argc, argv);
    delete wxLog::SetActiveTarget(before);
    return up;
}

bool GuiApp::OnInit() {
    // The thread that handles the program's events: what it begins on the wire is told, and the
    // drive's own long waits begun there run beside a busy window.
    platform::MarkWindowThread();
    platform::SetBusyWorkRunner([](const std::string& text, const std::function<void()>& work) {
        RunBusy(nullptr, text, work, kBusyWorkAfter);
    });
    InstallMessageWakeHook();
    return OnGuiInit();
}

int GuiApp::FilterEvent(wxEvent& event) {
    // A top-level window hidden before its map notice came back gets that notice late: the
    // toolkit then takes it as shown again though it is off the screen, its owner reacts to a
    // show that did not happen, and the next Show() does nothing at all. Such a notice is dropped
    // and the window counted hidden again.
    if (event.GetEventType() == wxEVT_SHOW && static_cast<wxShowEvent&>(event).IsShown()) {
        auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
        if (window != nullptr && window->IsTopLevel() && window->GetHandle() != nullptr &&
            !gtk_widget_get_visible(window->GetHandle())) {
            window->wxWindowBase::Show(false);
            return Event_Processed;
        }
    }
    NoteTopWindowEvent(event);
    return wxApp::FilterEvent(event);
}

void GuiApp::WakeUpIdle() {
    wxApp::WakeUpIdle();
    if (!g_lateServeScheduled.exchange(true)) ScheduleLateServe();
}

bool GuiApp::ProcessIdle() {
    ++g_idleTurns;
    return wxApp::ProcessIdle();
}

int GuiApp::OnExit() {
    platform::SetBusyWorkRunner(nullptr);
    RemoveMessageWakeHook();
    return wxApp::OnExit();
}

void InstallMessageWakeHook() {
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        g_hookInstalled = true;
    }
    platform::SetWakeHook([] {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        if (!g_hookInstalled || wxTheApp == nullptr) return;
        if (g_pumpScheduled.exchange(true)) return;
        wxTheApp->CallAfter([] {
            const platform::WindowEventScope serving;
            g_pumpScheduled = false;
            platform::PumpMessages();
        });
    });
    platform::SetNextPumpWakeHook([] {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        if (!g_hookInstalled || wxTheApp == nullptr) return;
        if (!g_nextPumpScheduled.exchange(true)) ScheduleNextPump();
    });
    // Messages posted before the hook existed still need a pump.
    if (wxTheApp != nullptr)
        wxTheApp->CallAfter([] {
            const platform::WindowEventScope serving;
            platform::PumpMessages();
        });
}

void RemoveMessageWakeHook() {
    platform::SetWakeHook(nullptr);
    platform::SetNextPumpWakeHook(nullptr);
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hookInstalled = false;
}

bool StartGui() {
    if (wxTheApp != nullptr) return true;
    static int argc = 1;
    static char arg0[] = "tunova";
    static char* argv[] = {arg0, nullptr};
    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv)) return false;
    g_startedByUs = true;
    return wxTheApp->CallOnInit();
}

void StopGui() {
    if (!g_startedByUs) return;
    for (wxWindow* w : wxTopLevelWindows) w->Destroy();
    ProcessPending();
    wxTheApp->OnExit();
    wxEntryCleanup();
    g_startedByUs = false;
}

void EndMainLoop() {
    if (wxTheApp != nullptr) wxTheApp->ExitMainLoop();
}

bool IsGuiThread() {
    return wxThread::IsMain();
}

bool RunUntil(const std::function<bool()>& pred, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    wxEventLoopBase* active = wxEventLoopBase::GetActive();
    std::unique_ptr<wxGUIEventLoop> own;
    std::unique_ptr<wxEventLoopActivator> activator;
    if (active == nullptr) {
        own = std::make_unique<wxGUIEventLoop>();
        activator = std::make_unique<wxEventLoopActivator>(own.get());
        active = own.get();
    }
    for (;;) {
        if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
        if (pred()) return true;
        if (Clock::now() >= deadline) return pred();
        active->DispatchTimeout(10);
        if (wxTheApp != nullptr) wxTheApp->ProcessIdle();
    }
}

void ProcessPending() {
    wxEventLoopBase* active = wxEventLoopBase::GetActive();
    std::unique_ptr<wxGUIEventLoop> own;
    std::unique_ptr<wxEventLoopActivator> activator;
    if (active == nullptr) {
        own = std::make_unique<wxGUIEventLoop>();
        activator = std::make_unique<wxEventLoopActivator>(own.get());
        active = own.get();
    }
    // A few rounds: handlers of one batch often queue the next (CallAfter, Refresh).
    for (int round = 0; round < 20; ++round) {
        while (active->Pending()) active->Dispatch();
        if (wxTheApp != nullptr) {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->ProcessIdle();
        }
        if (!active->Pending() && (wxTheApp == nullptr || !wxTheApp->HasPendingEvents())) break;
    }
}

}  // namespace platform::ui
