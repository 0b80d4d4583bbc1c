// The function generator page's run: the start with its question and checks, the moves, stop,
// disable and end, and the status line.
#include "scope/OscStimulusPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include <wx/combobox.h>

#include "drive/DriveValueHelpers.h"
#include "drive/ErrorReport.h"
#include "drive/FunctionGenerator.h"
#include "drive/MotionGate.h"
#include "drive/NumberText.h"
#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/MessageDialogs.h"
#include "drive/ui/TypedNumber.h"
#include "engine/EngineCodes.h"
#include "foundation/MessageIds.h"
#include "foundation/XmlNode.h"
#include "platform/Messages.h"
#include "platform/Prompt.h"
#include "scope/DescriptionLists.h"
#include "scope/OscSheet.h"
#include "scope/OscStimulusSmPage.h"
#include "scope/TuningParts.h"

namespace scope {

namespace {

constexpr const char* kGeneratorStartQuestion =
    "The motor will be moved according to the page settings. If it is necessary, activate the position "
    "limits.\r\nOn close window the drive will be disabled! Continue?";
// The controls a start holds still until the move ends.
constexpr int kGeneratorHeldControls[] = {
    IDC_FG_APPLY_TO,     IDC_FG_REFERENCE,    IDC_FG_AMPLITUDE, IDC_FG_FREQUENCY, IDC_FG_DURATION,
    IDC_FG_ACCELERATION, IDC_FG_DECELERATION, IDC_FG_VELOCITY,  IDC_FG_POSITION,  IDC_FG_PROFILE_TYPE};

}  // namespace

// ---------------------------------------------------------------- start

std::pair<std::string, std::string> CPP_OscStimulus::CheckStart(int32_t code) const {
    if (drive::GeneratorQuantity(code) >= 0) {
        const int32_t reference = ReferenceCode();
        if (reference < 0 || references_.count(reference) == 0) {
            char text[120];
            std::snprintf(text, sizeof text, "Reference %s not found (%ld)", ReferenceTitle().c_str(),
                          static_cast<long>(reference));
            return {text, "Start"};
        }
    }
    return {};
}

std::vector<drive::ui::NumberField> CPP_OscStimulus::StartFields(int32_t code) const {
    using drive::ui::Quantity;
    std::vector<drive::ui::NumberField> fields;
    const auto add = [&](const char* label, int id, const char* variable, Quantity quantity) {
        drive::ui::NumberField field;
        field.label = label;
        field.text = GetItemText(id);
        field.variable = variable;
        field.quantity = quantity;
        fields.push_back(std::move(field));
        return &fields.back();
    };
    if (drive::GeneratorQuantity(code) >= 0) {
        add("Amplitude", IDC_FG_AMPLITUDE, "RefAmpiezza",
            drive::ui::AsQuantity(drive::GeneratorQuantity(code)));
        if (Wave()) add("Frequency", IDC_FG_FREQUENCY, "RefFrequenza", Quantity::Raw)->whole = true;
        if (Step()) {
            // The step's duration in milliseconds goes to the drive as a frequency: at least 1 Hz.
            drive::ui::NumberField* duration =
                add("Duration", IDC_FG_DURATION, "RefFrequenza", Quantity::Raw);
            duration->whole = true;
            duration->minimum = 1;
            duration->maximum = 1000;
        }
        return fields;
    }
    for (const char* variable : {"ProfileAcceleration", "ProfileDeceleration"})
        if (const std::optional<size_t> row = RowOf(variable)) fields.push_back(NumberFieldOf(*row));
    // A velocity profile's target may be negative; a position profile's velocity is a speed.
    add("Velocity", IDC_FG_VELOCITY,
        code == drive::kApplyProfileVelocity ? "TargetVelocity" : "ProfileVelocity", Quantity::Velocity);
    // Repeated moves go the typed number of increments, whatever the position unit.
    const bool repeated = IsItemChecked(IDC_FG_REPETITIVE) == 1;
    add("Target position", IDC_FG_POSITION, "TargetPosition", repeated ? Quantity::Raw : Quantity::Position);
    if (repeated) {
        // Tenths of a second between two moves; the moves wait an hour at most.
        drive::ui::NumberField* delay = add("Delay time", IDC_FG_DELAY, "", Quantity::Raw);
        delay->scale = 0.1;
        delay->minimum = 0;
        delay->maximum = 3600;
        delay->ceiling = std::string();
    }
    return fields;
}

void CPP_OscStimulus::OnStart() {
    if (qd_.IsOffline()) return;
    drive::CDriveSettings& settings = qd_.Settings();
    if (!ConfirmStart(kGeneratorStartQuestion)) return;
    // Every check before anything is armed: a start refused here leaves the page as it was and
    // writes nothing, then or later.
    bool hardware = false;
    drive::ui::DriveCall(qd_, Wx()).Run([&] {
        hardware = qd_.IsHardwareEnabled();
        return 0;
    });
    if (!hardware) {
        platform::Prompts().MessageBox("Activate hardware enable before continuing!", "Start button",
                                       platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    if (ApplyToCode() <= 0) {
        platform::Prompts().MessageBox("Please select a valid 'Apply to' item!", "Start button",
                                       platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    // The chosen function's preset: the page's fields first, which the checks below then take as
    // typed; the capture's channels and trigger once the start is sure.
    presetsAtStart_ = PresetsChecked();
    std::string presetName;
    if (presetsAtStart_) {
        const int index = ItemAs<wxComboBox>(IDC_FG_APPLY_TO)->GetSelection();
        presetName = index >= 0 && static_cast<size_t>(index) < applyTo_.size()
                         ? applyTo_[static_cast<size_t>(index)].first
                         : std::string("none");
        const std::string& title = presetName;
        if (const foundation::CXmlNode* data = qd_.DriveData())
            if (const foundation::CXmlNode* stimulus = data->FindNode("STIMULUS"))
                for (const foundation::CXmlNode* preset : stimulus->Children())
                    if (preset->Name() == "PRESET" && preset->GetAttribute("Name") == title) {
                        LoadPreset(*preset);
                        break;
                    }
    }
    const int32_t code = ApplyToCode();
    if (code <= 0) {
        platform::Prompts().MessageBox("Please select a valid 'Apply to' item!", "Start button",
                                       platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    if (const auto [text, caption] = CheckStart(code); !text.empty()) {
        platform::Prompts().MessageBox(text, caption, platform::MB_OK | platform::MB_ICONERROR);
        return;
    }
    // Every typed number against its item, its conversion and the drive's maximum: a refused
    // start writes nothing.
    std::vector<uint32_t> typed;
    if (!drive::ui::CheckBeforeRun(qd_, Wx(), StartFields(code), typed, "Function generator")) return;
    if (presetsAtStart_) sheet_.ApplyPreset(presetName);
    StopMoves();
    SaveControls();
    running_ = true;
    runningApplyTo_ = code;
    note_.clear();
    // What this start uses is kept for the next page.
    settings.ApplyToValue = code;
    settings.RefSelector = ReferenceCode();
    settings.Amplitude = GetItemText(IDC_FG_AMPLITUDE);
    settings.Frequency = static_cast<int32_t>(drive::DriveParseNumber(GetItemText(IDC_FG_FREQUENCY)));
    settings.Duration = static_cast<int32_t>(drive::DriveParseNumber(GetItemText(IDC_FG_DURATION)));
    settings.AbsoluteMov = IsItemChecked(IDC_FG_RELATIVE) != 1;
    settings.RepetetiveMov = IsItemChecked(IDC_FG_REPETITIVE) == 1;
    settings.ForwardReverseMov = IsItemChecked(IDC_FG_BACKWARD) == 1 ? 1
                                 : IsItemChecked(IDC_FG_BOTH) == 1   ? 2
                                                                     : 0;
    settings.MovementDelay = static_cast<int32_t>(drive::DriveParseNumber(GetItemText(IDC_FG_DELAY)) * 10.0);
    settings.LoadPreset = presetsAtStart_;
    settings.ProfilePos = settings.RepetetiveMov ? RepeatedDistance(GetItemText(IDC_FG_POSITION))
                                                 : qd_.Units().TextToDrive(drive::CUnitConversion::kPosition,
                                                                           GetItemText(IDC_FG_POSITION));
    if (code == drive::kApplyProfileVelocity)
        settings.ProfileVel =
            qd_.Units().TextToDrive(drive::CUnitConversion::kVelocity, GetItemText(IDC_FG_VELOCITY));
    startMode_ = code == drive::kApplyProfileVelocity || code == drive::kApplyProfilePosition ? 2 : 1;
    // The run's gate, from its capture's set-up to its end: whatever ends motion (the page's Stop or
    // Disable, the main window's Drive disable, a lost drive) closes it, and nothing more of the run
    // goes out; the closing side writes the stop and the disable.
    runGate_ = qd_.OpenMotionGate("function generator start");
    starting_ = true;
    platform::PostMessage(Handle(), foundation::kGeneratorStartMessage, 0, 0);
}

void CPP_OscStimulus::RunStart() {
    // Until the start is through, its own ends (StartCut, FailStart) bring the page back to idle.
    struct Through {
        bool& starting;
        ~Through() { starting = false; }
    } through{starting_};
    if (!running_) return;
    const std::shared_ptr<drive::CMotionGate> gate = runGate_;
    if (!gate || !gate->IsOpen()) return StartCut();
    // The run's capture first, its set-up written through the run's gate.
    if (sheet_.Trigger().IsAlive()) sheet_.Trigger().RestartForRun(gate);
    if (!running_) return;
    if (!gate->IsOpen()) return StartCut();
    if (!modeSaved_) {
        drive::ui::DriveCall(qd_, Wx()).Run([&] { return qd_.SaveModeOfOperation() == 1 ? 0 : 1; });
        modeSaved_ = true;
    }
    const int32_t code = runningApplyTo_;
    drive::CUnitConversion& units = qd_.Units();
    drive::CCia402Start start;
    start.applyTo = code;
    if (drive::GeneratorQuantity(code) >= 0) {
        start.generator.applyTo = code;
        const std::optional<int32_t> amplitude = drive::GeneratorAmplitude(
            units.Factor(drive::GeneratorQuantity(code)), GetItemText(IDC_FG_AMPLITUDE));
        if (!amplitude)
            return FailStart("Amplitude: '" + GetItemText(IDC_FG_AMPLITUDE) + "' is no amplitude");
        start.generator.amplitude = *amplitude;
        if (Wave()) {
            start.generator.frequency =
                static_cast<int32_t>(drive::DriveParseNumber(GetItemText(IDC_FG_FREQUENCY)));
        } else if (Step()) {
            start.generator.frequency = drive::StepFrequency(
                static_cast<int32_t>(drive::DriveParseNumber(GetItemText(IDC_FG_DURATION))));
            start.generator.frequencyError = "Duration time write error";
        }
        const int32_t reference = ReferenceCode();
        if (reference < 0 || references_.count(reference) == 0) {
            char text[120];
            std::snprintf(text, sizeof text, "Reference %s not found (%ld)", ReferenceTitle().c_str(),
                          static_cast<long>(reference));
            platform::Prompts().MessageBox(text, "Start", platform::MB_OK | platform::MB_ICONERROR);
            return FailStart("");
        }
        start.generator.reference = reference;
    } else {
        const std::string acceleration = GetItemText(IDC_FG_ACCELERATION),
                          deceleration = GetItemText(IDC_FG_DECELERATION);
        for (const auto& [field, text] :
             {std::pair<const char*, std::string>{"Profile acceleration", acceleration},
              {"Profile deceleration", deceleration},
              {"Velocity", GetItemText(IDC_FG_VELOCITY)},
              {"Target position", GetItemText(IDC_FG_POSITION)}})
            if (!drive::ParseFieldNumber(text))
                return FailStart(std::string(field) + ": '" + text + "' is no number");
        const int typeIndex = ItemAs<wxComboBox>(IDC_FG_PROFILE_TYPE)->GetSelection();
        start.profileType = typeIndex >= 0 && static_cast<size_t>(typeIndex) < profileTypes_.size()
                                ? static_cast<uint32_t>(profileTypes_[static_cast<size_t>(typeIndex)].second)
                                : 0;
        // The profile fields go to the drive as the page shows the drive's values: through their rows.
        const auto profileValue = [&](const char* variable,
                                      const std::string& text) -> std::optional<uint32_t> {
            const std::optional<size_t> row = RowOf(variable);
            const std::optional<double> typed = drive::ParseFieldNumber(text);
            if (!row || !typed) return std::nullopt;
            return DriveValueOf(*row, *typed);
        };
        const std::optional<uint32_t> accelValue = profileValue("ProfileAcceleration", acceleration);
        const std::optional<uint32_t> decelValue = profileValue("ProfileDeceleration", deceleration);
        if (!accelValue)
            return FailStart("Profile acceleration: '" + acceleration + "' does not fit the drive");
        if (!decelValue)
            return FailStart("Profile deceleration: '" + deceleration + "' does not fit the drive");
        start.acceleration = *accelValue;
        start.deceleration = *decelValue;
        const auto velocity = static_cast<uint32_t>(
            units.TextToDrive(drive::CUnitConversion::kVelocity, GetItemText(IDC_FG_VELOCITY)));
        // A position move takes the velocity only from the preset.
        if (code == drive::kApplyProfileVelocity || presetsAtStart_) start.velocity = velocity;
        start.single = IsItemChecked(IDC_FG_SINGLE) == 1;
        start.target = units.TextToDrive(drive::CUnitConversion::kPosition, GetItemText(IDC_FG_POSITION));
    }
    drive::CStartOutcome outcome;
    drive::ui::DriveCall(qd_, Wx()).Run([&] {
        const drive::CMotionGate::Scope scope(gate);
        outcome = drive::WriteCia402Start(qd_, start);
        return 0;
    });
    if (outcome.cut || !gate->IsOpen()) return StartCut();
    if (!outcome.text.empty()) return FailStart(outcome.text == " " ? "" : outcome.text, outcome.caption);
    // The gate stays open while the run goes on: its closing is how the page learns that the run
    // was ended from elsewhere (ShowStatus).
    if (code != drive::kApplyProfilePosition) return;
    const bool relative = IsItemChecked(IDC_FG_RELATIVE) == 1;
    if (!start.single)
        StartRepeatedMoves();
    else
        moveWorker_.Start(qd_, "single move", [this, relative](drive::CMoveWorker& w) {
            const std::string text = drive::SetPointHandshake(qd_, w, relative);
            if (!text.empty()) HandOver(text);
        });
    // Ended while the move's worker opened its own gate: the worker ends with the start.
    if (!gate->IsOpen()) {
        moveWorker_.Fence();
        return StartCut();
    }
}

void CPP_OscStimulus::StartCut() {
    // The page's own Stop or Disable took the run over; otherwise it was ended from elsewhere.
    if (!running_ || stopWorker_.Running()) return;
    platform::PostMessage(sheet_.Trigger().Handle(), foundation::kOscTriggerStopMessage, 0, 0);
    JoinWorkers();
    RestoreControls();
    running_ = false;
    note_ = DriveSilent() ? drive::NoAnswerText(false)
                          : "The start was cut before it was through: the drive was disabled.";
    EnableButtons();
}

int32_t RepeatedDistance(const std::string& text) {
    const double typed = drive::DriveParseNumber(text);
    const double rounded = typed < 0 ? std::ceil(typed - 0.5) : std::floor(typed + 0.5);
    return static_cast<int32_t>(std::clamp(rounded, -2147483648.0, 2147483647.0));
}

void CPP_OscStimulus::FailStart(const std::string& text, const std::string& caption) {
    platform::PostMessage(sheet_.Trigger().Handle(), foundation::kOscTriggerStopMessage, 0, 0);
    if (!text.empty())
        platform::Prompts().MessageBox(text, caption.empty() ? "Function generator" : caption,
                                       platform::MB_OK | platform::MB_ICONERROR);
    // A start that failed leaves the drive disabled.
    drive::ui::DriveCall call(qd_, Wx());
    if (call.Run([&] { return qd_.WriteCell("controlword", 0); }) != 0)
        drive::ui::ReportDriveError(call, "zero controlword write error", drive::kSeverityWarning);
    RestoreControls();
    running_ = false;
    EnableButtons();
}

void CPP_OscStimulus::StartRepeatedMoves() {
    drive::CRepeatedMoves moves;
    moves.distance = RepeatedDistance(GetItemText(IDC_FG_POSITION));
    moves.direction = IsItemChecked(IDC_FG_BACKWARD) == 1 ? 1 : IsItemChecked(IDC_FG_BOTH) == 1 ? 2 : 0;
    const double delay = drive::DriveParseNumber(GetItemText(IDC_FG_DELAY)) * 1000.0;
    moves.delayMs = delay > 0 ? static_cast<uint32_t>(std::min(delay + 0.5, 3.6e6)) : 0;
    const platform::WindowHandle self = Handle();
    const bool started = moveWorker_.Start(qd_, "multi-movement", [this, moves, self](drive::CMoveWorker& w) {
        drive::RunRepeatedMoves(qd_, w, moves, [this](const std::string& text) { HandOver(text); });
        if (w.Run()) platform::PostMessage(self, foundation::kGeneratorEndedMessage, 0, 0);
    });
    if (!started) FailStart("Thread start error", "Movement thread");
}

// ---------------------------------------------------------------- stop, disable, end

void CPP_OscStimulus::StopMoves() {
    // Every run's writes end at once; the worker's waits are slices on its gate, so it ends within
    // one, and is joined off the window thread.
    moveWorker_.Fence();
    qd_.CloseMotionGates();
    JoinWorkers();
}

void CPP_OscStimulus::JoinWorkers() {
    drive::ui::DriveCall(qd_, IsCreated() ? Wx() : nullptr).Run([&] {
        moveWorker_.Join();
        stopWorker_.Join();
        return 0;
    });
}

void CPP_OscStimulus::OnStop() {
    // The page ends the run itself: the stop worker's end brings the page back to idle.
    runGate_.reset();
    stopWorker_.Fence();
    StopMoves();
    if (!running_) return;
    RestoreControls();
    StartStopWorker();
}

void CPP_OscStimulus::StartStopWorker() {
    stopWorker_.Fence();
    qd_.CloseMotionGates();
    JoinWorkers();
    const int32_t code = runningApplyTo_;
    const platform::WindowHandle self = Handle();
    const bool started = stopWorker_.Start(qd_, "stop", [this, code, self](drive::CMoveWorker& w) {
        drive::RunGeneratorStop(qd_, w, drive::Cia402GeneratorStop(qd_, code), kStopLimitMs,
                                [this](const std::string& text) { HandOver(text); });
        if (w.Run()) platform::PostMessage(self, foundation::kGeneratorEndedMessage, 0, 0);
    });
    if (!started)
        platform::Prompts().MessageBox("Thread start error", "Stop thread",
                                       platform::MB_OK | platform::MB_ICONERROR);
}

void CPP_OscStimulus::OnDisable() {
    // Every run's writes end first, at once: the disable is the next thing the drive gets; the
    // workers are joined after it, off the window thread.
    moveWorker_.Fence();
    stopWorker_.Fence();
    qd_.CloseMotionGates();
    int rc = 0;
    drive::ui::DriveCall(qd_, Wx()).Run([&] {
        rc = qd_.DisableDrive();
        moveWorker_.Join();
        stopWorker_.Join();
        return 0;
    });
    static const char* const texts[] = {"", "Communication error on motor disable operation",
                                        "Time out error", "Not allowed operation"};
    if (rc >= 1 && rc <= 3)
        platform::Prompts().MessageBox(texts[rc], "Disable motor", platform::MB_OK | platform::MB_ICONERROR);
    if (running_) RestoreControls();
    running_ = false;
    EnableButtons();
}

void CPP_OscStimulus::OnEnded() {
    // With "Repetitive" chosen the run ends with the drive disabled, whatever it ran.
    if (IsItemChecked(IDC_FG_REPETITIVE) == 1) {
        drive::ui::DriveCall call(qd_, Wx());
        if (call.Run([&] { return qd_.WriteCell("controlword", 0); }) != 0)
            drive::ui::ReportDriveError(call, "controlword write error (thread stimulus stop)",
                                        drive::kSeverityWarning);
    }
    if (running_) RestoreControls();
    running_ = false;
    EnableButtons();
}

// The sheet only hides: the page stays, and its stop worker brings the drive to rest (or disables
// it) behind the hidden sheet; a page that goes fences it and disables the drive itself.
void CPP_OscStimulus::OnSheetClosing() {
    OnStop();
}

void CPP_OscStimulus::FenceWorkers() {
    moveWorker_.Fence();
    stopWorker_.Fence();
    qd_.CloseMotionGates();
    JoinWorkers();
}

void CPP_OscStimulus::StopNow() {
    FenceWorkers();
    // The page goes while its window still stands: the disable goes out as every drive call does.
    if (running_ && qd_.IsConnected()) {
        drive::ui::DriveCall call(qd_, IsCreated() ? Wx() : nullptr);
        if (call.Run([&] { return qd_.WriteCell("controlword", 0); }) != 0)
            drive::ui::ReportDriveError(call, "zero controlword write error");
    }
    running_ = false;
}

void CPP_OscStimulus::SaveControls() {
    savedEnabled_.clear();
    for (int id : kGeneratorHeldControls) {
        savedEnabled_[id] = IsItemEnabled(id);
        EnableItem(id, false);
    }
}

void CPP_OscStimulus::RestoreControls() {
    for (const auto& [id, enabled] : savedEnabled_) EnableItem(id, enabled);
    savedEnabled_.clear();
}

void CPP_OscStimulus::EnableButtons() {
    EnableItem(IDC_FG_START, !qd_.IsOffline());
    EnableItem(IDC_FG_STOP, true);
    EnableItem(IDC_FG_DISABLE, true);
}

// ---------------------------------------------------------------- status

bool CPP_OscStimulus::OnSetActive() {
    const bool result = DrivePage::OnSetActive();
    StartStatus();
    return result;
}

bool CPP_OscStimulus::OnKillActive() {
    StopStatus();
    return DrivePage::OnKillActive();
}

void CPP_OscStimulus::OnDestroy() {
    StopNow();
    StopStatus();
    DrivePage::OnDestroy();
}

void CPP_OscStimulus::StartStatus() {
    if (!statusRunning_) statusRunning_ = SetTimer(kStatusTimer, kStatusMs);
    ShowStatus();
}

void CPP_OscStimulus::StopStatus() {
    if (statusRunning_) KillTimer(kStatusTimer);
    statusRunning_ = false;
}

void CPP_OscStimulus::OnTimer(unsigned id) {
    if (id == kStatusTimer) {
        ShowStatus();
        return;
    }
    // With "Load presets" the fields hold the preset's values, not the drive's.
    if (id == kRefreshTimer && PresetsChecked()) return;
    DrivePage::OnTimer(id);
}

void CPP_OscStimulus::FollowRunEnd() {
    // A run ended from elsewhere (the main window's Drive disable, the main page's on/off, a lost
    // drive) has its gate closed, and no worker of the page tells its end then; a run the page
    // stopped ends with its stop worker, whose end may have been cut the same way. Once no worker
    // of the page is left and the drive shows it no longer runs (a gate closed by another page's
    // end leaves the motor to this page's Stop), the page is idle again, its fields free as after
    // a Stop.
    if (!running_ || starting_ || (runGate_ && runGate_->IsOpen()) || moveWorker_.Running() ||
        stopWorker_.Running())
        return;
    const drive::CParamDw& word = qd_.StatuswordCell();
    if (!qd_.IsOffline() && !DriveSilent() && word.IsValid() &&
        drive::DriveStateFromStatusword(static_cast<int32_t>(word.Value())) == drive::kStateOperationEnabled)
        return;
    runGate_.reset();
    RestoreControls();
    running_ = false;
    EnableButtons();
}

void CPP_OscStimulus::ShowStatus() {
    // A move under way on a drive that stopped answering: nobody can stop it from here.
    if (DriveSilent() && running_ && note_.empty()) note_ = drive::NoAnswerText(false);
    FollowRunEnd();
    if (qd_.IsOffline()) {
        for (int id : {IDC_FG_POSITION_VALUE, IDC_FG_DRIVE_STATUS, IDC_FG_DRIVE_INFO, IDC_FG_MODE_DISPLAY})
            SetItemText(id, "");
        return;
    }
    ShowPositionAndState(CellOf("ActualPosition"), IDC_FG_POSITION_VALUE, IDC_FG_POSITION_VALUE_UNIT,
                         IDC_FG_DRIVE_STATUS);
    std::string information = note_;
    if (information.empty())
        if (const drive::CParamDw* state = CellOf("Autotuning_State"); state != nullptr && state->IsValid())
            if (const auto title = autotuningTexts_.find(state->Value()); title != autotuningTexts_.end())
                information = title->second;
    drive::ui::RefreshText(*this, IDC_FG_DRIVE_INFO, information);
    if (qd_.State().group4) {
        const drive::CParamDw& mode = qd_.ModeDisplayCell();
        drive::ui::RefreshText(
            *this, IDC_FG_MODE_DISPLAY,
            mode.IsValid() ? std::to_string(static_cast<int>(static_cast<int8_t>(mode.Value() & 0xFF))) : "");
    }
}

void RegisterFunctionGeneratorPages() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    TuningPageEntry plain;
    plain.systemManager = false;
    plain.startCode = CPS_Osc::kPageGenerator;
    plain.make = [](drive::CQd& qd, CPS_Osc& sheet) -> std::unique_ptr<platform::ui::PropertyPage> {
        return std::make_unique<CPP_OscStimulus>(qd, sheet);
    };
    TuningPageRegistry().push_back(std::move(plain));
    TuningPageEntry manager;
    manager.systemManager = true;
    manager.startCode = CPS_Osc::kPageGenerator;
    manager.make = [](drive::CQd& qd, CPS_Osc& sheet) -> std::unique_ptr<platform::ui::PropertyPage> {
        return std::make_unique<CPP_OscStimulusSM>(qd, sheet);
    };
    TuningPageRegistry().push_back(std::move(manager));
}

}  // namespace scope
