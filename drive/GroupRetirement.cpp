#include "drive/GroupRetirement.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "drive/Qd.h"

namespace drive {

namespace {

struct Removal {
    CQd* qd = nullptr;
    std::vector<int> groups;
    std::shared_ptr<void> cells;
};

// One worker for the program: removals are rare and short on a drive that answers. It lives as
// long as the program (nothing of it is left to free when the program ends).
struct Remover {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Removal> queue;
    std::map<CQd*, int> pending;
    bool started = false;

    void Run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return !queue.empty(); });
            Removal removal = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            for (int group : removal.groups) removal.qd->RemoveGroup(group);
            removal.cells.reset();
            lock.lock();
            if (--pending[removal.qd] == 0) pending.erase(removal.qd);
            changed.notify_all();
        }
    }
};

Remover& TheRemover() {
    static Remover* remover = new Remover;
    return *remover;
}

}  // namespace

void RemoveGroupsLater(CQd& qd, std::vector<int> groups, std::shared_ptr<void> cells) {
    if (groups.empty()) return;
    Remover& remover = TheRemover();
    std::lock_guard lock(remover.mutex);
    if (!remover.started) {
        std::thread([&remover] { remover.Run(); }).detach();
        remover.started = true;
    }
    ++remover.pending[&qd];
    remover.queue.push_back({&qd, std::move(groups), std::move(cells)});
    remover.changed.notify_all();
}

void WaitForGroupsRemoved(CQd& qd) {
    Remover& remover = TheRemover();
    std::unique_lock lock(remover.mutex);
    remover.changed.wait(lock, [&] { return remover.pending.count(&qd) == 0; });
}

}  // namespace drive
