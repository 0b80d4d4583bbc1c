/*
 * Starts and stops a triggered capture on the drive. CheckCaptureStart judges the user's input
 * without a drive object and turns the trigger level into a raw word; RunCaptureStart takes that
 * result, writes the buffer, prescaler and trigger cells, and then asks the watch thread to
 * capture. A refusal travels inside CaptureStart, so a failed check passes through the second step
 * with nothing written. Starting and stopping both block the caller while they poll the watch
 * thread's state.
 */
#include "scope/OscCapture.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

#include "drive/MotionGate.h"
#include "drive/NumberText.h"
#include "drive/Qd.h"

namespace scope {
namespace {

constexpr int kPollMs = 10;
constexpr int kStateLimitMs = 4000;

// The whole text is a number (blanks around it allowed), in the C locale.
std::optional<double> StrictNumber(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const size_t last = text.find_last_not_of(" \t") + 1;
    // from_chars accepts neither blanks nor a leading plus, so both are stepped over here: " +2.5
    // " gives 2.5.
    if (text[first] == '+') ++first;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data() + first, text.data() + last, value);
    // The end test refuses text with a remainder such as "2.5V", and isfinite refuses "inf" and
    // "nan", which from_chars would accept.
    if (ec != std::errc() || end != text.data() + last || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Polls the capture state every 10 ms until `done` holds or 4 s passed.
template <class Done>
int AwaitCaptureState(drive::CQd& qd, Done done) {
    // A timeout is not reported as such: the last state seen is returned, and the caller has to
    // compare it with the one it wanted.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStateLimitMs);
    int state = qd.Watch().CaptureState();
    while (!done(state) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        state = qd.Watch().CaptureState();
    }
    return state;
}

}  // namespace

int32_t SamplesPerChannel(uint32_t maximum, int channels) {
    if (channels < 1) return 0;
    // Three channels take the share of four: a buffer of 1024 gives 1024, 512, 256 and 256 samples
    // for one to four channels.
    const uint32_t divisor = channels == 3 ? 4u : static_cast<uint32_t>(channels);
    return static_cast<int32_t>(maximum / divisor);
}

std::optional<uint32_t> RawTriggerLevel(const std::string& levelText, bool negate,
                                        const drive::ComboChannelsTypes& variable,
                                        const drive::CScopeDisplayInputs& inputs, std::string* why) {
    const std::optional<double> shown = StrictNumber(levelText);
    if (!shown) {
        if (why) *why = "Trigger value: \"" + levelText + "\" is not a number";
        return std::nullopt;
    }
    const std::optional<double> factor = drive::DisplayFactor(variable, inputs);
    if (!factor) {
        if (why) *why = "Trigger value: the unit of \"" + variable.title + "\" cannot be converted";
        return std::nullopt;
    }
    // The factor leads from raw to shown units, so the way back divides: 5 shown with a factor of
    // 0.5 is raw 10. The sign is turned before that.
    const double raw = (negate ? -*shown : *shown) / *factor;
    if (variable.isFloat) {
        // Limited to float's range first, since converting a double beyond it is undefined. The
        // drive gets the bit pattern, not a rounded number: 1.0 goes out as 0x3F800000.
        const float f = static_cast<float>(
            std::fmax(std::fmin(raw, std::numeric_limits<float>::max()), -std::numeric_limits<float>::max()));
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        return bits;
    }
    const long long value =
        drive::DriveTruncate(raw, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    // A negative level keeps its two's complement form: -10 becomes 0xFFFFFFF6.
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

CaptureStart CheckCaptureStart(const CaptureStartInput& input, int captureState) {
    CaptureStart out;
    // Tested before the input, so a start during a capture gives no complaint about channels or
    // level; RunCaptureSetUp then returns at once on alreadyRunning.
    if (captureState == drive::CWatchThread::kStart || captureState == drive::CWatchThread::kRunning) {
        out.alreadyRunning = true;
        return out;
    }
    if (input.usedChannels < 1) {
        out.code = kStartNothingToCapture;
        out.message = "Please choose at least one channel";
        return out;
    }
    if (!input.prescaler) {
        out.code = kStartRefused;
        out.status = "Start Trigger: no sampling time selected";
        return out;
    }
    if (!input.triggerVariable) {
        out.code = kStartNothingToCapture;
        out.message = "Trigger not linked to a valid channel";
        return out;
    }
    std::string why;
    const std::optional<uint32_t> raw =
        RawTriggerLevel(input.levelText, input.negateLevel, *input.triggerVariable, input.display, &why);
    if (!raw) {
        out.code = kStartRefused;
        out.status = why;
        return out;
    }
    out.rawLevel = *raw;
    return out;
}

namespace {

CaptureStart RunCaptureSetUp(drive::CQd& qd, const CaptureStartInput& input, CaptureStart out) {
    if (out.code != kStartOk || out.alreadyRunning) return out;
    const int channels = input.usedChannels;

    uint32_t maximum = 0;
    if (const int rc = qd.ReadCell("MaxBufferDimension", &maximum); rc != 0) {
        out.code = kStartNoMaximum;
        out.status = "Start Trigger: MaxBufferDimension read error = " + std::to_string(rc);
        return out;
    }
    // Only the low 16 bits count as the buffer size, here and in the message below.
    maximum &= 0xFFFF;
    out.samples = SamplesPerChannel(maximum, channels);
    if (out.samples < 1) {
        out.code = kStartNoMaximum;
        out.status = "Start Trigger: the drive's buffer (MaxBufferDimension = " + std::to_string(maximum) +
                     ") holds no sample per channel";
        return out;
    }
    // Written by itself ahead of the group, so a failure here ends the start before the other
    // cells are touched.
    if (qd.WriteCell("Numero_Canali", static_cast<uint32_t>(channels)) != 0) {
        out.code = kStartWriteFailed;
        out.status = "Numero_Canali write error";
        return out;
    }

    struct Slot {
        const char* name;
        uint32_t value;
        int32_t result;
        const char* error;
    };
    // A fixed array keeps the addresses handed to the engine valid. Four or five slots are used,
    // depending on the pre-trigger, and each result starts at -1 so that a write never carried out
    // counts as failed.
    Slot slots[5] = {};
    int count = 0;
    slots[count++] = {"Dimensione_Buffer", maximum == 1024 ? static_cast<uint32_t>(out.samples) : 0u, -1,
                      "Dimensione_Buffer write error"};
    slots[count++] = {"Prescaler_buffer", *input.prescaler, -1, "Prescaler_buffer write error"};
    if (input.preTrigger) {
        const long long pre = drive::DriveTruncate(drive::DriveParseNumber(*input.preTrigger), 1, 100);
        slots[count++] = {"Pretrigger_Value", static_cast<uint32_t>(pre), -1, "Pretrigger value write error"};
    }
    slots[count++] = {"Trigger_value", out.rawLevel, -1, "Trigger value write error"};
    bool rising = input.rising;
    const drive::ComboChannelsTypes& v = *input.triggerVariable;
    // Two independent reasons can turn the slope over; when both hold they cancel out and the
    // user's choice stands.
    if (v.polarity == 1 && input.display.polarity == 0xC0) rising = !rising;
    if (input.invertSlope) rising = !rising;
    slots[count++] = {"Pendenza_trigger", rising ? 1u : 0u, -1, "Pendenza_trigger write error"};

    qd.ClearEngineGroup();
    for (int i = 0; i < count; ++i)
        qd.AddWriteToEngineGroup(slots[i].name, &slots[i].value, 4, &slots[i].result);
    const int group = qd.ExecuteEngineGroup();
    qd.ClearEngineGroup();
    // Cells are looked at before the group's own code so that the message can name one. If the
    // group fails without running, the first slot still holds -1 and is the one named.
    for (int i = 0; i < count; ++i) {
        if (slots[i].result == 0) continue;
        out.code = kStartWriteFailed;
        out.status = slots[i].error;
        return out;
    }
    if (group != 0) {
        out.code = kStartWriteFailed;
        out.status = "Trigger set-up write error";
        return out;
    }

    // Ended under the set-up: the watch thread is not asked to go on with it.
    if (drive::CMotionGate::CurrentClosed()) {
        out.code = kStartWriteFailed;
        return out;
    }
    drive::CWatchThread& watch = qd.Watch();
    if (!watch.IsRunning()) {
        out.code = kStartWatchFailed;
        out.status = "Trigger failed to start";
        return out;
    }
    drive::CCaptureOrder order = input.order;
    order.single = input.single;
    // The watch thread's part of the set-up goes through the same gate as this part.
    order.gate = drive::CMotionGate::Current();
    // The order must be in place before the request, because the thread may act on the request at
    // once.
    watch.SetCaptureOrder(std::move(order));
    watch.RequestCapture(drive::CWatchThread::kStart);
    // The thread's set-up failure puts the request back to stopped: no use waiting on.
    auto armedOrGivenUp = [&watch](int s) {
        return s == drive::CWatchThread::kRunning || watch.CaptureRequest() == drive::CWatchThread::kStopped;
    };
    int state = AwaitCaptureState(qd, armedOrGivenUp);
    // Still setting the capture up: it counts as started only once it waits for its trigger.
    if (state == drive::CWatchThread::kStart) state = AwaitCaptureState(qd, armedOrGivenUp);
    if (state != drive::CWatchThread::kRunning) {
        out.code = kStartWatchFailed;
        out.status = watch.CaptureErrorText();
        if (out.status.empty()) out.status = "Trigger failed to start";
        return out;
    }
    return out;
}

}  // namespace

CaptureStart RunCaptureStart(drive::CQd& qd, const CaptureStartInput& input, CaptureStart checked) {
    CaptureStart out = RunCaptureSetUp(qd, input, std::move(checked));
    // The run this capture belongs to was ended meanwhile: its writes were taken back, which is no
    // failure of the drive's to show.
    if (out.code != kStartOk && drive::CMotionGate::CurrentClosed()) out.status.clear();
    return out;
}

// True means no capture is going on: either the watch thread is not running at all, or it reached
// the stopped state within the wait. False means it was still in another state after 4 s.
bool StopCapture(drive::CQd& qd) {
    drive::CWatchThread& watch = qd.Watch();
    if (!watch.IsRunning()) return true;
    watch.RequestCapture(drive::CWatchThread::kStopped);
    const int state = AwaitCaptureState(qd, [](int s) { return s == drive::CWatchThread::kStopped; });
    return state == drive::CWatchThread::kStopped;
}

}  // namespace scope
