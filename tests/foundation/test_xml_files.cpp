/*
 * Drives CXmlDocument through real files and checks the bytes on disk, the tree read back and the
 * error state. The usual path is to build or parse a tree, pick an encoding number, save, inspect
 * the raw bytes, then load into a second document and compare the serialised text of both. The
 * number set before a load is a request, and Encoding() afterwards tells what the file held: 0
 * detects, 1 is Windows-1252, 2 and 3 are little- and big-endian UTF-16, 4 is UTF-8. The fixture
 * keeps each test in its own temporary folder, and libxml2 serves one test as an independent
 * reader.
 */
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/LogFile.h"
#include "foundation/TextFile.h"
#include "foundation/XmlDocument.h"

using namespace foundation;

namespace fs = std::filesystem;

namespace {

// Owns the scratch folder. GoogleTest builds a new fixture object for each test, so no path or
// file carries over from one test to the next.
class XmlFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test runs going on at the same time apart, and the test name keeps
        // the tests of one process apart.
        dir_ = fs::temp_directory_path() / ("tunova_xml_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by a run that died before TearDown could be in
        // the way; it is emptied before the new one is made.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Deleting a file needs write permission on its folder, not on the file, so the 0444 files
    // made by the save tests do not stop this.
    void TearDown() override { fs::remove_all(dir_); }

    // Binary mode keeps CR LF and zero bytes as they are on disk. A file that cannot be opened
    // gives an empty string, so a missing file shows up as a failed comparison and not as an
    // exception.
    static std::string ReadBytes(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Writes by the string's length, so UTF-16 text with zero bytes goes out whole. An existing
    // file is cut to nothing first. The parent folder must exist, since a failed open is not
    // reported here.
    static void WriteBytes(const fs::path& file, const std::string& bytes) {
        std::ofstream out(file, std::ios::binary);
        out << bytes;
    }

    // Set in SetUp and valid until TearDown; the tests build their paths below it.
    fs::path dir_;
};

TEST_F(XmlFiles, SaveLoadRoundTripInAllEncodings) {
    struct Case {
        int encoding;
        std::string head;           // first bytes of the saved file
        std::vector<int> loadWith;  // encodings it loads back with
    };
    // The explicit length 6 is needed because the literals hold zero bytes, at which a plain
    // conversion from a C string would stop: two bytes of mark plus two units of two bytes. The
    // UTF-8 row lists just 4, as a file without a mark is taken for ANSI when 0 is asked for.
    const Case cases[] = {
        {1, "<Dati ", {1, 0}},
        {2, std::string("\xFF\xFE<\0D\0", 6), {2, 0, 4, 3, 1}},  // the byte-order mark wins
        {3, std::string("\xFE\xFF\0<\0D", 6), {3, 0, 4, 2, 1}},
        {4, "<Dati ", {4}},
    };
    for (const Case& c : cases) {
        CXmlDocument doc;
        doc.Root().SetName("Dati");
        // The name mixes three kinds of escaping: the e-grave and the euro sign leave as the
        // numeric references 232 and 8364, and the quotes as quot entities, as the literal at the
        // end of the test spells out.
        doc.Root().SetAttribute("Name", "Motore \xC3\xA8 \xE2\x82\xAC \"q\"");
        // The literal is split after B0 because a hex escape takes in all hex digits that follow,
        // and the letter C is one of them.
        doc.Root().AddChild("Val",
                            "12 \xC2\xB0"
                            "C \xC3\xBC");  // u-umlaut has no reference: kept raw
        doc.Root().AddChild("Flag", "True");
        doc.SetEncoding(c.encoding);
        const fs::path file = dir_ / ("doc" + std::to_string(c.encoding) + ".xml");
        ASSERT_EQ(doc.Save(file), S_OK);
        const std::string bytes = ReadBytes(file);
        // Just the first bytes are compared: they show the presence or absence of a mark and the
        // byte order of the units after it.
        EXPECT_EQ(bytes.substr(0, c.head.size()), c.head) << c.encoding;

        for (const int loadWith : c.loadWith) {
            CXmlDocument back;
            // Asking for an encoding other than the file's own is deliberate in the UTF-16 rows:
            // the mark must override the request, and Encoding() must then report the saved
            // number.
            back.SetEncoding(loadWith);
            ASSERT_EQ(back.Load(file), S_OK) << c.encoding << " " << loadWith;
            EXPECT_EQ(back.Encoding(), c.encoding);
            std::string a, b;
            // Both trees are serialised by the same routine before they are compared, so the
            // result does not depend on the encoding of the file.
            doc.GetXmlFormatted(a);
            back.GetXmlFormatted(b);
            EXPECT_EQ(a, b) << c.encoding << " " << loadWith;
            EXPECT_EQ(back.Root().FindNode("Val")->Value(),
                      "12 \xC2\xB0"
                      "C \xC3\xBC");
        }
    }
    // The ANSI file holds Windows-1252 bytes.
    EXPECT_NE(ReadBytes(dir_ / "doc1.xml").find("C \xFC</Val>"), std::string::npos);
    // The default save is UTF-8 without a byte-order mark, CR LF and tabs.
    EXPECT_EQ(ReadBytes(dir_ / "doc4.xml"),
              "<Dati Name=\"Motore &#232; &#8364; &quot;q&quot;\">\r\n\t<Val>12 &#176;C \xC3\xBC</Val>\r\n"
              "\t<Flag>True</Flag>\r\n</Dati>");
}

// A file of tens of megabytes: the loader gives the text it has read through back to the system
// as it goes. The tree it builds is the one the same text gives from memory, in every encoding,
// with text, markup and long names at the far end of the file.
TEST_F(XmlFiles, ALargeFileLoadsToTheSameTreeAsItsText) {
    // Everything in this text is ASCII, so it takes about 18 MB as UTF-8 and twice that as UTF-16.
    // Each item mixes an entity, text, a child element and a comment, so that many kinds of markup
    // fall on whatever boundaries the loader works with.
    std::string text = "<?xml version=\"1.0\"?><Doc>";
    for (int i = 0; text.size() < 18'000'000; ++i) {
        text += "<Item n=\"" + std::to_string(i) + "\" t=\"a &amp; b\">text " + std::to_string(i) +
                "<Sub/><!-- c --></Item>";
    }
    // The tail holds a 300-letter element name, an attribute and a CDATA section, so a loader that
    // loses track near the end of the file gives a visibly different tree.
    text +=
        "<" + std::string(300, 'L') + " a=\"1\">last</" + std::string(300, 'L') + "><![CDATA[<end>]]></Doc>";
    CXmlDocument fromText;
    // This parse from memory is the reference. Its compact text is made once and used for both
    // encodings.
    ASSERT_EQ(fromText.LoadXml(text), S_OK);
    std::string expected;
    ASSERT_EQ(fromText.GetXml(expected), S_OK);
    for (int encoding : {kTextEncodingUtf8, kTextEncodingUtf16Le}) {
        SCOPED_TRACE(encoding);
        const fs::path file = dir_ / "large.xml";
        {
            // The inner block ends the writer's life before the file is loaded, so its tree does
            // not stay in memory beside the loaded one. The second encoding overwrites the file of
            // the first.
            CXmlDocument writer;
            ASSERT_EQ(writer.LoadXml(text), S_OK);
            writer.SetEncoding(encoding);
            ASSERT_EQ(writer.Save(file), S_OK);
        }
        CXmlDocument loaded;
        ASSERT_EQ(loaded.Load(file), S_OK);
        std::string got;
        ASSERT_EQ(loaded.GetXml(got), S_OK);
        // Comparing through a bool keeps a failure from printing two strings of 18 MB; the sizes
        // are reported in their place.
        EXPECT_TRUE(got == expected) << got.size() << " bytes against " << expected.size();
    }
}

TEST_F(XmlFiles, LoadDetectsByteOrderMarks) {
    struct Case {
        std::string bytes;
        // The request made before the load; 0 leaves the choice to the mark, or to ANSI if there
        // is none.
        int encodingBefore;
        int encodingAfter;
        const char* value;
    };
    // An e-acute in UTF-8 is the two bytes C3 A9, and the model hands its text out in that form
    // whatever the file used.
    const std::string body = "<r>\xC3\xA9</r>";
    // The UTF-16 literals are 18 bytes: a two-byte mark and eight units, namely the start tag's
    // three characters, the e-acute and the end tag's four. In the rows that are not UTF-8, E9
    // announces a longer sequence but the next byte is the opening bracket of a tag. Only E9 turns
    // into the replacement character EF BF BD; the bracket must stay markup.
    const Case cases[] = {
        {"\xEF\xBB\xBF" + body, 0, 4, "\xC3\xA9"},
        {"\xEF\xBB\xBF" + body, 4, 4, "\xC3\xA9"},
        {body, 4, 4, "\xC3\xA9"},
        {std::string("\xFF\xFE<\0r\0>\0\xE9\0<\0/\0r\0>\0", 18), 0, 2, "\xC3\xA9"},
        {std::string("\xFE\xFF\0<\0r\0>\0\xE9\0<\0/\0r\0>", 18), 0, 3, "\xC3\xA9"},
        {"<r>\xE9</r>", 0, 1, "\xC3\xA9"},  // no mark: ANSI
        {"<r>\xE9</r>", 1, 1, "\xC3\xA9"},
        {"<r>\xE9</r>", 4, 4, "\xEF\xBF\xBD"},  // not UTF-8: replaced, the markup survives
        {"<r>\xE9<b/></r>", 4, 4, "\xEF\xBF\xBD"},
        // A mark that contradicts the encoding asked for wins.
        {std::string("\xFE\xFF\0<\0r\0>\0\xE9\0<\0/\0r\0>", 18), 4, 3, "\xC3\xA9"},
        {std::string("\xFF\xFE<\0r\0>\0\xE9\0<\0/\0r\0>\0", 18), 4, 2, "\xC3\xA9"},
        {std::string("\xFF\xFE<\0r\0>\0\xE9\0<\0/\0r\0>\0", 18), 1, 2, "\xC3\xA9"},
        {std::string("\xFF\xFE<\0r\0>\0\xE9\0<\0/\0r\0>\0", 18), 3, 2, "\xC3\xA9"},
        {"\xEF\xBB\xBF" + body, 1, 4, "\xC3\xA9"},
        {"\xEF\xBB\xBF" + body, 2, 4, "\xC3\xA9"},
        // Each explicit encoding takes its own mark.
        {std::string("\xFF\xFE<\0r\0>\0\xE9\0<\0/\0r\0>\0", 18), 2, 2, "\xC3\xA9"},
        {std::string("\xFE\xFF\0<\0r\0>\0\xE9\0<\0/\0r\0>", 18), 3, 3, "\xC3\xA9"},
    };
    int i = 0;
    for (const Case& c : cases) {
        // The counter moves on here, so the messages below show one more than the file's number:
        // trouble with m0.xml is reported as 1.
        const fs::path file = dir_ / ("m" + std::to_string(i++) + ".xml");
        WriteBytes(file, c.bytes);
        CXmlDocument doc;
        doc.SetEncoding(c.encodingBefore);
        ASSERT_EQ(doc.Load(file), S_OK) << i;
        EXPECT_EQ(doc.Encoding(), c.encodingAfter) << i;
        EXPECT_EQ(doc.Root().Name(), "r") << i;
        EXPECT_EQ(doc.Root().Value(), c.value) << i;
    }
}

// Every failure keeps its own code and where the parse stopped, and the debug log names both.
TEST_F(XmlFiles, LoadFailures) {
    struct Case {
        const char* file;
        std::string bytes;  // not written when empty and the file is "missing.xml"
        int encoding;
        int code;
        // Counts bytes of the decoded text, not of the file, as the UTF-16 row shows.
        size_t offset;
    };
    // Offsets can be counted off in the literals. In quote.xml, 8 is the index of the opening
    // quote that is never closed. In tag.xml, 14 is the closing bracket of the wrong end tag. In
    // bad.xml the value without a quote is reported at 15, the length of the text. The UTF-16 row
    // has twelve bytes on disk, yet stops at 5, after its five decoded characters. The last row
    // begins with a zero byte and, read as UTF-8, counts as empty.
    const Case cases[] = {
        {"missing.xml", "", 4, CXmlDocument::kErrCannotRead, 0},
        {".", "", 4, CXmlDocument::kErrCannotRead, 0},  // the folder itself
        {"empty.xml", "", 4, CXmlDocument::kErrEmptyText, 0},
        {"bom.xml", "\xEF\xBB\xBF", 4, CXmlDocument::kErrEmptyText, 0},
        {"bad.xml", "<r><a b=1/></r>", 4, CXmlDocument::kErrNoQuote, 15},
        {"quote.xml", "<r><a b='1/></r>", 4, CXmlDocument::kErrNoClosingQuote, 8},
        {"tag.xml", "<A><B/></Other>", 4, CXmlDocument::kErrEndTagMismatch, 14},
        {"utf16.xml", std::string("\xFF\xFE<\0r\0 \0a\0=\0", 12), 4, CXmlDocument::kErrNoQuote, 5},
        // Texts without any element: nothing that could be a document was found.
        {"words.xml", "just words", 4, CXmlDocument::kErrNoElement, 10},
        {"decl.xml", "<?xml version=\"1.0\"?><!-- only a comment -->", 4, CXmlDocument::kErrNoElement, 44},
        {"utf16be.xml", std::string("\0<\0r\0/\0>", 8), 4, CXmlDocument::kErrEmptyText, 0},  // no mark
    };
    const fs::path log = dir_ / "LogDebug.txt";
    // Open answers with a string, and an empty one stands for success. The log lies in the test's
    // folder, next to the files being loaded.
    ASSERT_EQ(DebugLog().Open(log), "");
    for (const Case& c : cases) {
        const fs::path file = dir_ / c.file;
        // The two names left out must stay as they are: one has to be absent, and the other is the
        // folder, which cannot be written as a file.
        if (std::string(c.file) != "missing.xml" && std::string(c.file) != ".") WriteBytes(file, c.bytes);
        CXmlDocument doc;
        doc.SetEncoding(c.encoding);
        EXPECT_EQ(doc.Load(file), E_FAIL) << c.file;
        EXPECT_EQ(doc.ErrorCode(), c.code) << c.file;
        EXPECT_EQ(doc.ErrorOffset(), c.offset) << c.file;
        // A failed load leaves neither a root name nor any node at document level, so callers
        // cannot mistake part of a tree for a document.
        EXPECT_TRUE(doc.Root().Name().empty()) << c.file;
        EXPECT_TRUE(doc.DocumentLevel().Children().empty()) << c.file;
    }
    // The counterpart of the table: a parse that succeeds reports code 0.
    CXmlDocument good;
    ASSERT_EQ(good.LoadXml("<r/>"), S_OK);
    EXPECT_EQ(good.ErrorCode(), 0);
    // The log is closed before it is read back, so the comparison works on the finished file.
    DebugLog().Close();
    const std::string written = ReadBytes(log);
    for (const Case& c : cases) {
        // The expected line ends in CR LF and names the full path, the code and the offset, for
        // instance byte 15 for bad.xml. Searching for it leaves room for anything the log puts in
        // front.
        const std::string line = "CXmlDocument::Load " + (dir_ / c.file).string() + ": error " +
                                 std::to_string(c.code) + " at byte " + std::to_string(c.offset) + "\r\n";
        EXPECT_NE(written.find(line), std::string::npos) << line;
    }
}

TEST_F(XmlFiles, AFailedLoadKeepsOrDropsThePreviousTreeButNeverHalfOfTheNewOne) {
    const std::string old = "<?xml version=\"1.0\"?><old a=\"1\"><kid>v</kid></old>";
    // The fault sits in the last child, after an attribute and two good children, so a parser that
    // filled the document as it went would leave those behind.
    WriteBytes(dir_ / "bad.xml", "<?xml version=\"1.0\"?><r a=\"1\"><b/><c>text</c><d e=1/></r>");
    WriteBytes(dir_ / "open.xml", "<r><b/></Other>");
    WriteBytes(dir_ / "empty.xml", "");
    struct Case {
        const char* file;
        bool keepsOld;  // nothing was parsed: the file could not be read
    };
    // An empty file can be read, so it replaces the old tree like the malformed ones; the missing
    // file never gets that far.
    const Case cases[] = {
        {"bad.xml", false}, {"open.xml", false}, {"empty.xml", false}, {"missing.xml", true}};
    for (const Case& c : cases) {
        CXmlDocument doc;
        ASSERT_EQ(doc.LoadXml(old), S_OK);
        EXPECT_EQ(doc.Load(dir_ / c.file), E_FAIL) << c.file;
        std::string text;
        doc.GetXml(text);
        // The short xml element is what GetXml gives for a document left without content, so it
        // stands for a dropped tree.
        EXPECT_EQ(text, c.keepsOld ? old : "<xml/>") << c.file;
    }
}

TEST_F(XmlFiles, CDataHoldingTheSectionEndSurvivesSaveAndLoad) {
    CXmlDocument doc;
    doc.Root().SetName("Script");
    // A CDATA section cannot contain its own end mark, so this text cannot be written as one plain
    // section. It also finishes with two brackets, directly before the end mark the writer adds,
    // and holds a CR LF that must come back unchanged.
    const std::string code = "if (a[b[i]]>0) x = \"]]>\";\r\n]]";
    doc.Root().AddChild("Body")->AddCData(code);
    const fs::path file = dir_ / "cdata.xml";
    ASSERT_EQ(doc.Save(file), S_OK);
    CXmlDocument again;
    ASSERT_EQ(again.Load(file), S_OK);
    std::string text;
    ASSERT_EQ(again.Root().FindNode("Body")->GetCData(text), 1);
    EXPECT_EQ(text, code);
    // An empty name counts children of all names. However the text is divided on disk, it has to
    // return as a single child.
    EXPECT_EQ(again.Root().FindNode("Body")->GetChildCount(""), 1);
}

TEST_F(XmlFiles, SaveFailureKeepsTheOldFile) {
    CXmlDocument doc;
    doc.Root().SetName("r");
    // Save does not create folders. A folder made on the way would also turn up in the listing at
    // the end of this test.
    EXPECT_EQ(doc.Save(dir_ / "no" / "such" / "folder.xml"), E_FAIL);
    const fs::path file = dir_ / "keep.xml";
    WriteBytes(file, "<old/>");
    doc.SetEncoding(7);  // no writer for this encoding
    // The refusal must come before the existing file is opened for writing, or its old content
    // would be lost.
    EXPECT_EQ(doc.Save(file), E_FAIL);
    EXPECT_EQ(ReadBytes(file), "<old/>");
    // The folder may hold nothing but keep.xml, which rules out a half-written helper file left by
    // the failed save.
    for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_EQ(entry.path().filename(), "keep.xml");
}

TEST_F(XmlFiles, IncludesResolvedAgainstTheIncludingFilesFolder) {
    // Remembered to show that relative includes are found without switching the working directory,
    // which belongs to the whole process and would affect other threads.
    const fs::path cwd = fs::current_path();
    CXmlDocument doc;
    ASSERT_EQ(doc.Load(fs::path(TUNOVA_FIXTURES) / "foundation" / "xinclude" / "main.xml"), S_OK);
    EXPECT_EQ(fs::current_path(), cwd);
    const auto& kids = doc.Root().Children();
    // This has to be an ASSERT: with fewer children, the indexing below would run past the end.
    ASSERT_EQ(kids.size(), 6u);
    EXPECT_EQ(kids[0]->Name(), "?");  // the included file's declaration stays where it stood
    EXPECT_EQ(kids[1]->Name(), "p");
    EXPECT_EQ(kids[1]->Value(), "text");
    EXPECT_EQ(kids[2]->Name(), "xi:include");  // missing file: the element itself
    EXPECT_EQ(kids[2]->GetAttribute("href"), "missing.xml");
    EXPECT_EQ(kids[3]->Name(), "q");
    EXPECT_EQ(kids[4]->Name(), "middle");
    EXPECT_EQ(kids[5]->Name(), "q");
    // Saved back, the expanded tree is written.
    const fs::path out = dir_ / "expanded.xml";
    ASSERT_EQ(doc.Save(out), S_OK);
    // The included declaration is written as an ordinary child, on its own line and one tab deep,
    // in front of the element it came with.
    EXPECT_NE(ReadBytes(out).find("\t<?xml version=\"1.0\"?>\r\n\t<p a=\"1\">text</p>"), std::string::npos);
}

TEST_F(XmlFiles, IncludeEdgeCases) {
    struct Case {
        const char* body;
        int result;
        // The tree expected in compact form; left empty, and not compared, when the load is to
        // fail.
        const char* compact;
    };
    // In the first row the include's start tag is replaced by the content of p.xml, while its
    // separate end tag stays in the text. That end tag, x:include, is a prefix of x:includeAll and
    // therefore closes it. In the second row the same leftover meets the element r, matches
    // nothing and fails the load.
    const Case cases[] = {
        // separate end tag left behind: it closes the enclosing element only when it is a prefix of its name
        {"<x:includeAll xmlns:x=\"http://www.w3.org/2001/XInclude\"><x:include "
         "href=\"p.xml\"></x:include></x:includeAll>",
         S_OK, "<x:includeAll xmlns:x=\"http://www.w3.org/2001/XInclude\"><p/></x:includeAll>"},
        {"<r xmlns:x=\"http://www.w3.org/2001/XInclude\"><x:include href=\"p.xml\"></x:include></r>", E_FAIL,
         ""},
        // unterminated include element: scanning stops, parsing fails on its own
        {"<r xmlns:x=\"http://www.w3.org/2001/XInclude\"><x:include href=\"p.xml\"", E_FAIL, ""},
        // no prefix: no include processing
        {"<r xmlns=\"http://www.w3.org/2001/XInclude\"><include href=\"p.xml\"/></r>", S_OK,
         "<r xmlns=\"http://www.w3.org/2001/XInclude\"><include href=\"p.xml\"/></r>"},
        // href outside the element
        {"<r xmlns:x=\"http://www.w3.org/2001/XInclude\"><x:include/><y href=\"p.xml\"/></r>", S_OK,
         "<r xmlns:x=\"http://www.w3.org/2001/XInclude\"><x:include/><y href=\"p.xml\"/></r>"},
    };
    // One target serves all cases. It stands beside the including files because the href is
    // relative to them.
    WriteBytes(dir_ / "p.xml", "<p/>");
    int i = 0;
    for (const Case& c : cases) {
        const fs::path file = dir_ / ("inc" + std::to_string(i++) + ".xml");
        WriteBytes(file, c.body);
        CXmlDocument doc;
        EXPECT_EQ(doc.Load(file), c.result) << c.body;
        if (c.result == S_OK) {
            std::string text;
            doc.GetXml(text);
            EXPECT_EQ(text, c.compact);
        }
    }
}

TEST_F(XmlFiles, SavedFileLoadsToTheSameTree) {
    CXmlDocument doc;
    // The input mixes what a round trip could disturb: single-quoted attributes, entities, text
    // next to a child element, a CDATA section with spaces at both ends and characters beyond
    // ASCII.
    ASSERT_EQ(
        doc.LoadXml("<?xml version=\"1.0\" encoding=\"utf-8\"?><!--c--><DEVICE v='1'><A x='&lt;'>t&amp;<B/>"
                    "<![CDATA[ c ]]></A><C>\xC3\xA9\xE2\x82\xAC\xC3\xBC</C></DEVICE>"),
        S_OK);
    ASSERT_EQ(doc.Save(dir_ / "a.xml"), S_OK);
    CXmlDocument back;
    ASSERT_EQ(back.Load(dir_ / "a.xml"), S_OK);
    std::string a, b;
    // The compact forms are compared, so indentation added by Save would show here if the loader
    // took it for text.
    doc.GetXml(a);
    back.GetXml(b);
    EXPECT_EQ(a, b);
}

// Saving on a real file system: links are written through, read-only files and trees no loader
// reads back are refused, and nothing is left behind either way.
TEST_F(XmlFiles, SaveOnTheFileSystem) {
    using Prepare = void (*)(const fs::path& dir);
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture anything; what they need
        // is passed in or has static storage.
        Prepare prepare;
        const char* saveTo;
        // Counts the levels from the root down to the node that receives the last child, so 1
        // stands for the root alone.
        int depth;  // of the tree saved
        HRESULT result;
        const char* written;                 // holds the new document afterwards, or null
        std::vector<const char*> links;      // still symbolic links afterwards
        std::vector<const char*> unchanged;  // still hold the old document
    };
    // Static so that the lambdas without captures can use it.
    static const std::string kOld = "<old/>";
    // The row whose link points to a file not there yet expects that file to be created at the
    // link's target, with the link left in place. Rows that fail have no written file and list
    // what must have survived instead.
    const Case cases[] = {
        {"new file", [](const fs::path&) {}, "f.xml", 1, S_OK, "f.xml", {}, {}},
        {"replace a file",
         [](const fs::path& d) { WriteBytes(d / "f.xml", kOld); },
         "f.xml",
         1,
         S_OK,
         "f.xml",
         {},
         {}},
        {"read-only file",
         [](const fs::path& d) {
             // A rename replaces a read-only file without complaint if the folder is writable, so
             // Save has to look at the file's own permission to refuse.
             WriteBytes(d / "f.xml", kOld);
             ::chmod((d / "f.xml").c_str(), 0444);
         },
         "f.xml",
         1,
         E_FAIL,
         nullptr,
         {},
         {"f.xml"}},
        {"link to a file in another folder",
         [](const fs::path& d) {
             // The folder sub is made by the loop below before this function runs.
             WriteBytes(d / "sub" / "f.xml", kOld);
             fs::create_symlink(d / "sub" / "f.xml", d / "l.xml");
         },
         "l.xml",
         1,
         S_OK,
         "sub/f.xml",
         {"l.xml"},
         {}},
        {"chain of relative links",
         [](const fs::path& d) {
             // A relative link is resolved from the folder that holds it, not from the working
             // directory: l.xml leads to sub/l2.xml, whose target f.xml then means sub/f.xml.
             WriteBytes(d / "sub" / "f.xml", kOld);
             fs::create_symlink("f.xml", d / "sub" / "l2.xml");
             fs::create_symlink("sub/l2.xml", d / "l.xml");
         },
         "l.xml",
         1,
         S_OK,
         "sub/f.xml",
         {"l.xml", "sub/l2.xml"},
         {}},
        {"link to a file not there yet",
         [](const fs::path& d) { fs::create_symlink("sub/n.xml", d / "l.xml"); },
         "l.xml",
         1,
         S_OK,
         "sub/n.xml",
         {"l.xml"},
         {}},
        {"link to a read-only file",
         [](const fs::path& d) {
             // The permission that counts is that of the file at the end of the link, not that of
             // the link.
             WriteBytes(d / "sub" / "f.xml", kOld);
             ::chmod((d / "sub" / "f.xml").c_str(), 0444);
             fs::create_symlink("sub/f.xml", d / "l.xml");
         },
         "l.xml",
         1,
         E_FAIL,
         nullptr,
         {"l.xml"},
         {"sub/f.xml"}},
        {"links in a loop",
         [](const fs::path& d) {
             // The two links name each other, so following them never reaches a file. Save has to
             // give up and leave both in place.
             fs::create_symlink("m.xml", d / "l.xml");
             fs::create_symlink("l.xml", d / "m.xml");
         },
         "l.xml",
         1,
         E_FAIL,
         nullptr,
         {"l.xml", "m.xml"},
         {}},
        {"tree deeper than any load",
         [](const fs::path& d) { WriteBytes(d / "f.xml", kOld); },
         "f.xml",
         1000000,
         E_FAIL,
         nullptr,
         {},
         {"f.xml"}},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case lets the cases use the same names, f.xml and l.xml, without seeing
        // each other's files.
        const fs::path dir = dir_ / ("case" + std::to_string(i++));
        fs::create_directories(dir / "sub");
        c.prepare(dir);
        CXmlDocument doc;
        doc.Root().SetName("r");
        CXmlNode* inner = &doc.Root();
        // For the depth of 1000000 this adds 999999 nodes below the root. Moving a pointer down
        // avoids a search from the top for each one.
        for (int level = 1; level < c.depth; ++level) inner = inner->AddChild("d");
        inner->AddChild("c", "new");
        EXPECT_EQ(doc.Save(dir / c.saveTo), c.result);
        if (c.written != nullptr) {
            std::string expected;
            // No encoding was set, so the file is in the default UTF-8 without a mark and must
            // equal the formatted text byte for byte.
            ASSERT_EQ(doc.GetXmlFormatted(expected), S_OK);
            EXPECT_EQ(ReadBytes(dir / c.written), expected);
        }
        // The check looks at the link itself and does not follow it, so a link that was replaced
        // by a regular file fails here.
        for (const char* link : c.links) EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
        for (const char* file : c.unchanged) EXPECT_EQ(ReadBytes(dir / file), kOld) << file;
        // The cases create no name that starts with a dot, so such an entry can only come from the
        // save.
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
        }
    }
}

// Whatever the model holds, a standard reader takes the saved file in each encoding and reads the
// values the model holds; our own loader reads it back without being told the encoding.
TEST_F(XmlFiles, StandardReaderAcceptsSavedFilesInEveryEncoding) {
    struct Text {
        const char* held;  // in the model
        const char* read;  // by a standard reader
    };
    // Most of the rows are no valid character reference and must reach the reader as literal text:
    // a missing digit or semicolon, a capital X, zero, the surrogate D800, and 1114112, which is
    // one above the last code point 10FFFF. The held entity for the ampersand is also literal and
    // must be escaped once more. The well-formed references to 65 and 263A are passed on, so the
    // reader sees the characters themselves.
    const Text texts[] = {
        {"&#zz;", "&#zz;"},
        {"&#", "&#"},
        {"a&#;b", "a&#;b"},
        {"&#x;", "&#x;"},
        {"&#0;", "&#0;"},
        {"&#xD800;", "&#xD800;"},
        {"&#1114112;", "&#1114112;"},
        {"&#65", "&#65"},
        {"&#X41;", "&#X41;"},
        {"&amp;", "&amp;"},
        {"&#65;", "A"},  // references written by callers pass through
        {"&#x263A;", "\xE2\x98\xBA"},
        {"x < y > z \"q\" 'a'", "x < y > z \"q\" 'a'"},
        {"\xC3\xA9 \xC3\xBC \xE2\x82\xAC \xC2\xB0", "\xC3\xA9 \xC3\xBC \xE2\x82\xAC \xC2\xB0"},
    };
    struct Case {
        int encoding;
        // Goes into the declaration of the saved file. A standard reader relies on it for
        // Windows-1252, where no mark tells the encoding.
        const char* declared;
        std::string head;
        std::vector<int> loadWith;  // without a mark ANSI and UTF-8 are only told apart when asked for
    };
    const Case cases[] = {
        {1, "windows-1252", "<?xml version", {1, 0}},
        {2, "UTF-16", std::string("\xFF\xFE<\0?\0x\0m\0l\0", 12), {2, 0, 4}},
        {3, "UTF-16", std::string("\xFE\xFF\0<\0?\0x\0m\0l", 12), {3, 0, 4}},
        {4, "UTF-8", "<?xml version", {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        CXmlDocument doc;
        // The parser puts document-level comments in front of the declaration.
        ASSERT_EQ(doc.LoadXml(std::string("<?xml version=\"1.0\" encoding=\"") + c.declared +
                              "\"?>\r\n<!--first--><?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>"
                              "<!--second-->\r\n<Dati/>"),
                  S_OK);
        // Each text goes in both as element content and as an attribute value, since the two
        // places have different escaping rules.
        for (const Text& text : texts) {
            CXmlNode* row = doc.Root().AddChild("Row", text.held);
            row->SetAttribute("v", text.held);
        }
        doc.Root().AddCData("if (a[b[i]]>0) x = \"]]>\";");
        doc.Root().AddChild(CXmlNode::kComment, " note ");
        doc.SetEncoding(c.encoding);
        const fs::path file = dir_ / ("std" + std::to_string(c.encoding) + ".xml");
        ASSERT_EQ(doc.Save(file), S_OK);
        // XML allows nothing before the declaration, so it must come first in the file although
        // the model holds a comment in front of it.
        EXPECT_EQ(ReadBytes(file).substr(0, c.head.size()), c.head);

        // The context is kept for the well-formedness flag and the error number, which the
        // returned document alone would not give. The two silencing options stop messages from
        // being printed; errors are still recorded. NONET forbids network access.
        xmlParserCtxtPtr context = xmlNewParserCtxt();
        ASSERT_NE(context, nullptr);
        xmlDocPtr standard = xmlCtxtReadFile(context, file.c_str(), nullptr,
                                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        ASSERT_NE(standard, nullptr);
        EXPECT_TRUE(context->wellFormed);
        EXPECT_EQ(context->errNo, 0);
        xmlNodePtr root = xmlDocGetRootElement(standard);
        ASSERT_NE(root, nullptr);
        EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "Dati");
        size_t i = 0;
        for (xmlNodePtr node = root->children; node != nullptr; node = node->next) {
            // Skips the indentation, the CDATA section and the comment, so the index counts just
            // the Row elements, in the order in which they were added.
            if (node->type != XML_ELEMENT_NODE) continue;
            ASSERT_LT(i, std::size(texts));
            // Both calls return newly allocated UTF-8 strings that belong to the caller, hence the
            // two xmlFree calls. The content has its references already resolved.
            xmlChar* attribute = xmlGetProp(node, reinterpret_cast<const xmlChar*>("v"));
            xmlChar* content = xmlNodeGetContent(node);
            EXPECT_STREQ(reinterpret_cast<const char*>(attribute), texts[i].read) << texts[i].held;
            EXPECT_STREQ(reinterpret_cast<const char*>(content), texts[i].read) << texts[i].held;
            xmlFree(attribute);
            xmlFree(content);
            ++i;
        }
        // Without this, rows missing at the end would go unnoticed, because the loop would simply
        // stop early.
        EXPECT_EQ(i, std::size(texts));
        // Freeing the context does not free the document it produced, so each needs its own call.
        xmlFreeDoc(standard);
        xmlFreeParserCtxt(context);

        for (const int loadWith : c.loadWith) {
            CXmlDocument back;
            back.SetEncoding(loadWith);
            ASSERT_EQ(back.Load(file), S_OK) << loadWith;
            EXPECT_EQ(back.Encoding(), c.encoding);
            // Copying just the root elements into new documents leaves the declaration and the
            // document-level comments out of the comparison, as their order differs between the
            // model and the file.
            CXmlDocument expected;
            expected.Root().Copy(&doc.Root());
            CXmlDocument got;
            got.Root().Copy(&back.Root());
            std::string a, b;
            expected.GetXml(a);
            got.GetXml(b);
            EXPECT_EQ(b, a) << loadWith;
        }
    }
}

// Included files are decoded as the including file is: the encoding asked for, or the one their
// own byte-order mark names.
TEST_F(XmlFiles, IncludedFilesAreDecodedLikeTheMainFile) {
    // Turns each ASCII character into a unit of two bytes behind the fitting mark. An opening
    // bracket becomes 3C 00 in little-endian order and 00 3C in big-endian order.
    auto utf16 = [](const std::string& ascii, bool bigEndian) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char c : ascii) bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return bytes;
    };
    // Does the same for text beyond ASCII by splitting each unit into its halves: 00FC gives the
    // high byte 00 and the low byte FC, written in the order asked for.
    auto utf16Text = [](const std::u16string& text, bool bigEndian) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t unit : text) {
            const char high = static_cast<char>(unit >> 8);
            const char low = static_cast<char>(unit & 0xFF);
            bytes += bigEndian ? std::string{high, low} : std::string{low, high};
        }
        return bytes;
    };
    // Pure ASCII, so the same bytes are valid as Windows-1252 and as UTF-8, and the including file
    // does not limit which encoding a row can ask for.
    const std::string ns =
        "<r xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"inc.xml\"/></r>";
    struct Case {
        const char* name;
        std::string main;
        std::string included;
        int encoding;  // asked for before the load
    };
    // Each included file spells the same element, so one set of checks fits all rows. Two rows mix
    // encodings: an unmarked UTF-8 file inside a UTF-16 one is decoded as the requested 4, not as
    // its parent was, and in the last row the two files have opposite byte orders.
    const Case cases[] = {
        {"Windows-1252, asked for", ns, "<p a=\"\xFC\">\xE9t\xE9</p>", 1},
        {"Windows-1252, detected (no mark)", ns, "<p a=\"\xFC\">\xE9t\xE9</p>", 0},
        {"UTF-16LE with its mark", ns, utf16Text(u"<p a=\"\u00FC\">\u00E9t\u00E9</p>", false), 4},
        {"UTF-16BE with its mark", ns, utf16Text(u"<p a=\"\u00FC\">\u00E9t\u00E9</p>", true), 4},
        {"UTF-16LE with its declaration", ns,
         utf16Text(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><p a=\"\u00FC\">\u00E9t\u00E9</p>", false),
         4},
        {"UTF-8 with its mark", ns, "\xEF\xBB\xBF<p a=\"\xC3\xBC\">\xC3\xA9t\xC3\xA9</p>", 4},
        {"UTF-8 into a UTF-16 file", utf16(ns, false), "<p a=\"\xC3\xBC\">\xC3\xA9t\xC3\xA9</p>", 4},
        {"UTF-16 into a UTF-16 file", utf16(ns, true), utf16Text(u"<p a=\"\u00FC\">\u00E9t\u00E9</p>", false),
         0},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The names main.xml and inc.xml are fixed by the href, so each case needs a folder of its
        // own.
        const fs::path dir = dir_ / ("inc" + std::to_string(i++));
        fs::create_directories(dir);
        WriteBytes(dir / "main.xml", c.main);
        WriteBytes(dir / "inc.xml", c.included);
        CXmlDocument doc;
        doc.SetEncoding(c.encoding);
        ASSERT_EQ(doc.Load(dir / "main.xml"), S_OK) << doc.ErrorCode();
        EXPECT_EQ(doc.Root().Value(), "");  // no mark or stray bytes in front of the element
        // Looked up by name and not by index, because the row with a declaration brings a further
        // node in front of the element.
        const CXmlNode* p = doc.Root().FindNode("p");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Value(), "\xC3\xA9t\xC3\xA9");
        EXPECT_EQ(p->GetAttribute("a"), "\xC3\xBC");
    }
}

}  // namespace
