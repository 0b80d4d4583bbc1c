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

void RegisterToolWindow(ToolWindow window, ToolWindowOpener opener);
// Null while the program has no such window.
const ToolWindowOpener* FindToolWindow(ToolWindow window);
// The window a menu or toolbar command opens, if it opens one of these.
std::optional<ToolWindow> ToolWindowOfCommand(int commandId);
// Runs the command's opener; false (nothing happens) without one.
bool OpenToolWindow(int commandId);

}  // namespace app
