#pragma once
// Small things both motor pages do: read a motor record's attributes, tell whether a control has
// the keyboard focus (the refresh leaves it alone), and draw a spin as two arrows.

#include <string>
#include <string_view>

class wxWindow;

namespace drive {
class CMotor;
}  // namespace drive

namespace setup {

// The motor's attribute (its own, else a component's) as stored; empty when it has none.
std::string MotorAttributeText(const drive::CMotor& motor, std::string_view name);
// "hidden" true ("YES", "TRUE" or "1", any case): kept out of the lists.
bool MotorHidden(const drive::CMotor& motor);

// The window or one of its parts (a combo's field) has the keyboard focus.
bool HasKeyboardFocus(const wxWindow* window);

// An up-down control as two arrows on a small panel: a click on the upper half steps up, on the
// lower half down, told as the toolkit's spin events (its own spin button shows a number field
// of its own beside the arrows).
void DrawSpinArrows(wxWindow* spin);

}  // namespace setup
