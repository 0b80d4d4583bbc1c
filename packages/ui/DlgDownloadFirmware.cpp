/*
 * Lists the firmware products known for a drive and serves as the view of the download logic.
 * Refresh gathers the entries and the flash state on a worker; SetEntries and ShowDriveInfo then
 * show them from the window thread. The download button passes the selected entry to logic_,
 * progress arrives as window messages that are forwarded to it, and the view methods at the end
 * change the controls. logic_ exists only from OnInitDialog to the destructor, so its users check
 * it for null. A row number in the list is also an index into entries_.
 */
#include "packages/ui/DlgDownloadFirmware.h"

#include <algorithm>

#include <wx/gauge.h>
#include <wx/listctrl.h>

#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "engine/Vocabolario.h"
#include "foundation/MessageIds.h"
#include "foundation/ProgramFolders.h"
#include "foundation/ProgramSwitches.h"
#include "foundation/XmlDocument.h"
#include "platform/Prompt.h"
#include "platform/ui/BusyWindow.h"

namespace packages::ui {

namespace {
using platform::ui::ControlKind;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace style = platform::ui::style;

// FillList shows entries of this role in blue, unless they are incompatible.
constexpr int kBootRole = 2;
constexpr const char* kRefreshBusyText = "Reading the drive's firmware...";
constexpr const char* kFlashStateCell = "fw_flash_state";

// The item's title in the drive's vocabulary; its name when it has none.
std::string CellTitle(drive::CQd& qd, const std::string& name) {
    engine::CVocabolario* vocabulary = nullptr;
    // A failed call, a missing vocabulary, an unknown item and an empty title all end in the plain
    // name.
    if (qd.GetNodeVocabulary(&vocabulary) == 0 && vocabulary != nullptr)
        if (const engine::VocabularyItem* item = vocabulary->FindItemByName(name);
            item && !item->title.empty())
            return item->title;
    return name;
}

// Worker side: reads the flash state and words its line (the item's title, or the read's error as
// the drive tells it); empty when the drive has no such item.
std::string ReadFlashStateLine(drive::CQd& qd) {
    uint32_t state = 0;
    const int rc = qd.ReadCell(kFlashStateCell, &state);
    if (rc == 0)
        return FirmwareStateLine(CellTitle(qd, kFlashStateCell), state, qd.Description().firmwareStatus);
    // This one code gives no line at all; other errors are worded below and shown to the user.
    if (rc == -303) return {};
    // The text of the last error comes first; the text looked up by code only fills in when that
    // is empty.
    std::string error = qd.LastErrorText();
    if (error.empty()) error = qd.GetCellErrorText(rc);
    return "Firmware state read error: = " + error;
}

// The drive's key search cells, asked on the refresh's worker.
class QdKeyCells : public CCompatKeyCells {
  public:
    // Holds a reference only, so the object must not outlive the drive; Refresh creates it on the
    // worker's stack.
    explicit QdKeyCells(drive::CQd& qd) : qd_(qd) {}
    bool HasCell(const std::string& name) override {
        engine::CVocabolario* vocabulary = nullptr;
        // Looks the name up in the vocabulary without reading the cell itself. When the vocabulary
        // cannot be had, the cell counts as absent.
        return qd_.GetNodeVocabulary(&vocabulary) == 0 && vocabulary != nullptr &&
               vocabulary->FindItemByName(name) != nullptr;
    }
    int WriteCell(const std::string& name, uint32_t value) override { return qd_.WriteCell(name, value); }
    int ReadCell(const std::string& name, uint32_t* value) override { return qd_.ReadCell(name, value); }

  private:
    drive::CQd& qd_;
};

// The list, refresh, details, system information and user firmware buttons: disabled while the
// engine's download runs. Close stays: it asks before it stops a download.
constexpr int kLockedIds[] = {IDC_FWDL_LIST, IDC_FWDL_REFRESH, IDC_FWDL_DETAILS, IDC_FWDL_SYSINFO,
                              IDC_FWDL_USER_FIRMWARE};
}  // namespace

CdlgDownloadFirmware::CdlgDownloadFirmware(drive::CQd& qd, int)
    : Dialog({kDownloadCaption,
              DluRect{0, 0, 360, 236},
              {{IDC_FWDL_DRIVE_INFO, ControlKind::Static, "", 0, DluRect{7, 7, 346, 36}},
               {IDC_FWDL_LIST, ControlKind::ListView, "", style::SingleSel | style::Border,
                DluRect{7, 46, 346, 110}},
               {IDC_FWDL_STATUS, ControlKind::Static, "", 0, DluRect{7, 160, 346, 16}},
               {IDC_FWDL_PROGRESS, ControlKind::Progress, "", style::Hidden, DluRect{7, 178, 346, 10}},
               {IDC_FWDL_DOWNLOAD, ControlKind::DefaultButton, "Download", 0, DluRect{7, 194, 60, 14}},
               {IDC_FWDL_REFRESH, ControlKind::Button, "Refresh", 0, DluRect{71, 194, 60, 14}},
               {IDC_FWDL_DETAILS, ControlKind::Button, "Product details", style::Disabled,
                DluRect{135, 194, 70, 14}},
               {IDC_FWDL_SYSINFO, ControlKind::Button, "System information", 0, DluRect{209, 194, 80, 14}},
               {IDC_FWDL_USER_FIRMWARE, ControlKind::Button, "User firmware", 0, DluRect{7, 214, 60, 14}},
               {IDC_FWDL_HELP, ControlKind::Button, "Help", 0, DluRect{229, 214, 60, 14}},
               {platform::IDCANCEL, ControlKind::Button, "Close", 0, DluRect{293, 214, 60, 14}}}}),
      qd_(qd),
      drive_(qd) {
    // Lets the drive side run long work behind a busy window. The lambda given to RunBusy holds
    // result and work by reference, so it depends on RunBusy returning only after the work has
    // ended.
    drive_.busy = [this](const std::string& text, std::function<int()> work) {
        int result = 0;
        platform::ui::RunBusy(Wx(), text, [&] { result = work(); });
        return result;
    };
    OnCommand(IDC_FWDL_DOWNLOAD, Notify::Clicked, [this] { OnDownloadButton(); });
    OnCommand(IDC_FWDL_REFRESH, Notify::Clicked, [this] { Refresh(); });
    OnCommand(IDC_FWDL_DETAILS, Notify::Clicked, [this] {
        const int row = SelectedRow();
        // The button can be enabled without a selection, since EnableControls(true) switches on
        // the whole locked group.
        if (row < 0) {
            platform::Prompts().MessageBox("Please select a product", kDownloadCaption,
                                           platform::MB_ICONINFORMATION);
            return;
        }
        if (showDetails) showDetails(*this, entries_[static_cast<size_t>(row)]);
    });
    OnCommand(IDC_FWDL_SYSINFO, Notify::Clicked, [this] { qd_.ShowSystemInfo(Handle()); });
    OnCommand(IDC_FWDL_USER_FIRMWARE, Notify::Clicked, [this] {
        if (showUserFirmware) showUserFirmware(*this, qd_);
    });
    OnCommand(IDC_FWDL_HELP, Notify::Clicked, [this] {
        if (showHelp) showHelp(DeviceHelpTopic(qd_));
    });
    // Progress of the download and of the installation reaches the logic through these two
    // messages. One that arrives while there is no logic is answered with 1.
    OnMessageId(foundation::kFirmwareDownloadMessage, [this](uintptr_t state, intptr_t value) {
        return logic_ ? logic_->OnDownloadProgress(state, value) : 1;
    });
    OnMessageId(foundation::kFirmwareInstallMessage, [this](uintptr_t state, intptr_t value) {
        return logic_ ? logic_->OnInstallProgress(state, value) : 1;
    });
}

CdlgDownloadFirmware::~CdlgDownloadFirmware() {
    // The workers use the request and the drive side: they stop and are joined first.
    logic_.reset();
}

std::string CdlgDownloadFirmware::DeviceHelpTopic(const drive::CQd& qd) {
    return qd.Identity().fwUpdateApplies ? kFirmwareUpdateHelpTopic : kFirmwareDownloadHelpTopic;
}

bool CdlgDownloadFirmware::OnInitDialog() {
    // What the program decided at start-up: its debug mode, the user's "don't show again" of the
    // firmware feature warning (program settings) and its own version.
    CFirmwareDownloadOptions options;
    options.debug = foundation::g_DebugMode;
    options.featureWarningOff = qd_.Settings().DontDisplayConnect != 0;
    options.programVersion = qd_.ProgramVersion();
    Wx()->Bind(wxEVT_HELP, [](wxHelpEvent&) {
        if (showHelp) showHelp(kProgramFirmwareHelpTopic);
    });
    // Created here because it is given the window handle, and before Refresh, so that the buttons
    // have their logic once the list is filled. It keeps to drive_ and this dialog, which is why
    // the destructor releases it before the members go.
    logic_ =
        std::make_unique<CFirmwareDownloadLogic>(drive_, *this, Handle(), platform::SystemClock(), options);
    // The columns are added before Refresh, because FillList writes into columns 1 and 2.
    if (auto* list = ItemAs<wxListCtrl>(IDC_FWDL_LIST)) {
        list->InsertColumn(0, "Description", wxLIST_FORMAT_LEFT, 256);
        list->InsertColumn(1, "Product", wxLIST_FORMAT_LEFT, 55);
        list->InsertColumn(2, "Version", wxLIST_FORMAT_LEFT, 105);
        list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& event) {
            const long row = event.GetIndex();
            // The row is checked against entries_ because the event carries only a number. A valid
            // one shows the entry's info in the status line and enables the details button, which
            // FillList disables again on the next fill.
            if (row >= 0 && static_cast<size_t>(row) < entries_.size()) {
                SetStatus(entries_[static_cast<size_t>(row)].info);
                EnableItem(IDC_FWDL_DETAILS, true);
            }
        });
    }
    Refresh();
    return true;
}

// The worker fills only the local variables. entries_ and the controls are changed after Run has
// returned, back on the window thread.
void CdlgDownloadFirmware::Refresh() {
    // Nothing to list without a drive.
    if (!qd_.IsConnected()) {
        SetEntries({});
        ShowDriveInfo({});
        return;
    }
    // The identity, the index, the device's keys and the flash state come from the drive: off the
    // window thread.
    std::vector<CFirmwareEntry> entries;
    std::string stateLine;
    drive::ui::DriveCall(qd_, Wx()).Busy(kRefreshBusyText).Run([&] {
        drive::CQdCompatDrive compat(qd_);
        // An empty result means that the drive was browsed successfully; anything else makes the
        // key cells null below.
        const bool refreshed = qd_.Checker().Refresh(&compat).empty();
        foundation::CXmlDocument index;
        // Without any entry in the index, entries stays empty and the list is cleared.
        if (qd_.ConnectionWindow().GetVocabularyList(index) > 0) {
            // A drive that could not be browsed is not asked for its keys either.
            QdKeyCells cells(qd_);
            entries = ListFirmwareEntries(
                index, static_cast<int32_t>(qd_.State().hw), qd_.Checker(),
                [](const foundation::CXmlNode& e) { return drive::VocabularyEntryFile(e); },
                refreshed ? &cells : nullptr);
        }
        // Read even when the index gave nothing, so the drive information can still show the flash
        // state. A read error is already worded in the line, and the work itself reports 0.
        stateLine = ReadFlashStateLine(qd_);
        return 0;
    });
    SetEntries(std::move(entries));
    ShowDriveInfo(stateLine);
}

// Builds up to three lines: the description, the version text and the flash state. The last two
// are left out when empty, so no blank line appears for them.
void CdlgDownloadFirmware::ShowDriveInfo(const std::string& stateLine) {
    driveInfo_ = qd_.State().description;
    if (!qd_.State().versionText.empty()) driveInfo_ += "\r\n" + qd_.State().versionText;
    if (!stateLine.empty()) driveInfo_ += "\r\n" + stateLine;
    SetItemText(IDC_FWDL_DRIVE_INFO, driveInfo_);
}

// Replaces the entries and the rows together; a change to entries_ alone would make the selected
// row point to the wrong product.
void CdlgDownloadFirmware::SetEntries(std::vector<CFirmwareEntry> entries) {
    entries_ = std::move(entries);
    FillList();
}

void CdlgDownloadFirmware::FillList() {
    auto* list = ItemAs<wxListCtrl>(IDC_FWDL_LIST);
    if (!list) return;
    // Freeze and Thaw keep the list from being redrawn for each row.
    list->Freeze();
    list->DeleteAllItems();
    for (size_t i = 0; i < entries_.size(); ++i) {
        const CFirmwareEntry& e = entries_[i];
        // Rows are inserted at the index of their entry, which the selection handler and the
        // buttons rely on.
        const long at = list->InsertItem(static_cast<long>(i), wxString::FromUTF8(e.description));
        list->SetItem(at, 1, wxString::FromUTF8(e.product));
        list->SetItem(at, 2, wxString::FromUTF8(e.version));
        // Incompatibility is tested first: a prerelease that does not suit the drive is grey, not
        // blue.
        if (!e.incompatibility.empty())
            list->SetItemTextColour(at, wxColour(128, 128, 128));
        else if (e.role == kBootRole || e.prerelease)
            list->SetItemTextColour(at, wxColour(0, 0, 255));
    }
    list->Thaw();
    // The refill removed the selection, so there is no product to show details of.
    EnableItem(IDC_FWDL_DETAILS, false);
}

int CdlgDownloadFirmware::SelectedRow() const {
    auto* list = ItemAs<wxListCtrl>(IDC_FWDL_LIST);
    // GetNextItem gives -1 when no row is selected, the same value as for a missing list.
    return list ? static_cast<int>(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) : -1;
}

void CdlgDownloadFirmware::SelectRow(int row) {
    if (auto* list = ItemAs<wxListCtrl>(IDC_FWDL_LIST))
        list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

void CdlgDownloadFirmware::OnDownloadButton() {
    if (!logic_) return;
    // The same button starts and stops a download: while one is running, a click asks the logic to
    // abort and the selection is not looked at.
    if (logic_->Running()) {
        logic_->OnAbort();
        return;
    }
    const int row = SelectedRow();
    // Without a valid row the logic gets null and has to deal with it. Otherwise the pointer leads
    // into entries_ and holds only until SetEntries replaces the vector.
    logic_->OnDownload(row >= 0 && static_cast<size_t>(row) < entries_.size()
                           ? &entries_[static_cast<size_t>(row)]
                           : nullptr);
}

// Leaves the decision to the logic, which can end the dialog through Close. Before the logic
// exists there is no download to ask about, and the dialog closes directly.
void CdlgDownloadFirmware::OnCancel() {
    // The title bar, Close and Escape alike.
    if (logic_)
        logic_->OnClose();
    else
        Close(platform::IDCANCEL);
}

// ---- the view --------------------------------------------------------------------------------------

void CdlgDownloadFirmware::SetStatus(const std::string& text) {
    SetItemText(IDC_FWDL_STATUS, text);
}

void CdlgDownloadFirmware::ShowBar(bool show) {
    ShowItem(IDC_FWDL_PROGRESS, show);
}

void CdlgDownloadFirmware::SetRange(int low, int high) {
    low_ = low;
    // The gauge counts from 0, so low_ is kept and subtracted in SetPosition. A range of 100 to
    // 300 gives a gauge of 200. The minimum of 1 covers equal or reversed limits.
    if (auto* gauge = ItemAs<wxGauge>(IDC_FWDL_PROGRESS)) gauge->SetRange(std::max(1, high - low));
}

void CdlgDownloadFirmware::SetPosition(int position) {
    if (auto* gauge = ItemAs<wxGauge>(IDC_FWDL_PROGRESS))
        gauge->SetValue(std::clamp(position - low_, 0, gauge->GetRange()));
}

void CdlgDownloadFirmware::SetButton(const std::string& text, bool enabled) {
    SetItemText(IDC_FWDL_DOWNLOAD, text);
    EnableItem(IDC_FWDL_DOWNLOAD, enabled);
}

// Switches the download button along with the locked group; a later SetButton can set that
// button's state on its own.
void CdlgDownloadFirmware::EnableControls(bool enable) {
    for (int id : kLockedIds) EnableItem(id, enable);
    EnableItem(IDC_FWDL_DOWNLOAD, enable);
}

void CdlgDownloadFirmware::Close(int code) {
    // EndDialog belongs to a modal run; in a dialog that is not modal the call does nothing.
    if (IsModal()) EndDialog(code);
}

}  // namespace packages::ui
