/*
 * Puts a freshly read statusword in the shared cell before asking; after a failed read the cell
 * keeps its value.
 */
#include "config/IoWriteSupport.h"

#include "drive/ParamCell.h"
#include "drive/Qd.h"

namespace config {

int ConfirmDisableDriveNow(drive::CQd& qd, bool momentarily) {
    uint32_t statusword = 0;
    if (qd.ReadCell(qd.State().statusWordCell, &statusword) == 0)
        qd.StatuswordCell().Set(statusword, drive::kCellValid);
    return qd.ConfirmDisableDrive(momentarily, false);
}

}  // namespace config
