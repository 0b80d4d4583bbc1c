#pragma once
// A check for test runs that the window thread never waits for a lock another thread holds across
// the wire: while that thread waits for a drive's answer, the window would wait with it for up to a
// time-out. A followed lock knows whether its holder has waited on the wire while holding it and
// whether the window thread waits for it; when both meet (either one coming second), the check
// reports the lock, once, with both threads' stacks. The window thread taking a lock nobody holds
// across the wire at that moment (its own connect, say) is no fault of this kind. The check is off
// unless a test run turns it on; off, each hook costs one load.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

void EnableLockCheck(bool on = true);
bool LockCheckEnabled();

// The calling thread is the window thread (the one that handles the program's events).
void MarkWindowThread();
bool IsWindowThread();

// The record a followed lock keeps. Names are static texts.
class WatchedLock {
  public:
    explicit WatchedLock(const char* name) : name_(name) {}
    WatchedLock(const WatchedLock&) = delete;
    WatchedLock& operator=(const WatchedLock&) = delete;
    ~WatchedLock();

    // Before the calling thread waits for the lock (or takes it without waiting); then either
    // Taken (it has it) or GaveUp (a timed or tried lock it did not get).
    void Wanted();
    void Taken();
    void GaveUp();
    // Before the calling thread lets it go (outermost level only).
    void Released();

    const char* Name() const { return name_; }
    // The window thread waits for it now (tests of the check).
    bool WindowWaiting() const { return windowWaiting_.load(); }

  private:
    friend class WireWait;
    void Report(const char* how);

    const char* name_;
    // Its holder waited on the wire since it took it.
    std::atomic<bool> heldOnWire_{false};
    std::atomic<bool> windowWaiting_{false};
    std::atomic<bool> reported_{false};
    // Where the window thread last asked for it, and where its holder first waited on the wire.
    static constexpr int kFrames = 24;
    std::mutex framesMutex_;
    void* windowFrames_[kFrames] = {};
    int windowDepth_ = 0;
    void* wireFrames_[kFrames] = {};
    int wireDepth_ = 0;
};

// For its scope the calling thread waits for a peer's answer (a serial line, a socket): every
// followed lock it holds is held across the wire.
class WireWait {
  public:
    WireWait();
    ~WireWait() = default;
    WireWait(const WireWait&) = delete;
    WireWait& operator=(const WireWait&) = delete;
};

// What the check found so far, one text per lock, and its clearing (tests of the check). Each
// report also goes to stderr with the two stacks, as "  #N 0xOFFSET MODULE" lines that
// tests/support/symbolize-stacks turns into names.
std::vector<std::string> LockFaults();
void ClearLockFaults();

// A std::mutex the check follows (BasicLockable, for std::lock_guard and std::unique_lock).
class CheckedMutex {
  public:
    explicit CheckedMutex(const char* name) : watch_(name) {}
    CheckedMutex(const CheckedMutex&) = delete;
    CheckedMutex& operator=(const CheckedMutex&) = delete;

    void lock() {
        watch_.Wanted();
        mutex_.lock();
        watch_.Taken();
    }
    bool try_lock() {
        watch_.Wanted();
        if (!mutex_.try_lock()) {
            watch_.GaveUp();
            return false;
        }
        watch_.Taken();
        return true;
    }
    void unlock() {
        watch_.Released();
        mutex_.unlock();
    }
    const WatchedLock& Watch() const { return watch_; }

  private:
    std::mutex mutex_;
    WatchedLock watch_;
};

}  // namespace platform
