#pragma once
// Stop at every step: a worker that moves the motor is run once healthy against the simulated
// drive in simulated time, and its writes are its steps 1..N. Then for each k in 0..N and each way
// a user ends a run (the page's Stop, the page's Disable, the main window's Drive disable, the
// drive silent from step k on and back 3 s later) the run is ended right after step k. What the
// drive received decides: after the ending's own writes nothing of the run reaches the drive, the
// drive ends disabled or at rest, and a stop the drive did not get is written first when it
// answers again, told once. The table of each folder's workers runs through GateTable::Run.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "drive/MotionGate.h"
#include "drive/MoveWorker.h"
#include "drive/Qd.h"
#include "engine/SilencedReads.h"
#include "tests/drive/SimDriveFixture.h"

namespace drivetest {

enum class Ending { PageStop, PageDisable, MainDisable, Silent };

inline const char* EndingName(Ending e) {
    switch (e) {
        case Ending::PageStop:
            return "the page's Stop";
        case Ending::PageDisable:
            return "the page's Disable";
        case Ending::MainDisable:
            return "Drive disable of the main window";
        case Ending::Silent:
            return "the drive silent, back after 3 s";
    }
    return "";
}

// A number for the calling thread that no later thread takes again (a thread id may be reused once
// its thread ended, and the closing side's threads start as the run's end).
inline uint64_t ThreadSerial() {
    static std::atomic<uint64_t> next{1};
    thread_local const uint64_t serial = next++;
    return serial;
}

// One worker as its page runs it: started, and ended the ways the page and the main window end it.
class MotionRun {
  public:
    virtual ~MotionRun() = default;
    // Prepares the drive and starts the worker.
    virtual void Start(SimDrive& drive) = 0;
    // The healthy run has ended by itself (endless workers never do).
    virtual bool Ended() = 0;
    // The page's Stop and Disable, as the page runs them off the window thread.
    virtual void PageStop(drive::CQd& qd) = 0;
    virtual void PageDisable(drive::CQd& qd) = 0;
    // Joins whatever is left of the worker.
    virtual void Join() = 0;
    // How often the run told the user itself that the drive stopped answering: a run whose own
    // disable sends the pending stop tells what became of the drive, that stop included.
    size_t ToldSilence() const { return toldSilence_.load(); }

  protected:
    std::function<void(const std::string&)> Teller() {
        return [this](const std::string& text) { Told(text); };
    }
    void Told(const std::string& text) {
        if (drive::IsNoAnswerText(text)) ++toldSilence_;
    }

  private:
    std::atomic<size_t> toldSilence_{0};
};

struct GateWorker {
    const char* name;
    std::function<std::unique_ptr<MotionRun>()> make;
    // Steps of an endless worker's healthy run that the table takes.
    size_t endlessSteps = 0;
    // The page's Disable ends the drive's command too (a page whose End is left to end it: not).
    bool disableEndsCommand = true;
};

// The test name of a worker of a table.
template <size_t N>
std::string GateWorkerName(const GateWorker (&workers)[N], size_t index) {
    std::string name = workers[index].name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class GateTable {
  public:
    // The whole table of one worker: its healthy run, then every step with every ending.
    static void Run(const GateWorker& worker) {
        size_t steps = 0;
        {
            Cell cell;
            cell.drive.Open(SimDescription());
            Watch(cell);
            std::unique_ptr<MotionRun> run = worker.make();
            run->Start(cell.drive);
            if (::testing::Test::HasFatalFailure()) return;
            if (worker.endlessSteps != 0) {
                ASSERT_TRUE(cell.drive.WaitInRealTime([&] {
                    std::lock_guard lock(cell.mutex);
                    return cell.steps >= worker.endlessSteps;
                }));
                run->PageDisable(*cell.drive.qd);
                steps = worker.endlessSteps;
            } else {
                ASSERT_TRUE(cell.drive.WaitInRealTime([&] { return run->Ended(); }));
                std::lock_guard lock(cell.mutex);
                steps = cell.steps;
            }
            run->Join();
            run.reset();
            cell.drive.port->written = nullptr;
            cell.drive.port->beforeRead = nullptr;
            cell.drive.Close();
            ASSERT_GE(steps, 1u) << worker.name << Text(cell.log, 0);
            // The gate is the only way the run writes: the steps counted are all its writes. Only
            // the page's own preparation, on this thread, writes outside a gate.
            for (const Written& w : cell.log)
                EXPECT_TRUE(w.tableThread || !w.gate.empty())
                    << "a write of the run outside its gate: " << w.line << Text(cell.log, 0);
        }
        ::testing::Test::RecordProperty("steps", static_cast<int>(steps));
        for (size_t k = 0; k <= steps; ++k) {
            for (Ending ending :
                 {Ending::PageStop, Ending::PageDisable, Ending::MainDisable, Ending::Silent}) {
                SCOPED_TRACE(std::string(worker.name) + ", ended after step " + std::to_string(k) + " by " +
                             EndingName(ending));
                EndAfter(worker, k, ending);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }

  private:
    // One write the drive received, the run's gate of the thread that wrote it (empty: none), and
    // whether the table's own thread wrote it (the page's preparation, the closing side).
    struct Written {
        std::string line;
        std::string gate;
        bool tableThread = false;
        uint64_t thread = 0;
        std::string name;
        uint32_t value = 0;
        // Written as a stop: a disable, or a write the program tries always (the drive's command
        // ended, a reference set back), on whichever thread serves it.
        bool stop = false;
    };

    // The drive, with the steps of the run (the writes of its threads) counted.
    struct Cell {
        SimDrive drive;
        std::mutex mutex;
        std::condition_variable changed;
        size_t steps = 0;
        size_t endAfter = SIZE_MAX;  // the step after which the run is ended
        bool reached = false;
        bool closed = false;
        bool silentAtEnd = false;
        std::thread::id tableThread = std::this_thread::get_id();
        std::vector<Written> log;
        // The threads other than the table's that read the drive (a run's watchers).
        std::vector<uint64_t> readers;
    };

    // Every write of a thread bound to a gate is a step of the run (the keep-alive's refreshes
    // aside); the writing thread is held right after step endAfter until the ending closed the
    // gates.
    static void Watch(Cell& cell) {
        cell.drive.port->beforeRead = [&cell](const std::string&, uint32_t*) -> std::optional<int> {
            if (std::this_thread::get_id() == cell.tableThread) return std::nullopt;
            std::lock_guard lock(cell.mutex);
            if (std::find(cell.readers.begin(), cell.readers.end(), ThreadSerial()) == cell.readers.end())
                cell.readers.push_back(ThreadSerial());
            return std::nullopt;
        };
        cell.drive.port->written = [&cell](const std::string& name, uint32_t value, int code) {
            const std::shared_ptr<drive::CMotionGate> gate = drive::CMotionGate::Current();
            std::unique_lock lock(cell.mutex);
            cell.log.push_back(
                {name + " " + std::to_string(static_cast<int32_t>(value)) + (code == 0 ? "" : " refused"),
                 gate ? gate->Name() : std::string(), std::this_thread::get_id() == cell.tableThread,
                 ThreadSerial(), name, value,
                 name == "controlword" ? value == 0 : engine::CWritesAlwaysTried::Active()});
            if (!gate || name == "ResetWatchDogTimeOut" || cell.reached) return;
            if (++cell.steps < cell.endAfter) return;
            cell.reached = true;
            if (cell.silentAtEnd) {
                std::string error;
                cell.drive.model->ApplySwitch("no-answer=0:3000", &error);
            }
            cell.changed.notify_all();
            cell.changed.wait(lock, [&] { return cell.closed; });
        };
    }

    static std::vector<Written> Snapshot(Cell& cell) {
        std::lock_guard lock(cell.mutex);
        return cell.log;
    }

    static std::string Text(const std::vector<Written>& log, size_t from) {
        std::string text;
        for (size_t i = from; i < log.size(); ++i)
            text += "\n  " + log[i].line + (log[i].gate.empty() ? "" : " [" + log[i].gate + "]");
        return text;
    }

    static void EndAfter(const GateWorker& worker, size_t k, Ending ending) {
        Cell cell;
        cell.drive.Open(SimDescription());
        drive::CQd& qd = *cell.drive.qd;
        cell.endAfter = k;
        cell.silentAtEnd = ending == Ending::Silent;
        // k 0: ended right after its start (a silent drive from then on).
        if (k == 0) {
            cell.reached = true;
            cell.closed = true;
        }
        Watch(cell);
        std::unique_ptr<MotionRun> run = worker.make();
        run->Start(cell.drive);
        if (::testing::Test::HasFatalFailure()) return;
        if (k == 0 && cell.silentAtEnd) {
            std::string error;
            ASSERT_TRUE(cell.drive.model->ApplySwitch("no-answer=0:3000", &error)) << error;
        }
        if (k != 0) {
            std::unique_lock lock(cell.mutex);
            ASSERT_TRUE(cell.changed.wait_for(lock, std::chrono::seconds(60), [&] { return cell.reached; }));
        }
        // The ending: every gate closed at once, then the closing side's own writes.
        const uint32_t lateBefore = qd.ConnectionWindow().LateStops();
        std::vector<std::string> runGates;
        std::vector<uint64_t> runThreads;
        size_t endedAt = 0;
        const std::vector<std::shared_ptr<drive::CMotionGate>> closed = qd.MotionGates().CloseAllGates();
        {
            std::lock_guard lock(cell.mutex);
            cell.closed = true;
            cell.changed.notify_all();
        }
        // A write the gate admitted before it closed was on the wire already: it ends first.
        qd.MotionGates().Fence();
        {
            std::lock_guard lock(cell.mutex);
            endedAt = cell.log.size();
            runThreads = cell.readers;
            for (const Written& w : cell.log) {
                if (w.gate.empty()) continue;
                runGates.push_back(w.gate);
                if (!w.tableThread) runThreads.push_back(w.thread);
            }
        }
        // What the closing side may write on a thread of the run besides the stops it writes (on
        // the system manager's thread, say): the stops the drive did not get, sent by whichever
        // thread reaches the drive first.
        std::vector<std::pair<std::string, uint32_t>> stopWrites;
        for (const std::shared_ptr<drive::CMotionGate>& gate : closed)
            for (const auto& write : gate->StopWrites()) stopWrites.push_back(write);
        switch (ending) {
            case Ending::PageStop:
            case Ending::Silent:
                run->PageStop(qd);
                break;
            case Ending::PageDisable:
                run->PageDisable(qd);
                break;
            case Ending::MainDisable:
                qd.DisableDrive();
                break;
        }
        run->Join();
        const size_t toldSilence = run->ToldSilence();
        run.reset();
        if (ending == Ending::Silent) {
            // A stop the drive did not get while the ending ran (the closing side's waits may
            // outlast the silence: then its stop simply went through).
            const bool pending = qd.StopPending();
            // Back after 3 s: the first access sends what the drive did not get, then it is told.
            cell.drive.clock.Advance(3500);
            uint32_t word = 0;
            qd.ReadCell("statusword", &word);
            EXPECT_FALSE(qd.StopPending());
            // Told once: by the notice, or by the run that sent the stop as it kept trying.
            const size_t late = qd.ConnectionWindow().LateStops() - lateBefore;
            EXPECT_LE(late, 1u) << "the notice once";
            if (pending) {
                EXPECT_GE(late + toldSilence, 1u) << "told" << Text(Snapshot(cell), 0);
            }
        }
        // Nothing of the run once the ending began, over the next seconds either.
        cell.drive.WaitFor([] { return false; }, 2000);
        cell.drive.port->written = nullptr;
        cell.drive.port->beforeRead = nullptr;
        const std::vector<Written> log = Snapshot(cell);
        for (size_t i = endedAt; i < log.size(); ++i) {
            EXPECT_TRUE(std::find(runGates.begin(), runGates.end(), log[i].gate) == runGates.end())
                << "a write of the run after the ending: " << log[i].line << Text(log, endedAt);
            // Its threads (those that wrote through its gate or read the drive before the ending)
            // write nothing but stops once it ended, under no gate either.
            const bool runThread =
                std::find(runThreads.begin(), runThreads.end(), log[i].thread) != runThreads.end();
            const bool stop =
                log[i].stop || std::find(stopWrites.begin(), stopWrites.end(),
                                         std::make_pair(log[i].name, log[i].value)) != stopWrites.end();
            EXPECT_TRUE(!runThread || stop)
                << "a write of the run's thread after the ending: " << log[i].line << Text(log, endedAt);
        }
        // The keep-alive of the run's command ends with the disable: a refresh after it would
        // keep alive a command the drive must drop.
        bool disabledYet = false;
        for (size_t i = endedAt; i < log.size(); ++i) {
            if (log[i].line == "controlword 0") disabledYet = true;
            EXPECT_FALSE(disabledYet && log[i].line.rfind("ResetWatchDogTimeOut", 0) == 0)
                << "a keep-alive after the disable" << Text(log, endedAt);
        }
        // The page's Disable ends the drive's command.
        if (ending == Ending::PageDisable && worker.disableEndsCommand) {
            EXPECT_EQ(cell.drive.model->ReadValue("SystemManagerCommand").value_or(0), 0) << Text(log, 0);
        }
        EXPECT_FALSE(qd.MotionGates().AnyOpen());
        // Disabled, or stopped as the drive shows it: the target reached after a halt, or the
        // reference and the drive's command back at 0.
        if (cell.drive.Enabled()) {
            const int64_t status = cell.drive.model->ReadValue("statusword").value_or(0);
            const bool halted = (status & 0x400) != 0;
            const bool cleared = cell.drive.model->ReadValue("RefSelector").value_or(1) == 0 &&
                                 cell.drive.model->ReadValue("SystemManagerCommand").value_or(1) == 0;
            EXPECT_TRUE(halted || cleared) << "enabled and not stopped" << Text(log, 0);
        }
        cell.drive.Close();
    }
};

}  // namespace drivetest
