#pragma once
// What the two motor pages' writes share: an ordered list of writes run on a worker that stops at
// the first the drive refuses and tells it the way the step asks, the pause of the drive's
// background reads that is always undone, the channel's reply time-out raised around slow writes
// and always set back, and the re-enable of a drive that a write disabled.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class wxWindow;

namespace drive {
class CQd;
}  // namespace drive

namespace setup {

// How a refused write is told.
enum class StepReport {
    Error,        // the drive object's error report with the step's text
    WriteError,   // the drive object's write-error report (silent while it is quiet)
    EditValue,    // "<name> write error - WriteEditValue", as an edited value's own write tells
    ValueToName,  // "Error %d(0x%x) writing %lu to %s"
};

struct MotorWriteStep {
    std::string name;
    uint32_t value = 0;
    // Written as bytes (a motor identity: all its bytes must be taken) instead of the value.
    std::vector<uint8_t> bytes;
    // The drive name: the text goes to "UserDriveName".
    bool driveName = false;
    std::string text;
    std::string errorText;
    StepReport report = StepReport::Error;
    // On a serial channel the drive may take longer to answer this one.
    bool slowOnSerial = false;
};

// Writes the steps in order on the calling thread (a worker) and tells the first refusal; the
// count of steps written (all of them when none was refused).
size_t RunMotorWriteSteps(drive::CQd& qd, const std::vector<MotorWriteStep>& steps);

// The drive's background reads paused while this lives (or until Resume): paused on a worker,
// resumed on the window thread, whichever way the caller leaves.
class BackgroundReadsPause {
  public:
    explicit BackgroundReadsPause(drive::CQd& qd) : qd_(qd) {}
    ~BackgroundReadsPause() { Resume(); }
    BackgroundReadsPause(const BackgroundReadsPause&) = delete;
    BackgroundReadsPause& operator=(const BackgroundReadsPause&) = delete;

    // On a worker: the pause waits until the cyclic reads stand still.
    void Pause();
    // Window thread.
    void Resume();

  private:
    drive::CQd& qd_;
    bool paused_ = false;
};

// The channel's reply time-out at least `ms` while this lives (on the worker that writes).
class ChannelTimeoutRaise {
  public:
    ChannelTimeoutRaise(drive::CQd& qd, uint32_t ms);
    ~ChannelTimeoutRaise();
    ChannelTimeoutRaise(const ChannelTimeoutRaise&) = delete;
    ChannelTimeoutRaise& operator=(const ChannelTimeoutRaise&) = delete;
    bool Raised() const { return raised_; }

  private:
    drive::CQd& qd_;
    uint32_t before_ = 0;
    bool raised_ = false;
};

// What a failed enable after a write tells: a report through the drive object (the link failed),
// a box captioned "Enable motor", or nothing more (the enable told its alarm itself).
struct EnableAgainAnswer {
    bool enabled;
    bool reportThroughDrive;
    const char* box;  // null: none
};
EnableAgainAnswer EnableAgainAnswerOf(int enableResult);

// Enables the drive again after a write that disabled it, and tells a failure; false when it
// is not enabled (told, or in alarm).
bool EnableDriveAgain(drive::CQd& qd, wxWindow* parent);

}  // namespace setup
