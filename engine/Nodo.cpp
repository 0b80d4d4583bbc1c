/*
 * Keeps one drive's exchange lock, its named values and the record of transfers that nothing
 * answered. A failed exchange leaves its code, its text and a raised count, so that threads queued
 * for the lock can fail with it too. SkipsReads weighs that record against the silent and held
 * flags to decide whether a read may go to the wire. The values have no lock of their own and rely
 * on the node's lock.
 */
#include "engine/Nodo.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/EngineCodes.h"
#include "engine/EngineLog.h"

namespace engine {

CNodo::CNodo(uint16_t guardTime, uint8_t lifeTime) : guardTimeMs(guardTime), lifeTimeFactor(lifeTime) {
    values_.rehash(787);
}

CNodo::~CNodo() = default;

// Differs from the guard's variant by the time stamp alone, which is where SkipsReads starts
// measuring.
void CNodo::NoteUnanswered(int rc, std::string text) {
    NoteGuardUnanswered(rc, std::move(text));
    lastUnansweredMs_ = clock_->NowMs();
}

void CNodo::NoteGuardUnanswered(int rc, std::string text) {
    std::lock_guard hold(unansweredMutex_);
    lastUnansweredCode_ = rc;
    lastUnansweredText_ = std::move(text);
    lastTransferUnanswered_.store(true);
    // Raised last, so a thread that sees the new count finds this failure, or a later one, through
    // LastUnanswered.
    unansweredCount_.fetch_add(1);
}

void CNodo::SetSilent(bool silent) {
    // The start time is stored before the flag, so whoever sees the node silent also sees the time
    // that belongs to it.
    if (silent)
        silentFromMs_.store(clock_->NowMs());
    else
        held_.store(false);
    silent_.store(silent);
}

bool CNodo::SkipsReads(bool ownLastUnanswered) const {
    if (simulated || !lastTransferUnanswered_.load()) return false;
    const bool silent = silent_.load();
    if (!silent && !ownLastUnanswered) return false;
    if (silent && held_.load()) return true;
    // Measured as the guard measures its limit.
    const int64_t limit = int64_t{guardTimeMs} * lifeTimeFactor;
    // With a guard time of 500 ms and a factor of 4 the limit is 2000 ms: a transfer unanswered at
    // 10000 and a loss told at 11500 hold reads back until 13500.
    const int64_t from = silent ? std::max(lastUnansweredMs_, silentFromMs_.load()) : lastUnansweredMs_;
    return clock_->NowMs() - from < limit;
}

std::pair<int, std::string> CNodo::LastUnanswered() const {
    std::lock_guard hold(unansweredMutex_);
    return {lastUnansweredCode_, lastUnansweredText_};
}

// Tries the lock without waiting and gives it straight back, so the answer may be outdated by the
// time the caller uses it.
bool CNodo::HeldElsewhere() {
    if (!lock_.LockFor(0)) return true;
    lock_.Unlock();
    return false;
}

bool CNodo::Lock() {
    if (lock_.LockFor(lockTimeoutMs)) return true;
    EngineDebugLog(engine_text::kLockFailedLog);
    return false;
}

bool CNodo::Lock(const platform::StopToken& stop) {
    return Lock(stop, {});
}

bool CNodo::Lock(const platform::StopToken& stop, const std::function<void()>& eachStep) {
    constexpr uint32_t kStepMs = 100;
    uint32_t left = lockTimeoutMs;
    while (!stop.StopRequested()) {
        // A time-out of 250 ms is waited as 100, 100 and 50; eachStep runs after the first two
        // only, since the last one ends in failure.
        const uint32_t step = std::min(kStepMs, left);
        if (lock_.LockFor(step)) return true;
        left -= step;
        if (left == 0) {
            EngineDebugLog(engine_text::kLockFailedLog);
            return false;
        }
        if (eachStep) eachStep();
    }
    return false;
}

bool CNodo::Unlock() {
    if (!lock_.IsOwnedByCurrentThread()) return false;
    lock_.Unlock();
    return true;
}

void CNodo::ClearValues() {
    values_.clear();
}

void CNodo::SetValue(const std::string& name, const void* data, uint32_t size) {
    CNodoValue& v = values_[name];
    v.word = 0;
    v.size = size;
    if (size == 0 || data == nullptr) {
        // The entry stays in the map with a zero word, so HasValue is true and GetValue gives 0.
        v.data.clear();
        v.size = 0;
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    v.data.assign(bytes, bytes + size);
}

void CNodo::SetValueWord(const std::string& name, uint32_t word) {
    CNodoValue& v = values_[name];
    v.data.clear();
    v.size = 0;
    v.word = word;
}

uint32_t CNodo::GetValue(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return 0;
    const CNodoValue& v = it->second;
    if (v.size == 0) return v.word;
    const uint8_t* d = v.data.data();
    if (v.size >= 4) {
        uint32_t w;
        std::memcpy(&w, d, 4);
        return w;
    }
    // Low byte first: the bytes 0x34, 0x12 give 0x1234.
    if (v.size >= 2) return static_cast<uint32_t>(d[0] | (d[1] << 8));
    return d[0];
}

uint32_t CNodo::GetValueBytes(const std::string& name, uint32_t bufferSize, void* buffer) const {
    auto it = values_.find(name);
    if (it == values_.end()) {
        if (buffer != nullptr && bufferSize > 0) std::memset(buffer, 0, bufferSize);
        return 0;
    }
    const CNodoValue& v = it->second;
    if (buffer == nullptr) return 0;
    if (v.size == 0) {
        uint32_t n = std::min<uint32_t>(bufferSize, 4);
        std::memcpy(buffer, &v.word, n);
        return n;
    }
    // A 2-byte value read into a 4-byte buffer returns 2 and leaves the buffer's last two bytes
    // untouched.
    uint32_t n = std::min(bufferSize, v.size);
    std::memcpy(buffer, v.data.data(), n);
    return n;
}

// The unanswered count is not reset, so a thread comparing it across a wait never sees it fall.
void CNodo::ResetIdentity() {
    values_.clear();
    channelIndex = -1;
    address = 0;
    vocabularyIndex = -1;
    nodeId = 0;
    hardwareCode = softwareCode = softwareVersion = 0;
    build = 0;
    transferBusy_.store(false);
    simulated = 0;
    lockTimeoutMs = kDefaultLockTimeoutMs;
    guardArmed = 0;
    guardState = reportedGuardState = kGuardFresh;
    lastTransferUnanswered_.store(false);
    silent_.store(false);
    held_.store(false);
    wordOrder = 0;
}

}  // namespace engine
