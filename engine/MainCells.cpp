/*
 * Moves values between the program and the drives, by cell name or by Modbus address, under the
 * addressed node's lock. A transfer finds and locks its node, and a named cell of a simulated node
 * is answered from the node's store. Otherwise SilentRead or SilentWrite may hand back an earlier
 * failure, SendPendingStop delivers the stops kept for that node, the channel's driver makes the
 * exchange, and NoteUnanswered records the outcome. Thread-local variables carry the last outcome
 * and the active scope objects, so a scope affects just the thread that made it. The SDO steps at
 * the end go straight to the driver, outside this sequence.
 */
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/ChannelOnWire.h"
#include "engine/EngineCodes.h"
#include "engine/Main.h"
#include "engine/MainBackground.h"
#include "engine/NodeLock.h"
#include "engine/SilencedReads.h"
#include "engine/Vocabolario.h"
#include "engine/VocabularyItem.h"
#include "platform/WireTell.h"

namespace engine {

using namespace engine_code;

namespace {

// Keeps what a read of the item's size and sign class may show in a 32-bit word.
uint32_t NormaliseRead(const VocabularyItem& item, uint32_t value) {
    // Sign 0 cuts, sign 1 cuts and extends the sign, and a higher class leaves the word whole. For
    // size 1, 0x1FF becomes 0xFF unsigned and 0xFFFFFFFF signed; for size 2, a signed 0x8000
    // becomes 0xFFFF8000. Other sizes pass unchanged.
    const uint8_t sign = item.Sign();
    if (sign > 1) return value;
    if (item.size == 1) {
        value &= 0xFF;
        if (sign == 1) value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(value)));
    } else if (item.size == 2) {
        value &= 0xFFFF;
        if (sign == 1) value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value)));
    }
    return value;
}

// A simulated node answers from its store: the stored word cut to the item's size.
uint32_t NormaliseStored(const VocabularyItem& item, uint32_t value) {
    // Any nonzero sign class counts as signed here, while NormaliseRead leaves classes above 1
    // alone. A stored 0x12F0 of size 1 reads as 0xF0 unsigned and 0xFFFFFFF0 signed. A size other
    // than 1, 2 or 4 gives 0.
    const bool isSigned = item.Sign() != 0;
    switch (item.size) {
        case 1:
            return isSigned ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(value & 0xFF)))
                            : (value & 0xFF);
        case 2:
            return isSigned
                       ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value & 0xFFFF)))
                       : (value & 0xFFFF);
        case 4:
            return value;
        default:
            return 0;
    }
}

// The calling thread's last transfer went unanswered (kept until its next transfer), and on which
// node.
thread_local bool t_lastUnanswered = false;
// Compared by address and not followed, so it may outlast the node it was taken from.
thread_local const CNodo* t_lastNode = nullptr;

// Records whether a failed transfer went unanswered, on the node too (for the transfers that wait
// for it meanwhile); the caller still holds the node's lock.
int NoteUnanswered(CMain& engine, CNodo& node, CChannel* channel, int rc, bool* unanswered) {
    // The driver decides which codes mean that no answer came, and it is asked about failures
    // alone. A failure that was answered, such as a refusal, counts as neither case below: it
    // leaves the node's record as it was.
    t_lastUnanswered = rc != 0 && channel && channel->driver && channel->driver->Unanswered(rc);
    t_lastNode = &node;
    if (unanswered) *unanswered = t_lastUnanswered;
    if (t_lastUnanswered) node.NoteUnanswered(rc, engine.ErrorText());
    if (rc == 0) node.NoteAnswered();
    return rc;
}

// How many transfers on the addressed node went unanswered so far, taken before its lock is
// waited for (0 for a node the table does not hold).
uint64_t UnansweredSoFar(const CMain& engine, uint8_t nodeId, int channelIndex) {
    // Resolves -1 and 0 to the current channel and node just as CheckCellAccess does; the two must
    // agree, or the count would belong to another node than the one locked.
    const int ch = channelIndex == -1 ? engine.CurrentChannel() : channelIndex;
    const CNodo* node = engine.FindNodeQuiet(nodeId == 0 ? engine.CurrentNodeId() : nodeId, ch);
    return node != nullptr ? node->UnansweredCount() : 0;
}

// The calling thread's innermost CWritesOnlyWhile, and whether its writes are always tried.
thread_local const CWritesOnlyWhile* t_writesOnlyWhile = nullptr;
// While set, SilentWrite lets writes through to the wire even on a silent node.
thread_local bool t_writesAlwaysTried = false;
// While set, SendPendingStop does not call the function registered for written stops.
thread_local bool t_lateStopToldHere = false;
// Innermost scope whose stops WriteCell keeps when its write goes unanswered.
thread_local const CStopsKeptIfUnanswered* t_stopsKept = nullptr;

// On a serial line, where each unanswered exchange waits out its attempts: a transfer that waited
// for the node's lock while another thread's transfer on it went unanswered, or one of a lost node
// (CNodo::SkipsReads; while the guard watches, also the next transfer of a thread whose own last
// transfer on it went unanswered), carries that failure instead of waiting out a time-out of its
// own. A silent drive costs one time-out, not one per transfer; only the writes of a caller that
// wants them tried (a disable) go to the wire all the same. Behind the box, whose unanswered
// exchange waits out the box's time-out, the same holds for a transfer that waited, and for the
// thread's own next one until the guard told the loss; once told, a transfer goes to the wire, on
// a socket made anew since the loss closed it. Under the node's lock.
bool SilentRead(CMain& engine, CNodo& node, uint64_t before, int* rc, bool* unanswered) {
    if (node.simulated) return false;
    const CChannel* channel = engine.Channel(node.channelIndex);
    const bool serial = channel != nullptr && channel->type == channel_type::kSerial;
    const bool box = channel != nullptr && channel->type == channel_type::kBox;
    if (!serial && !box) return false;
    // Needs the guard to be watching: without it, a thread's own failure does not make its next
    // transfer skip.
    const bool own = t_lastUnanswered && t_lastNode == &node && engine.NodeguardWatching();
    // The count was taken before the lock was waited for. If it was 4 then and is 5 now, another
    // transfer on this node went unanswered meanwhile, and this one takes over that failure.
    const bool waited = node.UnansweredCount() != before;
    // The guard tells a box's loss without making it silent (only a loss told without the node's
    // lock does); its state, written under the lock, says so.
    const bool skips = serial ? node.SkipsReads(own)
                              : own && !node.IsSilent() && (node.guardState & 0x7F) != guard_code::kLost &&
                                    node.SkipsReads(own);
    if (!waited && !skips) return false;
    // The skipped transfer counts as this thread's own unanswered one, but the node's count is not
    // raised, since nothing was sent.
    t_lastUnanswered = true;
    t_lastNode = &node;
    if (unanswered) *unanswered = true;
    // A recorded code of 0 is replaced by -1, so that a skipped transfer cannot pass for a
    // success.
    const int code = node.LastUnansweredCode();
    *rc = engine.SetError(code != 0 ? code : -1, node.LastUnansweredText());
    return true;
}

bool SilentWrite(CMain& engine, CNodo& node, uint64_t before, int* rc, bool* unanswered) {
    // When writes are always tried the test stops at the flag, and rc and unanswered stay
    // untouched.
    return !t_writesAlwaysTried && SilentRead(engine, node, before, rc, unanswered);
}

}  // namespace

// Scopes form a chain through previous_, headed by the thread's innermost one. They must end in
// reverse order on the thread that made them, because the destructor puts the previous head back.
CWritesOnlyWhile::CWritesOnlyWhile(std::function<bool()> wanted)
    : wanted_(std::move(wanted)), previous_(t_writesOnlyWhile) {
    t_writesOnlyWhile = this;
}

CWritesOnlyWhile::~CWritesOnlyWhile() {
    t_writesOnlyWhile = previous_;
}

// Asks every enclosing scope, not just the innermost: an inner true with an outer false still
// withdraws the write. An empty function does not object, and without a scope writes are wanted.
bool CWritesOnlyWhile::WriteWanted() {
    for (const CWritesOnlyWhile* scope = t_writesOnlyWhile; scope != nullptr; scope = scope->previous_)
        if (scope->wanted_ && !scope->wanted_()) return false;
    return true;
}

// The previous value is saved rather than reset to false, so the end of a nested scope leaves the
// outer one in force.
CWritesAlwaysTried::CWritesAlwaysTried() : previous_(t_writesAlwaysTried) {
    t_writesAlwaysTried = true;
}

CWritesAlwaysTried::~CWritesAlwaysTried() {
    t_writesAlwaysTried = previous_;
}

bool CWritesAlwaysTried::Active() {
    return t_writesAlwaysTried;
}

// For a caller that reports a late stop itself: while this lives, stops delivered on this thread
// do not trigger the registered function.
CLateStopToldHere::CLateStopToldHere() : previous_(t_lateStopToldHere) {
    t_lateStopToldHere = true;
}

CLateStopToldHere::~CLateStopToldHere() {
    t_lateStopToldHere = previous_;
}

bool CLateStopToldHere::Active() {
    return t_lateStopToldHere;
}

// Unlike CWritesOnlyWhile, an inner scope hides the outer one: its list alone is kept.
CStopsKeptIfUnanswered::CStopsKeptIfUnanswered(std::vector<std::pair<std::string, uint32_t>> stops)
    : stops_(std::move(stops)), previous_(t_stopsKept) {
    t_stopsKept = this;
}

CStopsKeptIfUnanswered::~CStopsKeptIfUnanswered() {
    t_stopsKept = previous_;
}

// Null without a scope; otherwise the pointer is good as long as the innermost scope lives.
const std::vector<std::pair<std::string, uint32_t>>* CStopsKeptIfUnanswered::Current() {
    return t_stopsKept != nullptr ? &t_stopsKept->stops_ : nullptr;
}

void CMain::AddPendingStop(const std::string& name, uint32_t value) {
    // The key is the channel and node current at this moment, so a later change of selection does
    // not redirect the stop.
    KeepPendingStops({currentChannel_.load(), currentNodeId_.load()}, {{name, value}});
}

void CMain::KeepPendingStops(const std::pair<int, uint8_t>& key,
                             const std::vector<std::pair<std::string, uint32_t>>& stops) {
    // Without this return, the lookup below would create an empty entry and StopPending would
    // report a stop that does not exist.
    if (stops.empty()) return;
    std::lock_guard lock(pendingMutex_);
    auto& writes = pendingStops_[key];
    for (const std::pair<std::string, uint32_t>& stop : stops) {
        // Each name is kept once, with its newest value, at the end of the list: A=0, B=0 followed
        // by A=5 leaves B=0, A=5, which is also the order of sending.
        std::erase_if(writes,
                      [&](const std::pair<std::string, uint32_t>& w) { return w.first == stop.first; });
        writes.push_back(stop);
    }
    // Set under the mutex once the entry exists; it lets SendPendingStop return without taking the
    // mutex in the usual case of nothing pending.
    anyPending_ = true;
}

bool CMain::StopPending() {
    std::lock_guard lock(pendingMutex_);
    return !pendingStops_.empty();
}

void CMain::SetPendingStopWritten(std::function<void()> written) {
    std::lock_guard lock(pendingMutex_);
    pendingWritten_ = std::move(written);
}

// Called under the node's lock, before the transfer that follows. A nonzero result means that a
// stop went unanswered and the caller must give up its own transfer.
int CMain::SendPendingStop(CNodo& node, bool* unanswered) {
    if (!anyPending_.load() || node.simulated) return 0;
    const std::pair<int, uint8_t> key{node.channelIndex, node.nodeId};
    std::vector<std::pair<std::string, uint32_t>> writes;
    {
        std::lock_guard lock(pendingMutex_);
        const auto it = pendingStops_.find(key);
        if (it == pendingStops_.end()) return 0;
        // Works on a copy, so the mutex is not held during the exchanges on the wire and other
        // threads can still keep or query stops.
        writes = it->second;
    }
    CChannel* channel = Channel(node.channelIndex);
    const int type = channel ? channel->type : channel_type::kOffline;
    for (const auto& [name, value] : writes) {
        const VocabularyItem* item = FindItem(node, name, type);
        if (item == nullptr || !item->IsWritable()) continue;
        const int rc = NoteUnanswered(
            *this, node, channel,
            WriteItem(node.wordOrder != 0, *item, &value, node.nodeId, node.channelIndex), unanswered);
        // Leaves the whole list in place: if A was written and B went unanswered, both stay and A
        // is sent again next time. A stop that the drive answered with a refusal does not end the
        // loop and is dropped with the rest below.
        if (rc != 0 && t_lastUnanswered) return rc;
        if (rc == 0) node.SetValueWord(item->name, value);
    }
    std::function<void()> written;
    {
        std::lock_guard lock(pendingMutex_);
        pendingStops_.erase(key);
        // Recomputed rather than cleared, as other nodes may still have stops waiting.
        anyPending_ = !pendingStops_.empty();
        written = pendingWritten_;
    }
    // Called on a copy after the mutex is released, so the function can itself call StopPending.
    // The caller still holds the node's lock at this point.
    if (written && !t_lateStopToldHere) written();
    return 0;
}

// Tells about the calling thread alone. A call that ends before the wire, for example with an
// unknown cell name, leaves the earlier answer standing, so it has a meaning only right after a
// transfer.
bool CMain::LastTransferUnanswered() {
    return t_lastUnanswered;
}

// Makes the thread look as if its own last transfer on this node had gone unanswered, so
// SilentRead can skip the next one while the guard watches. The node's count is not touched.
void NoteReadsSilenced(const CNodo& node) {
    t_lastUnanswered = true;
    t_lastNode = &node;
}

int CMain::SilentUploadError(CNodo& node) {
    int rc = 0;
    // Passing the present count rules out the case of having waited for the lock, which leaves the
    // skip rules alone to decide. 0 means that the upload may go on.
    return SilentRead(*this, node, node.UnansweredCount(), &rc, nullptr) ? rc : 0;
}

CNodeLock CMain::LockNodeForUse(CNodo& node) {
    CNodeLock held(node);
    if (held) return held;
    // Tells a running download or upload apart from other use of the node, so the caller learns
    // which one holds it. The returned object then holds no lock and carries the code.
    if (node.IsTransferBusy()) return CNodeLock(SetError(kTransferBusy, engine_text::kTransferBusy));
    return CNodeLock(SetError(kNodeBusy, engine_text::kNodeBusy));
}

CNodeLock CMain::HoldCurrentNode() {
    CChannel* channel = nullptr;
    // The channel is not needed here, but CheckCellAccess writes it on success and so needs
    // somewhere to put it.
    return CheckCellAccess(-1, 0, &channel);
}

// Channel -1 and node 0 select the current ones. On success the node is returned locked and
// *channel is set; on failure *channel is left alone, which is why callers start it at null.
CNodeLock CMain::CheckCellAccess(int channelIndex, uint8_t nodeId, CChannel** channel) {
    const int ch = channelIndex == -1 ? currentChannel_.load() : channelIndex;
    // An index equal to the count passes here and finds no node below.
    if (ch < 0 || ch > channelCount_) return CNodeLock(SetError(kWrongChannel, engine_text::kWrongChannel));
    const uint8_t id = nodeId == 0 ? currentNodeId_.load() : nodeId;
    const int slot = FindNode(id, ch);
    // The negative result of FindNode becomes the error of the returned lock, without a new error
    // text.
    if (slot < 0) return CNodeLock(slot);
    CNodeLock held = LockNodeForUse(*nodes_[slot]);
    if (held) *channel = Channel(ch);
    return held;
}

const VocabularyItem* CMain::FindItem(CNodo& node, const std::string& name, int channelType) {
    CVocabolario* vocabulary = Vocabulary(node.vocabularyIndex);
    // A node without a vocabulary looks to the callers like an unknown name, and they report
    // kCellNotFound.
    if (!vocabulary) return nullptr;
    return vocabulary->FindItem(name, channelType);
}

// Looks the item up after the lock is taken, so the node's vocabulary index is read under it. A
// true result means both a locked node and a non-null item.
CNodeLock CMain::CheckCellItem(const std::string& name, int channelIndex, uint8_t nodeId,
                               const VocabularyItem** item) {
    CChannel* channel = nullptr;
    CNodeLock held = CheckCellAccess(channelIndex, nodeId, &channel);
    if (!held) return held;
    const int type = channel ? channel->type : channel_type::kOffline;
    *item = FindItem(*held, name, type);
    if (*item) return held;
    // Frees the node before the error is recorded; the object returned next carries the code
    // alone.
    held.Unlock();
    return CNodeLock(SetError(kCellNotFound, engine_text::kCellNotFound));
}

int CMain::ReadCell(const std::string& name, uint32_t* value, uint8_t nodeId, int channelIndex,
                    bool* unanswered) {
    const platform::WireCall wire("ReadCell", ChannelOnWire(*this, channelIndex), name);
    if (unanswered) *unanswered = false;
    // Has to come before the lock is requested: taken afterwards, it would miss the failures that
    // happened during the wait.
    const uint64_t before = UnansweredSoFar(*this, nodeId, channelIndex);
    const VocabularyItem* item = nullptr;
    const CNodeLock node = CheckCellItem(name, channelIndex, nodeId, &item);
    if (!node) return node.Error();
    // Tested before IsReadable, so a simulated node answers for items that a real one would refuse
    // to read.
    if (node->simulated) {
        *value = NormaliseStored(*item, node->GetValue(item->name));
        return 0;
    }
    if (!item->IsReadable()) return SetError(kNotReadable, engine_text::kNotReadable);
    if (int silenced = 0; SilentRead(*this, *node, before, &silenced, unanswered)) return silenced;
    if (const int stop = SendPendingStop(*node, unanswered); stop != 0) return stop;
    // Read into a local word, so the caller's value and the node's store change on success alone.
    uint32_t read = 0;
    const int rc = NoteUnanswered(
        *this, *node, Channel(node->channelIndex),
        ReadItem(node->wordOrder != 0, *item, &read, node->nodeId, node->channelIndex), unanswered);
    if (rc == 0) {
        *value = read;
        node->SetValueWord(item->name, read);
    }
    return rc;
}

int CMain::WriteCell(const std::string& name, const uint32_t* value, uint8_t nodeId, int channelIndex,
                     bool* unanswered) {
    const platform::WireCall wire("WriteCell", ChannelOnWire(*this, channelIndex), name);
    if (unanswered) *unanswered = false;
    const uint64_t before = UnansweredSoFar(*this, nodeId, channelIndex);
    const VocabularyItem* item = nullptr;
    const CNodeLock node = CheckCellItem(name, channelIndex, nodeId, &item);
    if (!node) return node.Error();
    // Asked after the lock was obtained, because the wait may have been long and the wish to write
    // may have ended meanwhile. It holds for simulated nodes too.
    if (!CWritesOnlyWhile::WriteWanted()) return SetError(kWriteWithdrawn, engine_text::kWriteWithdrawn);
    if (node->simulated) {
        node->SetValueWord(item->name, *value);
        return 0;
    }
    if (!item->IsWritable()) return SetError(kNotWritable, engine_text::kNotWritable);
    // A local flag, since the caller may pass null while the stops below depend on the outcome. It
    // is also set when the write was skipped or an earlier stop went unanswered, so in those cases
    // the scope's stops are kept as well.
    bool missed = false;
    const int rc = WriteCellOnWire(*node, *item, value, before, &missed);
    if (unanswered) *unanswered = missed;
    // Kept while the node is still ours: no other access can have sent the earlier stops since.
    if (rc != 0 && missed && t_stopsKept != nullptr)
        KeepPendingStops({node->channelIndex, node->nodeId}, *CStopsKeptIfUnanswered::Current());
    return rc;
}

int CMain::WriteCellOnWire(CNodo& node, const VocabularyItem& item, const uint32_t* value, uint64_t before,
                           bool* unanswered) {
    if (int silenced = 0; SilentWrite(*this, node, before, &silenced, unanswered)) return silenced;
    // Earlier stops go out first, so the new value is the last to reach the drive: a kept 0
    // followed by a write of 500 leaves 500. If a stop goes unanswered, the new value is not sent.
    if (const int stop = SendPendingStop(node, unanswered); stop != 0) return stop;
    const int rc = NoteUnanswered(*this, node, Channel(node.channelIndex),
                                  WriteItem(node.wordOrder != 0, item, value, node.nodeId, node.channelIndex),
                                  unanswered);
    // The store mirrors the drive: a refused write must not show up in later offline reads.
    if (rc == 0) node.SetValueWord(item.name, *value);
    return rc;
}

int CMain::ReadItem(bool wordOrder, const VocabularyItem& item, uint32_t* value, uint8_t nodeId,
                    int channelIndex) {
    CChannel* channel = Channel(channelIndex);
    // No error text is set here; the code alone tells that there is nothing to talk to.
    if (!channel || !channel->driver) return kNoDriverResult;
    const int rc = channel->driver->ReadItem(item, value, nodeId, wordOrder);
    // Normalised on success alone, and before ReadCell stores it, so the store holds the same word
    // the caller gets.
    if (rc == 0) *value = NormaliseRead(item, *value);
    return rc;
}

int CMain::WriteItem(bool wordOrder, const VocabularyItem& item, const uint32_t* value, uint8_t nodeId,
                     int channelIndex) {
    CChannel* channel = Channel(channelIndex);
    if (!channel || !channel->driver) return kNoDriverResult;
    return channel->driver->WriteItem(item, value, nodeId, wordOrder);
}

// Works on the current node and channel alone. The item is looked up before the lock is taken,
// unlike in CheckCellItem.
int CMain::DownloadCell(const std::string& name, const void* data, uint32_t byteCount, bool* unanswered) {
    const platform::WireCall wire("DownloadCell", ChannelOnWire(*this, -1), name);
    if (unanswered) *unanswered = false;
    CChannel* channel = nullptr;
    if (currentChannel_ < 0 || currentChannel_ >= channelCount_)
        return SetError(kWrongChannel, engine_text::kWrongChannel);
    channel = Channel(currentChannel_);
    const int slot = FindNode(currentNodeId_, currentChannel_);
    if (slot < 0) return slot;
    CNodo& node = *nodes_[slot];
    const int type = channel ? channel->type : channel_type::kOffline;
    const VocabularyItem* item = FindItem(node, name, type);
    if (!item) return SetError(kCellNotFound, engine_text::kCellNotFound);
    if (node.simulated) {
        // On a simulated node an item that cannot be read is accepted with 0 but not stored.
        if (!item->IsReadable()) return 0;
        const CNodeLock held = LockNodeForUse(node);
        if (!held) return held.Error();
        node.SetValue(item->name, data, byteCount);
        return 0;
    }
    if (!item->IsWritable()) return SetError(kNotWritable, engine_text::kNotWritable);
    // As in ReadCell, taken before the lock is requested, so that a failure during the wait is
    // noticed.
    const uint64_t before = node.UnansweredCount();
    const CNodeLock held = LockNodeForUse(node);
    if (!held) return held.Error();
    if (!CWritesOnlyWhile::WriteWanted()) return SetError(kWriteWithdrawn, engine_text::kWriteWithdrawn);
    if (int silenced = 0; SilentWrite(*this, node, before, &silenced, unanswered)) return silenced;
    if (const int stop = SendPendingStop(node, unanswered); stop != 0) return stop;
    // While set, a thread that fails to get the lock is told kTransferBusy by LockNodeForUse. It
    // is cleared while the lock is still held.
    node.SetTransferBusy(true);
    const int rc = !channel || !channel->driver
                       ? SetError(kNotOnSimulated, engine_text::kNotOnSimulated)
                       : channel->driver->DownloadCell(*item, data, byteCount, node.nodeId);
    node.SetTransferBusy(false);
    // A missing driver counts as answered, since NoteUnanswered needs a driver to ask. Unlike
    // WriteCell, a success does not put the data into the node's store.
    return NoteUnanswered(*this, node, channel, rc, unanswered);
}

int CMain::UploadCell(const std::string& name, void* buffer, uint32_t* byteCount, bool* unanswered) {
    const platform::WireCall wire("UploadCell", ChannelOnWire(*this, -1), name);
    if (unanswered) *unanswered = false;
    if (currentChannel_ < 0 || currentChannel_ >= channelCount_)
        return SetError(kWrongChannel, engine_text::kWrongChannel);
    CChannel* channel = Channel(currentChannel_);
    // The node is found by its address here, while DownloadCell uses the node id.
    const int slot = FindNodeByAddress(currentNodeAddress_, currentChannel_);
    if (slot < 0) return slot;
    CNodo& node = *nodes_[slot];
    const int type = channel ? channel->type : channel_type::kOffline;
    const VocabularyItem* item = FindItem(node, name, type);
    if (!item) return SetError(kCellNotFound, engine_text::kCellNotFound);
    // Comes before the test for a simulated node, so a non-readable item is refused there too,
    // unlike in ReadCell.
    if (!item->IsReadable()) return SetError(kNotReadable, engine_text::kNotReadable);
    const uint64_t before = node.UnansweredCount();
    const CNodeLock held = LockNodeForUse(node);
    if (!held) return held.Error();
    // byteCount is the request on the way in and the number of bytes obtained on the way out.
    if (node.simulated) {
        *byteCount = node.GetValueBytes(item->name, *byteCount, buffer);
        return 0;
    }
    if (int silenced = 0; SilentRead(*this, node, before, &silenced, unanswered)) return silenced;
    if (const int stop = SendPendingStop(node, unanswered); stop != 0) return stop;
    node.SetTransferBusy(true);
    const int rc = !channel || !channel->driver
                       ? SetError(kNotOnSimulated, engine_text::kNotOnSimulated)
                       : channel->driver->UploadCell(*item, buffer, byteCount, node.nodeId);
    node.SetTransferBusy(false);
    return NoteUnanswered(*this, node, channel, rc, unanswered);
}

// Goes by address without an item: no check for readable, no cut to a size, and the node's store
// is not updated.
int CMain::ReadModbusBytes(uint16_t address, uint8_t byteCount, void* buffer, uint8_t nodeId,
                           int channelIndex, bool* unanswered) {
    const platform::WireCall wire("ReadModbusBytes", ChannelOnWire(*this, channelIndex));
    if (unanswered) *unanswered = false;
    const uint64_t before = UnansweredSoFar(*this, nodeId, channelIndex);
    CChannel* channel = nullptr;
    const CNodeLock node = CheckCellAccess(channelIndex, nodeId, &channel);
    if (!node) return node.Error();
    // Plain -1 without an error text; the transfer record of the thread is left as it was.
    if (!channel || !channel->driver) return -1;
    if (int silenced = 0; SilentRead(*this, *node, before, &silenced, unanswered)) return silenced;
    if (const int stop = SendPendingStop(*node, unanswered); stop != 0) return stop;
    return NoteUnanswered(*this, *node, channel,
                          channel->driver->ReadModbusBytes(node->nodeId, address, byteCount, buffer),
                          unanswered);
}

int CMain::WriteModbusBytes(uint16_t address, uint8_t byteCount, const void* data, bool* unanswered) {
    const platform::WireCall wire("WriteModbusBytes", ChannelOnWire(*this, -1));
    if (unanswered) *unanswered = false;
    const uint64_t before = UnansweredSoFar(*this, 0, -1);
    CChannel* channel = nullptr;
    const CNodeLock node = CheckCellAccess(-1, 0, &channel);
    if (!node) return node.Error();
    if (!channel || !channel->driver) return -1;
    // Asked under the lock and before the kept stops are sent, so a withdrawn write causes no
    // traffic at all.
    if (!CWritesOnlyWhile::WriteWanted()) return SetError(kWriteWithdrawn, engine_text::kWriteWithdrawn);
    if (int silenced = 0; SilentWrite(*this, *node, before, &silenced, unanswered)) return silenced;
    if (const int stop = SendPendingStop(*node, unanswered); stop != 0) return stop;
    return NoteUnanswered(*this, *node, channel,
                          channel->driver->WriteModbusBytes(node->nodeId, address, byteCount, data),
                          unanswered);
}

// Takes no node lock. info is filled on success alone, with the path cut to 259 bytes and the
// description to 255, so a description of 300 loses its last 45.
int CMain::GetNodeInfo(CNodeInfo& info) {
    if (currentChannel_ < 0 || currentChannel_ > channelCount_)
        return SetError(kWrongChannel, engine_text::kWrongChannel);
    const int slot = FindNode(currentNodeId_, currentChannel_);
    if (slot < 0) return slot;
    CVocabolario* vocabulary = Vocabulary(nodes_[slot]->vocabularyIndex);
    if (!vocabulary) return SetError(kVocabularyMissing, engine_text::kVocabularyNotFound);
    info.version = vocabulary->version;
    info.hw = vocabulary->hw;
    info.sw = vocabulary->sw;
    info.swVersion = vocabulary->sw_ver;
    info.file = vocabulary->GetFilePath().string().substr(0, 259);
    info.descr = vocabulary->descr.substr(0, 255);
    return 0;
}

// ---- SDO steps of the transfer threads -------------------------------------------------------

int CMain::SdoInitiateDownload(CChannel* channel, uint8_t nodeId, const VocabularyItem& item,
                               const void* data, uint32_t size) {
    // This and the following steps take no lock, send no kept stops and record no unanswered
    // transfer; that is left to the caller. A missing channel or driver gives -1 without an error
    // text.
    if (!channel || !channel->driver) return -1;
    return channel->driver->SdoInitiateDownload(nodeId, item, data, size);
}

int CMain::SdoDownloadSegment(CChannel* channel, uint8_t nodeId, const void* data, uint32_t n, bool last) {
    if (!channel || !channel->driver) return -1;
    return channel->driver->SdoDownloadSegment(nodeId, data, n, last);
}

// The last argument is ignored: the driver is given the node and the item, without a reason for
// the abort.
int CMain::SdoAbort(CChannel* channel, uint8_t nodeId, const VocabularyItem& item, uint32_t) {
    if (!channel || !channel->driver) return -1;
    return channel->driver->SdoAbort(nodeId, item);
}

int CMain::SdoInitiateUpload(CChannel* channel, uint8_t nodeId, const VocabularyItem& item, void* buffer,
                             uint32_t* size) {
    if (!channel || !channel->driver) return -1;
    return channel->driver->SdoInitiateUpload(nodeId, item, buffer, size);
}

// With -1 from here n and last are not written, so the caller must test the result before using
// them to decide whether to go on.
int CMain::SdoUploadSegment(CChannel* channel, uint8_t nodeId, void* data, uint32_t* n, bool* last) {
    if (!channel || !channel->driver) return -1;
    return channel->driver->SdoUploadSegment(nodeId, data, n, last);
}

// The two numbers are accepted but not used; the driver recovers by node id alone.
int CMain::SdoRecover(CChannel* channel, uint8_t nodeId, uint32_t, uint32_t) {
    if (!channel || !channel->driver) return -1;
    return channel->driver->SdoRecover(nodeId);
}

}  // namespace engine
