// Operations that change the state of the connected drive as a whole: power stage enable and
// disable through the CiA 402 controlword, permanent memory, factory defaults, the mode of
// operation around tuning runs, the PLC program and the system manager's drive access.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "drive/DriveValueHelpers.h"
#include "drive/ErrorReport.h"
#include "drive/MotionGate.h"
#include "drive/Qd.h"
#include "engine/AdsChannelDriver.h"
#include "engine/BoxChannelDriver.h"
#include "engine/BridgeChannelDriver.h"
#include "engine/Channel.h"
#include "engine/ChannelTypes.h"
#include "engine/EngineCodes.h"
#include "engine/LibraryChannelDriver.h"
#include "engine/Main.h"
#include "engine/SerialChannelDriver.h"
#include "foundation/MessageIds.h"
#include "foundation/ProgramFolders.h"
#include "platform/BusyWork.h"
#include "platform/LockCheck.h"
#include "platform/Messages.h"
#include "platform/Prompt.h"

namespace drive {

namespace {

// Work that waits on the drive for long, beside a busy window when asked on the window thread
// (its boxes are asked through the prompt service meanwhile): its result.
int BesideBusyWindow(const std::function<int()>& work) {
    int result = -1;
    platform::RunBusyWork("Please wait...", [&] { result = work(); });
    return result;
}

constexpr const char* kControlword = "controlword";
constexpr const char* kEepromCell = "GestEEprom";
constexpr const char* kEepromStatusCell = "EEpromCommandStatus";
constexpr uint32_t kProgramKey = 0x1D4E7A93;
constexpr int32_t kMode129 = -127;  // mode 129 as the drive's signed byte
constexpr int kCellNotFound = -303;
constexpr int kNoAnswerAfterRestore = -304;

// The four-answer message dialog: 6 yes, 7 yes and do not ask again, 8 no, 9 no and do not ask
// again.
int AskFourAnswers(const std::string& text, const std::string& caption) {
    return platform::Prompts().Custom(kMessageDialogPrompt, {text, caption, "2"}, nullptr);
}

int8_t ModeByte(uint32_t value) {
    return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
}

}  // namespace

// ---- the system manager's door to the drive ------------------------------------------------------

int CQd::CSystemManagerLink::ReadCell(const std::string& name, uint32_t* value) {
    return qd_.ReadCell(name, value);
}

int CQd::CSystemManagerLink::WriteCell(const std::string& name, uint32_t value) {
    return qd_.WriteCell(name, value);
}

std::string CQd::CSystemManagerLink::LastErrorText() {
    return qd_.TakeLastErrorText();
}

std::string CQd::CSystemManagerLink::ModbusErrorVariableName() {
    return qd_.ModbusErrorVariableName();
}

const std::string* CQd::CSystemManagerLink::FindModbusError(uint32_t value) {
    return qd_.description_.errorTable.FindModbusError(value);
}

uint32_t CQd::CSystemManagerLink::ItemErrorOfModbusError(uint32_t value) {
    return qd_.description_.errorTable.ItemErrorOfModbusError(value);
}

bool CQd::CSystemManagerLink::LastAccessUnanswered() {
    return qd_.LastAccessUnanswered();
}

bool CQd::CSystemManagerLink::DriveLost() {
    if (qd_.wnd_.CellPort() != nullptr) return false;
    engine::CMain* engine = qd_.EngineOrNull();
    if (engine == nullptr) return false;
    // Told lost by the node guard on a serial line: its reads fail at once.
    const engine::CNodo* node = engine->FindNodeQuiet(engine->CurrentNodeId(), engine->CurrentChannel());
    return node != nullptr && node->IsSilent();
}

void CQd::CSystemManagerLink::ReportOnScreen(bool shown) {
    // Only a box on the window thread runs the posted loss in its own loop.
    if (!platform::IsWindowThread()) return;
    if (shown)
        qd_.wnd_.FailureReportOpened();
    else
        qd_.wnd_.FailureReportClosed();
}

std::unique_ptr<CSystemManager> CQd::MakeSystemManager() {
    auto manager = std::make_unique<CSystemManager>(*opClock_);
    manager->SetAccess(&systemManagerLink_);
    return manager;
}

// ---- helpers -----------------------------------------------------------------------------------

void CQd::OperationPause() {
    PauseBackgroundReads();
}

void CQd::OperationResume() {
    ResumeBackgroundReads();
}

void CQd::ShowOperationBox(const std::string& text, const std::string& caption, unsigned flags) {
    platform::Prompts().MessageBox(text, caption, flags);
}

int CQd::WriteControlword(uint32_t word) {
    return WriteCell(kControlword, word) == 0 ? 0 : 1;
}

// ---- power stage -------------------------------------------------------------------------------

int CQd::WaitDriveState(int state) {
    for (int counter = 3000; counter >= 0; counter -= 10) {
        uint32_t word = 0;
        if (ReadCell(state_.statusWordCell, &word) != 0) return 1;
        if (DriveStateFromStatusword(static_cast<int32_t>(word)) == state) return 0;
        if (counter > 0) opClock_->SleepMs(10);
    }
    return 2;
}

// The cached cells are left to the status groups: a value put there by hand would hide the change
// from them, and the windows that follow the drive by their notices would not see it.
std::optional<int> CQd::ReadDriveState() {
    uint32_t word = 0;
    if (ReadCell(state_.statusWordCell, &word) != 0) return std::nullopt;
    return DriveStateFromStatusword(static_cast<int32_t>(word));
}

std::optional<int8_t> CQd::ReadModeDisplay() {
    uint32_t value = 0;
    if (ReadCell(state_.modeCell, &value) != 0) return std::nullopt;
    return ModeByte(value);
}

int CQd::DisableDrive() {
    if (IsOffline()) return 3;
    // The write counts the disable before it goes out: a worker's next look already sees it.
    if (WriteControlword(0) != 0) return 1;
    // The drive's own statusword decides: the cached one may still show the state before the
    // write (a drive disabled before an enable that has not been read yet).
    const int64_t end = opClock_->NowMs() + 3000;
    do {
        opClock_->SleepMs(50);
        const std::optional<int> state = ReadDriveState();
        if (state &&
            (*state == kStateNotReady || *state == kStateSwitchOnDisabled || *state == kStateReadyToSwitchOn))
            return 0;
    } while (opClock_->NowMs() < end);
    return 2;
}

// The controlword steps from a state on to operation enabled; each waits for its state.
int CQd::EnableSteps(int from) {
    struct Step {
        uint32_t word;
        int state;
    };
    static const Step kSteps[] = {{0, kStateSwitchOnDisabled},
                                  {6, kStateReadyToSwitchOn},
                                  {7, kStateSwitchedOn},
                                  {15, kStateOperationEnabled}};
    // A disable asked for while the steps run (Drive disable right after Drive enable) is final:
    // no later step of the enable may undo it, and the enable ends without a word of its own.
    uint64_t mark = disables_.load();
    for (int i = from; i < 4; ++i) {
        if (kSteps[i].word == 0) {
            if (WriteControlword(0) != 0) return 1;
            mark = disables_.load();
        } else {
            const std::optional<int> rc = WriteCellUnlessDisabled(kControlword, kSteps[i].word, mark);
            if (!rc) return kEnableOvertaken;
            if (*rc != 0) return 1;
        }
        for (int counter = 3000;; counter -= 10) {
            if (disables_.load() != mark) return kEnableOvertaken;
            uint32_t word = 0;
            if (ReadCell(state_.statusWordCell, &word) != 0) return 1;
            if (DriveStateFromStatusword(static_cast<int32_t>(word)) == kSteps[i].state) break;
            if (counter <= 0) return 2;
            opClock_->SleepMs(10);
        }
    }
    return 0;
}

int CQd::SwitchOnFromReset() {
    return EnableSteps(0);
}

int CQd::EnableDrive() {
    if (IsOffline()) return 3;
    const CParamDw& alarm = AlarmCell();
    if (alarm.IsValid() && alarm.Value() != 0) {
        ShowOperationBox("Reset alarms before continuing!", "Set operation enable", platform::MB_ICONERROR);
        return 13;
    }
    if (!IsHardwareEnabled()) return 4;
    OperationPause();
    uint32_t word = 0;
    int rc = 1;
    if (ReadCell(state_.statusWordCell, &word) == 0) {
        switch (DriveStateFromStatusword(static_cast<int32_t>(word))) {
            case kStateSwitchOnDisabled:
                rc = EnableSteps(1);
                break;
            case kStateReadyToSwitchOn:
                rc = EnableSteps(2);
                break;
            case kStateSwitchedOn:
                rc = EnableSteps(3);
                break;
            case kStateOperationEnabled:
                rc = 0;
                break;
            default:
                rc = SwitchOnFromReset();
                break;
        }
    }
    OperationResume();
    return rc;
}

int CQd::ConfirmDisableDrive(bool momentarily, bool noAsk) {
    // Read now: a drive enabled a moment ago may not be in the cached statusword yet, and a drive
    // whose state cannot be read is asked about as one that may be enabled.
    auto enabled = [this] {
        const std::optional<int> state = ReadDriveState();
        return !state || *state == kStateOperationEnabled;
    };
    if (!enabled()) return 0;
    if (!noAsk) {
        const int answer = platform::Prompts().MessageBox(
            momentarily ? "The drive will be momentarily disabled.Continue?"
                        : "The drive will be disabled.Continue?",
            "Write values", platform::MB_YESNO | platform::MB_ICONWARNING | platform::MB_DEFBUTTON2);
        if (answer == platform::IDNO) return 7;
    }
    if (DisableDrive() != 0 && enabled()) return 3;
    return 0;
}

bool CQd::IsHardwareEnabled() {
    uint32_t value = 0;
    const int rc = ReadCell("TestEnableHw", &value);
    if (rc == kCellNotFound) {
        uint32_t inputs = 0;
        if (ReadCell(digitalInputCell_, &inputs) != 0) return true;
        return (inputs & (1u << 22)) != 0;
    }
    if (rc != 0) return true;
    return value != 0;
}

bool CQd::IsModeDisplay129() {
    const std::optional<int8_t> mode = ReadModeDisplay();
    if (!mode) {
        ReportError("Mode of operation display read error!", 1, 0, "", "");
        return false;
    }
    return *mode == kMode129;
}

bool CQd::IsNotOperational() {
    const uint32_t state = StateValueCell().Value();
    return state == 0 || state == 10 || state == 20 || state == 30;
}

// ---- permanent memory --------------------------------------------------------------------------

int CQd::SaveParametersToEeprom() {
    ops_.eepromSaveNeeded = false;
    // The write, 200 ms and up to 5 s of polls: beside a busy window when asked on the window
    // thread. Its outcome is told once the busy window has gone: told over it, "Please wait..."
    // stood behind the answer.
    std::function<void()> tell;
    const auto completed = [this] {
        ShowOperationBox("Save in permanent memory completed", "Save", platform::MB_ICONINFORMATION);
    };
    const int outcome = BesideBusyWindow([&]() -> int {
        if (identity_.systemManager) {
            const uint32_t result = systemManager_->ExecuteCommand("SYS_CV_EE_SAVE_USER");
            if (result == 0) tell = completed;
            return result == 0 ? 0 : -1;
        }
        OperationPause();
        const int rc = WriteCell(kEepromCell, 1);
        if (rc != 0) {
            OperationResume();
            tell = [this, report = ComposeErrorReport("EEprom write error", 1, rc, "", "")] {
                ShowErrorReport(report);
            };
            return rc;
        }
        const int64_t written = opClock_->NowMs();
        opClock_->SleepMs(200);
        bool done = false;
        while (opClock_->NowMs() - written < 5000) {
            uint32_t value = 1;
            if (ReadCell(kEepromCell, &value) == 0 && value == 0) {
                done = true;
                break;
            }
            opClock_->SleepMs(100);
        }
        if (!done) {
            OperationResume();
            tell = [this] {
                ShowOperationBox(
                    "Save in permanent memory error: command not completed! Restart the drive, reconnect "
                    "and then restore default parameters.",
                    "EEPROM TIME OUT", platform::MB_ICONERROR);
            };
            return -1;
        }
        uint32_t status = 1;
        const int read = ReadCell(kEepromStatusCell, &status);
        OperationResume();
        if (read != 0 || status != 0) {
            tell = [this] {
                ShowOperationBox(
                    "Save in permanent memory error: command not completed! View details in drive errors "
                    "window.",
                    "EEPROM ERROR", platform::MB_ICONERROR);
            };
            return -1;
        }
        tell = completed;
        return 0;
    });
    if (tell) tell();
    return outcome;
}

int CQd::RestoreEepromDefaults() {
    if (identity_.systemManager) {
        if (systemManager_->ExecuteCommand("SYS_CV_EE_RESTORE") == 0)
            ShowOperationBox("Restore default parameters completed", "Restore", platform::MB_ICONINFORMATION);
        return 0;
    }
    if (!ops_.restoreDontAsk) {
        // Only a remembered Yes skips the question: a remembered No never restores by itself.
        const int answer =
            AskFourAnswers("This operation will restart firmware. Continue?", "EEprom restore default data");
        if (answer == 7) {
            ops_.restoreDontAsk = true;
        } else if (answer != 6) {
            return 0;
        }
    }
    OperationPause();
    const int rc = WriteCell(kEepromCell, 2);
    if (rc != 0) {
        ReportError("EEprom write error", 1, rc, "", "");
        OperationResume();
        return 0;
    }
    opClock_->SleepMs(2000);
    const int64_t first = opClock_->NowMs();
    while (true) {
        uint32_t type = 0;
        if (ReadCell("device_type", &type) == 0) break;
        if (opClock_->NowMs() - first > 4500) {
            // The user is told to reconnect: the background reads stay paused.
            ShowOperationBox(
                "Restore default parameters error: command not completed! Restart the drive, reconnect and "
                "then "
                "retry.",
                "", platform::MB_ICONERROR);
            return kNoAnswerAfterRestore;
        }
        opClock_->SleepMs(100);
    }
    uint32_t status = 1;
    const int read = ReadCell(kEepromStatusCell, &status);
    if (read == 0 && status == 0) {
        ShowOperationBox("Restore default parameters completed", "Restore", platform::MB_ICONINFORMATION);
    } else {
        ShowOperationBox("Restore default parameters not completed! View details in drive errors window.",
                         "EEPROM ERROR", platform::MB_ICONERROR);
    }
    OperationResume();
    return 0;
}

// The answer time-out of the current channel, whatever kind it is.
void CQd::SetChannelTimeout(uint32_t ms) {
    engine::CMain* engine = EngineOrNull();
    if (!engine) return;
    // An invalid channel leaves its code and text in the engine's error fields.
    engine::CChannel* channel = nullptr;
    if (engine->CheckChannel(engine->CurrentChannel(), &channel) != 0) return;
    engine::CChannelDriver* driver = channel->driver.get();
    if (auto* serial = dynamic_cast<engine::CSerialChannelDriver*>(driver)) {
        serial->Rtu().SetTimeout(ms, nullptr, nullptr);
    } else if (auto* box = dynamic_cast<engine::CBoxChannelDriver*>(driver)) {
        box->Box().SetBoxTimeout(ms);
    } else if (auto* library = dynamic_cast<engine::CLibraryChannelDriver*>(driver)) {
        library->SetTimeoutMs(ms);
    } else if (auto* bridge = dynamic_cast<engine::CBridgeChannelDriver*>(driver)) {
        bridge->SetTimeoutMs(ms);
    } else if (auto* ads = dynamic_cast<engine::CAdsChannelDriver*>(driver)) {
        ads->SetTimeoutMs(ms);
    }
}

uint32_t CQd::ChannelTimeout() {
    const uint32_t own = wnd_.Record().timeout;
    engine::CMain* engine = EngineOrNull();
    if (!engine) return own;
    engine::CChannel* channel = nullptr;
    if (engine->CheckChannel(engine->CurrentChannel(), &channel) != 0) return own;
    engine::CChannelDriver* driver = channel->driver.get();
    uint32_t ms = 0;
    if (auto* serial = dynamic_cast<engine::CSerialChannelDriver*>(driver)) {
        ms = serial->Rtu().ConfiguredTimeout();
    } else if (auto* box = dynamic_cast<engine::CBoxChannelDriver*>(driver)) {
        ms = box->Box().BoxTimeout();
    } else if (auto* library = dynamic_cast<engine::CLibraryChannelDriver*>(driver)) {
        ms = library->TimeoutMs();
    } else if (auto* bridge = dynamic_cast<engine::CBridgeChannelDriver*>(driver)) {
        ms = bridge->TimeoutMs();
    } else if (auto* ads = dynamic_cast<engine::CAdsChannelDriver*>(driver)) {
        ms = ads->TimeoutMs();
    }
    return ms != 0 ? ms : own;
}

int CQd::SaveProgramToEeprom() {
    const int key = WriteCell("PE_enabling_key", kProgramKey);
    const bool keyed = key != kCellNotFound;
    if (keyed && key != 0) return 1;
    // Writing the program into permanent memory takes the drive longer than an ordinary answer.
    SetChannelTimeout(5000);
    const int rc = WriteCell("PE_user_program_ram_eeprom", 1);
    SetChannelTimeout(wnd_.Record().timeout);
    if (keyed) WriteCell("PE_enabling_key", 0);
    return rc != 0 ? 1 : 0;
}

// ---- mode of operation -------------------------------------------------------------------------

int CQd::SaveModeOfOperation() {
    if (identity_.systemManager) {
        ops_.modeSaved = false;
        return 1;
    }
    const CParamDw& mode = ModeDisplayCell();
    if (!mode.IsValid()) {
        ReportError("Save mode of operation read error! -  mode of operation save failed", 2, 0, "", "");
        return 0;
    }
    ops_.savedMode = ModeByte(mode.Value());
    ops_.modeSaved = true;
    return 1;
}

int CQd::AwaitModeDisplay(const std::string& displayCell, int32_t mode, CModeDisplayReading* reading) {
    OperationPause();
    int rc = 2;
    for (int counter = 0; counter <= 3000; counter += 300) {
        uint32_t value = 0;
        reading->lastFailed = ReadCell(displayCell, &value) != 0;
        if (!reading->lastFailed) {
            reading->read = true;
            reading->value = value;
            if (ModeByte(value) == static_cast<int8_t>(mode)) {
                rc = 0;
                break;
            }
        }
        opClock_->SleepMs(300);
    }
    OperationResume();
    return rc;
}

void CQd::StoreModeDisplay(const CModeDisplayReading& reading) {
    if (reading.read) ModeDisplayCell().SetRead(reading.value);
    if (reading.lastFailed) ModeDisplayCell().SetStatus(kCellReadError);
}

// Reads the display into the cached cell until it shows the mode.
int CQd::PollModeDisplay(int32_t mode) {
    CModeDisplayReading reading;
    const int rc = AwaitModeDisplay(state_.modeCell, mode, &reading);
    StoreModeDisplay(reading);
    return rc;
}

int CQd::RestoreModeOfOperation(int32_t mode, bool quiet) {
    ops_.currentMode = mode;
    if (mode == kMode129 && identity_.systemManager) return 0;
    int rc = WriteCell("ModeOfOperation", static_cast<uint32_t>(mode)) != 0 ? 5 : PollModeDisplay(mode);
    // A run whose gate closed meanwhile is told by whoever closed it.
    if (CMotionGate::CurrentClosed()) quiet = true;
    if (rc != 0 && !quiet) {
        static const char* const kTexts[] = {
            "",
            "mode of operation display read error! -  mode of operation failed restore",
            "mode of operation time out - failed restore",
            "Motor disable error - mode of operation failed restore",
            "Activate hardware enable before continuing!",
            "mode of operation write error! - failed restore",
        };
        ReportError(kTexts[rc], 2, rc, "", "");
    }
    return rc;
}

int CQd::SetModeOfOperation() {
    if (!ModeDisplayCell().IsValid()) return 0;
    // Nothing saved, nothing to put back.
    if (!ops_.modeSaved) return 1;
    const int32_t mode = ops_.savedMode;
    if (mode == kMode129 && identity_.systemManager) return 1;
    if (WriteCell("ModeOfOperation", static_cast<uint32_t>(mode)) == 0) PollModeDisplay(mode);
    return 1;
}

// ---- tuning and the PLC program ----------------------------------------------------------------

bool CQd::StopTuning() {
    // Nothing runs unless the oscilloscope and tuning sheet is open.
    if (!host_->ScopeSheetOpen()) return true;
    auto enabled = [this] {
        const std::optional<int> state = ReadDriveState();
        return !state || *state == kStateOperationEnabled;
    };
    bool stopped = true;
    if (!IsModeDisplay129() && enabled() && DisableDrive() != 0 && enabled()) stopped = false;
    if (RestoreModeOfOperation(kMode129, true) != 0) stopped = false;
    // The stop value goes to the drive whatever failed before it: a tuning run left going would
    // move the motor on its own.
    const int rc = WriteStop("TuningRegulatorCommand", 0);
    if (rc != 0) {
        ReportError("Stop write error", 2, rc, "", "");
        if (enabled()) DisableDrive();
        return false;
    }
    return stopped;
}

bool CQd::StopPlc() {
    if (IsOffline()) return true;
    uint32_t status = 0;
    if (ReadCell("vm_StatusRunStop", &status) != 0) return false;
    if (status == 0) return true;
    if (identity_.systemManager && systemManager_->LookupCommand("SYS_CV_STOP_PLC") != 0) {
        if (systemManager_->ExecuteCommand("SYS_CV_STOP_PLC", 1) != 0) return false;
    } else if (WriteCell("vm_CommandRunStop", 1) != 0) {
        return false;
    }
    const int64_t start = opClock_->NowMs();
    bool stopped = false;
    do {
        opClock_->SleepMs(300);
        stopped = ReadCell("vm_StatusRunStop", &status) == 0 && status == 0;
    } while (!stopped && opClock_->NowMs() - start < 2000);
    return stopped;
}

// ---- reports and questions ---------------------------------------------------------------------

void CQd::ReportWriteError(int kind, const std::string& text, int32_t code) {
    if (ops_.quiet) return;
    if (kind == 1 || kind == 2) {
        if (DriveStateFromStatusword(static_cast<int32_t>(StatuswordCell().Value())) ==
            kStateOperationEnabled) {
            ShowOperationBox(
                "Write error: the drive has been enabled during the write procedure. Stop all enable "
                "operations "
                "before continuing",
                "Write error", platform::MB_ICONERROR);
            return;
        }
        if (kind == 2) {
            if (!ModeDisplayCell().IsValid()) {
                ReportError("Drive read error!", 2, 2, "", "");
                return;
            }
            if ((ModeDisplayCell().Value() & 0xFF) != 129) {
                ShowOperationBox(
                    "Write error: change of operating mode not allowed during the write procedure. Stop all "
                    "the "
                    "operations that changes the operating mode and write again.",
                    "Write error", platform::MB_ICONERROR);
                return;
            }
        }
    }
    ReportError(text, kind, code, "", "");
}

void CQd::AskSaveModifiedParameters() {
    if (!ops_.holdsParameters) return;
    if (IsOffline()) {
        // Host mode and parameters-file operations
        if (ops_.fileOperation || silent_) return;
        if (IsHostMode()) {
            // The host's file takes the changes when the program closes: the host is told.
            const auto lock = LockPeerState();
            peer_.m_paramFileChanged = true;
            return;
        }
        if (platform::Prompts().MessageBox("One or more parameters has been modified. Save it?",
                                           foundation::kProgramName,
                                           platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
            return;
        const int rc = SaveParametersFileAs(owner_, kParamSaveXml);
        if (rc == kParamFileDone || rc == kParamFileReadErrors)
            platform::Prompts().MessageBox("Parameters file successfully saved", foundation::kProgramName,
                                           platform::MB_OK | platform::MB_ICONINFORMATION);
        return;
    }
    if (ops_.askSave) {
        // The answer is remembered as it was given: a remembered No never saves.
        switch (AskFourAnswers("Save all parameters in permanent memory?", foundation::kProgramName)) {
            case 6:
                ops_.askSave = true;
                ops_.save = true;
                break;
            case 7:
                ops_.askSave = false;
                ops_.save = true;
                break;
            case 9:
                ops_.askSave = false;
                ops_.save = false;
                break;
            default:
                ops_.askSave = true;
                ops_.save = false;
                break;
        }
        // The drive was lost while the question waited and the user went offline: there is no
        // drive to save in any more.
        if (IsOffline()) return;
    }
    if (ops_.save) SaveParametersToEeprom();
}

// ---- EtherCAT slave and reconnection ----------------------------------------------------------

int CQd::UpdateEsiEeprom() {
    // A read and one or two writes: beside a busy window when asked on the window thread.
    return BesideBusyWindow([&]() -> int {
        constexpr uint32_t kUpdateEsiCommand = 5400;
        uint32_t configuration = 0;
        if (const int rc = ReadCell("EtcRegEEpromConfiguration", &configuration); rc != 0) return rc;
        if (configuration == 1) return WriteCell("SystemManagerCommand", kUpdateEsiCommand);
        int type = 0;
        if (wnd_.Record().channelType == connection_kind::kBridge && CurrentChannelType(&type) == 0 &&
            type == engine::channel_type::kBridge) {
            engine::CMain& engine = *EngineOrNull();
            auto* driver = dynamic_cast<engine::CBridgeChannelDriver*>(
                engine.Channel(engine.CurrentChannel())->driver.get());
            transport::CBridgeNode* node = driver ? driver->Manager().CurrentNodeRecord() : nullptr;
            if (node && node->manager && node->nodeId != 0) {
                uint8_t flag = 1;
                if (node->manager->SetEepromConfiguration(node->handle, &flag) == 0) {
                    const int rc = WriteCell("SystemManagerCommand", kUpdateEsiCommand);
                    node->manager->SetEepromConfiguration(node->handle, &flag);
                    if (rc == 0) return 0;
                }
            }
        }
        return platform::Prompts().MessageBox(
            "The ESI eeprom of this EtherCAT slave must be updated manually.", "ESI eeprom update",
            platform::MB_OK | platform::MB_ICONWARNING);
    });
}

void CQd::RestartConnectionAfterReset(bool flag) {
    identity_.reconnectAfterReset = flag;
    CloseConnection(false);
    Host().CloseToolWindows();
    platform::PostMessage(owner_, foundation::kFrameConnectSequenceMessage, 0, 0);
}

void CQd::RestartConnection(bool flag) {
    ops_.reconnect = flag;
    identity_.reconnectAfterReset = false;
    // Host mode and parameter files: for the peer tool the flag switches between offline and
    // online. An offline connection restarted with it goes online; an online one comes back
    // offline (from the drive's parameters in the temporary file); without it the connection
    // starts offline again from the host's file.
    if (IsHostMode()) hostSession_.askedOnline = flag && !(connected_ && !IsOffline());
    CloseConnection(false);
    Host().CloseToolWindows();
    platform::PostMessage(owner_, foundation::kFrameConnectSequenceMessage, 0, 0);
}

}  // namespace drive
