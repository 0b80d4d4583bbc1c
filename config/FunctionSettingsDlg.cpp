#include "config/FunctionSettingsDlg.h"

#include <algorithm>
#include <optional>

#include <wx/combobox.h>
#include <wx/settings.h>
#include <wx/window.h>

#include "controls/GridCell.h"
#include "controls/GridCellCheck.h"
#include "controls/GridCtrl.h"
#include "drive/ErrorList.h"
#include "drive/Parametri.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"

namespace config {

using platform::ui::ControlKind;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace st = platform::ui::style;

namespace {

constexpr const char* kMaskName = "DisableDriveOkFaultMask";
constexpr const char* kPolarityName = "MasterEncInPolarity";
constexpr const char* kOptionName = "IngHwDisableOptCode";
constexpr const char* kCaption = "Functions settings";
constexpr int kCheckColumnWidth = 105;

std::vector<platform::ui::ControlSpec> FunctionControls() {
    return {
        {-1, ControlKind::GroupBox, "Drive OK output:", 0, DluRect{6, 4, 300, 290}},
        {IDC_FUNCTIONS_GRID, ControlKind::Custom, "", st::Border, DluRect{12, 16, 288, 272}},
        {-1, ControlKind::GroupBox, "Quadrature input:", 0, DluRect{314, 4, 194, 48}},
        {-1, ControlKind::Static, "Auxiliary encoder direction:", 0, DluRect{320, 18, 120, 9}},
        {IDC_FUNCTIONS_FORWARD, ControlKind::Radio, "FORWARD", st::Group, DluRect{320, 32, 60, 10}},
        {IDC_FUNCTIONS_REVERSE, ControlKind::Radio, "REVERSE", 0, DluRect{386, 32, 60, 10}},
        {-1, ControlKind::GroupBox, "Enable input:", 0, DluRect{314, 58, 194, 46}},
        {-1, ControlKind::Static, "Disable option:", 0, DluRect{320, 72, 120, 9}},
        {IDC_FUNCTIONS_DISABLE_OPTION, ControlKind::Combo, "", st::DropList, DluRect{320, 84, 180, 80}},
    };
}

const foundation::CXmlNode* ChildGroup(const foundation::CXmlNode* node, bool (*wanted)(const std::string&)) {
    if (node == nullptr) return nullptr;
    for (const foundation::CXmlNode* child : node->Children())
        if (child->Name() == "GROUP" && wanted(child->GetAttribute("title", "none"))) return child;
    return nullptr;
}

}  // namespace

std::vector<OkAlarmRow> ReadOkAlarmRows(const foundation::CXmlNode* driveData, const std::string& builtInList,
                                        const std::string& alarmWord) {
    std::vector<OkAlarmRow> rows;
    const foundation::CXmlNode* list = driveData != nullptr ? driveData->FindNode("ERRORLIST") : nullptr;
    foundation::CXmlDocument builtIn;
    if (list == nullptr) {
        if (builtInList.empty() || builtIn.LoadXml(builtInList) != foundation::S_OK) return rows;
        list = builtIn.Root().Name() == "ERRORLIST" ? &builtIn.Root() : builtIn.Root().FindNode("ERRORLIST");
    }
    const foundation::CXmlNode* alarms =
        ChildGroup(list, [](const std::string& title) { return title == "Alarms" || title == "Faults"; });
    const foundation::CXmlNode* retentive =
        ChildGroup(alarms, [](const std::string& title) { return title == "Retentive"; });
    if (retentive == nullptr) return rows;
    for (const foundation::CXmlNode* error : retentive->Children()) {
        if (error->Name() != "ERROR" || error->GetAttribute("address") != alarmWord) continue;
        rows.push_back({error->GetAttribute("title"),
                        static_cast<uint32_t>(error->GetAttributeInt("mask", 0)),
                        static_cast<uint32_t>(error->GetAttributeInt("value", 0))});
    }
    return rows;
}

bool OkAlarmRowTicked(const OkAlarmRow& row, uint32_t mask) {
    return (mask & row.mask) == row.value;
}

uint32_t ApplyOkAlarmRows(uint32_t mask, const std::vector<OkAlarmRow>& rows,
                          const std::vector<bool>& ticked) {
    for (size_t i = 0; i < rows.size() && i < ticked.size(); ++i)
        mask = ticked[i] ? (mask | rows[i].mask) : (mask & ~rows[i].mask);
    return mask;
}

CdlgFunctionSettings::CdlgFunctionSettings(drive::CQd& qd, CIoSheetHost& host)
    : CIoTabBase(FunctionControls(), 515, 300, qd, host) {}

CdlgFunctionSettings::~CdlgFunctionSettings() {
    StopShowing(false);
}

bool CdlgFunctionSettings::OnInitDialog() {
    drive::CQd& qd = Drive();
    grid_ = std::make_unique<controls::CGridCtrl>(1, 3, 1, 0);
    if (!grid_->CreateIn(Item(IDC_FUNCTIONS_GRID))) return false;
    grid_->EnableSelection(false);
    grid_->SetEditable(true);
    grid_->SetHeaderSort(false);
    grid_->SetItemText(0, 0, "reserved data column");
    grid_->SetItemText(0, 1, "Alarm list");
    grid_->SetItemText(0, 2, "Disable OK output");
    grid_->GetCell(0, 2)->SetFormat(controls::textformat::Center | controls::textformat::VCenter |
                                    controls::textformat::SingleLine);
    for (int col = 0; col < 3; ++col)
        grid_->SetItemState(0, col, grid_->GetItemState(0, col) | controls::cellstate::ReadOnly);

    rows_ = ReadOkAlarmRows(qd.DriveData(), drive::LoadDefaultErrorList(), qd.State().errorWordCells[3]);
    grid_->SetRowCount(static_cast<int>(rows_.size()) + 1);
    for (size_t i = 0; i < rows_.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        grid_->SetItemText(row, 1, rows_[i].title);
        grid_->SetItemState(row, 0, controls::cellstate::ReadOnly);
        grid_->SetItemState(row, 1, controls::cellstate::ReadOnly);
        grid_->SetCellType<controls::CGridCellCheck>(row, 2);
    }
    SizeColumns();

    auto* combo = ItemAs<wxComboBox>(IDC_FUNCTIONS_DISABLE_OPTION);
    if (const foundation::CXmlNode* data = qd.DriveData())
        if (const foundation::CXmlNode* setup = data->FindNode("DRIVE_SETUP"))
            for (const foundation::CXmlNode* list : setup->Children()) {
                if (list->Name() != "LIST" || list->GetAttribute("Name") != "EnableInputDisableOption")
                    continue;
                for (const foundation::CXmlNode* element : list->Children()) {
                    if (element->Name() != "ELEMENT") continue;
                    const auto value = static_cast<uint32_t>(element->GetAttributeInt("Value", 0));
                    optionIndex_[value] = static_cast<int>(options_.size());
                    options_.push_back(value);
                    if (combo != nullptr) combo->Append(wxString::FromUTF8(element->GetAttribute("Title")));
                }
                break;
            }
    OnCommand(IDC_FUNCTIONS_DISABLE_OPTION, Notify::SelChanged, [this] {
        if (ready_) SetModified(true);
    });
    for (int id : {IDC_FUNCTIONS_FORWARD, IDC_FUNCTIONS_REVERSE})
        OnCommand(id, Notify::Clicked, [this] {
            if (ready_) SetModified(true);
        });
    OnMessageId(controls::WM_NOTIFY, [this](uintptr_t, intptr_t lParam) -> intptr_t {
        const auto* header = reinterpret_cast<const controls::NotifyHeader*>(lParam);
        if (header != nullptr && header->id == IDC_FUNCTIONS_GRID &&
            header->code == controls::gridnotify::CheckChanged)
            SetModified(true);
        return 1;
    });
    ready_ = true;
    return true;
}

void CdlgFunctionSettings::SizeColumns() {
    wxWindow* area = Item(IDC_FUNCTIONS_GRID);
    if (!grid_ || area == nullptr) return;
    int width = area->GetClientSize().GetWidth();
    // The alarm texts take what the tick column leaves, less the scroll bar when the list needs one.
    if (grid_->GetVirtualHeight() > area->GetClientSize().GetHeight())
        width -= wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, area);
    // The tick column as wide as its header's text ("Disable OK output") in the font it is drawn with.
    int check = kCheckColumnWidth;
    if (controls::CGridCellBase* header = grid_->GetCell(0, 2))
        check = std::max(check, header->GetCellExtent().cx);
    grid_->SetColumnWidth(0, 0);
    grid_->SetColumnWidth(2, check);
    grid_->SetColumnWidth(1, std::max(width - check - 2, 80));
}

bool CdlgFunctionSettings::RowTicked(size_t row) const {
    if (!grid_ || row >= rows_.size()) return false;
    const auto* box =
        dynamic_cast<const controls::CGridCellCheck*>(grid_->GetCell(static_cast<int>(row) + 1, 2));
    return box != nullptr && box->GetCheck();
}

void CdlgFunctionSettings::ToggleRow(size_t row) {
    if (!grid_ || row >= rows_.size()) return;
    const int at = static_cast<int>(row) + 1;
    auto* box = dynamic_cast<controls::CGridCellCheck*>(grid_->GetCell(at, 2));
    if (box == nullptr || (grid_->GetItemState(at, 2) & controls::cellstate::ReadOnly) != 0) return;
    box->SetCheck(!box->GetCheck());
    grid_->RedrawCell(at, 2);
    SetModified(true);
}

bool CdlgFunctionSettings::SetModified(bool modified) {
    if (modified) {
        if (editing_) return true;
        editing_ = true;
        StopRefresh();
        Host().LockSheet(true);
        return true;
    }
    editing_ = false;
    Host().LockSheet(false);
    if (showing_) StartRefresh();
    // The drive's values show again (the mask's rows are drawn anew from it).
    redrawMask_ = true;
    if (IsAlive() && skipTicks_ == 0) Refresh();
    return true;
}

std::vector<CIoTabBase::GroupCell> CdlgFunctionSettings::Cells() {
    drive::CParamData& set = Drive().CurrentSet();
    return {{kMaskName, &set.Named(kMaskName)},
            {kPolarityName, &set.Named(kPolarityName)},
            {kOptionName, &set.Named(kOptionName)}};
}

void CdlgFunctionSettings::OnShown(bool shown) {
    if (!shown) {
        StopShowing(true);
        return;
    }
    showing_ = true;
    drive::CQd& qd = Drive();
    if (firstShow_) {
        firstShow_ = false;
        SizeColumns();
        drive::CParamDw& polarity = qd.CurrentSet().Named(kPolarityName);
        std::vector<GroupCell> once = Cells();
        if (qd.GetCellInfo(kPolarityName, nullptr, nullptr, nullptr) == engine::engine_code::kCellNotFound) {
            polarity.Set(0, drive::kCellNonexistent);
            once.erase(once.begin() + 1);
        } else if (polarity.Status() == drive::kCellNotRead) {
            polarity.Set(0, drive::kCellNotRead);
        }
        ReadOnce(once);
        Refresh();
    }
    if (qd.DriveData() == nullptr) return;
    if (group_ < 0) group_ = StartGroup(Cells(), kGroupCycleMs);
    if (!editing_) StartRefresh();
}

void CdlgFunctionSettings::StopShowing(bool offWindowThread) {
    showing_ = false;
    StopRefresh();
    StopGroup(group_, offWindowThread);
}

void CdlgFunctionSettings::OnDestroy() {
    StopShowing(false);
    grid_.reset();
    CIoTabBase::OnDestroy();
}

void CdlgFunctionSettings::Refresh() {
    if (!IsAlive() || !grid_) return;
    if (skipTicks_ > 0) {
        --skipTicks_;
        return;
    }
    drive::CQd& qd = Drive();
    if (editing_ || qd.DriveData() == nullptr) return;
    drive::CParamData& set = qd.CurrentSet();
    drive::CParamData& reference = *qd.Parameters().data2;
    ready_ = false;
    const auto polarity = set.Named(kPolarityName).Read();
    if (polarity.status == drive::kCellValid) {
        reference.Named(kPolarityName).Set(polarity.value, drive::kCellValid);
        wxWindow* forward = Item(IDC_FUNCTIONS_FORWARD);
        wxWindow* reverse = Item(IDC_FUNCTIONS_REVERSE);
        if (forward != nullptr && reverse != nullptr && !forward->HasFocus() && !reverse->HasFocus()) {
            const int id = polarity.value == 0 ? IDC_FUNCTIONS_FORWARD : IDC_FUNCTIONS_REVERSE;
            if (polarity.value <= 1 && IsItemChecked(id) != 1) CheckItem(id, 1);
        }
    } else {
        reference.Named(kPolarityName).Set(polarity.value, polarity.status);
    }
    const auto option = set.Named(kOptionName).Read();
    reference.Named(kOptionName).Set(option.value, option.status);
    auto* combo = ItemAs<wxComboBox>(IDC_FUNCTIONS_DISABLE_OPTION);
    if (option.status == drive::kCellValid && combo != nullptr && !combo->HasFocus()) {
        const auto it = optionIndex_.find(option.value);
        const int index = it == optionIndex_.end() ? wxNOT_FOUND : it->second;
        if (combo->GetSelection() != index) combo->SetSelection(index);
    }
    const auto mask = set.Named(kMaskName).Read();
    reference.Named(kMaskName).Set(mask.value, mask.status);
    wxWindow* gridWindow = Item(IDC_FUNCTIONS_GRID);
    const bool gridFocused = gridWindow != nullptr && gridWindow->IsDescendant(wxWindow::FindFocus());
    if (!gridFocused && mask.status == drive::kCellValid) {
        std::vector<bool> ticked;
        for (size_t i = 0; i < rows_.size(); ++i) ticked.push_back(RowTicked(i));
        if (redrawMask_ || ApplyOkAlarmRows(0, rows_, ticked) != mask.value) {
            redrawMask_ = false;
            for (size_t i = 0; i < rows_.size(); ++i) {
                const int row = static_cast<int>(i) + 1;
                if (auto* box = dynamic_cast<controls::CGridCellCheck*>(grid_->GetCell(row, 2)))
                    box->SetCheck(OkAlarmRowTicked(rows_[i], mask.value));
                grid_->SetItemText(row, 2, "");
                grid_->SetItemState(row, 2, grid_->GetItemState(row, 2) & ~controls::cellstate::ReadOnly);
            }
            grid_->Refresh();
        }
    } else if (!gridFocused &&
               (mask.status == drive::kCellNonexistent || mask.status == drive::kCellReadError)) {
        const char* text =
            mask.status == drive::kCellNonexistent ? drive::kNonexistentText : drive::kReadErrorText;
        for (size_t i = 0; i < rows_.size(); ++i) {
            const int row = static_cast<int>(i) + 1;
            if (grid_->GetItemText(row, 2) == text) continue;
            grid_->SetItemText(row, 2, text);
            grid_->SetItemState(row, 2, grid_->GetItemState(row, 2) | controls::cellstate::ReadOnly);
            grid_->RedrawCell(row, 2);
        }
    }
    ready_ = true;
}

int CdlgFunctionSettings::WriteSettings() {
    drive::CQd& qd = Drive();
    drive::CParamData& set = qd.CurrentSet();
    drive::CParamData& reference = *qd.Parameters().data2;
    const auto held = reference.Named(kMaskName).Read();
    if (held.status != drive::kCellValid) {
        const char* why =
            held.status == drive::kCellNonexistent ? "Disable drive Ok fault mask - nonexistent item"
            : held.status == drive::kCellReadError ? "Disable drive Ok fault mask - read error"
                                                   : "Disable drive Ok fault mask - undefined value";
        platform::Prompts().MessageBox(why, "Write", platform::MB_OK | platform::MB_ICONERROR);
        return 1;
    }
    std::vector<bool> ticked;
    for (size_t i = 0; i < rows_.size(); ++i) ticked.push_back(RowTicked(i));
    const uint32_t mask = ApplyOkAlarmRows(held.value, rows_, ticked);
    // Only what the tab shows is written: a direction or an option it could not show is not.
    std::vector<std::string> skipped;
    std::optional<uint32_t> direction;
    if (set.Named(kPolarityName).Status() != drive::kCellNonexistent) {
        if (IsItemChecked(IDC_FUNCTIONS_FORWARD) == 1 && set.Named(kPolarityName).IsValid())
            direction = 0;
        else if (IsItemChecked(IDC_FUNCTIONS_REVERSE) == 1 && set.Named(kPolarityName).IsValid())
            direction = 1;
        else
            skipped.push_back("Auxiliary encoder direction");
    }
    std::optional<uint32_t> option;
    const auto* combo = ItemAs<wxComboBox>(IDC_FUNCTIONS_DISABLE_OPTION);
    const int index = combo != nullptr ? combo->GetSelection() : -1;
    if (index >= 0 && static_cast<size_t>(index) < options_.size())
        option = options_[static_cast<size_t>(index)];
    else
        skipped.push_back("Disable option");

    int written = 0;
    const int rc = drive::ui::DriveCall(qd, Wx()).Run([&]() -> int {
        if (const int result = qd.WriteCell(kMaskName, mask); result != 0) {
            drive::ui::ReportDriveError(qd, drive::ui::TakeDriveFailure(qd, result),
                                        "Disable drive Ok fault mask - write error", drive::kSeverityError,
                                        kCaption);
            return 1;
        }
        ++written;
        if (direction) {
            if (const int result = qd.WriteCell(kPolarityName, *direction); result != 0) {
                drive::ui::ReportDriveError(qd, drive::ui::TakeDriveFailure(qd, result),
                                            "Quadrature input: write error", drive::kSeverityError, kCaption);
                return 1;
            }
            ++written;
        }
        if (option) {
            if (const int result = qd.WriteCell(kOptionName, *option); result != 0) {
                drive::ui::ReportDriveError(qd, drive::ui::TakeDriveFailure(qd, result),
                                            "Enable input: write error", drive::kSeverityError, kCaption);
                return 1;
            }
            ++written;
        }
        return 0;
    });
    if (written >= 1) {
        set.Named(kMaskName).Set(mask, drive::kCellValid);
        reference.Named(kMaskName).Set(mask, drive::kCellValid);
    }
    if (written >= 2 && direction) set.Named(kPolarityName).Set(*direction, drive::kCellValid);
    if (rc == 0 && option) set.Named(kOptionName).Set(*option, drive::kCellValid);
    if (written > 0) Host().SetDataChanged();
    if (rc != 0) return rc;
    skipTicks_ = 2;
    SetModified(false);
    TellSkipped(skipped, kCaption);
    return 0;
}

}  // namespace config
