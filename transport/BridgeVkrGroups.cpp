// Groups, command adders, the direct list and the cyclic-group thread of the bridge client.
#include <algorithm>
#include <random>

#include "platform/Clock.h"
#include "platform/ThreadLog.h"
#include "transport/BridgeVkr.h"
#include "transport/ChannelTrace.h"

namespace transport {

namespace {

// Picks a first delay from 0 to cycleMs - 1, so lists started together with the same cycle need
// not all fall due at once. A cycle of 250 gives 0 to 249. Zero is handled apart because cycleMs -
// 1 would wrap round to the largest uint32_t.
uint32_t RandomOffset(uint32_t cycleMs) {
    // Each thread has its own engine, seeded on its first call, so no lock is needed.
    thread_local std::minstd_rand engine{std::random_device{}()};
    return cycleMs ? std::uniform_int_distribution<uint32_t>(0, cycleMs - 1)(engine) : 0;
}

}  // namespace

// Turns a handle into its list, or records kNoGroup as the error and returns null, so callers need
// only return their own failure value. The mutex is held just for the lookup, which lets
// GroupRemove and GroupExecute lock it again afterwards.
CCmdList* CBridgeVkr::Group(int handle) {
    std::lock_guard lock(groupsMutex_);
    CCmdList* list = groups_.Live(handle);
    if (!list) SetError(kNoGroup, GetErrorText(kNoGroup));
    return list;
}

int CBridgeVkr::LiveGroupCount() const {
    std::lock_guard lock(groupsMutex_);
    return groups_.UsedCount();
}

// The window and message serve cyclic runs: ThreadCyclic posts value changes there. A window of 0
// turns off that whole step, including the error status it stores in cells.
int CBridgeVkr::GroupCreate(platform::WindowHandle window, unsigned message) {
    std::lock_guard lock(groupsMutex_);
    const int handle = groups_.Create();
    if (CCmdList* list = groups_.Live(handle)) {
        list->notifyWindow = window;
        list->notifyMessage = message;
    }
    return handle;
}

// The handle leaves the cyclic schedule first and the list is removed last. Once paused, the
// cyclic thread is resumed before the removal, so the other cyclic lists go on.
int CBridgeVkr::GroupRemove(int handle) {
    CCmdList* list = Group(handle);
    if (!list) return kNoGroup;
    if (list->cyclic) {
        const bool paused = StopCyclicThread(timings_.cyclicStopFirstMs);
        {
            std::lock_guard lock(groupsMutex_);
            list->cyclic = false;
            cyclicHandles_.erase(std::remove(cyclicHandles_.begin(), cyclicHandles_.end(), handle),
                                 cyclicHandles_.end());
        }
        if (paused) ResumeCyclicThread();
    }
    // A cyclic execution of this list that is still running ends before the list changes.
    std::lock_guard run(cyclicRunMutex_);
    // The order is cyclicRunMutex_ first, then groupsMutex_. ThreadCyclic releases groupsMutex_
    // before it takes cyclicRunMutex_, so the two do not block each other here.
    std::lock_guard lock(groupsMutex_);
    groups_.Remove(handle);
    return 0;
}

int CBridgeVkr::GroupClear(int handle) {
    CCmdList* list = Group(handle);
    if (!list) return kNoGroup;
    // Keeps the commands in place while ThreadCyclic executes the list or walks through its
    // results.
    std::lock_guard run(cyclicRunMutex_);
    list->Clear();
    return 0;
}

int CBridgeVkr::GroupRemoveCommand(int handle, int sequence) {
    CCmdList* list = Group(handle);
    if (!list) return kNoGroup;
    std::lock_guard run(cyclicRunMutex_);
    return list->Remove(sequence) ? 0 : kWrongData;
}

// With a cycleMs of 0 the list runs once in the caller's thread and that result is returned. With
// any other cycle the call only schedules the list, so a return of 0 says nothing about how later
// runs turn out.
int CBridgeVkr::GroupExecute(int handle, uint32_t timeoutMs, uint32_t cycleMs) {
    CCmdList* list = Group(handle);
    if (!list) return kNoGroup;
    list->RaiseTimeout(timeoutMs);
    if (cycleMs == 0) return ExecuteList(*list);
    if (list->Count() == 0) return 0;
    {
        std::lock_guard lock(groupsMutex_);
        list->periodMs = cycleMs;
        // Due times count in milliseconds from cyclicStartMs_, the base ThreadCyclic uses too. If
        // the thread has run for 5000 ms and the cycle is 200, the first run falls due between
        // 5000 and 5199.
        const int64_t since =
            cyclicThread_.IsRunning() ? platform::SystemClock().NowMs() - cyclicStartMs_ : 0;
        list->nextDueMs = since + RandomOffset(cycleMs);
        // ThreadCyclic posts a message for a read marked as changed, so marks from earlier runs
        // are dropped first.
        for (size_t i = 0; i < list->Count(); ++i) list->Command(i).ClearChanged();
        list->cyclic = true;
        // A repeated call for a list that is already cyclic only renews its period and due time;
        // the handle is entered once.
        if (std::find(cyclicHandles_.begin(), cyclicHandles_.end(), handle) == cyclicHandles_.end())
            cyclicHandles_.push_back(handle);
        // ThreadCyclic sets cyclicEnding_ under this same mutex. A running thread that has not set
        // it will still look at the new handle, while one that has set it must be replaced below.
        if (cyclicThread_.IsRunning() && !cyclicEnding_) return 0;
    }
    // The old thread has to be gone before the flag is reset, since both threads would share the
    // request, the state and the start time.
    cyclicThread_.Join();
    cyclicEnding_ = false;
    cyclicRequest_ = 1;
    // Must be set before the start, because the thread copies it once on entry.
    cyclicStartMs_ = platform::SystemClock().NowMs();
    cyclicThread_.Start("CBridgeVkr::ThreadCyclic",
                        [this](platform::StopToken& stop) { ThreadCyclic(stop); });
    return 0;
}

// Asks for a pause (request 2) and polls every 10 ms until the thread reports state 2. With ms =
// 50 it checks at 0, 10 and so on up to 50, then returns false. It returns true at once if no
// thread runs, or on the cyclic thread itself, which could not wait for its own pause.
bool CBridgeVkr::StopCyclicThread(uint32_t ms) {
    cyclicRequest_ = 2;
    cyclicEvent_.Set();
    if (!cyclicThread_.IsRunning() || OnCyclicThread()) return true;
    for (uint32_t waited = 0;; waited += 10) {
        if (cyclicState_ == 2 || !cyclicThread_.IsRunning()) return true;
        if (waited >= ms) return false;
        platform::SystemClock().SleepMs(10);
    }
}

void CBridgeVkr::ResumeCyclicThread() {
    cyclicRequest_ = 1;
    // Wakes the thread from the wait of up to 1000 ms it does while paused.
    cyclicEvent_.Set();
}

// The running check comes first, so an id kept from an ended thread does not match a later thread
// that was given the same id.
bool CBridgeVkr::OnCyclicThread() const {
    return cyclicThread_.IsRunning() && cyclicThread_.ThreadId() == platform::CurrentThreadId();
}

// Ends the cyclic thread for good. Called on that thread it only leaves the request, as joining
// itself would never return; the loop then ends by itself. Other callers wait in two timed steps
// and then without limit, so the thread has ended on return.
void CBridgeVkr::StopCyclic() {
    if (OnCyclicThread()) {
        cyclicRequest_ = 0;
        return;
    }
    cyclicRequest_ = 0;
    cyclicEvent_.Set();
    if (!cyclicThread_.JoinFor(timings_.cyclicStopFirstMs) &&
        !cyclicThread_.JoinFor(timings_.cyclicStopSecondMs))
        cyclicThread_.Join();
}

void CBridgeVkr::ThreadCyclic(platform::StopToken& stop) {
    platform::Clock& clock = platform::SystemClock();
    const int64_t start = cyclicStartMs_;
    bool skipWait = false;
    while (!stop.StopRequested()) {
        const int request = cyclicRequest_;
        if (request == 0) break;
        // Publishes the request as the state the thread has reached; StopCyclicThread waits for
        // this, so a list still executing delays the pause.
        cyclicState_ = request;
        if (request != 1) {
            cyclicEvent_.Wait(1000);
            continue;
        }
        {
            std::lock_guard lock(groupsMutex_);
            // Without lists or link the thread ends itself. The flag is set under the mutex, so
            // GroupExecute cannot add a handle unnoticed between this check and the exit.
            if (cyclicHandles_.empty() || !linkUp_) {
                cyclicEnding_ = true;
                break;
            }
        }
        if (!skipWait) cyclicEvent_.Wait(10);
        skipWait = false;
        int64_t now = clock.NowMs() - start;
        // One pass over the cyclic handles. The request is tested before each one, so a pause or
        // stop takes effect between two lists.
        for (size_t i = 0; cyclicRequest_ == 1;) {
            CCmdList* list = nullptr;
            {
                std::lock_guard lock(groupsMutex_);
                if (i >= cyclicHandles_.size()) break;
                list = groups_.Live(cyclicHandles_[i]);
                if (!list || !list->cyclic) {
                    // The index stays, because the next handle has moved into this place.
                    cyclicHandles_.erase(cyclicHandles_.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
                if (list->nextDueMs > now) {
                    ++i;
                    continue;
                }
                // Counted from now and not from the old due time, so missed periods are not made
                // up: a list with a period of 100, due at 200 but reached at 350, is next due at
                // 450.
                list->nextDueMs = now + list->periodMs;
            }
            {
                std::lock_guard run(cyclicRunMutex_);
                const int rc = ExecuteList(*list);
                if (rc == 0 && list->notifyWindow != 0) {
                    for (size_t c = 0; c < list->Count(); ++c) {
                        auto* read = dynamic_cast<CCmdRead4*>(&list->Command(c));
                        if (!read || !read->Notify().IsSet()) continue;
                        const CBridgeNotify& notify = read->Notify();
                        // A value read went to the cell with its status as it came in.
                        if (read->Status() != 0) {
                            if (notify.cell) notify.cell->StoreStatus(CCellSink::kReadError);
                        } else if (read->Changed() && notify.hasValue) {
                            platform::PostMessage(list->notifyWindow, list->notifyMessage, notify.param, 0);
                        }
                    }
                }
            }
            skipWait = true;
            // Spaces the lists out. The time spent here is why now is read again, and why the next
            // pass skips its own wait.
            cyclicEvent_.Wait(10);
            now = clock.NowMs() - start;
            ++i;
            if (!linkUp_) break;
        }
    }
    cyclicState_ = 0;
}

// --- adders

int CBridgeVkr::GroupAddCommand(int handle, std::unique_ptr<CCmd> command, uint32_t payload, bool canOpen) {
    CCmdList* list = Group(handle);
    if (!list) return 0;
    if (payload > 0) list->RaiseTimeout(TransferEstimate(payload, canOpen ? canRate_ : ethRate_));
    return list->Add(std::move(command));
}

int CBridgeVkr::GroupAddRead(int handle, uint16_t index, uint8_t subIndex, void* buffer, uint32_t* status,
                             uint32_t* size) {
    // On entry *size is the buffer length. A null size counts as length 0, which also means no
    // timeout estimate.
    const uint32_t length = size ? *size : 0;
    return GroupAddCommand(
        handle,
        std::make_unique<CCmdRead>(*this, currentNode_, index, subIndex, buffer, length, size, status),
        length);
}

// Like GroupAddRead, but the length comes by value and the received size is not reported.
int CBridgeVkr::GroupAddReadValue(int handle, uint16_t index, uint8_t subIndex, void* buffer,
                                  uint32_t* status, uint32_t size) {
    return GroupAddCommand(
        handle,
        std::make_unique<CCmdRead>(*this, currentNode_, index, subIndex, buffer, size, nullptr, status),
        size);
}

int CBridgeVkr::GroupAddRead4(int handle, uint16_t index, uint8_t subIndex, uint32_t* value, uint32_t* status,
                              uint32_t* size, bool isSigned, const CBridgeNotify& notify) {
    return GroupAddCommand(handle,
                           std::make_unique<CCmdRead4>(*this, currentNode_, index, subIndex, value, status,
                                                       size, isSigned, notify),
                           4);
}

int CBridgeVkr::GroupAddWrite4(int handle, uint16_t index, uint8_t subIndex, uint32_t value,
                               uint32_t* status) {
    return GroupAddCommand(
        handle, std::make_unique<CCmdWrite4>(*this, currentNode_, index, subIndex, value, status), 4);
}

int CBridgeVkr::GroupAddWrite(int handle, uint16_t index, uint8_t subIndex, const void* data, uint32_t size,
                              uint32_t* status) {
    return GroupAddCommand(
        handle, std::make_unique<CCmdWrite>(*this, currentNode_, index, subIndex, data, size, status), size);
}

// The caller names a block and not a size, so no payload is passed for the timeout.
int CBridgeVkr::GroupAddWriteDB(int handle, uint16_t index, uint8_t subIndex, uint16_t block,
                                uint32_t* status, uint32_t* written) {
    return GroupAddCommand(
        handle, std::make_unique<CCmdWriteDB>(*this, currentNode_, index, subIndex, block, status, written));
}

int CBridgeVkr::GroupAddEthGetSlaveState(int handle, uint16_t* state, uint32_t* status) {
    return GroupAddCommand(handle,
                           std::make_unique<CCmdEthGetSlaveState>(*this, currentNode_, status, state));
}

// CAN commands take the node as 8 bits, so only the low byte of currentNode_ is used.
int CBridgeVkr::GroupAddCanGetSlaveState(int handle, uint16_t* state, uint32_t* status) {
    return GroupAddCommand(handle, std::make_unique<CCmdCanGetSlaveState>(
                                       *this, static_cast<uint8_t>(currentNode_), status, state));
}

int CBridgeVkr::GroupAddReadCan(int handle, uint16_t index, uint8_t subIndex, void* buffer, uint32_t* status,
                                uint32_t* size) {
    const uint32_t length = size ? *size : 0;
    // The final true selects the CAN rate for the timeout estimate.
    return GroupAddCommand(handle,
                           std::make_unique<CCmdReadCan>(*this, static_cast<uint8_t>(currentNode_), index,
                                                         subIndex, buffer, length, size, status),
                           length, true);
}

int CBridgeVkr::GroupAddReadCanValue(int handle, uint16_t index, uint8_t subIndex, void* buffer,
                                     uint32_t* status, uint32_t size) {
    return GroupAddCommand(handle,
                           std::make_unique<CCmdReadCan>(*this, static_cast<uint8_t>(currentNode_), index,
                                                         subIndex, buffer, size, nullptr, status),
                           size, true);
}

int CBridgeVkr::GroupAddReadCan4(int handle, uint16_t index, uint8_t subIndex, uint32_t* value,
                                 uint32_t* status, uint32_t* size, bool isSigned,
                                 const CBridgeNotify& notify) {
    return GroupAddCommand(handle,
                           std::make_unique<CCmdReadCan4>(*this, static_cast<uint8_t>(currentNode_), index,
                                                          subIndex, value, status, size, isSigned, notify),
                           4, true);
}

int CBridgeVkr::GroupAddWriteCan4(int handle, uint16_t index, uint8_t subIndex, uint32_t value,
                                  uint32_t* status) {
    return GroupAddCommand(handle,
                           std::make_unique<CCmdWriteCan4>(*this, static_cast<uint8_t>(currentNode_), index,
                                                           subIndex, value, status),
                           4, true);
}

int CBridgeVkr::GroupAddWriteCan(int handle, uint16_t index, uint8_t subIndex, const void* data,
                                 uint32_t size, uint32_t* status) {
    return GroupAddCommand(handle,
                           std::make_unique<CCmdWriteCan>(*this, static_cast<uint8_t>(currentNode_), index,
                                                          subIndex, data, size, status),
                           size, true);
}

int CBridgeVkr::GroupAddWriteCanDB(int handle, uint16_t index, uint8_t subIndex, uint16_t block,
                                   uint32_t* status, uint32_t* written) {
    return GroupAddCommand(handle, std::make_unique<CCmdWriteCanDB>(*this, static_cast<uint8_t>(currentNode_),
                                                                    index, subIndex, block, status, written));
}

int CBridgeVkr::GroupAddReset(int handle, uint8_t bus) {
    return GroupAddCommand(handle, std::make_unique<CCmdReset>(*this, bus, nullptr));
}

// --- the direct list

int CBridgeVkr::CmdRead(uint16_t index, uint8_t subIndex, void* buffer, uint32_t* status, uint32_t size,
                        uint32_t* received) {
    direct_.RaiseTimeout(TransferEstimate(size, ethRate_));
    return direct_.Add(
        std::make_unique<CCmdRead>(*this, currentNode_, index, subIndex, buffer, size, received, status));
}

int CBridgeVkr::CmdReadCan(uint16_t index, uint8_t subIndex, void* buffer, uint32_t* status, uint32_t size,
                           uint32_t* received) {
    direct_.RaiseTimeout(TransferEstimate(size, canRate_));
    return direct_.Add(std::make_unique<CCmdReadCan>(*this, static_cast<uint8_t>(currentNode_), index,
                                                     subIndex, buffer, size, received, status));
}

int CBridgeVkr::CmdWrite(uint16_t index, uint8_t subIndex, const void* data, uint32_t* status,
                         uint32_t size) {
    direct_.RaiseTimeout(TransferEstimate(size, ethRate_));
    return direct_.Add(std::make_unique<CCmdWrite>(*this, currentNode_, index, subIndex, data, size, status));
}

int CBridgeVkr::CmdWriteCan(uint16_t index, uint8_t subIndex, const void* data, uint32_t* status,
                            uint32_t size) {
    direct_.RaiseTimeout(TransferEstimate(size, canRate_));
    return direct_.Add(std::make_unique<CCmdWriteCan>(*this, static_cast<uint8_t>(currentNode_), index,
                                                      subIndex, data, size, status));
}

}  // namespace transport
