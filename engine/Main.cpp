/*
 * Sets up and tears down the engine and keeps its table of communication channels; group, cyclic,
 * guard and transfer calls are passed on to the member objects that do the work. CreateChannels
 * fills the table through AddChannel, which makes a driver for a new entry and refreshes its
 * presence flags, and then hands out the first present channel; GetNextChannel continues from the
 * same cursor. Channel, CheckChannel and ChannelTest look entries up by index without changing the
 * table. The destructor fixes the shutdown order: transfers and threads end first, then nodes,
 * vocabularies and channels go.
 */
#include "engine/Main.h"

#include <algorithm>

#include "engine/ChannelDriverFactory.h"
#include "engine/ChannelOnWire.h"
#include "engine/EngineCodes.h"
#include "engine/Vocabolario.h"
#include "foundation/ProgramSwitches.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "platform/WireTell.h"

using namespace foundation;

namespace engine {

using namespace engine_code;

// notifyMessage_ already holds its default from the class definition when this body runs, so the
// index gets the window and its message together.
CMain::CMain(platform::WindowHandle owner) : ownerWindow_(owner) {
    vocabularyIndex_.SetNotificationWindow(owner, notifyMessage_);
}

CMain::~CMain() {
    // Both aborts come before the waits below, so that a thread in the middle of a transfer is
    // told to give up before the destructor waits for it.
    AbortUpload();
    AbortDownload();
    transfers_.EndUploadThread();
    JoinFirmwareThreads();
    StopProgressTicker();
    StopNodeguard();
    // Groups of library, bridge and ADS channels live in the channel's driver, so they must be
    // removed while the channels still exist.
    GroupRemoveAll();
    // Nothing below may be freed while a background thread whose stop timed out still runs.
    JoinBackgroundThreads();
    // Nodes go first because each is counted in its channel and its vocabulary; both are still
    // there while the nodes are released. The channels, and with them the drivers, go last.
    DeleteAllNodes();
    FreeVocabularies();
    DestroyChannels();
}

// ---- error pair ------------------------------------------------------------------------------

void CMain::ClearError() {
    error_.Clear();
}

int CMain::SetError(int code, const std::string& text) {
    return error_.Record(code, text);
}

int CMain::SetErrorCode(int code) {
    return error_.RecordCode(code);
}

int CMain::ErrorCode() const {
    return error_.Code();
}

std::string CMain::ErrorText() const {
    return error_.Text();
}

std::string CMain::OwnErrorText() const {
    return error_.OwnText();
}

// ---- groups ----------------------------------------------------------------------------------

int CMain::GroupCreate(uint32_t, uint32_t, platform::WindowHandle window, unsigned message) {
    return groups_.Create(window, message);
}

int CMain::GroupRemove(int group) {
    // The object is named so that it lives until the function returns and spans the Remove call.
    // An unnamed temporary would be destroyed at the end of its own statement. The other group
    // calls below that hold one rely on the same scope.
    const platform::WireCall wire("GroupRemove", ChannelOnWire(*this, -1));
    return groups_.Remove(group);
}

int CMain::GroupRemoveAll() {
    const platform::WireCall wire("GroupRemoveAll", ChannelOnWire(*this, -1));
    return groups_.RemoveAll();
}

int CMain::GroupExecute(int group, int cyclic, int32_t cycleMs) {
    const platform::WireCall wire("GroupExecute", ChannelOnWire(*this, -1));
    return groups_.Execute(group, cyclic, cycleMs);
}

int CMain::GroupStop(int group) {
    const platform::WireCall wire("GroupStop", ChannelOnWire(*this, -1));
    return groups_.Stop(group);
}

int CMain::GroupExecuteOnce(uint32_t, uint32_t, int group) {
    const platform::WireCall wire("GroupExecuteOnce", ChannelOnWire(*this, -1));
    return groups_.ExecuteOnce(group);
}

int CMain::ExecuteDefaultGroup() {
    const platform::WireCall wire("ExecuteDefaultGroup", ChannelOnWire(*this, -1));
    return groups_.ExecuteDefault();
}

int CMain::GroupClear(int* group) {
    return groups_.Clear(group);
}

int CMain::VariableAdd(uint32_t, uint32_t, int* group, const std::string& name, int direction, void* value,
                       int32_t size, void* result, uint32_t* extra) {
    return groups_.VariableAdd(group, name, direction, value, size, result, extra);
}

int CMain::GroupAddCell(int group, const std::string& name, int direction, void* value, int32_t size) {
    return groups_.AddCell(group, name, direction, value, size, nullptr, CGroups::kPlainCell);
}

int CMain::GroupAddReadCell(int group, const std::string& name, CCellHolder* holder) {
    // The holder stands in for a value address, so the pointer is null and the size is fixed at 4
    // bytes. GroupAddCellValue also passes a holder, but with the caller's size and the
    // kValueHolder mode.
    return groups_.AddCell(group, name, 0, nullptr, 4, holder, CGroups::kReadHolder);
}

int CMain::GroupAddCellValue(int group, const std::string& name, uint32_t, CCellHolder* holder, uint32_t,
                             int32_t size) {
    return groups_.AddCell(group, name, 0, nullptr, size, holder, CGroups::kValueHolder);
}

int CMain::VariableRemove(int group, int variable) {
    return groups_.VariableRemove(group, variable);
}

int CMain::VariableRemoveAll(int group) {
    return groups_.VariableRemoveAll(group);
}

int32_t CMain::GroupPeriod(int group) {
    return groups_.Period(group);
}

bool CMain::GroupExists(int group) {
    return groups_.Exists(group);
}

void CMain::GroupCallback(uint32_t value1, uint32_t value2, void* context) {
    // Neither function has an object behind it, so a library can call this through a plain
    // function pointer and pass its own context along.
    CGroups::Callback(value1, value2, context);
}

int CMain::VariableAddToDefaultGroup(const std::string& name, int direction, void* value, int32_t size,
                                     void* result, uint32_t* extra) {
    return groups_.VariableAddDefault(name, direction, value, size, result, extra);
}

int CMain::ClearDefaultGroup() {
    return groups_.ClearDefault();
}

std::shared_ptr<CGroupBridge> CMain::FindGroupBridge(int group) {
    return groups_.FindBridge(group);
}

// ---- cyclic reads ----------------------------------------------------------------------------

int CMain::AddCyclicItem(const VocabularyItem& item, void* value, const CCyclicItemRequest& request,
                         uint8_t nodeId, int channelIndex, bool write) {
    return cyclic_.AddItem(item, value, request, nodeId, channelIndex, write);
}

int CMain::AddGroupToCyclicItems(CGroup& group) {
    // The node id and the channel are two separate atomics, loaded one after the other. They form
    // a matching pair only if no other node is selected during this call.
    return cyclic_.AddGroup(group, currentNodeId_, currentChannel_);
}

int CMain::StartCyclicThread() {
    return cyclic_.Start();
}

int CMain::PauseCyclicThread() {
    return cyclic_.Pause();
}

int CMain::PauseCyclicThreadWithin(uint32_t limitMs) {
    return cyclic_.PauseWithin(limitMs);
}

int CMain::ResumeCyclicThread() {
    return cyclic_.Resume();
}

int CMain::StopCyclicThread() {
    return cyclic_.Stop();
}

void CMain::FreeCyclicItems() {
    cyclic_.FreeItems();
}

void CMain::LogCyclicGroups(int n) {
    cyclic_.Log(n, groups_);
}

size_t CMain::CyclicItemCount() {
    return cyclic_.ItemCount();
}

void CMain::RetimeCyclicItems() {
    cyclic_.Retime();
}

void CMain::SetBackgroundClock(platform::Clock& clock) {
    cyclic_.SetClock(clock);
    guard_.SetClock(clock);
    // Only the address is kept, so the clock must outlive its use by the engine and the nodes.
    backgroundClock_ = &clock;
    // Nodes that already exist have to be switched one by one; a slot in the range may be empty,
    // hence the null check.
    for (int slot = 0; slot < NodeCount(); ++slot)
        if (CNodo* node = Node(slot)) node->SetClock(clock);
}

void CMain::JoinBackgroundThreads() {
    cyclic_.Join();
    guard_.Join();
}

// ---- node guard ------------------------------------------------------------------------------

bool CMain::StartNodeguard() {
    return guard_.Start();
}

bool CMain::StopNodeguard() {
    return guard_.Stop();
}

bool CMain::PauseNodeguard() {
    return guard_.Pause();
}

int CMain::ArmNodeGuard(CChannel& channel, CNodo& node) {
    return guard_.Arm(channel, node);
}

// ---- transfer threads ------------------------------------------------------------------------

int CMain::StartDomainUpload(const std::string& name, void* bufferOrFile, platform::WindowHandle window,
                             uint32_t, uint32_t size) {
    return transfers_.StartDomainUpload(name, bufferOrFile, window, size);
}

int CMain::AbortDownUpload() {
    return transfers_.AbortDownUpload();
}

bool CMain::AbortUpload() {
    return transfers_.AbortUpload();
}

bool CMain::AbortDownload() {
    return transfers_.AbortDownload();
}

bool CMain::StartProgressTicker(platform::WindowHandle window, unsigned message, uintptr_t code,
                                uint32_t bound) {
    return transfers_.StartProgressTicker(window, message, code, bound);
}

void CMain::StopProgressTicker() {
    transfers_.StopProgressTicker();
}

int CMain::StartFirmwarePrepare(const std::string& fileName, platform::WindowHandle window, uint32_t,
                                bool enable) {
    return transfers_.StartFirmwarePrepare(fileName, window, enable);
}

int CMain::StartFirmwareDownload() {
    return transfers_.StartFirmwareDownload();
}

int CMain::DownloadFirmware(CDownloadFw& fw) {
    const platform::WireCall wire("DownloadFirmware");
    return transfers_.DownloadFirmware(fw);
}

void CMain::FreeDownloadData() {
    transfers_.FreeDownloadData();
}

void CMain::JoinFirmwareThreads() {
    transfers_.JoinFirmwareThreads();
}

// ---- channel list ----------------------------------------------------------------------------

CChannel* CMain::Channel(int index) const {
    // Checks against the table size, not the number in use, and records no error. With 5 channels,
    // index 7 gives the null of an empty slot here, while CheckChannel reports a wrong channel for
    // it.
    if (index < 0 || index >= kMaxChannels) return nullptr;
    return channels_[index].get();
}

int CMain::CheckChannel(int index, CChannel** out) {
    // Cleared before any check, so a caller that gets an error code never keeps a stale pointer.
    // The empty slot and the missing driver share one text and differ only in the code.
    if (out) *out = nullptr;
    if (index < 0 || index >= channelCount_) return SetError(kWrongChannel, engine_text::kWrongChannel);
    CChannel* channel = channels_[index].get();
    if (!channel) return SetError(kChannelSlotEmpty, engine_text::kChannelNotFound);
    if (!channel->driver) return SetError(kChannelNoDriver, engine_text::kChannelNotFound);
    if (out) *out = channel;
    return 0;
}

int CMain::AddChannel(const std::string& name, int type, const std::string& port) {
    // The name is cut before the search because the table stores the cut form. Otherwise an
    // overlong name would never match its own entry and would be added again on each call. Two
    // names that agree up to the cut therefore mean the same channel.
    const std::string kept = name.substr(0, platform::Utf8SafeCut(name, CChannel::kMaxName));
    int index = -1;
    for (int i = 0; i < channelCount_; ++i) {
        if (channels_[i] && channels_[i]->name == kept) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        // The first empty slot is reused before the table grows, and existing channels keep their
        // indexes. With 4 slots in use and slot 1 empty, the new channel gets index 1 and the
        // count stays max(4, 2) = 4. A full table gives -1 with no error recorded.
        for (int i = 0; i < channelCount_; ++i) {
            if (!channels_[i]) {
                index = i;
                break;
            }
        }
        if (index < 0) index = channelCount_;
        if (index >= kMaxChannels) return -1;
        auto channel = std::make_unique<CChannel>();
        channel->name = kept;
        channel->type = static_cast<int16_t>(type);
        // The driver is created before the entry is stored, so Channel(index) still returns null
        // while the factory runs. The result may be null; the entry is stored all the same, and
        // CheckChannel refuses it later.
        channel->driver = CreateChannelDriver(*this, index, type, port);
        if (channel->driver) channel->driver->GetConfig(channel->settings);
        channels_[index] = std::move(channel);
        channelCount_ = std::max(channelCount_, index + 1);
    }
    CChannel& channel = *channels_[index];
    // Runs for found channels too, so adding a known name refreshes its flags. The stored type
    // decides, not the argument: type and port matter only for a new entry. Driver-backed types
    // ask the driver, and Available is asked only once Present has said yes. An unlisted type gets
    // zeros, so the enumeration skips it.
    switch (channel.type) {
        case channel_type::kOffline:
        case channel_type::kSerial:
        case channel_type::kBox:
            channel.available = channel.present = 1;
            break;
        case channel_type::kLibrary:
        case channel_type::kBridge:
        case channel_type::kAds:
            channel.present = channel.driver && channel.driver->Present() ? 1 : 0;
            channel.available = channel.present && channel.driver->Available() ? 1 : 0;
            break;
        default:
            channel.available = channel.present = 0;
            break;
    }
    return index;
}

int CMain::CreateChannels(CChannelInfo& info) {
    bool listed = false;
    if (AddChannel(ChannelListName(channel_type::kOffline), channel_type::kOffline, "") >= 0) {
        // In an empty table the offline channel has just taken slot 0, so it becomes the current
        // one.
        currentChannel_ = 0;
        listed = true;
        for (const std::string& port : platform::Registry::Instance().SerialPortList()) {
            if (AddChannel(port, channel_type::kSerial, port) < 0) {
                listed = false;
                break;
            }
        }
    }
    // The order of the conditions matters: the library and ADS channels are added before the flag
    // is read, so they are listed even when the box is not. An earlier failure, such as a full
    // table, skips the remaining additions, but the enumeration below still starts.
    if (listed && AddChannel(ChannelListName(channel_type::kLibrary), channel_type::kLibrary, "") >= 0 &&
        AddChannel(ChannelListName(channel_type::kAds), channel_type::kAds, "") >= 0 && g_MirelBox.load()) {
        AddChannel(ChannelListName(channel_type::kBox), channel_type::kBox, "");
    }
    // Rewinds the cursor and delivers the first present channel at once, so the caller's own
    // GetNextChannel calls start with the second. The result is 0 when info was filled and 1 when
    // no channel is present.
    channelCursor_ = 0;
    return GetNextChannel(info) ? 0 : 1;
}

bool CMain::GetNextChannel(CChannelInfo& info) {
    while (channelCursor_ < channelCount_) {
        // The cursor moves on before the entry is examined; otherwise an absent channel would hold
        // the loop forever. With slots 0 and 2 present and 1 absent, successive calls give 0, 2
        // and then false, with info untouched. A channel that is present but not available is
        // still returned, so callers must look at info.available.
        const int index = channelCursor_++;
        const CChannel* channel = channels_[index].get();
        if (!channel || !channel->present) continue;
        info.index = index;
        info.name = channel->name.substr(0, platform::Utf8SafeCut(channel->name, 99));
        info.kind = ChannelKindOfType(channel->type);
        info.available = channel->available;
        info.present = channel->present;
        return true;
    }
    return false;
}

bool CMain::ChannelTest(uint8_t nodeAddress) {
    // currentChannel_ starts at -1, so the test fails until a channel has been selected. No
    // refusal here records an error, and false can equally mean that the driver's own test failed.
    if (currentChannel_ < 0 || currentChannel_ >= channelCount_) return false;
    CChannel* channel = channels_[currentChannel_].get();
    if (!channel || !channel->driver || !channel->present) return false;
    if (channel->type < 1 || channel->type > 8) return false;
    const platform::WireCall wire("ChannelTest");
    return channel->driver->Test(nodeAddress);
}

void CMain::DestroyChannels() {
    // Each driver is closed before its channel is freed. currentChannel_ keeps its value, but with
    // the count at 0 ChannelTest and CheckChannel refuse every index until channels are added
    // again. A second call finds nothing to do.
    for (int i = 0; i < channelCount_; ++i) {
        if (channels_[i] && channels_[i]->driver) channels_[i]->driver->Close();
        channels_[i].reset();
    }
    channelCount_ = 0;
    channelCursor_ = 0;
}

}  // namespace engine
