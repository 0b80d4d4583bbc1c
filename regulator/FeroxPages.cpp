#include "regulator/FeroxPages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include <wx/event.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include "controls/GridCtrl.h"
#include "controls/GridDefines.h"
#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/HelpTopics.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/ui/Controls.h"
#include "regulator/FeroxSetup.h"

namespace regulator {

using platform::ui::ControlKind;
using platform::ui::DluRect;
namespace st = platform::ui::style;
using Resizer = controls::CDlgItemResizer;

namespace {

// A code as the drive's messages print it: the 32-bit word ("error 4294966993" for -303).
unsigned long CodeWord(int32_t code) {
    return static_cast<unsigned long>(static_cast<uint32_t>(code));
}

std::vector<platform::ui::ControlSpec> GridControls(int gridId, int refreshId, bool brakeTest) {
    std::vector<platform::ui::ControlSpec> controls = {
        {gridId, ControlKind::Custom, "", st::Border, DluRect{7, 7, 296, 176}},
        {refreshId, ControlKind::Button, "Refresh", 0, DluRect{253, 189, 50, 14}},
    };
    if (brakeTest) {
        controls.push_back(
            {IDC_FEROX_TEST, ControlKind::Button, "Test", st::Hidden, DluRect{7, 189, 50, 14}});
        controls.push_back(
            {IDC_FEROX_TEST_LABEL, ControlKind::Static, "Test result:", st::Hidden, DluRect{63, 192, 42, 8}});
        controls.push_back({IDC_FEROX_TEST_RESULT, ControlKind::Edit, "", st::Hidden | st::ReadOnly,
                            DluRect{107, 189, 140, 14}});
    }
    return controls;
}

}  // namespace

// ---------------------------------------------------------------- CFeroxPage

CFeroxPage::CFeroxPage(std::string title, std::vector<platform::ui::ControlSpec> controls,
                       CPS_FeroxSetup& sheet, drive::CQd& qd, std::string helpPage, drive::ui::Cycles cycles)
    : DrivePage(std::move(title), std::move(controls), {}, qd,
                std::string(drive::ui::kHelpStem) + ".chm::/" + helpPage, std::move(cycles)),
      sheet_(sheet),
      helpPage_(std::move(helpPage)) {}

CFeroxPage::~CFeroxPage() = default;

bool CFeroxPage::OnInitDialog() {
    if (!DrivePage::OnInitDialog()) return false;
    // The controls are anchored to the page as laid out; the sheet then sizes it to its page area
    // (which may have grown before this page was first shown).
    Wx()->SetSize(Wx()->ConvertDialogToPixels(wxSize(kFeroxPageWidth, kFeroxPageHeight)));
    Wx()->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        // The sheet lays itself out again and again at the same size (a button shown, a picture
        // taken): moving the grid then would end the user's cell edit for nothing.
        const wxSize size = event.GetSize();
        if (!IsAlive() || (size.x == laidOutWidth_ && size.y == laidOutHeight_)) return;
        laidOutWidth_ = size.x;
        laidOutHeight_ = size.y;
        resizer_.Resize(Wx());
        OnSized();
    });
    return true;
}

bool CFeroxPage::OnSetActive() {
    // The page's rows are known once its controls exist: they are its table from its first show.
    if (!tableSet_ && IsAlive()) {
        tableSet_ = true;
        SetBindings(Table());
        BindRows();
    }
    return DrivePage::OnSetActive();
}

void CFeroxPage::Anchor(int id, uint32_t flags) {
    if (wxWindow* item = Item(id)) resizer_.Add(item, flags);
}

void CFeroxPage::EditStateChanged(bool editing) {
    if (editing)
        sheet_.BeginPageEdit();
    else
        sheet_.EndPageEdit();
}

void CFeroxPage::OpenEdit() {
    StartEditing();
}

void CFeroxPage::CloseEdit() {
    // A page that never opened an edit (the diagnostic page's Write) frees the sheet all the same.
    if (Editing())
        EndEditing();
    else
        sheet_.EndPageEdit();
}

void CFeroxPage::SetPendingEdit(bool pending) {
    if (!Drive().IsHostMode()) return;
    const auto lock = Drive().LockPeerState();
    Drive().PeerLink().m_unconfirmedPageChanges = pending;
}

void CFeroxPage::SetConfigurationModified() {
    if (!Drive().IsHostMode()) return;
    const auto lock = Drive().LockPeerState();
    Drive().PeerLink().m_configurationChanged = true;
}

void CFeroxPage::DropFocus() {
    const wxWindow* focus = wxWindow::FindFocus();
    if (IsAlive() && focus != nullptr && Wx()->IsDescendant(const_cast<wxWindow*>(focus)))
        platform::ui::DropFocus(Wx());
}

void CFeroxPage::Tell(const std::string& text, bool warning) {
    platform::Prompts().MessageBox(
        text, Title(), platform::MB_OK | (warning ? platform::MB_ICONWARNING : platform::MB_ICONINFORMATION));
}

int CFeroxPage::WriteUnlockKey(drive::CQd& qd, wxWindow* parent, uint32_t value) {
    std::optional<drive::CDriveErrorReport> report;
    const int rc = drive::ui::DriveCall(qd, parent).Run([&] {
        const int code = qd.WriteCell(kUnlockVariable, value);
        if (code != 0) {
            char text[128];
            std::snprintf(text, sizeof text, "TestEnablingKey write error (%d)", code);
            // Composed here, where the drive's own words for the failure are.
            report = qd.ComposeErrorReport(text, drive::kSeverityWarning, code, "", "");
        }
        return code;
    });
    if (rc != 0 && report) drive::ui::ReportDriveError(qd, *report);
    return rc;
}

// ---------------------------------------------------------------- CPP_FeroxParamsVkr

CPP_FeroxParamsVkr::CPP_FeroxParamsVkr(CPS_FeroxSetup& sheet, drive::CQd& qd)
    : CPP_FeroxParamsVkr(
          "Advanced", GridControls(IDC_FEROX_RESERVED_GRID, IDC_FEROX_RESERVED_REFRESH, false), sheet, qd,
          "ch03s07s04.html",
          {"Extra\\Params\\Reserved", IDC_FEROX_RESERVED_GRID, IDC_FEROX_RESERVED_REFRESH, true}) {}

CPP_FeroxParamsVkr::CPP_FeroxParamsVkr(std::string title, std::vector<platform::ui::ControlSpec> controls,
                                       CPS_FeroxSetup& sheet, drive::CQd& qd, std::string helpPage,
                                       GridOptions options)
    : CFeroxPage(std::move(title), std::move(controls), sheet, qd, std::move(helpPage)),
      options_(options),
      grid_(qd) {
    // A typed value that is not whole goes to the nearest raw value, halves up.
    grid_.SetRoundUnsigned(true);
}

CPP_FeroxParamsVkr::~CPP_FeroxParamsVkr() = default;

bool CPP_FeroxParamsVkr::OnInitDialog() {
    if (!CFeroxPage::OnInitDialog()) return false;
    if (!grid_.Create(Item(options_.gridId))) return false;
    const foundation::CXmlNode* data = Drive().DriveData();
    grid_.Build(data != nullptr ? data->FindNode(options_.node) : nullptr, CParamGrid::BuildOptions{});
    // Reserved parameters are changed at a reserved-parameter edit level above 0 only.
    if (options_.reserved && Drive().ReservedEditLevel() == 0) {
        for (size_t i = 0; i < grid_.RowCount(); ++i) grid_.SetRowEditable(grid_.Row(i), false, true);
        grid_.Redraw();
    }
    Anchor(options_.gridId, Resizer::kStretchHorz | Resizer::kStretchVert);
    Anchor(options_.refreshId, Resizer::kRight | Resizer::kBottom);
    OnCommand(options_.refreshId, platform::ui::Notify::Clicked, [this] { OnRefreshButton(); });
    OnMessageId(controls::WM_NOTIFY, [this](uintptr_t, intptr_t lParam) -> intptr_t {
        const auto* header = reinterpret_cast<const controls::NotifyHeader*>(lParam);
        if (header == nullptr || header->id != options_.gridId) return 0;
        if (header->code == controls::gridnotify::EndLabelEdit) {
            const auto* notice = static_cast<const controls::GridNotify*>(header);
            OnGridEdit(notice->row, notice->col);
        }
        return 0;
    });
    return true;
}

void CPP_FeroxParamsVkr::OnSized() {
    // The grid has its new size: the description column takes what the others leave.
    grid_.FitColumns();
}

std::vector<drive::ui::Binding> CPP_FeroxParamsVkr::Table() {
    // Read when the page shows, on Refresh, after a write and after Cancel; never kept fresh.
    std::vector<drive::ui::Binding> table;
    for (size_t i = 0; i < grid_.RowCount(); ++i)
        table.push_back(drive::ui::CellRow(grid_.Row(i).name).InGroup(-1));
    return table;
}

void CPP_FeroxParamsVkr::Shown() {
    // The kit read the rows at the page's first show; every later show reads them again.
    if (shownBefore_) ReadAll();
    shownBefore_ = true;
}

void CPP_FeroxParamsVkr::OnRefreshButton() {
    ReadGridValues();
}

void CPP_FeroxParamsVkr::ReadGridValues() {
    if (grid_.RowCount() != 0 && BoundRowsReady()) ReadAll();
}

void CPP_FeroxParamsVkr::ReadValues(std::vector<ReadSlot>& slots) {
    CFeroxPage::ReadValues(slots);
    // A failed read shows the drive's code, which the cell's status does not keep.
    for (const ReadSlot& slot : slots) readResults_[slot.name] = slot.result;
}

void CPP_FeroxParamsVkr::OnValuesShown() {
    bool changed = false;
    for (size_t i = 0; i < grid_.RowCount() && i < Bindings().size(); ++i) {
        ParamRow& row = grid_.Row(i);
        const engine::CCellHolder::Reading reading = Reading(i);
        if (reading.status == drive::kCellNotRead) continue;
        std::string text;
        if (reading.status != drive::kCellValid) {
            const auto result = readResults_.find(row.name);
            char error[48];
            std::snprintf(error, sizeof error, "error %lu",
                          CodeWord(result != readResults_.end() ? result->second : -1));
            text = error;
            row.cell.Set(row.cell.Value(), reading.status);
            row.statusText = text;
            row.shown.clear();
        } else {
            row.cell.Set(reading.value, drive::kCellValid);
            // Signed items show their sign.
            text = grid_.ValueText(row, reading.value);
            row.statusText.clear();
            row.shown = text;
        }
        changed |= grid_.SetValueText(row, text);
    }
    if (changed) grid_.Redraw();
}

void CPP_FeroxParamsVkr::OnGridEdit(int row, int column) {
    if (!grid_.NormaliseEdit(row, column)) return;
    SetPendingEdit(true);
    OpenEdit();
}

bool CPP_FeroxParamsVkr::WriteValues() {
    // Every typed text is checked before the unit is unlocked.
    const CParamGrid::WritePlan plan = grid_.PlanWrite();
    if (plan.refused) {
        Tell(plan.message, true);
        return false;
    }
    wxWindow* parent = Setup().Wx();
    if (WriteUnlockKey(Drive(), parent, kUnlockValue) != 0) return false;  // the edit stays
    std::vector<BatchWrite> batch = plan.Batch();
    RunWriteBatch(Drive(), parent, batch);
    CParamGrid::TakeWritten(plan, batch);
    Setup().SetParametersWritten();
    SetConfigurationModified();
    const int failed = ReportFailedWrites(Drive(), batch, Title());
    if (!plan.skippedNote.empty()) Tell(plan.skippedNote, false);
    if (failed != 0) {
        // The edit stays: the refused rows keep what the user typed, to be mended or cancelled.
        WriteUnlockKey(Drive(), parent, kLockValue);
        return false;
    }
    SetPendingEdit(false);
    CloseEdit();
    // A unit left unlocked is told.
    WriteUnlockKey(Drive(), parent, kLockValue);
    ReadGridValues();
    return true;
}

void CPP_FeroxParamsVkr::CancelEdit() {
    SetPendingEdit(false);
    CloseEdit();
    ReadGridValues();
}

// ---------------------------------------------------------------- CPP_FeroxParamsUser

CPP_FeroxParamsUser::CPP_FeroxParamsUser(CPS_FeroxSetup& sheet, drive::CQd& qd)
    : CPP_FeroxParamsVkr("Parameters", GridControls(IDC_FEROX_USER_GRID, IDC_FEROX_USER_REFRESH, true), sheet,
                         qd, "ch03s07s01.html",
                         {"Extra\\Params\\User", IDC_FEROX_USER_GRID, IDC_FEROX_USER_REFRESH, false}) {}

bool CPP_FeroxParamsUser::OnInitDialog() {
    if (!CPP_FeroxParamsVkr::OnInitDialog()) return false;
    const foundation::CXmlNode* data = Drive().DriveData();
    const foundation::CXmlNode* test = data != nullptr ? data->FindNode("Extra\\BrakeTest") : nullptr;
    brakeTest_ = test != nullptr && test->GetAttributeInt("Available", 0) != 0;
    results_.clear();
    if (brakeTest_) {
        for (int id : {IDC_FEROX_TEST, IDC_FEROX_TEST_LABEL, IDC_FEROX_TEST_RESULT}) ShowItem(id, true);
        if (const foundation::CXmlNode* list = data->FindNode("Extra\\Enums\\BrakeTestResult"))
            for (const foundation::CXmlNode* el : list->Children())
                if (el->Name() == "El")
                    results_[static_cast<uint16_t>(el->GetAttributeInt("Value", 0))] =
                        el->GetAttribute("Text");
    }
    for (int id : {IDC_FEROX_TEST, IDC_FEROX_TEST_LABEL, IDC_FEROX_TEST_RESULT}) Anchor(id, Resizer::kBottom);
    OnCommand(IDC_FEROX_TEST, platform::ui::Notify::Clicked, [this] { OnBrakeTest(); });
    return true;
}

void CPP_FeroxParamsUser::OnRefreshButton() {
    CPP_FeroxParamsVkr::OnRefreshButton();
    if (IsItemShown(IDC_FEROX_TEST_RESULT)) ReadBrakeTestResult();
}

void CPP_FeroxParamsUser::OnBrakeTest() {
    if (!brakeTest_) return;
    std::optional<drive::CDriveErrorReport> report;
    const int rc = drive::ui::DriveCall(Drive(), Setup().Wx()).Run([&] {
        const int code = Drive().WriteCell("comando_test_par", 1);
        if (code != 0) {
            char text[128];
            std::snprintf(text, sizeof text, "Brake test start error (%d)", code);
            report = Drive().ComposeErrorReport(text, drive::kSeverityWarning, code, "", "");
        }
        return code;
    });
    if (rc != 0) {
        // The test did not start: no result of it to show.
        SetItemText(IDC_FEROX_TEST_RESULT, "");
        if (report) drive::ui::ReportDriveError(Drive(), *report);
        return;
    }
    // The unit answers the test within its first 100 ms.
    drive::ui::DriveCall(Drive(), Setup().Wx()).Run([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return 0;
    });
    ReadBrakeTestResult();
}

void CPP_FeroxParamsUser::ReadBrakeTestResult() {
    uint32_t value = 0;
    const int rc = drive::ui::DriveCall(Drive(), Setup().Wx()).Run([&] {
        return Drive().ReadCell("diagnostica_test_par", &value);
    });
    if (rc != 0) {
        char text[48];
        std::snprintf(text, sizeof text, "error %lu", CodeWord(rc));
        SetItemText(IDC_FEROX_TEST_RESULT, text);
        return;
    }
    const auto it = results_.find(static_cast<uint16_t>(value));
    SetItemText(IDC_FEROX_TEST_RESULT, it != results_.end() ? it->second : std::to_string(value));
}

}  // namespace regulator
