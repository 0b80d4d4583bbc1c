// The motion tests of the drive setup sheet as a user runs them against the simulated drive: the
// phase/direction test of a stepper drive, the axis scaling of an integrated motor, the polarity
// test and the feedback sensor phasing of a servo drive. Each runs to its end, then is ended
// mid-move by its own stop, by Drive > Drive disable and by closing the sheet: the drive stops, the
// page says so, and nothing reaches the drive after the stop.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "setup/AutophasePage.h"
#include "setup/AxisScalingPage.h"
#include "setup/DriveSetupSheet.h"
#include "setup/PhasingPage.h"
#include "setup/PolarityPage.h"
#include "setup/ProfileTestPage.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

constexpr const char* kSheet = "Drive Setup";

// The writes of the page, without the system manager's keep-alive of its running command.
std::vector<std::string> Names(const std::vector<DriveWrite>& all, size_t from) {
    std::vector<std::string> names;
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].name != "ResetWatchDogTimeOut") names.push_back(all[i].name + " " + all[i].value);
    return names;
}

bool Starts(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

JourneyOptions Kind(const std::string& kind, std::vector<std::string> args = {}) {
    JourneyOptions options;
    options.driveKind = kind;
    options.driveArgs = std::move(args);
    return options;
}

// The test's distance made long (a move the user stops before its end).
JourneyOptions LongTest(const std::string& description, const std::string& variable) {
    JourneyOptions options;
    options.description = description;
    options.descriptionName = description;
    options.descriptionEdits = {{"name=\"" + variable + "\" ua=\"PositionUnits\" default=\"rule0\"",
                                 "name=\"" + variable + "\" ua=\"PositionUnits\" default=\"400000\""}};
    return options;
}

JourneyOptions Integrated() {
    JourneyOptions options;
    options.description = "2345_1_0_0.xml";
    return options;
}

JourneyOptions HallSensor() {
    JourneyOptions options;
    options.driveArgs = {"--inject", "value=SensorCode:4"};
    return options;
}

}  // namespace

// A fixture whose rows end a motion each way and check what reached the drive.
class MotionTests : public Journey {
  protected:
    void OpenPage(const std::string& tab, int shownId) {
        ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
        ASSERT_TRUE(WaitForWindow(kSheet, kLong));
        ASSERT_TRUE(Tab(kSheet, tab));
        ASSERT_TRUE(WaitFor([&] { return IsShown(kSheet, shownId); }, kLong, "the page " + tab));
    }
    bool Moving() { return WaitForDrive("statusword", IsOperationEnabled, kLong); }
    // The profile test started and the drive running its reference.
    void StartProfileTest(const std::string& reference) {
        ASSERT_TRUE(ClickId(kSheet, setup::IDC_PT_START));
        ASSERT_TRUE(
            WaitFor([&] { return !IsEnabled(kSheet, setup::IDC_PT_START); }, kLong, "the test under way"));
        ASSERT_TRUE(WaitForDrive(reference, [](int64_t v) { return v == 1; }));
    }
    enum class Way { Stop, DriveDisable, CloseSheet };
    // The running profile test ended that way: what the page says, what the drive got.
    void EndProfileTest(Way way, const std::string& reference, const std::string& picture) {
        const std::string stopped = "Test stopped: the reference was cleared and the drive disabled.";
        std::vector<std::string> expected = {reference + " 0", "controlword 0"};
        const size_t before = DriveWrites().size();
        switch (way) {
            case Way::Stop:
                ASSERT_TRUE(ClickId(kSheet, setup::IDC_PT_STOP));
                EXPECT_TRUE(WaitForText(
                    kSheet, setup::IDC_PT_INFORMATION, [&](const std::string& t) { return t == stopped; },
                    kLong, "the page says it stopped"));
                Picture(picture);
                break;
            case Way::DriveDisable:
                ASSERT_TRUE(Menu({"Drive", "Drive disable"}));
                EXPECT_TRUE(WaitForText(
                    kSheet, setup::IDC_PT_INFORMATION,
                    [](const std::string& t) { return t == "The drive was disabled."; }, kLong,
                    "the page says the drive was disabled"));
                Picture(picture);
                expected = {"controlword 0"};
                break;
            case Way::CloseSheet:
                ASSERT_TRUE(MouseClick(kSheet, "Close"));
                ASSERT_TRUE(WaitForMessage(stopped, kLong));
                Picture(picture);
                ASSERT_TRUE(Answer("OK"));
                EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
                break;
        }
        EXPECT_EQ(Names(DriveWrites(), before), expected);
        ExpectStoppedAndQuiet(picture);
        if (way != Way::CloseSheet) {
            EXPECT_TRUE(IsEnabled(kSheet, setup::IDC_PT_START)) << "ready for another test";
        }
    }
    // The drive disabled, and nothing written after the stop's writes.
    void ExpectStoppedAndQuiet(const std::string& what) { ExpectQuiet(what, "the stop", true); }
    // The polarity test ended by `button` while its drive is silent, over TCP or the serial port.
    void StopOnASilentDrive(bool overTcp, int button);
    // The loss prompt comes, the one message in front of the sheet.
    void LossPromptAlone() {
        ASSERT_TRUE(WaitForPrompt(kSheet, "Target disconnected", "", kLong));
        std::vector<std::string> dialogs;
        for (const ShownWindow& w : Windows())
            if (!w.busy && (w.kind == "message" || (w.kind == "dialog" && w.title.rfind(kSheet, 0) != 0)))
                dialogs.push_back(w.title);
        EXPECT_EQ(dialogs, std::vector<std::string>{"Target disconnected"}) << "one message";
    }
    // A stepper's direction test over `distance`, under way.
    void StartDirectionTest(const std::string& distance) {
        ASSERT_TRUE(ConnectOverSerial());
        ASSERT_NO_FATAL_FAILURE(OpenPage("Phase / Direction", setup::IDC_AP_POS));
        ASSERT_TRUE(Type(kSheet, setup::IDC_AP_RELATIVE_POSITION, distance));
        ASSERT_TRUE(ClickId(kSheet, setup::IDC_AP_POS));
        ASSERT_TRUE(WaitForMessage("Continue?", kLong));
        ASSERT_TRUE(Answer("Yes"));
        ASSERT_TRUE(Moving());
        ASSERT_TRUE(WaitFor([&] { return !IsEnabled(kSheet, setup::IDC_AP_FORWARD); }, kLong,
                            "the direction waiting for the test"));
    }
};

#define MOTION_JOURNEY(name, options)                                                     \
    static const ::journey::RegisterOptions motion_##name("MotionTests." #name, options); \
    TEST_F(MotionTests, name)

// ---------------------------------------------------------------- Phase / Direction (a stepper)

MOTION_JOURNEY(PhaseMoveRunsToItsEndAndIsJudged, Kind("stepper")) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Phase / Direction", setup::IDC_AP_MOVE));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_AP_RELATIVE_POSITION, [](const std::string& t) { return t == "2500"; }, kLong,
        "a quarter of a revolution"));
    Picture("phase_direction");
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_AP_MOVE));
    ASSERT_TRUE(WaitForMessage("At the end of movement the drive will be disabled! Continue?", kLong));
    ASSERT_TRUE(Answer("Yes"));
    ASSERT_TRUE(WaitFor([&] { return IsEnabled(kSheet, setup::IDC_AP_YES); }, kLong, "YES offered"));
    Picture("phase_move_ended");
    EXPECT_EQ(Names(DriveWrites(), before),
              (std::vector<std::string>{"Max_Movement 2500", "Direction_Speed 2500", "Direction_Current 100",
                                        "TuningRegulatorCommand 91"}));
    EXPECT_TRUE(IsSwitchOnDisabled(Drive("statusword").value_or(0))) << "disabled at the end of the move";
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_AP_YES));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_AP_RESULT, [](const std::string& t) { return t == "Phasing OK"; }, kLong,
        "the result"));
    Picture("phasing_ok");
}

// The direction test run to its end after a judged phasing move: the test's end told under
// "Motor direction", the phasing result left as it was, the drive disabled by itself and the page
// ready for another test.
MOTION_JOURNEY(DirectionTestRunsToItsEnd, Kind("stepper")) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Phase / Direction", setup::IDC_AP_NEG));
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_AP_MOVE));
    ASSERT_TRUE(WaitForMessage("Continue?", kLong));
    ASSERT_TRUE(Answer("Yes"));
    ASSERT_TRUE(WaitFor([&] { return IsEnabled(kSheet, setup::IDC_AP_YES); }, kLong, "YES offered"));
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_AP_YES));
    ASSERT_TRUE(WaitForText(
        kSheet, setup::IDC_AP_RESULT, [](const std::string& t) { return t == "Phasing OK"; }, kLong,
        "the phasing result"));
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_AP_NEG));
    ASSERT_TRUE(WaitForMessage("At the end of movement the drive will be disabled! Continue?", kLong));
    ASSERT_TRUE(Answer("Yes"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_AP_DIRECTION_RESULT,
        [](const std::string& t) { return Starts(t, "Direction test ended: the position moved by -2500"); },
        kLong, "the direction test's end"));
    Picture("direction_ended");
    EXPECT_EQ(Text(kSheet, setup::IDC_AP_RESULT), "Phasing OK") << "the phasing result stays its own";
    EXPECT_EQ(Names(DriveWrites(), before),
              (std::vector<std::string>{"Max_Movement 2500", "Direction_Speed 2500", "Direction_Current 100",
                                        "TuningRegulatorCommand 92", "controlword 0"}))
        << "the drive disabled at the end, as the question said";
    ExpectStoppedAndQuiet("the end");
    for (int id : {setup::IDC_AP_NEG, setup::IDC_AP_POS, setup::IDC_AP_MOVE, setup::IDC_AP_FORWARD})
        EXPECT_TRUE(IsEnabled(kSheet, id)) << id << " offered again";
}

MOTION_JOURNEY(PhaseMoveStoppedByItsStop, Kind("stepper")) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Phase / Direction", setup::IDC_AP_MOVE));
    ASSERT_TRUE(Type(kSheet, setup::IDC_AP_RELATIVE_POSITION, "100000"));
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_AP_MOVE));
    ASSERT_TRUE(WaitForMessage("Continue?", kLong));
    ASSERT_TRUE(Answer("Yes"));
    ASSERT_TRUE(Moving());
    ASSERT_TRUE(
        WaitFor([&] { return !IsEnabled(kSheet, setup::IDC_AP_MOVE); }, kLong, "the page's move under way"));
    Picture("phase_moving");
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_AP_STOP_MOVE));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_AP_RESULT, [](const std::string& t) { return Starts(t, "Stopped:"); }, kLong,
        "the page says it stopped"));
    Picture("phase_stopped");
    EXPECT_EQ(Names(DriveWrites(), before), std::vector<std::string>{"TuningRegulatorCommand 0"});
    ExpectStoppedAndQuiet("STOP");
    EXPECT_TRUE(IsEnabled(kSheet, setup::IDC_AP_MOVE)) << "ready for another test";
}

MOTION_JOURNEY(DirectionTestEndedByDriveDisable, Kind("stepper")) {
    ASSERT_NO_FATAL_FAILURE(StartDirectionTest("100000"));
    Picture("direction_moving");
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(Menu({"Drive", "Drive disable"}));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_AP_DIRECTION_RESULT,
        [](const std::string& t) { return t == "Test stopped: the drive was disabled."; }, kLong,
        "the page says the test was ended by the disable"));
    Picture("direction_disabled");
    EXPECT_EQ(Text(kSheet, setup::IDC_AP_RESULT), "") << "nothing under the phasing move";
    EXPECT_EQ(Names(DriveWrites(), before), std::vector<std::string>{"controlword 0"});
    ExpectStoppedAndQuiet("Drive disable");
    EXPECT_TRUE(IsEnabled(kSheet, setup::IDC_AP_FORWARD));
}

MOTION_JOURNEY(PhaseMoveEndedByClosingTheSheet, Kind("stepper")) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Phase / Direction", setup::IDC_AP_MOVE));
    ASSERT_TRUE(Type(kSheet, setup::IDC_AP_RELATIVE_POSITION, "100000"));
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_AP_MOVE));
    ASSERT_TRUE(WaitForMessage("Continue?", kLong));
    ASSERT_TRUE(Answer("Yes"));
    ASSERT_TRUE(Moving());
    ASSERT_TRUE(
        WaitFor([&] { return !IsEnabled(kSheet, setup::IDC_AP_MOVE); }, kLong, "the page's move under way"));
    Picture("phase_moving");
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    ASSERT_TRUE(WaitForMessage("Stopped:", kLong));
    Picture("phase_closed");
    ASSERT_TRUE(Answer("OK"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
    EXPECT_EQ(Names(DriveWrites(), before), std::vector<std::string>{"TuningRegulatorCommand 0"});
    ExpectStoppedAndQuiet("close");
}

// ---------------------------------------------------------------- Axis scaling (an integrated motor)

MOTION_JOURNEY(AxisScalingTestRunsToItsEnd, Integrated()) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Axis scaling", setup::IDC_PT_START));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_AS_RESOLUTION, [](const std::string& t) { return t == "10000"; }, kLong,
        "the resolution"));
    EXPECT_EQ(Items(kSheet, setup::IDC_PT_GRID).front(), "Distance | 10000 | inc");
    Picture("axis_scaling");
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_PT_START));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_PT_INFORMATION,
        [](const std::string& t) { return t == "Test ended: the drive was disabled."; }, kLong,
        "the test's end"));
    Picture("axis_scaling_ended");
    const std::vector<std::string> written = Names(DriveWrites(), before);
    ASSERT_EQ(written.size(), 7u) << ::testing::PrintToString(written);
    EXPECT_EQ(written[0], "SystemManagerCommand 1011");
    EXPECT_EQ(written[1], "Control.Tuning.FunctionGenerator.ProfilePosition 10000");
    EXPECT_EQ(written[4], "Control.Tuning.FunctionGenerator.ProfileDwell 500");
    EXPECT_EQ(written[5], "Control.Tuning.FunctionGenerator.ProfileType 1");
    EXPECT_EQ(written[6], "controlword 0");
    ExpectStoppedAndQuiet("the end");
}

MOTION_JOURNEY(AxisScalingTestStoppedByItsStop,
               LongTest("2345_1_0_0.xml", "Control.Tuning.FunctionGenerator.ProfilePosition")) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Axis scaling", setup::IDC_PT_START));
    ASSERT_NO_FATAL_FAILURE(StartProfileTest("Control.Tuning.FunctionGenerator.ProfileType"));
    Picture("axis_scaling_moving");
    EndProfileTest(Way::Stop, "Control.Tuning.FunctionGenerator.ProfileType", "axis_scaling_stopped");
}

MOTION_JOURNEY(AxisScalingTestEndedByDriveDisable,
               LongTest("2345_1_0_0.xml", "Control.Tuning.FunctionGenerator.ProfilePosition")) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Axis scaling", setup::IDC_PT_START));
    ASSERT_NO_FATAL_FAILURE(StartProfileTest("Control.Tuning.FunctionGenerator.ProfileType"));
    Picture("axis_scaling_moving");
    EndProfileTest(Way::DriveDisable, "Control.Tuning.FunctionGenerator.ProfileType",
                   "axis_scaling_disabled");
}

MOTION_JOURNEY(AxisScalingTestEndedByClosingTheSheet,
               LongTest("2345_1_0_0.xml", "Control.Tuning.FunctionGenerator.ProfilePosition")) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Axis scaling", setup::IDC_PT_START));
    ASSERT_NO_FATAL_FAILURE(StartProfileTest("Control.Tuning.FunctionGenerator.ProfileType"));
    Picture("axis_scaling_moving");
    EndProfileTest(Way::CloseSheet, "Control.Tuning.FunctionGenerator.ProfileType", "axis_scaling_closed");
}

// ---------------------------------------------------------------- Polarity (a servo drive)

MOTION_JOURNEY(PolarityTestRunsToItsEnd, JourneyOptions{}) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Polarity", setup::IDC_PT_START));
    EXPECT_EQ(Items(kSheet, setup::IDC_PT_GRID).back(), "Dwell time | 0.5 | s");
    Picture("polarity");
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_PT_START));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_PT_INFORMATION,
        [](const std::string& t) { return t == "Test ended: the drive was disabled."; }, kLong,
        "the test's end"));
    Picture("polarity_ended");
    const std::vector<std::string> written = Names(DriveWrites(), before);
    ASSERT_EQ(written.size(), 7u) << ::testing::PrintToString(written);
    EXPECT_EQ(written[0], "SystemManagerCommand 1012");
    EXPECT_EQ(written[1], "TestProfilePosition 10000");
    EXPECT_EQ(written[5], "RefSelector 1");
    EXPECT_EQ(written[6], "controlword 0");
    ExpectStoppedAndQuiet("the end");
}

MOTION_JOURNEY(PolarityTestStoppedByItsStop, LongTest("1234_2_3_1.xml", "TestProfilePosition")) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Polarity", setup::IDC_PT_START));
    ASSERT_NO_FATAL_FAILURE(StartProfileTest("RefSelector"));
    Picture("polarity_moving");
    EndProfileTest(Way::Stop, "RefSelector", "polarity_stopped");
}

MOTION_JOURNEY(PolarityTestEndedByDriveDisable, LongTest("1234_2_3_1.xml", "TestProfilePosition")) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Polarity", setup::IDC_PT_START));
    ASSERT_NO_FATAL_FAILURE(StartProfileTest("RefSelector"));
    Picture("polarity_moving");
    EndProfileTest(Way::DriveDisable, "RefSelector", "polarity_disabled");
}

MOTION_JOURNEY(PolarityTestEndedByClosingTheSheet, LongTest("1234_2_3_1.xml", "TestProfilePosition")) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Polarity", setup::IDC_PT_START));
    ASSERT_NO_FATAL_FAILURE(StartProfileTest("RefSelector"));
    Picture("polarity_moving");
    EndProfileTest(Way::CloseSheet, "RefSelector", "polarity_closed");
}

// The connection or the program ended while the motor turns: by File > New connection, File > Exit
// and a termination signal (the session ending, a kill). The test stops as when its sheet closes,
// while the program still holds the drive.
MOTION_JOURNEY(PolarityTestEndedByTheConnectionsEnd, LongTest("1234_2_3_1.xml", "TestProfilePosition")) {
    const std::string stopped = "Test stopped: the reference was cleared and the drive disabled.";
    const struct {
        const char* way;
        bool restarts;  // the program ends and starts again
        std::function<bool()> end;
    } rows[] = {
        // The user is told of the stop on the way.
        {"File > New connection", false,
         [&] {
             return Menu({"File", "New connection..."}) &&
                    WaitForMessage("Would you like to make a new connection?", kLong) && Answer("OK") &&
                    WaitForMessage(stopped, kLong) && Answer("OK") && WaitForWindow("Device connection");
         }},
        // Its answer ends the program.
        {"File > Exit", true,
         [&] {
             return Menu({"File", "Exit"}) && WaitForMessage(stopped, kLong) && PressAnswer("OK");
         }},
        {"a termination signal", true, [] { return ::kill(::getpid(), SIGTERM) == 0; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.way);
        ASSERT_TRUE(ConnectOverSerial());
        ASSERT_NO_FATAL_FAILURE(OpenPage("Polarity", setup::IDC_PT_START));
        ASSERT_NO_FATAL_FAILURE(StartProfileTest("RefSelector"));
        const size_t before = DriveWrites().size();
        ASSERT_TRUE(row.restarts ? RestartProgram(row.end) : row.end());
        EXPECT_EQ(Names(DriveWrites(), before), (std::vector<std::string>{"RefSelector 0", "controlword 0"}));
        ExpectStoppedAndQuiet(row.way);
    }
}

// The drive falls silent while the test moves the motor (its wires open, answering nothing), and
// the user presses Stop or Disable at once. The page tells it in the words of every motion page
// after one try, with the loss prompt alone in front of the sheet: the stop the drive did not get
// stays pending instead of being tried again and again. Once it answers and the user retries, the
// pending stop disables it, and the user reads that it was stopped late.
void MotionTests::StopOnASilentDrive(bool overTcp, int button) {
    ASSERT_TRUE(overTcp ? ConnectOverTcp() : ConnectOverSerial());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Polarity", setup::IDC_PT_START));
    ASSERT_NO_FATAL_FAILURE(StartProfileTest("RefSelector"));
    const size_t before = DriveWrites().size();
    drive().Silence();
    const auto silent = std::chrono::steady_clock::now();
    ASSERT_TRUE(ClickId(kSheet, button));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_PT_INFORMATION,
        [](const std::string& text) { return Starts(text, "The drive stopped answering"); }, kLong,
        "the page says the drive stopped answering"));
    // For whoever looks: the page is told after one try of the stop (its bound is the unit table's).
    std::printf("the page told the silent drive after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - silent)
                                           .count()));
    ASSERT_NO_FATAL_FAILURE(LossPromptAlone());
    // What can no longer be read says so, never the last state read.
    for (const int id :
         std::initializer_list<int>{setup::IDC_PT_STATE, setup::IDC_PT_POSITION, setup::IDC_POL_PHASING})
        EXPECT_TRUE(WaitForText(
            kSheet, id, [](const std::string& t) { return t == "read error"; }, kLong,
            "field " + std::to_string(id) + " unread"));
    Picture("polarity_stopped_silent");
    ASSERT_NO_FATAL_FAILURE(RetryAndToldStoppedLate(kSheet, "polarity_stopped_late"));
    const std::vector<std::string> written = Names(DriveWrites(), before);
    EXPECT_NE(std::find(written.begin(), written.end(), "controlword 0"), written.end())
        << ::testing::PrintToString(written);
    ExpectStoppedAndQuiet("the pending stop");
    EXPECT_TRUE(IsEnabled(kSheet, setup::IDC_PT_START)) << "ready for another test";
}

MOTION_JOURNEY(PolarityTestStoppedWhileTheDriveIsSilent, LongTest("1234_2_3_1.xml", "TestProfilePosition")) {
    StopOnASilentDrive(false, setup::IDC_PT_STOP);
}

MOTION_JOURNEY(PolarityTestDisabledWhileTheDriveIsSilentOverTcp,
               LongTest("1234_2_3_1.xml", "TestProfilePosition")) {
    StopOnASilentDrive(true, setup::IDC_PT_DISABLE);
}

// ---------------------------------------------------------------- Phasing (a servo drive with Hall sensors)

MOTION_JOURNEY(SensorPhasingRunsToItsEnd, HallSensor()) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Phasing", setup::IDC_PH_START));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_PH_SENSOR,
        [](const std::string& t) { return t == "Incremental encoder and Hall sensors"; }, kLong,
        "the sensor"));
    EXPECT_TRUE(IsShown(kSheet, setup::IDC_PH_LAMP_U));
    Picture("phasing");
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_PH_START));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_PH_STATUS, [](const std::string& t) { return t == "Phasing in progress"; }, kLong,
        "the run"));
    Picture("phasing_running");
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_PH_STATUS, [](const std::string& t) { return t == "Phased"; }, kLong, "the end"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_PH_HALL_STATUS, [](const std::string& t) { return t == "Hall sensors aligned"; },
        kLong, "the Hall sensors aligned"));
    Picture("phased");
    EXPECT_EQ(Names(DriveWrites(), before), std::vector<std::string>{"SystemManagerCommand 600"});
    ExpectStoppedAndQuiet("the end");
}

// The phasing test run to its end: the drive holds the typed angle, reports the angle error and
// disables itself; the page shows both and offers the test again.
MOTION_JOURNEY(PhasingTestRunsToItsEnd, HallSensor()) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Phasing", setup::IDC_PH_TEST_START));
    ASSERT_TRUE(Type(kSheet, setup::IDC_PH_TEST_ANGLE, "30"));
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_PH_TEST_START));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_PH_STATUS, [](const std::string& t) { return t == "Phasing test done"; }, kLong,
        "the test's end"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_PH_ANGLE_ERROR, [](const std::string& t) { return t == "12.3"; }, kLong,
        "the angle error"));
    Picture("phasing_test_done");
    EXPECT_EQ(Names(DriveWrites(), before),
              (std::vector<std::string>{"SensorPhasingAngleTest 300", "SystemManagerCommand 602"}));
    EXPECT_EQ(Drive("SensorPhasingAngleTest"), 300);
    ExpectStoppedAndQuiet("the end");
    EXPECT_TRUE(IsEnabled(kSheet, setup::IDC_PH_TEST_START)) << "offered again";
    EXPECT_EQ(Messages(), std::vector<std::string>{}) << "nobody asked anything";
}

MOTION_JOURNEY(SensorPhasingStoppedByItsDisable, HallSensor()) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Phasing", setup::IDC_PH_START));
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_PH_START));
    ASSERT_TRUE(Moving());
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_PH_DISABLE));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_PH_STATUS, [](const std::string& t) { return t == "Phasing aborted"; }, kLong,
        "the run aborted"));
    EXPECT_EQ(Text(kSheet, setup::IDC_PH_INFORMATION), "Drive disabled.");
    Picture("phasing_disabled");
    EXPECT_EQ(Names(DriveWrites(), before), std::vector<std::string>{"controlword 0"});
    ExpectStoppedAndQuiet("Disable");
}

MOTION_JOURNEY(SensorPhasingEndedByDriveDisable, HallSensor()) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Phasing", setup::IDC_PH_START));
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_PH_START));
    ASSERT_TRUE(Moving());
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(Menu({"Drive", "Drive disable"}));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_PH_STATUS, [](const std::string& t) { return t == "Phasing aborted"; }, kLong,
        "the run aborted"));
    Picture("phasing_drive_disable");
    EXPECT_EQ(Names(DriveWrites(), before), std::vector<std::string>{"controlword 0"});
    ExpectStoppedAndQuiet("Drive disable");
}

MOTION_JOURNEY(SensorPhasingEndedByClosingTheSheet, HallSensor()) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Phasing", setup::IDC_PH_START));
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_PH_START));
    ASSERT_TRUE(Moving());
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    ASSERT_TRUE(WaitForMessage("Drive disabled.", kLong));
    Picture("phasing_closed");
    ASSERT_TRUE(Answer("OK"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
    EXPECT_EQ(Names(DriveWrites(), before), std::vector<std::string>{"controlword 0"});
    ExpectStoppedAndQuiet("close");
}

// The drive falls silent while it phases its sensor, and the user presses Disable at once: told in
// the words of every motion page, the loss prompt alone in front of the sheet, no field of the page
// left showing what the drive said before. Once it answers and the user retries, the pending stop
// disables it, and the user reads that it was stopped late.
MOTION_JOURNEY(SensorPhasingDisabledWhileTheDriveIsSilent, HallSensor()) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Phasing", setup::IDC_PH_START));
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_PH_START));
    ASSERT_TRUE(Moving());
    ASSERT_TRUE(WaitForText(
        kSheet, setup::IDC_PH_STATUS, [](const std::string& t) { return t == "Phasing in progress"; }, kLong,
        "the run"));
    // Every field the page keeps fresh from the drive, as shown for this sensor.
    std::vector<int> read;
    for (const int id : {setup::IDC_PH_STATUS, setup::IDC_PH_ANGLE_ERROR, setup::IDC_PH_HALL_STATUS,
                         setup::IDC_PH_RESOLUTION, setup::IDC_PH_WINDOW, setup::IDC_PH_RESOLUTION_USER,
                         setup::IDC_PH_OFFSET_USER, setup::IDC_PH_WINDOW_USER})
        if (IsShown(kSheet, id)) read.push_back(id);
    EXPECT_GE(read.size(), 5u) << "the Hall sensor's fields shown";
    const std::initializer_list<int> lamps = {setup::IDC_PH_LAMP_U, setup::IDC_PH_LAMP_V,
                                              setup::IDC_PH_LAMP_W};
    for (const int id : lamps)
        EXPECT_TRUE(WaitFor([&] { return PictureColour(kSheet, id).has_value(); }, kLong,
                            "Hall lamp " + std::to_string(id) + " shown"));
    // The dial's commanded angle, a green line.
    constexpr uint32_t kCommandedLine = 0x008000;
    EXPECT_TRUE(WaitFor([&] { return PixelsOf(kSheet, setup::IDC_PH_DIAL, kCommandedLine) > 0; }, kLong,
                        "the dial's angles drawn"));
    const size_t before = DriveWrites().size();
    drive().Silence();
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_PH_DISABLE));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_PH_INFORMATION,
        [](const std::string& text) { return Starts(text, "The drive stopped answering"); }, kLong,
        "the page says the drive stopped answering"));
    ASSERT_NO_FATAL_FAILURE(LossPromptAlone());
    for (const int id : read)
        EXPECT_TRUE(WaitForText(
            kSheet, id, [](const std::string& t) { return t == "read error"; }, kLong,
            "field " + std::to_string(id) + " unread"));
    EXPECT_TRUE(WaitFor([&] { return PixelsOf(kSheet, setup::IDC_PH_DIAL, kCommandedLine) == 0; }, kLong,
                        "the dial without angles"));
    // A Hall line that can no longer be read is shown neither high nor low.
    for (const int id : lamps)
        EXPECT_TRUE(WaitFor([&] { return !PictureColour(kSheet, id).has_value(); }, kLong,
                            "Hall lamp " + std::to_string(id) + " unread"));
    Picture("phasing_disabled_silent");
    ASSERT_NO_FATAL_FAILURE(RetryAndToldStoppedLate(kSheet));
    const std::vector<std::string> written = Names(DriveWrites(), before);
    EXPECT_NE(std::find(written.begin(), written.end(), "controlword 0"), written.end())
        << ::testing::PrintToString(written);
    ExpectStoppedAndQuiet("the pending stop");
    EXPECT_TRUE(IsEnabled(kSheet, setup::IDC_PH_START)) << "offered again";
}

// The drive falls silent while it phases its sensor (a phasing it would never end by itself), and
// the user only answers the loss prompt: retried once the drive answers, the disable goes first and
// the user reads that the drive was stopped late. The drive phased on after the reconnect before.
MOTION_JOURNEY(SensorPhasingWhoseDriveFallsSilent,
               Kind("", {"--inject", "value=SensorCode:4", "--inject", "hang=SYS_CV_SENSOR_PHASING"})) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Phasing", setup::IDC_PH_START));
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_PH_START));
    ASSERT_TRUE(WaitForText(
        kSheet, setup::IDC_PH_STATUS, [](const std::string& t) { return t == "Phasing in progress"; }, kLong,
        "the run"));
    const size_t before = DriveWrites().size();
    drive().Silence();
    ASSERT_NO_FATAL_FAILURE(LossPromptAlone());
    ASSERT_NO_FATAL_FAILURE(RetryAndToldStoppedLate(kSheet, "phasing_stopped_late"));
    const std::vector<std::string> written = Names(DriveWrites(), before);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front(), "controlword 0") << ::testing::PrintToString(written);
    ExpectStoppedAndQuiet("the pending stop");
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, setup::IDC_PH_START); }, kLong, "offered again"));
    // The drive answers again: no field still says it cannot be read.
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_PH_ANGLE_ERROR, [](const std::string& t) { return t != "read error"; }, kLong,
        "the angle error read again"));
}

// The drive falls silent mid direction test, and the user retries as soon as the loss is told,
// before the page's watch has given the drive up: the test's end and the disable go first, and the
// page says the loss cut the test instead of telling it as one that ended.
MOTION_JOURNEY(DirectionTestWhoseDriveFallsSilent, Kind("stepper")) {
    ASSERT_NO_FATAL_FAILURE(StartDirectionTest("1000000"));
    const size_t before = DriveWrites().size();
    drive().Silence();
    ASSERT_NO_FATAL_FAILURE(LossPromptAlone());
    ASSERT_NO_FATAL_FAILURE(RetryAndToldStoppedLate(kSheet, "direction_stopped_late"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_AP_DIRECTION_RESULT,
        [](const std::string& t) { return t == "Test stopped: the connection to the drive was lost."; },
        kLong, "the page says the loss ended the test"));
    const std::vector<std::string> written = Names(DriveWrites(), before);
    ASSERT_GE(written.size(), 2u) << ::testing::PrintToString(written);
    EXPECT_EQ(std::vector<std::string>(written.begin(), written.begin() + 2),
              (std::vector<std::string>{"TuningRegulatorCommand 0", "controlword 0"}))
        << ::testing::PrintToString(written);
    ExpectStoppedAndQuiet("the pending stop");
    EXPECT_EQ(Drive("TuningRegulatorCommand"), 0);
    EXPECT_TRUE(IsEnabled(kSheet, setup::IDC_AP_FORWARD)) << "offered again";
}

// ---------------------------------------------------------------- the drive misbehaving

// A drive that never stops by itself ignores the test's stop value: the stop disables it.
MOTION_JOURNEY(PolarityTestOnADriveThatNeverStops, Kind("", {"--inject", "endless-move"})) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Polarity", setup::IDC_PT_START));
    ASSERT_NO_FATAL_FAILURE(StartProfileTest("RefSelector"));
    Picture("polarity_endless");
    EndProfileTest(Way::Stop, "RefSelector", "polarity_endless_stopped");
}

// The same for the direction test of a stepper drive: its STOP disables a drive still enabled.
MOTION_JOURNEY(DirectionTestOnADriveThatNeverStops, Kind("stepper", {"--inject", "endless-move"})) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Phase / Direction", setup::IDC_AP_MOVE));
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_AP_MOVE));
    ASSERT_TRUE(WaitForMessage("Continue?", kLong));
    ASSERT_TRUE(Answer("Yes"));
    ASSERT_TRUE(Moving());
    ASSERT_TRUE(
        WaitFor([&] { return !IsEnabled(kSheet, setup::IDC_AP_MOVE); }, kLong, "the page's move under way"));
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_AP_STOP_MOVE));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_AP_RESULT,
        [](const std::string& t) { return Starts(t, "Stopped: the drive was disabled"); }, kLong,
        "the page says it disabled the drive"));
    Picture("phase_endless_stopped");
    EXPECT_EQ(Names(DriveWrites(), before),
              (std::vector<std::string>{"TuningRegulatorCommand 0", "controlword 0"}));
    ExpectStoppedAndQuiet("STOP");
    EXPECT_TRUE(IsEnabled(kSheet, setup::IDC_AP_MOVE)) << "ready for another test";
}

// The drive drops off the wire mid-test (it stops its axis itself): the page says so once, and the
// test can start again once the drive is back.
MOTION_JOURNEY(AxisScalingTestWhoseDriveDropsOff,
               (JourneyOptions{{"--inject", "drop-off-mid-move=800"}, {}, {}, false, "2345_1_0_0.xml"})) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Axis scaling", setup::IDC_PT_START));
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_PT_START));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_PT_INFORMATION,
        [](const std::string& t) { return t.find("stopped answering") != std::string::npos; }, kLong,
        "the page says the drive stopped answering"));
    Picture("axis_scaling_dropped_off");
    EXPECT_LE(Messages().size(), 1u) << ::testing::PrintToString(Messages());
    // The program asks about the lost drive (or, asked from a worker, goes offline by itself); the
    // user goes offline and reads that it did.
    bool asked = false;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLong);
         !asked && std::chrono::steady_clock::now() < until;) {
        asked = WindowShown("Target disconnected");
        const std::vector<std::string> told = Messages();
        if (asked || std::any_of(told.begin(), told.end(), [](const std::string& t) {
                return t.find("Offline mode activated") != std::string::npos;
            }))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (asked) {
        ASSERT_TRUE(Click("Target disconnected", "Offline"));
    }
    ASSERT_TRUE(WaitForMessage("Offline mode activated", kLong));
    ASSERT_TRUE(Answer("OK"));
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, setup::IDC_PT_START); }, kLong, "ready again"));
}

// Without the hardware enable the drive refuses the phasing: told once, nothing moves, nothing more
// is written.
MOTION_JOURNEY(SensorPhasingWithoutTheHardwareEnable,
               (JourneyOptions{
                   {"--inject", "value=SensorCode:4", "--inject", "no-hw-enable"}, {}, {}, false})) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_NO_FATAL_FAILURE(OpenPage("Phasing", setup::IDC_PH_START));
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_PH_START));
    // The refusal is told by the drive's own reason, read from its system-manager error.
    ASSERT_TRUE(WaitForMessage("the hardware enable input is off", kLong));
    const std::vector<ShownWindow> shown = Windows();
    EXPECT_EQ(
        std::count_if(shown.begin(), shown.end(), [](const ShownWindow& w) { return w.kind == "dialog"; }), 1)
        << "told once";
    Picture("phasing_no_enable");
    ASSERT_TRUE(Answer("OK"));
    EXPECT_FALSE(IsOperationEnabled(Drive("statusword").value_or(0)));
    ExpectStoppedAndQuiet("the refusal");
    EXPECT_EQ(Names(DriveWrites(), before), std::vector<std::string>{"SystemManagerCommand 600"});
}
