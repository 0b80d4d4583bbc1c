/*
 * Turns the active page's index into the sheet's lock, with -1 standing for nothing locked.
 */
#include "scope/TuningMoveGuard.h"

#include "scope/TuningHost.h"

namespace scope {

void LockSheetDuringMove(CTuningHost& host, bool lock) {
    const int active = lock ? host.ActivePageIndex() : -1;
    host.EnableCloseAndSaveAll(active < 0);
    host.EnableOnlyTab(active);
}

}  // namespace scope
