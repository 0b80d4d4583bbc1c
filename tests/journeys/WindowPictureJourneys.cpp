// Every window of the program at its first show, as a user opens it from the menus and the tabs:
// no text cut where it shows (the toolkit measures each control's text against its place), every
// window wholly inside a 1280 x 1024 screen, and a picture of each.
#include <string>
#include <utility>
#include <vector>

#include "app/MainDlgStatus.h"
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
        // Measured once the window has given its controls their places: a page just shown (or its
        // panes, shown a moment after it) is mapped before the toolkit's next layout pass, and a
        // control not placed yet reads as 1 px wide. A text cut where it is placed stays cut.
        EXPECT_TRUE(TextsWhole(title, title + " texts whole"));
        // A window is placed as it shows: the place the screen has confirmed.
        const auto inside = [&] {
            const std::optional<std::array<int, 4>> place = WindowPlace(title);
            if (!place) return false;
            const auto [x, y, w, h] = *place;
            return x >= 0 && y >= 0 && x + w <= 1280 && y + h <= 1024;
        };
        EXPECT_TRUE(WaitFor(inside, kLong, title + " wholly on the screen"));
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
        if (!WaitForWindow(w.title, kLong)) continue;
        LookThrough(w.title);
        if (w.title == "Oscilloscope - ") {
            Look("Trigger");
            Look("Oscilloscope screen");
        }
        EXPECT_TRUE(CloseWindows());
    }
}

// The main page's I/O points: every name whole above its lamp, none over another name or over a
// lamp, on the smallest screens a user works on, with the names the drive has and with its longest
// ones (which wrap where the row has no room for them on one line).
namespace {

// A point given a function by the drive's own variable, and the name the page shows for it.
struct Function {
    int point;
    std::string variable;
    int code;
    std::string name;
};

}  // namespace

class IoNames : public Journey {
  protected:
    void Look(const std::vector<Function>& functions) {
        ASSERT_TRUE(ConnectOverTcp());
        for (const Function& f : functions) ASSERT_TRUE(drive().Write(f.variable, f.code)) << f.variable;
        // The drive's 12 points: inputs 0-7, outputs 8-11.
        std::vector<int> names;
        std::vector<int> lamps;
        for (int i = 0; i < 12; ++i) {
            names.push_back(i < 8 ? app::kInputLabelIds[i] : app::IDC_MAIN_OUT_LABEL_FIRST + i);
            lamps.push_back(i < 8 ? app::kInputLedIds[i] : app::kOutputButtonIds[i]);
        }
        const auto named = [&] {
            for (const int id : names)
                if (!IsShown("", id) || Text("", id).rfind("IN ", 0) == 0 ||
                    Text("", id).rfind("OUT ", 0) == 0)
                    return false;
            return true;
        };
        ASSERT_TRUE(WaitFor(named, kLong, "every point's function named"));
        for (const Function& f : functions)
            EXPECT_TRUE(WaitForText(
                "", names[f.point], [&](const std::string& t) { return t == f.name; }, kLong, f.variable));
        // The layout follows the names at its next pass.
        EXPECT_TRUE(WaitFor([&] { return CutTexts("").empty(); }, kLong, "every text whole"))
            << ::testing::PrintToString(CutTexts(""));
        // In view once the frame has its size.
        std::vector<std::string> hidden;
        const auto inView = [&] {
            hidden.clear();
            for (size_t a = 0; a < names.size(); ++a) {
                if (!WhollyVisible("", names[a])) hidden.push_back(Text("", names[a]));
                if (!WhollyVisible("", lamps[a])) hidden.push_back(Text("", names[a]) + "'s lamp");
            }
            return hidden.empty();
        };
        EXPECT_TRUE(WaitFor(inView, kLong, "every name and lamp in view"))
            << ::testing::PrintToString(hidden);
        for (size_t a = 0; a < names.size(); ++a) {
            const std::string name = Text("", names[a]);
            for (size_t b = 0; b < names.size(); ++b) {
                if (b != a) {
                    EXPECT_TRUE(Apart("", names[a], names[b])) << name << " / " << Text("", names[b]);
                }
                EXPECT_TRUE(Apart("", names[a], lamps[b])) << name << " / the lamp of point " << b;
            }
        }
        Picture("main page");
    }
};

namespace {

JourneyOptions Screen(int width, int height, const std::string& description) {
    JourneyOptions options;
    options.screen = {width, height};
    options.description = description;
    return options;
}

// The longest names a point can have: the limit switches on the inputs, "General purpose" on
// the outputs.
const std::vector<Function> kLongest = [] {
    std::vector<Function> all;
    for (int i = 0; i < 8; ++i)
        all.push_back({i, "DigitalInput" + std::to_string(i) + "Function", 2 + i % 2,
                       i % 2 == 0 ? "Positive limit switch" : "Negative limit switch"});
    for (int i = 0; i < 4; ++i)
        all.push_back({8 + i, "DigitalOutput" + std::to_string(i) + "Function", 1, "General purpose"});
    return all;
}();

}  // namespace

#define IO_NAMES(name, width, height, description, functions)                                    \
    static const ::journey::RegisterOptions io_names_##name("IoNames." #name,                    \
                                                            Screen(width, height, description)); \
    TEST_F(IoNames, name) {                                                                      \
        Look(functions);                                                                         \
    }

IO_NAMES(AsTheDriveHasThemOnA1280By1024Screen, 1280, 1024, "1234_2_3_1.xml", {})
IO_NAMES(AsTheDriveHasThemOnA1600By1000Screen, 1600, 1000, "1234_2_3_1.xml", {})
IO_NAMES(TheLongestOnA1280By1024Screen, 1280, 1024, "1234_2_3_1.xml", kLongest)
IO_NAMES(TheLongestOnA1600By1000Screen, 1600, 1000, "1234_2_3_1.xml", kLongest)
IO_NAMES(TheLongestOfTheSecondServoDriveOnA1280By1024Screen, 1280, 1024, "2345_1_0_0.xml", kLongest)
