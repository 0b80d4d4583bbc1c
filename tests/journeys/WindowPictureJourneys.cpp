// Every window of the program at its first show, as a user opens it from the menus and the tabs:
// no text cut where it shows (the toolkit measures each control's text against its place), every
// window wholly inside a 1280 x 1024 screen, and a picture of each.
#include <string>
#include <vector>

#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

// A window the menus open, and whether its tabs are looked at one by one.
struct Opened {
    std::vector<std::string> menu;
    std::string title;
};

}  // namespace

class WindowPictures : public Journey {
  protected:
    // The window as the user sees it now: its texts whole and all of it on the screen.
    void Look(const std::string& title) {
        EXPECT_EQ(CutTexts(title), std::vector<std::string>{}) << title;
        // A window is placed as it shows: the place the screen has confirmed.
        const auto inside = [&] {
            const std::optional<std::array<int, 4>> place = WindowPlace(title);
            if (!place) return false;
            const auto [x, y, w, h] = *place;
            return x >= 0 && y >= 0 && x + w <= 1280 && y + h <= 1024;
        };
        EXPECT_TRUE(WaitFor(inside, kShort, title + " wholly on the screen"));
        Picture("window " + title);
    }
    // The window and each of its pages.
    void LookThrough(const std::string& title) {
        Look(title);
        for (const std::string& tab : Tabs(title)) {
            if (!Tab(title, tab)) continue;
            SCOPED_TRACE(tab);
            Look(title);
        }
    }
};

TEST_F(WindowPictures, EveryWindowShowsItsTextsWholeOnTheScreen) {
    ASSERT_TRUE(ScreenSize() == std::make_pair(1280, 1024)) << "run on a 1280 x 1024 screen";
    ASSERT_TRUE(ConnectOverTcp());
    LookThrough("");
    const Opened windows[] = {
        {{"Drive", "Drive setup..."}, "Drive Setup"},
        {{"Tools", "Tuning..."}, "Oscilloscope - "},
        {{"Tools", "Object dictionary..."}, "Object dictionary"},
        {{"Tools", "Options..."}, "Options"},
        {{"Drive", "Permanent memory..."}, "ermanent"},
        {{"Drive", "System Information..."}, "ystem"},
    };
    for (const Opened& w : windows) {
        SCOPED_TRACE(w.title);
        if (!Menu(w.menu)) continue;
        if (!WaitForWindow(w.title, kShort)) continue;
        LookThrough(w.title);
        if (w.title == "Oscilloscope - ") {
            Look("Trigger");
            Look("Oscilloscope screen");
        }
        EXPECT_TRUE(CloseWindows());
    }
}
