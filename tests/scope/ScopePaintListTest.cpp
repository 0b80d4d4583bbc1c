/*
 * Checks what the scope graph would draw by reading its list of paint operations instead of
 * pixels. A test sets up a CScopeModel, calls BuildPaintList, filters the result by tag and
 * compares counts, texts and coordinates. Expected coordinates mostly come from the same model,
 * through PlotRect, PixelX, PixelY and DrawnY. A list is a snapshot: after a change to the model
 * it has to be built again, and pointers taken from the earlier one must be fetched anew.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "ScopeTestSupport.h"

using scope::CGraphElement;
using scope::CScopeModel;
using scope::PaintList;
using scope::PaintOp;

namespace {

// The pointers lead into the list passed in, so they hold only while that list lives and is not
// assigned again. With a list built inside the same expression, take no more than the count or
// emptiness.
std::vector<const PaintOp*> Tagged(const PaintList& list, const std::string& tag) {
    std::vector<const PaintOp*> out;
    for (const PaintOp& op : list)
        if (op.tag == tag) out.push_back(&op);
    return out;
}

// Adds up the points of several operations, because a trace may be split into more than one
// polyline. An element without a trace gives 0.
size_t TracePoints(const PaintList& list, int element) {
    size_t n = 0;
    for (const PaintOp& op : list)
        if (op.tag == "trace" && op.element == element) n += op.points.size();
    return n;
}

}  // namespace

// Each margin is 15 pixels plus the texts on that side. On the left and at the bottom the caption
// height is added to the size of a tick label; on the right, half of the last label is kept free.
TEST(ScopePaintList, LayoutLeavesRoomForTheTexts) {
    CScopeModel scope;
    scope.SetGraphSize(700, 350);
    const scope::FixedTextMetrics metrics;
    const int h = metrics.Extent(scope::ScopeFont::Caption, 12, "ScopeCtrl").cy;
    const int widest = metrics.Extent(scope::ScopeFont::Tick, 12, "0.125").cx;  // 0, 0.125 ... 1
    const scope::Size xLabel = metrics.Extent(scope::ScopeFont::Tick, 12, "1");
    const scope::Rect plot = scope.PlotRect();
    EXPECT_EQ(plot.left, h + widest + 15);
    EXPECT_EQ(plot.top, 15 + h);
    EXPECT_EQ(plot.right, 700 - xLabel.cx / 2 - 15);
    EXPECT_EQ(plot.bottom, 350 - xLabel.cy - h - 15);
    const PaintList list = scope.BuildPaintList();
    EXPECT_EQ(Tagged(list, "tick-y").size(), 9u);
    EXPECT_EQ(Tagged(list, "tick-x").size(), 11u);
    ASSERT_EQ(Tagged(list, "caption").size(), 1u);
}

// An annotation is left out whole when its box would cross an edge of the plot, and the box goes
// with the text. Of the four here only the first both fits and is visible.
TEST(ScopePaintList, AnAnnotationPartlyOutsideThePlotIsNotDrawn) {
    CScopeModel scope;
    // The arguments are upper y, lower x, upper x and lower y, in that order, so both axes run
    // from 0 to 1.
    scope.SetRange(1, 0, 1, 0);
    // The two flags are horizontal, then visible; the last two numbers are x and y.
    scope.AddAnnotation({"inside", 0xFFFFFF, 0x787878, true, true, 0.5, 0.5});
    scope.AddAnnotation(
        {"a caption far too long for the right edge", 0xFFFFFF, 0x787878, true, true, 0.95, 0.5});
    scope.AddAnnotation({"upright", 0xFFFFFF, 0x787878, false, true, 0.5, 0.99});  // its box rises above
    scope.AddAnnotation({"hidden", 0xFFFFFF, 0x787878, true, false, 0.5, 0.5});
    const PaintList list = scope.BuildPaintList();
    const auto texts = Tagged(list, "annotation");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text, "inside");
    ASSERT_EQ(Tagged(list, "annotation-box").size(), 1u);
    EXPECT_EQ(Tagged(list, "annotation-box")[0]->brush, 0x787878u);
}

// Style 2 draws one line and style 0 draws two, with the name repeated for each line. An empty
// name adds no operation.
TEST(ScopePaintList, CursorNamesAreDrawnOnlyWhereTheyHaveText) {
    CScopeModel scope;
    scope.SetRange(1, 0, 1, 0);
    scope.AddCursor();
    // The second value is the id of the linked element, with -1 for none; the last three are x, y
    // and style.
    scope.Cursors()[0] = {0, -1, true, "", 0xFFFFFF, true, 0, 0.5, 0.5, 2};  // vertical, no name
    PaintList list = scope.BuildPaintList();
    EXPECT_EQ(Tagged(list, "cursor").size(), 1u);
    EXPECT_TRUE(Tagged(list, "cursor-name").empty());
    scope.Cursors()[0].style = 0;
    scope.Cursors()[0].name = "X1";
    list = scope.BuildPaintList();
    EXPECT_EQ(Tagged(list, "cursor").size(), 2u);
    EXPECT_EQ(Tagged(list, "cursor-name").size(), 2u);
    scope.Cursors()[0].visible = false;
    EXPECT_TRUE(Tagged(scope.BuildPaintList(), "cursor").empty());
}

TEST(ScopePaintList, CursorLinkedToAnElementIsDrawnInItsUnits) {
    CScopeModel scope;
    scope.SetRange(4, 0, 1, -4);
    CGraphElement& e = scope.Elements().front();
    e.scale = 2;
    e.offset = 0.5;
    scope.AddCursor();
    scope.Cursors()[0] = {0, e.id, true, "Y1", 0xFFFFFF, true, 0, 0, 1, 1};
    const PaintList list = scope.BuildPaintList();
    const auto lines = Tagged(list, "cursor");
    ASSERT_EQ(lines.size(), 1u);
    // The offset comes before the scale: (1 + 0.5) * 2 = 3, counted from the axis value. Scaling
    // first would give 2.5.
    EXPECT_EQ(lines[0]->points[0].y, scope.PixelY((1 + 0.5) * 2 + scope.AxisValue()));
}

TEST(ScopePaintList, ZeroLabelsAndStarsStackAcrossElements) {
    CScopeModel scope;
    scope.SetRange(4, 0, 1, -4);
    const int a = scope.Elements().front().id;
    const int b = scope.AddElement();
    const int c = scope.AddElement();
    for (int id : {a, b, c}) {
        scope.FindElement(id)->showZero = true;
        // The offsets set below move these points. Before scaling, b's land at 20 and 30, and c's
        // at -20 and -10, so both of b's lie above the plot and both of c's below it.
        scope.AddPoint(id, 0, 0);
        scope.AddPoint(id, 1, 10);  // above the plot
    }
    scope.FindElement(b)->offset = 20;   // zero above the plot
    scope.FindElement(c)->offset = -20;  // zero below
    const PaintList list = scope.BuildPaintList();
    const auto zeros = Tagged(list, "zero");
    ASSERT_EQ(zeros.size(), 3u);
    const scope::Rect plot = scope.PlotRect();
    const scope::Size ch = scope.Metrics().Extent(scope::ScopeFont::Label, scope.FontSize(), "0");
    // In range: left of the plot on its zero row.
    EXPECT_EQ(zeros[0]->rect.left, plot.left - ch.cx - 2);
    EXPECT_EQ(zeros[0]->rect.top, scope.PixelY(scope.AxisValue()) - ch.cy / 2);
    // Out of range: at (2k - 1) character widths, on the edge it left by.
    EXPECT_EQ(zeros[1]->rect.left, plot.left + (2 * 1 - 1) * ch.cx);
    EXPECT_EQ(zeros[1]->rect.top, plot.top - ch.cy);
    // c has k = 2 although b left by the other edge: the count does not start again for each edge,
    // so this mark stands 3 widths in.
    EXPECT_EQ(zeros[2]->rect.left, plot.left + (2 * 2 - 1) * ch.cx);
    EXPECT_EQ(zeros[2]->rect.top, plot.bottom);
    EXPECT_EQ(Tagged(list, "zero-shadow").size(), 3u);
    EXPECT_EQ(Tagged(list, "zero-shadow")[0]->pen, 0x969696u);
    // Points above the plot: a star per element, two characters apart.
    const auto stars = Tagged(list, "star-above");
    ASSERT_EQ(stars.size(), 2u);  // b is drawn 20 divisions up: every point above
    EXPECT_EQ(stars[0]->rect.left, plot.left);
    // The cast cuts off the fraction, as the drawing does: a height of 14 gives 11.2 and so 11.
    EXPECT_EQ(stars[0]->rect.top, plot.top - static_cast<int>(0.8 * ch.cy));
    EXPECT_EQ(stars[1]->rect.left, plot.left + 2 * ch.cx);
    EXPECT_EQ(Tagged(list, "star-below").size(), 1u);  // c
}

TEST(ScopePaintList, NamesStackUpwardsAndScaleColumnsAlternateSides) {
    CScopeModel scope;
    scope.SetRange(4, 0, 1, -4);
    const int a = scope.Elements().front().id;
    const int b = scope.AddElement();
    for (int id : {a, b}) {
        CGraphElement& e = *scope.FindElement(id);
        e.identify = true;
        e.showScale = true;
        scope.AddPoint(id, 0, 0);
    }
    const PaintList list = scope.BuildPaintList();
    const auto names = Tagged(list, "name");
    ASSERT_EQ(names.size(), 2u);
    const int th = scope.Metrics().Extent(scope::ScopeFont::Label, scope.FontSize(), "0").cy;
    EXPECT_EQ(names[0]->rect.top - names[1]->rect.top, th);
    const auto scales = Tagged(list, "scale");
    // Eight divisions have 9 labels. They are listed element by element, so 0 to 8 belong to a and
    // 9 to 17 to b.
    ASSERT_EQ(scales.size(), 2u * (8 + 1));
    const scope::Rect plot = scope.PlotRect();
    EXPECT_EQ(scales[0]->rect.left, plot.left + 5);
    // Nine tenths of the width, rounded, plus 5: a width of 605 gives 544.5, then 545, then 550.
    // The 9.0 keeps the fraction until it is rounded.
    EXPECT_EQ(scales[9]->rect.left, plot.left + static_cast<int>(std::lround(9.0 * plot.Width() / 10)) + 5);
    EXPECT_EQ(scales[0]->text, "-4");
    EXPECT_EQ(scales[8]->text, "4");  // YMax at the top
}

TEST(ScopePaintList, LogarithmicAxesDrawDecadesAndSkipPointsAtOrBelowZero) {
    CScopeModel scope;
    scope.xLog = true;
    scope.yLog = true;
    scope.nx = 3;
    scope.ny = 2;
    scope.SetRange(2, 0, 3, 0);  // 1..1000 across, 1..100 up
    const int id = scope.Elements().front().id;
    // -1 and 0 have no logarithm to place them by. 1, 10 and 100 lie at 0, 1 and 2 on both axes,
    // inside the range with its ends included, so three points remain.
    for (double x : {-1.0, 0.0, 1.0, 10.0, 100.0}) scope.AddPoint(id, x, x);
    const PaintList list = scope.BuildPaintList();
    const auto decades = Tagged(list, "decade");
    // Five lines per decade (at 2, 4, 6, 8 and 10 times its start), the last one on the edge left out.
    EXPECT_EQ(decades.size(), (3u * 5 - 1) + (2u * 5 - 1));
    const auto labels = Tagged(list, "tick-x");
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_EQ(labels[0]->text, "1E0");
    EXPECT_EQ(labels[3]->text, "1E3");
    EXPECT_EQ(TracePoints(list, id), 3u);
}

TEST(ScopePaintList, StepBarAndStickLineTypes) {
    CScopeModel scope;
    scope.SetRange(4, 0, 4, -4);
    const int id = scope.Elements().front().id;
    // The third point holds the least value, -1; bars and sticks both end at its row.
    const double pts[][2] = {{0, 0}, {1, 2}, {2, -1}, {3, 1}};
    for (auto& p : pts) scope.AddPoint(id, p[0], p[1]);
    CGraphElement& e = *scope.FindElement(id);
    auto px = [&](int i) { return scope.PixelX(pts[i][0]); };
    auto py = [&](int i) { return scope.PixelY(scope.DrawnY(e, pts[i][1])); };

    e.linetype = 6;  // across, then up
    PaintList list = scope.BuildPaintList();
    auto trace = Tagged(list, "trace");
    ASSERT_EQ(trace.size(), 1u);
    // Each of the 3 gaps adds a corner and an end to the first point: 1 + 3 * 2 = 7.
    ASSERT_EQ(trace[0]->points.size(), 7u);
    EXPECT_EQ(trace[0]->points[1], (scope::Point{px(1), py(0)}));
    EXPECT_EQ(trace[0]->points[2], (scope::Point{px(1), py(1)}));

    e.linetype = 7;  // up, then across
    list = scope.BuildPaintList();
    trace = Tagged(list, "trace");
    EXPECT_EQ(trace[0]->points[1], (scope::Point{px(0), py(1)}));

    e.linetype = 8;  // bars down to the least value
    list = scope.BuildPaintList();
    auto bars = Tagged(list, "bar");
    // A bar reaches from its point across to the next, so the last point has none. Sticks stand at
    // the points themselves, so there are four of those.
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0]->rect, (scope::Rect{px(0), py(0), px(1), py(2)}));
    EXPECT_TRUE(Tagged(list, "trace").empty());

    e.linetype = 9;  // a line and a drop at each point
    list = scope.BuildPaintList();
    const auto sticks = Tagged(list, "stick");
    ASSERT_EQ(sticks.size(), 4u);
    EXPECT_EQ(sticks[1]->points[1].y, py(2));
    EXPECT_EQ(Tagged(list, "trace")[0]->points.size(), 4u);

    e.linetype = 5;
    EXPECT_TRUE(Tagged(scope.BuildPaintList(), "trace").empty());
}

TEST(ScopePaintList, ManyPointsAreDrawnFromFourPerColumnAndFewFromAll) {
    CScopeModel scope;
    scope.SetRange(2, 0, 1, -2);
    const int id = scope.Elements().front().id;
    const int columns = scope.PlotRect().Width();
    for (int i = 0; i < 100000; ++i) scope.AddPoint(id, i / 100000.0, std::sin(i * 0.05));
    const PaintList list = scope.BuildPaintList();
    const size_t drawn = TracePoints(list, id);
    // Both edge columns count, hence columns + 1. The lower bound shows that the reduction did not
    // leave columns empty.
    EXPECT_LE(drawn, 4u * static_cast<size_t>(columns + 1));
    EXPECT_GE(drawn, static_cast<size_t>(columns));
    // Each column still reaches the least and greatest value of its points.
    int top = 100000, bottom = -100000;
    for (const PaintOp* op : Tagged(list, "trace"))
        for (const scope::Point& p : op->points) {
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
    // Steps of 0.05 bring some point within 0.025 of a crest, where the sine is less than 0.001
    // short of 1. The lower row is allowed one pixel for rounding.
    EXPECT_EQ(top, scope.PixelY(scope.DrawnY(scope.Elements().front(), 1.0)));
    EXPECT_NEAR(bottom, scope.PixelY(scope.DrawnY(scope.Elements().front(), -1.0)), 1);

    CScopeModel few;
    const int f = few.Elements().front().id;
    for (int i = 0; i < 50; ++i) few.AddPoint(f, i / 50.0, 0);
    EXPECT_EQ(TracePoints(few.BuildPaintList(), f), 50u);
}

// Compares the reduced trace with a full pass over the data: each column in view must reach the
// same highest and lowest row. The fast wave spreads the points of a column over a band, so a
// missed extreme shows as a wrong row.
TEST(ScopePaintList, AMillionPointsDrawTheSameColumnsAsEveryPointWould) {
    CScopeModel scope;
    scope.SetRange(2, 0.1, 0.9, -2);
    const int id = scope.Elements().front().id;
    CGraphElement& e = *scope.FindElement(id);
    e.mode = 4;  // inverted: the least value draws highest
    e.scale = 0.7;
    for (int i = 0; i < 1000000; ++i)
        scope.AddPoint(id, i / 1e6, std::sin(i * 1e-4) + 0.3 * std::sin(i * 0.37));
    const PaintList list = scope.BuildPaintList();  // also places the plot
    // Every point in view, column by column: the least and greatest row.
    std::map<int, std::pair<int, int>> want;
    e.points.ForEach([&](const scope::ScopePoint& p) {
        const int x = scope.PixelX(p.x), y = scope.PixelY(scope.DrawnY(e, p.y));
        if (x < scope.PlotRect().left - 1 || x > scope.PlotRect().right + 1) return;
        auto [it, fresh] = want.emplace(x, std::make_pair(y, y));
        // emplace leaves an existing entry alone, so the first point sets both rows and later ones
        // can only widen them.
        if (!fresh) it->second = {std::min(it->second.first, y), std::max(it->second.second, y)};
    });
    std::map<int, std::pair<int, int>> got;
    for (const PaintOp* op : Tagged(list, "trace"))
        for (const scope::Point& p : op->points) {
            auto [it, fresh] = got.emplace(p.x, std::make_pair(p.y, p.y));
            if (!fresh) it->second = {std::min(it->second.first, p.y), std::max(it->second.second, p.y)};
        }
    for (const auto& [x, rows] : want) {
        if (x < scope.PlotRect().left || x > scope.PlotRect().right) continue;
        // Checked before got[x] is read, because operator[] would add an entry for a missing
        // column.
        ASSERT_TRUE(got.count(x)) << x;
        EXPECT_EQ(got[x], rows) << x;
    }
    // The rows would also match if every point were drawn; this bound shows that the list was cut
    // down, with two columns of slack.
    EXPECT_LE(TracePoints(list, id), 4u * (want.size() + 2));
}

TEST(ScopePaintList, HiddenElementsAndSymbols) {
    CScopeModel scope;
    scope.SetRange(4, 0, 4, -4);
    const int id = scope.Elements().front().id;
    scope.AddPoint(id, 1, 1);
    scope.AddPoint(id, 2, 2);
    CGraphElement& e = *scope.FindElement(id);
    e.pointSymbol = 4;
    e.width = 4;
    EXPECT_EQ(Tagged(scope.BuildPaintList(), "symbol").size(), 6u);  // three triangles each
    e.pointSymbol = 1;
    e.solidPoint = false;
    const PaintList list = scope.BuildPaintList();
    auto symbols = Tagged(list, "symbol");
    ASSERT_EQ(symbols.size(), 2u);
    EXPECT_TRUE(symbols[0]->hollow);
    // The symbol is twice as wide as the element's width setting: 2 * 4 = 8.
    EXPECT_EQ(symbols[0]->rect.Width(), 8);
    e.mode = 1;
    EXPECT_TRUE(Tagged(scope.BuildPaintList(), "symbol").empty());
    EXPECT_TRUE(Tagged(scope.BuildPaintList(), "trace").empty());
}

TEST(ScopePaintList, FrameStylesAndGridAxes) {
    CScopeModel scope;
    scope.frameStyle = 0;
    PaintList list = scope.BuildPaintList();
    EXPECT_EQ(Tagged(list, "axis-frame").size(), 1u);
    // Three ticks per division less one at the end make 29 and 23, each drawn on two sides: 104 in
    // all. Style 1 has them once, 52.
    EXPECT_EQ(Tagged(list, "tick").size(), 2u * (10 * 3 - 1) + 2u * (8 * 3 - 1));
    scope.frameStyle = 1;
    list = scope.BuildPaintList();
    EXPECT_EQ(Tagged(list, "frame-edge").size(), 1u);
    EXPECT_EQ(Tagged(list, "tick").size(), (10u * 3 - 1) + (8u * 3 - 1));
    scope.gridShow = true;
    scope.xPos = 5;
    scope.yPos = 4;
    list = scope.BuildPaintList();
    // Lines stand between divisions, so 10 and 8 divisions give 9 and 7; the outer edges are not
    // counted as grid.
    EXPECT_EQ(Tagged(list, "grid").size(), 9u + 7u);
    ASSERT_EQ(Tagged(list, "axis-x").size(), 1u);
    EXPECT_EQ(Tagged(list, "axis-x")[0]->points[0].x, scope.PlotRect().left + scope.PlotRect().Width() / 2);
    EXPECT_EQ(Tagged(list, "axis-tick").size(), (5u * 8 - 1) + (5u * 10 - 1));
}
