#pragma once
// The start of a system-manager drive's function generator command, without its window: the
// command started (unless it runs already), its parameters written with a read of the system
// manager's status in one exchange, the wait status 1500, the capture armed, and the reference
// selected. Runs on the page's worker: every wait is cut in slices on its run flag and ends at a
// deadline, and nothing is written once the page stopped it.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "drive/MoveWorker.h"

namespace drive {

class CQd;

struct CStimulusStart {
    static constexpr uint32_t kReadyStatus = 1500;
    // The wait status: 20 looks 100 ms apart.
    static constexpr uint32_t kReadyLimitMs = 2000;
    // The capture armed (state 3 or 4), at most this long once its set-up is done.
    static constexpr uint32_t kArmLimitMs = 500;
    // The capture's set-up, done by the page on its own thread: its writes end at the link's
    // time-outs well before this.
    static constexpr uint32_t kCaptureSetUpLimitMs = 30000;
    // The pre-trigger time passed; a capture that never gets there ends the start.
    static constexpr uint32_t kPreTriggerLimitMs = 30000;

    std::string command;
    // Drive variable and drive value, in the order of the reference's parameters.
    std::vector<std::pair<std::string, int32_t>> parameters;
    int32_t reference = 0;
    // A system-manager command runs already: it is not started again.
    bool commandActive = false;
};

struct CStimulusHooks {
    std::function<void()> startCapture;
    std::function<void()> stopCapture;
    // The capture is armed (its state 3 or 4).
    std::function<bool()> captureArmed;
    // The capture's set-up failed or could not be made: the reference must not go.
    std::function<bool()> captureFailed;
    // The pre-trigger time passed since the capture started (always true outside "Normal").
    std::function<bool()> preTriggerPassed;
};

// 0 the reference was written; 1 a failure (failure holds the text, caption the message box's
// caption); 2 the page stopped the start (nothing more was written).
int RunStimulusStart(CQd& qd, CMoveWorker& worker, const CStimulusStart& start, const CStimulusHooks& hooks,
                     std::string& failure, std::string& caption);

}  // namespace drive
