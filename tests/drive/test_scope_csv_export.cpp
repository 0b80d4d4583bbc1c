// CSV exports of a capture: the golden files of the layouts, the choice of the decimal symbol
// with its questions, and exports that cannot be written, which keep the old file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "drive/CsvExport.h"
#include "drive/GraphicFile.h"
#include "platform/Prompt.h"
#include "tests/drive/ScopeFileTestSupport.h"
#include "tests/support/PromptScope.h"

using namespace drive;
using scopetest::ScopeFolder;

namespace {

namespace fs = std::filesystem;

// Asked when the locale gives no symbol or the user declined it. IDYES leads to "," and IDNO to
// ".".
constexpr const char* kCommaQuestion =
    "Press 'YES' for comma decimal symbol, otherwise press 'NO' for full-stop decimal symbol";

// The fixed texts let whole exports be compared with golden files. The sampling text holds the
// micro sign as the UTF-8 bytes C2 B5.
CScopeFileHeader Header(const std::string& description) {
    CScopeFileHeader header;
    header.application = "Tunova";
    header.version = "1.2.0.0";
    header.description = description;
    header.samplingText = "62.5 \xC2\xB5s";
    return header;
}

class CsvExport : public ScopeFolder {
  protected:
    // Exports with a fixed locale symbol; true when written.
    bool Export(const fs::path& file, const CGraphic& picture, std::string setting,
                const std::string& description, CScopeFileMessage* failure = nullptr) {
        // The setting arrives by value, so what the export stores in it is lost to the caller.
        // Tests that check the stored setting call ExportCsv or the chooser directly.
        CDecimalSymbolChooser chooser([] { return std::string(","); });
        return ExportCsv(file, Header(description), TracesOf(picture), setting, chooser, failure);
    }
    // Keeps only the texts, in the order asked, so one comparison covers wording, order and number
    // of questions.
    std::vector<std::string> Asked() {
        std::vector<std::string> out;
        for (const auto& q : prompts.Prompts().Asked()) out.push_back(q.text);
        return out;
    }

    platformtest::PromptScope prompts;
};

TEST_F(CsvExport, FourChannelsMatchTheGoldenFile) {
    ASSERT_TRUE(
        Export(dir / "four.csv", scopetest::FourChannelPicture(), ".", "Run 7: \xC2\xB5-test & <check>"));
    scopetest::ExpectGolden(dir / "four.csv", "four_channels.csv");
    // The locale symbol here is ",", yet an explicit "." setting wins without a question.
    EXPECT_TRUE(Asked().empty());
}

TEST_F(CsvExport, TheCommaSettingPutsCommasOnlyInTheValueRows) {
    ASSERT_TRUE(
        Export(dir / "comma.csv", scopetest::FourChannelPicture(), ",", "Run 7: \xC2\xB5-test & <check>"));
    scopetest::ExpectGolden(dir / "comma.csv", "four_channels_comma.csv");
}

TEST_F(CsvExport, OneChannelOfThreeListsOnlyItAndAnEmptyDescriptionHasNoInfoLine) {
    CGraphic picture = scopetest::FourChannelPicture();
    // Two channels stay in the map without values and the fourth leaves it, so both ways of having
    // nothing to list are covered. The remaining trace then has id 2 under key 3.
    picture.traces[1]->Values().Empty();
    picture.traces[2]->Values().Empty();
    picture.traces.erase(4);
    picture.traces[3]->id = 2;
    ASSERT_TRUE(Export(dir / "one.csv", picture, ".", ""));
    scopetest::ExpectGolden(dir / "one.csv", "one_channel.csv");
}

TEST_F(CsvExport, TitlesAndUnitsThatWouldSplitARowAreQuotedAndShortChannelsLeaveEmptyFields) {
    CGraphic picture = scopetest::FourChannelPicture();
    // The three texts hold the field separator, a quote and a line break, each of which would
    // upset a row if written bare.
    picture.traces[1]->name = "Speed; filtered";
    picture.traces[2]->unit = "\"V\"";
    picture.traces[3]->name = "two\nlines";
    // The second channel ends early; the fourth runs longer than the first.
    static_cast<CGraphValuesList&>(picture.traces[2]->Values()).values.resize(2);
    // The cast requires the trace to hold its values as a CGraphValuesList; with another value
    // class it would be undefined behaviour.
    static_cast<CGraphValuesList&>(picture.traces[4]->Values()).values.push_back(0.7);
    ASSERT_TRUE(Export(dir / "quoted.csv", picture, ".", "d"));
    scopetest::ExpectGolden(dir / "quoted.csv", "quoted_titles.csv");
}

TEST_F(CsvExport, TheDecimalSymbolComesFromTheSettingTheLocaleOrTheAnswers) {
    using platform::IDNO;
    using platform::IDYES;
    const std::string confirm = "User PC default decimal symbol is ','; Confirm?";
    // The symbol is what Choose returns and stored is what it leaves in the setting. They can
    // differ: an accepted locale symbol returns "," but stores "PC_DEFAULT", so later exports keep
    // following the locale.
    struct Case {
        const char* setting;
        bool readable;  // the locale's symbol is ","
        std::vector<int> answers;
        std::string symbol;
        std::string stored;
        std::vector<std::string> asked;
    };
    // With "?" and a readable locale, the answers No then Yes decline the confirmation and pick
    // the comma in the second question. That stores "," and not "PC_DEFAULT", although both give
    // the same symbol.
    const Case cases[] = {
        {"PC_DEFAULT", true, {}, ",", "PC_DEFAULT", {}},
        {"PC_DEFAULT", false, {IDYES}, ",", ",", {kCommaQuestion}},
        {"PC_DEFAULT", false, {IDNO}, ".", ".", {kCommaQuestion}},
        {",", true, {}, ",", ",", {}},
        {",", false, {}, ",", ",", {}},
        {".", true, {}, ".", ".", {}},
        {".", false, {}, ".", ".", {}},
        {"?", true, {IDYES}, ",", "PC_DEFAULT", {confirm}},
        {"?", true, {IDNO, IDYES}, ",", ",", {confirm, kCommaQuestion}},
        {"?", true, {IDNO, IDNO}, ".", ".", {confirm, kCommaQuestion}},
        {"?", false, {IDYES}, ",", ",", {kCommaQuestion}},
        {"?", false, {IDNO}, ".", ".", {kCommaQuestion}},
        {"", false, {IDYES}, ",", ",", {kCommaQuestion}},
        // A question closed without an answer counts as No.
        {"?", true, {platform::IDCANCEL, platform::IDCANCEL}, ".", ".", {confirm, kCommaQuestion}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + (c.readable ? " readable" : " unreadable"));
        // The cases share one recorder, so without this the questions of earlier cases would show
        // up in Asked().
        prompts.Prompts().Clear();
        for (const int answer : c.answers) prompts.Prompts().PushAnswer(answer);
        // An empty string stands for a locale whose symbol cannot be read.
        CDecimalSymbolChooser chooser([&c] { return c.readable ? std::string(",") : std::string(); });
        std::string setting = c.setting;
        EXPECT_EQ(chooser.Choose(setting), c.symbol);
        EXPECT_EQ(setting, c.stored);
        EXPECT_EQ(Asked(), c.asked);
        for (const auto& q : prompts.Prompts().Asked()) {
            EXPECT_EQ(q.caption, "CSV file export");
            EXPECT_EQ(q.flags, platform::MB_YESNO);
        }
    }
}

TEST_F(CsvExport, TheQuestionIsAskedOnceAtTheFirstValueRowAndItsAnswerKept) {
    // The answers are used in order: No declines the locale's ".", Yes then picks the comma.
    prompts.Prompts().PushAnswer(platform::IDNO);
    prompts.Prompts().PushAnswer(platform::IDYES);
    std::string setting = "?";
    // The locale symbol differs from the one finally chosen, so commas in the file can only come
    // from the answers.
    CDecimalSymbolChooser chooser([] { return std::string("."); });
    const CGraphic picture = scopetest::FourChannelPicture();
    ASSERT_TRUE(ExportCsv(dir / "a.csv", Header(""), TracesOf(picture), setting, chooser, nullptr));
    EXPECT_EQ(Asked(),
              (std::vector<std::string>{"User PC default decimal symbol is '.'; Confirm?", kCommaQuestion}));
    EXPECT_EQ(setting, ",");
    const std::string text = scopetest::ReadBytes(dir / "a.csv");
    // Values have six decimals and the fields are parted by semicolons, so a decimal comma does
    // not split a field.
    EXPECT_NE(text.find("\r\n0,000000;0,001000;25,500000;0,100000\r\n"), std::string::npos) << text;
    // Nothing to list asks nothing.
    prompts.Prompts().Clear();
    setting = "?";
    CGraphic empty;
    ASSERT_TRUE(ExportCsv(dir / "b.csv", Header(""), TracesOf(empty), setting, chooser, nullptr));
    EXPECT_TRUE(Asked().empty());
    EXPECT_EQ(setting, "?");
}

class CsvExportFailure : public CsvExport {
  protected:
    // The override replaces the inherited SetUp, so that one must be called, and before Write puts
    // a file into the folder.
    void SetUp() override {
        CsvExport::SetUp();
        old = Write("old.csv", "the old export\r\n");
    }
    // Looks at the folder as well as the bytes: a half-written temporary file beside the old one
    // fails the test too.
    void ExpectOldFileWhole() const {
        EXPECT_EQ(scopetest::ReadBytes(old), "the old export\r\n");
        for (const auto& entry : fs::directory_iterator(dir)) EXPECT_EQ(entry.path(), old) << "left behind";
    }
    fs::path old;
};

TEST_F(CsvExportFailure, AReadOnlyFileOrFolderIsReportedAndKeepsTheOldFile) {
    // This part also runs as root, whom the system does not stop from opening a read-only file, so
    // the refusal cannot rest on a failed open alone.
    fs::permissions(old, fs::perms::owner_read);
    CScopeFileMessage failure;
    EXPECT_FALSE(Export(old, scopetest::FourChannelPicture(), ".", "", &failure));
    EXPECT_EQ(failure.text, "Errore apertura file");
    EXPECT_EQ(failure.caption, "OscFileExport");
    EXPECT_EQ(failure.icon, platform::MB_ICONERROR);
    ExpectOldFileWhole();

    EXPECT_FALSE(Export(dir / "missing" / "x.csv", scopetest::FourChannelPicture(), ".", "", &failure));
    EXPECT_EQ(failure.text, "Errore apertura file");

    // The system lets its administrator write into any folder.
    if (::geteuid() == 0) return;
    // The file becomes writable again, so only the folder can refuse. Read and execute rights
    // still allow listing and lookup, but no new entries.
    fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(Export(old, scopetest::FourChannelPicture(), ".", "", &failure));
    EXPECT_EQ(failure.text, "Errore apertura file");
    // Restored before the folder is checked and cleaned up. The check above is an EXPECT, so a
    // failure there still reaches this line.
    fs::permissions(dir, fs::perms::owner_all);
    ExpectOldFileWhole();
}

TEST_F(CsvExportFailure, AFullDiskIsReportedAndKeepsTheOldFile) {
    // A file size limit fails the writes as a full disk does.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore {
    }, previous{};
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
    // error that the export can report.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit small = saved;
    // Only the soft limit drops to 200 bytes. The hard limit stays, so the old value can be put
    // back without privileges.
    small.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    CScopeFileMessage failure;
    // The result is kept and checked after the limit is lifted, because the limit holds for the
    // whole process, test reports written to a file included.
    const bool written = Export(old, scopetest::FourChannelPicture(), ".", "", &failure);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(written);
    // Finding the text at position 0 means the message starts with it; what follows is left open.
    EXPECT_EQ(failure.text.rfind("The file could not be written: Cannot write ", 0), 0u) << failure.text;
    EXPECT_EQ(failure.caption, "OscFileExport");
    ExpectOldFileWhole();
}

}  // namespace
