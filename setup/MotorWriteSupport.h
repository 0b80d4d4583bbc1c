#pragma once
// What the two motor pages' writes share: the question before a new motor is written, the motor's
// identity written as bytes, the pause of the drive's background reads that is always undone, the
// channel's reply time-out raised around slow writes and always set back, and the re-enable of a
// drive that a write disabled.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class wxWindow;

namespace drive {
class CQd;
}  // namespace drive

namespace setup {

// Before a new motor is written, both motor pages ask: offline whether to write at all (No drops
// the chosen motor through `dropTheMotor`), online the notice that offers to recalculate. -1 when
// the write stops, else the answer (IDYES offline, the notice's button online).
int AskAboutANewMotor(drive::CQd& qd, wxWindow* parent, unsigned offlineIcon,
                      const std::function<void()>& dropTheMotor);

// The motor's identity written as its bytes (on the worker that writes): 0, or the failure (fewer
// bytes than the identity has are none).
int WriteMotorIdentity(drive::CQd& qd, const std::string& cell, const std::vector<uint8_t>& bytes);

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
// namesTheOperation: the box's text ends with "(Enable motor)", as the phasing page's polarity
// write tells it.
EnableAgainAnswer EnableAgainAnswerOf(int enableResult, bool namesTheOperation = false);

// Enables the drive again after a write that disabled it, and tells a failure; false when it
// is not enabled (told, or in alarm).
bool EnableDriveAgain(drive::CQd& qd, wxWindow* parent, bool namesTheOperation = false);

}  // namespace setup
