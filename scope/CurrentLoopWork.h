#pragma once
// The current loop estimator's run without its window: the drive's estimator started and followed
// to its end. The estimation runs in the drive; the page's worker only watches it, so that one that
// never ends, or a drive that stops answering, is ended and told instead of followed for ever.

#include <string>

namespace drive {
class CQd;
class CMoveWorker;
}  // namespace drive

namespace scope {

// The estimator's end wait: 90 looks 333 ms apart, about 30 s (the drive needs a few seconds).
constexpr int kCurrentLoopEndLooks = 90;

// The run on the worker; returns its error text (empty: none, or stopped).
std::string RunCurrentLoopEstimator(drive::CQd& qd, drive::CMoveWorker& worker);

}  // namespace scope
