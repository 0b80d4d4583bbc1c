/*
 * Checks how the step table is built, labelled and searched. Build() and Insert() fill it in
 * ascending order and answer 1 when they succeed and 0 when they refuse, FormatStep() makes the
 * label texts, and Snap() replaces a value by a table entry and returns that entry's index, or -1
 * when the table is empty.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "scope/Scale.h"

using scope::CScale;

TEST(Scale, BuildGivesDecadesThenTheFivesUntilTheCountIsReached) {
    CScale scale;
    // From 0.0001 to 1 there are five decades, and the four fives between them bring the count to
    // exactly nine.
    EXPECT_EQ(scale.Build(9, "s", 1, 0.0001), 1);
    const std::vector<double> values{0.0001, 0.0005, 0.001, 0.005, 0.01, 0.05, 0.1, 0.5, 1};
    const std::vector<std::string> labels{"100 \xC2\xB5s", "500 \xC2\xB5s", "1 ms",   "5 ms", "10 ms",
                                          "50 ms",         "100 ms",        "500 ms", "1 s"};
    ASSERT_EQ(scale.Count(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_DOUBLE_EQ(scale.Value(i), values[i]) << i;
        EXPECT_EQ(scale.Label(i), labels[i]) << i;
    }
}

TEST(Scale, BuildTakesFurtherMultipliersForLargerCounts) {
    CScale scale;
    // The decades from 1e-6 to 100 give 9 entries and their fives 8 more, so reaching 25 needs
    // another multiplier.
    scale.Build(25, "s", 100, 1e-6);  // the time pane's table
    EXPECT_GE(scale.Count(), 25u);
    double value = 0.3e-3;
    scale.Snap(value);
    EXPECT_DOUBLE_EQ(value, 0.5e-3);
    for (size_t i = 1; i < scale.Count(); ++i) EXPECT_LT(scale.Value(i - 1), scale.Value(i));
    EXPECT_DOUBLE_EQ(scale.Value(scale.Count() - 1), 100);
}

TEST(Scale, BuildRefusesInputWhoseDecadesNeverEnd) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double greatest, first;
    } cases[] = {{1, 0}, {1, -1}, {inf, 1}, {nan, 1}, {1, nan}, {1, inf}};
    for (const Case& c : cases) {
        CScale scale;
        // An entry placed beforehand shows that a refused Build() leaves the old table as it was.
        scale.Insert(7, "7");
        EXPECT_EQ(scale.Build(10, "V", c.greatest, c.first), 0) << c.greatest << " " << c.first;
        ASSERT_EQ(scale.Count(), 1u);
        EXPECT_EQ(scale.Label(0), "7");
    }
}

TEST(Scale, FormatStepPrefixesAndTrimsZeros) {
    struct Case {
        double value;
        const char* unit;
        const char* text;
    } cases[] = {
        {2500, "V", "2.5 kV"}, {2, "", "2 "},        {0.00025, "s", "250 \xC2\xB5s"},
        {0.02, "A", "20 mA"},  {5e6, "Hz", "5 MHz"}, {2e9, "rpm", "2 Grpm"},
        {12.5, "V", "12.5 V"}, {2500, "", "2500 "},  {0.5, "", "0.5 "},
    };
    // Without a unit no prefix is applied, so 2500 stays "2500 " with its blank.
    for (const Case& c : cases) EXPECT_EQ(CScale::FormatStep(c.value, c.unit), c.text) << c.value;
}

TEST(Scale, SnapSparesOnePartInAMillionAndStopsAtTheGreatest) {
    CScale scale;
    for (double v : {0.1, 0.2, 0.5, 1.0}) scale.Insert(v, CScale::FormatStep(v, ""));
    double value = 0.9999995;
    EXPECT_EQ(scale.Snap(value), 3);
    EXPECT_EQ(value, 1.0);
    // 0.3 lies between 0.2 and 0.5 and goes up; 7 and -4 lie outside the table and take its end
    // entries.
    value = 0.3;
    EXPECT_EQ(scale.Snap(value), 2);
    EXPECT_EQ(value, 0.5);
    value = 7;
    EXPECT_EQ(scale.Snap(value), 3);
    EXPECT_EQ(value, 1.0);
    value = -4;
    EXPECT_EQ(scale.Snap(value), 0);
    EXPECT_EQ(value, 0.1);

    CScale empty;
    value = 3.5;
    EXPECT_EQ(empty.Snap(value), -1);
    EXPECT_EQ(value, 3.5);
}

TEST(Scale, InsertKeepsOrderAndRefusesARepeat) {
    CScale scale;
    EXPECT_EQ(scale.Insert(5, "five"), 1);
    EXPECT_EQ(scale.Insert(1, "one"), 1);
    EXPECT_EQ(scale.Insert(10, "ten"), 1);
    // A repeat is refused and the first label stays. NaN is refused too, as it has no place in an
    // ordering.
    EXPECT_EQ(scale.Insert(5, "other"), 0);
    EXPECT_EQ(scale.Insert(std::numeric_limits<double>::quiet_NaN(), "nan"), 0);
    EXPECT_EQ(scale.Labels(), (std::vector<std::string>{"one", "five", "ten"}));
    EXPECT_EQ(scale.Values(), (std::vector<double>{1, 5, 10}));
}
