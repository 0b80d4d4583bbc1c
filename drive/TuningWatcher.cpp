#include "drive/TuningWatcher.h"

#include <utility>

#include "drive/MoveWorker.h"
#include "foundation/MessageIds.h"

namespace drive {

CTuningWatcher::CTuningWatcher(CQd& qd, platform::Clock& clock) : qd_(qd), clock_(clock) {
    self_ = platform::RegisterSink(this);
}

CTuningWatcher::~CTuningWatcher() {
    Cancel();
    platform::UnregisterSink(self_);
}

bool CTuningWatcher::Start(const std::string& kind, platform::WindowHandle page,
                           std::shared_ptr<CMotionGate> gate) {
    if (kind != "PHASE_DIRECTION" && kind != "TUNING") return false;
    // A run over (its end told) may still be leaving its thread: that one is only joined.
    if (active_) return false;
    thread_.Join();
    StoreRestoredMode();
    {
        std::lock_guard lock(errorMutex_);
        errorText_.clear();
    }
    const CQd::COperationFlags& flags = qd_.Operations();
    if (!qd_.Identity().systemManager && flags.modeSaved) {
        std::lock_guard lock(restoreMutex_);
        restore_ = CModeRestore{qd_.ModeDisplayCell().IsValid(), flags.savedMode, qd_.State().modeCell, {}};
    }
    run_ = true;
    halted_ = false;
    gate_ = std::move(gate);
    active_ = true;
    const uintptr_t runNumber = ++runNumber_;
    if (!thread_.Start(
            "Qd::Thread_TuningRegulatorCommandStop",
            [this, page, runNumber](platform::StopToken& token) { Body(token, page, runNumber); })) {
        run_ = false;
        active_ = false;
        std::lock_guard lock(restoreMutex_);
        restore_.reset();
        return false;
    }
    return true;
}

void CTuningWatcher::Halt() {
    halted_ = true;
    run_ = false;
}

void CTuningWatcher::Cancel() {
    run_ = false;
    thread_.RequestStop();
    thread_.Join();
    StoreRestoredMode();
}

std::string CTuningWatcher::ErrorText() const {
    std::lock_guard lock(errorMutex_);
    return errorText_;
}

void CTuningWatcher::Body(platform::StopToken& token, platform::WindowHandle page, uintptr_t runNumber) {
    uint32_t command = 1;
    const int64_t start = clock_.NowMs();
    // What the page is told is posted once the whole run is over, the mode back included: a page
    // told earlier could start the next run while this one still puts its mode back (and the
    // old mode would land on the new run).
    // (No optional here: g++ 12 takes its engaged pair for uninitialized once it may be reset.)
    unsigned tellMessage = 0;  // 0: nothing to tell
    uintptr_t tellParam = 0;
    bool silent = false;
    for (;;) {
        if (command == 0 || clock_.NowMs() - start >= kLimitMs) {
            tellMessage = foundation::kTuningCommandEndMessage;
            tellParam = command == 0 ? foundation::kTuningEndFinished : foundation::kTuningEndTimedOut;
            break;
        }
        if (!run_.load() || token.StopRequested()) break;
        if (qd_.ReadCell("TuningRegulatorCommand", &command) != 0) {
            {
                // A drive that stopped answering is told in the words every motion page uses.
                std::lock_guard lock(errorMutex_);
                silent = qd_.LastAccessUnanswered();
                errorText_ = silent ? NoAnswerText(false)
                                    : "TuningRegulatorCommand read error (Thread_TuningRegulatorCommandStop)";
            }
            tellMessage = foundation::kTuningCommandErrorMessage;
            break;
        }
        if (token.WaitForStop(kPollMs)) break;
    }
    // The mode goes back even when the page cancelled the watch, unless a stop halted it: then the
    // disable comes first, and the stop path puts the mode back after it. Nor on a drive that went
    // silent: the page's end leaves its disable pending, and a mode change sent now would still
    // reach the drive ahead of it once the drive answers again (a box link holds what it was sent).
    // Likewise when whatever ended motion elsewhere (Drive disable) closed the run's gate before
    // the watch saw the drive's own end: the mode written then would follow that disable.
    if (halted_) tellMessage = 0;
    // Taken, not kept: a gate held past its run would count as open to whatever asks later.
    const CMotionGate::Scope gated(std::move(gate_));
    if (restore_ && (halted_ || silent || CMotionGate::CurrentClosed())) {
        restore_->skipped = true;
    } else if (restore_ && restore_->displayValid &&
               qd_.WriteCell("ModeOfOperation", static_cast<uint32_t>(restore_->mode)) == 0) {
        qd_.AwaitModeDisplay(restore_->displayCell, restore_->mode, &restore_->reading);
    }
    if (restore_) platform::PostMessage(self_, foundation::kTuningModeRestoredMessage, runNumber, 0);
    if (onFinish_) onFinish_();
    active_ = false;
    if (tellMessage != 0) platform::PostMessage(page, tellMessage, tellParam, 0);
}

void CTuningWatcher::OnMessage(const platform::Message& message) {
    // The worker posts this after its last use of the restore record (it may still be
    // finishing); a notice of an earlier run was handled when this run started.
    if (message.msg == foundation::kTuningModeRestoredMessage && message.wParam == runNumber_)
        StoreRestoredMode();
}

void CTuningWatcher::StoreRestoredMode() {
    // A page's stop cancels inside a drive call, on the call's worker, while the window thread
    // serves the worker's notice: the record is taken by one of them, and stored once.
    std::optional<CModeRestore> restore;
    {
        std::lock_guard lock(restoreMutex_);
        restore.swap(restore_);
    }
    if (!restore || restore->skipped) return;
    qd_.StoreModeDisplay(restore->reading);
    qd_.Operations().modeSaved = false;
}

}  // namespace drive
