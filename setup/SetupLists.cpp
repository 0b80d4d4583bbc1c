/*
 * Finds named lists in the XML of a drive description or a peer tool and shows a drive value in a
 * drop list. ReadSetupList copies a list out as title and value pairs, while FindPeerList hands
 * back the node itself, which still belongs to the caller's document. SelectListed counts on the
 * listed entries standing first in the combo box, so that a list index also serves as a selection.
 */
#include "setup/SetupLists.h"

#include <wx/combobox.h>

#include "foundation/XmlNode.h"

namespace setup {

std::vector<std::pair<std::string, uint32_t>> ReadSetupList(const foundation::CXmlNode* data,
                                                            const std::string& name) {
    std::vector<std::pair<std::string, uint32_t>> list;
    const foundation::CXmlNode* setup = data != nullptr ? data->FindNode("DRIVE_SETUP") : nullptr;
    if (setup == nullptr) return list;
    for (const foundation::CXmlNode* node : setup->Children()) {
        if (node->Name() != "LIST" || node->GetAttribute("Name") != name) continue;
        // A negative Value wraps in the unsigned pair: -1 is kept as 4294967295.
        for (const foundation::CXmlNode* element : node->Children())
            if (element->Name() == "ELEMENT")
                list.emplace_back(element->GetAttribute("Title"),
                                  static_cast<uint32_t>(element->GetAttributeInt("Value", 0)));
        // The first list of that name ends the search, even when it holds no elements.
        break;
    }
    return list;
}

const foundation::CXmlNode* FindPeerList(const foundation::CXmlNode& definitions, const std::string& name) {
    auto find = [&name](const foundation::CXmlNode* parent) -> const foundation::CXmlNode* {
        if (parent == nullptr) return nullptr;
        for (const foundation::CXmlNode* node : parent->Children())
            if (node->Name() == "LIST" && node->GetAttribute("Name") == name) return node;
        return nullptr;
    };
    const foundation::CXmlNode* list = find(definitions.FindNode("DRIVE_SETUP"));
    return list != nullptr ? list : find(&definitions);
}

std::string NotListedText(const std::string& text) {
    return text + " (not in the list)";
}

void SelectListed(wxComboBox* combo, size_t listed, int index, const std::string& notListed) {
    if (combo == nullptr) return;
    while (combo->GetCount() > listed) combo->Delete(combo->GetCount() - 1);
    // Once the box is cut back to its listed entries, the appended one follows them directly: with
    // 3 listed and index -1, it gets index 3 and is selected.
    if (index < 0) index = static_cast<int>(combo->Append(wxString::FromUTF8(NotListedText(notListed))));
    if (combo->GetSelection() != index) combo->SetSelection(index);
}

}  // namespace setup
