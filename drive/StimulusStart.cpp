/*
 * Brings a stimulus run from its system-manager command to the selected reference in one blocking
 * sequence on the worker. Each step starts only after the one before it succeeded: command,
 * grouped parameter writes with a status read, ready status, armed capture, pre-trigger time, and
 * the write of RefSelector last. Drive accesses go through the worker's Guarded or WaitUntil,
 * whose empty or negative result means the page stopped the start and gives 2. Failures give 1
 * through two local helpers, which also stop the capture.
 */
#include "drive/StimulusStart.h"

#include <cstdio>

#include "drive/ParamCell.h"
#include "drive/Qd.h"
#include "drive/SystemManager.h"

namespace drive {

// The failure and caption strings are written only when the result is 1. Each hook may be empty,
// and its step is then skipped.
int RunStimulusStart(CQd& qd, CMoveWorker& worker, const CStimulusStart& start, const CStimulusHooks& hooks,
                     std::string& failure, std::string& caption) {
    const auto fail = [&](std::string text, std::string title) {
        if (hooks.stopCapture) hooks.stopCapture();
        failure = std::move(text);
        caption = std::move(title);
        return 1;
    };
    // Once the command runs, a start that fails ends it too (and disables a drive left enabled):
    // nothing of a failed start goes on moving.
    bool commandStarted = start.commandActive;
    // Because commandStarted begins as commandActive, a failure here also ends a command that was
    // already running before the call.
    const auto failStarted = [&](std::string text, std::string title) {
        if (!commandStarted) return fail(std::move(text), std::move(title));
        if (hooks.stopCapture) hooks.stopCapture();
        failure = RunEndText(text, EndFailedRun(qd, worker, true));
        caption = std::move(title);
        return 1;
    };
    if (!worker.Run()) return 2;
    if (!start.commandActive) {
        std::string text;
        // Start-only, so the command's completion is not polled; quiet, so no prompt opens on the
        // worker and the error text comes back in the string, which can be empty.
        const std::optional<int> rc = worker.Guarded([&] {
            return static_cast<int>(qd.SystemManager().ExecuteCommand(start.command, 1, 0, true, &text));
        });
        if (!rc) return 2;
        if (*rc != 0) return fail(text.empty() ? "Error starting " + start.command : text, "System manager");
        commandStarted = true;
    }
    // The parameters and the status in one exchange; an add the engine refuses (any negative
    // result) names its variable.
    std::vector<uint32_t> values;
    // The group is given the addresses of these elements, so the vector is filled completely
    // before the first add. A negative value keeps its bit pattern: -5 is sent as 0xFFFFFFFB.
    values.reserve(start.parameters.size());
    for (const auto& parameter : start.parameters) values.push_back(static_cast<uint32_t>(parameter.second));
    std::vector<int32_t> results(start.parameters.size(), kReadNotExecuted);
    uint32_t status = 0;
    int32_t statusResult = kReadNotExecuted;
    std::string refused;
    const std::optional<int> code = worker.Guarded([&] {
        qd.ClearEngineGroup();
        for (size_t i = 0; i < start.parameters.size(); ++i)
            if (qd.AddWriteToEngineGroup(start.parameters[i].first, &values[i], 4, &results[i]) < 0) {
                refused = start.parameters[i].first;
                qd.ClearEngineGroup();
                return -1;
            }
        if (qd.AddReadToEngineGroup("SystemManagerStatus", &status, 4, &statusResult) < 0) {
            refused = "SystemManagerStatus";
            qd.ClearEngineGroup();
            return -1;
        }
        const int rc = qd.ExecuteEngineGroup();
        qd.ClearEngineGroup();
        return rc;
    });
    if (!code) return 2;
    // Tested before the code, since a refused add also returns -1 and would otherwise be reported
    // as "Error -1(0xffffffff)" without the variable's name.
    if (!refused.empty()) return failStarted("Error accessing parameter " + refused, "");
    if (*code != 0) {
        char text[80];
        std::snprintf(text, sizeof text, "Error %ld(0x%x) writing parameters", static_cast<long>(*code),
                      static_cast<unsigned>(*code));
        return failStarted(text, "");
    }
    // The status read in the exchange may already be 1500, which saves the wait. A failed read
    // inside the wait counts as not ready and is tried again until the deadline.
    if (status != CStimulusStart::kReadyStatus) {
        const int ready = worker.WaitUntil(
            [&] {
                uint32_t now = 0;
                return qd.ReadCell("SystemManagerStatus", &now) == 0 && now == CStimulusStart::kReadyStatus;
            },
            100, CStimulusStart::kReadyLimitMs);
        if (ready < 0) return 2;
        if (ready == 0) return failStarted(start.command + " did not finish in time", "System manager");
    }
    // The capture is armed before the reference goes, so that it holds the start of the motion; a
    // capture that cannot be armed ends the start with nothing moved.
    if (hooks.startCapture) hooks.startCapture();
    if (hooks.captureArmed) {
        const auto failed = [&] { return hooks.captureFailed && hooks.captureFailed(); };
        // With a captureFailed hook the wait also covers the set-up, so it may last 30000 ms;
        // without one only the arming is awaited, for 500 ms.
        const uint32_t limit =
            hooks.captureFailed ? CStimulusStart::kCaptureSetUpLimitMs : CStimulusStart::kArmLimitMs;
        const int armed = worker.WaitUntil([&] { return failed() || hooks.captureArmed(); }, 10, limit);
        if (armed < 0) {
            if (hooks.stopCapture) hooks.stopCapture();
            return 2;
        }
        // A failed set-up ends the wait just as arming does, so a positive result alone does not
        // prove that the capture is armed.
        if (failed()) return failStarted("The capture could not be started", "");
        if (armed == 0) return failStarted("The capture did not start in time", "");
    }
    if (hooks.preTriggerPassed) {
        const int passed = worker.WaitUntil(hooks.preTriggerPassed, 10, CStimulusStart::kPreTriggerLimitMs);
        if (passed < 0) {
            if (hooks.stopCapture) hooks.stopCapture();
            return 2;
        }
        if (passed == 0) return failStarted("The capture did not start in time", "");
    }
    const std::optional<int> written =
        worker.Guarded([&] { return qd.WriteCell("RefSelector", static_cast<uint32_t>(start.reference)); });
    if (!written) {
        if (hooks.stopCapture) hooks.stopCapture();
        return 2;
    }
    if (*written != 0) return failStarted("Error writing RefSelector", "");
    return 0;
}

}  // namespace drive
