// The loop settings page's edits (the coupled sliders and the modified state), its write in two
// batches and the drive's own commands.
#include "scope/LoopSettingsTuning.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <wx/combobox.h>
#include <wx/slider.h>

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

namespace {

// The cells of the first write batch; the rest go in the second.
bool InLoopBatchOne(const std::string& cell) {
    // Anything not named in SecondBatchCells counts as first batch, so a new row of the table goes
    // out with the loops' own gains unless it is added to that list.
    const std::vector<std::string>& second = CLoopSettingsTuning::SecondBatchCells();
    return std::find(second.begin(), second.end(), cell) == second.end();
}

}  // namespace

// ---------------------------------------------------------------- edits

void CLoopSettingsTuning::BindChanges() {
    // One handler per row serves typed fields, boxes and lists alike; the form decides which
    // notification counts as an edit. The coupled slider is moved before Changed() marks the page
    // modified.
    for (const Row& row : Rows()) {
        Notify what = Notify::Changed;
        if (row.form == Form::Check || row.form == Form::Bit) what = Notify::Clicked;
        if (row.form == Form::SpeedFilter || row.form == Form::Degauss) what = Notify::SelChanged;
        const int id = row.control;
        // The id is captured by value because the handler outlives this loop and its row
        // reference.
        page_.OnCommand(id, what, [this, id] {
            // While the page is being filled (editsLive_ false) a new KVp sets the slider's range
            // at once. While the user types, the range waits for the field to lose focus: on the
            // way to 150 the field holds 1, and that would already pull the stand-still value down
            // to 1.
            if (id == IDC_LS_KVP && !editsLive_) UpdateVelocityStandStillRange();
            if (id == IDC_LS_POS_SS) OnPositionStandStillEdit();
            if (id == IDC_LS_VEL_SS) OnVelocityStandStillEdit();
            if (id == IDC_LS_REDUCTION) OnScaledEdit(IDC_LS_REDUCTION, IDC_LS_REDUCTION_SLIDER);
            if (id == IDC_LS_KCQ) OnScaledEdit(IDC_LS_KCQ, IDC_LS_KCQ_SLIDER);
            Changed();
        });
    }
    for (int id : {IDC_LS_POS_SS_SLIDER, IDC_LS_VEL_SS_SLIDER, IDC_LS_REDUCTION_SLIDER, IDC_LS_KCQ_SLIDER})
        if (auto* s = page_.ItemAs<wxSlider>(id))
            s->Bind(wxEVT_SLIDER, [this, id](wxCommandEvent&) { OnSlider(id); });
    if (wxWindow* kvp = page_.Item(IDC_LS_KVP))
        kvp->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
            // Skip lets the edit control carry out its own focus handling as well; a handler that
            // swallows this event can leave the native control in a bad state.
            event.Skip();
            UpdateVelocityStandStillRange();
        });
    // The named command and the number are two ways to ask for the same recalculation; RunCommand
    // picks one of them by systemCommands_.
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

// Text set by the page's own code raises the same notifications as typing, so editsLive_ is what
// separates the user's edits from values being filled in.
void CLoopSettingsTuning::Changed() {
    if (editsLive_) SetModified(true);
}

namespace {
// Reads a field as a whole number, its fraction dropped and int32 limits passed to the truncation.
// Text that is no number gives nullopt, which the callers take either as "leave the slider alone"
// or as 0.
std::optional<long> TypedLong(const platform::ui::PropertyPage& page, int id) {
    const std::optional<double> number = drive::ParseFieldNumber(page.GetItemText(id));
    if (!number) return std::nullopt;
    return static_cast<long>(drive::DriveTruncate(*number, INT32_MIN, INT32_MAX));
}
}  // namespace

// Moves the slider after the typed value and leaves the text alone: with a maximum of 500, typing
// 700 puts the slider at 500 while the field still reads 700. Half-typed text that is no number
// leaves the slider where it is.
void CLoopSettingsTuning::OnPositionStandStillEdit() {
    auto* slider = page_.ItemAs<wxSlider>(IDC_LS_POS_SS_SLIDER);
    const std::optional<long> typed = TypedLong(page_, IDC_LS_POS_SS);
    if (slider == nullptr || !typed) return;
    slider->SetValue(static_cast<int>(std::clamp<long>(*typed, 0, positionStandStillMax_)));
}

// The upper end here is the KVp now in its field, not a fixed limit: with KVp 200, a typed 250
// puts the slider at 200. A missing or negative KVp counts as 0 and holds the slider at 0.
void CLoopSettingsTuning::OnVelocityStandStillEdit() {
    auto* slider = page_.ItemAs<wxSlider>(IDC_LS_VEL_SS_SLIDER);
    const std::optional<long> typed = TypedLong(page_, IDC_LS_VEL_SS);
    if (slider == nullptr || !typed) return;
    const long kvp = std::max<long>(TypedLong(page_, IDC_LS_KVP).value_or(0), 0);
    slider->SetValue(static_cast<int>(*typed < 0 ? 0 : std::min(*typed, kvp)));
}

void CLoopSettingsTuning::UpdateVelocityStandStillRange() {
    auto* slider = page_.ItemAs<wxSlider>(IDC_LS_VEL_SS_SLIDER);
    if (slider == nullptr) return;
    const long kvp = std::clamp<long>(TypedLong(page_, IDC_LS_KVP).value_or(0), 0, INT32_MAX);
    // The range has to be set before the position, since a slider cannot take a value beyond its
    // current range. Raising KVp from 100 to 300 with a stand-still value of 250 would otherwise
    // leave the slider at 100.
    slider->SetRange(0, static_cast<int>(kvp));
    OnVelocityStandStillEdit();
    const std::optional<long> standStill = TypedLong(page_, IDC_LS_VEL_SS);
    // Never past KVp: a smaller KVp lowers the stand-still value to it.
    if (standStill && *standStill > slider->GetValue()) {
        // The text is replaced with edits switched off so that its notification does not count as
        // typing, then the old state comes back. Example: KVp lowered from 300 to 200 with 250 in
        // the field gives slider 200 and text "200". The page becomes modified only if edits were
        // live, so filling in the drive's values does not lock the sheet.
        const bool live = editsLive_;
        editsLive_ = false;
        page_.SetItemText(IDC_LS_VEL_SS, Format("%lld", slider->GetValue()));
        editsLive_ = live;
        if (live) SetModified(true);
    }
}

// Couples a field holding a factor from 0 to 1 with a slider counting thousandths: 0.5 becomes
// 500, and 1.2 ends at 1000. The text stays as typed, so WriteAll takes the number in the field
// and not the slider's position.
void CLoopSettingsTuning::OnScaledEdit(int edit, int sliderId) {
    auto* slider = page_.ItemAs<wxSlider>(sliderId);
    const std::optional<double> typed = drive::ParseFieldNumber(page_.GetItemText(edit));
    if (slider == nullptr || !typed) return;
    slider->SetValue(
        static_cast<int>(std::clamp<long long>(drive::DriveTruncate(*typed * 1000.0, -1, 1001), 0, 1000)));
}

// The opposite direction of the edit handlers: the slider's position becomes the text of its
// field, and WriteAll later reads that text. Sliders themselves are not rows of the write.
void CLoopSettingsTuning::OnSlider(int sliderId) {
    auto* slider = page_.ItemAs<wxSlider>(sliderId);
    if (slider == nullptr) return;
    if (editsLive_) SetModified(true);
    const int position = slider->GetValue();
    switch (sliderId) {
        case IDC_LS_POS_SS_SLIDER:
            page_.SetItemText(IDC_LS_POS_SS, Format("%lld", position));
            break;
        case IDC_LS_VEL_SS_SLIDER:
            page_.SetItemText(IDC_LS_VEL_SS, Format("%lld", position));
            break;
        case IDC_LS_REDUCTION_SLIDER:
            // Three decimals match the slider's steps of a thousandth, so the text leads back to
            // the same position: 350 gives 0.350.
            page_.SetItemText(IDC_LS_REDUCTION, drive::DriveFormatFixed(position / 1000.0, 3));
            break;
        case IDC_LS_KCQ_SLIDER:
            page_.SetItemText(IDC_LS_KCQ, drive::DriveFormatFixed(position / 1000.0, 3));
            break;
        default:
            break;
    }
}

// Switches the page between following the drive and holding edits. Modified stops the refresh,
// locks the sheet and shows Write and Cancel; unmodified undoes these in the reverse order.
// WriteAll ends with the second case when it succeeds.
bool CLoopSettingsTuning::SetModified(bool modified) {
    if (modified) {
        // Each keystroke arrives here through Changed(), so the lock and the buttons are set at
        // the first edit and not again.
        if (modified_) return true;
        modified_ = true;
        // The refresh must stand still while there are unwritten edits, or fresh values from the
        // drive could replace what was typed.
        StopRefresh();
        if (host_ != nullptr) {
            LockSheetDuringMove(*host_, true);
            host_->ShowWriteAndCancel(true);
        }
    } else {
        modified_ = false;
        if (host_ != nullptr) {
            host_->ShowWriteAndCancel(false);
            LockSheetDuringMove(*host_, false);
        }
        // A page that is hidden or has no window yet is not refreshed; it becomes unmodified
        // without starting the refresh.
        if (page_.IsCreated() && page_.Wx()->IsShownOnScreen()) StartRefresh();
    }
    UpdateCommandButtons();
    return true;
}

void CLoopSettingsTuning::UpdateCommandButtons() {
    if (qd_.IsOffline()) return;
    // These stay disabled while edits wait to be written, so that a recalculation cannot change
    // the drive's gains underneath them. The end-tuning button is not in the list and keeps its
    // state during edits.
    for (int id : {IDC_LS_TUNING, IDC_LS_RECALC_ALL, IDC_LS_RECALC_POS, IDC_LS_RECALC_VEL, IDC_LS_RECALC_CUR})
        page_.EnableItem(id, !modified_);
    // Loading needs one of the two ways LoadFromPermanentMemory knows, the system command or the
    // GestEEprom cell. With neither, the button's state is left untouched.
    if (systemCommands_ || Present("GestEEprom")) page_.EnableItem(IDC_LS_LOAD_EEPROM, !modified_);
}

// ---------------------------------------------------------------- write

struct CLoopSettingsTuning::Parsed {
    std::string name;
    // The raw 32-bit word for the drive, already scaled; a negative number is held in two's
    // complement.
    uint32_t value = 0;
    // Stays at this marker until the engine reports on the cell, which tells a write never
    // attempted from one that failed.
    int32_t result = drive::kReadNotExecuted;
    bool batchOne = true;
};

// Works in three stages: parse the rows into writes, send them in two batches on the drive call,
// then report. A false return leaves modified_ set, so the edits stay on the page and can be
// corrected or written again.
bool CLoopSettingsTuning::WriteAll() {
    skippedNote_.clear();
    // Every typed text is checked before anything goes to the drive.
    std::vector<Parsed> writes;
    std::vector<std::string> skipped;
    // Position of the shared word in writes, kept as an index because the vector may move its
    // elements as it grows.
    std::optional<size_t> cross;
    int control = 0;
    // Returns false so that a parse error can leave WriteAll in one statement. It focuses the
    // field of the row being parsed, which is why control is set before the text is looked at.
    const auto refuse = [this, &control](const std::string& field, const std::string& why) {
        platform::Prompts().MessageBox(field + ": " + why, "Loops settings",
                                       platform::MB_OK | platform::MB_ICONWARNING);
        page_.FocusItem(control);
        return false;
    };
    for (const Row& row : Rows()) {
        // Cells the drive lacks are passed over, and so is Enable_KPP while its box is hidden,
        // since a box the user cannot see expresses no choice.
        if (!Present(row.cell) ||
            (row.cell == std::string("Enable_KPP") && !page_.IsItemShown(IDC_LS_CLOSE_POS)))
            continue;
        control = row.control;
        Parsed w{row.cell, 0, drive::kReadNotExecuted, InLoopBatchOne(row.cell)};
        const std::string text = page_.GetItemText(row.control);
        switch (row.form) {
            case Form::Check:
                w.value = page_.IsItemChecked(row.control) == 1 ? 1 : 0;
                break;
            case Form::Bit: {
                // One word for the three boxes; its other bits stay as the drive has them.
                if (!cross) {
                    cross = writes.size();
                    // The three boxes' bits are cleared first and set again one by one. Example: a
                    // drive word of 0x5B becomes 0x42, and a ticked box with bit 0x08 makes it
                    // 0x4A.
                    writes.push_back({kCrossDecoupling, CellValue(kCrossDecoupling) & ~0x19u,
                                      drive::kReadNotExecuted, false});
                }
                if (page_.IsItemChecked(row.control) == 1) writes[*cross].value |= row.bit;
                // The word is already in writes, so the row's own entry must not be added, or the
                // cell would be written again with the value 0.
                continue;
            }
            case Form::SpeedFilter:
            case Form::Degauss: {
                const auto* combo = page_.ItemAs<wxComboBox>(row.control);
                const auto& values = row.form == Form::Degauss ? degaussValues_ : speedFilterValues_;
                const int index = combo != nullptr ? combo->GetSelection() : wxNOT_FOUND;
                // The selection is an index into the list of drive values belonging to the combo.
                // Without a valid one the cell keeps its value in the drive and is named in the
                // note after the write.
                if (index < 0 || static_cast<size_t>(index) >= values.size()) {
                    skipped.emplace_back(row.cell);
                    continue;
                }
                w.value = values[static_cast<size_t>(index)];
                break;
            }
            case Form::DeadBand: {
                if (!drive::ParseFieldNumber(text)) return refuse(row.cell, "'" + text + "' is no number");
                // Typed in the user's position unit, written in the drive's.
                w.value =
                    static_cast<uint32_t>(qd_.Units().TextToDrive(drive::CUnitConversion::kPosition, text));
                break;
            }
            case Form::Integer: {
                const std::optional<double> n = drive::ParseFieldNumber(text);
                if (!n) return refuse(row.cell, "'" + text + "' is no number");
                // The limits span both signed and unsigned cells: -5 goes out as 0xFFFFFFFB and
                // 4294967295 as 0xFFFFFFFF. Going through int64 keeps the conversion of negatives
                // defined; a fraction is cut, so 12.9 gives 12.
                if (*n < INT32_MIN || *n > 4294967295.0)
                    return refuse(row.cell, "'" + text + "' is out of range");
                w.value = static_cast<uint32_t>(static_cast<int64_t>(*n));
                break;
            }
            case Form::X1000:
            case Form::Inertia: {
                const std::optional<double> n = drive::ParseFieldNumber(text);
                if (!n) return refuse(row.cell, "'" + text + "' is no number");
                // A negative value would wrap to a huge unsigned one.
                if (*n < 0) return refuse(row.cell, "'" + text + "' is negative");
                double scaled = *n * 1000.0;
                // Inertia has its own scale: relative 2.5 gives 25, and otherwise 250 gives 25.
                if (row.form == Form::Inertia) scaled = qd_.State().relativeInertia ? *n * 10.0 : *n / 10.0;
                // Tested with the rounding half included, because converting a double beyond 32
                // bits to uint32_t is undefined. Rounding is to the nearest: 1.2346 gives 1234.6
                // and goes out as 1235.
                if (scaled + 0.5 >= 4294967296.0) return refuse(row.cell, "'" + text + "' is out of range");
                w.value = static_cast<uint32_t>(scaled + 0.5);
                break;
            }
        }
        writes.push_back(w);
        // The open-loop current gains follow the D axis gains.
        if (OpenLoopCurrentFlag() && (row.control == IDC_LS_KCP_D || row.control == IDC_LS_KCI_D)) {
            const char* open = row.control == IDC_LS_KCP_D ? "KP_I_open" : "KI_I_open";
            if (Present(open)) writes.push_back({open, w.value, drive::kReadNotExecuted, true});
        }
    }

    int codes[2] = {0, 0};
    // What the first failure left to tell, taken on the worker where it happened.
    drive::ui::DriveFailure failure;
    drive::ui::DriveCall(qd_, page_.Wx()).Run([&] {
        qd_.PauseBackgroundReads();
        for (int batch = 0; batch < 2; ++batch) {
            qd_.ClearEngineGroup();
            bool any = false;
            for (Parsed& w : writes)
                if (w.batchOne == (batch == 0)) {
                    // The engine is given addresses inside writes, so the vector must not grow or
                    // shrink from here until the group has run.
                    qd_.AddWriteToEngineGroup(w.name, &w.value, 4, &w.result);
                    any = true;
                }
            codes[batch] = any ? qd_.ExecuteEngineGroup() : 0;
            qd_.ClearEngineGroup();
            if (codes[batch] != 0) {
                // When the group as a whole failed, cells it never reached take over its code;
                // cells with a result of their own keep it.
                for (Parsed& w : writes)
                    if (w.batchOne == (batch == 0) && w.result == drive::kReadNotExecuted)
                        w.result = codes[batch];
                // The second batch is not sent after a failed first one.
                if (batch == 0) break;
            }
        }
        // The failure to describe is the first batch's code, then the second's, then the first
        // cell with a result other than 0.
        int32_t first = codes[0] != 0 ? codes[0] : codes[1];
        for (const Parsed& w : writes)
            if (first == 0 && w.result != 0) first = w.result;
        if (first != 0) failure = drive::ui::TakeDriveFailure(qd_, first);
        qd_.ResumeBackgroundReads();
        return 0;
    });
    if (!skipped.empty()) {
        skippedNote_ = "Not written (no value chosen):";
        for (const std::string& name : skipped) skippedNote_ += " " + name;
    }
    for (int batch = 0; batch < 2; ++batch)
        if (codes[batch] != 0) {
            // Here the first batch has already gone through, so the sheet must learn that drive
            // data changed although the write as a whole failed.
            if (batch == 1 && host_ != nullptr) host_->SetDataChanged();
            drive::ui::ReportDriveError(qd_, failure, Format("Error %lld writing data", codes[batch]),
                                        drive::kSeverityError, "ShowMessage");
            return false;
        }
    if (host_ != nullptr) host_->SetDataChanged();
    // Both groups ran, yet single cells can still have been refused; the first of them is named
    // and the page stays modified.
    for (const Parsed& w : writes)
        if (w.result != 0) {
            char text[200];
            std::snprintf(text, sizeof text, "Error 0x%x writing %s", static_cast<unsigned>(w.result),
                          w.name.c_str());
            drive::ui::ReportDriveError(qd_, failure, text, drive::kSeverityError, "ShowMessage");
            return false;
        }
    if (!skippedNote_.empty())
        platform::Prompts().MessageBox(skippedNote_, "Loops settings",
                                       platform::MB_OK | platform::MB_ICONINFORMATION);
    skipTicks_ = 2;
    SetModified(false);
    return true;
}

// ---------------------------------------------------------------- the drive's own work

void CLoopSettingsTuning::RunCommand(const char* systemCommand, uint32_t tuningValue, int kind) {
    // With system commands the named command is executed and tuningValue and kind play no part.
    // Otherwise tuningValue is written to TuningRegulatorCommand, and kind is passed to the error
    // report.
    if (qd_.IsOffline()) return;
    if (systemCommands_) {
        drive::ui::DriveCall(qd_, page_.Wx()).Run([&] {
            return static_cast<int>(qd_.SystemManager().ExecuteCommand(systemCommand, 0, 0, false, nullptr));
        });
        return;
    }
    drive::ui::DriveCall call(qd_, page_.Wx());
    if (call.Run([&] { return qd_.WriteCell("TuningRegulatorCommand", tuningValue); }) != 0)
        drive::ui::ReportDriveError(call, "Write error", kind);
}

void CLoopSettingsTuning::LoadFromPermanentMemory() {
    if (qd_.IsOffline()) return;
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
        if (systemCommands_)
            return static_cast<int>(
                qd_.SystemManager().ExecuteCommand("SYS_CV_TUNING_MOVE_END", 1, 0, true, nullptr));
        // StopTuning answers true for success, while the drive call expects 0 for it.
        return qd_.StopTuning() ? 0 : 1;
    });
}

}  // namespace scope
