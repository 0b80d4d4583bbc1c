/*
 * Helpers placed around a motor write: the question before it, the identity download and two
 * guards during it, and the enable after it. Both guards remember whether they changed anything,
 * so their destructors undo only their own change.
 */
#include "setup/MotorWriteSupport.h"

#include <cstdio>

#include "drive/ConnectionKind.h"
#include "drive/ErrorReport.h"
#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/MessageDialogs.h"
#include "platform/Prompt.h"

namespace setup {

int AskAboutANewMotor(drive::CQd& qd, wxWindow* parent, unsigned offlineIcon,
                      const std::function<void()>& dropTheMotor) {
    if (qd.IsOffline()) {
        const int answer = platform::Prompts().MessageBox(
            "The parameters that depend on the motor data can not be recalculated when you are offline.\n"
            "We recommend changing the selected motor only when you are connected to the drive.\n\n"
            "Writing anyway?",
            "Write", platform::MB_YESNOCANCEL | offlineIcon);
        // Only No drops the chosen motor; Cancel stops the write too but leaves the choice alone.
        if (answer == platform::IDNO && dropTheMotor) dropTheMotor();
        return answer == platform::IDYES ? platform::IDYES : -1;
    }
    drive::ui::CDlgMessageNB notice;
    const int answer = notice.DoModal(parent);
    return answer == platform::IDCANCEL ? -1 : answer;
}

int WriteMotorIdentity(drive::CQd& qd, const std::string& cell, const std::vector<uint8_t>& bytes) {
    const int moved = qd.DownloadCell(cell, bytes.data(), static_cast<uint32_t>(bytes.size()));
    // A negative result is passed on as the failure code, while a short transfer, say 8 of 16
    // bytes, becomes -1.
    return moved == static_cast<int>(bytes.size()) ? 0 : (moved < 0 ? moved : -1);
}

void BackgroundReadsPause::Pause() {
    if (paused_) return;
    qd_.PauseBackgroundReads();
    paused_ = true;
}

void BackgroundReadsPause::Resume() {
    if (!paused_) return;
    // Cleared first, so the destructor after an explicit Resume does not resume a second time.
    paused_ = false;
    qd_.ResumeBackgroundReads();
}

ChannelTimeoutRaise::ChannelTimeoutRaise(drive::CQd& qd, uint32_t ms) : qd_(qd) {
    before_ = qd_.ChannelTimeout();
    // A time-out that is already long enough stays untouched, and raised_ stays false so the
    // destructor sets nothing back. Raising 1000 to 3000 restores 1000 at the end.
    if (before_ >= ms) return;
    qd_.SetChannelTimeout(ms);
    raised_ = true;
}

ChannelTimeoutRaise::~ChannelTimeoutRaise() {
    if (raised_) qd_.SetChannelTimeout(before_);
}

// Result 1 is the sole success. Codes 2 to 4 get a box, 13 stays silent, and any other value, 0
// and negatives included, is reported through the drive.
EnableAgainAnswer EnableAgainAnswerOf(int enableResult, bool namesTheOperation) {
    switch (enableResult) {
        case 1:
            return {false, true, nullptr};
        case 2:
            return {false, false,
                    namesTheOperation ? "Time out error; operation aborted (Enable motor)"
                                      : "Time out error; operation aborted"};
        case 3:
            return {false, false,
                    namesTheOperation ? "Not allowed operation (Enable motor)" : "Not allowed operation"};
        case 4:
            return {false, false,
                    namesTheOperation ? "Activate hardware enable before continuing! (Enable motor)"
                                      : "Activate hardware enable before continuing!"};
        case 13:
            return {false, false, nullptr};
        default:
            return {true, false, nullptr};
    }
}

// The enable runs inside DriveCall; its result is turned into a report or box only after Run has
// returned. Callers must check the result, since false can come without a message from here.
bool EnableDriveAgain(drive::CQd& qd, wxWindow* parent, bool namesTheOperation) {
    const int rc = drive::ui::DriveCall(qd, parent).Run([&] { return qd.EnableDrive(); });
    const EnableAgainAnswer answer = EnableAgainAnswerOf(rc, namesTheOperation);
    if (answer.reportThroughDrive)
        drive::ui::ReportDriveError(qd, "Communication error on motor enable operation",
                                    drive::kSeverityError, "Enable motor");
    if (answer.box != nullptr)
        platform::Prompts().MessageBox(answer.box, "Enable motor", platform::MB_OK | platform::MB_ICONERROR);
    return answer.enabled;
}

}  // namespace setup
