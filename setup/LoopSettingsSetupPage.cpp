#include "setup/LoopSettingsSetupPage.h"

#include "scope/LoopSettingsPage.h"
#include "setup/DriveSetupSheet.h"

namespace setup {

CPP_LoopSettingsSetup::CPP_LoopSettingsSetup(drive::CQd& qd)
    : CSetupPage(scope::CLoopSettingsTuning::kTitle, scope::CLoopSettingsTuning::Controls(), {}, qd,
                 scope::kLoopSettingsHelp),
      logic_(qd, *this) {}

bool CPP_LoopSettingsSetup::OnInitDialog() {
    const bool result = CSetupPage::OnInitDialog();
    logic_.SetHost(SetupSheet());
    logic_.OnInitDialog();
    return result;
}

bool CPP_LoopSettingsSetup::OnSetActive() {
    const bool result = CSetupPage::OnSetActive();
    logic_.OnShow();
    return result;
}

bool CPP_LoopSettingsSetup::OnKillActive() {
    logic_.OnHide();
    return CSetupPage::OnKillActive();
}

void CPP_LoopSettingsSetup::OnTimer(unsigned id) {
    if (!logic_.OnTimer(id)) CSetupPage::OnTimer(id);
}

void CPP_LoopSettingsSetup::OnDestroy() {
    logic_.OnDestroy();
    CSetupPage::OnDestroy();
}

}  // namespace setup
