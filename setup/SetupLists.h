#pragma once
// The drive description's setup lists ("DRIVE_SETUP", "LIST" by "Name", its "ELEMENT"s).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace setup {

// Title and value of each element, in order; empty without the list.
std::vector<std::pair<std::string, uint32_t>> ReadSetupList(const foundation::CXmlNode* data,
                                                            const std::string& name);

}  // namespace setup
