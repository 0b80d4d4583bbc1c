#pragma once
// The drive object's tagged cells are filled by group set-ups on workers, emptied by a close on a
// worker and read by the window thread's change notices: one lock guards them.

#include <mutex>
#include <vector>

namespace engine {
struct CCellHolder;
}

namespace drive {

class CQd;

std::mutex& TaggedCellsMutex();

// Which tagged cells each group of a drive object holds, so that removing a group untags its cells:
// a change notice still queued for a cell of a window that has gone then finds nothing. All three
// are called under TaggedCellsMutex.
void NoteTaggedCell(const CQd& qd, int group, const engine::CCellHolder* cell);
// The group's cells that no other group of the drive holds; the group is forgotten.
std::vector<const engine::CCellHolder*> ForgetGroup(const CQd& qd, int group);
void ForgetGroups(const CQd& qd);

}  // namespace drive
