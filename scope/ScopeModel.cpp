#include "scope/ScopeModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "foundation/MessageIds.h"
#include "scope/Scale.h"

namespace scope {

namespace {

constexpr int kPixelLimit = 10000;

// Half away from zero, saturated: a value far off the plot (or no number) never
// overflows a pixel.
int SaturatedPixel(double value) {
    if (std::isnan(value)) return -kPixelLimit;
    if (value > kPixelLimit) return kPixelLimit;
    if (value < -kPixelLimit) return -kPixelLimit;
    return static_cast<int>(std::lround(value));
}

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

Size FixedTextMetrics::Extent(ScopeFont font, int labelHeight, std::string_view text) const {
    const int h = Height(font, labelHeight);
    size_t chars = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++chars;
    return {static_cast<int>(std::lround(static_cast<double>(chars) * h * 0.6)), h};
}

CScopeModel::CScopeModel() : metrics_(std::make_shared<FixedTextMetrics>()) {
    LayoutPlot();
    AddElement();
}

CScopeModel::~CScopeModel() = default;

void CScopeModel::SetFontSize(int height) {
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

double CScopeModel::SnapToPane(const CGraphElement& element, double value) const {
    IScopePane* pane = element.LivePane();
    const CScale* table = pane ? pane->ScaleTable() : nullptr;
    if (table) table->Snap(value);
    return value;
}

// --- elements ------------------------------------------------------------

int CScopeModel::AddElement() {
    int id = lastDeletedId_;
    for (const CGraphElement& e : elements_) id = std::max(id, e.id);
    ++id;
    lastDeletedId_ = -1;
    CGraphElement& element = elements_.emplace_back();
    element.id = id;
    element.name = ElementName(id);
    element.lineColor = kElementColours[static_cast<size_t>(id) % kElementColours.size()];
    element.pointColor = element.lineColor;
    SelectElement(&element);
    return id;
}

std::optional<int> CScopeModel::CopyElement(int sourceId) {
    const CGraphElement* source = FindElement(sourceId);
    if (!source) return std::nullopt;
    const int id = AddElement();
    CGraphElement& copy = *FindElement(id);
    static_cast<ElementProps&>(copy) = *source;
    copy.id = id;
    copy.name = "copy " + source->name;
    auto lighter = [](COLORREF c) {
        COLORREF out = 0;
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
    source->points.ForEach([&](const ScopePoint& p) { copy.points.Append(p.x, p.y); });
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
        hasData_ = false;
    }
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

void CScopeModel::SelectElement(CGraphElement* element) {
    if (!element) return;
    edit_.element = *element;
    currentElement_ = element->id;
}

void CScopeModel::ReselectCurrentElement() {
    SelectElement(FindElement(currentElement_));
}

void CScopeModel::AddPoint(int id, double x, double y) {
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
    hasData_ =
        std::any_of(elements_.begin(), elements_.end(), [](const CGraphElement& e) { return e.hasData; });
    Invalidate();
}

// --- view ----------------------------------------------------------------

void CScopeModel::ComputeScales() {
    const int width = std::max(plot_.Width(), 1);
    const int height = std::max(plot_.Height(), 1);
    xPerPixel_ = (xMax - xMin) / width;
    yPerPixel_ = (yMax - yMin) / height;
    axisValue_ = yPos < 0 ? (yMin + yMax) / 2 : yMin + static_cast<double>(yPos) / Ny() * (yMax - yMin);
    edit_.xPosition = axMin - xMin;
    edit_.xUnitxGrid = xUnitxGrid;
}

void CScopeModel::SetRange(double newYMax, double newXMin, double newXMax, double newYMin) {
    SetRangeImpl(newYMax, newXMin, newXMax, newYMin, false);
}

void CScopeModel::SetRangeImpl(double newYMax, double newXMin, double newXMax, double newYMin, bool force) {
    if (newXMin < newXMax) {
        double perGrid = (newXMax - newXMin) / Nx();
        IScopePane* pane = LinkedPane();
        const CScale* table = pane ? pane->ScaleTable() : nullptr;
        if (table) table->Snap(perGrid);
        xUnitxGrid = perGrid;
        newXMax = newXMin + Nx() * xUnitxGrid;
        const bool yChanged =
            newYMax > newYMin && (force || DiffersRelative(newYMin, yMin) || DiffersRelative(newYMax, yMax));
        const bool xChanged = force || DiffersRelative(newXMin, xMin) || DiffersRelative(newXMax, xMax);
        if (xChanged || yChanged) {
            xMin = newXMin;
            xMax = newXMax;
            if (yChanged) {
                yMin = newYMin;
                yMax = newYMax;
            }
            ComputeScales();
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

CScopeModel::ScrollInfo CScopeModel::ComputeScrollBar() const {
    ScrollInfo info;
    const double span = xMax - xMin;
    const double total = (axMax - axMin) + span;
    double step = xPerPixel_;
    if (!(step > 0) || !std::isfinite(step)) step = span > 0 ? span / 100 : 1;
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
        e.unitsPerGrid = SnapToPane(e, (yMax - yMin) / (Ny() * e.scale));
        if (e.id == currentElement_) edit_.element.unitsPerGrid = e.unitsPerGrid;
        NotifyPane(e);
    }
}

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
        if (!any) {
            axMin = xMin;
            axMax = xMax;
            ayMin = yMin;
            ayMax = yMax;
        }
        SetRange(yMax, axMin, axMax, yMin);
        for (CGraphElement& e : elements_) {
            if (mode == 1) {
                double margin = 0.005 * std::fabs(e.maxY - e.minY);
                double bottom = e.minY - margin, top = e.maxY + margin;
                if (margin == 0) {
                    // A flat trace gets a band of 0.01 about its own value, so that it stays in view.
                    bottom = e.minY - 0.005;
                    top = e.maxY + 0.005;
                }
                const double band = top - bottom;
                if (e.hasData) {
                    e.scale = (yMax - yMin) / band;
                    e.offset = (yMax - axisValue_) / e.scale - top;
                    if (e.LivePane()) {
                        double upg = SnapToPane(e, band / Ny());
                        const double scale = e.scale * band / (Ny() * upg);
                        if (std::isfinite(scale) && scale != 0) {
                            e.scale = scale;
                            e.unitsPerGrid = upg;
                        }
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
                    if (std::isfinite(scale) && scale > 0) {
                        e.scale = scale;
                        e.unitsPerGrid = upg;
                    }
                }
            }
            NotifyPane(e);
        }
        ReselectCurrentElement();
    }
    Invalidate();
    NotifyLinkedPane();
}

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
    const double scale = (yMax - yMin) / (Ny() * requested);
    if (std::isfinite(scale) && scale != 0 && scale != e->scale) {
        const double old = e->scale;
        if (e->anchor == 0) {
            ComputeMiddle(*e);
            e->offset = (e->middle + e->offset) * old / scale - e->middle;
        } else if (e->anchor == 1) {
            e->offset = e->offset * old / scale;
        }
        e->scale = scale;
    }
    e->unitsPerGrid = requested;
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

void CScopeModel::ApplyXUnitsPerGrid() {
    const double width = Nx() * edit_.xUnitxGrid;
    const double dataSpan = axMax - axMin;
    double start = xMin;
    if (dataSpan <= width) {
        start = axMin + (dataSpan - width) / 2;
    } else if (xMin + width > axMax) {
        start = axMax - width;
    }
    if (start != xMin || std::fabs((xMax - xMin) - width) > 1e-12 * std::fabs(width)) {
        SetRange(yMax, start, start + width, yMin);
        NotifyLinkedPane();
    }
    if (mouseMode_ == kZoom) mouseMode_ = kNone;
}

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

// --- cursors and annotations ---------------------------------------------

int CScopeModel::AddCursor() {
    ScopeCursor cursor;
    char name[32];
    std::snprintf(name, sizeof name, "Cursor-%d", static_cast<int>(cursors_.size()));
    cursor.name = name;
    cursors_.push_back(cursor);
    SelectCursor(static_cast<int>(cursors_.size()) - 1);
    return currentCursor_;
}

void CScopeModel::DeleteCursor(int index) {
    if (index < 0 || index >= static_cast<int>(cursors_.size())) return;
    cursors_.erase(cursors_.begin() + index);
    SelectCursor(cursors_.empty() ? -1 : std::max(index - 1, 0));
    Invalidate();
}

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
    edit_.cursor.name = name;
    if (currentCursor_ >= 0) cursors_[static_cast<size_t>(currentCursor_)].name = name;
    Invalidate();
}

int CScopeModel::AddAnnotation(const ScopeAnnotation& annotation) {
    annotations_.push_back(annotation);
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
    if (currentCursor_ < 0 || !plot_.Contains(point)) return;
    ScopeCursor& cursor = cursors_[static_cast<size_t>(currentCursor_)];
    if (cursor.mode <= 0) return;
    double x = mouseX_, y = mouseY_;
    if (const CGraphElement* linked = FindElement(cursor.linkedElement))
        y = (y - axisValue_) / linked->scale - linked->offset;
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
    edit_.cursor.x = x;
    edit_.cursor.y = y;
    Invalidate();
}

void CScopeModel::OnLButtonDown(Point point) {
    if (!plot_.Contains(point)) return;
    leftDown_ = true;
    SetMouseCursor(kArrow);
    anchor_ = point;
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
            e.offset += dy / e.scale;
            NotifyPane(e);
        }
        ReselectCurrentElement();
    }
}

void CScopeModel::ZoomTo(const Rect& band) {
    if (band.Width() < 1 || band.Height() < 1) return;
    const double x0 = xMin + (band.left - plot_.left) * xPerPixel_;
    const double x1 = xMin + (band.right - plot_.left) * xPerPixel_;
    const double y0 = yMin + (plot_.bottom - band.bottom) * yPerPixel_;
    const double y1 = yMin + (plot_.bottom - band.top) * yPerPixel_;
    SetRange(y1, x0, x1, y0);
    NotifyLinkedPane();
    for (CGraphElement& e : elements_) {
        if (!e.hasData || !e.LivePane()) continue;
        const double upg = SnapToPane(e, (yMax - yMin) / (Ny() * e.scale));
        const double scale = (yMax - yMin) / (Ny() * upg);
        if (std::isfinite(scale) && scale > 0) {
            e.scale = scale;
            e.unitsPerGrid = upg;
        }
        ComputeMiddle(e);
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
    metrics_ = metrics ? std::move(metrics) : std::make_shared<FixedTextMetrics>();
    LayoutPlot();
}

Size CScopeModel::TextSize(ScopeFont font, std::string_view text) const {
    return metrics_->Extent(font, fontSize_, text);
}

void CScopeModel::LayoutPlot() {
    int widest = 0;
    for (int i = 0; i <= Ny(); ++i) {
        const double v = yMin + i * (yMax - yMin) / Ny();
        widest = std::max(widest, TextSize(ScopeFont::Tick, TickLabel(v, false)).cx);
    }
    const Size xLabelSize = TextSize(ScopeFont::Tick, TickLabel(xMax, true));
    const int h = TextSize(ScopeFont::Caption, caption.empty() ? std::string_view("X") : caption).cy;
    plot_.left = client_.left + h + widest + 15;
    plot_.top = client_.top + 15 + h;
    plot_.right = client_.right - xLabelSize.cx / 2 - 15;
    plot_.bottom = client_.bottom - xLabelSize.cy - h - 15;
    // A window too small for its texts still keeps a plot of one pixel.
    if (plot_.right <= plot_.left) plot_.right = plot_.left + 1;
    if (plot_.bottom <= plot_.top) plot_.bottom = plot_.top + 1;
    ComputeScales();
}

int CScopeModel::PixelX(double x) const {
    if (xLog) x = x > 0 ? std::log10(x) : -HUGE_VAL;
    return SaturatedPixel(plot_.left + (x - xMin) / xPerPixel_);
}

int CScopeModel::PixelY(double y) const {
    return SaturatedPixel(plot_.bottom - (y - yMin) / yPerPixel_);
}

double CScopeModel::DrawnY(const CGraphElement& e, double y) const {
    double v = (e.ModeValue(y) + e.offset) * e.scale + axisValue_;
    if (yLog) v = v > 0 ? std::log10(v) : std::numeric_limits<double>::quiet_NaN();
    return v;
}

}  // namespace scope
