// The worker of a tuning page that moves the motor: its waits end as soon as the page clears the
// run flag, a stop waits a bound and then the page joins, and after Disable or End the worker has
// written nothing more.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "drive/MoveWorker.h"
#include "drive/Qd.h"
#include "platform/Clock.h"

using namespace drive;

namespace {

// Keeps every write in order; a write can be held until the test lets it go.
class LogPort : public CQdsWnd::CCellPort {
  public:
    int ReadCell(const std::string&, uint32_t* value) override {
        *value = 0;
        return 0;
    }
    int WriteCell(const std::string& name, uint32_t value) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (name == holdName_) {
            holding_ = true;
            cv_.notify_all();
            cv_.wait(lock, [this] { return !holdName_.size(); });
            holding_ = false;
        }
        log_.emplace_back(name, value);
        return 0;
    }
    std::string ErrorText() override { return "no answer"; }

    void Hold(std::string name) {
        std::lock_guard<std::mutex> lock(mutex_);
        holdName_ = std::move(name);
    }
    void WaitHolding() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return holding_; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        holdName_.clear();
        cv_.notify_all();
    }
    std::vector<std::pair<std::string, uint32_t>> Log() {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::string holdName_;
    bool holding_ = false;
    std::vector<std::pair<std::string, uint32_t>> log_;
};

class MoveWorker : public ::testing::Test {
  protected:
    void SetUp() override { qd.ConnectionWindow().SetCellPort(&port); }
    void TearDown() override { qd.ConnectionWindow().SetCellPort(nullptr); }

    // A move that writes its target again and again until it is stopped.
    static void EndlessMove(CQd& qd, CMoveWorker& w) {
        uint32_t target = 0;
        while (w.Guarded([&] { return qd.WriteCell("TargetPosition", ++target); }))
            if (!w.Sleep(1)) break;
    }

    LogPort port;
    CQd qd{0};
};

TEST_F(MoveWorker, WaitsEndAtTheirResultOrWhenTheFlagGoesDown) {
    platform::FakeClock clock(0);
    CMoveWorker worker(clock);
    std::atomic<int> seen{99};
    struct Case {
        const char* name;
        std::function<bool()> done;
        int expected;
    };
    // Done at once, never (the limit of the fake clock's 2 s passes), and stopped by the page.
    int polls = 0;
    const std::vector<Case> cases = {
        {"done", [] { return true; }, 1},
        {"time-out", [&] { return ++polls < 0; }, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(worker.Start(qd, "wait", [&](CMoveWorker& w) { seen = w.WaitUntil(c.done, 100, 2000); }));
        worker.Join();
        EXPECT_EQ(seen.load(), c.expected) << c.name;
    }
    EXPECT_GE(polls, 20);
    EXPECT_LE(polls, 22);

    // Real time: the worker waits an hour for a state that never comes; the stop ends it at once.
    CMoveWorker real;
    std::atomic<bool> waiting{false};
    ASSERT_TRUE(real.Start(qd, "wait", [&](CMoveWorker& w) {
        seen = w.WaitUntil(
            [&] {
                waiting = true;
                return false;
            },
            100, 3600000);
    }));
    while (!waiting) platform::SystemClock().SleepMs(1);
    EXPECT_TRUE(real.StopWorker(2000));
    EXPECT_FALSE(real.Running());
    EXPECT_EQ(seen.load(), -1);
}

TEST_F(MoveWorker, OneWorkerAtATimeAndAnEndedOneMakesRoomForTheNext) {
    CMoveWorker worker;
    std::atomic<int> runs{0};
    ASSERT_TRUE(worker.Start(qd, "move", [&](CMoveWorker& w) {
        ++runs;
        while (w.Sleep(5)) {
        }
    }));
    EXPECT_FALSE(worker.Start(qd, "move", [&](CMoveWorker&) { ++runs; }));
    EXPECT_TRUE(worker.StopWorker(1000));
    // Ended on its own: the next one starts.
    ASSERT_TRUE(worker.Start(qd, "move", [&](CMoveWorker&) { ++runs; }));
    worker.Join();
    ASSERT_TRUE(worker.Start(qd, "move", [&](CMoveWorker&) { ++runs; }));
    worker.Join();
    EXPECT_EQ(runs.load(), 3);
}

// A worker caught in a write the drive does not answer: the stop's wait is bounded, the page goes
// on to its stop value only once that write is out, and nothing comes from the worker after it.
TEST_F(MoveWorker, AStopWaitsItsBoundThenFencesTheWorkersWrites) {
    CMoveWorker worker;
    port.Hold("TargetPosition");
    ASSERT_TRUE(worker.Start(qd, "move", [this](CMoveWorker& w) { EndlessMove(qd, w); }));
    port.WaitHolding();
    EXPECT_FALSE(worker.StopWorker(20));
    EXPECT_TRUE(worker.Running());
    std::thread release([this] {
        platform::SystemClock().SleepMs(20);
        port.Release();
    });
    const int rc = DisableTuningMove(qd, worker);
    release.join();
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(worker.Running());
    const auto log = port.Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(), std::make_pair(std::string("controlword"), 0u));
    for (size_t i = 0; i + 1 < log.size(); ++i) EXPECT_EQ(log[i].first, "TargetPosition");
}

TEST_F(MoveWorker, DisableWhileAMoveRunsIsTheLastWrite) {
    for (int round = 0; round < 20; ++round) {
        CMoveWorker worker;
        ASSERT_TRUE(worker.Start(qd, "move", [this](CMoveWorker& w) { EndlessMove(qd, w); }));
        while (port.Log().size() < static_cast<size_t>(round + 1) * 3) platform::SystemClock().SleepMs(1);
        EXPECT_EQ(DisableTuningMove(qd, worker), 0);
        EXPECT_EQ(port.Log().back().first, "controlword") << round;
    }
}

// The waits of a system-manager command: 30 looks for its start, the page's count for its end.
TEST_F(MoveWorker, CommandWaitsCountTheirLooks) {
    platform::FakeClock clock(0);
    CMoveWorker worker(clock);
    std::atomic<int> started{9}, ended{9};
    std::atomic<int> looks{0};
    const auto never = [&] {
        ++looks;
        return 0u;
    };
    ASSERT_TRUE(worker.Start(qd, "cmd", [&](CMoveWorker& w) { started = WaitCommandStarted(w, never); }));
    worker.Join();
    EXPECT_EQ(started.load(), 0);
    EXPECT_EQ(clock.NowMs(), 3000);

    const auto busy = [&] { return 7u; };
    ASSERT_TRUE(worker.Start(qd, "cmd", [&](CMoveWorker& w) { ended = WaitCommandEnded(w, busy, 90); }));
    worker.Join();
    EXPECT_EQ(ended.load(), 0);
    EXPECT_EQ(clock.NowMs(), 3000 + 90 * 333);

    ASSERT_TRUE(worker.Start(qd, "cmd", [&](CMoveWorker& w) {
        started = WaitCommandStarted(w, busy);
        ended = WaitCommandEnded(
            w, [] { return 0u; }, 180);
    }));
    worker.Join();
    EXPECT_EQ(started.load(), 1);
    EXPECT_EQ(ended.load(), 1);
}

}  // namespace
