/*
 * Drives the scope model as a window and its panes would: the tests fill elements with points, set
 * a view with SetRange(), call AutoScale(), an Apply method or a mouse or scroll handler, and
 * compare the resulting view, scales and offsets. A trace value is drawn at (value + offset) *
 * scale + AxisValue(), on which several expected numbers rest. Entered values wait in Edit() until
 * the matching Apply method runs. FakePane supplies the steps that divisions snap to, and its
 * Refreshes() counts messages since the last reading, so a test reads it once to clear it before
 * the step it measures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ScopeTestSupport.h"

using platform::ui::Point;
using scope::CGraphElement;
using scope::CScopeModel;

namespace {

// Two elements: a sine-like trace from -2 to 6 and a second one, flat or empty as a test needs.
struct TwoElements : ::testing::Test {
    CScopeModel scope;
    int a = 0;
    int b = 0;
    void SetUp() override {
        a = scope.Elements().front().id;
        b = scope.AddElement();
        // Each run of ten points climbs from -2 (i % 10 = 0) to 6 (i % 10 = 9) while x goes from 0
        // to 1, so the band is 8 and its middle 2. Element b stays empty until a test fills it.
        for (int i = 0; i <= 100; ++i) scope.AddPoint(a, i * 0.01, -2 + 8 * (i % 10) / 9.0);
    }
    CGraphElement& A() { return *scope.FindElement(a); }
    CGraphElement& B() { return *scope.FindElement(b); }
};

}  // namespace

TEST(ScopeModel, SetRangeSnapsTheDivisionToTheLinkedPane) {
    CScopeModel scope;
    FakePane pane{0.1, 0.2, 0.5, 1};
    scope.SetLinkedPane(&pane);
    // The arguments are YMax, XMin, XMax, YMin. Ten divisions over 3 units give 0.3 each, which
    // snaps up to 0.5, and XMax is then stretched to 10 * 0.5 = 5.
    scope.SetRange(1, 0, 3, 0);
    EXPECT_DOUBLE_EQ(scope.xUnitxGrid, 0.5);
    EXPECT_DOUBLE_EQ(scope.xMin, 0);
    EXPECT_DOUBLE_EQ(scope.xMax, 5);
    EXPECT_DOUBLE_EQ(scope.UnitsPerPixelX(), 5.0 / scope.PlotRect().Width());

    // Without a pane the division is what the range gives.
    CScopeModel plain;
    plain.SetRange(1, 0, 3, 0);
    EXPECT_DOUBLE_EQ(plain.xUnitxGrid, 0.3);
    EXPECT_DOUBLE_EQ(plain.xMax, 3);
}

TEST(ScopeModel, SetRangeIgnoresAnEmptyXRangeAndChangesBelowOnePartInAMillion) {
    CScopeModel scope;
    scope.SetRange(10, 0, 2, -10);
    const double perPixel = scope.UnitsPerPixelY();
    // An empty X range drops the whole call, so YMax stays 10 and does not become 5.
    scope.SetRange(5, 3, 3, -5);  // XMin not below XMax
    EXPECT_DOUBLE_EQ(scope.yMax, 10);
    EXPECT_DOUBLE_EQ(scope.xMax, 2);
    scope.SetRange(10 * (1 + 5e-7), 0, 2, -10);  // within the tolerance: no change
    EXPECT_DOUBLE_EQ(scope.yMax, 10);
    EXPECT_DOUBLE_EQ(scope.UnitsPerPixelY(), perPixel);
    scope.SetRange(10 * (1 + 5e-6), 0, 2, -10);
    EXPECT_DOUBLE_EQ(scope.yMax, 10 * (1 + 5e-6));
    scope.SetRange(-1, 0, 2, 1);  // Y empty: only X may change
    EXPECT_DOUBLE_EQ(scope.yMin, -10);
}

TEST(ScopeModel, DivisionsFromFilesAndEditsNeverDivideByZero) {
    CScopeModel scope;
    // The fields are written directly and may hold any number; Nx() and Ny() raise them to at
    // least 1, so the division below is 4 / 1.
    scope.nx = 0;
    scope.ny = -3;
    EXPECT_EQ(scope.Nx(), 1);
    EXPECT_EQ(scope.Ny(), 1);
    scope.SetRange(1, 0, 4, -1);
    EXPECT_DOUBLE_EQ(scope.xUnitxGrid, 4);
    EXPECT_TRUE(std::isfinite(scope.AxisValue()));
    scope.BuildPaintList();  // ticks and labels with one division
}

TEST_F(TwoElements, AutoScaleModeOneFitsEachTraceIntoTheView) {
    scope.SetRange(4, 0, 1, -4);
    // b is flat at 3: its band is 3 +- 0.005, so that it stays in view.
    for (int i = 0; i < 10; ++i) scope.AddPoint(b, i * 0.1, 3);
    // A's band is 8 plus 0.5 percent at each side, 8.08, so its scale is 8 / 8.08, about 0.99. B's
    // band of 0.01 gives 8 / 0.01 = 800; with no width at all it would divide by zero.
    scope.AutoScale(1);
    const double span = scope.yMax - scope.yMin;
    const double bandA = 8 * 1.01;
    EXPECT_NEAR(A().scale, span / bandA, 1e-12);
    // The top of A's band lands at YMax.
    EXPECT_NEAR((6 + 0.04 + A().offset) * A().scale + scope.AxisValue(), scope.yMax, 1e-9);
    EXPECT_NEAR(B().scale, span / 0.01, 1e-9);
    EXPECT_NEAR((3.005 + B().offset) * B().scale + scope.AxisValue(), scope.yMax, 1e-6);
}

TEST_F(TwoElements, AutoScaleModeOneSnapsToTheElementsPane) {
    FakePane pane{0.5, 1, 2, 5};
    scope.SetElementPane(a, &pane);
    scope.SetRange(4, 0, 1, -4);
    pane.Refreshes();
    scope.AutoScale(1);
    // band 8.08 / 8 divisions = 1.01 per division, snapped to 2
    EXPECT_NEAR(A().scale, (scope.yMax - scope.yMin) / (scope.Ny() * 2.0), 1e-12);
    EXPECT_DOUBLE_EQ(A().unitsPerGrid, 2);
    // The band's middle sits in the middle of the view.
    EXPECT_NEAR((2 + A().offset) * A().scale + scope.AxisValue(), (scope.yMax + scope.yMin) / 2, 1e-9);
    EXPECT_GE(pane.Refreshes(), 1u);
}

TEST_F(TwoElements, AutoScaleModeZeroKeepsZeroAndTheScaleOfATraceWithoutOne) {
    scope.SetRange(4, 0, 1, -4);
    B().scale = 0.25;
    // With both extremes at 0 the scale formula would have a zero divisor, so the 0.25 set before
    // is kept.
    for (int i = 0; i < 10; ++i) scope.AddPoint(b, i * 0.1, 0.0);  // all zero: no scale follows
    scope.AutoScale(0);
    EXPECT_EQ(A().offset, 0);
    // With the offset at 0 the tighter side decides: 4 / (0.995 * 6) is about 0.67 and 4 / (0.995
    // * 2) about 2.01, so the peak at 6 sets the scale.
    EXPECT_NEAR(A().scale, std::min(std::fabs(4 / (0.995 * 6)), std::fabs(-4 / (0.995 * -2))), 1e-12);
    EXPECT_EQ(B().scale, 0.25);
    EXPECT_TRUE(std::isfinite(B().offset));
}

TEST_F(TwoElements, AutoScaleGivesAnEmptyElementScaleOneAndRebuildsTheDataRange) {
    B().scale = 7;
    // The view from 5 to 9 lies beyond the data, which runs from 0 to 1, so AutoScale() has to
    // bring XMin back to 0. An element without points has no extent to fit, hence scale 1 in place
    // of 7.
    scope.SetRange(4, 5, 9, -4);
    scope.AutoScale(0);
    EXPECT_EQ(B().scale, 1.0);
    EXPECT_DOUBLE_EQ(scope.axMin, 0);
    EXPECT_DOUBLE_EQ(scope.axMax, 1);
    EXPECT_DOUBLE_EQ(scope.xMin, 0);

    // Nothing holds points: the data range takes the visible one.
    CScopeModel empty;
    empty.SetRange(2, 3, 5, -2);
    empty.AutoScale(1);
    EXPECT_DOUBLE_EQ(empty.axMin, 3);
    EXPECT_DOUBLE_EQ(empty.axMax, 5);
    EXPECT_EQ(empty.Elements().front().scale, 1.0);
}

TEST_F(TwoElements, AutoScaleModeTwoCentresTheViewOnTheData) {
    FakePane time{0.01, 0.02, 0.05};
    scope.SetLinkedPane(&time);
    scope.SetRange(4, 0, 0.2, -4);
    time.Refreshes();
    // Mode 2 keeps the view's width of 0.2 and puts it round the data's middle, 0.5 - 0.1 to 0.5 +
    // 0.1. The division 0.02 is already a step of the pane, so snapping does not widen the view.
    scope.AutoScale(2);
    EXPECT_NEAR(scope.xMin, 0.4, 1e-12);
    EXPECT_NEAR(scope.xMax, 0.6, 1e-12);
    EXPECT_DOUBLE_EQ(scope.yMax, 4);
    EXPECT_EQ(time.Refreshes(), 1u);
    // Data that begins elsewhere is centred all the same.
    for (int i = 0; i <= 10; ++i) scope.AddPoint(b, 100 + i, 0);
    scope.AutoScale(2);
    EXPECT_NEAR((scope.xMin + scope.xMax) / 2, (scope.axMin + scope.axMax) / 2, 1e-9);
}

TEST_F(TwoElements, ElementUnitsPerGridKeepsTheMiddleOrZeroInPlace) {
    scope.SetRange(8, 0, 1, -8);
    FakePane pane{1, 2, 5};
    scope.SetElementPane(a, &pane);
    // ApplyElementUnitsPerGrid() takes no element: it acts on the selected one.
    scope.SelectElement(&A());
    A().offset = 1;
    A().anchor = 0;
    // The pane has no step of 0.5, yet the entered value is used as it is: 16 units over 8
    // divisions of 0.5 give scale 4.
    scope.Edit().element.unitsPerGrid = 0.5;
    scope.ApplyElementUnitsPerGrid();
    const double middle = A().middle;  // (-2 + 6) / 2 over the points in view
    EXPECT_DOUBLE_EQ(middle, 2);
    EXPECT_DOUBLE_EQ(A().scale, 16.0 / (8 * 0.5));
    // With anchor 0 the middle keeps its place: (2 + 1) * 1 = 3 before and (2 - 1.25) * 4 = 3
    // after.
    EXPECT_DOUBLE_EQ(A().offset, (2 + 1) * 1 / 4.0 - 2);  // from scale 1 to 4
    EXPECT_GE(pane.Refreshes(), 1u);
    // With anchor 1 the zero line keeps its place instead: 1 * 4 = 4 before and 2 * 2 = 4 after,
    // so the offset becomes 2.
    A().anchor = 1;
    A().offset = 1;
    scope.Edit().element.unitsPerGrid = 1;
    scope.ApplyElementUnitsPerGrid();
    EXPECT_DOUBLE_EQ(A().scale, 2);
    EXPECT_DOUBLE_EQ(A().offset, 1 * 4 / 2.0);
    EXPECT_DOUBLE_EQ(A().unitsPerGrid, 1);

    scope.SetMouseMode(CScopeModel::kZoom);
    // Dividing by this step is impossible, but the mouse mode still falls back from zoom.
    scope.Edit().element.unitsPerGrid = 0;  // no scale follows: kept
    scope.ApplyElementUnitsPerGrid();
    EXPECT_DOUBLE_EQ(A().scale, 2);
    EXPECT_EQ(scope.MouseMode(), CScopeModel::kNone);
}

TEST(ScopeModel, XUnitsPerGridCentresNarrowDataAndKeepsTheViewInsideWideData) {
    struct Case {
        double dataEnd, xMin, unitsPerGrid, wantMin;
    } cases[] = {
        {1, 0, 0.2, -0.5},  // data 1 wide, view 2: centred
        {100, 10, 1, 10},   // view fits: stays
        {100, 95, 1, 90},   // view would pass the data's end: ends there
        {100, 0, 10, 0},    // as wide as the data: centred gives 0
    };
    // The view is ten divisions wide. In the first row that is 2 over data from 0 to 1, so it
    // starts at 0.5 - 1 = -0.5; in the third, 95 + 10 would pass 100, so it starts at 100 - 10 =
    // 90.
    for (const Case& c : cases) {
        CScopeModel scope;
        FakePane time;
        scope.SetLinkedPane(&time);
        const int id = scope.Elements().front().id;
        scope.AddPoint(id, 0, 0);
        scope.AddPoint(id, c.dataEnd, 1);
        scope.SetRange(1, c.xMin, c.xMin + 1, 0);
        time.Refreshes();
        scope.Edit().xUnitxGrid = c.unitsPerGrid;
        scope.ApplyXUnitsPerGrid();
        EXPECT_NEAR(scope.xMin, c.wantMin, 1e-9) << c.dataEnd << " " << c.xMin;
        EXPECT_NEAR(scope.xMax - scope.xMin, 10 * c.unitsPerGrid, 1e-9);
        EXPECT_EQ(time.Refreshes(), 1u);
    }
    // The same view again: nothing happens but the fall back from zoom.
    CScopeModel scope;
    FakePane time;
    scope.SetLinkedPane(&time);
    scope.SetRange(1, -0.5, 1.5, 0);
    scope.SetMouseMode(CScopeModel::kZoom);
    time.Refreshes();
    scope.Edit().xUnitxGrid = 0.2;
    scope.ApplyXUnitsPerGrid();
    EXPECT_EQ(time.Refreshes(), 0u);
    EXPECT_EQ(scope.MouseMode(), CScopeModel::kNone);
}

TEST(ScopeModel, XPositionStaysWithinOneSpanOfTheData) {
    struct Case {
        double position, wantMin;
    } cases[] = {{3, -2}, {-20, 10}, {-4, 4}, {1, -1}};
    for (const Case& c : cases) {
        CScopeModel scope;
        const int id = scope.Elements().front().id;
        scope.AddPoint(id, 0, 0);
        scope.AddPoint(id, 10, 0);
        scope.SetRange(1, 0, 2, 0);
        // The position is AxMin - XMin, so 3 asks for XMin -3. XMin may go from one view span
        // before the data, 0 - 2 = -2, up to the data's end at 10, so 3 gives -2 and -20 gives 10.
        scope.Edit().xPosition = c.position;
        scope.ApplyXPosition();
        EXPECT_DOUBLE_EQ(scope.xMin, c.wantMin) << c.position;
        EXPECT_DOUBLE_EQ(scope.xMax, c.wantMin + 2);
        // The limited value is written back, so an entry of 3 reads 2 afterwards.
        EXPECT_DOUBLE_EQ(scope.Edit().xPosition, scope.axMin - scope.xMin);
    }
}

TEST(ScopeModel, DeletingTheLastElementLeavesADefaultOneWithTheNextId) {
    CScopeModel scope;
    const int id = scope.Elements().front().id;
    scope.AddPoint(id, 1, 1);
    scope.DeleteElement(12345);  // unknown: nothing
    EXPECT_EQ(scope.Elements().size(), 1u);
    // Deleting the sole element puts a fresh one in its place. It takes the next id and not the
    // old one, so an id kept from before cannot name it by mistake.
    scope.DeleteElement(id);
    ASSERT_EQ(scope.Elements().size(), 1u);
    EXPECT_EQ(scope.Elements().front().id, id + 1);
    EXPECT_EQ(scope.Elements().front().name, "Element-" + std::to_string(id + 1));
    EXPECT_FALSE(scope.HasData());
    EXPECT_EQ(scope.CurrentElementId(), id + 1);
}

TEST(ScopeModel, NewElementsTakeTheColourTableAndCopiesALighterColour) {
    CScopeModel scope;
    const int second = scope.AddElement();
    EXPECT_EQ(scope.FindElement(second)->lineColor, 0x00FF00u);
    scope.AddPoint(second, 1, 2);
    const auto copy = scope.CopyElement(second);
    ASSERT_TRUE(copy);
    const CGraphElement& c = *scope.FindElement(*copy);
    EXPECT_EQ(c.name, "copy Element-1");
    EXPECT_EQ(c.lineColor, 0x87FF87u);
    EXPECT_EQ(c.points.Size(), 1u);
    EXPECT_FALSE(scope.CopyElement(999));
}

TEST(ScopeModel, TheFirstPointAfterClearingResetsTheDataRange) {
    CScopeModel scope;
    const int a = scope.Elements().front().id;
    const int b = scope.AddElement();
    scope.AddPoint(a, -5, -5);
    scope.AddPoint(b, 50, 50);
    EXPECT_DOUBLE_EQ(scope.axMin, -5);
    EXPECT_DOUBLE_EQ(scope.ayMax, 50);
    scope.ClearElement(a);
    EXPECT_TRUE(scope.HasData());
    // While b held points the model still had data. Once the last points are gone, the next one
    // starts the range afresh at (3, 4); extending the old range would keep -5 to 50.
    scope.ClearElement(b);
    EXPECT_FALSE(scope.HasData());
    scope.AddPoint(b, 3, 4);
    EXPECT_DOUBLE_EQ(scope.axMin, 3);
    EXPECT_DOUBLE_EQ(scope.axMax, 3);
    EXPECT_DOUBLE_EQ(scope.ayMin, 4);
    EXPECT_DOUBLE_EQ(scope.ayMax, 4);
    scope.AddPoint(777, 10, -1);  // unknown element: the data range only
    EXPECT_DOUBLE_EQ(scope.axMax, 10);
    EXPECT_DOUBLE_EQ(scope.ayMin, -1);
}

TEST_F(TwoElements, PanXMovesOnlyTheViewAndPanYOnlyTheOffsets) {
    FakePane time;
    FakePane paneA;
    scope.SetLinkedPane(&time);
    scope.SetElementPane(a, &paneA);
    scope.SetRange(4, 0, 1, -4);
    time.Refreshes();
    paneA.Refreshes();
    const scope::Rect plot = scope.PlotRect();
    const Point start{plot.left + 100, plot.top + 50};

    scope.SetMouseMode(CScopeModel::kPanX);
    scope.OnLButtonDown(start);
    scope.OnMouseMove({start.x + 20, start.y + 10}, true);
    scope.OnLButtonUp({start.x + 20, start.y + 10});
    // Dragging right uncovers smaller x values, hence the minus sign; the 10 pixels down have no
    // effect in this mode.
    EXPECT_NEAR(scope.xMin, -20 * scope.UnitsPerPixelX(), 1e-12);
    EXPECT_DOUBLE_EQ(scope.yMin, -4);
    EXPECT_EQ(A().offset, 0);
    EXPECT_EQ(time.Refreshes(), 1u);
    EXPECT_EQ(paneA.Refreshes(), 0u);

    const double x0 = scope.xMin;
    scope.SetMouseMode(CScopeModel::kPanY);
    scope.OnLButtonDown(start);
    scope.OnMouseMove({start.x + 20, start.y + 10}, true);
    EXPECT_DOUBLE_EQ(scope.xMin, x0);
    // Pixel rows count downwards, so 10 pixels down is a negative step in y. The offset is added
    // before scaling, so this step is divided by the scale.
    const double dy = -10 * scope.UnitsPerPixelY();
    EXPECT_NEAR(scope.yMin, -4 - dy, 1e-12);
    EXPECT_NEAR(A().offset, dy / A().scale, 1e-12);
    EXPECT_EQ(B().offset, 0);  // b holds no points
    EXPECT_EQ(time.Refreshes(), 0u);
    EXPECT_GE(paneA.Refreshes(), 1u);
}

TEST(ScopeModel, SnapCursorJumpsToTheNearestPointAndTheFirstOfEqualOnesWins) {
    CScopeModel scope;
    const int id = scope.Elements().front().id;
    scope.SetRange(10, 0, 10, 0);
    scope.ny = 10;
    scope.RefreshRange();
    // Two points at the same distance from (5, 5): (4, 5) first, then (6, 5).
    scope.AddPoint(id, 0, 0);
    // Taking off AxisValue() makes the point appear at 5, since that amount is added when drawing.
    scope.AddPoint(id, 4, 5 - scope.AxisValue());
    scope.AddPoint(id, 6, 5 - scope.AxisValue());
    scope.AddCursor();
    scope.Cursors()[0].mode = 2;
    const scope::Rect plot = scope.PlotRect();
    const Point mouse{scope.PixelX(5), scope.PixelY(5)};
    ASSERT_TRUE(plot.Contains(mouse));
    scope.OnMouseMove(mouse, false);
    const double mx = scope.MouseX();
    // PixelX(5) is a whole pixel and may not map back to exactly 5, so the nearer point is worked
    // out from the real mouse position.
    const double d4 = std::fabs(4 - mx), d6 = std::fabs(6 - mx);
    EXPECT_DOUBLE_EQ(scope.Cursors()[0].x, d6 < d4 ? 6 : 4);
    if (d4 == d6) {
        EXPECT_DOUBLE_EQ(scope.Cursors()[0].x, 4);
    }

    // Exactly equal distances: place the mouse at pixel-exact data.
    CScopeModel exact;
    exact.SetGraphSize(1000, 500);
    const int e = exact.Elements().front().id;
    exact.SetRange(1, 0, 1, 0);
    const double mouseX = exact.xMin + 100 * exact.UnitsPerPixelX();
    exact.AddPoint(e, mouseX - 0.25, 0);
    exact.AddPoint(e, mouseX + 0.25, 0);
    exact.AddCursor();
    exact.Cursors()[0].mode = 2;
    // A value of 0 is drawn at AxisValue(), so the mouse sits on the row of both points, with one
    // 0.25 to each side.
    exact.OnMouseMove({exact.PlotRect().left + 100, exact.PixelY(exact.AxisValue())}, false);
    EXPECT_DOUBLE_EQ(exact.Cursors()[0].x, mouseX - 0.25);

    // A fixed cursor stays.
    exact.Cursors()[0].mode = 0;
    exact.Cursors()[0].x = 0.75;
    exact.OnMouseMove({exact.PlotRect().left + 10, exact.PlotRect().top + 10}, false);
    EXPECT_DOUBLE_EQ(exact.Cursors()[0].x, 0.75);
}

TEST(ScopeModel, ScrollBarStepsStayWithin32767Positions) {
    struct Case {
        double dataEnd, span;
    } cases[] = {{10, 1}, {1e6, 1}, {1e6, 1e5}};
    for (const Case& c : cases) {
        CScopeModel scope;
        const int id = scope.Elements().front().id;
        scope.AddPoint(id, 0, 0);
        scope.AddPoint(id, c.dataEnd, 0);
        scope.SetRange(1, 0, c.span, 0);
        // A step is one pixel wide or, for wide data, just large enough to fit the positions. With
        // data to 1e6 and a span of 1 it is 1000001 / 32767, about 30.5, so the maximum is 32767
        // and the page, cut to a whole number, is 0.
        const CScopeModel::ScrollInfo info = scope.ComputeScrollBar();
        EXPECT_LE(info.maximum, 32767) << c.dataEnd;
        EXPECT_GE(info.minimum, -32767);
        const double total = c.dataEnd + c.span;
        EXPECT_NEAR(info.step, std::max({scope.UnitsPerPixelX(), total / 32767, c.span / 32767}), 1e-12);
        EXPECT_EQ(info.minimum, static_cast<int>(std::lround(-c.span / info.step)));
        EXPECT_EQ(info.maximum, static_cast<int>(std::lround(total / info.step)));
        EXPECT_EQ(info.page, static_cast<int>(c.span / info.step));
        EXPECT_EQ(info.position, 0);
    }
    // Paging right moves the view by 100 steps.
    CScopeModel scope;
    const int id = scope.Elements().front().id;
    scope.AddPoint(id, 0, 0);
    scope.AddPoint(id, 100, 0);
    scope.SetRange(1, 0, 1, 0);
    // The step follows from the data and the span, which scrolling leaves alone, so one reading
    // serves the three calls. The thumb's 7 is a position counted from the data's start, not a
    // move.
    const double step = scope.ComputeScrollBar().step;
    scope.OnHScroll(CScopeModel::kPageRight, 0);
    EXPECT_NEAR(scope.xMin, 100 * step, 1e-9);
    scope.OnHScroll(CScopeModel::kLineLeft, 0);
    EXPECT_NEAR(scope.xMin, 99 * step, 1e-9);
    scope.OnHScroll(CScopeModel::kThumbTrack, 7);
    EXPECT_NEAR(scope.xMin, 7 * step, 1e-9);
}

TEST_F(TwoElements, MiddleAndOutOfRangeFlagsCountOnlyPointsInView) {
    scope.SetRange(4, 0, 0.5, -4);  // points up to x 0.5 in view
    CGraphElement& e = A();
    e.offset = 0;
    e.scale = 1;
    scope.ComputeMiddle(e);
    EXPECT_DOUBLE_EQ(e.middle, 2);
    // Flags 1 and 2 tell that the greatest value lies above the view or the least below it; 4 and
    // 8 say the same of the zero line. Here -2 is still inside the view, so flag 2 stays clear.
    EXPECT_EQ(e.outOfRange & 3, 1);  // 6 is above 4
    e.offset = -10;                  // zero drawn at -10: below
    scope.ComputeMiddle(e);
    EXPECT_EQ(e.outOfRange & 12, 8);
    e.offset = 10;
    scope.ComputeMiddle(e);
    EXPECT_EQ(e.outOfRange & 12, 4);
    // Inverting turns -2 to 6 into -6 to 2, so the middle becomes -2 and flag 2 replaces flag 1.
    e.mode = 4;  // inverted: the least value is -6
    e.offset = 0;
    scope.ComputeMiddle(e);
    EXPECT_DOUBLE_EQ(e.middle, -2);
    EXPECT_EQ(e.outOfRange & 3, 2);
    scope.ComputeMiddle(B());  // no points
    EXPECT_EQ(B().middle, 0);
}

TEST_F(TwoElements, ZoomBandBecomesTheRangeAndRescalesPanedElements) {
    FakePane pane{0.1, 0.2, 0.5, 1, 2, 5};
    scope.SetElementPane(a, &pane);
    scope.SetRange(4, 0, 1, -4);
    scope.SetMouseMode(CScopeModel::kZoom);
    const scope::Rect plot = scope.PlotRect();
    scope.OnLButtonDown({plot.left + 10, plot.top + 10});
    scope.OnMouseMove({plot.left + 110, plot.top + 60}, true);
    EXPECT_TRUE(scope.IsZooming());
    EXPECT_EQ(scope.ZoomBand().Width(), 100);
    scope.OnLButtonUp({plot.left + 110, plot.top + 60});
    EXPECT_FALSE(scope.IsZooming());
    EXPECT_NEAR(scope.xMin, 10 * (1.0 / plot.Width()), 1e-9);
    EXPECT_LT(scope.yMax, 4);
    // The trace's step before snapping is the new height over the divisions and its old scale,
    // 1.0. Snap() changes upg in place. The offset of -middle then draws the middle at
    // AxisValue().
    double upg = (scope.yMax - scope.yMin) / (scope.Ny() * 1.0);
    pane.table.Snap(upg);
    EXPECT_NEAR(A().scale, (scope.yMax - scope.yMin) / (scope.Ny() * upg), 1e-12);
    EXPECT_DOUBLE_EQ(A().offset, -A().middle);
}

TEST(ScopeModel, TrackModeShowsEveryNamedTraceAtTheMouse) {
    CScopeModel scope;
    const int id = scope.Elements().front().id;
    scope.AddPoint(id, 0, 0);
    scope.SetRange(1, 0, 1, -1);
    scope.xName = "t";
    scope.SetMouseMode(CScopeModel::kTrack);
    const scope::Rect plot = scope.PlotRect();
    scope.OnLButtonDown({plot.left + 1, plot.top + 1});
    EXPECT_TRUE(scope.TooltipShown());
    EXPECT_EQ(scope.TooltipText().rfind("x= ", 0), 0u);
    // The column plot.left stands for x 0, where the point lies. On the move the text takes the
    // axis name and adds the trace's value.
    scope.OnMouseMove({plot.left, plot.bottom - 1 - plot.Height() / 2}, true);
    EXPECT_EQ(scope.TooltipText().rfind("t= 0 Element-0= ", 0), 0u) << scope.TooltipText();
    int told = 0;
    scope.onLeftButtonUp = [&] { ++told; };
    scope.OnLButtonUp({plot.left, plot.top + 5});
    EXPECT_FALSE(scope.TooltipShown());
    EXPECT_EQ(told, 1);
}

TEST(ScopeModel, PixelsSaturateInBothDirections) {
    CScopeModel scope;
    scope.SetRange(1, 0, 1, 0);
    // The limit of 10000 either way keeps values too large for an int from being converted. Rows
    // count downwards, so a huge y gives -10000.
    EXPECT_EQ(scope.PixelX(1e300), 10000);
    EXPECT_EQ(scope.PixelX(-1e300), -10000);
    EXPECT_EQ(scope.PixelY(1e300), -10000);
    EXPECT_EQ(scope.PixelY(std::numeric_limits<double>::infinity()), -10000);
    EXPECT_EQ(scope.PixelX(std::numeric_limits<double>::quiet_NaN()), -10000);
    scope.xLog = true;
    // On a logarithmic axis 0 has no finite place, so it lands at the lower limit.
    EXPECT_EQ(scope.PixelX(0), -10000);
}

TEST(ScopeModel, PaneMessagesGoOnlyToPanesThatStillExist) {
    CScopeModel scope;
    FakePane pane{1, 2, 5};
    scope.SetElementPane(scope.Elements().front().id, &pane);
    scope.SetLinkedPane(&pane);
    pane.sink.Unregister();  // its window is gone
    // One pane serves both the time axis and the element. Were it still registered, the division 3
    // / 10 = 0.3 would go up to its smallest step, 1.
    scope.SetRange(10, 0, 3, 0);
    scope.AutoScale(1);
    EXPECT_DOUBLE_EQ(scope.xUnitxGrid, 0.3);  // no longer snapped
    EXPECT_EQ(pane.Refreshes(), 0u);
}
