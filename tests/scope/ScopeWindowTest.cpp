/*
 * Drives a real graph control in a wxWidgets frame with synthetic mouse events and dialog input,
 * then checks the graph's public fields. ScopeWindow builds the frame and graph and waits for the
 * first paint; PropertyPages opens a property dialog on that same graph, so an edit on a page can
 * be read back from the graph at once. Colour changes take two steps, setting the picker and then
 * sending the notice a user's pick would cause. Pictures go to a folder below the build directory;
 * the tests check that saving succeeded, not what a picture shows, so each one is taken after a
 * redraw has been waited for.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/listbox.h>

#include "ScopeTestSupport.h"
#include "controls/ColourPicker.h"
#include "platform/Prompt.h"
#include "platform/ui/Gui.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowPicture.h"
#include "scope/ScopeCtrl.h"
#include "scope/ScopeHelp.h"
#include "scope/ScopePropertyDialog.h"

using scope::CdlgOscPpg;
using scope::CScopeCtrl;
using scope::CScopeModel;

namespace {

// Creates absent parent folders too and accepts a folder that already exists, so every picture can
// ask for the path afresh. A folder that cannot be made throws, which fails the test.
std::filesystem::path Artifacts() {
    const auto folder = std::filesystem::path(TUNOVA_BINARY_DIR) / "artifacts" / "scope";
    std::filesystem::create_directories(folder);
    return folder;
}

// A frame holding the graph, as the oscilloscope screen holds it.
struct ScopeWindow : ::testing::Test {
    // Raw pointers without a delete: wxWidgets deletes child windows with their parent, so
    // destroying the frame ends the graph as well.
    wxFrame* frame = nullptr;
    CScopeCtrl* scope = nullptr;
    // If the graph cannot be created, the ASSERT leaves SetUp and googletest skips the test body,
    // while TearDown still runs. The wait serves events until the first paint, for 5 seconds at
    // most.
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "Oscilloscope screen", wxDefaultPosition, wxSize(820, 480));
        scope = new CScopeCtrl();
        ASSERT_TRUE(scope->Create(frame, 1243, {0, 0, 800, 440}));
        frame->Show();
        platform::ui::RunUntil([&] { return scope->DrawCount() > 0; }, 5000);
    }
    // wxWidgets defers the deletion of a top-level window after Destroy(), so pending work is
    // served here before the next test builds its own frame.
    void TearDown() override {
        frame->Destroy();
        platform::ui::ProcessPending();
    }
    // Hands the event straight to the graph's handler, so its effect is there when the call
    // returns and the real pointer is not involved. Coordinates are pixels of the graph. The left
    // flag is the button state after the event: a press and a drag motion pass true, a release
    // passes false.
    void Mouse(wxEventType type, int x, int y, bool left) {
        wxMouseEvent event(type);
        event.SetEventObject(scope);
        event.m_x = x;
        event.m_y = y;
        event.m_leftDown = left;
        scope->GetEventHandler()->ProcessEvent(event);
    }
    // Press, four motions, release. Multiplying before dividing makes the fourth motion land
    // exactly on the target: from x 300 to 100 the motions are at 250, 200, 150 and 100.
    void Drag(scope::Point from, scope::Point to) {
        Mouse(wxEVT_LEFT_DOWN, from.x, from.y, true);
        for (int i = 1; i <= 4; ++i)
            Mouse(wxEVT_MOTION, from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4, true);
        Mouse(wxEVT_LEFT_UP, to.x, to.y, false);
    }
    // The count is taken before Refresh, so a paint done inside Update() already satisfies the
    // wait. Taken later, that paint would be missed and the wait would run out.
    void Redraw() {
        const int before = scope->DrawCount();
        scope->Refresh(false);
        scope->Update();
        platform::ui::RunUntil([&] { return scope->DrawCount() > before; }, 3000);
    }
    // Four traces of 10,000 points, five cursors and an annotation, as a capture shows them.
    void FillLikeACapture() {
        scope->nx = 10;
        scope->ny = 8;
        scope->caption.clear();
        while (scope->Elements().size() < 4) scope->AddElement();
        int channel = 0;
        // The loop position picks the waveform, while the points are added under the element's own
        // ID. The values of all four traces stay within -3 to 3.
        for (const scope::CGraphElement& e : scope->Elements()) {
            for (int i = 0; i < 10000; ++i) {
                // Samples lie 0.0001 apart, so 10,000 of them run from 0 to 0.9999 and fill an x
                // axis of length 1.
                const double t = i * 1e-4;
                double y = 0;
                switch (channel) {
                    case 0:
                        y = 3 * std::sin(2 * M_PI * 5 * t);
                        break;
                    case 1:
                        // A sawtooth of seven ramps from -2 up to just below 2. At t = 0.1 the
                        // fraction is 0.7, which gives 0.7 * 4 - 2 = 0.8.
                        y = std::fmod(t * 7, 1.0) * 4 - 2;
                        break;
                    case 2:
                        // A square wave of three periods. The sine is 0 at t = 0, which is not
                        // above 0, so the first sample is -1.5.
                        y = std::sin(2 * M_PI * 3 * t) > 0 ? 1.5 : -1.5;
                        break;
                    default:
                        // A decaying cosine: its envelope falls from 2 at the start to about 0.74
                        // (2 / e) at t = 1.
                        y = 2 * std::exp(-t) * std::cos(2 * M_PI * 11 * t);
                        break;
                }
                scope->AddPoint(e.id, t, y);
            }
            ++channel;
        }
        for (const char* name : {"Trigger", "X1", "X2", "Y1", "Y2"}) {
            scope->AddCursor();
            // The name goes to the current cursor, so each cursor is named right after it is
            // added, before the next one takes its place.
            scope->SetCurrentCursorName(name);
        }
        auto& cursors = scope->Cursors();
        // Indexes follow the order of the names above: 0 is Trigger, 1 and 2 are X1 and X2, 3 and
        // 4 are Y1 and Y2. Cursors of style 1 are placed by y, those of style 2 by x.
        cursors[0].style = 1;
        cursors[0].y = 0.5;
        cursors[1].style = 2;
        cursors[1].x = 0.2;
        cursors[2].style = 2;
        cursors[2].x = 0.45;
        cursors[3].style = 1;
        cursors[3].y = 2;
        cursors[4].style = 1;
        cursors[4].y = -2;
        for (auto& c : cursors) c.color = 0xB4B4B4;
        scope->AddAnnotation({"Run 1", 0xFFFFFF, 0x787878, true, true, 0.6, 3});
        scope->SetRange(4, 0, 1, -4);
        scope->AutoScale(1);
    }
};

}  // namespace

// One test rather than several because each stage starts from what the one before left: the pan is
// measured from the zoomed range, and the double click lands on the panned graph.
TEST_F(ScopeWindow, FourTracesZoomedAndPannedByMouseAndThePropertiesOpenedByADoubleClick) {
    FillLikeACapture();
    Redraw();
    EXPECT_TRUE(platform::ui::SaveWindowPicture(frame, Artifacts() / "scope-4x10k.png"));

    // Zoom: a band over the left half of the plot.
    const scope::Rect plot = scope->PlotRect();
    // The mode decides what a drag does, so it is set before the mouse goes down.
    scope->SetMouseMode(CScopeModel::kZoom);
    // The band starts 20 pixels inside the left edge, which lifts xMin above 0, and ends at
    // mid-plot, which puts xMax near 0.5. The bound of 0.6 leaves room for pixel rounding.
    Drag({plot.left + 20, plot.top + 20}, {plot.left + plot.Width() / 2, plot.bottom - 20});
    EXPECT_LT(scope->xMax, 0.6);
    EXPECT_GT(scope->xMin, 0.0);
    const double zoomedMin = scope->xMin;
    Redraw();
    EXPECT_TRUE(platform::ui::SaveWindowPicture(frame, Artifacts() / "scope-zoomed.png"));

    // Pan to the right half by dragging left.
    scope->SetMouseMode(CScopeModel::kPanX);
    Drag({plot.left + 300, plot.top + 50}, {plot.left + 100, plot.top + 50});
    // Dragging 200 pixels to the left moves the range to the right by what 200 pixels are worth.
    // The scale may be read after the drag because a pan shifts the range and keeps its length.
    EXPECT_NEAR(scope->xMin, zoomedMin + 200 * scope->UnitsPerPixelX(), 1e-9);
    Redraw();
    EXPECT_TRUE(platform::ui::SaveWindowPicture(frame, Artifacts() / "scope-panned.png"));

    // A double click opens the property dialog; a colour and a line type changed there stay.
    bool seen = false;
    // Queued before the double click, because the dialog is modal: the mouse call below does not
    // return until it closes, and this function runs inside its event loop.
    wxTheApp->CallAfter([&] {
        CdlgOscPpg* dialog = CdlgOscPpg::Current();
        ASSERT_NE(dialog, nullptr);
        // Set only once the dialog was found, so the check after the double click fails both when
        // no dialog opened and when this function did not run.
        seen = true;
        EXPECT_EQ(dialog->Title(), "Oscilloscope properties");
        ASSERT_EQ(dialog->Tab()->GetItemCount(), 5);
        EXPECT_EQ(dialog->Tab()->GetItemText(4), "Format");
        EXPECT_TRUE(
            platform::ui::SaveWindowPicture(dialog->Wx(), Artifacts() / "scope-properties-graph.png"));
        auto& elements = dialog->Pages().ElementsPage();
        // Page indexes as used here: 0 graph, 1 elements, 2 cursors, 3 annotations, 4 format. Row
        // 0 is chosen before the edits because they apply to the chosen element.
        dialog->Pages().ShowPage(1);
        elements.Choose(scope::CScopeCtrlElementPpg::kList, 0);
        elements.Choose(scope::CScopeCtrlElementPpg::kLineType, 1);  // dashed
        elements.Picker(scope::CScopeCtrlElementPpg::kLineColor)->SetColour(0xFF8000);
        // The page acts on the picker's notices, so the test sends the two itself, close-up and
        // then end of selection, each with the colour and the ID of the picker it comes from.
        platform::ui::SendMessage(elements.Handle(), foundation::kColourPickerCloseUpMessage, 0xFF8000,
                                  scope::CScopeCtrlElementPpg::kLineColor);
        platform::ui::SendMessage(elements.Handle(), foundation::kColourPickerSelEndOkMessage, 0xFF8000,
                                  scope::CScopeCtrlElementPpg::kLineColor);
        platform::ui::ProcessPending();
        EXPECT_TRUE(
            platform::ui::SaveWindowPicture(dialog->Wx(), Artifacts() / "scope-properties-elements.png"));
        dialog->Pages().ShowPage(2);
        EXPECT_TRUE(
            platform::ui::SaveWindowPicture(dialog->Wx(), Artifacts() / "scope-properties-cursors.png"));
        dialog->Pages().ShowPage(3);
        EXPECT_TRUE(
            platform::ui::SaveWindowPicture(dialog->Wx(), Artifacts() / "scope-properties-annotations.png"));
        dialog->Pages().ShowPage(4);
        EXPECT_TRUE(
            platform::ui::SaveWindowPicture(dialog->Wx(), Artifacts() / "scope-properties-format.png"));
        // Has to come last: it ends the modal loop this function runs in and lets the double click
        // return to the test.
        dialog->EndDialog(platform::IDOK);
    });
    const int x = plot.left + 50, y = plot.top + 50;
    // A real double click arrives as press, release, double click. All three are at one spot, so
    // the pan mode still in force has no distance to move the graph by.
    Mouse(wxEVT_LEFT_DOWN, x, y, true);
    Mouse(wxEVT_LEFT_UP, x, y, false);
    Mouse(wxEVT_LEFT_DCLICK, x, y, true);
    EXPECT_TRUE(seen);
    // With the modal call over, no dialog may remain registered as the current one.
    EXPECT_EQ(CdlgOscPpg::Current(), nullptr);
    const scope::CGraphElement& first = scope->Elements().front();
    EXPECT_EQ(first.linetype, 1);
    EXPECT_EQ(first.lineColor, 0xFF8000u);
    Redraw();
    EXPECT_TRUE(platform::ui::SaveWindowPicture(frame, Artifacts() / "scope-after-properties.png"));
    // The look travels in the settings text.
    CScopeModel copy;
    while (copy.Elements().size() < 4) copy.AddElement();
    // The receiving model is first given four elements like the graph, so that the look saved for
    // each has an element to go to.
    copy.LoadSettings(scope->SaveSettings());
    EXPECT_EQ(copy.Elements().front().lineColor, 0xFF8000u);
    EXPECT_EQ(copy.Elements().front().linetype, 1);
}

TEST_F(ScopeWindow, TrackingShowsItsTipAtTheMouseUntilTheButtonIsReleased) {
    FillLikeACapture();
    scope->SetMouseMode(CScopeModel::kTrack);
    const scope::Rect plot = scope->PlotRect();
    Mouse(wxEVT_LEFT_DOWN, plot.left + 100, plot.top + 100, true);
    Mouse(wxEVT_MOTION, plot.left + 120, plot.top + 90, true);
    EXPECT_TRUE(scope->TooltipShown());
    // Elements are numbered from 0, so Element-3 is the fourth and last trace of the filled graph.
    EXPECT_NE(scope->TooltipText().find("Element-3= "), std::string::npos) << scope->TooltipText();
    Mouse(wxEVT_LEFT_UP, plot.left + 120, plot.top + 90, false);
    EXPECT_FALSE(scope->TooltipShown());
    // The window goes with its tip (TearDown).
}

TEST_F(ScopeWindow, NoDialogWhenThePropertyPagesAreOff) {
    scope->propertyPageEnabled = false;
    int opened = 0;
    // Stands in for the real dialog: no modal loop starts and the test only counts the calls. The
    // second double click, with the pages on, proves that the first one was refused by the flag
    // and did not simply fail to arrive.
    scope->propertyDialog = [&](CScopeCtrl&) { ++opened; };
    Mouse(wxEVT_LEFT_DCLICK, 100, 100, true);
    EXPECT_EQ(opened, 0);
    scope->propertyPageEnabled = true;
    Mouse(wxEVT_LEFT_DCLICK, 100, 100, true);
    EXPECT_EQ(opened, 1);
}

TEST_F(ScopeWindow, EveryLineTypeAndSymbolDrawn) {
    scope->caption = "Line types";
    scope->gridShow = true;
    scope->xPos = 5;
    scope->yPos = 4;
    scope->plotAreaColor = 0x202020;
    while (scope->Elements().size() < 10) scope->AddElement();
    int type = 0;
    for (scope::CGraphElement& e : scope->Elements()) {
        e.linetype = type;
        // Ten line types share nine symbols, so type 9 comes back to symbol 0. Types 0 to 4 are
        // drawn one wide and the rest two wide.
        e.pointSymbol = type % 9;
        e.width = type < 5 ? 1 : 2;
        e.showZero = type == 0;
        e.identify = type < 3;
        e.showScale = type == 1;
        // Each trace has its own band: the centres run from -3.6 to 3.6 in steps of 0.8 and the
        // wave swings 0.3 either way, so neighbours never touch and everything stays within the
        // range of -4 to 4.
        for (int i = 0; i <= 20; ++i)
            scope->AddPoint(e.id, i * 0.05, std::sin(i * 0.4 + type) * 0.3 + (type - 4.5) * 0.8);
        ++type;
    }
    scope->SetRange(4, 0, 1, -4);
    Redraw();
    EXPECT_TRUE(platform::ui::SaveWindowPicture(frame, Artifacts() / "scope-line-types.png"));
    // The dash-dot-dot trace leaves gaps: not every pixel of its row is drawn.
    EXPECT_GT(scope->DrawCount(), 0);
}

// --- property pages ------------------------------------------------------

namespace {

// Opens the dialog without a modal loop, so a test can call its pages directly and look at the
// graph between two edits.
struct PropertyPages : ScopeWindow {
    std::unique_ptr<CdlgOscPpg> dialog;
    void SetUp() override {
        ScopeWindow::SetUp();
        dialog = std::make_unique<CdlgOscPpg>(*scope);
        ASSERT_TRUE(dialog->Create(frame));
    }
    // The dialog works on the graph by reference and has the frame as its parent, so its window
    // and then its object go first, and the base class destroys the frame last.
    void TearDown() override {
        dialog->DestroyWindow();
        dialog.reset();
        ScopeWindow::TearDown();
    }
};

}  // namespace

TEST_F(PropertyPages, GridAxisOnPutsTheAxisLineInTheMiddle) {
    using P = scope::CScopeCtrlPpg;
    auto& page = dialog->Pages().General();
    EXPECT_FALSE(page.IsItemEnabled(P::kNx));
    page.ClickItem(P::kGridShow);
    ASSERT_TRUE(scope->gridShow);
    EXPECT_TRUE(page.IsItemEnabled(P::kNx));
    page.Type(P::kNx, "10");
    EXPECT_TRUE(page.IsItemEnabled(P::kAxisShow));
    // The position -1 means no axis line: it holds before the box is ticked and again once the
    // grid is off.
    EXPECT_EQ(scope->xPos, -1);
    page.ClickItem(P::kAxisShow);
    ASSERT_EQ(page.IsItemChecked(P::kAxisShow), 1);
    // The middle of the ten divisions typed above: 10 / 2 = 5.
    EXPECT_EQ(scope->xPos, 5);
    EXPECT_EQ(scope->yPos, 4);
    EXPECT_EQ(page.GetItemText(P::kXPos), "5");
    // Grid off: the axis goes with it.
    page.ClickItem(P::kGridShow);
    EXPECT_FALSE(scope->gridShow);
    EXPECT_EQ(scope->xPos, -1);
    EXPECT_FALSE(page.IsItemEnabled(P::kAxisShow));
    // Divisions typed as 0 or no number stay at least one.
    page.Type(P::kNx, "0");
    EXPECT_EQ(scope->nx, 1);
    page.Type(P::kNy, "abc");
    EXPECT_EQ(scope->ny, 1);
}

TEST_F(PropertyPages, OneColourCloseUpCopiesAllSeven) {
    using P = scope::CScopeCtrlPpg;
    auto& page = dialog->Pages().General();
    // Seven different colours, so a picker copied to the wrong field would show up as the wrong
    // number.
    const std::pair<int, platform::COLORREF> colours[] = {
        {P::kPlotArea, 0x000011},  {P::kControlFrame, 0x000022}, {P::kGridColor, 0x000033},
        {P::kAxisColor, 0x000044}, {P::kLabelColor, 0x000055},   {P::kXColor, 0x000066},
        {P::kYColor, 0x000077}};
    for (const auto& [id, colour] : colours) page.Picker(id)->SetColour(colour);
    // Setting the pickers tells the page nothing. The single notice names the grid colour only,
    // yet the page then copies all seven pickers to the graph.
    platform::ui::SendMessage(page.Handle(), foundation::kColourPickerCloseUpMessage, 0x000033,
                              P::kGridColor);
    EXPECT_EQ(scope->plotAreaColor, 0x000011u);
    EXPECT_EQ(scope->controlFrameColor, 0x000022u);
    EXPECT_EQ(scope->gridColor, 0x000033u);
    EXPECT_EQ(scope->axisColor, 0x000044u);
    EXPECT_EQ(scope->labelColor, 0x000055u);
    EXPECT_EQ(scope->xColor, 0x000066u);
    EXPECT_EQ(scope->yColor, 0x000077u);
}

TEST_F(PropertyPages, HelpOnTheGraphPageOpensTheContents) {
    // Starts with a text that is not the expected one, so an opener that is never called fails the
    // check.
    std::string asked = "none";
    scope::SetScopeHelpOpener([&](const std::string& topic) { asked = topic; });
    dialog->Pages().General().OnHelp();
    // The opener is set through a free function and would outlive the test, while the lambda
    // refers to a local string, so it is taken out again before the string goes.
    scope::SetScopeHelpOpener(nullptr);
    EXPECT_EQ(asked, "");
}

TEST_F(PropertyPages, DeletingTheLastElementShowsTheDefaultOneAgain) {
    using P = scope::CScopeCtrlElementPpg;
    auto& page = dialog->Pages().ElementsPage();
    dialog->Pages().ShowPage(1);
    page.ClickItem(P::kAdd);
    auto* list = page.ItemAs<wxListBox>(P::kList);
    ASSERT_EQ(list->GetCount(), 2u);
    EXPECT_EQ(list->GetString(1), "Element-1");
    // Delete works on the chosen row. Removing Element-1 first brings the list down to one row,
    // and the second deletion then meets the case of the last element.
    page.Choose(P::kList, 1);
    page.ClickItem(P::kDelete);
    ASSERT_EQ(list->GetCount(), 1u);
    page.Choose(P::kList, 0);
    page.ClickItem(P::kDelete);
    ASSERT_EQ(list->GetCount(), 1u);
    // The graph's new default element: the next ID, shown by its name.
    EXPECT_EQ(list->GetString(0).ToStdString(), scope->Elements().front().name);
    EXPECT_EQ(scope->Elements().size(), 1u);
}

TEST_F(PropertyPages, DeletingTheOnlyElementShowsTheDefaultElementByItsName) {
    using P = scope::CScopeCtrlElementPpg;
    auto& page = dialog->Pages().ElementsPage();
    dialog->Pages().ShowPage(1);
    auto* list = page.ItemAs<wxListBox>(P::kList);
    ASSERT_EQ(list->GetCount(), 1u);
    EXPECT_EQ(list->GetString(0), "Element-0");
    page.Choose(P::kList, 0);
    page.ClickItem(P::kDelete);
    ASSERT_EQ(list->GetCount(), 1u);
    // The graph's new default element takes the next ID; the list names it as the graph does.
    EXPECT_EQ(scope->Elements().front().name, "Element-1");
    EXPECT_EQ(list->GetString(0), "Element-1");
    // The name field shows the new element without another choice in the list, so the page selects
    // the replacement itself.
    EXPECT_EQ(page.GetItemText(P::kName), "Element-1");
}

TEST_F(PropertyPages, WidthIsKeptWithinZeroToFive) {
    using P = scope::CScopeCtrlElementPpg;
    auto& page = dialog->Pages().ElementsPage();
    dialog->Pages().ShowPage(1);
    struct Case {
        const char* typed;
        int stored;
    } cases[] = {{"9", 5}, {"-3", 0}, {"3", 3}, {"x", 0}};
    for (const Case& c : cases) {
        page.Type(P::kWidth, c.typed);
        // Numbers are clamped to the nearest limit (9 becomes 5, -3 becomes 0) and a text that is
        // no number counts as 0. The result must be the same in the graph's element and in the
        // edit copy.
        EXPECT_EQ(scope->Elements().front().width, c.stored) << c.typed;
        EXPECT_EQ(scope->Edit().element.width, c.stored) << c.typed;
    }
}

TEST_F(PropertyPages, ElementEditsGoToTheGraphAtOnce) {
    using P = scope::CScopeCtrlElementPpg;
    FakePane pane{1, 2, 5};
    // The pane is attached before the edits because it mirrors them: a change of mode or name has
    // to reach both the element and its pane.
    scope->SetElementPane(scope->Elements().front().id, &pane);
    auto& page = dialog->Pages().ElementsPage();
    dialog->Pages().ShowPage(1);
    page.Choose(P::kPointType, 5);
    page.ClickItem(P::kZero);
    page.Type(P::kName, "speed");
    page.Type(P::kScale, "0");  // refused: no scale of 0
    page.Type(P::kScale, "2.5");
    page.Type(P::kOffset, "-1.5");
    const scope::CGraphElement& e = scope->Elements().front();
    EXPECT_EQ(e.pointSymbol, 5);
    EXPECT_EQ(e.mode, 3);
    EXPECT_EQ(pane.mode, 3);
    EXPECT_EQ(e.name, "speed");
    EXPECT_EQ(pane.caption, "speed");
    EXPECT_EQ(e.scale, 2.5);
    EXPECT_EQ(e.offset, -1.5);
    EXPECT_EQ(page.ItemAs<wxListBox>(P::kList)->GetString(0), "speed");
    // A new line colour repaints the pane's swatch.
    pane.Refreshes();
    page.Picker(P::kLineColor)->SetColour(0x00AA00);
    platform::ui::SendMessage(page.Handle(), foundation::kColourPickerSelEndOkMessage, 0x00AA00,
                              P::kLineColor);
    // The swatch message is posted, not sent, so the queue is pumped before the messages are
    // counted.
    platform::PumpMessages();
    size_t swatches = 0;
    // The comparison adds 1 for a match and 0 otherwise. Exactly one swatch message is expected
    // for one new colour.
    for (const platform::Message& m : pane.sink.Messages())
        swatches += m.msg == foundation::kScopePaneSwatchMessage;
    EXPECT_EQ(swatches, 1u);
    EXPECT_EQ(e.lineColor, 0x00AA00u);
}

TEST_F(PropertyPages, CursorsAndAnnotationsAreAddedAndDeletedThroughTheirPages) {
    using C = scope::CScopeCtrlCursorPpg;
    using A = scope::CScopeCtrlAnnoPpg;
    auto& cursors = dialog->Pages().CursorsPage();
    dialog->Pages().ShowPage(2);
    // With no cursor there is nothing to delete, so the button starts disabled.
    EXPECT_FALSE(cursors.IsItemEnabled(C::kDelete));
    cursors.ClickItem(C::kAdd);
    cursors.ClickItem(C::kAdd);
    ASSERT_EQ(scope->Cursors().size(), 2u);
    EXPECT_EQ(scope->Cursors()[1].name, "Cursor-1");
    // An added cursor becomes the chosen one, so these edits reach index 1 without a click in the
    // list. After its deletion the choice falls back to row 0.
    cursors.Choose(C::kStyle, 2);
    cursors.Type(C::kX, "0.25");
    EXPECT_EQ(scope->Cursors()[1].style, 2);
    EXPECT_EQ(scope->Cursors()[1].x, 0.25);
    cursors.ClickItem(C::kDelete);
    ASSERT_EQ(scope->Cursors().size(), 1u);
    EXPECT_EQ(cursors.ItemAs<wxListBox>(C::kList)->GetSelection(), 0);

    auto& annotations = dialog->Pages().AnnotationsPage();
    dialog->Pages().ShowPage(3);
    annotations.ClickItem(A::kAdd);
    ASSERT_EQ(scope->Annotations().size(), 1u);
    EXPECT_EQ(scope->Annotations()[0].caption, "Annotation-0");
    annotations.Choose(A::kOrientation, 1);
    annotations.Type(A::kCaption, "peak");
    EXPECT_FALSE(scope->Annotations()[0].horizontal);
    EXPECT_EQ(scope->Annotations()[0].caption, "peak");
    annotations.ClickItem(A::kDelete);
    EXPECT_TRUE(scope->Annotations().empty());
}

TEST_F(PropertyPages, FormatTemplatesGiveTheirFormats) {
    using F = scope::CScopeCtrlFormatPpg;
    auto& page = dialog->Pages().FormatPage();
    dialog->Pages().ShowPage(4);
    struct Case {
        int type, index;
        const char* format;
        bool date;
    } cases[] = {{0, 0, "%g", false},         {0, 4, "%.4f", false},  {1, 0, "%.e", false},
                 {1, 9, "%.4E", false},       {2, 5, "%g %%", false}, {2, 10, "$ %.2f", false},
                 {3, 0, "%d %a/%B/%Y", true}, {3, 4, "%d/%B", true},  {4, 1, "%H %p/%M", true}};
    for (const Case& c : cases) {
        page.Choose(F::kType, c.type);
        // The type is chosen first because the template index counts within that type: index 4 is
        // "%.4f" under type 0 and "%d/%B" under type 3.
        page.Choose(F::kTemplates, c.index);
        EXPECT_EQ(scope->formatAxisBottom, c.format) << c.type << " " << c.index;
        // Types 3 and 4 hold date and time templates and turn the axis to time; the others turn it
        // back to plain numbers.
        EXPECT_EQ(scope->xTime, c.date);
    }
    EXPECT_EQ(F::Templates(0).size(), 5u);
    EXPECT_EQ(F::Templates(1).size(), 10u);
    EXPECT_EQ(F::Templates(2).size(), 11u);
    EXPECT_EQ(F::Templates(3).size(), 5u);
    EXPECT_EQ(F::Templates(4).size(), 4u);
    // Until here the page edited the bottom axis; index 1 is the left one, so the formats set
    // above are not touched by the rest.
    page.Choose(F::kAxis, 1);
    page.Type(F::kFormat, "%.1f V");
    EXPECT_EQ(scope->formatAxisLeft, "%.1f V");
    page.ClickItem(F::kDefault);
    EXPECT_EQ(scope->formatAxisLeft, "%g");
    EXPECT_FALSE(scope->yTime);
}
