#include "drive/MoveWorker.h"

#include <algorithm>

#include "drive/DriveValueHelpers.h"
#include "drive/MotionGate.h"
#include "drive/Qd.h"
#include "drive/SystemManager.h"
#include "engine/EngineCodes.h"

namespace drive {

namespace {

std::atomic<int> movingWorkers{0};

}  // namespace

CMoveWorker::CMoveWorker(platform::Clock& clock) : clock_(clock) {}

CMoveWorker::~CMoveWorker() {
    Fence();
    Join();
}

bool CMoveWorker::Start(CQd& qd, const std::string& name, std::function<void(CMoveWorker&)> body) {
    if (thread_.IsRunning()) return false;
    // One that ended on its own is joined before the next starts.
    thread_.Join();
    std::shared_ptr<CMotionGate> gate = qd.OpenMotionGate(name);
    {
        std::lock_guard lock(gateMutex_);
        gate_ = gate;
    }
    run_ = true;
    const bool started = thread_.Start(name, [this, gate, body = std::move(body)](platform::StopToken&) {
        const CMotionGate::Scope scope(gate);
        ++movingWorkers;
        body(*this);
        --movingWorkers;
    });
    if (!started) {
        run_ = false;
        gate->Close();
    }
    return started;
}

bool CMoveWorker::Running() const {
    return thread_.IsRunning();
}

bool CMoveWorker::AnyMoving() {
    return movingWorkers.load() > 0;
}

bool CMoveWorker::Run() const {
    if (!run_.load()) return false;
    const std::shared_ptr<CMotionGate> gate = Gate();
    return !gate || gate->IsOpen();
}

std::shared_ptr<CMotionGate> CMoveWorker::Gate() const {
    std::lock_guard lock(gateMutex_);
    return gate_;
}

bool CMoveWorker::Sleep(uint32_t ms) {
    const int64_t end = clock_.NowMs() + ms;
    while (Run()) {
        const int64_t left = end - clock_.NowMs();
        if (left <= 0) return true;
        clock_.SleepMs(static_cast<uint32_t>(std::min<int64_t>(left, kSliceMs)));
    }
    return false;
}

int CMoveWorker::WaitUntil(const std::function<bool()>& done, uint32_t pollMs, uint32_t limitMs) {
    const int64_t end = clock_.NowMs() + limitMs;
    while (Run()) {
        if (done()) return 1;
        if (clock_.NowMs() >= end) return 0;
        if (!Sleep(pollMs)) return -1;
    }
    return -1;
}

bool CMoveWorker::StopWorker(uint32_t maxMs) {
    Fence();
    return thread_.JoinFor(maxMs);
}

std::optional<int> CMoveWorker::Guarded(const std::function<int()>& write) {
    if (!Run()) return std::nullopt;
    // The gate's look is made under the node's lock, right before the write goes out.
    const int rc = write();
    if (rc == engine::engine_code::kWriteWithdrawn) return std::nullopt;
    // A write that failed while the run was being ended failed by that end (a command the closing
    // side ended under it, a gate closed mid-exchange): the run was stopped, it did not fail.
    if (rc != 0 && !Run()) return std::nullopt;
    return rc;
}

void CMoveWorker::Fence() {
    run_ = false;
    if (const std::shared_ptr<CMotionGate> gate = Gate()) gate->Close();
}

void CMoveWorker::Join() {
    thread_.Join();
}

uint32_t EndTuningMove(CQd& qd, CMoveWorker& worker, std::string* text) {
    // Every run's writes end first; the end goes out, then the worker is joined (its waits are
    // slices on its run flag: it ends at once).
    worker.Fence();
    qd.CloseMotionGates();
    const uint32_t rc = EndMove(qd, text);
    worker.Join();
    return rc;
}

uint32_t EndMove(CQd& qd, std::string* text) {
    std::string out;
    const uint32_t rc = qd.SystemManager().ExecuteCommand("SYS_CV_TUNING_MOVE_END", 1, 0, true, &out);
    if (text != nullptr) *text = out;
    if (rc == 0 || rc == CSystemManager::kCancelled) return rc;
    // An end that went unanswered asks nothing more: the end and the disable after it stay pending
    // in the drive layer and go first when the drive answers again (the user is told then that it
    // was stopped late). The closing side waits out one time-out, not the drive's silence.
    if (qd.SystemManager().LastCommandUnanswered()) {
        qd.SystemManager().ForgetRunningCommand();
        return rc;
    }
    const std::optional<int> state = qd.ReadDriveState();
    if (state && *state != kStateOperationEnabled) return rc;
    qd.WriteCell("controlword", 0);
    return rc;
}

int DisableTuningMove(CQd& qd, CMoveWorker& worker) {
    // Every run's writes end first, at once: the disable is the next thing the drive gets, never
    // behind a write the worker had queued.
    worker.Fence();
    qd.CloseMotionGates();
    const int rc = DisableRun(qd);
    worker.Join();
    return rc;
}

int DisableRun(CQd& qd) {
    qd.CloseMotionGates();
    const int rc = qd.WriteCell("controlword", 0);
    CSystemManager& manager = qd.SystemManager();
    if (qd.LastAccessUnanswered() || manager.LookupCommand("SYS_CV_TUNING_MOVE_END") == 0) return rc;
    // The drive's own word decides too: a run's command start that was on the wire as the gates
    // closed is not yet the manager's running command, yet the drive runs it.
    if (manager.CommandValue() != 0 || ReadCommandValue(qd).value_or(0) != 0)
        manager.ExecuteCommand("SYS_CV_TUNING_MOVE_END", 1, 0, true, nullptr);
    return rc;
}

namespace {

// One look of a command wait: the value read, with two failed reads in a row taken as a drive
// that stopped answering.
struct CommandLook {
    const std::function<std::optional<uint32_t>()>& read;
    int failures = 0;
    // 1 the value holds `want`, 0 not, kNoAnswer no answer.
    int Look(bool wantRunning) {
        const std::optional<uint32_t> value = read();
        if (!value) return ++failures >= 2 ? kNoAnswer : 0;
        failures = 0;
        return (*value != 0) == wantRunning ? 1 : 0;
    }
};

int WaitCommand(CMoveWorker& worker, const std::function<std::optional<uint32_t>()>& commandValue,
                bool wantRunning, int looks, uint32_t stepMs) {
    CommandLook look{commandValue};
    for (int i = 0; i <= looks; ++i) {
        if (!worker.Run()) return -1;
        const int seen = look.Look(wantRunning);
        if (seen != 0) return seen;
        if (i == looks) break;
        if (!worker.Sleep(stepMs)) return -1;
    }
    return worker.Run() ? 0 : -1;
}

}  // namespace

int WaitCommandStarted(CMoveWorker& worker, const std::function<std::optional<uint32_t>()>& commandValue) {
    return WaitCommand(worker, commandValue, true, 30, 100);
}

int WaitCommandEnded(CMoveWorker& worker, const std::function<std::optional<uint32_t>()>& commandValue,
                     int endLooks) {
    return WaitCommand(worker, commandValue, false, endLooks, 333);
}

std::optional<uint32_t> ReadCommandValue(CQd& qd) {
    uint32_t value = 0;
    if (qd.ReadCell("SystemManagerCommand", &value) != 0) return std::nullopt;
    return value;
}

CRunEnd EndFailedRun(CQd& qd, CMoveWorker& worker, bool endMove, bool silent) {
    CRunEnd end;
    if (silent) {
        // A drive that went silent mid-move may move on when it answers again: the disable is
        // tried once, unless the page stopped the worker first. Unanswered, it stays pending and
        // disables the drive when it answers again. A pending stop this write sends first is told
        // by the page's own words, not also as a late stop.
        const engine::CLateStopToldHere toldHere;
        bool unanswered = false;
        const std::optional<int> rc = worker.Guarded([&] { return DisableOnce(qd, &unanswered); });
        end.disabled = rc && *rc == 0;
        end.answered = end.disabled;
        // Whatever the drive's command word said last, the pages must not wait on it.
        if (!end.disabled) qd.SystemManager().ForgetRunningCommand();
        return end;
    }
    if (endMove)
        worker.Guarded([&] {
            return static_cast<int>(
                qd.SystemManager().ExecuteCommand("SYS_CV_TUNING_MOVE_END", 1, 0, true, nullptr));
        });
    // The state as it is now: a drive that may still move is disabled, one that cannot say is too.
    const std::optional<int> state = qd.ReadDriveState();
    if (!state || *state == kStateOperationEnabled) {
        const std::optional<int> rc = worker.Guarded([&] { return qd.WriteCell("controlword", 0); });
        end.disabled = rc && *rc == 0;
        if (!state) end.answered = end.disabled;
    }
    return end;
}

int DisableOnce(CQd& qd, bool* silent) {
    const int rc = qd.WriteCell("controlword", 0);
    if (silent != nullptr) *silent = rc != 0 && qd.LastAccessUnanswered();
    return rc;
}

std::string NoAnswerText(bool disabled) {
    return disabled ? "The drive stopped answering; it was disabled."
                    : "The drive stopped answering; the motor could not be stopped from here.";
}

void TellLateStopHere(const std::function<void()>& work) {
    const engine::CLateStopToldHere toldHere;
    work();
}

bool IsNoAnswerText(const std::string& text) {
    return text.rfind("The drive stopped answering", 0) == 0;
}

std::string RunEndText(const std::string& failure, const CRunEnd& end) {
    if (!end.answered) return NoAnswerText(false);
    if (!end.disabled) return failure;
    const bool stop = !failure.empty() && failure.back() == '.';
    return failure + (stop ? " " : ". ") + "The drive was disabled.";
}

}  // namespace drive
