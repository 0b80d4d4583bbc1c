/*
 * Reads motor attributes, checks keyboard focus and turns a plain window into a two-arrow spin
 * control. The spin part binds its own paint and mouse handlers to the window, and the page gets
 * its clicks as ordinary spin events.
 */
#include "setup/MotorPageHelpers.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/spinbutt.h>
#include <wx/window.h>

#include "drive/MotorDatabase.h"
#include "foundation/XmlAttribute.h"
#include "platform/StringHelpers.h"

namespace setup {

std::string MotorAttributeText(const drive::CMotor& motor, std::string_view name) {
    const foundation::CXmlAttribute* a = motor.GetAttribute(name);
    return a != nullptr ? a->Value() : std::string();
}

// A motor without the attribute gives empty text and so counts as visible, as does any value other
// than the three accepted.
bool MotorHidden(const drive::CMotor& motor) {
    const std::string v = platform::Lower(MotorAttributeText(motor, "hidden"));
    return v == "yes" || v == "true" || v == "1";
}

bool HasKeyboardFocus(const wxWindow* window) {
    // FindFocus() gives null when no window of the program has the focus, and the answer is then
    // false.
    const wxWindow* focus = wxWindow::FindFocus();
    return window != nullptr && focus != nullptr &&
           (focus == window || const_cast<wxWindow*>(window)->IsDescendant(const_cast<wxWindow*>(focus)));
}

void DrawSpinArrows(wxWindow* spin) {
    spin->Bind(wxEVT_PAINT, [spin](wxPaintEvent&) {
        wxPaintDC dc(spin);
        const wxSize size = spin->GetClientSize();
        const wxColour ink = spin->IsEnabled() ? wxColour(60, 60, 60) : wxColour(170, 170, 170);
        dc.SetPen(wxPen(wxColour(150, 150, 150)));
        dc.SetBrush(wxBrush(wxColour(235, 235, 235)));
        dc.DrawRectangle(0, 0, size.GetWidth(), size.GetHeight());
        dc.DrawLine(0, size.GetHeight() / 2, size.GetWidth(), size.GetHeight() / 2);
        dc.SetPen(wxPen(ink));
        dc.SetBrush(wxBrush(ink));
        // For 18 by 24 pixels, h is 12 and half is 4: the upper arrow spans x 5 to 13 with its
        // base at y 9 and its tip at y 2, and the lower one has its base at y 15 and its tip at y
        // 22.
        const int w = size.GetWidth(), h = size.GetHeight() / 2, half = std::max(2, w / 4);
        const wxPoint up[3] = {{w / 2 - half, h - 3}, {w / 2 + half, h - 3}, {w / 2, 2}};
        const wxPoint down[3] = {{w / 2 - half, h + 3}, {w / 2 + half, h + 3}, {w / 2, 2 * h - 2}};
        dc.DrawPolygon(3, up);
        dc.DrawPolygon(3, down);
    });
    spin->Bind(wxEVT_LEFT_DOWN, [spin](wxMouseEvent& event) {
        if (!spin->IsEnabled()) return;
        // With a height of 24, y 11 steps up and y 12 steps down. One press gives one step.
        const bool up = event.GetY() < spin->GetClientSize().GetHeight() / 2;
        wxSpinEvent step(up ? wxEVT_SPIN_UP : wxEVT_SPIN_DOWN, spin->GetId());
        step.SetEventObject(spin);
        spin->GetEventHandler()->ProcessEvent(step);
    });
}

}  // namespace setup
