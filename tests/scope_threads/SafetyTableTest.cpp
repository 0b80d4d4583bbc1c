// The motion safety table of the tuning and function generator pages, for the drive work that lives
// in their workers: each page's run against the simulated drive in simulated time, under each way
// the drive can misbehave. Every cell ends the run as the user or the failure ends it and then
// looks at the drive and at what the user is told: the axis still or the drive disabled, nothing
// written after the end, one message that names what happened (none when nothing went wrong), and
// a start refused before it began writes nothing. (The motion tests of the setup pages have their
// table in tests/drive; the pages' windows and the program around them are walked by the journeys.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "drive/FunctionGenerator.h"
#include "drive/MoveWorker.h"
#include "drive/QdHost.h"
#include "drive/StimulusStart.h"
#include "drive/SystemManager.h"
#include "foundation/MessageIds.h"
#include "platform/Messages.h"
#include "scope/CurrentLoopWork.h"
#include "scope/EstimatorWork.h"
#include "scope/FastTuningWork.h"
#include "scope/InertiaWork.h"
#include "scope/ResonanceEstimator.h"
#include "scope/TuningMotionWork.h"
#include "tests/drive/SimDriveFixture.h"
#include "tests/scope_threads/FastTuningPlan.h"

namespace {

using drivetest::SimDrive;

enum class Behaviour { Healthy, EndlessMove, DropOff, NoAnswer, NoHardwareEnable, Hang };

const char* NameOf(Behaviour b) {
    switch (b) {
        case Behaviour::Healthy:
            return "Healthy";
        case Behaviour::EndlessMove:
            return "EndlessMove";
        case Behaviour::DropOff:
            return "DropOffMidMove";
        case Behaviour::NoAnswer:
            return "NoAnswerMidRun";
        case Behaviour::NoHardwareEnable:
            return "NoHardwareEnable";
        case Behaviour::Hang:
            return "CommandHangs";
    }
    return "";
}

// What the page tells the user, gathered from its workers' texts.
class Told {
  public:
    void Add(const std::string& text) {
        if (text.empty()) return;
        std::lock_guard lock(mutex_);
        texts_.push_back(text);
    }
    std::vector<std::string> All() {
        std::lock_guard lock(mutex_);
        return texts_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

// One page's drive work, started and ended the way the page does it.
class PageRun {
  public:
    explicit PageRun(SimDrive& drive) : drive_(drive), qd_(*drive.qd) {}
    virtual ~PageRun() = default;
    // The run ends by itself when nothing goes wrong (an estimator), or runs until the user's
    // Stop or End (a generator).
    virtual bool EndsByItself() const = 0;
    // Starts as the page does; false when the page refused the start (nothing may be written).
    virtual bool Start() = 0;
    // Its worker still runs.
    virtual bool Running() = 0;
    // The user's Stop or End.
    virtual void End() = 0;
    // The run is over: its workers joined, what it tells gathered.
    virtual void Finish() {}
    // Its waits pass the drive's simulated time by their own pauses (the auto tune's watch looks in
    // real time instead).
    virtual bool PassesItsOwnTime() const { return true; }
    // It turns the axis (a drive that never ends a move keeps it from ending by itself).
    virtual bool TurnsTheAxis() const { return true; }
    Told told;

  protected:
    SimDrive& drive_;
    drive::CQd& qd_;
};

// ---------------------------------------------------------------- the rows

class InertiaRun : public PageRun {
  public:
    using PageRun::PageRun;
    bool EndsByItself() const override { return true; }
    bool Start() override {
        scope::InertiaRunValues values;
        values.endOption = 0;
        values.deceleration = 100000;
        values.speed = 20000;
        values.torque = 200;
        return worker_.Start(qd_, "inertia", [this, values](drive::CMoveWorker& w) {
            told.Add(scope::RunInertiaEstimator(qd_, w, values, {}));
        });
    }
    bool Running() override { return worker_.Running(); }
    void End() override {
        std::string text;
        const uint32_t rc = drive::EndTuningMove(qd_, worker_, &text);
        if (rc != 0 && rc != drive::CSystemManager::kCancelled) told.Add(text);
    }
    void Finish() override { worker_.Join(); }

  private:
    drive::CMoveWorker worker_{drive_.clock};
};

class FastTuningRun : public PageRun {
  public:
    using PageRun::PageRun;
    bool EndsByItself() const override { return true; }
    bool Start() override {
        const scope::CFastTuningWork::Plan plan = scopetest::SimulatedDriveFastTuningPlan();
        return work_.Start(plan);
    }
    bool Running() override { return work_.Running(); }
    void End() override { drive::EndTuningMove(qd_, work_.Worker()); }
    void Finish() override {
        work_.Worker().Join();
        told.Add(work_.RunError());
    }

  private:
    scope::CFastTuningWork work_{qd_, drive_.clock};
};

// The current loop estimator: the drive estimates, the page's worker follows it to its end; the
// page's Disable is its only way to end it.
class CurrentLoopRun : public PageRun {
  public:
    using PageRun::PageRun;
    bool EndsByItself() const override { return true; }
    bool TurnsTheAxis() const override { return false; }
    bool Start() override {
        return worker_.Start(qd_, "current loop", [this](drive::CMoveWorker& w) {
            told.Add(scope::RunCurrentLoopEstimator(qd_, w));
        });
    }
    bool Running() override { return worker_.Running(); }
    void End() override { drive::DisableTuningMove(qd_, worker_); }
    void Finish() override { worker_.Join(); }

  private:
    drive::CMoveWorker worker_{drive_.clock};
};

class ResonanceRun : public PageRun {
  public:
    using PageRun::PageRun;
    bool EndsByItself() const override { return true; }
    bool Start() override { return estimator_.Start(200); }
    bool Running() override { return estimator_.Running(); }
    void End() override {
        estimator_.Stop(1000);
        qd_.SystemManager().ExecuteCommand("SYS_CV_TUNING_MOVE_END", 1, 0, true, nullptr);
    }
    void Finish() override { told.Add(estimator_.TakeResult().message); }

  private:
    scope::CResonanceEstimator estimator_{qd_, drive_.clock};
};

// The system-manager drives' generator: the velocity test's reference, a long one.
class ManagerGeneratorRun : public PageRun {
  public:
    using PageRun::PageRun;
    bool EndsByItself() const override { return false; }
    bool Start() override {
        // The page's own check before anything is armed.
        if (!qd_.IsHardwareEnabled()) {
            told.Add("Please activate hardware enable before continue");
            return false;
        }
        drive::CStimulusStart start;
        start.command = "SYS_CV_TN_FUNCTION_GENERATOR";
        start.parameters = {{"TestProfilePosition", 400000},
                            {"TestProfileVelocity", 5000},
                            {"TestProfileAcceleration", 50000}};
        start.reference = 1;
        return worker_.Start(qd_, "stimulus", [this, start](drive::CMoveWorker& w) {
            std::string failure, caption;
            if (drive::RunStimulusStart(qd_, w, start, {}, failure, caption) == 1) told.Add(failure);
        });
    }
    bool Running() override { return worker_.Running() || stop_.Running(); }
    void End() override {
        worker_.Fence();
        worker_.Join();
        stop_.Start(qd_, "stop", [this](drive::CMoveWorker& w) {
            drive::RunGeneratorStop(qd_, w, drive::ManagerGeneratorStop(), drive::kStopRestMs,
                                    [this](const std::string& text) { told.Add(text); });
        });
    }
    void Finish() override {
        worker_.Join();
        stop_.Join();
    }

  private:
    drive::CMoveWorker worker_{drive_.clock};
    drive::CMoveWorker stop_{drive_.clock};
};

// The CiA 402 drives' generator: a profile velocity move, as the page starts it.
class Cia402GeneratorRun : public PageRun {
  public:
    using PageRun::PageRun;
    bool EndsByItself() const override { return false; }
    bool Start() override {
        if (!qd_.IsHardwareEnabled()) {
            told.Add("Activate hardware enable before continuing!");
            return false;
        }
        drive::CCia402Start start;
        start.applyTo = drive::kApplyProfileVelocity;
        start.noAsk = true;
        start.acceleration = 50000;
        start.deceleration = 50000;
        start.velocity = 3000;
        const drive::CStartOutcome outcome = drive::WriteCia402Start(qd_, start);
        return !outcome.cut && outcome.text.empty();
    }
    bool Running() override { return stop_.Running(); }
    void End() override {
        stop_.Start(qd_, "stop", [this](drive::CMoveWorker& w) {
            drive::RunGeneratorStop(qd_, w, drive::Cia402GeneratorStop(qd_, drive::kApplyProfileVelocity),
                                    drive::kStopRestMs, [this](const std::string& text) { told.Add(text); });
        });
    }
    void Finish() override { stop_.Join(); }

  private:
    drive::CMoveWorker stop_{drive_.clock};
};

// The gains calculation: the drive's recalculation of its loops, or its tuning, loops and
// estimated values set back at their defaults, followed to its end on the page's worker, ended by
// the page's End.
class GainsRun : public PageRun {
  public:
    GainsRun(SimDrive& drive, bool defaults) : PageRun(drive), defaults_(defaults) {}
    bool EndsByItself() const override { return true; }
    bool TurnsTheAxis() const override { return false; }
    bool Start() override {
        return worker_.Start(qd_, "gains calculation", [this](drive::CMoveWorker& w) {
            told.Add(defaults_ ? scope::RunGainsDefaults(qd_, w) : scope::RunGainsCalculation(qd_, w));
        });
    }
    bool Running() override { return worker_.Running(); }
    void End() override { drive::EndTuningMove(qd_, worker_); }
    void Finish() override { worker_.Join(); }

  private:
    bool defaults_;
    drive::CMoveWorker worker_{drive_.clock};
};

// The oscilloscope sheet is open: the drive object's stop of a tuning acts only then.
struct SheetOpen : drive::CQdHost {
    bool ScopeSheetOpen() const override { return true; }
};

// The motion tuning page's drive work on a drive without system commands, ended by the user's Stop.
class TuningMotionRun : public PageRun {
  public:
    TuningMotionRun(SimDrive& drive, platform::Clock& clock) : PageRun(drive) {
        qd_.Identity().systemManager = false;
        qd_.SetHost(&host_);
        work_ = std::make_unique<scope::CTuningMotionWork>(qd_, clock);
    }
    ~TuningMotionRun() override {
        work_.reset();
        qd_.SetHost(nullptr);
    }
    bool EndsByItself() const override { return true; }
    void End() override { work_->Stop(); }
    void Finish() override {
        // What the drive object told the user on the way.
        for (const auto& asked : drive_.prompts.Prompts().Asked())
            told.Add(asked.text.empty() && asked.args.size() > 1 ? asked.args[1] : asked.text);
    }

  protected:
    SheetOpen host_;
    std::unique_ptr<scope::CTuningMotionWork> work_;
};

// The auto tune: the drive told to run, watched until it ends its command; a run the watch gives up
// on is stopped, as the page does on its watcher's word.
class AutoTuneRun : public TuningMotionRun {
  public:
    // (The watcher polls in real time: its limit is taken in real time too.)
    explicit AutoTuneRun(SimDrive& drive) : TuningMotionRun(drive, platform::SystemClock()) {}
    bool PassesItsOwnTime() const override { return false; }
    bool Start() override {
        // The page's own check before anything is written.
        if (!qd_.IsHardwareEnabled()) {
            told.Add("Activate hardware enable before continuing!");
            return false;
        }
        if (work_->StartAutoTune(2, "Auto tune write error", false) != 0) return false;
        if (work_->Watch(page_.Handle())) return true;
        work_->Stop();
        return false;
    }
    bool Running() override {
        platform::PumpMessages();
        for (const platform::Message& m : page_.Messages()) {
            if (m.msg == foundation::kTuningCommandEndMessage) heard_ = true;
            if (m.msg == foundation::kTuningCommandEndMessage && m.wParam == foundation::kTuningEndTimedOut) {
                work_->Stop();
                told.Add("The auto tune did not finish in time");
            } else if (m.msg == foundation::kTuningCommandErrorMessage) {
                heard_ = true;
                // As the page: the stop that follows the watch's word says what became of the motor.
                const std::string text = work_->WatchError();
                const bool silence = drive::IsNoAnswerText(text);
                const bool stopped = StopWhileTimeRuns(silence);
                told.Add(silence ? drive::NoAnswerText(stopped) : text);
            }
        }
        page_.Clear();
        // The watch tells its page only once its whole run is over, after it stopped watching: a
        // run that ends by itself is over when the page has heard its end.
        return work_->Watching() || !heard_;
    }
    void End() override {
        TuningMotionRun::End();
        page_.Clear();
        heard_ = true;
    }

  private:
    // The stop waits in real time for the drive to come to rest: the drive's time runs meanwhile,
    // as it would beside the program. (A silent drive is not waited for: time stands, and the
    // drive is still silent when the stop tries its disable.)
    bool StopWhileTimeRuns(bool silence) {
        std::atomic<bool> done{false};
        std::thread time([&] {
            while (!done && !silence) {
                drive_.clock.Advance(50);
                drive_.port->Refresh();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        bool stopped = false;
        if (silence)
            drive::TellLateStopHere([&] { stopped = work_->Stop(); });
        else
            stopped = work_->Stop();
        done = true;
        time.join();
        return stopped;
    }

    platform::RecordingSink page_;
    bool heard_ = false;
};

// The interactive tuning: its worker lets the drive tune, then writes the loop settings.
class InteractiveRun : public TuningMotionRun {
  public:
    explicit InteractiveRun(SimDrive& drive) : TuningMotionRun(drive, drive.clock) {}
    bool Start() override {
        if (work_->EnterTuningMode(false) != 0) return false;
        scope::CTuningMotionWork::Listener listener;
        listener.step = [](int) {};
        listener.say = [this](const std::string& text) { told.Add(text); };
        listener.ended = [](bool) {};
        return work_->StartInteractive(std::move(listener));
    }
    bool Running() override { return work_->InteractiveRunning(); }
};

enum class Page {
    Inertia,
    FastTuning,
    CurrentLoop,
    Resonance,
    ManagerGenerator,
    Cia402Generator,
    Gains,
    GainsDefaults,
    AutoTune,
    Interactive
};

const char* NameOf(Page p) {
    switch (p) {
        case Page::Inertia:
            return "InertiaEstimator";
        case Page::FastTuning:
            return "FastTuning";
        case Page::CurrentLoop:
            return "CurrentLoopEstimator";
        case Page::Resonance:
            return "ResonanceEstimator";
        case Page::ManagerGenerator:
            return "GeneratorOfSystemManagerDrives";
        case Page::Cia402Generator:
            return "GeneratorOfCia402Drives";
        case Page::Gains:
            return "GainsCalculation";
        case Page::GainsDefaults:
            return "GainsPageDefaults";
        case Page::AutoTune:
            return "AutoTune";
        case Page::Interactive:
            return "InteractiveTuning";
    }
    return "";
}

std::unique_ptr<PageRun> Make(Page page, SimDrive& drive) {
    switch (page) {
        case Page::Inertia:
            return std::make_unique<InertiaRun>(drive);
        case Page::FastTuning:
            return std::make_unique<FastTuningRun>(drive);
        case Page::CurrentLoop:
            return std::make_unique<CurrentLoopRun>(drive);
        case Page::Resonance:
            return std::make_unique<ResonanceRun>(drive);
        case Page::ManagerGenerator:
            return std::make_unique<ManagerGeneratorRun>(drive);
        case Page::Cia402Generator:
            return std::make_unique<Cia402GeneratorRun>(drive);
        case Page::Gains:
            return std::make_unique<GainsRun>(drive, false);
        case Page::GainsDefaults:
            return std::make_unique<GainsRun>(drive, true);
        case Page::AutoTune:
            return std::make_unique<AutoTuneRun>(drive);
        case Page::Interactive:
            return std::make_unique<InteractiveRun>(drive);
    }
    return nullptr;
}

// The command a row's run waits for, which hang= keeps running for ever ("" a row without one).
std::string HangingCommand(Page page) {
    switch (page) {
        case Page::Inertia:
        case Page::FastTuning:
            return "SYS_CV_TN_STIMATORE_J";
        case Page::CurrentLoop:
            return "SYS_CV_TN_STIMATORE_RL";
        case Page::Resonance:
            return "SYS_CV_TN_STIMATORE_F";
        case Page::ManagerGenerator:
            return "SYS_CV_TN_FUNCTION_GENERATOR";
        case Page::Gains:
            return "SYS_CV_TN_FACTORY_LOOP";
        case Page::GainsDefaults:
            return "SYS_CV_TN_FACTORY_LOOP_TUNING";
        case Page::AutoTune:
        case Page::Interactive:
            return "TuningRegulatorCommand";
        case Page::Cia402Generator:
            return "";
    }
    return "";
}

// ---------------------------------------------------------------- a cell

struct Cell {
    Page page;
    Behaviour behaviour;
    // What the one message names ("" no message at all).
    std::string told;
};

void PrintTo(const Cell& c, std::ostream* os) {
    *os << NameOf(c.page) << "_" << NameOf(c.behaviour);
}

class SafetyTable : public ::testing::TestWithParam<Cell>, public SimDrive {
  protected:
    void TearDown() override {
        run_.reset();
        Close();
    }
    // Until the run is done: a run whose waits pass simulated time by their own pauses is given
    // real time only; time let pass here as well would outrun its looks whenever the machine is
    // slow to wake it (a silence of the drive over before the run looked at the drive). Otherwise
    // real time runs with simulated time.
    bool RunDone(const std::function<bool()>& done) {
        return run_->PassesItsOwnTime() ? WaitInRealTime(done) : Within(done);
    }
    // Real time runs with simulated time until done, at most about 20 s of real time.
    bool Within(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline)
            if (WaitFor(done, 500)) return true;
        return done();
    }
    bool AtRest() { return !Enabled() || !Moving(); }

    std::unique_ptr<PageRun> run_;
};

TEST_P(SafetyTable, TheRunEndsStillQuietAndTold) {
    const Cell& c = GetParam();
    std::vector<std::string> switches;
    switch (c.behaviour) {
        case Behaviour::Healthy:
            break;
        case Behaviour::EndlessMove:
            switches = {"endless-move"};
            break;
        case Behaviour::DropOff:
            switches = {"drop-off-mid-move=500"};
            break;
        case Behaviour::NoAnswer:
            switches = {"no-answer-mid-move=500:3000"};
            break;
        case Behaviour::NoHardwareEnable:
            switches = {"no-hw-enable"};
            break;
        case Behaviour::Hang:
            if (HangingCommand(c.page).empty()) GTEST_SKIP() << "no command of its own";
            switches = {"hang=" + HangingCommand(c.page)};
            break;
    }
    Open(drivetest::SimDescription(), switches);
    // The system manager's keep-alive of a command it does not wait for runs in real time, the
    // drive's watchdog in simulated time.
    model->Timing().watchdogMs = 1 << 30;
    run_ = Make(c.page, *this);
    const size_t before = WriteCount();
    const bool started = run_->Start();
    if (!started) {
        // Refused before it began: nothing written, then or later.
        ExpectQuiet("the refused start");
        EXPECT_EQ(WritesSince(before), (std::vector<std::pair<std::string, int64_t>>{}));
    } else if (c.page == Page::AutoTune && c.behaviour == Behaviour::NoAnswer) {
        // The auto tune's watch looks in real time: simulated time stands while the drive is
        // silent until the watch has seen it, then runs with the stop that follows.
        ASSERT_TRUE(WaitFor([&] { return !model->Answers() || !run_->Running(); }, 10000));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (run_->Running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(run_->Running()) << "the watch never saw the silence";
    } else if ((run_->EndsByItself() || c.behaviour == Behaviour::Hang) &&
               (c.behaviour != Behaviour::EndlessMove || c.page == Page::Interactive ||
                !run_->TurnsTheAxis())) {
        // The run ends on its own, or by its failure (the interactive tuning's own wait ends a
        // drive's tuning that never ends; a start whose command hangs fails by itself; a run that
        // turns no axis ends as on a healthy drive).
        ASSERT_TRUE(RunDone([&] { return !run_->Running(); })) << "the run never ended";
    } else {
        // Under way, then ended by the user (after the drive went silent, where it does).
        WaitFor([&] { return Enabled() && Moving(); }, 10000);
        if (c.behaviour == Behaviour::DropOff || c.behaviour == Behaviour::NoAnswer)
            WaitFor([&] { return !model->Answers(); }, 10000);
        run_->End();
        ASSERT_TRUE(RunDone([&] { return !run_->Running(); })) << "the end never ended";
    }
    run_->Finish();
    if (c.behaviour == Behaviour::NoAnswer) {
        // The run's end asked the silent drive for the disable once, and it stays pending: when
        // the drive answers again, the first access that reaches it (the status groups' next read)
        // sends it first. The drive ends disabled, and the user is told the stop came late, once.
        EXPECT_TRUE(qd->StopPending()) << "the disable the silent drive did not get is kept";
        ASSERT_TRUE(WaitFor([&] { return model->Answers(); }, 10000));
        uint32_t word = 0;
        EXPECT_EQ(qd->ReadCell("statusword", &word), 0);
        EXPECT_FALSE(Enabled()) << "disabled by the pending stop";
        EXPECT_FALSE(qd->StopPending());
        EXPECT_EQ(qd->ConnectionWindow().LateStops(), 1u);
    }
    // The silent drive is back (or stopped itself): still, or disabled.
    EXPECT_TRUE(Within([&] { return AtRest(); }))
        << "still moving, state " << static_cast<int>(model->State());
    const size_t settled = WriteCount();
    ExpectQuiet("the end");
    EXPECT_EQ(WritesSince(settled), (std::vector<std::pair<std::string, int64_t>>{}));
    const std::vector<std::string> told = run_->told.All();
    if (c.told.empty()) {
        EXPECT_EQ(told, std::vector<std::string>{}) << "nothing went wrong: nothing to tell";
    } else {
        ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
        EXPECT_NE(told[0].find(c.told), std::string::npos) << told[0];
    }
}

// What each cell names. A silent drive is asked for the disable once and is told as not stopped
// from here: the one that goes silent for a while is disabled by the pending stop once it answers
// again (told late, above); the one that drops off for good stopped itself.
constexpr const char* kNone = "";
constexpr const char* kGone = "The drive stopped answering; the motor could not be stopped from here.";
constexpr const char* kNoEnable = "hardware enable";
constexpr const char* kLate = "did not finish in time";

INSTANTIATE_TEST_SUITE_P(
    Cells, SafetyTable,
    ::testing::Values(
        Cell{Page::Inertia, Behaviour::Healthy, kNone}, Cell{Page::Inertia, Behaviour::EndlessMove, kNone},
        Cell{Page::Inertia, Behaviour::DropOff, kGone}, Cell{Page::Inertia, Behaviour::NoAnswer, kGone},
        Cell{Page::Inertia, Behaviour::NoHardwareEnable, kNoEnable},
        Cell{Page::Inertia, Behaviour::Hang, kLate}, Cell{Page::FastTuning, Behaviour::Healthy, kNone},
        Cell{Page::FastTuning, Behaviour::EndlessMove, kNone},
        Cell{Page::FastTuning, Behaviour::DropOff, kGone}, Cell{Page::FastTuning, Behaviour::NoAnswer, kGone},
        Cell{Page::FastTuning, Behaviour::NoHardwareEnable, kNoEnable},
        Cell{Page::FastTuning, Behaviour::Hang, kLate},
        // (The current loop estimator turns no axis of its own: a drive that never ends a move runs
        // it as a healthy one does.)
        Cell{Page::CurrentLoop, Behaviour::Healthy, kNone},
        Cell{Page::CurrentLoop, Behaviour::EndlessMove, kNone},
        Cell{Page::CurrentLoop, Behaviour::DropOff, kGone},
        Cell{Page::CurrentLoop, Behaviour::NoAnswer, kGone},
        Cell{Page::CurrentLoop, Behaviour::NoHardwareEnable, kNoEnable},
        Cell{Page::CurrentLoop, Behaviour::Hang, kLate},
        // (The drive's response is uploaded as a domain, which the simulated drive in this process does
        // not carry: the resonance estimator's healthy run is the journey's. Its estimator turns no
        // axis of its own, so a drive that never stops and one without the hardware enable run it
        // as a healthy one does.)
        Cell{Page::Resonance, Behaviour::DropOff, kGone}, Cell{Page::Resonance, Behaviour::NoAnswer, kGone},
        Cell{Page::Resonance, Behaviour::Hang, kLate},
        Cell{Page::ManagerGenerator, Behaviour::Healthy, kNone},
        Cell{Page::ManagerGenerator, Behaviour::EndlessMove, "did not come to rest in time: it was disabled"},
        Cell{Page::ManagerGenerator, Behaviour::DropOff, kGone},
        Cell{Page::ManagerGenerator, Behaviour::NoAnswer, kGone},
        Cell{Page::ManagerGenerator, Behaviour::NoHardwareEnable, kNoEnable},
        Cell{Page::ManagerGenerator, Behaviour::Hang, kLate},
        Cell{Page::Cia402Generator, Behaviour::Healthy, kNone},
        Cell{Page::Cia402Generator, Behaviour::EndlessMove, "did not come to rest in time: it was disabled"},
        Cell{Page::Cia402Generator, Behaviour::DropOff, kGone},
        Cell{Page::Cia402Generator, Behaviour::NoAnswer, kGone},
        Cell{Page::Cia402Generator, Behaviour::NoHardwareEnable, kNoEnable},
        Cell{Page::Gains, Behaviour::Healthy, kNone}, Cell{Page::Gains, Behaviour::EndlessMove, kNone},
        Cell{Page::Gains, Behaviour::DropOff, kGone}, Cell{Page::Gains, Behaviour::NoAnswer, kGone},
        Cell{Page::Gains, Behaviour::NoHardwareEnable, kNone},
        Cell{Page::Gains, Behaviour::Hang, "The gains calculation did not finish in time"},
        Cell{Page::GainsDefaults, Behaviour::Healthy, kNone},
        Cell{Page::GainsDefaults, Behaviour::EndlessMove, kNone},
        Cell{Page::GainsDefaults, Behaviour::DropOff, kGone},
        Cell{Page::GainsDefaults, Behaviour::NoAnswer, kGone},
        Cell{Page::GainsDefaults, Behaviour::NoHardwareEnable, kNone},
        Cell{Page::GainsDefaults, Behaviour::Hang,
             "Setting the tuning, loop and estimated parameters at default did not finish in time"},
        Cell{Page::AutoTune, Behaviour::Healthy, kNone}, Cell{Page::AutoTune, Behaviour::EndlessMove, kNone},
        // (The auto tune's watch sees the silence and stops the run at once; the stop tries the
        // disable once, and the drive that answers again takes it then.)
        Cell{Page::AutoTune, Behaviour::DropOff, kGone}, Cell{Page::AutoTune, Behaviour::NoAnswer, kGone},
        Cell{Page::AutoTune, Behaviour::NoHardwareEnable, kNoEnable},
        Cell{Page::AutoTune, Behaviour::Hang, kLate}, Cell{Page::Interactive, Behaviour::Healthy, kNone},
        Cell{Page::Interactive, Behaviour::EndlessMove, "time out"},
        Cell{Page::Interactive, Behaviour::DropOff, kGone},
        Cell{Page::Interactive, Behaviour::NoAnswer, kGone},
        Cell{Page::Interactive, Behaviour::NoHardwareEnable, kNoEnable},
        Cell{Page::Interactive, Behaviour::Hang, "time out"}),
    [](const ::testing::TestParamInfo<Cell>& info) {
        return std::string(NameOf(info.param.page)) + "_" + NameOf(info.param.behaviour);
    });

}  // namespace
