/*
 * Starts the drive's current loop estimator by a system command and hands over to FollowEstimator,
 * which watches it to its end and supplies the error text.
 */
#include "scope/CurrentLoopWork.h"

#include <cstdint>
#include <optional>
#include <string>

#include "drive/MoveWorker.h"
#include "drive/Qd.h"
#include "drive/SystemManager.h"
#include "scope/EstimatorWork.h"

namespace scope {

namespace {

constexpr const char* kCommand = "SYS_CV_TN_STIMATORE_RL";

}  // namespace

std::string RunCurrentLoopEstimator(drive::CQd& qd, drive::CMoveWorker& worker) {
    drive::CSystemManager& manager = qd.SystemManager();
    std::string said;
    const std::optional<int> started =
        worker.Guarded([&] { return static_cast<int>(manager.ExecuteCommand(kCommand, 1, 0, true, &said)); });
    // No value means that the worker didn't run the command; this is reported as a stop, with
    // empty text.
    if (!started) return {};
    if (*started != 0) {
        // A cancelled command is the user's choice, not an error.
        if (*started == static_cast<int>(drive::CSystemManager::kCancelled)) return {};
        return said.empty() ? std::string("Error starting ") + kCommand : said;
    }
    const std::optional<EstimatorEnd> end =
        FollowEstimator(qd, worker, kCurrentLoopEndLooks, "The current loop estimator");
    return end ? end->text : std::string();
}

}  // namespace scope
