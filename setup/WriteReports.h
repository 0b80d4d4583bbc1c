#pragma once
// One report for a write the drive never took: when every item of a group failed with the same
// code (the exchange itself failed: a silent drive, a lost link), the user is told once, not once
// per item.

#include <vector>

namespace setup {

template <class Slot>
void OneReportForAFailedExchange(std::vector<Slot>& slots) {
    if (slots.size() < 2) return;
    for (const Slot& slot : slots)
        if (slot.result == 0 || slot.result != slots.front().result) return;
    for (size_t i = 1; i < slots.size(); ++i) slots[i].report.reset();
}

}  // namespace setup
