// The motion tests of the setup pages without their windows, against the simulated drive in
// simulated time: every way a test ends (STOP or Stop, Disable, the page hidden, the sheet closed,
// the page destroyed) under every fault leaves the motor at rest or the drive disabled, says what
// was done, leaves no worker and writes nothing afterwards; the workers' own failures; the test
// parameters' conversions. Runs under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "drive/DriveValueHelpers.h"
#include "drive/MotionPresets.h"
#include "drive/MotionTest.h"
#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "foundation/MessageIds.h"
#include "foundation/XmlDocument.h"
#include "platform/Messages.h"
#include "tests/drive/DriveObjectTestSupport.h"
#include "tests/drive/SimDriveFixture.h"
#include "tests/support/HeldClock.h"
#include "tests/support/SimCellPort.h"

using namespace drive;

namespace {

using drivetest::kEnabled;

// Which page's motion a row runs.
enum class Page { Autophase, AxisScaling, Polarity, Phasing };
enum class Fault { None, DisplayUnreadable, StopRefused, NeverEnds, DropsOff, SilentAWhile, CommandHangs };

const char* PageName(Page page) {
    switch (page) {
        case Page::Autophase:
            return "autophase";
        case Page::AxisScaling:
            return "axis scaling";
        case Page::Polarity:
            return "polarity";
        case Page::Phasing:
            return "phasing";
    }
    return "";
}
const char* FaultName(Fault fault) {
    switch (fault) {
        case Fault::None:
            return "no fault";
        case Fault::DisplayUnreadable:
            return "mode display unreadable";
        case Fault::StopRefused:
            return "stop write refused";
        case Fault::NeverEnds:
            return "move never ends";
        case Fault::DropsOff:
            return "drive drops off";
        case Fault::SilentAWhile:
            return "drive silent a while, moving on";
        case Fault::CommandHangs:
            return "the run's command never ends";
    }
    return "";
}
const char* EndName(MotionEnd how) {
    switch (how) {
        case MotionEnd::Stop:
            return "Stop";
        case MotionEnd::Disable:
            return "Disable";
        case MotionEnd::Hide:
            return "hide";
        case MotionEnd::Close:
            return "close";
        case MotionEnd::Destroy:
            return "destroy";
    }
    return "";
}

// A drive object on the simulated drive in simulated time, with its system manager.
class MotionDrive : public drivetest::SimDrive {
  public:
    explicit MotionDrive(const std::filesystem::path& description = drivetest::SimDescription()) {
        Open(description);
    }
    ~MotionDrive() { Close(); }
    void Apply(const std::string& text) {
        std::string error;
        ASSERT_TRUE(model->ApplySwitch(text, &error)) << error;
        port->Refresh();
    }
    // Disabled, or enabled with the axis standing still.
    bool AtRest() {
        if (!Enabled()) return true;
        const std::optional<int64_t> before = model->ReadValue("ActualPosition");
        clock.Advance(200);
        const std::optional<int64_t> after = model->ReadValue("ActualPosition");
        return before && after && *before == *after;
    }
    std::vector<std::string> WritesSince(size_t from) {
        std::vector<std::string> names;
        const std::vector<drivesim::SimWrite> all = model->Writes();
        for (size_t i = from; i < all.size(); ++i)
            // The system manager's keep-alive of a command it still watches is not the page's.
            if (all[i].name != "ResetWatchDogTimeOut") names.push_back(all[i].name + " " + all[i].Line());
        return names;
    }
};

std::filesystem::path DescriptionOf(Page page) {
    return page == Page::AxisScaling ? drivetest::IntegratedMotorDescription() : drivetest::SimDescription();
}

// The variable whose 0 stops the page's motion.
std::string StopVariable(Page page) {
    switch (page) {
        case Page::Autophase:
            return "TuningRegulatorCommand";
        case Page::AxisScaling:
            return "Control.Tuning.FunctionGenerator.ProfileType";
        case Page::Polarity:
            return "RefSelector";
        case Page::Phasing:
            return "controlword";
    }
    return "";
}

// The command a page's run starts, which hang= keeps running ("" where the run cannot begin
// without its end: a profile test writes its reference only once its command waits for it, so a
// hanging one fails the start, as ProfileTest's failures show).
std::string HangingCommand(Page page) {
    switch (page) {
        case Page::Autophase:
            return "TuningRegulatorCommand";
        case Page::Phasing:
            return "SYS_CV_SENSOR_PHASING";
        case Page::AxisScaling:
        case Page::Polarity:
            return "";
    }
    return "";
}

CProfileTest::Setup ProfileSetup(Page page) {
    CProfileTest::Setup setup;
    setup.code = 1;
    if (page == Page::AxisScaling) {
        setup.command = "SYS_CV_TN_MANUAL_PROFILE_POSITION";
        setup.reference = "Control.Tuning.FunctionGenerator.ProfileType";
        setup.parameters = {{"Control.Tuning.FunctionGenerator.ProfilePosition", 20000},
                            {"Control.Tuning.FunctionGenerator.ProfileVelocity", 4000}};
    } else {
        setup.command = "SYS_CV_TN_MANUAL_PRF_POS_OL";
        setup.reference = "RefSelector";
        setup.parameters = {{"TestProfilePosition", 20000}, {"TestProfileVelocity", 4000}};
    }
    return setup;
}

// One page's motion, started and moving, with the page's stop path.
class Motion {
  public:
    Motion(Page page, MotionDrive& drive, platform::WindowHandle window)
        : page_(page), drive_(drive), window_(window) {}
    ~Motion() {
        if (direction_) direction_->Cancel();
    }

    // True once the motion has begun.
    bool Start() {
        CQd& qd = *drive_.qd;
        switch (page_) {
            case Page::Autophase:
                direction_ = std::make_unique<CDirectionWatch>(qd, drive_.clock);
                if (qd.WriteCell("Max_Movement", 20000) != 0 || qd.WriteCell("Direction_Speed", 4000) != 0 ||
                    qd.WriteCell("TuningRegulatorCommand", 91) != 0)
                    return false;
                drive_.port->Refresh();
                direction_->Start(window_);
                break;
            case Page::AxisScaling:
            case Page::Polarity:
                test_ = std::make_unique<CProfileTest>(qd, drive_.clock);
                if (!test_->Start(ProfileSetup(page_))) return false;
                if (!drive_.WaitInRealTime([&] { return test_->ReferenceWritten() || !test_->Running(); }))
                    return false;
                return test_->ReferenceWritten();
            case Page::Phasing:
                return qd.SystemManager().ExecuteCommand("SYS_CV_SENSOR_PHASING", 1) == 0;
        }
        return true;
    }

    CMotionStopReport Stop(MotionEnd how) {
        CQd& qd = *drive_.qd;
        switch (page_) {
            case Page::Autophase:
                if (how == MotionEnd::Disable) {
                    // The shell's Drive disable: the page's watcher sees the drive stop.
                    CMotionStopReport report;
                    report.disabled = qd.DisableDrive() == 0;
                    report.text = "Drive disabled.";
                    // (Time advanced here would end the drive's silence before the watcher looked.)
                    drive_.WaitInRealTime([&] { return !direction_->Active(); });
                    return report;
                }
                return StopAutophase(
                    qd, how, [&] { direction_->Cancel(); }, drive_.clock);
            case Page::AxisScaling:
            case Page::Polarity:
                if (how == MotionEnd::Destroy) {
                    CMotionStopReport report = test_->Stop(how);
                    test_.reset();
                    return report;
                }
                return test_->Stop(how);
            case Page::Phasing:
                return StopPhasing(qd, how);
        }
        return {};
    }
    bool WorkerLeft() const { return (direction_ && direction_->Active()) || (test_ && test_->Running()); }

  private:
    Page page_;
    MotionDrive& drive_;
    platform::WindowHandle window_;
    std::unique_ptr<CDirectionWatch> direction_;
    std::unique_ptr<CProfileTest> test_;
};

TEST(MotionStop, EveryWayUnderEveryFaultLeavesTheMotorAtRestOrTheDriveDisabled) {
    for (Page page : {Page::Autophase, Page::AxisScaling, Page::Polarity, Page::Phasing})
        for (MotionEnd how :
             {MotionEnd::Stop, MotionEnd::Disable, MotionEnd::Hide, MotionEnd::Close, MotionEnd::Destroy})
            for (Fault fault : {Fault::None, Fault::DisplayUnreadable, Fault::StopRefused, Fault::NeverEnds,
                                Fault::DropsOff, Fault::SilentAWhile, Fault::CommandHangs}) {
                if (fault == Fault::CommandHangs && HangingCommand(page).empty()) continue;
                SCOPED_TRACE(std::string(PageName(page)) + ", " + EndName(how) + ", " + FaultName(fault));
                MotionDrive drive(DescriptionOf(page));
                platform::RecordingSink window;
                if (fault == Fault::NeverEnds) drive.Apply("endless-move");
                if (fault == Fault::DropsOff) drive.Apply("drop-off-mid-move=300");
                if (fault == Fault::SilentAWhile) drive.Apply("no-answer-mid-move=300:5000");
                if (fault == Fault::CommandHangs) drive.Apply("hang=" + HangingCommand(page));
                Motion motion(page, drive, window.Handle());
                ASSERT_TRUE(motion.Start());
                if (fault == Fault::DisplayUnreadable) {
                    drive.Apply("refuse-read=ModeOfOperationDisplay");
                    drive.qd->ModeDisplayCell().SetStatus(kCellReadError);
                }
                if (fault == Fault::StopRefused)
                    drive.Apply(
                        "refuse-write=" +
                        (how == MotionEnd::Disable ? std::string("controlword") : StopVariable(page)) + ":0");
                if (fault == Fault::DropsOff || fault == Fault::SilentAWhile) {
                    ASSERT_TRUE(drive.WaitFor([&] { return !drive.model->Answers(); }));
                }
                // Mid-move.
                drive.clock.Advance(200);
                drive.port->Refresh();
                // (The workers advance the simulated clock as they wait: the bound of the stop
                // itself is taken in real time, generously.)
                const auto stoppedAt = std::chrono::steady_clock::now();
                const std::vector<uint32_t> disablesBefore = drive.port->Written("controlword");
                const CMotionStopReport report = motion.Stop(how);
                EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, std::chrono::seconds(20));
                EXPECT_FALSE(report.text.empty());
                EXPECT_FALSE(motion.WorkerLeft()) << "no worker outlives the stop";
                // (The autophase page has no Disable of its own: the shell's disables.)
                const bool ownDisable = !(page == Page::Autophase && how == MotionEnd::Disable);
                // A silent drive is asked for the disable once by the page: what it did not get
                // stays pending, and asking again would only hold the page for more time-outs.
                if (fault == Fault::SilentAWhile) {
                    if (ownDisable) {
                        EXPECT_LE(drive.port->Written("controlword").size(), disablesBefore.size() + 1)
                            << "the disable tried again while the drive is silent";
                    }
                    // When it answers again (the status groups' next read reaches it), the stop
                    // it did not get goes first: it may still move. Told late, once.
                    ASSERT_TRUE(drive.WaitFor([&] { return drive.model->Answers(); }, 10000));
                    uint32_t word = 0;
                    EXPECT_EQ(drive.qd->ReadCell("statusword", &word), 0);
                    EXPECT_FALSE(drive.Enabled()) << "disabled by the pending stop";
                    EXPECT_EQ(drive.qd->ConnectionWindow().LateStops(), 1u);
                }
                // At rest or disabled within the bound (a phasing run whose disable is refused ends
                // by itself).
                EXPECT_TRUE(drive.WaitFor([&] { return drive.AtRest(); }, 5000)) << report.text;
                if (fault == Fault::StopRefused && ownDisable) {
                    EXPECT_FALSE(report.errors.empty()) << "the failure is told";
                }
                // A drive that stopped answering is told in the words every motion page uses.
                if ((fault == Fault::DropsOff || fault == Fault::SilentAWhile) && ownDisable) {
                    EXPECT_EQ(report.text.rfind("The drive stopped answering", 0), 0u) << report.text;
                    EXPECT_TRUE(report.errors.empty()) << "one message";
                }
                // Silent while it was stopped: the page says so, and the disable waits for it.
                if (fault == Fault::SilentAWhile && ownDisable) {
                    EXPECT_FALSE(report.disabled) << report.text;
                }
                if (fault == Fault::DisplayUnreadable && page == Page::Autophase &&
                    how != MotionEnd::Disable) {
                    ASSERT_FALSE(report.errors.empty());
                    EXPECT_EQ(report.errors.front(), "Mode of operation display read error!");
                    EXPECT_TRUE(report.stopWritten) << "the stop goes out all the same";
                }
                // Nothing more goes to the drive.
                const size_t writes = drive.model->Writes().size();
                drive.WaitFor([] { return false; }, 3000);
                EXPECT_EQ(drive.WritesSince(writes), std::vector<std::string>{});
            }
}

// ---------------------------------------------------------------- the profile test's worker

class ProfileTest : public ::testing::Test {
  protected:
    MotionDrive drive;
    std::string Message(CProfileTest& test) {
        drive.WaitFor([&] { return !test.Running(); });
        return test.TakeMessage();
    }
};

TEST_F(ProfileTest, ARunToItsEndLeavesTheClosingDisableToThePage) {
    CProfileTest test(*drive.qd, drive.clock);
    ASSERT_TRUE(test.Start(ProfileSetup(Page::Polarity)));
    EXPECT_FALSE(test.Start(ProfileSetup(Page::Polarity))) << "one worker at a time";
    ASSERT_TRUE(drive.WaitFor([&] { return !test.Running(); }, 60000));
    EXPECT_EQ(test.Finish(), CProfileTest::kRunning) << "ran, not failed";
    EXPECT_EQ(drive.port->Written("TestProfilePosition"), std::vector<uint32_t>{20000});
    EXPECT_EQ(drive.port->Written("RefSelector"), std::vector<uint32_t>{1});
    EXPECT_TRUE(drive.port->Written("controlword").empty()) << "the worker writes no controlword";
    EXPECT_TRUE(drive.Enabled());
    const CMotionStopReport close = test.Close();
    EXPECT_TRUE(close.disabled);
    EXPECT_EQ(close.text, "Test ended: the drive was disabled.");
    EXPECT_FALSE(drive.Enabled());
    // Disabled by somebody else: nothing more is written.
    const size_t writes = drive.model->Writes().size();
    EXPECT_EQ(test.Close().text, "The drive was disabled.");
    EXPECT_EQ(drive.model->Writes().size(), writes);
}

TEST_F(ProfileTest, StopEndsTheWaitWithinOneStep) {
    drive.Apply("endless-move");
    // The worker waits in real steps here, so that the stop meets it inside one.
    CProfileTest test(*drive.qd, platform::SystemClock());
    ASSERT_TRUE(test.Start(ProfileSetup(Page::Polarity)));
    ASSERT_TRUE(drive.WaitFor([&] { return test.ReferenceWritten(); }));
    drive.WaitFor([&] { return drive.port->ReadCount("RefSelector") >= 3; });
    // The reads of the reference after the stop went out: the one under way at most.
    std::atomic<int> readsAtStop{-1};
    drive.port->afterWrite = [&](const std::string& name, uint32_t value) {
        if (name == "RefSelector" && value == 0) readsAtStop = drive.port->ReadCount("RefSelector");
    };
    const CMotionStopReport report = test.Stop(MotionEnd::Stop);
    EXPECT_FALSE(test.Running());
    ASSERT_GE(readsAtStop, 0);
    EXPECT_LE(drive.port->ReadCount("RefSelector") - readsAtStop, 1);
    EXPECT_TRUE(report.stopWritten);
    EXPECT_TRUE(report.disabled);
    EXPECT_EQ(report.text, "Test stopped: the reference was cleared and the drive disabled.");
}

TEST_F(ProfileTest, EachFailureOfTheWorkerIsToldAndWritesNoReference) {
    struct Case {
        const char* sw;
        std::vector<std::pair<std::string, int32_t>> parameters;
        std::string message;
        bool box;
    } cases[] = {
        {"refuse-always=SYS_CV_TN_MANUAL_PRF_POS_OL:8", {}, "", true},
        {"", {{"NoSuchParameter", 1}}, "error accessing parameter NoSuchParameter", false},
        {"", {{"SensorElectricAngle", 1}}, "error accessing parameter SensorElectricAngle", false},
        {"refuse-write=TestProfileVelocity", {{"TestProfileVelocity", 1}}, "error ", false},
        {"no-wait-status",
         {},
         "The drive did not reach its test state (1500) within 10 s: no reference was written.",
         false},
        {"refuse-write=RefSelector:1", {}, "error writing reference", false},
        {"hang=SYS_CV_TN_MANUAL_PRF_POS_OL",
         {},
         "The drive did not reach its test state (1500) within 10 s: no reference was written.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sw + std::string(" ") + c.message);
        MotionDrive d;
        if (*c.sw) d.Apply(c.sw);
        CProfileTest test(*d.qd, d.clock);
        CProfileTest::Setup setup = ProfileSetup(Page::Polarity);
        if (!c.parameters.empty()) setup.parameters = c.parameters;
        ASSERT_TRUE(test.Start(setup));
        ASSERT_TRUE(d.WaitFor([&] { return !test.Running(); }, 90000));
        EXPECT_EQ(test.Status(), CProfileTest::kFailed);
        const std::string message = test.TakeMessage();
        EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
        const auto box = test.TakeBox();
        EXPECT_EQ(box.has_value(), c.box);
        if (box) {
            EXPECT_EQ(box->first, "System manager");
        }
        const std::vector<uint32_t> references = d.port->Written("RefSelector");
        if (std::string(c.sw).find("RefSelector") == std::string::npos) {
            EXPECT_TRUE(references.empty());
        }
        // The page's closing disable leaves the drive at rest, its command running or not, and
        // nothing goes to the drive after it.
        test.Close();
        EXPECT_TRUE(d.WaitFor([&] { return d.AtRest(); }, 5000));
        const size_t writes = d.model->Writes().size();
        d.WaitFor([] { return false; }, 3000);
        EXPECT_EQ(d.WritesSince(writes), std::vector<std::string>{});
    }
}

TEST_F(ProfileTest, ADriveThatDropsOffEndsTheWait) {
    drive.Apply("drop-off-mid-move=500");
    CProfileTest test(*drive.qd, drive.clock);
    ASSERT_TRUE(test.Start(ProfileSetup(Page::Polarity)));
    ASSERT_TRUE(drive.WaitFor([&] { return !test.Running(); }, 60000));
    EXPECT_EQ(test.Status(), CProfileTest::kFailed);
    EXPECT_EQ(test.TakeMessage(), "") << "the page's closing disable tells";
    // The drive stopped its axis as it went: the disable cannot reach it, and the words say so.
    const CMotionStopReport close = test.Close();
    EXPECT_EQ(close.text, "The drive stopped answering; the motor could not be stopped from here.");
    EXPECT_TRUE(close.errors.empty()) << "one message, no second one";
}

// ---------------------------------------------------------------- the autophase page

TEST(DirectionWatch, AskForAStopAfterAMinuteAndGiveUpAfterTen) {
    MotionDrive drive;
    platform::RecordingSink page;
    // Enabled and staying so.
    for (uint32_t word : {6u, 7u, 15u}) drive.qd->WriteCell("controlword", word);
    drive.port->Refresh();
    CDirectionWatch watch(*drive.qd, drive.clock);
    ASSERT_TRUE(watch.Start(page.Handle()));
    EXPECT_FALSE(watch.Start(page.Handle()));
    ASSERT_TRUE(drive.WaitFor([&] { return !watch.Active(); }, 700000));
    platform::PumpMessages();
    std::vector<unsigned> messages;
    uintptr_t why = 99;
    for (const platform::Message& m : page.Messages()) {
        messages.push_back(m.msg);
        if (m.msg == foundation::kTuningCommandEndMessage) {
            why = m.wParam;
            EXPECT_EQ(m.lParam, foundation::kTuningEndOwnWatcher);
        }
    }
    EXPECT_EQ(messages, (std::vector<unsigned>{foundation::kAutophaseStopMessage,
                                               foundation::kTuningCommandEndMessage}))
        << "one stop request, then the end";
    EXPECT_EQ(why, CDirectionWatch::kGaveUp);
    EXPECT_TRUE(drive.WritesSince(0).size() == 3) << "the watcher only reads";
}

TEST(DirectionWatch, TheDriveStoppingEndsTheWatchAndACancelTellsNothing) {
    MotionDrive drive;
    platform::RecordingSink page;
    ASSERT_EQ(drive.qd->WriteCell("Max_Movement", 2500), 0);
    ASSERT_EQ(drive.qd->WriteCell("Direction_Speed", 2500), 0);
    ASSERT_EQ(drive.qd->WriteCell("TuningRegulatorCommand", 92), 0);
    CDirectionWatch watch(*drive.qd, drive.clock);
    ASSERT_TRUE(watch.Start(page.Handle()));
    ASSERT_TRUE(drive.WaitFor([&] { return !watch.Active(); }));
    platform::PumpMessages();
    ASSERT_EQ(page.Count(), 1u);
    EXPECT_EQ(page.Messages()[0].wParam, CDirectionWatch::kDriveStopped);

    page.Clear();
    for (uint32_t word : {6u, 7u, 15u}) drive.qd->WriteCell("controlword", word);
    // Simulated time stops a few seconds on: a watcher running ahead of this thread would
    // otherwise reach its minute (and ask for a stop) before the cancel.
    testsupport::HeldClock held(drive.clock, drive.clock.NowMs() + 5000);
    CDirectionWatch heldWatch(*drive.qd, held);
    const int reads = drive.port->ReadCount("statusword");
    ASSERT_TRUE(heldWatch.Start(page.Handle()));
    // Cancelled once it watches, well before its minute.
    while (drive.port->ReadCount("statusword") == reads) std::this_thread::yield();
    heldWatch.Cancel();
    drive.qd->WriteCell("controlword", 0);
    drive.WaitFor([] { return false; }, 3000);
    platform::PumpMessages();
    EXPECT_EQ(page.Count(), 0u);
}

TEST(PhasingRun, ARunEndsWhenTheDriveEnabledForItIsDisabledOrWasNeverSeenEnabled) {
    CPhasingRun run;
    EXPECT_FALSE(run.Active());
    run.Started(1000);
    run.Observe(false, 1100);
    EXPECT_TRUE(run.Active()) << "the status groups have not seen it enabled yet";
    run.Observe(true, 1700);
    run.Observe(true, 3000);
    EXPECT_TRUE(run.Active());
    run.Observe(false, 5000);
    EXPECT_FALSE(run.Active());
    run.Started(10000);
    run.Observe(false, 10000 + CPhasingRun::kSeenWithinMs + 1);
    EXPECT_FALSE(run.Active());
}

TEST(MotorSensor, TheRecordTellsWhatTheDriveSaysOfItsSensor) {
    struct Case {
        const char* sw;
        int64_t value;
        int state;
        bool encoder;
    } cases[] = {
        {"", 1, 0, true}, {"", 0, 0, false}, {"", 5, 3, false}, {"refuse-read=Motorsensor", 1, 2, false}};
    for (const Case& c : cases) {
        MotionDrive drive;
        if (*c.sw) drive.Apply(c.sw);
        ASSERT_TRUE(drive.model->Set("Motorsensor", c.value));
        const CQd::CMotorSensorRecord record = drive.qd->ReadMotorSensor();
        EXPECT_EQ(record.state, c.state) << c.sw << c.value;
        EXPECT_EQ(record.encoder, c.encoder) << c.sw << c.value;
    }
    MotionDrive integrated(drivetest::IntegratedMotorDescription());
    EXPECT_EQ(integrated.qd->ReadMotorSensor().state, 1) << "a drive without the parameter";
}

// ---------------------------------------------------------------- test parameters

class Presets : public ::testing::Test {
  protected:
    void SetUp() override {
        units.SetDriveUnits(1, 10000, 0, "servo");
        units.SelectPositionUnit(0);
        units.SelectVelocityUnit(1);
        units.SelectAccelerationUnit(4);
        units.SelectTorqueUnit(7, "servo");
    }
    static CTestPreset Preset(const std::string& ua, const std::string& text, double k = 1.0, int dec = 0) {
        CTestPreset p;
        p.title = "Row";
        p.name = "Name";
        p.ua = ua;
        p.k = k;
        p.dec = dec;
        p.defaultText = text;
        return p;
    }
    CUnitConversion units;
};

TEST_F(Presets, DefaultsShowInTheUsersUnits) {
    struct Case {
        CTestPreset preset;
        uint32_t resolution;
        bool tenths;
        std::optional<std::string> shown;
    } cases[] = {
        // "rule0" is one revolution: in counts here.
        {Preset("PositionUnits", "rule0"), 10000, false, "10000"},
        {Preset("PositionUnits", "rule0"), 4294967295u, false, "4294967295"},
        // A plain unit: divided by k, with its decimals or rounded half away from zero.
        {Preset("s", "7.5", 2.0, 0), 10000, false, "4"},
        {Preset("s", "-7.5", 2.0, 0), 10000, false, "-4"},
        {Preset("s", "500", 1000.0, 1), 10000, false, "0.5"},
        // Torque presets in tenths, where the page says so.
        {Preset("TorqueUnits", "500", 1.0), 10000, true, "50.0"},
        {Preset("TorqueUnits", "500", 1.0), 10000, false, "500.0"},
        // Nothing to show: refused, never 0.
        {Preset("s", "abc"), 10000, false, std::nullopt},
        {Preset("s", "5", 0.0), 10000, false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PresetDisplayValue(units, c.preset, c.resolution, c.tenths), c.shown)
            << c.preset.ua << " " << c.preset.defaultText;
    // Another position unit: the same default in it.
    units.SelectPositionUnit(10);
    units.Custom(0).factor = 0.001;
    units.Custom(0).decimals = 2;
    units.SelectPositionUnit(10);
    units.ComputeFactors(1, 10000);
    EXPECT_EQ(PresetDisplayValue(units, Preset("PositionUnits", "rule0"), 10000, false), "10.00");
}

TEST_F(Presets, TypedValuesTakeTheirDecimalsAndConvertBack) {
    const CTestPreset whole = Preset("s", "", 2.0, 0), tenths = Preset("s", "", 10.0, 1);
    EXPECT_EQ(FormatParamValue(units, whole, "12.7"), "12");
    EXPECT_EQ(FormatParamValue(units, tenths, "12.75"), "12.8");
    EXPECT_EQ(FormatParamValue(units, tenths, " 3 "), "3.0");
    EXPECT_EQ(FormatParamValue(units, tenths, "x3"), std::nullopt);
    std::string text = "4.25";
    EXPECT_TRUE(NormalizeUnitText(units, tenths, text));
    EXPECT_EQ(text, "4.2");
    EXPECT_FALSE(NormalizeUnitText(units, tenths, text));
    // Back: divided by the unit's factor (a plain unit's 1/k), truncated toward zero.
    EXPECT_EQ(PresetDriveValue(units, whole, "4"), 8);
    EXPECT_EQ(PresetDriveValue(units, tenths, "-0.55"), -5);
    EXPECT_EQ(PresetDriveValue(units, Preset("TorqueUnits", ""), "50.0"), 500);
    std::string why;
    EXPECT_EQ(PresetDriveValue(units, whole, "four", &why), std::nullopt);
    EXPECT_EQ(why, "Row: \"four\" is not a number");
    EXPECT_EQ(PresetDriveValue(units, Preset("s", "", 0.0), "4", &why), std::nullopt);
    EXPECT_EQ(why, "Row: its unit has a factor of 0");
    EXPECT_EQ(PresetDriveValue(units, whole, "3e9", &why), std::nullopt);
}

TEST(TestMotorPolarityDescription, TheSimulatedDrivesCarryTheirTest) {
    foundation::CXmlDocument document;
    ASSERT_EQ(document.Load(drivetest::SimDescription()), foundation::S_OK);
    const CTestMotorPolarity test =
        ReadTestMotorPolarity(document.Root().FindNode("ClientList\\Client\\Data"));
    EXPECT_EQ(test.referenceTitle, "Profile position");
    EXPECT_EQ(test.referenceCode, 1);
    ASSERT_EQ(test.parameters.size(), 4u);
    EXPECT_EQ(test.parameters[0].defaultText, "rule0");
    EXPECT_EQ(test.parameters[3].k, 1000.0);
    EXPECT_EQ(test.parameters[3].dec, 1);
    EXPECT_TRUE(ReadTestMotorPolarity(nullptr).parameters.empty());
}

}  // namespace
