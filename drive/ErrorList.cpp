/*
 * Turns an ERRORLIST tree into a flat list of error definitions, each with its address, mask,
 * value and two flags. Loading picks the tree: the list in the drive description wins, and the
 * built-in text is parsed only when the description has none. The chosen node is borrowed, either
 * from the caller's description or from the document kept in the object, so a description must
 * outlive the list loaded from it.
 */
#include "drive/ErrorList.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "foundation/XmlNode.h"
#include "platform/Folders.h"

namespace drive {
namespace {

// Base 0 lets the text choose its radix: "16" and "0x10" both give 16, while "010" gives 8. Text
// that does not start with a number gives 0.
uint32_t NumberAttribute(const foundation::CXmlNode& node, const char* name) {
    const std::string text = node.GetAttribute(name, "0");
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

}  // namespace

std::vector<ErrorDefinition> ReadErrorDefinitions(const foundation::CXmlNode& errorList) {
    struct Role {
        const char* outer;
        const char* inner;
        bool fault, retentive;
    };
    // The flags come from the pair of group names, not from the entry: FaultErrors with
    // FRetentiveErrors sets both. A pair outside this table adds nothing.
    static const Role kRoles[] = {{"WarningErrors", "WDynamicErrors", false, false},
                                  {"WarningErrors", "WRetentiveErrors", false, true},
                                  {"FaultErrors", "FDynamicErrors", true, false},
                                  {"FaultErrors", "FRetentiveErrors", true, true}};
    std::vector<ErrorDefinition> out;
    for (const foundation::CXmlNode* outer : errorList.Children()) {
        if (outer->Name() != "GROUP") continue;
        const std::string outerName = outer->GetAttribute("name", "NoName");
        for (const foundation::CXmlNode* inner : outer->Children()) {
            if (inner->Name() != "GROUP") continue;
            const std::string innerName = inner->GetAttribute("name", "NoName");
            for (const Role& role : kRoles) {
                if (outerName != role.outer || innerName != role.inner) continue;
                for (const foundation::CXmlNode* error : inner->Children()) {
                    if (error->Name() != "ERROR") continue;
                    out.push_back({error->GetAttribute("address", "NoName"), NumberAttribute(*error, "mask"),
                                   NumberAttribute(*error, "value"), role.fault, role.retentive});
                }
            }
        }
    }
    return out;
}

void CErrorList::Load(const foundation::CXmlNode* driveData, const std::string& builtInList) {
    // node_ may point into the old document, so both go together; a load that finds nothing then
    // leaves an empty list.
    builtIn_.reset();
    node_ = nullptr;
    if (driveData != nullptr)
        if (const foundation::CXmlNode* list = driveData->FindNode("ERRORLIST")) {
            node_ = list;
            return;
        }
    if (builtInList.empty()) return;
    auto document = std::make_unique<foundation::CXmlDocument>();
    if (document->LoadXml(builtInList) != foundation::S_OK) return;
    if (document->Root().Name() == "ERRORLIST")
        node_ = &document->Root();
    else
        node_ = document->Root().FindNode("ERRORLIST");
    // node_ points into this document's tree, so the two must live equally long. Moving the
    // pointer leaves the tree where it is.
    if (node_ != nullptr) builtIn_ = std::move(document);
}

std::vector<ErrorDefinition> CErrorList::Definitions() const {
    return node_ != nullptr ? ReadErrorDefinitions(*node_) : std::vector<ErrorDefinition>{};
}

std::vector<ErrorDefinition> LoadErrorDefinitions(const foundation::CXmlNode* driveData,
                                                  const std::string& builtInList) {
    CErrorList list;
    list.Load(driveData, builtInList);
    // The definitions are copies, so they outlast the local list and its document.
    return list.Definitions();
}

std::string LoadDefaultErrorList() {
    const std::filesystem::path file = platform::ProgramDataFolder() / "res" / "310-errorlist.xml";
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace drive
