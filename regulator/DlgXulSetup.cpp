#include "regulator/DlgXulSetup.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/window.h>

#include "controls/GridDefines.h"
#include "controls/InPlaceEdit.h"
#include "controls/InPlaceList.h"
#include "drive/Qd.h"
#include "drive/ui/SetupTitle.h"
#include "foundation/ProgramFolders.h"
#include "platform/Prompt.h"
#include "regulator/QdTabCtrl.h"

namespace regulator {

using platform::ui::ControlKind;
using platform::ui::DluRect;
namespace st = platform::ui::style;
using Resizer = controls::CDlgItemResizer;

namespace {

constexpr DluRect kTabRect{4, 4, 335, 230};

platform::ui::DialogSpec XulSetupSpec() {
    platform::ui::DialogSpec spec;
    spec.title = foundation::kProgramName;
    spec.size = DluRect{0, 0, 343, 253};
    spec.resizable = true;
    spec.controls = {
        {IDC_XUL_SAVE_ALL, ControlKind::Button, "Save all parameters", 0, DluRect{4, 235, 72, 14}},
        {IDC_XUL_HELP, ControlKind::Button, "Help", 0, DluRect{77, 235, 50, 14}},
        {IDC_XUL_WRITE, ControlKind::Button, "Write", st::Hidden, DluRect{151, 235, 50, 14}},
        {IDC_XUL_CANCEL, ControlKind::Button, "Cancel", st::Hidden, DluRect{202, 235, 50, 14}},
        {IDC_XUL_CLOSE, ControlKind::Button, "Close", 0, DluRect{289, 235, 50, 14}},
    };
    return spec;
}

// Enter or Esc in a grid's in-place editor ends or drops the cell's edit there. The editor is
// handed the key here: the toolkit gives a key the window took to no control after it.
bool PassToCellEditor(wxWindow* focus, bool enter) {
    const unsigned key = enter ? controls::vk::Return : controls::vk::Escape;
    for (wxWindow* w = focus; w != nullptr && !w->IsTopLevel(); w = w->GetParent()) {
        if (auto* edit = dynamic_cast<controls::CInPlaceEdit*>(w)) {
            edit->HandleKey(key, false);
            return true;
        }
        if (auto* list = dynamic_cast<controls::CInPlaceList*>(w)) {
            list->HandleKey(key, false, false);
            return true;
        }
    }
    return false;
}

}  // namespace

CDlgXulSetup::CDlgXulSetup(drive::CQd& qd) : Dialog(XulSetupSpec()), qd_(qd) {}

CDlgXulSetup::~CDlgXulSetup() {
    if (IsAlive()) DestroyWindow();
}

bool CDlgXulSetup::CreateWindow(wxWindow* parent) {
    parametersWritten_ = false;
    return Create(parent);
}

bool CDlgXulSetup::OnInitDialog() {
    if (!Dialog::OnInitDialog()) return false;
    wxWindow* dialog = Wx();
    // The window names itself and the regulator it sets up, as the other setup windows do.
    dialog->SetLabel(wxString::FromUTF8(drive::ui::SetupWindowTitle(qd_, "Xul Setup")));
    tab_ = new QdTabCtrl(*this);
    const wxPoint at = dialog->ConvertDialogToPixels(wxPoint(kTabRect.x, kTabRect.y));
    const wxSize size = dialog->ConvertDialogToPixels(wxSize(kTabRect.cx, kTabRect.cy));
    if (!tab_->Create(dialog, IDC_XUL_TAB, at, size)) return false;
    AdoptItem(IDC_XUL_TAB, tab_);
    // The pages lie over the tab control: it goes below them.
    tab_->Lower();
    if (!tab_->Init()) return false;
    tab_->LayoutPages();
    for (int id : {IDC_XUL_SAVE_ALL, IDC_XUL_HELP}) resizer_.Add(Item(id), Resizer::kLeft | Resizer::kBottom);
    for (int id : {IDC_XUL_WRITE, IDC_XUL_CANCEL, IDC_XUL_CLOSE})
        resizer_.Add(Item(id), Resizer::kRight | Resizer::kBottom);
    dialog->SetMinSize(dialog->GetSize());
    dialog->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        OnSized();
    });
    OnCommand(IDC_XUL_WRITE, platform::ui::Notify::Clicked, [this] { OnWrite(); });
    OnCommand(IDC_XUL_CANCEL, platform::ui::Notify::Clicked, [this] { OnCancelEdit(); });
    OnCommand(IDC_XUL_SAVE_ALL, platform::ui::Notify::Clicked, [this] { OnSaveAllParameters(); });
    OnCommand(IDC_XUL_CLOSE, platform::ui::Notify::Clicked, [this] { OnClose(); });
    // "Help" has no action.
    OnMessageId(foundation::kXulAccessChangedMessage,
                [this](uintptr_t, intptr_t) { return OnAccessChanged(); });
    // Enter and Esc reach the window unless a cell's editor takes them; bound after the dialog's
    // own key handling, so that it runs first.
    dialog->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        const bool enter = key == WXK_RETURN || key == WXK_NUMPAD_ENTER;
        if (key != WXK_ESCAPE && !enter) {
            event.Skip();
            return;
        }
        wxWindow* focus = wxWindow::FindFocus();
        // The editor gets the key, the window does not.
        if (PassToCellEditor(focus, enter)) return;
        if (enter && focus != nullptr && focus->IsKindOf(wxCLASSINFO(wxButton))) {
            event.Skip();  // the button is pressed
            return;
        }
        if (enter)
            OnOK();
        else
            OnCancel();
    });
    OnSized();
    return true;
}

void CDlgXulSetup::OnSized() {
    if (!IsAlive()) return;
    const wxSize client = Wx()->GetClientSize();
    if (tab_ != nullptr) {
        // The tab control fills the window above the row of buttons.
        int height = client.y - 39;
        if (wxWindow* close = Item(IDC_XUL_CLOSE)) height = std::min(height, close->GetPosition().y - 4 - 7);
        tab_->SetSize(6, 7, client.x - 12, std::max(height, 10));
    }
    resizer_.Resize(Wx());
}

bool CDlgXulSetup::PageEditing() {
    CXulPage* page = tab_ != nullptr ? tab_->CurrentPage() : nullptr;
    return page != nullptr && page->Editing();
}

void CDlgXulSetup::BeginEdit(bool showWrite) {
    if (tab_ != nullptr) tab_->EnableOnly(tab_->GetCurSel());
    for (int id : {IDC_XUL_SAVE_ALL, IDC_XUL_CLOSE, IDC_XUL_HELP}) EnableItem(id, false);
    if (showWrite) ShowItem(IDC_XUL_WRITE, true);
    ShowItem(IDC_XUL_CANCEL, true);
}

void CDlgXulSetup::EndEdit() {
    for (int id : {IDC_XUL_SAVE_ALL, IDC_XUL_CLOSE, IDC_XUL_HELP}) EnableItem(id, true);
    ShowItem(IDC_XUL_WRITE, false);
    ShowItem(IDC_XUL_CANCEL, false);
    if (tab_ != nullptr) tab_->EnableOnly(-1);
}

void CDlgXulSetup::OnWrite() {
    if (tab_ == nullptr) return;
    const int tab = tab_->GetCurSel();
    CXulPage* page = tab_->Page(tab);
    if (page == nullptr) return;
    switch (tab) {
        case QdTabCtrl::kTuning:
            // That page never shows Write: its buttons write.
            return;
        case QdTabCtrl::kDiagnostic:
            page->CancelEdit();
            EndEdit();
            return;
        default:
            page->Write();
            return;
    }
}

void CDlgXulSetup::OnCancelEdit() {
    if (tab_ == nullptr) return;
    if (CXulPage* page = tab_->CurrentPage()) page->CancelEdit();
    EndEdit();
}

void CDlgXulSetup::OnSaveAllParameters() {
    // A save that failed or was refused leaves the written parameters to be saved.
    if (qd_.ConfirmSaveAllParameters(Handle())) parametersWritten_ = false;
}

void CDlgXulSetup::OnClose() {
    // The shown page's group goes while the window still paints.
    if (tab_ != nullptr)
        if (CXulPage* page = tab_->CurrentPage()) page->StopRefresh(true);
    EndDialog(platform::IDCANCEL);
}

void CDlgXulSetup::OnOK() {
    if (PageEditing())
        OnCancelEdit();
    else
        OnClose();
}

void CDlgXulSetup::OnCancel() {
    OnOK();
}

intptr_t CDlgXulSetup::OnAccessChanged() {
    if (tab_ != nullptr) {
        tab_->Factory().ApplyAccess();
        tab_->Alternator().ApplyAccess();
    }
    return 1;
}

void CDlgXulSetup::OnDestroy() {
    if (const platform::WindowHandle main = qd_.Host().PageWindow(drive::CFramePage::MainDialog))
        platform::PostMessage(main, foundation::kMainDlgParametersWrittenMessage, parametersWritten_ ? 1 : 0,
                              0);
    parametersWritten_ = false;
    // The shown page's group goes while the window still serves events (its removal waits on a
    // worker), unless the toolkit takes the window down with its parent; the pages go before the
    // window.
    if (tab_ != nullptr && !Wx()->IsBeingDeleted())
        if (CXulPage* page = tab_->CurrentPage()) page->StopRefresh(true);
    if (tab_ != nullptr) tab_->DestroyPages();
    Dialog::OnDestroy();
}

// ---------------------------------------------------------------- XulSetupWindow

XulSetupWindow::~XulSetupWindow() {
    window_.reset();
}

void XulSetupWindow::Open(wxWindow* parent) {
    if (window_ && window_->IsAlive()) {
        window_->Wx()->Show();
        window_->Wx()->Raise();
        return;
    }
    window_.reset();
    auto window = std::make_unique<CDlgXulSetup>(qd_);
    if (!window->CreateWindow(parent)) return;
    window_ = std::move(window);
}

bool XulSetupWindow::IsOpen() const {
    return window_ && window_->IsAlive();
}

bool XulSetupWindow::IsVisible() const {
    return IsOpen() && window_->Wx()->IsShown();
}

void XulSetupWindow::Close() {
    if (IsOpen()) window_->DestroyWindow();
    window_.reset();
}

void XulSetupWindow::AccessChanged() {
    if (IsOpen()) window_->Post(foundation::kXulAccessChangedMessage);
}

}  // namespace regulator
