#pragma once
// Simulated time that a worker's own sleeps move only up to a point. A fake clock moves with
// every sleep, so a watcher that sleeps between its reads runs ahead of the test by itself and,
// on a loaded machine, reaches its time limits (a stop it asks for, a run it gives up) before the
// test does what it is about. Past `untilMs` a sleep waits a moment of real time and leaves the
// clock where it is; the test may still move the clock itself.
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/Clock.h"

namespace testsupport {

class HeldClock : public platform::Clock {
  public:
    HeldClock(platform::FakeClock& time, int64_t untilMs) : time_(time), untilMs_(untilMs) {}
    int64_t NowMs() override { return time_.NowMs(); }
    int64_t NowUs() override { return time_.NowUs(); }
    void SleepMs(uint32_t ms) override {
        if (time_.NowMs() + ms <= untilMs_)
            time_.Advance(ms);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

  private:
    platform::FakeClock& time_;
    int64_t untilMs_;
};

}  // namespace testsupport
