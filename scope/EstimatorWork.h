#pragma once
// Following an estimator that runs in the drive, started by a system manager command: the page's
// worker only watches it, so that one that never ends, or a drive that stops answering, is ended
// and told instead of followed for ever.

#include <optional>
#include <string>

namespace drive {
class CQd;
class CMoveWorker;
}  // namespace drive

namespace scope {

struct EstimatorEnd {
    std::string text;      // the error told (empty: the estimator ended well)
    bool finished = true;  // false: it never ended, or the drive stopped answering
};

// From the started command to its end, at most endLooks looks 333 ms apart. Returns nothing when
// the user stopped the worker. `what` names the estimator in the texts ("The inertia estimator").
std::optional<EstimatorEnd> FollowEstimator(drive::CQd& qd, drive::CMoveWorker& worker, int endLooks,
                                            const std::string& what);

// The gains page's end wait: 90 looks 333 ms apart, about 30 s.
constexpr int kGainsEndLooks = 90;
// The gains page's drive commands, each started on the page's worker and followed as an estimator
// is, so that the page (and its End) stays the user's while the drive computes. Each returns its
// error text (empty: none, or ended by the user).
// The drive's loop recalculation.
std::string RunGainsCalculation(drive::CQd& qd, drive::CMoveWorker& worker);
// The tuning options, the loops and the estimated values set back to the drive's defaults (the
// fast tuning page's defaults run it too).
std::string RunGainsDefaults(drive::CQd& qd, drive::CMoveWorker& worker);

}  // namespace scope
