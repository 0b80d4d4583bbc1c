// Groups of the ADS channel: the pool, the direct list, one pass over a group, and the thread
// that runs the cyclic groups at their periods.
#include <algorithm>
#include <cstring>
#include <random>

#include "foundation/LogFile.h"
#include "transport/ChannelTrace.h"
#include "transport/TwincatAds.h"

using namespace foundation;

namespace transport {

namespace {

// Keeps lists of CoE commands and runs them in order, either once on the caller's thread or
// repeatedly on a background thread. Groups are reached by handle; the direct list has none but
// takes the same path through processGroup and RunCommand. groupsMutex_ guards the pool, the run
// list and the command lists, while channelLock_ is held for the length of a pass. The thread is
// steered through requestedState_ and threadEvent_ and answers through currentState_ and
// threadAlive_. Code that waits for the thread must not hold groupsMutex_, because the thread
// needs it to finish its round.
constexpr int kPoolStart = 50;
constexpr int kPoolGrowth = 10;
constexpr int kSpareLimit = 10;

// A value of `from` bytes widened in place to `to` bytes (1 to 2 or 4, 2 to 4).
void Widen(uint8_t* buffer, uint32_t from, uint32_t to, bool isSigned) {
    // The 64-bit step keeps the sign until the final cast: a signed byte 0xFE is -2 and becomes
    // 0xFFFE or 0xFFFFFFFE, while an unsigned one stays 254.
    int64_t v = 0;
    if (from == 1) {
        v = isSigned ? static_cast<int8_t>(buffer[0]) : buffer[0];
    } else {
        uint16_t w = 0;
        std::memcpy(&w, buffer, 2);
        v = isSigned ? static_cast<int16_t>(w) : w;
    }
    if (to == 2) {
        const uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(buffer, &w, 2);
    } else {
        const uint32_t w = static_cast<uint32_t>(v);
        std::memcpy(buffer, &w, 4);
    }
}

// Size on the wire of an item's command: the item's own, or the caller's for items sized by it.
uint32_t WireSize(const CAdsItem& item, uint32_t callerSize) {
    // An item of size 4 with sign 2 and a caller size of 20 goes out as 20 bytes; with sign 1 it
    // stays at 4.
    return item.size == 0 || item.sign == 2 || item.sign == 3 ? callerSize : item.size;
}

// Appends the command of an item to a list; its sequence number.
uint32_t AppendCommand(CoEList& list, const CAdsItem& item, bool write, void* buffer, uint32_t callerSize,
                       CCellSink* cell, uint32_t* resultOut, uint32_t* byteCount) {
    auto command = std::make_unique<CoECommand>();
    command->indexOffset = item.IndexOffset();
    command->size = WireSize(item, callerSize);
    // Only pointers are stored, so buffer, cell, resultOut and byteCount must outlive the command,
    // which a cyclic group uses again on each pass.
    command->buffer = buffer;
    command->callerSize = callerSize;
    command->cell = cell;
    command->resultOut = resultOut;
    command->byteCount = byteCount;
    command->write = write ? 1 : 0;
    command->isSigned = item.sign != 0 ? 1 : 0;
    // Raised before use: with the counter at 0 the first command gets 1, which leaves 0 free for
    // GroupAddItem to report an unknown handle.
    command->sequence = ++list.sequence;
    list.commands.push_back(std::move(command));
    return list.sequence;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Pool

void CoEListArray::Reset() {
    slots_.clear();
    slots_.resize(kPoolStart);
    free_.clear();
    // Pushed from the top down because Take pops from the back: the first group gets slot 0, and
    // so handle 1.
    for (int i = kPoolStart - 1; i >= 0; --i) free_.push_back(i);
    used_ = 0;
}

int CoEListArray::Take() {
    if (free_.empty()) {
        // With all 50 slots in use this adds slots 50 to 59, again pushed in reverse so that 50 is
        // handed out first.
        const int first = static_cast<int>(slots_.size());
        slots_.resize(slots_.size() + kPoolGrowth);
        for (int i = first + kPoolGrowth - 1; i >= first; --i) free_.push_back(i);
    }
    const int slot = free_.back();
    free_.pop_back();
    Slot& s = slots_[static_cast<size_t>(slot)];
    if (!s.list) s.list = std::make_unique<CoEList>();
    s.list->Clear();
    s.used = true;
    ++used_;
    return slot;
}

CoEList* CoEListArray::Find(int handle) const {
    if (handle < 1 || handle > static_cast<int>(slots_.size())) return nullptr;
    const Slot& s = slots_[static_cast<size_t>(handle - 1)];
    return s.used && s.list && !s.list->removed ? s.list.get() : nullptr;
}

void CoEListArray::Give(int slot) {
    if (slot < 0 || slot >= static_cast<int>(slots_.size())) return;
    Slot& s = slots_[static_cast<size_t>(slot)];
    // A slot given back twice must not land on free_ twice, or two groups would share it.
    if (!s.used) return;
    s.used = false;
    if (s.list) {
        s.list->removed = true;
        s.list->cyclic = false;
        s.list->commands.clear();
    }
    --used_;
    // The slot just released is counted too, as its used flag is already false: with ten spare
    // lists in place this one is the eleventh and is deleted. The slot returns to free_ either
    // way.
    int spare = 0;
    for (const Slot& other : slots_)
        if (!other.used && other.list) ++spare;
    if (spare > kSpareLimit) s.list.reset();
    free_.push_back(slot);
}

void CoEListArray::GiveAll() {
    for (int i = 0; i < static_cast<int>(slots_.size()); ++i)
        if (slots_[static_cast<size_t>(i)].used) Give(i);
}

// ---------------------------------------------------------------------------------------
// Group operations

int CTwincatAds::GroupCreate(platform::WindowHandle window, unsigned message) {
    std::lock_guard lock(groupsMutex_);
    const int slot = pool_.Take();
    CoEList* group = pool_.Find(slot + 1);
    group->window = window;
    group->message = message;
    group->notify = window != 0;
    return slot + 1;
}

bool CTwincatAds::GroupExists(int handle) const {
    std::lock_guard lock(groupsMutex_);
    return pool_.Find(handle) != nullptr;
}

uint32_t CTwincatAds::GroupAddItem(int handle, const CAdsItem& item, bool write, void* buffer,
                                   uint32_t callerSize, CCellSink* cell, uint32_t* resultOut,
                                   uint32_t* byteCount) {
    std::lock_guard lock(groupsMutex_);
    CoEList* group = pool_.Find(handle);
    if (!group) return 0;
    if (cell) group->notify = true;
    return AppendCommand(*group, item, write, buffer, callerSize, cell, resultOut, byteCount);
}

uint32_t CTwincatAds::DirectAddItem(const CAdsItem& item, bool write, void* buffer, int32_t givenSize,
                                    uint32_t* resultOut, uint32_t* byteCount, CCellSink* cell) {
    // A negative size keeps only its low 24 bits: -1 becomes 0xFFFFFF, which is 16777215 bytes.
    const uint32_t callerSize =
        givenSize < 0 ? static_cast<uint32_t>(givenSize) & 0xFFFFFF : static_cast<uint32_t>(givenSize);
    std::lock_guard lock(groupsMutex_);
    return AppendCommand(direct_, item, write, buffer, callerSize, cell, resultOut, byteCount);
}

int CTwincatAds::DirectExecute() {
    // processGroup locks the same mutex again, so groupsMutex_ has to be recursive. The commands
    // stay listed until DirectClear.
    std::lock_guard lock(groupsMutex_);
    return processGroup(&direct_);
}

void CTwincatAds::DirectClear() {
    std::lock_guard lock(groupsMutex_);
    direct_.Clear();
}

int CTwincatAds::GroupExecute(int handle, int32_t cycleMs) {
    std::unique_lock lock(groupsMutex_);
    CoEList* group = pool_.Find(handle);
    if (!group) {
        lastAdsCode_ = kNoGroup;
        return static_cast<int>(kNoGroup);
    }
    if (cycleMs <= 0) return processGroup(group);
    if (group->commands.empty()) return 0;
    static thread_local std::minstd_rand random(std::random_device{}());
    const uint32_t cycle = static_cast<uint32_t>(cycleMs);
    group->periodMs = cycle;
    // The first run falls at a random point of the period, so groups started together do not all
    // come due at once: a cycle of 100 gives a delay of 0 to 100 ms.
    group->nextDueMs = clock_->NowMs() + static_cast<int64_t>(random() % (cycle + 1));
    group->cyclic = true;
    if (std::find(runList_.begin(), runList_.end(), handle) == runList_.end()) runList_.push_back(handle);
    // Released first because StartGroupThread may join a finished thread and start one that needs
    // this mutex itself.
    lock.unlock();
    if (!threadAlive_) StartGroupThread();
    return 0;
}

int CTwincatAds::GroupStop(int handle) {
    if (!GroupExists(handle)) {
        lastAdsCode_ = kNoGroup;
        return static_cast<int>(kNoGroup);
    }
    // The thread confirms a pause between passes, so the flag changes while no pass runs. The
    // handle stays in runList_ until ThreadGroups sees cyclic false and drops it.
    if (StopGroupThread(2000)) {
        {
            std::lock_guard lock(groupsMutex_);
            if (CoEList* group = pool_.Find(handle)) group->cyclic = false;
        }
        if (threadAlive_) {
            requestedState_ = RunningState();
            threadEvent_.Set();
        }
    }
    return 0;
}

void CTwincatAds::GroupRemove(int handle) {
    // The flag is copied and the lock let go, because the thread must still be able to take
    // groupsMutex_ to finish its pass and confirm the pause.
    bool cyclic = false;
    {
        std::lock_guard lock(groupsMutex_);
        CoEList* group = pool_.Find(handle);
        if (!group) return;
        cyclic = group->cyclic;
    }
    if (threadAlive_ && cyclic) {
        StopGroupThread(2000);
        {
            std::lock_guard lock(groupsMutex_);
            if (CoEList* group = pool_.Find(handle)) group->cyclic = false;
        }
        requestedState_ = RunningState();
        threadEvent_.Set();
    }
    std::lock_guard lock(groupsMutex_);
    if (CoEList* group = pool_.Find(handle)) {
        group->removed = true;
        group->cyclic = false;
    }
    pool_.Give(handle - 1);
}

int CTwincatAds::GroupRemoveAll() {
    // Ended before the lock is taken: a join with groupsMutex_ held could wait forever.
    EndGroupThread();
    std::lock_guard lock(groupsMutex_);
    runList_.clear();
    pool_.GiveAll();
    return 0;
}

int CTwincatAds::GroupClearCommands(int handle) {
    std::lock_guard lock(groupsMutex_);
    if (CoEList* group = pool_.Find(handle)) group->commands.clear();
    return 0;
}

int CTwincatAds::GroupRemoveCommand(int handle, uint32_t sequence) {
    std::lock_guard lock(groupsMutex_);
    if (CoEList* group = pool_.Find(handle)) {
        auto& c = group->commands;
        c.erase(
            std::remove_if(c.begin(), c.end(), [&](const auto& cmd) { return cmd->sequence == sequence; }),
            c.end());
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// One pass

void CTwincatAds::RunCommand(CoECommand& command) {
    // The wire size may differ from the caller's buffer: the exchange goes through a local
    // buffer so that neither side is read or written past its end.
    uint8_t local[256];
    std::vector<uint8_t> large;
    uint8_t* wire = local;
    if (command.size > sizeof local) {
        large.resize(command.size);
        wire = large.data();
    }
    const uint32_t shared = std::min(command.size, command.callerSize);
    bool ok = false;
    uint32_t count = 0;
    if (command.write) {
        // Bytes the caller does not supply go out as zero: a single 05 for a 2-byte object is sent
        // as 05 00. Surplus caller bytes are left out.
        std::memset(wire, 0, command.size);
        if (command.buffer && shared) std::memcpy(wire, command.buffer, shared);
        ok = SyncWriteReq(command.indexOffset, command.size, wire);
        count = command.size;
    } else {
        ok = SyncReadReq(command.indexOffset, command.size, wire, &count);
        if (ok && command.cell && command.size <= 4) {
            // The cell's word, widened as a caller's four bytes would be, handed over whole.
            uint8_t word[4] = {};
            std::memcpy(word, wire, std::min<uint32_t>(count, 4));
            // A signed 2-byte FE FF becomes FE FF FF FF, so the cell gets -2 as a 32-bit word. A
            // short answer is not widened, and its missing bytes stay zero.
            if (count == command.size && (command.size == 1 || command.size == 2))
                Widen(word, command.size, 4, command.isSigned);
            command.cell->StoreReading(static_cast<uint32_t>(word[0] | word[1] << 8 | word[2] << 16 |
                                                             static_cast<uint32_t>(word[3]) << 24),
                                       CCellSink::kValid);
        } else if (ok && command.buffer) {
            const uint32_t n = std::min(count, command.callerSize);
            std::memcpy(command.buffer, wire, n);
            if (command.callerSize > command.size && command.callerSize <= 4 && count == command.size &&
                (command.size == 1 || command.size == 2))
                Widen(static_cast<uint8_t*>(command.buffer), command.size, command.callerSize,
                      command.isSigned);
        }
    }
    if (ok) {
        command.result = 0;
        if (command.resultOut) *command.resultOut = 0;
        if (command.byteCount) *command.byteCount = count;
        return;
    }
    // The code moves into the command and is then cleared, so one failed exchange does not fail
    // the pass. Callers that get 0 from processGroup still have to look at each command's result.
    command.result = lastAdsCode_;
    if (command.resultOut) *command.resultOut = lastAdsCode_;
    if (lastAdsCode_ == 0x700) ++errorCounter_;
    lastAdsCode_ = 0;
}

int CTwincatAds::processGroup(CoEList* group) {
    if (!connected_) {
        ++errorCounter_;
        lastAdsCode_ = kNotConnected;
        return static_cast<int>(kNotConnected);
    }
    if (!channelLock_.Wait(kLockTimeoutMs)) {
        LogError("processGroup()", kBusy);
        // Nothing ran: the caller must not take the group's old results for new ones.
        return static_cast<int>(kBusy);
    }
    std::lock_guard lock(groupsMutex_);
    // The pass reports its own outcome, never a failure left by an earlier exchange.
    lastAdsCode_ = 0;
    bool overrun = false;
    for (auto& command : group->commands) {
        // Commands after an overrun are marked but not sent, so a stalled device costs one long
        // wait, not one per command.
        if (overrun) {
            command->result = kOverrun;
            if (command->resultOut) *command->resultOut = kOverrun;
            continue;
        }
        const int64_t start = clock_->NowMs();
        RunCommand(*command);
        // The budget holds for each command, not for the pass: with 500 ms, ten commands of 400 ms
        // all fit, and exactly 500 still does. An overrun replaces the result RunCommand set,
        // though a value read may already be delivered.
        if (clock_->NowMs() - start > static_cast<int64_t>(group->budgetMs)) {
            LogError("processGroup()", kOverrun);
            ++errorCounter_;
            overrun = true;
            command->result = kOverrun;
            if (command->resultOut) *command->resultOut = kOverrun;
        }
    }
    channelLock_.Set();
    const int result = static_cast<int>(lastAdsCode_);
    lastResult = static_cast<uint32_t>(result);
    return result;
}

// ---------------------------------------------------------------------------------------
// Group thread

bool CTwincatAds::StartGroupThread() {
    if (thread_.IsRunning()) return true;
    thread_.Join();
    requestedState_ = RunningState();
    // Set before the start because the thread clears it on its way out; set afterwards, it could
    // hide that a short run has already ended.
    threadAlive_ = 1;
    threadEvent_.Set();
    if (!thread_.Start("CTwincatAds::ThreadGroups",
                       [this](platform::StopToken& token) { ThreadGroups(this, token); })) {
        threadAlive_ = 0;
        return false;
    }
    return true;
}

void CTwincatAds::ThreadGroups(CTwincatAds* self, platform::StopToken& token) {
    bool ranAny = true;
    while (self->requestedState_ != kStateStop && !token.StopRequested()) {
        const uint32_t state = self->requestedState_;
        // Published at the top of the loop, where no pass is in progress, which is why
        // StopGroupThread can take kStatePause as a sign that the groups are at rest.
        self->currentState_ = state;
        if (state != kStateRun) {
            self->threadEvent_.Wait(1000);
            continue;
        }
        {
            std::lock_guard lock(self->groupsMutex_);
            // With nothing left to run the thread ends itself, and StartGroupThread later joins it
            // before starting another.
            if (self->runList_.empty()) break;
        }
        if (!ranAny) self->threadEvent_.Wait(10);
        ranAny = false;
        std::vector<int> handles;
        {
            std::lock_guard lock(self->groupsMutex_);
            // A copy, because the loop below erases dead handles from runList_ while it walks
            // through them.
            handles = self->runList_;
        }
        for (int handle : handles) {
            if (self->requestedState_ != kStateRun) break;
            std::lock_guard lock(self->groupsMutex_);
            CoEList* group = self->pool_.Find(handle);
            if (!group || !group->cyclic) {
                auto& list = self->runList_;
                list.erase(std::remove(list.begin(), list.end(), handle), list.end());
                continue;
            }
            const int64_t now = self->clock_->NowMs();
            if (now < group->nextDueMs) continue;
            // Counted from now, not from the missed due time: a group with period 100, due at 1000
            // and reached at 1012, runs next at 1112. Late groups slip and do not run twice to
            // catch up.
            group->nextDueMs = now + group->periodMs;
            ranAny = true;
            const int rc = self->processGroup(group);
            // After a pass that never began, the result fields would still be those of an earlier
            // one, so the cells are left alone.
            if (rc == 0 && group->notify)
                for (auto& command : group->commands)
                    if (command->cell && command->result > 0)
                        command->cell->StoreStatus(CCellSink::kReadError);
        }
        ++self->passes_;
        self->threadEvent_.Wait(10);
    }
    self->currentState_ = kStateStop;
    self->threadAlive_ = 0;
}

bool CTwincatAds::StopGroupThread(uint32_t ms) {
    if (!threadAlive_) return true;
    requestedState_ = kStatePause;
    threadEvent_.Set();
    // The deadline runs on the system clock, not on clock_. When it expires the pause request
    // stays in force, so a slow thread may still pause later.
    const int64_t end = platform::SystemClock().NowMs() + ms;
    for (;;) {
        if (currentState_ == kStatePause || !threadAlive_) return true;
        if (platform::SystemClock().NowMs() >= end) return false;
        platform::SystemClock().SleepMs(10);
    }
}

bool CTwincatAds::PauseGroupThread(uint32_t ms) {
    held_ = true;
    return StopGroupThread(ms);
}

void CTwincatAds::ResumeGroupThread() {
    held_ = false;
    if (!threadAlive_) return;
    requestedState_ = kStateRun;
    threadEvent_.Set();
}

void CTwincatAds::EndGroupThread() {
    if (thread_.IsRunning()) {
        requestedState_ = kStateStop;
        threadEvent_.Set();
        // Two bounded waits, of 2 and 5 seconds, come before the log entry and the wait without
        // limit.
        if (!thread_.JoinFor(2000)) {
            requestedState_ = kStateStop;
            threadEvent_.Set();
            if (!thread_.JoinFor(5000)) {
                // Never freed under a running thread: wait for it whatever it takes.
                DebugLog().Write("CTwincatAds::ThreadGroups did not stop in time");
                thread_.RequestStop();
                thread_.Join();
            }
        }
    }
    thread_.Join();
    threadAlive_ = 0;
}

}  // namespace transport
