#include "scope/OscStimulusSmPage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include <wx/combobox.h>

#include "controls/EditColor.h"
#include "controls/GridCtrl.h"
#include "controls/GridDefines.h"
#include "controls/StaticColor.h"
#include "drive/DriveValueHelpers.h"
#include "drive/ErrorReport.h"
#include "drive/FunctionGenerator.h"
#include "drive/MotionGate.h"
#include "drive/MoveWorker.h"
#include "drive/NumberText.h"
#include "drive/Qd.h"
#include "drive/StimulusStart.h"
#include "drive/SystemManager.h"
#include "drive/UnitConversion.h"
#include "drive/WatchThread.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/MessageDialogs.h"
#include "drive/ui/TypedNumber.h"
#include "foundation/MessageIds.h"
#include "foundation/XmlNode.h"
#include "platform/Messages.h"
#include "platform/Prompt.h"
#include "scope/DescriptionLists.h"
#include "scope/OscSheet.h"
#include "scope/TuningMoveGuard.h"

namespace scope {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DluRect;
using platform::ui::Notify;

namespace {

namespace st = platform::ui::style;

constexpr int IDC_SM_LABEL = 0x5480;
constexpr const char* kNoCommandText = "The drive's description holds no function generator command.";
constexpr const char* kFactoryLoopText =
    "Tuning end written; the drive set the motion loops to their factory tuning.";
constexpr const char* kStartQuestion =
    "The motor will be moved according to the page settings. If it is necessary, activate the position "
    "limits.\r\nClosing the oscilloscope window, End options are applied. Continue?";

std::vector<ControlSpec> SmControls() {
    std::vector<ControlSpec> c;
    int label = IDC_SM_LABEL;
    const auto text = [&](const char* caption, int x, int y, int w) {
        c.emplace_back(label++, ControlKind::Static, caption, 0, DluRect{x, y + 2, w, 8});
    };
    const auto button = [&](int id, const char* caption, int x, int y) {
        c.emplace_back(id, ControlKind::Button, caption, 0, DluRect{x, y, 60, 16});
    };
    text("1. Activate enable input if it is present.", 6, 4, 200);
    text("2. Select the function generator:", 6, 18, 120);
    c.emplace_back(IDC_SM_COMMAND, ControlKind::Combo, "", st::DropList, DluRect{130, 18, 170, 80});
    text("3. Select the reference:", 6, 34, 120);
    c.emplace_back(IDC_SM_REFERENCE, ControlKind::Combo, "", st::DropList, DluRect{130, 34, 170, 80});
    text("4. Set the parameters:", 6, 50, 120);
    c.emplace_back(IDC_SM_GRID, ControlKind::Custom, "", st::Border, DluRect{6, 62, 300, 90});
    button(IDC_SM_START, "Start", 312, 62);
    button(IDC_SM_STOP, "Stop", 312, 82);
    button(IDC_SM_DISABLE, "Disable", 312, 102);
    button(IDC_SM_END, "End", 312, 122);
    button(IDC_SM_LOAD_PRESETS, "Load presets", 312, 142);
    text("Tuning end option:", 6, 160, 80);
    c.emplace_back(IDC_SM_END_OPTION, ControlKind::Combo, "", st::DropList, DluRect{90, 160, 150, 80});
    text("Tuning end deceleration:", 6, 176, 80);
    c.emplace_back(IDC_SM_END_DECELERATION, ControlKind::Edit, "", 0, DluRect{90, 176, 60, 12});
    c.emplace_back(IDC_SM_END_DECELERATION_UNIT, ControlKind::Static, "", 0, DluRect{154, 178, 60, 8});
    text("Position:", 6, 196, 40);
    // The three values are placeholders: blue-on-white fields take their places (CreateStatusFields).
    c.emplace_back(IDC_SM_POSITION, ControlKind::Static, "", st::Border, DluRect{48, 196, 70, 10});
    c.emplace_back(IDC_SM_POSITION_UNIT, ControlKind::Static, "", 0, DluRect{122, 198, 40, 8});
    text("Drive status:", 170, 196, 50);
    c.emplace_back(IDC_SM_DRIVE_STATUS, ControlKind::Static, "", st::Border, DluRect{222, 196, 110, 10});
    text("Drive information:", 6, 212, 70);
    c.emplace_back(IDC_SM_DRIVE_INFO, ControlKind::Static, "", st::Border, DluRect{78, 212, 254, 10});
    return c;
}

}  // namespace

CPP_OscStimulusSM::CPP_OscStimulusSM(drive::CQd& qd, CPS_Osc& sheet)
    : CGeneratorPage(SmControls(), {}, qd, sheet),
      worker_(platform::SystemClock()),
      stopWorker_(platform::SystemClock()) {}

CPP_OscStimulusSM::~CPP_OscStimulusSM() {
    StopWorkers();
}

bool CPP_OscStimulusSM::OnInitDialog() {
    const bool result = DrivePage::OnInitDialog();
    CreateStatusFields();
    stimulus_.Load(qd_.DriveData(), &qd_);
    commandNumbers_.clear();
    auto* commands = ItemAs<wxComboBox>(IDC_SM_COMMAND);
    for (const auto& command : stimulus_.Commands()) {
        commandNumbers_.insert(qd_.SystemManager().LookupCommand(command->code));
        // A command without a reference has nothing to start.
        if (!command->references.empty()) commands->Append(wxString::FromUTF8(command->title));
    }
    auto* options = ItemAs<wxComboBox>(IDC_SM_END_OPTION);
    endOptions_.clear();
    for (const auto& [title, value] : DescriptionList(qd_.DriveData(), "TuningEndOption")) {
        endOptions_.emplace_back(value, title);
        options->Append(wxString::FromUTF8(title));
    }
    grid_ = std::make_unique<controls::CGridCtrl>(0, 3, 0, 0);
    if (grid_->CreateIn(Item(IDC_SM_GRID))) {
        grid_->EnableTitleTips(false);
        grid_->EnableSelection(false);
        grid_->SetHeaderSort(false);
        grid_->SetEditable(true);
        grid_->SetColumnWidth(0, 270);
        grid_->SetColumnWidth(1, 80);
        grid_->SetColumnWidth(2, 60);
    }
    if (commands->GetCount() > 0) {
        commands->SetSelection(0);
        OnCommandSelected();
    } else {
        // Nothing to select and nothing to start: the page says why instead.
        note_ = kNoCommandText;
    }
    OnCommand(IDC_SM_COMMAND, Notify::SelChanged, [this] { OnCommandSelected(); });
    OnCommand(IDC_SM_REFERENCE, Notify::SelChanged, [this] { FillParamGrid(); });
    OnCommand(IDC_SM_START, Notify::Clicked, [this] { OnStart(); });
    OnCommand(IDC_SM_STOP, Notify::Clicked, [this] { OnStop(); });
    OnCommand(IDC_SM_DISABLE, Notify::Clicked, [this] { OnDisable(); });
    OnCommand(IDC_SM_END, Notify::Clicked, [this] { OnEndFunction(); });
    OnCommand(IDC_SM_LOAD_PRESETS, Notify::Clicked, [this] { OnLoadPresets(); });
    OnCommand(IDC_SM_END_OPTION, Notify::SelChanged, [this] {
        if (!updating_) SetEditMode(true);
    });
    OnCommand(IDC_SM_END_DECELERATION, Notify::Changed, [this] {
        if (!updating_) SetEditMode(true);
    });
    OnMessageId(controls::WM_NOTIFY, [this](uintptr_t, intptr_t lParam) -> intptr_t {
        const auto* header = reinterpret_cast<const controls::NotifyHeader*>(lParam);
        if (header == nullptr || header->id != IDC_SM_GRID ||
            header->code != controls::gridnotify::EndLabelEdit)
            return 1;
        const auto* notice = static_cast<const controls::GridNotify*>(header);
        if (notice->col == 1) OnGridEdit(notice->row);
        return 1;
    });
    // The run's capture, asked for by its worker. The worker writes the reference only once the
    // page said the capture is armed (or could not be).
    OnMessageId(foundation::kOscTriggerRestartMessage, [this](uintptr_t, intptr_t run) {
        const std::shared_ptr<std::atomic<int>> outcome = capture_;
        // A request of a run that is over.
        if (!outcome || run != runNumber_) return 1;
        *outcome = sheet_.RestartCaptureForRun(worker_.Gate()) ? kCaptureArmed : kCaptureFailed;
        return 1;
    });
    // The worker's end: wParam 1 the reference runs (its code in lParam), 0 the start failed.
    OnMessageId(foundation::kGeneratorEndedMessage, [this](uintptr_t started, intptr_t code) {
        if (started == 1) sheet_.RefSelector().Set(static_cast<uint32_t>(code), drive::kCellValid);
        startPending_ = false;
        UpdateButtons();
        return 1;
    });
    OnMessageId(foundation::kGeneratorErrorMessage, [this](uintptr_t number, intptr_t) {
        const auto taken = TakeText(number);
        if (!taken) return 1;
        const std::pair<std::string, std::string>& text = *taken;
        // A lost drive: the program's prompt is in front, the page's line says what became of it.
        if (drive::IsNoAnswerText(text.first)) {
            note_ = text.first;
            ShowStatus();
            return 1;
        }
        if (text.second.empty())
            drive::ui::ReportDriveError(qd_, text.first);
        else
            platform::Prompts().MessageBox(text.first, text.second, platform::MB_OK | platform::MB_ICONERROR);
        return 1;
    });
    return result;
}

CStimulus::StCommand* CPP_OscStimulusSM::SelectedCommand() const {
    const int index = ItemAs<wxComboBox>(IDC_SM_COMMAND)->GetSelection();
    int listed = -1;
    for (const auto& command : stimulus_.Commands()) {
        if (command->references.empty()) continue;
        if (++listed == index) return command.get();
    }
    return nullptr;
}

void CPP_OscStimulusSM::OnCommandSelected() {
    auto* references = ItemAs<wxComboBox>(IDC_SM_REFERENCE);
    references->Clear();
    CStimulus::StCommand* command = SelectedCommand();
    if (command != nullptr) {
        for (const auto& reference : command->references)
            references->Append(wxString::FromUTF8(reference->reference->title));
        if (command->selected >= 0 && command->selected < static_cast<int>(command->references.size()))
            references->SetSelection(command->selected);
    }
    FillParamGrid();
    UpdateButtons();
}

void CPP_OscStimulusSM::FillParamGrid() {
    CStimulus::StCommand* command = SelectedCommand();
    if (!grid_) return;
    const int selected = ItemAs<wxComboBox>(IDC_SM_REFERENCE)->GetSelection();
    if (command != nullptr && selected >= 0) command->selected = selected;
    grid_->DeleteAllItems();
    grid_->SetColumnCount(3);
    if (command == nullptr || selected < 0 || selected >= static_cast<int>(command->references.size())) {
        grid_->SetRowCount(0);
        return;
    }
    const auto& params = command->references[static_cast<size_t>(selected)]->params;
    grid_->SetRowCount(static_cast<int>(params.size()));
    for (size_t i = 0; i < params.size(); ++i) {
        StParam& param = *params[i];
        const int row = static_cast<int>(i);
        if (const auto normalized = stimulus_.NormalizedText(*param.param, param.displayText))
            param.displayText = *normalized;
        grid_->SetItemText(row, 0, param.param->title);
        grid_->SetItemText(row, 1, param.displayText);
        grid_->SetItemText(row, 2, stimulus_.UnitName(*param.param));
        grid_->SetItemState(row, 0, controls::cellstate::ReadOnly);
        grid_->SetItemState(row, 2, controls::cellstate::ReadOnly);
    }
    grid_->Refresh();
}

void CPP_OscStimulusSM::OnGridEdit(int row) {
    CStimulus::StCommand* command = SelectedCommand();
    if (command == nullptr || row < 0 || command->selected < 0 ||
        command->selected >= static_cast<int>(command->references.size()))
        return;
    auto& params = command->references[static_cast<size_t>(command->selected)]->params;
    if (static_cast<size_t>(row) >= params.size()) return;
    StParam& param = *params[static_cast<size_t>(row)];
    const std::string text = grid_->GetItemText(row, 1);
    // A number takes the parameter's form; other text stays as typed (Start refuses it).
    const std::optional<std::string> normalized = stimulus_.NormalizedText(*param.param, text);
    param.displayText = normalized ? *normalized : text;
    if (grid_->GetItemText(row, 1) != param.displayText) grid_->SetItemText(row, 1, param.displayText);
}

void CPP_OscStimulusSM::OnLoadPresets() {
    platform::PostMessage(sheet_.Trigger().Handle(), foundation::kOscTriggerStopMessage, 0, 0);
    CStimulus::StCommand* command = SelectedCommand();
    if (command == nullptr) return;
    for (auto& reference : command->references)
        for (auto& param : reference->params) stimulus_.FormatValue(*param);
    command->selected = command->defaultIndex;
    OnCommandSelected();
    // The command's own capture: its channels for the oscilloscope page, its trigger for the
    // trigger window.
    const foundation::CXmlNode* data = qd_.DriveData();
    const foundation::CXmlNode* commands = data != nullptr ? data->FindNode("STIMULUS\\Commands") : nullptr;
    if (commands == nullptr) return;
    for (const foundation::CXmlNode* element : commands->Children()) {
        if (element->Name() != "Cmd" || element->GetAttribute("code") != command->code) continue;
        sheet_.Page().ApplyChannelPreset(*element);
        sheet_.Trigger().ApplyPreset(*element, false);
        return;
    }
}

// ---------------------------------------------------------------- start and the ends

void CPP_OscStimulusSM::OnStart() {
    CStimulus::StCommand* command = SelectedCommand();
    const auto box = [](const char* text) {
        platform::Prompts().MessageBox(text, "Function generator",
                                       platform::MB_OK | platform::MB_ICONWARNING);
    };
    if (command == nullptr) return box("Please select a function generator command");
    if (qd_.IsOffline()) return box("Function generator not supported in offline mode");
    bool hardware = false;
    drive::ui::DriveCall(qd_, Wx()).Run([&] {
        hardware = qd_.IsHardwareEnabled();
        return 0;
    });
    if (!hardware) return box("Please activate hardware enable before continue");
    // Every value must be a number the drive can take: the first that is not is named.
    drive::CStimulusStart start;
    start.command = command->code;
    if (command->selected < 0 || command->selected >= static_cast<int>(command->references.size())) return;
    const CStimulus::StReference& reference = *command->references[static_cast<size_t>(command->selected)];
    start.reference = reference.reference->code;
    if (!CheckParameters(qd_, Wx(), reference, start.parameters, "Function generator")) return;
    if (!ConfirmStart(kStartQuestion)) return;
    if (worker_.Running()) return;
    note_.clear();
    startPending_ = true;
    UpdateButtons();
    const platform::WindowHandle self = Handle();
    const platform::WindowHandle trigger = sheet_.Trigger().Handle();
    // This run's capture, set up by the page on its request and known armed before the reference.
    const intptr_t run = ++runNumber_;
    auto outcome = std::make_shared<std::atomic<int>>(kCapturePending);
    capture_ = outcome;
    drive::CStimulusHooks hooks;
    hooks.startCapture = [self, run] {
        platform::PostMessage(self, foundation::kOscTriggerRestartMessage, 1, run);
    };
    hooks.stopCapture = [trigger] {
        platform::PostMessage(trigger, foundation::kOscTriggerStopMessage, 0, 0);
    };
    // The reference goes once the capture waits for its trigger and, in "Normal" mode, once its
    // pre-trigger time has passed: the capture holds the start of the motion.
    drive::CWatchThread& watch = qd_.Watch();
    const bool normalTrigger = qd_.Scope().triggerMode == "Normal";
    auto armedAt = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    hooks.captureArmed = [outcome, armedAt] {
        if (outcome->load() != kCaptureArmed) return false;
        if (!*armedAt) *armedAt = std::chrono::steady_clock::now();
        return true;
    };
    hooks.captureFailed = [outcome] { return outcome->load() == kCaptureFailed; };
    hooks.preTriggerPassed = [&watch, armedAt, normalTrigger] {
        if (!normalTrigger) return true;
        const auto now = std::chrono::steady_clock::now();
        if (!*armedAt) *armedAt = now;
        return now - **armedAt >= std::chrono::milliseconds(watch.PreTriggerMs());
    };
    const bool started = worker_.Start(qd_, "stimulus", [this, start, hooks, self](drive::CMoveWorker& w) {
        std::string failure, caption;
        // Whether a command runs already is the drive's answer now, not the last cycle's: a
        // command the drive runs is not started again, and one that ended meanwhile is.
        drive::CStimulusStart run = start;
        uint32_t active = 0;
        const std::optional<int> read =
            w.Guarded([&] { return qd_.ReadCell("SystemManagerCommand", &active); });
        int rc = 2;
        if (read && *read != 0) {
            failure = "Error reading SystemManagerCommand";
            caption = "System manager";
            rc = 1;
        } else if (read) {
            run.commandActive = active != 0;
            rc = drive::RunStimulusStart(qd_, w, run, hooks, failure, caption);
        }
        if (rc == 1) HandOver(failure, caption);
        if (rc != 2)
            platform::PostMessage(self, foundation::kGeneratorEndedMessage, rc == 0 ? 1 : 0, start.reference);
    });
    if (!started) {
        startPending_ = false;
        UpdateButtons();
    }
}

void CPP_OscStimulusSM::StopWorker() {
    // Every run's writes end at once; the worker's waits are slices on its gate, so it ends within
    // one, and is joined off the window thread.
    worker_.Fence();
    qd_.CloseMotionGates();
    JoinWorkers();
    startPending_ = false;
}

void CPP_OscStimulusSM::StopWorkers() {
    worker_.Fence();
    stopWorker_.Fence();
    qd_.CloseMotionGates();
    JoinWorkers();
}

void CPP_OscStimulusSM::JoinWorkers() {
    drive::ui::DriveCall(qd_, IsCreated() ? Wx() : nullptr).Run([&] {
        worker_.Join();
        stopWorker_.Join();
        return 0;
    });
}

// The stop of both generator pages: the reference cleared, the wait for rest, and a drive that
// does not come to rest (or does not take the stop) disabled.
void CPP_OscStimulusSM::OnStop() {
    stopWorker_.Fence();
    StopWorker();
    const platform::WindowHandle self = Handle();
    const bool started = stopWorker_.Start(qd_, "stop", [this, self](drive::CMoveWorker& w) {
        drive::RunGeneratorStop(qd_, w, drive::ManagerGeneratorStop(), kStopLimitMs,
                                [this](const std::string& text) { HandOver(text, "Function generator"); });
        if (w.Run()) platform::PostMessage(self, foundation::kGeneratorEndedMessage, 0, 0);
    });
    if (!started)
        platform::Prompts().MessageBox("Thread start error", "Stop thread",
                                       platform::MB_OK | platform::MB_ICONERROR);
    UpdateButtons();
}

void CPP_OscStimulusSM::OnDisable() {
    // Every run's writes end first, at once: the disable is the next thing the drive gets; the
    // drive's command ends with it, and the workers are joined after, off the window thread.
    worker_.Fence();
    stopWorker_.Fence();
    qd_.CloseMotionGates();
    startPending_ = false;
    endPending_ = false;
    drive::ui::DriveCall call(qd_, Wx());
    const int rc = call.Run([&] {
        const int written = drive::DisableRun(qd_);
        worker_.Join();
        stopWorker_.Join();
        return written;
    });
    // Captioned by the page: the sheet's own title on the box would read as a second sheet.
    if (rc != 0)
        drive::ui::ReportDriveError(call, "Error writing Controlword", drive::kSeverityWarning,
                                    "Function generator");
    UpdateButtons();
}

void CPP_OscStimulusSM::OnEndFunction() {
    stopWorker_.Fence();
    StopWorker();
    endPending_ = true;
    std::string text;
    uint32_t rc = 0;
    drive::ui::DriveCall(qd_, Wx()).Run([&] {
        rc = drive::EndMove(qd_, &text);
        return 0;
    });
    if (rc != 0) {
        endPending_ = false;
        platform::Prompts().MessageBox(text.empty() ? "SYS_CV_TUNING_MOVE_END failed" : text,
                                       "Function generator", platform::MB_OK | platform::MB_ICONERROR);
    }
    UpdateButtons();
}

bool CPP_OscStimulusSM::CommandIsMine(uint32_t value) const {
    if (value == 0) return false;
    if (commandNumbers_.count(value) != 0) return true;
    const drive::CSystemManager& manager = qd_.SystemManager();
    return value == manager.LookupCommand("SYS_CV_TN_STIMATORE_B") ||
           value == manager.LookupCommand("SYS_CV_TN_STIMATORE_J");
}

void CPP_OscStimulusSM::OnSheetClosing() {
    if (editMode_) CancelFromSheet();
    OnStopRequest();
}

void CPP_OscStimulusSM::OnStopRequest() {
    StopWorker();
    // A page never opened started nothing; a command running now is another page's.
    if (!IsCreated() || qd_.IsOffline()) return;
    uint32_t key = 0;
    int rc = 0;
    uint32_t active = 0, status = 0;
    drive::ui::DriveCall(qd_, Wx()).Run([&] {
        // The drive's own spelling decides: a drive that names it otherwise fails the read, and End
        // runs (the safe way).
        rc = qd_.ReadCell("TestEnablingkey", &key);
        qd_.ReadCell("SystemManagerCommand", &active);
        qd_.ReadCell("SystemManagerStatus", &status);
        return 0;
    });
    if (rc == 0 && key != 0) return;
    // A command of the page's still runs, or it handed over and its reference runs (the command
    // word is 0 then, the status 1500): End.
    const bool referenceRuns = sheet_.RefSelector().IsValid() && sheet_.RefSelector().Value() != 0;
    if (CommandIsMine(active) || CommandIsMine(qd_.SystemManager().CommandValue()) || referenceRuns ||
        status == drive::CStimulusStart::kReadyStatus)
        OnEndFunction();
}

// ---------------------------------------------------------------- tuning end settings

void CPP_OscStimulusSM::ShowTuningEnd() {
    updating_ = true;
    auto* options = ItemAs<wxComboBox>(IDC_SM_END_OPTION);
    // The drive's option by its value; of two entries with one value the first.
    int index = wxNOT_FOUND;
    for (size_t i = 0; i < endOptions_.size() && index == wxNOT_FOUND && endOption_.IsValid(); ++i)
        if (static_cast<int32_t>(endOption_.Value()) == endOptions_[i].first) index = static_cast<int>(i);
    options->SetSelection(index);
    std::string text;
    if (endDeceleration_.IsValid())
        qd_.Units().ToUserUnits(drive::CUnitConversion::kAcceleration, endDeceleration_.Value(), &text,
                                false);
    SetItemText(IDC_SM_END_DECELERATION, text);
    SetItemText(IDC_SM_END_DECELERATION_UNIT,
                qd_.Units().SelectedLabel(drive::CUnitConversion::kAcceleration));
    updating_ = false;
}

void CPP_OscStimulusSM::SetEditMode(bool on) {
    if (on == editMode_) return;
    editMode_ = on;
    if (on) {
        if (watching_) sheet_.ReleaseRefSelectorGroup(false);
        watching_ = false;
        LockSheetDuringMove(sheet_, true);
        // Closing the sheet ends whatever runs (and drops the edit): it stays offered.
        sheet_.EnableButton(CPS_Osc::IDC_CLOSE, true);
        sheet_.ShowWriteAndCancel(true);
    } else {
        startPending_ = false;
        endPending_ = false;
        sheet_.ShowWriteAndCancel(false);
        LockSheetDuringMove(sheet_, false);
        if (!watching_) sheet_.AcquireRefSelectorGroup();
        watching_ = true;
    }
    UpdateButtons();
}

bool CPP_OscStimulusSM::WriteFromSheet() {
    drive::ui::NumberField field;
    field.label = "Tuning end deceleration";
    field.text = GetItemText(IDC_SM_END_DECELERATION);
    field.variable = "TuningEndDeceleration";
    field.quantity = drive::ui::Quantity::Acceleration;
    std::vector<uint32_t> typed;
    if (!drive::ui::CheckBeforeRun(qd_, Wx(), {field}, typed, "Function generator")) return false;
    const uint32_t deceleration = typed[0];
    const int index = ItemAs<wxComboBox>(IDC_SM_END_OPTION)->GetSelection();
    std::optional<uint32_t> option;
    if (index >= 0 && static_cast<size_t>(index) < endOptions_.size())
        option = static_cast<uint32_t>(endOptions_[static_cast<size_t>(index)].first);
    bool written = false;
    if (!endDeceleration_.IsValid() || deceleration != endDeceleration_.Value()) {
        drive::ui::DriveCall call(qd_, Wx());
        if (call.Run([&] { return qd_.WriteCell("TuningEndDeceleration", deceleration); }) != 0) {
            drive::ui::ReportDriveError(call, "Tuning deceleration write error", drive::kSeverityWarning);
            return false;
        }
        endDeceleration_.Set(deceleration, drive::kCellValid);
        written = true;
    }
    if (option && (!endOption_.IsValid() || *option != endOption_.Value())) {
        drive::ui::DriveCall call(qd_, Wx());
        if (call.Run([&] { return qd_.WriteCell("TuningEndOption", *option); }) != 0) {
            drive::ui::ReportDriveError(call, "Tuning end option write error", drive::kSeverityWarning);
            return false;
        }
        endOption_.Set(*option, drive::kCellValid);
        written = true;
    }
    if (written) {
        ShowTuningEnd();
        sheet_.SetDataChanged();
        // The tuning end takes effect through the motion loops' factory tuning: the page says so.
        const int loops = drive::ui::DriveCall(qd_, Wx()).Run([&] {
            return static_cast<int>(
                qd_.SystemManager().ExecuteCommand("SYS_CV_TN_FACTORY_MOTION_LOOP", 0, 0, false));
        });
        if (loops == 0) {
            note_ = kFactoryLoopText;
            ShowStatus();
        }
    }
    SetEditMode(false);
    return true;
}

void CPP_OscStimulusSM::CancelFromSheet() {
    ShowTuningEnd();
    SetEditMode(false);
}

// ---------------------------------------------------------------- show, status, buttons

bool CPP_OscStimulusSM::OnSetActive() {
    const bool result = DrivePage::OnSetActive();
    // The grid's values are in the user's units: a unit chosen since the last show redoes them.
    bool unitsChanged = false;
    for (int quantity = 0; quantity < 4; ++quantity) {
        const std::string& key = qd_.Units().SelectedKey(quantity);
        if (key == units_[static_cast<size_t>(quantity)]) continue;
        if (unitsShown_) unitsChanged = true;
        units_[static_cast<size_t>(quantity)] = key;
    }
    unitsShown_ = true;
    if (unitsChanged) {
        for (auto& command : stimulus_.Commands())
            for (auto& reference : command->references)
                for (auto& param : reference->params) stimulus_.FormatValue(*param);
        FillParamGrid();
    }
    if (!qd_.IsOffline()) {
        const std::vector<drive::ui::CellRead> reads =
            drive::ui::ReadCellsOnce(qd_, Wx(), {"TuningEndOption", "TuningEndDeceleration"});
        if (reads.size() == 2) {
            endOption_.Set(reads[0].value, drive::ReadStatus(reads[0].result));
            endDeceleration_.Set(reads[1].value, drive::ReadStatus(reads[1].result));
        }
    } else {
        EnableItem(IDC_SM_START, false);
    }
    ShowTuningEnd();
    if (!watching_ && !editMode_) {
        sheet_.AcquireRefSelectorGroup();
        watching_ = true;
    }
    if (!statusRunning_) statusRunning_ = SetTimer(kStatusTimer, kStatusMs);
    ShowStatus();
    return result;
}

bool CPP_OscStimulusSM::OnKillActive() {
    if (watching_) sheet_.ReleaseRefSelectorGroup(false);
    watching_ = false;
    if (statusRunning_) KillTimer(kStatusTimer);
    statusRunning_ = false;
    return DrivePage::OnKillActive();
}

void CPP_OscStimulusSM::OnDestroy() {
    StopWorkers();
    if (watching_) sheet_.ReleaseRefSelectorGroup(false);
    watching_ = false;
    if (statusRunning_) KillTimer(kStatusTimer);
    statusRunning_ = false;
    DrivePage::OnDestroy();
}

void CPP_OscStimulusSM::OnTimer(unsigned id) {
    if (id != kStatusTimer) return DrivePage::OnTimer(id);
    ShowStatus();
    // While a drive call holds the sheet (an End, a Disable, a join on the wire) the buttons stay
    // as its handler left them: the handler sets them itself once the call is done.
    if (!drive::ui::DriveCallRunning()) UpdateButtons();
}

void CPP_OscStimulusSM::CreateStatusFields() {
    wxWindow* placeholder = Item(IDC_SM_POSITION);
    wxWindow* parent = placeholder != nullptr ? placeholder->GetParent() : nullptr;
    if (parent == nullptr) return;
    const auto field = [&](int id) -> controls::CStaticColor* {
        auto* f = new controls::CStaticColor();
        if (!f->CreateOverItem(parent, id, controls::CEditColor::kBlue, 0xFFFFFF)) {
            delete f;
            return nullptr;
        }
        AdoptItem(id, f);
        return f;
    };
    positionField_ = field(IDC_SM_POSITION);
    stateField_ = field(IDC_SM_DRIVE_STATUS);
    auto* info = new controls::CEditColor();
    if (info->CreateOverItem(parent, IDC_SM_DRIVE_INFO)) {
        AdoptItem(IDC_SM_DRIVE_INFO, info);
        infoField_ = info;
    } else {
        delete info;
    }
}

void CPP_OscStimulusSM::ShowStatus() {
    // Each text only when it differs from what is shown.
    const auto show = [this](controls::CStaticColor* field, int id, const std::string& text) {
        if (field == nullptr)
            drive::ui::RefreshText(*this, id, text);
        else if (field->Text() != text)
            field->SetText(text);
    };
    // The drive object's position, which its status reads keep current (as the other tuning pages
    // show it): the page runs no read group of its own.
    show(positionField_, IDC_SM_POSITION, PositionText(qd_.CurrentSet().FindNamed("ActualPosition")));
    drive::ui::RefreshText(*this, IDC_SM_POSITION_UNIT,
                           qd_.Units().SelectedLabel(drive::CUnitConversion::kPosition));
    show(stateField_, IDC_SM_DRIVE_STATUS, StateText());
    const bool silent = DriveSilent();
    // A reference under way on a drive that stopped answering: nobody can stop it from here.
    const bool referenceRuns = sheet_.RefSelector().IsValid() && sheet_.RefSelector().Value() != 0;
    if (silent && (referenceRuns || startPending_) && note_.empty()) note_ = drive::NoAnswerText(false);
    // No error is no text (not "Unknown error 0").
    const std::string information =
        note_.empty() ? qd_.SystemManager().ResultText(qd_.SystemManager().ErrorValue()) : note_;
    if (infoField_ == nullptr)
        drive::ui::RefreshText(*this, IDC_SM_DRIVE_INFO, information);
    else if (infoField_->Text() != information)
        infoField_->SetText(information);
}

void CPP_OscStimulusSM::UpdateButtons() {
    const auto enable = [this](std::initializer_list<int> ids, bool on) {
        for (int id : ids) EnableItem(id, on);
    };
    // What ends motion stays offered whatever else is going on, an unwritten edit included.
    enable({IDC_SM_DISABLE, IDC_SM_END}, true);
    const uint32_t active = qd_.SystemManager().CommandValue();
    if (active == 0) endPending_ = false;
    const uint32_t running = sheet_.RefSelector().IsValid() ? sheet_.RefSelector().Value() : 0;
    // A command that handed over leaves the command word 0 while its reference runs: Stop stays.
    EnableItem(IDC_SM_STOP, CommandIsMine(active) || running != 0);
    if (editMode_) {
        enable({IDC_SM_START, IDC_SM_LOAD_PRESETS, IDC_SM_COMMAND, IDC_SM_REFERENCE}, false);
        if (grid_) grid_->SetEditable(false);
        return;
    }
    CStimulus::StCommand* command = SelectedCommand();
    const uint32_t selected = command != nullptr ? qd_.SystemManager().LookupCommand(command->code) : 0;
    bool editable = true;
    if (running != 0 || startPending_ || endPending_) {
        enable({IDC_SM_START, IDC_SM_LOAD_PRESETS, IDC_SM_COMMAND, IDC_SM_REFERENCE, IDC_SM_END_OPTION,
                IDC_SM_END_DECELERATION},
               false);
        editable = false;
    } else if (active != 0 && active == selected) {
        enable({IDC_SM_COMMAND, IDC_SM_END_OPTION, IDC_SM_END_DECELERATION}, false);
        enable({IDC_SM_START, IDC_SM_REFERENCE, IDC_SM_LOAD_PRESETS}, true);
    } else if (active != 0) {
        enable({IDC_SM_COMMAND}, true);
        enable(
            {IDC_SM_START, IDC_SM_REFERENCE, IDC_SM_LOAD_PRESETS, IDC_SM_END_OPTION, IDC_SM_END_DECELERATION},
            false);
        editable = false;
    } else {
        enable({IDC_SM_START, IDC_SM_LOAD_PRESETS, IDC_SM_COMMAND, IDC_SM_REFERENCE, IDC_SM_END_OPTION,
                IDC_SM_END_DECELERATION},
               !qd_.IsOffline());
        // Without a command the page has nothing to start (its line says why).
        if (command == nullptr) enable({IDC_SM_START, IDC_SM_LOAD_PRESETS}, false);
    }
    if (grid_) grid_->SetEditable(editable);
}

}  // namespace scope
