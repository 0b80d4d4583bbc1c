#include "scope/OscStimulusPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include <wx/combobox.h>

#include "drive/DriveValueHelpers.h"
#include "drive/ErrorReport.h"
#include "drive/FunctionGenerator.h"
#include "drive/NumberText.h"
#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/MessageDialogs.h"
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

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DluRect;
using platform::ui::Notify;

namespace {

namespace st = platform::ui::style;

constexpr int IDC_FG_LABEL = 0x5380;
constexpr const char* kStartQuestion =
    "The motor will be moved according to the page settings. If it is necessary, activate the position "
    "limits.\r\nOn close window the drive will be disabled! Continue?";
// The controls a start holds still until the move ends.
constexpr int kExcitation[] = {IDC_FG_APPLY_TO, IDC_FG_REFERENCE,    IDC_FG_AMPLITUDE,    IDC_FG_FREQUENCY,
                               IDC_FG_DURATION, IDC_FG_ACCELERATION, IDC_FG_DECELERATION, IDC_FG_VELOCITY,
                               IDC_FG_POSITION, IDC_FG_PROFILE_TYPE};

std::vector<ControlSpec> StimulusControls() {
    std::vector<ControlSpec> c;
    int label = IDC_FG_LABEL;
    const auto text = [&](const char* caption, int x, int y, int w) {
        c.emplace_back(label++, ControlKind::Static, caption, 0, DluRect{x, y + 2, w, 8});
    };
    const auto edit = [&](int id, int x, int y, int w = 50) {
        c.emplace_back(id, ControlKind::Edit, "", 0, DluRect{x, y, w, 12});
    };
    const auto unit = [&](int id, const char* caption, int x, int y) {
        c.emplace_back(id, ControlKind::Static, caption, 0, DluRect{x, y + 2, 70, 8});
    };
    const auto radio = [&](int id, const char* caption, int x, int y, bool first) {
        c.emplace_back(id, ControlKind::Radio, caption, first ? st::Group : 0u, DluRect{x, y, 90, 10});
    };
    text("1. Activate enable input if it is present.", 6, 4, 200);
    text("2. Select the function generator:", 6, 18, 120);
    c.emplace_back(IDC_FG_APPLY_TO, ControlKind::Combo, "", st::DropList, DluRect{130, 18, 150, 80});
    c.emplace_back(IDC_FG_LOAD_PRESETS, ControlKind::Check, "Load presets", 0, DluRect{290, 18, 70, 10});
    c.emplace_back(label++, ControlKind::GroupBox, "Function generator:", 0, DluRect{4, 34, 200, 76});
    text("Reference:", 10, 46, 60);
    c.emplace_back(IDC_FG_REFERENCE, ControlKind::Combo, "", st::DropList, DluRect{74, 46, 100, 80});
    text("Amplitude:", 10, 62, 60);
    edit(IDC_FG_AMPLITUDE, 74, 62);
    unit(IDC_FG_AMPLITUDE_UNIT, "% of rated current", 128, 62);
    text("Frequency:", 10, 78, 60);
    edit(IDC_FG_FREQUENCY, 74, 78);
    unit(label++, "Hz", 128, 78);
    text("Duration:", 10, 94, 60);
    edit(IDC_FG_DURATION, 74, 94);
    unit(label++, "ms", 128, 94);
    c.emplace_back(label++, ControlKind::GroupBox, "Profile generator:", 0, DluRect{208, 34, 250, 108});
    c.emplace_back(IDC_FG_ACCELERATION_LABEL, ControlKind::Static, "Profile acceleration:", 0,
                   DluRect{214, 48, 80, 8});
    edit(IDC_FG_ACCELERATION, 296, 46);
    unit(IDC_FG_ACCELERATION_UNIT, "accel units", 350, 46);
    c.emplace_back(IDC_FG_DECELERATION_LABEL, ControlKind::Static, "Profile deceleration:", 0,
                   DluRect{214, 64, 80, 8});
    edit(IDC_FG_DECELERATION, 296, 62);
    unit(IDC_FG_DECELERATION_UNIT, "accel units", 350, 62);
    c.emplace_back(IDC_FG_VELOCITY_LABEL, ControlKind::Static, "Profile velocity:", 0,
                   DluRect{214, 80, 80, 8});
    edit(IDC_FG_VELOCITY, 296, 78);
    unit(IDC_FG_VELOCITY_UNIT, "speed units", 350, 78);
    text("Target position:", 214, 94, 80);
    edit(IDC_FG_POSITION, 296, 94);
    unit(IDC_FG_POSITION_UNIT, "count", 350, 94);
    c.emplace_back(IDC_FG_PROFILE_TYPE_LABEL, ControlKind::Static, "Velocity profile type:", 0,
                   DluRect{214, 112, 80, 8});
    c.emplace_back(IDC_FG_PROFILE_TYPE, ControlKind::Combo, "", st::DropList, DluRect{296, 110, 100, 80});
    c.emplace_back(label++, ControlKind::GroupBox, "Movement type:", 0, DluRect{4, 146, 454, 54});
    radio(IDC_FG_SINGLE, "Single", 10, 158, true);
    radio(IDC_FG_REPETITIVE, "Repetitive", 10, 171, false);
    radio(IDC_FG_FORWARD, "Forward", 110, 158, true);
    radio(IDC_FG_BACKWARD, "Backward", 110, 171, false);
    radio(IDC_FG_BOTH, "Forward and backward", 110, 184, false);
    text("Delay time:", 210, 158, 50);
    edit(IDC_FG_DELAY, 262, 158, 40);
    unit(label++, "s", 306, 158);
    radio(IDC_FG_RELATIVE, "Relative", 340, 158, true);
    radio(IDC_FG_ABSOLUTE, "Absolute", 340, 171, false);
    // The buttons under the function generator's fields, so that the whole status shows below.
    c.emplace_back(IDC_FG_START, ControlKind::Button, "Start", 0, DluRect{10, 120, 60, 16});
    c.emplace_back(IDC_FG_STOP, ControlKind::Button, "Stop", 0, DluRect{76, 120, 60, 16});
    c.emplace_back(IDC_FG_DISABLE, ControlKind::Button, "Disable", 0, DluRect{142, 120, 60, 16});
    text("Position:", 10, 208, 40);
    c.emplace_back(IDC_FG_POSITION_VALUE, ControlKind::Static, "", st::Border, DluRect{52, 208, 70, 10});
    c.emplace_back(IDC_FG_POSITION_VALUE_UNIT, ControlKind::Static, "", 0, DluRect{126, 210, 40, 8});
    text("Drive status:", 170, 208, 50);
    c.emplace_back(IDC_FG_DRIVE_STATUS, ControlKind::Static, "", st::Border, DluRect{222, 208, 110, 10});
    text("Drive information:", 10, 222, 70);
    c.emplace_back(IDC_FG_DRIVE_INFO, ControlKind::Static, "", st::Border, DluRect{82, 222, 200, 10});
    c.emplace_back(IDC_FG_MODE_DISPLAY_LABEL, ControlKind::Static, "Mode of operation display:", 0,
                   DluRect{290, 224, 104, 8});
    c.emplace_back(IDC_FG_MODE_DISPLAY, ControlKind::Static, "", st::Border, DluRect{396, 222, 36, 10});
    return c;
}

// The drive variables the page shows: the profile fields (written by the profile edit and by a
// start), the references it follows, and the status line's.
std::vector<drive::ui::Binding> StimulusRows(drive::CQd& qd) {
    using drive::ui::CellRow;
    using drive::ui::Quantity;
    drive::ui::ChoiceList types;
    for (const auto& [title, value] : DescriptionList(qd.DriveData(), "ControlModeVelocityProfileType"))
        types.emplace_back(title, static_cast<uint32_t>(value));
    std::vector<drive::ui::Binding> rows = {
        drive::ui::NumberRow(IDC_FG_ACCELERATION, "ProfileAcceleration", Quantity::Acceleration)
            .Label(IDC_FG_ACCELERATION_LABEL)
            .Unit(IDC_FG_ACCELERATION_UNIT)
            .Error("Profile acceleration write error"),
        drive::ui::NumberRow(IDC_FG_DECELERATION, "ProfileDeceleration", Quantity::Acceleration)
            .Label(IDC_FG_DECELERATION_LABEL)
            .Unit(IDC_FG_DECELERATION_UNIT)
            .Error("Profile deceleration write error"),
        drive::ui::ChoiceRow(IDC_FG_PROFILE_TYPE, "ProfileMotionType", std::move(types))
            .Label(IDC_FG_PROFILE_TYPE_LABEL)
            .Error("Velocity profile type write error"),
        CellRow("ProfileVelocity"),
        CellRow("controlword"),
        CellRow("TuningRegulatorCommand"),
        CellRow("RefSelector"),
        CellRow("RefAmpiezza"),
        CellRow("RefFrequenza"),
        CellRow("Autotuning_State").Optional().InGroup(1),
        CellRow("ActualPosition").Optional().InGroup(1),
    };
    return rows;
}

}  // namespace

CPP_OscStimulus::CPP_OscStimulus(drive::CQd& qd, CPS_Osc& sheet)
    : CGeneratorPage(StimulusControls(), StimulusRows(qd), qd, sheet,
                     drive::ui::Cycles{kRefreshMs, {kProfileGroupMs, kStatusGroupMs}}),
      moveWorker_(platform::SystemClock()),
      stopWorker_(platform::SystemClock()) {}

CPP_OscStimulus::~CPP_OscStimulus() {
    // Its window (and the disable of a move that ran) went with OnDestroy: here only the workers.
    FenceWorkers();
}

bool CPP_OscStimulus::OnInitDialog() {
    const bool result = DrivePage::OnInitDialog();
    FillLists();
    OnCommand(IDC_FG_APPLY_TO, Notify::SelChanged, [this] { OnApplyToChanged(); });
    OnCommand(IDC_FG_REFERENCE, Notify::SelChanged, [this] {
        OnReferenceChanged();
        ShowReference();
    });
    // The velocity field is the profile's too: the user's change of it is a profile edit.
    OnCommand(IDC_FG_VELOCITY, Notify::Changed, [this] {
        if (!filling_) StartEditing();
    });
    for (int id : {IDC_FG_SINGLE, IDC_FG_REPETITIVE})
        OnCommand(id, Notify::Clicked, [this] { ShowPositionUnit(); });
    OnCommand(IDC_FG_START, Notify::Clicked, [this] { OnStart(); });
    OnCommand(IDC_FG_STOP, Notify::Clicked, [this] { OnStop(); });
    OnCommand(IDC_FG_DISABLE, Notify::Clicked, [this] { OnDisable(); });
    OnMessageId(foundation::kGeneratorStartMessage, [this](uintptr_t, intptr_t) {
        RunStart();
        return 1;
    });
    OnMessageId(foundation::kGeneratorEndedMessage, [this](uintptr_t, intptr_t) {
        OnEnded();
        return 1;
    });
    OnMessageId(foundation::kGeneratorErrorMessage, [this](uintptr_t number, intptr_t) {
        const auto taken = TakeText(number);
        if (!taken) return 1;
        const std::string& text = taken->first;
        // A lost drive: the program's prompt is in front, the page's line says what became of it.
        if (drive::IsNoAnswerText(text)) {
            note_ = text;
            drive::ui::RefreshText(*this, IDC_FG_DRIVE_INFO, note_);
            return 1;
        }
        platform::Prompts().MessageBox(text, "Function generator", platform::MB_OK | platform::MB_ICONERROR);
        return 1;
    });
    const bool modeDisplay = qd_.State().group4;
    ShowItem(IDC_FG_MODE_DISPLAY_LABEL, modeDisplay);
    ShowItem(IDC_FG_MODE_DISPLAY, modeDisplay);
    // The settings the last page used.
    filling_ = true;
    const drive::CDriveSettings& s = qd_.Settings();
    for (size_t i = 0; i < applyTo_.size(); ++i)
        if (applyTo_[i].second == s.ApplyToValue)
            ItemAs<wxComboBox>(IDC_FG_APPLY_TO)->SetSelection(static_cast<int>(i));
    {
        int index = 0;
        for (const auto& [code, title] : references_) {
            if (code == s.RefSelector) ItemAs<wxComboBox>(IDC_FG_REFERENCE)->SetSelection(index);
            ++index;
        }
    }
    CheckItem(IDC_FG_LOAD_PRESETS, s.LoadPreset ? 1 : 0);
    SetItemText(IDC_FG_AMPLITUDE, s.Amplitude);
    SetItemText(IDC_FG_FREQUENCY, std::to_string(s.Frequency));
    SetItemText(IDC_FG_DURATION, std::to_string(s.Duration));
    SetItemText(IDC_FG_DELAY, drive::DriveFormatFixed(s.MovementDelay / 10.0, 1));
    std::string text;
    // The repeated moves' distance is the drive's increments as typed; the single move's a position.
    if (s.RepetetiveMov)
        text = std::to_string(s.ProfilePos);
    else
        qd_.Units().ToUserUnits(drive::CUnitConversion::kPosition, static_cast<uint32_t>(s.ProfilePos), &text,
                                true);
    SetItemText(IDC_FG_POSITION, text);
    if (s.ApplyToValue == drive::kApplyProfileVelocity) {
        qd_.Units().ToUserUnits(drive::CUnitConversion::kVelocity, static_cast<uint32_t>(s.ProfileVel), &text,
                                true);
        SetItemText(IDC_FG_VELOCITY, text);
    }
    CheckItem(s.RepetetiveMov ? IDC_FG_REPETITIVE : IDC_FG_SINGLE, 1);
    CheckItem(s.ForwardReverseMov == 1   ? IDC_FG_BACKWARD
              : s.ForwardReverseMov == 2 ? IDC_FG_BOTH
                                         : IDC_FG_FORWARD,
              1);
    CheckItem(s.AbsoluteMov ? IDC_FG_ABSOLUTE : IDC_FG_RELATIVE, 1);
    filling_ = false;
    OnApplyToChanged();
    EnableButtons();
    return result;
}

void CPP_OscStimulus::FillLists() {
    const foundation::CXmlNode* data = qd_.DriveData();
    applyTo_ = DescriptionList(data, "TuningRegulatorCommand");
    profileTypes_ = DescriptionList(data, "ControlModeVelocityProfileType");
    references_.clear();
    autotuningTexts_.clear();
    for (const auto& [title, value] : DescriptionList(data, "AutotuningState"))
        autotuningTexts_[static_cast<uint32_t>(value)] = title;
    auto* apply = ItemAs<wxComboBox>(IDC_FG_APPLY_TO);
    auto* reference = ItemAs<wxComboBox>(IDC_FG_REFERENCE);
    for (const auto& [title, value] : applyTo_) apply->Append(wxString::FromUTF8(title));
    // (The list is in the order of the codes: the page's map keeps them so.)
    for (const auto& [title, value] : DescriptionList(data, "RefSelector")) references_[value] = title;
    for (const auto& [code, title] : references_) reference->Append(wxString::FromUTF8(title));
    if (auto* profile = ItemAs<wxComboBox>(IDC_FG_PROFILE_TYPE); profile != nullptr && !profileTypes_.empty())
        profile->SetSelection(0);
    if (!references_.empty()) reference->SetSelection(0);
}

int32_t CPP_OscStimulus::ApplyToCode() const {
    const int index = ItemAs<wxComboBox>(IDC_FG_APPLY_TO)->GetSelection();
    return index >= 0 && static_cast<size_t>(index) < applyTo_.size()
               ? applyTo_[static_cast<size_t>(index)].second
               : 0;
}

int32_t CPP_OscStimulus::ReferenceCode() const {
    const int index = ItemAs<wxComboBox>(IDC_FG_REFERENCE)->GetSelection();
    if (index < 0) return -1;
    auto it = references_.begin();
    for (int i = 0; i < index && it != references_.end(); ++i) ++it;
    return it != references_.end() ? it->first : -1;
}

std::string CPP_OscStimulus::ReferenceTitle() const {
    const auto found = references_.find(ReferenceCode());
    return found != references_.end() ? found->second : std::string();
}

bool CPP_OscStimulus::Wave() const {
    const std::string title = ReferenceTitle();
    return title == "SquareWave" || title == "SineWave";
}

bool CPP_OscStimulus::Step() const {
    const std::string title = ReferenceTitle();
    return title == "Step" || title == "StepReverse";
}

void CPP_OscStimulus::OnApplyToChanged() {
    if (running_) return;
    const int32_t code = ApplyToCode();
    const bool generator =
        code == drive::kApplyVelocity || code == drive::kApplyTorque || code == drive::kApplyPosition;
    const bool profile = code == drive::kApplyProfileVelocity || code == drive::kApplyProfilePosition;
    for (int id : {IDC_FG_REFERENCE, IDC_FG_AMPLITUDE}) EnableItem(id, generator);
    for (int id : {IDC_FG_ACCELERATION, IDC_FG_DECELERATION, IDC_FG_VELOCITY, IDC_FG_PROFILE_TYPE})
        EnableItem(id, profile);
    const bool position = code == drive::kApplyProfilePosition;
    for (int id : {IDC_FG_POSITION, IDC_FG_SINGLE, IDC_FG_REPETITIVE, IDC_FG_FORWARD, IDC_FG_BACKWARD,
                   IDC_FG_BOTH, IDC_FG_DELAY, IDC_FG_RELATIVE, IDC_FG_ABSOLUTE})
        EnableItem(id, position);
    SetItemText(IDC_FG_VELOCITY_LABEL,
                code == drive::kApplyProfileVelocity ? "Target velocity:" : "Profile velocity:");
    const drive::CUnitConversion& units = qd_.Units();
    const int quantity = drive::GeneratorQuantity(code);
    SetItemText(IDC_FG_AMPLITUDE_UNIT, quantity >= 0 ? units.SelectedLabel(quantity) : "% of rated current");
    SetItemText(IDC_FG_ACCELERATION_UNIT, units.SelectedLabel(drive::CUnitConversion::kAcceleration));
    SetItemText(IDC_FG_DECELERATION_UNIT, units.SelectedLabel(drive::CUnitConversion::kAcceleration));
    SetItemText(IDC_FG_VELOCITY_UNIT, units.SelectedLabel(drive::CUnitConversion::kVelocity));
    ShowPositionUnit();
    OnReferenceChanged();
}

void CPP_OscStimulus::ShowPositionUnit() {
    // The repeated moves take the distance in the drive's increments, as typed.
    const bool counts =
        ApplyToCode() == drive::kApplyProfilePosition && IsItemChecked(IDC_FG_REPETITIVE) == 1;
    SetItemText(IDC_FG_POSITION_UNIT,
                counts ? std::string("count") : qd_.Units().SelectedLabel(drive::CUnitConversion::kPosition));
}

bool CPP_OscStimulus::PresetsChecked() const {
    return IsItemChecked(IDC_FG_LOAD_PRESETS) == 1;
}

const drive::CParamDw* CPP_OscStimulus::CellOf(const char* variable) const {
    const std::optional<size_t> row = RowOf(variable);
    return row && Present(*row) ? Cell(*row) : nullptr;
}

void CPP_OscStimulus::ShowReference() {
    if (running_) return;
    const drive::CParamDw* frequency = CellOf("RefFrequenza");
    if (frequency == nullptr || !frequency->IsValid()) return;
    filling_ = true;
    if (Wave()) {
        drive::ui::RefreshText(*this, IDC_FG_FREQUENCY, std::to_string(frequency->Value()));
    } else if (Step()) {
        drive::ui::RefreshText(
            *this, IDC_FG_DURATION,
            frequency->Value() == 0 ? std::string("0") : std::to_string(1000 / frequency->Value()));
    }
    filling_ = false;
}

void CPP_OscStimulus::PresetApplyTo(int32_t code) {
    if (!IsCreated() || running_) return;
    CheckItem(IDC_FG_LOAD_PRESETS, 1);
    int index = -1;
    for (size_t i = 0; i < applyTo_.size(); ++i)
        if (applyTo_[i].second == code) index = static_cast<int>(i);
    ItemAs<wxComboBox>(IDC_FG_APPLY_TO)->SetSelection(index);
    OnApplyToChanged();
}

namespace {
// A preset's number as the drive's 32-bit value.
uint32_t DriveRaw(double value) {
    const double rounded = value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5);
    return static_cast<uint32_t>(static_cast<int32_t>(std::clamp(rounded, -2147483648.0, 2147483647.0)));
}
}  // namespace

void CPP_OscStimulus::LoadPreset(const foundation::CXmlNode& preset) {
    if (!IsCreated() || running_) return;
    const drive::CUnitConversion& units = qd_.Units();
    uint32_t resolution = 0;
    if (const drive::CParamDw* cell = qd_.CurrentSet().FindNamed("PositionResolution");
        cell && cell->IsValid())
        resolution = cell->Value();
    // "rule0": one revolution (the position resolution); any other text a number above 0.
    const auto ruled = [&](const std::string& text) -> std::optional<double> {
        if (text == "rule0") return static_cast<double>(resolution);
        const double value = drive::DriveParseNumber(text);
        if (static_cast<int64_t>(value) > 0) return value;
        return std::nullopt;
    };
    const auto select = [&](int id, int index) { ItemAs<wxComboBox>(id)->SetSelection(index); };
    filling_ = true;
    if (const foundation::CXmlNode* function = preset.FindNode("FUNCTION")) {
        const int32_t code = function->GetAttributeInt("ApplyTo", 0);
        int index = -1;
        for (size_t i = 0; i < applyTo_.size(); ++i)
            if (applyTo_[i].second == code) index = static_cast<int>(i);
        select(IDC_FG_APPLY_TO, index);
        const int32_t reference = function->GetAttributeInt("Reference", 2);
        index = -1;
        int i = 0;
        for (const auto& [value, title] : references_) {
            if (value == reference) index = i;
            ++i;
        }
        select(IDC_FG_REFERENCE, index);
        SetItemText(IDC_FG_FREQUENCY, std::to_string(function->GetAttributeInt("Frequency", 1)));
        if (const std::optional<double> amplitude = ruled(function->GetAttribute("Amplitude", "rule0"))) {
            std::string text;
            if (code == drive::kApplyVelocity)
                units.ToUserUnits(drive::CUnitConversion::kVelocity, DriveRaw(*amplitude), &text, true);
            else if (code == drive::kApplyTorque)
                drive::FormatDecimal(text, units.Decimals(drive::CUnitConversion::kTorque), *amplitude);
            else if (code == drive::kApplyPosition)
                drive::FormatDecimal(text, units.Decimals(drive::CUnitConversion::kPosition), *amplitude);
            else
                text = drive::DriveFormatFixed(*amplitude, 6);
            SetItemText(IDC_FG_AMPLITUDE, text);
        }
    }
    if (const foundation::CXmlNode* profile = preset.FindNode("PROFILE")) {
        // The preset's values are the drive's: shown by the conversion the fields are written back
        // with, so that the start writes the preset's values.
        const auto quantity = [&](const char* name, int id, int unitQuantity) {
            if (profile->FindAttribute(name) == nullptr) return;
            std::string text;
            units.ToUserUnits(unitQuantity, DriveRaw(profile->GetAttributeDouble(name, 0.0)), &text, true);
            SetItemText(id, text);
        };
        quantity("Acceleration", IDC_FG_ACCELERATION, drive::CUnitConversion::kAcceleration);
        quantity("Deceleration", IDC_FG_DECELERATION, drive::CUnitConversion::kAcceleration);
        quantity("Velocity", IDC_FG_VELOCITY, drive::CUnitConversion::kVelocity);
        if (const std::optional<double> position = ruled(profile->GetAttribute("Position", "rule0"))) {
            std::string text;
            units.ToUserUnits(drive::CUnitConversion::kPosition, DriveRaw(*position), &text, true);
            SetItemText(IDC_FG_POSITION, text);
        }
        if (profile->FindAttribute("VelocityProfileType") != nullptr) {
            const std::string title = profile->GetAttribute("VelocityProfileType");
            int index = -1;
            for (size_t i = 0; i < profileTypes_.size(); ++i)
                if (profileTypes_[i].first == title) index = static_cast<int>(i);
            select(IDC_FG_PROFILE_TYPE, index);
        }
        if (profile->FindAttribute("Repetetive") != nullptr) {
            const bool repetitive = profile->GetAttribute("Repetetive") != "0";
            CheckItem(IDC_FG_SINGLE, repetitive ? 0 : 1);
            CheckItem(IDC_FG_REPETITIVE, repetitive ? 1 : 0);
        }
        if (profile->FindAttribute("ForwardReverse") != nullptr) {
            const std::string direction = profile->GetAttribute("ForwardReverse");
            CheckItem(IDC_FG_FORWARD, direction == "0" ? 1 : 0);
            CheckItem(IDC_FG_BACKWARD, direction == "1" ? 1 : 0);
            CheckItem(IDC_FG_BOTH, direction != "0" && direction != "1" ? 1 : 0);
        }
        SetItemText(IDC_FG_DELAY,
                    drive::DriveFormatFixed(profile->GetAttributeInt("DelayTime", 10) / 10.0, 1));
        const bool relative = profile->GetAttribute("MovementType", "Relative") == "Relative";
        CheckItem(IDC_FG_RELATIVE, relative ? 1 : 0);
        CheckItem(IDC_FG_ABSOLUTE, relative ? 0 : 1);
    }
    filling_ = false;
    OnApplyToChanged();
}

void CPP_OscStimulus::SetEditMode(bool on) {
    if (on)
        StartEditing();
    else
        EndEditing();
}

bool CPP_OscStimulus::ApplyProfileEdits() {
    const int32_t code = ApplyToCode();
    // Only the profile moves have a profile of their own.
    if (code != drive::kApplyProfileVelocity && code != drive::kApplyProfilePosition) {
        EndEditing();
        return true;
    }
    return Write();
}

void CPP_OscStimulus::OnEditChanged(bool editing) {
    // With "Load presets" the fields are the start's, not an edit of the drive's profile.
    if (editing && (PresetsChecked() || running_)) {
        EndEditing();
        return;
    }
    sheet_.ShowWriteAndCancel(editing);
    HoldOscSheet(sheet_, editing);
}

bool CPP_OscStimulus::OnBeforeWrite(const drive::WritePlan&) {
    if (ApplyToCode() != drive::kApplyProfilePosition) return true;
    const std::string velocity = GetItemText(IDC_FG_VELOCITY);
    if (drive::ParseFieldNumber(velocity)) return true;
    platform::Prompts().MessageBox("Profile velocity: '" + velocity + "' is no number. Nothing was written.",
                                   Title(), platform::MB_OK | platform::MB_ICONWARNING);
    return false;
}

void CPP_OscStimulus::OnWriteSequence(WriteSequence& sequence) {
    if (ApplyToCode() != drive::kApplyProfilePosition) return;
    sequence.AddWrite("ProfileVelocity",
                      static_cast<uint32_t>(qd_.Units().TextToDrive(drive::CUnitConversion::kVelocity,
                                                                    GetItemText(IDC_FG_VELOCITY))),
                      "Profile velocity write error");
}

void CPP_OscStimulus::OnShown() {
    refreshPending_ = true;
}

void CPP_OscStimulus::OnRefresh() {
    if (running_) return;
    // The drive's profile velocity is the position moves' velocity.
    const drive::CParamDw* velocity = CellOf("ProfileVelocity");
    if (!Editing() && ApplyToCode() == drive::kApplyProfilePosition && velocity != nullptr &&
        velocity->IsValid()) {
        std::string text;
        qd_.Units().ToUserUnits(drive::CUnitConversion::kVelocity, velocity->Value(), &text, true);
        filling_ = true;
        drive::ui::RefreshText(*this, IDC_FG_VELOCITY, text);
        filling_ = false;
    }
    if (!refreshPending_) return;
    for (const char* name : {"TuningRegulatorCommand", "RefSelector", "RefAmpiezza", "RefFrequenza"}) {
        const drive::CParamDw* cell = CellOf(name);
        if (cell != nullptr && cell->Status() == drive::kCellNotRead) return;
    }
    refreshPending_ = false;
    OnApplyToChanged();
    ShowReference();
}

void CPP_OscStimulus::OnReferenceChanged() {
    if (running_) return;
    const bool generator = drive::GeneratorQuantity(ApplyToCode()) >= 0;
    EnableItem(IDC_FG_FREQUENCY, generator && Wave());
    EnableItem(IDC_FG_DURATION, generator && Step());
}

// ---------------------------------------------------------------- start

std::pair<std::string, std::string> CPP_OscStimulus::CheckStart(int32_t code) const {
    if (drive::GeneratorQuantity(code) >= 0) {
        const std::string amplitude = GetItemText(IDC_FG_AMPLITUDE);
        if (!drive::GeneratorAmplitude(qd_.Units().Factor(drive::GeneratorQuantity(code)), amplitude))
            return {"Amplitude: '" + amplitude + "' is no amplitude", "Function generator"};
        const int32_t reference = ReferenceCode();
        if (reference < 0 || references_.count(reference) == 0) {
            char text[120];
            std::snprintf(text, sizeof text, "Reference %s not found (%ld)", ReferenceTitle().c_str(),
                          static_cast<long>(reference));
            return {text, "Start"};
        }
        for (const auto& [id, field] :
             {std::pair<int, const char*>{IDC_FG_FREQUENCY, "Frequency"}, {IDC_FG_DURATION, "Duration"}})
            if ((id == IDC_FG_FREQUENCY ? Wave() : Step()) && !drive::ParseFieldNumber(GetItemText(id)))
                return {std::string(field) + ": '" + GetItemText(id) + "' is no number",
                        "Function generator"};
        return {};
    }
    for (const auto& [id, field] : {std::pair<int, const char*>{IDC_FG_ACCELERATION, "Profile acceleration"},
                                    {IDC_FG_DECELERATION, "Profile deceleration"},
                                    {IDC_FG_VELOCITY, "Velocity"},
                                    {IDC_FG_POSITION, "Target position"},
                                    {IDC_FG_DELAY, "Delay time"}})
        if ((id != IDC_FG_DELAY || IsItemChecked(IDC_FG_REPETITIVE) == 1) &&
            !drive::ParseFieldNumber(GetItemText(id)))
            return {std::string(field) + ": '" + GetItemText(id) + "' is no number", "Function generator"};
    return {};
}

void CPP_OscStimulus::OnStart() {
    if (qd_.IsOffline()) return;
    drive::CDriveSettings& settings = qd_.Settings();
    if (!ConfirmStart(kStartQuestion)) return;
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
    platform::PostMessage(sheet_.Trigger().Handle(), foundation::kOscTriggerRestartMessage, 1, 0);
    platform::PostMessage(Handle(), foundation::kGeneratorStartMessage, 0, 0);
}

bool CPP_OscStimulus::PrepareModeOfOperation(int32_t mode) {
    std::string failure;
    drive::ui::DriveCall(qd_, Wx()).Run([&] {
        uint32_t display = 0;
        if (qd_.ReadCell(qd_.State().modeCell, &display) != 0) {
            failure = "ModeOfOperationDisplay read error";
            return 0;
        }
        if (static_cast<int8_t>(display & 0xFF) == mode) return 0;
        if (qd_.ConfirmDisableDrive(true, false) != 0) {
            failure = " ";
            return 0;
        }
        static const char* const texts[] = {
            "",
            "Mode of operation display read error! -  mode of operation failed restore",
            "Mode of operation time out - failed restore",
            "Motor disable error - mode of operation failed restore",
            "Activate hardware enable before continuing! - Enable motor",
            "Mode of operation write error! - failed restore"};
        const int rc = qd_.RestoreModeOfOperation(mode, true);
        if (rc >= 1 && rc <= 5) failure = texts[rc];
        return 0;
    });
    if (failure.empty()) return true;
    if (failure != " ")
        FailStart(failure);
    else
        FailStart("");
    return false;
}

void CPP_OscStimulus::RunStart() {
    if (!running_) return;
    if (!modeSaved_) {
        drive::ui::DriveCall(qd_, Wx()).Run([&] { return qd_.SaveModeOfOperation() == 1 ? 0 : 1; });
        modeSaved_ = true;
    }
    const int32_t code = runningApplyTo_;
    if (!PrepareModeOfOperation(drive::GeneratorMode(code))) return;
    drive::CUnitConversion& units = qd_.Units();
    if (startMode_ == 1) {
        drive::CGeneratorStart start;
        start.applyTo = code;
        const int quantity = drive::GeneratorQuantity(code);
        const std::optional<int32_t> amplitude =
            drive::GeneratorAmplitude(units.Factor(quantity), GetItemText(IDC_FG_AMPLITUDE));
        if (!amplitude)
            return FailStart("Amplitude: '" + GetItemText(IDC_FG_AMPLITUDE) + "' is no amplitude");
        start.amplitude = *amplitude;
        if (Wave()) {
            start.frequency = static_cast<int32_t>(drive::DriveParseNumber(GetItemText(IDC_FG_FREQUENCY)));
        } else if (Step()) {
            start.frequency = drive::StepFrequency(
                static_cast<int32_t>(drive::DriveParseNumber(GetItemText(IDC_FG_DURATION))));
            start.frequencyError = "Duration time write error";
        }
        const int32_t reference = ReferenceCode();
        if (reference < 0 || references_.count(reference) == 0) {
            char text[120];
            std::snprintf(text, sizeof text, "Reference %s not found (%ld)", ReferenceTitle().c_str(),
                          static_cast<long>(reference));
            platform::Prompts().MessageBox(text, "Start", platform::MB_OK | platform::MB_ICONERROR);
            return FailStart("");
        }
        start.reference = reference;
        std::string failure;
        drive::ui::DriveCall(qd_, Wx()).Run([&] {
            failure = drive::StartFunctionGenerator(qd_, start);
            return 0;
        });
        if (!failure.empty()) FailStart(failure);
        return;
    }
    // Profile moves: the profile first, in one exchange.
    std::string failure;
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
    const uint32_t profileType =
        typeIndex >= 0 && static_cast<size_t>(typeIndex) < profileTypes_.size()
            ? static_cast<uint32_t>(profileTypes_[static_cast<size_t>(typeIndex)].second)
            : 0;
    const std::string velocity = GetItemText(IDC_FG_VELOCITY);
    const int32_t target = units.TextToDrive(drive::CUnitConversion::kPosition, GetItemText(IDC_FG_POSITION));
    const bool relative = IsItemChecked(IDC_FG_RELATIVE) == 1;
    const bool single = IsItemChecked(IDC_FG_SINGLE) == 1;
    // The profile fields go to the drive as the page shows the drive's values: through their rows.
    const auto profileValue = [&](const char* variable, const std::string& text) -> std::optional<uint32_t> {
        const std::optional<size_t> row = RowOf(variable);
        const std::optional<double> typed = drive::ParseFieldNumber(text);
        if (!row || !typed) return std::nullopt;
        return DriveValueOf(*row, *typed);
    };
    const std::optional<uint32_t> accelValue = profileValue("ProfileAcceleration", acceleration);
    const std::optional<uint32_t> decelValue = profileValue("ProfileDeceleration", deceleration);
    if (!accelValue) return FailStart("Profile acceleration: '" + acceleration + "' does not fit the drive");
    if (!decelValue) return FailStart("Profile deceleration: '" + deceleration + "' does not fit the drive");
    const bool withVelocity = presetsAtStart_;
    std::string failureCaption;
    drive::ui::DriveCall(qd_, Wx()).Run([&] {
        uint32_t accel = *accelValue;
        uint32_t decel = *decelValue;
        uint32_t type = profileType;
        int32_t results[3] = {drive::kReadNotExecuted, drive::kReadNotExecuted, drive::kReadNotExecuted};
        qd_.ClearEngineGroup();
        qd_.AddWriteToEngineGroup("ProfileAcceleration", &accel, 4, &results[0]);
        qd_.AddWriteToEngineGroup("ProfileDeceleration", &decel, 4, &results[1]);
        qd_.AddWriteToEngineGroup("ProfileMotionType", &type, 4, &results[2]);
        const int rc = qd_.ExecuteEngineGroup();
        qd_.ClearEngineGroup();
        const char* texts[3] = {"Profile acceleration write error", "Profile deceleration write error",
                                "Velocity profile type write error"};
        for (int i = 0; i < 3; ++i)
            if (results[i] != 0 || rc != 0) {
                failure = texts[i];
                return 0;
            }
        if (code == drive::kApplyProfileVelocity) {
            if (qd_.WriteEditValue(drive::CUnitConversion::kVelocity, "TargetVelocity", velocity) != 0) {
                failure = "Target velocity write error";
                return 0;
            }
            Enable(failure, failureCaption);
            return 0;
        }
        // The single move's target (its velocity too when the preset gave it); the handshake runs on
        // the moves worker. The repeated moves write their own targets.
        if (single) {
            if (withVelocity &&
                qd_.WriteEditValue(drive::CUnitConversion::kVelocity, "ProfileVelocity", velocity) != 0) {
                failure = "Profile velocity write error";
                return 0;
            }
            if (qd_.WriteCell("TargetPosition", static_cast<uint32_t>(target)) != 0) {
                failure = "Target position write error";
                return 0;
            }
            Enable(failure, failureCaption);
        }
        return 0;
    });
    if (!failure.empty()) return FailStart(failure == " " ? "" : failure, failureCaption);
    if (code != drive::kApplyProfilePosition) return;
    if (!single)
        StartRepeatedMoves();
    else
        moveWorker_.Start("single move", [this, relative](drive::CMoveWorker& w) {
            const std::string text = drive::SetPointHandshake(qd_, w, relative);
            if (!text.empty()) HandOver(text);
        });
}

void CPP_OscStimulus::Enable(std::string& failure, std::string& caption) {
    static const char* const texts[] = {"", "Communication error on motor enable operation",
                                        "Time out error; operation aborted", "Not allowed operation",
                                        "Activate hardware enable before continuing!"};
    const int rc = qd_.EnableDrive();
    if (rc >= 1 && rc <= 4) {
        failure = texts[rc];
        caption = "Enable motor";
    }
    if (rc == 13) failure = " ";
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
    const bool started = moveWorker_.Start("multi-movement", [this, moves, self](drive::CMoveWorker& w) {
        drive::RunRepeatedMoves(qd_, w, moves, [this](const std::string& text) { HandOver(text); });
        if (w.Run()) platform::PostMessage(self, foundation::kGeneratorEndedMessage, 0, 0);
    });
    if (!started) FailStart("Thread start error", "Movement thread");
}

// ---------------------------------------------------------------- stop, disable, end

void CPP_OscStimulus::StopMoves() {
    if (!moveWorker_.StopWorker(2000))
        platform::Prompts().MessageBox("time out error on thread multi-movement stop command",
                                       "Function generator", platform::MB_OK | platform::MB_ICONERROR);
    moveWorker_.Fence();
    moveWorker_.Join();
}

void CPP_OscStimulus::OnStop() {
    StopMoves();
    if (!running_) return;
    RestoreControls();
    StartStopWorker();
}

void CPP_OscStimulus::StartStopWorker() {
    stopWorker_.StopWorker(2000);
    stopWorker_.Fence();
    stopWorker_.Join();
    const int32_t code = runningApplyTo_;
    const platform::WindowHandle self = Handle();
    const bool started = stopWorker_.Start("stop", [this, code, self](drive::CMoveWorker& w) {
        drive::RunGeneratorStop(qd_, w, drive::Cia402GeneratorStop(qd_, code), kStopLimitMs,
                                [this](const std::string& text) { HandOver(text); });
        if (w.Run()) platform::PostMessage(self, foundation::kGeneratorEndedMessage, 0, 0);
    });
    if (!started)
        platform::Prompts().MessageBox("Thread start error", "Stop thread",
                                       platform::MB_OK | platform::MB_ICONERROR);
}

void CPP_OscStimulus::OnDisable() {
    StopMoves();
    stopWorker_.StopWorker(2000);
    stopWorker_.Fence();
    stopWorker_.Join();
    int rc = 0;
    drive::ui::DriveCall(qd_, Wx()).Run([&] {
        rc = qd_.DisableDrive();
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
    if (IsItemChecked(IDC_FG_REPETITIVE) == 1 && runningApplyTo_ == drive::kApplyProfilePosition) {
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
    moveWorker_.Join();
    stopWorker_.Fence();
    stopWorker_.Join();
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
    for (int id : kExcitation) {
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

void CPP_OscStimulus::ShowStatus() {
    if (qd_.IsOffline()) {
        for (int id : {IDC_FG_POSITION_VALUE, IDC_FG_DRIVE_STATUS, IDC_FG_DRIVE_INFO, IDC_FG_MODE_DISPLAY})
            SetItemText(id, "");
        return;
    }
    ShowPositionAndState(CellOf("ActualPosition"), IDC_FG_POSITION_VALUE, IDC_FG_POSITION_VALUE_UNIT,
                         IDC_FG_DRIVE_STATUS);
    // A move under way on a drive that stopped answering: nobody can stop it from here.
    if (DriveSilent() && running_ && note_.empty()) note_ = drive::NoAnswerText(false);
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
