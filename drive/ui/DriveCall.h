#pragma once
// The one way a window touches the wire: the work runs on a worker, the window thread keeps
// painting and serving its timers and posted messages (but takes no user input), a busy window
// shows only when the work takes longer than kBusyAfter, and the caller's code stays synchronous.
// A failure reaches the user through the one door, ReportDriveError, which shows the drive
// object's message report: the window's words, and the drive's own description of the failure
// (taken on the worker where the access failed, so that the texts are that access's).
//
//   drive::ui::DriveCall call(drive_, Wx());
//   if (call.Run([&] { return drive_.WriteCell(name, value); }) != 0)
//       drive::ui::ReportDriveError(call, "Set Output write error");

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

// What a failed drive access leaves to tell, taken on the thread where it failed (the error texts
// are that thread's); taking it goes to no wire.
struct DriveFailure {
    int32_t code = 0;
    std::string text;       // the engine's (or the drive object's) last error text
    int32_t cellError = 0;  // the code of the last failed cell access
    bool unanswered = false;
    int channelType = 0;
};
// On the thread whose access failed (a worker, a drive call's work).
DriveFailure TakeDriveFailure(drive::CQd& drive, int32_t code);

class DriveCall {
  public:
    // parent: the window the busy window centres on (null: the screen).
    DriveCall(drive::CQd& drive, wxWindow* parent);

    // The busy window's text.
    DriveCall& Busy(std::string text);

    // Window thread only. Runs the work on a worker and returns its result (0: success). The work
    // must not touch windows; it may ask through the prompt service.
    int Run(const std::function<int()>& work);

    // What the last Run's work left to tell when it returned non-zero (none after a success).
    const std::optional<DriveFailure>& Failure() const { return taken_; }
    drive::CQd& Drive() const { return drive_; }
    wxWindow* Parent() const { return parent_; }

  private:
    drive::CQd& drive_;
    wxWindow* parent_;
    std::string busyText_ = kDefaultBusyText;
    std::optional<DriveFailure> taken_;
};

// ---- the one door of a drive failure to the user ----
// Each shows the drive object's message report (the window's message as its text, the drive's
// description of the failure as its details; severity kSeverityWarning or kSeverityError gives the
// icon) and returns the dialog's answer. Any thread.
//
// A drive call that failed: its message, and what its work's failure left on the worker.
int ReportDriveError(const DriveCall& call, const std::string& message, int severity = drive::kSeverityError,
                     const std::string& caption = "");
// A failure taken on a worker (TakeDriveFailure): composed on the calling thread when that is a
// worker, off the window thread otherwise (the description may ask the drive).
int ReportDriveError(drive::CQd& drive, const DriveFailure& failure, const std::string& message,
                     int severity = drive::kSeverityError, const std::string& caption = "");
// A failure the window tells in its own words (nothing of the drive's to add).
int ReportDriveError(drive::CQd& drive, const std::string& message, int severity = drive::kSeverityError,
                     const std::string& caption = "");
// A report composed where the failure happened (a write step's, a batch's).
int ReportDriveError(drive::CQd& drive, const drive::CDriveErrorReport& report);

// A failure noted inside a drive call's work, where the access failed (the message the window gives
// it, and what the access left), told after the call through ReportDriveError:
//
//   drive::ui::FailureNote failure(qd);
//   DriveCall(qd, Wx()).Run([&] {
//       if (const int rc = qd.WriteCell("PE_erase_program_eeprom", 0); rc != 0)
//           return failure.Note("PE_erase_program_eeprom write error", rc);
//       return 0;
//   });
//   failure.Report();
class FailureNote {
  public:
    explicit FailureNote(drive::CQd& drive) : drive_(drive) {}
    // Worker: returns the code.
    int Note(const std::string& message, int32_t code, int severity = drive::kSeverityWarning);
    // Window thread: told once, when a failure was noted.
    void Report(const std::string& caption = "");

  private:
    drive::CQd& drive_;
    std::optional<DriveFailure> failure_;
    std::string message_;
    int severity_ = drive::kSeverityWarning;
};

// True while a drive call (or any busy wait) holds the window thread: a timer that would go to
// the wire skips its turn instead of stacking a second wait under the first.
bool DriveCallRunning();

// The drive's connection exchanges (connect, a reconnect after a loss, offline) wait on a worker
// in front of the window the user is in, as every drive call does.
void RunConnectionOffWindow(drive::CQd& drive);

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
