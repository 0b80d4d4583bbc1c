/*
 * Builds a page of four preset choices, shows the drive's loop configuration and auto-tuning state
 * beside them, and writes changed choices to the drive. One preset table feeds both the binding
 * rows and the write, so row numbers tie table, bindings and readings together. The write sends
 * the differing values as one batch, puts accepted ones back when another is refused, and on
 * success gives the drive its inertia again and ends the edit. Ticks refresh the display, except
 * for the two that follow a successful write.
 */
#include "scope/TuningConfigurationPage.h"

#include <cstdio>
#include <vector>

#include <wx/combobox.h>

#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "platform/Prompt.h"
#include "platform/ui/Controls.h"
#include "scope/OscSheet.h"

namespace scope {

using drive::ui::Binding;
using drive::ui::BindingKind;
using platform::ui::ControlKind;
using platform::ui::DluRect;
namespace st = platform::ui::style;

namespace {

// The presets in the order of their rows (after the loop configuration's).
struct Preset {
    const char* variable;
    // Name of the list that TuningList looks up. WriteValues takes the combo's selection as an
    // index into that list, so both must keep the same order.
    const char* list;
    int control;
    // Goes into the binding's hides list, and its text names the preset in the message about
    // missing choices.
    int label;
};
constexpr Preset kPresets[] = {
    {"TO_SpeedResponse", "TuningOscSpeedResponse", CPP_TuningConfiguration::IDC_TC_SPEED_RESPONSE,
     CPP_TuningConfiguration::IDC_TC_SPEED_RESPONSE_LABEL},
    {"TO_Stiffness", "TuningOscStiffness", CPP_TuningConfiguration::IDC_TC_STIFFNESS,
     CPP_TuningConfiguration::IDC_TC_STIFFNESS_LABEL},
    {"TO_Filtro1", "TuningOscFiltro1", CPP_TuningConfiguration::IDC_TC_FILTER1,
     CPP_TuningConfiguration::IDC_TC_FILTER1_LABEL},
    {"TO_Filtro2", "TuningOscFiltro2", CPP_TuningConfiguration::IDC_TC_FILTER2,
     CPP_TuningConfiguration::IDC_TC_FILTER2_LABEL},
};
// Row 0 is the loop configuration, so kPresets[i] sits at row 1 + i: the stiffness, kPresets[1],
// is row 2.
constexpr size_t kFirstPresetRow = 1;
// The state follows the four presets, at 1 + 4 = 5. A preset added to the table moves it, so this
// number has to change along with kPresets.
constexpr size_t kAutotuningRow = 5;

// The first step names the tabs where that drive estimates: a drive without system commands has
// no current loop tab, and estimates its inertia on the motion tab.
std::string EstimateStep(bool systemManager) {
    return systemManager
               ? "1. Estimate RL in Tuning current tab and the moment of inertia in Inertia estimator tab"
               : "1. Estimate the moment of inertia in Tuning motion tab";
}

// Controls that a binding or a handler refers to carry their own id, while plain text and the
// frame use -1. The status strip is added at 160, ten units below the group box, which ends at 50
// + 100 = 150.
std::vector<platform::ui::ControlSpec> PageControls(bool systemManager) {
    using C = CPP_TuningConfiguration;
    std::vector<platform::ui::ControlSpec> specs = {
        {-1, ControlKind::Static, EstimateStep(systemManager), 0, DluRect{7, 6, 380, 8}},
        {-1, ControlKind::Static, "2. According to your needs, change tuning configurations below", 0,
         DluRect{7, 16, 380, 8}},
        {-1, ControlKind::Static, "3. If necessary, improve the tuning changing Loops settings", 0,
         DluRect{7, 26, 380, 8}},
        {-1, ControlKind::Static, "4. Test the tuning using the Function generator", 0,
         DluRect{7, 36, 380, 8}},
        {-1, ControlKind::GroupBox, "Configurations:", 0, DluRect{7, 50, 300, 100}},
        {C::IDC_TC_LOOP_LABEL, ControlKind::Static, "Loop:", 0, DluRect{14, 64, 90, 8}},
        {C::IDC_TC_LOOP, ControlKind::Edit, "", st::ReadOnly, DluRect{106, 62, 190, 12}},
        {C::IDC_TC_SPEED_RESPONSE_LABEL, ControlKind::Static, "Dynamic response:", 0, DluRect{14, 82, 90, 8}},
        {C::IDC_TC_SPEED_RESPONSE, ControlKind::Combo, "", st::DropList, DluRect{106, 80, 190, 60}},
        {C::IDC_TC_STIFFNESS_LABEL, ControlKind::Static, "Stiffness:", 0, DluRect{14, 98, 90, 8}},
        {C::IDC_TC_STIFFNESS, ControlKind::Combo, "", st::DropList, DluRect{106, 96, 190, 60}},
        {C::IDC_TC_FILTER1_LABEL, ControlKind::Static, "Velocity loop filter 1:", 0, DluRect{14, 114, 90, 8}},
        {C::IDC_TC_FILTER1, ControlKind::Combo, "", st::DropList, DluRect{106, 112, 190, 60}},
        {C::IDC_TC_FILTER2_LABEL, ControlKind::Static, "Velocity loop filter 2:", 0, DluRect{14, 130, 90, 8}},
        {C::IDC_TC_FILTER2, ControlKind::Combo, "", st::DropList, DluRect{106, 128, 190, 60}},
        {C::IDC_TC_END, ControlKind::Button, "End actual\ntuning command", 0, DluRect{316, 56, 70, 24}},
        {C::IDC_TC_AUTOTUNING, ControlKind::Static, "", st::Hidden, DluRect{316, 90, 10, 8}},
    };
    CTuningStatusStrip::AddControls(specs, 160);
    return specs;
}

// The order of the rows is a contract with kFirstPresetRow and kAutotuningRow: loop first, then
// the presets in table order, then the state. All rows are optional, so code that uses one by
// number asks Present first.
std::vector<Binding> PageBindings(drive::CQd& qd) {
    std::vector<Binding> rows;
    Binding loop;
    loop.control = CPP_TuningConfiguration::IDC_TC_LOOP;
    loop.variable = "LoopConfiguration";
    loop.kind = BindingKind::Display;
    loop.optional = true;
    loop.hides = {CPP_TuningConfiguration::IDC_TC_LOOP_LABEL};
    rows.push_back(loop);
    for (const Preset& p : kPresets) {
        Binding b;
        b.control = p.control;
        b.variable = p.variable;
        b.kind = BindingKind::Choice;
        b.optional = true;
        b.hides = {p.label};
        b.choices = TuningList(qd, p.list);
        rows.push_back(b);
    }
    Binding state;
    state.control = CPP_TuningConfiguration::IDC_TC_AUTOTUNING;
    state.variable = "Autotuning_State";
    state.kind = BindingKind::Display;
    state.optional = true;
    rows.push_back(state);
    return rows;
}

// The format must take one unsigned and one string, in that order. With "Error 0x%x writing %s",
// 26 and TO_Stiffness the text is "Error 0x1a writing TO_Stiffness"; anything beyond 255
// characters is cut.
std::string Hex(const char* format, int32_t code, const std::string& name) {
    char text[256];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(code), name.c_str());
    return text;
}

}  // namespace

CPP_TuningConfiguration::CPP_TuningConfiguration(drive::CQd& qd, CPS_Osc& sheet)
    : CTuningPage(kTitle, PageControls(qd.Identity().systemManager), PageBindings(qd), qd,
                  "Tunova.chm::/ID_PAG_TuningConfiguration.html", TuningCycles(), sheet, false) {
    // The lists pair a title with a value, but the display needs the reverse, so the maps are
    // keyed by value. If a list names a value twice, the later title stays.
    for (const auto& [title, value] : TuningList(qd, "TuningOscLoop")) loopTexts_[value] = title;
    for (const auto& [title, value] : TuningList(qd, "AutotuningState")) autotuningTexts_[value] = title;
}

bool CPP_TuningConfiguration::OnInitDialog() {
    // The base comes first and its failure ends the set-up, so the strip and the button's handler
    // are attached only to a dialog that came up.
    if (!DrivePage::OnInitDialog()) return false;
    strip_.Create(*this);
    OnCommand(IDC_TC_END, platform::ui::Notify::Clicked, [this] { OnEndTuningCommand(); });
    return true;
}

void CPP_TuningConfiguration::Tick() {
    if (!IsCreated()) return;
    // After a write the group brings the drive's new values first.
    if (skipTicks_ > 0) {
        // WriteValues sets the count to 2, so two ticks leave the controls and the strip alone and
        // the third refreshes them again.
        --skipTicks_;
        return;
    }
    RefreshControls();
    drive::CQd& qd = Drive();
    strip_.Refresh(qd);
    if (Present(kAutotuningRow)) {
        const auto reading = Reading(kAutotuningRow);
        if (reading.status == drive::kCellValid) {
            const auto it = autotuningTexts_.find(reading.value);
            // A state missing from the list, or listed with an empty title, leaves the information
            // line as it stands.
            if (it != autotuningTexts_.end() && !it->second.empty()) strip_.SetInformation(it->second);
        }
    }
}

std::string CPP_TuningConfiguration::FormatValue(const Binding& binding, uint32_t raw) const {
    // Only the loop field is translated here; the presets and the auto-tuning state are left to
    // the base.
    if (binding.control == IDC_TC_LOOP) {
        const auto it = loopTexts_.find(raw);
        // A configuration the list does not name leaves the field as it was.
        return it != loopTexts_.end() ? it->second : GetItemText(IDC_TC_LOOP);
    }
    return DrivePage::FormatValue(binding, raw);
}

void CPP_TuningConfiguration::OnEditChanged(bool editing) {
    sheet_.ShowButton(CPS_Osc::IDC_WRITE, editing);
    sheet_.ShowButton(CPS_Osc::IDC_CANCEL, editing);
    // The button belongs to the sheet, not to the page, so its caption has to go back to "Write"
    // when the edit ends. A sheet that is no longer alive, or has no such button, is passed over.
    if (wxWindow* write = sheet_.IsAlive() ? sheet_.Wx()->FindWindow(CPS_Osc::IDC_WRITE) : nullptr)
        write->SetLabel(editing ? "Recalc" : "Write");
    HoldOscSheet(sheet_, editing);
    if (!editing) platform::ui::DropFocus(Wx());
}

// Returns false for success and failure alike: WriteValues has by then reported its errors and, on
// success, ended the edit, so its result is not needed here.
bool CPP_TuningConfiguration::OnBeforeWrite(const drive::WritePlan& plan) {
    (void)plan;
    // The batch is this page's own: only what changed, put back when the drive refuses a part.
    WriteValues();
    return false;
}

// Works in stages: collect the changed presets, write them as one batch, then either report a
// failure and leave the edit open, or renew the inertia, mark the configuration as changed and end
// the edit. The vectors slots and old grow together, so old[i] is the value to restore for
// slots[i]; a step that adds to one must add to the other.
bool CPP_TuningConfiguration::WriteValues() {
    drive::CQd& qd = Drive();
    std::vector<WriteSlot> slots;
    std::vector<uint32_t> old;
    std::string skipped;
    for (size_t i = 0; i < std::size(kPresets); ++i) {
        const size_t row = kFirstPresetRow + i;
        if (!Present(row)) continue;
        const Binding& b = Bindings()[row];
        const auto* combo = ItemAs<wxComboBox>(b.control);
        // A missing combo counts as no choice, the same -1 that wxComboBox gives when nothing is
        // selected.
        const int selection = combo != nullptr ? combo->GetSelection() : -1;
        if (selection < 0 || static_cast<size_t>(selection) >= b.choices.size()) {
            // Nothing chosen: nothing to write for it, and the user is told.
            skipped += '\n';
            skipped += GetItemText(kPresets[i].label);
            continue;
        }
        const uint32_t value = b.choices[static_cast<size_t>(selection)].second;
        const auto reading = Reading(row);
        // A preset that already holds the chosen value is left out of the batch. One whose last
        // reading is not valid is written even if the numbers match, since the match then proves
        // nothing.
        if (reading.status == drive::kCellValid && reading.value == value) continue;
        WriteSlot slot;
        slot.name = b.variable;
        slot.value = value;
        slot.errorText = "Error writing " + b.variable;
        slot.caption = kTitle;
        slots.push_back(slot);
        old.push_back(reading.value);
    }
    if (!slots.empty()) {
        DrivePage::WriteValues(slots);
        // The first slot's exchange code is taken for the whole batch, whereas the result codes
        // below are judged slot by slot.
        if (slots.front().exchange != 0) {
            // Nothing is known of what the drive took: the edit stays for the user to try again.
            drive::CDriveErrorReport report = slots.front().report.value_or(drive::CDriveErrorReport{});
            char text[64];
            std::snprintf(text, sizeof text, "Error %d writing data", slots.front().exchange);
            report.text = text;
            report.caption = kTitle;
            report.severity = drive::kSeverityError;
            drive::ui::ReportDriveError(qd, report);
            return false;
        }
        // The value slots.size() stands for no failure. With results 0, 5 and 7 the loop stops at
        // failed = 1, so only the first refusal is reported.
        size_t failed = slots.size();
        for (size_t i = 0; i < slots.size() && failed == slots.size(); ++i)
            if (slots[i].result != 0) failed = i;
        if (failed < slots.size()) {
            // The drive's description of the refusal, composed where the write ran, as the details.
            drive::CDriveErrorReport report = slots[failed].report.value_or(drive::CDriveErrorReport{});
            report.text = Hex("Error 0x%x writing %s", slots[failed].result, slots[failed].name);
            report.caption = kTitle;
            report.severity = drive::kSeverityError;
            drive::ui::ReportDriveError(qd, report);
            // What the drive took goes back to what it held.
            std::vector<WriteSlot> back;
            for (size_t i = 0; i < slots.size(); ++i) {
                // Only accepted slots are restored. With results 0, 5 and 0 the first and third go
                // back to old[0] and old[2], and the refused one is not written again.
                if (slots[i].result != 0) continue;
                WriteSlot slot;
                slot.name = slots[i].name;
                slot.value = old[i];
                slot.errorText = "Error writing " + slot.name;
                slot.caption = kTitle;
                back.push_back(slot);
            }
            if (!back.empty()) {
                DrivePage::WriteValues(back);
                std::string lost;
                // Each value that could not be restored adds a line of its own, so one message
                // covers them all.
                for (const WriteSlot& slot : back)
                    if (slot.result != 0) lost += '\n' + Hex("Error 0x%x writing %s", slot.result, slot.name);
                if (!lost.empty())
                    drive::ui::ReportDriveError(qd, "The old values could not all be written back:" + lost,
                                                drive::kSeverityError, kTitle);
            }
            // EndEditing is not reached on this path, so the page stays in its edit state even
            // when the old values all went back.
            return false;
        }
        // The drive recalculates its loops from the inertia it uses: it is given it again.
        uint32_t inertia = 0;
        drive::ui::DriveCall call(qd, Wx());
        // A failed read returns its code and skips the write, so the initial 0 is not sent as the
        // inertia. A failure here is reported, but it neither undoes the batch nor keeps the edit
        // open.
        const int code = call.Run([&] {
            const int read = qd.ReadCell("Used_Inertia", &inertia);
            return read != 0 ? read : qd.WriteCell("Used_Inertia", inertia);
        });
        if (code != 0)
            drive::ui::ReportDriveError(call, Hex("Error 0x%x writing %s", code, "Used_Inertia"),
                                        drive::kSeverityError, kTitle);
    }
    if (!skipped.empty())
        platform::Prompts().MessageBox("Not written, no choice made:" + skipped, kTitle,
                                       platform::MB_OK | platform::MB_ICONINFORMATION);
    qd.Operations().parametersModified = true;
    if (qd.IsHostMode()) {
        // The tool that runs this program is told its configuration changed.
        const auto lock = qd.LockPeerState();
        // The flag is set while the peer state is locked; the lock ends with this block, before
        // the sheet is touched.
        qd.PeerLink().m_configurationChanged = true;
    }
    sheet_.SetParametersWritten(true);
    EndEditing();
    // What the drive holds now, before the refresh shows it (the next two ticks are skipped).
    if (!slots.empty()) ReadAll();
    skipTicks_ = 2;
    return true;
}

void CPP_TuningConfiguration::OnEndTuningCommand() {
    drive::CQd& qd = Drive();
    // StopTuning answers with a bool, while the other calls give Run a code where 0 is success,
    // hence the turn from true to 0.
    drive::ui::DriveCall(qd, Wx()).Run([&] { return qd.StopTuning() ? 0 : 1; });
}

}  // namespace scope
