#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class CMain;
class CNodo;

// Reads failed with the node's silence, without a transfer of their own, count as unanswered for
// the calling thread (CMain::LastTransferUnanswered), as a transfer of its own would.
void NoteReadsSilenced(const CNodo& node);

// For a caller whose write must not reach the drive after another thread's command (a worker's
// write after a disable): within the scope, the calling thread's writes of named cells look at
// `wanted` under the node's lock, right before they are sent, and one it refuses sends nothing and
// fails with engine_code::kWriteWithdrawn. The look takes the wire's own order: a command counted
// before it goes out is seen by every write that goes out after it, without a lock of the
// caller's held across the wire.
class CWritesOnlyWhile {
  public:
    explicit CWritesOnlyWhile(std::function<bool()> wanted);
    ~CWritesOnlyWhile();
    CWritesOnlyWhile(const CWritesOnlyWhile&) = delete;
    CWritesOnlyWhile& operator=(const CWritesOnlyWhile&) = delete;
    // False when a scope of the calling thread refuses its write now.
    static bool WriteWanted();

  private:
    std::function<bool()> wanted_;
    const CWritesOnlyWhile* previous_;
};

// A write that waited for the node while another thread's exchange with it went unanswered fails
// with that failure, as reads do: one time-out per action. Within this scope the calling thread's
// writes are tried on the wire all the same (a disable must always be tried).
class CWritesAlwaysTried {
  public:
    CWritesAlwaysTried();
    ~CWritesAlwaysTried();
    CWritesAlwaysTried(const CWritesAlwaysTried&) = delete;
    CWritesAlwaysTried& operator=(const CWritesAlwaysTried&) = delete;
    // True within such a scope of the calling thread.
    static bool Active();

  private:
    bool previous_;
};

// A pending stop sent first by a write of this scope is told by the calling thread itself (a
// failed run's own disable says what became of the drive): the notice that the drive was stopped
// late is not given beside it.
class CLateStopToldHere {
  public:
    CLateStopToldHere();
    ~CLateStopToldHere();
    CLateStopToldHere(const CLateStopToldHere&) = delete;
    CLateStopToldHere& operator=(const CLateStopToldHere&) = delete;
    static bool Active();

  private:
    bool previous_;
};

// A stop the drive did not get goes first when it answers again. Within this scope a write of the
// calling thread that goes unanswered keeps `stops` for that, while the node's lock is still held:
// kept after it, another thread's access that found the drive back meanwhile would have sent the
// stops kept before, and these would follow later as a second late stop.
class CStopsKeptIfUnanswered {
  public:
    explicit CStopsKeptIfUnanswered(std::vector<std::pair<std::string, uint32_t>> stops);
    ~CStopsKeptIfUnanswered();
    CStopsKeptIfUnanswered(const CStopsKeptIfUnanswered&) = delete;
    CStopsKeptIfUnanswered& operator=(const CStopsKeptIfUnanswered&) = delete;
    // The stops of the calling thread's innermost scope, none outside one.
    static const std::vector<std::pair<std::string, uint32_t>>* Current();

  private:
    std::vector<std::pair<std::string, uint32_t>> stops_;
    const CStopsKeptIfUnanswered* previous_;
};

}  // namespace engine
