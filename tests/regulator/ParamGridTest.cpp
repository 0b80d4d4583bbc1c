// The parameter grid's rules, without a window: the decimals of a scale, the limits of a typed
// value, the write's rounding, and the alarm words and lists of the "Errors" page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/XmlDocument.h"
#include "regulator/ParamGrid.h"
#include "regulator/XulErrors.h"
#include "regulator/XulVF.h"

using namespace regulator;

TEST(RegulatorGridRules, DecimalsFollowTheScale) {
    struct Case {
        double k;
        const char* format;
    };
    const Case cases[] = {{1, "%.0f"},         {10, "%.0f"},     {0.1, "%.01f"},   {0.25, "%.01f"},
                          {0.5, "%.01f"},      {0.01, "%.02f"},  {0.001, "%.03f"}, {0.0009999, "%.03f"},
                          {0.000999, "%.04f"}, {1e-30, "%.017f"}};
    for (const Case& c : cases) EXPECT_EQ(DecimalsFormat(c.k), c.format) << "K = " << c.k;
    // A scale that is no positive number is taken as 1, never divided by.
    for (const double bad : std::vector<double>{0.0, -0.1, NAN, INFINITY}) {
        EXPECT_EQ(DecimalsFormat(bad), "%.0f") << bad;
        EXPECT_EQ(UsableScale(bad), 1.0) << bad;
    }
}

TEST(RegulatorGridRules, TypedValuesAreLimitedToTheItem) {
    struct Case {
        double typed;
        uint32_t size;
        bool isSigned;
        bool roundUnsigned;
        int64_t raw;
    };
    const Case cases[] = {
        {300, 1, false, false, 255},
        {-5, 1, false, false, 0},
        {-200, 1, true, false, -128},
        {2.6, 2, true, false, 3},
        {2.6, 2, false, false, 2},
        {2.6, 2, false, true, 3},
        {-2.5, 2, true, false, -3},
        {2.5, 2, true, false, 3},
        {70000, 2, false, false, 65535},
        {-40000, 2, true, false, -32768},
        {5e9, 4, false, false, 4294967295},
        {-5e9, 4, true, false, INT32_MIN},
        {1e300, 0, false, false, 4294967295},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClampToItem(c.typed, c.size, c.isSigned, c.roundUnsigned), c.raw)
            << c.typed << " into " << c.size << (c.isSigned ? " signed" : " unsigned");
}

TEST(RegulatorGridRules, TheWriteRoundsHalfAwayFromZero) {
    // -0.3 with K = 0.1 is -3: "text / K + 0.5, truncated" would have made it -2.
    EXPECT_EQ(RoundHalfAway(-0.3 / 0.1), -3);
    EXPECT_EQ(RoundHalfAway(-3.0), -3);
    EXPECT_EQ(RoundHalfAway(-2.5), -3);
    EXPECT_EQ(RoundHalfAway(2.5), 3);
    EXPECT_EQ(RoundHalfAway(0.49), 0);
    EXPECT_TRUE(FitsItem(-3, 2, true));
    EXPECT_FALSE(FitsItem(-3, 2, false));
    EXPECT_FALSE(FitsItem(256, 1, false));
    // A cached word is its item's value: short items by their low bytes and sign.
    EXPECT_EQ(ItemValue(0xFFFFFFFD, 2, true), -3);
    EXPECT_EQ(ItemValue(0xFFFFFFFD, 2, false), 0xFFFD);
    EXPECT_EQ(ItemValue(0x80000000, 4, true), INT32_MIN);
}

// ---------------------------------------------------------------- the "Errors" page's rules

namespace {

std::vector<AlarmRow> Alarms(const std::string& list) {
    foundation::CXmlDocument doc;
    EXPECT_EQ(doc.LoadXml("<Data><ERRORLIST>" + list + "</ERRORLIST></Data>"), 0);
    return ReadRetentiveAlarms(&doc.Root());
}

std::string Err(const std::string& setup, const std::string& inner = "") {
    return "<ERROR title=\"t " + setup + "\" setup=\"" + setup + "\">" + inner + "</ERROR>";
}

}  // namespace

TEST(RegulatorAlarmRules, RetentiveAlarmsOnceEach) {
    const std::vector<AlarmRow> rows =
        Alarms("<GROUP title=\"Faults\"><GROUP title=\"Active faults\">" + Err("D") +
               "</GROUP><GROUP title=\"Retentive\">" + Err("A", Err("A1")) + Err("A") + Err("") + Err("B") +
               "</GROUP><GROUP title=\"Retentive\">" + Err("C") +
               "</GROUP></GROUP><GROUP title=\"Warnings\"><GROUP title=\"Retentive\">" + Err("W", Err("W1")) +
               "</GROUP></GROUP><GROUP title=\"Communication\"><GROUP title=\"Retentive\">" + Err("X") +
               "</GROUP></GROUP>");
    std::vector<std::string> seen;
    for (const AlarmRow& r : rows) seen.push_back(r.setup + "/" + r.type);
    // Two ERRORs of one "setup" give one row; an alarm inside a warning counts as a fault.
    EXPECT_EQ(seen, (std::vector<std::string>{"A/Fault", "A1/Fault", "B/Fault", "W/Warning", "W1/Fault"}));
    EXPECT_EQ(rows[0].title, "t A");
}

TEST(RegulatorAlarmRules, ASettingChangesItsBitsOnly) {
    foundation::CXmlDocument doc;
    ASSERT_EQ(doc.LoadXml(R"(<AlarmSettings>
        <FaultRetRestore title="Restore"><El Value="0" Text="Manual"/><El Value="1" Text="Automatic"/></FaultRetRestore>
        <FaultReactionType title="Reaction"><El Value="2" Text="Trip"/><El Value="3" Text="Signal only"/></FaultReactionType>
        <FaultDynEnable title="Enabled"><El Value="7" Text="Always"/></FaultDynEnable></AlarmSettings>)"),
              0);
    AlarmEnum settings[3];
    const char* nodes[3] = {"FaultRetRestore", "FaultReactionType", "FaultDynEnable"};
    for (int s = 0; s < 3; ++s) settings[s] = ReadAlarmEnum(doc.Root().FindNode(nodes[s]));
    EXPECT_EQ(settings[1].title, "Reaction");
    EXPECT_TRUE(settings[1].Choosable());
    EXPECT_FALSE(settings[2].Choosable());  // one value only: shown, never chosen
    // A new reaction type: bits 3-5 change, bits 9-31 (and the others) stay as read.
    const std::string texts[3] = {"Automatic", "Signal only", "Always"};
    EXPECT_EQ(AlarmWord(0xABCD0E51u, settings, texts), 0xABCD0E59u);
    // A text without a value leaves its field.
    const std::string unknown[3] = {"?", "?", ""};
    EXPECT_EQ(AlarmWord(0xABCD0E51u, settings, unknown), 0xABCD0E51u);
}

TEST(RegulatorVFGraph, CornersOfThePlot) {
    const auto size = [](const std::string& text) {
        return platform::ui::Size{static_cast<int>(text.size()) * 6, 12};
    };
    // F3 = V3 = 0 is the plot's origin; F0 = V0 = 1000 its top right corner.
    const VFLayout corners = LayoutVFGraph({216, 116}, VFCurve{1000, 600, 300, 0, 1000, 500, 200, 0}, size);
    EXPECT_EQ(corners.plot.left, 8);
    EXPECT_EQ(corners.plot.bottom, 108);
    EXPECT_EQ(corners.points[3].x, 8);
    EXPECT_EQ(corners.points[3].y, 108);
    EXPECT_EQ(corners.points[0].x, 208);
    EXPECT_EQ(corners.points[0].y, 8);
    EXPECT_EQ(corners.points[1].x, 8 + 600 * 200 / 1000);
    EXPECT_EQ(corners.points[1].y, 8 + 100 - 500 * 100 / 1000);
    // Labels 4 left of and 4 below their point; "F3,V3" kept inside the bottom (and moved right),
    // "F0,V0" inside the right edge.
    EXPECT_EQ(corners.labels[1].x, corners.points[1].x - 4);
    EXPECT_EQ(corners.labels[1].y, corners.points[1].y + 4);
    EXPECT_EQ(corners.labels[3].y + 12, 116);
    EXPECT_EQ(corners.labels[3].x, corners.points[3].x - 4 + 4);
    EXPECT_EQ(corners.labels[0].x + 30, 216);
    // Quotients truncate toward zero, also for values outside the axis.
    const VFLayout odd = LayoutVFGraph({216, 116}, VFCurve{-5, 0, 0, 0, 1001, 0, 0, 0}, size);
    EXPECT_EQ(odd.points[0].x, 8 + (-5 * 200) / 1000);
    EXPECT_EQ(odd.points[0].y, 8 + 100 - (1001 * 100) / 1000);
}
