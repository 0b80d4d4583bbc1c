// Polling groups of the drive object and the pause and resume of its background activity, against
// the simulated drive; the watch thread is a stand-in whose states follow its requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drive/Qd.h"
#include "engine/Main.h"
#include "foundation/MessageIds.h"
#include "platform/Messages.h"
#include "tests/drive/DriveObjectTestSupport.h"

using namespace drive;
using foundation::kGroupChangeMessage;

namespace {

// A watch thread that pauses, stops and gets ready as it is asked (unless told to hang), and
// writes what it is asked into a shared log.
struct FakeWatch {
    explicit FakeWatch(std::vector<std::string>& log) : log_(log) {}
    void Install(CQd& qd) {
        CQd::CWatchSeam& seam = qd.WatchSeam();
        seam.running = [this] { return running; };
        seam.start = [this] {
            log_.push_back("watch start");
            running = true;
            return true;
        };
        seam.stop = [this] {
            log_.push_back("watch stop");
            running = false;
        };
        seam.state = [this](int a) { return state[a]; };
        seam.request = [this](int a) { return request[a]; };
        seam.setRequest = [this](int a, int r) {
            log_.push_back("watch " + std::to_string(a) + " request " + std::to_string(r));
            request[a] = r;
            // The watch takes the state it is asked for; a started capture runs (4).
            if (!hangs) state[a] = a == 1 && r == 1 ? 4 : r;
        };
    }
    bool running = false;
    bool hangs = false;
    int state[2] = {4, 4};
    int request[2] = {1, 1};

  private:
    std::vector<std::string>& log_;
};

class LoggingHost : public CQdHost {
  public:
    explicit LoggingHost(std::vector<std::string>& log) : log_(log) {}
    void PauseBackgroundPolls() override { log_.push_back("polls pause"); }
    void ResumeBackgroundPolls() override { log_.push_back("polls resume"); }

  private:
    std::vector<std::string>& log_;
};

class PollingGroups : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        port = drive.sim.StartPty(&error);
        ASSERT_FALSE(port.empty()) << error;
        enginetest::RegisterPort("pollinggroups", port);
        qd = std::make_unique<CQd>(0);
        qd->SetHost(&host);
        watch.Install(*qd);
        qd->SetSleeper([this](int ms) { slept += ms; });
        qd->ConnectionWindow().SetConnectionString(port + ":timeout 500");
        ASSERT_EQ(qd->Connect(), 0) << qd->ConnectionWindow().LastMessage();
        log.clear();
    }
    void TearDown() override {
        if (qd) qd->CloseConnection(true);
        qd.reset();
        enginetest::UnregisterPort("pollinggroups");
        platform::PumpMessages();
    }
    // Pumps the window messages until the cell is read or two seconds pass.
    // The cyclic thread writes the cells: they are looked at only while it stands paused.
    bool WaitValid(const std::string& name) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until) {
            platform::PumpMessages();
            EXPECT_EQ(Engine().PauseCyclicThread(), 0);
            const CParamDw* cell = qd->CurrentSet().FindNamed(name);
            const bool valid = cell && cell->Status() == kCellValid;
            Engine().ResumeCyclicThread();
            if (valid) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    engine::CMain& Engine() { return *qd->ConnectionWindow().Engine(); }

    drivetest::DriveTree tree;
    enginetest::PromptScope prompts;
    drivetest::SimulatedDrive drive;
    std::vector<std::string> log;
    LoggingHost host{log};
    FakeWatch watch{log};
    int slept = 0;
    std::string port;
    std::unique_ptr<CQd> qd;
};

TEST_F(PollingGroups, TheConnectStartsTheWatchAndTheStatusGroups) {
    EXPECT_TRUE(watch.running);
    EXPECT_EQ(watch.request[0], 3) << "both requests are set to 3 at connect";
    EXPECT_EQ(watch.request[1], 3);
    const CQd::CPollingState& p = qd->Polling();
    for (int id : {p.stateGroup, p.motionGroup, p.unitsGroup}) EXPECT_TRUE(Engine().GroupExists(id)) << id;
    EXPECT_EQ(p.groupTimeBase, 997);
    // Cells of each status group arrive from the drive, and the mode display is dispatched.
    for (const char* name : {"DriveAlarm", "statusword", "ActualPosition", "Polarity"})
        EXPECT_TRUE(WaitValid(name)) << name;
    EXPECT_TRUE(WaitValid("ModeOfOperationDisplay"));
    EXPECT_TRUE(qd->Polling().firstModeSeen);
    EXPECT_EQ(qd->Polling().currentMode,
              static_cast<int8_t>(*drive.model->ReadValue("ModeOfOperationDisplay") & 0xFF));
    // Cells no status group holds are never read.
    EXPECT_EQ(qd->CurrentSet().FindNamed("KP_IQ"), nullptr);
}

// The operations read the very cells the status groups fill (the journeys show the enable and the
// disable reaching the drive through them).
TEST_F(PollingGroups, TheOperationsReadTheCellsTheGroupsFill) {
    EXPECT_EQ(&qd->StatuswordCell(), &qd->CurrentSet().Named("statusword"));
    EXPECT_EQ(&qd->ModeDisplayCell(), &qd->CurrentSet().Named("ModeOfOperationDisplay"));
    EXPECT_EQ(&qd->AlarmCell(), &qd->CurrentSet().Named("DriveAlarm"));
    for (const char* name : {"statusword", "ModeOfOperationDisplay", "DriveAlarm"})
        EXPECT_TRUE(WaitValid(name)) << name;
    EXPECT_EQ(Engine().PauseCyclicThread(), 0);
    EXPECT_EQ(qd->StatuswordCell().Value(), static_cast<uint32_t>(*drive.model->ReadValue("statusword")));
    Engine().ResumeCyclicThread();
}

// Supply units and family 10 drives have no program, loop type or motion cells: their status
// groups read the alarm, the mode display and the statusword only.
TEST_F(PollingGroups, SupplyUnitsAndFamily10ReadNoMotionCells) {
    struct Case {
        const char* className;
        int32_t group;
    };
    const char* const kLeftOut[] = {"vm_StatusRunStop", "CurrentLoopType", "ActualPosition",
                                    "ActualVelocity"};
    for (const Case& c : {Case{"supply", 0}, Case{"servo", 10}}) {
        SCOPED_TRACE(c.className);
        qd->RemoveStatusGroups();
        qd->State().className = c.className;
        qd->State().group = c.group;
        CParamData& set = qd->CurrentSet();
        for (const char* name : kLeftOut) set.Named(name).Set(0, kCellNotRead);
        for (const char* name : {"DriveAlarm", "statusword", "ModeOfOperationDisplay"})
            set.Named(name).Set(0, kCellNotRead);
        qd->CreateStatusGroups();
        for (const char* name : {"DriveAlarm", "statusword", "ModeOfOperationDisplay"})
            EXPECT_TRUE(WaitValid(name)) << name;
        // Two more cycles of the motion group.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1400);
        while (std::chrono::steady_clock::now() < until) {
            platform::PumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(Engine().PauseCyclicThread(), 0);
        for (const char* name : kLeftOut) EXPECT_EQ(set.Named(name).Status(), kCellNotRead) << name;
        Engine().ResumeCyclicThread();
    }
}

TEST_F(PollingGroups, TuningGroupsLiveWhileAUserHoldsThem) {
    qd->CreateTuningGroup(1);
    const int first = qd->Polling().tuningGroup1, second = qd->Polling().tuningGroup2;
    ASSERT_TRUE(Engine().GroupExists(first));
    ASSERT_TRUE(Engine().GroupExists(second));
    EXPECT_EQ(qd->Polling().estimateKind, 3) << "the drive estimates its loop bandwidths";
    EXPECT_TRUE(WaitValid("KP_IQ"));
    EXPECT_TRUE(WaitValid("SpeedLoopBWEstimated"));
    EXPECT_TRUE(WaitValid("DegaussTypeFilter") ||
                qd->CurrentSet().FindNamed("DegaussTypeFilter")->Status() == 1);

    // A second user creates nothing.
    qd->CreateTuningGroup(2);
    EXPECT_EQ(qd->Polling().tuningGroup1, first);
    EXPECT_EQ(qd->Polling().tuningGroup2, second);
    EXPECT_EQ(qd->Polling().tuningUsers, 3u);

    struct Release {
        uint32_t mask;
        int result;
        bool groupsLeft;
    };
    const Release steps[] = {
        {1, static_cast<int>(~1u), true}, {8, static_cast<int>(~8u), true}, {2, 0, false}};
    for (const Release& r : steps) {
        EXPECT_EQ(qd->ReleaseGroups(r.mask), r.result) << r.mask;
        EXPECT_EQ(qd->Polling().tuningGroup1 >= 0, r.groupsLeft) << r.mask;
    }
    EXPECT_FALSE(Engine().GroupExists(first));
    EXPECT_FALSE(Engine().GroupExists(second));

    // -1 removes both whatever the mask held.
    qd->CreateTuningGroup(0x10);
    qd->CreateTuningGroup(0x20);
    EXPECT_EQ(qd->ReleaseGroups(static_cast<uint32_t>(-1)), 0);
    EXPECT_EQ(qd->Polling().tuningGroup1, -1);
    EXPECT_EQ(qd->Polling().tuningGroup2, -1);
    EXPECT_EQ(qd->Polling().tuningUsers, 0u);
}

TEST_F(PollingGroups, IoGroupAndCellPresence) {
    qd->AcquireIoGroup(1);
    const int io = qd->Polling().ioGroup;
    EXPECT_TRUE(Engine().GroupExists(io));
    qd->AcquireIoGroup(2);
    EXPECT_EQ(qd->Polling().ioGroup, io);
    qd->ReleaseIoGroup(1);
    EXPECT_TRUE(Engine().GroupExists(io));
    qd->ReleaseIoGroup(2);
    EXPECT_EQ(qd->Polling().ioGroup, -1);
    EXPECT_FALSE(Engine().GroupExists(io));

    CParamDw absent, present;
    EXPECT_FALSE(qd->IsCellPresent("NoSuchItem", absent));
    EXPECT_EQ(absent.Status(), kCellNonexistent);
    EXPECT_TRUE(qd->IsCellPresent("EnableCrossDecoupling", present));
    EXPECT_EQ(present.Status(), kCellValid);
}

TEST_F(PollingGroups, AMotorTypeChangeReplacesTheStatusGroupsOutsideTheirNotice) {
    const int stateGroup = qd->Polling().stateGroup;
    CParamDw& motorType = qd->CurrentSet().Named("MotorType");
    ASSERT_EQ(motorType.userTag, CQd::kTagMotorType);
    ASSERT_FALSE(qd->Identity().linearMotor);
    qd->Polling().groupTimeBase = -5;  // only a re-creation sets it again

    motorType.SetValue(1);  // linear, older naming
    qd->OnGroupCellUpdate(motorType);
    EXPECT_TRUE(qd->Identity().linearMotor);
    EXPECT_TRUE(qd->Units().IsLinear());
    EXPECT_EQ(qd->Polling().groupTimeBase, -5) << "nothing is re-created inside the notice";
    EXPECT_TRUE(Engine().GroupExists(stateGroup));
    qd->OnGroupCellUpdate(motorType);  // a second notice queues no second re-creation

    platform::PumpMessages();
    EXPECT_EQ(qd->Polling().groupTimeBase, 997);
    EXPECT_TRUE(Engine().GroupExists(qd->Polling().stateGroup));

    // The same motor type again changes nothing.
    qd->Polling().groupTimeBase = -5;
    qd->OnGroupCellUpdate(motorType);
    platform::PumpMessages();
    EXPECT_EQ(qd->Polling().groupTimeBase, -5);
}

TEST_F(PollingGroups, ALoopTypeChangeKeepsThePositionUnitTheUserChose) {
    qd->Units().SelectPositionUnit(CUnitConversion::kCustomCode);
    CParamData& set = qd->CurrentSet();
    CParamDw& loopType = set.Named("CurrentLoopType");
    loopType.SetRead(loopType.Value() + 1);
    CParamDw& resolution = set.Named("PositionResolution");
    ASSERT_EQ(resolution.userTag, CQd::kTagUnits);
    qd->OnGroupCellUpdate(resolution);
    EXPECT_EQ(qd->Units().positionBase, loopType.Value());
    EXPECT_EQ(qd->Units().SelectedCode(CUnitConversion::kPosition), CUnitConversion::kCustomCode);
}

// The drive's own velocity units come with its description: its code 1 is increments a second, so
// that a user's unit converts from it (5000 inc/s at 10000 increments a revolution are 30 rpm).
TEST_F(PollingGroups, TheDrivesSpeedUnitsComeWithItsDescription) {
    EXPECT_NE(qd->Units().FindDriveUnit("vel.1"), nullptr);
    EXPECT_NE(qd->Units().FindDriveUnit("vel.2"), nullptr);
    EXPECT_EQ(qd->Units().driveVelocityKey, "vel.Inc");
    qd->Units().SelectVelocityUnit(9);  // rpm
    qd->ApplyDriveUnits();
    std::string text;
    qd->Units().ToUserUnits(CUnitConversion::kVelocity, 5000, &text, false);
    EXPECT_EQ(text, "30");
    // A custom unit multiplies the drive's own.
    qd->Units().Custom(CUnitConversion::kVelocity).factor = 0.5;
    qd->Units().SelectVelocityUnit(CUnitConversion::kCustomCode);
    qd->ApplyDriveUnits();
    EXPECT_DOUBLE_EQ(qd->Units().Factor(CUnitConversion::kVelocity), 0.5);
}

TEST_F(PollingGroups, ANoticeForACellTheDriveObjectDoesNotKnowIsLeftAlone) {
    // A page's cell that is gone by the time its notice is handled: its address is not followed.
    auto* gone = new CParamDw();
    const auto address = reinterpret_cast<std::uintptr_t>(gone);
    delete gone;
    ASSERT_TRUE(platform::PostMessage(qd->ConnectionWindow().Handle(), kGroupChangeMessage, address, 0));
    platform::PumpMessages();
    SUCCEED();
}

// A page's tagged cell gets its notices while a group of the page holds it; once the page removed
// its groups (and may be gone), a notice still queued for the cell is left alone.
TEST_F(PollingGroups, ARemovedGroupsTaggedCellsGetNoFurtherNotices) {
    CParamDw cell;
    const int first = qd->CreateCellGroup();
    const int second = qd->CreateCellGroup();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_GE(qd->AddCellToGroup(first, "PhisicalDigitalInputStatus", cell, 146), 0);
    ASSERT_GE(qd->AddCellToGroup(second, "PhisicalDigitalInputStatus", cell, 146), 0);
    const auto notice = [&] {
        cell.SetStatus(kCellNotRead);
        ASSERT_TRUE(platform::PostMessage(
            qd->ConnectionWindow().Handle(), kGroupChangeMessage,
            reinterpret_cast<std::uintptr_t>(static_cast<const engine::CCellHolder*>(&cell)), 0));
        platform::PumpMessages();
    };
    ASSERT_EQ(qd->RemoveGroup(first), 0);
    notice();
    EXPECT_EQ(cell.Status(), kCellValid) << "the second group still holds the cell";
    ASSERT_EQ(qd->RemoveGroup(second), 0);
    notice();
    EXPECT_EQ(cell.Status(), kCellNotRead);
}

TEST_F(PollingGroups, PauseAndResumeRunInOrder) {
    ASSERT_TRUE(Engine().NodeguardRunning());
    watch.request[0] = 1;
    watch.request[1] = 1;
    watch.state[0] = watch.state[1] = 4;
    ASSERT_EQ(qd->PauseBackgroundReads(), 0);
    EXPECT_TRUE(qd->CyclicReadsPaused());
    EXPECT_FALSE(Engine().NodeguardRunning());
    const std::vector<std::string> paused = {"polls pause", "watch 0 request 2", "watch 1 request 2"};
    EXPECT_EQ(log, paused);

    // A transfer while paused: the engine's own reads still work.
    std::string name;
    EXPECT_EQ(qd->UploadString("UserDriveName", name), 0) << qd->LastErrorText();

    log.clear();
    ASSERT_EQ(qd->ResumeBackgroundReads(), 0);
    const std::vector<std::string> resumed = {"watch 0 request 1", "watch 1 request 1", "polls resume"};
    EXPECT_EQ(log, resumed);
    EXPECT_FALSE(qd->CyclicReadsPaused());
    EXPECT_TRUE(Engine().NodeguardRunning());
}

// A cell's notice that comes while the cyclic thread is on the wire of a silent drive waits for a
// later pump: the pump that delivered it returns (the window thread goes back to its events)
// instead of handing it over again at once and waiting out the thread's wire call in 50 ms steps.
// Once the thread stands still between its reads, the notice is served.
TEST_F(PollingGroups, ANoticeTheCyclicThreadCannotStandStillForComesBackAtALaterPump) {
    Engine().StopNodeguard();  // only the cyclic thread on the wire
    CParamDw cell;
    const int group = qd->CreateCellGroup();
    ASSERT_GE(group, 0);
    ASSERT_GE(qd->AddCellToGroup(group, "PhisicalDigitalInputStatus", cell, 146), 0);
    std::string error;
    ASSERT_TRUE(drive.model->ApplySwitch("no-answer", &error)) << error;
    const uint64_t before = drive.sim.RequestCount();
    while (drive.sim.RequestCount() == before) std::this_thread::yield();
    cell.SetStatus(kCellNotRead);
    ASSERT_TRUE(platform::PostMessage(
        qd->ConnectionWindow().Handle(), kGroupChangeMessage,
        reinterpret_cast<std::uintptr_t>(static_cast<const engine::CCellHolder*>(&cell)), 0));
    platform::PumpMessages();
    EXPECT_GE(platform::PendingMessageCount(), 1u) << "the notice was handed over again by the same pump";
    EXPECT_EQ(cell.Status(), kCellNotRead);

    ASSERT_TRUE(drive.model->ApplySwitch("no-answer=0:1", &error)) << error;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (cell.Status() == kCellNotRead && std::chrono::steady_clock::now() < until) {
        platform::WaitForMessages(100);
        platform::PumpMessages();
    }
    EXPECT_NE(cell.Status(), kCellNotRead) << "the notice was served once the thread stood still";
    EXPECT_EQ(qd->RemoveGroup(group), 0);
}

// The reconnect asks for the watch thread's pause on the window thread and waits for it on a
// worker; the background pause that follows finds it asked and keeps the requests saved first, so
// that the one resume gives the watch back as it was. A capture that stopped by itself meanwhile
// (its drive fell silent) is as still as a paused one, and stays stopped.
TEST_F(PollingGroups, ANestedPauseKeepsTheFirstRequestsAndAStoppedCaptureStaysStopped) {
    struct Case {
        const char* name;
        int stateWhileWaited;  // the capture's state once the watch thread took the request
        int captureAfter;      // the capture's request after the resume
    } cases[] = {
        {"paused", 2, 4},
        {"stopped by itself", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        watch.request[0] = 1;
        watch.request[1] = 4;
        watch.state[0] = 1;
        watch.state[1] = 4;
        watch.hangs = true;  // the requests are taken only when the test says so
        log.clear();
        ASSERT_TRUE(qd->AskWatchThreadToPause());
        EXPECT_EQ(log, (std::vector<std::string>{"watch 0 request 2", "watch 1 request 2"}));
        slept = 0;
        EXPECT_FALSE(qd->WaitWatchThreadPaused(100));
        EXPECT_EQ(slept, 2 * 100) << "waited in 10 ms steps, on the test's clock";
        watch.state[0] = 2;
        watch.state[1] = c.stateWhileWaited;
        if (c.stateWhileWaited == 3) watch.request[1] = 3;
        EXPECT_TRUE(qd->WaitWatchThreadPaused(100));

        log.clear();
        slept = 0;
        ASSERT_EQ(qd->PauseBackgroundReads(), 0);
        EXPECT_EQ(slept, 0) << "nothing more to wait for";
        EXPECT_EQ(log, (std::vector<std::string>{"polls pause"})) << "asked already";
        ASSERT_EQ(qd->ResumeBackgroundReads(), 0);
        EXPECT_EQ(watch.request[0], 1);
        EXPECT_EQ(watch.request[1], c.captureAfter);
    }
}

// The watch thread takes a request only between its exchanges: on the wire of a silent drive its
// state lags its request for seconds. The reconnect's ask pauses every activity that still has a
// step to take on the wire (a stop too: its write waits for the resume), whatever state it shows;
// the background pause on the window thread that follows the wait then finds nothing more to ask or
// wait for, however the thread took its requests meanwhile.
TEST_F(PollingGroups, ARequestTheWatchThreadHasNotTakenYetIsPausedToo) {
    struct Case {
        const char* name;
        int request[2];  // before the ask
        int state[2];    // the states the thread still shows
        int asked[2];    // the requests after the ask
        int resumed[2];  // the requests after the resume
    } cases[] = {
        {"a watch started while the thread was on the wire", {1, 3}, {3, 3}, {2, 3}, {1, 3}},
        {"a capture continued while paused by itself", {3, 1}, {3, 2}, {3, 2}, {3, 1}},
        {"a running capture asked to stop", {1, 3}, {1, 4}, {2, 2}, {1, 3}},
        {"a stopped capture", {1, 3}, {1, 3}, {2, 3}, {1, 3}},
        {"both going", {1, 4}, {1, 4}, {2, 2}, {1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        watch.hangs = true;
        for (int a = 0; a < 2; ++a) {
            watch.request[a] = c.request[a];
            watch.state[a] = c.state[a];
        }
        qd->AskWatchThreadToPause();
        EXPECT_EQ(std::vector<int>(watch.request, watch.request + 2), std::vector<int>(c.asked, c.asked + 2));
        // Back from the wire, the thread takes what it finds asked.
        for (int a = 0; a < 2; ++a) watch.state[a] = watch.request[a];
        EXPECT_TRUE(qd->WaitWatchThreadPaused(100));

        log.clear();
        slept = 0;
        ASSERT_EQ(qd->PauseBackgroundReads(), 0);
        EXPECT_EQ(slept, 0) << "the window thread waited for the watch thread";
        EXPECT_EQ(log, (std::vector<std::string>{"polls pause"})) << "asked already";
        ASSERT_EQ(qd->ResumeBackgroundReads(), 0);
        EXPECT_EQ(std::vector<int>(watch.request, watch.request + 2),
                  std::vector<int>(c.resumed, c.resumed + 2));
    }
}

TEST_F(PollingGroups, AWatchThreadThatNeverPausesIsWaitedForAtMostFourSeconds) {
    watch.hangs = true;
    watch.state[0] = watch.state[1] = 4;
    EXPECT_FALSE(qd->PauseWatchThread());
    EXPECT_EQ(slept, 2 * 4000) << "10 ms steps up to 4000 ms for each activity, on the test's clock";
    EXPECT_TRUE(qd->StopWatchThread());
    EXPECT_FALSE(watch.running);
}

// The real watch thread of a connected drive object: ready once it took up the watch, and a watch
// left off is not waited for.
TEST(WatchThreadReady, FollowsTheStateTheWatchThreadReaches) {
    drivetest::PtyConnection link("watchready", 500);
    ASSERT_TRUE(link.connected);
    CQd& qd = link.qd;
    ASSERT_TRUE(qd.Watch().IsRunning()) << "the connect started it";
    ASSERT_EQ(qd.Watch().WatchRequest(), 3) << "off after the connect";
    const auto timed = [&](int ms) {
        const auto start = std::chrono::steady_clock::now();
        const bool ready = qd.WaitWatchThreadReady(ms);
        return std::make_pair(ready, std::chrono::steady_clock::now() - start);
    };
    const auto [offReady, offTook] = timed(3000);
    EXPECT_FALSE(offReady);
    EXPECT_LT(offTook, std::chrono::milliseconds(1000)) << "an off watch is not waited for";

    qd.Watch().RequestWatch(1);
    const auto [ready, took] = timed(3000);
    EXPECT_TRUE(ready);
    EXPECT_EQ(qd.Watch().WatchState(), 1);
    EXPECT_LT(took, std::chrono::milliseconds(2000));

    // Paused around a long operation, and back.
    EXPECT_TRUE(qd.PauseWatchThread());
    EXPECT_EQ(qd.Watch().WatchState(), 2);
    EXPECT_FALSE(qd.WaitWatchThreadReady(3000));
    qd.ResumeWatchThread();
    EXPECT_TRUE(qd.WaitWatchThreadReady(3000));
    qd.CloseConnection(true);
}

TEST(DecodeFirmware, ElementOrItsCode) {
    const std::filesystem::path fixtures = TUNOVA_FIXTURES;
    std::ifstream in(fixtures / "engine" / "vocabulary" / "firmware_ok.txt");
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> data{1, 2, 3};
    ASSERT_EQ(DecodeFirmwareElement(xml, data), 0);
    EXPECT_EQ(std::string(data.begin(), data.end()), "tiny image");
    EXPECT_EQ(DecodeFirmwareElement("<DEVICE/>", data), 16);
    EXPECT_TRUE(data.empty());
    data = {9};
    EXPECT_EQ(DecodeFirmwareElement("<FIRMWARE>abc", data), 17);
    EXPECT_TRUE(data.empty());
}

}  // namespace

namespace {

// Index look-ups for the device archive dialogs: the product test comes from the caller.
TEST(CompatibleDescriptions, FoundInTheIndexNewestAcceptedFirst) {
    drivetest::DriveTree tree;
    enginetest::PromptScope prompts;
    std::ifstream in(drivetest::SimDescription());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string header = "sw_ver=\"2\"";
    ASSERT_NE(text.find(header), std::string::npos);
    std::string newer = text;
    newer.replace(newer.find(header), header.size(), "sw_ver=\"3\"");
    const std::string version = "<Version major=\"2\"";
    newer.replace(newer.find(version), version.size(), "<Version major=\"3\"");
    // The brand mark follows the software code and version.
    const std::string mark = "oem=\"126669\"";
    ASSERT_NE(newer.find(mark), std::string::npos);
    newer.replace(newer.find(mark), mark.size(), "oem=\"127903\"");
    const size_t afterRoot = newer.find('>', newer.find("<DEVICE")) + 1;
    newer.insert(afterRoot, "<COMPATIBILITY tag=\"three\"/>");
    std::ofstream(tree.Root() / "tree" / "1234_2_4_1.xml") << newer;

    CQd qd(0);
    std::vector<std::string> seen;
    auto all = [&seen](const foundation::CXmlNode* block) {
        seen.push_back(block ? block->GetAttribute("tag") : std::string("none"));
        return true;
    };
    auto notThree = [](const foundation::CXmlNode* block) {
        return !block || block->GetAttribute("tag") != "three";
    };

    foundation::CXmlDocument out;
    out.Root().SetName("Found");
    ASSERT_TRUE(qd.FindCompatibleDescriptions(12, 1234, 0, all, out.Root()));
    EXPECT_EQ(out.Root().GetChildCount(), 2);
    foundation::CXmlDocument some;
    some.Root().SetName("Found");
    ASSERT_TRUE(qd.FindCompatibleDescriptions(12, 1234, 0, notThree, some.Root()));
    ASSERT_EQ(some.Root().GetChildCount(), 1);
    EXPECT_EQ(some.Root().Children()[0]->GetAttributeInt("sw_ver", 0), 2);
    foundation::CXmlDocument none;
    EXPECT_FALSE(qd.FindCompatibleDescriptions(13, 1234, 0, all, none.Root()));

    foundation::CXmlDocument compatibility;
    std::string path;
    ASSERT_TRUE(qd.FindConfigurationFile(12, 1234, 0, all, compatibility, path));
    EXPECT_EQ(std::filesystem::path(path).filename(), "1234_2_4_1.xml");
    EXPECT_EQ(compatibility.Root().GetAttribute("tag"), "three");
    ASSERT_TRUE(qd.FindConfigurationFile(12, 1234, 0, notThree, compatibility, path));
    EXPECT_EQ(std::filesystem::path(path).filename(), "1234_2_3_1.xml");
    EXPECT_FALSE(qd.FindConfigurationFile(
        12, 1234, 0, [](const foundation::CXmlNode*) { return false; }, compatibility, path));
}

}  // namespace

namespace {

// The engine's domain-upload notices reach the window that asked for them, as they came.
TEST(ConnectionWindowForward, DomainNoticesGoToTheRegisteredWindow) {
    enginetest::DescriptionTree tree;
    enginetest::PromptScope prompts;
    CQd qd(0);
    const platform::WindowHandle window = qd.ConnectionWindow().Handle();
    ASSERT_TRUE(platform::PostMessage(window, foundation::kDomainUploadMessage, 2, 42));
    platform::PumpMessages();  // nobody registered: dropped

    platform::RecordingSink target;
    qd.ConnectionWindow().SetForwardTarget(target.Handle(), platform::WM_USER + 77);
    ASSERT_TRUE(platform::PostMessage(window, foundation::kDomainUploadMessage, 3, -5));
    platform::PumpMessages();
    ASSERT_EQ(target.Count(), 1u);
    const platform::Message m = target.Messages()[0];
    EXPECT_EQ(m.msg, platform::WM_USER + 77);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(m.lParam, -5);
}

}  // namespace
