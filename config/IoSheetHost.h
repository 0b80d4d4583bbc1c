#pragma once
// The digital I/O page's two tab dialogs (I/O settings, functions settings) and the sheet that
// hosts them: the dialogs run the sheet's edit protocol through the host, and the sheet's Write and
// Cancel reach the dialog the user sees through the dialog's side below.

#include <functional>
#include <memory>

class wxWindow;

namespace drive {
class CQd;
}  // namespace drive

namespace config {

class CIoSheetHost {
  public:
    virtual ~CIoSheetHost() = default;
    // A dialog's edit began (true) or ended: the sheet's and the page's other tabs wait, Write and
    // Cancel show, Close and Save all parameters wait; and the other way.
    virtual void LockSheet(bool lock) = 0;
    // Parameters were written to the drive.
    virtual void SetDataChanged() = 0;
};

class CIoTabDialog {
  public:
    virtual ~CIoTabDialog() = default;
    // Its window, made in parent (false when it could not be).
    virtual bool CreateIn(wxWindow* parent) = 0;
    virtual wxWindow* Window() const = 0;
    // The drive's write: 0 written.
    virtual int WriteSettings() = 0;
    // For the peer tool: its copy of the configuration takes the settings; 0 the tool accepted.
    virtual int WriteUpdateSettings() = 0;
    // The edit is dropped; the drive's values show again.
    virtual void LeaveModified() = 0;
    // The sheet is about to go while its windows still serve events: the dialog's reads end now
    // (their removal waits on a worker), not in its destruction on the window thread.
    virtual void SheetGoing() {}
};

// Makes one of the tab dialogs (null: the program has none yet).
using IoTabFactory = std::function<std::unique_ptr<CIoTabDialog>(drive::CQd& qd, CIoSheetHost& host)>;

}  // namespace config
