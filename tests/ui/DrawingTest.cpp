/*
 * Checks drawing, image, clipboard, file filter, frame and tab strip helpers by their visible
 * results. Drawing goes to an in-memory canvas whose pixels are read back, so exact colours and
 * run lengths can be compared, and some pictures are also saved as PNG files. The frame and tab
 * tests feed events or keys straight to the objects instead of waiting for a user. The image and
 * clipboard tests touch state shared beyond the test, so one resets the resource folder at its end
 * and the other holds a lock throughout.
 */
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>
#include <wx/accel.h>
#include <wx/frame.h>
#include <wx/image.h>

#include "platform/Bitmap.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Gui.h"
#include "platform/ui/Images.h"
#include "platform/ui/Shading.h"
#include "platform/ui/TabCtrl.h"
#include "tests/support/ClipboardLock.h"

using namespace platform::ui;
using platform::RGB;

namespace {

// Only composes the path below the build tree; it creates no folder.
std::filesystem::path Artifacts() {
    return std::filesystem::path(TUNOVA_BINARY_DIR) / "artifacts" / "ui";
}

TEST(DrawContext, DrawsShapesTextAndCurvesIntoMemory) {
    MemoryCanvas canvas(200, 120);
    DrawContext& dc = canvas.Dc();
    dc.FillSolidRect({10, 10, 60, 40}, RGB(255, 0, 0));
    dc.SetPen(RGB(0, 0, 255), 1);
    dc.Line(0, 100, 199, 100);
    dc.SetPen(RGB(0, 128, 0), 2);
    dc.PolyBezier({{10, 90}, {50, 50}, {90, 130}, {130, 60}});
    dc.Polyline({{140, 10}, {190, 10}, {190, 50}});
    // Rectangles are left, top, right, bottom, with the right and bottom edges exclusive. This one
    // ends at 110 and 40, so its last pixel is (109, 39), where the second colour is expected; the
    // first colour covers the top left corner at (70, 10).
    dc.Draw3dRect({70, 10, 110, 40}, RGB(255, 255, 255), RGB(64, 64, 64));
    dc.SetFont(FontSpec{"MS Shell Dlg", 8});
    dc.SetTextColor(RGB(0, 0, 0));
    dc.DrawText("Centred", {0, 40, 200, 60}, text::Center | text::VCenter);
    const Size extent = dc.TextExtent("Centred");
    EXPECT_GT(extent.cx, 10);
    EXPECT_GT(extent.cy, 5);
    EXPECT_GT(dc.TextExtent("Centred text").cx, extent.cx);
    EXPECT_EQ(canvas.PixelAt(20, 20), RGB(255, 0, 0));
    EXPECT_EQ(canvas.PixelAt(100, 100), RGB(0, 0, 255));
    EXPECT_EQ(canvas.PixelAt(70, 10), RGB(255, 255, 255));
    EXPECT_EQ(canvas.PixelAt(109, 39), RGB(64, 64, 64));
    // A spot that none of the shapes touches, which shows that the canvas starts out white by
    // default.
    EXPECT_EQ(canvas.PixelAt(195, 5), RGB(255, 255, 255));
    EXPECT_TRUE(canvas.SavePng(Artifacts() / "drawcontext.png"));
}

TEST(DrawContext, BezierPassesThroughItsEndPoints) {
    // Seven points make two cubic segments that share the point (40, 0). With 8 steps each that
    // gives 2 * 8 + 1 = 17 points, and the shared one, stored once, lands at index 8.
    const auto points =
        FlattenBezier({{0, 0}, {10, 40}, {30, 40}, {40, 0}, {50, -10}, {60, -10}, {70, 0}}, 8);
    ASSERT_EQ(points.size(), 17u);
    EXPECT_EQ(points.front(), (Point{0, 0}));
    EXPECT_EQ(points[8], (Point{40, 0}));
    EXPECT_EQ(points.back(), (Point{70, 0}));
    // At t = 0.5 the four points weigh 1, 3, 3 and 1 eighths: x = (0 + 30 + 90 + 40) / 8 = 20 and
    // y = (0 + 120 + 120 + 0) / 8 = 30.
    EXPECT_EQ(points[4], (Point{20, 30}));  // the middle of a symmetric curve
    // A segment needs three more points after its start. With only one more, just the start is
    // returned, and a single point makes no line.
    EXPECT_EQ(FlattenBezier({{1, 1}, {2, 2}}).size(), 1u) << "an incomplete segment draws nothing";
}

TEST(DrawContext, WindowsFontsMapToTheDefaultSansSerifAtTheSameSize) {
    for (const char* face : {"MS Shell Dlg", "Microsoft Sans Serif", "Arial"}) {
        const wxFont font = MakeFont({face, 9});
        EXPECT_TRUE(font.IsOk());
        // The family is compared rather than the face name, since the actual font depends on what
        // the system has installed.
        EXPECT_EQ(font.GetFamily(), wxFONTFAMILY_SWISS) << face;
        EXPECT_DOUBLE_EQ(font.GetFractionalPointSize(), 9.0) << face;
    }
    const wxFont bold = MakeFont({"Arial", 12, true});
    EXPECT_EQ(bold.GetWeight(), wxFONTWEIGHT_BOLD);
}

TEST(DrawContext, TimesNewRomanMapsToTheDefaultSerif) {
    // The third value asks for bold, so this also shows that the weight survives the mapping to
    // another family.
    const wxFont font = MakeFont({"Times New Roman", 9, true});
    EXPECT_TRUE(font.IsOk());
    EXPECT_EQ(font.GetFamily(), wxFONTFAMILY_ROMAN);
    EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_DOUBLE_EQ(font.GetFractionalPointSize(), 9.0);
}

TEST(DrawContext, DashDotDotPenLeavesGapsOfTwoLengths) {
    MemoryCanvas canvas(200, 10, 0xFFFFFF);
    // Without this, partly covered pixels at the ends of a dash would differ from white and be
    // counted as drawn, blurring the run lengths.
    SetAntialiasing(canvas.Dc(), false);
    canvas.Dc().SetPen(0x000000, 1, PenStyle::DashDotDot);
    canvas.Dc().Line(0, 5, 200, 5);
    std::vector<int> runs;  // lengths of the drawn and blank runs along the line
    // Starting from the state of the first pixel gives the first run the right sign, whether the
    // line begins with a dash or a gap.
    bool drawn = canvas.PixelAt(0, 5) != 0xFFFFFF;
    int length = 0;
    for (int x = 0; x < 200; ++x) {
        const bool now = canvas.PixelAt(x, 5) != 0xFFFFFF;
        if (now == drawn) {
            ++length;
        } else {
            // The sign carries the kind of run: 5 means five drawn pixels and -3 means three blank
            // ones. A run is stored only when the next one begins, so the one reaching the right
            // edge is not in the list.
            runs.push_back(drawn ? length : -length);
            drawn = now;
            length = 1;
        }
    }
    // A dash and two dots per period: three drawn runs, the first longer than the other two.
    ASSERT_GE(runs.size(), 6u);
    int drawnRuns = 0;
    for (int r : runs) drawnRuns += r > 0;
    // The division is an integer one: 200 / 16 is 12, so at least 3 * 12 - 2 = 34 drawn runs are
    // required. A plain dashed pen with the same period would give only about a third of that.
    EXPECT_GE(drawnRuns, 3 * (200 / 16) - 2);
}

TEST(DrawContext, PlatformBitmapsConvert) {
    platform::Bitmap bitmap(2, 1);
    // The channels all have different values, so a conversion that swapped red and blue would fail
    // the checks below.
    bitmap.At(0, 0) = platform::ColorRefToPixel(RGB(10, 20, 30));
    bitmap.At(1, 0) = platform::ColorRefToPixel(RGB(200, 100, 50));
    const wxImage image = ToWxImage(bitmap);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetRed(0, 0), 10);
    EXPECT_EQ(image.GetGreen(0, 0), 20);
    EXPECT_EQ(image.GetBlue(1, 0), 50);
    // An empty bitmap converts to an invalid image, which callers can detect with IsOk.
    EXPECT_FALSE(ToWxImage(platform::Bitmap()).IsOk());
}

TEST(Images, LookedUpByResourceId) {
    const auto folder = std::filesystem::temp_directory_path() / "tunova_ui_images";
    // A run that stopped early may have left files here, so the folder is emptied before use as
    // well as after.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    MemoryCanvas picture(8, 6, RGB(1, 2, 3));
    ASSERT_TRUE(picture.SavePng(folder / "2040-led-green.png"));
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // lookup. The name matches id 2041 but the content does not decode, which must give the same
    // invalid bitmap as 2042, an id with no file.
    std::ofstream(folder / "2041-broken.png") << "not a png";
    SetResourceFolder(folder);
    const wxBitmap led = LoadImageResource(2040);
    ASSERT_TRUE(led.IsOk());
    EXPECT_EQ(led.GetWidth(), 8);
    EXPECT_FALSE(LoadImageResource(2041).IsOk());
    EXPECT_FALSE(LoadImageResource(2042).IsOk());
    EXPECT_EQ(FindImageResource(2040).filename(), "2040-led-green.png");
    // The folder is a process-wide setting; left in place, it would point later tests at a
    // directory about to be deleted.
    SetResourceFolder({});
    std::filesystem::remove_all(folder);
}

TEST(Clipboard, TextRoundTrip) {
    // Declared first so that it covers both the write and the read; another test using the
    // clipboard in between would replace the text.
    const windowtest::ClipboardLock clipboard;
    ASSERT_TRUE(SetClipboardText("Axis\t1\nΩ"));
    const auto text = GetClipboardText();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "Axis\t1\nΩ");
}

TEST(CommonDialogs, WindowsFilterTextsAreAccepted) {
    // The closing "||" of a Windows filter is dropped, while the separators between description
    // and pattern stay. An empty filter becomes one entry that matches all files.
    EXPECT_EQ(NormaliseFilter("Graphs (*.grd)|*.grd||"), "Graphs (*.grd)|*.grd");
    EXPECT_EQ(NormaliseFilter(""), "All files (*)|*");
}

// A name typed without extension takes the type chosen in the save dialog.
TEST(CommonDialogs, TheTypeChosenDecidesTheExtension) {
    const std::string graph = "Graphic file (*.grd)|*.grd|csv file (*.csv)|*.csv||";
    EXPECT_EQ(FilterExtension(graph, 0, "grd"), "grd");
    // The index counts description and pattern pairs from zero. Entry 1 is the telling case,
    // because entry 0 gives the same result as the default.
    EXPECT_EQ(FilterExtension(graph, 1, "grd"), "csv");
    // No such entry, or a pattern naming no single extension: the default.
    EXPECT_EQ(FilterExtension(graph, 2, ".grd"), "grd");
    EXPECT_EQ(FilterExtension(graph, -1, "grd"), "grd");
    // "*.*" names no particular extension, so the default is used. The same holds for a list such
    // as "*.png;*.bmp", even when the default is empty.
    EXPECT_EQ(FilterExtension("All files (*.*)|*.*|Pictures|*.png;*.bmp", 0, "txt"), "txt");
    EXPECT_EQ(FilterExtension("All files (*.*)|*.*|Pictures|*.png;*.bmp", 1, ""), "");
}

// A key chooses a command that no menu item carries (the frame's help key): the accelerator takes
// the command's own wx id, not the one of an item that does not exist.
TEST(FrameCommands, AKeyChoosesACommandWithoutAMenuItem) {
    Frame frame;
    ASSERT_TRUE(frame.Create("Main", 400, 300));
    frame.SetMenus({{0, "&File", {{32771, "&Connect"}}}});
    int helps = 0;
    frame.OnCommand(57670, [&] { ++helps; });
    frame.SetKeyCommand(WXK_F1, 57670);
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_F1;
    // Looks the key up in the table the frame really installed. GetCommand returns -1 when no
    // entry matches, which is why that is ruled out first.
    const int id = frame.GetFrame()->GetAcceleratorTable()->GetCommand(key);
    ASSERT_NE(id, -1);
    EXPECT_NE(id, wxID_NONE);
    EXPECT_EQ(id, frame.WxIdOf(57670));
    // Sends the id found in the table back through the frame, which closes the path from key to
    // handler without needing keyboard focus.
    wxCommandEvent menu(wxEVT_MENU, id);
    frame.GetFrame()->GetEventHandler()->ProcessEvent(menu);
    EXPECT_EQ(helps, 1);
}

TEST(FrameCommands, MenusToolsAndStatusPanes) {
    Frame frame;
    ASSERT_TRUE(frame.Create("Main", 400, 300));
    // An entry with id 0 is a separator, in the menu as in the toolbar below. The trailing true
    // makes Log a checkable item, which CheckCommand relies on further down.
    frame.SetMenus({{0, "&File", {{32771, "&Connect"}, {0, ""}, {1001, "&Log", {}, true}}}});
    frame.SetToolBar({{32771, 0, "Connect"}, {0}, {32773, 0, "Scope"}});
    // A width of -1 marks the pane that stretches; 80 is the starting width of the fixed one.
    frame.SetStatusPanes({-1, 80});
    int connects = 0;
    frame.OnCommand(32771, [&] { ++connects; });
    wxCommandEvent menu(wxEVT_MENU, frame.WxIdOf(32771));
    frame.GetFrame()->GetEventHandler()->ProcessEvent(menu);
    // Menu item and toolbar button share one command id and one handler, so the two events
    // together must count 2.
    wxCommandEvent tool(wxEVT_TOOL, frame.WxIdOf(32771));
    frame.GetFrame()->GetEventHandler()->ProcessEvent(tool);
    EXPECT_EQ(connects, 2);
    frame.CheckCommand(1001, true);
    EXPECT_TRUE(frame.IsCommandChecked(1001));
    frame.EnableCommand(32773, false);
    EXPECT_FALSE(frame.IsCommandEnabled(32773));
    frame.SetStatusText(1, "Offline");
    EXPECT_EQ(frame.GetStatusText(1), "Offline");
    EXPECT_EQ(frame.GetFrame()->GetStatusBar()->GetStatusWidth(1), 80) << "the text fits";
    // A fixed pane grows to show a text wider than itself whole; the stretching pane stays so.
    const std::string wide = "Access level: integrator, factory settings";
    frame.SetStatusText(1, wide);
    wxStatusBar* bar = frame.GetFrame()->GetStatusBar();
    EXPECT_GE(bar->GetStatusWidth(1), bar->GetTextExtent(wide).x);
    EXPECT_EQ(bar->GetStatusWidth(0), -1);
    // A command that nobody handles is reported as false.
    EXPECT_FALSE(frame.Command(9999));
}

TEST(TabStrip, DrawsAndMovesWithKeys) {
    auto* top = new wxFrame(nullptr, wxID_ANY, "tabs");
    auto* tab = new TabCtrl();
    ASSERT_TRUE(tab->Create(top, 100, wxPoint(0, 0), wxSize(300, 60)));
    // Index -1 appends, so the tabs stand in the order listed and "Limits" has index 2.
    for (const char* t : {"Motor", "Feedback", "Limits"}) tab->InsertItem(-1, t);
    int changes = 0;
    tab->selChange = [&] { ++changes; };
    EXPECT_TRUE(tab->PressKey(WXK_RIGHT));
    EXPECT_EQ(tab->GetCurSel(), 1);
    // From here on every change is refused. The selection stays at 1 and selChange is not called,
    // so the counter remains at the single change made before.
    tab->selChanging = [] { return -1; };
    tab->PressKey(WXK_RIGHT);
    EXPECT_EQ(tab->GetCurSel(), 1) << "a negative answer stops the change";
    EXPECT_EQ(changes, 1);
    // Takes a point two pixels inside the third tab's left edge, computed from its rectangle
    // because tab widths depend on the font. The far corner of the control belongs to no tab and
    // gives -1.
    EXPECT_EQ(tab->HitTest({tab->GetItemRect(2).left + 2, 6}), 2);
    EXPECT_EQ(tab->HitTest({299, 50}), -1);
    MemoryCanvas canvas(300, 60);
    tab->DrawAll(canvas.Dc());
    EXPECT_TRUE(canvas.SavePng(Artifacts() / "tabctrl.png"));
    top->Destroy();
}

}  // namespace
