// Stop at every step for the tuning pages' and the CiA 402 function generator's workers, the
// inertia estimator's and the generator's with their captures (tests/drive/MotionGateTableSupport.h):
// each worker as its page starts it, ended after each of its writes by the page's Stop, the page's
// Disable, the main window's Drive disable and a drive that goes silent for a while.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "drive/FunctionGenerator.h"
#include "drive/MotionGate.h"
#include "drive/MoveWorker.h"
#include "drive/Qd.h"
#include "drive/QdHost.h"
#include "drive/StimulusStart.h"
#include "drive/WatchThread.h"
#include "scope/CurrentLoopWork.h"
#include "scope/FastTuningWork.h"
#include "scope/InertiaWork.h"
#include "scope/OscCapture.h"
#include "scope/ResonanceEstimator.h"
#include "scope/TuningMotionWork.h"
#include "tests/drive/MotionGateTableSupport.h"
#include "tests/scope_threads/FastTuningPlan.h"

namespace gatetable {
namespace {

using drivetest::GateWorker;
using drivetest::MotionRun;
using drivetest::SimDrive;

// The keep-alive of a command nobody waits for runs in real time, the drive's watchdog in
// simulated time: the table's pauses must not let the drive's watchdog end the run for it.
void QuietWatchdog(SimDrive& d) {
    d.model->Timing().watchdogMs = 1 << 30;
}

// The capture a run of the table sets up: two channels, triggered on the actual position.
scope::CaptureStartInput TableCapture() {
    scope::CaptureStartInput capture;
    capture.usedChannels = 2;
    capture.prescaler = 1;
    capture.triggerVariable = drive::ComboChannelsTypes{};
    capture.triggerVariable->title = "Actual position";
    capture.levelText = "0";
    return capture;
}

// The table's capture, checked as the page checks it before the start, and set up as the page
// sets it up: on its own thread, through the run's gate.
struct TableCaptureSetUp {
    scope::CaptureStartInput input = TableCapture();
    scope::CaptureStart checked = scope::CheckCaptureStart(input, drive::CWatchThread::kStopped);
    // True when armed; nothing goes out once the gate closed.
    bool Through(drive::CQd& qd, const std::shared_ptr<drive::CMotionGate>& gate) const {
        if (!gate || !gate->IsOpen()) return false;
        const drive::CMotionGate::Scope run(gate);
        return scope::RunCaptureStart(qd, input, checked).code == scope::kStartOk;
    }
};

// The inertia estimator page: its End and its Disable.
class InertiaRun : public MotionRun {
  public:
    void Start(SimDrive& d) override { StartWith(d, {}); }
    bool Ended() override { return !worker_->Running(); }
    void PageStop(drive::CQd& qd) override { drive::EndTuningMove(qd, *worker_); }
    void PageDisable(drive::CQd& qd) override { drive::DisableTuningMove(qd, *worker_); }
    void Join() override { worker_->Join(); }

  protected:
    void StartWith(SimDrive& d, const scope::InertiaRunHooks& hooks) {
        QuietWatchdog(d);
        drive::CQd& qd = *d.qd;
        worker_ = std::make_unique<drive::CMoveWorker>(d.clock);
        scope::InertiaRunValues values;
        values.endOption = 0;
        values.deceleration = 100000;
        values.speed = 20000;
        values.torque = 200;
        ASSERT_TRUE(worker_->Start(qd, "inertia", [this, &qd, values, hooks](drive::CMoveWorker& w) {
            Told(scope::RunInertiaEstimator(qd, w, values, hooks));
        }));
    }
    std::unique_ptr<drive::CMoveWorker> worker_;
};

// The inertia estimator page with its capture: the worker asks for the capture, and the page sets
// it up on its own thread through the run's gate, as the system-manager generator and fast tuning
// pages do (the trigger window's RestartForRun). The set-up's writes are steps of the run: ended
// during them, nothing more of the set-up or the run reaches the drive.
class InertiaWithCaptureRun : public InertiaRun {
  public:
    void Start(SimDrive& d) override {
        drive::CQd& qd = *d.qd;
        const TableCaptureSetUp capture;
        ASSERT_EQ(capture.checked.code, scope::kStartOk) << capture.checked.status << capture.checked.message;
        scope::InertiaRunHooks hooks;
        hooks.restartCapture = [this, &qd, capture] {
            std::thread page([&qd, gate = worker_->Gate(), capture] { capture.Through(qd, gate); });
            page.join();
        };
        hooks.captureArmed = [&qd] { return qd.Watch().CaptureState() == drive::CWatchThread::kRunning; };
        StartWith(d, hooks);
    }
};

// The current loop estimator page: Disable is its only way to end a run (its Stop is the same).
class CurrentLoopRun : public InertiaRun {
  public:
    void Start(SimDrive& d) override {
        QuietWatchdog(d);
        drive::CQd& qd = *d.qd;
        worker_ = std::make_unique<drive::CMoveWorker>(d.clock);
        ASSERT_TRUE(worker_->Start(qd, "current loop", [this, &qd](drive::CMoveWorker& w) {
            Told(scope::RunCurrentLoopEstimator(qd, w));
        }));
    }
    void PageStop(drive::CQd& qd) override { drive::DisableTuningMove(qd, *worker_); }
};

// The fast tuning page: its End and its Disable.
class FastTuningRun : public MotionRun {
  public:
    void Start(SimDrive& d) override { StartWith(d, scopetest::SimulatedDriveFastTuningPlan()); }
    bool Ended() override { return !work_->Running(); }
    void PageStop(drive::CQd& qd) override { drive::EndTuningMove(qd, work_->Worker()); }
    void PageDisable(drive::CQd& qd) override { drive::DisableTuningMove(qd, work_->Worker()); }
    void Join() override {
        work_->Worker().Join();
        Told(work_->RunError());
    }

  protected:
    void StartWith(SimDrive& d, scope::CFastTuningWork::Plan plan) {
        QuietWatchdog(d);
        work_ = std::make_unique<scope::CFastTuningWork>(*d.qd, d.clock);
        ASSERT_TRUE(work_->Start(std::move(plan)));
    }
    std::unique_ptr<scope::CFastTuningWork> work_;
};

// The fast tuning page with the long movement: its velocity test asks the page for the capture,
// which the page sets up on its own thread through the run's gate (the trigger window's
// RestartForRun with the worker's gate). The set-up's writes are steps of the run.
class FastTuningWithCaptureRun : public FastTuningRun {
  public:
    void Start(SimDrive& d) override {
        drive::CQd& qd = *d.qd;
        const TableCaptureSetUp capture;
        ASSERT_EQ(capture.checked.code, scope::kStartOk) << capture.checked.status << capture.checked.message;
        scope::CFastTuningWork::Plan plan = scopetest::SimulatedDriveFastTuningPlan();
        plan.moveAllowed = true;
        plan.velocityTest = true;
        plan.parameters = {{"TestProfilePosition", 20000}, {"RefSpeedAmplitude", 10000}};
        plan.reference = 2;
        // The capture's stop goes to the trigger window, no write of the run: only the restart is.
        plan.capture = [this, &qd, capture](bool restart) {
            if (!restart) return;
            std::thread page([&qd, gate = work_->Worker().Gate(), capture] { capture.Through(qd, gate); });
            page.join();
        };
        StartWith(d, std::move(plan));
    }
};

// The resonance estimator page: its End (the worker stopped, then the drive's move ended) and its
// Disable (the worker stopped, then controlword 0: the drive's estimation is left to End).
class ResonanceRun : public MotionRun {
  public:
    void Start(SimDrive& d) override {
        QuietWatchdog(d);
        estimator_ = std::make_unique<scope::CResonanceEstimator>(*d.qd, d.clock);
        ASSERT_TRUE(estimator_->Start(200));
    }
    bool Ended() override { return !estimator_->Running(); }
    void PageStop(drive::CQd& qd) override {
        estimator_->Stop(1000);
        drive::EndMove(qd);
    }
    void PageDisable(drive::CQd& qd) override {
        estimator_->Stop(100);
        qd.WriteCell("controlword", 0);
    }
    void Join() override { Told(estimator_->TakeResult().message); }

  private:
    std::unique_ptr<scope::CResonanceEstimator> estimator_;
};

// The oscilloscope sheet is open: the drive object's stop of a tuning acts only then.
struct SheetOpen : drive::CQdHost {
    bool ScopeSheetOpen() const override { return true; }
};

// The interactive tuning of the motion tuning page, on a drive without system commands: its Stop
// and its Disable.
class InteractiveRun : public MotionRun {
  public:
    ~InteractiveRun() override {
        work_.reset();
        if (qd_ != nullptr) qd_->SetHost(nullptr);
    }
    void Start(SimDrive& d) override {
        QuietWatchdog(d);
        qd_ = d.qd.get();
        qd_->Identity().systemManager = false;
        qd_->SetHost(&host_);
        work_ = std::make_unique<scope::CTuningMotionWork>(*qd_, d.clock);
        ASSERT_EQ(work_->EnterTuningMode(false), 0);
        scope::CTuningMotionWork::Listener listener;
        listener.step = [](int) {};
        listener.say = Teller();
        listener.ended = [](bool) {};
        ASSERT_TRUE(work_->StartInteractive(std::move(listener)));
    }
    bool Ended() override { return !work_->InteractiveRunning(); }
    void PageStop(drive::CQd&) override { work_->Stop(); }
    void PageDisable(drive::CQd& qd) override {
        qd.AbortUpload();
        qd.WriteCell("controlword", 0);
    }
    // The page going away stops whatever is left and joins.
    void Join() override { work_.reset(); }

  private:
    drive::CQd* qd_ = nullptr;
    SheetOpen host_;
    std::unique_ptr<scope::CTuningMotionWork> work_;
};

// The auto tune of the motion tuning page, on a drive without system commands: its start as the page's drive
// call runs it (the drive put in its tuning mode, then the command) through the start's own gate; the drive
// then tunes by itself. Its Stop, and its Disable.
class AutoTuneRun : public MotionRun {
  public:
    ~AutoTuneRun() override {
        Join();
        work_.reset();
        if (qd_ != nullptr) qd_->SetHost(nullptr);
    }
    void Start(SimDrive& d) override {
        QuietWatchdog(d);
        qd_ = d.qd.get();
        // A drive without system commands: the start writes the tuning mode, then the command.
        qd_->Identity().systemManager = false;
        qd_->SetHost(&host_);
        work_ = std::make_unique<scope::CTuningMotionWork>(*qd_, d.clock);
        // Opened before the start's drive call runs, as the page does.
        std::shared_ptr<drive::CMotionGate> gate = qd_->OpenMotionGate("auto tune start");
        thread_ = std::thread([this, gate] {
            work_->StartAutoTune(2, "Auto tune write error", false, gate);
            ended_ = true;
        });
    }
    bool Ended() override { return ended_.load(); }
    void PageStop(drive::CQd&) override { work_->Stop(); }
    void PageDisable(drive::CQd& qd) override {
        qd.AbortUpload();
        qd.WriteCell("controlword", 0);
    }
    void Join() override {
        if (thread_.joinable()) thread_.join();
    }

  private:
    drive::CQd* qd_ = nullptr;
    SheetOpen host_;
    std::unique_ptr<scope::CTuningMotionWork> work_;
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

// The CiA 402 function generator page's run: its capture's set-up, then its start (a profile
// velocity move from another mode), each in a drive call of the page bound to the run's gate,
// which the page opens before either. The set-up's writes are the run's first steps: a Stop or a
// disable during them ends them, and nothing of the set-up or the start follows the ending.
class Cia402GeneratorRun : public MotionRun {
  public:
    ~Cia402GeneratorRun() override { Join(); }
    void Start(SimDrive& d) override {
        drive::CQd& qd = *d.qd;
        clock_ = &d.clock;
        ASSERT_EQ(qd.WriteCell("ModeOfOperation", 1), 0);
        const TableCaptureSetUp capture;
        ASSERT_EQ(capture.checked.code, scope::kStartOk) << capture.checked.status << capture.checked.message;
        drive::CCia402Start start;
        start.applyTo = drive::kApplyProfileVelocity;
        start.noAsk = true;
        start.acceleration = 100000;
        start.deceleration = 100000;
        start.velocity = 3000;
        std::shared_ptr<drive::CMotionGate> gate = qd.OpenMotionGate("function generator start");
        thread_ = std::thread([this, &qd, gate, capture, start] {
            capture.Through(qd, gate);
            // Ended under the set-up: the page goes back to idle, nothing of the start goes out.
            if (gate->IsOpen()) {
                const drive::CMotionGate::Scope run(gate);
                const drive::CStartOutcome outcome = drive::WriteCia402Start(qd, start);
                if (!outcome.cut && !outcome.text.empty()) {
                    Told(outcome.text);
                    qd.WriteCell("controlword", 0);
                }
            }
            ended_ = true;
        });
    }
    bool Ended() override { return ended_.load(); }
    // The page's Stop: the run's writes end and its drive call is over, then the stop worker.
    void PageStop(drive::CQd& qd) override {
        qd.CloseMotionGates();
        Join();
        drive::CMoveWorker stop(*clock_);
        ASSERT_TRUE(stop.Start(qd, "stop", [&qd, tell = Teller()](drive::CMoveWorker& w) {
            drive::RunGeneratorStop(qd, w, drive::Cia402GeneratorStop(qd, drive::kApplyProfileVelocity), 1000,
                                    tell);
        }));
        stop.Join();
    }
    // The page's Disable: every gate closed, the drive disabled, then the run's drive call is over.
    void PageDisable(drive::CQd& qd) override {
        qd.CloseMotionGates();
        qd.DisableDrive();
        Join();
    }
    void Join() override {
        if (thread_.joinable()) thread_.join();
    }

  private:
    platform::Clock* clock_ = nullptr;
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

// The system-manager function generator page's run with its capture: the worker starts the
// command and writes the reference's parameters, then asks the page for the capture, which the
// page sets up on its own thread through the run's gate and reports armed or failed; only then the
// reference. The page's Stop (the stop worker clears the reference) and its Disable.
class SmGeneratorWithCaptureRun : public MotionRun {
  public:
    ~SmGeneratorWithCaptureRun() override { Join(); }
    void Start(SimDrive& d) override {
        QuietWatchdog(d);
        drive::CQd& qd = *d.qd;
        clock_ = &d.clock;
        const TableCaptureSetUp capture;
        ASSERT_EQ(capture.checked.code, scope::kStartOk) << capture.checked.status << capture.checked.message;
        drive::CStimulusStart start;
        start.command = "SYS_CV_TN_FUNCTION_GENERATOR";
        start.parameters = {{"TestProfilePosition", 2000000}, {"TestProfileVelocity", 4000}};
        start.reference = 1;
        drive::CStimulusHooks hooks;
        hooks.startCapture = [this, &qd, capture] {
            page_ = std::thread([this, &qd, gate = worker_->Gate(), capture] {
                capture_ = capture.Through(qd, gate) ? 1 : 2;
            });
        };
        hooks.captureArmed = [this] { return capture_.load() == 1; };
        hooks.captureFailed = [this] { return capture_.load() == 2; };
        hooks.preTriggerPassed = [] { return true; };
        worker_ = std::make_unique<drive::CMoveWorker>(d.clock);
        ASSERT_TRUE(worker_->Start(qd, "stimulus", [this, &qd, start, hooks](drive::CMoveWorker& w) {
            std::string failure, caption;
            drive::RunStimulusStart(qd, w, start, hooks, failure, caption);
            Told(failure);
        }));
    }
    bool Ended() override { return !worker_->Running(); }
    // The page's Stop: the run's writes end and its worker is joined, then the stop worker.
    void PageStop(drive::CQd& qd) override {
        worker_->Fence();
        qd.CloseMotionGates();
        Join();
        drive::CMoveWorker stop(*clock_);
        ASSERT_TRUE(stop.Start(qd, "stop", [&qd, tell = Teller()](drive::CMoveWorker& w) {
            drive::RunGeneratorStop(qd, w, drive::ManagerGeneratorStop(), 1000, tell);
        }));
        stop.Join();
    }
    // The page's Disable: every gate closed, the drive disabled and its command ended, then the joins.
    void PageDisable(drive::CQd& qd) override {
        worker_->Fence();
        qd.CloseMotionGates();
        drive::DisableRun(qd);
        Join();
    }
    void Join() override {
        if (worker_) worker_->Join();
        if (page_.joinable()) page_.join();
    }

  private:
    platform::Clock* clock_ = nullptr;
    std::unique_ptr<drive::CMoveWorker> worker_;
    // The page's side: 0 the capture not set up yet, 1 armed, 2 failed.
    std::atomic<int> capture_{0};
    std::thread page_;
};

const GateWorker kWorkers[] = {
    {"inertia estimator", [] { return std::make_unique<InertiaRun>(); }},
    {"inertia estimator with its capture", [] { return std::make_unique<InertiaWithCaptureRun>(); }},
    {"current loop estimator", [] { return std::make_unique<CurrentLoopRun>(); }},
    {"fast tuning", [] { return std::make_unique<FastTuningRun>(); }},
    {"fast tuning with its capture", [] { return std::make_unique<FastTuningWithCaptureRun>(); }},
    {"resonance estimator", [] { return std::make_unique<ResonanceRun>(); }, 0, false},
    {"interactive tuning", [] { return std::make_unique<InteractiveRun>(); }},
    {"auto tune", [] { return std::make_unique<AutoTuneRun>(); }},
    {"CiA 402 generator with its capture", [] { return std::make_unique<Cia402GeneratorRun>(); }},
    {"system-manager generator with its capture",
     [] { return std::make_unique<SmGeneratorWithCaptureRun>(); }},
};

class TuningGateTable : public ::testing::TestWithParam<size_t> {};

TEST_P(TuningGateTable, StopAtEveryStep) {
    drivetest::GateTable::Run(kWorkers[GetParam()]);
}

INSTANTIATE_TEST_SUITE_P(Workers, TuningGateTable, ::testing::Range<size_t>(0, std::size(kWorkers)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return drivetest::GateWorkerName(kWorkers, info.param);
                         });

}  // namespace
}  // namespace gatetable
