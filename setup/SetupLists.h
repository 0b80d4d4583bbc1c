#pragma once
// The drive description's setup lists ("DRIVE_SETUP", "LIST" by "Name", its "ELEMENT"s).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class wxComboBox;

namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace setup {

// Title and value of each element, in order; empty without the list.
std::vector<std::pair<std::string, uint32_t>> ReadSetupList(const foundation::CXmlNode* data,
                                                            const std::string& name);

// The peer tool's setup list of that name in the definitions it sent: under their "DRIVE_SETUP",
// else directly under them. None without it.
const foundation::CXmlNode* FindPeerList(const foundation::CXmlNode& definitions, const std::string& name);

// A drive value in a drop list of `listed` entries: its entry selected, or, when the list has no
// entry for it, an entry of its own below the list that shows it ("<text> (not in the list)"),
// never a blank. Whatever stood below the listed entries (a status, another value) goes first.
void SelectListed(wxComboBox* combo, size_t listed, int index, const std::string& notListed);
// "<text> (not in the list)".
std::string NotListedText(const std::string& text);

}  // namespace setup
