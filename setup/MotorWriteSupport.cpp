#include "setup/MotorWriteSupport.h"

#include <cstdio>

#include "drive/ConnectionKind.h"
#include "drive/ErrorReport.h"
#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "platform/Prompt.h"

namespace setup {

namespace {

constexpr uint32_t kSlowWriteMs = 3000;

// On the worker where the step failed: its texts are that thread's.
void Tell(drive::CQd& qd, const MotorWriteStep& step, int rc) {
    const auto report = [&](const std::string& text, const std::string& caption) {
        drive::ui::ReportDriveError(qd, drive::ui::TakeDriveFailure(qd, rc), text, drive::kSeverityError,
                                    caption);
    };
    switch (step.report) {
        case StepReport::Error:
            report(step.errorText, "");
            break;
        case StepReport::WriteError:
            qd.ReportWriteError(1, step.errorText, rc);
            break;
        case StepReport::EditValue:
            report(step.name + " write error - WriteEditValue", "ShowMessage");
            break;
        case StepReport::ValueToName: {
            char text[400];
            std::snprintf(text, sizeof text, "Error %d(0x%x) writing %lu to %s", rc,
                          static_cast<unsigned>(rc), static_cast<unsigned long>(step.value),
                          step.name.c_str());
            report(text, "ShowMessage");
            break;
        }
    }
}

}  // namespace

size_t RunMotorWriteSteps(drive::CQd& qd, const std::vector<MotorWriteStep>& steps) {
    const bool serial = qd.ChannelType() == drive::connection_kind::kSerial;
    for (size_t i = 0; i < steps.size(); ++i) {
        const MotorWriteStep& step = steps[i];
        int rc = 0;
        if (step.driveName) {
            rc = qd.DownloadUserDriveName(step.text);
        } else if (!step.bytes.empty()) {
            const int moved =
                qd.DownloadCell(step.name, step.bytes.data(), static_cast<uint32_t>(step.bytes.size()));
            // Fewer bytes than the identity has is no identity.
            rc = moved == static_cast<int>(step.bytes.size()) ? 0 : (moved < 0 ? moved : -1);
        } else if (step.slowOnSerial && serial) {
            const ChannelTimeoutRaise slow(qd, kSlowWriteMs);
            rc = qd.WriteCell(step.name, step.value);
        } else {
            rc = qd.WriteCell(step.name, step.value);
        }
        if (rc != 0) {
            Tell(qd, step, rc);
            return i;
        }
    }
    return steps.size();
}

void BackgroundReadsPause::Pause() {
    if (paused_) return;
    qd_.PauseBackgroundReads();
    paused_ = true;
}

void BackgroundReadsPause::Resume() {
    if (!paused_) return;
    paused_ = false;
    qd_.ResumeBackgroundReads();
}

ChannelTimeoutRaise::ChannelTimeoutRaise(drive::CQd& qd, uint32_t ms) : qd_(qd) {
    before_ = qd_.ChannelTimeout();
    if (before_ >= ms) return;
    qd_.SetChannelTimeout(ms);
    raised_ = true;
}

ChannelTimeoutRaise::~ChannelTimeoutRaise() {
    if (raised_) qd_.SetChannelTimeout(before_);
}

EnableAgainAnswer EnableAgainAnswerOf(int enableResult) {
    switch (enableResult) {
        case 1:
            return {false, true, nullptr};
        case 2:
            return {false, false, "Time out error; operation aborted"};
        case 3:
            return {false, false, "Not allowed operation"};
        case 4:
            return {false, false, "Activate hardware enable before continuing!"};
        case 13:
            return {false, false, nullptr};
        default:
            return {true, false, nullptr};
    }
}

bool EnableDriveAgain(drive::CQd& qd, wxWindow* parent) {
    const int rc = drive::ui::DriveCall(qd, parent).Run([&] { return qd.EnableDrive(); });
    const EnableAgainAnswer answer = EnableAgainAnswerOf(rc);
    if (answer.reportThroughDrive)
        drive::ui::ReportDriveError(qd, "Communication error on motor enable operation",
                                    drive::kSeverityError, "ShowMessage");
    if (answer.box != nullptr)
        platform::Prompts().MessageBox(answer.box, "Enable motor", platform::MB_OK | platform::MB_ICONERROR);
    return answer.enabled;
}

}  // namespace setup
