// The motion test pages: their rules as tables, then each page in the drive setup sheet against the
// simulated drive over Modbus TCP, the drive and the drive object's operations on one simulated
// clock: what the user is asked and told, what the drive receives, and how each test ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <wx/frame.h>

#include "controls/GridCtrl.h"
#include "drive/DriveValueHelpers.h"
#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "foundation/ProgramSwitches.h"
#include "platform/Prompt.h"
#include "platform/ui/BusyWindow.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "setup/AutophasePage.h"
#include "setup/AxisScalingPage.h"
#include "setup/DriveSetupSheet.h"
#include "setup/JovPhasingPage.h"
#include "setup/MotionPageParts.h"
#include "setup/PhasingPage.h"
#include "setup/PolarityPage.h"
#include "tests/drive/DriveObjectTestSupport.h"
#include "tests/support/BindingTable.h"
#include "tests/support/HeldClock.h"
#include "tests/support/PromptScope.h"

namespace {

// ---------------------------------------------------------------- rules

TEST(AutophaseRules, EveryResultRow) {
    struct Case {
        int64_t start, final;
        bool yes;
        int state;
        bool encoder;
        const char* result;
    } cases[] = {
        {0, -10, false, 0, false, "Check motor connection"},
        {0, -10, false, 0, true, "Check motor connection"},
        {0, -10, true, 0, true, "Check encoder connection"},
        {0, -10, true, 0, false, "Phasing OK"},
        {0, -10, true, 2, false, "Motor sensor read error. Look at the Motor page"},
        {0, 10, true, 0, true, "Phasing OK"},
        {0, 10, false, 0, true, "Check motor and encoder connection"},
        {0, 10, false, 0, false, "Check motor connection"},
        {0, 10, false, 1, false, "Motor sensor missing param"},
        {0, 0, true, 0, false, "Phasing OK"},
        {0, 0, false, 0, false, "Check motor connection"},
        {0, 10, false, 3, false, "Motor sensor undefined value!!!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(setup::AutophaseResult(c.start, c.final, c.yes, c.state, c.encoder), c.result)
            << c.final << c.yes << c.state << c.encoder;
    // A motor that did not move: the sensor decides, or the user is asked.
    EXPECT_EQ(setup::AutophaseSensorText(0, true), "Motor has not been moved. Encoder cable?");
    EXPECT_EQ(setup::AutophaseSensorText(0, false), std::nullopt);
    EXPECT_EQ(setup::AutophaseSensorText(1, true), "Motor sensor missing param");
    EXPECT_EQ(setup::AutophaseSensorText(7, false), "Motor sensor undefined value!!!");
}

TEST(PolarityRules, PicturesAndTheQuestion) {
    EXPECT_EQ(setup::PolarityPicture(false, 0), 1029);
    EXPECT_EQ(setup::PolarityPicture(false, 192), 1030);
    EXPECT_EQ(setup::PolarityPicture(false, 7), 1029);
    EXPECT_EQ(setup::PolarityPicture(true, 192), 582);
    for (int type : {1, 8}) EXPECT_TRUE(setup::PolarityHidesAnswer(type)) << type;
    for (int type : {2, 7, 11}) EXPECT_FALSE(setup::PolarityHidesAnswer(type)) << type;
}

TEST(AxisScalingRules, CountingModes) {
    const std::map<uint16_t, std::string> titles = {{0, "Single turn"}, {1, "Multi turn within a range"}};
    EXPECT_EQ(setup::CountingModeText(titles, 1), "Multi turn within a range");
    EXPECT_EQ(setup::CountingModeText(titles, 7), "mode '7'");
    EXPECT_EQ(setup::CountingModeText(titles, 65536), "mode '65536'");
}

TEST(PhasingRules, TestAnglesOffsetsAndTexts) {
    EXPECT_EQ(setup::TestAngleValue("12.39"), 123);
    EXPECT_EQ(setup::TestAngleValue("-0.05"), 0);
    EXPECT_EQ(setup::TestAngleValue("-12.39"), -123);
    EXPECT_EQ(setup::TestAngleValue(" 90 "), 900);
    EXPECT_EQ(setup::TestAngleValue("ninety"), std::nullopt) << "no number is refused, never written as 0";
    EXPECT_EQ(setup::TestAngleValue(""), std::nullopt);
    EXPECT_EQ(setup::PhasingOffsetValue("12.34"), 123);
    EXPECT_EQ(setup::PhasingOffsetValue("-1.26"), -12);
    EXPECT_EQ(setup::PhasingOffsetValue("x"), std::nullopt);
    EXPECT_EQ(setup::TenthsText(123), "12.3");
    EXPECT_EQ(setup::TenthsText(-5), "-0.5");
    EXPECT_EQ(setup::PhasePolarityText({{0, "Normal"}}, 0), "Normal");
    EXPECT_EQ(setup::PhasePolarityText({{0, "Normal"}}, 3), "'3'");
}

TEST(PhasingRules, TheDialsLineEnds) {
    // 0 up, clockwise, 68 pixels from the centre.
    EXPECT_EQ(setup::DialLineEnd(0, 115, 113, 68), std::make_pair(115, 45));
    EXPECT_EQ(setup::DialLineEnd(900, 115, 113, 68), std::make_pair(183, 113));
    EXPECT_EQ(setup::DialLineEnd(1800, 115, 113, 68), std::make_pair(115, 181));
    EXPECT_EQ(setup::DialLineEnd(2700, 115, 113, 68), std::make_pair(47, 113));
    EXPECT_EQ(setup::DialLineEnd(450, 0, 0, 68), std::make_pair(48, -48));
    // Taken unsigned: -900 is a huge angle, not -90 degrees.
    EXPECT_EQ(setup::DialLineEnd(static_cast<uint32_t>(-900), 0, 0, 68),
              setup::DialLineEnd(4294966396u, 0, 0, 68));
}

TEST(PhasingRules, LayoutsBySensor) {
    struct Case {
        const char* name;
        uint8_t mode;
        setup::PhasingLayout expected;
    };
    auto layout = [](bool ru, bool ou, bool wu, bool locked, bool hall, bool r, bool w) {
        setup::PhasingLayout l;
        l.known = true;
        l.resolutionUser = ru;
        l.offsetUser = ou;
        l.windowUser = wu;
        l.offsetLocked = locked;
        l.hall = hall;
        l.resolution = r;
        l.window = w;
        return l;
    };
    const Case cases[] = {
        {"Incremental_encoder", 0, layout(true, false, false, false, false, true, false)},
        {"Incremental_encoder_+_Hall", 0, layout(false, false, false, false, true, true, true)},
        {"Incremental_encoder_+_Hall", 1, layout(true, true, true, false, true, true, true)},
        {"Incremental_encoder_+_Hall", 2, layout(true, true, true, true, true, true, true)},
        {"SinCos_encoder", 0, layout(false, false, false, false, false, false, false)},
        {"Resolver", 1, layout(false, true, false, false, false, false, false)},
        {"Resolver", 2, layout(false, true, false, true, false, false, false)},
        {"Something_else", 1, layout(false, false, false, false, false, false, false)},
    };
    for (const Case& c : cases) {
        drive::CSensorCode sensor;
        sensor.name = c.name;
        sensor.phasingType = c.mode;
        const setup::PhasingLayout l = setup::PhasingLayoutOf(&sensor);
        const setup::PhasingLayout& e = c.expected;
        EXPECT_EQ(std::make_tuple(l.resolutionUser, l.offsetUser, l.windowUser, l.offsetLocked, l.hall,
                                  l.resolution, l.window),
                  std::make_tuple(e.resolutionUser, e.offsetUser, e.windowUser, e.offsetLocked, e.hall,
                                  e.resolution, e.window))
            << c.name << " " << int{c.mode};
    }
    EXPECT_FALSE(setup::PhasingLayoutOf(nullptr).known);
}

TEST(PhasingRules, IntegratedLayoutsBySensorCode) {
    struct Case {
        int32_t code;
        bool resolution, window, hall, sequence, hiperface;
    } cases[] = {
        {2999, true, false, false, false, false},   {3000, true, true, true, true, false},
        {9999, true, true, true, true, false},      {10000, false, false, false, false, false},
        {12000, false, false, false, false, true},  {19999, false, false, false, false, true},
        {20000, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const setup::JovPhasingLayout l = setup::JovPhasingLayoutOf(c.code);
        EXPECT_EQ(std::make_tuple(l.resolution, l.window, l.hall, l.sequence, l.hiperface),
                  std::make_tuple(c.resolution, c.window, c.hall, c.sequence, c.hiperface))
            << c.code;
    }
}

// ---------------------------------------------------------------- the pages on the drive

std::filesystem::path Resources() {
    return std::filesystem::path(TUNOVA_FIXTURES).parent_path().parent_path() / "app" / "res";
}

// The simulated drive on a clock of the test's own, served over Modbus TCP to a drive object whose
// operations wait on the same clock.
class MotionPages : public ::testing::Test {
  protected:
    static constexpr uint32_t kLoopback = 0x7F000001;

    explicit MotionPages(const std::filesystem::path& description = drivetest::SimDescription())
        : description_(description), tree_(description) {}

    void SetUp() override {
        prompts_.Prompts().SetDefaultAnswer(platform::IDOK);
        setenv("TUNOVA_DATA_DIR",
               (std::filesystem::path(TUNOVA_FIXTURES).parent_path().parent_path() / "app").c_str(), 1);
        setenv("TUNOVA_RES_DIR", Resources().c_str(), 1);
        model_ = std::make_shared<drivesim::SimDriveModel>(clock_);
        std::string error;
        ASSERT_TRUE(model_->Load(description_, &error)) << error;
        drivesim::DescribeModbusDrive(sim_.AddDrive(1), model_);
        qd_ = std::make_unique<drive::CQd>(0);
        qd_->ConnectionWindow().SetConnectDialog(&dialog_);
        frame_ = new wxFrame(nullptr, wxID_ANY, "Tunova", wxDefaultPosition, wxSize(1100, 700));
    }
    void TearDown() override {
        if (sheet_ && sheet_->IsAlive()) sheet_->DestroyWindow();
        sheet_.reset();
        heldLoss_ = nullptr;
        frame_->Destroy();
        platform::ui::ProcessPending();
        qd_.reset();
        sim_.Stop();
        foundation::g_MirelBox = false;
        unsetenv("TUNOVA_DATA_DIR");
        unsetenv("TUNOVA_RES_DIR");
    }

    bool Connect() {
        std::string error;
        const int port = sim_.StartTcp(0, &error);
        if (port <= 0) {
            ADD_FAILURE() << error;
            return false;
        }
        foundation::g_MirelBox = true;
        drive::CConnectionRecord& r = qd_->ConnectionWindow().Record();
        r.bcAddress = kLoopback;
        r.boxPort = static_cast<uint16_t>(port);
        qd_->ConnectionWindow().SetConnectionString("MIREL:timeout 1000");
        const int rc = qd_->Connect();
        EXPECT_EQ(rc, 0) << qd_->ConnectionWindow().LastMessage();
        qd_->SetOperationClock(clock_);
        return rc == 0;
    }
    template <class Page>
    Page* Open(setup::SetupPage kind, std::optional<setup::SetupFacts> facts = std::nullopt) {
        sheet_ = std::make_unique<setup::CPS_DriveSetup>(*qd_, setup::BuiltInPages(), facts);
        EXPECT_TRUE(sheet_->CreateSheet(frame_));
        platform::ui::ProcessPending();
        auto* page = dynamic_cast<Page*>(sheet_->PageOf(kind));
        if (page == nullptr) return nullptr;
        for (int i = 0; i < sheet_->GetPageCount(); ++i)
            if (sheet_->GetPage(i) == page) sheet_->SetActivePage(i);
        platform::ui::ProcessPending();
        return page;
    }
    // Simulated time passes, five times as fast as real time: the tuning command watcher looks
    // every half a second of real time. The window thread handles what came meanwhile.
    void Pass(int ms) {
        for (int waited = 0; waited < ms; waited += 50) {
            clock_.Advance(50);
            platform::ui::ProcessPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(realStepMs_));
        }
        platform::ui::ProcessPending();
    }
    bool PassUntil(const std::function<bool()>& done, int ms = 30000) {
        for (int waited = 0; waited < ms; waited += 50) {
            if (done()) return true;
            Pass(50);
        }
        return done();
    }
    // Real time passes, simulated time stands: for what waits out the link's time-outs.
    bool ProcessUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            platform::ui::ProcessPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
    // The loss the guard tells is answered as the program answers it: off the window thread, not
    // inside a drive call's wait. The user answers it once `busy` is over, with Retry, as the drive
    // answers again.
    void AnswerTheLossWithRetry(std::function<bool()> busy) {
        drive::ui::RunConnectionOffWindow(*qd_);
        qd_->ConnectionWindow().SetReconnectGate([this, busy](std::function<void()> again) {
            if (platform::ui::BusyWaitRunning()) {
                platform::ui::AfterBusyWait(std::move(again));
                return true;
            }
            if (!busy()) return false;
            heldLoss_ = std::move(again);
            return true;
        });
        qd_->Hooks().reconnectPrompt = [this](bool) {
            Model().EndSilence();
            return int{drive::CQd::kRetryReconnect};
        };
    }
    void AnswerTheHeldLoss() {
        if (heldLoss_) std::exchange(heldLoss_, nullptr)();
    }
    void Apply(const std::string& text) {
        std::string error;
        ASSERT_TRUE(model_->ApplySwitch(text, &error)) << error;
    }
    std::vector<std::string> WrittenNames(size_t from = 0) {
        std::vector<std::string> names;
        const auto all = model_->Writes();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].name != "ResetWatchDogTimeOut") names.push_back(all[i].name);
        return names;
    }
    std::string Asked() {
        std::string all;
        for (const auto& a : prompts_.Prompts().Asked()) {
            all += a.caption + ": " + a.text + "\n";
            for (const std::string& arg : a.args) all += "  " + arg + "\n";
        }
        return all;
    }
    bool Enabled() { return static_cast<int>(model_->State()) == 4; }
    void SavePicture(const std::string& name) {
        // The theme's state transitions take a few frames of real time.
        for (int i = 0; i < 30; ++i) {
            platform::ui::ProcessPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(platform::ui::SaveWindowPicture(
            sheet_->Wx(),
            std::filesystem::path(TUNOVA_BINARY_DIR) / "artifacts" / "setup" / (name + ".png")));
    }
    platform::ScriptedPrompts& Prompts() { return prompts_.Prompts(); }
    drivesim::SimDriveModel& Model() { return *model_; }
    // Without the hardware enable a test page refuses its start before it writes anything, and
    // nothing follows later: the page is idle, the user's again.
    template <typename Page>
    void ExpectRefusedWithoutTheHardwareEnable(Page* page) {
        ASSERT_NE(page, nullptr);
        Apply("no-hw-enable");
        Model().ClearWrites();
        Prompts().Clear();
        const bool startable = page->IsItemEnabled(setup::IDC_PT_START);
        page->OnStart();
        EXPECT_FALSE(page->TestRunning());
        EXPECT_NE(Asked().find("Please activate hardware enable before continue"), std::string::npos)
            << Asked();
        Pass(2000);
        EXPECT_EQ(WrittenNames(), std::vector<std::string>{});
        EXPECT_EQ(page->IsItemEnabled(setup::IDC_PT_START), startable);
    }

    std::filesystem::path description_;
    drivetest::DriveTree tree_;
    platform::FakeClock clock_{1000};
    std::unique_ptr<testsupport::HeldClock> held_;
    std::shared_ptr<drivesim::SimDriveModel> model_;
    drivesim::DriveSim sim_;
    platformtest::PromptScope prompts_;
    drivetest::FakeConnectDialog dialog_;
    std::unique_ptr<drive::CQd> qd_;
    wxFrame* frame_ = nullptr;
    std::unique_ptr<setup::CPS_DriveSetup> sheet_;
    std::function<void()> heldLoss_;
    // Real ms per 50 simulated ms.
    int realStepMs_ = 10;
};

setup::SetupFacts Stepper(drive::CQd& qd) {
    setup::SetupFacts facts = setup::FactsOf(qd);
    facts.servo = false;
    facts.integrated = false;
    return facts;
}

TEST_F(MotionPages, AutophaseNoWritesNothingAndTheHardwareEnableIsAsked) {
    ASSERT_TRUE(Connect());
    auto* page = Open<setup::CPP_Autophase>(setup::SetupPage::Autophase, Stepper(*qd_));
    ASSERT_NE(page, nullptr);
    SavePicture("autophase");
    EXPECT_EQ(page->GetItemText(setup::IDC_AP_RELATIVE_POSITION), "2500") << "a quarter of the resolution";
    EXPECT_EQ(page->GetItemText(setup::IDC_AP_CURRENT), "100");
    EXPECT_EQ(page->GetItemText(setup::IDC_AP_POSITION_LABEL), "Axis position:");
    Model().ClearWrites();
    Prompts().Clear();
    Prompts().PushAnswer(platform::IDNO);
    page->OnMove();
    EXPECT_EQ(WrittenNames(), std::vector<std::string>{});
    EXPECT_NE(Asked().find("At the end of movement the drive will be disabled! Continue?"),
              std::string::npos);
    EXPECT_FALSE(page->Running());

    Apply("no-hw-enable");
    Prompts().Clear();
    Prompts().PushAnswer(platform::IDYES);
    page->OnDirection(setup::kPhaseMoveForward);
    EXPECT_EQ(WrittenNames(), std::vector<std::string>{});
    EXPECT_NE(Asked().find("Activate hardware enable before continuing!"), std::string::npos) << Asked();
}

TEST_F(MotionPages, AutophaseWriteFailuresStopTheSequenceInOrder) {
    struct Case {
        const char* refused;
        const char* report;
        std::vector<std::string> written;
    } cases[] = {
        {"Max_Movement", "Relative position write error", {"Max_Movement"}},
        {"Direction_Speed", "Speed value write error", {"Max_Movement", "Direction_Speed"}},
        {"Direction_Current",
         "% of rated current write error",
         {"Max_Movement", "Direction_Speed", "Direction_Current"}},
        {"TuningRegulatorCommand",
         "Tuning command write error",
         {"Max_Movement", "Direction_Speed", "Direction_Current", "TuningRegulatorCommand"}},
    };
    // A start that failed on the way is ended: the tuning command's stop and the disable (the drive
    // may have taken part of it), then the mode goes back.
    const std::vector<std::string> ending = {"TuningRegulatorCommand", "controlword"};
    ASSERT_TRUE(Connect());
    auto* page = Open<setup::CPP_Autophase>(setup::SetupPage::Autophase, Stepper(*qd_));
    ASSERT_NE(page, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        TearDown();
        SetUp();
        Apply(std::string("refuse-write=") + c.refused);
        ASSERT_TRUE(Connect());
        page = Open<setup::CPP_Autophase>(setup::SetupPage::Autophase, Stepper(*qd_));
        ASSERT_NE(page, nullptr);
        Model().ClearWrites();
        Prompts().Clear();
        Prompts().PushAnswer(platform::IDYES);
        page->OnDirection(setup::kPhaseMoveForward);
        std::vector<std::string> written = WrittenNames();
        ASSERT_GE(written.size(), c.written.size() + ending.size()) << ::testing::PrintToString(written);
        EXPECT_EQ(std::vector<std::string>(written.begin(), written.begin() + c.written.size()), c.written);
        EXPECT_EQ(std::vector<std::string>(written.begin() + c.written.size(),
                                           written.begin() + c.written.size() + ending.size()),
                  ending)
            << ::testing::PrintToString(written);
        EXPECT_NE(Asked().find(c.report), std::string::npos) << Asked();
        EXPECT_FALSE(page->Running());
        EXPECT_FALSE(Enabled());
    }
    // A speed that is no number: refused before anything is written.
    windowtest::UserTypes(*page, setup::IDC_AP_SPEED, "fast");
    Model().ClearWrites();
    Prompts().Clear();
    Prompts().PushAnswer(platform::IDYES);
    page->OnMove();
    EXPECT_EQ(WrittenNames(), std::vector<std::string>{});
    EXPECT_NE(Asked().find("Speed value: \"fast\" is not a number. Nothing was written."), std::string::npos)
        << Asked();
}

// Every number of the Phase / Direction page against its item before the move starts: "1e12" once
// became the largest movement. Refused with the field named and nothing written, or written as the
// field shows it (the test then stopped).
TEST_F(MotionPages, AutophaseChecksEveryTypedNumberBeforeTheMove) {
    ASSERT_TRUE(Connect());
    auto* page = Open<setup::CPP_Autophase>(setup::SetupPage::Autophase, Stepper(*qd_));
    ASSERT_NE(page, nullptr);
    struct Row {
        int control;
        const char* text;
        const char* written;  // the page's write, or null: refused
        const char* told;     // the refusal's start
    };
    const Row rows[] = {
        {setup::IDC_AP_RELATIVE_POSITION, "abc", nullptr, "Relative position: \"abc\" is not a number."},
        {setup::IDC_AP_RELATIVE_POSITION, "-1", "Max_Movement -1 ok", nullptr},
        {setup::IDC_AP_RELATIVE_POSITION, "0", "Max_Movement 0 ok", nullptr},
        {setup::IDC_AP_RELATIVE_POSITION, "2147483648", nullptr,
         "Relative position: 2147483648 is outside the limits"},
        {setup::IDC_AP_RELATIVE_POSITION, "1e12", nullptr, "Relative position: 1e12 is outside the limits"},
        {setup::IDC_AP_SPEED, "abc", nullptr, "Speed value: \"abc\" is not a number."},
        {setup::IDC_AP_SPEED, "-1", nullptr, "Speed value: -1 is outside the limits 0 ..."},
        {setup::IDC_AP_SPEED, "0", "Direction_Speed 0 ok", nullptr},
        {setup::IDC_AP_SPEED, "1e12", nullptr, "Speed value: 1e12 is outside the limits 0 ..."},
        {setup::IDC_AP_CURRENT, "abc", nullptr, "% of rated current: \"abc\" is not a number."},
        {setup::IDC_AP_CURRENT, "-1", nullptr,
         "% of rated current: -1 is outside the limits 0 ... 4294967295."},
        {setup::IDC_AP_CURRENT, "0", "Direction_Current 0 ok", nullptr},
        {setup::IDC_AP_CURRENT, "12.5", nullptr, "% of rated current: 12.5 is not a whole number."},
        {setup::IDC_AP_CURRENT, "4294967296", nullptr,
         "% of rated current: 4294967296 is outside the limits 0 ... 4294967295."},
        {setup::IDC_AP_CURRENT, "1e12", nullptr, "% of rated current: 1e12 is outside the limits"},
    };
    const int ids[] = {setup::IDC_AP_RELATIVE_POSITION, setup::IDC_AP_SPEED, setup::IDC_AP_CURRENT};
    std::vector<std::string> shown;
    for (int id : ids) shown.push_back(page->GetItemText(id));
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " in control " + std::to_string(row.control));
        for (size_t i = 0; i < 3; ++i)
            windowtest::UserTypes(*page, ids[i], ids[i] == row.control ? std::string(row.text) : shown[i]);
        platform::ui::ProcessPending();
        Model().ClearWrites();
        Prompts().Clear();
        Prompts().PushAnswer(platform::IDYES);
        page->OnDirection(setup::kPhaseMoveForward);
        if (row.told != nullptr) {
            EXPECT_NE(Asked().find(row.told), std::string::npos) << Asked();
            EXPECT_NE(Asked().find("Nothing was written."), std::string::npos) << Asked();
            EXPECT_EQ(WrittenNames(), std::vector<std::string>{});
            EXPECT_FALSE(page->Running());
            continue;
        }
        EXPECT_TRUE(page->Running()) << Asked();
        std::vector<std::string> lines;
        for (const drivesim::SimWrite& w : Model().Writes()) lines.push_back(w.Line());
        EXPECT_NE(std::find(lines.begin(), lines.end(), row.written), lines.end())
            << ::testing::PrintToString(lines);
        page->OnStop();
        EXPECT_TRUE(PassUntil([&] { return !page->Running(); }, 10000));
    }
}

// A move of the Phase / Direction page cut from elsewhere: by the main window's Drive disable (the
// drive object's disable, whoever asks), or by the drive's loss with the drive back before the
// page's watch gave it up (the user retried at once). The page says so under the test that was cut,
// nothing lands under the other (the direction test once told its end under "Motor phasing"), and
// no result is asked for. The loss leaves the test's end and the disable pending: they go first
// when the drive answers again, and the mode the test set goes back after them.
TEST_F(MotionPages, AutophaseMoveCutFromElsewhereIsToldAndGivesNoResult) {
    for (const bool loss : {false, true})
        for (const bool direction : {false, true}) {
            SCOPED_TRACE(std::string(direction ? "direction test" : "phasing move") +
                         (loss ? " cut by the loss" : " cut by Drive disable"));
            TearDown();
            SetUp();
            // A phasing move that never ends; a direction test long enough to be under way.
            if (!direction) Apply("endless-move");
            ASSERT_TRUE(Connect());
            // The watchers' own sleeps stop moving time a few seconds on: on a loaded machine they
            // would otherwise reach their limits (the phasing move's 10 s, the direction test's
            // minute) and end the test themselves before the cut.
            held_ = std::make_unique<testsupport::HeldClock>(clock_, clock_.NowMs() + 5000);
            qd_->SetOperationClock(*held_);
            if (loss) qd_->Identity().systemManager = false;
            auto* page = Open<setup::CPP_Autophase>(setup::SetupPage::Autophase, Stepper(*qd_));
            ASSERT_NE(page, nullptr);
            if (loss) qd_->ModeDisplayCell().SetRead(1);
            if (direction) windowtest::UserTypes(*page, setup::IDC_AP_RELATIVE_POSITION, "1000000");
            Prompts().Clear();
            Prompts().PushAnswer(platform::IDYES);
            if (direction)
                page->OnDirection(setup::kPhaseMoveForward);
            else
                page->OnMove();
            ASSERT_TRUE(page->Running()) << Asked();
            ASSERT_TRUE(PassUntil([&] { return Enabled(); }, 5000));
            const size_t from = Model().Writes().size();
            if (loss) {
                qd_->EndMotionOnLoss();
            } else {
                // As Drive > Drive disable runs it: off the window thread.
                std::thread main([&] { qd_->DisableDrive(); });
                main.join();
            }
            EXPECT_TRUE(PassUntil([&] { return !page->Running(); }, 30000));
            const int told = direction ? setup::IDC_AP_DIRECTION_RESULT : setup::IDC_AP_RESULT;
            const int other = direction ? setup::IDC_AP_RESULT : setup::IDC_AP_DIRECTION_RESULT;
            EXPECT_EQ(page->GetItemText(told), loss ? "Test stopped: the connection to the drive was lost."
                                                    : "Test stopped: the drive was disabled.");
            EXPECT_EQ(page->GetItemText(other), "");
            EXPECT_FALSE(page->IsItemEnabled(setup::IDC_AP_YES)) << "no phasing result is asked for";
            EXPECT_FALSE(page->IsItemEnabled(setup::IDC_AP_NO));
            EXPECT_FALSE(Enabled());
            EXPECT_TRUE(page->IsItemEnabled(setup::IDC_AP_MOVE)) << "the page is the user's again";
            if (!loss) continue;
            const std::vector<std::string> names = WrittenNames(from);
            ASSERT_GE(names.size(), 3u) << ::testing::PrintToString(names);
            EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 2),
                      (std::vector<std::string>{"TuningRegulatorCommand", "controlword"}))
                << ::testing::PrintToString(names);
            EXPECT_NE(std::find(names.begin() + 2, names.end(), "ModeOfOperation"), names.end())
                << ::testing::PrintToString(names);
            EXPECT_EQ(Model().ReadValue("TuningRegulatorCommand"), 0);
        }
}

TEST_F(MotionPages, AutophaseMoveResultsWithTheMotorForwardBackwardAndStill) {
    struct Case {
        const char* sw;
        bool answer;
        const char* result;
        bool asked;
    } cases[] = {
        {"", true, "Phasing OK", true},
        {"", false, "Check motor and encoder connection", true},
        {"move-backwards", true, "Check encoder connection", true},
        {"move-backwards", false, "Check motor connection", true},
        {"no-move", true, "Motor has not been moved. Encoder cable?", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sw) + (c.answer ? " YES" : " NO"));
        TearDown();
        SetUp();
        if (*c.sw) Apply(c.sw);
        ASSERT_TRUE(Connect());
        auto* page = Open<setup::CPP_Autophase>(setup::SetupPage::Autophase, Stepper(*qd_));
        ASSERT_NE(page, nullptr);
        Prompts().Clear();
        Prompts().PushAnswer(platform::IDYES);
        page->OnMove();
        ASSERT_TRUE(page->Running());
        EXPECT_FALSE(sheet_->IsButtonEnabled(setup::IDC_SETUP_SAVE_ALL)) << "the sheet holds the page";
        EXPECT_TRUE(sheet_->IsButtonEnabled(platform::IDCANCEL)) << "closing stays possible";
        ASSERT_TRUE(PassUntil([&] { return !page->Running(); }));
        EXPECT_EQ(page->IsItemEnabled(setup::IDC_AP_YES), c.asked);
        if (c.asked) {
            page->ClickItem(c.answer ? setup::IDC_AP_YES : setup::IDC_AP_NO);
            platform::ui::ProcessPending();
        }
        EXPECT_EQ(page->GetItemText(setup::IDC_AP_RESULT), c.result);
        EXPECT_FALSE(page->IsItemEnabled(setup::IDC_AP_YES));
        EXPECT_TRUE(page->IsItemEnabled(setup::IDC_AP_MOVE)) << "ready for another move";
        EXPECT_TRUE(sheet_->IsButtonEnabled(setup::IDC_SETUP_SAVE_ALL)) << "the sheet free again";
        EXPECT_FALSE(Enabled()) << "the move ends with the drive disabled";
        if (std::string(c.sw).empty() && c.answer) SavePicture("autophase_phasing_ok");
    }
}

// STOP of a phasing move on a drive without system commands: the stop, then the disable, and only
// then the mode the page changed goes back (the watcher once put it back first, and waited for the
// display up to 3.3 s before the disable). A direction test whose drive stops answering is stopped
// and disabled too, not only unlocked: what the silent drive did not get goes first once it answers.
TEST_F(MotionPages, AutophaseStopDisablesFirstAndASilentDirectionTestIsStoppedToo) {
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "direction test on a drive that stops answering" : "STOP of a phasing move");
        TearDown();
        SetUp();
        // Silent until the page has given the drive up, on a move that goes on meanwhile.
        Apply(silent ? "no-answer-mid-move=300" : "endless-move");
        ASSERT_TRUE(Connect());
        qd_->Identity().systemManager = false;
        auto* page = Open<setup::CPP_Autophase>(setup::SetupPage::Autophase, Stepper(*qd_));
        ASSERT_NE(page, nullptr);
        // The guard tells the loss while the watcher still reads: the user retries once the page
        // has told its end (a drive back before the watcher's third read is not silent to it).
        if (silent) AnswerTheLossWithRetry([page] { return page->Running(); });
        qd_->ModeDisplayCell().SetRead(1);
        windowtest::UserTypes(*page, setup::IDC_AP_RELATIVE_POSITION, "1000000");
        Prompts().Clear();
        Prompts().PushAnswer(platform::IDYES);
        const size_t from = Model().Writes().size();
        if (silent)
            page->OnDirection(setup::kPhaseMoveForward);
        else
            page->OnMove();
        ASSERT_TRUE(page->Running()) << Asked();
        ASSERT_TRUE(PassUntil([&] { return Enabled() || !Model().Answers(); }));
        if (silent) {
            // The watcher's reads and the stop's writes wait out link time-outs, in real time; the
            // watcher's own waits pass simulated time by themselves.
            ASSERT_TRUE(ProcessUntil([&] { return !page->Running(); }));
            AnswerTheHeldLoss();
        } else {
            page->OnStop();
            ASSERT_TRUE(PassUntil([&] { return !page->Running(); }));
        }
        ASSERT_TRUE(PassUntil([&] { return !Enabled(); }));
        const std::vector<std::string> names = WrittenNames(from);
        const auto start = std::find(names.begin(), names.end(), "TuningRegulatorCommand");
        ASSERT_NE(start, names.end()) << ::testing::PrintToString(names);
        const auto stop = std::find(start + 1, names.end(), "TuningRegulatorCommand");
        ASSERT_NE(stop, names.end()) << "the stop" << ::testing::PrintToString(names);
        EXPECT_EQ(Model().ReadValue("TuningRegulatorCommand"), 0);
        if (!silent) {
            // A move that ignores its stop value: the disable, before the mode.
            const auto disable = std::find(stop, names.end(), "controlword");
            ASSERT_NE(disable, names.end()) << ::testing::PrintToString(names);
            EXPECT_EQ(std::find(start, disable, "ModeOfOperation"), disable)
                << "the disable before the mode" << ::testing::PrintToString(names);
        }
        EXPECT_TRUE(page->IsItemEnabled(setup::IDC_AP_MOVE)) << "the page is the user's again";
    }
}

TEST_F(MotionPages, AutophaseTellsAWatcherThatGaveUpFromAFinishedMove) {
    Apply("hang=TuningRegulatorCommand");
    ASSERT_TRUE(Connect());
    auto* page = Open<setup::CPP_Autophase>(setup::SetupPage::Autophase, Stepper(*qd_));
    ASSERT_NE(page, nullptr);
    Prompts().Clear();
    Prompts().PushAnswer(platform::IDYES);
    page->OnMove();
    ASSERT_TRUE(PassUntil([&] { return !page->Running(); }, 15000));
    EXPECT_EQ(page->GetItemText(setup::IDC_AP_RESULT),
              "The phasing move did not end within 10 s: it was stopped.");
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_AP_YES)) << "no answer is asked for a move that never ended";
    EXPECT_EQ(Model().ReadValue("TuningRegulatorCommand"), 0);
}

TEST_F(MotionPages, AutophaseDirectionTestAMinuteLongGetsItsStopRequest) {
    Apply("endless-move");
    ASSERT_TRUE(Connect());
    auto* page = Open<setup::CPP_Autophase>(setup::SetupPage::Autophase, Stepper(*qd_));
    ASSERT_NE(page, nullptr);
    Prompts().Clear();
    Prompts().PushAnswer(platform::IDYES);
    page->OnDirection(setup::kPhaseMoveBackward);
    ASSERT_TRUE(page->Running());
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_AP_FORWARD)) << "the direction waits for the test";
    SavePicture("autophase_direction_running");
    // The watcher's own minute (it waits on the same clock) brings the stop request.
    ASSERT_TRUE(PassUntil([&] { return !page->Running(); }, 70000));
    EXPECT_FALSE(Enabled());
    EXPECT_EQ(page->GetItemText(setup::IDC_AP_DIRECTION_RESULT).substr(0, 8), "Stopped:");
    EXPECT_EQ(page->GetItemText(setup::IDC_AP_RESULT), "") << "nothing under the phasing move";
    EXPECT_TRUE(page->IsItemEnabled(setup::IDC_AP_FORWARD));
}

// The direction test on a drive without system commands, run to the end the drive gives it. The
// tuning mode goes by what the drive shows when the test starts, never by the last poll (a poll that
// still showed the tuning mode once started the command in the drive's own mode). The test ends as
// its question says: the drive disabled (it once only got its mode back), then the mode back.
TEST_F(MotionPages, AutophaseDirectionTestTakesTheModeShownNowAndEndsDisabled) {
    struct Row {
        const char* name;
        uint32_t polled;     // what the last poll left in the drive object
        bool tuningModeNow;  // the drive shows the tuning mode when the test starts
    } rows[] = {
        {"a poll still showing the tuning mode", 129, false},
        {"a poll from before the tuning mode", 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        ASSERT_TRUE(Connect());
        qd_->Identity().systemManager = false;
        auto* page = Open<setup::CPP_Autophase>(setup::SetupPage::Autophase, Stepper(*qd_));
        ASSERT_NE(page, nullptr);
        if (row.tuningModeNow) {
            ASSERT_EQ(Model().WriteValue("ModeOfOperation", -127), drivesim::Refusal::None);
            ASSERT_TRUE(PassUntil(
                [&] { return (Model().ReadValue("ModeOfOperationDisplay").value_or(0) & 0xFF) == 129; }));
        }
        qd_->ModeDisplayCell().SetRead(row.polled);
        Prompts().Clear();
        Prompts().PushAnswer(platform::IDYES);
        const size_t from = Model().Writes().size();
        page->OnDirection(setup::kPhaseMoveForward);
        ASSERT_TRUE(page->Running()) << Asked();
        ASSERT_TRUE(PassUntil([&] { return !page->Running(); }));
        const std::vector<std::string> names = WrittenNames(from);
        const auto start = std::find(names.begin(), names.end(), "TuningRegulatorCommand");
        ASSERT_NE(start, names.end()) << ::testing::PrintToString(names);
        EXPECT_EQ(std::find(names.begin(), start, "ModeOfOperation") != start, !row.tuningModeNow)
            << "the tuning mode set only when the drive does not show it" << ::testing::PrintToString(names);
        const auto disable = std::find(start, names.end(), "controlword");
        ASSERT_NE(disable, names.end()) << "the end disables" << ::testing::PrintToString(names);
        EXPECT_EQ(std::find(start, disable, "ModeOfOperation"), disable)
            << "the disable before the mode" << ::testing::PrintToString(names);
        if (!row.tuningModeNow) {
            EXPECT_NE(std::find(disable, names.end(), "ModeOfOperation"), names.end())
                << "the mode back" << ::testing::PrintToString(names);
        }
        EXPECT_FALSE(Enabled());
        EXPECT_EQ(page->GetItemText(setup::IDC_AP_DIRECTION_RESULT)
                      .rfind("Direction test ended: the position "
                             "moved by",
                             0),
                  0u)
            << page->GetItemText(setup::IDC_AP_DIRECTION_RESULT);
    }
}

// A start position that cannot be read starts no test: the phasing move and the direction test alike
// tell it and write nothing (the direction test once ran from a start of 0 and told a distance
// from it).
TEST_F(MotionPages, AutophaseAStartPositionNotReadStartsNoTest) {
    Apply("refuse-read=ActualPositionClosed");
    ASSERT_TRUE(Connect());
    auto* page = Open<setup::CPP_Autophase>(setup::SetupPage::Autophase, Stepper(*qd_));
    ASSERT_NE(page, nullptr);
    const std::pair<const char*, std::function<void()>> buttons[] = {
        {"MOVE", [page] { page->OnMove(); }},
        {"POS", [page] { page->OnDirection(setup::kPhaseMoveForward); }},
        {"NEG", [page] { page->OnDirection(setup::kPhaseMoveBackward); }},
    };
    for (const auto& [name, press] : buttons) {
        SCOPED_TRACE(name);
        Model().ClearWrites();
        Prompts().Clear();
        Prompts().PushAnswer(platform::IDYES);
        press();
        EXPECT_NE(Asked().find("ActualPositionClosed read error"), std::string::npos) << Asked();
        EXPECT_FALSE(page->Running());
        Pass(2000);
        EXPECT_EQ(WrittenNames(), std::vector<std::string>{});
        EXPECT_TRUE(page->IsItemEnabled(setup::IDC_AP_POS)) << "the page is the user's";
    }
}

// Without a word of the system manager's, "Drive information:" names the drive's tuning state by
// the description's title for it (the state was read and never shown).
TEST_F(MotionPages, AutophaseDriveInformationNamesTheTuningState) {
    ASSERT_TRUE(Connect());
    auto* page = Open<setup::CPP_Autophase>(setup::SetupPage::Autophase, Stepper(*qd_));
    ASSERT_NE(page, nullptr);
    const std::pair<int64_t, const char*> states[] = {{1, "Tuning move running"}, {3, "Tuning stopped"}};
    for (const auto& [value, title] : states) {
        SCOPED_TRACE(title);
        ASSERT_TRUE(Model().Set("Autotuning_State", value));
        EXPECT_TRUE(PassUntil([&] { return page->GetItemText(setup::IDC_AP_INFORMATION) == title; }, 20000))
            << page->GetItemText(setup::IDC_AP_INFORMATION);
    }
}

TEST_F(MotionPages, AutophasePolarityWriteDisablesAndEnablesAgain) {
    ASSERT_TRUE(Connect());
    // The disable waits for the status groups, which read in real time: so does the drive object.
    qd_->SetOperationClock(platform::SystemClock());
    auto* page = Open<setup::CPP_Autophase>(setup::SetupPage::Autophase, Stepper(*qd_));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(qd_->EnableDrive(), 0);
    auto enabledShown = [&] {
        return drive::DriveStateFromStatusword(static_cast<int32_t>(qd_->StatuswordCell().Value())) == 4;
    };
    ASSERT_TRUE(PassUntil(enabledShown));
    // "Polarity" means what the polarity page says: 0 (the drive's own) is Reverse, 192 Forward.
    EXPECT_EQ(Model().ReadValue("Polarity"), 0);
    EXPECT_EQ(page->IsItemChecked(setup::IDC_AP_REVERSE), 1);
    page->ClickItem(setup::IDC_AP_FORWARD);
    platform::ui::ProcessPending();
    ASSERT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    Model().ClearWrites();
    Prompts().Clear();
    Prompts().PushAnswer(platform::IDYES);
    sheet_->OnWrite();
    EXPECT_NE(Asked().find("The drive will be disabled.Continue?"), std::string::npos) << Asked();
    EXPECT_EQ(Model().ReadValue("Polarity"), 192);
    EXPECT_TRUE(Enabled()) << "enabled again";
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    // No: nothing is written.
    ASSERT_TRUE(PassUntil(enabledShown));
    page->ClickItem(setup::IDC_AP_REVERSE);
    Model().ClearWrites();
    Prompts().Clear();
    Prompts().PushAnswer(platform::IDNO);
    sheet_->OnWrite();
    EXPECT_EQ(WrittenNames(), std::vector<std::string>{});
    EXPECT_EQ(Model().ReadValue("Polarity"), 192);
}

class AxisScalingPage : public MotionPages {
  protected:
    AxisScalingPage() : MotionPages(drivetest::IntegratedMotorDescription()) {}
};

TEST_F(AxisScalingPage, ShowsTheFeedbackPresetsAndRunsTheTestToItsEnd) {
    ASSERT_TRUE(Connect());
    auto* page = Open<setup::CPP_AxisScaling>(setup::SetupPage::AxisScaling);
    ASSERT_NE(page, nullptr);
    page->RefreshNow();
    EXPECT_EQ(page->GetItemText(setup::IDC_AS_RESOLUTION), "10000");
    EXPECT_TRUE(page->IsItemShown(setup::IDC_AS_COUNTING));
    EXPECT_EQ(page->GetItemText(setup::IDC_AS_COUNTING), "Multi turn within a range");
    EXPECT_EQ(page->GetItemText(setup::IDC_AS_MINIMUM), "-5000000");
    // "rule0": one revolution in counts; the dwell time in its own unit.
    const std::vector<std::string> presets = page->ParameterTexts();
    ASSERT_EQ(presets.size(), 4u);
    EXPECT_EQ(presets[0], "10000");
    EXPECT_EQ(presets[3], "0.5");
    SavePicture("axis_scaling");

    Model().ClearWrites();
    page->OnStart();
    page->OnStart();  // the second press starts nothing
    ASSERT_TRUE(page->TestRunning());
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_PT_START));
    ASSERT_TRUE(PassUntil([&] { return !page->TestRunning() && page->TestStatus() == 0; }, 60000));
    page->RefreshNow();
    const std::vector<std::string> written = WrittenNames();
    EXPECT_EQ(written, (std::vector<std::string>{
                           "SystemManagerCommand", "Control.Tuning.FunctionGenerator.ProfilePosition",
                           "Control.Tuning.FunctionGenerator.ProfileVelocity",
                           "Control.Tuning.FunctionGenerator.ProfileAcceleration",
                           "Control.Tuning.FunctionGenerator.ProfileDwell",
                           "Control.Tuning.FunctionGenerator.ProfileType", "controlword"}));
    EXPECT_EQ(Model().ReadValue("Control.Tuning.FunctionGenerator.ProfileDwell"), 500);
    EXPECT_FALSE(Enabled());
    EXPECT_EQ(page->GetItemText(setup::IDC_PT_INFORMATION), "Test ended: the drive was disabled.");
    EXPECT_TRUE(page->IsItemEnabled(setup::IDC_PT_START));
    SavePicture("axis_scaling_ended");
}

TEST_F(AxisScalingPage, CountingModeRowsFollowTheFeedback) {
    struct Case {
        int64_t type, mode;
        bool counting, range;
        const char* text;
    } cases[] = {
        {0, 1, false, false, ""}, {1, 2, true, false, "Multi turn"}, {1, 7, true, false, "mode '7'"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type * 10 + c.mode);
        TearDown();
        SetUp();
        ASSERT_TRUE(Model().Set("Motor.Feedback.Absolute.Type", c.type));
        ASSERT_TRUE(Model().Set("Motor.Feedback.Absolute.CountingMode", c.mode));
        ASSERT_TRUE(Connect());
        auto* page = Open<setup::CPP_AxisScaling>(setup::SetupPage::AxisScaling);
        ASSERT_NE(page, nullptr);
        page->RefreshNow();
        EXPECT_EQ(page->IsItemShown(setup::IDC_AS_COUNTING), c.counting);
        EXPECT_EQ(page->IsItemShown(setup::IDC_AS_MINIMUM), c.range);
        if (c.counting) {
            EXPECT_EQ(page->GetItemText(setup::IDC_AS_COUNTING), c.text);
        }
    }
}

TEST_F(AxisScalingPage, TheRecalculationNoticeComesOnlyAfterASuccessfulWrite) {
    Apply("refuse-write=Axis.Resolution");
    ASSERT_TRUE(Connect());
    auto* page = Open<setup::CPP_AxisScaling>(setup::SetupPage::AxisScaling);
    ASSERT_NE(page, nullptr);
    page->RefreshNow();
    windowtest::UserTypes(*page, setup::IDC_AS_RESOLUTION, "20000");
    platform::ui::ProcessPending();
    ASSERT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_PT_START)) << "no test while editing";
    Prompts().Clear();
    sheet_->OnWrite();
    EXPECT_NE(Asked().find("Axis.Resolution write error"), std::string::npos) << Asked();
    EXPECT_EQ(Asked().find("Position has been recalculated"), std::string::npos) << Asked();
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE)) << "still editing: nothing was lost";

    // The polarity goes through: the notice follows.
    page->ClickItem(setup::IDC_PT_FORWARD);
    windowtest::UserTypes(*page, setup::IDC_AS_RESOLUTION, "10000");
    Prompts().Clear();
    sheet_->OnWrite();
    EXPECT_NE(Asked().find("Position has been recalculated, please check and reset errors"),
              std::string::npos)
        << Asked();
    EXPECT_EQ(Model().ReadValue("Axis.Polarity"), 192);
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
}

// A polarity the drive did not give: its buttons are closed (one of them always looks chosen), a
// new resolution is written alone and the polarity is named as not written.
TEST_F(AxisScalingPage, APolarityTheDriveDidNotGiveIsNeverWritten) {
    Apply("refuse-read=Axis.Polarity");
    ASSERT_TRUE(Connect());
    auto* page = Open<setup::CPP_AxisScaling>(setup::SetupPage::AxisScaling);
    ASSERT_NE(page, nullptr);
    page->RefreshNow();
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_PT_FORWARD));
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_PT_REVERSE));
    windowtest::UserTypes(*page, setup::IDC_AS_RESOLUTION, "20000");
    platform::ui::ProcessPending();
    ASSERT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    EXPECT_EQ(WrittenNames(), std::vector<std::string>{"Axis.Resolution"});
    EXPECT_NE(Asked().find("Not written (no value to write):\nPolarity"), std::string::npos) << Asked();
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
}

TEST_F(AxisScalingPage, AUnitChangeRecomputesThePresetsAndABadOneRefusesTheStart) {
    ASSERT_TRUE(Connect());
    auto* page = Open<setup::CPP_AxisScaling>(setup::SetupPage::AxisScaling);
    ASSERT_NE(page, nullptr);
    const std::string before = page->ParameterTexts()[1];
    // The user picks another velocity unit elsewhere and comes back.
    qd_->Units().SelectVelocityUnit(9);
    qd_->Units().ComputeFactors(1, 10000);
    sheet_->SetActivePage(sheet_->GetPageCount() - 1);
    for (int i = 0; i < sheet_->GetPageCount(); ++i)
        if (sheet_->GetPage(i) == page) sheet_->SetActivePage(i);
    platform::ui::ProcessPending();
    EXPECT_NE(page->ParameterTexts()[1], before);
    // A preset that is no number: the test does not start, nothing is written.
    page->Grid()->SetItemText(2, 1, "fast");
    Model().ClearWrites();
    Prompts().Clear();
    page->OnStart();
    EXPECT_FALSE(page->TestRunning());
    EXPECT_EQ(WrittenNames(), std::vector<std::string>{});
    EXPECT_NE(Asked().find("Acceleration: \"fast\" is not a number"), std::string::npos) << Asked();
    page->OnLoadPresets();
    EXPECT_NE(page->ParameterTexts()[2], "fast");
}

// Every number the profile tests and the sensor phasing test write, against the texts that once
// moved the motor: refused with the field named and nothing written, or written exactly as shown.
// The velocity is in inc/s (the drive's maximum 100000 inc/s), the dwell time in seconds (the drive
// keeps ms).
enum class TestedPage { Polarity, AxisScaling, Phasing };
struct TypedRow {
    TestedPage page;
    int field;  // the preset's grid row; -1: the test angle
    const char* text;
    const char* written;  // the write of the run, or null: refused
    const char* told;     // the refusal's start
};
const TypedRow kTypedRows[] = {
    {TestedPage::Polarity, 0, "abc", nullptr, "Distance: \"abc\" is not a number. Nothing was written."},
    {TestedPage::Polarity, 0, "-1", "TestProfilePosition -1 ok", nullptr},
    {TestedPage::Polarity, 0, "0", "TestProfilePosition 0 ok", nullptr},
    {TestedPage::Polarity, 0, "2147483648", nullptr, "Distance: 2147483648 is outside the limits"},
    {TestedPage::Polarity, 0, "1e12", nullptr, "Distance: 1e12 is outside the limits"},
    {TestedPage::Polarity, 1, "abc", nullptr, "Velocity: \"abc\" is not a number."},
    {TestedPage::Polarity, 1, "-1", nullptr, "Velocity: -1 is outside the limits 0 ... 100000."},
    {TestedPage::Polarity, 1, "0", "TestProfileVelocity 0 ok", nullptr},
    {TestedPage::Polarity, 1, "100001", nullptr, "Velocity: 100001 is outside the limits 0 ... 100000."},
    {TestedPage::Polarity, 1, "1e12", nullptr, "Velocity: 1e12 is outside the limits 0 ..."},
    {TestedPage::Polarity, 2, "abc", nullptr, "Acceleration: \"abc\" is not a number."},
    {TestedPage::Polarity, 2, "-1", nullptr, "Acceleration: -1 is outside the limits 0 ..."},
    {TestedPage::Polarity, 2, "0", "TestProfileAcceleration 0 ok", nullptr},
    {TestedPage::Polarity, 2, "1e12", nullptr, "Acceleration: 1e12 is outside the limits 0 ..."},
    {TestedPage::Polarity, 3, "abc", nullptr, "Dwell time: \"abc\" is not a number."},
    {TestedPage::Polarity, 3, "-1", nullptr, "Dwell time: -1 is outside the limits 0 ... 4294967.295."},
    {TestedPage::Polarity, 3, "0", "TestProfileDwell 0 ok", nullptr},
    {TestedPage::Polarity, 3, "0.25", "TestProfileDwell 250 ok", nullptr},
    {TestedPage::Polarity, 3, "4294968", nullptr,
     "Dwell time: 4294968 is outside the limits 0 ... 4294967.295."},
    {TestedPage::Polarity, 3, "1e12", nullptr, "Dwell time: 1e12 is outside the limits"},
    {TestedPage::AxisScaling, 0, "abc", nullptr, "Distance: \"abc\" is not a number."},
    {TestedPage::AxisScaling, 0, "-1", "Control.Tuning.FunctionGenerator.ProfilePosition -1 ok", nullptr},
    {TestedPage::AxisScaling, 0, "2147483648", nullptr, "Distance: 2147483648 is outside the limits"},
    {TestedPage::AxisScaling, 0, "1e12", nullptr, "Distance: 1e12 is outside the limits"},
    {TestedPage::AxisScaling, 1, "-1", nullptr, "Velocity: -1 is outside the limits 0 ..."},
    {TestedPage::AxisScaling, 1, "0", "Control.Tuning.FunctionGenerator.ProfileVelocity 0 ok", nullptr},
    {TestedPage::AxisScaling, 1, "1e12", nullptr, "Velocity: 1e12 is outside the limits 0 ..."},
    {TestedPage::AxisScaling, 2, "-1", nullptr, "Acceleration: -1 is outside the limits 0 ..."},
    {TestedPage::AxisScaling, 2, "1e12", nullptr, "Acceleration: 1e12 is outside the limits 0 ..."},
    {TestedPage::AxisScaling, 3, "-1", nullptr, "Dwell time: -1 is outside the limits 0 ..."},
    {TestedPage::AxisScaling, 3, "0.1", "Control.Tuning.FunctionGenerator.ProfileDwell 100 ok", nullptr},
    {TestedPage::AxisScaling, 3, "1e12", nullptr, "Dwell time: 1e12 is outside the limits"},
    {TestedPage::Phasing, -1, "abc", nullptr, "Test angle: \"abc\" is not a number. Nothing was written."},
    {TestedPage::Phasing, -1, "-1", "SensorPhasingAngleTest -10 ok", nullptr},
    {TestedPage::Phasing, -1, "0", "SensorPhasingAngleTest 0 ok", nullptr},
    {TestedPage::Phasing, -1, "214748364.8", nullptr,
     "Test angle: 214748364.8 does not fit the drive's item."},
    {TestedPage::Phasing, -1, "1e12", nullptr, "Test angle: 1e12 does not fit the drive's item."},
};

// The rows of one page through the page's Start: each typed into its field, the others as loaded.
class TypedNumbers : public MotionPages {
  protected:
    explicit TypedNumbers(const std::filesystem::path& description = drivetest::SimDescription())
        : MotionPages(description) {}
    template <typename Page>
    void RunRows(TestedPage which, setup::SetupPage kind) {
        // The phasing page tests a Hall sensor's phasing.
        if (which == TestedPage::Phasing) {
            ASSERT_TRUE(Model().Set("SensorCode", 4));
        }
        ASSERT_TRUE(Connect());
        auto* page = Open<Page>(kind);
        ASSERT_NE(page, nullptr);
        for (const TypedRow& row : kTypedRows) {
            if (row.page != which) continue;
            SCOPED_TRACE(std::string(row.text) + " in field " + std::to_string(row.field));
            const std::function<void()> start = Typed(*page, row);
            platform::ui::ProcessPending();
            Model().ClearWrites();
            Prompts().Clear();
            start();
            if (row.told != nullptr) {
                EXPECT_NE(Asked().find(row.told), std::string::npos) << Asked();
                EXPECT_NE(Asked().find("Nothing was written."), std::string::npos) << Asked();
                EXPECT_EQ(WrittenNames(), std::vector<std::string>{});
                // A run that went all the same ends before the next row.
                if (Running(*page)) Ended(*page);
                continue;
            }
            EXPECT_TRUE(PassUntil([&] {
                for (const drivesim::SimWrite& w : Model().Writes())
                    if (w.Line() == row.written) return true;
                return false;
            })) << ::testing::PrintToString(WrittenNames());
            Ended(*page);
        }
    }
    // The row's text typed, the other fields as the page loaded them; what starts the run.
    std::function<void()> Typed(setup::CProfileTestPage& page, const TypedRow& row) {
        page.OnLoadPresets();
        page.Grid()->SetItemText(row.field, 1, row.text);
        return [&page] { page.OnStart(); };
    }
    std::function<void()> Typed(setup::CPP_Phasing& page, const TypedRow& row) {
        windowtest::UserTypes(page, setup::IDC_PH_TEST_ANGLE, row.text);
        return [&page] { page.OnStartTest(); };
    }
    static bool Running(setup::CProfileTestPage& page) { return page.TestRunning(); }
    static bool Running(setup::CPP_Phasing& page) { return page.RunActive(); }
    void Ended(setup::CProfileTestPage& page) {
        page.OnStopButton();
        EXPECT_FALSE(page.TestRunning());
        EXPECT_FALSE(Enabled());
    }
    void Ended(setup::CPP_Phasing& page) {
        EXPECT_TRUE(PassUntil([&] {
            page.RefreshNow();
            return Model().ReadValue("SensorPhasingStatus") == 4 && !Enabled();
        }));
    }
};

class TypedNumbersOfTheIntegratedDrive : public TypedNumbers {
  protected:
    TypedNumbersOfTheIntegratedDrive() : TypedNumbers(drivetest::IntegratedMotorDescription()) {}
};

TEST_F(TypedNumbers, PolarityTestChecksEveryPresetBeforeItsRun) {
    RunRows<setup::CPP_Polarity>(TestedPage::Polarity, setup::SetupPage::Polarity);
}

TEST_F(TypedNumbers, SensorPhasingTestChecksItsAngleBeforeItsRun) {
    RunRows<setup::CPP_Phasing>(TestedPage::Phasing, setup::SetupPage::Phasing);
}

TEST_F(TypedNumbersOfTheIntegratedDrive, AxisScalingTestChecksEveryPresetBeforeItsRun) {
    RunRows<setup::CPP_AxisScaling>(TestedPage::AxisScaling, setup::SetupPage::AxisScaling);
}

TEST_F(AxisScalingPage, WithoutTheHardwareEnableTheTestWritesNothing) {
    ASSERT_TRUE(Connect());
    ExpectRefusedWithoutTheHardwareEnable(Open<setup::CPP_AxisScaling>(setup::SetupPage::AxisScaling));
}

TEST_F(MotionPages, PolarityTestWithoutTheHardwareEnableWritesNothing) {
    ASSERT_TRUE(Connect());
    ExpectRefusedWithoutTheHardwareEnable(Open<setup::CPP_Polarity>(setup::SetupPage::Polarity));
}

TEST_F(AxisScalingPage, StopDisableAndTheSheetClosedEndTheTestMidMove) {
    for (drive::MotionEnd how :
         {drive::MotionEnd::Stop, drive::MotionEnd::Disable, drive::MotionEnd::Close}) {
        SCOPED_TRACE(static_cast<int>(how));
        TearDown();
        SetUp();
        ASSERT_TRUE(Connect());
        // The worker waits in real steps: the move's progress is the test's alone.
        qd_->SetOperationClock(platform::SystemClock());
        auto* page = Open<setup::CPP_AxisScaling>(setup::SetupPage::AxisScaling);
        ASSERT_NE(page, nullptr);
        page->Grid()->SetItemText(0, 1, "200000");  // a long way
        page->OnStart();
        ASSERT_TRUE(PassUntil(
            [&] { return Model().ReadValue("Control.Tuning.FunctionGenerator.ProfileType") == 1; }));
        Pass(500);
        ASSERT_TRUE(Enabled());
        Prompts().Clear();
        size_t from = Model().Writes().size();
        if (how == drive::MotionEnd::Stop) page->OnStopButton();
        if (how == drive::MotionEnd::Disable) page->OnDisableButton();
        if (how == drive::MotionEnd::Close) sheet_->PressCancel();
        EXPECT_FALSE(Enabled());
        if (how == drive::MotionEnd::Close) {
            EXPECT_NE(Asked().find("Test stopped: the reference was cleared and the drive disabled."),
                      std::string::npos)
                << Asked();
        } else {
            EXPECT_FALSE(page->TestRunning());
            EXPECT_EQ(page->GetItemText(setup::IDC_PT_INFORMATION),
                      how == drive::MotionEnd::Stop
                          ? "Test stopped: the reference was cleared and the drive disabled."
                          : "Test stopped: the drive was disabled.");
        }
        from = Model().Writes().size();
        Pass(3000);
        EXPECT_EQ(WrittenNames(from), std::vector<std::string>{}) << "nothing after the stop";
    }
}

// A position or a state the drive no longer gives says so: never blank, never the last one read.
TEST_F(MotionPages, PolarityShowsAReadErrorNotABlankPosition) {
    Apply("refuse-read=ActualPosition");
    ASSERT_TRUE(Connect());
    auto* page = Open<setup::CPP_Polarity>(setup::SetupPage::Polarity);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(PassUntil(
        [&] {
            page->RefreshNow();
            return page->GetItemText(setup::IDC_PT_POSITION) == "read error";
        },
        10000))
        << page->GetItemText(setup::IDC_PT_POSITION);
    qd_->StatuswordCell().Set(qd_->StatuswordCell().Value(), drive::kCellReadError);
    page->RefreshNow();
    EXPECT_EQ(page->GetItemText(setup::IDC_PT_STATE), "read error");
}

TEST_F(MotionPages, PolarityTestAsksWhetherTheMotorTurnedTheRightWay) {
    ASSERT_TRUE(Connect());
    // A drive type whose test asks the question (the simulated servo's type 1 does not).
    qd_->State().group = 7;
    auto* page = Open<setup::CPP_Polarity>(setup::SetupPage::Polarity);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->HidesAnswer());
    EXPECT_EQ(page->Picture(), 1029);
    // The test's reference: the description's title, said once when it is what the drive runs.
    EXPECT_EQ(page->GetItemText(setup::IDC_PT_REFERENCE), "Profile position");
    EXPECT_FALSE(page->IsItemShown(setup::IDC_PT_REFERENCE_KIND));
    page->OnStart();
    ASSERT_TRUE(PassUntil([&] { return !page->TestRunning() && page->TestStatus() == 0; }, 60000));
    page->RefreshNow();
    EXPECT_TRUE(page->IsItemEnabled(setup::IDC_POL_YES));
    SavePicture("polarity_asked");
    page->OnNo();
    EXPECT_EQ(page->GetItemText(setup::IDC_POL_RESULT), "Wrong motor polarity: invert two motor phase");
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_POL_YES));
    page->OnStart();
    ASSERT_TRUE(PassUntil([&] { return !page->TestRunning() && page->TestStatus() == 0; }, 60000));
    page->RefreshNow();
    page->OnYes();
    EXPECT_EQ(page->GetItemText(setup::IDC_POL_RESULT), "Motor polarity ok");
    // A stopped test asks nothing.
    page->OnStart();
    ASSERT_TRUE(page->TestRunning());
    page->OnStopButton();
    EXPECT_FALSE(page->TestRunning());
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_POL_YES));
    // A linear motor, as the drive tells it (the drive object follows the drive's motor type, so a
    // value set on the drive object alone would not last): its direction is seen on the axis,
    // nothing is asked.
    const int64_t rotary = Model().ReadValue("MotorType").value_or(0);
    ASSERT_TRUE(Model().Set("MotorType", qd_->State().newNaming ? 2 : 1));
    ASSERT_TRUE(PassUntil([&] { return qd_->Identity().linearMotor; }));
    page->OnStart();
    ASSERT_TRUE(PassUntil([&] { return !page->TestRunning() && page->TestStatus() == 0; }, 60000));
    page->RefreshNow();
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_POL_YES));
    ASSERT_TRUE(Model().Set("MotorType", rotary));
    ASSERT_TRUE(PassUntil([&] { return !qd_->Identity().linearMotor; }));
    // The radio buttons: the sheet's Write writes the polarity.
    page->ClickItem(setup::IDC_PT_FORWARD);
    platform::ui::ProcessPending();
    EXPECT_EQ(page->Picture(), 1030);
    sheet_->OnWrite();
    EXPECT_EQ(Model().ReadValue("Polarity"), 192);
}

TEST_F(MotionPages, PolarityOfTheServoAsksNothingAndTellsItsWorkersFailure) {
    Apply("refuse-always=SYS_CV_TN_MANUAL_PRF_POS_OL:2");
    ASSERT_TRUE(Connect());
    auto* page = Open<setup::CPP_Polarity>(setup::SetupPage::Polarity);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->HidesAnswer());
    EXPECT_FALSE(page->IsItemShown(setup::IDC_POL_YES));
    // "rule0" one revolution; 3 rad/s and 30 rad/s² in the user's units; 0.5 s.
    EXPECT_EQ(page->ParameterTexts()[0], "10000");
    EXPECT_EQ(page->ParameterTexts()[3], "0.5");
    Prompts().Clear();
    page->OnStart();
    ASSERT_TRUE(PassUntil([&] { return !page->TestRunning() && page->TestStatus() == 0; }, 60000));
    EXPECT_NE(Asked().find("System manager"), std::string::npos) << Asked();
    EXPECT_EQ(Model().ReadValue("RefSelector"), 0);
    EXPECT_EQ(WrittenNames().back(), "SystemManagerCommand") << "nothing after the refused command";
    SavePicture("polarity");
}

TEST_F(MotionPages, PhasingShowsTheHallSensorRunsAndTestsItsPhasing) {
    ASSERT_TRUE(Model().Set("SensorCode", 4));
    ASSERT_TRUE(Model().Set("SensorPhasingStatus", 17));
    ASSERT_TRUE(Connect());
    auto* page = Open<setup::CPP_Phasing>(setup::SetupPage::Phasing);
    ASSERT_NE(page, nullptr);
    page->RefreshNow();
    EXPECT_EQ(page->Layout().hall, true);
    EXPECT_EQ(page->StatusText(), "state '17'") << "a status without a title";
    ASSERT_TRUE(Model().Set("SensorPhasingStatus", 0));
    // The dial's values come with the page's group, in real time: simulated time goes slower.
    realStepMs_ = 40;
    EXPECT_EQ(page->GetItemText(setup::IDC_PH_SENSOR), "Incremental encoder and Hall sensors");
    EXPECT_TRUE(page->IsItemShown(setup::IDC_PH_LAMP_U));
    EXPECT_TRUE(page->IsItemShown(setup::IDC_PH_OFFSET_USER));
    EXPECT_EQ(page->GetItemText(setup::IDC_PH_ANGLE_ERROR), "") << "-2147483648 leaves it";
    page->OnStartPhasing();
    EXPECT_TRUE(page->RunActive());
    Pass(300);
    page->RefreshNow();
    const auto angles = page->Dial().Angles();
    EXPECT_TRUE(PassUntil(
        [&] {
            page->RefreshNow();
            return page->Dial().Angles() != angles;
        },
        3000))
        << "the dial follows the sweep";
    SavePicture("phasing_running");
    ASSERT_TRUE(PassUntil([&] {
        page->RefreshNow();
        return !page->RunActive();
    }));
    EXPECT_FALSE(Enabled());
    page->RefreshNow();

    // The test angle: tenths, truncated; a text that is no number is refused.
    for (const auto& [typed, written] :
         std::vector<std::pair<std::string, int64_t>>{{"12.39", 123}, {"-0.05", 0}}) {
        windowtest::UserTypes(*page, setup::IDC_PH_TEST_ANGLE, typed);
        page->OnStartTest();
        EXPECT_EQ(Model().ReadValue("SensorPhasingAngleTest"), written) << typed;
        ASSERT_TRUE(PassUntil([&] {
            page->RefreshNow();
            return Model().ReadValue("SensorPhasingStatus") == 4 && !Enabled();
        }));
    }
    page->RefreshNow();
    EXPECT_EQ(page->GetItemText(setup::IDC_PH_ANGLE_ERROR), "0.4");
    windowtest::UserTypes(*page, setup::IDC_PH_TEST_ANGLE, "x");
    Model().ClearWrites();
    Prompts().Clear();
    page->OnStartTest();
    EXPECT_EQ(WrittenNames(), std::vector<std::string>{});
    EXPECT_NE(Asked().find("Test angle: \"x\" is not a number. Nothing was written."), std::string::npos);
    Prompts().Clear();
    page->OnSave();
    EXPECT_NE(Asked().find("Saving feedback sensor phasing completed"), std::string::npos) << Asked();
    SavePicture("phasing");
}

// The sensor values the drive takes from outside: written as one exchange; a value the drive
// refuses is told and stays typed in the page's edit, the others are written.
TEST_F(MotionPages, PhasingARefusedValueKeepsTheEditAndTheOthersAreWritten) {
    ASSERT_TRUE(Model().Set("SensorCode", 4));
    Apply("refuse-write=SensorPhasingOffsetExtern");
    ASSERT_TRUE(Connect());
    auto* page = Open<setup::CPP_Phasing>(setup::SetupPage::Phasing);
    ASSERT_NE(page, nullptr);
    page->RefreshNow();
    ASSERT_TRUE(page->IsItemShown(setup::IDC_PH_RESOLUTION_USER));
    windowtest::UserTypes(*page, setup::IDC_PH_RESOLUTION_USER, "2048");
    windowtest::UserTypes(*page, setup::IDC_PH_OFFSET_USER, "12.3");
    ASSERT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    EXPECT_EQ(Model().ReadValue("SensorResolutionExtern"), 2048);
    EXPECT_NE(Asked().find("Sensor phasing offset write error"), std::string::npos) << Asked();
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE)) << "the refused value stays to be written";
    EXPECT_EQ(page->GetItemText(setup::IDC_PH_OFFSET_USER), "12.3");
    EXPECT_TRUE(sheet_->DataChanged());
}

TEST_F(MotionPages, PhasingAFailedFirstReadIsAReadErrorNotAMissingVariable) {
    ASSERT_TRUE(Model().Set("SensorCode", 4));
    Apply("refuse-read=PulseAlignWindow");
    ASSERT_TRUE(Connect());
    auto* page = Open<setup::CPP_Phasing>(setup::SetupPage::Phasing);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->StatusOf("PulseAlignWindow"), drive::kCellReadError);
    EXPECT_TRUE(page->IsItemShown(setup::IDC_PH_WINDOW))
        << "still the sensor's value, read again by the group";
    EXPECT_EQ(page->StatusOf("EncoderIncrements"), drive::kCellValid);
}

TEST_F(MotionPages, PhasingDisableThatFailsIsShownAndLeavingThePageStopsARun) {
    ASSERT_TRUE(Model().Set("SensorCode", 4));
    ASSERT_TRUE(Connect());
    auto* page = Open<setup::CPP_Phasing>(setup::SetupPage::Phasing);
    ASSERT_NE(page, nullptr);
    page->OnStartPhasing();
    Pass(500);
    Apply("refuse-write=controlword:0");
    Prompts().Clear();
    page->OnDisable();
    EXPECT_NE(Asked().find("error writing controlword"), std::string::npos) << Asked();
    EXPECT_TRUE(Enabled());
    TearDown();
    SetUp();
    ASSERT_TRUE(Model().Set("SensorCode", 4));
    ASSERT_TRUE(Connect());
    page = Open<setup::CPP_Phasing>(setup::SetupPage::Phasing);
    ASSERT_NE(page, nullptr);
    page->OnStartPhasing();
    Pass(500);
    page->RefreshNow();
    ASSERT_TRUE(Enabled());
    sheet_->SetActivePage(0);  // the motor page: the run stops
    platform::ui::ProcessPending();
    EXPECT_FALSE(Enabled());
    EXPECT_EQ(Model().ReadValue("SensorPhasingStatus"), 5);
}

// A phasing the drive runs by itself, cut by the drive's loss: the loss finds the run's gate still
// open, so the disable the drive did not get is pending and goes first once it answers again. Before,
// the start's gate was gone with the start and the drive phased on after the reconnect.
TEST_F(MotionPages, PhasingCutByTheLossIsDisabledFirstWhenTheDriveAnswersAgain) {
    for (const bool test : {false, true}) {
        SCOPED_TRACE(test ? "the phasing test" : "the phasing");
        TearDown();
        SetUp();
        ASSERT_TRUE(Model().Set("SensorCode", 4));
        Apply(test ? "hang=SYS_CV_SENSOR_PHASING_TEST" : "hang=SYS_CV_SENSOR_PHASING");
        ASSERT_TRUE(Connect());
        auto* page = Open<setup::CPP_Phasing>(setup::SetupPage::Phasing);
        ASSERT_NE(page, nullptr);
        if (test) {
            windowtest::UserTypes(*page, setup::IDC_PH_TEST_ANGLE, "10");
            page->OnStartTest();
        } else {
            page->OnStartPhasing();
        }
        ASSERT_TRUE(PassUntil([&] {
            page->RefreshNow();
            return Enabled() && page->RunActive();
        }));
        // The loss as the guard tells it; the drive answers again at once.
        const size_t from = Model().Writes().size();
        qd_->EndMotionOnLoss();
        EXPECT_TRUE(qd_->StopPending());
        const uint32_t late = qd_->ConnectionWindow().LateStops();
        uint32_t word = 0;
        EXPECT_EQ(qd_->ReadCell("statusword", &word), 0);
        const std::vector<std::string> names = WrittenNames(from);
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.front(), "controlword") << ::testing::PrintToString(names);
        EXPECT_FALSE(Enabled());
        EXPECT_FALSE(qd_->StopPending());
        EXPECT_EQ(qd_->ConnectionWindow().LateStops() - late, 1u) << "told as a late stop";
    }
}

// The drive information field shows the drive's error while the drive holds it, and nothing once
// the drive has cleared it.
TEST_F(MotionPages, PhasingTheDrivesErrorGoesWhenTheDriveClearsIt) {
    ASSERT_TRUE(Model().Set("SensorCode", 4));
    ASSERT_TRUE(Connect());
    auto* page = Open<setup::CPP_Phasing>(setup::SetupPage::Phasing);
    ASSERT_NE(page, nullptr);
    realStepMs_ = 40;
    const std::string error = "Command not allowed while the drive is enabled";
    for (const auto& [value, shown] :
         std::vector<std::pair<int64_t, std::string>>{{2, error}, {0, ""}, {2, error}, {1000, ""}}) {
        ASSERT_TRUE(Model().Set("SystemManagerError", value));
        EXPECT_TRUE(PassUntil([&, want = shown] {
            page->RefreshNow();
            return page->GetItemText(setup::IDC_PH_INFORMATION) == want;
        })) << value
            << ": " << page->GetItemText(setup::IDC_PH_INFORMATION);
    }
}

class JovPhasingPage : public MotionPages {
  protected:
    JovPhasingPage() : MotionPages(drivetest::IntegratedMotorDescription()) {}
};

TEST_F(JovPhasingPage, TheListsAreRebuiltForANewSensorCode) {
    ASSERT_TRUE(Model().Set("Motor.Feedback.PhasePolarity", 3));
    ASSERT_TRUE(Connect());
    auto* page = Open<setup::CPP_JovPhasing>(setup::SetupPage::JovPhasing);
    ASSERT_NE(page, nullptr);
    page->RefreshNow();
    EXPECT_EQ(page->BuiltFor(), 3000);
    EXPECT_TRUE(page->IsItemShown(setup::IDC_PH_WINDOW_USER));
    EXPECT_TRUE(page->IsItemShown(setup::IDC_JPH_SEQUENCE));
    EXPECT_EQ(page->GetItemText(setup::IDC_PH_WINDOW_USER), "15.0");
    EXPECT_EQ(page->GetItemText(setup::IDC_JPH_POLARITY), "'3'");
    EXPECT_EQ(page->GetItemText(setup::IDC_PH_ANGLE_ERROR), "");
    SavePicture("feedback_hall");
    ASSERT_TRUE(Model().Set("Motor.Feedback.SensorCode", 12000));
    ASSERT_TRUE(PassUntil([&] {
        page->RefreshNow();
        return page->BuiltFor() == 12000;
    }));
    EXPECT_FALSE(page->IsItemShown(setup::IDC_PH_WINDOW_USER));
    EXPECT_TRUE(page->IsItemShown(setup::IDC_JPH_HIPERFACE));
    ASSERT_TRUE(Model().Set("Motor.Feedback.SensorCode", 31));
    ASSERT_TRUE(PassUntil([&] {
        page->RefreshNow();
        return page->BuiltFor() == 31;
    }));
    EXPECT_EQ(page->GetItemText(setup::IDC_PH_SENSOR), "unknown sensor code: 31");
    SavePicture("feedback_unknown");
}

// The integrated motor's Write sends only what differs from the drive: the phase polarity's title
// stands for the drive's value, an offset goes in rounded tenths; a text that is no number is
// refused before anything is written.
TEST_F(JovPhasingPage, TheWriteSendsWhatDiffersInRoundedTenths) {
    ASSERT_TRUE(Model().Set("Motor.Feedback.PhasePolarity", 3));
    ASSERT_TRUE(Connect());
    auto* page = Open<setup::CPP_JovPhasing>(setup::SetupPage::JovPhasing);
    ASSERT_NE(page, nullptr);
    page->RefreshNow();
    ASSERT_TRUE(page->IsItemShown(setup::IDC_PH_RESOLUTION_USER));
    const std::string resolution = page->GetItemText(setup::IDC_PH_RESOLUTION_USER);
    struct Case {
        const char* offset;
        std::optional<int64_t> written;
    };
    for (const Case& c : {Case{"12.34", 123}, Case{"-1.26", -12}, Case{"abc", std::nullopt}}) {
        SCOPED_TRACE(c.offset);
        windowtest::UserTypes(*page, setup::IDC_PH_OFFSET_USER, c.offset);
        ASSERT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
        Model().ClearWrites();
        Prompts().Clear();
        sheet_->OnWrite();
        const auto writes = Model().Writes();
        if (!c.written) {
            EXPECT_TRUE(writes.empty());
            EXPECT_NE(Asked().find("Phasing offset: \"abc\" is not a number"), std::string::npos) << Asked();
            EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
            continue;
        }
        ASSERT_EQ(writes.size(), 1u) << "the polarity's title and the unchanged resolution stay";
        EXPECT_EQ(writes[0].name, "Motor.Feedback.PhasingOffset");
        EXPECT_EQ(writes[0].value, c.written);
        EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    }
    EXPECT_EQ(page->GetItemText(setup::IDC_PH_RESOLUTION_USER), resolution);
}

// The binding table under a Hiperface sensor: its polarity shows and is written; the values of the
// Hall sensor are left out (hidden, never written).
TEST_F(JovPhasingPage, TheBindingTableHoldsForAHiperfaceSensor) {
    ASSERT_TRUE(Model().Set("Motor.Feedback.SensorCode", 12000));
    ASSERT_TRUE(Connect());
    auto* page = Open<setup::CPP_JovPhasing>(setup::SetupPage::JovPhasing);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->BuiltFor(), 12000);
    const auto rules = [](const drive::ui::Binding& b, size_t) -> std::optional<windowtest::RowValues> {
        if (b.variable == "Motor.Feedback.PhasePolarity")
            return windowtest::RowValues{7, 9, std::string("'7'")};
        windowtest::RowValues leftOut;
        leftOut.leftOut = true;
        if (b.variable == "Motor.Feedback.Resolution" ||
            b.variable == "Motor.Feedback.HallSensors.SequenceCode" ||
            b.variable == "Motor.Feedback.HallSensors.TransitionValidationWindow")
            return leftOut;
        return std::nullopt;
    };
    Model().ClearWrites();
    windowtest::ExpectBindingTableHolds(
        *page, *qd_, Model(), [&] { sheet_->OnWrite(); }, rules);
    for (const auto& write : Model().Writes())
        EXPECT_TRUE(write.name != "Motor.Feedback.Resolution" &&
                    write.name != "Motor.Feedback.HallSensors.TransitionValidationWindow")
            << write.name;
}

}  // namespace
