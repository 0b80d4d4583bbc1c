// The motion tuning page of the oscilloscope sheet against the simulated drive (a drive without
// system commands): the recalculation of the gains from a typed inertia, the auto tune of each
// kind with its question, the interactive tuning with its progress window, and every way out of a
// running tuning leaving the drive at rest or disabled with nothing written after.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/textctrl.h>

#include "drive/DriveValueHelpers.h"
#include "drive/Qd.h"
#include "drive/QdHost.h"
#include "drive/ui/MessageDialogs.h"
#include "foundation/MessageIds.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "scope/OscSheet.h"
#include "scope/OscStimulusPage.h"
#include "scope/TuningMotionPage.h"
#include "tests/support/DescriptionVariant.h"
#include "tests/support/DriveWindowFixture.h"
#include "tests/support/PromptScope.h"

using namespace scope;
using windowtest::Route;
using M = CPP_TuningMotion;

namespace {

// The simulated drive without system commands (the page is theirs), with further edits.
std::filesystem::path WithoutSystemManager(const std::string& name,
                                           std::vector<std::pair<std::string, std::string>> more = {}) {
    // Each pair is a text and its replacement. Renaming the system manager's command hides it from
    // the drive object, which then reports a drive without one; Open() checks this.
    std::vector<std::pair<std::string, std::string>> edits = {
        {"sw=\"1234\"", "sw=\"1251\""},
        {"name=\"SystemManagerCommand\"", "name=\"SystemManagerCommandOff\""}};
    // Further edits come after the base ones and work on their result, so a caller replaces
    // sw="1251", not the text of the original description. The list was passed by value, so its
    // strings can be moved out.
    for (auto& edit : more) edits.push_back(std::move(edit));
    return windowtest::DescriptionVariant(drivetest::SimDescription(), name, edits);
}

// The sheet is open for the drive object's stop of a tuning.
struct SheetOpen : drive::CQdHost {
    bool ScopeSheetOpen() const override { return true; }
};

// Runs the page in a real sheet connected to the simulated drive. Qd() is the program's side and
// Model() the drive's side: tests act on the page or sheet, then judge by the writes the model
// logged, the prompts asked and the state of the drive.
class TuningMotionTest : public windowtest::DriveWindowFixture {
  protected:
    explicit TuningMotionTest(
        const std::filesystem::path& description = WithoutSystemManager("1251_2_3_1.xml"))
        : DriveWindowFixture("scope", description) {}
    // The sheet goes first, while the drive object and host its pages use are still there. The
    // page registry is shared by the tests, so it is emptied, and the host is detached because it
    // is a member of this fixture and ends with it.
    void TearDown() override {
        if (sheet) {
            sheet.reset();
            platform::ui::ProcessPending();
        }
        TuningPageRegistry().clear();
        Qd().SetHost(nullptr);
        DriveWindowFixture::TearDown();
    }
    // Connects, opens the sheet on the page (the function generator beside it) and shows it.
    M* Open(platform::Clock& clock = platform::SystemClock()) {
        // Every failure on the way gives nullptr, so a test checks the result before it uses the
        // page.
        if (!Connect(Route::Tcp)) return nullptr;
        EXPECT_FALSE(Qd().Identity().systemManager);
        Qd().SetHost(&host);
        // A simulated tuning takes 400 ms unless a test sets another time. Tests that must
        // interrupt a run raise it to 6000.
        Model().Timing().tuningMs = 400;
        // Filled in by the factory below, which holds this local by reference: the sheet has to
        // build the page before Open() returns, and the first wait makes sure that it has.
        M* made = nullptr;
        TuningPageEntry generator;
        generator.startCode = CPS_Osc::kPageGenerator;
        generator.make = [](drive::CQd& qd, CPS_Osc& s) -> std::unique_ptr<platform::ui::PropertyPage> {
            return std::make_unique<CPP_OscStimulus>(qd, s);
        };
        TuningPageRegistry().push_back(generator);
        TuningPageRegistry().push_back(
            {false, "",
             [&](drive::CQd& qd, CPS_Osc& s) -> std::unique_ptr<platform::ui::PropertyPage> {
                 auto page = std::make_unique<M>(qd, s, clock);
                 // Keeps a plain pointer before ownership moves to the sheet. The pointer a test
                 // receives is valid only as long as the sheet exists.
                 made = page.get();
                 return page;
             },
             CPS_Osc::kPageTuning});
        sheet = std::make_unique<CPS_Osc>(Qd(), true);
        if (!sheet->Open(CPS_Osc::kPageTuning, true)) return nullptr;
        // Each wait ends as soon as what it waits for is there: the limits only bound a failure.
        if (!platform::ui::RunUntil(
                [&] { return sheet->CompanionsShown() && made != nullptr && made->IsCreated(); }, 30000))
            return nullptr;
        if (!platform::ui::RunUntil([&] { return sheet->GetActivePage() == made; }, 30000)) return nullptr;
        // The first read shows the drive's values; what the tests count is written after it.
        if (!platform::ui::RunUntil([&] { return !made->GetItemText(M::IDC_TM_TOTAL).empty(); }, 30000))
            return nullptr;
        // Connecting and opening may write to the drive as well. Clearing last means that the log
        // a test sees begins with its own actions.
        Model().ClearWrites();
        return made;
    }
    void SavePicture(const std::string& name) {
        std::filesystem::create_directories(Picture(""));
        platform::ui::ProcessPending();
        platform::ui::SaveWindowPicture(sheet->Wx(), Picture(name + ".png"));
    }
    // Lists the logged writes as text, such as "Used_Inertia 123 ok", and leaves out the watchdog,
    // which is written independently of what a test does. The start index counts in the model's
    // full log, watchdog included, so it must come from Model().Writes().size() and not from the
    // size of an earlier result.
    std::vector<std::string> Written(size_t from = 0) {
        std::vector<std::string> out;
        const auto all = Model().Writes();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].name != "ResetWatchDogTimeOut") out.push_back(all[i].Line());
        return out;
    }
    // Compares whole lines, with name, value and outcome, so a refused write does not pass for one
    // that ended in "ok".
    bool Wrote(const std::string& line, size_t from = 0) {
        const std::vector<std::string> lines = Written(from);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Every prompt of the test so far, for a failure's message.
    std::string AllTold() { return platformtest::AskedText(Prompts()); }
    // Looks in the prompt's text and in each of its arguments, since the words a test expects may
    // have been passed in as an argument.
    bool Told(const std::string& part) {
        for (const auto& asked : Prompts().Asked()) {
            if (asked.text.find(part) != std::string::npos) return true;
            for (const std::string& arg : asked.args)
                if (arg.find(part) != std::string::npos) return true;
        }
        return false;
    }
    // The user types into an edit of the page.
    static void Type(M& page, int id, const std::string& text) {
        page.FocusItem(id);
        // SetValue, unlike ChangeValue, sends the text event, so the page learns of the edit as it
        // would from the keyboard.
        page.ItemAs<wxTextCtrl>(id)->SetValue(wxString::FromUTF8(text));
        platform::ui::ProcessPending();
    }
    // Does nothing when the page is already the active one or does not belong to the sheet.
    void Activate(platform::ui::PropertyPage* page) {
        for (int i = 0; i < sheet->GetPageCount(); ++i)
            if (sheet->GetPage(i) == page && sheet->GetActiveIndex() != i) sheet->SetActivePage(i);
    }
    bool Enabled() { return Model().State() == drivesim::cia402::kOperationEnabled; }
    // At rest or disabled: the axis does not move over 300 ms.
    bool AtRestOrDisabled() {
        // A disabled drive counts at once. An enabled one is judged by two position readings 300
        // ms apart, so each call on an enabled drive takes that long. The wait's condition is
        // never true: it only lets time pass while events are served.
        if (!Enabled()) return true;
        const std::optional<int64_t> before = Model().ReadValue("ActualPosition");
        platform::ui::RunUntil([] { return false; }, 300);
        return Model().ReadValue("ActualPosition") == before;
    }
    // Nothing reaches the drive for a while.
    void ExpectQuiet(const std::string& what) {
        // Allows 400 ms for writes already under way, then expects none for 1200 ms. The watchdog
        // does not count, because Written() filters it out.
        platform::ui::RunUntil([] { return false; }, 400);
        const size_t settled = Model().Writes().size();
        platform::ui::RunUntil([] { return false; }, 1200);
        EXPECT_EQ(Written(settled), std::vector<std::string>{}) << what << ": written after the end";
    }
    // Runs the auto tune (the question answered "continue").
    void StartAutoTune(M& page, bool extended) {
        page.CheckItem(M::IDC_TM_EXTENDED, extended ? 1 : 0);
        // The answer is queued before OnRun(), because the question is asked and answered inside
        // that call.
        Prompts().PushAnswer(drive::ui::kMsgYes);
        page.OnRun();
    }
    // Runs an auto tune the drive never ends by itself.
    void StartHungAutoTune(M& page) {
        std::string error;
        // The switch has to be on before the run starts. A failed ASSERT leaves only this helper,
        // so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test too.
        ASSERT_TRUE(Model().ApplySwitch("hang=TuningRegulatorCommand", &error)) << error;
        StartAutoTune(page, false);
        ASSERT_TRUE(page.AutoTuneRunning());
    }

    SheetOpen host;
    std::unique_ptr<CPS_Osc> sheet;
};

// ---------------------------------------------------------------- the typed inertia

TEST(MotionInertia, ATypedInertiaBecomesTheDrivesNumber) {
    // The drive counts a relative inertia in tenths, so 12.3 becomes 123. An absolute one is
    // divided by ten and cut off, so 1234 becomes 123 and 9 becomes 0. A negative number, a text
    // that is no number and a value beyond 32 bits give nothing.
    struct Case {
        bool relative;
        const char* typed;
        std::optional<uint32_t> raw;
    } cases[] = {
        {true, "12.3", 123u},       {true, "0.7", 7u},          {true, "15", 150u},
        {false, "1234", 123u},      {false, "1500", 150u},      {false, "9", 0u},
        {true, "-1", std::nullopt}, {false, "x", std::nullopt}, {true, "1e12", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(MotionInertiaValue(c.typed, c.relative), c.raw);
    }
}

TEST_F(TuningMotionTest, RecalcWritesTheTypedInertiaTheLimitsAndTheDirection) {
    M* page = Open();
    ASSERT_NE(page, nullptr);
    // The drive holds 150 and the page shows ten times that, in g cm squared.
    ASSERT_TRUE(platform::ui::RunUntil([&] { return page->GetItemText(M::IDC_TM_INERTIA) == "1500"; }, 5000));
    EXPECT_EQ(page->GetItemText(M::IDC_TM_INERTIA_UNIT), "g cm\xC2\xB2");
    Type(*page, M::IDC_TM_INERTIA, "1234");
    // An edit puts the page in a state of its own: the write button appears as "Recalc", and Close
    // and Run are locked until the edit is written or cancelled.
    EXPECT_TRUE(page->Editing());
    EXPECT_TRUE(sheet->IsButtonShown(CPS_Osc::IDC_WRITE));
    EXPECT_EQ(sheet->Wx()->FindWindow(CPS_Osc::IDC_WRITE)->GetLabel(), "Recalc");
    EXPECT_FALSE(sheet->IsButtonEnabled(CPS_Osc::IDC_CLOSE));
    EXPECT_FALSE(page->IsItemEnabled(M::IDC_TM_RUN));
    page->ClickItem(M::IDC_TM_NEGATIVE);
    SavePicture("tuning-motion-recalc");
    ASSERT_TRUE(sheet->ClickButton(CPS_Osc::IDC_WRITE));
    // One click writes the whole group: the estimator limits go out although only the inertia and
    // the direction were changed.
    EXPECT_TRUE(Wrote("Used_Inertia 123 ok")) << ::testing::PrintToString(Written());
    EXPECT_TRUE(Wrote("JEstimator_Current 500 ok"));
    EXPECT_TRUE(Wrote("BEstimator_Speed 5000 ok"));
    EXPECT_TRUE(Wrote("TuningDirection 192 ok"));
    EXPECT_FALSE(page->Editing());
    EXPECT_FALSE(sheet->IsButtonShown(CPS_Osc::IDC_WRITE));
    EXPECT_TRUE(sheet->IsButtonEnabled(CPS_Osc::IDC_CLOSE));
    EXPECT_TRUE(page->IsItemEnabled(M::IDC_TM_RUN));
    EXPECT_TRUE(sheet->ParametersWritten());
    // Two ticks pass before the fields follow the drive again.
    EXPECT_EQ(page->SkipTicks(), 2);
    page->Tick();
    page->Tick();
    EXPECT_EQ(page->SkipTicks(), 0);
    // The field now shows what the drive stored, not what was typed: 1234 went out as 123 and
    // comes back as 1230.
    EXPECT_TRUE(platform::ui::RunUntil([&] { return page->GetItemText(M::IDC_TM_INERTIA) == "1230"; }, 5000));
}

TEST_F(TuningMotionTest, ARefusedRecalcKeepsTheEditAndATextThatIsNoNumberWritesNothing) {
    M* page = Open();
    ASSERT_NE(page, nullptr);
    std::string error;
    // The direction is written after the inertia, so refusing it leaves the group half written.
    // The edit stays open all the same, and the last part of the test looks at the inertia that
    // did get through.
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=TuningDirection", &error)) << error;
    Type(*page, M::IDC_TM_INERTIA, "1000");
    ASSERT_TRUE(sheet->ClickButton(CPS_Osc::IDC_WRITE));
    EXPECT_TRUE(Told("writing TuningDirection"));
    EXPECT_TRUE(page->Editing());
    EXPECT_EQ(page->GetItemText(M::IDC_TM_INERTIA), "1000");

    Model().ClearWrites();
    Type(*page, M::IDC_TM_TORQUE, "much");
    ASSERT_TRUE(sheet->ClickButton(CPS_Osc::IDC_WRITE));
    EXPECT_TRUE(Told("Estimator torque: \"much\" is not a number. Nothing was written."));
    // The texts are all checked before the first write, so one bad field keeps the good ones from
    // going out as well.
    EXPECT_EQ(Written(), std::vector<std::string>{});
    EXPECT_TRUE(page->Editing());
    ASSERT_TRUE(sheet->ClickButton(CPS_Osc::IDC_CANCEL));
    EXPECT_FALSE(page->Editing());
    // The field follows the drive again: the inertia went out before the direction was refused.
    EXPECT_EQ(Model().ReadValue("Used_Inertia"), std::optional<int64_t>(100));
    EXPECT_TRUE(platform::ui::RunUntil([&] { return page->GetItemText(M::IDC_TM_INERTIA) == "1000"; }, 15000))
        << "shown: " << page->GetItemText(M::IDC_TM_INERTIA);
}

// A batch the drive never answers is told as a whole, not as the first row's refusal.
TEST_F(TuningMotionTest, ARecalcTheDriveNeverAnswersIsToldAsAWhole) {
    M* page = Open();
    ASSERT_NE(page, nullptr);
    Type(*page, M::IDC_TM_INERTIA, "1000");
    // Keeps the connection up while the drive gives no answers, so that the write itself fails and
    // not the connection first.
    KeepASilentDriveOnline();
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("no-answer", &error)) << error;
    ASSERT_TRUE(sheet->ClickButton(CPS_Osc::IDC_WRITE));
    ASSERT_TRUE(Model().ApplySwitch("no-answer=0:1", &error)) << error;
    EXPECT_TRUE(Told("writing data")) << AllTold();
    // Used_Inertia is the first row of the group. Naming it would blame a single parameter for a
    // drive that answered none of them.
    EXPECT_FALSE(Told("writing Used_Inertia")) << AllTold();
    EXPECT_TRUE(page->Editing());
    EXPECT_EQ(page->GetItemText(M::IDC_TM_INERTIA), "1000");
}

// The same page for a drive that counts inertia relative to its motor. Its first edit looks for
// sw="1251", the text the base edits put there, and its second switches the description to
// relative inertia.
class RelativeInertia : public TuningMotionTest {
  protected:
    RelativeInertia()
        : TuningMotionTest(WithoutSystemManager(
              "1252_2_3_1.xml", {{"sw=\"1251\"", "sw=\"1252\""},
                                 {"<Inertia Relative=\"False\"/>", "<Inertia Relative=\"True\"/>"}})) {}
};

TEST_F(RelativeInertia, RecalcWritesTheEstimatedInertiaInTenths) {
    M* page = Open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Qd().State().relativeInertia);
    // The same raw 150 as on the absolute drive, shown here in tenths as 15.0.
    ASSERT_TRUE(platform::ui::RunUntil([&] { return page->GetItemText(M::IDC_TM_INERTIA) == "15.0"; }, 5000));
    EXPECT_EQ(page->GetItemText(M::IDC_TM_TOTAL_UNIT), "x motor inertia");
    Type(*page, M::IDC_TM_INERTIA, "12.3");
    ASSERT_TRUE(sheet->ClickButton(CPS_Osc::IDC_WRITE));
    EXPECT_TRUE(Wrote("Estimated_Inertia 123 ok")) << ::testing::PrintToString(Written());
    // A find from the end limited to position 0 is a test for a prefix. The absolute parameter
    // must stay unwritten on a drive with relative inertia.
    for (const std::string& line : Written()) EXPECT_EQ(line.rfind("Used_Inertia", 0), std::string::npos);
}

// ---------------------------------------------------------------- auto tune

TEST_F(TuningMotionTest, EachAutoTuneAsksItsOwnQuestionRemembersTheAnswerAndRunsToItsEnd) {
    // Each kind goes through two runs: one cancelled with "do not ask again", and one that starts
    // without the question. The expected command is 2 for the plain tune and 1 for the extended
    // one.
    M* page = Open();
    ASSERT_NE(page, nullptr);
    struct Case {
        bool extended;
        const char* title;
        const char* text;
        uint32_t command;
        const char* total;
    } cases[] = {
        {false, "Auto tune", "about a quarter of revolution", 2, "2350"},
        {true, "Extended auto tune", "about ten revolutions", 1, "2400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        page->CheckItem(M::IDC_TM_EXTENDED, c.extended ? 1 : 0);
        // "Cancel, and do not ask again": nothing moves, and the next run is not asked.
        Prompts().Clear();
        Model().ClearWrites();
        Prompts().PushAnswer(drive::ui::kMsgNoTicked);
        page->OnRun();
        ASSERT_EQ(Prompts().Asked().size(), 1u);
        EXPECT_EQ(Prompts().Asked()[0].kind, drive::kMessageDialogPrompt);
        ASSERT_GE(Prompts().Asked()[0].args.size(), 2u);
        EXPECT_EQ(Prompts().Asked()[0].args[1], c.title);
        EXPECT_NE(Prompts().Asked()[0].args[0].find(c.text), std::string::npos);
        EXPECT_NE(
            Prompts().Asked()[0].args[0].find("At the end of movement the drive will be disabled! Continue?"),
            std::string::npos);
        EXPECT_FALSE(page->AutoTuneRunning());
        EXPECT_EQ(Written(), std::vector<std::string>{});
        // Each kind keeps its own flag, so the answer given for the plain tune does not silence
        // the question of the extended one in the second case.
        EXPECT_EQ(c.extended ? Qd().Settings().DontDisplayExtAutotune : Qd().Settings().DontDisplayAutotune,
                  1);

        Prompts().Clear();
        // The remembered part is only that the question is not asked, not that it was answered
        // with no: this run starts although the last answer was to cancel.
        page->OnRun();
        EXPECT_FALSE(Told("At the end of movement")) << "remembered";
        // The page switches the drive to mode -127 for the run. The display value of 1 awaited
        // further down shows that the earlier mode was put back.
        EXPECT_TRUE(Wrote("ModeOfOperation -127 ok")) << ::testing::PrintToString(Written());
        EXPECT_TRUE(Wrote("TuningRegulatorCommand " + std::to_string(c.command) + " ok"));
        EXPECT_TRUE(page->AutoTuneRunning());
        EXPECT_FALSE(page->IsItemEnabled(M::IDC_TM_RUN));
        SavePicture(c.extended ? "tuning-motion-extended-running" : "tuning-motion-running");
        // The drive ends its run in 400 ms; the limits only bound a failure on a loaded machine.
        constexpr int kLimitMs = 30000;
        ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->AutoTuneRunning(); }, kLimitMs));
        EXPECT_TRUE(
            platform::ui::RunUntil([&] { return page->GetItemText(M::IDC_TM_TOTAL) == c.total; }, kLimitMs))
            << page->GetItemText(M::IDC_TM_TOTAL);
        EXPECT_TRUE(
            platform::ui::RunUntil([&] { return page->Strip().Information() == "Tuning ended"; }, kLimitMs));
        EXPECT_FALSE(Enabled()) << "the drive disables itself at the end";
        // The mode the run found goes back.
        EXPECT_TRUE(platform::ui::RunUntil([&] { return Model().ReadValue("ModeOfOperationDisplay") == 1; },
                                           kLimitMs));
        EXPECT_TRUE(platform::ui::RunUntil([&] { return page->IsItemEnabled(M::IDC_TM_RUN); }, kLimitMs));
        EXPECT_FALSE(Told("Error"));
    }
    SavePicture("tuning-motion-ended");
}

TEST_F(TuningMotionTest, WithoutHardwareEnableNothingIsAskedOrWritten) {
    M* page = Open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Model().Set("TestEnableHw", 0));
    page->OnRun();
    EXPECT_TRUE(Told("Activate hardware enable before continuing!"));
    // A single prompt: the hardware check comes before the question, so a run that cannot start
    // does not ask whether to go on.
    EXPECT_EQ(Prompts().AskedCount(), 1u);
    EXPECT_FALSE(page->AutoTuneRunning());
    EXPECT_EQ(Written(), std::vector<std::string>{});
}

// The watcher's notices: its end (finished or out of time) and its error, each on its own number,
// apart from the interactive worker's progress.
TEST_F(TuningMotionTest, ARunTheDriveNeverEndsIsStoppedAndToldInWords) {
    // Lets the test reach the watcher's time limit by moving the clock forward instead of waiting
    // for it.
    platform::FakeClock clock;
    M* page = Open(clock);
    ASSERT_NE(page, nullptr);
    ASSERT_NO_FATAL_FAILURE(StartHungAutoTune(*page));
    ASSERT_TRUE(platform::ui::RunUntil([&] { return Model().ReadValue("Autotuning_State") == 1; }, 5000));
    // The interactive progress is not the watcher's end.
    platform::PostMessage(page->Handle(), foundation::kInteractiveTuningMessage, 50, 0);
    platform::ui::RunUntil([] { return false; }, 200);
    EXPECT_TRUE(page->AutoTuneRunning());
    // The log's size before the time-out, so the command 0 looked for below can only come from the
    // stop.
    const size_t before = Model().Writes().size();
    clock.Advance(drive::CTuningWatcher::kLimitMs);
    ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->AutoTuneRunning(); }, 10000));
    EXPECT_TRUE(Told("did not finish in time"));
    // The drive would not end by itself, so the page has to withdraw the command as well as tell
    // the user.
    EXPECT_TRUE(Wrote("TuningRegulatorCommand 0 ok", before));
    EXPECT_TRUE(AtRestOrDisabled());
    SavePicture("tuning-motion-timed-out");
}

// The drive's loss told while the drive tunes by itself, before the page's watch has seen any
// silence: the run's gate is still open, so the tuning's end and the disable are pending and go
// first once the drive answers again, told as a late stop.
TEST_F(TuningMotionTest, ALossToldBeforeTheWatchSawItLeavesTheTuningsEndPending) {
    M* page = Open();
    ASSERT_NE(page, nullptr);
    ASSERT_NO_FATAL_FAILURE(StartHungAutoTune(*page));
    ASSERT_TRUE(platform::ui::RunUntil([&] { return Model().ReadValue("Autotuning_State") == 1; }, 5000));
    const size_t from = Model().Writes().size();
    const uint32_t late = Qd().ConnectionWindow().LateStops();
    // Called directly, while the connection is still good, to get the loss told before the page's
    // watch could notice anything. The stop is then only noted as pending.
    Qd().EndMotionOnLoss();
    EXPECT_TRUE(Qd().StopPending());
    // The watch's next read, or this one, sends them.
    uint32_t word = 0;
    Qd().ReadCell("statusword", &word);
    ASSERT_TRUE(platform::ui::RunUntil([&] { return !Qd().StopPending(); }, 10000));
    const std::vector<std::string> lines = Written(from);
    // Checked before the comparison, which takes the first two lines and would run past the end of
    // a shorter list.
    ASSERT_GE(lines.size(), 2u) << ::testing::PrintToString(lines);
    // The order matters: the tuning command is withdrawn first and the drive disabled second, both
    // ahead of any other write.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
              (std::vector<std::string>{"TuningRegulatorCommand 0 ok", "controlword 0 ok"}));
    // Measured against the count taken before the loss, so that earlier late stops do not matter.
    // The two writes together count as one stop.
    EXPECT_EQ(Qd().ConnectionWindow().LateStops() - late, 1u);
    EXPECT_TRUE(AtRestOrDisabled());
    ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->AutoTuneRunning(); }, 10000));
}

TEST_F(TuningMotionTest, AWatcherThatCannotReadTheCommandShowsItsTextAndStopsTheRun) {
    M* page = Open();
    ASSERT_NE(page, nullptr);
    ASSERT_NO_FATAL_FAILURE(StartHungAutoTune(*page));
    std::string error;
    // Refused only after the run has started, so it is the watcher's reading that fails and not
    // the start.
    ASSERT_TRUE(Model().ApplySwitch("refuse-read=TuningRegulatorCommand", &error)) << error;
    ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->AutoTuneRunning(); }, 10000));
    EXPECT_TRUE(Told("TuningRegulatorCommand read error"));
    // A failed reading and a time-out are told in different words, but both end the run and
    // withdraw the command.
    EXPECT_FALSE(Told("did not finish in time"));
    EXPECT_TRUE(Wrote("TuningRegulatorCommand 0 ok"));
    EXPECT_TRUE(AtRestOrDisabled());
}

// The window thread serves the watcher's notices while a stop's drive call runs: they are for the
// run that stop ends. None starts a second stop beside the first (both would join the same
// threads), and nothing is told of a run the user stopped.
TEST_F(TuningMotionTest, AWatcherNoticeServedDuringAStopStartsNoSecondStop) {
    M* page = Open();
    ASSERT_NE(page, nullptr);
    // Long enough that the run cannot finish by itself while the stop and the notice meet.
    Model().Timing().tuningMs = 6000;
    std::string error;
    // The stop's disable is answered late: its drive call is still running when the notice is served.
    ASSERT_TRUE(Model().ApplySwitch("slow-write=controlword:600", &error)) << error;
    struct Case {
        const char* what;
        unsigned message;
        uintptr_t why;
    } cases[] = {
        {"the watcher could not read the command", foundation::kTuningCommandErrorMessage, 0},
        {"the watcher's time ran out", foundation::kTuningCommandEndMessage, foundation::kTuningEndTimedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartAutoTune(*page, true);
        ASSERT_TRUE(page->AutoTuneRunning());
        ASSERT_TRUE(platform::ui::RunUntil([&] { return Model().ReadValue("Autotuning_State") == 1; }, 5000));
        const size_t before = Model().Writes().size();
        const size_t asked = Prompts().AskedCount();
        // Posted, not sent: the notice waits in the queue until the stop's slow drive call serves
        // messages, which is the moment under test. It must come before the click for that.
        platform::PostMessage(page->Handle(), c.message, c.why, 0);
        page->ClickItem(M::IDC_TM_STOP);
        EXPECT_FALSE(page->AutoTuneRunning());
        const std::vector<std::string> lines = Written(before);
        // Exactly one withdrawal of the command. A second line would mean that the notice had
        // started a stop of its own.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "TuningRegulatorCommand 0 ok"), 1)
            << ::testing::PrintToString(lines);
        // The user ended this run, so the error or time-out in the notice must not bring up a
        // prompt.
        EXPECT_EQ(Prompts().AskedCount(), asked);
        EXPECT_TRUE(platform::ui::RunUntil([&] { return AtRestOrDisabled(); }, 5000));
        ExpectQuiet(c.what);
        // The next case starts a new run, which is possible only once the stop is complete and Run
        // is enabled again.
        ASSERT_TRUE(platform::ui::RunUntil([&] { return page->IsItemEnabled(M::IDC_TM_RUN); }, 5000));
    }
}

TEST_F(TuningMotionTest, AFinishedNoticeWithoutARunChangesNothing) {
    M* page = Open();
    ASSERT_NE(page, nullptr);
    for (uintptr_t why : {foundation::kTuningEndFinished, foundation::kTuningEndTimedOut})
        platform::PostMessage(page->Handle(), foundation::kTuningCommandEndMessage, why, 0);
    platform::PostMessage(page->Handle(), foundation::kTuningCommandErrorMessage, 0, 0);
    // Gives the posted notices time to be served. Without the wait the checks below would pass
    // before the page had seen any of them.
    platform::ui::RunUntil([] { return false; }, 300);
    EXPECT_EQ(Prompts().AskedCount(), 0u);
    EXPECT_EQ(Written(), std::vector<std::string>{});
}

// ---------------------------------------------------------------- interactive tuning

TEST_F(TuningMotionTest, InteractiveTuningWritesItsRowsThenOpensTheFunctionGenerator) {
    M* page = Open();
    ASSERT_NE(page, nullptr);
    struct Case {
        int64_t lowSpeedGain;
        bool written;
    } cases[] = {{7, false}, {3, true}};
    // A gain of 3 is replaced by 5 with a row of its own, while a gain of 7 is kept and has no
    // row. Everything else the worker writes is the same in both cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lowSpeedGain);
        ASSERT_TRUE(Model().Set("LowSpeedGain", c.lowSpeedGain));
        // The PLC program is reported as running, which brings up the question that is answered
        // with yes below and makes the stop command the first row written.
        ASSERT_TRUE(Model().Set("vm_StatusRunStop", 1));
        Model().ClearWrites();
        Prompts().Clear();
        // The first pass ends on the function generator's page, so the second has to come back to
        // this one before it starts.
        Activate(page);
        Prompts().PushAnswer(platform::IDYES);
        page->OnStartInteractiveTuning();
        EXPECT_TRUE(Told("PLC internal program will be stopped."));
        ASSERT_NE(page->Progress(), nullptr);
        EXPECT_EQ(page->Progress()->Wx()->GetLabel().utf8_string(),
                  "Interactive tuning operation... please wait");
        // Position 50 is where the worker waits for the drive to finish its own tuning. The window
        // is asked for again at every check because it can go away while events are served.
        ASSERT_TRUE(platform::ui::RunUntil(
            [&] { return page->Progress() != nullptr && page->Progress()->Position() == 50; }, 5000));
        EXPECT_EQ(page->Progress()->GetItemText(drive::ui::IDC_OP_LABEL),
                  "Waiting for TuningRegulatorCommand");
        if (c.written) SavePicture("tuning-motion-interactive");
        ASSERT_TRUE(
            platform::ui::RunUntil([&] { return !page->InteractiveRunning() && !page->Progress(); }, 15000));
        // The complete list in order: the response and filter rows come before the tuning command,
        // and the gains and remaining filters after the wait for its end. The value 4294967295 is
        // 2^32 - 1, the unsigned reading of a 32-bit -1.
        std::vector<std::string> expected = {
            "vm_CommandRunStop 1 ok", "TO_SpeedResponse 150 ok",     "TO_Stiffness 150 ok", "TO_Filtro1 2 ok",
            "TO_Filtro2 3 ok",        "TuningRegulatorCommand 2 ok", "KI_High_Speed 0 ok"};
        if (c.written) expected.push_back("LowSpeedGain 5 ok");
        for (const char* line :
             {"SpeedFreqFilter 500 ok", "SpeedTypeFilter 1 ok", "SpeedTypeFilter2 4294967295 ok",
              "SpeedTypeFilter3 4294967295 ok", "KP_High_Position 10 ok", "KFF_Velocity 0 ok",
              "Enable_Switch_KPP 0 ok", "SensorTypeFilter 4294967295 ok"})
            expected.push_back(line);
        std::vector<std::string> written;
        // The mode changes around a run are not rows of the worker, so lines that begin with
        // ModeOfOperation are left out before the exact comparison.
        for (const std::string& line : Written())
            if (line.rfind("ModeOfOperation", 0) != 0) written.push_back(line);
        EXPECT_EQ(written, expected);
        EXPECT_EQ(Model().ReadValue("LowSpeedGain"), c.written ? 5 : 7);
        EXPECT_FALSE(Told("thread interactive tuning"));
        // The user goes on with the function generator on the velocity loop.
        auto* generator = dynamic_cast<CPP_OscStimulus*>(sheet->GetActivePage());
        // A null result means that the active page is not the function generator, and the checks
        // below would have nothing to look at.
        ASSERT_NE(generator, nullptr);
        EXPECT_EQ(generator->IsItemChecked(IDC_FG_LOAD_PRESETS), 1);
        EXPECT_EQ(generator->GetItemText(IDC_FG_APPLY_TO), "Function generator on velocity");
    }
    Activate(page);
}

// A drive whose description lacks two of the rows: renaming them is enough, since parameters are
// looked up by name.
class InteractiveWithoutFilter : public TuningMotionTest {
  protected:
    InteractiveWithoutFilter()
        : TuningMotionTest(WithoutSystemManager("1253_2_3_1.xml",
                                                {{"sw=\"1251\"", "sw=\"1253\""},
                                                 {"name=\"SpeedFreqFilter\"", "name=\"SpeedFreqFilterGone\""},
                                                 {"name=\"TO_Filtro2\"", "name=\"TO_Filtro2Gone\""}})) {}
};

TEST_F(InteractiveWithoutFilter, RowsTheDriveLacksAreSkipped) {
    M* page = Open();
    ASSERT_NE(page, nullptr);
    Prompts().PushAnswer(platform::IDYES);
    page->OnStartInteractiveTuning();
    ASSERT_TRUE(
        platform::ui::RunUntil([&] { return !page->InteractiveRunning() && !page->Progress(); }, 15000));
    // This row comes right after the absent SpeedFreqFilter, and TO_Filtro1 right before the
    // absent TO_Filtro2. Both being written shows that a gap is stepped over and does not end the
    // worker.
    EXPECT_TRUE(Wrote("SpeedTypeFilter 1 ok")) << ::testing::PrintToString(Written());
    EXPECT_TRUE(Wrote("TO_Filtro1 2 ok"));
    for (const std::string& line : Written()) {
        EXPECT_EQ(line.rfind("SpeedFreqFilter", 0), std::string::npos) << line;
        EXPECT_EQ(line.rfind("TO_Filtro2", 0), std::string::npos) << line;
    }
    EXPECT_FALSE(Told("write error"));
}

TEST_F(TuningMotionTest, InteractiveTuningTellsOfAWaitThatRanOutAndOfARefusedRow) {
    platform::FakeClock clock;
    M* page = Open(clock);
    ASSERT_NE(page, nullptr);
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("hang=TuningRegulatorCommand", &error)) << error;
    Prompts().PushAnswer(platform::IDYES);
    page->OnStartInteractiveTuning();
    ASSERT_TRUE(
        platform::ui::RunUntil([&] { return !page->InteractiveRunning() && !page->Progress(); }, 15000));
    EXPECT_TRUE(Told(
        "TuningRegulatorCommand time out error; expected value 0: not reached! (thread interactive tuning)"));
    // The first row after the wait, so its absence shows that nothing at all was written once the
    // time had run out.
    EXPECT_FALSE(Wrote("KI_High_Speed 0 ok")) << "the worker ends at the time-out";

    // A refused row ends the worker with its text.
    Prompts().Clear();
    Model().ClearWrites();
    // The hanging command is still switched on but plays no part now: TO_Stiffness comes earlier
    // in the list, so the worker ends before it gets to the tuning command. TO_Filtro1 would have
    // been the next row.
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=TO_Stiffness", &error)) << error;
    Prompts().PushAnswer(platform::IDYES);
    page->OnStartInteractiveTuning();
    ASSERT_TRUE(
        platform::ui::RunUntil([&] { return !page->InteractiveRunning() && !page->Progress(); }, 15000));
    EXPECT_TRUE(Told("TO_Stiffness write error (thread interactive tuning)"));
    EXPECT_FALSE(Wrote("TO_Filtro1 2 ok"));
}

// ---------------------------------------------------------------- every way out

enum class Way { Stop, Abort, CloseSheet, Hide, Destroy, DriveDisable };
// The moment of the interruption: during the drive's own auto tune, or while the interactive
// worker waits at position 50 for that tuning to end.
enum class Stage { AutoTune, InteractiveWait };
struct Exit {
    Way way;
    Stage stage;
};

class TuningMotionStop : public TuningMotionTest, public ::testing::WithParamInterface<Exit> {};

// Brings the drive into a running tuning, leaves it in the given way, and then checks the same
// three things for every way: the axis is still or disabled, no run is left on the page, and
// nothing more is written.
TEST_P(TuningMotionStop, LeavesTheDriveAtRestOrDisabledAndNothingIsWrittenAfter) {
    M* page = Open();
    ASSERT_NE(page, nullptr);
    const Exit exit = GetParam();
    // Long enough to be stopped mid-run.
    Model().Timing().tuningMs = 6000;
    if (exit.stage == Stage::AutoTune) {
        StartAutoTune(*page, true);
        ASSERT_TRUE(page->AutoTuneRunning());
    } else {
        Prompts().PushAnswer(platform::IDYES);
        page->OnStartInteractiveTuning();
        ASSERT_TRUE(platform::ui::RunUntil(
            [&] { return page->Progress() != nullptr && page->Progress()->Position() == 50; }, 30000));
    }
    // Waits for the drive itself to report the tuning. Leaving earlier could test a run that had
    // not begun, and the rest at the end would prove nothing.
    ASSERT_TRUE(platform::ui::RunUntil([&] { return Model().ReadValue("Autotuning_State") == 1; }, 30000));
    ASSERT_TRUE(Enabled());
    switch (exit.way) {
        case Way::Stop:
            page->ClickItem(M::IDC_TM_STOP);
            break;
        case Way::Abort:
            // Cancelling the progress window asks first, and the question is answered inside the
            // click, so the answer is queued beforehand.
            Prompts().PushAnswer(platform::IDYES);
            page->Progress()->ClickItem(platform::IDCANCEL);
            break;
        case Way::CloseSheet:
            sheet->CloseSheet();
            EXPECT_FALSE(sheet->IsOpen());
            break;
        case Way::Hide:
            // Moving to another page of the sheet is enough to end a tuning, although the sheet
            // stays open.
            sheet->SetActivePage(0);
            break;
        case Way::Destroy:
            // Deletes the page along with the sheet, so the page pointer must not be used after
            // this.
            sheet.reset();
            break;
        case Way::DriveDisable:
            EXPECT_EQ(Qd().DisableDrive(), 0);
            break;
    }
    EXPECT_TRUE(platform::ui::RunUntil([&] { return AtRestOrDisabled(); }, 30000));
    // A disable from outside ends the run by itself, so the withdrawn command is asked for only in
    // the other ways.
    if (exit.way != Way::DriveDisable) {
        EXPECT_TRUE(Wrote("TuningRegulatorCommand 0 ok"));
    } else if (exit.stage == Stage::InteractiveWait) {
        // The worker stops at the disable, and the user reads why.
        EXPECT_TRUE(platform::ui::RunUntil([&] { return Told("The drive was disabled"); }, 30000));
    }
    // Skipped after Destroy, because the page went with the sheet. A closed sheet is still an
    // object, so its page can be asked.
    if (sheet) {
        EXPECT_TRUE(platform::ui::RunUntil(
            [&] { return !page->AutoTuneRunning() && !page->InteractiveRunning(); }, 10000));
    }
    ExpectQuiet("stopped");
    // This row follows the wait for the tuning's end. A worker that took the stop for a normal end
    // would go on and write it.
    EXPECT_FALSE(Wrote("KI_High_Speed 0 ok")) << "the interactive worker ended with the stop";
}

// Eleven of the twelve pairs: Abort goes through the progress window, which only the interactive
// tuning opens, so it has no auto tune case.
INSTANTIATE_TEST_SUITE_P(
    Ways, TuningMotionStop,
    ::testing::Values(Exit{Way::Stop, Stage::AutoTune}, Exit{Way::CloseSheet, Stage::AutoTune},
                      Exit{Way::Hide, Stage::AutoTune}, Exit{Way::Destroy, Stage::AutoTune},
                      Exit{Way::DriveDisable, Stage::AutoTune}, Exit{Way::Stop, Stage::InteractiveWait},
                      Exit{Way::Abort, Stage::InteractiveWait}, Exit{Way::CloseSheet, Stage::InteractiveWait},
                      Exit{Way::Hide, Stage::InteractiveWait}, Exit{Way::Destroy, Stage::InteractiveWait},
                      Exit{Way::DriveDisable, Stage::InteractiveWait}));

}  // namespace
