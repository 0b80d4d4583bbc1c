#include "scope/CurrentLoopWork.h"

#include <cstdint>
#include <optional>
#include <string>

#include "drive/MoveWorker.h"
#include "drive/Qd.h"
#include "drive/SystemManager.h"

namespace scope {

namespace {

constexpr const char* kCommand = "SYS_CV_TN_STIMATORE_RL";

}  // namespace

std::string RunCurrentLoopEstimator(drive::CQd& qd, drive::CMoveWorker& worker) {
    drive::CSystemManager& manager = qd.SystemManager();
    std::string said;
    const std::optional<int> started =
        worker.Guarded([&] { return static_cast<int>(manager.ExecuteCommand(kCommand, 1, 0, true, &said)); });
    if (!started) return {};
    if (*started != 0) {
        if (*started == static_cast<int>(drive::CSystemManager::kCancelled)) return {};
        return said.empty() ? std::string("Error starting ") + kCommand : said;
    }
    const auto commandValue = [&qd] { return drive::ReadCommandValue(qd); };
    const auto silent = [&] {
        return drive::NoAnswerText(drive::EndFailedRun(qd, worker, false, true).disabled);
    };
    const int began = drive::WaitCommandStarted(worker, commandValue);
    if (began == drive::kNoAnswer) return silent();
    if (began < 0) return {};
    const int ended = drive::WaitCommandEnded(worker, commandValue, kCurrentLoopEndLooks);
    if (ended == drive::kNoAnswer) return silent();
    if (ended < 0) return {};
    // An estimator still running holds the motor's current: its command is ended, and a drive
    // still enabled is disabled.
    if (ended == 0)
        return drive::RunEndText("The current loop estimator did not finish in time.",
                                 drive::EndFailedRun(qd, worker, true));
    uint32_t error = 0;
    if (qd.ReadCell("SystemManagerError", &error) != 0) error = manager.ErrorValue();
    if (error != 0 && error != drive::CSystemManager::kCancelled && worker.Run()) {
        std::string text;
        uint32_t severity = 0;
        manager.GetErrorText(text, error, severity);
        if (text.empty()) text = "The current loop estimator ended with error " + std::to_string(error) + ".";
        return drive::RunEndText(text, drive::EndFailedRun(qd, worker, false));
    }
    return {};
}

}  // namespace scope
