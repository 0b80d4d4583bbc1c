// The write of the limits page: the checks that come before anything is written, the drive's
// order of the values, and the drive enabled again when new limits needed it disabled.

#include "setup/LimitsPage.h"

#include <optional>
#include <string>

#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"
#include "setup/MotorWriteSupport.h"

namespace setup {

using drive::ui::Binding;

void CPP_Limits::OnEditChanged(bool editing) {
    if (!editing) RefreshOwn();
}

bool CPP_Limits::OnBeforeWrite(const drive::WritePlan& plan) {
    (void)plan;
    drive::CQd& qd = Drive();
    // The classic layout's limit field is the page's own: checked as the rows are.
    // Kept as a plain value: the optimiser takes an empty optional's payload for a read.
    const std::optional<uint32_t> chosen = compact_ ? std::nullopt : ChosenClassicSelector();
    const bool hasClassic = chosen.has_value();
    const uint32_t classic = hasClassic ? *chosen : 0u;
    if (hasClassic && (classic == 1u || classic == 2u)) {
        drive::WriteField field;
        field.label = GetItemText(IDC_LIMITS_TORQUE_LIMIT_LABEL);
        while (!field.label.empty() && (field.label.back() == ':' || field.label.back() == ' '))
            field.label.pop_back();
        field.text = GetItemText(IDC_LIMITS_TORQUE_LIMIT);
        const drive::WritePlan own = drive::CheckWrite({field});
        std::string refused = own.refused ? own.message : std::string();
        if (refused.empty() && !own.write.empty() && qd.Units().Factor(3) == 0.0)
            refused = field.label + ": " + platform::Trim(field.text) +
                      " does not fit the drive's item. Nothing was written.";
        if (!refused.empty()) {
            platform::Prompts().MessageBox(refused, Title(), platform::MB_OK | platform::MB_ICONWARNING);
            FocusItem(IDC_LIMITS_TORQUE_LIMIT);
            return false;
        }
    }
    // The peer tool's settings go first: a refusal there writes nothing to the drive.
    if (monitor_.Active() && monitor_.Write(*this, qd) != 0) return false;
    const bool limitsOn = IsItemChecked(IDC_LIMITS_ENABLE_POSITION) == 1;
    if (limitsOn && !PositionLimitsAgree(GetItemText(IDC_LIMITS_NEGATIVE_POSITION),
                                         GetItemText(IDC_LIMITS_POSITIVE_POSITION))) {
        platform::Prompts().MessageBox("Position limits: incompatible values!", "Write",
                                       platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    // New position limits (or a new source of the classic layout) are taken by a disabled drive.
    int& check = qd.Operations().writeCheck;
    if (check == 1 && limitsOn) {
        for (size_t row = 0; row < Bindings().size(); ++row) {
            const Binding& b = Bindings()[row];
            if (b.variable != "MaxPositionLimit" && b.variable != "MinPositionLimit") continue;
            const std::optional<double> typed = drive::ParseFieldNumber(GetItemText(b.control));
            const auto held = Reading(row);
            if (typed && (held.status != drive::kCellValid ||
                          static_cast<uint32_t>(qd.Units().FromUserUnits(0, *typed)) != held.value))
                check = 2;
        }
    }
    if (!compact_ && check == 1)
        if (const std::optional<size_t> row = RowOf(kSelectorCell); row && hasClassic) {
            const auto held = Reading(*row);
            if (held.status == drive::kCellValid && classic != held.value) check = 2;
        }
    reenable_ = false;
    if (check == 2 && !qd.IsOffline()) {
        reenable_ = drive::ui::OperationEnabledNow(qd, Wx());
        const int answer =
            drive::ui::DriveCall(qd, Wx()).Run([&] { return qd.ConfirmDisableDrive(false, false); });
        if (answer != 0) return false;
    }
    return true;
}

void CPP_Limits::OnWriteSequence(WriteSequence& sequence) {
    // The drive's order: the classic layout's limit (and the analog input's dead band) first, the
    // selector between the I2T values and the profiler's and only when the drive gave one and the
    // user chose another; the other rows as the page lists them.
    if (compact_) {
        const auto held = Held(kSelectorCell);
        if (integrated_ || held.status != drive::kCellValid || held.value == ChosenSelector()) return;
        std::string before;
        for (const char* name : {"MaxProfileVelocity", "MaxMotorSpeed", "MaxProfileAcceleration"})
            if (before.empty() && sequence.Has(name)) before = name;
        sequence.AddWrite(kSelectorCell, ChosenSelector(), "Error writing TorqueLimitSelector", before);
        return;
    }
    const std::optional<uint32_t> chosen = ChosenClassicSelector();
    if (chosen == 2u)
        sequence.MoveFirst(kDeadBandCell);
    else
        sequence.Drop(kDeadBandCell);
    // Written only when the drive gave one and the user chose another.
    const auto held = Held(kSelectorCell);
    if (integrated_ || held.status != drive::kCellValid || !chosen || *chosen == held.value)
        sequence.Drop(kSelectorCell);
    if (chosen == 1u || chosen == 2u) {
        const std::optional<double> typed = drive::ParseFieldNumber(GetItemText(IDC_LIMITS_TORQUE_LIMIT));
        const auto value = static_cast<uint32_t>(Drive().Units().FromUserUnits(3, typed.value_or(0.0)));
        const std::string first = sequence.Slots().empty() ? std::string() : sequence.Slots().front().name;
        if (chosen == 1u)
            sequence.AddWrite("MaxTorque", value, "Error writing MaxTorque", first);
        else if (Held("AITMaxValue").status != drive::kCellNonexistent)
            sequence.AddWrite("AITMaxValue", value, "Error writing AI0TRefValue", first);
    }
}

void CPP_Limits::OnAfterWrite(int failed) {
    drive::CQd& qd = Drive();
    // A value the drive refused stops the write there: the page keeps its edit.
    if (failed != 0) return;
    if (reenable_ && qd.Operations().writeCheck == 2) {
        reenable_ = false;
        if (!EnableDriveAgain(qd, Wx())) {
            // The drive stays disabled: the page keeps its edit, as the user left it.
            StartEditing();
            return;
        }
    }
    skipTicks_ = 2;
}

}  // namespace setup
