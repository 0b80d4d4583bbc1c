// The oscilloscope set-up: the slot table, the raw buffers, the scales and the conversion of
// recorded samples into display values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "drive/ScopeSetup.h"
#include "foundation/XmlDocument.h"

using namespace drive;

namespace {

// Title and name get the same text. Unit key and polarity keep their defaults; a test that needs
// them sets them on the result.
ComboChannelsTypes Variable(const std::string& title, int code, double factor = 1.0, bool isFloat = false) {
    ComboChannelsTypes v;
    v.title = title;
    v.name = title;
    v.code = code;
    v.factor = factor;
    v.isFloat = isFloat;
    return v;
}

TEST(ScopeSetup, SlotTableFollowsTheTriggerChannelAndTheNamedChannels) {
    // The trigger channel takes slot 0 and the named channels follow in ascending order, without
    // the trigger channel a second time. With trigger 2 and names on 0 and 3, the table is 2, 0, 3
    // and read the other way round channel 0 has slot 1, channel 2 slot 0 and channel 3 slot 2. A
    // channel without a slot answers -1.
    struct Case {
        int trigger;
        std::vector<std::string> names;  // channels 0..3
        int used;
        std::vector<int> table;  // channel of each used slot
        std::vector<int> slots;  // slot of channels 0..3
    } cases[] = {
        {-1, {"", "", "", ""}, 0, {}, {-1, -1, -1, -1}},
        {2, {"a", "", "", "d"}, 3, {2, 0, 3}, {1, -1, 0, 2}},
        {-1, {"a", "b", "c", "d"}, 4, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {-1, {"", "b", "", "d"}, 2, {1, 3}, {-1, 0, -1, 1}},
        {3, {"", "", "", ""}, 1, {3}, {-1, -1, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        osc_vars setup;
        setup.triggerChannel = c.trigger;
        // The names are not checked, as the set-up has no variables here and a check would leave
        // them empty.
        for (int i = 0; i < 4; ++i) setup.SetChannelVariable(i, c.names[static_cast<size_t>(i)], false);
        EXPECT_EQ(setup.AssignChannels(), c.used);
        EXPECT_EQ(setup.usedSlots, c.used);
        // Only the slots in use are compared; what the table holds behind them is left open.
        for (size_t s = 0; s < c.table.size(); ++s) EXPECT_EQ(setup.slotTable[s], c.table[s]) << s;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(setup.ChannelSlot(i), c.slots[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(setup.SlotBuffer(0), nullptr) << "assigning frees the buffers";
    }
}

TEST(ScopeSetup, TheDrivesBlockSizeIsAlwaysAskedWhole) {
    // A sample takes 4 bytes. 715 samples need 2860 bytes and 714 need 2856, and both are raised
    // to 2924, the size of 731 samples. 713 samples with 2852 bytes stay as they are, and so do
    // 732 with 2928, so only sizes just below 2924 are changed.
    EXPECT_EQ(RawBufferBytes(715), 2924u);  // 2860 bytes
    EXPECT_EQ(RawBufferBytes(714), 2924u);  // 2856
    EXPECT_EQ(RawBufferBytes(713), 2852u);
    EXPECT_EQ(RawBufferBytes(731), 2924u);
    EXPECT_EQ(RawBufferBytes(732), 2928u);

    osc_vars setup;
    setup.SetChannelVariable(0, "a", false);
    setup.SetChannelVariable(2, "c", false);
    ASSERT_EQ(setup.AssignChannels(), 2);
    ASSERT_TRUE(setup.SetSampleCount(715));
    EXPECT_EQ(setup.samplesPerChannel, 715);
    EXPECT_EQ(setup.SlotBufferBytes(0), 2924u);
    EXPECT_EQ(setup.SlotBufferBytes(1), 2924u);
    EXPECT_EQ(setup.SlotBufferBytes(2), 0u);
    // The enlarged buffer has room for 731 samples, but the channel shows only the 715 that were
    // asked for.
    EXPECT_EQ(setup.ChannelValues(0).values.size(), 715u);
    ASSERT_TRUE(setup.SetSampleCount(731));
    EXPECT_EQ(setup.SlotBufferBytes(0), 2924u);
}

TEST(ScopeSetup, AFailedAllocationLeavesNoBuffers) {
    osc_vars setup;
    for (int i = 0; i < 4; ++i) setup.SetChannelVariable(i, "v" + std::to_string(i), false);
    ASSERT_EQ(setup.AssignChannels(), 4);
    // Gives the set-up working buffers first, so that the failure below has something to take
    // away.
    ASSERT_TRUE(setup.SetSampleCount(100));
    // Room for two buffers of 1000 samples, not four.
    setup.SetBufferLimit(2 * 4000 + 100);
    // Each slot needs 4000 bytes, so the limit of 8100 is reached at the third. The two that would
    // fit are not kept, nor are the buffers of the earlier 100 samples, and the sample count goes
    // to 0 with them.
    EXPECT_FALSE(setup.SetSampleCount(1000));
    EXPECT_EQ(setup.samplesPerChannel, 0);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(setup.SlotBuffer(s), nullptr) << s;
    setup.SetBufferLimit(SIZE_MAX);
    // Works without assigning the channels again: the failure dropped the buffers but left the
    // slot table in place.
    EXPECT_TRUE(setup.SetSampleCount(1000));
    EXPECT_EQ(setup.SlotBufferBytes(3), 4000u);
}

TEST(ScopeSetup, SamplesGoToTheChannelsOfTheSlotsAndTracesAreKnownByTheirSlot) {
    osc_vars setup;
    setup.SetChannelVariable(1, "b", false);
    setup.SetChannelVariable(3, "d", false);
    // Left over from before on a channel that gets no slot, and must be gone once the sample count
    // is set.
    setup.ChannelValues(0).values = {7.0};
    ASSERT_EQ(setup.AssignChannels(), 2);
    ASSERT_TRUE(setup.SetSampleCount(5));
    // Slots 0 and 1 hold channels 2 and 4: channels 1 and 3 have no samples to show.
    EXPECT_EQ(setup.ChannelValues(1).values.size(), 5u);
    EXPECT_EQ(setup.ChannelValues(3).values.size(), 5u);
    EXPECT_TRUE(setup.ChannelValues(0).values.empty());
    EXPECT_TRUE(setup.ChannelValues(2).values.empty());
    // A trace's id is the slot of its channel and not the channel's number: channel index 1 has
    // slot 0, index 3 has slot 1, and those without a slot have -1.
    const std::vector<int32_t> ids = {setup.ChannelTrace(0).id, setup.ChannelTrace(1).id,
                                      setup.ChannelTrace(2).id, setup.ChannelTrace(3).id};
    EXPECT_EQ(ids, (std::vector<int32_t>{-1, 0, -1, 1}));

    // The trigger channel keeps its slot without a variable (a file filled channel 2 only), but has
    // no values: nothing of an earlier capture or a zeroed buffer shows on it.
    setup.triggerChannel = 0;
    setup.ChannelValues(0).values = {7.0, 8.0};
    // An empty name takes the variable off the channel. The two slots then belong to the trigger
    // channel 0 and to channel 1, which moves from slot 0 to slot 1.
    setup.SetChannelVariable(3, "", false);
    ASSERT_EQ(setup.AssignChannels(), 2);
    ASSERT_EQ(setup.ChannelSlot(0), 0);
    ASSERT_TRUE(setup.SetSampleCount(3));
    EXPECT_TRUE(setup.ChannelValues(0).values.empty());
    EXPECT_FALSE(setup.ChannelTrace(0).HasValues());
    // Having a slot is not enough to get values, a variable is needed too: channel 1 has both and
    // receives its 3 samples, while the trigger channel stays empty.
    EXPECT_EQ(setup.ChannelValues(1).values.size(), 3u);
}

TEST(ScopeSetup, ScalesAreReadFromTheBuiltInTables) {
    osc_vars setup;
    const CGraphScale& time = setup.TimeTrace().scale;
    // From 1 µ to 100 there are eight decades of three steps each, and the last step makes 25.
    // Entry 9 is therefore 1 m, three decades up.
    ASSERT_EQ(time.values.size(), 25u);
    EXPECT_DOUBLE_EQ(time.values[0], 0.000001);
    // The blank at the end belongs to the label as the table holds it and is not trimmed; entry 9
    // has none.
    EXPECT_EQ(time.labels[0], "1 \xC2\xB5 ");
    EXPECT_EQ(time.labels[9], "1 m");
    EXPECT_DOUBLE_EQ(time.values[24], 100.0);
    EXPECT_EQ(time.labels[24], "100 ");
    EXPECT_EQ(setup.TimeTrace().id, -1);

    setup.SetChannelUnit(1, "A");
    const CGraphScale& value = setup.ChannelTrace(1).scale;
    // Three steps a decade lead from 10 u over eleven decades to 1 M at entry 33. From there each
    // entry is a whole decade: 34 is 10 M and 36 is 1 G.
    ASSERT_EQ(value.values.size(), 37u);
    EXPECT_EQ(value.labels[0], "10 u");
    EXPECT_EQ(value.labels[33], "1 M");
    EXPECT_DOUBLE_EQ(value.values[34], 10000000.0);
    EXPECT_EQ(value.labels[36], "1 G");
    EXPECT_EQ(setup.ChannelTrace(1).unit, "A");
}

TEST(ScopeSetup, VariablesAreFoundByTitleAndCheckedWhenAsked) {
    osc_vars setup;
    setup.variables = {Variable("Speed", 2), Variable("Current", 3)};
    EXPECT_EQ(setup.FindVariable("Current"), 1);
    // Upper and lower case count, and a title that is not in the table gives -1.
    EXPECT_EQ(setup.FindVariable("current"), -1);
    // With the last argument true, a title that the table lacks leaves the channel without a name.
    // With false, as on channel 1 below, the name is taken over unseen, even if no variable
    // belongs to it.
    setup.SetChannelVariable(0, "Missing", true);
    EXPECT_EQ(setup.channelNames[0], "");
    setup.SetChannelVariable(1, "Missing", false);
    EXPECT_EQ(setup.channelNames[1], "Missing");
    setup.SetChannelVariable(2, "Current", true);
    EXPECT_EQ(setup.ChannelTrace(2).name, "Current");
    setup.AssignChannels();
    // The argument is a slot and not a channel. Channels 1 and 2 are named, so slot 1 leads to
    // channel 2 and its "Current".
    EXPECT_EQ(setup.GetChannelVariable(0), nullptr) << "slot 0 holds channel 1, not in the table";
    ASSERT_NE(setup.GetChannelVariable(1), nullptr);
    EXPECT_EQ(setup.GetChannelVariable(1)->code, 3);

    setup.samplingTime = 50;
    setup.samplingMultiplier = 2;
    setup.samplesPerChannel = 10;
    setup.UpdateTimeAxis();
    EXPECT_EQ(setup.TimeTrace().Values().Count(), 10u);
    // The sampling time is in microseconds and the axis in seconds: 50 times the multiplier 2 is
    // 100 µs or 0.0001 s, and point 3 lies at 0.0003.
    EXPECT_DOUBLE_EQ(setup.TimeTrace().Values().At(3), 3 * 0.0001);
    setup.Clear();
    EXPECT_EQ(setup.samplingTime, 30u);
    EXPECT_EQ(setup.TimeTrace().Values().Count(), 0u);
}

TEST(ScopeSetup, SamplesConvertAsIntegersOrFloats) {
    // The same 32 bits are -1 as a signed integer and not a number as a float, so the variable's
    // type must decide how they are read.
    const uint32_t minusOne = 0xFFFFFFFFu;
    EXPECT_DOUBLE_EQ(RawSampleValue(Variable("i", 1), minusOne) * 0.5, -0.5);
    EXPECT_TRUE(std::isnan(RawSampleValue(Variable("f", 1, 1.0, true), minusOne)));
    float f = 2.5f;
    uint32_t bits = 0;
    // Copies the bits of the float unchanged; a cast to uint32_t would turn 2.5 into the number 2.
    std::memcpy(&bits, &f, 4);
    EXPECT_DOUBLE_EQ(RawSampleValue(Variable("f", 1, 1.0, true), bits), 2.5);

    osc_vars setup;
    setup.variables = {Variable("i", 1)};
    setup.SetChannelVariable(3, "i", true);
    setup.AssignChannels();
    const uint32_t raw[3] = {minusOne, 4, 0x80000000u};
    ASSERT_TRUE(setup.ConvertSamples(0, reinterpret_cast<const uint8_t*>(raw), 3, 0.5));
    // Slot 0 belongs to channel 3, the only one named. The samples are signed: 0x80000000 is
    // -2147483648, and half of it is -1073741824.
    EXPECT_EQ(setup.ChannelValues(3).values, (std::vector<double>{-0.5, 2.0, -1073741824.0}));
    // Slot 1 belongs to no channel, so the conversion is refused.
    EXPECT_FALSE(setup.ConvertSamples(1, reinterpret_cast<const uint8_t*>(raw), 3, 0.5));
}

TEST(ScopeSetup, DisplayFactorsByUnitKeyAndPolarity) {
    CScopeDisplayInputs in;
    in.positionFactor = 2.0;
    in.velocityFactor = 3.0;
    in.accelerationFactor = 5.0;
    // Twice 7071.07, so that the torque factor comes out as 7071.07 / 14142.14 = 0.5. Dividing the
    // wrong way round would give 2.
    in.ratedCurrent = 7071.07 * 2;
    struct Case {
        const char* key;
        int polarity;
        // The sign turns only when the variable asks for it with polarity 1 and the drive's value
        // contains 128: 192 is 128 + 64 and gives -3, while 64 alone leaves 3. With polarity 0 the
        // drive's 192 has no effect.
        uint32_t drivePolarity;
        double factor;  // 0: not convertible
    } cases[] = {
        {"PositionUnits", 0, 0, 2.0},
        {"VelocityUnits", 0, 0, 3.0},
        {"AccelerationUnits", 0, 0, 5.0},
        {"TorqueUnits", 0, 0, 0.5},
        {"A", 0, 0, 1.0},
        {"VelocityUnits", 1, 192, -3.0},
        {"VelocityUnits", 1, 64, 3.0},
        {"VelocityUnits", 0, 192, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.polarity));
        ComboChannelsTypes v = Variable("v", 1);
        v.unitKey = c.key;
        v.polarity = c.polarity;
        in.polarity = c.drivePolarity;
        const auto factor = DisplayFactor(v, in);
        // Must stop the test here, because the next line reads the optional, which is allowed only
        // when it holds a value.
        ASSERT_TRUE(factor.has_value());
        EXPECT_DOUBLE_EQ(*factor, c.factor);
    }
    // A drive without rated current, or a variable whose factor is 0 or not finite: no value
    // rather than a wrong one.
    ComboChannelsTypes torque = Variable("t", 1);
    torque.unitKey = "TorqueUnits";
    in.ratedCurrent = 0.0;
    EXPECT_FALSE(DisplayFactor(torque, in).has_value());
    // Set to a usable value again, so that the two refusals below can come only from the
    // variable's own factor.
    in.ratedCurrent = 1.0;
    EXPECT_FALSE(DisplayFactor(Variable("z", 1, 0.0), in).has_value());
    EXPECT_FALSE(DisplayFactor(Variable("n", 1, std::nan("")), in).has_value());
}

TEST(ScopeSetup, VariablesAndErrorTextsComeFromTheDescription) {
    struct Case {
        const char* what;
        const char* xml;
        std::vector<std::string> titles;
        // Where the texts come from depends on the form. The current form lists its own, and an
        // error without a description is named after its value, as "error 12". The older form
        // brings the ten fixed texts 0 to 9. Without an oscilloscope element there are none.
        std::map<int, std::string> errors;
    };
    const Case cases[] = {
        {"current form",
         "<Data><Oscilloscope><Channels><Channel title=\"Speed\" name=\"ActualVelocity\" "
         "ua=\"VelocityUnits\" code=\"2\"/><Other title=\"not a channel\"/><Channel title=\"Temp\" "
         "type=\"float\" code=\"9\"/></Channels><Errors><Error value=\"4\" descr=\"Channel 1 does not "
         "exist\"/>"
         "<Error value=\"12\"/></Errors></Oscilloscope>"
         "<OSCILLOSCOPE><CHANNEL Title=\"ignored\"/></OSCILLOSCOPE></Data>",
         {"Speed", "Temp"},
         {{4, "Channel 1 does not exist"}, {12, "error 12"}}},
        {"older form with the fixed error texts",
         "<Data><OSCILLOSCOPE><CHANNEL Title=\"Position\" Name=\"ActualPosition\" Code=\"1\"/>"
         "<SAMPLING_TIME Title=\"50 us\" Value=\"1\"/></OSCILLOSCOPE></Data>",
         {"Position"},
         {{0, "No error"},
          {1, "Invalid buffer size"},
          {2, "Invalid channels number"},
          {3, "Invalid mode"},
          {4, "Channel 1 does not exist"},
          {5, "Channel 2 does not exist"},
          {6, "Channel 3 does not exist"},
          {7, "Channel 4 does not exist"},
          {8, "Oscilloscope locked"},
          {9, "No buffer available"}}},
        {"no oscilloscope", "<Data/>", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        osc_vars setup;
        // Entries from an earlier description, which loading has to remove and not add to, even
        // when the new description has no oscilloscope.
        setup.variables = {Variable("stale", 1)};
        setup.errorTexts[99] = "stale";
        foundation::CXmlDocument doc;
        ASSERT_EQ(doc.LoadXmlText(c.xml), 0);
        setup.LoadDescription(&doc.Root());
        std::vector<std::string> titles;
        for (const ComboChannelsTypes& v : setup.variables) titles.push_back(v.title);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(setup.errorTexts, c.errors);
    }
    osc_vars setup;
    setup.variables = {Variable("stale", 1)};
    // A missing root empties the variables, unlike CSamplingList, where the same call leaves the
    // list as it was.
    setup.LoadDescription(nullptr);
    EXPECT_TRUE(setup.variables.empty());
}

}  // namespace
