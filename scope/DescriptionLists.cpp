/*
 * Looks up one named list in the drive description and returns its titles and values in document
 * order.
 */
#include "scope/DescriptionLists.h"

#include <cstdlib>

#include "foundation/XmlNode.h"

namespace scope {

std::vector<std::pair<std::string, int32_t>> DescriptionList(const foundation::CXmlNode* data,
                                                             const char* name) {
    std::vector<std::pair<std::string, int32_t>> out;
    const foundation::CXmlNode* setup = data != nullptr ? data->FindNode("DRIVE_SETUP") : nullptr;
    if (setup == nullptr) return out;
    for (const foundation::CXmlNode* list : setup->Children()) {
        if (list->Name() != "LIST" || list->GetAttribute("Name") != name) continue;
        for (const foundation::CXmlNode* element : list->Children()) {
            if (element->Name() != "ELEMENT") continue;
            // Base 0 lets the prefix choose the radix: "0x10" gives 16. Text without a number
            // gives 0, and "0xFFFFFFFF" narrows to -1.
            out.emplace_back(
                element->GetAttribute("Title"),
                static_cast<int32_t>(std::strtoll(element->GetAttribute("Value").c_str(), nullptr, 0)));
        }
        // Only the first list of that name counts.
        break;
    }
    return out;
}

}  // namespace scope
