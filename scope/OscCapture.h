#pragma once
// The start of a capture without its windows: what the trigger dialog and the oscilloscope page
// hold goes in, the drive's set-up writes and the watch thread's start come out. The checks run
// before anything is written; the wire part runs where the caller puts it (a worker).

#include <cstdint>
#include <optional>
#include <string>

#include "drive/ComboChannelsTypes.h"
#include "drive/ScopeSetup.h"

namespace drive {
class CQd;
}  // namespace drive

namespace scope {

// StartTrigger's results.
enum CaptureStartCode : int {
    kStartOk = 0,
    kStartNoMaximum = 2,  // "MaxBufferDimension" could not be read, or is too small
    kStartWriteFailed = 3,
    kStartNothingToCapture = 4,
    kStartWatchFailed = 6,
    kStartRefused = 7,  // a set-up value the start cannot use (said in the status line)
};

// Samples per channel from the drive's buffer: three channels share it as four do.
int32_t SamplesPerChannel(uint32_t maximum, int channels);

// The trigger level in the drive's raw 32-bit form: the shown value back through the channel's
// display conversion (the same the curve is drawn with), a float variable as its bits, an integer
// one truncated toward zero and saturated to 32 bits. None, with the reason, for text that is no
// number or a conversion that cannot be inverted.
std::optional<uint32_t> RawTriggerLevel(const std::string& levelText, bool negate,
                                        const drive::ComboChannelsTypes& variable,
                                        const drive::CScopeDisplayInputs& inputs, std::string* why);

// What the windows hold when Run is pressed.
struct CaptureStartInput {
    int usedChannels = 0;
    // The selected sampling entry's prescaler; none when no entry is selected.
    std::optional<uint32_t> prescaler;
    // The pre-trigger text when the drive has a pre-trigger.
    std::optional<std::string> preTrigger;
    std::optional<drive::ComboChannelsTypes> triggerVariable;
    std::string levelText = "0";
    bool rising = true;
    bool single = true;
    // What the watch thread records (its single flag comes from single above).
    drive::CCaptureOrder order;
    // One-shot flags of the tuning pages.
    bool negateLevel = false;
    bool invertSlope = false;
    drive::CScopeDisplayInputs display;
};

struct CaptureStart {
    int code = kStartOk;
    // The trigger dialog's status line (empty: leave it) and a message box's text (empty: none).
    std::string status;
    std::string message;
    uint32_t rawLevel = 0;
    int32_t samples = 0;
    bool alreadyRunning = false;
};

// The window thread's part: the checks that need no drive. A result with a code other than
// kStartOk refuses the start before anything is written.
CaptureStart CheckCaptureStart(const CaptureStartInput& input, int captureState);

// The wire part (a worker): the set-up written in order, then the watch thread asked to start
// and awaited up to 4 s. "MaxBufferDimension" is read before anything is written, so that a drive
// whose buffer holds no sample per channel gets nothing.
CaptureStart RunCaptureStart(drive::CQd& qd, const CaptureStartInput& input, CaptureStart checked);

// Stops the capture: the watch thread asked to stop and awaited up to 4 s (a worker). True when
// it stopped (or no thread runs).
bool StopCapture(drive::CQd& qd);

}  // namespace scope
