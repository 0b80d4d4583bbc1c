/*
 * Keeps the scroll offsets of a view over larger content, one axis at a time. After
 * SetContentSize, FitToSize stores the page of each axis, which the scroll codes then use as their
 * step and limit. Scroll codes change an offset through Move and return the distance really moved,
 * while Wheel changes nothing and only names a code and how often to apply it.
 */
#include "scope/ScrollHelper.h"

#include <algorithm>
#include <cstdlib>

namespace scope {

void CScrollHelper::FitAxis(int size, int content, int& page, int& position, int bar, Bar& out, int& move) {
    if (size >= content) {
        page = 0;
        position = 0;
        out = {0, 0, 0};
        move = bar;
        return;
    }
    // Keeps the same relative place when the window is resized, so it must run before page is
    // overwritten: position 100 with page 200 becomes 200 when size is 400.
    if (page > 0 && position > 0) position = static_cast<int>(static_cast<long long>(position) * size / page);
    page = size;
    position = std::clamp(position, 0, std::max(content - size - 1, 0));
    out = {content - 1, page, position};
    // Positive when the bar stands beyond the new position, which is how far the content has to
    // come back.
    move = bar - position;
}

CScrollHelper::Fit CScrollHelper::FitToSize(int width, int height, int barX, int barY) {
    Fit fit;
    FitAxis(width, contentWidth_, pageWidth_, scrollX_, barX, fit.horizontal, fit.moveX);
    FitAxis(height, contentHeight_, pageHeight_, scrollY_, barY, fit.vertical, fit.moveY);
    return fit;
}

int CScrollHelper::Move(int code, int track, int line, int page, int& position, int content) {
    int delta = 0;
    switch (code) {
        case kLineUp:
            delta = -line;
            break;
        case kLineDown:
            delta = line;
            break;
        case kPageUp:
            delta = -page;
            break;
        case kPageDown:
            delta = page;
            break;
        case kThumbPosition:
        case kThumbTrack:
            delta = track - position;
            break;
        default:
            return 0;
    }
    const int limit = std::max(content - page, 0);
    const int target = std::clamp(position + delta, 0, limit);
    // Taken again after clamping: at 580 with a limit of 600, a line of 60 moves only 20.
    delta = target - position;
    position = target;
    return delta;
}

int CScrollHelper::OnVScroll(int code, int trackPosition) {
    return Move(code, trackPosition, kLineStep, pageHeight_, scrollY_, contentHeight_);
}

int CScrollHelper::OnHScroll(int code, int trackPosition) {
    return Move(code, trackPosition, kLineStep, pageWidth_, scrollX_, contentWidth_);
}

CScrollHelper::WheelSteps CScrollHelper::Wheel(int delta, unsigned linesSetting) const {
    WheelSteps steps;
    if (pageHeight_ <= 0 || contentHeight_ <= pageHeight_) return steps;
    if (linesSetting == 0xFFFFFFFFu) {
        steps.code = delta <= 0 ? kPageDown : kPageUp;
        steps.count = 1;
        return steps;
    }
    const long long lines = static_cast<long long>(std::abs(delta) / 120) * linesSetting;
    steps.code = delta <= 0 ? kLineDown : kLineUp;
    // Whole turns of 120 count: 240 at 3 lines gives 6 lines and 2 steps, while fewer than 6 lines
    // still give one step.
    steps.count = lines < 6 ? 1 : static_cast<int>(std::min<long long>(lines / 3, 1 << 20));
    return steps;
}

}  // namespace scope
