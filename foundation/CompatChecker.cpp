/*
 * Keeps the component identities of a device (code, role, version) and checks parameter files and
 * firmware packages against them. The identities come from text, from old-style numbers, from a
 * stored tree or from the device itself through callbacks; most paths fill the XML tree of
 * document 0, from which DeriveIdentities sorts out firmware, boot, hardware, side and nested
 * components. The checks look these up by code through FindComponent and return an empty string
 * for a pass or the first mismatch as text. A device link has to be stored by one of the Init
 * methods before Refresh or GetKey can ask the device. During a Refresh, m_asking names the drive
 * and m_unanswered stops further requests after the first one left without an answer.
 */
#include "foundation/CompatChecker.h"

#include <algorithm>

#include "foundation/CompatSilence.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"

namespace foundation {

namespace {

// A device answers its own enumeration: bound what it can make us read, so that a device that
// never reports the end of a list cannot keep the identification busy for ever.
constexpr int kMaxComponents = 512;
constexpr int kMaxAttributes = 64;
constexpr int kMaxDepth = 8;
constexpr const char* kDeviceSilentText = "The device does not answer";
// Set by the callback under way when its request went unanswered.
thread_local bool t_callbackUnanswered = false;

// The drive's link held for one access of the checker's own.
class LinkHeld {
  public:
    // A null drive makes the guard do nothing. That is the case for requests made after a Refresh
    // has ended, because Refresh clears m_asking on its way out.
    explicit LinkHeld(CCompatDrive* drive) : drive_(drive) {
        if (drive_ != nullptr) drive_->HoldLink();
    }
    ~LinkHeld() {
        if (drive_ != nullptr) drive_->ReleaseLink();
    }
    // A copy would release the link a second time for a single hold.
    LinkHeld(const LinkHeld&) = delete;
    LinkHeld& operator=(const LinkHeld&) = delete;

  private:
    CCompatDrive* drive_;
};

// Flattens the tree below a component, parents before their children. The component passed in is
// not added itself, since DeriveIdentities has already placed it by its role.
void CollectNested(const CXmlNode* component, std::vector<CIdentity>& out) {
    for (const CXmlNode* child : component->Children()) {
        if (child->Name() == "Components") {
            for (const CXmlNode* nested : child->Children()) {
                if (nested->Name() != "Component") continue;
                out.emplace_back(nested);
                CollectNested(nested, out);
            }
        }
    }
}

// Walks the whole subtree, so a code that occurs at several places gets the name at each of them.
// A component without a code attribute counts as code 0.
void NameComponents(CXmlNode* node, int32_t code, const std::string& name) {
    for (CXmlNode* child : node->Children()) {
        if (child->Name() == "Component" && child->GetAttributeInt("code", 0) == code) {
            child->SetAttribute("name", name);
        }
        NameComponents(child, code, name);
    }
}

}  // namespace

// The documents exist from construction on, so the other methods dereference them without a null
// check.
CCompatChecker::CCompatChecker() {
    for (auto& document : m_documents) document = std::make_unique<CXmlDocument>();
}

CCompatChecker::~CCompatChecker() = default;

// Drops what was learned about a device but keeps the callbacks, the serial number and
// m_defaultState, so Refresh can reset and then go on reading over the same link. Cached keys go
// too, as they belong to the device that gave them. Pointers handed out earlier by FindComponent
// or GetKey must not be used after this.
void CCompatChecker::Reset() {
    m_state = kStateNone;
    m_hardware.Clear();
    m_firmware.Clear();
    m_boot.Clear();
    for (auto& document : m_documents) {
        document->Root().Clear();
        document->DocumentLevel().Clear();
    }
    m_side.clear();
    m_nested.clear();
    m_further.clear();
    m_keys.clear();
}

// Marks the link as present even when the callbacks are null; the missing access then shows up as
// an error text from Browse or ReadComponentTree.
void CCompatChecker::StoreLink(void* context, CompatBrowseCallback browse, CompatIdentityCallback identity) {
    m_context = context;
    m_browse = browse;
    m_identity = identity;
    m_deviceLink = true;
}

std::string CCompatChecker::Browse(int command, int parameter, int* response) const {
    if (m_browse == nullptr) return "No version-browse access to the device";
    // Once the device is marked silent, requests end here without being sent, until the next
    // Refresh clears the mark.
    if (m_unanswered) return kDeviceSilentText;
    std::string error;
    // Cleared right before the callback, so that a mark left by an earlier request on this thread
    // is not charged to this one.
    t_callbackUnanswered = false;
    {
        const LinkHeld held(m_asking);
        m_browse(error, m_context, command, parameter, response);
    }
    NoteUnanswered(error);
    return error;
}

// To be called by a callback while it runs and on the thread it was called on: the flag is
// thread-local, and NoteUnanswered reads it right after the callback returns.
void TellCompatRequestUnanswered() {
    t_callbackUnanswered = true;
}

// Tells silence from refusal. An error alone is normal, for instance at the end of a list; the
// device is marked silent only when the request also went unanswered. Outside a Refresh m_asking
// is null and nothing is marked.
void CCompatChecker::NoteUnanswered(const std::string& error) const {
    if (!error.empty() && m_asking != nullptr && (t_callbackUnanswered || m_asking->LastAccessUnanswered()))
        m_unanswered = true;
}

std::string CCompatChecker::InitFromText(const std::string& hardwareText, const std::string& firmwareText,
                                         void* context, CompatBrowseCallback browse,
                                         CompatIdentityCallback identity) {
    StoreLink(context, browse, identity);
    Reset();
    std::string error;
    // Both texts are parsed even if the first is bad, so the caller gets both complaints at once,
    // joined by "; ".
    if (!m_hardware.ParseText(hardwareText)) error = "Invalid hardware identity text '" + hardwareText + "'";
    if (!m_firmware.ParseText(firmwareText)) {
        if (!error.empty()) error += "; ";
        error += "Invalid firmware identity text '" + firmwareText + "'";
    }
    // Set even after a parse error. Since this is not kStateRefreshed, RefreshIfNeeded will still
    // go to the device.
    m_state = kStateFromText;
    return error;
}

// Reads only description 0. If selecting it fails, the state stays at kStateNone from Reset. A
// later error in the enumeration is returned, but the components read before it are still sorted
// into identities.
std::string CCompatChecker::InitFromDevice(void* context, CompatBrowseCallback browse,
                                           CompatIdentityCallback identity) {
    StoreLink(context, browse, identity);
    Reset();
    int noResponse = -1;
    std::string error = Browse(kBrowseSelectDescription, 0, &noResponse);
    if (!error.empty()) return error;

    int count = 0;
    error = ReadComponentTree(nullptr, 0, &count);
    DeriveIdentities();
    m_state = m_defaultState;
    return error;
}

// Reads one enumeration of the device into a "Components" element: the main document's root when
// parent is null, else a child of the parent component.
std::string CCompatChecker::ReadComponentTree(CXmlNode* parent, int depth, int* count, int document) {
    // The sequence is begin, then for each component its identity, attributes and nested list,
    // then a step to the next one, and finally end. The nested list is read by recursion before
    // the step, while its parent is still the current component.
    int noResponse = -1;
    std::string error = Browse(kBrowseBeginEnumeration, -1, &noResponse);
    if (!error.empty()) return error;

    CXmlNode* components = nullptr;
    if (parent == nullptr) {
        components = &m_documents[document]->Root();
        components->SetName("Components");
    } else {
        components = parent->AddChild("Components");
    }

    int readHere = 0;
    std::string firstReadError;
    while (true) {
        if (m_identity == nullptr) {
            firstReadError = "No identity access to the device";
            break;
        }
        // The count is shared through the pointer by all nested levels, so the limit of 512 holds
        // for the whole tree of one document and not for each list.
        if (*count >= kMaxComponents) {
            error = "Too many components reported by the device";
            break;
        }
        uint32_t code = 0, major = 0, minor = 0, patch = 0, state = 0, number = 0;
        // A silent device is not asked for the identity either; the prepared text takes the same
        // way out as a real read error.
        std::string readError = m_unanswered ? kDeviceSilentText : "";
        if (readError.empty()) {
            t_callbackUnanswered = false;
            const LinkHeld held(m_asking);
            m_identity(readError, m_context, &code, &major, &minor, &patch, &state, &number);
            NoteUnanswered(readError);
        }
        if (!readError.empty()) {
            firstReadError = readError;
            break;
        }
        ++*count;
        ++readHere;

        CXmlNode* component = components->AddChild("Component");
        component->SetAttributeInt("code", static_cast<int32_t>(code));
        CXmlNode* version = component->AddChild("Version");
        version->SetAttributeInt("major", static_cast<int32_t>(major));
        version->SetAttributeInt("minor", static_cast<int32_t>(minor));
        version->SetAttributeInt("patch", static_cast<int32_t>(patch));
        // State 0 stands for a version that is no prerelease, and the tree then has no Prerelease
        // element at all.
        if (state > 0) {
            CXmlNode* prerelease = version->AddChild("Prerelease");
            prerelease->SetAttributeInt("state", static_cast<int32_t>(state));
            prerelease->SetAttributeInt("version", static_cast<int32_t>(number));
        }

        std::vector<int> codes;
        // The first refused index ends the list of codes: with answers at 0 and 1 and a refusal at
        // 2, two codes are kept. A refused value further down costs only its own attribute.
        for (int index = 0; index < kMaxAttributes; ++index) {
            int attributeCode = 0;
            if (!Browse(kBrowseReadAttributeCode, index, &attributeCode).empty()) break;
            codes.push_back(attributeCode);
        }
        if (!codes.empty()) {
            CXmlNode* attributes = component->AddChild("Attributes");
            for (int attributeCode : codes) {
                int value = 0;
                if (!Browse(kBrowseReadAttributeValue, attributeCode, &value).empty()) continue;
                CXmlNode* attribute = attributes->AddChild("Attribute");
                attribute->SetAttributeInt("code", attributeCode);
                attribute->SetAttributeInt("value", value);
            }
        }

        // Nested lists are read only once Refresh has set m_defaultState; before that
        // InitFromDevice gets the top level alone. Depths run from 0 to 7, so components at depth
        // 7 are not asked for children. A nested error is remembered, but the siblings are still
        // read.
        if (m_defaultState == kStateRefreshed && depth + 1 < kMaxDepth) {
            std::string nestedError = ReadComponentTree(component, depth + 1, count, document);
            if (!nestedError.empty() && error.empty()) error = nestedError;
        }

        noResponse = -1;
        // A refusal here is the normal end of the list, so it is not reported as an error.
        if (!Browse(kBrowseNextComponent, -1, &noResponse).empty()) break;
    }

    // Asked for on every way out of the loop, so each enumeration that was begun is also ended
    // before its parent's goes on. Browse holds it back only when the device is marked silent.
    noResponse = -1;
    std::string endError = Browse(kBrowseEndEnumeration, -1, &noResponse);
    // A failed identity read counts as an error only when the top list gave no component at all.
    // After at least one it is taken as the end of the list, and on a nested level it just means a
    // component without children.
    if (error.empty() && readHere == 0 && parent == nullptr) error = firstReadError;
    if (error.empty()) error = endError;
    return error;
}

// Sorts only the top-level components by role; if two share one of the three main roles, the later
// one wins. Components with another role or none go to m_side. Both lists are appended to, so
// Reset has to run first or the entries would double.
void CCompatChecker::DeriveIdentities() {
    const CXmlNode& root = m_documents[0]->Root();
    for (const CXmlNode* component : root.Children()) {
        if (component->Name() != "Component") continue;
        CIdentity identity(component);
        switch (identity.GetRole()) {
            case kRoleHardware:
                m_hardware = identity;
                break;
            case kRoleBoot:
                m_boot = identity;
                break;
            case kRoleFirmware:
                m_firmware = identity;
                break;
            default:
                m_side.push_back(identity);
                break;
        }
        CollectNested(component, m_nested);
    }
}

// The components must not lie in this checker's own tree, because Reset empties that before the
// copy. With null the checker is left empty. The state stays kStateNone either way, so
// RefreshIfNeeded still counts a refresh as due.
void CCompatChecker::LoadComponents(const CXmlNode* components) {
    Reset();
    if (components == nullptr) return;
    CXmlNode& root = m_documents[0]->Root();
    root.Copy(components);
    root.SetName("Components");
    DeriveIdentities();
}

void CCompatChecker::InitFromLegacy(uint32_t hardwareCode, uint32_t hardwareVersion, uint32_t firmwareCode,
                                    uint32_t firmwareVersion, uint32_t firmwareBuild, uint32_t bootCode,
                                    uint32_t bootVersion, uint32_t bootBuild) {
    Reset();
    // These numbers come without callbacks, so Refresh must not browse and GetKey must not ask for
    // keys.
    m_deviceLink = false;
    CXmlNode& root = m_documents[0]->Root();
    root.SetName("Components");

    auto build = [](CIdentity& identity, uint32_t code, uint32_t version, uint32_t buildNumber,
                    int32_t role) {
        identity.Set(static_cast<int32_t>(code), static_cast<int32_t>(version), -1, -1, role);
        // A build number marks a prerelease: version 5 with build 12 becomes major 5, beta 12,
        // while build 0 leaves a plain 5. Minor and patch are unknown and stay at -1.
        if (buildNumber > 0) {
            identity.version.preState = kPrereleaseBeta;
            identity.version.preNumber = buildNumber;
        }
    };
    build(m_hardware, hardwareCode, hardwareVersion, 0, kRoleHardware);
    m_hardware.WriteComponentNode(&root);
    build(m_boot, bootCode, bootVersion, bootBuild, kRoleBoot);
    m_boot.WriteComponentNode(&root);
    // Equal codes mean that no separate firmware is known. m_firmware then stays cleared, and
    // GetSoftwareIdentity falls back to the boot identity.
    if (firmwareCode != bootCode) {
        build(m_firmware, firmwareCode, firmwareVersion, firmwareBuild, kRoleFirmware);
        m_firmware.WriteComponentNode(&root);
    }
    m_state = m_defaultState;
}

// Compares the role as well as the code, since FindComponent's match by code alone could hit a
// component with a different role here.
CXmlNode* CCompatChecker::FindTopComponent(const CIdentity& identity) const {
    for (CXmlNode* component : m_documents[0]->Root().Children()) {
        if (component->Name() != "Component") continue;
        CIdentity candidate(component);
        if (candidate.code == identity.code && candidate.GetRole() == identity.GetRole()) return component;
    }
    return nullptr;
}

// Turns a version that reads exactly major.0.0 into "this major, rest unknown". With major 3,
// 3.0.0 is marked, while 3.1.0 or a 3.0.0 prerelease stays as it is. The test for a negative major
// has to come before the cast, which would turn -1 into a huge number. A second call changes
// nothing.
void CCompatChecker::MarkMajorOnly(CIdentity& identity, uint32_t major) {
    CVersion& v = identity.version;
    if (!identity.IsValid() || v.major < 0 || static_cast<uint32_t>(v.major) != major || v.minor != 0 ||
        v.patch != 0 || v.preState != 0 || v.majorOnly) {
        return;
    }
    v.majorOnly = true;
    // The tree is a second copy of the identity and has to follow, here by writing -1 for minor
    // and patch; otherwise a report made from it would still show the zeros as known.
    if (CXmlNode* component = FindTopComponent(identity)) {
        for (CXmlNode* child : component->Children()) {
            if (child->Name() == "Version") {
                child->SetAttributeInt("minor", -1);
                child->SetAttributeInt("patch", -1);
                break;
            }
        }
    }
}

void CCompatChecker::SetBootMajorOnly(uint32_t major) {
    MarkMajorOnly(m_boot, major);
}

void CCompatChecker::SetHardwareMajorOnly(uint32_t major) {
    MarkMajorOnly(m_hardware, major);
}

// Firmware goes before boot; null means neither is known. The pointer leads to a member, so its
// content changes with the next Reset.
const CIdentity* CCompatChecker::GetSoftwareIdentity() const {
    if (m_firmware.IsValid()) return &m_firmware;
    if (m_boot.IsValid()) return &m_boot;
    return nullptr;
}

void CCompatChecker::SetComponentName(const CIdentity& identity) {
    SetComponentName(identity.code, identity.name);
}

// Names are held twice, in the tree of document 0 and in the identities derived from it, and both
// are updated here. The match is by code alone, whatever the role. Documents 1 and 2 and m_further
// keep their names, and the next Reset drops the new ones.
void CCompatChecker::SetComponentName(int32_t code, const std::string& name) {
    NameComponents(&m_documents[0]->Root(), code, name);
    for (CIdentity* identity : {&m_hardware, &m_firmware, &m_boot}) {
        if (identity->code == code) identity->name = name;
    }
    for (std::vector<CIdentity>* list : {&m_side, &m_nested}) {
        for (CIdentity& identity : *list) {
            if (identity.code == code) identity.name = name;
        }
    }
}

namespace {

constexpr const char* kSerialNumberCell = "System.Info.SerialNumber";
// A read of a cell the drive does not have: refused without going on the wire, so no sign of silence.
constexpr int kNoSuchCell = -303;
// Package component trees come from files: bound the nesting a damaged file can make us follow.
constexpr int kMaxPackageDepth = 32;

// Looks at direct children only and takes the first match. A null node gives null, so callers can
// pass on the result of an earlier lookup unchecked.
const CXmlNode* ChildNamed(const CXmlNode* node, const char* name) {
    if (node == nullptr) return nullptr;
    for (const CXmlNode* child : node->Children()) {
        if (child->Name() == name) return child;
    }
    return nullptr;
}

// Descends through every element, so the depth counts XML levels and not components: a component
// nested in another lies two levels deeper, because the "Components" element between them counts
// too.
void CollectAll(const CXmlNode* node, std::vector<CIdentity>& out, int depth) {
    if (depth > kMaxPackageDepth) return;
    for (const CXmlNode* child : node->Children()) {
        if (child->Name() == "Component") out.emplace_back(child);
        CollectAll(child, out, depth + 1);
    }
}

// Gives a role-less identity the role of the device component with the same code.
CIdentity WithDeviceRole(const CIdentity& identity, const CIdentity* device) {
    CIdentity copy = identity;
    if (copy.GetRole() < 0 && device != nullptr && device->GetRole() >= 0) {
        copy.AddAttribute(kAttributeRole, device->GetRole());
    }
    return copy;
}

}  // namespace

// Leaves the state at kStateNone. A later Refresh replaces these identities if a device link is
// stored, and otherwise keeps them and only marks them as refreshed.
void CCompatChecker::SetIdentities(const CIdentity& firmware, const CIdentity& hardware) {
    Reset();
    CXmlNode& root = m_documents[0]->Root();
    root.SetName("Components");
    m_firmware = firmware;
    m_hardware = hardware;
    // An unknown identity would only add an empty component to the tree.
    if (m_firmware.IsValid()) m_firmware.WriteComponentNode(&root);
    if (m_hardware.IsValid()) m_hardware.WriteComponentNode(&root);
}

std::string CCompatChecker::Refresh(CCompatDrive* drive) {
    // A device found silent is asked nothing more: each further request would wait its own
    // time-out. Found so at its serial number, what was known of it stays; found so while browsing,
    // the checker is left unrefreshed, so that the next need asks again.
    auto silent = [this, drive] {
        return m_unanswered || (drive != nullptr && drive->LastAccessUnanswered());
    };
    // Every browse and identity read of this refresh ends at the first one the device leaves
    // unanswered: a tree of components read from a silent device would wait a time-out for each.
    struct Asking {
        // Clears m_asking on every return, so later requests do not hold or question a drive that
        // may no longer exist.
        const CCompatChecker& checker;
        ~Asking() { checker.m_asking = nullptr; }
    } asking{*this};
    m_asking = drive;
    m_unanswered = false;
    // Has to be set before the trees are read, as it is what makes ReadComponentTree follow nested
    // lists. It stays set, so a later InitFromDevice reads them too.
    m_defaultState = kStateRefreshed;
    if (drive != nullptr) {
        drive->PauseBackground();
        uint32_t serial = 0;
        const int rc = drive->ReadCellU32(kSerialNumberCell, serial);
        // For a cell the drive does not have, LastAccessUnanswered may still speak of an earlier
        // access, so that code is ruled out before silence is tested.
        const bool unanswered = rc != 0 && rc != kNoSuchCell && silent();
        drive->ResumeBackground();
        if (unanswered) return kDeviceSilentText;
        m_serialNumber = rc == 0 ? serial : 0;
    }

    std::string error;
    if (m_deviceLink) {
        // Comes only after the serial number was read without silence, so that a device found
        // silent there does not cost the identities already known.
        Reset();
        for (int document = 0; document < 3; ++document) {
            int noResponse = -1;
            error = Browse(kBrowseSelectDescription, document, &noResponse);
            if (!error.empty() && silent()) {
                m_state = kStateNone;
                return error;
            }
            // A description the device refuses is skipped, and its document stays empty after the
            // Reset.
            if (!error.empty()) continue;
            int count = 0;
            // The returned error is dropped on purpose of the loop: a partly read tree is still
            // used, and silence is caught through m_unanswered below.
            ReadComponentTree(nullptr, 0, &count, document);
            if (m_unanswered) {
                m_state = kStateNone;
                return kDeviceSilentText;
            }
            // Only description 0 supplies the identities that the checks search. The other two end
            // up in m_further, which FindComponent does not look into.
            if (document == 0) DeriveIdentities();
        }
        int noResponse = -1;
        // Puts the device back on its main description after the loop has selected the others. The
        // result of this request is what Refresh returns, so an earlier refusal of a single
        // description is not reported.
        error = Browse(kBrowseSelectDescription, 0, &noResponse);
        if (m_unanswered) {
            m_state = kStateNone;
            return error;
        }
        for (int document = 1; document < 3; ++document) {
            CollectAll(&m_documents[document]->Root(), m_further, 0);
        }
    }
    m_state = kStateRefreshed;
    return error;
}

std::string CCompatChecker::RefreshIfNeeded(CCompatDrive* drive) {
    if (m_state == kStateRefreshed) return std::string();
    return Refresh(drive);
}

// Matches by code alone, in a fixed order: firmware, boot, hardware, then side and nested
// components; the first hit wins. For a wanted 2.1 and a found 2.0, older becomes true. It is
// false when nothing matches, so callers have to test for null as well. The result points into the
// checker and holds until the next Reset.
const CIdentity* CCompatChecker::FindComponent(const CIdentity& wanted, bool* older) const {
    const CIdentity* match = nullptr;
    for (const CIdentity* identity : {&m_firmware, &m_boot, &m_hardware}) {
        if (identity->IsValid() && identity->code == wanted.code) {
            match = identity;
            break;
        }
    }
    for (const std::vector<CIdentity>* list : {&m_side, &m_nested}) {
        for (size_t i = 0; match == nullptr && i < list->size(); ++i) {
            if ((*list)[i].code == wanted.code) match = &(*list)[i];
        }
    }
    if (older != nullptr) *older = match != nullptr && wanted.IsVersionGreater(*match);
    return match;
}

const CCompatKey* CCompatChecker::GetKey(int32_t code) {
    auto found = m_keys.find(code);
    if (found != m_keys.end()) return &found->second;
    if (!m_deviceLink || m_key == nullptr || !CIdentity::IsValidCode(code)) return nullptr;

    int noResponse = -1;
    // The device has to be switched to its keys before m_key can read one.
    if (!Browse(kBrowseBeginKeys, -1, &noResponse).empty()) return nullptr;
    int32_t setby = 0;
    uint32_t major = 0, minor = 0, patch = 0, state = 0, number = 0;
    std::string error;
    m_key(error, m_keyContext != nullptr ? m_keyContext : m_context, code, &setby, &major, &minor, &patch,
          &state, &number);
    // A failure is not cached, so the next call for this code asks the device again. A key that
    // was read stays in m_keys until Reset.
    if (!error.empty()) return nullptr;
    CCompatKey& key = m_keys[code];
    key.setby = setby;
    key.minimum.code = code;
    key.minimum.version.Set(static_cast<int32_t>(major), static_cast<int32_t>(minor),
                            static_cast<int32_t>(patch), state, number);
    return &key;
}

// Takes the compatibility block itself and stops at the first requirement that is not met. Without
// a block there is nothing to require, and the file passes.
std::string CCompatChecker::CheckParametersFile(const CXmlNode* compatibility) {
    if (compatibility == nullptr) return std::string();
    int format = compatibility->GetAttributeInt("FormatType", 1);
    if (format > 1) return "COMPATIBILITY FormatType " + std::to_string(format) + " not supported";

    for (const CXmlNode* item : compatibility->Children()) {
        if (item->Name().empty() || item->Name()[0] == '!' || item->Name()[0] == '?') continue;
        CIdentity wanted;
        wanted.code = item->GetAttributeInt("CmpKey", 0);
        if (CIdentity::IsValidCode(wanted.code)) {
            wanted.version.Set(item->GetAttributeInt("Major", -1), item->GetAttributeInt("Minor", -1),
                               item->GetAttributeInt("Patch", -1),
                               static_cast<uint32_t>(item->GetAttributeInt("PreStatus", 0)),
                               static_cast<uint32_t>(item->GetAttributeInt("PreNumber", 0)));
        } else {
            wanted.version.Set(item->GetAttributeInt("MinRev", 0), 0, 0, 0, 0);
        }
        bool older = false;
        const CIdentity* device = FindComponent(wanted, &older);
        if (device == nullptr)
            return "Parameters file requires " + wanted.GetDescription() + ", device hasn't it";
        if (older) {
            return "Parameters file requires " + wanted.GetDescription() + ", device has " +
                   device->GetDescription();
        }
    }
    return std::string();
}

// Works the other way round from CheckParametersFile: the node lists what the target device
// demands, and this checker has to hold the components of the device the parameters came from.
std::string CCompatChecker::CheckDeviceRequirements(const CXmlNode* node) {
    std::vector<CIdentity> requirements;
    ReadCompatibilityData(node, requirements);
    for (const CIdentity& wanted : requirements) {
        bool older = false;
        const CIdentity* source = FindComponent(wanted, &older);
        if (source == nullptr) {
            return "Device requires " + wanted.GetDescription() +
                   ", the parameters come from a different device.";
        }
        if (older) {
            return "Device requires " + wanted.GetDescription() +
                   ", the parameters come from a device with " + source->GetDescription();
        }
    }
    return std::string();
}

// Checks in both directions: first what the package demands of the device, then, through the
// device's own keys, what the device demands of the package's components.
std::string CCompatChecker::CheckFirmware(const CXmlDocument& package) {
    const CXmlNode& root = package.Root();
    if (const CXmlNode* compatibility = ChildNamed(&root, "Compatibility")) {
        for (const CXmlNode* entry : compatibility->Children()) {
            if (entry->Name().empty() || entry->Name()[0] == '!' || entry->Name()[0] == '?') continue;
            CIdentity wanted(entry);
            bool older = false;
            const CIdentity* device = FindComponent(wanted, &older);
            // A component the device lacks is no obstacle here, unlike in CheckParametersFile;
            // only one that is present and too old stops the package.
            if (device == nullptr || !older) continue;
            int32_t setby = entry->GetAttributeInt("setby", 0);
            CIdentity setter;
            setter.code = setby;
            // The setter is looked up only to put its role into the message. If the device does
            // not have it, the number stands alone.
            const CIdentity* setterDevice = FindComponent(setter, nullptr);
            std::string roleWord = setterDevice ? GetRoleText(setterDevice->GetRole()) : std::string();
            return "firmware:" + roleWord + std::to_string(setby) + " requires " +
                   WithDeviceRole(wanted, device).GetDescription() + ", device has " +
                   device->GetDescription();
        }
    }
    return CheckPackageComponent(ChildNamed(&root, "Component"), 0);
}

std::string CCompatChecker::CheckPackageComponent(const CXmlNode* component, int depth) {
    if (component == nullptr || depth > kMaxPackageDepth) return std::string();
    // Package components carry their identity in an "Identity" child; a bare nested "Component"
    // is read as the identity itself.
    const CXmlNode* identityNode = ChildNamed(component, "Identity");
    // The outermost component without an "Identity" child is not checked itself, but its nested
    // components still are.
    if (identityNode == nullptr && depth > 0) identityNode = component;
    if (identityNode != nullptr) {
        std::string error = CheckAgainstKey(CIdentity(identityNode));
        if (!error.empty()) return error;
    }
    if (const CXmlNode* components = ChildNamed(component, "Components")) {
        for (const CXmlNode* child : components->Children()) {
            if (child->Name() != "Component") continue;
            std::string error = CheckPackageComponent(child, depth + 1);
            if (!error.empty()) return error;
        }
    }
    return std::string();
}

std::string CCompatChecker::CheckAgainstKey(const CIdentity& identity) {
    if (!identity.IsValid()) return std::string();
    const CCompatKey* key = GetKey(identity.code);
    if (key == nullptr || key->setby < 1) return std::string();
    // The comparison is strict: with a minimum of 2.0, a package component 2.0 passes and 1.5 is
    // refused. Components without a key, or with a setby below 1, have passed already.
    if (!key->minimum.IsVersionGreater(identity)) return std::string();

    const CIdentity* device = FindComponent(identity, nullptr);
    CIdentity setter;
    setter.code = key->setby;
    const CIdentity* setterDevice = FindComponent(setter, nullptr);
    std::string roleWord = setterDevice ? GetRoleText(setterDevice->GetRole()) : std::string();
    return "device:" + roleWord + std::to_string(key->setby) + " requires " +
           WithDeviceRole(key->minimum, device).GetDescription() + ", found " +
           WithDeviceRole(identity, device).GetDescription();
}

// Unknown version parts are written out as -1 and not omitted. The element's value is the
// description for a human reader.
void CCompatChecker::WriteIdentity(const CIdentity& identity, CXmlNode* element) {
    if (element == nullptr) return;
    element->SetAttributeInt("Role", identity.GetRole());
    element->SetAttributeInt("Code", identity.code);
    element->SetAttributeInt("Major", identity.version.major);
    element->SetAttributeInt("Minor", identity.version.minor);
    element->SetAttributeInt("Patch", identity.version.patch);
    element->SetAttributeInt("PreStatus", static_cast<int32_t>(identity.version.preState));
    element->SetAttributeInt("PreNumber", static_cast<int32_t>(identity.version.preNumber));
    element->SetValue(identity.GetDescription());
}

// Takes the parent of the "COMPATIBILITY" block, and null is allowed. Results are appended, so the
// caller decides whether the list starts empty. A block without FormatType is read in the older
// layout with HwCode and SwCode.
void CCompatChecker::ReadCompatibilityData(const CXmlNode* node, std::vector<CIdentity>& identities) {
    const CXmlNode* block = ChildNamed(node, "COMPATIBILITY");
    if (block == nullptr) return;
    const int format = block->GetAttributeInt("FormatType", 0);
    for (const CXmlNode* data : block->Children()) {
        if (data->Name() != "DATA") continue;
        CIdentity identity;
        if (format >= 1) {
            identity.code = data->GetAttributeInt("CmpKey", 0);
            int32_t minRev = data->GetAttributeInt("MinRev", -1);
            if (minRev >= 0) identity.version.Set(minRev, -1, -1, 0, 0);
            int32_t major = data->GetAttributeInt("major", 0);
            // A positive major replaces what MinRev gave: MinRev 3 with major 4 and minor 2 yields
            // 4.2 with an unknown patch. With MinRev alone the requirement is just major 3.
            if (major > 0) {
                auto nonNegative = [data](const char* name) {
                    // A negative number would turn into a huge one in the cast to unsigned, so it
                    // is raised to 0 first.
                    return std::max(0, data->GetAttributeInt(name, 0));
                };
                int32_t minor = data->GetAttributeInt("minor", -1);
                int32_t patch = data->GetAttributeInt("patch", -1);
                identity.version.Set(major, minor < 0 ? -1 : minor, patch < 0 ? -1 : patch,
                                     static_cast<uint32_t>(nonNegative("prestatus")),
                                     static_cast<uint32_t>(nonNegative("prenumber")));
            }
        } else {
            int32_t minRev = data->GetAttributeInt("MinRev", 0);
            int32_t hardware = data->GetAttributeInt("HwCode", 0);
            int32_t software = data->GetAttributeInt("SwCode", 0);
            // If both codes are given, the hardware code wins and the software code is ignored.
            if (hardware != 0) {
                identity.Set(hardware, minRev, -1, -1, kRoleHardware);
            } else if (software != 0) {
                identity.Set(software, minRev, -1, -1, kRoleFirmware);
            }
        }
        if (identity.IsValid()) identities.push_back(identity);
    }
}

// Null components stands for the main document; the recursion passes only real "Components"
// elements, so it cannot start over from the root. Each item is given a pointer to its node, and
// for the main document that node is gone after the next Reset, so the tree has to be filled again
// then.
void CCompatChecker::FillTree(CCompatTreeCtrl* tree, CCompatTreeCtrl::Item parent,
                              const CXmlNode* components) const {
    if (tree == nullptr) return;
    if (components == nullptr) components = &m_documents[0]->Root();
    for (const CXmlNode* component : components->Children()) {
        if (component->Name() != "Component") continue;
        CCompatTreeCtrl::Item item =
            tree->InsertItem(CIdentity(component).GetFullText(false), parent, component);
        if (const CXmlNode* nested = ChildNamed(component, "Components")) FillTree(tree, item, nested);
    }
}

void CCompatChecker::AppendReport(std::string& text, int indent, const CXmlNode* components) const {
    if (components == nullptr) components = &m_documents[0]->Root();
    for (const CXmlNode* component : components->Children()) {
        if (component->Name() != "Component") continue;
        // A negative indent would become an enormous length in the cast to size_t, so it counts as
        // 0. Each nested level adds three blanks: 0, 3, 6.
        text += std::string(static_cast<size_t>(std::max(0, indent)), ' ') +
                CIdentity(component).GetFullText(true) + "\r\n";
        if (const CXmlNode* nested = ChildNamed(component, "Components"))
            AppendReport(text, indent + 3, nested);
    }
}

}  // namespace foundation
