// Drive -> Drive setup... as a user walks it: the sheet opens on the pages of the connected drive,
// a change locks it until Write or Cancel, Write reaches the drive (its write log), Help shows the
// page's topic, and closing after a write asks to save the parameters.
#include <algorithm>
#include <string>
#include <vector>

#include "setup/AnalogInputSmPage.h"
#include "setup/DriveSetupSheet.h"
#include "setup/ErrorConfigurationPage.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

constexpr const char* kSheet = "Drive Setup";

std::vector<DriveWrite> Since(const std::vector<DriveWrite>& all, size_t from) {
    return std::vector<DriveWrite>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
}

}  // namespace

JOURNEY(DriveSetup, TheMenuOpensTheSheetOnceAndCloseEndsIt) {
    ASSERT_TRUE(ConnectOverSerial());
    EXPECT_EQ(MenuItem({"Drive", "Drive setup..."}), ItemState::Enabled);
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kShort));
    // The title names the connection after the sheet's own name.
    std::string title;
    for (const ShownWindow& w : Windows())
        if (w.title.find(kSheet) == 0) title = w.title;
    EXPECT_EQ(title.rfind("Drive Setup - ", 0), 0u) << title;
    // The simulated drive's tabs: every one opens.
    EXPECT_TRUE(IsShown(kSheet, setup::IDC_AISM_REF_LEVEL));
    Picture("analog_input");
    ASSERT_TRUE(Tab(kSheet, "Errors"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_ERRORS_GRID); }, kShort, "the errors page"));
    Picture("errors");
    ASSERT_TRUE(Tab(kSheet, "Analog input"));
    EXPECT_TRUE(
        WaitFor([&] { return IsShown(kSheet, setup::IDC_AISM_REF_LEVEL); }, kShort, "the analog page"));
    EXPECT_FALSE(IsShown(kSheet, setup::IDC_SETUP_WRITE));
    EXPECT_TRUE(IsEnabled(kSheet, setup::IDC_SETUP_SAVE_ALL));
    // A second command shows the same sheet.
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    size_t sheets = 0;
    for (const ShownWindow& w : Windows()) sheets += w.title.find(kSheet) == 0 ? 1 : 0;
    EXPECT_EQ(sheets, 1u);
    Picture("drive_setup_open");
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kShort));
    // Closed without a write: nothing to save is asked.
    EXPECT_TRUE(Messages().empty());
}

JOURNEY(DriveSetup, HelpShowsThePagesTopic) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kShort));
    size_t before = Browsed().size();
    ASSERT_TRUE(MouseClick(kSheet, "Help"));
    EXPECT_TRUE(WaitForBrowsed("/Tunova/ID_PAR_PAG_AnalogInput.html", before, kShort));
    ASSERT_TRUE(Tab(kSheet, "Errors"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_ERRORS_GRID); }, kShort, "the errors page"));
    before = Browsed().size();
    ASSERT_TRUE(MouseClick(kSheet, "Help"));
    EXPECT_TRUE(WaitForBrowsed("/Tunova/ID_PAR_PAG_Errors.html", before, kShort));
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kShort));
}

JOURNEY(DriveSetup, TheFaultReactionIsWrittenAndCancelWritesNothing) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kShort));
    ASSERT_TRUE(Tab(kSheet, "Errors"));
    // The drive's reaction shows once read.
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_ERRORS_REACTION, [](const std::string& t) { return !t.empty(); }, kShort,
        "the drive's fault reaction"));
    // Cancel: the edit goes, nothing reaches the drive.
    size_t before = DriveWrites().size();
    ASSERT_TRUE(Choose(kSheet, setup::IDC_ERRORS_REACTION, "Slow down on current limit"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kShort, "Write shown"));
    EXPECT_FALSE(IsEnabled(kSheet, setup::IDC_SETUP_SAVE_ALL));
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kShort, "Write gone"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());
    // Locked no more: the other tab opens again.
    ASSERT_TRUE(Tab(kSheet, "Analog input"));
    EXPECT_TRUE(
        WaitFor([&] { return IsShown(kSheet, setup::IDC_AISM_REF_LEVEL); }, kShort, "the analog page"));
    ASSERT_TRUE(Tab(kSheet, "Errors"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_ERRORS_GRID); }, kShort, "the errors page"));

    before = DriveWrites().size();
    ASSERT_TRUE(Choose(kSheet, setup::IDC_ERRORS_REACTION, "Slow down on current limit"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kShort, "Write shown"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForDriveWrites(before + 1, kShort));
    const std::vector<DriveWrite> written = Since(DriveWrites(), before);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].name, "DriveAlarmFaultReactionOptCode");
    EXPECT_EQ(written[0].value, "3");
    EXPECT_EQ(written[0].result, "ok");
    EXPECT_EQ(Drive("DriveAlarmFaultReactionOptCode"), 3);
    EXPECT_TRUE(
        WaitFor([&] { return IsEnabled(kSheet, setup::IDC_SETUP_SAVE_ALL); }, kShort, "Save all again"));
}

JOURNEY(DriveSetup, ClosingAfterAWriteAsksToSave) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kShort));
    ASSERT_TRUE(Tab(kSheet, "Errors"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_ERRORS_REACTION, [](const std::string& t) { return !t.empty(); }, kShort,
        "the drive's fault reaction"));
    ASSERT_TRUE(Choose(kSheet, setup::IDC_ERRORS_REACTION, "Slow down on quick stop ramp"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kShort, "Write shown"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    EXPECT_TRUE(WaitForDrive(
        "DriveAlarmFaultReactionOptCode", [](int64_t v) { return v == 2; }, kShort));
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kShort));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory?", kShort));
    Picture("save_question");
    ASSERT_TRUE(Answer("Yes"));
    // Yes saves: the drive is told to keep its parameters.
    EXPECT_TRUE(WaitFor(
        [&] {
            for (const DriveWrite& w : Since(DriveWrites(), before))
                if (w.name == "SystemManagerCommand" || w.name == "GestEEprom") return true;
            return false;
        },
        kLong, "the save command in the drive's write log"));
    EXPECT_TRUE(WaitForMessage("Save in permanent memory completed", kLong));
}

JOURNEY(DriveSetup, TheAnalogInputIsWrittenInOrder) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kShort));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_AISM_REF_LEVEL, [](const std::string& t) { return !t.empty(); }, kShort,
        "the drive's reference level"));
    ASSERT_TRUE(Type(kSheet, setup::IDC_AISM_REF_LEVEL, "4.5"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kShort, "Write shown"));
    // The edit holds the sheet on its tab.
    EXPECT_FALSE(IsEnabled(kSheet, setup::IDC_SETUP_SAVE_ALL));
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_AISM_V_SYMMETRICAL));
    Picture("analog_edited");
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForDriveWrites(before + 8, kShort));
    std::vector<std::string> names;
    for (const DriveWrite& w : Since(DriveWrites(), before)) names.push_back(w.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"AI0VSettings", "AI0RSettings", "AI0VPolarity", "AI0RPolarity",
                                        "AI0VMaxLevel", "AI0V0Zona", "AI0TypeFilter", "AI0FreqFilter"}));
    EXPECT_EQ(Drive("AI0VMaxLevel"), 4500);
    EXPECT_EQ(Drive("AI0VSettings"), 1);
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kShort, "Write gone"));
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory?", kShort));
    ASSERT_TRUE(Answer("No"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kShort));
}

JOURNEY(DriveSetup, SaveAllSavesAndTheCloseAsksNoMore) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kShort));
    ASSERT_TRUE(Tab(kSheet, "Errors"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_ERRORS_REACTION, [](const std::string& t) { return !t.empty(); }, kShort,
        "the drive's fault reaction"));
    ASSERT_TRUE(Choose(kSheet, setup::IDC_ERRORS_REACTION, "Slow down on slow down ramp"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kShort, "Write shown"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    EXPECT_TRUE(
        WaitFor([&] { return IsEnabled(kSheet, setup::IDC_SETUP_SAVE_ALL); }, kShort, "Save all usable"));
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kSheet, "Save all parameters"));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory. Confirm?", kShort));
    ASSERT_TRUE(Answer("Yes"));
    EXPECT_TRUE(WaitFor(
        [&] {
            for (const DriveWrite& w : Since(DriveWrites(), before))
                if (w.name == "SystemManagerCommand" || w.name == "GestEEprom") return true;
            return false;
        },
        kLong, "the save command in the drive's write log"));
    ASSERT_TRUE(WaitForMessage("Save in permanent memory completed", kLong));
    ASSERT_TRUE(Answer("OK"));
    // Saved: closing asks nothing.
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kShort));
    EXPECT_TRUE(Messages().empty());
}
