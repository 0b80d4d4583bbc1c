#pragma once
// "Digital I/O": a page of two tabs, "I/O settings" and "Functions settings" (not on integrated
// motors), each a dialog of its own. The sheet's Write, Cancel and Help reach the tab shown; the
// dialogs lock the sheet and this page's own tabs while they hold an edit.

#include <memory>

#include "config/IoSheetHost.h"
#include "setup/SetupPage.h"

namespace platform::ui {
class TabCtrl;
}  // namespace platform::ui

namespace setup {

enum : int { IDC_DIGITAL_IO_TABS = 1180 };

class CPP_Digital_IO : public CSetupPage, public CDigitalIoPageOps, public config::CIoSheetHost {
  public:
    CPP_Digital_IO(drive::CQd& qd, bool integrated, config::IoTabFactory ioSettings,
                   config::IoTabFactory functionSettings);
    ~CPP_Digital_IO() override;

    int WriteFromSheet() override;
    void LeaveModified() override;
    bool IoSettingsVisible() const override;
    bool FunctionSettingsVisible() const;

    // CIoSheetHost
    void LockSheet(bool lock) override;
    void SetDataChanged() override;

    platform::ui::TabCtrl* Tabs() const { return tabs_; }
    // As the user's choice of a tab (0 I/O settings, 1 functions settings).
    bool SelectTab(int index);
    config::CIoTabDialog* IoSettings() const { return io_.get(); }
    config::CIoTabDialog* FunctionSettings() const { return functions_.get(); }
    int FunctionSettingsMade() const { return functionsMade_; }

  protected:
    bool OnInitDialog() override;
    void OnSheetGoing() override;
    void OnDestroy() override;

  private:
    void ShowTab(int index);
    void Place(config::CIoTabDialog& dialog);

    bool integrated_;
    config::IoTabFactory ioFactory_, functionFactory_;
    std::unique_ptr<config::CIoTabDialog> io_, functions_;
    platform::ui::TabCtrl* tabs_ = nullptr;
    bool locked_ = false;
    int functionsMade_ = 0;
};

}  // namespace setup
