#pragma once
// The one way a run that moves the motor writes to the drive. A run opens a gate, registered with
// the drive object; the threads of the run (its worker, the drive call of its start, the system
// manager's thread while it serves the run's command and keeps it alive) bind their writes to it.
// Whatever ends motion closes every open gate first, at once: from then on a write of the run
// never reaches the wire. The look is made under the node's lock right before the write goes out,
// so a write already on the wire ends before the closing side's own stop (which waits for the
// node), and a write still queued for the node sends nothing.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/EngineCodes.h"
#include "engine/SilencedReads.h"

namespace drive {

class CMotionGate {
  public:
    explicit CMotionGate(std::string name) : name_(std::move(name)) {}
    CMotionGate(const CMotionGate&) = delete;
    CMotionGate& operator=(const CMotionGate&) = delete;

    const std::string& Name() const { return name_; }
    bool IsOpen() const { return open_.load(); }
    // What ends the run on the drive besides the disable (a command the drive runs by itself):
    // written before the disable when the drive's loss closed the gate and it answers again.
    void SetStopWrites(std::vector<std::pair<std::string, uint32_t>> writes);
    std::vector<std::pair<std::string, uint32_t>> StopWrites();
    // Instant: nothing waits for the wire.
    void Close();
    // A write that reaches the wire without the node's lock (a cell port): Enter admits it while
    // the gate is open, Leave ends it; WaitIdle is the fence, the end of every admitted write.
    bool Enter();
    void Leave();
    void WaitIdle();
    bool Idle();

    // The gate the calling thread's writes are bound to (none: the thread writes freely).
    static std::shared_ptr<CMotionGate> Current();
    // The calling thread's run was ended from elsewhere: its gate is closed (a failure meanwhile
    // is the closing side's to tell).
    static bool CurrentClosed() {
        const std::shared_ptr<CMotionGate> gate = Current();
        return gate && !gate->IsOpen();
    }
    // A write of the calling thread that reaches the wire without the node's lock (a cell port):
    // looked at right before it goes, and counted by the thread's gate while it is out, so that
    // the closing side's fence waits for it; kWriteWithdrawn when it may not go.
    template <class Write>
    static int WriteOffTheNodeLock(Write write) {
        if (!engine::CWritesOnlyWhile::WriteWanted()) return engine::engine_code::kWriteWithdrawn;
        const std::shared_ptr<CMotionGate> gate = Current();
        if (gate && !gate->Enter()) return engine::engine_code::kWriteWithdrawn;
        const int rc = write();
        if (gate) gate->Leave();
        return rc;
    }

    // Binds the calling thread's writes to the gate while the scope lives (nested scopes: the
    // innermost gate, the outer ones still looked at).
    class Scope {
      public:
        explicit Scope(std::shared_ptr<CMotionGate> gate);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        std::shared_ptr<CMotionGate> previous_;
        std::optional<engine::CWritesOnlyWhile> only_;
    };

    // Unbinds the calling thread's writes while it lives: a stop the drive did not get, sent by
    // whichever thread reaches the drive first, is the closing side's write, not its run's.
    class Unbound {
      public:
        Unbound();
        ~Unbound();
        Unbound(const Unbound&) = delete;
        Unbound& operator=(const Unbound&) = delete;

      private:
        std::shared_ptr<CMotionGate> previous_;
    };

  private:
    const std::string name_;
    std::vector<std::pair<std::string, uint32_t>> stopWrites_;
    std::atomic<bool> open_{true};
    std::mutex mutex_;
    std::condition_variable idle_;
    int onWire_ = 0;
};

// The open gates of a drive object.
class CMotionGates {
  public:
    // A new open gate for a run.
    std::shared_ptr<CMotionGate> Open(const std::string& name);
    // Closes every open gate, at once; the count closed.
    int CloseAll();
    // The same; the gates closed.
    std::vector<std::shared_ptr<CMotionGate>> CloseAllGates();
    // Waits for the writes the closed gates had admitted (a fence; off the window thread).
    void Fence();
    bool AnyOpen();
    // The names of the gates still open (for the tests and the log).
    std::vector<std::string> OpenNames();

  private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<CMotionGate>> gates_;
};

}  // namespace drive
