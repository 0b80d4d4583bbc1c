#pragma once
// The motion tests of the drive setup pages without their windows: the workers that run a test
// and the stop paths that end one. Every path that ends a test (its STOP or Stop, Disable, the page
// hidden, the sheet closed, the page destroyed) goes the same way: the stop value first, then the
// workers are stopped and joined, then the drive is disabled where the motion may go on, and the
// page is told what was done. No worker writes after a stop, and none outlives its page.
//
// Pages run the stop paths inside a drive call (they go to the wire); the workers report by
// posting to the page and by texts the page takes under a lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drive/MoveWorker.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "platform/Thread.h"

namespace drive {

class CQd;
class CMotionGate;

// How a test was brought to its end.
enum class MotionEnd { Stop, Disable, Hide, Close, Destroy };

// What a stop path did.
struct CMotionStopReport {
    // Nothing moved: nothing was written.
    bool idle = false;
    bool stopWritten = false;
    bool disabled = false;
    // The drive showed that the motion ended (or it was disabled).
    bool atRest = false;
    // The line the page shows, and the failures on the way (each with the drive's own text).
    std::string text;
    std::vector<std::string> errors;
};

// The drive's CiA 402 state is "operation enabled" (the motor can move): a read of the statusword.
// nullopt when the drive did not answer.
std::optional<bool> ReadOperationEnabled(CQd& qd);

// ---------------------------------------------------------------- the profile-reference test

// How long a test move may take once its reference is written: the trapezoid of its distance,
// speed and acceleration (drive units: counts, counts/s, counts/s²), half as long again and three
// seconds more for the drive's own settling; kDefaultMoveLimitMs when no distance or speed is known.
int64_t ProfileMoveLimitMs(std::optional<int32_t> distance, std::optional<int32_t> speed,
                           std::optional<int32_t> acceleration);

// The motor polarity test of the axis scaling and polarity pages: the manual profile command, the
// test parameters, state 1500, then the reference; the worker waits while the reference runs.
class CProfileTest {
  public:
    enum Status : int { kIdle = 0, kRunning = 1, kFailed = 2 };
    static constexpr uint32_t kReadyState = 1500;
    // Every wait is made of steps of this length, each ending with a look at the run flag.
    static constexpr int kStepMs = 100;
    static constexpr int kReadySteps = 100;  // 10 s for state 1500
    static constexpr int kSettleMs = 500;
    // Reads of the reference that may fail in a row before the drive is taken as gone.
    static constexpr int kFailedReads = 5;

    struct Setup {
        std::string command;
        std::string reference;
        int32_t code = 0;
        // The test parameters, converted on the window thread before the worker starts.
        std::vector<std::pair<std::string, int32_t>> parameters;
        // How long the move may take once its reference is written (ProfileMoveLimitMs); past
        // it the test stops the move and disables the drive.
        int64_t moveLimitMs = kDefaultMoveLimitMs;
    };
    static constexpr int64_t kDefaultMoveLimitMs = 60000;

    explicit CProfileTest(CQd& qd, platform::Clock& clock = platform::SystemClock());
    // Stops and joins the worker (the page's stop path wrote what had to be written).
    ~CProfileTest();
    CProfileTest(const CProfileTest&) = delete;
    CProfileTest& operator=(const CProfileTest&) = delete;

    // False when a test runs already or the worker could not start.
    bool Start(Setup setup);
    // The worker has not ended yet.
    bool Running() const;
    int Status() const { return status_; }
    // The worker ended: joins it and gives its status (the test is idle again).
    int Finish();
    // The worker's text for the information line, once.
    std::string TakeMessage();
    // The worker ended because the drive stopped answering (until Close tried the disable).
    bool DriveSilent() const { return silent_; }
    // A message box the worker asked for (caption, text), once.
    std::optional<std::pair<std::string, std::string>> TakeBox();
    // Whether the test wrote its reference (the motion began).
    bool ReferenceWritten() const { return referenceWritten_; }
    // The reference variable the stop paths clear (set before the first stop; Start sets it too).
    void SetReference(std::string name) { reference_ = std::move(name); }

    // The stop paths. Disable: controlword 0 first (the reference 0 if that fails); any other: the
    // reference 0 first, then, when a test ran, controlword 0 after the join. Hide, Close and
    // Destroy write nothing when no test runs.
    CMotionStopReport Stop(MotionEnd how);
    // The end of a test that ran to its end: the closing controlword 0, unless the drive is no
    // longer enabled (somebody else disabled it: nothing more is written).
    CMotionStopReport Close();

  private:
    void Body(platform::StopToken& token, Setup setup);
    bool Wait(int ms);
    void Fail(std::string message);
    // The run goes on: not stopped, and its gate open.
    bool Live() const;

    CQd& qd_;
    platform::Clock& clock_;
    std::atomic<bool> run_{false};
    std::shared_ptr<CMotionGate> gate_;
    std::atomic<int> status_{kIdle};
    std::atomic<bool> referenceWritten_{false};
    // The drive stopped answering mid-test (the closing disable says so).
    std::atomic<bool> silent_{false};
    std::string reference_;
    mutable std::mutex mutex_;
    std::string message_;
    std::optional<std::pair<std::string, std::string>> box_;
    platform::Thread thread_;
};

// ---------------------------------------------------------------- the autophase page

// The direction test's watcher: while the drive stays enabled it waits (a stop request to the page
// after a minute, given up after ten); then it tells the page, which ends the test. It reads only.
class CDirectionWatch {
  public:
    static constexpr int kFirstWaitMs = 1000;
    static constexpr int kStepMs = 1000;
    static constexpr int kStopRequestMs = 60000;
    static constexpr int kGiveUpMs = 600000;
    static constexpr int kFailedReads = 3;
    // wParam of the end notice.
    enum : uintptr_t { kDriveStopped = 0, kGaveUp = 1, kNoAnswer = 2 };

    explicit CDirectionWatch(CQd& qd, platform::Clock& clock = platform::SystemClock());
    ~CDirectionWatch();
    CDirectionWatch(const CDirectionWatch&) = delete;
    CDirectionWatch& operator=(const CDirectionWatch&) = delete;

    // Posts kAutophaseStopMessage (once, after a minute) and at the end kTuningCommandEndMessage
    // with lParam kTuningEndOwnWatcher. False when one watches already.
    bool Start(platform::WindowHandle page);
    // Clears the run flag and joins: nothing is posted after this.
    void Cancel();
    bool Active() const { return thread_.IsRunning(); }

  private:
    void Body(platform::StopToken& token, platform::WindowHandle page);
    bool Wait(int ms);

    CQd& qd_;
    platform::Clock& clock_;
    std::atomic<bool> run_{false};
    platform::Thread thread_;
};

// The start writes of a Phase / Direction move, in order: the movement, the speed, the current
// limit, then the tuning command (91 or 92). They go through the calling thread's motion gate: a
// gate closed between two of them sends nothing more. The index of the write that failed (its code
// in *code), or -1 when all went out.
struct CAutophaseStart {
    uint32_t movement = 0;
    uint32_t speed = 0;
    uint32_t current = 0;
    uint32_t command = 0;
};
int WriteAutophaseStart(CQd& qd, const CAutophaseStart& start, int* code);
// The gate of a Phase / Direction test, from its start to its end: the drive runs the test by
// itself, so a loss that closes it leaves the tuning command's stop pending besides the disable.
std::shared_ptr<CMotionGate> OpenAutophaseGate(CQd& qd);
// A start that failed on the way ends the run all the same (the drive may have taken part of it):
// the tuning command's stop, the disable (kept pending when the drive does not answer), then the mode of
// operation the page changed goes back. What became of the drive, in the report.
CMotionStopReport EndFailedAutophaseStart(CQd& qd);

// The autophase page's stop path: "TuningRegulatorCommand" 0 whatever the mode display shows (an
// unreadable display is reported, not a reason to skip the stop); joinWatchers stops the page's
// workers (after the stop value, before the wait); then, when the drive is still enabled after
// restMs, it is disabled; last the mode of operation the page changed goes back.
CMotionStopReport StopAutophase(CQd& qd, MotionEnd how, const std::function<void()>& joinWatchers,
                                platform::Clock& clock = platform::SystemClock(),
                                int restMs = static_cast<int>(kStopRestMs));

// ---------------------------------------------------------------- the phasing pages

// Whether a phasing run the page started still moves the motor, from the drive's statusword: the
// drive enables itself for the run and disables at its end. A run not seen enabled within
// kSeenWithinMs is taken as over.
class CPhasingRun {
  public:
    static constexpr int64_t kSeenWithinMs = 5000;
    void Started(int64_t nowMs);
    // The statusword as the status groups last read it.
    void Observe(bool operationEnabled, int64_t nowMs);
    void Ended() { state_ = 0; }
    bool Active() const { return state_ != 0; }

  private:
    int state_ = 0;  // 0 none, 1 started, 2 seen enabled
    int64_t startedMs_ = 0;
};

// The phasing pages' stop path (their Disable, and a hide, close or destroy while a run is
// active): controlword 0, its failure reported with the drive's text.
CMotionStopReport StopPhasing(CQd& qd, MotionEnd how);

// The start of a run of the phasing pages: the test angle (the phasing test only), then the drive's
// command, both through the run's motion gate. Whatever ends motion meanwhile (the page's
// Disable, Drive disable, the sheet closed, the drive lost) closes it: nothing more of the start
// goes out, and its closing side has written the disable. A command that failed otherwise ends
// the run all the same: the drive is disabled when it may have taken the command.
struct CPhasingStart {
    std::optional<uint32_t> angle;
    std::string command;
};
struct CPhasingStartResult {
    bool started = false;
    // A gate closed on the way: the closing side ended the run and tells what it did.
    bool cut = false;
    // The angle's write failed (its code; the caller tells it), or the command failed (it told
    // the user itself).
    int angleCode = 0;
    bool commandFailed = false;
    // The end of a start that failed on the way (no write when the drive refused the command).
    CMotionStopReport ended;
};
// The gate is opened by the caller before the start's thread runs (a Disable pressed right after
// Start closes it too).
CPhasingStartResult StartPhasing(CQd& qd, const CPhasingStart& start,
                                 const std::shared_ptr<CMotionGate>& gate);

}  // namespace drive
