// Stop at every step for the workers of the drive object (tests/drive/MotionGateTableSupport.h):
// the function generator's repeated moves, the system-manager generator start and the profile
// tests of the setup pages.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "drive/FunctionGenerator.h"
#include "drive/MotionTest.h"
#include "drive/MoveWorker.h"
#include "drive/Qd.h"
#include "drive/StimulusStart.h"
#include "tests/drive/MotionGateTableSupport.h"

using namespace drive;
using drivetest::GateWorker;
using drivetest::MotionRun;

namespace {

// The function generator's repeated moves (profile position, both directions).
class RepeatedMoves : public MotionRun {
  public:
    void Start(drivetest::SimDrive& d) override {
        CQd& qd = *d.qd;
        ASSERT_EQ(qd.WriteCell("ModeOfOperation", 1), 0);
        ASSERT_TRUE(d.WaitFor([&] { return d.model->ReadValue("ModeOfOperationDisplay") == 1; }));
        ASSERT_EQ(qd.EnableDrive(), 0);
        CRepeatedMoves moves;
        moves.distance = 2000;
        moves.direction = 2;
        moves.delayMs = 100;
        worker_ = std::make_unique<CMoveWorker>(d.clock);
        ASSERT_TRUE(worker_->Start(qd, "multi-movement", [&qd, moves, tell = Teller()](CMoveWorker& w) {
            RunRepeatedMoves(qd, w, moves, tell);
        }));
    }
    bool Ended() override { return false; }
    void PageStop(CQd& qd) override {
        StopWith(qd, [&qd] { return Cia402GeneratorStop(qd, kApplyProfilePosition); });
    }
    void PageDisable(CQd& qd) override { DisableTuningMove(qd, *worker_); }
    void Join() override { worker_->Join(); }

  protected:
    // The page's Stop: the run's writes end, then the generator's stop runs on a worker of its own.
    void StopWith(CQd& qd, std::function<CGeneratorStop()> which) {
        worker_->Fence();
        qd.CloseMotionGates();
        worker_->Join();
        CMoveWorker stop(worker_->Clock());
        ASSERT_TRUE(stop.Start(qd, "stop", [&qd, which, tell = Teller()](CMoveWorker& w) {
            RunGeneratorStop(qd, w, which(), 1000, tell);
        }));
        stop.Join();
    }
    std::unique_ptr<CMoveWorker> worker_;
};

// The system-manager drives' generator start: the command, its parameters, the wait status, the
// reference; the page's Stop clears the reference.
class StimulusStart : public RepeatedMoves {
  public:
    void Start(drivetest::SimDrive& d) override {
        CQd& qd = *d.qd;
        CStimulusStart start;
        start.command = "SYS_CV_TN_FUNCTION_GENERATOR";
        start.parameters = {{"TestProfilePosition", 2000000}, {"TestProfileVelocity", 4000}};
        start.reference = 1;
        CStimulusHooks hooks;
        hooks.captureArmed = [] { return true; };
        hooks.preTriggerPassed = [] { return true; };
        worker_ = std::make_unique<CMoveWorker>(d.clock);
        ASSERT_TRUE(worker_->Start(qd, "stimulus", [this, &qd, start, hooks](CMoveWorker& w) {
            std::string failure, caption;
            RunStimulusStart(qd, w, start, hooks, failure, caption);
            Told(failure);
        }));
    }
    bool Ended() override { return !worker_->Running(); }
    void PageStop(CQd& qd) override {
        StopWith(qd, [] { return ManagerGeneratorStop(); });
    }
};

// The profile test of the polarity page (the open-loop command) and of the axis scaling page (the
// command of a motor with its sensor); its Stop and Disable are the test's own.
class ProfileTestRun : public MotionRun {
  public:
    explicit ProfileTestRun(const char* command) : command_(command) {}
    void Start(drivetest::SimDrive& d) override {
        test_ = std::make_unique<CProfileTest>(*d.qd, d.clock);
        CProfileTest::Setup setup;
        setup.code = 1;
        setup.command = command_;
        setup.reference = "RefSelector";
        setup.parameters = {{"TestProfilePosition", 20000}, {"TestProfileVelocity", 4000}};
        setup.moveLimitMs = ProfileMoveLimitMs(20000, 4000, std::nullopt);
        ASSERT_TRUE(test_->Start(setup));
    }
    bool Ended() override { return !test_->Running(); }
    void PageStop(CQd&) override { test_->Stop(MotionEnd::Stop); }
    void PageDisable(CQd&) override { test_->Stop(MotionEnd::Disable); }
    void Join() override { test_->Finish(); }

  private:
    const char* command_;
    std::unique_ptr<CProfileTest> test_;
};

const GateWorker kWorkers[] = {
    {"repeated moves", [] { return std::make_unique<RepeatedMoves>(); }, 8},
    {"system-manager generator start", [] { return std::make_unique<StimulusStart>(); }},
    {"polarity test", [] { return std::make_unique<ProfileTestRun>("SYS_CV_TN_MANUAL_PRF_POS_OL"); }},
    {"axis scaling test",
     [] { return std::make_unique<ProfileTestRun>("SYS_CV_TN_MANUAL_PROFILE_POSITION"); }},
};

class MotionGateTable : public ::testing::TestWithParam<size_t> {};

TEST_P(MotionGateTable, StopAtEveryStep) {
    drivetest::GateTable::Run(kWorkers[GetParam()]);
}

INSTANTIATE_TEST_SUITE_P(Workers, MotionGateTable, ::testing::Range<size_t>(0, std::size(kWorkers)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return drivetest::GateWorkerName(kWorkers, info.param);
                         });

}  // namespace
