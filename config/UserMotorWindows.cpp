/*
 * Runs the user motors dialog that fits the drive, modally. The integrated-motor test comes first
 * and so wins over the servo flag.
 */
#include <wx/window.h>

#include "config/UserMotorsDlg.h"
#include "drive/Qd.h"

namespace config {

void OpenUserMotorsDialog(drive::CQd& qd, wxWindow* parent) {
    if (qd.IsIntegratedMotorDrive()) {
        DlgUserMotorsJov dialog(qd);
        dialog.DoModal(parent);
    } else if (qd.HasServoFlag()) {
        CDlgUserMotorsBl dialog(qd);
        dialog.DoModal(parent);
    } else {
        CdlgUserMotors dialog(qd);
        dialog.DoModal(parent);
    }
}

}  // namespace config
