#pragma once
// The program's top-level windows as the user meets them: the one the user is in (a prompt opens
// in front of it, never simply in front of the main frame), and where on the screen a window may
// lie (wholly inside the work area of its display).

#include <functional>

#include "platform/Messages.h"
#include "platform/ui/Geometry.h"

class wxEvent;
class wxWindow;
class wxTopLevelWindow;

namespace platform::ui {

// The top-level window the user is in: the shown one last activated, shown or acted in (a click,
// a key, a command); null when none is. Busy windows do not count: they go with their work.
wxTopLevelWindow* ActiveTopWindow();

// A busy window ended: the desktop hands the focus to its owner, which need not be the window the
// user is in (a page's refresh behind a tool window). That activation, when it comes within a
// moment, gives the focus back to `userIn` instead of making the owner the user's window (a prompt
// would open behind the tool window). Window thread only.
void BusyWindowEnded(wxTopLevelWindow* owner, wxTopLevelWindow* userIn);

// The window a prompt, message, wait window or file chooser belongs to: the top-level window of
// `owner` when it is shown, else that of this thread's platform::PromptOwner, else the active
// top-level window, else the program's main window. Window thread only.
wxWindow* PromptParent(wxWindow* owner = nullptr);

// The window behind a handle (a platform::ui::Window's); null when there is none.
wxWindow* WindowOf(platform::WindowHandle handle);

// The work area (the screen less the desktop's panels) of the display that holds the window, or
// its owner; the first display's when neither lies on one.
Rect WorkArea(const wxWindow* near = nullptr);

// A rectangle moved (and, when larger, shrunk) so that it lies wholly inside area.
Rect FitInside(const Rect& window, const Rect& area);

// Moves, and shrinks when it is larger, a shown top-level window so that it lies wholly inside the
// work area of its display. Every top-level window gets it when it shows; code that places a
// window itself calls it after.
void KeepOnScreen(wxTopLevelWindow* window);

// Where a top-level window opens: code that places a window itself (a stored place, a layout of
// its own) gives it here, the outer corner of its frame, and with a rectangle that is not empty
// its size too. A window manager that places windows by its own rule may not use a place given
// before it takes the window: the window goes there once it has been taken, inside the work area.
// A window placed by none opens centred on its owner, or on the work area when it has none.
void PlaceTopWindow(wxTopLevelWindow* window, Point corner);
void PlaceTopWindow(wxTopLevelWindow* window, const Rect& place);

// Whether a top-level window has a client area of its own: under a window manager the toolkit
// reports a show before the window has its size, with a client area of a pixel or two.
bool HasItsSize(const wxTopLevelWindow* window);

// Calls `then` (later, on the window thread) once a shown top-level window has its size on the
// screen: what is built or laid out in it before then gets negative sizes (toolkit criticals). At
// once without a window manager, when the window has its size already, or when it is minimised
// (the desktop may show it only when the user restores it).
void WhenSized(wxTopLevelWindow* window, std::function<void()> then);

// The application's event filter hands every event here (window thread).
void NoteTopWindowEvent(wxEvent& event);

// The toolkit's own message boxes (not windows of ours, so never fitted as those are) are made as
// wide as their titles from now on, so that the desktop shows a short message's title whole.
void FitMessageBoxTitles();

}  // namespace platform::ui
