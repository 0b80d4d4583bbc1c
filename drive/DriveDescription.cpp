/*
 * Turns the XML description of a drive into the tables the drive object works with. ReadDriveSetup
 * hands the document's root to ReadDriveSetupFrom, which runs the section readers in a fixed
 * order, passes the unit, system manager and build parts to the host and lets ApplyDefaults fill
 * gaps. Variables and I/O lists go into the CParametri passed in; the other tables stay in
 * CDriveDescription. Its variableIndex holds positions in the CParametri list, so the two must
 * come from the same load. GetControlModes and GetSetupList read single sections on demand and
 * leave the drive's tables alone.
 */
#include "drive/DriveDescription.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <system_error>

#include "drive/Parametri.h"
#include "foundation/BrandList.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"

using namespace foundation;

namespace drive {

namespace {

// A null node gives null, so lookups can be chained without a test at each level. Direct children
// alone are compared, and the first match in document order wins.
const CXmlNode* FirstChild(const CXmlNode* node, const char* name) {
    if (!node) return nullptr;
    for (const CXmlNode* child : node->Children()) {
        if (child->Name() == name) return child;
    }
    return nullptr;
}

// Visits direct children in document order, which decides how duplicates end in the tables filled
// through it: a plain map assignment keeps the last one, a count test before it keeps the first. A
// null node means no calls, so an optional section needs no test by the caller.
template <typename F>
void ForEachChild(const CXmlNode* node, const char* name, F f) {
    if (!node) return;
    for (const CXmlNode* child : node->Children()) {
        if (child->Name() == name) f(*child);
    }
}

// The first "LIST" of DRIVE_SETUP with the given "Name".
const CXmlNode* FindList(const CXmlNode* driveSetup, const std::string& name) {
    if (!driveSetup) return nullptr;
    for (const CXmlNode* child : driveSetup->Children()) {
        if (child->Name() == "LIST" && child->GetAttribute("Name") == name) return child;
    }
    return nullptr;
}

// The comparison is exact, so a missing attribute or a lower-case "in" gives 2.
uint32_t IoModeNumber(const std::string& text) {
    if (text == "IN") return 0;
    if (text == "OUT") return 1;
    return 2;
}

}  // namespace

// Rounds the negated log10 of the factor up to a whole number. 0.01 gives 2; 0.05 gives 1.301, so
// whole is 1, rest is 0.301 and the result is 2. Factors of 1 and above give 0.
int32_t AutoDecimals(double factor) {
    // log10 of 0 is -inf, whose integer part has no int.
    if (!(factor > 0.0) || !std::isfinite(factor)) return 0;
    double d = std::log10(factor);
    if (!(d < 0.0)) return 0;
    double whole = 0.0;
    double rest = std::modf(-d, &whole);
    int32_t decimals = static_cast<int32_t>(whole);
    // The tolerance keeps rounding noise in log10 from adding a decimal: 2.00000001 stays 2.
    if (rest > 0.0001) ++decimals;
    return decimals;
}

int CDriveDescription::ReadDriveSetup(CXmlDocument* document, const std::filesystem::path& descriptionFile,
                                      CParametri& parameters, CDriveDescriptionHost& host) {
    return ReadDriveSetupFrom(document ? &document->Root() : nullptr, descriptionFile, parameters, host);
}

// A missing "VARIABLES" or "IO_SETTINGS" ends the load at once, so what comes later keeps its
// state from before the call: sensors, loop types, motor temperature sensors, build element and
// temporary copy. A reader added below those two tests runs only for descriptions that have both
// sections.
int CDriveDescription::ReadDriveSetupFrom(CXmlNode* rootNode, const std::filesystem::path& descriptionFile,
                                          CParametri& parameters, CDriveDescriptionHost& host) {
    if (!rootNode) return 2;
    const CXmlNode& root = *rootNode;
    const CXmlNode* driveSetup = FirstChild(&root, "DRIVE_SETUP");

    host.ReadUnitDefinitions(driveSetup);
    host.ReadSystemManager(root);
    ReadFirmwareStatus(root);
    ReadErrors(root);

    const CXmlNode* variables = FirstChild(&root, "VARIABLES");
    if (!variables) return 1;
    ReadVariables(*variables, parameters, host);

    const CXmlNode* io = FirstChild(&root, "IO_SETTINGS");
    if (!io) return 1;
    ReadIoSettings(*io, parameters);

    // Emptied here because the readers below only add entries, and ApplyDefaults must judge by
    // what this description supplied.
    sensors.clear();
    loopTypes.clear();
    motorTemperatureSensors.clear();
    ReadLoopTypes(driveSetup);
    ReadSensorCodes(driveSetup);
    ReadMotorTemperatureSensors(driveSetup, host);
    ApplyDefaults(host);

    host.SetBuildElement(root.FindNode("Program\\Build"));

    // The copy is kept while the same file is loaded again. When the path changes, deletion is
    // tried once: a failure does not fail the load, and the path is forgotten either way.
    if (descriptionFile != lastDescriptionFile) {
        lastDescriptionFile = descriptionFile;
        if (!temporaryCopy.empty()) {
            std::error_code ignored;
            std::filesystem::remove(temporaryCopy, ignored);
            temporaryCopy.clear();
        }
    }
    return 0;
}

// A later STATUS with the same Value replaces the earlier message; one without Value is stored
// under 0.
void CDriveDescription::ReadFirmwareStatus(const CXmlNode& root) {
    ForEachChild(FirstChild(&root, "FW_STATUS"), "STATUS", [this](const CXmlNode& status) {
        firmwareStatus[status.GetAttributeInt("Value", 0)] = status.GetAttribute("Message");
    });
}

// Fills one list of texts and two maps from a code to a position in that list, so an error with
// both an item code and a Modbus code shares one text. "ItemErrors" takes precedence: when it
// exists, even empty, "MODBUS\ERRORS" is not read.
void CDriveDescription::ReadErrors(const CXmlNode& root) {
    errorTable.Clear();
    if (const CXmlNode* items = FirstChild(&root, "ItemErrors")) {
        ForEachChild(items, "Error", [this](const CXmlNode& error) {
            size_t index = errorTable.descriptions.size();
            errorTable.descriptions.push_back(error.GetAttribute("descr"));
            auto value = static_cast<uint32_t>(error.GetAttributeInt("value", 0));
            auto modbus = static_cast<uint32_t>(error.GetAttributeInt("modbusvalue", 0));
            // 0 means no code here: an error with value 5 and no modbusvalue goes into itemErrors
            // only.
            if (value != 0) errorTable.itemErrors[value] = index;
            if (modbus != 0) errorTable.modbusErrors[modbus] = index;
        });
        return;
    }
    ForEachChild(root.FindNode("MODBUS\\ERRORS"), "ERROR", [this](const CXmlNode& error) {
        size_t index = errorTable.descriptions.size();
        errorTable.descriptions.push_back(error.GetAttribute("descr"));
        errorTable.modbusErrors[static_cast<uint32_t>(error.GetAttributeInt("value", 0))] = index;
    });
}

// Builds the variable list and two ways into it: variableIndex by title, which stays in the
// object, and byName, which lives only for this call and resolves the SHOW entries. Variables
// without a name or unknown to the host are skipped; of several with the same title the first
// stays.
void CDriveDescription::ReadVariables(const CXmlNode& variables, CParametri& parameters,
                                      CDriveDescriptionHost& host) {
    // A second load must not find the titles of the first one and drop every variable.
    parameters.variables.clear();
    variableIndex.clear();
    std::map<std::string, size_t> byName;
    ForEachChild(&variables, "VARIABLE", [&](const CXmlNode& node) {
        std::string name = node.GetAttribute("Name");
        if (name.empty() || !host.IsVariableKnown(name)) return;
        std::string title = node.GetAttribute("Title", name);
        // The title is the key and falls back to the name when absent, so a name can also collide
        // with another variable's title.
        if (variableIndex.count(title) != 0) {
            if (host.DebugSwitch()) {
                char text[600];
                std::snprintf(text, sizeof text, "Duplicated VARIABLE name '%s'", title.c_str());
                platform::Prompts().MessageBox(text, "Configuration file", platform::MB_OK);
            }
            return;
        }
        auto variable = std::make_unique<Cvariables>();
        variable->name = name;
        variable->title = title;
        variable->unit = platform::Trim(node.GetAttribute("ua"), " \t\r\n");
        double divMult = node.GetAttributeDouble("DivMult", 1.0);
        // A zero or unreadable scale would make every shown value 0 or infinite.
        if (divMult == 0.0 || !std::isfinite(divMult)) divMult = 1.0;
        // The factor is stored as a multiplier: type "M" takes DivMult as it is, other types its
        // reciprocal. DivMult 100 with "D" gives 0.01 and, with NumDec "auto", 2 decimals.
        variable->factor = node.GetAttribute("DivMultType", "M") == "M" ? divMult : 1.0 / divMult;
        std::string numDec = node.GetAttribute("NumDec", "auto");
        if (numDec == "auto") {
            variable->decimals = AutoDecimals(variable->factor);
        } else {
            // Limited to 0 to 15: "20" gives 15, "-3" gives 0, and text without a leading number
            // gives 0 too.
            long decimals = std::strtol(numDec.c_str(), nullptr, 10);
            variable->decimals = static_cast<int32_t>(decimals < 0 ? 0 : (decimals > 15 ? 15 : decimals));
        }
        // Both maps store this position, so sorting the list or removing entries later would make
        // them point at the wrong variable.
        size_t index = parameters.variables.size();
        parameters.variables.push_back(std::move(variable));
        variableIndex[title] = index;
        byName[name] = index;
    });

    const CXmlNode* show = FirstChild(&variables, "SHOW");
    if (!show) return;
    size_t slot = 0;
    for (const CXmlNode* child : show->Children()) {
        if (slot >= 4) break;
        // Nodes without a name, or with one starting with '!' or '?', use up no slot.
        if (child->Name().empty() || child->Name()[0] == '!' || child->Name()[0] == '?') continue;
        // A name that was not loaded still takes its slot, with an empty title, so the entries
        // after it keep their positions.
        auto found = byName.find(child->GetAttribute("Name"));
        shownVariables[slot++] =
            found == byName.end() ? std::string() : parameters.variables[found->second]->title;
    }
}

// Rebuilds the I/O lists, one Cio_List per IO element with its ELEMENT choices. Absent attributes
// often fall back on values read just before, such as Pos on the address, so the order of the
// reads matters.
void CDriveDescription::ReadIoSettings(const CXmlNode& io, CParametri& parameters) {
    debounceTime = io.GetAttributeInt("DebounceTime", 0);
    parameters.ioLists.clear();
    ForEachChild(&io, "IO", [&](const CXmlNode& node) {
        auto list = std::make_unique<Cio_List>();
        list->vocabularyName = node.GetAttribute("VocabularyName");
        // Only the exact text "Digital" gives 0; a missing Type counts as analog.
        list->analog = node.GetAttribute("Type") == "Digital" ? 0 : 1;
        std::string modeText = node.GetAttribute("IoMode");
        list->mode = IoModeNumber(modeText);
        list->address = node.GetAttributeInt("Address", -1);
        list->position = node.GetAttributeInt("Pos", list->address);
        char label[300];
        // Default name for lists without HwName: a digital "IN" at address 3 gives "IN 3:", an
        // analog one "Analog IN 3:". Longer labels are cut at 299 characters.
        std::snprintf(label, sizeof label, list->analog ? "Analog %s %d:" : "%s %d:", modeText.c_str(),
                      list->address);
        list->hardwareName = node.GetAttribute("HwName", label);
        // The mode has to be set by now, since it picks the default: 2 for "OUT", 1 for "IN" and
        // unrecognised modes.
        list->genericCode =
            static_cast<uint32_t>(node.GetAttributeInt("GenericCode", list->mode == 1 ? 2 : 1));
        list->readOnly = node.GetAttributeBool("ReadOnly", false) ? 1 : 0;
        list->lowestHardwareIndex = node.GetAttributeInt("HwMin", -1);
        ForEachChild(&node, "ELEMENT", [&](const CXmlNode& e) {
            auto element = std::make_unique<Cio_ListElement>();
            element->functionCode = static_cast<uint32_t>(e.GetAttributeInt("Code", 0));
            element->mode = IoModeNumber(e.GetAttribute("Mode"));
            element->name = e.GetAttribute("Name");
            element->active = e.GetAttributeBool("Active", false) ? 1 : 0;
            element->debounceAllowed = e.GetAttributeBool("EnableDeBounce", false) ? 1 : 0;
            element->resistance = e.GetAttributeBool("Resistance", false) ? 1 : 0;
            element->correlatedName = e.GetAttribute("CorrelateName");
            element->correlatedAddress = e.GetAttributeInt("CorrelateAddress", -1);
            element->unit = e.GetAttribute("ua");
            // This value, the two scale limits and DivMultType serve only as fallbacks for the
            // device and display fields below. With DivMult 0.1, DivMultType "D" and no display
            // attributes, displayMax becomes 0.1 and displayMin the text "D", so displayMin can
            // hold a scale type as well as a limit.
            double divMult = e.GetAttributeDouble("DivMult", 1.0);
            int32_t scaleMin = e.GetAttributeInt("ScaleMin", 1);
            int32_t scaleMax = e.GetAttributeInt("ScaleMax", 1000);
            std::string divMultType = e.GetAttribute("DivMultType", "M");
            element->reservedOutput = e.GetAttributeInt("ReservedOutput", 0) != 0 ? 1 : 0;
            // Only 1 switches this on, whereas ReservedOutput accepts any number but 0.
            element->exclusive = e.GetAttributeInt("Exclusive", 0) == 1 ? 1 : 0;
            element->lowestHardwareIndex = e.GetAttributeInt("HwMin", 0);
            element->statusText = e.GetAttribute("Status", "none");
            // Falls back on the list's name, which therefore has to be set before the elements are
            // read.
            element->hardwareName = e.GetAttribute("HwName", list->hardwareName);
            element->deviceMin = e.GetAttributeInt("DeviceMin", scaleMin);
            element->deviceMax = e.GetAttributeInt("DeviceMax", scaleMax);
            element->displayMax = e.GetAttributeDouble("DisplayMax", divMult);
            element->displayMin = e.GetAttribute("DisplayMin", divMultType);
            list->elements.push_back(std::move(element));
        });
        parameters.ioLists.push_back(std::move(list));
    });
}

void CDriveDescription::ReadLoopTypes(const CXmlNode* driveSetup) {
    const CXmlNode* loopType = FirstChild(driveSetup, "LoopType");
    if (!loopType) return;
    loopTypeCaption = loopType->GetAttribute("title", "Loop type:");
    ForEachChild(loopType, "El", [this](const CXmlNode& el) {
        // Untitled entries are left out and so do not count towards the two that ApplyDefaults
        // asks for.
        std::string title = el.GetAttribute("title");
        if (!title.empty()) loopTypes[el.GetAttributeInt("value", 0)] = title;
    });
}

// Of two elements with the same Value the later one stays. A missing title or name gets a visible
// placeholder, and the element is still listed.
void CDriveDescription::ReadSensorCodes(const CXmlNode* driveSetup) {
    ForEachChild(FindList(driveSetup, "SensorCode"), "ELEMENT", [this](const CXmlNode& e) {
        CSensorCode sensor;
        sensor.title = e.GetAttribute("Title", "Title missing");
        sensor.mask = e.GetAttributeInt("Mask", 0);
        sensor.value = e.GetAttributeInt("Value", 0);
        sensor.name = e.GetAttribute("Name", "Name missing");
        sensor.phasingType = static_cast<uint8_t>(e.GetAttributeInt("PhasingType", 0));
        ForEachChild(&e, "ITEM_C", [&sensor](const CXmlNode& item) {
            std::string name = item.GetAttribute("Name");
            if (!name.empty()) sensor.items[name] = item.GetAttribute("Value", "0");
        });
        sensors[sensor.value] = std::move(sensor);
    });
}

// Unlike the sensor codes, a repeated Value keeps the first title, and the repeat is reported
// unless the host is silent.
void CDriveDescription::ReadMotorTemperatureSensors(const CXmlNode* driveSetup, CDriveDescriptionHost& host) {
    ForEachChild(FindList(driveSetup, "MotorTemperatureSensorType"), "ELEMENT", [&](const CXmlNode& e) {
        // Narrowed to 16 bits before the duplicate test, so 65537 counts as 1; a missing Value is
        // 1 as well.
        auto value = static_cast<uint16_t>(e.GetAttributeInt("Value", 1));
        std::string title = e.GetAttribute("Title");
        if (title.empty()) title = "code " + std::to_string(value);
        if (motorTemperatureSensors.count(value) != 0) {
            if (!host.Silent()) {
                char text[200];
                std::snprintf(text, sizeof text,
                              "List 'MotorTemperatureSensorType': too many definitions "
                              "for Value '%u'",
                              static_cast<unsigned>(value));
                platform::Prompts().MessageBox(text, "Internal error",
                                               platform::MB_OK | platform::MB_ICONERROR);
            }
            return;
        }
        motorTemperatureSensors[value] = title;
    });
}

void CDriveDescription::ApplyDefaults(CDriveDescriptionHost& host) {
    if (motorTemperatureSensors.empty()) {
        motorTemperatureSensors[0] = "None";
        motorTemperatureSensors[1] = "KTY84";
    }
    // Fewer than two loop types do not count as a list: entries 0 and 1 are then overwritten,
    // while a single entry under another value, such as 5, stays beside them.
    if (loopTypes.size() < 2) {
        loopTypes[0] = "Servo mode";
        loopTypes[1] = "Micro step";
        if (host.FamilyCode() == 12) {
            loopTypes[2] = "Servo mode aux. sensor";
            loopTypes[3] = "Micro step aux. sensor";
        }
    }
}

// Flattens two levels into one entry per OP_MODE, each repeating the title and name of its
// INPUT_REFERENCE; an input without OP_MODE yields nothing. The vector is emptied first, so a
// failed call leaves no old entries.
int CDriveDescription::GetControlModes(const CXmlDocument* document, std::vector<CControlModeEntry>& modes) {
    modes.clear();
    if (!document) return 2;
    const CXmlNode* driveSetup = FirstChild(&document->Root(), "DRIVE_SETUP");
    const CXmlNode* controlMode = FirstChild(driveSetup, "CONTROL_MODE");
    if (!controlMode) return 1;
    ForEachChild(controlMode, "INPUT_REFERENCE", [&modes](const CXmlNode& input) {
        ForEachChild(&input, "OP_MODE", [&](const CXmlNode& op) {
            CControlModeEntry entry;
            entry.inputTitle = input.GetAttribute("Title");
            entry.inputName = input.GetAttribute("Name");
            entry.title = op.GetAttribute("Title");
            entry.type = op.GetAttribute("Type");
            entry.name = op.GetAttribute("Name");
            // Keeps the low 8 bits as a signed number, so 255 and -1 in the file both give -1.
            entry.value = static_cast<int8_t>(static_cast<uint8_t>(op.GetAttributeInt("Value", 0)));
            modes.push_back(std::move(entry));
        });
    });
    return 0;
}

// Fills parallel vectors: the same position in titles, values and names belongs to the same
// ELEMENT. The pointer outputs may be null when not wanted. Outputs are reset before the first
// test, so an early return leaves no old content.
int CDriveDescription::GetSetupList(const CXmlNode* root, const std::string& listName,
                                    std::vector<std::string>& titles, std::vector<std::string>& values,
                                    std::vector<std::string>* names, const char* attributeName,
                                    std::vector<std::string>* attributeValues, const char* listAttributeName,
                                    std::string* listAttributeText) {
    titles.clear();
    values.clear();
    if (names) names->clear();
    if (attributeValues) attributeValues->clear();
    // Lets the caller tell a list or attribute that was not found from an attribute that is
    // present but empty.
    if (listAttributeText) *listAttributeText = "nonexistent";
    if (!root) return 2;
    const CXmlNode* driveSetup = FirstChild(root, "DRIVE_SETUP");
    if (!driveSetup) return 1;
    if (!FirstChild(driveSetup, "LIST")) return 1;
    const CXmlNode* list = FindList(driveSetup, listName);
    // An unknown list name gives 0 with empty vectors, so callers must check the size as well as
    // the result.
    if (!list) return 0;
    if (listAttributeText && listAttributeName) {
        if (list->FindAttribute(listAttributeName))
            *listAttributeText = list->GetAttribute(listAttributeName);
    }
    if (!FirstChild(list, "ELEMENT")) return 1;
    ForEachChild(list, "ELEMENT", [&](const CXmlNode& e) {
        titles.push_back(e.GetAttribute("Title"));
        values.push_back(e.GetAttribute("Value"));
        if (names) names->push_back(e.GetAttribute("Name"));
        // Without attributeName this vector stays empty and does not run parallel to titles.
        if (attributeValues && attributeName)
            attributeValues->push_back(e.GetAttribute(attributeName, "0x0"));
    });
    return 0;
}

// The brand and its nFw number together select the folder; an item without a brand never consults
// the brand list.
std::string GetXmlFilePath(const foundation::CXmlNode& item) {
    const std::string brand = item.GetAttribute("brand");
    std::string folder;
    if (!brand.empty())
        folder = foundation::GetBrandList().GetBrandFolder(brand.c_str(), item.GetAttributeInt("nFw", 0));
    // Without a folder the name stays relative: a leading "/" would point at the root folder.
    if (folder.empty()) return item.GetAttribute("file");
    return folder + "/" + item.GetAttribute("file");
}

}  // namespace drive
