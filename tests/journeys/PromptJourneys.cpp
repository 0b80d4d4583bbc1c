// Prompts as a user meets them in the tuning sheet, a top-level window of its own: each question,
// error report and the lost drive's prompt opens in front of the sheet the user works in, owned
// by it and taking the input, and is answered there. Nothing here moves the motor: every start is
// answered No.
#include <functional>
#include <string>
#include <vector>

#include "scope/FastTuningPage.h"
#include "scope/GainsCalcPage.h"
#include "scope/InertiaEstPage.h"
#include "scope/OscStimulusSmPage.h"
#include "scope/ResonancePage.h"
#include "scope/TuningCurrentPage.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

constexpr const char* kSheet = "Oscilloscope - ";

// The gains' recalculation ends by the drive's watchdog; Disable's controlword is refused.
JourneyOptions Misbehaving() {
    JourneyOptions options;
    options.driveArgs = {"--inject", "fail=SYS_CV_TN_FACTORY_LOOP:30", "--inject",
                         "refuse-write=controlword"};
    return options;
}

}  // namespace

JOURNEY_SETUP(Prompts, EveryPromptOfTheTuningSheetOpensInFrontOfIt, (Misbehaving())) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(Menu({"Tools", "Tuning..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    struct Row {
        const char* tab;
        int button;  // what the user clicks on the page
        const char* title;
        const char* text;
        const char* answer;
        const char* details = nullptr;  // the text the Details pane opens on
    };
    using FT = scope::CPP_FastTuning;
    using CC = scope::CPP_TuningCurrent;
    using R = scope::CPP_Resonance;
    using I = scope::CPP_InertiaEst;
    using G = scope::CPP_GainsCalc;
    const Row rows[] = {
        {"Fast tuning", FT::IDC_FT_START, "Fast tuning", "Fast tuning moves the motor", "No"},
        {"Resonance estimator", R::IDC_RES_START, "Resonance estimator",
         "Resonance estimator moves the motor", "No"},
        {"Tuning current", CC::IDC_CUR_START, "Tunova", "The motor will be moved for about half a pole step.",
         "No"},
        {"Inertia estimator", I::IDC_IE_START, "Inertia estimator", "about a quarter of revolution", "No"},
        {"Function generator", scope::IDC_SM_START, "Start button",
         "The motor will be moved according to the page", "No"},
        {"Gains calculation", G::IDC_GC_CALCULATE, G::kTitle, "Watchdog time-out: the command was stopped",
         "OK"},
        {"Function generator", scope::IDC_SM_DISABLE, "Function generator", "Error writing Controlword", "OK",
         "Value out of range"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        ASSERT_TRUE(Tab(kSheet, row.tab));
        ASSERT_TRUE(WaitFor([&] { return IsEnabled(kSheet, row.button); }, kLong, "the page's button"));
        ASSERT_TRUE(ClickId(kSheet, row.button));
        ASSERT_TRUE(WaitForPrompt(kSheet, row.title, row.text, kLong));
        if (row.details != nullptr) {
            ASSERT_TRUE(PressInPrompt(kSheet, row.title, row.text, "Details"));
            EXPECT_TRUE(WaitForPrompt(kSheet, row.title, row.details, kLong)) << "the Details pane";
        }
        ASSERT_TRUE(AnswerPrompt(kSheet, row.title, row.text, row.answer));
    }

    // The sheet's own Save all parameters asks in front of it.
    ASSERT_TRUE(Click(kSheet, "Save all parameters"));
    ASSERT_TRUE(
        AnswerPrompt(kSheet, "Parameters", "Save all parameters in permanent memory. Confirm?", "No"));

    // The drive goes while the user works in the sheet: the prompt comes in front of the sheet.
    ASSERT_TRUE(Tab(kSheet, "Fast tuning"));
    drive().Kill();
    ASSERT_TRUE(WaitForPrompt(kSheet, "Target disconnected", "", 10000));
    ASSERT_TRUE(Click("Target disconnected", "Offline"));
}
