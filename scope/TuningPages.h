#pragma once
// The tuning pages of the oscilloscope sheet as the program offers them.

#include <vector>

#include "scope/OscSheet.h"

namespace scope {

// The tuning pages the program offers, each with what a drive needs for it.
std::vector<TuningPageEntry> TuningPageEntries();
// Puts the tuning pages into the sheet's list (once).
void RegisterTuningPages();

}  // namespace scope
