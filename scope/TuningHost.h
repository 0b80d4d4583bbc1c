#pragma once
// The sheet that holds a tuning page, as the page sees it. Two sheets hold such pages (the
// oscilloscope and tuning sheet and the drive setup sheet); each implements this once, so that a
// page locks, unlocks and marks the sheet the same way whichever holds it.

namespace scope {

class CTuningHost {
  public:
    virtual ~CTuningHost() = default;

    // The index of the page the user sees, -1 when none is.
    virtual int ActivePageIndex() const = 0;
    // "Close" and "Save all parameters".
    virtual void EnableCloseAndSaveAll(bool enable) = 0;
    // Only that tab stays selectable; -1 makes every tab selectable again.
    virtual void EnableOnlyTab(int index) = 0;
    // The sheet's "Write" and "Cancel" of an edit.
    virtual void ShowWriteAndCancel(bool show) = 0;
    // Drive data was written through the sheet (saving is offered on close).
    virtual void SetDataChanged() = 0;
    // The oscilloscope and tuning sheet (false: the drive setup sheet).
    virtual bool IsOscilloscopeSheet() const = 0;
};

// A page of such a sheet whose edits the sheet's Write and Cancel act on.
class CTuningSheetPage {
  public:
    virtual ~CTuningSheetPage() = default;
    // True when everything was written (the page left its edit state).
    virtual bool WriteFromSheet() = 0;
    // The edits are dropped: the drive's values show again.
    virtual void CancelFromSheet() = 0;
    // The sheet closes: a page that moves the motor stops it (and joins its workers) first.
    virtual void OnSheetClosing() {}
    // The sheet is closed while the page holds it for a move: the page ends its move (its End) and
    // lets the sheet go. False when no move of the page holds it.
    virtual bool EndMoveForClose() { return false; }
};

}  // namespace scope
