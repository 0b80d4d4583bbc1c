#pragma once
// A property sheet of drive pages: a row of buttons of its own and the edit state of its pages.
// While a page holds changes that are neither written nor dropped, the tabs are locked and Close
// waits; the row's Write and Cancel (when it has them) act on the page that edits.

#include <string>
#include <vector>

#include "platform/Prompt.h"
#include "platform/ui/PropertySheet.h"

namespace drive::ui {

class DriveSheet : public platform::ui::PropertySheet {
  public:
    // The row's Write and Cancel of an edit, when it has them.
    enum : int { kWriteId = 0x3040, kCancelEditId = 0x3041 };
    // The usual row: Write and Cancel (shown while a page edits), Help and Close.
    static std::vector<Button> StandardButtons();

    DriveSheet(std::string caption, std::vector<Button> buttons);

    // From a page: it started (true) or ended an edit. A sheet with buttons of its own locks them.
    virtual void SetEditing(bool editing);
    bool Editing() const { return editing_; }

  protected:
    void OnButton(int id) override;

  private:
    bool editing_ = false;
};

}  // namespace drive::ui
