/*
 * Converts between the numbers a drive holds and the text shown for them, and answers a few lookup
 * questions from a device type, firmware or sensor number. One pair of functions scales by a
 * divisor given as text; FormatMotorCell scales by cell name from its tables, and EditToRaw takes
 * edited text back with a factor from the caller. Nothing here keeps state between calls except
 * constant tables, so the functions can be called in any order. Text that can't be converted comes
 * back as an empty optional.
 */
#include "setup/MotorValues.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>

#include "drive/NumberText.h"
#include "drive/WriteRule.h"

namespace setup {

namespace {

// The divisor as a number; anything that cannot divide counts as 1.
double DivisorOf(const std::string& divisor) {
    const double d = drive::DriveParseNumber(divisor);
    return std::isfinite(d) && d > 0.0 ? d : 1.0;
}

// A number at the start of the text (blanks first), as atof reads it; none without one.
std::optional<double> LeadingNumber(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    // A point may come before the first digit, so ".5" passes, while a lone "-" or "." fails the
    // digit test below.
    if (at < text.size() && text[at] == '.') ++at;
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
    const double value = drive::DriveParseNumber(text);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// Goes through 64 bits so that a negative result keeps its two's complement pattern: -1 becomes
// 0xFFFFFFFF. Converting a negative double straight to uint32_t would be undefined.
uint32_t To32Bits(double value) {
    const long long wide = drive::DriveRoundHalfAway(value, INT64_MIN, INT64_MAX);
    return static_cast<uint32_t>(static_cast<unsigned long long>(wide));
}

}  // namespace

std::string FormatMotorValue(const std::string& divisor, uint32_t raw) {
    const double d = divisor == "1" ? 1.0 : DivisorOf(divisor);
    if (d == 1.0) return std::to_string(raw);
    const double digits = std::log10(d);
    int decimals = 0;
    if (digits > 0) {
        decimals = static_cast<int>(std::floor(digits));
        // A fractional logarithm takes one more decimal: 50 gives 1.69, so 2 decimals, and raw 125
        // shows as 2.50. The tolerance keeps a tiny excess in log10 from adding a decimal to an
        // exact power of ten. Divisors below 1 stay at 0 decimals.
        if (digits - decimals > 0.0001) ++decimals;
    }
    return drive::DriveFormatFixed(static_cast<double>(raw) / d, decimals);
}

std::optional<uint32_t> MotorTextToRaw(const std::string& divisor, const std::string& text) {
    const std::optional<double> value = LeadingNumber(text);
    if (!value) return std::nullopt;
    // Without scaling the fraction is cut, not rounded: "2.9" gives 2. With divisor 100, "1.25"
    // takes the path below and gives 125.
    if (divisor == "1" || DivisorOf(divisor) == 1.0) {
        // The whole part, as the plain number is read.
        return static_cast<uint32_t>(
            static_cast<unsigned long long>(drive::DriveTruncate(*value, INT64_MIN, INT64_MAX)));
    }
    return To32Bits(DivisorOf(divisor) * *value);
}

// Each case only changes what differs from the defaults in MotorPageLayout, so an unlisted group
// shows everything except the type label. Groups 7 and 11 lose the sensor list and resolution but
// keep the motor choice.
MotorPageLayout LayoutOfDeviceType(int group) {
    MotorPageLayout l;
    switch (group) {
        case 1:
        case 8:
            l.motorChoice = false;
            l.selectButton = false;
            l.sensorList = false;
            l.resolution = false;
            break;
        case 2:
            l.sensorList = false;
            l.motorChoice = false;
            l.selectButton = false;
            l.typeLabel = true;
            break;
        case 3:
        case 6:
            l.sensorName = false;
            l.typeLabel = true;
            break;
        case 7:
        case 11:
            l.sensorList = false;
            l.resolution = false;
            break;
        default:
            break;
    }
    return l;
}

const char* CurrentModeCell(uint32_t sw, uint32_t swVer) {
    return sw == 2111 && swVer <= 7 ? "BoostCommand" : "CurrentSelector";
}

int TemperatureLayoutOf(uint32_t sensorType) {
    if (sensorType == 0) return 0;
    return sensorType == 2 ? 2 : 1;
}

// The order of the lookups matters: unscaled cells first, then the linear table, then the rotary
// one, which also serves a linear motor's cells that have no linear entry. Raw inertia 12 shows as
// "120" rotary and "0.12" linear.
std::string FormatMotorCell(const std::string& cell, uint32_t raw, bool linear) {
    struct Scale {
        double multiplier;
        int decimals;
    };
    static const std::map<std::string, Scale> kRotary = {
        {"DriveRatedCurrent", {0.01, 2}},
        {"DrivePeakCurrent", {0.01, 2}},
        {"DriveMaxSupplyVoltage", {1, 0}},
        {"PeakCurrent", {0.01, 2}},
        {"Resistance", {0.001, 2}},
        {"Inertia", {10, 0}},
        {"Inductance", {0.01, 2}},
        {"HoldTorque", {0.01, 2}},
        {"DetentTorque", {0.01, 2}},
        {"HoldCurrent", {0.01, 2}},
        {"RatedCurrent", {0.01, 2}},
        {"LimitCurrent", {0.01, 2}},
        {"LimitCurrDelay", {1, 0}},
        {"NPoli", {1, 0}},
        {"MotorPeakCurrent", {0.01, 2}},
        {"TorqueConstant", {0.001, 3}},
        {"CoggingTorque", {0.001, 3}},
        {"RatedSpeed", {1, 0}},
        {"FaultTemperatureThrs", {1, 0}},
        {"SensorFaultTemperatureThrs", {1, 0}},
        {"PolePitch", {1, 0}},
    };
    static const std::map<std::string, Scale> kLinear = {
        {"Inertia", {0.01, 2}},
        {"TorqueConstant", {0.1, 1}},
        {"RatedSpeed", {0.001, 3}},
    };
    if (cell == "MotorFaultTemperatureThrsOhm") return std::to_string(raw);
    // These cells are signed: raw 0xFFFFFFFF shows as "-1".
    if (cell == "BrakeDelayTime" || cell == "BrakeResponseTime" || cell == "PositionResolution")
        return std::to_string(static_cast<int32_t>(raw));
    if (linear)
        if (const auto it = kLinear.find(cell); it != kLinear.end())
            return drive::DriveFormatFixed(raw * it->second.multiplier, it->second.decimals);
    const auto it = kRotary.find(cell);
    if (it == kRotary.end()) return {};
    return drive::DriveFormatFixed(raw * it->second.multiplier, it->second.decimals);
}

std::string StepCurrent(const std::string& text, bool up) {
    double value = drive::ParseFieldNumber(text).value_or(0.0);
    value += up ? 0.25 : -0.25;
    // Stepping "0.10" down gives -0.15, which is shown as "0.00".
    return drive::DriveFormatFixed(value < 0 ? 0.0 : value, 2);
}

std::string StepTime(const std::string& text, bool up) {
    // The fraction goes before the step, so "2.7" up gives "3". The wide type leaves room for a
    // step up from INT32_MAX.
    long long value = drive::DriveTruncate(drive::ParseFieldNumber(text).value_or(0.0), 0, INT32_MAX);
    value += up ? 1 : -1;
    return std::to_string(value < 0 ? 0 : value);
}

std::optional<int32_t> EditToRaw(const std::string& text, char type, double factor) {
    const std::optional<double> typed = drive::ParseFieldNumber(text);
    if (!typed || factor == 0.0) return std::nullopt;
    const double value = type == 'M' ? *typed / factor : *typed * factor;
    // The limits lie half a unit outside the int32_t range, because anything strictly between them
    // still rounds to a value that fits; 2147483647.5 itself would round to 2147483648.
    if (!std::isfinite(value) || value >= 2147483647.5 || value <= -2147483648.5) return std::nullopt;
    return static_cast<int32_t>(drive::DriveRoundHalfAway(value, INT32_MIN, INT32_MAX));
}

}  // namespace setup
