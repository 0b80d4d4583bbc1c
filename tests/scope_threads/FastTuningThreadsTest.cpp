// The fast tuning run without its window, ended at its main steps every way a user can: by the
// page's End (the worker's stop), by the menu's Drive disable, and by the page going away. Each
// time the drive is at rest or disabled soon after, the end's own writes are the last the drive
// receives, and the worker is gone. A step that hangs ends the same way at the page's limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "drive/MoveWorker.h"
#include "scope/FastTuningWork.h"
#include "tests/drive/SimDriveFixture.h"
#include "tests/scope_threads/FastTuningPlan.h"

namespace {

using scope::CFastTuningWork;
using Writes = std::vector<std::pair<std::string, int64_t>>;

constexpr int64_t kMoveEnd = 1100;  // "SYS_CV_TUNING_MOVE_END"
constexpr int64_t kVelocityReference = 2;

enum class Way { End, DriveDisable, OwnerGone };
struct EndCase {
    const char* name;
    const char* drive;  // the switch that keeps the run in the step
    int64_t command;    // the step's command on the drive; 0: the velocity test's reference
    Way way;
    Writes endWrites;  // what the end itself writes, and nothing after it
};
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class FastTuningThreads : public drivetest::SimDriveTest, public ::testing::WithParamInterface<EndCase> {
  protected:
    // A run with the long movement and the velocity test, as the page plans it for the drive's
    // description.
    static CFastTuningWork::Plan LongRun(std::vector<bool>* captures) {
        CFastTuningWork::Plan plan = scopetest::SimulatedDriveFastTuningPlan();
        plan.moveAllowed = true;
        plan.velocityTest = true;
        plan.parameters = {{"TestProfilePosition", 20000}, {"RefSpeedAmplitude", 10000}};
        plan.reference = static_cast<int32_t>(kVelocityReference);
        plan.capture = [captures](bool restart) { captures->push_back(restart); };
        return plan;
    }
    // Simulated time runs while the worker (in real time) goes on, until done or about 20 s.
    bool WaitRunning(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline)
            if (WaitFor(done, 50)) return true;
        return done();
    }
    bool InStep(const EndCase& c) {
        const char* name = c.command != 0 ? "SystemManagerCommand" : "RefSelector";
        const int64_t value = c.command != 0 ? c.command : kVelocityReference;
        return model->ReadValue(name) == value;
    }
    bool AtRest() { return !Enabled() || !Moving(); }
};

TEST_P(FastTuningThreads, TheEndLeavesTheDriveAtRestAndTheWorkerWritesNothingMore) {
    const EndCase& c = GetParam();
    Start({c.drive});
    // The system manager keeps the drive's watchdog in real time, while simulated time runs fast.
    model->Timing().watchdogMs = 1 << 30;
    const size_t groups = port->GroupCount();
    std::vector<bool> captures;
    auto work = std::make_unique<CFastTuningWork>(*qd, platform::SystemClock());
    ASSERT_TRUE(work->Start(LongRun(&captures)));
    ASSERT_TRUE(WaitRunning([&] { return InStep(c); }))
        << ::testing::PrintToString(WritesSince(0)) << work->RunError();
    EXPECT_TRUE(work->Running()) << work->RunError();
    if (c.command != 0) {
        EXPECT_TRUE(Enabled() || c.command == 1503) << "the estimator moves the motor";
    }

    const size_t from = WriteCount();
    const auto begun = std::chrono::steady_clock::now();
    switch (c.way) {
        case Way::End:
            drive::EndTuningMove(*qd, work->Worker());
            EXPECT_FALSE(work->Running());
            break;
        case Way::DriveDisable:
            // As the menu's command: the drive object's disable, the run not told.
            EXPECT_EQ(qd->DisableDrive(), 0);
            break;
        case Way::OwnerGone:
            work.reset();
            break;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(2)) << "the end's own wait";
    EXPECT_TRUE(WaitFor([&] { return AtRest(); }, 3000))
        << "drive state " << static_cast<int>(model->State());
    if (work) {
        // The worker sees its run ended by the drive, however long its step's wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (work->Running() && std::chrono::steady_clock::now() < deadline)
            WaitFor([] { return false; }, 50);
        EXPECT_FALSE(work->Running()) << "the worker goes on after the drive's disable";
        work->Worker().StopWorker(1000);
        EXPECT_EQ(work->RunError(), "");
    }
    ExpectQuiet("the end");
    EXPECT_EQ(WritesSince(from), c.endWrites);
    EXPECT_EQ(port->GroupCount(), groups) << "a group of the run is left";
    if (c.command == 0) {
        EXPECT_EQ(captures, (std::vector<bool>{true, false})) << "the capture is stopped";
    }
}

const Writes kEnd = {{"SystemManagerCommand", kMoveEnd}};
const Writes kDisable = {{"controlword", 0}};

INSTANTIATE_TEST_SUITE_P(
    EachStep, FastTuningThreads,
    ::testing::Values(
        EndCase{"EndInFactoryTuning", "hang=SYS_CV_TN_FACTORY_LOOP_TUNING", 1503, Way::End, kEnd},
        EndCase{"EndInInertiaLong", "hang=SYS_CV_TN_STIMATORE_B", 1008, Way::End, kEnd},
        EndCase{"EndInVelocityTest", "endless-move", 0, Way::End, kEnd},
        EndCase{"DisableInFactoryTuning", "hang=SYS_CV_TN_FACTORY_LOOP_TUNING", 1503, Way::DriveDisable,
                kDisable},
        EndCase{"DisableInInertiaLong", "hang=SYS_CV_TN_STIMATORE_B", 1008, Way::DriveDisable, kDisable},
        EndCase{"DisableInVelocityTest", "endless-move", 0, Way::DriveDisable, kDisable},
        EndCase{"OwnerGoneInFactoryTuning", "hang=SYS_CV_TN_FACTORY_LOOP_TUNING", 1503, Way::OwnerGone, kEnd},
        EndCase{"OwnerGoneInInertiaLong", "hang=SYS_CV_TN_STIMATORE_B", 1008, Way::OwnerGone, kEnd},
        EndCase{"OwnerGoneInVelocityTest", "endless-move", 0, Way::OwnerGone, kEnd}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace

// A step whose drive command never ends, in simulated time: at the page's limit (180 looks 333 ms
// apart) the user is told the step in words, the drive's command is ended and the drive disabled,
// and nothing more of the run reaches the drive.
struct HangCase {
    const char* name;
    const char* command;  // the drive's command that hangs
    int64_t value;        // its value on the drive
    const char* told;
};
void PrintTo(const HangCase& c, std::ostream* os) {
    *os << c.name;
}

class FastTuningHang : public drivetest::SimDriveTest, public ::testing::WithParamInterface<HangCase> {};

TEST_P(FastTuningHang, IsToldInWordsEndedAndTheDriveDisabledWithNothingAfter) {
    const HangCase& c = GetParam();
    Start({std::string("hang=") + c.command});
    model->Timing().watchdogMs = 1 << 30;
    // When the hanging command went out, and when its end did (simulated time).
    std::mutex mutex;
    int64_t startedAt = -1, endedAt = -1;
    port->written = [&](const std::string& name, uint32_t value, int) {
        if (name != "SystemManagerCommand") return;
        std::lock_guard lock(mutex);
        if (value == c.value && startedAt < 0) startedAt = clock.NowMs();
        if (value == kMoveEnd && endedAt < 0) endedAt = clock.NowMs();
    };
    CFastTuningWork::Plan plan = scopetest::SimulatedDriveFastTuningPlan();
    plan.moveAllowed = true;
    plan.currentLoop = true;
    CFastTuningWork work(*qd, clock);
    ASSERT_TRUE(work.Start(plan));
    ASSERT_TRUE(WaitInRealTime([&] { return !work.Running(); })) << "the run never ended";
    work.Worker().Join();
    port->written = nullptr;

    EXPECT_EQ(work.RunError(), std::string(c.told) + " did not finish in time. The drive was disabled.");
    EXPECT_EQ(work.RunError().find("SYS_CV_"), std::string::npos) << "no command name told";
    {
        std::lock_guard lock(mutex);
        ASSERT_GE(startedAt, 0) << "the step never began";
        ASSERT_GE(endedAt, 0) << "the command never ended";
        EXPECT_GE(endedAt - startedAt, 59000) << "ended before the page's limit";
        EXPECT_LT(endedAt - startedAt, 64000) << "waited past the page's limit";
    }
    // The hanging command, then only its end and the disable.
    const auto all = WritesSince(0);
    const auto hung =
        std::find(all.begin(), all.end(), std::pair<std::string, int64_t>{"SystemManagerCommand", c.value});
    ASSERT_NE(hung, all.end());
    const Writes tail(hung + 1, all.end());
    EXPECT_EQ(tail, (Writes{{"SystemManagerCommand", kMoveEnd}, {"controlword", 0}}));
    // No keep-alive of the hung command after the disable either.
    const auto raw = model->Writes();
    EXPECT_EQ(raw.back().name, "controlword");
    ExpectQuiet("the hung step's end");
    EXPECT_NE(static_cast<int>(model->State()), drivetest::kEnabled);
    EXPECT_EQ(model->ReadValue("SystemManagerCommand"), 0) << "the drive's command still runs";
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, FastTuningHang,
    ::testing::Values(HangCase{"FactoryTuning", "SYS_CV_TN_FACTORY_LOOP_TUNING", 1503,
                               "The factory tuning of the loops"},
                      HangCase{"Loops", "SYS_CV_TN_FACTORY_LOOP", 1006, "The calculation of the loops"},
                      HangCase{"CurrentLoop", "SYS_CV_TN_STIMATORE_RL", 1002, "The current loop estimation"},
                      HangCase{"InertiaLong", "SYS_CV_TN_STIMATORE_B", 1008, "The inertia estimation"}),
    [](const ::testing::TestParamInfo<HangCase>& info) { return std::string(info.param.name); });
