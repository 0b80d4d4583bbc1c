/*
 * Compares the parameters stored in two files and reports each name whose value differs or that
 * only one file has, then writes the differences out through a text template.
 * CompareParameterFiles loads both sides, finds a dictionary for each among the known vocabulary
 * files, and fills every difference with descriptions, addresses and a title from there, keeping
 * the list in title order. NameCellLook, ValueCellLook, DiffDetails and DiffNote turn one
 * difference into display text. ExportDifferences takes the finished list and a template from
 * LoadExportTemplates or DefaultExportTemplate, cuts the item text into tokens once, and replays
 * them for each difference.
 */
#include "config/ParamsCompare.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <unordered_map>

#include "foundation/XmlDocument.h"

namespace config {
namespace {

using foundation::CXmlDocument;
using foundation::CXmlNode;

std::string WithoutHexPrefix(std::string text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
    return text;
}

// A dictionary: its items by name (the first of a name counts).
struct Dictionary {
    // Owns the nodes that `items` points into, so it has to live as long as the map is used.
    std::unique_ptr<CXmlDocument> document;
    std::unordered_map<std::string, const CXmlNode*> items;
    int32_t date = 0;

    // Walks depth first in document order. emplace leaves an existing entry alone, which is what
    // makes the first item of a name win over later ones, also across groups.
    void Index(const CXmlNode& node) {
        for (const CXmlNode* child : node.Children()) {
            const std::string name = child->GetAttribute("name");
            if (child->Name() == "ITEM" && !name.empty()) items.emplace(name, child);
            // The description groups its items; a dictionary zone lists them flat.
            if (child->Name() == "GROUP") Index(*child);
        }
    }
};

// One file being compared. `device` points into `document`, so the two stay together; `dictionary`
// is null and `vocabulary` empty when no matching dictionary could be loaded, and the comparison
// still goes on without them.
struct FileSide {
    std::unique_ptr<CXmlDocument> document;
    const CXmlNode* device = nullptr;
    int32_t type = 0, swRev = 0;
    std::unique_ptr<Dictionary> dictionary;
    std::filesystem::path vocabulary;
};

std::string NotValid(const std::filesystem::path& file) {
    return "Not a valid parameters file: " + file.string();
}

// Fails only when the parameters file itself cannot be loaded or has no DEVICE node. A dictionary
// that is missing, unreadable or without a DICTIONARY node still gives true, with
// `side.dictionary` left null.
bool LoadSide(const std::filesystem::path& path, const std::vector<VocabularyFile>& known, FileSide& side,
              std::string& message) {
    side.document = std::make_unique<CXmlDocument>();
    if (side.document->Load(path) != 0) {
        message = NotValid(path);
        return false;
    }
    side.device = side.document->Root().FindNode("DEVICE");
    if (side.device == nullptr) {
        message = NotValid(path);
        return false;
    }
    side.type = side.device->GetAttributeInt("Type", 0);
    side.swRev = side.device->GetAttributeInt("SwRev", 0);
    const int32_t build = side.device->GetAttributeInt("build", 0);
    const std::string hw = side.device->GetAttribute("Hw");
    // Type, revision and build must be equal, while the file's Hw text only has to occur somewhere
    // in `v.hw`. An empty Hw therefore matches every entry that agrees in the other three.
    for (const VocabularyFile& v : known) {
        if (v.sw != side.type || v.swVer != side.swRev || v.build != build ||
            v.hw.find(hw) == std::string::npos)
            continue;
        // Only the first match is tried.
        auto dictionary = std::make_unique<Dictionary>();
        dictionary->document = std::make_unique<CXmlDocument>();
        if (dictionary->document->Load(v.file) == 0) {
            const CXmlNode& root = dictionary->document->Root();
            const CXmlNode* zone = root.FindNode("DICTIONARY\\ZONE");
            if (zone == nullptr) zone = root.FindNode("DICTIONARY");
            if (zone != nullptr) {
                // Set only once the dictionary has loaded and its zone is found, so the path
                // reported to the caller is always one that was really used.
                side.vocabulary = v.file;
                dictionary->date = DictionaryDate(root.GetAttribute("date"));
                dictionary->Index(*zone);
                side.dictionary = std::move(dictionary);
            }
        }
        break;
    }
    return true;
}

// Name -> value of a file's parameters; a repeated name keeps its last value.
std::map<std::string, std::string> Parameters(const CXmlNode& device) {
    // Being ordered by name, the map makes the comparison visit parameters in a fixed order, which
    // decides how differences with equal titles follow each other.
    std::map<std::string, std::string> out;
    if (const CXmlNode* params = device.FindNode("PARAMETERS"))
        for (const CXmlNode* child : params->Children()) {
            const std::string name = child->GetAttribute("Name");
            if (!name.empty()) out[name] = child->GetAttribute("Value");
        }
    return out;
}

// Leaves every output untouched when there is no dictionary or the name is not in it. The display
// functions rely on this: an empty description is their sign for an unknown parameter. `priority`
// and `title` may be null when the caller does not want them from this side.
void FillFromDictionary(const Dictionary* dictionary, const std::string& name, std::string& descr,
                        int32_t& modbus, std::string& address, int32_t* priority, std::string* title) {
    if (dictionary == nullptr) return;
    const auto it = dictionary->items.find(name);
    if (it == dictionary->items.end()) return;
    const CXmlNode& item = *it->second;
    descr = item.GetAttribute("descr");
    modbus = item.GetAttributeInt("modbusaddress", 0);
    address = item.GetAttribute("fieldbusaddress");
    if (address.empty()) address = item.GetAttribute("canaddress");
    // Dropping "0x" lets the addresses of two dictionaries be compared as plain text: "0x2001" and
    // "2001" become equal. Upper and lower case digits still count as different.
    address = WithoutHexPrefix(address);
    if (priority) *priority = item.GetAttributeInt("Restore", 0);
    // An item without a title attribute is titled with its parameter name.
    if (title) *title = item.GetAttribute("title", name);
}

// ---- placeholders ----

enum Kind : int {
    kLiteral = 0,
    kName = -1,
    kDescr = -2,
    kDescr1 = -3,
    kDescr2 = -4,
    kAddrMb = -5,
    kAddrMb1 = -6,
    kAddrMb2 = -7,
    kAddrCan = -8,
    kAddrCan1 = -9,
    kAddrCan2 = -10,
    kValue1 = -11,
    kValue2 = -12,
    kNote = -13,
    kPriority = -14,
    kUnknown = -100,
};

struct Placeholder {
    const char* name;
    int kind;
    bool number;
};
// Names are kept in lower case because Tokens lowers the typed name before comparing, so
// "${AddrMB1}" finds "addrmb1".
constexpr Placeholder kPlaceholders[] = {
    {"name", kName, false},         {"descr", kDescr, false},      {"descr1", kDescr1, false},
    {"descr2", kDescr2, false},     {"addrmb", kAddrMb, true},     {"addrmb1", kAddrMb1, true},
    {"addrmb2", kAddrMb2, true},    {"addrcan", kAddrCan, false},  {"addrcan1", kAddrCan1, false},
    {"addrcan2", kAddrCan2, false}, {"value1", kValue1, false},    {"value2", kValue2, false},
    {"note", kNote, false},         {"priority", kPriority, true},
};

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char above 127 can have.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct Token {
    int kind = kLiteral;
    std::string text;  // the literal, or the format (flags, width, precision)
};

// Cuts a template text into literals and placeholders ("${name}" or "${name:format}").
std::vector<Token> Tokens(const std::string& text) {
    std::vector<Token> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find("${", at);
        if (open == std::string::npos) break;
        const size_t close = text.find('}', open + 2);
        if (close == std::string::npos) break;  // an open "${" is copied as it stands
        if (open > at) out.push_back({kLiteral, text.substr(at, open - at)});
        const std::string inner = text.substr(open + 2, close - open - 2);
        const size_t colon = inner.find(':');
        const std::string name = Lower(inner.substr(0, colon));
        // Starts as kUnknown and stays so when no table entry matches; the token is still stored,
        // and the export prints nothing for it.
        Token token{kUnknown, colon == std::string::npos ? std::string() : inner.substr(colon + 1)};
        for (const Placeholder& p : kPlaceholders)
            if (name == p.name) token.kind = p.kind;
        out.push_back(token);
        at = close + 1;
    }
    // Takes the text after the last placeholder, and also everything from an unclosed "${" on,
    // since `at` has not moved past it.
    if (at < text.size()) out.push_back({kLiteral, text.substr(at)});
    return out;
}

// A format of flags, width and precision; anything else is refused.
struct Format {
    bool left = false, zero = false, plus = false, space = false;
    int width = 0, precision = -1;
};
// Reads the format from left to right and succeeds only if all of it is consumed. "-08.3" gives
// left, zero, width 8 and precision 3; "5d" fails at the "d". '#' is accepted but has no effect.
// An empty format is valid and changes nothing.
bool ParseFormat(const std::string& text, Format& f) {
    size_t i = 0;
    for (; i < text.size() && std::string("-+ #0").find(text[i]) != std::string::npos; ++i) {
        f.left |= text[i] == '-';
        f.zero |= text[i] == '0';
        f.plus |= text[i] == '+';
        f.space |= text[i] == ' ';
    }
    auto number = [&](int& out) {
        const size_t from = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        // The limit of three digits also keeps the atoi below from overflowing and bounds the
        // padding to 999 characters.
        if (i - from > 3) return false;  // a width of thousands is no layout
        // No digits count as 0. For the precision this differs from leaving out the dot: "." sets
        // precision 0, while without a dot it stays at -1, meaning none.
        out = i > from ? std::atoi(text.substr(from, i - from).c_str()) : 0;
        return true;
    };
    if (!number(f.width)) return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!number(f.precision)) return false;
    }
    return i == text.size();
}

// Fills up to the width and never shortens. Left alignment wins over zero fill, as in printf. The
// width counts bytes, so a multi-byte character takes more than one place.
std::string Pad(std::string text, const Format& f, bool zeroAllowed) {
    if (static_cast<int>(text.size()) >= f.width) return text;
    const size_t fill = static_cast<size_t>(f.width) - text.size();
    if (f.left) return text + std::string(fill, ' ');
    if (f.zero && zeroAllowed) {
        // Zeros go between sign and digits: "-42" with width 6 becomes "-00042", not "000-42".
        const size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ') ? 1 : 0;
        return text.insert(sign, fill, '0');
    }
    return std::string(fill, ' ') + text;
}

// Precision cuts the text and width then pads it: "Velocity" with "-10.4" gives "Velo" and six
// blanks. A format that cannot be read returns the value as it is. Zero fill is refused, so text
// is padded with blanks only.
std::string FormatText(const std::string& value, const std::string& format) {
    Format f;
    if (!ParseFormat(format, f)) return value;
    std::string text = f.precision >= 0 ? value.substr(0, static_cast<size_t>(f.precision)) : value;
    return Pad(std::move(text), f, false);
}

std::string FormatNumber(int32_t value, const std::string& format) {
    Format f;
    if (!ParseFormat(format, f)) return std::to_string(value);
    // Widened to 64 bits because the negative of the smallest int32_t does not fit into 32 bits.
    const int64_t v = value;
    std::string digits = std::to_string(v < 0 ? -v : v);
    // Precision is the least number of digits, filled with zeros before the sign is added.
    if (f.precision >= 0 && static_cast<int>(digits.size()) < f.precision)
        digits.insert(0, static_cast<size_t>(f.precision) - digits.size(), '0');
    // As in printf, precision 0 prints no digit for the value 0; a sign or padding may still
    // remain.
    if (f.precision == 0 && v == 0) digits.clear();
    const std::string sign = v < 0 ? "-" : f.plus ? "+" : f.space ? " " : "";
    // A precision switches zero fill off, again as printf does. 42 with "+06.4" becomes "0042",
    // then "+0042", and is padded with one blank to " +0042".
    return Pad(sign + digits, f, f.precision < 0);
}

// Works without Tokens: it replaces the placeholders while copying. Anything after a colon is
// ignored, a name other than the four vanishes from the output, and an unclosed "${" is copied
// with the rest of the text.
std::string HeaderText(const std::string& text, const ExportNames& names) {
    // Header and footer know only the four file names, and use no format.
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find("${", at);
        if (open == std::string::npos) break;
        const size_t close = text.find('}', open + 2);
        if (close == std::string::npos) break;
        out += text.substr(at, open - at);
        const std::string inner = text.substr(open + 2, close - open - 2);
        const std::string name = Lower(inner.substr(0, inner.find(':')));
        if (name == "filename1")
            out += names.file1;
        else if (name == "filename2")
            out += names.file2;
        else if (name == "reffilename1")
            out += names.vocabulary1;
        else if (name == "reffilename2")
            out += names.vocabulary2;
        at = close + 1;
    }
    if (at < text.size()) out += text.substr(at);
    return out;
}

}  // namespace

// Expects exactly "dd/mm/yy" and returns a number that sorts by time: "05/03/21" gives 20210305.
// Anything else returns 0, which is older than every real date. The day is checked against 31 for
// all months.
int32_t DictionaryDate(const std::string& text) {
    if (text.size() != 8 || text[2] != '/' || text[5] != '/') return 0;
    for (size_t i : {0, 1, 3, 4, 6, 7})
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
    const int day = std::atoi(text.substr(0, 2).c_str());
    const int month = std::atoi(text.substr(3, 2).c_str());
    const int year = 2000 + std::atoi(text.substr(6, 2).c_str());
    if (day < 1 || day > 31 || month < 1 || month > 12) return 0;
    return year * 10000 + month * 100 + day;
}

// On failure `message` is set and no differences are returned; two files with the same parameters
// also give no differences, but no message. Vocabulary paths and the preferred side are already
// filled in when a file turns out to have no parameters.
CompareResult CompareParameterFiles(const std::filesystem::path& file1, const std::filesystem::path& file2,
                                    const std::vector<VocabularyFile>& known) {
    CompareResult result;
    FileSide one, two;
    // The second file is not loaded when the first fails, so the message always names the first
    // failing file.
    if (!LoadSide(file1, known, one, result.message) || !LoadSide(file2, known, two, result.message))
        return result;
    result.vocabulary1 = one.vocabulary;
    result.vocabulary2 = two.vocabulary;
    if (one.dictionary && two.dictionary) {
        int preferred = 0;
        // For two files of the same type the higher revision decides: 12 against 14 prefers side
        // 2, whatever the dictionary dates are.
        if (one.type == two.type && one.swRev != two.swRev) preferred = one.swRev > two.swRev ? 1 : 2;
        // Otherwise the later dictionary date decides. Side 1 wins a tie, including the case where
        // neither date could be read and both are 0.
        if (preferred == 0) preferred = two.dictionary->date > one.dictionary->date ? 2 : 1;
        result.preferred = preferred;
    } else if (one.dictionary) {
        result.preferred = 1;
    } else if (two.dictionary) {
        result.preferred = 2;
    }
    const std::map<std::string, std::string> map1 = Parameters(*one.device);
    if (map1.empty()) {
        result.message = "No parameters in " + file1.string();
        return result;
    }
    const std::map<std::string, std::string> map2 = Parameters(*two.device);
    if (map2.empty()) {
        result.message = "No parameters in " + file2.string();
        return result;
    }
    const Dictionary* d1 = one.dictionary.get();
    const Dictionary* d2 = two.dictionary.get();
    // Builds one record and inserts it at its place by title, so `diffs` is sorted after every
    // call, which upper_bound requires. A value missing from a file arrives as an empty string and
    // cannot be told from a value stored empty.
    auto add = [&](const std::string& name, const std::string& v1, const std::string& v2) {
        ParamDiff d;
        d.name = name;
        d.value1 = v1;
        d.value2 = v2;
        // Only the preferred side is given the title pointer, so the other dictionary cannot
        // overwrite it. Priority comes from the first dictionary alone.
        FillFromDictionary(d1, name, d.descr1, d.modbus1, d.address1, &d.priority,
                           result.preferred == 1 ? &d.title : nullptr);
        FillFromDictionary(d2, name, d.descr2, d.modbus2, d.address2, nullptr,
                           result.preferred == 2 ? &d.title : nullptr);
        // Covers parameters that the preferred dictionary does not list, and the case of no
        // dictionary at all; without it these records would sort to the front with an empty title.
        if (d.title.empty()) d.title = name;
        // After the records of an equal title.
        const auto at =
            std::upper_bound(result.diffs.begin(), result.diffs.end(), d.title,
                             [](const std::string& t, const ParamDiff& x) { return t < x.title; });
        result.diffs.insert(at, std::move(d));
    };
    for (const auto& [name, value] : map1) {
        const auto other = map2.find(name);
        // Values are compared as text, so "1" and "01" count as a difference.
        if (other != map2.end() && other->second == value) continue;
        add(name, value, other != map2.end() ? other->second : std::string());
    }
    // The first loop has handled every name of file 1, so only names found in file 2 alone are
    // left here.
    for (const auto& [name, value] : map2)
        if (map1.find(name) == map1.end()) add(name, std::string(), value);
    return result;
}

// Shows the description as tip unless something conflicts. Each conflict adds a line and sets its
// own background, so the last one found gives the colour: a fieldbus conflict overrides a Modbus
// one, which overrides differing descriptions.
DiffCellLook NameCellLook(const ParamDiff& d) {
    DiffCellLook look;
    bool conflict = false;
    if (d.descr1 == d.descr2) {
        look.tip = d.descr1;
    } else if (d.descr1.empty()) {
        look.tip = d.descr2;
    } else if (d.descr2.empty()) {
        look.tip = d.descr1;
    } else {
        look.tip = "The descriptions are different:\nfile1= " + d.descr1 + "\nfile2= " + d.descr2;
        look.background = 0xFFFF80;
        conflict = true;
    }
    auto note = [&](const std::string& text, uint32_t colour) {
        // The first conflict replaces the plain description; later ones are appended. With equal
        // descriptions and Modbus addresses 10 and 12 the tip holds only the Modbus line.
        look.tip = conflict ? look.tip + "\n" + text : text;
        look.background = colour;
        conflict = true;
    };
    // Address 0 stands for "not known", as an empty fieldbus address does below, so a parameter
    // known to one side only raises no address conflict.
    if (d.modbus1 != 0 && d.modbus2 != 0 && d.modbus1 != d.modbus2)
        note("Modbus addresses differ: file1=" + std::to_string(d.modbus1) +
                 " <--> file2=" + std::to_string(d.modbus2),
             0xFF8080);
    if (!d.address1.empty() && !d.address2.empty() && d.address1 != d.address2)
        note("Fieldbus addresses differ: file1=" + d.address1 + " <--> file2=" + d.address2, 0x80FFFF);
    return look;
}

DiffCellLook ValueCellLook(const ParamDiff& d, int file) {
    DiffCellLook look;
    const std::string& descr = file == 1 ? d.descr1 : d.descr2;
    const std::string& value = file == 1 ? d.value1 : d.value2;
    // A side without the parameter has an empty value and is not marked; only a value with no
    // description behind it is.
    if (descr.empty() && !value.empty()) {
        look.tip = file == 1 ? "unknown parameter(file1)" : "unknown parameter(file2)";
        look.background = 0xFF8080;
    }
    return look;
}

std::string DiffDetails(const ParamDiff& d) {
    std::string out;
    if (d.descr1.empty())
        out += "file1: unknown\r\n";
    else
        out += "file1: Modbus(" + std::to_string(d.modbus1) + "); Fieldbus(" + d.address1 + "); " + d.descr1 +
               "\r\n";
    if (d.descr2.empty())
        out += "file2: unknown";
    else
        out += "file2: Modbus(" + std::to_string(d.modbus2) + "); Fieldbus(" + d.address2 + "); " + d.descr2;
    return out;
}

// Tests the same conflicts as NameCellLook but joins them into a single line for the "note"
// placeholder. The result is empty when the sides agree.
std::string DiffNote(const ParamDiff& d) {
    std::string note;
    if (d.descr1 != d.descr2) {
        if (d.descr1.empty())
            note += "unknown parameter(file1)";
        else if (d.descr2.empty())
            note += "unknown parameter(file2)";
        else
            note += "Descriptions differ(file1:'" + d.descr1 + "' file2:'" + d.descr2 + "') ";
    }
    if (d.modbus1 != 0 && d.modbus2 != 0 && d.modbus1 != d.modbus2)
        note += "Modbus addresses differ(file1:'" + std::to_string(d.modbus1) + "' file2:'" +
                std::to_string(d.modbus2) + "') ";
    if (!d.address1.empty() && !d.address2.empty() && d.address1 != d.address2)
        note += "Fieldbus addresses differ(file1:'" + d.address1 + "' file2:'" + d.address2 + "')";
    return note;
}

// Leaves the footer unset. The mixed case of the placeholders is only for reading, since names are
// matched without regard to case.
ExportTemplate DefaultExportTemplate() {
    const std::string line(75, '-');
    ExportTemplate t;
    t.title = "Default";
    t.descr = "Export all information on the parameters differences";
    t.header = "Comparing parameters file\r\n" + line +
               "\r\n"
               "Parameters file 1 (file1): ${FileName1}\r\n"
               "Parameters file 2 (file2): ${FileName2}\r\n"
               "\r\n"
               "Configuration file for file1: ${RefFileName1}\r\n"
               "Configuration file for file2: ${RefFileName2}\r\n" +
               line + "\r\n";
    t.item =
        "\r\n"
        "Name:${Name}\r\n"
        "Modbus1:${AddrMB1}\r\n"
        "Modbus2:${AddrMB2}\r\n"
        "Can1:${AddrCan1}\r\n"
        "Can2:${AddrCan2}\r\n"
        "Value1:${Value1}\r\n"
        "Value2:${Value2}\r\n"
        "Descr1:${Descr1}\r\n"
        "Descr2:${Descr2}\r\n"
        "Note:${Note}\r\n";
    return t;
}

// `out` is left alone when the file does not load or has another root element. After that point it
// is reset, so nodes missing from the file do not keep texts from an earlier template.
bool LoadExportTemplate(const std::filesystem::path& file, ExportTemplate& out) {
    CXmlDocument doc;
    if (doc.Load(file) != 0 || doc.Root().Name() != "ParamDiffExport") return false;
    const CXmlNode& root = doc.Root();
    out = ExportTemplate{};
    if (const CXmlNode* n = root.FindNode("Title")) out.title = n->Value();
    if (const CXmlNode* n = root.FindNode("Descr")) out.descr = n->Value();
    if (const CXmlNode* n = root.FindNode("Export\\Header")) n->GetCData(out.header);
    if (const CXmlNode* n = root.FindNode("Export\\Item")) n->GetCData(out.item);
    if (const CXmlNode* n = root.FindNode("Export\\Footer")) n->GetCData(out.footer);
    return true;
}

// Folders are searched in the order given, and a file name seen in an earlier folder hides the
// same name, in any case, in later ones. The result is never empty.
std::vector<ExportTemplate> LoadExportTemplates(const std::vector<std::filesystem::path>& folders) {
    std::vector<ExportTemplate> out;
    std::set<std::string> seen;
    for (const std::filesystem::path& folder : folders) {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        // With the error code in place of exceptions, a folder that does not exist or cannot be
        // read simply contributes no files.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::filesystem::path& p = it->path();
            if (Lower(p.extension().string()) == ".xml" && it->is_regular_file(ec)) files.push_back(p);
        }
        // Directory iteration has no defined order; sorting keeps the template list the same from
        // run to run.
        std::sort(files.begin(), files.end());
        for (const std::filesystem::path& p : files) {
            // The name is recorded before loading, so a file that then fails to load still hides
            // its namesakes in later folders.
            if (!seen.insert(Lower(p.filename().string())).second) continue;
            ExportTemplate t;
            if (LoadExportTemplate(p, t)) out.push_back(std::move(t));
        }
    }
    if (out.empty()) out.push_back(DefaultExportTemplate());
    return out;
}

std::string ExportDifferences(const ExportTemplate& tmpl, const std::vector<ParamDiff>& diffs, int sort,
                              int preferred, const ExportNames& names) {
    // Sorts pointers so that the caller's list stays unchanged and no records are copied.
    std::vector<const ParamDiff*> order;
    for (const ParamDiff& d : diffs) order.push_back(&d);
    auto byNumber = [&](int32_t ParamDiff::*field) {
        // A stable sort keeps records with equal keys in the order of `diffs`. Any `sort` outside
        // 1 to 4 leaves that order as it is.
        std::stable_sort(order.begin(), order.end(),
                         [field](const ParamDiff* a, const ParamDiff* b) { return a->*field < b->*field; });
    };
    auto byText = [&](std::string ParamDiff::*field) {
        std::stable_sort(order.begin(), order.end(),
                         [field](const ParamDiff* a, const ParamDiff* b) { return a->*field < b->*field; });
    };
    if (sort == 1) byNumber(&ParamDiff::modbus1);
    // Addresses sort as text, so "1000" comes before "200".
    if (sort == 2) byText(&ParamDiff::address1);
    if (sort == 3) byNumber(&ParamDiff::modbus2);
    if (sort == 4) byText(&ParamDiff::address2);

    std::string out = HeaderText(tmpl.header, names);
    const std::vector<Token> tokens = Tokens(tmpl.item);
    for (const ParamDiff* d : order) {
        // Returns the side that has text, and `preferred` matters only when both have. The result
        // is a reference to an argument, so pass members of the record, not temporaries.
        auto pick = [&](const std::string& a, const std::string& b) -> const std::string& {
            if (b.empty()) return a;
            if (a.empty()) return b;
            return preferred == 2 ? b : a;
        };
        // The same choice for numbers, with 0 as the missing address: 0 and 120 give 120 even when
        // side 1 is preferred.
        const int32_t mb = d->modbus1 == 0   ? d->modbus2
                           : d->modbus2 == 0 ? d->modbus1
                           : preferred == 2  ? d->modbus2
                                             : d->modbus1;
        for (const Token& t : tokens) {
            switch (t.kind) {
                case kLiteral:
                    out += t.text;
                    break;
                case kName:
                    out += FormatText(d->title, t.text);
                    break;
                case kDescr:
                    out += pick(d->descr1, d->descr2);
                    break;
                case kDescr1:
                    out += FormatText(d->descr1, t.text);
                    break;
                case kDescr2:
                    out += FormatText(d->descr2, t.text);
                    break;
                case kAddrMb:
                    out += FormatNumber(mb, t.text);
                    break;
                case kAddrMb1:
                    out += FormatNumber(d->modbus1, t.text);
                    break;
                case kAddrMb2:
                    out += FormatNumber(d->modbus2, t.text);
                    break;
                case kAddrCan:
                    out += FormatText(pick(d->address1, d->address2), t.text);
                    break;
                case kAddrCan1:
                    out += FormatText(d->address1, t.text);
                    break;
                case kAddrCan2:
                    out += FormatText(d->address2, t.text);
                    break;
                case kValue1:
                    out += FormatText(d->value1, t.text);
                    break;
                case kValue2:
                    out += FormatText(d->value2, t.text);
                    break;
                case kNote:
                    out += FormatText(DiffNote(*d), t.text);
                    break;
                case kPriority:
                    out += FormatNumber(d->priority, t.text);
                    break;
                default:
                    break;  // an unknown name prints nothing
            }
        }
    }
    out += HeaderText(tmpl.footer, names);
    return out;
}

}  // namespace config
