/*
 * Starts, repeats and stops test motions of the drive: generator references on velocity, torque or
 * position, and CiA 402 profile moves. A start first brings the drive into the needed mode, then
 * writes the values, and enables the drive last for a profile velocity or a single position move.
 * The set-point handshake, repeated moves and stop run on a worker whose guarded calls refuse to
 * write once the page has stopped it, so after a failed write the code asks whether the worker
 * still runs before it reports an error. An empty text means no failure, and a blank one ends the
 * start without anything more to tell.
 */
#include "drive/FunctionGenerator.h"

#include <cmath>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "drive/MotionGate.h"
#include "drive/NumberText.h"
#include "drive/ParamCell.h"
#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "drive/WriteRule.h"
#include "engine/SilencedReads.h"

namespace drive {

namespace {

// Statusword bit 12, with which the drive acknowledges a set-point in profile position mode.
constexpr uint32_t kAcknowledge = 0x1000;
constexpr uint32_t kTargetReached = 0x400;
// Keeps the statusword bits that tell the state and leaves out bit 4, voltage enabled: 0x0637
// masked with 0x6F gives 0x27, operation enabled.
constexpr uint32_t kStateMask = 0x6F;
constexpr uint32_t kOperationEnabled = 0x27;

// A guarded write: false when the page stopped the worker (nothing written) or it failed.
bool Write(CQd& qd, CMoveWorker& worker, const char* name, uint32_t value, int* rc = nullptr) {
    const std::optional<int> result = worker.Guarded([&] { return qd.WriteCell(name, value); });
    // rc is also 0 when the worker was stopped and nothing was written, so it means success only
    // together with a true result or a worker that still runs.
    if (rc != nullptr) *rc = result.value_or(0);
    return result && *result == 0;
}

// An unreadable statusword stays apart from one that reads 0, so each wait decides for itself what
// a failed read means.
std::optional<uint32_t> ReadStatusword(CQd& qd) {
    uint32_t value = 0;
    if (qd.ReadCell(qd.State().statusWordCell, &value) != 0) return std::nullopt;
    return value;
}

}  // namespace

// 3 and 1 are the CiA 402 modes profile velocity and profile position; negative modes such as -127
// are left to the manufacturer by that standard.
int32_t GeneratorMode(int32_t applyTo) {
    switch (applyTo) {
        case kApplyVelocity:
        case kApplyTorque:
        case kApplyPosition:
            return -127;
        case kApplyProfileVelocity:
            return 3;
        case kApplyProfilePosition:
            return 1;
        default:
            return 0;
    }
}

// -1 also serves as the sign of a profile move: WriteCia402Start chooses its path by it.
int GeneratorQuantity(int32_t applyTo) {
    switch (applyTo) {
        case kApplyVelocity:
            return CUnitConversion::kVelocity;
        case kApplyTorque:
            return CUnitConversion::kTorque;
        case kApplyPosition:
            return CUnitConversion::kPosition;
        default:
            return -1;
    }
}

std::optional<int32_t> GeneratorAmplitude(double factor, const std::string& text) {
    const std::optional<double> number = ParseFieldNumber(text);
    // A zero factor would divide by zero below, so it is refused together with text that is no
    // number.
    if (!number || factor == 0.0 || !std::isfinite(factor)) return std::nullopt;
    const double value = *number / factor;
    // The limits lie half a unit outside the 32-bit range because rounding follows: 2147483647.4
    // is accepted, 2147483648 is refused. For a plain case, "12" with factor 0.5 gives 24.
    if (!std::isfinite(value) || value > 2147483647.5 || value < -2147483648.5) return std::nullopt;
    return static_cast<int32_t>(DriveRoundHalfAway(value, INT32_MIN, INT32_MAX));
}

// Whole hertz, rounded down: 300 ms gives 3, and a duration above 1000 ms gives 0, as does one
// that is zero or negative.
int32_t StepFrequency(int32_t durationMs) {
    return durationMs > 0 ? 1000 / durationMs : 0;
}

std::string StartFunctionGenerator(CQd& qd, const CGeneratorStart& start) {
    uint32_t applyTo = static_cast<uint32_t>(start.applyTo);
    uint32_t amplitude = static_cast<uint32_t>(start.amplitude);
    uint32_t frequency = static_cast<uint32_t>(start.frequency.value_or(0));
    int32_t results[3] = {kReadNotExecuted, kReadNotExecuted, kReadNotExecuted};
    qd.ClearEngineGroup();
    qd.AddWriteToEngineGroup("TuningRegulatorCommand", &applyTo, 4, &results[0]);
    qd.AddWriteToEngineGroup("RefAmpiezza", &amplitude, 4, &results[1]);
    if (start.frequency) qd.AddWriteToEngineGroup("RefFrequenza", &frequency, 4, &results[2]);
    const int code = qd.ExecuteEngineGroup();
    // The group was given the addresses of local results, so it is emptied before they go out of
    // scope.
    qd.ClearEngineGroup();
    const char* texts[3] = {"'Apply to' write error", "Amplitude write error", start.frequencyError.c_str()};
    // Without a frequency the third write was never queued and its result still reads as not
    // executed, so only two are looked at.
    for (int i = 0; i < (start.frequency ? 3 : 2); ++i)
        if (results[i] != 0 || code != 0) return texts[i];
    // Written last and by itself: if a value above was not taken, the selector stays as it was.
    if (qd.WriteCell("RefSelector", static_cast<uint32_t>(start.reference)) != 0)
        return "Reference write error";
    return {};
}

namespace {

// The mode of operation of the start; a failure's text (" ": declined or already told).
std::string PrepareMode(CQd& qd, int32_t mode, bool noAsk) {
    uint32_t display = 0;
    if (qd.ReadCell(qd.State().modeCell, &display) != 0) return "ModeOfOperationDisplay read error";
    // The mode is a signed byte, so a display of 0x81 reads as -127. A drive already in the mode
    // needs no disabling and no question.
    if (static_cast<int8_t>(display & 0xFF) == mode) return {};
    // The blank text is not empty, so the caller stops, yet it shows nothing to the user.
    if (qd.ConfirmDisableDrive(true, noAsk) != 0) return " ";
    static const char* const texts[] = {
        "",
        "Mode of operation display read error! -  mode of operation failed restore",
        "Mode of operation time out - failed restore",
        "Motor disable error - mode of operation failed restore",
        "Activate hardware enable before continuing! - Enable motor",
        "Mode of operation write error! - failed restore"};
    const int rc = qd.RestoreModeOfOperation(mode, true);
    // Code 0 gives the empty text, on which the caller goes on with the start.
    return rc >= 1 && rc <= 5 ? texts[rc] : "";
}

// The profile moves' writes after the mode; a failure's text and caption.
std::pair<std::string, std::string> WriteProfileStart(CQd& qd, const CCia402Start& start) {
    uint32_t accel = start.acceleration;
    uint32_t decel = start.deceleration;
    uint32_t type = start.profileType;
    int32_t results[3] = {kReadNotExecuted, kReadNotExecuted, kReadNotExecuted};
    qd.ClearEngineGroup();
    qd.AddWriteToEngineGroup("ProfileAcceleration", &accel, 4, &results[0]);
    qd.AddWriteToEngineGroup("ProfileDeceleration", &decel, 4, &results[1]);
    qd.AddWriteToEngineGroup("ProfileMotionType", &type, 4, &results[2]);
    const int rc = qd.ExecuteEngineGroup();
    // As in StartFunctionGenerator, the group must not keep addresses of locals after this
    // function returns.
    qd.ClearEngineGroup();
    const char* texts[3] = {"Profile acceleration write error", "Profile deceleration write error",
                            "Velocity profile type write error"};
    for (int i = 0; i < 3; ++i)
        if (results[i] != 0 || rc != 0) return {texts[i], ""};
    if (start.applyTo == kApplyProfileVelocity) {
        // Without a velocity 0 is written, so that the drive is not enabled onto an older target.
        if (qd.WriteCell("TargetVelocity", start.velocity.value_or(0)) != 0)
            return {"Target velocity write error", ""};
    } else {
        // Repeated moves write their own targets and enable on their worker.
        if (!start.single) return {};
        // Without a profile velocity the drive keeps the one it has.
        if (start.velocity && qd.WriteCell("ProfileVelocity", *start.velocity) != 0)
            return {"Profile velocity write error", ""};
        if (qd.WriteCell("TargetPosition", static_cast<uint32_t>(start.target)) != 0)
            return {"Target position write error", ""};
    }
    static const char* const enableTexts[] = {"", "Communication error on motor enable operation",
                                              "Time out error; operation aborted", "Not allowed operation",
                                              "Activate hardware enable before continuing!"};
    // Enabled only after ramps and targets are written, so the drive does not begin with values of
    // an earlier run.
    const int enabled = qd.EnableDrive();
    if (enabled >= 1 && enabled <= 4) return {enableTexts[enabled], "Enable motor"};
    if (enabled == 13) return {" ", ""};
    return {};
}

}  // namespace

CStartOutcome WriteCia402Start(CQd& qd, const CCia402Start& start) {
    CStartOutcome outcome;
    outcome.text = PrepareMode(qd, GeneratorMode(start.applyTo), start.noAsk);
    if (outcome.text.empty()) {
        // The generator path writes its reference and does not enable the drive; the profile path
        // does both, except for repeated moves.
        if (GeneratorQuantity(start.applyTo) >= 0)
            outcome.text = StartFunctionGenerator(qd, start.generator);
        else
            std::tie(outcome.text, outcome.caption) = WriteProfileStart(qd, start);
    }
    // A write the gate took back is no failure of the drive's: the run was ended under the start.
    outcome.cut = CMotionGate::CurrentClosed();
    // Both texts are emptied, so a caller must look at cut before it takes an empty text for a
    // start that succeeded.
    if (outcome.cut) {
        outcome.text.clear();
        outcome.caption.clear();
    }
    return outcome;
}

std::string SetPointHandshake(CQd& qd, CMoveWorker& worker, bool relative) {
    // 0x3F is 0x0F, operation enabled, plus bit 4, new set-point, and bit 5, change at once; 0x7F
    // adds bit 6, relative. Clearing bit 4 afterwards leaves 0x2F or 0x6F, and the next set-point
    // gets its rising edge.
    const uint32_t word = relative ? 0x7F : 0x3F;
    if (!Write(qd, worker, "controlword", word)) return worker.Run() ? "controlword write error" : "";
    // A statusword that cannot be read counts as not yet acknowledged, so one lost read does not
    // end the wait.
    const int seen = worker.WaitUntil(
        [&] {
            const std::optional<uint32_t> status = ReadStatusword(qd);
            return status && (*status & kAcknowledge) != 0;
        },
        100, 2000);
    // The set-point bit goes down whether or not it was seen: the drive must not wait for it.
    if (!Write(qd, worker, "controlword", word & ~0x10u))
        return worker.Run() ? "controlword write error" : "";
    // Only a time-out is told. A wait ended by stopping the worker gives the empty text, just as
    // an acknowledged set-point does.
    if (seen == 0) return "Set-point not acknowledged in time";
    return {};
}

// Returns 0 when the run was stopped or the drive left operation enabled, and 1 after a failure.
// The moves are relative, so the same target written once can be run again and again.
int RunRepeatedMoves(CQd& qd, CMoveWorker& worker, const CRepeatedMoves& moves,
                     const std::function<void(const std::string&)>& fail) {
    // Direction 1 runs backwards. Direction 2 starts forwards and then alternates: a distance of
    // 500 gives 500, -500, 500 and so on.
    int32_t distance = moves.direction == 1 ? -moves.distance : moves.distance;
    const auto failed = [&](const std::string& text) {
        // A call refused because the page stopped the worker also ends up here, and that is no
        // error to tell.
        if (worker.Run()) fail(text);
        return 1;
    };
    if (!Write(qd, worker, "TargetPosition", static_cast<uint32_t>(distance)))
        return failed("TargetPosition write error (thread multi-movement)");
    if (!worker.Run()) return 0;
    // A stopped worker gives no result, which is taken as 0 here; the next guarded write is then
    // refused and the run ends without a message.
    switch (worker.Guarded([&] { return qd.EnableDrive(); }).value_or(0)) {
        case 0:
            break;
        case 1:
            return failed("Communication error on motor enable operation (thread multi-movement)");
        case 2:
            return failed("Time out error; operation aborted - enable motor (thread multi-movement)");
        case 3:
            return failed("Not allowed operation - enable motor (thread multi-movement)");
        case 4:
            return failed(
                "Activate hardware enable before continuing! - enable motor (thread multi-movement)");
        default:
            return 1;
    }
    // 0x4F is enabled and relative with the new set-point bit low, so the first 0x5F in the loop
    // makes a rising edge.
    if (!Write(qd, worker, "controlword", 0x4F))
        return failed("controlword write error (thread multi-movement)");
    while (worker.Run()) {
        // The rising edge of bit 4 starts the move, and lowering it at once readies the drive for
        // the next one.
        if (!Write(qd, worker, "controlword", 0x5F) || !Write(qd, worker, "controlword", 0x4F))
            return failed("controlword write error (thread multi-movement)");
        bool enabled = true;
        const int reached = worker.WaitUntil(
            [&] {
                const std::optional<uint32_t> status = ReadStatusword(qd);
                if (!status) return false;
                enabled = (*status & kStateMask) == kOperationEnabled;
                // The wait ends on arrival or when the drive leaves operation enabled; the flag
                // tells the two apart afterwards.
                return !enabled || (*status & kTargetReached) != 0;
            },
            CRepeatedMoves::kPollMs, CRepeatedMoves::kMoveLimitMs);
        if (reached < 0) return 0;
        if (reached == 0) return failed("Target position not reached in time (thread multi-movement)");
        // Somebody else stopped the drive: the run is over.
        if (!enabled) return 0;
        if (!worker.Sleep(moves.delayMs)) return 0;
        // Other directions write no new target, since the drive repeats the relative distance it
        // already holds.
        if (moves.direction == 2) {
            distance = -distance;
            if (!Write(qd, worker, "TargetPosition", static_cast<uint32_t>(distance)))
                return failed("Distance write error (thread multi-movement)");
        }
    }
    return 0;
}

CGeneratorStop Cia402GeneratorStop(CQd& qd, int32_t applyTo) {
    const std::optional<int8_t> mode = qd.ReadModeDisplay();
    // The mode the drive reports goes before the page's choice, because a stop has to suit what is
    // really running. The choice decides only when the mode cannot be read or is -127.
    if (mode && *mode != -127) {
        // 0x10F is operation enabled plus bit 8, halt: the drive brakes and stays enabled.
        if (*mode == 1) return {"controlword", 0x10F, {}};
        if (*mode == 3) return {"TargetVelocity", 0, {}};
        return {"RefSelector", 1, {}};
    }
    if (applyTo == kApplyProfileVelocity) return {"TargetVelocity", 0, {}};
    if (applyTo == kApplyProfilePosition) return {"controlword", 0x10F, {}};
    return {"RefSelector", 1, {}};
}

CGeneratorStop ManagerGeneratorStop() {
    // The written cell is also the rest variable, so the stop counts as done once RefSelector
    // reads back 0.
    return {"RefSelector", 0, "RefSelector"};
}

// Returns 0 when the drive is at rest or the worker was stopped, 1 when the drive had to be
// disabled, and 2 when disabling failed too, so that it may still be moving.
int RunGeneratorStop(CQd& qd, CMoveWorker& worker, const CGeneratorStop& stop, uint32_t limitMs,
                     const std::function<void(const std::string&)>& fail) {
    int rc = 0;
    {
        // Lives only in this block, so it covers the stop and its repeat but not the polling that
        // follows.
        const engine::CWritesAlwaysTried stopWrite;
        Write(qd, worker, stop.name.c_str(), stop.value, &rc);
        // An answer that came garbled is no word of the drive on the stop: it is sent once more
        // before the drive is disabled for it (a drive that did not answer is not asked again).
        if (rc != 0 && worker.Run() && !qd.LastAccessUnanswered())
            Write(qd, worker, stop.name.c_str(), stop.value, &rc);
    }
    if (!worker.Run()) return 0;
    bool silent = false;
    int rest = 0;
    if (rc == 0) {
        int failures = 0;
        rest = worker.WaitUntil(
            [&] {
                const std::optional<uint32_t> status = ReadStatusword(qd);
                // Two failed reads in a row end the wait as no answer; a good read in between
                // starts the count again.
                if (!status) return ++failures >= 2;
                failures = 0;
                // A drive that has left operation enabled no longer drives the motor, so nothing
                // is left to wait for.
                if ((*status & kStateMask) != kOperationEnabled) return true;
                // Without a rest variable the target reached bit decides. Otherwise the cell must
                // read 0, and a failed read of it is tried again at the next poll.
                if (stop.restVariable.empty()) return (*status & kTargetReached) != 0;
                uint32_t value = 1;
                return qd.ReadCell(stop.restVariable, &value) == 0 && value == 0;
            },
            500, limitMs);
        if (rest < 0) return 0;
        // Two failed reads also end the wait with 1, so only a count of 0 proves that the drive
        // came to rest.
        if (rest == 1 && failures == 0) return 0;
        silent = failures >= 2;
    } else {
        // A stop the drive did not take, or did not answer.
        silent = qd.LastAccessUnanswered();
    }
    // Not at rest in time, the stop refused, or no answer: the drive is disabled.
    if (silent) {
        const CRunEnd end = EndFailedRun(qd, worker, false, true);
        // The page may have stopped the worker meanwhile; then nothing is told and the result is
        // 0.
        if (!worker.Run()) return 0;
        fail(NoAnswerText(end.disabled));
        return end.disabled ? 1 : 2;
    }
    // A zero controlword clears the enable voltage bit, which takes the power stage off whatever
    // the mode.
    const std::optional<int> disabled = worker.Guarded([&] { return qd.WriteCell("controlword", 0); });
    if (!disabled) return 0;
    if (*disabled != 0) {
        fail(qd.LastAccessUnanswered() ? NoAnswerText(false) : "zero controlword write error");
        return 2;
    }
    fail(rc != 0 ? "The drive did not take the stop: it was disabled."
                 : "The drive did not come to rest in time: it was disabled.");
    return 1;
}

}  // namespace drive
