/*
 * Shows the retentive alarms of the drive description in a grid, with three settings per alarm
 * that are packed as 3-bit fields into one 32-bit drive word. OnInitDialog reads the setting
 * choices and the alarm list, then builds one row and one cell per alarm. Cells hands those cells
 * out to be read, and RefreshValues turns their words into texts. Write goes the other way: it
 * packs the chosen texts into the last word read, sends the batch and stores each accepted word
 * back in its cell. The setting index 0 to 2 ties together the shifts, node names, columns and
 * choices.
 */
#include "regulator/XulErrors.h"

#include <algorithm>

#include <wx/window.h>

#include "controls/GridCell.h"
#include "controls/GridCellCombo.h"
#include "controls/GridCtrl.h"
#include "controls/GridWindow.h"
#include "drive/Qd.h"
#include "foundation/XmlNode.h"

namespace regulator {

using platform::ui::ControlKind;
using platform::ui::DluRect;
namespace st = platform::ui::style;

namespace {

constexpr uint32_t kCentred =
    controls::textformat::Center | controls::textformat::VCenter | controls::textformat::SingleLine;
constexpr uint32_t kLeftAligned = controls::textformat::VCenter | controls::textformat::SingleLine;
constexpr int kTypeWidth = 42;
constexpr int kSettingWidth = 70;
// The text's margins in a cell, and the room of a drop-down cell's arrow.
constexpr int kCellMargins = 10;
constexpr int kArrowRoom = 16;
// Bits of each setting's field, by setting.
constexpr int kShift[3] = {0, 3, 6};
// Same order as kShift: the index picks both the node the choices come from and the field they are
// stored in.
const char* const kSettingNodes[3] = {"FaultRetRestore", "FaultReactionType", "FaultDynEnable"};

// Adds the alarm first and then its nested alarms, depth first. Nested ones are visited even when
// the outer alarm is left out, and `seen` is shared through the recursion, so the first place a
// word appears decides its title and type.
void ListAlarm(const foundation::CXmlNode& error, const std::string& type, std::vector<AlarmRow>& rows,
               std::map<std::string, bool>& seen) {
    const std::string setup = error.GetAttribute("setup");
    // An alarm without a word, or whose word is listed already, is left out.
    if (!setup.empty() && !seen[setup]) {
        seen[setup] = true;
        rows.push_back({setup, error.GetAttribute("title"), type});
    }
    // Alarms inside an alarm count as faults.
    for (const foundation::CXmlNode* inner : error.Children())
        if (inner->Name() == "ERROR") ListAlarm(*inner, "Fault", rows, seen);
}

}  // namespace

// Nothing is returned for a text outside the choices, such as that of a cell not filled yet,
// unless a choice itself has an empty text. AlarmWord relies on this to leave the field alone.
std::optional<int> AlarmEnum::ValueOf(const std::string& text) const {
    for (const auto& [value, t] : texts)
        if (t == text) return value;
    return std::nullopt;
}

AlarmEnum ReadAlarmEnum(const foundation::CXmlNode* node) {
    AlarmEnum setting;
    if (node == nullptr) return setting;
    setting.title = node->GetAttribute("title");
    for (const foundation::CXmlNode* el : node->Children()) {
        if (el->Name() != "El") continue;
        const int value = el->GetAttributeInt("Value", 0);
        const std::string text = el->GetAttribute("Text");
        // The first element with a given value wins. A repeated value adds nothing to `order`
        // either, so the drop-down offers only texts that a value can be shown as.
        if (setting.texts.emplace(value, text).second) setting.order.push_back(text);
    }
    return setting;
}

std::vector<AlarmRow> ReadRetentiveAlarms(const foundation::CXmlNode* data) {
    std::vector<AlarmRow> rows;
    // One set for both groups: a word listed under the first group is not listed again under the
    // second.
    std::map<std::string, bool> seen;
    const foundation::CXmlNode* list = data != nullptr ? data->FindNode("ERRORLIST") : nullptr;
    if (list == nullptr) return rows;
    for (const foundation::CXmlNode* group : list->Children()) {
        if (group->Name() != "GROUP") continue;
        const std::string title = group->GetAttribute("title");
        if (title != "Faults" && title != "Warnings") continue;
        const std::string type = title == "Faults" ? "Fault" : "Warning";
        for (const foundation::CXmlNode* inner : group->Children()) {
            if (inner->Name() != "GROUP" || inner->GetAttribute("title") != "Retentive") continue;
            for (const foundation::CXmlNode* error : inner->Children())
                if (error->Name() == "ERROR") ListAlarm(*error, type, rows, seen);
            break;  // the first retentive group only
        }
    }
    return rows;
}

// Changes only the fields of settings that offer a choice; all other bits of `word` pass through,
// which is why the caller must supply the word as the drive holds it.
uint32_t AlarmWord(uint32_t word, const AlarmEnum settings[3], const std::string texts[3]) {
    for (int s = 0; s < 3; ++s) {
        if (!settings[s].Choosable()) continue;
        // A text without a value leaves its field as it was.
        const std::optional<int> value = settings[s].ValueOf(texts[s]);
        if (!value) continue;
        // Clears the three bits and puts the new value in. With word 0x1234 and value 5 for
        // setting 1 (shift 3), the mask leaves 0x1204, and 5 << 3 = 0x28 makes it 0x122C.
        word = (word & ~(7u << kShift[s])) | ((static_cast<uint32_t>(*value) & 7u) << kShift[s]);
    }
    return word;
}

CPP_XulErrors::CPP_XulErrors(CXulSetupOwner& owner)
    : CXulPage("Errors",
               {{IDC_XUL_ERRORS_GRID, ControlKind::Custom, "", st::Border, DluRect{4, 4, 319, 204}}},
               kXulPageSize, owner) {}

CPP_XulErrors::~CPP_XulErrors() {
    // Stopped here, while the rows and the cells that Cells points to still exist.
    StopRefresh();
}

int CPP_XulErrors::ColumnOf(int setting) {
    return setting == kRestore ? kRestoreColumn : setting == kReaction ? kReactionColumn : kDynEnableColumn;
}

bool CPP_XulErrors::OnInitDialog() {
    if (!CXulPage::OnInitDialog()) return false;
    const foundation::CXmlNode* data = Drive().DriveData();
    const foundation::CXmlNode* alarmSettings =
        data != nullptr ? data->FindNode("Extra\\AlarmSettings") : nullptr;
    for (int s = 0; s < 3; ++s)
        settings_[s] =
            ReadAlarmEnum(alarmSettings != nullptr ? alarmSettings->FindNode(kSettingNodes[s]) : nullptr);

    grid_ = std::make_unique<controls::CGridCtrl>(1, 6, 1, 0);
    if (!grid_->CreateIn(Item(IDC_XUL_ERRORS_GRID))) return false;
    grid_->EnableTitleTips(false);
    grid_->SetHeaderSort(false);
    grid_->EnableSelection(false);
    grid_->SetFixedRowSelection(false);
    grid_->SetEditable(true);
    const char* headers[6] = {"", "Alarm", "Type", "", "", ""};
    for (int col = 0; col < 6; ++col) {
        grid_->SetItemText(0, col, headers[col]);
        grid_->SetItemState(0, col, grid_->GetItemState(0, col) | controls::cellstate::ReadOnly);
        grid_->GetCell(0, col)->SetFormat(col <= kAlarmColumn ? kLeftAligned : kCentred);
    }
    for (int s = 0; s < 3; ++s) grid_->SetItemText(0, ColumnOf(s), settings_[s].title);
    // Zero width hides the column; it still holds the name of the alarm's drive word.
    grid_->SetColumnWidth(kSetupColumn, 0);
    // fixedWidths_ sums the type column and the three setting columns. FitColumns subtracts it to
    // size the alarm column, so it has to be complete before that call.
    fixedWidths_ = ColumnWidth(kTypeWidth, {"Type", "Fault", "Warning"}, false);
    grid_->SetColumnWidth(kTypeColumn, fixedWidths_);
    for (int s = 0; s < 3; ++s) {
        std::vector<std::string> texts = settings_[s].order;
        // The title is measured with the choices so that the header fits its column too.
        texts.push_back(settings_[s].title);
        const int width = ColumnWidth(kSettingWidth, texts, settings_[s].Choosable());
        grid_->SetColumnWidth(ColumnOf(s), width);
        fixedWidths_ += width;
    }

    rows_.clear();
    bySetup_.clear();
    for (const AlarmRow& alarm : ReadRetentiveAlarms(data)) {
        auto row = std::make_unique<Entry>();
        row->alarm = alarm;
        // The count before growing is the new row's index. The header is row 0, so the first alarm
        // gets row 1.
        row->row = grid_->GetRowCount();
        grid_->SetRowCount(row->row + 1);
        grid_->SetItemText(row->row, kSetupColumn, alarm.setup);
        grid_->SetItemText(row->row, kAlarmColumn, alarm.title);
        grid_->SetItemText(row->row, kTypeColumn, alarm.type);
        for (int col = kSetupColumn; col <= kTypeColumn; ++col)
            grid_->SetItemState(row->row, col,
                                grid_->GetItemState(row->row, col) | controls::cellstate::ReadOnly);
        grid_->GetCell(row->row, kAlarmColumn)->SetFormat(kLeftAligned);
        grid_->GetCell(row->row, kTypeColumn)->SetFormat(kCentred);
        for (int s = 0; s < 3; ++s) {
            const int col = ColumnOf(s);
            if (settings_[s].Choosable()) {
                // The cell type is set before the cell is fetched and formatted, so that options,
                // style and format go to the combo cell.
                grid_->SetCellType<controls::CGridCellCombo>(row->row, col);
                if (auto* combo = dynamic_cast<controls::CGridCellCombo*>(grid_->GetCell(row->row, col))) {
                    combo->SetOptions(settings_[s].order);
                    combo->SetStyle(controls::CGridCellCombo::kDropList);
                }
            } else {
                // Without a choice the cell shows the first text, if there is one, and is
                // read-only. RefreshValues and AlarmWord skip such a setting as well.
                grid_->SetItemText(row->row, col,
                                   settings_[s].order.empty() ? "" : settings_[s].order.front());
                grid_->SetItemState(row->row, col,
                                    grid_->GetItemState(row->row, col) | controls::cellstate::ReadOnly);
            }
            grid_->GetCell(row->row, col)->SetFormat(kCentred);
        }
        bySetup_[alarm.setup] = rows_.size();
        // Each entry is allocated on its own, so the address of its cell stays the same when the
        // vector grows.
        rows_.push_back(std::move(row));
    }
    FitColumns();
    Anchor(IDC_XUL_ERRORS_GRID,
           controls::CDlgItemResizer::kStretchHorz | controls::CDlgItemResizer::kStretchVert);
    // The end of an in-place edit in a setting column puts the page into edit mode, provided the
    // setting has texts. Notices from other controls, and other notices of the grid, are ignored.
    OnMessageId(controls::WM_NOTIFY, [this](uintptr_t, intptr_t lParam) -> intptr_t {
        const auto* header = reinterpret_cast<const controls::NotifyHeader*>(lParam);
        if (header == nullptr || header->id != IDC_XUL_ERRORS_GRID ||
            header->code != controls::gridnotify::EndLabelEdit)
            return 0;
        const auto* notice = static_cast<const controls::GridNotify*>(header);
        for (int s = 0; s < 3; ++s)
            if (notice->col == ColumnOf(s) && !settings_[s].texts.empty()) StartEdit(true);
        return 0;
    });
    return true;
}

// The widest text decides, but never less than `least`. A 50 pixel text in a drop-down column
// needs 50 + 10 + 16 = 76, which beats the minimum of 70. Without a grid window nothing can be
// measured and `least` is returned.
int CPP_XulErrors::ColumnWidth(int least, const std::vector<std::string>& texts, bool dropDown) const {
    const wxWindow* window = grid_ ? grid_->GetWindow() : nullptr;
    int width = least;
    if (window == nullptr) return width;
    for (const std::string& text : texts)
        width = std::max(width, window->GetTextExtent(wxString::FromUTF8(text)).x + kCellMargins +
                                    (dropDown ? kArrowRoom : 0));
    return width;
}

void CPP_XulErrors::FitColumns() {
    if (!grid_ || grid_->GetWindow() == nullptr) return;
    // The alarm column takes what is left: 400 pixels with 252 fixed give 148. If nothing is left,
    // the column keeps its width.
    const int width = grid_->GetWindow()->GetClientSize().GetWidth() - fixedWidths_;
    if (width > 0) grid_->SetColumnWidth(kAlarmColumn, width);
}

void CPP_XulErrors::OnSized() {
    FitColumns();
}

// The pointers lead into rows_ and hold only until the rows are built again. The words are read as
// 4 unsigned bytes because they are bit fields, not numbers.
std::vector<CellRead> CPP_XulErrors::Cells() {
    std::vector<CellRead> cells;
    for (auto& row : rows_) cells.push_back({row->alarm.setup, &row->cell, 4, false});
    return cells;
}

std::string CPP_XulErrors::CellText(size_t row, int column) const {
    return grid_ && row < rows_.size() ? grid_->GetItemText(rows_[row]->row, column) : std::string();
}

// A cell without a valid reading leaves its row's texts as they are, and so does a field value
// that has no text.
void CPP_XulErrors::RefreshValues() {
    if (!grid_) return;
    bool changed = false;
    for (const auto& row : rows_) {
        const engine::CCellHolder::Reading reading = row->cell.Read();
        if (reading.status != drive::kCellValid) continue;
        for (int s = 0; s < 3; ++s) {
            if (!settings_[s].Choosable()) continue;
            // Picks one field out of the word: 0x6A gives 2 for shift 0, 5 for shift 3 and 1 for
            // shift 6.
            const auto text = settings_[s].texts.find(static_cast<int>((reading.value >> kShift[s]) & 7u));
            if (text == settings_[s].texts.end()) continue;
            const int col = ColumnOf(s);
            if (grid_->GetItemText(row->row, col) == text->second) continue;
            grid_->SetItemText(row->row, col, text->second);
            changed = true;
        }
    }
    // One redraw for all rows, and none when every text was already right.
    if (changed) grid_->Refresh();
}

void CPP_XulErrors::Write() {
    std::vector<BatchWrite> batch;
    std::vector<Entry*> written;
    std::string skipped;
    for (auto& row : rows_) {
        const engine::CCellHolder::Reading reading = row->cell.Read();
        // A word the drive never gave is not made up from the settings alone.
        if (reading.status != drive::kCellValid) {
            skipped += "\n" + row->alarm.title;
            continue;
        }
        std::string texts[3];
        for (int s = 0; s < 3; ++s) texts[s] = grid_->GetItemText(row->row, ColumnOf(s));
        // The cell's last word is the base, so bits outside the three fields go back to the drive
        // unchanged. The alarm's title serves as the label in a failure report.
        batch.push_back({row->alarm.setup, AlarmWord(reading.value, settings_, texts), row->alarm.title});
        // Grows in step with `batch`, so index i names the same alarm in both; skipped rows are in
        // neither.
        written.push_back(row.get());
    }
    RunWriteBatch(Drive(), Owner().Window(), batch);
    // An accepted word goes into the cell at once, so the next refresh shows the new settings even
    // before the drive is read again. A refused one leaves the cell with the earlier word.
    for (size_t i = 0; i < batch.size(); ++i)
        if (batch[i].result == 0) written[i]->cell.Set(batch[i].value, drive::kCellValid);
    if (!batch.empty()) Owner().SetParametersWritten();
    const int failed = ReportFailedWrites(Drive(), batch, Caption());
    if (!skipped.empty()) Tell("Not written (no value to write):" + skipped, false);
    // A refused write keeps the edit with the choices the user made.
    if (failed != 0 && Editing()) return;
    // Reached when no write failed, or when the page was not editing. Skipped alarms are only
    // named to the user and do not keep the edit open.
    FinishEdit(kHoldOffTicks);
}

}  // namespace regulator
