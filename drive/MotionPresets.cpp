/*
 * Turns the motor test presets of a drive description into text in the user's units, and typed
 * text back into 32-bit drive values. The preset's unit key decides the path throughout: one of
 * four known keys takes factor and decimals from the unit conversion, while other text uses the
 * preset's own k and dec. Input that cannot be converted yields an empty optional instead of a
 * number.
 */
#include "drive/MotionPresets.h"

#include <cmath>

#include "drive/NumberText.h"
#include "drive/UnitConversion.h"
#include "drive/WriteRule.h"
#include "foundation/XmlNode.h"

namespace drive {

namespace {

// The converter's quantity kinds of the four unit keys.
constexpr int kKindOfQuantity[4] = {0, 3, 6, 8};

}  // namespace

// A null element or a missing node gives the default result, with an empty parameter list, so
// callers need no separate failure check.
CTestMotorPolarity ReadTestMotorPolarity(const foundation::CXmlNode* driveData) {
    CTestMotorPolarity test;
    const foundation::CXmlNode* node =
        driveData != nullptr ? driveData->FindNode("DRIVE_SETUP\\PolarityPage\\TestMotorPolarity") : nullptr;
    if (node == nullptr) return test;
    if (const foundation::CXmlNode* reference = node->FindNode("Reference")) {
        test.referenceTitle = reference->GetAttribute("title");
        test.referenceCode = reference->GetAttributeInt("code", 0);
    }
    if (const foundation::CXmlNode* parameters = node->FindNode("Parameters"))
        for (const foundation::CXmlNode* par : parameters->Children()) {
            if (par->Name() != "Par") continue;
            CTestPreset preset;
            preset.title = par->GetAttribute("title");
            preset.name = par->GetAttribute("name");
            preset.ua = par->GetAttribute("ua");
            // A missing k reads as 1, which leaves a plain value unscaled; an explicit 0 is kept
            // and refused when the value is converted.
            preset.k = par->GetAttributeDouble("k", 1.0);
            preset.dec = par->GetAttributeInt("dec", 0);
            preset.defaultText = par->GetAttribute("default");
            test.parameters.push_back(std::move(preset));
        }
    return test;
}

int QuantityOfUnitKey(const std::string& ua) {
    static const char* const kKeys[4] = {"PositionUnits", "VelocityUnits", "AccelerationUnits",
                                         "TorqueUnits"};
    for (int q = 0; q < 4; ++q)
        if (ua == kKeys[q]) return q;
    // -1 selects the plain-unit path in the functions below. The match is exact, including letter
    // case.
    return -1;
}

int PresetDecimals(const CUnitConversion& units, const CTestPreset& preset) {
    const int q = QuantityOfUnitKey(preset.ua);
    return q >= 0 ? units.Decimals(q) : preset.dec;
}

std::optional<std::string> PresetDisplayValue(const CUnitConversion& units, const CTestPreset& preset,
                                              uint32_t resolution, bool torqueTenths) {
    double value = 0;
    if (preset.defaultText == "rule0") {
        value = static_cast<double>(resolution);
    } else {
        const std::optional<double> number = ParseFieldNumber(preset.defaultText);
        if (!number) return std::nullopt;
        value = *number;
    }
    const int q = QuantityOfUnitKey(preset.ua);
    if (q >= 0) {
        // Tenths are taken out before the unit factor applies: a default of 1000 enters the
        // multiplication below as 100.
        if (q == CUnitConversion::kTorque && torqueTenths) value /= 10.0;
        return DriveFormatFixed(value * units.QuantityFactor(kKindOfQuantity[q], resolution),
                                units.Decimals(q));
    }
    if (preset.k == 0.0) return std::nullopt;
    // Display divides by k, and PresetDriveValue undoes it by dividing by 1/k. With k = 4 and dec
    // = 1, a default of 10 shows as 2.5, and 2.5 / 0.25 gives 10 again.
    value /= preset.k;
    if (preset.dec < 1) return std::to_string(DriveRoundHalfAway(value, -2147483648LL, 2147483647LL));
    return DriveFormatFixed(value, preset.dec);
}

std::optional<std::string> FormatParamValue(const CUnitConversion& units, const CTestPreset& preset,
                                            const std::string& text) {
    const std::optional<double> number = ParseFieldNumber(text);
    if (!number) return std::nullopt;
    const int decimals = PresetDecimals(units, preset);
    // With no decimals the text is read as a whole number: what follows the point is dropped.
    if (decimals < 1) return std::to_string(DriveTruncate(*number, -2147483648LL, 2147483647LL));
    return DriveFormatFixed(*number, decimals);
}

bool NormalizeUnitText(const CUnitConversion& units, const CTestPreset& preset, std::string& text) {
    const std::optional<std::string> formatted = FormatParamValue(units, preset, text);
    // False covers both a text that is no number and one already in its normal form; either way
    // the text stays as typed.
    if (!formatted || *formatted == text) return false;
    text = *formatted;
    return true;
}

std::optional<int32_t> PresetDriveValue(const CUnitConversion& units, const CTestPreset& preset,
                                        const std::string& text, std::string* why) {
    auto refuse = [&](const std::string& reason) -> std::optional<int32_t> {
        if (why != nullptr) *why = preset.title + ": " + reason;
        return std::nullopt;
    };
    std::optional<double> number = ParseFieldNumber(text);
    if (!number) return refuse(NotANumberReason(text));
    // Matches the truncation in FormatParamValue, so a typed 12.9 with no decimals is converted as
    // 12, the same number the field shows after normalising.
    if (PresetDecimals(units, preset) < 1) number = std::trunc(*number);
    const int q = QuantityOfUnitKey(preset.ua);
    const double factor = q >= 0 ? units.Factor(q) : (preset.k != 0.0 ? 1.0 / preset.k : 0.0);
    // A plain k of 0 arrives here as factor 0, and a k so tiny that 1/k overflows arrives as
    // infinity; both are refused before the division.
    if (factor == 0.0 || !std::isfinite(factor)) return refuse("its unit has a factor of 0");
    const double value = std::trunc(*number / factor);
    // The range is checked while the value is still a double, since casting one outside int32_t is
    // undefined behaviour. Truncation comes first, so 2147483647.5 still fits as 2147483647.
    if (!std::isfinite(value) || value > 2147483647.0 || value < -2147483648.0)
        return refuse(text + " does not fit the drive's value");
    return static_cast<int32_t>(value);
}

}  // namespace drive
