/*
 * Runs five real panes in a wx frame over one shared CScopeModel and checks both directions of
 * their link. A choice or spin in a pane's dialog has to change the model, and a refresh message
 * has to bring the model's values back into the dialog and on to the owner. Pane 0 handles the
 * time axis and the others one trace each. SendMessage has done its work when it returns, while
 * posted messages need Pump before their effect can be seen.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include <wx/combobox.h>
#include <wx/frame.h>

#include "ScopeTestSupport.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "scope/ScopePane.h"

using scope::CPane1;
using scope::CPaneCtrl;
using scope::CScopeModel;

namespace {

// Plays the page that holds the panes and keeps each call in order, so a test can look at the last
// report or count them.
struct Owner : scope::IScopePaneOwner {
    struct State {
        int pane;
        double unitsPerDivision, position;
    };
    std::vector<State> states;
    std::vector<std::pair<int, int>> swatches;
    void StorePaneState(int pane, double unitsPerDivision, double position) override {
        states.push_back({pane, unitsPerDivision, position});
    }
    void PaintChannelSwatch(int pane, int code) override { swatches.emplace_back(pane, code); }
};

// The page's five panes over a graph of four channel traces.
struct Panes : ::testing::Test {
    wxFrame* frame = nullptr;
    CScopeModel scope;
    Owner owner;
    // The panes are given pointers to owner and scope, so both must outlive them.
    std::vector<std::unique_ptr<CPaneCtrl>> panes;
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "panes", wxDefaultPosition, wxSize(300, 500));
        while (scope.Elements().size() < 4) scope.AddElement();
        // Pane 0 is attached with -1, for no trace of its own; pane n gets trace n - 1. That is
        // why Pane(2) goes with Element(1) in the tests.
        for (int n = 0; n < 5; ++n) {
            panes.push_back(std::make_unique<CPaneCtrl>(n, &owner));
            ASSERT_TRUE(panes.back()->Create(frame, 5, 5 + n * 90));
            panes.back()->Attach(&scope, n - 1);
        }
        panes[0]->SetScale(25, "s", 1e-6, 100);
        for (int n = 1; n < 5; ++n) panes[static_cast<size_t>(n)]->SetScale(42, "V", 1e-5, 1e9);
        frame->Show();
        Pump();
    }
    void TearDown() override {
        // The panes go while their parent frame still exists. Destroy only queues a top-level wx
        // window for deletion, so pending work is run afterwards to let it finish.
        panes.clear();
        frame->Destroy();
        platform::ui::ProcessPending();
    }
    static void Pump() {
        platform::PumpMessages();
        platform::ui::ProcessPending();
    }
    CPaneCtrl& Pane(int n) { return *panes[static_cast<size_t>(n)]; }
    scope::CGraphElement& Element(int id) { return *scope.FindElement(id); }
    // The tolerance is relative because the steps span many powers of ten, so the value must be
    // above zero. A value that is not in the table gives -1.
    int StepIndex(int pane, double value) {
        const scope::CScale& table = *Pane(pane).ScaleTable();
        for (size_t i = 0; i < table.Count(); ++i)
            if (std::fabs(table.Value(i) - value) <= 1e-9 * value) return static_cast<int>(i);
        return -1;
    }
};

}  // namespace

TEST_F(Panes, RefreshShowsAboutSixDigitsOfTheScale) {
    scope.SetRange(80, 0, 1, -80);  // 160 over 8 divisions: 20 per division at scale 1
    Element(0).offset = 12.3456789;
    owner.states.clear();
    platform::ui::SendMessage(Pane(1).PaneHandle(), foundation::kScopePaneRefreshMessage);
    // The digits are cut off, not rounded: 12.3456789 would round to 12.346. The owner still
    // receives the full value.
    EXPECT_NEAR(Pane(1).ShownValue(), 12.345, 1e-12);
    EXPECT_EQ(Pane(1).Dialog().GetItemText(CPane1::kValue), "12.345");
    ASSERT_FALSE(owner.states.empty());
    EXPECT_EQ(owner.states.back().pane, 1);
    EXPECT_DOUBLE_EQ(owner.states.back().unitsPerDivision, 20);
    EXPECT_DOUBLE_EQ(owner.states.back().position, 12.3456789);
    EXPECT_EQ(Pane(1).Dialog().ItemAs<wxComboBox>(CPane1::kScale)->GetSelection(), StepIndex(1, 20));

    // No scale to speak of: the text shown stays.
    Element(0).scale = HUGE_VAL;
    Element(0).offset = 99;
    platform::ui::SendMessage(Pane(1).PaneHandle(), foundation::kScopePaneRefreshMessage);
    EXPECT_EQ(Pane(1).Dialog().GetItemText(CPane1::kValue), "12.345");
}

TEST_F(Panes, ModeDisableGivesDisplayModeZero) {
    Pane(2).Dialog().Choose(CPane1::kMode, 0);
    EXPECT_EQ(Element(1).mode, 0);
    Pane(2).Dialog().Choose(CPane1::kMode, 4);
    EXPECT_EQ(Element(1).mode, 4);
    // The graph's own mode change shows in the pane.
    scope.SelectElement(&Element(1));
    scope.Edit().element.mode = 3;
    scope.SetElementMode();
    EXPECT_EQ(Pane(2).Dialog().ItemAs<wxComboBox>(CPane1::kMode)->GetSelection(), 3);
}

TEST_F(Panes, SpinStepMovesAnOffsetOnlyWhereThereIsData) {
    scope.SetRange(4, 0, 1, -4);
    Pane(1).Dialog().Spin(false, 3);
    EXPECT_EQ(Element(0).offset, 0);  // no points: nothing changes
    scope.AddPoint(0, 0, 1);
    Element(0).scale = 2;
    Pane(1).Dialog().Spin(false, 3);
    // A spin step counts in pixels. The offset is applied before the scale, so at scale 2 half the
    // units move the trace by the same 3 pixels.
    EXPECT_DOUBLE_EQ(Element(0).offset, 3 * scope.UnitsPerPixelY() / 2);
    EXPECT_DOUBLE_EQ(Pane(1).ShownValue(), Element(0).offset);
}

TEST_F(Panes, TimePaneSetsTheDivisionAndMovesTheView) {
    scope.AddPoint(0, 0, 0);
    scope.AddPoint(0, 1, 0);
    Pane(0).Dialog().Choose(CPane1::kScale, StepIndex(0, 0.01));
    EXPECT_DOUBLE_EQ(scope.xUnitxGrid, 0.01);
    // Ten divisions of 0.01 make a span of 0.1.
    EXPECT_NEAR(scope.xMax - scope.xMin, 0.1, 1e-12);
    const double before = scope.xMin;
    Pane(0).Dialog().Spin(true, -10);
    EXPECT_NEAR(scope.xMin, before + 10 * scope.UnitsPerPixelX(), 1e-12);
    // The time pane's position is the left edge with its sign turned, so -0.5 puts xMin at 0.5.
    // The spin of -10 above likewise moved the view to greater x.
    Pane(0).ApplyPosition(-0.5);
    EXPECT_NEAR(scope.xMin, 0.5, 1e-12);
    EXPECT_FALSE(Pane(0).Dialog().IsItemShown(CPane1::kMode));
    // The time pane keeps the template's label and group caption; a channel's group carries its trace.
    EXPECT_EQ(Pane(0).Dialog().GetItemText(CPane1::kOffsetLabel), "Offset");
    EXPECT_EQ(Pane(0).Dialog().GetItemText(CPane1::kGroup), "Track Y0");
    EXPECT_EQ(Pane(2).Dialog().GetItemText(CPane1::kGroup), "Element-1");
    EXPECT_TRUE(Pane(1).Dialog().IsItemShown(CPane1::kMode));
}

TEST_F(Panes, TwoChannelModesActOnTheSecondOrOnBoth) {
    scope.SetRange(4, 0, 1, -4);
    Pane(1).SetTwoChannelMode(2, 2);
    Pane(1).Dialog().Choose(CPane1::kScale, StepIndex(1, 0.5));
    EXPECT_DOUBLE_EQ(Element(0).unitsPerGrid, 0.5);
    EXPECT_DOUBLE_EQ(Element(2).unitsPerGrid, 0.5);
    // The range of 8 over 8 divisions of 0.5 units gives a scale of 2.
    EXPECT_DOUBLE_EQ(Element(2).scale, 8.0 / (8 * 0.5));
    Pane(1).SetTwoChannelMode(1, 3);
    Pane(1).Dialog().Choose(CPane1::kScale, StepIndex(1, 2));
    EXPECT_DOUBLE_EQ(Element(3).unitsPerGrid, 2);
    // Mode 1 passes over the pane's own trace, which keeps the 0.5 set while mode 2 acted on both.
    EXPECT_DOUBLE_EQ(Element(0).unitsPerGrid, 0.5);
    // Mode 1 with no second channel acts on its own.
    Pane(1).SetTwoChannelMode(1, 0);
    Pane(1).Dialog().Choose(CPane1::kScale, StepIndex(1, 5));
    EXPECT_DOUBLE_EQ(Element(0).unitsPerGrid, 5);
}

TEST_F(Panes, SwatchMessageAsksThePageToRepaintTheChannelColour) {
    platform::ui::SendMessage(Pane(3).PaneHandle(), foundation::kScopePaneSwatchMessage);
    ASSERT_EQ(owner.swatches.size(), 1u);
    EXPECT_EQ(owner.swatches[0], std::make_pair(3, -10));
    // Checks only that the picture could be written, not what it shows.
    EXPECT_TRUE(platform::ui::SaveWindowPicture(
        frame, std::filesystem::path(TUNOVA_BINARY_DIR) / "artifacts" / "scope" / "scope-panes.png"));
}

TEST_F(Panes, AGonePaneIsToldNothing) {
    Pane(1).DestroyWindow();
    Pane(0).DestroyWindow();
    scope.AddPoint(0, 0, 1);
    scope.SetRange(4, 0, 3, -4);
    scope.AutoScale(1);
    Pump();
    // 3 over 10 divisions is 0.3. The model has to notice that the time pane's window is gone,
    // since its table would have changed this value.
    EXPECT_DOUBLE_EQ(scope.xUnitxGrid, 0.3);  // no table to snap to any more
}

// The time axis's held spin speeds up; a channel's vertical spin keeps one step per notice.
TEST(PaneSpin, HeldButtonAccelerates) {
    // Times on both sides of a limit show that the limit itself belongs to the faster step: 1.9
    // gives 1 and 2 gives 5.
    struct Case {
        double held;
        int horizontal;
        int vertical;
    } cases[] = {{0, 1, 1},   {1.9, 1, 1},    {2, 5, 1},     {4.9, 5, 1},  {5, 20, 1},
                 {9, 100, 1}, {13.9, 100, 1}, {14, 1000, 1}, {60, 1000, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(scope::SpinAcceleration(c.held, true), c.horizontal) << c.held;
        EXPECT_EQ(scope::SpinAcceleration(c.held, false), c.vertical) << c.held;
    }
}
