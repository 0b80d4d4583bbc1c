// The tuning pages of the oscilloscope sheet against the simulated drive: tuning configuration,
// gains calculation, current loop tuning and the resonance estimator, each driven as the user
// drives it and checked by what it shows and what the drive received.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <wx/combobox.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "controls/ChartCtrl.h"
#include "controls/ChartDragLineCursor.h"
#include "drive/Qd.h"
#include "drive/SystemManager.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "scope/GainsCalcPage.h"
#include "scope/InertiaEstPage.h"
#include "scope/OscSheet.h"
#include "scope/ResonancePage.h"
#include "scope/TuningConfigurationPage.h"
#include "scope/TuningCurrentPage.h"
#include "scope/TuningPages.h"
#include "tests/foundation/PeerToolFixture.h"
#include "tests/support/DescriptionVariant.h"
#include "tests/support/DriveWindowFixture.h"

using namespace scope;
using windowtest::Route;

namespace {

// The sheet with one tuning page of the test's own making.
class TuningPageTest : public windowtest::DriveWindowFixture {
  protected:
    explicit TuningPageTest(const std::filesystem::path& description = drivetest::SimDescription())
        : DriveWindowFixture("scope", description) {}
    void TearDown() override {
        // The sheet goes first, while the drive and the model it works with are still there, and
        // the event pass lets what it left pending run. The registry outlives the fixture, so an
        // entry left in it would be offered to the next sheet.
        if (sheet) {
            sheet.reset();
            platform::ui::ProcessPending();
        }
        TuningPageRegistry().clear();
        DriveWindowFixture::TearDown();
    }
    // Connects, opens the sheet with the page and shows it; the page, or null.
    template <typename Page, typename... Args>
    Page* Open(Args&&... args) {
        // Connecting comes before the rest, because the registry entry takes the drive's
        // systemManager flag and the sheet is built on the connected drive. A null return here or
        // below is what the tests catch with ASSERT_NE.
        if (!Connect(Route::Tcp)) return nullptr;
        // Sets the model's tuning time to 400 ms so that runs end quickly; a test that must watch
        // a run sets its own value after Open, as the current loop one does with 3000.
        Model().Timing().tuningMs = 400;
        // Points to a page the sheet owns: the factory hands the unique_ptr over and keeps the raw
        // pointer, which is good for as long as the sheet exists. The factory refers to made and
        // args of this call, so it must not run once Open has returned; the wait below asks for
        // made for that reason too.
        Page* made = nullptr;
        TuningPageRegistry().push_back(
            {Qd().Identity().systemManager, "",
             [&](drive::CQd& qd, CPS_Osc& s) -> std::unique_ptr<platform::ui::PropertyPage> {
                 auto page = std::make_unique<Page>(qd, s, args...);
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
        // Drops the writes of connecting and opening, so that Written() lists just what the test
        // itself causes and whole lists can be compared.
        Model().ClearWrites();
        return made;
    }
    // The event pass lets the window paint its latest state before the picture is taken. It can
    // also let page timers tick, so a test that counts ticks holds the timers first.
    void SavePicture(const std::string& name) {
        std::filesystem::create_directories(Picture(""));
        platform::ui::ProcessPending();
        platform::ui::SaveWindowPicture(sheet->Wx(), Picture(name + ".png"));
    }
    // "NAME VALUE RESULT" of every write since the page opened.
    std::vector<std::string> Written() {
        std::vector<std::string> out;
        for (const drivesim::SimWrite& w : Model().Writes()) out.push_back(w.Line());
        return out;
    }
    bool Told(const std::string& part) {
        // Message boxes, and the drive's error reports (their text among the arguments).
        for (const auto& asked : Prompts().Asked()) {
            if (asked.text.find(part) != std::string::npos) return true;
            for (const std::string& arg : asked.args)
                if (arg.find(part) != std::string::npos) return true;
        }
        return false;
    }
    // The user picks the entry of that title.
    static void Choose(platform::ui::ControlHost& page, int id, const std::string& title) {
        // SetSelection changes the box without sending an event, so the page would not notice. The
        // event is therefore built by hand and processed at once, and the page is already editing
        // when Choose returns. A failed ASSERT leaves just this helper, not the calling test.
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
    static std::string Selected(platform::ui::ControlHost& page, int id) {
        auto* combo = page.ItemAs<wxComboBox>(id);
        return combo == nullptr || combo->GetSelection() < 0
                   ? std::string()
                   : combo->GetString(combo->GetSelection()).utf8_string();
    }
    std::unique_ptr<CPS_Osc> sheet;
};

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// ---------------------------------------------------------------- tuning configuration

using C = CPP_TuningConfiguration;

// The wait for "Medium" makes sure the page shows the drive's own values before the choice, since
// the comparison of old and new decides what is written. Of the presets just the stiffness
// differs, so one preset goes out (High is 3), followed by the inertia of 150.
TEST_F(TuningPageTest, TuningConfigurationWritesOnlyTheChangedPresetAndGivesTheInertiaAgain) {
    auto* page = Open<CPP_TuningConfiguration>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(
        platform::ui::RunUntil([&] { return Selected(*page, C::IDC_TC_STIFFNESS) == "Medium"; }, 5000));
    EXPECT_EQ(Selected(*page, C::IDC_TC_SPEED_RESPONSE), "Normal");
    EXPECT_EQ(page->GetItemText(C::IDC_TC_LOOP), "Position, velocity and current loops");
    Choose(*page, C::IDC_TC_STIFFNESS, "High");
    EXPECT_TRUE(page->Editing());
    EXPECT_TRUE(sheet->IsButtonShown(CPS_Osc::IDC_WRITE));
    EXPECT_FALSE(sheet->IsButtonEnabled(CPS_Osc::IDC_CLOSE));
    EXPECT_TRUE(sheet->TabsLocked());
    SavePicture("tuning-configuration-edit");
    ASSERT_TRUE(sheet->ClickButton(CPS_Osc::IDC_WRITE));
    EXPECT_EQ(Written(), (std::vector<std::string>{"TO_Stiffness 3 ok", "Used_Inertia 150 ok"}));
    EXPECT_FALSE(page->Editing());
    EXPECT_FALSE(sheet->IsButtonShown(CPS_Osc::IDC_WRITE));
    EXPECT_TRUE(sheet->IsButtonEnabled(CPS_Osc::IDC_CLOSE));
    EXPECT_TRUE(Qd().Operations().parametersModified);

    // Nothing changed: nothing written, not even the inertia; the edit still ends.
    Model().ClearWrites();
    // Waits until the page again shows what the drive holds, now High. Choosing the same entry
    // still opens an edit, because the page goes by the event and not by the value; the comparison
    // comes with the write.
    ASSERT_TRUE(platform::ui::RunUntil([&] { return Selected(*page, C::IDC_TC_STIFFNESS) == "High"; }, 5000));
    Choose(*page, C::IDC_TC_STIFFNESS, "High");
    ASSERT_TRUE(page->Editing());
    ASSERT_TRUE(sheet->ClickButton(CPS_Osc::IDC_WRITE));
    EXPECT_TRUE(Written().empty()) << ::testing::PrintToString(Written());
    EXPECT_FALSE(page->Editing());
}

TEST_F(TuningPageTest, TuningConfigurationPutsBackWhatTheDriveTookWhenItRefusesAPreset) {
    auto* page = Open<CPP_TuningConfiguration>();
    ASSERT_NE(page, nullptr);
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=TO_Filtro1", &error)) << error;
    ASSERT_TRUE(platform::ui::RunUntil(
        [&] { return Selected(*page, C::IDC_TC_FILTER1) == "Low-pass 500 Hz"; }, 5000));
    Choose(*page, C::IDC_TC_SPEED_RESPONSE, "Fast");
    Choose(*page, C::IDC_TC_STIFFNESS, "Low");
    Choose(*page, C::IDC_TC_FILTER1, "Low-pass 1000 Hz");
    ASSERT_TRUE(sheet->ClickButton(CPS_Osc::IDC_WRITE));
    // The whole exchange in order. Fast (3) and Low (1) are taken, the filter's 2 is refused with
    // "range", and the two presets already taken go back to their earlier values, Normal (2) and
    // Medium (2), in the order they were written. The inertia is not sent, as the set did not go
    // through.
    EXPECT_EQ(Written(),
              (std::vector<std::string>{"TO_SpeedResponse 3 ok", "TO_Stiffness 1 ok", "TO_Filtro1 2 range",
                                        "TO_SpeedResponse 2 ok", "TO_Stiffness 2 ok"}));
    EXPECT_TRUE(Told("writing TO_Filtro1"));
    EXPECT_FALSE(Told("written back"));
    // The edit stays open: the user may change the choice or cancel.
    EXPECT_TRUE(page->Editing());
    EXPECT_TRUE(sheet->IsButtonShown(CPS_Osc::IDC_CANCEL));
    ASSERT_TRUE(sheet->ClickButton(CPS_Osc::IDC_CANCEL));
    EXPECT_FALSE(page->Editing());
    EXPECT_TRUE(
        platform::ui::RunUntil([&] { return Selected(*page, C::IDC_TC_SPEED_RESPONSE) == "Normal"; }, 5000));
}

TEST_F(TuningPageTest, TuningConfigurationReportsAPutBackThatFailed) {
    auto* page = Open<CPP_TuningConfiguration>();
    ASSERT_NE(page, nullptr);
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=TO_Filtro1", &error)) << error;
    // The added ":2" limits the refusal to that value. Low (1) is taken and becomes something to
    // undo, and the way back to Medium (2) is what fails.
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=TO_Stiffness:2", &error)) << error;
    ASSERT_TRUE(platform::ui::RunUntil(
        [&] { return Selected(*page, C::IDC_TC_FILTER1) == "Low-pass 500 Hz"; }, 5000));
    Choose(*page, C::IDC_TC_STIFFNESS, "Low");
    Choose(*page, C::IDC_TC_FILTER1, "Low-pass 1000 Hz");
    ASSERT_TRUE(sheet->ClickButton(CPS_Osc::IDC_WRITE));
    EXPECT_TRUE(Contains(Written(), "TO_Stiffness 2 range"));
    EXPECT_TRUE(Told("could not all be written back"));
    EXPECT_TRUE(Told("writing TO_Stiffness"));
    EXPECT_TRUE(page->Editing());
}

// A batch the drive never answers is reported as a whole: nothing is known of what it took, so
// nothing is put back, and the edit stays.
TEST_F(TuningPageTest, TuningConfigurationTellsOfABatchThatFailedAsAWhole) {
    auto* page = Open<CPP_TuningConfiguration>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(
        platform::ui::RunUntil([&] { return Selected(*page, C::IDC_TC_STIFFNESS) == "Medium"; }, 5000));
    Choose(*page, C::IDC_TC_STIFFNESS, "High");
    Choose(*page, C::IDC_TC_FILTER1, "Low-pass 1000 Hz");
    KeepASilentDriveOnline();
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("no-answer", &error)) << error;
    ASSERT_TRUE(sheet->ClickButton(CPS_Osc::IDC_WRITE));
    ASSERT_TRUE(Model().ApplySwitch("no-answer=0:1", &error)) << error;
    // With no answer there is no result per parameter, so the report names the batch and neither
    // preset. The inertia is sent after presets that were taken, so it is missing here, and
    // parametersModified stays false for the same reason.
    EXPECT_TRUE(Told("writing data"));
    EXPECT_FALSE(Told("writing TO_Stiffness"));
    EXPECT_FALSE(Told("writing TO_Filtro1"));
    EXPECT_FALSE(Contains(Written(), "Used_Inertia 150 ok"));
    EXPECT_TRUE(page->Editing());
    EXPECT_FALSE(Qd().Operations().parametersModified);
}

// Run by the peer engineering tool, a written configuration tells the tool that it changed.
TEST_F(TuningPageTest, TuningConfigurationMarksThePeerToolsConfigurationChanged) {
    auto* page = Open<CPP_TuningConfiguration>();
    ASSERT_NE(page, nullptr);
    TestPeerTool peer(8192);
    ASSERT_TRUE(peer.Created());
    ASSERT_EQ(Qd().PeerLink().m_channel.Open(peer.ChannelText(8192)), 0);
    ASSERT_TRUE(Qd().IsHostMode());
    ASSERT_TRUE(
        platform::ui::RunUntil([&] { return Selected(*page, C::IDC_TC_STIFFNESS) == "Medium"; }, 5000));
    Choose(*page, C::IDC_TC_STIFFNESS, "High");
    ASSERT_TRUE(sheet->ClickButton(CPS_Osc::IDC_WRITE));
    EXPECT_FALSE(page->Editing());
    bool changed = false;
    {
        // The flag belongs to the state guarded by this lock. It is copied out in a block of its
        // own, so that the lock is released before the channel is closed and the check runs after
        // both.
        const auto lock = Qd().LockPeerState();
        changed = Qd().PeerLink().m_configurationChanged;
    }
    Qd().PeerLink().m_channel.Close();
    EXPECT_TRUE(changed);
}

// The first step of the page names only tabs that the drive's sheet has.
static std::string FirstStep(platform::ui::ControlHost& page) {
    // Looks through the direct children and takes the first label that starts with "1. ". If there
    // is none, the empty text fails the comparison in the test.
    for (wxWindow* child : page.Wx()->GetChildren())
        if (child->GetLabel().StartsWith("1. ")) return child->GetLabel().utf8_string();
    return {};
}

class TuningConfigurationWithoutSystemManager : public TuningPageTest {
  protected:
    // Renaming the command cell takes SystemManagerCommand away from the drive, and the page then
    // finds no system manager to name tabs for. The variant also gets an sw value of its own,
    // 1252, in the text and in the file name.
    TuningConfigurationWithoutSystemManager()
        : TuningPageTest(windowtest::DescriptionVariant(
              drivetest::SimDescription(), "1252_2_3_1.xml",
              {{"sw=\"1234\"", "sw=\"1252\""},
               {"name=\"SystemManagerCommand\"", "name=\"SystemManagerCommandOff\""}})) {}
};

TEST_F(TuningConfigurationWithoutSystemManager, NamesTheMotionTabOnly) {
    auto* page = Open<CPP_TuningConfiguration>();
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(Qd().Identity().systemManager);
    EXPECT_EQ(FirstStep(*page), "1. Estimate the moment of inertia in Tuning motion tab");
}

TEST_F(TuningPageTest, TuningConfigurationOfASystemCommandDriveNamesItsEstimatorTabs) {
    auto* page = Open<CPP_TuningConfiguration>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Qd().Identity().systemManager);
    EXPECT_EQ(FirstStep(*page),
              "1. Estimate RL in Tuning current tab and the moment of inertia in Inertia estimator tab");
}

// The drive's recalculation takes the inertia again; a drive that refuses it is told of, and the
// presets written stay.
TEST_F(TuningPageTest, TuningConfigurationTellsOfAnInertiaTheDriveRefuses) {
    auto* page = Open<CPP_TuningConfiguration>();
    ASSERT_NE(page, nullptr);
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=Used_Inertia", &error)) << error;
    ASSERT_TRUE(
        platform::ui::RunUntil([&] { return Selected(*page, C::IDC_TC_STIFFNESS) == "Medium"; }, 5000));
    Choose(*page, C::IDC_TC_STIFFNESS, "High");
    ASSERT_TRUE(sheet->ClickButton(CPS_Osc::IDC_WRITE));
    EXPECT_TRUE(Contains(Written(), "TO_Stiffness 3 ok")) << ::testing::PrintToString(Written());
    EXPECT_TRUE(Told("Error 0x"));
    EXPECT_TRUE(Told("writing Used_Inertia"));
    // Unlike a refused preset, a refused inertia ends the edit: the stiffness has been taken and
    // is not put back, so there is no choice left open.
    EXPECT_FALSE(page->Editing());
}

// The steps a tuning page shows the user, word for word.
struct StepCase {
    const char* page;
    // The class is named with its keyword because it is declared here for the first time; it takes
    // StepCase as its parameter and so has to be defined after it.
    std::function<platform::ui::ControlHost*(class TuningStepsTest&)> open;
    const char* line;
};

class TuningStepsTest : public TuningPageTest, public ::testing::WithParamInterface<StepCase> {
  public:
    // Open is protected, and the lambdas of the table stand outside the class, so this public
    // wrapper gives them a way in. It also brings the page types to their common base, which is
    // what StepCase can store.
    template <typename Page>
    platform::ui::ControlHost* OpenPage() {
        return Open<Page>();
    }
};

TEST_P(TuningStepsTest, ShowsItsStepWordForWord) {
    platform::ui::ControlHost* page = GetParam().open(*this);
    ASSERT_NE(page, nullptr);
    std::vector<std::string> lines;
    for (wxWindow* child : page->Wx()->GetChildren()) lines.push_back(child->GetLabel().utf8_string());
    EXPECT_TRUE(Contains(lines, GetParam().line)) << ::testing::PrintToString(lines);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, TuningStepsTest,
    ::testing::Values(StepCase{"TuningConfiguration",
                               [](TuningStepsTest& t) { return t.OpenPage<CPP_TuningConfiguration>(); },
                               "3. If necessary, improve the tuning changing Loops settings"},
                      StepCase{"InertiaEstimator",
                               [](TuningStepsTest& t) { return t.OpenPage<CPP_InertiaEst>(); },
                               "3. Press the Start button and wait for the end of movement."}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.page); });

// Each tuning page's group runs every 751 ms and its controls follow on its own timer.
TEST_F(TuningPageTest, EachTuningPageRefreshesAtItsOwnCycles) {
    ASSERT_TRUE(Connect(Route::Tcp));
    // The pages just need a sheet to be built on; it is not opened, and nothing here waits for a
    // timer. The first number is the refresh of the controls in ms, the second the cycle of group
    // 0, which is 751 for all five pages, while current tuning refreshes at 351 and the others at
    // 377.
    sheet = std::make_unique<CPS_Osc>(Qd(), true);
    const auto cycles = [](const drive::ui::DrivePage& page) {
        return std::pair<unsigned, int32_t>{page.GetCycles().refreshMs, page.GetCycles().GroupMs(0)};
    };
    using P = std::pair<unsigned, int32_t>;
    EXPECT_EQ(cycles(CPP_TuningConfiguration(Qd(), *sheet)), (P{377, 751}));
    EXPECT_EQ(cycles(CPP_GainsCalc(Qd(), *sheet)), (P{377, 751}));
    EXPECT_EQ(cycles(CPP_Resonance(Qd(), *sheet)), (P{377, 751}));
    EXPECT_EQ(cycles(CPP_InertiaEst(Qd(), *sheet)), (P{377, 751}));
    EXPECT_EQ(cycles(CPP_TuningCurrent(Qd(), *sheet)), (P{351, 751}));
}

// ---------------------------------------------------------------- current loop tuning

using CC = CPP_TuningCurrent;

TEST_F(TuningPageTest, CurrentLoopPageShowsTheDrivesUnsignedNumbersScaled) {
    auto* page = Open<CPP_TuningCurrent>();
    ASSERT_NE(page, nullptr);
    // 0x80000000 is 2147483648 and is shown in thousandths, 2147483.648. Taken as a signed 32-bit
    // number it would come out as -2147483.648. KCq's 950 becomes 0.950 in the same way, while the
    // I2T percentage is shown unscaled.
    ASSERT_TRUE(Model().Set("EstimatedResistance", 0x80000000LL));
    ASSERT_TRUE(Model().Set("KCq_Reduction", 950));
    ASSERT_TRUE(Model().Set("I2TPercent", 37));
    struct Case {
        int id;
        const char* shown;
    } cases[] = {
        {CC::IDC_CUR_RESISTANCE, "1.234"},
        {CC::IDC_CUR_INDUCTANCE, "12.34"},
        {CC::IDC_CUR_EST_RESISTANCE, "2147483.648"},  // the top bit set: a large number, never negative
        {CC::IDC_CUR_KCQ, "0.950"},
        {CC::IDC_CUR_I2T, "37"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_TRUE(platform::ui::RunUntil([&] { return page->GetItemText(c.id) == c.shown; }, 5000))
            << page->GetItemText(c.id);
    }
    SavePicture("tuning-current");
}

TEST_F(TuningPageTest, CurrentLoopEstimatorShowsItsProgressAndOneTickAtFullAfterItsEnd) {
    auto* page = Open<CPP_TuningCurrent>();
    ASSERT_NE(page, nullptr);
    // Long enough for the system manager's polling to see it run.
    Model().Timing().tuningMs = 3000;
    // OnStart asks before it moves the motor, so the answer has to be queued before the call.
    Prompts().PushAnswer(platform::IDYES);
    page->OnStart();
    EXPECT_TRUE(Told("half a pole step"));
    EXPECT_FALSE(page->IsItemEnabled(CC::IDC_CUR_START));
    ASSERT_TRUE(platform::ui::RunUntil([&] { return page->ProgressShown(); }, 30000));
    // From here the test ticks the page itself: the picture's event pass would otherwise let the
    // page's timer tick, and on a slow machine the drive may end meanwhile.
    page->HoldTimers(true);
    EXPECT_TRUE(Contains(Written(), "SystemManagerCommand 1002 ok"));
    EXPECT_FALSE(page->IsItemEnabled(CC::IDC_CUR_START));
    SavePicture("tuning-current-running");
    // The window thread stays out of it while the drive finishes and the page's worker sees it end.
    for (int i = 0; i < 1500 && (Qd().SystemManager().CommandValue() != 0 || page->WorkerRunning()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The loop above gives up after 1500 passes of 20 ms, about 30 s, so both conditions are
    // checked again here. The drive's command must be back at 0 and the worker gone before the
    // ticks below mean anything.
    ASSERT_EQ(Qd().SystemManager().CommandValue(), 0u);
    ASSERT_FALSE(page->WorkerRunning());
    page->Tick();
    // The tick that finds the run over fills the bar and leaves it up; the one after hides it and
    // gives Start back. Without that extra tick the user would not see the bar reach its end.
    EXPECT_TRUE(page->ProgressShown());
    EXPECT_EQ(page->Progress(), 100);
    page->Tick();
    EXPECT_FALSE(page->ProgressShown());
    EXPECT_FALSE(page->IsItemShown(CC::IDC_CUR_PROGRESS));
    EXPECT_TRUE(page->IsItemEnabled(CC::IDC_CUR_START));
    page->HoldTimers(false);
    EXPECT_TRUE(platform::ui::RunUntil(
        [&] { return page->GetItemText(CC::IDC_CUR_EST_RESISTANCE) == "1.258"; }, 30000));
}

// ---------------------------------------------------------------- the pages a drive is offered

// A page is offered only to a drive that has what its run needs: fast tuning the loops' factory
// tuning command and the options it writes, the inertia estimator its command and options. The
// integrated drive has neither; a servo drive that lacks one option loses both pages.
struct OfferedCase {
    const char* name;
    // A function rather than a path, so that the description is made when the fixture of the case
    // is constructed and not when the table is built, before any test runs.
    std::filesystem::path (*description)();
    std::vector<std::string> pages;
};

class OfferedTuningPages : public TuningPageTest, public ::testing::WithParamInterface<OfferedCase> {
  protected:
    OfferedTuningPages() : TuningPageTest(GetParam().description()) {}
};

TEST_P(OfferedTuningPages, OnlyThePagesTheDriveCanRun) {
    ASSERT_TRUE(Connect(Route::Tcp));
    ASSERT_TRUE(Qd().Identity().systemManager);
    TuningPageRegistry() = TuningPageEntries();
    sheet = std::make_unique<CPS_Osc>(Qd(), true);
    ASSERT_TRUE(sheet->Open(CPS_Osc::kPageTuning, true));
    ASSERT_TRUE(platform::ui::RunUntil([&] { return sheet->CompanionsShown(); }, 10000));
    std::vector<std::string> titles;
    // The tuning pages are the last ones in the sheet. With five of them the loop starts at
    // GetPageCount() - 5, and the titles come out in tab order, which the comparison checks as
    // well.
    for (int i = sheet->GetPageCount() - sheet->TuningPageCount(); i < sheet->GetPageCount(); ++i)
        titles.push_back(sheet->GetPage(i)->Title());
    EXPECT_EQ(titles, GetParam().pages);
}

std::filesystem::path ServoWithoutEstimatorTorque() {
    return windowtest::DescriptionVariant(
        drivetest::SimDescription(), "1254_2_3_1.xml",
        {{"sw=\"1234\"", "sw=\"1254\""},
         {"name=\"Estimator_Torque\" title=", "name=\"Estimator_TorqueGone\" title="}});
}

INSTANTIATE_TEST_SUITE_P(
    Drives, OfferedTuningPages,
    ::testing::Values(OfferedCase{"Servo",
                                  drivetest::SimDescription,
                                  {"Fast tuning", "Gains calculation", "Tuning current",
                                   "Resonance estimator", "Inertia estimator"}},
                      OfferedCase{"ServoWithoutAnEstimatorOption",
                                  ServoWithoutEstimatorTorque,
                                  {"Gains calculation", "Tuning current", "Resonance estimator"}},
                      OfferedCase{"Integrated",
                                  drivetest::IntegratedMotorDescription,
                                  {"Gains calculation", "Tuning current"}}),
    [](const ::testing::TestParamInfo<OfferedCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- gains calculation

using G = CPP_GainsCalc;

// An absolute inertia shows ten times the raw value (150 gives 1500), a relative one a tenth of it
// (150 gives 15.0, 7 gives 0.7). The way back must hit the same raw value, or a calculation with
// an untouched field would alter the drive's inertia.
TEST(GainsCalcInertia, TheTotalInertiaGoesBackAsItWasShown) {
    struct Case {
        bool relative;
        uint32_t raw;
        const char* shown;
    } cases[] = {{false, 150, "1500"}, {true, 150, "15.0"}, {false, 0, "0"}, {true, 7, "0.7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(InertiaText(c.raw, c.relative), c.shown);
        EXPECT_EQ(InertiaValue(c.shown, c.relative), c.raw);
    }
    EXPECT_EQ(InertiaValue("1234", false), 123u);  // rounded, not cut
    EXPECT_FALSE(InertiaValue("-1", true));
    // In the relative case 1e12 would be 1e13 as a raw value, far beyond the 4294967295 a uint32_t
    // holds, so it is refused and not wrapped.
    EXPECT_FALSE(InertiaValue("1e12", true));
    EXPECT_FALSE(InertiaValue("x", false));
}

TEST_F(TuningPageTest, GainsCalculationWritesTheChoicesAndTheInertiaThenRecalculates) {
    auto* page = Open<CPP_GainsCalc>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Model().Set("Estimated_Inertia", 150));
    ASSERT_TRUE(platform::ui::RunUntil([&] { return page->GetItemText(G::IDC_GC_INERTIA) == "1500"; }, 5000));
    Choose(*page, G::IDC_GC_STIFFNESS, "High");
    EXPECT_TRUE(page->Editing());
    EXPECT_TRUE(sheet->IsButtonShown(CPS_Osc::IDC_CANCEL));
    EXPECT_TRUE(sheet->TabsLocked());
    SavePicture("gains-calculation-edit");
    ASSERT_TRUE(page->OnCalculate());
    // The recalculation runs on the page's worker; the test ticks the page itself from here.
    page->HoldTimers(true);
    // Waits up to 1500 times 20 ms, about 30 s, without running events, so nothing but the test
    // ticks the page and the count of ticks below is exact.
    for (int i = 0; i < 1500 && page->WorkerRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(page->WorkerRunning());
    const std::vector<std::string> written = Written();
    EXPECT_TRUE(Contains(written, "TO_Stiffness 3 ok"));
    EXPECT_TRUE(Contains(written, "Estimated_Inertia 150 ok")) << "the shown inertia goes back unchanged";
    EXPECT_TRUE(Contains(written, "Estimated_Inertia_Reduction 0 ok"));
    EXPECT_TRUE(Contains(written, "SystemManagerCommand 1006 ok"));
    EXPECT_FALSE(page->Editing());
    EXPECT_FALSE(sheet->TabsLocked());
    // The tick that sees the run's end, then two more, before the fields follow the drive again.
    page->Tick();
    EXPECT_EQ(page->SkipTicks(), 2);
    page->Tick();
    EXPECT_EQ(page->SkipTicks(), 1);
    page->Tick();
    EXPECT_EQ(page->SkipTicks(), 0);
}

TEST_F(TuningPageTest, GainsCalculationKeepsTheEditWhenTheDriveRefusesAWrite) {
    auto* page = Open<CPP_GainsCalc>();
    ASSERT_NE(page, nullptr);
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=TO_Stiffness", &error)) << error;
    ASSERT_TRUE(
        platform::ui::RunUntil([&] { return Selected(*page, G::IDC_GC_STIFFNESS) == "Medium"; }, 5000));
    Choose(*page, G::IDC_GC_STIFFNESS, "Low");
    // A refused write makes OnCalculate return false and stops before the command is given, so the
    // drive does not calculate from a mixture of old and new values.
    EXPECT_FALSE(page->OnCalculate());
    EXPECT_TRUE(Told("Error writing Stiffness"));
    EXPECT_TRUE(page->Editing());
    EXPECT_EQ(Selected(*page, G::IDC_GC_STIFFNESS), "Low");
    // rfind with position 0 is a test for the start of the line: it gives 0 if the line begins
    // with the name and npos otherwise.
    for (const std::string& line : Written())
        EXPECT_EQ(line.rfind("SystemManagerCommand", 0), std::string::npos);
}

TEST_F(TuningPageTest, GainsCalculationTellsOfABatchThatFailedAsAWhole) {
    auto* page = Open<CPP_GainsCalc>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(
        platform::ui::RunUntil([&] { return Selected(*page, G::IDC_GC_STIFFNESS) == "Medium"; }, 5000));
    Choose(*page, G::IDC_GC_STIFFNESS, "Low");
    KeepASilentDriveOnline();
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("no-answer", &error)) << error;
    // OnCalculate does its writes before it returns and leaves the command to the worker, so the
    // failure is known from the return value. The message names the parameters as a whole, and the
    // choice of Low stays in the box for another try.
    EXPECT_FALSE(page->OnCalculate());
    ASSERT_TRUE(Model().ApplySwitch("no-answer=0:1", &error)) << error;
    EXPECT_TRUE(Told("Error writing parameters"));
    EXPECT_FALSE(Told("Error writing Stiffness"));
    EXPECT_TRUE(page->Editing());
    EXPECT_EQ(Selected(*page, G::IDC_GC_STIFFNESS), "Low");
}

// Both drive commands of the page run on its worker: the press returns at once, the drive's command
// is named on the information line while it runs, both buttons wait for it, and End (still
// pressable) ends it with the drive's own end and nothing of the run after.
TEST_F(TuningPageTest, GainsPageCommandsRunOnItsWorkerAndEndEndsThem) {
    auto* page = Open<CPP_GainsCalc>();
    ASSERT_NE(page, nullptr);
    struct Case {
        const char* name;
        std::function<void()> press;
        int64_t command;
        const char* running;
    } cases[] = {
        {"Calculate", [&] { EXPECT_TRUE(page->OnCalculate()); }, 1006,
         "Running: Factory tuning of all loops (1006)"},
        {"defaults", [&] { page->OnDefaults(); }, 1503,
         "Running: Tuning, loop and estimated parameters at their defaults (1503)"},
    };
    std::string error;
    // Both commands are made to hang, so the running state lasts until the test ends it and does
    // not depend on the speed of the machine.
    ASSERT_TRUE(Model().ApplySwitch("hang=SYS_CV_TN_FACTORY_LOOP", &error)) << error;
    ASSERT_TRUE(Model().ApplySwitch("hang=SYS_CV_TN_FACTORY_LOOP_TUNING", &error)) << error;
    page->HoldTimers(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prompts().Clear();
        c.press();
        ASSERT_TRUE(page->WorkerRunning()) << "the command waits on the page's worker, not on the press";
        ASSERT_TRUE(platform::ui::RunUntil(
            [&] { return Model().ReadValue("SystemManagerCommand") == c.command; }, 10000));
        page->Tick();
        EXPECT_EQ(page->Strip().Information(), c.running);
        EXPECT_FALSE(page->IsItemEnabled(G::IDC_GC_CALCULATE));
        EXPECT_FALSE(page->IsItemEnabled(G::IDC_GC_DEFAULTS));
        EXPECT_TRUE(page->IsItemEnabled(G::IDC_GC_END));
        SavePicture(std::string("gains-running-") + c.name);
        // Marks where the writes stand before the end is pressed; whatever lies beyond this index
        // was caused by OnEnd or came after it.
        const size_t ended = Model().Writes().size();
        page->OnEnd();
        // OnEnd returns with the worker already gone, so no write of the run can follow the 1100
        // and the list below needs no wait.
        EXPECT_FALSE(page->WorkerRunning());
        const std::vector<drivesim::SimWrite> writes = Model().Writes();
        std::vector<std::string> after;
        for (size_t i = ended; i < writes.size(); ++i) after.push_back(writes[i].Line());
        EXPECT_EQ(after, std::vector<std::string>{"SystemManagerCommand 1100 ok"});
        ASSERT_TRUE(
            platform::ui::RunUntil([&] { return Model().ReadValue("SystemManagerCommand") == 0; }, 10000));
        // The page learns the end from the drive object's next look at the command.
        EXPECT_TRUE(platform::ui::RunUntil(
            [&] {
                // The timers are held, so the predicate itself has to tick; without it the buttons
                // would stay as the last tick left them.
                page->Tick();
                return page->IsItemEnabled(G::IDC_GC_CALCULATE);
            },
            10000));
        EXPECT_NE(page->Strip().Information(), c.running) << "the end is no longer said to run";
        EXPECT_TRUE(page->IsItemEnabled(G::IDC_GC_DEFAULTS));
        EXPECT_TRUE(Prompts().Asked().empty()) << "ended by the user: nothing to tell";
    }
}

// The defaults run to their end on the page's worker: nothing to tell, the page ready again.
TEST_F(TuningPageTest, GainsPageDefaultsRunToTheirEnd) {
    auto* page = Open<CPP_GainsCalc>();
    ASSERT_NE(page, nullptr);
    // No answer is queued, and the empty list of prompts at the end shows that the defaults start
    // without a question. The tick after the wait makes the page take note of the end even if its
    // own timer has not come round yet.
    page->OnDefaults();
    ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->WorkerRunning(); }, 30000));
    EXPECT_TRUE(Contains(Written(), "SystemManagerCommand 1503 ok"));
    EXPECT_EQ(Model().ReadValue("SystemManagerStatus"), 1307) << "the drive's defaults set";
    page->Tick();
    EXPECT_TRUE(page->IsItemEnabled(G::IDC_GC_DEFAULTS));
    EXPECT_EQ(page->Strip().Information().find("Running"), std::string::npos);
    EXPECT_TRUE(Prompts().Asked().empty());
}

class GainsCalcWithoutReduction : public TuningPageTest {
  protected:
    // Two changes to the description matter here: the reduction cell gets another name, so the
    // page does not find it, and the inertia becomes relative, so 150 is shown as 15.0 and not as
    // 1500.
    GainsCalcWithoutReduction()
        : TuningPageTest(windowtest::DescriptionVariant(
              drivetest::SimDescription(), "1236_2_3_1.xml",
              {{"sw=\"1234\"", "sw=\"1236\""},
               {"name=\"Estimated_Inertia_Reduction\"", "name=\"Estimated_Inertia_Reduction_Old\""},
               {"<Inertia Relative=\"False\"/>", "<Inertia Relative=\"True\"/>"}})) {}
};

TEST_F(GainsCalcWithoutReduction, NothingIsWrittenForTheMissingCellAndTheRelativeInertiaRoundTrips) {
    auto* page = Open<CPP_GainsCalc>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Model().Set("Estimated_Inertia", 150));
    ASSERT_TRUE(platform::ui::RunUntil([&] { return page->GetItemText(G::IDC_GC_INERTIA) == "15.0"; }, 5000))
        << page->GetItemText(G::IDC_GC_INERTIA) << " relative " << Qd().State().relativeInertia;
    EXPECT_FALSE(page->IsItemEnabled(G::IDC_GC_REDUCTION));
    EXPECT_FALSE(page->IsItemEnabled(G::IDC_GC_REDUCTION_SLIDER));
    ASSERT_TRUE(page->OnCalculate());
    ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->WorkerRunning(); }, 30000));
    const std::vector<std::string> written = Written();
    EXPECT_TRUE(Contains(written, "Estimated_Inertia 150 ok"));
    EXPECT_TRUE(Contains(written, "SystemManagerCommand 1006 ok"));
    // Searching for the word in the line also catches a write to the renamed cell, whose name
    // still contains it.
    for (const std::string& line : written) EXPECT_EQ(line.find("Reduction"), std::string::npos) << line;
}

// ---------------------------------------------------------------- resonance estimator

TEST(ResonanceCurve, FrequenciesFollowTheResolutionAndTheAxisTakesTheTrueExtremes) {
    // Frequencies start at 1 and rise by the resolution: with 0.5 the three samples lie at 1, 1.5
    // and 2.
    const ResonanceCurve half = MakeResonanceCurve({1, 2, 3}, 500 / 1000.0);
    EXPECT_EQ(half.frequency, (std::vector<double>{1, 1.5, 2}));
    // The rows catch ways of getting the extremes wrong: values all below zero fail a maximum that
    // starts from 0, a falling curve fails code that takes the first and last sample as low and
    // high, and the single and equal samples have no height of their own, so the axis must add
    // some.
    struct Case {
        const char* name;
        std::vector<float> samples;
        double minimum, maximum;
    } cases[] = {
        {"rising", {1, 2, 3, 4}, 1, 4},     {"one sample", {5}, 5, 5},    {"equal", {2, 2, 2}, 2, 2},
        {"negative", {-3, -1, -5}, -5, -1}, {"falling", {9, 4, 1}, 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResonanceCurve curve = MakeResonanceCurve(c.samples, 1);
        EXPECT_EQ(curve.minimum, c.minimum);
        EXPECT_EQ(curve.maximum, c.maximum);
        const auto [low, high] = AmplitudeRange(curve);
        EXPECT_LT(low, c.minimum) << "the axis has a height and is not upside down";
        EXPECT_GT(high, c.maximum);
    }
    // The span is 10 and the margin 2 % of it, 0.2 on either side, which gives 0.8 and 11.2.
    const auto [low, high] = AmplitudeRange(MakeResonanceCurve({1, 11}, 1));
    EXPECT_DOUBLE_EQ(low, 0.8);
    EXPECT_DOUBLE_EQ(high, 11.2);
}

TEST(ResonanceCurve, CursorReadsWholeHertzAndStaysOnTheAxis) {
    EXPECT_EQ(CursorHz(49.6), 50u);
    EXPECT_EQ(CursorHz(49.4), 49u);
    // A resonance inside the axis is left where it is. One at or beyond the maximum puts the
    // cursor at 1.1, close to the first sample at 1, instead of on the far edge or out of sight.
    EXPECT_EQ(ResonanceCursor(180, 523.24), 180.0);
    EXPECT_EQ(ResonanceCursor(1000, 1000), 1.1) << "a resonance at the axis maximum";
    EXPECT_EQ(ResonanceCursor(5000, 1000), 1.1);
}

using R = CPP_Resonance;

TEST_F(TuningPageTest, ResonanceEstimatorDrawsTheFrequencyResponseWithTheCursorOnTheResonance) {
    auto* page = Open<CPP_Resonance>();
    ASSERT_NE(page, nullptr);
    Prompts().PushAnswer(platform::IDYES);
    page->OnStart();
    EXPECT_TRUE(page->EstimationRunning());
    EXPECT_FALSE(sheet->IsButtonEnabled(CPS_Osc::IDC_CLOSE)) << "the user stays while the motor moves";
    ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->EstimationRunning(); }, 20000));
    EXPECT_FALSE(Told("Error"));
    ASSERT_NE(page->Chart(), nullptr);
    EXPECT_EQ(page->Chart()->Series().size(), 1u);
    EXPECT_EQ(page->Curve().frequency.size(), 256u);
    EXPECT_EQ(page->Chart()->CursorValue(), 180u);
    // This comes to 523.24: the range of 256 samples 2 Hz apart with 2 % of room, counted from the
    // 1 at which the frequencies start. The resonance of 180 lies inside, so the cursor stays on
    // it.
    EXPECT_DOUBLE_EQ(page->Chart()->GetBottomAxis()->Max(), 1.0 + 1.02 * 256 * 2.0);
    EXPECT_TRUE(sheet->IsButtonEnabled(CPS_Osc::IDC_CLOSE));
    const std::vector<std::string> written = Written();
    // Guards the two reads by index. The torque has to reach the drive before the command that
    // starts the run, or the motor would move with the earlier torque.
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written[0], "Estimator_Torque 200 ok");
    EXPECT_EQ(written[1], "SystemManagerCommand 1501 ok");
    EXPECT_TRUE(
        platform::ui::RunUntil([&] { return page->GetItemText(R::IDC_RES_FREQUENCY) == "180"; }, 5000));
    SavePicture("resonance-estimator");
}

TEST_F(TuningPageTest, ResonanceEstimatorTellsOfShortDataAndOfACountNoDriveGives) {
    auto* page = Open<CPP_Resonance>();
    ASSERT_NE(page, nullptr);
    std::string error;
    // The drive announces 128 samples and hands over 100. The page compares the two and draws
    // nothing, rather than a curve with an incomplete range.
    ASSERT_TRUE(Model().ApplySwitch("fft-samples=100", &error)) << error;
    ASSERT_TRUE(Model().Set("Estimator_Sample", 128));
    Prompts().PushAnswer(platform::IDYES);
    page->OnStart();
    ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->EstimationRunning(); }, 20000));
    EXPECT_TRUE(Told("Samples expected: 128, received: 100"));
    EXPECT_TRUE(page->Chart()->Series().empty());

    ASSERT_TRUE(Model().Set("Estimator_Sample", 10000000));
    Prompts().PushAnswer(platform::IDYES);
    page->OnStart();
    ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->EstimationRunning(); }, 20000));
    EXPECT_TRUE(Told("reports 10000000 Estimator FFT samples"));
}

TEST_F(TuningPageTest, ResonanceEstimatorTellsOfARefusedTorqueAndStartsNothing) {
    auto* page = Open<CPP_Resonance>();
    ASSERT_NE(page, nullptr);
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=Estimator_Torque", &error)) << error;
    Prompts().PushAnswer(platform::IDYES);
    page->OnStart();
    ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->EstimationRunning(); }, 20000));
    EXPECT_TRUE(Told("writing tuning parameters"));
    for (const std::string& line : Written())
        EXPECT_EQ(line.rfind("SystemManagerCommand", 0), std::string::npos) << line;
}

TEST_F(TuningPageTest, ResonanceEstimatorThatNeverEndsIsToldInWords) {
    // The waits of the worker take their real time: about 13 s.
    auto* page = Open<CPP_Resonance>();
    ASSERT_NE(page, nullptr);
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("hang=SYS_CV_TN_STIMATORE_F", &error)) << error;
    Prompts().PushAnswer(platform::IDYES);
    page->OnStart();
    ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->EstimationRunning(); }, 30000));
    EXPECT_TRUE(Told("did not finish in time"));
    // Start depends on the drive as well as on the page: it may stay disabled as long as the
    // hanging command is still seen, that is while CommandValue() is not 0.
    EXPECT_TRUE(page->IsItemEnabled(R::IDC_RES_START) || Qd().SystemManager().CommandValue() != 0);
}

// Every way out of a running estimation ends it: the worker joined, the drive told, nothing
// written after.
enum class Way { End, Disable, Destroy };
// Every number the gains calculation and the resonance estimator write, against the texts that
// once moved the motor or wrapped on the wire: refused with the field named and nothing written,
// or written exactly as shown. The drive's maxima: MaxTorque 3000 (300 %IR). The total inertia
// shows the drive's value times 10, the reduction factor its thousandths.
struct TypedRow {
    bool gains;  // the gains calculation, else the resonance estimator
    int control;
    const char* text;
    const char* written;  // the write of the run, or null: refused
    // A part of the message is enough, as Told searches for parts. A row sets either this or
    // written, and RunRows goes by this one to tell a refusal from a run.
    const char* told;     // the refusal
};
// The limits follow from the largest uint32_t, 4294967295: times 10 for the inertia (42949672950),
// divided by 1000 for the reduction (4294967.295), and as it is for the resonance. So 42949672960
// is one raw step too far for the inertia. 1234 is stored as 123, and 12.5 is refused because the
// resonance takes whole numbers.
const TypedRow kTypedRows[] = {
    {true, G::IDC_GC_INERTIA, "abc", nullptr, "Total inertia: \"abc\" is not a number. Nothing was written."},
    {true, G::IDC_GC_INERTIA, "-1", nullptr, "Total inertia: -1 is outside the limits 0 ... 42949672950."},
    {true, G::IDC_GC_INERTIA, "0", "Estimated_Inertia 0 ok", nullptr},
    {true, G::IDC_GC_INERTIA, "1234", "Estimated_Inertia 123 ok", nullptr},
    {true, G::IDC_GC_INERTIA, "42949672960", nullptr,
     "Total inertia: 42949672960 is outside the limits 0 ... 42949672950."},
    {true, G::IDC_GC_INERTIA, "1e12", nullptr,
     "Total inertia: 1e12 is outside the limits 0 ... 42949672950."},
    {true, G::IDC_GC_REDUCTION, "abc", nullptr, "Reduction factor: \"abc\" is not a number."},
    {true, G::IDC_GC_REDUCTION, "-1", nullptr,
     "Reduction factor: -1 is outside the limits 0 ... 4294967.295."},
    {true, G::IDC_GC_REDUCTION, "0", "Estimated_Inertia_Reduction 0 ok", nullptr},
    {true, G::IDC_GC_REDUCTION, "4294968", nullptr,
     "Reduction factor: 4294968 is outside the limits 0 ... 4294967.295."},
    {true, G::IDC_GC_REDUCTION, "1e12", nullptr, "Reduction factor: 1e12 is outside the limits"},
    {true, G::IDC_GC_RESONANCE, "abc", nullptr, "Resonance frequency: \"abc\" is not a number."},
    {true, G::IDC_GC_RESONANCE, "-1", nullptr,
     "Resonance frequency: -1 is outside the limits 0 ... 4294967295."},
    {true, G::IDC_GC_RESONANCE, "0", "Estimated_Resonance_Frequency 0 ok", nullptr},
    {true, G::IDC_GC_RESONANCE, "12.5", nullptr, "Resonance frequency: 12.5 is not a whole number."},
    {true, G::IDC_GC_RESONANCE, "4294967296", nullptr,
     "Resonance frequency: 4294967296 is outside the limits 0 ... 4294967295."},
    {true, G::IDC_GC_RESONANCE, "1e12", nullptr, "Resonance frequency: 1e12 is outside the limits"},
    {false, R::IDC_RES_TORQUE, "abc", nullptr,
     "Estimator torque: \"abc\" is not a number. Nothing was written."},
    {false, R::IDC_RES_TORQUE, "-1", nullptr, "Estimator torque: -1 is outside the limits 0 ... 300."},
    {false, R::IDC_RES_TORQUE, "0", "Estimator_Torque 0 ok", nullptr},
    {false, R::IDC_RES_TORQUE, "301", nullptr, "Estimator torque: 301 is outside the limits 0 ... 300."},
    {false, R::IDC_RES_TORQUE, "1e12", nullptr, "Estimator torque: 1e12 is outside the limits 0 ... 300."},
};

class TypedNumbers : public TuningPageTest {
  protected:
    // The rows of one page: each typed into its field, the page's other fields as the drive gave them.
    void RunRows(platform::ui::ControlHost& page, bool gains, const std::function<void()>& start,
                 const std::function<bool()>& ended) {
        // Remembers the text each field had before the first row is typed, once per control
        // although several rows share one. Taken later, the text could be one that a row has typed
        // and not the drive's.
        std::vector<std::pair<int, std::string>> shown;
        for (const TypedRow& row : kTypedRows)
            if (row.gains == gains && std::none_of(shown.begin(), shown.end(),
                                                   [&](const auto& f) { return f.first == row.control; }))
                shown.emplace_back(row.control, page.GetItemText(row.control));
        for (const TypedRow& row : kTypedRows) {
            if (row.gains != gains) continue;
            SCOPED_TRACE(std::string(row.text) + " in control " + std::to_string(row.control));
            // All the remembered fields are set anew for each row, so that a bad text from the row
            // before cannot cause the refusal that this row is judged by.
            for (const auto& [id, text] : shown)
                page.ItemAs<wxTextCtrl>(id)->SetValue(id == row.control ? std::string(row.text) : text);
            platform::ui::ProcessPending();
            Model().ClearWrites();
            Prompts().Clear();
            start();
            // A refusal is complete when start returns: the numbers are checked before the run is
            // set going, so there is nothing to wait for. The empty list of writes shows that one
            // bad field holds back the good ones too.
            if (row.told != nullptr) {
                std::string told;
                for (const auto& asked : Prompts().Asked()) told += "\n  " + asked.text;
                EXPECT_TRUE(Told(row.told)) << told;
                EXPECT_TRUE(Written().empty()) << ::testing::PrintToString(Written());
                continue;
            }
            ASSERT_TRUE(platform::ui::RunUntil(ended, 20000));
            EXPECT_TRUE(Contains(Written(), row.written)) << ::testing::PrintToString(Written());
        }
    }
};

TEST_F(TypedNumbers, GainsCalculationChecksEveryTypedNumberBeforeItsRun) {
    auto* page = Open<CPP_GainsCalc>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(
        platform::ui::RunUntil([&] { return !page->GetItemText(G::IDC_GC_RESONANCE).empty(); }, 5000));
    // A row's calculation runs on the page's worker: the next row starts once the page has seen it end.
    RunRows(
        *page, true, [&] { page->OnCalculate(); },
        [&] {
            // The page learns of the worker's end by a tick, so the wait makes one itself. Both
            // conditions are needed, since the worker can be gone while the button still waits.
            page->Tick();
            return !page->WorkerRunning() && page->IsItemEnabled(G::IDC_GC_CALCULATE);
        });
}

TEST_F(TypedNumbers, ResonanceEstimatorChecksItsTorqueBeforeItsRun) {
    auto* page = Open<CPP_Resonance>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->GetItemText(R::IDC_RES_TORQUE).empty(); }, 5000));
    RunRows(
        *page, false,
        [&] {
            Prompts().PushAnswer(platform::IDYES);
            page->OnStart();
        },
        [&] { return !page->EstimationRunning(); });
}

class ResonanceStop : public TuningPageTest, public ::testing::WithParamInterface<Way> {};

TEST_P(ResonanceStop, EndsTheRunAndNothingIsWrittenAfter) {
    auto* page = Open<CPP_Resonance>();
    ASSERT_NE(page, nullptr);
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("hang=SYS_CV_TN_STIMATORE_F", &error)) << error;
    Prompts().PushAnswer(platform::IDYES);
    page->OnStart();
    // Stopping earlier could meet a run whose command has not been given yet. The hanging command
    // then keeps the run going until the chosen way out ends it.
    ASSERT_TRUE(platform::ui::RunUntil([&] { return Qd().SystemManager().CommandValue() == 1501; }, 5000));
    switch (GetParam()) {
        case Way::End:
            page->OnEnd();
            break;
        case Way::Disable:
            page->OnDisable();
            break;
        case Way::Destroy:
            // Destroying the sheet destroys the page with it; from here on page must not be used,
            // which is why the later checks on it stand under if (sheet).
            sheet.reset();
            break;
    }
    // Counted as soon as the way out has returned and before events run again, so a write that
    // slips out later shows up as a difference at the end.
    const size_t after = Model().Writes().size();
    const std::vector<std::string> written = Written();
    // Disabling tells the drive by a controlword of 0. End and the destroyed sheet send the end
    // command 1100 instead, and the drive's command then goes back to 0.
    if (GetParam() == Way::Disable) {
        EXPECT_TRUE(Contains(written, "controlword 0 ok"));
    } else {
        EXPECT_TRUE(Contains(written, "SystemManagerCommand 1100 ok"));
        EXPECT_TRUE(
            platform::ui::RunUntil([&] { return Model().ReadValue("SystemManagerCommand") == 0; }, 5000));
    }
    if (sheet) {
        EXPECT_TRUE(platform::ui::RunUntil([&] { return !page->EstimationRunning(); }, 5000));
        EXPECT_TRUE(sheet->IsButtonEnabled(CPS_Osc::IDC_CLOSE));
    }
    // A predicate that is never true makes this a plain wait of 300 ms with events running, time
    // for a late timer or worker to write.
    platform::ui::RunUntil([] { return false; }, 300);
    EXPECT_EQ(Model().Writes().size(), after) << "nothing after the end";
}

INSTANTIATE_TEST_SUITE_P(Ways, ResonanceStop, ::testing::Values(Way::End, Way::Disable, Way::Destroy));

}  // namespace
