#pragma once
// The journey process's side of the running program (JourneyMain.cpp and the harness).

namespace journey {

// On the window thread, once the program's start-up is through: watches the modal dialogs the
// toolkit opens and the main frame's end.
void ProgramStarted();
// False once the main frame is gone.
bool ProgramAlive();
// Ends the program the way a user would: open dialogs cancelled, then the frame closed.
void CloseProgram();

}  // namespace journey
