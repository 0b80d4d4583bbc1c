#pragma once
// The "Loops settings" page as a page of the oscilloscope and tuning sheet (the drive setup
// sheet's tab is setup::CPP_LoopSettingsSetup, with the same logic).

#include <string>

#include "drive/ui/DrivePage.h"
#include "scope/LoopSettingsTuning.h"
#include "scope/TuningHost.h"

namespace scope {

inline constexpr const char* kLoopSettingsHelp = "Tunova.chm::/ID_PAR_PAG_Loops.html";

class CPP_LoopSettingsTuning : public drive::ui::DrivePage, public CTuningSheetPage {
  public:
    CPP_LoopSettingsTuning(drive::CQd& qd, CTuningHost& host);

    CLoopSettingsTuning& Logic() { return logic_; }
    bool WriteFromSheet() override { return logic_.WriteAll(); }
    void CancelFromSheet() override { logic_.SetModified(false); }

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnTimer(unsigned id) override;
    void OnDestroy() override;

  private:
    CLoopSettingsTuning logic_;
};

}  // namespace scope
