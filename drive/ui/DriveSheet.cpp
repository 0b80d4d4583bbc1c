/*
 * Gives a property sheet Write and Cancel buttons that act on its active DrivePage and show only
 * during an edit.
 */
#include "drive/ui/DriveSheet.h"

#include <utility>

#include "drive/ui/DrivePage.h"

namespace drive::ui {

std::vector<DriveSheet::Button> DriveSheet::StandardButtons() {
    return {{kWriteId, "Write", false, false},
            {kCancelEditId, "Cancel", false, false},
            {kHelpId, "Help", true, false},
            {platform::IDCANCEL, "Close", true, false}};
}

DriveSheet::DriveSheet(std::string caption, std::vector<Button> buttons)
    : PropertySheet(std::move(caption), Options{false, false, std::move(buttons)}) {}

void DriveSheet::SetEditing(bool editing) {
    editing_ = editing;
    LockTabs(editing);
    // Close stays disabled during an edit, so the user must write or cancel first.
    EnableButton(platform::IDCANCEL, !editing);
    // A page with its own buttons hides these again after this call, so they must be shown here
    // first.
    ShowButton(kWriteId, editing);
    ShowButton(kCancelEditId, editing);
}

void DriveSheet::OnButton(int id) {
    auto* page = dynamic_cast<DrivePage*>(GetActivePage());
    if (page == nullptr) return;
    if (id == kWriteId) page->Write();
    if (id == kCancelEditId) page->CancelEdit();
}

}  // namespace drive::ui
