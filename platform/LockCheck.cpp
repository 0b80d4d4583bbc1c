/*
 * Finds locks that one thread holds while it waits for a peer's answer and the window thread waits
 * for the lock. The hooks of WatchedLock keep a per-thread list of held locks and two flags in
 * each lock, and a WireWait walks its thread's list to mark what it holds. Wanted and the WireWait
 * constructor each set their own flag before they read the other's, so whichever comes second sees
 * both and reports. Reports go to stderr and into one list behind a mutex.
 */
#include "platform/LockCheck.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/WireTell.h"

namespace platform {

namespace {

std::atomic<bool> g_enabled{false};
thread_local bool t_windowThread = false;
// The followed locks the calling thread holds, in the order taken: plain data, so that locks taken
// by destructors at the program's exit find it still there.
constexpr int kMaxHeld = 32;
thread_local WatchedLock* t_held[kMaxHeld];
thread_local int t_heldCount = 0;

std::mutex& FaultsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& Faults() {
    static std::vector<std::string> faults;
    return faults;
}

void PrintStack(const char* title, void* const* frames, int depth) {
    std::fprintf(stderr, "lock check: %s\n", title);
    for (int i = 0; i < depth; ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) != 0 && info.dli_fname != nullptr) {
            // The offset from the module's load address does not depend on where the module was
            // loaded: a frame at 0x7f0000001234 in a module based at 0x7f0000000000 prints 0x1234.
            const auto offset =
                reinterpret_cast<uintptr_t>(frames[i]) - reinterpret_cast<uintptr_t>(info.dli_fbase);
            std::fprintf(stderr, "  #%d 0x%zx %s\n", i, static_cast<size_t>(offset), info.dli_fname);
        } else {
            std::fprintf(stderr, "  #%d %p ?\n", i, frames[i]);
        }
    }
}

}  // namespace

void EnableLockCheck(bool on) {
    g_enabled.store(on);
}

bool LockCheckEnabled() {
    return g_enabled.load(std::memory_order_relaxed);
}

void MarkWindowThread() {
    t_windowThread = true;
}

bool IsWindowThread() {
    return t_windowThread;
}

WatchedLock::~WatchedLock() {
    Released();
}

void WatchedLock::Wanted() {
    if (!LockCheckEnabled() || !t_windowThread) return;
    {
        // The scope ends before Report is called, because Report takes framesMutex_ itself and a
        // std::mutex cannot be taken twice by one thread.
        std::lock_guard lock(framesMutex_);
        windowDepth_ = backtrace(windowFrames_, kFrames);
    }
    windowWaiting_.store(true);
    if (heldOnWire_.load()) Report("the window thread waits for it");
}

void WatchedLock::Taken() {
    if (!LockCheckEnabled()) return;
    if (t_windowThread) windowWaiting_.store(false);
    // The new holder has not waited on the wire yet, whatever the one before it did.
    heldOnWire_.store(false);
    // With 32 locks already recorded a further one is left out, and a WireWait will not mark it.
    if (t_heldCount < kMaxHeld) t_held[t_heldCount++] = this;
}

void WatchedLock::GaveUp() {
    if (t_windowThread) windowWaiting_.store(false);
}

// Runs whether or not the check is on, so that a lock recorded before it was turned off still
// leaves the list. The search starts at the newest entry, and a lock this thread has not recorded
// changes nothing.
void WatchedLock::Released() {
    for (int i = t_heldCount - 1; i >= 0; --i) {
        if (t_held[i] != this) continue;
        heldOnWire_.store(false);
        std::copy(t_held + i + 1, t_held + t_heldCount, t_held + i);
        --t_heldCount;
        return;
    }
}

void WatchedLock::Report(const char* how) {
    // The flag is never reset, so a lock reported once stays silent even after ClearLockFaults.
    if (reported_.exchange(true)) return;
    const std::string text =
        std::string("the lock '") + name_ +
        "' is held across the wire by one thread while the window thread waits for it (" + how + ")";
    std::fprintf(stderr, "lock check: %s\n", text.c_str());
    {
        std::lock_guard lock(framesMutex_);
        PrintStack("where the window thread waits for it", windowFrames_, windowDepth_);
        PrintStack("where its holder waits on the wire", wireFrames_, wireDepth_);
    }
    std::lock_guard lock(FaultsMutex());
    Faults().push_back(text);
}

WireWait::WireWait() {
    // The window thread on the wire is a fault of its own, which the wire tell reports; no other
    // thread's wait makes the window wait.
    if (t_windowThread) {
        TellWaitOnWindowThread("a wait for a peer's answer");
        return;
    }
    NoteThisThreadOnWire();
    if (!LockCheckEnabled()) return;
    for (int i = 0; i < t_heldCount; ++i) {
        WatchedLock* held = t_held[i];
        if (!held->heldOnWire_.load()) {
            {
                std::lock_guard lock(held->framesMutex_);
                held->wireDepth_ = backtrace(held->wireFrames_, WatchedLock::kFrames);
            }
            held->heldOnWire_.store(true);
        }
        if (held->windowWaiting_.load()) held->Report("a thread waits on the wire with it");
    }
}

std::vector<std::string> LockFaults() {
    std::lock_guard lock(FaultsMutex());
    return Faults();
}

void ClearLockFaults() {
    std::lock_guard lock(FaultsMutex());
    Faults().clear();
}

}  // namespace platform
