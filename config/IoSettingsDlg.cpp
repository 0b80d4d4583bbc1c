/*
 * Shows the drive's digital I/Os a page at a time: a function list per row, with level, debounce
 * and termination controls fed by bits of shared drive words. Opening the dialog lists the I/Os
 * and fills page 1; showing it reads the values, and Refresh then draws them from the cached
 * readings. An edit stops Refresh from drawing until it is cancelled, and ready_ is down while
 * code fills controls, so its own changes do not count as edits. In host mode the peer's update
 * settings are shown as well.
 */
#include "config/IoSettingsDlg.h"

#include <algorithm>
#include <cstdio>

#include <wx/combobox.h>
#include <wx/spinbutt.h>
#include <wx/statbmp.h>
#include <wx/window.h>

#include "config/AnalogInputSettings.h"
#include "drive/Parametri.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/DrivePage.h"
#include "foundation/MessageIds.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/ui/Images.h"

namespace config {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace st = platform::ui::style;

namespace {

// The first three words hold one bit per I/O, bit n for listed_[n] counted from 0. The fourth is a
// single time value for all I/Os.
constexpr const char* kMaskName = "DebounceInputMask";
constexpr const char* kPolarityName = "PolarityInputValue";
constexpr const char* kTerminationName = "TerminationValue";
constexpr const char* kDebounceName = "DebounceInputValue";
// The fixed enable input of early drives of product 111.
constexpr uint32_t kEnableCode = 13;
// When SkipsIn6Settings holds, the I/O at this address gets a one-entry list with kEnableCode,
// which the user cannot change.
constexpr int32_t kSpecialAddress = 6;
// The debounce spin turns freely: each arrow is one step, its position means nothing.
constexpr int kSpinRange = 1000000;

// Builds the control table for the constructor. Most controls start hidden and are shown later by
// FillPage, UpdateRowControls or ShowPeerControls, once the drive's abilities are known; those
// with id -1 are plain captions that stay as they are.
std::vector<ControlSpec> IoControls() {
    std::vector<ControlSpec> c;
    auto add = [&](int id, ControlKind kind, std::string caption, unsigned style, DluRect r) {
        c.emplace_back(id, kind, std::move(caption), style, r);
    };
    add(-1, ControlKind::Static, "I/O", 0, {12, 8, 60, 9});
    add(-1, ControlKind::Static, "Function", 0, {76, 8, 150, 9});
    add(IDC_IO_LEVEL_HEADER, ControlKind::Static, "Active level", st::Center | st::Hidden, {234, 8, 70, 9});
    add(IDC_IO_DEBOUNCE_HEADER, ControlKind::Static, "Debounce", st::Center | st::Hidden, {306, 8, 44, 9});
    add(IDC_IO_TERMINATION_HEADER, ControlKind::Static, "Termination", st::Center | st::Hidden,
        {352, 8, 52, 9});
    for (size_t r = 0; r < kIoRowsPerPage; ++r) {
        // Rows are 17 units apart: row 0 is at 20, row 1 at 37, row 2 at 54.
        const int y = 20 + static_cast<int>(r) * 17;
        add(kIoLabelIds[r], ControlKind::Static, "", st::Hidden | st::Ellipsis, {12, y + 2, 62, 9});
        add(kIoFunctionIds[r], ControlKind::Combo, "", st::DropList | st::Hidden, {76, y, 152, 80});
        // Each row's two levels are a group of their own.
        add(kIoLowIds[r], ControlKind::Radio, "LOW", st::Group | st::Hidden, {236, y + 1, 32, 10});
        // Has no Group style, so it joins the LOW button before it and checking one clears the
        // other.
        add(kIoHighIds[r], ControlKind::Radio, "HIGH", st::Hidden, {270, y + 1, 34, 10});
        add(kIoDebounceIds[r], ControlKind::Check, "", st::Hidden, {324, y + 1, 12, 10});
        add(kIoTerminationIds[r], ControlKind::Check, "", st::Hidden, {374, y + 1, 12, 10});
    }
    add(-1, ControlKind::Static, "Page", 0, {12, 165, 20, 9});
    add(IDC_IO_PAGE, ControlKind::Edit, "", st::ReadOnly | st::Center, {34, 163, 20, 12});
    add(-1, ControlKind::Static, "of", 0, {58, 165, 10, 9});
    add(IDC_IO_PAGE_COUNT, ControlKind::Edit, "", st::ReadOnly | st::Center, {70, 163, 20, 12});
    add(IDC_IO_PAGE_SPIN, ControlKind::Spin, "", 0, {96, 161, 40, 16});
    add(IDC_IO_DEBOUNCE_GROUP, ControlKind::GroupBox, "Debounce time", st::Hidden, {230, 154, 176, 32});
    add(-1, ControlKind::Static, "Time:", 0, {238, 170, 24, 9});
    // The spin takes the width the toolkit needs for its value and buttons (about 48 units).
    add(IDC_IO_DEBOUNCE_TIME, ControlKind::Edit, "", st::Hidden, {264, 168, 44, 12});
    add(IDC_IO_DEBOUNCE_SPIN, ControlKind::Spin, "", 0, {312, 166, 40, 16});
    add(-1, ControlKind::Static, "ms", 0, {366, 170, 14, 9});
    add(IDC_IO_LEVEL_PICTURE, ControlKind::Picture, "", st::Hidden, {414, 10, 92, 62});
    add(IDC_IO_DEBOUNCE_PICTURE, ControlKind::Picture, "", st::Hidden, {414, 80, 92, 62});
    // The peer engineering tool's refresh of the outputs and of the analog input.
    const struct {
        int group, label, combo, refreshLabel, refresh, syncLabel, sync;
        const char* title;
        int y;
    } update[] = {
        {IDC_IO_DO_GROUP, IDC_IO_DO_UPDATE_LABEL, IDC_IO_DO_UPDATE, IDC_IO_DO_REFRESH_LABEL,
         IDC_IO_DO_REFRESH, IDC_IO_DO_SYNC_LABEL, IDC_IO_DO_SYNC, "Digital outputs", 192},
        {IDC_IO_AI_GROUP, IDC_IO_AI_UPDATE_LABEL, IDC_IO_AI_UPDATE, IDC_IO_AI_REFRESH_LABEL,
         IDC_IO_AI_REFRESH, IDC_IO_AI_SYNC_LABEL, IDC_IO_AI_SYNC, "Analog input", 226},
    };
    for (const auto& u : update) {
        add(u.group, ControlKind::GroupBox, u.title, st::Hidden, {6, u.y, 400, 30});
        add(u.label, ControlKind::Static, "Updated on:", st::Hidden, {14, u.y + 14, 44, 9});
        add(u.combo, ControlKind::Combo, "", st::DropList | st::Hidden, {60, u.y + 12, 96, 60});
        add(u.refreshLabel, ControlKind::Static, "Refresh time (ms):", st::Hidden, {166, u.y + 14, 66, 9});
        add(u.refresh, ControlKind::Edit, "", st::Hidden, {234, u.y + 12, 44, 12});
        add(u.syncLabel, ControlKind::Static, "Sync counter:", st::Hidden, {290, u.y + 14, 52, 9});
        add(u.sync, ControlKind::Edit, "", st::Hidden, {344, u.y + 12, 44, 12});
    }
    return c;
}

// One choice of an update list. The title is what the combo shows, the name decides which edits
// UpdateEdits opens, and the value is what the configuration stores as UpdatedOn.
struct UpdateEntry {
    std::string title, name;
    int value = 0;
};

// A refresh list of the tool: the description's "DRIVE_SETUP" list, else the tool's own.
std::vector<UpdateEntry> UpdateList(drive::CQd& qd, const char* name) {
    std::vector<UpdateEntry> entries;
    // Reports whether a list of that name was found, not whether it had elements. An empty list in
    // the description therefore still counts, and the tool's own list is not consulted.
    auto read = [&](const foundation::CXmlNode* parent) {
        if (parent == nullptr) return false;
        for (const foundation::CXmlNode* list : parent->Children()) {
            if (list->Name() != "LIST" || list->GetAttribute("Name") != name) continue;
            for (const foundation::CXmlNode* element : list->Children())
                if (element->Name() == "ELEMENT")
                    entries.push_back({element->GetAttribute("Title"), element->GetAttribute("Name"),
                                       element->GetAttributeInt("Value", 0)});
            return true;
        }
        return false;
    };
    const foundation::CXmlNode* data = qd.DriveData();
    if (read(data != nullptr ? data->FindNode("DRIVE_SETUP") : nullptr)) return entries;
    // The tool's definitions belong to the peer state, so the lock is held while they are walked
    // and the entries copied out.
    const auto lock = qd.LockPeerState();
    read(&qd.PeerLink().m_definitions.Root());
    return entries;
}

// Looks at direct children only and returns the first match, or null when there is none. The
// pointer leads into the caller's tree, so it must be used under whatever lock guards that tree.
foundation::CXmlNode* FirstChild(foundation::CXmlNode& root, const char* name) {
    for (foundation::CXmlNode* child : root.Children())
        if (child->Name() == name) return child;
    return nullptr;
}

std::string Decimal(int32_t value) {
    return std::to_string(value);
}

// A row's function text, as its list shows it (empty without a selection).
std::string ComboText(const platform::ui::ControlHost& host, int id) {
    const auto* combo = host.ItemAs<wxComboBox>(id);
    const int index = combo != nullptr ? combo->GetSelection() : -1;
    return index >= 0 ? combo->GetString(static_cast<unsigned>(index)).utf8_string() : std::string();
}

}  // namespace

// The words of the tab, in the order of WordRow; the tab draws them into its rows itself. A drive
// without termination resistors has no "TerminationValue"; an integrated drive may have neither
// the level nor the debounce words: the tab shows only the controls of the words the drive has.
std::vector<drive::ui::Binding> IoRows() {
    using drive::ui::CellRow;
    return {CellRow(kMaskName).Label(IDC_IO_DEBOUNCE_HEADER).Optional(),
            CellRow(kPolarityName).Label(IDC_IO_LEVEL_HEADER).Optional(),
            CellRow(kTerminationName).Label(IDC_IO_TERMINATION_HEADER).Optional(),
            CellRow(kDebounceName).Label(IDC_IO_DEBOUNCE_GROUP).Optional()};
}

CdlgIoSettings::CdlgIoSettings(drive::CQd& qd, CIoSheetHost& host)
    : CIoTabBase("I/O settings", IoControls(), IoRows(), 515, 300, qd, host) {
    SetCycles(drive::ui::Cycles{kRefreshMs, {kGroupCycleMs}});
}

// Passes false, so a group still held is released directly and not through a drive call that needs
// the window.
CdlgIoSettings::~CdlgIoSettings() {
    StopShowing(false);
}

// The parameter object that Refresh sets to the debounce time each time a valid reading arrives.
drive::CParamDw& CdlgIoSettings::DebounceReference() {
    return Drive().Parameters().data2->Named(kDebounceName);
}

// Takes the drive's abilities into members, hooks up the controls and fills the first page. The
// order matters: version_ filters the elements, listed_ gives the page count, and FillPage needs
// all of these and the column flags.
bool CdlgIoSettings::OnInitDialog() {
    drive::CQd& qd = Drive();
    version_ = qd.Identity().hardwareRevision;
    // The order of this list fixes the bit numbers in the drive's words, so sorting or filtering
    // it differently would move levels and debounce marks to other I/Os.
    listed_ = ListedDigitalIo(qd.Parameters().ioLists, version_);
    functions_ = qd.State().digitalIoFunctions;
    resolution_ = qd.Description().debounceTime;
    peer_ = qd.IsHostMode();
    // The analog input block appears only in host mode and for groups 11 and 12. Other drives get
    // the digital output block alone.
    analogUpdate_ = peer_ && (qd.State().group == 11 || qd.State().group == 12);
    pageCount_ = IoPageCount(listed_.size());
    page_ = 1;
    // A column shows only when some I/O can have something under it.
    for (size_t i = 0; i < listed_.size() && HasIoBit(i); ++i)
        for (const auto& element : listed_[i]->elements) {
            if (!IoElementOffered(*element, version_)) continue;
            // The flags only go up, over the I/Os of all pages, so one offered element with the
            // property keeps the heading on every page and it does not come and go while paging.
            levelColumn_ = levelColumn_ || element->active != 0;
            debounceColumn_ = debounceColumn_ || element->debounceAllowed != 0;
            terminationColumn_ = terminationColumn_ || element->resistance != 0;
        }

    for (size_t r = 0; r < kIoRowsPerPage; ++r) {
        OnCommand(kIoFunctionIds[r], Notify::SelChanged, [this, r] { OnRowSelected(r); });
        for (int id : {kIoLowIds[r], kIoHighIds[r], kIoDebounceIds[r], kIoTerminationIds[r]})
            OnCommand(id, Notify::Clicked, [this] { OnEdited(); });
    }
    // Brings a row number from a message onto the same path as a selection in the list. The number
    // is checked because it indexes the row arrays.
    OnMessageId(foundation::kIoSettingsRowMessage, [this](uintptr_t row, intptr_t) -> intptr_t {
        if (row < kIoRowsPerPage) OnRowSelected(row);
        return 0;
    });
    for (int id :
         {IDC_IO_DEBOUNCE_TIME, IDC_IO_DO_REFRESH, IDC_IO_DO_SYNC, IDC_IO_AI_REFRESH, IDC_IO_AI_SYNC})
        OnCommand(id, Notify::Changed, [this] { OnEdited(); });
    // Besides starting the edit, a new update mode changes which of its two edits can be typed in.
    // The names and values are passed along because UpdateEdits serves both blocks.
    OnCommand(IDC_IO_DO_UPDATE, Notify::SelChanged, [this] {
        if (ready_ && !SetModified(true)) return;
        UpdateEdits(IDC_IO_DO_UPDATE, IDC_IO_DO_REFRESH, IDC_IO_DO_SYNC, outputNames_, outputValues_);
    });
    OnCommand(IDC_IO_AI_UPDATE, Notify::SelChanged, [this] {
        if (ready_ && !SetModified(true)) return;
        UpdateEdits(IDC_IO_AI_UPDATE, IDC_IO_AI_REFRESH, IDC_IO_AI_SYNC, analogNames_, analogValues_);
    });
    // The page spin shows the page; the debounce time's turns freely, each arrow one step.
    if (auto* spin = ItemAs<wxSpinButton>(IDC_IO_PAGE_SPIN)) {
        spin->SetRange(1, pageCount_);
        spin->SetValue(1);
        // One handler serves both arrows and takes the direction from the event type, not from the
        // spin's position.
        auto turn = [this](wxSpinEvent& event) { SpinPage(event.GetEventType() == wxEVT_SPIN_UP); };
        spin->Bind(wxEVT_SPIN_UP, turn);
        spin->Bind(wxEVT_SPIN_DOWN, turn);
    }
    if (auto* spin = ItemAs<wxSpinButton>(IDC_IO_DEBOUNCE_SPIN)) {
        spin->SetRange(-kSpinRange, kSpinRange);
        spin->SetValue(0);
        auto turn = [this](wxSpinEvent& event) { SpinDebounce(event.GetEventType() == wxEVT_SPIN_UP); };
        spin->Bind(wxEVT_SPIN_UP, turn);
        spin->Bind(wxEVT_SPIN_DOWN, turn);
    }
    // The debounce time's spin goes with its field, shown only where the levels are.
    ShowItem(IDC_IO_DEBOUNCE_SPIN, functions_);
    // The pictures of the drives that show them.
    const int family = qd.State().group;
    // Groups 1, 7, 8, 11 and 12 show no pictures. Only the level picture is made visible here;
    // FillPage shows the debounce picture if this one is shown, so this has to come before it.
    if (family != 1 && family != 7 && family != 8 && family != 11 && family != 12) {
        ShowItem(IDC_IO_LEVEL_PICTURE, true);
        if (auto* picture = ItemAs<wxStaticBitmap>(IDC_IO_LEVEL_PICTURE))
            picture->SetBitmap(platform::ui::LoadImageResource(kIoLevelImage));
        if (auto* picture = ItemAs<wxStaticBitmap>(IDC_IO_DEBOUNCE_PICTURE))
            picture->SetBitmap(platform::ui::LoadImageResource(kIoDebounceImage));
    }
    FillPage();
    return true;
}

// Ignores changes that arrive while ready_ is down, which is how values written by FillPage and
// Refresh are kept from starting an edit.
void CdlgIoSettings::OnEdited() {
    if (ready_) SetModified(true);
}

// True starts an edit. False cancels it and, if one was running in a live window, puts the drive's
// values back in the controls.
bool CdlgIoSettings::SetModified(bool modified) {
    if (modified) {
        StartEditing();
        return true;
    }
    // Must be read before CancelEdit, which ends the state it asks about.
    const bool wasEditing = Editing();
    CancelEdit();
    // The drive's values show again at once, the debounce time too when its field kept the focus.
    if (wasEditing && IsAlive()) {
        const auto debounce = Reading(kDebounceRow);
        if (debounce.status == drive::kCellValid) {
            // Keeps the change notice of this write from reaching OnEdited and starting a new edit
            // straight after the cancel.
            ready_ = false;
            SetItemText(IDC_IO_DEBOUNCE_TIME, FormatDebounceTime(debounce.value, resolution_));
            ready_ = true;
        }
        Refresh();
    }
    return true;
}

// Follows the start and end of an edit. The peer link is told of unconfirmed changes, and the page
// spin is locked, because turning the page refills the rows and would lose the selections not yet
// written.
void CdlgIoSettings::OnEditChanged(bool editing) {
    drive::CQd& qd = Drive();
    if (qd.IsHostMode()) {
        const auto lock = qd.LockPeerState();
        qd.PeerLink().m_unconfirmedPageChanges = editing;
    }
    EnableItem(IDC_IO_PAGE_SPIN, !editing);
}

// Rebuilds the rows for page_: clears and hides them all, then shows one row for each I/O on the
// page. Apart from a fixed row it selects no function; Refresh does that from the drive's value,
// so callers refresh afterwards.
void CdlgIoSettings::FillPage() {
    ready_ = false;
    for (size_t r = 0; r < kIoRowsPerPage; ++r) {
        if (auto* combo = ItemAs<wxComboBox>(kIoFunctionIds[r])) combo->Clear();
        for (int id : {kIoFunctionIds[r], kIoLowIds[r], kIoHighIds[r], kIoDebounceIds[r],
                       kIoTerminationIds[r], kIoLabelIds[r]})
            ShowItem(id, false);
        // Rows beyond the last I/O keep a null io, which Refresh and SelectedElement take as an
        // empty row.
        rows_[r] = Row{};
    }
    // Without I/O functions the headings and the debounce time stay hidden, and UpdateRowControls
    // hides the row controls as well.
    if (functions_) {
        for (int id :
             {IDC_IO_DEBOUNCE_TIME, IDC_IO_DEBOUNCE_GROUP, IDC_IO_DEBOUNCE_PICTURE, IDC_IO_DEBOUNCE_SPIN})
            ShowItem(id, Present(kDebounceRow) &&
                             (id != IDC_IO_DEBOUNCE_PICTURE || IsItemShown(IDC_IO_LEVEL_PICTURE)));
        ShowItem(IDC_IO_LEVEL_HEADER, levelColumn_ && Present(kPolarityRow));
        ShowItem(IDC_IO_DEBOUNCE_HEADER, debounceColumn_ && Present(kMaskRow));
        ShowItem(IDC_IO_TERMINATION_HEADER, terminationColumn_ && Present(kTerminationRow));
    }
    first_ = static_cast<size_t>(page_ - 1) * kIoRowsPerPage;
    // The last page may be short. With 8 rows a page and 10 I/Os, page 2 would have first_ 8 and
    // last_ 10, so rows 0 and 1 are filled and the rest stay hidden.
    last_ = std::min(first_ + kIoRowsPerPage, listed_.size());
    drive::CQd& qd = Drive();
    const bool early111 = qd.SkipsIn6Settings();
    for (size_t i = first_; i < last_; ++i) {
        const size_t r = i - first_;
        Row& row = rows_[r];
        row.io = listed_[i];
        auto* combo = ItemAs<wxComboBox>(kIoFunctionIds[r]);
        if (combo == nullptr) continue;
        row.special = early111 && row.io->address == kSpecialAddress;
        if (row.special) {
            // The sole entry is selected here because Refresh passes over the lists of special
            // rows.
            combo->Append("Enable");
            row.codes.push_back(kEnableCode);
            row.indexOfCode[kEnableCode] = 0;
            combo->SetSelection(0);
        } else {
            for (const auto& element : row.io->elements) {
                if (!IoElementOffered(*element, version_)) continue;
                // The list position is taken before the code is added, so codes, indexOfCode and
                // the combo stay in step: the third offered element gets index 2 in all three.
                // Elements not offered take no position.
                row.indexOfCode[element->functionCode] = static_cast<int>(row.codes.size());
                row.codes.push_back(element->functionCode);
                combo->Append(wxString::FromUTF8(IoElementText(*element)));
            }
        }
        ShowItem(kIoFunctionIds[r], true);
        EnableItem(kIoFunctionIds[r], row.io->readOnly == 0 && !row.special);
        SetItemText(kIoLabelIds[r], row.io->hardwareName);
        ShowItem(kIoLabelIds[r], true);
        // Refresh calls this for other rows when it selects their function. It relies on first_
        // and the row's codes, both set above.
        if (row.special) UpdateRowControls(r);
    }
    char text[16];
    std::snprintf(text, sizeof text, "%d", page_);
    SetItemText(IDC_IO_PAGE, text);
    std::snprintf(text, sizeof text, "%d", pageCount_);
    SetItemText(IDC_IO_PAGE_COUNT, text);
    ready_ = true;
}

// Returns -1 for no selection and also for an index that has no code, so callers can index
// row.codes with any other result.
int CdlgIoSettings::SelectedIndex(size_t r) const {
    const auto* combo = ItemAs<wxComboBox>(kIoFunctionIds[r]);
    const int index = combo != nullptr ? combo->GetSelection() : -1;
    return index >= 0 && static_cast<size_t>(index) < rows_[r].codes.size() ? index : -1;
}

// Goes from list position to function code to element. The position cannot index the elements
// directly, since those not offered are missing from the list. Null for an empty row, for no
// selection or for a code the I/O does not have.
const drive::Cio_ListElement* CdlgIoSettings::SelectedElement(size_t r) const {
    const Row& row = rows_[r];
    const int index = SelectedIndex(r);
    if (row.io == nullptr || index < 0) return nullptr;
    const uint32_t code = row.codes[static_cast<size_t>(index)];
    for (const auto& element : row.io->elements)
        if (element->functionCode == code) return element.get();
    return nullptr;
}

// Shows the controls that the selected function allows and hides the rest. Must run after each
// change of selection made by code, because setting a combo's selection raises no event.
void CdlgIoSettings::UpdateRowControls(size_t r) {
    const drive::Cio_ListElement* element = SelectedElement(r);
    // Past the 32nd I/O the drive's words have no bit for it: nothing to show.
    const bool shown = functions_ && element != nullptr && HasIoBit(first_ + r);
    ShowItem(kIoLowIds[r], shown && element->active != 0 && Present(kPolarityRow));
    ShowItem(kIoHighIds[r], shown && element->active != 0 && Present(kPolarityRow));
    ShowItem(kIoDebounceIds[r], shown && element->debounceAllowed != 0 && Present(kMaskRow));
    ShowItem(kIoTerminationIds[r], shown && element->resistance != 0);
}

// Handles a function picked by the user or named by message: the edit starts first, so a refresh
// cannot put the old function back, then the row's controls and any dependent row are brought into
// line.
void CdlgIoSettings::OnRowSelected(size_t r) {
    if (r >= kIoRowsPerPage) return;
    if (ready_ && !SetModified(true)) return;
    UpdateRowControls(r);
    CheckDependency(r, true);
}

// Takes a snapshot of all rows for the dependency check. Unused rows give a null io and element
// and an empty text.
std::array<IoRowChoice, kIoRowsPerPage> CdlgIoSettings::Choices() const {
    std::array<IoRowChoice, kIoRowsPerPage> choices{};
    for (size_t r = 0; r < kIoRowsPerPage; ++r) {
        choices[r].io = rows_[r].io;
        choices[r].element = SelectedElement(r);
        choices[r].shownText = ComboText(*this, kIoFunctionIds[r]);
    }
    return choices;
}

// Looks for a row whose function does not fit the choice in the given row. Interactive, it
// corrects that row's list and returns an empty text; otherwise it changes nothing and returns the
// message for the caller to use.
std::string CdlgIoSettings::CheckDependency(size_t row, bool interactive) {
    const std::optional<IoDependency> dependency = FindDependency(Choices(), row);
    if (!dependency) return {};
    if (!interactive) return dependency->message;
    if (auto* combo = ItemAs<wxComboBox>(kIoFunctionIds[dependency->row])) {
        const int index = combo->FindString(wxString::FromUTF8(dependency->expectedText), true);
        // If the expected text is not in the list, the selection is left alone.
        if (index != wxNOT_FOUND) combo->SetSelection(index);
    }
    UpdateRowControls(dependency->row);
    return {};
}

// Moves one page and stops at the ends: on page 1 a step down clamps 0 back to 1, and nothing is
// refilled.
void CdlgIoSettings::SpinPage(bool up) {
    const int next = std::clamp(page_ + (up ? 1 : -1), 1, pageCount_);
    if (next != page_) {
        page_ = next;
        FillPage();
        Refresh();
    }
    char text[16];
    std::snprintf(text, sizeof text, "%d", page_);
    SetItemText(IDC_IO_PAGE, text);
    // Puts the spin's own position back in line with page_, which is the value that counts.
    if (auto* spin = ItemAs<wxSpinButton>(IDC_IO_PAGE_SPIN)) spin->SetValue(page_);
}

// Steps the time from the text in the field, so a value just typed is the starting point. When the
// step gives the same text, no edit starts.
void CdlgIoSettings::SpinDebounce(bool up) {
    const std::string text = GetItemText(IDC_IO_DEBOUNCE_TIME);
    const std::string next = StepDebounceTime(text, resolution_, up);
    if (next == text) return;
    SetItemText(IDC_IO_DEBOUNCE_TIME, next);
    OnEdited();
}

// ---- showing and the refresh ----

void CdlgIoSettings::OnShowChanged(bool shown) {
    // Hiding ends the readings and gives back the I/O group; the next show starts them again.
    if (!shown) {
        StopShowing(true);
        return;
    }
    drive::CQd& qd = Drive();
    // The peer's controls are filled once, at the first show, since FillUpdateCombo adds to its
    // maps and values without clearing them.
    if (firstShow_) {
        firstShow_ = false;
        if (peer_) ShowPeerControls();
    }
    if (qd.DriveData() == nullptr) return;
    // The first show reads the words and every listed I/O's function once (ReadValues); the words
    // then go into the tab's group, the functions into the drive object's I/O group (OnShown).
    BeginShowing();
}

void CdlgIoSettings::OnShown() {
    drive::CQd& qd = Drive();
    // ioGroupHeld_ keeps acquire and release in pairs: showing again while the group is held takes
    // it no second time. Offline or unconnected, no group is taken and StopShowing has none to
    // release.
    if (ioGroupHeld_ || !qd.IsConnected() || qd.IsOffline()) return;
    ioGroupHeld_ = true;
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        qd.AcquireIoGroup(kIoGroupUser);
        return 0;
    });
}

// Adds a slot for the function of each named I/O behind the tab's own words, lets the base class
// read them together, then moves the functions into the I/O objects, where Refresh finds them.
void CdlgIoSettings::ReadValues(std::vector<ReadSlot>& slots) {
    const size_t words = slots.size();
    std::vector<drive::Cio_List*> read;
    for (drive::Cio_List* io : listed_)
        if (!io->vocabularyName.empty()) {
            slots.push_back({io->vocabularyName});
            // Grows together with the slots, so read[i] belongs to slots[words + i] even when I/Os
            // without a name are left out.
            read.push_back(io);
        }
    CIoTabBase::ReadValues(slots);
    for (size_t i = 0; i < read.size(); ++i) {
        const ReadSlot& slot = slots[words + i];
        const uint8_t status = drive::ReadStatus(slot.result);
        // A failed read keeps the last value and changes only the status, so the old value is not
        // overwritten by an invalid one.
        read[i]->state.Set(status == drive::kCellValid ? slot.value : read[i]->state.Value(), status);
    }
    // Cuts the extra slots off again, so the caller gets back just the words it passed in.
    slots.resize(words);
}

void CdlgIoSettings::OnValuesShown() {
    Refresh();
}

void CdlgIoSettings::OnRefresh() {
    Refresh();
}

// Copies the tab's readings with their status into the current parameter set. Words not read yet
// are left out, so they do not replace what the set already holds.
void CdlgIoSettings::KeepInParameterSet() {
    drive::CParamData& set = Drive().CurrentSet();
    for (size_t row = 0; row < Bindings().size(); ++row) {
        const drive::CParamDw::Reading r = Reading(row);
        if (r.status == drive::kCellNotRead) continue;
        set.Named(Bindings()[row].variable).Set(r.value, r.status);
    }
}

// Ends the readings and releases the I/O group if it is held. With true and a live window the
// release goes through a drive call; with false, or once the window is gone, it is made directly.
// Calling it again is harmless.
void CdlgIoSettings::StopShowing(bool offWindowThread) {
    if (IsAlive()) EndShowing(offWindowThread);
    if (!ioGroupHeld_) return;
    // Lowered before the release, so that OnDestroy followed by the destructor releases the group
    // once.
    ioGroupHeld_ = false;
    drive::CQd& qd = Drive();
    if (offWindowThread && IsAlive())
        drive::ui::DriveCall(qd, Wx()).Run([&] {
            qd.ReleaseIoGroup(kIoGroupUser);
            return 0;
        });
    else
        qd.ReleaseIoGroup(kIoGroupUser);
}

void CdlgIoSettings::OnDestroy() {
    // Comes before the base class's part, while the window may still be alive for EndShowing.
    StopShowing(false);
    CIoTabBase::OnDestroy();
}

// Draws the cached readings into the controls of the current page. It does nothing until the
// window lives, the bound rows are ready and the drive's data is there.
void CdlgIoSettings::Refresh() {
    if (!IsAlive() || !BoundRowsReady() || Drive().DriveData() == nullptr) return;
    // Done before the test for an edit, so the parameter set keeps following the drive while the
    // controls hold the user's changes.
    KeepInParameterSet();
    if (Editing()) return;
    ready_ = false;
    const auto polarity = Reading(kPolarityRow);
    const auto mask = Reading(kMaskRow);
    const auto termination = Reading(kTerminationRow);
    for (size_t r = 0; r < kIoRowsPerPage; ++r) {
        const Row& row = rows_[r];
        if (row.io == nullptr) continue;
        const size_t n = first_ + r;
        auto* combo = ItemAs<wxComboBox>(kIoFunctionIds[r]);
        // A list that has the focus is left alone, so the selection does not change while the user
        // is in it.
        if (combo != nullptr && !combo->HasFocus() && !row.special) {
            const auto function = row.io->state.Read();
            if (function.status == drive::kCellValid) {
                const int selected = SelectedIndex(r);
                // Selects anew only when the shown code differs from the drive's. A code missing
                // from the list clears the selection, and the row's controls are then hidden.
                if (selected < 0 || row.codes[static_cast<size_t>(selected)] != function.value) {
                    const auto it = row.indexOfCode.find(function.value);
                    combo->SetSelection(it != row.indexOfCode.end() ? it->second : wxNOT_FOUND);
                    UpdateRowControls(r);
                }
                // Undoes the disabling below once the function can be read again. After a read
                // error neither branch runs, and the row stays as it was.
                EnableItem(kIoFunctionIds[r], row.io->readOnly == 0);
            } else if (function.status == drive::kCellNonexistent) {
                combo->SetSelection(wxNOT_FOUND);
                EnableItem(kIoFunctionIds[r], false);
                UpdateRowControls(r);
            }
        }
        // The shift below is defined only for bits 0 to 31, so I/Os without a bit must leave the
        // loop here.
        if (!HasIoBit(n)) continue;
        const uint32_t bit = 1u << n;
        if (polarity.status == drive::kCellValid) {
            // A set bit means LOW. For n = 3 the bit is 8, so a polarity word of 8 checks LOW in
            // that row and HIGH in rows whose bit is clear.
            const bool low = (polarity.value & bit) != 0;
            if (IsItemChecked(kIoLowIds[r]) != (low ? 1 : 0)) CheckItem(kIoLowIds[r], low ? 1 : 0);
            if (IsItemChecked(kIoHighIds[r]) != (low ? 0 : 1)) CheckItem(kIoHighIds[r], low ? 0 : 1);
        }
        if (mask.status == drive::kCellValid && IsItemShown(kIoDebounceIds[r]))
            CheckItem(kIoDebounceIds[r], (mask.value & bit) != 0 ? 1 : 0);
        if (termination.status == drive::kCellValid && IsItemShown(kIoTerminationIds[r]))
            CheckItem(kIoTerminationIds[r], (termination.value & bit) != 0 ? 1 : 0);
    }
    if (peer_) RefreshPeerControls();
    const auto debounce = Reading(kDebounceRow);
    switch (debounce.status) {
        case drive::kCellValid:
            DebounceReference().Set(debounce.value, drive::kCellValid);
            drive::ui::RefreshText(*this, IDC_IO_DEBOUNCE_TIME,
                                   FormatDebounceTime(debounce.value, resolution_));
            EnableItem(IDC_IO_DEBOUNCE_TIME, true);
            break;
        case drive::kCellNonexistent:
            EnableItem(IDC_IO_DEBOUNCE_TIME, false);
            drive::ui::RefreshText(*this, IDC_IO_DEBOUNCE_TIME, drive::kNonexistentText);
            break;
        case drive::kCellReadError:
            EnableItem(IDC_IO_DEBOUNCE_TIME, true);
            drive::ui::RefreshText(*this, IDC_IO_DEBOUNCE_TIME, drive::kReadErrorText);
            break;
        // Not read yet: the field keeps its text and state.
        default:
            break;
    }
    ready_ = true;
}

// ---- the peer engineering tool's update settings ----

void CdlgIoSettings::FillUpdateCombo(int id, const char* list, std::map<int, std::string>& titles,
                                     std::map<int, std::string>& names, std::vector<int>& values) {
    // The combo and values are filled in the same order, so a list index finds its value in
    // UpdateModeSelected. The maps lead from the value to the title and the name.
    auto* combo = ItemAs<wxComboBox>(id);
    if (combo == nullptr) return;
    combo->Clear();
    for (const UpdateEntry& entry : UpdateList(Drive(), list)) {
        titles[entry.value] = entry.title;
        names[entry.value] = entry.name;
        values.push_back(entry.value);
        combo->Append(wxString::FromUTF8(entry.title));
    }
}

// Fills and shows the peer's blocks. Online, the lists and edits are all disabled; offline, the
// lists open and UpdateEdits decides on the edits according to the mode.
void CdlgIoSettings::ShowPeerControls() {
    const bool offline = Drive().IsOffline();
    struct Block {
        bool shown;
        std::array<int, 7> ids;
        int combo, refresh, sync;
    };
    const Block blocks[] = {
        {true,
         {IDC_IO_DO_GROUP, IDC_IO_DO_UPDATE_LABEL, IDC_IO_DO_UPDATE, IDC_IO_DO_REFRESH_LABEL,
          IDC_IO_DO_REFRESH, IDC_IO_DO_SYNC_LABEL, IDC_IO_DO_SYNC},
         IDC_IO_DO_UPDATE,
         IDC_IO_DO_REFRESH,
         IDC_IO_DO_SYNC},
        {analogUpdate_,
         {IDC_IO_AI_GROUP, IDC_IO_AI_UPDATE_LABEL, IDC_IO_AI_UPDATE, IDC_IO_AI_REFRESH_LABEL,
          IDC_IO_AI_REFRESH, IDC_IO_AI_SYNC_LABEL, IDC_IO_AI_SYNC},
         IDC_IO_AI_UPDATE,
         IDC_IO_AI_REFRESH,
         IDC_IO_AI_SYNC},
    };
    FillUpdateCombo(IDC_IO_DO_UPDATE, "DigitalOutputUpdatedOn", outputTitles_, outputNames_, outputValues_);
    if (analogUpdate_)
        FillUpdateCombo(IDC_IO_AI_UPDATE, "AnalogInputUpdatedOn", analogTitles_, analogNames_, analogValues_);
    for (const Block& block : blocks) {
        if (!block.shown) continue;
        for (int id : block.ids) ShowItem(id, true);
        // The tool's refresh is changed only offline.
        EnableItem(block.combo, offline);
        if (!offline) {
            EnableItem(block.refresh, false);
            EnableItem(block.sync, false);
        }
    }
}

void CdlgIoSettings::UpdateEdits(int combo, int refresh, int sync, const std::map<int, std::string>& names,
                                 const std::vector<int>& values) {
    // Online the edits stay disabled as ShowPeerControls left them, whatever mode is shown.
    if (!Drive().IsOffline()) return;
    int value = 0;
    if (!UpdateModeSelected(combo, values, &value)) return;
    const auto it = names.find(value);
    if (it == names.end()) return;
    const std::string& name = it->second;
    // Mode "Time" or "Inhibit" opens the refresh time, "Sync" opens the sync counter, and another
    // known name closes both. With no selection or an unknown value the edits keep their state.
    EnableItem(refresh, name == "Time" || name == "Inhibit");
    EnableItem(sync, name == "Sync");
}

// Turns the list index into the mode's value. Returns false and leaves the output untouched when
// nothing is selected or the index has no value.
bool CdlgIoSettings::UpdateModeSelected(int combo, const std::vector<int>& values, int* value) const {
    const auto* box = ItemAs<wxComboBox>(combo);
    const int index = box != nullptr ? box->GetSelection() : -1;
    if (index < 0 || static_cast<size_t>(index) >= values.size()) return false;
    *value = values[static_cast<size_t>(index)];
    return true;
}

// Shows one block's settings. The stored mode is found by its title, and one without a title
// clears the selection.
void CdlgIoSettings::ShowUpdate(int combo, int refresh, int sync, const std::map<int, std::string>& titles,
                                const std::map<int, std::string>& names, const std::vector<int>& values,
                                int32_t updatedOn, int32_t refreshTime, int32_t syncCounter) {
    auto* box = ItemAs<wxComboBox>(combo);
    if (box != nullptr && !box->HasFocus()) {
        const auto title = titles.find(updatedOn);
        const int index =
            title == titles.end() ? wxNOT_FOUND : box->FindString(wxString::FromUTF8(title->second), true);
        if (index != box->GetSelection()) {
            box->SetSelection(index);
            // Called by hand because SetSelection raises no event; without it the edits would stay
            // open or closed for the previous mode.
            UpdateEdits(combo, refresh, sync, names, values);
        }
    }
    drive::ui::RefreshText(*this, refresh, Decimal(refreshTime));
    drive::ui::RefreshText(*this, sync, Decimal(syncCounter));
}

// Copies the settings out under the peer lock and draws them after it is released, so the lock is
// not held while controls change.
void CdlgIoSettings::RefreshPeerControls() {
    drive::CQd& qd = Drive();
    // Without a DIGITAL_OUTPUT node, or without one of its attributes, -1 stands for the missing
    // value and is shown as such in the edits.
    int32_t updatedOn = -1, refreshTime = -1, syncCounter = -1;
    AnalogInputUpdate analog;
    bool analogRead = false;
    {
        const auto lock = qd.LockPeerState();
        foundation::CXmlNode& root = qd.PeerLink().m_configuration.Root();
        if (const foundation::CXmlNode* output = FirstChild(root, "DIGITAL_OUTPUT")) {
            updatedOn = output->GetAttributeInt("UpdatedOn", -1);
            refreshTime = output->GetAttributeInt("RefreshTime", -1);
            syncCounter = output->GetAttributeInt("SyncCounter", -1);
        }
        if (analogUpdate_) analogRead = ReadAnalogInputSettings(root, 0, analog) == kAnalogInputFound;
    }
    ShowUpdate(IDC_IO_DO_UPDATE, IDC_IO_DO_REFRESH, IDC_IO_DO_SYNC, outputTitles_, outputNames_,
               outputValues_, updatedOn, refreshTime, syncCounter);
    // When the analog settings are not found, that block keeps what it showed before.
    if (analogRead)
        ShowUpdate(IDC_IO_AI_UPDATE, IDC_IO_AI_REFRESH, IDC_IO_AI_SYNC, analogTitles_, analogNames_,
                   analogValues_, analog.updatedOn, analog.refreshTime, analog.syncCounter);
}

}  // namespace config
