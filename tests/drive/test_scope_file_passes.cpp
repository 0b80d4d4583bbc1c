// The quick ways through the oscilloscope's long files give what the XML document gives: a graphic
// file is written byte for byte as the document writer lays it out, and a capture file read in one
// pass over its points reads exactly as the whole document reads, refusals included, in every
// encoding the readers accept.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "drive/CaptureFile.h"
#include "drive/CaptureStream.h"
#include "drive/GraphicFile.h"
#include "drive/ScopeFile.h"
#include "foundation/XmlDocument.h"
#include "platform/CodePage.h"
#include "platform/Prompt.h"
#include "tests/drive/ScopeFileTestSupport.h"

using namespace drive;
using scopetest::ScopeFolder;

namespace {

// ---- graphic files ------------------------------------------------------------------------

// What the document writer makes of the picture: the bytes a save wrote before the quick way.
std::string DocumentText(const CScopeFileHeader& header, const CGraphTraces& traces) {
    foundation::CXmlDocument document;
    BuildGraphicDocument(document, header, traces);
    std::string text;
    // An ASSERT cannot stand in a function that returns a value. A failure is recorded here and
    // the comparison goes on with whatever text there is.
    EXPECT_EQ(document.GetXmlFormatted(text), foundation::S_OK);
    return text;
}

class GraphicSave : public ScopeFolder {};

// Each case changes a fresh four-channel picture, saves it, compares the bytes with the document
// writer's and reads the file back.
TEST_F(GraphicSave, EveryPictureIsWrittenAsTheDocumentWriterLaysItOut) {
    // The values run from -100000 to -57143 for 300000 entries. Six out of seven are fractions
    // such as -99999.857142..., which makes number formatting work hard.
    const auto longList = [](size_t n) {
        std::vector<double> values(n);
        for (size_t i = 0; i < n; ++i) values[i] = static_cast<double>(i) / 7.0 - 1e5;
        return values;
    };
    struct Case {
        const char* what;
        CScopeFileHeader header;
        std::function<void(CGraphic&)> change;
    };
    CScopeFileHeader plain;
    plain.application = "Tunova";
    plain.version = "1.2.0.0";
    CScopeFileHeader marked = plain;
    // Mixes markup characters with UTF-8 characters of two and three bytes. The "&#181;" is plain
    // text: its ampersand must be escaped, or reading would turn it into a micro sign.
    marked.description = "quotes \" ' & <tags> \xC2\xB5 \xC2\xB0 \xE2\x82\xAC \xE4\xB8\xAD &#181;";
    // A "]]>" inside the text would end a CDATA section early. The second one follows extra
    // brackets, so a search that skips too far after a failed match would miss it.
    marked.settings = "<Scope a=\"]]>\"/>]]]]>";
    const std::vector<Case> cases = {
        {"the four channels", plain, [](CGraphic&) {}},
        {"texts that need escaping, a settings text holding ]]>", marked,
         [](CGraphic& p) {
             p.traces[1]->name = "a \"b\" & <c>";
             p.traces[1]->unit = "\xC2\xB5V";
             // One label is replaced by ordinary text and one by an empty string, so an empty
             // label is compared as well.
             p.traces[2]->scale.labels.back() = "1";
             p.traces[3]->scale.labels.back() = "";
         }},
        {"no steps, no values, a channel without its slot", plain,
         [](CGraphic& p) {
             // The scale and values are emptied in separate traces, and the third keeps its map
             // key 3 while its id becomes -1.
             p.traces[1]->scale.Clear();
             p.traces[2]->Values().Empty();
             p.traces[3]->id = -1;
         }},
        {"labels past the values", plain, [](CGraphic& p) { p.traces[4]->scale.labels.push_back("extra"); }},
        {"numbers without digits", plain,
         [](CGraphic& p) {
             // Infinities and NaN have no digits to print. Negative zero, the smallest denormal
             // and the largest finite double test the sign and the ends of the exponent range.
             auto& values = static_cast<CGraphValuesList&>(p.traces[1]->Values()).values;
             values = {std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN(),
                       -0.0,
                       5e-324,
                       1.7976931348623157e308};
             p.traces[1]->offset = std::numeric_limits<double>::quiet_NaN();
         }},
        {"a list of several buffers' worth", plain,
         [&](CGraphic& p) {
             // The list is long so that it crosses the writer's buffer borders many times; a
             // number lost or doubled at a border would break the byte comparison.
             static_cast<CGraphValuesList&>(p.traces[2]->Values()).values = longList(300000);
         }},
        {"only the time axis", plain,
         [](CGraphic& p) {
             // Key 0 is the time axis, which remains once keys 1 to 4 are gone.
             for (int id = 1; id <= 4; ++id) p.traces.erase(id);
         }},
        {"no trace at all", plain, [](CGraphic& p) { p.traces.clear(); }},
        {"a time axis held as a list", plain,
         [](CGraphic& p) {
             // Gives the axis another kind of value holder. The trace takes ownership through the
             // move, so the list must not be used afterwards.
             auto list = std::make_unique<CGraphValuesList>();
             list->values = {0.0, 0.5, 1.0};
             p.traces[0]->SetValues(std::move(list));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGraphic picture = scopetest::FourChannelPicture();
        c.change(picture);
        // Taken after the change and handed to both writers, so a difference in the bytes comes
        // from the writing and not from the input.
        const CGraphTraces traces = TracesOf(picture);
        CScopeFileMessage failure;
        // The cases reuse one file name, so each save also has to replace the longer or shorter
        // file before it.
        ASSERT_TRUE(SaveGraphicFile(dir / "picture.grd", c.header, traces, &failure)) << failure.text;
        EXPECT_EQ(scopetest::ReadBytes(dir / "picture.grd"), DocumentText(c.header, traces));
        // Equal bytes alone would not show that the layout can be read. No channel titles are
        // passed, since a graphic file is expected to read without them.
        const CScopeFile read = ReadScopeFile(dir / "picture.grd", {});
        EXPECT_TRUE(read.Ok());
    }
}

TEST_F(GraphicSave, ATextThatIsNoUtf8IsMendedAsTheDocumentWriterMendsIt) {
    CGraphic picture = scopetest::FourChannelPicture();
    // B0 here and B5 below are continuation bytes without a lead byte, which is not valid UTF-8.
    // Both writers must repair them to the same bytes.
    picture.traces[1]->name = "Temperatur \xB0";
    CScopeFileHeader header;
    header.description = "Messung \xB5s";
    const CGraphTraces traces = TracesOf(picture);
    ASSERT_TRUE(SaveGraphicFile(dir / "mended.grd", header, traces, nullptr));
    foundation::CXmlDocument document;
    BuildGraphicDocument(document, header, traces);
    // Compares with a file the document saved itself, so whatever Save does to the bytes on their
    // way to disk is part of the comparison.
    ASSERT_EQ(document.Save(dir / "document.grd"), foundation::S_OK);
    EXPECT_EQ(scopetest::ReadBytes(dir / "mended.grd"), scopetest::ReadBytes(dir / "document.grd"));
}

// ---- capture files ------------------------------------------------------------------------

ComboChannelsTypes Variable(const std::string& title) {
    // Title and name are the same, so a match does not depend on which of the two a reader looks
    // at.
    ComboChannelsTypes v;
    v.title = title;
    v.name = title;
    return v;
}

// The variables that channel titles are matched against. "Torque" is absent on purpose and serves
// below as the unknown title. The last title is split before the C because a hex escape takes as
// many hex digits as follow: unsplit, it would read \xB0C.
const std::vector<ComboChannelsTypes> kDrive = {Variable("Actual position"), Variable("Actual velocity"),
                                                Variable("Analog input 0"), Variable("Statusword"),
                                                Variable("Temperatur \xC2\xB0"
                                                         "C")};

// The file read as a whole document, as every capture file was read before the pass.
CScopeFile ReadWhole(const scopetest::fs::path& file) {
    // The yardstick for the pass: the same file goes through the document alone, with the same
    // list of variables.
    CScopeFile result;
    foundation::CXmlDocument document;
    if (!LoadScopeDocument(file, document)) {
        result.code = kScopeFileNotXml;
        // ExpectSameRead compares this message word for word with the one from ReadScopeFile, so a
        // change of wording there must be made here too.
        result.messages.push_back(
            {"bad xml file", "Error reading '" + file.string() + "'", platform::MB_ICONERROR});
        return result;
    }
    ReadCaptureDocument(document, file.string(), kDrive, result);
    return result;
}

// Compares field by field, so a field added to the capture goes unchecked until it is added here.
// The sizes are asserted before the loops index both lists; a failed ASSERT leaves only this
// function, not the calling test.
void ExpectSameRead(const CScopeFile& pass, const CScopeFile& whole) {
    EXPECT_EQ(pass.code, whole.code);
    ASSERT_EQ(pass.messages.size(), whole.messages.size());
    for (size_t i = 0; i < pass.messages.size(); ++i) {
        EXPECT_EQ(pass.messages[i].text, whole.messages[i].text);
        EXPECT_EQ(pass.messages[i].caption, whole.messages[i].caption);
        EXPECT_EQ(pass.messages[i].icon, whole.messages[i].icon);
    }
    EXPECT_EQ(pass.description, whole.description);
    EXPECT_EQ(pass.settings, whole.settings);
    const CCaptureData& a = pass.capture;
    const CCaptureData& b = whole.capture;
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.samplingTime, b.samplingTime);
    EXPECT_EQ(a.samplingMultiplier, b.samplingMultiplier);
    EXPECT_EQ(a.showPrescaler, b.showPrescaler);
    ASSERT_EQ(a.channels.size(), b.channels.size());
    for (size_t i = 0; i < a.channels.size(); ++i) {
        EXPECT_EQ(a.channels[i].channel, b.channels[i].channel) << i;
        EXPECT_EQ(a.channels[i].title, b.channels[i].title) << i;
        EXPECT_EQ(a.channels[i].samples, b.channels[i].samples) << i;
    }
}

// Builds n points from a fixed recurrence, so a seed gives the same text on each run. The
// arithmetic is unsigned and wraps at 32 bits.
std::string Points(size_t n, size_t seed, const char* form = "\r\n\t\t<P y=\"%\"/>") {
    std::string out;
    uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
    const std::string pattern = form;
    // The form must contain a %. Without one, at + 1 would wrap to 0 and the whole form would be
    // written on both sides of the number.
    const size_t at = pattern.find('%');
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out.append(pattern, 0, at);
        // The shift by 0 to 23 bits varies the length of the numbers: unshifted they span the full
        // signed 32-bit range, shifted by 23 they lie between -256 and 255.
        out += std::to_string(static_cast<int32_t>(x) >> (x % 24));
        out.append(pattern, at + 1);
    }
    return out;
}

// The stated count is independent of the points really given, which lets cases make the two
// disagree. The default "3" fits the points of Three(). Description and settings hold an escaped
// character and a CDATA section, so these are compared as well.
std::string V6(const std::string& channels, const std::string& points = "3") {
    return "<?xml version=\"1.0\"?>\r\n<QdOscFile Version=\"6\">\r\n\t<Info Descr=\"Step &amp; run\"/>\r\n"
           "\t<Oscilloscope><![CDATA[<Settings grid=\"1\"/>]]></Oscilloscope>\r\n"
           "\t<Channels Points=\"" +
           points + "\" LoggerScanTime=\"50\" SamplingTime=\"2\"/>\r\n" + channels + "</QdOscFile>\r\n";
}

// The title goes in without escaping or conversion, so a case can put raw Windows-1252 bytes
// there. The extra text follows the title's closing quote directly and must start with a blank, as
// in " Pos=\"4\"".
std::string Channel(const std::string& title, const std::string& points, const std::string& extra = "") {
    return "\t<Channel Title=\"" + title + "\"" + extra + ">" + points + "\r\n\t</Channel>\r\n";
}

// The older layout has no XML declaration and no Channels element. Its settings stand in
// OSC_PROPERTIES, and its channels use upper-case CHANNEL and POINT elements.
std::string V4(const std::string& body) {
    return "<QdOscFile Version=\"4\"><OSC_PROPERTIES><![CDATA[<Settings/>]]></OSC_PROPERTIES>" + body +
           "</QdOscFile>";
}

using Result = CCaptureStream::Result;

struct PassCase {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture. In return the text,
    // sometimes megabytes long, is built only when its own test asks for it.
    std::string (*bytes)();
    // Tells how the pass itself ended, not whether the capture is good: files with an unknown
    // title or a bad sample are expected to give kRead too. Their codes and messages are compared
    // separately.
    Result pass;  // what the pass makes of it
};

// The parts the cases are made of, some of them megabytes long.
std::string Three() {
    // A positive, a negative and a hexadecimal sample, three in number to match the default count
    // of V6.
    return "<P y=\"1\"/><P y=\"-2\"/><P y=\"0x10\"/>";
}
std::string Big() {
    // Each point takes 13 bytes besides its digits, so the text is at least 1.68 million bytes
    // long.
    return Points(120000, 1);  // past a read of its own
}
std::string One() {
    return V6(Channel("Statusword", Three()));
}
std::string LongOne() {
    // The count is passed along because the default of 3 would not fit the 120000 points.
    return V6(Channel("Statusword", Big()), "120000");
}
// Four-byte characters in UTF-16 across the end of the first read, one of them split there.
std::string Emoji() {
    std::string emoji;
    // Each character takes four bytes in UTF-8 and also four in UTF-16, as a pair of two-byte
    // units. The run is therefore 1.2 million bytes long in either encoding.
    for (int i = 0; i < 300000; ++i) emoji += "\xF0\x9F\x98\x80";
    return emoji;
}
std::string Both() {
    // Only the second channel has a Pos attribute, so both a given and a missing position are
    // read.
    return Channel("Actual position", Points(3000, 2)) + Channel("Statusword", Points(3000, 3), " Pos=\"4\"");
}

// Each case reads its file twice: one test each, which makes only its own file.
const std::vector<PassCase>& PassCases() {
    // Built on the first call and kept, so references into the table stay valid across the tests.
    static const std::vector<PassCase> cases = {
        {"two channels", []() -> std::string { return V6(Both(), "3000"); }, Result::kRead},
        {"a long channel", []() -> std::string { return V6(Channel("Actual velocity", Big()), "120000"); },
         Result::kRead},
        {"a stated count below the points", []() -> std::string { return V6(Both(), "7"); }, Result::kRead},
        {"a stated count above the points", []() -> std::string { return V6(Both(), "9000"); },
         Result::kRead},
        {"channels of different lengths",
         []() -> std::string {
             // The stated 20 fits the second channel while the first has only 10 points.
             return V6(Channel("Actual position", Points(10, 4)) + Channel("Statusword", Points(20, 5)),
                       "20");
         },
         Result::kRead},
        {"the sampling set-up after the channels",
         []() -> std::string {
             // While the points go by, neither their stated count nor the sampling times are known
             // yet, so the pass cannot rely on having them first.
             return "<QdOscFile Version=\"6\">" + Channel("Statusword", Three()) +
                    "<Channels Points=\"3\" LoggerScanTime=\"50\" SamplingTime=\"1\"/></QdOscFile>";
         },
         Result::kRead},
        {"version 4",
         []() -> std::string {
             // The sample 0xFFFFFFFF uses all 32 bits, more than a signed 32-bit parse could hold.
             // The channels differ in length, and this layout states no count.
             return V4(
                 "<CHANNEL ChannelDescr=\"Statusword\"><POINT Value=\"0xFFFFFFFF\"/><POINT "
                 "Value=\"7\"/></CHANNEL>"
                 "<CHANNEL ChannelDescr=\"Actual position\" Pos=\"3\"><POINT Value=\"1\"/></CHANNEL>");
         },
         Result::kRead},
        {"the second form",
         []() -> std::string {
             // Another root element, with the sampling values as attributes of MAIN, but with
             // channels written as in version 4.
             return "<WykOscFile><MAIN FileVersion=\"3\" PrescalerValue=\"10\" LoggerScanTimeValue=\"50\"/>"
                    "<CHANNEL ChannelDescr=\"Actual velocity\" Pos=\"4\"><POINT "
                    "Value=\"7\"/></CHANNEL></WykOscFile>";
         },
         Result::kRead},
        {"channel elements of the other version are not read",
         []() -> std::string {
             // The extra element has an unknown title and a sample that is no number, so a pass
             // that took it for a channel would not match the document.
             return V6(Channel("Statusword", Three()) +
                       "<CHANNEL ChannelDescr=\"Torque\"><POINT Value=\"x\"/></CHANNEL>");
         },
         Result::kRead},
        {"an empty channel element",
         []() -> std::string {
             // The empty element closes itself and carries the same title as the full channel
             // after it, so the pass must not wait for an end tag or mix up the two.
             return V6("<Channel Title=\"Statusword\"/>" + Channel("Statusword", Three()));
         },
         Result::kRead},
        {"other elements among the points, attributes in any order, single quotes",
         []() -> std::string {
             // Only P elements count as points, so the bad value in Q must not matter. The third
             // element gives y twice, and the pass has to settle on the same one as the document.
             return V6(Channel("Statusword",
                               "<P a=\"1\" y='5'/><Q y=\"x\"/><P y=\"6\" y=\"x\"/>  <P   y = \"7\" />"));
         },
         Result::kRead},
        {"a point with an end tag",
         []() -> std::string { return V6(Channel("Statusword", "<P y=\"1\"></P><P y=\"2\"/><P y=\"3\"/>")); },
         Result::kRead},
        {"values in every form the samples take",
         []() -> std::string {
             // Covers blanks around the number, a plus sign, a capital X, both 32-bit extremes and
             // a character reference: "&#52;2" is the text 42. The count is raised to 6 to take in
             // the last one.
             return V6(Channel("Statusword",
                               "<P y=\" 42 \"/><P y=\"+7\"/><P y=\"0X1a\"/><P y=\"-2147483648\"/><P "
                               "y=\"4294967295\"/><P y=\"&#52;2\"/>"),
                       "6");
         },
         Result::kRead},
        {"a bad value within the count",
         []() -> std::string { return V6(Channel("Statusword", "<P y=\"1\"/><P y=\"1.5\"/><P y=\"3\"/>")); },
         Result::kRead},
        {"a bad value past the count",
         []() -> std::string {
             // The same points as the case before, but the stated count of 1 puts the bad 1.5
             // outside the count instead of inside it.
             return V6(Channel("Statusword", "<P y=\"1\"/><P y=\"1.5\"/><P y=\"3\"/>"), "1");
         },
         Result::kRead},
        {"a point without its value",
         []() -> std::string { return V6(Channel("Statusword", "<P y=\"1\"/><P/><P y=\"3\"/>")); },
         Result::kRead},
        {"an old point without its value",
         []() -> std::string { return V4("<CHANNEL ChannelDescr=\"Statusword\"><POINT/></CHANNEL>"); },
         Result::kRead},
        {"an unknown title",
         []() -> std::string { return V6(Channel("Statusword", Three()) + Channel("Torque", Three())); },
         Result::kRead},
        {"no Channels",
         []() -> std::string {
             // The points are sound, but nothing states their number or the sampling times.
             return "<QdOscFile Version=\"6\">" + Channel("Statusword", Three()) + "</QdOscFile>";
         },
         Result::kRead},
        {"another root",
         []() -> std::string {
             // The channel looks like one of version 6, but the root is neither of the two capture
             // forms.
             return "<Graph><Channel Title=\"Statusword\">" + Three() + "</Channel></Graph>";
         },
         Result::kRead},
        {"a comment after the root",
         []() -> std::string { return V6(Channel("Statusword", Three())) + "<!-- saved -->\r\n"; },
         Result::kRead},
        {"NULs after the root",
         []() -> std::string { return V6(Channel("Statusword", Three())) + std::string(5, '\0'); },
         Result::kRead},
        {"a title in Windows-1252",
         []() -> std::string {
             // B0 is the degree sign in Windows-1252 and is not valid UTF-8 by itself. To match
             // the title in kDrive it has to be converted to C2 B0.
             return V6(
                 Channel("Temperatur \xB0"
                         "C",
                         Three()));
         },
         Result::kRead},
        {"UTF-8 after its mark",
         []() -> std::string {
             // The byte order mark comes before the XML declaration. The long channel takes the
             // same encoding past the first read.
             return "\xEF\xBB\xBF" + V6(Channel("Temperatur \xC2\xB0"
                                                "C",
                                                Big()),
                                        "120000");
         },
         Result::kRead},
        {"no UTF-8 after the UTF-8 mark",
         []() -> std::string {
             // The mark promises UTF-8, but the lone B0 breaks that promise. The pass must treat
             // the title just as the document does.
             return "\xEF\xBB\xBF" + V6(Channel("Temperatur \xB0"
                                                "C",
                                                Three()));
         },
         Result::kRead},
        {"UTF-16LE",
         []() -> std::string {
             // The mark FF FE is put in front by hand. Doubled by the encoding, the points alone
             // fill at least 3.36 million bytes.
             return "\xFF\xFE" + platform::Utf8ToUtf16LeBytes(V6(Channel("Temperatur \xC2\xB0"
                                                                         "C",
                                                                         Big()),
                                                                 "120000"));
         },
         Result::kRead},
        {"UTF-16BE",
         []() -> std::string {
             // The emoji needs two UTF-16 units, whose bytes are swapped here too, and it stands
             // in a comment inside the root after the channel.
             return "\xFE\xFF" + platform::Utf8ToUtf16BeBytes(
                                     V6(Channel("Actual position", Three()) + "<!-- \xF0\x9F\x98\x80 -->"));
         },
         Result::kRead},
        {"UTF-16LE, a character split by the first read",
         []() -> std::string {
             // The mark and "<!--" take 2 + 8 = 10 bytes, so the four-byte characters start two
             // bytes off a multiple of four. A first read whose length is a multiple of four and
             // which ends among them cuts one in half.
             return "\xFF\xFE" + platform::Utf8ToUtf16LeBytes("<!--" + Emoji() + "-->" + LongOne());
         },
         Result::kRead},
        {"UTF-16LE, no character split by the first read",
         []() -> std::string {
             // The added "a" moves the start to byte 12, a multiple of four, so the same read ends
             // between two characters. Changing the text before the emojis in either case would
             // shift this alignment.
             return "\xFF\xFE" + platform::Utf8ToUtf16LeBytes("<!--a" + Emoji() + "-->" + LongOne());
         },
         Result::kRead},
        {"a long comment before the root",
         []() -> std::string { return "<!--" + std::string(3000000, 'c') + "-->" + One(); }, Result::kRead},
        // The pass leaves these to the document.
        {"a comment among the points",
         []() -> std::string { return V6(Channel("Statusword", "<P y=\"1\"/><!-- x --><P y=\"2\"/>")); },
         Result::kWhole},
        {"text among the points",
         []() -> std::string { return V6(Channel("Statusword", "<P y=\"1\"/>x<P y=\"2\"/>")); },
         Result::kWhole},
        {"a nested element among the points",
         []() -> std::string { return V6(Channel("Statusword", "<P y=\"1\"><Q/></P>")); }, Result::kWhole},
        {"a value with other bytes",
         []() -> std::string { return V6(Channel("Statusword", "<P y=\"1\xB5\"/>")); }, Result::kWhole},
        {"a blank after the <", []() -> std::string { return V6(Channel("Statusword", "< P y=\"1\"/>")); },
         Result::kWhole},
        {"an end tag with a blank",
         []() -> std::string { return V6(Channel("Statusword", Three() + "</Channel >")); }, Result::kWhole},
        {"a NUL before the end", []() -> std::string { return std::string(One()).insert(40, 1, '\0'); },
         Result::kWhole},
        {"a NUL among the points",
         []() -> std::string { return V6(Channel("Statusword", std::string("<P y=\"1\0\"/>", 10))); },
         Result::kWhole},
        {"an element left open",
         []() -> std::string {
             // Channels lacks its closing slash, so </QdOscFile> arrives while Channels is still
             // open.
             return "<QdOscFile Version=\"6\"><Channels Points=\"1\" LoggerScanTime=\"50\" "
                    "SamplingTime=\"1\"><Channel "
                    "Title=\"Statusword\"><P y=\"1\"/></Channel></QdOscFile>";
         },
         Result::kWhole},
        {"cut short after the points",
         []() -> std::string {
             // Keeps the file up to "</Qd". The points and the channel's end tag are complete, and
             // only the root stays unclosed, so the pass leaves the verdict to the document.
             const std::string whole = LongOne();
             return whole.substr(0, whole.find("</QdOscFile>") + 4);
         },
         Result::kWhole},
        {"cut short among the points",
         []() -> std::string {
             // Half of the text ends far inside the run of points. Here the pass itself reports
             // that the file is no XML.
             const std::string whole = LongOne();
             return whole.substr(0, whole.size() / 2);
         },
         Result::kNotXml},
        {"cut short inside a point",
         []() -> std::string {
             // Three characters of the match are kept, so the file ends right after the opening
             // quote of the second value, before its minus sign.
             const std::string whole = One();
             return whole.substr(0, whole.find("y=\"-2") + 3);
         },
         Result::kNotXml},
        {"cut short inside the channel's end tag",
         []() -> std::string {
             // Five characters are kept, so the file ends with "</Cha" and the channel is never
             // closed.
             const std::string whole = One();
             return whole.substr(0, whole.find("</Channel>") + 5);
         },
         Result::kNotXml},
        {"no XML at all", []() -> std::string { return std::string("\x00\x01\x02", 3); }, Result::kWhole},
        {"an empty file", []() -> std::string { return ""; }, Result::kWhole},
    };
    return cases;
}

// Must equal the length of the table, since the test names are made from this number. Raise it
// with each new case: 46 cases with 45 here would leave the last one without its own test.
constexpr size_t kPassCases = 45;

class CapturePass : public ScopeFolder {};
// The parameter is an index and not the case itself, so registering the tests does not build the
// table.
class CapturePassCase : public ScopeFolder, public ::testing::WithParamInterface<size_t> {};

TEST_F(CapturePass, EveryCaseIsRun) {
    EXPECT_EQ(PassCases().size(), kPassCases);
}

TEST_P(CapturePassCase, ReadsAsTheWholeDocumentReadsIt) {
    // The checked at() throws when the count above is larger than the table, instead of reading
    // past its end.
    const PassCase& c = PassCases().at(GetParam());
    SCOPED_TRACE(c.what);
    const scopetest::fs::path file = Write("capture.osc", c.bytes());
    CCaptureStream stream;
    // Looks at the pass alone. Without this check, a pass that handed each file to the document
    // would still satisfy the comparison below.
    EXPECT_EQ(stream.Read(file), c.pass);
    ExpectSameRead(ReadScopeFile(file, kDrive), ReadWhole(file));
}

// Range leaves out its upper end, so the indexes run from 0 to 44.
INSTANTIATE_TEST_SUITE_P(EachFile, CapturePassCase, ::testing::Range<size_t>(0, kPassCases));

TEST_F(CapturePass, TheFixturesReadAsBefore) {
    // Captures of both root forms, read where they lie. Each must get through the pass itself and
    // not merely agree by way of the document.
    for (const char* name : {"qd_version4.osc", "qd_version6.osc", "wyk_version2.osc", "wyk_version3.osc"}) {
        SCOPED_TRACE(name);
        const scopetest::fs::path file = scopetest::kScopeFixtures / name;
        CCaptureStream stream;
        EXPECT_EQ(stream.Read(file), CCaptureStream::Result::kRead);
        ExpectSameRead(ReadScopeFile(file, kDrive), ReadWhole(file));
    }
}

}  // namespace
