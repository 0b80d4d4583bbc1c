// The write of the control mode page: the new mode first (in a disabled drive), then the settings
// of that mode in the drive's order.

#include "setup/ControlModePage.h"

#include <algorithm>
#include <cmath>

#include <wx/combobox.h>

#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/TypedNumber.h"
#include "platform/Prompt.h"
#include "setup/WriteReports.h"

namespace setup {

bool CPP_ControlMode::OnBeforeWrite(const drive::WritePlan& plan) {
    (void)plan;
    drive::CQd& qd = Drive();
    extraResults_.clear();
    polaritySkipped_ = false;
    skippedFields_.clear();
    const ControlModeRecord* record = SelectedRecord();
    // No operating mode to write: the mode and what depends on it are skipped, the quick stop
    // values written, and the skip told afterwards.
    modeSkipped_ = record == nullptr;
    if (record == nullptr) return true;
    const auto loop = qd.CurrentSet().Named("CurrentLoopType").Read();
    if (record->type == "Torque" && loop.status == drive::kCellValid && loop.value == 1) {
        platform::Prompts().MessageBox(
            "Incompatible Torque mode with Micro step mode! Please select Servo mode in the Motor and drive "
            "page "
            "and write again.",
            "Operating mode selection", platform::MB_OK | platform::MB_ICONERROR);
        if (auto* modes = ItemAs<wxComboBox>(IDC_CM_OPERATING_MODE)) modes->SetSelection(wxNOT_FOUND);
        return false;
    }
    // The mode's own fields: every typed number checked against its item, its conversion and the
    // drive's maximum before anything is written; the values written are the ones checked.
    typedValues_.clear();
    std::vector<drive::ui::NumberField> typed;
    const auto field = [&](const char* label, int id, std::string variable, drive::ui::Quantity quantity,
                           double scale, std::optional<double> low, std::optional<double> high) {
        // A field that shows no value of its own is not written (the write rule's skip), and told.
        if (drive::IsStatusEntry(GetItemText(id))) {
            skippedFields_.emplace_back(label);
            return false;
        }
        drive::ui::NumberField f;
        f.label = label;
        f.text = GetItemText(id);
        f.variable = std::move(variable);
        f.quantity = quantity;
        f.scale = scale;
        f.minimum = low;
        f.maximum = high;
        typed.push_back(std::move(f));
        return true;
    };
    using Q = drive::ui::Quantity;
    const int32_t mode = record->value;
    if (!servo_ && (mode == -111 || mode == -101)) {
        const bool torque = mode == -101;
        field("Dead band", IDC_CM_DEAD_BAND, "AIV0Zona", Q::Raw, 1.0, 0.0, 10000.0);
        field("Max analog in", IDC_CM_MAX_ANALOG, "AIVMaxLevel", Q::Raw, 0.001, 0.0, 10.0);
        if (!torque)
            field("Value at max analog in", IDC_CM_MAX_VALUE, "AIWMaxValue", Q::Velocity, 1.0, {}, {});
        else if (cells_[kAITMaxValue].Read().status != drive::kCellNonexistent &&
                 field("Value at max analog in", IDC_CM_MAX_VALUE, "AITMaxValue", Q::Raw, 0.1, {}, {}))
            typed.back().ceiling = "MaxTorque";
    }
    if (analogKind_ != 0 && indicatorMode_ != 0)
        field("Reference value", IDC_CM_INDICATOR, mode == -101 ? "AI0TMaxValue" : "AI0WMaxValue",
              mode == -101 ? Q::Torque : Q::Velocity, 1.0, {}, {});
    if (integrated_ && mode == -126) {
        field("Gear target ratio numerator", IDC_CM_GEAR_NUMERATOR, kGearCellNames[2], Q::Raw, 1.0, {}, {});
        field("Gear target ratio denominator", IDC_CM_GEAR_DENOMINATOR, kGearCellNames[3], Q::Raw, 1.0, {},
              {});
    }
    std::vector<uint32_t> values;
    if (!drive::ui::CheckBeforeRun(qd, Wx(), typed, values, Title())) return false;
    for (size_t i = 0; i < typed.size(); ++i) typedValues_[typed[i].variable] = values[i];
    // A new mode goes to a disabled drive; a No (or a failed change) writes nothing. Whether the
    // mode is new goes by what the drive shows now, not by the last poll.
    const int rc = drive::ui::DriveCall(qd, Wx()).Run([&] {
        uint32_t display = 0;
        const bool read = qd.ReadCell(qd.State().modeCell, &display) == 0;
        if (read) qd.ModeDisplayCell().SetRead(display);
        if (read && static_cast<int32_t>(static_cast<int8_t>(static_cast<uint8_t>(display))) == mode)
            return 0;
        if (const int answer = qd.ConfirmDisableDrive(false, false); answer != 0) return answer;
        return qd.RestoreModeOfOperation(mode, false) != 0 ? -1 : 0;
    });
    return rc == 0;
}

void CPP_ControlMode::WriteValues(std::vector<WriteSlot>& slots) {
    const ControlModeRecord* record = SelectedRecord();
    const int32_t mode = record != nullptr ? record->value : kCurrentNone;
    auto find = [&slots](const char* name) -> WriteSlot* {
        for (WriteSlot& slot : slots)
            if (slot.name == name) return &slot;
        return nullptr;
    };
    std::vector<WriteSlot*> send;
    std::vector<WriteSlot> extras;
    auto take = [&](const char* name) {
        if (WriteSlot* slot = find(name)) send.push_back(slot);
    };
    auto extra = [&](const char* name, uint32_t value, const char* error) {
        WriteSlot slot;
        slot.name = name;
        slot.value = value;
        slot.errorText = error;
        slot.caption = Title();
        extras.push_back(std::move(slot));
    };
    auto profile = [&](bool target) {
        for (const char* name : {"ProfileMotionType", "ProfileAcceleration", "ProfileDeceleration",
                                 "StartProfileVelocity", "EndProfileVelocity"})
            take(name);
        if (target) {
            take("ProfileVelocity");
            take("DQ_EndProfile");
        }
    };
    take("QuickStopDeceleration");
    take("QuickStopConfiguration");
    const size_t head = send.size();
    // The analog and gear items are no rows of the page: they are gathered in the mode's order.
    std::vector<std::pair<size_t, size_t>> extraAt;  // position in send, index in extras
    // The typed values as checked before the write (none: the field was not to be written).
    auto checked = [this](const char* name) -> std::optional<uint32_t> {
        const auto it = typedValues_.find(name);
        if (it == typedValues_.end()) return std::nullopt;
        return it->second;
    };
    auto analog = [&](bool torque) {
        if (analogKind_ == 0 && !servo_) {
            const auto* combo = ItemAs<wxComboBox>(torque ? IDC_CM_TORQUE_REFERENCE : IDC_CM_SPEED_REFERENCE);
            const auto& list = torque ? torqueReferences_ : speedReferences_;
            const int index = combo != nullptr ? combo->GetSelection() : -1;
            if (auto band = checked("AIV0Zona"))
                extra("AIV0Zona", *band, torque ? "Error writing AI0V0Zone" : "Error writing AI0V0Zona");
            if (index >= 0 && static_cast<size_t>(index) < list.size())
                extra("AIRSettings", list[static_cast<size_t>(index)].second, "Error writing AI0RSettings");
            else
                skippedFields_.emplace_back(torque ? "Torque reference" : "Speed reference");
            if (auto level = checked("AIVMaxLevel"))
                extra("AIVMaxLevel", *level, "Error writing AI0VRefLevel");
            if (auto value = checked(torque ? "AITMaxValue" : "AIWMaxValue"))
                extra(torque ? "AITMaxValue" : "AIWMaxValue", *value,
                      torque ? "Error writing AI0TRefValue" : "Error writing AI0WRefValue");
        } else if (analogKind_ != 0 && indicatorMode_ != 0) {
            if (auto value = checked(torque ? "AI0TMaxValue" : "AI0WMaxValue"))
                extra(torque ? "AI0TMaxValue" : "AI0WMaxValue", *value,
                      torque ? "Error writing AI0TRefValue" : "Error writing AI0WRefValue");
        }
    };
    switch (mode) {
        case 1:
        case -124:
            profile(true);
            break;
        case 3:
        case -115:
        case -113:
            profile(false);
            break;
        case -111:
            analog(false);
            profile(false);
            break;
        case -101:
            analog(true);
            break;
        case -126:
            if (integrated_) {
                extra("AuxiliaryEncoder.Type", 0, "Error writing gear mode");
                const auto* inputs = ItemAs<wxComboBox>(IDC_CM_INPUT_REFERENCE);
                const int index = inputs != nullptr ? inputs->GetSelection() : -1;
                if (index >= 0 && static_cast<size_t>(index) < inputKinds_.size())
                    extra(kGearCellNames[0], static_cast<uint32_t>(inputKinds_[static_cast<size_t>(index)]),
                          "Error writing real auxiliary encoder signal type");
                if (IsItemEnabled(IDC_CM_GEAR_REVERSE))
                    extra(kGearCellNames[1], IsItemChecked(IDC_CM_GEAR_REVERSE) == 1 ? 1u : 0u,
                          "Error writing real auxiliary encoder polarity");
                else
                    polaritySkipped_ = true;
                if (auto n = checked(kGearCellNames[2]))
                    extra(kGearCellNames[2], *n, "Error writing gear target ratio numerator");
                if (auto d = checked(kGearCellNames[3]))
                    extra(kGearCellNames[3], *d, "Error writing gear target ratio denominator");
            }
            break;
        default:
            break;
    }
    // The analog items lead the profile's in -111 and -101: place them after the quick stop.
    std::vector<WriteSlot> ordered;
    ordered.reserve(send.size() + extras.size());
    for (size_t i = 0; i < head; ++i) ordered.push_back(*send[i]);
    for (WriteSlot& slot : extras) ordered.push_back(slot);
    for (size_t i = head; i < send.size(); ++i) ordered.push_back(*send[i]);
    if (!ordered.empty()) CSetupPage::WriteValues(ordered);
    OneReportForAFailedExchange(ordered);
    // Results back: the page's rows by name; those the mode does not write count as untouched.
    for (WriteSlot& slot : slots) {
        const auto it = std::find_if(ordered.begin(), ordered.end(),
                                     [&slot](const WriteSlot& o) { return o.name == slot.name; });
        if (it != ordered.end()) {
            slot.result = it->result;
            slot.report = it->report;
        } else {
            slot.result = 0;
        }
    }
    for (const WriteSlot& slot : ordered)
        if (std::none_of(slots.begin(), slots.end(),
                         [&slot](const WriteSlot& s) { return s.name == slot.name; }))
            extraResults_.emplace_back(slot.name, slot.result);
    // The first failed item of its own is told (the rows tell theirs).
    for (const WriteSlot& slot : ordered)
        if (slot.result != 0 && slot.report &&
            std::none_of(slots.begin(), slots.end(),
                         [&slot](const WriteSlot& s) { return s.name == slot.name; })) {
            drive::ui::ReportDriveError(Drive(), *slot.report);
            break;
        }
}

void CPP_ControlMode::OnAfterWrite(int failed) {
    (void)failed;
    if (modeSkipped_ || polaritySkipped_ || !skippedFields_.empty()) {
        std::string text = std::string("Not written (no value to write):") +
                           (modeSkipped_ ? "\nOperating mode" : "") +
                           (polaritySkipped_ ? "\nInput reference polarity" : "");
        for (const std::string& label : skippedFields_) text += "\n" + label;
        platform::Prompts().MessageBox(text, Title(), platform::MB_OK | platform::MB_ICONINFORMATION);
    }
    modeSkipped_ = polaritySkipped_ = false;
    skippedFields_.clear();
    // The page read the drive again after the write: the mode it shows is the drive's.
    current_ = kCurrentNone;
    Refresh();
}

int CPP_ControlMode::WriteFromSheet() {
    return Write() ? 0 : 1;
}

}  // namespace setup
