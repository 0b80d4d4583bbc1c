// The drive configuration of the connected node: identity words, device group and flags, bus
// type, and the program's client section cut down by the drive's named conditions.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "drive/PlainParamFile.h"
#include "drive/Qd.h"
#include "drive/VersionRequirements.h"
#include "engine/Main.h"
#include "engine/ParameterRenameTable.h"
#include "foundation/BrandList.h"
#include "foundation/ProgramFolders.h"
#include "foundation/XmlAttribute.h"
#include "platform/Prompt.h"

namespace drive {

using namespace foundation;

namespace {

constexpr const char* kCorrupted = "Configuration file corrupted: ";
constexpr const char* kClientName = "Orvalis";

// Splits at commas and skips blank pieces, so "1,,2" gives {1, 2} and an empty text gives no
// values. Each pass moves start past the comma found, or past the end when none is left, which
// ends the loop.
std::vector<int32_t> ParseList(const std::string& text) {
    std::vector<int32_t> values;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::string piece = text.substr(start, comma - start);
        if (piece.find_first_not_of(" \t") != std::string::npos)
            values.push_back(ParseConditionNumber(piece));
        start = comma + 1;
    }
    return values;
}

// A missing BUS node gives 1, while a node whose type is not in the list gives 8, so callers can
// tell the two apart. CAN splits by its format attribute: 0 or absent gives 2, anything else 3.
int BusTypeCode(const CXmlNode* bus) {
    if (!bus) return 1;
    // Descriptions write the type in any case ("EtherCAT").
    std::string type = bus->GetAttribute("Type");
    // Plain ASCII upper-casing, independent of the locale: "EtherCAT" becomes "ETHERCAT" and gives
    // 6.
    for (char& c : type)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (type == "CAN") return bus->GetAttributeInt("format", 0) != 0 ? 3 : 2;
    if (type == "MB485") return 4;
    if (type == "PROFIBUS") return 5;
    if (type == "ETHERCAT") return 6;
    if (type == "PROFINET") return 7;
    if (type == "NONE") return 10;
    return 8;
}

// A client with the program's own name wins wherever it stands in the list; otherwise the first
// Client element serves. Null means there is no ClientList or no Client in it.
const CXmlNode* FindClient(const CXmlNode& root) {
    const CXmlNode* list = root.FindNode("ClientList");
    if (!list) return nullptr;
    const CXmlNode* first = nullptr;
    for (const CXmlNode* child : list->Children()) {
        if (child->Name() != "Client") continue;
        if (child->GetAttribute("name") == kClientName) return child;
        if (!first) first = child;
    }
    return first;
}

}  // namespace

// Tries decimal first. For "0x1F" strtoll stops at the x and gives 0, which leads to the
// hexadecimal branch and 31. Only the lower-case prefix is recognised, and text without a leading
// number gives 0.
int32_t ParseConditionNumber(const std::string& text) {
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // Going through uint32_t keeps the low 32 bits, so a mask written as 4294967295 becomes -1,
    // the same bits as a cell holding 0xFFFFFFFF.
    if (value != 0) return static_cast<int32_t>(static_cast<uint32_t>(value));
    const size_t at = text.find_first_not_of(" \t");
    if (at != std::string::npos && text.compare(at, 2, "0x") == 0)
        return static_cast<int32_t>(static_cast<uint32_t>(std::strtoull(text.c_str() + at + 2, nullptr, 16)));
    return 0;
}

// The pointer leads into configuration_, which LoadConfiguration clears and refills, so it must
// not be kept across a load. It is null when the loaded client has no Data node.
const CXmlNode* CQd::DriveData() const {
    return configuration_.Root().FindNode("Data");
}

// Walks down through And and Or to the cells. The map holds one entry per name, so a cell used by
// several conditions is read from the drive once.
void CQd::CollectConditionCells(const CXmlNode& node) {
    if (node.Name() == "Cell") {
        conditionCells_.emplace(node.GetAttribute("name"), 0);
    } else if (node.Name() == "And" || node.Name() == "Or") {
        for (const CXmlNode* child : node.Children()) CollectConditionCells(*child);
    }
}

// Works only on values already held in conditionCells_ and conditionResults_ and never reads the
// drive. An unknown element, or a cell that was not collected, counts as false.
bool CQd::EvaluateCondition(const CXmlNode& node) const {
    const std::string& kind = node.Name();
    if (kind == "Cell") {
        const auto cell = conditionCells_.find(node.GetAttribute("name"));
        if (cell == conditionCells_.end()) return false;
        int32_t value = cell->second;
        // The mask comes before every comparison: a cell of 0x13 with mask "0x0F" is compared as
        // 3, so value="1,3" holds.
        if (const CXmlAttribute* mask = node.FindAttribute("mask"))
            value &= ParseConditionNumber(mask->Value());
        // The first attribute present, in the order value, not, gt, lt, decides alone; the ones
        // after it are not looked at.
        if (const CXmlAttribute* list = node.FindAttribute("value")) {
            for (int32_t v : ParseList(list->Value()))
                if (v == value) return true;
            return false;
        }
        // The reverse of the value list: an empty list holds here, whereas an empty value list
        // fails.
        if (const CXmlAttribute* list = node.FindAttribute("not")) {
            for (int32_t v : ParseList(list->Value()))
                if (v == value) return false;
            return true;
        }
        if (const CXmlAttribute* gt = node.FindAttribute("gt"))
            return value > ParseConditionNumber(gt->Value());
        if (const CXmlAttribute* lt = node.FindAttribute("lt"))
            return value < ParseConditionNumber(lt->Value());
        return false;
    }
    if (kind == "And") {
        // Stops at the first child that fails; without children the result is true, and for Or
        // below it is false.
        for (const CXmlNode* child : node.Children())
            if (!EvaluateCondition(*child)) return false;
        return true;
    }
    if (kind == "Or") {
        for (const CXmlNode* child : node.Children())
            if (EvaluateCondition(*child)) return true;
        return false;
    }
    if (kind == "Not") {
        // Only the first child is negated, and a Not without children holds.
        const auto children = node.Children();
        return children.empty() || !EvaluateCondition(*children.front());
    }
    if (kind == "Cond") {
        // Refers to another condition by name. Results are filled in document order after a clear,
        // so a condition can only build on those standing before it; a later or unknown name
        // counts as false.
        const auto result = conditionResults_.find(node.GetAttribute("name"));
        return result != conditionResults_.end() && result->second != 0;
    }
    return false;
}

// Rebuilds all results from the current cell values. The children of a Cond are joined as by And,
// so one without children holds. When a name occurs twice the later result replaces the earlier,
// though conditions between the two have already used the first.
void CQd::EvaluateConditions(const CXmlNode& conditions) {
    conditionResults_.clear();
    for (const CXmlNode* cond : conditions.Children()) {
        if (cond->Name() != "Cond" || !cond->FindAttribute("name")) continue;
        bool holds = true;
        for (const CXmlNode* child : cond->Children())
            if (!EvaluateCondition(*child)) {
                holds = false;
                break;
            }
        conditionResults_[cond->GetAttribute("name")] = holds ? 1 : 0;
    }
}

// Copies a node and its subtree, leaving out what a false condition rules out. A _cond naming an
// unknown condition counts as false. On false the destination is untouched, so a refused client
// leaves the configuration empty and the load ends at the missing Data node.
bool CQd::CopyIfCondition(const CXmlNode& source, CXmlNode& destination) const {
    if (const CXmlAttribute* cond = source.FindAttribute("_cond")) {
        const auto result = conditionResults_.find(cond->Value());
        if (result == conditionResults_.end() || result->second == 0) return false;
    }
    destination.SetName(source.Name());
    destination.SetValue(source.Value());
    // The _cond attribute has done its work by now and is not carried into the copy.
    for (const CXmlAttribute* attribute : source.Attributes())
        if (attribute->Name() != "_cond") destination.SetAttribute(attribute->Name(), attribute->Value());
    for (const CXmlNode* child : source.Children()) {
        // The child is added before its condition is known, so a refused one must be removed
        // again, or an empty element of that name would stay behind.
        CXmlNode* copy = destination.AddChild(child->Name());
        if (!CopyIfCondition(*child, *copy)) copy->Remove();
    }
    return true;
}

// Reads every condition cell in one pass of the engine's own group.
void CQd::ReadConditionCells() {
    // The group is handed the address of each value, so the vector must be complete before the
    // first read is added: growing it afterwards would move the values. Each starts at 0 and keeps
    // that if the read writes nothing.
    std::vector<std::pair<std::string, uint32_t>> values;
    values.reserve(conditionCells_.size());
    for (const auto& cell : conditionCells_) values.emplace_back(cell.first, 0);
    ClearEngineGroup();
    for (auto& value : values) AddReadToEngineGroup(value.first, &value.second, 4);
    ExecuteEngineGroup();
    for (const auto& value : values) conditionCells_[value.first] = static_cast<int32_t>(value.second);
}

// Returns 0 when loaded, 1 without a client, 2 without Data, 3 when unmet requirements were not
// accepted, and 6 without a device group. state_ is filled along the way, so after a nonzero
// result it can mix new values with those of the previous load.
int CQd::LoadConfiguration(CXmlDocument& answer) {
    Mine().text.clear();
    const CXmlNode& root = answer.Root();
    state_.sw = static_cast<uint32_t>(root.GetAttributeInt("sw", 0));
    state_.hw = static_cast<uint32_t>(root.GetAttributeInt("hw", 0));
    state_.swVer = static_cast<uint32_t>(root.GetAttributeInt("sw_ver", 0));
    // The default of 2 keeps a missing attribute from counting as boot. The Type node further down
    // can still turn the flag on, but nothing there turns it off.
    state_.bootOnly = root.GetAttributeInt("boot", 2) == 1;
    const CXmlNode* description = root.FindNode("Description");
    state_.description = description ? description->Value() : std::string();

    // The text is stored even when no box is shown, so a silent caller can still find the reason.
    auto corrupted = [this](const char* what, bool show) {
        Mine().text = std::string(kCorrupted) + what;
        if (show)
            platform::Prompts().MessageBox(Mine().text, kProgramName,
                                           platform::MB_OK | platform::MB_ICONERROR);
    };
    const CXmlNode* client = FindClient(root);
    if (!client) {
        corrupted("missing 'Client' node", true);
        return 1;
    }

    // Cells and results of the previous description must go first, or its cells would be read from
    // this drive too.
    configuration_.Root().Clear();
    conditionCells_.clear();
    conditionResults_.clear();
    if (const CXmlNode* conditions = client->FindNode("Conditions")) {
        for (const CXmlNode* cond : conditions->Children())
            if (cond->Name() == "Cond")
                for (const CXmlNode* child : cond->Children()) CollectConditionCells(*child);
        // The conditions' cells come from the drive: off the window thread, as the connect's other reads.
        if (!conditionCells_.empty()) OffWindow([this] { ReadConditionCells(); });
        // Must stand between the read and the copy: it needs the fresh cell values, and
        // CopyIfCondition looks only at the results made here.
        EvaluateConditions(*conditions);
        // Held in memory only: the pages read the description from here.
        CopyIfCondition(*client, configuration_.Root());
    } else {
        // Without a Conditions block nothing is filtered and the client is taken whole.
        configuration_.Root().Copy(client);
        configuration_.Root().SetName(client->Name());
    }

    std::string advice;
    if (!IsOffline()) {
        // The advice serves both outcomes: with unmet requirements it opens the question below,
        // with met ones it is shown as a warning near the end.
        const bool met = CheckClientRequirements(*client, advice);
        if (!met) {
            // Starting from Cancel means that a silent load with unmet requirements ends with 3
            // without asking.
            int answerButton = platform::IDCANCEL;
            if (!silent_) {
                const std::string text =
                    advice + "\nIt is highly recommended to update " + kProgramName +
                    " before performing any operations on the device!\nAlternatively you can change the "
                    "firmware version.\n\nProceed anyway?";
                answerButton = platform::Prompts().MessageBox(
                    text, std::string(kProgramName) + " incompatibility",
                    platform::MB_YESNOCANCEL | platform::MB_ICONERROR | platform::MB_DEFBUTTON2);
            }
            // Only Yes goes on. The second button, No, is the default, so a hasty Enter does not
            // proceed.
            if (answerButton != platform::IDYES) return 3;
            // The user has just read and accepted this text; clearing it keeps the later warning
            // from showing it again.
            advice.clear();
        }
    }

    const CXmlNode* data = DriveData();
    if (!data) {
        corrupted("missing 'Data' node", true);
        return 2;
    }

    const CXmlNode* type = data->FindNode("Type");
    if (type && type->Value() == "boot") state_.bootOnly = true;
    state_.className = type ? type->GetAttribute("Class", "stepper") : std::string("stepper");
    // 0 stands for no group, so a description without a Type node or without its group attribute
    // ends below with 6.
    const int32_t group = type ? type->GetAttributeInt("group", 0) : 0;
    state_.group = group;
    if (group == 0) {
        corrupted("missing group type attribute", !silent_);
        return 6;
    }
    // The flags overlap: group 11 sets newNaming, group17812 and the stand-alone default together,
    // while group 10 sets none of these.
    state_.group4 = group == 4;
    state_.group5 = group == 5;
    state_.newNaming = group == 11 || group == 12;
    state_.group236 = group == 2 || group == 3 || group == 6;
    state_.group17812 = group == 1 || group == 7 || group == 8 || group == 11 || group == 12;

    // The group gives only the default. A StandAlone node overrides it both ways: group 3 with
    // Type 0 is not stand-alone, group 1 with Type 1 is.
    static const std::set<int32_t> kStandAloneGroups = {3, 6, 7, 11, 12};
    state_.standAlone = kStandAloneGroups.count(group) != 0;
    if (const CXmlNode* standAlone = data->FindNode("StandAlone"))
        state_.standAlone = standAlone->GetAttributeInt("Type", 0) == 1;
    // Drives of the newer naming know some variables under new names: the rename list lets a
    // description or a caller still name them by the old ones. Older drives use the old names.
    if (!state_.newNaming)
        engine::ParameterRenames().Clear();
    else if (engine::ParameterRenames().Size() == 0)
        LoadParameterAliases();
    const CXmlNode* io = data->FindNode("Digital_IO");
    state_.digitalIoFunctions = io && io->GetAttributeBool("Functions", false);
    const CXmlNode* inertia = data->FindNode("Inertia");
    state_.relativeInertia = inertia && inertia->GetAttributeBool("Relative", false);
    const CXmlNode* analog = data->FindNode("AnalogInput");
    state_.analogInputType = analog ? analog->GetAttributeInt("Type", 0) : 0;
    state_.busType = BusTypeCode(data->FindNode("BUS"));

    // Reset on every load, so nothing is left from the previous drive when there is no Archive
    // node or no loader.
    menuInputs_.archive = 0;
    // The supply unit's own menu rules (its class names it).
    menuInputs_.supplyUnit = state_.className == "supply";
    if (const CXmlNode* archive = data->FindNode("Archive"); archive && archiveLoader_)
        archiveLoader_(*archive);

    // Only group 10 fills these maps, and filling adds to them, so they are emptied for every
    // drive.
    state_.stateTexts.clear();
    state_.controlModeTexts.clear();
    state_.statusWordCell = "statusword";
    if (group == 10) {
        state_.controlModeCell = "ControlMode";
        // A list without a name attribute leaves the default cell in place. If two El entries
        // share a Value, the later text wins.
        auto readEnum = [](const CXmlNode* list, std::string& cell, std::map<int32_t, std::string>& map) {
            if (!list) return;
            if (const CXmlAttribute* name = list->FindAttribute("name")) cell = name->Value();
            for (const CXmlNode* el : list->Children())
                if (el->Name() == "El") map[el->GetAttributeInt("Value", 0)] = el->GetAttribute("Text");
        };
        readEnum(data->FindNode("Extra\\Enums\\States"), state_.statusWordCell, state_.stateTexts);
        readEnum(data->FindNode("Extra\\Enums\\ControlModes"), state_.controlModeCell,
                 state_.controlModeTexts);
    }
    if (!advice.empty() && !silent_)
        platform::Prompts().MessageBox(advice, std::string(kProgramName) + " not updated",
                                       platform::MB_OK | platform::MB_ICONWARNING);

    // Index order is shared with kGroups below: entry 3, "DriveAlarm", is what an ERROR in
    // "FRetentiveErrors" replaces. Reordering one array means reordering the other.
    static const char* const kDefaults[4] = {"DriveDynamicWarning", "DriveWarning", "DriveDynamicAlarm",
                                             "DriveAlarm"};
    for (int i = 0; i < 4; ++i) state_.errorWordCells[i] = kDefaults[i];
    if (const CXmlNode* errors = data->FindNode("ERRORLIST")) {
        static const char* const kGroups[4] = {"WDynamicErrors", "WRetentiveErrors", "FDynamicErrors",
                                               "FRetentiveErrors"};
        for (const CXmlNode* outer : errors->Children()) {
            if (outer->Name() != "GROUP") continue;
            const std::string outerName = outer->GetAttribute("name");
            if (outerName != "WarningErrors" && outerName != "FaultErrors") continue;
            for (const CXmlNode* inner : outer->Children()) {
                if (inner->Name() != "GROUP") continue;
                for (int i = 0; i < 4; ++i) {
                    if (inner->GetAttribute("name") != kGroups[i]) continue;
                    // The first ERROR of the group gives the cell for the whole group; a group
                    // without one keeps the default.
                    for (const CXmlNode* error : inner->Children())
                        if (error->Name() == "ERROR") {
                            state_.errorWordCells[i] = error->GetAttribute("address");
                            break;
                        }
                }
            }
        }
    }
    // Variables and I/O lists: a description without them still connects.
    ReadDriveSetup();
    return 0;
}

// Takes new cell values from the caller and tells whether any condition turned out differently. A
// cell going from 1 to 2 under gt="0" changes no result and gives false. The configuration itself
// is not filtered again here.
bool CQd::ReadConditions(const std::vector<std::pair<std::string, int32_t>>& cells) {
    const CXmlNode* conditions = configuration_.Root().FindNode("Conditions");
    if (!conditions) return false;
    bool changed = false;
    for (const auto& [name, value] : cells) {
        const auto cell = conditionCells_.find(name);
        // Cells no condition uses, and values that stayed the same, cost no evaluation.
        if (cell == conditionCells_.end() || cell->second == value) continue;
        cell->second = value;
        changed = true;
    }
    if (!changed) return false;
    // A copy is needed because EvaluateConditions clears the map before filling it.
    const std::map<std::string, int32_t> before = conditionResults_;
    EvaluateConditions(*conditions);
    return before != conditionResults_;
}

// ---- compatible descriptions -------------------------------------------------------------------

namespace {

// Searches depth first, starting with the node itself, and returns the first block found or null.
// The pointer is into the caller's tree and lives no longer than that.
const CXmlNode* FindCompatibilityBlock(const CXmlNode& node) {
    if (node.Name() == "COMPATIBILITY") return &node;
    for (const CXmlNode* child : node.Children())
        if (const CXmlNode* found = FindCompatibilityBlock(*child)) return found;
    return nullptr;
}

std::filesystem::path EntryFile(const CXmlNode& entry) {
    return VocabularyEntryFile(entry);
}

// A missing hw or sw reads as -1, that is 0xFFFFFFFF, so it does not match ordinary numbers.
// Entries with a nonzero build are left out; a missing build counts as 0.
bool Matches(const CXmlNode& entry, uint32_t hardware, uint32_t software) {
    return static_cast<uint32_t>(entry.GetAttributeInt("hw", -1)) == hardware &&
           static_cast<uint32_t>(entry.GetAttributeInt("sw", -1)) == software &&
           entry.GetAttributeInt("build", 0) == 0;
}

// Loads the entry's file and asks the test; the document keeps the block for the caller.
bool Accepts(const CXmlNode& entry, const CQd::CompatibilityTest& accepts, CXmlDocument& file) {
    // A file that does not load only rules out its own entry; the callers go on with the next.
    if (file.Load(EntryFile(entry).string()) != S_OK) return false;
    // An empty test accepts every file that loads. A given test receives null when the file has no
    // compatibility block and must cope with it.
    return !accepts || accepts(FindCompatibilityBlock(file.Root()));
}

}  // namespace

bool CQd::FindCompatibleDescriptions(uint32_t hardware, uint32_t software, uint32_t,
                                     const CompatibilityTest& accepts, CXmlNode& out) {
    CXmlDocument list;
    if (wnd_.GetVocabularyList(list) <= 0) return false;
    bool any = false;
    for (const CXmlNode* entry : list.Root().Children()) {
        if (!Matches(*entry, hardware, software)) continue;
        CXmlDocument file;
        if (!Accepts(*entry, accepts, file)) continue;
        // The list entry is copied, not the description file, and it is added to whatever out
        // already holds.
        out.AddChild(entry->Name())->Copy(entry);
        any = true;
    }
    return any;
}

// Tries matching entries from the highest sw_ver down and stops at the first accepted one. When it
// returns false, path and compatibility are as the caller left them.
bool CQd::FindConfigurationFile(uint32_t hardware, uint32_t software, uint32_t,
                                const CompatibilityTest& accepts, CXmlDocument& compatibility,
                                std::string& path) {
    CXmlDocument list;
    if (wnd_.GetVocabularyList(list) <= 0) return false;
    // The pointers lead into list, which therefore has to outlive this vector.
    std::vector<const CXmlNode*> order;
    for (const CXmlNode* entry : list.Root().Children()) {
        if (!Matches(*entry, hardware, software)) continue;
        // Before the first one whose version is lower or equal: the later of equals comes first.
        const int32_t version = entry->GetAttributeInt("sw_ver", 0);
        // Versions 3, 5, 5 in the list end up as the second 5, the first 5, then 3.
        auto at = order.begin();
        while (at != order.end() && (*at)->GetAttributeInt("sw_ver", 0) > version) ++at;
        order.insert(at, entry);
    }
    for (const CXmlNode* entry : order) {
        CXmlDocument file;
        if (!Accepts(*entry, accepts, file)) continue;
        path = EntryFile(*entry).string();
        const CXmlNode* block = FindCompatibilityBlock(file.Root());
        // Copied out because the block belongs to file, which ends with this pass of the loop.
        compatibility.Root().Copy(block);
        return true;
    }
    return false;
}

}  // namespace drive
