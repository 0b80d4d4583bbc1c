// The scope graph's cursors, annotations, mouse (zoom, pan, track) and plot layout.
#include "scope/ScopeModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "foundation/MessageIds.h"
#include "scope/Scale.h"

namespace scope {

namespace {

// Turns mouse events, cursor and annotation edits and size changes into new model state, and maps
// data values to pixels for drawing. LayoutPlot fixes the plot rectangle and then the scales; the
// mouse code reads both to turn a pixel into data units, so a layout has to come before mouse
// input. A left press stores an anchor, moves stretch the zoom band, pan or track from there, and
// the release applies the band. Selecting a cursor or annotation copies it into the shared edit
// record, and the cursor setters write that record back.
constexpr int kPixelLimit = 10000;

// Half away from zero, saturated: a value far off the plot (or no number) never
// overflows a pixel.
int SaturatedPixel(double value) {
    // Has to come first: NaN fails both comparisons below, and lround has no defined result for
    // it.
    if (std::isnan(value)) return -kPixelLimit;
    if (value > kPixelLimit) return kPixelLimit;
    if (value < -kPixelLimit) return -kPixelLimit;
    return static_cast<int>(std::lround(value));
}

}  // namespace

// --- cursors and annotations ---------------------------------------------

int CScopeModel::AddCursor() {
    ScopeCursor cursor;
    char name[32];
    // The number is the count before the push, so the first cursor is Cursor-0.
    std::snprintf(name, sizeof name, "Cursor-%d", static_cast<int>(cursors_.size()));
    cursor.name = name;
    cursors_.push_back(cursor);
    SelectCursor(static_cast<int>(cursors_.size()) - 1);
    return currentCursor_;
}

void CScopeModel::DeleteCursor(int index) {
    if (index < 0 || index >= static_cast<int>(cursors_.size())) return;
    cursors_.erase(cursors_.begin() + index);
    // Selects the one before the deleted cursor, or the new first one: deleting index 2 selects 1,
    // deleting 0 selects 0 again, and deleting the last one left clears the selection.
    SelectCursor(cursors_.empty() ? -1 : std::max(index - 1, 0));
    Invalidate();
}

// An index out of range clears the selection but leaves the edit record as it was. Otherwise the
// record receives a copy, so edits reach the list only through the setters.
void CScopeModel::SelectCursor(int index) {
    if (index < 0 || index >= static_cast<int>(cursors_.size())) {
        currentCursor_ = -1;
        return;
    }
    currentCursor_ = index;
    edit_.cursor = cursors_[static_cast<size_t>(index)];
}

void CScopeModel::SetCursorX() {
    if (currentCursor_ < 0) return;
    ScopeCursor& c = cursors_[static_cast<size_t>(currentCursor_)];
    c.x = edit_.cursor.x;
    c.linkedElement = edit_.cursor.linkedElement;
    Invalidate();
}

void CScopeModel::SetCursorY() {
    if (currentCursor_ < 0) return;
    cursors_[static_cast<size_t>(currentCursor_)].y = edit_.cursor.y;
    Invalidate();
}

void CScopeModel::SetCurrentCursorName(const std::string& name) {
    // The edit record takes the name even when no cursor is selected.
    edit_.cursor.name = name;
    if (currentCursor_ >= 0) cursors_[static_cast<size_t>(currentCursor_)].name = name;
    Invalidate();
}

int CScopeModel::AddAnnotation(const ScopeAnnotation& annotation) {
    annotations_.push_back(annotation);
    // Selecting works only after the push, because SelectAnnotation rejects an index beyond the
    // list.
    SelectAnnotation(static_cast<int>(annotations_.size()) - 1);
    Invalidate();
    return currentAnnotation_;
}

void CScopeModel::DeleteAnnotation(int index) {
    if (index < 0 || index >= static_cast<int>(annotations_.size())) return;
    annotations_.erase(annotations_.begin() + index);
    SelectAnnotation(annotations_.empty() ? -1 : std::max(index - 1, 0));
    Invalidate();
}

void CScopeModel::SelectAnnotation(int index) {
    if (index < 0 || index >= static_cast<int>(annotations_.size())) {
        currentAnnotation_ = -1;
        return;
    }
    currentAnnotation_ = index;
    edit_.annotation = annotations_[static_cast<size_t>(index)];
}

// --- mouse ---------------------------------------------------------------

void CScopeModel::SetMouseMode(int mode) {
    mouseMode_ = mode;
    anchor_ = {PixelX(0), PixelY(0)};
}

Rect CScopeModel::ZoomBand() const {
    return {std::min(anchor_.x, bandEnd_.x), std::min(anchor_.y, bandEnd_.y), std::max(anchor_.x, bandEnd_.x),
            std::max(anchor_.y, bandEnd_.y)};
}

void CScopeModel::UpdateMousePosition(Point point) {
    mouseX_ = xMin + (point.x - plot_.left) * xPerPixel_;
    mouseY_ = yMin + (plot_.bottom - point.y) * yPerPixel_;
    // The mouse readout above is updated even when no cursor can follow the mouse.
    if (currentCursor_ < 0 || !plot_.Contains(point)) return;
    ScopeCursor& cursor = cursors_[static_cast<size_t>(currentCursor_)];
    if (cursor.mode <= 0) return;
    double x = mouseX_, y = mouseY_;
    // Undoes DrawnY's axis value, scale and offset to get the linked element's own units: drawn
    // 0.8 with axis value 0.5, scale 0.1 and offset 2 gives 0.3 / 0.1 - 2 = 1.
    if (const CGraphElement* linked = FindElement(cursor.linkedElement))
        y = (y - axisValue_) / linked->scale - linked->offset;
    // Mode 2 snaps to a stored point of the current element, not the linked one, and replaces both
    // coordinates. Without points the free position stays.
    if (cursor.mode == 2) {
        const CGraphElement* e = FindElement(currentElement_);
        if (e && !e->points.Empty()) {
            double best = std::numeric_limits<double>::infinity();
            ScopePoint nearest{};
            const double my = (mouseY_ - axisValue_) / e->scale - e->offset;
            e->points.ForEach([&](const ScopePoint& p) {
                const double d = std::sqrt(std::fabs(p.x - mouseX_) + std::fabs(p.y - my));
                if (d < best) {  // the first of equal points wins
                    best = d;
                    nearest = p;
                }
            });
            x = nearest.x;
            y = nearest.y;
        }
    }
    cursor.x = x;
    cursor.y = y;
    // Keeps the edit record equal to the cursor, so a later SetCursorX or SetCursorY does not put
    // back an old position.
    edit_.cursor.x = x;
    edit_.cursor.y = y;
    Invalidate();
}

void CScopeModel::OnLButtonDown(Point point) {
    if (!plot_.Contains(point)) return;
    leftDown_ = true;
    SetMouseCursor(kArrow);
    anchor_ = point;
    // The band starts empty, so a click without a drag has zero width and ZoomTo ignores it.
    bandEnd_ = point;
    UpdateMousePosition(point);
    if (mouseMode_ == kZoom) {
        zooming_ = true;
    } else if (mouseMode_ == kTrack) {
        char text[96];
        std::snprintf(text, sizeof text, "x= %g y= %g", mouseX_, mouseY_);
        tooltipText_ = text;
        tooltipShown_ = true;
        ShowTooltip(tooltipText_, point);
    }
}

void CScopeModel::OnMouseMove(Point point, bool leftOnly) {
    if (!plot_.Contains(point)) {
        SetMouseCursor(kArrow);
        if (zooming_) {
            // Outside the plot the band sticks to the nearest edge pixel. std::clamp needs its
            // lower bound not above the upper one, which LayoutPlot ensures by keeping at least
            // one pixel.
            bandEnd_ = {std::clamp(point.x, plot_.left, plot_.right - 1),
                        std::clamp(point.y, plot_.top, plot_.bottom - 1)};
            Invalidate();
        }
        return;
    }
    if (!leftOnly) {
        UpdateMousePosition(point);
        return;
    }
    switch (mouseMode_) {
        case kTrack: {
            UpdateMousePosition(point);
            char buffer[160];
            std::snprintf(buffer, sizeof buffer, "%g", mouseX_);
            std::string text = xName + "= " + buffer;
            for (const CGraphElement& e : elements_) {
                if (!e.hasData || e.name.empty()) continue;
                std::snprintf(buffer, sizeof buffer, "%g", (mouseY_ - axisValue_) / e.scale - e.offset);
                text += " " + e.name + "= " + buffer;
            }
            tooltipText_ = text;
            tooltipShown_ = true;
            ShowTooltip(tooltipText_, point);
            break;
        }
        case kZoom:
            UpdateMousePosition(point);
            if (zooming_) {
                bandEnd_ = point;
                Invalidate();
            }
            break;
        case kPanXY:
        case kPanX:
        case kPanY:
            Pan(point);
            break;
        default:
            UpdateMousePosition(point);
            break;
    }
}

void CScopeModel::Pan(Point point) {
    // Works in steps: each move counts from the previous point, as the anchor advances below.
    // Dragging right by 10 pixels at 0.01 per pixel turns the range 0..1 into -0.1..0.9.
    const double dx = (point.x - anchor_.x) * xPerPixel_;
    const double dy = (anchor_.y - point.y) * yPerPixel_;
    double x0 = xMin, x1 = xMax, y0 = yMin, y1 = yMax;
    if (mouseMode_ != kPanY) {
        x0 -= dx;
        x1 -= dx;
    }
    if (mouseMode_ != kPanX) {
        y0 -= dy;
        y1 -= dy;
    }
    SetRange(y1, x0, x1, y0);
    anchor_ = point;
    if (dx != 0 && mouseMode_ != kPanY) NotifyLinkedPane();
    if (dy != 0 && mouseMode_ != kPanX) {
        for (CGraphElement& e : elements_) {
            if (!e.hasData) continue;
            // DrawnY multiplies the offset by the scale, so the shift is divided by it first: 0.2
            // at scale 0.5 becomes 0.4.
            e.offset += dy / e.scale;
            NotifyPane(e);
        }
        ReselectCurrentElement();
    }
}

void CScopeModel::ZoomTo(const Rect& band) {
    if (band.Width() < 1 || band.Height() < 1) return;
    // All four edges are computed before SetRange replaces the range they are based on. With xMin
    // 0, plot left 50 and 0.002 per pixel, a band from 100 to 300 gives 0.1 to 0.5.
    const double x0 = xMin + (band.left - plot_.left) * xPerPixel_;
    const double x1 = xMin + (band.right - plot_.left) * xPerPixel_;
    const double y0 = yMin + (plot_.bottom - band.bottom) * yPerPixel_;
    const double y1 = yMin + (plot_.bottom - band.top) * yPerPixel_;
    SetRange(y1, x0, x1, y0);
    NotifyLinkedPane();
    for (CGraphElement& e : elements_) {
        if (!e.hasData || !e.LivePane()) continue;
        // Units per division follow from the range and scale, then the scale is recomputed from
        // the snapped value. Range 1, 8 divisions and scale 0.5 give 0.25; if that snaps to 0.2,
        // the scale becomes 0.625.
        const double upg = SnapToPane(e, (yMax - yMin) / (Ny() * e.scale));
        const double scale = (yMax - yMin) / (Ny() * upg);
        // A zero or unusable step keeps the old scale, since other code divides by it.
        if (std::isfinite(scale) && scale > 0) {
            e.scale = scale;
            e.unitsPerGrid = upg;
        }
        ComputeMiddle(e);
        // Places the element's middle on the axis value.
        e.offset = -e.middle;
        NotifyPane(e);
    }
    ReselectCurrentElement();
}

void CScopeModel::OnLButtonUp(Point point) {
    const bool wasZooming = zooming_;
    zooming_ = false;
    leftDown_ = false;
    if (plot_.Contains(point)) {
        SetMouseCursor(kCross);
        tooltipShown_ = false;
        HideTooltip();
    } else {
        SetMouseCursor(kArrow);
    }
    if (wasZooming) {
        // A release outside the plot keeps the last band end, already held to the edge.
        if (plot_.Contains(point)) bandEnd_ = point;
        ZoomTo(ZoomBand());
    }
    OwnerCursorRefresh();
    if (onLeftButtonUp) onLeftButtonUp();
}

void CScopeModel::OnLButtonDblClk(Point) {
    if (!propertyPageEnabled) return;
    ++propertyDialogRequests;
    OpenPropertyDialog();
}

// --- geometry ------------------------------------------------------------

void CScopeModel::SetGraphSize(int width, int height) {
    client_ = {0, 0, std::max(width, 0), std::max(height, 0)};
    LayoutPlot();
}

void CScopeModel::SetTextMetrics(std::shared_ptr<const ITextMetrics> metrics) {
    // A null argument selects the fixed metrics, because TextSize dereferences the pointer
    // unchecked.
    metrics_ = metrics ? std::move(metrics) : std::make_shared<FixedTextMetrics>();
    LayoutPlot();
}

Size CScopeModel::TextSize(ScopeFont font, std::string_view text) const {
    return metrics_->Extent(font, fontSize_, text);
}

void CScopeModel::LayoutPlot() {
    int widest = 0;
    // Measures Ny() + 1 labels, as both ends of the range have one.
    for (int i = 0; i <= Ny(); ++i) {
        const double v = yMin + i * (yMax - yMin) / Ny();
        widest = std::max(widest, TextSize(ScopeFont::Tick, TickLabel(v, false)).cx);
    }
    const Size xLabelSize = TextSize(ScopeFont::Tick, TickLabel(xMax, true));
    // An empty caption is measured as "X" so that its line height is still reserved.
    const int h = TextSize(ScopeFont::Caption, caption.empty() ? std::string_view("X") : caption).cy;
    plot_.left = client_.left + h + widest + 15;
    plot_.top = client_.top + 15 + h;
    plot_.right = client_.right - xLabelSize.cx / 2 - 15;
    plot_.bottom = client_.bottom - xLabelSize.cy - h - 15;
    // A window too small for its texts still keeps a plot of one pixel.
    if (plot_.right <= plot_.left) plot_.right = plot_.left + 1;
    if (plot_.bottom <= plot_.top) plot_.bottom = plot_.top + 1;
    // Comes last, once the plot rectangle is final.
    ComputeScales();
}

int CScopeModel::PixelX(double x) const {
    // Zero and negative values have no logarithm; minus infinity saturates at the left pixel
    // limit.
    if (xLog) x = x > 0 ? std::log10(x) : -HUGE_VAL;
    return SaturatedPixel(plot_.left + (x - xMin) / xPerPixel_);
}

// Takes a value that DrawnY has already put through log10, so no logarithm is applied here.
int CScopeModel::PixelY(double y) const {
    return SaturatedPixel(plot_.bottom - (y - yMin) / yPerPixel_);
}

double CScopeModel::DrawnY(const CGraphElement& e, double y) const {
    // With offset 2, scale 0.1 and axis value 0.5, a mode value of 1 is drawn at 0.8.
    double v = (e.ModeValue(y) + e.offset) * e.scale + axisValue_;
    if (yLog) v = v > 0 ? std::log10(v) : std::numeric_limits<double>::quiet_NaN();
    return v;
}

}  // namespace scope
