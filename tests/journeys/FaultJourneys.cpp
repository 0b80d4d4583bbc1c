// A drive in fault: the main page shows it, the enable is refused until it is reset, "Show errors"
// names it, and its "Reset errors" clears it in the drive.
#include <algorithm>

#include "app/DlgDriveErrors.h"
#include "app/MainDlgStatus.h"
#include "drive/ui/MessageDialogs.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

constexpr uint32_t kRed = 0xDC0000;
constexpr uint32_t kGreen = 0x00A000;

bool Lists(const std::vector<std::string>& items, const std::string& text) {
    return std::any_of(items.begin(), items.end(),
                       [&](const std::string& item) { return item.find(text) != std::string::npos; });
}

}  // namespace

// Alarm bit 2 of the simulated drive: "Overvoltage".
JOURNEY_WITH(Faults, ShownByTheProgramAndResetInTheDrive, ({"--inject", "fault=2"})) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(WaitForDrive("statusword", IsFault));
    EXPECT_TRUE(WaitForText(
        "", app::IDC_MAIN_FAULT_LABEL, [](const std::string& t) { return t == "Fault: (0 - 1)"; }, kLong,
        "the fault counted on the main page"));
    EXPECT_TRUE(WaitFor([&] { return PictureColour("", app::IDC_MAIN_FAULT_LED) == kRed; }, kLong,
                        "the fault light red"));
    Picture("main page in fault");

    // No enable while the fault stands: the drive's controlword is left alone.
    const std::optional<int64_t> controlword = Drive("controlword");
    ASSERT_TRUE(Menu({"Drive", "Drive enable"}));
    EXPECT_TRUE(WaitForMessage("Reset alarms before continuing!"));
    EXPECT_TRUE(Answer("OK"));
    EXPECT_EQ(Drive("controlword"), controlword);
    EXPECT_TRUE(IsFault(Drive("statusword").value_or(0)));

    // "Show errors" names the fault; "Reset errors" clears it in the drive.
    ASSERT_TRUE(ClickId("", app::IDC_MAIN_SHOW_ERRORS));
    ASSERT_TRUE(WaitForWindow("Show errors"));
    EXPECT_TRUE(WaitFor([&] { return Lists(Items("Show errors", app::IDC_ERRORS_TREE), "Overvoltage"); },
                        kLong, "the fault in the error tree"));
    Picture("errors shown");
    ASSERT_TRUE(Click("Show errors", "Reset errors"));
    EXPECT_TRUE(WaitForDrive("DriveAlarm", [](int64_t alarm) { return alarm == 0; }));
    EXPECT_TRUE(WaitForDrive("statusword", IsSwitchOnDisabled));
    // Enabled at once, as a user who has just reset does: the fault just cleared is not met again.
    ASSERT_TRUE(Menu({"Drive", "Drive enable"}));
    EXPECT_TRUE(WaitForDrive("statusword", IsOperationEnabled));
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(WaitFor([&] { return !Lists(Items("Show errors", app::IDC_ERRORS_TREE), "Overvoltage"); },
                        kLong, "the fault gone from the error tree"));
    EXPECT_TRUE(Messages().empty());
    Picture("errors reset");
    ASSERT_TRUE(Click("Show errors", "Close"));
    ASSERT_TRUE(WaitForWindowGone("Show errors"));

    // The page follows.
    EXPECT_TRUE(WaitForText(
        "", app::IDC_MAIN_FAULT_LABEL, [](const std::string& t) { return t == "Fault:"; }, kLong,
        "no fault counted on the main page"));
    EXPECT_TRUE(WaitFor([&] { return PictureColour("", app::IDC_MAIN_FAULT_LED) != kRed; }, kLong,
                        "the fault light off"));
    EXPECT_TRUE(WaitFor([&] { return PictureColour("", app::IDC_MAIN_ENABLE_LED) == kGreen; }, kLong,
                        "the enable light green"));
}

// A reset the drive refuses is told in front of the errors window, under its title, as an error;
// the tree and the drive's alarm stay as they were.
JOURNEY_WITH(Faults, AResetTheDriveRefusesIsToldUnderTheWindowsTitle,
             ({"--inject", "fault=2", "--inject", "refuse-write=DriveWarning"})) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(WaitForDrive("statusword", IsFault));
    ASSERT_TRUE(ClickId("", app::IDC_MAIN_SHOW_ERRORS));
    ASSERT_TRUE(WaitForWindow("Show errors"));
    ASSERT_TRUE(WaitFor([&] { return Lists(Items("Show errors", app::IDC_ERRORS_TREE), "Overvoltage"); },
                        kLong, "the fault in the error tree"));
    ASSERT_TRUE(Click("Show errors", "Reset errors"));
    // The box bears the errors window's title: the innermost window of that title is the box.
    const auto boxes = [&] {
        std::vector<std::string> shown;
        for (const ShownWindow& w : Windows())
            if ((w.kind == "dialog" || w.kind == "message") && !w.busy)
                shown.push_back(w.title + " of " + w.owner);
        return shown;
    };
    ASSERT_TRUE(WaitFor([&] { return !boxes().empty(); }, kLong, "the reset's failure told"));
    EXPECT_EQ(boxes(), std::vector<std::string>{"Show errors of Show errors"});
    EXPECT_EQ(Text("Show errors", drive::ui::IDC_MSG_TEXT), "Reset write error (DriveWarning error)");
    Picture("reset refused");
    ASSERT_TRUE(Answer("OK"));
    EXPECT_TRUE(WaitFor([&] { return boxes().empty(); }, kLong, "the box answered"));
    EXPECT_TRUE(IsFault(Drive("statusword").value_or(0)));
    EXPECT_NE(Drive("DriveAlarm").value_or(0), 0);
    EXPECT_TRUE(Lists(Items("Show errors", app::IDC_ERRORS_TREE), "Overvoltage"));
}
