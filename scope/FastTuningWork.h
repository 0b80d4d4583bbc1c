#pragma once
// The fast tuning run without its window: the drive's system commands started one after the other
// on a worker, the user's options written on an engine group of the worker's own, and the velocity
// test. The worker touches no window: the oscilloscope's capture is asked for through the plan's
// callback, and the page reads the run's error text and the loop options it ended with.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drive/MoveWorker.h"
#include "drive/Qd.h"
#include "platform/Clock.h"

namespace scope {

// One read (direction 0) or write (1) of a worker's exchange, run on a group of its own.
using GroupItem = drive::CQd::GroupItem;

// The speed limit of the estimators (increments a second). speedDefault 0: the drive's own
// "Estimator_Speed" as read. Otherwise, with the drive's "MaxMotorSpeed" (rpm) unread, the default
// itself; else the smaller of the motor's top speed and the default (rad/s), both in increments of
// a motor turn of `resolution`.
uint32_t EstimatorSpeedLimit(uint32_t speedDefault, uint32_t estimatorSpeed,
                             std::optional<uint32_t> maxMotorSpeed, uint32_t resolution);
// The torque limit of the estimators. torqueDefault 0: the drive's own "Estimator_Torque" as read.
// Otherwise, with either limit unread, the default; else the smallest of the default and the two
// actual limits less 100 (a limit below 100 gives 0).
uint32_t EstimatorTorqueLimit(uint32_t torqueDefault, uint32_t estimatorTorque,
                              std::optional<uint32_t> negativeLimit, std::optional<uint32_t> positiveLimit);

class CFastTuningWork {
  public:
    // The end wait of a command: 180 looks 333 ms apart (about 60 s).
    static constexpr int kEndLooks = 180;
    // The velocity test's reference: the drive sets it back to 0 when done, at most this long.
    static constexpr uint32_t kReferenceLimitMs = 60000;
    // The four loop options, in the order of the baseline.
    static constexpr const char* kLoopOptions[4] = {"TO_SpeedResponse", "TO_Stiffness", "TO_Filtro1",
                                                    "TO_Filtro2"};

    // One option the run writes.
    struct Option {
        const char* name;
        uint32_t value = 0;
        int32_t result = 0;
    };
    // What a run does, fixed when it starts.
    struct Plan {
        std::vector<Option> table;  // the options written, in order
        bool moveAllowed = false, currentLoop = false, estimateFilter = false, velocityTest = false;
        std::vector<std::pair<std::string, int32_t>> parameters;  // of the velocity test
        int32_t reference = 0;
        // The oscilloscope's capture: started again (true) before the velocity test, stopped
        // (false) when the test or the run ends early. Called on the worker; it must not wait for
        // the window thread.
        std::function<void(bool restart)> capture;
    };

    explicit CFastTuningWork(drive::CQd& qd, platform::Clock& clock = platform::SystemClock());
    // As Leave.
    ~CFastTuningWork();
    CFastTuningWork(const CFastTuningWork&) = delete;
    CFastTuningWork& operator=(const CFastTuningWork&) = delete;

    // Starts a run; false while one goes on or when the worker cannot start. The run error is
    // cleared.
    bool Start(Plan plan);
    bool Running() const { return worker_.Running(); }
    // For the page's End and Disable (drive::EndTuningMove, drive::DisableTuningMove), and the
    // page's own drive command run on the same worker (the defaults).
    drive::CMoveWorker& Worker() { return worker_; }
    // The owner goes: the run ends here, nothing of it is written after, and the drive's move is
    // ended when a run was going.
    void Leave();

    // Empty when the last run had none.
    std::string RunError() const;
    // The loop options restored when a step fails; a complete run sets them to what it wrote.
    void SetBaseline(const uint32_t (&values)[4]);
    std::vector<uint32_t> Baseline() const;

  private:
    void Work(drive::CMoveWorker& w, const Plan& plan);
    void SetRunError(const std::string& text);

    drive::CQd& qd_;
    mutable std::mutex mutex_;
    std::string runError_;
    uint32_t baseline_[4] = {};
    drive::CMoveWorker worker_;
};

}  // namespace scope
