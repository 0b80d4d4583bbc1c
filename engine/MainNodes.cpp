/*
 * Keeps the table of connected nodes: a device is identified through its channel's driver, entered
 * in a slot, bound to a vocabulary and described to the caller as XML. A connection runs from
 * IdentifyNode through AddOrGetNode, which returns the node already locked, to SelectVocabulary
 * and GetNodeDescription. NodeConnectOffline takes the same path with an identity read from text
 * instead of a device. The background threads walk the same table, so they are paused or stopped
 * before slots are filled or freed. Channels and vocabularies count their nodes, and ForgetNode
 * takes both counts back.
 */
#include <algorithm>

#include "engine/EngineCodes.h"
#include "engine/EngineLog.h"
#include "engine/Main.h"
#include "engine/MainBackground.h"
#include "engine/NodeLock.h"
#include "engine/Vocabolario.h"
#include "engine/VocabularyItem.h"
#include "foundation/CompatChecker.h"
#include "foundation/XmlDocument.h"
#include "platform/WireTell.h"

using namespace foundation;

namespace engine {

using namespace engine_code;

namespace {

constexpr const char* kClientName = "Orvalis";
constexpr const char* kEndiannessItem = "Modbus.ActualChannel.Endianess";
constexpr const char* kErrorCodeItem = "Modbus.ActualChannel.ErrorCode";

// The caller owns the returned string and frees it with SysFreeString. Anything other than S_OK
// gives null.
BSTR XmlToBstr(CXmlDocument& doc) {
    BSTR text = nullptr;
    if (doc.GetXmlBstr(&text) != S_OK) return nullptr;
    return text;
}

// What a connection learns from identifying the device.
struct Identified {
    CNodeConnection record;
    // GetNodeDescription adds the boot attribute when this is 1. Over a device link IdentifyNode
    // sets 2 for a valid firmware identity and 1 when it had to fall back on the boot identity.
    int kind = 0;
    uint32_t wordOrder = 0;
    uint16_t build = 0;
    uint32_t address = 0;
    int channel = -1;
};

// The requested channel goes in through out.channel and comes back resolved: a request of -1
// leaves the index of the current channel there, which the callers use for the rest of the
// connection.
int Identify(CMain& m, CCompatChecker& checker, uint8_t nodeId, int channelIndex, Identified& out) {
    out.channel = channelIndex;
    return m.IdentifyNode(&out.address, nodeId, &out.channel, checker, &out.record, &out.kind, &out.wordOrder,
                          &out.build);
}

// The identity of a device that no vocabulary describes, as a connection hands it back.
BSTR BareIdentity(CMain& m, const Identified& id, bool markNotFound) {
    CXmlDocument doc;
    doc.Root().SetName("Node");
    // Version 0, no client list and an empty description stand in for what a vocabulary would
    // supply.
    m.BuildIdentityXml(doc.Root(), id.record, id.build, 0, nullptr, std::string());
    // NodeConnect asks for these marks because its vocabulary search failed. NodeReconnect does
    // not: it has made no search and reports a changed identity.
    if (markNotFound) {
        doc.Root().SetAttributeInt("xmlFound", 0);
        doc.Root().SetAttributeInt("swOld", 0);
    }
    return XmlToBstr(doc);
}

// Holds the cyclic thread paused (when it runs) for a scope that changes the node table.
struct CCyclicPause {
    // A pause that fails leaves the flag false, so the destructor resumes nothing. The callers
    // must test the flag before they touch the table.
    explicit CCyclicPause(CMain& m) : m(m), paused(m.PauseCyclicThread() == 0) {}
    ~CCyclicPause() {
        if (paused) m.ResumeCyclicThread();
    }
    // A copy would resume the thread a second time, possibly while the first holder still changes
    // the table.
    CCyclicPause(const CCyclicPause&) = delete;
    CCyclicPause& operator=(const CCyclicPause&) = delete;
    CMain& m;
    bool paused;
};

}  // namespace

CNodo* CMain::Node(int slot) const {
    // An index in range can still give null, because released nodes leave empty slots.
    if (slot < 0 || slot >= kMaxNodes) return nullptr;
    return nodes_[slot].get();
}

// Leaves the error state alone, unlike FindNode. The channel is part of the key because the same
// node id may be in use on two channels.
CNodo* CMain::FindNodeQuiet(uint8_t nodeId, int channelIndex) const {
    for (int i = 0; i < nodeCount_; ++i)
        if (nodes_[i] && nodes_[i]->nodeId == nodeId && nodes_[i]->channelIndex == channelIndex)
            return nodes_[i].get();
    return nullptr;
}

CNodo* CMain::FindNodeByAddressQuiet(uint32_t address, int channelIndex) const {
    for (int i = 0; i < nodeCount_; ++i)
        if (nodes_[i] && nodes_[i]->address == address && nodes_[i]->channelIndex == channelIndex)
            return nodes_[i].get();
    return nullptr;
}

std::string CMain::ModbusErrorName() const {
    // The name is copied under the lock, so a caller never reads the string while NodeConnect
    // assigns it.
    std::lock_guard<std::mutex> lock(nameMutex_);
    return modbusErrorName_;
}

// Asks the channel's driver first and then, if the checker has a device link, replaces the codes
// with the identities read over it. The resolved channel is written back even when a later check
// fails.
int CMain::IdentifyNode(uint32_t* address, uint8_t nodeId, int* channelIndex, CCompatChecker& checker,
                        CNodeConnection* record, int* kind, uint32_t* wordOrder, uint16_t* build) {
    // The current channel is loaded once, so a selection made meanwhile cannot split one
    // identification over two channels.
    const int ch = *channelIndex == -1 ? currentChannel_.load() : *channelIndex;
    *channelIndex = ch;
    if (ch < 0 || ch >= channelCount_) return SetError(kWrongChannel, engine_text::kWrongChannel);
    CChannel* channel = channels_[ch].get();
    if (!channel) return SetError(kChannelSlotEmpty, engine_text::kChannelNotFound);
    if (!channel->driver) return SetError(kChannelNoDriver, engine_text::kChannelNotFound);
    if (!channel->present) return SetErrorCode(kNodeBusy);
    record->nodeId = nodeId;
    // Other channel types cannot identify a device. By now the record holds the node id and the
    // other outputs are untouched.
    if (channel->type < 1 || channel->type > 8) return kNoIdentification;

    CIdentification found;
    found.connection.nodeId = nodeId;
    const platform::WireCall wire("IdentifyNode");
    const int rc = channel->driver->Identify(nodeId, checker, found);
    if (rc != 0) {
        // The Modbus drivers leave their own text; the engine marks the node as not found.
        if (channel->type == channel_type::kSerial || channel->type == channel_type::kBox)
            SetErrorCode(kNodeNotFound);
        return rc;
    }
    *record = found.connection;
    // The assignment above replaces the whole record, so the id that was asked for is written once
    // more.
    record->nodeId = nodeId;
    *address = found.address;
    *kind = found.kind;
    *wordOrder = found.wordOrder;
    *build = found.build;

    // Without a link the driver's findings stand, except that a software identity equal to the
    // boot identity means the boot is what is running.
    if (!checker.HasDeviceLink()) {
        const CIdentity* software = checker.GetSoftwareIdentity();
        if (software && checker.GetBootIdentity().IsEqual(*software)) *kind = 1;
        return 0;
    }
    record->hardwareCode = static_cast<uint32_t>(checker.GetHardwareIdentity().code);
    const CIdentity& firmware = checker.GetFirmwareIdentity();
    // The boot identity serves when no valid firmware is reported, so the codes below describe
    // what the device actually runs.
    const CIdentity& running = firmware.IsValid() ? firmware : checker.GetBootIdentity();
    record->softwareCode = static_cast<uint32_t>(running.code);
    // The major number alone enters the record, and a prerelease number becomes the build. Major 3
    // with preState 1 and preNumber 12 gives version 3, build 12; with preState 0 the build is 0.
    record->softwareVersion = static_cast<uint32_t>(running.version.major);
    *kind = firmware.IsValid() ? 2 : 1;
    *build = running.version.preState > 0 ? static_cast<uint16_t>(running.version.preNumber) : 0;
    return 0;
}

// Matches on address and channel, not on node id. On success the node is locked and the caller
// must adopt that lock and release it. kNodeLockFailed comes back without an error being set, so
// the callers turn it into kNodeBusy themselves.
int CMain::AddOrGetNode(uint32_t address, const CNodeConnection& record, uint16_t build, bool* created,
                        bool* changed, int channelIndex) {
    *created = false;
    *changed = false;
    const int existing = [&] {
        for (int i = 0; i < nodeCount_; ++i)
            if (nodes_[i] && nodes_[i]->channelIndex == channelIndex && nodes_[i]->address == address)
                return i;
        return -1;
    }();
    if (existing >= 0) {
        CNodo& node = *nodes_[existing];
        // The identity is changed only while the node is held, never under another user's feet.
        if (!node.Lock()) return kNodeLockFailed;
        if (node.hardwareCode != record.hardwareCode || node.softwareCode != record.softwareCode ||
            node.softwareVersion != record.softwareVersion || node.build != build) {
            *changed = true;
            node.nodeId = record.nodeId;
            node.hardwareCode = record.hardwareCode;
            node.softwareCode = record.softwareCode;
            node.softwareVersion = record.softwareVersion;
            node.build = build;
        }
        // The top bit is masked out, so 0x01 and 0x81 both return to the fresh state while other
        // states are kept.
        if ((node.guardState & 0x7F) == 1) node.guardState = CNodo::kGuardFresh;
        node.SetSilent(false);
        return existing;
    }

    // A gap is filled before the table grows. With slots 0 and 2 in use and nodeCount_ 3, the new
    // node takes slot 1 and the count stays 3; without a gap it takes slot 3 and the count becomes
    // 4.
    int slot = -1;
    for (int i = 0; i < nodeCount_; ++i) {
        if (!nodes_[i]) {
            slot = i;
            break;
        }
    }
    if (slot < 0) slot = nodeCount_;
    if (slot >= kMaxNodes) return SetError(kTooManyNodes, engine_text::kTooManyNodes);
    auto node = std::make_unique<CNodo>(defaultGuardTimeMs, defaultLifeTimeFactor);
    node->SetClock(*backgroundClock_);
    // Nobody else knows the node yet, so a failed lock means the lock itself is broken: a node
    // that is not held must never be handed out as if it were.
    if (!node->Lock()) return SetError(kNodeBusy, engine_text::kNodeBusy);
    node->channelIndex = channelIndex;
    // Counted only after the lock succeeded, so the error return above has nothing to undo.
    // ForgetNode takes the count back.
    if (CChannel* channel = Channel(channelIndex)) ++channel->nodeCount;
    node->address = address;
    // No vocabulary is bound yet; that is left to the caller once the node is in the table.
    node->vocabularyIndex = -1;
    node->nodeId = record.nodeId;
    node->hardwareCode = record.hardwareCode;
    node->softwareCode = record.softwareCode;
    node->softwareVersion = record.softwareVersion;
    node->build = build;
    nodes_[slot] = std::move(node);
    // This is the upper bound for the scans, not the number of nodes, since slots below it may be
    // empty.
    nodeCount_ = std::max(nodeCount_, slot + 1);
    *created = true;
    return slot;
}

// Takes over the lock, so the caller cannot use it afterwards. The counters are given back while
// the node is still held, and the lock is let go before the node it belongs to is destroyed.
void CMain::ReleaseNewNode(CNodeLock held, int slot) {
    ForgetNode(*held);
    held.Unlock();
    nodes_[slot].reset();
    // Only the last slot shrinks the table. A slot in the middle stays as a gap, because moving
    // later nodes would change their indices.
    if (slot == nodeCount_ - 1) --nodeCount_;
}

// On failure the address stays 0, but the description may still be filled: a device without a
// vocabulary returns kNoVocabulary together with its bare identity, which the caller must free.
int CMain::NodeConnect(CCompatChecker& checker, BSTR* description, uint32_t* address, uint8_t nodeId,
                       int channelIndex) {
    *address = 0;
    if (description) *description = nullptr;
    // The guard and the cyclic thread use the channel and read the node table on every pass:
    // both stand still while the device is identified and the table changes, so that nothing
    // shares the port with the identification and a node freed after a failed connection is in
    // nobody's hands; the guard runs on when the connection fails.
    const bool guardWasRunning = PauseNodeguard();
    // Restarts the guard only if it was running on entry, and passes the code through so that each
    // early return can be a single expression.
    const auto fail = [&](int code) {
        if (guardWasRunning) StartNodeguard();
        return code;
    };
    // Released when the function returns, after the return expression has run, so a failing
    // connection restarts the guard first and then resumes the cyclic thread.
    CCyclicPause cyclicPause(*this);
    if (!cyclicPause.paused) return fail(SetError(kCyclicNotPaused, engine_text::kCyclicNotPaused));
    Identified id;
    if (const int rc = Identify(*this, checker, nodeId, channelIndex, id); rc != 0) return fail(rc);
    const int ch = id.channel;
    bool created = false;
    bool changed = false;
    const int slot = AddOrGetNode(id.address, id.record, id.build, &created, &changed, ch);
    // A node held by another user cannot be connected: report it rather than a silent 0.
    if (slot == kNodeLockFailed) return fail(SetError(kNodeBusy, engine_text::kNodeBusy));
    if (slot < 0) return fail(slot);
    CNodo& node = *nodes_[slot];
    // AddOrGetNode hands the node over held.
    CNodeLock held = CNodeLock::Adopt(node);
    // Values kept from an earlier connection may not fit the device found now. The word order from
    // the identification holds until the endianness item below can be read.
    node.ClearValues();
    node.wordOrder = id.wordOrder;

    if (SelectVocabulary(checker, node) < 0) {
        if (description) *description = BareIdentity(*this, id, true);
        ReleaseNewNode(std::move(held), slot);
        return fail(kNoVocabulary);
    }

    held.Unlock();
    node.guardState = CNodo::kGuardFresh;
    node.guardArmed = 0;
    node.SetSilent(false);
    SelectNode(node.nodeId, ch);

    BSTR text = GetNodeDescription(node, id.kind);
    if (!text) return ErrorCode();
    // Without a receiver for the text it is freed here, as nobody else would own it.
    if (description)
        *description = text;
    else
        SysFreeString(text);

    currentNodeAddress_ = id.address;
    *address = id.address;
    CChannel* channel = Channel(ch);
    if (channel && (channel->type == channel_type::kSerial || channel->type == channel_type::kBox)) {
        if (FindItem(node, kErrorCodeItem, channel->type)) {
            std::lock_guard<std::mutex> lock(nameMutex_);
            modbusErrorName_ = kErrorCodeItem;
        }
        // A successful read overrides the word order found by the identification: 0 gives 0, and
        // any other value, such as 2, gives 1. A failed read keeps the earlier order and does not
        // fail the connection.
        if (const VocabularyItem* item = FindItem(node, kEndiannessItem, channel->type)) {
            uint32_t value = 0;
            if (ReadItem(false, *item, &value, node.nodeId, ch) == 0) node.wordOrder = value != 0 ? 1 : 0;
        }
    }
    return 0;
}

// Takes up a node that is already in the table and never adds one. The device must answer at a
// known address on the same channel with an unchanged identity.
int CMain::NodeReconnect(CCompatChecker& checker, BSTR* description, uint8_t nodeId, int channelIndex) {
    if (description) *description = nullptr;
    // The identification shares the channel with the cyclic reads: they wait meanwhile.
    CCyclicPause cyclicPause(*this);
    if (!cyclicPause.paused) return SetError(kCyclicNotPaused, engine_text::kCyclicNotPaused);
    // The user asks the drive once more: a loss told earlier no longer spares its reads.
    for (int i = 0; i < nodeCount_; ++i)
        if (nodes_[i]) nodes_[i]->SetSilent(false);
    Identified id;
    if (const int rc = Identify(*this, checker, nodeId, channelIndex, id); rc != 0) return rc;
    const int ch = id.channel;
    int slot = -1;
    for (int i = 0; i < nodeCount_ && slot < 0; ++i)
        if (nodes_[i] && nodes_[i]->channelIndex == ch && nodes_[i]->address == id.address) slot = i;
    if (slot < 0) return SetError(kNodeNotDisconnected, engine_text::kNodeNotDisconnected);
    CNodo& node = *nodes_[slot];
    // The node keeps its vocabulary binding, so all four fields must agree; a new build alone is
    // enough to refuse.
    if (node.hardwareCode == id.record.hardwareCode && node.softwareCode == id.record.softwareCode &&
        node.softwareVersion == id.record.softwareVersion && node.build == id.build) {
        // Its guard fields change below: the guard must have ended, not merely been asked to.
        PauseNodeguard();
        node.guardState = CNodo::kGuardFresh;
        node.guardArmed = 0;
        node.SetSilent(false);
        // A node that was entered offline counts as a real device from here on.
        node.simulated = 0;
        SelectNode(nodeId, ch);
        StartNodeguard();
        BSTR text = GetNodeDescription(node, id.kind);
        if (description)
            *description = text;
        else
            SysFreeString(text);
        currentNodeAddress_ = id.address;
        return 0;
    }
    // The table entry keeps its old identity, and the caller receives the new one along with the
    // error.
    if (description) *description = BareIdentity(*this, id, false);
    return SetError(kNodeChanged, engine_text::kNodeChanged);
}

// The description works both ways: it brings the identity to simulate and returns the description
// of the node. The incoming string is freed here, so it must be a BSTR the caller owns.
int CMain::NodeConnectOffline(CCompatChecker& checker, BSTR* description, uint8_t nodeId, int channelIndex) {
    std::string text;
    if (description && *description) {
        text = platform::Utf8FromBstr(*description);
        SysFreeString(*description);
    }
    if (description) *description = nullptr;

    CXmlDocument doc;
    doc.LoadXml(text);
    const CXmlNode& root = doc.Root();
    // A temporary node that never enters the table; it only carries the identity into the
    // vocabulary search. Attributes missing from the text count as 0.
    CNodo probe(defaultGuardTimeMs, defaultLifeTimeFactor);
    probe.hardwareCode = static_cast<uint32_t>(root.GetAttributeInt("Hw", 0));
    probe.softwareCode = static_cast<uint32_t>(root.GetAttributeInt("Sw", 0));
    probe.softwareVersion = static_cast<uint32_t>(root.GetAttributeInt("SwRev", 0));
    probe.build = static_cast<uint16_t>(root.GetAttributeInt("build", 0));
    // Presence is kept apart from the value, because a missing Boot and Boot="0" both read as 0
    // but only the second sets the product code below.
    const bool hasBoot = root.FindAttribute("Boot") != nullptr;
    const int boot = root.GetAttributeInt("Boot", 0);

    const int vi = SelectVocabulary(checker, probe);
    if (vi < 0) return SetError(kNoVocabulary, engine_text::kVocabularyNotFound);
    CVocabolario& vocabulary = *Vocabulary(vi);

    const int ch = channelIndex == -1 ? currentChannel_.load() : channelIndex;
    // The table changes below: the cyclic thread stands still meanwhile (the guard leaves
    // simulated nodes alone but still walks the table).
    const bool guardWasRunning = PauseNodeguard();
    // Restarts the guard on each way out. It is declared before the cyclic pause and so destroyed
    // after it: the cyclic thread resumes first, then the guard.
    struct GuardRestart {
        CMain& m;
        bool run;
        ~GuardRestart() {
            if (run) m.StartNodeguard();
        }
    } guardRestart{*this, guardWasRunning};
    CCyclicPause cyclicPause(*this);
    if (!cyclicPause.paused) {
        // Gives back the user that the probe's search counted, since no node will take it over.
        // The test keeps the count from falling below zero.
        if (vocabulary.users > 0) --vocabulary.users;
        return SetError(kCyclicNotPaused, engine_text::kCyclicNotPaused);
    }
    // The identity comes from the vocabulary that was chosen, not from the text, so node and
    // vocabulary agree.
    CNodeConnection record{nodeId, vocabulary.hw, vocabulary.sw, vocabulary.sw_ver};
    bool created = false;
    bool changed = false;
    // Offline nodes share address 1, so a second offline connection on the same channel reuses the
    // first node instead of adding another.
    const int slot = AddOrGetNode(1, record, vocabulary.build, &created, &changed, ch);
    if (slot < 0) {
        if (vocabulary.users > 0) --vocabulary.users;
        if (slot == kNodeLockFailed) return SetError(kNodeBusy, engine_text::kNodeBusy);
        return slot;
    }
    CNodo& node = *nodes_[slot];
    CNodeLock held = CNodeLock::Adopt(node);
    // AddOrGetNode updates the id of an existing node only when its identity changed, so it is set
    // here in any case.
    node.nodeId = nodeId;
    node.ClearValues();
    node.simulated = 1;
    // Applies when Boot is given as 0 or 1. A value of 2 or more, or no attribute, leaves the word
    // unset.
    if (hasBoot && boot < 2) node.SetValueWord("rd_sw_product_code", 1);
    if (vocabulary.ItemCount() == 0) vocabulary.Load();
    // The probe's binding already counted one user of the vocabulary: move it to the node.
    if (node.vocabularyIndex == vi) {
        if (vocabulary.users > 0) --vocabulary.users;
    } else if (CVocabolario* previous = Vocabulary(node.vocabularyIndex)) {
        if (previous->users > 0) --previous->users;
    }
    node.vocabularyIndex = vi;
    held.Unlock();

    BSTR out = GetNodeDescription(node, 0);
    if (!out) return ErrorCode();
    if (description)
        *description = out;
    else
        SysFreeString(out);
    currentNodeAddress_ = 1;
    return 0;
}

int CMain::FindNode(uint8_t nodeId, int channelIndex) {
    for (int i = 0; i < nodeCount_; ++i)
        if (nodes_[i] && nodes_[i]->nodeId == nodeId && nodes_[i]->channelIndex == channelIndex) return i;
    return SetError(kNodeNotFound, engine_text::kNodeNotFound);
}

int CMain::FindNodeByAddress(uint32_t address, int channelIndex) {
    for (int i = 0; i < nodeCount_; ++i)
        if (nodes_[i] && nodes_[i]->address == address && nodes_[i]->channelIndex == channelIndex) return i;
    return SetError(kNodeNotFound, engine_text::kNodeNotFound);
}

// The lookup comes first, so an unknown node leaves the current selection as it was.
int CMain::SelectNode(uint8_t nodeId, int channelIndex) {
    const int ch = channelIndex == -1 ? currentChannel_.load() : channelIndex;
    const int slot = FindNode(nodeId, ch);
    if (slot < 0) return slot;
    currentNodeId_ = nodeId;
    RetimeCyclicItems();
    return 0;
}

// The counters are found through the node's channel and vocabulary indices, so they must be
// lowered before the identity is reset.
void CMain::ForgetNode(CNodo& node) {
    if (CChannel* channel = Channel(node.channelIndex))
        if (channel->nodeCount > 0) --channel->nodeCount;
    if (CVocabolario* vocabulary = Vocabulary(node.vocabularyIndex))
        if (vocabulary->users > 0) --vocabulary->users;
    node.ResetIdentity();
}

// The object stays in its slot, unlike in ReleaseNewNode. The caller must hold the node, because
// its lock is released here.
void CMain::ReleaseNode(CNodo& node) {
    ForgetNode(node);
    node.Unlock();
}

// Both threads use the nodes, so they must have ended before the first slot is freed.
void CMain::DeleteAllNodes() {
    const bool cyclicStopped = StopCyclicThread() == 0;
    StopNodeguard();
    // A cyclic stop that timed out leaves its thread running on the nodes: wait for it to end.
    JoinBackgroundThreads();
    if (!cyclicStopped) StopCyclicThread();  // frees the item table now that the thread has ended
    for (int i = 0; i < nodeCount_; ++i) {
        if (!nodes_[i]) continue;
        // Wait for a user that still holds the node before it goes away.
        CNodeLock held(*nodes_[i]);
        ForgetNode(*nodes_[i]);
        if (!held) EngineDebugLog(engine_text::kLockFailedLog);
        held.Unlock();
        nodes_[i].reset();
    }
    nodeCount_ = 0;
}

void CMain::BuildIdentityXml(CXmlNode& element, const CNodeConnection& record, uint16_t build,
                             uint32_t xmlVersion, const CXmlNode* clientList,
                             const std::string& description) {
    element.SetAttribute("nodeId", std::to_string(record.nodeId));
    element.SetAttribute("hw", std::to_string(record.hardwareCode));
    element.SetAttribute("sw", std::to_string(record.softwareCode));
    element.SetAttribute("sw_ver", std::to_string(record.softwareVersion));
    element.SetAttribute("build", std::to_string(build & 0xFFFF));
    element.SetAttribute("xml_ver", std::to_string(xmlVersion));
    element.AddChild("Description", description);
    // The list element is present even when it stays empty.
    CXmlNode* list = element.AddChild("ClientList");
    if (clientList && list) {
        for (CXmlNode* client : clientList->Children()) {
            // Only the first client with this name is copied; entries for other clients are left
            // out.
            if (client->Name() == "Client" && client->GetAttribute("name") == kClientName) {
                list->AddChild("Client")->Copy(client);
                break;
            }
        }
    }
}

// A node without a vocabulary is still described, with version 0, no client and an empty
// description.
int CMain::BuildNodeXml(CXmlDocument& doc, CNodo* node) {
    if (!node) return SetError(kNodeNotFound, engine_text::kNodeNotFound);
    CVocabolario* vocabulary = Vocabulary(node->vocabularyIndex);
    // A root name the caller has already set is kept.
    if (doc.Root().Name().empty()) doc.Root().SetName("Node");
    const CXmlNode* clientList = nullptr;
    if (vocabulary) {
        // A root without a name means that the vocabulary has no client list.
        clientList = vocabulary->clientList.Root().Name().empty() ? nullptr : &vocabulary->clientList.Root();
    }
    BuildIdentityXml(doc.Root(), node->Connection(), node->build, vocabulary ? vocabulary->xml_ver : 0,
                     clientList, vocabulary ? vocabulary->descr : std::string());
    return 0;
}

// The caller owns the result and frees it. Null means the document could not be turned into text.
BSTR CMain::GetNodeDescription(CNodo& node, int kind) {
    CXmlDocument doc;
    if (BuildNodeXml(doc, &node) != 0) return nullptr;
    if (CVocabolario* vocabulary = Vocabulary(node.vocabularyIndex)) {
        doc.Root().SetAttribute("XmlFile", vocabulary->file);
        doc.Root().SetAttribute("brand", vocabulary->brand);
        doc.Root().SetAttribute("nFw", std::to_string(vocabulary->folderMode));
        doc.Root().SetAttribute("oem", std::to_string(vocabulary->brandCode));
    }
    if (kind == 1) doc.Root().SetAttributeInt("boot", 1);
    return XmlToBstr(doc);
}

}  // namespace engine
