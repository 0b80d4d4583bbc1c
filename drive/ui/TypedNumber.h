#pragma once
// Every number a motion page writes is checked before its run starts, by one rule: text that is no
// number, a value outside the page's limits, a value the drive's item can't hold (a negative into an
// unsigned item, past its size, past what the unit conversion gives) and a value above the drive's
// own maximum of that quantity are refused with one message that names the field as labelled, and
// nothing is written. What passes is written exactly as the field shows it.
//
//   std::vector<uint32_t> values;
//   if (!drive::ui::CheckBeforeRun(qd, Wx(), {speedField, torqueField}, values, kTitle)) return;

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drive/ui/Binding.h"

class wxWindow;

namespace drive {
class CQd;
class CUnitConversion;
}  // namespace drive

namespace drive::ui {

struct NumberField {
    // Names the field in the message: the label the user reads beside it.
    std::string label;
    // The typed text.
    std::string text;
    // The item the value goes to: its size and sign come from the drive's description.
    std::string variable;
    Quantity quantity = Quantity::Raw;
    // Raw: the field shows the drive's value times `scale` (the drive's value is the typed one
    // divided by it, rounded half away from zero), or by the field's own rule.
    double scale = 1.0;
    std::optional<int64_t> (*typedAs)(double typed) = nullptr;
    // Raw by `scale`: the drive's value is cut toward zero instead of rounded (a test preset).
    bool truncated = false;
    // Only a whole number is taken (a count, a percentage the drive keeps as an integer).
    bool whole = false;
    // The page's own limits, in the shown units.
    std::optional<double> minimum, maximum;
    // The variable that holds the drive's own maximum of this value (its size, either sign), read
    // when the check runs; unset: the quantity's ("MaxTorque" for a torque, "MaxProfileVelocity"
    // for a velocity), none for the others; empty: none.
    std::optional<std::string> ceiling;
};

// The values an item can hold (from its size and sign).
struct ItemRange {
    int64_t low = INT32_MIN;
    int64_t high = INT32_MAX;
};
// A 4-byte signed item when the description doesn't say.
ItemRange RangeOfItem(uint32_t size, bool isSigned);
// From the drive object's description of the variable.
ItemRange RangeOfItem(drive::CQd& qd, const std::string& variable);

// The drive's value of a shown number by the field's conversion; none when the conversion can't
// give it (a unit of factor 0, past the 32-bit range a conversion gives).
std::optional<int64_t> DriveValueOfShown(const drive::CUnitConversion& units, Quantity quantity, double scale,
                                         std::optional<int64_t> (*typedAs)(double), double shown,
                                         bool truncated = false);

struct TypedNumber {
    std::optional<uint32_t> value;  // the drive's value as it goes on the wire
    std::string refusal;            // the message when refused
};
// One field checked (no wire): `ceiling` is the drive's own maximum when it has one.
TypedNumber CheckTypedNumber(const NumberField& field, const drive::CUnitConversion& units, ItemRange range,
                             std::optional<int64_t> ceiling = std::nullopt);

// A drive value made by a conversion of the page's own (a description's parameter) checked against
// the item it goes to: none when it fits, else the message naming the field.
std::optional<std::string> RefusedByItem(drive::CQd& qd, const std::string& label, const std::string& text,
                                         const std::string& variable, int64_t raw);

// The variable holding the field's drive maximum ("" none).
std::string CeilingOf(const NumberField& field);

// Every field of a run, on the window thread: the drive's maxima are read at once (off the window
// thread; one that can't be read leaves the item's own range). False: refused, the message shown in
// front of `owner`, the refused field's index in *refusedField; nothing may be written then.
bool CheckBeforeRun(drive::CQd& qd, wxWindow* owner, const std::vector<NumberField>& fields,
                    std::vector<uint32_t>& values, const std::string& caption, int* refusedField = nullptr);

}  // namespace drive::ui
