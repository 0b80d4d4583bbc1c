#pragma once
// One row of a drive window's binding table: a control and the drive variable it shows and writes.
// A row is built in one line, and the kit does the rest (look-up, first read, cyclic group,
// refresh, the unit's name, the write rule, the report of a refused write):
//
//   rows.push_back(NumberRow(IDC_MAX_VELOCITY, "MaxProfileVelocity", Quantity::Velocity)
//                      .Label(IDC_MAX_VELOCITY_LABEL)
//                      .Unit(IDC_MAX_VELOCITY_UNIT)
//                      .Optional());
//   rows.push_back(CheckRow(IDC_LIMITS_ON, "EnableSwPositionLimit"));
//   rows.push_back(NumberRow(IDC_LIMIT, "MaxPositionLimit", Quantity::Position).EnabledBy(IDC_LIMITS_ON));
//   rows.push_back(ChoiceRow(IDC_MODE, "ModeOfOperation", {{"Position", 1}, {"Velocity", 3}}));
//   rows.push_back(ShownRow(IDC_VOLTAGE, "VoutRmsFilt").Scaled(0.1, 1));  // "%.1f" of raw x 0.1
//   rows.push_back(CellRow("TorqueLimitSelector"));  // no control: read and kept fresh for the page

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace drive {
class CParamDw;
}  // namespace drive

namespace drive::ui {

// What a number is: the drive's own number, or a quantity shown in the user's unit. The kit
// converts both ways with one function per quantity and writes the unit's name into the row's
// unit label.
enum class Quantity : int { Raw = -1, Position = 0, Velocity = 1, Acceleration = 2, Torque = 3 };

// The unit converter's quantity number of a named quantity, and back (-1: Raw).
constexpr int UnitIndex(Quantity quantity) {
    return static_cast<int>(quantity);
}
constexpr Quantity AsQuantity(int unitQuantity) {
    return unitQuantity < 0 || unitQuantity > 3 ? Quantity::Raw : static_cast<Quantity>(unitQuantity);
}

enum class BindingKind {
    Number,   // an edit: the value in the row's quantity, typed back
    Choice,   // a drop list: one entry per drive value
    Check,    // a check box: the row's mask set or clear
    Display,  // shown only, never written
    // Two radio buttons bound to one variable: the first stands for 0, the second for 1. A pair
    // whose value the drive did not give is closed (a pair always shows one choice) and not written.
    RadioPair,
};

using ChoiceList = std::vector<std::pair<std::string, uint32_t>>;

struct Binding {
    static constexpr Quantity kRaw = Quantity::Raw;

    // 0: a cell of the page's own (read, grouped and kept fresh, no control).
    int control = 0;
    std::string variable;
    BindingKind kind = BindingKind::Number;
    Quantity quantity = Quantity::Raw;
    // The label beside the control: it names the field in every message (without its colon).
    int label = 0;
    // The field's name in the messages where no label says it alone (alike labels of two units).
    std::string name;
    // The unit's label: a row of a unit quantity gets the user's unit name there.
    int unit = 0;
    // Optional: a drive whose description lacks the variable hides the control, its label, its
    // unit and `hides`; otherwise the control shows "nonexistent".
    bool optional = false;
    std::vector<int> hides;
    // The check box control of another row that enables this one (0: always enabled). The write
    // skips this row when that box shows no value of its own.
    int enabledBy = 0;
    // Details of the report when the drive refuses the row's write (empty: "<variable> write error").
    std::string errorText;
    // Choice: the entries and the drive value of each.
    ChoiceList choices;
    // Check: the bits a set box stands for.
    uint32_t mask = 1;
    // Number: the limits of a typed value, in the shown units.
    std::optional<double> minimum, maximum;
    // Display: follows the drive even while the user's focus is in it (nothing to type over).
    bool evenFocused = false;
    // Display: stands still while the window edits (it shows what the edit is about, such as the
    // data of a motor the user chose, until the edit is written or dropped).
    bool keptWhileEditing = false;
    // A raw number shown as the drive's value times `scale` with `decimals` digits ("%.*f"), and
    // typed back divided by it (rounded half away from zero). Decimals below 0: a whole number.
    double scale = 1.0;
    int decimals = -1;
    // RadioPair: the second button (the row's control is the first).
    int second = 0;
    // A cell the whole sheet shares (it outlives the window, and every window of the sheet that
    // binds it reads and writes the same one) in place of the row's own; one read of it is enough.
    drive::CParamDw* shared = nullptr;
    // The page's cyclic group the row goes into (0 the first; -1 none, the row is read but not
    // kept fresh); Cycles gives each group's period.
    int group = 0;
    // Written only when the value differs from the one the drive holds (nothing is sent again).
    bool onlyChanged = false;
    // A typed number's drive value by the row's own rule (none: it does not fit); unset, the shown
    // form's inverse rounded half away from zero.
    std::optional<int64_t> (*typedAs)(double typed) = nullptr;

    Binding& Label(int id) {
        label = id;
        return *this;
    }
    Binding& Named(std::string text) {
        name = std::move(text);
        return *this;
    }
    Binding& Unit(int id) {
        unit = id;
        return *this;
    }
    Binding& Hides(std::vector<int> ids) {
        hides.insert(hides.end(), ids.begin(), ids.end());
        return *this;
    }
    Binding& Optional(bool on = true) {
        optional = on;
        return *this;
    }
    Binding& Error(std::string text) {
        errorText = std::move(text);
        return *this;
    }
    Binding& EnabledBy(int checkBox) {
        enabledBy = checkBox;
        return *this;
    }
    Binding& Limits(std::optional<double> low, std::optional<double> high) {
        minimum = low;
        maximum = high;
        return *this;
    }
    Binding& Scaled(double factor, int digits) {
        scale = factor;
        decimals = digits;
        return *this;
    }
    Binding& InGroup(int index) {
        group = index;
        return *this;
    }
    Binding& Mask(uint32_t bits) {
        mask = bits;
        return *this;
    }
    Binding& Shared(drive::CParamDw& cell) {
        shared = &cell;
        return *this;
    }
    Binding& EvenFocused(bool on = true) {
        evenFocused = on;
        return *this;
    }
    Binding& KeptWhileEditing(bool on = true) {
        keptWhileEditing = on;
        return *this;
    }
    Binding& OnlyChanged(bool on = true) {
        onlyChanged = on;
        return *this;
    }
    Binding& TypedAs(std::optional<int64_t> (*rule)(double typed)) {
        typedAs = rule;
        return *this;
    }
    // The controls the row hides when its variable is missing: label, unit and `hides`.
    std::vector<int> HiddenWith() const;
};

// The rows, one line each.
Binding NumberRow(int control, std::string variable, Quantity quantity = Quantity::Raw);
Binding ShownRow(int control, std::string variable, Quantity quantity = Quantity::Raw);
Binding ChoiceRow(int control, std::string variable, ChoiceList choices);
Binding CheckRow(int control, std::string variable, uint32_t mask = 1);
Binding CellRow(std::string variable);
Binding RadioPairRow(int first, int second, std::string variable);

// The periods a window runs by: its refresh timer (cells into controls) and the cycle of each of
// its groups (group 0 first; a row's group past the list takes the last period).
struct Cycles {
    unsigned refreshMs = 250;
    std::vector<int32_t> groupMs{500};
    int32_t GroupMs(size_t group) const;
};

}  // namespace drive::ui
