#include "scope/FastTuningWork.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "drive/MoveWorker.h"
#include "drive/Qd.h"
#include "drive/QdsWnd.h"
#include "drive/ScopeSetup.h"
#include "drive/SystemManager.h"
#include "drive/WatchThread.h"

namespace scope {

namespace {

constexpr const char* kVelocityCommand = "SYS_CV_TN_MANUAL_VELOCITY";
constexpr uint32_t kReadyStatus = 1500;
constexpr int kWaitingForTrigger = 4;

// The text of the variable's dictionary entry; the name itself when the drive has none.
std::string EntryText(drive::CQd& qd, const std::string& name) {
    return qd.VariableDescription(name);
}

// A step of the run as the user knows it: the drive's command names are no words of theirs.
std::string StepWords(const std::string& command) {
    static const std::pair<const char*, const char*> kSteps[] = {
        {"SYS_CV_TN_FACTORY_LOOP_TUNING", "The factory tuning of the loops"},
        {"SYS_CV_TN_FACTORY_LOOP", "The calculation of the loops"},
        {"SYS_CV_TN_STIMATORE_RL", "The current loop estimation"},
        {"SYS_CV_TN_STIMATORE_F", "The velocity loop filter estimation"},
        {"SYS_CV_TN_STIMATORE_B", "The inertia estimation"},
        {"SYS_CV_TN_STIMATORE_J", "The inertia estimation"},
        {kVelocityCommand, "The velocity test"}};
    for (const auto& [name, words] : kSteps)
        if (command == name) return words;
    return "A step of the fast tuning";
}

}  // namespace

uint32_t EstimatorSpeedLimit(uint32_t speedDefault, uint32_t estimatorSpeed,
                             std::optional<uint32_t> maxMotorSpeed, uint32_t resolution) {
    if (speedDefault == 0) return estimatorSpeed;
    if (!maxMotorSpeed) return speedDefault;
    // Both in increments a second: the motor's top speed in rpm, the default in rad/s.
    const double motor = static_cast<double>(*maxMotorSpeed) * resolution / 60.0;
    const double asked = static_cast<double>(speedDefault) * resolution / 6.28318530717958;
    const auto clip = [](double v) { return static_cast<uint32_t>(std::min(v, 4294967295.0)); };
    return std::min(clip(motor), clip(asked));
}

uint32_t EstimatorTorqueLimit(uint32_t torqueDefault, uint32_t estimatorTorque,
                              std::optional<uint32_t> negativeLimit, std::optional<uint32_t> positiveLimit) {
    if (torqueDefault == 0) return estimatorTorque;
    if (!negativeLimit || !positiveLimit) return torqueDefault;
    const auto less100 = [](uint32_t v) { return v < 100 ? 0u : v - 100; };
    return std::min({torqueDefault, less100(*negativeLimit), less100(*positiveLimit)});
}

CFastTuningWork::CFastTuningWork(drive::CQd& qd, platform::Clock& clock) : qd_(qd), worker_(clock) {}

CFastTuningWork::~CFastTuningWork() {
    Leave();
}

bool CFastTuningWork::Start(Plan plan) {
    if (worker_.Running()) return false;
    SetRunError("");
    return worker_.Start(qd_, "fast tuning",
                         [this, plan = std::move(plan)](drive::CMoveWorker& w) { Work(w, plan); });
}

void CFastTuningWork::Leave() {
    const bool ran = worker_.Running();
    worker_.Fence();
    worker_.Join();
    if (ran && !qd_.IsOffline()) drive::EndMove(qd_);
}

std::string CFastTuningWork::RunError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return runError_;
}

void CFastTuningWork::SetRunError(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    runError_ = text;
}

void CFastTuningWork::SetBaseline(const uint32_t (&values)[4]) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::copy(std::begin(values), std::end(values), std::begin(baseline_));
}

std::vector<uint32_t> CFastTuningWork::Baseline() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<uint32_t>(std::begin(baseline_), std::end(baseline_));
}

void CFastTuningWork::Work(drive::CMoveWorker& w, const Plan& plan) {
    drive::CQd& qd = qd_;
    // A disable of the drive under the run (the menu's Drive disable) is final, as the page's own:
    // the run ends at its next look as by a stop, and nothing more of it reaches the drive.
    const uint64_t disables = qd.DisableCount();
    const auto look = [&] {
        if (qd.DisableCount() != disables) w.Fence();
    };
    // The drive's command word as the drive has it now (none: no answer).
    const auto command = [&]() -> std::optional<uint32_t> {
        look();
        return drive::ReadCommandValue(qd);
    };
    // A drive that stopped answering mid-run: the disable is tried once, and the user is told.
    const auto silent = [&] {
        SetRunError(drive::NoAnswerText(drive::EndFailedRun(qd, w, false, true).disabled));
        if (plan.capture) plan.capture(false);
    };
    const auto capture = [&plan](bool restart) {
        if (plan.capture) plan.capture(restart);
    };
    const auto moveEnd = [&] { w.Guarded([&] { return static_cast<int>(drive::EndMove(qd)); }); };
    // The loop options as they were, and the loops computed for them.
    const auto restore = [&] {
        std::vector<GroupItem> items;
        const std::vector<uint32_t> baseline = Baseline();
        for (size_t i = 0; i < 4; ++i) items.push_back(GroupItem{kLoopOptions[i], 1, baseline[i], 0});
        w.Guarded([&] { return qd.RunOwnGroup(items); });
        w.Guarded([&] {
            return static_cast<int>(
                qd.SystemManager().ExecuteCommand("SYS_CV_TN_FACTORY_LOOP", 1, 0, true, nullptr));
        });
    };
    enum class Step { kDone, kStopped, kFailed };
    // Starts a command and waits for its end.
    const auto run = [&](const std::string& name, bool restoreOnFailure) {
        look();
        std::string text;
        const std::optional<int> rc = w.Guarded(
            [&] { return static_cast<int>(qd.SystemManager().ExecuteCommand(name, 1, 0, true, &text)); });
        if (!rc) return Step::kStopped;
        if (*rc != 0) {
            SetRunError(text.empty() ? StepWords(name) + " could not be started." : text);
            if (restoreOnFailure) restore();
            return Step::kFailed;
        }
        const int began = drive::WaitCommandStarted(w, command);
        if (began == drive::kNoAnswer) {
            silent();
            return Step::kFailed;
        }
        if (began < 0) return Step::kStopped;
        if (began == 1) {
            const int ended = drive::WaitCommandEnded(w, command, kEndLooks);
            if (ended == drive::kNoAnswer) {
                silent();
                return Step::kFailed;
            }
            if (ended < 0) return Step::kStopped;
            if (ended == 0) {
                // A command that hangs is ended, and the drive disabled whatever its state: what
                // the drive does with a command it never finished is unknown. The worker writes
                // nothing after.
                capture(false);
                drive::CRunEnd end = drive::EndFailedRun(qd, w, true);
                if (end.answered && !end.disabled) {
                    const std::optional<int> rc = w.Guarded([&] { return qd.WriteCell("controlword", 0); });
                    end.disabled = rc && *rc == 0;
                }
                SetRunError(drive::RunEndText(StepWords(name) + " did not finish in time.", end));
                return Step::kFailed;
            }
            qd.SystemManager().CommandSeenEnded();
        }
        // A command the drive ended with an error ends the run; one cancelled (by End, or a disable)
        // ends it without a word and without a further write.
        uint32_t error = 0;
        if (qd.ReadCell("SystemManagerError", &error) == 0 && error != 0) {
            if (error == drive::CSystemManager::kCancelled || !w.Run()) {
                SetRunError(qd.SystemManager().ResultText(error));
                return Step::kFailed;
            }
            if (restoreOnFailure) restore();
            SetRunError(
                drive::RunEndText(qd.SystemManager().ResultText(error), drive::EndFailedRun(qd, w, false)));
            return Step::kFailed;
        }
        return w.Run() ? Step::kDone : Step::kStopped;
    };

    if (run("SYS_CV_TN_FACTORY_LOOP_TUNING", false) != Step::kDone) return;
    // The options, each with its own result.
    look();
    std::vector<GroupItem> items;
    for (const Option& option : plan.table) items.push_back(GroupItem{option.name, 1, option.value, 0});
    std::string refused;
    const std::optional<int> written = w.Guarded([&] { return qd.RunOwnGroup(items, &refused); });
    // A run stopped meanwhile tells nothing: its gate took back the items not yet out.
    if (!written || !w.Run()) return;
    if (*written < 0 && !refused.empty()) {
        SetRunError("Error writing " + EntryText(qd, refused));
        return;
    }
    if (*written != 0) {
        SetRunError("Error writing tuning parameters");
        return;
    }
    for (const GroupItem& item : items)
        if (item.result != 0) {
            SetRunError("Error writing " + EntryText(qd, item.name));
            return;
        }
    if (run("SYS_CV_TN_FACTORY_LOOP", true) != Step::kDone) return;
    if (plan.currentLoop && run("SYS_CV_TN_STIMATORE_RL", true) != Step::kDone) return;
    if (plan.estimateFilter && run("SYS_CV_TN_STIMATORE_F", true) != Step::kDone) return;
    if (run(plan.moveAllowed ? "SYS_CV_TN_STIMATORE_B" : "SYS_CV_TN_STIMATORE_J", true) != Step::kDone)
        return;

    if (plan.velocityTest) {
        // The test ends: stopped (nothing more after the page's stop), failed (the move ended and
        // a drive left enabled disabled), or the drive went silent.
        const auto stop = [&](const std::string& error) {
            capture(false);
            if (error.empty()) return moveEnd();
            SetRunError(drive::RunEndText(error, drive::EndFailedRun(qd, w, true)));
        };
        const auto gone = [&] { silent(); };
        capture(true);
        const int armed = w.WaitUntil(
            [&] {
                look();
                return qd.Watch().CaptureState() == kWaitingForTrigger;
            },
            10, 3000);
        if (armed < 0) return stop("");
        // The capture's state published its pre-trigger time.
        if (armed == 1 && qd.Watch().PreTriggerMs() > 20 && !w.Sleep(qd.Watch().PreTriggerMs()))
            return stop("");
        const std::optional<uint32_t> active = command();
        if (!active) return gone();
        if (*active == 0) {
            std::string text;
            const std::optional<int> rc = w.Guarded([&] {
                return static_cast<int>(
                    qd.SystemManager().ExecuteCommand(kVelocityCommand, 1, 0, true, &text));
            });
            if (!rc) return stop("");
            if (*rc != 0) return stop(text.empty() ? "The velocity test could not be started." : text);
        }
        std::vector<GroupItem> values;
        for (const auto& [name, value] : plan.parameters)
            values.push_back(GroupItem{name, 1, static_cast<uint32_t>(value), 0});
        refused.clear();
        const std::optional<int> code = w.Guarded([&] { return qd.RunOwnGroup(values, &refused); });
        if (!code || !w.Run()) return stop("");
        if (*code < 0 && !refused.empty()) return stop("Error writing " + EntryText(qd, refused));
        if (*code != 0) {
            char text[96];
            std::snprintf(text, sizeof text, "Error %ld(0x%x) writing Stimulus parameters",
                          static_cast<long>(*code), static_cast<unsigned>(*code));
            return stop(text);
        }
        for (const GroupItem& item : values)
            if (item.result != 0) return stop("Error writing " + EntryText(qd, item.name));
        const int ready = w.WaitUntil(
            [&] {
                look();
                uint32_t status = 0;
                return qd.ReadCell("SystemManagerStatus", &status) == 0 && status == kReadyStatus;
            },
            300, 3000);
        if (ready < 0) return stop("");
        if (ready == 0) return stop("The velocity test did not get ready in time.");
        const std::optional<int> selected =
            w.Guarded([&] { return qd.WriteCell("RefSelector", static_cast<uint32_t>(plan.reference)); });
        if (!selected) return stop("");
        if (*selected != 0) return stop("Error writing RefSelector");
        // The drive sets the reference back to 0 when the test is done.
        int failedReads = 0;
        const int done = w.WaitUntil(
            [&] {
                look();
                uint32_t value = 1;
                if (qd.ReadCell("RefSelector", &value) != 0) return ++failedReads >= 2;
                failedReads = 0;
                return value == 0;
            },
            50, kReferenceLimitMs);
        // The reference back at 0 may be the drive's answer to a disable counted meanwhile.
        look();
        if (done < 0 || !w.Run()) return stop("");
        if (failedReads >= 2) return gone();
        if (done == 0) return stop("The velocity test did not finish in time.");
        moveEnd();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Option& option : plan.table)
        for (size_t i = 0; i < 4; ++i)
            if (option.name == std::string(kLoopOptions[i])) baseline_[i] = option.value;
}

}  // namespace scope
