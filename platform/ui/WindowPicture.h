#pragma once
// A picture of a window drawn by the window itself, for the smoke tests' and journeys' artifacts.

#include <filesystem>

class wxWindow;

namespace platform::ui {

// Has the window (top-level or child, with everything inside it) draw itself into a PNG file
// (GUI thread). Windows that cover it on the screen, or a screen it is not on, make no
// difference. False when the window is not shown or the file can't be written.
bool SaveWindowPicture(wxWindow* window, const std::filesystem::path& file);

}  // namespace platform::ui
