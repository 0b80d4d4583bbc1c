// Parameter files compared through their dictionaries, the grid's looks, and the export through
// templates (golden files, CRLF where the built-in template writes it).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "config/DlgParamsCompare.h"
#include "config/ParamsCompare.h"
#include "tests/support/PromptScope.h"

using config::CompareParameterFiles;
using config::ParamDiff;
using config::VocabularyFile;

namespace {

// Fixtures and golden files alike are looked up below this folder. TUNOVA_FIXTURES has to come
// from the build as something a path can be made from.
const std::filesystem::path kDir = std::filesystem::path(TUNOVA_FIXTURES) / "config" / "compare";

// The order carries meaning, because the first entry that fits a file wins. The second entry
// repeats 1234, 2, 0 and its "12" would fit too; if it moved to the front, vocabulary1 would
// become vocab_rev3.xml and the first test would fail.
std::vector<VocabularyFile> Known() {
    return {
        {1234, 2, 0, "11;12", kDir / "vocab_rev2.xml"},
        // A second match of the same identity is never tried.
        {1234, 2, 0, "12", kDir / "vocab_rev3.xml"},
        {1234, 3, 0, "12", kDir / "vocab_rev3.xml"},
        {999, 2, 0, "12", kDir / "vocab_rev3.xml"},
    };
}

// Reads in binary so that CRLF pairs reach the comparison unchanged. A file that can't be opened
// gives an empty string, so a missing golden file shows up as a text mismatch and not as an error
// of its own.
std::string FileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps the order of the rows, so one comparison of the result checks which rows exist and how
// they are sorted.
std::vector<std::string> Titles(const std::vector<ParamDiff>& diffs) {
    std::vector<std::string> out;
    for (const ParamDiff& d : diffs) out.push_back(d.title);
    return out;
}

// A folder of the test's own, gone at the end.
struct TempFolder {
    // The process id keeps test processes running side by side apart, and the counter keeps
    // folders of one process apart: process 4242 gets cmp4242_0, then cmp4242_1.
    TempFolder() {
        path = std::filesystem::temp_directory_path() /
               ("cmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(path);
    }
    // Errors go into ec, because an exception leaving a destructor would end the whole test
    // program. Permissions are restored on the top folder alone; that is enough for an empty
    // locked subfolder, since deleting it needs write permission on its parent.
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
    // Shared by all instances and not reset between tests, so a later test in the same process
    // gets a new name even if an earlier folder could not be removed.
    static inline int counter = 0;
};

}  // namespace

// Compares two revisions of one device type twice: with dictionaries that fit, then with one that
// doesn't. The second pass shows that both the row titles and the sort order depend on the
// dictionary.
TEST(ParamsCompare, RowsTitlesAndDictionaries) {
    const config::CompareResult r =
        CompareParameterFiles(kDir / "params_rev2.xml", kDir / "params_rev3.xml", Known());
    // An empty message means the comparison took place. The checks below index into diffs, so the
    // test has to stop here if it did not.
    ASSERT_EQ(r.message, "");
    // The first matching dictionary of each file ("12" is contained in "11;12").
    EXPECT_EQ(r.vocabulary1, kDir / "vocab_rev2.xml");
    // Entries one and two carry revision 2 and don't fit the second file, so the search goes on to
    // the third.
    EXPECT_EQ(r.vocabulary2, kDir / "vocab_rev3.xml");
    // Same type: the higher revision's dictionary gives the titles.
    EXPECT_EQ(r.preferred, 2);
    // "1.0" and "1" differ; equal values never make a row (Gain's addresses differ, Mode's value is
    // the file's last); title order; a parameter of one file only.
    ASSERT_EQ(Titles(r.diffs), (std::vector<std::string>{"Brake delay", "Extra", "Ramp", "Top speed"}));
    // This parameter is in the second file only. The missing side is given as empty texts, not as
    // a row with a flag.
    const ParamDiff& brake = r.diffs[0];
    EXPECT_EQ(brake.value1, "");
    EXPECT_EQ(brake.value2, "40");
    EXPECT_EQ(brake.descr1, "");
    // Index 2 follows from the title order asserted above: Brake delay, Extra, Ramp, Top speed.
    const ParamDiff& ramp = r.diffs[2];
    EXPECT_EQ(ramp.value1, "1.0");
    EXPECT_EQ(ramp.value2, "1");
    EXPECT_EQ(ramp.address1, "2000.02");  // from "canaddress", without "0X"
    // The two Modbus numbers come from different dictionaries, one for each file, so they can
    // differ for the same parameter.
    EXPECT_EQ(ramp.modbus1, 5002);
    EXPECT_EQ(ramp.modbus2, 5004);
    EXPECT_EQ(r.diffs[3].priority, 3);
    EXPECT_EQ(r.diffs[1].title, "Extra");  // no dictionary knows it: the name

    // Without a matching dictionary, names only.
    const config::CompareResult bare = CompareParameterFiles(
        kDir / "params_rev2.xml", kDir / "params_rev3.xml", {{1234, 2, 0, "13", kDir / "vocab_rev2.xml"}});
    // The value 0 stands for no dictionary on either side. The entry's 1234, 2, 0 fits the first
    // file, but its list "13" does not contain "12".
    EXPECT_EQ(bare.preferred, 0);
    // The same four rows as above, now sorted by name: Ramp was third under its title and comes
    // first as Accel.
    EXPECT_EQ(Titles(bare.diffs), (std::vector<std::string>{"Accel", "Brake", "Extra", "Speed"}));
}

// Runs the same pair in both orders, so the result has to follow the file and not its position.
// Dates turn into integers that can be compared directly: 05/06/25 becomes 20250605, which is
// greater than 20240201 for 01/02/24.
TEST(ParamsCompare, PreferredDictionaryByDateWhenTheTypesDiffer) {
    // Types differ: the later dictionary (05/06/25 over 01/02/24) is preferred, on either side.
    EXPECT_EQ(CompareParameterFiles(kDir / "params_rev2.xml", kDir / "params_type999.xml", Known()).preferred,
              2);
    EXPECT_EQ(CompareParameterFiles(kDir / "params_type999.xml", kDir / "params_rev2.xml", Known()).preferred,
              1);
    // Text is day, month and a two-digit year; the value is the year, month and day written as one
    // number. Every year lands in the 2000s, so 31/12/99 gives 20991231. Anything malformed gives
    // 0, which sorts before every real date.
    struct Case {
        const char* text;
        int32_t value;
    };
    // The bad entries each break a different rule: day above 31, month above 12, day zero, single
    // digits, letters, and no text at all.
    const Case dates[] = {{"01/02/24", 20240201}, {"31/12/99", 20991231}, {"32/01/24", 0}, {"01/13/24", 0},
                          {"00/01/24", 0},        {"1/2/24", 0},          {"aa/bb/cc", 0}, {"", 0}};
    for (const Case& c : dates) EXPECT_EQ(config::DictionaryDate(c.text), c.value) << c.text;
}

// The message names the file at fault with its full path, whichever side it is on. That is why the
// bad file appears first in some cases and second in others.
TEST(ParamsCompare, Messages) {
    struct Case {
        const char* file1;
        const char* file2;
        std::string message;
    };
    const Case cases[] = {
        {"broken.xml", "params_rev3.xml", "Not a valid parameters file: " + (kDir / "broken.xml").string()},
        {"params_rev3.xml", "missing.xml", "Not a valid parameters file: " + (kDir / "missing.xml").string()},
        {"params_rev3.xml", "no_device.xml",
         "Not a valid parameters file: " + (kDir / "no_device.xml").string()},
        {"no_parameters.xml", "params_rev3.xml", "No parameters in " + (kDir / "no_parameters.xml").string()},
        {"params_rev3.xml", "params_rev3.xml", ""},
    };
    for (const Case& c : cases) {
        const config::CompareResult r = CompareParameterFiles(kDir / c.file1, kDir / c.file2, Known());
        EXPECT_EQ(r.message, c.message) << c.file1 << " " << c.file2;
        // Also holds for a file compared with itself, so an empty list alone doesn't tell equal
        // files from a failed comparison. The message does.
        EXPECT_TRUE(r.diffs.empty());
    }
}

// One row collects conflicts step by step, so the order of the blocks matters. The background
// follows the strongest conflict: descriptions give 0xFFFF80, a Modbus conflict overrides that
// with 0xFF8080, and a fieldbus conflict overrides both with 0x80FFFF.
TEST(ParamsCompare, TooltipsColoursAndDetails) {
    ParamDiff d;
    d.descr1 = d.descr2 = "same";
    EXPECT_EQ(config::NameCellLook(d).tip, "same");
    EXPECT_EQ(config::NameCellLook(d).background, 0u);
    // One empty description is no conflict. The tip shows the one that exists.
    d.descr1 = "";
    EXPECT_EQ(config::NameCellLook(d).tip, "same");
    d.descr1 = "one";
    EXPECT_EQ(config::NameCellLook(d).tip, "The descriptions are different:\nfile1= one\nfile2= same");
    EXPECT_EQ(config::NameCellLook(d).background, 0xFFFF80u);
    // Both numbers must be non-zero to conflict. The tip then gets a further line, while the
    // description lines stay.
    d.modbus1 = 1;
    d.modbus2 = 2;
    EXPECT_EQ(config::NameCellLook(d).tip,
              "The descriptions are different:\nfile1= one\nfile2= same\nModbus addresses differ: file1=1 "
              "<--> file2=2");
    EXPECT_EQ(config::NameCellLook(d).background, 0xFF8080u);
    d.address1 = "A";
    d.address2 = "B";
    EXPECT_EQ(config::NameCellLook(d).background, 0x80FFFFu);
    // Without a description conflict, an address conflict replaces the tip; Modbus 0 never conflicts.
    ParamDiff e;
    e.descr1 = e.descr2 = "x";
    e.modbus1 = 0;
    e.modbus2 = 7;
    e.address1 = "A";
    e.address2 = "B";
    EXPECT_EQ(config::NameCellLook(e).tip, "Fieldbus addresses differ: file1=A <--> file2=B");
    // A value whose dictionary lacks the parameter.
    ParamDiff f;
    // A value without description or addresses counts as unknown on its own side. Side 2 has no
    // value at all, so its cell gets no tip.
    f.value1 = "1";
    EXPECT_EQ(config::ValueCellLook(f, 1).tip, "unknown parameter(file1)");
    EXPECT_EQ(config::ValueCellLook(f, 1).background, 0xFF8080u);
    EXPECT_EQ(config::ValueCellLook(f, 2).tip, "");
    // With dictionary data filled in, side 1 is spelled out in the details, while side 2, still
    // empty, reads as unknown.
    f.descr1 = "d";
    f.modbus1 = 5;
    f.address1 = "2000.01";
    EXPECT_EQ(config::DiffDetails(f), "file1: Modbus(5); Fieldbus(2000.01); d\r\nfile2: unknown");
}

// Passes fixed short names in place of the real paths, so the golden text doesn't depend on where
// the fixtures lie.
TEST(ParamsExport, DefaultTemplateGolden) {
    const config::CompareResult r =
        CompareParameterFiles(kDir / "params_rev2.xml", kDir / "params_rev3.xml", Known());
    const std::string text = config::ExportDifferences(config::DefaultExportTemplate(), r.diffs, 0,
                                                       r.preferred, {"a.xml", "b.xml", "v1.xml", "v2.xml"});
    EXPECT_EQ(text, FileText(kDir / "default_export.txt"));
    EXPECT_EQ(config::DefaultExportTemplate().title, "Default");
    EXPECT_EQ(config::DefaultExportTemplate().descr, "Export all information on the parameters differences");
}

// Checks a template that uses the placeholders through a golden file, then the sort orders through
// a template reduced to the title.
TEST(ParamsExport, EveryPlaceholderFormatsAndSorts) {
    config::ExportTemplate t;
    ASSERT_TRUE(config::LoadExportTemplate(kDir / "template_all.xml", t));
    EXPECT_EQ(t.title, "All fields");
    const config::CompareResult r =
        CompareParameterFiles(kDir / "params_rev2.xml", kDir / "params_rev3.xml", Known());
    // Sort 1 (Modbus 1): the two without one first, in list order.
    EXPECT_EQ(config::ExportDifferences(t, r.diffs, 1, r.preferred, {"a.xml", "b.xml", "v1.xml", "v2.xml"}),
              FileText(kDir / "all_fields_export.txt"));

    // Only the item part is set. The output is then nothing but the rows, which makes the order
    // readable in one string.
    config::ExportTemplate names;
    names.item = "${name};";
    auto order = [&](int sort) { return config::ExportDifferences(names, r.diffs, sort, r.preferred, {}); };
    EXPECT_EQ(order(0), "Brake delay;Extra;Ramp;Top speed;");
    EXPECT_EQ(order(1), "Brake delay;Extra;Top speed;Ramp;");
    EXPECT_EQ(order(2), "Brake delay;Extra;Top speed;Ramp;");  // "" < "2000.01" < "2000.02"
    // Brake delay has no data in the first file, so it led the sorts by that file. These two sorts
    // go by the second file, where it has values and comes last.
    EXPECT_EQ(order(3), "Extra;Top speed;Ramp;Brake delay;");
    EXPECT_EQ(order(4), "Extra;Top speed;Ramp;Brake delay;");
    // An open "${" is copied as it stands.
    names.item = "[${Name";
    EXPECT_EQ(config::ExportDifferences(names, {r.diffs[0]}, 0, 2, {}), "[${Name");
}

// The user's folder is searched before the program's, and a file name already found hides the same
// name later on. So b.xml gives "All fields" and not "Shadowed". The two files with another root
// element, a.xml and d.xml, are left out.
TEST(ParamsExport, TemplatesFromTheFoldersByName) {
    TempFolder user, program, none;
    std::filesystem::copy_file(kDir / "template_all.xml", user.path / "b.xml");
    std::filesystem::copy_file(kDir / "template_other_root.xml", user.path / "a.xml");
    // The stream is a temporary that ends with the statement, so the file is written and closed
    // before the folders are read.
    std::ofstream(program.path / "b.xml") << "<ParamDiffExport><Title>Shadowed</Title></ParamDiffExport>";
    // The extension is matched without regard to case, but the root element is not, as the next
    // file shows.
    std::ofstream(program.path / "c.XML") << "<ParamDiffExport><Title>Program</Title></ParamDiffExport>";
    std::ofstream(program.path / "d.xml") << "<paramdiffexport><Title>Wrong case</Title></paramdiffexport>";
    const std::vector<config::ExportTemplate> found = config::LoadExportTemplates({user.path, program.path});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].title, "All fields");
    EXPECT_EQ(found[1].title, "Program");
    const std::vector<config::ExportTemplate> fallback = config::LoadExportTemplates({none.path});
    // A folder without templates doesn't give an empty list: the built-in template takes its
    // place.
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_EQ(fallback[0].title, "Default");
}

TEST(ParamsExport, ReplacingAskedAndFailuresTold) {
    platformtest::PromptScope prompts;
    TempFolder folder;
    const std::filesystem::path file = folder.path / "Diff.txt";
    EXPECT_TRUE(config::CDlgParamsCompare::SaveExport(file, "one\r\n"));
    EXPECT_EQ(prompts.Prompts().AskedCount(), 0u);
    // Replacing asks; "No" keeps the file.
    prompts.Prompts().PushAnswer(platform::IDNO);
    // Declining gives the same false as a failed write. The caller can't tell them apart by the
    // result.
    EXPECT_FALSE(config::CDlgParamsCompare::SaveExport(file, "two\r\n"));
    EXPECT_EQ(FileText(file), "one\r\n");
    prompts.Prompts().PushAnswer(platform::IDYES);
    EXPECT_TRUE(config::CDlgParamsCompare::SaveExport(file, "two\r\n"));
    EXPECT_EQ(FileText(file), "two\r\n");
    ASSERT_EQ(prompts.Prompts().AskedCount(), 2u);
    EXPECT_NE(prompts.Prompts().Asked()[0].text.find("already exists"), std::string::npos);
    // A folder that can't take the file: told, nothing left behind.
    prompts.Prompts().Clear();
    // The parent here is a plain file, so opening the target must fail whatever the user's rights
    // are.
    EXPECT_FALSE(config::CDlgParamsCompare::SaveExport(file / "under_a_file.txt", "x"));
    ASSERT_EQ(prompts.Prompts().AskedCount(), 1u);
    EXPECT_NE(prompts.Prompts().Asked()[0].text.find("Error opening file"), std::string::npos);
    // Permission bits don't stop root, so the locked folder would accept the file and the case
    // would prove nothing.
    if (::geteuid() != 0) {
        const std::filesystem::path locked = folder.path / "locked";
        std::filesystem::create_directories(locked);
        ::chmod(locked.c_str(), 0500);
        prompts.Prompts().Clear();
        EXPECT_FALSE(config::CDlgParamsCompare::SaveExport(locked / "Diff.txt", "x"));
        EXPECT_EQ(prompts.Prompts().AskedCount(), 1u);
        // The failed save must leave no empty or partial file behind.
        EXPECT_TRUE(std::filesystem::is_empty(locked));
    }
}
