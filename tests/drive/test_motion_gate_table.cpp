// Stop at every step for the workers of the drive object (tests/drive/MotionGateTableSupport.h):
// the function generator's start and repeated moves, the system-manager generator start, the
// profile tests of the setup pages, the Phase / Direction page's phasing move and direction test,
// and the phasing pages' sensor phasing and phasing test.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "drive/FunctionGenerator.h"
#include "drive/MotionGate.h"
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

// The CiA 402 function generator page's start as the page runs it once its checks passed: the mode,
// the generator's values or the profile, target and enable, then a single move's set-point
// handshake. A start that failed is ended as the page does: the drive disabled.
class Cia402StartRun : public RepeatedMoves {
  public:
    explicit Cia402StartRun(int32_t applyTo) : applyTo_(applyTo) {}
    void Start(drivetest::SimDrive& d) override {
        CQd& qd = *d.qd;
        CCia402Start start;
        start.applyTo = applyTo_;
        start.noAsk = true;
        if (GeneratorQuantity(applyTo_) >= 0) {
            // The generator feeds a loop of a drive the user enabled in its mode.
            ASSERT_EQ(qd.WriteCell("ModeOfOperation", static_cast<uint32_t>(-127)), 0);
            ASSERT_TRUE(d.WaitFor([&] { return d.model->ReadValue("ModeOfOperationDisplay") == -127; }));
            ASSERT_EQ(qd.EnableDrive(), 0);
            start.generator = {applyTo_, 2000, 4, "Frequency write error", 2};
        } else {
            // Moves start from a disabled drive in another mode.
            ASSERT_EQ(qd.WriteCell("ModeOfOperation", applyTo_ == kApplyProfileVelocity ? 1u : 3u), 0);
            start.acceleration = 100000;
            start.deceleration = 100000;
            start.velocity = applyTo_ == kApplyProfileVelocity ? 3000 : 4000;
            start.target = 20000;
        }
        worker_ = std::make_unique<CMoveWorker>(d.clock);
        ASSERT_TRUE(worker_->Start(qd, "function generator start", [this, &qd, start](CMoveWorker& w) {
            const CStartOutcome outcome = WriteCia402Start(qd, start);
            if (outcome.cut) return;
            if (!outcome.text.empty()) {
                Told(outcome.text);
                qd.WriteCell("controlword", 0);
                return;
            }
            if (start.applyTo == kApplyProfilePosition) Told(SetPointHandshake(qd, w, false));
        }));
    }
    bool Ended() override { return !worker_->Running(); }
    void PageStop(CQd& qd) override {
        const int32_t applyTo = applyTo_;
        StopWith(qd, [&qd, applyTo] { return Cia402GeneratorStop(qd, applyTo); });
    }
    // The page's Disable: every gate closed, the drive disabled, the workers joined.
    void PageDisable(CQd& qd) override {
        worker_->Fence();
        qd.CloseMotionGates();
        qd.DisableDrive();
        worker_->Join();
    }

  private:
    int32_t applyTo_;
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

// The Phase / Direction page's move: its start writes through the run's gate, then a watch that only
// reads (the phasing move until the drive clears its command, the direction test until the drive
// is no longer enabled). Its STOP is the page's stop path; the page has no Disable of its own: the
// page left ends the move the same way.
class AutophaseRun : public MotionRun {
  public:
    explicit AutophaseRun(bool direction) : direction_(direction) {}
    void Start(drivetest::SimDrive& d) override {
        CQd& qd = *d.qd;
        clock_ = &d.clock;
        worker_ = std::make_unique<CMoveWorker>(d.clock);
        const bool direction = direction_;
        ASSERT_TRUE(
            worker_->Start(qd, "phase / direction", [&qd, direction, tell = Teller()](CMoveWorker& w) {
                const CAutophaseStart start{2500, 2500, 100, direction ? 92u : 91u};
                int code = 0;
                if (WriteAutophaseStart(qd, start, &code) >= 0) {
                    if (w.Run()) tell(EndFailedAutophaseStart(qd).text);
                    return;
                }
                w.WaitUntil(
                    [&] {
                        if (direction) return ReadOperationEnabled(qd) == std::optional<bool>(false);
                        uint32_t command = 1;
                        return qd.ReadCell("TuningRegulatorCommand", &command) == 0 && command == 0;
                    },
                    500, 60000);
            }));
    }
    bool Ended() override { return !worker_->Running(); }
    void PageStop(CQd& qd) override { Stop(qd, MotionEnd::Stop); }
    void PageDisable(CQd& qd) override { Stop(qd, MotionEnd::Hide); }
    void Join() override { worker_->Join(); }

  private:
    void Stop(CQd& qd, MotionEnd how) {
        Told(StopAutophase(
                 qd, how,
                 [this] {
                     worker_->Fence();
                     worker_->Join();
                 },
                 *clock_)
                 .text);
    }
    bool direction_;
    platform::Clock* clock_ = nullptr;
    std::unique_ptr<CMoveWorker> worker_;
};

// The phasing pages' runs: the start as the page's drive call runs it (the test angle for the
// phasing test, then the drive's command) through the start's own gate; the drive then runs the
// phasing by itself. The page's Disable is its only way to end a run; its Stop is the same.
class PhasingRun : public MotionRun {
  public:
    explicit PhasingRun(bool test) : test_(test) {}
    void Start(drivetest::SimDrive& d) override {
        CQd& qd = *d.qd;
        const CPhasingStart start{test_ ? std::optional<uint32_t>(300) : std::nullopt,
                                  test_ ? "SYS_CV_SENSOR_PHASING_TEST" : "SYS_CV_SENSOR_PHASING"};
        // Opened before the start's drive call runs, as the page does.
        std::shared_ptr<CMotionGate> gate = qd.OpenMotionGate("sensor phasing start");
        thread_ = std::thread([this, &qd, start, gate] {
            const CPhasingStartResult result = StartPhasing(qd, start, gate);
            Told(result.ended.text);
            ended_ = true;
        });
    }
    bool Ended() override { return ended_.load(); }
    void PageStop(CQd& qd) override { Told(StopPhasing(qd, MotionEnd::Stop).text); }
    void PageDisable(CQd& qd) override { Told(StopPhasing(qd, MotionEnd::Disable).text); }
    void Join() override {
        if (thread_.joinable()) thread_.join();
    }
    ~PhasingRun() override { Join(); }

  private:
    bool test_;
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

const GateWorker kWorkers[] = {
    {"repeated moves", [] { return std::make_unique<RepeatedMoves>(); }, 8},
    {"function generator start", [] { return std::make_unique<Cia402StartRun>(kApplyVelocity); }},
    {"profile velocity start", [] { return std::make_unique<Cia402StartRun>(kApplyProfileVelocity); }},
    {"single profile move", [] { return std::make_unique<Cia402StartRun>(kApplyProfilePosition); }},
    {"system-manager generator start", [] { return std::make_unique<StimulusStart>(); }},
    {"polarity test", [] { return std::make_unique<ProfileTestRun>("SYS_CV_TN_MANUAL_PRF_POS_OL"); }},
    {"axis scaling test",
     [] { return std::make_unique<ProfileTestRun>("SYS_CV_TN_MANUAL_PROFILE_POSITION"); }},
    {"phasing move", [] { return std::make_unique<AutophaseRun>(false); }},
    {"direction test", [] { return std::make_unique<AutophaseRun>(true); }},
    {"sensor phasing", [] { return std::make_unique<PhasingRun>(false); }},
    {"sensor phasing test", [] { return std::make_unique<PhasingRun>(true); }},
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
