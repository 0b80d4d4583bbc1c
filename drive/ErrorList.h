#pragma once
// The drive's error definitions: the description's error list ("ERRORLIST"), or the program's
// built-in one. The main page counts warnings and faults from them, the errors window builds its
// tree from the same list.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/XmlDocument.h"

namespace drive {

struct ErrorDefinition {
    std::string address;
    uint32_t mask = 0;
    uint32_t value = 0;
    bool fault = false;
    bool retentive = false;
};

// The entries of an ERRORLIST node.
std::vector<ErrorDefinition> ReadErrorDefinitions(const foundation::CXmlNode& errorList);

// The description's error list, or the built-in one parsed once and kept here.
class CErrorList {
  public:
    void Load(const foundation::CXmlNode* driveData, const std::string& builtInList);
    // Null when neither the description nor the built-in list gives one.
    const foundation::CXmlNode* Node() const { return node_; }
    std::vector<ErrorDefinition> Definitions() const;

  private:
    std::unique_ptr<foundation::CXmlDocument> builtIn_;
    const foundation::CXmlNode* node_ = nullptr;
};

// From the description's ERRORLIST, else from the built-in list text; none when neither parses.
std::vector<ErrorDefinition> LoadErrorDefinitions(const foundation::CXmlNode* driveData,
                                                  const std::string& builtInList);

// The built-in error list ("ERRORLIST" XML) from the program's data folder; empty when missing.
std::string LoadDefaultErrorList();

}  // namespace drive
