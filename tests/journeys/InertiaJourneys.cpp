// The inertia estimator of Tools > Tuning... as a user runs it against the simulated drive: run to
// its end (the motor turned, the inertia shown, the parameters and the estimator in the write
// log), ended mid-run by End (also on a drive that has fallen silent) and by Drive > Drive
// disable, the sheet held while the motor moves and closed after, and an estimator that never
// ends told in words. After every end the drive is at rest or disabled, and nothing more is
// written.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "scope/InertiaEstPage.h"
#include "tests/journeys/Journey.h"

using namespace journey;
using I = scope::CPP_InertiaEst;

namespace {

constexpr const char* kSheet = "Oscilloscope - ";
constexpr int kSheetClose = 1025;

}  // namespace

class Inertia : public Journey {
  protected:
    void OpenPage() {
        ASSERT_TRUE(ConnectOverTcp());
        ASSERT_TRUE(Menu({"Tools", "Tuning..."}));
        ASSERT_TRUE(WaitForWindow(kSheet, kLong));
        ASSERT_TRUE(Tab(kSheet, "Inertia estimator"));
        ASSERT_TRUE(WaitFor([&] { return IsShown(kSheet, I::IDC_IE_START); }, kLong, "the page"));
        ASSERT_TRUE(WaitForText(
            kSheet, I::IDC_IE_SPEED, [](const std::string& t) { return !t.empty(); }, kLong,
            "the estimator speed read"));
        ASSERT_TRUE(WaitFor([&] { return IsEnabled(kSheet, I::IDC_IE_START); }, kLong, "Start offered"));
    }
    // Start, answered Yes. A fresh profile has chosen no channel: the run chooses its own, and
    // nobody is asked to set up the oscilloscope.
    void Start() {
        from = Drive("ActualPosition").value_or(0);
        before = DriveWrites().size();
        ASSERT_TRUE(ClickId(kSheet, I::IDC_IE_START));
        ASSERT_TRUE(WaitForMessage("about a quarter of revolution", kLong));
        ASSERT_TRUE(Answer("Yes"));
        ASSERT_TRUE(WaitFor(
            [&] { return HasLine(WriteLines(DriveWrites(), before), "SystemManagerCommand 1001 ok"); }, kLong,
            "the estimator started"));
        EXPECT_FALSE(WindowShown("Start Trigger"));
        // The run sets up its capture as the estimator starts: its channels may follow the start.
        EXPECT_TRUE(WaitFor([&] { return HasLine(WriteLines(DriveWrites(), before), "Numero_Canali 2 ok"); },
                            kLong, "its own channels"));
    }
    // The sheet is held while the drive runs the estimator. Judged only when the drive still ran it
    // after the look: on a busy machine the short run may be over before the test looks.
    void ExpectHeldWhileRunning(const char* why) {
        const bool closable = IsEnabled(kSheet, kSheetClose);
        if (Drive("SystemManagerCommand") == 1001) {
            EXPECT_FALSE(closable) << why;
        }
    }
    // One message box or prompt on the screen, as the user is asked about `what`.
    void ExpectOneAsked(const char* what) {
        std::vector<std::string> asked;
        for (const ShownWindow& w : Windows())
            if (!w.busy && (w.kind == "message" || (w.kind == "dialog" && w.title.rfind(kSheet, 0) != 0)))
                asked.push_back(w.title + ": " + w.text);
        EXPECT_EQ(asked.size(), 1u) << what << ": " << ::testing::PrintToString(asked);
    }
    int64_t from = 0;
    size_t before = 0;
};

#define INERTIA_JOURNEY(name, options)                                                 \
    static const ::journey::RegisterOptions inertia_##name("Inertia." #name, options); \
    TEST_F(Inertia, name)

TEST_F(Inertia, RunsToItsEndAndShowsTheInertia) {
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    ASSERT_NO_FATAL_FAILURE(Start());
    ExpectHeldWhileRunning("the sheet is held while the motor moves");
    EXPECT_TRUE(WaitForText(
        kSheet, I::IDC_IE_INERTIA, [](const std::string& t) { return t == "2350"; }, kLong,
        "the estimated inertia"));
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, I::IDC_IE_START); }, kLong, "ready again"));
    EXPECT_TRUE(IsEnabled(kSheet, kSheetClose));
    const std::vector<std::string> lines = WriteLines(DriveWrites(), before);
    ASSERT_GE(lines.size(), 6u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "TuningEndOption 0 ok");
    EXPECT_EQ(lines[2], "Estimator_Torque 200 ok");
    EXPECT_EQ(lines[3], "Estimator_Speed 20000 ok");
    EXPECT_EQ(lines[4], "TuningDirection 0 ok");
    EXPECT_EQ(Drive("ActualPosition").value_or(0) - from, 2500) << "a quarter of a revolution";
    Picture("inertia-estimated");
    ExpectStoppedAndQuiet("the end of the run", "the end");
}

INERTIA_JOURNEY(EndedByEnd, (JourneyOptions{{"--inject", "hang=SYS_CV_TN_STIMATORE_J"}, {}, {}, false})) {
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    ASSERT_NO_FATAL_FAILURE(Start());
    const size_t at = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, I::IDC_IE_END));
    EXPECT_TRUE(WaitForDrive(
        "SystemManagerCommand", [](int64_t v) { return v == 0; }, kLong));
    EXPECT_TRUE(HasLine(WriteLines(DriveWrites(), at), "SystemManagerCommand 1100 ok"));
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, I::IDC_IE_START); }, kLong, "ready again"));
    EXPECT_TRUE(IsEnabled(kSheet, kSheetClose));
    Picture("inertia-ended");
    ExpectStoppedAndQuiet("End", "the end");
}

// The drive falls silent mid-run (its axis turning on) and End is clicked while it is: the user
// gets one message, the link's loss prompt in front of the sheet, with no box of End's beside it
// (the watch may give the drive up before or after End's own exchange waits out its time-out).
// The end and the disable the drive did not get stay pending: once it answers again and the user
// retries, they are the first things it gets, and the user reads, after the reconnect's own
// notice and never beside it, that it was stopped late.
INERTIA_JOURNEY(EndOnASilentDriveIsToldInWords,
                (JourneyOptions{
                    {"--inject", "endless-move", "--inject", "no-answer-mid-move=300"}, {}, {}, false})) {
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(WaitFor([&] { return !Drive("statusword").has_value(); }, kLong, "the drive silent"));
    // The watch may give the drive up before the user reaches End: its prompt then stands in front
    // of the sheet, and End is not to be had.
    ClickIdUnlessADialogIsInTheWay(kSheet, I::IDC_IE_END);
    ASSERT_TRUE(WaitForPrompt(kSheet, "Target disconnected", "", kLong));
    Picture("inertia-end-unanswered");
    ExpectOneAsked("the loss");
    for (const std::string& told : Messages())
        EXPECT_EQ(told.find("Unknown error"), std::string::npos) << told;
    EXPECT_FALSE(WindowShown("Drive stopped late")) << "the drive is still silent";
    const size_t silent = DriveWrites().size();
    drive().EndSilence();
    // Retry once the drive answers again, as the user would after seeing it back.
    ASSERT_TRUE(WaitFor([&] { return Drive("statusword").has_value(); }, kLong, "the drive answering"));
    ASSERT_TRUE(AnswerPrompt(kSheet, "Target disconnected", "", "Retry"));
    ASSERT_TRUE(WaitForMessage("Node correctly reconnected", kLong));
    ExpectOneAsked("the reconnect");
    ASSERT_TRUE(Answer("OK"));
    ASSERT_TRUE(WaitForPrompt(kSheet, "Drive stopped late", "was stopped late", kLong));
    ExpectOneAsked("the late stop");
    Picture("inertia-stopped-late");
    ASSERT_TRUE(AnswerPrompt(kSheet, "Drive stopped late", "was stopped late", "OK"));
    const std::vector<std::string> late = WriteLines(DriveWrites(), silent);
    // The end and the disable it did not get, before anything else.
    const auto disable = std::find(late.begin(), late.end(), "controlword 0 ok");
    EXPECT_NE(disable, late.end()) << ::testing::PrintToString(late);
    EXPECT_TRUE(std::all_of(late.begin(), disable, [](const std::string& w) {
        return w == "SystemManagerCommand 1100 ok";
    })) << ::testing::PrintToString(late);
    EXPECT_TRUE(WaitForDrive("statusword", [](int64_t w) { return !IsOperationEnabled(w); }));
    ExpectStoppedAndQuiet("End on a silent drive", "the end");
}

// The estimator's move never ends by itself here, so that the disable surely comes while the motor
// turns, however slow the machine.
INERTIA_JOURNEY(EndedByDriveDisableWhileTheMotorTurns,
                (JourneyOptions{{"--inject", "endless-move"}, {}, {}, false})) {
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(
        WaitFor([&] { return Drive("ActualPosition").value_or(from) != from; }, kLong, "the motor turns"));
    ASSERT_TRUE(Menu({"Drive", "Drive disable"}));
    EXPECT_TRUE(WaitForDrive("statusword", [](int64_t w) { return !IsOperationEnabled(w); }));
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, I::IDC_IE_START); }, kLong, "ready again"));
    Picture("inertia-disabled");
    ExpectStoppedAndQuiet("Drive disable", "the end");
}

TEST_F(Inertia, TheSheetStaysWhileTheMotorTurnsAndClosesAfter) {
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    ASSERT_NO_FATAL_FAILURE(Start());
    ExpectHeldWhileRunning("Close waits for the end of the run");
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, kSheetClose); }, kLong, "the run over"));
    const size_t at = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
    Picture("inertia-closed");
    EXPECT_FALSE(HasLine(WriteLines(DriveWrites(), at), "SystemManagerCommand 1100 ok"))
        << "nothing left to end";
    ExpectStoppedAndQuiet("closing the sheet", "the end");
}

// The drive's estimator never ends: the user is told once the wait is over.
INERTIA_JOURNEY(EstimatorThatHangsIsTold,
                (JourneyOptions{{"--inject", "hang=SYS_CV_TN_STIMATORE_J"}, {}, {}, false})) {
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    ASSERT_NO_FATAL_FAILURE(Start());
    // In front of the sheet that ran the estimator, answered there.
    ASSERT_TRUE(WaitForPrompt(kSheet, "", "The inertia estimator did not finish in time.", 60000));
    Picture("inertia-timed-out");
    ASSERT_TRUE(AnswerPrompt(kSheet, "", "The inertia estimator did not finish in time.", "OK"));
    EXPECT_TRUE(IsEnabled(kSheet, kSheetClose));
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, I::IDC_IE_END); }, kLong, "End"));
    ExpectStoppedAndQuiet("the time-out", "the end");
}
