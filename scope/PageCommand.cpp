/*
 * Runs one drive command on a page's worker: Start launches the body and keeps the command's name,
 * and Look, called from the page's tick, follows it until it has ended. The body's error text
 * crosses from the worker to the page under errorMutex_; command_ needs no lock, as the worker's
 * lambda does not touch it.
 */
#include "scope/PageCommand.h"

#include <utility>

#include "drive/MoveWorker.h"
#include "drive/Qd.h"
#include "drive/SystemManager.h"
#include "scope/TuningParts.h"

namespace scope {

bool CPageCommand::Start(drive::CQd& qd, drive::CMoveWorker& worker, const char* command, Body body,
                         CTuningStatusStrip& strip) {
    if (!worker.Start(qd, command, [this, &qd, body](drive::CMoveWorker& w) {
            std::string error = body(qd, w);
            std::lock_guard lock(errorMutex_);
            error_ = std::move(error);
        }))
        return false;
    command_ = command;
    strip.SetInformation(RunningText(qd));
    return true;
}

std::string CPageCommand::RunningText(drive::CQd& qd) const {
    const auto& commands = qd.SystemManager().Commands();
    const auto it = commands.find(command_);
    if (command_.empty() || it == commands.end()) return {};
    return "Running: " + drive::CSystemManager::GetCommandText(it->second);
}

std::string CPageCommand::Look(drive::CQd& qd, const drive::CMoveWorker& worker, bool driveSays,
                               CTuningStatusStrip& strip, const char* title) {
    if (command_.empty()) return {};
    if (worker.Running()) {
        if (!driveSays) strip.SetInformation(RunningText(qd));
        return {};
    }
    // Has to come before command_ is emptied, since RunningText is built from it. A different text
    // put on the strip meanwhile is left alone.
    if (strip.Information() == RunningText(qd)) strip.SetInformation({});
    std::string ended = std::exchange(command_, {});
    std::string error;
    {
        std::lock_guard lock(errorMutex_);
        error = std::exchange(error_, {});
    }
    TellRunFailure(strip, error, title);
    return ended;
}

}  // namespace scope
