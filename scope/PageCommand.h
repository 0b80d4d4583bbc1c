#pragma once
// A drive command a tuning page runs on its worker and follows to its end (the gains page's loop
// recalculation; the tuning, loop and estimated values set at their defaults, on the gains and the
// fast tuning pages): the page and its End stay the user's while the drive works, "Drive
// information" names the command meanwhile, and its failure is told once when it has ended.

#include <mutex>
#include <string>

namespace drive {
class CQd;
class CMoveWorker;
}  // namespace drive

namespace scope {

class CTuningStatusStrip;

class CPageCommand {
  public:
    // The work on the worker (RunGainsCalculation, RunGainsDefaults): returns its error text
    // (empty: none, or ended by the user).
    using Body = std::string (*)(drive::CQd&, drive::CMoveWorker&);

    // Starts the command on the page's worker and names it on the strip; false when the worker
    // could not start (a run of the page still going).
    bool Start(drive::CQd& qd, drive::CMoveWorker& worker, const char* command, Body body,
               CTuningStatusStrip& strip);
    // The command started and not yet seen ended ("" none).
    const std::string& Command() const { return command_; }
    // "Running: " with the drive's own name of the command ("" none).
    std::string RunningText(drive::CQd& qd) const;
    // One look from the page's tick. While the worker runs, the strip names the command unless the
    // drive's system manager has a text of its own (driveSays); once the worker ended, the name
    // goes and a failure is told once, in front of the page. Returns the command seen ended at this
    // look ("" none).
    std::string Look(drive::CQd& qd, const drive::CMoveWorker& worker, bool driveSays,
                     CTuningStatusStrip& strip, const char* title);

  private:
    std::string command_;
    std::mutex errorMutex_;
    std::string error_;
};

}  // namespace scope
