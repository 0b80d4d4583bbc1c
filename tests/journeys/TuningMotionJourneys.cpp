// The motion tuning page as a user runs it against the simulated drive without system commands:
// Tools > Tuning..., the auto tune run to its end and ended mid-run by Stop, by Drive > Drive
// disable and by closing the sheet, a drive that never ends its tuning told in words, the gains
// recalculated from a typed inertia, and the interactive tuning handing over to the function
// generator or ended by Drive > Drive disable.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scope/OscStimulusPage.h"
#include "scope/TuningMotionPage.h"
#include "tests/journeys/Journey.h"

using namespace journey;
using M = scope::CPP_TuningMotion;

namespace {

constexpr const char* kSheet = "Oscilloscope - ";

JourneyOptions WithoutSystemManager(std::vector<std::string> driveArgs = {}) {
    JourneyOptions options;
    options.descriptionName = "1234_2_3_1.xml";
    options.descriptionEdits = {{"name=\"SystemManagerCommand\"", "name=\"SystemManagerCommandOff\""}};
    options.driveArgs = std::move(driveArgs);
    return options;
}

// The drive's auto tune never ends by itself, only by the program's stop value or a disable.
JourneyOptions HeldRun() {
    return WithoutSystemManager({"--inject", "hang=TuningRegulatorCommand"});
}

}  // namespace

class TuningMotion : public Journey {
  protected:
    void OpenPage() {
        ASSERT_TRUE(ConnectOverTcp());
        ASSERT_TRUE(Menu({"Tools", "Tuning..."}));
        ASSERT_TRUE(WaitForWindow(kSheet, kLong));
        ASSERT_TRUE(Tab(kSheet, "Tuning motion"));
        ASSERT_TRUE(WaitFor([&] { return IsShown(kSheet, M::IDC_TM_RUN); }, kLong, "the page"));
        ASSERT_TRUE(WaitForText(
            kSheet, M::IDC_TM_TOTAL, [](const std::string& t) { return !t.empty(); }, kLong,
            "the inertia read"));
    }
    // Run, the question answered; the capture the run starts chooses its own channels (none was
    // chosen): nobody is asked to set up the oscilloscope.
    void Run(bool extended) {
        if (extended) {
            ASSERT_TRUE(ClickId(kSheet, M::IDC_TM_EXTENDED));
        }
        ASSERT_TRUE(WaitFor([&] { return IsEnabled(kSheet, M::IDC_TM_RUN); }, kLong, "Run offered"));
        ASSERT_TRUE(ClickId(kSheet, M::IDC_TM_RUN));
        // The question opens in front of the sheet that asked.
        const char* title = extended ? "Extended auto tune" : "Auto tune";
        ASSERT_TRUE(AnswerPrompt(kSheet, title, "At the end of movement the drive will be disabled!", "Yes"));
        ASSERT_TRUE(WaitForDrive(
            "TuningRegulatorCommand", [](int64_t v) { return v != 0; }, kLong));
        EXPECT_FALSE(WindowShown("Start Trigger"));
    }
    enum class Way { Stop, DriveDisable, CloseSheet };
    // On a drive whose run goes on until the program stops it (HeldRun): the user surely acts while
    // it runs, however slow the machine; only the program's own watch limits the run.
    void EndMidRun(Way way, const std::string& picture) {
        OpenPage();
        Run(true);
        ASSERT_TRUE(WaitForDrive(
            "Autotuning_State", [](int64_t v) { return v == 1; }, kLong));
        ASSERT_TRUE(WaitForDrive("statusword", IsOperationEnabled, kLong));
        // Closing pictures the running sheet itself; every window's picture would only use up the
        // watch's time.
        if (way != Way::CloseSheet) Picture(picture + "-running");
        const size_t before = DriveWrites().size();
        switch (way) {
            case Way::Stop:
                ASSERT_TRUE(ClickId(kSheet, M::IDC_TM_STOP));
                EXPECT_TRUE(WaitFor(
                    [&] { return HasLine(WriteLines(DriveWrites(), before), "TuningRegulatorCommand 0 ok"); },
                    kLong, "the stop value"));
                break;
            case Way::DriveDisable:
                ASSERT_TRUE(Menu({"Drive", "Drive disable"}));
                EXPECT_TRUE(WaitForDrive("statusword", [](int64_t w) { return !IsOperationEnabled(w); }));
                break;
            case Way::CloseSheet:
                ASSERT_TRUE(MouseClick(kSheet, "Close"));
                EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
                EXPECT_TRUE(WaitFor(
                    [&] { return HasLine(WriteLines(DriveWrites(), before), "TuningRegulatorCommand 0 ok"); },
                    kLong, "the stop value"));
                break;
        }
        EXPECT_TRUE(WaitForDrive(
            "Autotuning_State", [](int64_t v) { return v == 3; }, kLong))
            << "stopped";
        Picture(picture);
        ExpectStoppedAndQuiet(picture);
        EXPECT_FALSE(HasLine(WriteLines(DriveWrites(), before), "Estimated_Inertia 240 ok"));
    }
};

#define MOTION_JOURNEY(name, options)                                                      \
    static const ::journey::RegisterOptions motion_##name("TuningMotion." #name, options); \
    TEST_F(TuningMotion, name)

MOTION_JOURNEY(AutoTuneRunsToItsEnd, WithoutSystemManager()) {
    OpenPage();
    const size_t before = DriveWrites().size();
    Run(false);
    EXPECT_TRUE(WaitForText(
        kSheet, M::IDC_TM_TOTAL, [](const std::string& t) { return t == "2350"; }, kLong,
        "the estimated inertia"));
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, M::IDC_TM_RUN); }, kLong, "ready again"));
    const std::vector<std::string> lines = WriteLines(DriveWrites(), before);
    EXPECT_TRUE(HasLine(lines, "ModeOfOperation -127 ok")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(HasLine(lines, "TuningRegulatorCommand 2 ok"));
    EXPECT_TRUE(WaitForDrive("statusword", [](int64_t w) { return !IsOperationEnabled(w); }));
    Picture("auto-tune-ended");
}

MOTION_JOURNEY(RecalcWritesTheTypedInertia, WithoutSystemManager()) {
    OpenPage();
    ASSERT_TRUE(WaitForText(
        kSheet, M::IDC_TM_INERTIA, [](const std::string& t) { return t == "1500"; }, kLong, "the inertia"));
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(Type(kSheet, M::IDC_TM_INERTIA, "1234"));
    ASSERT_TRUE(WaitFor([&] { return IsShown(kSheet, 1023); }, kLong, "the sheet's Cancel"));
    Picture("recalc-edited");
    ASSERT_TRUE(MouseClick(kSheet, "Recalc"));
    EXPECT_TRUE(WaitFor([&] { return HasLine(WriteLines(DriveWrites(), before), "Used_Inertia 123 ok"); },
                        kLong, "the inertia"));
    // The direction is the batch's last write.
    EXPECT_TRUE(WaitFor([&] { return HasLine(WriteLines(DriveWrites(), before), "TuningDirection 0 ok"); },
                        kLong, "the direction"));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, 1023); }, kLong, "the edit ended"));
    EXPECT_TRUE(WaitForText(
        kSheet, M::IDC_TM_INERTIA, [](const std::string& t) { return t == "1230"; }, kLong,
        "the inertia read back"));
    Picture("recalc-written");
}

MOTION_JOURNEY(AutoTuneEndedByStop, HeldRun()) {
    EndMidRun(Way::Stop, "auto-tune-stopped");
}

MOTION_JOURNEY(AutoTuneEndedByDriveDisable, HeldRun()) {
    EndMidRun(Way::DriveDisable, "auto-tune-disabled");
}

MOTION_JOURNEY(AutoTuneEndedByClosingTheSheet, HeldRun()) {
    EndMidRun(Way::CloseSheet, "auto-tune-closed");
}

// The drive falls silent mid-run over the box (its process stopped, the socket holding what it is
// sent): the loss prompt tells it. Once the drive answers and the user retries, the pending disable
// reaches it and the user reads that it was stopped late; nothing of the run it had been given up
// on (the mode of operation put back) reaches the drive before that disable.
MOTION_JOURNEY(AutoTuneOnADriveThatFallsSilent, HeldRun()) {
    OpenPage();
    Run(false);
    ASSERT_TRUE(WaitForDrive("statusword", IsOperationEnabled, kLong));
    const size_t before = DriveWrites().size();
    drive().Silence();
    ASSERT_TRUE(WaitForPrompt(kSheet, "Target disconnected", "", kLong));
    Picture("auto-tune-silent");
    ASSERT_NO_FATAL_FAILURE(RetryAndToldStoppedLate(kSheet));
    const std::vector<std::string> lines = WriteLines(DriveWrites(), before);
    const auto disable = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("controlword 0 ", 0) == 0;
    });
    ASSERT_NE(disable, lines.end()) << ::testing::PrintToString(lines);
    EXPECT_EQ(std::find_if(lines.begin(), disable,
                           [](const std::string& line) { return line.rfind("ModeOfOperation ", 0) == 0; }),
              disable)
        << "nothing of the run before the disable: " << ::testing::PrintToString(lines);
    ExpectStoppedAndQuiet("the pending disable");
}

// The drive never ends its tuning: the user is told once the watcher's time is over.
MOTION_JOURNEY(AutoTuneThatHangsIsTold, WithoutSystemManager({"--inject", "hang=TuningRegulatorCommand"})) {
    OpenPage();
    const size_t before = DriveWrites().size();
    Run(false);
    EXPECT_TRUE(WaitForMessage("did not finish in time", 60000));
    Picture("auto-tune-timed-out");
    EXPECT_TRUE(HasLine(WriteLines(DriveWrites(), before), "TuningRegulatorCommand 0 ok"));
    ASSERT_TRUE(Answer("OK"));
    ExpectStoppedAndQuiet("time-out");
}

MOTION_JOURNEY(InteractiveTuningHandsOverToTheFunctionGenerator, WithoutSystemManager()) {
    OpenPage();
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, M::IDC_TM_INTERACTIVE));
    ASSERT_TRUE(WaitForMessage("PLC internal program will be stopped.", kLong));
    ASSERT_TRUE(Answer("Yes"));
    ASSERT_TRUE(WaitForWindow(M::kInteractiveTitle, kLong));
    Picture("interactive-progress");
    EXPECT_TRUE(
        WaitFor([&] { return IsShown(kSheet, scope::IDC_FG_START); }, kLong, "the function generator"));
    EXPECT_TRUE(WaitForWindowGone(M::kInteractiveTitle, kLong));
    EXPECT_TRUE(IsChecked(kSheet, scope::IDC_FG_LOAD_PRESETS));
    EXPECT_EQ(Text(kSheet, scope::IDC_FG_APPLY_TO), "Function generator on velocity");
    const std::vector<std::string> lines = WriteLines(DriveWrites(), before);
    EXPECT_TRUE(HasLine(lines, "vm_CommandRunStop 1 ok")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(HasLine(lines, "TuningRegulatorCommand 2 ok"));
    EXPECT_TRUE(HasLine(lines, "LowSpeedGain 5 ok"));
    EXPECT_TRUE(HasLine(lines, "SensorTypeFilter 4294967295 ok"));
    Picture("interactive-ended");
}

// Drive > Drive disable while the interactive tuning waits for the drive's tuning (one that runs
// until it is ended): the drive is disabled, none of the loop settings follows, and the user reads
// why the tuning stopped.
MOTION_JOURNEY(InteractiveTuningEndedByDriveDisable, WithoutSystemManager({"--inject", "endless-move"})) {
    OpenPage();
    ASSERT_TRUE(ClickId(kSheet, M::IDC_TM_INTERACTIVE));
    ASSERT_TRUE(WaitForMessage("PLC internal program will be stopped.", kLong));
    ASSERT_TRUE(Answer("Yes"));
    ASSERT_TRUE(WaitForWindow(M::kInteractiveTitle, kLong));
    ASSERT_TRUE(WaitForDrive(
        "Autotuning_State", [](int64_t v) { return v == 1; }, kLong));
    ASSERT_TRUE(WaitForDrive("statusword", IsOperationEnabled, kLong));
    Picture("interactive-drive-tuning");
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(Menu({"Drive", "Drive disable"}));
    EXPECT_TRUE(WaitForDrive("statusword", [](int64_t w) { return !IsOperationEnabled(w); }));
    EXPECT_TRUE(WaitForMessage("The drive was disabled: the interactive tuning was stopped", kLong));
    Picture("interactive-disabled");
    ASSERT_TRUE(Answer("OK"));
    EXPECT_TRUE(WaitForWindowGone(M::kInteractiveTitle, kLong));
    ExpectStoppedAndQuiet("Drive disable");
    const std::vector<std::string> lines = WriteLines(DriveWrites(), before);
    for (const char* setting : {"KI_High_Speed 0 ok", "LowSpeedGain 5 ok", "SpeedTypeFilter 1 ok",
                                "SensorTypeFilter 4294967295 ok"})
        EXPECT_FALSE(HasLine(lines, setting)) << ::testing::PrintToString(lines);
    EXPECT_FALSE(IsShown(kSheet, scope::IDC_FG_START)) << "no hand-over to the function generator";
    EXPECT_TRUE(IsShown(kSheet, M::IDC_TM_INTERACTIVE));
}
