#pragma once
// The bandwidths of the drive's three loops, estimated from its gains and a few motor and drive
// quantities, for drives that do not estimate them themselves.

#include <cstdint>
#include <optional>

namespace scope {

struct LoopBandwidthInputs {
    uint32_t inertia = 0;          // J, "Estimated_Inertia_IU"
    uint32_t velocityGain = 0;     // Kvp, "KP_High_Speed"
    uint32_t positionGain = 0;     // Kpp, "KP_High_Position"
    uint32_t encoder = 0;          // E, "EncoderIncrements"
    uint32_t currentGain = 0;      // KCp, "KP_IQ"
    uint32_t currentIntegral = 0;  // KCi, "KI_IQ"
    uint32_t resistance = 0;       // R, "Resistance"
    uint32_t inductance = 0;       // L, "Inductance"
    uint32_t period = 0;           // T, "CurrentLoopPeriod"
    bool hasPeriod = false;
};

// Hertz, rounded half up. A loop whose estimate would divide by zero (J, R, or an available T
// of 0) or take the root of a negative number has none: its field shows a dash.
struct LoopBandwidths {
    std::optional<uint32_t> position, velocity, current;
};

LoopBandwidths EstimateLoopBandwidths(const LoopBandwidthInputs& in);

// "%lu", or the dash of a loop without estimate.
const char* NoBandwidthText();

}  // namespace scope
