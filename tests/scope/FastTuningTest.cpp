// The fast tuning page of the oscilloscope sheet against the simulated drive: the estimators'
// limits, a run to its end with and without the long movement, a failed estimator, each time-out
// told in words, and every way of ending a run at each of its steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <wx/combobox.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "drive/Qd.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "scope/FastTuningPage.h"
#include "scope/OscSheet.h"
#include "tests/support/BindingTable.h"
#include "tests/support/DescriptionVariant.h"
#include "tests/support/DriveWindowFixture.h"
#include "tools/drivesim/Cia402.h"

using namespace scope;
using windowtest::Route;
using F = CPP_FastTuning;

namespace {

// ---------------------------------------------------------------- the limits

TEST(FastTuningLimits, SpeedAndTorqueFollowTheDefaultsAndTheDrive) {
    struct Speed {
        uint32_t byDefault, estimator;
        std::optional<uint32_t> maxMotorSpeed;
        uint32_t resolution, expected;
    };
    for (const Speed& c : {Speed{1, 0, 60, 628, 99},            // 1 rad/s is below the motor's 60 rpm
                           Speed{100, 0, 60, 628, 628},         // the motor's top speed is the lower
                           Speed{0, 4321, 60, 628, 4321},       // no default: the drive's own value
                           Speed{5, 0, std::nullopt, 628, 5}})  // the top speed unread: the default
        EXPECT_EQ(EstimatorSpeedLimit(c.byDefault, c.estimator, c.maxMotorSpeed, c.resolution), c.expected)
            << c.byDefault << " " << c.resolution;
    struct Torque {
        uint32_t byDefault, estimator;
        std::optional<uint32_t> negative, positive;
        uint32_t expected;
    };
    for (const Torque& c : {Torque{1000, 0, 800, 90, 0},        // a limit below 100 gives 0
                            Torque{1000, 0, 2500, 3000, 1000},  // the default is the lowest
                            Torque{1000, 0, 600, 3000, 500},    // the negative limit less 100
                            Torque{0, 777, 2500, 3000, 777},    // no default: the drive's own value
                            Torque{1000, 0, std::nullopt, 3000, 1000}})
        EXPECT_EQ(EstimatorTorqueLimit(c.byDefault, c.estimator, c.negative, c.positive), c.expected)
            << c.byDefault;
}

// Simulated time that also passes a little in earnest, so that the drive's commands (real time)
// end while the page's waits count their looks: 10 simulated ms for each real one.
class QuickClock : public platform::Clock {
  public:
    int64_t NowMs() override { return us_.load() / 1000; }
    int64_t NowUs() override { return us_.load(); }
    void SleepMs(uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::microseconds(ms * 100));
        if (!held) us_ += static_cast<int64_t>(ms) * 1000;
    }
    // Simulated time stands still: a wait of the page's worker lasts until the test ends it.
    std::atomic<bool> held{false};

  private:
    std::atomic<int64_t> us_{0};
};

class FastTuningTest : public windowtest::DriveWindowFixture {
  protected:
    explicit FastTuningTest(const std::filesystem::path& description = drivetest::SimDescription())
        : DriveWindowFixture("scope", description) {}
    void TearDown() override {
        if (sheet) {
            sheet.reset();
            platform::ui::ProcessPending();
        }
        TuningPageRegistry().clear();
        DriveWindowFixture::TearDown();
    }
    F* Open(const std::vector<std::string>& switches = {}) {
        if (!Connect(Route::Tcp)) return nullptr;
        Model().Timing().tuningMs = 400;
        Model().Timing().waitStatusMs = 100;
        std::string error;
        for (const std::string& s : switches)
            if (!Model().ApplySwitch(s, &error)) {
                ADD_FAILURE() << error;
                return nullptr;
            }
        F* made = nullptr;
        TuningPageRegistry().push_back(
            {true, "",
             [&](drive::CQd& qd, CPS_Osc& s) -> std::unique_ptr<platform::ui::PropertyPage> {
                 auto page = std::make_unique<F>(qd, s, clock);
                 made = page.get();
                 return page;
             },
             CPS_Osc::kPageTuning});
        sheet = std::make_unique<CPS_Osc>(Qd(), true);
        if (!sheet->Open(CPS_Osc::kPageTuning, true)) return nullptr;
        if (!platform::ui::RunUntil(
                [&] { return sheet->CompanionsShown() && made != nullptr && made->IsCreated(); }, 10000))
            return nullptr;
        platform::ui::RunUntil([&] { return sheet->GetActivePage() == made; }, 3000);
        // The drive's values shown once.
        platform::ui::RunUntil([&] { return ListText(*made, F::IDC_FT_STIFFNESS) == "Medium"; }, 5000);
        Model().ClearWrites();
        return made;
    }
    static std::string ListText(F& page, int id) {
        auto* combo = page.ItemAs<wxComboBox>(id);
        return combo == nullptr || combo->GetSelection() < 0
                   ? std::string()
                   : combo->GetString(combo->GetSelection()).utf8_string();
    }
    static void Choose(F& page, int id, const std::string& title) {
        auto* combo = page.ItemAs<wxComboBox>(id);
        ASSERT_NE(combo, nullptr);
        const int index = combo->FindString(wxString::FromUTF8(title));
        ASSERT_GE(index, 0) << title;
        combo->SetSelection(index);
        wxCommandEvent event(wxEVT_COMBOBOX, id);
        event.SetEventObject(combo);
        event.SetInt(index);
        combo->GetEventHandler()->ProcessEvent(event);
    }
    // "NAME VALUE RESULT" of every write since the page opened (the watchdog's refresh left out).
    std::vector<std::string> Written() {
        std::vector<std::string> out;
        for (const drivesim::SimWrite& w : Model().Writes()) {
            const std::string line = w.Line();
            if (line.rfind("ResetWatchDogTimeOut ", 0) != 0) out.push_back(line);
        }
        return out;
    }
    bool Has(const std::string& line) {
        const std::vector<std::string> lines = Written();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool Told(const std::string& part) {
        for (const auto& asked : Prompts().Asked()) {
            if (asked.text.find(part) != std::string::npos) return true;
            for (const std::string& arg : asked.args)
                if (arg.find(part) != std::string::npos) return true;
        }
        return false;
    }
    // Start answered Yes; true once the run went (the progress shows).
    bool StartRun(F& page) {
        Prompts().PushAnswer(platform::IDYES);
        page.ClickItem(F::IDC_FT_START);
        return page.Running() || page.ProgressShown();
    }
    // The run over and its end shown (the page ready for another).
    bool WaitForEnd(F& page, int ms = 20000) {
        return platform::ui::RunUntil([&] { return !page.Running() && !page.ProgressShown(); }, ms);
    }
    bool WaitForDrive(const std::string& name, int64_t value, int ms = 10000) {
        return platform::ui::RunUntil([&] { return Model().ReadValue(name) == value; }, ms);
    }
    void SavePicture(const std::string& name) {
        std::filesystem::create_directories(Picture(""));
        platform::ui::ProcessPending();
        platform::ui::SaveWindowPicture(sheet->Wx(), Picture(name + ".png"));
    }
    QuickClock clock;
    std::unique_ptr<CPS_Osc> sheet;
};

// ---------------------------------------------------------------- runs

TEST_F(FastTuningTest, NoToTheQuestionChangesNothing) {
    F* page = Open();
    ASSERT_NE(page, nullptr);
    Prompts().PushAnswer(platform::IDNO);
    page->ClickItem(F::IDC_FT_START);
    platform::ui::ProcessPending();
    EXPECT_TRUE(Told("Fast tuning moves the motor with different movements."));
    EXPECT_FALSE(page->Running());
    EXPECT_TRUE(sheet->IsButtonEnabled(CPS_Osc::IDC_CLOSE));
    EXPECT_FALSE(sheet->TabsLocked());
    EXPECT_EQ(Written(), std::vector<std::string>{});
}

TEST_F(FastTuningTest, ARunWithoutTheLongMovementWritesTheOptionsThenEstimates) {
    F* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ListText(*page, F::IDC_FT_SPEED_RESPONSE), "Normal");
    Choose(*page, F::IDC_FT_STIFFNESS, "High");
    EXPECT_TRUE(sheet->IsButtonShown(CPS_Osc::IDC_CANCEL)) << "an option changed";
    page->ClickItem(F::IDC_FT_NEGATIVE);
    ASSERT_TRUE(StartRun(*page));
    EXPECT_FALSE(sheet->IsButtonShown(CPS_Osc::IDC_CANCEL));
    EXPECT_FALSE(sheet->IsButtonEnabled(CPS_Osc::IDC_CLOSE));
    EXPECT_FALSE(page->IsItemEnabled(F::IDC_FT_STIFFNESS));
    SavePicture("fast-tuning-running");
    ASSERT_TRUE(WaitForEnd(*page));
    EXPECT_EQ(page->RunError(), "");
    // 1 rad/s of the description's defaults is below the motor's 3000 rpm: 10000 / 2π increments
    // a second; the torque default 1000 lies below both limits less 100.
    EXPECT_EQ(Written(),
              (std::vector<std::string>{
                  "SystemManagerCommand 1503 ok", "TuningDirection 192 ok", "TO_SpeedResponse 2 ok",
                  "TO_Stiffness 3 ok", "TO_Filtro1 1 ok", "TO_Filtro2 0 ok", "TuningEndOption 0 ok",
                  "TuningEndDeceleration 0 ok", "Estimator_Speed 1591 ok", "Estimator_Torque 1000 ok",
                  "SystemManagerCommand 1006 ok", "SystemManagerCommand 1001 ok"}));
    EXPECT_TRUE(sheet->IsButtonEnabled(CPS_Osc::IDC_CLOSE));
    EXPECT_TRUE(page->IsItemEnabled(F::IDC_FT_STIFFNESS));
    EXPECT_FALSE(page->IsItemShown(F::IDC_FT_PROGRESS));
    EXPECT_TRUE(platform::ui::RunUntil([&] { return page->GetItemText(F::IDC_FT_INERTIA) == "2350"; }, 5000))
        << page->GetItemText(F::IDC_FT_INERTIA);
    EXPECT_NE(Model().State(), drivesim::cia402::kOperationEnabled);
    SavePicture("fast-tuning-done");
}

// The page has no Write: a run writes what the user chose, and shows the drive's results.
TEST_F(FastTuningTest, EveryRowShowsAndARunWritesWhatTheUserChose) {
    F* page = Open();
    ASSERT_NE(page, nullptr);
    windowtest::ExpectBindingTableHolds(*page, Qd(), Model(), [&] {
        ASSERT_TRUE(StartRun(*page));
        ASSERT_TRUE(WaitForEnd(*page));
        EXPECT_EQ(page->RunError(), "");
    });
    SavePicture("fast-tuning-binding-table");
}

TEST_F(FastTuningTest, TheLongMovementRunsTheVelocityTestTurnedByTheDirection) {
    F* page = Open();
    ASSERT_NE(page, nullptr);
    page->ClickItem(F::IDC_FT_MOVE_ALLOWED);
    page->ClickItem(F::IDC_FT_CURRENT_LOOP);
    page->ClickItem(F::IDC_FT_NEGATIVE);
    ASSERT_TRUE(StartRun(*page));
    ASSERT_TRUE(WaitForEnd(*page, 30000));
    EXPECT_EQ(page->RunError(), "");
    const std::vector<std::string> lines = Written();
    const auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    // The resistance estimator, the long inertia estimator, the velocity command, its speed turned
    // (only the speed), the reference, and the end of the move.
    for (const char* line :
         {"SystemManagerCommand 1002 ok", "SystemManagerCommand 1008 ok", "SystemManagerCommand 1010 ok",
          "TestProfilePosition 20000 ok", "RefSpeedAmplitude -10000 ok", "RefSelector 2 ok",
          "SystemManagerCommand 1100 ok"})
        EXPECT_LT(at(line), static_cast<long>(lines.size())) << line << "\n"
                                                             << ::testing::PrintToString(lines);
    EXPECT_LT(at("SystemManagerCommand 1008 ok"), at("RefSelector 2 ok"));
    EXPECT_LT(at("RefSelector 2 ok"), at("SystemManagerCommand 1100 ok"));
    EXPECT_NE(Model().State(), drivesim::cia402::kOperationEnabled);
}

// The one number the page writes as typed, against the texts that once wrapped on the wire: refused
// with the field named and nothing written, or written as shown.
TEST_F(FastTuningTest, TheEndDecelerationIsCheckedBeforeTheRun) {
    F* page = Open();
    ASSERT_NE(page, nullptr);
    const struct {
        const char* text;
        const char* written;  // the run's write, or null: refused
        const char* told;
    } rows[] = {
        {"abc", nullptr, "Tuning end deceleration: \"abc\" is not a number. Nothing was written."},
        {"-1", nullptr, "Tuning end deceleration: -1 is outside the limits 0 ... 2147483647."},
        {"0", "TuningEndDeceleration 0 ok", nullptr},
        {"2147483648", nullptr,
         "Tuning end deceleration: 2147483648 is outside the limits 0 ... 2147483647."},
        {"1e12", nullptr, "Tuning end deceleration: 1e12 is outside the limits 0 ... 2147483647."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        page->ItemAs<wxTextCtrl>(F::IDC_FT_END_DECELERATION)->SetValue(row.text);
        platform::ui::ProcessPending();
        Model().ClearWrites();
        Prompts().Clear();
        const bool went = StartRun(*page);
        if (row.told != nullptr) {
            EXPECT_FALSE(went);
            EXPECT_TRUE(Told(row.told));
            EXPECT_EQ(Written(), std::vector<std::string>{});
            continue;
        }
        ASSERT_TRUE(went);
        ASSERT_TRUE(WaitForEnd(*page));
        EXPECT_TRUE(Has(row.written)) << ::testing::PrintToString(Written());
    }
}

// The velocity test's values, as the drive's description gives them in the user's unit, by the one
// check of a typed number before the run: a speed above the drive's maximum (MaxProfileVelocity
// 100000) or past its item is refused with the parameter named and nothing written; what passes goes
// out as shown.
struct SpeedRow {
    const char* text;
    const char* written;  // the run's write, or null: refused
    const char* told;
};
const SpeedRow kSpeedRows[] = {
    {"-1", "RefSpeedAmplitude -1 ok", nullptr},
    {"0", "RefSpeedAmplitude 0 ok", nullptr},
    {"100000", "RefSpeedAmplitude 100000 ok", nullptr},
    {"100001", nullptr, "Speed: 100001 is outside the limits -100000 ... 100000. Nothing was written."},
    {"1e12", nullptr, "Speed: 1000000000000 is outside the limits -100000 ... 100000."},
};

class FastTuningSpeed : public FastTuningTest, public ::testing::WithParamInterface<size_t> {
  protected:
    FastTuningSpeed()
        : FastTuningTest(
              windowtest::DescriptionVariant(drivetest::SimDescription(), "1237_2_3_1.xml",
                                             {{"sw=\"1234\"", "sw=\"1237\""},
                                              {"<Par name=\"RefSpeedAmplitude\" default=\"10000\"/>",
                                               std::string("<Par name=\"RefSpeedAmplitude\" default=\"") +
                                                   kSpeedRows[GetParam()].text + "\"/>"}})) {}
};

TEST_P(FastTuningSpeed, TheVelocityTestIsCheckedBeforeTheRun) {
    const SpeedRow& row = kSpeedRows[GetParam()];
    F* page = Open();
    ASSERT_NE(page, nullptr);
    page->ClickItem(F::IDC_FT_MOVE_ALLOWED);
    page->ClickItem(F::IDC_FT_CURRENT_LOOP);
    Prompts().Clear();
    const bool went = StartRun(*page);
    if (row.told != nullptr) {
        EXPECT_FALSE(went);
        std::string told;
        for (const auto& asked : Prompts().Asked()) told += "\n  " + asked.text;
        EXPECT_TRUE(Told(row.told)) << told;
        EXPECT_EQ(Written(), std::vector<std::string>{});
        return;
    }
    ASSERT_TRUE(went);
    ASSERT_TRUE(WaitForEnd(*page, 60000));
    EXPECT_TRUE(Has(row.written)) << ::testing::PrintToString(Written());
}

INSTANTIATE_TEST_SUITE_P(Rows, FastTuningSpeed, ::testing::Range<size_t>(0, std::size(kSpeedRows)));

// A default of 0 in the description writes the drive's own limits back.
class FastTuningWithoutDefaults : public FastTuningTest {
  protected:
    FastTuningWithoutDefaults()
        : FastTuningTest(
              windowtest::DescriptionVariant(drivetest::SimDescription(), "1237_2_3_1.xml",
                                             {{"sw=\"1234\"", "sw=\"1237\""},
                                              {"<Item name=\"Estimator_Speed\" value=\"1\"/>",
                                               "<Item name=\"Estimator_Speed\" value=\"0\"/>"},
                                              {"<Item name=\"Estimator_Torque\" value=\"1000\"/>",
                                               "<Item name=\"Estimator_Torque\" value=\"0\"/>"}})) {}
};

TEST_F(FastTuningWithoutDefaults, TheDrivesOwnLimitsAreWrittenBack) {
    F* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->SpeedDefault(), 0u);
    ASSERT_TRUE(StartRun(*page));
    ASSERT_TRUE(WaitForEnd(*page));
    EXPECT_TRUE(Has("Estimator_Speed 20000 ok")) << ::testing::PrintToString(Written());
    EXPECT_TRUE(Has("Estimator_Torque 200 ok"));
}

TEST_F(FastTuningTest, AFailedEstimatorPutsTheLoopOptionsBackAndRecomputesTheLoops) {
    F* page = Open({"refuse=SYS_CV_TN_STIMATORE_J"});
    ASSERT_NE(page, nullptr);
    Choose(*page, F::IDC_FT_STIFFNESS, "High");
    ASSERT_TRUE(StartRun(*page));
    ASSERT_TRUE(WaitForEnd(*page)) << ::testing::PrintToString(Written());
    EXPECT_NE(page->RunError(), "") << ::testing::PrintToString(Written());
    EXPECT_TRUE(Told(page->RunError())) << page->RunError();
    const std::vector<std::string> lines = Written();
    const auto refused = std::find(lines.begin(), lines.end(), "SystemManagerCommand 1001 ok");
    ASSERT_NE(std::find(lines.begin(), lines.end(), "TO_Stiffness 3 ok"), lines.end())
        << ::testing::PrintToString(lines);
    // After the refusal: the values of the page's show, and the loops computed for them.
    const std::vector<std::string> after(refused == lines.end() ? lines.end() : refused + 1, lines.end());
    const size_t from =
        static_cast<size_t>(std::find(lines.begin(), lines.end(), "TO_Stiffness 3 ok") - lines.begin());
    const std::vector<std::string> tail(lines.begin() + static_cast<long>(from) + 1, lines.end());
    for (const char* line : {"TO_SpeedResponse 2 ok", "TO_Stiffness 2 ok", "TO_Filtro1 1 ok",
                             "TO_Filtro2 0 ok", "SystemManagerCommand 1006 ok"})
        EXPECT_NE(std::find(tail.begin(), tail.end(), line), tail.end()) << line << "\n"
                                                                         << ::testing::PrintToString(lines);
    (void)after;
}

// ---------------------------------------------------------------- the defaults

// "Set tuning, loop and estimated param at default" runs on the page's worker, by the gains page's
// path: the press returns at once, the drive's command is named on the information line while it
// runs, Start and the defaults wait for it, and End and Disable (still pressable), or the page
// left, end it with the drive's own end and nothing of the run after.
TEST_F(FastTuningTest, TheDefaultsRunOnThePagesWorkerAndEachEndEndsThem) {
    enum class Way { End, Disable, Hide };
    const struct {
        const char* name;
        Way way;
        std::vector<std::string> writes;  // the ending's own, and nothing after
    } cases[] = {
        {"End", Way::End, {"SystemManagerCommand 1100 ok"}},
        {"Disable", Way::Disable, {"controlword 0 ok", "SystemManagerCommand 1100 ok"}},
        {"Hide", Way::Hide, {"SystemManagerCommand 1100 ok"}},
    };
    F* page = Open({"hang=SYS_CV_TN_FACTORY_LOOP_TUNING"});
    ASSERT_NE(page, nullptr);
    // The hung command is followed until the test ends it, however long that takes.
    clock.held = true;
    page->HoldTimers(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prompts().Clear();
        page->ClickItem(F::IDC_FT_DEFAULTS);
        ASSERT_TRUE(page->Running()) << "the command waits on the page's worker, not on the press";
        ASSERT_TRUE(WaitForDrive("SystemManagerCommand", 1503));
        page->Tick();
        EXPECT_EQ(page->Strip().Information(),
                  "Running: Tuning, loop and estimated parameters at their defaults (1503)");
        EXPECT_FALSE(page->IsItemEnabled(F::IDC_FT_START));
        EXPECT_FALSE(page->IsItemEnabled(F::IDC_FT_DEFAULTS));
        EXPECT_TRUE(page->IsItemEnabled(F::IDC_FT_END));
        EXPECT_TRUE(page->IsItemEnabled(F::IDC_FT_DISABLE));
        EXPECT_FALSE(page->ProgressShown()) << "no tuning run";
        if (c.way == Way::End) SavePicture("fast-tuning-defaults-running");
        const size_t ended = Written().size();
        switch (c.way) {
            case Way::End:
                page->ClickItem(F::IDC_FT_END);
                break;
            case Way::Disable:
                page->ClickItem(F::IDC_FT_DISABLE);
                break;
            case Way::Hide:
                // Whatever lets the sheet change its page meanwhile.
                sheet->LockTabs(false);
                ASSERT_TRUE(sheet->SetActivePage(0));
                break;
        }
        EXPECT_FALSE(page->Running());
        ASSERT_TRUE(WaitForDrive("SystemManagerCommand", 0));
        // The page learns the end from the drive object's next look at the command.
        EXPECT_TRUE(platform::ui::RunUntil(
            [&] {
                page->Tick();
                return page->IsItemEnabled(F::IDC_FT_START);
            },
            10000));
        EXPECT_TRUE(page->IsItemEnabled(F::IDC_FT_DEFAULTS));
        EXPECT_EQ(page->Strip().Information().find("Running"), std::string::npos);
        EXPECT_TRUE(Prompts().Asked().empty()) << "ended by the user: nothing to tell";
        const std::vector<std::string> lines = Written();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(std::min(ended, lines.size())),
                                           lines.end()),
                  c.writes);
    }
}

// The defaults to their end, and a command that never ends told in words at the gains page's
// limit and ended (the drive, left disabled by this command, is not written again).
TEST_F(FastTuningTest, TheDefaultsRunToTheirEndOrAreToldWhenTheyHang) {
    const struct {
        const char* name;
        const char* hang;
        std::vector<std::string> writes;
        const char* told;  // "" nothing
    } cases[] = {
        {"Healthy", nullptr, {"SystemManagerCommand 1503 ok"}, ""},
        {"Hung",
         "hang=SYS_CV_TN_FACTORY_LOOP_TUNING",
         {"SystemManagerCommand 1503 ok", "SystemManagerCommand 1100 ok"},
         "Setting the tuning, loop and estimated parameters at default did not finish in time."},
    };
    F* page = Open();
    ASSERT_NE(page, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        if (c.hang != nullptr) {
            ASSERT_TRUE(Model().ApplySwitch(c.hang, &error)) << error;
        }
        Model().ClearWrites();
        Prompts().Clear();
        page->ClickItem(F::IDC_FT_DEFAULTS);
        ASSERT_TRUE(platform::ui::RunUntil(
            [&] { return !page->Running() && page->IsItemEnabled(F::IDC_FT_DEFAULTS); }, 30000));
        EXPECT_EQ(Written(), c.writes);
        if (*c.told != '\0') {
            EXPECT_TRUE(Told(c.told));
            EXPECT_EQ(Prompts().Asked().size(), 1u) << "told once";
        } else {
            EXPECT_TRUE(Prompts().Asked().empty());
        }
        if (c.hang == nullptr) {
            EXPECT_EQ(Model().ReadValue("SystemManagerStatus"), 1307) << "the drive's defaults set";
        }
        EXPECT_NE(Model().State(), drivesim::cia402::kOperationEnabled);
    }
}

// ---------------------------------------------------------------- time-outs

struct TimeOutCase {
    const char* name;
    std::vector<std::string> switches;
    bool longMovement;
    const char* text;
    bool referenceWritten;
};
// The case's name in the test's listed name: the bytes gtest prints otherwise hold addresses, which
// change at every listing, so that ctest would never find the test's time of an earlier run.
void PrintTo(const TimeOutCase& c, std::ostream* os) {
    *os << c.name;
}

class FastTuningTimeOut : public FastTuningTest, public ::testing::WithParamInterface<TimeOutCase> {};

TEST_P(FastTuningTimeOut, EndsTheRunWithItsTextAndTheMoveEnded) {
    const TimeOutCase& c = GetParam();
    F* page = Open(c.switches);
    ASSERT_NE(page, nullptr);
    if (c.longMovement) page->ClickItem(F::IDC_FT_MOVE_ALLOWED);
    ASSERT_TRUE(StartRun(*page));
    ASSERT_TRUE(WaitForEnd(*page, 90000)) << ::testing::PrintToString(Written());
    // A drive left enabled by the command was disabled, and the text says so after its own.
    EXPECT_EQ(page->RunError().rfind(c.text, 0), 0u) << page->RunError();
    EXPECT_EQ(page->RunError().find("SYS_CV_"), std::string::npos) << "told in the user's words";
    EXPECT_TRUE(Told(c.text));
    EXPECT_TRUE(Has("SystemManagerCommand 1100 ok")) << ::testing::PrintToString(Written());
    EXPECT_EQ(Has("RefSelector 2 ok"), c.referenceWritten);
    EXPECT_TRUE(
        platform::ui::RunUntil([&] { return Model().State() != drivesim::cia402::kOperationEnabled; }, 3000));
}

INSTANTIATE_TEST_SUITE_P(
    Each, FastTuningTimeOut,
    ::testing::Values(
        TimeOutCase{"FactoryTuning",
                    {"hang=SYS_CV_TN_FACTORY_LOOP_TUNING"},
                    false,
                    "The factory tuning of the loops did not finish in time",
                    false},
        TimeOutCase{"Loops",
                    {"hang=SYS_CV_TN_FACTORY_LOOP"},
                    false,
                    "The calculation of the loops did not finish in time",
                    false},
        TimeOutCase{"InertiaSmall",
                    {"hang=SYS_CV_TN_STIMATORE_J"},
                    false,
                    "The inertia estimation did not finish in time",
                    false},
        TimeOutCase{"InertiaLong",
                    {"hang=SYS_CV_TN_STIMATORE_B"},
                    true,
                    "The inertia estimation did not finish in time",
                    false},
        TimeOutCase{"VelocityNeverReady",
                    {"no-wait-status=SYS_CV_TN_MANUAL_VELOCITY"},
                    true,
                    "The velocity test did not get ready in time",
                    false},
        TimeOutCase{
            "VelocityNeverEnds", {"endless-move"}, true, "The velocity test did not finish in time", true}),
    [](const ::testing::TestParamInfo<TimeOutCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the safety table

enum class Way { End, Disable, CloseSheet, Hide, Destroy };
struct SafetyCase {
    const char* name;
    Way way;
    const char* hang;  // the step the run waits in
    uint32_t command;  // its command value on the drive (0: the velocity test's reference)
};
void PrintTo(const SafetyCase& c, std::ostream* os) {
    *os << c.name;
}

class FastTuningSafety : public FastTuningTest, public ::testing::WithParamInterface<SafetyCase> {};

TEST_P(FastTuningSafety, EndsWithTheDriveDisabledAndNothingWrittenLater) {
    const SafetyCase& c = GetParam();
    F* page = Open({c.hang});
    ASSERT_NE(page, nullptr);
    page->ClickItem(F::IDC_FT_MOVE_ALLOWED);
    ASSERT_TRUE(StartRun(*page));
    if (c.command != 0) {
        ASSERT_TRUE(WaitForDrive("SystemManagerCommand", c.command, 20000)) << c.hang;
    } else {
        ASSERT_TRUE(WaitForDrive("RefSelector", 2, 30000));
    }
    const auto begun = std::chrono::steady_clock::now();
    switch (c.way) {
        case Way::End:
            page->ClickItem(F::IDC_FT_END);
            break;
        case Way::Disable:
            page->ClickItem(F::IDC_FT_DISABLE);
            break;
        case Way::CloseSheet:
            sheet->CloseSheet();
            EXPECT_FALSE(sheet->IsOpen());
            break;
        case Way::Hide:
            // Whatever lets the sheet change its page meanwhile.
            sheet->LockTabs(false);
            ASSERT_TRUE(sheet->SetActivePage(0));
            break;
        case Way::Destroy:
            sheet.reset();
            page = nullptr;
            platform::ui::ProcessPending();
            break;
    }
    if (page != nullptr) {
        EXPECT_TRUE(platform::ui::RunUntil([&] { return !page->Running(); }, 2000));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(3));
    EXPECT_TRUE(
        platform::ui::RunUntil([&] { return Model().State() != drivesim::cia402::kOperationEnabled; }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const size_t settled = Written().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    platform::ui::ProcessPending();
    const std::vector<std::string> lines = Written();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(std::min(settled, lines.size())),
                                       lines.end()),
              std::vector<std::string>{});
    EXPECT_NE(Model().State(), drivesim::cia402::kOperationEnabled);
}

// The sheet destroyed under a run on a drive that went silent: the run's end waits for the wire on a
// worker while the window thread goes on serving the user.
TEST_F(FastTuningTest, DestroyedUnderARunOnASilentDriveTheWindowGoesOn) {
    F* page = Open({"hang=SYS_CV_TN_FACTORY_LOOP_TUNING"});
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(StartRun(*page));
    ASSERT_TRUE(WaitForDrive("SystemManagerCommand", 1503, 20000));
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("no-answer", &error)) << error;
    int ticks = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
    timer.Start(20);
    sheet.reset();
    const int during = ticks;
    timer.Stop();
    EXPECT_GT(during, 0) << "the window thread waited out the silent drive";
}

std::vector<SafetyCase> SafetyCases() {
    struct Step {
        const char* name;
        const char* hang;
        uint32_t command;
    };
    const Step steps[] = {{"FactoryTuning", "hang=SYS_CV_TN_FACTORY_LOOP_TUNING", 1503},
                          {"InertiaLong", "hang=SYS_CV_TN_STIMATORE_B", 1008},
                          {"VelocityTest", "endless-move", 0}};
    const std::pair<const char*, Way> ways[] = {{"End", Way::End},
                                                {"Disable", Way::Disable},
                                                {"CloseSheet", Way::CloseSheet},
                                                {"Hide", Way::Hide},
                                                {"Destroy", Way::Destroy}};
    static std::vector<std::string> names;
    std::vector<SafetyCase> out;
    names.reserve(std::size(steps) * std::size(ways));
    for (const Step& s : steps)
        for (const auto& [wayName, way] : ways) {
            names.push_back(std::string(wayName) + "In" + s.name);
            out.push_back(SafetyCase{names.back().c_str(), way, s.hang, s.command});
        }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Each, FastTuningSafety, ::testing::ValuesIn(SafetyCases()),
                         [](const ::testing::TestParamInfo<SafetyCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
