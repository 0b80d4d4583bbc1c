#include "setup/SetupLists.h"

#include "foundation/XmlNode.h"

namespace setup {

std::vector<std::pair<std::string, uint32_t>> ReadSetupList(const foundation::CXmlNode* data,
                                                            const std::string& name) {
    std::vector<std::pair<std::string, uint32_t>> list;
    const foundation::CXmlNode* setup = data != nullptr ? data->FindNode("DRIVE_SETUP") : nullptr;
    if (setup == nullptr) return list;
    for (const foundation::CXmlNode* node : setup->Children()) {
        if (node->Name() != "LIST" || node->GetAttribute("Name") != name) continue;
        for (const foundation::CXmlNode* element : node->Children())
            if (element->Name() == "ELEMENT")
                list.emplace_back(element->GetAttribute("Title"),
                                  static_cast<uint32_t>(element->GetAttributeInt("Value", 0)));
        break;
    }
    return list;
}

}  // namespace setup
