#include "drive/ui/TypedNumber.h"

#include <algorithm>
#include <cmath>

#include "drive/NumberText.h"
#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "platform/Prompt.h"

namespace drive::ui {
namespace {

// The shown value of a drive value, when the field's conversion can be turned round.
std::optional<double> ShownOf(const NumberField& field, const drive::CUnitConversion& units, int64_t raw) {
    if (field.quantity != Quantity::Raw) {
        const double factor = units.Factor(UnitIndex(field.quantity));
        if (factor == 0.0 || !std::isfinite(factor)) return std::nullopt;
        return static_cast<double>(raw) * factor;
    }
    if (field.typedAs != nullptr || field.scale == 0.0 || !std::isfinite(field.scale)) return std::nullopt;
    return static_cast<double>(raw) * field.scale;
}

// A limit as the message shows it: the conversion's rounding noise (214748364.70000002) left out.
double Tidy(double value) {
    return drive::ParseFieldNumber(drive::DriveFormatGeneral(value, 12)).value_or(value);
}

}  // namespace

ItemRange RangeOfItem(uint32_t size, bool isSigned) {
    const uint32_t bits = size == 0 || size >= 4 ? 32 : size * 8;
    ItemRange range;
    range.low = isSigned ? -(int64_t{1} << (bits - 1)) : 0;
    range.high = isSigned ? (int64_t{1} << (bits - 1)) - 1 : (int64_t{1} << bits) - 1;
    return range;
}

ItemRange RangeOfItem(drive::CQd& qd, const std::string& variable) {
    uint8_t sign = 0;
    uint32_t size = 0;
    // An item the description doesn't know: the widest a drive value can be read back as.
    if (qd.GetCellInfo(variable, &sign, &size, nullptr) != 0) return RangeOfItem(4, true);
    return RangeOfItem(size, sign != 0);
}

std::optional<int64_t> DriveValueOfShown(const drive::CUnitConversion& units, Quantity quantity, double scale,
                                         std::optional<int64_t> (*typedAs)(double), double shown,
                                         bool truncated) {
    if (quantity != Quantity::Raw) {
        // A unit whose factor is 0 (a custom unit never set), or a value past what the conversion
        // gives, would be written as the largest number.
        const int q = UnitIndex(quantity);
        const double factor = units.Factor(q);
        const double exact = factor != 0.0 ? shown / factor : NAN;
        if (!std::isfinite(exact) || exact >= 2147483647.5 || exact <= -2147483648.5) return std::nullopt;
        return units.FromUserUnits(q, shown);
    }
    if (typedAs != nullptr) return typedAs(shown);
    // The inverse of the shown form, so that a value written and read back shows again.
    const double exact = scale != 0.0 ? shown / scale : NAN;
    if (!std::isfinite(exact) || std::fabs(exact) >= 9.2e18) return std::nullopt;
    if (truncated) return static_cast<int64_t>(exact);
    return static_cast<int64_t>(exact < 0 ? exact - 0.5 : exact + 0.5);
}

std::optional<std::string> RefusedByItem(drive::CQd& qd, const std::string& label, const std::string& text,
                                         const std::string& variable, int64_t raw) {
    const ItemRange range = RangeOfItem(qd, variable);
    if (raw >= range.low && raw <= range.high) return std::nullopt;
    return drive::DoesNotFitMessage(label, text);
}

std::string CeilingOf(const NumberField& field) {
    if (field.ceiling) return *field.ceiling;
    switch (field.quantity) {
        case Quantity::Torque:
            return "MaxTorque";
        case Quantity::Velocity:
            return "MaxProfileVelocity";
        default:
            return {};
    }
}

TypedNumber CheckTypedNumber(const NumberField& field, const drive::CUnitConversion& units, ItemRange range,
                             std::optional<int64_t> ceiling) {
    TypedNumber result;
    const std::optional<double> shown = drive::ParseFieldNumber(field.text);
    if (!shown) {
        result.refusal = drive::NotANumberMessage(field.label, field.text);
        return result;
    }
    if (field.whole && *shown != std::trunc(*shown)) {
        result.refusal = drive::NotAWholeNumberMessage(field.label, field.text);
        return result;
    }
    // What the drive can take, in drive values: the item's range, what a unit conversion gives,
    // and the drive's own maximum of the value's size.
    int64_t low = range.low, high = range.high;
    if (field.quantity != Quantity::Raw) {
        low = std::max<int64_t>(low, INT32_MIN);
        high = std::min<int64_t>(high, INT32_MAX);
    }
    if (ceiling && *ceiling > 0) {
        high = std::min(high, *ceiling);
        low = std::max(low, -*ceiling);
    }
    // The same in the shown units, for the message.
    std::optional<double> lowShown = field.minimum, highShown = field.maximum;
    {
        std::optional<double> a = ShownOf(field, units, low), b = ShownOf(field, units, high);
        if (a && b) {
            if (*a > *b) std::swap(a, b);
            lowShown = lowShown ? std::max(*lowShown, Tidy(*a)) : Tidy(*a);
            highShown = highShown ? std::min(*highShown, Tidy(*b)) : Tidy(*b);
        }
    }
    if ((field.minimum && *shown < *field.minimum) || (field.maximum && *shown > *field.maximum)) {
        result.refusal = drive::OutsideLimitsMessage(field.label, field.text, lowShown, highShown);
        return result;
    }
    const std::optional<int64_t> raw =
        DriveValueOfShown(units, field.quantity, field.scale, field.typedAs, *shown, field.truncated);
    if (!raw || *raw < low || *raw > high) {
        // A conversion that can't be turned round says only that the value doesn't fit.
        const bool limitsKnown = ShownOf(field, units, 0).has_value();
        result.refusal = limitsKnown
                             ? drive::OutsideLimitsMessage(field.label, field.text, lowShown, highShown)
                             : drive::DoesNotFitMessage(field.label, field.text);
        return result;
    }
    result.value = static_cast<uint32_t>(static_cast<int64_t>(*raw));
    return result;
}

bool CheckBeforeRun(drive::CQd& qd, wxWindow* owner, const std::vector<NumberField>& fields,
                    std::vector<uint32_t>& values, const std::string& caption, int* refusedField) {
    values.assign(fields.size(), 0);
    if (refusedField != nullptr) *refusedField = -1;
    const auto refuse = [&](size_t i, const std::string& message) {
        if (refusedField != nullptr) *refusedField = static_cast<int>(i);
        platform::Prompts().MessageBox(message, caption, platform::MB_OK | platform::MB_ICONWARNING);
        return false;
    };
    std::vector<ItemRange> ranges;
    for (const NumberField& field : fields) ranges.push_back(RangeOfItem(qd, field.variable));
    // A text that is no number is told without a wire exchange.
    for (size_t i = 0; i < fields.size(); ++i)
        if (!drive::ParseFieldNumber(fields[i].text))
            return refuse(i, drive::NotANumberMessage(fields[i].label, fields[i].text));
    // The drive's maxima as the drive holds them now.
    std::vector<std::string> names;
    for (const NumberField& field : fields) {
        const std::string ceiling = CeilingOf(field);
        if (ceiling.empty() || std::find(names.begin(), names.end(), ceiling) != names.end()) continue;
        if (qd.GetCellInfo(ceiling, nullptr, nullptr, nullptr) == 0) names.push_back(ceiling);
    }
    std::vector<uint32_t> read(names.size(), 0);
    std::vector<int32_t> results(names.size(), -1);
    if (!names.empty())
        DriveCall(qd, owner).Run([&] {
            qd.ReadCells(names, read, results);
            return 0;
        });
    for (size_t i = 0; i < fields.size(); ++i) {
        std::optional<int64_t> ceiling;
        const std::string name = CeilingOf(fields[i]);
        for (size_t k = 0; k < names.size(); ++k)
            if (names[k] == name && results[k] == 0) ceiling = static_cast<int32_t>(read[k]);
        const TypedNumber typed = CheckTypedNumber(fields[i], qd.Units(), ranges[i], ceiling);
        if (!typed.value) return refuse(i, typed.refusal);
        values[i] = *typed.value;
    }
    return true;
}

}  // namespace drive::ui
