#pragma once
// Two parameter files compared parameter by parameter, with titles, descriptions and addresses
// from the object dictionaries that match each file; and the differences written out through an
// export template.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace config {

struct ParamDiff {
    std::string name;
    std::string descr1, descr2;
    std::string value1, value2;
    std::string address1, address2;
    std::string title;
    int32_t modbus1 = 0, modbus2 = 0;
    int32_t priority = 0;
};

// One known dictionary file: its identity and where it lies.
struct VocabularyFile {
    int32_t sw = 0, swVer = 0, build = 0;
    std::string hw;
    std::filesystem::path file;
};

// A dictionary's date "dd/mm/yy" as a number that orders (0: no valid date, the oldest).
int32_t DictionaryDate(const std::string& text);

struct CompareResult {
    // Empty: the files were compared (an empty list: identical). Else the message to show.
    std::string message;
    std::vector<ParamDiff> diffs;  // by title, ascending, byte order; equal titles in arrival order
    std::filesystem::path vocabulary1, vocabulary2;
    int preferred = 0;  // 0 none, 1 or 2
};

// Both paths must be set. The dictionaries are the first of `known` that match each file.
CompareResult CompareParameterFiles(const std::filesystem::path& file1, const std::filesystem::path& file2,
                                    const std::vector<VocabularyFile>& known);

// The grid's look of a difference's name cell.
struct DiffCellLook {
    std::string tip;
    uint32_t background = 0;  // 0xRRGGBB; 0: the grid's own
};
DiffCellLook NameCellLook(const ParamDiff& diff);
DiffCellLook ValueCellLook(const ParamDiff& diff, int file);
// The details edit of a selected row.
std::string DiffDetails(const ParamDiff& diff);
// The "Note" of an export.
std::string DiffNote(const ParamDiff& diff);

// ---- export -----------------------------------------------------------------------------------

struct ExportTemplate {
    std::string title, descr, header, item, footer;
};
ExportTemplate DefaultExportTemplate();
// The template a file holds; false when it does not load or is no "ParamDiffExport".
bool LoadExportTemplate(const std::filesystem::path& file, ExportTemplate& out);
// Every "*.xml" template of the folders, the first folder's first, each folder's by file name; a
// name a former folder already gave is skipped. The default alone when none qualifies.
std::vector<ExportTemplate> LoadExportTemplates(const std::vector<std::filesystem::path>& folders);

struct ExportNames {
    std::string file1, file2, vocabulary1, vocabulary2;
};

// The whole text of an export: header, one item per difference in the chosen order (0 list
// order, 1 Modbus 1, 2 fieldbus 1, 3 Modbus 2, 4 fieldbus 2; stable), footer.
std::string ExportDifferences(const ExportTemplate& tmpl, const std::vector<ParamDiff>& diffs, int sort,
                              int preferred, const ExportNames& names);

}  // namespace config
