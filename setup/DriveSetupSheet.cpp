#include "setup/DriveSetupSheet.h"

#include <algorithm>
#include <utility>

#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/frame.h>
#include <wx/weakref.h>

#include "drive/ParamCell.h"
#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/HelpTopics.h"
#include "drive/ui/Openers.h"
#include "foundation/MessageIds.h"
#include "foundation/ProgramFolders.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/ui/TopWindows.h"

namespace setup {

namespace {

// The sheet opens centred across the main window, under its menu bar and toolbar where the
// screen has room below them (centred on the window, it covered both).
void PlaceUnderTheBars(wxTopLevelWindow* sheet, wxWindow* parent) {
    auto* frame = dynamic_cast<wxFrame*>(parent != nullptr ? wxGetTopLevelParent(parent) : nullptr);
    if (frame == nullptr || !frame->IsShown()) return;
    const wxRect outer = frame->GetScreenRect();
    const wxPoint client = frame->ClientToScreen(wxPoint(0, 0));
    const wxSize size = sheet->GetSize();
    const platform::ui::Rect wanted = platform::ui::FitInside(
        platform::ui::Rect::FromXYWH(outer.x + (outer.width - size.x) / 2, client.y, size.x, size.y),
        platform::ui::WorkArea(frame));
    platform::ui::PlaceTopWindow(sheet, platform::ui::Point{wanted.left, wanted.top});
}

std::vector<platform::ui::PropertySheet::Button> SetupButtons(bool offline, bool hostMode) {
    std::vector<platform::ui::PropertySheet::Button> row;
    // The host keeps the parameters itself: nothing to save here.
    row.push_back({IDC_SETUP_SAVE_ALL, "Save all parameters", !hostMode, false});
    if (!offline) row.push_back({IDC_SETUP_SHOW_ERRORS, "Show errors", true, false});
    row.push_back({IDC_SETUP_WRITE, "Write", false, false});
    row.push_back({IDC_SETUP_CANCEL, "Cancel", false, false});
    row.push_back({platform::IDCANCEL, "Close", true, false});
    row.push_back({IDC_SETUP_HELP, "Help", true, false});
    return row;
}

}  // namespace

CPS_DriveSetup::CPS_DriveSetup(drive::CQd& qd) : CPS_DriveSetup(qd, BuiltInPages()) {}

CPS_DriveSetup::CPS_DriveSetup(drive::CQd& qd, const SetupPageFactories& factories,
                               std::optional<SetupFacts> facts)
    : DriveSheet(foundation::kProgramName, SetupButtons(qd.IsOffline(), qd.IsHostMode())),
      qd_(qd),
      facts_(facts ? *facts : FactsOf(qd)) {
    AddPages(factories, facts_);
}

CPS_DriveSetup::~CPS_DriveSetup() {
    // The pages' windows go before the pages.
    if (IsAlive()) DestroyWindow();
}

void CPS_DriveSetup::AddPages(const SetupPageFactories& factories, const SetupFacts& facts) {
    for (SetupPage kind : ChoosePages(facts)) {
        const auto it = factories.find(kind);
        if (it == factories.end() || !it->second) continue;
        std::unique_ptr<CSetupPage> page = it->second(qd_);
        if (!page) continue;
        AddPage(page.get());
        kinds_.push_back(kind);
        pages_[kind] = std::move(page);
    }
}

CSetupPage* CPS_DriveSetup::PageOf(SetupPage kind) const {
    const auto it = pages_.find(kind);
    return it == pages_.end() ? nullptr : it->second.get();
}

bool CPS_DriveSetup::CreateSheet(wxWindow* parent) {
    dataChanged_ = false;
    ReadPhasingStatusTexts();
    if (!Create(parent)) return false;
    SetTitle();
    auto* dialog = static_cast<wxDialog*>(Wx());
    // Room for the widest page of the program's layout.
    dialog->SetMinSize(
        wxSize(std::max(dialog->GetSize().GetWidth(), 817), dialog->GetSize().GetHeight() + 34));
    dialog->SetSize(dialog->GetMinSize());
    PlaceUnderTheBars(dialog, parent);
    // The desktop may put the sheet its own way as it maps it: once mapped and sized, it goes under
    // the bars again.
    wxWeakRef<wxWindow> owner(parent);
    platform::ui::WhenSized(dialog, [dialog, owner] {
        if (owner) PlaceUnderTheBars(dialog, owner.get());
    });
    // A sheet that grows after it was placed (its pages laid out, the desktop's frame drawn round
    // it) would reach below the screen: it stays wholly on it.
    dialog->Bind(wxEVT_SIZE, [dialog](wxSizeEvent& event) {
        event.Skip();
        dialog->CallAfter([dialog] { platform::ui::KeepOnScreen(dialog); });
    });
    // The sheet coming to the front drops the page's focus, as the page's own activation does.
    dialog->Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
        event.Skip();
        if (!event.GetActive()) return;
        if (platform::ui::PropertyPage* page = GetActivePage()) page->Post(kDropFocusMessage);
    });
    OnMessageId(kSetupReloadMessage, [this](uintptr_t wParam, intptr_t) { return OnMotorChanged(wParam); });
    qd_.Operations().modeSaved = false;
    return true;
}

std::string CPS_DriveSetup::TitleText() const {
    const std::string& name = qd_.Identity().userDriveName;
    const std::string suffix = name.empty() ? std::string() : " - " + name;
    drive::CQd& qd = const_cast<drive::CQd&>(qd_);
    if (qd.IsHostMode()) {
        if (qd.HostSession().connectedToHostNode)
            return "Drive Setup - CONNECTED TO" + suffix + "- " + qd.HostNodeName();
        if (!qd.HostSession().askedOnline)
            return "Drive Setup -  O F F L I N E " + suffix + " - " + qd.HostNodeName();
    }
    // The frame's title names the connection after the program's name.
    std::string connection = qd.Host().FrameTitle();
    const std::string program = std::string(foundation::kProgramName) + " - ";
    if (connection.compare(0, program.size(), program) == 0) connection.erase(0, program.size());
    if (connection.empty()) connection = qd.IsOffline() ? qd.OfflineTitle() : qd.State().description;
    return "Drive Setup - " + connection;
}

void CPS_DriveSetup::SetTitle() {
    if (IsAlive()) static_cast<wxDialog*>(Wx())->SetTitle(wxString::FromUTF8(TitleText()));
}

void CPS_DriveSetup::ReadPhasingStatusTexts() {
    phasingTexts_.clear();
    const foundation::CXmlNode* data = qd_.DriveData();
    if (data == nullptr || !facts_.servo) return;
    const foundation::CXmlNode* status = data->FindNode("DRIVE_SETUP\\PolarityPage\\PhasingStatus");
    if (status == nullptr) return;
    for (const foundation::CXmlNode* child : status->Children()) {
        const std::string title = child->GetAttribute("title");
        if (!title.empty()) phasingTexts_[static_cast<uint16_t>(child->GetAttributeInt("value", 0))] = title;
    }
}

std::string CPS_DriveSetup::PhasingStatusText(uint16_t value) const {
    const auto it = phasingTexts_.find(value);
    return it == phasingTexts_.end() ? std::string() : it->second;
}

void CPS_DriveSetup::LockTabs(bool lock) {
    // With no page active nothing is locked.
    const bool locked = lock && GetActiveIndex() >= 0;
    PropertySheet::LockTabs(locked);
    EnableButton(platform::IDCANCEL, !locked);
    EnableButton(IDC_SETUP_SAVE_ALL, !locked);
}

void CPS_DriveSetup::LockForMotion(bool lock) {
    LockTabs(lock);
    EnableButton(platform::IDCANCEL, true);
}

void CPS_DriveSetup::SetEditing(bool editing) {
    LockTabs(editing);
    ShowButton(IDC_SETUP_WRITE, editing);
    ShowButton(IDC_SETUP_CANCEL, editing);
    // The peer tool is told that a page holds changes neither written nor dropped.
    if (qd_.IsHostMode()) {
        const auto lock = qd_.LockPeerState();
        qd_.PeerLink().m_unconfirmedPageChanges = editing;
    }
}

void CPS_DriveSetup::EnableCloseAndSaveAll(bool enable) {
    EnableButton(platform::IDCANCEL, enable);
    EnableButton(IDC_SETUP_SAVE_ALL, enable);
}

// Locked tabs take no change: the page the user sees stays.
void CPS_DriveSetup::EnableOnlyTab(int index) {
    PropertySheet::LockTabs(index >= 0);
}

void CPS_DriveSetup::ShowWriteAndCancel(bool show) {
    ShowButton(IDC_SETUP_WRITE, show);
    ShowButton(IDC_SETUP_CANCEL, show);
}

void CPS_DriveSetup::SetDataChanged() {
    if (dataChanged_) return;
    dataChanged_ = true;
    if (qd_.IsHostMode()) {
        const auto lock = qd_.LockPeerState();
        qd_.PeerLink().m_paramFileChanged = true;
    }
}

std::optional<SetupPage> CPS_DriveSetup::VisiblePage() const {
    for (SetupPage kind : kDispatchOrder)
        if (const CSetupPage* page = PageOf(kind); page != nullptr && page->IsVisible()) return kind;
    return std::nullopt;
}

void CPS_DriveSetup::OnButton(int id) {
    switch (id) {
        case IDC_SETUP_WRITE:
            OnWrite();
            break;
        case IDC_SETUP_CANCEL:
            OnCancel();
            break;
        case IDC_SETUP_SAVE_ALL:
            OnSaveAll();
            break;
        case IDC_SETUP_SHOW_ERRORS:
            OnShowErrors();
            break;
        case IDC_SETUP_HELP:
            OnHelp();
            break;
        default:
            break;
    }
}

void CPS_DriveSetup::OnWrite() {
    const std::optional<SetupPage> kind = VisiblePage();
    if (!kind) {
        platform::Prompts().MessageBox("write failed; please retry again", "Write button",
                                       platform::MB_OK | platform::MB_ICONEXCLAMATION);
        OnCancel();
        return;
    }
    CSetupPage& page = *PageOf(*kind);
    switch (*kind) {
        case SetupPage::Polarity:
            WritePolarity(page);
            break;
        case SetupPage::Autophase:
            if (page.WriteFromSheet() == 0) {
                SetDataChanged();
                ReadPolarityAgain();
                page.LeaveModified();
            }
            break;
        default:
            // The page marks the parameters changed when it wrote any.
            page.WriteFromSheet();
            break;
    }
    // Armed again for the next write, whatever this one did.
    qd_.Operations().writeCheck = 1;
}

void CPS_DriveSetup::WritePolarity(CSetupPage& page) {
    auto* ops = dynamic_cast<CPolarityPageOps*>(&page);
    const uint32_t value = ops != nullptr && ops->PolarityBoxChecked() ? 0u : 0xC0u;
    drive::CParamDw& cached = qd_.CurrentSet().Named("Polarity");
    const uint32_t old = cached.Value();
    drive::ui::DriveCall call(qd_, Wx());
    const int rc = call.Run([&] { return qd_.WriteCell("Polarity", value); });
    // A refused write keeps the page's edit: the choice is still there to write.
    if (rc != 0) {
        drive::ui::ReportDriveError(call, "Polarity write error", drive::kSeverityWarning);
        return;
    }
    cached.Set(value, drive::kCellValid);
    SetDataChanged();
    // Only a polarity that changed moves the zero of an absolute sensor.
    if (value != old && ops != nullptr && ops->AbsoluteSensor())
        platform::Prompts().MessageBox(
            "Since Polarity has been modified, it could be necessary to execute again the homing "
            "procedure or the position preset.",
            foundation::kProgramName, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    page.LeaveModified();
}

void CPS_DriveSetup::ReadPolarityAgain() {
    uint32_t value = 0;
    const int rc = drive::ui::DriveCall(qd_, Wx()).Run([&] { return qd_.ReadCell("Polarity", &value); });
    drive::CParamDw& cached = qd_.CurrentSet().Named("Polarity");
    if (rc == 0)
        cached.Set(value, drive::kCellValid);
    else
        cached.Set(0, drive::kCellReadError);
}

void CPS_DriveSetup::OnCancel() {
    if (const std::optional<SetupPage> kind = VisiblePage()) PageOf(*kind)->LeaveModified();
    qd_.Operations().writeCheck = 1;
}

void CPS_DriveSetup::OnSaveAll() {
    // A failed or refused save leaves the changes to be saved.
    if (qd_.ConfirmSaveAllParameters(Handle())) dataChanged_ = false;
}

void CPS_DriveSetup::OnShowErrors() {
    drive::ui::OpenErrorsWindow();
}

void CPS_DriveSetup::OnHelp() {
    std::string topic = std::string(drive::ui::kHelpStem) + ".chm";
    if (const std::optional<SetupPage> kind = VisiblePage()) {
        const auto* io = dynamic_cast<const CDigitalIoPageOps*>(PageOf(*kind));
        const std::string page = HelpPageOf(*kind, io != nullptr && io->IoSettingsVisible());
        if (!page.empty()) topic += "::/" + page;
    }
    drive::ui::ShowHelpTopic(topic);
}

intptr_t CPS_DriveSetup::OnMotorChanged(uintptr_t wParam) {
    if (wParam == 1) qd_.AskSaveModifiedParameters();
    platform::Prompts().MessageBox("The application needs to reload pages ", "Motor changed",
                                   platform::MB_OK | platform::MB_ICONINFORMATION);
    qd_.Operations().reload = true;
    drive::CQd& qd = qd_;
    // The sheet goes with the tool windows once this handler has returned.
    Wx()->CallAfter([&qd] { qd.RestartConnection(true); });
    return 1;
}

void CPS_DriveSetup::OnDestroy() {
    // A page's run ends first (its stop puts the mode of operation back): nothing of it writes
    // after the sheet's own disable below.
    DestroyPages();
    drive::CQd::COperationFlags& ops = qd_.Operations();
    if (ops.modeSaved) {
        // A page saved the mode of operation and did not put it back.
        drive::ui::DriveCall(qd_, nullptr).Run([&] {
            qd_.DisableDrive();
            return qd_.SetModeOfOperation();
        });
        ops.modeSaved = false;
    }
    if (dataChanged_) {
        dataChanged_ = false;
        if (const platform::WindowHandle main = qd_.Host().PageWindow(drive::CFramePage::MainDialog))
            platform::PostMessage(main, foundation::kMainDlgParametersWrittenMessage, 1, 0);
    }
    DriveSheet::OnDestroy();
}

// ---------------------------------------------------------------- DriveSetupWindow

DriveSetupWindow::~DriveSetupWindow() {
    sheet_.reset();
}

void DriveSetupWindow::Open(wxWindow* parent) {
    if (sheet_ && sheet_->IsAlive()) {
        sheet_->Wx()->Show();
        sheet_->Wx()->Raise();
        return;
    }
    sheet_.reset();
    auto sheet = std::make_unique<CPS_DriveSetup>(qd_);
    if (!sheet->CreateSheet(parent)) return;
    sheet_ = std::move(sheet);
}

bool DriveSetupWindow::IsOpen() const {
    return sheet_ && sheet_->IsAlive();
}

bool DriveSetupWindow::IsVisible() const {
    return IsOpen() && sheet_->Wx()->IsShown();
}

void DriveSetupWindow::Close() {
    if (IsOpen()) {
        // The shown page's groups go while the sheet still serves events, as at its Close button:
        // their removal waits on a worker.
        if (platform::ui::PropertyPage* page = sheet_->GetActivePage()) page->OnReset();
        sheet_->DestroyWindow();
    }
    sheet_.reset();
}

void DriveSetupWindow::Help() {
    if (IsVisible()) sheet_->OnHelp();
}

}  // namespace setup
