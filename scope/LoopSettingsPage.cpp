/*
 * Hands the page's events to the loop settings logic: the base page goes first on opening, and the
 * logic goes first on hiding and destruction.
 */
#include "scope/LoopSettingsPage.h"

namespace scope {

CPP_LoopSettingsTuning::CPP_LoopSettingsTuning(drive::CQd& qd, CTuningHost& host)
    : DrivePage(CLoopSettingsTuning::kTitle, CLoopSettingsTuning::Controls(), {}, qd, kLoopSettingsHelp),
      logic_(qd, *this) {
    logic_.SetHost(&host);
}

bool CPP_LoopSettingsTuning::OnInitDialog() {
    const bool result = DrivePage::OnInitDialog();
    logic_.OnInitDialog();
    return result;
}

bool CPP_LoopSettingsTuning::OnSetActive() {
    const bool result = DrivePage::OnSetActive();
    logic_.OnShow();
    return result;
}

bool CPP_LoopSettingsTuning::OnKillActive() {
    logic_.OnHide();
    return DrivePage::OnKillActive();
}

void CPP_LoopSettingsTuning::OnTimer(unsigned id) {
    // The base page gets only the timers that the logic does not claim.
    if (!logic_.OnTimer(id)) DrivePage::OnTimer(id);
}

void CPP_LoopSettingsTuning::OnDestroy() {
    logic_.OnDestroy();
    DrivePage::OnDestroy();
}

}  // namespace scope
