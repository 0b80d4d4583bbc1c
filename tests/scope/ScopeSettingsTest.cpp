/*
 * Checks that a graph's settings survive being written as XML text and read back, and that tick
 * labels are formatted within bounds whatever the format string says. LoadSettings changes what
 * the text names and leaves the rest alone; it fills annotations and cursors that exist already
 * and makes no new ones. After reading, it applies the axis range again, which can snap the units
 * per division to a linked pane's steps. The TickFormat tests call the label functions directly,
 * and the last test takes the same formats through a loaded text to the paint list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ScopeTestSupport.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"
#include "scope/TickFormat.h"

using scope::CGraphElement;
using scope::CScopeModel;

namespace {

// Every field away from its default, so that a round trip shows each one.
void MakeEveryFieldDiffer(CScopeModel& s) {
    // The & and the angle brackets must be escaped in the text, or it would not parse when read
    // back.
    s.caption = "Speed & <torque>";
    s.xLabel = "time";
    s.yLabel = "rpm";
    s.xName = "t";
    s.formatAxisBottom = "%.3f";
    s.formatAxisLeft = "%g V";
    s.xTime = true;
    s.yTime = true;
    s.xLog = true;
    s.yLog = true;
    s.frameStyle = 0;
    s.nx = 12;
    s.ny = 6;
    s.gridShow = true;
    s.xPos = 3;
    s.yPos = 2;
    s.xDiv = 4;
    s.yDiv = 7;
    s.xColor = 0x112233;
    s.yColor = 0x445566;
    s.controlFrameColor = 0x010203;
    s.plotAreaColor = 0x040506;
    s.axisColor = 0x070809;
    s.labelColor = 0x0A0B0C;
    s.gridColor = 0x0D0E0F;
    s.cursorColor = 0x101112;
    s.popupShow = 1;
    s.popupX = 120;
    s.popupY = -5;
    s.propertyPageEnabled = false;
    s.showScrollBar = true;
    // Thirds have no finite binary or decimal form, so a text with too few digits would bring back
    // a different double. Six decimals would turn 1e-9 into 0.
    s.axMin = -1.0 / 3;
    s.axMax = 62.5e-6;
    s.ayMin = -7.25;
    s.ayMax = 1e-9;
    // Comes after nx and ny, since the units per division depend on them: the x span of 4 over 12
    // divisions is one third.
    s.SetRange(2.0 / 3, 62.5e-6, 62.5e-6 + 12 * 1.0 / 3, -1.0 / 3);
    CGraphElement& e = s.Elements().front();
    e.mode = 4;
    e.lineColor = 0x123456;
    e.pointColor = 0x654321;
    e.linetype = 8;
    e.width = 3;
    e.pointSymbol = 5;
    e.solidPoint = false;
    e.showScale = true;
    e.anchor = 1;
    e.identify = true;
    e.scale = 1.0 / 3;
    e.offset = 62.5e-6;
    s.AddAnnotation({"note", 0x00FF00, 0x0000FF, false, false, 1.0 / 3, 62.5e-6});
    s.AddCursor();
    s.Cursors()[0] = {2, -1, false, "X1", 0xB4B4B4, false, 1, 1.0 / 7, -62.5e-6, 2};
}

}  // namespace

TEST(ScopeSettings, EveryAttributeComesBackAndDoublesExactly) {
    CScopeModel source;
    MakeEveryFieldDiffer(source);
    const std::string text = source.SaveSettings();
    EXPECT_EQ(text.find('\n'), std::string::npos);

    CScopeModel target;
    // Loading makes no annotations or cursors, so the target needs one of each to receive the
    // source's.
    target.AddAnnotation({});
    target.AddCursor();
    target.LoadSettings(text);
    // Comparing the whole text covers the fields that have no check of their own below.
    EXPECT_EQ(target.SaveSettings(), text);
    EXPECT_EQ(target.caption, "Speed & <torque>");
    EXPECT_EQ(target.xMin, 62.5e-6);
    EXPECT_EQ(target.yMin, -1.0 / 3);
    EXPECT_EQ(target.yMax, 2.0 / 3);
    EXPECT_EQ(target.axMin, -1.0 / 3);
    EXPECT_EQ(target.ayMax, 1e-9);
    const CGraphElement& e = target.Elements().front();
    EXPECT_EQ(e.mode, 4);
    EXPECT_EQ(e.linetype, 8);
    EXPECT_FALSE(e.solidPoint);
    EXPECT_EQ(e.offset, 62.5e-6);
    // The scale follows from the units per division, and dividing may change its last bits, so
    // this comparison allows a small difference where the others are exact.
    EXPECT_DOUBLE_EQ(e.scale, 1.0 / 3);
    EXPECT_EQ(target.Annotations()[0].x, 1.0 / 3);
    EXPECT_FALSE(target.Annotations()[0].horizontal);
    EXPECT_EQ(target.Cursors()[0].name, "X1");
    EXPECT_EQ(target.Cursors()[0].y, -62.5e-6);
    EXPECT_EQ(target.Cursors()[0].style, 2);
    EXPECT_EQ(target.nx, 12);
    EXPECT_EQ(target.popupY, -5);
}

TEST(ScopeSettings, WrittenInTheOrderAndFormOfTheTextOthersKeep) {
    CScopeModel scope;
    const std::string text = scope.SaveSettings();
    foundation::CXmlDocument document;
    ASSERT_EQ(document.LoadXmlText(text), 0);
    std::vector<std::string> top;
    for (const foundation::CXmlNode* child : document.Root().Children()) top.push_back(child->Name());
    EXPECT_EQ(top, (std::vector<std::string>{"Graph", "Elements"}));  // no annotations, no cursors
    const foundation::CXmlNode* graph = document.Root().FindNode("Graph");
    ASSERT_TRUE(graph);
    // Colours are written as decimal numbers: 8421504 is 0x808080. Doubles have no padding zeros,
    // so 0.2 stays "0.2".
    EXPECT_EQ(graph->GetAttribute("GridColor"), "8421504");
    EXPECT_EQ(graph->GetAttribute("XUnitxGrid"), "0.2");
    EXPECT_EQ(document.Root().FindNode("Graph\\Grid\\Axes")->GetAttribute("xPos"), "-1");
    EXPECT_EQ(document.Root().FindNode("Elements\\Elem")->GetAttribute("UnitxGrid"), "0.125");
}

TEST(ScopeSettings, TextWrittenWithSixDecimalsReads) {
    CScopeModel scope;
    scope.LoadSettings(
        "<xml><Graph XMin=\"1.500000\" XMax=\"11.500000\" YMin=\"-2.000000\" YMax=\"2.000000\" "
        "XUnitxGrid=\"1.000000\"><Grid nx=\"10\" ny=\"8\"/></Graph>"
        "<Elements><Elem ID=\"0\" UnitxGrid=\"0.250000\" Offset=\"0.000000\" "
        "Scale=\"2.000000\"/></Elements></xml>");
    EXPECT_DOUBLE_EQ(scope.xMin, 1.5);
    EXPECT_DOUBLE_EQ(scope.xMax, 11.5);
    EXPECT_DOUBLE_EQ(scope.yMin, -2);
    // The y range of 4 over 8 divisions of 0.25 gives 2, in agreement with the Scale in the text.
    EXPECT_DOUBLE_EQ(scope.Elements().front().scale, 4.0 / (8 * 0.25));
}

TEST(ScopeSettings, GraphOnlyTextChangesNoElementAnnotationOrCursor) {
    CScopeModel scope;
    scope.Elements().front().lineColor = 0x010101;
    scope.AddAnnotation({"a", 1, 2, true, true, 0.1, 0.2});
    scope.AddCursor();
    scope.LoadSettings("<xml><Graph Caption=\"only\" GridColor=\"255\"/></xml>");
    EXPECT_EQ(scope.caption, "only");
    EXPECT_EQ(scope.gridColor, 255u);
    EXPECT_EQ(scope.Elements().front().lineColor, 0x010101u);
    EXPECT_EQ(scope.Annotations()[0].caption, "a");
    EXPECT_EQ(scope.Cursors()[0].name, "Cursor-0");
}

TEST(ScopeSettings, ElementWithoutUnitsPerDivisionKeepsItsScaleAndNamesAreNotRead) {
    CScopeModel scope;
    CGraphElement& e = scope.Elements().front();
    e.scale = 3;
    scope.LoadSettings(
        "<xml><Elements><Elem ID=\"0\" Name=\"renamed\" Offset=\"1.5\" Linetype=\"2\"/>"
        "<Elem ID=\"9\" Linetype=\"7\"/></Elements></xml>");
    EXPECT_EQ(e.scale, 3);
    EXPECT_EQ(e.offset, 1.5);
    EXPECT_EQ(e.linetype, 2);
    EXPECT_EQ(e.name, "Element-0");
    EXPECT_EQ(scope.Elements().size(), 1u);  // no element made for ID 9
    // A units per division of 0 gives no scale: kept.
    scope.LoadSettings("<xml><Elements><Elem ID=\"0\" UnitxGrid=\"0\"/></Elements></xml>");
    EXPECT_EQ(e.scale, 3);
}

TEST(ScopeSettings, SurplusAnnotationsAndCursorsAreSkipped) {
    CScopeModel scope;
    scope.AddCursor();
    // The first entry fills the only cursor and the second has nowhere to go. With no annotation
    // in the model, the Anno entry is passed over as well.
    scope.LoadSettings(
        "<xml><Cursors><Cursor Name=\"first\"/><Cursor Name=\"second\"/></Cursors>"
        "<Annotations><Anno Caption=\"x\"/></Annotations></xml>");
    ASSERT_EQ(scope.Cursors().size(), 1u);
    EXPECT_EQ(scope.Cursors()[0].name, "first");
    EXPECT_TRUE(scope.Annotations().empty());
}

TEST(ScopeSettings, UnparsableTextOnlyAppliesTheRangeAgain) {
    CScopeModel scope;
    FakePane time{0.1, 0.2, 0.5, 1};
    FakePane pane{0.1, 1, 10};
    scope.SetRange(1, 0, 3, 0);  // no pane yet: 0.3 per division
    scope.SetLinkedPane(&time);
    scope.SetElementPane(0, &pane);
    const std::string before = scope.caption;
    scope.LoadSettings("<xml><Graph Caption=\"cut");
    EXPECT_EQ(scope.caption, before);
    // 0.3 is not among the pane's steps, so the next larger one, 0.5, is taken, and ten divisions
    // of it move xMax from 3 to 5.
    EXPECT_DOUBLE_EQ(scope.xUnitxGrid, 0.5);  // snapped now
    EXPECT_DOUBLE_EQ(scope.xMax, 5);
    EXPECT_EQ(time.Refreshes(), 1u);
    EXPECT_GE(pane.Refreshes(), 1u);
    scope.LoadSettings("");
    EXPECT_EQ(scope.caption, before);
}

TEST(ScopeSettings, DivisionsFromATextAreAtLeastOne) {
    CScopeModel scope;
    // Both a 0 and a text that is no number end as 1, because the range is divided by these
    // counts.
    scope.LoadSettings("<xml><Graph><Grid nx=\"0\" ny=\"abc\"/></Graph></xml>");
    EXPECT_EQ(scope.nx, 1);
    EXPECT_EQ(scope.ny, 1);
}

TEST(TickFormat, HostileFormatsDrawWithG) {
    // A format is used only if it suits a single double. %s, %n and %d expect another type, %f%f
    // and %*f want more arguments than are passed, and a huge width or precision would make an
    // endless label. These fall back to %g, which gives 2.5. Text without a conversion is kept as
    // it is.
    struct Case {
        const char* format;
        const char* text;
    } cases[] = {
        {"%s", "2.5"},      {"%n", "2.5"},       {"%d", "2.5"},
        {"%1$f", "2.5"},    {"%.9999f", "2.5"},  {"%f%f", "2.5"},
        {"%g V", "2.5 V"},  {"%.2f", "2.50"},    {"%%", "%"},
        {"%.e", "2e+00"},   {"$ %.1f", "$ 2.5"}, {"%g %%", "2.5 %"},
        {"%99999d", "2.5"}, {"%", "2.5"},        {"%ls", "2.5"},
        {"%Lf", "2.5"},     {"%*f", "2.5"},      {"%-8.3E|", "2.500E+00|"},
        {"volts", "volts"}, {"%0100f", "2.5"},
    };
    for (const Case& c : cases) EXPECT_EQ(scope::FormatNumberLabel(c.format, 2.5), c.text) << c.format;
}

TEST(TickFormat, DatesFromDaySerials) {
    // Serials count days from 30 December 1899, and the fraction is the time of day: 0.75 is
    // 18:00.
    EXPECT_EQ(scope::FormatDateLabel("%d/%m/%Y %H:%M:%S", 0.0), "30/12/1899 00:00:00");
    EXPECT_EQ(scope::FormatDateLabel("%d/%m/%Y %H:%M", 45000.75), "15/03/2023 18:00");
    EXPECT_EQ(scope::FormatDateLabel("%a %d %b %Y", 2.0), "Mon 01 Jan 1900");
    // Below zero the whole part counts back in days, but the fraction still runs forward from
    // midnight: -1 is 29 December and 0.25 is 06:00. Plain subtraction would give 18:00 on the
    // 28th.
    EXPECT_EQ(scope::FormatDateLabel("%d/%m/%Y %H:%M", -1.25), "29/12/1899 06:00");
    // Serial 2 is 1 January, so 60 is 58 days later: day 59 of the year.
    EXPECT_EQ(scope::FormatDateLabel("%j", 60.0), "059");  // 1900-02-28 (1900 is no leap year)
    // A serial too far off for a date, or not a number, gives an empty label.
    EXPECT_EQ(scope::FormatDateLabel("%Y", 1e12), "");
    EXPECT_EQ(scope::FormatDateLabel("%Y", -1e9), "");
    EXPECT_EQ(scope::FormatDateLabel("%Y", std::nan("")), "");
}

TEST(ScopeSettings, HostileTickFormatsFromATextDrawWithoutHarm) {
    for (const char* format : {"%s", "%n", "%d", "%1$f", "%.9999f", "%f%f", "%g V"}) {
        CScopeModel scope;
        scope.LoadSettings(std::string("<xml><Graph FormatAxisBottom=\"") + format + "\" FormatAxisLeft=\"" +
                           format + "\"/></xml>");
        const scope::PaintList list = scope.BuildPaintList();
        int labels = 0;
        for (const scope::PaintOp& op : list)
            if (op.tag == "tick-x" || op.tag == "tick-y") {
                ++labels;
                // Taken literally, %.9999f would print thousands of digits; the limit shows that
                // the fallback was used.
                EXPECT_LT(op.text.size(), 40u) << format;
            }
        // A refused format must not cost any labels: 10 divisions have 11 and 8 have 9.
        EXPECT_EQ(labels, 11 + 9) << format;
    }
    CScopeModel dates;
    dates.xTime = true;
    dates.formatAxisBottom = "%d/%m";
    dates.SetRange(1, 1e9, 1e9 + 10, 0);  // out of range: no labels
    int xLabels = 0;
    // An empty date label adds no operation, so the count stays at 0. The list built here lives
    // until the loop ends.
    for (const scope::PaintOp& op : dates.BuildPaintList()) xLabels += op.tag == "tick-x";
    EXPECT_EQ(xLabels, 0);
}
