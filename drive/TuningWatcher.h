#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "drive/Qd.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "platform/Thread.h"

namespace drive {

// Waits, after a page told the drive to run an automatic procedure through
// "TuningRegulatorCommand", until the drive reports it finished, and tells the page with
// kTuningCommandEndMessage (wParam kTuningEndTimedOut when the drive never cleared the command
// within kLimitMs). The page owns the watcher: cancelling (or destroying it) stops and
// joins the worker, so the worker never outlives the page. A read error goes to the page as
// kTuningCommandErrorMessage; the page shows ErrorText(). Made and used on the window thread.
class CTuningWatcher : private platform::MessageSink {
  public:
    static constexpr uint32_t kLimitMs = 10000;
    static constexpr uint32_t kPollMs = 500;

    explicit CTuningWatcher(CQd& qd, platform::Clock& clock = platform::SystemClock());
    ~CTuningWatcher() override;
    CTuningWatcher(const CTuningWatcher&) = delete;
    CTuningWatcher& operator=(const CTuningWatcher&) = delete;

    // Kind "PHASE_DIRECTION" or "TUNING"; any other starts nothing (false), as does a watcher
    // that is already active. With the run's gate, the mode goes back only while the gate is open.
    bool Start(const std::string& kind, platform::WindowHandle page,
               std::shared_ptr<CMotionGate> gate = nullptr);
    // Clears the run flag and joins: no message comes after this returns, and a mode the
    // worker put back is in the drive object's cached state. Also from a drive call's worker
    // while the window thread waits for it.
    void Cancel();
    // Clears the run flag without waiting, before a stop goes out: the worker then leaves the mode
    // alone (the stop path disables first and puts the mode back itself), and a stop it would see
    // taken is not a procedure that ended. Cancel joins afterwards.
    void Halt();
    bool Active() const { return active_; }
    std::string ErrorText() const;
    // Runs on the worker once the wait ends, after the mode went back on the wire.
    void SetOnFinish(std::function<void()> finish) { onFinish_ = std::move(finish); }

  private:
    // A drive without system manager was switched to the tuning mode by the page: the mode saved
    // before goes back once the procedure is over. Decided at the start on the window thread;
    // the worker only writes the mode and reads the display into its own record, which the
    // window thread then stores (the cached cells and flags are the window thread's).
    struct CModeRestore {
        bool displayValid = false;
        int32_t mode = 0;
        std::string displayCell;
        CQd::CModeDisplayReading reading;  // the worker's, until the restored notice
        bool skipped = false;              // halted or silent: the mode is left to the stop path
    };

    void Body(platform::StopToken& token, platform::WindowHandle page, uintptr_t runNumber);
    void OnMessage(const platform::Message& message) override;
    // On the window thread, once the worker is done with the restore.
    void StoreRestoredMode();

    CQd& qd_;
    platform::Clock& clock_;
    std::atomic<bool> run_{false};
    std::atomic<bool> halted_{false};
    std::shared_ptr<CMotionGate> gate_;
    std::atomic<bool> active_{false};
    std::function<void()> onFinish_;
    mutable std::mutex errorMutex_;
    std::string errorText_;
    // Taken under its lock: Cancel may run off the window thread (inside a drive call).
    std::mutex restoreMutex_;
    std::optional<CModeRestore> restore_;
    platform::WindowHandle self_ = 0;
    uintptr_t runNumber_ = 0;  // window thread
    platform::Thread thread_;
};

}  // namespace drive
