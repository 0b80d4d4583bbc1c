/*
 * Compares two parameter files and lists the differing parameters in a grid, where either side can
 * be a file on disk or a reading of the connected drive kept in a temporary file. Browse and
 * ReadOnline each set one edit and finish in Compare, which turns both edits into paths through
 * PathOf and leaves the outcome in result_. FillGrid, ShowDetails and Export all work from that
 * result, with grid row r standing for difference r - 1 below the heading row. A second, smaller
 * dialog asks for the format and order of an export, and both choices are kept in the drive
 * settings.
 */
#include "config/DlgParamsCompare.h"

#include <wx/combobox.h>
#include <wx/settings.h>
#include <wx/window.h>

#include <cstdio>
#include <cstdlib>

#include "controls/GridCellBase.h"
#include "controls/GridCtrl.h"
#include "controls/GridDefines.h"
#include "drive/DriveDescription.h"
#include "drive/DriveSettings.h"
#include "drive/DriveValueHelpers.h"
#include "drive/ParamFileExport.h"
#include "drive/ParamFileFormat.h"
#include "drive/Qd.h"
#include "drive/QdsWnd.h"
#include "drive/ui/DriveCall.h"
#include "foundation/ProgramFolders.h"
#include "foundation/XmlDocument.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Prompt.h"
#include "platform/ui/CommonDialogs.h"

namespace config {

using platform::ui::ControlKind;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace st = platform::ui::style;

namespace {

void Tell(const std::string& text) {
    platform::Prompts().MessageBox(text, foundation::kProgramName, platform::MB_OK | platform::MB_ICONSTOP);
}

// Swaps the red and blue bytes, since a COLORREF holds red in its lowest byte while the cell looks
// give 0xRRGGBB. For example 0xFF8000 becomes 0x0080FF; green stays where it is.
platform::COLORREF FromRgb(uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// Looks at the last path component only, so a folder starting with a tilde does not count, and a
// path without a file name gives false.
bool IsTildeName(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '~';
}

}  // namespace

// ---- template selection -----------------------------------------------------------------------

CDlgParamTempSel::CDlgParamTempSel(const std::vector<ExportTemplate>& templates, int index, int sort)
    : Dialog({"Export parameters difference",
              DluRect{0, 0, 240, 150},
              {{-1, ControlKind::Static, "File format:", 0, DluRect{7, 9, 50, 9}},
               {IDC_TEMPSEL_FORMAT, ControlKind::Combo, "", st::DropList, DluRect{60, 7, 173, 14}},
               {IDC_TEMPSEL_DESCR, ControlKind::Static, "", 0, DluRect{7, 24, 226, 26}},
               {-1, ControlKind::GroupBox, "Ordered by", 0, DluRect{7, 52, 226, 72}},
               {IDC_TEMPSEL_BY_NAME, ControlKind::Radio, "Name", st::Group, DluRect{14, 63, 120, 10}},
               {IDC_TEMPSEL_BY_MODBUS1, ControlKind::Radio, "Modbus address 1", 0, DluRect{14, 75, 120, 10}},
               {IDC_TEMPSEL_BY_CAN1, ControlKind::Radio, "Can address 1", 0, DluRect{14, 87, 120, 10}},
               {IDC_TEMPSEL_BY_MODBUS2, ControlKind::Radio, "Modbus address 2", 0, DluRect{14, 99, 120, 10}},
               {IDC_TEMPSEL_BY_CAN2, ControlKind::Radio, "Can address 2", 0, DluRect{14, 111, 120, 10}},
               {platform::IDOK, ControlKind::DefaultButton, "OK", 0, DluRect{129, 130, 50, 14}},
               {platform::IDCANCEL, ControlKind::Button, "Cancel", 0, DluRect{183, 130, 50, 14}}}}),
      templates_(templates),
      index_(index),
      sort_(sort < 0 || sort > 4 ? 0 : sort) {}

bool CDlgParamTempSel::OnInitDialog() {
    auto* list = ItemAs<wxComboBox>(IDC_TEMPSEL_FORMAT);
    if (list != nullptr) {
        for (const ExportTemplate& t : templates_) list->Append(wxString::FromUTF8(t.title));
        // The index comes from a saved setting, and the template list may be shorter now than when
        // it was saved; an index out of range falls back to the first entry.
        if (index_ < 0 || index_ >= static_cast<int>(templates_.size())) index_ = 0;
        list->SetSelection(index_);
    }
    // The radio ids must be consecutive and in the order of the sort values, because the id is
    // found by addition: sort 2 checks the second button after "Name", "Can address 1". The
    // constructor has already brought sort_ into 0 to 4.
    CheckItem(IDC_TEMPSEL_BY_NAME + sort_, 1);
    OnCommand(IDC_TEMPSEL_FORMAT, Notify::SelChanged, [this] { ShowDescription(); });
    // Setting the selection from code raises no selection event in wxWidgets, so the first
    // description is shown by hand.
    ShowDescription();
    FocusItem(IDC_TEMPSEL_FORMAT);
    return true;
}

// Without a valid selection the description is emptied, so the text of an earlier choice does not
// stay behind.
void CDlgParamTempSel::ShowDescription() {
    auto* list = ItemAs<wxComboBox>(IDC_TEMPSEL_FORMAT);
    const int at = list != nullptr ? list->GetSelection() : -1;
    SetItemText(IDC_TEMPSEL_DESCR, at >= 0 && at < static_cast<int>(templates_.size())
                                       ? templates_[static_cast<size_t>(at)].descr
                                       : "");
}

// Copies the choice into index_ and sort_ before the dialog ends, as the caller reads them
// afterwards. The index can be -1 when nothing is selected, which Export allows for; sort_ keeps
// its old value if no button is checked.
void CDlgParamTempSel::OnOK() {
    if (auto* list = ItemAs<wxComboBox>(IDC_TEMPSEL_FORMAT)) index_ = list->GetSelection();
    for (int i = 0; i < 5; ++i)
        if (IsItemChecked(IDC_TEMPSEL_BY_NAME + i) == 1) sort_ = i;
    EndDialog(platform::IDOK);
}

// ---- comparison -------------------------------------------------------------------------------

CDlgParamsCompare::CDlgParamsCompare(drive::CQd& qd)
    : Dialog(
          {"Compare parameters files",
           DluRect{0, 0, 420, 270},
           {{-1, ControlKind::Static, "File 1:", 0, DluRect{7, 9, 30, 9}},
            {IDC_CMP_FILE1, ControlKind::Edit, "", 0, DluRect{40, 7, 260, 12}},
            {IDC_CMP_BROWSE1, ControlKind::Button, "...", 0, DluRect{303, 7, 20, 12}},
            {IDC_CMP_ONLINE1, ControlKind::Button, "Read online", 0, DluRect{327, 7, 60, 12}},
            {-1, ControlKind::Static, "File 2:", 0, DluRect{7, 25, 30, 9}},
            {IDC_CMP_FILE2, ControlKind::Edit, "", 0, DluRect{40, 23, 260, 12}},
            {IDC_CMP_BROWSE2, ControlKind::Button, "...", 0, DluRect{303, 23, 20, 12}},
            {IDC_CMP_ONLINE2, ControlKind::Button, "Read online", 0, DluRect{327, 23, 60, 12}},
            {IDC_CMP_GRID, ControlKind::Custom, "", 0, DluRect{7, 41, 406, 170}},
            {IDC_CMP_DETAILS, ControlKind::Edit, "", st::ReadOnly | st::Multiline, DluRect{7, 215, 406, 28}},
            {IDC_CMP_EXPORT, ControlKind::Button, "Export", 0, DluRect{7, 250, 50, 14}},
            {IDC_CMP_REFRESH, ControlKind::Button, "Refresh", 0, DluRect{61, 250, 50, 14}},
            {IDC_CMP_OK, ControlKind::DefaultButton, "OK", 0, DluRect{363, 250, 50, 14}}}}),
      qd_(qd) {}

// The window is taken down here, while this class's OnDestroy can still be reached; from the base
// destructor a virtual call would no longer arrive at it, and the temporary files would stay.
CDlgParamsCompare::~CDlgParamsCompare() {
    if (IsAlive()) DestroyWindow();
}

std::vector<std::filesystem::path> CDlgParamsCompare::TemplateFolders() {
    return {foundation::GetUserDataFolder(), foundation::GetProgramDataFolder()};
}

// Builds the grid inside the placeholder control and connects the buttons. Failing to create the
// grid fails the whole dialog.
bool CDlgParamsCompare::OnInitDialog() {
    grid_ = std::make_unique<controls::CGridCtrl>(1, 3, 1, 0);
    if (!grid_->CreateIn(Item(IDC_CMP_GRID))) return false;
    grid_->SetOwner(Handle());
    grid_->SetEditable(false);
    grid_->EnableSelection(true);
    grid_->SetSingleRowSelection(true);
    grid_->SetGridLines(controls::gridlines::Both);
    // The starting width is kept because FillGrid works out the name column from it each time. The
    // 260 is the two value columns of 130 each, so a control 600 wide leaves 340 for the names.
    startWidth_ = Item(IDC_CMP_GRID)->GetClientSize().GetWidth();
    if (startWidth_ - 260 >= 0) grid_->SetColumnWidth(0, startWidth_ - 260);
    grid_->SetColumnWidth(1, 130);
    grid_->SetColumnWidth(2, 130);
    grid_->SetItemText(0, 0, "Name");
    grid_->SetItemText(0, 1, "Value 1");
    grid_->SetItemText(0, 2, "Value 2");
    // Tested once, on opening: the "Read online" buttons do not follow a later connect or
    // disconnect.
    const bool online = qd_.IsConnected() && !qd_.IsOffline();
    EnableItem(IDC_CMP_ONLINE1, online);
    EnableItem(IDC_CMP_ONLINE2, online);
    OnCommand(IDC_CMP_BROWSE1, Notify::Clicked, [this] { Browse(IDC_CMP_FILE1); });
    OnCommand(IDC_CMP_BROWSE2, Notify::Clicked, [this] { Browse(IDC_CMP_FILE2); });
    OnCommand(IDC_CMP_ONLINE1, Notify::Clicked, [this] { ReadOnline(IDC_CMP_FILE1); });
    OnCommand(IDC_CMP_ONLINE2, Notify::Clicked, [this] { ReadOnline(IDC_CMP_FILE2); });
    OnCommand(IDC_CMP_REFRESH, Notify::Clicked, [this] { Compare(); });
    OnCommand(IDC_CMP_EXPORT, Notify::Clicked, [this] { Export(); });
    OnCommand(IDC_CMP_OK, Notify::Clicked, [this] { EndDialog(platform::IDOK); });
    OnMessageId(controls::WM_NOTIFY, [this](uintptr_t, intptr_t lParam) -> intptr_t {
        const auto* header = reinterpret_cast<const controls::NotifyHeader*>(lParam);
        // The header is cast to the larger grid notification only after its code has shown which
        // kind it is; other notifications pass unread.
        if (header != nullptr && header->code == controls::gridnotify::SelChanged)
            ShowDetails(static_cast<const controls::GridNotify*>(header)->row);
        return 0;
    });
    return true;
}

void CDlgParamsCompare::OnDestroy() {
    // Only the files this dialog made go; a user's "~notes.xml" stays.
    std::error_code ec;
    // The error_code form does not throw, so a file that is already gone or cannot be removed does
    // not stop the others or the closing of the window.
    for (const auto& [edit, file] : ownTemps_) std::filesystem::remove(file, ec);
    ownTemps_.clear();
    onlineText_.clear();
    Dialog::OnDestroy();
}

// An edit holds either a path or the caption ReadOnline put there. Only text equal to that caption
// leads to the temporary file; once the user changes a single character it is taken as a path. The
// at() relies on every caption having a file in ownTemps_, which is why both are dropped together.
std::filesystem::path CDlgParamsCompare::PathOf(int edit) const {
    const std::string text = GetItemText(edit);
    const auto shown = onlineText_.find(edit);
    if (shown != onlineText_.end() && shown->second == text) return ownTemps_.at(edit);
    return text;
}

// Forgets the caption first and then the file, so no caption is left without its file. An edit
// that never had an online reading passes through unchanged.
void CDlgParamsCompare::DropOnline(int edit) {
    onlineText_.erase(edit);
    const auto own = ownTemps_.find(edit);
    if (own == ownTemps_.end()) return;
    std::error_code ec;
    std::filesystem::remove(own->second, ec);
    ownTemps_.erase(own);
}

// Gathers the vocabularies the connection window knows, for the comparison to choose from. When
// none can be listed the result is empty and the comparison still runs.
std::vector<VocabularyFile> CDlgParamsCompare::KnownVocabularies() {
    std::vector<VocabularyFile> out;
    foundation::CXmlDocument list;
    if (qd_.ConnectionWindow().GetVocabularyList(list) <= 0) return out;
    for (const foundation::CXmlNode* item : list.Root().Children()) {
        VocabularyFile v;
        v.sw = item->GetAttributeInt("sw", 0);
        v.swVer = item->GetAttributeInt("sw_ver", 0);
        v.build = item->GetAttributeInt("build", 0);
        v.hw = item->GetAttribute("hw");
        v.file = drive::GetXmlFilePath(*item);
        out.push_back(std::move(v));
    }
    return out;
}

void CDlgParamsCompare::Compare() {
    // The old result goes before anything can return early, so an empty edit or a failed
    // comparison never leaves earlier differences to be shown or exported. One row remains in the
    // grid, the heading.
    result_ = CompareResult{};
    if (grid_) grid_->SetRowCount(1);
    SetItemText(IDC_CMP_DETAILS, "");
    const std::filesystem::path path1 = PathOf(IDC_CMP_FILE1);
    const std::filesystem::path path2 = PathOf(IDC_CMP_FILE2);
    if (path1.empty() || path2.empty()) return;
    result_ = CompareParameterFiles(path1, path2, KnownVocabularies());
    if (!result_.message.empty()) {
        const std::string message = result_.message;
        // With a message the differences are not used: emptying them before the box appears makes
        // ShowDetails and Export do nothing.
        result_.diffs.clear();
        Tell(message);
        return;
    }
    FillGrid();
    if (result_.diffs.empty()) Tell("The parameters are identical");
}

void CDlgParamsCompare::FillGrid() {
    if (!grid_) return;
    grid_->SetRowCount(static_cast<int>(result_.diffs.size()) + 1);
    int width = startWidth_ - grid_->GetColumnWidth(1) - grid_->GetColumnWidth(2);
    // Asked after the row count is set, as the height depends on it. When the rows need a vertical
    // scroll bar, its width comes off the name column so that no horizontal bar is needed: 600 -
    // 130 - 130 gives 340, and a bar of 17 leaves 323. Starting from startWidth_ keeps this from
    // adding up over repeated comparisons.
    if (grid_->GetVirtualHeight() > Item(IDC_CMP_GRID)->GetClientSize().GetHeight())
        width -= wxSystemSettings::GetMetric(wxSYS_VSCROLL_X);
    if (width > 0) grid_->SetColumnWidth(0, width);
    for (size_t i = 0; i < result_.diffs.size(); ++i) {
        const ParamDiff& d = result_.diffs[i];
        const int row = static_cast<int>(i) + 1;
        grid_->SetItemText(row, 0, d.title);
        grid_->SetItemText(row, 1, d.value1);
        grid_->SetItemText(row, 2, d.value2);
        const DiffCellLook looks[3] = {NameCellLook(d), ValueCellLook(d, 1), ValueCellLook(d, 2)};
        for (int c = 0; c < 3; ++c) {
            controls::CGridCellBase* cell = grid_->GetCell(row, c);
            if (cell == nullptr) continue;
            cell->SetTipText(looks[c].tip);
            // A background of 0 means that the look asks for no colour, so black cannot be
            // requested this way.
            if (looks[c].background != 0) cell->SetBackClr(FromRgb(looks[c].background));
        }
    }
    grid_->Refresh();
}

void CDlgParamsCompare::ShowDetails(int row) {
    // Row 0 is the heading, so row 3 shows diffs[2]. The upper limit also covers a selection
    // change arriving while Compare has emptied the result but the grid still has its old rows.
    if (row < 1 || static_cast<size_t>(row) > result_.diffs.size()) return;
    SetItemText(IDC_CMP_DETAILS, DiffDetails(result_.diffs[static_cast<size_t>(row) - 1]));
}

void CDlgParamsCompare::Browse(int edit) {
    platform::ui::FileDialogSpec spec;
    spec.title = "Parameters file";
    spec.filter = "Parameters file (*.xml)|*.xml";
    spec.defaultExtension = "xml";
    // The count comes first because operator[] would otherwise add an empty caption for this edit.
    // For an online reading the current path is left empty, so the file dialog starts in the
    // parameter folder and does not offer the temporary file.
    const bool online = onlineText_.count(edit) != 0 && onlineText_[edit] == GetItemText(edit);
    const std::filesystem::path current = online ? std::filesystem::path() : PathOf(edit);
    spec.initial = current.empty()
                       ? qd_.ParameterFolder() / (std::string(foundation::kProgramName) + "Parameters.xml")
                       : current;
    const std::optional<std::filesystem::path> chosen = platform::ui::ChooseFileToOpen(Wx(), spec);
    // Cancelling leaves the edit, its online reading and the shown comparison as they were.
    if (!chosen) return;
    qd_.SetParameterFolder(chosen->parent_path());
    // What "Read online" read for this edit is no longer shown: its file goes.
    DropOnline(edit);
    SetItemText(edit, chosen->string());
    Compare();
}

void CDlgParamsCompare::ReadOnline(int edit) {
    // Each edit gets one temporary file, made at its first online reading and written again by
    // later ones. It is recorded in ownTemps_ at once, so that it is removed on closing even if
    // the reading fails.
    if (ownTemps_.count(edit) == 0) {
        std::error_code ec;
        const std::filesystem::path folder = platform::PrivateTempFolder();
        std::filesystem::create_directories(folder, ec);
        std::filesystem::path made;
        if (const int error = platform::MakeUniqueFile(folder, "~qd", ".xml", made); error != 0) {
            drive::ShowSystemErrorBox("Error opening file " + (folder / "~qdXXXXXX.xml").string(), error, "",
                                      "");
            return;
        }
        ownTemps_[edit] = made;
    }
    // A copy, not a reference into the map: OnDestroy may clear ownTemps_ while the drive is still
    // being read.
    const std::filesystem::path file = ownTemps_[edit];
    // The whole drive is read off the window thread: a drive that stops answering costs one
    // time-out (the export then tells it), and the dialog keeps painting meanwhile.
    std::vector<std::string> readErrors;
    // Starts as a failure, so a call that never gets to the export is not taken for a finished
    // one.
    int rc = drive::kParamFileWriteFailed;
    drive::ui::DriveCall(qd_, Wx()).Busy("Save parameters file: reading the drive...").Run([&] {
        rc = qd_.ExportParametersFile(file, drive::kParamSaveXml, true, false, &readErrors);
        return 0;
    });
    // The dialog can be closed during the reading; from then on its edits and grid must not be
    // touched.
    if (!IsAlive()) return;
    if (!readErrors.empty()) {
        if (qd_.Hooks().showErrorsReport) {
            qd_.Hooks().showErrorsReport("Read errors:", readErrors);
        } else {
            std::string text = "Read errors:";
            for (const std::string& line : readErrors) text += "\n" + line;
            platform::Prompts().MessageBox(text, foundation::kProgramName,
                                           platform::MB_OK | platform::MB_ICONWARNING);
        }
    }
    // A reading with some errors is still compared, after they have been listed. Any other outcome
    // leaves the edit and its caption unchanged.
    if (rc != drive::kParamFileDone && rc != drive::kParamFileReadErrors) return;
    // The edit names what the user chose: the drive, read now.
    const platform::LocalTime now = platform::LocalNow();
    char when[32];
    std::snprintf(when, sizeof when, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    // Appended, not literal + temporary (g++ 12 warns falsely on that form).
    std::string shown = "Drive";
    if (!qd_.State().description.empty()) {
        shown += ' ';
        shown += qd_.State().description;
    }
    shown += ", read online at ";
    shown += when;
    // The stored caption and the edit text must be identical, and both set before Compare, or
    // PathOf would take the caption for a file name. The time, such as 09:05:07, tells the user
    // which reading is shown.
    onlineText_[edit] = shown;
    SetItemText(edit, shown);
    Compare();
}

// Writes the differences of the last comparison as text. Cancelling either dialog stops the
// export, but the format and order are remembered as soon as the first one is confirmed, even if
// no target file is chosen.
void CDlgParamsCompare::Export() {
    if (result_.diffs.empty()) return;
    const std::vector<ExportTemplate> templates = LoadExportTemplates(TemplateFolders());
    drive::CDriveSettings& settings = qd_.Settings();
    CDlgParamTempSel choose(templates, settings.CmpFormat, settings.CmpSort);
    if (choose.DoModal(Wx()) != platform::IDOK) return;
    // The setting is unsigned, so a missing selection of -1 is stored as 0, the first template;
    // the index used below falls back the same way.
    settings.CmpFormat = static_cast<uint8_t>(std::max(choose.Index(), 0));
    settings.CmpSort = static_cast<uint8_t>(choose.Sort());
    const size_t index = choose.Index() >= 0 && static_cast<size_t>(choose.Index()) < templates.size()
                             ? static_cast<size_t>(choose.Index())
                             : 0;

    platform::ui::FileDialogSpec spec;
    spec.title = "Differences file";
    spec.filter = "Text file (*.txt)|*.txt";
    spec.defaultExtension = "txt";
    spec.confirmOverwrite = false;  // asked below, through the program's own question
    const std::filesystem::path file1 = PathOf(IDC_CMP_FILE1);
    // A File 1 that was read online lies in the temporary folder, which is no place to propose for
    // the result. The parameter folder is offered then, and also for an empty edit or a tilde
    // name; otherwise Diff.txt is proposed next to File 1.
    const bool ownFile = ownTemps_.count(IDC_CMP_FILE1) != 0 && ownTemps_[IDC_CMP_FILE1] == file1;
    spec.initial =
        (file1.empty() || ownFile || IsTildeName(file1) ? qd_.ParameterFolder() : file1.parent_path()) /
        "Diff.txt";
    const std::optional<std::filesystem::path> target = platform::ui::ChooseFileToSave(Wx(), spec);
    if (!target) return;

    // The names are the texts of the edits, so an online side appears in the export under its
    // caption and not under its temporary path.
    ExportNames names;
    names.file1 = GetItemText(IDC_CMP_FILE1);
    names.file2 = GetItemText(IDC_CMP_FILE2);
    names.vocabulary1 = result_.vocabulary1.string();
    names.vocabulary2 = result_.vocabulary2.string();
    SaveExport(*target,
               ExportDifferences(templates[index], result_.diffs, choose.Sort(), result_.preferred, names));
}

// Returns false both when the user declines to replace the file and when writing fails. A failure
// is told here, so the caller need not report it again.
bool CDlgParamsCompare::SaveExport(const std::filesystem::path& target, const std::string& text) {
    std::error_code ec;
    if (std::filesystem::exists(target, ec) &&
        platform::Prompts().MessageBox(target.string() + " already exists.\nDo you want to replace it?",
                                       "Differences file",
                                       platform::MB_YESNO | platform::MB_ICONWARNING) != platform::IDYES)
        return false;
    platform::AtomicFileWriter writer;
    // The steps run in this order and stop at the first that fails. The error code is fetched
    // before Abort, so that the cleanup cannot change what is reported.
    if (!writer.Open(target) || !writer.Write(text) || !writer.Commit()) {
        const int code = writer.ErrorCode();
        writer.Abort();
        drive::ShowSystemErrorBox("Error opening file " + target.string(), code, "", "");
        return false;
    }
    return true;
}

}  // namespace config
