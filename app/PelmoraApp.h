#pragma once
// The program as a whole: the application object's start-up (program-wide state, prompts, the
// windows every part of the program opens through, the main frame), its main loop and its end.

#include <functional>

namespace app {

// Starts the program with its command line, runs it until its main frame is closed and
// returns the process's exit code. `started`, when given, runs on the window thread once the
// start-up is through and the frame is up (a journey's hands start there).
int RunProgram(int argc, char** argv, std::function<void()> started = {});

}  // namespace app
