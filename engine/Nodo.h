#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/Thread.h"
#include "platform/TimedMutex.h"

namespace engine {

// One stored value of a node: either a plain 32-bit word (size 0) or a block of bytes.
struct CNodoValue {
    uint32_t word = 0;
    std::vector<uint8_t> data;
    uint32_t size = 0;  // 0: the word itself is the value
};

// What identification tells about a device: its node number and identity.
struct CNodeConnection {
    uint8_t nodeId = 0;
    uint32_t hardwareCode = 0;
    uint32_t softwareCode = 0;
    uint32_t softwareVersion = 0;
};

// One drive reached on one channel. Owned by the engine's node table. Every use of a node by a
// thread happens while its lock is held; only the transfer-busy flag is read without it.
class CNodo {
  public:
    static constexpr uint32_t kDefaultLockTimeoutMs = 6000;
    static constexpr uint8_t kGuardFresh = 0x80;

    CNodo(uint16_t guardTimeMs, uint8_t lifeTimeFactor);
    virtual ~CNodo();
    CNodo(const CNodo&) = delete;
    CNodo& operator=(const CNodo&) = delete;

    // Waits for the node's lock up to the lock time-out; logs a failure to the debug log.
    bool Lock();
    // As Lock, but gives up without a log line once stop is requested, looking at it at least
    // every 100 ms: a background thread that waits for a busy node still stops at once.
    bool Lock(const platform::StopToken& stop);
    // As above; `eachStep` runs, without the lock, after every step of 100 ms spent waiting.
    bool Lock(const platform::StopToken& stop, const std::function<void()>& eachStep);
    // Releases the lock; refused (false) when the calling thread does not hold it.
    bool Unlock();
    bool IsLockedByCurrentThread() { return lock_.IsOwnedByCurrentThread(); }
    // Another thread holds the lock now (the calling thread does not wait for it).
    bool HeldElsewhere();

    void ClearValues();
    void SetValue(const std::string& name, const void* data, uint32_t size);
    void SetValueWord(const std::string& name, uint32_t word);
    uint32_t GetValue(const std::string& name) const;
    uint32_t GetValueBytes(const std::string& name, uint32_t bufferSize, void* buffer) const;
    bool HasValue(const std::string& name) const { return values_.count(name) != 0; }
    size_t ValueCount() const { return values_.size(); }

    bool IsTransferBusy() const { return transferBusy_.load(); }
    void SetTransferBusy(bool busy) { transferBusy_.store(busy); }

    // Transfers on the node that nothing answered, by any thread. The reads of a group that waited
    // for the node's lock while the count rose fail with the failure of the last one (rc and text,
    // read under the lock) instead of waiting out a time-out of their own.
    uint64_t UnansweredCount() const { return unansweredCount_.load(); }
    // Under the node's lock.
    void NoteUnanswered(int rc, std::string text);
    // The same for the guard's own exchanges (its probe, its arming), under the node's lock: the
    // transfers that waited for the node meanwhile fail at once and the guard counts it as a
    // failed exchange, but the reads that follow are not held back for it (the guard tells the
    // loss, which holds them back).
    void NoteGuardUnanswered(int rc, std::string text);
    // Under the node's lock: a transfer that the node answered (a refusal included).
    void NoteAnswered() {
        lastTransferUnanswered_.store(false);
        silent_.store(false);
        held_.store(false);
    }
    // Whether the node's last concluded transfer went unanswered (read without the lock).
    bool LastTransferUnanswered() const { return lastTransferUnanswered_.load(); }
    // The guard told the node's loss.
    bool IsSilent() const { return silent_.load(); }
    // From now on (true) its reads fail at once for the guard's limit, as after an unanswered
    // transfer: its loss may be told long after the transfer that went unanswered.
    void SetSilent(bool silent);
    // Once told lost to an owner that answers every loss (reconnection, going offline): its reads
    // fail at once until it answers or is connected anew, however long the answer takes to come
    // (the guard's limit alone may run out before the background reads are paused).
    void HoldSilent() { held_.store(true); }
    // Under the node's lock. A read of a lost node (or, with `ownLastUnanswered`, one after the
    // calling thread's own unanswered transfer) whose last transfer went unanswered less than the
    // guard's limit ago (a lost node: or that was told lost less than that ago), on the guard's
    // clock, fails at once with that failure instead of waiting out a time-out of its own; later,
    // a read goes to the wire again (an answer brings the node back).
    bool SkipsReads(bool ownLastUnanswered) const;
    int LastUnansweredCode() const { return lastUnansweredCode_; }
    const std::string& LastUnansweredText() const { return lastUnansweredText_; }
    // The same two, for a caller that only waited for another thread's transfer and holds no lock.
    std::pair<int, std::string> LastUnanswered() const;

    // The time source of the guard that watches the node (tests inject a fake one); set while no
    // other thread uses the node.
    void SetClock(platform::Clock& clock) { clock_ = &clock; }

    // Clears everything a released slot must not keep (the lock itself is left alone).
    void ResetIdentity();

    int32_t channelIndex = -1;
    uint32_t address = 0;
    int32_t vocabularyIndex = -1;
    uint8_t nodeId = 0;
    uint32_t hardwareCode = 0;
    uint32_t softwareCode = 0;
    uint32_t softwareVersion = 0;
    uint16_t build = 0;
    uint8_t simulated = 0;
    // Node guard state (used by the guard thread).
    uint8_t guardArmed = 0;
    uint8_t guardState = kGuardFresh;
    uint8_t reportedGuardState = kGuardFresh;
    int64_t lastSendMs = 0;
    int64_t lastAnswerMs = 0;
    uint16_t guardTimeMs;
    uint8_t lifeTimeFactor;
    uint32_t wordOrder = 0;
    uint32_t lockTimeoutMs = kDefaultLockTimeoutMs;

    CNodeConnection Connection() const { return {nodeId, hardwareCode, softwareCode, softwareVersion}; }

  private:
    std::atomic<bool> transferBusy_{false};
    std::atomic<uint64_t> unansweredCount_{0};
    std::atomic<bool> lastTransferUnanswered_{false};
    int64_t lastUnansweredMs_ = 0;  // on clock_, under the node's lock
    std::atomic<bool> silent_{false};
    std::atomic<bool> held_{false};
    std::atomic<int64_t> silentFromMs_{0};  // on clock_
    // Written under the node's lock and this one; read under either.
    mutable std::mutex unansweredMutex_;
    int lastUnansweredCode_ = 0;
    std::string lastUnansweredText_;
    platform::TimedMutex lock_{"the node's exchange lock"};
    platform::Clock* clock_ = &platform::SystemClock();
    std::unordered_map<std::string, CNodoValue> values_;
};

}  // namespace engine
