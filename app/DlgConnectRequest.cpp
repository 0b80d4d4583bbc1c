/*
 * Turns the connect dialog's typed text into a connection record and back, without touching a
 * window. FieldsFromRecord fills the texts for a kind; StoreConnect and StoreSelect parse them
 * again and write the record only once every value they need has passed. A refusal travels back as
 * a ConnectStore naming the control to focus and the message to show. The kind decides which
 * record members are used, so the switches over it in KindControls, FieldsFromRecord and
 * StoreFields must be kept in step.
 */
#include "app/DlgConnectRequest.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/StringHelpers.h"

namespace app {
namespace ck = drive::connection_kind;

namespace {

// Each list holds an input control with its label and, where there is one, its unit, so that a
// kind shows or hides them together. The lists are built at program start, so code that runs in
// another file's static initialisation must not rely on them.
const std::vector<int> kPcTimeout = {IDC_CONNECT_PC_TIMEOUT, IDC_CONNECT_PC_TIMEOUT_LABEL,
                                     IDC_CONNECT_PC_TIMEOUT_UNIT};
const std::vector<int> kBaud = {IDC_CONNECT_BAUD, IDC_CONNECT_BAUD_LABEL, IDC_CONNECT_BAUD_UNIT};
const std::vector<int> kNode = {IDC_CONNECT_NODE, IDC_CONNECT_NODE_LABEL};
const std::vector<int> kSubnetType = {IDC_CONNECT_SUBNET_TYPE, IDC_CONNECT_SUBNET_TYPE_LABEL};
const std::vector<int> kSubnetId = {IDC_CONNECT_SUBNET_ID, IDC_CONNECT_SUBNET_ID_LABEL};
const std::vector<int> kAddress = {IDC_CONNECT_ADDRESS, IDC_CONNECT_ADDRESS_LABEL};
const std::vector<int> kTimeout = {IDC_CONNECT_TIMEOUT, IDC_CONNECT_TIMEOUT_LABEL, IDC_CONNECT_TIMEOUT_UNIT};
const std::vector<int> kNetId = {IDC_CONNECT_NETID, IDC_CONNECT_NETID_LABEL};

// Takes pointers so that the lists are not copied into the initializer list. Order is kept and
// duplicates are not removed.
std::vector<int> Join(std::initializer_list<const std::vector<int>*> parts) {
    std::vector<int> out;
    for (const auto* part : parts) out.insert(out.end(), part->begin(), part->end());
    return out;
}

// A whole decimal number within [low, high]; none for anything else (signs, blanks, overflow).
std::optional<uint32_t> ParseRange(const std::string& raw, uint32_t low, uint32_t high) {
    // Blanks at the ends are dropped, so " 12 " gives 12, while "1 2" fails below because parsing
    // stops before the end of the text.
    const std::string text = platform::Trim(raw, " \t");
    if (text.empty()) return std::nullopt;
    // Parsed in 64 bits so that a value just over the 32-bit range, such as 4294967296, is
    // compared with high and refused instead of wrapping to 0. The final cast loses nothing
    // because high is itself 32 bits wide.
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::vector<std::string> SplitDots(const std::string& text) {
    // Starts with one empty field, so the count is always the number of points plus one. "1..2"
    // gives "1", "" and "2"; the empty field is kept so that ParseRange refuses it later.
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == '.')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// Builds the refusal for a number out of range. With "The node id", 0 and 255 the message reads
// "The node id must be a number from 0 to 255." The limits passed here must match those given to
// ParseRange, or the message misleads the user.
ConnectStore Refuse(int focus, const std::string& what, uint32_t low, uint32_t high) {
    ConnectStore store;
    store.ok = false;
    store.focus = focus;
    store.message =
        what + " must be a number from " + std::to_string(low) + " to " + std::to_string(high) + ".";
    store.caption = "Connect device";
    return store;
}

}  // namespace

std::vector<int> KindControls(uint16_t kind) {
    switch (kind) {
        case ck::kSerial:
            return Join({&kPcTimeout, &kBaud, &kNode});
        case ck::kLibrary:
            return Join({&kSubnetType, &kNode, &kSubnetId, &kAddress});
        case ck::kBridge:
            return Join({&kSubnetType, &kNode, &kSubnetId, &kAddress, &kTimeout});
        case ck::kTwinCat:
            return Join({&kNetId, &kPcTimeout, &kNode});
        case ck::kBox:
            return Join({&kAddress, &kPcTimeout, &kNode});
        default:
            return {};
    }
}

std::vector<int> AllKindControls() {
    std::vector<int> all =
        Join({&kPcTimeout, &kBaud, &kNode, &kSubnetType, &kSubnetId, &kAddress, &kTimeout, &kNetId});
    // The NetId select button is in none of the kind lists, so it is added by hand for callers
    // that go through the whole set.
    all.push_back(IDC_CONNECT_NETID_SELECT);
    return all;
}

std::vector<int> OfflineControls() {
    return {IDC_CONNECT_DEVICE_LABEL, IDC_CONNECT_DEVICE, IDC_CONNECT_SELECT_DEVICE, IDC_CONNECT_OR,
            IDC_CONNECT_FILE_LABEL,   IDC_CONNECT_FILE,   IDC_CONNECT_SELECT_FILE};
}

bool IsPortKind(uint16_t kind) {
    // Any value from kLibrary to kBox counts as a port kind. A constant added between them is
    // accepted here at once and then needs its own case in the switches of this file.
    return kind == ck::kSerial || (kind >= ck::kLibrary && kind <= ck::kBox);
}

std::optional<std::array<uint8_t, 6>> ParseAmsNetId(const std::string& text) {
    const std::vector<std::string> fields = SplitDots(text);
    if (fields.size() != 6) return std::nullopt;
    // Filled field by field and returned only when all six have passed, so a caller never sees
    // half an id. "5.18.3.4.1.1" gives the bytes 5, 18, 3, 4, 1, 1 in that order.
    std::array<uint8_t, 6> id{};
    for (size_t i = 0; i < 6; ++i) {
        const auto value = ParseRange(fields[i], 0, 255);
        if (!value) return std::nullopt;
        id[i] = static_cast<uint8_t>(*value);
    }
    return id;
}

std::string AmsNetIdText(const std::array<uint8_t, 6>& id) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u.%u.%u", id[0], id[1], id[2], id[3], id[4], id[5]);
    return text;
}

std::optional<uint32_t> ParseIpv4(const std::string& text) {
    const std::vector<std::string> fields = SplitDots(text);
    if (fields.size() != 4) return std::nullopt;
    uint32_t address = 0;
    for (const std::string& field : fields) {
        const auto value = ParseRange(field, 0, 255);
        if (!value) return std::nullopt;
        address = (address << 8) | *value;
    }
    return address;
}

std::string Ipv4Text(uint32_t address) {
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

ConnectFields FieldsFromRecord(uint16_t kind, const ConnectionRequest& r) {
    ConnectFields f;
    // These three are filled for any kind. The other fields stay empty, and subnetType keeps its
    // default of 2, unless the kind's case below sets them.
    f.pcTimeout = std::to_string(r.timeout);
    f.baudRate = std::to_string(r.baudRate);
    f.netId = AmsNetIdText(r.amsNetId);
    switch (kind) {
        case ck::kSerial:
            f.nodeId = std::to_string(r.firstNode);
            break;
        case ck::kLibrary:
            // Library and bridge show the same kinds of fields but keep them in separate record
            // members, bridge... here and bc... for a bridge, so the values of one don't overwrite
            // the other's.
            f.subnetType = r.bridgeSubnet;
            f.nodeId = std::to_string(r.bridgeNodeId);
            f.subnetId = std::to_string(r.bridgeSubnetId);
            f.address = Ipv4Text(r.bridgeAddress);
            break;
        case ck::kBridge:
            f.subnetType = r.bcSubnet;
            f.nodeId = std::to_string(r.bcNodeId);
            f.subnetId = std::to_string(r.bcSubnetId);
            f.address = Ipv4Text(r.bcAddress);
            f.timeout = std::to_string(r.bcTimeout);
            break;
        case ck::kTwinCat:
            f.nodeId = std::to_string(r.bcNodeId);
            break;
        case ck::kBox:
            f.nodeId = std::to_string(r.firstNode);
            f.address = Ipv4Text(r.bcAddress);
            break;
        default:
            break;
    }
    return f;
}

ConnectStore StoreFields(uint16_t kind, const ConnectFields& f, ConnectionRequest& record) {
    // Works on a copy that replaces the record only at the end. A case may therefore write into r
    // and still refuse a later value, and the caller's record stays as it was.
    ConnectionRequest r = record;
    const bool pcTimeoutShown = kind == ck::kSerial || kind == ck::kTwinCat || kind == ck::kBox;
    if (pcTimeoutShown) {
        const auto timeout = ParseRange(f.pcTimeout, 1, 65535);
        // Checks run one after another and the first failure returns, so the user is told of one
        // wrong value at a time and the focus goes to that control.
        if (!timeout) return Refuse(IDC_CONNECT_PC_TIMEOUT, "The PC time out", 1, 65535);
        r.timeout = static_cast<uint16_t>(*timeout);
    }
    auto address = [&](uint32_t& out) -> bool {
        const auto parsed = ParseIpv4(f.address);
        if (parsed) out = *parsed;
        return parsed.has_value();
    };
    const ConnectStore badAddress{false, IDC_CONNECT_ADDRESS, "The address must be in the format 0.0.0.0",
                                  "Wrong address"};
    switch (kind) {
        case ck::kSerial: {
            const auto baud = ParseRange(f.baudRate, 1, 0xFFFFFFFFu);
            if (!baud) return Refuse(IDC_CONNECT_BAUD, "The baud rate", 1, 0xFFFFFFFFu);
            const auto node = ParseRange(f.nodeId, 0, 255);
            if (!node) return Refuse(IDC_CONNECT_NODE, "The node id", 0, 255);
            r.baudRate = *baud;
            // One node is typed but the record holds a range, so both ends get the same number.
            // FieldsFromRecord reads back firstNode alone.
            r.firstNode = r.lastNode = static_cast<uint8_t>(*node);
            break;
        }
        case ck::kLibrary: {
            const auto node = ParseRange(f.nodeId, 0, 65535);
            if (!node) return Refuse(IDC_CONNECT_NODE, "The node id", 0, 65535);
            const auto subnet = ParseRange(f.subnetId, 0, 65535);
            if (!subnet) return Refuse(IDC_CONNECT_SUBNET_ID, "The subnet id", 0, 65535);
            if (!address(r.bridgeAddress)) return badAddress;
            r.bridgeSubnet = f.subnetType;
            r.bridgeSubnetId = static_cast<uint16_t>(*subnet);
            r.bridgeNodeId = static_cast<uint16_t>(*node);
            break;
        }
        case ck::kBridge: {
            const auto node = ParseRange(f.nodeId, 0, 65535);
            if (!node) return Refuse(IDC_CONNECT_NODE, "The node id", 0, 65535);
            // A bridge's subnet id is stored in 8 bits, so its limit is 255, where the library's
            // 16-bit one allows 65535.
            const auto subnet = ParseRange(f.subnetId, 0, 255);
            if (!subnet) return Refuse(IDC_CONNECT_SUBNET_ID, "The subnet id", 0, 255);
            const auto timeout = ParseRange(f.timeout, 1, 0xFFFFFFFFu);
            if (!timeout) return Refuse(IDC_CONNECT_TIMEOUT, "The timeout", 1, 0xFFFFFFFFu);
            if (!address(r.bcAddress)) return badAddress;
            r.bcSubnetId = static_cast<uint8_t>(*subnet);
            r.bcNodeId = static_cast<uint16_t>(*node);
            r.bcTimeout = *timeout;
            r.bcSubnet = static_cast<uint8_t>(f.subnetType);
            break;
        }
        case ck::kTwinCat: {
            const auto node = ParseRange(f.nodeId, 0, 65535);
            if (!node) return Refuse(IDC_CONNECT_NODE, "The node id", 0, 65535);
            const auto id = ParseAmsNetId(f.netId);
            if (!id) return {false, IDC_CONNECT_NETID, kAmsNetIdFormat, "Wrong address"};
            r.bcNodeId = static_cast<uint16_t>(*node);
            // This kind has no timeout control of its own, so the PC time out serves for both
            // members. The box case does the same.
            r.bcTimeout = r.timeout;
            r.amsNetId = *id;
            break;
        }
        case ck::kBox: {
            const auto node = ParseRange(f.nodeId, 0, 255);
            if (!node) return Refuse(IDC_CONNECT_NODE, "The node id", 0, 255);
            if (!address(r.bcAddress)) return badAddress;
            r.firstNode = r.lastNode = static_cast<uint8_t>(*node);
            r.bcTimeout = r.timeout;
            break;
        }
        default:
            break;
    }
    record = r;
    return {};
}

ConnectStore StoreConnect(const drive::_CHANNELINFO& port, const ConnectFields& fields,
                          ConnectionRequest& record) {
    // A type that is no port kind is recorded as kOffline, for which StoreFields has no case: no
    // typed value is checked and the store succeeds.
    const uint16_t kind = IsPortKind(port.type) ? port.type : ck::kOffline;
    ConnectStore store = StoreFields(kind, fields, record);
    // The fields go first, so a refusal also leaves the channel members and flags untouched.
    if (!store.ok) return store;
    record.channelName = port.Name();
    record.channelIndex = port.index;
    record.channelType = kind;
    // Clears bit 1 and keeps the others: 0x07 becomes 0x05.
    record.flags = static_cast<uint8_t>(record.flags & ~0x02u);
    return store;
}

int StoreSelect(const drive::_CHANNELINFO& port, const ConnectFields& f, ConnectionRequest& record,
                ConnectStore& store) {
    // Reset first, because 0 is returned both for a refused value and for a port kind without a
    // scan. The caller tells them apart by store.ok, which stays true in the second case.
    store = {};
    if (port.type == ck::kBridge) {
        // Only the values used for the scan are read. Node id, subnet type and subnet id are not
        // checked here, and both values are parsed before the record is written.
        const auto address = ParseIpv4(f.address);
        if (!address) {
            store = {false, IDC_CONNECT_ADDRESS, "The address must be in the format 0.0.0.0",
                     "Wrong address"};
            return 0;
        }
        const auto timeout = ParseRange(f.timeout, 1, 0xFFFFFFFFu);
        if (!timeout) {
            store = Refuse(IDC_CONNECT_TIMEOUT, "The timeout", 1, 0xFFFFFFFFu);
            return 0;
        }
        record.channelName = port.Name();
        record.channelIndex = port.index;
        record.channelType = port.type;
        record.bcAddress = *address;
        record.bcTimeout = *timeout;
        record.flags = static_cast<uint8_t>(record.flags & ~0x02u);
        return kConnectResultBridgeScan;
    }
    if (port.type == ck::kTwinCat) {
        const auto id = ParseAmsNetId(f.netId);
        if (!id) {
            store = {false, IDC_CONNECT_NETID, kAmsNetIdFormat, "Wrong AmsNetId"};
            return 0;
        }
        const auto timeout = ParseRange(f.pcTimeout, 1, 65535);
        if (!timeout) {
            store = Refuse(IDC_CONNECT_PC_TIMEOUT, "The PC time out", 1, 65535);
            return 0;
        }
        record.channelName = port.Name();
        record.channelIndex = port.index;
        record.channelType = port.type;
        record.amsNetId = *id;
        record.timeout = static_cast<uint16_t>(*timeout);
        record.bcTimeout = *timeout;
        record.flags = static_cast<uint8_t>(record.flags & ~0x02u);
        return kConnectResultTwinCatScan;
    }
    return 0;
}

bool DebugNoteShown(uint16_t kind, const std::string& nodeIdText) {
    if (kind != ck::kSerial && kind != ck::kBox) return false;
    // Compares the parsed number, not the text, so "1", " 1 " and "01" all hide the note, while an
    // empty or unreadable node id shows it.
    return ParseRange(nodeIdText, 1, 1) == std::nullopt;
}

bool OfflineConnectEnabled(bool deviceChosen, const std::string& parametersFileDevice) {
    return deviceChosen || !parametersFileDevice.empty();
}

int HelpFamilyOf(const std::string& descriptionClass) {
    std::string lower = descriptionClass;
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char can hold for non-ASCII text.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "olmeda" ? 2 : 1;
}

std::string DeviceHelpFile(const std::string& descriptionClass) {
    return HelpFamilyOf(descriptionClass) == 2 ? "Olmeda.chm" : "Tarvik.chm";
}

std::string ConnectHelpTopic(const std::string& portText, int family) {
    const char* file = family == 2 ? "Olmeda.chm" : "Tarvik.chm";
    std::string upper = portText;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const char* topic;
    // "OFFLINE" must match in capitals, while the library's name matches in any case. Other texts
    // are taken as a serial port: "COM3" with family 1 gives
    // "Tarvik.chm::/ID_SEZ_PelmoraRS232.html".
    if (portText == "OFFLINE")
        topic = family != 0 ? "ID_SEZ_Offline.html" : "ID_PAR_Offline.html";
    else if (upper == "LINKORA")
        topic = family == 1   ? "ID_SEZ_PelmoraVesk.html"
                : family == 2 ? "index.html"
                              : "ID_PAR_QdsConnessione.html";
    else
        topic = family != 0 ? "ID_SEZ_PelmoraRS232.html" : "ID_PAR_QdsConnessione.html";
    return std::string(file) + "::/" + topic;
}

}  // namespace app
