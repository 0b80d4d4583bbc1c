#include "setup/AlarmSettingPage.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include <wx/combobox.h>

#include "controls/GridCell.h"
#include "controls/GridCellCombo.h"
#include "controls/GridCtrl.h"
#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "setup/DriveSetupSheet.h"

namespace setup {

using platform::ui::ControlKind;
using platform::ui::DluRect;

namespace {

constexpr const char* kOptionCode = "DriveAlarmFaultReactionOptCode";
constexpr uint32_t kTextFormat = controls::textformat::VCenter | controls::textformat::SingleLine;

std::vector<platform::ui::ControlSpec> AlarmControls() {
    namespace st = platform::ui::style;
    return {
        {IDC_ALARM_GRID, ControlKind::Custom, "", st::Border, DluRect{8, 8, 494, 255}},
        {IDC_ALARM_REACTION_LABEL, ControlKind::Static, "CiA-402 fault reaction:", 0,
         DluRect{14, 273, 75, 8}},
        {IDC_ALARM_REACTION, ControlKind::Combo, "", st::DropList, DluRect{92, 271, 231, 14}},
    };
}

// Where 0..7 stand in the table's order.
constexpr int kOrderOfSmall[8] = {0, 5, 2, 7, 4, 1, 6, 3};

int Rank(int value) {
    for (int i = 0; i < 8; ++i)
        if (kOrderOfSmall[i] == value) return i;
    return 8;
}

}  // namespace

const StringFix* OptionTable::Find(int value) const {
    const auto it = entries_.find(value);
    return it == entries_.end() ? nullptr : &it->second;
}

std::vector<const StringFix*> OptionTable::InOrder() const {
    std::vector<const StringFix*> out;
    for (const auto& [value, entry] : entries_) out.push_back(&entry);
    std::stable_sort(out.begin(), out.end(),
                     [](const StringFix* a, const StringFix* b) { return Rank(a->value) < Rank(b->value); });
    return out;
}

std::vector<AlarmRowText> ReadAlarmRows(const foundation::CXmlNode* data) {
    std::vector<AlarmRowText> rows;
    std::set<std::string> seen;
    const foundation::CXmlNode* list = data != nullptr ? data->FindNode("ERRORLIST") : nullptr;
    if (list == nullptr) return rows;
    auto add = [&](const foundation::CXmlNode& error) {
        const std::string name = error.GetAttribute("setup");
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
                add(*error);
                for (const foundation::CXmlNode* nested : error->Children())
                    if (nested->Name() == "ERROR") add(*nested);
            }
        }
    }
    return rows;
}

CPP_AlarmSetting::CPP_AlarmSetting(drive::CQd& qd)
    : CSetupPage("Errors", AlarmControls(), {}, qd, "Tunova.chm::/ID_PAR_PAG_Errors.html") {}

CPP_AlarmSetting::~CPP_AlarmSetting() {
    StopGroup();
}

const OptionTable& CPP_AlarmSetting::TableOf(int column) const {
    return column == kRetentionColumn ? retention_ : column == kReactionColumn ? reaction_ : dynamic_;
}

bool CPP_AlarmSetting::OnInitDialog() {
    if (!CSetupPage::OnInitDialog()) return false;
    drive::CQd& qd = Drive();
    const foundation::CXmlNode* data = qd.DriveData();
    auto* combo = ItemAs<wxComboBox>(IDC_ALARM_REACTION);
    if (combo != nullptr) combo->Clear();
    codes_.clear();
    if (data != nullptr) {
        const std::pair<const char*, OptionTable*> tables[] = {{"FaultRetRestore", &retention_},
                                                               {"FaultReactionType", &reaction_},
                                                               {"FaultDynEnable", &dynamic_}};
        for (const auto& [name, table] : tables) {
            const foundation::CXmlNode* node = data->FindNode(std::string("AlarmSettings\\") + name);
            if (node == nullptr) continue;
            table->title = node->GetAttribute("title");
            for (const foundation::CXmlNode* el : node->Children())
                if (el->Name() == "El")
                    table->Set({el->GetAttribute("text"), el->GetAttributeInt("value", 0),
                                el->GetAttributeBool("fixed", false)});
        }
        if (const foundation::CXmlNode* setup = data->FindNode("DRIVE_SETUP"))
            for (const foundation::CXmlNode* list : setup->Children()) {
                if (list->Name() != "LIST" || list->GetAttribute("Name") != "FaultReactionConfiguration")
                    continue;
                for (const foundation::CXmlNode* element : list->Children()) {
                    if (element->Name() != "ELEMENT") continue;
                    if (combo != nullptr) combo->Append(wxString::FromUTF8(element->GetAttribute("Title")));
                    codes_.push_back(static_cast<uint32_t>(element->GetAttributeInt("Value", 0)));
                }
                break;
            }
    }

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
    grid_->SetColumnWidth(0, 0);
    grid_->SetItemText(0, 1, "Alarm");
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
    for (const AlarmRowText& text : ReadAlarmRows(data)) {
        auto row = std::make_unique<Row>();
        row->name = text.name;
        row->row = static_cast<int>(rows_.size()) + 1;
        grid_->SetRowCount(row->row + 1);
        grid_->SetItemText(row->row, 0, text.name);
        grid_->SetItemText(row->row, 1, text.title);
        for (int col = 0; col < 5; ++col) grid_->SetItemState(row->row, col, controls::cellstate::ReadOnly);
        for (int col = kDynamicColumn; col <= kReactionColumn; ++col)
            grid_->GetCell(row->row, col)->SetFormat(kTextFormat);
        rows_.push_back(std::move(row));
    }
    if (codes_.empty()) {
        ShowItem(IDC_ALARM_REACTION, false);
        ShowItem(IDC_ALARM_REACTION_LABEL, false);
    }
    OnCommand(IDC_ALARM_REACTION, platform::ui::Notify::SelChanged, [this] {
        if (!filling_) StartEditing();
    });
    // Opening a drop-down cell starts the edit, changed or not; every notice is answered.
    OnMessageId(controls::WM_NOTIFY, [this](uintptr_t, intptr_t lParam) -> intptr_t {
        const auto* header = reinterpret_cast<const controls::NotifyHeader*>(lParam);
        if (header != nullptr && header->id == IDC_ALARM_GRID &&
            header->code == controls::gridnotify::BeginLabelEdit)
            StartEditing();
        return 1;
    });
    return true;
}

bool CPP_AlarmSetting::OnSetActive() {
    if (!CSetupPage::OnSetActive()) return false;
    if (firstShow_) {
        firstShow_ = false;
        ReadOnce();
        Refresh();
    }
    StartGroup();
    if (!HasTimer(kRefreshTimer)) {
        pause_ = 0;
        SetTimer(kRefreshTimer, kRefreshMs);
    }
    return true;
}

bool CPP_AlarmSetting::OnKillActive() {
    if (!CSetupPage::OnKillActive()) return false;
    KillTimer(kRefreshTimer);
    StopGroup();
    return true;
}

void CPP_AlarmSetting::OnDestroy() {
    KillTimer(kRefreshTimer);
    StopGroup();
    grid_.reset();
    CSetupPage::OnDestroy();
}

void CPP_AlarmSetting::ReadOnce() {
    // One slot per row and one for the code, whatever the count of rows.
    std::vector<ReadSlot> slots;
    for (const auto& row : rows_) slots.push_back({row->name});
    slots.push_back({kOptionCode});
    ReadValues(slots);
    for (size_t i = 0; i < rows_.size(); ++i) {
        const uint8_t status = drive::ReadStatus(slots[i].result);
        rows_[i]->cell.Set(status == drive::kCellValid ? slots[i].value : rows_[i]->cell.Value(), status);
    }
    const ReadSlot& code = slots.back();
    const uint8_t status = drive::ReadStatus(code.result);
    optionCode_.Set(status == drive::kCellValid ? code.value : optionCode_.Value(), status);
}

void CPP_AlarmSetting::StartGroup() {
    if (group_ >= 0 || rows_.empty() || Drive().IsOffline()) return;
    std::vector<GroupCell> cells;
    for (auto& row : rows_) cells.emplace_back(row->name, &row->cell);
    group_ = StartCellGroup(cells, kGroupCycleMs);
}

void CPP_AlarmSetting::StopGroup() {
    StopCellGroup(group_);
}

void CPP_AlarmSetting::OnTimer(unsigned id) {
    if (id == kRefreshTimer) {
        Refresh();
        return;
    }
    CSetupPage::OnTimer(id);
}

bool CPP_AlarmSetting::ShowOption(int row, int column, int n, const OptionTable& table) {
    const StringFix* entry = table.Find(n);
    if (entry == nullptr || !grid_) return false;
    auto* combo = dynamic_cast<controls::CGridCellCombo*>(grid_->GetCell(row, column));
    if (!entry->fixed && table.Size() >= 2) {
        if (combo == nullptr) {
            grid_->SetCellType<controls::CGridCellCombo>(row, column);
            combo = dynamic_cast<controls::CGridCellCombo*>(grid_->GetCell(row, column));
            if (combo == nullptr) return false;
            std::vector<std::string> options;
            for (const StringFix* option : table.InOrder())
                if (!option->fixed) options.push_back(option->text);
            combo->SetOptions(options);
            combo->SetState(combo->GetState() & ~controls::cellstate::ReadOnly);
        }
        grid_->SetItemText(row, column, entry->text);
        return true;
    }
    if (combo != nullptr) {
        grid_->SetCellType<controls::CGridCell>(row, column);
        grid_->SetItemText(row, column, entry->text);
        grid_->SetItemState(row, column, grid_->GetItemState(row, column) | controls::cellstate::ReadOnly);
        grid_->GetCell(row, column)->SetFormat(kTextFormat);
        return true;
    }
    if (grid_->GetItemText(row, column) == entry->text) return false;
    grid_->SetItemText(row, column, entry->text);
    return true;
}

void CPP_AlarmSetting::Refresh() {
    if (!IsCreated() || !grid_ || Editing()) return;
    if (pause_ > 0) {
        --pause_;
        return;
    }
    bool changed = false;
    for (const auto& row : rows_) {
        const auto reading = row->cell.Read();
        if (reading.status != drive::kCellValid) continue;
        const int v = static_cast<int>(reading.value);
        changed |= ShowOption(row->row, kRetentionColumn, v & 7, retention_);
        changed |= ShowOption(row->row, kReactionColumn, (v >> 3) & 7, reaction_);
        changed |= ShowOption(row->row, kDynamicColumn, (v >> 6) & 7, dynamic_);
    }
    if (changed) grid_->Refresh();
    auto* combo = ItemAs<wxComboBox>(IDC_ALARM_REACTION);
    const auto code = optionCode_.Read();
    if (combo == nullptr || combo->HasFocus() || code.status != drive::kCellValid) return;
    const int selected = combo->GetSelection();
    if (selected >= 0 && static_cast<size_t>(selected) < codes_.size() && codes_[selected] == code.value)
        return;
    const auto it = std::find(codes_.begin(), codes_.end(), code.value);
    if (it == codes_.end()) return;
    filling_ = true;
    combo->SetSelection(static_cast<int>(it - codes_.begin()));
    filling_ = false;
}

std::string CPP_AlarmSetting::CellText(size_t row, int column) const {
    return grid_ && row < rows_.size() ? grid_->GetItemText(rows_[row]->row, column) : std::string();
}

bool CPP_AlarmSetting::Choosable(size_t row, int column) const {
    if (!grid_ || row >= rows_.size()) return false;
    const controls::CGridCellBase* cell = grid_->GetCell(rows_[row]->row, column);
    return dynamic_cast<const controls::CGridCellCombo*>(cell) != nullptr && !cell->IsReadOnly();
}

std::vector<std::string> CPP_AlarmSetting::Choices(size_t row, int column) const {
    if (!grid_ || row >= rows_.size()) return {};
    const auto* combo =
        dynamic_cast<const controls::CGridCellCombo*>(grid_->GetCell(rows_[row]->row, column));
    return combo != nullptr ? combo->GetOptions() : std::vector<std::string>{};
}

void CPP_AlarmSetting::Choose(size_t row, int column, const std::string& text) {
    if (!Choosable(row, column)) return;
    StartEditing();
    grid_->SetItemText(rows_[row]->row, column, text);
    grid_->RedrawCell(rows_[row]->row, column);
}

int CPP_AlarmSetting::WriteFromSheet() {
    struct Slot {
        std::string name;
        uint32_t value = 0;
        int32_t result = 0;
        drive::CParamDw* cell = nullptr;
    };
    std::vector<Slot> slots;
    std::vector<std::string> skipped;
    for (auto& row : rows_) {
        const auto reading = row->cell.Read();
        // A word the drive did not give is never written from the options alone.
        if (reading.status != drive::kCellValid) continue;
        uint32_t w = reading.value;
        const std::pair<int, int> columns[] = {
            {kRetentionColumn, 0}, {kReactionColumn, 3}, {kDynamicColumn, 6}};
        for (const auto& [column, shift] : columns) {
            const controls::CGridCellBase* cell = grid_->GetCell(row->row, column);
            if (cell == nullptr || cell->IsReadOnly()) continue;
            const std::string text = grid_->GetItemText(row->row, column);
            for (const StringFix* option : TableOf(column).InOrder()) {
                if (option->fixed || option->text != text) continue;
                w = (w & ~(7u << shift)) | ((static_cast<uint32_t>(option->value) & 7u) << shift);
                break;
            }
        }
        if (w != reading.value) slots.push_back({row->name, w, 0, &row->cell});
    }
    if (!codes_.empty()) {
        const auto* combo = ItemAs<wxComboBox>(IDC_ALARM_REACTION);
        const int selected = combo != nullptr ? combo->GetSelection() : -1;
        if (selected < 0 || static_cast<size_t>(selected) >= codes_.size())
            skipped.push_back("CiA-402 fault reaction");
        else if (!optionCode_.IsValid() || codes_[static_cast<size_t>(selected)] != optionCode_.Value())
            slots.push_back({kOptionCode, codes_[static_cast<size_t>(selected)], 0, &optionCode_});
    }

    drive::CQd& qd = Drive();
    int code = 0;
    std::optional<drive::CDriveErrorReport> runFailure;
    if (!slots.empty()) {
        // A slot the run never reached is a failure of its own, never a success.
        for (Slot& slot : slots) slot.result = drive::kReadNotExecuted;
        drive::ui::DriveCall(qd, Wx()).Run([&] {
            qd.ClearEngineGroup();
            for (Slot& slot : slots) qd.AddWriteToEngineGroup(slot.name, &slot.value, 4, &slot.result);
            code = qd.ExecuteEngineGroup();
            qd.ClearEngineGroup();
            if (code != 0)
                runFailure =
                    qd.ComposeErrorReport("Error writing values!", drive::kSeverityError, code, "", "");
            return 0;
        });
    }
    int failed = 0;
    bool written = false;
    for (Slot& slot : slots) {
        if (code == 0 && slot.result == 0) {
            slot.cell->Set(slot.value, drive::kCellValid);
            written = true;
            continue;
        }
        ++failed;
    }
    if (written)
        if (CPS_DriveSetup* sheet = SetupSheet()) sheet->SetDataChanged();
    if (runFailure) {
        drive::ui::ReportDriveError(qd, *runFailure);
    } else {
        for (const Slot& slot : slots) {
            if (slot.result == 0) continue;
            char text[400];
            std::snprintf(text, sizeof text, "Error %ld writing %lu on '%s'", static_cast<long>(slot.result),
                          static_cast<unsigned long>(slot.value), slot.name.c_str());
            drive::ui::ReportDriveError(qd, text, drive::kSeverityWarning);
        }
    }
    if (!skipped.empty()) {
        std::string note = "Not written (nothing chosen):";
        for (const std::string& field : skipped) note += "\n" + field;
        platform::Prompts().MessageBox(note, Title(), platform::MB_OK | platform::MB_ICONINFORMATION);
    }
    // What failed stays on screen to be written again or dropped.
    if (failed != 0) return 1;
    pause_ = 2;
    EndEditing();
    return 0;
}

void CPP_AlarmSetting::LeaveModified() {
    pause_ = 0;
    EndEditing();
    Drive().Operations().reload = true;
    // The stored reaction shows again at once, also when the list kept the focus (the refresh
    // leaves a focused list alone): a later write must not send the dropped choice.
    auto* combo = ItemAs<wxComboBox>(IDC_ALARM_REACTION);
    const auto code = optionCode_.Read();
    const auto it = std::find(codes_.begin(), codes_.end(), code.value);
    if (combo != nullptr && code.status == drive::kCellValid && it != codes_.end()) {
        filling_ = true;
        combo->SetSelection(static_cast<int>(it - codes_.begin()));
        filling_ = false;
    }
}

}  // namespace setup
