#pragma once
// The drive object's tagged cells are filled by group set-ups on workers, emptied by a close on a
// worker and read by the window thread's change notices: one lock guards them.

#include <mutex>

namespace drive {

std::mutex& TaggedCellsMutex();

}  // namespace drive
