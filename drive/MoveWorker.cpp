#include "drive/MoveWorker.h"

#include <algorithm>

#include "drive/Qd.h"
#include "drive/SystemManager.h"

namespace drive {

CMoveWorker::CMoveWorker(platform::Clock& clock) : clock_(clock) {}

CMoveWorker::~CMoveWorker() {
    run_ = false;
    Join();
}

bool CMoveWorker::Start(const std::string& name, std::function<void(CMoveWorker&)> body) {
    if (thread_.IsRunning()) return false;
    // One that ended on its own is joined before the next starts.
    thread_.Join();
    run_ = true;
    const bool started =
        thread_.Start(name, [this, body = std::move(body)](platform::StopToken&) { body(*this); });
    if (!started) run_ = false;
    return started;
}

bool CMoveWorker::Running() const {
    return thread_.IsRunning();
}

bool CMoveWorker::Sleep(uint32_t ms) {
    const int64_t end = clock_.NowMs() + ms;
    while (run_) {
        const int64_t left = end - clock_.NowMs();
        if (left <= 0) return true;
        clock_.SleepMs(static_cast<uint32_t>(std::min<int64_t>(left, kSliceMs)));
    }
    return false;
}

int CMoveWorker::WaitUntil(const std::function<bool()>& done, uint32_t pollMs, uint32_t limitMs) {
    const int64_t end = clock_.NowMs() + limitMs;
    while (run_) {
        if (done()) return 1;
        if (clock_.NowMs() >= end) return 0;
        if (!Sleep(pollMs)) return -1;
    }
    return -1;
}

bool CMoveWorker::StopWorker(uint32_t maxMs) {
    run_ = false;
    return thread_.JoinFor(maxMs);
}

std::optional<int> CMoveWorker::Guarded(const std::function<int()>& write) {
    std::lock_guard<std::mutex> lock(gate_);
    if (!run_) return std::nullopt;
    return write();
}

void CMoveWorker::Fence() {
    run_ = false;
    std::lock_guard<std::mutex> lock(gate_);
}

void CMoveWorker::Join() {
    thread_.Join();
}

uint32_t EndTuningMove(CQd& qd, CMoveWorker& worker, std::string* text) {
    // The worker's waits are slices on its run flag: it ends, the join only makes sure.
    if (!worker.StopWorker(1000)) worker.Fence();
    worker.Join();
    std::string out;
    const uint32_t rc = qd.SystemManager().ExecuteCommand("SYS_CV_TUNING_MOVE_END", 1, 0, true, &out);
    if (text != nullptr) *text = out;
    return rc;
}

int DisableTuningMove(CQd& qd, CMoveWorker& worker) {
    // The worker may still be in its step: the disable does not wait for it longer than 100 ms,
    // and it writes nothing once its flag is down.
    worker.StopWorker(100);
    worker.Fence();
    const int rc = qd.WriteCell("controlword", 0);
    worker.Join();
    return rc;
}

int WaitCommandStarted(CMoveWorker& worker, const std::function<uint32_t()>& commandValue) {
    for (int look = 0; look < 30; ++look) {
        if (!worker.Run()) return -1;
        if (commandValue() != 0) return 1;
        if (!worker.Sleep(100)) return -1;
    }
    return worker.Run() ? (commandValue() != 0 ? 1 : 0) : -1;
}

int WaitCommandEnded(CMoveWorker& worker, const std::function<uint32_t()>& commandValue, int endLooks) {
    for (int look = 0; look < endLooks; ++look) {
        if (!worker.Run()) return -1;
        if (commandValue() == 0) return 1;
        if (!worker.Sleep(333)) return -1;
    }
    return worker.Run() ? (commandValue() == 0 ? 1 : 0) : -1;
}

}  // namespace drive
