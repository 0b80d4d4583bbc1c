// The simulated drive's tuning estimators: what the resistance and inductance, resonance and
// inertia estimators and the loop recalculations leave in the drive when they end. Each estimator
// ends with the system manager's status 1307, "estimation done".

#include <cmath>
#include <cstring>

#include "tools/drivesim/SimDriveModel.h"

namespace drivesim {

namespace {

constexpr int64_t kEstimationDone = 1307;
// The resonance the simulated mechanics have, in Hz, and the frequency response's shape.
constexpr int64_t kResonanceHz = 180;
constexpr int64_t kResponseSamples = 256;
constexpr int64_t kResponseResolution = 2000;  // thousandths of a Hz
constexpr int64_t kMaxResponseSamples = 65536;
// The loads the inertia estimators find, in the drive's tenths of the motor inertia.
constexpr int64_t kEstimatedInertia = 235;

}  // namespace

bool SimDriveModel::TuningCommandEffect(const SimCommand& command, int64_t at) {
    const std::string& name = command.name;
    if (name == "SYS_CV_TN_STIMATORE_RL") {
        const int64_t resistance = NamedValue("PhaseResistance");
        const int64_t inductance = NamedValue("SynchronousInductance");
        PutNamed("EstimatedResistance", resistance + resistance / 50);
        PutNamed("EstimatedInductanceNominalPD", inductance + 10);
        PutNamed("EstimatedInductanceNominalND", inductance + 12);
        PutNamed("EstimatedInductancePeakPD", inductance - 40);
        PutNamed("EstimatedInductancePeakND", inductance - 42);
        PutNamed("EstimatedInductanceNominalPQ", inductance + 20);
        PutNamed("EstimatedInductanceNominalNQ", inductance + 22);
        PutNamed("EstimatedInductancePeakPQ", inductance - 30);
        PutNamed("EstimatedInductancePeakNQ", inductance - 32);
        PutNamed("KCq_Reduction", 950);
        PutNamed("SystemManagerStatus", kEstimationDone);
        return true;
    }
    if (name == "SYS_CV_TN_STIMATORE_F") {
        // A count, resolution or resonance set beforehand (a test's) is kept.
        if (NamedValue("Estimator_Sample") == 0) PutNamed("Estimator_Sample", kResponseSamples);
        if (NamedValue("Estimator_Resolution") == 0) PutNamed("Estimator_Resolution", kResponseResolution);
        if (NamedValue("Estimated_Resonance_Frequency") == 0)
            PutNamed("Estimated_Resonance_Frequency", kResonanceHz);
        PutNamed("SystemManagerStatus", kEstimationDone);
        return true;
    }
    if (name == "SYS_CV_TN_STIMATORE_J" || name == "SYS_CV_TN_STIMATORE_B") {
        PutNamed("Estimated_Inertia", kEstimatedInertia);
        PutNamed("SystemManagerStatus", kEstimationDone);
        EndInertiaMove(at);
        return true;
    }
    if (name == "SYS_CV_TN_FACTORY_LOOP") {
        // The loops are recalculated for the inertia the user gave.
        PutNamed("Used_Inertia", NamedValue("Estimated_Inertia"));
        return true;
    }
    if (name == "SYS_CV_TN_FACTORY_LOOP_TUNING") {
        for (const char* cell :
             {"TO_SpeedResponse", "TO_Stiffness", "TO_Filtro1", "TO_Filtro2", "Estimated_Inertia",
              "Estimated_Inertia_Reduction", "Estimated_Resonance_Frequency", "Used_Inertia"})
            if (const auto index = Index(cell)) vars_[*index].ram = vars_[*index].factory;
        PutNamed("SystemManagerStatus", kEstimationDone);
        return true;
    }
    return false;
}

std::vector<uint8_t> SimDriveModel::FrequencyResponse() const {
    int64_t count = switches_.fftSamples ? *switches_.fftSamples : NamedValue("Estimator_Sample");
    if (count < 0 || count > kMaxResponseSamples) count = 0;
    const double resolution = static_cast<double>(NamedValue("Estimator_Resolution")) / 1000.0;
    const double resonance = static_cast<double>(NamedValue("Estimated_Resonance_Frequency"));
    std::vector<uint8_t> out(static_cast<size_t>(count) * 4);
    for (int64_t i = 0; i < count; ++i) {
        const double f = 1.0 + static_cast<double>(i) * resolution;
        const double x = (f - resonance) / 12.0;
        const auto amplitude = static_cast<float>(1.0 + 9.0 / (1.0 + x * x) + 0.5 * std::exp(-f / 100.0));
        uint32_t bits = 0;
        std::memcpy(&bits, &amplitude, sizeof bits);
        for (int b = 0; b < 4; ++b)
            out[static_cast<size_t>(i * 4 + b)] = static_cast<uint8_t>(bits >> (8 * b));
    }
    return out;
}

}  // namespace drivesim
