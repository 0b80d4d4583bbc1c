#pragma once
// The "Loops settings" tab of the drive setup sheet: the oscilloscope sheet's loop settings page,
// held by this sheet (its Write, Cancel, Close, Save all parameters and tabs).

#include "scope/LoopSettingsTuning.h"
#include "setup/SetupPage.h"

namespace setup {

class CPP_LoopSettingsSetup : public CSetupPage {
  public:
    explicit CPP_LoopSettingsSetup(drive::CQd& qd);

    scope::CLoopSettingsTuning& Logic() { return logic_; }
    int WriteFromSheet() override { return logic_.WriteAll() ? 0 : 1; }
    void LeaveModified() override { logic_.SetModified(false); }

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnTimer(unsigned id) override;
    void OnDestroy() override;

  private:
    scope::CLoopSettingsTuning logic_;
};

}  // namespace setup
