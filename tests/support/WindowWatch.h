#pragma once
// A watch over the window thread for finding where it stands still: a thread of its own looks
// every few milliseconds when the window thread last beat, and once it has not beaten for the
// threshold it takes the window thread's stack (and again as the pause goes on: at 1, 2, 4, 8...
// times the threshold), written to a log as module + offset lines with the pause's length.
// `tests/support/symbolize-stacks LOG` turns those lines into function names.
//
// Taking a stack interrupts the window thread with a signal; the program's waits there take an
// interruption (the toolkit's poll, locks, condition waits), but a run that does not look for
// pauses has no need of it: it is started only when TUNOVA_WINDOW_WATCH is set: to 1 for a log in
// the run's own folder, or to a folder that takes one log per run (runs side by side).

#include <chrono>
#include <filesystem>
#include <string>

namespace windowtest {

// The calling thread's time on a CPU and time waiting for one while it could run (the kernel's
// counts): what is left of a pause once both are taken away, the thread waited on something (a
// lock, a sleep, the wire), whatever the machine's load.
struct ThreadTimes {
    std::chrono::nanoseconds running{};
    std::chrono::nanoseconds waitingForCpu{};
};
ThreadTimes ThisThreadTimes();

// Where the environment asks for the watch's log of this run ("" when it does not): in `folder`,
// or in the folder the environment names, under the run's name.
std::filesystem::path WindowWatchLog(const std::filesystem::path& folder, const std::string& run);
// On the window thread: starts watching it, pauses of `thresholdMs` and longer go to `log`.
void StartWindowWatch(const std::filesystem::path& log, int thresholdMs);
// On the window thread, as often as it handles an event it is given (a timer of a few ms).
void WindowBeat();
// On the window thread, when it stops beating on purpose (the timer that beats is stopped): no
// pause is watched until the next beat.
void WindowRest();
// Notes a moment of the journey in the log (any thread), on the log's clock.
void WindowWatchNote(const char* what);
// Ends the watch (any thread); the number of pauses it recorded.
int StopWindowWatch();

}  // namespace windowtest
