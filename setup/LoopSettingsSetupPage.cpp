/*
 * Hands the loop settings logic its host sheet before the base page initialises.
 */
#include "setup/LoopSettingsSetupPage.h"

#include "setup/DriveSetupSheet.h"

namespace setup {

bool CPP_LoopSettingsSetup::OnInitDialog() {
    Logic().SetHost(SetupSheet());
    return CLoopSettingsOnKit::OnInitDialog();
}

}  // namespace setup
