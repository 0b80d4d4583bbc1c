// Capture files of older installations: both root forms and their versions, where each channel
// goes, the raw samples as written, every refusal with its code and text, and a capture put into
// the oscilloscope set-up.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "drive/CaptureFile.h"
#include "drive/Qd.h"
#include "drive/ScopeFile.h"
#include "drive/ScopeSetup.h"
#include "platform/Prompt.h"
#include "tests/drive/ScopeFileTestSupport.h"

using namespace drive;
using scopetest::ScopeFolder;

namespace {

// Title and name get the same text, so these tests do not tell which of the two a lookup matches
// on.
ComboChannelsTypes Variable(const std::string& title, double factor, int code) {
    ComboChannelsTypes v;
    v.title = title;
    v.name = title;
    v.factor = factor;
    v.code = code;
    return v;
}

// The list stands for what the connected drive offers. Cases that need an unknown title use
// "Torque", so adding a variable of that name here would turn those refusals into successful
// loads. The factors matter only when a capture is put into a set-up; reading a file yields
// unscaled words.
const std::vector<ComboChannelsTypes> kDrive = {
    Variable("Actual position", 1.0, 1), Variable("Actual velocity", 0.5, 2),
    Variable("Analog input 0", 0.001, 4), Variable("Statusword", 1.0, 7)};

// The default Channels element promises two points, which fits the two points that Channel()
// writes by default. A case that changes one of them usually has to change the other. Passing an
// empty string for channels leaves the element out altogether.
std::string V6(const std::string& body, const std::string& channels =
                                            "<Channels Points=\"2\" LoggerScanTime=\"50\" "
                                            "SamplingTime=\"1\"/>") {
    return "<QdOscFile Version=\"6\">" + channels + body + "</QdOscFile>";
}

// The attributes are pasted in as they are, so the caller writes the quotes and may leave out
// Title or Pos to test their absence. The default points give the raw samples 1 and 2.
std::string Channel(const std::string& attributes, const std::string& points = "<P y=\"1\"/><P y=\"2\"/>") {
    return "<Channel " + attributes + ">" + points + "</Channel>";
}

// The defaults of 30 and 1 are the values of the version 4 fixture, whose row stops after the
// point count. Other successful rows have to spell out both.
struct Expected {
    std::vector<int> channels;  // channel of each element
    // One list per entry of channels, in the same order. The words are unsigned, so a negative
    // sample appears in two's complement: -5 is 0xFFFFFFFB.
    std::vector<std::vector<uint32_t>> samples;
    size_t points = 0;
    uint32_t samplingTime = 30;
    uint32_t multiplier = 1;
};

class CaptureFile : public ScopeFolder {};

TEST_F(CaptureFile, EachFormAndVersionGivesItsCodeAndText) {
    const std::string nested = "<Channels Points=\"2\" LoggerScanTime=\"50\" SamplingTime=\"1\"/>";
    // Rows fill these fields by position, so a new field belongs at the end or every row shifts.
    // Refusal rows usually stop after the message and take the error icon by default. Successful
    // rows must write an icon to reach the expected data, even where no message is due and the
    // icon goes unchecked.
    struct Case {
        const char* what;
        std::string file;     // a fixture, or the name to write
        std::string content;  // empty: the fixture
        int code;
        std::string message;  // the last message; empty: none
        unsigned icon = platform::MB_ICONERROR;
        Expected expected = {};
    };
    // Pos counts from 1 while the expected channels count from 0: Pos 3 gives 2, and Pos 7 is held
    // to the last channel, 3. An element without Pos takes its place in the file, so the second
    // one gives 1. For an unknown title the code depends on the channel: 13 on the second, 15 on
    // the fourth, which Pos 9 also reaches. Code 13 is shared with missing elements, so only the
    // text tells them apart.
    const std::vector<Case> cases = {
        {"version 4, hexadecimal values",
         "qd_version4.osc",
         "",
         0,
         "",
         0,
         {{0, 1}, {{10, 0xFFFFFFFF, 0xFFFFFFFB}, {100, 0x7FFFFFFF, 0xFFFFFFFF}}, 3}},
        {"version 6 with its description",
         "qd_version6.osc",
         "",
         0,
         "",
         0,
         {{2}, {{1, 0xFFFFFFFE, 16, 4}}, 4, 50, 2}},
        {"the second form, version 2",
         "wyk_version2.osc",
         "",
         0,
         "Sampling time not found because not saved for this file version (2);",
         platform::MB_ICONINFORMATION,
         {{0}, {{0x237, 0x637}}, 2, 62, 1}},
        {"the second form, version 3", "wyk_version3.osc", "", 0, "", 0, {{3}, {{7}}, 1, 50, 10}},
        {"Pos 7 goes to channel 4",
         "pos.osc",
         V6(Channel("Title=\"Statusword\" Pos=\"7\"")),
         0,
         "",
         0,
         {{3}, {{1, 2}}, 2, 50, 1}},
        {"no Pos after Pos 3 takes its place in the file",
         "place.osc",
         V6(Channel("Title=\"Statusword\" Pos=\"3\"") + Channel("Title=\"Actual position\"")),
         0,
         "",
         0,
         {{2, 1}, {{1, 2}, {1, 2}}, 2, 50, 1}},
        {"points past the count are not read",
         "past.osc",
         V6(Channel("Title=\"Statusword\"", "<P y=\"1\"/><P y=\"2\"/><P/><P y=\"x\"/>")),
         0,
         "",
         0,
         {{0}, {{1, 2}}, 2, 50, 1}},
        {"a promised count is bounded by the points present",
         "promise.osc",
         V6(Channel("Title=\"Statusword\"", "<P y=\"9\"/>") +
                Channel("Title=\"Actual position\"", "<P y=\"8\"/>"),
            "<Channels Points=\"2000000000\" LoggerScanTime=\"50\" SamplingTime=\"1\"/>"),
         0,
         "",
         0,
         {{0, 1}, {{9}, {8}}, 1, 50, 1}},
        {"the extension in capitals",
         "upper.OSC",
         V6(Channel("Title=\"Statusword\"")),
         0,
         "",
         0,
         {{0}, {{1, 2}}, 2, 50, 1}},
        {"a comment after the root",
         "comment.osc",
         V6(Channel("Title=\"Statusword\"")) + "\r\n<!-- saved -->\r\n",
         0,
         "",
         0,
         {{0}, {{1, 2}}, 2, 50, 1}},
        {"Points 0", "zero.osc",
         V6(Channel("Title=\"Statusword\""),
            "<Channels Points=\"0\" LoggerScanTime=\"50\" "
            "SamplingTime=\"1\"/>"),
         6, "'<Channels>' node: 'Points' value is zero (No points saved!)"},
        {"Points negative", "negative.osc",
         V6(Channel("Title=\"Statusword\""),
            "<Channels Points=\"-3\" LoggerScanTime=\"50\" SamplingTime=\"1\"/>"),
         6, "'<Channels>' node: 'Points' attribute not found or not valid!"},
        {"no Points", "nopoints.osc",
         V6(Channel("Title=\"Statusword\""), "<Channels LoggerScanTime=\"50\" SamplingTime=\"1\"/>"), 6,
         "'<Channels>' node: 'Points' attribute not found or not valid!"},
        {"no LoggerScanTime", "noscan.osc",
         V6(Channel("Title=\"Statusword\""),
            "<Channels Points=\"2\" "
            "SamplingTime=\"1\"/>"),
         5, "'LoggerScanTime' attribute not found!"},
        {"no SamplingTime", "noprescaler.osc",
         V6(Channel("Title=\"Statusword\""), "<Channels Points=\"2\" LoggerScanTime=\"50\"/>"), 6,
         "'SamplingTime' attribute not found!"},
        {"a prescaler of 0", "prescaler0.osc",
         V6(Channel("Title=\"Statusword\""),
            "<Channels Points=\"2\" LoggerScanTime=\"50\" SamplingTime=\"0\"/>"),
         6, "'SamplingTime' attribute not valid!"},
        {"no Channels", "nochannels.osc", V6(Channel("Title=\"Statusword\""), ""), 13,
         "'<Channels>' node not found!"},
        {"no channel element", "nochannel.osc", V6(""), 10,
         "Internal error: not found 'Channel' node. (Expected)"},
        {"an old file without CHANNEL", "old.osc", "<QdOscFile Version=\"2\"/>", 13,
         "'<CHANNEL>' node not found!"},
        {"an unknown title on channel 2", "unknown.osc",
         V6(Channel("Title=\"Statusword\"") + Channel("Title=\"Torque\"")), 13,
         "'Torque' channel not found in this drive."},
        {"an unknown title on channel 4", "unknown4.osc", V6(Channel("Title=\"Torque\" Pos=\"9\"")), 15,
         "'Torque' channel not found in this drive."},
        {"P without y", "noy.osc", V6(Channel("Title=\"Statusword\"", "<P y=\"1\"/><P/>")), 9,
         "'y': P node attribute not found!"},
        {"POINT without Value", "novalue.osc",
         "<QdOscFile Version=\"4\"><CHANNEL ChannelDescr=\"Statusword\"><POINT/></CHANNEL></QdOscFile>", 9,
         "'Value': POINT node attribute not found!", platform::MB_ICONEXCLAMATION},
        {"version 7", "seven.osc", "<QdOscFile Version=\"7\"/>", 4,
         "Oscilloscope file version greater than Oscilloscope file interpreter program version!"},
        {"no Version", "noversion.osc", "<QdOscFile/>", 3, "'Version' attribute not found!"},
        {"an empty Version", "emptyversion.osc", "<QdOscFile Version=\"\"/>", 3,
         "'Version' attribute not found!"},
        {"no MAIN", "nomain.osc", "<WykOscFile/>", 3, "'<MAIN>' node not found!"},
        {"no FileVersion", "nofileversion.osc", "<WykOscFile><MAIN LoggerScanTimeValue=\"50\"/></WykOscFile>",
         3, "'FileVersion' attribute not found!"},
        {"version 3 without its prescaler", "noprescalervalue.osc",
         "<WykOscFile><MAIN FileVersion=\"3\" LoggerScanTimeValue=\"50\"/></WykOscFile>", 6,
         "'PrescalerValue' attribute not found!"},
        {"no base period", "nobase.osc",
         "<WykOscFile><MAIN FileVersion=\"3\" PrescalerValue=\"2\"/></WykOscFile>", 5,
         "'LoggerScanTimeValue' attribute not found!"},
        {"another root", "other.osc", "<Graph/>", 1, "not a Tunova Oscilloscope file!"},
        {"a truncated file", "truncated.osc", V6(Channel("Title=\"Statusword\"")).substr(0, 90), 11,
         "bad xml file"},
        {"a file cut short between two elements", "cut.osc",
         V6(Channel("Title=\"Statusword\"")).substr(0, V6(Channel("Title=\"Statusword\"")).size() - 12), 11,
         "bad xml file"},
        {"not XML at all", "binary.osc", std::string("\x00\x01\x02", 3), 11, "bad xml file"},
        {"another extension", "capture.txt", V6(Channel("Title=\"Statusword\"")), 2,
         "file type not supported"},
        {"no extension", "capture", V6(Channel("Title=\"Statusword\"")), 2, "file type not supported"},
    };
    // Two rows cut a valid file at a chosen length. Keeping 90 characters ends just after the name
    // in the opening Channel tag, since root tag and Channels element take 23 + 59 = 82. Dropping
    // the last 12 removes exactly the closing root tag, leaving complete elements in an unfinished
    // document. Changing the text built by V6() or Channel() moves the first cut.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empty content selects a stored fixture, so an empty file cannot be tested through this
        // table. The binary row passes its length of 3 explicitly because its first byte is zero;
        // a plain literal would become an empty string and be taken for a fixture.
        const scopetest::fs::path file =
            c.content.empty() ? scopetest::kScopeFixtures / c.file : Write(c.file, c.content);
        const CScopeFile read = ReadScopeFile(file, kDrive);
        EXPECT_EQ(read.code, c.code);
        if (c.message.empty()) {
            // The streamed text is evaluated only when the expectation fails, that is when a
            // message exists, so front() is not called on an empty list.
            EXPECT_TRUE(read.messages.empty()) << read.messages.front().text;
        } else {
            // This has to stop the test, because back() on an empty list is undefined. Only the
            // last message is compared, so earlier ones do not fail a case. A message does not
            // imply a refusal either: version 2 of the second form loads with code 0 and an
            // information message.
            ASSERT_FALSE(read.messages.empty());
            EXPECT_EQ(read.messages.back().text, c.message);
            EXPECT_EQ(read.messages.back().caption, "Error reading '" + file.string() + "'");
            EXPECT_EQ(read.messages.back().icon, c.icon);
        }
        const CCaptureData& capture = read.capture;
        if (c.code != 0) {
            // A refused file hands nothing on.
            EXPECT_TRUE(capture.channels.empty());
            EXPECT_TRUE(read.settings.empty());
            continue;
        }
        EXPECT_EQ(read.kind, CScopeFile::Kind::Capture);
        EXPECT_EQ(capture.points, c.expected.points);
        EXPECT_EQ(capture.samplingTime, c.expected.samplingTime);
        EXPECT_EQ(capture.samplingMultiplier, c.expected.multiplier);
        // The loop below indexes the expected lists by the capture's size, so a different count
        // must end the test here. A row also needs as many sample lists as channels.
        ASSERT_EQ(capture.channels.size(), c.expected.channels.size());
        for (size_t i = 0; i < capture.channels.size(); ++i) {
            EXPECT_EQ(capture.channels[i].channel, c.expected.channels[i]) << i;
            EXPECT_EQ(capture.channels[i].samples, c.expected.samples[i]) << i;
        }
    }
}

// Settings are compared as the text of their XML element, so a change in how that element is
// written out shows up here.
TEST_F(CaptureFile, DescriptionSettingsAndThePrescalerComeWithTheVersion) {
    const CScopeFile v6 = ReadScopeFile(scopetest::kScopeFixtures / "qd_version6.osc", kDrive);
    EXPECT_EQ(v6.description, "Step response, 2 kHz");
    EXPECT_EQ(v6.settings, "<Settings grid=\"1\"/>");
    EXPECT_EQ(v6.capture.channels[0].title, "Actual position");
    EXPECT_TRUE(v6.capture.showPrescaler);
    const CScopeFile v4 = ReadScopeFile(scopetest::kScopeFixtures / "qd_version4.osc", kDrive);
    EXPECT_EQ(v4.settings, "<Settings grid=\"0\"/>");
    EXPECT_TRUE(v4.capture.showPrescaler);
    const CScopeFile v2 = ReadScopeFile(scopetest::kScopeFixtures / "wyk_version2.osc", kDrive);
    // This is the version whose load reports that the sampling time was not saved, and the
    // prescaler is not offered for display.
    EXPECT_FALSE(v2.capture.showPrescaler);
    EXPECT_EQ(v2.settings, "<Settings/>");
    // A version 5 file has no "Info": a description there is not read.
    const CScopeFile v5 = ReadScopeFile(
        Write("v5.osc",
              "<QdOscFile Version=\"5\"><Info Descr=\"no\"/><Channels Points=\"1\" LoggerScanTime=\"50\" "
              "SamplingTime=\"1\"/><Channel Title=\"Statusword\"><P y=\"1\"/></Channel></QdOscFile>"),
        kDrive);
    // Without this check a refused file would also satisfy the empty description expected next.
    ASSERT_TRUE(v5.Ok());
    EXPECT_EQ(v5.description, "");
}

// Decimal text may run from -2147483648 to 4294967295, so one word can be written signed or
// unsigned: "-1" and "4294967295" both give 0xFFFFFFFF. Hexadecimal text takes no sign and must
// fit 32 bits. Surrounding spaces are accepted, but the rest of the text has to be a number in
// full, so "12abc" and "1.5" are refused.
TEST(CaptureSample, WordsAreReadStrictlyWithinThirtyTwoBits) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"0", true, 0},
        {" 42 ", true, 42},
        {"+7", true, 7},
        {"-1", true, 0xFFFFFFFF},
        {"-2147483648", true, 0x80000000},
        {"4294967295", true, 0xFFFFFFFF},
        {"0xFFFFFFFF", true, 0xFFFFFFFF},
        {"0X1a", true, 0x1A},
        {"0x00000000", true, 0},
        {"-2147483649", false, 0},
        {"4294967296", false, 0},
        {"0x123456789", false, 0},
        {"0x", false, 0},
        {"0x-1", false, 0},
        {"-0x1", false, 0},
        {"12abc", false, 0},
        {"1.5", false, 0},
        {"+-1", false, 0},
        {"", false, 0},
        {"  ", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t value = 0;
        EXPECT_EQ(ParseCaptureSample(c.text, &value), c.ok);
        // The zero in the refused rows is only a filler; what the parser leaves in the output
        // after a failure is not fixed by this test.
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// The bad text sits in the second point, inside the promised count of two, so it must be read.
// Past the count it would be ignored, as the table above shows. An unreadable value gives the same
// code and text as a missing attribute.
TEST_F(CaptureFile, ABadSampleStopsTheLoadAsAPointWithoutValue) {
    for (const char* bad : {"12abc", "0x123456789", "4294967296", ""}) {
        SCOPED_TRACE(bad);
        const CScopeFile read = ReadScopeFile(
            Write("bad.osc",
                  V6(Channel("Title=\"Statusword\"", std::string("<P y=\"1\"/><P y=\"") + bad + "\"/>"))),
            kDrive);
        EXPECT_EQ(read.code, 9);
        EXPECT_EQ(read.messages.back().text, "'y': P node attribute not found!");
    }
}

TEST_F(CaptureFile, ACaptureIsPutIntoTheSetUpOfTheDriveObject) {
    CQd qd(0);
    // The reference is to the drive object's own set-up, so what ApplyCaptureFile() does through
    // qd can be checked here directly.
    osc_vars& setup = qd.Scope();
    setup.variables = kDrive;
    // A channel the file does not name keeps no variable from before.
    setup.SetChannelVariable(3, "Statusword", true);
    const CScopeFile read = ReadScopeFile(scopetest::kScopeFixtures / "qd_version4.osc", kDrive);
    ASSERT_TRUE(read.Ok());
    CScopeFileMessage failure;
    // The set-up is changed only from this call on; reading the file above touched nothing but its
    // own result.
    ASSERT_TRUE(ApplyCaptureFile(qd, read.capture, &failure)) << failure.text;
    EXPECT_EQ(setup.channelNames[0], "Actual velocity");
    EXPECT_EQ(setup.channelNames[1], "Analog input 0");
    EXPECT_EQ(setup.channelNames[3], "");
    EXPECT_EQ(setup.usedSlots, 2);
    EXPECT_EQ(setup.samplesPerChannel, 3);
    EXPECT_EQ(setup.slotValid[0], 1);
    // The raw words 10, 0xFFFFFFFF and 0xFFFFFFFB are 10, -1 and -5 as signed integers; times the
    // factor 0.5 they give 5, -0.5 and -2.5. Treated as unsigned, the last two would come out
    // above two thousand million.
    EXPECT_EQ(setup.ChannelValues(0).values, (std::vector<double>{5.0, -0.5, -2.5}));
    // The display value is the raw word taken as a signed integer times the variable's factor.
    EXPECT_EQ(setup.ChannelValues(1).values,
              (std::vector<double>{100 * 0.001, 2147483647 * 0.001, -1 * 0.001}));
    EXPECT_TRUE(setup.ChannelValues(3).values.empty());
    EXPECT_EQ(setup.ChannelTrace(0).id, 0);
    // An id of -1 marks the trace of a channel without data, while a filled channel carries its
    // own index.
    EXPECT_EQ(setup.ChannelTrace(3).id, -1);
    ASSERT_NE(setup.SlotBuffer(1), nullptr);
    uint32_t raw = 0;
    // Samples lie one after another at four bytes each, so offset 4 is the second one. It is still
    // the unscaled word: the factor is applied to the display values, not to the buffer.
    std::memcpy(&raw, setup.SlotBuffer(1) + 4, 4);
    EXPECT_EQ(raw, 0x7FFFFFFFu);
    EXPECT_EQ(setup.TimeTrace().Values().Count(), 3u);
    // Time runs in seconds from a sampling time in microseconds: index 2 at 30 with multiplier 1
    // gives 60 microseconds.
    EXPECT_EQ(setup.TimeTrace().Values().At(2), 2 * 30e-6);

    // A second capture goes into the same set-up to show that it replaces the first. Channel 0,
    // filled before, must end up empty, and channel 3 gets the single sample 7 × 0.5 = 3.5.
    const CScopeFile v3 = ReadScopeFile(scopetest::kScopeFixtures / "wyk_version3.osc", kDrive);
    ASSERT_TRUE(ApplyCaptureFile(qd, v3.capture, &failure)) << failure.text;
    EXPECT_EQ(setup.samplingTime, 50u);
    EXPECT_EQ(setup.samplingMultiplier, 10u);
    EXPECT_EQ(setup.channelNames[0], "");
    EXPECT_EQ(setup.channelNames[3], "Actual velocity");
    EXPECT_EQ(setup.ChannelValues(3).values, std::vector<double>{3.5});
    EXPECT_TRUE(setup.ChannelValues(0).values.empty());
    // The step is the sampling time times the multiplier: 50 × 10 = 500 microseconds.
    EXPECT_EQ(setup.TimeTrace().Values().At(1), 500e-6);
}

TEST_F(CaptureFile, BuffersThatCannotBeHadFailWithAMessage) {
    osc_vars setup;
    setup.variables = kDrive;
    // Three samples of four bytes need 12 bytes per channel, more than the 8 allowed here, so the
    // allocation is refused without using up real memory.
    setup.SetBufferLimit(8);
    const CScopeFile read = ReadScopeFile(scopetest::kScopeFixtures / "qd_version4.osc", kDrive);
    CScopeFileMessage failure;
    // This overload works on a bare set-up without a drive object, so the caller supplies the
    // function that gives each variable's factor.
    EXPECT_FALSE(ApplyCaptureFile(
        setup, read.capture, [](const ComboChannelsTypes& v) { return v.factor; }, &failure));
    EXPECT_EQ(failure.text, "Not enough memory for 3 points per channel.");
    // After the failure the set-up must not look filled: no buffer in the first slot and a sample
    // count of zero, so that nobody reads samples that were never stored.
    EXPECT_EQ(setup.SlotBuffer(0), nullptr);
    EXPECT_EQ(setup.samplesPerChannel, 0);
}

}  // namespace
