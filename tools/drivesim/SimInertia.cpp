// The simulated drive's inertia estimators turn the motor: a quarter of a revolution
// (SYS_CV_TN_STIMATORE_J) or ten revolutions (SYS_CV_TN_STIMATORE_B), backwards when
// "TuningDirection" is set, within the command's time. When the estimator ends the drive stops
// and disables itself; a disable, a fault or the end of the tuning move stops the motor and
// cancels the estimator, which then leaves no estimate.

#include <algorithm>
#include <cmath>

#include "tools/drivesim/SimDriveModel.h"

namespace drivesim {

namespace {

constexpr uint32_t kErrorNotAllowed = 2;
constexpr uint32_t kErrorNoHardwareEnable = 3;
constexpr uint32_t kErrorCancelled = 1000;
// The turns of each estimator, in quarters of a revolution.
constexpr int64_t kShortQuarters = 1, kExtendedQuarters = 40;

bool IsInertiaEstimator(const SimCommand* command) {
    return command != nullptr &&
           (command->name == "SYS_CV_TN_STIMATORE_J" || command->name == "SYS_CV_TN_STIMATORE_B");
}

}  // namespace

std::optional<Refusal> SimDriveModel::InertiaCommandStart(const SimCommand& command, int64_t now, int ms) {
    // The current loop estimator drives current through the motor too: it needs the hardware
    // enable as the estimators that turn the axis do.
    const bool powersTheMotor = IsInertiaEstimator(&command) || command.name == "SYS_CV_TN_STIMATORE_RL";
    if (!powersTheMotor) return std::nullopt;
    if (NamedValue("TestEnableHw") == 0 && Index("TestEnableHw")) {
        PutNamed("SystemManagerError", kErrorNoHardwareEnable);
        return Refusal::Refused;
    }
    if (!IsInertiaEstimator(&command)) return std::nullopt;
    if (state_ == cia402::kFault || state_ == cia402::kFaultReactionActive || moveKind_ != MoveKind::None ||
        phasingKind_ >= 0) {
        PutNamed("SystemManagerError", kErrorNotAllowed);
        return Refusal::Refused;
    }
    double resolution = static_cast<double>(NamedValue("PositionResolution"));
    if (resolution <= 0) resolution = 10000;
    const int64_t quarters = command.name == "SYS_CV_TN_STIMATORE_B" ? kExtendedQuarters : kShortQuarters;
    double distance = resolution * static_cast<double>(quarters) / 4.0;
    if (NamedValue("TuningDirection") != 0) distance = -distance;
    // The move takes most of the command's time: the estimate follows the motion.
    const double seconds = std::max(0.05, 0.7 * static_cast<double>(ms) / 1000.0);
    const double speed = std::fabs(distance) / seconds;
    EnableByItself(now);
    inertiaHold_ = true;
    StartMove(MoveKind::Estimator, distance, speed, 10 * speed, now);
    return std::nullopt;
}

void SimDriveModel::InertiaMoveStopped(int64_t now, bool aborted) {
    if (!aborted) return;
    inertiaHold_ = false;
    if (!running_ || !IsInertiaEstimator(running_->command)) return;
    running_->error = kErrorCancelled;
    EndCommand(now, false);
}

// An estimator that failed or whose watchdog lapsed stops the motor as well.
void SimDriveModel::InertiaCommandEnded(const SimCommand* command, int64_t at, bool failed) {
    if (failed && IsInertiaEstimator(command)) EndInertiaMove(at);
}

void SimDriveModel::EndInertiaMove(int64_t at) {
    if (moveKind_ == MoveKind::Estimator) StopAxis(at, false);
    inertiaHold_ = false;
    DisableByItself(at);
    UpdateAxisHold(at);
}

}  // namespace drivesim
