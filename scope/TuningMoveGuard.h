#pragma once
// The sheet held on its page while a tuning page moves the motor (the page's worker and its End
// and Disable buttons: drive/MoveWorker.h).

namespace scope {

class CTuningHost;

// lock true: with a page active, "Close" and "Save all parameters" wait and only the active tab
// stays selectable; with none active, everything stays usable. lock false frees all.
void LockSheetDuringMove(CTuningHost& host, bool lock);

}  // namespace scope
