// The simulated drive's profile moves and function generator, on the commanded axis:
// - profile position (mode 1): the rising edge of the new set-point bit (0x10) of a controlword
//   that keeps operation enabled moves to "TargetPosition" (relative with bit 0x40) at
//   "ProfileVelocity" and "ProfileAcceleration"; the statusword acknowledges the set-point
//   (0x1000) while the bit is held and shows the target reached (0x400) once the move ended;
// - profile velocity (mode 3): "TargetVelocity" runs the axis at that speed until 0;
// - the function generator (the tuning mode, "TuningRegulatorCommand" 10 to 50): a reference
//   written to "RefSelector" enables the drive and runs the axis at "RefAmpiezza" counts a second
//   until "RefSelector" 1 or 0 stops it;
// - the halt bit (0x100) stops whatever of these moves. A disable stops all.

#include <cmath>

#include "tools/drivesim/SimDriveModel.h"

namespace drivesim {

namespace {

constexpr uint16_t kNewSetPoint = 0x10;
constexpr uint16_t kRelative = 0x40;
constexpr uint16_t kHalt = 0x100;
constexpr uint16_t kAcknowledge = 0x1000;
constexpr uint16_t kTargetReached = 0x400;
constexpr int64_t kProfilePosition = 1, kProfileVelocity = 3, kTuningMode = -127;
constexpr double kDefaultSpeed = 10000;

}  // namespace

uint16_t SimDriveModel::ProfileStatusBits() const {
    if (!profileUsed_) return 0;
    uint16_t bits = 0;
    if (setpointAck_) bits |= kAcknowledge;
    if (targetReached_) bits |= kTargetReached;
    return bits;
}

void SimDriveModel::ProfileControlword(uint16_t word, uint16_t previous, int64_t now) {
    if (!(word & kNewSetPoint)) setpointAck_ = false;
    if (state_ != cia402::kOperationEnabled) return;
    const bool mine =
        moveKind_ == MoveKind::Profile || moveKind_ == MoveKind::Velocity || moveKind_ == MoveKind::Generator;
    if (word & kHalt) {
        // The drive that never stops by itself ignores the halt as well.
        if (mine && switches_.endlessMove) return;
        if (mine) StopAxis(now, true);
        targetReached_ = true;
        profileUsed_ = true;
        return;
    }
    const int64_t mode = NamedValue("ModeOfOperationDisplay");
    // Profile velocity runs whenever operation is enabled with a target velocity.
    if (mode == kProfileVelocity && moveKind_ == MoveKind::None) {
        const auto velocity = static_cast<int32_t>(NamedValue("TargetVelocity"));
        if (velocity != 0) StartVelocity(velocity, now);
        return;
    }
    if (mode != kProfilePosition) return;
    if (!(word & kNewSetPoint) || (previous & kNewSetPoint)) return;
    if (moveKind_ != MoveKind::None && !mine) return;
    // A new set-point is taken at once (change set immediately).
    if (mine) StopAxis(now, true);
    profileHeld_ = true;
    UpdateAxisHold(now);
    const double target = static_cast<double>(static_cast<int32_t>(NamedValue("TargetPosition")));
    const double distance = (word & kRelative) ? target : target - AxisPosition(now);
    double speed = std::fabs(static_cast<double>(NamedValue("ProfileVelocity")));
    if (speed == 0) speed = kDefaultSpeed;
    const double accel = std::fabs(static_cast<double>(NamedValue("ProfileAcceleration")));
    setpointAck_ = true;
    targetReached_ = false;
    profileUsed_ = true;
    if (distance == 0) {
        targetReached_ = true;
        return;
    }
    StartMove(MoveKind::Profile, distance, speed, accel, now);
}

void SimDriveModel::EndTuningMove(int64_t at) {
    if (!referenceSession_ && moveKind_ == MoveKind::None && !inertiaHold_) return;
    if (moveKind_ != MoveKind::None) StopAxis(at, true);
    inertiaHold_ = false;
    if (referenceSession_) {
        referenceSession_ = false;
        UpdateAxisHold(at);
    }
    DisableByItself(at);
    UpdateAxisHold(at);
}

void SimDriveModel::StartVelocity(int32_t velocity, int64_t now) {
    profileHeld_ = true;
    UpdateAxisHold(now);
    const double accel = std::fabs(static_cast<double>(NamedValue("ProfileAcceleration")));
    targetReached_ = false;
    profileUsed_ = true;
    StartMove(MoveKind::Velocity, velocity < 0 ? -1.0 : 1.0, std::fabs(static_cast<double>(velocity)), accel,
              now);
    axisMove_->endless = true;
}

std::optional<Refusal> SimDriveModel::ProfileWrite(Var& v, int64_t value, int64_t now) {
    const std::string& name = v.desc->name;
    const int64_t mode = NamedValue("ModeOfOperationDisplay");
    const bool enabled = state_ == cia402::kOperationEnabled;
    if (name == "TargetVelocity" && mode == kProfileVelocity) {
        v.ram = Encode(v, value);
        if (!enabled) return Refusal::None;
        if (moveKind_ == MoveKind::Velocity && value == 0 && switches_.endlessMove) return Refusal::None;
        if (moveKind_ == MoveKind::Velocity) StopAxis(now, true);
        if (value == 0 || (moveKind_ != MoveKind::None)) return Refusal::None;
        StartVelocity(static_cast<int32_t>(value), now);
        return Refusal::None;
    }
    const int64_t generator = NamedValue("TuningRegulatorCommand");
    if (name == "RefSelector" && mode == kTuningMode && !referenceSession_ && generator >= 10 &&
        generator <= 50) {
        v.ram = Encode(v, value);
        if (moveKind_ == MoveKind::Generator && (value == 0 || value == 1)) {
            if (switches_.endlessMove) return Refusal::None;
            StopAxis(now, true);
            return Refusal::None;
        }
        if (value == 0 || value == 1) return Refusal::None;
        // The generator enables the drive itself, as a tuning move does.
        const bool hardware = NamedValue("TestEnableHw") != 0 || !Index("TestEnableHw");
        if (!enabled && (!hardware || state_ == cia402::kFault || state_ == cia402::kFaultReactionActive))
            return Refusal::WrongState;
        if (!enabled) EnableByItself(now);
        if (moveKind_ != MoveKind::None) return Refusal::Busy;
        double speed = std::fabs(static_cast<double>(static_cast<int32_t>(NamedValue("RefAmpiezza"))));
        if (speed == 0) speed = kDefaultSpeed;
        targetReached_ = false;
        profileUsed_ = true;
        StartMove(MoveKind::Generator, 1.0, speed, 0, now);
        axisMove_->endless = true;
        return Refusal::None;
    }
    return std::nullopt;
}

}  // namespace drivesim
