#pragma once
// A simulated cell port whose group starts and removals hold until the window thread has handled a
// timer meanwhile: a window that started or removed a group on the window thread (where the engine
// waits for its cyclic pass, a time-out of a silent drive) would never see the timer move.

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/SimCellPort.h"

namespace windowtest {

class HeldGroupsPort : public SimCellPort {
  public:
    using SimCellPort::SimCellPort;
    int ExecuteGroup(int group, int mode, int32_t cycleMs) override {
        Hold();
        return SimCellPort::ExecuteGroup(group, mode, cycleMs);
    }
    int RemoveGroup(int group) override {
        Hold();
        return SimCellPort::RemoveGroup(group);
    }

    std::atomic<bool> holding{true};
    std::atomic<int> ticks{0}, held{0}, windowThreadMoved{0};

  private:
    void Hold() {
        if (!holding) return;
        ++held;
        const int before = ticks.load();
        for (int i = 0; i < 500 && ticks.load() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ticks.load() != before) ++windowThreadMoved;
    }
};

}  // namespace windowtest
