#pragma once
// The cursors dialog on the oscilloscope page: what the mouse does in the scope, the four
// measuring cursors, their readouts in milliseconds and in the unit of the chosen channel.

#include <string>

#include "platform/ui/ControlHost.h"

namespace drive {
class CQd;
}  // namespace drive

namespace scope {

class CScopeCtrl;
class CPP_OscPanes;

class CdlgOscCursors : public platform::ui::ControlHost {
  public:
    enum : int {
        IDC_X1 = 521,
        IDC_X1_TEXT = 539,
        IDC_X1_UNIT = 547,
        IDC_X2 = 522,
        IDC_X2_TEXT = 540,
        IDC_X2_UNIT = 548,
        IDC_DX = 541,
        IDC_DX_UNIT = 549,
        IDC_Y1 = 1401,
        IDC_Y1_TEXT = 557,
        IDC_Y1_UNIT = 561,
        IDC_Y2 = 1402,
        IDC_Y2_TEXT = 558,
        IDC_Y2_UNIT = 562,
        IDC_DY = 559,
        IDC_DY_UNIT = 563,
        IDC_MODE = 523,
        IDC_Y_REFERENCE = 560,
        IDC_WRITE = 564,
        IDC_DX_LABEL = 1,
        IDC_DY_LABEL = 2,
        IDC_MODE_LABEL = 3,
        IDC_REFERENCE_LABEL = 4,
    };
    // The mode list's entries.
    enum Mode : int {
        kNone,
        kTrack,
        kZoom,
        kPanXY,
        kPanX,
        kPanY,
        kCursorX1,
        kCursorX2,
        kTrigger,
        kCursorY1,
        kCursorY2
    };

    CdlgOscCursors(drive::CQd& qd, CPP_OscPanes& page);
    ~CdlgOscCursors() override;
    void SetScope(CScopeCtrl* scope) { scope_ = scope; }
    // A child of the page at (x, y) pixels.
    bool CreateIn(wxWindow* parent, int x, int y);

    void ApplyMode();
    void UpdateReadouts();
    void RefreshYReferenceList();
    void ApplyYReferenceUnit();
    void WriteCursors();
    // The user's switch of X1, X2, Y1 or Y2 (the check box already changed).
    void OnSwitch(int id);
    // The dialog's close: the cursors go.
    void CloseCursors();
    int YDecimals() const { return decimals_; }

  protected:
    bool OnInitDialog() override;

  private:
    bool Ready() const;
    int Selected(int id) const;

    drive::CQd& qd_;
    CPP_OscPanes& page_;
    CScopeCtrl* scope_ = nullptr;
    int decimals_ = 0;
    // The channel of each Y reference entry.
    std::vector<int> referenceChannels_;
};

}  // namespace scope
