/*
 * Draws and runs a two-arrow spin button without a native control. A press captures the mouse,
 * steps once and starts a one-shot timer, which steps again and re-arms itself until the button is
 * released or the capture is lost. Each step offers the new value in an up or down event that a
 * handler can veto, then stores it and reports it with wxEVT_SPIN.
 */
#include "platform/ui/ArrowSpin.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>

namespace platform::ui {
namespace {

// An arrow held down steps first after this, then at the quicker pace.
constexpr int kFirstRepeatMs = 400;
constexpr int kRepeatMs = 80;

}  // namespace

ArrowSpin::ArrowSpin(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size) {
    // Set before Create, as the buffered paint DC expects a window whose background is left to the
    // paint handler.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    wxControl::Create(parent, id, pos, size, wxBORDER_NONE);
    repeat_.SetOwner(this);
    Bind(wxEVT_PAINT, &ArrowSpin::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &ArrowSpin::OnMouse, this);
    // The second press of two quick clicks arrives as a double click; unbound, that step would be
    // lost.
    Bind(wxEVT_LEFT_DCLICK, &ArrowSpin::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &ArrowSpin::OnMouse, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { StopRepeat(); });
    Bind(wxEVT_TIMER, &ArrowSpin::OnRepeat, this);
}

void ArrowSpin::SetValue(int value) {
    // std::clamp needs low <= high, so an inverted range collapses to its minimum: 5 to 3 always
    // gives 5.
    value_ = std::clamp(value, m_min, std::max(m_min, m_max));
}

void ArrowSpin::SetRange(int minimum, int maximum) {
    wxSpinButtonBase::SetRange(minimum, maximum);
    // Pulls the current value into the new range without sending an event.
    SetValue(value_);
}

void ArrowSpin::Step(bool up) {
    // At a limit next equals value_, and the events are still sent.
    const int next = std::clamp(value_ + (up ? 1 : -1), m_min, std::max(m_min, m_max));
    wxSpinEvent step(up ? wxEVT_SPIN_UP : wxEVT_SPIN_DOWN, GetId());
    step.SetEventObject(this);
    step.SetPosition(next);
    // A veto counts if a handler processed the event; value_ still holds the old value at that
    // point.
    if (GetEventHandler()->ProcessEvent(step) && !step.IsAllowed()) return;
    value_ = next;
    wxSpinEvent moved(wxEVT_SPIN, GetId());
    moved.SetEventObject(this);
    moved.SetPosition(value_);
    GetEventHandler()->ProcessEvent(moved);
}

wxSize ArrowSpin::DoGetBestSize() const {
    const int side = GetCharHeight();
    return wxSize(side, side * 2);
}

void ArrowSpin::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    const wxSize size = GetClientSize();
    const int half = size.y / 2;
    const int flags = IsEnabled() ? 0 : static_cast<int>(wxCONTROL_DISABLED);
    for (int i = 0; i < 2; ++i) {
        const bool up = i == 0;
        // The lower half takes the odd pixel: height 21 splits into 10 and 11.
        const wxRect part(0, up ? 0 : half, size.x, up ? half : size.y - half);
        wxRendererNative::Get().DrawPushButton(
            this, dc, part, flags | (holding_ && holdingUp_ == up ? static_cast<int>(wxCONTROL_PRESSED) : 0));
        // The arrow: a triangle in the middle of its half.
        const int w = std::max(2, std::min(part.width, part.height) / 2);
        const int cx = part.x + part.width / 2;
        const int cy = part.y + part.height / 2;
        const int h = w / 2;
        // For a 16 by 16 upper half, w is 8 and h is 4: the base runs from x 4 to 12 at y 10, with
        // the tip at (8, 5).
        const wxPoint arrow[3] = {up ? wxPoint(cx - h, cy + h / 2) : wxPoint(cx - h, cy - h / 2),
                                  up ? wxPoint(cx + h, cy + h / 2) : wxPoint(cx + h, cy - h / 2),
                                  up ? wxPoint(cx, cy - h / 2 - 1) : wxPoint(cx, cy + h / 2 + 1)};
        const wxColour ink =
            wxSystemSettings::GetColour(IsEnabled() ? wxSYS_COLOUR_BTNTEXT : wxSYS_COLOUR_GRAYTEXT);
        dc.SetPen(wxPen(ink));
        dc.SetBrush(wxBrush(ink));
        dc.DrawPolygon(3, arrow);
    }
}

void ArrowSpin::OnMouse(wxMouseEvent& event) {
    // Handled before the enabled check, so a release still ends the hold if the control was
    // disabled meanwhile.
    if (event.LeftUp()) {
        StopRepeat();
        return;
    }
    if (!IsEnabled()) return;
    holding_ = true;
    holdingUp_ = event.GetY() < GetClientSize().y / 2;
    if (!HasCapture()) CaptureMouse();
    Refresh();
    Step(holdingUp_);
    repeat_.StartOnce(kFirstRepeatMs);
}

void ArrowSpin::OnRepeat(wxTimerEvent&) {
    // A tick can still come after the hold has ended; returning here also stops the re-arming.
    if (!holding_) return;
    Step(holdingUp_);
    // Re-armed after the step, so slow handlers stretch the pace instead of piling up ticks.
    repeat_.StartOnce(kRepeatMs);
}

void ArrowSpin::StopRepeat() {
    repeat_.Stop();
    if (HasCapture()) ReleaseMouse();
    if (holding_) {
        holding_ = false;
        Refresh();
    }
}

}  // namespace platform::ui
