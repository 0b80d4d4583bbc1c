/*
 * Ties a program object to a wx window through a message handle. Attach registers the object as a
 * message sink and enters it in a handle map, which both lookups read. Posted messages arrive at
 * OnMessage and pass through Send, which picks the handler for the number or falls back to
 * WindowProc. Detach undoes the binding on each way out: the object's end, DestroyWindow, the wx
 * window's own destruction, or a new Attach.
 */
#include "platform/ui/Window.h"

#include <future>
#include <unordered_map>

#include <wx/app.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "platform/ui/Gui.h"

namespace platform::ui {
namespace {

// Handle -> object, touched only on the GUI thread.
std::unordered_map<platform::WindowHandle, Window*>& Windows() {
    static std::unordered_map<platform::WindowHandle, Window*> windows;
    return windows;
}

// A top-level window is deleted only at the next idle time after Destroy, and events may still
// reach it until then (queued ones, or a caller walking the top-level windows). The handlers
// bound by the object that let it go would run on an object that has ended: the window and the
// children no other object holds hear nothing more.
void SilenceOrphans(wxWindow* window) {
    if (FromWx(window) != nullptr) return;
    window->SetEvtHandlerEnabled(false);
    for (wxWindow* child : window->GetChildren()) SilenceOrphans(child);
}

}  // namespace

class Window::TimerSlot : public wxTimer {
  public:
    TimerSlot(Window& owner, unsigned id) : owner_(owner), id_(id) {}
    void Notify() override {
        // The hold is a count, so holds nest: after two HoldTimers(true) and one HoldTimers(false)
        // it stands at 1 and ticks are still dropped.
        if (owner_.timersHeld_ == 0) owner_.OnTimer(id_);
    }

  private:
    Window& owner_;
    unsigned id_;
};

Window::Window() = default;

Window::~Window() {
    timers_.clear();
    if (window_ != nullptr) {
        wxWindow* w = window_;
        Detach();
        // Must follow Detach: while the map still holds this object, FromWx would find it and
        // SilenceOrphans would return at once, leaving the handlers live. OnDestroy is not called
        // on this path.
        SilenceOrphans(w);
        w->Destroy();
    }
}

void Window::Attach(wxWindow* window) {
    // Rebinding lets the earlier wx window go without destroying it. Message handlers stay, but
    // timers end and the handle is replaced.
    if (window_ != nullptr) Detach();
    window_ = window;
    if (window_ == nullptr) return;
    handle_ = platform::RegisterSink(this);
    Windows()[handle_] = this;
    window_->Bind(wxEVT_DESTROY, &Window::HandleDestroy, this);
}

void Window::HandleDestroy(wxWindowDestroyEvent& event) {
    event.Skip();
    // Destroy events are command events and travel up from child windows, so a child's end must
    // not be taken for this window's.
    if (event.GetEventObject() == window_) {
        destroying_ = true;
        OnDestroy();
        Detach();
    }
}

void Window::Detach() {
    timers_.clear();
    if (window_ != nullptr) window_->Unbind(wxEVT_DESTROY, &Window::HandleDestroy, this);
    if (handle_ != 0) {
        platform::UnregisterSink(handle_);
        Windows().erase(handle_);
        handle_ = 0;
    }
    window_ = nullptr;
    destroying_ = false;
}

void Window::DestroyWindow() {
    if (window_ == nullptr) return;
    wxWindow* w = window_;
    destroying_ = true;
    OnDestroy();
    // Unbinds HandleDestroy before Destroy, so OnDestroy does not run a second time when the wx
    // window really goes.
    Detach();
    SilenceOrphans(w);
    w->Destroy();
}

void Window::OnMessageId(unsigned msg, Handler handler) {
    handlers_[msg] = std::move(handler);
}

bool Window::Post(unsigned msg, uintptr_t wParam, intptr_t lParam) const {
    return handle_ != 0 && platform::PostMessage(handle_, msg, wParam, lParam);
}

intptr_t Window::Send(unsigned msg, uintptr_t wParam, intptr_t lParam) {
    auto it = handlers_.find(msg);
    // A number registered with an empty function counts as unhandled and goes to WindowProc.
    if (it != handlers_.end() && it->second) return it->second(wParam, lParam);
    return WindowProc(msg, wParam, lParam);
}

void Window::OnMessage(const platform::Message& message) {
    Send(message.msg, message.wParam, message.lParam);
}

intptr_t Window::WindowProc(unsigned, uintptr_t, intptr_t) {
    return 0;
}

void Window::OnTimer(unsigned) {}

bool Window::SetTimer(unsigned id, unsigned periodMs) {
    // A zero period is refused before the slot is touched, so a timer already running under that
    // id keeps its old period.
    if (window_ == nullptr || periodMs == 0) return false;
    auto& slot = timers_[id];
    if (!slot) slot = std::make_unique<TimerSlot>(*this, id);
    return slot->Start(static_cast<int>(periodMs));
}

bool Window::KillTimer(unsigned id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    it->second->Stop();
    timers_.erase(it);
    return true;
}

bool Window::HasTimer(unsigned id) const {
    return timers_.count(id) != 0;
}

Window* FromHandle(platform::WindowHandle window) {
    auto it = Windows().find(window);
    return it == Windows().end() ? nullptr : it->second;
}

Window* FromWx(const wxWindow* window) {
    if (window == nullptr) return nullptr;
    // The map is keyed by handle, so finding a wx window means a walk over the attached objects.
    for (const auto& [handle, object] : Windows()) {
        if (object->Wx() == window) return object;
    }
    return nullptr;
}

intptr_t SendMessage(platform::WindowHandle window, unsigned msg, uintptr_t wParam, intptr_t lParam) {
    if (IsGuiThread()) {
        Window* target = FromHandle(window);
        return target != nullptr ? target->Send(msg, wParam, lParam) : 0;
    }
    if (wxTheApp == nullptr) return 0;
    // Shared because a promise cannot be copied, while the lambda capturing by value needs
    // something it can copy.
    auto done = std::make_shared<std::promise<intptr_t>>();
    auto result = done->get_future();
    wxTheApp->CallAfter([=] {
        // Looked up only when the call runs: the window may have gone since it was queued, and the
        // waiting thread then gets 0.
        Window* target = FromHandle(window);
        done->set_value(target != nullptr ? target->Send(msg, wParam, lParam) : 0);
    });
    return result.get();
}

}  // namespace platform::ui
