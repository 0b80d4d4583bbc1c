/*
 * Turns the XML description of a drive into plain lists that the simulated drive can look things
 * up in. Load and LoadText parse the XML and hand its root to Read, which checks the identity
 * first, then the dictionary of variables, then the client data with commands, modes, captures and
 * oscilloscope channels. The order matters, because the channels are checked against the variables
 * already collected. The first error stops the reading with a message and leaves the lists partly
 * filled, so the object is meaningful only after a true result. The Find methods search the lists
 * in file order and return pointers into them.
 */
#include "tools/drivesim/SimDescription.h"

#include <charconv>
#include <cstdio>

#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"

using namespace foundation;

namespace drivesim {

namespace {

// One register per value of up to two bytes, two for up to four; longer values and domains
// occupy only their start address (the transfer protocols run there).
uint16_t RegisterSpan(uint32_t size) {
    // Size 0, a domain, takes the last branch and counts as one register, as does size 8; sizes 3
    // and 4 count as two.
    return size >= 1 && size <= 2 ? 1 : size >= 3 && size <= 4 ? 2 : 1;
}

// Reads "index.sub" into one key. A leading 0x makes both parts hexadecimal, the sub-index without
// a prefix of its own: "0x6040.10" gives index 0x6040 and sub 16, key 0x604010, while "24640.10"
// gives the same index with sub 10. An empty part, a sign or a stray character fails, and key is
// then left alone.
bool ParseBusAddress(const std::string& text, uint32_t& key) {
    const size_t point = text.find('.');
    if (point == std::string::npos) return false;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const int base = hex ? 16 : 10;
    const std::string indexText = hex ? text.substr(2, point - 2) : text.substr(0, point);
    const std::string subText = text.substr(point + 1);
    uint32_t index = 0, sub = 0;
    auto parse = [base](const std::string& part, uint32_t& out) {
        const char* end = part.data() + part.size();
        auto r = std::from_chars(part.data(), end, out, base);
        // from_chars stops at the first character it cannot use without calling that an error, so
        // the end pointer must be compared as well.
        return !part.empty() && r.ec == std::errc() && r.ptr == end;
    };
    // The limits keep the two parts apart in the key: a sub-index above 0xFF would spill into the
    // index bits.
    if (!parse(indexText, index) || !parse(subText, sub) || index > 0xFFFF || sub > 0xFF) return false;
    key = index << 8 | sub;
    return true;
}

std::string VersionText(int32_t major, int32_t minor, int32_t patch, uint32_t preState, uint32_t preNumber) {
    static const char* const kWords[] = {"", "alpha", "beta", "rc"};
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    // Only states 1 to 3 have a word. 2.3.1 with state 3 and number 2 gives "2.3.1-rc2", with
    // number 0 "2.3.1-rc", and with state 0 plain "2.3.1".
    if (preState >= 1 && preState <= 3) {
        text += std::string("-") + kWords[preState];
        if (preNumber > 0) text += std::to_string(preNumber);
    }
    return text;
}

// Walks the tree depth first, parent before children, so items come out in document order at
// whatever depth they are nested, even inside another ITEM. The pointers refer to nodes of the
// document and must not outlive it.
void CollectItems(const CXmlNode& node, std::vector<const CXmlNode*>& out) {
    if (node.Name() == "ITEM") out.push_back(&node);
    for (const CXmlNode* child : node.Children()) CollectItems(*child, out);
}

}  // namespace

// Takes off the sign first, then the prefix, so "-0x10" gives -16. The magnitude is limited to 32
// bits, and the 64-bit result holds the signed as well as the unsigned 32-bit range. Blanks, a
// second sign, a bare "-" and a bare "0x" are refused.
std::optional<int64_t> ParseSimNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, value, base);
    // The empty test is repeated here because removing the minus may have left nothing.
    if (text.empty() || r.ec != std::errc() || r.ptr != end || value > 0xFFFFFFFFull) return std::nullopt;
    return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

std::string SimIdentity::HardwareText() const {
    return "Hardware " + std::to_string(hardwareCode) + " v.1.0.0";
}

std::string SimIdentity::FirmwareText() const {
    return "Firmware " + std::to_string(firmwareCode) + " v." +
           VersionText(major, minor, patch, preState, preNumber);
}

bool SimDescription::Load(const std::filesystem::path& file, std::string* error) {
    // The document has to live until Read returns, since Read works on its nodes; what Read keeps
    // is copied out of them.
    CXmlDocument document;
    if (document.Load(file) != S_OK) {
        if (error) *error = "cannot read " + file.string();
        return false;
    }
    return Read(document.Root(), error);
}

bool SimDescription::LoadText(std::string_view text, std::string* error) {
    CXmlDocument document;
    if (document.LoadXml(text) != S_OK) {
        if (error) *error = "not an XML document";
        return false;
    }
    return Read(document.Root(), error);
}

bool SimDescription::Read(const CXmlNode& root, std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = what;
        return false;
    };
    // Checked before anything is cleared, so a file of another kind leaves the earlier contents
    // untouched.
    if (root.Name() != "DEVICE") return fail("the root element is not DEVICE");
    variables.clear();
    commands.clear();
    scopeChannels.clear();
    modes.clear();
    identity = SimIdentity{};
    className.clear();

    const std::string hw = root.GetAttribute("hw", "0");
    // The attribute may list several codes separated by commas, and the first counts: "12,13"
    // gives 12. Without a comma find returns npos and substr keeps the whole text. A missing
    // attribute reads as 0, which is accepted.
    const auto hardware = ParseSimNumber(hw.substr(0, hw.find(',')));
    if (!hardware || *hardware < 0) return fail("bad hardware code '" + hw + "'");
    identity.hardwareCode = static_cast<uint32_t>(*hardware);
    const CXmlNode* ident = nullptr;
    // Looks at direct children of the root only; if there are several Identity elements, the last
    // one is used.
    for (const CXmlNode* child : root.Children())
        if (child->Name() == "Identity") ident = child;
    if (!ident) return fail("no Identity element");
    if (const CXmlNode* product = ident->FindNode("Product"))
        identity.firmwareCode = product->GetAttributeInt("code", 0);
    if (const CXmlNode* version = ident->FindNode("Version")) {
        identity.major = version->GetAttributeInt("major", 0);
        identity.minor = version->GetAttributeInt("minor", 0);
        identity.patch = version->GetAttributeInt("patch", 0);
        identity.preState = static_cast<uint32_t>(version->GetAttributeInt("prestatus", 0));
        identity.preNumber = static_cast<uint32_t>(version->GetAttributeInt("prenumber", 0));
    }
    // A missing Product element leaves the code at 0, so this range check reports that case too.
    if (identity.firmwareCode < 1 || identity.firmwareCode > 32767)
        return fail("no product code in Identity");

    const CXmlNode* dictionary = root.FindNode("DICTIONARY");
    if (!dictionary) return fail("no DICTIONARY element");
    std::vector<const CXmlNode*> items;
    CollectItems(*dictionary, items);
    // These two maps serve only to find collisions while reading. registers holds every register a
    // variable occupies, not just its start: four bytes at address 100 claim 100 and 101, so
    // another variable at 101 is refused.
    std::map<uint16_t, std::string> registers;
    std::map<uint32_t, std::string> busKeys;
    for (const CXmlNode* node : items) {
        SimVariable v;
        v.name = node->GetAttribute("name");
        if (v.name.empty()) return fail("an ITEM without name");
        // Find sees the variables stored so far; the current one is added at the end of the loop,
        // so it cannot meet itself.
        if (Find(v.name)) return fail("variable '" + v.name + "' described twice");
        const auto size = ParseSimNumber(node->GetAttribute("size", "0"));
        if (!size || *size < 0 || *size > 0x10000) return fail("bad size of '" + v.name + "'");
        v.size = static_cast<uint32_t>(*size);
        v.isSigned = node->GetAttributeInt("signed", 0) != 0;
        v.readable = node->GetAttribute("read", "0") != "0";
        // The mere presence of Restore1 or Restore2 makes a variable writable, whatever its
        // "write" attribute says.
        v.writable = node->GetAttribute("write", "0") != "0" || node->FindAttribute("Restore1") ||
                     node->FindAttribute("Restore2");
        v.setting = node->GetAttribute("class") == "setting";
        // No value and an empty one both mean that no initial value is given; a malformed one is
        // an error rather than a silent 0.
        if (const std::string initial = node->GetAttribute("initial"); !initial.empty()) {
            v.initial = ParseSimNumber(initial);
            if (!v.initial) return fail("bad initial value of '" + v.name + "'");
        }
        const std::string modbus = node->GetAttribute("modbusaddress");
        if (!modbus.empty()) {
            const auto address = ParseSimNumber(modbus);
            if (!address || *address < 0 || *address > 0xFFFF)
                return fail("bad Modbus address of '" + v.name + "'");
            v.modbusAddress = static_cast<uint16_t>(*address);
            for (uint16_t k = 0; k < RegisterSpan(v.size); ++k) {
                const uint16_t reg = static_cast<uint16_t>(*v.modbusAddress + k);
                // emplace does not replace an existing entry, so on a clash the iterator still
                // gives the earlier owner for the message.
                auto [it, fresh] = registers.emplace(reg, v.name);
                if (!fresh)
                    return fail("'" + v.name + "' and '" + it->second + "' share register " +
                                std::to_string(reg));
            }
        }
        // "fieldbusaddress" wins; "canaddress" is read only where the first is missing or empty.
        std::string bus = node->GetAttribute("fieldbusaddress");
        if (bus.empty()) bus = node->GetAttribute("canaddress");
        if (!bus.empty()) {
            uint32_t key = 0;
            if (!ParseBusAddress(bus, key)) return fail("bad fieldbus address of '" + v.name + "'");
            auto [it, fresh] = busKeys.emplace(key, v.name);
            if (!fresh) return fail("'" + v.name + "' and '" + it->second + "' share a fieldbus address");
            v.busKey = key;
        }
        variables.push_back(std::move(v));
    }

    // Data itself is required, while the sections looked up under it may be absent and then leave
    // their lists empty.
    const CXmlNode* data = root.FindNode("ClientList\\Client\\Data");
    if (!data) return fail("no ClientList\\Client\\Data element");
    if (const CXmlNode* type = data->FindNode("Type")) className = type->GetAttribute("Class");
    if (const CXmlNode* list = data->FindNode("SystemManager\\Commands")) {
        bool anyWatchdog = false;
        for (const CXmlNode* cmd : list->Children()) {
            if (cmd->Name() != "Cmd") continue;
            // Counts the attribute's presence, not its value, and does so before duplicates are
            // skipped: a single watchdog="0" is enough to switch off the range rule after the
            // loop.
            anyWatchdog |= cmd->FindAttribute("watchdog") != nullptr;
            SimCommand c;
            c.name = cmd->GetAttribute("name");
            c.description = cmd->GetAttribute("descr");
            const auto value = ParseSimNumber(cmd->GetAttribute("value", "0"));
            const auto wait = ParseSimNumber(cmd->GetAttribute("waitstatus", "0"));
            // Value 0 is refused, so a command without a "value" attribute is an error; a wait
            // status of 0 is allowed.
            if (c.name.empty() || !value || *value <= 0 || !wait || *wait < 0)
                return fail("bad system command '" + c.name + "'");
            if (FindCommand(c.name)) continue;  // the first of a name counts
            c.value = static_cast<uint32_t>(*value);
            c.waitStatus = static_cast<uint32_t>(*wait);
            c.watchdog = cmd->GetAttributeBool("watchdog", false);
            commands.push_back(std::move(c));
        }
        // Without any watchdog attribute the tuning range needs the refresh.
        if (!anyWatchdog)
            for (SimCommand& c : commands) c.watchdog = c.value >= 1000 && c.value <= 1099;
    }
    if (const CXmlNode* control = data->FindNode("DRIVE_SETUP\\CONTROL_MODE")) {
        // The modes sit two levels down, below the children of CONTROL_MODE. A mode found under
        // several of them is listed as often as it occurs.
        for (const CXmlNode* input : control->Children())
            for (const CXmlNode* mode : input->Children())
                if (mode->Name() == "OP_MODE") {
                    const auto value = ParseSimNumber(mode->GetAttribute("Value", "0"));
                    if (!value) return fail("bad mode of operation " + mode->GetAttribute("Value"));
                    modes.push_back(static_cast<int8_t>(*value));
                }
    }
    // The variables the capture units latch, by the code that selects them.
    if (const CXmlNode* captures = data->FindNode("DRIVE_SETUP\\CAPTURES"))
        for (const CXmlNode* node : captures->Children())
            if (node->Name() == "VARIABLE")
                captureVariables[node->GetAttributeInt("Code", 0)] = node->GetAttribute("Name");
    if (const CXmlNode* channels = data->FindNode("Oscilloscope\\Channels")) {
        for (const CXmlNode* node : channels->Children()) {
            if (node->Name() != "Channel") continue;
            SimScopeChannel c;
            c.code = node->GetAttributeInt("code", 0);
            c.variable = node->GetAttribute("name");
            c.unit = node->GetAttribute("ua");
            c.isFloat = node->GetAttribute("type") == "float";
            // Needs the variables read above. A channel must name one of 1 to 4 bytes, so domains
            // and longer values cannot be recorded.
            const SimVariable* v = Find(c.variable);
            if (!v || v->size < 1 || v->size > 4)
                return fail("oscilloscope channel " + std::to_string(c.code) + " names no value variable");
            scopeChannels.push_back(std::move(c));
        }
    }
    return true;
}

// Compares names exactly, including case. The pointer leads into the vector, so adding or clearing
// variables makes it invalid.
const SimVariable* SimDescription::Find(const std::string& name) const {
    for (const SimVariable& v : variables)
        if (v.name == name) return &v;
    return nullptr;
}

const SimCommand* SimDescription::FindCommand(const std::string& name) const {
    for (const SimCommand& c : commands)
        if (c.name == name) return &c;
    return nullptr;
}

// Read keeps names unique but not values, so where two commands share a value the one listed first
// is returned.
const SimCommand* SimDescription::FindCommandValue(uint32_t value) const {
    for (const SimCommand& c : commands)
        if (c.value == value) return &c;
    return nullptr;
}

}  // namespace drivesim
