// Fast tuning as a user runs it against the simulated drive: Tools > Tuning... opens on it for a
// drive with system commands, a run goes to its end and shows the estimated inertia, a run with
// the long movement is ended by End, by Drive > Drive disable and by closing the sheet (the drive
// disabled, nothing written after), a command that hangs is told in words, and End ends the
// page's defaults while the drive sets them.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "scope/FastTuningPage.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

constexpr const char* kSheet = "Oscilloscope - ";
using F = scope::CPP_FastTuning;

JourneyOptions Hanging(const std::string& command) {
    return JourneyOptions{{"--inject", "hang=" + command}, {}, {}, false};
}

}  // namespace

class FastTuning : public Journey {
  protected:
    // Tools > Tuning...: the sheet opens on fast tuning.
    void OpenFastTuning() {
        ASSERT_TRUE(ConnectOverTcp());
        ASSERT_TRUE(Menu({"Tools", "Tuning..."}));
        ASSERT_TRUE(WaitForWindow(kSheet, kLong));
        ASSERT_TRUE(WaitFor([&] { return IsShown(kSheet, F::IDC_FT_START); }, kLong, "the fast tuning page"));
        EXPECT_EQ(SelectedTab(kSheet), "Fast tuning");
        ASSERT_TRUE(WaitForText(
            kSheet, F::IDC_FT_INERTIA, [](const std::string& t) { return !t.empty(); }, kLong,
            "the inertia read"));
    }
    void Start() {
        ASSERT_TRUE(WaitFor([&] { return IsEnabled(kSheet, F::IDC_FT_START); }, kLong, "Start"));
        ASSERT_TRUE(ClickId(kSheet, F::IDC_FT_START));
        ASSERT_TRUE(WaitForMessage("Fast tuning moves the motor with different movements.", kLong));
        ASSERT_TRUE(Answer("Yes"));
    }
    // The long movement's estimator runs, the drive enabled by it.
    void StartLongMovement() {
        ASSERT_TRUE(ClickId(kSheet, F::IDC_FT_MOVE_ALLOWED));
        ASSERT_TRUE(IsChecked(kSheet, F::IDC_FT_MOVE_ALLOWED));
        Start();
        ASSERT_TRUE(WaitForDrive(
            "SystemManagerCommand", [](int64_t v) { return v == 1008; }, kLong));
        ASSERT_TRUE(WaitForDrive("statusword", IsOperationEnabled, kLong));
    }
    // The drive disabled, and nothing reaches it for a while after.
    void ExpectDisabledAndQuiet(const std::string& what) { ExpectQuiet(what, "the end", true, 4000); }
};

#define FAST_TUNING_JOURNEY(name, options)                                                    \
    static const ::journey::RegisterOptions fast_tuning_##name("FastTuning." #name, options); \
    TEST_F(FastTuning, name)

TEST_F(FastTuning, OpensFirstAndRunsToItsEnd) {
    OpenFastTuning();
    ASSERT_TRUE(Choose(kSheet, F::IDC_FT_STIFFNESS, "High"));
    EXPECT_TRUE(IsShown(kSheet, 1023)) << "the sheet's Cancel";
    const size_t before = DriveWrites().size();
    Start();
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, 1023); }, kLong, "the sheet's Cancel hidden"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, F::IDC_FT_PROGRESS); }, kLong, "the progress"));
    Picture("fast-tuning-running");
    EXPECT_TRUE(WaitForText(
        kSheet, F::IDC_FT_INERTIA, [](const std::string& t) { return t == "2350"; }, kLong,
        "the estimated inertia"));
    EXPECT_TRUE(
        WaitFor([&] { return IsEnabled(kSheet, F::IDC_FT_START) && !IsShown(kSheet, F::IDC_FT_PROGRESS); },
                kLong, "ready again"));
    const std::vector<std::string> lines = WriteLines(DriveWrites(), before);
    const std::vector<std::string> expected = {"SystemManagerCommand 1503 ok",
                                               "TuningDirection 0 ok",
                                               "TO_SpeedResponse 2 ok",
                                               "TO_Stiffness 3 ok",
                                               "TO_Filtro1 1 ok",
                                               "TO_Filtro2 0 ok",
                                               "TuningEndOption 0 ok",
                                               "TuningEndDeceleration 0 ok",
                                               "Estimator_Speed 1591 ok",
                                               "Estimator_Torque 1000 ok",
                                               "SystemManagerCommand 1006 ok",
                                               "SystemManagerCommand 1001 ok"};
    EXPECT_EQ(std::vector<std::string>(
                  lines.begin(), lines.begin() + static_cast<long>(std::min(lines.size(), expected.size()))),
              expected)
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(IsEnabled(kSheet, F::IDC_FT_STIFFNESS));
    Picture("fast-tuning-done");
}

FAST_TUNING_JOURNEY(EndedByEnd, Hanging("SYS_CV_TN_STIMATORE_B")) {
    OpenFastTuning();
    StartLongMovement();
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, F::IDC_FT_END));
    EXPECT_TRUE(
        WaitFor([&] { return HasLine(WriteLines(DriveWrites(), before), "SystemManagerCommand 1100 ok"); },
                kLong, "the move ended"));
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, F::IDC_FT_STIFFNESS); }, kLong, "ready again"));
    Picture("fast-tuning-ended");
    ExpectDisabledAndQuiet("End");
}

FAST_TUNING_JOURNEY(EndedByDriveDisable, Hanging("SYS_CV_TN_STIMATORE_B")) {
    OpenFastTuning();
    StartLongMovement();
    ASSERT_TRUE(Menu({"Drive", "Drive disable"}));
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, F::IDC_FT_STIFFNESS); }, kLong, "the run ended"));
    Picture("fast-tuning-disabled");
    ExpectDisabledAndQuiet("Drive disable");
}

FAST_TUNING_JOURNEY(EndedByClosingTheSheet, Hanging("SYS_CV_TN_STIMATORE_B")) {
    OpenFastTuning();
    StartLongMovement();
    const size_t before = DriveWrites().size();
    // The close box, pressed again as a user would when a busy machine lets the first one pass.
    for (int press = 0; press < 3 && WindowShown(kSheet); ++press) {
        ASSERT_TRUE(Dismiss(kSheet));
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLong);
        while (WindowShown(kSheet) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
    EXPECT_TRUE(HasLine(WriteLines(DriveWrites(), before), "SystemManagerCommand 1100 ok"))
        << ::testing::PrintToString(WriteLines(DriveWrites(), before));
    Picture("fast-tuning-closed");
    ExpectDisabledAndQuiet("closing the sheet");
}

// The drive's factory tuning never ends: at the page's limit the user is told in words, the
// drive's command is ended and the drive disabled, and nothing follows.
FAST_TUNING_JOURNEY(ACommandThatHangsIsTold, Hanging("SYS_CV_TN_FACTORY_LOOP_TUNING")) {
    OpenFastTuning();
    const size_t before = DriveWrites().size();
    Start();
    ASSERT_TRUE(WaitForDrive(
        "SystemManagerCommand", [](int64_t v) { return v == 1503; }, kLong));
    Picture("fast-tuning-hanging");
    EXPECT_TRUE(WaitForMessage(
        "The factory tuning of the loops did not finish in time. The drive was disabled.", 75000));
    Picture("fast-tuning-timed-out");
    ASSERT_TRUE(Answer("OK"));
    const std::vector<std::string> lines = WriteLines(DriveWrites(), before);
    EXPECT_EQ(lines, (std::vector<std::string>{"SystemManagerCommand 1503 ok", "SystemManagerCommand 1100 ok",
                                               "controlword 0 ok"}))
        << "no option written; the command ended, then the disable";
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, F::IDC_FT_STIFFNESS); }, kLong, "ready again"));
    ExpectDisabledAndQuiet("the hung step's end");
}

// The page's "Set tuning, loop and estimated param at default" while the drive sets them (a command
// that never ends): End could not be pressed, and the window waited on the drive, until the
// drive's command ended. Now End ends it with the drive's own end and nothing after, and the page
// is ready again.
FAST_TUNING_JOURNEY(DefaultsEndedWhileTheDriveSetsThem, Hanging("SYS_CV_TN_FACTORY_LOOP_TUNING")) {
    OpenFastTuning();
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(WaitFor([&] { return IsEnabled(kSheet, F::IDC_FT_DEFAULTS); }, kLong, "the defaults button"));
    ASSERT_TRUE(ClickId(kSheet, F::IDC_FT_DEFAULTS));
    ASSERT_TRUE(WaitForDrive(
        "SystemManagerCommand", [](int64_t v) { return v == 1503; }, kLong));
    EXPECT_FALSE(IsEnabled(kSheet, F::IDC_FT_START));
    EXPECT_FALSE(IsEnabled(kSheet, F::IDC_FT_DEFAULTS));
    EXPECT_TRUE(IsEnabled(kSheet, F::IDC_FT_END));
    EXPECT_FALSE(ProgramBusy()) << "the window does not wait on the drive";
    Picture("fast-tuning-defaults-running");
    ASSERT_TRUE(ClickId(kSheet, F::IDC_FT_END));
    EXPECT_TRUE(
        WaitFor([&] { return IsEnabled(kSheet, F::IDC_FT_START) && IsEnabled(kSheet, F::IDC_FT_DEFAULTS); },
                kLong, "ready again"));
    Picture("fast-tuning-defaults-ended");
    ExpectQuiet("End", "the end", true, 4000);
    EXPECT_EQ(WriteLines(DriveWrites(), before),
              (std::vector<std::string>{"SystemManagerCommand 1503 ok", "SystemManagerCommand 1100 ok"}))
        << "the drive's own end, and nothing after";
    EXPECT_TRUE(Messages().empty()) << "ended by the user: nothing to tell";
}
