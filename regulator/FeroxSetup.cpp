/*
 * Builds the supply unit's setup sheet out of four pages and a button row, and keeps the buttons
 * and tabs in step with whether a page is being edited. A page calls BeginPageEdit and
 * EndPageEdit; Write and Cancel go the other way, from OnButton to the page VisiblePage finds. The
 * parametersWritten_ mark is cleared when the sheet is created or a save succeeds, and OnDestroy
 * hands it to the main dialog. FeroxSetupWindow holds at most one sheet and builds a new one once
 * the old window is gone.
 */
#include "regulator/FeroxSetup.h"

#include <algorithm>
#include <utility>

#include <wx/dialog.h>

#include "drive/Qd.h"
#include "drive/QdHost.h"
#include "drive/ui/HelpTopics.h"
#include "drive/ui/Openers.h"
#include "drive/ui/SetupTitle.h"
#include "foundation/MessageIds.h"
#include "foundation/ProgramFolders.h"
#include "platform/Prompt.h"

namespace regulator {

namespace {

std::vector<platform::ui::PropertySheet::Button> FeroxButtons(bool online, bool hostMode) {
    std::vector<platform::ui::PropertySheet::Button> row;
    // The host keeps the parameters itself: nothing to save here.
    row.push_back({IDC_FEROX_SAVE_ALL, "Save all parameters", !hostMode, false});
    // Cancel and Write start hidden; BeginPageEdit swaps them in for Close, Show errors and Help.
    row.push_back({IDC_FEROX_CANCEL, "Cancel", false, false});
    row.push_back({IDC_FEROX_WRITE, "Write", false, false});
    row.push_back({platform::IDCANCEL, "Close", true, false});
    if (online) row.push_back({IDC_FEROX_SHOW_ERRORS, "Show errors", true, false});
    row.push_back({IDC_FEROX_HELP, "Help", true, false});
    return row;
}

}  // namespace

CPS_FeroxSetup::CPS_FeroxSetup(drive::CQd& qd)
    : DriveSheet(foundation::kProgramName, FeroxButtons(!qd.IsOffline(), qd.IsHostMode())),
      qd_(qd),
      user_(*this, qd),
      brake_(*this, qd),
      diagnostic_(*this, qd),
      advanced_(*this, qd) {
    // The order of these calls gives the tab indices and must match PageIndex.
    AddPage(&user_);
    AddPage(&brake_);
    AddPage(&diagnostic_);
    AddPage(&advanced_);
}

// The window is destroyed in this body because the page members are gone by the time the base
// class destructor runs.
CPS_FeroxSetup::~CPS_FeroxSetup() {
    // The pages' windows go before the pages.
    if (IsAlive()) DestroyWindow();
}

bool CPS_FeroxSetup::CreateSheet(wxWindow* parent) {
    parametersWritten_ = false;
    if (!Create(parent)) return false;
    auto* dialog = static_cast<wxDialog*>(Wx());
    dialog->SetTitle(wxString::FromUTF8(TitleText()));
    // Room for the buttons' row, and no smaller than the pages were laid out.
    dialog->SetMinSize(
        wxSize(std::max(dialog->GetSize().GetWidth(), 640), dialog->GetSize().GetHeight() + 33));
    // The sheet opens at its minimum: a dialog created 600 by 400 becomes 640 by 433.
    dialog->SetSize(dialog->GetMinSize());
    return true;
}

std::string CPS_FeroxSetup::TitleText() const {
    return drive::ui::SetupWindowTitle(const_cast<drive::CQd&>(qd_), "Supply Setup");
}

// Gives -1 also when the active tab's page has no window yet or is hidden. The button handlers
// pass that on to GetPage and count on a null page coming back.
int CPS_FeroxSetup::VisiblePage() const {
    const int active = GetActiveIndex();
    const platform::ui::PropertyPage* page = GetPage(active);
    return page != nullptr && page->IsCreated() && page->Wx()->IsShown() ? active : -1;
}

// Without an active page nothing is disabled or locked, so the tabs stay usable. Save all stays in
// view during an edit, but disabled.
void CPS_FeroxSetup::BeginPageEdit() {
    const bool active = GetActiveIndex() >= 0;
    EnableButton(platform::IDCANCEL, !active);
    EnableButton(IDC_FEROX_SAVE_ALL, !active);
    LockTabs(active);
    ShowButton(IDC_FEROX_CANCEL, true);
    ShowButton(IDC_FEROX_WRITE, true);
    ShowButton(platform::IDCANCEL, false);
    ShowButton(IDC_FEROX_SHOW_ERRORS, false);
    ShowButton(IDC_FEROX_HELP, false);
}

// Undoes BeginPageEdit without asking whether an edit was open, so OnCancelEdit can also call it
// when no page is visible.
void CPS_FeroxSetup::EndPageEdit() {
    ShowButton(IDC_FEROX_CANCEL, false);
    ShowButton(IDC_FEROX_WRITE, false);
    ShowButton(platform::IDCANCEL, true);
    ShowButton(IDC_FEROX_SHOW_ERRORS, true);
    ShowButton(IDC_FEROX_HELP, true);
    EnableButton(platform::IDCANCEL, true);
    EnableButton(IDC_FEROX_SAVE_ALL, true);
    LockTabs(false);
}

void CPS_FeroxSetup::OnButton(int id) {
    switch (id) {
        case IDC_FEROX_WRITE:
            OnWrite();
            break;
        case IDC_FEROX_CANCEL:
            OnCancelEdit();
            break;
        case IDC_FEROX_SAVE_ALL:
            OnSaveAll();
            break;
        case IDC_FEROX_SHOW_ERRORS:
            OnShowErrors();
            break;
        case IDC_FEROX_HELP:
            OnHelp();
            break;
        default:
            break;
    }
}

void CPS_FeroxSetup::OnWrite() {
    auto* page = dynamic_cast<CFeroxPage*>(GetPage(VisiblePage()));
    if (page == nullptr) {
        platform::Prompts().MessageBox("write failed; please retry again", "Write button",
                                       platform::MB_OK | platform::MB_ICONEXCLAMATION);
        OnCancelEdit();
        return;
    }
    // The result is not used here: a refused write leaves the page in its edit, and ending the
    // edit is the page's own task.
    page->WriteValues();
}

void CPS_FeroxSetup::OnCancelEdit() {
    if (auto* page = dynamic_cast<CFeroxPage*>(GetPage(VisiblePage()))) {
        page->CancelEdit();
        return;
    }
    EndPageEdit();
}

void CPS_FeroxSetup::OnSaveAll() {
    // A save that was declined or failed leaves the written parameters to be saved: closing asks.
    if (qd_.ConfirmSaveAllParameters(Handle())) parametersWritten_ = false;
}

void CPS_FeroxSetup::OnShowErrors() {
    drive::ui::OpenErrorsWindow();
}

std::string CPS_FeroxSetup::HelpTopic() const {
    const auto* page = dynamic_cast<const CFeroxPage*>(GetPage(VisiblePage()));
    if (page == nullptr) return {};
    return std::string(drive::ui::kHelpStem) + ".chm::/" + page->HelpPage();
}

void CPS_FeroxSetup::OnHelp() {
    const std::string topic = HelpTopic();
    if (!topic.empty()) drive::ui::ShowHelpTopic(topic);
}

// True holds the sheet open. Every page is asked, not just the visible one.
bool CPS_FeroxSetup::OnCloseRequest() {
    for (int i = 0; i < GetPageCount(); ++i)
        if (const auto* page = dynamic_cast<const CFeroxPage*>(GetPage(i));
            page != nullptr && page->Editing())
            return true;
    return false;
}

// The mark must be read into the message before it is cleared: 1 tells the main dialog that
// written parameters are still unsaved, 0 that none are. Without a main dialog window no message
// goes out.
void CPS_FeroxSetup::OnDestroy() {
    if (const platform::WindowHandle main = qd_.Host().PageWindow(drive::CFramePage::MainDialog))
        platform::PostMessage(main, foundation::kMainDlgParametersWrittenMessage, parametersWritten_ ? 1 : 0,
                              0);
    parametersWritten_ = false;
    DriveSheet::OnDestroy();
}

// ---------------------------------------------------------------- FeroxSetupWindow

FeroxSetupWindow::~FeroxSetupWindow() {
    sheet_.reset();
}

void FeroxSetupWindow::Open(wxWindow* parent) {
    if (sheet_ && sheet_->IsAlive()) {
        sheet_->Wx()->Show();
        sheet_->Wx()->Raise();
        return;
    }
    // A sheet the user closed leaves its object behind until this point or Close, so Sheet() can
    // be non-null while IsOpen() is false. If creation fails, no sheet is kept.
    sheet_.reset();
    auto sheet = std::make_unique<CPS_FeroxSetup>(qd_);
    if (!sheet->CreateSheet(parent)) return;
    sheet_ = std::move(sheet);
}

bool FeroxSetupWindow::IsOpen() const {
    return sheet_ && sheet_->IsAlive();
}

bool FeroxSetupWindow::IsVisible() const {
    return IsOpen() && sheet_->Wx()->IsShown();
}

void FeroxSetupWindow::Close() {
    if (IsOpen()) sheet_->DestroyWindow();
    sheet_.reset();
}

void FeroxSetupWindow::Help() {
    if (IsVisible()) sheet_->OnHelp();
}

}  // namespace regulator
