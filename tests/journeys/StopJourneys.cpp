// A Stop at the worst step of each motion page whose own Stop no other journey walks, through the
// whole program: the run started as the user starts it, its worst step (the one after which a stop
// that comes late costs most: the drive enabled with the reference still to come, the axis turning,
// the drive's own command running) seen reaching the drive, then the page's Stop, End or Disable.
// After the stop's own writes nothing of the run reaches the drive, the drive ends disabled or at
// rest, the page says what it did, and nobody is asked anything: nothing went wrong.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "scope/GainsCalcPage.h"
#include "scope/OscStimulusPage.h"
#include "scope/TuningCurrentPage.h"
#include "scope/TuningMotionPage.h"
#include "setup/AutophasePage.h"
#include "setup/PhasingPage.h"
#include "setup/ProfileTestPage.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

constexpr const char* kSetup = "Drive Setup";
constexpr const char* kTuning = "Oscilloscope - ";

// One page's run, its worst step and its stop.
struct StopRow {
    JourneyOptions options;
    bool setupSheet = true;  // Drive > Drive setup... (else Tools > Tuning...)
    const char* tab = "";
    std::vector<std::pair<int, std::string>> typed;  // fields typed before the start
    int startId = 0;
    const char* question = "";  // the start's question, answered Yes ("" none)
    // The worst step: this write taken by the drive ("NAME VALUE ok"), and then the drive in this
    // state (a variable and its value; "" none) and enabled or not.
    const char* step = "";
    const char* stateVariable = "";
    int64_t stateValue = 0;
    bool enabled = true;
    int stopId = 0;
    // The stop's own writes, in order (the watchdog's refreshes left out).
    std::vector<std::string> stopWrites;
    // What the page then says (a control and the start of its text; 0 none).
    int textId = 0;
    const char* text = "";
    // A keep-alive of the drive's command ends with the stop.
    bool command = false;
};

JourneyOptions Options(std::vector<std::string> args, const std::string& kind = {},
                       const std::string& description = "1234_2_3_1.xml") {
    JourneyOptions options;
    options.driveArgs = std::move(args);
    options.driveKind = kind;
    options.description = description;
    return options;
}

// A drive without system-manager commands.
JourneyOptions WithoutSystemManager(std::vector<std::string> args) {
    JourneyOptions options = Options(std::move(args));
    options.descriptionName = "1234_2_3_1.xml";
    options.descriptionEdits = {{"name=\"SystemManagerCommand\"", "name=\"SystemManagerCommandOff\""}};
    return options;
}

std::vector<std::string> Names(const std::vector<DriveWrite>& all, size_t from) {
    std::vector<std::string> names;
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].name != "ResetWatchDogTimeOut") names.push_back(all[i].name + " " + all[i].value);
    return names;
}

size_t Find(const std::vector<DriveWrite>& all, size_t from, const std::string& line) {
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].name + " " + all[i].value + " " + all[i].result == line) return i;
    return all.size();
}

}  // namespace

class StopAtTheWorstStep : public Journey {
  protected:
    void Walk(const StopRow& row) {
        const char* sheet = row.setupSheet ? kSetup : kTuning;
        ASSERT_TRUE(row.setupSheet ? ConnectOverSerial() : ConnectOverTcp());
        ASSERT_TRUE(Menu(row.setupSheet ? std::vector<std::string>{"Drive", "Drive setup..."}
                                        : std::vector<std::string>{"Tools", "Tuning..."}));
        ASSERT_TRUE(WaitForWindow(sheet, kLong));
        ASSERT_TRUE(Tab(sheet, row.tab));
        ASSERT_TRUE(WaitFor([&] { return IsShown(sheet, row.startId) && IsEnabled(sheet, row.startId); },
                            kLong, std::string("Start of ") + row.tab));
        for (const auto& [id, text] : row.typed) ASSERT_TRUE(Type(sheet, id, text)) << id;
        const size_t before = DriveWrites().size();
        ASSERT_TRUE(ClickId(sheet, row.startId));
        if (*row.question != '\0') {
            ASSERT_TRUE(WaitForMessage(row.question, kLong));
            ASSERT_TRUE(Answer("Yes"));
        }
        // The worst step has reached the drive, and the drive is where that step puts it.
        ASSERT_TRUE(WaitFor([&] { return Find(DriveWrites(), before, row.step) < DriveWrites().size(); },
                            kLong, std::string("the step ") + row.step))
            << ::testing::PrintToString(Names(DriveWrites(), before));
        if (*row.stateVariable != '\0') {
            ASSERT_TRUE(WaitForDrive(row.stateVariable, [&](int64_t v) { return v == row.stateValue; }));
        }
        if (row.enabled) {
            ASSERT_TRUE(WaitForDrive("statusword", IsOperationEnabled));
        }
        Picture("at-the-step");
        const size_t stopped = DriveWrites().size();
        ASSERT_TRUE(ClickId(sheet, row.stopId));
        ASSERT_TRUE(WaitFor([&] { return Names(DriveWrites(), stopped).size() >= row.stopWrites.size(); },
                            kLong, "the stop's writes"))
            << ::testing::PrintToString(Names(DriveWrites(), stopped));
        if (row.textId != 0) {
            EXPECT_TRUE(WaitForText(
                sheet, row.textId, [&](const std::string& t) { return t.rfind(row.text, 0) == 0; }, kLong,
                "the page says what it did"));
        }
        Picture("stopped");
        ExpectQuiet(row.tab, "the stop", !row.setupSheet || row.enabled, 3000);
        // The stop's writes and nothing else, then or since.
        const std::vector<DriveWrite> all = DriveWrites();
        EXPECT_EQ(Names(all, stopped), row.stopWrites)
            << "before: " << ::testing::PrintToString(Names(all, before));
        if (row.command) {
            // Nothing keeps the ended command alive.
            size_t last = stopped;
            for (size_t i = stopped; i < all.size(); ++i)
                if (all[i].name != "ResetWatchDogTimeOut") last = i;
            for (size_t i = last + 1; i < all.size(); ++i)
                EXPECT_NE(all[i].name, "ResetWatchDogTimeOut") << "a keep-alive after the stop";
        }
        EXPECT_FALSE(IsOperationEnabled(Drive("statusword").value_or(0)) && row.enabled &&
                     Drive("SystemManagerCommand").value_or(0) != 0)
            << "the drive still runs its command enabled";
        EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
        EXPECT_TRUE(WaitFor([&] { return IsEnabled(sheet, row.startId); }, kLong, "ready again"));
    }
};

#define STOP_JOURNEY(name, ...)                                                              \
    static const StopRow stop_row_##name{__VA_ARGS__};                                       \
    static const ::journey::RegisterOptions stop_options_##name("StopAtTheWorstStep." #name, \
                                                                stop_row_##name.options);    \
    TEST_F(StopAtTheWorstStep, name) {                                                       \
        Walk(stop_row_##name);                                                               \
    }

// ---------------------------------------------------------------- the drive setup sheet

// The profile tests: the test's command taken and its parameters written, the reference still to
// come (the drive never says it waits for it): a late stop let the reference, which moves the
// axis, go out after the stop.
STOP_JOURNEY(PolarityTestStoppedBeforeItsReference,
             Options({"--inject", "no-wait-status=SYS_CV_TN_MANUAL_PRF_POS_OL"}), true, "Polarity", {},
             setup::IDC_PT_START, "", "TestProfileDwell 500 ok", "", 0, false, setup::IDC_PT_STOP,
             {"RefSelector 0", "controlword 0"}, setup::IDC_PT_INFORMATION, "Test stopped")

STOP_JOURNEY(AxisScalingTestStoppedBeforeItsReference,
             Options({"--inject", "no-wait-status=SYS_CV_TN_MANUAL_PROFILE_POSITION"}, "", "2345_1_0_0.xml"),
             true, "Axis scaling", {}, setup::IDC_PT_START, "",
             "Control.Tuning.FunctionGenerator.ProfileDwell 500 ok", "", 0, false, setup::IDC_PT_STOP,
             {"Control.Tuning.FunctionGenerator.ProfileType 0", "controlword 0"}, setup::IDC_PT_INFORMATION,
             "Test stopped")

// The stepper's direction test while the axis turns: its watch reads on, and a late stop let the
// mode the test set go back after the stop.
STOP_JOURNEY(DirectionTestStoppedWhileTheAxisTurns, Options({}, "stepper"), true, "Phase / Direction",
             {{setup::IDC_AP_RELATIVE_POSITION, "100000"}}, setup::IDC_AP_POS, "Continue?",
             "TuningRegulatorCommand 91 ok", "", 0, true, setup::IDC_AP_STOP_DIRECTION,
             {"TuningRegulatorCommand 0"}, setup::IDC_AP_DIRECTION_RESULT, "Stopped:")

// The phasing test holding its angle, the drive enabled by its command.
STOP_JOURNEY(PhasingTestDisabledWhileItHoldsTheAngle, Options({"--inject", "value=SensorCode:4"}), true,
             "Phasing", {{setup::IDC_PH_TEST_ANGLE, "30"}}, setup::IDC_PH_TEST_START, "",
             "SystemManagerCommand 602 ok", "", 0, true, setup::IDC_PH_TEST_DISABLE, {"controlword 0"},
             setup::IDC_PH_INFORMATION, "Drive disabled.")

// ---------------------------------------------------------------- the tuning sheet

// The interactive tuning while the drive tunes (one that runs until it is ended): a late stop let
// the loop settings and the hand-over to the function generator follow.
STOP_JOURNEY(InteractiveTuningStoppedWhileTheDriveTunes, WithoutSystemManager({"--inject", "endless-move"}),
             false, "Tuning motion", {}, scope::CPP_TuningMotion::IDC_TM_INTERACTIVE,
             "PLC internal program will be stopped.", "TuningRegulatorCommand 2 ok", "Autotuning_State", 1,
             true, scope::CPP_TuningMotion::IDC_TM_STOP,
             {"ModeOfOperation -127", "TuningRegulatorCommand 0", "controlword 0"})

// The current loop estimator while the drive estimates (an estimation that never ends): a late
// stop let the worker's keep-alive and its reading of the result follow.
STOP_JOURNEY(CurrentLoopEstimatorDisabledWhileItEstimates,
             Options({"--inject", "hang=SYS_CV_TN_STIMATORE_RL"}), false, "Tuning current", {},
             scope::CPP_TuningCurrent::IDC_CUR_START, "The motor will be moved for about half a pole step.",
             "SystemManagerCommand 1002 ok", "SystemManagerCommand", 1002, false,
             scope::CPP_TuningCurrent::IDC_CUR_DISABLE, {"controlword 0", "SystemManagerCommand 1100"}, 0, "",
             true)

// The gains calculation while the drive computes (a recalculation that never ends): the page's End
// could not be pressed until the drive's command ended, and the command was kept alive after it.
STOP_JOURNEY(GainsCalculationEndedWhileTheDriveComputes, Options({"--inject", "hang=SYS_CV_TN_FACTORY_LOOP"}),
             false, "Gains calculation", {}, scope::CPP_GainsCalc::IDC_GC_CALCULATE, "",
             "SystemManagerCommand 1006 ok", "SystemManagerCommand", 1006, false,
             scope::CPP_GainsCalc::IDC_GC_END, {"SystemManagerCommand 1100"}, 0, "", true)

// The gains page's defaults while the drive sets them (a command that never ends): End could not be
// pressed, and the window waited on the drive, until the drive's command ended.
STOP_JOURNEY(GainsDefaultsEndedWhileTheDriveSetsThem,
             Options({"--inject", "hang=SYS_CV_TN_FACTORY_LOOP_TUNING"}), false, "Gains calculation", {},
             scope::CPP_GainsCalc::IDC_GC_DEFAULTS, "", "SystemManagerCommand 1503 ok",
             "SystemManagerCommand", 1503, false, scope::CPP_GainsCalc::IDC_GC_END,
             {"SystemManagerCommand 1100"}, 0, "", false)
