/*
 * Shows the drive's alarm words as a grid whose cells offer three options packed into each word,
 * next to a list for the fault reaction code. The same scan of the drive description supplies the
 * bindings and the grid rows, so an index means the same alarm in both, and the code's binding
 * comes last. Refresh unpacks the words read from the drive into cells, but not while the user
 * edits. OnWriteSequence packs the chosen texts back into the last words read and queues those
 * that changed. After a write without failures a short pause keeps older readings off the display.
 */
#include "setup/AlarmSettingPage.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "controls/GridCell.h"
#include "controls/GridCellCombo.h"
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

// The variable bound last, after the alarm words, and written under the same name when another
// reaction is chosen.
constexpr const char* kOptionCode = "DriveAlarmFaultReactionOptCode";
constexpr uint32_t kTextFormat = controls::textformat::VCenter | controls::textformat::SingleLine;

// The grid item is only the frame in which OnInitDialog creates the real grid; the fault reaction
// list adds its own controls to the same page.
std::vector<platform::ui::ControlSpec> AlarmControls() {
    namespace st = platform::ui::style;
    std::vector<platform::ui::ControlSpec> specs = {
        {IDC_ALARM_GRID, ControlKind::Custom, "", st::Border, DluRect{8, 8, 494, 255}}};
    CFaultReactionList::AddControls(specs);
    return specs;
}

// Where 0..7 stand in the table's order.
constexpr int kOrderOfSmall[8] = {0, 5, 2, 7, 4, 1, 6, 3};

// Gives the position of an option number in the table order: 5 stands at index 1, so Rank(5) is 1.
// Numbers outside 0 to 7, negative ones too, get 8 and so sort behind the listed ones.
int Rank(int value) {
    for (int i = 0; i < 8; ++i)
        if (kOrderOfSmall[i] == value) return i;
    return 8;
}

}  // namespace

// Null means the table has no such option; ShowOption then leaves the cell as it is.
const StringFix* OptionTable::Find(int value) const {
    const auto it = entries_.find(value);
    return it == entries_.end() ? nullptr : &it->second;
}

// The map yields ascending numbers, and the stable sort keeps that order among those of rank 8: 0,
// 1, 5, 9, 12 come out as 0, 5, 1, 9, 12. The pointers lead into the table's own map, so they must
// not outlive it.
std::vector<const StringFix*> OptionTable::InOrder() const {
    std::vector<const StringFix*> out;
    for (const auto& [value, entry] : entries_) out.push_back(&entry);
    std::stable_sort(out.begin(), out.end(),
                     [](const StringFix* a, const StringFix* b) { return Rank(a->value) < Rank(b->value); });
    return out;
}

// Walks ERRORLIST, then the Faults and Warnings groups, their inner groups, and the errors with
// one level of errors nested in them. The result must depend on the description alone, because the
// constructor and OnInitDialog each call this and pair the two results by index. Missing data or a
// missing list gives no rows.
std::vector<AlarmRowText> ReadAlarmRows(const foundation::CXmlNode* data) {
    std::vector<AlarmRowText> rows;
    std::set<std::string> seen;
    const foundation::CXmlNode* list = data != nullptr ? data->FindNode("ERRORLIST") : nullptr;
    if (list == nullptr) return rows;
    auto add = [&](const foundation::CXmlNode& error) {
        const std::string name = error.GetAttribute("setup");
        // An error without a variable name can't be bound, and a name met again would bind the
        // same word twice; the first title found is kept.
        if (name.empty() || !seen.insert(name).second) return;
        rows.push_back({name, error.GetAttribute("title")});
    };
    for (const foundation::CXmlNode* group : list->Children()) {
        if (group->Name() != "GROUP") continue;
        const std::string title = group->GetAttribute("title");
        if (title != "Faults" && title != "Warnings") continue;
        for (const foundation::CXmlNode* inner : group->Children()) {
            if (inner->Name() != "GROUP") continue;
            for (const foundation::CXmlNode* error : inner->Children()) {
                if (error->Name() != "ERROR") continue;
                // The outer error goes in before its nested ones, which keeps document order.
                add(*error);
                for (const foundation::CXmlNode* nested : error->Children())
                    if (nested->Name() == "ERROR") add(*nested);
            }
        }
    }
    return rows;
}

namespace {

// Every alarm word of the description, then the fault reaction code: read on the first show, kept
// fresh by the page's group.
std::vector<drive::ui::Binding> AlarmBindings(const drive::CQd& qd) {
    std::vector<drive::ui::Binding> rows;
    for (const AlarmRowText& text : ReadAlarmRows(qd.DriveData()))
        rows.push_back(drive::ui::CellRow(text.name));
    // The code's row is added even when the description lists no alarms, so the list of bindings
    // is never empty and the constructor can take its last index.
    rows.push_back(drive::ui::CellRow(kOptionCode));
    return rows;
}

}  // namespace

CPP_AlarmSetting::CPP_AlarmSetting(drive::CQd& qd)
    : CSetupPage("Errors", AlarmControls(), AlarmBindings(qd), qd, "Tunova.chm::/ID_PAR_PAG_Errors.html",
                 drive::ui::Cycles{kRefreshMs, {kGroupCycleMs}}) {
    // Also the number of alarm words: indexes below it are alarms, and this one is the reaction
    // code.
    codeRow_ = Bindings().size() - 1;
}

CPP_AlarmSetting::~CPP_AlarmSetting() = default;

uint32_t CPP_AlarmSetting::StoredCode() const {
    return Reading(codeRow_).value;
}

// Expects one of the three option columns; any column other than retention and reaction gets the
// dynamic table.
const OptionTable& CPP_AlarmSetting::TableOf(int column) const {
    return column == kRetentionColumn ? retention_ : column == kReactionColumn ? reaction_ : dynamic_;
}

bool CPP_AlarmSetting::OnInitDialog() {
    if (!CSetupPage::OnInitDialog()) return false;
    drive::CQd& qd = Drive();
    const foundation::CXmlNode* data = qd.DriveData();
    if (data != nullptr) {
        // The tables must be filled before the grid is built, since their titles become the column
        // headers and their entries the cell texts.
        const std::pair<const char*, OptionTable*> tables[] = {{"FaultRetRestore", &retention_},
                                                               {"FaultReactionType", &reaction_},
                                                               {"FaultDynEnable", &dynamic_}};
        for (const auto& [name, table] : tables) {
            const foundation::CXmlNode* node = data->FindNode(std::string("AlarmSettings\\") + name);
            // A table missing from the description stays empty, so its header has no text and
            // ShowOption finds no entry for its cells.
            if (node == nullptr) continue;
            table->title = node->GetAttribute("title");
            // An entry without a value attribute counts as option 0, and a later entry with the
            // same number replaces the earlier one.
            for (const foundation::CXmlNode* el : node->Children())
                if (el->Name() == "El")
                    table->Set({el->GetAttribute("text"), el->GetAttributeInt("value", 0),
                                el->GetAttributeBool("fixed", false)});
        }
    }
    // A change reported by the list starts the edit just as a grid cell does, which stops Refresh
    // from overwriting it.
    codes_.Create(*this, data, [this] { StartEditing(); });

    grid_ = std::make_unique<controls::CGridCtrl>(1, 5, 1, 0);
    if (!grid_->CreateIn(Item(IDC_ALARM_GRID))) return false;
    grid_->EnableTitleTips(false);
    grid_->SetFixedRowSelection(false);
    grid_->SetHeaderSort(false);
    grid_->SetListMode(true);
    grid_->SetSingleRowSelection(false);
    grid_->EnableSelection(false);
    grid_->SetAutoSizeStyle(3);
    grid_->SetEditable(true);
    const int width = Item(IDC_ALARM_GRID)->GetClientSize().GetWidth();
    const controls::CGridHost* host = grid_->GetHost();
    // Measured while the grid has only its header row, to be compared below with the width left
    // once all rows are in.
    const int gridWidth = host != nullptr ? host->ClientRect().Width() : 0;
    // Column 0 holds the variable name and is hidden by its zero width.
    grid_->SetColumnWidth(0, 0);
    grid_->SetItemText(0, 1, "Alarm");
    // The alarm text takes what the option columns leave: 68 + 106 + 90 = 264, and 4 more units
    // are kept free. An item 700 wide gives 432; a narrow one still gets 100.
    grid_->SetColumnWidth(1, std::max(width - 264 - 4, 100));
    grid_->SetItemText(0, kDynamicColumn, dynamic_.title);
    grid_->SetColumnWidth(kDynamicColumn, 68);
    grid_->SetItemText(0, kRetentionColumn, retention_.title);
    grid_->SetColumnWidth(kRetentionColumn, 106);
    grid_->SetItemText(0, kReactionColumn, reaction_.title);
    grid_->SetColumnWidth(kReactionColumn, 90);
    for (int col = 0; col < 5; ++col) {
        grid_->SetItemState(0, col, grid_->GetItemState(0, col) | controls::cellstate::ReadOnly);
        if (col >= kDynamicColumn)
            grid_->GetCell(0, col)->SetFormat(controls::textformat::Center | kTextFormat);
    }

    rows_.clear();
    // The same rows as the table's, in its order.
    const std::vector<AlarmRowText> texts = ReadAlarmRows(data);
    // The bound on codeRow_ keeps the reaction code's binding from being taken for an alarm. Grid
    // row 0 is the header, so alarm i sits in grid row i + 1.
    for (size_t i = 0; i < codeRow_ && i < texts.size(); ++i) {
        Row row{texts[i].name, static_cast<int>(i) + 1};
        grid_->SetRowCount(row.row + 1);
        grid_->SetItemText(row.row, 0, row.name);
        grid_->SetItemText(row.row, 1, texts[i].title);
        // Every cell starts as read-only text; ShowOption opens an option cell once a valid
        // reading shows an option that may be changed.
        for (int col = 0; col < 5; ++col) grid_->SetItemState(row.row, col, controls::cellstate::ReadOnly);
        for (int col = kDynamicColumn; col <= kReactionColumn; ++col)
            grid_->GetCell(row.row, col)->SetFormat(kTextFormat);
        rows_.push_back(std::move(row));
    }
    // Rows that bring the vertical scroll bar: the alarm texts give up its width, so that the
    // option columns stay in view without scrolling sideways.
    if (host != nullptr) {
        const int shown = host->ClientRect().Width();
        // If the client width falls from 700 to 683, the alarm column gives up 17, though never
        // below 100.
        if (shown > 0 && shown < gridWidth)
            grid_->SetColumnWidth(1, std::max(grid_->GetColumnWidth(1) - (gridWidth - shown), 100));
    }
    // Opening a drop-down cell starts the edit, changed or not; every notice is answered.
    OnMessageId(controls::WM_NOTIFY, [this](uintptr_t, intptr_t lParam) -> intptr_t {
        // The header is checked for this grid's id because the handler takes the page's WM_NOTIFY
        // messages whatever control sent them.
        const auto* header = reinterpret_cast<const controls::NotifyHeader*>(lParam);
        if (header != nullptr && header->id == IDC_ALARM_GRID &&
            header->code == controls::gridnotify::BeginLabelEdit)
            StartEditing();
        return 1;
    });
    return true;
}

bool CPP_AlarmSetting::OnSetActive() {
    // Shown again, the display follows the drive at once.
    pause_ = 0;
    return CSetupPage::OnSetActive();
}

void CPP_AlarmSetting::OnDestroy() {
    // With the grid gone, Refresh, CellText, Choosable and Choices return early instead of
    // reaching for cells of a page being torn down.
    grid_.reset();
    CSetupPage::OnDestroy();
}

bool CPP_AlarmSetting::ShowOption(int row, int column, int n, const OptionTable& table) {
    const StringFix* entry = table.Find(n);
    if (entry == nullptr || !grid_) return false;
    auto* combo = dynamic_cast<controls::CGridCellCombo*>(grid_->GetCell(row, column));
    // A drop-down needs an option that isn't fixed and a table of at least two entries; otherwise
    // the cell shows plain text.
    if (!entry->fixed && table.Size() >= 2) {
        if (combo == nullptr) {
            grid_->SetCellType<controls::CGridCellCombo>(row, column);
            combo = dynamic_cast<controls::CGridCellCombo*>(grid_->GetCell(row, column));
            if (combo == nullptr) return false;
            // The choices are loaded only when the cell turns into a drop-down, and fixed options
            // are left out because the user may not pick them.
            std::vector<std::string> options;
            for (const StringFix* option : table.InOrder())
                if (!option->fixed) options.push_back(option->text);
            combo->SetOptions(options);
            // OnInitDialog made the cell read-only; Choosable and OnWriteSequence both go by this
            // flag, so it has to be cleared here.
            combo->SetState(combo->GetState() & ~controls::cellstate::ReadOnly);
        }
        grid_->SetItemText(row, column, entry->text);
        return true;
    }
    // The drive now reports a fixed option in a cell that was a drop-down: it becomes plain text
    // again, with its format and read-only state set anew.
    if (combo != nullptr) {
        grid_->SetCellType<controls::CGridCell>(row, column);
        grid_->SetItemText(row, column, entry->text);
        grid_->SetItemState(row, column, grid_->GetItemState(row, column) | controls::cellstate::ReadOnly);
        grid_->GetCell(row, column)->SetFormat(kTextFormat);
        return true;
    }
    // Returning false for an unchanged text spares the grid a redraw.
    if (grid_->GetItemText(row, column) == entry->text) return false;
    grid_->SetItemText(row, column, entry->text);
    return true;
}

void CPP_AlarmSetting::Refresh() {
    // While editing, the cells hold the user's choices, which a reading from the drive must not
    // replace.
    if (!IsCreated() || !grid_ || Editing()) return;
    if (pause_ > 0) {
        --pause_;
        return;
    }
    bool changed = false;
    for (size_t i = 0; i < rows_.size(); ++i) {
        const auto reading = Reading(i);
        if (reading.status != drive::kCellValid) continue;
        const int v = static_cast<int>(reading.value);
        // Each option takes three bits. For a word of 138 (binary 010 001 010) retention is 2,
        // reaction is 1 and dynamic is 2.
        changed |= ShowOption(rows_[i].row, kRetentionColumn, v & 7, retention_);
        changed |= ShowOption(rows_[i].row, kReactionColumn, (v >> 3) & 7, reaction_);
        changed |= ShowOption(rows_[i].row, kDynamicColumn, (v >> 6) & 7, dynamic_);
    }
    if (changed) grid_->Refresh();
    codes_.Show(*Cell(codeRow_), /*evenFocused*/ false);
}

std::string CPP_AlarmSetting::CellText(size_t row, int column) const {
    return grid_ && row < rows_.size() ? grid_->GetItemText(rows_[row].row, column) : std::string();
}

bool CPP_AlarmSetting::Choosable(size_t row, int column) const {
    if (!grid_ || row >= rows_.size()) return false;
    const controls::CGridCellBase* cell = grid_->GetCell(rows_[row].row, column);
    return dynamic_cast<const controls::CGridCellCombo*>(cell) != nullptr && !cell->IsReadOnly();
}

std::vector<std::string> CPP_AlarmSetting::Choices(size_t row, int column) const {
    if (!grid_ || row >= rows_.size()) return {};
    const auto* combo = dynamic_cast<const controls::CGridCellCombo*>(grid_->GetCell(rows_[row].row, column));
    return combo != nullptr ? combo->GetOptions() : std::vector<std::string>{};
}

// Does nothing unless the cell is an open drop-down. The text isn't compared with the options
// here; one that matches none leaves the word's bits unchanged at the write.
void CPP_AlarmSetting::Choose(size_t row, int column, const std::string& text) {
    if (!Choosable(row, column)) return;
    StartEditing();
    grid_->SetItemText(rows_[row].row, column, text);
    grid_->RedrawCell(rows_[row].row, column);
}

void CPP_AlarmSetting::OnWriteSequence(WriteSequence& sequence) {
    auto add = [&](const std::string& name, uint32_t value) {
        char text[400];
        std::snprintf(text, sizeof text, "Error writing %lu on '%s'", static_cast<unsigned long>(value),
                      name.c_str());
        sequence.AddWrite(name, value, text);
    };
    for (size_t i = 0; i < rows_.size(); ++i) {
        const auto reading = Reading(i);
        // A word the drive did not give is never written from the options alone.
        if (reading.status != drive::kCellValid) continue;
        // Starting from the word as read keeps every bit above the nine option bits, and those of
        // columns that can't be chosen.
        uint32_t w = reading.value;
        const std::pair<int, int> columns[] = {
            {kRetentionColumn, 0}, {kReactionColumn, 3}, {kDynamicColumn, 6}};
        for (const auto& [column, shift] : columns) {
            const controls::CGridCellBase* cell = grid_->GetCell(rows_[i].row, column);
            // Read-only cells show fixed options or nothing, so their bits stay as the drive gave
            // them.
            if (cell == nullptr || cell->IsReadOnly()) continue;
            const std::string text = grid_->GetItemText(rows_[i].row, column);
            for (const StringFix* option : TableOf(column).InOrder()) {
                if (option->fixed || option->text != text) continue;
                // Clears the option's three bits, then sets the new ones: choosing reaction 4 in
                // 138 clears 8, giving 130, and adds 4 << 3 = 32, giving 162.
                w = (w & ~(7u << shift)) | ((static_cast<uint32_t>(option->value) & 7u) << shift);
                break;
            }
        }
        // Words whose options all match the drive's are not written.
        if (w != reading.value) add(rows_[i].name, w);
    }
    nothingChosen_ = false;
    if (!codes_.Empty()) {
        // No choice is remembered for OnAfterWrite to report. Unlike an alarm word, the code is
        // replaced as a whole, so it can be written even when its reading isn't valid.
        const std::optional<uint32_t> chosen = codes_.Chosen();
        const auto stored = Reading(codeRow_);
        if (!chosen)
            nothingChosen_ = true;
        else if (stored.status != drive::kCellValid || *chosen != stored.value)
            add(kOptionCode, *chosen);
    }
}

// The notice about the missing choice appears whether or not other writes failed. A pause of 2
// makes the next two Refresh calls return early, while a failed write leaves the pause as it was.
void CPP_AlarmSetting::OnAfterWrite(int failed) {
    if (nothingChosen_)
        platform::Prompts().MessageBox("Not written (nothing chosen):\nCiA-402 fault reaction", Title(),
                                       platform::MB_OK | platform::MB_ICONINFORMATION);
    // The group reads the new words back before the display follows the drive again.
    if (failed == 0) pause_ = 2;
}

// The pause is cleared and the edit ended so that the next Refresh is free to put the drive's
// options back into the cells.
void CPP_AlarmSetting::LeaveModified() {
    pause_ = 0;
    EndEditing();
    Drive().Operations().reload = true;
    // The stored reaction shows again at once, also when the list kept the focus (the refresh
    // leaves a focused list alone): a later write must not send the dropped choice.
    codes_.Show(*Cell(codeRow_), /*evenFocused*/ true);
}

}  // namespace setup
