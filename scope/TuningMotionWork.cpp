#include "scope/TuningMotionWork.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "drive/DriveValueHelpers.h"
#include "drive/MotionGate.h"
#include "drive/Qd.h"
#include "drive/WatchThread.h"
#include "engine/EngineCodes.h"

namespace scope {

namespace {

constexpr const char* kCommand = "TuningRegulatorCommand";
constexpr int32_t kTuningMode = -127;

// The interactive tuning's steps, in order.
enum class Step { WhenPresent, Always, WaitForTuning, AtLeast };
struct InteractiveRow {
    int progress;
    const char* variable;
    uint32_t value;
    Step step;
};
constexpr InteractiveRow kInteractiveRows[] = {
    {5, "TO_SpeedResponse", 150, Step::WhenPresent},
    {10, "TO_Stiffness", 150, Step::WhenPresent},
    {15, "TO_Filtro1", 2, Step::WhenPresent},
    {20, "TO_Filtro2", 3, Step::WhenPresent},
    {40, kCommand, 2, Step::Always},
    {50, kCommand, 0, Step::WaitForTuning},
    {55, "KI_High_Speed", 0, Step::Always},
    {60, "LowSpeedGain", 5, Step::AtLeast},
    {65, "SpeedFreqFilter", 500, Step::WhenPresent},
    {70, "SpeedTypeFilter", 1, Step::WhenPresent},
    {75, "SpeedTypeFilter2", 0xFFFFFFFF, Step::WhenPresent},
    {80, "SpeedTypeFilter3", 0xFFFFFFFF, Step::WhenPresent},
    {85, "KP_High_Position", 10, Step::WhenPresent},
    {90, "KFF_Velocity", 0, Step::WhenPresent},
    {95, "Enable_Switch_KPP", 0, Step::WhenPresent},
    {100, "SensorTypeFilter", 0xFFFFFFFF, Step::WhenPresent},
};

}  // namespace

CTuningMotionWork::CTuningMotionWork(drive::CQd& qd, platform::Clock& clock)
    : qd_(qd), clock_(clock), watcher_(qd, clock), worker_(clock) {}

CTuningMotionWork::~CTuningMotionWork() {
    // Nothing that moves the motor outlives its owner.
    if (worker_.Running() || watcher_.Active() || unwatched_) Stop();
    worker_.Fence();
    worker_.Join();
    watcher_.Cancel();
}

// ---- auto tune ----

void CTuningMotionWork::Tell(const std::string& text, int severity) {
    drive::CDriveErrorReport report;
    report.caption = kCaption;
    report.text = text;
    report.severity = severity;
    qd_.ShowErrorReport(report);
}

int CTuningMotionWork::StartAutoTune(uint32_t command, const std::string& failure, bool systemManager,
                                     std::shared_ptr<drive::CMotionGate> gate) {
    // The start runs through a gate of its own: whatever ends motion meanwhile (the page's Stop or
    // Disable, Drive disable, the sheet closed, the drive lost) closes it, nothing more of the start
    // goes out, and its closing side has written the stop and tells what it did.
    if (!gate) gate = qd_.OpenMotionGate("auto tune start");
    const drive::CMotionGate::Scope scope(gate);
    const auto cut = [&] { return !gate->IsOpen(); };
    // The capture first, so that it sees the whole move (at most 2 s, then the pre-trigger).
    platform::Clock& clock = qd_.OperationClock();
    for (int i = 0; i < 200 && !cut(); ++i) {
        if (qd_.Watch().CaptureState() == drive::CWatchThread::kRunning) {
            clock.SleepMs(std::min<uint32_t>(qd_.Watch().PreTriggerMs(), 10000));
            break;
        }
        clock.SleepMs(10);
    }
    if (cut()) return kStartCut;
    if (!systemManager) qd_.SaveModeOfOperation();
    // The mode and the state as the drive has them now, not as the last cycle read them.
    bool toTuningMode = true;
    const std::optional<int8_t> display = qd_.ReadModeDisplay();
    if (!display) {
        Tell("Mode of operation display read error!", drive::kSeverityWarning);
    } else if (*display == kTuningMode) {
        qd_.WriteCell(kCommand, 0);
        toTuningMode = false;
    }
    if (toTuningMode) {
        const auto enabled = [&] {
            const std::optional<int> state = qd_.ReadDriveState();
            return !state || *state == drive::kStateOperationEnabled;
        };
        if (enabled() && qd_.DisableDrive() != 0 && enabled()) return cut() ? kStartCut : 1;
        if (cut()) return kStartCut;
        if (qd_.RestoreModeOfOperation(kTuningMode, false) != 0) return cut() ? kStartCut : 1;
    }
    if (cut()) return kStartCut;
    if (const int write = qd_.WriteCell(kCommand, command); write != 0) {
        if (cut()) return kStartCut;
        qd_.ReportError(failure, drive::kSeverityError, write, "", kCaption);
        // A command the drive may have taken unanswered is stopped by the owner all the same.
        if (qd_.LastAccessUnanswered()) unwatched_ = true;
        return 1;
    }
    unwatched_ = true;
    return 0;
}

bool CTuningMotionWork::Watch(platform::WindowHandle page, std::shared_ptr<drive::CMotionGate> gate) {
    const bool started = watcher_.Start("TUNING", page, std::move(gate));
    // A run nobody watches is stopped by the owner's Stop (or its end).
    if (started) unwatched_ = false;
    return started;
}

// ---- interactive tuning ----

int CTuningMotionWork::EnterTuningMode(bool systemManager) {
    // A start the drive would refuse writes nothing: not even the tuning mode it would be left in.
    if (!qd_.IsHardwareEnabled()) {
        Tell("Activate hardware enable before continuing!", drive::kSeverityError);
        return 1;
    }
    systemManager_ = systemManager;
    if (!systemManager) qd_.SaveModeOfOperation();
    if (!qd_.IsModeDisplay129()) {
        if (qd_.ConfirmDisableDrive(false, false) != 0) return 1;
        if (qd_.RestoreModeOfOperation(kTuningMode, false) != 0) return 1;
    }
    return 0;
}

bool CTuningMotionWork::StartInteractive(Listener listener) {
    // The disables that count are those after this: the run's own one came before.
    const uint64_t mark = qd_.DisableCount();
    return worker_.Start(qd_, "CPP_TuningMotion::InteractiveTuningWorker",
                         [this, listener = std::move(listener), mark](drive::CMoveWorker& worker) {
                             Interactive(worker, listener, mark);
                         });
}

// The worker: reaches the drive only under its lock (and only while its run flag is up and no
// disable came) and its owner only through the listener.
void CTuningMotionWork::Interactive(drive::CMoveWorker& worker, const Listener& listener, uint64_t mark) {
    drive::CQd& qd = qd_;
    bool disabled = false;
    bool told = false;  // the run's failure was told
    const auto disabledNow = [&] {
        if (qd.DisableCount() != mark) disabled = true;
        return disabled;
    };
    const auto write = [&](const char* name, uint32_t value) {
        const std::optional<int> rc = worker.Guarded([&] {
            const std::optional<int> written = qd.WriteCellUnlessDisabled(name, value, mark);
            if (!written) disabled = true;
            return written.value_or(0);
        });
        if (!rc || disabled) return false;
        if (*rc != 0) {
            told = true;
            if (qd.LastAccessUnanswered())
                listener.say(drive::NoAnswerText(drive::EndFailedRun(qd, worker, false, true).disabled));
            else
                listener.say(std::string(name) + " write error (thread interactive tuning)");
            return false;
        }
        return true;
    };
    // The drive's own tuning that the worker can no longer follow is ended, and a drive still
    // enabled disabled: nothing of a failed run moves on.
    // A drive without system commands has no command that ends its tuning: its stop value does.
    const auto failed = [&](const std::string& text) {
        told = true;
        if (qd.LastAccessUnanswered()) {
            listener.say(drive::NoAnswerText(drive::EndFailedRun(qd, worker, false, true).disabled));
            return;
        }
        if (!systemManager_) worker.Guarded([&] { return qd.WriteCell(kCommand, 0); });
        listener.say(drive::RunEndText(text, drive::EndFailedRun(qd, worker, systemManager_)));
    };
    bool done = true;
    for (const InteractiveRow& row : kInteractiveRows) {
        if (disabledNow()) {
            done = false;
            break;
        }
        listener.step(row.progress);
        bool ok = true;
        switch (row.step) {
            case Step::WhenPresent: {
                uint8_t isSigned = 0, writable = 0;
                uint32_t size = 0;
                if (qd.GetCellInfo(row.variable, &isSigned, &size, &writable) ==
                    engine::engine_code::kCellNotFound)
                    break;
                ok = write(row.variable, row.value);
                break;
            }
            case Step::Always:
                ok = write(row.variable, row.value);
                break;
            case Step::WaitForTuning: {
                if (!worker.Sleep(kTuningPollMs)) {
                    ok = false;
                    break;
                }
                const int64_t start = clock_.NowMs();
                for (;;) {
                    uint32_t value = 1;
                    const int read = qd.ReadCell(row.variable, &value);
                    // A disable ends the drive's tuning too: the command reads 0 then, and the
                    // settings that follow are not the user's any more.
                    if (disabledNow()) {
                        ok = false;
                        break;
                    }
                    if (read != 0) {
                        failed("TuningRegulatorCommand read error (thread interactive tuning)");
                        ok = false;
                        break;
                    }
                    if (value == 0) break;
                    if (clock_.NowMs() - start >= kTuningWaitMs) {
                        failed(
                            "TuningRegulatorCommand time out error; expected value 0: not reached! (thread "
                            "interactive tuning)");
                        ok = false;
                        break;
                    }
                    if (!worker.Sleep(kTuningPollMs)) {
                        ok = false;
                        break;
                    }
                }
                break;
            }
            case Step::AtLeast: {
                uint32_t value = 0;
                if (qd.ReadCell(row.variable, &value) != 0) {
                    listener.say(std::string(row.variable) + " read error (thread interactive tuning)");
                    break;
                }
                if (value < row.value) ok = write(row.variable, row.value);
                break;
            }
        }
        if (!ok || !worker.Run()) {
            done = false;
            break;
        }
    }
    // A stop by the user is told by nobody; a disable from elsewhere in words.
    // A failed run told its own end: the disable that ended it is its own, not one from elsewhere.
    if (!told && disabledNow() && !worker.StopAsked()) listener.say(kDisabledText);
    // Cut by another run's end closing every gate: the drive's tuning is still to be stopped by
    // whoever ends this page.
    if (!done && !disabled && !worker.Run() && !worker.StopAsked()) cut_ = true;
    listener.ended(done);
}

bool CTuningMotionWork::Stop() {
    cut_ = false;
    // The worker writes nothing after this, whatever step it was in.
    if (!worker_.StopWorker(1000)) worker_.Fence();
    worker_.Join();
    if (!qd_.ReadDriveState() && qd_.LastAccessUnanswered()) {
        // A drive that stopped answering is named once, by whoever saw it: the stop and the disable
        // are tried without a report of each write it leaves unanswered. A drive silent for a while
        // may tune on when it answers again: the disable is tried once, and what it does not get
        // stays pending, the first thing written when it answers again.
        qd_.WriteStop("TuningRegulatorCommand", 0);
        const bool disabled = drive::DisableOnce(qd_) == 0;
        unwatched_ = false;
        watcher_.Cancel();
        return disabled;
    }
    bool stopped = qd_.StopTuning();
    // A drive that takes the stop value ends its tuning and disables itself; one that runs on is
    // disabled.
    const auto enabled = [&] {
        const std::optional<int> state = qd_.ReadDriveState();
        return state && *state == drive::kStateOperationEnabled;
    };
    for (uint32_t waited = 0; enabled(); waited += kStopPollMs) {
        if (waited >= kStopRestMs) {
            if (qd_.DisableDrive() != 0) stopped = false;
            break;
        }
        clock_.SleepMs(kStopPollMs);
    }
    unwatched_ = false;
    // The mode the run saved goes back once the drive stopped.
    watcher_.Cancel();
    return stopped;
}

}  // namespace scope
