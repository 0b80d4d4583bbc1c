/*
 * Defines the tabs of the regulator setup window: their controls, the description section behind
 * each grid and the commands their buttons send. Grid pages take rows, refresh and writing from
 * CXulGridPage; access pages add buttons and a rule that locks rows and buttons, and the control
 * page adds a mode list through LeadingCells() and ExtraWrites(). The tuning page has no grid, so
 * it checks and writes its two times itself, and two of its buttons send their command only after
 * that succeeds. Pages with cells of their own stop the refresh in their destructors, before those
 * cells go.
 */
#include "regulator/XulPages.h"

#include <utility>

#include <wx/combobox.h>
#include <wx/event.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/DrivePage.h"
#include "foundation/Authorizations.h"
#include "platform/StringHelpers.h"

namespace regulator {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DluRect;
namespace st = platform::ui::style;
using Resizer = controls::CDlgItemResizer;

namespace {

constexpr uint32_t kStretch = Resizer::kStretchHorz | Resizer::kStretchVert;
constexpr uint32_t kLeftBottom = Resizer::kLeft | Resizer::kBottom;
// The grid of a page with a row of buttons below it, and of a page that has only the grid.
constexpr DluRect kGridAboveButtons{4, 4, 319, 184};
// The page is 327 by 212 units, so this grid leaves 4 free on the right (4 + 319 = 323) and below
// (4 + 204 = 208). The grid above ends at 188 to make room for buttons at 192.
constexpr DluRect kWholeGrid{4, 4, 319, 204};

// The id must equal gridId in the page's options, because CXulGridPage::OnInitDialog() finds this
// placeholder by it.
std::vector<ControlSpec> GridOnly(int grid) {
    return {{grid, ControlKind::Custom, "", st::Border, kWholeGrid}};
}

CXulGridPage::Options GridOptions(const char* node, int grid, bool setsWritten = true,
                                  bool showOnly = false) {
    CXulGridPage::Options options;
    options.node = node;
    options.gridId = grid;
    options.setsWritten = setsWritten;
    options.showOnly = showOnly;
    return options;
}

}  // namespace

int RunSystemCommand(drive::CQd& qd, wxWindow* parent, const std::string& command) {
    return drive::ui::DriveCall(qd, parent).Run([&] {
        // Any result other than 0 becomes 1, so the command's own code does not leave this
        // function.
        return qd.SystemManager().ExecuteCommand(command, 0, 0, false) != 0 ? 1 : 0;
    });
}

// ---------------------------------------------------------------- access pages

CXulAccessPage::CXulAccessPage(std::string caption, std::vector<ControlSpec> controls, CXulSetupOwner& owner,
                               Options options, std::string condition, std::vector<Command> commands)
    : CXulGridPage(std::move(caption), std::move(controls), kXulPageSize, owner, std::move(options)),
      condition_(std::move(condition)),
      commands_(std::move(commands)) {}

bool CXulAccessPage::OnInitDialog() {
    if (!CXulGridPage::OnInitDialog()) return false;
    for (const Command& c : commands_) {
        Anchor(c.button, kLeftBottom);
        // The handler holds its own copy of the command text and does not depend on the loop's
        // reference.
        OnCommand(c.button, platform::ui::Notify::Clicked,
                  [this, command = c.command] { RunSystemCommand(Drive(), Owner().Window(), command); });
    }
    // Comes last, because the rule needs both the buttons and the rows the grid has just built.
    ApplyAccess();
    return true;
}

bool CXulAccessPage::AccessGranted() const {
    return foundation::GetAuthorizations().CheckCondition(condition_, nullptr);
}

void CXulAccessPage::ApplyAccess() {
    // The window can ask for the rule again at other times, so a page without a window has to be
    // passed over.
    if (!IsAlive()) return;
    const bool granted = AccessGranted();
    // A button with ruled false keeps the state it was created with, whatever the access.
    for (const Command& c : commands_)
        if (c.ruled) EnableItem(c.button, granted);
    CParamGrid& grid = Grid();
    // A variable the drive does not write stays read-only whoever the user is.
    for (size_t i = 0; i < grid.RowCount(); ++i) {
        ParamRow& row = grid.Row(i);
        // The two flags are opposites: a granted user on a writable row gives true and false; if
        // either condition fails they are false and true.
        grid.SetRowEditable(row, granted && row.writable, !granted || !row.writable);
    }
    grid.Redraw();
}

// Row writes here do not set the window's written flag, as setsWritten is false. The grid's id has
// to be the same in the control list and in the options.
CPP_XulFactory::CPP_XulFactory(CXulSetupOwner& owner)
    : CXulAccessPage("Xul",
                     {{IDC_XUL_FACTORY_GRID, ControlKind::Custom, "", st::Border, kGridAboveButtons},
                      {IDC_XUL_SAVE_FACTORY, ControlKind::Button, "Save factory", 0, DluRect{4, 192, 80, 14}},
                      {IDC_XUL_SAVE_HW_INFO, ControlKind::Button, "Save hardware info", st::Disabled,
                       DluRect{88, 192, 90, 14}}},
                     owner, GridOptions("Extra\\Xul", IDC_XUL_FACTORY_GRID, false), "F",
                     {{IDC_XUL_SAVE_FACTORY, "SYS_CV_EE_SAVE_FACTORY", true},
                      // Created disabled; nothing of the page enables it.
                      {IDC_XUL_SAVE_HW_INFO, "SYS_CV_EE_SAVE_HW_INFO", false}}) {}

// Both buttons are ruled, so without access they are disabled together with the rows. As on the
// factory page, row writes leave the window's written flag alone.
CPP_XulAlternator::CPP_XulAlternator(CXulSetupOwner& owner)
    : CXulAccessPage("Alternator",
                     {{IDC_XUL_ALTERNATOR_GRID, ControlKind::Custom, "", st::Border, kGridAboveButtons},
                      {IDC_XUL_RECALC_USER, ControlKind::Button, "Recalculate user parameters", 0,
                       DluRect{4, 192, 120, 14}},
                      {IDC_XUL_DELETE_ALTERNATOR, ControlKind::Button, "Delete alternator data", 0,
                       DluRect{128, 192, 100, 14}}},
                     owner, GridOptions("Extra\\Alternator", IDC_XUL_ALTERNATOR_GRID, false), "I",
                     {{IDC_XUL_RECALC_USER, "SYS_CV_EE_RESTORE_MOTOR", true},
                      {IDC_XUL_DELETE_ALTERNATOR, "SYS_CV_EE_RESTORE_NO_MOTOR", true}}) {}

// ---------------------------------------------------------------- Control

namespace {

// Lies inside the Filter box, which spans 4 to 323 across and 38 to 210 down: the grid runs from
// 10 to 317 and from 48 to 204, 6 units short of the right and lower edges.
constexpr DluRect kControlGrid{10, 48, 307, 156};

}  // namespace

CPP_XulControl::CPP_XulControl(CXulSetupOwner& owner)
    : CXulGridPage(
          "Control",
          {{IDC_XUL_CONTROL_MODE_GROUP, ControlKind::GroupBox, "ControlMode", 0, DluRect{4, 2, 319, 32}},
           {IDC_XUL_CONTROL_MODE, ControlKind::Combo, "", st::Sort, DluRect{12, 14, 160, 100}},
           {IDC_XUL_FILTER_GROUP, ControlKind::GroupBox, "Filter", 0, DluRect{4, 38, 319, 172}},
           {IDC_XUL_CONTROL_GRID, ControlKind::Custom, "", st::Border, kControlGrid}},
          kXulPageSize, owner, GridOptions("Extra\\Control", IDC_XUL_CONTROL_GRID)) {}

// modeCell_ belongs to this class and is gone before the base destructors run, so the refresh has
// to stop here.
CPP_XulControl::~CPP_XulControl() {
    StopRefresh();
}

bool CPP_XulControl::OnInitDialog() {
    drive::CQd& qd = Drive();
    modeName_ = qd.State().controlModeCell;
    modes_ = qd.State().controlModeTexts;
    uint8_t isSigned = 0;
    uint32_t size = 0;
    // Name, size and sign must be settled before Create() asks for the cells, since LeadingCells()
    // passes them on. An empty name or a failed query leaves the mode unknown: the list is
    // disabled, and the mode is neither read nor written.
    modeKnown_ = !modeName_.empty() && qd.GetCellInfo(modeName_, &isSigned, &size, nullptr) == 0;
    modeSize_ = size;
    modeSigned_ = isSigned != 0;
    if (!modeKnown_) modeCell_.Set(0, drive::kCellNonexistent);
    if (!CXulGridPage::OnInitDialog()) return false;
    if (auto* combo = ItemAs<wxComboBox>(IDC_XUL_CONTROL_MODE)) {
        combo->Clear();
        // The list is created sorted, so an entry's position says nothing about its value.
        // SelectedMode() therefore goes back from the text to the value.
        for (const auto& [value, text] : modes_) combo->Append(wxString::FromUTF8(text));
        combo->Enable(modeKnown_);
        // Opening the list starts the edit, as does a choice made with the keys.
        combo->Bind(wxEVT_COMBOBOX_DROPDOWN, [this](wxCommandEvent& event) {
            event.Skip();
            StartEdit(true);
        });
    }
    OnCommand(IDC_XUL_CONTROL_MODE, platform::ui::Notify::SelChanged, [this] { StartEdit(true); });
    Anchor(IDC_XUL_CONTROL_MODE_GROUP, Resizer::kStretchHorz);
    Anchor(IDC_XUL_FILTER_GROUP, kStretch);
    return true;
}

std::vector<CellRead> CPP_XulControl::LeadingCells() {
    if (!modeKnown_) return {};
    // The table refers to modeCell_ itself, so the panel's readings arrive in the cell that
    // RefreshValues() reads.
    return {{modeName_, &modeCell_, modeSize_, modeSigned_}};
}

std::optional<int32_t> CPP_XulControl::SelectedMode() const {
    const auto* combo = ItemAs<wxComboBox>(IDC_XUL_CONTROL_MODE);
    // Text that was typed and matches no selected entry counts as no mode at all. ExtraWrites()
    // then reports the field as skipped.
    if (combo == nullptr || combo->GetSelection() == wxNOT_FOUND) return std::nullopt;
    const std::string text = combo->GetString(static_cast<unsigned>(combo->GetSelection())).utf8_string();
    for (const auto& [value, name] : modes_)
        if (name == text) return value;
    return std::nullopt;
}

void CPP_XulControl::RefreshValues() {
    CXulGridPage::RefreshValues();
    auto* combo = ItemAs<wxComboBox>(IDC_XUL_CONTROL_MODE);
    const engine::CCellHolder::Reading reading = modeCell_.Read();
    // A list that has the focus is left alone, so a tick does not change the choice under the
    // user's hand. Without a valid reading the last selection stays.
    if (combo == nullptr || combo->HasFocus() || reading.status != drive::kCellValid) return;
    const auto value = static_cast<int32_t>(ItemValue(reading.value, modeSize_, modeSigned_));
    // If the selection already stands for the drive's value it is not set again.
    if (const std::optional<int32_t> selected = SelectedMode(); selected && *selected == value) return;
    const auto named = modes_.find(value);
    // A value the description has no text for leaves the selection as it is.
    if (named == modes_.end()) return;
    // The first entry, from the top, whose text begins with the mode's name.
    for (unsigned i = 0; i < combo->GetCount(); ++i)
        if (combo->GetString(i).utf8_string().rfind(named->second, 0) == 0) {
            combo->SetSelection(static_cast<int>(i));
            return;
        }
}

std::vector<BatchWrite> CPP_XulControl::ExtraWrites(std::vector<std::string>& skipped) {
    // A mode the drive does not know is not the user's omission, so it is left out without an
    // entry in skipped.
    if (!modeKnown_) return {};
    const std::optional<int32_t> mode = SelectedMode();
    if (!mode) {
        // A typed text that selects no entry writes nothing.
        skipped.push_back("ControlMode");
        return {};
    }
    const auto value = static_cast<uint32_t>(*mode);
    // Only the value changes. The status is handed back as it was, so a cell that was not valid
    // does not become valid here.
    modeCell_.Set(value, modeCell_.Status());
    return {{modeName_, value}};
}

// ---------------------------------------------------------------- Regulator, Diagnostic

CPP_XulRegulator::CPP_XulRegulator(CXulSetupOwner& owner)
    : CXulGridPage("Regulator", GridOnly(IDC_XUL_REGULATOR_GRID), kXulPageSize, owner,
                   GridOptions("Extra\\Regulator", IDC_XUL_REGULATOR_GRID)) {}

// The last two options mean that writes do not set the written flag and that the page is
// show-only: its rows refresh at every tick, and Write() sends nothing.
CPP_XulDiagnostic::CPP_XulDiagnostic(CXulSetupOwner& owner)
    : CXulGridPage("Diagnostic", GridOnly(IDC_XUL_DIAGNOSTIC_GRID), kXulPageSize, owner,
                   GridOptions("Extra\\Diagnostic", IDC_XUL_DIAGNOSTIC_GRID, false, true)) {}

// ---------------------------------------------------------------- Tuning

CPP_XulTuning::CPP_XulTuning(CXulSetupOwner& owner)
    : CXulPage(
          "Tuning",
          {{IDC_XUL_TUNING_RATED_LABEL, ControlKind::Static, "Rated response time:", 0,
            DluRect{10, 14, 170, 8}},
           {IDC_XUL_TUNING_RATED, ControlKind::Edit, "", st::Border | st::Number, DluRect{186, 12, 60, 12}},
           {IDC_XUL_TUNING_MIN_LABEL, ControlKind::Static, "Minimum response time:", 0,
            DluRect{10, 34, 170, 8}},
           {IDC_XUL_TUNING_MIN, ControlKind::Edit, "", st::Border | st::Number, DluRect{186, 32, 60, 12}},
           {IDC_XUL_TUNING_DEFAULT, ControlKind::Button, "Set loop and tuning option at default", 0,
            DluRect{4, 156, 150, 14}},
           {IDC_XUL_TUNING_LOOP, ControlKind::Button, "Recalculate loop parameters", 0,
            DluRect{4, 174, 150, 14}},
           {IDC_XUL_TUNING_REGULATOR, ControlKind::Button, "Recalculate regulator parameters", 0,
            DluRect{4, 192, 150, 14}}},
          kXulPageSize, owner),
      times_{{kRatedVariable, IDC_XUL_TUNING_RATED_LABEL, IDC_XUL_TUNING_RATED},
             {kMinimumVariable, IDC_XUL_TUNING_MIN_LABEL, IDC_XUL_TUNING_MIN}} {}

// The cells in times_ are destroyed before the base destructor runs, so the refresh must end
// first.
CPP_XulTuning::~CPP_XulTuning() {
    StopRefresh();
}

bool CPP_XulTuning::OnInitDialog() {
    if (!CXulPage::OnInitDialog()) return false;
    drive::CQd& qd = Drive();
    for (Time& time : times_) {
        uint8_t isSigned = 0;
        uint32_t size = 0;
        const int rc = qd.GetCellInfo(time.variable, &isSigned, &size, nullptr);
        time.size = size;
        time.isSigned = isSigned != 0;
        // Only "not found" marks the cell as nonexistent, and Cells() then leaves it out of the
        // table. This has to happen before Create() asks for the cells.
        if (rc == engine::engine_code::kCellNotFound) time.cell.Set(0, drive::kCellNonexistent);
        // A time without a title in the description keeps the label from the control list. The
        // colon added here is taken off again in WriteTimes().
        if (rc == 0)
            if (const std::string title = qd.VariableTitle(time.variable); !title.empty())
                SetItemText(time.label, title + ":");
        // Into the field is the start of an edit: Cancel shows, Write does not (the buttons write).
        if (wxWindow* edit = Item(time.edit))
            edit->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
                event.Skip();
                StartEdit(false);
            });
    }
    for (int id : {IDC_XUL_TUNING_DEFAULT, IDC_XUL_TUNING_LOOP, IDC_XUL_TUNING_REGULATOR})
        Anchor(id, kLeftBottom);
    // The flag tells whether the typed times are written first. This button sends its command
    // without them; the other two need them in the drive before it recalculates.
    OnCommand(IDC_XUL_TUNING_DEFAULT, platform::ui::Notify::Clicked,
              [this] { RunCommand("SYS_CV_TN_FACTORY_LOOP_TUNING", false); });
    OnCommand(IDC_XUL_TUNING_LOOP, platform::ui::Notify::Clicked,
              [this] { RunCommand("SYS_CV_TN_FACTORY_LOOP", true); });
    OnCommand(IDC_XUL_TUNING_REGULATOR, platform::ui::Notify::Clicked,
              [this] { RunCommand("SYS_CV_TN_FACTORY_REG", true); });
    return true;
}

std::vector<CellRead> CPP_XulTuning::Cells() {
    std::vector<CellRead> cells;
    for (Time& time : times_)
        if (time.cell.Status() != drive::kCellNonexistent)
            cells.push_back({time.variable, &time.cell, time.size, time.isSigned});
    return cells;
}

void CPP_XulTuning::RefreshValues() {
    for (Time& time : times_) {
        const engine::CCellHolder::Reading reading = time.cell.Read();
        // After a read error the field keeps its last text. Any other status that is not valid
        // empties it.
        if (reading.status == drive::kCellReadError) continue;
        const std::string text = reading.status == drive::kCellValid ? std::to_string(reading.value) : "";
        drive::ui::RefreshText(*this, time.edit, text);
    }
}

// Checks all times before it sends any. Returns 0 when nothing failed, also when there was nothing
// to write, -1 when the input was refused, and otherwise the last failed write's result. fields
// and times_ run in parallel, so an index from the plan serves both.
int CPP_XulTuning::WriteTimes() {
    std::vector<drive::WriteField> fields;
    for (const Time& time : times_) {
        drive::WriteField field;
        field.label = GetItemText(time.label);
        // The label becomes a name for messages: "Rated response time:" turns into "Rated response
        // time".
        while (!field.label.empty() && (field.label.back() == ':' || field.label.back() == ' '))
            field.label.pop_back();
        field.text = GetItemText(time.edit);
        fields.push_back(std::move(field));
    }
    const drive::WritePlan plan = drive::CheckWrite(fields);
    std::vector<BatchWrite> batch;
    std::string refusal = plan.message;
    if (!plan.refused)
        for (size_t i : plan.write) {
            const int64_t raw = RoundHalfAway(plan.values[i]);
            // The check works on the 64-bit value, before the cast to 32 bits could cut it:
            // 4294967301 would otherwise go out as 5.
            if (!FitsItem(raw, times_[i].size, times_[i].isSigned)) {
                refusal = fields[i].label + ": " + platform::Trim(fields[i].text) +
                          " does not fit the drive's item. Nothing was written.";
                // An earlier time may already be in the batch. Clearing it keeps the message true
                // that nothing was written.
                batch.clear();
                break;
            }
            batch.push_back({times_[i].variable, static_cast<uint32_t>(raw), fields[i].label});
        }
    if (plan.refused || (batch.empty() && !refusal.empty())) {
        Tell(refusal, true);
        // Any value but 0 stops RunCommand(), so no recalculation runs on times that were refused.
        // The edit stays open for the user to correct them.
        return -1;
    }
    RunWriteBatch(Drive(), Owner().Window(), batch);
    if (!batch.empty()) Owner().SetParametersWritten();
    ReportFailedWrites(Drive(), batch, Caption());
    int last = 0;
    for (const BatchWrite& w : batch) {
        // A later failure replaces an earlier one, and a success does not clear it: results 5 and
        // 0 give 5, results 5 and 7 give 7.
        if (w.result != 0) last = w.result;
        // Only a time the drive accepted goes into its cell. Marked valid, it is what a refresh
        // shows until the next reading arrives.
        for (Time& time : times_)
            if (w.result == 0 && w.name == time.variable) time.cell.Set(w.value, drive::kCellValid);
    }
    const std::string note = plan.SkippedNote(fields);
    if (!note.empty()) Tell(note, false);
    // A refused write keeps the edit with the times as typed.
    if (last == 0 || !Editing()) FinishEdit(last == 0 ? kHoldOffTicks : 0);
    return last;
}

// An edit starts when a field gains the focus. If the focus stayed in the field after Cancel,
// typing on would raise no focus event and the window would not lock again.
void CPP_XulTuning::CancelEdit() {
    CXulPage::CancelEdit();
    const wxWindow* focus = wxWindow::FindFocus();
    auto* panel = dynamic_cast<wxPanel*>(Wx());
    if (panel != nullptr && focus != nullptr && Wx()->IsDescendant(const_cast<wxWindow*>(focus)))
        panel->SetFocusIgnoringChildren();
}

void CPP_XulTuning::RunCommand(const char* command, bool writeFirst) {
    // A refused or failed write ends here, and the command is not sent. Without writeFirst, typed
    // times stay in their fields, unwritten.
    if (writeFirst && WriteTimes() != 0) return;
    RunSystemCommand(Drive(), Owner().Window(), command);
}

}  // namespace regulator
