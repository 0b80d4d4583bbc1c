/*
 * Connects the program to a drive through the communication engine it owns and carries cell reads
 * and writes to it, or to a cell port put in the engine's place. A connect lists the channels,
 * chooses one from the stored record, a connection text or the dialog, asks the engine for the
 * device's configuration and fills the shared connection record from the answer. Engine notices
 * come back as posted messages, and OnMessage puts the loss prompt, failure reports and the
 * late-stop note one after another. Stops a silent drive did not take are kept and go out ahead of
 * the next access. The engine must exist before a connect, and parameter files can supply the
 * identity for offline work.
 */
#include "drive/QdsWnd.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "drive/MotionGate.h"
#include "drive/ParamFileFormat.h"
#include "drive/Qd.h"
#include "engine/Channel.h"
#include "engine/EngineCodes.h"
#include "engine/Main.h"
#include "engine/MainApi.h"
#include "engine/SilencedReads.h"
#include "foundation/BrandList.h"
#include "foundation/CompatChecker.h"
#include "foundation/LogFile.h"
#include "foundation/MessageIds.h"
#include "foundation/ProgramFolders.h"
#include "foundation/XmlAttribute.h"
#include "foundation/XmlDocument.h"
#include "platform/CodePage.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"
#include "platform/bstr/Bstr.h"

namespace drive {

using namespace foundation;

namespace {

// The engine reports its node lock time-out as "node busy": only that is worth another try.
template <typename Call>
int RetryWhileNodeBusy(int calls, Call call) {
    // The count covers the first call too: with 3 there are at most three calls and two waits of
    // 10 ms. A count of 0 or 1 still calls once. Any code other than node busy, success included,
    // is returned at once.
    int code = call();
    for (int made = 1; code == engine::engine_code::kNodeBusy && made < calls; ++made) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        code = call();
    }
    return code;
}

constexpr const char* kClientName = "Orvalis";
// The %lu fields are why IdentityText casts each number to unsigned long: the record's fixed-width
// types do not match the format on every platform.
constexpr const char* kIdentityFormat = "<xml Hw=\"%lu\" Sw=\"%lu\" SwRev=\"%lu\" build=\"%lu\"/>";

using platform::Lower;

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && Lower(a) == Lower(b);
}

// The number after a keyword: blanks skipped, digits up to the first other character.
long NumberAfter(const std::string& text, size_t at) {
    // Text without digits gives 0, so a bare keyword sets its field to 0 rather than leaving it
    // alone.
    return std::atol(text.c_str() + at);
}

// Position right after the first occurrence of the keyword after the colon, or npos.
size_t KeywordValue(const std::string& text, size_t colon, const char* keyword) {
    // The search starts after the colon, so letters of the port name cannot be taken for a
    // keyword. The keywords are lower case, and the match depends on ParseConnectionString having
    // lowered the text first.
    const size_t at = text.find(keyword, colon + 1);
    return at == std::string::npos ? at : at + std::strlen(keyword);
}

// A dotted IPv4 address packed with its first number in the most significant byte; 0 when the
// text is not one.
uint32_t ParseIpv4(const char* text) {
    while (*text == ' ') ++text;
    // Text behind the fourth number is ignored, so further keywords may follow the address. The
    // numbers 1, 2, 3 and 4 pack to 0x01020304; a number above 255 or a missing one gives 0.
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d) != 4 || a > 255 || b > 255 || c > 255 || d > 255)
        return 0;
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// An unsigned 32-bit attribute (IPv4 addresses use the top bit), also when written signed.
uint32_t AttributeU32(const CXmlNode& node, const char* name, uint32_t defaultValue) {
    // Parsing in 64 bits and then narrowing makes both spellings of an address equal: "-2" and
    // "4294967294" each give 0xFFFFFFFE. SaveSettings writes the signed spelling, so a saved
    // address comes back unchanged.
    const CXmlAttribute* attribute = node.FindAttribute(name);
    if (!attribute) return defaultValue;
    return static_cast<uint32_t>(std::strtoll(attribute->Value().c_str(), nullptr, 10));
}

std::string IdentityText(const CConnectionRecord& r) {
    char text[160];
    std::snprintf(text, sizeof text, kIdentityFormat, static_cast<unsigned long>(r.hw),
                  static_cast<unsigned long>(r.sw), static_cast<unsigned long>(r.swRev),
                  static_cast<unsigned long>(r.build));
    return text;
}

// Takes over the string and frees it, so the caller must not use the pointer afterwards. A null
// pointer gives an empty string, which lets callers pass the result of a failed engine call
// without a test.
std::string TakeBstr(BSTR text) {
    std::string out = text ? platform::Utf8FromBstr(text) : std::string();
    SysFreeString(text);
    return out;
}

std::string Cut(const std::string& text, size_t bytes) {
    return text.substr(0, platform::Utf8SafeCut(text, bytes));
}

void Box(const std::string& text, const std::string& caption, unsigned icon) {
    platform::Prompts().MessageBox(text, caption, platform::MB_OK | icon);
}

// The engine's channel kind, or -1 for a kind the connection window does not know.
int KindOfEngineChannel(const engine::CChannelInfo& info) {
    // The kind passes through unchanged; RefreshChannelList drops the channel when it is negative.
    return info.kind;
}

}  // namespace

// The whole array is zeroed first and at most kNameSize - 1 bytes are copied, so the name stays
// zero-terminated and nothing of a longer earlier name is left behind it.
void _CHANNELINFO::SetName(const std::string& text) {
    name.fill('\0');
    const size_t n = platform::Utf8SafeCut(text, kNameSize - 1);
    std::memcpy(name.data(), text.data(), n);
}

CQdsWnd::CQdsWnd(CQd* drive, platform::WindowHandle owner)
    : drive_(drive), owner_(owner), parameters_(std::make_unique<CXmlDocument>()) {
    // The handle exists before the engine: the engine posts its notices to it.
    handle_ = platform::RegisterSink(this);
    // The result is not needed here: after a failure api_ stays empty, Connect and ConnectOffline
    // answer 5, and cell accesses without a port answer -1.
    CreateEngine();
}

CQdsWnd::~CQdsWnd() {
    // No notice may arrive while the engine goes.
    platform::UnregisterSink(handle_);
    // From here the order matters: the cyclic thread stops before the channels under it are
    // closed, and the engine goes last but still before the other members, because its late-stop
    // callback holds a pointer to this object.
    channels_.clear();
    if (api_ && api_->EngineCreated()) {
        api_->Engine()->StopCyclicThread();
        api_->ChannelClose(-2);
    }
    api_.reset();
}

engine::CMain* CQdsWnd::Engine() {
    return api_ ? api_->Engine() : nullptr;
}

// May be called again at any time: an existing engine gives 0 and is left as it is. A failure is
// shown to the user and leaves api_ empty with -2, so a later call tries afresh; GetVocabularyList
// and AddPendingStop count on this.
int CQdsWnd::CreateEngine() {
    if (api_) return 0;
    api_ = std::make_unique<engine::CMainApi>(handle_);
    if (!api_->EngineCreated()) {
        Box(api_->CreationError(), kProgramName, platform::MB_ICONERROR);
        api_.reset();
        return -2;
    }
    // Every loss the guard tells is answered here (RequestReconnect): until then nothing more goes
    // to the silent drive, however long the window thread takes to get to it.
    api_->Engine()->HoldLostNodesSilent(true);
    // The callback may capture this because the engine is owned here and destroyed in the
    // destructor. StopWrittenLate just counts and posts, so no box opens inside the engine's call.
    api_->Engine()->SetPendingStopWritten([this] { StopWrittenLate(); });
    return 0;
}

// Rebuilds the list from nothing, so it is empty when there is no engine or the engine cannot list
// its channels. Pointers into the old list do not survive the call.
void CQdsWnd::RefreshChannelList() {
    channels_.clear();
    engine::CMain* engine = Engine();
    if (!engine) return;
    engine::CChannelInfo info;
    if (engine->CreateChannels(info) != 0) return;
    do {
        // In a do-while loop continue jumps to the condition, so a skipped channel still moves on
        // to the next one. CreateChannels has already filled info for the first pass.
        if (!info.present) continue;
        const int kind = KindOfEngineChannel(info);
        // A channel of a kind the dialogs do not know cannot be configured: leave it out rather
        // than give it the type of its neighbour.
        if (kind < 0) {
            DebugLog().Write("channel '" + info.name + "' of an unsupported kind left out");
            continue;
        }
        _CHANNELINFO entry;
        entry.index = static_cast<uint32_t>(info.index);
        entry.SetName(info.name);
        entry.type = static_cast<uint16_t>(kind);
        entry.flag = info.available;
        entry.present = info.present;
        channels_.push_back(entry);
    } while (engine->GetNextChannel(info));
}

// Reads a text of the form port:keywords into the connection record and returns true when the
// connect may go ahead without the dialog. With "COM1:rate 57600 node 5 confirm" the baud rate
// becomes 57600 and both node fields 5, yet the result is false, so Connect opens the dialog on
// the filled record. The caller's text is lowered in place. An unknown port or a missing colon
// leaves the record untouched.
bool CQdsWnd::ParseConnectionString(std::string& text) {
    text = Lower(text);
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string port = text.substr(0, colon);

    const _CHANNELINFO* channel = nullptr;
    // The list must be fresh: Connect calls RefreshChannelList before it parses. The text is lower
    // case by now while channel names keep their own case, hence the comparison without case.
    for (const _CHANNELINFO& c : channels_)
        if (EqualNoCase(c.Name(), port)) {
            channel = &c;
            break;
        }
    if (!channel) {
        lastMessage_ = "'" + port + "' port not found";
        return false;
    }
    record_.channelName = channel->Name();
    record_.channelIndex = channel->index;
    record_.channelType = channel->type;

    // Runs the action only when the keyword is present, so whatever the text does not mention
    // keeps the value the record already had, for example from the settings file. The order of the
    // keywords in the text does not matter.
    auto value = [&](const char* keyword, auto apply) {
        const size_t at = KeywordValue(text, colon, keyword);
        if (at != std::string::npos) apply(at);
    };
    if (port == "linkora") {
        value("tcpip", [&](size_t at) { record_.bridgeAddress = ParseIpv4(text.c_str() + at); });
        value("can", [&](size_t at) {
            record_.bridgeSubnet = 2;
            record_.bridgeSubnetId = static_cast<uint16_t>(NumberAfter(text, at));
        });
        value("node", [&](size_t at) {
            record_.bridgeNodeId = static_cast<uint16_t>(NumberAfter(text, at));
            // The node the connect asks the channel for.
            record_.firstNode = record_.lastNode = static_cast<uint8_t>(record_.bridgeNodeId);
        });
    } else if (port.rfind("com", 0) == 0) {
        value("rate", [&](size_t at) { record_.baudRate = static_cast<uint32_t>(NumberAfter(text, at)); });
        value("node", [&](size_t at) { record_.firstNode = static_cast<uint8_t>(NumberAfter(text, at)); });
        value("parity", [&](size_t at) { record_.parity = static_cast<uint8_t>(NumberAfter(text, at)); });
        value("stopbit", [&](size_t at) { record_.stopBits = static_cast<uint8_t>(NumberAfter(text, at)); });
        value("bytesize", [&](size_t at) { record_.byteSize = static_cast<uint8_t>(NumberAfter(text, at)); });
        // Set outside the node keyword's action, so the search range shrinks to one node even when
        // the text names none.
        record_.lastNode = record_.firstNode;
    }
    value("timeout", [&](size_t at) { record_.timeout = static_cast<uint16_t>(NumberAfter(text, at)); });
    // For a serial channel ConfigureChannel turns this bit into a 3 in the top byte of the second
    // word. A connection given as text goes without it.
    record_.flags &= static_cast<uint8_t>(~0x02);
    record_.nodesToSearch = 1;
    // The word "confirm" asks for the dialog, though the record has been filled by this point.
    return text.find("confirm", colon + 1) == std::string::npos;
}

int CQdsWnd::SelectStoredChannel() {
    return api_->SelectChannel(static_cast<int>(record_.channelIndex));
}

// Packs the record into the engine's seven setting words, whose layout depends on the channel
// kind. Words a kind does not set keep their initial value, and the |= for the net id counts on
// that value being zero.
int CQdsWnd::ConfigureChannel() {
    engine::CChannelSettings s;
    const CConnectionRecord& r = record_;
    switch (r.channelType) {
        case connection_kind::kSerial:
            // One byte per setting, from the lowest: parity, byte size, stop bits, flag. Parity 0,
            // 8 data bits and a stop-bit value of 1 give 0x00010800; with flag 0x02 set the word
            // is 0x03010800.
            s.words[0] = r.baudRate;
            s.words[1] = r.parity | (uint32_t{r.byteSize} << 8) | (uint32_t{r.stopBits} << 16) |
                         (uint32_t{(r.flags & 0x02) ? 3u : 0u} << 24);
            s.words[2] = r.timeout;
            break;
        case connection_kind::kFurther2:
            s.words[0] = r.baudRate;
            s.words[1] = r.timeout;
            break;
        case connection_kind::kLibrary:
            s.words = {r.bridgeAddress, r.bridgeSubnet, r.bridgeSubnetId, r.bridgeNodeId, r.timeout, 0, 0};
            break;
        case connection_kind::kBridge:
            s.words = {r.bcAddress, r.bcSubnet, r.bcSubnetId, r.bcNodeId, r.bcTimeout, 0, 0};
            break;
        case connection_kind::kTwinCat:
            // The six bytes go low byte first across two words: 1, 2, 3, 4, 5, 6 give 0x04030201
            // and 0x0605. The node number fills the free upper half of the second word, so node
            // 1001 makes it 0x03E90605. Connect reads the node back with a shift by 16.
            for (size_t i = 0; i < 6; ++i) s.words[i / 4] |= uint32_t{r.amsNetId[i]} << (8 * (i % 4));
            s.words[1] |= uint32_t{r.bcNodeId} << 16;
            s.words[2] = r.bcTimeout;
            break;
        case connection_kind::kBox:
            // The box driver takes its answer time-out and its TCP port; the node is the
            // connect's.
            s.words[0] = r.bcAddress;
            s.words[1] = r.bcTimeout;
            s.words[2] = r.boxPort;
            break;
        default:
            break;
    }
    return api_->ChannelConfigure(s);
}

// Tries to connect until it succeeds or there is nobody left to ask. With a dialog, a failed
// identification or a bad offline file goes back to it; without one the failure is returned. The
// results are 0 for connected, 2 when the dialog is absent or returns 2, 4 without a window
// handle, 5 without an engine, 6 for a channel that cannot be selected or configured, 7 for an 8
// from the dialog or the channel's opening, -5 for an offline choice naming no device, or else an
// engine or FinishConnect code.
int CQdsWnd::Connect(CCompatChecker& identity, CXmlDocument* configuration, bool automatic) {
    if (handle_ == 0) return 4;
    if (!api_) return 5;
    engine::CMain& engine = *api_->Engine();
    RefreshChannelList();
    // The state of the previous connection is dropped first; a reconnect still marked as pending
    // would make RequestReconnect ignore the first loss of the new one.
    offline_ = 0;
    reconnectPending_ = false;

    for (;;) {
        int result = 1;
        // A waiting connection text takes precedence over the stored channel, even for an
        // automatic connect.
        if (automatic && pendingConnection_.empty()) {
            if (SelectStoredChannel() != 0) return 6;
            offline_ = record_.channelType == connection_kind::kOffline ? 1 : 0;
            // The stored channel is tried once: if the connect fails, the next pass asks through
            // the dialog instead of repeating the same attempt.
            automatic = false;
        } else {
            bool parsed = false;
            if (!pendingConnection_.empty()) {
                // The swap empties the waiting text, so it serves one attempt and a retry does not
                // parse it again.
                std::string text;
                text.swap(pendingConnection_);
                parsed = ParseConnectionString(text);
            }
            if (!parsed) {
                // A missing dialog counts as a 2, which ends the connect below instead of looping
                // for ever.
                result = connectDialog_ ? connectDialog_->Run(channels_, record_) : 2;
                if (result == 2) return 2;
                if (result == 8) return 7;
            }
            SelectStoredChannel();
            // These two dialog results let the engine open the channel with its own settings,
            // built from the bridge fields for -1 and from the net id for -2. The remaining
            // results go through ConfigureChannel.
            if (result == -1 || result == -2) {
                engine::CChannelSettings s;
                if (result == -1)
                    s.words = {record_.bcAddress,
                               record_.bcSubnet,
                               record_.bcSubnetId,
                               record_.bcNodeId,
                               record_.bcTimeout,
                               0,
                               0};
                else
                    for (size_t i = 0; i < 6; ++i)
                        s.words[i / 4] |= uint32_t{record_.amsNetId[i]} << (8 * (i % 4));
                const int open = api_->ChannelOpen(s, owner_);
                // An 8 ends the connect and a 1 goes on to the identification; any other answer
                // returns to the dialog.
                if (open == 8) return 7;
                if (open != 1) continue;
                engine::CChannelSettings back;
                // The values the channel now holds are copied back into the record, so that
                // SaveSettings keeps what was really opened. The channel kind must match the
                // dialog result, because the same word means different things for each kind.
                api_->GetChannelConfig(back);
                if (result == -1 && record_.channelType == connection_kind::kBridge) {
                    record_.bcSubnet = static_cast<uint8_t>(back.words[1]);
                    record_.bcSubnetId = static_cast<uint8_t>(back.words[2]);
                    record_.bcNodeId = static_cast<uint16_t>(back.words[3]);
                    record_.bcTimeout = back.words[4];
                } else if (result == -2 && record_.channelType == connection_kind::kTwinCat) {
                    record_.bcNodeId = static_cast<uint16_t>(back.words[1] >> 16);
                }
            } else {
                offline_ = record_.channelType == connection_kind::kOffline ? 1 : 0;
                if (record_.channelType >= 1 && record_.channelType <= 7 && ConfigureChannel() != 0) {
                    Box("error on ChannelConfigure()", "New Connection", platform::MB_ICONERROR);
                    return 6;
                }
                // An offline connect needs a hardware code or a parameters file; with neither
                // there is nothing to identify the device by.
                if (record_.channelType == connection_kind::kOffline && record_.hw == 0 &&
                    record_.parametersFile.empty())
                    return -5;
            }
        }

        std::string answer;
        if (offline_ == 0) {
            BSTR text = nullptr;
            uint32_t address = 0;
            int rc = 0;
            std::string error;
            // The identification asks the drive: off the window thread.
            OffWindow([&] {
                rc = engine.NodeConnect(identity, &text, &address, record_.firstNode,
                                        static_cast<int>(record_.channelIndex));
                if (rc != 0) {
                    // The text is copied before the channel is closed and within the same job as
                    // the failing call, so the close cannot replace the reason shown to the user.
                    error = Cut(engine.ErrorText(), 300);
                    api_->ChannelClose(-1);
                }
            });
            // Done before the result is looked at, so the string is freed on the failure path too.
            answer = TakeBstr(text);
            if (rc != 0) {
                // This one code gets no box here; the connect still counts as failed and follows
                // the same path as the others.
                if (rc != engine::engine_code::kNoVocabulary)
                    Box("Error connecting the node:\r\n\r\n" + error, "New Connection",
                        platform::MB_ICONWARNING);
                if (!connectDialog_) return rc;  // nobody to ask again
                continue;
            }
        } else {
            std::string message;
            if (!record_.parametersFile.empty()) {
                const std::string loadError = LoadParameterDocument(*parameters_, record_.parametersFile);
                if (loadError.empty()) {
                    ReadParamFileDevice(message, *parameters_, identity);
                } else {
                    // Nothing of a file cut short goes offline as if it were the drive's.
                    Box("Missing or invalid parameters file format:\r\n" + record_.parametersFile + "\r\n" +
                            loadError,
                        "Offline connection", platform::MB_ICONERROR);
                    // FinishConnect takes a document with a named root for loaded parameters. A
                    // fresh one makes sure a failed load does not pass for them on the next pass.
                    parameters_ = std::make_unique<CXmlDocument>();
                    if (!connectDialog_) return 1;
                    continue;
                }
            }
            // A valid identity read from the parameters file wins; only without one are the
            // record's hardware code and the dialog's firmware identity used.
            if (!CIdentity::IsValidCode(identity.GetFirmwareIdentity().code)) {
                CIdentity hardware;
                hardware.Set(static_cast<int32_t>(record_.hw), 1, 0, 0, 0);
                // A device chosen in the connect dialog brings its firmware identity: the
                // description is looked up by it (without it none was ever found).
                if (record_.identity.IsValid())
                    identity.SetIdentities(record_.identity, hardware);
                else
                    identity.GetHardwareIdentity() = hardware;
            }
            const std::string id = message.empty() ? IdentityText(record_) : message;
            BSTR text = platform::BstrFromUtf8(id);
            // The string goes in as the identity and the same pointer is then read as the engine's
            // answer, so TakeBstr frees whatever it points to after the call.
            const int rc = engine.NodeConnectOffline(identity, &text, record_.firstNode, 0);
            answer = TakeBstr(text);
            if (rc != 0) return rc;
        }
        // When the caller wants no configuration the answer is still parsed, into a document that
        // lives for this pass.
        CXmlDocument own;
        const int rc = FinishConnect(identity, configuration ? *configuration : own, answer, false);
        if (rc == 0) return 0;
        if (!connectDialog_) return rc;
    }
}

// The last step shared by Connect and ConnectOffline: it parses the engine's answer, fills the
// record from it and selects the node. The final flag is true when ConnectOffline calls; it
// silences the boxes and leaves the loading of the parameters to that caller, which must load the
// configuration first. An answer without this program's client entry gives 1.
int CQdsWnd::FinishConnect(CCompatChecker&, CXmlDocument& configuration, const std::string& answer,
                           bool offlineConnect) {
    engine::CMain& engine = *api_->Engine();
    // When the answer switches the brand, the motors loaded under the old one no longer apply.
    // CQd::SelectMotor loads an emptied database again when it next needs it.
    if (SelectBrandFromXml(answer, GetBrandList()) && drive_) drive_->MotorDatabase().ClearMotorDatabase();
    configuration.LoadXml(answer);
    CXmlNode* client = nullptr;
    if (CXmlNode* list = configuration.Root().FindNode("ClientList")) {
        for (CXmlNode* c = list->FindFirstChild("Client"); c; c = list->FindNextChild())
            if (c->GetAttribute("name") == kClientName) {
                client = c;
                break;
            }
    }
    if (!client) {
        if (offlineConnect) return 1;
        Box("Bad configuration file. Unknown client name.", "Configuration file", platform::MB_ICONWARNING);
        return 1;
    }
    // The record now describes the device that answered, not the one asked for; a missing
    // attribute becomes 0. SaveSettings writes these numbers to the settings.
    record_.hw = static_cast<uint32_t>(configuration.Root().GetAttributeInt("hw", 0));
    record_.sw = static_cast<uint32_t>(configuration.Root().GetAttributeInt("sw", 0));
    record_.swRev = static_cast<uint32_t>(configuration.Root().GetAttributeInt("sw_ver", 0));
    record_.build = static_cast<uint32_t>(configuration.Root().GetAttributeInt("build", 0));
    if (CXmlNode* description = configuration.Root().FindNode("Description"))
        record_.driveDescription = description->Value();
    // An answer that names no node means the one the connect asked for.
    engine.SelectNode(static_cast<uint8_t>(configuration.Root().GetAttributeInt("nodeId", record_.firstNode)),
                      -1);

    if (offline_ != 0) {
        // An empty root name means no parameters file was loaded, so the default file named in the
        // client's entry is taken from the current brand's folder. If it cannot be loaded, that is
        // logged and the connect still succeeds.
        if (parameters_->Root().Name().empty()) {
            const CXmlNode* parameters = client->FindNode("Data\\Parameters");
            const std::string name = parameters ? parameters->GetAttribute("Default") : std::string();
            const CBrand* brand = GetBrandList().GetCurrent();
            if (!name.empty() && brand) {
                const std::filesystem::path file = std::filesystem::path(brand->m_strFolder) / name;
                if (const std::string loadError = LoadParameterDocument(*parameters_, file);
                    !loadError.empty()) {
                    const std::string text =
                        "Missing or wrong parameters file:" + file.string() + "\r\n" + loadError;
                    DebugLog().Write(text);
                    if (!offlineConnect) Box(text, "Connect", platform::MB_ICONWARNING);
                }
            }
        }
        if (!offlineConnect) {
            if (!parameters_->Root().Name().empty())
                engine.LoadNodeParameterFile(*parameters_, owner_);
            else
                Box("Offline mode is not completely supported for this firmware version", "Connect",
                    platform::MB_ICONWARNING);
        }
    }
    return 0;
}

// Goes offline without the dialog, for a device described by a parameters file or by the given
// hardware code and software identity. The file comes first; the given identity is used when the
// file is absent, unreadable or incomplete. The results are 0, 4 without a window handle, 5
// without an engine, 1 for no usable identity or a bad answer, or the code of the engine or of the
// configuration's load.
int CQdsWnd::ConnectOffline(CCompatChecker& identity, int hardware, const CIdentity* software,
                            const std::string& parametersFile, CXmlDocument* configuration) {
    if (handle_ == 0) return 4;
    if (!api_) return 5;
    engine::CMain& engine = *api_->Engine();
    RefreshChannelList();
    offline_ = 1;
    record_.channelIndex = 0;
    record_.channelType = connection_kind::kOffline;
    record_.firstNode = 1;
    api_->SelectChannel(0);
    // Cleared so that the validity test further down sees what this file supplied and not an
    // earlier device.
    identity.Reset();
    parameters_ = std::make_unique<CXmlDocument>();

    if (!parametersFile.empty()) {
        std::string message;
        if (const std::string loadError = LoadParameterDocument(*parameters_, parametersFile);
            !loadError.empty()) {
            message = "Missing or invalid parameters file format:\r\n" + parametersFile + "\r\n" + loadError;
            parameters_ = std::make_unique<CXmlDocument>();
        } else {
            ReadParamFileDevice(message, *parameters_, identity);
            if (message.empty()) {
                // Only a file that loaded and named its device enters the record. After a failure
                // the user is told, the document is replaced by an empty one, and the call goes on
                // with the given identity.
                record_.parametersFile = parametersFile;
                record_.userParamFile = false;
            } else {
                parameters_ = std::make_unique<CXmlDocument>();
            }
        }
        if (!message.empty()) Box(message, "Offline connection", platform::MB_ICONERROR);
    }
    // Both halves must be valid. If either is missing the pair is replaced as a whole, so a file's
    // firmware is not combined with the caller's hardware code.
    if (!CIdentity::IsValidCode(identity.GetFirmwareIdentity().code) ||
        !CIdentity::IsValidCode(identity.GetHardwareIdentity().code)) {
        if (!software || !software->IsValid()) {
            Box("Invalid software product or parameters file", "Offline connection", platform::MB_ICONERROR);
            return 1;
        }
        CIdentity hw;
        hw.Set(hardware, 1, 0, 0, 0);
        identity.SetIdentities(*software, hw);
    }
    const CIdentity& fw = identity.GetFirmwareIdentity();
    // A copy carries the numbers into the identity text; the record itself changes in
    // FinishConnect, once the engine has accepted the device.
    CConnectionRecord probe = record_;
    probe.hw = static_cast<uint32_t>(identity.GetHardwareIdentity().code);
    probe.sw = static_cast<uint32_t>(fw.code);
    // A negative major version is raised to 0 before the cast: -1 would otherwise become
    // 4294967295 in the identity text.
    probe.swRev = static_cast<uint32_t>(std::max(fw.version.major, 0));
    probe.build = fw.version.preState != 0 ? fw.version.preNumber : 0;
    BSTR text = platform::BstrFromUtf8(IdentityText(probe));
    const int rc = engine.NodeConnectOffline(identity, &text, 1, 0);
    const std::string answer = TakeBstr(text);
    if (rc != 0) return rc;

    CXmlDocument own;
    CXmlDocument& doc = configuration ? *configuration : own;
    if (FinishConnect(identity, doc, answer, true) != 0) return 1;
    if (drive_) {
        // The drive's old parameters go first, then the configuration is loaded, and the values of
        // the parameters file follow below.
        drive_->Parameters().Clear();
        const int load = drive_->LoadConfiguration(doc);
        if (load != 0) return load;
    }
    if (!parameters_->Root().Name().empty()) engine.LoadNodeParameterFile(*parameters_, owner_);
    return 0;
}

// The cyclic thread stops before its channel closes. A shutdown passes -2, as the destructor does;
// otherwise -1 is passed, as after a failed identification. Without an engine there is nothing to
// close and the result is still 0.
int CQdsWnd::CloseNode(bool shutDown) {
    if (!api_) return 0;
    api_->Engine()->StopCyclicThread();
    api_->ChannelClose(shutDown ? -2 : -1);
    return 0;
}

std::string CQdsWnd::EngineErrorText() {
    if (cellPort_) return cellPort_->ErrorText();
    return api_ ? api_->Engine()->ErrorText() : std::string();
}

// Turns an access code into a message and returns the code unchanged, so callers can end with it.
// With an outcome the message goes to the caller's own object and the shared last code and message
// stay untouched, which keeps accesses from several threads apart. Success clears the message.
int CQdsWnd::CellResult(const char* name, int code, bool write, CCellOutcome* outcome) {
    if (outcome == nullptr) lastCode_ = code;
    std::string& message = outcome != nullptr ? outcome->message : lastMessage_;
    if (code == 0) {
        message.clear();
        return 0;
    }
    // The calling thread's own failure, whatever other threads failed with meanwhile.
    std::string engineText;
    if (cellPort_)
        engineText = cellPort_->ErrorText();
    else if (api_)
        engineText = api_->Engine()->OwnErrorText();
    // The outcome gets the engine's text in full; just the copy used in the message is shortened
    // to fit the buffer below.
    if (outcome != nullptr) outcome->engineText = engineText;
    engineText = Cut(engineText, kMaxEngineText);
    char text[700];
    const char* format;
    // Each format picked here takes the name, the code and the engine's text in that order, as the
    // shared snprintf after the switch passes them. The not-found case takes the name alone and
    // therefore formats and returns by itself.
    switch (code) {
        case engine::engine_code::kNodeBusy:
        case -123:
            format = write ? "lock timeout error on '%s',(%d):%s" : "lock timeout on '%s',(%d):%s";
            break;
        case -124:
            format = "CAN card lock timeout on '%s',(%d):%s";
            break;
        case engine::engine_code::kNoModbusAddress:
            format = "Not available address on '%s',(%d):%s";
            break;
        case engine::engine_code::kCellNotFound:
            std::snprintf(text, sizeof text, "Internal error: cell '%s' not found", name);
            message = text;
            return code;
        default:
            format = write ? "Write error on '%s',(%d):%s" : "Read error on '%s',(%d):%s";
            break;
    }
    std::snprintf(text, sizeof text, format, name, code, engineText.c_str());
    message = text;
    return code;
}

namespace {
// One flag per thread, so a caller learns about its own last port access and not another thread's.
// Accesses through the engine leave it as it was.
thread_local bool t_portUnanswered = false;
}  // namespace

bool CQdsWnd::LastPortAccessUnanswered() {
    return t_portUnanswered;
}

// Returns an empty lock when a port is in use or there is no engine, so callers can hold the
// result in every case.
engine::CNodeLock CQdsWnd::HoldNode() {
    if (cellPort_ || !api_) return {};
    return api_->Engine()->HoldCurrentNode();
}

// Reads through the port when there is one, otherwise through the engine, and tries again while
// the node is busy. On a port a waiting stop goes out first; if it gets no answer, its code is
// returned and the read is not made. With neither port nor engine the result is -1.
int CQdsWnd::ReadCell(const char* name, uint32_t* value, CCellOutcome* outcome) {
    if (!cellPort_ && !api_) return CellResult(name, -1, false, outcome);
    const int code = RetryWhileNodeBusy(kLockRetries, [&] {
        if (!cellPort_) return api_->ReadCell(name, value);
        if (const int stop = SendPortPendingStop(); stop != 0) return stop;
        return cellPort_->ReadCell(name, value);
    });
    if (cellPort_) t_portUnanswered = code != 0 && cellPort_->Unanswered(code);
    return CellResult(name, code, false, outcome);
}

// Works like ReadCell, with one addition on a port: if stops are marked to be kept and the drive
// does not answer, they join the waiting list. The plain path locks the list while sending it; the
// other holds the lock across the write as well.
int CQdsWnd::WriteCell(const char* name, uint32_t value, CCellOutcome* outcome) {
    if (!cellPort_ && !api_) return CellResult(name, -1, true, outcome);
    const int code = RetryWhileNodeBusy(kLockRetries, [&] {
        if (!cellPort_) return api_->WriteCell(name, value);
        // A port has no node lock.
        return CMotionGate::WriteOffTheNodeLock([&] {
            const auto* kept = engine::CStopsKeptIfUnanswered::Current();
            if (kept == nullptr) {
                const int rc = SendPortPendingStop();
                return rc != 0 ? rc : cellPort_->WriteCell(name, value);
            }
            // Kept under the lock the sends take, as the engine keeps them under the node's.
            std::lock_guard lock(portPendingMutex_);
            // The lock is already held, hence the variant that does not take it. The code may come
            // from an older waiting stop or from this write; if either went unanswered, the new
            // stops are kept.
            int rc = SendPortPendingStopLocked();
            if (rc == 0) rc = cellPort_->WriteCell(name, value);
            if (rc != 0 && cellPort_->Unanswered(rc))
                for (const auto& [stopName, stopValue] : *kept) KeepPortStopLocked(stopName, stopValue);
            return rc;
        });
    });
    if (cellPort_) t_portUnanswered = code != 0 && cellPort_->Unanswered(code);
    return CellResult(name, code, true, outcome);
}

// Returns the number of vocabularies, or -1 when the engine cannot be made or its list is not
// valid XML. With a count of 0 or less the document is not filled. Creating the engine on demand
// lets this work before any connect.
int CQdsWnd::GetVocabularyList(CXmlDocument& out) {
    if (CreateEngine() != 0) return -1;
    std::string text;
    const int count = api_->Engine()->VocabularyIndex().GetVocabularies(text);
    if (count <= 0) return count;
    if (out.LoadXml(text) != S_OK) return -1;
    return count;
}

// Works out the device a parameters file belongs to; an empty message means success. A COMPONENTS
// node settles it directly. Otherwise the hardware, type and revision numbers are looked up in the
// vocabulary list, and if that gives no valid firmware identity one is built from the numbers
// themselves.
void CQdsWnd::ReadParamFileDevice(std::string& message, CXmlDocument& file, CCompatChecker& identity) {
    message.clear();
    const CXmlNode* device = file.Root().FindNode("DEVICE");
    if (!device) {
        message = "Invalid parameters file: missing root node DEVICE";
        return;
    }
    if (const CXmlNode* components = device->FindNode("COMPONENTS")) {
        identity.LoadComponents(components);
        return;
    }
    const int32_t hw = device->GetAttributeInt("Hw", 0);
    const int32_t type = device->GetAttributeInt("Type", 0);
    const int32_t swRev = device->GetAttributeInt("SwRev", 0);
    CIdentity firmware;
    CXmlDocument list;
    if (GetVocabularyList(list) > 0) {
        const auto children = list.Root().Children();
        // Runs from the last entry to the first, so of several matches the last in the list wins.
        // Testing before the decrement keeps the unsigned index from wrapping: 3 entries visit 2,
        // 1, 0, and an empty list visits none.
        for (size_t i = children.size(); i-- > 0;) {
            const CXmlNode* entry = children[i];
            // A number missing from the entry reads as -1 and one missing from the file as 0, so
            // two missing values do not count as a match.
            if (entry->GetAttributeInt("hw", -1) == hw && entry->GetAttributeInt("sw", -1) == type &&
                entry->GetAttributeInt("sw_ver", -1) == swRev) {
                firmware.ParseCompactText(entry->GetAttribute("pver"));
                break;
            }
        }
    }
    if (!firmware.IsValid())
        firmware.SetLegacy(type, swRev, static_cast<uint16_t>(device->GetAttributeInt("build", 0)), true);
    CIdentity hardware;
    hardware.Set(hw, device->GetAttributeInt("HwRev", 1), 0, 0, 0);
    identity.SetIdentities(firmware, hardware);
}

// Fills the record from the settings file, with a default for each missing attribute, so an empty
// node gives a usable COM1 connection at 57600. Names and defaults must stay in step with
// SaveSettings, which writes the same attributes.
void CQdsWnd::LoadSettings(const CXmlNode& node) {
    CConnectionRecord& r = record_;
    r.driveDescription = node.GetAttribute("DriveDescription");
    r.hw = static_cast<uint32_t>(node.GetAttributeInt("Hw", 0));
    r.sw = static_cast<uint32_t>(node.GetAttributeInt("Sw", 0));
    r.swRev = static_cast<uint32_t>(node.GetAttributeInt("SwVer", 0));
    r.build = static_cast<uint32_t>(node.GetAttributeInt("Beta", 0));
    // Cleared first so that a file without this attribute does not keep the identity of an earlier
    // connection.
    r.identity.Clear();
    r.identity.ParseCompactText(node.GetAttribute("pver"));
    r.parametersFile = node.GetAttribute("ParamFileName");
    r.userParamFile = node.GetAttributeBool("UserParamFileName", false);
    r.channelName = node.GetAttribute("ChannelName", "COM1");
    r.baudRate = static_cast<uint32_t>(node.GetAttributeInt("PcBaudRate", 57600));
    r.timeout = static_cast<uint16_t>(node.GetAttributeInt("PcTimeOut", 1000));
    r.firstNode = static_cast<uint8_t>(node.GetAttributeInt("FromNode", 1));
    r.lastNode = static_cast<uint8_t>(node.GetAttributeInt("ToNode", 1));
    r.nodesToSearch = static_cast<uint8_t>(node.GetAttributeInt("MaxNodesToSearch", 1));
    // Replaces bit 0 alone; the other flag bits, among them the 0x02 that ConfigureChannel reads,
    // keep their state.
    r.flags = static_cast<uint8_t>((r.flags & ~1u) | (node.GetAttributeInt("NotifyWrongXml", 1) ? 1u : 0u));
    r.bridgeAddress = AttributeU32(node, "BridgeIPAddress", 0);
    r.bridgeSubnet = static_cast<uint16_t>(node.GetAttributeInt("BridgeSubnet", 2));
    r.bridgeSubnetId = static_cast<uint16_t>(node.GetAttributeInt("BridgeSubnetId", 0));
    r.bridgeNodeId = static_cast<uint16_t>(node.GetAttributeInt("BridgeNodeId", 1));
    r.bcAddress = AttributeU32(node, "BcIPAddress", 0);
    r.bcSubnet = static_cast<uint8_t>(node.GetAttributeInt("BcSubnet", 2));
    r.bcSubnetId = static_cast<uint8_t>(node.GetAttributeInt("BcSubnetId", 1));
    r.bcNodeId = static_cast<uint16_t>(node.GetAttributeInt("BcNodeId", 1001));
    r.bcTimeout = static_cast<uint32_t>(node.GetAttributeInt("BcTimeout", 2000));
    const std::string ams = node.GetAttribute("EthAmsNetId", "0.0.0.0.0.0");
    // Parsed into a temporary and copied when all six numbers were read, so malformed text leaves
    // the record's net id whole instead of half overwritten.
    std::array<unsigned char, 6> id{};
    if (std::sscanf(ams.c_str(), "%hhu.%hhu.%hhu.%hhu.%hhu.%hhu", &id[0], &id[1], &id[2], &id[3], &id[4],
                    &id[5]) == 6)
        std::copy(id.begin(), id.end(), r.amsNetId.begin());
}

void CQdsWnd::SaveSettings(CXmlNode& node) const {
    const CConnectionRecord& r = record_;
    auto setU = [&node](const char* name, uint32_t value) { node.SetAttribute(name, std::to_string(value)); };
    node.SetAttribute("DriveDescription", r.driveDescription);
    setU("Hw", r.hw);
    setU("Sw", r.sw);
    setU("SwVer", r.swRev);
    setU("Beta", r.build);
    node.SetAttribute("pver", r.identity.GetCompactText());
    node.SetAttribute("ParamFileName", r.parametersFile);
    node.SetAttribute("UserParamFileName", r.userParamFile ? "True" : "False");
    node.SetAttribute("ChannelName", r.channelName);
    setU("PcBaudRate", r.baudRate);
    setU("PcTimeOut", r.timeout);
    setU("FromNode", r.firstNode);
    setU("ToNode", r.lastNode);
    // Searches cover one node per session: the file never asks for more.
    setU("MaxNodesToSearch", 1);
    setU("NotifyWrongXml", r.flags & 1u);
    // Addresses go out as signed 32-bit numbers, as every reader of the file takes them.
    node.SetAttributeInt("BridgeIPAddress", static_cast<int32_t>(r.bridgeAddress));
    setU("BridgeSubnet", r.bridgeSubnet);
    setU("BridgeSubnetId", r.bridgeSubnetId);
    setU("BridgeNodeId", r.bridgeNodeId);
    node.SetAttributeInt("BcIPAddress", static_cast<int32_t>(r.bcAddress));
    setU("BcSubnet", r.bcSubnet);
    setU("BcSubnetId", r.bcSubnetId);
    setU("BcNodeId", r.bcNodeId);
    setU("BcTimeout", r.bcTimeout);
    // Six numbers of at most three digits and five dots take 23 characters and the terminator,
    // which fits.
    char ams[32];
    std::snprintf(ams, sizeof ams, "%u.%u.%u.%u.%u.%u", r.amsNetId[0], r.amsNetId[1], r.amsNetId[2],
                  r.amsNetId[3], r.amsNetId[4], r.amsNetId[5]);
    node.SetAttribute("EthAmsNetId", ams);
}

// Callers read the locals their work fills as soon as this returns, so the work must be finished
// by then. Without a drive object it runs on the calling thread.
void CQdsWnd::OffWindow(const std::function<void()>& work) {
    if (drive_)
        drive_->OffWindow(work);
    else
        work();
}

// May be called repeatedly: a running guard counts as success and no second one is started. False
// means there is no engine or the thread could not be created.
bool CQdsWnd::StartNodeguardThread() {
    if (!api_) return false;
    if (api_->Engine()->NodeguardRunning()) return true;
    if (!api_->Engine()->StartNodeguard()) {
        Box("creating nodeguard thread", "error", platform::MB_ICONERROR);
        return false;
    }
    return true;
}

// Handles the messages posted to this window's handle. A loss waits for open failure reports, and
// the late-stop note waits for the reconnect and for any open prompt. The held flags remember what
// was put off, and each is turned back into a posted message when its obstacle has gone.
void CQdsWnd::OnMessage(const platform::Message& message) {
    if (message.msg == kEngineNotifyMessage) {
        OnEngineNotice(message.wParam, message.lParam);
    } else if (message.msg == kConnectionReconnectMessage) {
        // Every run that moves the motor ends with the loss, before anything is asked.
        if (drive_) drive_->EndMotionOnLoss();
        // Still pending while deferred: the loss's later notices add no second prompt.
        const platform::WindowHandle self = handle_;
        // When the gate answers true the message is put off and the function given to it posts it
        // again later. That function captures the handle, not this object, and checks it, so it
        // does no harm if the window has gone by then.
        if (gate_ && gate_([self] {
                if (platform::IsSinkRegistered(self))
                    platform::PostMessage(self, kConnectionReconnectMessage, 0, 0);
            }))
            return;
        // The failure of the command the loss broke is read first: the loss prompt follows it.
        if (reportsOnScreen_ > 0) {
            lossHeld_ = true;
            return;
        }
        const bool flag = record_.channelType != connection_kind::kLibrary;
        if (reconnect_) {
            reconnect_(flag);
        } else if (drive_) {
            drive_->ReconnectNode(flag);
        }
        // Cleared after the reconnect and not before, so losses reported while it runs add no
        // second prompt. A late-stop note held back meanwhile is posted now.
        reconnectPending_ = false;
        if (lateStopHeld_) {
            lateStopHeld_ = false;
            platform::PostMessage(handle_, kStopWrittenLateMessage, 0, 0);
        }
    } else if (message.msg == kGroupChangeMessage) {
        // Posted notices only: a non-zero lParam names no record this window may touch.
        if (message.lParam == 0 && drive_)
            drive_->OnEngineCellNotice(reinterpret_cast<const engine::CCellHolder*>(message.wParam));
    } else if (message.msg == kStopWrittenLateMessage) {
        // Written as the drive was taken back: one box at a time, after the reconnect's own.
        if (reconnectPending_) {
            lateStopHeld_ = true;
            return;
        }
        // Never over another prompt (the failure of the command the loss broke, told after the
        // reconnect): once it is answered.
        if (platform::PromptsOnScreen() > 0) {
            const platform::WindowHandle self = handle_;
            platform::WhenNoPromptOnScreen([self] {
                if (platform::IsSinkRegistered(self))
                    platform::PostMessage(self, kStopWrittenLateMessage, 0, 0);
            });
            return;
        }
        // A loss met while the note is up is asked about once it is answered: one box at a time.
        FailureReportOpened();
        platform::Prompts().MessageBox(
            "The drive answered again and was stopped late: the stop and the disable given while it "
            "did not answer were written to it only now. Check the axis.",
            "Drive stopped late", platform::MB_OK | platform::MB_ICONWARNING);
        // Pairs with the opening call above; if a loss was held while the box was up, this posts
        // it.
        FailureReportClosed();
    } else if (message.msg == kStatusGroupsRecreateMessage) {
        // Not beside a connect's making of the groups on a worker: after its wait.
        const platform::WindowHandle self = handle_;
        if (gate_ && gate_([self] {
                if (platform::IsSinkRegistered(self))
                    platform::PostMessage(self, kStatusGroupsRecreateMessage, 0, 0);
            }))
            return;
        if (drive_) drive_->RecreateStatusGroups();
    } else if (message.msg == kDomainUploadMessage) {
        // Passed on when both a target window and a message number have been set; otherwise the
        // notice is dropped.
        if (forwardWindow_ != 0 && forwardMessage_ != 0)
            platform::PostMessage(forwardWindow_, forwardMessage_, message.wParam, message.lParam);
    }
}

void CQdsWnd::AddPendingStop(const std::string& name, uint32_t value) {
    if (!cellPort_) {
        if (CreateEngine() == 0) api_->Engine()->AddPendingStop(name, value);
        return;
    }
    std::lock_guard lock(portPendingMutex_);
    KeepPortStopLocked(name, value);
}

// Keeps one entry per cell, with the newest value and at the end of the order: with A=1, B=2
// waiting, keeping A=3 leaves B=2, A=3. The caller must hold the lock on the list.
void CQdsWnd::KeepPortStopLocked(const std::string& name, uint32_t value) {
    std::erase_if(portPending_, [&](const std::pair<std::string, uint32_t>& w) { return w.first == name; });
    portPending_.emplace_back(name, value);
}

bool CQdsWnd::StopPending() {
    if (!cellPort_) return api_ && api_->Engine()->StopPending();
    std::lock_guard lock(portPendingMutex_);
    return !portPending_.empty();
}

int CQdsWnd::SendPortPendingStop() {
    // The port's own order stands for the node's lock: the first access that reaches the drive
    // again sends the stop first.
    std::lock_guard lock(portPendingMutex_);
    return SendPortPendingStopLocked();
}

// Writes the waiting stops in the order they were kept; the caller must hold the lock. One
// unanswered write ends the run and leaves the list whole, so if the second of two fails, both are
// sent again next time. A write the drive answered with an error counts as delivered.
int CQdsWnd::SendPortPendingStopLocked() {
    if (portPending_.empty()) return 0;
    const CMotionGate::Unbound closingSide;
    // Stops, on whichever thread reaches the drive first.
    const engine::CWritesAlwaysTried stops;
    for (const auto& [name, value] : portPending_) {
        const int rc = cellPort_->WriteCell(name, value);
        if (rc != 0 && cellPort_->Unanswered(rc)) return rc;
    }
    portPending_.clear();
    // A caller that reports the late stop itself switches the note off for its scope.
    if (!engine::CLateStopToldHere::Active()) StopWrittenLate();
    return 0;
}

// May run on whichever thread reached the drive, so it counts and posts; the box is shown when
// OnMessage handles the message.
void CQdsWnd::StopWrittenLate() {
    ++lateStops_;
    if (handle_ != 0) platform::PostMessage(handle_, kStopWrittenLateMessage, 0, 0);
}

// Offline there is no drive to lose, and without a handle nowhere to post to.
void CQdsWnd::TellDriveLost() {
    if (handle_ == 0 || offline_ != 0) return;
    RequestReconnect();
}

void CQdsWnd::FailureReportClosed() {
    // Reports can overlap: with two open, the first close leaves the count at 1 and returns, and
    // the second releases the held loss. Each close must follow one opening call, or the loss
    // prompt would come too early.
    if (--reportsOnScreen_ > 0 || !lossHeld_) return;
    lossHeld_ = false;
    // Posted: the code that told the failure goes on to its end before the loss is asked about.
    if (handle_ != 0) platform::PostMessage(handle_, kConnectionReconnectMessage, 0, 0);
}

void CQdsWnd::RequestReconnect() {
    // The first notice of a loss posts the message; the others are dropped until the reconnect is
    // over or a new connect clears the mark.
    if (reconnectPending_) return;
    reconnectPending_ = true;
    platform::PostMessage(handle_, kConnectionReconnectMessage, 0, 0);
}

// Takes the same node back after a loss. It returns 0 on success and kNodeNotDisconnected as it
// is; kNodeChanged is returned if the user agrees to connect to the other drive now answering, and
// -20 if not. Other failures become kNodeNotFound, while lastCode_ keeps the engine's own code.
int CQdsWnd::ReconnectNode(CCompatChecker& identity) {
    if (!api_) return engine::engine_code::kNodeNotFound;
    engine::CMain& engine = *api_->Engine();
    BSTR text = nullptr;
    int rc = 0;
    std::string error;
    OffWindow([&] {
        // Cleared first so that the text copied after a failure belongs to this attempt.
        engine.ClearError();
        rc = engine.NodeReconnect(identity, &text, record_.firstNode, static_cast<int>(record_.channelIndex));
        if (rc != 0) error = Cut(engine.ErrorText(), kMaxEngineText);
    });
    const std::string answer = TakeBstr(text);
    lastCode_ = rc;
    if (rc == 0) {
        lastMessage_.clear();
        return 0;
    }
    lastMessage_ = error;
    if (rc == engine::engine_code::kNodeNotDisconnected) return rc;
    if (rc != engine::engine_code::kNodeChanged) return engine::engine_code::kNodeNotFound;
    // Another drive answers at the address: the user decides whether to connect to it.
    CXmlDocument found;
    std::string what;
    // The answer describes the drive found. If it cannot be parsed, the question is asked without
    // the numbers.
    if (found.LoadXml(answer) == S_OK) {
        char numbers[96];
        std::snprintf(numbers, sizeof numbers, " (sw %d, version %d)", found.Root().GetAttributeInt("sw", 0),
                      found.Root().GetAttributeInt("sw_ver", 0));
        what = numbers;
    }
    const int yes = platform::Prompts().MessageBox(
        "Another drive" + what +
            " answers at the address of the connected one.\nMake a new connection to it?",
        "Node changed", platform::MB_YESNO | platform::MB_ICONQUESTION);
    return yes == platform::IDYES ? engine::engine_code::kNodeChanged : -20;
}

void CQdsWnd::OnEngineNotice(uintptr_t code, intptr_t detail) {
    switch (code) {
        case 1:
            OnIndexProgress(detail);
            break;
        case 3:
            // The dialog may have closed since the notice was posted, so its handle is checked
            // before it is told to close.
            if (openDialog_ != 0 && platform::IsSinkRegistered(openDialog_))
                platform::PostMessage(openDialog_, platform::WM_CLOSE, 0, 0);
            break;
        case 4:
            // The low seven bits decide: 0x01 and 0x81 both ask for a reconnect, 0x02 does not.
            if ((detail & 0x7F) == 1) RequestReconnect();
            break;
        case 1001:
        case 1002:
        case 1003:
            RequestReconnect();
            break;
        default:
            break;
    }
}

void CQdsWnd::OnIndexProgress(intptr_t detail) {
    // The top two bits are the phase and the lower 30 the count. The bar runs upwards through
    // negative numbers to 0: 0x80000005 is phase 2 with count 5 and sets the low end to -6, then
    // 0xC0000005 is phase 3 and sets the position to -5. A count of 0 in phase 3 resets the
    // progress.
    const uint32_t word = static_cast<uint32_t>(detail);
    const uint32_t phase = word >> 30;
    const int32_t count = static_cast<int32_t>(word & 0x3FFFFFFF);
    switch (phase) {
        case 1:
            progress_.shown = true;
            progress_.title = "Building configuration files index.";
            progress_.text = "Scanning configuration files...";
            progress_.low = progress_.high = progress_.position = 0;
            progress_.barShown = true;
            break;
        case 2:
            progress_.low = ~count;  // -(n + 1)
            progress_.high = 0;
            break;
        case 3:
            progress_.position = -count;
            if (count == 0) progress_ = CIndexProgress{};
            break;
        default:
            break;
    }
}

// Reads a parameters file for display without touching a connection. Both texts are emptied first
// and stay empty when the file cannot be loaded or has no DEVICE node; only the first case sets
// the load error. The identity object and the error string are optional.
void ReadParamFileIdentity(std::string& description, const std::string& filePath, CCompatChecker* identity,
                           std::string& identityText, std::string* loadError) {
    description.clear();
    identityText.clear();
    CXmlDocument file;
    const std::string error = LoadParameterDocument(file, filePath);
    if (loadError != nullptr) *loadError = error;
    if (!error.empty()) return;
    const int32_t version = file.Root().GetAttributeInt("Version", 1);
    const CXmlNode* device = file.Root().FindNode("DEVICE");
    if (!device) return;
    char text[400];
    std::snprintf(text, sizeof text, "%s Ver.%d", device->GetAttribute("Descr").c_str(),
                  device->GetAttributeInt("SwRev", 0));
    description = text;
    const int hw = device->GetAttributeInt("Hw", 0), hwRev = device->GetAttributeInt("HwRev", 0);
    const int swRev = device->GetAttributeInt("SwRev", 0);
    // Files of version 1, also assumed when no version is given, hold the software number in Sw
    // and have no build in their identity text. Later ones hold it in Type.
    if (version == 1) {
        std::snprintf(text, sizeof text, "<XML Hw=\"%d\" HwRev=\"%d\" Sw=\"%d\" SwRev=\"%d\"/>", hw, hwRev,
                      device->GetAttributeInt("Sw", 0), swRev);
        identityText = text;
        return;
    }
    // Shortened so that the identity text with its four numbers fits the buffer and keeps its
    // closing quote.
    const std::string build = Cut(device->GetAttribute("build"), 100);
    if (device->FindAttribute("build")) description += " build " + build;
    std::snprintf(text, sizeof text, "<XML Hw=\"%d\" HwRev=\"%d\" Sw=\"%d\" SwRev=\"%d\" build=\"%s\"/>", hw,
                  hwRev, device->GetAttributeInt("Type", 0), swRev, build.c_str());
    identityText = text;
    if (!identity) return;
    if (const CXmlNode* components = device->FindNode("FullComponents")) {
        identity->LoadComponents(components);
        const CIdentity& firmware = identity->GetFirmwareIdentity();
        // A valid firmware identity gives a better description and replaces the one built above;
        // the identity text stays as it is.
        if (firmware.IsValid()) {
            const std::string name = firmware.name.empty() ? device->GetAttribute("Descr") : firmware.name;
            description = name + " " + firmware.version.GetText();
        }
    }
}

}  // namespace drive
