/*
 * Shows a grid with one row per configurable fault, whose check boxes mirror bits of two drive
 * masks, and a list for the fault reaction. OnInitDialog builds the rows from the drive
 * description; Refresh then copies the drive's masks into the boxes as long as no edit is open. A
 * write goes the other way: OnWriteSequence folds the boxes into the masks last read, and
 * OnAfterWrite names what was left out. The two shown masks remember what the boxes were last
 * drawn from, so a refresh redraws only after a change.
 */
#include "setup/ErrorConfigurationPage.h"

#include <algorithm>

#include "controls/GridCell.h"
#include "controls/GridCellCheck.h"
#include "controls/GridCtrl.h"
#include "controls/GridHost.h"
#include "drive/Qd.h"
#include "drive/ui/Binding.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"

namespace setup {

using platform::ui::ControlKind;
using platform::ui::DluRect;

namespace {

constexpr const char* kAutoEraseMask = "DriveAlarmAutoEraseMask";
constexpr const char* kEnableMask = "DriveAlarmEnableFaultMask";
constexpr const char* kReactionCode = "DriveAlarmFaultReactionOptCode";
// The table's rows: the drive's two masks and its reaction code, kept fresh by the page's group.
enum : size_t { kAutoEraseRow, kEnableRow, kReactionRow };

// The grid's entry is only a Custom placeholder; OnInitDialog creates the real grid inside it.
std::vector<platform::ui::ControlSpec> ErrorControls() {
    namespace st = platform::ui::style;
    std::vector<platform::ui::ControlSpec> specs = {
        {IDC_ERRORS_GRID, ControlKind::Custom, "", st::Border, DluRect{8, 8, 494, 255}}};
    CFaultReactionList::AddControls(specs);
    return specs;
}

// Passing null through lets lookups be nested: when one level is missing, the outer call returns
// null as well and the caller tests only the last result.
const foundation::CXmlNode* ChildWithTitle(const foundation::CXmlNode* node, const char* name,
                                           const char* title) {
    if (node == nullptr) return nullptr;
    for (const foundation::CXmlNode* child : node->Children())
        if (child->Name() == name && child->GetAttribute("title") == title) return child;
    return nullptr;
}

}  // namespace

// Keeps the description's order and returns an empty vector when the list, either group or the
// data itself is missing; the page then shows the header row alone.
std::vector<FaultRow> ReadFaultRows(const foundation::CXmlNode* data, const std::string& alarmWord) {
    std::vector<FaultRow> rows;
    const foundation::CXmlNode* list = data != nullptr ? data->FindNode("ERRORLIST") : nullptr;
    const foundation::CXmlNode* retentive =
        ChildWithTitle(ChildWithTitle(list, "GROUP", "Faults"), "GROUP", "Retentive");
    if (retentive == nullptr) return rows;
    for (const foundation::CXmlNode* error : retentive->Children()) {
        // Counts accepted rows only, so entries skipped below do not use up the limit.
        if (rows.size() >= kMaxFaultRows) break;
        if (error->Name() != "ERROR" || error->GetAttribute("address") != alarmWord) continue;
        // Bit 0 comes from "disabled" and bit 1 from "autorestore", so an entry with both gets 3.
        // These are the same bits that ApplyRows and the choice of cell type test.
        const uint32_t flags = (error->GetAttributeBool("disabled", false) ? 1u : 0u) |
                               (error->GetAttributeBool("autorestore", false) ? 2u : 0u);
        const auto mask = static_cast<uint32_t>(error->GetAttributeInt("mask", 0));
        // Without a flag the row would have no box to toggle, and without a mask its box would
        // stand for no bit.
        if (flags == 0 || mask == 0) continue;
        // Numbered by accepted rows, so grid rows stay contiguous: the first accepted fault is row
        // 1, below the header in row 0, even if entries before it were skipped.
        rows.push_back({static_cast<int>(rows.size()) + 1, mask, flags, error->GetAttribute("title")});
    }
    return rows;
}

// Starts from the drive's own mask, so bits that belong to no row survive. With mask 0x0C and one
// row of mask 0x04 that is unchecked, the result is 0x08; checked, it stays 0x0C.
uint32_t ApplyRows(uint32_t mask, const std::vector<FaultRow>& rows, const std::vector<bool>& checked,
                   uint32_t flag) {
    for (size_t i = 0; i < rows.size() && i < checked.size(); ++i) {
        // A row without this flag has no box in the column and would read as unchecked, so its
        // bits must be left alone rather than cleared.
        if ((rows[i].flags & flag) == 0) continue;
        mask = checked[i] ? (mask | rows[i].mask) : (mask & ~rows[i].mask);
    }
    return mask;
}

// The order of these three cells must match kAutoEraseRow, kEnableRow and kReactionRow, because
// Reading and Cell look them up by that position.
CPP_ErrorConfiguration::CPP_ErrorConfiguration(drive::CQd& qd)
    : CSetupPage("Errors", ErrorControls(),
                 {drive::ui::CellRow(kAutoEraseMask), drive::ui::CellRow(kEnableMask),
                  drive::ui::CellRow(kReactionCode)},
                 qd, "Tunova.chm::/ID_PAR_PAG_Errors.html", drive::ui::Cycles{kRefreshMs, {kGroupCycleMs}}) {}

CPP_ErrorConfiguration::~CPP_ErrorConfiguration() = default;

bool CPP_ErrorConfiguration::OnInitDialog() {
    if (!CSetupPage::OnInitDialog()) return false;
    grid_ = std::make_unique<controls::CGridCtrl>(1, 3, 1, 0);
    if (!grid_->CreateIn(Item(IDC_ERRORS_GRID))) return false;
    grid_->EnableSelection(false);
    grid_->SetEditable(true);
    grid_->SetHeaderSort(false);
    grid_->SetItemText(0, 0, "Fault");
    grid_->SetItemText(0, 1, "Alarm enabled");
    grid_->SetItemText(0, 2, "Alarm autoerase");
    for (int col = 0; col < 3; ++col) {
        grid_->SetItemState(0, col, grid_->GetItemState(0, col) | controls::cellstate::ReadOnly);
        if (col > 0)
            grid_->GetCell(0, col)->SetFormat(controls::textformat::Center | controls::textformat::VCenter);
    }
    // The fault's text takes what the two box columns leave.
    const int width = Item(IDC_ERRORS_GRID)->GetClientSize().GetWidth();
    const controls::CGridHost* host = grid_->GetHost();
    grid_->SetColumnWidth(1, 110);
    grid_->SetColumnWidth(2, 110);
    // A first estimate, made before any row exists: a client width of 500 gives 276 for the texts,
    // and a narrow grid still gets 120.
    grid_->SetColumnWidth(0, std::max(width - 220 - 4, 120));

    drive::CQd& qd = Drive();
    // The rows must be known before the row count is set, and they stay fixed afterwards: each
    // later refresh and write walks this same vector.
    rows_ = ReadFaultRows(qd.DriveData(), qd.State().errorWordCells[3]);
    grid_->SetRowCount(static_cast<int>(rows_.size()) + 1);
    for (const FaultRow& row : rows_) {
        grid_->SetItemText(row.row, 0, row.title);
        grid_->SetItemState(row.row, 0, controls::cellstate::ReadOnly);
        for (int col = 1; col <= 2; ++col) {
            // Column 1 belongs to flag 1 and column 2 to flag 2. A cell without its flag stays a
            // plain read-only cell, which RowChecked and SetBox recognise by the failed cast.
            if ((row.flags & (col == 1 ? 1u : 2u)) != 0)
                grid_->SetCellType<controls::CGridCellCheck>(row.row, col);
            else
                grid_->SetItemState(row.row, col, controls::cellstate::ReadOnly);
        }
    }

    // The fault texts take what the box columns leave of the grid as the rows left it: rows that
    // bring the vertical scroll bar take its width from the texts, so that the box columns stay in
    // view without scrolling sideways.
    if (host != nullptr) {
        const int shown = host->ClientRect().Width();
        // A client width of 480 leaves 260 for the texts. When the host reports no width, the
        // first estimate stays.
        if (shown > 0) grid_->SetColumnWidth(0, std::max(shown - 220, 120));
    }

    reactions_.Create(*this, qd.DriveData(), [this] { StartEditing(); });
    // The grid's notices: a box the user toggled starts the edit; every notice is answered.
    OnMessageId(controls::WM_NOTIFY, [this](uintptr_t, intptr_t lParam) -> intptr_t {
        const auto* header = reinterpret_cast<const controls::NotifyHeader*>(lParam);
        if (header != nullptr && header->id == IDC_ERRORS_GRID &&
            header->code == controls::gridnotify::CheckChanged)
            StartEditing();
        return 1;
    });
    return true;
}

// Takes an index into the rows, not a grid row; the stored row number does the translation. Index
// 0 is therefore grid row 1.
bool CPP_ErrorConfiguration::RowChecked(size_t row, int column) const {
    if (!grid_ || row >= rows_.size()) return false;
    const auto* box = dynamic_cast<const controls::CGridCellCheck*>(grid_->GetCell(rows_[row].row, column));
    return box != nullptr && box->GetCheck();
}

// Starts the edit itself after changing the box, but does nothing at all when the cell has no box.
void CPP_ErrorConfiguration::ToggleRow(size_t row, int column) {
    if (!grid_ || row >= rows_.size()) return;
    auto* box = dynamic_cast<controls::CGridCellCheck*>(grid_->GetCell(rows_[row].row, column));
    if (box == nullptr) return;
    box->SetCheck(!box->GetCheck());
    grid_->RedrawCell(rows_[row].row, column);
    StartEditing();
}

// Unlike RowChecked, this takes the grid's own row number and does not test the grid pointer, so
// the caller must have done so. A box already in the wanted state is not redrawn.
void CPP_ErrorConfiguration::SetBox(int row, int column, bool checked) {
    auto* box = dynamic_cast<controls::CGridCellCheck*>(grid_->GetCell(row, column));
    if (box == nullptr || box->GetCheck() == checked) return;
    box->SetCheck(checked);
    grid_->RedrawCell(row, column);
}

// The grid goes before the base class tears down the page. From then on Refresh, RowChecked and
// ToggleRow find a null pointer and return.
void CPP_ErrorConfiguration::OnDestroy() {
    grid_.reset();
    CSetupPage::OnDestroy();
}

void CPP_ErrorConfiguration::Refresh() {
    if (!IsCreated() || !grid_) return;
    // Each call uses up one tick, so after a successful write two calls pass without touching the
    // boxes. Otherwise a mask read before the write could briefly bring back the old state.
    if (skipTicks_ > 0) {
        --skipTicks_;
        return;
    }
    // Redrawing now would overwrite the boxes the user has changed but not yet written.
    if (Editing()) return;
    const auto erase = Reading(kAutoEraseRow);
    const auto enable = Reading(kEnableRow);
    const bool eraseNew = erase.status == drive::kCellValid && erase.value != shownAutoErase_;
    const bool enableNew = enable.status == drive::kCellValid && enable.value != shownEnable_;
    // One changed mask redraws both columns. With an enable mask of 0x0A, a row of mask 0x08 is
    // checked and one of mask 0x04 is not.
    if (eraseNew || enableNew) {
        shownAutoErase_ = erase.value;
        shownEnable_ = enable.value;
        for (const FaultRow& row : rows_) {
            SetBox(row.row, 1, (row.mask & shownEnable_) != 0);
            SetBox(row.row, 2, (row.mask & shownAutoErase_) != 0);
        }
    }
    reactions_.Show(*Cell(kReactionRow), /*evenFocused*/ false);
}

// Takes the boxes as they stand and adds up to three writes: the autoerase mask, the enable mask
// and the reaction code.
void CPP_ErrorConfiguration::OnWriteSequence(WriteSequence& sequence) {
    std::vector<bool> enabled, erases;
    for (size_t i = 0; i < rows_.size(); ++i) {
        enabled.push_back(RowChecked(i, 1));
        erases.push_back(RowChecked(i, 2));
    }
    skipped_.clear();
    // A mask the drive did not give is never made up from the boxes alone.
    auto addMask = [&](size_t row, const char* name, const std::vector<bool>& boxes, uint32_t flag,
                       const char* what) {
        const auto held = Reading(row);
        if (held.status != drive::kCellValid) {
            skipped_.push_back(what);
            return;
        }
        const uint32_t mask = ApplyRows(held.value, rows_, boxes, flag);
        // A mask the boxes did not alter is not sent. The reaction code below has no such test and
        // goes along whenever an entry is chosen.
        if (mask != held.value) sequence.AddWrite(name, mask, std::string(name) + " write error");
    };
    addMask(kAutoEraseRow, kAutoEraseMask, erases, 2, "Alarm autoerase");
    addMask(kEnableRow, kEnableMask, enabled, 1, "Alarm enabled");
    // A description without reactions has its list hidden, so its absence is not reported as
    // something left out.
    if (!reactions_.Empty()) {
        if (const std::optional<uint32_t> code = reactions_.Chosen())
            sequence.AddWrite(kReactionCode, *code, std::string(kReactionCode) + " write error");
        else
            skipped_.push_back("CiA-402 fault reaction");
    }
}

// The note appears whether or not writes failed, since the fields it lists were never part of the
// sequence.
void CPP_ErrorConfiguration::OnAfterWrite(int failed) {
    if (!skipped_.empty()) {
        std::string note = "Not written (no value of the drive to start from):";
        for (const std::string& field : skipped_) note += "\n" + field;
        platform::Prompts().MessageBox(note, Title(), platform::MB_OK | platform::MB_ICONINFORMATION);
    }
    // The group's next values may still be those of before the write.
    if (failed == 0) skipTicks_ = 2;
}

// Discards the user's changes. Adding 1 makes each remembered mask differ from the drive's value,
// even at 0xFFFFFFFF, where it wraps to 0, so the refresh at the end takes them as new.
void CPP_ErrorConfiguration::LeaveModified() {
    // The next refresh draws every box from the drive's masks again.
    if (const auto erase = Reading(kAutoEraseRow); erase.status == drive::kCellValid)
        shownAutoErase_ = erase.value + 1;
    if (const auto enable = Reading(kEnableRow); enable.status == drive::kCellValid)
        shownEnable_ = enable.value + 1;
    drive::CQd& qd = Drive();
    if (qd.IsHostMode()) {
        const auto lock = qd.LockPeerState();
        qd.PeerLink().m_configurationChanged = false;
    }
    // Both steps must come before the refresh, which returns early while ticks remain or an edit
    // is open.
    skipTicks_ = 0;
    EndEditing();
    // The drive's reaction shows again at once, also when the list kept the focus (the refresh
    // leaves a focused list alone): the next write must not find it empty.
    reactions_.Show(*Cell(kReactionRow), /*evenFocused*/ true);
    Refresh();
}

}  // namespace setup
