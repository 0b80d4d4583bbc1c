#include "platform/ui/TopWindows.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <deque>
#include <memory>

#include <wx/app.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include "platform/Prompt.h"
#include "platform/ui/BusyWindow.h"
#include "platform/ui/Window.h"

namespace platform::ui {
namespace {

// The top-level windows the user was last in, the latest first (window thread only).
std::deque<wxWeakRef<wxTopLevelWindow>>& Recent() {
    static std::deque<wxWeakRef<wxTopLevelWindow>> recent;
    return recent;
}
constexpr size_t kRecentKept = 32;

bool Usable(const wxTopLevelWindow* top) {
    return top != nullptr && top->IsShown() && !top->IsBeingDeleted() && !IsBusyWindow(top);
}

void Note(wxTopLevelWindow* top) {
    if (top == nullptr || IsBusyWindow(top)) return;
    auto& recent = Recent();
    recent.erase(std::remove_if(recent.begin(), recent.end(),
                                [top](const wxWeakRef<wxTopLevelWindow>& w) { return !w || w.get() == top; }),
                 recent.end());
    recent.emplace_front(top);
    if (recent.size() > kRecentKept) recent.pop_back();
}

wxTopLevelWindow* TopOf(wxWindow* window) {
    return window != nullptr ? dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(window)) : nullptr;
}

// What the user did with the mouse, the keyboard or a control: the window it happened in becomes
// the one the user is in.
bool IsUserAction(wxEventType type) {
    return type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN || type == wxEVT_MIDDLE_DOWN ||
           type == wxEVT_KEY_DOWN || type == wxEVT_BUTTON || type == wxEVT_CHECKBOX ||
           type == wxEVT_RADIOBUTTON || type == wxEVT_MENU || type == wxEVT_COMBOBOX ||
           type == wxEVT_CHOICE || type == wxEVT_LISTBOX || type == wxEVT_SLIDER;
}

// Room the desktop's title bar takes beside the title: the window's icon, its buttons and margins.
constexpr int kTitleBarRoom = 96;

// A window as wide as its title, so that the desktop does not cut it ("P..." for a wait window).
void FitTitle(wxTopLevelWindow* window) {
    const wxString title = window->GetTitle();
    if (title.empty()) return;
    const wxFont font = window->GetFont().Bold();
    int width = 0;
    int height = 0;
    window->GetTextExtent(title, &width, &height, nullptr, nullptr, &font);
    const int needed = width + kTitleBarRoom;
    const wxSize size = window->GetSize();
    if (size.x >= needed) return;
    window->SetMinSize(wxSize(std::max(window->GetMinSize().x, needed), window->GetMinSize().y));
    window->SetSize(needed, size.y);
}

// Under a window manager the toolkit tells of a show before the window has its size: what it
// reports then is the desktop's frame around a client area of a pixel or two, and a position in
// the frame's terms. Fitted then, a window would keep that passing size for good (a main frame of
// a title bar's size, stored so at the exit), so it is fitted once it has its size.
constexpr int kLeastClient = 8;

void FitWhenPlaced(wxTopLevelWindow* top) {
    const auto placed = [top] {
        const wxSize client = top->GetClientSize();
        return client.x >= kLeastClient && client.y >= kLeastClient;
    };
    if (placed()) {
        FitTitle(top);
        KeepOnScreen(top);
        return;
    }
    auto pending = std::make_shared<bool>(true);
    top->Bind(wxEVT_SIZE, [top, pending, placed](wxSizeEvent& event) {
        event.Skip();
        if (!*pending || !placed()) return;
        *pending = false;
        top->CallAfter([top] {
            FitTitle(top);
            KeepOnScreen(top);
        });
    });
}

Rect RectOf(const wxRect& r) {
    return Rect::FromXYWH(r.x, r.y, r.width, r.height);
}

}  // namespace

wxTopLevelWindow* ActiveTopWindow() {
    for (const wxWeakRef<wxTopLevelWindow>& w : Recent())
        if (Usable(w.get())) return w.get();
    return nullptr;
}

wxWindow* PromptParent(wxWindow* owner) {
    if (wxTopLevelWindow* top = TopOf(owner); Usable(top)) return top;
    if (wxTopLevelWindow* top = TopOf(WindowOf(platform::PromptOwner::Current())); Usable(top)) return top;
    if (wxTopLevelWindow* active = ActiveTopWindow()) return active;
    return wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
}

wxWindow* WindowOf(platform::WindowHandle handle) {
    Window* window = handle != 0 ? FromHandle(handle) : nullptr;
    return window != nullptr ? window->Wx() : nullptr;
}

Rect WorkArea(const wxWindow* near) {
    int index = wxNOT_FOUND;
    for (const wxWindow* w = near; w != nullptr && index == wxNOT_FOUND; w = w->GetParent())
        index = wxDisplay::GetFromWindow(w);
    if (index == wxNOT_FOUND) index = 0;
    return RectOf(wxDisplay(static_cast<unsigned>(index)).GetClientArea());
}

Rect FitInside(const Rect& window, const Rect& area) {
    const int width = std::min(window.Width(), area.Width());
    const int height = std::min(window.Height(), area.Height());
    const int left = std::clamp(window.left, area.left, area.right - width);
    const int top = std::clamp(window.top, area.top, area.bottom - height);
    return Rect::FromXYWH(left, top, width, height);
}

void KeepOnScreen(wxTopLevelWindow* window) {
    if (window == nullptr || !window->IsShown() || window->GetHandle() == nullptr) return;
    // Where the toolkit put it: a window it centred on its owner is known here only.
    int x = 0;
    int y = 0;
    gtk_window_get_position(GTK_WINDOW(window->GetHandle()), &x, &y);
    const wxSize size = window->GetSize();
    const Rect now = Rect::FromXYWH(x, y, size.x, size.y);
    const Rect fit = FitInside(now, WorkArea(window));
    if (fit == now) return;
    if (fit.Width() < now.Width() || fit.Height() < now.Height()) {
        const wxSize least = window->GetMinSize();
        window->SetMinSize(wxSize(std::min(least.x, fit.Width()), std::min(least.y, fit.Height())));
        window->SetSize(fit.left, fit.top, fit.Width(), fit.Height());
    } else {
        window->Move(fit.left, fit.top);
    }
}

void NoteTopWindowEvent(wxEvent& event) {
    const wxEventType type = event.GetEventType();
    wxObject* source = event.GetEventObject();
    if (type == wxEVT_ACTIVATE) {
        if (static_cast<wxActivateEvent&>(event).GetActive()) Note(TopOf(dynamic_cast<wxWindow*>(source)));
    } else if (type == wxEVT_SHOW) {
        auto* window = dynamic_cast<wxWindow*>(source);
        if (window == nullptr || !window->IsTopLevel() || !static_cast<wxShowEvent&>(event).IsShown()) return;
        if (auto* top = dynamic_cast<wxTopLevelWindow*>(window)) {
            // A window that shows is the one the desktop activates.
            Note(top);
            FitWhenPlaced(top);
        }
    } else if (IsUserAction(type)) {
        if (auto* menu = dynamic_cast<wxMenu*>(source)) {
            Note(TopOf(menu->GetWindow()));
        } else {
            Note(TopOf(dynamic_cast<wxWindow*>(source)));
        }
    }
}

}  // namespace platform::ui
