#include "drive/ui/DriveDialog.h"

#include <wx/event.h>
#include <wx/window.h>

#include "drive/ui/HelpTopics.h"
#include "platform/Prompt.h"

namespace drive::ui {

DriveDialog::DriveDialog(platform::ui::DialogSpec spec, std::vector<Binding> bindings, drive::CQd& qd,
                         std::string helpTopic, Cycles cycles)
    : Dialog(std::move(spec)),
      DriveBindings(*this, qd, std::move(bindings)),
      helpTopic_(std::move(helpTopic)) {
    SetCycles(std::move(cycles));
}

DriveDialog::~DriveDialog() = default;

bool DriveDialog::OnInitDialog() {
    BindRows();
    Wx()->Bind(wxEVT_SHOW, &DriveDialog::OnShown, this);
    Wx()->Bind(wxEVT_HELP, [this](wxHelpEvent&) {
        if (!HelpTopic().empty()) ShowHelpTopic(HelpTopic());
    });
    return Dialog::OnInitDialog();
}

void DriveDialog::OnShown(wxShowEvent& event) {
    event.Skip();
    // The first read runs as the dialog comes up, so that the user sees it (and the busy window
    // over it) while the drive answers.
    if (event.IsShown()) BeginShowing();
}

void DriveDialog::OnOK() {
    if (writeOnOk_ && !Write()) return;
    // The groups go while the dialog still runs its loop: their removal waits on a worker.
    EndShowing(true);
    EndDialog(platform::IDOK);
}

void DriveDialog::OnCancel() {
    EndShowing(true);
    Dialog::OnCancel();
}

void DriveDialog::OnTimer(unsigned id) {
    if (OnRefreshTimer(id)) return;
    Dialog::OnTimer(id);
}

void DriveDialog::OnDestroy() {
    EndShowing(false);
    Dialog::OnDestroy();
}

}  // namespace drive::ui
