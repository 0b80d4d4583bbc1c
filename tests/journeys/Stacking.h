#pragma once
// How the display stacks the program's windows. Apart from the rest of the journeys because the
// display's own headers define names that clash with ours.
#include <string>
#include <vector>

namespace journey {

// The root window's children, the lowest first; empty when the display cannot tell.
std::vector<unsigned long> StackingOrder();
// The display's id of a toolkit widget's window as the root stacks it: the window itself, or the
// frame a window manager put around it (0 when it has none).
unsigned long WindowId(void* widget);
// Whether a window manager has taken the display (it announced itself on the root window),
// waited for up to `ms` on display `name` (":N").
bool WaitForWindowManager(const std::string& name, int ms);
// Gives the widget's window the keyboard without restacking it, as a desktop does for a window
// whose owned windows stay above it; false when the display cannot.
bool GiveKeyboard(void* widget);

}  // namespace journey
