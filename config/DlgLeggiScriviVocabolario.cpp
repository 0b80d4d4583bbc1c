/*
 * Shows the drive's object dictionary as a sorted and filtered list or as a tree, and reads or
 * writes the selected item. LoadItems parses the entries, rows_ gives the list its view of them,
 * and builder_ makes the tree from the titles and announces it by a posted message. List clicks,
 * tree leaves and typed search text lead to SelectRow, which fills the fields and decides what may
 * be done. guard_ and valueGuard_ mark changes made by the program, so that they are not taken for
 * the user's. The window can go while a drive call runs.
 */
#include "config/DlgLeggiScriviVocabolario.h"

#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include "controls/DlgItemResizer.h"
#include "drive/ConnectionKind.h"
#include "drive/DriveSettings.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/HelpTopics.h"
#include "foundation/ProgramFolders.h"
#include "platform/AtomicFile.h"
#include "platform/Prompt.h"

namespace config {

using platform::ui::ControlKind;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace st = platform::ui::style;

namespace {

// A column's index is also the number that Sort, CellText and the stored OrderColumnNumber use, so
// the order here cannot change alone.
constexpr int kColumnWidths[5] = {300, 50, 80, 50, 35};
constexpr const char* kColumnTitles[5] = {"Name", "Modbus", "CoE", "Access", "Size"};

// The list and the tree share one rectangle; SetViewMode shows one of them with its own controls
// below and hides the other set.
std::vector<platform::ui::ControlSpec> Layout() {
    return {
        {-1, ControlKind::Static, "Filter:", 0, DluRect{7, 8, 24, 9}},
        {IDC_VOCAB_FILTER, ControlKind::Edit, "", 0, DluRect{32, 6, 172, 12}},
        {IDC_VOCAB_FILTER_CLEAR, ControlKind::Button, "X", 0, DluRect{206, 6, 22, 12}},
        {IDC_VOCAB_FILTER_APPLY, ControlKind::Button, "Apply", 0, DluRect{230, 6, 34, 12}},
        {IDC_VOCAB_TREE_VIEW, ControlKind::Radio, "Tree view", st::Group, DluRect{270, 7, 48, 10}},
        {IDC_VOCAB_LIST_VIEW, ControlKind::Radio, "List view", 0, DluRect{320, 7, 48, 10}},
        {IDC_VOCAB_LIST, ControlKind::Custom, "", st::Border, DluRect{7, 22, 300, 208}},
        {IDC_VOCAB_TREE, ControlKind::Tree, "", st::Hidden, DluRect{7, 22, 300, 208}},
        {IDC_VOCAB_ADDRESS_GROUP, ControlKind::GroupBox, "Show address", 0, DluRect{7, 232, 160, 22}},
        {IDC_VOCAB_SHOW_MODBUS, ControlKind::Check, "Modbus", 0, DluRect{14, 241, 50, 10}},
        {IDC_VOCAB_SHOW_COE, ControlKind::Check, "CAN over EtherCAT", 0, DluRect{66, 241, 96, 10}},
        {IDC_VOCAB_COLLAPSE, ControlKind::Button, "Collapse all", st::Hidden, DluRect{7, 236, 60, 14}},
        {IDC_VOCAB_EXPAND, ControlKind::Button, "Expand all", st::Hidden, DluRect{71, 236, 60, 14}},
        {IDC_VOCAB_LOCATE, ControlKind::Button, "Locate item", st::Hidden, DluRect{135, 236, 60, 14}},
        {-1, ControlKind::Static, "Name", 0, DluRect{315, 24, 40, 9}},
        {IDC_VOCAB_NAME, ControlKind::Edit, "", 0, DluRect{360, 22, 180, 12}},
        {-1, ControlKind::Static, "Modbus", 0, DluRect{315, 40, 40, 9}},
        {IDC_VOCAB_MODBUS, ControlKind::Edit, "", 0, DluRect{360, 38, 60, 12}},
        {IDC_VOCAB_COE_LABEL, ControlKind::Static, "CoE", 0, DluRect{430, 40, 40, 9}},
        {IDC_VOCAB_COE, ControlKind::Edit, "", 0, DluRect{480, 38, 60, 12}},
        {-1, ControlKind::Static, "Value", 0, DluRect{315, 56, 40, 9}},
        {IDC_VOCAB_VALUE, ControlKind::Edit, "", 0, DluRect{360, 54, 80, 12}},
        {-1, ControlKind::Static, "Hex", 0, DluRect{448, 56, 24, 9}},
        {IDC_VOCAB_HEX, ControlKind::Edit, "", 0, DluRect{480, 54, 60, 12}},
        {-1, ControlKind::Static, "File", 0, DluRect{315, 72, 40, 9}},
        {IDC_VOCAB_FILE, ControlKind::Edit, "", st::Disabled, DluRect{360, 70, 120, 12}},
        {-1, ControlKind::Static, "Size", 0, DluRect{486, 72, 20, 9}},
        {IDC_VOCAB_SIZE, ControlKind::Edit, "100", st::Disabled, DluRect{508, 70, 32, 12}},
        {IDC_VOCAB_CONTINUOUS, ControlKind::Check, "Continuous", 0, DluRect{315, 88, 70, 10}},
        {IDC_VOCAB_PAUSE, ControlKind::Check, "Pause app. reads", 0, DluRect{390, 88, 80, 10}},
        {IDC_VOCAB_READ, ControlKind::DefaultButton, "Read", st::Disabled, DluRect{436, 102, 50, 14}},
        {IDC_VOCAB_WRITE, ControlKind::Button, "Write", st::Disabled, DluRect{490, 102, 50, 14}},
        {IDC_VOCAB_STATUS, ControlKind::Static, "", 0, DluRect{315, 122, 225, 18}},
        {IDC_VOCAB_DESCR, ControlKind::Edit, "", st::ReadOnly | st::Multiline, DluRect{315, 142, 225, 60}},
        {IDC_VOCAB_DESCRIPTION_FILE, ControlKind::Edit, "", st::ReadOnly, DluRect{315, 206, 225, 12}},
        {IDC_VOCAB_HELP, ControlKind::Button, "Help", 0, DluRect{436, 240, 50, 14}},
        {IDC_VOCAB_CLOSE, ControlKind::Button, "Close", 0, DluRect{490, 240, 50, 14}},
    };
}

void Tell(const std::string& text) {
    platform::Prompts().MessageBox(text, foundation::kProgramName, platform::MB_OK | platform::MB_ICONSTOP);
}

// Text that is no unsigned four-byte number gives 0, the same as a typed 0, and both callers
// refuse a size below 1.
uint32_t TypedSize(const std::string& text) {
    uint32_t size = 0;
    int64_t low = 0, high = 0;
    return ParseItemValue(text, 4, false, size, &low, &high) ? size : 0;
}

}  // namespace

// The list asks the window for the text of the rows it draws.
class CdlgLeggiScriviVocabolario::VirtualList : public wxListCtrl {
  public:
    // In virtual mode the control stores no rows: it knows only the count from SetItemCount and
    // asks OnGetItemText for what it draws. The reference ties it to the dialog's rows_, which has
    // to outlive it.
    VirtualList(wxWindow* parent, const ObjectDictionaryRows& rows)
        : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                     wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL),
          rows_(rows) {}

  protected:
    // RefillList refills rows_ before it sets the new count, so a request for a row past the end
    // is possible and gets an empty text.
    wxString OnGetItemText(long item, long column) const override {
        if (item < 0 || static_cast<size_t>(item) >= rows_.Count()) return {};
        return wxString::FromUTF8(rows_.CellText(static_cast<size_t>(item), static_cast<int>(column)));
    }

  private:
    const ObjectDictionaryRows& rows_;
};

// rows_ is built over items_ before LoadItems fills that. The handlers serve posted messages, so
// their work runs after the event that asked for it has returned.
CdlgLeggiScriviVocabolario::CdlgLeggiScriviVocabolario(drive::CQd& qd)
    : Dialog({"Object dictionary", DluRect{0, 0, 547, 260}, Layout()}), qd_(qd), rows_(items_) {
    OnMessageId(foundation::kVocabSelectRowMessage, [this](uintptr_t row, intptr_t force) {
        SelectRow(static_cast<int>(row), force != 0);
        return 0;
    });
    OnMessageId(foundation::kVocabApplyFilterMessage, [this](uintptr_t, intptr_t) {
        ApplyFilter();
        return 0;
    });
    OnMessageId(foundation::kVocabTreeReadyMessage, [this](uintptr_t, intptr_t) {
        OnTreeReady();
        return 0;
    });
}

CdlgLeggiScriviVocabolario::~CdlgLeggiScriviVocabolario() {
    // The builder reads the titles: it ends before they go.
    if (builder_) builder_->Stop();
    // Done here because in the base destructor a virtual call would no longer reach this class's
    // OnDestroy.
    if (IsAlive()) DestroyWindow();
}

bool CdlgLeggiScriviVocabolario::OnInitDialog() {
    LoadItems();
    std::vector<std::string> titles;
    titles.reserve(items_.size());
    for (const VocabItem& item : items_) titles.push_back(item.title);
    // The callback holds the window handle by value and only posts, so it touches neither this
    // object nor a control; OnTreeReady does the rest in the window's message handling.
    const platform::WindowHandle self = Handle();
    builder_ = std::make_unique<VocabTreeBuilder>(std::move(titles), [self](bool filtered) {
        platform::PostMessage(self, foundation::kVocabTreeReadyMessage, 0, filtered ? 1 : 0);
    });

    wxWindow* host = Item(IDC_VOCAB_LIST);
    list_ = new VirtualList(host, rows_);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list_, 1, wxEXPAND);
    host->SetSizer(sizer);
    host->Layout();
    tree_ = ItemAs<wxTreeCtrl>(IDC_VOCAB_TREE);
    if (tree_) tree_->SetWindowStyleFlag(tree_->GetWindowStyleFlag() | wxTR_HIDE_ROOT);

    const drive::CDriveSettings& settings = qd_.Settings();
    rows_.Sort(settings.OrderColumnNumber, settings.OrderFl);
    for (int c = 0; c < 5; ++c)
        list_->AppendColumn(kColumnTitles[c], c == 1 || c == 3 ? wxLIST_FORMAT_CENTRE : wxLIST_FORMAT_LEFT,
                            ColumnWidth(c));
    // The boxes are set before SetColumns runs, because it reads them and writes the bits back. A
    // ShowAddressColumn of 3 ticks both, 2 only CoE.
    CheckItem(IDC_VOCAB_SHOW_MODBUS, (settings.ShowAddressColumn & 1) ? 1 : 0);
    CheckItem(IDC_VOCAB_SHOW_COE, (settings.ShowAddressColumn & 2) ? 1 : 0);
    SetColumns();
    RefillList();
    if (dotted_) builder_->Request(filter_);
    SetItemText(IDC_VOCAB_DESCRIPTION_FILE, qd_.State().descriptionFile);
    CheckItem(IDC_VOCAB_CONTINUOUS, 0);

    list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
        if (guard_) return;
        StopContinuous();
        // Posted, so that SelectRow runs once the list has finished with the click. The 1 is the
        // force argument.
        Post(foundation::kVocabSelectRowMessage, static_cast<uintptr_t>(e.GetIndex()), 1);
    });
    list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { Read(); });
    list_->Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) { OnColumnClick(e.GetColumn()); });
    if (tree_) {
        tree_->Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent&) {
            if (!guard_) OnTreeSelection();
        });
        tree_->Bind(wxEVT_TREE_ITEM_ACTIVATED, [this](wxTreeEvent&) {
            if (!GetItemText(IDC_VOCAB_NAME).empty()) Read();
        });
    }
    OnCommand(IDC_VOCAB_NAME, Notify::Changed, [this] { OnSearchEdit(IDC_VOCAB_NAME); });
    OnCommand(IDC_VOCAB_COE, Notify::Changed, [this] { OnSearchEdit(IDC_VOCAB_COE); });
    OnCommand(IDC_VOCAB_MODBUS, Notify::Changed, [this] { OnSearchEdit(IDC_VOCAB_MODBUS); });
    OnCommand(IDC_VOCAB_VALUE, Notify::Changed, [this] { OnValueChanged(false); });
    OnCommand(IDC_VOCAB_HEX, Notify::Changed, [this] { OnValueChanged(true); });
    OnCommand(IDC_VOCAB_FILTER, Notify::Changed, [this] { ApplyFilter(); });
    OnCommand(IDC_VOCAB_FILTER_APPLY, Notify::Clicked, [this] { ApplyFilter(); });
    // guard_ keeps a change notice from the emptied field from filtering too; the one call below
    // comes after guard_ is down, as ApplyFilter returns at once while it is up.
    OnCommand(IDC_VOCAB_FILTER_CLEAR, Notify::Clicked, [this] {
        guard_ = true;
        SetItemText(IDC_VOCAB_FILTER, "");
        guard_ = false;
        ApplyFilter();
        if (tree_) tree_->UnselectAll();
    });
    OnCommand(IDC_VOCAB_SHOW_MODBUS, Notify::Clicked, [this] { SetColumns(); });
    OnCommand(IDC_VOCAB_SHOW_COE, Notify::Clicked, [this] { SetColumns(); });
    OnCommand(IDC_VOCAB_TREE_VIEW, Notify::Clicked, [this] { SetViewMode(true); });
    OnCommand(IDC_VOCAB_LIST_VIEW, Notify::Clicked, [this] { SetViewMode(false); });
    OnCommand(IDC_VOCAB_COLLAPSE, Notify::Clicked, [this] {
        if (tree_) tree_->CollapseAll();
    });
    OnCommand(IDC_VOCAB_EXPAND, Notify::Clicked, [this] {
        if (tree_) tree_->ExpandAll();
    });
    OnCommand(IDC_VOCAB_LOCATE, Notify::Clicked, [this] { LocateInTree(GetItemText(IDC_VOCAB_NAME)); });
    OnCommand(IDC_VOCAB_CONTINUOUS, Notify::Clicked, [this] {
        if (IsItemChecked(IDC_VOCAB_CONTINUOUS) == 1) {
            // Continuous reading needs a selected item and a timer; lacking either, the tick is
            // taken back so the box does not claim a running read.
            if (selected_ < 0 || !SetTimer(kVocabularyTimer, 1000)) CheckItem(IDC_VOCAB_CONTINUOUS, 0);
        } else {
            KillTimer(kVocabularyTimer);
        }
    });
    OnCommand(IDC_VOCAB_PAUSE, Notify::Clicked, [this] {
        const bool pause = IsItemChecked(IDC_VOCAB_PAUSE) == 1;
        if (pause == paused_) return;
        // The watch thread's and the cyclic reads' passes under way end first (a time-out each
        // on a silent drive): on a worker.
        drive::ui::DriveCall(qd_, Wx()).Run(
            [&] { return pause ? qd_.PauseBackgroundReads() : qd_.ResumeBackgroundReads(); });
        // Remembered so that OnDestroy resumes the reads if the dialog closes while they are
        // paused.
        paused_ = pause;
    });
    OnCommand(IDC_VOCAB_READ, Notify::Clicked, [this] { Read(); });
    OnCommand(IDC_VOCAB_WRITE, Notify::Clicked, [this] { Write(); });
    OnCommand(IDC_VOCAB_HELP, Notify::Clicked, [this] { Help(); });
    OnCommand(IDC_VOCAB_CLOSE, Notify::Clicked, [this] { OnCancel(); });

    // Without dotted titles there is no tree to choose.
    ShowItem(IDC_VOCAB_TREE_VIEW, dotted_);
    ShowItem(IDC_VOCAB_LIST_VIEW, dotted_);
    // Tree mode is honoured only with dotted titles, because the buttons to leave it are hidden
    // otherwise.
    SetViewMode(dotted_ && treeMode_);
    FocusItem(IDC_VOCAB_MODBUS);
    return true;
}

// The first call passes key 0 and each later one 1, until a nonzero return ends the walk. The
// loop's increment sets key, so an entry that does not parse is skipped with the walk still moving
// on.
void CdlgLeggiScriviVocabolario::LoadItems() {
    items_.clear();
    items_.reserve(1000);
    std::string text;
    for (int key = 0; qd_.GetVocabularyItemText(key, text) == 0; key = 1) {
        VocabItem item;
        if (!ParseVocabItem(text, item)) continue;
        if (item.name.find('.') != std::string::npos || item.title.find('.') != std::string::npos)
            dotted_ = true;
        items_.push_back(std::move(item));
    }
}

// The column's width, widened where the desktop's font would cut its title ("Modbu").
int CdlgLeggiScriviVocabolario::ColumnWidth(int column) const {
    // Example: column 1 is 50 wide by default; a title that measures 40 needs 40 + 16 = 56, so 56
    // is used, while one that measures 30 leaves it at 50.
    const int width = kColumnWidths[column];
    if (list_ == nullptr) return width;
    return std::max(width, list_->GetTextExtent(kColumnTitles[column]).GetWidth() + 16);
}

void CdlgLeggiScriviVocabolario::SetColumns() {
    const bool modbus = IsItemChecked(IDC_VOCAB_SHOW_MODBUS) == 1;
    const bool coe = IsItemChecked(IDC_VOCAB_SHOW_COE) == 1;
    int32_t& bits = qd_.Settings().ShowAddressColumn;
    // Only the two lowest bits belong to these boxes, the rest are kept: 7 with just CoE ticked
    // becomes (7 & ~3) | 0 | 2 = 6.
    bits = (bits & ~3) | (modbus ? 1 : 0) | (coe ? 2 : 0);
    if (list_) {
        // Hiding by width 0 keeps the column numbers fixed, which Sort and CellText rely on.
        list_->SetColumnWidth(1, modbus ? ColumnWidth(1) : 0);
        list_->SetColumnWidth(2, coe ? ColumnWidth(2) : 0);
    }
}

void CdlgLeggiScriviVocabolario::ApplyFilter() {
    if (guard_) return;
    std::string filter = GetItemText(IDC_VOCAB_FILTER);
    // Both the list and the tree builder are given lower case. The cast matters: tolower with a
    // negative char is undefined, and bytes of UTF-8 text can be negative.
    for (char& c : filter) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    filter_ = filter;
    if (builder_ && dotted_) builder_->Request(filter_);
    RefillList();
}

void CdlgLeggiScriviVocabolario::RefillList() {
    if (list_ == nullptr) return;
    // Old row numbers no longer hold after Fill, so selected_ is reset below and the item is found
    // again by the title in the Name field. If the filter has dropped it, the search fields are
    // cleared.
    rows_.Fill(filter_);
    guard_ = true;
    list_->SetItemCount(static_cast<long>(rows_.Count()));
    list_->Refresh();
    guard_ = false;
    selected_ = -1;
    const int row = rows_.FindTitle(GetItemText(IDC_VOCAB_NAME));
    if (row >= 0)
        SelectRow(row, true);
    else
        ClearSelection(0);
}

void CdlgLeggiScriviVocabolario::SetEditText(int id, const std::string& text) {
    // Leaving equal text alone keeps the caret where the user is typing. The old guard_ value is
    // put back rather than false, so a caller that has it up keeps it up.
    if (GetItemText(id) == text) return;
    const bool was = guard_;
    guard_ = true;
    SetItemText(id, text);
    guard_ = was;
}

// keepEdit is the field the user is typing in, which has to keep its text; 0 spares none of the
// three.
void CdlgLeggiScriviVocabolario::ClearSelection(int keepEdit) {
    guard_ = true;
    if (selected_ >= 0 && selected_ < list_->GetItemCount())
        list_->SetItemState(selected_, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    if (tree_) tree_->UnselectAll();
    guard_ = false;
    selected_ = -1;
    for (int id : {IDC_VOCAB_NAME, IDC_VOCAB_COE, IDC_VOCAB_MODBUS})
        if (id != keepEdit) SetEditText(id, "");
    EnableItem(IDC_VOCAB_READ, false);
    EnableItem(IDC_VOCAB_WRITE, false);
    // An old refusal would otherwise make Read give the reason of an item that is no longer
    // selected.
    refusal_.clear();
}

// The pointer leads into the rows and lasts only while they stay as they are, so Read and Write
// copy the item before calling the drive.
const VocabItem* CdlgLeggiScriviVocabolario::SelectedItem() const {
    if (selected_ < 0 || static_cast<size_t>(selected_) >= rows_.Count()) return nullptr;
    return &rows_.Item(static_cast<size_t>(selected_));
}

// Without force, choosing the current row again changes nothing, so a typed value survives; with
// force the fields are filled anew and Value and Hex are emptied.
void CdlgLeggiScriviVocabolario::SelectRow(int row, bool force) {
    if (row < 0 || static_cast<size_t>(row) >= rows_.Count()) return;
    if (!force && row == selected_) return;
    guard_ = true;
    list_->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                        wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    list_->EnsureVisible(row);
    guard_ = false;
    selected_ = row;
    const VocabItem& item = rows_.Item(static_cast<size_t>(row));
    SetEditText(IDC_VOCAB_NAME, item.title);
    SetEditText(IDC_VOCAB_MODBUS, rows_.CellText(static_cast<size_t>(row), 1));
    SetEditText(IDC_VOCAB_COE, item.busAddress);
    if (treeMode_) LocateInTree(item.title);
    SetItemText(IDC_VOCAB_DESCR, item.descr);
    // valueGuard_ stops OnValueChanged, which would make Write the default button; a fresh
    // selection makes Read the default.
    valueGuard_ = true;
    SetItemText(IDC_VOCAB_VALUE, "");
    SetItemText(IDC_VOCAB_HEX, "");
    valueGuard_ = false;
    if (auto* read = Item(IDC_VOCAB_READ)) static_cast<wxDialog*>(Wx())->SetDefaultItem(read);
    const bool domain = item.Domain();
    EnableItem(IDC_VOCAB_FILE, domain);
    EnableItem(IDC_VOCAB_SIZE, domain);
    EnableItem(IDC_VOCAB_VALUE, !domain);
    EnableItem(IDC_VOCAB_HEX, !domain);
    const bool online = qd_.IsConnected() && !qd_.IsOffline();
    const int channel = qd_.ChannelType();
    const ItemAccess access = CheckItemAccess(
        item, online, channel == drive::connection_kind::kSerial || channel == drive::connection_kind::kBox,
        qd_.IsConnected());
    // Greying the button is not enough: a double-click in the list calls Read directly, which then
    // shows this text.
    refusal_ = access.refusal;
    EnableItem(IDC_VOCAB_READ, access.read);
    EnableItem(IDC_VOCAB_WRITE, access.write);
}

// A hit fills the other fields through SelectRow; no hit, or an empty field, clears them but
// leaves the one being typed in as it is.
void CdlgLeggiScriviVocabolario::OnSearchEdit(int id) {
    if (guard_) return;
    const std::string text = GetItemText(id);
    int row = -1;
    if (id == IDC_VOCAB_NAME) {
        row = rows_.FindTitle(text);
    } else if (id == IDC_VOCAB_COE) {
        std::string upper = text;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        row = rows_.FindBusAddress(upper);
    } else {
        // Parsing as an unsigned two-byte number comes first so that the cast to uint16_t cannot
        // cut a larger address down to a different, existing one: 65537 would become 1.
        uint32_t address = 0;
        int64_t low = 0, high = 0;
        if (ParseItemValue(text, 2, false, address, &low, &high))
            row = rows_.FindModbus(static_cast<uint16_t>(address));
    }
    if (row >= 0 && !text.empty())
        SelectRow(row, false);
    else
        ClearSelection(id);
}

// The same column flips the direction, a new one starts ascending. The title is taken before Sort,
// because afterwards the old row number may belong to some other item.
void CdlgLeggiScriviVocabolario::OnColumnClick(int column) {
    const bool ascending = column == rows_.Column() ? !rows_.Ascending() : true;
    const std::string title = SelectedItem() ? SelectedItem()->title : std::string();
    rows_.Sort(column, ascending);
    drive::CDriveSettings& settings = qd_.Settings();
    settings.OrderColumnNumber = rows_.Column();
    settings.OrderFl = rows_.Ascending();
    if (selected_ >= 0 && selected_ < list_->GetItemCount()) {
        guard_ = true;
        list_->SetItemState(selected_, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        guard_ = false;
    }
    list_->Refresh();
    const int row = rows_.FindTitle(title);
    if (row >= 0) SelectRow(row, true);
}

// Value and Hex mirror each other, and valueGuard_ stops the one from answering the change the
// other made. With no item selected the text is taken as an unsigned four-byte number.
void CdlgLeggiScriviVocabolario::OnValueChanged(bool fromHex) {
    if (valueGuard_) return;
    valueGuard_ = true;
    const VocabItem* item = SelectedItem();
    const uint32_t size = item ? item->size : 4;
    const bool isSigned = item ? item->isSigned : false;
    if (fromHex) {
        // Hex text that gives no number leaves Value unchanged, so half-typed digits do not wipe
        // it.
        const std::string decimal = HexToDecimalText(GetItemText(IDC_VOCAB_HEX), size, isSigned);
        if (!decimal.empty() && GetItemText(IDC_VOCAB_VALUE) != decimal)
            SetItemText(IDC_VOCAB_VALUE, decimal);
    } else {
        // The typed value stays as typed: Write refuses what the item can't take, rather than
        // writing a clamped or wrapped number the user never typed.
        const std::string typed = GetItemText(IDC_VOCAB_VALUE);
        uint32_t value = 0;
        int64_t low = 0, high = 0;
        std::string hex;
        // If the value does not parse, hex stays empty and the Hex field is blanked, showing that
        // this text has no number to write.
        if (ParseItemValue(typed, size, isSigned, value, &low, &high))
            controls::DecimalToHex(typed, static_cast<int>(size), isSigned, hex);
        std::string shown = GetItemText(IDC_VOCAB_HEX);
        for (char& c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (shown != hex) SetItemText(IDC_VOCAB_HEX, hex);
    }
    valueGuard_ = false;
    // After a change Enter writes; SelectRow, Read and Write turn the default back to Read.
    if (auto* write = Item(IDC_VOCAB_WRITE)) static_cast<wxDialog*>(Wx())->SetDefaultItem(write);
}

void CdlgLeggiScriviVocabolario::Refuse(const std::string& text) {
    Tell(text);
}

void CdlgLeggiScriviVocabolario::StopContinuous() {
    KillTimer(kVocabularyTimer);
    CheckItem(IDC_VOCAB_CONTINUOUS, 0);
}

// continuous is true for reads started by the timer. Those open no message box, which could come
// back on each tick.
void CdlgLeggiScriviVocabolario::Read(bool continuous) {
    if (!refusal_.empty()) {
        if (!continuous) Refuse(refusal_);
        return;
    }
    const VocabItem* selected = SelectedItem();
    if (selected == nullptr) {
        if (continuous) {
            SetItemText(IDC_VOCAB_VALUE, "read error");
            SetItemText(IDC_VOCAB_HEX, "read error");
        } else {
            Refuse("No items selected!\n");
        }
        return;
    }
    const VocabItem item = *selected;
    if (item.Domain()) {
        ReadDomain(item, continuous);
    } else {
        uint32_t value = 0;
        drive::ui::DriveCall call(qd_, Wx());
        const int rc = call.Run([&] { return qd_.ReadCell(item.name, &value); });
        if (rc != 0 && !continuous)
            drive::ui::ReportDriveError(call, item.title + " read error", drive::kSeverityWarning);
        // The user may have closed the dialog while the call ran, and then no control may be
        // touched.
        if (!IsAlive()) return;
        valueGuard_ = true;
        if (rc == 0) {
            SetItemText(IDC_VOCAB_VALUE, ItemValueText(value, item.size, item.isSigned));
            SetItemText(IDC_VOCAB_HEX, ItemHexText(value, item.size));
        } else {
            SetItemText(IDC_VOCAB_VALUE, "read error");
            SetItemText(IDC_VOCAB_HEX, "read error");
            // One failed read ends continuous mode, so a silent drive is not asked again on every
            // tick.
            StopContinuous();
        }
        valueGuard_ = false;
    }
    if (auto* read = Item(IDC_VOCAB_READ)) static_cast<wxDialog*>(Wx())->SetDefaultItem(read);
    if (auto* modbus = ItemAs<wxTextCtrl>(IDC_VOCAB_MODBUS)) modbus->SelectAll();
}

bool CdlgLeggiScriviVocabolario::ReadDomain(const VocabItem& item, bool continuous) {
    const uint32_t typed = TypedSize(GetItemText(IDC_VOCAB_SIZE));
    if (typed < 1) {
        if (!continuous) Refuse("invalid data size to read");
        StopContinuous();
        return false;
    }
    std::vector<uint8_t> bytes(DomainReadSize(typed, item.size));
    drive::ui::DriveCall call(qd_, Wx());
    // The drive object gives the count moved: only a negative code is a failure to report.
    int moved = 0;
    const int rc = call.Run([&] {
        moved = qd_.UploadCell(item.name, bytes.data(), static_cast<uint32_t>(bytes.size()));
        return moved < 0 ? moved : 0;
    });
    if (rc != 0 && !continuous)
        drive::ui::ReportDriveError(call, item.title + " read error", drive::kSeverityWarning);
    if (!IsAlive()) return false;
    if (rc != 0) {
        // Never blank, nor what an earlier read left.
        SetItemText(IDC_VOCAB_VALUE, "read error");
        SetItemText(IDC_VOCAB_STATUS, "read error");
        StopContinuous();
        return false;
    }
    // The buffer has the requested size and the drive may send less: 100 asked and 40 moved leaves
    // 40 bytes, so no zero padding reaches the file. min keeps a larger count from growing it.
    bytes.resize(std::min(bytes.size(), static_cast<size_t>(moved)));
    const std::string file = GetItemText(IDC_VOCAB_FILE);
    if (!file.empty()) {
        std::string error;
        if (!platform::WriteFileAtomic(
                file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &error)) {
            if (!continuous) Refuse("error opening file");
            StopContinuous();
            return false;
        }
    }
    SetItemText(IDC_VOCAB_STATUS, DomainReadStatus(bytes));
    return true;
}

void CdlgLeggiScriviVocabolario::Write() {
    const VocabItem* selected = SelectedItem();
    if (selected == nullptr) {
        Refuse("No items selected!\n");
        return;
    }
    const VocabItem item = *selected;
    if (item.Domain()) {
        WriteDomain(item);
    } else {
        uint32_t value = 0;
        int64_t low = 0, high = 0;
        const std::string text = GetItemText(IDC_VOCAB_VALUE);
        // The parser also gives back the range the item allows, which the message names. The
        // fallback text serves when RefusedWholeNumber has nothing to say about the input.
        if (!ParseItemValue(text, item.size, item.isSigned, value, &low, &high)) {
            Refuse(
                drive::RefusedWholeNumber("Value", text, static_cast<double>(low), static_cast<double>(high))
                    .value_or("Value: " + text + " does not fit the item. Nothing was written."));
            return;
        }
        drive::ui::DriveCall call(qd_, Wx());
        if (call.Run([&] { return qd_.WriteCell(item.name, value); }) != 0)
            drive::ui::ReportDriveError(call, item.title + " write error", drive::kSeverityWarning);
        if (!IsAlive()) return;
    }
    if (auto* read = Item(IDC_VOCAB_READ)) static_cast<wxDialog*>(Wx())->SetDefaultItem(read);
    if (auto* modbus = ItemAs<wxTextCtrl>(IDC_VOCAB_MODBUS)) modbus->SelectAll();
}

void CdlgLeggiScriviVocabolario::WriteDomain(const VocabItem& item) {
    const uint32_t typed = TypedSize(GetItemText(IDC_VOCAB_SIZE));
    if (typed < 1) {
        Refuse("invalid data size to read");
        return;
    }
    const std::string file = GetItemText(IDC_VOCAB_FILE);
    if (file.empty()) {
        Refuse("no file data to write");
        return;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        Refuse("error opening file");
        return;
    }
    std::vector<uint8_t> bytes(DomainWriteSize(typed, item.size));
    // A file shorter than the buffer is allowed: read stops at its end and gcount tells how much
    // came, so a buffer of 100 and a file of 30 bytes sends 30. A longer file is cut at the
    // buffer's size.
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.empty()) {
        Refuse("file empty or loading error");
        return;
    }
    int moved = 0;
    drive::ui::DriveCall call(qd_, Wx());
    const int rc = call.Run([&] {
        moved = qd_.DownloadCell(item.name, bytes.data(), static_cast<uint32_t>(bytes.size()));
        return moved < 0 ? moved : 0;
    });
    if (rc != 0) drive::ui::ReportDriveError(call, item.title + " write error", drive::kSeverityWarning);
    if (!IsAlive() || rc != 0) return;
    SetItemText(IDC_VOCAB_STATUS, std::to_string(moved) + " bytes written");
}

// Other timers go to the base class. With the connection gone a tick is skipped but the timer runs
// on, so reading continues once the drive is back.
void CdlgLeggiScriviVocabolario::OnTimer(unsigned id) {
    if (id != kVocabularyTimer) return Dialog::OnTimer(id);
    // A read still on the wire keeps its turn; the next tick tries again.
    if (drive::ui::DriveCallRunning() || !qd_.IsConnected()) return;
    Read(true);
}

void CdlgLeggiScriviVocabolario::Help() {
    drive::ui::ShowHelpTopic(kVocabularyHelpTopic);
}

void CdlgLeggiScriviVocabolario::SetViewMode(bool tree) {
    treeMode_ = tree;
    CheckItem(IDC_VOCAB_TREE_VIEW, tree ? 1 : 0);
    CheckItem(IDC_VOCAB_LIST_VIEW, tree ? 0 : 1);
    for (int id : {IDC_VOCAB_LIST, IDC_VOCAB_ADDRESS_GROUP, IDC_VOCAB_SHOW_MODBUS, IDC_VOCAB_SHOW_COE})
        ShowItem(id, !tree);
    for (int id : {IDC_VOCAB_TREE, IDC_VOCAB_COLLAPSE, IDC_VOCAB_EXPAND, IDC_VOCAB_LOCATE})
        ShowItem(id, tree);
    // In list mode SelectRow does not follow the selection in the tree, so the tree catches up
    // here.
    if (tree && SelectedItem()) LocateInTree(SelectedItem()->title);
}

void CdlgLeggiScriviVocabolario::OnTreeReady() {
    if (!builder_ || !tree_) return;
    std::unique_ptr<VocabTreeNode> root = builder_->Take();
    // Take may have nothing to give; the tree on show then stays as it is.
    if (!root) return;
    tree_->Freeze();
    guard_ = true;
    tree_->DeleteAllItems();
    const wxTreeItemId top = tree_->AddRoot("");
    const std::function<void(const VocabTreeNode&, const wxTreeItemId&)> insert =
        [&](const VocabTreeNode& node, const wxTreeItemId& at) {
            for (const auto& child : node.children)
                insert(*child, tree_->AppendItem(at, wxString::FromUTF8(child->name)));
        };
    insert(*root, top);
    if (!filter_.empty()) {
        tree_->ExpandAll();
        wxTreeItemIdValue cookie;
        const wxTreeItemId first = tree_->GetFirstChild(top, cookie);
        if (first.IsOk()) tree_->EnsureVisible(first);
    }
    guard_ = false;
    tree_->Thaw();
    // The rebuild threw away the tree's selection, so it is restored from the selected item.
    if (const VocabItem* item = SelectedItem()) LocateInTree(item->title);
}

// Follows the title's dotted parts down from the root, ignoring case, and selects the node
// reached. If some part has no node, for instance because the filter left it out, the selection
// stays as it was.
void CdlgLeggiScriviVocabolario::LocateInTree(const std::string& title) {
    if (!tree_ || title.empty() || tree_->IsEmpty()) return;
    wxTreeItemId at = tree_->GetRootItem();
    size_t from = 0;
    // For "A.Bc" the first pass looks up "A" and moves from to 2; the second finds no dot, looks
    // up "Bc" and sets from to 5, past the size of 4, which ends the loop. With <= a title ending
    // in a dot still gets a last, empty part.
    while (at.IsOk() && from <= title.size()) {
        size_t dot = title.find('.', from);
        if (dot == std::string::npos) dot = title.size();
        const wxString part = wxString::FromUTF8(title.substr(from, dot - from));
        wxTreeItemIdValue cookie;
        wxTreeItemId found;
        for (wxTreeItemId child = tree_->GetFirstChild(at, cookie); child.IsOk();
             child = tree_->GetNextChild(at, cookie))
            if (tree_->GetItemText(child).CmpNoCase(part) == 0) {
                found = child;
                break;
            }
        if (!found.IsOk()) return;
        at = found;
        from = dot + 1;
    }
    if (!at.IsOk() || at == tree_->GetRootItem()) return;
    // Selecting a node raises the same event as a click; without guard_, OnTreeSelection would set
    // off another search.
    guard_ = true;
    tree_->EnsureVisible(at);
    tree_->SelectItem(at);
    guard_ = false;
}

// Rebuilds the dotted path by walking from the node to the root and putting each name in front:
// "Bc" under "A" gives "A.Bc". The hidden root is left out. A branch becomes a filter, a leaf is
// looked up as a title.
void CdlgLeggiScriviVocabolario::OnTreeSelection() {
    const wxTreeItemId item = tree_->GetSelection();
    if (!item.IsOk()) return;
    std::string path;
    for (wxTreeItemId at = item; at.IsOk() && at != tree_->GetRootItem(); at = tree_->GetItemParent(at))
        path = path.empty() ? tree_->GetItemText(at).utf8_string()
                            : tree_->GetItemText(at).utf8_string() + "." + path;
    if (tree_->ItemHasChildren(item)) {
        guard_ = true;
        SetItemText(IDC_VOCAB_FILTER, "/" + path);
        guard_ = false;
        // Posted, because ApplyFilter can change the tree's selection, which should not happen
        // inside the tree's own selection event.
        Post(foundation::kVocabApplyFilterMessage);
    } else {
        // Filling the field tells nothing: the look-up runs as if the title had been typed.
        SetItemText(IDC_VOCAB_NAME, path);
        OnSearchEdit(IDC_VOCAB_NAME);
    }
}

void CdlgLeggiScriviVocabolario::OnCancel() {
    StopContinuous();
    Dialog::OnCancel();
}

// Leaves nothing running behind the window: timer, builder and paused background reads are all
// settled here. The pointers are nulled because wxWidgets deletes the child controls with their
// parent, and other methods test them.
void CdlgLeggiScriviVocabolario::OnDestroy() {
    KillTimer(kVocabularyTimer);
    if (builder_) builder_->Stop();
    if (paused_) qd_.ResumeBackgroundReads();
    paused_ = false;
    list_ = nullptr;
    tree_ = nullptr;
    Dialog::OnDestroy();
}

// ---- the main window's dictionary window ----------------------------------------------------

ObjectDictionaryWindow::~ObjectDictionaryWindow() {
    Close();
}

// A live window is brought to the front instead of opening a second one. A closed one has its
// object dropped first, and dialog_ takes the new one only if Create succeeds.
void ObjectDictionaryWindow::Open(wxWindow* parent) {
    if (dialog_ && dialog_->IsAlive()) {
        dialog_->Wx()->Show();
        dialog_->Wx()->Raise();
        return;
    }
    dialog_.reset();
    auto dialog = std::make_unique<CdlgLeggiScriviVocabolario>(qd_);
    if (!dialog->Create(parent)) return;
    dialog_ = std::move(dialog);
}

bool ObjectDictionaryWindow::IsOpen() const {
    return dialog_ && dialog_->IsAlive();
}

void ObjectDictionaryWindow::Close() {
    if (IsOpen()) dialog_->DestroyWindow();
    dialog_.reset();
}

void ObjectDictionaryWindow::Help() {
    if (IsOpen()) dialog_->Help();
}

}  // namespace config
