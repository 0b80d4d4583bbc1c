/*
 * A recursive lock built from a plain mutex, held only briefly, that guards an owner and a count;
 * waiters sleep on the condition variable until the count is 0.
 */
#include "platform/TimedMutex.h"

#include <chrono>

namespace platform {

bool TimedMutex::LockFor(uint32_t ms) {
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex_);
    if (count_ > 0 && owner_ == self) {
        ++count_;
        return true;
    }
    watch_.Wanted();
    const auto free = [&] { return count_ == 0; };
    if (ms == kInfinite) {
        cv_.wait(lock, free);
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), free)) {
        // With ms 0 the predicate is tested once and a held lock lands here at once.
        watch_.GaveUp();
        return false;
    }
    owner_ = self;
    count_ = 1;
    watch_.Taken();
    return true;
}

bool TimedMutex::Unlock() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == 0 || owner_ != std::this_thread::get_id()) return false;
        if (--count_ > 0) return true;
        owner_ = std::thread::id();
        watch_.Released();
    }
    // One wake-up is enough, since only one waiter can take the lock.
    cv_.notify_one();
    return true;
}

bool TimedMutex::IsOwnedByCurrentThread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_ > 0 && owner_ == std::this_thread::get_id();
}

}  // namespace platform
