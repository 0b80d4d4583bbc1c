#include "app/MainFrame.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <set>

#include <wx/accel.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/icon.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "app/AboutDlg.h"
#include "app/CommStatusDlg.h"
#include "app/ConfigurationFiles.h"
#include "app/DlgConnectOnline.h"
#include "app/DlgConnectRetry.h"
#include "app/DlgDiagHistory.h"
#include "app/DlgDriveErrors.h"
#include "app/DlgMaintenanceWindows.h"
#include "app/HelpTopics.h"
#include "app/MainDlg.h"
#include "app/MessageDialogs.h"
#include "app/Startup.h"
#include "app/ToolWindows.h"
#include "config/BusSettings.h"
#include "controls/SizingControlBarDock.h"
#include "drive/FirmwareUpdate.h"
#include "drive/Qd.h"
#include "drive/SettingsFile.h"
#include "drive/ui/DriveCall.h"
#include "engine/BridgeChannelDriver.h"
#include "engine/EngineCodes.h"
#include "engine/Main.h"
#include "foundation/MessageIds.h"
#include "foundation/ProgramFolders.h"
#include "foundation/ProgramSwitches.h"
#include "foundation/XmlDocument.h"
#include "packages/ArchiveDialog.h"
#include "packages/ui/ArchivioDlg.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "platform/ui/BusyWindow.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Gui.h"
#include "platform/ui/Images.h"
#include "platform/ui/TopWindows.h"
#include "platform/ui/WxPrompts.h"

namespace app {
namespace {

using controls::CSizingControlBar;

CMainFrame* g_frame = nullptr;

constexpr unsigned kLockTimer = 1;
constexpr unsigned kLockPeriodMs = 250;
// WM_COMMAND of the drive setup sheet's help button.
constexpr int kDriveSetupHelpButton = 1673;

bool ReadLockKey(LockKey key) {
    switch (key) {
        case LockKey::Caps:
            return wxGetKeyState(WXK_CAPITAL);
        case LockKey::Num:
            return wxGetKeyState(WXK_NUMLOCK);
        case LockKey::Scroll:
            return wxGetKeyState(WXK_SCROLL);
    }
    return false;
}

wxIcon IconOf(int id) {
    wxIcon icon;
    const wxBitmap picture = platform::ui::LoadImageResource(id);
    if (picture.IsOk()) icon.CopyFromBitmap(picture);
    return icon;
}

}  // namespace

drive::ParamFileSaveChooser ParamFileChooserFor(wxWindow* parent) {
    return [parent](const drive::ParamFileSaveSpec& spec, int* filterIndex) {
        platform::ui::FileDialogSpec dialog;
        dialog.title = spec.title;
        dialog.filter = spec.filter;
        dialog.defaultExtension = spec.defaultExtension;
        dialog.initial =
            spec.folder.empty() ? std::filesystem::path(spec.defaultName) : spec.folder / spec.defaultName;
        dialog.confirmOverwrite = true;
        // In front of the window that asked for it; the frame when it did not say.
        wxWindow* asker = platform::ui::WindowOf(spec.parent);
        std::optional<std::filesystem::path> file =
            platform::ui::ChooseFileToSave(asker != nullptr ? asker : parent, dialog);
        // The dialog tells the chosen type by the name it gives: a plain parameters file ends in ".txt".
        if (filterIndex != nullptr) *filterIndex = file && file->extension() == ".txt" ? 1 : 0;
        return file;
    };
}

std::string GoOnlineExportErrorText(int code, const std::string& driveTitle, const std::string& tempFile) {
    const char* why = "no further details";
    switch (code) {
        case 4097:
            why = "Load file error";
            break;
        case 4098:
            why = "Unknown file type";
            break;
        case 4099:
            why = "Not found motor";
            break;
        case 4100:
            why = "Missing motor";
            break;
        case 4112:
            why = "Upload error";
            break;
        case 4113:
            why = "motor GUID conversion failed";
            break;
        case 4117:
            why = "Operation has been canceled by user or some error(s) occurs";
            break;
        default:
            break;
    }
    char number[32];
    std::snprintf(number, sizeof number, "0x%X", static_cast<unsigned>(code));
    return "Some error(s) occurs. Configuration parameters may be not valid for " + driveTitle +
           ".\n\nerror n." + number + ": " + why + "\nDriveSave return = " + std::to_string(code) +
           "; temp file name = " + tempFile;
}

bool RunDiagnosticGesture(engine::CMain* engine, bool control, bool shift) {
    if (!control || engine == nullptr) return false;
    engine->LogCyclicGroups(shift ? 100 : 0);
    return true;
}

// ---------------------------------------------------------------- CMyTabCtrl

void CMyTabCtrl::Setup(CMainFrame* frame, const std::vector<std::pair<std::string, wxWindow*>>& pages) {
    frame_ = frame;
    DeleteAllItems();
    pages_.clear();
    mainTab_ = busTab_ = programTab_ = -1;
    for (const auto& [title, window] : pages) {
        const int index = InsertItem(GetItemCount(), title);
        pages_.push_back(window);
        if (title == "Main") mainTab_ = index;
        if (title == "Bus") busTab_ = index;
        if (title == "Program") programTab_ = index;
        if (window != nullptr) window->Hide();
    }
    selChanging = [this] { return OnSelChanging(); };
    selChange = [this] { OnSelChange(); };
    PlacePages();
    if (mainTab_ >= 0) {
        SetCurSel(mainTab_);
        previous_ = mainTab_;
        if (wxWindow* page = Page(mainTab_)) page->Show();
    }
    if (!sizeBound_) {
        sizeBound_ = true;
        Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
            event.Skip();
            PlacePages();
        });
    }
}

void CMyTabCtrl::Clear() {
    DeleteAllItems();
    pages_.clear();
    mainTab_ = busTab_ = programTab_ = previous_ = -1;
}

wxWindow* CMyTabCtrl::Page(int index) const {
    return index >= 0 && index < static_cast<int>(pages_.size()) ? pages_[index] : nullptr;
}

void CMyTabCtrl::PlacePages() {
    const wxSize size = GetClientSize();
    const int header = StripHeight();
    for (wxWindow* page : pages_) {
        if (page != nullptr)
            page->SetSize(0, header + 1, std::max(size.x - 4, 0), std::max(size.y - header - 1, 0));
    }
}

int CMyTabCtrl::OnSelChanging() {
    if (frame_ != nullptr && frame_->pending != -1) {
        platform::ui::MessageBox("Please write or cancel data before of change page.", "Changed data",
                                 platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return -1;
    }
    previous_ = GetCurSel();
    return 0;
}

void CMyTabCtrl::OnSelChange() {
    if (wxWindow* old = Page(previous_)) old->Hide();
    if (wxWindow* page = Page(GetCurSel())) {
        page->Show();
        page->SetFocus();
    }
    previous_ = GetCurSel();
    if (frame_ != nullptr) frame_->UpdateMenuState();
}

// ---------------------------------------------------------------- CChildView

CChildView::CChildView(wxWindow* parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
               wxBORDER_STATIC | wxFULL_REPAINT_ON_RESIZE) {
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        if (tabs_ != nullptr) {
            const wxSize size = GetClientSize();
            tabs_->SetSize(0, 0, size.x + 1, size.y + 1);
        }
    });
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        event.Skip();
        if (tabs_ != nullptr) {
            if (wxWindow* page = tabs_->Page(tabs_->GetCurSel())) page->SetFocus();
        }
    });
}

bool CChildView::CreateTabs(CMainFrame* frame, const std::vector<std::pair<std::string, wxWindow*>>& pages) {
    if (tabs_ == nullptr) {
        tabs_ = new CMyTabCtrl();
        if (!tabs_->Create(this, IDC_PAGE_TABS, wxPoint(0, 0), wxSize(3000, 1500))) {
            delete tabs_;
            tabs_ = nullptr;
            return false;
        }
        const wxSize size = GetClientSize();
        tabs_->SetSize(0, 0, size.x + 1, size.y + 1);
    }
    for (const auto& page : pages) {
        if (page.second != nullptr) page.second->Reparent(tabs_);
    }
    tabs_->Setup(frame, pages);
    return true;
}

// ---------------------------------------------------------------- CMsgTabOut, CMsgBar

int CMsgTabOut::AddOutput(wxWindow* output, const std::string& title) {
    const int index = InsertItem(GetItemCount(), title);
    outputs_.insert(outputs_.begin() + index, output);
    if (output != nullptr) output->Show(GetCurSel() == index);
    if (!selChanging) {
        selChanging = [this] {
            if (wxWindow* current = Output(GetCurSel())) current->Hide();
            return 0;
        };
        selChange = [this] {
            if (wxWindow* current = Output(GetCurSel())) current->Show();
        };
        Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
            event.Skip();
            PlaceOutputs();
        });
    }
    PlaceOutputs();
    return index;
}

wxWindow* CMsgTabOut::Output(int index) const {
    return index >= 0 && index < static_cast<int>(outputs_.size()) ? outputs_[index] : nullptr;
}

void CMsgTabOut::PlaceOutputs() {
    const wxSize size = GetClientSize();
    for (wxWindow* output : outputs_) {
        if (output != nullptr) output->SetSize(0, 0, size.x, std::max(size.y - StripHeight() - 2, 0));
    }
}

bool CMsgBar::Create(wxWindow* parent, bool createTabs) {
    if (!CSizingControlBarCF::Create("Output", parent, IDC_MESSAGE_BAR, kDrawEdges | kSizeChild))
        return false;
    if (createTabs) {
        tabs_ = new CMsgTabOut();
        if (!tabs_->Create(this, IDC_MESSAGE_BAR)) {
            delete tabs_;
            tabs_ = nullptr;
        }
    }
    if (tabs_ == nullptr) {
        // A message bar without its output strip is no message bar.
        Destroy();
        return false;
    }
    Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() == this) created_ = false;
    });
    created_ = true;
    return true;
}

// ---------------------------------------------------------------- CMainFrame

namespace {

// ---- parameter file import ----
// The windows of a parameter file import or export: the wait window with its text and bar, the
// incomplete-file question, and the busy window that keeps them painted while the drive works.
class ParamImportWindows : public drive::CParamImportWindows {
  public:
    ParamImportWindows() = default;
    ~ParamImportWindows() override { ProgressClose(); }

    void ProgressOpen(const std::string& caption, const std::string& text) override {
        ProgressClose();
        progress_ = std::make_unique<CDlgOp>(caption);
        progress_->label = text;
        // In front of the window the user started the import from.
        if (!progress_->Create(platform::ui::PromptParent())) {
            progress_.reset();
            return;
        }
        // The import cannot be stopped halfway: a half-written drive is worse than a finished one.
        progress_->EnableItem(platform::IDCANCEL, false);
        text_ = text;
    }
    void ProgressText(const std::string& text) override {
        text_ = text;
        if (!Shown()) return;
        progress_->label = text;
        progress_->SetItemText(IDC_OP_LABEL, text);
        progress_->Wx()->Update();
    }
    void ProgressRange(int count) override {
        if (Shown())
            if (auto* bar = progress_->ItemAs<wxGauge>(IDC_OP_PROGRESS)) bar->SetRange(std::max(count, 1));
    }
    void ProgressPos(int position) override {
        if (!Shown()) return;
        if (auto* bar = progress_->ItemAs<wxGauge>(IDC_OP_PROGRESS))
            bar->SetValue(std::clamp(position, 0, bar->GetRange()));
        progress_->Wx()->Update();
    }
    void ProgressClose() override {
        if (progress_ && progress_->IsAlive()) progress_->DestroyWindow();
        progress_.reset();
        // The next file's waits say nothing of this one.
        text_.clear();
    }
    int AskMissing(const std::string& text, const std::string& caption,
                   const std::vector<std::string>& missing) override {
        std::string all = text;
        for (const std::string& line : missing) all += "\r\n" + line;
        CdlgMessageBox box(2);
        box.SetMessage(all, caption, false);
        return box.DoModal(Shown() ? progress_->Wx() : nullptr);
    }
    void RunLong(const std::function<void()>& work) override {
        // A file read or written by a worker (a comparison's read online) has no window to keep.
        if (!platform::ui::IsGuiThread()) {
            work();
            return;
        }
        // Shown only for a wait longer than a block's: the exchanges of a file come one block at
        // a time, and a window for each would flicker.
        platform::ui::RunBusy(Shown() ? progress_->Wx() : platform::ui::PromptParent(),
                              text_.empty() ? "Please wait..." : text_, work, drive::ui::kBusyAfter);
    }

  private:
    bool Shown() const { return progress_ && progress_->IsAlive(); }

    std::unique_ptr<CDlgOp> progress_;
    std::string text_;
};

// ---- device archive ----
// The archive dialog's side of the drive: the node's identity, its items read by name, the
// parameters exported from it, and the configuration files the program knows for its boot and
// firmware. The drive keeps no IEC program here.
class QdArchiveDrive : public packages::CArchiveDrive {
  public:
    explicit QdArchiveDrive(drive::CQd& qd) : qd_(qd) {}
    bool FindBestBoot(uint32_t hwCode, uint32_t bootCode, const packages::CNodeCompInfo& accept,
                      BootFile& found) override {
        const std::vector<BootFile> boots = AcceptedBoots(hwCode, bootCode, accept);
        if (boots.empty()) return false;
        found = boots.front();
        return true;
    }
    std::vector<BootFile> CompatibleBoots(uint32_t hwCode, uint32_t bootCode,
                                          const packages::CNodeCompInfo& accept) override {
        return AcceptedBoots(hwCode, bootCode, accept);
    }
    // The configuration files the program knows (none when the index cannot be had).
    std::vector<IndexedFile> IndexedFiles() override {
        foundation::CXmlDocument list;
        std::vector<IndexedFile> files;
        if (qd_.ConnectionWindow().GetVocabularyList(list) <= 0) return files;
        for (const foundation::CXmlNode* entry : list.Root().Children())
            files.push_back({static_cast<uint32_t>(entry->GetAttributeInt("hw", -1)),
                             static_cast<uint32_t>(entry->GetAttributeInt("sw", -1)),
                             static_cast<uint32_t>(entry->GetAttributeInt("sw_ver", -1)),
                             drive::VocabularyEntryFile(*entry), entry->GetAttributeInt("build", 0)});
        return files;
    }
    std::string IecEditorPath() override { return {}; }
    bool IsProgramLoaded() override { return false; }
    bool CompileIec() override { return false; }
    std::optional<LegacyIdentity> Legacy() override {
        // A drive without the identity records ("upload_comp_*") is known by its identification.
        uint32_t size = 0;
        if (qd_.GetCellInfo("upload_comp_fw", nullptr, &size, nullptr) == 0) return std::nullopt;
        const drive::CQd::CDriveState& state = qd_.State();
        LegacyIdentity identity;
        identity.hwCode = state.hw;
        identity.hwVersion = static_cast<uint32_t>(std::max(qd_.Identity().hardwareRevision, 0));
        identity.swCode = state.sw;
        identity.swVersion = state.swVer;
        identity.swBuild = state.build;
        identity.isFirmware = !state.bootOnly;
        return identity;
    }
    int UploadCell(const std::string& item, uint8_t* buffer, uint32_t& size) override {
        const int rc = qd_.UploadCell(item, buffer, size);
        if (rc < 0) return rc;
        size = static_cast<uint32_t>(rc);
        return 0;
    }
    bool LastUploadUnanswered() override { return qd_.LastAccessUnanswered(); }
    std::string DeviceName() override { return qd_.State().description; }
    // The configuration file of the firmware the drive runs: the index entry of its hardware,
    // software code and version.
    std::string FirmwarePath() override {
        const drive::CQd::CDriveState& state = qd_.State();
        if (state.bootOnly) return {};
        for (const IndexedFile& entry : IndexedFiles())
            if (entry.hw == state.hw && entry.sw == state.sw && entry.swVer == state.swVer)
                return entry.path.string();
        return {};
    }
    bool ExportParameters(const std::filesystem::path& file) override {
        const int rc = qd_.ExportParametersFile(file, drive::kParamExportXml, false, true);
        return rc == drive::kParamFileDone || rc == drive::kParamFileReadErrors;
    }

  private:
    std::vector<BootFile> AcceptedBoots(uint32_t hwCode, uint32_t bootCode,
                                        const packages::CNodeCompInfo& accept) {
        return packages::AcceptedBootFiles(IndexedFiles(), hwCode, bootCode, accept);
    }

    drive::CQd& qd_;
};

}  // namespace

// What the main dialog's commands need of the frame: its message bar, the command line's
// configuration and the program's name.
class CMainFrame::MainDlgSite : public CMainDlgCommandSite {
  public:
    explicit MainDlgSite(CMainFrame& frame) : frame_(frame) {}
    std::string ProgramName() const override { return foundation::kProgramName; }
    // ---- parameter file import ----
    drive::CParamFileImportDrive* ParameterImportDrive() override {
        if (!frame_.qd_) return nullptr;
        return &frame_.qd_->ParamImportDrive();
    }
    std::filesystem::path CommandLineConfiguration() const override { return Program().loadConfig; }
    void StoreMessageBarPlacement() override { frame_.StoreMsgBarPlacement(); }
    void ConfigurationLoaded() override { frame_.ResetOutputBar(); }
    bool IsIntegratedMotorFamily() const override { return frame_.IsIntegratedMotorFamily(); }
    void CloseFrameWindows() override { frame_.CloseFrameWindows(); }
    void RunArchiveDialog() override {
        if (!frame_.qd_) return;
        QdArchiveDrive drive(*frame_.qd_);
        packages::ui::CArchivioDlg dialog(frame_.archive_, drive);
        dialog.DoModal(frame_.GetFrame());
    }
    bool StartFirmwareUpdateCheck(int code) override { return frame_.StartFirmwareUpdateCheck(code); }

    // Configuration files: the drive object's settings, with the shown variables.
    bool LoadProgramSettings(const std::filesystem::path& file) override {
        return frame_.qd_ && LoadConfigurationFile(*frame_.qd_, file);
    }
    bool SaveProgramSettings(const std::filesystem::path& file, std::string* error) override {
        if (!frame_.qd_) return false;
        return SaveConfigurationFile(*frame_.qd_, file, error);
    }
    // The options' general page: the program-wide file, read once, and written on its Write.
    ProgramChoices OptionsChoices() override {
        if (!frame_.qd_) return {};
        drive::CQd& qd = *frame_.qd_;
        return {&qd.Settings(), [&qd](std::string* error) { return qd.WriteProgramSettings(error); }};
    }

  private:
    CMainFrame& frame_;
};

CMainFrame::CMainFrame(platform::Registry& registry, platform::ui::Rect virtualScreen)
    : registry_(registry), virtualScreen_(virtualScreen), lockKeys_(ReadLockKey) {
    g_frame = this;
}

CMainFrame::~CMainFrame() {
    if (IsAlive()) DestroyWindow();
    // The windows that use the drive object go first; then the peer link and the drive object's
    // threads end before the frame they report to.
    CloseCommStatus();
    busPage_.reset();
    mainDlg_.reset();
    mainDlgSite_.reset();
    if (qd_) qd_->SetParamImportWindows(nullptr);
    paramFileWindows_.reset();
    if (qd_) qd_->ConnectionWindow().SetConnectDialog(nullptr);
    connectDialog_.reset();
    if (transport::CBridgeCodesys::DefaultShell() == &bridgeShell_)
        transport::CBridgeCodesys::SetDefaultShell(nullptr);
    engine::SetTcaDeviceShell(nullptr);
    drive_.reset();
    if (qd_) qd_->SetHost(nullptr);
    qd_.reset();
    if (g_frame == this) g_frame = nullptr;
}

CMainFrame* CMainFrame::Instance() {
    return g_frame;
}

bool CMainFrame::CreateFrame() {
    controls::RegistryBarProfile profile(registry_, foundation::GetProductKey());
    placement_ = LoadFramePlacement(profile, virtualScreen_, Program().resetGui);
    if (!Create(foundation::kProgramName, placement_.width, placement_.height)) return false;
    wxFrame* frame = GetFrame();
    platform::ui::PlaceTopWindow(frame, platform::ui::Point{placement_.x, placement_.y});
    frame->SetIcon(IconOf(128));

    // The drive object reports to the frame's message handle, which exists from here on.
    qd_ = std::make_unique<drive::CQd>(Handle());
    qd_->SetHost(this);
    drive::ui::RunConnectionOffWindow(*qd_);
    qd_->SetProgramVersion(Program().fileVersion, Program().build);
    qd_->SetParameterFileChooser(ParamFileChooserFor(frame));
    paramFileWindows_ = std::make_unique<ParamImportWindows>();
    qd_->SetParamImportWindows(paramFileWindows_.get());
    drive_ = std::make_unique<QdDriveConnection>(*qd_);
    drive_->TakePeerFile(Program().qzPath);
    // The description's archive: the archive commands work on it.
    qd_->SetArchiveLoader([this](const foundation::CXmlNode& node) {
        archive_.Load(&node);
        qd_->MenuInputs().archive = 1;
    });

    view_ = new CChildView(frame);
    dock_ = std::make_unique<controls::SizingBarDockSite>(frame);
    dock_->SetView(view_);
    BuildStatusBar();

    msgBar_ = new CMsgBar();
    if (!msgBar_->Create(frame)) {
        msgBar_ = nullptr;
        return false;
    }
    const MessageBarLayout layout = BarLayout();
    msgBar_->sizeHorz = {0, layout.height};
    msgBar_->sizeVert = {layout.width, msgBar_->sizeVert.cy};
    dock_->AddBar(msgBar_);
    dock_->DockControlBar(msgBar_, CSizingControlBar::kDockBottom);
    dock_->ShowControlBar(msgBar_, false, false);

    // Every command any device menu or toolbar can hold.
    std::set<int> ids{ID_APP_EXIT, ID_HELP};
    for (DeviceFamily family :
         {DeviceFamily::Drive, DeviceFamily::Xul, DeviceFamily::Supply, DeviceFamily::Kwz}) {
        for (bool programmable : {false, true}) {
            for (int id : CommandIdsOf(DeviceMenu(family, programmable))) ids.insert(id);
            for (const auto& tool : DeviceToolbar(family, programmable))
                if (tool.id != 0) ids.insert(tool.id);
        }
    }
    for (int id : ids) BindCommand(id);
    SetKeyCommand(WXK_F1, ID_HELP);

    frame->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        // A close asked while a drive call holds the window thread comes once the call returned:
        // the windows of the code that waits stay until then.
        if (platform::ui::BusyWaitRunning() && event.CanVeto()) {
            event.Veto();
            if (!closeDeferred_) {
                closeDeferred_ = true;
                platform::ui::AfterBusyWait([this] {
                    closeDeferred_ = false;
                    if (IsAlive()) GetFrame()->Close();
                });
            }
            return;
        }
        OnClose();
    });
    // Whether a tuning move runs changes on its worker, not on a drive notice: the commands it
    // decides are brought up to date as a menu opens.
    frame->Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& event) {
        event.Skip();
        if (qd_) qd_->UpdateMenuState();
    });
    // The frame itself takes no typing: its focus goes on to the view and the page shown there.
    frame->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        event.Skip();
        if (view_ != nullptr) view_->SetFocus();
    });
    frame->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        TrackNormalRect();
    });
    frame->Bind(wxEVT_MOVE, [this](wxMoveEvent& event) {
        event.Skip();
        TrackNormalRect();
    });
    OnMessageId(platform::ui::WM_CLOSE, [this](uintptr_t, intptr_t) -> intptr_t {
        if (IsAlive()) GetFrame()->Close();
        return 0;
    });
    // The peer tool's save request (posted here while no main dialog takes it): the drive's
    // parameters go into the peer's own parameters file.
    OnMessageId(foundation::kMainDlgSaveParamFileForHostMessage, [this](uintptr_t, intptr_t) -> intptr_t {
        if (qd_) qd_->SaveParamFileForHost(qd_->PeerLink().m_paramFile);
        return 0;
    });
    OnMessageId(foundation::kFrameConnectSequenceMessage, [this](uintptr_t, intptr_t) -> intptr_t {
        // A connection starts anew only once the call that holds the window has ended: it makes
        // the pages again, and the page waiting in that call must not go from under it.
        if (platform::ui::BusyWaitRunning()) {
            platform::ui::AfterBusyWait([frame = Handle()] {
                platform::PostMessage(frame, foundation::kFrameConnectSequenceMessage, 0, 0);
            });
            return 0;
        }
        OnConnectSequence();
        return 0;
    });

    // The connect sequence connects with the go-online string instead of asking.
    if (!Program().goOnline.empty()) {
        qd_->ConnectionWindow().SetConnectionString(Program().goOnline);
        Program().goOnline.clear();
    }

    if (placement_.showCmd == kShowMaximized) frame->Maximize();
    frame->Show();
    if (placement_.showCmd == kShowMinimized) frame->Iconize();
    normalRect_ = platform::ui::Rect::FromXYWH(frame->GetPosition().x, frame->GetPosition().y,
                                               frame->GetSize().x, frame->GetSize().y);
    dock_->RecalcLayout();
    UpdateLockIndicators();
    SetTimer(kLockTimer, kLockPeriodMs);
    // The connection builds the drive's toolbar, status texts and pages in the frame: once the
    // frame has its size (a desktop takes it a little after the show).
    platform::ui::WhenSized(frame, [this] { Post(foundation::kFrameConnectSequenceMessage); });
    return true;
}

void CMainFrame::BindCommand(int id) {
    if (id == ID_HELP)
        Frame::OnCommand(id, [this] { OnHelpKey(); });
    else
        Frame::OnCommand(id, [this, id] { OnMenuCommand(id); });
}

void CMainFrame::BuildStatusBar() {
    // Message, [debug log], two blanks, line and column, caps, num and scroll lock.
    std::vector<int> widths{-1};
    if (foundation::g_LogDebug) widths.push_back(60);
    widths.insert(widths.end(), {80, 80, 96, 40, 40, 40});
    lineColumnPane_ = static_cast<int>(widths.size()) - 4;
    lockPane_ = static_cast<int>(widths.size()) - 3;
    SetStatusPanes(widths);
    if (foundation::g_LogDebug) Frame::SetStatusText(1, "Log active");
}

void CMainFrame::SetCaretPosition(int line, int column) {
    caretLine_ = line;
    caretColumn_ = column;
    Frame::SetStatusText(lineColumnPane_, LineColumnText());
}

std::string CMainFrame::LineColumnText() const {
    if (caretLine_ == -1) return {};
    return " Ln " + std::to_string(caretLine_) + ", Col " + std::to_string(caretColumn_);
}

void CMainFrame::TrackNormalRect() {
    if (!IsAlive()) return;
    wxFrame* frame = GetFrame();
    // Nor the passing size the toolkit reports before the desktop took the frame: stored, it
    // would be the frame's size at the next start.
    if (frame->IsMaximized() || frame->IsIconized() || !platform::ui::HasItsSize(frame)) return;
    normalRect_ = platform::ui::Rect::FromXYWH(frame->GetPosition().x, frame->GetPosition().y,
                                               frame->GetSize().x, frame->GetSize().y);
}

void CMainFrame::OnDestroy() {
    dock_.reset();
    view_ = nullptr;
    msgBar_ = nullptr;
}

void CMainFrame::OnTimer(unsigned id) {
    if (id == kLockTimer) UpdateLockIndicators();
}

void CMainFrame::SetLockKeyReader(std::function<bool(LockKey)> reader) {
    lockKeys_ = std::move(reader);
    UpdateLockIndicators();
}

void CMainFrame::UpdateLockIndicators() {
    if (lockPane_ < 0 || !IsAlive() || !lockKeys_) return;
    int pane = lockPane_;
    for (LockKey key : {LockKey::Caps, LockKey::Num, LockKey::Scroll}) {
        const std::string text = LockIndicatorText(key, lockKeys_(key));
        if (GetStatusText(pane) != text) Frame::SetStatusText(pane, text);
        ++pane;
    }
}

engine::CMain* CMainFrame::ConnectionEngine() const {
    // The engine serves the gesture only while a drive is connected through it.
    if (!qd_ || !qd_->IsConnected()) return nullptr;
    return qd_->ConnectionWindow().Engine();
}

void CMainFrame::OnConnectSequence() {
    if (drive_) RunConnectSequence(*drive_, *this, Program().rawCommandLine);
}

void CMainFrame::LoadDeviceMenu() {
    // The device's family and features as the drive object identified them (a drive without
    // a connection gets the drive menus).
    const drive::CQd::CDriveState& state = qd_->State();
    family_ = DeviceFamilyOf(qd_->FamilyCode(), state.className == "supply" || qd_->MenuInputs().supplyUnit,
                             state.className == "kwz");
    programmable_ = qd_->IsProgrammable();
    const std::vector<platform::ui::MenuSpec> menus = DeviceMenu(family_, programmable_);
    SetMenus(menus);
    deviceCommands_.clear();
    checkableCommands_.clear();
    for (int id : CommandIdsOf(menus)) deviceCommands_.insert(id);
    for (const auto& tool : DeviceToolbar(family_, programmable_))
        if (tool.id != 0) deviceCommands_.insert(tool.id);
    const std::function<void(const std::vector<platform::ui::MenuSpec>&)> checkable =
        [&](const std::vector<platform::ui::MenuSpec>& items) {
            for (const auto& item : items) {
                if (item.checkable) checkableCommands_.insert(item.id);
                checkable(item.children);
            }
        };
    checkable(menus);
    LoadDeviceToolbar();
    qd_->LoadContextMenus(IDR_CONTEXT_MENUS);
    CheckCommand(ID_VIEW_OUTPUT, outputBarVisible);
    // Before the pages too: making them talks to the drive, and the window thread answers the
    // user meanwhile, who must not find the new menus' items all enabled.
    UpdateMenuState();
    ResetPages();
    UpdateMenuState();
    // The main page was made just now, after the drive object started its watch: it starts its
    // status refresh as it is shown.
    if (qd_->IsConnected()) StartPageStatusRefresh(qd_->State().busType);
}

void CMainFrame::UseProgramWindows() {
    wxFrame* frame = GetFrame();
    connectDialog_ = std::make_unique<CConnectDriveDialog>(frame, qd_.get());
    // The access gesture may change the user's level while the program runs: the windows that
    // follow it are told.
    connectDialog_->accessChanged = [] { ToolWindowsAccessChanged(); };
    qd_->ConnectionWindow().SetConnectDialog(connectDialog_.get());
    transport::CBridgeCodesys::SetDefaultShell(&bridgeShell_);
    engine::SetTcaDeviceShell(&tcaShell_);
    // In front of the window the user is in when the link goes, not the frame's.
    qd_->Hooks().reconnectPrompt = [](bool channelUp) { return AskReconnect(nullptr, channelUp); };
    // A loss noticed while a drive call holds the window thread is asked about once the call
    // returned: a question inside that wait would be ended with it, and the call's windows would
    // go from under it.
    qd_->ConnectionWindow().SetReconnectGate([](std::function<void()> again) {
        if (!platform::ui::BusyWaitRunning()) return false;
        platform::ui::AfterBusyWait(std::move(again));
        return true;
    });
    // The reconnect first pauses the background reads; the node guard, the cyclic reads and the
    // oscilloscope's watch thread (an upload) may be on the wire of a silent drive then, and their
    // ends are waited for off the window thread. The pauses taken here nest around the
    // reconnect's own.
    qd_->ConnectionWindow().SetReconnectHandler([this](bool channelUp) {
        engine::CMain* engine = qd_->ConnectionWindow().Engine();
        drive::CQd* qd = qd_.get();
        int paused = -1;  // a pause that failed is not the caller's to resume
        if (engine != nullptr) {
            const bool watchAsked = qd->AskWatchThreadToPause();
            platform::ui::RunBusy(
                nullptr, "Please wait...",
                [engine, qd, watchAsked, &paused] {
                    engine->StopNodeguard();
                    paused = engine->PauseCyclicThread();
                    if (watchAsked)
                        qd->WaitWatchThreadPaused(static_cast<int>(drive::CWatchThread::kStopLimitMs));
                },
                std::chrono::milliseconds(300));
            // A request made while the busy window ran (a capture continued at its data notice)
            // is paused and waited for here too: the reconnect's own pause then waits for nothing.
            for (int round = 0; round < 3 && qd->AskWatchThreadToPause(); ++round)
                platform::ui::RunBusy(
                    nullptr, "Please wait...",
                    [qd] { qd->WaitWatchThreadPaused(static_cast<int>(drive::CWatchThread::kStopLimitMs)); },
                    std::chrono::milliseconds(300));
        }
        qd_->ReconnectNode(channelUp);
        if (paused == 0 && qd_->ConnectionWindow().Engine() == engine) engine->ResumeCyclicThread();
    });
    qd_->Hooks().showSystemInfo = [this](platform::WindowHandle parent) {
        RunSystemInfoDialog(*qd_, platform::ui::WindowOf(parent));
    };
    // The reports open in front of the window the user is in.
    qd_->Hooks().showErrorsReport = [](const std::string& heading, const std::vector<std::string>& lines) {
        CdlgErrorsReport report;
        // The heading names the window ("Read errors", "Write errors report").
        report.caption =
            heading.size() > 1 && heading.back() == ':' ? heading.substr(0, heading.size() - 1) : heading;
        report.lines = &lines;
        report.DoModal();
    };
    qd_->Hooks().showMotorHelp = [](const std::string& caption) {
        CQzJovHelpDlg help(caption);
        help.DoModal();
    };
    // The main dialog is made again after every connection: the old one went with the pages.
    mainDlgSite_ = std::make_unique<MainDlgSite>(*this);
    mainPageFactory_ = [this](wxWindow* parent) -> wxWindow* {
        mainDlg_ = std::make_unique<CPelmoraDlg>(parent, *qd_);
        mainDlg_->SetCommandSite(mainDlgSite_.get());
        // The options dialog's unit write waits for a shown oscilloscope and refreshes a hidden one.
        mainDlg_->SetScopeVisibleQuery([this] { return IsOscilloscopeVisible(); });
        mainDlg_->SetScopeUnitsRefresh([this] {
            if (oscilloscope_.refreshUnits) oscilloscope_.refreshUnits();
        });
        return mainDlg_->Wx();
    };
}

void CMainFrame::UseProgramSettings() {
    const platform::ui::Rect& r = virtualScreen_;
    qd_->SetVirtualScreen({r.left, r.top, r.Width(), r.Height()});
    qd_->SetResetGui(Program().resetGui);
    qd_->SetProgramSettingsPath(drive::CSettingsFile::DefaultProgramSettingsPath());
    qd_->ReadProgramSettings();
}

void CMainFrame::StopPageRefresh() {
    if (mainDlg_ && mainDlg_->IsAlive()) mainDlg_->Stop();
    if (busPage_) busPage_->StopCyclicRead();
}

void CMainFrame::StartPageStatusRefresh(int /*busType*/) {
    // The bus window starts the page of its own bus type code.
    if (busPage_ && ShownPage() == drive::CFramePage::BusSettings) busPage_->StartCyclicRead();
    if (!mainDlg_ || !mainDlg_->IsAlive() || ShownPage() != drive::CFramePage::MainDialog) return;
    if (!mainDlgShownOnce_) {
        // The first show of the program's run: the screen questions, the command line's
        // configuration, the default size.
        mainDlgShownOnce_ = true;
        if (!mainDlg_->CheckScreenOnce(registry_, foundation::GetProductKey())) {
            PostClose();
            return;
        }
        if (!Program().loadConfig.empty()) mainDlg_->Post(foundation::kMainDlgLoadConfigurationMessage, 1);
        ApplyDefaultSize(family_ == DeviceFamily::Xul);
    }
    mainDlg_->Start();
}

namespace {

// The windows' own polls change on the window thread. A drive call's worker that pauses the
// background reads (a save in permanent memory) hands that part over and waits for it: the
// window thread serves events while it waits for the worker, and a window thread that does not
// within the limit leaves the polls as they are.
bool OnWindowThread(const std::function<void()>& part) {
    if (platform::ui::IsGuiThread()) return false;
    if (wxTheApp == nullptr) return true;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    wxTheApp->CallAfter([part, done] {
        part();
        done->set_value();
    });
    ended.wait_for(std::chrono::seconds(5));
    return true;
}

}  // namespace

void CMainFrame::PauseBackgroundPolls() {
    if (OnWindowThread([this] { PauseBackgroundPolls(); })) return;
    if (!mainDlg_ || !mainDlg_->IsAlive()) return;
    if (CdlgErrorDialog* errors = mainDlg_->ErrorsWindow()) errors->StopRefreshTimer();
    if (CdlgDiagHistory* history = mainDlg_->Commands().DiagHistory()) history->PausePollThread(100);
}

void CMainFrame::ResumeBackgroundPolls() {
    if (OnWindowThread([this] { ResumeBackgroundPolls(); })) return;
    if (!mainDlg_ || !mainDlg_->IsAlive()) return;
    if (CdlgErrorDialog* errors = mainDlg_->ErrorsWindow()) errors->StartRefreshTimer();
    CdlgDiagHistory* history = mainDlg_->Commands().DiagHistory();
    // A paused poll runs again (with a pass at once).
    if (history != nullptr && history->IsAlive() && history->Wx()->IsShown() &&
        history->IsItemChecked(IDC_DIAG_AUTO))
        history->StartPollThread();
}

bool CMainFrame::SecondStatusField() const {
    return foundation::g_LogDebug;
}

void CMainFrame::RefreshMainDialog() {
    if (mainDlg_ && mainDlg_->IsAlive()) mainDlg_->Refresh();
}

void CMainFrame::SetMainPageFactory(std::function<wxWindow*(wxWindow* parent)> factory) {
    mainPageFactory_ = std::move(factory);
}

wxWindow* CMainFrame::MainPage() const {
    return mainPage_ != nullptr ? mainPage_ : mainView_.Wx();
}

void CMainFrame::SetBusPageFactory(BusPageFactory factory) {
    busPageFactory_ = std::move(factory);
}

void CMainFrame::ResetPages() {
    CreateMainView();
    std::vector<std::pair<std::string, wxWindow*>> pages;
    const int busType = qd_ ? qd_->State().busType : 0;
    if (busType >= 1 && busType <= 7 && busPageFactory_ && view_ != nullptr && !busPage_)
        busPage_ = busPageFactory_(view_->Tabs() != nullptr ? static_cast<wxWindow*>(view_->Tabs()) : view_,
                                   [this](int inEdit) { pending = inEdit; });
    if (busPage_ && busPage_->IsAlive()) pages.emplace_back("Bus", busPage_->Wx());
    pages.emplace_back("Main", MainPage());
    if (view_ != nullptr) view_->CreateTabs(this, pages);
}

bool CMainFrame::CommandAvailable(int id) const {
    // The output bar is the frame's own (the program editor's output command shares its id).
    if (id == ID_VIEW_OUTPUT) return true;
    if (id == ID_WEB_SITE) return !Program().webSite.empty();
    // A window another folder builds: only once the start-up registered its opener.
    if (const std::optional<ToolWindow> window = ToolWindowOfCommand(id))
        return FindToolWindow(*window) != nullptr;
    return true;
}

void CMainFrame::UpdateMenuState() {
    if (!IsAlive()) return;
    for (int id : deviceCommands_) {
        const auto it = commandStates_.find(static_cast<uint32_t>(id));
        const uint32_t bits = it == commandStates_.end() ? 0 : it->second;
        EnableCommand(id, CommandAvailable(id) && (id == ID_VIEW_OUTPUT || (bits & kCommandDisabled) == 0));
        // The output item's check mark is the frame's own.
        if (it != commandStates_.end() && id != ID_VIEW_OUTPUT && checkableCommands_.count(id) != 0)
            CheckCommand(id, (bits & kCommandChecked) != 0);
    }
}

bool CMainFrame::OpenOscilloscope(bool show, int page, bool tuningPages) {
    (void)show;
    if (!oscilloscope_.open) {
        UpdateMenuState();
        return false;
    }
    // Tuning a drive without system-manager commands locks the main windows' commands meanwhile.
    if (tuningPages && qd_ && !qd_->Identity().systemManager) qd_->SetTuningLock(true);
    const bool opened = oscilloscope_.open(page, tuningPages);
    if (qd_) qd_->UpdateMenuState();
    UpdateMenuState();
    return opened;
}

void CMainFrame::SetFrameTitle(const std::string& title) {
    if (IsAlive()) GetFrame()->SetTitle(wxString::FromUTF8(title));
}

std::string CMainFrame::FrameTitle() const {
    return IsAlive() ? GetFrame()->GetTitle().ToStdString(wxConvUTF8) : std::string();
}

void CMainFrame::SetStatusText(int pane, const std::string& text) {
    if (IsAlive()) Frame::SetStatusText(pane, text);
}

drive::CFramePage CMainFrame::ShownPage() const {
    if (view_ == nullptr || view_->Tabs() == nullptr) return drive::CFramePage::None;
    const CMyTabCtrl* tabs = view_->Tabs();
    if (tabs->GetCurSel() >= 0 && tabs->GetCurSel() == tabs->MainTab() && MainPage() != nullptr)
        return drive::CFramePage::MainDialog;
    if (tabs->GetCurSel() >= 0 && tabs->GetCurSel() == tabs->BusTab() && busPage_)
        return drive::CFramePage::BusSettings;
    return drive::CFramePage::None;
}

platform::WindowHandle CMainFrame::PageWindow(drive::CFramePage page) const {
    if (page == drive::CFramePage::BusSettings)
        return busPage_ && busPage_->IsAlive() ? busPage_->Handle() : 0;
    if (page != drive::CFramePage::MainDialog) return 0;
    if (mainPage_ != nullptr) {
        const platform::ui::Window* window = platform::ui::FromWx(mainPage_);
        return window != nullptr ? window->Handle() : 0;
    }
    return mainView_.Handle();
}

void CMainFrame::LoadDeviceToolbar() {
    SetToolBar(DeviceToolbar(family_, programmable_));
    if (dock_) dock_->RecalcLayout();
}

void CMainFrame::CreateMainView() {
    if (mainPage_ != nullptr || mainView_.IsAlive() || view_ == nullptr) return;
    if (mainPageFactory_) {
        // Made beside the tab strip; the strip takes it as its page.
        wxWindow* page =
            mainPageFactory_(view_->Tabs() != nullptr ? static_cast<wxWindow*>(view_->Tabs()) : view_);
        if (page != nullptr) {
            if (platform::ui::FromWx(page) != nullptr) {
                mainPage_ = page;
                page->Bind(wxEVT_DESTROY, [this, page](wxWindowDestroyEvent& event) {
                    event.Skip();
                    if (event.GetEventObject() == page && mainPage_ == page) mainPage_ = nullptr;
                });
            } else {
                mainView_.Attach(page);
            }
            return;
        }
    }
    auto* panel = new wxPanel(view_, wxID_ANY);
    panel->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    mainView_.Attach(panel);
}

void CMainFrame::ShowMessageBar() {
    // Where the settings (an earlier session's, or this one's before the reconnect) keep it.
    ResetOutputBar();
    if (fitMainPagePending_ && IsAlive()) {
        fitMainPagePending_ = false;
        GetFrame()->CallAfter([this] { FitMainPage(); });
    }
}

void CMainFrame::ShowOutputBar(bool show) {
    if (msgBar_ == nullptr || !dock_) return;
    dock_->ShowControlBar(msgBar_, show && outputBarVisible, false);
    dock_->RecalcLayout();
}

MessageBarLayout CMainFrame::BarLayout() const {
    MessageBarLayout layout;
    if (!qd_) return layout;
    const drive::CDriveSettings& settings = qd_->Settings();
    layout.side = static_cast<unsigned>(settings.Dock);
    layout.width = settings.Width;
    layout.height = settings.Height;
    layout.left = settings.X;
    layout.top = settings.Y;
    return layout;
}

void CMainFrame::SetDefaultLayout() {
    if (qd_) qd_->SettingsFile().SetDefaultLayout();
}

void CMainFrame::StoreMsgBarPlacement() {
    if (msgBar_ == nullptr || !qd_) return;
    drive::CDriveSettings& settings = qd_->Settings();
    const wxSize size = msgBar_->GetSize();
    if (msgBar_->IsFloating()) {
        settings.Dock = static_cast<int32_t>(CSizingControlBar::kFloating);
        const wxPoint at = msgBar_->GetScreenPosition();
        settings.X = at.x;
        settings.Y = at.y;
        settings.Width = size.x;
        settings.Height = size.y;
        return;
    }
    const unsigned side = msgBar_->DockBarId();
    settings.Dock = static_cast<int32_t>(side);
    if (side == CSizingControlBar::kDockLeft || side == CSizingControlBar::kDockRight)
        settings.Width = size.x;
    else
        settings.Height = size.y;
}

void CMainFrame::ResetOutputBar() {
    if (msgBar_ == nullptr || !dock_) return;
    const MessageBarLayout layout = BarLayout();
    dock_->ShowControlBar(msgBar_, false, false);
    msgBar_->sizeHorz = {msgBar_->sizeHorz.cx, layout.height};
    msgBar_->sizeVert = {layout.width, msgBar_->sizeVert.cy};
    msgBar_->sizeFloat = {layout.width, layout.height};
    if (layout.side == CSizingControlBar::kFloating)
        dock_->FloatControlBar(msgBar_, {layout.left, layout.top});
    else
        dock_->DockControlBar(msgBar_, layout.side);
    ShowOutputBar(true);
}

void CMainFrame::ShowErrorsWindow() {
    if (mainDlg_ && mainDlg_->IsAlive()) mainDlg_->ShowErrorsWindow();
}

void CMainFrame::ShowCommStatus() {
    // Only a drive reached through the fieldbus bridge has one.
    engine::CMain* engine = qd_ ? qd_->ConnectionWindow().Engine() : nullptr;
    engine::CChannel* channel = engine ? engine->Channel(engine->CurrentChannel()) : nullptr;
    auto* bridge = channel ? dynamic_cast<engine::CBridgeChannelDriver*>(channel->driver.get()) : nullptr;
    if (bridge == nullptr) return;
    if (!commStatus_ || !commStatus_->IsAlive()) {
        commStatus_ = std::make_unique<CCommStatusDlg>(bridge->Manager());
        if (!commStatus_->Create(GetFrame())) {
            commStatus_.reset();
            return;
        }
    }
    commStatus_->Wx()->Show();
    commStatus_->Wx()->Raise();
}

void CMainFrame::CloseCommStatus() {
    // It reads the bridge manager, which goes with the engine.
    if (commStatus_ && commStatus_->IsAlive()) commStatus_->DestroyWindow();
    commStatus_.reset();
}

void CMainFrame::CloseToolWindows() {
    CloseCommStatus();
    StoreMsgBarPlacement();
    // What the user arranged in this session (the output bar's place with it) is kept for the next.
    if (qd_) {
        std::string error;
        if (!qd_->WriteProgramSettings(&error))
            platform::ui::MessageBox(error, foundation::kProgramName,
                                     platform::MB_OK | platform::MB_ICONWARNING);
    }
    app::CloseToolWindows();
    // The pages' groups go while they still serve events: their removal waits on a worker.
    StopPageRefresh();
    // The history window reads the drive through the drive object, which the connection leaves.
    if (mainDlg_) mainDlg_->Commands().CloseDiagHistory();
    // The tool windows (setup sheets, oscilloscope, errors and history windows, program editor)
    // are destroyed here once they exist; the main dialog's window goes too.
    if (view_ != nullptr && view_->Tabs() != nullptr) view_->Tabs()->Clear();
    // The bus window is made again for the next drive; no page holds edits then.
    busPage_.reset();
    pending = -1;
    if (mainPage_ != nullptr) {
        wxWindow* page = mainPage_;
        mainPage_ = nullptr;
        page->Destroy();
    }
    mainView_.DestroyWindow();
    if (msgBar_ != nullptr && dock_) dock_->ShowControlBar(msgBar_, false, false);
}

void CMainFrame::ApplyDefaultSize(bool xulFamily) {
    if (!IsAlive()) return;
    if (!placement_.defaultSizeUsed) {
        // A stored size too small for the page (kept by a run that showed no drive, by an earlier
        // version's smaller page, or by a frame made smaller) would cut off the page's last rows,
        // which nothing scrolls to: the frame grows to show the page. A larger size stays.
        if (!GetFrame()->IsMaximized()) fitMainPagePending_ = true;
        return;
    }
    platform::ui::PlaceTopWindow(GetFrame(), DefaultFrameRect(xulFamily));
    // Measured once the connection has placed the output bar (ShowMessageBar): the page's start
    // waits on the drive, and the events served meanwhile come before that.
    fitMainPagePending_ = true;
}

void CMainFrame::FitMainPage() {
    wxWindow* page = MainPage();
    if (!IsAlive() || !dock_ || page == nullptr) return;
    // The page is laid out in dialog units, which the desktop's font may make larger than the
    // default size holds: the frame grows to show the whole page, as far as the screen allows.
    wxSize extent;
    for (const wxWindow* control : page->GetChildren()) {
        const wxRect place = control->GetRect();
        extent.IncTo(wxSize(place.GetRight() + 1, place.GetBottom() + 1));
    }
    wxFrame* frame = GetFrame();
    if (frame->IsMaximized()) return;
    const platform::ui::Rect view = dock_->ViewRect();
    const wxSize margin = page->ConvertDialogToPixels(wxSize(4, 4));
    wxSize size = frame->GetSize();
    // What surrounds the view (bars, menus, borders), and the page's place in it (the tab strip).
    size.IncTo(frame->GetSize() - wxSize(view.Width(), view.Height()) +
               wxSize(page->GetPosition().x, page->GetPosition().y) + extent + margin);
    const int display = wxDisplay::GetFromWindow(frame);
    const wxRect area =
        wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    const wxPoint at = frame->GetPosition();
    size.DecTo(wxSize(area.GetRight() + 1 - at.x, area.GetBottom() + 1 - at.y));
    if (size != frame->GetSize()) frame->SetSize(size);
}

bool CMainFrame::IsToolWindowOpen() const {
    return AnyToolWindowOpen();
}

void CMainFrame::OnHelpKey() {
    // The drive setup sheet's help button when the sheet is shown, else the context help, after
    // this key's handling as a posted command would.
    if (IsDriveSetupVisible()) {
        GetFrame()->CallAfter([] { ToolWindowHelp(ToolWindow::DriveSetup); });
        return;
    }
    GetFrame()->CallAfter([this] { OnMenuCommand(ID_CONTEXT_HELP); });
}

void CMainFrame::OnMenuCommand(int id) {
    if (!CommandAvailable(id)) return;
    if (id != ID_VIEW_OUTPUT && IsCommandDisabled(&commandStates_, id)) return;
    if (id == ID_APP_EXIT) {
        if (IsAlive()) GetFrame()->Close();
        return;
    }
    ExecuteCommand(id, *this);
}

bool CMainFrame::IsOscilloscopeVisible() const {
    return ScopeSheetOpen();
}

bool CMainFrame::IsDriveSetupVisible() const {
    return IsToolWindowVisible(ToolWindow::DriveSetup);
}

bool CMainFrame::IsDriveSetupOrToolWindowOpen() const {
    return IsToolWindowOpen();
}

bool CMainFrame::HasArchive() const {
    const foundation::CXmlNode* data = qd_ ? qd_->DriveData() : nullptr;
    return data != nullptr && data->FindNode("Archive") != nullptr;
}

bool CMainFrame::IsIntegratedMotorFamily() const {
    // The integrated motors are the description groups 11 and 12.
    return qd_ && (qd_->State().group == 11 || qd_->State().group == 12);
}

void CMainFrame::CloseFrameWindows() {
    // The frame's tool windows that a restart of the drive leaves without a drive.
    CloseCommStatus();
    if (mainDlg_ && mainDlg_->IsAlive()) {
        if (CdlgErrorDialog* errors = mainDlg_->ErrorsWindow(); errors && errors->IsAlive())
            errors->DestroyWindow();
        mainDlg_->Commands().CloseDiagHistory();
    }
}

int CMainFrame::Ask(const std::string& text, const std::string& caption, unsigned flags) {
    return platform::ui::MessageBox(text, caption, flags);
}

void CMainFrame::PostToMainDialog(unsigned message, uintptr_t wParam) {
    if (const platform::WindowHandle page = PageWindow(drive::CFramePage::MainDialog))
        platform::PostMessage(page, message, wParam, 0);
}

bool CMainFrame::StartFirmwareUpdateCheck(int code) {
    // The main dialog shows the answer (its 0x470).
    const platform::WindowHandle page = PageWindow(drive::CFramePage::MainDialog);
    if (!qd_ || page == 0) return false;
    // Its start reads the drive's identity: on a worker, never the window thread.
    drive::ui::DriveCall(*qd_, Wx()).Run([&] {
        qd_->StartCheckFirmwareUpdateThread(code, page);
        return 0;
    });
    return true;
}

void CMainFrame::RunFrameAction(FrameAction action, int id) {
    const std::string program = foundation::kProgramName;
    // ---- maintenance dialogs ----
    if (action == FrameAction::SystemInformation) {
        if (qd_) qd_->ShowSystemInfo(Handle());
        return;
    }
    switch (action) {
        case FrameAction::About:
            ShowAboutBox(GetFrame());
            break;
        case FrameAction::HelpOnProgram:
            ShowHelpTopic(program + ".chm");
            break;
        case FrameAction::HelpOnDevice:
            ShowHelpTopic(DeviceHelpFile(qd_ ? qd_->State().className : std::string()) + "::/index.html");
            break;
        case FrameAction::ContextHelp:
            ShowHelpTopic(program + ".chm::/ID_SECT_Mappa.html");
            break;
        case FrameAction::WebSite:
            if (!Program().webSite.empty())
                wxLaunchDefaultBrowser("http://" + wxString::FromUTF8(Program().webSite));
            break;
        case FrameAction::ViewOutput:
            outputBarVisible = !outputBarVisible;
            CheckCommand(ID_VIEW_OUTPUT, outputBarVisible);
            if (msgBar_ != nullptr && dock_) {
                dock_->ShowControlBar(msgBar_, outputBarVisible, false);
                dock_->RecalcLayout();
            }
            break;
        case FrameAction::ResetOutputBar:
            SetDefaultLayout();
            ResetOutputBar();
            break;
        case FrameAction::NewConnection:
            NewConnection();
            break;
        case FrameAction::ToolbarReload:
            if (wxToolBar* bar = GetFrame()->GetToolBar()) bar->Hide();
            LoadDeviceToolbar();
            if (wxToolBar* bar = GetFrame()->GetToolBar()) bar->Show();
            break;
        case FrameAction::Oscilloscope:
        case FrameAction::Tuning:
        case FrameAction::ResetOscPosition:
        case FrameAction::EditorCommand:
        case FrameAction::DriveSetup:
        case FrameAction::SupplySetup:
        case FrameAction::XulSetup:
            // Each opens its own window, once the program has it (the command is disabled until then).
            OpenToolWindow(id);
            break;
        case FrameAction::ShowErrors:
            ShowErrorsWindow();
            break;
        case FrameAction::CheckFirmwareUpdates:
            StartFirmwareUpdateCheck(771);
            break;
        case FrameAction::CommStatus:
            ShowCommStatus();
            break;
        case FrameAction::SystemInformation:
        case FrameAction::Post:
            break;
    }
}

std::string CMainFrame::DriveTitle() const {
    if (qd_ && !qd_->State().description.empty()) return qd_->State().description;
    return foundation::kProgramName;
}

void CMainFrame::CloseDriveConnection(bool shutDown) {
    CloseCommStatus();
    if (!qd_) return;
    // Its wire part waits on a worker even when the drive is no longer connected: its groups and
    // channel may still be on the wire. A frame already going has no window to wait beside.
    if (!IsAlive()) qd_->Hooks().offWindow = nullptr;
    qd_->CloseConnection(shutDown);
}

void CMainFrame::RestartConnection(bool flag) {
    if (qd_) qd_->RestartConnection(flag);
}

void CMainFrame::NewConnection() {
    if (drive_ && drive_->IsIntegrated()) {
        if (qd_ && qd_->IsOffline()) {
            const int answer = Ask("Would you like to return offline into " + DriveTitle() + " ?",
                                   "New connection", platform::MB_YESNOCANCEL);
            if (answer == platform::IDCANCEL) return;
            RestartConnection(answer != platform::IDYES);
            return;
        }
        // Online for the peer tool: back offline, starting from the drive's parameters.
        if (qd_) {
            std::string temp;
            const int rc = qd_->ExportTemporaryParamFile(&temp);
            if (rc != drive::kParamFileDone && rc != drive::kParamFileReadErrors) {
                Ask(GoOnlineExportErrorText(rc, DriveTitle(), temp), "Go Online",
                    platform::MB_OK | platform::MB_ICONERROR);
                if (Ask("Parameters will be set to the default values once returned offline. Confirm?",
                        foundation::kProgramName, platform::MB_YESNO) != platform::IDYES)
                    return;
            }
        }
        RestartConnection(true);
        return;
    }
    if (qd_ && qd_->SwitchedOffline()) {
        // The drive was lost and the user went offline: it may be taken back online.
        CDlgConnectOnline online;
        const int choice = online.DoModal(GetFrame());
        if (choice == kOnlineReturn) {
            int rc = 0;
            drive::CQd* qd = qd_.get();
            platform::ui::RunBusy(GetFrame(), "Reconnecting...", [qd, &rc] { rc = qd->ReconnectSameNode(); });
            if (rc == 0) {
                qd_->TakeBackOnline();
                platform::ui::MessageBox("Node correctly reconnected", "Node reconnected",
                                         platform::MB_OK | platform::MB_ICONINFORMATION);
                qd_->UpdateMenuState();
                if (mainDlg_ && mainDlg_->IsAlive()) {
                    mainDlg_->UpdateDriveInfo();
                    mainDlg_->Start();
                }
            } else if (rc != engine::engine_code::kNodeChanged) {
                platform::ui::MessageBox("Error reconnecting the drive.", "Connection error",
                                         platform::MB_OK | platform::MB_ICONERROR);
            }
            qd_->UpdateWindowTitle();
            if (rc != engine::engine_code::kNodeChanged) return;
        } else if (choice != kOnlineNewConnection) {
            return;
        }
    } else if (Ask("Would you like to make a new connection?\r\nThe actual configuration will be lost.",
                   "New connection", platform::MB_OKCANCEL) != platform::IDOK) {
        return;
    }
    if (mainDlg_ && mainDlg_->IsAlive()) mainDlg_->AskSaveOfflineChanges();
    // As at the close: a tool window that moves the motor stops it while the drive still listens.
    CloseToolWindows();
    CloseDriveConnection(false);
    Post(foundation::kFrameConnectSequenceMessage);
}

void CMainFrame::OnClose() {
    // A close asked while this one waits on the drive (its busy waits keep the window thread
    // serving events) is this same close: a second one would destroy the frame under the first.
    if (!IsAlive() || closing_) return;
    closing_ = true;
    wxFrame* frame = GetFrame();
    FrameCloseState state;
    state.minimised = frame->IsIconized();
    state.maximised = frame->IsMaximized();
    state.window = platform::ui::Rect::FromXYWH(frame->GetPosition().x, frame->GetPosition().y,
                                                frame->GetSize().x, frame->GetSize().y);
    state.restored = normalRect_;
    controls::RegistryBarProfile profile(registry_, foundation::GetProductKey());
    StoreFramePlacement(profile, state);
    if (drive_ && drive_->IsIntegrated()) {
        // The parameters file and the configuration go back to the peer tool as the user decides.
        drive::CQd* qd = qd_.get();
        drive_->CloseIntegrated(
            [this] {
                return Ask("Do you want to save the modified configuration?",
                           std::string(foundation::kProgramName) + ": " + DriveTitle(),
                           platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES;
            },
            [qd] { qd->DeleteTemporaryParamFile(); },
            [qd](const std::string& file) { qd->SaveParamFileForHost(file); });
    }
    if (mainDlg_ && mainDlg_->IsAlive() && !(drive_ && drive_->IsIntegrated()))
        mainDlg_->AskSaveOfflineChanges();
    // The tool windows first: one that moves the motor stops it while the drive still listens.
    CloseToolWindows();
    CloseDriveConnection(true);
    app::DestroyToolWindows();
    DestroyWindow();
}

void CMainFrame::ShowError(const std::string& text, const std::string& caption) {
    platform::ui::MessageBox(text, caption, platform::MB_OK | platform::MB_ICONERROR);
}

void CMainFrame::PostClose() {
    Post(platform::ui::WM_CLOSE);
}

void CMainFrame::SetIntegratedIcon() {
    if (IsAlive()) GetFrame()->SetIcon(IconOf(985));
}

}  // namespace app
