#pragma once
// What the two tab dialogs of the digital I/O page share: a panel of the window kit inside the
// page's tab area, told when it comes on the screen or leaves it (the page's own tab, the sheet's
// tab or the sheet itself), and the sheet's edit state through the host. Each tab's cells are rows
// of its binding table: the kit reads them, keeps them in its group while the tab shows, and writes
// them in the tab's order.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/IoSheetHost.h"
#include "drive/ParamCell.h"
#include "drive/ui/DrivePanel.h"

namespace drive {
class CQd;
}  // namespace drive

namespace config {

class CIoTabBase : public drive::ui::DrivePanel, public CIoTabDialog {
  public:
    static constexpr unsigned kRefreshMs = 400;

    CIoTabBase(std::string caption, std::vector<platform::ui::ControlSpec> controls,
               std::vector<drive::ui::Binding> rows, int widthDlu, int heightDlu, drive::CQd& qd,
               CIoSheetHost& host);
    ~CIoTabBase() override;

    bool CreateIn(wxWindow* parent) override;
    wxWindow* Window() const override { return Wx(); }
    void LeaveModified() override { SetModified(false); }
    void SheetGoing() override;

    // The user's first change (true) or the end of the edit.
    virtual bool SetModified(bool modified) = 0;
    // The drive's values into the controls, as the refresh timer does.
    virtual void Refresh() = 0;
    // The dialog shows on the screen now (as the user sees it).
    bool Visible() const { return visible_; }

  protected:
    // Came on the screen (true) or left it; out of the toolkit's notice, never under a drive call.
    virtual void OnShowChanged(bool shown) = 0;
    void OnTimer(unsigned id) override;
    void OnDestroy() override;

    CIoSheetHost& Sheet() { return host_; }

    // Fields not written, named in one note after the write.
    static void TellSkipped(const std::vector<std::string>& fields, const std::string& caption);

  private:
    void WatchVisibility();
    void CheckVisibility();
    // The focus the toolkit gave one of the controls goes to the dialog itself.
    void DropFocus();

    CIoSheetHost& host_;
    int widthDlu_, heightDlu_;
    bool visible_ = false;
    // The bound show handlers outlive the dialog on the windows above it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace config
