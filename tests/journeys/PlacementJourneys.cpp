// Where the oscilloscope's three windows open on the smallest screens a user works on: each wholly
// on the screen, and every button of each one where the user can click it, under none of the
// others; for the oscilloscope and for the tuning pages.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "app/MainDlgStatus.h"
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
        for (const char* window : {kSheet, kScreen, kTrigger}) ASSERT_TRUE(WaitForWindow(window, kLong));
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
            ASSERT_TRUE(WaitFor(inside, kLong, std::string(window) + " wholly on the screen"))
                << (place ? std::to_string((*place)[0]) + ", " + std::to_string((*place)[1]) + " " +
                                std::to_string((*place)[2]) + "x" + std::to_string((*place)[3])
                          : "not shown");
        }
        for (const std::string& tab : tabs) {
            ASSERT_TRUE(Tab(kSheet, tab));
            // Once the windows have settled: a desktop may take a window before it has its size.
            std::vector<std::string> unreachable;
            const auto reachable = [&] {
                unreachable = UnreachableButtons({kSheet, kScreen, kTrigger});
                return unreachable.empty();
            };
            EXPECT_TRUE(WaitFor(reachable, kLong, "every button within reach on " + tab))
                << ::testing::PrintToString(unreachable);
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

// The program on a desktop whose window manager frames, places and activates its windows, as a
// user's does: such a manager places a window by a rule of its own unless the program places it
// once the manager has taken it, and it may take a dialog before the dialog's owner.
class Desktop : public OscPlacement {
  protected:
    bool OnTheScreen(const std::string& title) {
        const auto [width, height] = ScreenSize();
        return WaitFor(
            [&] {
                const auto place = WindowPlace(title);
                if (!place) return false;
                const auto [x, y, w, h] = *place;
                return x >= 0 && y >= 0 && x + w <= width && y + h <= height;
            },
            kLong, "'" + title + "' wholly on the screen");
    }
    // Centred on the other window (to a pixel: halves are rounded).
    bool CentredOn(const std::string& title, const std::string& owner) {
        return WaitFor(
            [&] {
                const auto place = WindowPlace(title);
                const auto around = WindowPlace(owner);
                if (!place || !around) return false;
                const auto [x, y, w, h] = *place;
                const auto [ox, oy, ow, oh] = *around;
                return std::abs((2 * x + w) - (2 * ox + ow)) <= 2 &&
                       std::abs((2 * y + h) - (2 * oy + oh)) <= 2;
            },
            kLong, "'" + title + "' centred on '" + owner + "'");
    }
    // On top of every other window of the program and taking the keyboard.
    bool InFrontAndActive(const std::string& title) {
        return WaitFor(
            [&] {
                const std::vector<std::string> stacked = StackedWindows();
                return !stacked.empty() && stacked.front().find(title) != std::string::npos &&
                       ActiveWindow().find(title) != std::string::npos;
            },
            kLong, "'" + title + "' in front and active");
    }

    // The first start: the main frame where the program puts it on a first start (100, 100), the
    // connect dialog centred on it, in front of it and taking the keyboard; both on the screen.
    void FirstStart() {
        ASSERT_TRUE(WaitForWindow("Device connection", kLong));
        EXPECT_TRUE(FrameAt(100, 100));
        EXPECT_TRUE(OnTheScreen(""));
        EXPECT_TRUE(OnTheScreen("Device connection"));
        EXPECT_TRUE(CentredOn("Device connection", ""));
        EXPECT_TRUE(InFrontAndActive("Device connection"));
        ASSERT_TRUE(ConnectOverTcp());
        EXPECT_TRUE(OnTheScreen(""));
    }

    bool FrameAt(int x, int y) {
        std::optional<std::array<int, 4>> frame;
        const bool there = WaitFor(
            [&] {
                frame = WindowPlace("");
                return frame && (*frame)[0] == x && (*frame)[1] == y;
            },
            kLong, "the main frame at " + std::to_string(x) + ", " + std::to_string(y));
        if (!there && frame) ADD_FAILURE() << "it is at " << (*frame)[0] << ", " << (*frame)[1];
        return there;
    }

    // The oscilloscope's three windows with every page of the tuning sheet: each on the screen and
    // every button where the user can click it; a question the sheet asks opens in front of it.
    void Oscilloscope() {
        OpenAndLook({"Tools", "Tuning..."}, kTabs);
        if (HasFatalFailure()) return;
        const char* question = "Save all parameters in permanent memory.";
        ASSERT_TRUE(Click(kSheet, "Save all parameters"));
        ASSERT_TRUE(WaitForPrompt(kSheet, "Parameters", question));
        EXPECT_TRUE(InFrontAndActive("Parameters"));
        ASSERT_TRUE(AnswerPrompt(kSheet, "Parameters", question, "No"));
    }

    // The drive setup sheet: on the screen, in front, on every page every button where the user
    // can click it (and no complaint of the toolkit as the pages are laid out).
    void DriveSetup() {
        ASSERT_TRUE(ConnectOverTcp());
        ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
        ASSERT_TRUE(WaitForWindow("Drive Setup", kLong));
        EXPECT_TRUE(OnTheScreen("Drive Setup"));
        EXPECT_TRUE(InFrontAndActive("Drive Setup"));
        for (const std::string& tab : Tabs("Drive Setup")) {
            ASSERT_TRUE(Tab("Drive Setup", tab));
            EXPECT_EQ(UnreachableButtons({"Drive Setup"}), std::vector<std::string>{}) << tab;
        }
        Picture("drive setup");
    }
};

namespace {

JourneyOptions OnADesktop(int width, int height) {
    JourneyOptions options = OnScreen(width, height);
    options.windowManager = true;
    return options;
}

}  // namespace

#define DESKTOP(name, width, height)                                                                     \
    static const ::journey::RegisterOptions desktop_##name("Desktop." #name, OnADesktop(width, height)); \
    TEST_F(Desktop, name)

DESKTOP(TheFirstStartOnA1600By1000Screen, 1600, 1000) {
    FirstStart();
}
DESKTOP(TheFirstStartOnA1280By1024Screen, 1280, 1024) {
    FirstStart();
}
DESKTOP(TheOscilloscopeOnA1600By1000Screen, 1600, 1000) {
    Oscilloscope();
}
DESKTOP(TheOscilloscopeOnA1280By1024Screen, 1280, 1024) {
    Oscilloscope();
}
DESKTOP(TheDriveSetupSheetOnA1600By1000Screen, 1600, 1000) {
    DriveSetup();
}
DESKTOP(TheDriveSetupSheetOnA1280By1024Screen, 1280, 1024) {
    DriveSetup();
}

// The place the user left the main frame at (the whole frame on the screen) is where it opens at
// the next start, the connect dialog centred on it and in front.
DESKTOP(TheMainFrameOpensWhereTheUserLeftIt, 1600, 1000) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(MoveWindow("", 180, 60));
    ASSERT_TRUE(FrameAt(180, 60));
    ASSERT_TRUE(RestartProgram([&] { return Menu({"File", "Exit"}); }));
    ASSERT_TRUE(WaitForWindow("Device connection", kLong));
    EXPECT_TRUE(FrameAt(180, 60));
    EXPECT_TRUE(CentredOn("Device connection", ""));
    EXPECT_TRUE(InFrontAndActive("Device connection"));
}

// Started online from the command line, as a user starts it on a desktop: the connection builds
// the drive's toolbar, status texts and pages once the desktop has given the frame its size (built
// in a frame of a pixel or two, they gave the toolkit negative sizes, and the frame stayed too
// small for the page). Connected to the drive, no complaint of the toolkit, the frame where a
// first start puts it and as large as a connection through the dialog makes it.
class StartedOnline : public Desktop {
  protected:
    void Connected() {
        ASSERT_TRUE(WaitForMainPage(kLong));
        EXPECT_TRUE(WaitForText(
            "", app::IDC_MAIN_STATE, [](const std::string& t) { return !t.empty(); }, kLong,
            "the drive state"));
        for (const ShownWindow& window : Windows())
            EXPECT_EQ(window.title.find("Device connection"), std::string::npos) << "asked how to connect";
        EXPECT_TRUE(OnTheScreen(""));
        // The frame large enough for the page: nothing of it cut off or under the output bar.
        for (int id :
             {app::IDC_MAIN_STATE, app::IDC_MAIN_PLC, app::IDC_MAIN_SHOW_ERRORS, app::IDC_MAIN_FAULT_LED,
              app::IDC_MAIN_ENABLE_BUTTON, app::IDC_MAIN_IDENTITY, app::IDC_MAIN_IDENTITY_FILE})
            EXPECT_TRUE(WaitFor([&] { return WhollyVisible("", id); }, kLong,
                                "control " + std::to_string(id) + " whole"));
    }

    // Started online at the first start; then started again with the stored place ignored and
    // connected through the dialog: the frame has the same size both times.
    void AsLargeAsThroughTheDialog() {
        Connected();
        if (HasFatalFailure()) return;
        EXPECT_TRUE(FrameAt(100, 100));
        const std::pair<int, int> online = FrameSize();
        Picture("started online");
        ASSERT_TRUE(RestartProgram({"resetgui"}, [&] { return Menu({"File", "Exit"}); }));
        ASSERT_TRUE(ConnectOverSerial());
        std::pair<int, int> throughTheDialog;
        EXPECT_TRUE(WaitFor(
            [&] {
                throughTheDialog = FrameSize();
                return throughTheDialog == online;
            },
            kLong, "the frame as large as when started online"))
            << "started online " << online.first << "x" << online.second << ", through the dialog "
            << throughTheDialog.first << "x" << throughTheDialog.second;
    }
};

namespace {

JourneyOptions StartedWith(int width, int height, std::vector<std::string> arguments) {
    JourneyOptions options = OnADesktop(width, height);
    options.programArgs = std::move(arguments);
    return options;
}

}  // namespace

#define STARTED_ONLINE(name, options)                                                       \
    static const ::journey::RegisterOptions online_##name("StartedOnline." #name, options); \
    TEST_F(StartedOnline, name)

STARTED_ONLINE(OnA1600By1000Screen, StartedWith(1600, 1000, {"goonline=SIM0:node=1"})) {
    AsLargeAsThroughTheDialog();
}
STARTED_ONLINE(OnA1280By1024Screen, StartedWith(1280, 1024, {"goonline=SIM0:node=1"})) {
    AsLargeAsThroughTheDialog();
}
// With the other switches a user starts with: the level, the debug mode, the stored places reset.
STARTED_ONLINE(WithTheUsersSwitches,
               StartedWith(1600, 1000, {"user=factory", "debug", "resetgui", "goonline=SIM0:node=1"})) {
    AsLargeAsThroughTheDialog();
}

// A stored frame too small for the page (an earlier version's page was smaller) grows to show it.
static const ::journey::RegisterOptions online_kept_small("StartedOnline.InAFrameKeptTooSmall", [] {
    JourneyOptions options = StartedWith(1280, 1024, {"goonline=SIM0:node=1"});
    options.settingsFiles = {{"registry",
                              "[SOFTWARE\\Varno\\Tunova\\Aspect]\nX=dword:0x00000064\nY=dword:0x00000064\n"
                              "Width=dword:0x0000042A\nHeight=dword:0x00000361\nShowCmd=dword:0x00000001\n"}};
    return options;
}());
TEST_F(StartedOnline, InAFrameKeptTooSmall) {
    Connected();
    Picture("started online in a frame kept too small");
}

// A frame the user left maximised opens maximised, connected; at the exit the place it returns to
// is stored, not the passing size the toolkit gave the frame before the desktop took it.
static const ::journey::RegisterOptions online_maximised("StartedOnline.Maximised", [] {
    JourneyOptions options = StartedWith(1600, 1000, {"goonline=SIM0:node=1"});
    options.settingsFiles = {{"registry",
                              "[SOFTWARE\\Varno\\Tunova\\Aspect]\nX=dword:0x00000078\nY=dword:0x00000050\n"
                              "Width=dword:0x0000044C\nHeight=dword:0x00000320\nShowCmd=dword:0x00000003\n"}};
    return options;
}());
TEST_F(StartedOnline, Maximised) {
    Connected();
    if (HasFatalFailure()) return;
    EXPECT_EQ(FrameSize(), ScreenSize());
    Picture("started online maximised");
    ASSERT_TRUE(RestartProgram({}, [&] { return Menu({"File", "Exit"}); }));
    std::ifstream file(world().SettingsFolder() / "registry");
    const std::string stored{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    for (const char* value : {"X=dword:0x00000078", "Y=dword:0x00000050", "Width=dword:0x0000044C",
                              "Height=dword:0x00000320", "ShowCmd=dword:0x00000003"})
        EXPECT_NE(stored.find(value), std::string::npos) << value << " in\n" << stored;
}

// Places an earlier session stored on this screen are where the three windows open.
static const ::journey::RegisterOptions desktop_stored("Desktop.StoredPlacesOnThisScreenAreUsed", [] {
    JourneyOptions options = OnADesktop(1600, 1000);
    options.settingsFiles = {{"Tunova.ini",
                              "<TunovaIniFile><MAIN FileVersion=\"9\"/><CONNECTION/><OSCILLOSCOPE>"
                              "<Panes PosX=\"10\" PosY=\"20\"/><Osc PosX=\"1205\" PosY=\"440\" "
                              "Width=\"395\" Height=\"540\"/><TRIGGER PosX=\"1220\" PosY=\"5\"/>"
                              "</OSCILLOSCOPE><READ_WRITE_VOCABULARY/></TunovaIniFile>"}};
    return options;
}());
TEST_F(Desktop, StoredPlacesOnThisScreenAreUsed) {
    OpenAndLook({"Tools", "Oscilloscope..."}, {"Channels"});
    const std::vector<std::tuple<std::string, int, int>> stored = {
        {kSheet, 10, 20}, {kScreen, 1205, 440}, {kTrigger, 1220, 5}};
    for (const auto& [title, x, y] : stored)
        EXPECT_TRUE(WaitFor(
            [&] {
                const auto place = WindowPlace(title);
                return place && (*place)[0] == x && (*place)[1] == y;
            },
            kLong, title + " where it was stored"));
}
