// Motion safety as a user meets it when the drive misbehaves, through the whole program: the
// function generator and the current loop estimator started without the hardware enable, Drive
// enable followed at once by Drive disable, a gains calculation the drive refuses. Each time the drive ends
// at rest or disabled, the user is told once what happened, and nothing more is written.
#include <string>
#include <vector>

#include "scope/GainsCalcPage.h"
#include "scope/OscStimulusPage.h"
#include "scope/TuningCurrentPage.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

constexpr const char* kSheet = "Oscilloscope - ";

// The drive without system-manager commands: the CiA 402 function generator page.
JourneyOptions Cia402Drive(std::vector<std::string> args) {
    JourneyOptions options;
    options.descriptionName = "1234_2_3_1.xml";
    options.descriptionEdits = {{"name=\"SystemManagerCommand\"", "name=\"SystemManagerCommandGone\""}};
    options.driveArgs = std::move(args);
    return options;
}

}  // namespace

class Safety : public Journey {
  protected:
    void OpenTuning(const std::string& tab, int shownId) {
        ASSERT_TRUE(Menu({"Tools", "Tuning..."}));
        ASSERT_TRUE(WaitForWindow(kSheet, kLong));
        ASSERT_TRUE(Tab(kSheet, tab));
        ASSERT_TRUE(WaitFor([&] { return IsShown(kSheet, shownId); }, kLong, "the page " + tab));
    }
};

#define SAFETY_JOURNEY(name, options)                                                \
    static const ::journey::RegisterOptions safety_##name("Safety." #name, options); \
    TEST_F(Safety, name)

// The generator page of CiA 402 drives refuses a start without the hardware enable before it arms
// anything: nothing is written then, nor by a later Stop, and the page is the user's again.
SAFETY_JOURNEY(Cia402GeneratorRefusedStartWritesNothing, Cia402Drive({"--inject", "no-hw-enable"})) {
    ASSERT_TRUE(ConnectOverSerial());
    OpenTuning("Function generator", scope::IDC_FG_START);
    ASSERT_TRUE(Choose(kSheet, scope::IDC_FG_APPLY_TO, "Profile velocity"));
    ASSERT_TRUE(Type(kSheet, scope::IDC_FG_VELOCITY, "3000"));
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, scope::IDC_FG_START));
    ASSERT_TRUE(WaitForMessage("Continue?", kLong));
    ASSERT_TRUE(Answer("Yes"));
    ASSERT_TRUE(WaitForMessage("Activate hardware enable before continuing!", kLong));
    EXPECT_EQ(Messages().size(), 1u) << ::testing::PrintToString(Messages());
    Picture("generator_refused");
    ASSERT_TRUE(Answer("OK"));
    // Not armed: the choices are the user's, and Stop has nothing to stop.
    ASSERT_TRUE(Choose(kSheet, scope::IDC_FG_APPLY_TO, "Profile position"));
    EXPECT_TRUE(WaitForText(
        kSheet, scope::IDC_FG_VELOCITY_LABEL, [](const std::string& t) { return t == "Profile velocity:"; },
        kLong, "the page follows the choice"));
    ASSERT_TRUE(ClickId(kSheet, scope::IDC_FG_STOP));
    ExpectStoppedAndQuiet("the refused start");
    EXPECT_EQ(WriteLines(DriveWrites(), before), std::vector<std::string>{});
    EXPECT_TRUE(Messages().empty());
}

// Drive disable right after Drive enable disables, every time: the disable does not act on the
// state of a moment ago, and the enable under way does not undo it.
JOURNEY(Safety, DriveDisableRightAfterDriveEnableDisables) {
    ASSERT_TRUE(ConnectOverTcp());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(Menu({"Drive", "Drive enable"}));
        ASSERT_TRUE(WaitFor(
            [&] {
                return MenuItem({"Drive", "Drive disable"}) == ItemState::Enabled;
            },
            kLong, "Drive disable offered"));
        ASSERT_TRUE(Menu({"Drive", "Drive disable"}));
        EXPECT_TRUE(WaitForDrive("statusword", IsSwitchOnDisabled));
        ASSERT_TRUE(WaitFor(
            [&] {
                return MenuItem({"Drive", "Drive enable"}) == ItemState::Enabled;
            },
            kLong, "Drive enable offered again"));
        EXPECT_TRUE(IsSwitchOnDisabled(Drive("statusword").value_or(0))) << "still disabled";
    }
    ExpectStoppedAndQuiet("Drive disable");
    EXPECT_TRUE(IsSwitchOnDisabled(Drive("statusword").value_or(0))) << "still disabled";
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
}

// The current loop estimator of a drive without the hardware enable: the drive refuses it, the
// user is told once why, in front, nothing more goes to the drive and the page is ready again.
SAFETY_JOURNEY(CurrentLoopEstimatorWithoutTheHardwareEnableIsTold,
               (JourneyOptions{{"--inject", "no-hw-enable"}, {}, {}, false})) {
    using CC = scope::CPP_TuningCurrent;
    ASSERT_TRUE(ConnectOverTcp());
    OpenTuning("Tuning current", CC::IDC_CUR_START);
    ASSERT_TRUE(WaitFor([&] { return IsEnabled(kSheet, CC::IDC_CUR_START); }, kLong, "Start offered"));
    ASSERT_TRUE(ClickId(kSheet, CC::IDC_CUR_START));
    ASSERT_TRUE(WaitForMessage("The motor will be moved for about half a pole step.", kLong));
    ASSERT_TRUE(Answer("Yes"));
    std::string caption;
    // The drive's own reason, not only that it refused.
    ASSERT_TRUE(WaitForMessage("the hardware enable input is off", kLong, &caption));
    EXPECT_EQ(caption, CC::kTitle);
    EXPECT_EQ(Messages().size(), 1u) << ::testing::PrintToString(Messages());
    Picture("current_loop_refused");
    ASSERT_TRUE(Answer("OK"));
    ExpectStoppedAndQuiet("the refused estimator", "the refusal");
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, CC::IDC_CUR_START); }, kLong, "ready again"));
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
}

// The gains calculation whose inertia the drive refuses: the user is told once, in front, which
// value it was; the loops are not recalculated on a half-written set, nothing more is written and
// the page is ready again.
SAFETY_JOURNEY(GainsCalculationWhoseInertiaIsRefusedIsToldAndNotRun,
               (JourneyOptions{{"--inject", "refuse-write=Estimated_Inertia"}, {}, {}, false})) {
    using G = scope::CPP_GainsCalc;
    ASSERT_TRUE(ConnectOverTcp());
    OpenTuning("Gains calculation", G::IDC_GC_CALCULATE);
    ASSERT_TRUE(WaitForText(
        kSheet, G::IDC_GC_INERTIA, [](const std::string& t) { return !t.empty(); }, kLong,
        "the inertia read"));
    ASSERT_TRUE(WaitFor([&] { return IsEnabled(kSheet, G::IDC_GC_CALCULATE); }, kLong, "Calculate offered"));
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, G::IDC_GC_CALCULATE));
    std::string caption;
    ASSERT_TRUE(WaitForMessage("EstimatedInertia", kLong, &caption));
    EXPECT_EQ(caption, G::kTitle);
    Picture("gains_calculation_refused");
    ASSERT_TRUE(Answer("OK"));
    ExpectStoppedAndQuiet("the refused calculation", "the refusal");
    // Told once: no second report came after the first.
    EXPECT_FALSE(WindowShown(G::kTitle));
    const std::vector<std::string> lines = WriteLines(DriveWrites(), before);
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("SystemManagerCommand", 0), std::string::npos) << "recalculated: " << line;
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, G::IDC_GC_CALCULATE); }, kLong, "ready again"));
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
}
