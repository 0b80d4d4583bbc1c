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
// code (the exchange itself failed: a silent drive, a lost link), the user is told once, not once
// per item.
template <class Slot>
void OneReportForAFailedExchange(std::vector<Slot>& slots) {
    if (slots.size() < 2) return;
    for (const Slot& slot : slots)
        if (slot.result == 0 || slot.result != slots.front().result) return;
    for (size_t i = 1; i < slots.size(); ++i) slots[i].report.reset();
}

}  // namespace setup
