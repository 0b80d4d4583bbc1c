// The loop bandwidths estimated for drives that do not estimate them.
#include <gtest/gtest.h>

#include "scope/LoopBandwidth.h"

using namespace scope;

namespace {

// The baseline the tests below edit one or two fields at a time. Position gain, velocity gain and
// encoder over inertia give 100 x 1000 x 10000 / 1000 = 1,000,000, the number under the root in
// the position example.
LoopBandwidthInputs Inputs() {
    LoopBandwidthInputs in;
    in.velocityGain = 1000;
    in.inertia = 1000;
    in.encoder = 10000;
    in.positionGain = 100;
    in.resistance = 15000;
    in.inductance = 1970;
    in.currentGain = 100;
    in.currentIntegral = 40000;
    in.period = 100;
    in.hasPeriod = true;
    return in;
}

TEST(LoopBandwidth, TheWorkedExamples) {
    const LoopBandwidths with = EstimateLoopBandwidths(Inputs());
    EXPECT_EQ(with.velocity, 159u);
    EXPECT_EQ(with.position, 63u);  // sqrt(1,000,000) x 0.06349 = 63.49
    EXPECT_EQ(with.current, 3u);    // w 20, d 0.0001

    LoopBandwidthInputs in = Inputs();
    // Without a period the estimate takes the path that leaves T out, though in.period still holds
    // 100.
    in.hasPeriod = false;
    in.resistance = 100000;
    in.inductance = 830;
    in.currentIntegral = 6000;
    EXPECT_EQ(EstimateLoopBandwidths(in).current, 2u);  // w = sqrt(200)

    // Halves go up: E on either side of an unrounded 63.5.
    in = Inputs();
    // With both gains and the inertia at 1, the encoder count alone is the number under the root,
    // so one count more moves the result across the half.
    in.positionGain = 1;
    in.velocityGain = 1;
    in.inertia = 1;
    in.encoder = 1000315;  // 63.4999989
    EXPECT_EQ(EstimateLoopBandwidths(in).position, 63u);
    in.encoder = 1000316;  // 63.5000306
    EXPECT_EQ(EstimateLoopBandwidths(in).position, 64u);
}

TEST(LoopBandwidth, ZeroInputsLeaveThatLoopWithoutEstimate) {
    struct Row {
        const char* name;
        void (*edit)(LoopBandwidthInputs&);
        bool position, velocity, current;
    };
    const Row rows[] = {
        {"J 0", [](LoopBandwidthInputs& in) { in.inertia = 0; }, false, false, true},
        {"R 0", [](LoopBandwidthInputs& in) { in.resistance = 0; }, true, true, false},
        {"T 0", [](LoopBandwidthInputs& in) { in.period = 0; }, true, true, false},
        {"T 0 not available",
         [](LoopBandwidthInputs& in) {
             // A zero period only blocks the estimate when the drive is said to have one; here the
             // flag is cleared too, so the current loop still gets a value.
             in.period = 0;
             in.hasPeriod = false;
         },
         true, true, true},
        {"gains 0",
         [](LoopBandwidthInputs& in) {
             // Zero gains are valid inputs, not missing ones: the optionals must still hold a
             // value.
             in.velocityGain = 0;
             in.currentGain = 0;
             in.currentIntegral = 0;
         },
         true, true, true},
    };
    for (const Row& row : rows) {
        LoopBandwidthInputs in = Inputs();
        row.edit(in);
        const LoopBandwidths out = EstimateLoopBandwidths(in);
        EXPECT_EQ(out.position.has_value(), row.position) << row.name;
        EXPECT_EQ(out.velocity.has_value(), row.velocity) << row.name;
        EXPECT_EQ(out.current.has_value(), row.current) << row.name;
    }
    // The page tests expect these same bytes in a bandwidth field that has no estimate.
    EXPECT_STREQ(NoBandwidthText(), "\xE2\x80\x94");
}

}  // namespace
