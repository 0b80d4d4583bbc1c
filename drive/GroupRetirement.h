#pragma once
// The cyclic groups of a window that goes. Removing a group waits for the engine's cyclic pass
// under way, a link time-out on a silent drive, and a window being destroyed runs no loop to wait
// beside: its groups are removed on a worker, and what they write into is let go only once they are
// removed.

#include <memory>
#include <vector>

namespace drive {

class CQd;

// Any thread. Hands the groups over to be removed; `cells` (what the groups write into) is let go
// after their removal.
void RemoveGroupsLater(CQd& qd, std::vector<int> groups, std::shared_ptr<void> cells);

// Waits until every group handed over for qd is removed: before the drive object's groups all go,
// so that no removal meets a group made later under the same number, nor a drive object gone. The
// connection's close waits so on a worker; the drive object's end, after the close, finds at most
// removals that reach no wire.
void WaitForGroupsRemoved(CQd& qd);

}  // namespace drive
