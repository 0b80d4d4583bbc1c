/*
 * Builds the motor list a drive can choose from, out of the maker's XML database and the user's
 * own motor file, and looks up attributes, formats and enum titles for it. LoadMotorDatabase picks
 * the family that matches the drive, indexes its attributes and formats, then wraps the matching
 * Motor elements in CMotor entries keyed by lower-case id, user motors last. These entries and
 * indexes are raw pointers into the two XML documents, so they must be dropped before a document
 * is reset. The free functions load, convert, check and save the user file without needing a
 * loaded database.
 */
#include "drive/MotorDatabase.h"

#include <cstdio>
#include <set>
#include <sstream>
#include <system_error>

#include "drive/WriteRule.h"
#include "foundation/XmlAttribute.h"
#include "platform/AtomicFile.h"
#include "platform/StringHelpers.h"

using namespace foundation;

namespace drive {

namespace {

using platform::Lower;

// Runs of separators give no empty ids: "c1, c2" ends c1 at the comma, and the space after it
// finds current empty and adds nothing.
std::vector<std::string> SplitIds(std::string_view text) {
    std::vector<std::string> ids;
    std::string current;
    for (char c : text) {
        if (c == ' ' || c == ',' || c == '\t') {
            if (!current.empty()) ids.push_back(std::move(current));
            // A moved-from string has no specified content, so it is cleared before it collects
            // the next id.
            current.clear();
        } else {
            current += c;
        }
    }
    // The last id has no separator after it and would be lost without this.
    if (!current.empty()) ids.push_back(std::move(current));
    return ids;
}

// The component list stays in the element so that a saved user file keeps it; it is no attribute
// of the motor itself.
bool IsComponentList(std::string_view name) {
    return name == "Components" || name == "components";
}

// Destroys the nodes that CMotor entries and the lookup maps point to, so those must be cleared
// first.
void ResetDocument(CXmlDocument& doc) {
    doc.Root().Clear();
    doc.DocumentLevel().Clear();
}

// The root name matters: LoadUserMotorFile takes a file as a valid user file only when its root is
// "Motors".
void MakeEmptyMotors(CXmlDocument& doc) {
    ResetDocument(doc);
    doc.Root().SetName("Motors");
    doc.Root().SetAttribute("version", "1");
}

// Each entry serves twice: as the role's attribute name until a database says otherwise, and as
// the "key" value by which ReadMotorAttributes recognises the role. The position is the index into
// roles_.
const std::array<std::string, 4> kDefaultRoles = {"t", "b", "m", "a"};

}  // namespace

// Component ids are resolved here, once, so the map must be complete before any motor is built. An
// id that is not in the map is skipped, and the listed order is kept because GetAttribute searches
// in that order.
CMotor::CMotor(CXmlNode* motor, const std::map<std::string, CXmlNode*>& componentMap, uint8_t userFlag)
    : user(userFlag), element(motor) {
    const CXmlAttribute* list = motor->FindAttribute("Components");
    if (!list) list = motor->FindAttribute("components");
    if (!list) return;
    for (const std::string& id : SplitIds(list->Value())) {
        auto it = componentMap.find(id);
        if (it != componentMap.end()) components.push_back(it->second);
    }
}

// The motor's own value overrides its components, and among those the first listed wins: with "c1
// c2" both holding "r", the one of c1 is returned. Null when nobody has it.
const CXmlAttribute* CMotor::GetAttribute(std::string_view name) const {
    if (IsComponentList(name)) return nullptr;
    if (const CXmlAttribute* own = element->FindAttribute(name)) return own;
    for (const CXmlNode* component : components) {
        if (const CXmlAttribute* found = component->FindAttribute(name)) return found;
    }
    return nullptr;
}

// Unlike GetAttribute this does not resolve overrides: a name held by both the motor and a
// component appears twice, the motor's own first.
void CMotor::GetAllAttributes(std::vector<const CXmlAttribute*>& attributes) const {
    attributes.clear();
    for (const CXmlAttribute* a : element->Attributes()) {
        if (!IsComponentList(a->Name())) attributes.push_back(a);
    }
    for (const CXmlNode* component : components) {
        for (const CXmlAttribute* a : component->Attributes()) {
            // A component's id names the component and would otherwise pass for a second motor id.
            if (a->Name() != "id") attributes.push_back(a);
        }
    }
}

CMotorDatabase::CMotorDatabase() : roles_(kDefaultRoles) {}

CMotorDatabase::~CMotorDatabase() {
    ClearMotorDatabase();
}

// Empties the entries and indexes but leaves both XML documents alone; LoadMotorDatabase resets
// those itself afterwards.
void CMotorDatabase::ClearMotorDatabase() {
    motors_.clear();
    attrByName_.clear();
    attrByDevice_.clear();
    formats_.clear();
    roles_ = kDefaultRoles;
    familyAttributes_ = nullptr;
}

// Ids match regardless of case because the keys are stored lower-case. The database keeps
// ownership, so the pointer ends with the next clear.
CMotor* CMotorDatabase::FindMotor(std::string_view id) const {
    auto it = motors_.find(Lower(id));
    return it == motors_.end() ? nullptr : it->second.get();
}

CXmlNode* CMotorDatabase::View() const {
    return database_.Root().FindNode("View");
}

// Adds to the indexes without clearing them, so a later call replaces earlier entries of the same
// name or device.
void CMotorDatabase::ReadMotorAttributes(CXmlNode* element) {
    if (!element) return;
    for (CXmlNode* attr : element->Children()) {
        if (attr->Name() != "Attr") continue;
        std::string device = attr->GetAttribute("device");
        if (!device.empty()) attrByDevice_[device] = attr;
        std::string name = attr->GetAttribute("name");
        // An Attr without a name is still reachable by its device, which was indexed above.
        if (name.empty()) continue;
        attrByName_[name] = attr;
        std::string key = attr->GetAttribute("key");
        // For example, key "m" with name "Model" makes roles_[2] "Model", so the role is then read
        // from that attribute.
        for (size_t i = 0; i < kDefaultRoles.size(); ++i) {
            if (key == kDefaultRoles[i]) roles_[i] = name;
        }
    }
}

// Returns an empty string on success, else the text to show. A database that is absent or cannot
// be loaded is no error: the user motors are still read. A wrong root or too new a version returns
// before them.
std::string CMotorDatabase::LoadMotorDatabase(const std::filesystem::path& databaseFolder,
                                              const std::filesystem::path& userFolder,
                                              const MotorDriveInfo& drive) {
    // A filled list is kept as it is; to load for another drive, call ClearMotorDatabase first.
    if (!motors_.empty()) return {};
    ClearMotorDatabase();
    ResetDocument(database_);
    ResetDocument(user_);
    version_ = 0;

    // The maker's shared components; user motors name them too.
    std::map<std::string, CXmlNode*> components;
    // Without a configuration source there is no maker database (never a file of the working folder).
    if (!databaseFolder.empty() && database_.Load(databaseFolder / kDatabaseFile) == S_OK) {
        CXmlNode& root = database_.Root();
        if (root.Name() != "Motors") {
            ResetDocument(database_);
            return "Motors: read file error or not a database motor file";
        }
        version_ = root.GetAttributeInt("version", 0);
        // A missing version counts as 0 and passes, as does 1; 2 is refused.
        if (version_ > 1) {
            ResetDocument(database_);
            return "motor file version greater than Tunova interpreter version. Please install a newer "
                   "version of Tunova";
        }
        CXmlNode* family = nullptr;
        if (CXmlNode* map = root.FindNode("Map")) {
            for (CXmlNode* child : map->Children()) {
                // Without the presence check, an entry lacking "family" would read as 0 and match
                // a drive whose code is 0.
                if (child->FindAttribute("family") &&
                    child->GetAttributeInt("family", 0) == drive.familyCode) {
                    family = child;
                    break;
                }
            }
        }
        std::set<std::string> groups;
        if (family) {
            for (std::string& id : SplitIds(family->GetAttribute("groups"))) groups.insert(std::move(id));
            familyAttributes_ = family->FindNode("Attributes");
            if (familyAttributes_) {
                ReadMotorAttributes(familyAttributes_);
                // Read after the family's own attributes, so a component's Attr wins when both use
                // the same name.
                for (CXmlNode* c : familyAttributes_->Children()) {
                    if (c->Name() == "Component") ReadMotorAttributes(c);
                }
            }
            if (CXmlNode* formats = family->FindNode("Formats")) {
                for (CXmlNode* f : formats->Children()) {
                    if (f->Name() != "Format") continue;
                    std::string name = f->GetAttribute("name");
                    if (!name.empty()) formats_[name] = f;
                }
            }
        }
        // Collected even when no family matched, since user motors may name these components, and
        // before any CMotor is built.
        if (CXmlNode* list = root.FindNode("Components")) {
            for (CXmlNode* c : list->Children()) {
                std::string id = c->GetAttribute("id");
                if (!id.empty()) components[id] = c;
            }
        }
        // Without a matching family there are no groups, and so no maker motors are listed.
        if (!groups.empty()) {
            for (CXmlNode* group : root.Children()) {
                if (group->Name() != "Group" || !groups.count(group->GetAttribute("id"))) continue;
                for (CXmlNode* motor : group->Children()) {
                    if (motor->Name() != "Motor") continue;
                    std::string id = motor->GetAttribute("id");
                    if (id.empty()) continue;
                    motors_[Lower(id)] = std::make_unique<CMotor>(motor, components, 0);
                }
            }
        }
    } else {
        ResetDocument(database_);
    }

    LoadUserMotors(userFolder);
    // The group id in the user file is the family name or the motor class, depending on how this
    // drive selects its motors.
    const std::string& groupId = drive.familyBasedSelection ? drive.familyName : drive.motorClass;
    for (CXmlNode* group : user_.Root().Children()) {
        if (group->Name() != "Group" || group->GetAttribute("id") != groupId) continue;
        for (CXmlNode* motor : group->Children()) {
            if (motor->Name() != "Motor") continue;
            std::string id = motor->GetAttribute("id");
            if (id.empty()) continue;
            // A value that is no number would reach the drive as one: the motor is left out.
            if (!NonNumericMotorAttributes(*motor).empty()) continue;
            auto entry = std::make_unique<CMotor>(motor, components, 1);
            if (drive.familyBasedSelection) {
                const std::string& typeName = RoleName(MotorRole::T);
                if (const CXmlAttribute* type = motor->FindAttribute(typeName)) {
                    // rfind at position 0 tests for the prefix. The change is made in the user
                    // document and is saved with it, so without the test each save and load would
                    // add another "User:".
                    if (type->Value().rfind("User:", 0) != 0) {
                        motor->SetAttribute(typeName, "User:" + type->Value());
                    }
                }
            }
            // Runs after the maker's motors, so a user motor with the same id, in whatever case,
            // takes the maker's place.
            motors_[Lower(id)] = std::move(entry);
        }
        // Only the first group with the wanted id is read.
        break;
    }
    return {};
}

void CMotorDatabase::LoadUserMotors(const std::filesystem::path& userFolder) {
    LoadUserMotorFile(userFolder, user_);
}

bool CMotorDatabase::SaveUserMotors(const std::filesystem::path& userFolder, std::string* error) {
    return SaveUserMotorFile(userFolder, user_, error);
}

// Leaves doc with a "Motors" root in each case, and writes the file when there was no usable one.
void LoadUserMotorFile(const std::filesystem::path& userFolder, CXmlDocument& doc) {
    const std::filesystem::path path = userFolder / CMotorDatabase::kUserFile;
    const bool loaded = doc.Load(path) == S_OK;
    if (loaded && doc.Root().Name() == "Motors") return;

    // A damaged or foreign file is kept aside rather than overwritten: it may hold the user's motors.
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        std::filesystem::path aside = path;
        aside += ".bad";
        std::filesystem::rename(path, aside, ec);
    }
    // A readable file with a foreign root starts empty; the old-format file is tried only when the
    // current one is missing or unreadable.
    if (loaded) {
        MakeEmptyMotors(doc);
    } else {
        std::unique_ptr<CXmlDocument> converted =
            ConvertOldMotorsFile(userFolder / CMotorDatabase::kOldUserFile);
        ResetDocument(doc);
        doc.Root().SetName(converted->Root().Name());
        doc.Root().Copy(&converted->Root());
    }
    // Writing at once lets the next load find a valid file and skip the conversion. A failed save
    // is ignored here, as doc is already usable in memory.
    SaveUserMotorFile(userFolder, doc);
}

// The error and code pointers may be null, and both are written only on failure; code is -1 when
// the system gave no number.
bool SaveUserMotorFile(const std::filesystem::path& userFolder, CXmlDocument& doc, std::string* error,
                       int* code) {
    std::error_code ec;
    // The error code overload keeps this from throwing; a folder that could not be made shows up
    // as the failed save below.
    std::filesystem::create_directories(userFolder, ec);
    const std::filesystem::path path = userFolder / CMotorDatabase::kUserFile;
    if (doc.Save(path) == S_OK) return true;
    // The save tells no reason: the system's comes from opening the file the same way.
    platform::AtomicFileWriter probe;
    std::string reason;
    int number = -1;
    if (!probe.Open(path)) {
        reason = probe.Error();
        number = probe.ErrorCode() != 0 ? probe.ErrorCode() : -1;
    }
    // The probe was opened only for its error, so it is given up without writing anything.
    probe.Abort();
    if (error) *error = reason.empty() ? "Cannot write the user motor file '" + path.string() + "'" : reason;
    if (code) *code = number;
    return false;
}

// Returns the names of the offending attributes, empty when the motor is usable. Blank values
// pass, and names outside the list, such as "b" and "m", are not checked.
std::vector<std::string> NonNumericMotorAttributes(const CXmlNode& motor) {
    // The numbers of the three kinds of user motor: stepper, brushless, integrated motor.
    static const std::set<std::string> kNumeric = [] {
        std::set<std::string> names;
        std::istringstream words(
            "RatedCurrent HoldTorque DetentTorque Inertia Inductance Resistance MotorSensor Sensorresolution "
            "MotorType Poles StallCurrent MotorPeakCurrent TorqueConstant CoggingTorque RatedSpeed "
            "FaultTemperatureThrs MotorTemperatureSensorType MotorFaultTemperatureThrsOhm SensorCode "
            "BrakeDelayTime BrakeResponseTime BrakeType CCWRotation PolePitch "
            "ty p ir im i in r tc tr tm sr sm v pp a f fo fr fs fh ft fp ts to tg il it bs bo bc");
        for (std::string name; words >> name;) names.insert(name);
        return names;
    }();
    std::vector<std::string> bad;
    for (const CXmlAttribute* a : motor.Attributes())
        if (kNumeric.count(a->Name()) != 0 && !platform::Trim(a->Value()).empty() &&
            !ParseFieldNumber(a->Value()))
            bad.push_back(a->Name());
    return bad;
}

int CMotorDatabase::SelectMotor(const MotorSelectionRequest& request, std::vector<uint16_t>& selection,
                                bool familyBasedSelection, IMotorSelectionDialogs& dialogs) const {
    // The request is copied so that filling in the database does not change the caller's; a
    // database the caller chose is kept.
    MotorSelectionRequest withDatabase = request;
    if (!withDatabase.database) withDatabase.database = this;
    if (familyBasedSelection) return dialogs.SelectByFamily(withDatabase, familyAttributes_, selection);
    return dialogs.SelectFromView(withDatabase, View(), selection);
}

std::string CMotorDatabase::GetEnumTitle(const std::string& format, int value) const {
    auto it = formats_.find(format);
    if (it != formats_.end()) {
        for (CXmlNode* item : it->second->Children()) {
            // An Item without "value" would otherwise read as 0 and give its title to that value.
            if (item->Name() == "Item" && item->FindAttribute("value") &&
                item->GetAttributeInt("value", 0) == value) {
                return item->GetAttribute("title");
            }
        }
    }
    // An unknown format or a value without an Item shows as its number, so 7 becomes "7".
    return std::to_string(value);
}

// Goes from the device name to its Attr, then by that Attr's "format" to the Format node; null
// when either step finds nothing.
CXmlNode* CMotorDatabase::FindFormat(const std::string& device) const {
    auto attr = attrByDevice_.find(device);
    if (attr == attrByDevice_.end()) return nullptr;
    auto format = formats_.find(attr->second->GetAttribute("format"));
    return format == formats_.end() ? nullptr : format->second;
}

// Never returns null, and the root is always "Motors": a file already in the new form comes back
// as loaded, and one that is unreadable or of another kind gives an empty list.
std::unique_ptr<CXmlDocument> ConvertOldMotorsFile(const std::filesystem::path& path) {
    auto result = std::make_unique<CXmlDocument>();
    if (result->Load(path) != S_OK) {
        MakeEmptyMotors(*result);
        return result;
    }
    if (result->Root().Name() == "Motors") return result;
    if (result->Root().Name() != "MOTORS_DATA") {
        MakeEmptyMotors(*result);
        return result;
    }
    auto converted = std::make_unique<CXmlDocument>();
    MakeEmptyMotors(*converted);
    CXmlNode* stepper = nullptr;
    CXmlNode* brushless = nullptr;
    if (CXmlNode* motors = result->Root().FindNode("MOTORS")) {
        for (const CXmlNode* old : motors->Children()) {
            if (!old->Name().empty() && old->Name()[0] == '!') continue;  // comments, CDATA
            // A motor without a Class counts as a stepper; any other class than "stepper" goes to
            // the brushless group.
            const bool isStepper = old->GetAttribute("Class", "stepper") == "stepper";
            // A reference to the pointer, so the group made for the first motor of a kind is
            // remembered and reused for the next.
            CXmlNode*& group = isStepper ? stepper : brushless;
            if (!group) {
                group = converted->Root().AddChild("Group");
                group->SetAttribute("id", isStepper ? "stepper" : "brushless");
            }
            CXmlNode* motor = group->AddChild("Motor");
            for (const CXmlAttribute* a : old->Attributes()) {
                // The class is now carried by the group's id, and GUID becomes the "id" without
                // which LoadMotorDatabase skips a motor.
                if (a->Name() == "Class") continue;
                motor->SetAttribute(a->Name() == "GUID" ? "id" : a->Name(), a->Value());
            }
        }
    }
    return converted;
}

// Overwrites whatever the motor holds under these names, so it belongs before the real values are
// set. "b" and "m" start as empty text, the others as numbers.
void InitMotorAttributes(CXmlNode* motor) {
    if (!motor) return;
    motor->SetAttribute("b", "");
    motor->SetAttribute("m", "");
    motor->SetAttribute("ty", "1");
    motor->SetAttribute("il", "1");
    for (const char* key : {"f", "fp", "ts"}) motor->SetAttribute(key, "0");
    for (const char* key : {"p",  "ir", "im", "i",  "in", "r",  "tc", "tr", "tm", "sr", "sm", "v",
                            "pp", "a",  "fo", "fr", "fs", "fh", "ft", "to", "it", "bs", "bo", "bc"}) {
        motor->SetAttribute(key, "0");
    }
}

// Adds to the caller's map without clearing it, a later name replacing an earlier one. The
// pointers stay valid only as long as the element's document keeps those nodes.
void ReadMotorAttributeMap(CXmlNode* element, std::map<std::string, CXmlNode*>& map) {
    if (!element) return;
    for (CXmlNode* child : element->Children()) {
        if (child->Name() != "Attr") continue;
        std::string name = child->GetAttribute("name");
        if (!name.empty()) map[name] = child;
    }
}

}  // namespace drive
