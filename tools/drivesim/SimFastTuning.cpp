// The simulated drive's inertia estimators as the fast tuning run meets them: the estimator with
// the small movement and the one with the long movement enable the drive while they run and
// disable it when they end; a disable meanwhile cancels them, and so does the end of the tuning
// move, which leaves the drive disabled.

#include "tools/drivesim/SimDriveModel.h"

namespace drivesim {

namespace {

constexpr uint32_t kErrorCancelled = 1000;

bool MovesTheMotor(const std::string& name) {
    return name == "SYS_CV_TN_STIMATORE_J" || name == "SYS_CV_TN_STIMATORE_B";
}

}  // namespace

void SimDriveModel::FastTuningCommandStarted(const SimCommand& command, int64_t now) {
    if (command.name == "SYS_CV_TUNING_MOVE_END") {
        if (estimatorEnabled_) {
            estimatorEnabled_ = false;
            DisableByItself(now);
        }
        return;
    }
    if (!MovesTheMotor(command.name) || state_ == cia402::kFault || state_ == cia402::kFaultReactionActive)
        return;
    if (state_ != cia402::kOperationEnabled) {
        EnableByItself(now);
        estimatorEnabled_ = true;
    }
}

void SimDriveModel::FastTuningCommandEnded(const SimCommand& command, int64_t at) {
    if (!MovesTheMotor(command.name) || !estimatorEnabled_) return;
    estimatorEnabled_ = false;
    DisableByItself(at);
}

void SimDriveModel::FastTuningStateChanged(cia402::State before, cia402::State after, int64_t now) {
    if (before != cia402::kOperationEnabled || after == cia402::kOperationEnabled) return;
    estimatorEnabled_ = false;
    if (running_ && running_->command && MovesTheMotor(running_->command->name)) {
        running_->error = kErrorCancelled;
        EndCommand(now, false);
    }
}

}  // namespace drivesim
