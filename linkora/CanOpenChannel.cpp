/*
 * Runs groups of variables and single reads and writes as SDO command lists on one executor.
 * GroupExecute has BuildList turn a changed group into a list, which RunOnce runs on the caller's
 * thread or, given a cycle, on the scheduler thread. That thread works on its own copy of the
 * group table and reloads it when Resume follows Pause: state 0 is stopped, 1 running, 2 paused.
 * Where both are needed, groupsMutex_ is taken before a group's run lock. Transfer waits for its
 * result or returns a handle for CheckReadWrite.
 */
#include "linkora/CanOpenChannel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "linkora/CanOpenValue.h"
#include "platform/ThreadLog.h"

namespace linkora {

namespace {

// Monotonic, so a change of the system time moves neither time-outs nor cycles.
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The value of an expedited write: the first size bytes of the caller's buffer, little-endian.
uint32_t ReadLe(const void* buffer, uint32_t size) {
    // A write variable registered without a buffer sends 0.
    if (!buffer) return 0;
    uint32_t v = 0;
    const auto* p = static_cast<const uint8_t*>(buffer);
    // The bytes 34 12 with size 2 give 0x1234; bytes past the fourth are ignored.
    for (uint32_t b = 0; b < size && b < 4; ++b) v |= uint32_t{p[b]} << (8 * b);
    return v;
}

// The reverse of ReadLe: 0x1234 with size 2 stores 34 12. At most 4 bytes are written, whatever
// the size.
void WriteLe(void* buffer, uint32_t value, uint32_t size) {
    auto* p = static_cast<uint8_t*>(buffer);
    for (uint32_t b = 0; b < size && b < 4; ++b) p[b] = static_cast<uint8_t>(value >> (8 * b));
}

// Numbers in definition tokens: decimal text from an offset, 0 when there is none.
int NumberAt(const std::string& token, size_t at) {
    if (at >= token.size()) return 0;
    return std::atoi(token.c_str() + at);
}

// Keeps a size taken from the caller from turning into a huge allocation or request; it also fits
// an int.
constexpr uint32_t kMaxTransfer = 16u << 20;

}  // namespace

CCanOpenGroup::CCanOpenGroup(CNCS_COM& executor, int32_t id, LinkoraCallback callback, void* context)
    : executor(executor), id(id), callback(callback), context(context) {}

// Runs when the last shared pointer goes, which can be the one of a caller still inside RunOnce.
// The executor is only referenced, so it must outlive the group.
CCanOpenGroup::~CCanOpenGroup() {
    executor.NCS_Destroy(list);
}

CCanOpenChannel::CCanOpenChannel(uint32_t id, std::string definition, std::vector<std::string> tokens,
                                 std::vector<int> keywords)
    : CChannel(id, std::move(definition), std::move(tokens), std::move(keywords)), clockStart_(SteadyMs()) {
    const auto& t = Tokens();
    if (t.size() > 3) {
        const size_t at = t[3].find("canopen");
        // Skips the 7 letters and one separator, so "canopen:2" gives 2. A token without the word
        // gives network 0.
        network_ = at == std::string::npos ? 0 : NumberAt(t[3], at + 8);
    }
    if (t.size() > 4) {
        const size_t at = t[4].find("nodeid");
        // Here 6 letters and one separator are skipped: "nodeid=5" gives 5, and a token without
        // the word gives 1. With fewer than five tokens node_ keeps its default of -1.
        node_ = at == std::string::npos ? 1 : NumberAt(t[4], at + 7);
    }
    executor_.NCS_NodeIdSel(node_, network_);
}

// The scheduler ends first, so that no cyclic run uses the connection while it closes. With that
// thread gone, the Pause inside GroupRemoveAll has nothing to wait for. Queued lists that nobody
// collected are destroyed last, outside their lock.
CCanOpenChannel::~CCanOpenChannel() {
    StopScheduler();
    CloseIfConnected();
    GroupRemoveAll();
    std::map<int32_t, Pending> pending;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        pending.swap(pending_);
    }
    for (auto& [handle, entry] : pending) executor_.NCS_Destroy(entry.list);
}

// Counts from the construction of the channel; nextDue is on this same clock, so the two can be
// compared directly.
int64_t CCanOpenChannel::ClockMs() const {
    return SteadyMs() - clockStart_;
}

void CCanOpenChannel::Reset() {
    executor_.ResetErrorCount();
}

uint32_t CCanOpenChannel::GetStatusWord() {
    return static_cast<uint32_t>(executor_.GetErrorCount());
}

// The shared pointer keeps the group alive after the lock is released, even if another thread
// removes it meanwhile. The mutex is recursive because callers often hold it already.
CCanOpenChannel::GroupPtr CCanOpenChannel::FindGroup(int32_t group) {
    std::lock_guard<std::recursive_mutex> lock(groupsMutex_);
    return groups_.Find(group);
}

template <class Change>
int32_t CCanOpenChannel::WithStoppedGroup(int32_t group, Change change) {
    // Held from the stop to the end of the change, so nobody can restart or remove the group in
    // between; that is why the lookup below needs no null check. The group stays stopped
    // afterwards and needs a new GroupExecute.
    std::lock_guard<std::recursive_mutex> lock(groupsMutex_);
    const int32_t stop = GroupStop(group);
    if (stop != 0) return stop;
    GroupPtr g = FindGroup(group);
    // Waits for a run on another caller's thread, which GroupStop does not cover.
    std::lock_guard<std::mutex> run(g->run);
    return change(*g);
}

bool CCanOpenChannel::GroupExists(int32_t group) {
    return FindGroup(group) != nullptr;
}

int32_t CCanOpenChannel::GetGroupCount() {
    std::lock_guard<std::recursive_mutex> lock(groupsMutex_);
    return groups_.Count();
}

int32_t CCanOpenChannel::AddRecord(int32_t group, const char* name, int direction, void* value,
                                   uint32_t busType, uint32_t valueType, uint32_t* status, int32_t* sizeOut) {
    return WithStoppedGroup(group, [&](CCanOpenGroup& g) {
        return AddVariable(g, name, [&](int32_t index, int32_t subindex) {
            // The leading -1 is the element number, which is unknown until BuildList has added the
            // variable to a list.
            return CCanOpenGroup::Variable{-1,      index,     subindex, direction, value,
                                           busType, valueType, status,   sizeOut};
        });
    });
}

int32_t CCanOpenChannel::VariableAdd(int32_t group, const char* name, int direction, void* value, int size,
                                     const char*, uint32_t* status, int32_t* sizeOut) {
    // With the top bit cleared TypeSize reads the number as a plain byte count. Bus and value type
    // are then equal, so RunOnce copies the bytes without conversion.
    const uint32_t type = static_cast<uint32_t>(size) & 0x7FFFFFFFu;
    return AddRecord(group, name, direction, value, type, type, status, sizeOut);
}

int32_t CCanOpenChannel::VariableAddValue(int32_t group, const char* name, int direction, void* value,
                                          uint32_t busType, uint32_t valueType, const char*, uint32_t* status,
                                          int32_t* sizeOut) {
    return AddRecord(group, name, direction, value, busType, valueType, status, sizeOut);
}

int32_t CCanOpenChannel::VariableSet(int32_t group, int32_t variable, int direction, void* value, int size,
                                     const char*, uint32_t* status, int32_t* sizeOut) {
    return WithStoppedGroup(group, [&](CCanOpenGroup& g) -> int32_t {
        CCanOpenGroup::Variable* v = FindVariable(g, variable);
        if (!v) return 10;
        v->direction = direction;
        v->value = value;
        v->busType = v->valueType = static_cast<uint32_t>(size) & 0x7FFFFFFFu;
        v->status = status;
        v->size = sizeOut;
        // The present list still carries the old direction, size and buffer, so the next
        // GroupExecute has to build a new one.
        g.dirty = true;
        return 0;
    });
}

// Does not stop the group, but waits for a run in progress. An unknown group gives 11 and an
// unknown variable 10, whereas the changing methods give 10 for both.
int32_t CCanOpenChannel::VariableGet(int32_t group, int32_t variable, std::string& name, int* direction,
                                     void** value, int* size, std::string& text) {
    GroupPtr g = FindGroup(group);
    if (!g) return 11;
    std::lock_guard<std::mutex> run(g->run);
    const CCanOpenGroup::Variable* v = FindVariable(*g, variable);
    if (!v) return 10;
    name = ItemName(v->index, v->subindex);
    if (direction) *direction = v->direction;
    if (value) *value = v->value;
    if (size) *size = static_cast<int>(linkora::TypeSize(v->busType));
    text.clear();
    return 0;
}

int32_t CCanOpenChannel::VariableRemove(int32_t group, int32_t variable) {
    return WithStoppedGroup(group, [&](CCanOpenGroup& g) {
        RemoveVariable(g, variable);
        return 0;
    });
}

int32_t CCanOpenChannel::VariableRemoveAll(int32_t group) {
    return WithStoppedGroup(group, [&](CCanOpenGroup& g) {
        RemoveAllVariables(g);
        return 0;
    });
}

// Errors are negative here, since 0 and above are counts.
int32_t CCanOpenChannel::VariableGetCount(int32_t group) {
    GroupPtr g = FindGroup(group);
    if (!g) return -11;
    std::lock_guard<std::mutex> run(g->run);
    return g->count;
}

int32_t CCanOpenChannel::VariableGetMaxCount(int32_t group) {
    GroupPtr g = FindGroup(group);
    return g ? g->limit : -11;
}

int32_t CCanOpenChannel::GroupCreate(LinkoraCallback callback, void* context) {
    std::lock_guard<std::recursive_mutex> lock(groupsMutex_);
    // The scheduler copies snapshot_ only on entering state 1. Pausing first and resuming after
    // the swap makes it take the new table.
    if (!Pause(pauseLimit_)) return 15;
    const int32_t id = groups_.Add([&](int32_t slot) {
        auto group = std::make_shared<CCanOpenGroup>(executor_, slot, callback, context);
        group->limit = GetMaxVariables();
        return group;
    });
    {
        std::lock_guard<std::mutex> snap(snapshotMutex_);
        snapshot_ = groups_.Slots();
    }
    Resume();
    return id;
}

int32_t CCanOpenChannel::GroupRemoveAll() {
    // Declared outside the locked block, so that the groups and their lists are destroyed after
    // groupsMutex_ is released.
    std::vector<GroupPtr> gone;
    {
        std::lock_guard<std::recursive_mutex> lock(groupsMutex_);
        if (!Pause(pauseLimit_)) return 15;
        gone = groups_.RemoveAll();
        // With no cyclic group left the scheduler thread ends by itself once resumed.
        cyclicCount_ = 0;
        for (auto& g : gone)
            if (g) g->cyclic = false;
        {
            std::lock_guard<std::mutex> snap(snapshotMutex_);
            snapshot_.clear();
        }
        Resume();
    }
    return 0;
}

// An unknown group counts as removed and gives 0. The last reference held here is dropped after
// the lock, as in GroupRemoveAll.
int32_t CCanOpenChannel::GroupRemove(int32_t group) {
    GroupPtr gone;
    {
        std::lock_guard<std::recursive_mutex> lock(groupsMutex_);
        GroupPtr g = FindGroup(group);
        if (!g) return 0;
        if (!Pause(pauseLimit_)) return 15;
        // Only a group that was cyclic was counted, so only then may the count go down.
        if (g->cyclic.exchange(false)) --cyclicCount_;
        gone = groups_.Remove(group);
        {
            std::lock_guard<std::mutex> snap(snapshotMutex_);
            snapshot_ = groups_.Slots();
        }
        Resume();
    }
    return 0;
}

// Clears the flag first, so the scheduler starts no further run of the group, then pauses the
// scheduler to wait out a run already under way. Gives 10 for an unknown group, 0 for one that was
// not cyclic and 15 when the run did not end within the group's time-out.
int32_t CCanOpenChannel::GroupStop(int32_t group) {
    std::lock_guard<std::recursive_mutex> lock(groupsMutex_);
    GroupPtr g = FindGroup(group);
    if (!g) return 10;
    if (!g->cyclic.exchange(false)) return 0;
    --cyclicCount_;
    const bool paused = Pause(g->timeout);
    Resume();
    return paused ? 0 : 15;
}

// Expects the caller to hold g.run. If no list can be created, dirty stays set and the next
// GroupExecute tries again.
int32_t CCanOpenChannel::BuildList(CCanOpenGroup& g) {
    executor_.NCS_Destroy(g.list);
    g.list = executor_.NCS_Create(1);
    if (!g.list) return -12;
    for (auto& v : g.variables) {
        // Free records get no element, so a variable's place in the array can differ from its
        // element number; RunOnce goes by v.element.
        if (v.index == -1) continue;
        const uint32_t size = linkora::TypeSize(v.busType);
        const bool write = v.direction == 1;
        // Up to 4 bytes travel inside the command itself. Anything larger is handed over as a
        // pointer to the caller's buffer, which must therefore stay valid as long as the group can
        // run.
        if (size <= 4)
            v.element =
                executor_.NCS_SDO_Add(g.list, write ? 1 : 0, v.index, v.subindex,
                                      write ? ReadLe(v.value, size) : 0, static_cast<int>(size), 0, 0);
        else
            v.element = executor_.NCS_SDO_AddDomain(g.list, write ? 1 : 0, v.index, v.subindex, v.value,
                                                    static_cast<int>(size), 0, 7, 0);
    }
    // Needs all elements in place; GroupExecute takes the resulting list->timeout as the least
    // time it allows.
    executor_.NCS_CalculateTimeoutList(g.list);
    g.dirty = false;
    return 0;
}

int32_t CCanOpenChannel::RunOnce(CCanOpenGroup& g) {
    // Without a connection nothing runs and the callback is not called.
    if (State() != 0) return State();
    uint32_t error = 0;
    {
        std::lock_guard<std::mutex> run(g.run);
        if (!g.list) return -12;
        executor_.NCS_Execute(g.list, g.timeout);
        // First the list as a whole, then each element. When the list fails, the variables'
        // values, status words and sizes keep what they had, and only the error code tells.
        if (executor_.NCS_IsCorrect(g.list)) {
            for (auto& v : g.variables) {
                if (v.index == -1) continue;
                const int status = executor_.NCS_SDO_GetStatus(g.list, v.element);
                const uint32_t busSize = linkora::TypeSize(v.busType);
                // Status 2 means done and is reported as 0; other states go out unchanged, so 5
                // stays 5.
                if (v.status) *v.status = status == 2 ? 0 : static_cast<uint32_t>(status);
                // A failed element reports 0. One of up to 4 bus bytes reports 4 whatever its
                // type, so a good 2-byte read gives 4; larger ones report the executor's number.
                if (v.size)
                    *v.size = status != 2 ? 0
                              : busSize > 4
                                  ? static_cast<int32_t>(executor_.NCS_SDO_GetValue(g.list, v.element))
                                  : 4;
                // Larger reads need no copy, as their element was given v.value itself.
                if (status == 2 && v.direction != 1 && busSize <= 4 && v.value) {
                    uint8_t bytes[4];
                    WriteLe(bytes, executor_.NCS_SDO_GetValue(g.list, v.element), 4);
                    if (v.busType == v.valueType)
                        std::memcpy(v.value, bytes, busSize);
                    else
                        linkora::ConvertValue(bytes, v.value, v.busType, v.valueType);
                }
            }
        } else {
            error = static_cast<uint32_t>(executor_.NCS_GetErrorCode(g.list));
        }
    }
    // Called after the run lock is released, so that the callback can change or execute the same
    // group without blocking itself.
    if (g.callback) g.callback(static_cast<uint32_t>(g.id), error, g.context);
    return static_cast<int32_t>(error);
}

int32_t CCanOpenChannel::GroupExecute(int32_t group, uint32_t time, uint32_t cycle) {
    std::unique_lock<std::recursive_mutex> lock(groupsMutex_);
    GroupPtr g = FindGroup(group);
    if (!g) return 10;
    {
        std::lock_guard<std::mutex> run(g->run);
        // An empty group succeeds without a run and without a callback.
        if (g->count == 0) return 0;
        if (g->dirty && BuildList(*g) != 0) return -12;
        // The cap keeps the cast to int positive: 0xFFFFFFFF becomes 2147483647. A time below the
        // list's own is raised, so 100 with a list of 500 gives 500.
        g->timeout = std::max(static_cast<int>(std::min<uint32_t>(time, 0x7FFFFFFF)), g->list->timeout);
    }
    if (cycle == 0) {
        // A single run can last as long as its time-out; other groups stay usable meanwhile, and g
        // keeps this one alive.
        lock.unlock();
        return RunOnce(*g);
    }
    // Spreads the first runs, so that groups started together do not all fall due at once. With a
    // cycle of 1000 and a draw of 16384 the first run comes after 500 ms.
    const double fraction = static_cast<double>(random_() % 32768) / 32767.0;
    g->cycle = cycle;
    g->nextDue = ClockMs() + static_cast<int64_t>(fraction * cycle);
    // Set after cycle and nextDue, which the scheduler reads as soon as it sees the flag. The
    // exchange keeps a group that is executed again from being counted twice.
    if (!g->cyclic.exchange(true)) ++cyclicCount_;
    {
        std::lock_guard<std::mutex> snap(snapshotMutex_);
        snapshot_ = groups_.Slots();
    }
    StartScheduler();
    return 0;
}

int32_t CCanOpenChannel::GroupPauseExecute() {
    // Set before pausing, so that a Resume by another method in the meantime asks for state 2
    // again and not for 1.
    held_ = true;
    return Pause(1000) ? 0 : -1;
}

int32_t CCanOpenChannel::GroupResumeExecute() {
    held_ = false;
    Resume();
    return 0;
}

// Asks for state 2 and polls every 10 ms until the scheduler has taken it or limitMs is over. The
// request stays in place until Resume.
bool CCanOpenChannel::Pause(int limitMs) {
    requested_ = 2;
    wake_.Set();
    if (current_ == 2) return true;
    const int64_t start = SteadyMs();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(schedulerMutex_);
            // Without a thread there is nothing to wait for. On the scheduler's own thread, as in
            // a group's callback, waiting would only run into the limit.
            if (!schedulerAlive_ || scheduler_.ThreadId() == platform::CurrentThreadId()) return true;
        }
        if (current_ == 2) break;
        if (SteadyMs() - start >= limitMs) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return SteadyMs() - start < limitMs;
}

void CCanOpenChannel::Resume() {
    // A group changed during the caller's pause leaves the groups standing until it resumes.
    requested_ = held_ ? 2 : 1;
    wake_.Set();
}

void CCanOpenChannel::StartScheduler() {
    std::lock_guard<std::mutex> lock(schedulerMutex_);
    if (requested_ == 0) requested_ = held_ ? 2 : 1;
    // The loop decides to end under this same mutex, and GroupExecute raises cyclicCount_ before
    // it comes here. So either the loop sees the new count and goes on, or the thread is seen as
    // ended and a new one starts.
    if (schedulerAlive_) {
        wake_.Set();
        return;
    }
    schedulerAlive_ = scheduler_.Start("CCanOpenChannel::SchedulerThread",
                                       [this](platform::StopToken&) { SchedulerLoop(); });
}

void CCanOpenChannel::StopScheduler() {
    requested_ = 0;
    wake_.Set();
    // Polls for up to 2 seconds; the join below then waits without a limit.
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard<std::mutex> lock(schedulerMutex_);
            if (!schedulerAlive_) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Never killed: a run in progress ends with its list's time-out.
    scheduler_.Join();
}

void CCanOpenChannel::SchedulerLoop() {
    std::vector<GroupPtr> groups;
    bool ran = false;
    current_ = 0;
    while (requested_ != 0) {
        const int requested = requested_;
        if (requested != current_) {
            if (requested == 1) {
                std::lock_guard<std::mutex> snap(snapshotMutex_);
                groups = snapshot_;
                // A pause has to wait out one run, so its limit follows the longest time-out of
                // the cyclic groups: 300 and 4000 give 4000, and 300 alone gives 1000.
                int limit = 1000;
                for (auto& g : groups)
                    if (g && g->cyclic) limit = std::max(limit, g->timeout);
                pauseLimit_ = limit;
            } else {
                groups.clear();  // a paused scheduler holds no group
            }
            // Published only after the groups are loaded or dropped, so a Pause that sees 2 knows
            // that this thread holds no group.
            current_ = requested;
        }
        if (current_ == 1) {
            {
                std::lock_guard<std::mutex> lock(schedulerMutex_);
                if (cyclicCount_ <= 0) {
                    schedulerAlive_ = false;
                    current_ = 0;
                    return;
                }
            }
            // After a pass with a run the wait was already done behind that run.
            if (!ran) wake_.Wait(10);
            int64_t now = ClockMs();
            ran = false;
            for (auto& g : groups) {
                // Leaves the pass between two runs, so a pause waits for one run at most and not
                // for all groups.
                if (requested_ != current_) break;
                if (!g || !g->cyclic || now < g->nextDue) continue;
                // Counted from the actual start, so a late run shifts the following ones and
                // missed cycles are not made up: cycle 100, due at 200 and started at 230, gives
                // 330.
                g->nextDue = now + g->cycle;
                RunOnce(*g);
                ran = true;
                wake_.Wait(10);
                now = ClockMs();
            }
        } else {
            wake_.Wait(1000);
        }
    }
    std::lock_guard<std::mutex> lock(schedulerMutex_);
    schedulerAlive_ = false;
    current_ = 0;
}

// Gives the state when not connected, -2 for a name that does not parse and -12 for a bad size or
// buffer or when no list is available. Mode 1 waits and gives 0 or an error code; other modes give
// a handle.
int32_t CCanOpenChannel::Transfer(bool write, const char* name, void* buffer, int size, int timeout, int mode,
                                  int* transferred) {
    if (State() != 0) return State();
    int32_t index, subindex;
    if (!ParseItemName(name, index, subindex)) return -2;
    if (size < 0 || static_cast<uint32_t>(size) > kMaxTransfer || (size > 0 && !buffer)) return -12;
    CSDO_LIST_CMD* list = executor_.NCS_Create(mode == 1 ? 1 : 0);
    if (!list) return -12;
    // Time-outs up to 40 are passed to the element as 0, so 40 gives 0 and 41 gives 41;
    // NCS_Execute still gets the caller's number.
    const int elementTimeout = timeout > 40 ? timeout : 0;
    if (size <= 4)
        executor_.NCS_SDO_Add(list, write ? 1 : 0, index, subindex,
                              write ? ReadLe(buffer, static_cast<uint32_t>(size)) : 0, size, elementTimeout,
                              0);
    else
        executor_.NCS_SDO_AddDomain(list, write ? 1 : 0, index, subindex, buffer, size, elementTimeout, 7, 0);
    if (mode != 1) {
        int32_t handle;
        {
            std::lock_guard<std::mutex> lock(pendingMutex_);
            // Handles run from 0x10000000 to 0x7FFFFFFF and start over, so they stay positive and
            // apart from the negative error codes. After a wrap, those still pending are skipped.
            do {
                handle = nextHandle_;
                nextHandle_ = nextHandle_ == 0x7FFFFFFF ? 0x10000000 : nextHandle_ + 1;
            } while (pending_.count(handle));
            pending_[handle] = Pending{list, SteadyMs()};
        }
        executor_.NCS_Execute(list, timeout);
        return handle;
    }
    executor_.NCS_Execute(list, timeout);
    int32_t result;
    if (executor_.NCS_IsCorrect(list)) {
        const int status = executor_.NCS_SDO_GetStatus(list, 0);
        const uint32_t value = executor_.NCS_SDO_GetValue(list, 0);
        if (status == 2) {
            result = 0;
            if (transferred) *transferred = static_cast<int>(value);
            if (!write && size <= 4) WriteLe(buffer, value, static_cast<uint32_t>(size));
        } else {
            // With status 5 the value holds the detailed code, which is returned in place of the
            // status.
            result = status == 5 ? static_cast<int32_t>(value) : status;
        }
    } else {
        uint32_t code = static_cast<uint32_t>(executor_.NCS_GetErrorCode(list));
        // Puts the detail into bits 8 to 15, where CanOpenErrorText looks for it: detail 0x2A adds
        // 0x2A00.
        if (code == kNcsCallFailed) code |= (list->errorDetail & 0xFFu) << 8;
        result = static_cast<int32_t>(code);
    }
    executor_.NCS_Destroy(list);
    return result;
}

int32_t CCanOpenChannel::Read(const char* name, void* buffer, int size, int timeout, int mode,
                              int* transferred) {
    return Transfer(false, name, buffer, size, timeout, mode, transferred);
}

int32_t CCanOpenChannel::Write(const char* name, void* buffer, int size, int timeout, int mode,
                               int* transferred) {
    return Transfer(true, name, buffer, size, timeout, mode, transferred);
}

int32_t CCanOpenChannel::ReadValue(const char* name, void* buffer, uint32_t busType, uint32_t valueType,
                                   int timeout, int, int* transferred) {
    if (State() != 0) return State();
    const uint32_t size = linkora::TypeSize(busType);
    // Checked before the allocation, because an unmarked type is itself the size and can be close
    // to 2 GB.
    if (size > kMaxTransfer || !buffer) return -12;
    std::vector<uint8_t> temporary(size, 0);
    // Always waited: a queued read into the temporary buffer would land after it is gone.
    const int32_t rc =
        Transfer(false, name, temporary.data(), static_cast<int>(size), timeout, 1, transferred);
    if (rc == 0) linkora::ConvertValue(temporary.data(), buffer, busType, valueType);
    return rc;
}

bool CCanOpenChannel::CheckItemName(const char* name, uint32_t, uint32_t, uint32_t, uint32_t) {
    // The same parse as in Transfer, so a name accepted here is not refused there with -2.
    int32_t index, subindex;
    return ParseItemName(name, index, subindex);
}

// Gives the phase while the list is busy and 0 once it is finished, with the error code or 0 in
// value. The first call that finds it finished uses up the handle; later ones get kNcsInvalidList.
int32_t CCanOpenChannel::CheckReadWrite(int32_t handle, uint32_t* value) {
    CSDO_LIST_CMD* list;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        auto it = pending_.find(handle);
        if (it == pending_.end()) {
            if (value) *value = kNcsInvalidList;
            return 0;
        }
        list = it->second.list;
        const int phase = list->phase;
        if (phase != kPhaseIdle) {
            if (value) {
                // An estimate from elapsed time, not a count of bytes moved. With a total of 200
                // and an expected 1000 ms, 250 ms gives 50; past the expected time it starts over,
                // so 1250 ms gives 50 again.
                const double total = static_cast<double>(list->readTotal) + list->writeTotal;
                const double ratio =
                    static_cast<double>(SteadyMs() - it->second.queuedMs) / std::max(1, list->executeTime);
                *value =
                    static_cast<uint32_t>(ratio <= 1 ? total * ratio : total * (ratio - std::floor(ratio)));
            }
            return phase;
        }
        // Taken out under the lock, so that of two callers polling the same handle only one
        // destroys the list.
        pending_.erase(it);
    }
    if (value)
        *value = executor_.NCS_IsCorrect(list) ? 0 : static_cast<uint32_t>(executor_.NCS_GetErrorCode(list));
    executor_.NCS_Destroy(list);
    return 0;
}

uint32_t CCanOpenChannel::GetErrorText(uint32_t code, std::string& text) {
    return linkora::CanOpenErrorText(code, text);
}

int32_t CCanOpenChannel::Close(std::string& error) {
    return static_cast<int32_t>(executor_.Logout(error));
}

int32_t CCanOpenChannel::Open(std::string& error) {
    return static_cast<int32_t>(executor_.Login(nullptr, error));
}

int32_t CCanOpenChannel::GetConnectResult() {
    return static_cast<int32_t>(executor_.TestResult());
}

}  // namespace linkora
