// The inertia estimator's run on the simulated drive without its page: its parameters go on a
// group of its own (never the default group the window thread uses), that group is gone after
// every end, and a run ended mid-way by End, Disable or its owner going away leaves the drive at
// rest or disabled with nothing written after.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "drive/MoveWorker.h"
#include "drive/SystemManager.h"
#include "scope/InertiaWork.h"
#include "tests/drive/SimDriveFixture.h"

namespace {

using Names = std::vector<std::string>;

const Names kParameters = {"TuningEndOption", "TuningEndDeceleration", "Estimator_Torque", "Estimator_Speed",
                           "TuningDirection"};

// The simulated drive's port that notes which group each item went into, and can hold a group's
// exchange until the test lets it go.
class GroupsPort : public windowtest::SimCellPort {
  public:
    using SimCellPort::SimCellPort;
    int CreateGroup() override {
        const int group = SimCellPort::CreateGroup();
        std::lock_guard lock(noteMutex_);
        created_.push_back(group);
        return group;
    }
    int RemoveGroup(int group) override {
        {
            std::lock_guard lock(noteMutex_);
            removed_.push_back(group);
        }
        return SimCellPort::RemoveGroup(group);
    }
    int AddToGroup(int group, const std::string& name, int direction, uint32_t* value,
                   int32_t* result) override {
        {
            std::lock_guard lock(noteMutex_);
            ownItems_.emplace_back(group, name);
        }
        return SimCellPort::AddToGroup(group, name, direction, value, result);
    }
    int AddToDefaultGroup(const std::string& name, int direction, uint32_t* value, int32_t* result) override {
        {
            std::lock_guard lock(noteMutex_);
            defaultItems_.push_back(name);
        }
        return SimCellPort::AddToDefaultGroup(name, direction, value, result);
    }
    int ExecuteGroupOnce(int group) override {
        {
            std::unique_lock lock(noteMutex_);
            if (hold_) {
                held_ = true;
                heldCv_.notify_all();
                heldCv_.wait(lock, [this] { return !hold_; });
            }
        }
        return SimCellPort::ExecuteGroupOnce(group);
    }

    void Hold() {
        std::lock_guard lock(noteMutex_);
        hold_ = true;
    }
    bool WaitHeld() {
        std::unique_lock lock(noteMutex_);
        return heldCv_.wait_for(lock, std::chrono::seconds(10), [this] { return held_; });
    }
    void Release() {
        {
            std::lock_guard lock(noteMutex_);
            hold_ = false;
        }
        heldCv_.notify_all();
    }
    std::vector<int> Created() const {
        std::lock_guard lock(noteMutex_);
        return created_;
    }
    std::vector<int> Removed() const {
        std::lock_guard lock(noteMutex_);
        return removed_;
    }
    std::vector<std::pair<int, std::string>> OwnItems() const {
        std::lock_guard lock(noteMutex_);
        return ownItems_;
    }
    Names DefaultItems() const {
        std::lock_guard lock(noteMutex_);
        return defaultItems_;
    }

  private:
    mutable std::mutex noteMutex_;
    std::condition_variable heldCv_;
    bool hold_ = false, held_ = false;
    std::vector<int> created_, removed_;
    std::vector<std::pair<int, std::string>> ownItems_;
    Names defaultItems_;
};

class InertiaThreads : public drivetest::SimDriveTest {
  protected:
    void Begin(const std::vector<std::string>& switches = {}, int tuningMs = 3000) {
        Start(switches);
        model->Timing().tuningMs = tuningMs;
        groups = std::make_unique<GroupsPort>(*model, qd.get(), true);
        qd->ConnectionWindow().SetCellPort(groups.get());
        // As the sheet does while a tuning page runs: the system manager's words are read meanwhile.
        qd->SystemManager().SetPolling(true);
        hooks.captureArmed = [] { return true; };
        hooks.preTriggerMs = [] { return 0u; };
        hooks.restartCapture = [this] { ++restarts; };
        hooks.stopCapture = [this] { ++stops; };
        values.endOption = 0;
        values.deceleration = 5000;
        values.torque = 200;
        values.speed = 20000;
    }
    void TearDown() override {
        worker.reset();
        SimDriveTest::TearDown();
    }
    void Run() {
        worker = std::make_unique<drive::CMoveWorker>(platform::SystemClock());
        ASSERT_TRUE(worker->Start(*qd, "inertia test", [this](drive::CMoveWorker& w) {
            const std::string text = scope::RunInertiaEstimator(*qd, w, values, hooks);
            std::lock_guard lock(resultMutex);
            result = text;
        }));
    }
    // The worker and the system manager wait in the wall's time (the manager refreshes a running
    // command's watchdog once a second): the drive's time follows the wall's until done, for at
    // most realMs.
    bool Pass(const std::function<bool()>& done, int realMs = 10000) {
        auto last = std::chrono::steady_clock::now();
        const auto end = last + std::chrono::milliseconds(realMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const auto now = std::chrono::steady_clock::now();
            clock.AdvanceUs(std::chrono::duration_cast<std::chrono::microseconds>(now - last).count());
            last = now;
            groups->Refresh();
        }
        return true;
    }
    // Nothing but the system manager's watchdog refresh is written over realMs of the wall's.
    void ExpectStill(const std::string& after, int realMs = 700) {
        const size_t from = WriteCount();
        Pass([] { return false; }, realMs);
        EXPECT_EQ(WritesSince(from), (std::vector<std::pair<std::string, int64_t>>{})) << "after " << after;
    }
    std::string Result() {
        std::lock_guard lock(resultMutex);
        return result;
    }
    bool EstimatorStarted() {
        for (const auto& [name, value] : WritesSince(0))
            if (name == "SystemManagerCommand" && value == 1001) return true;
        return false;
    }
    int64_t Position() { return model->ReadValue("ActualPositionClosed").value_or(0); }
    // The drive disabled, or its position the same over 300 ms (the drive's time with the wall's:
    // a jump of it would lapse the watchdog of the command under way).
    bool AtRestOrDisabled() {
        if (!Enabled()) return true;
        const int64_t before = Position();
        Pass([] { return false; }, 300);
        return Position() == before;
    }
    // The run's parameters went into one group of its own, made for them and removed after; none
    // into the default group, and no group is left.
    void ExpectOwnGroupFreed(const Names& expected = kParameters) {
        const auto own = groups->OwnItems();
        Names names;
        std::set<int> used;
        for (const auto& [group, name] : own) {
            names.push_back(name);
            used.insert(group);
        }
        EXPECT_EQ(names, expected);
        ASSERT_EQ(used.size(), 1u) << "one group for the whole batch";
        const int group = *used.begin();
        EXPECT_GT(group, 0);
        const std::vector<int> created = groups->Created(), removed = groups->Removed();
        EXPECT_NE(std::find(created.begin(), created.end(), group), created.end());
        EXPECT_NE(std::find(removed.begin(), removed.end(), group), removed.end()) << "the group is removed";
        for (const std::string& name : groups->DefaultItems())
            EXPECT_EQ(std::find(kParameters.begin(), kParameters.end(), name), kParameters.end())
                << name << " went through the default group";
        EXPECT_EQ(groups->GroupCount(), 0u) << "a group is left on the drive";
    }

    std::unique_ptr<GroupsPort> groups;
    std::unique_ptr<drive::CMoveWorker> worker;
    scope::InertiaRunValues values;
    scope::InertiaRunHooks hooks;
    std::atomic<int> restarts{0}, stops{0};
    std::mutex resultMutex;
    std::string result;
};

// ---------------------------------------------------------------- runs that end by themselves

struct OwnEnd {
    const char* name;
    std::vector<std::string> hidden, failing;  // variables the drive lacks, writes that fail
    const char* error;                         // the run's text
    Names grouped;                             // the items that went into the run's group
    Names written;                             // the items the drive took
    bool estimator;                            // the estimator was started
};

void PrintTo(const OwnEnd& end, std::ostream* os) {
    *os << end.name;
}

class InertiaOwnEnd : public InertiaThreads, public ::testing::WithParamInterface<OwnEnd> {};

TEST_P(InertiaOwnEnd, TheParametersGoOnTheRunsOwnGroupWhichIsGoneAfterwards) {
    const OwnEnd& end = GetParam();
    // Long enough for the system manager's polling to see the estimator run.
    Begin({}, 3000);
    for (const std::string& name : end.hidden) groups->hidden.insert(name);
    for (const std::string& name : end.failing) groups->failing.insert(name);
    Run();
    ASSERT_TRUE(Pass([&] { return !worker->Running(); }, 20000)) << "the run did not end";
    worker->Join();
    EXPECT_EQ(Result(), end.error);
    ExpectOwnGroupFreed(end.grouped);
    Names written;
    for (const auto& [name, value] : WritesSince(0))
        if (std::find(kParameters.begin(), kParameters.end(), name) != kParameters.end())
            written.push_back(name);
    EXPECT_EQ(written, end.written);
    EXPECT_EQ(EstimatorStarted(), end.estimator);
    if (end.estimator) {
        EXPECT_EQ(restarts, 1);
        EXPECT_FALSE(Enabled()) << "the estimator leaves the drive disabled";
    } else {
        EXPECT_EQ(restarts, 0) << "no capture for a run that wrote nothing";
    }
    ExpectStill("the run's end");
}

INSTANTIATE_TEST_SUITE_P(
    Ends, InertiaOwnEnd,
    ::testing::Values(OwnEnd{"Finished", {}, {}, "", kParameters, kParameters, true},
                      // The drive lacks an item: nothing of the batch is written.
                      OwnEnd{"UnknownVariable",
                             {"Estimator_Torque"},
                             {},
                             "Error writing Estimator_Torque",
                             {"TuningEndOption", "TuningEndDeceleration", "Estimator_Torque"},
                             {},
                             false},
                      // Two writes refused: the last of them is named.
                      OwnEnd{"RefusedWrites",
                             {},
                             {"TuningEndOption", "Estimator_Speed"},
                             "Error writing Estimator_Speed",
                             kParameters,
                             {"TuningEndDeceleration", "Estimator_Torque", "TuningDirection"},
                             false}),
    [](const ::testing::TestParamInfo<OwnEnd>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- runs ended mid-way

enum class Way { End, Disable, OwnerGone };
enum class Phase { Batch, Moving, Hanging };
struct MidRun {
    Way way;
    Phase phase;
};
std::string MidRunName(const ::testing::TestParamInfo<MidRun>& info) {
    static const char* const ways[] = {"End", "Disable", "OwnerGone"};
    static const char* const phases[] = {"InItsBatch", "WhileMoving", "WhileTheEstimatorHangs"};
    return std::string(ways[static_cast<int>(info.param.way)]) + phases[static_cast<int>(info.param.phase)];
}

void PrintTo(const MidRun& mid, std::ostream* os) {
    *os << MidRunName(::testing::TestParamInfo<MidRun>(mid, 0));
}

class InertiaMidRun : public InertiaThreads, public ::testing::WithParamInterface<MidRun> {
  protected:
    // Ends the run the way given, on a thread of its own (a stop waits for a batch under way);
    // the real time it took, in ms.
    int64_t EndRun(Way way) {
        const auto began = std::chrono::steady_clock::now();
        std::thread stopper([&] {
            switch (way) {
                case Way::End:
                    drive::EndTuningMove(*qd, *worker);
                    break;
                case Way::Disable:
                    drive::DisableTuningMove(*qd, *worker);
                    break;
                case Way::OwnerGone:
                    worker.reset();
                    break;
            }
        });
        if (GetParam().phase == Phase::Batch) {
            // The batch under way is finished, not cut: the stop waits for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            groups->Release();
        }
        stopper.join();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)
            .count();
    }
};

TEST_P(InertiaMidRun, LeavesTheDriveAtRestOrDisabledNothingWrittenAfterAndNoGroupLeft) {
    const MidRun mid = GetParam();
    Begin(mid.phase == Phase::Hanging ? std::vector<std::string>{"hang=SYS_CV_TN_STIMATORE_J"}
                                      : std::vector<std::string>{},
          mid.phase == Phase::Moving ? 4000 : 400);
    if (mid.phase == Phase::Batch) groups->Hold();
    const int64_t from = Position();
    Run();
    switch (mid.phase) {
        case Phase::Batch:
            ASSERT_TRUE(groups->WaitHeld());
            break;
        case Phase::Moving:
            ASSERT_TRUE(Pass([&] { return EstimatorStarted(); }));
            ASSERT_TRUE(Pass([&] { return Position() != from; }));
            ASSERT_FALSE(AtRestOrDisabled());
            break;
        case Phase::Hanging:
            ASSERT_TRUE(Pass([&] { return EstimatorStarted(); }));
            ASSERT_TRUE(Pass([&] { return Position() - from == 10000 / 4; }));
            ASSERT_TRUE(Pass([&] { return qd->SystemManager().CommandValue() == 1001; }));
            break;
    }
    const int64_t took = EndRun(mid.way);
    EXPECT_LT(took, mid.phase == Phase::Batch ? 1600 : 1500) << "the worker's waits are cut in slices";
    if (worker) {
        EXPECT_FALSE(worker->Running());
    }
    EXPECT_EQ(Result(), "") << "a stopped run tells nothing";

    const auto written = WritesSince(0);
    const auto wrote = [&](const std::string& name, int64_t value) {
        return std::find(written.begin(), written.end(), std::make_pair(name, value)) != written.end();
    };
    if (mid.way == Way::End) {
        EXPECT_TRUE(wrote("SystemManagerCommand", 1100));
    }
    if (mid.way == Way::Disable) {
        EXPECT_TRUE(wrote("controlword", 0));
    }
    // Stopped in its batch, the run starts nothing.
    if (mid.phase == Phase::Batch) {
        EXPECT_FALSE(EstimatorStarted());
    }
    // The drive ends the move itself at the latest when its estimator's move is over.
    EXPECT_TRUE(Pass([&] { return AtRestOrDisabled(); }, mid.way == Way::OwnerGone ? 4000 : 1000))
        << "still moving";
    ExpectStill("the run's end");
    ExpectOwnGroupFreed();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, InertiaMidRun,
    ::testing::Values(MidRun{Way::End, Phase::Batch}, MidRun{Way::End, Phase::Moving},
                      MidRun{Way::End, Phase::Hanging}, MidRun{Way::Disable, Phase::Batch},
                      MidRun{Way::Disable, Phase::Moving}, MidRun{Way::Disable, Phase::Hanging},
                      MidRun{Way::OwnerGone, Phase::Batch}, MidRun{Way::OwnerGone, Phase::Moving},
                      MidRun{Way::OwnerGone, Phase::Hanging}),
    MidRunName);

}  // namespace
