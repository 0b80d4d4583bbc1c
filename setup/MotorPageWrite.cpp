// The classic motor page's write on the kit: the page checks and asks first (OnBeforeWrite: the
// servo or the stepper plan), the kit writes the rows that changed and the motor block of a new
// motor goes before them, in the drive's order, one step at a time: the first step the drive
// refuses ends the write there, with the drive's background reads paused around all of it.
#include <utility>

#include "drive/DriveValueHelpers.h"
#include "drive/Guid.h"
#include "drive/MotorDatabase.h"
#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "foundation/ProgramFolders.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"
#include "setup/DriveSetupSheet.h"
#include "setup/MotorPage.h"
#include "setup/MotorPageHelpers.h"
#include "setup/MotorPageLayout.h"
#include "setup/MotorValues.h"
#include "setup/MotorWriteChecks.h"
#include "setup/MotorWriteSupport.h"

namespace setup {

bool CPP_Motor::OnBeforeWrite(const drive::WritePlan& plan) {
    (void)plan;
    write_ = WritePlan{};
    return servo_ ? PlanServoWrite() : PlanStepperWrite();
}

bool CPP_Motor::CommonChecks(std::string& name) {
    drive::CQd& qd = Drive();
    name.clear();
    if (IsItemShown(IDC_MOTOR_DRIVE_NAME)) {
        name = platform::Trim(GetItemText(IDC_MOTOR_DRIVE_NAME));
        // The drive keeps 16 bytes of the name as written: a longer one is refused, never cut.
        if (name.size() > kDriveNameBytes) {
            platform::Prompts().MessageBox(
                servo_ ? "Drive name greater than 16 chars!" : "Drive name greater than 16!",
                kMotorWriteCaption, platform::MB_OK | platform::MB_ICONERROR);
            return false;
        }
    }
    if (!qd.ModeDisplayCell().IsValid()) {
        drive::ui::ReportDriveError(qd, "ModeOfOperationDisplay read error");
        return false;
    }
    return true;
}

bool CPP_Motor::CurrentsWithinMaxima(FieldNumbers& numbers) {
    // Each current the drive applies within what the drive itself can give (the page shows it
    // under "Drive Absolute Maximum").
    struct Current {
        int id;
        int label;
        const char* name;
        const char* maximum;
    };
    static constexpr Current kCurrents[] = {
        {IDC_MOTOR_RUN_CURRENT, motor_page::IDC_L_RUN, "RatedCurrent", "DriveRatedCurrent"},
        {IDC_MOTOR_BOOST_CURRENT, IDC_MOTOR_BOOST_LABEL, "PeakCurrent", "DrivePeakCurrent"},
        {IDC_MOTOR_LIMITED_CURRENT, motor_page::IDC_L_LIMITED, "LimitCurrent", "DriveRatedCurrent"}};
    for (const Current& c : kCurrents) {
        if (!RowOf(c.name) || !Present(*RowOf(c.name))) continue;
        if (FieldNumbers::ShowsStatus(GetItemText(c.id))) continue;
        const std::string label = drive::ui::FieldName(GetItemText(c.label));
        numbers.TakeCurrent(c.id, label.c_str(), Held(c.maximum), Held(c.name));
    }
    return !numbers.Refused();
}

bool CPP_Motor::DisableForTheWrite() {
    drive::CQd& qd = Drive();
    const int check = qd.Operations().writeCheck;
    write_.wasEnabled = !qd.IsOffline() && check == 2 && drive::ui::OperationEnabledNow(qd, Wx());
    if (qd.IsOffline() || check != 2) return true;
    return drive::ui::DriveCall(qd, Wx()).Run([&] { return qd.ConfirmDisableDrive(false, false); }) == 0;
}

void CPP_Motor::AddWrite(std::string name, uint32_t value, std::string errorText, std::string label) {
    WriteSlot slot;
    slot.name = std::move(name);
    slot.label = std::move(label);
    slot.value = value;
    slot.errorText = errorText.empty() ? slot.name + " write error" : std::move(errorText);
    slot.caption = MessageCaption();
    write_.block.push_back(std::move(slot));
}

void CPP_Motor::AddCommand(std::string label, std::string errorText, std::function<int()> command) {
    WriteSlot slot;
    slot.name = std::move(label);
    slot.errorText = std::move(errorText);
    slot.caption = MessageCaption();
    slot.command = std::move(command);
    write_.block.push_back(std::move(slot));
}

bool CPP_Motor::AddIdentity(const drive::CMotor& motor) {
    std::vector<uint8_t> bytes;
    if (!MotorGuidBytes(motor, bytes)) return false;
    drive::CQd& qd = Drive();
    const std::string cell = qd.MotorIdCell();
    AddCommand("Motor identity", "MotorGuid write error!",
               [&qd, cell, bytes] { return WriteMotorIdentity(qd, cell, bytes); });
    return true;
}

void CPP_Motor::OnWriteSequence(WriteSequence& sequence) {
    // Each step needs the one before it in the drive.
    sequence.StopAtFirstFailure();
    std::vector<WriteSlot>& slots = sequence.Slots();
    size_t blockAt = 0;
    if (!servo_) {
        drive::CQd& qd = Drive();
        const int check = qd.Operations().writeCheck;
        const std::string mode = CurrentModeCell(qd.State().sw, qd.State().swVer);
        // The micro step current mode goes first, and only in micro step.
        if (write_.servoMode) sequence.Drop(mode);
        sequence.MoveFirst(mode);
        const bool modeFirst = sequence.Has(mode);
        // A write-check state the page does not know writes the mode and the name only.
        if (check < 1 || check > 3) slots.erase(slots.begin() + (modeFirst ? 1 : 0), slots.end());
        blockAt = modeFirst ? 1 : 0;
        if (check != 2 && check != 3) write_.block.clear();
    }
    slots.insert(slots.begin() + static_cast<long>(blockAt), write_.block.begin(), write_.block.end());
    if (write_.rename) {
        const std::string name = write_.name;
        drive::CQd& qd = Drive();
        WriteSlot slot;
        slot.name = "Drive name";
        slot.errorText = "Drive name write error";
        slot.caption = MessageCaption();
        slot.command = [&qd, name] { return qd.DownloadUserDriveName(name); };
        slots.push_back(std::move(slot));
    }
}

void CPP_Motor::WriteValues(std::vector<WriteSlot>& slots) {
    // The drive's background polling stands still for the whole write, and goes on however it ends.
    drive::CQd& qd = Drive();
    BackgroundReadsPause pause(qd);
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        pause.Pause();
        return 0;
    });
    CSetupPage::WriteValues(slots);
    pause.Resume();
}

void CPP_Motor::OnAfterWrite(int failed) {
    const WritePlan plan = std::move(write_);
    write_ = WritePlan{};
    if (failed != 0) return;
    drive::CQd& qd = Drive();
    const bool online = !qd.IsOffline();
    if (plan.rename) AfterDriveName(plan.name);
    if (servo_ && online && plan.notice == platform::IDOK)
        drive::ui::DriveCall(qd, Wx()).Run([&] {
            qd.SystemManager().ExecuteCommand("SYS_CV_EE_RESTORE_MOTOR");
            return 0;
        });
    if (online && plan.wasEnabled && qd.Operations().writeCheck == 2) EnableDriveAgain(qd, Wx());
    if (servo_ && absoluteSensor_ && plan.resolutionChanged)
        platform::Prompts().MessageBox(
            "Since Position resolution has been modified, it could be necessary to execute again the homing "
            "procedure or the position preset, and to set again the software position limits.",
            foundation::kProgramName, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    motorChangedByUser_ = false;
}

void CPP_Motor::AfterDriveName(const std::string& name) {
    drive::CQd& qd = Drive();
    qd.Identity().userDriveName = name;
    qd.UpdateWindowTitle();
    if (CPS_DriveSetup* sheet = SetupSheet()) sheet->SetTitle();
    qd.Host().RefreshMainDialog();
}

}  // namespace setup
