/*
 * Builds the bus settings pages that have a fixed set of controls (CANopen, RS485, Profibus) and
 * the container that picks one of them, or the described page, by the drive's bus type. A
 * description supplies the variable names, which become rows of the kit's table at construction,
 * and the choice lists, which LoadDescription puts into the controls. Showing a page posts a
 * message that starts the cyclic read, and the readings then travel through Held into
 * RefreshControls. The first change by the user halts that refresh until Write succeeds or Cancel
 * is pressed. Write checks the fields together, sends them one by one and reads the values back.
 */
#include "config/BusSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/window.h>

#include "config/ComboStatus.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveBindings.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/DrivePage.h"
#include "foundation/MessageIds.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"

namespace config {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace st = platform::ui::style;

namespace {

// Period of the read group. The redraw period from RefreshMs is shorter, so two or three redraws
// fall within one read cycle (997 / 400, 997 / 300).
constexpr int kCycleMs = 997;

// Redraw period in milliseconds. StartTimer takes the same figure again, through GetCycles(), when
// an edit ends.
unsigned RefreshMs(BusPageKind kind) {
    return kind == BusPageKind::MB485 ? 300 : 400;
}

// A kind not named here falls to CANopen, while in DescribeFixedPage it falls to Profibus: a new
// fixed kind needs a case in both.
const char* GroupCaption(BusPageKind kind) {
    switch (kind) {
        case BusPageKind::MB485:
            return "RS485";
        case BusPageKind::Profibus:
            return "Profibus";
        default:
            return "CANopen";
    }
}

// The control table handed to the base constructor, in dialog units. Labels that no code addresses
// later have the id -1. The counters and the three buttons start hidden; LoadDescription,
// OnInitDialog, SetModified and Write show them when they apply.
std::vector<ControlSpec> FixedControls(BusPageKind kind) {
    std::vector<ControlSpec> c;
    auto add = [&](int id, ControlKind k, std::string caption, unsigned style, DluRect r) {
        c.emplace_back(id, k, std::move(caption), style, r);
    };
    const bool rs485 = kind == BusPageKind::MB485;
    const bool baud = kind != BusPageKind::Profibus;
    // The protocol block of the RS-485 page sits between the switches and the counters.
    const int counterTop = rs485 ? 150 : 94;
    // The counter box is 50 units high, so 58 leaves a gap of 8 above the buttons. For RS485 that
    // gives 150 + 58 = 208 and an outer box 228 high; for the others 94 + 58 = 152 and 172.
    const int buttonTop = counterTop + 58;
    add(IDC_BUS_GROUP, ControlKind::GroupBox, GroupCaption(kind), 0, {7, 7, 336, buttonTop + 20});
    add(IDC_BUS_ADDRESS_GROUP, ControlKind::GroupBox, "Node address:", 0, {14, 20, 158, 52});
    add(-1, ControlKind::Static, "Dip switches value:", 0, {20, 34, 66, 8});
    add(IDC_BUS_DIP_ADDRESS, ControlKind::Edit, "", st::ReadOnly, {88, 32, 52, 12});
    add(IDC_BUS_RANGE, ControlKind::Static, "1 - 63", 0, {143, 34, 26, 8});
    add(-1, ControlKind::Static, "Programmed value:", 0, {20, 52, 66, 8});
    add(IDC_BUS_ADDRESS, ControlKind::Edit, "", 0, {88, 50, 52, 12});
    add(IDC_BUS_RANGE_FIXED, ControlKind::Static, "1 - 127", 0, {143, 52, 26, 8});
    // A Profibus page has no baud rate controls at all, which is why the later code tests the kind
    // before it touches them.
    if (baud) {
        add(IDC_BUS_BAUD_GROUP, ControlKind::GroupBox, "Baud rate:", 0, {178, 20, 158, 52});
        add(-1, ControlKind::Static, "Dip switches value:", 0, {184, 34, 66, 8});
        add(IDC_BUS_DIP_BAUD, ControlKind::Edit, "", st::ReadOnly, {252, 32, 54, 12});
        add(-1, ControlKind::Static, rs485 ? "bit/s" : "Kbit/s", 0, {310, 34, 24, 8});
        add(-1, ControlKind::Static, "Programmed value:", 0, {184, 52, 66, 8});
        add(IDC_BUS_BAUD, ControlKind::Combo, "", st::DropList, {252, 50, 74, 60});
    }
    add(IDC_BUS_USE_PROGRAMMED, ControlKind::Check, "Use programmed values at startup", st::ThreeState,
        {14, 78, 180, 10});
    if (rs485) {
        add(IDC_BUS_PROTOCOL_GROUP, ControlKind::GroupBox, "Modbus protocol", 0, {14, 92, 316, 52});
        add(-1, ControlKind::Static, "Parity:", 0, {20, 106, 40, 8});
        add(IDC_BUS_PARITY, ControlKind::Combo, "", st::DropList, {62, 104, 60, 60});
        add(-1, ControlKind::Static, "Stop bit:", 0, {128, 106, 36, 8});
        add(IDC_BUS_STOP_BIT, ControlKind::Combo, "", st::DropList, {166, 104, 40, 60});
        add(-1, ControlKind::Static, "Word order:", 0, {212, 106, 44, 8});
        add(IDC_BUS_WORD_ORDER, ControlKind::Combo, "", st::DropList, {258, 104, 68, 60});
        add(-1, ControlKind::Static, "Time out frame:", 0, {20, 126, 56, 8});
        add(IDC_BUS_TIMEOUT_FRAME, ControlKind::Edit, "", 0, {78, 124, 40, 12});
        add(-1, ControlKind::Static, "ms", 0, {122, 126, 12, 8});
        add(-1, ControlKind::Static, "Tx delay:", 0, {150, 126, 36, 8});
        add(IDC_BUS_TX_DELAY, ControlKind::Edit, "", 0, {188, 124, 40, 12});
        add(-1, ControlKind::Static, "ms", 0, {232, 126, 12, 8});
    }
    add(IDC_BUS_COUNTERS, ControlKind::GroupBox, "Counters:", st::Hidden, {14, counterTop, 316, 50});
    // Two columns by two rows: i = 3 gives x = 20 + 158 = 178 and y = counterTop + 14 + 18. Titles
    // and values take consecutive ids from their base, so the rest of the page reaches counter i
    // as base + i.
    for (int i = 0; i < 4; ++i) {
        const int x = 20 + (i % 2) * 158, y = counterTop + 14 + (i / 2) * 18;
        add(IDC_BUS_COUNTER_TITLE + i, ControlKind::Static, "", st::Hidden, {x, y + 2, 80, 8});
        add(IDC_BUS_COUNTER_VALUE + i, ControlKind::Edit, "", st::Hidden, {x + 82, y, 60, 12});
    }
    add(IDC_BUS_WRITE, ControlKind::Button, "Write", st::Hidden, {14, buttonTop, 50, 14});
    add(IDC_BUS_CANCEL, ControlKind::Button, "Cancel", st::Hidden, {70, buttonTop, 50, 14});
    add(IDC_BUS_SAVE_ALL, ControlKind::Button, "Save all parameters", st::Hidden, {232, buttonTop, 104, 14});
    return c;
}

// Cells travel as unsigned 32-bit words but are shown signed: 0xFFFFFFFF reads "-1".
std::string Decimal(uint32_t value) {
    return std::to_string(static_cast<int32_t>(value));
}

// The page description of a fixed page (message 1175 reads it again with the code it brings).
FixedBusDescription DescribeFixedPage(BusPageKind kind, const foundation::CXmlNode* data, int busType) {
    // Null without drive data, and handed on to the parsers as it is.
    const foundation::CXmlNode* bus = data != nullptr ? data->FindNode("BUS") : nullptr;
    // Bus type 1 takes its description from the drive data as a whole, not from the BUS element,
    // so this test has to come before the general CANopen one.
    if (kind == BusPageKind::CANopen && busType == 1) return ReadFixedCanopenDescription(data);
    if (kind == BusPageKind::CANopen) return ParseCanopenBus(bus);
    if (kind == BusPageKind::MB485) return ParseMb485Bus(bus);
    return ParseProfibusBus(bus);
}

// The page's variables, in the order its group registers them; the page draws and writes them.
std::vector<drive::ui::Binding> FixedRows(BusPageKind kind, const FixedBusDescription& d) {
    // Empty names are dropped further down, so a variable's position differs from one description
    // to the next. Held therefore finds a row by its name, and "DipSwitches" must be spelt the
    // same there.
    std::vector<std::string> names = {"DipSwitches", d.programmed, d.address};
    if (kind != BusPageKind::Profibus) names.push_back(d.baudRate);
    if (kind == BusPageKind::MB485)
        names.insert(names.end(), {d.timeOutFrame, d.txDelay, d.parity, d.stopBit, d.wordOrder});
    // The same limit bounds the loops that show, refresh and write the counters, so that a counter
    // on screen also has its row.
    for (size_t i = 0; i < d.counters.size() && i < kMaxBusCounters; ++i)
        names.push_back(d.counters[i].variable);
    std::vector<drive::ui::Binding> rows;
    for (const std::string& name : names)
        if (!name.empty()) rows.push_back(drive::ui::CellRow(name));
    return rows;
}

}  // namespace

// ---------------------------------------------------------------- CBusPage

CBusPage::CBusPage(std::vector<ControlSpec> controls, drive::CQd& qd, std::vector<drive::ui::Binding> rows,
                   drive::ui::Cycles cycles)
    : DrivePanel("Bus", std::move(controls), std::move(rows), qd, std::move(cycles)), qd_(qd) {}

CBusPage::~CBusPage() = default;

// Creates the page as a child filling the parent. Create takes dialog units, so the client size is
// converted for it; the size is then set again in pixels, because rounding in the conversion could
// leave the page slightly off.
void CBusPage::CreatePage(wxWindow* parent) {
    const wxSize area = parent->ConvertPixelsToDialog(parent->GetClientSize());
    Create(parent, DluRect{0, 0, area.GetWidth(), area.GetHeight()});
    if (!IsAlive()) return;
    wxWindow* panel = Wx();
    panel->SetSize(parent->GetClientSize());
    panel->Show();
    // The wire work of a show runs out of the toolkit's notice, from the page's own message.
    panel->Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        event.Skip();
        Post(foundation::kBusPageShowMessage, event.IsShown() ? 1 : 0);
    });
    OnMessageId(foundation::kBusPageShowMessage, [this](uintptr_t, intptr_t) -> intptr_t {
        // Asks the window rather than the message's parameter: after a quick show and hide, the
        // page acts on its state at the time the message is handled, not on the one at the time it
        // was posted.
        OnShowChanged(Wx() != nullptr && Wx()->IsShown());
        return 0;
    });
}

// ---------------------------------------------------------------- CBusFixedPage

CBusFixedPage::CBusFixedPage(BusPageKind kind, drive::CQd& qd, SetPageInEdit setPageInEdit)
    : CBusFixedPage(kind, qd, std::move(setPageInEdit),
                    DescribeFixedPage(kind, qd.DriveData(), qd.State().busType)) {}

// The delegating constructor works the description out once, because both the base's row table and
// description_ need it. Bases are initialised before members, so FixedRows still reads the full
// description before it is moved into description_.
CBusFixedPage::CBusFixedPage(BusPageKind kind, drive::CQd& qd, SetPageInEdit setPageInEdit,
                             FixedBusDescription description)
    : CBusPage(FixedControls(kind), qd, FixedRows(kind, description),
               drive::ui::Cycles{RefreshMs(kind), {kCycleMs}}),
      kind_(kind),
      setPageInEdit_(std::move(setPageInEdit)),
      description_(std::move(description)) {}

// Stopped here, while this class's members still exist: a virtual call from the base's destructor
// would no longer reach this class's StopCyclicRead.
CBusFixedPage::~CBusFixedPage() {
    StopCyclicRead();
}

// Ties the controls to their paths: a change of an input starts an edit through SetModified(true),
// and the buttons run Write, Cancel and SaveAll. SetModified ignores changes that come while busy_
// or writing_ is set, so the page's own filling of a control does not count as an edit.
bool CBusFixedPage::OnInitDialog() {
    auto edited = [this] { SetModified(true); };
    OnCommand(IDC_BUS_ADDRESS, Notify::Changed, edited);
    for (int i = 0; i < 4; ++i) OnCommand(IDC_BUS_COUNTER_VALUE + i, Notify::Changed, edited);
    OnCommand(IDC_BUS_USE_PROGRAMMED, Notify::Clicked, edited);
    if (kind_ != BusPageKind::Profibus) OnCommand(IDC_BUS_BAUD, Notify::SelChanged, edited);
    if (kind_ == BusPageKind::MB485) {
        for (int id : {IDC_BUS_PARITY, IDC_BUS_STOP_BIT, IDC_BUS_WORD_ORDER})
            OnCommand(id, Notify::SelChanged, edited);
        for (int id : {IDC_BUS_TIMEOUT_FRAME, IDC_BUS_TX_DELAY}) OnCommand(id, Notify::Changed, edited);
    }
    OnCommand(IDC_BUS_WRITE, Notify::Clicked, [this] { Write(); });
    OnCommand(IDC_BUS_CANCEL, Notify::Clicked, [this] { Cancel(); });
    OnCommand(IDC_BUS_SAVE_ALL, Notify::Clicked, [this] { SaveAll(); });
    // wParam is the bus type code that CdlgBus::ShowBusPage posts after it has created the page.
    OnMessageId(foundation::kBusPageDescriptionMessage, [this](uintptr_t wParam, intptr_t) -> intptr_t {
        LoadDescription(static_cast<int>(wParam));
        return 1;
    });
    // Only notes the wish; the focus moves at the next RefreshControls.
    OnMessageId(foundation::kSetupPageDropFocusMessage, [this](uintptr_t, intptr_t) -> intptr_t {
        refocus_ = true;
        return 0;
    });
    // CANopen offers this button only after a successful write. The other kinds have it from the
    // start, unless drive data is present and the drive is boot-only.
    if (kind_ != BusPageKind::CANopen)
        ShowItem(IDC_BUS_SAVE_ALL, !(qd_.DriveData() != nullptr && qd_.IsBootOnly()));
    // The lists and ranges show before the first show's read (the container's message 1175 may
    // come after it).
    LoadDescription(qd_.State().busType);
    return true;
}

// Drive data alone is enough, even without a connection. OnShowChanged disables fields and skips
// the reading only when both are missing.
bool CBusFixedPage::DriveAvailable() const {
    return qd_.IsConnected() || qd_.DriveData() != nullptr;
}

// Entries go in by the order of the table, so an entry's index is also its index in the table;
// RefreshCombo and Write depend on that. LoadDescription calls this for all lists whatever the
// kind, and the null check passes over those the page does not have.
void CBusFixedPage::FillCombo(int id, const std::vector<BusChoice>& choices) {
    auto* combo = ItemAs<wxComboBox>(id);
    if (combo == nullptr) return;
    combo->Clear();
    for (const BusChoice& choice : choices) combo->Append(wxString::FromUTF8(choice.title));
}

// Reads the description again for the given bus type and rebuilds the lists, the range and the
// counters from it. It can run repeatedly, since each list is cleared first. No rows are added
// here: a variable name without a row from construction is reported by Held as nonexistent.
int CBusFixedPage::LoadDescription(int busType) {
    // The page's variables came with the description it was made for; this one shows its lists.
    description_ = DescribeFixedPage(kind_, qd_.DriveData(), busType);
    // With the description missing the controls stay as they were, though description_ has already
    // been replaced. Bus type 1 carries on and fills the lists with whatever its description
    // holds.
    if (description_.result == kBusDescriptionMissing && busType != 1) return description_.result;
    FillCombo(IDC_BUS_BAUD, description_.baudRates);
    FillCombo(IDC_BUS_PARITY, description_.parities);
    FillCombo(IDC_BUS_STOP_BIT, description_.stopBits);
    FillCombo(IDC_BUS_WORD_ORDER, description_.wordOrders);
    // The ranges are the description's address edit's: without one no range is shown.
    if (description_.hasRange) {
        // Room enough: two 32-bit numbers of at most 11 characters, the separator of 3 and the
        // terminator need 26.
        char range[48];
        std::snprintf(range, sizeof range, "%d - %d", description_.minValue, description_.maxValue);
        SetItemText(IDC_BUS_RANGE, range);
    }
    ShowItem(IDC_BUS_RANGE, description_.hasRange);
    // This range keeps the text it got in FixedControls; only its visibility follows the
    // description.
    ShowItem(IDC_BUS_RANGE_FIXED, description_.hasRange);
    const bool anyCounter = !description_.counters.empty();
    ShowItem(IDC_BUS_COUNTERS, anyCounter);
    // Goes over all slots, not just the described counters, so that those of an earlier
    // description disappear. With two counters, the slots from i = 2 on are hidden.
    for (size_t i = 0; i < kMaxBusCounters; ++i) {
        const bool shown = i < description_.counters.size();
        if (shown) SetItemText(IDC_BUS_COUNTER_TITLE + static_cast<int>(i), description_.counters[i].title);
        ShowItem(IDC_BUS_COUNTER_TITLE + static_cast<int>(i), shown);
        ShowItem(IDC_BUS_COUNTER_VALUE + static_cast<int>(i), shown);
    }
    return description_.result;
}

// The reading of a quantity, found through the variable name the current description gives it. An
// empty name, a counter index past the end or a name without a row all give the value 0 with the
// status kCellNonexistent, so callers need no test of their own. The counter argument matters only
// for Q::Counter.
drive::CParamDw::Reading CBusFixedPage::Held(Q quantity, size_t counter) const {
    const FixedBusDescription& d = description_;
    std::string name;
    switch (quantity) {
        case Q::Dip:
            name = "DipSwitches";
            break;
        case Q::Programmed:
            name = d.programmed;
            break;
        case Q::Address:
            name = d.address;
            break;
        case Q::BaudRate:
            name = d.baudRate;
            break;
        case Q::TimeOutFrame:
            name = d.timeOutFrame;
            break;
        case Q::TxDelay:
            name = d.txDelay;
            break;
        case Q::Parity:
            name = d.parity;
            break;
        case Q::StopBit:
            name = d.stopBit;
            break;
        case Q::WordOrder:
            name = d.wordOrder;
            break;
        case Q::Counter:
            if (counter < d.counters.size()) name = d.counters[counter].variable;
            break;
    }
    const std::optional<size_t> row = name.empty() ? std::nullopt : RowOf(name);
    if (!row) return {0, drive::kCellNonexistent};
    return Reading(*row);
}

void CBusFixedPage::StartCyclicRead() {
    // The first show reads every variable once; every show starts the group and the refresh.
    BeginShowing();
}

// Notes that the kit's refresh runs, so that StartTimer does not set it a second time. A page
// hidden in the middle of an edit must stay still when it is shown again; StopTimer sees to that,
// and needs timerRunning_ set beforehand, or it would return before KillTimer.
void CBusFixedPage::OnShown() {
    timerRunning_ = true;
    stopRequest_ = false;
    if (editing_) StopTimer();
}

// Reached from a hide, from OnDestroy and from the destructor, so it can run more than once for
// the same page.
void CBusFixedPage::StopCyclicRead() {
    // A page that hides waits on a worker (it is no longer shown by then); one that goes away
    // leaves its groups to the drive object's worker.
    const bool offWindowThread = !destroying_ && IsAlive();
    // Set before the group is ended, so that a refresh arriving meanwhile draws nothing.
    stopRequest_ = true;
    timerRunning_ = false;
    EndShowing(offWindowThread);
}

// Does not test editing_, unlike OnRefresh: the read back at the end of Write runs while editing_
// is still set, and its values have to reach the fields.
void CBusFixedPage::OnValuesShown() {
    RefreshControls();
}

void CBusFixedPage::OnRefresh() {
    if (!stopRequest_ && !editing_) RefreshControls();
}

// Does not clear stopRequest_. The caller does that first, as SetModified does, or OnRefresh would
// ignore the ticks.
void CBusFixedPage::StartTimer() {
    if (timerRunning_ || !IsAlive()) return;
    timerRunning_ = SetTimer(kRefreshTimer, GetCycles().refreshMs);
}

void CBusFixedPage::StopTimer() {
    // A tick already under way runs on this thread: it has ended by now. A tick that comes later
    // finds the stop request and does nothing.
    stopRequest_ = true;
    if (!timerRunning_) return;
    KillTimer(kRefreshTimer);
    timerRunning_ = false;
}

// The caller composes validText whatever the status is; RefreshEdit then decides from the status
// whether that text, another one or nothing new goes into the control.
void CBusFixedPage::RefreshStatusEdit(int id, drive::CParamDw::Reading r, const std::string& validText,
                                      bool keepOnNotRead) {
    const EditShown shown = RefreshEdit(r.status, validText, keepOnNotRead);
    if (!shown.keep) drive::ui::RefreshText(*this, id, shown.text);
}

// Brings a list in line with a reading. There are three outcomes: leave it alone, select the
// table's entry, or show a status text in place of a value. A list that has the focus is skipped,
// so that a choice being made is not disturbed.
void CBusFixedPage::RefreshCombo(int id, drive::CParamDw::Reading r, const std::vector<BusChoice>& table,
                                 bool keepOnNotRead) {
    auto* combo = ItemAs<wxComboBox>(id);
    if (combo == nullptr || combo->HasFocus()) return;
    const ComboShown shown = RefreshComboBox(r.status, r.value, table, keepOnNotRead);
    if (shown.keep) return;
    const int selected = combo->GetSelection();
    if (shown.entry >= 0) {
        // The index alone does not settle it: the selected entry may be the status entry, and then
        // the real one still has to be selected.
        if (selected == shown.entry && !IsComboStatusEntry(combo, selected)) return;
        SetComboStatusText(combo, 0);
        // The index belongs to the description's table. The list on screen can differ from it,
        // because LoadDescription returns before filling the lists when the description is
        // missing.
        if (static_cast<unsigned>(shown.entry) < combo->GetCount()) combo->SetSelection(shown.entry);
        return;
    }
    // Once is enough: the status entry stays selected.
    const char* text = shown.status == 1 ? kReadErrorText : shown.status == 2 ? kNonexistentText : "";
    if (selected >= 0 && IsComboStatusEntry(combo, selected) &&
        combo->GetString(static_cast<unsigned>(selected)).utf8_string() == text)
        return;
    SetComboStatusText(combo, shown.status);
}

// The check mark and the enabling come from one decision and are set together. A box with the
// focus is skipped, which is why RefreshControls first drops the focus when refocus_ is set.
void CBusFixedPage::RefreshCheck(int id, drive::CParamDw::Reading r, bool notReadAsReadError) {
    wxWindow* box = Item(id);
    if (box == nullptr || box->HasFocus()) return;
    const CheckShown shown = RefreshCheckBox(r.status, r.value, notReadAsReadError);
    if (shown.keep) return;
    CheckItem(id, shown.state);
    EnableItem(id, shown.enabled);
}

// Draws every field from the readings held in the kit's table. While busy_ is set a nested call
// returns at once, and SetModified takes no change for the user's. An early return added below
// must clear busy_, or the page would neither refresh nor accept an edit again.
void CBusFixedPage::RefreshControls() {
    if (!IsAlive() || busy_) return;
    busy_ = true;
    if (refocus_) {
        refocus_ = false;
        // No control keeps the focus (the page itself takes it), so that every field is refreshed.
        const wxWindow* focus = wxWindow::FindFocus();
        // The focus is moved only when it lies on a child of this page; a control elsewhere in the
        // program keeps it.
        if (auto* panel = dynamic_cast<wxPanel*>(Wx()); panel != nullptr && focus != nullptr &&
                                                        focus != panel &&
                                                        panel->IsDescendant(const_cast<wxWindow*>(focus)))
            panel->SetFocusIgnoringChildren();
    }
    // One word holds both switch settings, so a single reading yields the address text and the
    // baud rate text.
    const drive::CParamDw::Reading dip = Held(Q::Dip);
    const DipSwitchText text =
        DecodeDipSwitches(kind_, dip.status, dip.value, qd_.FamilyCode() == 11 || qd_.FamilyCode() == 12,
                          description_.dipBaudRates);
    SetItemText(IDC_BUS_DIP_ADDRESS, text.address);
    if (kind_ != BusPageKind::Profibus) SetItemText(IDC_BUS_DIP_BAUD, text.baudRate);
    // A baud rate not read yet: CANopen keeps the list as it is, RS-485 shows the empty entry.
    if (kind_ != BusPageKind::Profibus)
        RefreshCombo(IDC_BUS_BAUD, Held(Q::BaudRate), description_.baudRates, kind_ == BusPageKind::CANopen);
    RefreshCheck(IDC_BUS_USE_PROGRAMMED, Held(Q::Programmed), kind_ == BusPageKind::CANopen);
    const drive::CParamDw::Reading address = Held(Q::Address);
    RefreshStatusEdit(IDC_BUS_ADDRESS, address, Decimal(address.value), false);
    if (kind_ == BusPageKind::MB485) {
        RefreshCombo(IDC_BUS_PARITY, Held(Q::Parity), description_.parities, true);
        RefreshCombo(IDC_BUS_STOP_BIT, Held(Q::StopBit), description_.stopBits, true);
        RefreshCombo(IDC_BUS_WORD_ORDER, Held(Q::WordOrder), description_.wordOrders, true);
        const drive::CParamDw::Reading txDelay = Held(Q::TxDelay);
        char delay[32];
        // The cell counts tenths of a millisecond: 25 is shown as "2.5". Write multiplies by 10 on
        // the way back.
        std::snprintf(delay, sizeof delay, "%.1f", txDelay.value / 10.0);
        RefreshStatusEdit(IDC_BUS_TX_DELAY, txDelay, delay, true);
        const drive::CParamDw::Reading timeout = Held(Q::TimeOutFrame);
        // A text that does not parse as a number compares unequal to any value, so it is replaced
        // as well.
        const std::string shown = GetItemText(IDC_BUS_TIMEOUT_FRAME);
        // Written only when the number differs ("10" and "010" are the same).
        if (timeout.status != drive::kCellValid ||
            ParseTypedInt(shown) != static_cast<int32_t>(timeout.value))
            RefreshStatusEdit(IDC_BUS_TIMEOUT_FRAME, timeout, Decimal(timeout.value), true);
        // A timing the drive does not have is disabled. Other known statuses, a read error among
        // them, enable it, and one not read yet leaves the edit as it is.
        for (auto [id, status] :
             {std::pair{IDC_BUS_TX_DELAY, txDelay.status}, std::pair{IDC_BUS_TIMEOUT_FRAME, timeout.status}})
            if (status != drive::kCellNotRead) EnableItem(id, status != drive::kCellNonexistent);
    }
    for (size_t i = 0; i < description_.counters.size() && i < kMaxBusCounters; ++i) {
        const drive::CParamDw::Reading counter = Held(Q::Counter, i);
        RefreshStatusEdit(IDC_BUS_COUNTER_VALUE + static_cast<int>(i), counter, Decimal(counter.value),
                          false);
    }
    busy_ = false;
}

// The container calls this when the connection closes, so the fields change without waiting for a
// tick.
void CBusFixedPage::ShowStatusTexts() {
    // The values on screen are the user's until Write or Cancel, as at every refresh.
    if (!editing_) RefreshControls();
}

void CBusFixedPage::OnShowChanged(bool shown) {
    if (!shown) {
        StopCyclicRead();
        if (kind_ == BusPageKind::CANopen && writtenNotSaved_) {
            // Cleared before the question is put, so that another hide handled meanwhile does not
            // ask a second time.
            writtenNotSaved_ = false;
            ShowItem(IDC_BUS_SAVE_ALL, false);
            qd_.AskSaveModifiedParameters();
        }
        return;
    }
    if (!DriveAvailable()) {
        // Nothing to read: the fields keep their status texts.
        for (int id : {IDC_BUS_BAUD, IDC_BUS_USE_PROGRAMMED, IDC_BUS_ADDRESS}) EnableItem(id, false);
        RefreshControls();
        return;
    }
    // The first show's read fills the fields at once (the kit's read, then OnValuesShown).
    refocus_ = true;
    StartCyclicRead();
}

// Leaves the save button alone: its visibility follows a rule of its own for each kind, applied in
// SetModified and Write.
void CBusFixedPage::HideAllButtons() {
    ShowItem(IDC_BUS_WRITE, false);
    ShowItem(IDC_BUS_CANCEL, false);
}

// Switches the page between following the drive and holding the user's input. On the way in only
// the first change counts, and changes during a refresh (busy_) or a write (writing_) are ignored.
// The way out has no such test; Cancel and a successful Write both take it.
void CBusFixedPage::SetModified(bool modified) {
    if (modified) {
        if (editing_ || writing_ || busy_) return;
        editing_ = true;
        StopTimer();
        ShowItem(IDC_BUS_CANCEL, true);
        ShowItem(IDC_BUS_WRITE, true);
        if (kind_ == BusPageKind::CANopen) {
            writtenNotSaved_ = true;
        } else {
            // The kinds other than CANopen also tell their owner through the callback, which may
            // be empty.
            ShowItem(IDC_BUS_SAVE_ALL, !(qd_.DriveData() != nullptr && qd_.IsBootOnly()));
            if (setPageInEdit_) setPageInEdit_(kBusPageInEdit);
        }
        return;
    }
    editing_ = false;
    // Without this a list or check box that still has the focus would be skipped by the next
    // refresh and keep the user's choice after Cancel.
    refocus_ = true;
    HideAllButtons();
    if (kind_ != BusPageKind::CANopen) {
        ShowItem(IDC_BUS_SAVE_ALL, false);
        if (setPageInEdit_) setPageInEdit_(kBusPageIdle);
    }
    // Cleared before the timer starts, or its ticks would be ignored. A page hidden by now starts
    // no timer here; its next show starts the refresh.
    stopRequest_ = false;
    if (IsAlive() && Wx()->IsShown()) StartTimer();
}

// Restores no value itself: the drive's values come back with the next refresh, drawn from the
// readings.
void CBusFixedPage::Cancel() {
    SetModified(false);
}

void CBusFixedPage::SaveAll() {
    // The button and the mark go together: once the mark is cleared, hiding the page no longer
    // asks about saving.
    if (kind_ == BusPageKind::CANopen) {
        ShowItem(IDC_BUS_SAVE_ALL, false);
        writtenNotSaved_ = false;
    }
    qd_.ConfirmSaveAllParameters(Handle());
}

// Write calls this for the address alone, and also when a later field was refused. Without a live
// connection nothing is marked.
void CBusFixedPage::MarkAddressWritten() {
    if (!qd_.IsConnected() || qd_.IsOffline()) return;
    qd_.Operations().parametersModified = true;
    if (qd_.Operations().fileOperation || qd_.IsHostMode()) {
        // Held until the end of the block; the peer's flag is to be changed only under this lock.
        const auto lock = qd_.LockPeerState();
        qd_.PeerLink().m_paramFileChanged = true;
    }
}

// Gathers the inputs as fields and the matching writes as steps, has CheckWrite judge the fields
// together, turns the accepted ones into raw cell values, writes them in order and reads
// everything back. The writing_ test turns away a second click that is handled while a drive call
// is still running.
void CBusFixedPage::Write() {
    if (!editing_ || writing_) return;
    FixedBusDescription& d = description_;
    // Every field checked before anything goes to the drive.
    std::vector<drive::WriteField> fields;
    // One intended write. It refers to its input by index and not by pointer, because fields grows
    // while the steps are gathered and may move its elements.
    struct Step {
        std::string error;
        std::string variable;
        Q quantity = Q::Dip;
        size_t field = 0;
        // Set for choices only: the selected index is looked up here to get the value to write.
        const std::vector<BusChoice>* table = nullptr;
        // Number fields: the typed number times this (the delay is written in 0.1 ms).
        double scale = 1.0;
        uint32_t value = 0;
    };
    std::vector<Step> steps;
    // Like the two helpers after it, adds a field and returns its index for add. The limits are in
    // the unit the user types, before any scaling.
    auto number = [&](const std::string& label, int id, std::optional<double> lo, std::optional<double> hi) {
        fields.push_back({label, drive::WriteFieldKind::Number, GetItemText(id), -1, 0, lo, hi});
        return fields.size() - 1;
    };
    // Only an entry of the description's table counts as a choice. With three entries the
    // selections 0 to 2 pass; an index of 3 or a status entry becomes -1, which stands for no
    // choice.
    auto choice = [&](const std::string& label, int id, size_t count) {
        const auto* combo = ItemAs<wxComboBox>(id);
        int selected = combo != nullptr ? combo->GetSelection() : -1;
        if (selected >= static_cast<int>(count) || (combo != nullptr && IsComboStatusEntry(combo, selected)))
            selected = -1;
        fields.push_back(
            {label, drive::WriteFieldKind::Choice,
             selected >= 0 ? combo->GetString(static_cast<unsigned>(selected)).utf8_string() : "", selected,
             0, std::nullopt, std::nullopt});
        return fields.size() - 1;
    };
    auto check = [&](const std::string& label, int id) {
        fields.push_back(
            {label, drive::WriteFieldKind::Check, "", -1, IsItemChecked(id), std::nullopt, std::nullopt});
        return fields.size() - 1;
    };
    auto add = [&](const std::string& variable, Q quantity, size_t field, std::string error,
                   const std::vector<BusChoice>* table = nullptr, double scale = 1.0) {
        // A quantity the description does not name is neither checked nor written.
        if (variable.empty()) {
            // The field is already in the list by now, since the call that made it is an argument
            // of add. It becomes an unset check box, and without a step nothing is written for it.
            fields[field].kind = drive::WriteFieldKind::Check;
            fields[field].check = 0;
            return;
        }
        Step s;
        s.error = std::move(error);
        s.variable = variable;
        s.quantity = quantity;
        s.field = field;
        s.table = table;
        s.scale = scale;
        steps.push_back(std::move(s));
    };
    // A cell may be meant as signed or unsigned, so the widest range covers both, from -2147483648
    // to 4294967295. The description's limits replace it only where they are enforced.
    std::optional<double> lo = static_cast<double>(INT32_MIN), hi = static_cast<double>(UINT32_MAX);
    if (d.RangeEnforced()) {
        lo = d.minValue;
        hi = d.maxValue;
    }
    const bool rs485 = kind_ == BusPageKind::MB485;
    // The order of the add calls is the order of writing. It matters when a write fails, because
    // the steps after that one are not sent.
    add(d.address, Q::Address, number("Programmed address", IDC_BUS_ADDRESS, lo, hi),
        "Programmed CAN address - write error");
    if (kind_ != BusPageKind::Profibus)
        add(d.baudRate, Q::BaudRate, choice("Programmed baud rate", IDC_BUS_BAUD, d.baudRates.size()),
            "Programmed baud rate - write error", &d.baudRates);
    if (rs485) {
        add(d.parity, Q::Parity, choice("Parity", IDC_BUS_PARITY, d.parities.size()), "Parity - write error",
            &d.parities);
        add(d.stopBit, Q::StopBit, choice("Stop bit", IDC_BUS_STOP_BIT, d.stopBits.size()),
            "Stop bit - write error", &d.stopBits);
        add(d.wordOrder, Q::WordOrder, choice("Word order", IDC_BUS_WORD_ORDER, d.wordOrders.size()),
            "Little/Big endian - write error", &d.wordOrders);
    }
    add(d.programmed, Q::Programmed, check("Use programmed values at startup", IDC_BUS_USE_PROGRAMMED),
        "Use programmed value - write error");
    if (rs485) {
        // The two timings are written as typed numbers of their edits, and told as such.
        add(d.timeOutFrame, Q::TimeOutFrame, number("Time out frame", IDC_BUS_TIMEOUT_FRAME, 0.0, UINT32_MAX),
            d.timeOutFrame + " write error - WriteEditValue");
        // The upper limit is divided by 10 so that the scaled number still fits the cell:
        // 429496729.5 x 10 = 4294967295. A typed 2.5 is written as 25.
        add(d.txDelay, Q::TxDelay, number("Tx delay", IDC_BUS_TX_DELAY, 0.0, UINT32_MAX / 10.0),
            d.txDelay + " write error - WriteEditValue", nullptr, 10.0);
    }
    for (size_t i = 0; i < d.counters.size() && i < kMaxBusCounters; ++i) {
        const int id = IDC_BUS_COUNTER_VALUE + static_cast<int>(i);
        // LoadDescription hides the slots that have no counter.
        if (!IsItemShown(id)) continue;
        // A running counter the user left as shown is not written back: its counts since would go.
        const drive::CParamDw::Reading held = Held(Q::Counter, i);
        // Compared as text: "17" over a held 17 is passed over, while "017" counts as the user's
        // input and goes on to be checked.
        if (held.status == drive::kCellValid && platform::Trim(GetItemText(id)) == Decimal(held.value))
            continue;
        add(d.counters[i].variable, Q::Counter,
            number(d.counters[i].title, id, static_cast<double>(INT32_MIN), static_cast<double>(UINT32_MAX)),
            d.counters[i].title + " write error");
    }
    // Both plan.write and plan.values go by the index in fields, which each step carries along.
    const drive::WritePlan plan = drive::CheckWrite(fields);
    if (plan.refused) {
        platform::Prompts().MessageBox(plan.message, "Write", platform::MB_OK | platform::MB_ICONWARNING);
        return;  // still editing: the user corrects the field
    }
    // Each way out from here on has to clear this flag again. Left set, it would block later
    // writes and keep new edits from starting.
    writing_ = true;
    std::vector<Step> todo;
    for (Step& s : steps) {
        if (std::find(plan.write.begin(), plan.write.end(), s.field) == plan.write.end()) continue;
        const drive::WriteField& f = fields[s.field];
        // Rounded to 64 bits first, because converting a negative floating-point number straight
        // to unsigned is undefined. So -1 becomes 4294967295, the same bits, and numbers above the
        // signed 32-bit range pass intact.
        if (f.kind == drive::WriteFieldKind::Number)
            s.value =
                static_cast<uint32_t>(static_cast<int64_t>(std::llround(plan.values[s.field] * s.scale)));
        else if (f.kind == drive::WriteFieldKind::Choice)
            s.value = static_cast<uint32_t>((*s.table)[static_cast<size_t>(f.selection)].value);
        else
            s.value = static_cast<uint32_t>(f.check);
        todo.push_back(s);
    }
    // RS-485: the least transmit delay of the baud rate the drive runs at now.
    if (rs485) {
        // The minimum goes by the rate read here, not by one that is about to be written in this
        // same pass.
        uint32_t actual = 0;
        drive::ui::DriveCall read(qd_, Wx());
        const int rc = read.Run([&] { return qd_.ReadCell("MainPortBaudRateActual", &actual); });
        if (rc != 0) {
            // Nothing was written: the edit stays with what the user typed, for another try.
            drive::ui::ReportDriveError(read,
                                        "The baud rate the drive runs at could not be read "
                                        "(MainPortBaudRateActual): nothing was written.",
                                        drive::kSeverityError, Caption());
            writing_ = false;
            return;
        }
        // A rate missing from the table sets no minimum: 0 lets any delay through.
        const auto least = d.txDelayMin.find(static_cast<int32_t>(actual));
        const uint32_t minimum = least != d.txDelayMin.end() ? least->second : 0;
        // Raises a delay that is too short and leaves the others alone. With a minimum of 30, a
        // typed 2.5 (25) becomes 30 and the edit shows "3.0", while 4.0 (40) stays.
        for (Step& s : todo) {
            if (s.quantity != Q::TxDelay || s.value >= minimum) continue;
            s.value = minimum;
            char text[32];
            std::snprintf(text, sizeof text, "%.1f", minimum / 10.0);
            SetItemText(IDC_BUS_TX_DELAY, text);
        }
    }
    // One after the other: the first failure ends the write; what went before stays written.
    size_t done = 0;
    std::optional<drive::CDriveErrorReport> refusal;
    drive::ui::DriveCall call(qd_, Wx());
    const int rc = call.Run([&] {
        // The counter lives outside the call: afterwards it tells how many steps were written and,
        // on a failure, the index of the refused one.
        for (; done < todo.size(); ++done)
            if (const int code = qd_.WriteCell(todo[done].variable, todo[done].value); code != 0) {
                // Composed here, where the failed write's error texts are.
                refusal = qd_.ComposeErrorReport(todo[done].error, drive::kSeverityError, code, "", "");
                return code;
            }
        return 0;
    });
    // Runs after a failure too, since an address written before the refused step did reach the
    // drive.
    for (size_t i = 0; i < done && i < todo.size(); ++i)
        if (todo[i].quantity == Q::Address) MarkAddressWritten();
    // The fields show what the drive holds now (a drive that failed the write is not asked again).
    if (rc == 0 && !todo.empty()) ReadAll();
    writing_ = false;
    if (rc != 0 && done < todo.size()) {
        // The refused field by its label with the drive's reason; it and the fields after it keep
        // what the user typed, and the edit stays for another try.
        std::vector<drive::ui::RefusedWrite> refused;
        // The refused step carries the drive's code and its composed report, the later ones
        // kReadNotExecuted. With three steps and done = 1, step 0 was written, step 1 refused and
        // step 2 never sent.
        for (size_t i = done; i < todo.size(); ++i)
            refused.push_back({fields[todo[i].field].label,
                               i == done ? static_cast<int32_t>(rc) : drive::kReadNotExecuted, todo[i].error,
                               i == done && refusal ? &*refusal : nullptr});
        drive::ui::ReportDriveError(qd_, drive::ui::RefusedWritesReport(refused, Caption()));
        return;
    }
    // Fields the plan left out are told of only once the writes have succeeded.
    const std::string note = plan.SkippedNote(fields);
    if (!note.empty())
        platform::Prompts().MessageBox(note, "Write", platform::MB_OK | platform::MB_ICONINFORMATION);
    // The SetModified call that follows leaves CANopen's save button visible; for the other kinds
    // it hides theirs.
    if (kind_ == BusPageKind::CANopen) ShowItem(IDC_BUS_SAVE_ALL, true);
    SetModified(false);
}

void CBusFixedPage::OnDestroy() {
    // Set first, because StopCyclicRead reads it to choose how the groups are ended.
    destroying_ = true;
    StopCyclicRead();
    CBusPage::OnDestroy();
}

// ---------------------------------------------------------------- CdlgBus

CdlgBus::CdlgBus(wxWindow* parent, drive::CQd& qd, SetPageInEdit setPageInEdit)
    : ControlHost({{IDC_BUS_INFO, ControlKind::Static, "", st::Hidden, DluRect{7, 7, 330, 10}}}),
      qd_(qd),
      setPageInEdit_(std::move(setPageInEdit)) {
    auto* panel =
        new wxPanel(parent, wxID_ANY, wxPoint(0, 0), parent->ConvertDialogToPixels(wxSize(544, 276)));
    // The order counts: the controls and message handlers need the attached panel, and ShowBusPage
    // at the end uses the notice line and makes the panel the page's parent.
    Attach(panel);
    BuildControls(panel);
    OnMessageId(foundation::kPageConnectionClosedMessage, [this](uintptr_t, intptr_t) -> intptr_t {
        if (page_ && page_->IsAlive() && page_->Wx()->IsShown()) page_->ShowStatusTexts();
        return 1;
    });
    // The container's visibility is passed on to the page, whose own show event then posts the
    // message that starts or stops the reading.
    panel->Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        event.Skip();
        OnShowChanged(event.IsShown());
    });
    panel->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        if (page_ && page_->IsAlive()) page_->Wx()->SetSize(Wx()->GetClientSize());
    });
    ShowBusPage();
}

// The reading stops first, then the page goes while its parent panel still exists, and the panel
// comes last.
CdlgBus::~CdlgBus() {
    StopCyclicRead();
    page_.reset();
    if (IsAlive()) DestroyWindow();
}

// Creates the page that fits the drive's bus type, below a notice when there is neither a
// connection nor drive data.
void CdlgBus::ShowBusPage() {
    ShowItem(IDC_BUS_INFO, false);
    if (!qd_.IsConnected() && qd_.DriveData() == nullptr) {
        SetItemText(IDC_BUS_INFO, kBusOfflineText);
        ShowItem(IDC_BUS_INFO, true);
    }
    const int code = qd_.State().busType;
    switch (BusPageOf(code)) {
        case BusPageKind::CANopen:
            page_ = std::make_unique<CdlgBusCANopen>(qd_, setPageInEdit_);
            break;
        case BusPageKind::MB485:
            page_ = std::make_unique<CdlgBusMB485>(qd_, setPageInEdit_);
            break;
        case BusPageKind::Profibus:
            page_ = std::make_unique<CdlgBusProfibus>(qd_, setPageInEdit_);
            break;
        case BusPageKind::Generic:
            page_ = MakeGenericBusPage(qd_);
            break;
        // No page for this bus type: page_ stays null, and the container's other methods test for
        // that.
        default:
            return;
    }
    if (!page_) return;
    page_->CreatePage(Wx());
    // The container may be hidden when the page is made; the page then waits for OnShowChanged.
    page_->Wx()->Show(Wx()->IsShown());
    // The offline notice stays above the page.
    if (IsItemShown(IDC_BUS_INFO)) page_->Wx()->Move(0, Item(IDC_BUS_INFO)->GetRect().GetBottom() + 4);
    // Posted, so it is handled after this method has returned. A fixed page reloads its
    // description with the code; the described page gets 0 and its handler only answers.
    page_->Post(foundation::kBusPageDescriptionMessage,
                BusPageOf(code) == BusPageKind::Generic ? 0 : static_cast<uintptr_t>(code));
}

void CdlgBus::OnShowChanged(bool shown) {
    if (page_ && page_->IsAlive()) page_->Wx()->Show(shown);
}

void CdlgBus::StopCyclicRead() {
    if (page_) page_->StopCyclicRead();
}

// Does nothing while the container is hidden; the reading then starts with the page's next show.
void CdlgBus::StartCyclicRead() {
    if (page_ && page_->IsAlive() && IsAlive() && Wx()->IsShown()) page_->StartCyclicRead();
}

std::unique_ptr<CdlgBus> MakeBusSettings(wxWindow* parent, drive::CQd& qd, SetPageInEdit setPageInEdit) {
    return std::make_unique<CdlgBus>(parent, qd, std::move(setPageInEdit));
}

}  // namespace config
