// How the windows a user works in most lie on the smallest screen we support (1280 x 1024): the
// main page as it opens, the drive setup sheet beside the main window's bars, and the
// oscilloscope's buttons in both its modes.
#include <wx/app.h>
#include <wx/frame.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "app/MainDlgStatus.h"
#include "scope/OscPanes.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

JourneyOptions LayoutScreen(const std::string& description) {
    JourneyOptions options;
    options.screen = {1280, 1024};
    options.description = description;
    return options;
}

// Where the main window's client area begins on the screen: under its menu bar and toolbar.
int MainWindowBarsEnd() {
    auto* frame = dynamic_cast<wxFrame*>(wxTheApp->GetTopWindow());
    return frame != nullptr ? frame->ClientToScreen(wxPoint(0, 0)).y : -1;
}

}  // namespace

class Layout : public Journey {};

// The main page as it opens: "Loop type:" names the drive's loop type, and no field takes the
// keyboard (a read-only field with the focus shows a caret as if it could be typed in).
#define MAIN_PAGE(name, description, loop)                                                             \
    static const ::journey::RegisterOptions layout_##name("Layout." #name, LayoutScreen(description)); \
    TEST_F(Layout, name) {                                                                             \
        ASSERT_TRUE(ConnectOverSerial());                                                              \
        EXPECT_TRUE(WaitForText(                                                                       \
            "", app::IDC_MAIN_LOOP_VALUE, [](const std::string& t) { return t == loop; }, kLong,       \
            "the loop type"));                                                                         \
        const std::optional<std::pair<int, std::string>> focus = Focused("");                          \
        EXPECT_TRUE(!focus || focus->second.find("edit") == std::string::npos)                         \
            << "control " << focus->first << " (" << focus->second << ") takes the keyboard";          \
        Picture("main page");                                                                          \
    }

MAIN_PAGE(TheServoDrivesMainPageNamesItsLoopTypeAndFocusesNoField, "1234_2_3_1.xml", "Servo mode")
MAIN_PAGE(TheStepperDrivesMainPageNamesItsLoopTypeAndFocusesNoField, "1238_2_3_1.xml", "Servo mode")

// The drive setup sheet opens under the main window's menu bar and toolbar, which stay in view as
// far as the screen has room under them.
static const ::journey::RegisterOptions layout_setup(
    "Layout.TheDriveSetupSheetLeavesTheMainWindowsBarsInView", LayoutScreen("1234_2_3_1.xml"));
TEST_F(Layout, TheDriveSetupSheetLeavesTheMainWindowsBarsInView) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow("Drive Setup", kLong));
    const int bars = OnGui([] { return MainWindowBarsEnd(); });
    std::optional<std::array<int, 4>> place;
    EXPECT_TRUE(WaitFor(
        [&] {
            place = WindowPlace("Drive Setup");
            // As low as the screen allows: a sheet too tall for the room under them rises.
            return place && (*place)[1] >= std::min(bars, 1024 - (*place)[3]) &&
                   (*place)[1] + (*place)[3] <= 1024;
        },
        kLong, "the sheet under the bars and on the screen"))
        << "the bars end at " << bars << "; the sheet at "
        << (place ? std::to_string((*place)[1]) + " (" + std::to_string((*place)[3]) + " tall)" : "nowhere");
    Picture("drive setup under the bars");
}

// The oscilloscope's mode button reads what it does in both modes, whole.
static const ::journey::RegisterOptions layout_mode("Layout.TheOscilloscopesModeButtonIsLabelledInBothModes",
                                                    LayoutScreen("1234_2_3_1.xml"));
TEST_F(Layout, TheOscilloscopesModeButtonIsLabelledInBothModes) {
    using P = scope::CPP_OscPanes;
    constexpr const char* kSheet = "Oscilloscope - ";
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Tools", "Oscilloscope..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    EXPECT_EQ(Text(kSheet, P::IDC_VIEW_MODE), "Switch to view mode");
    EXPECT_TRUE(TextFits(kSheet, P::IDC_VIEW_MODE));
    // In view mode the button's label (and the channels' mode rows) once collapsed to a pixel.
    ASSERT_TRUE(Click(kSheet, "Switch to view mode"));
    EXPECT_TRUE(WaitForText(
        kSheet, P::IDC_VIEW_MODE, [](const std::string& t) { return t == "Switch to acquire mode"; }, kLong,
        "the button in view mode"));
    EXPECT_TRUE(WaitFor([&] { return TextFits(kSheet, P::IDC_VIEW_MODE); }, kLong, "the new label whole"));
    EXPECT_TRUE(TextsWhole(kSheet, "the view mode's texts whole"));
    Picture("view mode");
}
