/*
 * Turns a parameter document into INI-style text and, separately, feeds the engine's rename table
 * from a text file of aliases. The writer walks the DEVICE element once, builds the whole text in
 * memory and touches the disk only at the end, so a creation error comes after the formatting. The
 * alias loader works line by line, skips what it cannot use and reports nothing. The two halves
 * share no state.
 */
#include "drive/PlainParamFile.h"

#include <strings.h>
#include <cstdio>
#include <optional>

#include "engine/ParameterRenameTable.h"
#include "foundation/TextFile.h"
#include "foundation/XmlNode.h"
#include "platform/Folders.h"
#include "platform/StringHelpers.h"

using namespace foundation;

namespace drive {

namespace {

// The format must hold exactly one int conversion; text beyond 63 characters would be cut by the
// buffer size.
std::string Format(const char* format, int value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

bool EqualsNoCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

}  // namespace

std::string WritePlainParamFile(const CXmlNode& root, const std::filesystem::path& file, int addressKind) {
    const bool bus = addressKind == kPlainParamBusAddresses;
    // Each later line brings its own "\r\n" in front, so the text ends without a line break.
    std::string out = "[DEVICE_PARAMETER]\r\n" + Format("Version = %d", root.GetAttributeInt("Version", 0));
    if (const CXmlNode* device = root.FindNode("DEVICE")) {
        out += "\r\n[DEVICE]\r\n" + Format("Type = %d", device->GetAttributeInt("Type", 0)) + "\r\n" +
               Format("Hw = %d", device->GetAttributeInt("Hw", 0)) + "\r\n" +
               Format("HwRev = %d", device->GetAttributeInt("HwRev", 0));
        const CXmlNode* params = device->FindNode("PARAMETERS");
        std::string format;
        // Modbus needs nothing from the document. For bus addresses the PARAMETERS element names
        // the kind, so "CAN" gives "AddressFormat = CANopen"; an unknown kind leaves the format
        // empty and the [BUS] section out.
        if (!bus) {
            format = "Modbus";
        } else if (params) {
            std::string kind = params->GetAttribute("BusAddress", "");
            if (kind == "ETH" || kind == "CAN") format = "CANopen";
            if (kind == "PNT") format = "Profinet";
        }
        if (!format.empty()) out += "\r\n[BUS]\r\nAddressFormat = " + format;
        if (const CXmlNode* identity = device->FindNode("IDENTITY")) {
            for (const CXmlNode* e : identity->Children()) {
                if (e->Name() != "ELEMENT") continue;
                out += "\r\n[IDENTITY ELEMENT]";
                for (const char* a : {"Role", "Code", "Major", "Minor", "Patch", "PreStatus", "PreNumber"})
                    out += "\r\n" + std::string(a) + Format(" = %d", e->GetAttributeInt(a, 0));
            }
        }
        if (const CXmlNode* compat = device->FindNode("COMPATIBILITY")) {
            for (const CXmlNode* d : compat->Children()) {
                if (d->Name() != "DATA") continue;
                out += "\r\n[COMPATIBILITY KEY]";
                for (const char* a : {"CmpKey", "Major", "Minor", "Patch", "PreStatus", "PreNumber"})
                    out += "\r\n" + std::string(a) + Format(" = %d", d->GetAttributeInt(a, 0));
            }
        }
        if (params) {
            // On a DATA element "BusAddress" is the parameter's own address, while on PARAMETERS
            // the same attribute is the bus kind read above.
            const char* addressName = bus ? "BusAddress" : "MdbAddress";
            std::string previousLevel;
            for (const CXmlNode* d : params->Children()) {
                if (d->Name() != "DATA") continue;
                std::string address = d->GetAttribute(addressName, "");
                // A parameter without an address of the chosen kind is left out before its level
                // is looked at, so it opens no section.
                if (address.empty()) continue;
                std::string level = d->GetAttribute("Level", "user");
                // Parameters keep document order and a header is written at each change of level:
                // user, factory, user gives three sections, the user one twice. Any level other
                // than factory or integrator goes under USER.
                if (level != previousLevel) {
                    previousLevel = level;
                    if (EqualsNoCase(level, "factory"))
                        out += "\r\n[PARAMETERS FACTORY]";
                    else if (EqualsNoCase(level, "integrator"))
                        out += "\r\n[PARAMETERS INTEGRATOR]";
                    else
                        out += "\r\n[PARAMETERS USER]";
                }
                int size = d->GetAttributeInt("Size", 0);
                std::string value = d->GetAttribute("Value", "0");
                // Items above 4 bytes are quoted as text: address 100 with size 8 and value abc
                // becomes 100 (8) = "abc", while size 2 and value 5 becomes 100 (2) = 5.
                if (size > 4) value = "\"" + value + "\"";
                out += "\r\n; " + d->GetAttribute("Name", "") + "\r\n" + address + Format(" (%d) = ", size) +
                       value;
            }
        }
    }
    TextFile f;
    if (f.OpenForWriting(file) != 0) return "Error creating file";
    f.SetEncoding(kTextEncodingAnsi);
    // The text already carries its "\r\n" line ends.
    f.SetFlags(kTextFileRawLineEnds);
    if (f.CreateWriter() != 0) {
        f.Close();
        return "Error creating file";
    }
    f.Write(out);
    // A failed write leaves the old file whole; only the creation failure is reported.
    if (f.Close() != 0) return "Error creating file";
    return {};
}

void LoadParameterAliases(const std::filesystem::path& file) {
    TextFile f;
    // Nothing is open yet here, so this return needs no Close, unlike the one after a failed
    // CreateReader.
    if (f.OpenForReading(file) != 0) return;
    f.SetEncoding(kTextEncodingDetect);
    if (f.CreateReader() != 0) {
        f.Close();
        return;
    }
    engine::ParameterRenameTable& aliases = engine::ParameterRenames();
    std::string line;
    while (f.ReadLine(line) == 0) {
        // Only the first "=" splits the line, so "A = B=C" gives A the alternative "B=C". Lines
        // without "=", or with nothing before it, are skipped.
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        std::string name = platform::Trim(line.substr(0, eq));
        std::string alternative = platform::Trim(line.substr(eq + 1));
        if (name.empty() || alternative.empty()) continue;
        // Looked up anew for each line, so additions from earlier lines count: after "A = B=C", a
        // later "A = B" adds nothing.
        const std::optional<std::string> entry = aliases.Find(name);
        // An alternative already held, even as part of a longer one, is not added again.
        if (!entry || entry->find(alternative) == std::string::npos) aliases.Add(name, alternative);
    }
    f.Close();
}

void LoadParameterAliases() {
    LoadParameterAliases(platform::ProgramDataFolder() / "Xml" / "ParamRenamed.txt");
}

}  // namespace drive
