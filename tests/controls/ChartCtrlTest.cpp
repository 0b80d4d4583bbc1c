// The chart window under Xvfb: refresh counting, colours, axes and series
// attaching, mouse zoom, pan and cursors, scrolling, the cursor value text,
// printing, and a picture of four series of 100,000 points.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include "ControlsTestSupport.h"
#include "controls/ChartCtrl.h"
#include "controls/ChartDragLineCursor.h"
#include "controls/ChartLineSerie.h"
#include "controls/ChartLogarithmicAxis.h"
#include "controls/ChartStandardAxis.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"

using controls::CChartAxis;
using controls::CChartCtrl;
using controls::CChartDragLineCursor;
using controls::CChartLineSerie;
using controls::CChartLogarithmicAxis;
using controls::CChartSerie;
using controls::CChartStandardAxis;
using controls::SChartXYPoint;
using platform::ui::Point;
using platform::ui::Rect;

namespace {

// Gives each test a frame of 640 by 400 with a chart filling it. The pointers are borrowed:
// TearDown destroys just the frame, and the axes belong to the chart once attached. Coordinates
// passed to the mouse helpers are chart client pixels, with y growing downwards.
class ChartWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "chart");
        frame->SetClientSize(640, 400);
        chart = new CChartCtrl();
        // A failure here skips the test body, but GoogleTest still runs TearDown, so the frame
        // must already exist at this point.
        ASSERT_TRUE(chart->Create(frame, 1217, {0, 0, 640, 400}));
        frame->Show();
        // Handles the events that Show has queued before the test body starts. Several tests
        // compare exact DrawCount values, which a late paint could disturb.
        platform::ui::ProcessPending();
    }
    void TearDown() override {
        // Destroying a top-level window is deferred by wxWidgets, so the pending events are run
        // afterwards to let the deletion happen before the next test builds its frame.
        frame->Destroy();
        platform::ui::ProcessPending();
    }

    // The axes of the resonance page's kind, both standard here unless asked.
    void AttachAxes(double xMin = 0, double xMax = 100, double yMin = 0, double yMax = 100) {
        // The chart takes the axis over and hands back a plain pointer, which stays usable until
        // another axis is attached on the same side. Call this before AddLine, because a series
        // picks up its axes at the moment it is attached.
        bottom = chart->AttachCustomAxis(std::make_unique<CChartStandardAxis>(), CChartCtrl::kBottomAxis);
        left = chart->AttachCustomAxis(std::make_unique<CChartStandardAxis>(), CChartCtrl::kLeftAxis);
        bottom->SetMinMax(xMin, xMax);
        left->SetMinMax(yMin, yMax);
    }
    // The cast is sound because the object attached is the line series made in the same
    // expression. RefreshAutoAxes comes after SetPoints so that axes in an automatic mode see the
    // new points; with the fixed ranges of AttachAxes the ranges stay as set.
    CChartLineSerie* AddLine(const std::vector<SChartXYPoint>& points) {
        auto* serie =
            static_cast<CChartLineSerie*>(chart->AttachCustomSerie(std::make_unique<CChartLineSerie>(chart)));
        serie->SetPoints(points.data(), static_cast<uint32_t>(points.size()));
        serie->RefreshAutoAxes();
        return serie;
    }
    // Sends the event straight to the chart's handler, so its effects can be checked as soon as
    // the call returns. The event holds just a type and a position; a motion does not say which
    // button is held, so the chart has to remember the press.
    void Mouse(wxEventType type, int x, int y) {
        wxMouseEvent event(type);
        event.SetPosition(wxPoint(x, y));
        event.SetEventObject(chart);
        chart->GetEventHandler()->ProcessEvent(event);
    }
    // Goes through the halfway point, so two motions arrive between press and release, as in a
    // real drag. The types passed in decide the button: the left one zooms or moves a cursor, the
    // right one pans.
    void Drag(wxEventType down, wxEventType up, Point from, Point to) {
        Mouse(down, from.x, from.y);
        Mouse(wxEVT_MOTION, (from.x + to.x) / 2, (from.y + to.y) / 2);
        Mouse(wxEVT_MOTION, to.x, to.y);
        Mouse(up, to.x, to.y);
    }

    wxFrame* frame = nullptr;
    CChartCtrl* chart = nullptr;
    // Null until AttachAxes has run; tests that skip it must not use these two.
    CChartAxis* bottom = nullptr;
    CChartAxis* left = nullptr;
};

TEST_F(ChartWindow, DisabledRefreshCostsNothingAndDrawsOnceWhenEnabled) {
    // An explicit draw first, so the count taken next is known to be above zero and the later
    // checks can work with differences from it.
    chart->RefreshCtrl();
    const int drawn = chart->DrawCount();
    EXPECT_GT(drawn, 0);

    // Everything up to the matching enable asks for a redraw at most: two axes, two series, a new
    // range, a title and a colour. Together they must cost one draw.
    chart->EnableRefresh(false);
    AttachAxes();
    AddLine({{0, 0, 0}, {50, 80, 0}, {100, 20, 0}});
    AddLine({{0, 10, 0}, {100, 90, 0}});
    bottom->SetMinMax(0, 200);
    chart->GetTitle().AddString("Response");
    chart->SetBackColor(0xFFFFFF);
    EXPECT_EQ(chart->DrawCount(), drawn) << "nothing is drawn while refresh is disabled";
    EXPECT_TRUE(chart->RefreshPending());
    chart->EnableRefresh(true);
    EXPECT_EQ(chart->DrawCount(), drawn + 1);
    EXPECT_FALSE(chart->RefreshPending());

    // Brackets nest: only the outermost enable draws.
    chart->EnableRefresh(false);
    chart->EnableRefresh(false);
    // Requested at depth two. The first enable goes back to depth one and leaves the count at
    // drawn + 1; the second reaches zero and pays for the request, giving drawn + 2.
    chart->RefreshCtrl();
    chart->EnableRefresh(true);
    EXPECT_EQ(chart->DrawCount(), drawn + 1);
    chart->EnableRefresh(true);
    EXPECT_EQ(chart->DrawCount(), drawn + 2);
    chart->EnableRefresh(true);
    EXPECT_EQ(chart->DrawCount(), drawn + 2) << "enabling with nothing pending draws nothing";
}

TEST_F(ChartWindow, SeriesTakeTheColourTableInTurn) {
    AttachAxes();
    std::vector<platform::COLORREF> colours;
    // Eleven series against a table of ten: indexes 0 to 9 match the table entry for entry, and
    // index 10 wraps round to entry 0.
    for (int i = 0; i < 11; ++i)
        colours.push_back(AddLine({{0, static_cast<double>(i), 0}, {100, 50, 0}})->Color());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(colours[i], CChartCtrl::kSeriesColours[i]) << i;
    EXPECT_EQ(colours[10], CChartCtrl::kSeriesColours[0]) << "the eleventh series reuses the first colour";

    chart->RemoveAllSeries();
    EXPECT_TRUE(chart->Series().empty());
    EXPECT_TRUE(bottom->Series().empty()) << "removed series leave their axes";
    // Without a restart the twelfth series would take entry 1, since the eleventh took entry 0.
    // Getting entry 0 again shows that removing all series also resets the turn.
    EXPECT_EQ(AddLine({{0, 0, 0}, {1, 1, 0}})->Color(), CChartCtrl::kSeriesColours[0]);
}

TEST_F(ChartWindow, SeriesTakeTheAxesPresentWhenAttached) {
    // Attached directly, before there are axes, so both axis pointers stay null. It keeps that
    // state later on too: attaching axes does not adopt series that are already there.
    CChartSerie* early = chart->AttachCustomSerie(std::make_unique<CChartLineSerie>(chart));
    EXPECT_EQ(early->VerticalAxis(), nullptr);
    EXPECT_EQ(early->HorizontalAxis(), nullptr);
    chart->RefreshCtrl();  // a series without axes draws nothing, and nothing breaks

    AttachAxes();
    CChartLineSerie* late = AddLine({{10, 10, 0}, {20, 20, 0}});
    EXPECT_EQ(late->VerticalAxis(), left);
    EXPECT_EQ(late->HorizontalAxis(), bottom);

    // Replacing an axis moves its series and cursors over; nothing keeps the old one.
    auto* cursor = static_cast<CChartDragLineCursor*>(
        chart->AddCursor(std::make_unique<CChartDragLineCursor>(chart, bottom, 0x0000FF)));
    // From here on the fixture's bottom pointer refers to the replaced axis and must not be used;
    // log stands in for it.
    CChartAxis* log =
        chart->AttachCustomAxis(std::make_unique<CChartLogarithmicAxis>(), CChartCtrl::kBottomAxis);
    // The range starts at 1 because a logarithmic axis has no place for the 0 that the replaced
    // axis began with.
    log->SetMinMax(1, 1000);
    EXPECT_EQ(late->HorizontalAxis(), log);
    EXPECT_EQ(cursor->Axis(), log);
    // The list holds late and not early, so replacing an axis carries over the series that were on
    // it and does not pick up those without one.
    EXPECT_EQ(log->Series(), (std::vector<CChartSerie*>{late}));
    EXPECT_FALSE(log->IsSecondary());
    EXPECT_TRUE(log->IsHorizontal());
    chart->RefreshCtrl();
    // These two calls have no expectation after them. They pass by running through the new axis
    // without reaching for the old one.
    cursor->SetPosition(10);
    chart->UndoZoom();
}

TEST_F(ChartWindow, MouseRectangleZoomsAndBackwardsDragUndoes) {
    AttachAxes(0, 100, 0, 100);
    AddLine({{0, 0, 0}, {100, 100, 0}});
    // Redraws before reading PlottingRect, so the rectangle and the mapping between pixels and
    // values reflect the axes and series just attached.
    chart->RefreshCtrl();
    const Rect p = chart->PlottingRect();
    ASSERT_FALSE(p.IsEmpty());
    // The corners lie at one and three quarters of the plot, so the zoom should leave about 25 to
    // 75 on both axes.
    const Point from{p.left + p.Width() / 4, p.top + p.Height() / 4};
    const Point to{p.left + 3 * p.Width() / 4, p.top + 3 * p.Height() / 4};
    // The expected limits have to be read before the zoom, because afterwards the same pixels
    // stand for other values. The lower corner has the larger y and therefore gives the smaller
    // value on the left axis.
    const double xFrom = bottom->PixelToValue(from.x);
    const double xTo = bottom->PixelToValue(to.x);
    const double yBottom = left->PixelToValue(to.y);
    const double yTop = left->PixelToValue(from.y);

    Mouse(wxEVT_LEFT_DOWN, from.x, from.y);
    EXPECT_TRUE(chart->IsZooming());
    Mouse(wxEVT_MOTION, to.x, to.y);
    EXPECT_EQ(chart->ZoomRect(), (Rect{from.x, from.y, to.x, to.y}));
    Mouse(wxEVT_LEFT_UP, to.x, to.y);
    EXPECT_FALSE(chart->IsZooming());
    EXPECT_DOUBLE_EQ(bottom->Min(), xFrom);
    EXPECT_DOUBLE_EQ(bottom->Max(), xTo);
    EXPECT_DOUBLE_EQ(left->Min(), yBottom) << "the bottom edge gives the minimum";
    EXPECT_DOUBLE_EQ(left->Max(), yTop);

    // A rectangle without width changes nothing.
    const Rect q = chart->PlottingRect();
    // Both ends share one x, so the rectangle is 80 - 20 = 60 pixels high and 0 wide. One empty
    // side is enough for the chart to ignore it.
    Drag(wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, {q.left + 40, q.top + 20}, {q.left + 40, q.top + 80});
    EXPECT_DOUBLE_EQ(bottom->Min(), xFrom);

    // The owner sets a range; a later zoom dragged up-left returns to it.
    bottom->SetMinMax(10, 60);
    Drag(wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, {q.left + 50, q.top + 50}, {q.left + 150, q.top + 150});
    EXPECT_GT(bottom->Min(), 10);
    // The same two corners in reverse order. Dragging up and to the left undoes the zoom instead
    // of making a new rectangle.
    Drag(wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, {q.left + 150, q.top + 150}, {q.left + 50, q.top + 50});
    EXPECT_DOUBLE_EQ(bottom->Min(), 10);
    EXPECT_DOUBLE_EQ(bottom->Max(), 60);
    // The left axis has been zoomed twice by now, and one undo takes it back to 0 to 100. So undo
    // returns to the range the owner last set, not to the step before.
    EXPECT_DOUBLE_EQ(left->Min(), 0);
    EXPECT_DOUBLE_EQ(left->Max(), 100);

    // A release whose press went elsewhere leaves the last rectangle alone.
    Drag(wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, {q.left + 50, q.top + 50}, {q.left + 150, q.top + 150});
    const double zoomedMin = bottom->Min();
    // No press came before this release. If the chart still used the stored rectangle, it would
    // zoom in a second time and the minimum would change.
    Mouse(wxEVT_LEFT_UP, q.left + 60, q.top + 60);
    EXPECT_DOUBLE_EQ(bottom->Min(), zoomedMin);
    // Puts the bottom axis back to 10 to 60, which the check with zoom switched off relies on.
    chart->UndoZoom();

    // With zoom off the rectangle is never drawn.
    chart->SetZoomEnabled(false);
    Drag(wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, {q.left + 50, q.top + 50}, {q.left + 150, q.top + 150});
    EXPECT_DOUBLE_EQ(bottom->Min(), 10);
}

TEST_F(ChartWindow, RightButtonPans) {
    AttachAxes(0, 100, 0, 100);
    AddLine({{0, 0, 0}, {100, 100, 0}});
    chart->RefreshCtrl();
    const Rect p = chart->PlottingRect();
    const Point from{p.left + 100, p.top + 100};
    const Point to{p.left + 160, p.top + 70};
    // The value under the pointer has to follow it, so the range shifts by the value at the start
    // minus the value at the end. Moving 60 pixels right makes dx negative, and moving 30 pixels
    // up makes dy negative: both minimums end below 0.
    const double dx = bottom->PixelToValue(from.x) - bottom->PixelToValue(to.x);
    const double dy = left->PixelToValue(from.y) - left->PixelToValue(to.y);
    const int drawn = chart->DrawCount();
    Mouse(wxEVT_RIGHT_DOWN, from.x, from.y);
    EXPECT_TRUE(chart->IsPanning());
    Mouse(wxEVT_MOTION, to.x, to.y);
    Mouse(wxEVT_MOTION, to.x, to.y);  // no move: no pan
    Mouse(wxEVT_RIGHT_UP, to.x, to.y);
    EXPECT_FALSE(chart->IsPanning());
    EXPECT_NEAR(bottom->Min(), dx, 1e-9);
    EXPECT_NEAR(bottom->Max(), 100 + dx, 1e-9);
    EXPECT_NEAR(left->Min(), dy, 1e-9);
    EXPECT_EQ(chart->DrawCount(), drawn + 1) << "one redraw per move";

    chart->SetPanEnabled(false);
    // Panning is off, so the minimum must keep the dx left by the first pan; it does not go back
    // to 0.
    Drag(wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, from, to);
    EXPECT_NEAR(bottom->Min(), dx, 1e-9);
}

// Keeps the x values reported by a cursor in order, so the size tells how many reports came and
// the last element is the latest one.
class Reported : public controls::CChartCursorListener {
  public:
    void OnCursorMoved(controls::CChartCursor*, double x, double) override { values.push_back(x); }
    std::vector<double> values;
};

TEST_F(ChartWindow, CursorGrabWinsOverZoomWithinThreePixels) {
    AttachAxes(0, 100, 0, 100);
    AddLine({{0, 0, 0}, {100, 100, 0}});
    auto* cursor = static_cast<CChartDragLineCursor*>(
        chart->AddCursor(std::make_unique<CChartDragLineCursor>(chart, bottom, 0x0000FF)));
    Reported reported;
    cursor->AddListener(&reported);
    chart->RefreshCtrl();
    cursor->SetPosition(50);
    const Rect p = chart->PlottingRect();
    const int y = p.top + p.Height() / 2;

    // Three pixels is the farthest distance that still grabs the cursor; the press at four pixels
    // further down marks the other side of that limit.
    Mouse(wxEVT_LEFT_DOWN, cursor->Position() + 3, y);
    EXPECT_TRUE(cursor->IsDragging());
    EXPECT_FALSE(chart->IsZooming());
    // The target is worked out from the position before the move, while the release on the next
    // line reads the position after it and so lands on the cursor itself.
    Mouse(wxEVT_MOTION, cursor->Position() + 40, y);
    Mouse(wxEVT_LEFT_UP, cursor->Position(), y);
    EXPECT_FALSE(cursor->IsDragging());
    ASSERT_FALSE(reported.values.empty());
    // Compares with the cursor's own pixel, not with a fixed number, so the check holds whatever
    // pixel the drag ended on.
    EXPECT_DOUBLE_EQ(reported.values.back(), bottom->PixelToValue(cursor->Position()));
    EXPECT_DOUBLE_EQ(bottom->Max(), 100) << "dragging a cursor zooms nothing";

    Mouse(wxEVT_LEFT_DOWN, cursor->Position() + 4, y);
    EXPECT_FALSE(cursor->IsDragging());
    EXPECT_TRUE(chart->IsZooming()) << "4 pixels away the click starts a zoom rectangle";
    // Press and release are on the same pixel, so the zoom rectangle is empty and the range stays
    // at 0 to 100 for the checks below.
    Mouse(wxEVT_LEFT_UP, cursor->Position() + 4, y);

    // A drag released outside the plotting area ends there too, and zooms nothing.
    Mouse(wxEVT_LEFT_DOWN, cursor->Position(), y);
    ASSERT_TRUE(cursor->IsDragging());
    Mouse(wxEVT_LEFT_UP, p.right + 2, p.bottom + 20);
    EXPECT_FALSE(cursor->IsDragging());
    const int released = cursor->Position();
    Mouse(wxEVT_MOTION, released + 30, y);
    EXPECT_EQ(cursor->Position(), released) << "the mouse moves without the cursor now";
    EXPECT_DOUBLE_EQ(bottom->Max(), 100);

    // A zoom keeps the cursor's pixel and reports the value now there.
    const size_t before = reported.values.size();
    const int position = cursor->Position();
    // Starts near the plot's corner, far more than three pixels from the cursor, so the press
    // opens a zoom rectangle and does not grab the cursor.
    Drag(wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, {p.left + 10, p.top + 10}, {p.right - 10, p.bottom - 10});
    EXPECT_EQ(cursor->Position(), position);
    // Exactly one report for the whole zoom. The cursor's pixel lies inside the plot, so the value
    // reported must fall strictly between the new limits.
    ASSERT_EQ(reported.values.size(), before + 1);
    EXPECT_NE(reported.values.back(), reported.values[before - 1]);
    EXPECT_GT(reported.values.back(), bottom->Min());
    EXPECT_LT(reported.values.back(), bottom->Max());
}

// Writes down each call as the place and the event number, with axes told apart by their
// direction. A left double click just below the plot becomes "bottom 3".
class Listener : public controls::CChartMouseListener {
  public:
    void OnMouseEventTitle(int event, Point) override { seen.push_back("title " + std::to_string(event)); }
    void OnMouseEventAxis(int event, Point, CChartAxis* axis) override {
        seen.push_back(std::string(axis->IsHorizontal() ? "bottom " : "left ") + std::to_string(event));
    }
    void OnMouseEventLegend(int event, Point) override { seen.push_back("legend " + std::to_string(event)); }
    void OnMouseEventPlotArea(int event, Point) override { seen.push_back("plot " + std::to_string(event)); }
    std::vector<std::string> seen;
};

// One object listens to both series in the test, so the stored pairs show which series was hit and
// in what order.
class Clicks : public controls::CChartSeriesMouseListener {
  public:
    void OnSeriesEvent(int event, int, int, CChartSerie* serie, int) override {
        hits.push_back({serie, event});
    }
    std::vector<std::pair<CChartSerie*, int>> hits;
};

TEST_F(ChartWindow, MouseEventsGoToTheListenerAndTheNewestSeriesHit) {
    AttachAxes(0, 100, 0, 100);
    chart->GetTitle().AddString("Title");
    // Both series have the same points, so a click on the line hits the two of them equally and
    // only their age can decide which is told.
    CChartLineSerie* first = AddLine({{0, 0, 0}, {100, 100, 0}});
    CChartLineSerie* second = AddLine({{0, 0, 0}, {100, 100, 0}});
    Listener listener;
    Clicks clicks;
    chart->SetMouseListener(&listener);
    first->SetMouseListener(&clicks);
    second->SetMouseListener(&clicks);
    chart->RefreshCtrl();
    const Rect p = chart->PlottingRect();

    // The line runs from 0,0 to 100,100, so the pixel for 50,50 is on it. The click reaches the
    // plot listener as well as the series listener.
    const Point onLine{bottom->ValueToPixel(50), left->ValueToPixel(50)};
    Mouse(wxEVT_RIGHT_DCLICK, onLine.x, onLine.y);
    EXPECT_EQ(listener.seen, (std::vector<std::string>{"plot 6"}));
    EXPECT_EQ(clicks.hits, (std::vector<std::pair<CChartSerie*, int>>{{second, 6}}))
        << "the newest series takes it and the search ends";

    listener.seen.clear();
    // Five pixels outside the plot falls in the room of the axis on that side. The list is cleared
    // before the click so that the whole of it can be compared.
    Mouse(wxEVT_LEFT_DCLICK, p.left + 20, p.bottom + 5);
    EXPECT_EQ(listener.seen, (std::vector<std::string>{"bottom 3"}));
    listener.seen.clear();
    Mouse(wxEVT_LEFT_DCLICK, p.left - 5, p.top + 20);
    EXPECT_EQ(listener.seen, (std::vector<std::string>{"left 3"}));
    listener.seen.clear();
    Mouse(wxEVT_LEFT_DCLICK, p.left + p.Width() / 2, chart->GetTitle().GetRect().top + 1);
    EXPECT_EQ(listener.seen.front(), "title 3");
}

TEST_F(ChartWindow, ScrollRequestsMoveTheBarAndTheRange) {
    AttachAxes(0, 100, 0, 100);
    AddLine({{0, 0, 0}, {100, 100, 0}});
    bottom->SetZoomRange(0, 10);  // 100 steps of 1, page 10: positions 0..90
    const auto info = bottom->ScrollBar().GetInfo();
    // The last of the 100 steps has index 99. With a page of 10 the highest position is 99 - 10 +
    // 1 = 90, where the page covers steps 90 to 99.
    ASSERT_EQ(info.max, 99);
    ASSERT_EQ(info.pos, 0);
    // The rows build on one another: each request starts from the position left by the row before,
    // so their order matters. PageDown goes from 1 to 11, the first PageUp back to 1, and the
    // second stops at 0 instead of -9.
    struct {
        CChartCtrl::Scroll what;
        int track;
        int position;
        double min;
    } steps[] = {
        {CChartCtrl::Scroll::LineUp, 0, 0, 0},  // at the top already
        {CChartCtrl::Scroll::LineDown, 0, 1, 1},
        {CChartCtrl::Scroll::PageDown, 0, 11, 11},
        {CChartCtrl::Scroll::PageUp, 0, 1, 1},
        {CChartCtrl::Scroll::PageUp, 0, 0, 0},  // not below the minimum
        {CChartCtrl::Scroll::ThumbTrack, 0, 85, 85},
        {CChartCtrl::Scroll::ThumbPosition, 0, 90, 90},
        {CChartCtrl::Scroll::LineDown, 0, 90, 90},  // the page ends at the range's end
        {CChartCtrl::Scroll::End, 0, 90, 90},
        {CChartCtrl::Scroll::Top, 0, 0, 0},
    };
    for (const auto& s : steps) {
        // With a track of 0 the row's expected position is sent along as the thumb position, which
        // is what the two thumb rows ask for: 85 and then 90.
        chart->OnAxisScroll(bottom, s.what, s.track == 0 ? s.position : s.track);
        EXPECT_EQ(bottom->ScrollBar().Position(), s.position) << static_cast<int>(s.what);
        // A step is one unit and the axis begins at 0, so the minimum equals the bar's position.
        EXPECT_NEAR(bottom->Min(), s.min, 1e-9) << static_cast<int>(s.what);
    }
    // A vertical bar counts from the top: line down moves the values down.
    left->SetZoomRange(50, 60);
    const int top = left->ScrollBar().Position();
    chart->OnAxisScroll(left, CChartCtrl::Scroll::LineDown);
    EXPECT_EQ(left->ScrollBar().Position(), top + 1);
    EXPECT_NEAR(left->Min(), 49, 1e-9);
}

TEST_F(ChartWindow, CursorValueTextAndItsRounding) {
    EXPECT_EQ(chart->CursorValueText(), "Cursor value: 0 Hz");
    // Halves round up: 999.5 gives 1000 and 0.5 gives 1, where rounding to even would give 0.
    // Values below zero and NaN become 0, and too large ones stop at the top of uint32_t;
    // converting those directly would be undefined in C++.
    struct {
        double value;
        uint32_t shown;
    } cases[] = {{999.5, 1000}, {12.49, 12}, {-3, 0}, {1e12, 4294967295u}, {std::nan(""), 0}, {0.5, 1}};
    for (const auto& c : cases) {
        chart->SetCursorValue(c.value);
        EXPECT_EQ(chart->CursorValue(), c.shown) << c.value;
    }
    chart->SetCursorValue(440);
    EXPECT_EQ(chart->CursorValueText(), "Cursor value: 440 Hz");
    chart->RefreshCtrl();
    const Rect text = chart->CursorValueRect();
    // The text's lower right corner meets the upper right corner of the plot, so it stands above
    // the plot, aligned to the right.
    EXPECT_EQ(text.right, chart->PlottingRect().right);
    EXPECT_EQ(text.bottom, chart->PlottingRect().top);
}

TEST_F(ChartWindow, LegendDocksToItsSideAndTheAxesMakeRoom) {
    AttachAxes();
    chart->GetLegend().SetVisible(true);
    chart->RefreshCtrl();
    EXPECT_TRUE(chart->GetLegend().GetRect().IsEmpty()) << "no named series: no legend";

    AddLine({{0, 0, 0}, {100, 100, 0}})->SetName("Amplitude");
    AddLine({{0, 50, 0}, {100, 50, 0}})->SetName("Limit");
    AddLine({{0, 20, 0}, {100, 20, 0}});  // no name: not listed
    platform::ui::MemoryCanvas canvas(640, 400);
    const Rect area{0, 0, 640, 400};
    struct {
        int side;
        // Checks two things for a side: that the legend keeps its margin there (6 pixels right, 3
        // left, 3 top, 2 bottom) and that the plotting area ends before the legend begins.
        std::function<bool(const Rect& legend, const Rect& plot)> placed;
    } sides[] = {
        {controls::CChartLegend::kDockRight,
         [](const Rect& l, const Rect& p) { return l.right == 640 - 6 && p.right < l.left; }},
        {controls::CChartLegend::kDockLeft,
         [](const Rect& l, const Rect& p) { return l.left == 3 && p.left > l.right; }},
        {controls::CChartLegend::kDockTop,
         [](const Rect& l, const Rect& p) { return l.top == 3 && p.top > l.bottom; }},
        {controls::CChartLegend::kDockBottom,
         [](const Rect& l, const Rect& p) { return l.bottom == 400 - 2 && p.bottom < l.top; }},
    };
    for (const auto& s : sides) {
        chart->GetLegend().DockLegend(s.side);
        // Docking is followed by a draw before the rectangles are read, since they describe the
        // last layout. Drawing on a canvas of a fixed size makes the margins exact.
        chart->DrawChart(canvas.Dc(), area);
        const Rect legend = chart->GetLegend().GetRect();
        EXPECT_FALSE(legend.IsEmpty());
        EXPECT_TRUE(s.placed(legend, chart->PlottingRect())) << s.side;
    }
    chart->GetLegend().UndockLegend(20, 30);
    chart->DrawChart(canvas.Dc(), area);
    EXPECT_EQ(chart->GetLegend().GetRect().left, 20);
    EXPECT_EQ(chart->GetLegend().GetRect().top, 30);
    EXPECT_TRUE(canvas.SavePng(ControlArtifacts() / "chart-legend.png"));

    // Side by side, the entries make the legend wider than tall.
    chart->GetLegend().SetHorizontalMode(true);
    chart->GetLegend().DockLegend(controls::CChartLegend::kDockBottom);
    chart->DrawChart(canvas.Dc(), area);
    EXPECT_GT(chart->GetLegend().GetRect().Width(), 2 * chart->GetLegend().GetRect().Height());
}

TEST_F(ChartWindow, TitleLinesTakeTheirHeightFromTheTop) {
    AttachAxes();  // only the axes move the plotting area, by their room measured from the title down
    platform::ui::MemoryCanvas canvas(640, 400);
    const Rect area{0, 0, 640, 400};
    chart->DrawChart(canvas.Dc(), area);
    const int bare = chart->PlottingRect().top;
    EXPECT_EQ(chart->GetTitle().Measure(canvas.Dc()), (platform::ui::Size{0, 0}));

    chart->GetTitle().AddString("Frequency response");
    const platform::ui::Size one = chart->GetTitle().Measure(canvas.Dc());
    const platform::ui::Size line = chart->GetTitle().Font().Extent(canvas.Dc(), "Frequency response");
    // A line takes its text height plus 2, and 4 is taken off once for the whole title, not per
    // line. With a text height of 16 one line measures 14 and two lines measure 32.
    EXPECT_EQ(one, (platform::ui::Size{line.cx + 2, line.cy + 2 - 4}));
    chart->GetTitle().AddString("second");
    EXPECT_EQ(chart->GetTitle().Measure(canvas.Dc()).cy, 2 * (line.cy + 2) - 4);
    chart->DrawChart(canvas.Dc(), area);
    // The title starts at the top of the area, at 0, so its bottom edge equals its measured
    // height.
    EXPECT_EQ(chart->GetTitle().GetRect().bottom, 2 * (line.cy + 2) - 4);
    EXPECT_GT(chart->PlottingRect().top, bare);
    // The strings remain, but a hidden title measures nothing and so claims no room.
    chart->GetTitle().SetVisible(false);
    EXPECT_EQ(chart->GetTitle().Measure(canvas.Dc()), (platform::ui::Size{0, 0}));
}

TEST_F(ChartWindow, BackgroundGradients) {
    const platform::COLORREF a = 0x000000;
    const platform::COLORREF b = 0xFFFFFF;
    const Rect area{0, 0, 200, 100};
    struct {
        int type;
        Point dark;
        Point light;
    } cases[] = {
        {0, {4, 50}, {195, 50}},   // left to right
        {1, {100, 4}, {100, 95}},  // top to bottom
        {2, {4, 50}, {99, 50}},    // to the middle and back
        {3, {100, 4}, {100, 49}},
    };
    for (const auto& c : cases) {
        chart->SetBackGradient(a, b, c.type);
        chart->SetGradient(true);
        // The edge is switched off so that its lines cannot colour the pixels sampled close to the
        // border.
        chart->SetEdgeType(0);
        platform::ui::MemoryCanvas canvas(200, 100);
        chart->DrawBackground(canvas.Dc(), area);
        // Both end colours are grey, so the red part alone tells how light a pixel is.
        const auto grey = [&](Point p) { return platform::GetRValue(canvas.PixelAt(p.x, p.y)); };
        // Type 3 comes closest to the limit: it turns light over half the height, so row 4 of 50
        // gives about 255 * 4 / 50 = 20, still below 30.
        EXPECT_LT(grey(c.dark), 30) << c.type;
        EXPECT_GT(grey(c.light), 220) << c.type;
    }
    chart->SetGradient(false);
    chart->SetBackColor(0x336699);
    chart->SetEdgeType(5);
    platform::ui::MemoryCanvas canvas(200, 100);
    chart->DrawBackground(canvas.Dc(), area);
    EXPECT_EQ(canvas.PixelAt(100, 50), 0x336699u);
    EXPECT_NE(canvas.PixelAt(0, 50), 0x336699u) << "the raised edge frames the control";
}

TEST(ChartFont, LongFacesAreCutBetweenCharacters) {
    controls::SChartFont font("Microsoft Sans Serif", 85);
    EXPECT_TRUE(font.Dirty());
    // The two bytes of the letter stand in a literal of their own, because b, c and d are hex
    // digits and would otherwise be read as part of the \xA9 escape.
    const std::string long30 =
        std::string(30, 'a') + "\xC3\xA9" + "bcd";  // the 31st and 32nd bytes are one letter
    font.SetFont(long30, 100);
    // Cutting after byte 31 would leave half a letter and invalid UTF-8, so the cut moves back to
    // byte 30.
    EXPECT_EQ(font.Face(), std::string(30, 'a'));
    font.SetFont(std::string(40, 'x'), 100, true, true);
    // With letters of one byte there is nothing to step back over, so the face fills the whole
    // limit.
    EXPECT_EQ(font.Face().size(), controls::SChartFont::kMaxFace);
    EXPECT_TRUE(font.Bold());
    platform::ui::MemoryCanvas canvas(10, 10);
    // Selecting the font is what builds it and clears the dirty mark; Restore then ends its use on
    // the canvas.
    font.Select(canvas.Dc());
    font.Restore(canvas.Dc());
    EXPECT_FALSE(font.Dirty()) << "built once, kept until the next change";
    font.SetVertical(true);
    EXPECT_TRUE(font.Dirty());
}

// Does without the fixture, whose SetUp shows the frame and runs its events; here the count must
// still be 0 after Create.
TEST(ChartCtrlPaint, TheFirstPaintDrawsTheChart) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "chart");
    auto* chart = new CChartCtrl();
    ASSERT_TRUE(chart->Create(frame, 1217, {0, 0, 300, 200}));
    EXPECT_EQ(chart->DrawCount(), 0);
    frame->Show();
    // Refresh merely marks the window for painting. The draw comes from the event loop, so the
    // test runs that until the count rises or 5000 ms have passed.
    chart->Refresh();
    EXPECT_TRUE(platform::ui::RunUntil([&] { return chart->DrawCount() > 0; }, 5000));
    frame->Destroy();
    platform::ui::ProcessPending();
}

TEST(ChartCtrlPrint, PageGeometry) {
    // An A4 page at 600 dpi seen from a 96 dpi screen, three quarters of it.
    const auto size = CChartCtrl::LogicalPrintSize({4961, 7016}, {96, 96}, {600, 600});
    // The fractions are dropped at each step: 4961 * 96 / 600 gives 793, and three quarters of
    // that gives 594. Multiplying out first would give 595. The height goes from 1122 to 841 in
    // the same way.
    EXPECT_EQ(size.width, 594);
    EXPECT_EQ(size.height, 841);
    // A printer resolution of zero must give an empty size instead of a division by zero.
    const auto none = CChartCtrl::LogicalPrintSize({100, 100}, {96, 96}, {0, 0});
    EXPECT_EQ(none.width, 0);
}

// Makes the same points on every run. The ripple, 5 percent of the amplitude at about nine points
// a cycle, gives the curve fine detail, and the values stay within 1.05 times the amplitude of the
// offset.
std::vector<SChartXYPoint> Wave(int count, double frequency, double phase, double amplitude, double offset) {
    std::vector<SChartXYPoint> points(count);
    for (int i = 0; i < count; ++i) {
        const double t = i * 1e-5;  // one second at 100 kHz
        const double ripple = 0.05 * std::sin(i * 0.7) * amplitude;
        points[i] = {t, offset + amplitude * std::sin(2 * M_PI * frequency * t + phase) + ripple, 0};
    }
    return points;
}

TEST(ChartSmoke, FourSeriesOfAHundredThousandPointsZoomedAndPanned) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "oscilloscope");
    frame->SetClientSize(1200, 700);
    auto* chart = new CChartCtrl();
    ASSERT_TRUE(chart->Create(frame, 1217, {0, 0, 1200, 700}));
    frame->Show();
    // Holds back drawing while the axes and 400,000 points go in, so that enabling it again pays
    // for one draw of the finished chart.
    chart->EnableRefresh(false);
    chart->GetTitle().AddString("Four channels");
    chart->GetLegend().SetVisible(true);
    CChartAxis* bottom =
        chart->AttachCustomAxis(std::make_unique<CChartStandardAxis>(), CChartCtrl::kBottomAxis);
    CChartAxis* left = chart->AttachCustomAxis(std::make_unique<CChartStandardAxis>(), CChartCtrl::kLeftAxis);
    bottom->SetAutomaticMode(CChartAxis::kFitAll);
    left->SetAutomaticMode(CChartAxis::kFitAll);
    bottom->Label().SetText("[s]");
    left->Label().SetText("[V]");
    bottom->Grid().SetColor(0xC8C8C8);
    left->Grid().SetColor(0xC8C8C8);
    const char* names[] = {"Speed", "Current", "Position error", "Torque"};
    for (int i = 0; i < 4; ++i) {
        auto* serie =
            static_cast<CChartLineSerie*>(chart->AttachCustomSerie(std::make_unique<CChartLineSerie>(chart)));
        // The channels differ in all four settings: the first has 3 Hz, amplitude 1 and offset 0,
        // the last 9 Hz, amplitude 2.5 and offset 6.
        const auto points = Wave(100000, 3 + 2 * i, i * 0.8, 1.0 + i * 0.5, i * 2.0);
        serie->SetPoints(points.data(), static_cast<uint32_t>(points.size()));
        serie->SetName(names[i]);
        serie->RefreshAutoAxes();
    }
    chart->EnableRefresh(true);
    auto* cursor = static_cast<CChartDragLineCursor*>(
        chart->AddCursor(std::make_unique<CChartDragLineCursor>(chart, bottom, 0x0000FF)));
    cursor->SetPosition(0.5);
    chart->SetCursorValue(0.5 * 1000);
    const double fullMin = bottom->Min();
    const double fullMax = bottom->Max();
    ASSERT_DOUBLE_EQ(fullMin, 0);
    // Fitting all points gives the range from the first to the last one, 99,999 * 1e-5 = 0.99999,
    // not a full second.
    ASSERT_NEAR(fullMax, 0.99999, 1e-9);

    const Rect p = chart->PlottingRect();
    auto mouse = [&](wxEventType type, int x, int y) {
        wxMouseEvent event(type);
        event.SetPosition(wxPoint(x, y));
        event.SetEventObject(chart);
        chart->GetEventHandler()->ProcessEvent(event);
    };
    // Zoom into the middle fifth, then pan right by a quarter of the plot.
    mouse(wxEVT_LEFT_DOWN, p.left + 2 * p.Width() / 5, p.top + 20);
    mouse(wxEVT_MOTION, p.left + p.Width() / 2, p.top + p.Height() / 2);
    mouse(wxEVT_MOTION, p.left + 3 * p.Width() / 5, p.bottom - 20);
    mouse(wxEVT_LEFT_UP, p.left + 3 * p.Width() / 5, p.bottom - 20);
    // The rectangle runs from two to three fifths of the width. Its edges are whole pixels, so the
    // width in time may be off by one percent of the full range.
    EXPECT_NEAR(bottom->Max() - bottom->Min(), (fullMax - fullMin) / 5, (fullMax - fullMin) / 100);
    const double zoomedMin = bottom->Min();
    mouse(wxEVT_RIGHT_DOWN, p.left + p.Width() / 2, p.top + 50);
    // Moves left in steps of 10 pixels, so the pan is made of many small shifts with the chart
    // kept up to date between them.
    for (int dx = 10; dx <= p.Width() / 4; dx += 10)
        mouse(wxEVT_MOTION, p.left + p.Width() / 2 - dx, p.top + 50);
    mouse(wxEVT_RIGHT_UP, p.left + p.Width() / 4, p.top + 50);
    EXPECT_GT(bottom->Min(), zoomedMin) << "dragged left, the view moves to later times";

    uint32_t first = 0;
    uint32_t last = 0;
    ASSERT_TRUE(chart->Series().begin()->second->VisibleIndexes(&first, &last));
    // A fifth of 100,000 points is about 20,000, and the limit leaves some room above it. Without
    // narrowing to the view the difference would be 99,999.
    EXPECT_LT(last - first, 25000u) << "only the visible fifth is drawn";

    platform::ui::ProcessPending();
    EXPECT_TRUE(platform::ui::SaveWindowPicture(chart, ControlArtifacts() / "chart-4x100k.png"));
    platform::ui::MemoryCanvas canvas(1200, 700);
    chart->PaintTo(canvas.Dc());
    // Every series' colour is on the picture.
    wxImage image = canvas.Bitmap().ConvertToImage();
    for (int i = 0; i < 4; ++i) {
        const platform::COLORREF colour = CChartCtrl::kSeriesColours[i];
        // Looks for one pixel in the plot with exactly the series' colour and leaves both loops as
        // soon as it is found.
        bool found = false;
        for (int y = p.top; y < p.bottom && !found; ++y)
            for (int x = p.left; x < p.right && !found; ++x)
                found = image.GetRed(x, y) == platform::GetRValue(colour) &&
                        image.GetGreen(x, y) == platform::GetGValue(colour) &&
                        image.GetBlue(x, y) == platform::GetBValue(colour);
        EXPECT_TRUE(found) << "series " << i;
    }

    // Printing draws the same chart on a page of its own, then the window again.
    wxBitmap page(800, 600);
    wxMemoryDC printer(page);
    printer.SetBackground(*wxWHITE_BRUSH);
    // The contents of a new bitmap are undefined, so the page is made white before the chart is
    // printed on it.
    printer.Clear();
    const int drawn = chart->DrawCount();
    EXPECT_TRUE(chart->Print("chart", &printer));
    // The bitmap has to be released from the device context before it is converted and saved.
    printer.SelectObject(wxNullBitmap);
    // Pictures of windows no longer go through the image handlers; without the PNG one a save
    // fails and the toolkit shows its error box, which nobody closes here.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    EXPECT_TRUE(page.ConvertToImage().SaveFile(
        wxString::FromUTF8((ControlArtifacts() / "chart-print.png").string()), wxBITMAP_TYPE_PNG));
    EXPECT_EQ(chart->DrawCount(), drawn + 1);
    // p was taken before the zoom and the pan, so this also needs the layout to have stayed the
    // same through both of them.
    EXPECT_EQ(chart->PlottingRect(), p) << "the window's layout is back after printing";
    frame->Destroy();
    platform::ui::ProcessPending();
}

}  // namespace
