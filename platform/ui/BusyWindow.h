#pragma once
// Long waits of the window thread (drive commands that take seconds): the work runs on a worker
// thread while the window thread keeps handling events (painting, timers, posted messages) but no
// user input; a modal busy window with a text says why once the wait grows long. The caller's
// code stays synchronous: RunBusy returns when the work is done.

#include <chrono>
#include <functional>
#include <string>

class wxWindow;

namespace platform::ui {

// On the window thread (elsewhere the work simply runs where it is called). The work must not
// touch windows; it may post to them and ask through the prompt service. The busy window shows when the work
// still runs after showAfter (at once by default); a shorter work shows nothing. An exception of the work
// comes out here.
void RunBusy(wxWindow* parent, const std::string& text, const std::function<void()>& work,
             std::chrono::milliseconds showAfter = std::chrono::milliseconds(0));

// The busy window of a RunBusy: it goes with its work, so nothing else may belong to it.
bool IsBusyWindow(const wxWindow* window);

// True while a RunBusy waits on the window thread (the window thread only).
bool BusyWaitRunning();

// The window thread only. Runs the action now when no RunBusy waits, else from the event loop once
// the outermost wait has ended and its caller returned: what would take windows away from under a
// waiting caller (a close asked meanwhile) comes after it.
void AfterBusyWait(std::function<void()> action);

// GUI thread only. Whether the window thread waits in a modal dialog, message box or file chooser
// (a busy window does not count).
bool ModalDialogOpen();

// GUI thread only. Ends every open modal dialog, message box and file chooser with Cancel, so that
// a code waiting on one goes on (the program is asked to close). Busy windows are left to end with
// their work.
void EndModalDialogs();

}  // namespace platform::ui
