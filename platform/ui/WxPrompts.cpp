/*
 * Carries a question from the asking thread to the GUI thread and its answer back. MessageBox and
 * Custom wrap the question in a function for RunOnGui, which calls it directly on the GUI thread
 * and otherwise queues it there and blocks on a Pending until that is finished. Either the queued
 * call finishes it with the user's answer, or CancelPending does with IDCANCEL. mutex_ guards the
 * settings, the handlers, the set of waiting questions and the cancelled flag; it is released
 * before a question is shown, so an open box does not hold up code that needs the lock.
 */
#include "platform/ui/WxPrompts.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include "platform/ui/Gui.h"
#include "platform/ui/TopWindows.h"

namespace platform::ui {

// One worker's wait for its answer. The worker and the queued call share it through a shared_ptr,
// so it outlives whichever of them ends first.
struct WxPromptService::Pending {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool cancelled = false;
    int result = platform::IDCANCEL;

    void Finish(int answer, bool cancel) {
        std::lock_guard<std::mutex> lock(mutex);
        // The first answer stands: a box answered after CancelPending cannot change the IDCANCEL
        // its worker was released with.
        if (finished) return;
        finished = true;
        cancelled = cancel;
        result = answer;
        done.notify_all();
    }
};

WxPromptService::WxPromptService() = default;

WxPromptService::~WxPromptService() {
    // Queued calls that have not started yet then find their Pending finished and return before
    // they touch this object.
    CancelPending();
    // Another service may have been installed since; that one stays in place.
    if (&platform::Prompts() == this) platform::SetPromptService(nullptr);
}

void WxPromptService::SetDefaultCaption(std::string caption) {
    std::lock_guard<std::mutex> lock(mutex_);
    defaultCaption_ = std::move(caption);
}

void WxPromptService::SetShower(Shower shower) {
    std::lock_guard<std::mutex> lock(mutex_);
    shower_ = std::move(shower);
}

void WxPromptService::RegisterCustom(const std::string& kind, CustomHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    customs_[kind] = std::move(handler);
}

void WxPromptService::CancelPending() {
    std::set<std::shared_ptr<Pending>> waiting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the same lock as the swap, so a worker entering RunOnGui is either in the
        // swapped set or sees the flag; none slips between the two and waits on.
        cancelled_ = true;
        waiting.swap(pending_);
    }
    // Finished after mutex_ is released, so mutex_ and a Pending's own mutex are not held
    // together.
    for (const auto& p : waiting) p->Finish(platform::IDCANCEL, true);
}

void WxPromptService::Resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = false;
}

int WxPromptService::RunOnGui(std::function<int()> asked) {
    // The question belongs to the asker's window, on whichever thread it is shown.
    const platform::WindowHandle owner = platform::PromptOwner::Current();
    auto question = [owner, asked = std::move(asked)] {
        platform::PromptOwner scope(owner);
        const platform::PromptOnScreen shown;
        return asked();
    };
    // A GUI thread that waited for its own queued call would never get to run it, so it asks
    // directly. The cancelled flag is looked at for workers alone.
    if (IsGuiThread()) return question();
    auto pending = std::make_shared<Pending>();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_ || wxTheApp == nullptr) return platform::IDCANCEL;
        pending_.insert(pending);
    }
    wxTheApp->CallAfter([this, pending, question] {
        {
            std::lock_guard<std::mutex> lock(pending->mutex);
            if (pending->finished) return;  // cancelled: the service may be gone
        }
        const int answer = question();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Finds nothing to erase when CancelPending has already emptied the set while the
            // question was open.
            pending_.erase(pending);
        }
        pending->Finish(answer, false);
    });
    std::unique_lock<std::mutex> lock(pending->mutex);
    // The condition covers both spurious wakeups and an answer that arrived before the wait began.
    pending->done.wait(lock, [&] { return pending->finished; });
    return pending->result;
}

int WxPromptService::ShowBox(const std::string& text, const std::string& caption, unsigned flags) {
    Shower shower;
    std::string title = caption;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied so that the shower runs without the lock and may itself call the service.
        shower = shower_;
        if (title.empty()) title = defaultCaption_;
    }
    return shower ? shower(text, title, flags) : ShowWxMessageBox(text, title, flags);
}

int WxPromptService::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    return RunOnGui([this, text, caption, flags] { return ShowBox(text, caption, flags); });
}

int WxPromptService::Custom(const std::string& kind, const std::vector<std::string>& args, int* selection) {
    CustomHandler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = customs_.find(kind);
        // An unknown kind is answered on the asking thread, and *selection keeps its value.
        if (it == customs_.end()) return platform::IDCANCEL;
        handler = it->second;
    }
    // Shared: a cancelled worker may return while the dialog is still open.
    auto chosen = std::make_shared<int>(selection != nullptr ? *selection : -1);
    const int result = RunOnGui([handler, args, chosen] { return handler(args, chosen.get()); });
    if (selection != nullptr) *selection = *chosen;
    return result;
}

// Translates the flags into a wx style, shows the box and translates the button back. Two sets of
// buttons are borrowed: abort/retry/ignore runs as yes/no/cancel and retry/cancel as OK/cancel,
// both with new labels, so their answers need their own mapping before the general one.
int ShowWxMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    long style = 0;
    const unsigned type = flags & platform::MB_TYPEMASK;
    const unsigned def = flags & platform::MB_DEFMASK;
    switch (type) {
        case platform::MB_OKCANCEL:
            style = wxOK | wxCANCEL;
            break;
        case platform::MB_YESNO:
            style = wxYES_NO;
            break;
        case platform::MB_YESNOCANCEL:
            style = wxYES_NO | wxCANCEL;
            break;
        case platform::MB_ABORTRETRYIGNORE:
            style = wxYES_NO | wxCANCEL;
            break;
        case platform::MB_RETRYCANCEL:
            style = wxOK | wxCANCEL;
            break;
        default:
            style = wxOK;
            break;
    }
    // The second button is Cancel in the two-button OK and Retry boxes and No in the others:
    // MB_RETRYCANCEL with MB_DEFBUTTON2 gives wxCANCEL_DEFAULT, MB_YESNOCANCEL with it gives
    // wxNO_DEFAULT.
    if (def == platform::MB_DEFBUTTON2)
        style |= (type == platform::MB_OKCANCEL || type == platform::MB_RETRYCANCEL) ? wxCANCEL_DEFAULT
                                                                                     : wxNO_DEFAULT;
    if (def == platform::MB_DEFBUTTON3) style |= wxCANCEL_DEFAULT;
    switch (flags & platform::MB_ICONMASK) {
        case platform::MB_ICONERROR:
            style |= wxICON_ERROR;
            break;
        case platform::MB_ICONQUESTION:
            style |= wxICON_QUESTION;
            break;
        case platform::MB_ICONWARNING:
            style |= wxICON_WARNING;
            break;
        case platform::MB_ICONINFORMATION:
            style |= wxICON_INFORMATION;
            break;
        default:
            break;
    }
    FitMessageBoxTitles();
    wxMessageDialog box(PromptParent(), wxString::FromUTF8(text), wxString::FromUTF8(caption), style);
    if (type == platform::MB_ABORTRETRYIGNORE) box.SetYesNoCancelLabels("&Abort", "&Retry", "&Ignore");
    if (type == platform::MB_RETRYCANCEL) box.SetOKLabel("&Retry");
    const int answer = box.ShowModal();
    switch (type) {
        case platform::MB_ABORTRETRYIGNORE:
            return answer == wxID_YES  ? platform::IDABORT
                   : answer == wxID_NO ? platform::IDRETRY
                                       : platform::IDIGNORE;
        case platform::MB_RETRYCANCEL:
            return answer == wxID_OK ? platform::IDRETRY : platform::IDCANCEL;
        default:
            break;
    }
    switch (answer) {
        case wxID_OK:
            return platform::IDOK;
        case wxID_YES:
            return platform::IDYES;
        case wxID_NO:
            return platform::IDNO;
        default:
            return platform::IDCANCEL;
    }
}

int MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    return platform::Prompts().MessageBox(text, caption, flags);
}

}  // namespace platform::ui
