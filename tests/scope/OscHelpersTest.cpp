// The oscilloscope's window-free helpers: the placement of its three windows and the sheet's
// scroll state.
#include <gtest/gtest.h>

#include "scope/OscPlacement.h"
#include "scope/ScrollHelper.h"

using namespace scope;

TEST(OscPlacement, SavedPlacesOnTheDesktopAreTaken) {
    OscPlacementInput in;
    in.desktop = {0, 0, 1280, 1024};
    in.sheet = {100, 500, 600, 400};
    in.screen = {0, 0, 700, 350};
    in.trigger = {0, 0, 230, 300};
    in.savedSheetX = 10;
    in.savedSheetY = 400;
    in.savedScreenX = 10;
    in.savedScreenY = 20;
    in.savedScreenWidth = 640;
    in.savedScreenHeight = 300;
    in.savedTriggerX = 700;
    in.savedTriggerY = 400;
    const OscPlacement out = PlaceOscWindows(in);
    EXPECT_TRUE(out.fromSaved);
    EXPECT_EQ(out.sheet.x, 10);
    EXPECT_EQ(out.sheet.y, 400);
    EXPECT_EQ(out.sheet.width, 600);  // its own size kept
    EXPECT_EQ(out.screen.width, 640);
    EXPECT_EQ(out.trigger.x, 700);
}

TEST(OscPlacement, PlacesOffTheDesktopGiveTheDefaultLayout) {
    OscPlacementInput in;
    in.desktop = {0, 0, 1280, 1024};
    in.sheet = {100, 500, 600, 400};
    in.screen = {0, 0, 700, 350};
    in.trigger = {0, 0, 230, 300};
    struct Row {
        int sheetX, sheetY, screenX, screenY, triggerX, triggerY;
    } rows[] = {
        {-1000, -1000, -1000, -1000, -1000, -1000},  // never saved
        {10, 400, 1231, 20, 700, 400},               // screen beyond the right edge
        {10, 400, 10, 985, 700, 400},                // screen below the bottom
        {10, 400, 10, 20, 700, 975},                 // trigger below the bottom
        {-501, 400, 10, 20, 700, 400},               // sheet beyond the left edge
    };
    for (const Row& r : rows) {
        in.savedSheetX = r.sheetX;
        in.savedSheetY = r.sheetY;
        in.savedScreenX = r.screenX;
        in.savedScreenY = r.screenY;
        in.savedTriggerX = r.triggerX;
        in.savedTriggerY = r.triggerY;
        const OscPlacement out = PlaceOscWindows(in);
        EXPECT_FALSE(out.fromSaved) << r.sheetX << " " << r.screenX << " " << r.screenY << " " << r.triggerY;
        // The screen above the sheet at its left edge, the trigger beside it.
        EXPECT_EQ(out.screen.x, 100);
        EXPECT_EQ(out.screen.y, 150);
        EXPECT_EQ(out.sheet.y, 500);
        EXPECT_EQ(out.trigger.x, 701);
        EXPECT_EQ(out.trigger.y, 500);
    }
}

TEST(OscPlacement, TheDefaultLayoutStaysOnTheDesktop) {
    OscPlacementInput in;
    in.desktop = {0, 0, 1000, 800};
    in.sheet = {500, 200, 600, 400};
    in.screen = {0, 0, 700, 350};
    in.trigger = {0, 0, 230, 300};
    const OscPlacement out = PlaceOscWindows(in);
    // No room above: the screen at the top, the sheet under it.
    EXPECT_EQ(out.screen.y, 0);
    EXPECT_EQ(out.sheet.y, 351);
    // No room on the right: the trigger at the right edge, the sheet left of it.
    EXPECT_EQ(out.trigger.x, 770);
    EXPECT_EQ(out.sheet.x, 1000 - 1 - 230 - 600);
}

namespace {

bool Inside(const OscBox& b, const OscBox& a) {
    return b.x >= a.x && b.y >= a.y && b.x + b.width <= a.x + a.width && b.y + b.height <= a.y + a.height;
}

bool Overlap(const OscBox& a, const OscBox& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

// Screens too small for the three windows as they come: each lies wholly on the screen, none covers
// another, and each keeps as much of its size as the screen allows.
TEST(OscPlacement, OnASmallScreenTheWindowsShareItUncovered) {
    struct Row {
        const char* what;
        OscBox desktop, sheet, screen, trigger;
        bool sheetWhole;  // the sheet keeps its height
    } rows[] = {
        {"1280 x 1024, the sheet opened at the origin",
         {0, 0, 1280, 1024},
         {0, 0, 1190, 855},
         {0, 0, 822, 504},
         {0, 0, 271, 400},
         false},
        {"1600 x 1000 beside a panel: a column beside the sheet",
         {0, 27, 1600, 973},
         {300, 400, 1190, 855},
         {0, 0, 822, 504},
         {0, 0, 271, 400},
         true},
        {"1600 x 1200: the screen window made lower",
         {0, 0, 1600, 1200},
         {0, 0, 1190, 855},
         {0, 0, 822, 504},
         {0, 0, 271, 400},
         true},
        {"a second display on the left",
         {-1280, 0, 1280, 1024},
         {-1200, 900, 1190, 855},
         {0, 0, 822, 504},
         {0, 0, 271, 400},
         false},
    };
    for (const Row& r : rows) {
        OscPlacementInput in;
        in.desktop = r.desktop;
        in.sheet = r.sheet;
        in.screen = r.screen;
        in.trigger = r.trigger;
        const OscPlacement out = PlaceOscWindows(in);
        for (const OscBox* box : {&out.sheet, &out.screen, &out.trigger})
            EXPECT_TRUE(Inside(*box, r.desktop)) << r.what;
        EXPECT_FALSE(Overlap(out.sheet, out.screen)) << r.what;
        EXPECT_FALSE(Overlap(out.sheet, out.trigger)) << r.what;
        EXPECT_FALSE(Overlap(out.screen, out.trigger)) << r.what;
        EXPECT_EQ(out.trigger.width, r.trigger.width) << r.what;
        EXPECT_EQ(out.trigger.height, r.trigger.height) << r.what;
        EXPECT_EQ(out.sheet.width, r.sheet.width) << r.what;
        EXPECT_GE(out.screen.height, kLowestScreenHeight) << r.what;
        if (r.sheetWhole) {
            EXPECT_EQ(out.sheet.height, r.sheet.height) << r.what;
        }
    }
}

// Places saved on a larger screen, or by a window dragged half off it, are pulled wholly onto it.
TEST(OscPlacement, SavedPlacesArePulledOntoTheScreen) {
    OscPlacementInput in;
    in.desktop = {0, 0, 1280, 1024};
    in.sheet = {0, 0, 600, 400};
    in.screen = {0, 0, 700, 350};
    in.trigger = {0, 0, 230, 300};
    in.savedSheetX = 1000;  // its right half beyond the edge
    in.savedSheetY = 900;
    in.savedScreenX = -150;
    in.savedScreenY = 10;
    in.savedScreenWidth = 1600;
    in.savedScreenHeight = 300;
    in.savedTriggerX = 1200;
    in.savedTriggerY = 960;
    const OscPlacement out = PlaceOscWindows(in);
    ASSERT_TRUE(out.fromSaved);
    for (const OscBox* box : {&out.sheet, &out.screen, &out.trigger}) EXPECT_TRUE(Inside(*box, in.desktop));
    EXPECT_EQ(out.sheet.x, 1280 - 600);
    EXPECT_EQ(out.sheet.y, 1024 - 400);
    EXPECT_EQ(out.screen.width, 1280);
    EXPECT_EQ(out.trigger.x, 1280 - 230);
}

TEST(ScrollHelper, AWindowLargerThanItsContentScrollsBackToTheOrigin) {
    CScrollHelper s;
    s.SetContentSize(800, 600);
    const CScrollHelper::Fit fit = s.FitToSize(900, 700, 30, 40);
    EXPECT_EQ(fit.horizontal.maximum, 0);
    EXPECT_EQ(fit.vertical.maximum, 0);
    EXPECT_EQ(fit.moveX, 30);
    EXPECT_EQ(fit.moveY, 40);
    EXPECT_EQ(s.ScrollY(), 0);
}

TEST(ScrollHelper, ShrinkingKeepsTheRelativePosition) {
    CScrollHelper s;
    s.SetContentSize(800, 1200);
    s.FitToSize(800, 600, 0, 0);
    EXPECT_EQ(s.OnVScroll(CScrollHelper::kThumbTrack, 200), 200);
    const CScrollHelper::Fit fit = s.FitToSize(800, 300, 0, 200);
    EXPECT_EQ(s.ScrollY(), 100);
    EXPECT_EQ(s.PageHeight(), 300);
    EXPECT_EQ(fit.vertical.maximum, 1199);
    EXPECT_EQ(fit.moveY, 100);
}

TEST(ScrollHelper, StepsStopAtTheEnds) {
    CScrollHelper s;
    s.SetContentSize(1000, 1000);
    s.FitToSize(400, 400, 0, 0);
    EXPECT_EQ(s.OnVScroll(CScrollHelper::kLineUp, 0), 0);
    EXPECT_EQ(s.OnVScroll(CScrollHelper::kLineDown, 0), 60);
    EXPECT_EQ(s.OnVScroll(CScrollHelper::kPageDown, 0), 400);
    EXPECT_EQ(s.OnVScroll(CScrollHelper::kPageDown, 0), 140);  // up to content - page
    EXPECT_EQ(s.OnVScroll(CScrollHelper::kLineDown, 0), 0);    // line down at the end
    EXPECT_EQ(s.OnVScroll(8, 0), 0);                           // other codes
    EXPECT_EQ(s.OnHScroll(CScrollHelper::kLineDown, 0), 60);
    EXPECT_EQ(s.OnHScroll(CScrollHelper::kThumbPosition, 5000), 540);
}

TEST(ScrollHelper, WheelNotchesBecomeLineSteps) {
    CScrollHelper s;
    s.SetContentSize(1000, 1000);
    s.FitToSize(400, 400, 0, 0);
    CScrollHelper::WheelSteps one = s.Wheel(-120, 3);
    EXPECT_EQ(one.code, CScrollHelper::kLineDown);
    EXPECT_EQ(one.count, 1);
    CScrollHelper::WheelSteps ten = s.Wheel(1200, 3);
    EXPECT_EQ(ten.code, CScrollHelper::kLineUp);
    EXPECT_EQ(ten.count, 10);
    CScrollHelper::WheelSteps page = s.Wheel(0, 0xFFFFFFFFu);
    EXPECT_EQ(page.code, CScrollHelper::kPageDown);
    CScrollHelper fits;
    fits.SetContentSize(100, 100);
    fits.FitToSize(400, 400, 0, 0);
    EXPECT_EQ(fits.Wheel(-120, 3).count, 0);
}
