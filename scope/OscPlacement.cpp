#include "scope/OscPlacement.h"

#include <algorithm>

namespace scope {
namespace {

bool Inside(const OscBox& box, const OscBox& area) {
    return box.x >= area.x && box.y >= area.y && box.x + box.width <= area.x + area.width &&
           box.y + box.height <= area.y + area.height;
}

bool Overlap(const OscBox& a, const OscBox& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool Sound(const OscPlacement& p, const OscBox& area) {
    return Inside(p.sheet, area) && Inside(p.screen, area) && Inside(p.trigger, area) &&
           !Overlap(p.sheet, p.screen) && !Overlap(p.sheet, p.trigger) && !Overlap(p.screen, p.trigger);
}

// A box moved, and shrunk when larger, to lie wholly inside the area.
OscBox FitInside(OscBox box, const OscBox& area) {
    box.width = std::min(box.width, area.width);
    box.height = std::min(box.height, area.height);
    box.x = std::clamp(box.x, area.x, area.x + area.width - box.width);
    box.y = std::clamp(box.y, area.y, area.y + area.height - box.height);
    return box;
}

// The screen window above the sheet, as low as needed (not below kLowestScreenHeight), the trigger
// right of the sheet: the group as near the sheet's place as the area allows.
bool StackedLayout(const OscPlacementInput& in, OscPlacement& out) {
    const OscBox& a = in.desktop;
    const int groupWidth = in.sheet.width + 1 + in.trigger.width;
    const int screenHeight = std::min(in.screen.height, a.height - in.sheet.height - 1);
    if (groupWidth > a.width || screenHeight < kLowestScreenHeight ||
        in.trigger.height > a.height - screenHeight - 1)
        return false;
    out.sheet.x = std::clamp(in.sheet.x, a.x, a.x + a.width - groupWidth);
    out.screen = {out.sheet.x, a.y, std::min(in.screen.width, a.width - (out.sheet.x - a.x)), screenHeight};
    out.sheet.y = std::clamp(in.sheet.y, a.y + screenHeight + 1,
                             a.y + a.height - std::max(in.sheet.height, in.trigger.height));
    out.screen.y = out.sheet.y - 1 - screenHeight;
    out.trigger.x = out.sheet.x + in.sheet.width + 1;
    out.trigger.y = out.sheet.y;
    return true;
}

// The sheet whole at the left, the trigger and below it the screen window in the column beside it.
bool SideLayout(const OscPlacementInput& in, OscPlacement& out) {
    const OscBox& a = in.desktop;
    const int column = a.width - in.sheet.width - 1;
    const int screenHeight = a.height - in.trigger.height - 1;
    if (column < in.trigger.width || in.sheet.height > a.height || screenHeight < kLowestScreenHeight)
        return false;
    out.sheet = {a.x, a.y, in.sheet.width, in.sheet.height};
    out.trigger = {a.x + in.sheet.width + 1, a.y, in.trigger.width, in.trigger.height};
    out.screen = {out.trigger.x, a.y + in.trigger.height + 1, column, screenHeight};
    return true;
}

// The screen window and the trigger side by side along the top, the sheet below them with the
// rest of the height (it scrolls what does not fit).
void RowLayout(const OscPlacementInput& in, OscPlacement& out) {
    const OscBox& a = in.desktop;
    const int row = std::min(in.trigger.height, a.height / 2);
    out.trigger = {a.x + a.width - in.trigger.width, a.y, in.trigger.width, in.trigger.height};
    out.trigger = FitInside(out.trigger, a);
    out.screen = {a.x, a.y, std::min(in.screen.width, out.trigger.x - 1 - a.x), row};
    const int top = a.y + std::max(out.trigger.height, row) + 1;
    out.sheet = {a.x, top, std::min(in.sheet.width, a.width),
                 std::min(in.sheet.height, a.y + a.height - top)};
}

}  // namespace

OscPlacement PlaceOscWindows(const OscPlacementInput& in) {
    const int vx = in.desktop.x, vy = in.desktop.y, vw = in.desktop.width, vh = in.desktop.height;
    OscPlacement out{in.sheet, in.screen, in.trigger, false};
    const bool saved =
        in.savedScreenX > vx - 200 && in.savedScreenY > vy - 15 && in.savedSheetX > vx - 500 &&
        in.savedSheetY > vy - 15 && in.savedTriggerX > vx - 200 && in.savedTriggerY > vy - 15 &&
        in.savedScreenX < vx + vw - 50 && in.savedSheetX < vx + vw - 50 && in.savedTriggerX < vx + vw - 50 &&
        in.savedScreenY < vy + vh - 40 && in.savedSheetY < vy + vh - 40 && in.savedTriggerY < vy + vh - 50;
    if (saved) {
        // The user's own arrangement, each window pulled wholly onto the screen.
        out.fromSaved = true;
        out.sheet.x = in.savedSheetX;
        out.sheet.y = in.savedSheetY;
        out.screen = {in.savedScreenX, in.savedScreenY,
                      in.savedScreenWidth > 0 ? in.savedScreenWidth : in.screen.width,
                      in.savedScreenHeight > 0 ? in.savedScreenHeight : in.screen.height};
        out.trigger.x = in.savedTriggerX;
        out.trigger.y = in.savedTriggerY;
        out.sheet = FitInside(out.sheet, in.desktop);
        out.screen = FitInside(out.screen, in.desktop);
        out.trigger = FitInside(out.trigger, in.desktop);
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
    if (Sound(out, in.desktop)) return out;
    // A screen too small for that: the nearest layout where each window lies on it uncovered.
    out = OscPlacement{in.sheet, in.screen, in.trigger, false};
    if (!StackedLayout(in, out) && !SideLayout(in, out)) RowLayout(in, out);
    return out;
}

}  // namespace scope
