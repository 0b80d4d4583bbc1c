// The list of things one paint of the scope graph draws.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "scope/ScopeModel.h"
#include "scope/TickFormat.h"

namespace scope {

namespace {

// All three colour bytes are equal, so the shade is the same grey whichever byte order COLORREF is
// read in.
constexpr COLORREF kShadow = 0x969696;

// Builds a text operation whose rectangle has no size: left equals right and top equals bottom, so
// rect carries just the anchor point and the caller does the alignment. The default element of -1
// marks text that belongs to no graph element, such as tick labels and captions.
PaintOp TextOp(std::string text, int x, int y, COLORREF colour, ScopeFont font, const char* tag,
               int element = -1) {
    PaintOp op;
    op.kind = PaintOp::Text;
    op.text = std::move(text);
    op.rect = {x, y, x, y};
    op.pen = colour;
    op.font = font;
    op.tag = tag;
    op.element = element;
    return op;
}

// The operation is left without an element id; callers that draw for a graph element set
// op.element on the result afterwards.
PaintOp LineOp(int x1, int y1, int x2, int y2, COLORREF colour, const char* tag, int width = 1,
               int style = 0) {
    PaintOp op;
    op.kind = PaintOp::Lines;
    op.points = {{x1, y1}, {x2, y2}};
    op.pen = colour;
    op.penWidth = width;
    op.penStyle = style;
    op.tag = tag;
    return op;
}

std::string PrintG(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

// Turns an axis value into its label text. On a logarithmic axis the value handed in is already
// the exponent, so 2.7 rounds to 3 and gives "1E3", and the axis format string is not consulted.
std::string CScopeModel::TickLabel(double value, bool xAxis) const {
    if (xAxis ? xLog : yLog) {
        char text[32];
        // The clamp comes before the cast because converting a double outside the range of int is
        // undefined; it also keeps the text well within the 32 bytes.
        const double e = std::clamp(std::round(value), -1e6, 1e6);
        std::snprintf(text, sizeof text, "1E%d", static_cast<int>(e));
        return text;
    }
    const std::string& format = xAxis ? formatAxisBottom : formatAxisLeft;
    if (xAxis ? xTime : yTime) return FormatDateLabel(format, value);
    return FormatNumberLabel(format, value);
}

// Collects the operations in painting order, so whatever is pushed later lies on top: background,
// plot area, grid, labels, elements, cursors and last the annotations.
PaintList CScopeModel::BuildPaintList() {
    // The layout has to come first, since plot_ is read by the code below and by the Draw methods.
    LayoutPlot();
    PaintList out;
    PaintOp fill;
    fill.kind = PaintOp::Fill;
    fill.rect = client_;
    fill.brush = controlFrameColor;
    fill.tag = "frame";
    out.push_back(fill);
    if (frameStyle == 1) {
        PaintOp edge;
        edge.kind = PaintOp::Edge;
        edge.rect = client_;
        edge.edge = 0;
        edge.tag = "frame-edge";
        out.push_back(edge);
    }
    fill.rect = plot_;
    fill.brush = plotAreaColor;
    fill.tag = "plot";
    out.push_back(fill);
    // Frame style 1 gets both the outer edge and this one, style 2 just this one. The rectangle is
    // grown by 2 so that the edge surrounds the plot area instead of covering its rim.
    if (frameStyle == 1 || frameStyle == 2) {
        PaintOp edge;
        edge.kind = PaintOp::Edge;
        edge.rect = plot_.Inflate(2);
        edge.edge = 1;
        edge.tag = "plot-edge";
        out.push_back(edge);
    }
    DrawGrid(out);
    DrawLabels(out);
    if (hasData_) {
        // These counters tell DrawElement how many earlier elements already placed a zero label, a
        // name, a scale or stars, so that the next one is put beside them and not on top. They are
        // raised after the call, so the first element sees 0.
        int zeros = 0, named = 0, scales = 0, stars = 0;
        for (CGraphElement& e : elements_) {
            // Elements without data or in modes 0 and 1 are left out, and as they are skipped
            // before the counters they leave no gaps in the rows of labels.
            if (!e.hasData || e.mode <= 1) continue;
            // The out-of-range flags are what the stars show.
            if (e.showZero) ComputeMiddle(e);
            DrawElement(out, e, zeros, named, scales, stars);
            if (e.showZero) {
                ++zeros;
                ++stars;
            }
            if (e.identify) ++named;
            if (e.showScale) ++scales;
        }
    }
    if (!cursors_.empty()) DrawCursors(out);
    if (!annotations_.empty()) DrawAnnotations(out);
    return out;
}

// Draws the division lines, or ticks at the frame when gridShow is off, and then the decade lines
// of logarithmic axes. A logarithmic axis gets no linear lines or ticks, because the decades
// lambda at the end serves it.
void CScopeModel::DrawGrid(PaintList& out) const {
    const int nX = Nx(), nY = Ny();
    const double w = plot_.Width(), h = plot_.Height();
    // Turns a count of divisions, which may be fractional, into a pixel column. With a plot 300
    // wide and 10 divisions, division 2.5 lies 75 pixels right of plot_.left. Rounding the product
    // once, instead of adding up a rounded step, keeps errors from growing across the plot.
    auto colX = [&](double division) {
        return plot_.left + static_cast<int>(std::lround(division * w / nX));
    };
    // Counts upwards from the bottom edge, hence the subtraction: pixel rows grow downwards while
    // divisions grow upwards.
    auto rowY = [&](double division) {
        return plot_.bottom - static_cast<int>(std::lround(division * h / nY));
    };
    if (!gridShow) {
        // Ticks on the frame: inwards on all four sides when flat, else outwards below and left.
        const bool inwards = frameStyle == 0;
        const int dir = inwards ? -1 : 1;
        if (!xLog) {
            for (int i = 0; i < nX; ++i) {
                // Three ticks to a division, at 0, 1/3 and 2/3; the one on the division itself is
                // 6 long and the others 4. The tick at the very corner is left out.
                for (int k = 0; k < 3; ++k) {
                    if (i == 0 && k == 0) continue;
                    const int x = colX(i + k / 3.0);
                    const int len = k == 0 ? 6 : 4;
                    out.push_back(LineOp(x, plot_.bottom, x, plot_.bottom + dir * len, gridColor, "tick"));
                    if (inwards) out.push_back(LineOp(x, plot_.top, x, plot_.top + len, gridColor, "tick"));
                }
            }
        }
        if (!yLog) {
            for (int i = 0; i < nY; ++i) {
                for (int k = 0; k < 3; ++k) {
                    if (i == 0 && k == 0) continue;
                    const int y = rowY(i + k / 3.0);
                    const int len = k == 0 ? 6 : 4;
                    // Subtracting dir * len mirrors the bottom ticks: with dir at -1 the tick runs
                    // right into the plot, with 1 it runs left out of it.
                    out.push_back(LineOp(plot_.left, y, plot_.left - dir * len, y, gridColor, "tick"));
                    if (inwards)
                        out.push_back(LineOp(plot_.right, y, plot_.right - len, y, gridColor, "tick"));
                }
            }
        }
        if (frameStyle == 0) {
            PaintOp frame;
            frame.kind = PaintOp::Frame;
            frame.rect = plot_;
            frame.pen = axisColor;
            frame.penWidth = 2;
            frame.tag = "axis-frame";
            out.push_back(frame);
        }
    } else {
        // The loop runs from 1 to nX - 1, so no grid line falls on the left or right edge of the
        // plot.
        if (!xLog)
            for (int i = 1; i < nX; ++i)
                out.push_back(LineOp(colX(i), plot_.top, colX(i), plot_.bottom, gridColor, "grid"));
        if (!yLog)
            for (int i = 1; i < nY; ++i)
                out.push_back(LineOp(plot_.left, rowY(i), plot_.right, rowY(i), gridColor, "grid"));
        // The position is counted in divisions from the left edge, and a negative one switches
        // this axis line off.
        if (xPos >= 0) {
            const int x = colX(xPos);
            out.push_back(LineOp(x, plot_.top, x, plot_.bottom, xColor, "axis-x"));
            // The ticks lie along the vertical line, so their number follows the rows: with xDiv 5
            // and 8 rows there are 40, and tick 1 is at 1 * 8 / 40 = 0.2 divisions. A negative
            // xDiv counts as 0 and gives no ticks.
            const int ticks = std::max<int>(0, xDiv) * nY;
            // Above 10000 ticks the condition fails at once and none are drawn, which bounds the
            // length of the paint list.
            for (int t = 1; t < ticks && ticks <= 10000; ++t) {
                const int y = rowY(static_cast<double>(t) * nY / ticks);
                out.push_back(LineOp(x - 2, y, x + 3, y, xColor, "axis-tick"));
            }
        }
        if (yPos >= 0) {
            const int y = rowY(yPos);
            out.push_back(LineOp(plot_.left, y, plot_.right, y, yColor, "axis-y"));
            // The same for the horizontal line, with the columns in place of the rows.
            const int ticks = std::max<int>(0, yDiv) * nX;
            for (int t = 1; t < ticks && ticks <= 10000; ++t) {
                const int x = colX(static_cast<double>(t) * nX / ticks);
                out.push_back(LineOp(x, y - 2, x, y + 3, yColor, "axis-tick"));
            }
        }
    }
    // Decades: five lines (or frame ticks) in each.
    auto decades = [&](bool xAxis) {
        // On a logarithmic axis the limits are exponents: a minimum of -2 stands for 0.01. The
        // loop below takes one decade for each division, starting at the whole exponent at or
        // below the minimum.
        const double lo = xAxis ? xMin : yMin;
        const int count = xAxis ? nX : nY;
        const double first = std::floor(lo);
        // Exponents this large come close to the end of the range of double, where pow would give
        // infinity or zero; an infinite or undefined limit is refused as well.
        if (!std::isfinite(first) || std::fabs(first) > 300) return;
        for (int d = 0; d < count; ++d) {
            const double base = std::pow(10.0, first + d);
            for (int k = 1; k <= 5; ++k) {
                // Splits the decade into five equal parts by value, not by logarithm. From 1 to 10
                // that gives 2.8, 4.6, 6.4, 8.2 and 10, so the lines crowd towards the top and the
                // fifth is the start of the next decade.
                const double v = std::log10(base + k * (base * 10 - base) / 5);
                if (xAxis) {
                    // PixelX is given the data value itself, whereas PixelY is given the
                    // logarithm. That is why the exponent is raised back to a power here and used
                    // as it is in the other branch.
                    const int x = PixelX(std::pow(10.0, v));
                    // Lines on or beyond the border are dropped, which also removes the part of
                    // the first decade that lies before the minimum.
                    if (x <= plot_.left || x >= plot_.right) continue;
                    if (gridShow)
                        out.push_back(LineOp(x, plot_.top, x, plot_.bottom, gridColor, "decade"));
                    else
                        out.push_back(LineOp(x, plot_.bottom, x, plot_.bottom - 5, gridColor, "decade"));
                } else {
                    const int y = PixelY(v);
                    if (y <= plot_.top || y >= plot_.bottom) continue;
                    if (gridShow)
                        out.push_back(LineOp(plot_.left, y, plot_.right, y, gridColor, "decade"));
                    else
                        out.push_back(LineOp(plot_.left, y, plot_.left + 5, y, gridColor, "decade"));
                }
            }
        }
    };
    if (xLog) decades(true);
    if (yLog) decades(false);
}

// Places the tick labels, the caption and the axis names. Texts are measured first because TextOp
// takes the top left corner, so centring and right alignment have to be worked out here.
void CScopeModel::DrawLabels(PaintList& out) const {
    const int nX = Nx(), nY = Ny();
    // Runs up to and including nY, since 8 divisions have 9 borders to label.
    for (int i = 0; i <= nY; ++i) {
        const double v = yMin + i * (yMax - yMin) / nY;
        const std::string text = TickLabel(v, false);
        if (text.empty()) continue;
        const Size size = TextSize(ScopeFont::Tick, text);
        const int y =
            plot_.bottom - static_cast<int>(std::lround(static_cast<double>(i) * plot_.Height() / nY));
        // Right-aligned, ending 5 pixels left of the plot, and centred on the height of its
        // division line.
        out.push_back(
            TextOp(text, plot_.left - 5 - size.cx, y - size.cy / 2, labelColor, ScopeFont::Tick, "tick-y"));
    }
    for (int i = 0; i <= nX; ++i) {
        const double v = xMin + i * (xMax - xMin) / nX;
        const std::string text = TickLabel(v, true);
        if (text.empty()) continue;
        const Size size = TextSize(ScopeFont::Tick, text);
        const int x = plot_.left + static_cast<int>(std::lround(static_cast<double>(i) * plot_.Width() / nX));
        out.push_back(TextOp(text, x - size.cx / 2, plot_.bottom + 5, labelColor, ScopeFont::Tick, "tick-x"));
    }
    if (!caption.empty()) {
        const Size size = TextSize(ScopeFont::Caption, caption);
        // Centred across the whole client area, not the plot, and halfway between the client's top
        // and the plot's top.
        out.push_back(TextOp(caption, (client_.left + client_.right - size.cx) / 2,
                             (plot_.top + client_.top - size.cy) / 2, labelColor, ScopeFont::Caption,
                             "caption"));
    }
    if (!xLabel.empty()) {
        const Size size = TextSize(ScopeFont::AxisName, xLabel);
        // The two halves of the text height cancel out, apart from rounding, so the top of the
        // name lies midway between the plot's bottom and the client's bottom. That leaves the
        // upper half of the margin to the tick labels.
        out.push_back(TextOp(xLabel, (plot_.left + plot_.right - size.cx) / 2,
                             (plot_.bottom + client_.bottom - size.cy) / 2 + size.cy / 2, labelColor,
                             ScopeFont::AxisName, "x-label"));
    }
    if (!yLabel.empty()) {
        const Size size = TextSize(ScopeFont::AxisName, yLabel);
        // The tick labels are measured again because the name has to move left by half of the
        // widest one; otherwise it would sit in the middle of the margin, where they may reach.
        int widest = 0;
        for (int i = 0; i <= nY; ++i)
            widest = std::max(widest,
                              TextSize(ScopeFont::Tick, TickLabel(yMin + i * (yMax - yMin) / nY, false)).cx);
        const int tickHeight = TextSize(ScopeFont::Tick, "0").cy;
        const int x = (client_.left + plot_.left) / 2 - (widest + tickHeight) / 2 - size.cy / 2;
        // Vertical text is anchored at its lower end and runs upwards, so the anchor lies half the
        // text length below the middle of the plot. The length is size.cx, as the text was
        // measured lying flat.
        const int y = (plot_.top + plot_.bottom + size.cx) / 2;
        PaintOp op = TextOp(yLabel, x, y, labelColor, ScopeFont::AxisName, "y-label");
        op.vertical = true;
        out.push_back(op);
    }
}

// Draws one element: its line, its symbols, then its zero mark, name and scale. The four counts
// are the numbers of earlier elements that showed the same item, and they shift this one's texts
// sideways or upwards.
void CScopeModel::DrawElement(PaintList& out, const CGraphElement& e, int zeroCount, int namedCount,
                              int scaleCount, int starCount) const {
    // Line type 5 means no line and symbol 0 means no symbols, so an element can have either, both
    // or neither.
    if (e.linetype != 5) DrawTrace(out, e);
    if (e.pointSymbol != 0) DrawSymbols(out, e);
    const Size charSize = TextSize(ScopeFont::Label, "0");
    const int th = charSize.cy, cw = charSize.cx;
    if (e.showZero) {
        // An element value v is drawn at (v + offset) * scale + axisValue_; with v = 0 this is
        // what remains.
        double zeroValue = e.offset * e.scale + axisValue_;
        // A value of 0 or less has no logarithm, so it is taken as minus infinity.
        if (yLog) zeroValue = zeroValue > 0 ? std::log10(zeroValue) : -HUGE_VAL;
        const int z = PixelY(zeroValue);
        int x, y;
        // While the zero line is inside the plot, the "0" stands left of it at the right height,
        // with a 5 pixel marker on the edge. Otherwise it moves to the top or bottom edge, on the
        // side where the zero line went.
        if (z >= plot_.top + e.width && z <= plot_.bottom - e.width) {
            x = plot_.left - cw - 2;
            y = z - th / 2;
            PaintOp marker = LineOp(plot_.left, z, plot_.left + 5, z, e.lineColor, "zero-marker", 1);
            marker.element = e.id;
            out.push_back(marker);
        } else {
            // At the edge the zeros and stars share one row in steps of two characters. With
            // characters 8 wide, the first element's "0" starts at -8 and its star at 0 from
            // plot_.left, the second's at 8 and 16, so neighbours do not cover each other.
            x = plot_.left + (2 * zeroCount - 1) * cw;
            y = z < plot_.top + e.width ? plot_.top - th + e.width : plot_.bottom - e.width;
        }
        // The shadow is pushed before the coloured text so that it ends up beneath it, one pixel
        // right and down.
        out.push_back(TextOp("0", x + 1, y + 1, kShadow, ScopeFont::Label, "zero-shadow", e.id));
        out.push_back(TextOp("0", x, y, e.lineColor, ScopeFont::Label, "zero", e.id));
        const int sx = plot_.left + 2 * starCount * cw;
        // Bit 2 puts the star below the plot and bit 1 above it; both may be set, and then both
        // stars appear.
        if (e.outOfRange & 2) {
            out.push_back(
                TextOp("*", sx + 1, plot_.bottom + 1, kShadow, ScopeFont::Label, "star-shadow", e.id));
            out.push_back(TextOp("*", sx, plot_.bottom, e.lineColor, ScopeFont::Label, "star-below", e.id));
        }
        if (e.outOfRange & 1) {
            const int sy = plot_.top - static_cast<int>(0.8 * th);
            out.push_back(TextOp("*", sx + 1, sy + 1, kShadow, ScopeFont::Label, "star-shadow", e.id));
            out.push_back(TextOp("*", sx, sy, e.lineColor, ScopeFont::Label, "star-above", e.id));
        }
    }
    if (e.identify) {
        const Size size = TextSize(ScopeFont::Label, e.name);
        const int right = (plot_.right - plot_.left) / 2;
        // Names are right-aligned and stacked upwards: each further named element goes one text
        // line higher than the one before.
        out.push_back(TextOp(e.name, right - size.cx, plot_.bottom - (namedCount + 1) * th - size.cy,
                             e.lineColor, ScopeFont::Label, "name", e.id));
    }
    if (e.showScale) {
        const int nX = Nx(), nY = Ny();
        // Scales are dealt out from the two sides in turn. With 10 columns, elements 0, 1, 2 and 3
        // get columns 0, 9, 1 and 8, which keeps them apart for as long as there are free columns.
        const int c = scaleCount % 2 == 0 ? scaleCount / 2 : nX - scaleCount / 2 - 1;
        const int x =
            plot_.left + static_cast<int>(std::lround(static_cast<double>(c) * plot_.Width() / nX)) + 5;
        for (int i = 0; i < nY; ++i) {
            // Undoes the drawing transform, giving the value in the element's own units at this
            // division. With an axis value of 20, axisValue_ 0, scale 2 and offset 3, the label
            // reads 7.
            const double v = ((yMin + i * (yMax - yMin) / nY) - axisValue_) / e.scale - e.offset;
            const int row =
                plot_.bottom - static_cast<int>(std::lround(static_cast<double>(i) * plot_.Height() / nY));
            const std::string text = PrintG(v);
            out.push_back(TextOp(text, x, row - TextSize(ScopeFont::Label, text).cy, e.lineColor,
                                 ScopeFont::Label, "scale", e.id));
        }
        // The topmost value hangs below the plot's upper edge, while the others stand on their
        // division line; placed like them it would leave the plot.
        const std::string top = PrintG((yMax - axisValue_) / e.scale - e.offset);
        out.push_back(TextOp(top, x, plot_.top, e.lineColor, ScopeFont::Label, "scale", e.id));
    }
}

// Turns the element's points into one polyline, or into bars or sticks, between a Clip and an
// Unclip operation. Points that cannot be drawn are skipped, so the line joins their neighbours
// directly.
void CScopeModel::DrawTrace(PaintList& out, const CGraphElement& e) const {
    PaintOp clip;
    clip.kind = PaintOp::Clip;
    clip.rect = plot_;
    // Each way out of this method has to push the matching Unclip, or whatever is painted
    // afterwards would be cut to the plot as well.
    out.push_back(clip);
    PaintOp line;
    line.kind = PaintOp::Lines;
    line.pen = e.lineColor;
    line.penWidth = e.width;
    // Types 0 to 4 double as pen styles; the higher ones select a way of drawing and use style 0.
    line.penStyle = e.linetype <= 4 ? e.linetype : 0;
    line.tag = "trace";
    line.element = e.id;
    // The least y of the element, where bars and sticks stand.
    double least = DrawnY(e, e.mode == 4 ? -e.maxY : e.minY);
    // In mode 3 the bars and sticks stand on the drawn value of 0 instead of the least one.
    if (e.mode == 3) least = DrawnY(e, 0);
    // Held within the plot, so bars and sticks keep a visible foot when their base is outside the
    // view.
    const int floorY = std::clamp(PixelY(least), plot_.top, plot_.bottom);
    // A single point makes no line, so it is dropped. Clearing the points lets the same operation
    // be filled again.
    auto flush = [&] {
        if (line.points.size() >= 2) out.push_back(line);
        line.points.clear();
    };
    const int type = e.linetype;
    const bool plain = type <= 4;
    // A time-ordered trace is drawn from the point before the view to the point after it.
    size_t from = 0, to = e.points.Size();
    if (e.points.Ascending() && !xLog && xMax > xMin) {
        // A pixel's width beyond each edge: points there still round into the edge columns.
        const double margin = std::fabs(xPerPixel_);
        // With points at 0, 1, 2 and so on, a view from 10 to 20 and a margin of 0.1, from becomes
        // 9 and to becomes 22, so points 9 to 21 are used. The extra point on either side keeps
        // the segments that cross the edges.
        from = e.points.LowerBound(xMin - margin);
        from = from > 0 ? from - 1 : 0;
        // nextafter makes LowerBound find the first point strictly beyond the limit, so points
        // exactly on it still count as in view. The added 1 includes that outer point, as to is
        // exclusive, and min keeps it within the store.
        to = std::min(e.points.LowerBound(std::nextafter(xMax + margin, HUGE_VAL)) + 1, e.points.Size());
    }
    const size_t columns = static_cast<size_t>(std::max(plot_.Width(), 1));
    // Applies to plain lines alone, because steps, bars and sticks need their points one by one.
    if (plain && to - from > columns) {
        // More points than columns: the first, least, greatest and last point of each column
        // draw the same picture.
        bool open = false;
        int column = 0;
        Point first{}, low{}, high{}, last{};
        size_t lowIndex = 0, highIndex = 0, index = 0;
        auto emit = [&] {
            // Writes out the finished column, at most four points. The lower and upper extremes go
            // in the order they occurred, so the line enters and leaves the column as the full
            // trace would, and points equal to their predecessor are left out. Rows 50, 80, 20, 40
            // come out unchanged; 50, 50, 50 shrinks to one point.
            if (!open) return;
            line.points.push_back(first);
            if (lowIndex <= highIndex) {
                if (!(low == first)) line.points.push_back(low);
                if (!(high == low)) line.points.push_back(high);
            } else {
                if (!(high == first)) line.points.push_back(high);
                if (!(low == high)) line.points.push_back(low);
            }
            if (!(last == line.points.back())) line.points.push_back(last);
        };
        // Takes points in index order and gathers them by pixel column. The column before is
        // written out when the first point of another column arrives, so the last one needs the
        // closing emit after the loop.
        auto feed = [&](size_t at, const ScopePoint& p) {
            index = at;
            const double dy = DrawnY(e, p.y);
            if ((xLog && !(p.x > 0)) || !std::isfinite(dy) || std::isnan(p.x)) return;
            const Point pt{PixelX(p.x), PixelY(dy)};
            if (!open || pt.x != column) {
                emit();
                open = true;
                column = pt.x;
                first = low = high = last = pt;
                lowIndex = highIndex = index;
                return;
            }
            last = pt;
            // Pixel rows grow downwards, so the greatest y is the lowest point on the screen.
            if (pt.y > low.y) {
                low = pt;
                lowIndex = index;
            }
            if (pt.y < high.y) {
                high = pt;
                highIndex = index;
            }
        };
        // Runs of points that all fall in one column give the same picture from their first, least,
        // greatest and last point (the drawn value follows y in one direction).
        const bool runs = e.points.Ascending() && !xLog && !yLog;
        const size_t kRun = CPointStore::kRun;
        for (size_t i = from; i < to;) {
            // A run can be taken whole if it starts at a multiple of kRun and lies entirely before
            // to; the ragged ends of the range go point by point.
            if (runs && i % kRun == 0 && i + kRun <= to) {
                const CPointStore::Run& run = e.points.RunOf(i);
                const ScopePoint& head = e.points[i];
                const ScopePoint& tail = e.points[i + kRun - 1];
                // As the points ascend, equal columns at head and tail mean that everything
                // between lies in that column too. A run marked noNumber takes the slow way, where
                // feed tests every point.
                if (!run.noNumber && PixelX(head.x) == PixelX(tail.x)) {
                    size_t a = run.minIndex, b = run.maxIndex;
                    // feed relies on index order. If the minimum is at i + 12 and the maximum at i
                    // + 5, the order becomes i, i + 5, i + 12 and the tail; the tests below avoid
                    // feeding one index twice.
                    if (a > b) std::swap(a, b);
                    feed(i, head);
                    if (a != i) feed(a, e.points[a]);
                    if (b != a && b != i) feed(b, e.points[b]);
                    if (i + kRun - 1 != b) feed(i + kRun - 1, tail);
                    i += kRun;
                    continue;
                }
            }
            feed(i, e.points[i]);
            ++i;
        }
        emit();
        flush();
        PaintOp unclip;
        unclip.kind = PaintOp::Unclip;
        out.push_back(unclip);
        return;
    }
    bool havePrevious = false;
    Point previous{};
    e.points.ForEachIn(from, to, [&](const ScopePoint& p) {
        const double dy = DrawnY(e, p.y);
        if ((xLog && !(p.x > 0)) || !std::isfinite(dy) || std::isnan(p.x)) return;
        const Point pt{PixelX(p.x), PixelY(dy)};
        if (!havePrevious) {
            havePrevious = true;
            previous = pt;
            // Bars are left out because they do not use the polyline; a bar needs two points, so
            // the first one just serves as previous.
            if (plain || type == 6 || type == 7 || type == 9) line.points.push_back(pt);
            // The first point returns before the switch, so its stick has to be drawn here.
            if (type == 9) {
                PaintOp drop = LineOp(pt.x, pt.y, pt.x, floorY, e.lineColor, "stick", e.width);
                drop.element = e.id;
                out.push_back(drop);
            }
            return;
        }
        switch (type) {
            // Type 6 goes across first and then up or down, type 7 the other way round. From (10,
            // 50) to (20, 30), type 6 turns at (20, 50) and type 7 at (10, 30).
            case 6:
                line.points.push_back({pt.x, previous.y});
                line.points.push_back(pt);
                break;
            case 7:
                line.points.push_back({previous.x, pt.y});
                line.points.push_back(pt);
                break;
            case 8: {
                // The bar spans from the previous point to this one at the previous point's
                // height, so the last point closes a bar but has none of its own. The min and max
                // keep the rectangle upright when the value lies below the base or x runs
                // backwards.
                PaintOp bar;
                bar.kind = PaintOp::Fill;
                bar.rect = {std::min(previous.x, pt.x), std::min(previous.y, floorY),
                            std::max(previous.x, pt.x), std::max(previous.y, floorY)};
                bar.brush = e.lineColor;
                bar.tag = "bar";
                bar.element = e.id;
                out.push_back(bar);
                break;
            }
            case 9: {
                line.points.push_back(pt);
                PaintOp drop = LineOp(pt.x, pt.y, pt.x, floorY, e.lineColor, "stick", e.width);
                drop.element = e.id;
                out.push_back(drop);
                break;
            }
            default:
                line.points.push_back(pt);
                break;
        }
        previous = pt;
    });
    // Sticks were pushed during the loop, so the line joining their tips is painted over them.
    flush();
    PaintOp unclip;
    unclip.kind = PaintOp::Unclip;
    out.push_back(unclip);
}

void CScopeModel::DrawSymbols(PaintList& out, const CGraphElement& e) const {
    // The line width also sets the symbol size: s is half the extent, and at least 1 so that a
    // width of 0 still leaves something to see.
    const int s = std::max(e.width, 1);
    const int h = s / 2;
    e.points.ForEach([&](const ScopePoint& p) {
        const double dy = DrawnY(e, p.y);
        if ((xLog && !(p.x > 0)) || !std::isfinite(dy) || std::isnan(p.x)) return;
        const int x = PixelX(p.x), y = PixelY(dy);
        // No clipping is active here, so the centre decides: a symbol centred on the edge is drawn
        // whole and reaches past it by s pixels.
        if (x < plot_.left || x > plot_.right || y < plot_.top || y > plot_.bottom) return;
        PaintOp op;
        op.pen = e.pointColor;
        op.brush = e.pointColor;
        op.hollow = !e.solidPoint;
        op.tag = "symbol";
        op.element = e.id;
        op.rect = {x - s, y - s, x + s, y + s};
        switch (e.pointSymbol) {
            case 1:
                op.kind = PaintOp::Ellipse;
                break;
            case 2:
                op.kind = PaintOp::Box;
                break;
            case 3:
                op.kind = PaintOp::Polygon;
                op.points = {{x, y - s}, {x + s, y}, {x, y + s}, {x - s, y}};
                break;
            case 4:
                // This symbol consists of three overlapping triangles. Two are pushed here with
                // the same operation, and the third by the shared push after the switch.
                op.kind = PaintOp::Polygon;
                op.points = {{x, y - s}, {x + h, y + h}, {x - h, y + s}};
                out.push_back(op);
                op.points = {{x - s, y - h}, {x + h, y}, {x + s, y + s}};
                out.push_back(op);
                op.points = {{x - h, y - h}, {x + s, y - h}, {x - h, y + s}};
                break;
            case 5:
                op.kind = PaintOp::Polygon;
                op.points = {{x - s, y - s}, {x + s, y - s}, {x, y + s}};
                break;
            case 6:
                op.kind = PaintOp::Polygon;
                op.points = {{x - s, y + s}, {x + s, y + s}, {x, y - s}};
                break;
            case 7:
                op.kind = PaintOp::Polygon;
                op.points = {{x + s, y - s}, {x + s, y + s}, {x - s, y}};
                break;
            case 8:
                op.kind = PaintOp::Polygon;
                op.points = {{x - s, y - s}, {x - s, y + s}, {x + s, y}};
                break;
            default:
                // An unknown symbol number draws nothing; returning here avoids pushing an
                // operation that has no kind chosen.
                return;
        }
        out.push_back(op);
    });
}

// Style 0 draws a crosshair, 1 just the horizontal line and 2 just the vertical one. A named
// cursor of style 0 carries its name on both lines.
void CScopeModel::DrawCursors(PaintList& out) const {
    const int th = TextSize(ScopeFont::Label, "0").cy;
    (void)th;
    for (const ScopeCursor& c : cursors_) {
        if (!c.visible) continue;
        if (c.style == 0 || c.style == 1) {
            double y = c.y;
            if (const CGraphElement* linked = FindElement(c.linkedElement))
                y = (y + linked->offset) * linked->scale + axisValue_;
            if (yLog) y = y > 0 ? std::log10(y) : -HUGE_VAL;
            const int py = PixelY(y);
            out.push_back(LineOp(plot_.left, py, plot_.right, py, c.color, "cursor", 1, c.linetype));
            if (!c.name.empty())
                out.push_back(
                    TextOp(c.name, plot_.left + 2, py + 2, c.color, ScopeFont::Label, "cursor-name"));
        }
        if (c.style == 0 || c.style == 2) {
            // x goes in without taking a logarithm, even on a logarithmic axis, because PixelX
            // expects the data value.
            const int px = PixelX(c.x);
            out.push_back(LineOp(px, PixelY(yMin), px, PixelY(yMax), c.color, "cursor", 1, c.linetype));
            if (!c.name.empty())
                out.push_back(
                    TextOp(c.name, px + 2, plot_.top + 2, c.color, ScopeFont::Label, "cursor-name"));
        }
    }
}

// Each caption gets a filled box with the text on top, and is shown whole or not at all.
void CScopeModel::DrawAnnotations(PaintList& out) const {
    for (const ScopeAnnotation& a : annotations_) {
        if (!a.visible) continue;
        const Size size = TextSize(ScopeFont::Label, a.caption);
        const int x = PixelX(a.x);
        double yv = a.y;
        if (yLog) yv = yv > 0 ? std::log10(yv) : -HUGE_VAL;
        const int y = PixelY(yv);
        // Bottom-aligned at the anchor; upright text grows upwards from it.
        Rect box = a.horizontal ? Rect{x, y - size.cy, x + size.cx, y} : Rect{x - size.cy, y - size.cx, x, y};
        // Right and bottom are exclusive, so the last pixel inside is one less. A caption 40 by 12
        // anchored at (100, 80) fills columns 100 to 139 and rows 68 to 79; upright it fills
        // columns 88 to 99 and rows 40 to 79.
        const Point corners[] = {{box.left, box.top}, {box.right - 1, box.bottom - 1}};
        // An empty box is refused first, as its corners would be meaningless. For a rectangle, two
        // opposite corners inside the plot are enough to prove that the rest is inside.
        bool inside = box.Width() > 0 && box.Height() > 0;
        for (const Point& corner : corners) inside = inside && plot_.Contains(corner);
        if (!inside) continue;
        PaintOp back;
        back.kind = PaintOp::Fill;
        back.rect = box;
        back.brush = a.bkColor;
        back.tag = "annotation-box";
        out.push_back(back);
        // Upright text starts from the bottom of the box because it runs upwards, like the y axis
        // name.
        PaintOp text = TextOp(a.caption, a.horizontal ? box.left : box.left,
                              a.horizontal ? box.top : box.bottom, a.color, ScopeFont::Label, "annotation");
        text.vertical = !a.horizontal;
        out.push_back(text);
    }
}

}  // namespace scope
