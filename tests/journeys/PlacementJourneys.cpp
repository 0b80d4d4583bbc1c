// Where the oscilloscope's three windows open on the smallest screens a user works on: each wholly
// on the screen, and every button of each one where the user can click it, under none of the
// others; for the oscilloscope and for the tuning pages.
#include <string>
#include <vector>

#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

constexpr const char* kSheet = "Oscilloscope - ";
constexpr const char* kScreen = "Oscilloscope screen";
constexpr const char* kTrigger = "Trigger";

JourneyOptions OnScreen(int width, int height) {
    JourneyOptions options;
    options.screen = {width, height};
    return options;
}

}  // namespace

class OscPlacement : public Journey {
  protected:
    void OpenAndLook(const std::vector<std::string>& menu, const std::vector<std::string>& tabs) {
        ASSERT_TRUE(ConnectOverTcp());
        ASSERT_TRUE(Menu(menu));
        for (const char* window : {kSheet, kScreen, kTrigger}) ASSERT_TRUE(WaitForWindow(window, kShort));
        const auto [width, height] = ScreenSize();
        for (const char* window : {kSheet, kScreen, kTrigger}) {
            // Placed once all three are there: the place the screen has confirmed.
            std::optional<std::array<int, 4>> place;
            const auto inside = [&] {
                place = WindowPlace(window);
                if (!place) return false;
                const auto [x, y, w, h] = *place;
                return x >= 0 && y >= 0 && x + w <= width && y + h <= height;
            };
            ASSERT_TRUE(WaitFor(inside, kShort, std::string(window) + " wholly on the screen"));
        }
        for (const std::string& tab : tabs) {
            ASSERT_TRUE(Tab(kSheet, tab));
            EXPECT_EQ(UnreachableButtons({kSheet, kScreen, kTrigger}), std::vector<std::string>{}) << tab;
            Picture("placement " + tab);
        }
    }
};

#define OSC_PLACEMENT(name, width, height)                                             \
    static const ::journey::RegisterOptions placement_##name("OscPlacement." #name,    \
                                                             OnScreen(width, height)); \
    TEST_F(OscPlacement, name)

// The sheet with every page it may hold: the oscilloscope's and the tuning pages.
const std::vector<std::string> kTabs = {"Channels",    "Loops settings",    "Function generator",
                                        "Fast tuning", "Gains calculation", "Inertia estimator"};

OSC_PLACEMENT(OnA1280By1024Screen, 1280, 1024) {
    OpenAndLook({"Tools", "Tuning..."}, kTabs);
}

// A wider screen that is less tall: the same windows, on it whole and apart.
OSC_PLACEMENT(OnA1600By1000Screen, 1600, 1000) {
    OpenAndLook({"Tools", "Tuning..."}, kTabs);
}

// Places an earlier session stored on a larger screen (or a second one) are not on this one: the
// windows open on the screen all the same.
static const ::journey::RegisterOptions placement_stored(
    "OscPlacement.StoredPlacesOffThisScreenAreNotUsed", [] {
        JourneyOptions options = OnScreen(1280, 1024);
        options.settingsFiles = {{"Tunova.ini",
                                  "<TunovaIniFile><MAIN FileVersion=\"9\"/><CONNECTION/><OSCILLOSCOPE>"
                                  "<Panes PosX=\"2600\" PosY=\"1900\"/><Osc PosX=\"-3000\" PosY=\"1500\" "
                                  "Width=\"900\" Height=\"700\"/>"
                                  "<TRIGGER PosX=\"1270\" "
                                  "PosY=\"1020\"/></OSCILLOSCOPE><READ_WRITE_VOCABULARY/></TunovaIniFile>"}};
        return options;
    }());
TEST_F(OscPlacement, StoredPlacesOffThisScreenAreNotUsed) {
    OpenAndLook({"Tools", "Oscilloscope..."}, {"Channels"});
}
