// The inertia estimation page of the oscilloscope sheet against the simulated drive: the short and
// the extended movement run to their end, a refused parameter named, the pre-trigger wait, the
// estimator that never ends, and every way out of a run leaving the drive at rest or disabled with
// nothing written after.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <wx/combobox.h>
#include <wx/textctrl.h>

#include "drive/MoveWorker.h"
#include "drive/Qd.h"
#include "drive/SystemManager.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "scope/InertiaEstPage.h"
#include "scope/OscSheet.h"
#include "tests/support/DriveWindowFixture.h"

using namespace scope;
using windowtest::Route;
using I = CPP_InertiaEst;

namespace {

constexpr int64_t kResolution = 10000;  // the simulated drive's counts per revolution

// Time that runs faster than the wall's: the estimator's 30 s wait is over in a few seconds.
class FastClock : public platform::Clock {
  public:
    // The clock counts from its own construction, so it starts near 0 and its readings can't be
    // compared with those of the system clock.
    explicit FastClock(int64_t factor) : factor_(factor), start_(platform::SystemClock().NowUs()) {}
    int64_t NowMs() override { return NowUs() / 1000; }
    // The wall time elapsed is multiplied by the factor. With a factor of 4, 7.5 s of wall time
    // read as 30 s here.
    int64_t NowUs() override { return (platform::SystemClock().NowUs() - start_) * factor_; }
    void SleepMs(uint32_t ms) override {
        // The sleep shrinks by the same factor, so that a caller that sleeps and then reads the
        // clock sees about the time it asked for: 100 ms at factor 4 is 25 ms on the wall, read as
        // 100. The floor of 1 ms keeps a short sleep from becoming none, since 2 / 4 is 0 in
        // integers, which would turn a polling loop into a busy one.
        platform::SystemClock().SleepMs(static_cast<uint32_t>(std::max<int64_t>(1, ms / factor_)));
    }

  private:
    int64_t factor_;
    int64_t start_;
};

class InertiaEstTest : public windowtest::DriveWindowFixture {
  protected:
    InertiaEstTest() : DriveWindowFixture("scope") {}
    // The sheet goes first, while the connection of the base fixture still stands, and the events
    // its destruction leaves behind are handled before the base is torn down. A test that
    // destroyed the sheet itself, or never opened one, skips that step.
    void TearDown() override {
        if (sheet) {
            sheet.reset();
            platform::ui::ProcessPending();
        }
        // The registry outlives the test, so an entry left in it would add this test's page to the
        // next sheet as well.
        TuningPageRegistry().clear();
        DriveWindowFixture::TearDown();
    }
    // Connects, opens the sheet with the page and shows it, its values read; the page, or null.
    I* Open(platform::Clock& clock = platform::SystemClock(), int tuningMs = 400) {
        if (!Connect(Route::Tcp)) return nullptr;
        Model().Timing().tuningMs = tuningMs;
        I* made = nullptr;
        // The entry has to be in the registry before the sheet is opened on the tuning page below.
        // The factory also hands out the raw pointer through made, while ownership goes on with
        // the returned unique_ptr.
        TuningPageRegistry().push_back(
            {true, "",
             [&](drive::CQd& qd, CPS_Osc& s) -> std::unique_ptr<platform::ui::PropertyPage> {
                 auto page = std::make_unique<I>(qd, s, clock);
                 made = page.get();
                 return page;
             },
             CPS_Osc::kPageTuning});
        sheet = std::make_unique<CPS_Osc>(Qd(), true);
        if (!sheet->Open(CPS_Osc::kPageTuning, true)) return nullptr;
        // The page is built while events are processed, not by the time Open returns, so both the
        // pointer and the created window are waited for.
        if (!platform::ui::RunUntil(
                [&] { return sheet->CompanionsShown() && made != nullptr && made->IsCreated(); }, 10000))
            return nullptr;
        platform::ui::RunUntil([&] { return sheet->GetActivePage() == made; }, 3000);
        // 20000 is the estimator speed the simulated drive holds. Its appearance shows that the
        // page has read its values, which the tests need before they type into fields or start a
        // run.
        if (!platform::ui::RunUntil([&] { return made->GetItemText(I::IDC_IE_SPEED) == "20000"; }, 5000)) {
            ADD_FAILURE() << "the estimator speed never showed: " << made->GetItemText(I::IDC_IE_SPEED);
            return nullptr;
        }
        // Whatever connecting and opening wrote is dropped, so that a later Written() holds just
        // what the test caused and can be checked for being empty.
        Model().ClearWrites();
        return made;
    }
    void SavePicture(const std::string& name) {
        std::filesystem::create_directories(Picture(""));
        // Pending events are handled first, so that the picture shows the fields as the last step
        // left them.
        platform::ui::ProcessPending();
        platform::ui::SaveWindowPicture(sheet->Wx(), Picture(name + ".png"));
    }
    // The writes but the system manager's own refresh of a running command's watchdog.
    size_t PageWrites() {
        size_t count = 0;
        for (const drivesim::SimWrite& w : Model().Writes())
            count += w.name != "ResetWatchDogTimeOut" ? 1 : 0;
        return count;
    }
    // One line for each write, in the order the drive got them, made of name, value and outcome,
    // such as "Estimator_Torque 200 ok".
    std::vector<std::string> Written() {
        std::vector<std::string> out;
        for (const drivesim::SimWrite& w : Model().Writes()) out.push_back(w.Line());
        return out;
    }
    // The whole line has to match, outcome included, so a write that was refused doesn't count as
    // "... ok".
    bool WasWritten(const std::string& line) {
        const std::vector<std::string> all = Written();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    // Looks through every prompt recorded since the last clearing, questions as well as errors.
    // The arguments are searched too, because a message may carry its variable part there and not
    // in its text.
    bool Told(const std::string& part) {
        for (const auto& asked : Prompts().Asked()) {
            if (asked.text.find(part) != std::string::npos) return true;
            for (const std::string& arg : asked.args)
                if (arg.find(part) != std::string::npos) return true;
        }
        return false;
    }
    std::vector<std::string> AskedTexts() {
        std::vector<std::string> out;
        for (const auto& asked : Prompts().Asked()) out.push_back(asked.text);
        return out;
    }
    int64_t Position() { return Model().ReadValue("ActualPosition").value_or(0); }
    // This is the CiA 402 state "operation enabled": bits 0, 1, 2 and 5 set, bits 3 and 6 clear,
    // the others ignored. 0x0237 & 0x6F is 0x27, so it counts as enabled; with the fault bit 3 set
    // the result is 0x2F and it doesn't. A statusword that can't be read counts as 0, hence as
    // disabled.
    bool Enabled() { return (Model().ReadValue("statusword").value_or(0) & 0x6F) == 0x27; }
    // The drive disabled, or its position the same over 300 ms.
    bool AtRestOrDisabled() {
        if (!Enabled()) return true;
        const int64_t before = Position();
        // A condition that is never true makes RunUntil last its full time while the window's
        // events go on being handled. The tests use this wherever they need time to pass without
        // blocking the page.
        platform::ui::RunUntil([] { return false; }, 300);
        return Position() == before;
    }
    // Answers the question and runs the page's Start.
    void Start(I& page) {
        Prompts().PushAnswer(platform::IDYES);
        page.OnStart();
    }
    // Owns the window and, through it, the page that Open returned, so that pointer is dead once
    // the sheet is reset.
    std::unique_ptr<CPS_Osc> sheet;
};

// ---------------------------------------------------------------- the run

TEST_F(InertiaEstTest, ShortMovementTurnsAQuarterWithTheInertiaEstimatorAndShowsTheResult) {
    I* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetItemText(I::IDC_IE_TORQUE), "20");
    EXPECT_EQ(page->IsItemChecked(I::IDC_IE_POSITIVE), 1);
    const int64_t from = Position();
    Start(*page);
    ASSERT_FALSE(Prompts().Asked().empty());
    EXPECT_NE(Prompts().Asked().front().text.find("about a quarter of revolution"), std::string::npos);
    EXPECT_TRUE(page->RunStarted());
    // Checked straight after OnStart: the page and the sheet are locked before the call returns,
    // not when the worker gets going.
    EXPECT_FALSE(sheet->IsButtonEnabled(CPS_Osc::IDC_CLOSE)) << "the user stays while the motor moves";
    EXPECT_FALSE(page->IsItemEnabled(I::IDC_IE_START));
    EXPECT_FALSE(page->IsItemEnabled(I::IDC_IE_SPEED));
    ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->RunStarted(); }, 20000));
    EXPECT_FALSE(Told("Error"));
    EXPECT_FALSE(Told("did not finish"));
    // The run's own writes (the capture it set up, on the drive's position and velocity since no
    // channel was chosen, aside).
    std::vector<std::string> written;
    bool captured = false;
    // Keeps the order of the writes but takes just the names that begin with one of three
    // prefixes; rfind(prefix, 0) == 0 is a "starts with". "Tuning" covers the end option, the end
    // deceleration and the direction.
    for (const std::string& line : Written()) {
        if (line == "Numero_Canali 2 ok") captured = true;
        if (line.rfind("SystemManagerCommand ", 0) == 0 || line.rfind("Tuning", 0) == 0 ||
            line.rfind("Estimator_", 0) == 0)
            written.push_back(line);
    }
    EXPECT_TRUE(captured) << "a capture of its own channels";
    // An assertion and not an expectation, since the lines below index the first six entries. More
    // may follow them.
    ASSERT_GE(written.size(), 6u) << ::testing::PrintToString(written);
    // The five parameters come before the command, so that the estimator starts with the values
    // shown on the page. The deceleration is checked for its place in the order, not for its
    // value.
    EXPECT_EQ(written[0], "TuningEndOption 0 ok");
    EXPECT_EQ(written[1].rfind("TuningEndDeceleration ", 0), 0u);
    // The field shows 20 %IR and the drive holds tenths of a percent: 20 * 10 = 200.
    EXPECT_EQ(written[2], "Estimator_Torque 200 ok");
    EXPECT_EQ(written[3], "Estimator_Speed 20000 ok");
    EXPECT_EQ(written[4], "TuningDirection 0 ok");
    EXPECT_EQ(written[5], "SystemManagerCommand 1001 ok");
    // A quarter of 10000 counts is 2500, to the count.
    EXPECT_EQ(Position() - from, kResolution / 4);
    EXPECT_FALSE(Enabled()) << "the estimator leaves the drive disabled";
    // The result is shown some time after the run has ended, so the field is polled and not read
    // once.
    EXPECT_TRUE(platform::ui::RunUntil([&] { return page->GetItemText(I::IDC_IE_INERTIA) == "2350"; }, 5000))
        << page->GetItemText(I::IDC_IE_INERTIA);
    EXPECT_TRUE(sheet->IsButtonEnabled(CPS_Osc::IDC_CLOSE));
    EXPECT_TRUE(page->IsItemEnabled(I::IDC_IE_SPEED));
    // Start comes back later than Close and the speed field, which are checked above without
    // waiting.
    EXPECT_TRUE(platform::ui::RunUntil([&] { return page->IsItemEnabled(I::IDC_IE_START); }, 3000));
    SavePicture("inertia-estimator");
}

TEST_F(InertiaEstTest, ExtendedMovementTurnsTenRevolutionsBackwardsWithTheOtherEstimator) {
    I* page = Open();
    ASSERT_NE(page, nullptr);
    page->CheckItem(I::IDC_IE_EXTENDED, 1);
    // Changing the direction puts the page into editing, which brings up the sheet's Cancel
    // button. Starting the run ends the editing and hides the button again, as checked after
    // Start.
    ASSERT_TRUE(page->ClickItem(I::IDC_IE_NEGATIVE));
    EXPECT_TRUE(page->Editing());
    EXPECT_TRUE(sheet->IsButtonShown(CPS_Osc::IDC_CANCEL));
    const int64_t from = Position();
    Start(*page);
    EXPECT_NE(Prompts().Asked().front().text.find("about ten revolutions"), std::string::npos);
    EXPECT_FALSE(page->Editing());
    EXPECT_FALSE(sheet->IsButtonShown(CPS_Osc::IDC_CANCEL));
    ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->RunStarted(); }, 20000));
    EXPECT_FALSE(Told("Error"));
    // The negative direction goes out as 192, where the short run above sent 0 for the positive
    // one. The extended movement has a command of its own, 1008 in place of 1001.
    EXPECT_TRUE(WasWritten("TuningDirection 192 ok")) << ::testing::PrintToString(Written());
    EXPECT_TRUE(WasWritten("SystemManagerCommand 1008 ok"));
    EXPECT_FALSE(WasWritten("SystemManagerCommand 1001 ok"));
    // Ten revolutions backwards are -10 * 10000 = -100000 counts.
    EXPECT_EQ(Position() - from, -10 * kResolution);
    // The drive's direction shows again once the run is over.
    EXPECT_TRUE(platform::ui::RunUntil([&] { return page->IsItemChecked(I::IDC_IE_NEGATIVE) == 1; }, 3000));
    // The capture's preset for the run; after a run backwards its next start looks the other way.
    EXPECT_FALSE(sheet->Trigger().negateLevelOnce);
    page->OnLoadPresets();
    EXPECT_EQ(sheet->Page().IsItemChecked(CPP_OscPanes::IDC_ENABLE + 1), 1);
    EXPECT_EQ(sheet->Page().IsItemChecked(CPP_OscPanes::IDC_ENABLE + 4), 0);
    EXPECT_TRUE(sheet->Trigger().negateLevelOnce);
    EXPECT_TRUE(sheet->Trigger().invertSlopeOnce);
}

// Two of the parameters are refused, the first written and a later one. The page goes on through
// its list after a refusal, so the message names the speed and not the end option, and any refusal
// keeps the command from being sent.
TEST_F(InertiaEstTest, RefusedParametersNameTheLastThatFailedAndNothingMoves) {
    I* page = Open();
    ASSERT_NE(page, nullptr);
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=TuningEndOption", &error)) << error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=Estimator_Speed", &error)) << error;
    const int64_t from = Position();
    Start(*page);
    ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->RunStarted(); }, 20000));
    EXPECT_TRUE(Told("Error writing Estimator speed"));
    EXPECT_FALSE(Told("Error writing Tuning end option"));
    // No command of any kind may go out, whatever its number or outcome, so the search is for the
    // bare name.
    for (const std::string& line : Written())
        EXPECT_EQ(line.find("SystemManagerCommand"), std::string::npos) << line;
    EXPECT_EQ(Position(), from);
    EXPECT_TRUE(sheet->IsButtonEnabled(CPS_Osc::IDC_CLOSE));
}

TEST_F(InertiaEstTest, AnEstimatorThatFailsIsToldAndNotTakenForAResult) {
    I* page = Open();
    ASSERT_NE(page, nullptr);
    std::string error;
    // The switch makes the estimator command itself fail in the simulated drive, after the
    // parameters were accepted. The run then has to end by itself and its error text has to reach
    // a prompt.
    ASSERT_TRUE(Model().ApplySwitch("fail=SYS_CV_TN_STIMATORE_J", &error)) << error;
    Start(*page);
    ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->RunStarted(); }, 20000));
    EXPECT_TRUE(Told("Permanent memory write failed")) << ::testing::PrintToString(AskedTexts());
}

TEST_F(InertiaEstTest, TypedTextThatIsNoNumberStartsNothing) {
    I* page = Open();
    ASSERT_NE(page, nullptr);
    auto* edit = page->ItemAs<wxTextCtrl>(I::IDC_IE_TORQUE);
    ASSERT_NE(edit, nullptr);
    // SetValue sends a text event as typing does, which is how the page comes to be editing once
    // pending events are handled.
    edit->SetValue("abc");
    platform::ui::ProcessPending();
    ASSERT_TRUE(page->Editing());
    Start(*page);
    EXPECT_TRUE(Told("Estimator torque: \"abc\" is not a number. Nothing was written."))
        << ::testing::PrintToString(AskedTexts());
    EXPECT_FALSE(page->RunStarted());
    // The wait gives a run started by mistake the time to write something; checked at once, the
    // list could be empty merely because the worker was not there yet.
    platform::ui::RunUntil([] { return false; }, 300);
    EXPECT_TRUE(Written().empty()) << ::testing::PrintToString(Written());
}

// Every number the page writes against the texts that once moved the motor (a negative speed went
// out as 4294965296, a negative torque as 4294966796, 99999 %IR unasked): refused with the field
// named and nothing written, or written as the field shows it. The drive's maxima: MaxTorque 3000
// (300 %IR), MaxProfileVelocity 100000 inc/s.
TEST_F(InertiaEstTest, EveryTypedNumberIsCheckedBeforeTheRunStarts) {
    I* page = Open();
    ASSERT_NE(page, nullptr);
    struct Row {
        int control;
        const char* text;
        // Each row sets either written or told and leaves the other null; the loop picks its
        // branch by told.
        const char* written;  // the write the run makes, or null: refused
        const char* told;     // the refusal
    };
    // The rows sit on both sides of the limits: -1 and 0 at the bottom, 301 for a torque maximum
    // of 3000 / 10 = 300, 2147483648 just above the largest signed 32-bit value. "1e12" is read as
    // a number, so it is refused for its range and quoted as typed. Told looks for a part of the
    // message, so some texts stop early.
    const Row rows[] = {
        {I::IDC_IE_SPEED, "abc", nullptr, "Estimator speed: \"abc\" is not a number. Nothing was written."},
        {I::IDC_IE_SPEED, "-1", nullptr, "Estimator speed: -1 is outside the limits 0 ... 100000."},
        {I::IDC_IE_SPEED, "-2000", nullptr, "Estimator speed: -2000 is outside the limits 0 ... 100000."},
        {I::IDC_IE_SPEED, "0", "Estimator_Speed 0 ok", nullptr},
        {I::IDC_IE_SPEED, "100001", nullptr, "Estimator speed: 100001 is outside the limits 0 ... 100000."},
        {I::IDC_IE_SPEED, "1e12", nullptr, "Estimator speed: 1e12 is outside the limits 0 ... 100000."},
        {I::IDC_IE_TORQUE, "abc", nullptr, "Estimator torque: \"abc\" is not a number."},
        {I::IDC_IE_TORQUE, "-1", nullptr,
         "Estimator torque: -1 is outside the limits 0 ... 300. Nothing was written."},
        {I::IDC_IE_TORQUE, "-50", nullptr, "Estimator torque: -50 is outside the limits 0 ... 300."},
        {I::IDC_IE_TORQUE, "0", "Estimator_Torque 0 ok", nullptr},
        {I::IDC_IE_TORQUE, "301", nullptr, "Estimator torque: 301 is outside the limits 0 ... 300."},
        {I::IDC_IE_TORQUE, "99999", nullptr, "Estimator torque: 99999 is outside the limits 0 ... 300."},
        {I::IDC_IE_TORQUE, "1e12", nullptr, "Estimator torque: 1e12 is outside the limits 0 ... 300."},
        {I::IDC_IE_DECELERATION, "abc", nullptr, "Tuning end deceleration: \"abc\" is not a number."},
        {I::IDC_IE_DECELERATION, "-1", nullptr,
         "Tuning end deceleration: -1 is outside the limits 0 ... 2147483647."},
        {I::IDC_IE_DECELERATION, "0", "TuningEndDeceleration 0 ok", nullptr},
        {I::IDC_IE_DECELERATION, "2147483648", nullptr,
         "Tuning end deceleration: 2147483648 is outside the limits"},
        {I::IDC_IE_DECELERATION, "1e12", nullptr, "Tuning end deceleration: 1e12 is outside the limits"},
    };
    // Taken once before the loop, because an accepted row changes the drive: after the speed row
    // with "0" the drive holds 0, and reading the field then would give that back.
    const std::string speed = page->GetItemText(I::IDC_IE_SPEED),
                      torque = page->GetItemText(I::IDC_IE_TORQUE),
                      deceleration = page->GetItemText(I::IDC_IE_DECELERATION);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " in control " + std::to_string(row.control));
        // The other fields as the drive gave them, the one of the row as typed.
        for (const auto& [id, text] : {std::pair{I::IDC_IE_SPEED, speed}, std::pair{I::IDC_IE_TORQUE, torque},
                                       std::pair{I::IDC_IE_DECELERATION, deceleration}})
            page->ItemAs<wxTextCtrl>(id)->SetValue(id == row.control ? std::string(row.text) : text);
        platform::ui::ProcessPending();
        // Writes and prompts are both cleared for each row, otherwise a message or a write of an
        // earlier row could satisfy this one's check.
        Model().ClearWrites();
        Prompts().Clear();
        Start(*page);
        if (row.told != nullptr) {
            EXPECT_TRUE(Told(row.told)) << ::testing::PrintToString(AskedTexts());
            EXPECT_FALSE(page->RunStarted());
            platform::ui::RunUntil([] { return false; }, 200);
            EXPECT_TRUE(Written().empty()) << ::testing::PrintToString(Written());
            continue;
        }
        ASSERT_TRUE(page->RunStarted()) << ::testing::PrintToString(AskedTexts());
        ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->RunStarted(); }, 20000));
        EXPECT_TRUE(WasWritten(row.written)) << ::testing::PrintToString(Written());
        // Start is enabled again a little after the run's end, so the next row waits until the
        // page is ready for another.
        platform::ui::RunUntil([&] { return page->IsItemEnabled(I::IDC_IE_START); }, 3000);
    }
}

TEST_F(InertiaEstTest, NoToTheQuestionChangesNothing) {
    I* page = Open();
    ASSERT_NE(page, nullptr);
    // The answer is queued here and not through Start(), which would queue a yes.
    Prompts().PushAnswer(platform::IDNO);
    page->OnStart();
    EXPECT_FALSE(page->RunStarted());
    EXPECT_TRUE(sheet->IsButtonEnabled(CPS_Osc::IDC_CLOSE));
    platform::ui::RunUntil([] { return false; }, 300);
    EXPECT_TRUE(Written().empty());
}

// The run without its page: the capture armed at once, the pre-trigger time given.
class InertiaRunTest : public InertiaEstTest {
  protected:
    // Runs the estimator on a worker; the time the command reached the drive, in ms after the start.
    void Run(uint32_t preTriggerMs) {
        ASSERT_TRUE(Connect(Route::Tcp));
        Model().Timing().tuningMs = 400;
        hooks.captureArmed = [] { return true; };
        hooks.preTriggerMs = [preTriggerMs] { return preTriggerMs; };
        // The counters are atomic because the hooks are called by the run on the worker's thread
        // while the test reads them on its own.
        hooks.restartCapture = [this] { ++restarts; };
        hooks.stopCapture = [this] { ++stops; };
        // In the drive's tenths of a percent, as the page would pass it for 20 %IR. The other
        // values keep their defaults.
        values.torque = 200;
        Model().ClearWrites();
        started = std::chrono::steady_clock::now();
        ASSERT_TRUE(worker.Start(Qd(), "inertia test", [this](drive::CMoveWorker& w) {
            // The returned text is empty for a run that went well. The worker writes it, so it may
            // be read once the worker has been joined.
            result = RunInertiaEstimator(Qd(), w, values, hooks);
        }));
    }
    bool CommandWritten() { return WasWritten("SystemManagerCommand 1001 ok"); }
    int64_t SinceStart() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     started)
            .count();
    }
    drive::CMoveWorker worker;
    InertiaRunValues values;
    InertiaRunHooks hooks;
    std::atomic<int> restarts{0}, stops{0};
    std::string result;
    std::chrono::steady_clock::time_point started;
};

TEST_F(InertiaRunTest, APreTriggerOfZeroStartsTheEstimatorAtOnce) {
    Run(0);
    ASSERT_TRUE(platform::ui::RunUntil([&] { return CommandWritten(); }, 5000));
    // The bound is loose enough for the writes of the parameters and the polling above.
    EXPECT_LT(SinceStart(), 1500) << "no wait between the armed capture and the estimator";
    worker.Join();
    EXPECT_EQ(result, "");
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(stops, 0) << "the capture runs to its end";
}

// With 60 s to wait, the command can't be due within the test, so any command seen comes from a
// wait cut short or from a stop that let the run go on.
TEST_F(InertiaRunTest, ThePreTriggerIsWaitedAndAStopEndsTheWaitAtOnce) {
    Run(60000);
    platform::ui::RunUntil([] { return false; }, 500);
    EXPECT_FALSE(CommandWritten());
    const auto asked = std::chrono::steady_clock::now();
    // The wait has to look for the stop request more often than every 200 ms, or the worker would
    // not be done in the time given here.
    EXPECT_TRUE(worker.StopWorker(200)) << "the wait is cut in slices";
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked)
                  .count(),
              200);
    // A stop during the wait has to end the capture that was already restarted, unlike a run that
    // finishes, where the count stays 0.
    EXPECT_EQ(stops, 1) << "the capture stopped";
    platform::ui::RunUntil([] { return false; }, 300);
    EXPECT_FALSE(CommandWritten());
}

// ---------------------------------------------------------------- an estimator that never ends

TEST_F(InertiaEstTest, EstimatorThatNeverEndsEndsTheRunWithItsTextAndStopsTheCapture) {
    // At four times the speed the 30 s wait lasts about 7.5 s, well inside the 30 s of wall time
    // that the test allows below.
    FastClock clock(4);
    I* page = Open(clock);
    ASSERT_NE(page, nullptr);
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("hang=SYS_CV_TN_STIMATORE_J", &error)) << error;
    Start(*page);
    ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->RunStarted(); }, 30000));
    EXPECT_TRUE(Told("The inertia estimator did not finish in time."));
    EXPECT_TRUE(sheet->IsButtonEnabled(CPS_Osc::IDC_CLOSE));
    EXPECT_TRUE(AtRestOrDisabled());
    // The count is taken after the end has been seen and compared half a second later, so a late
    // write by the worker or the page would show.
    const size_t after = PageWrites();
    platform::ui::RunUntil([] { return false; }, 500);
    EXPECT_EQ(PageWrites(), after) << "nothing after the end: " << ::testing::PrintToString(Written());
}

// ---------------------------------------------------------------- every way out of a run

enum class Way { End, Disable, CloseSheet, Hide, Destroy };
enum class Step { Moving, Hanging };
// One case of the parameterised test: how the run is left, and at which moment.
struct Exit {
    Way way;
    Step step;
};
std::string ExitName(const ::testing::TestParamInfo<Exit>& info) {
    // Indexed by the value of Way, so the order has to follow the enum: Way::Hide is 3 and gives
    // "HideWhileMoving". GoogleTest needs the names to be unique and made of letters, digits and
    // underscores.
    static const char* const ways[] = {"End", "Disable", "CloseSheet", "Hide", "Destroy"};
    return std::string(ways[static_cast<int>(info.param.way)]) +
           (info.param.step == Step::Moving ? "WhileMoving" : "WhileHanging");
}

class InertiaStop : public InertiaEstTest, public ::testing::WithParamInterface<Exit> {};

// Each case brings a short run to the wanted moment, leaves it in one way, waits for the drive to
// be still and then watches for late writes.
TEST_P(InertiaStop, LeavesTheDriveAtRestOrDisabledAndNothingIsWrittenAfter) {
    const Exit exit = GetParam();
    // Moving: a long move is under way; hanging: the move is over, the estimator never ends.
    I* page = Open(platform::SystemClock(), exit.step == Step::Moving ? 6000 : 400);
    ASSERT_NE(page, nullptr);
    std::string error;
    if (exit.step == Step::Hanging) {
        // Set before Start, so that the command is already bound to hang when the run sends it.
        ASSERT_TRUE(Model().ApplySwitch("hang=SYS_CV_TN_STIMATORE_J", &error)) << error;
    }
    const int64_t from = Position();
    Start(*page);
    // The command has to be the running one before the position is looked at, so the exit hits the
    // estimator and not the writing of parameters or the wait for the capture.
    ASSERT_TRUE(platform::ui::RunUntil([&] { return Qd().SystemManager().CommandValue() == 1001; }, 15000));
    // While moving, any change of position will do, as the 6 s move leaves time to act. While
    // hanging, the full quarter of 2500 counts has to be done, so that nothing but the estimator's
    // end is outstanding.
    if (exit.step == Step::Moving)
        ASSERT_TRUE(platform::ui::RunUntil([&] { return Position() != from; }, 5000));
    else
        ASSERT_TRUE(platform::ui::RunUntil([&] { return Position() - from == kResolution / 4; }, 5000));
    switch (exit.way) {
        case Way::End:
            page->OnEnd();
            // Checked without waiting: OnEnd has to have sent the stop command by the time it
            // returns. The same holds for OnDisable and for the destruction of the sheet.
            EXPECT_TRUE(WasWritten("SystemManagerCommand 1100 ok"));
            break;
        case Way::Disable:
            page->OnDisable();
            EXPECT_TRUE(WasWritten("controlword 0 ok"));
            break;
        case Way::CloseSheet:
            // The sheet stays while the motor moves: the run goes on to its end.
            sheet->CloseSheet();
            EXPECT_TRUE(sheet->IsOpen());
            break;
        case Way::Hide:
            // A hidden page goes on with its run.
            sheet->Wx()->Hide();
            break;
        case Way::Destroy:
            // The page goes with the sheet, so page must not be used after this. The checks below
            // keep to that by testing sheet or endsByItself first.
            sheet.reset();
            EXPECT_TRUE(WasWritten("SystemManagerCommand 1100 ok"));
            break;
    }
    // These two ways don't stop the run. With a moving drive it finishes alone; with a hanging
    // estimator it is still running at the checks that follow and is ended at the bottom.
    const bool endsByItself = exit.way == Way::CloseSheet || exit.way == Way::Hide;
    if (endsByItself && exit.step == Step::Moving) {
        // The estimator ends by itself (a hidden page sees it only when shown again).
        ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->WorkerRunning(); }, 20000));
    }
    // Polled because a stopped motor may still be slowing down; one look at an enabled drive takes
    // 300 ms by itself.
    EXPECT_TRUE(platform::ui::RunUntil([&] { return AtRestOrDisabled(); }, 2000));
    if (sheet && !endsByItself) {
        EXPECT_TRUE(platform::ui::RunUntil([&] { return !page->RunStarted(); }, 3000));
        EXPECT_TRUE(sheet->IsButtonEnabled(CPS_Osc::IDC_CLOSE));
    }
    // For a hanging run that goes on, this also shows that the waiting itself writes nothing but
    // the watchdog refresh, which PageWrites leaves out.
    const size_t after = PageWrites();
    platform::ui::RunUntil([] { return false; }, 700);
    EXPECT_EQ(PageWrites(), after) << "nothing after the end: " << ::testing::PrintToString(Written());
    if (exit.step == Step::Hanging && endsByItself) {
        // Ended as the user does once the hang is seen: the run still ends with no later write.
        page->OnEnd();
        // Counted after OnEnd has returned, so its own stop command is included and just later
        // writes would raise the number.
        const size_t ended = PageWrites();
        platform::ui::RunUntil([] { return false; }, 500);
        EXPECT_EQ(PageWrites(), ended);
    }
}

// All ten pairs of the five ways and the two steps. A new Way needs its two rows here and its name
// in ExitName.
INSTANTIATE_TEST_SUITE_P(
    Exits, InertiaStop,
    ::testing::Values(Exit{Way::End, Step::Moving}, Exit{Way::End, Step::Hanging},
                      Exit{Way::Disable, Step::Moving}, Exit{Way::Disable, Step::Hanging},
                      Exit{Way::CloseSheet, Step::Moving}, Exit{Way::CloseSheet, Step::Hanging},
                      Exit{Way::Hide, Step::Moving}, Exit{Way::Hide, Step::Hanging},
                      Exit{Way::Destroy, Step::Moving}, Exit{Way::Destroy, Step::Hanging}),
    ExitName);

}  // namespace
