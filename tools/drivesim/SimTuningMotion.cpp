// The simulated drive's auto tune: "TuningRegulatorCommand" 2 (a quarter of a revolution) or 1
// (ten revolutions, extended) in the tuning mode moves the motor in the direction of
// "TuningDirection" for the tuning time (three for the extended run), then leaves the inertia it found in
// "Estimated_Inertia", clears the command and disables itself. A stop value, a disable or a fault ends it
// early with nothing found; hang=TuningRegulatorCommand makes the move endless.

#include <algorithm>
#include <cmath>

#include "tools/drivesim/SimDriveModel.h"

namespace drivesim {

namespace {

constexpr const char* kModeDisplayName = "ModeOfOperationDisplay";
constexpr const char* kTuningName = "TuningRegulatorCommand";
constexpr int64_t kTuningMode = -127;
constexpr int64_t kExtended = 1, kNormal = 2;
// "Autotuning_State" while the motor moves.
constexpr int64_t kAutotuningMoving = 1;
// The loads the two runs find, in the drive's tenths of the motor inertia.
constexpr int64_t kInertiaNormal = 235, kInertiaExtended = 240;

}  // namespace

std::optional<Refusal> SimDriveModel::AutoTuneWrite(Var& v, int64_t value, int64_t now) {
    if (value != kExtended && value != kNormal) return std::nullopt;
    // Only in the tuning mode the program chose; elsewhere the drive holds the word for a while.
    if (NamedValue(kModeDisplayName) != kTuningMode) return std::nullopt;
    if (moveKind_ != MoveKind::None || phasingKind_ >= 0) return Refusal::Busy;
    const bool enable = NamedValue("TestEnableHw") != 0 || !Index("TestEnableHw");
    if (!enable || state_ == cia402::kFault || state_ == cia402::kFaultReactionActive)
        return Refusal::WrongState;
    v.ram = Encode(v, value);
    tuningAt_.reset();
    EnableByItself(now);
    double resolution = static_cast<double>(NamedValue("PositionResolution"));
    if (resolution <= 0) resolution = 10000;
    double distance = value == kExtended ? 10 * resolution : resolution / 4;
    if (NamedValue("TuningDirection") != 0) distance = -distance;
    // Ten revolutions take three tuning times, still inside the ten seconds a watcher waits.
    const double seconds = (value == kExtended ? 3 : 1) * std::max(timing_.tuningMs, 1) / 1000.0;
    StartMove(MoveKind::Tuning, distance, std::fabs(distance) / seconds, 0, now);
    if (switches_.hang.count(kTuningName) && axisMove_) axisMove_->endless = true;
    autoTune_ = value;
    PutNamed("Autotuning_State", kAutotuningMoving);
    return Refusal::None;
}

void SimDriveModel::AutoTuneEnded(bool aborted) {
    if (autoTune_ == 0) return;
    if (!aborted) PutNamed("Estimated_Inertia", autoTune_ == kExtended ? kInertiaExtended : kInertiaNormal);
    autoTune_ = 0;
}

}  // namespace drivesim
