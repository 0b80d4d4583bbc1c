#include "scope/EstimatorWork.h"

#include <cstdint>

#include "drive/MoveWorker.h"
#include "drive/Qd.h"
#include "drive/SystemManager.h"

namespace scope {

std::optional<EstimatorEnd> FollowEstimator(drive::CQd& qd, drive::CMoveWorker& worker, int endLooks,
                                            const std::string& what) {
    // The drive's own command word, read each look: a drive that stopped answering is told as such
    // at once, not as an estimator that never ended.
    const auto commandValue = [&qd] { return drive::ReadCommandValue(qd); };
    const auto silent = [&] {
        return EstimatorEnd{drive::NoAnswerText(drive::EndFailedRun(qd, worker, false, true).disabled),
                            false};
    };
    const int began = drive::WaitCommandStarted(worker, commandValue);
    if (began == drive::kNoAnswer) return silent();
    if (began < 0) return std::nullopt;
    const int ended = drive::WaitCommandEnded(worker, commandValue, endLooks);
    if (ended == drive::kNoAnswer) return silent();
    if (ended < 0) return std::nullopt;
    // An estimator still running has estimated nothing and may still hold the motor: its command is
    // ended, and a drive still enabled is disabled.
    if (ended == 0)
        return EstimatorEnd{
            drive::RunEndText(what + " did not finish in time.", drive::EndFailedRun(qd, worker, true)),
            false};
    drive::CSystemManager& manager = qd.SystemManager();
    manager.CommandSeenEnded();
    uint32_t error = 0;
    if (qd.ReadCell("SystemManagerError", &error) != 0) error = manager.ErrorValue();
    if (error != 0 && error != drive::CSystemManager::kCancelled && worker.Run()) {
        std::string text;
        uint32_t severity = 0;
        manager.GetErrorText(text, error, severity);
        if (text.empty()) text = what + " ended with error " + std::to_string(error) + ".";
        return EstimatorEnd{drive::RunEndText(text, drive::EndFailedRun(qd, worker, false))};
    }
    return EstimatorEnd{};
}

namespace {

// `what` names the command in the texts ("The gains calculation").
std::string RunGainsCommand(drive::CQd& qd, drive::CMoveWorker& worker, const std::string& command,
                            const std::string& what) {
    drive::CSystemManager& manager = qd.SystemManager();
    std::string said;
    const std::optional<int> started =
        worker.Guarded([&] { return static_cast<int>(manager.ExecuteCommand(command, 1, 0, true, &said)); });
    if (!started) return {};
    if (*started != 0) {
        if (*started == static_cast<int>(drive::CSystemManager::kCancelled)) return {};
        return said.empty() ? what + " could not be started." : said;
    }
    const std::optional<EstimatorEnd> end = FollowEstimator(qd, worker, kGainsEndLooks, what);
    return end ? end->text : std::string();
}

}  // namespace

std::string RunGainsCalculation(drive::CQd& qd, drive::CMoveWorker& worker) {
    return RunGainsCommand(qd, worker, "SYS_CV_TN_FACTORY_LOOP", "The gains calculation");
}

std::string RunGainsDefaults(drive::CQd& qd, drive::CMoveWorker& worker) {
    return RunGainsCommand(qd, worker, "SYS_CV_TN_FACTORY_LOOP_TUNING",
                           "Setting the tuning, loop and estimated parameters at default");
}

}  // namespace scope
