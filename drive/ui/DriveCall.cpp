/*
 * Runs drive access on a worker and turns what fails there into a report for the user. Run passes
 * the work to RunBusy and, when the result is non-zero, copies the drive's error state before the
 * worker is left. That copy feeds Compose through TakenFailure, and every ReportDriveError
 * overload ends in the drive's ShowErrorReport. FailureNote keeps a failure together with its
 * message until the call is over, while ReadCellsOnce and OperationEnabledNow hand failures back
 * in their results and report nothing.
 */
#include "drive/ui/DriveCall.h"

#include <wx/thread.h>

#include "drive/DriveValueHelpers.h"
#include "drive/Qd.h"
#include "platform/ui/BusyWindow.h"
#include "platform/ui/TopWindows.h"

namespace drive::ui {

namespace {

// A failure's texts as they were on its worker, with the drive object for what may still be asked
// (the drive's own error word).
class TakenFailure : public drive::CErrorTextSource {
  public:
    TakenFailure(drive::CQd& drive, const DriveFailure& failure) : drive_(drive), failure_(failure) {}
    // Returns a copy and clears nothing, so the same failure can be composed again.
    std::string TakeLastErrorText() override { return failure_.text; }
    int32_t LastCellErrorCode() const override { return failure_.cellError; }
    int ChannelType() const override { return failure_.channelType; }
    // Unlike the stored texts, this reads the live drive, which is why Compose is kept off the
    // window thread.
    int ReadCell(const std::string& name, uint32_t& value) override { return drive_.ReadCell(name, &value); }
    std::string ModbusErrorVariableName() const override { return drive_.ModbusErrorVariableName(); }
    bool LastAccessUnanswered() const override { return failure_.unanswered; }

  private:
    drive::CQd& drive_;
    // Held by reference: the failure must outlive this source, as it does within Compose.
    const DriveFailure& failure_;
};

drive::CDriveErrorReport Compose(drive::CQd& drive, const DriveFailure& failure, const std::string& message,
                                 int severity, const std::string& caption) {
    TakenFailure source(drive, failure);
    return drive::ComposeDriveErrorReport(source, drive.Description().errorTable, message, severity,
                                          failure.code, "", caption);
}

}  // namespace

DriveFailure TakeDriveFailure(drive::CQd& drive, int32_t code) {
    DriveFailure failure;
    failure.code = code;
    failure.unanswered = drive.LastAccessUnanswered();
    failure.cellError = drive.LastCellErrorCode();
    failure.channelType = drive.ChannelType();
    failure.text = drive.TakeLastErrorText();
    return failure;
}

DriveCall::DriveCall(drive::CQd& drive, wxWindow* parent) : drive_(drive), parent_(parent) {}

DriveCall& DriveCall::Busy(std::string text) {
    busyText_ = std::move(text);
    return *this;
}

int DriveCall::Run(const std::function<int()>& work) {
    // Dropped first, so that a success after a failed Run leaves no old failure to report.
    taken_.reset();
    int result = 0;
    platform::ui::RunBusy(
        parent_, busyText_,
        [&] {
            result = work();
            // The failure's texts belong to this thread: taken here, for the report that may follow.
            if (result != 0) taken_ = TakeDriveFailure(drive_, result);
        },
        kBusyAfter);
    return result;
}

int ReportDriveError(const DriveCall& call, const std::string& message, int severity,
                     const std::string& caption) {
    // A call that did not fail gives an empty failure with code 0, so the report can still be
    // composed.
    const DriveFailure failure = call.Failure() ? *call.Failure() : DriveFailure{};
    drive::CDriveErrorReport report;
    // The drive's own error word is asked on a worker, as the call's work ran.
    DriveCall(call.Drive(), call.Parent()).Run([&] {
        report = Compose(call.Drive(), failure, message, severity, caption);
        // Always 0: composing is no drive call of its own to fail, so Run takes no second failure.
        return 0;
    });
    return ReportDriveError(call.Drive(), report);
}

int ReportDriveError(drive::CQd& drive, const DriveFailure& failure, const std::string& message, int severity,
                     const std::string& caption) {
    drive::CDriveErrorReport report;
    // Run belongs to the window thread, so a caller already on a worker composes in place.
    if (wxThread::IsMain())
        DriveCall(drive, nullptr).Run([&] {
            report = Compose(drive, failure, message, severity, caption);
            return 0;
        });
    else
        report = Compose(drive, failure, message, severity, caption);
    return ReportDriveError(drive, report);
}

int ReportDriveError(drive::CQd& drive, const std::string& message, int severity,
                     const std::string& caption) {
    drive::CDriveErrorReport report;
    report.caption = caption;
    report.text = message;
    report.severity = severity;
    return ReportDriveError(drive, report);
}

int ReportDriveError(drive::CQd& drive, const drive::CDriveErrorReport& report) {
    return drive.ShowErrorReport(report);
}

// A later note replaces an earlier one, so the last failure is the one told. The code comes back
// unchanged, which lets the work return it as its own result.
int FailureNote::Note(const std::string& message, int32_t code, int severity) {
    failure_ = TakeDriveFailure(drive_, code);
    message_ = message;
    severity_ = severity;
    return code;
}

void FailureNote::Report(const std::string& caption) {
    if (!failure_) return;
    // Copied and cleared before the dialog opens, so a Report entered again meanwhile finds
    // nothing to tell.
    const DriveFailure failure = *failure_;
    failure_.reset();
    ReportDriveError(drive_, failure, message_, severity_, caption);
}

bool DriveCallRunning() {
    return platform::ui::BusyWaitRunning();
}

void RunConnectionOffWindow(drive::CQd& drive) {
    // The hook captures nothing, so it depends on no window's lifetime; the parent is looked up
    // afresh at each wait.
    drive.Hooks().offWindow = [](const std::string& text, const std::function<void()>& work) {
        platform::ui::RunBusy(platform::ui::PromptParent(), text, work, kBusyAfter);
    };
}

std::vector<CellRead> ReadCellsOnce(drive::CQd& drive, wxWindow* parent,
                                    const std::vector<std::string>& names) {
    std::vector<CellRead> reads(names.size());
    if (names.empty()) return reads;
    std::vector<uint32_t> values;
    // Prefilled so that cells the exchange never reached can be told from those that were read.
    std::vector<int32_t> results(names.size(), drive::kReadNotExecuted);
    int code = 0;
    DriveCall(drive, parent).Run([&] {
        code = drive.ReadCells(names, values, results);
        return 0;
    });
    for (size_t i = 0; i < reads.size(); ++i) {
        int32_t result = i < results.size() ? results[i] : drive::kReadNotExecuted;
        // A cell counts as read only when the whole exchange succeeded. With code 5, results of 0,
        // kReadNotExecuted and 7 become 5, 5 and 7: a cell's own error is kept. With code 0, a
        // cell not executed becomes -1, so it can't pass for a success.
        if (result == drive::kReadNotExecuted || (result == 0 && code != 0)) result = code != 0 ? code : -1;
        reads[i] = {i < values.size() ? values[i] : 0, result};
    }
    return reads;
}

bool OperationEnabledNow(drive::CQd& drive, wxWindow* parent) {
    std::optional<int> state;
    DriveCall(drive, parent).Run([&] {
        // A failed read shows as an empty state, not as the work's result, and the return below
        // turns it into false.
        state = drive.ReadDriveState();
        return 0;
    });
    return state && *state == drive::kStateOperationEnabled;
}

}  // namespace drive::ui
