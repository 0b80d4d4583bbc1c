#pragma once
// The windows of the program's other folders (setup sheets, oscilloscope and tuning, program
// editor, configuration dialogs) as the menus reach them: the program's start-up registers an
// opener for each window that is built; a command whose window has no opener is disabled.

#include <functional>
#include <optional>

namespace app {

enum class ToolWindow {
    DriveSetup,
    SupplySetup,
    XulSetup,
    Oscilloscope,  // also the oscilloscope's placement reset
    Tuning,        // the oscilloscope sheet with its tuning pages
    ProgramEditor,
    ObjectDictionary,
    CompareParameters,
    UserMotors,
};

// Opens (or shows) the window for the command that asked for it.
using ToolWindowOpener = std::function<void(int commandId)>;

// What the frame asks of a window its opener made (each may be left empty: nothing is open then).
struct ToolWindowState {
    std::function<bool()> isOpen;
    std::function<bool()> isVisible;
    // Destroys the window (the frame's tool windows close before a new connection).
    std::function<void()> close;
    // The window's own help, as its Help button gives it.
    std::function<void()> help;
};

void RegisterToolWindow(ToolWindow window, ToolWindowOpener opener, ToolWindowState state = {});
// Null while the program has no such window.
const ToolWindowOpener* FindToolWindow(ToolWindow window);
// The window is open, shown; closed; its help given. False (nothing done) without one.
bool IsToolWindowOpen(ToolWindow window);
bool IsToolWindowVisible(ToolWindow window);
bool ToolWindowHelp(ToolWindow window);
// A window that follows the user's access level: told, while it is open, that the level may have
// changed (an empty one drops the window's).
void SetToolWindowAccessListener(ToolWindow window, std::function<void()> told);
// Every open window that follows the user's access level is told it may have changed.
void ToolWindowsAccessChanged();
// Every registered window that is open closes.
void CloseToolWindows();
// Also the windows kept hidden for their next opening: at the program's end none may outlive the
// frame (a hidden top-level window would keep the program running).
void DestroyToolWindows();
bool AnyToolWindowOpen();
// The window a menu or toolbar command opens, if it opens one of these.
std::optional<ToolWindow> ToolWindowOfCommand(int commandId);
// Runs the command's opener; false (nothing happens) without one.
bool OpenToolWindow(int commandId);

}  // namespace app
