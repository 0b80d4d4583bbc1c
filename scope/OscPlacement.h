#pragma once
// Where the sheet, the screen window and the trigger dialog go on the first show: the saved
// places when they lie on the displays, else the screen above the sheet and the trigger beside.

namespace scope {

struct OscBox {
    int x = 0, y = 0, width = 0, height = 0;
};

struct OscPlacementInput {
    OscBox desktop;                 // the union of the displays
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

OscPlacement PlaceOscWindows(const OscPlacementInput& in);

}  // namespace scope
