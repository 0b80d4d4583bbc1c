#include "drive/MotionTest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "drive/DriveValueHelpers.h"
#include "drive/MotionGate.h"
#include "drive/MoveWorker.h"
#include "drive/Qd.h"
#include "drive/SystemManager.h"
#include "engine/EngineCodes.h"
#include "foundation/MessageIds.h"

namespace drive {

namespace {

constexpr const char* kControlword = "controlword";
constexpr const char* kTuningCommand = "TuningRegulatorCommand";

// The failed access's message with the drive's own text on the next line (the information line
// shows the first).
std::string Failure(CQd& qd, const std::string& message, int32_t code) {
    std::string detail;
    qd.GetLastErrorText(message, detail, code);
    return detail.empty() || detail == message ? message : message + "\r\n" + detail;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\r\n") + line;
    return text;
}

// Waits ms in steps, looking at the run flag after each; false when it went off.
bool WaitRunning(platform::Clock& clock, const std::atomic<bool>& run, int ms, int step) {
    for (int waited = 0; waited < ms; waited += step) {
        if (!run) return false;
        clock.SleepMs(static_cast<uint32_t>(std::min(step, ms - waited)));
    }
    return run;
}

// The page's line: what happened to the motion, then what went wrong on the way.
void Compose(CMotionStopReport& report, const std::string& done) {
    std::string first = done;
    if (!report.atRest && !report.disabled)
        first = "The motion could not be stopped: the drive does not take the stop.";
    report.text = first;
    if (!report.errors.empty()) report.text += "\r\n" + Join(report.errors);
}

}  // namespace

std::optional<bool> ReadOperationEnabled(CQd& qd) {
    uint32_t word = 0;
    if (qd.ReadCell(qd.State().statusWordCell, &word) != 0) return std::nullopt;
    return DriveStateFromStatusword(static_cast<int32_t>(word)) == kStateOperationEnabled;
}

// ---------------------------------------------------------------- CProfileTest

int64_t ProfileMoveLimitMs(std::optional<int32_t> distance, std::optional<int32_t> speed,
                           std::optional<int32_t> acceleration) {
    if (!distance || !speed || *speed == 0) return CProfileTest::kDefaultMoveLimitMs;
    const double d = std::fabs(static_cast<double>(*distance));
    const double v = std::fabs(static_cast<double>(*speed));
    const double a = acceleration ? std::fabs(static_cast<double>(*acceleration)) : 0.0;
    double seconds = d / v;
    if (a > 0) seconds = d >= v * v / a ? d / v + v / a : 2.0 * std::sqrt(d / a);
    const double ms = seconds * 1500.0 + 3000.0;
    return static_cast<int64_t>(std::min(ms, static_cast<double>(CProfileTest::kDefaultMoveLimitMs) * 60));
}

CProfileTest::CProfileTest(CQd& qd, platform::Clock& clock) : qd_(qd), clock_(clock) {}

CProfileTest::~CProfileTest() {
    run_ = false;
    if (gate_) gate_->Close();
    thread_.RequestStop();
    thread_.Join();
}

bool CProfileTest::Live() const {
    return run_ && gate_ && gate_->IsOpen();
}

bool CProfileTest::Start(Setup setup) {
    if (thread_.IsRunning()) return false;
    thread_.Join();
    {
        std::lock_guard lock(mutex_);
        message_.clear();
        box_.reset();
    }
    reference_ = setup.reference;
    referenceWritten_ = false;
    silent_ = false;
    // Every write of the test goes through its gate: whatever ends motion closes it first.
    gate_ = qd_.OpenMotionGate("profile test");
    run_ = true;
    status_ = kRunning;
    if (!thread_.Start("CPP_AxisScaling::PolarityTestThread",
                       [this, gate = gate_, setup = std::move(setup)](platform::StopToken& token) {
                           const CMotionGate::Scope scope(gate);
                           Body(token, setup);
                       })) {
        run_ = false;
        gate_->Close();
        status_ = kIdle;
        return false;
    }
    return true;
}

bool CProfileTest::Running() const {
    return thread_.IsRunning();
}

int CProfileTest::Finish() {
    thread_.Join();
    const int status = status_;
    status_ = kIdle;
    return status;
}

std::string CProfileTest::TakeMessage() {
    std::lock_guard lock(mutex_);
    std::string message;
    message.swap(message_);
    return message;
}

std::optional<std::pair<std::string, std::string>> CProfileTest::TakeBox() {
    std::lock_guard lock(mutex_);
    std::optional<std::pair<std::string, std::string>> box;
    box.swap(box_);
    return box;
}

void CProfileTest::Fail(std::string message) {
    status_ = kFailed;
    std::lock_guard lock(mutex_);
    message_ = std::move(message);
}

bool CProfileTest::Wait(int ms) {
    for (int waited = 0; waited < ms; waited += kStepMs) {
        if (!Live()) return false;
        clock_.SleepMs(static_cast<uint32_t>(std::min(kStepMs, ms - waited)));
    }
    return Live();
}

void CProfileTest::Body(platform::StopToken& token, Setup setup) {
    (void)token;
    CSystemManager& manager = qd_.SystemManager();
    manager.SetPolling(true);
    auto end = [&] { manager.SetPolling(false); };

    std::string text;
    const uint32_t rc = manager.ExecuteCommand(setup.command, 1, 0, true, &text);
    if (rc != 0) {
        status_ = kFailed;
        std::lock_guard lock(mutex_);
        box_ = std::make_pair(std::string("System manager"), text.empty() ? setup.command : text);
        message_ = text;
        end();
        return;
    }
    for (const auto& [name, value] : setup.parameters) {
        if (!Live()) return end();
        uint8_t writable = 0;
        const int info = qd_.GetCellInfo(name, nullptr, nullptr, &writable);
        if (info == engine::engine_code::kCellNotFound || (info == 0 && writable == 0)) {
            Fail("error accessing parameter " + name);
            return end();
        }
        const int written = qd_.WriteCell(name, static_cast<uint32_t>(value));
        if (written != 0) {
            char line[96];
            std::snprintf(line, sizeof line, "error %ld(0x%x) writing parameters", static_cast<long>(written),
                          static_cast<unsigned>(written));
            Fail(Failure(qd_, line, written));
            return end();
        }
    }
    // The reference only once the drive waits for it.
    bool ready = false;
    for (int step = 0; step < kReadySteps && Live(); ++step) {
        if (manager.StatusValue() == kReadyState) {
            ready = true;
            break;
        }
        clock_.SleepMs(kStepMs);
    }
    if (!Live()) return end();
    if (!ready) {
        Fail("The drive did not reach its test state (1500) within 10 s: no reference was written.");
        return end();
    }
    const int written = qd_.WriteCell(setup.reference, static_cast<uint32_t>(setup.code));
    if (written != 0) {
        Fail(Failure(qd_, "error writing reference", written));
        return end();
    }
    referenceWritten_ = true;
    const int64_t until = clock_.NowMs() + setup.moveLimitMs;
    if (!Wait(kSettleMs)) return end();
    int failedReads = 0;
    while (Live()) {
        uint32_t value = 1;
        if (qd_.ReadCell(setup.reference, &value) != 0) {
            if (++failedReads >= kFailedReads) {
                // The page's closing disable tells what became of the motor.
                silent_ = true;
                status_ = kFailed;
                return end();
            }
        } else {
            failedReads = 0;
            if (value == 0) break;
        }
        if (clock_.NowMs() >= until) {
            // A move past its time is stopped and the drive disabled here, through the run's gate
            // (none of it goes out once the page ended the run).
            const int stopped = qd_.WriteCell(setup.reference, 0);
            const bool stopUnanswered = stopped != 0 && qd_.LastAccessUnanswered();
            const int disabled = qd_.WriteCell(kControlword, 0);
            if (stopUnanswered && disabled != 0 && qd_.LastAccessUnanswered()) {
                // The drive stopped answering (its reads went unanswered up to the move's time):
                // the page's closing disable tells what became of the motor.
                silent_ = true;
                status_ = kFailed;
                return end();
            }
            char line[160];
            std::snprintf(line, sizeof line, "The test move did not end within %lld s: %s",
                          static_cast<long long>((setup.moveLimitMs + 999) / 1000),
                          disabled == 0  ? "it was stopped and the drive disabled."
                          : stopped == 0 ? "it was stopped; the drive could not be disabled."
                                         : "the drive takes neither the stop nor the disable.");
            Fail(line);
            return end();
        }
        clock_.SleepMs(kStepMs);
    }
    end();
}

CMotionStopReport CProfileTest::Stop(MotionEnd how) {
    CMotionStopReport report;
    const bool ran = thread_.IsRunning() || status_ != kIdle;
    if (!ran && how != MotionEnd::Stop && how != MotionEnd::Disable) {
        report.idle = true;
        return report;
    }
    bool silent = false;
    auto disable = [&] {
        const int rc = DisableOnce(qd_, &silent);
        report.disabled = rc == 0;
        if (rc != 0) report.errors.push_back(Failure(qd_, "error writing controlword", rc));
        return rc == 0;
    };
    auto stopReference = [&] {
        const int rc = qd_.WriteStop(reference_, 0);
        report.stopWritten = rc == 0;
        if (rc != 0 && qd_.LastAccessUnanswered()) silent = true;
        if (rc != 0) report.errors.push_back(Failure(qd_, "error writing reference", rc));
        return rc == 0;
    };
    // Every run's writes end first, at once: what follows is the next thing the drive gets.
    run_ = false;
    qd_.CloseMotionGates();
    // A drive that does not answer is asked once: what it did not get stays pending (the stop with
    // the disable after it), written first when it answers again.
    if (how == MotionEnd::Disable) {
        // The reference is the way left when the drive does not take the disable.
        if (!disable() && !silent) stopReference();
        thread_.Join();
    } else {
        const bool stopped = stopReference();
        thread_.Join();
        // The test's closing disable is the page's, after its worker is gone; without the stop it
        // is the only way left.
        if (!silent && (ran || !stopped)) disable();
    }
    report.atRest = report.disabled || report.stopWritten;
    if (silent) {
        // The drive stopped answering: the words every motion page uses, and nothing more.
        report.errors.clear();
        report.text = NoAnswerText(report.disabled);
        return report;
    }
    const char* what = how == MotionEnd::Disable ? "Drive disabled." : "Test stopped.";
    if (ran && how == MotionEnd::Disable) what = "Test stopped: the drive was disabled.";
    if (ran && how != MotionEnd::Disable)
        what = report.disabled ? "Test stopped: the reference was cleared and the drive disabled."
                               : "Test stopped: the reference was cleared.";
    Compose(report, what);
    return report;
}

CMotionStopReport CProfileTest::Close() {
    CMotionStopReport report;
    thread_.Join();
    if (silent_.exchange(false)) {
        // The drive stopped answering mid-test: the disable is tried once (kept pending when it
        // goes unanswered), and the words say whether it took.
        report.disabled = DisableOnce(qd_) == 0;
        report.atRest = report.disabled;
        report.text = NoAnswerText(report.disabled);
        return report;
    }
    const std::optional<bool> enabled = ReadOperationEnabled(qd_);
    if (enabled && !*enabled) {
        // Disabled by somebody else (or the drive dropped its session): nothing more to write.
        report.atRest = true;
        report.text = "The drive was disabled.";
        return report;
    }
    const int rc = qd_.WriteCell(kControlword, 0);
    report.disabled = rc == 0;
    report.atRest = rc == 0;
    if (rc != 0 && !enabled && qd_.LastAccessUnanswered()) {
        // Neither the state nor the disable was answered: the drive stopped answering.
        report.text = NoAnswerText(false);
        return report;
    }
    if (rc != 0) report.errors.push_back(Failure(qd_, "error writing controlword", rc));
    Compose(report, "Test ended: the drive was disabled.");
    return report;
}

// ---------------------------------------------------------------- CDirectionWatch

CDirectionWatch::CDirectionWatch(CQd& qd, platform::Clock& clock) : qd_(qd), clock_(clock) {}

CDirectionWatch::~CDirectionWatch() {
    Cancel();
}

bool CDirectionWatch::Start(platform::WindowHandle page) {
    if (thread_.IsRunning()) return false;
    thread_.Join();
    run_ = true;
    if (!thread_.Start("CPP_Autophase::DirectionTestThread",
                       [this, page](platform::StopToken& token) { Body(token, page); })) {
        run_ = false;
        return false;
    }
    return true;
}

void CDirectionWatch::Cancel() {
    run_ = false;
    thread_.RequestStop();
    thread_.Join();
}

bool CDirectionWatch::Wait(int ms) {
    return WaitRunning(clock_, run_, ms, 100);
}

void CDirectionWatch::Body(platform::StopToken& token, platform::WindowHandle page) {
    (void)token;
    const int64_t start = clock_.NowMs();
    if (!Wait(kFirstWaitMs)) return;
    bool asked = false;
    int failedReads = 0;
    uintptr_t why = kDriveStopped;
    while (run_) {
        const std::optional<bool> enabled = ReadOperationEnabled(qd_);
        if (!enabled) {
            if (++failedReads >= kFailedReads) {
                why = kNoAnswer;
                break;
            }
        } else {
            failedReads = 0;
            if (!*enabled) break;
        }
        const int64_t elapsed = clock_.NowMs() - start;
        if (elapsed >= kGiveUpMs) {
            why = kGaveUp;
            break;
        }
        if (elapsed > kStopRequestMs && !asked) {
            asked = true;
            platform::PostMessage(page, foundation::kAutophaseStopMessage, 0, 0);
        }
        if (!Wait(kStepMs)) return;
    }
    if (!run_) return;
    platform::PostMessage(page, foundation::kTuningCommandEndMessage, why, foundation::kTuningEndOwnWatcher);
}

// ---------------------------------------------------------------- the autophase start

int WriteAutophaseStart(CQd& qd, const CAutophaseStart& start, int* code) {
    const std::pair<const char*, uint32_t> writes[] = {
        {"Max_Movement", start.movement},
        {"Direction_Speed", start.speed},
        {"Direction_Current", start.current},
        {kTuningCommand, start.command},
    };
    for (int i = 0; i < 4; ++i) {
        const int rc = qd.WriteCell(writes[i].first, writes[i].second);
        if (rc != 0) {
            if (code != nullptr) *code = rc;
            return i;
        }
    }
    return -1;
}

std::shared_ptr<CMotionGate> OpenAutophaseGate(CQd& qd) {
    std::shared_ptr<CMotionGate> gate = qd.OpenMotionGate("phase / direction test");
    gate->SetStopWrites({{kTuningCommand, 0}});
    return gate;
}

CMotionStopReport EndFailedAutophaseStart(CQd& qd) {
    CMotionStopReport report;
    const int rc = qd.WriteStop(kTuningCommand, 0);
    report.stopWritten = rc == 0;
    if (rc != 0) report.errors.push_back(Failure(qd, "Tuning command write error", rc));
    bool silent = false;
    const int disabled = DisableOnce(qd, &silent);
    report.disabled = disabled == 0;
    report.atRest = report.disabled;
    if (disabled != 0) report.errors.push_back(Failure(qd, "Motor disable error", disabled));
    if (report.disabled && qd.Operations().modeSaved) {
        qd.SetModeOfOperation();
        qd.Operations().modeSaved = false;
    }
    if (silent) {
        report.errors.clear();
        report.text = NoAnswerText(report.disabled);
        return report;
    }
    Compose(report, "The move did not start: the drive was disabled.");
    return report;
}

// ---------------------------------------------------------------- StopAutophase

CMotionStopReport StopAutophase(CQd& qd, MotionEnd how, const std::function<void()>& joinWatchers,
                                platform::Clock& clock, int restMs) {
    CMotionStopReport report;
    // A display that cannot be read is told, and the stop goes out all the same.
    if (!qd.ModeDisplayCell().IsValid()) report.errors.push_back("Mode of operation display read error!");
    int rc = qd.WriteStop(kTuningCommand, 0);
    report.stopWritten = rc == 0;
    if (rc != 0) report.errors.push_back(Failure(qd, "Tuning command write error", rc));
    // A silent drive is not waited for: every access to it first sends the pending stop again and
    // waits out a whole time-out. Its disable is tried once, below.
    bool silent = rc != 0 && qd.LastAccessUnanswered();
    if (joinWatchers) joinWatchers();
    std::optional<bool> enabled;
    for (int waited = 0; !silent; waited += 100) {
        enabled = ReadOperationEnabled(qd);
        if ((enabled && !*enabled) || waited >= restMs) break;
        if (!enabled && qd.LastAccessUnanswered()) break;
        clock.SleepMs(100);
    }
    report.atRest = enabled && !*enabled;
    if (!report.atRest) {
        const int disabled = enabled ? qd.DisableDrive() : DisableOnce(qd, &silent);
        report.disabled = disabled == 0;
        if (disabled != 0) report.errors.push_back(Failure(qd, "Motor disable error", -1));
    }
    // The mode the page set goes back (drives without system commands; a no-op for the others),
    // once the drive took its disable: for a silent one it stays saved, sparing one more time-out.
    if (qd.Operations().modeSaved && (!silent || report.disabled)) {
        qd.SetModeOfOperation();
        qd.Operations().modeSaved = false;
    }
    (void)how;
    if (silent) {
        report.errors.clear();
        report.text = NoAnswerText(report.disabled);
        return report;
    }
    Compose(report, report.atRest ? "Stopped: the motor is at rest and the drive disabled."
                                  : "Stopped: the drive was disabled.");
    return report;
}

// ---------------------------------------------------------------- phasing

void CPhasingRun::Started(int64_t nowMs) {
    state_ = 1;
    startedMs_ = nowMs;
}

void CPhasingRun::Observe(bool operationEnabled, int64_t nowMs) {
    if (state_ == 1 && operationEnabled) state_ = 2;
    if (state_ == 2 && !operationEnabled) state_ = 0;
    if (state_ == 1 && nowMs - startedMs_ > kSeenWithinMs) state_ = 0;
}

CMotionStopReport StopPhasing(CQd& qd, MotionEnd how) {
    (void)how;
    CMotionStopReport report;
    bool silent = false;
    const int rc = DisableOnce(qd, &silent);
    report.disabled = rc == 0;
    report.atRest = rc == 0;
    if (silent) {
        report.text = NoAnswerText(report.disabled);
        return report;
    }
    if (rc != 0) report.errors.push_back(Failure(qd, "error writing controlword", rc));
    Compose(report, "Drive disabled.");
    return report;
}

CPhasingStartResult StartPhasing(CQd& qd, const CPhasingStart& start,
                                 const std::shared_ptr<CMotionGate>& gate) {
    CPhasingStartResult result;
    {
        const CMotionGate::Scope scope(gate);
        if (start.angle) {
            const int rc = qd.WriteCell("SensorPhasingAngleTest", *start.angle);
            if (rc != 0) {
                result.cut = !gate->IsOpen();
                if (!result.cut) result.angleCode = rc;
                return result;
            }
        }
        // The command tells its own failure (and asks before it forces a refused one).
        const uint32_t rc = qd.SystemManager().ExecuteCommand(start.command, 1);
        if (!gate->IsOpen()) {
            result.cut = true;
            return result;
        }
        if (rc == 0) {
            result.started = true;
            return result;
        }
        result.commandFailed = true;
    }
    // The drive may have taken the command that failed on the way: it is disabled unless it shows
    // that nothing moves.
    if (ReadOperationEnabled(qd) != std::optional<bool>(false))
        result.ended = StopPhasing(qd, MotionEnd::Stop);
    return result;
}

}  // namespace drive
