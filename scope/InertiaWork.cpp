#include "scope/InertiaWork.h"

#include <vector>

#include "drive/MoveWorker.h"
#include "drive/Qd.h"
#include "drive/SystemManager.h"
#include "scope/EstimatorWork.h"

namespace scope {

namespace {

// The text of a variable's dictionary entry, the name when it has none.
std::string EntryText(drive::CQd& qd, const std::string& name) {
    const std::string title = qd.VariableTitle(name);
    return title.empty() ? name : title;
}

}  // namespace

std::string RunInertiaEstimator(drive::CQd& qd, drive::CMoveWorker& worker, const InertiaRunValues& values,
                                const InertiaRunHooks& hooks) {
    // The tuning parameters in one exchange, in the drive's order, on the run's own group: the
    // window thread's exchanges on the default group never mix with it.
    std::vector<drive::CQd::GroupItem> items;
    const auto add = [&](const char* name, const std::optional<uint32_t>& value) {
        if (value) items.push_back({name, 1, *value, 0});
    };
    add("TuningEndOption", values.endOption);
    add("TuningEndDeceleration", values.deceleration);
    add("Estimator_Torque", values.torque);
    add("Estimator_Speed", values.speed);
    add("TuningDirection", values.negative ? kInertiaNegative : 0u);
    std::string refused;
    const std::optional<int> code = worker.Guarded([&] { return qd.RunOwnGroup(items, &refused); });
    // A run stopped meanwhile tells nothing: its gate took back what had not gone out.
    if (!code || !worker.Run()) return {};
    // An item the drive does not know: nothing was written.
    if (*code < 0 && !refused.empty()) return "Error writing " + EntryText(qd, refused);
    const drive::CQd::GroupItem* failed = nullptr;
    size_t failures = 0;
    for (const drive::CQd::GroupItem& item : items)
        if (item.result != 0) {
            failed = &item;
            ++failures;
        }
    // A link that failed as a whole fails every item: that is no one variable's fault.
    if (*code != 0 && failures == items.size()) return "Error writing tuning parameters";
    if (failed != nullptr) return "Error writing " + EntryText(qd, failed->name);
    if (*code != 0) return "Error writing tuning parameters";

    const auto stopPath = [&](std::string text) {
        if (hooks.stopCapture) hooks.stopCapture();
        return text;
    };
    if (!worker.Run()) return stopPath({});
    if (hooks.restartCapture) hooks.restartCapture();
    // Up to 200 looks 20 ms apart for the capture to wait for its trigger.
    int armed = 0;
    if (hooks.captureArmed) armed = worker.WaitUntil(hooks.captureArmed, 20, 200 * 20);
    if (armed < 0) return stopPath({});
    if (armed > 0 && hooks.preTriggerMs && !worker.Sleep(hooks.preTriggerMs())) return stopPath({});

    const char* command = values.extended ? "SYS_CV_TN_STIMATORE_B" : "SYS_CV_TN_STIMATORE_J";
    drive::CSystemManager& manager = qd.SystemManager();
    std::string said;
    const std::optional<int> started =
        worker.Guarded([&] { return static_cast<int>(manager.ExecuteCommand(command, 1, 0, true, &said)); });
    if (!started) return stopPath({});
    if (*started != 0) return stopPath(said.empty() ? std::string("Error starting ") + command : said);

    const std::optional<EstimatorEnd> end =
        FollowEstimator(qd, worker, kInertiaEndLooks, "The inertia estimator");
    if (!end) return {};
    // An estimator that never ended has estimated nothing: its capture is not worth keeping.
    return end->finished ? end->text : stopPath(end->text);
}

}  // namespace scope
