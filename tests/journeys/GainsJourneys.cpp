// The gains calculation page's "Set tuning, loop and estimated param at default" as a user runs it
// against the simulated drive when the drive falls silent while it sets them: the window stays the
// user's, the loss is told once in front of the sheet, and once the drive answers again the page
// is ready again with nothing more of the run written.
#include <string>
#include <vector>

#include "scope/GainsCalcPage.h"
#include "tests/journeys/Journey.h"

using namespace journey;
using G = scope::CPP_GainsCalc;

namespace {

constexpr const char* kSheet = "Oscilloscope - ";

}  // namespace

class GainsPage : public Journey {
  protected:
    void OpenPage() {
        ASSERT_TRUE(ConnectOverTcp());
        ASSERT_TRUE(Menu({"Tools", "Tuning..."}));
        ASSERT_TRUE(WaitForWindow(kSheet, kLong));
        ASSERT_TRUE(Tab(kSheet, "Gains calculation"));
        ASSERT_TRUE(WaitForText(
            kSheet, G::IDC_GC_INERTIA, [](const std::string& t) { return !t.empty(); }, kLong,
            "the inertia"));
        ASSERT_TRUE(
            WaitFor([&] { return IsEnabled(kSheet, G::IDC_GC_DEFAULTS); }, kLong, "the defaults offered"));
    }
    // The prompts and message boxes on the screen, busy windows left out.
    std::vector<std::string> Asked() {
        std::vector<std::string> asked;
        for (const ShownWindow& w : Windows())
            if (!w.busy && (w.kind == "message" || (w.kind == "dialog" && w.title.rfind(kSheet, 0) != 0)))
                asked.push_back(w.title + ": " + w.text);
        return asked;
    }
};

#define GAINS_JOURNEY(name, options)                                                   \
    static const ::journey::RegisterOptions gains_##name("GainsPage." #name, options); \
    TEST_F(GainsPage, name)

// Silent 5 s into the drive's run: the journey reads the drive's command (over the wire, as the
// program does) before that, however slowly a loaded machine lets it look.
GAINS_JOURNEY(DefaultsOnADriveThatFallsSilent,
              (JourneyOptions{
                  {"--inject", "hang=SYS_CV_TN_FACTORY_LOOP_TUNING", "--inject", "no-answer-mid-move=5000"},
                  {},
                  {},
                  false})) {
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, G::IDC_GC_DEFAULTS));
    ASSERT_TRUE(
        WaitFor([&] { return HasLine(WriteLines(DriveWrites(), before), "SystemManagerCommand 1503 ok"); },
                kLong, "the defaults started"));
    // While the drive sets them End is the user's, and the page's commands wait.
    ASSERT_TRUE(WaitForDrive("SystemManagerCommand", [](int64_t v) { return v == 1503; }));
    EXPECT_FALSE(IsEnabled(kSheet, G::IDC_GC_DEFAULTS));
    EXPECT_FALSE(IsEnabled(kSheet, G::IDC_GC_CALCULATE));
    EXPECT_TRUE(IsEnabled(kSheet, G::IDC_GC_END));
    Picture("defaults-running");
    // The drive falls silent while it sets them.
    ASSERT_TRUE(WaitFor([&] { return !Drive("statusword").has_value(); }, kLong, "the drive silent"));
    ASSERT_TRUE(WaitForPrompt(kSheet, "Target disconnected", "", kLong));
    EXPECT_EQ(Asked().size(), 1u) << ::testing::PrintToString(Asked());
    Picture("defaults-silent");
    drive().EndSilence();
    ASSERT_TRUE(WaitFor([&] { return Drive("statusword").has_value(); }, kLong, "the drive answering"));
    ASSERT_TRUE(AnswerPrompt(kSheet, "Target disconnected", "", "Retry"));
    ASSERT_TRUE(WaitForMessage("Node correctly reconnected", kLong));
    ASSERT_TRUE(Answer("OK"));
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, G::IDC_GC_DEFAULTS); }, kLong, "ready again"));
    Picture("defaults-ready-again");
    ExpectQuiet("the silent defaults", "the reconnect", false);
}
