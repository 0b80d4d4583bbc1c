// Graphic files of the oscilloscope: written and read back digit for digit, older files with six
// decimals and in Windows-1252, the trace model's readers and their refusals, and a picture put
// into the oscilloscope set-up.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "drive/GraphTrace.h"
#include "drive/GraphicFile.h"
#include "drive/ScopeFile.h"
#include "drive/ScopeSetup.h"
#include "foundation/XmlDocument.h"
#include "platform/CodePage.h"
#include "platform/Prompt.h"
#include "tests/drive/ScopeFileTestSupport.h"

using namespace drive;
using scopetest::ScopeFolder;

namespace {

// Hands the parsed document straight to ReadGraphicDocument, so tests built on it pass by file
// access, byte order marks and code pages. The parse is checked with EXPECT because ASSERT can't
// be used in a function that returns a value; after a failed parse the reader still runs and the
// test carries on.
CScopeFile ReadText(const std::string& xml) {
    foundation::CXmlDocument document;
    EXPECT_EQ(document.LoadXmlText(xml), 0) << xml;
    CScopeFile result;
    ReadGraphicDocument(document, result);
    return result;
}

// A graphic document of one trace, with the given root attributes, "Data" attributes and trace.
std::string Graphic(const std::string& trace, const std::string& data = "type=\"Y\"",
                    const std::string& root = "") {
    // The attribute texts are pasted in as they stand. The literal already has a blank before data
    // but none before root, so a root attribute must bring its own, as " version=\"2\"" does;
    // without it the element name would run into the attribute.
    return "<Graph" + root + "><Data " + data + ">" + trace + "</Data></Graph>";
}

// The title and the unit are fixed here, so the attributes argument must not name them again: an
// element with the same attribute twice is not well-formed XML. The scale is placed before the
// values.
std::string ChannelTrace(const std::string& values, const std::string& scale = "<Scale count=\"0\"/>",
                         const std::string& attributes = "id=\"1\" scale=\"1\" offset=\"0\"") {
    return "<Trace " + attributes + " title=\"T\" unit=\"U\">" + scale + values + "</Trace>";
}

// Reads through Count and At, which stored lists and evenly spaced axes both offer, so a test can
// compare either kind with a plain vector.
std::vector<double> ValuesOf(const CGraphTrace& trace) {
    std::vector<double> out;
    for (size_t i = 0; i < trace.Values().Count(); ++i) out.push_back(trace.Values().At(i));
    return out;
}

// Tests under this name work on real files in the fixture's folder, through dir and Write. Those
// named GraphicDocument need no folder and read from text.
class GraphicFile : public ScopeFolder {};

TEST_F(GraphicFile, AFourChannelPictureIsWrittenAsTheGoldenFileAndReadBackDigitForDigit) {
    const CGraphic picture = scopetest::FourChannelPicture();
    CScopeFileHeader header;
    header.application = "Tunova";
    header.version = "1.2.0.0";
    header.description = picture.description;
    // The settings are handed over as a piece of XML text and are expected back as the same text,
    // character for character.
    header.settings = "<Scope><X min=\"0.0000625\"/></Scope>";
    CScopeFileMessage failure;
    ASSERT_TRUE(SaveGraphicFile(dir / "capture.grd", header, TracesOf(picture), &failure)) << failure.text;
    // Comparing with the stored file adds to the read-back below: a writer and a reader that
    // changed in the same way would still agree with each other, but no longer with files written
    // earlier.
    scopetest::ExpectGolden(dir / "capture.grd", "four_channels.grd");

    const CScopeFile read = ReadScopeFile(dir / "capture.grd", {});
    // What follows << is evaluated only when the assertion fails, so front() is not called on the
    // empty message list of a good read.
    ASSERT_TRUE(read.Ok()) << read.messages.front().text;
    EXPECT_EQ(read.kind, CScopeFile::Kind::Graphic);
    EXPECT_TRUE(read.messages.empty());
    EXPECT_EQ(read.description, picture.description);
    EXPECT_EQ(read.settings, header.settings);
    scopetest::ExpectSamePicture(picture, read.graphic);
    // Compared for exact equality, without a tolerance. Six decimals would not do: a step of
    // 0.000063 puts this point at 0.000315 instead of 0.0003125, and 1/3 would come back as
    // 0.333333.
    EXPECT_EQ(read.graphic.Find(0)->Values().At(5), 5 * 0.0000625);
    EXPECT_EQ(read.graphic.Find(1)->Values().At(1), 1.0 / 3);
}

TEST_F(GraphicFile, ASaveThatFailsIsReportedAndKeepsTheOldFile) {
    const scopetest::fs::path old = Write("old.grd", "<Graph/>");
    // Only the right to write is taken away. Reading must stay allowed, because the bytes are read
    // back at the end of the test.
    scopetest::fs::permissions(old, scopetest::fs::perms::owner_read);
    const CGraphic picture = scopetest::FourChannelPicture();
    // Two different ways to fail: a file that exists but is read-only, and a file in a folder that
    // nobody has created. Both must give the same wording, each with its own path.
    for (const scopetest::fs::path& file : {old, dir / "missing" / "new.grd"}) {
        SCOPED_TRACE(file);
        CScopeFileMessage failure;
        EXPECT_FALSE(SaveGraphicFile(file, CScopeFileHeader(), TracesOf(picture), &failure));
        EXPECT_EQ(failure.text, "The graphic file '" + file.string() + "' could not be written.");
        EXPECT_EQ(failure.caption, "Save graph");
    }
    // Checked after the failed attempts: a save that emptied the file before finding out that it
    // can't write would show up here.
    EXPECT_EQ(scopetest::ReadBytes(old), "<Graph/>");
}

TEST_F(GraphicFile, AFileWrittenWithSixDecimalsReads) {
    const CScopeFile read = ReadScopeFile(scopetest::kScopeFixtures / "six_decimals.grd", {});
    ASSERT_TRUE(read.Ok()) << read.messages.front().text;
    EXPECT_EQ(read.description, "written with six decimals");
    EXPECT_EQ(read.settings, "<Settings grid=\"1\"/>");
    // The two traces carry the ids 0 and 2. Find looks up the id and not the position, so a gap in
    // the numbering does no harm.
    ASSERT_EQ(read.graphic.traces.size(), 2u);
    // The time axis must come back as the linear kind, which holds a count and a step, and not as
    // a list of four stored numbers. Reading the values alone would not show the difference.
    const auto* axis = dynamic_cast<const CGraphValuesLinear*>(&read.graphic.Find(0)->Values());
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->count, 4u);
    // The step is taken as the digits in the file give it; the reader does not try to restore a
    // finer value such as 0.0000625.
    EXPECT_EQ(axis->step, 0.000063);
    EXPECT_EQ(read.graphic.Find(0)->scale.labels[1], "200 \xC2\xB5");
    const CGraphTrace& channel = *read.graphic.Find(2);
    EXPECT_EQ(channel.id, 2);
    EXPECT_EQ(ValuesOf(channel), (std::vector<double>{0.333333, -0.666667, 12.0, 0.0}));
    EXPECT_EQ(channel.unitsPerDivision, 0.5);
    EXPECT_EQ(channel.offset, 0.333333);
    // The blank that ends the last label goes with the end of the element's text.
    EXPECT_EQ(channel.scale.labels, (std::vector<std::string>{"500 m", "1"}));
}

TEST_F(GraphicFile, AWindows1252FileIsReadAsAnOlderInstallationWroteIt) {
    const CScopeFile read = ReadScopeFile(scopetest::kScopeFixtures / "windows1252.grd", {});
    ASSERT_TRUE(read.Ok()) << read.messages.front().text;
    // Windows-1252 holds the micro sign in the single byte B5 and the degree sign in B0. The texts
    // in memory are UTF-8, so the reader has to turn them into C2 B5 and C2 B0.
    EXPECT_EQ(read.description, "Messung 3 \xC2\xB5s");
    const CGraphTrace& channel = *read.graphic.Find(1);
    // The literal is cut before the C because a hex escape takes in every hex digit that follows:
    // written in one piece, \xB0C would be a single escape and not a degree sign and a letter. The
    // A of the unit below is kept apart for the same reason.
    EXPECT_EQ(channel.name,
              "Temperatur \xC2\xB0"
              "C");
    EXPECT_EQ(channel.unit,
              "\xC2\xB5"
              "A");
    EXPECT_EQ(channel.scale.labels.front(), "1 \xC2\xB5");
    EXPECT_EQ(ValuesOf(channel), (std::vector<double>{1.5, 2.5}));
}

TEST_F(GraphicFile, UnicodeFilesReadAfterTheirByteOrderMarks) {
    const std::string golden = scopetest::ReadBytes(scopetest::kScopeFixtures / "four_channels.grd");
    // The same text in three encodings, each behind its own mark: EF BB BF for UTF-8, FF FE for
    // UTF-16 with the low byte first and FE FF with the high byte first. The mark is added by
    // hand, in front of the converted bytes.
    const std::string marked[] = {"\xEF\xBB\xBF" + golden, "\xFF\xFE" + platform::Utf8ToUtf16LeBytes(golden),
                                  "\xFE\xFF" + platform::Utf8ToUtf16BeBytes(golden)};
    for (const std::string& bytes : marked) {
        const CScopeFile read = ReadScopeFile(Write("marked.grd", bytes), {});
        ASSERT_TRUE(read.Ok()) << read.messages.front().text;
        scopetest::ExpectSamePicture(scopetest::FourChannelPicture(), read.graphic);
    }
}

TEST(GraphicDocument, ValuesAndStepsAreReadAsTheFileHoldsThem) {
    struct Case {
        const char* what;
        std::string values;
        std::string scale;
        std::string attributes;
        // Empty for the values type "log": an unknown type is no error, and the trace is kept with
        // its scale but without values. A linear axis that lacks an attribute is refused instead,
        // as the next test shows.
        std::vector<double> expected;
        // The file's scale is moved to a step of the trace's own list. With the steps 1, 2 and 5,
        // a scale of 1.5 becomes 2, 2.0001 stays at 2, and 7 lies above the greatest and falls
        // back to the first, 1. Without steps there is nothing to move to and 7 stays 7.
        double unitsPerDivision;
        // Counts complete pairs only. In "1,1 ,2,2 ,5" the last 5 has no label and is dropped,
        // which leaves 2 steps although the count says 9.
        size_t steps;
    };
    // A comma parts value from label and also one pair from the next. A blank before a comma
    // therefore belongs to the label, while the blank or line break after it is skipped.
    const std::string steps3 = "<Scale count=\"3\">1,1 , 2,2 ,\r\n5,5 </Scale>";
    // Left open after the equals sign, so that each case adds its own quoted scale.
    const std::string attrs = "id=\"1\" offset=\"0\" scale=";
    // For a list of values the count is an upper limit and not a promise: 5 with three numbers
    // gives three, 2 with three numbers gives two. It must not decide how much memory is taken
    // either, since 2147483647 doubles would need about 17 GB for a text of three numbers.
    const Case cases[] = {
        {"five promised, three given",
         "<Values count=\"5\">1.5, -2,\n3e2</Values>",
         steps3,
         attrs + "\"1\"",
         {1.5, -2.0, 300.0},
         1.0,
         3},
        {"more given than promised",
         "<Values count=\"2\">1,2,3</Values>",
         steps3,
         attrs + "\"2\"",
         {1.0, 2.0},
         2.0,
         3},
        {"a huge count",
         "<Values count=\"2147483647\">7,8,9</Values>",
         steps3,
         attrs + "\"5\"",
         {7.0, 8.0, 9.0},
         5.0,
         3},
        {"count 0 with text", "<Values count=\"0\">7,8</Values>", steps3, attrs + "\"1\"", {}, 1.0, 3},
        {"a scale between two steps", "<Values count=\"0\"/>", steps3, attrs + "\"1.5\"", {}, 2.0, 3},
        {"a hair above a step keeps it", "<Values count=\"0\"/>", steps3, attrs + "\"2.0001\"", {}, 2.0, 3},
        {"a scale above the greatest step", "<Values count=\"0\"/>", steps3, attrs + "\"7\"", {}, 1.0, 3},
        {"no steps keep the scale",
         "<Values count=\"0\"/>",
         "<Scale count=\"0\"/>",
         attrs + "\"7\"",
         {},
         7.0,
         0},
        {"a short scale text keeps its pairs",
         "<Values count=\"0\"/>",
         "<Scale count=\"9\">1,1 ,2,2 ,5</Scale>",
         attrs + "\"1.5\"",
         {},
         2.0,
         2},
        {"a huge scale count",
         "<Values count=\"0\"/>",
         "<Scale count=\"2147483647\">0.5,a</Scale>",
         attrs + "\"1\"",
         {},
         0.5,
         1},
        {"an unknown values type",
         "<Values count=\"2\" type=\"log\">1,2</Values>",
         steps3,
         attrs + "\"1\"",
         {},
         1.0,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CScopeFile read = ReadText(Graphic(ChannelTrace(c.values, c.scale, c.attributes)));
        ASSERT_TRUE(read.Ok()) << read.messages.front().text;
        const CGraphTrace* trace = read.graphic.Find(1);
        ASSERT_NE(trace, nullptr);
        EXPECT_EQ(ValuesOf(*trace), c.expected);
        EXPECT_EQ(trace->unitsPerDivision, c.unitsPerDivision);
        EXPECT_EQ(trace->scale.Count(), c.steps);
        // Value and label of a step share one index, so the two lists must have the same length
        // even when the text ends in the middle of a pair.
        EXPECT_EQ(trace->scale.labels.size(), c.steps);
    }
    // The steps are pairs of value and label, blanks and line breaks before each left out.
    const CScopeFile read = ReadText(Graphic(ChannelTrace("<Values count=\"0\"/>", steps3)));
    EXPECT_EQ(read.graphic.Find(1)->scale.values, (std::vector<double>{1, 2, 5}));
    EXPECT_EQ(read.graphic.Find(1)->scale.labels, (std::vector<std::string>{"1 ", "2 ", "5"}));
}

TEST(GraphicDocument, RefusalsGiveTheirCodeAndMessageAndNoTraces) {
    // A trace without faults, so that the cases built on it can be refused only for the fault they
    // add.
    const std::string good = ChannelTrace("<Values count=\"1\">1</Values>");
    // Holds an empty <Scale> element in spite of its name. It serves the traces that are to lack
    // their id or their <Values>.
    const std::string values = "<Scale count=\"0\"/>";
    struct Case {
        std::string xml;
        // 12 stands for the version, 13 for a missing <Data>, 14 for a type that is wrong or
        // absent. Faults inside a trace share 15, where only the message tells them apart.
        int code;
        std::string message;
    };
    // A linear count of 4194305 is refused, while a list of values accepted 2147483647 above: a
    // list ends with its text, but a linear axis has nothing except its count to limit its length.
    const Case cases[] = {
        {Graphic(good, "type=\"Y\"", " version=\"2\""), 12, "graphic file version not supported: too recent"},
        {"<Graph><Creator/></Graph>", 13, "graphic file corrupted: <Data> node missing"},
        {Graphic(good, "type=\"X\""), 14, "graphic type not supported: only 'Y' type"},
        {Graphic(good, ""), 14, "graphic type not supported: only 'Y' type"},
        {Graphic(
             good +
             "<Trace id=\"0\"><Scale count=\"0\"/><Values count=\"3\" type=\"linear\" from=\"0\"/></Trace>"),
         15, "corrupted file: node <Values>: missing 'step' attribute"},
        {Graphic(
             "<Trace id=\"0\"><Scale count=\"0\"/><Values count=\"3\" type=\"linear\" step=\"1\"/></Trace>"),
         15, "corrupted file: node <Values>: missing 'from' attribute"},
        {Graphic(
             "<Trace id=\"0\"><Scale count=\"0\"/><Values type=\"linear\" from=\"0\" step=\"1\"/></Trace>"),
         15, "corrupted file: node <Values>: missing 'count' attribute"},
        {Graphic("<Trace id=\"0\"><Scale count=\"0\"/><Values count=\"4194305\" type=\"linear\" from=\"0\" "
                 "step=\"1\"/></Trace>"),
         15, "corrupted file: node <Values>: 'count' attribute not valid"},
        {Graphic(ChannelTrace("<Values>1,2</Values>")), 15,
         "corrupted file: node <Values>: missing 'count' attribute"},
        {Graphic(ChannelTrace("<Values count=\"-1\">1,2</Values>")), 15,
         "corrupted file: node <Values>: 'count' attribute not valid"},
        {Graphic(ChannelTrace("<Values count=\"1\">1</Values>", "<Scale count=\"-5\">1,a</Scale>")), 15,
         "corrupted file: node <Scale>: 'count' attribute not valid"},
        {Graphic(ChannelTrace("<Values count=\"1\">1</Values>", "<Scale>1,a</Scale>")), 15,
         "corrupted file: node <Scale>: missing 'count' attribute"},
        {Graphic("<Trace title=\"T\">" + values + "</Trace>"), 15,
         "graphic file corrupted: <Trace> node: missing id attribute"},
        {Graphic("<Trace id=\"3\"><Values count=\"0\"/></Trace>"), 15,
         "graphic file corrupted: Trace id 3: missing <Scale> node"},
        {Graphic("<Trace id=\"4\">" + values + "</Trace>"), 15,
         "graphic file corrupted: Trace id 4: missing <Values> node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        const CScopeFile read = ReadText(c.xml);
        EXPECT_EQ(read.code, c.code);
        // Reading stops at the first fault. The trace with only a title lacks both its id and its
        // <Values>, yet the id alone is reported, because it is checked first.
        ASSERT_EQ(read.messages.size(), 1u);
        EXPECT_EQ(read.messages[0].text, c.message);
        EXPECT_EQ(read.messages[0].caption, "Error reading graphic");
        EXPECT_EQ(read.messages[0].icon, platform::MB_ICONERROR);
        // Nothing read before the fault is handed on: a failed load applies nothing.
        EXPECT_TRUE(read.graphic.traces.empty());
        EXPECT_TRUE(read.description.empty());
    }
}

// Trace 0 is the time axis and 1 to 4 are the channels. The id is judged before the content: trace
// 7 has neither <Scale> nor <Values>, which is a refusal for traces 3 and 4 above, but here it is
// passed over and trace 4 after it is still read.
TEST(GraphicDocument, AMissingVersionIsOneAndTracesPastTheLastChannelAreSkipped) {
    const CScopeFile read = ReadText(
        Graphic(ChannelTrace("<Values count=\"1\">4</Values>") + "<Trace id=\"7\">broken</Trace>" +
                    ChannelTrace("<Values count=\"1\">5</Values>", "<Scale count=\"0\"/>", "id=\"4\""),
                "type=\"Y\" descr=\"d\"", " version=\"1\""));
    ASSERT_TRUE(read.Ok()) << read.messages.front().text;
    EXPECT_EQ(read.description, "d");
    // The description is held twice, because ApplyGraphic is given the graphic alone, without the
    // file result around it.
    EXPECT_EQ(read.graphic.description, "d");
    ASSERT_EQ(read.graphic.traces.size(), 2u);
    EXPECT_EQ(ValuesOf(*read.graphic.Find(1)), std::vector<double>{4.0});
    EXPECT_EQ(ValuesOf(*read.graphic.Find(4)), std::vector<double>{5.0});
    EXPECT_TRUE(read.settings.empty());
}

TEST(GraphScale, RoundUpTakesTheNextStepAndTheFirstAboveTheGreatest) {
    CGraphScale scale;
    // A scale without steps answers 0, which is no usable size for a division. A caller has to
    // handle the empty scale itself, as the reader does when it keeps the file's 7.
    EXPECT_EQ(scale.RoundUp(3.0), 0.0);
    // The steps are in ascending order. The odd first value of -1 makes the fallback easy to tell
    // from an ordinary answer.
    scale.values = {-1.0, 0.001, 0.002, 0.005};
    scale.labels = {"x", "1 m", "2 m", "5 m"};
    EXPECT_EQ(scale.RoundUp(0.0), 0.001);
    EXPECT_EQ(scale.RoundUp(0.0015), 0.002);
    // This is 0.005 percent above the step and still counts as the step, so a scale blurred by
    // rounding doesn't jump to the next one. The 0.0021 below is 5 percent above and does move on
    // to 0.005.
    EXPECT_EQ(scale.RoundUp(0.0020001), 0.002);
    EXPECT_EQ(scale.RoundUp(0.0021), 0.005);
    EXPECT_EQ(scale.RoundUp(0.01), -1.0);
}

TEST(GraphicApply, APictureReplacesTheTracesOfTheSetUpAndEmptiesTheChannelsItLacks) {
    osc_vars setup;
    for (int c = 0; c < 4; ++c) setup.SetChannelVariable(c, "v" + std::to_string(c), false);
    setup.AssignChannels();
    ASSERT_TRUE(setup.SetSampleCount(3));
    // Put on the channel that the picture will not contain, to show that applying clears it.
    setup.ChannelTrace(3).name = "stale";
    CGraphic picture = scopetest::FourChannelPicture();
    // Trace 4 of a picture is channel 3 of the set-up, since trace 0 is the time axis and the
    // channels count from 0 there.
    picture.traces.erase(4);
    // The picture owns its traces through unique pointers and is given away here, so it must not
    // be used after this call.
    ApplyGraphic(setup, std::move(picture));
    EXPECT_EQ(setup.ChannelTrace(0).name, "Actual velocity");
    EXPECT_EQ(setup.ChannelTrace(0).Values().At(1), 1.0 / 3);
    EXPECT_EQ(setup.ChannelTrace(2).unit,
              "\xC2\xB0"
              "C");
    EXPECT_EQ(setup.TimeTrace().Values().At(2), 2 * 0.0000625);
    EXPECT_EQ(setup.TimeTrace().offset, -0.0003125);
    const CGraphTrace& lacking = setup.ChannelTrace(3);
    EXPECT_EQ(lacking.name, "");
    EXPECT_EQ(lacking.Values().Count(), 0u);
    EXPECT_EQ(lacking.unitsPerDivision, 1.0);
    EXPECT_EQ(lacking.id, -1) << "not written with the next picture";

    // The next capture writes its samples one by one, and the time axis is evenly spaced again.
    CGraphic linearChannel;
    // The kinds are swapped on purpose: the channel gets evenly spaced values, which have no room
    // for single samples, and the time axis gets a list. The steps below must put both right
    // again.
    linearChannel.traces[1] = std::make_unique<CGraphTrace>(1, std::make_unique<CGraphValuesLinear>());
    linearChannel.traces[0] = std::make_unique<CGraphTrace>(0, std::make_unique<CGraphValuesList>());
    ApplyGraphic(setup, std::move(linearChannel));
    // The order matters: the slots are assigned first, then SetSampleCount makes room for the
    // channels that have one, and only then can UpdateTimeAxis take over the number of samples.
    setup.AssignChannels();
    ASSERT_TRUE(setup.SetSampleCount(4));
    EXPECT_EQ(setup.ChannelValues(0).values.size(), 4u);
    setup.UpdateTimeAxis();
    EXPECT_EQ(setup.TimeTrace().Values().Count(), 4u);
    // The spacing is the set-up's own 30 µs again and not the 62.5 µs of the picture applied
    // before.
    EXPECT_EQ(setup.TimeTrace().Values().At(1), 30e-6);
}

}  // namespace
