#pragma once
// What the two tab dialogs of the digital I/O page share: a panel of the window kit inside the
// page's tab area, told when it comes on the screen or leaves it (the page's own tab, the sheet's
// tab or the sheet itself), and the sheet's edit state through the host. A tab whose cells are not
// yet in its binding table runs cyclic groups of its own.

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
    static constexpr unsigned kRefreshTimer = 1235;
    static constexpr unsigned kRefreshMs = 400;

    CIoTabBase(std::string caption, std::vector<platform::ui::ControlSpec> controls,
               std::vector<drive::ui::Binding> rows, int widthDlu, int heightDlu, drive::CQd& qd,
               CIoSheetHost& host);
    ~CIoTabBase() override;

    bool CreateIn(wxWindow* parent) override;
    wxWindow* Window() const override { return Wx(); }
    void LeaveModified() override { SetModified(false); }

    // The user's first change (true) or the end of the edit.
    virtual bool SetModified(bool modified) = 0;
    // The drive's values into the controls, as the refresh timer does.
    virtual void Refresh() = 0;
    // The dialog shows on the screen now (as the user sees it).
    bool Visible() const { return visible_; }

  protected:
    // Came on the screen (true) or left it; out of the toolkit's notice, never under a drive call.
    virtual void OnShown(bool shown) = 0;
    void OnTimer(unsigned id) override;
    void OnDestroy() override;

    CIoSheetHost& Sheet() { return host_; }

    // A cyclic group of the drive object over the cells (those not nonexistent), started with the
    // period; -1 when none was made. Off the window thread.
    using GroupCell = std::pair<std::string, drive::CParamDw*>;
    int StartGroup(const std::vector<GroupCell>& cells, int32_t cycleMs);
    // offWindowThread: through a drive call (the dialog hides); else at once (it goes away).
    void StopGroup(int& group, bool offWindowThread);
    // The refresh timer.
    void StartRefresh();
    void StopRefresh();
    // Names read once in one exchange: each cell as its read went (-303 nonexistent, another
    // failure a read error that keeps the value).
    void ReadOnce(const std::vector<GroupCell>& cells);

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
