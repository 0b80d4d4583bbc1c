/*
 * Holds the traces of the scope and the arithmetic of its view. A point is drawn at (value +
 * offset) * scale + axisValue_, where the value has first gone through the trace's mode. Callers
 * write a wish into the edit copy and call an Apply method, which changes the element or range and
 * writes derived values back. Changes of range pass through SetRangeImpl, which snaps the grid
 * width and then renews scales, units per grid and scroll bar. Panes are told by posted messages,
 * and their liveness is checked before each use.
 */
#include "scope/ScopeModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "foundation/MessageIds.h"
#include "scope/Scale.h"

namespace scope {

namespace {

// Compares against the larger magnitude, so the tolerance grows with the values: 1000 and
// 1000.0005 count as equal, 1000 and 1000.002 do not. Two zeros are equal, while zero and any
// other finite number differ.
bool DiffersRelative(double a, double b) {
    const double scale = std::max(std::fabs(a), std::fabs(b));
    return std::fabs(a - b) > 1e-6 * scale;
}

std::string ElementName(int id) {
    char text[32];
    std::snprintf(text, sizeof text, "Element-%d", id);
    return text;
}

}  // namespace

// Only the label font follows the height the caller gives; the other fonts have fixed heights.
int FixedTextMetrics::Height(ScopeFont font, int labelHeight) {
    switch (font) {
        case ScopeFont::Tick:
            return 8;
        case ScopeFont::Caption:
        case ScopeFont::AxisName:
            return 12;
        case ScopeFont::Label:
            break;
    }
    return labelHeight;
}

// Estimates the size of a text without a real font. Bytes that continue a UTF-8 character are not
// counted, so an accented letter counts once. Each character is taken as 0.6 of the height wide:
// five characters at height 12 give 36.
Size FixedTextMetrics::Extent(ScopeFont font, int labelHeight, std::string_view text) const {
    const int h = Height(font, labelHeight);
    size_t chars = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++chars;
    return {static_cast<int>(std::lround(static_cast<double>(chars) * h * 0.6)), h};
}

CScopeModel::CScopeModel() : metrics_(std::make_shared<FixedTextMetrics>()) {
    LayoutPlot();
    // The model begins with one element and DeleteElement never leaves it without one, so callers
    // may take the first element without a test.
    AddElement();
}

CScopeModel::~CScopeModel() = default;

void CScopeModel::SetFontSize(int height) {
    // A height out of range is ignored, not moved to the nearest limit, so the old size stays.
    if (height < 6 || height > 99) return;
    fontSize_ = height;
    DropDrawingCache();
    Invalidate();
}

// --- panes ---------------------------------------------------------------

void CScopeModel::SetElementPane(int id, IScopePane* pane) {
    CGraphElement* element = FindElement(id);
    if (!element) return;
    element->pane = pane;
    element->paneHandle = pane ? pane->PaneHandle() : 0;
}

void CScopeModel::SetLinkedPane(IScopePane* pane) {
    linkedPane_ = pane;
    linkedPaneHandle_ = pane ? pane->PaneHandle() : 0;
}

// The pointer is handed out only while the stored handle is still registered. The test works on
// the handle alone, because the pointer may outlast the pane and must not be followed to find out.
IScopePane* CScopeModel::LinkedPane() const {
    return linkedPane_ && linkedPaneHandle_ != 0 && platform::IsSinkRegistered(linkedPaneHandle_)
               ? linkedPane_
               : nullptr;
}

void CScopeModel::NotifyLinkedPane() const {
    if (LinkedPane()) platform::PostMessage(linkedPaneHandle_, foundation::kScopePaneRefreshMessage, 0, 0);
}

void CScopeModel::NotifyPane(const CGraphElement& element) const {
    if (element.LivePane())
        platform::PostMessage(element.paneHandle, foundation::kScopePaneRefreshMessage, 0, 0);
}

// Rounds a value to the scale table of the element's pane. Without a live pane, or with a pane
// that has no table, the value comes back unchanged.
double CScopeModel::SnapToPane(const CGraphElement& element, double value) const {
    IScopePane* pane = element.LivePane();
    const CScale* table = pane ? pane->ScaleTable() : nullptr;
    if (table) table->Snap(value);
    return value;
}

// --- elements ------------------------------------------------------------

int CScopeModel::AddElement() {
    // The new ID is one above the highest in use: with 0, 1 and 4 it is 5. The last deleted ID
    // counts only after the list ran empty, so that replacing a sole element 3 gives 4; it is then
    // reset so that it cannot affect later additions.
    int id = lastDeletedId_;
    for (const CGraphElement& e : elements_) id = std::max(id, e.id);
    ++id;
    lastDeletedId_ = -1;
    CGraphElement& element = elements_.emplace_back();
    element.id = id;
    element.name = ElementName(id);
    // The colour follows from the ID and starts over when the palette is used up.
    element.lineColor = kElementColours[static_cast<size_t>(id) % kElementColours.size()];
    element.pointColor = element.lineColor;
    SelectElement(&element);
    return id;
}

std::optional<int> CScopeModel::CopyElement(int sourceId) {
    const CGraphElement* source = FindElement(sourceId);
    if (!source) return std::nullopt;
    // The source pointer is used again after this call, so the container must keep its elements in
    // place when it grows.
    const int id = AddElement();
    CGraphElement& copy = *FindElement(id);
    // This copies the whole property part, including ID and name, so both have to be set again
    // below. Points, extents and pane lie outside that part and are copied one by one.
    static_cast<ElementProps&>(copy) = *source;
    copy.id = id;
    copy.name = "copy " + source->name;
    auto lighter = [](COLORREF c) {
        COLORREF out = 0;
        // Each colour channel is raised by 135 and stops at 255: 100 becomes 235 and 200 becomes
        // 255. The limit keeps one channel from spilling into the next.
        for (int shift : {0, 8, 16}) out |= std::min<COLORREF>(((c >> shift) & 0xFF) + 135, 255) << shift;
        return out;
    };
    copy.lineColor = copy.pointColor = lighter(source->lineColor);
    copy.minX = source->minX;
    copy.maxX = source->maxX;
    copy.minY = source->minY;
    copy.maxY = source->maxY;
    copy.middle = source->middle;
    copy.outOfRange = source->outOfRange;
    copy.hasData = source->hasData;
    copy.pane = source->pane;
    copy.paneHandle = source->paneHandle;
    // The points are appended directly and not through AddPoint, because the extents are already
    // copied and each AddPoint would ask for a repaint.
    source->points.ForEach([&](const ScopePoint& p) { copy.points.Append(p.x, p.y); });
    // AddElement selected the copy while it still had default values, so it is selected again to
    // bring the edit copy up to date.
    SelectElement(&copy);
    Invalidate();
    return id;
}

void CScopeModel::DeleteElement(int id) {
    auto it =
        std::find_if(elements_.begin(), elements_.end(), [&](const CGraphElement& e) { return e.id == id; });
    if (it == elements_.end()) return;
    elements_.erase(it);
    // The default element that replaces the last one takes the next ID all the same.
    if (elements_.empty()) lastDeletedId_ = id;
    if (elements_.empty()) {
        AddElement();
        // The replacement has no points, so the next point starts a new data range instead of
        // widening the old one.
        hasData_ = false;
    }
    // The deleted element may have been the current one, so the selection always moves to one that
    // exists.
    SelectElement(&elements_.front());
    Invalidate();
}

CGraphElement* CScopeModel::FindElement(int id) {
    for (CGraphElement& e : elements_)
        if (e.id == id) return &e;
    return nullptr;
}

const CGraphElement* CScopeModel::FindElement(int id) const {
    for (const CGraphElement& e : elements_)
        if (e.id == id) return &e;
    return nullptr;
}

// Copies the element's properties into the edit copy, replacing edits that were not applied. Null
// changes nothing. The current element is kept as an ID, not a pointer.
void CScopeModel::SelectElement(CGraphElement* element) {
    if (!element) return;
    edit_.element = *element;
    currentElement_ = element->id;
}

void CScopeModel::ReselectCurrentElement() {
    SelectElement(FindElement(currentElement_));
}

void CScopeModel::AddPoint(int id, double x, double y) {
    // The first point sets both ends of the range. Widening from zero instead would put 0 into the
    // range of data that lies, say, between 50 and 60.
    if (!hasData_) {
        axMin = axMax = x;
        ayMin = ayMax = y;
        hasData_ = true;
    } else {
        axMin = std::min(axMin, x);
        axMax = std::max(axMax, x);
        ayMin = std::min(ayMin, y);
        ayMax = std::max(ayMax, y);
    }
    CGraphElement* element = FindElement(id);
    if (!element) return;
    if (!element->hasData) {
        element->minX = element->maxX = x;
        element->minY = element->maxY = y;
        element->hasData = true;
    } else {
        element->minX = std::min(element->minX, x);
        element->maxX = std::max(element->maxX, x);
        element->minY = std::min(element->minY, y);
        element->maxY = std::max(element->maxY, y);
    }
    element->points.Append(x, y);
    // This is the middle of all the raw values. ComputeMiddle replaces it with the middle of the
    // visible part when a trace is centred or rescaled about its middle.
    element->middle = (element->minY + element->maxY) / 2;
    Invalidate();
}

void CScopeModel::ClearElement(int id) {
    CGraphElement* element = FindElement(id);
    if (!element) return;
    element->points.Clear();
    element->minX = element->maxX = element->minY = element->maxY = 0;
    element->middle = 0;
    element->outOfRange = 0;
    element->hasData = false;
    // When no element has data left, the next point starts the overall range afresh. Otherwise the
    // range stays as wide as it was until AutoScale gathers it again.
    hasData_ =
        std::any_of(elements_.begin(), elements_.end(), [](const CGraphElement& e) { return e.hasData; });
    Invalidate();
}

// --- view ----------------------------------------------------------------

void CScopeModel::ComputeScales() {
    // A plot area with no width or height counts as one pixel, which avoids a division by zero.
    const int width = std::max(plot_.Width(), 1);
    const int height = std::max(plot_.Height(), 1);
    xPerPixel_ = (xMax - xMin) / width;
    yPerPixel_ = (yMax - yMin) / height;
    // The value at which the zero line of a trace without offset is drawn. A negative row means
    // the middle of the range; otherwise rows count from the bottom, so row 2 of 10 in a range of
    // 0 to 100 gives 20.
    axisValue_ = yPos < 0 ? (yMin + yMax) / 2 : yMin + static_cast<double>(yPos) / Ny() * (yMax - yMin);
    // The position shown to the user is the distance from the left edge of the view to the start
    // of the data. ApplyXPosition turns it back into a range.
    edit_.xPosition = axMin - xMin;
    edit_.xUnitxGrid = xUnitxGrid;
}

void CScopeModel::SetRange(double newYMax, double newXMin, double newXMax, double newYMin) {
    SetRangeImpl(newYMax, newXMin, newXMax, newYMin, false);
}

void CScopeModel::SetRangeImpl(double newYMax, double newXMin, double newXMax, double newYMin, bool force) {
    // An empty or reversed X range, or one that is not a number, leaves the whole range alone, Y
    // included. A bad Y range, by contrast, is dropped while X is still applied.
    if (newXMin < newXMax) {
        double perGrid = (newXMax - newXMin) / Nx();
        IScopePane* pane = LinkedPane();
        const CScale* table = pane ? pane->ScaleTable() : nullptr;
        if (table) table->Snap(perGrid);
        xUnitxGrid = perGrid;
        // The right edge follows from the snapped grid width, not from the caller's value. A range
        // of 0 to 95 over 10 columns gives 9.5; if the table makes that 10, the view ends at 100.
        newXMax = newXMin + Nx() * xUnitxGrid;
        const bool yChanged =
            newYMax > newYMin && (force || DiffersRelative(newYMin, yMin) || DiffersRelative(newYMax, yMax));
        // Compared after the right edge was moved, so a request that snaps back to the present
        // range counts as no change.
        const bool xChanged = force || DiffersRelative(newXMin, xMin) || DiffersRelative(newXMax, xMax);
        if (xChanged || yChanged) {
            xMin = newXMin;
            xMax = newXMax;
            if (yChanged) {
                yMin = newYMin;
                yMax = newYMax;
            }
            ComputeScales();
            // Units per grid depend on the Y range, so they are renewed only when that changed,
            // and after the new limits are stored.
            if (yChanged) UpdateUnitsPerGrid();
        }
        edit_.xUnitxGrid = xUnitxGrid;
        edit_.xPosition = axMin - xMin;
        if (showScrollBar && HasLiveWindow()) {
            scroll_ = ComputeScrollBar();
            ApplyScrollBar(scroll_);
        }
    }
    Invalidate();
}

// Turns the view into whole scroll steps. Position 0 is the view starting at the first data; the
// minimum lies one view width before it, and the maximum one view width past the end of the data.
// A returned step that is not positive means no usable scroll range.
CScopeModel::ScrollInfo CScopeModel::ComputeScrollBar() const {
    ScrollInfo info;
    const double span = xMax - xMin;
    const double total = (axMax - axMin) + span;
    double step = xPerPixel_;
    // The negated test also catches a step that is not a number, which any plain comparison would
    // let through.
    if (!(step > 0) || !std::isfinite(step)) step = span > 0 ? span / 100 : 1;
    // A step is normally one pixel, but it grows when the range would pass 32767 steps: a total of
    // 65534 at step 1 is scrolled in steps of 2.
    if (std::fabs(total) / step > 32767) step = std::fabs(total) / 32767;
    if (std::fabs(span) / step > 32767) step = std::fabs(span) / 32767;
    if (!(step > 0) || !std::isfinite(step)) return info;
    auto clampInt = [](double v) { return static_cast<int>(std::lround(std::clamp(v, -32767.0, 32767.0))); };
    info.step = step;
    info.minimum = clampInt(-span / step);
    info.maximum = clampInt(total / step);
    info.page = static_cast<int>(std::clamp(span / step, 0.0, 32767.0));
    info.position = clampInt((xMin - axMin) / step);
    return info;
}

void CScopeModel::OnHScroll(int code, int thumb) {
    // The stored scroll state is used when there is one, since its position and step belong
    // together; otherwise it is worked out from the present view.
    ScrollInfo info = scroll_.step > 0 ? scroll_ : ComputeScrollBar();
    if (!(info.step > 0)) return;
    int position = info.position;
    switch (code) {
        case kLineLeft:
            position = std::max(position - 1, info.minimum);
            break;
        case kLineRight:
            position = std::min(position + 1, info.maximum);
            break;
        case kPageLeft:
            // A page is 100 steps and is taken only if it fits whole: with a minimum of 0,
            // position 100 goes to 0 and position 99 stays.
            if (position > info.minimum + 99) position -= 100;
            break;
        case kPageRight:
            if (position < info.maximum - 100) position += 100;
            break;
        case kThumbPosition:
        case kThumbTrack:
            position = thumb;
            break;
        default:
            break;
    }
    info.position = position;
    scroll_ = info;
    const double span = xMax - xMin;
    // This undoes the position formula of ComputeScrollBar: with data from 10 and a step of 0.5,
    // position 4 starts the view at 12.
    const double start = position * info.step + axMin;
    SetRange(yMax, start, start + span, yMin);
    NotifyLinkedPane();
}

void CScopeModel::RefreshRange() {
    // Counts as a change so that the snapping and the scales are redone.
    SetRangeImpl(yMax, xMin, xMax, yMin, true);
    NotifyLinkedPane();
}

void CScopeModel::UpdateUnitsPerGrid() {
    for (CGraphElement& e : elements_) {
        if (!e.LivePane()) continue;
        // The trace's own units per grid row: a range of 10 over 10 rows at scale 2 gives 0.5.
        // Snapping alters only this number here, and the scale of the trace stays.
        e.unitsPerGrid = SnapToPane(e, (yMax - yMin) / (Ny() * e.scale));
        if (e.id == currentElement_) edit_.element.unitsPerGrid = e.unitsPerGrid;
        NotifyPane(e);
    }
}

// Mode 2 only centres the view on the data along X. Modes 0 and 1 gather the data range again,
// show all of it along X and fit each trace along Y through its scale: mode 0 with an offset of
// zero, mode 1 with an offset that fills the view. Any other mode just repaints and tells the
// linked pane.
void CScopeModel::AutoScale(int mode) {
    if (mode == 2) {
        const double span = xMax - xMin;
        // Centred on the data wherever the data begins.
        const double start = axMin + ((axMax - axMin) - span) / 2;
        SetRange(yMax, start, start + span, yMin);
    } else if (mode == 0 || mode == 1) {
        bool any = false;
        for (const CGraphElement& e : elements_) {
            if (!e.hasData) continue;
            if (!any) {
                axMin = e.minX;
                axMax = e.maxX;
                ayMin = e.minY;
                ayMax = e.maxY;
                any = true;
            } else {
                axMin = std::min(axMin, e.minX);
                axMax = std::max(axMax, e.maxX);
                ayMin = std::min(ayMin, e.minY);
                ayMax = std::max(ayMax, e.maxY);
            }
        }
        // Without data the present view stands in for the data range, so the call below has valid
        // limits.
        if (!any) {
            axMin = xMin;
            axMax = xMax;
            ayMin = yMin;
            ayMax = yMax;
        }
        // The Y range of the view is kept, since each trace is fitted by its own scale and offset.
        // When all data share one X value the range is empty and SetRangeImpl leaves the view as
        // it is.
        SetRange(yMax, axMin, axMax, yMin);
        for (CGraphElement& e : elements_) {
            if (mode == 1) {
                // Half a percent of the height is left free on each side: a trace from 0 to 100 is
                // fitted as -0.5 to 100.5.
                double margin = 0.005 * std::fabs(e.maxY - e.minY);
                double bottom = e.minY - margin, top = e.maxY + margin;
                if (margin == 0) {
                    // A flat trace gets a band of 0.01 about its own value, so that it stays in view.
                    bottom = e.minY - 0.005;
                    top = e.maxY + 0.005;
                }
                const double band = top - bottom;
                if (e.hasData) {
                    // The scale spreads the band over the whole Y range, and the offset then puts
                    // its top exactly on yMax.
                    e.scale = (yMax - yMin) / band;
                    e.offset = (yMax - axisValue_) / e.scale - top;
                    if (e.LivePane()) {
                        double upg = SnapToPane(e, band / Ny());
                        // The product of scale and band is the Y range, so this is the scale that
                        // matches the snapped units per grid.
                        const double scale = e.scale * band / (Ny() * upg);
                        if (std::isfinite(scale) && scale != 0) {
                            e.scale = scale;
                            e.unitsPerGrid = upg;
                        }
                        // After snapping the band no longer fills the view exactly, so its middle
                        // is put in the middle of the range instead of its top at the edge.
                        e.offset = ((yMax + yMin) / 2 - axisValue_) / e.scale - (top + bottom) / 2;
                    }
                } else {
                    e.scale = 1.0;
                }
            } else {
                e.offset = 0;
                if (e.hasData) {
                    const double a = std::fabs((yMax - axisValue_) / (0.995 * e.maxY));
                    const double b = std::fabs((yMin - axisValue_) / (0.995 * e.minY));
                    // The side that reaches its edge first decides. With the axis at 0, a view of
                    // -10 to 10 and a trace from -2 to 5, the scales are about 5 and 2, and the
                    // smaller is taken.
                    const double scale = std::min(a, b);
                    // A trace that is zero throughout gives no scale: it keeps its own.
                    if (std::isfinite(scale) && scale > 0)
                        e.scale = scale;
                    else if (std::isfinite(a) && a > 0)
                        e.scale = a;
                    else if (std::isfinite(b) && b > 0)
                        e.scale = b;
                } else {
                    e.scale = 1.0;
                }
                if (e.LivePane()) {
                    const double upg = SnapToPane(e, (yMax - yMin) / (Ny() * e.scale));
                    const double scale = (yMax - yMin) / (Ny() * upg);
                    // A snapped value of zero would give an infinite scale, in which case the
                    // scale found above is kept.
                    if (std::isfinite(scale) && scale > 0) {
                        e.scale = scale;
                        e.unitsPerGrid = upg;
                    }
                }
            }
            NotifyPane(e);
        }
        // The loop changed the elements directly, so the edit copy still holds the old scale and
        // offset and is loaded again.
        ReselectCurrentElement();
    }
    Invalidate();
    NotifyLinkedPane();
}

// Finds the middle of the part of a trace that lies within the plot's pixel columns, after its
// mode is applied, and notes what leaves the plot. Bit 1 is a point above the top, bit 2 one below
// the bottom; bits 4 and 8 say the same of the zero line. With no visible points the middle is 0.
void CScopeModel::ComputeMiddle(CGraphElement& e) const {
    e.outOfRange = 0;
    if (e.points.Empty()) {
        e.middle = 0;
    } else {
        bool any = false;
        double least = 0, greatest = 0;
        const bool logY = yLog;
        e.points.ForEach([&](const ScopePoint& p) {
            const int px = PixelX(p.x);
            if (px < plot_.left || px > plot_.right) return;
            const double v = e.ModeValue(p.y);
            if (!any) {
                least = greatest = v;
                any = true;
            } else {
                least = std::min(least, v);
                greatest = std::max(greatest, v);
            }
            double drawn = (v + e.offset) * e.scale + axisValue_;
            // Zero and negative values have no logarithm, so they are given the lowest value there
            // is.
            if (logY) drawn = drawn > 0 ? std::log10(drawn) : -HUGE_VAL;
            const int py = PixelY(drawn);
            if (py < plot_.top) e.outOfRange |= 1;
            if (py > plot_.bottom) e.outOfRange |= 2;
        });
        e.middle = any ? (least + greatest) / 2 : 0;
    }
    const int zero = PixelY(e.offset * e.scale + axisValue_);
    if (zero < plot_.top) e.outOfRange |= 4;
    if (zero > plot_.bottom) e.outOfRange |= 8;
}

void CScopeModel::ApplyElementUnitsPerGrid() {
    CGraphElement* e = CurrentElement();
    if (!e) return;
    const double requested = edit_.element.unitsPerGrid;
    // The inverse of the units calculation: a range of 10 over 10 rows with 0.5 wanted per row
    // gives scale 2.
    const double scale = (yMax - yMin) / (Ny() * requested);
    if (std::isfinite(scale) && scale != 0 && scale != e->scale) {
        const double old = e->scale;
        if (e->anchor == 0) {
            ComputeMiddle(*e);
            // Keeps (middle + offset) * scale the same, so the middle stays at its height. With
            // middle 3, offset 1 and a scale going from 1 to 2, the offset becomes -1, and both (3
            // + 1) * 1 and (3 - 1) * 2 are 4.
            e->offset = (e->middle + e->offset) * old / scale - e->middle;
        } else if (e->anchor == 1) {
            // Here offset * scale is kept, so the zero line stays: offset 4 becomes 2 when the
            // scale doubles.
            e->offset = e->offset * old / scale;
        }
        e->scale = scale;
    }
    e->unitsPerGrid = requested;
    // The calculation changed scale and offset as well, so the edit copy gets them back and the
    // property page shows the same values as the element.
    edit_.element.scale = e->scale;
    edit_.element.offset = e->offset;
    NotifyPane(*e);
    if (mouseMode_ == kZoom) mouseMode_ = kNone;
    Invalidate();
}

void CScopeModel::ApplyElementOffset() {
    CGraphElement* e = CurrentElement();
    if (!e) return;
    const double requested = edit_.element.offset;
    // An unchanged offset sends no message to the pane, though zoom mode still ends and the view
    // is still redrawn.
    if (requested != e->offset) {
        e->offset = requested;
        e->unitsPerGrid = (yMax - yMin) / (Ny() * e->scale);
        edit_.element.unitsPerGrid = e->unitsPerGrid;
        NotifyPane(*e);
    }
    if (mouseMode_ == kZoom) mouseMode_ = kNone;
    Invalidate();
}

void CScopeModel::CentreElement() {
    CGraphElement* e = CurrentElement();
    if (!e) return;
    ComputeMiddle(*e);
    // With the offset at minus the middle, the middle of the visible trace falls on axisValue_,
    // the axis line, which is the centre of the plot only when the axis is there. The value goes
    // through the edit copy because ApplyElementOffset reads it from there.
    edit_.element.offset = -e->middle;
    ApplyElementOffset();
}

void CScopeModel::SetElementName() {
    CGraphElement* e = CurrentElement();
    if (!e) return;
    e->name = edit_.element.name;
    if (IScopePane* pane = e->LivePane()) pane->SetPaneCaption(e->name);
    Invalidate();
}

void CScopeModel::SetElementMode() {
    CGraphElement* e = CurrentElement();
    if (!e) return;
    e->mode = edit_.element.mode;
    if (IScopePane* pane = e->LivePane()) pane->SetPaneMode(e->mode);
    DropDrawingCache();
    Invalidate();
}

// Sets the view width from the wanted units per column and picks a left edge that suits it. Data
// narrower than the view is centred: data from 0 to 4 in a width of 10 starts at -3. Otherwise the
// left edge stays, unless the view would run past the end of the data, when it is pulled back to
// end there.
void CScopeModel::ApplyXUnitsPerGrid() {
    const double width = Nx() * edit_.xUnitxGrid;
    const double dataSpan = axMax - axMin;
    double start = xMin;
    if (dataSpan <= width) {
        start = axMin + (dataSpan - width) / 2;
    } else if (xMin + width > axMax) {
        start = axMax - width;
    }
    // The width is compared with a relative tolerance, so that rounding in the multiplication does
    // not set a new range and send a message for nothing.
    if (start != xMin || std::fabs((xMax - xMin) - width) > 1e-12 * std::fabs(width)) {
        SetRange(yMax, start, start + width, yMin);
        NotifyLinkedPane();
    }
    if (mouseMode_ == kZoom) mouseMode_ = kNone;
}

// Moves the view so that the data begins at the wanted distance from its left edge. The distance
// is limited so that the data at most touches an edge: for data from 0 to 100 and a span of 20,
// -30 starts the view at 30, while 50 is cut to a start of -20.
void CScopeModel::ApplyXPosition() {
    const double p = edit_.xPosition;
    const double span = xMax - xMin;
    double start;
    if (p > span)
        start = axMin - span;
    else if (p < -(axMax - axMin))
        start = axMax;
    else
        start = axMin - p;
    SetRange(yMax, start, start + span, yMin);
    NotifyLinkedPane();
    if (mouseMode_ == kZoom) mouseMode_ = kNone;
}

}  // namespace scope
