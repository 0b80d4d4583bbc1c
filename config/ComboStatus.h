#pragma once
// A drive value that a drop list cannot show (not read, not readable, not in the drive) shows as
// an entry of its own below the list's choices, and goes as soon as a value shows again.

class wxComboBox;

namespace config {

inline constexpr const char* kReadErrorText = "read error";
inline constexpr const char* kNonexistentText = "nonexistent";

// Removes the status entries ("read error", "nonexistent", the empty one) wherever they are; then
// status 1 adds and selects "read error", 2 "nonexistent", 3 an empty entry. Any other status only
// removes them.
void SetComboStatusText(wxComboBox* combo, int status);

// The entry at index is a status entry (it stands for no value).
bool IsComboStatusEntry(const wxComboBox* combo, int index);

}  // namespace config
