/*
 * Keeps three maps keyed by ToolWindow: openers, state callbacks and access listeners.
 * RegisterToolWindow writes the first two together, so a window has both entries or neither, while
 * listeners are set on their own and stay when a registration is dropped. A command id is first
 * turned into a window, then run through that window's opener; questions and closing go through
 * the state callbacks. The maps have no lock, so all calls belong on one thread.
 */
#include "app/ToolWindows.h"

#include <map>
#include <vector>

#include "app/MainFrameCommands.h"

namespace app {
namespace {

// Built on the first call, so a registration made during static initialization still finds a live
// map.
std::map<ToolWindow, ToolWindowOpener>& Openers() {
    static std::map<ToolWindow, ToolWindowOpener> openers;
    return openers;
}

std::map<ToolWindow, ToolWindowState>& States() {
    static std::map<ToolWindow, ToolWindowState> states;
    return states;
}

std::map<ToolWindow, std::function<void()>>& AccessListeners() {
    static std::map<ToolWindow, std::function<void()>> listeners;
    return listeners;
}

// The pointer goes straight into the map: other registrations leave it valid, dropping this window
// does not.
const ToolWindowState* StateOf(ToolWindow window) {
    const auto it = States().find(window);
    return it == States().end() ? nullptr : &it->second;
}

}  // namespace

// An empty opener unregisters the window and ignores the state passed with it; registering again
// replaces both entries.
void RegisterToolWindow(ToolWindow window, ToolWindowOpener opener, ToolWindowState state) {
    if (opener) {
        Openers()[window] = std::move(opener);
        States()[window] = std::move(state);
    } else {
        Openers().erase(window);
        States().erase(window);
    }
}

bool IsToolWindowOpen(ToolWindow window) {
    const ToolWindowState* state = StateOf(window);
    return state != nullptr && state->isOpen && state->isOpen();
}

bool IsToolWindowVisible(ToolWindow window) {
    const ToolWindowState* state = StateOf(window);
    return state != nullptr && state->isVisible && state->isVisible();
}

bool ToolWindowHelp(ToolWindow window) {
    const ToolWindowState* state = StateOf(window);
    if (state == nullptr || !state->help) return false;
    state->help();
    return true;
}

void SetToolWindowAccessListener(ToolWindow window, std::function<void()> told) {
    if (told)
        AccessListeners()[window] = std::move(told);
    else
        AccessListeners().erase(window);
}

// Calls copies of the listeners, so one that sets or drops a listener does not disturb the loop
// over the map.
void ToolWindowsAccessChanged() {
    std::vector<std::function<void()>> told;
    for (const auto& [window, listener] : AccessListeners())
        if (IsToolWindowOpen(window)) told.push_back(listener);
    for (const auto& tell : told) tell();
}

void CloseToolWindows() {
    // A window's close may register or drop others: the list is taken first.
    std::vector<std::function<void()>> closers;
    // A window registered without isOpen counts as closed and is passed over here, though
    // DestroyToolWindows still closes it.
    for (const auto& [window, state] : States())
        if (state.close && state.isOpen && state.isOpen()) closers.push_back(state.close);
    for (const auto& close : closers) close();
}

// Does not ask isOpen, so a close callback must cope with a window that was never opened.
void DestroyToolWindows() {
    std::vector<std::function<void()>> closers;
    for (const auto& [window, state] : States())
        if (state.close) closers.push_back(state.close);
    for (const auto& close : closers) close();
}

bool AnyToolWindowOpen() {
    for (const auto& [window, state] : States())
        if (state.isOpen && state.isOpen()) return true;
    return false;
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

// False covers both an unknown command and a window without an opener. The opener gets the command
// id itself, which lets the oscilloscope's tell ID_OSCILLOSCOPE from ID_RESET_OSC_POSITION.
bool OpenToolWindow(int commandId) {
    const std::optional<ToolWindow> window = ToolWindowOfCommand(commandId);
    const ToolWindowOpener* opener = window ? FindToolWindow(*window) : nullptr;
    if (opener == nullptr) return false;
    (*opener)(commandId);
    return true;
}

}  // namespace app
