/*
 * Shows the firmware files in one source's folder and lets the user import, remove and export
 * them. The file operations work on folder_ directly and then ask for a new scan, so the list is
 * changed only by scan results. Rescan hands the folder to the scanner and remembers the request
 * number; the scanner posts that number back to the window, and OnScanResult drops anything that
 * is not the latest request. The scanner needs the window's handle, so it is created in
 * OnInitDialog and stopped on every way out. The end of the code hooks the dialog up to the prompt
 * service and to the firmware download dialog.
 */
#include "packages/ui/UserFirmwareDlg.h"

#include <algorithm>

#include <wx/dnd.h>
#include <wx/listctrl.h>
#include <wx/utils.h>

#include "controls/FolderDialog.h"
#include "foundation/MessageIds.h"
#include "foundation/ProgramFolders.h"
#include "packages/FirmwareContainer.h"
#include "packages/FirmwareDetails.h"
#include "packages/ui/DlgDownDetails.h"
#include "packages/ui/DlgDownloadFirmware.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/TabCtrl.h"
#include "platform/ui/WxPrompts.h"

namespace packages::ui {

namespace {
using platform::ui::ControlKind;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace style = platform::ui::style;
namespace fs = std::filesystem;

// Starting widths in list column order, matching kColumnNames. OnScanResult also uses entries 1 to
// 3 as minimum widths once details are shown.
constexpr int kColumnWidths[] = {140, 55, 38, 100, 182};
constexpr const char* kColumnNames[] = {"File", "Hw", "Sw", "Ver.", "Description"};

// Files dropped on the dialog are imported.
class DropFiles : public wxFileDropTarget {
  public:
    explicit DropFiles(std::function<void(const std::vector<fs::path>&)> import)
        : import_(std::move(import)) {}
    // The drop is reported as accepted whatever becomes of the files; the import callback shows
    // its own errors.
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
        std::vector<fs::path> files;
        for (const wxString& name : names) files.emplace_back(name.utf8_string());
        import_(files);
        return true;
    }

  private:
    std::function<void(const std::vector<fs::path>&)> import_;
};

void ShowError(const std::string& text) {
    platform::Prompts().MessageBox(text, "Error", platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

}  // namespace

// The tab strip and the one-line text occupy the same place at the top, both hidden; OnInitDialog
// shows exactly one of them.
CUserFirmwareDlg::CUserFirmwareDlg(const foundation::CBrandList& sources)
    : Dialog({"Additional firmwares",
              DluRect{0, 0, 340, 232},
              {{IDC_UFW_TABS, ControlKind::Tab, "", style::Hidden, DluRect{7, 7, 326, 14}},
               {IDC_UFW_TEXT, ControlKind::Static, "", style::Hidden, DluRect{7, 9, 326, 10}},
               {IDC_UFW_FOLDER, ControlKind::Static, "", 0, DluRect{7, 25, 326, 9}},
               {IDC_UFW_LIST, ControlKind::ListView, "", style::Border, DluRect{7, 37, 326, 140}},
               {IDC_UFW_DETAILS, ControlKind::Check, "Show details", 0, DluRect{7, 182, 100, 10}},
               {IDC_UFW_IMPORT, ControlKind::Button, "Import...", 0, DluRect{7, 196, 50, 14}},
               {IDC_UFW_REMOVE, ControlKind::Button, "Remove", 0, DluRect{61, 196, 50, 14}},
               {IDC_UFW_REMOVE_ALL, ControlKind::Button, "Remove all", 0, DluRect{115, 196, 50, 14}},
               {IDC_UFW_EXPORT, ControlKind::Button, "Export...", 0, DluRect{169, 196, 50, 14}},
               {IDC_UFW_OPEN_FOLDER, ControlKind::Button, "Open folder", 0, DluRect{223, 196, 56, 14}},
               {platform::IDOK, ControlKind::DefaultButton, "Close", 0, DluRect{283, 212, 50, 14}}}}),
      sources_(sources) {
    // The choosers and the folder opener are set here as defaults. The handlers look the members
    // up at click time, so replacing one after construction takes effect.
    chooseImportFiles = [this] {
        platform::ui::FileDialogSpec spec;
        spec.title = "Select firmware file to import";
        spec.filter = "Firmware files (*.xml)|*.xml";
        spec.defaultExtension = "xml";
        return platform::ui::ChooseFilesToOpen(Wx(), spec);
    };
    chooseExportFolder = [this]() -> std::optional<fs::path> {
        controls::CFolderDialog browser("Select destination folder", {},
                                        platform::ui::browse::ReturnOnlyFsDirs, Wx());
        switch (browser.DoModal()) {
            case platform::IDOK:
                return browser.GetFolderPath();
            case -1:
                // Chosen, but gone from the file system meanwhile: nothing can be copied there.
                ShowError("Error copying file.");
                return std::nullopt;
            default:
                return std::nullopt;
        }
    };
    openFolder = [](const fs::path& folder) {
        return wxLaunchDefaultApplication(wxString::FromUTF8(folder.string()));
    };

    OnCommand(IDC_UFW_IMPORT, Notify::Clicked, [this] {
        if (chooseImportFiles) ImportFiles(chooseImportFiles());
    });
    OnCommand(IDC_UFW_REMOVE, Notify::Clicked, [this] { Remove(); });
    OnCommand(IDC_UFW_REMOVE_ALL, Notify::Clicked, [this] { RemoveAll(); });
    OnCommand(IDC_UFW_EXPORT, Notify::Clicked, [this] { Export(); });
    OnCommand(IDC_UFW_OPEN_FOLDER, Notify::Clicked, [this] {
        if (!folder_.empty() && openFolder) openFolder(folder_);
    });
    // The tick is read in Rescan, so switching it just asks for another scan. The new request
    // number makes OnScanResult rebuild the rows, which is how old details vanish when the box is
    // cleared.
    OnCommand(IDC_UFW_DETAILS, Notify::Clicked, [this] { Rescan(); });
    // The message carries only the request number; the rows themselves are fetched from the
    // scanner in OnScanResult.
    OnMessageId(foundation::kUserFirmwareScanMessage, [this](uintptr_t wParam, intptr_t) {
        OnScanResult(static_cast<uint64_t>(wParam));
        return intptr_t(0);
    });
}

// Covers a dialog destroyed without passing through OnOK or OnCancel. StopWorker may therefore be
// called more than once on the same scanner.
CUserFirmwareDlg::~CUserFirmwareDlg() {
    StopWorker();
}

bool CUserFirmwareDlg::OnInitDialog() {
    if (auto* list = ItemAs<wxListCtrl>(IDC_UFW_LIST)) {
        for (int i = 0; i < 5; ++i)
            list->InsertColumn(i, kColumnNames[i], wxLIST_FORMAT_LEFT, kColumnWidths[i]);
    }
    // Ticked before the first scan is asked for, since Rescan reads the box.
    CheckItem(IDC_UFW_DETAILS, 1);
    const auto& sources = sources_.Sources();
    source_ = sources_.GetCurrentIndex();
    // An index outside the list falls back to the first source, or to -1 when there are none. With
    // two sources, a current index of 3 becomes 0.
    if (source_ < 0 || static_cast<size_t>(source_) >= sources.size()) source_ = sources.empty() ? -1 : 0;
    if (sources.size() >= 2) {
        if (auto* tabs = ItemAs<platform::ui::TabCtrl>(IDC_UFW_TABS)) {
            for (size_t i = 0; i < sources.size(); ++i)
                tabs->InsertItem(static_cast<int>(i), sources[i]->m_strName);
            tabs->SetCurSel(source_);
            tabs->selChange = [this, tabs] { ShowTab(tabs->GetCurSel()); };
        }
        ShowItem(IDC_UFW_TABS, true);
    } else {
        SetItemText(IDC_UFW_TEXT, std::string("List of additional firmwares to use with ") +
                                      foundation::kProgramName + ". Only for expert users.");
        ShowItem(IDC_UFW_TEXT, true);
    }
    // Each window takes drops on its own: the list covers most of the dialog.
    const auto import = [this](const std::vector<fs::path>& files) { ImportFiles(files); };
    // A window takes ownership of its drop target, so each gets an object of its own; sharing one
    // would delete it twice.
    Wx()->SetDropTarget(new DropFiles(import));
    if (wxWindow* list = Item(IDC_UFW_LIST)) list->SetDropTarget(new DropFiles(import));
    // The scanner must exist before ShowTab, because Rescan does nothing without it and the first
    // fill would never be asked for.
    scanner_ = std::make_unique<CUserFirmwareScanner>(Handle(), foundation::kUserFirmwareScanMessage);
    scanner_->Start();
    ShowTab(source_);
    return true;
}

// Also runs with -1 when there are no sources; the tab control is then left alone. The control is
// moved only when it shows another tab, as after a direct call. folder_ has to be set before
// Rescan, which scans it.
void CUserFirmwareDlg::ShowTab(int index) {
    source_ = index;
    folder_ = UserFirmwareFolder(sources_, index);
    SetItemText(IDC_UFW_FOLDER, folder_.string());
    if (auto* tabs = ItemAs<platform::ui::TabCtrl>(IDC_UFW_TABS);
        tabs && index >= 0 && tabs->GetCurSel() != index)
        tabs->SetCurSel(index);
    Rescan();
}

// Storing the new number makes every earlier request stale. If request 4 is still running when a
// tab change asks for 5, the message for 4 is ignored on arrival.
void CUserFirmwareDlg::Rescan() {
    if (!scanner_) return;
    requested_ = scanner_->Request(folder_, IsItemChecked(IDC_UFW_DETAILS) == 1);
}

// The number is checked twice: once on the message, and again on the result taken, which need not
// belong to the message that announced it. A result already taken comes back empty and is skipped.
void CUserFirmwareDlg::OnScanResult(uint64_t request) {
    if (request != requested_ || !scanner_) return;
    const auto result = scanner_->TakeResult();
    if (!result || result->request != requested_) return;
    auto* list = ItemAs<wxListCtrl>(IDC_UFW_LIST);
    if (!list) return;
    // Selected names are read before the rows are deleted, so files still present after a rebuild
    // are selected again, even at another position.
    const std::vector<std::string> selected = SelectedFiles();
    // A further result for the request already shown, with the same names in the same order, keeps
    // its rows; this saves the scroll position and the selection while details are added. Any
    // other request rebuilds the list, even if the names match.
    bool sameRows = shown_ == request && list->GetItemCount() == static_cast<int>(result->rows.size());
    for (size_t i = 0; sameRows && i < result->rows.size(); ++i)
        sameRows = list->GetItemText(static_cast<long>(i)).utf8_string() == result->rows[i].file;
    list->Freeze();
    if (!sameRows) {
        list->DeleteAllItems();
        for (size_t i = 0; i < result->rows.size(); ++i) {
            const long at = list->InsertItem(static_cast<long>(i), wxString::FromUTF8(result->rows[i].file));
            if (std::find(selected.begin(), selected.end(), result->rows[i].file) != selected.end())
                list->SetItemState(at, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        }
    }
    // Details wait for the complete result, so until then the rows show file names only.
    if (result->complete && IsItemChecked(IDC_UFW_DETAILS) == 1) {
        // Columns are only ever widened here: one the user made broader stays, while one narrower
        // than its starting width is brought back to it.
        for (int column = 1; column < 4; ++column) {
            if (list->GetColumnWidth(column) < kColumnWidths[column])
                list->SetColumnWidth(column, kColumnWidths[column]);
        }
        for (size_t i = 0; i < result->rows.size(); ++i) {
            const UserFirmwareRow& row = result->rows[i];
            const long at = static_cast<long>(i);
            list->SetItem(at, 1, wxString::FromUTF8(row.hw));
            list->SetItem(at, 2, wxString::FromUTF8(row.sw));
            list->SetItem(at, 3, wxString::FromUTF8(row.version));
            list->SetItem(at, 4, wxString::FromUTF8(row.description));
        }
    }
    list->Thaw();
    // Recorded before the error box, which waits for the user, so ScanDone is already right while
    // it is open. Errors of an incomplete result are not shown, which avoids telling them again
    // with the complete one.
    shown_ = request;
    shownComplete_ = result->complete;
    if (!result->error.empty() && result->complete) ShowError(result->error);
}

// An empty list, as from a cancelled chooser, does nothing. Each file is handled on its own: one
// that fails is reported and the rest still go in. An empty error text means success.
void CUserFirmwareDlg::ImportFiles(const std::vector<fs::path>& files) {
    if (files.empty()) return;
    for (const fs::path& file : files) {
        const std::string error = ImportUserFirmware(folder_, fs::absolute(file));
        if (!error.empty()) ShowError(error);
    }
    Rescan();
}

void CUserFirmwareDlg::Remove() {
    const std::vector<std::string> files = SelectedFiles();
    if (files.empty()) return;
    // Only Yes goes on; No and Cancel both leave the files alone.
    if (platform::Prompts().MessageBox("Confirm deleting file(s)?", foundation::kProgramName,
                                       platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION) !=
        platform::IDYES)
        return;
    const UserFirmwareResult result = RemoveUserFirmware(folder_, files);
    ReportErrors(result.errors);
    // If nothing was removed the list is still right, so the rescan is spared and the selection
    // stays for another try.
    if (result.done > 0) Rescan();
}

// Works on the whole folder regardless of the selection. With no folder it returns before asking.
void CUserFirmwareDlg::RemoveAll() {
    if (folder_.empty()) return;
    if (platform::Prompts().MessageBox("Confirm deleting all files?", foundation::kProgramName,
                                       platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
        return;
    const UserFirmwareResult result = RemoveAllUserFirmware(folder_);
    ReportErrors(result.errors);
    Rescan();
}

void CUserFirmwareDlg::Export() {
    const std::vector<std::string> files = SelectedFiles();
    if (files.empty()) {
        platform::Prompts().MessageBox("Empty selection", foundation::kProgramName,
                                       platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    // No destination means the user cancelled or the chooser already reported its error, so
    // nothing more is said here.
    const std::optional<fs::path> destination = chooseExportFolder ? chooseExportFolder() : std::nullopt;
    if (!destination) return;
    const UserFirmwareResult result = ExportUserFirmware(folder_, files, *destination);
    // Success is told only when every file arrived.
    if (!result.errors.empty())
        ReportErrors(result.errors);
    else
        platform::Prompts().MessageBox("File(s) successfully copied.", foundation::kProgramName,
                                       platform::MB_OK | platform::MB_ICONINFORMATION);
}

void CUserFirmwareDlg::ReportErrors(const std::vector<std::string>& errors) {
    for (const std::string& error : errors) ShowError(error);
}

// Every row gives five fields and so four separators: a row whose details are not filled in reads
// "a.xml||||".
std::vector<std::string> CUserFirmwareDlg::RowTexts() const {
    std::vector<std::string> rows;
    const auto* list = ItemAs<wxListCtrl>(IDC_UFW_LIST);
    if (!list) return rows;
    for (long i = 0; i < list->GetItemCount(); ++i) {
        std::string text;
        for (int column = 0; column < 5; ++column) {
            if (column > 0) text += '|';
            text += list->GetItemText(i, column).utf8_string();
        }
        rows.push_back(text);
    }
    return rows;
}

// Sets the selection to exactly the given rows: with three rows and {0, 2}, row 1 is deselected.
// Numbers beyond the list are ignored.
void CUserFirmwareDlg::SelectRows(const std::vector<int>& rows) {
    auto* list = ItemAs<wxListCtrl>(IDC_UFW_LIST);
    if (!list) return;
    for (long i = 0; i < list->GetItemCount(); ++i) {
        const bool on = std::find(rows.begin(), rows.end(), static_cast<int>(i)) != rows.end();
        list->SetItemState(i, on ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    }
}

// Names come in list order. Each search continues after the last hit and ends at -1, so no
// selection gives an empty result.
std::vector<std::string> CUserFirmwareDlg::SelectedFiles() const {
    std::vector<std::string> files;
    const auto* list = ItemAs<wxListCtrl>(IDC_UFW_LIST);
    if (!list) return files;
    for (long i = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
         i = list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        files.push_back(list->GetItemText(i).utf8_string());
    return files;
}

void CUserFirmwareDlg::StopWorker() {
    // Joined before the window and the list it reports to go.
    if (scanner_) scanner_->Stop();
}

// The worker is stopped before the dialog ends, so it cannot post to a window that is closing.
void CUserFirmwareDlg::OnOK() {
    StopWorker();
    EndDialog(platform::IDOK);
}

void CUserFirmwareDlg::OnCancel() {
    StopWorker();
    EndDialog(platform::IDCANCEL);
}

// The base class handles the destruction only after the worker has stopped, while the window is
// still there.
void CUserFirmwareDlg::OnDestroy() {
    StopWorker();
    Dialog::OnDestroy();
}

// The prompt's arguments are not used; the caller gets the dialog's closing code. The dialog works
// on the program-wide source list.
void RegisterUserFirmwareDialog(platform::ui::WxPromptService& prompts) {
    prompts.RegisterCustom("UserFirmware", [](const std::vector<std::string>&, int*) {
        CUserFirmwareDlg dialog(foundation::GetBrandList());
        return dialog.DoModal();
    });
}

// Fills the download dialog's static hooks, so one call serves every later instance.
void InstallFirmwareDownloadButtons() {
    CdlgDownloadFirmware::showDetails = [](platform::ui::Dialog& parent, const CFirmwareEntry& entry) {
        CFirmwareContainer container;
        // A read error does not stop the details window; it is passed on with the entry's
        // incompatibility. The window gets a pointer to the local container, which is sound
        // because DoModal returns before the container goes.
        const std::string error = container.ReadFirmwareInfo(entry.file, entry.role != 2, false);
        CDlgDownDetails details(FirmwareDetails{&container, error, entry.incompatibility});
        details.DoModal(parent.Wx());
    };
    // The drive is ignored: the user's files are kept per source, not per drive.
    CdlgDownloadFirmware::showUserFirmware = [](platform::ui::Dialog& parent, drive::CQd&) {
        CUserFirmwareDlg dialog(foundation::GetBrandList());
        dialog.DoModal(parent.Wx());
    };
}

}  // namespace packages::ui
