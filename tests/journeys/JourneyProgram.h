#pragma once
// The journey process's side of the running program (JourneyMain.cpp and the harness).

#include <string>
#include <vector>

namespace journey {

// A crash prints the crashed thread's stack (frames as the window watch prints them) before the
// process ends.
void ReportCrashes();
// Before the toolkit starts: every warning or critical message the toolkit (or a library under it)
// logs is kept, with the step that was under way, and still printed; a journey fails on one.
void WatchToolkitLog();
// The standard error passes through the journey, which keeps the complaints other libraries under
// the toolkit print there without a log level (a journey fails on one too); stopped, it goes
// straight out again.
void WatchStandardError();
void StopWatchingStandardError();
// The program's command line after its name at its next start (the journey's options, or what the
// journey asked a restart for).
std::vector<std::string> ProgramArguments();
// After the program ended: false (each printed) when the toolkit complained after the journey's
// last check (while the program closed).
bool ToolkitQuietToTheEnd();

// On the window thread, once the program's start-up is through: watches the modal dialogs the
// toolkit opens and the main frame's end.
void ProgramStarted();
// After the program's main loop: no step is taken any more.
void ProgramEnded();
// False once the program ended.
bool ProgramAlive();
// Ends the program the way a user would: open dialogs cancelled, then the frame closed. False
// (and what was in the way told) when it is still open a minute later.
bool CloseProgram();
// After the program's main loop: the journey asked for it to start again (asked once per start).
bool RestartWanted();

}  // namespace journey
