#include "drive/ui/DriveCall.h"

#include "drive/DriveValueHelpers.h"
#include "drive/Qd.h"
#include "platform/ui/BusyWindow.h"

namespace drive::ui {

DriveCall::DriveCall(drive::CQd& drive, wxWindow* parent) : drive_(drive), parent_(parent) {}

DriveCall& DriveCall::Busy(std::string text) {
    busyText_ = std::move(text);
    return *this;
}

DriveCall& DriveCall::ReportAs(std::string message, int severity, std::string caption) {
    report_ = ReportText{std::move(message), severity, std::move(caption)};
    return *this;
}

int DriveCall::Run(const std::function<int()>& work) {
    failure_.reset();
    int result = 0;
    platform::ui::RunBusy(
        parent_, busyText_,
        [&] {
            result = work();
            // The failure's texts belong to this thread, and composing them may ask the drive:
            // both stay off the window thread.
            if (result != 0 && report_)
                failure_ = drive_.ComposeErrorReport(report_->message, report_->severity, result, "",
                                                     report_->caption);
        },
        kBusyAfter);
    if (failure_) ReportDriveError(drive_, *failure_);
    return result;
}

int ReportDriveError(drive::CQd& drive, const drive::CDriveErrorReport& report) {
    return drive.ShowErrorReport(report);
}

bool DriveCallRunning() {
    return platform::ui::BusyWaitRunning();
}

std::vector<CellRead> ReadCellsOnce(drive::CQd& drive, wxWindow* parent,
                                    const std::vector<std::string>& names) {
    std::vector<CellRead> reads(names.size());
    if (names.empty()) return reads;
    std::vector<uint32_t> values;
    std::vector<int32_t> results(names.size(), drive::kReadNotExecuted);
    int code = 0;
    DriveCall(drive, parent).Run([&] {
        code = drive.ReadCells(names, values, results);
        return 0;
    });
    for (size_t i = 0; i < reads.size(); ++i) {
        int32_t result = i < results.size() ? results[i] : drive::kReadNotExecuted;
        if (result == drive::kReadNotExecuted || (result == 0 && code != 0)) result = code != 0 ? code : -1;
        reads[i] = {i < values.size() ? values[i] : 0, result};
    }
    return reads;
}

bool OperationEnabledNow(drive::CQd& drive, wxWindow* parent) {
    std::optional<int> state;
    DriveCall(drive, parent).Run([&] {
        state = drive.ReadDriveState();
        return 0;
    });
    return state && *state == drive::kStateOperationEnabled;
}

}  // namespace drive::ui
