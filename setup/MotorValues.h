#pragma once
// What the two motor pages decide without a window: how a drive value or a motor database value
// is shown and converted back, which fields a device type shows, and the small rules of the
// classic page (current selector, temperature layout, spin steps).

#include <cstdint>
#include <optional>
#include <string>

namespace setup {

// ---- the integrated motor page: values scaled by the motor database's divisor ("k", "kl") ----

// The raw drive value as the database shows it: divisor "1" the plain number; otherwise the value
// divided, with as many decimals as the divisor has digits (100 -> 2). A divisor that is no number,
// zero or negative counts as 1.
std::string FormatMotorValue(const std::string& divisor, uint32_t raw);
// The drive value of a database text: multiplied by the divisor (as above), rounded half away from
// zero in 64 bits and kept to 32 bits. None for a text that does not start with a number.
std::optional<uint32_t> MotorTextToRaw(const std::string& divisor, const std::string& text);

// ---- the classic page ----

// What a device type shows of the motor choice and the feedback sensor.
struct MotorPageLayout {
    bool motorChoice = true;   // the motor list can be changed
    bool selectButton = true;  // "..." shown
    bool sensorList = true;    // combo 508
    bool sensorName = true;    // static 1133
    bool resolution = true;    // "Resolution:", combo 509 and its unit
    bool typeLabel = false;    // label 1277 reads "Type:"
};
MotorPageLayout LayoutOfDeviceType(int group);

// The cell of the micro step current mode: "BoostCommand" on the old firmware 2111 (up to version
// 7), "CurrentSelector" on every other.
const char* CurrentModeCell(uint32_t sw, uint32_t swVer);

// The temperature layout of a sensor type: 0 nothing, 1 the type, 2 the type and its threshold in
// ohm.
int TemperatureLayoutOf(uint32_t sensorType);

// A drive value as the classic page's field of that cell shows it (the unsigned value scaled with
// the field's decimals); empty for a cell the table does not scale.
std::string FormatMotorCell(const std::string& cell, uint32_t raw, bool linear);

// A spin's step of the field's text: currents by 0.25 ("%.2f"), the time by 1 ("%d"); never below
// zero. A text that is no number counts as 0.
std::string StepCurrent(const std::string& text, bool up);
std::string StepTime(const std::string& text, bool up);

// An edit's number as the drive takes it: multiplied ('D') or divided ('M') by the factor and
// rounded half away from zero. None for a text that is no number or a value past 32 bits.
std::optional<int32_t> EditToRaw(const std::string& text, char type, double factor);

// The drive name as the drive stores it: at most this many bytes.
constexpr size_t kDriveNameBytes = 16;

}  // namespace setup
