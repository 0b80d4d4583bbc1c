#include "platform/ui/BusyWindow.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include "platform/Prompt.h"
#include "platform/ui/ControlHost.h"
#include "platform/ui/Gui.h"
#include "platform/ui/TopWindows.h"
#include "platform/ui/Window.h"

namespace platform::ui {
namespace {

constexpr const char* kBusyWindowName = "tunova-busy";
// How long the window thread sleeps at most between two looks at the work: well under the
// 100 ms a user notices, and no busy loop.
constexpr unsigned long kSliceMs = 10;
constexpr int kDialogPollMs = 20;
// How long the window thread first simply waits for the work: far below what a user notices.
constexpr std::chrono::milliseconds kQuickMs{5};

int g_busyDepth = 0;
std::vector<std::function<void()>> g_afterBusy;

// The dialogs in their modal loops, the innermost last (window thread only). Ending a modal loop
// ends the innermost one the toolkit runs: a busy window may end itself only while it is that one,
// or a question asked over it (a lost drive's) would be ended with no answer.
class ModalDialogs : public wxModalDialogHook {
  public:
    static ModalDialogs& Get() {
        static ModalDialogs* hook = [] {
            auto* made = new ModalDialogs;  // lives as long as the toolkit may show dialogs
            made->Register();
            return made;
        }();
        return *hook;
    }
    bool Innermost(const wxDialog* dialog) const { return !open_.empty() && open_.back() == dialog; }
    const std::vector<wxDialog*>& Open() const { return open_; }

  protected:
    int Enter(wxDialog* dialog) override {
        open_.push_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override {
        for (auto it = open_.rbegin(); it != open_.rend(); ++it)
            if (*it == dialog) {
                open_.erase(std::next(it).base());
                break;
            }
    }

  private:
    std::vector<wxDialog*> open_;
};

// Followed from the program's start: a dialog shown before the first busy wait counts as well.
[[maybe_unused]] const ModalDialogs& g_modalDialogsFollowed = ModalDialogs::Get();

// While it lives no pointer or key event reaches a window of the program: GTK hands them to an
// invisible widget that ignores them. Painting, timers and posted messages go on, and a dialog
// opened meanwhile (a question of the work) takes its own input above it.
class InputGrab {
  public:
    InputGrab() : widget_(gtk_invisible_new()) {
        gtk_widget_show(widget_);
        gtk_grab_add(widget_);
    }
    ~InputGrab() {
        gtk_grab_remove(widget_);
        gtk_widget_destroy(widget_);
    }
    InputGrab(const InputGrab&) = delete;
    InputGrab& operator=(const InputGrab&) = delete;

  private:
    GtkWidget* widget_;
};

// Handles the window thread's events until the predicate turns false: like a modal loop, never
// the user's input (the grab above). The loop that runs already serves the wait: a loop of our
// own made active here would turn the end of every outer loop (a dialog ended by a handler served
// meanwhile, the program leaving) into nothing while it lasts.
template <class KeepWaiting>
void PumpWhile(const KeepWaiting& keepWaiting) {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    std::optional<wxGUIEventLoop> own;
    std::optional<wxEventLoopActivator> activate;
    if (loop == nullptr) {
        loop = &own.emplace();
        activate.emplace(loop);
    }
    while (keepWaiting()) {
        const int dispatched = loop->DispatchTimeout(kSliceMs);
        if (dispatched < 0) {
            // The loop was asked to end: it does once this wait is over.
            std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
            continue;
        }
        if (wxTheApp == nullptr) continue;
        wxTheApp->ProcessPendingEvents();
        if (dispatched == 0) wxTheApp->ProcessIdle();
    }
}

}  // namespace

bool IsBusyWindow(const wxWindow* window) {
    return window != nullptr && window->GetName() == kBusyWindowName;
}

bool BusyWaitRunning() {
    return g_busyDepth > 0;
}

void AfterBusyWait(std::function<void()> action) {
    if (g_busyDepth == 0 || wxTheApp == nullptr) {
        action();
        return;
    }
    g_afterBusy.push_back(std::move(action));
}

void RunBusy(wxWindow* parent, const std::string& text, const std::function<void()>& work,
             std::chrono::milliseconds showAfter) {
    // Already off the window thread (a worker closing the connection stops a page): nothing to
    // keep responsive here, and no window may be touched from here.
    if (!IsGuiThread()) {
        work();
        return;
    }
    std::atomic<bool> done{false};
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    std::exception_ptr failure;
    // What the work asks belongs to the window that waits for it.
    platform::WindowHandle owner = platform::PromptOwner::Current();
    for (wxWindow* w = parent; w != nullptr && owner == 0; w = w->GetParent())
        if (Window* attached = FromWx(w)) owner = attached->Handle();
    // Held weakly: the events served while the work runs may delete the window (a frame closed
    // meanwhile), and the busy window must not be opened over what is gone.
    const wxWeakRef<wxWindow> over = parent;
    std::thread worker([&] {
        const platform::PromptOwner scope(owner);
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(doneMutex);
            done = true;
        }
        doneSignal.notify_all();
        wxWakeUpIdle();
    });
    ++g_busyDepth;
    // Most calls answer within a few milliseconds on a healthy link: they end here, before the
    // window thread takes up its events, as a call made in place would.
    {
        std::unique_lock<std::mutex> lock(doneMutex);
        doneSignal.wait_for(lock, kQuickMs, [&] { return done.load(); });
    }
    if (!done) {
        InputGrab grab;
        const auto showAt = std::chrono::steady_clock::now() + showAfter;
        PumpWhile([&] { return !done && std::chrono::steady_clock::now() < showAt; });
        if (!done) {
            // A caption without a close box: nothing but the end of the work closes it.
            const wxWeakRef<wxTopLevelWindow> userIn = ActiveTopWindow();
            wxDialog dialog(PromptParent(over.get()), wxID_ANY, wxString::FromUTF8(text), wxDefaultPosition,
                            wxDefaultSize, wxCAPTION, kBusyWindowName);
            auto* sizer = new wxBoxSizer(wxVERTICAL);
            sizer->Add(new wxStaticText(&dialog, wxID_ANY, wxString::FromUTF8(text)), 0, wxALL, 20);
            dialog.SetSizerAndFit(sizer);
            dialog.CentreOnParent();
            dialog.Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& event) {
                if (event.CanVeto()) event.Veto();
            });
            dialog.Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent&) {});  // no key reaches anything while busy
            // The dialog looks at the work itself: an end queued before its loop began would
            // find no loop to end. Nor may the end come while ShowModal still sets up (the loop
            // that runs is the outer one then): the toolkit would mark the dialog ended, hide
            // it, and run its loop anyway; a loop left running so is ended here too.
            wxEventLoopBase* const outer = wxEventLoopBase::GetActive();
            const ModalDialogs& modal = ModalDialogs::Get();
            wxTimer poll;
            poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
                wxEventLoopBase* const active = wxEventLoopBase::GetActive();
                if (!done || active == nullptr || active == outer) return;
                // A question shown over the busy window is answered first.
                if (!modal.Innermost(&dialog)) return;
                if (dialog.IsModal())
                    dialog.EndModal(wxID_OK);
                else
                    active->Exit();
            });
            poll.Start(kDialogPollMs);
            dialog.ShowModal();
            poll.Stop();
            BusyWindowEnded(dynamic_cast<wxTopLevelWindow*>(dialog.GetParent()), userIn.get());
        }
        // A busy window ended from outside: the work still runs, the window thread goes on.
        PumpWhile([&] { return !done; });
    }
    --g_busyDepth;
    worker.join();
    if (g_busyDepth == 0 && !g_afterBusy.empty() && wxTheApp != nullptr) {
        std::vector<std::function<void()>> after;
        after.swap(g_afterBusy);
        for (auto& action : after) wxTheApp->CallAfter(std::move(action));
    }
    if (failure) std::rethrow_exception(failure);
}

bool ModalDialogOpen() {
    for (const wxDialog* dialog : ModalDialogs::Get().Open())
        if (dialog->GetName() != kBusyWindowName) return true;
    return false;
}

void EndModalDialogs() {
    // Innermost first: a dialog opened from another one ends before its parent.
    std::vector<wxDialog*> open;
    for (wxDialog* dialog : ModalDialogs::Get().Open())
        if (dialog->GetName() != kBusyWindowName) open.push_back(dialog);
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(window))
            if (dialog->IsModal() && dialog->GetName() != kBusyWindowName &&
                std::find(open.begin(), open.end(), dialog) == open.end())
                open.insert(open.begin(), dialog);
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        auto* widget = static_cast<GtkWidget*>((*it)->GetHandle());
        if (auto* own = dynamic_cast<Dialog*>(FromWx(*it))) {
            // Our own dialogs end through their owner, which hands the caller its Cancel code.
            own->EndDialog(platform::IDCANCEL);
        } else if ((dynamic_cast<wxMessageDialogBase*>(*it) != nullptr ||
                    dynamic_cast<wxFileDialogBase*>(*it) != nullptr) &&
                   widget != nullptr && GTK_IS_DIALOG(widget)) {
            // The toolkit's own boxes wait in a loop of their own, which their answer ends.
            gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
        } else if ((*it)->IsModal()) {
            (*it)->EndModal(wxID_CANCEL);
        }
    }
}

}  // namespace platform::ui
