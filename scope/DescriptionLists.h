#pragma once
// A setup list of the drive description ("DRIVE_SETUP", "LIST" by "Name", its "ELEMENT"s).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace scope {

// Title and value of each element in order ("Value" decimal, or hexadecimal after "0x"); empty
// without the list.
std::vector<std::pair<std::string, int32_t>> DescriptionList(const foundation::CXmlNode* data,
                                                             const char* name);

}  // namespace scope
