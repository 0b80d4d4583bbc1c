#pragma once
// The "Loops settings" tab of the drive setup sheet: the oscilloscope sheet's loop settings page,
// held by this sheet (its Write, Cancel, Close, Save all parameters and tabs).

#include "scope/LoopSettingsPage.h"
#include "setup/SetupPage.h"

namespace setup {

class CPP_LoopSettingsSetup : public scope::CLoopSettingsOnKit<CSetupPage> {
  public:
    explicit CPP_LoopSettingsSetup(drive::CQd& qd) : CLoopSettingsOnKit(qd) {}

  protected:
    bool OnInitDialog() override;
};

}  // namespace setup
