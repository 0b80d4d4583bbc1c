#pragma once
// What the display's desktop does with the program's top-level windows. Apart from the rest of the
// floor because the display's own headers define names that clash with ours.

namespace platform::ui {

// A window manager has taken the display: it frames, places and stacks the top-level windows, so a
// place the program gives a window before it is mapped may not be used.
bool WindowManagerRuns();

}  // namespace platform::ui
