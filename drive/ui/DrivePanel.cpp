/*
 * Ties a child window's life to its drive bindings: Create builds the hidden window and binds the
 * rows, then Show starts and stops the reading. Destroying the window also ends it.
 */
#include "drive/ui/DrivePanel.h"

#include <wx/panel.h>

namespace drive::ui {

DrivePanel::DrivePanel(std::string caption, std::vector<platform::ui::ControlSpec> controls,
                       std::vector<Binding> bindings, drive::CQd& qd, Cycles cycles)
    : ControlHost(std::move(controls)),
      DriveBindings(*this, qd, std::move(bindings)),
      caption_(std::move(caption)) {
    SetCycles(std::move(cycles));
}

DrivePanel::~DrivePanel() {
    // Done here because virtual calls made from a base destructor would no longer reach this
    // class's overrides.
    if (IsAlive()) DestroyWindow();
}

bool DrivePanel::Create(wxWindow* parent, platform::ui::DluRect size) {
    if (IsAlive()) return true;
    auto* panel = new wxPanel(parent, wxID_ANY, parent->ConvertDialogToPixels(wxPoint(size.x, size.y)),
                              parent->ConvertDialogToPixels(wxSize(size.cx, size.cy)));
    panel->Hide();
    Attach(panel);
    BuildControls(panel);
    // The rows are bound before OnInitDialog, so an override there finds them ready.
    BindRows();
    return OnInitDialog();
}

void DrivePanel::Show(bool show) {
    // Repeated calls do nothing, which keeps BeginShowing and EndShowing paired.
    if (!IsAlive() || show == showing_) return;
    showing_ = show;
    if (show) {
        Wx()->Show();
        BeginShowing();
    } else {
        EndShowing(true);
        Wx()->Hide();
    }
}

bool DrivePanel::IsShown() const {
    return IsAlive() && showing_;
}

void DrivePanel::OnTimer(unsigned id) {
    if (OnRefreshTimer(id)) return;
    ControlHost::OnTimer(id);
}

void DrivePanel::OnDestroy() {
    showing_ = false;
    EndShowing(false);
    ControlHost::OnDestroy();
}

void DrivePanel::EditStateChanged(bool editing) {
    if (editListener_) editListener_(editing);
}

}  // namespace drive::ui
