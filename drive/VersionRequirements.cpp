/*
 * Decides whether the running program's version and build satisfy the limits that a device or
 * firmware description carries as XML attributes. Three checks share the same facts about the
 * program: one for a client node that explains its answer in a message, one for an entry that
 * gives a plain yes or no, and one that returns the unmet firmware requirement as text. Versions
 * are compared as numbers made from dotted text, builds as plain integers, and a value equal to
 * the limit passes. The overloads without program facts take them from CurrentProgramVersion.
 */
#include "drive/VersionRequirements.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/ProgramFolders.h"
#include "foundation/Version.h"
#include "foundation/XmlAttribute.h"
#include "foundation/XmlNode.h"
#include "platform/VersionInfo.h"

using namespace foundation;

namespace drive {

namespace {

// The format must take a string, a number, a string and a number, in that order. Text beyond 511
// characters is cut off.
std::string Format(const char* format, const std::string& a, int32_t b, const std::string& c, int32_t d) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, a.c_str(), b, c.c_str(), d);
    return buffer;
}

// A version text that does not read as numbers compares as 0.
uint64_t VersionNumber(const std::string& text) {
    return VersionTextToNumber(text);
}

// "version[,build]": the version part (may be empty) and the build part. Without a comma there is
// no build to compare: a plain "maxver" text must not refuse every build above 0.
bool SplitVersionBuild(const std::string& value, std::string& version, int32_t& build) {
    // "2.5,140" splits into version "2.5" and build 140, and ",140" leaves the version empty,
    // which callers treat as no version limit. "2.5" returns false with build 0, and that 0 must
    // not be compared.
    size_t comma = value.find(',');
    if (comma == std::string::npos) {
        version = value;
        build = 0;
        return false;
    }
    version = value.substr(0, comma);
    // With nothing after the comma, atoi reads the terminating zero and gives 0, yet the build
    // still counts as present.
    build = std::atoi(value.c_str() + comma + 1);
    return true;
}

}  // namespace

// The build is kept apart from the text as well, because some attributes limit the build alone.
ProgramVersionFacts CurrentProgramVersion() {
    const platform::VersionInfo& info = platform::ProgramVersion();
    ProgramVersionFacts facts;
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", info.major, info.minor, info.patch, info.build);
    facts.text = text;
    facts.build = info.build;
    facts.name = kProgramName;
    return facts;
}

bool CheckClientRequirements(const CXmlNode& client, std::string& message) {
    return CheckClientRequirements(client, message, CurrentProgramVersion());
}

// Attributes are checked in the order they are listed, and the first hard limit that fails ends
// the walk with its message. A missed recommendation fills the message but still returns true, so
// callers have to look at the message on success too.
bool CheckClientRequirements(const CXmlNode& client, std::string& message,
                             const ProgramVersionFacts& program) {
    // Cleared first, so that true with an empty message means there is nothing to tell the user.
    message.clear();
    const uint64_t version = VersionNumber(program.text);
    const std::string& name = program.name;
    for (const CXmlAttribute* attribute : client.Attributes()) {
        const std::string& key = attribute->Name();
        if (key == "minVersion") {
            int32_t value = attribute->GetIntValue();
            // For a limit of 140, build 139 is refused and build 140 passes.
            if (program.build < value) {
                message = Format(
                    "%s version less of the device required version (device requires minimum build "
                    "%d). Install a %s version greater or equal to build %d",
                    name, value, name, value);
                return false;
            }
        } else if (key == "maxVersion") {
            int32_t value = attribute->GetIntValue();
            if (program.build > value) {
                message = Format(
                    "The device requires %s with maximum build %d. Install a %s version lower or "
                    "equal to build %d",
                    name, value, name, value);
                return false;
            }
        } else if (key == "minVer") {
            // The key differs from "minver" in CheckVersionRequirements by case, and its value is
            // used whole: no build is split off after a comma.
            if (version < VersionNumber(attribute->Value())) {
                message = "The device requires " + name + " with minimum version " + attribute->Value();
                return false;
            }
        } else if (key == "maxVer") {
            if (version > VersionNumber(attribute->Value())) {
                message = "The device requires " + name + " with maximum version " + attribute->Value();
                return false;
            }
        } else if (key == "minVersionRecommended") {
            int32_t value = attribute->GetIntValue();
            // The walk goes on after a recommendation, so a later limit that fails replaces this
            // text, and so does a later recommendation that is missed.
            if (program.build < value) {
                char buffer[512];
                // Format does not fit here, since this text takes two names and a single number.
                std::snprintf(buffer, sizeof buffer,
                              "This %s version doesn't support all the drive's features.\r\nIt's highly "
                              "recommended to install %s with build version %d or greater.",
                              name.c_str(), name.c_str(), value);
                message = buffer;
            }
        } else if (key == "recVer") {
            if (version < VersionNumber(attribute->Value())) {
                message = "This " + name +
                          " version doesn't support all the drive's features.\r\nIt's recommended to "
                          "install " +
                          name + " version " + attribute->Value() + " or greater.";
            }
        }
    }
    // Unknown attributes are passed over, and a node without attributes is accepted.
    return true;
}

bool CheckVersionRequirements(const CXmlNode& entry) {
    return CheckVersionRequirements(entry, CurrentProgramVersion());
}

// Gives no reason for a refusal; FirmwareProgramRequirement supplies text for the version limits.
bool CheckVersionRequirements(const CXmlNode& entry, const ProgramVersionFacts& program) {
    const uint64_t version = VersionNumber(program.text);
    std::string part;
    int32_t build = 0;
    for (const CXmlAttribute* attribute : entry.Attributes()) {
        const std::string& key = attribute->Name();
        if (key == "type") {
            // An entry of another type is refused whatever the program's version. One without a
            // type attribute is judged by its limits alone.
            if (attribute->Value() != "fw") return false;
        } else if (key == "minver") {
            // Build and version must both hold. With "2.5,140", a program of version 2.6 and build
            // 130 is refused for its build, although its version is higher.
            bool hasBuild = SplitVersionBuild(attribute->Value(), part, build);
            if (hasBuild && program.build < build) return false;
            if (!part.empty() && version < VersionNumber(part)) return false;
        } else if (key == "maxver") {
            // The upper limit works the same way: exceeding either half is enough to refuse.
            bool hasBuild = SplitVersionBuild(attribute->Value(), part, build);
            if (hasBuild && program.build > build) return false;
            if (!part.empty() && version > VersionNumber(part)) return false;
        } else if (key == "recver") {
            SplitVersionBuild(attribute->Value(), part, build);
            if (!part.empty() && version < VersionNumber(part)) return true;
        }
    }
    return true;
}

// Returns the first requirement that is not met, or an empty string when the program meets both
// limits. The minimum is looked at before the maximum, whatever order the attributes have in the
// entry.
std::string FirmwareProgramRequirement(const CXmlNode& entry, const ProgramVersionFacts& program) {
    const uint64_t version = VersionNumber(program.text);
    // Points into the caller's facts, which outlive this call.
    const char* name = program.name.c_str();
    char text[256];
    for (const bool minimum : {true, false}) {
        const std::string value = entry.GetAttribute(minimum ? "minver" : "maxver");
        // An absent or empty limit asks for nothing.
        if (value.empty()) continue;
        std::string part;
        int32_t build = 0;
        bool hasBuild = SplitVersionBuild(value, part, build);
        // A plain number is a build number.
        if (!hasBuild && part.find_first_not_of("0123456789") == std::string::npos) {
            // "140" becomes build 140, and clearing the version part keeps it from also being
            // compared as a version. "2.5" contains a dot, so it stays a version.
            build = std::atoi(part.c_str());
            part.clear();
            hasBuild = true;
        }
        // For the minimum the version is tested first, so when both halves fail the text names the
        // version.
        if (minimum) {
            if (!part.empty() && version < VersionNumber(part)) {
                std::snprintf(text, sizeof text, "To handle this firmware is requested %s v. %s or greater",
                              name, part.c_str());
                return text;
            }
            if (hasBuild && program.build < build) {
                std::snprintf(text, sizeof text,
                              "To handle this firmware is requested %s build %d or greater", name, build);
                return text;
            }
        } else {
            // For the maximum the build is tested first, so here the text names the build when
            // both are exceeded.
            if (hasBuild && program.build > build) {
                std::snprintf(text, sizeof text,
                              "To handle this firmware is requested %s with maximum build %d", name, build);
                return text;
            }
            if (!part.empty() && version > VersionNumber(part)) {
                std::snprintf(text, sizeof text,
                              "To handle this firmware is requested %s with maximum version %s", name,
                              part.c_str());
                return text;
            }
        }
    }
    return {};
}

}  // namespace drive
