/*
 * Converts an identity (a code, a name, a version and a list of code/value attributes) between XML
 * nodes, comma-separated compact text, the text a drive sends and readable descriptions, and
 * compares identities by version. The readers clear the object first, so input that is null or
 * refused leaves a cleared identity, not the previous one. The two text parsers fill a local
 * identity and move it in only after the last character has been accepted. Device nodes try the
 * compact text first and fall back to the older separate number fields. The description methods
 * share the code-and-version text and add role, attributes and name around it.
 */
#include "foundation/Identity.h"

#include <algorithm>

#include "foundation/StrictNumber.h"
#include "foundation/XmlNode.h"

namespace foundation {

using strict_number::ParseDecimal;

namespace {

// These names mark tree nodes that are not real elements. Without this test a comment inside an
// attribute list would be read as an attribute with code 0 and value 0.
bool IsReservedName(const std::string& name) {
    return name == CXmlNode::kProcessingInstruction || name == CXmlNode::kComment ||
           name == CXmlNode::kCData || name == CXmlNode::kDeclaration;
}

// First child element of that name (a const walk that leaves the iteration state alone).
const CXmlNode* ChildNamed(const CXmlNode* node, std::string_view name) {
    if (node == nullptr) return nullptr;
    for (const CXmlNode* child : node->Children()) {
        if (child->Name() == name) return child;
    }
    return nullptr;
}

// Appends to out without clearing it, so callers empty the list first. The element name of a child
// is not checked beyond the reserved ones, and a missing code or value is read as 0.
void ReadAttributesElement(const CXmlNode* attributes, std::vector<CAttribute>& out) {
    if (attributes == nullptr) return;
    for (const CXmlNode* child : attributes->Children()) {
        if (IsReservedName(child->Name())) continue;
        out.push_back({child->GetAttributeInt("code", 0), child->GetAttributeInt("value", 0)});
    }
}

}  // namespace

CIdentity::CIdentity(const CXmlNode* component) {
    ReadComponentNode(component);
}

// The cleared code is -1, which differs from the 0 that the XML readers store when an element is
// there but lacks its code attribute.
void CIdentity::Clear() {
    code = -1;
    name.clear();
    version.Reset();
    attributes.clear();
}

void CIdentity::Set(int32_t newCode, int32_t major, int32_t minor, int32_t patch, int32_t role) {
    Clear();
    code = newCode;
    version.Set(major, minor, patch, 0, 0);
    // A role of 0 or less adds no attribute; as Clear has emptied the list, GetRole then gives -1.
    if (role > 0) AddAttribute(kAttributeRole, role);
}

// Maps the older numbering, one version number plus a build, onto the version fields. Software
// version 5 with build 7 becomes major 5, beta 7; build 0 leaves the prerelease fields as Clear
// left them.
void CIdentity::SetLegacy(int32_t softwareCode, int32_t softwareVersion, uint16_t build, bool isFirmware) {
    Clear();
    code = softwareCode;
    version.major = softwareVersion;
    version.minor = 0;
    version.patch = 0;
    version.majorOnly = true;
    if (build != 0) {
        version.preState = kPrereleaseBeta;
        version.preNumber = build;
    }
    AddAttribute(kAttributeRole, isFirmware ? kRoleFirmware : kRoleBoot);
}

void CIdentity::ReadDeviceNode(const CXmlNode* node) {
    Clear();
    if (node == nullptr) return;
    std::string pver = node->GetAttribute("pver", "");
    // The order matters: ParseCompactText fills this object, and only then can IsValid judge the
    // result. Text that parses but gives an invalid identity also takes the older fields, and
    // SetLegacy clears what the parse had stored.
    if (pver.empty() || !ParseCompactText(pver) || !IsValid()) {
        SetLegacy(node->GetAttributeInt("sw", 0), node->GetAttributeInt("sw_ver", 0),
                  static_cast<uint16_t>(node->GetAttributeInt("build", 0)),
                  node->GetAttribute("type", "") == "fw");
    }
    // Set last because both ParseCompactText and SetLegacy clear the name, and neither supplies
    // one.
    name = node->GetAttribute("descr", "");
}

void CIdentity::ReadComponentNode(const CXmlNode* component) {
    Clear();
    if (component == nullptr) return;
    code = component->GetAttributeInt("code", 0);
    name = component->GetAttribute("name", "");
    version.ReadXml(ChildNamed(component, "Version"));
    ReadAttributesElement(ChildNamed(component, "Attributes"), attributes);
}

// Here code and name sit on a Product child, with Version and Attributes as its siblings. Without
// a Product child the code stays -1; with one that has no code attribute it becomes 0.
void CIdentity::ReadProductNode(const CXmlNode* node) {
    Clear();
    if (node == nullptr) return;
    if (const CXmlNode* product = ChildNamed(node, "Product")) {
        code = product->GetAttributeInt("code", 0);
        name = product->GetAttribute("name", "");
    }
    if (const CXmlNode* ver = ChildNamed(node, "Version")) {
        version.Set(ver->GetAttributeInt("major", -1), ver->GetAttributeInt("minor", -1),
                    ver->GetAttributeInt("patch", -1),
                    static_cast<uint32_t>(ver->GetAttributeInt("prestatus", 0)),
                    static_cast<uint32_t>(ver->GetAttributeInt("prenumber", 0)));
    }
    ReadAttributesElement(ChildNamed(node, "Attributes"), attributes);
}

void CIdentity::WriteComponentNode(CXmlNode* parent) const {
    if (parent == nullptr) return;
    CXmlNode* component = parent->AddChild("Component");
    component->SetAttributeInt("code", code);
    if (!name.empty()) component->SetAttribute("name", name);
    version.WriteXml(component);
    // Written even when there are no attributes, whereas an empty name is left out;
    // ReadComponentNode reads a missing name back as empty.
    CXmlNode* list = component->AddChild("Attributes");
    for (const CAttribute& attribute : attributes) {
        CXmlNode* item = list->AddChild("Attribute");
        item->SetAttributeInt("code", attribute.code);
        item->SetAttributeInt("value", attribute.value);
    }
}

// Reads the form GetCompactText writes: code, version, then any number of code/value pairs,
// separated by commas. The text must not be a view into this object's own name, since Clear runs
// before it is read.
bool CIdentity::ParseCompactText(std::string_view text) {
    Clear();
    text = platform::TrimView(text, strict_number::kBlanks);
    if (text.empty()) return false;

    // Collected separately so that a bad pair near the end does not leave a half-filled identity
    // behind.
    CIdentity parsed;
    size_t comma = text.find(',');
    if (comma == std::string_view::npos || comma == 0) return false;
    if (!ParseDecimal(text.substr(0, comma), &parsed.code)) return false;

    int position = static_cast<int>(comma + 1);
    // From here on position is the index of the comma before the next pair, or negative when the
    // text is used up.
    if (!parsed.version.Parse(text, position)) return false;

    // Attribute pairs: ",code,value" each.
    while (position >= 0) {
        // With ",8,1" left at position 10 of a 14-character text, start is 11, middle 12 and end
        // 14: code 8, value 1, and position becomes -1. A trailing comma starts another round,
        // finds no middle and refuses the whole text.
        size_t start = static_cast<size_t>(position) + 1;
        size_t middle = text.find(',', start);
        if (middle == std::string_view::npos) return false;  // a code without value
        size_t end = text.find(',', middle + 1);
        if (end == std::string_view::npos) end = text.size();
        CAttribute attribute;
        if (!ParseDecimal(text.substr(start, middle - start), &attribute.code) ||
            !ParseDecimal(text.substr(middle + 1, end - middle - 1), &attribute.value)) {
            return false;
        }
        parsed.attributes.push_back(attribute);
        position = end < text.size() ? static_cast<int>(end) : -1;
    }
    *this = std::move(parsed);
    return true;
}

// The name is not part of this text, so a round trip through ParseCompactText loses it.
std::string CIdentity::GetCompactText() const {
    std::string text = std::to_string(code);
    text += ',';
    text += version.GetCompactText();
    for (const CAttribute& attribute : attributes) {
        text += ',';
        text += std::to_string(attribute.code);
        text += ',';
        text += std::to_string(attribute.value);
    }
    return text;
}

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Leading decimal digits of text as a non-negative 32-bit number; false when there are none or
// they do not fit.
bool TakeNumber(std::string_view& text, int32_t* value) {
    // Counting digits first keeps signs and blanks away from ParseDecimal. The view advances only
    // on success.
    size_t count = 0;
    while (count < text.size() && IsDigit(text[count])) ++count;
    if (count == 0 || !ParseDecimal(text.substr(0, count), value)) return false;
    text.remove_prefix(count);
    return true;
}

}  // namespace

// Expects a word, a code, "v." and a version, split by single spaces. "X 12 v. 1.2.3-beta4" gives
// code 12, version 1.2.3, beta 4. The first word must be present but is neither checked nor kept.
bool CIdentity::ParseText(std::string_view text) {
    Clear();
    // Drives hand the text in a fixed buffer: it ends at the first terminating zero.
    text = platform::TrimView(text.substr(0, text.find('\0')), strict_number::kBlanks);

    size_t first = text.find(' ');
    if (first == std::string_view::npos || first == 0) return false;
    size_t second = text.find(' ', first + 1);
    if (second == std::string_view::npos || second == first + 1) return false;

    CIdentity parsed;
    if (!ParseDecimal(text.substr(first + 1, second - first - 1), &parsed.code) || parsed.code < 0)
        return false;

    std::string_view rest = text.substr(second + 1);
    if (rest.substr(0, 2) != "v.") return false;
    rest.remove_prefix(2);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);

    CVersion& v = parsed.version;
    // Only the major number is required. Minor and patch keep their initial values when absent,
    // and a prerelease part is accepted only after a patch number.
    if (!TakeNumber(rest, &v.major)) return false;
    if (!rest.empty() && rest.front() == '.') {
        rest.remove_prefix(1);
        if (!TakeNumber(rest, &v.minor)) return false;
        if (!rest.empty() && rest.front() == '.') {
            rest.remove_prefix(1);
            if (!TakeNumber(rest, &v.patch)) return false;
            if (!rest.empty() && rest.front() == '-') {
                rest.remove_prefix(1);
                size_t letters = 0;
                while (letters < rest.size() && IsLetter(rest[letters])) ++letters;
                std::string_view word = rest.substr(0, letters);
                std::string_view digits = rest.substr(letters);
                // The limit of 19 covers letters and digits together. A word without digits is
                // allowed and leaves number at 0.
                if (letters == 0 || rest.size() > 19) return false;
                uint32_t number = 0;
                if (!digits.empty() && !ParseDecimal(digits, &number)) return false;
                static const struct {
                    const char* word;
                    uint32_t state;
                } kWords[] = {{"alpha", kPrereleaseAlpha},
                              {"beta", kPrereleaseBeta},
                              {"rc", kPrereleaseRc},
                              {"nb", kPrereleaseNb},
                              {"fake", kPrereleaseFake}};
                // An unlisted word does not fail the parse: "foo7" gives the unknown state with
                // number 0, dropping the 7, while "rc2" gives rc with number 2. The comparison is
                // case-sensitive.
                v.preState = kPrereleaseUnknown;
                v.preNumber = 0;
                for (const auto& known : kWords) {
                    if (word == known.word) {
                        v.preState = known.state;
                        v.preNumber = number;
                    }
                }
                rest = {};
            }
        }
    }
    // Refuses leftovers such as the "x" in "1.2.3x" or the "-beta" in "1.2-beta".
    if (!rest.empty()) return false;
    *this = std::move(parsed);
    return true;
}

// Name and attributes do not count, so identities that differ only in role are equal.
bool CIdentity::IsEqual(const CIdentity& other) const {
    return code == other.code && version == other.version;
}

namespace {

// Rank of a prerelease state with equal numbers: release first, then rc, beta, alpha, then nb,
// fake and unknown states.
int StateRank(uint32_t state) {
    if (state == 0) return 1000;
    if (state <= kPrereleaseRc) return 100 + static_cast<int>(state);
    // Keeps these states below 100, and so below alpha; a larger state value ranks lower. The
    // clamp keeps the result at 1 or more for huge values, so states from 99 up share one rank.
    return 100 - static_cast<int>(std::min<uint32_t>(state, 99));
}

}  // namespace

// Compares versions only; the codes are not looked at, so the caller must know that both belong to
// the same thing. The first differing field decides: 1.2.0 is greater than 1.2.0-rc3, which is
// greater than 1.2.0-beta9. Different states of equal rank are not greater either way, whatever
// their numbers.
bool CIdentity::IsVersionGreater(const CIdentity& other) const {
    const CVersion& a = version;
    const CVersion& b = other.version;
    if (a.major != b.major) return a.major > b.major;
    if (a.minor != b.minor) return a.minor > b.minor;
    if (a.patch != b.patch) return a.patch > b.patch;
    if (a.preState != b.preState) return StateRank(a.preState) > StateRank(b.preState);
    // Two releases with equal numbers are equal here, even if a prerelease number is set.
    if (a.preState == 0) return false;
    return a.preNumber > b.preNumber;
}

// The first role attribute wins when there are several. The -1 for none is the value GetRoleText
// turns into empty text.
int32_t CIdentity::GetRole() const {
    for (const CAttribute& attribute : attributes) {
        if (attribute.code == kAttributeRole) return attribute.value;
    }
    return -1;
}

std::string CIdentity::GetCodeVersionText() const {
    if (!IsValid()) return std::string();
    return std::to_string(code) + " v. " + version.GetText();
}

std::string CIdentity::GetDescription() const {
    std::string text = GetCodeVersionText();
    if (!text.empty()) text = GetRoleText(GetRole()) + text;
    if (!name.empty()) text += " - " + name;
    return text;
}

// Unlike GetDescription, this walks the whole attribute list: a role goes in front, other
// attributes are appended in list order as 'code'='value'. With withBrand false a brand is dropped
// and does not fall through to that generic form.
std::string CIdentity::GetFullText(bool withBrand) const {
    std::string text = GetCodeVersionText();
    if (!text.empty()) {
        for (const CAttribute& attribute : attributes) {
            if (attribute.code == kAttributeRole) {
                text = GetRoleText(attribute.value) + text;
            } else if (attribute.code == kAttributeBrand) {
                if (withBrand) {
                    text += ' ';
                    text += GetBrandText(attribute.value);
                }
            } else {
                text += " '";
                text += std::to_string(attribute.code);
                text += "'='";
                text += std::to_string(attribute.value);
                text += '\'';
            }
        }
    }
    if (!name.empty()) text += " - " + name;
    return text;
}

// The texts end in a blank because callers put them directly before the code. A role without a
// name is shown as its number in quotes.
std::string GetRoleText(int32_t role) {
    switch (role) {
        case -1:
            return std::string();
        case kRoleHardware:
            return "Hardware ";
        case kRoleBoot:
            return "Boot ";
        case kRoleFirmware:
            return "Firmware ";
        case kRoleComponent:
            return "Component ";
        default: {
            std::string text = "'";
            text += std::to_string(role);
            text += "' ";
            return text;
        }
    }
}

// Two brand numbers share one text, so the number cannot be recovered from it.
std::string GetBrandText(int32_t brand) {
    switch (brand) {
        case kBrandNone:
            return std::string();
        case 1:
        case kBrandVkr:
            return "Vkr";
        case kBrandOstrel:
            return "Ostrel";
        case kBrandHalvik:
            return "Halvik";
        case kBrandVarno:
            return "Varno";
        case kBrandKimbra:
            return "Kimbra";
        case kBrandDrovane:
            return "Drovane";
        default: {
            std::string text = "brand='";
            text += std::to_string(brand);
            text += '\'';
            return text;
        }
    }
}

}  // namespace foundation
