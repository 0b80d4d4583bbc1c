/*
 * Builds the rows of a window's binding table and resolves the period of each cyclic group. The
 * row functions set what differs by kind and leave the other fields at the defaults of Binding,
 * for the chained setters to change.
 */
#include "drive/ui/Binding.h"

namespace drive::ui {

// The label comes first because the search for a field's name takes the first of these controls
// that has a text.
std::vector<int> Binding::HiddenWith() const {
    std::vector<int> ids;
    if (label != 0) ids.push_back(label);
    if (unit != 0) ids.push_back(unit);
    ids.insert(ids.end(), hides.begin(), hides.end());
    return ids;
}

namespace {

Binding Row(int control, std::string variable, BindingKind kind, Quantity quantity) {
    Binding b;
    b.control = control;
    b.variable = std::move(variable);
    b.kind = kind;
    b.quantity = quantity;
    return b;
}

}  // namespace

Binding NumberRow(int control, std::string variable, Quantity quantity) {
    return Row(control, std::move(variable), BindingKind::Number, quantity);
}

Binding ShownRow(int control, std::string variable, Quantity quantity) {
    return Row(control, std::move(variable), BindingKind::Display, quantity);
}

Binding ChoiceRow(int control, std::string variable, ChoiceList choices) {
    // Raw, because the entries are compared with the drive's own number and not with a converted
    // one.
    Binding b = Row(control, std::move(variable), BindingKind::Choice, Quantity::Raw);
    b.choices = std::move(choices);
    return b;
}

Binding CheckRow(int control, std::string variable, uint32_t mask) {
    Binding b = Row(control, std::move(variable), BindingKind::Check, Quantity::Raw);
    b.mask = mask;
    return b;
}

Binding CellRow(std::string variable) {
    // Control 0 and the Display kind keep the row off the screen and out of the write.
    return Row(0, std::move(variable), BindingKind::Display, Quantity::Raw);
}

Binding RadioPairRow(int first, int second, std::string variable) {
    Binding b;
    b.control = first;
    b.second = second;
    b.variable = std::move(variable);
    b.kind = BindingKind::RadioPair;
    return b;
}

int32_t Cycles::GroupMs(size_t group) const {
    if (groupMs.empty()) return 500;
    // With periods {100, 1000}, group 1 and group 5 both run at 1000.
    return group < groupMs.size() ? groupMs[group] : groupMs.back();
}

}  // namespace drive::ui
