#pragma once
// The words of a write the pages refuse or the drive did not take, the same on every page.

#include <optional>
#include <string>
#include <vector>

namespace setup {

// Why a typed or given number is refused, in the kit's one wording (drive/WriteRule.h); empty
// when it is taken. whole: only a whole number is.
std::string NumberRefusal(const std::string& label, const std::string& text, bool whole = false,
                          std::optional<double> minimum = std::nullopt,
                          std::optional<double> maximum = std::nullopt);

// One report for a write the drive never took: when every item of a group failed with the same
// code, or every one in an exchange that failed as a whole (a silent drive, a lost link: the loss
// may be declared between two items, so their codes may differ), the user is told once, not once
// per item.
template <class Slot>
void OneReportForAFailedExchange(std::vector<Slot>& slots) {
    if (slots.size() < 2) return;
    bool same = true, whole = true;
    for (const Slot& slot : slots) {
        if (slot.result == 0) return;
        same = same && slot.result == slots.front().result;
        whole = whole && slot.exchange != 0;
    }
    if (!same && !whole) return;
    for (size_t i = 1; i < slots.size(); ++i) slots[i].report.reset();
}

}  // namespace setup
