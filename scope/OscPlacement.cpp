#include "scope/OscPlacement.h"

namespace scope {

OscPlacement PlaceOscWindows(const OscPlacementInput& in) {
    const int vx = in.desktop.x, vy = in.desktop.y, vw = in.desktop.width, vh = in.desktop.height;
    OscPlacement out{in.sheet, in.screen, in.trigger, false};
    const bool saved =
        in.savedScreenX > vx - 200 && in.savedScreenY > vy - 15 && in.savedSheetX > vx - 500 &&
        in.savedSheetY > vy - 15 && in.savedTriggerX > vx - 200 && in.savedTriggerY > vy - 15 &&
        in.savedScreenX < vx + vw - 50 && in.savedSheetX < vx + vw - 50 && in.savedTriggerX < vx + vw - 50 &&
        in.savedScreenY < vy + vh - 40 && in.savedSheetY < vy + vh - 40 && in.savedTriggerY < vy + vh - 50;
    if (saved) {
        out.fromSaved = true;
        out.sheet.x = in.savedSheetX;
        out.sheet.y = in.savedSheetY;
        out.screen = {in.savedScreenX, in.savedScreenY,
                      in.savedScreenWidth > 0 ? in.savedScreenWidth : in.screen.width,
                      in.savedScreenHeight > 0 ? in.savedScreenHeight : in.screen.height};
        out.trigger.x = in.savedTriggerX;
        out.trigger.y = in.savedTriggerY;
        return out;
    }
    // The screen window directly above the sheet, at its left edge.
    out.screen.x = out.sheet.x;
    out.screen.y = out.sheet.y - out.screen.height;
    if (out.screen.y < vy) {
        out.screen.y = vy;
        out.sheet.y = out.screen.height + 1;
    }
    // The trigger dialog right of the sheet.
    out.trigger.x = out.sheet.x + out.sheet.width + 1;
    out.trigger.y = out.sheet.y;
    if (out.sheet.x + out.sheet.width + out.trigger.width > vw) {
        out.trigger.x = vw - out.trigger.width;
        out.sheet.x = vw - 1 - out.trigger.width - out.sheet.width;
    }
    return out;
}

}  // namespace scope
