/*
 * Shows a drive's tuning options and inertia figures on a page and has the drive calculate its
 * loop gains from them without moving the motor. The row table built at construction ties controls
 * to drive variables, and later code finds rows by their fixed position in it. Calculate gathers
 * the combo choices, checks the typed numbers, writes them all in one call and only then starts
 * the drive command on worker_. Tick, which has to be called repeatedly, refreshes the fields,
 * enables the buttons and notices when the command has ended. The worker must be joined before the
 * page or its window goes away.
 */
#include "scope/GainsCalcPage.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include <wx/combobox.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "drive/MoveWorker.h"
#include "drive/Qd.h"
#include "drive/SystemManager.h"
#include "drive/UnitConversion.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/TypedNumber.h"
#include "platform/Prompt.h"
#include "scope/EstimatorWork.h"
#include "scope/OscSheet.h"

namespace scope {

using drive::ui::Binding;
using drive::ui::BindingKind;
using platform::ui::ControlKind;
using platform::ui::DluRect;
namespace st = platform::ui::style;

namespace {

using C = CPP_GainsCalc;

// Rows of the page's table.
enum Row : size_t {
    // These positions must match the order in which PageBindings pushes its rows: the loop first,
    // the four choices at 1 to 4, then inertia, reduction, motor inertia and resonance. A row
    // inserted there without a change here would make Present() and Bindings() answer for the
    // wrong variable.
    kLoopRow = 0,
    kFirstChoiceRow = 1,
    kInertiaRow = 5,
    kReductionRow = 6,
    kMotorInertiaRow = 7,
    kResonanceRow = 8,
};

// Ties one drive variable to its option list, its combo and the label beside it. The label's text
// also names the option to the user when no choice was made.
struct Choice {
    const char* variable;
    const char* list;
    int control;
    int label;
    const char* name;  // in the report of a failed write
};
// The order counts: entry i is table row kFirstChoiceRow + i, so "TO_Filtro1" at index 2 is row 3.
// Adding an entry moves the rows from kInertiaRow on.
constexpr Choice kChoices[] = {
    {"TO_SpeedResponse", "TuningOscSpeedResponse", C::IDC_GC_SPEED_RESPONSE, C::IDC_GC_SPEED_RESPONSE_LABEL,
     "DynamicResponse"},
    {"TO_Stiffness", "TuningOscStiffness", C::IDC_GC_STIFFNESS, C::IDC_GC_STIFFNESS_LABEL, "Stiffness"},
    {"TO_Filtro1", "TuningOscFiltro1", C::IDC_GC_FILTER1, C::IDC_GC_FILTER1_LABEL, "VelocityLoopFilter1"},
    {"TO_Filtro2", "TuningOscFiltro2", C::IDC_GC_FILTER2, C::IDC_GC_FILTER2_LABEL, "VelocityLoopFilter2"},
};

// Controls with the id -1 are fixed text or frames that no code addresses. A label has an id of
// its own where the bindings or the code refer to it.
std::vector<platform::ui::ControlSpec> PageControls(const char* inertiaUnit) {
    std::vector<platform::ui::ControlSpec> specs = {
        {-1, ControlKind::GroupBox, "Gains calculation (without motor movement)", 0, DluRect{7, 4, 390, 196}},
        {-1, ControlKind::Static, "1. Choose your options:", 0, DluRect{14, 16, 200, 8}},
        {-1, ControlKind::Static, "Loop:", 0, DluRect{22, 30, 90, 8}},
        {C::IDC_GC_LOOP, ControlKind::Edit, "", st::ReadOnly, DluRect{114, 28, 180, 12}},
        {C::IDC_GC_SPEED_RESPONSE_LABEL, ControlKind::Static, "Dynamic response:", 0, DluRect{22, 46, 90, 8}},
        {C::IDC_GC_SPEED_RESPONSE, ControlKind::Combo, "", st::DropList, DluRect{114, 44, 168, 60}},
        {C::IDC_GC_STIFFNESS_LABEL, ControlKind::Static, "Stiffness:", 0, DluRect{22, 62, 90, 8}},
        {C::IDC_GC_STIFFNESS, ControlKind::Combo, "", st::DropList, DluRect{114, 60, 168, 60}},
        {C::IDC_GC_FILTER1_LABEL, ControlKind::Static, "Velocity loop filter 1:", 0, DluRect{22, 78, 90, 8}},
        {C::IDC_GC_FILTER1, ControlKind::Combo, "", st::DropList, DluRect{114, 76, 168, 60}},
        {C::IDC_GC_FILTER2_LABEL, ControlKind::Static, "Velocity loop filter 2:", 0, DluRect{22, 94, 90, 8}},
        {C::IDC_GC_FILTER2, ControlKind::Combo, "", st::DropList, DluRect{114, 92, 168, 60}},
        {-1, ControlKind::Static, "2. Calculate the total moment of inertia, compared to the motor shaft.", 0,
         DluRect{14, 110, 300, 8}},
        {-1, ControlKind::Static, "Motor inertia:", 0, DluRect{22, 122, 60, 8}},
        {C::IDC_GC_MOTOR_INERTIA, ControlKind::Edit, "", st::ReadOnly, DluRect{84, 120, 60, 12}},
        {-1, ControlKind::Static, "g cm\xC2\xB2", 0, DluRect{148, 122, 30, 8}},
        {C::IDC_GC_REDUCTION_LABEL, ControlKind::Static, "Reduction factor:", 0, DluRect{186, 122, 60, 8}},
        {C::IDC_GC_REDUCTION, ControlKind::Edit, "", 0, DluRect{248, 120, 44, 12}},
        {C::IDC_GC_REDUCTION_SLIDER, ControlKind::Slider, "", 0, DluRect{296, 118, 90, 16}},
        {C::IDC_GC_INERTIA_LABEL, ControlKind::Static, "3. Write the total inertia calculated:", 0,
         DluRect{14, 140, 150, 8}},
        {C::IDC_GC_INERTIA, ControlKind::Edit, "", 0, DluRect{166, 138, 60, 12}},
        {-1, ControlKind::Static, inertiaUnit, 0, DluRect{230, 140, 30, 8}},
        {C::IDC_GC_RESONANCE_LABEL, ControlKind::Static,
         "4. If you know it, write mechanical resonance frequency:", 0, DluRect{14, 158, 200, 8}},
        {C::IDC_GC_RESONANCE, ControlKind::Edit, "", 0, DluRect{216, 156, 50, 12}},
        {-1, ControlKind::Static, "Hz", 0, DluRect{270, 158, 20, 8}},
        {-1, ControlKind::Static, "5. Press Calculate button and look at the drive information below.", 0,
         DluRect{14, 176, 280, 8}},
        {C::IDC_GC_CALCULATE, ControlKind::Button, "Calculate", 0, DluRect{300, 172, 60, 14}},
        {C::IDC_GC_END, ControlKind::Button, "End", 0, DluRect{300, 28, 60, 14}},
        {C::IDC_GC_DEFAULTS, ControlKind::Button, "Set tuning, loop and\nestimated param at default", 0,
         DluRect{286, 48, 108, 24}},
    };
    // The status strip starts at 206, just below the group box, which ends at 4 + 196 = 200. A
    // taller box needs this number moved as well.
    CTuningStatusStrip::AddControls(specs, 206);
    return specs;
}

// Builds the table in the order that the Row constants expect. The option lists are fetched from
// the drive object here, so they are fixed once the page is constructed.
std::vector<Binding> PageBindings(drive::CQd& qd) {
    std::vector<Binding> rows;
    Binding loop;
    loop.control = C::IDC_GC_LOOP;
    loop.variable = "LoopConfiguration";
    loop.kind = BindingKind::Display;
    rows.push_back(loop);
    for (const Choice& c : kChoices) {
        Binding b;
        b.control = c.control;
        b.variable = c.variable;
        b.kind = BindingKind::Choice;
        b.hides = {c.label};
        // Each choice pairs a title with the raw value to write. OnCalculate uses the combo's
        // selection as an index into this list, so the combo's entries must keep the same order.
        b.choices = TuningList(qd, c.list);
        rows.push_back(b);
    }
    // These four complete rows 5 to 8. The motor's own inertia is for display, so OnCalculate
    // never writes it.
    for (const auto& [control, variable, kind] :
         {std::tuple{C::IDC_GC_INERTIA, "Estimated_Inertia", BindingKind::Number},
          std::tuple{C::IDC_GC_REDUCTION, "Estimated_Inertia_Reduction", BindingKind::Number},
          std::tuple{C::IDC_GC_MOTOR_INERTIA, "Inertia", BindingKind::Display},
          std::tuple{C::IDC_GC_RESONANCE, "Estimated_Resonance_Frequency", BindingKind::Number}}) {
        Binding b;
        b.control = control;
        b.variable = variable;
        b.kind = kind;
        rows.push_back(b);
    }
    return rows;
}

// Text beyond 63 characters is cut off, not overrun. The format must take exactly one double.
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

// A relative inertia is held in tenths, an absolute one in tens of the shown unit: raw 123 shows
// as "12.3" when relative and as "1230" otherwise. InertiaField must use the same factors.
std::string InertiaText(uint32_t raw, bool relative) {
    return relative ? Format("%.1f", static_cast<double>(raw) / 10.0)
                    : Format("%.0f", static_cast<double>(raw) * 10.0);
}

namespace {

drive::ui::NumberField InertiaField(const std::string& text, bool relative) {
    // The inverse of what the field shows, so that a value written and read back shows again.
    drive::ui::NumberField field;
    field.label = "Total inertia";
    field.text = text;
    field.variable = "Estimated_Inertia";
    // The scale is the shown amount for one raw step: "12.3" at 0.1 and "1230" at 10 both stand
    // for raw 123.
    field.scale = relative ? 0.1 : 10.0;
    field.minimum = 0;
    return field;
}

}  // namespace

// Converts typed text by the same field description as OnCalculate, but needs no drive: a default
// unit conversion and a fixed item range take the place of the drive's. The result is empty when
// the check yields no value.
std::optional<uint32_t> InertiaValue(const std::string& text, bool relative) {
    return drive::ui::CheckTypedNumber(InertiaField(text, relative), drive::CUnitConversion(),
                                       drive::ui::RangeOfItem(4, false))
        .value;
}

CPP_GainsCalc::CPP_GainsCalc(drive::CQd& qd, CPS_Osc& sheet)
    : CTuningPage(kTitle, PageControls(TotalInertiaUnit(qd)), PageBindings(qd), qd,
                  "Tunova.chm::/ID_PAG_GainsCalculation.html", TuningCycles(), sheet, true) {
    // Turns the list round, from title and value to value and title, so that FormatValue can look
    // up the text for the raw value read.
    for (const auto& [title, value] : TuningList(qd, "TuningOscLoop")) loopTexts_[value] = title;
}

// The worker is joined before refSelector_ is given back, so no run is still going at that point.
// This also covers a page whose OnDestroy never ran.
CPP_GainsCalc::~CPP_GainsCalc() {
    worker_.Fence();
    worker_.Join();
    refSelector_.Give();
}

void CPP_GainsCalc::OnDestroy() {
    // A recalculation still going is ended as by End, on a worker: on a silent drive its end waits
    // for the wire, never the window thread.
    if (worker_.Running()) {
        drive::CQd& qd = Drive();
        // The call gets no parent window when the page was never created or is already being
        // destroyed, as it must not use a window on its way out.
        drive::ui::DriveCall(qd, IsCreated() && !IsDestroying() ? Wx() : nullptr).Run([&] {
            return static_cast<int>(drive::EndTuningMove(qd, worker_));
        });
    }
    // Joining comes before the base class takes the page down, so the worker's thread has finished
    // while the page is still whole.
    worker_.Fence();
    worker_.Join();
    CTuningPage::OnDestroy();
}

bool CPP_GainsCalc::OnInitDialog() {
    if (!DrivePage::OnInitDialog()) return false;
    strip_.Create(*this);
    // A drive without the reduction factor or the resonance keeps them out of the calculation.
    if (!Present(kReductionRow)) {
        EnableItem(IDC_GC_REDUCTION, false);
        EnableItem(IDC_GC_REDUCTION_SLIDER, false);
    }
    if (!Present(kResonanceRow)) EnableItem(IDC_GC_RESONANCE, false);
    if (auto* slider = ItemAs<wxSlider>(IDC_GC_REDUCTION_SLIDER)) {
        // The slider counts thousandths: 0 to 1000 stands for a factor of 0.000 to 1.000.
        slider->SetRange(0, 1000);
        // This event and the next share one handler. When both arrive for one movement, the second
        // writes the same text again, as the slider has not moved in between.
        slider->Bind(wxEVT_SCROLL_THUMBRELEASE, [this](wxScrollEvent& event) {
            event.Skip();
            OnSliderReleased();
        });
        slider->Bind(wxEVT_SCROLL_CHANGED, [this](wxScrollEvent& event) {
            event.Skip();
            OnSliderReleased();
        });
    }
    if (auto* edit = ItemAs<wxTextCtrl>(IDC_GC_REDUCTION))
        edit->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
            // Skipping lets the event go on to other handlers of the same text change; without it
            // this binding would swallow the event.
            event.Skip();
            FollowReductionEdit();
        });
    OnCommand(IDC_GC_CALCULATE, platform::ui::Notify::Clicked, [this] { OnCalculate(); });
    OnCommand(IDC_GC_END, platform::ui::Notify::Clicked, [this] { OnEnd(); });
    OnCommand(IDC_GC_DEFAULTS, platform::ui::Notify::Clicked, [this] { OnDefaults(); });
    return true;
}

void CPP_GainsCalc::Tick() {
    if (!IsCreated()) return;
    drive::CQd& qd = Drive();
    // Calculate also waits until the drive's command value is back to 0, so a command still set
    // there keeps it disabled although the worker is idle. The defaults button depends on the
    // worker alone.
    EnableItem(IDC_GC_CALCULATE, !worker_.Running() && qd.SystemManager().CommandValue() == 0);
    EnableItem(IDC_GC_DEFAULTS, !worker_.Running());
    // While the user edits, nothing is refreshed, since a refresh would overwrite what is being
    // typed. The skip count stands still too.
    if (!Editing()) {
        if (skipTicks_ > 0) {
            // The drive's group brings the written values first.
            --skipTicks_;
        } else {
            RefreshControls();
            FollowReductionEdit();
        }
    }
    const std::string information = SystemManagerText(qd, qd.SystemManager().ErrorValue());
    if (!information.empty()) strip_.SetInformation(information);
    // A run that has ended: what went wrong is told once, and the drive's new loops are shown.
    if (command_.Look(qd, worker_, !information.empty(), strip_, kTitle) == "SYS_CV_TN_FACTORY_LOOP")
        skipTicks_ = 2;
    strip_.Refresh(qd);
}

void CPP_GainsCalc::OnValuesShown() {
    FollowReductionEdit();
}

// Gives the shown text of a raw value; the scales for inertia and reduction must stay the inverse
// of those in OnCalculate's fields.
std::string CPP_GainsCalc::FormatValue(const Binding& binding, uint32_t raw) const {
    switch (binding.control) {
        case IDC_GC_LOOP: {
            const auto it = loopTexts_.find(raw);
            // A loop value missing from the list leaves the text already shown in place.
            return it != loopTexts_.end() ? it->second : GetItemText(IDC_GC_LOOP);
        }
        case IDC_GC_INERTIA:
            return InertiaText(raw, const_cast<CPP_GainsCalc*>(this)->Drive().State().relativeInertia);
        case IDC_GC_REDUCTION:
            // Raw 250 shows as "0.250".
            return Format("%.3f", static_cast<double>(raw) / 1000.0);
        case IDC_GC_MOTOR_INERTIA:
            // The motor kind decides the scale: raw 150 shows as "1.50" for kind 3 and as "1500"
            // for the others.
            return const_cast<CPP_GainsCalc*>(this)->Drive().Identity().motorKind3
                       ? Format("%.2f", static_cast<double>(raw) * 0.01)
                       : Format("%.0f", static_cast<double>(raw) * 10.0);
        case IDC_GC_RESONANCE:
            return std::to_string(raw);
        default:
            return DrivePage::FormatValue(binding, raw);
    }
}

// Cancel is shown and the sheet is held just as long as an edit lasts. When it ends, the focus is
// dropped from the page.
void CPP_GainsCalc::OnEditChanged(bool editing) {
    sheet_.ShowButton(CPS_Osc::IDC_CANCEL, editing);
    HoldOscSheet(sheet_, editing);
    if (!editing) platform::ui::DropFocus(Wx());
}

void CPP_GainsCalc::OnSliderReleased() {
    const auto* slider = ItemAs<wxSlider>(IDC_GC_REDUCTION_SLIDER);
    if (slider == nullptr || following_) return;
    // Setting the text raises the edit's text event, which calls FollowReductionEdit. The flag
    // makes that call return at once, so the slider is not set again from its own value.
    following_ = true;
    // The edit's change starts the edit as a typed one would.
    SetItemText(IDC_GC_REDUCTION, Format("%.3f", slider->GetValue() / 1000.0));
    following_ = false;
}

// Text that is not a number leaves the slider where it is, so a half-typed entry does not make it
// jump.
void CPP_GainsCalc::FollowReductionEdit() {
    auto* slider = ItemAs<wxSlider>(IDC_GC_REDUCTION_SLIDER);
    if (slider == nullptr || following_) return;
    const std::optional<double> typed = drive::ParseFieldNumber(GetItemText(IDC_GC_REDUCTION));
    if (!typed) return;
    // The slider stops at its ends while the edit keeps what was typed: "1.5" gives 1500, clamped
    // to 1000, and "0.2509" is cut to 250.
    const double position = std::clamp(std::trunc(*typed * 1000.0), 0.0, 1000.0);
    following_ = true;
    if (slider->GetValue() != static_cast<int>(position)) slider->SetValue(static_cast<int>(position));
    following_ = false;
}

// Returns true only when the values were written and the command was started. Each failing path
// enables Calculate again before it returns.
bool CPP_GainsCalc::OnCalculate() {
    drive::CQd& qd = Drive();
    EnableItem(IDC_GC_CALCULATE, false);
    std::vector<WriteSlot> slots;
    std::vector<std::string> names;
    std::string skipped;
    // Slots and names grow together, so names[i] always describes slots[i] in the error reports
    // below.
    auto add = [&](const std::string& variable, uint32_t value, const char* name) {
        WriteSlot slot;
        slot.name = variable;
        slot.value = value;
        slot.errorText = std::string("Error writing ") + name;
        slot.caption = kTitle;
        slots.push_back(slot);
        names.emplace_back(name);
    };
    for (size_t i = 0; i < std::size(kChoices); ++i) {
        const size_t row = kFirstChoiceRow + i;
        if (!Present(row)) continue;
        const Binding& b = Bindings()[row];
        const auto* combo = ItemAs<wxComboBox>(b.control);
        const int selection = combo != nullptr ? combo->GetSelection() : -1;
        // An option without a valid selection does not stop the calculation. Its label is
        // collected, the other values are still written, and the user is told afterwards.
        if (selection < 0 || static_cast<size_t>(selection) >= b.choices.size()) {
            skipped += '\n';
            skipped += GetItemText(kChoices[i].label);
            continue;
        }
        add(b.variable, b.choices[static_cast<size_t>(selection)].second, kChoices[i].name);
    }
    // A drive without a reduction factor gets none: writing it would fail every calculation. The
    // typed numbers are checked against their items before anything is written.
    std::vector<drive::ui::NumberField> typed;
    // Runs parallel to typed: the index of a refused field picks the control that gets the focus,
    // so both must be pushed together.
    std::vector<int> typedControls;
    if (Present(kInertiaRow)) {
        typed.push_back(InertiaField(GetItemText(IDC_GC_INERTIA), qd.State().relativeInertia));
        typedControls.push_back(IDC_GC_INERTIA);
    }
    if (Present(kReductionRow)) {
        drive::ui::NumberField field;
        field.label = "Reduction factor";
        field.text = GetItemText(IDC_GC_REDUCTION);
        field.variable = "Estimated_Inertia_Reduction";
        // One raw step is a thousandth, so "0.25" is written as 250.
        field.scale = 0.001;
        field.minimum = 0;
        typed.push_back(std::move(field));
        typedControls.push_back(IDC_GC_REDUCTION);
    }
    if (Present(kResonanceRow)) {
        drive::ui::NumberField field;
        field.label = "Resonance frequency";
        field.text = GetItemText(IDC_GC_RESONANCE);
        field.variable = "Estimated_Resonance_Frequency";
        field.whole = true;
        field.minimum = 0;
        typed.push_back(std::move(field));
        typedControls.push_back(IDC_GC_RESONANCE);
    }
    std::vector<uint32_t> values;
    int refused = -1;
    // A refusal here leaves the drive untouched, as nothing has been written yet, not even the
    // combo choices. On success values[i] belongs to typed[i].
    if (!drive::ui::CheckBeforeRun(qd, Wx(), typed, values, kTitle, &refused)) {
        if (refused >= 0) FocusItem(typedControls[static_cast<size_t>(refused)]);
        EnableItem(IDC_GC_CALCULATE, true);
        return false;
    }
    for (size_t i = 0; i < typed.size(); ++i)
        add(typed[i].variable, values[i],
            typed[i].variable == "Estimated_Inertia"             ? "EstimatedInertia"
            : typed[i].variable == "Estimated_Inertia_Reduction" ? "InertiaReductionFactor"
                                                                 : "EstimatedResonanceFrequency");
    // All slots go in one call, and each comes back with its own result. The qualified name calls
    // the base class's version directly, past any override.
    if (!slots.empty()) DrivePage::WriteValues(slots);
    for (size_t i = 0; i < slots.size(); ++i) {
        // Only the first failed slot is reported, because the loop returns after it. The command
        // is then not started, though other slots may have been written.
        if (slots[i].result == 0) continue;
        // The edit stays: what the user typed is not lost.
        if (slots[i].exchange != 0) {
            // Failed as a whole: no single value is to blame.
            drive::CDriveErrorReport report = slots[i].report.value_or(drive::CDriveErrorReport{});
            report.text = "Error writing parameters";
            report.caption = kTitle;
            report.severity = drive::kSeverityError;
            drive::ui::ReportDriveError(qd, report);
        } else if (slots[i].report)
            drive::ui::ReportDriveError(qd, *slots[i].report);
        else
            drive::ui::ReportDriveError(qd, "Error writing " + names[i], drive::kSeverityError, kTitle);
        EnableItem(IDC_GC_CALCULATE, true);
        return false;
    }
    // Editing ends only once every slot has succeeded; from then on Tick may refresh the fields.
    EndEditing();
    if (!skipped.empty())
        platform::Prompts().MessageBox("Not written, no choice made:" + skipped, kTitle,
                                       platform::MB_OK | platform::MB_ICONINFORMATION);
    // Marked before the command starts, and it stays so when the start fails, since the values are
    // in the drive by then.
    sheet_.SetParametersWritten(true);
    if (!StartRun("SYS_CV_TN_FACTORY_LOOP", &RunGainsCalculation)) {
        EnableItem(IDC_GC_CALCULATE, true);
        return false;
    }
    return true;
}

// Disables both buttons at once instead of at the next tick; from there Tick keeps them disabled
// while the worker runs. When the start fails, the buttons are left as they were.
bool CPP_GainsCalc::StartRun(const char* command, CPageCommand::Body body) {
    if (!command_.Start(Drive(), worker_, command, body, strip_)) return false;
    EnableItem(IDC_GC_CALCULATE, false);
    EnableItem(IDC_GC_DEFAULTS, false);
    return true;
}

// Does not look whether a run is going; the end request is made in either case, through DriveCall
// as in OnDestroy.
void CPP_GainsCalc::OnEnd() {
    drive::CQd& qd = Drive();
    drive::ui::DriveCall(qd, Wx()).Run([&] { return static_cast<int>(drive::EndTuningMove(qd, worker_)); });
}

void CPP_GainsCalc::OnDefaults() {
    // Writes none of the page's values first. Its command name differs from the one Tick compares
    // with, so the fields are refreshed without skipped ticks when it ends.
    StartRun("SYS_CV_TN_FACTORY_LOOP_TUNING", &RunGainsDefaults);
}

}  // namespace scope
