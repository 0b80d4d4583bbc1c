#pragma once
// How the display stacks the program's windows. Apart from the rest of the journeys because the
// display's own headers define names that clash with ours.
#include <vector>

namespace journey {

// The root window's children, the lowest first; empty when the display cannot tell.
std::vector<unsigned long> StackingOrder();
// The display's id of a toolkit widget's window (0 when it has none).
unsigned long WindowId(void* widget);
// Gives the widget's window the keyboard without restacking it, as a desktop does for a window
// whose owned windows stay above it; false when the display cannot.
bool GiveKeyboard(void* widget);

}  // namespace journey
