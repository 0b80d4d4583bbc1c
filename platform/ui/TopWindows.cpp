#include "platform/ui/TopWindows.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>

#include <wx/app.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include "platform/Prompt.h"
#include "platform/ui/BusyWindow.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Window.h"

namespace platform::ui {
namespace {

// The top-level windows the user was last in, the latest first (window thread only).
std::deque<wxWeakRef<wxTopLevelWindow>>& Recent() {
    static std::deque<wxWeakRef<wxTopLevelWindow>> recent;
    return recent;
}
constexpr size_t kRecentKept = 32;

// A window closed a moment ago is only scheduled for destruction, and still shown until then: what
// is shown in front of it would go with it.
bool Leaving(const wxWindow* window) {
    return window->IsBeingDeleted() ||
           (wxTheApp != nullptr && wxTheApp->IsScheduledForDestruction(const_cast<wxWindow*>(window)));
}

bool Usable(const wxTopLevelWindow* top) {
    return top != nullptr && top->IsShown() && !Leaving(top) && !IsBusyWindow(top);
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

// The width a title needs in the desktop's title bar, in the bold face title bars use.
int TitleBarWidth(GtkWidget* widget, const char* title) {
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, title);
    PangoAttrList* bold = pango_attr_list_new();
    pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    pango_layout_set_attributes(layout, bold);
    pango_attr_list_unref(bold);
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    g_object_unref(layout);
    return width + kTitleBarRoom;
}

// Under a window manager the toolkit tells of a show before the window has its size: what it
// reports then is the desktop's frame around a client area of a pixel or two, and a position in
// the frame's terms. Fitted then, a window would keep that passing size for good (a main frame of
// a title bar's size, stored so at the exit), so it is fitted once it has its size.
constexpr int kLeastClient = 8;

// How long after its map a window may wait for the size the desktop gave it.
constexpr guint kSizeAfterMapMs = 2000;

void FitWhenPlaced(wxTopLevelWindow* top) {
    const auto placed = [top] { return HasItsSize(top); };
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

// ---- where a window opens under a window manager

// The place the program gave a window (its frame's outer rectangle; empty when only the corner
// was given), kept on its widget.
constexpr const char* kGivenPlace = "tunova-given-place";

const Rect* GivenPlace(GtkWidget* widget) {
    return static_cast<const Rect*>(g_object_get_data(G_OBJECT(widget), kGivenPlace));
}

void SetGivenPlace(GtkWidget* widget, const Rect& place) {
    g_object_set_data_full(G_OBJECT(widget), kGivenPlace, new Rect(place),
                           [](gpointer given) { delete static_cast<Rect*>(given); });
}

// Shown, and neither maximised, full screen nor minimised: a window whose place is its own.
bool Placeable(GtkWidget* widget) {
    GdkWindow* window = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
    if (window == nullptr || !gtk_widget_get_mapped(widget)) return false;
    constexpr int kNotPlaced =
        GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED;
    return (gdk_window_get_state(window) & kNotPlaced) == 0;
}

// The window as the screen shows it: the desktop's frame around it included.
Rect FrameOf(GtkWidget* widget) {
    GdkRectangle r{};
    gdk_window_get_frame_extents(gtk_widget_get_window(widget), &r);
    return Rect::FromXYWH(r.x, r.y, r.width, r.height);
}

// Set on a window the window manager has mapped, and once it has its size too (it is then placed).
constexpr const char* kMapped = "tunova-mapped";
constexpr const char* kTaken = "tunova-taken";

bool Flag(GtkWidget* widget, const char* name) {
    return g_object_get_data(G_OBJECT(widget), name) != nullptr;
}

void SetFlag(GtkWidget* widget, const char* name, bool on) {
    g_object_set_data(G_OBJECT(widget), name, on ? widget : nullptr);
}

// What the desktop's frame may add to a size the toolkit gave (it guesses the frame's size before
// the desktop tells it).
constexpr int kFrameSlack = 8;

// Whether the frame has about the size given (none given counts).
bool HasGivenSize(const Rect* given, const Rect& frame) {
    return given == nullptr || given->IsEmpty() ||
           (std::abs(given->Width() - frame.Width()) <= kFrameSlack &&
            std::abs(given->Height() - frame.Height()) <= kFrameSlack);
}

// Where a window of this frame opens: at the place given (the size given too, when the frame has
// about that size: the desktop's frame may be a little larger than the toolkit thought), else
// centred on its owner (when it has one, shown or about to be), else on the work area; wholly
// inside the work area.
Rect WantedFrame(GtkWidget* widget, const Rect& frame, const Rect* owner, const Rect& area) {
    if (const Rect* given = GivenPlace(widget)) {
        const bool sized =
            !given->IsEmpty() && HasGivenSize(given, frame) && gtk_window_get_resizable(GTK_WINDOW(widget));
        return FitInside(Rect::FromXYWH(given->left, given->top, sized ? given->Width() : frame.Width(),
                                        sized ? given->Height() : frame.Height()),
                         area);
    }
    const Rect& around = owner != nullptr ? *owner : area;
    return FitInside(
        Rect::FromXYWH(around.left + (around.Width() - frame.Width()) / 2,
                       around.top + (around.Height() - frame.Height()) / 2, frame.Width(), frame.Height()),
        area);
}

// The moves a window just taken or placed may still need, for a short while: the size it was
// given may come after the first move, with a frame of the desktop's (which the toolkit may have
// thought smaller). After that the window's place is the user's.
struct Settling {
    int moves = 4;
    gint64 until = 0;  // monotonic microseconds
    Rect asked;        // the frame last asked for
    Size first;        // the frame's size when the settling began
};
constexpr const char* kSettling = "tunova-settling";
constexpr gint64 kSettlingTime = 3 * G_USEC_PER_SEC;

Settling& StartSettling(GtkWidget* widget) {
    auto* settling = new Settling{Settling{}.moves, g_get_monotonic_time() + kSettlingTime, Rect{}, Size{}};
    g_object_set_data_full(G_OBJECT(widget), kSettling, settling,
                           [](gpointer gone) { delete static_cast<Settling*>(gone); });
    return *settling;
}

// The window's settling while it lasts; null once it is over.
Settling* StillSettling(GtkWidget* widget) {
    auto* settling = static_cast<Settling*>(g_object_get_data(G_OBJECT(widget), kSettling));
    if (settling == nullptr || settling->moves <= 0 || g_get_monotonic_time() > settling->until)
        return nullptr;
    return settling;
}

// Moves and sizes a window the desktop has taken to the frame wanted.
void MoveFrame(wxTopLevelWindow* top, const Rect& frame, const Rect& wanted) {
    auto* widget = static_cast<GtkWidget*>(top->GetHandle());
    const int wider = wanted.Width() - frame.Width();
    const int taller = wanted.Height() - frame.Height();
    // The size the display has now (the toolkit's may lag behind it).
    int x = 0, y = 0, width = 0, height = 0;
    gdk_window_get_geometry(gtk_widget_get_window(widget), &x, &y, &width, &height);
    if ((wider != 0 || taller != 0) && width + wider >= kLeastClient && height + taller >= kLeastClient) {
        // A least size of its own may not keep it larger (the toolkit counts the frame in it).
        const wxSize least = top->GetMinSize();
        const wxSize frameRoom = top->GetSize() - top->GetClientSize();
        top->SetMinSize(wxSize(least.x > 0 ? std::min(least.x, width + wider + frameRoom.x) : least.x,
                               least.y > 0 ? std::min(least.y, height + taller + frameRoom.y) : least.y));
        gtk_window_resize(GTK_WINDOW(widget), width + wider, height + taller);
    }
    if (wanted.left != frame.left || wanted.top != frame.top)
        gtk_window_move(GTK_WINDOW(widget), wanted.left, wanted.top);
}

enum class Placing { Done, Moved, Waiting };

// Places a window the desktop has taken, centred on `owner` unless it was given a place. Done when
// it is there with the size it was given, or with a size of the program's own choosing; Waiting
// when it is where it belongs with the size it had and the size given is still to come.
Placing PlaceTaken(wxTopLevelWindow* top, const Rect* owner, Settling& settling) {
    auto* widget = static_cast<GtkWidget*>(top->GetHandle());
    const Rect frame = FrameOf(widget);
    if (settling.first == Size{}) settling.first = {frame.Width(), frame.Height()};
    const Rect wanted = WantedFrame(widget, frame, owner, WorkArea(top));
    if (wanted != frame) {
        // Asked once, it is not asked again while the display has still to carry it out.
        if (wanted == settling.asked) return Placing::Waiting;
        settling.asked = wanted;
        MoveFrame(top, frame, wanted);
        return Placing::Moved;
    }
    const bool unchanged = settling.first == Size{frame.Width(), frame.Height()};
    return HasGivenSize(GivenPlace(widget), frame) || !unchanged ? Placing::Done : Placing::Waiting;
}

// One step of the settling: it ends once the window is placed, or out of moves.
void Settle(wxTopLevelWindow* top, const Rect* owner, Settling& settling) {
    const Placing placing = PlaceTaken(top, owner, settling);
    if (placing == Placing::Done) settling.moves = 0;
    if (placing == Placing::Moved) --settling.moves;
}

std::optional<Rect> OwnerFrame(GtkWidget* widget) {
    auto* owner = GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(widget)));
    if (owner != nullptr && Flag(owner, kTaken) && Placeable(owner)) return FrameOf(owner);
    return std::nullopt;
}

// The window manager has taken the window, and the window has its size: the manager framed it and
// placed it by a rule of its own, and may have taken the windows it owns before it (a dialog shown
// together with its owner) as windows of no owner, neither centred on it nor kept in front of it.
void Taken(wxTopLevelWindow* top) {
    auto* widget = static_cast<GtkWidget*>(top->GetHandle());
    if (!Flag(widget, kMapped) || !Placeable(widget)) return;
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk_window_get_width(gdk) < kLeastClient || gdk_window_get_height(gdk) < kLeastClient ||
        !WindowManagerRuns())
        return;
    if (Flag(widget, kTaken)) {
        Settling* settling = StillSettling(widget);
        if (settling == nullptr) return;
        const std::optional<Rect> owner = OwnerFrame(widget);
        Settle(top, owner ? &*owner : nullptr, *settling);
        return;
    }
    SetFlag(widget, kTaken, true);
    const std::optional<Rect> owner = OwnerFrame(widget);
    Settle(top, owner ? &*owner : nullptr, StartSettling(widget));
    const Rect frame = FrameOf(widget);
    const Rect wanted = WantedFrame(widget, frame, owner ? &*owner : nullptr, WorkArea(top));
    for (wxWindow* window : wxTopLevelWindows) {
        auto* ownedTop = dynamic_cast<wxTopLevelWindow*>(window);
        auto* owned = ownedTop != nullptr ? static_cast<GtkWidget*>(ownedTop->GetHandle()) : nullptr;
        if (owned == nullptr || owned == widget || !GTK_IS_WINDOW(owned) ||
            gtk_window_get_transient_for(GTK_WINDOW(owned)) != GTK_WINDOW(widget) || !Flag(owned, kTaken) ||
            !Placeable(owned))
            continue;
        Settle(ownedTop, &wanted, StartSettling(owned));
        // Told its owner again, now that the owner is the desktop's, it is kept in front of it.
        gdk_window_set_transient_for(gtk_widget_get_window(owned), gdk);
        if (gtk_window_get_modal(GTK_WINDOW(owned)))
            gtk_window_present(GTK_WINDOW(owned));
        else
            gdk_window_raise(gtk_widget_get_window(owned));
    }
}

// Follows a window's taking by the window manager, and where it was when it hid: shown again, it
// opens there.
void FollowPlacing(wxTopLevelWindow* top) {
    auto* widget = static_cast<GtkWidget*>(top->GetHandle());
    if (widget == nullptr || Flag(widget, "tunova-placing")) return;
    SetFlag(widget, "tunova-placing", true);
    g_signal_connect(widget, "map-event",
                     G_CALLBACK(+[](GtkWidget* mapped, GdkEvent*, gpointer data) -> gboolean {
                         SetFlag(mapped, kMapped, true);
                         Taken(static_cast<wxTopLevelWindow*>(data));
                         return FALSE;
                     }),
                     top);
    g_signal_connect(widget, "configure-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         Taken(static_cast<wxTopLevelWindow*>(data));
                         return FALSE;
                     }),
                     top);
    g_signal_connect(widget, "unmap", G_CALLBACK(+[](GtkWidget* hidden, gpointer) {
                         const bool taken = Flag(hidden, kTaken);
                         SetFlag(hidden, kMapped, false);
                         SetFlag(hidden, kTaken, false);
                         if (!taken || !Placeable(hidden)) return;
                         const Rect frame = FrameOf(hidden);
                         SetGivenPlace(hidden, Rect{frame.left, frame.top, frame.left, frame.top});
                     }),
                     nullptr);
}

}  // namespace

namespace {

// The focus a busy window's end hands to its owner, while it may still come.
struct FocusFallback {
    wxWeakRef<wxTopLevelWindow> owner;
    wxWeakRef<wxTopLevelWindow> userIn;
    std::chrono::steady_clock::time_point until;
};

FocusFallback& PendingFallback() {
    static FocusFallback pending;
    return pending;
}

constexpr std::chrono::milliseconds kFallbackWithin{1000};

// True when the activation is the desktop's hand-over after a busy window: the focus goes back.
bool TakeBackFallback(wxTopLevelWindow* activated) {
    FocusFallback& pending = PendingFallback();
    wxTopLevelWindow* owner = pending.owner.get();
    wxTopLevelWindow* back = pending.userIn.get();
    const bool fresh = std::chrono::steady_clock::now() < pending.until;
    pending = {};
    if (!fresh || activated == nullptr || activated != owner || back == nullptr || back == owner ||
        !Usable(back))
        return false;
    Note(back);
    back->Raise();
    return true;
}

}  // namespace

void BusyWindowEnded(wxTopLevelWindow* owner, wxTopLevelWindow* userIn) {
    PendingFallback() = {owner, userIn, std::chrono::steady_clock::now() + kFallbackWithin};
}

wxTopLevelWindow* ActiveTopWindow() {
    for (const wxWeakRef<wxTopLevelWindow>& w : Recent())
        if (Usable(w.get())) return w.get();
    return nullptr;
}

wxWindow* PromptParent(wxWindow* owner) {
    if (wxTopLevelWindow* top = TopOf(owner); Usable(top)) return top;
    if (wxTopLevelWindow* top = TopOf(WindowOf(platform::PromptOwner::Current())); Usable(top)) return top;
    if (wxTopLevelWindow* active = ActiveTopWindow()) return active;
    wxWindow* top = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
    return top != nullptr && !Leaving(top) ? top : nullptr;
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

void PlaceTopWindow(wxTopLevelWindow* window, Point corner) {
    PlaceTopWindow(window, Rect{corner.x, corner.y, corner.x, corner.y});
}

void PlaceTopWindow(wxTopLevelWindow* window, const Rect& place) {
    auto* widget = window != nullptr ? static_cast<GtkWidget*>(window->GetHandle()) : nullptr;
    if (widget == nullptr) return;
    SetGivenPlace(widget, place);
    if (place.IsEmpty())
        window->Move(place.left, place.top);
    else
        window->SetSize(place.left, place.top, place.Width(), place.Height());
    // A window the desktop has taken goes there now (the toolkit may believe it is there already).
    if (Flag(widget, kTaken) && Placeable(widget) && WindowManagerRuns()) {
        const std::optional<Rect> owner = OwnerFrame(widget);
        Settle(window, owner ? &*owner : nullptr, StartSettling(widget));
    }
}

bool HasItsSize(const wxTopLevelWindow* window) {
    const wxSize client = window->GetClientSize();
    return client.x >= kLeastClient && client.y >= kLeastClient;
}

void WhenSized(wxTopLevelWindow* window, std::function<void()> then) {
    if (window == nullptr || !then) return;
    auto* widget = static_cast<GtkWidget*>(window->GetHandle());
    // Mapped as well: the toolkit holds a window's first show until the desktop told the size of
    // its frame, and reports the client area it guessed before that.
    const auto sized = [window, widget] { return gtk_widget_get_mapped(widget) && HasItsSize(window); };
    if (!WindowManagerRuns() || window->IsIconized() || sized()) {
        window->CallAfter(std::move(then));
        return;
    }
    struct Pending {
        wxWeakRef<wxTopLevelWindow> window;
        std::function<void()> then;
        void Run() {
            if (!then || !window) return;
            window->CallAfter(std::move(then));
            then = nullptr;
        }
    };
    auto pending = std::make_shared<Pending>(Pending{window, std::move(then)});
    window->Bind(wxEVT_SIZE, [pending, sized](wxSizeEvent& event) {
        event.Skip();
        if (sized()) pending->Run();
    });
    // The desktop maps the window a moment before the toolkit gives it the size the desktop gave.
    // A window still that small a while after its map has that size of its own (a stored one).
    using Held = std::shared_ptr<Pending>;
    g_signal_connect_data(
        widget, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
            g_timeout_add_full(
                G_PRIORITY_DEFAULT, kSizeAfterMapMs,
                [](gpointer held) -> gboolean {
                    (*static_cast<Held*>(held))->Run();
                    return G_SOURCE_REMOVE;
                },
                new Held(*static_cast<Held*>(data)), [](gpointer held) { delete static_cast<Held*>(held); });
            return FALSE;
        }),
        new Held(pending), [](gpointer data, GClosure*) { delete static_cast<Held*>(data); },
        GConnectFlags{});
}

void NoteTopWindowEvent(wxEvent& event) {
    const wxEventType type = event.GetEventType();
    wxObject* source = event.GetEventObject();
    if (type == wxEVT_ACTIVATE) {
        if (!static_cast<wxActivateEvent&>(event).GetActive()) return;
        wxTopLevelWindow* top = TopOf(dynamic_cast<wxWindow*>(source));
        if (IsBusyWindow(top) || TakeBackFallback(top)) return;
        Note(top);
    } else if (type == wxEVT_SHOW) {
        auto* window = dynamic_cast<wxWindow*>(source);
        if (window == nullptr || !window->IsTopLevel() || !static_cast<wxShowEvent&>(event).IsShown()) return;
        if (auto* top = dynamic_cast<wxTopLevelWindow*>(window)) {
            // A window that shows is the one the desktop activates.
            Note(top);
            FollowPlacing(top);
            FitWhenPlaced(top);
        }
    } else if (IsUserAction(type)) {
        PendingFallback() = {};
        if (auto* menu = dynamic_cast<wxMenu*>(source)) {
            Note(TopOf(menu->GetWindow()));
        } else {
            Note(TopOf(dynamic_cast<wxWindow*>(source)));
        }
    }
}

void FitMessageBoxTitles() {
    static const bool installed = [] {
        g_signal_add_emission_hook(
            g_signal_lookup("show", GTK_TYPE_WIDGET), 0,
            +[](GSignalInvocationHint*, guint count, const GValue* values, gpointer) -> gboolean {
                if (count == 0) return TRUE;
                auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
                if (widget == nullptr || !GTK_IS_MESSAGE_DIALOG(widget)) return TRUE;
                const char* title = gtk_window_get_title(GTK_WINDOW(widget));
                if (title == nullptr || *title == '\0') return TRUE;
                const int needed = TitleBarWidth(widget, title);
                int natural = 0;
                gtk_widget_get_preferred_width(widget, nullptr, &natural);
                if (natural < needed) gtk_widget_set_size_request(widget, needed, -1);
                return TRUE;
            },
            nullptr, nullptr);
        return true;
    }();
    (void)installed;
}

}  // namespace platform::ui
