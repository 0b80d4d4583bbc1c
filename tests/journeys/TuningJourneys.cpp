// The tuning pages of the oscilloscope sheet as a user runs them against the simulated drive:
// Tools > Tuning..., the gains calculation, the current loop estimator and the resonance estimator
// run to their end, the resonance estimator ended mid-run by End and by Disable, a hanging
// estimator told in words, and the tuning configuration of a drive without system
// commands with a preset the drive refuses.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "scope/GainsCalcPage.h"
#include "scope/ResonancePage.h"
#include "scope/TuningConfigurationPage.h"
#include "scope/TuningCurrentPage.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

constexpr const char* kSheet = "Oscilloscope - ";

// Turns the drive's write log into "name value result" strings, starting at index from. Callers
// take DriveWrites().size() just before the action under test and pass it here, so earlier writes
// can't satisfy a check. Watchdog resets are dropped because they would otherwise mix with the
// writes a test looks for, and one test relies on lines[0]. An index at or past the end gives an
// empty list.
std::vector<std::string> Lines(const std::vector<DriveWrite>& all, size_t from) {
    std::vector<std::string> lines;
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].name != "ResetWatchDogTimeOut")
            lines.push_back(all[i].name + " " + all[i].value + " " + all[i].result);
    return lines;
}

// Matches a whole line, so the result counts as well as the value: "TO_Filtro1 2 range" is not
// found by asking for "TO_Filtro1 2 ok". Position and repeats are ignored; a test that cares about
// order has to look at the indexes itself.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The edit renames the command in the drive's description, so a lookup of "SystemManagerCommand"
// by name finds nothing there. The quotes in the pattern keep it to the exact name. The drive
// argument makes the drive refuse a write of TO_Filtro1 while other parameters can still be
// accepted.
JourneyOptions WithoutSystemManager() {
    JourneyOptions options;
    options.descriptionName = "1234_2_3_1.xml";
    options.descriptionEdits = {{"name=\"SystemManagerCommand\"", "name=\"SystemManagerCommandOff\""}};
    options.driveArgs = {"--inject", "refuse-write=TO_Filtro1"};
    return options;
}

}  // namespace

class TuningPages : public Journey {
  protected:
    // Returns void because the ASSERT macros leave the function with a plain return. shownId must
    // be a control of the requested page, as its appearance is what proves that the page is up.
    void OpenTuning(const std::string& tab, int shownId) {
        ASSERT_TRUE(ConnectOverTcp());
        ASSERT_TRUE(Menu({"Tools", "Tuning..."}));
        ASSERT_TRUE(WaitForWindow(kSheet, kLong));
        ASSERT_TRUE(Tab(kSheet, tab));
        ASSERT_TRUE(WaitFor([&] { return IsShown(kSheet, shownId); }, kLong, "the page " + tab));
    }
};

// The static object registers the options under the full test name during static initialization,
// before any test runs. The string prefix therefore has to stay equal to the fixture's name in
// TEST_F.
#define TUNING_JOURNEY(name, options)                                                     \
    static const ::journey::RegisterOptions tuning_##name("TuningPages." #name, options); \
    TEST_F(TuningPages, name)

TEST_F(TuningPages, GainsCalculationWritesTheOptionsAndRecalculatesTheLoops) {
    using G = scope::CPP_GainsCalc;
    OpenTuning("Gains calculation", G::IDC_GC_CALCULATE);
    // A filled inertia field shows that the page has read from the drive, so the choice below is
    // made on loaded values.
    ASSERT_TRUE(WaitForText(
        kSheet, G::IDC_GC_INERTIA, [](const std::string& t) { return !t.empty(); }, kLong,
        "the inertia read"));
    ASSERT_TRUE(Choose(kSheet, G::IDC_GC_STIFFNESS, "High"));
    // Cancel is shown while an edit is pending and is expected to be gone once the calculation has
    // written it.
    EXPECT_TRUE(IsShown(kSheet, 1023)) << "the sheet's Cancel";
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, G::IDC_GC_CALCULATE));
    EXPECT_TRUE(WaitFor([&] { return Has(Lines(DriveWrites(), before), "SystemManagerCommand 1006 ok"); },
                        kLong, "the loops recalculated"));
    // The log is read again after the wait, so it reaches at least as far as the command that was
    // waited for.
    const std::vector<std::string> lines = Lines(DriveWrites(), before);
    EXPECT_TRUE(Has(lines, "TO_Stiffness 3 ok")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(IsShown(kSheet, 1023));
    Picture("gains-calculation");
}

TEST_F(TuningPages, CurrentLoopEstimatorRunsToItsEnd) {
    using CC = scope::CPP_TuningCurrent;
    OpenTuning("Tuning current", CC::IDC_CUR_START);
    ASSERT_TRUE(WaitForText(
        kSheet, CC::IDC_CUR_RESISTANCE, [](const std::string& t) { return t == "1.234"; }, kLong,
        "the motor's resistance"));
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, CC::IDC_CUR_START));
    ASSERT_TRUE(WaitForMessage("The motor will be moved for about half a pole step.", kLong));
    ASSERT_TRUE(Answer("Yes"));
    EXPECT_TRUE(WaitForText(
        kSheet, CC::IDC_CUR_EST_RESISTANCE, [](const std::string& t) { return t == "1.258"; }, kLong,
        "the estimated resistance"));
    // Start being enabled again marks the end of the run; only then is the log searched for the
    // command.
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, CC::IDC_CUR_START); }, kLong, "ready again"));
    EXPECT_TRUE(Has(Lines(DriveWrites(), before), "SystemManagerCommand 1002 ok"));
    Picture("tuning-current");
}

TEST_F(TuningPages, ResonanceEstimatorDrawsTheResponse) {
    using R = scope::CPP_Resonance;
    OpenTuning("Resonance estimator", R::IDC_RES_START);
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, R::IDC_RES_START));
    ASSERT_TRUE(WaitForMessage("Resonance estimator moves the motor", kLong));
    ASSERT_TRUE(Answer("Yes"));
    EXPECT_TRUE(WaitForText(
        kSheet, R::IDC_RES_FREQUENCY, [](const std::string& t) { return t == "180"; }, kLong,
        "the estimated resonance"));
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, R::IDC_RES_START); }, kLong, "ready again"));
    const std::vector<std::string> lines = Lines(DriveWrites(), before);
    // Guards the lines[0] access below, which would be invalid on an empty list.
    ASSERT_GE(lines.size(), 2u);
    // rfind with position 0 tests for a prefix only: the torque must be the first write after the
    // click, whatever its value.
    EXPECT_EQ(lines[0].rfind("Estimator_Torque ", 0), 0u) << lines[0];
    EXPECT_TRUE(Has(lines, "SystemManagerCommand 1501 ok"));
    Picture("resonance-estimator");
}

// The parentheses around the options keep the commas inside the braces from splitting the macro
// argument.
TUNING_JOURNEY(ResonanceEstimatorEndedByEnd,
               (JourneyOptions{{"--inject", "hang=SYS_CV_TN_STIMATORE_F"}, {}, {}, false})) {
    using R = scope::CPP_Resonance;
    OpenTuning("Resonance estimator", R::IDC_RES_START);
    ASSERT_TRUE(ClickId(kSheet, R::IDC_RES_START));
    ASSERT_TRUE(WaitForMessage("Resonance estimator moves the motor", kLong));
    ASSERT_TRUE(Answer("Yes"));
    // End is clicked only once the drive holds the estimator's command, so that a started run is
    // what gets ended.
    ASSERT_TRUE(WaitForDrive(
        "SystemManagerCommand", [](int64_t v) { return v == 1501; }, kLong));
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, R::IDC_RES_END));
    EXPECT_TRUE(WaitForDrive(
        "SystemManagerCommand", [](int64_t v) { return v == 0; }, kLong));
    // 1100 is looked up in the log because the parameter has already moved on to 0 by the time the
    // wait above succeeds.
    EXPECT_TRUE(Has(Lines(DriveWrites(), before), "SystemManagerCommand 1100 ok"));
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, R::IDC_RES_START); }, kLong, "ready again"));
    Picture("resonance-ended");
    ExpectStoppedAndQuiet("End", "the end");
}

TUNING_JOURNEY(ResonanceEstimatorEndedByDisable,
               (JourneyOptions{{"--inject", "hang=SYS_CV_TN_STIMATORE_F"}, {}, {}, false})) {
    using R = scope::CPP_Resonance;
    OpenTuning("Resonance estimator", R::IDC_RES_START);
    ASSERT_TRUE(ClickId(kSheet, R::IDC_RES_START));
    ASSERT_TRUE(WaitForMessage("Resonance estimator moves the motor", kLong));
    ASSERT_TRUE(Answer("Yes"));
    ASSERT_TRUE(WaitForDrive(
        "SystemManagerCommand", [](int64_t v) { return v == 1501; }, kLong));
    // Counted after the estimator has started, so a controlword 0 written earlier can't pass for
    // the disable.
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, R::IDC_RES_DISABLE));
    EXPECT_TRUE(
        WaitFor([&] { return Has(Lines(DriveWrites(), before), "controlword 0 ok"); }, kLong, "disabled"));
    // The drive's own command still runs: Start waits for it, End stays to end it.
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, R::IDC_RES_END); }, kLong, "End"));
    Picture("resonance-disabled");
    ExpectStoppedAndQuiet("Disable", "the disable");
}

// The drive's estimator never ends: the user is told once the wait is over.
TUNING_JOURNEY(ResonanceEstimatorThatHangsIsTold,
               (JourneyOptions{{"--inject", "hang=SYS_CV_TN_STIMATORE_F"}, {}, {}, false})) {
    using R = scope::CPP_Resonance;
    OpenTuning("Resonance estimator", R::IDC_RES_START);
    ASSERT_TRUE(ClickId(kSheet, R::IDC_RES_START));
    ASSERT_TRUE(WaitForMessage("Resonance estimator moves the motor", kLong));
    ASSERT_TRUE(Answer("Yes"));
    // Uses its own limit of 60000 instead of kLong, since the program's wait for the estimator has
    // to run out first.
    EXPECT_TRUE(WaitForMessage("The resonance estimator did not finish in time.", 60000));
    Picture("resonance-timed-out");
    ASSERT_TRUE(Answer("OK"));
    // The hung command has not ended on the drive, so End must still be offered after the message
    // is answered.
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, R::IDC_RES_END); }, kLong, "End"));
}

TUNING_JOURNEY(TuningConfigurationPutsBackARefusedBatch, WithoutSystemManager()) {
    using C = scope::CPP_TuningConfiguration;
    OpenTuning("Tuning configuration", C::IDC_TC_STIFFNESS);
    ASSERT_TRUE(WaitFor([&] { return IsEnabled(kSheet, C::IDC_TC_FILTER1); }, kLong, "the presets"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_TRUE(Choose(kSheet, C::IDC_TC_STIFFNESS, "High"));
    ASSERT_TRUE(Choose(kSheet, C::IDC_TC_FILTER1, "Low-pass 1000 Hz"));
    // Counted after both choices, so the lines checked below come from Recalc onwards.
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kSheet, "Recalc"));
    ASSERT_TRUE(WaitForMessage("Error 0x", kLong));
    Picture("tuning-configuration-refused");
    ASSERT_TRUE(Answer("OK"));
    // Stiffness 2 is the value from before the edit. The batch writes 3, the drive answers the
    // filter's 2 with "range", and the accepted stiffness is then written back as 2.
    EXPECT_TRUE(
        WaitFor([&] { return Has(Lines(DriveWrites(), before), "TO_Stiffness 2 ok"); }, kLong, "put back"));
    // Taken after the put-back was seen, so the same list also holds the accepted stiffness and
    // the refused filter.
    const std::vector<std::string> lines = Lines(DriveWrites(), before);
    EXPECT_TRUE(Has(lines, "TO_Stiffness 3 ok")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "TO_Filtro1 2 range"));
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    Picture("tuning-configuration-cancelled");
}
