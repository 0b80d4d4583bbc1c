/*
 * Finds the "ANALOG_INPUT" element of one address among the direct children of a root node and
 * copies its three refresh attributes to or from a struct. Reader and writer share one search and
 * return its code unchanged when it fails. In that case neither the output struct nor the document
 * is touched, and no element is created.
 */
#include "config/AnalogInputSettings.h"

#include "foundation/XmlNode.h"

namespace config {

namespace {

foundation::CXmlNode* FindInput(const foundation::CXmlNode& root, int address, int& code) {
    code = kNoAnalogInputElement;
    for (foundation::CXmlNode* child : root.Children()) {
        if (child->Name() != "ANALOG_INPUT") continue;
        // The code moves from 1 to 2 at the first input element: with addresses 0 and 1 present,
        // asking for 3 returns 2.
        code = kNoAnalogInputAddress;
        if (child->GetAttributeInt("Address", -1) == address) {
            code = kAnalogInputFound;
            return child;
        }
    }
    return nullptr;
}

}  // namespace

int ReadAnalogInputSettings(const foundation::CXmlNode& root, int address, AnalogInputUpdate& out) {
    int code = 0;
    const foundation::CXmlNode* input = FindInput(root, address, code);
    if (input == nullptr) return code;
    out.updatedOn = input->GetAttributeInt("UpdatedOn", -1);
    out.refreshTime = input->GetAttributeInt("RefreshTime", -1);
    out.syncCounter = input->GetAttributeInt("SyncCounter", -1);
    return kAnalogInputFound;
}

int WriteAnalogInputSettings(foundation::CXmlNode& root, int address, const AnalogInputUpdate& settings) {
    int code = 0;
    foundation::CXmlNode* input = FindInput(root, address, code);
    if (input == nullptr) return code;
    input->SetAttributeInt("UpdatedOn", settings.updatedOn);
    input->SetAttributeInt("RefreshTime", settings.refreshTime);
    input->SetAttributeInt("SyncCounter", settings.syncCounter);
    return kAnalogInputFound;
}

}  // namespace config
