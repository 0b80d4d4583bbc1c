#include "setup/ErrorConfigurationPage.h"

#include <algorithm>

#include <wx/combobox.h>

#include "controls/GridCell.h"
#include "controls/GridCellCheck.h"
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

constexpr const char* kAutoEraseMask = "DriveAlarmAutoEraseMask";
constexpr const char* kEnableMask = "DriveAlarmEnableFaultMask";
constexpr const char* kReactionCode = "DriveAlarmFaultReactionOptCode";

std::vector<platform::ui::ControlSpec> ErrorControls() {
    namespace st = platform::ui::style;
    return {
        {IDC_ERRORS_GRID, ControlKind::Custom, "", st::Border, DluRect{8, 8, 494, 255}},
        {IDC_ERRORS_REACTION_LABEL, ControlKind::Static, "CiA-402 fault reaction:", 0,
         DluRect{14, 273, 75, 8}},
        {IDC_ERRORS_REACTION, ControlKind::Combo, "", st::DropList, DluRect{92, 271, 231, 14}},
    };
}

const foundation::CXmlNode* ChildWithTitle(const foundation::CXmlNode* node, const char* name,
                                           const char* title) {
    if (node == nullptr) return nullptr;
    for (const foundation::CXmlNode* child : node->Children())
        if (child->Name() == name && child->GetAttribute("title") == title) return child;
    return nullptr;
}

}  // namespace

std::vector<FaultRow> ReadFaultRows(const foundation::CXmlNode* data, const std::string& alarmWord) {
    std::vector<FaultRow> rows;
    const foundation::CXmlNode* list = data != nullptr ? data->FindNode("ERRORLIST") : nullptr;
    const foundation::CXmlNode* retentive =
        ChildWithTitle(ChildWithTitle(list, "GROUP", "Faults"), "GROUP", "Retentive");
    if (retentive == nullptr) return rows;
    for (const foundation::CXmlNode* error : retentive->Children()) {
        if (rows.size() >= kMaxFaultRows) break;
        if (error->Name() != "ERROR" || error->GetAttribute("address") != alarmWord) continue;
        const uint32_t flags = (error->GetAttributeBool("disabled", false) ? 1u : 0u) |
                               (error->GetAttributeBool("autorestore", false) ? 2u : 0u);
        const auto mask = static_cast<uint32_t>(error->GetAttributeInt("mask", 0));
        if (flags == 0 || mask == 0) continue;
        rows.push_back({static_cast<int>(rows.size()) + 1, mask, flags, error->GetAttribute("title")});
    }
    return rows;
}

uint32_t ApplyRows(uint32_t mask, const std::vector<FaultRow>& rows, const std::vector<bool>& checked,
                   uint32_t flag) {
    for (size_t i = 0; i < rows.size() && i < checked.size(); ++i) {
        if ((rows[i].flags & flag) == 0) continue;
        mask = checked[i] ? (mask | rows[i].mask) : (mask & ~rows[i].mask);
    }
    return mask;
}

CPP_ErrorConfiguration::CPP_ErrorConfiguration(drive::CQd& qd)
    : CSetupPage("Errors", ErrorControls(), {}, qd, "Tunova.chm::/ID_PAR_PAG_Errors.html") {}

CPP_ErrorConfiguration::~CPP_ErrorConfiguration() {
    StopGroup();
}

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
    grid_->SetColumnWidth(1, 110);
    grid_->SetColumnWidth(2, 110);
    grid_->SetColumnWidth(0, std::max(width - 220 - 4, 120));

    drive::CQd& qd = Drive();
    rows_ = ReadFaultRows(qd.DriveData(), qd.State().errorWordCells[3]);
    grid_->SetRowCount(static_cast<int>(rows_.size()) + 1);
    for (const FaultRow& row : rows_) {
        grid_->SetItemText(row.row, 0, row.title);
        grid_->SetItemState(row.row, 0, controls::cellstate::ReadOnly);
        for (int col = 1; col <= 2; ++col) {
            if ((row.flags & (col == 1 ? 1u : 2u)) != 0)
                grid_->SetCellType<controls::CGridCellCheck>(row.row, col);
            else
                grid_->SetItemState(row.row, col, controls::cellstate::ReadOnly);
        }
    }

    auto* combo = ItemAs<wxComboBox>(IDC_ERRORS_REACTION);
    reactions_.clear();
    if (combo != nullptr) combo->Clear();
    if (const foundation::CXmlNode* data = qd.DriveData())
        if (const foundation::CXmlNode* setup = data->FindNode("DRIVE_SETUP"))
            for (const foundation::CXmlNode* list : setup->Children()) {
                if (list->Name() != "LIST" || list->GetAttribute("Name") != "FaultReactionConfiguration")
                    continue;
                for (const foundation::CXmlNode* element : list->Children()) {
                    if (element->Name() != "ELEMENT") continue;
                    if (combo != nullptr) combo->Append(wxString::FromUTF8(element->GetAttribute("Title")));
                    reactions_.push_back(static_cast<uint32_t>(element->GetAttributeInt("Value", 0)));
                }
                break;
            }
    if (reactions_.empty()) {
        ShowItem(IDC_ERRORS_REACTION, false);
        ShowItem(IDC_ERRORS_REACTION_LABEL, false);
    }
    OnCommand(IDC_ERRORS_REACTION, platform::ui::Notify::SelChanged, [this] {
        if (!filling_) StartEditing();
    });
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

bool CPP_ErrorConfiguration::RowChecked(size_t row, int column) const {
    if (!grid_ || row >= rows_.size()) return false;
    const auto* box = dynamic_cast<const controls::CGridCellCheck*>(grid_->GetCell(rows_[row].row, column));
    return box != nullptr && box->GetCheck();
}

void CPP_ErrorConfiguration::ToggleRow(size_t row, int column) {
    if (!grid_ || row >= rows_.size()) return;
    auto* box = dynamic_cast<controls::CGridCellCheck*>(grid_->GetCell(rows_[row].row, column));
    if (box == nullptr) return;
    box->SetCheck(!box->GetCheck());
    grid_->RedrawCell(rows_[row].row, column);
    StartEditing();
}

void CPP_ErrorConfiguration::SetBox(int row, int column, bool checked) {
    auto* box = dynamic_cast<controls::CGridCellCheck*>(grid_->GetCell(row, column));
    if (box == nullptr || box->GetCheck() == checked) return;
    box->SetCheck(checked);
    grid_->RedrawCell(row, column);
}

bool CPP_ErrorConfiguration::OnSetActive() {
    if (!CSetupPage::OnSetActive()) return false;
    if (reload_) {
        reload_ = false;
        ReadOnce();
        Refresh();
    }
    StartGroup();
    if (!HasTimer(kRefreshTimer)) SetTimer(kRefreshTimer, kRefreshMs);
    return true;
}

bool CPP_ErrorConfiguration::OnKillActive() {
    if (!CSetupPage::OnKillActive()) return false;
    KillTimer(kRefreshTimer);
    StopGroup();
    return true;
}

void CPP_ErrorConfiguration::OnDestroy() {
    KillTimer(kRefreshTimer);
    StopGroup();
    grid_.reset();
    CSetupPage::OnDestroy();
}

void CPP_ErrorConfiguration::ReadOnce() {
    std::vector<ReadSlot> slots = {{kAutoEraseMask}, {kEnableMask}, {kReactionCode}};
    ReadValues(slots);
    drive::CParamDw* cells[] = {&autoErase_, &enable_, &reaction_};
    // Each cell as its read went: a failure is not a value.
    for (size_t i = 0; i < slots.size(); ++i) {
        const uint8_t status = drive::ReadStatus(slots[i].result);
        cells[i]->Set(status == drive::kCellValid ? slots[i].value : cells[i]->Value(), status);
    }
}

void CPP_ErrorConfiguration::StartGroup() {
    if (group_ >= 0 || Drive().IsOffline()) return;
    group_ = StartCellGroup(
        {{kAutoEraseMask, &autoErase_}, {kEnableMask, &enable_}, {kReactionCode, &reaction_}}, kGroupCycleMs);
}

void CPP_ErrorConfiguration::StopGroup() {
    StopCellGroup(group_);
}

void CPP_ErrorConfiguration::OnTimer(unsigned id) {
    if (id == kRefreshTimer) {
        Refresh();
        return;
    }
    CSetupPage::OnTimer(id);
}

void CPP_ErrorConfiguration::Refresh() {
    if (!IsCreated() || !grid_) return;
    if (skipTicks_ > 0) {
        --skipTicks_;
        return;
    }
    if (Editing()) return;
    const auto erase = autoErase_.Read();
    const auto enable = enable_.Read();
    const bool eraseNew = erase.status == drive::kCellValid && erase.value != shownAutoErase_;
    const bool enableNew = enable.status == drive::kCellValid && enable.value != shownEnable_;
    if (eraseNew || enableNew) {
        shownAutoErase_ = erase.value;
        shownEnable_ = enable.value;
        for (const FaultRow& row : rows_) {
            SetBox(row.row, 1, (row.mask & shownEnable_) != 0);
            SetBox(row.row, 2, (row.mask & shownAutoErase_) != 0);
        }
    }
    auto* combo = ItemAs<wxComboBox>(IDC_ERRORS_REACTION);
    const auto code = reaction_.Read();
    if (combo == nullptr || combo->HasFocus() || code.status != drive::kCellValid) return;
    const int selected = combo->GetSelection();
    if (selected >= 0 && static_cast<size_t>(selected) < reactions_.size() &&
        reactions_[selected] == code.value)
        return;
    // A code the list lacks leaves the choice as it is.
    const auto it = std::find(reactions_.begin(), reactions_.end(), code.value);
    if (it == reactions_.end()) return;
    filling_ = true;
    combo->SetSelection(static_cast<int>(it - reactions_.begin()));
    filling_ = false;
}

int CPP_ErrorConfiguration::WriteFromSheet() {
    std::vector<bool> enabled, erases;
    for (size_t i = 0; i < rows_.size(); ++i) {
        enabled.push_back(RowChecked(i, 1));
        erases.push_back(RowChecked(i, 2));
    }
    std::vector<WriteSlot> slots;
    std::vector<drive::CParamDw*> targets;
    std::vector<std::string> skipped;
    // A mask the drive did not give is never made up from the boxes alone.
    auto addMask = [&](drive::CParamDw& cell, const char* name, const std::vector<bool>& boxes, uint32_t flag,
                       const char* what) {
        const auto held = cell.Read();
        if (held.status != drive::kCellValid) {
            skipped.push_back(what);
            return;
        }
        const uint32_t mask = ApplyRows(held.value, rows_, boxes, flag);
        if (mask == held.value) return;
        WriteSlot slot;
        slot.name = name;
        slot.value = mask;
        slot.errorText = std::string(name) + " write error";
        slot.caption = Title();
        slots.push_back(std::move(slot));
        targets.push_back(&cell);
    };
    addMask(autoErase_, kAutoEraseMask, erases, 2, "Alarm autoerase");
    addMask(enable_, kEnableMask, enabled, 1, "Alarm enabled");
    if (!reactions_.empty()) {
        const auto* combo = ItemAs<wxComboBox>(IDC_ERRORS_REACTION);
        const int selected = combo != nullptr ? combo->GetSelection() : -1;
        if (selected >= 0 && static_cast<size_t>(selected) < reactions_.size()) {
            WriteSlot slot;
            slot.name = kReactionCode;
            slot.value = reactions_[static_cast<size_t>(selected)];
            slot.errorText = std::string(kReactionCode) + " write error";
            slot.caption = Title();
            slots.push_back(std::move(slot));
            targets.push_back(&reaction_);
        } else {
            skipped.push_back("CiA-402 fault reaction");
        }
    }
    int failed = 0;
    if (!slots.empty()) WriteValues(slots);
    bool reported = false;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].result == 0) {
            targets[i]->Set(slots[i].value, drive::kCellValid);
            if (CPS_DriveSetup* sheet = SetupSheet()) sheet->SetDataChanged();
            continue;
        }
        ++failed;
        // The first failure tells the user; the next refresh shows what the drive holds.
        if (!reported && slots[i].report) drive::ui::ReportDriveError(Drive(), *slots[i].report);
        reported = true;
    }
    if (!skipped.empty()) {
        std::string note = "Not written (no value of the drive to start from):";
        for (const std::string& field : skipped) note += "\n" + field;
        platform::Prompts().MessageBox(note, Title(), platform::MB_OK | platform::MB_ICONINFORMATION);
    }
    skipTicks_ = 2;
    EndEditing();
    return failed == 0 ? 0 : 1;
}

void CPP_ErrorConfiguration::LeaveModified() {
    // The next refresh draws every box from the drive's masks again.
    if (autoErase_.IsValid()) shownAutoErase_ = autoErase_.Value() + 1;
    if (enable_.IsValid()) shownEnable_ = enable_.Value() + 1;
    drive::CQd& qd = Drive();
    if (qd.IsHostMode()) {
        const auto lock = qd.LockPeerState();
        qd.PeerLink().m_configurationChanged = false;
    }
    skipTicks_ = 0;
    EndEditing();
    // The drive's reaction shows again at once, also when the list kept the focus (the refresh
    // leaves a focused list alone): the next write must not find it empty.
    auto* combo = ItemAs<wxComboBox>(IDC_ERRORS_REACTION);
    if (combo != nullptr) {
        const auto code = reaction_.Read();
        const auto it = std::find(reactions_.begin(), reactions_.end(), code.value);
        filling_ = true;
        combo->SetSelection(code.status == drive::kCellValid && it != reactions_.end()
                                ? static_cast<int>(it - reactions_.begin())
                                : wxNOT_FOUND);
        filling_ = false;
    }
    Refresh();
}

}  // namespace setup
