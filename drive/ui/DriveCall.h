#pragma once
// The one way a window touches the wire: the work runs on a worker, the window thread keeps
// painting and serving its timers and posted messages (but takes no user input), a busy window
// shows only when the work takes longer than kBusyAfter, and the caller's code stays synchronous.
// A failure is told once, through the drive object's message report.
//
//   const int rc = drive::ui::DriveCall(drive_, Wx())
//                      .ReportAs("Set Output write error")
//                      .Run([&] { return drive_.WriteCell(name, value); });

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "drive/ErrorReport.h"

class wxWindow;

namespace drive {
class CQd;
}  // namespace drive

namespace drive::ui {

// Shorter waits show no busy window: it would only flash.
inline constexpr std::chrono::milliseconds kBusyAfter{300};
inline constexpr const char* kDefaultBusyText = "Please wait...";

class DriveCall {
  public:
    // parent: the window the busy window centres on (null: the screen).
    DriveCall(drive::CQd& drive, wxWindow* parent);

    // The busy window's text.
    DriveCall& Busy(std::string text);
    // A work that returns non-zero is reported with this message (the drive's own description
    // of the failure as details), once, after the work; without it nothing is reported.
    DriveCall& ReportAs(std::string message, int severity = drive::kSeverityWarning,
                        std::string caption = "");

    // Window thread only. Runs the work on a worker and returns its result (0: success). The work
    // must not touch windows; it may ask through the prompt service.
    int Run(const std::function<int()>& work);

    // The report of the last Run that failed with ReportAs set (composed on its worker).
    const std::optional<drive::CDriveErrorReport>& Failure() const { return failure_; }

  private:
    struct ReportText {
        std::string message;
        int severity;
        std::string caption;
    };

    drive::CQd& drive_;
    wxWindow* parent_;
    std::string busyText_ = kDefaultBusyText;
    std::optional<ReportText> report_;
    std::optional<drive::CDriveErrorReport> failure_;
};

// Window thread. The one report of a failed drive call: the drive object's message report with
// what the call composed on its worker. Returns the dialog's answer.
int ReportDriveError(drive::CQd& drive, const drive::CDriveErrorReport& report);

// True while a drive call (or any busy wait) holds the window thread: a timer that would go to
// the wire skips its turn instead of stacking a second wait under the first.
bool DriveCallRunning();

// One cell of ReadCellsOnce: its value, and 0 or the code of its failure (an item the exchange
// never reached carries the exchange's code).
struct CellRead {
    uint32_t value = 0;
    int32_t result = 0;
};
// Window thread. Reads the named cells as one exchange through a drive call (a silent drive costs
// one time-out, not one per cell); nothing is reported, what failed shows in the fields.
std::vector<CellRead> ReadCellsOnce(drive::CQd& drive, wxWindow* parent,
                                    const std::vector<std::string>& names);

// Window thread. Whether the drive is in operation enabled now, read through a drive call: what a
// write that disables the drive decides by when it enables it again afterwards. False when the
// read fails (nothing is enabled on a guess).
bool OperationEnabledNow(drive::CQd& drive, wxWindow* parent);

}  // namespace drive::ui
