#pragma once
// Motor identities: a GUID as the drive holds it (16 bytes, the first three fields little-endian)
// and as the motor databases and parameter files write it ("xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx",
// lower case).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace drive {

using GuidBytes = std::array<uint8_t, 16>;

// The text form, optionally in braces, any letter case; false for anything else.
bool ParseGuid(std::string_view text, GuidBytes& out);
std::string FormatGuid(const GuidBytes& guid);
// A fresh random (version 4) GUID in lower-case text; empty when the system gives no random bytes.
std::string NewGuidText();

}  // namespace drive
