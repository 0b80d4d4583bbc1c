/*
 * Carries cell transfers, cyclic groups and the node guard over a channel that belongs to the
 * vendor library, wrapped by linkora_. The four cell transfers share one path: Ready opens or
 * checks the channel, GetItemAddress turns the vocabulary item into the library's address text,
 * and the library's result is recorded before it is returned. Group calls go to linkora_ without
 * passing through Ready. Configure, Identify, Test, Close and GuardClose may drop the shared
 * channel, and the next transfer opens it again through Ready.
 */
#include "engine/LibraryChannelDriver.h"

#include <algorithm>
#include <utility>

#include "engine/EngineCodes.h"
#include "engine/EngineLog.h"
#include "engine/GroupRecords.h"
#include "engine/Main.h"
#include "engine/VocabularyItem.h"
#include "platform/WireTell.h"
#include "transport/NodeIdentification.h"

using namespace foundation;
using namespace transport;

namespace engine {

namespace {
// Library result of a block read whose object is longer than the buffer: the read counts.
constexpr int kTooLong = 7;
}  // namespace

CLibraryChannelDriver::CLibraryChannelDriver(CMain& owner, int channelIndex, std::string libraryPath)
    : CChannelDriver(owner, channelIndex), linkora_(owner, std::move(libraryPath)) {}

// Present probes on each call and keeps the answer for Available, which probes only while probe_
// is negative. A result of 1 makes Present true and Available false; 2 makes both true.
bool CLibraryChannelDriver::Present() {
    probe_ = linkora_.Probe();
    return probe_ >= 1;
}

bool CLibraryChannelDriver::Available() {
    if (probe_ < 0) probe_ = linkora_.Probe();
    return probe_ == 2;
}

bool CLibraryChannelDriver::Test(uint8_t) {
    // An open channel goes first, so that Connect has to succeed anew. After a successful test no
    // channel is left open either.
    if (linkora_.IsConnected()) linkora_.DropChannel();
    if (!linkora_.Connect()) return false;
    linkora_.DropChannel();
    return true;
}

// Opens a channel if there is none, otherwise asks for the status of the current one. A bad status
// is returned as the error; the channel is not reopened here.
int CLibraryChannelDriver::Ready() {
    if (linkora_.Channel() < 1) return linkora_.Connect() ? 0 : RecordResult(linkora_.LastResult());
    const int rc = linkora_.ChannelStatus(nullptr);
    return rc == 0 ? 0 : RecordResult(rc);
}

// A nodeId of 0 keeps the node already set in linkora_, though the record still carries 0 as its
// slave. out is filled only when ConnectNode returns 0.
int CLibraryChannelDriver::Identify(uint8_t nodeId, CCompatChecker& checker, CIdentification& out) {
    // One library channel per node id: another node needs a channel of its own definition.
    if (nodeId != 0 && nodeId != linkora_.nodeId) {
        linkora_.DropChannel();
        linkora_.nodeId = nodeId;
    }
    NodeIdentRecord record;
    record.slave = nodeId;
    int32_t channel = 0;
    uint32_t kind = 0;
    uint8_t flag = 0;
    uint32_t build = 0;
    const int rc = linkora_.ConnectNode(checker, &channel, record, &kind, &flag, &build);
    if (rc != 0) return rc;
    out.address = static_cast<uint32_t>(channel);
    out.connection = {nodeId, record.hardwareCode, record.firmwareCode, record.firmwareVersion};
    out.kind = static_cast<int>(kind);
    out.wordOrder = 0;
    out.build = static_cast<uint16_t>(build);
    return 0;
}

int CLibraryChannelDriver::ReadItem(const VocabularyItem& item, uint32_t* value, uint8_t, bool) {
    if (const int rc = Ready(); rc != 0) return rc;
    const std::string address = linkora_.GetItemAddress(item);
    if (address.empty()) return owner_.ErrorCode();
    uint32_t word = 0;
    // A size of 0 counts as 4 bytes and larger sizes are cut to 4, the width of word: 0 gives 4, 2
    // gives 2, 8 gives 4. Since word starts at 0, bytes a short read does not fill stay zero.
    // *value is written only on success.
    const int size = static_cast<int>(std::min<uint32_t>(item.size ? item.size : 4, 4));
    const int rc = RecordResult(linkora_.Read(address, &word, size, 1, nullptr, Timeout()));
    if (rc != 0) return linkora_.ReportError("Reading CanOpen address 0x" + address);
    *value = word;
    return 0;
}

int CLibraryChannelDriver::WriteItem(const VocabularyItem& item, const uint32_t* value, uint8_t, bool) {
    if (const int rc = Ready(); rc != 0) return rc;
    const std::string address = linkora_.GetItemAddress(item);
    if (address.empty()) return owner_.ErrorCode();
    // Same rule as in ReadItem: the library is given at most the 4 bytes that value points at.
    const int size = static_cast<int>(std::min<uint32_t>(item.size ? item.size : 4, 4));
    const int rc = RecordResult(linkora_.Write(address, value, size, Timeout(), 1, nullptr));
    if (rc != 0) return linkora_.ReportError("Writing CanOpen address 0x" + address);
    return 0;
}

// byteCount is the buffer's capacity on entry and the number of bytes read on return.
int CLibraryChannelDriver::UploadCell(const VocabularyItem& item, void* buffer, uint32_t* byteCount,
                                      uint8_t) {
    if (const int rc = Ready(); rc != 0) return rc;
    const std::string address = linkora_.GetItemAddress(item);
    if (address.empty()) return owner_.ErrorCode();
    int size = 0;
    const int rc =
        RecordResult(linkora_.Read(address, buffer, static_cast<int>(*byteCount), 1, &size, Timeout()));
    // The buffer is full here, so byteCount keeps the capacity. The test must come before the
    // clamp, as size may describe the longer object. Otherwise, with a capacity of 8, a size of 5
    // gives 5 and a size of -1 gives 0.
    if (rc == kTooLong) return 0;
    *byteCount = static_cast<uint32_t>(std::clamp<int>(size, 0, static_cast<int>(*byteCount)));
    if (rc != 0)
        return owner_.SetError(rc, EngineFormat("Error %d(0x%x) reading '%s':%s", rc, rc, address.c_str(),
                                                linkora_.GetLastErrorText().c_str()));
    return 0;
}

// Sends byteCount bytes as they are, without the 4-byte limit of WriteItem.
int CLibraryChannelDriver::DownloadCell(const VocabularyItem& item, const void* data, uint32_t byteCount,
                                        uint8_t) {
    if (const int rc = Ready(); rc != 0) return rc;
    const std::string address = linkora_.GetItemAddress(item);
    if (address.empty()) return owner_.ErrorCode();
    const int rc =
        RecordResult(linkora_.Write(address, data, static_cast<int>(byteCount), Timeout(), 1, nullptr));
    if (rc != 0)
        return owner_.SetError(rc, EngineFormat("Error %d(0x%x) writing '%s':%s", rc, rc, address.c_str(),
                                                linkora_.GetLastErrorText().c_str()));
    return 0;
}

int CLibraryChannelDriver::Configure(const CChannelSettings& settings) {
    settings_ = settings;
    // The bus number and node id are compared after the same narrowing casts used to store them,
    // so equal settings never look changed. Identify may have moved nodeId: configured for node 5
    // and then identified on 7, a repeat of the old settings counts as a change and drops the
    // channel.
    const bool changed = linkora_.address != settings.words[0] || linkora_.busType != settings.words[1] ||
                         linkora_.busNumber != static_cast<uint16_t>(settings.words[2]) ||
                         linkora_.nodeId != static_cast<uint8_t>(settings.words[3]);
    linkora_.address = settings.words[0];
    linkora_.busType = settings.words[1];
    linkora_.busNumber = static_cast<uint16_t>(settings.words[2]);
    linkora_.nodeId = static_cast<uint8_t>(settings.words[3]);
    if (changed) linkora_.DropChannel();
    return 0;
}

int CLibraryChannelDriver::GetConfig(CChannelSettings& settings) {
    settings = settings_;
    return 0;
}

int CLibraryChannelDriver::Close() {
    // The default group is removed while its channel is still there; dropping the channel comes
    // after.
    linkora_.RemoveDefaultGroup();
    linkora_.DropChannel();
    pause_.Reset();
    return 0;
}

int CLibraryChannelDriver::PauseGroups() {
    return pause_.Pause(
        [this] {
            // Lives until the lambda returns, so it spans the library's pause call.
            const platform::WireCall wire("a pause of the cyclic reads");
            return linkora_.GroupPauseExecute();
        },
        [this] { return linkora_.GroupResumeExecute(); });
}

int CLibraryChannelDriver::ResumeGroups() {
    return pause_.Resume([this] { return linkora_.GroupResumeExecute(); });
}

// ---- groups ----------------------------------------------------------------------------------

int CLibraryChannelDriver::GroupCreate(uint32_t, platform::WindowHandle, unsigned, Callback callback,
                                       void* context) {
    return linkora_.GroupCreate(callback, context);
}

int CLibraryChannelDriver::GroupRemove(int group) {
    return linkora_.GroupRemove(group);
}

int CLibraryChannelDriver::GroupRemoveAll() {
    return linkora_.GroupRemoveAll();
}

// A negative cycle becomes 0 before the cast, which would otherwise turn -1 into a huge period. 0
// is also the cycle GroupExecuteOnce passes.
int CLibraryChannelDriver::GroupExecute(uint32_t, int group, int32_t cycleMs) {
    return linkora_.GroupExecute(group, static_cast<uint32_t>(std::max(cycleMs, 0)));
}

int CLibraryChannelDriver::GroupStop(int group) {
    return linkora_.GroupStop(group);
}

int CLibraryChannelDriver::GroupExecuteOnce(uint32_t, int group) {
    if (group == -1) return 0;
    return linkora_.GroupExecute(group, 0);
}

// Variables are removed only from a group that could be stopped. If the stop fails, a new group
// without a callback takes its place and its id is written to *group, so callers must go on with
// that id.
int CLibraryChannelDriver::GroupClear(int* group) {
    if (*group == -1) return 0;
    if (linkora_.GroupStop(*group) == 0) return linkora_.VariableRemoveAll(*group);
    *group = linkora_.GroupCreate(nullptr, nullptr);
    return 0;
}

int CLibraryChannelDriver::VariableAdd(uint32_t, int* group, const VocabularyItem& item, int direction,
                                       void* value, int32_t size, uint32_t flags, void* result,
                                       uint32_t* extra) {
    // A negative id means no group yet, and one is created on demand. If that fails, the negative
    // result stays in *group and is returned as the error.
    if (*group < 0) *group = linkora_.GroupCreate(nullptr, nullptr);
    if (*group < 0) return *group;
    const std::string address = linkora_.GetItemAddress(item);
    if (address.empty()) return owner_.SetError(engine_code::kCellNotFound, engine_text::kCellNotFound);
    auto* status = static_cast<uint32_t*>(result);
    auto* sizeOut = reinterpret_cast<int32_t*>(extra);
    // Nonzero flags choose the library's value variant, which takes flags ahead of size. The
    // caller's pointers are handed on, not copied, so they must stay valid while the group can
    // still write to them.
    if (flags != 0)
        return linkora_.VariableAddValue(*group, address, direction, value, flags,
                                         static_cast<uint32_t>(size), status, sizeOut);
    return linkora_.VariableAdd(*group, address, direction, value, size, status, sizeOut);
}

// Unlike VariableAdd, this needs an existing group and never creates one.
int CLibraryChannelDriver::GroupAddItem(uint32_t, int group, const VocabularyItem& item, int direction,
                                        void* value, uint32_t size, CCellHolder*, int32_t* resultWord) {
    const std::string address = linkora_.GetItemAddress(item);
    if (address.empty()) return owner_.ErrorCode();
    return linkora_.VariableAdd(group, address, direction, value, static_cast<int>(size),
                                reinterpret_cast<uint32_t*>(resultWord), nullptr);
}

int CLibraryChannelDriver::VariableRemove(int group, int variable) {
    return linkora_.VariableRemove(group, variable);
}

int CLibraryChannelDriver::VariableRemoveAll(int group) {
    return linkora_.VariableRemoveAll(group);
}

// ---- node guard ------------------------------------------------------------------------------

int CLibraryChannelDriver::GuardArm(CNodo& node) {
    return GuardPrepare(node);
}

// IsLoaded is tested first, so the status is not asked of a library that is not loaded. Statuses 0
// to 2 count as alive; GuardBroken uses the same border, with 3 and above, or a failed status
// call, as broken.
bool CLibraryChannelDriver::GuardAlive(CNodo&) {
    uint32_t status = 0;
    return linkora_.IsLoaded() && linkora_.ChannelStatus(&status) == 0 && status < 3;
}

bool CLibraryChannelDriver::GuardBroken() {
    uint32_t status = 0;
    return linkora_.ChannelStatus(&status) != 0 || status > 2;
}

int CLibraryChannelDriver::GuardPrepare(CNodo&) {
    int rc = 0;
    if (linkora_.Channel() < 1) {
        rc = linkora_.Connect() ? 0 : linkora_.LastResult();
    } else {
        rc = linkora_.ChannelStatus(nullptr);
    }
    // Stored on success too, so an earlier error does not linger. The channel is reset only once
    // it is known to be open and answering.
    lastResult = static_cast<uint32_t>(rc);
    if (rc == 0) linkora_.ChannelReset(1);
    return rc;
}

void CLibraryChannelDriver::GuardClose() {
    linkora_.DropChannel();
}

}  // namespace engine
