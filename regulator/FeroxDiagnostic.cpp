// "Diagnostic": the supply unit's lamps and diagnostic variables, kept fresh while shown.
#include <wx/bitmap.h>
#include <wx/statbmp.h>

#include "drive/Qd.h"
#include "drive/ui/Lamps.h"
#include "foundation/XmlNode.h"
#include "regulator/FeroxPages.h"
#include "regulator/FeroxSetup.h"
#include "regulator/XulPages.h"

namespace regulator {

using platform::ui::ControlKind;
using platform::ui::DluRect;
namespace st = platform::ui::style;
using Resizer = controls::CDlgItemResizer;

namespace {

constexpr const char* kLampLabels[5] = {"Brake", "Internal fan", "External fan", "Charge Relay",
                                        "24 V I/O missing"};
// The output bits of the first four lamps; the fifth is an input's.
constexpr uint32_t kOutputBits[4] = {0x10000, 0x20000, 0x40000, 0x80000};
constexpr uint32_t k24VMissingBit = 0x20000;

std::vector<platform::ui::ControlSpec> DiagnosticControls() {
    std::vector<platform::ui::ControlSpec> controls;
    // The four outputs in a row, the missing supply under them.
    for (int i = 0; i < 5; ++i) {
        const int x = i < 4 ? 7 + 75 * i : 7;
        const int y = i < 4 ? 9 : 26;
        controls.push_back(
            {CPP_FeroxDiagnostic::kLampIds[i], ControlKind::Picture, "", 0, DluRect{x, y, 10, 10}});
        controls.push_back({IDC_FEROX_LAMP_LABEL_FIRST + i, ControlKind::Static, kLampLabels[i], 0,
                            DluRect{x + 12, y + 1, i < 4 ? 60 : 90, 8}});
    }
    controls.push_back(
        {IDC_FEROX_RESET_DIAGNOSTIC, ControlKind::Button, "Reset diagnostic", 0, DluRect{233, 24, 70, 14}});
    controls.push_back(
        {IDC_FEROX_DIAGNOSTIC_GRID, ControlKind::Custom, "", st::Border, DluRect{7, 44, 296, 159}});
    return controls;
}

}  // namespace

CPP_FeroxDiagnostic::CPP_FeroxDiagnostic(CPS_FeroxSetup& sheet, drive::CQd& qd)
    : CFeroxPage("Diagnostic", DiagnosticControls(), sheet, qd, "ch03s07s03.html",
                 drive::ui::Cycles{kRefreshMs, {kGroupCycleMs}}),
      grid_(qd) {}

CPP_FeroxDiagnostic::~CPP_FeroxDiagnostic() = default;

bool CPP_FeroxDiagnostic::OnInitDialog() {
    if (!CFeroxPage::OnInitDialog()) return false;
    lamps_ = drive::ui::MakeLampBitmaps(Wx()->GetBackgroundColour());
    lampShown_.clear();
    // Off until the unit tells otherwise.
    for (int id : kLampIds) SetLamp(id, drive::ui::kLampOff);
    if (!grid_.Create(Item(IDC_FEROX_DIAGNOSTIC_GRID))) return false;
    const foundation::CXmlNode* data = Drive().DriveData();
    grid_.Build(data != nullptr ? data->FindNode("Extra\\Diagnostic") : nullptr, GridOptions(Drive()));
    Anchor(IDC_FEROX_DIAGNOSTIC_GRID, Resizer::kStretchHorz | Resizer::kStretchVert);
    Anchor(IDC_FEROX_RESET_DIAGNOSTIC, Resizer::kRight);
    OnCommand(IDC_FEROX_RESET_DIAGNOSTIC, platform::ui::Notify::Clicked, [this] { OnResetDiagnostic(); });
    return true;
}

CParamGrid::BuildOptions CPP_FeroxDiagnostic::GridOptions(drive::CQd& qd) {
    CParamGrid::BuildOptions build;
    build.showOnly = true;
    build.lockNotWritable = false;
    // A row whose size the drive does not tell stays, shown unsigned.
    build.keepUnknown = true;
    build.askDictionary = !qd.IsOffline() && qd.ConnectionWindow().EngineApi() != nullptr;
    return build;
}

void CPP_FeroxDiagnostic::OnSized() {
    grid_.FitColumns();
}

int CPP_FeroxDiagnostic::LampShown(int id) const {
    const auto it = lampShown_.find(id);
    return it == lampShown_.end() ? -1 : it->second;
}

void CPP_FeroxDiagnostic::SetLamp(int id, int lamp) {
    if (LampShown(id) == lamp || lamp < 0 || static_cast<size_t>(lamp) >= lamps_.size()) return;
    lampShown_[id] = lamp;
    if (auto* picture = ItemAs<wxStaticBitmap>(id)) picture->SetBitmap(*lamps_[static_cast<size_t>(lamp)]);
}

std::vector<drive::ui::Binding> CPP_FeroxDiagnostic::Table() {
    // The lamps' two words in a group of their own, the rows in theirs.
    std::vector<drive::ui::Binding> table =
        CellTable({{"DigitalInputStatus", &inputs_}, {"DigitalOutputStatus", &outputs_}});
    for (drive::ui::Binding& row : CellTable(grid_.Reads(), 1)) table.push_back(std::move(row));
    std::vector<drive::CParamDw*> cells = {&inputs_, &outputs_};
    for (size_t i = 0; i < grid_.RowCount(); ++i) cells.push_back(&grid_.Row(i).cell);
    feed_.Reset(std::move(cells));
    return table;
}

void CPP_FeroxDiagnostic::OnValuesShown() {
    feed_.Take(*this);
    Refresh();
}

void CPP_FeroxDiagnostic::OnRefresh() {
    feed_.Take(*this);
    Refresh();
}

void CPP_FeroxDiagnostic::Refresh() {
    if (!IsAlive()) return;
    bool changed = false;
    for (size_t i = 0; i < grid_.RowCount(); ++i) {
        ParamRow& row = grid_.Row(i);
        const engine::CCellHolder::Reading reading = row.cell.Read();
        // Signed items show their sign, from their own width; a value not read shows nothing.
        const std::string text =
            reading.status == drive::kCellValid ? grid_.ValueText(row, reading.value) : "";
        changed |= grid_.SetValueText(row, text);
    }
    if (changed) grid_.Redraw();
    // A lamp keeps its picture while its word is not valid.
    const engine::CCellHolder::Reading outputs = outputs_.Read();
    if (outputs.status == drive::kCellValid)
        for (size_t i = 0; i < 4; ++i)
            SetLamp(kLampIds[i],
                    (outputs.value & kOutputBits[i]) != 0 ? drive::ui::kLampGreen : drive::ui::kLampOff);
    const engine::CCellHolder::Reading inputs = inputs_.Read();
    if (inputs.status == drive::kCellValid)
        SetLamp(kLampIds[4],
                (inputs.value & k24VMissingBit) != 0 ? drive::ui::kLampRed : drive::ui::kLampOff);
}

void CPP_FeroxDiagnostic::OnResetDiagnostic() {
    // The system manager tells the outcome in its own windows; without one nothing runs.
    RunSystemCommand(Drive(), Setup().Wx(), "SYS_CV_RESET_DIAGNOSTIC_VAR");
}

bool CPP_FeroxDiagnostic::WriteValues() {
    wxWindow* parent = Setup().Wx();
    if (WriteUnlockKey(Drive(), parent, kUnlockValue) != 0) return false;
    SetPendingEdit(false);
    CloseEdit();
    WriteUnlockKey(Drive(), parent, kLockValue);
    return true;
}

void CPP_FeroxDiagnostic::CancelEdit() {
    SetPendingEdit(false);
    CloseEdit();
}

}  // namespace regulator
