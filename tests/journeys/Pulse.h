#pragma once
// The window thread's pulse, taken by a timer of a few milliseconds on it: the longest time it went
// without handling a timer event, the longest time it stood waiting on something (neither running
// nor waiting for a CPU: a lock, a sleep, the wire, the display server's answer), and when it first
// saw a window of a given title on the screen. Made, read and ended on the window thread.
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "tests/support/WindowWatch.h"

namespace journey {

class Pulse : public wxTimer {
  public:
    using Clock = std::chrono::steady_clock;

    explicit Pulse(std::string awaited = {}) : awaited_(std::move(awaited)) {}
    void Notify() override {
        windowtest::WindowBeat();
        const Clock::time_point now = Clock::now();
        const windowtest::ThreadTimes times = windowtest::ThisThreadTimes();
        if (last_ != Clock::time_point{}) {
            if (now - last_ > longest_) {
                longest_ = now - last_;
                longestEnd_ = now;
            }
            const Clock::duration waited = (now - last_) - (times.running - lastTimes_.running) -
                                           (times.waitingForCpu - lastTimes_.waitingForCpu);
            longestWaited_ = std::max(longestWaited_, waited);
            lately_ = std::max(lately_, waited);
        }
        last_ = now;
        lastTimes_ = times;
        if (seen_ != Clock::time_point{} || awaited_.empty()) return;
        for (wxWindow* w : wxTopLevelWindows)
            if (w->IsShownOnScreen() && w->GetLabel().ToStdString().rfind(awaited_, 0) == 0) seen_ = now;
    }
    int LongestMs() const { return Ms(longest_); }
    int LongestWaitedMs() const { return Ms(longestWaited_); }
    // The longest wait since the last call, and a fresh count from now.
    int TakeLatelyWaitedMs() {
        const int ms = Ms(lately_);
        lately_ = {};
        return ms;
    }
    // When the longest pause ended, from the given time.
    int LongestEndedAfterMs(Clock::time_point from) const { return Ms(longestEnd_ - from); }
    // -1 while not seen.
    int SeenAfterMs(Clock::time_point from) const {
        return seen_ == Clock::time_point{} ? -1 : Ms(seen_ - from);
    }

  private:
    static int Ms(Clock::duration d) {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    }
    std::string awaited_;
    Clock::time_point last_{};
    windowtest::ThreadTimes lastTimes_{};
    Clock::duration longest_{};
    Clock::duration longestWaited_{};
    Clock::duration lately_{};
    Clock::time_point longestEnd_{};
    Clock::time_point seen_{};
};

}  // namespace journey
