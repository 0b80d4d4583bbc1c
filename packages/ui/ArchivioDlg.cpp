/*
 * Lets the user choose what goes into an archive, from which source, and then create it. The main
 * dialog comes up with its rows disabled, reads the drive's identity once it is on the screen, and
 * then enables the rows and Create. A row's check box changes the archive at once. A row's "..."
 * opens an item dialog, which copies the stored choices into its controls and writes them back on
 * OK, mostly followed by loading the item's data. After each such change the main dialog reads the
 * row texts and the total size from the shared archive again.
 */
#include "packages/ui/ArchivioDlg.h"

#include <cstdio>

#include <wx/event.h>
#include <wx/listbox.h>
#include <wx/window.h>

#include "drive/ErrorReport.h"
#include "drive/ui/DriveCall.h"
#include "platform/Messages.h"
#include "platform/Prompt.h"
#include "platform/ui/BusyWindow.h"
#include "platform/ui/CommonDialogs.h"

namespace packages::ui {

namespace {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace style = platform::ui::style;

// The drive is read once the dialog is on the screen, so that its busy window has the dialog to
// stand over.
constexpr unsigned kReadDriveMessage = platform::WM_APP + 1;

// The position of a name is the numeric value of its ArchiveRow, as ArchiveControls builds row k
// from entry k. A new item needs its name here at the same position as in the enum, and the loops
// that count to 6 extended.
const char* const kRowNames[] = {"General information", "Boot",       "Firmware",
                                 "IEC program",         "Parameters", "User files"};

std::vector<ControlSpec> ArchiveControls() {
    std::vector<ControlSpec> c = {
        {1005, ControlKind::Static, "Archive file:", 0, DluRect{7, 9, 50, 8}},
        {IDC_ARCHIVE_FILE, ControlKind::Edit, "", 0, DluRect{60, 7, 200, 12}},
        {IDC_ARCHIVE_BROWSE, ControlKind::Button, "...", 0, DluRect{264, 7, 20, 12}},
    };
    // Row k takes three consecutive ids and 16 units of height. For k = 2 (Firmware), y is 26 + 32
    // = 58 and the ids are 1016, 1017 and 1018. The last row, k = 5, starts at y = 106 and its
    // button ends at 118, just above the size text at 124, so a seventh row would need the lower
    // controls moved.
    for (int k = 0; k < 6; ++k) {
        const int y = 26 + 16 * k;
        c.push_back({IDC_ARCHIVE_ROW + 3 * k, ControlKind::Check, kRowNames[k], 0, DluRect{7, y, 90, 10}});
        c.push_back({IDC_ARCHIVE_ROW + 3 * k + 1, ControlKind::Static, "", 0, DluRect{100, y + 1, 160, 8}});
        c.push_back({IDC_ARCHIVE_ROW + 3 * k + 2, ControlKind::Button, "...", 0, DluRect{264, y, 20, 12}});
    }
    c.push_back({IDC_ARCHIVE_SIZE, ControlKind::Static, "", 0, DluRect{7, 124, 200, 8}});
    c.push_back({1006, ControlKind::GroupBox, "Device", 0, DluRect{7, 136, 277, 24}});
    c.push_back({IDC_ARCHIVE_DEVICE, ControlKind::Static, "", 0, DluRect{13, 147, 265, 8}});
    c.push_back({IDC_ARCHIVE_CREATE, ControlKind::DefaultButton, "Create", 0, DluRect{180, 166, 50, 14}});
    c.push_back({platform::IDCANCEL, ControlKind::Button, "Close", 0, DluRect{234, 166, 50, 14}});
    return c;
}

// Checks the option's radio or box, hides it when the description does not list it and
// disables it when locked.
void ShowOption(platform::ui::ControlHost& host, int id, const CArchiOption& option) {
    // The selected flag goes into the control even when the option is hidden, so an OnOK that
    // reads the box back keeps the stored value of an option the user could not see.
    host.ShowItem(id, option.available != 0);
    host.CheckItem(id, option.selected ? 1 : 0);
    if (option.locked) host.EnableItem(id, false);
}

// A locked choice keeps the user on it (when selected) or off it (when not).
void LockRadios(platform::ui::ControlHost& host,
                const std::vector<std::pair<int, const CArchiOption*>>& radios) {
    for (const auto& [id, option] : radios) {
        // Only locked options act, and this function only disables, so the order of the pairs does
        // not matter. With "best" locked and selected, "same" and "compatible" are disabled. With
        // "best" locked but not selected, "best" alone is disabled and the others stay open.
        if (!option->locked) continue;
        for (const auto& [other, unused] : radios) {
            if (option->selected ? other != id : other == id) host.EnableItem(other, false);
        }
    }
}

// Gives the year-month-day form that the information dialog shows and later parses again in OnOK,
// padded with zeros: 2024, 3, 7 becomes "2024-03-07". The casts give the variadic call the
// unsigned int that %u expects, whatever the width of the members.
std::string DateText(const ArchiveTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned(t.year), unsigned(t.month), unsigned(t.day));
    return text;
}

// The counterpart of DateText for the time field: 9, 5, 0 becomes "09:05:00".
std::string TimeText(const ArchiveTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned(t.hour), unsigned(t.minute),
                  unsigned(t.second));
    return text;
}

}  // namespace

// Keeps references to the archive and the drive, so both must outlive the dialog. The handlers
// registered here work on the archive directly, and closing the dialog does not undo what they
// changed.
CArchivioDlg::CArchivioDlg(CArchivio& archive, CArchiveDrive& drive)
    : Dialog({"Create archive", DluRect{0, 0, 291, 187}, ArchiveControls()}),
      archive_(archive),
      drive_(drive) {
    OnCommand(IDC_ARCHIVE_BROWSE, Notify::Clicked, [this] {
        platform::ui::FileDialogSpec spec;
        spec.title = "Archive file";
        // The filter is made of label and pattern pairs separated by bars. With the extension
        // "abc" it reads "Archive file (*.abc)|*.abc|All files|*.*".
        spec.filter = "Archive file (*." + archive_.defaultExtension + ")|*." + archive_.defaultExtension +
                      "|All files|*.*";
        spec.defaultExtension = archive_.defaultExtension;
        spec.initial = GetItemText(IDC_ARCHIVE_FILE);
        if (auto file = platform::ui::ChooseFileToSave(Wx(), spec))
            SetItemText(IDC_ARCHIVE_FILE, file->string());
    });
    for (int k = 0; k < 6; ++k) {
        const auto row = static_cast<ArchiveRow>(k);
        OnCommand(CheckId(row), Notify::Clicked, [this, row] {
            // The choice is stored at the click, because the size shown next is computed from the
            // archive and not from the check boxes.
            if (CArchiItem* item = Item(row)) item->selected = IsItemChecked(CheckId(row)) ? 1 : 0;
            RefreshSize();
        });
        if (row == ArchiveRow::UserFiles) continue;  // nothing to configure yet
        OnCommand(ButtonId(row), Notify::Clicked, [this, row] {
            // A replacement set from outside takes precedence over the built-in dialogs. The
            // result is ignored: after a cancel the refresh merely shows the unchanged state
            // again.
            openItemDialog ? openItemDialog(row) : OpenItemDialog(row);
            RefreshTexts();
            RefreshSize();
        });
    }
    OnMessageId(kReadDriveMessage, [this](uintptr_t, intptr_t) -> intptr_t {
        ReadDrive();
        return 0;
    });
    // The file name is read at the click, so a path typed by hand counts as much as a browsed one.
    // The button is disabled until ReadDrive has filled node_, which is handed on here.
    OnCommand(IDC_ARCHIVE_CREATE, Notify::Clicked, [this] {
        CreateArchive(archive_, node_, std::filesystem::path(GetItemText(IDC_ARCHIVE_FILE)));
    });
}

// Maps a row to the archive's item without passing on ownership. The pointer is null when the
// archive holds no such item, so callers test it before use. The return after the switch serves
// values outside the enum.
CArchiItem* CArchivioDlg::Item(ArchiveRow row) const {
    switch (row) {
        case ArchiveRow::Information:
            return archive_.info.get();
        case ArchiveRow::Boot:
            return archive_.boot.get();
        case ArchiveRow::Firmware:
            return archive_.firmware.get();
        case ArchiveRow::Iec:
            return archive_.iec.get();
        case ArchiveRow::Parameters:
            return archive_.param.get();
        case ArchiveRow::UserFiles:
            return archive_.userFiles.get();
    }
    return nullptr;
}

bool CArchivioDlg::OnInitDialog() {
    for (int k = 0; k < 6; ++k) {
        const auto row = static_cast<ArchiveRow>(k);
        const CArchiItem* item = Item(row);
        // A row needs an item that exists and is marked present; otherwise its three controls are
        // hidden. The test also keeps the lines below from using a null item.
        const bool present = item && item->present;
        for (int id : {CheckId(row), TextId(row), ButtonId(row)}) ShowItem(id, present);
        if (present) CheckItem(CheckId(row), item->selected ? 1 : 0);
        if (present && item->locked) EnableItem(CheckId(row), false);
    }
    SetItemText(IDC_ARCHIVE_FILE, archive_.defaultName);
    // The items and Create wait for the node's identity, which they are prepared and written with.
    EnableRows(false);
    Post(kReadDriveMessage);
    return true;
}

// Identifies the device once and then opens the dialog for use. It returns at once when a read is
// under way, has already finished, or the dialog has ended, so a repeated message does no harm.
void CArchivioDlg::ReadDrive() {
    if (reading_ || driveRead_ || !IsAlive()) return;
    // A start handled before the dialog came up (a loop run while it was built) comes again.
    if (!Wx()->IsShown()) {
        // Nothing is read yet. The message is posted again, so the attempt repeats from the
        // message loop until the window is shown.
        Post(kReadDriveMessage);
        return;
    }
    // Stays set for the whole busy wait, so a start message handled during it returns at the first
    // test instead of beginning a second read.
    reading_ = true;
    platform::ui::RunBusy(
        Wx(), drive::ui::kDefaultBusyText,
        [this] {
            bool unanswered = false;
            // The node is kept as a member because the boot and firmware dialogs and Create use it
            // later. A drive that does not answer leads to the warning but not to an early end:
            // the rows are enabled afterwards all the same, with whatever PrepareArchive returned.
            node_ = PrepareArchive(archive_, drive_, &unanswered);
            // Told while the wait lasts, in front of the dialog: the loss of the drive is asked
            // about after it.
            if (unanswered)
                platform::Prompts().MessageBox(
                    std::string(drive::kNoAnswerText) + ": the device could not be identified.",
                    "Create archive", platform::MB_OK | platform::MB_ICONWARNING);
        },
        drive::ui::kBusyAfter);
    reading_ = false;
    // The dialog may have ended during the wait, and then its controls must not be touched.
    if (!IsAlive()) return;
    SetItemText(IDC_ARCHIVE_DEVICE, ArchiveDeviceText(node_));
    // The rows are enabled before the texts and the size are filled in, and driveRead_ is set
    // last, so DriveRead() gives true only when the dialog already shows the outcome.
    EnableRows(true);
    RefreshTexts();
    RefreshSize();
    driveRead_ = true;
}

void CArchivioDlg::EnableRows(bool enable) {
    for (int k = 0; k < 6; ++k) {
        const auto row = static_cast<ArchiveRow>(k);
        const CArchiItem* item = Item(row);
        // Enabling does not override a lock: the check box of a locked item stays disabled while
        // its "..." button becomes usable, so the details can still be opened.
        EnableItem(CheckId(row), enable && item && !item->locked);
        EnableItem(ButtonId(row), enable);
    }
    EnableItem(IDC_ARCHIVE_CREATE, enable);
}

void CArchivioDlg::RefreshTexts() {
    for (int k = 0; k < 6; ++k) {
        const auto row = static_cast<ArchiveRow>(k);
        const CArchiItem* item = Item(row);
        // Absent rows are skipped because the ShowItem below would bring back a text that
        // OnInitDialog had hidden. For present rows, an empty text hides the control and a later
        // non-empty one shows it again.
        if (!item || !item->present) continue;
        const std::string text = item->GetText();
        SetItemText(TextId(row), text);
        ShowItem(TextId(row), !text.empty());
    }
}

void CArchivioDlg::RefreshSize() {
    SetItemText(IDC_ARCHIVE_SIZE, ArchiveSizeText(archive_.DataSize()));
}

// Runs the item's dialog modally and returns its result, or IDCANCEL when there is nothing to
// open. Only the information dialog needs the null test here, since it takes a reference to the
// item itself. The others take the archive and test for their item on their own.
int CArchivioDlg::OpenItemDialog(ArchiveRow row) {
    switch (row) {
        case ArchiveRow::Information:
            if (archive_.info) return CArchiInfoDlg(*archive_.info).DoModal(Wx());
            break;
        case ArchiveRow::Firmware:
            return CArchiFirmwareDlg(archive_, drive_, node_).DoModal(Wx());
        case ArchiveRow::Iec:
            return CArchiIECDlg(archive_, drive_).DoModal(Wx());
        case ArchiveRow::Parameters:
            return CArchiParamDlg(archive_, drive_).DoModal(Wx());
        case ArchiveRow::Boot:
            return CArchiBootDlg(archive_, drive_, node_).DoModal(Wx());
        case ArchiveRow::UserFiles:
            break;
    }
    return platform::IDCANCEL;
}

// ---- General information ----

CArchiInfoDlg::CArchiInfoDlg(CArchiGeneralInfo& info)
    : Dialog({"General information",
              DluRect{0, 0, 240, 170},
              {{1150, ControlKind::Static, "Name:", 0, DluRect{7, 9, 50, 8}},
               {IDC_NAME, ControlKind::Edit, "", 0, DluRect{60, 7, 173, 12}},
               {1151, ControlKind::Static, "Version:", 0, DluRect{7, 25, 50, 8}},
               {IDC_VERSION, ControlKind::Edit, "", 0, DluRect{60, 23, 173, 12}},
               {1152, ControlKind::Static, "Author:", 0, DluRect{7, 41, 50, 8}},
               {IDC_AUTHOR, ControlKind::Edit, "", 0, DluRect{60, 39, 173, 12}},
               {1153, ControlKind::Static, "Company:", 0, DluRect{7, 57, 50, 8}},
               {IDC_COMPANY, ControlKind::Edit, "", 0, DluRect{60, 55, 173, 12}},
               {1154, ControlKind::Static, "Description:", 0, DluRect{7, 73, 50, 8}},
               {IDC_DESCRIPTION, ControlKind::Edit, "", style::Multiline, DluRect{60, 71, 173, 36}},
               {1155, ControlKind::Static, "Date:", 0, DluRect{7, 115, 50, 8}},
               {IDC_DATE, ControlKind::Edit, "", 0, DluRect{60, 113, 70, 12}},
               {1156, ControlKind::Static, "Time:", 0, DluRect{134, 115, 25, 8}},
               {IDC_TIME, ControlKind::Edit, "", 0, DluRect{160, 113, 73, 12}},
               {IDC_NOW, ControlKind::Button, "Set current datetime", 0, DluRect{60, 129, 90, 14}},
               {platform::IDOK, ControlKind::DefaultButton, "OK", 0, DluRect{129, 149, 50, 14}},
               {platform::IDCANCEL, ControlKind::Button, "Cancel", 0, DluRect{183, 149, 50, 14}}}}),
      info_(info) {
    OnCommand(IDC_NOW, Notify::Clicked, [this] {
        // One reading of the clock, in UTC, feeds both fields, so date and time belong to the same
        // instant. The item itself changes only when OK accepts the fields.
        const ArchiveTime now = ArchiveTime::NowUtc();
        SetItemText(IDC_DATE, DateText(now));
        SetItemText(IDC_TIME, TimeText(now));
    });
}

bool CArchiInfoDlg::OnInitDialog() {
    auto trimmed = [](std::string text) {
        while (!text.empty() && text.back() == ' ') text.pop_back();  // the item pads with blanks
        return text;
    };
    SetItemText(IDC_NAME, trimmed(info_.name));
    SetItemText(IDC_VERSION, trimmed(info_.version));
    SetItemText(IDC_AUTHOR, trimmed(info_.author));
    SetItemText(IDC_COMPANY, trimmed(info_.company));
    SetItemText(IDC_DESCRIPTION, trimmed(info_.description));
    // A year of 0 counts as "no date set", and the current UTC time is offered instead. It reaches
    // the item only through OK.
    const ArchiveTime& t = info_.dateTime.year ? info_.dateTime : ArchiveTime::NowUtc();
    SetItemText(IDC_DATE, DateText(t));
    SetItemText(IDC_TIME, TimeText(t));
    if (wxWindow* version = Item(IDC_VERSION))
        version->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
            NormaliseVersion();
            // Lets the edit control's own focus handling run as well; without Skip the event would
            // end here and the native control could miss its loss of focus.
            event.Skip();
        });
    return true;
}

// Replaces what was typed with the parser's own text for it, so the user sees how the version was
// understood before pressing OK.
void CArchiInfoDlg::NormaliseVersion() {
    SetItemText(IDC_VERSION, ParseArchiveVersion(GetItemText(IDC_VERSION)).text);
}

// Works on a copy and assigns it to the item only after every check has passed. A refused date,
// time or version therefore leaves the item exactly as it was, and the early returns leave the
// dialog open for correction.
void CArchiInfoDlg::OnOK() {
    CArchiGeneralInfo edited = info_;
    edited.name = GetItemText(IDC_NAME);
    edited.author = GetItemText(IDC_AUTHOR);
    edited.company = GetItemText(IDC_COMPANY);
    edited.description = GetItemText(IDC_DESCRIPTION);
    // A date or time the archive cannot hold is refused by its field, and the dialog keeps the text.
    const std::string dateText = GetItemText(IDC_DATE);
    const std::string timeText = GetItemText(IDC_TIME);
    const std::optional<ArchiveTime> date = ParseArchiveDate(dateText);
    const std::optional<ArchiveTime> time = ParseArchiveTime(timeText);
    // When both fields are wrong, only the date is reported and gets the focus; the time is
    // reported at the next OK.
    if (!date || !time) {
        platform::Prompts().MessageBox(
            !date ? "Date: \"" + dateText + "\" is not a date (year-month-day)."
                  : "Time: \"" + timeText + "\" is not a time (hours:minutes:seconds).",
            "General information", platform::MB_OK | platform::MB_ICONWARNING);
        FocusItem(!date ? IDC_DATE : IDC_TIME);
        return;
    }
    // Joins two half-filled values: year, month and day come from the parsed date; hour, minute
    // and second from the parsed time. The last member is set to 0, as no field here supplies it.
    edited.dateTime = {date->year, date->month, date->day, time->hour, time->minute, time->second, 0};
    // The version is parsed again from the field and does not rely on the focus handler having run
    // before OK. It goes into the copy too, so a failure discards the other edits made to the copy
    // but not the texts in the fields.
    if (!ApplyArchiveVersion(edited, ParseArchiveVersion(GetItemText(IDC_VERSION)))) {
        platform::Prompts().MessageBox("A text is too long", "General information", platform::MB_OK);
        return;
    }
    info_ = edited;
    EndDialog(platform::IDOK);
}

// ---- Select version ----

CArchiSelectDlg::CArchiSelectDlg(std::string title, std::vector<std::string> entries)
    : Dialog({"Select version",
              DluRect{0, 0, 160, 130},
              {{IDC_TITLE, ControlKind::Static, "", 0, DluRect{7, 7, 146, 8}},
               {IDC_LIST, ControlKind::ListBox, "", style::Border, DluRect{7, 19, 146, 84}},
               {platform::IDOK, ControlKind::DefaultButton, "OK", 0, DluRect{49, 109, 50, 14}},
               {platform::IDCANCEL, ControlKind::Button, "Cancel", 0, DluRect{103, 109, 50, 14}}}}),
      title_(std::move(title)),
      entries_(std::move(entries)) {}

bool CArchiSelectDlg::OnInitDialog() {
    SetItemText(IDC_TITLE, title_);
    if (auto* list = ItemAs<wxListBox>(IDC_LIST)) {
        // Entries are appended in the given order, because the caller uses the chosen position as
        // an index into its own vector. The first entry is preselected, so OK without a click
        // yields 0.
        for (const auto& entry : entries_) list->Append(wxString::FromUTF8(entry));
        if (!entries_.empty()) list->SetSelection(0);
    }
    return true;
}

void CArchiSelectDlg::OnOK() {
    auto* list = ItemAs<wxListBox>(IDC_LIST);
    // A list box without a selection reports -1, as an empty list does. OK then ends the dialog as
    // a cancel, so IDOK from here comes with a valid position.
    chosen = list ? list->GetSelection() : -1;
    EndDialog(chosen >= 0 ? platform::IDOK : platform::IDCANCEL);
}

// ---- Boot ----

CArchiBootDlg::CArchiBootDlg(CArchivio& archive, CArchiveDrive& drive, const CNodeCompInfo& node)
    : Dialog({"Boot configuration",
              DluRect{0, 0, 250, 110},
              {{IDC_BEST, ControlKind::Radio, "Use the best boot for this device", style::Group,
                DluRect{7, 7, 236, 10}},
               {IDC_SAME, ControlKind::Radio, "Use the same version of boot present in the device", 0,
                DluRect{7, 20, 236, 10}},
               {IDC_COMPATIBLE, ControlKind::Radio, "Choose a compatible boot for this device", 0,
                DluRect{7, 33, 236, 10}},
               {IDC_SELECT, ControlKind::Button, "Select...", 0, DluRect{19, 46, 50, 14}},
               {IDC_PICKED, ControlKind::Static, "", 0, DluRect{75, 49, 168, 8}},
               {IDC_BINARY, ControlKind::Check, "Binary format", 0, DluRect{7, 66, 236, 10}},
               {IDC_XML, ControlKind::Check, "Text format (xml)", 0, DluRect{7, 78, 236, 10}},
               {platform::IDOK, ControlKind::DefaultButton, "OK", 0, DluRect{139, 91, 50, 14}},
               {platform::IDCANCEL, ControlKind::Button, "Cancel", 0, DluRect{193, 91, 50, 14}}}}),
      archive_(archive),
      drive_(drive),
      node_(node) {
    OnCommand(IDC_SELECT, Notify::Clicked, [this] { Select(); });
}

bool CArchiBootDlg::OnInitDialog() {
    if (!archive_.boot) return true;
    const CArchiBoot& b = *archive_.boot;
    // The picked boot is held in the dialog while it is open, so a cancel leaves the archive's
    // pick untouched. The values must stand in the order in which BootFile takes them.
    picked_ = {b.pickedPath, b.pickedCode, b.pickedVersion, b.pickedBuild};
    ShowItem(IDC_BEST, b.best.available != 0);
    ShowItem(IDC_SAME, b.same.available != 0);
    for (int id : {IDC_COMPATIBLE, IDC_SELECT, IDC_PICKED}) ShowItem(id, b.compatible.available != 0);
    CheckItem(IDC_BEST, b.best.selected ? 1 : 0);
    // At most one radio is checked even when several flags are stored: "best" goes before "same",
    // and "same" before "compatible". With best and same both set, only IDC_BEST gets 1. OnOK
    // applies the same precedence when writing back.
    CheckItem(IDC_SAME, !b.best.selected && b.same.selected ? 1 : 0);
    CheckItem(IDC_COMPATIBLE, !b.best.selected && !b.same.selected && b.compatible.selected ? 1 : 0);
    LockRadios(*this, {{IDC_BEST, &b.best}, {IDC_SAME, &b.same}, {IDC_COMPATIBLE, &b.compatible}});
    ShowOption(*this, IDC_BINARY, b.binary);
    ShowOption(*this, IDC_XML, b.xml);
    SetItemText(IDC_PICKED, PickedBootText(b));
    return true;
}

// Offers the boots the drive reports for this hardware and boot code and remembers the user's pick
// in picked_. The archive is not changed until OnOK.
void CArchiBootDlg::Select() {
    const auto boots = drive_.CompatibleBoots(node_.hardware.code, node_.boot.code, archive_.compInfo);
    if (boots.empty()) {
        platform::Prompts().MessageBox("No compatible boot found", "Select boot",
                                       platform::MB_OK | platform::MB_ICONINFORMATION);
        return;
    }
    std::vector<std::string> versions;
    // One text per boot in the same order, so that a position in the list is also the position in
    // boots.
    for (const auto& boot : boots) versions.push_back(std::to_string(boot.version));
    CArchiSelectDlg select("Boot " + std::to_string(node_.boot.code) + " version:", versions);
    const int result = runSelect ? runSelect(select) : select.DoModal(Wx());
    // The result may come from a replaced runSelect, so the index is checked here too. The test
    // for a negative value must precede the cast, which would turn -1 into a huge number.
    if (result != platform::IDOK || select.chosen < 0 || static_cast<size_t>(select.chosen) >= boots.size())
        return;
    picked_ = boots[size_t(select.chosen)];
    // A scratch item that exists only because PickedBootText takes a CArchiBoot. It lets the text
    // be refreshed without writing the pick into the archive.
    CArchiBoot shown;
    shown.pickedPath = picked_.path;
    shown.pickedCode = picked_.code;
    shown.pickedVersion = picked_.version;
    shown.pickedBuild = picked_.build;
    SetItemText(IDC_PICKED, PickedBootText(shown));
}

void CArchiBootDlg::OnOK() {
    if (archive_.boot) {
        CArchiBoot& b = *archive_.boot;
        // Each flag depends on the ones just written above it, so the order of these three lines
        // matters: the result has at most one of them set.
        b.best.selected = IsItemChecked(IDC_BEST) ? 1 : 0;
        b.same.selected = !b.best.selected && IsItemChecked(IDC_SAME) ? 1 : 0;
        b.compatible.selected = !b.best.selected && !b.same.selected && IsItemChecked(IDC_COMPATIBLE) ? 1 : 0;
        b.binary.selected = IsItemChecked(IDC_BINARY) ? 1 : 0;
        b.xml.selected = IsItemChecked(IDC_XML) ? 1 : 0;
        b.pickedPath = picked_.path;
        b.pickedCode = picked_.code;
        b.pickedVersion = picked_.version;
        b.pickedBuild = picked_.build;
        // Comes after the flags and the pick are stored in the item, since the archive is to load
        // the boot by the new choices. The dialog then closes without looking at an outcome.
        archive_.LoadBoot(drive_, node_);
    }
    EndDialog(platform::IDOK);
}

// ---- Firmware ----

CArchiFirmwareDlg::CArchiFirmwareDlg(CArchivio& archive, CArchiveDrive& drive, const CNodeCompInfo& node)
    : Dialog({"Firmware configuration",
              DluRect{0, 0, 180, 62},
              {{IDC_BINARY, ControlKind::Check, "Binary format", 0, DluRect{7, 7, 160, 10}},
               {IDC_XML, ControlKind::Check, "Text format (xml)", 0, DluRect{7, 21, 160, 10}},
               {platform::IDOK, ControlKind::DefaultButton, "OK", 0, DluRect{69, 41, 50, 14}},
               {platform::IDCANCEL, ControlKind::Button, "Cancel", 0, DluRect{123, 41, 50, 14}}}}),
      archive_(archive),
      drive_(drive),
      node_(node) {}

// Without a firmware item the controls stay as they were created, and OnOK skips its writing under
// the same condition.
bool CArchiFirmwareDlg::OnInitDialog() {
    if (!archive_.firmware) return true;
    ShowOption(*this, IDC_BINARY, archive_.firmware->binary);
    ShowOption(*this, IDC_XML, archive_.firmware->xml);
    return true;
}

void CArchiFirmwareDlg::OnOK() {
    if (archive_.firmware) {
        // The two formats are independent check boxes, so both, one or neither may be selected.
        // The load then looks for the firmware by the code, version and build found in the device,
        // not by anything typed here.
        archive_.firmware->binary.selected = IsItemChecked(IDC_BINARY) ? 1 : 0;
        archive_.firmware->xml.selected = IsItemChecked(IDC_XML) ? 1 : 0;
        archive_.LoadFirmware(drive_.FirmwarePath(), node_.firmware.code, node_.firmware.version,
                              node_.firmware.build);
    }
    EndDialog(platform::IDOK);
}

// ---- IEC program ----

CArchiIECDlg::CArchiIECDlg(CArchivio& archive, CArchiveDrive& drive)
    : Dialog({"IEC configuration",
              DluRect{0, 0, 250, 92},
              {{IDC_EDITOR, ControlKind::Radio, "Use the current file opened in the editor", style::Group,
                DluRect{7, 7, 236, 10}},
               {IDC_COMPILE, ControlKind::Check, "Compile before creating the archive", 0,
                DluRect{19, 20, 224, 10}},
               {IDC_FILE, ControlKind::Radio, "Choose an already compiled binary file", 0,
                DluRect{7, 35, 236, 10}},
               {IDC_PATH, ControlKind::Edit, "", 0, DluRect{19, 48, 200, 12}},
               {IDC_BROWSE, ControlKind::Button, "...", 0, DluRect{223, 48, 20, 12}},
               {platform::IDOK, ControlKind::DefaultButton, "OK", 0, DluRect{139, 71, 50, 14}},
               {platform::IDCANCEL, ControlKind::Button, "Cancel", 0, DluRect{193, 71, 50, 14}}}}),
      archive_(archive),
      drive_(drive) {
    OnCommand(IDC_BROWSE, Notify::Clicked, [this] {
        platform::ui::FileDialogSpec spec;
        spec.title = "Select compiled program file";
        spec.filter = "Compiled program file (*.bin)|*.bin";
        spec.defaultExtension = "bin";
        // A cancelled file dialog gives no value, and the path already in the field stays.
        if (auto file = platform::ui::ChooseFileToOpen(Wx(), spec)) SetItemText(IDC_PATH, file->string());
    });
}

bool CArchiIECDlg::OnInitDialog() {
    if (!archive_.iec) return true;
    const CArchiIEC& iec = *archive_.iec;
    SetItemText(IDC_PATH, iec.pickedPath);
    ShowItem(IDC_EDITOR, iec.editor.available != 0);
    // Compiling only makes sense for the program in the editor, so the box is hidden when the
    // editor choice is, even if compile itself is available.
    ShowItem(IDC_COMPILE, iec.editor.available && iec.compile.available);
    for (int id : {IDC_FILE, IDC_PATH, IDC_BROWSE}) ShowItem(id, iec.file.available != 0);
    CheckItem(IDC_EDITOR, iec.editor.selected ? 1 : 0);
    // The editor choice wins when both flags are stored, so the two radios do not start out
    // checked together.
    CheckItem(IDC_FILE, !iec.editor.selected && iec.file.selected ? 1 : 0);
    CheckItem(IDC_COMPILE, iec.compile.selected ? 1 : 0);
    LockRadios(*this, {{IDC_EDITOR, &iec.editor}, {IDC_FILE, &iec.file}});
    if (iec.compile.locked) EnableItem(IDC_COMPILE, false);
    return true;
}

void CArchiIECDlg::OnOK() {
    if (archive_.iec) {
        CArchiIEC& iec = *archive_.iec;
        iec.compile.selected = IsItemChecked(IDC_COMPILE) ? 1 : 0;
        iec.editor.selected = IsItemChecked(IDC_EDITOR) ? 1 : 0;
        iec.file.selected = IsItemChecked(IDC_FILE) ? 1 : 0;
        // The path is taken over only when the file choice is selected. With the editor selected,
        // an edited path is dropped and the earlier one stays in the item.
        if (iec.file.selected) iec.pickedPath = GetItemText(IDC_PATH);
        archive_.LoadIec(drive_);
    }
    EndDialog(platform::IDOK);
}

// ---- Parameters ----

CArchiParamDlg::CArchiParamDlg(CArchivio& archive, CArchiveDrive& drive)
    : Dialog({"Parameter configuration",
              DluRect{0, 0, 250, 78},
              {{IDC_TARGET, ControlKind::Radio, "Read the parameters from the drive", style::Group,
                DluRect{7, 7, 236, 10}},
               {IDC_FILE, ControlKind::Radio, "Choose a parameter file", 0, DluRect{7, 21, 236, 10}},
               {IDC_PATH, ControlKind::Edit, "", 0, DluRect{19, 34, 200, 12}},
               {IDC_BROWSE, ControlKind::Button, "...", 0, DluRect{223, 34, 20, 12}},
               {platform::IDOK, ControlKind::DefaultButton, "OK", 0, DluRect{139, 57, 50, 14}},
               {platform::IDCANCEL, ControlKind::Button, "Cancel", 0, DluRect{193, 57, 50, 14}}}}),
      archive_(archive),
      drive_(drive) {
    OnCommand(IDC_BROWSE, Notify::Clicked, [this] {
        platform::ui::FileDialogSpec spec;
        spec.title = "Select parameter file";
        spec.filter = "Parameter file (*.xml)|*.xml";
        spec.defaultExtension = "xml";
        if (auto file = platform::ui::ChooseFileToOpen(Wx(), spec)) SetItemText(IDC_PATH, file->string());
    });
}

bool CArchiParamDlg::OnInitDialog() {
    if (!archive_.param) return true;
    const CArchiParam& p = *archive_.param;
    SetItemText(IDC_PATH, p.path);
    ShowItem(IDC_TARGET, p.target.available != 0);
    for (int id : {IDC_FILE, IDC_PATH, IDC_BROWSE}) ShowItem(id, p.file.available != 0);
    CheckItem(IDC_TARGET, p.target.selected ? 1 : 0);
    // Reading from the drive wins if both flags are stored, which matches OnOK, where the file
    // choice is simply the opposite of the drive choice.
    CheckItem(IDC_FILE, !p.target.selected && p.file.selected ? 1 : 0);
    LockRadios(*this, {{IDC_TARGET, &p.target}, {IDC_FILE, &p.file}});
    return true;
}

void CArchiParamDlg::OnOK() {
    if (archive_.param) {
        // One radio decides both flags, so exactly one is set afterwards. If neither radio is
        // checked, target becomes 0 and file becomes 1, and the path from the field is used as the
        // file choice's path.
        const bool fromDrive = IsItemChecked(IDC_TARGET) != 0;
        archive_.param->target.selected = fromDrive ? 1 : 0;
        archive_.param->file.selected = fromDrive ? 0 : 1;
        ConfigureParameters(archive_, drive_, fromDrive, GetItemText(IDC_PATH));
    }
    EndDialog(platform::IDOK);  // closes whatever came of the loading
}

}  // namespace packages::ui
