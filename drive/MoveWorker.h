#pragma once
// The worker of a tuning page that moves the motor, and the End and Disable buttons such pages
// share. A worker never outlives its page: every wait it makes is cut in slices of 10 ms, each a
// look at its run flag, so clearing the flag ends it promptly; StopWorker waits a bound, and the
// page's destruction joins. Workers report by posting to the page, never by a window of their own.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/Thread.h"

namespace drive {

class CQd;
class CMotionGate;

class CMoveWorker {
  public:
    static constexpr uint32_t kSliceMs = 10;

    explicit CMoveWorker(platform::Clock& clock = platform::SystemClock());
    // Clears the run flag and joins.
    ~CMoveWorker();
    CMoveWorker(const CMoveWorker&) = delete;
    CMoveWorker& operator=(const CMoveWorker&) = delete;

    // Opens the run's motion gate on the drive object (drive/MotionGate.h), sets the run flag and
    // starts the body, whose every write goes through that gate. False when a worker is held
    // already (one that ended on its own is joined first) or the thread cannot start.
    bool Start(CQd& qd, const std::string& name, std::function<void(CMoveWorker&)> body);
    // A worker is held: started, not yet ended.
    bool Running() const;
    // Some worker of the program is moving a motor now (its body has begun and not yet ended):
    // the commands that reset the drive wait until it has.
    static bool AnyMoving();

    // For the body: the run flag, down once the page stopped the worker or anything closed its
    // gate.
    bool Run() const;
    // For the body: the page itself stopped the worker (its Stop, End, Disable or its end), as
    // against a gate closed from elsewhere (the main window's Drive disable, a lost drive).
    bool StopAsked() const { return !run_.load(); }
    // For the body: a write that tells apart "not sent" from a failure. It runs only while the
    // run goes on (none: it was not run, the gate took it back before it reached the wire, or it
    // failed while the run was being ended).
    // Every other write of the body goes through the gate all the same.
    std::optional<int> Guarded(const std::function<int()>& write);
    // The run's gate (none before the first start).
    std::shared_ptr<CMotionGate> Gate() const;
    // For the body: waits ms in slices; false when the run flag was cleared meanwhile.
    bool Sleep(uint32_t ms);
    // For the body: waits until done() holds, looking every pollMs (in slices of 10 ms) for at most
    // limitMs. 1 done, 0 the limit passed, -1 the run flag was cleared.
    int WaitUntil(const std::function<bool()>& done, uint32_t pollMs, uint32_t limitMs);
    platform::Clock& Clock() { return clock_; }

    // Clears the run flag and waits at most maxMs for the worker to end; true when no worker is
    // left (then it is joined). On false the page must not go on as if it had ended: it disables
    // the drive and joins.
    bool StopWorker(uint32_t maxMs);
    // Waits for the body to end, however long: after StopWorker or Fence that is at once (its
    // waits are all cut in slices), else when the body ends by itself.
    void Join();
    // Clears the run flag and closes the run's gate: after this the worker writes nothing more,
    // even while it is still finishing its step (a write already on the wire ends before any
    // write of the caller's reaches the drive).
    void Fence();

  private:
    platform::Clock& clock_;
    std::atomic<bool> run_{false};
    mutable std::mutex gateMutex_;
    std::shared_ptr<CMotionGate> gate_;
    platform::Thread thread_;
};

// How long an axis given its stop has to come to rest before the drive is disabled, where the
// page gives no time of its own: an axis that does not stop turns on no longer than this.
constexpr uint32_t kStopRestMs = 1000;

// Ends the drive's tuning move: "SYS_CV_TUNING_MOVE_END" run quietly, its write a stop (tried on
// the wire whatever became of the last exchange). An end the drive refused is followed by a
// disable while the axis may still move (enabled, or its state unknown). An end that went
// unanswered is left pending with the disable after it (they go first when the drive answers
// again): one time-out, nothing more. The command's result; its text in *text when given.
uint32_t EndMove(drive::CQd& qd, std::string* text = nullptr);

// The End button of a tuning page: the worker stopped (1000 ms, then joined), then EndMove.
uint32_t EndTuningMove(drive::CQd& qd, CMoveWorker& worker, std::string* text = nullptr);

// The Disable button: every run's gate closed at once, "controlword" 0, the drive's command
// ended when one runs, then the worker joined. The write's result; the page reports a failure
// ("Error writing Controlword"). Both run off the window thread (the page's drive call).
int DisableTuningMove(drive::CQd& qd, CMoveWorker& worker);
// The disable of a closing side, after it closed the gates: "controlword" 0, then the drive's
// tuning or estimator command ended when one runs (a disabled drive must not take the run up
// again). The write's result.
int DisableRun(drive::CQd& qd);

// The waits of a worker on a system-manager command it started without waiting: commandValue
// reads "SystemManagerCommand" from the drive (none: the read failed). Start: up to 30 looks
// 100 ms apart for a value other than 0; end: up to endLooks looks 333 ms apart for 0. 1 seen, 0
// not in time, -1 the run flag was cleared, kNoAnswer the drive stopped answering (two reads in a
// row failed).
constexpr int kNoAnswer = -2;
int WaitCommandStarted(CMoveWorker& worker, const std::function<std::optional<uint32_t>()>& commandValue);
int WaitCommandEnded(CMoveWorker& worker, const std::function<std::optional<uint32_t>()>& commandValue,
                     int endLooks);
// "SystemManagerCommand" read now, for the waits above.
std::optional<uint32_t> ReadCommandValue(CQd& qd);

// The disable of a stop or of a run's end: one try. One the drive does not answer stays pending
// (CQd::WriteCell keeps it), the first thing written when the drive answers again, and the user is
// then told it came late: trying it again would only hold the page for more time-outs. 0, or the
// write's code; *silent, when asked, tells whether the drive did not answer.
int DisableOnce(CQd& qd, bool* silent = nullptr);

// Runs `work` on the calling thread as the teller of what became of a silent drive: a pending stop
// its writes send first when the drive answers again is told by the caller, not also by the
// "stopped late" notice.
void TellLateStopHere(const std::function<void()>& work);
// What a run that failed (a time-out, an error, a drive that stopped answering) left behind is
// put right on the worker: the drive's tuning move ended (endMove) and, when the axis may still
// move (operation enabled, or its state unknown), the drive disabled. Nothing is written once
// the page stopped the worker. A drive known to be silent gets only the disable, tried once: what
// it does not get stays pending.
struct CRunEnd {
    bool answered = true;   // the drive answered
    bool disabled = false;  // and was disabled here
};
CRunEnd EndFailedRun(CQd& qd, CMoveWorker& worker, bool endMove, bool silent = false);
// What a motion page says of a drive that stopped answering during a run: whether the disable
// that followed reached it. Every motion page says it in these words.
std::string NoAnswerText(bool disabled);
// Whether a page's text is NoAnswerText's: the program's own prompt about the lost drive is the one
// in front, and the page says what became of the motor on its information line.
bool IsNoAnswerText(const std::string& text);
// The words that follow a failed run's own text when the run's end disabled the drive.
std::string RunEndText(const std::string& failure, const CRunEnd& end);

}  // namespace drive
