// The loop settings page's edits (the coupled sliders and the modified state) and the drive's own
// commands.
#include "scope/LoopSettingsTuning.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include <wx/combobox.h>
#include <wx/slider.h>

#include "drive/MoveWorker.h"
#include "drive/NumberText.h"
#include "drive/ParamCell.h"
#include "drive/Qd.h"
#include "drive/QdHost.h"
#include "drive/SystemManager.h"
#include "drive/UnitConversion.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/DrivePage.h"
#include "engine/EngineCodes.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/ui/PropertySheet.h"
#include "scope/DescriptionLists.h"
#include "scope/LoopBandwidth.h"
#include "scope/TuningHost.h"
#include "scope/TuningMoveGuard.h"

namespace scope {

using platform::ui::Notify;

// ---------------------------------------------------------------- edits

void CLoopSettingsTuning::BindCoupledControls() {
    // The kit takes each field's change as the user's edit; the coupled sliders follow the text
    // here first, whoever wrote it.
    const auto onText = [this](int id, std::function<void()> follow) {
        if (wxWindow* edit = page_.Item(id))
            edit->Bind(wxEVT_TEXT, [follow = std::move(follow)](wxCommandEvent& event) {
                // Skip() passes the event on, so handlers other than this one still see the
                // change.
                event.Skip();
                follow();
            });
    };
    onText(IDC_LS_POS_SS, [this] { OnPositionStandStillEdit(); });
    onText(IDC_LS_VEL_SS, [this] { OnVelocityStandStillEdit(); });
    onText(IDC_LS_REDUCTION, [this] { OnScaledEdit(IDC_LS_REDUCTION, IDC_LS_REDUCTION_SLIDER); });
    onText(IDC_LS_KCQ, [this] { OnScaledEdit(IDC_LS_KCQ, IDC_LS_KCQ_SLIDER); });
    for (int id : {IDC_LS_POS_SS_SLIDER, IDC_LS_VEL_SS_SLIDER, IDC_LS_REDUCTION_SLIDER, IDC_LS_KCQ_SLIDER})
        if (auto* s = page_.ItemAs<wxSlider>(id))
            s->Bind(wxEVT_SLIDER, [this, id](wxCommandEvent& event) {
                event.Skip();
                OnSlider(id);
            });
    // The range follows KVp when the focus leaves, not at each key. Typing 250 passes through 2,
    // and a stand-still value of 100 would be lowered to 2 on the way.
    if (wxWindow* kvp = page_.Item(IDC_LS_KVP))
        kvp->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
            event.Skip();
            UpdateVelocityStandStillRange(true);
        });
    // Each button gives both forms of its command, the system command's name and the number for
    // TuningRegulatorCommand; RunCommand picks one by what the drive has.
    page_.OnCommand(IDC_LS_RECALC_POS, Notify::Clicked,
                    [this] { RunCommand("SYS_CV_TN_POSITION_FACTORY", 130, 1); });
    page_.OnCommand(IDC_LS_RECALC_VEL, Notify::Clicked,
                    [this] { RunCommand("SYS_CV_TN_SPEED_FACTORY", 110, 2); });
    page_.OnCommand(IDC_LS_RECALC_CUR, Notify::Clicked,
                    [this] { RunCommand("SYS_CV_TN_CURRENT_FACTORY", 120, 2); });
    page_.OnCommand(IDC_LS_RECALC_ALL, Notify::Clicked,
                    [this] { RunCommand("SYS_CV_TN_FACTORY_LOOP", 100, 2); });
    page_.OnCommand(IDC_LS_LOAD_EEPROM, Notify::Clicked, [this] { LoadFromPermanentMemory(); });
    page_.OnCommand(IDC_LS_END_TUNING, Notify::Clicked, [this] { EndTuningCommand(); });
    page_.OnCommand(IDC_LS_TUNING, Notify::Clicked, [this] { qd_.Host().OpenTuningSheet(); });
}

namespace {
// Text that does not parse as a number gives nothing, so callers can tell an empty or half-typed
// field from a real 0. Decimals are cut off, and the limits are those of a 32-bit integer.
std::optional<long> TypedLong(const drive::ui::DrivePage& page, int id) {
    const std::optional<double> number = drive::ParseFieldNumber(page.GetItemText(id));
    if (!number) return std::nullopt;
    return static_cast<long>(drive::DriveTruncate(*number, INT32_MIN, INT32_MAX));
}
}  // namespace

// Moves only the slider and leaves the text alone. With a maximum of 500, a typed 700 puts the
// slider at 500 while the field still reads 700.
void CLoopSettingsTuning::OnPositionStandStillEdit() {
    auto* slider = page_.ItemAs<wxSlider>(IDC_LS_POS_SS_SLIDER);
    const std::optional<long> typed = TypedLong(page_, IDC_LS_POS_SS);
    if (slider == nullptr || !typed) return;
    slider->SetValue(static_cast<int>(std::clamp<long>(*typed, 0, positionStandStillMax_)));
}

// The slider stops at the KVp now in its field, and an unreadable or negative KVp counts as 0.
// With KVp 250, a typed 300 puts the slider at 250 and a typed -5 at 0.
void CLoopSettingsTuning::OnVelocityStandStillEdit() {
    auto* slider = page_.ItemAs<wxSlider>(IDC_LS_VEL_SS_SLIDER);
    const std::optional<long> typed = TypedLong(page_, IDC_LS_VEL_SS);
    if (slider == nullptr || !typed) return;
    const long kvp = std::max<long>(TypedLong(page_, IDC_LS_KVP).value_or(0), 0);
    slider->SetValue(static_cast<int>(*typed < 0 ? 0 : std::min(*typed, kvp)));
}

// Runs with lowerText set when the user leaves the KVp field, and without it when the drive's
// values are shown. If KVp drops to 250 while the stand-still field reads 300, the range becomes 0
// to 250, the slider goes to 250 and, with lowerText, the field is rewritten to 250.
void CLoopSettingsTuning::UpdateVelocityStandStillRange(bool lowerText) {
    auto* slider = page_.ItemAs<wxSlider>(IDC_LS_VEL_SS_SLIDER);
    if (slider == nullptr) return;
    const long kvp = std::clamp<long>(TypedLong(page_, IDC_LS_KVP).value_or(0), 0, INT32_MAX);
    slider->SetRange(0, static_cast<int>(kvp));
    // Comes after SetRange, because the slider has to accept the new position, and before the
    // comparison below, which reads that position back.
    OnVelocityStandStillEdit();
    const std::optional<long> standStill = TypedLong(page_, IDC_LS_VEL_SS);
    // Never past KVp: a smaller KVp the user typed lowers the stand-still value to it (the drive's
    // own values show as they are).
    if (lowerText && standStill && *standStill > slider->GetValue())
        page_.SetItemText(IDC_LS_VEL_SS, std::to_string(slider->GetValue()));
}

// Serves the two fields shown in thousandths: a typed 0.25 becomes 250 on a slider of 0 to 1000.
// The outer clamp keeps the position in that range even for values outside 0 to 1.
void CLoopSettingsTuning::OnScaledEdit(int edit, int sliderId) {
    auto* slider = page_.ItemAs<wxSlider>(sliderId);
    const std::optional<double> typed = drive::ParseFieldNumber(page_.GetItemText(edit));
    if (slider == nullptr || !typed) return;
    slider->SetValue(
        static_cast<int>(std::clamp<long long>(drive::DriveTruncate(*typed * 1000.0, -1, 1001), 0, 1000)));
}

// The opposite direction: the slider's position is written into its field as text, so the field
// stays the one place that holds the value.
void CLoopSettingsTuning::OnSlider(int sliderId) {
    auto* slider = page_.ItemAs<wxSlider>(sliderId);
    if (slider == nullptr) return;
    const int position = slider->GetValue();
    switch (sliderId) {
        case IDC_LS_POS_SS_SLIDER:
            page_.SetItemText(IDC_LS_POS_SS, std::to_string(position));
            break;
        case IDC_LS_VEL_SS_SLIDER:
            page_.SetItemText(IDC_LS_VEL_SS, std::to_string(position));
            break;
        case IDC_LS_REDUCTION_SLIDER:
            // Position 250 is 0.25 here, written with three decimals so that no step of the slider
            // is lost.
            page_.SetItemText(IDC_LS_REDUCTION, drive::DriveFormatFixed(position / 1000.0, 3));
            break;
        case IDC_LS_KCQ_SLIDER:
            page_.SetItemText(IDC_LS_KCQ, drive::DriveFormatFixed(position / 1000.0, 3));
            break;
        default:
            break;
    }
}

void CLoopSettingsTuning::SetModified(bool modified) {
    // Repeated calls with the same state end here, so locking and unlocking the sheet stay paired,
    // one call for each change.
    if (modified == modified_) return;
    modified_ = modified;
    if (host_ != nullptr) {
        if (modified) {
            // The sheet is locked before Write and Cancel appear; on the way back they disappear
            // before it is unlocked. Without a host only the page's own buttons follow.
            LockSheetDuringMove(*host_, true);
            host_->ShowWriteAndCancel(true);
        } else {
            host_->ShowWriteAndCancel(false);
            LockSheetDuringMove(*host_, false);
        }
    }
    UpdateCommandButtons();
}

// Keeps the drive from recalculating or reloading gains while the page holds edits that are not
// written. The button that ends a tuning is left out on purpose of this list, so it stays usable
// during an edit.
void CLoopSettingsTuning::UpdateCommandButtons() {
    // FirstShow has disabled the command buttons offline; going on would enable them again when an
    // edit ends.
    if (qd_.IsOffline()) return;
    for (int id : {IDC_LS_TUNING, IDC_LS_RECALC_ALL, IDC_LS_RECALC_POS, IDC_LS_RECALC_VEL, IDC_LS_RECALC_CUR})
        page_.EnableItem(id, !modified_);
    // The same condition that shows this button in DecideVisibility.
    if (systemCommands_ || Present("GestEEprom")) page_.EnableItem(IDC_LS_LOAD_EEPROM, !modified_);
}

// ---------------------------------------------------------------- the drive's own work

void CLoopSettingsTuning::RunCommand(const char* systemCommand, uint32_t tuningValue, int kind) {
    if (qd_.IsOffline()) return;
    // A drive with the system manager gets the command by name; tuningValue and kind matter only
    // to the others, whose command is a number written to a cell, such as 130 for the position
    // loop.
    if (systemCommands_) {
        drive::ui::DriveCall(qd_, page_.Wx()).Run([&] {
            return static_cast<int>(qd_.SystemManager().ExecuteCommand(systemCommand, 0, 0, false, nullptr));
        });
        return;
    }
    drive::ui::DriveCall call(qd_, page_.Wx());
    // WriteCell gives 0 for success; any other result is reported with the caller's kind.
    if (call.Run([&] { return qd_.WriteCell("TuningRegulatorCommand", tuningValue); }) != 0)
        drive::ui::ReportDriveError(call, "Write error", kind);
}

void CLoopSettingsTuning::LoadFromPermanentMemory() {
    if (qd_.IsOffline()) return;
    // Same choice as in RunCommand: the named command if the drive has it, else the value 50
    // written to GestEEprom.
    if (systemCommands_) {
        drive::ui::DriveCall(qd_, page_.Wx()).Run([&] {
            return static_cast<int>(
                qd_.SystemManager().ExecuteCommand("SYS_CV_EE_LOAD_INIT_REG", 0, 0, false, nullptr));
        });
        return;
    }
    drive::ui::DriveCall call(qd_, page_.Wx());
    if (call.Run([&] { return qd_.WriteCell("GestEEprom", 50); }) != 0)
        drive::ui::ReportDriveError(call, "Load loop parameters error (GestEEprom write error)");
}

void CLoopSettingsTuning::EndTuningCommand() {
    if (qd_.IsOffline()) return;
    drive::ui::DriveCall(qd_, page_.Wx()).Run([&] {
        // Both branches must yield an int, hence the cast here and the bool of StopTuning turned
        // into 0 for success and 1 for failure below.
        if (systemCommands_) return static_cast<int>(drive::EndMove(qd_));
        return qd_.StopTuning() ? 0 : 1;
    });
}

}  // namespace scope
