/*
 * Creates, fills, runs and removes groups of variables on whichever channel is current. On a
 * library, bridge or ADS channel the work goes to the driver; on the others the groups live in
 * groups_ and run either once on the caller's thread or through the cyclic thread's table.
 * Operations take mutex_ and then call the Locked variants, which expect it held. For library
 * groups a notify record is kept as well, which the library's callback finds through a registry
 * with a lock of its own. Whatever changes a cyclic own group must rebuild the thread's table
 * before the caller's memory is given back.
 */
#include <algorithm>
#include <cstring>
#include <set>

#include "engine/CyclicThread.h"
#include "engine/EngineCodes.h"
#include "engine/EngineLog.h"
#include "engine/GroupChannel.h"
#include "engine/Groups.h"
#include "engine/Main.h"
#include "engine/MainBackground.h"
#include "engine/NodeLock.h"
#include "engine/RegisterRuns.h"
#include "engine/SilencedReads.h"
#include "engine/Vocabolario.h"
#include "transport/BridgeVkr.h"
#include "transport/TwincatAds.h"

namespace engine {

using namespace engine_code;

// ---- helpers ---------------------------------------------------------------------------------

namespace {

// Who keeps a channel's groups: Own means groups_ and the cyclic thread, the rest means the
// driver. Only Library also has notify records here.
enum class Kind { Own, Library, Bridge, Ads };

// No channel counts as offline and so as Own, and so does a type that isn't listed. A new channel
// type whose driver keeps groups needs a case here, or its groups end up in groups_.
Kind KindOf(const CChannel* channel) {
    switch (channel ? channel->type : channel_type::kOffline) {
        case channel_type::kLibrary:
            return Kind::Library;
        case channel_type::kBridge:
            return Kind::Bridge;
        case channel_type::kAds:
            return Kind::Ads;
        default:
            return Kind::Own;
    }
}

// What a group operation answers on a channel whose driver keeps no groups.
int Unavailable(Kind kind) {
    switch (kind) {
        case Kind::Library:
            return kLibraryNotLoaded;
        case Kind::Bridge:
            return transport::CBridgeVkr::kNotConnected;
        // Only ADS arrives here, because the callers ask after they have ruled out Own.
        default:
            return static_cast<int>(transport::CTwincatAds::kNoGroup);
    }
}

// Copied bytewise, since the caller's memory need not be aligned for a 32-bit word; null means
// that the caller wants no result.
void StoreResult(void* result, int32_t code) {
    if (result) std::memcpy(result, &code, sizeof code);
}

// Size handed to a library or bridge variable: the item's, unless the item has none, is not a
// plain number, or the caller asked for less.
uint32_t EffectiveSize(const VocabularyItem& item, uint32_t given) {
    // For a plain item of 2 bytes, a given 4 becomes 2 and a given 1 stays 1; for an item of size
    // 0, a given 8 stays 8.
    if (item.size == 0 || item.Sign() >= 2 || given < item.size) return given;
    return item.size;
}

uint32_t Low24(int32_t size) {
    // A negative size loses its top byte: the bits 0x80000004 give 4, and -1 gives 16777215, which
    // fails the 4-byte limits further down. A positive size passes unchanged.
    return size < 0 ? static_cast<uint32_t>(size) & 0xFFFFFF : static_cast<uint32_t>(size);
}

// Bytes of the caller's value memory a single cell fills: its declared size, a 32-bit word at most.
uint32_t ValueBytes(uint32_t size) {
    // 2 gives 2, while 0 and 8 both give 4.
    return size >= 1 && size <= 4 ? size : 4;
}

bool IsModbusErrorCode(int rc, bool write) {
    // Reads and writes have different pairs of codes. A match makes the once-execution read a
    // further cell and report that cell's value in place of the code.
    return write ? (rc == 143 || rc == 136) : (rc == 129 || rc == 122);
}

// The library groups' records that the callback may reach. A callback finds its record here and
// holds it while it runs; a record retired meanwhile is no longer found, and never freed under a
// running callback.
class CBridgeRegistry {
  public:
    void Add(const std::shared_ptr<CGroupBridge>& record) {
        std::lock_guard lock(mutex_);
        live_[record.get()] = record;
    }
    void Remove(const CGroupBridge* record) {
        std::lock_guard lock(mutex_);
        live_.erase(record);
    }
    std::shared_ptr<CGroupBridge> Find(const void* context) {
        std::lock_guard lock(mutex_);
        // The context is only compared as a key here, not followed, so one whose record has been
        // removed simply gives null. The shared pointer returned keeps the record alive after the
        // lock is gone.
        auto it = live_.find(context);
        return it == live_.end() ? nullptr : it->second;
    }

  private:
    std::mutex mutex_;
    std::map<const void*, std::shared_ptr<CGroupBridge>> live_;
};

// One registry for the whole process, because the callback is static and gets nothing but its
// context to find its way back.
CBridgeRegistry& Bridges() {
    static CBridgeRegistry registry;
    return registry;
}

}  // namespace

CGroups::CGroups(CMain& engine, CCyclicThread& cyclic) : engine_(engine), cyclic_(cyclic) {}

// The current channel's record for a group operation; "wrong channel" when there is none.
int CGroups::CurrentGroupChannel(CChannel*& channel) {
    // The index is checked on each operation, since the current channel can change between calls.
    // Callers still test the channel for null after a 0.
    const int index = engine_.CurrentChannel();
    if (index < 0 || index >= engine_.ChannelCount())
        return engine_.SetError(kWrongChannel, engine_text::kWrongChannel);
    channel = engine_.Channel(index);
    return 0;
}

namespace {

CGroupChannel* GroupDriver(CChannel* channel) {
    if (!channel || !channel->driver) return nullptr;
    // The group interface stands beside CChannelDriver, not below it, hence the dynamic cast. A
    // missing driver and a driver without groups both give null and are answered alike.
    return dynamic_cast<CGroupChannel*>(channel->driver.get());
}

}  // namespace

// The id is the index into groups_. Null covers an id out of range and a slot emptied by Remove.
// The pointer holds only while mutex_ is held, as Remove frees the group.
CGroup* CGroups::OwnGroup(int group) {
    if (group < 0 || static_cast<size_t>(group) >= groups_.size()) return nullptr;
    return groups_[group].get();
}

int CGroups::ReRegisterCyclicGroups() {
    // The table is rebuilt from groups_ instead of being edited entry by entry: all entries go,
    // then each group with a period above 0 is entered again, under the node and channel that are
    // current now.
    CCyclicThread::CEdit edit = cyclic_.Edit();
    // A thread that could not be paused in time loses the entries all the same: the holders of a
    // stopped or removed group may be freed by their owners as soon as this returns.
    edit.FreeItems();
    for (auto& g : groups_)
        if (g && g->cycleMs > 0) edit.AddGroup(*g, engine_.CurrentNodeId(), engine_.CurrentChannel());
    if (!edit.Paused()) return engine_.SetError(kCyclicNotPaused, engine_text::kCyclicNotPaused);
    edit.Start();
    return 0;
}

// ---- groups ----------------------------------------------------------------------------------

int CGroups::Create(platform::WindowHandle window, unsigned message) {
    std::lock_guard lock(mutex_);
    return CreateLocked(window, message);
}

// Kept apart from Create so that VariableAddLocked can make a group while it already holds mutex_.
// Returns the new group's id, or the error of the channel check or the driver.
int CGroups::CreateLocked(platform::WindowHandle window, unsigned message) {
    CChannel* channel = nullptr;
    if (const int rc = CurrentGroupChannel(channel); rc != 0) return rc;
    const Kind kind = KindOf(channel);
    const uint32_t address = engine_.CurrentNodeAddress();
    if (kind != Kind::Own) {
        CGroupChannel* driver = GroupDriver(channel);
        // A bridge without a group driver answers 0 here, as it does in StopLocked, while library
        // and ADS answer with their unavailable codes.
        if (!driver) return kind == Kind::Bridge ? 0 : Unavailable(kind);
        if (kind != Kind::Library) return driver->GroupCreate(address, window, message, nullptr, nullptr);
        auto record = std::make_shared<CGroupBridge>(window, message);
        // Reachable before the library can first call back.
        Bridges().Add(record);
        const int id = driver->GroupCreate(address, window, message, &CGroups::Callback, record.get());
        // Only the registry knows the record so far, so taking it out there undoes everything.
        if (id < 0) {
            Bridges().Remove(record.get());
            return id;
        }
        // Group 3 on node address 5 has the key 0x00030005. The address is part of it, so later
        // lookups find the group only while that node is current.
        const uint32_t key = GroupBridgeKey(id, address);
        // The library may hand out an id again. Simply overwriting the entry would leave the old
        // record in the registry, where callbacks would still find it.
        RetireBridge(key);
        bridges_[key] = std::move(record);
        return id;
    }
    // The first empty slot is reused: with ids 0 to 2 and 1 removed, the next group gets 1. The
    // vector never shrinks on a single removal, so the ids in use stay valid.
    size_t slot = groups_.size();
    for (size_t i = 0; i < groups_.size(); ++i) {
        if (!groups_[i]) {
            slot = i;
            break;
        }
    }
    if (slot == groups_.size()) groups_.emplace_back();
    groups_[slot] = std::make_unique<CGroup>(window, message);
    return static_cast<int>(slot);
}

// Returns shared ownership, so the record outlives a removal that follows once the lock is
// released. Code that already holds mutex_ uses FindBridgeLocked.
std::shared_ptr<CGroupBridge> CGroups::FindBridge(int group) {
    std::lock_guard lock(mutex_);
    auto it = bridges_.find(GroupBridgeKey(group, engine_.CurrentNodeAddress()));
    return it == bridges_.end() ? nullptr : it->second;
}

void CGroups::RetireBridge(uint32_t key) {
    auto it = bridges_.find(key);
    if (it == bridges_.end()) return;
    Bridges().Remove(it->second.get());
    // Parked instead of freed: the library was handed addresses inside the record's variables and
    // may still write there. From now on callbacks don't find it, and the memory stays until
    // RetireAllBridges.
    retired_.push_back(std::move(it->second));
    bridges_.erase(it);
}

// This frees the parked records too, so it may only run after the library has been told to drop
// all its groups. A callback under way still holds its own share of its record.
void CGroups::RetireAllBridges() {
    for (auto& [key, record] : bridges_) Bridges().Remove(record.get());
    bridges_.clear();
    retired_.clear();
}

// The plain pointer holds only while mutex_ is held; RetireBridge could otherwise take the record
// away.
CGroupBridge* CGroups::FindBridgeLocked(int group) {
    auto it = bridges_.find(GroupBridgeKey(group, engine_.CurrentNodeAddress()));
    return it == bridges_.end() ? nullptr : it->second.get();
}

bool CGroups::Exists(int group) {
    // Only groups_ is searched, whatever the current channel; ids handed out by a driver aren't
    // looked up.
    std::lock_guard lock(mutex_);
    return OwnGroup(group) != nullptr;
}

// Gives 0 for a known group that isn't cyclic and a negative code for an unknown one. The cycles
// of bridge and ADS groups aren't kept here, so those end in the error as well, and so does a
// wrong channel.
int32_t CGroups::Period(int group) {
    std::lock_guard lock(mutex_);
    CChannel* channel = nullptr;
    if (CurrentGroupChannel(channel) == 0) {
        const Kind kind = KindOf(channel);
        if (kind == Kind::Own) {
            if (const CGroup* g = OwnGroup(group)) return g->cycleMs;
        } else if (kind == Kind::Library) {
            if (const CGroupBridge* bridge = FindBridgeLocked(group)) return bridge->cycleMs;
        }
    }
    return engine_.SetError(kUnknownGroup, engine_text::kUnknownGroup);
}

int CGroups::Default() const {
    std::lock_guard lock(mutex_);
    return defaultGroup_;
}

int CGroups::Stop(int group) {
    std::lock_guard lock(mutex_);
    return StopLocked(group);
}

// Also the first step of Remove, which relies on a 0 from here to mean that the channel index, and
// for an own group the id, has been checked.
int CGroups::StopLocked(int group) {
    CChannel* channel = nullptr;
    if (const int rc = CurrentGroupChannel(channel); rc != 0) return rc;
    const Kind kind = KindOf(channel);
    if (kind != Kind::Own) {
        CGroupChannel* driver = GroupDriver(channel);
        if (!driver) return kind == Kind::Bridge ? 0 : Unavailable(kind);
        const int rc = driver->GroupStop(group);
        // The bridge answers 0 whatever happened; the library and ADS tell an unknown group.
        return kind == Kind::Bridge ? 0 : rc;
    }
    CGroup* g = OwnGroup(group);
    if (!g) return engine_.SetError(kUnknownGroup, engine_text::kUnknownGroup);
    // ReRegisterCyclicGroups enters only groups with a period above 0, so clearing it first is
    // what takes this group out of the table.
    g->cycleMs = 0;
    return ReRegisterCyclicGroups();
}

int CGroups::Remove(int group) {
    std::lock_guard lock(mutex_);
    const int stopped = StopLocked(group);
    // A group that couldn't be stopped stays as it is, since the cyclic thread or the library
    // might still be using it.
    if (stopped != 0) return stopped;
    CChannel* channel = engine_.Channel(engine_.CurrentChannel());
    const Kind kind = KindOf(channel);
    if (kind == Kind::Own) {
        // The slot stays empty for a later Create, and the ids of the other groups don't move.
        groups_[group].reset();
        return 0;
    }
    CGroupChannel* driver = GroupDriver(channel);
    if (!driver) return 0;
    const int rc = driver->GroupRemove(group);
    if (kind != Kind::Library) return 0;
    // The record is retired whatever the library answered; its memory is kept, so a late write
    // still lands in the record.
    RetireBridge(GroupBridgeKey(group, engine_.CurrentNodeAddress()));
    return rc;
}

int CGroups::RemoveAll() {
    std::lock_guard lock(mutex_);
    CChannel* channel = nullptr;
    if (const int rc = CurrentGroupChannel(channel); rc != 0) return rc;
    const Kind kind = KindOf(channel);
    if (kind == Kind::Own) {
        // The thread is stopped before the groups it was fed from are freed.
        cyclic_.Stop();
        groups_.clear();
    } else if (CGroupChannel* driver = GroupDriver(channel)) {
        driver->GroupRemoveAll();
        // The order matters: the library drops its groups first, and only then is the memory it
        // wrote to released.
        if (kind == Kind::Library) RetireAllBridges();
    }
    // The default id would otherwise name a group that is gone; at -1, the next VariableAddDefault
    // on an own channel makes a new group.
    defaultGroup_ = -1;
    return 0;
}

int CGroups::Execute(int group, int cyclic, int32_t cycleMs) {
    std::lock_guard lock(mutex_);
    CChannel* channel = nullptr;
    if (const int rc = CurrentGroupChannel(channel); rc != 0) return rc;
    const Kind kind = KindOf(channel);
    if (kind != Kind::Own) {
        CGroupChannel* driver = GroupDriver(channel);
        if (!driver) return Unavailable(kind);
        // These channels take the cycle as given; their own threads decide what a cycle of 0 means.
        const int rc = driver->GroupExecute(engine_.CurrentNodeAddress(), group, cycleMs);
        // Kept only so that Period can answer; the library runs by the cycle it was given above. A
        // non-cyclic start is noted as 0.
        if (rc == 0 && kind == Kind::Library)
            if (CGroupBridge* bridge = FindBridgeLocked(group)) bridge->cycleMs = cyclic ? cycleMs : 0;
        return rc;
    }
    CGroup* g = OwnGroup(group);
    if (!g) return engine_.SetError(kUnknownGroup, engine_text::kUnknownGroup);
    // Runs on the caller's thread with mutex_ held throughout, so other group operations wait
    // until the last transfer is done.
    if (!cyclic) return ExecuteGroupOnce(*g);
    // The table may only change while the thread stands still.
    CCyclicThread::CEdit edit = cyclic_.Edit();
    if (!edit.Paused()) return engine_.SetError(kCyclicNotPaused, engine_text::kCyclicNotPaused);
    // A negative cycle becomes 0, and a group at 0 is left out the next time
    // ReRegisterCyclicGroups rebuilds the table.
    g->cycleMs = std::max<int32_t>(cycleMs, 0);
    edit.AddGroup(*g, engine_.CurrentNodeId(), engine_.CurrentChannel());
    edit.Start();
    return 0;
}

int CGroups::ExecuteOnce(int group) {
    std::lock_guard lock(mutex_);
    return ExecuteOnceLocked(group);
}

int CGroups::ExecuteOnceLocked(int group) {
    CChannel* channel = nullptr;
    if (const int rc = CurrentGroupChannel(channel); rc != 0) return rc;
    const Kind kind = KindOf(channel);
    if (kind != Kind::Own) {
        // -1 is the default group before anything was added to it. Library and bridge have nothing
        // to run then, whereas ADS is handed the -1.
        if (group == -1 && kind != Kind::Ads) return 0;
        CGroupChannel* driver = GroupDriver(channel);
        if (!driver) return Unavailable(kind);
        return driver->GroupExecuteOnce(engine_.CurrentNodeAddress(), group);
    }
    CGroup* g = OwnGroup(group);
    // Unlike Execute, this answers 0 for an unknown own group, so ExecuteDefault also succeeds
    // before a default group exists.
    if (!g) return 0;
    return ExecuteGroupOnce(*g);
}

int CGroups::ExecuteDefault() {
    std::lock_guard lock(mutex_);
    const int rc = ExecuteOnceLocked(defaultGroup_);
    // The variables are good for one run only and are dropped even when it failed. The caller gets
    // the result of the run, not that of the clearing.
    ClearLocked(&defaultGroup_);
    return rc;
}

int CGroups::Clear(int* group) {
    std::lock_guard lock(mutex_);
    return ClearLocked(group);
}

// Takes the id by pointer because the driver may replace it while clearing. Needs mutex_ held.
int CGroups::ClearLocked(int* group) {
    CChannel* channel = nullptr;
    if (const int rc = CurrentGroupChannel(channel); rc != 0) return rc;
    const Kind kind = KindOf(channel);
    if (kind != Kind::Own) {
        if (kind == Kind::Library && *group == -1) return 0;
        CGroupChannel* driver = GroupDriver(channel);
        if (!driver) return kind == Kind::Library ? Unavailable(kind) : 0;
        // Kept for the comparison below: if 4 is still 4 afterwards, the records are emptied; if
        // it came back as 7, those under 4 are left alone.
        const int before = *group;
        const int rc = driver->GroupClear(group);
        // A group that could not be stopped lives on under its old id, writing into its records:
        // they stay until the library's groups go.
        if (kind == Kind::Library && rc == 0 && *group == before) {
            if (CGroupBridge* bridge = FindBridgeLocked(before)) {
                // The callback walks this list under the same lock on another thread. mutex_ comes
                // first and the record's lock second; the callback never takes mutex_, so the two
                // can't block each other.
                std::lock_guard records(bridge->mutex);
                bridge->variables.clear();
            }
        }
        return rc;
    }
    CGroup* g = OwnGroup(*group);
    if (!g) return 0;
    // The group itself stays, with its id, period and window, ready to be filled again.
    g->RemoveAllVariables();
    // The thread must not go on filling memory the caller now takes back.
    if (g->cycleMs > 0) ReRegisterCyclicGroups();
    return 0;
}

// ---- variables -------------------------------------------------------------------------------

int CGroups::VariableAdd(int* group, const std::string& name, int direction, void* value, int32_t size,
                         void* result, uint32_t* extra) {
    std::lock_guard lock(mutex_);
    return VariableAddLocked(group, name, direction, value, size, result, extra);
}

int CGroups::VariableAddDefault(const std::string& name, int direction, void* value, int32_t size,
                                void* result, uint32_t* extra) {
    std::lock_guard lock(mutex_);
    return VariableAddLocked(&defaultGroup_, name, direction, value, size, result, extra);
}

int CGroups::ClearDefault() {
    std::lock_guard lock(mutex_);
    return ClearLocked(&defaultGroup_);
}

// Resolves the name against the current node and adds the item to the driver's group or to an own
// one. A failure found here is both returned and stored in the caller's result word, so a caller
// that looks only at its results sees it too.
int CGroups::VariableAddLocked(int* group, const std::string& name, int direction, void* value, int32_t size,
                               void* result, uint32_t* extra) {
    auto fail = [&](int code) {
        StoreResult(result, code);
        return code;
    };
    CChannel* channel = nullptr;
    if (const int rc = CurrentGroupChannel(channel); rc != 0) return fail(rc);
    const int type = channel ? channel->type : channel_type::kOffline;
    CNodo* node = engine_.FindNodeByAddressQuiet(engine_.CurrentNodeAddress(), engine_.CurrentChannel());
    if (!node) return fail(engine_.SetError(kNodeNotFound, engine_text::kNodeNotFound));
    const VocabularyItem* found = engine_.FindItem(*node, name, type);
    if (!found) return fail(engine_.SetError(kCellNotFound, engine_text::kCellNotFound));
    // Copied at once, because the pointer leads into the vocabulary, which this function doesn't
    // own.
    const VocabularyItem item = *found;
    // Only a direction of 1 is a write; any other number is checked and treated as a read.
    if (direction == 1 ? !item.IsWritable() : !item.IsReadable()) {
        const bool write = direction == 1;
        engine_.SetError(write ? kNotWritable : kNotReadable,
                         write ? engine_text::kNotWritable : engine_text::kNotReadable);
        // The error was set just before, so the log line pairs its text with the name of the item.
        EngineDebugLog(engine_.ErrorText() + ": " + name);
        return fail(write ? kNotWritable : kNotReadable);
    }
    const Kind kind = KindOf(channel);
    if (kind != Kind::Own) {
        CGroupChannel* driver = GroupDriver(channel);
        if (!driver) return fail(Unavailable(kind));
        uint32_t flags = 0;
        int32_t handed = size;
        if (kind == Kind::Library && size < 0) {
            // Example: an item of 2 bytes gives 0x80000002, and 0xC0000002 when its Sign() isn't
            // 0. The negative size itself is handed on unchanged as the mark of this variant.
            flags = 0x80000000u | item.size | (item.Sign() != 0 ? 0x40000000u : 0);
        } else {
            handed = static_cast<int32_t>(EffectiveSize(item, Low24(size)));
        }
        return driver->VariableAdd(engine_.CurrentNodeAddress(), group, item, direction, value, handed, flags,
                                   result, extra);
    }
    // An id that names no group makes a new one without a notify window and stores its id for the
    // caller. That is how the default group comes into being.
    if (!OwnGroup(*group)) *group = CreateLocked(0, 0);
    CGroup* g = OwnGroup(*group);
    if (!g) return fail(-1);
    // The caller's size is kept, not the item's: it tells how much of the caller's memory a read
    // may fill, and a 2-byte item may well be widened into 4 bytes.
    const int id = g->AddVariable(item, direction, value, Low24(size), result, nullptr, extra);
    if (id < 0) return fail(id);
    return id;
}

int CGroups::AddCell(int group, const std::string& name, int direction, void* value, int32_t size,
                     CCellHolder* holder, Variant variant) {
    std::lock_guard lock(mutex_);
    CChannel* channel = nullptr;
    if (const int rc = CurrentGroupChannel(channel); rc != 0) return rc;
    const int type = channel ? channel->type : channel_type::kOffline;
    const int slot = engine_.FindNode(engine_.CurrentNodeId(), engine_.CurrentChannel());
    if (slot < 0) return slot;
    const VocabularyItem* found = engine_.FindItem(*engine_.Node(slot), name, type);
    if (!found) return engine_.SetError(kCellNotFound, engine_text::kCellNotFound);
    const VocabularyItem item = *found;
    const Kind kind = KindOf(channel);

    uint32_t effective = 0;
    // For an 8-byte item, a read holder takes 4 whatever size was passed, and a plain cell given 4
    // takes 4. A value holder takes the passed size as it is and relies on the checks below.
    switch (variant) {
        case CGroups::kReadHolder:
            effective = item.size == 0 || item.Sign() >= 2 ? 4 : std::min<uint32_t>(item.size, 4);
            break;
        case CGroups::kPlainCell:
            effective = EffectiveSize(item, Low24(size));
            break;
        case CGroups::kValueHolder:
            effective = Low24(size);
            break;
    }
    // On own channels this call moves single words only; a read holder is exempt because its size
    // argument isn't used.
    if (kind == Kind::Own && variant != kReadHolder && Low24(size) > 4)
        return engine_.SetError(kOnlyViaBridge, engine_text::kOnlyViaBridge);
    // A holder's value is one 32-bit word: nothing longer may be written into it.
    if (holder && effective > 4) return engine_.SetError(kOnlyViaBridge, engine_text::kHolderTooSmall);

    // A holder is written only whole, through its own calls: no channel gets its memory.
    void* target = holder ? nullptr : value;
    if (kind == Kind::Own) {
        CGroup* g = OwnGroup(group);
        if (!g) return engine_.SetError(kUnknownGroup, engine_text::kUnknownGroup);
        // A holder takes the whole widened word: kept at the source size, a signed value
        // would lose its sign bits above it.
        const uint32_t kept = variant == kPlainCell ? Low24(size) : 4;
        return g->AddVariable(item, direction, target, kept, nullptr, holder, nullptr);
    }
    CGroupChannel* driver = GroupDriver(channel);
    if (!driver) return Unavailable(kind);
    // Bridge and ADS drivers get the holder itself, so no record is needed for them here.
    if (kind != Kind::Library)
        return driver->GroupAddItem(engine_.CurrentNodeAddress(), group, item, direction, target, effective,
                                    holder, nullptr);
    // The library calls back with the group's record alone, so a holder is updated only if its
    // variable is listed there.
    CGroupBridge* bridge = FindBridgeLocked(group);
    if (!bridge) return engine_.SetError(kUnknownGroup, engine_text::kUnknownGroup);
    if (direction == 1 ? !item.IsWritable() : !item.IsReadable())
        return direction == 1 ? engine_.SetError(kNotWritable, engine_text::kNotWritable)
                              : engine_.SetError(kNotReadable, engine_text::kNotReadable);
    // Allocated on its own so that its address stays put: the library keeps pointers to received
    // and resultWord, and these must survive the list below growing.
    auto record = std::make_unique<CVariableBridge>(effective);
    record->holder = holder;
    record->value = holder ? nullptr : value;
    // The library writes a holder's value into the record; the callback hands it on.
    void* written = holder ? static_cast<void*>(record->received) : value;
    const int id = driver->GroupAddItem(engine_.CurrentNodeAddress(), group, item, direction, written,
                                        effective, holder, &record->resultWord);
    // A refused variable never reaches the list, and its record is freed on return.
    if (id < 0) return id;
    record->id = id;
    // Listed only once its id is known; a callback that comes earlier just doesn't see it yet.
    std::lock_guard records(bridge->mutex);
    bridge->variables.push_back(std::move(record));
    return id;
}

int CGroups::VariableRemove(int group, int variable) {
    std::lock_guard lock(mutex_);
    CChannel* channel = nullptr;
    if (const int rc = CurrentGroupChannel(channel); rc != 0) return rc;
    const Kind kind = KindOf(channel);
    if (kind != Kind::Own) {
        CGroupChannel* driver = GroupDriver(channel);
        // Only the library reports a failed removal. Bridge and ADS answer 0 even without a
        // driver.
        if (kind == Kind::Library) {
            CGroupBridge* bridge = FindBridgeLocked(group);
            if (!bridge) return engine_.SetError(kUnknownGroup, engine_text::kUnknownGroup);
            if (!driver) return Unavailable(kind);
            // The library lets go of the record's memory first; a record it still writes stays.
            const int rc = driver->VariableRemove(group, variable);
            if (rc != 0) return rc;
            std::lock_guard records(bridge->mutex);
            auto& vars = bridge->variables;
            vars.erase(std::remove_if(vars.begin(), vars.end(), [&](auto& v) { return v->id == variable; }),
                       vars.end());
            return 0;
        }
        if (driver) driver->VariableRemove(group, variable);
        return 0;
    }
    CGroup* g = OwnGroup(group);
    if (!g) return engine_.SetError(kUnknownGroup, engine_text::kUnknownGroup);
    // An index that names no variable is no error, and it spares the thread a rebuild.
    if (g->RemoveVariable(variable) && g->cycleMs > 0) ReRegisterCyclicGroups();
    return 0;
}

int CGroups::VariableRemoveAll(int group) {
    std::lock_guard lock(mutex_);
    CChannel* channel = nullptr;
    if (const int rc = CurrentGroupChannel(channel); rc != 0) return rc;
    const Kind kind = KindOf(channel);
    if (kind != Kind::Own) {
        CGroupChannel* driver = GroupDriver(channel);
        CGroupBridge* bridge = nullptr;
        if (kind == Kind::Library) {
            bridge = FindBridgeLocked(group);
            if (!bridge) return engine_.SetError(kUnknownGroup, engine_text::kUnknownGroup);
        }
        if (!driver) return kind == Kind::Library ? Unavailable(kind) : 0;
        const int rc = driver->VariableRemoveAll(group);
        // After a refusal the library may go on writing, so the records have to stay.
        if (bridge && rc == 0) {
            std::lock_guard records(bridge->mutex);
            bridge->variables.clear();
        }
        return kind == Kind::Ads ? 0 : rc;
    }
    CGroup* g = OwnGroup(group);
    if (!g) return engine_.SetError(kUnknownGroup, engine_text::kUnknownGroup);
    g->RemoveAllVariables();
    if (g->cycleMs > 0) ReRegisterCyclicGroups();
    return 0;
}

// Runs on the library's thread. It passes what the library wrote into the records on to the
// holders and posts a message for each holder whose value changed. It doesn't take mutex_, so a
// group operation that waits for the library doesn't hold it up.
void CGroups::Callback(uint32_t, uint32_t, void* context) {
    const std::shared_ptr<CGroupBridge> record = Bridges().Find(context);
    if (!record || !record->notifyWindow) return;
    std::lock_guard records(record->mutex);
    for (auto& v : record->variables) {
        CCellHolder* holder = v->holder;
        // Without a holder the library writes straight into the caller's memory, and there is
        // nothing to pass on.
        if (!holder) continue;
        // The holder's value is one 32-bit word: never compare or copy past it.
        const size_t n = std::min<size_t>({v->size, v->copy.size(), sizeof v->received});
        // A failed read changes only the status; the holder keeps its last value.
        if (v->resultWord != 0) {
            holder->SetStatus(CCellHolder::kReadError);
        } else {
            // Starts at zero so that a short value leaves the upper bytes clear: the received
            // bytes 34 12 with n = 2 give 0x1234.
            uint8_t word[4] = {};
            std::memcpy(word, v->received, n);
            holder->Set(LoadLittleEndian(word, 4), CCellHolder::kValid);
        }
        if (holder->reportWord == 0) continue;
        // Only the value bytes count: after the first report, a change of status alone posts
        // nothing.
        const bool changed = std::memcmp(v->received, v->copy.data(), n) != 0;
        if (!changed && !v->first) continue;
        // The first report records the value too, so that the next callback reports only a change.
        std::memcpy(v->copy.data(), v->received, n);
        v->first = 0;
        // The message carries the holder's address, not the value, so the window reads whatever is
        // current when it gets there. The holder must therefore outlive the messages still queued.
        platform::PostMessage(record->notifyWindow, record->notifyMessage,
                              reinterpret_cast<std::uintptr_t>(holder), 0);
    }
}

void CGroups::Describe(std::string& text, bool& duplicated) const {
    std::lock_guard lock(mutex_);
    // Both sets span all groups, so a cell used in two groups is marked too; the mark goes on the
    // later one. duplicated is only ever set to true, so the caller has to start it at false.
    std::set<uint16_t> cells;
    std::set<const void*> memory;
    for (size_t g = 0; g < groups_.size(); ++g) {
        if (!groups_[g]) continue;
        text += EngineFormat("\r\nGroup %zu, cyclic = %d ms\r\n", g, groups_[g]->cycleMs);
        for (const _Variable& v : groups_[g]->Variables()) {
            if (!v.used) continue;
            text += EngineFormat("%-30s (%4d,%d,%d): %p, %d, %d", v.item.name.c_str(), v.item.modbusAddress,
                                 static_cast<int>(v.item.size), v.item.Sign(), v.value,
                                 static_cast<int>(v.size), v.direction);
            if (!cells.insert(v.item.modbusAddress).second) {
                text += " #### cell duplicated";
                duplicated = true;
            }
            if (!memory.insert(v.value).second) {
                text += " #### memory address duplicated";
                duplicated = true;
            }
            text += "\r\n";
        }
    }
}

// ---- once-execution --------------------------------------------------------------------------

int CGroups::ExecuteGroupOnce(CGroup& group) {
    // From here on the answer is 0 whatever happens: each variable's own failure goes to its
    // result word or holder. The variables are first sorted into blocks, one transfer each, and
    // the blocks are then run in turn. Needs mutex_ held, as the blocks point into the group's
    // list.
    if (group.Variables().empty()) return 0;
    const int current = engine_.CurrentChannel();
    const uint8_t currentNode = engine_.CurrentNodeId();
    CChannel* channel = engine_.Channel(current);
    const int type = channel ? channel->type : channel_type::kOffline;
    CNodo* node = engine_.FindNodeQuiet(currentNode, current);
    CVocabolario* vocabulary = node ? engine_.Vocabulary(node->vocabularyIndex) : nullptr;
    bool wordOrder = false;
    bool simulated = true;
    // Once the node leaves a transfer unanswered, the rest of the group carries that failure
    // instead of waiting out a time-out of its own; so does the whole group when another thread's
    // transfer went unanswered while the group waited for the node. Writes of a caller that wants
    // them tried (a disable) go to the wire all the same.
    const bool writesTried = CWritesAlwaysTried::Active();
    // silent speaks for the block run last, waitedSilence for another thread's transfer; each has
    // its own code to pass on.
    bool silent = false, waitedSilence = false;
    int silentRc = 0, silencedRc = 0;
    // Taken before the wait for the node: if it reads 3 here and 4 once the lock is held, a
    // transfer of another thread went unanswered meanwhile.
    const uint64_t unanswered = node ? node->UnansweredCount() : 0;
    // The lock lasts only for this look at the node; the transfers below run outside it.
    if (const CNodeLock held = node ? CNodeLock(*node) : CNodeLock()) {
        wordOrder = held->wordOrder != 0;
        simulated = held->simulated != 0;
        if (held->UnansweredCount() != unanswered || held->SkipsReads(false)) {
            waitedSilence = true;
            silencedRc = engine_.SetError(held->LastUnansweredCode(), held->LastUnansweredText());
            NoteReadsSilenced(*held);
        }
    }
    // Joining registers into one transfer needs a real node on a serial or box channel and a
    // vocabulary that allows it. Otherwise each variable becomes a block of its own.
    const bool pack = node && !simulated && (type == channel_type::kSerial || type == channel_type::kBox) &&
                      vocabulary && vocabulary->compact != 0;

    std::vector<COggettoGruppo> blocks;
    std::vector<_Variable*> reads;
    std::vector<_Variable*> writes;
    for (_Variable& v : group.Variables()) {
        if (!v.used) continue;
        // Items of size 0 or above 4 bytes are never joined; they go through the upload and
        // download calls.
        if (pack && v.item.size >= 1 && v.item.size <= 4) {
            (v.IsWrite() ? writes : reads).push_back(&v);
            continue;
        }
        COggettoGruppo single;
        single.address = v.item.modbusAddress;
        // The field is one byte wide, hence the cap; a single block is later run by the item's own
        // size, not by this one.
        single.size = static_cast<uint8_t>(std::min<uint32_t>(v.item.size, 255));
        single.write = v.IsWrite() ? 1 : 0;
        single.variables.push_back(&v);
        blocks.push_back(std::move(single));
    }
    auto byAddress = [](const _Variable* a, const _Variable* b) {
        return a->item.modbusAddress < b->item.modbusAddress;
    };
    // Reads come before writes, and both follow the single blocks gathered above, so the transfers
    // don't follow the order in which the variables were added.
    for (int w = 0; w < 2; ++w) {
        std::vector<_Variable*>& list = w ? writes : reads;
        // Stable, so that variables on the same address keep their order in the group.
        std::stable_sort(list.begin(), list.end(), byAddress);
        std::vector<RunCandidate> candidates;
        // Built in the order of the sorted list, so that the first and last index of a span can be
        // used on that list directly.
        for (const _Variable* v : list) candidates.push_back({v->item.modbusAddress, v->item.size});
        const unsigned cap = w ? kMaxWriteRunRegisters : kMaxReadRunRegisters;
        // A compact value of 64 allows 32 registers, unless the cap for this direction is lower.
        const unsigned maxRegisters = vocabulary ? std::min<unsigned>(vocabulary->compact / 2, cap) : 0;
        for (const RunSpan& span : FormRegisterRuns(candidates, maxRegisters, w != 0, vocabulary)) {
            COggettoGruppo run;
            run.address = span.address;
            // 10 registers make 20 bytes; the limit of 255 also keeps the block within the
            // 256-byte buffer below.
            run.size = static_cast<uint8_t>(std::min<unsigned>(span.registers * 2u, 255));
            run.write = static_cast<uint8_t>(w);
            run.run = true;
            for (size_t i = span.first; i <= span.last; ++i) run.variables.push_back(list[i]);
            blocks.push_back(std::move(run));
        }
    }

    const std::string modbusError = engine_.ModbusErrorName();
    // A holder's status turns to an error only for a failed read; a failed write leaves the value
    // it holds as valid as before.
    auto finish = [](_Variable& v, int32_t result) {
        if (v.holder) {
            v.holder->result = result;
            if (result != 0 && !v.IsWrite()) v.holder->SetStatus(CCellHolder::kReadError);
        } else {
            StoreResult(v.result, result);
        }
    };
    for (COggettoGruppo& block : blocks) {
        const bool write = block.run ? block.write != 0 : block.variables.front()->IsWrite();
        if ((silent || waitedSilence) && !(write && writesTried)) {
            // A skipped block still fills in each result and extra word, so the caller doesn't
            // find leftovers of an earlier run. A run gives the item's size, a small single the
            // caller's size, and an upload 0 because nothing arrived.
            for (_Variable* v : block.variables) {
                finish(*v, silent ? silentRc : silencedRc);
                if (!v->extra) continue;
                if (block.run)
                    *v->extra = v->item.size;
                else if (v->item.size >= 1 && v->item.size <= 4)
                    *v->extra = v->size;
                else if (!v->IsWrite())
                    *v->extra = 0;
            }
            continue;
        }
        // Fresh for each block, and within the loop it hides the counter of the same name above.
        bool unanswered = false;
        if (!block.run) {
            _Variable& v = *block.variables.front();
            const uint32_t itemSize = v.item.size;
            if (itemSize >= 1 && itemSize <= 4) {
                const uint32_t n = ValueBytes(v.size);
                // Starts at zero, so a caller's value of 1 or 2 bytes is written with its upper
                // bytes clear.
                uint32_t word = 0;
                int rc;
                if (v.IsWrite()) {
                    if (v.holder)
                        word = v.holder->Value();
                    else if (v.value)
                        std::memcpy(&word, v.value, n);
                    rc = engine_.WriteCell(v.item.name, &word, 0, -1, &unanswered);
                } else {
                    rc = engine_.ReadCell(v.item.name, &word, 0, -1, &unanswered);
                    // Only a successful read touches the value; after a failure the caller still
                    // has the previous one.
                    if (rc == 0 && v.holder)
                        v.holder->Set(word, CCellHolder::kValid);
                    else if (rc == 0 && v.value)
                        std::memcpy(v.value, &word, n);
                }
                int32_t result = rc;
                silentRc = rc;
                if (!unanswered && IsModbusErrorCode(rc, v.IsWrite())) {
                    uint32_t detail = 0;
                    // The detail replaces the plain code only if it could be read. The same flag
                    // is passed, so a node that falls silent on this second read also ends the
                    // transfers for the rest of the group.
                    const int detailRc = engine_.ReadCell(modbusError, &detail, 0, -1, &unanswered);
                    if (detailRc == 0) result = static_cast<int32_t>(detail);
                    silentRc = detailRc;
                }
                finish(v, result);
                if (v.extra) *v.extra = v.size;
            } else {
                uint32_t count = v.size;
                // An 8-byte item with 20 bytes of memory moves 8, and with 6 bytes moves 6; an
                // item of size 0 moves as much as the caller gave.
                if (itemSize > 4 && itemSize < count) count = itemSize;
                int rc;
                if (v.IsWrite()) {
                    rc = engine_.DownloadCell(v.item.name, v.value, count, &unanswered);
                } else {
                    rc = engine_.UploadCell(v.item.name, v.value, &count, &unanswered);
                    if (v.extra) *v.extra = count;
                }
                finish(v, rc);
                silentRc = rc;
            }
            // Set anew by each block that runs: if a write tried in spite of the silence is
            // answered, the blocks after it are tried again.
            silent = unanswered;
            continue;
        }

        // Zeroed, so that bytes of a write run that no variable fills go out as 0.
        uint8_t buffer[256] = {};
        int rc;
        if (!block.write) {
            rc =
                engine_.ReadModbusBytes(block.address, block.size, buffer, currentNode, current, &unanswered);
            if (rc == 0) {
                for (_Variable* v : block.variables) {
                    if (!v->value && !v->holder) continue;
                    const uint32_t itemSize = v->item.size;
                    // Two bytes per register: in a run from address 100, the item at 103 starts at
                    // byte 6.
                    const size_t offset = static_cast<size_t>(v->item.modbusAddress - block.address) * 2;
                    // An item that would reach past the end of the block is left out of the
                    // copying.
                    if (offset + itemSize > block.size) continue;
                    uint8_t* at = buffer + offset;
                    if (itemSize == 4 && wordOrder)
                        StoreLittleEndian(at, 4, SwapHalves(LoadLittleEndian(at, 4)));
                    const uint32_t raw = LoadLittleEndian(at, itemSize);
                    const bool sign = v->item.Sign() != 0;
                    if (v->holder) {
                        // A holder takes the whole widened word.
                        v->holder->Set(itemSize <= 2 ? ExtendValue(raw, itemSize, sign) : raw,
                                       CCellHolder::kValid);
                        continue;
                    }
                    std::memset(v->value, 0, v->size);
                    auto* out = static_cast<uint8_t*>(v->value);
                    // A wider item keeps only its low byte here: 0x1234 gives 0x34.
                    if (v->size == 1) {
                        out[0] = at[0];
                    } else if (v->size == 2) {
                        StoreLittleEndian(out, 2, itemSize == 1 ? ExtendValue(raw, 1, sign) : raw);
                    } else if (v->size == 4) {
                        // Items of 1 or 2 bytes are widened by their sign: a signed byte 0xFE
                        // becomes 0xFFFFFFFE, an unsigned one 0x000000FE.
                        StoreLittleEndian(out, 4, itemSize <= 2 ? ExtendValue(raw, itemSize, sign) : raw);
                    }
                }
            }
        } else {
            for (_Variable* v : block.variables) {
                const uint32_t itemSize = v->item.size;
                const size_t offset = static_cast<size_t>(v->item.modbusAddress - block.address) * 2;
                if (offset + itemSize > block.size || (!v->value && !v->holder)) continue;
                uint32_t held;
                // The caller's memory may be narrower than the item, so no more than its own size
                // is read from it.
                uint32_t heldSize = std::min<uint32_t>(v->size, 4);
                if (v->holder) {
                    held = v->holder->Value();
                    heldSize = 4;
                } else {
                    held = LoadLittleEndian(static_cast<const uint8_t*>(v->value), heldSize);
                }
                const bool sign = v->item.Sign() != 0;
                uint32_t placed = held;
                // Widened before it is placed: a signed 1-byte value of -2 goes into a 2-byte item
                // as 0xFFFE, not as 0x00FE.
                if (itemSize == 2 && heldSize == 1) placed = ExtendValue(held, 1, sign);
                if (itemSize == 4 && (heldSize == 1 || heldSize == 2))
                    placed = ExtendValue(held, heldSize, sign);
                // Same register order as a single write of the item.
                if (itemSize == 4 && wordOrder) placed = SwapHalves(placed);
                // Only the item's own bytes are stored, so a 4-byte value for a 2-byte item is cut
                // to its low half and its neighbour in the run stays intact.
                StoreLittleEndian(buffer + offset, itemSize, placed);
            }
            rc = engine_.WriteModbusBytes(block.address, block.size, buffer, &unanswered);
        }
        // One transfer has one outcome, so all variables of the run get the same code, including
        // any whose bytes were left out above. No detail cell is read for a run.
        for (_Variable* v : block.variables) {
            finish(*v, rc);
            if (v->extra) *v->extra = v->item.size;
        }
        silent = unanswered;
        silentRc = rc;
    }
    return 0;
}

}  // namespace engine
