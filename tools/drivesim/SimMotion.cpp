// The simulated drive's commanded motion: the tuning moves of "TuningRegulatorCommand" (91
// forward, 92 backward, 0 stop), the reference moves of a manual profile session (a code written to
// the reference variable runs a profile move with the written parameters; 0 stops) and the feedback
// sensor phasing runs, which sweep the electric angle. Each stops on a disable, a quick stop or a
// fault; the switches make the motor stand still, run backwards, never end, or the drive drop off.

#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/drivesim/SimDriveModel.h"

namespace drivesim {

namespace {

constexpr const char* kModeDisplayName = "ModeOfOperationDisplay";
constexpr const char* kTuningName = "TuningRegulatorCommand";
constexpr const char* kCommandName = "SystemManagerCommand";
constexpr const char* kCommandStatusName = "SystemManagerStatus";
constexpr const char* kCommandErrorName = "SystemManagerError";
constexpr const char* kHardwareEnableName = "TestEnableHw";
constexpr int64_t kTuningMode = -127;
constexpr int64_t kPhaseForward = 91, kPhaseBackward = 92;
// A manual profile command hands over with this status: the drive waits for a reference.
constexpr uint32_t kReferenceWaitStatus = 1500;

// Where a reference variable takes the parameters of its move.
struct ReferenceNames {
    // The write that starts the move goes to this variable, and StopAxis puts it back to 0 when
    // the move ends.
    const char* trigger;
    const char* position;
    const char* velocity;
    const char* acceleration;
};
// Aggregate initialisation fills each row in field order, so the order must stay trigger,
// position, velocity, acceleration. ReferenceWrite finds its row by the trigger name.
constexpr ReferenceNames kReferences[] = {
    {"RefSelector", "TestProfilePosition", "TestProfileVelocity", "TestProfileAcceleration"},
    {"Control.Tuning.FunctionGenerator.ProfileType", "Control.Tuning.FunctionGenerator.ProfilePosition",
     "Control.Tuning.FunctionGenerator.ProfileVelocity",
     "Control.Tuning.FunctionGenerator.ProfileAcceleration"},
};

// "Autotuning_State" of a tuning move.
constexpr int64_t kAutotuningMoving = 1, kAutotuningDone = 2, kAutotuningStopped = 3;
// The phasing status, classic and dotted.
constexpr int64_t kPhasingRunning = 1, kPhased = 2, kTestRunning = 3, kTested = 4, kPhasingAborted = 5;
constexpr const char* kPhasingStatusNames[] = {"SensorPhasingStatus", "Motor.Feedback.AlignmentStatus"};
constexpr uint32_t kErrorNotAllowed = 2;
constexpr uint32_t kErrorNoHardwareEnable = 3;
constexpr uint32_t kErrorCancelled = 1000;
// Electric turns in one motor turn: a quarter of a motor turn sweeps one whole electric turn.
constexpr double kPolePairs = 4;
// The Hall lines (U bit 0, V bit 1, W bit 2) over the six 60° sectors of the electric angle.
constexpr int64_t kHallSequence[6] = {1, 3, 2, 6, 4, 5};

// Widens before multiplying, because a plain int would overflow above about 2147 seconds. The
// times in this file are microseconds, so 1500 ms becomes 1500000.
int64_t Us(int ms) {
    return static_cast<int64_t>(ms) * 1000;
}

// 0 the phasing run, 1 its test, -1 any other command.
int PhasingKind(const std::string& name) {
    if (name == "SYS_CV_SENSOR_PHASING") return 0;
    if (name == "SYS_CV_SENSOR_PHASING_TEST") return 1;
    return -1;
}

// Wraps an angle in tenths of a degree into one turn. fmod keeps the sign of its input, so -100
// stays -100 and needs the added turn to become 3500.
double Tenths(double angle) {
    const double wrapped = std::fmod(angle, 3600.0);
    return wrapped < 0 ? wrapped + 3600.0 : wrapped;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// One move: a trapezoid of its speed and acceleration (a triangle when too short for the speed).

int64_t SimDriveModel::AxisMove::End() const {
    // The largest int64 stands for "no end" and is what MotionNextEvent tests for. The check on
    // speed also keeps the divisions below from dividing by zero.
    if (endless || speed <= 0) return std::numeric_limits<int64_t>::max();
    const double d = std::fabs(distance);
    double seconds = 0;
    // Without acceleration the speed is reached at once. Otherwise both ramps together cover
    // speed²/accel: with speed 1000 and accel 10000 that is 100, so a distance of 1000 takes 1 +
    // 0.1 = 1.1 s, while a distance of 25 is a triangle of 2·sqrt(25/10000) = 0.1 s.
    if (accel <= 0)
        seconds = d / speed;
    else if (d >= speed * speed / accel)
        seconds = d / speed + speed / accel;
    else
        seconds = 2.0 * std::sqrt(d / accel);
    return start + static_cast<int64_t>(std::llround(seconds * 1e6));
}

double SimDriveModel::AxisMove::At(int64_t t) const {
    if (t <= start) return from;
    const double s = static_cast<double>(t - start) / 1e6;
    const double sign = distance < 0 ? -1.0 : 1.0;
    // An endless move takes only its direction from the distance and runs on past it. It is
    // handled before End() is used, which has no real time to give for it.
    if (endless) {
        if (accel <= 0) return from + sign * speed * s;
        const double ta = speed / accel;
        return from + sign * (s < ta ? 0.5 * accel * s * s : 0.5 * speed * ta + speed * (s - ta));
    }
    const int64_t end = End();
    // From the end on, the target is returned exactly, so rounding the end time to microseconds
    // leaves no error in the resting position.
    if (t >= end) return from + distance;
    if (accel <= 0) return from + sign * speed * s;
    const double d = std::fabs(distance);
    // Must choose between trapezoid and triangle by the same test as End(), or the ramps would not
    // fit the total time. Distance 25 at accel 10000 peaks at 500 instead of 1000, after 0.05 s.
    const double peak = d >= speed * speed / accel ? speed : std::sqrt(d * accel);
    const double ta = peak / accel;
    const double total = static_cast<double>(end - start) / 1e6;
    double x = 0;
    if (s < ta) {
        x = 0.5 * accel * s * s;
    } else if (s < total - ta) {
        x = 0.5 * peak * ta + peak * (s - ta);
    } else {
        // The braking ramp is reckoned back from the end. With distance 1000, speed 1000 and accel
        // 10000, 1.05 s into the move leaves 0.05 s, so x = 1000 - 12.5 = 987.5.
        const double left = total - s;
        x = d - 0.5 * accel * left * left;
    }
    return from + sign * x;
}

// The derivative of At(), so both must keep the same shape. The smallest of cruising speed, ramp
// up and ramp down applies: 0.05 s before the end of a move at accel 10000 and peak 1000 it gives
// 500. Before the start and from the end on it is 0.
double SimDriveModel::AxisMove::SpeedAt(int64_t t) const {
    if (t <= start || t >= End()) return 0;
    const double s = static_cast<double>(t - start) / 1e6;
    const double sign = distance < 0 ? -1.0 : 1.0;
    if (accel <= 0) return sign * speed;
    if (endless) return sign * std::min(speed, accel * s);
    const double d = std::fabs(distance);
    const double peak = d >= speed * speed / accel ? speed : std::sqrt(d * accel);
    const double total = static_cast<double>(End() - start) / 1e6;
    return sign * std::min({peak, accel * s, accel * (total - s)});
}

double SimDriveModel::AxisPosition(int64_t t) const {
    if (!axisMove_) return axisAt_;
    // With noMove the motor stands still but the move keeps its timing: End() still fires, and
    // StopAxis then records the starting point as the resting place.
    if (switches_.noMove) return axisMove_->from;
    return axisMove_->At(t);
}

double SimDriveModel::AxisVelocity(int64_t t) const {
    if (!axisMove_ || switches_.noMove) return 0;
    return axisMove_->SpeedAt(t);
}

// ---------------------------------------------------------------------------------------
// Holding the axis

void SimDriveModel::UpdateAxisHold(int64_t now) {
    // The axis is held while at least one of these reasons stands. Callers change the flag or the
    // mode first and then call this; a call that changes nothing returns at the next line, so
    // extra calls do no harm.
    const bool hold = NamedValue(kModeDisplayName) == kTuningMode || referenceSession_ || phasingKind_ >= 0 ||
                      moveKind_ != MoveKind::None || profileHeld_ || inertiaHold_;
    if (hold == axisHeld_) return;
    if (hold) {
        axisAt_ = PositionAt(now);
        axisMove_.reset();
        axisHeld_ = true;
        return;
    }
    // Back on the fixed curve from where the axis rests.
    position0_ = AxisPosition(now);
    // The move may be dropped only after AxisPosition has been read above, since that reads the
    // move still under way.
    axisMove_.reset();
    axisHeld_ = false;
    if (state_ == cia402::kOperationEnabled)
        moveStart_ = now;
    else
        moveStart_.reset();
}

// The distance carries the direction; speed and accel are magnitudes. moveKind_ is set before
// UpdateAxisHold because the hold depends on it, and only then is the starting point read.
// TuningWrite, ReferenceWrite and InertiaCommandStart refuse beforehand while another move runs,
// as this would simply replace it.
void SimDriveModel::StartMove(MoveKind kind, double distance, double speed, double accel, int64_t now) {
    moveKind_ = kind;
    UpdateAxisHold(now);
    axisAt_ = AxisPosition(now);
    AxisMove move;
    move.start = now;
    move.from = axisAt_;
    // The switch flips whatever sign the caller chose, so a backward tuning move then runs
    // forward.
    move.distance = switches_.moveBackwards ? -distance : distance;
    move.speed = speed;
    move.accel = accel;
    move.endless = switches_.endlessMove;
    axisMove_ = move;
    ArmDropOff(now);
}

// Sets the moment the drive drops off or falls silent, counted from the start of a move or phasing
// run; dropOffMidMoveMs wins if both are set. 200 ms from 1000000 gives 1200000. Once FireMotion
// has set droppedOff_, nothing is armed again.
void SimDriveModel::ArmDropOff(int64_t now) {
    if (droppedOff_) return;
    const std::optional<int64_t> ms =
        switches_.dropOffMidMoveMs ? switches_.dropOffMidMoveMs : switches_.noAnswerMidMoveMs;
    if (ms) dropOffAt_ = now + Us(static_cast<int>(*ms));
}

// Ends whatever moves and settles its variables. moveKind_ is cleared before the follow-up steps,
// so a state change they cause finds no move in MotionStateChanged and does not stop it twice. The
// aborted flag matters only to tuning moves and estimators.
void SimDriveModel::StopAxis(int64_t now, bool aborted) {
    if (axisMove_) {
        axisAt_ = AxisPosition(now);
        axisMove_.reset();
    }
    const MoveKind kind = moveKind_;
    moveKind_ = MoveKind::None;
    // Only a real move disarms the drop-off here; one armed by a phasing run has no move kind and
    // stays armed.
    if (kind != MoveKind::None) dropOffAt_.reset();
    if (kind == MoveKind::Tuning) {
        AutoTuneEnded(aborted);
        // With the hang switch a move that ends by itself leaves 91 or 92 standing, so a client
        // waiting for 0 waits on.
        if (!switches_.hang.count(kTuningName)) PutNamed(kTuningName, 0);
        PutNamed("Autotuning_State", aborted ? kAutotuningStopped : kAutotuningDone);
        // Gives back the mode that TuningWrite replaced. It has to happen before UpdateAxisHold
        // below, which would otherwise still see the tuning mode and keep holding the axis.
        if (ownTuningMode_) {
            PutNamed(kModeDisplayName, *ownTuningMode_);
            ownTuningMode_.reset();
        }
    }
    if (kind == MoveKind::Reference) PutNamed(referenceName_, 0);
    // An estimator move that ends normally leaves inertiaHold_ set, so the axis stays held until
    // EndInertiaMove lets it go.
    if (kind == MoveKind::Estimator) InertiaMoveStopped(now, aborted);
    if (kind == MoveKind::Profile || kind == MoveKind::Velocity || kind == MoveKind::Generator)
        targetReached_ = true;
    UpdateAxisHold(now);
}

// Goes straight to operation enabled without the intermediate states, and records 15, the CiA 402
// enable operation word, as if a client had written it.
void SimDriveModel::EnableByItself(int64_t now) {
    if (state_ == cia402::kOperationEnabled) return;
    SetState(cia402::kOperationEnabled, now);
    lastControlword_ = 15;
}

// Acts only from operation enabled, so a drive already in fault or quick stop keeps that state.
void SimDriveModel::DisableByItself(int64_t now) {
    if (state_ != cia402::kOperationEnabled) return;
    SetState(cia402::kSwitchOnDisabled, now);
    lastControlword_ = 0;
}

// ---------------------------------------------------------------------------------------
// Writes that move the axis

std::optional<Refusal> SimDriveModel::TuningWrite(Var& v, int64_t value, int64_t now) {
    // An empty result means this method leaves the write alone; Refusal::None means it has dealt
    // with it. A 0 with no tuning move running is left alone.
    if (value == 0) {
        if (moveKind_ != MoveKind::Tuning) return std::nullopt;
        tuningAt_.reset();
        // The drive that never stops by itself ignores the stop as well.
        if (switches_.endlessMove) return Refusal::None;
        // Written here directly, because StopAxis skips the variable when the hang switch names
        // it.
        v.ram = Encode(v, 0);
        StopAxis(now, true);
        DisableByItself(now);
        return Refusal::None;
    }
    if (value != kPhaseForward && value != kPhaseBackward) return std::nullopt;
    // In the tuning mode; a drive with system commands takes that mode by itself.
    const bool tuningMode = NamedValue(kModeDisplayName) == kTuningMode;
    const bool takesMode = Index(kCommandName).has_value();
    if (!tuningMode && !takesMode) return std::nullopt;
    if (moveKind_ != MoveKind::None || phasingKind_ >= 0) return Refusal::Busy;
    // Only a TestEnableHw that exists and reads 0 blocks the move; a drive without that variable
    // counts as enabled.
    const bool enable = NamedValue(kHardwareEnableName) != 0 || !Index(kHardwareEnableName);
    if (!enable || state_ == cia402::kFault || state_ == cia402::kFaultReactionActive)
        return Refusal::WrongState;
    // From here on the drive is changed; each refusal comes earlier, so a refused write leaves the
    // variable, mode and state as they were.
    v.ram = Encode(v, value);
    tuningAt_.reset();
    if (!tuningMode) {
        ownTuningMode_ = NamedValue(kModeDisplayName);
        PutNamed(kModeDisplayName, kTuningMode);
    }
    EnableByItself(now);
    // The sign of Max_Movement is dropped, as the direction comes from 91 or 92. A movement of 0
    // gives a move that ends the moment it starts.
    const double distance = std::fabs(static_cast<double>(NamedValue("Max_Movement")));
    double speed = std::fabs(static_cast<double>(NamedValue("Direction_Speed")));
    if (speed == 0) speed = 1000;
    // The fallback reaches full speed in 0.1 s: speed 1000 gives accel 10000.
    const double accel = timing_.tuningAcceleration > 0 ? timing_.tuningAcceleration : 10 * speed;
    StartMove(MoveKind::Tuning, value == kPhaseBackward ? -distance : distance, speed, accel, now);
    PutNamed("Autotuning_State", kAutotuningMoving);
    return Refusal::None;
}

std::optional<Refusal> SimDriveModel::ReferenceWrite(Var& v, int64_t value, int64_t now) {
    const ReferenceNames* names = nullptr;
    for (const ReferenceNames& r : kReferences)
        if (v.desc->name == r.trigger) names = &r;
    if (names == nullptr) return std::nullopt;
    // Both the kind and the name must match, so a 0 written to one reference variable does not
    // stop a move started through the other.
    const bool mine = moveKind_ == MoveKind::Reference && referenceName_ == v.desc->name;
    if (value == 0) {
        if (mine && switches_.endlessMove) return Refusal::None;
        v.ram = Encode(v, 0);
        if (mine) StopAxis(now, true);
        return Refusal::None;
    }
    // A reference needs the session of a manual profile command and a drive that runs.
    if (!referenceSession_ || state_ != cia402::kOperationEnabled) return Refusal::WrongState;
    if (moveKind_ != MoveKind::None) return Refusal::Busy;
    v.ram = Encode(v, value);
    // Unlike speed and acceleration the position keeps its sign, so a negative one runs backwards.
    // A position of 0 becomes one revolution, or 1 if the resolution is not set.
    double distance = static_cast<double>(NamedValue(names->position));
    if (distance == 0) distance = std::max<double>(1, static_cast<double>(NamedValue("PositionResolution")));
    double speed = std::fabs(static_cast<double>(NamedValue(names->velocity)));
    if (speed == 0) speed = 10000;
    // An acceleration of 0 is allowed and gives constant speed from the first instant: 5000 at
    // speed 10000 takes 0.5 s.
    const double accel = std::fabs(static_cast<double>(NamedValue(names->acceleration)));
    referenceName_ = v.desc->name;
    StartMove(MoveKind::Reference, distance, speed, accel, now);
    return Refusal::None;
}

// ---------------------------------------------------------------------------------------
// The drive's state, time and commands

void SimDriveModel::MotionStateChanged(cia402::State before, cia402::State after, int64_t now) {
    // Called for every state change, before the filter below, which lets only a departure from
    // operation enabled through.
    FastTuningStateChanged(before, after, now);
    if (before != cia402::kOperationEnabled || after == cia402::kOperationEnabled) return;
    // Disabled, quick stop or fault: whatever moved stops, the session and a phasing run end.
    setpointAck_ = false;
    profileHeld_ = false;
    profileUsed_ = false;
    if (moveKind_ != MoveKind::None) StopAxis(now, true);
    if (referenceSession_) {
        referenceSession_ = false;
        PutNamed(kCommandStatusName, 0);
    }
    if (phasingKind_ >= 0) {
        phasingKind_ = -1;
        if (moveKind_ == MoveKind::None) dropOffAt_.reset();
        for (const char* name : kPhasingStatusNames) PutNamed(name, kPhasingAborted);
        // Only a phasing command is cancelled here; another command that happens to be running is
        // left to go on.
        if (running_ && running_->command && PhasingKind(running_->command->name) >= 0) {
            running_->error = kErrorCancelled;
            EndCommand(now, false);
        }
    }
    UpdateAxisHold(now);
}

// The earlier of the drop-off and the end of the move, or empty if neither is due. A drop-off at
// 300000 comes before a move ending at 1100000; endless moves and moves without speed add no
// event.
std::optional<int64_t> SimDriveModel::MotionNextEvent() const {
    std::optional<int64_t> next = dropOffAt_;
    if (axisMove_ && !axisMove_->endless) {
        const int64_t end = axisMove_->End();
        if (end != std::numeric_limits<int64_t>::max() && (!next || end < *next)) next = end;
    }
    return next;
}

// One call handles one event, and the drop-off goes first. If the drive only falls silent, the
// move stays in place and its end is fired by a later call.
void SimDriveModel::FireMotion(int64_t at) {
    if (dropOffAt_ && *dropOffAt_ <= at) {
        dropOffAt_.reset();
        droppedOff_ = true;
        switches_.silentAfterMs = at / 1000;
        if (switches_.dropOffMidMoveMs) {
            // Gone from the wire: the drive stops the axis itself and answers nothing any more.
            StopAxis(at, true);
            DisableByItself(at);
            switches_.silentForMs.reset();
        } else {
            // Silent, and whatever moved moves on.
            switches_.silentForMs = switches_.noAnswerMidMoveForMs;
        }
        return;
    }
    // A call before the move is due changes nothing.
    if (!axisMove_ || axisMove_->End() > at) return;
    // Kept aside because StopAxis clears moveKind_.
    const MoveKind kind = moveKind_;
    StopAxis(at, false);
    // A tuning move ends with the drive disabled.
    if (kind == MoveKind::Tuning) DisableByItself(at);
}

// Checks both phasing runs and manual profile commands, leaving the reason in SystemManagerError
// when it refuses. For a profile command that passes, ms stays untouched and the session opens
// later in MotionHandOver.
std::optional<Refusal> SimDriveModel::MotionCommandStart(const SimCommand& command, int64_t now, int* ms) {
    const int kind = PhasingKind(command.name);
    if (kind < 0 && command.waitStatus != kReferenceWaitStatus) return std::nullopt;
    if (NamedValue(kHardwareEnableName) == 0 && Index(kHardwareEnableName)) {
        PutNamed(kCommandErrorName, kErrorNoHardwareEnable);
        return Refusal::Refused;
    }
    if (state_ == cia402::kFault || state_ == cia402::kFaultReactionActive || moveKind_ != MoveKind::None ||
        phasingKind_ >= 0) {
        PutNamed(kCommandErrorName, kErrorNotAllowed);
        return Refusal::Refused;
    }
    if (kind < 0) return std::nullopt;
    *ms = kind == 0 ? timing_.phasingMs : timing_.phasingTestMs;
    // Set before UpdateAxisHold and EnableByItself, so the axis is already held when the drive
    // becomes enabled. phasingStart_ is the zero point of the sweep in ElectricAngleAt.
    phasingKind_ = kind;
    phasingStart_ = now;
    ArmDropOff(now);
    for (const char* name : kPhasingStatusNames) PutNamed(name, kind == 0 ? kPhasingRunning : kTestRunning);
    UpdateAxisHold(now);
    EnableByItself(now);
    return std::nullopt;
}

bool SimDriveModel::MotionHandOver(const SimCommand& command, int64_t at) {
    if (command.waitStatus != kReferenceWaitStatus) return false;
    // Opens the session that ReferenceWrite demands. It comes first so that the axis is held, at
    // rest, before the drive is enabled.
    referenceSession_ = true;
    UpdateAxisHold(at);
    EnableByItself(at);
    return true;
}

bool SimDriveModel::MotionCommandEffect(const SimCommand& command, int64_t at) {
    if (command.name == "SYS_CV_SENSOR_PHASING_SAVE") return true;
    const int kind = PhasingKind(command.name);
    if (kind < 0) return false;
    // Cleared before DisableByItself below; otherwise leaving operation enabled would count as an
    // abort and overwrite the finished status with 5.
    phasingKind_ = -1;
    if (moveKind_ == MoveKind::None) dropOffAt_.reset();
    if (kind == 0) {
        // Phased: the sensor now agrees with the commanded angle but for a little.
        phasingError_ = 4;
        for (const char* name : kPhasingStatusNames) PutNamed(name, kPhased);
        PutNamed("HallAlignmentStatus", 1);
        PutNamed("Motor.Feedback.PhasingOffset", 873);
    } else {
        for (const char* name : kPhasingStatusNames) PutNamed(name, kTested);
        // In tenths of a degree: after a phasing run the test reports 4, which is 0.4°.
        const auto error = static_cast<int64_t>(std::llround(phasingError_));
        PutNamed("SensorPhasingAngleError", error);
        PutNamed("Motor.Feedback.Phasing.Test.Error", error);
    }
    DisableByItself(at);
    UpdateAxisHold(at);
    return true;
}

// ---------------------------------------------------------------------------------------
// Values that follow the motion

double SimDriveModel::ElectricAngleAt(int64_t t, bool sensor) const {
    // The angle comes from the sweep, the requested test angle or the motor position, and the
    // sensor reading adds phasingError_ to it. A quarter of a second into a phasing run the
    // commanded angle is 900, or 90°.
    double commanded = 0;
    if (phasingKind_ == 0) {
        // One electric turn a second.
        commanded = static_cast<double>(t - phasingStart_) / 1e6 * 3600.0;
    } else if (phasingKind_ == 1) {
        // The cast reads the low 32 bits as signed, so a negative test angle comes out negative
        // and is then wrapped: -900 becomes 2700.
        commanded = static_cast<double>(static_cast<int32_t>(NamedValue("SensorPhasingAngleTest")));
    } else {
        // The fallback avoids dividing by zero. At 10000 counts per turn, position 1250 is an
        // eighth of a motor turn, half an electric turn, so 1800.
        double resolution = static_cast<double>(NamedValue("PositionResolution"));
        if (resolution <= 0) resolution = 10000;
        commanded = PositionAt(t) / resolution * kPolePairs * 3600.0;
    }
    return Tenths(sensor ? commanded + phasingError_ : commanded);
}

std::optional<int64_t> SimDriveModel::MotionValue(const Var& v, int64_t now) const {
    if (v.desc->size < 1 || v.desc->size > 4) return std::nullopt;
    const std::string& name = v.desc->name;
    if (name == "ActualPositionClosed") return static_cast<int64_t>(std::llround(PositionAt(now)));
    // The angle is cut off, not rounded, so 3599.9 reads 3599 and not 3600, which would lie
    // outside the turn.
    if (name == "SensorElectricAngle" || name == "Motor.Feedback.ElectricAngle")
        return static_cast<int64_t>(ElectricAngleAt(now, true));
    if (name == "MicroStepElectricAngle" || name == "Control.Microstep.RequestedElectricAngle")
        return static_cast<int64_t>(ElectricAngleAt(now, false));
    // Each sector spans 600 tenths: 1850 falls in sector 3 and gives 6, V and W on. The remainder
    // keeps the index in the table should the wrapped angle round up to exactly 3600.
    if (name == "HallActualStatus" || name == "Motor.Feedback.HallSensors.State")
        return kHallSequence[static_cast<int>(ElectricAngleAt(now, true) / 600.0) % 6];
    return std::nullopt;
}

// Clears the state directly instead of through StopAxis, so no variable is written and no command
// is ended. The resting position, phasingError_ and droppedOff_ are kept.
void SimDriveModel::ResetMotion() {
    axisHeld_ = false;
    inertiaHold_ = false;
    axisMove_.reset();
    moveKind_ = MoveKind::None;
    referenceSession_ = false;
    ownTuningMode_.reset();
    setpointAck_ = false;
    targetReached_ = true;
    profileHeld_ = false;
    profileUsed_ = false;
    phasingKind_ = -1;
    dropOffAt_.reset();
}

}  // namespace drivesim
