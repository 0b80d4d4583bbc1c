#pragma once
// The tuning pages of the oscilloscope sheet as the program offers them.

namespace scope {

// Puts the tuning pages into the sheet's list (once).
void RegisterTuningPages();

}  // namespace scope
