/*
 * Offers two actions and a cancel button, and ends with a result code for the action chosen; on
 * opening, it moves itself to the requested point, kept within one display's client area.
 */
#include "config/MotorContextDlg.h"

#include <algorithm>

#include <wx/display.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include "platform/Prompt.h"
#include "platform/ui/TopWindows.h"

namespace config {

using platform::ui::ControlKind;
using platform::ui::DluRect;
using platform::ui::Notify;

CDlgMotorContext::CDlgMotorContext()
    : Dialog(
          {"Motor options",
           DluRect{0, 0, 120, 64},
           {{IDC_MOTOR_CONTEXT_CREATE, ControlKind::Button, "Create a user motor", 0, DluRect{7, 7, 106, 14}},
            {IDC_MOTOR_CONTEXT_COPY, ControlKind::Button, "Copy to Clipboard", 0, DluRect{7, 25, 106, 14}},
            {platform::IDCANCEL, ControlKind::Button, "Cancel", 0, DluRect{7, 43, 106, 14}}}}) {
    OnCommand(IDC_MOTOR_CONTEXT_CREATE, Notify::Clicked, [this] { EndDialog(kMotorContextCreateUserMotor); });
    OnCommand(IDC_MOTOR_CONTEXT_COPY, Notify::Clicked, [this] { EndDialog(kMotorContextCopyToClipboard); });
}

bool CDlgMotorContext::OnInitDialog() {
    const bool result = Dialog::OnInitDialog();
    wxWindow* w = Wx();
    const wxSize size = w->GetSize();
    // A point outside the displays gives wxNOT_FOUND, which would be a huge index after the cast,
    // so display 0 is used.
    int display = wxDisplay::GetFromPoint(wxPoint(x_, y_));
    if (display == wxNOT_FOUND) display = 0;
    const wxRect area = wxDisplay(static_cast<unsigned>(display)).GetClientArea();
    // With area 0 to 1919 and width 200, x stops at 1720. The inner max keeps clamp's bounds in
    // order when the window is wider than the area.
    const int x =
        std::clamp(x_, area.GetLeft(), std::max(area.GetLeft(), area.GetRight() + 1 - size.GetWidth()));
    const int y =
        std::clamp(y_, area.GetTop(), std::max(area.GetTop(), area.GetBottom() + 1 - size.GetHeight()));
    platform::ui::PlaceTopWindow(static_cast<wxTopLevelWindow*>(w), platform::ui::Point{x, y});
    return result;
}

}  // namespace config
