#pragma once
// The motion tuning page's drive work, without a window: the auto tune (the drive put in its
// tuning mode and told to run, then watched until it ends the command) and the interactive tuning
// (a worker that lets the drive tune and writes a fixed set of loop settings). The page runs it
// from its drive calls and shows what it hands back; the owner going away stops whatever runs, so
// that nothing is written after it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "drive/MoveWorker.h"
#include "drive/TuningWatcher.h"
#include "platform/Clock.h"
#include "platform/Messages.h"

namespace drive {
class CMotionGate;
class CQd;
}  // namespace drive

namespace scope {

class CTuningMotionWork {
  public:
    // The interactive worker's wait for the drive's own tuning.
    static constexpr uint32_t kTuningWaitMs = 10000;
    static constexpr uint32_t kTuningPollMs = 300;
    // How long a stopped drive has to end its tuning before it is disabled.
    static constexpr uint32_t kStopRestMs = drive::kStopRestMs;
    static constexpr uint32_t kStopPollMs = 100;
    static constexpr const char* kCaption = "Tuning motion";
    static constexpr const char* kDisabledText =
        "The drive was disabled: the interactive tuning was stopped and nothing more was written.";

    // What the interactive worker hands back, called on the worker.
    struct Listener {
        std::function<void(int progress)> step;            // a step begins (its progress, 5 to 100)
        std::function<void(const std::string& text)> say;  // a text for the user
        std::function<void(bool done)> ended;              // the last call: done when every step ran
    };

    explicit CTuningMotionWork(drive::CQd& qd, platform::Clock& clock = platform::SystemClock());
    // Stops whatever runs (as Stop) and joins.
    ~CTuningMotionWork();
    CTuningMotionWork(const CTuningMotionWork&) = delete;
    CTuningMotionWork& operator=(const CTuningMotionWork&) = delete;

    // ---- auto tune ----
    // Off the window thread: waits for the capture the page restarted (at most 2 s, then its
    // pre-trigger time), saves the mode (a drive without system commands), puts the drive in the
    // tuning mode (disabled first) and writes the command (1 extended, 2 normal). 0 started; 1
    // not, told through the drive object's report (failure: the text of a refused command).
    // kStartCut: whatever ends motion ended the start on the way (its closing side wrote the stop
    // and tells); nothing more of it went out.
    static constexpr int kStartCut = 2;
    // The start's writes go through gate, opened by the caller before the start's drive call runs
    // (none: one is opened here).
    int StartAutoTune(uint32_t command, const std::string& failure, bool systemManager,
                      std::shared_ptr<drive::CMotionGate> gate = nullptr);
    // A command written (or perhaps taken by a silent drive) that nobody watches: the owner stops it.
    bool Unwatched() const { return unwatched_; }
    // On the window thread, once started: the drive's end of the command goes to page.
    bool Watch(platform::WindowHandle page, std::shared_ptr<drive::CMotionGate> gate = nullptr);
    bool Watching() const { return watcher_.Active(); }
    std::string WatchError() const { return watcher_.ErrorText(); }

    // ---- interactive tuning ----
    // Off the window thread: the mode saved, and the drive put in the tuning mode when it is not
    // (the user asked to disable it first). 0 ready; 1 the hardware enable is off (told), the user
    // said no or the mode was not reached.
    int EnterTuningMode(bool systemManager);
    // Starts the worker; a disable of the drive from here on (by anyone, through the drive object)
    // ends it with kDisabledText and without a further write. False when one runs or the thread
    // cannot start.
    bool StartInteractive(Listener listener);
    // Also a run cut by another run's end: its drive's tuning still wants the stop.
    bool InteractiveRunning() const { return worker_.Running() || cut_; }

    // Off the window thread: the worker fenced and joined (nothing it writes comes after), the
    // drive's tuning stopped (the stop value always written, the drive disabled when it does not
    // stop), the watcher joined; a silent drive's disable tried once (kept pending when it goes
    // unanswered). True when the stop went through.
    bool Stop();

  private:
    // A message of this page's own, shown through the drive object so that the window-free build
    // of this worker links.
    void Tell(const std::string& text, int severity);
    void Interactive(drive::CMoveWorker& worker, const Listener& listener, uint64_t mark);

    drive::CQd& qd_;
    platform::Clock& clock_;
    // The command was written and nobody watches it yet.
    std::atomic<bool> unwatched_{false};
    std::atomic<bool> cut_{false};
    // The drive runs system commands (EnterTuningMode's word).
    std::atomic<bool> systemManager_{true};
    drive::CTuningWatcher watcher_;
    // Last: the worker goes first, before anything it uses.
    drive::CMoveWorker worker_;
};

}  // namespace scope
