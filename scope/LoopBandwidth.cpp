/*
 * Turns raw gains and motor quantities into whole hertz values, or none where a formula has no
 * finite result. Velocity and position need only the inertia as divisor; the current loop solves a
 * quadratic whose constants change when the drive gives its period.
 */
#include "scope/LoopBandwidth.h"

#include <cmath>

namespace scope {
namespace {

constexpr double kTwoPi = 6.283185307179586;

std::optional<uint32_t> Rounded(double value) {
    if (!std::isfinite(value) || value < 0 || value + 0.5 >= 4294967296.0) return std::nullopt;
    return static_cast<uint32_t>(value + 0.5);
}

}  // namespace

const char* NoBandwidthText() {
    return "\xE2\x80\x94";
}

LoopBandwidths EstimateLoopBandwidths(const LoopBandwidthInputs& in) {
    LoopBandwidths out;
    const double j = in.inertia, kvp = in.velocityGain, kpp = in.positionGain, e = in.encoder;
    const double kcp = in.currentGain, kci = in.currentIntegral, r = in.resistance, l = in.inductance;
    const double t = in.period;
    if (j != 0) {
        // The inputs are doubles by now, so KVp 100 over J 1000 gives 0.1 * 159.15 = 15.9, rounded
        // to 16.
        out.velocity = Rounded(kvp / j * 159.15);
        out.position = Rounded(std::sqrt(e * kpp * kvp / j) * 0.06349);
    }
    if (r == 0 || (in.hasPeriod && t == 0)) return out;
    double a = 0, b = 0, c = 0, delay = 0;
    if (in.hasPeriod) {
        delay = t / 1000000.0;
        a = std::pow(r / 15000.0, 2);
        b = std::pow((l + 30.0) / 2000.0, 2) - std::pow(kcp / 100.0, 2);
        c = std::pow(kci / t, 2);
    } else {
        delay = 0.00003;
        a = std::pow(r / 100000.0, 2);
        b = std::pow((l + 170.0) / 1000.0, 2) - std::pow(kcp / 100.0, 2);
        c = std::pow(kci / 30.0, 2);
    }
    // The positive root of a*x*x + b*x - c = 0, with x = w*w; R above 0 keeps the divisor above 0.
    const double w = std::sqrt((std::sqrt(b * b + 4 * a * c) - b) / (2 * a));
    out.current = Rounded(w / (kTwoPi * (1 + w * delay)));
    return out;
}

}  // namespace scope
