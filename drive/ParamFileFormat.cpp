/*
 * Turns a drive's dictionary and its raw values into the XML parameter file, and loads such a file
 * back with a text that says where it broke. BuildParameterFileList picks and orders the rows,
 * FormatParamValueText turns raw bytes into value text, and the document is then built in two
 * steps. BuildParameterDocumentHeader has to run first, because it empties the root and creates
 * the DEVICE element that AppendParameterDocumentBody looks up. The row order matters beyond
 * looks: the import writes in that order and starts a new block where the restore order changes.
 */
#include "drive/ParamFileFormat.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "drive/DriveValueHelpers.h"
#include "drive/Guid.h"
#include "engine/VocabularyItem.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"

using namespace foundation;
using namespace engine;

namespace drive {

namespace {

const std::string& SortText(const ParamFileItem& item) {
    return item.title.empty() ? item.name : item.title;
}

// Matches exact levels only: 100 gives "integrator", while 150 gives an empty string, which makes
// AppendValues leave the Level attribute out.
std::string DefaultLevelName(uint16_t level) {
    switch (level) {
        case 0:
            return "user";
        case 100:
            return "integrator";
        case 200:
            return "factory";
        default:
            return {};
    }
}

// Reads byte by byte, so neither the host's byte order nor the alignment of p matters; four bytes
// must be readable. Each byte is widened before its shift, because a plain uint8_t becomes a
// signed int and a high p[3] shifted by 24 would not fit it. The bytes 2C 01 00 00 give 300.
uint32_t LoadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::string HexBytes(const uint8_t* data, size_t length) {
    std::string text = "0x";
    // Two hex digits and the terminator that snprintf adds.
    char pair[3];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", data[i]);
        text += pair;
    }
    return text;
}

void WriteIdentity(CXmlNode& parent, const ParamFileIdentityRecord& r) {
    CXmlNode* e = parent.AddChild("ELEMENT", "");
    e->SetAttributeInt("Role", r.role);
    e->SetAttributeInt("Code", r.code);
    e->SetAttributeInt("Major", r.major);
    e->SetAttributeInt("Minor", r.minor);
    e->SetAttributeInt("Patch", r.patch);
    e->SetAttributeInt("PreStatus", r.preStatus);
    e->SetAttributeInt("PreNumber", r.preNumber);
}

void AppendValues(CXmlNode& parent, const std::vector<ParamFileItem>& items, bool withAddresses,
                  const ParamFileDeviceInfo& device) {
    for (const ParamFileItem& item : items) {
        // Rows whose value was not read leave no DATA element at all, so an import finds them
        // missing rather than empty.
        if (!item.valueRead) continue;
        CXmlNode* d = parent.AddChild("DATA", "");
        d->SetAttribute("Name", item.name);
        d->SetAttribute("Value", item.valueText);
        if (!withAddresses) continue;
        d->SetAttributeInt("MdbAddress", item.modbusAddress);
        d->SetAttribute("BusAddress", item.busAddress);
        d->SetAttributeInt("Size", static_cast<int>(item.size));
        // A levelName function replaces the default names entirely: when it returns an empty text,
        // there is no second try with DefaultLevelName.
        std::string level =
            device.levelName ? device.levelName(item.writeLevel) : DefaultLevelName(item.writeLevel);
        if (!level.empty()) d->SetAttribute("Level", level);
    }
}

}  // namespace

void BuildParameterFileList(const std::vector<VocabularyItem>& dictionary, uint16_t highestLevel,
                            std::vector<ParamFileItem>& params, std::vector<ParamFileItem>* info) {
    params.clear();
    if (info) info->clear();
    for (const VocabularyItem& entry : dictionary) {
        // An entry with a restore order above 0 that fails the level test lands in neither list,
        // since the second branch takes only restore order 0.
        if (entry.restore > 0 && entry.writeLevel <= highestLevel) {
            ParamFileItem row;
            ParamRowFromItem(row, entry);
            params.push_back(std::move(row));
        } else if (entry.restore == 0 && info && entry.readLevel <= highestLevel) {
            ParamFileItem row;
            ParamRowFromItem(row, entry);
            info->push_back(std::move(row));
        }
    }
    // Stable: items with equal keys keep dictionary order.
    std::stable_sort(params.begin(), params.end(), [](const ParamFileItem& a, const ParamFileItem& b) {
        // With rows (level, restore) of (0, 1), (200, 2) and (200, 1), the result is (200, 1),
        // (200, 2), (0, 1). The import relies on equal restore orders standing together within a
        // level to fill its blocks.
        if (a.writeLevel != b.writeLevel) return a.writeLevel > b.writeLevel;
        if (a.restore != b.restore) return a.restore < b.restore;
        return SortText(a) < SortText(b);
    });
    if (info) {
        std::stable_sort(info->begin(), info->end(), [](const ParamFileItem& a, const ParamFileItem& b) {
            return SortText(a) < SortText(b);
        });
    }
}

// Chooses among three forms by size and name: a decimal number for sizes 1 to 4, a GUID for the
// 16-byte motor identifier, and otherwise quoted text or hexadecimal bytes. When too few bytes are
// given for a number or the GUID, the text is cleared and the result is false.
bool FormatParamValueText(const ParamFileItem& item, const uint8_t* data, size_t length, bool isMotorGuid,
                          std::string& text) {
    const size_t size = item.size;
    // UserDriveName is treated as text even when its size would make it a number.
    if (size >= 1 && size <= 4 && item.name != "UserDriveName") {
        if (length < 4) {
            text.clear();
            return false;
        }
        const uint32_t raw = LoadLe32(data);
        // 64 bits hold both the signed and the unsigned 32-bit range, so one to_string call serves
        // all cases. The byte FE of a 1-byte item becomes -2 when signed and 254 when not; four FF
        // bytes become -1 or 4294967295.
        int64_t value = raw;
        if (size == 1) {
            value = item.isSigned ? static_cast<int64_t>(static_cast<int8_t>(raw & 0xFF)) : (raw & 0xFF);
        } else if (size == 2) {
            value = item.isSigned ? static_cast<int64_t>(static_cast<int16_t>(raw & 0xFFFF)) : (raw & 0xFFFF);
        } else if (item.isSigned) {
            value = static_cast<int32_t>(raw);
        }
        text = std::to_string(value);
        return true;
    }
    // Items of unknown size were read into a buffer of their own length.
    const size_t n = size == 0 ? length : std::min(size, length);
    if (isMotorGuid && size == 16) {
        if (length < 16) {
            text.clear();
            return false;
        }
        GuidBytes guid;
        std::copy(data, data + 16, guid.begin());
        text = FormatGuid(guid);
        return true;
    }
    // Counts the leading printable ASCII characters and never looks beyond n, so text that fills
    // the item without a terminator is handled too.
    size_t printable = 0;
    while (printable < n && data[printable] >= 0x20 && data[printable] < 0x7F) ++printable;
    // A value that does not start with a printable character, or has no bytes, counts as empty
    // text. Items of 16 bytes go on instead, so that binary content there comes out as
    // hexadecimal.
    if (printable == 0 && size != 16) {
        text = "''";
        return true;
    }
    // Text is quoted only if nothing but zeros follows it: 41 42 00 00 gives 'AB', while 41 00 42
    // gives 0x410042 so that the last byte is not lost. An empty rest counts as zero.
    bool restZero = std::all_of(data + printable, data + n, [](uint8_t b) { return b == 0; });
    if (restZero) {
        text.assign(1, '\'');
        text.append(reinterpret_cast<const char*>(data), printable);
        text += '\'';
    } else {
        text = HexBytes(data, n);
    }
    return true;
}

std::string BusAddressKindText(int busType) {
    switch (busType) {
        case 1:
        case 2:
        case 3:
            return "CAN";
        case 4:
            return "MDB";
        case 5:
            return "PRF";
        case 6:
            return "ETH";
        case 7:
            return "PNT";
        default:
            return {};
    }
}

void BuildParameterDocumentHeader(CXmlDocument& doc, const ParamFileDeviceInfo& device) {
    CXmlNode& root = doc.Root();
    // Clearing first lets a document that already holds something be reused without old elements
    // staying behind.
    root.Clear();
    root.SetName("DEVICE_PARAMETER");
    root.SetAttribute("Version", "2");
    CXmlNode* creator = root.AddChild("HEADER", "")->AddChild("CREATOR", "");
    char buf[64];
    creator->SetAttribute("By", device.creatorBy);
    creator->SetAttribute("Rev", device.creatorRev);
    // Day, month and year without leading zeros, such as 5/3/2024 for the fifth of March; the time
    // below is formed the same way.
    std::snprintf(buf, sizeof buf, "%d/%d/%d", device.day, device.month, device.year);
    creator->SetAttribute("Date", buf);
    std::snprintf(buf, sizeof buf, "%d:%d:%d", device.hour, device.minute, device.second);
    creator->SetAttribute("Time", buf);

    CXmlNode* dev = root.AddChild("DEVICE", "");
    dev->SetAttributeInt("Type", device.type);
    dev->SetAttributeInt("Hw", device.hw);
    dev->SetAttributeInt("HwRev", device.hwRev);
    dev->SetAttributeInt("SwRev", device.swRev);
    dev->SetAttributeInt("build", device.build);
    dev->SetAttribute("Descr", device.descr);

    CXmlNode* identity = dev->AddChild("IDENTITY", "");
    for (const ParamFileIdentityRecord& r : device.ownIdentities) {
        if (r.code >= 1 && r.code <= 32767) WriteIdentity(*identity, r);
    }
    for (const ParamFileIdentityRecord& r : device.componentIdentities) WriteIdentity(*identity, r);

    CXmlNode* compat = dev->AddChild("COMPATIBILITY", "");
    compat->SetAttribute("FormatType", "1");
    // A copy, because device is const and the default keys may have to be added.
    std::vector<ParamFileCompatKey> keys = device.compatKeys;
    if (keys.empty()) {
        // The values are positional: key, minRevOnly, then major 0, minor 0, patch 1 and two zeros
        // for the pre-release fields. A new member in ParamFileCompatKey must not shift them.
        keys.push_back({device.hw, false, 0, 0, 1, 0, 0});
        keys.push_back({device.type, false, 0, 0, 1, 0, 0});
    }
    for (const ParamFileCompatKey& k : keys) {
        CXmlNode* d = compat->AddChild("DATA", "");
        d->SetAttributeInt("CmpKey", k.cmpKey);
        // A key carries either MinRev or the five version attributes, never both; MinRev takes its
        // number from major.
        if (k.minRevOnly) {
            d->SetAttributeInt("MinRev", k.major);
        } else {
            d->SetAttributeInt("Major", k.major);
            d->SetAttributeInt("Minor", k.minor);
            d->SetAttributeInt("Patch", k.patch);
            d->SetAttributeInt("PreStatus", k.preStatus);
            d->SetAttributeInt("PreNumber", k.preNumber);
        }
    }
}

void AppendParameterDocumentBody(CXmlDocument& doc, const ParamFileDeviceInfo& device,
                                 const std::vector<ParamFileItem>& params,
                                 const std::vector<ParamFileItem>& info,
                                 const std::vector<std::string>& errors,
                                 const std::vector<std::string>& warnings) {
    // Without the DEVICE element from the header step nothing is appended, and the caller is not
    // told.
    CXmlNode* dev = doc.Root().FindNode("DEVICE");
    if (!dev) return;
    if (!info.empty()) {
        CXmlNode* n = dev->AddChild("INFO", "");
        n->SetAttributeInt("FormatType", device.infoFormatType);
        AppendValues(*n, info, false, device);
    }
    if (!params.empty()) {
        CXmlNode* n = dev->AddChild("PARAMETERS", "");
        n->SetAttributeInt("FormatType", device.paramsFormatType);
        n->SetAttribute("WithAddress", "1");
        n->SetAttribute("Ordered", "1");
        std::string kind = BusAddressKindText(device.busType);
        if (!kind.empty()) n->SetAttribute("BusAddress", kind);
        AppendValues(*n, params, true, device);
    }
    if (!device.diagnosticHistory.empty()) {
        CXmlNode* h = dev->AddChild("DiagnosysHistory", "");
        for (const std::string& line : device.diagnosticHistory) h->AddChild("Evt", line);
    }
    // Unlike the other sections, this element is written even when there is nothing to put in it.
    CXmlNode* comp = dev->AddChild("COMPONENTS", "");
    if (device.components) {
        comp->Copy(device.components);
        // The name is set after the copy so that the element is called COMPONENTS whatever the
        // source node's name is; the import looks it up by that name.
        comp->SetName("COMPONENTS");
    }
    if (!errors.empty()) {
        CXmlNode* e = dev->AddChild("Errors", "");
        for (const std::string& t : errors) e->AddChild("Err", t);
    }
    if (!warnings.empty()) {
        CXmlNode* w = dev->AddChild("Warnings", "");
        for (const std::string& t : warnings) w->AddChild("Err", t);
    }
}

std::string LoadParameterDocument(CXmlDocument& document, const std::filesystem::path& file) {
    const bool loaded = document.Load(file) == S_OK;
    // Both conditions are needed: a file cut off between elements can load without an error and
    // still lack its closing tags.
    if (loaded && !document.EndedWithOpenElements()) return {};
    if (!loaded && document.ErrorCode() == CXmlDocument::kErrCannotRead) return "The file cannot be read.";
    // The place as the user finds it in an editor: the line, counted in the file up to that byte.
    std::error_code ec;
    // With elements left open there is no error offset, so the file's size serves as the place,
    // and the line count below runs to the end.
    const size_t offset =
        loaded ? static_cast<size_t>(std::filesystem::file_size(file, ec)) : document.ErrorOffset();
    std::ifstream in(file, std::ios::binary);
    size_t line = 1;
    char c = 0;
    for (size_t i = 0; i < offset && in.get(c); ++i)
        if (c == '\n') ++line;
    char text[160];
    if (loaded)
        std::snprintf(text, sizeof text, "The file ends at line %zu (byte %zu) with elements still open.",
                      line, offset);
    else
        std::snprintf(text, sizeof text, "XML error %d at line %zu (byte %zu).", document.ErrorCode(), line,
                      offset);
    // A document that does not load whole passes for none.
    document.Root().Clear();
    return text;
}

}  // namespace drive
