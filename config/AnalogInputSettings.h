#pragma once
// How the peer engineering tool refreshes an analog input, kept in the configuration document it
// shares with the program: one "ANALOG_INPUT" element per input ("Address" 0 to 3) with
// "UpdatedOn", "RefreshTime" and "SyncCounter".

#include <cstdint>

namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace config {

enum : int { kAnalogInputFound = 0, kNoAnalogInputElement = 1, kNoAnalogInputAddress = 2 };

struct AnalogInputUpdate {
    int32_t updatedOn = -1;
    int32_t refreshTime = -1;
    int32_t syncCounter = -1;
};

// 0 found (a missing attribute reads -1), 1 no "ANALOG_INPUT" element, 2 none with that address.
int ReadAnalogInputSettings(const foundation::CXmlNode& root, int address, AnalogInputUpdate& out);
// Writes the three attributes ("%ld") of the element: 0, 1 or 2 as the reader.
int WriteAnalogInputSettings(foundation::CXmlNode& root, int address, const AnalogInputUpdate& settings);

}  // namespace config
