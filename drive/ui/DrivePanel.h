#pragma once
// A child window bound to drive variables through its binding table (DriveBindings): a page of a
// window's own tab control, a panel inside a larger window. Its owner shows and hides it; while it
// shows it reads (the first time), keeps its groups and refresh running; the owner hears of the
// edit state to lock its tabs and buttons.
//
//   auto page = std::make_unique<CBrakePanel>(qd);      // a DrivePanel with its table
//   page->OnEditState([this](bool editing) { tabs_.Lock(editing); });
//   page->Create(tabArea, DluRect{0, 0, 327, 212});
//   page->Show(true);                                     // the user chose its tab

#include <functional>
#include <string>
#include <vector>

#include "drive/ui/DriveBindings.h"
#include "platform/ui/ControlHost.h"

class wxWindow;

namespace drive::ui {

class DrivePanel : public platform::ui::ControlHost, public DriveBindings {
  public:
    DrivePanel(std::string caption, std::vector<platform::ui::ControlSpec> controls,
               std::vector<Binding> bindings, drive::CQd& qd, Cycles cycles = {});
    ~DrivePanel() override;

    const std::string& Caption() const { return caption_; }
    // The panel's window, hidden, as a child of `parent`, of that size in dialog units.
    bool Create(wxWindow* parent, platform::ui::DluRect size);
    // Shown: it reads (the first time), starts its groups and its refresh; hidden: they stop.
    void Show(bool show);
    bool IsShown() const;
    // The owner hears when the panel starts and ends an edit.
    void OnEditState(std::function<void(bool editing)> listener) { editListener_ = std::move(listener); }

  protected:
    void OnTimer(unsigned id) override;
    void OnDestroy() override;
    void EditStateChanged(bool editing) override;
    std::string MessageCaption() const override { return caption_; }

  private:
    std::string caption_;
    std::function<void(bool)> editListener_;
    bool showing_ = false;
};

}  // namespace drive::ui
