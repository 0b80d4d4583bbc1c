#pragma once
// Where the sheet, the screen window and the trigger dialog go on the first show: the saved
// places when they lie on the displays, else the screen above the sheet and the trigger beside.
// Whatever the layout, each window ends wholly inside the work area and, in the default layout,
// none covers another: on a screen too small for the three, the screen window is made lower; else,
// when the screen is wide enough, the trigger and the screen window stand in a column beside the
// sheet; else the screen and the trigger share the top row and the sheet (which scrolls) takes the
// rest below them.

namespace scope {

struct OscBox {
    int x = 0, y = 0, width = 0, height = 0;
};

struct OscPlacementInput {
    OscBox desktop;                 // the work area of the display the sheet opens on
    OscBox sheet, screen, trigger;  // as they are now (sizes used)
    // The saved places: sheet x, y; screen x, y, width, height; trigger x, y.
    int savedSheetX = -1000, savedSheetY = -1000;
    int savedScreenX = -1000, savedScreenY = -1000, savedScreenWidth = 0, savedScreenHeight = 0;
    int savedTriggerX = -1000, savedTriggerY = -1000;
};

struct OscPlacement {
    OscBox sheet, screen, trigger;
    bool fromSaved = false;
};

// The lowest the screen window is made to let the sheet show whole beneath it.
inline constexpr int kLowestScreenHeight = 240;

OscPlacement PlaceOscWindows(const OscPlacementInput& in);

}  // namespace scope
