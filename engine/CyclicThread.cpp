/*
 * Reads and writes registered drive values in the background, each at its own period, and notifies
 * owners of changed readings. Callers fill an item table; the thread groups it into blocks,
 * executes those that are due and stores results in the entries' holders or memory. Callers
 * request a state (0 end, 1 run, 2 stand still) and wait until the thread reports it. Table
 * changes reach the blocks only at a switch to state 1. Locks nest as control, table, then state
 * or node; the table lock is released around wire calls and before waiting for a state.
 */
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

#include "engine/BridgeChannelDriver.h"
#include "engine/ChannelOnWire.h"
#include "engine/CyclicThread.h"
#include "engine/EngineCodes.h"
#include "engine/Groups.h"
#include "engine/Main.h"
#include "engine/MainBackground.h"
#include "engine/NodeLock.h"
#include "engine/RegisterRuns.h"
#include "engine/Vocabolario.h"
#include "foundation/ProgramFolders.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/Prompt.h"
#include "platform/WireTell.h"

using namespace foundation;
using namespace transport;

namespace engine {

using namespace engine_code;

namespace {

constexpr const char* kThreadName = "Main::CyclicThread";
// Entries added each time the table is full; growing needs a pause of the thread, so it is done in
// bulk.
constexpr size_t kTableGrowth = 50;
// Multiplied by the step this gives 500 * 10 = 5000 ms, the time Stop allows the thread to end.
constexpr int kHandshakeSteps = 500;
constexpr uint32_t kHandshakeStepMs = 10;
constexpr uint32_t kPassSleepMs = 10;

// Output is cut at 511 characters. Arguments go straight to snprintf, so strings must be passed as
// C pointers.
template <typename... Args>
std::string Format(const char* format, Args... args) {
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// Replaces the whole file; nothing is appended to an earlier log.
void WriteLines(const std::filesystem::path& file, const std::string& text) {
    std::string error;
    platform::WriteFileAtomic(file, text, &error);  // a log that cannot be written is skipped
}

}  // namespace

// ---- time and state --------------------------------------------------------------------------

CCyclicThread::CCyclicThread(CMain& engine) : engine_(engine) {}

// The thread's body uses this object's members, so it must have ended before they are destroyed.
CCyclicThread::~CCyclicThread() {
    Join();
}

// The base is rounded down to a full second: a clock at 12345 ms gives base 12000, and times then
// count from 345. Due times already in the table are not converted.
void CCyclicThread::SetClock(platform::Clock& clock) {
    clock_ = &clock;
    baseMs_ = clock.NowMs() / 1000 * 1000;
}

int64_t CCyclicThread::NowMs() const {
    return clock_->NowMs() - baseMs_.load();
}

// Evaluated afresh at each use, so a change of the current node or channel switches an entry
// between its two rates without touching the table.
bool CCyclicThread::IsSelected(uint8_t nodeId, int channel) const {
    return nodeId == engine_.CurrentNodeId() && channel == engine_.CurrentChannel();
}

// Woken by the thread's change of state; at most 5 s, and gives up early (within a step) when
// the thread has ended.
bool CCyclicThread::WaitState(int wanted, uint32_t limitMs) {
    // Measured on the steady clock, not on the replaceable one, so the limit is real time whatever
    // clock drives the due times.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    std::unique_lock lock(stateMutex_);
    while (state_.load() != wanted && thread_.IsRunning() && std::chrono::steady_clock::now() < deadline)
        stateCv_.wait_for(lock, std::chrono::milliseconds(kHandshakeStepMs),
                          [&] { return state_.load() == wanted; });
    // Looks once more after the loop, so a state reached at the very deadline still counts as
    // success.
    return state_.load() == wanted;
}

// A new request wakes the thread from its sleep between passes.
void CCyclicThread::SetRequest(int request) {
    {
        // Changed under the mutex although other places read it without: otherwise the change
        // could fall between a sleeper's test and its sleep, and the notification would be lost.
        std::lock_guard lock(stateMutex_);
        request_ = request;
    }
    stateCv_.notify_all();
}

void CCyclicThread::SetState(int state) {
    {
        std::lock_guard lock(stateMutex_);
        state_ = state;
    }
    stateCv_.notify_all();
}

void CCyclicThread::RequestThreadStop() {
    // The stop flag is not guarded by the state mutex. Taking that mutex briefly afterwards
    // ensures that a thread which tested the flag too early is already waiting when the
    // notification arrives.
    thread_.RequestStop();
    { std::lock_guard lock(stateMutex_); }
    stateCv_.notify_all();
}

// Freed entries stay in the table as gaps, so count_ is the end of the used range and not the
// number of items.
size_t CCyclicThread::ItemCount() {
    std::lock_guard table(tableMutex_);
    size_t n = 0;
    for (size_t i = 0; i < count_; ++i)
        if (items_[i].InUse()) ++n;
    return n;
}

// Each successful call needs its own Resume or Start. A result of -1 needs none, since the failed
// pause has already withdrawn itself.
int CCyclicThread::Pause() {
    std::lock_guard lock(controlMutex_);
    return PauseLocked();
}

// The limit covers both the wait for the control lock and the wait for the thread: of 80 ms, 30
// spent on the lock leave 50 for the pause. Giving up at the lock leaves the pause depth
// unchanged.
int CCyclicThread::PauseWithin(uint32_t limitMs) {
    const auto begin = std::chrono::steady_clock::now();
    std::unique_lock lock(controlMutex_, std::defer_lock);
    // Tried in steps rather than with a timed lock, which the thread sanitizer does not follow.
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() - begin >= std::chrono::milliseconds(limitMs)) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    return PauseLocked(limitMs - std::min<uint32_t>(limitMs, static_cast<uint32_t>(spent.count())));
}

// Pauses nest: an operation that pauses inside another one's pause (a buffer upload inside a
// whole capture, a cell access inside a drive operation) finds the thread standing and leaves it
// standing when it resumes; only the outermost resume sets the thread going again.
int CCyclicThread::PauseLocked(uint32_t limitMs) {
    // Counted even when no thread is running, so that pause and resume stay paired whatever the
    // thread does in between.
    ++pauseDepth_;
    if (!thread_.IsRunning()) return 0;
    // The state to return to is saved by the outermost pause only; saving it again in a nested one
    // would store 2, and the last resume would leave the thread standing.
    if (request_.load() != 2) {
        saved_ = state_.load();
        SetRequest(2);
    }
    // The pass under way ends first: one time-out of a silent drive. A pause that gives up within
    // what a user notices never waits one out.
    constexpr uint32_t kUnnoticedMs = 100;
    const platform::WireCall wire("a pause of the cyclic reads",
                                  limitMs > kUnnoticedMs && state_.load() != 2 && ChannelOnWire(engine_, -1));
    // On failure the pause request is taken back, unless another pause still holds it, so the
    // thread does not come to a halt later with nobody left to resume it.
    if (WaitState(2, limitMs)) return 0;
    // The caller does not resume a pause that failed: it holds no share of it.
    if (--pauseDepth_ == 0) SetRequest(saved_.load());
    return -1;
}

int CCyclicThread::Resume() {
    std::lock_guard lock(controlMutex_);
    return ResumeLocked();
}

// With depth 2 the first call only lowers it to 1; the second restores the saved request and waits
// for the thread to take it up. A call without a pause requests the saved state again.
int CCyclicThread::ResumeLocked() {
    if (pauseDepth_ > 1) {
        --pauseDepth_;
        return 0;
    }
    pauseDepth_ = 0;
    if (!thread_.IsRunning()) return 0;
    SetRequest(saved_.load());
    return WaitState(request_.load()) ? 0 : -1;
}

int CCyclicThread::Start() {
    std::lock_guard lock(controlMutex_);
    return StartLocked();
}

int CCyclicThread::StartLocked() {
    // A start ends the caller's own pause; another holder's pause goes on.
    if (pauseDepth_ > 1) {
        --pauseDepth_;
        return 0;
    }
    pauseDepth_ = 0;
    {
        // Confined to its own block: the thread needs the table lock to rebuild its blocks, and
        // holding it during the wait below would stall both sides. With an empty table no thread
        // is started, and that counts as success.
        std::lock_guard table(tableMutex_);
        if (count_ == 0) return 0;
    }
    // Must precede the creation of the thread, whose body ends at once when it finds request 0.
    SetRequest(1);
    saved_ = 1;
    if (!thread_.IsRunning()) {
        // A new thread has to see a state different from the request; that difference is what
        // makes it build its blocks and report state 1.
        state_ = 0;
        if (!thread_.Start(kThreadName, [this](platform::StopToken& token) { Body(token); }))
            return engine_.SetError(kCyclicCreate, engine_text::kCyclicCreate);
    }
    return WaitState(1) ? 0 : -1;
}

// Ends the thread whatever the pause depth, then empties the table. If the thread does not end in
// time the table is kept, since the thread may still use it, and an error is returned.
int CCyclicThread::Stop() {
    std::lock_guard lock(controlMutex_);
    SetRequest(0);
    saved_ = 0;
    pauseDepth_ = 0;
    RequestThreadStop();
    if (!thread_.JoinFor(kHandshakeSteps * kHandshakeStepMs))
        return engine_.SetError(kCyclicTerminate, engine_text::kCyclicTerminate);
    FreeItemsLocked();
    baseMs_ = clock_->NowMs() / 1000 * 1000;
    // The thread clears its blocks when it ends; this makes the next start build them again.
    groupsModified_ = true;
    return 0;
}

void CCyclicThread::FreeItems() {
    std::lock_guard lock(controlMutex_);
    FreeItemsLocked();
}

void CCyclicThread::FreeItemsLocked() {
    std::lock_guard table(tableMutex_);
    // While the thread may be working, entries are only blanked and the vector keeps its storage.
    // When it stands still or has ended, the memory is given back as well.
    if (thread_.IsRunning() && state_.load() != 2) {
        // A thread still busy on the wire looks its entries up again under the table lock after
        // each call, so they can go now; the table keeps its size (its blocks count in it). Their
        // holders are freed by their owners as soon as this returns.
        for (size_t i = 0; i < count_; ++i) items_[i] = CCyclicItem();
        count_ = 0;
        return;
    }
    items_.clear();
    items_.shrink_to_fit();
    count_ = 0;
}

// Waits without a limit, unlike Stop, and keeps the item table.
void CCyclicThread::Join() {
    std::lock_guard lock(controlMutex_);
    SetRequest(0);
    RequestThreadStop();
    thread_.Join();
}

// The control lock passes into the returned object, so several changes form one step and other
// callers' Start, Pause or AddItem wait until it lets go. Its methods therefore use the Locked
// variants; the public ones would wait for a lock their own caller holds.
CCyclicThread::CEdit CCyclicThread::Edit() {
    std::unique_lock lock(controlMutex_);
    const bool paused = PauseLocked() == 0;
    return CEdit(*this, std::move(lock), paused);
}

void CCyclicThread::CEdit::FreeItems() {
    owner_->FreeItemsLocked();
    // The blocks still hold indexes of the entries just removed, so they must be rebuilt before
    // they are used with a refilled table.
    owner_->groupsModified_ = true;
}

void CCyclicThread::CEdit::AddGroup(CGroup& group, uint8_t nodeId, int channelIndex) {
    owner_->AddGroupLocked(group, nodeId, channelIndex);
}

int CCyclicThread::CEdit::Start() {
    return owner_->StartLocked();
}

// ---- the item table --------------------------------------------------------------------------

int CCyclicThread::AddItem(const VocabularyItem& item, void* value, const CCyclicItemRequest& request,
                           uint8_t nodeId, int channelIndex, bool write) {
    std::lock_guard lock(controlMutex_);
    return AddItemLocked(item, value, request, nodeId, channelIndex, write);
}

// Registers an item, or adds a registration to an equal one. The caller must hold the control lock
// but not the table lock. A new entry takes the first gap or the end of the table, and a full
// table grows during a pause.
int CCyclicThread::AddItemLocked(const VocabularyItem& item, void* value, const CCyclicItemRequest& request,
                                 uint8_t nodeId, int channelIndex, bool write) {
    // A rate of 0 means "not executed", so an entry with both at 0 would never run.
    if (request.rateSelected == 0 && request.rateNotSelected == 0)
        return engine_.SetError(kBadCyclicRequest, engine_text::kBothRatesZero);
    if (!write && !item.IsReadable()) return engine_.SetError(kNotReadable, engine_text::kNotReadable);
    if (write && !item.IsWritable()) return engine_.SetError(kNotWritable, engine_text::kNotWritable);
    if (request.notifyMessage != 0 && !platform::IsSinkRegistered(request.notifyWindow))
        return engine_.SetError(kBadCyclicRequest, engine_text::kNoNotifyWindow);

    // With a holder the value pointer is stored as null, so the search below has to compare
    // against null too.
    void* const target = request.holder ? nullptr : value;
    std::unique_lock table(tableMutex_);
    // Equal means the same name, destination, node, channel, direction and notify reference. Such
    // a request shares the existing entry: a shorter selected rate is taken over, while its other
    // rate, execution count and notification settings are not.
    for (size_t i = 0; i < count_; ++i) {
        CCyclicItem& e = items_[i];
        if (!e.InUse() || e.name != item.name || e.value != target || e.holder != request.holder ||
            e.channel != channelIndex || e.nodeId != nodeId || e.IsWrite() != write ||
            e.notifyRef != request.notifyRef)
            continue;
        if (request.rateSelected < e.rateSelected) {
            e.rateSelected = request.rateSelected;
            groupsModified_ = true;
        }
        // The count stops at 15, so further equal requests still succeed but are no longer
        // counted.
        if (e.registrations < CCyclicItem::kMaxRegistrations) ++e.registrations;
        return 0;
    }

    size_t slot = count_;
    for (size_t i = 0; i < count_; ++i) {
        if (!items_[i].InUse()) {
            slot = i;
            break;
        }
    }
    if (slot == count_ && count_ == items_.size()) {
        // The thread's blocks refer to the table: it grows only while the thread stands still.
        table.unlock();
        // The table lock has been released first because the thread needs it to finish its pass; a
        // pause requested while holding it could not complete until the limit ran out.
        const bool wasRunning = thread_.IsRunning() && state_.load() == 1;
        if (wasRunning && PauseLocked() != 0)
            return engine_.SetError(kCyclicNotPaused, engine_text::kCyclicNotPaused);
        table.lock();
        // A failed resize leaves the table as it was, so the thread can simply be resumed and the
        // request refused.
        try {
            items_.resize(items_.size() + kTableGrowth);
        } catch (const std::bad_alloc&) {
            table.unlock();
            if (wasRunning) ResumeLocked();
            return engine_.SetError(kTooManyCyclicItems, engine_text::kTooManyCyclicItems);
        }
        // Resuming waits for the thread, which may take the table lock to rebuild its blocks,
        // hence the unlock around it. The slot stays valid because the control lock keeps other
        // callers from adding or removing entries.
        if (wasRunning) {
            table.unlock();
            ResumeLocked();
            table.lock();
        }
    }
    if (slot == count_) ++count_;
    CCyclicItem& e = items_[slot];
    // Clears everything a former occupant of the slot left behind before the new fields are set.
    e = CCyclicItem();
    e.nodeId = nodeId;
    e.channel = channelIndex;
    e.notifyRef = request.notifyRef;
    e.holder = request.holder;
    e.itemId = item.id;
    e.name = item.name;
    e.modbusAddress = item.modbusAddress;
    e.value = target;
    // Values are copied to and from a 32-bit word, so a size outside 1 to 4 would run past that
    // word; it becomes 4.
    e.valueSize =
        static_cast<uint8_t>(request.valueSize >= 1 && request.valueSize <= 4 ? request.valueSize : 4);
    e.size = static_cast<uint8_t>(std::min<uint32_t>(item.size, 255));
    // The first-pass mark makes the first successful reading count as a change even if it equals
    // what the caller's memory already holds. A write entry of sign class 1 gets 1 | 2 | 4 = 7.
    e.flags = static_cast<uint8_t>(CCyclicItem::kFirstPass | (write ? CCyclicItem::kWrite : 0) |
                                   (item.Sign() << CCyclicItem::kSignShift));
    e.registrations = 1;
    e.rateSelected = request.rateSelected;
    e.rateNotSelected = request.rateNotSelected;
    e.remaining = request.remaining;
    e.notifyMessage = request.notifyMessage;
    e.notifyWindow = request.notifyWindow;
    const bool selected = IsSelected(nodeId, channelIndex);
    // The first execution comes one full period from now, not at once.
    e.dueMs = NowMs() + (selected ? e.rateSelected : e.rateNotSelected);
    groupsModified_ = true;
    return 0;
}

int CCyclicThread::AddGroup(CGroup& group, uint8_t nodeId, int channelIndex) {
    std::lock_guard lock(controlMutex_);
    AddGroupLocked(group, nodeId, channelIndex);
    return 0;
}

void CCyclicThread::AddGroupLocked(CGroup& group, uint8_t nodeId, int channelIndex) {
    // A refused variable leaves the engine's error set, but the remaining ones are still added.
    for (const _Variable& v : group.Variables()) {
        if (!v.used) continue;
        CCyclicItemRequest request;
        // A negative cycle time becomes 0, and with the other rate also 0 AddItemLocked refuses
        // the variable.
        request.rateSelected = static_cast<uint32_t>(std::max<int32_t>(group.cycleMs, 0));
        // Group variables are executed only while their node and channel are the current ones.
        request.rateNotSelected = 0;
        request.remaining = 0;
        request.notifyMessage = static_cast<uint16_t>(group.notifyMessage);
        request.notifyWindow = group.notifyWindow;
        // The notification carries the holder when there is one, otherwise the variable's result
        // pointer, so the receiver can tell which variable changed.
        request.notifyRef = v.holder ? static_cast<void*>(v.holder) : v.result;
        request.holder = v.holder;
        request.valueSize = static_cast<uint8_t>(v.size >= 1 && v.size <= 4 ? v.size : 4);
        AddItemLocked(v.item, v.value, request, nodeId, channelIndex, v.IsWrite());
    }
}

// After a change of selection, selected entries are brought forward and the others put off. At
// time 1000 a selected entry with rate 200 and due time 5000 becomes due at 1200. Blocks copy
// these times when they are rebuilt.
void CCyclicThread::Retime() {
    std::lock_guard table(tableMutex_);
    const int64_t now = NowMs();
    for (size_t i = 0; i < count_ && items_[i].InUse(); ++i) {
        CCyclicItem& e = items_[i];
        if (IsSelected(e.nodeId, e.channel)) {
            if (e.rateSelected) e.dueMs = std::min<int64_t>(e.dueMs, now + e.rateSelected);
        } else if (e.rateNotSelected) {
            e.dueMs = std::max<int64_t>(e.dueMs, now + e.rateNotSelected);
        }
    }
}

// ---- blocks ----------------------------------------------------------------------------------

void CCyclicThread::RebuildBlocks() {
    // Runs on the thread itself, which is why the blocks cannot change in the middle of a pass.
    // Register runs are formed for one node only, that of the first entry in use; entries of other
    // nodes get blocks of their own.
    std::lock_guard table(tableMutex_);
    blocks_.clear();
    const CCyclicItem* first = nullptr;
    for (size_t i = 0; i < count_ && !first; ++i)
        if (items_[i].InUse()) first = &items_[i];
    if (!first) return;

    const uint8_t blockNodeId = first->nodeId;
    const int blockChannel = first->channel;
    CNodo* node = engine_.FindNodeQuiet(blockNodeId, blockChannel);
    CChannel* channel = engine_.Channel(blockChannel);
    const int type = channel ? channel->type : channel_type::kOffline;
    CVocabolario* vocabulary = nullptr;
    // Stays true when the node is unknown or cannot be locked, which rules out register runs for
    // it.
    bool simulated = true;
    if (const CNodeLock held = node ? CNodeLock(*node) : CNodeLock()) {
        simulated = held->simulated != 0;
        vocabulary = engine_.Vocabulary(held->vocabularyIndex);
    }
    const bool pack = node && !simulated && (type == channel_type::kSerial || type == channel_type::kBox) &&
                      vocabulary && vocabulary->compact != 0;

    std::vector<size_t> runList;
    for (size_t i = 0; i < count_; ++i) {
        const CCyclicItem& e = items_[i];
        if (!e.InUse()) continue;
        // Runs take readable values of 1 to 4 bytes with a register address. Writes, longer values
        // and entries without an address are executed one by one.
        if (pack && !e.IsWrite() && e.size >= 1 && e.size < 5 && e.modbusAddress != 0 &&
            e.nodeId == blockNodeId && e.channel == blockChannel) {
            runList.push_back(i);
            continue;
        }
        // A block of its own is timed by its own node: timed by the first entry's node, the current
        // node's items would go unread whenever another node's entry came first in the table.
        auto block = std::make_unique<COggettoCiclico>();
        block->nodeId = e.nodeId;
        block->channel = e.channel;
        block->address = e.modbusAddress;
        block->size = e.size;
        block->write = e.IsWrite() ? 1 : 0;
        block->dueMs = e.dueMs;
        block->rateSelected = e.rateSelected;
        block->rateNotSelected = e.rateNotSelected;
        block->items.push_back(i);
        blocks_.push_back(std::move(block));
    }
    // Runs are formed over ascending addresses, and entries with equal addresses keep their table
    // order. The candidates are made in this same order, so a span's first and last are positions
    // in runList.
    std::stable_sort(runList.begin(), runList.end(),
                     [&](size_t a, size_t b) { return items_[a].modbusAddress < items_[b].modbusAddress; });
    std::vector<RunCandidate> candidates;
    for (size_t i : runList) candidates.push_back({items_[i].modbusAddress, items_[i].size});
    // The thread stays strictly below the halved compact value.
    const unsigned half = vocabulary ? vocabulary->compact / 2u : 0u;
    const unsigned maxRegisters = std::min<unsigned>(half > 0 ? half - 1 : 0, kMaxReadRunRegisters);
    for (const RunSpan& span : FormRegisterRuns(candidates, maxRegisters, false, vocabulary)) {
        auto block = std::make_unique<COggettoCiclico>();
        block->nodeId = blockNodeId;
        block->channel = blockChannel;
        block->address = span.address;
        // The size is kept in one byte, so it is capped at 255; this also keeps a run within the
        // 256-byte buffer of ExecuteBlock.
        block->size = static_cast<uint8_t>(std::min<unsigned>(span.registers * 2u, 255));
        block->run = true;
        // Starting points for the minimum and maximum taken over the members. Members with rates
        // 200/0 and 500/2000 give a run read every 200 ms while selected and every 2000 ms
        // otherwise, so one member with an unselected rate keeps the whole run being read.
        block->rateSelected = 100000;
        block->rateNotSelected = 0;
        block->dueMs = INT64_MAX;
        for (size_t k = span.first; k <= span.last; ++k) {
            const CCyclicItem& e = items_[runList[k]];
            block->rateSelected = std::min(block->rateSelected, e.rateSelected);
            block->rateNotSelected = std::max(block->rateNotSelected, e.rateNotSelected);
            // The run is due as soon as its earliest member is.
            block->dueMs = std::min(block->dueMs, e.dueMs);
            block->items.push_back(runList[k]);
        }
        blocks_.push_back(std::move(block));
    }
}

namespace {

// Posted, not sent, so the thread does not wait for the receiver while it holds the table lock.
void PostChange(const CCyclicItem& e) {
    if (e.notifyMessage)
        platform::PostMessage(e.notifyWindow, e.notifyMessage, reinterpret_cast<std::uintptr_t>(e.notifyRef),
                              0);
}

void SetHolderStatus(const CCyclicItem& e, uint8_t status) {
    if (e.holder) e.holder->SetStatus(status);
}

uint32_t LowBytes(uint32_t word, size_t bytes) {
    // Four bytes need their own case because shifting a 32-bit value by 32 is undefined. Two bytes
    // of 0x12345678 give 0x5678.
    return bytes >= 4 ? word : word & ((1u << (8 * bytes)) - 1);
}

}  // namespace

void CCyclicLog::Executed() {
    if (!On()) return;
    // Counts executed blocks, not passes. The collected lines go to the file in one piece when the
    // last requested block is done.
    if (--remaining > 0 || lines.empty()) return;
    std::string text;
    for (const std::string& l : lines) text += l;
    WriteLines(platform::TempFolder() / "CyclicReads.log", text);
    lines.clear();
}

// Under the table lock. None of the node's values can be read any more: every one says so at
// once, not when its own block is next due (a pause or a lost-link prompt may come first), and
// the rest of the pass does not ask the node again.
void CCyclicThread::MarkNodeUnread(uint8_t nodeId, int channel, SilentNodes& silent) {
    // The set lives for one pass, so the node is asked again in the next one. Write entries keep
    // their holder status, as their value comes from the caller and not from the node.
    silent.insert({nodeId, channel});
    for (size_t i = 0; i < count_; ++i) {
        const CCyclicItem& e = items_[i];
        if (e.InUse() && !e.IsWrite() && e.nodeId == nodeId && e.channel == channel)
            SetHolderStatus(e, CCellHolder::kReadError);
    }
}

// Runs block `index`; the table lock is held only while items are read or updated.
void CCyclicThread::ExecuteBlock(size_t index, CCyclicLog& log, SilentNodes& silent) {
    {
        std::unique_lock table(tableMutex_);
        if (index >= blocks_.size()) return;
        COggettoCiclico& block = *blocks_[index];
        // Copied out while the lock is held, because it is released during the wire call.
        const bool run = block.run;
        const uint16_t start = block.address;
        const uint8_t size = block.size;
        const uint8_t nodeId = block.nodeId;
        const int channel = block.channel;
        const std::vector<size_t> members = block.items;

        if (!run) {
            const size_t i = members.front();
            // The entry may have been freed since the blocks were built, leaving its index behind
            // in the block.
            if (i >= count_ || !items_[i].InUse()) return;
            // A copy for use without the lock; changes that must last go through the table entry
            // itself.
            CCyclicItem e = items_[i];
            const bool skip = silent.count({e.nodeId, e.channel}) != 0;
            // The holder may be unregistered and destroyed while the wire call runs: after the
            // table lock is taken again it is touched only if the entry still names it.
            const auto stillOurs = [&] {
                if (i >= count_) return false;
                const CCyclicItem& now = items_[i];
                return now.InUse() && now.holder == e.holder && now.value == e.value && now.name == e.name;
            };
            bool unanswered = false;
            if (e.IsWrite()) {
                log.Add(Format("\r\n%" PRId64 " : scrivo '%s' %p", NowMs(), e.name.c_str(), e.value));
                // Zeroed first, so a value shorter than 4 bytes reaches WriteCell with its upper
                // bytes at 0. It is fetched before the unlock, while the entry's holder is still
                // registered.
                uint32_t word = 0;
                if (e.holder)
                    word = e.holder->Value();
                else if (e.value)
                    std::memcpy(&word, e.value, e.valueSize);
                table.unlock();
                if (!skip) engine_.WriteCell(e.name, &word, e.nodeId, e.channel, &unanswered);
                table.lock();
                if (!stillOurs()) return;
            } else {
                table.unlock();
                log.Add("\r\n" + e.name);
                uint32_t word = 0;
                // For a node already found silent in this pass the wire is left alone and the item
                // is treated as a failed read.
                const int rc = skip ? -1 : engine_.ReadCell(e.name, &word, e.nodeId, e.channel, &unanswered);
                table.lock();
                if (!stillOurs()) return;
                if (rc != 0) {
                    SetHolderStatus(e, CCellHolder::kReadError);
                } else {
                    log.Add(Format("=%u", word));
                    CCyclicItem& live = items_[i];
                    bool changed = false;
                    if (e.holder)
                        changed = LowBytes(e.holder->Value() ^ word, e.valueSize) != 0;
                    else if (e.value)
                        changed = std::memcmp(e.value, &word, e.valueSize) != 0;
                    if (live.InUse() && (changed || live.FirstPass())) {
                        live.flags &= static_cast<uint8_t>(~CCyclicItem::kFirstPass);
                        if (e.holder)
                            e.holder->Set(word, CCellHolder::kValid);
                        else if (e.value)
                            std::memcpy(e.value, &word, e.valueSize);
                        PostChange(e);
                    } else {
                        // An unchanged value sends no message, but the status must still return to
                        // valid after an earlier read error.
                        SetHolderStatus(e, CCellHolder::kValid);
                    }
                }
            }
            if (unanswered) MarkNodeUnread(e.nodeId, e.channel, silent);
            CCyclicItem& live = items_[i];
            // A limited entry frees itself after its last execution, whatever its number of
            // registrations; failed and skipped executions count too. The initial 0 means
            // unlimited and is never counted down.
            if (live.InUse() && live.remaining != 0 && --live.remaining == 0) live.registrations = 0;
            return;
        }

        log.Add(Format("\r\n\r\n%" PRId64 " : leggo gruppo %zu : %d, %d, %d, %d", NowMs(), index, channel,
                       nodeId, start, size));
        const bool skip = silent.count({nodeId, channel}) != 0;
        bool wordOrder = false;
        table.unlock();
        bool unanswered = false;
        uint8_t buffer[256] = {};
        int rc = -1;
        if (!skip) {
            // The read first: waiting for the node before it would hide from the read another
            // thread's transfer that went unanswered meanwhile, and it would go to the wire again.
            rc = engine_.ReadModbusBytes(start, size, buffer, nodeId, channel, &unanswered);
            if (rc == 0)
                if (CNodo* node = engine_.FindNodeQuiet(nodeId, channel))
                    if (const CNodeLock held{*node}) wordOrder = held->wordOrder != 0;
        }
        // Taken again before the results are handed out: callers may have freed or reused entries
        // during the transfer, so each member is checked anew below.
        table.lock();
        if (unanswered) MarkNodeUnread(nodeId, channel, silent);
        // A node that answered with an error costs just this run's members their valid status; one
        // that did not answer has had all its read entries marked above.
        if (rc != 0) {
            for (size_t i : members)
                if (i < count_ && items_[i].InUse()) SetHolderStatus(items_[i], CCellHolder::kReadError);
            return;
        }
        if (log.On()) {
            std::string hex = "\r\nReadItemsModbus=0x";
            for (unsigned k = 0; k < size; ++k) hex += Format("%02x", buffer[k]);
            log.Add(hex);
        }
        for (size_t i : members) {
            if (i >= count_) continue;
            CCyclicItem& e = items_[i];
            // An entry released and taken again since the blocks were built may lie outside the run.
            if (!e.InUse() || e.IsWrite() || e.modbusAddress < start || e.size == 0 || e.size > 4) continue;
            // Registers are two bytes wide: in a run starting at 100, address 103 lies at offset
            // 6. A 4-byte value there ends at byte 10, so the run must be at least 10 bytes long.
            const size_t offset = static_cast<size_t>(e.modbusAddress - start) * 2;
            if (offset + e.size > size) continue;
            uint8_t* at = buffer + offset;
            // The halves are exchanged inside the buffer because both the comparison and the
            // storing below read from it.
            if (e.size == 4 && wordOrder) StoreLittleEndian(at, 4, SwapHalves(LoadLittleEndian(at, 4)));
            log.Add("\r\n" + e.name);
            // Compares only bytes that the drive's value and the caller's memory both have. A
            // 2-byte register kept in a 4-byte value is compared over 2 bytes, while a change
            // rewrites all 4.
            const size_t compared = std::min<size_t>(e.size, e.valueSize);
            bool changed = false;
            if (e.holder)
                changed = LowBytes(e.holder->Value(), compared) !=
                          LoadLittleEndian(at, static_cast<uint32_t>(compared));
            else if (e.value)
                changed = std::memcmp(e.value, at, compared) != 0;
            if (changed || e.FirstPass()) {
                log.Add(" cambiato ");
                const uint32_t word = ExtendValue(LoadLittleEndian(at, e.size), e.size, e.Sign() != 0);
                if (e.holder)
                    e.holder->Set(LowBytes(word, e.valueSize), CCellHolder::kValid);
                else if (e.value)
                    StoreLittleEndian(static_cast<uint8_t*>(e.value), e.valueSize, word);
                e.flags &= static_cast<uint8_t>(~CCyclicItem::kFirstPass);
                PostChange(e);
            } else {
                SetHolderStatus(e, CCellHolder::kValid);
            }
            uint32_t shown = 0;
            if (e.holder)
                shown = e.holder->Value();
            else if (e.value)
                std::memcpy(&shown, e.value, e.valueSize);
            log.Add(Format("=%u %p", shown, e.value));
        }
    }
}

void CCyclicThread::Body(platform::StopToken& token) {
    // Drops a log request made before this thread started.
    logRequest_ = 0;
    CCyclicLog log;
    size_t next = 0;
    for (;;) {
        // Read once per round, so the switch below acts on a single value even if a caller changes
        // the request meanwhile.
        const int request = request_.load();
        if (request == 0) break;
        // The exchange takes each log request once; a new one discards the lines of a recording
        // still under way.
        if (const int n = logRequest_.exchange(0); n > 0) {
            log.remaining = n;
            log.lines.clear();
        }
        if (request != state_.load()) {
            log.Add(Format("\r\nSwitched to state %d\r\n", request));
            // The blocks are rebuilt before state 1 is reported, so a caller waiting for that
            // state returns with the new blocks in place. Entries added while the thread keeps
            // running stay without a block until the next switch.
            if (request == 1 && groupsModified_.exchange(false)) {
                log.Add("\r\nGroups modified: group reconstruction\r\n");
                RebuildBlocks();
                next = 0;
            }
            SetState(request);
        }
        if (state_.load() == 1) {
            size_t count;
            {
                std::lock_guard table(tableMutex_);
                count = blocks_.size();
            }
            // The position outlives the pass: one interrupted by a pause goes on at the block it
            // had reached, so blocks late in the list are not starved by frequent pauses. A
            // rebuild starts again at 0.
            if (next >= count) next = 0;
            SilentNodes silent;
            for (; next < count; ++next) {
                // Tested before each block, so a pause waits for one block at most and not for the
                // whole pass.
                if (request_.load() != state_.load()) break;
                uint32_t rate;
                int64_t due;
                {
                    std::lock_guard table(tableMutex_);
                    const COggettoCiclico& b = *blocks_[next];
                    rate = IsSelected(b.nodeId, b.channel) ? b.rateSelected : b.rateNotSelected;
                    due = b.dueMs;
                }
                // A rate of 0 leaves the block out. It also keeps the division below from having a
                // zero divisor.
                if (rate == 0 || due > NowMs()) continue;
                ExecuteBlock(next, log, silent);
                log.Executed();
                // Missed periods are not caught up: the next due time lies after now.
                const int64_t after = NowMs();
                std::lock_guard table(tableMutex_);
                COggettoCiclico& b = *blocks_[next];
                // Moves the due time by whole periods, keeping its rhythm: due at 1000 with rate
                // 200 and finished at 1650 gives (650 / 200 + 1) * 200 = 800, so the next time is
                // 1800.
                if (b.dueMs <= after) b.dueMs += ((after - b.dueMs) / rate + 1) * rate;
            }
        }
        ++passes_;
        std::unique_lock sleep(stateMutex_);
        // A new request ends the sleep at once. A stop alone wakes the thread but does not end the
        // loop, which is why callers set request 0 before asking for the stop.
        stateCv_.wait_for(sleep, std::chrono::milliseconds(kPassSleepMs),
                          [&] { return token.StopRequested() || request_.load() != state_.load(); });
    }
    // Leaves everything as if no thread had run. State 0 is reported last, after the blocks are
    // gone.
    std::lock_guard table(tableMutex_);
    blocks_.clear();
    saved_ = 0;
    SetRequest(0);
    SetState(0);
}

// ---- report ----------------------------------------------------------------------------------

void CCyclicThread::Log(int n, const CGroups& groups) {
    const int current = engine_.CurrentChannel();
    if (current < 0 || current >= engine_.ChannelCount()) return;
    // A positive number only asks the running thread to record that many block executions; 0 or
    // less writes the report on the tables right here.
    if (n >= 1) {
        logRequest_ = n;
        return;
    }
    const CChannel* channel = engine_.Channel(current);
    const int type = channel ? channel->type : 0;
    const std::filesystem::path file =
        platform::TempFolder() / (std::string(kProgramName) + "CyclicC" + std::to_string(type) + ".log");

    std::string text;
    bool duplicated = false;
    std::unique_lock table(tableMutex_);
    const bool empty =
        std::none_of(items_.begin(), items_.begin() + count_, [](const CCyclicItem& e) { return e.InUse(); });
    // Without any entry there is nothing to list, and only a bridge channel has something else to
    // report.
    if (empty) {
        if (type != channel_type::kBridge) return;
        table.unlock();
        // Bridge nodes and client states belong to the bridge channel's driver.
        auto* bridge = channel ? dynamic_cast<CBridgeChannelDriver*>(channel->driver.get()) : nullptr;
        text = bridge ? bridge->Report() : "Vkr Fieldbus Bridge\r\n";
        WriteLines(file, text);
        return;
    }
    const CCyclicItem* first = nullptr;
    for (size_t i = 0; i < count_ && !first; ++i)
        if (items_[i].InUse()) first = &items_[i];
    if (CNodo* node = engine_.FindNodeQuiet(first->nodeId, first->channel))
        if (CVocabolario* vocabulary = engine_.Vocabulary(node->vocabularyIndex))
            text += vocabulary->GetFilePath().string();
    text += "\r\n";
    // Released before the groups take their lock and before the pause, which the thread could not
    // complete without the table lock.
    table.unlock();

    if (type != channel_type::kLibrary) {
        text += "name (modbus,size,signed): pValue, sizeValue, action\r\n";
        // The groups take their own lock, never inside this object's.
        groups.Describe(text, duplicated);
        text += "\r\nCyclicThread\tname modbus, size, pValue (signed,write,count,reset)\r\n";
        // The blocks are listed with the thread standing still.
        std::lock_guard control(controlMutex_);
        const bool paused = PauseLocked() == 0;
        // If the thread does not come to rest, the report is still written, but without the block
        // list.
        if (paused) {
            std::lock_guard again(tableMutex_);
            // Both sets span all blocks, so a repeated address or memory location is noticed even
            // when its two entries lie in different blocks.
            std::set<uint16_t> blockCells;
            std::set<const void*> blockMemory;
            for (size_t b = 0; b < blocks_.size(); ++b) {
                const COggettoCiclico& block = *blocks_[b];
                text += Format("\r\nGroup %zu : %d bytes, %u ms, %s\r\n", b, static_cast<int>(block.size),
                               block.rateSelected, block.write ? "write" : "read");
                for (size_t i : block.items) {
                    if (i >= count_) continue;
                    const CCyclicItem& e = items_[i];
                    text += Format("%-30s %4d, %d, %p (%d,%d,%d,%d)", e.name.c_str(), e.modbusAddress,
                                   static_cast<int>(e.size), e.value, e.Sign(), e.IsWrite() ? 1 : 0,
                                   static_cast<int>(e.registrations), e.FirstPass() ? 1 : 0);
                    if (!blockCells.insert(e.modbusAddress).second) {
                        text += " #### cell duplicated";
                        duplicated = true;
                    }
                    if (!blockMemory.insert(e.value).second) {
                        text += " #### memory address duplicated";
                        duplicated = true;
                    }
                    text += "\r\n";
                }
            }
        }
        // Resumed only after a successful pause; resuming a failed one would use up another
        // holder's share.
        if (paused) ResumeLocked();
    }
    WriteLines(file, text);
    // Shown after the control and table locks have been released, so an open message box does not
    // hold up the thread or other callers.
    if (duplicated)
        platform::Prompts().MessageBox("Cyclic groups contain duplicated items", "Debug",
                                       platform::MB_OK | platform::MB_ICONWARNING);
}

}  // namespace engine
