/*
 * Runs the commands posted to the main dialog: a table turns a message number into an action, and
 * one switch carries the action out here, through the command site, or by opening a registered
 * tool window. Waiting drive work is written as a lambda and run under a busy text, by OnWire or a
 * DriveCall of its own; 0 means success. The lambdas leave their findings in captured locals or a
 * FailureNote, and message boxes are shown only after the work has returned. Work that pauses the
 * drive object's background reads or watch must also settle who resumes them, which shapes the
 * reset and erase paths.
 */
#include "app/MainDlgCommands.h"

#include <memory>
#include <optional>

#include "app/DlgDiagHistory.h"
#include "app/DlgMaintenance.h"
#include "app/MainFrameCommands.h"
#include "app/ToolWindows.h"
#include "drive/DiagHistory.h"
#include "drive/DriveValueHelpers.h"
#include "drive/MoveWorker.h"
#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "foundation/MessageIds.h"
#include "platform/Prompt.h"

namespace app {

using namespace foundation;

namespace {

// The engine's code for a name the drive does not have.
constexpr int kCellNotFound = -303;
// The regulator's command word (its description spells it so; the servo drives' is "controlword").
constexpr const char* kXulControlwordCell = "Controlword";
// RunStopPlc takes 0 as stopped and any other value as a program to stop, but after a start only
// the value 1 counts as running.
constexpr const char* kPlcStatusCell = "vm_StatusRunStop";
// Used only when the system manager has no run command to offer; the value written to start the
// program is 0.
constexpr const char* kPlcCommandCell = "vm_CommandRunStop";
// Written before the erase command cell, and only on drives that have the enabling cell.
constexpr uint32_t kEnablingKey = 0x1D4E7A93;
constexpr int kPlcPollMs = 300;
constexpr int kPlcStartMs = 2000;
constexpr int kRestartSettleMs = 2000;
constexpr int kRestartPollMs = 300;
constexpr int kRestartAnswerMs = 9500;

struct ActionEntry {
    unsigned message;
    MainDlgAction action;
};

// Lookups take the first row that matches, so a message entered twice would reach only its first
// action. A message without a row here ends as Unknown and does nothing.
constexpr ActionEntry kActions[] = {
    {kMainDlgParametersWrittenMessage, MainDlgAction::AskSaveModified},
    {kMainDlgStartupChecksMessage, MainDlgAction::StartupChecks},
    {kMainDlgExportFirmwareMessage, MainDlgAction::ExportFirmware},
    {kMainDlgXulEnableMessage, MainDlgAction::XulEnable},
    {kMainDlgDriveEnableMessage, MainDlgAction::DriveEnable},
    {kMainDlgFirmwareDownloadMessage, MainDlgAction::FirmwareDownload},
    {kMainDlgObjectDictionaryMessage, MainDlgAction::ObjectDictionary},
    {kMainDlgPermanentMemoryMessage, MainDlgAction::PermanentMemory},
    {kMainDlgOptionsMessage, MainDlgAction::Options},
    {kMainDlgUnusedMessage, MainDlgAction::Ignore},
    {kMainDlgResetMessage, MainDlgAction::Reset},
    {kMainDlgUserMotorsManageMessage, MainDlgAction::UserMotorsManage},
    {kMainDlgUserMotorsImportMessage, MainDlgAction::UserMotorsImport},
    {kMainDlgUserMotorsExportMessage, MainDlgAction::UserMotorsExport},
    {kMainDlgUserMotorsDeleteMessage, MainDlgAction::UserMotorsDelete},
    {kMainDlgRunStopPlcMessage, MainDlgAction::RunStopPlc},
    {kMainDlgImportParametersMessage, MainDlgAction::ImportParameters},
    {kMainDlgExportParametersMessage, MainDlgAction::ExportParameters},
    {kMainDlgDownloadParametersMessage, MainDlgAction::DownloadParameters},
    {kMainDlgEraseProgramMessage, MainDlgAction::EraseProgram},
    {kMainDlgCompareParametersMessage, MainDlgAction::CompareParameters},
    {kMainDlgLoadConfigurationMessage, MainDlgAction::LoadConfiguration},
    {kMainDlgSaveConfigurationMessage, MainDlgAction::SaveConfiguration},
    {kMainDlgCreateArchiveMessage, MainDlgAction::CreateArchive},
    {kMainDlgInstallArchiveMessage, MainDlgAction::InstallArchive},
    {kMainDlgWorkerTextMessage, MainDlgAction::WorkerText},
    {kMainDlgUpdateCheckMessage, MainDlgAction::UpdateCheckText},
    {kMainDlgAnalogWriteMessage, MainDlgAction::AnalogWrite},
    {kMainDlgPlainParameterFileMessage, MainDlgAction::PlainParameterFile},
    {kMainDlgSaveParamFileForHostMessage, MainDlgAction::SaveParamFileForHost},
    {kPageConnectionClosedMessage, MainDlgAction::UpdateDriveInfo},
};

}  // namespace

// The list follows the table row by row, so a new row in kActions appears here without another
// change.
std::vector<unsigned> MainDlgCommandMessages() {
    std::vector<unsigned> out;
    for (const ActionEntry& e : kActions) out.push_back(e.message);
    return out;
}

// A linear search of the table; a number that is not in it gives Unknown rather than an error.
MainDlgAction MainDlgActionFor(unsigned message) {
    for (const ActionEntry& e : kActions)
        if (e.message == message) return e.action;
    return MainDlgAction::Unknown;
}

// An empty text means there is nothing to tell. The flag throughDrive chooses the way a text
// reaches the user: true sends it through the FailureNote in DriveEnableToggle, false shows it in
// a box. For example, 1 goes through the note, 2 gives the time-out box, and 7 falls to the
// default as "Enable motor error 7".
EnableReport EnableResultReport(int result) {
    switch (result) {
        case 0:
            return {};
        case 1:
            return {"Communication error on motor enable operation", "Enable motor", true};
        case 2:
            return {"Time out error; operation aborted", "Enable motor", false};
        case 3:
            return {"Not allowed operation", "Enable motor", false};
        case 4:
            return {"Activate hardware enable before continuing!", "Enable motor", false};
        case 13:
            // The drive object has already told the user to reset the alarms.
            return {};
        default:
            return {"Enable motor error " + std::to_string(result), "Enable motor", false};
    }
}

// Same contract as EnableResultReport, but 4 and 13 have no meaning of their own here: a 4 is told
// as "Disable motor error 4".
EnableReport DisableResultReport(int result) {
    switch (result) {
        case 0:
            return {};
        case 1:
            return {"Communication error on motor disable operation", "Disable motor", true};
        case 2:
            return {"Time out error", "Disable motor", false};
        case 3:
            return {"Not allowed operation", "Disable motor", false};
        default:
            return {"Disable motor error " + std::to_string(result), "Disable motor", false};
    }
}

// Both references are kept for the object's whole life, so the drive object and the site must
// outlive it.
CMainDlgCommands::CMainDlgCommands(drive::CQd& qd, CMainDlgCommandSite& site) : qd_(qd), site_(site) {}

// The history window's clear callback captures this object and its source is built on the drive
// object, so the window has to go before the members do.
CMainDlgCommands::~CMainDlgCommands() {
    CloseDiagHistory();
}

// ---- diagnosis history window ("History...") ----
void CMainDlgCommands::OpenDiagHistory(wxWindow* parent) {
    // The window is built at the first opening and kept; later calls skip to ShowWindow and the
    // parent they pass is not used.
    if (!diagHistory_) {
        // The source comes first because the window is constructed on a reference to it; it must
        // stay alive as long as the window object does.
        diagSource_ = std::make_unique<drive::CQdDiagHistorySource>(qd_);
        diagHistory_ = std::make_unique<CdlgDiagHistory>(*diagSource_, qd_.DriveData(), DiagHistoryOptions{});
        // "Delete" clears the drive's logger when the drive offers the command.
        diagHistory_->clearLogger = [this] {
            // The callback gives true only when the command was found and executed with result 0;
            // no system manager, an unknown command and a failed one all give false.
            if (!qd_.Identity().systemManager) return false;
            return OnWire(drive::ui::kDefaultBusyText, [this] {
                       drive::CSystemManager& manager = qd_.SystemManager();
                       // A lookup result of 0 is taken as "the drive does not offer this command",
                       // so nothing is executed.
                       if (manager.LookupCommand(kClearLoggerCommand) == 0) return 1;
                       return manager.ExecuteCommand(kClearLoggerCommand, 0) == 0 ? 0 : 1;
                   }) == 0;
        };
        // A failed creation drops both objects, so the next opening starts from the beginning
        // instead of showing a window that was never made.
        if (!diagHistory_->Create(parent)) {
            diagHistory_.reset();
            diagSource_.reset();
            return;
        }
    }
    diagHistory_->ShowWindow(true);
}

void CMainDlgCommands::CloseDiagHistory() {
    if (!diagHistory_) return;
    // Its poll's pass under way (a time-out of a silent drive) ends on a worker.
    diagHistory_->StopThreads(true);
    // The order matters: threads stopped, window destroyed, window object freed, and last the
    // source that it refers to.
    diagHistory_->DestroyWindow();
    diagHistory_.reset();
    diagSource_.reset();
}

void CMainDlgCommands::ShowBox(const std::string& text, const std::string& caption, unsigned flags) {
    platform::Prompts().MessageBox(text, caption, flags);
}

// Callers pass lambdas that capture their locals by reference and read those locals right after
// this call, so it must not return before the work has ended. The work's own result is handed
// back.
int CMainDlgCommands::OnWire(const std::string& busyText, const std::function<int()>& work) {
    return drive::ui::DriveCall(qd_, site_.BusyParent()).Busy(busyText).Run(work);
}

void CMainDlgCommands::ShowOwnedText(uintptr_t text, const std::string& caption, unsigned flags) {
    // The parameter is a pointer to a heap string whose ownership comes with the message: the
    // sender must have made it with new and must not use it afterwards. Taking it over first frees
    // it on every way out, and a null pointer shows nothing.
    std::unique_ptr<std::string> owned(reinterpret_cast<std::string*>(text));
    if (owned) ShowBox(*owned, caption, flags);
}

// The result is 1 for every message, unknown ones included, so it says nothing about success. What
// the two parameters mean depends on the action: a flag, a command id or an owned string pointer.
intptr_t CMainDlgCommands::Handle(unsigned message, uintptr_t wParam, intptr_t lParam) {
    // ---- maintenance dialogs ----
    if (MainDlgActionFor(message) == MainDlgAction::PermanentMemory) {
        // Only the node-lost result needs a follow-up, a reconnection; any other result of the
        // dialog is dropped. Since this branch returns, the PermanentMemory case in the switch
        // below is not reached.
        if (site_.RunPermanentMemoryDialog() == kPermanentMemoryNodeLost) qd_.ReconnectNode(false);
        return 1;
    }
    switch (MainDlgActionFor(message)) {
        case MainDlgAction::AskSaveModified:
            if (wParam == 1) qd_.AskSaveModifiedParameters();
            break;
        case MainDlgAction::XulEnable:
            XulEnable(wParam == 1);
            break;
        case MainDlgAction::DriveEnable:
            // The raw parameter is passed on because it has three readings: enable asked, toggle
            // asked, and anything else as a disable.
            DriveEnableToggle(wParam);
            break;
        case MainDlgAction::Options:
            site_.RunOptionsDialog();
            break;
        case MainDlgAction::Reset:
            Reset(static_cast<unsigned>(wParam));
            break;
        case MainDlgAction::RunStopPlc:
            RunStopPlc();
            break;
        case MainDlgAction::ExportParameters:
            ExportParameters();
            break;
        case MainDlgAction::EraseProgram:
            EraseProgram();
            break;
        case MainDlgAction::InstallArchive:
            ShowBox(kUnderConstructionText, "", platform::MB_OK);
            break;
        case MainDlgAction::WorkerText:
            // Here lParam carries the message box flags.
            ShowOwnedText(wParam, site_.ProgramName(), static_cast<unsigned>(lParam));
            break;
        case MainDlgAction::UpdateCheckText:
            // Here lParam only picks the caption, while the text itself comes as an owned string
            // in wParam.
            ShowOwnedText(wParam, lParam != 0 ? "An update is available" : "No update available",
                          platform::MB_ICONINFORMATION);
            break;
        case MainDlgAction::AnalogWrite:
            site_.AnalogWrite();
            break;
        case MainDlgAction::SaveParamFileForHost: {
            std::string name;
            qd_.GetTempParamFileName(name);
            qd_.SaveParamFileForHost(name);
            break;
        }
        case MainDlgAction::UpdateDriveInfo:
            site_.UpdateDriveInfo();
            break;
        // Firmware download
        case MainDlgAction::FirmwareDownload:
            FirmwareDownload();
            break;
        // ---- file commands ----
        case MainDlgAction::StartupChecks:
            StartupChecks();
            break;
        case MainDlgAction::ExportFirmware:
            ExportFirmware();
            break;
        case MainDlgAction::UserMotorsImport:
            ImportUserMotors();
            break;
        case MainDlgAction::UserMotorsExport:
            ExportUserMotors();
            break;
        case MainDlgAction::UserMotorsDelete:
            DeleteUserMotors();
            break;
        case MainDlgAction::ImportParameters:
            ImportParameters();
            break;
        case MainDlgAction::DownloadParameters:
            DownloadParameters();
            break;
        case MainDlgAction::LoadConfiguration:
            LoadConfiguration(wParam == 1);
            break;
        case MainDlgAction::SaveConfiguration:
            SaveConfiguration();
            break;
        case MainDlgAction::CreateArchive:
            site_.RunArchiveDialog();
            break;
        case MainDlgAction::PlainParameterFile:
            PlainParameterFile(static_cast<unsigned>(wParam));
            break;
        // Windows of other folders, through the openers the start-up registered.
        case MainDlgAction::ObjectDictionary:
            OpenToolWindow(ID_OBJECT_DICTIONARY);
            break;
        case MainDlgAction::UserMotorsManage:
            OpenToolWindow(ID_USER_MOTORS_MANAGE);
            break;
        case MainDlgAction::CompareParameters:
            OpenToolWindow(ID_COMPARE_PARAMETERS);
            break;
        case MainDlgAction::PermanentMemory:
        case MainDlgAction::Ignore:
        case MainDlgAction::Unknown:
            break;
    }
    return 1;
}

// ---- Firmware download ----
void CMainDlgCommands::FirmwareDownload() {
    // Without a dialog to run, the command ends before any window is closed or the node released.
    if (!site_.HasFirmwareDownloadDialog()) return;
    // The scope and the setup pages read the drive: they go before the node is released.
    site_.CloseFrameWindows();
    // The windows' own reads stop here; the node's groups and its watch end on a worker.
    qd_.StopWindowRefresh();
    OnWire(drive::ui::kDefaultBusyText, [this] {
        qd_.ReleaseNode();
        return 0;
    });
    // The node stays released while the dialog runs, so each of the three outcomes below has to
    // bring the drive object back into service in its own way.
    const int result = site_.RunFirmwareDownloadDialog();
    if (result == -304) {
        qd_.ReconnectNode(false);
        return;
    }
    // Any other non-zero result starts the watch again and leaves the firmware-changed mark alone;
    // only 0 gets past this point.
    if (result != 0) {
        qd_.StartWatchThread();
        return;
    }
    qd_.SetFirmwareChanged(true);
    // Only the regulator family gets the question. The connection is restarted afterwards whatever
    // the answer or the restart command's result.
    if (site_.IsXulFamily() &&
        platform::Prompts().MessageBox("Do you want to restart Xul with the new firmware?",
                                       "Download firmware", platform::MB_YESNO) == platform::IDYES)
        OnWire(kSoftResetBusyText,
               [this] { return qd_.SystemManager().ExecuteCommand("SYS_CV_RESTART_FW_PARZIALE", 0); });
    qd_.RestartConnection(true);
}

// The state read and the controlword write are one piece of work, so the decision rests on a value
// read just before the write.
void CMainDlgCommands::XulEnable(bool enable) {
    // Whether the regulator takes the command comes from its state as it is when the click runs,
    // never from the last cycle's value; a state that can't be read, or one that does not take the
    // command, is told and nothing is written.
    const char* caption = enable ? "Xul enable" : "Xul disable";
    // Unread and NotNow leave the work with result 0, so a non-zero rc is kept for a failed call
    // and these two are told apart afterwards by the outcome.
    enum class Outcome { Written, Unread, NotNow } outcome = Outcome::Written;
    uint32_t state = 0;
    drive::ui::DriveCall call(qd_, site_.BusyParent());
    const int rc = call.Busy(kEnableBusyText).Run([&] {
        if (qd_.ReadCell(qd_.State().statusWordCell, &state) != 0) {
            outcome = Outcome::Unread;
            return 0;
        }
        // Enabling is accepted in state 40 only, disabling in 0, 10, 20 or 30. An enable in state
        // 10 therefore writes nothing and tells the user "state 10"; a disable in state 40
        // likewise ends as NotNow.
        if (enable && state == 40) return qd_.WriteCell(kXulControlwordCell, 7);
        if (!enable && (state == 0 || state == 10 || state == 20 || state == 30))
            return qd_.WriteCell(kXulControlwordCell, 6);
        outcome = Outcome::NotNow;
        return 0;
    });
    if (rc != 0) {
        drive::ui::ReportDriveError(call, "Controlword write error", drive::kSeverityError, caption);
        return;
    }
    if (outcome == Outcome::Unread)
        ShowBox("The regulator's state could not be read: nothing was written.", caption,
                platform::MB_ICONWARNING);
    else if (outcome == Outcome::NotNow)
        ShowBox(std::string(enable ? "Xul can't be enabled in its present state" : "Xul is not enabled") +
                    " (state " + std::to_string(state) + "): nothing was written.",
                caption, platform::MB_ICONWARNING);
}

void CMainDlgCommands::DriveEnableToggle(uintptr_t asked) {
    // For a toggle this first answer comes from the cached statusword and only decides whether the
    // motion gates close early; the work below decides again. If the cache says not enabled but
    // the drive answers that it is, enable starts as true and is turned to false before the
    // command goes out.
    bool enable = asked == kDriveEnableAsked ||
                  (asked == kDriveToggleAsked &&
                   drive::DriveStateFromStatusword(static_cast<int32_t>(qd_.StatuswordCell().Value())) !=
                       drive::kStateOperationEnabled);
    // A disable ends every run's writes at once, before anything goes to the wire: it is the next
    // thing the drive gets (a toggle's disable closes them as it goes out).
    if (!enable) qd_.CloseMotionGatesForDisable();
    drive::ui::FailureNote failure(qd_);
    // The lambda changes enable by reference, so the report after it matches the direction really
    // sent. When the live state can't be read, the cached decision stands.
    const int result = OnWire(kEnableBusyText, [&] {
        // The way to toggle comes from the drive as it is now: the cached statusword is up to one
        // status cycle old, and a click right after an enable would enable once more.
        if (asked == kDriveToggleAsked)
            if (const std::optional<int> state = qd_.ReadDriveState())
                enable = *state != drive::kStateOperationEnabled;
        const int rc = enable ? qd_.EnableDrive() : qd_.DisableDrive();
        const EnableReport report = enable ? EnableResultReport(rc) : DisableResultReport(rc);
        // Only result 1 is noted here, to be told by Report once the work is over; the other texts
        // wait for the box below.
        if (report.throughDrive) failure.Note(report.text, 0);
        return rc;
    });
    failure.Report();
    const EnableReport report = enable ? EnableResultReport(result) : DisableResultReport(result);
    // The throughDrive test keeps a communication error, already told by the FailureNote, from
    // being shown a second time.
    if (!report.text.empty() && !report.throughDrive)
        ShowBox(report.text, report.caption, platform::MB_ICONSTOP);
}

void CMainDlgCommands::Reset(unsigned commandId) {
    // The three resets are commands of the system manager, so a drive without one has nothing to
    // reset here.
    if (!qd_.Identity().systemManager) return;
    // The menu keeps the resets off during a tuning move; a command that came anyway does nothing.
    if (drive::CMoveWorker::AnyMoving()) return;
    drive::CSystemManager& manager = qd_.SystemManager();
    const auto done = [this](const char* caption) {
        ShowBox(kResetDoneText, caption, platform::MB_ICONINFORMATION);
    };
    // Each reset waits seconds for the drive: the busy window says which one runs.
    switch (commandId) {
        case kCmdHardReset: {
            const char* caption = "Hard firmware reset";
            const std::string busy = kHardResetBusyText;
            // The connection window's numbering: serial Modbus and the ADS router restart the link.
            const int channel = qd_.ChannelType();
            // On links other than serial and TwinCAT the restart runs without pausing the
            // background reads, and the access key is written only after the command succeeded.
            if (channel != drive::connection_kind::kSerial && channel != drive::connection_kind::kTwinCat) {
                const int rc = OnWire(busy, [&] {
                    if (manager.ExecuteCommand("SYS_CV_RESTART_FW_TOTALE", 0) != 0) return 1;
                    qd_.WriteAccessKey();
                    return 0;
                });
                if (rc == 0) done(caption);
                return;
            }
            if (site_.IsIntegratedMotorFamily()) {
                // On success the reads are left paused on purpose, because the connection is
                // restarted below; only a failed command resumes them here.
                const int rc = OnWire(busy, [&] {
                    qd_.PauseBackgroundReads();
                    if (manager.ExecuteCommand("SYS_CV_RESTART_FW_TOTALE", 1) == 0) return 0;
                    qd_.ResumeBackgroundReads();
                    return 1;
                });
                if (rc != 0) return;
                site_.CloseFrameWindows();
                // The one-second wait runs as wire work, under the busy text, and must end before
                // the connection is restarted. This path shows no "done" box.
                OnWire(busy, [this] {
                    qd_.OperationClock().SleepMs(1000);
                    return 0;
                });
                qd_.RestartConnectionAfterReset(true);
                return;
            }
            // Unlike the integrated motor path, the connection is kept, so both ways out of this
            // work have to resume the reads.
            const int rc = OnWire(busy, [&] {
                qd_.PauseBackgroundReads();
                if (manager.ExecuteCommand("SYS_CV_RESTART_FW_TOTALE", 0) != 0) {
                    qd_.ResumeBackgroundReads();
                    return 1;
                }
                qd_.WriteAccessKey();
                qd_.ResumeBackgroundReads();
                return 0;
            });
            if (rc == 0) done(caption);
            return;
        }
        case kCmdSoftReset: {
            // The restarting drive is silent a while: on the links whose silence the guard soon
            // tells as a lost drive, the background reads and the guard rest meanwhile, as for the
            // hard reset.
            const int channel = qd_.ChannelType();
            const bool pause =
                channel == drive::connection_kind::kSerial || channel == drive::connection_kind::kTwinCat;
            const int rc = OnWire(kSoftResetBusyText, [&] {
                if (pause) qd_.PauseBackgroundReads();
                // The result is kept instead of returned at once, so that the reads resume after a
                // failure as well as after a success.
                const int failed = manager.ExecuteCommand("SYS_CV_RESTART_FW_PARZIALE", 0) != 0 ? 1 : 0;
                if (failed == 0) qd_.WriteAccessKey();
                if (pause) qd_.ResumeBackgroundReads();
                return failed;
            });
            if (rc == 0) done("Soft firmware reset");
            return;
        }
        case kCmdResetToDefaults:
            if (OnWire(kDefaultsResetBusyText,
                       [&] { return manager.ExecuteCommand("SYS_CV_EE_RESTORE_RAM", 0) != 0 ? 1 : 0; }) == 0)
                done("Reset to defaults");
            return;
        // An unknown command id ends silently: no reset, no box.
        default:
            return;
    }
}

// One command serves both directions: the status read inside the work chooses stop or start, so
// the caller need not know whether the program runs.
void CMainDlgCommands::RunStopPlc() {
    if (qd_.IsOffline()) return;
    drive::ui::FailureNote failure(qd_);
    enum class Outcome { Done, NotStopped, NotRunning } outcome = Outcome::Done;
    OnWire(kPlcBusyText, [&] {
        uint32_t status = 0;
        if (const int rc = qd_.ReadCell(kPlcStatusCell, &status); rc != 0)
            return failure.Note("PLC program status read error!", rc);
        if (status != 0) {
            // A program that keeps running must not look stopped.
            if (!qd_.StopPlc()) outcome = Outcome::NotStopped;
            return 0;
        }
        // The status is read a second time just before the start. If the drive has gone offline,
        // does not answer or already runs the program, the work ends as Done and nothing is
        // started.
        if (qd_.IsOffline() || qd_.ReadCell(kPlcStatusCell, &status) != 0 || status == 1) return 0;
        drive::CSystemManager& manager = qd_.SystemManager();
        // The manager's run command is preferred; the command cell is written only when there is
        // no manager or it does not know the command.
        if (qd_.Identity().systemManager && manager.LookupCommand("SYS_CV_RUN_PLC") != 0) {
            // The system manager has reported its own failure.
            if (manager.ExecuteCommand("SYS_CV_RUN_PLC", 1) != 0) return 1;
        } else if (const int rc = qd_.WriteCell(kPlcCommandCell, 0); rc != 0) {
            return failure.Note("PLC program start write error!", rc);
        }
        platform::Clock& clock = qd_.OperationClock();
        const int64_t start = clock.NowMs();
        bool running = false;
        do {
            // The pause comes before each read, so the status is read at least once. With reads
            // that take no time the checks fall at 300, 600 and so on to 2100 ms: at 1800 the loop
            // goes on, at 2100 the limit of 2000 is passed. A failed read counts as not running
            // yet.
            clock.SleepMs(kPlcPollMs);
            running = qd_.ReadCell(kPlcStatusCell, &status) == 0 && status == 1;
        } while (!running && clock.NowMs() - start < kPlcStartMs);
        if (!running) outcome = Outcome::NotRunning;
        return 0;
    });
    // A noted read or write failure leaves the outcome at Done, so the user gets the failure text
    // and neither of the boxes below.
    failure.Report();
    if (outcome == Outcome::NotStopped)
        ShowBox("PLC program stop error!", site_.ProgramName(), platform::MB_ICONWARNING);
    if (outcome == Outcome::NotRunning)
        ShowBox("PLC program start error: the program is not running!", site_.ProgramName(),
                platform::MB_ICONWARNING);
}

void CMainDlgCommands::ExportParameters() {
    if (qd_.IsHostMode()) {
        // Run for the peer tool: the parameters go where the peer tool keeps them.
        const std::string device = qd_.State().description;
        // The second button is the default, so pressing Enter without reading declines the save.
        if (platform::Prompts().MessageBox(
                "Save " + device + " parameters into the configurator path. Confirm?", "Save parameters",
                platform::MB_YESNO | platform::MB_ICONINFORMATION | platform::MB_DEFBUTTON2) !=
            platform::IDYES) {
            ShowBox("Parameters has not been saved!", site_.ProgramName(), platform::MB_ICONWARNING);
            return;
        }
        drive::CQdPeerLink& peer = qd_.PeerLink();
        qd_.SaveParamFileForHost(peer.m_paramFile);
        bool sendBack = false;
        {
            // The lock is held only while the flag is copied. It is released before the request to
            // the peer and taken again to clear the flag, so the request does not run under it.
            const auto lock = qd_.LockPeerState();
            sendBack = peer.m_configurationChanged;
        }
        if (sendBack) {
            peer.ReqGetBackConfiguration();
            const auto lock = qd_.LockPeerState();
            peer.m_configurationChanged = false;
        }
        return;
    }
    // Only 0 is confirmed; for any other result this method shows nothing itself.
    if (qd_.SaveParametersFileAs(qd_.OwnerWindow(), 0) == 0)
        ShowBox("Parameters file successfully exported", "Export parameters", platform::MB_ICONINFORMATION);
}

void CMainDlgCommands::EraseProgram() {
    drive::CSystemManager& manager = qd_.SystemManager();
    // Drives whose manager knows the erase command go this way and keep running; the rest take
    // EraseByRestart, which restarts the firmware. Each way asks with its own text, because the
    // consequences differ.
    if (qd_.Identity().systemManager && manager.LookupCommand("SYS_CV_ERASE_PLC") != 0) {
        const int answer = platform::Prompts().MessageBox(
            "This operation will erase permanently the IEC program from the drive.\r\nConfirm?",
            kEraseCaption, platform::MB_YESNO | platform::MB_ICONWARNING);
        if (answer != platform::IDYES) return;
        drive::ui::FailureNote failure(qd_);
        const int rc = OnWire(kEraseBusyText, [&] {
            // The watch rests only for the erase command and resumes before its result is looked
            // at, so a failure can't leave it paused.
            qd_.PauseWatchThread();
            const uint32_t result = manager.ExecuteCommand("SYS_CV_ERASE_PLC", 1);
            qd_.ResumeWatchThread();
            if (result != 0) return 1;
            if (const int written = qd_.WriteCell("PE_erase_program_eeprom", 0); written != 0)
                return failure.Note("PE_erase_program_eeprom write error", written);
            return 0;
        });
        failure.Report();
        // After a failure the shown program name stays and no removal is announced.
        if (rc != 0) return;
        site_.RereadProgramIdentity();
    } else if (!EraseByRestart()) {
        return;
    }
    // Both ways meet here only after success, each having already asked for the program identity
    // to be read again.
    site_.ClearProgramName();
    ShowBox(kProgramRemovedText, kEraseCaption, platform::MB_ICONINFORMATION);
}

// Returns true only when the writes were accepted and the drive answered again after its restart;
// a refusal by the user, a failed write and a time-out all give false.
bool CMainDlgCommands::EraseByRestart() {
    const int answer = platform::Prompts().MessageBox(
        "This operation will erase permanently the IEC program from the drive.\r\n The firmware will be "
        "restarted. Confirm?",
        kEraseCaption, platform::MB_YESNO | platform::MB_ICONWARNING);
    if (answer != platform::IDYES) return false;
    // The background reads paused here stay paused across the next question and the next piece of
    // work. From here on, each way out has to resume them.
    const bool stopped = OnWire(kEraseBusyText, [this] {
                             qd_.PauseBackgroundReads();
                             return qd_.StopPlc() ? 0 : 1;
                         }) == 0;
    if (!stopped &&
        platform::Prompts().MessageBox("IEC program doesn't stop, forcing erasing anyway?", kEraseCaption,
                                       platform::MB_YESNO | platform::MB_ICONWARNING) != platform::IDYES) {
        // This exit comes before the work whose finish helper resumes the reads, so it does so
        // itself.
        OnWire(kEraseBusyText, [this] { return qd_.ResumeBackgroundReads(); });
        return false;
    }
    drive::ui::FailureNote failure(qd_);
    // A time-out is kept apart from the noted write failures because it has a box of its own after
    // the work.
    bool timedOut = false;
    const int rc = OnWire(kEraseBusyText, [&] {
        // Every write must land: a restart after a refused erase would leave the program in place
        // and the user told it is gone.
        const auto write = [&](const char* name, uint32_t value, const char* error) {
            const int written = qd_.WriteCell(name, value);
            // The note's return value becomes the code that the steps below test; non-zero there
            // ends the sequence before the next write.
            return written == 0 ? 0 : failure.Note(error, written);
        };
        // Each return from the remaining steps goes through this helper, which resumes the reads
        // paused in the earlier work; a new exit must use it too.
        const auto finish = [this](int code) {
            qd_.ResumeBackgroundReads();
            return code;
        };
        uint32_t probe = 0;
        // Only the not-found code skips the key. A read that fails for another reason still leads
        // to the write, so the trouble shows up as a write error instead of a silently omitted
        // key.
        if (qd_.ReadCell("PE_enabling_key", &probe) != kCellNotFound)
            if (const int code = write("PE_enabling_key", kEnablingKey, "enabling key write error"))
                return finish(code);
        if (const int code = write("PE_erase_program_eeprom", 0, "PE_erase_program_eeprom write error"))
            return finish(code);
        if (const int code = write("RestartFwRq", 0, "RestartFwRq write error")) return finish(code);
        // The drive restarts: its first answer ends the wait.
        platform::Clock& clock = qd_.OperationClock();
        // Since the first answer ends the wait, reading at once could take a reply from a drive
        // that has not gone down yet for the completed restart.
        clock.SleepMs(kRestartSettleMs);
        const int64_t start = clock.NowMs();
        uint32_t type = 0;
        while (qd_.ReadCell("device_type", &type) != 0) {
            // The limit counts from after the settling time and is tested only after a failed
            // read. With reads that take no time, the one at 9300 ms still leads to another pause
            // and the one at 9600 ms gives up, about 11.6 s after the restart request; slow reads
            // add to that.
            if (clock.NowMs() - start >= kRestartAnswerMs) {
                timedOut = true;
                return finish(1);
            }
            clock.SleepMs(kRestartPollMs);
        }
        return finish(0);
    });
    failure.Report();
    if (timedOut) ShowBox(kEraseTimeoutText, "", platform::MB_ICONWARNING);
    // The identity is read again only after a full success, so a failed or timed-out erase leaves
    // the shown identity as it was.
    if (rc != 0) return false;
    site_.RereadProgramIdentity();
    return true;
}

}  // namespace app
