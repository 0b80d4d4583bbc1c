#include "drive/ui/DrivePage.h"

#include <wx/event.h>
#include <wx/window.h>

#include "drive/ui/DriveSheet.h"
#include "drive/ui/HelpTopics.h"

namespace drive::ui {

DrivePage::DrivePage(std::string title, std::vector<platform::ui::ControlSpec> controls,
                     std::vector<Binding> bindings, drive::CQd& qd, std::string helpTopic, Cycles cycles)
    : PropertyPage(std::move(title), std::move(controls)),
      DriveBindings(*this, qd, std::move(bindings)),
      helpTopic_(std::move(helpTopic)) {
    SetCycles(std::move(cycles));
}

DrivePage::~DrivePage() {
    StopWaitingForSheet();
}

bool DrivePage::OnInitDialog() {
    BindRows();
    Wx()->Bind(wxEVT_HELP, [this](wxHelpEvent&) { OnHelp(); });
    return true;
}

bool DrivePage::OnSetActive() {
    if (!PropertyPage::OnSetActive()) return false;
    wxWindow* top = wxGetTopLevelParent(Wx());
    if (top != nullptr && !top->IsShown()) {
        // The sheet's first page: it reads as the sheet comes on the screen, so that the user
        // sees the sheet (and the busy window over it) while the drive answers.
        if (waitingFor_ == nullptr) {
            waitingFor_ = top;
            top->Bind(wxEVT_SHOW, &DrivePage::OnSheetShown, this);
        }
        return true;
    }
    BeginShowing();
    return true;
}

void DrivePage::OnSheetShown(wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown() || waitingFor_ == nullptr) return;
    StopWaitingForSheet();
    // Left again before the sheet came up: the page that is active reads instead.
    if (Sheet() != nullptr && Sheet()->GetActivePage() != this) return;
    BeginShowing();
}

void DrivePage::StopWaitingForSheet() {
    if (waitingFor_ == nullptr) return;
    waitingFor_->Unbind(wxEVT_SHOW, &DrivePage::OnSheetShown, this);
    waitingFor_ = nullptr;
}

bool DrivePage::OnKillActive() {
    // A page with changes not written nor dropped is not left.
    if (Editing()) return false;
    if (!PropertyPage::OnKillActive()) return false;
    StopWaitingForSheet();
    EndShowing(true);
    return true;
}

void DrivePage::OnSheetGoing() {
    // The groups go while the page's window still serves events: their removal waits on a worker.
    StopWaitingForSheet();
    EndShowing(true);
}

void DrivePage::OnDestroy() {
    StopWaitingForSheet();
    EndShowing(false);
    PropertyPage::OnDestroy();
}

void DrivePage::OnReset() {
    // The sheet closes: its group goes while the sheet still waits on a worker.
    EndShowing(true);
    PropertyPage::OnReset();
}

void DrivePage::OnTimer(unsigned id) {
    if (OnRefreshTimer(id)) return;
    PropertyPage::OnTimer(id);
}

void DrivePage::OnHelp() {
    const std::string topic = HelpTopic();
    if (!topic.empty()) ShowHelpTopic(topic);
}

void DrivePage::EditStateChanged(bool editing) {
    if (auto* sheet = dynamic_cast<DriveSheet*>(Sheet())) {
        sheet->SetEditing(editing);
        // The page's own buttons stand for the row's.
        if (editing && WriteButton() != 0) sheet->ShowButton(DriveSheet::kWriteId, false);
        if (editing && CancelButton() != 0) sheet->ShowButton(DriveSheet::kCancelEditId, false);
    } else if (Sheet() != nullptr) {
        Sheet()->LockTabs(editing);
    }
}

}  // namespace drive::ui
