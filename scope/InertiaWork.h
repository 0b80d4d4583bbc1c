#pragma once
// The inertia estimator's run without its window: the tuning parameters written on a group of the
// run's own, the capture restarted and waited for, the estimator started and waited for. The page
// runs it on its worker; it touches no window (the capture is reached through hooks).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace drive {
class CQd;
class CMoveWorker;
}  // namespace drive

namespace scope {

// What Start hands the worker. A value left out (no selection, a field that shows no value) is
// not written.
struct InertiaRunValues {
    std::optional<uint32_t> endOption, deceleration, torque, speed;
    bool extended = false;
    bool negative = false;
};

struct InertiaRunHooks {
    // Restarts the capture, and stops it.
    std::function<void()> restartCapture, stopCapture;
    // The capture waits for its trigger.
    std::function<bool()> captureArmed;
    // The capture's pre-trigger time, in ms.
    std::function<uint32_t()> preTriggerMs;
};

// "TuningDirection" for a run backwards.
constexpr uint32_t kInertiaNegative = 192;
// The estimator's end wait: 90 looks 333 ms apart, about 30 s.
constexpr int kInertiaEndLooks = 90;

// The run on the worker; returns its error text (empty: none, or stopped).
std::string RunInertiaEstimator(drive::CQd& qd, drive::CMoveWorker& worker, const InertiaRunValues& values,
                                const InertiaRunHooks& hooks);

}  // namespace scope
