#pragma once
// A spin button with its two arrows stacked, up over down, as it stands beside a value in a
// dialog's layout. The toolkit's own spin button lays its arrows side by side and needs more room
// than such a layout gives (it complains, and draws over its neighbours). It steps its value and
// tells its window as the toolkit's does: wxEVT_SPIN_UP or wxEVT_SPIN_DOWN (which may veto the
// step), then wxEVT_SPIN; an arrow held down repeats.

#include <wx/spinbutt.h>
#include <wx/timer.h>

namespace platform::ui {

class ArrowSpin : public wxSpinButtonBase {
  public:
    ArrowSpin(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size);

    int GetValue() const override { return value_; }
    void SetValue(int value) override;
    void SetRange(int minimum, int maximum) override;

    // What a click on an arrow does (true: the upper one).
    void Step(bool up);

  protected:
    wxSize DoGetBestSize() const override;

  private:
    void OnPaint(wxPaintEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnRepeat(wxTimerEvent& event);
    void StopRepeat();

    int value_ = 0;
    bool holdingUp_ = false;
    bool holding_ = false;
    wxTimer repeat_;
};

}  // namespace platform::ui
