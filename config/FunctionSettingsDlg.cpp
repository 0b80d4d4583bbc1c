/*
 * Shows which retentive alarms act on the drive's OK output as a grid of tick boxes, and the
 * auxiliary encoder direction as two radio buttons, and writes both together with the disable
 * option. The base class reads the bound rows; ShowOwnCells copies each reading into the drive's
 * parameter sets and, while no edit is open, draws mask and direction from them. A tick or a radio
 * click opens an edit, which stops that drawing until the edit ends. WriteSettings then collects
 * the controls into members, and Write leads to OnWriteSequence and OnAfterWrite, which use them.
 */
#include "config/FunctionSettingsDlg.h"

#include <algorithm>
#include <optional>

#include <wx/settings.h>
#include <wx/window.h>

#include "controls/GridCell.h"
#include "controls/GridCellCheck.h"
#include "controls/GridCtrl.h"
#include "drive/ErrorList.h"
#include "drive/Parametri.h"
#include "drive/Qd.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"

namespace config {

using platform::ui::ControlKind;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace st = platform::ui::style;

namespace {

// These names serve twice, to bind the rows in FunctionRows and to address the writes in
// OnWriteSequence, so both must use the same constant.
constexpr const char* kMaskName = "DisableDriveOkFaultMask";
constexpr const char* kPolarityName = "MasterEncInPolarity";
constexpr const char* kOptionName = "IngHwDisableOptCode";
constexpr const char* kCaption = "Functions settings";
constexpr int kCheckColumnWidth = 105;

std::vector<platform::ui::ControlSpec> FunctionControls() {
    return {
        {IDC_FUNCTIONS_OK_GROUP, ControlKind::GroupBox, "Drive OK output:", 0, DluRect{6, 4, 300, 290}},
        {IDC_FUNCTIONS_GRID, ControlKind::Custom, "", st::Border, DluRect{12, 16, 288, 272}},
        {-1, ControlKind::GroupBox, "Quadrature input:", 0, DluRect{314, 4, 194, 48}},
        {IDC_FUNCTIONS_DIRECTION_LABEL, ControlKind::Static, "Auxiliary encoder direction:", 0,
         DluRect{320, 18, 120, 9}},
        {IDC_FUNCTIONS_FORWARD, ControlKind::Radio, "FORWARD", st::Group, DluRect{320, 32, 60, 10}},
        {IDC_FUNCTIONS_REVERSE, ControlKind::Radio, "REVERSE", 0, DluRect{386, 32, 60, 10}},
        {-1, ControlKind::GroupBox, "Enable input:", 0, DluRect{314, 58, 194, 46}},
        {IDC_FUNCTIONS_OPTION_LABEL, ControlKind::Static, "Disable option:", 0, DluRect{320, 72, 120, 9}},
        {IDC_FUNCTIONS_DISABLE_OPTION, ControlKind::Combo, "", st::DropList, DluRect{320, 84, 180, 80}},
    };
}

// The entries of the disable option's list, from the description's "EnableInputDisableOption".
drive::ui::ChoiceList DisableOptions(const foundation::CXmlNode* data) {
    // The list stays empty when the description, its DRIVE_SETUP node or the named list is absent.
    // Only the first matching list counts, and an element without a Value attribute gets 0.
    drive::ui::ChoiceList options;
    const foundation::CXmlNode* setup = data != nullptr ? data->FindNode("DRIVE_SETUP") : nullptr;
    if (setup == nullptr) return options;
    for (const foundation::CXmlNode* list : setup->Children()) {
        if (list->Name() != "LIST" || list->GetAttribute("Name") != "EnableInputDisableOption") continue;
        for (const foundation::CXmlNode* element : list->Children())
            if (element->Name() == "ELEMENT")
                options.emplace_back(element->GetAttribute("Title"),
                                     static_cast<uint32_t>(element->GetAttributeInt("Value", 0)));
        break;
    }
    return options;
}

// The mask and the direction are the tab's own cells (a grid and two radio buttons show them); the
// option is a drop list of the table.
std::vector<drive::ui::Binding> FunctionRows(drive::CQd& qd) {
    using namespace drive::ui;
    // The order matters: the rest of the class reads the mask as Reading(0) and the direction as
    // Reading(1). A row inserted ahead of them would shift both.
    return {
        CellRow(kMaskName).Label(IDC_FUNCTIONS_OK_GROUP),
        CellRow(kPolarityName).Label(IDC_FUNCTIONS_DIRECTION_LABEL),
        ChoiceRow(IDC_FUNCTIONS_DISABLE_OPTION, kOptionName, DisableOptions(qd.DriveData()))
            .Label(IDC_FUNCTIONS_OPTION_LABEL)
            .Error("Enable input: write error"),
    };
}

// Returns the first direct child group whose title passes the test. A null node gives null, so
// lookups can be chained and checked once at the end.
const foundation::CXmlNode* ChildGroup(const foundation::CXmlNode* node, bool (*wanted)(const std::string&)) {
    if (node == nullptr) return nullptr;
    for (const foundation::CXmlNode* child : node->Children())
        if (child->Name() == "GROUP" && wanted(child->GetAttribute("title", "none"))) return child;
    return nullptr;
}

}  // namespace

// Goes from ERRORLIST to its Alarms or Faults group, then to Retentive, and keeps the errors whose
// address equals the alarm word's text. The built-in list is used only when the description has no
// ERRORLIST at all; one that lacks the retentive group gives no rows.
std::vector<OkAlarmRow> ReadOkAlarmRows(const foundation::CXmlNode* driveData, const std::string& builtInList,
                                        const std::string& alarmWord) {
    std::vector<OkAlarmRow> rows;
    const foundation::CXmlNode* list = driveData != nullptr ? driveData->FindNode("ERRORLIST") : nullptr;
    // Declared out here because list may point into this document until the loop below has copied
    // the titles and numbers.
    foundation::CXmlDocument builtIn;
    if (list == nullptr) {
        if (builtInList.empty() || builtIn.LoadXml(builtInList) != foundation::S_OK) return rows;
        // The list may be the root of the built-in text or a node found under it.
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

// All the row's bits must match, not just one. With row mask 0x06 and value 0x06, a drive mask of
// 0x0E gives 0x06 and is ticked, while 0x0A gives 0x02 and is not.
bool OkAlarmRowTicked(const OkAlarmRow& row, uint32_t mask) {
    return (mask & row.mask) == row.value;
}

// Bits that no row covers pass through unchanged, and where rows share bits the later row wins.
// From 0xF1, a ticked row 0x02 gives 0xF3, then an unticked row 0x10 gives 0xE3. Rows without an
// entry in ticked are left out.
uint32_t ApplyOkAlarmRows(uint32_t mask, const std::vector<OkAlarmRow>& rows,
                          const std::vector<bool>& ticked) {
    for (size_t i = 0; i < rows.size() && i < ticked.size(); ++i)
        mask = ticked[i] ? (mask | rows[i].mask) : (mask & ~rows[i].mask);
    return mask;
}

CdlgFunctionSettings::CdlgFunctionSettings(drive::CQd& qd, CIoSheetHost& host)
    : CIoTabBase(kCaption, FunctionControls(), FunctionRows(qd), 515, 300, qd, host) {
    SetCycles(drive::ui::Cycles{kRefreshMs, {kGroupCycleMs}});
}

CdlgFunctionSettings::~CdlgFunctionSettings() = default;

// Builds the grid with a header in row 0, so alarm i sits in grid row i + 1 throughout the class.
// Failing to create the grid fails the dialog.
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

    // The fourth error word's cell is the address an alarm must carry to be listed here.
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
    for (int id : {IDC_FUNCTIONS_FORWARD, IDC_FUNCTIONS_REVERSE})
        OnCommand(id, Notify::Clicked, [this] {
            // ShowOwnCells sets filling_ while it checks a button itself, so that showing a drive
            // value does not count as a user's edit.
            if (!filling_) StartEditing();
        });
    OnMessageId(controls::WM_NOTIFY, [this](uintptr_t, intptr_t lParam) -> intptr_t {
        const auto* header = reinterpret_cast<const controls::NotifyHeader*>(lParam);
        if (header != nullptr && header->id == IDC_FUNCTIONS_GRID &&
            header->code == controls::gridnotify::CheckChanged)
            StartEditing();
        return 1;
    });
    return true;
}

// Shares out the grid's width. With 500 pixels free and a tick column of 105, the alarm texts get
// 393; with 150 free the result would be 43, so the minimum of 80 applies.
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
    // Column 0 holds no alarm data and is hidden by its zero width; the texts are in column 1 and
    // the boxes in column 2.
    grid_->SetColumnWidth(0, 0);
    grid_->SetColumnWidth(2, check);
    grid_->SetColumnWidth(1, std::max(width - check - 2, 80));
}

// False also when there is no grid, the row is past the end or the cell is not a check box, so
// callers need not test first.
bool CdlgFunctionSettings::RowTicked(size_t row) const {
    if (!grid_ || row >= rows_.size()) return false;
    const auto* box =
        dynamic_cast<const controls::CGridCellCheck*>(grid_->GetCell(static_cast<int>(row) + 1, 2));
    return box != nullptr && box->GetCheck();
}

// Refuses a read-only box, the state ShowOwnCells gives the rows when the mask is nonexistent or
// could not be read. The edit is opened here directly, after the box has changed.
void CdlgFunctionSettings::ToggleRow(size_t row) {
    if (!grid_ || row >= rows_.size()) return;
    const int at = static_cast<int>(row) + 1;
    auto* box = dynamic_cast<controls::CGridCellCheck*>(grid_->GetCell(at, 2));
    if (box == nullptr || (grid_->GetItemState(at, 2) & controls::cellstate::ReadOnly) != 0) return;
    box->SetCheck(!box->GetCheck());
    grid_->RedrawCell(at, 2);
    StartEditing();
}

bool CdlgFunctionSettings::SetModified(bool modified) {
    if (modified) {
        StartEditing();
        return true;
    }
    // The edit has to end before ShowOwnCells runs, since that leaves the controls alone while
    // Editing() is true. If the grid has the focus, redrawMask_ stays set and the redraw waits for
    // a later refresh.
    CancelEdit();
    // The drive's values show again (the mask's rows are drawn anew from it).
    redrawMask_ = true;
    ShowOwnCells();
    return true;
}

void CdlgFunctionSettings::OnShowChanged(bool shown) {
    if (!shown) {
        EndShowing(true);
        return;
    }
    // OnInitDialog has sized the columns already; the first showing does it once more with the
    // size the area has by then.
    if (!sized_) {
        sized_ = true;
        SizeColumns();
    }
    BeginShowing();
}

void CdlgFunctionSettings::OnDestroy() {
    CIoTabBase::OnDestroy();
    // From here on grid_ is null, which ShowOwnCells, SizeColumns, RowTicked and ToggleRow test
    // before they use it.
    grid_.reset();
}

void CdlgFunctionSettings::Refresh() {
    RefreshControls();
    OnRefresh();
}

void CdlgFunctionSettings::OnValuesShown() {
    ShowOwnCells();
}

void CdlgFunctionSettings::OnRefresh() {
    ShowOwnCells();
}

// Works in two stages: the readings always go into the parameter sets, then the controls follow
// unless an edit is open. It is called on each refresh, so it avoids touching controls that have
// the focus or already show the value.
void CdlgFunctionSettings::ShowOwnCells() {
    if (!IsAlive() || !grid_ || !BoundRowsReady()) return;
    drive::CQd& qd = Drive();
    // The drive's sets hold what the tab read, as they did for every tab of the page.
    drive::CParamData& set = qd.CurrentSet();
    drive::CParamData& reference = *qd.Parameters().data2;
    for (size_t row = 0; row < Bindings().size(); ++row) {
        const drive::CParamDw::Reading r = Reading(row);
        // A cell not read yet must not overwrite what the sets hold. Other statuses, errors
        // included, are stored with the value.
        if (r.status == drive::kCellNotRead) continue;
        set.Named(Bindings()[row].variable).Set(r.value, r.status);
        reference.Named(Bindings()[row].variable).Set(r.value, r.status);
    }
    // Drawing now would replace the ticks and direction the user has chosen but not written.
    if (Editing()) return;
    filling_ = true;
    const drive::CParamDw::Reading polarity = Reading(1);
    wxWindow* forward = Item(IDC_FUNCTIONS_FORWARD);
    wxWindow* reverse = Item(IDC_FUNCTIONS_REVERSE);
    // 0 selects FORWARD and 1 REVERSE; a larger value leaves the buttons as they are. A focused
    // button is left alone so that the selection does not move under the user.
    if (polarity.status == drive::kCellValid && polarity.value <= 1 && forward != nullptr &&
        reverse != nullptr && !forward->HasFocus() && !reverse->HasFocus()) {
        const int id = polarity.value == 0 ? IDC_FUNCTIONS_FORWARD : IDC_FUNCTIONS_REVERSE;
        if (IsItemChecked(id) != 1) CheckItem(id, 1);
    }
    filling_ = false;
    const drive::CParamDw::Reading mask = Reading(0);
    wxWindow* gridWindow = Item(IDC_FUNCTIONS_GRID);
    const bool gridFocused = gridWindow != nullptr && gridWindow->IsDescendant(wxWindow::FindFocus());
    if (gridFocused) return;
    if (mask.status == drive::kCellValid) {
        std::vector<bool> ticked;
        for (size_t i = 0; i < rows_.size(); ++i) ticked.push_back(RowTicked(i));
        // Starting from 0, the ticks add up to the mask they stand for: rows 0x01 and 0x04 both
        // ticked make 0x05. If the drive holds just that, nothing is redrawn, unless redrawMask_
        // forces it.
        if (!redrawMask_ && ApplyOkAlarmRows(0, rows_, ticked) == mask.value) return;
        redrawMask_ = false;
        for (size_t i = 0; i < rows_.size(); ++i) {
            const int row = static_cast<int>(i) + 1;
            if (auto* box = dynamic_cast<controls::CGridCellCheck*>(grid_->GetCell(row, 2)))
                box->SetCheck(OkAlarmRowTicked(rows_[i], mask.value));
            grid_->SetItemText(row, 2, "");
            grid_->SetItemState(row, 2, grid_->GetItemState(row, 2) & ~controls::cellstate::ReadOnly);
        }
        grid_->Refresh();
    } else if (mask.status == drive::kCellNonexistent || mask.status == drive::kCellReadError) {
        const char* text =
            mask.status == drive::kCellNonexistent ? drive::kNonexistentText : drive::kReadErrorText;
        for (size_t i = 0; i < rows_.size(); ++i) {
            const int row = static_cast<int>(i) + 1;
            // The text doubles as a marker that the row already shows this error, which saves a
            // redraw at every refresh.
            if (grid_->GetItemText(row, 2) == text) continue;
            grid_->SetItemText(row, 2, text);
            grid_->SetItemState(row, 2, grid_->GetItemState(row, 2) | controls::cellstate::ReadOnly);
            grid_->RedrawCell(row, 2);
        }
    }
}

// Returns 0 when written and 1 otherwise. A valid mask reading is required because the new mask is
// built on the held one. The members filled here must be ready before Write, as OnWriteSequence
// takes its values from them.
int CdlgFunctionSettings::WriteSettings() {
    const drive::CParamDw::Reading held = Reading(0);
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
    // Starts from the held mask, not 0, to keep bits the list does not show. With rows 0x01 and
    // 0x04 and a held 0x85, clearing the second tick gives 0x81, and 0x80 survives.
    mask_ = ApplyOkAlarmRows(held.value, rows_, ticked);
    // Only what the tab shows is written: a direction it could not show is not.
    direction_.reset();
    if (Present(1) && Reading(1).status == drive::kCellValid) {
        if (IsItemChecked(IDC_FUNCTIONS_FORWARD) == 1) direction_ = 0;
        if (IsItemChecked(IDC_FUNCTIONS_REVERSE) == 1) direction_ = 1;
    }
    // Cleared so that a write ending before its sequence is built does not leave the previous
    // count for OnAfterWrite.
    steps_ = 0;
    return Write() ? 0 : 1;
}

void CdlgFunctionSettings::OnWriteSequence(WriteSequence& sequence) {
    // The mask first, then the direction, then the option.
    sequence.AddWrite(kMaskName, mask_, "Disable drive Ok fault mask - write error", kOptionName);
    if (direction_)
        sequence.AddWrite(kPolarityName, *direction_, "Quadrature input: write error", kOptionName);
    // Taken after the additions above, so that the count includes them.
    steps_ = sequence.Slots().size();
}

void CdlgFunctionSettings::OnAfterWrite(int failed) {
    // More steps than failures means at least one value reached the drive: 3 steps with 1 failed
    // marks the sheet changed, 3 with 3 failed does not.
    if (steps_ > static_cast<size_t>(failed)) Sheet().SetDataChanged();
    if (failed != 0) return;
    redrawMask_ = true;
    ShowOwnCells();
    // The direction exists on this drive but was not written, because its reading was not valid or
    // neither button was checked, so the user is told even though the rest succeeded.
    if (Present(1) && !direction_) TellSkipped({"Auxiliary encoder direction"}, kCaption);
}

}  // namespace config
