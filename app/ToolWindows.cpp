#include "app/ToolWindows.h"

#include <map>

#include "app/MainFrameCommands.h"

namespace app {
namespace {

std::map<ToolWindow, ToolWindowOpener>& Openers() {
    static std::map<ToolWindow, ToolWindowOpener> openers;
    return openers;
}

}  // namespace

void RegisterToolWindow(ToolWindow window, ToolWindowOpener opener) {
    if (opener)
        Openers()[window] = std::move(opener);
    else
        Openers().erase(window);
}

const ToolWindowOpener* FindToolWindow(ToolWindow window) {
    const auto it = Openers().find(window);
    return it == Openers().end() ? nullptr : &it->second;
}

std::optional<ToolWindow> ToolWindowOfCommand(int commandId) {
    if (IsEditorCommand(commandId)) return ToolWindow::ProgramEditor;
    switch (commandId) {
        case ID_DRIVE_SETUP:
            return ToolWindow::DriveSetup;
        case ID_SUPPLY_SETUP:
            return ToolWindow::SupplySetup;
        case ID_XUL_SETUP:
            return ToolWindow::XulSetup;
        case ID_OSCILLOSCOPE:
        case ID_RESET_OSC_POSITION:
            return ToolWindow::Oscilloscope;
        case ID_TUNING:
            return ToolWindow::Tuning;
        case ID_OBJECT_DICTIONARY:
            return ToolWindow::ObjectDictionary;
        case ID_COMPARE_PARAMETERS:
            return ToolWindow::CompareParameters;
        case ID_USER_MOTORS_MANAGE:
            return ToolWindow::UserMotors;
        default:
            return std::nullopt;
    }
}

bool OpenToolWindow(int commandId) {
    const std::optional<ToolWindow> window = ToolWindowOfCommand(commandId);
    const ToolWindowOpener* opener = window ? FindToolWindow(*window) : nullptr;
    if (opener == nullptr) return false;
    (*opener)(commandId);
    return true;
}

}  // namespace app
