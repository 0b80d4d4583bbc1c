#pragma once
// The test parameters of the motor polarity tests (the axis scaling page and the polarity page):
// read from the description, shown in the user's units, normalised as the user types them, and
// converted back into the drive values the test writes. A value that cannot be shown or written
// (no number, a factor of 0, past 32 bits) is refused, never written as 0.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace drive {

class CUnitConversion;

// One "Par" of "TestMotorPolarity\Parameters".
struct CTestPreset {
    std::string title;
    std::string name;
    // "PositionUnits", "VelocityUnits", "AccelerationUnits", "TorqueUnits", or a plain unit text.
    std::string ua;
    double k = 1.0;
    int dec = 0;
    std::string defaultText;
};

// "DRIVE_SETUP\PolarityPage\TestMotorPolarity" of a description's data element.
struct CTestMotorPolarity {
    std::string referenceTitle;
    int32_t referenceCode = 0;
    std::vector<CTestPreset> parameters;
};
CTestMotorPolarity ReadTestMotorPolarity(const foundation::CXmlNode* driveData);

// The quantity of a unit key (0 position .. 3 torque), -1 for a plain unit.
int QuantityOfUnitKey(const std::string& ua);

// The decimals a value of the preset shows with: the user unit's for the four quantity keys, the
// preset's own otherwise.
int PresetDecimals(const CUnitConversion& units, const CTestPreset& preset);

// The default in the user's units: "rule0" stands for the resolution (counts per revolution, taken
// unsigned), any other text is read as a number. Torque presets are in tenths (divided by 10 first)
// where torqueTenths says so. None when the default is no number or a plain unit's k is 0.
std::optional<std::string> PresetDisplayValue(const CUnitConversion& units, const CTestPreset& preset,
                                              uint32_t resolution, bool torqueTenths);

// The typed text formatted with the preset's decimals: "%ld" of the whole number for 0 decimals,
// "%.*f" otherwise. None when the text is no number.
std::optional<std::string> FormatParamValue(const CUnitConversion& units, const CTestPreset& preset,
                                            const std::string& text);
// The same rule under the name the polarity page's grid uses: true when the text changed.
bool NormalizeUnitText(const CUnitConversion& units, const CTestPreset& preset, std::string& text);

// The drive value of a shown text: divided by the user unit's factor (a plain unit's 1/k) and
// truncated toward zero. None, with the reason, when the text is no number, the factor is 0 or
// the value does not fit 32 bits.
std::optional<int32_t> PresetDriveValue(const CUnitConversion& units, const CTestPreset& preset,
                                        const std::string& text, std::string* why = nullptr);

}  // namespace drive
