#pragma once
// Small helpers over the controls of the oscilloscope's windows: drop lists filled with texts,
// their selection, and a picture of a window for tests.

#include <string>
#include <vector>

#include "platform/ui/ControlHost.h"

namespace scope {

// The list's entries replaced by these texts (no selection).
void FillList(platform::ui::ControlHost& host, int id, const std::vector<std::string>& texts);
// -1 when nothing is selected or the control is missing.
int ListSelection(const platform::ui::ControlHost& host, int id);
void SelectListEntry(platform::ui::ControlHost& host, int id, int index);
// The index of the entry with exactly this text, -1 when none.
int FindListEntry(const platform::ui::ControlHost& host, int id, const std::string& text);
void AddListEntry(platform::ui::ControlHost& host, int id, const std::string& text);
std::string ListText(const platform::ui::ControlHost& host, int id);
int ListCount(const platform::ui::ControlHost& host, int id);
// A progress bar's range and position.
void SetProgressRange(platform::ui::ControlHost& host, int id, int range);
void SetProgressPosition(platform::ui::ControlHost& host, int id, int position);
int ProgressPosition(const platform::ui::ControlHost& host, int id);

}  // namespace scope
