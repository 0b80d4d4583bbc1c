// The inertia estimators of the described simulated drive turn the motor: a quarter of a
// revolution or ten, in the tuning direction, within the command's time; the drive ends disabled
// with the estimate, and a disable or the end of the tuning move stops the motor short and leaves
// no estimate. In simulated time.
#include <cstdlib>

#include "tests/tools/DriveSimTestSupport.h"

namespace {

using drivesim::Refusal;
using drivesimtest::ModelTest;

// System manager command numbers: the quarter-turn estimator, the ten-turn estimator, and the
// command that ends a tuning move.
constexpr int kShort = 1001, kExtended = 1008, kMoveEnd = 1100;
// Position counts per revolution, so a quarter turn is 2500 counts and ten turns are 100000.
constexpr int64_t kResolution = 10000;

class InertiaEstimators : public ModelTest {
  protected:
    // The mask leaves out bit 4 (voltage enabled) and the bits from 7 up, such as warning and
    // remote, so 0x0237 gives 0x27 and counts as enabled.
    bool Enabled() { return (Value("statusword") & 0x6F) == 0x27; }
    // Time passes while the system manager keeps the command's watchdog fed.
    void Run(int command, int64_t ms) {
        // Time advances in whole 500 ms steps, so a duration that is not a multiple is rounded up.
        // The refresh value is the running command's own number.
        for (int64_t t = 0; t < ms; t += 500) {
            Wait(500);
            model.WriteValue("ResetWatchDogTimeOut", command);
        }
    }
};

TEST_F(InertiaEstimators, TurnTheirDistanceInTheTuningDirectionAndLeaveTheEstimate) {
    struct Case {
        const char* name;
        int command;
        int64_t direction;
        int64_t distance;
    } cases[] = {
        {"quarter turn", kShort, 0, kResolution / 4},
        {"quarter turn back", kShort, 192, -kResolution / 4},
        {"ten turns", kExtended, 0, 10 * kResolution},
        {"ten turns back", kExtended, 192, -10 * kResolution},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, otherwise the 235 left by the case before would pass for a new
        // estimate.
        ASSERT_TRUE(model.Set("Estimated_Inertia", 0));
        ASSERT_EQ(model.WriteValue("TuningDirection", c.direction), Refusal::None);
        // The cases share one model and the position carries over, so distances are measured from
        // where each case starts.
        const int64_t from = Value("ActualPosition");
        ASSERT_EQ(model.WriteValue("SystemManagerCommand", c.command), Refusal::None);
        Run(c.command, 1000);
        EXPECT_TRUE(Enabled()) << "the estimator enables the drive";
        const int64_t midway = Value("ActualPosition") - from;
        EXPECT_NE(midway, 0);
        EXPECT_LT(std::abs(midway), std::abs(c.distance));
        // With the first second this makes 3.5 s, by which time both the short and the long turn
        // must be complete.
        Run(c.command, 2500);
        EXPECT_EQ(Value("SystemManagerCommand"), 0);
        EXPECT_EQ(Value("SystemManagerError"), 0);
        EXPECT_EQ(Value("ActualPosition") - from, c.distance);
        EXPECT_EQ(Value("Estimated_Inertia"), 235);
        EXPECT_FALSE(Enabled()) << "disabled at the end";
        Wait(1000);
        EXPECT_EQ(Value("ActualPosition") - from, c.distance) << "at rest after";
    }
}

TEST_F(InertiaEstimators, ADisableOrTheEndOfTheMoveStopsTheMotorShortWithoutAnEstimate) {
    for (const bool disable : {true, false}) {
        SCOPED_TRACE(disable ? "disable" : "end of the tuning move");
        ASSERT_TRUE(model.Set("Estimated_Inertia", 0));
        const int64_t from = Value("ActualPosition");
        ASSERT_EQ(model.WriteValue("SystemManagerCommand", kExtended), Refusal::None);
        Run(kExtended, 1000);
        if (disable)
            ASSERT_EQ(model.WriteValue("controlword", 0), Refusal::None);
        else
            ASSERT_EQ(model.WriteValue("SystemManagerCommand", kMoveEnd), Refusal::None);
        Wait(500);
        EXPECT_FALSE(Enabled());
        EXPECT_EQ(Value("SystemManagerCommand"), 0);
        // A disable leaves error 1000, while the move end command leaves none. The second pass
        // also shows that the error of the first does not linger.
        EXPECT_EQ(Value("SystemManagerError"), disable ? 1000 : 0);
        const int64_t stopped = Value("ActualPosition");
        EXPECT_LT(stopped - from, 10 * kResolution);
        // By now 4.5 s have passed since the start, enough for the full ten turns had the motor
        // not really stopped.
        Wait(3000);
        EXPECT_EQ(Value("ActualPosition"), stopped);
        EXPECT_EQ(Value("Estimated_Inertia"), 0);
    }
}

TEST_F(InertiaEstimators, AnEstimatorThatNeverEndsHoldsTheMotorAtRestAfterItsTurn) {
    // The command now never finishes by itself, so the turn's end and the command's end can be
    // seen apart.
    Apply("hang=SYS_CV_TN_STIMATORE_J");
    const int64_t from = Value("ActualPosition");
    ASSERT_EQ(model.WriteValue("SystemManagerCommand", kShort), Refusal::None);
    Run(kShort, 5000);
    EXPECT_EQ(Value("SystemManagerCommand"), kShort);
    EXPECT_EQ(Value("ActualPosition") - from, kResolution / 4);
    Run(kShort, 5000);
    EXPECT_EQ(Value("ActualPosition") - from, kResolution / 4) << "at rest, though enabled";
    // Ending the move gets even a hanging estimator to finish and disable the drive, without
    // moving the motor.
    ASSERT_EQ(model.WriteValue("SystemManagerCommand", kMoveEnd), Refusal::None);
    Wait(1000);
    EXPECT_EQ(Value("SystemManagerCommand"), 0);
    EXPECT_FALSE(Enabled());
    EXPECT_EQ(Value("ActualPosition") - from, kResolution / 4);
}

}  // namespace
