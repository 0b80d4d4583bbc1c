#pragma once

// The plain INI-style parameter text file (written only) and the program-wide parameter alias
// list "ParamRenamed.txt".

#include <filesystem>
#include <string>

namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace drive {

// Address kind that selects bus addresses; any other value selects Modbus addresses.
constexpr int kPlainParamBusAddresses = 32874;
constexpr int kPlainParamModbusAddresses = 32873;

// Writes the plain parameter file from the root of a parameter file document (temp + rename).
// Returns an empty text on success, "Error creating file" when the file cannot be written.
std::string WritePlainParamFile(const foundation::CXmlNode& root, const std::filesystem::path& file,
                                int addressKind);

// Adds the lines "name = alternative" of a file to the engine's program-wide rename table (a name
// to its alternatives joined by "="), which its by-name look-ups try for a name the drive lacks; a
// missing file changes nothing.
void LoadParameterAliases(const std::filesystem::path& file);
// The program's own list: "ParamRenamed.txt" in the "Xml" folder of the program data folder.
void LoadParameterAliases();

}  // namespace drive
