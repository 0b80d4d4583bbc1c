// The simulated drive's commanded motion in simulated time: tuning moves (91/92), reference moves
// of a manual profile session, feedback sensor phasing, and the switches that make them go wrong.
#include <cstring>
#include <numbers>
#include <set>
#include <string>

#include "tests/tools/DriveSimTestSupport.h"

namespace {

using drivesim::Refusal;
using drivesimtest::ModelTest;

// Both numbers are compared with the drive's State() as plain integers; 4 is also what the
// operation-enabled state is called by in the program's state=4 switch.
constexpr int kEnabled = 4, kDisabled = 1;

// Time is simulated: a drive built on the fixture's clock moves only when Wait advances that
// clock, so positions can be compared exactly. Further drives made inside a test take the same
// clock and advance together with model.
class Motion : public ModelTest {
  protected:
    // A tuning move of 2500 counts at 2500 counts/s: one second and its ramps.
    void SetMove() {
        // A failed ASSERT in a helper leaves only the helper. The calling test goes on with the
        // failure recorded, so later mismatches may merely follow from this one.
        ASSERT_EQ(model.WriteValue("Max_Movement", 2500), Refusal::None);
        ASSERT_EQ(model.WriteValue("Direction_Speed", 2500), Refusal::None);
    }
    // The manual profile command handed over: the drive waits for a reference.
    void StartSession(int64_t command = 1011) {
        // The default 1011 is one of two manual commands; 1012 is the other. The 300 ms let the
        // drive get from accepting the command to waiting, which the tests read as status 1500.
        ASSERT_EQ(model.WriteValue("SystemManagerCommand", command), Refusal::None);
        Wait(300);
    }
};

TEST_F(Motion, TheTuningModeHoldsTheAxisWhileEnabled) {
    // The mode is chosen before the enabling words, so the axis is already in tuning mode when it
    // becomes enabled and the fixed curve gets no chance to move it.
    ASSERT_EQ(model.WriteValue("ModeOfOperation", -127), Refusal::None);
    Wait(50);
    // These are the CiA 402 steps shutdown, switch on and enable operation. Each word makes one
    // transition, so the order matters.
    for (int word : {6, 7, 15}) model.WriteValue("controlword", word);
    const int64_t start = Value("ActualPosition");
    // The wait is well beyond the 550 ms that suffice below to see the fixed curve move the axis,
    // so an unchanged position really means it is held.
    Wait(1500);
    EXPECT_EQ(State(), kEnabled);
    EXPECT_EQ(Value("ActualPosition"), start) << "at rest while enabled";
    EXPECT_EQ(Value("ActualVelocity"), 0);
    // Back in a mode of its own the fixed curve takes over from where the axis rests.
    ASSERT_EQ(model.WriteValue("ModeOfOperation", 1), Refusal::None);
    Wait(550);
    EXPECT_GT(Value("ActualPosition"), start);
}

TEST_F(Motion, TuningMovesGoTheirDistanceAndDisableAtTheEnd) {
    // An empty switch means an unmodified drive, and moved is the signed distance from the start.
    // With move-backwards, command 91 ends at -2500, the same place where 92 ends on a normal
    // drive.
    struct Case {
        const char* sw;
        int64_t command;
        int64_t moved;
    } cases[] = {{"", 91, 2500}, {"", 92, -2500}, {"move-backwards", 91, -2500}, {"no-move", 91, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sw) + " " + std::to_string(c.command));
        // A drive of its own per case: switches stay for the drive's life.
        drivesim::SimDriveModel drive{clock};
        ASSERT_TRUE(drive.Load(drivesimtest::DescriptionPath(), &error)) << error;
        if (*c.sw) {
            ASSERT_TRUE(drive.ApplySwitch(c.sw, &error)) << error;
        }
        // A failed read becomes -999999, so the equality checks below report a mismatch instead of
        // the test reading an empty optional.
        auto value = [&](const char* name) { return drive.ReadValue(name).value_or(-999999); };
        ASSERT_EQ(drive.WriteValue("Max_Movement", 2500), Refusal::None);
        ASSERT_EQ(drive.WriteValue("Direction_Speed", 2500), Refusal::None);
        // The start is read before the command because the distances are relative to it. At the
        // end both position values must have moved equally.
        const int64_t start = value("ActualPositionClosed");
        ASSERT_EQ(drive.WriteValue("TuningRegulatorCommand", c.command), Refusal::None);
        // A drive with system commands takes the tuning mode by itself.
        EXPECT_EQ(value("ModeOfOperationDisplay"), -127);
        EXPECT_EQ(static_cast<int>(drive.State()), kEnabled);
        EXPECT_EQ(value("Autotuning_State"), 1);
        // 2500 counts at 2500 counts/s take one second plus ramps, so 600 ms falls inside the
        // move. The 700 ms that follow bring the total to 1300 ms, which leaves 300 ms for the
        // ramps.
        Wait(600);
        if (c.moved != 0) {
            EXPECT_NE(value("ActualPositionClosed"), start);
        }
        // The command word keeps its number while the move runs and returns to 0 at the end, so a
        // reader can poll it to learn when the move is over.
        EXPECT_EQ(value("TuningRegulatorCommand"), c.command);
        Wait(700);
        EXPECT_EQ(value("ActualPositionClosed"), start + c.moved);
        EXPECT_EQ(value("ActualPosition"), start + c.moved);
        EXPECT_EQ(value("TuningRegulatorCommand"), 0);
        // State 2 is a move that ran to its end; the stop test below gets 3 for one that was
        // broken off.
        EXPECT_EQ(value("Autotuning_State"), 2);
        EXPECT_EQ(static_cast<int>(drive.State()), kDisabled);
        EXPECT_EQ(value("ModeOfOperationDisplay"), 1) << "its own mode back";
    }
}

TEST_F(Motion, TheStopValueStopsATuningMoveAndDisables) {
    SetMove();
    const int64_t start = Value("ActualPosition");
    ASSERT_EQ(model.WriteValue("TuningRegulatorCommand", 91), Refusal::None);
    // Half of the one-second travel time has passed, so the axis must lie strictly between its
    // start and start + 2500.
    Wait(500);
    ASSERT_EQ(model.WriteValue("TuningRegulatorCommand", 0), Refusal::None);
    // No time passes between the stop and this reading. The same value two seconds later shows
    // that the axis stopped at once, without a ramp.
    const int64_t stopped = Value("ActualPosition");
    EXPECT_GT(stopped, start);
    EXPECT_LT(stopped, start + 2500);
    EXPECT_EQ(State(), kDisabled);
    EXPECT_EQ(Value("Autotuning_State"), 3);
    Wait(2000);
    EXPECT_EQ(Value("ActualPosition"), stopped);
    // Without the hardware enable the drive refuses to move.
    Apply("no-hw-enable");
    EXPECT_EQ(model.WriteValue("TuningRegulatorCommand", 91), Refusal::WrongState);
}

TEST_F(Motion, AMoveThatNeverEndsStopsOnlyWhenTheDriveIsDisabled) {
    Apply("endless-move");
    SetMove();
    const int64_t start = Value("ActualPosition");
    ASSERT_EQ(model.WriteValue("TuningRegulatorCommand", 91), Refusal::None);
    // A normal move of this length is over after about 1.3 seconds. Being past start + 2500 after
    // five seconds shows that the distance did not end it.
    Wait(5000);
    EXPECT_GT(Value("ActualPosition"), start + 2500);
    // The write is answered without a refusal although the move goes on, so an accepted stop is no
    // proof that the axis stands.
    EXPECT_EQ(model.WriteValue("TuningRegulatorCommand", 0), Refusal::None);
    Wait(500);
    EXPECT_EQ(State(), kEnabled) << "the stop is ignored";
    // Two readings 100 ms apart show motion; at 2500 counts/s they lie about 250 counts apart.
    const int64_t still = Value("ActualPosition");
    Wait(100);
    EXPECT_GT(Value("ActualPosition"), still);
    // Controlword 0 takes the enable away, which ends the move and also clears the tuning command.
    model.WriteValue("controlword", 0);
    const int64_t stopped = Value("ActualPosition");
    Wait(1000);
    EXPECT_EQ(Value("ActualPosition"), stopped);
    EXPECT_EQ(Value("TuningRegulatorCommand"), 0);
}

TEST_F(Motion, ADriveThatDropsOffMidMoveStopsTheAxisAndFallsSilent) {
    Apply("drop-off-mid-move=400");
    SetMove();
    ASSERT_EQ(model.WriteValue("TuningRegulatorCommand", 91), Refusal::None);
    // The switch counts from the start of the move. The drive still answers at 399 ms and is
    // silent at 400, so the two waits pin down the exact limit.
    Wait(399);
    EXPECT_TRUE(model.Answers());
    Wait(1);
    EXPECT_FALSE(model.Answers());
    EXPECT_EQ(model.WriteValue("TuningRegulatorCommand", 0), Refusal::Silent);
    // The state is asked of the model directly and not through a write or read, so it can be
    // checked although the drive no longer answers.
    EXPECT_EQ(State(), kDisabled) << "the axis stopped with the drive";
}

// The drive that goes silent mid-move and comes back: the axis moves on meanwhile. An estimator
// that turns no axis of its own leaves the wire the same way.
TEST_F(Motion, ADriveThatStopsAnsweringMidMoveLeavesTheAxisMoving) {
    // The first number is the delay after the start of the move, the second the length of the
    // silence, so answers return at 2400 ms.
    Apply("no-answer-mid-move=400:2000");
    // Ten seconds of move.
    ASSERT_EQ(model.WriteValue("Max_Movement", 25000), Refusal::None);
    ASSERT_EQ(model.WriteValue("Direction_Speed", 2500), Refusal::None);
    const int64_t start = Value("ActualPosition");
    ASSERT_EQ(model.WriteValue("TuningRegulatorCommand", 91), Refusal::None);
    Wait(400);
    EXPECT_FALSE(model.Answers());
    EXPECT_EQ(model.WriteValue("TuningRegulatorCommand", 0), Refusal::Silent);
    // The stop sent during the silence was lost. At 2400 ms the ideal travel is 2.4 s x 2500 =
    // 6000 counts, and the limit of 5000 below leaves room for the ramps.
    Wait(2000);
    ASSERT_TRUE(model.Answers()) << "back after its silence";
    EXPECT_EQ(State(), kEnabled) << "nothing stopped it";
    EXPECT_GT(Value("ActualPosition") - start, 5000) << "the move went on while the drive was silent";

    drivesim::SimDriveModel still{clock};
    ASSERT_TRUE(still.Load(drivesimtest::DescriptionPath(), &error)) << error;
    // Without a second number the silence has no end. A drive of its own is used because the first
    // one keeps its own switch.
    ASSERT_TRUE(still.ApplySwitch("no-answer-mid-move=300", &error)) << error;
    ASSERT_EQ(still.WriteValue("SystemManagerCommand", 1501), Refusal::None);  // the resonance estimator
    Wait(300);
    EXPECT_FALSE(still.Answers());
    Wait(60000);
    EXPECT_FALSE(still.Answers()) << "for ever";
}

TEST_F(Motion, AManualProfileCommandOpensASessionForReferenceMoves) {
    ASSERT_EQ(model.WriteValue("TestProfilePosition", 4000), Refusal::None);
    ASSERT_EQ(model.WriteValue("TestProfileVelocity", 4000), Refusal::None);
    // Acceleration 0 means no ramp: the axis has its full 4000 counts/s from the first
    // millisecond, which makes the exact positions below possible.
    ASSERT_EQ(model.WriteValue("TestProfileAcceleration", 0), Refusal::None);
    EXPECT_EQ(model.WriteValue("RefSelector", 1), Refusal::WrongState) << "no session yet";
    StartSession();
    EXPECT_EQ(Value("SystemManagerStatus"), 1500);
    EXPECT_EQ(Value("SystemManagerCommand"), 0);
    EXPECT_EQ(State(), kEnabled);
    const int64_t start = Value("ActualPosition");
    Wait(2000);
    EXPECT_EQ(Value("ActualPosition"), start) << "at rest until a reference comes";
    ASSERT_EQ(model.WriteValue("RefSelector", 1), Refusal::None);
    // Half a second at 4000 counts/s gives 2000 counts, and the second half completes the 4000 of
    // the profile.
    Wait(500);
    EXPECT_EQ(Value("ActualPosition"), start + 2000);
    EXPECT_EQ(Value("ActualVelocity"), 4000);
    Wait(500);
    EXPECT_EQ(Value("ActualPosition"), start + 4000);
    EXPECT_EQ(Value("RefSelector"), 0) << "back to 0 at its end";
    EXPECT_EQ(State(), kEnabled) << "the session holds the axis";
    // The stop value ends a second move where it is; the disable ends the session.
    ASSERT_EQ(model.WriteValue("RefSelector", 1), Refusal::None);
    // The second move starts where the first ended, so 250 ms add 1000 counts to the 4000 and the
    // stop leaves the axis at start + 5000.
    Wait(250);
    ASSERT_EQ(model.WriteValue("RefSelector", 0), Refusal::None);
    EXPECT_EQ(Value("ActualPosition"), start + 5000);
    model.WriteValue("controlword", 0);
    EXPECT_EQ(Value("SystemManagerStatus"), 0);
    EXPECT_EQ(model.WriteValue("RefSelector", 1), Refusal::WrongState);
}

// The function generator runs on the loop chosen in the tuning command word until the reference
// is set back, however long that takes: the choice does not end as a tuning command does.
TEST_F(Motion, TheFunctionGeneratorRunsUntilItsReferenceIsSetBack) {
    ASSERT_EQ(model.WriteValue("ModeOfOperation", -127), Refusal::None);
    Wait(50);
    // The loop is chosen first and the generator started afterwards through RefSelector. Unlike 91
    // or 92, the value 10 is still in the command word after ten seconds.
    ASSERT_EQ(model.WriteValue("TuningRegulatorCommand", 10), Refusal::None);
    ASSERT_EQ(model.WriteValue("RefAmpiezza", 2000), Refusal::None);
    ASSERT_EQ(model.WriteValue("RefSelector", 2), Refusal::None);
    EXPECT_EQ(State(), kEnabled) << "the generator enables the drive";
    const int64_t start = Value("ActualPosition");
    Wait(10000);
    EXPECT_EQ(Value("TuningRegulatorCommand"), 10);
    EXPECT_NE(Value("ActualPosition"), start) << "still running";
    // Here 1 ends the generator, whereas in a manual profile session the same value starts a move.
    ASSERT_EQ(model.WriteValue("RefSelector", 1), Refusal::None);
    const int64_t stopped = Value("ActualPosition");
    Wait(1000);
    EXPECT_EQ(Value("ActualPosition"), stopped);
}

// The oscilloscope records the velocity in the unit its channel names (radians per second): a
// 5000 inc/s move reads 5000 inc/s again once converted with the drive's resolution.
TEST_F(Motion, TheOscilloscopeRecordsTheVelocityInTheChannelsUnit) {
    // 100000 counts at 5000 counts/s last 20 seconds, so the whole recording lies in the stretch
    // of constant speed; acceleration 0 removes the ramp before it.
    ASSERT_EQ(model.WriteValue("TestProfilePosition", 100000), Refusal::None);
    ASSERT_EQ(model.WriteValue("TestProfileVelocity", 5000), Refusal::None);
    ASSERT_EQ(model.WriteValue("TestProfileAcceleration", 0), Refusal::None);
    StartSession();
    ASSERT_EQ(model.WriteValue("RefSelector", 1), Refusal::None);
    Wait(500);
    ASSERT_EQ(Value("ActualVelocity"), 5000);
    ASSERT_EQ(model.WriteValue("Numero_Canali", 1), Refusal::None);
    ASSERT_EQ(model.WriteValue("Indir_canale_1", 2), Refusal::None);  // "Actual velocity"
    ASSERT_EQ(model.WriteValue("Trigger_Status", 2), Refusal::None);
    Wait(300);
    ASSERT_EQ(Value("Trigger_Status"), 3);
    const auto answer = model.Read("Buffer_1");
    ASSERT_EQ(answer.refusal, Refusal::None);
    ASSERT_GE(answer.bytes.size(), 4u);
    // The resolution is in counts per turn and a turn has 2 pi radians, so this factor turns
    // radians per second back into counts per second.
    const double incPerRad = static_cast<double>(Value("PositionResolution")) / (2.0 * std::numbers::pi);
    // The first, a middle and the last sample are checked. Dividing by 8 before multiplying by 4
    // keeps the middle offset on a sample boundary: 44 bytes give 5 * 4 = 20, not 22.
    for (size_t at : {size_t{0}, answer.bytes.size() / 8 * 4, answer.bytes.size() - 4}) {
        float radPerS = 0;
        std::memcpy(&radPerS, &answer.bytes[at], sizeof radPerS);
        EXPECT_NEAR(radPerS * incPerRad, 5000.0, 0.01) << "sample at byte " << at;
    }
}

TEST_F(Motion, AManualProfileCommandWithoutItsWaitStatusOpensNoSession) {
    Apply("no-wait-status=SYS_CV_TN_MANUAL_PROFILE_POSITION");
    StartSession();
    EXPECT_EQ(Value("SystemManagerStatus"), 1) << "still running, not waiting";
    // With no wait status to hold it, the command runs out by itself and disables the drive, so
    // there is no session for a reference.
    Wait(3000);
    EXPECT_EQ(Value("SystemManagerCommand"), 0);
    EXPECT_EQ(Value("SystemManagerStatus"), 0);
    EXPECT_EQ(State(), kDisabled);
    EXPECT_EQ(model.WriteValue("RefSelector", 1), Refusal::WrongState);
    // The other manual command still reaches it.
    StartSession(1012);
    EXPECT_EQ(Value("SystemManagerStatus"), 1500);
}

TEST_F(Motion, SensorPhasingSweepsTheAngleAndStepsItsStatus) {
    const int64_t angle = Value("MicroStepElectricAngle");
    ASSERT_EQ(model.WriteValue("SystemManagerCommand", 600), Refusal::None);
    EXPECT_EQ(Value("SensorPhasingStatus"), 1);
    EXPECT_EQ(State(), kEnabled);
    Wait(250);
    const int64_t quarter = Value("MicroStepElectricAngle");
    EXPECT_NE(quarter, angle);
    // Angles are in tenths of a degree and wrap at 3600: a commanded 3550 would give a sensor
    // angle of (3550 + 123) % 3600 = 73.
    EXPECT_EQ(Value("SensorElectricAngle"), (quarter + 123) % 3600) << "the sensor 12.3 degrees off";
    // The Hall lines follow the sensor's sector.
    std::set<int64_t> lines;
    // Six readings 167 ms apart span about one second and must meet six different sectors.
    // Comparing the whole set also rules out 0 and 7, which are no valid Hall patterns.
    for (int i = 0; i < 6; ++i) {
        lines.insert(Value("HallActualStatus"));
        Wait(167);
    }
    EXPECT_EQ(lines, (std::set<int64_t>{1, 2, 3, 4, 5, 6}));
    Wait(4000);
    EXPECT_EQ(Value("SensorPhasingStatus"), 2);
    EXPECT_EQ(Value("HallAlignmentStatus"), 1);
    EXPECT_EQ(Value("SystemManagerCommand"), 0);
    EXPECT_EQ(State(), kDisabled);

    // The test holds the test angle and reports what is left of the error.
    ASSERT_EQ(model.WriteValue("SensorPhasingAngleTest", 900), Refusal::None);
    ASSERT_EQ(model.WriteValue("SystemManagerCommand", 602), Refusal::None);
    EXPECT_EQ(Value("SensorPhasingStatus"), 3);
    EXPECT_EQ(Value("MicroStepElectricAngle"), 900);
    EXPECT_EQ(Value("SensorElectricAngle"), 904);
    Wait(2000);
    EXPECT_EQ(Value("SensorPhasingStatus"), 4);
    EXPECT_EQ(Value("SensorPhasingAngleError"), 4);

    // Disabled mid-run, the phasing is cancelled.
    ASSERT_EQ(model.WriteValue("SystemManagerCommand", 600), Refusal::None);
    // One second is well inside the sweep, so the disable cancels a running phasing: status 5
    // instead of 2, and an error number in place of a result.
    Wait(1000);
    model.WriteValue("controlword", 0);
    EXPECT_EQ(Value("SensorPhasingStatus"), 5);
    EXPECT_EQ(Value("SystemManagerCommand"), 0);
    EXPECT_EQ(Value("SystemManagerError"), 1000);
    // No hardware enable: refused.
    Apply("no-hw-enable");
    // A system command is refused with Refused and an error number to read, while a tuning command
    // in the same condition gets WrongState.
    EXPECT_EQ(model.WriteValue("SystemManagerCommand", 600), Refusal::Refused);
    EXPECT_EQ(Value("SystemManagerError"), 3);
}

// This test builds its own clock and model instead of using the fixture, because it loads a
// different description.
TEST(MotionIntegrated, TheFunctionGeneratorAndThePhasingUseTheDottedNames) {
    platform::FakeClock clock{1000};
    drivesim::SimDriveModel model{clock};
    std::string error;
    ASSERT_TRUE(model.Load(std::string(TUNOVA_FIXTURES) + "/../../app/data/Xml/2345_1_0_0.xml", &error))
        << error;
    auto value = [&](const char* name) { return model.ReadValue(name).value_or(-999999); };
    // The sign of the position gives the direction: -1000 counts at a speed of 1000 end at start -
    // 1000 after one second.
    ASSERT_EQ(model.WriteValue("Control.Tuning.FunctionGenerator.ProfilePosition", -1000), Refusal::None);
    ASSERT_EQ(model.WriteValue("Control.Tuning.FunctionGenerator.ProfileVelocity", 1000), Refusal::None);
    ASSERT_EQ(model.WriteValue("SystemManagerCommand", 1012), Refusal::None);
    clock.Advance(300);
    EXPECT_EQ(value("SystemManagerStatus"), 1500);
    const int64_t start = value("ActualPosition");
    // ProfileType does here what RefSelector does in the other description: 1 starts the move, and
    // it reads 0 again when the move is over.
    ASSERT_EQ(model.WriteValue("Control.Tuning.FunctionGenerator.ProfileType", 1), Refusal::None);
    clock.Advance(1000);
    EXPECT_EQ(value("ActualPosition"), start - 1000);
    EXPECT_EQ(value("Control.Tuning.FunctionGenerator.ProfileType"), 0);
    // The open session is ended first so that the phasing command starts from a disabled drive.
    model.WriteValue("controlword", 0);

    ASSERT_EQ(model.WriteValue("SystemManagerCommand", 600), Refusal::None);
    EXPECT_EQ(value("Motor.Feedback.AlignmentStatus"), 1);
    EXPECT_NE(value("Motor.Feedback.HallSensors.State"), 0);
    clock.Advance(4000);
    EXPECT_EQ(value("Motor.Feedback.AlignmentStatus"), 2);
    EXPECT_EQ(value("Motor.Feedback.PhasingOffset"), 873);
    // The smallest 32-bit integer stands for a missing result, which keeps it apart from a true
    // error of 0.
    EXPECT_EQ(value("Motor.Feedback.Phasing.Test.Error"), -2147483648LL) << "no test yet";
}

}  // namespace
