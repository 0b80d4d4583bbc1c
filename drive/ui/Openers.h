#pragma once
// Windows of the shell that the drive folders' windows open without linking the shell: the
// program's start-up registers each opener (tests start the same start-up).

#include <functional>

namespace drive::ui {

// The main page's drive errors window.
void SetErrorsWindowOpener(std::function<void()> opener);
// False when no opener is registered (no main page to show the errors of).
bool OpenErrorsWindow();

}  // namespace drive::ui
