#include "setup/MotorRecalculation.h"

namespace setup {

// The seam to the motor parameters recalculation dialog of config/ (CdlgMotorRecalculation): it
// is built apart, and this is the one place that opens it with the page's lists. Until it is
// connected no dialog opens and the page leaves its modified state as after a dialog's end.
int OpenMotorRecalculation(wxWindow* page, CPS_DriveSetup* sheet, const MotorPageLists& lists) {
    (void)page;
    (void)sheet;
    (void)lists;
    return 0;
}

}  // namespace setup
