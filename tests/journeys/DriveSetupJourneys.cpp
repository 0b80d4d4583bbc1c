// Drive -> Drive setup... as a user walks it: the sheet opens on the pages of the connected drive
// (the classic servo drive, the same drive with plain analog inputs, the integrated motor), a
// change locks it until Write or Cancel, Write reaches the drive (its write log), Help shows the
// page's topic, and closing after a write asks to save the parameters.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/DlgOptions.h"
#include "config/IoSettingsDlg.h"
#include "setup/AlarmSettingPage.h"
#include "setup/AnalogInputPage.h"
#include "setup/AnalogInputSmPage.h"
#include "setup/AutophasePage.h"
#include "setup/ControlModePage.h"
#include "setup/DriveSetupSheet.h"
#include "setup/ErrorConfigurationPage.h"
#include "setup/LimitsPage.h"
#include "setup/MotorPage.h"
#include "setup/ProfileTestPage.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

constexpr const char* kSheet = "Drive Setup";

std::vector<DriveWrite> Since(const std::vector<DriveWrite>& all, size_t from) {
    return std::vector<DriveWrite>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
}

std::vector<std::string> Names(const std::vector<DriveWrite>& writes) {
    std::vector<std::string> names;
    for (const DriveWrite& w : writes) names.push_back(w.name);
    return names;
}

bool Saved(const std::vector<DriveWrite>& writes) {
    for (const DriveWrite& w : writes)
        if (w.name == "SystemManagerCommand" || w.name == "GestEEprom") return true;
    return false;
}

// The descriptions the simulated drive is built by besides the classic servo drive's.
constexpr const char* kIntegratedMotor = "2345_1_0_0.xml";
constexpr const char* kPlainAnalogInputs = "1234_2_3_0.xml";
// The stepper drive that chooses its motor, as the program's data ship it.
constexpr const char* kStepper = "1238_2_3_1.xml";

}  // namespace

JOURNEY(DriveSetup, TheMenuOpensTheSheetOnceAndCloseEndsIt) {
    ASSERT_TRUE(ConnectOverSerial());
    EXPECT_EQ(MenuItem({"Drive", "Drive setup..."}), ItemState::Enabled);
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    // The title names the connection after the sheet's own name.
    std::string title;
    for (const ShownWindow& w : Windows())
        if (w.title.find(kSheet) == 0) title = w.title;
    EXPECT_EQ(title.rfind("Drive Setup - ", 0), 0u) << title;
    // The simulated drive's tabs: every one opens, the motor's first.
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_MOTOR_LIST); }, kLong, "the motor page"));
    ASSERT_TRUE(Tab(kSheet, "Analog input"));
    EXPECT_TRUE(
        WaitFor([&] { return IsShown(kSheet, setup::IDC_AISM_REF_LEVEL); }, kLong, "the analog page"));
    Picture("analog_input");
    ASSERT_TRUE(Tab(kSheet, "Errors"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_ERRORS_GRID); }, kLong, "the errors page"));
    Picture("errors");
    ASSERT_TRUE(Tab(kSheet, "Analog input"));
    EXPECT_TRUE(
        WaitFor([&] { return IsShown(kSheet, setup::IDC_AISM_REF_LEVEL); }, kLong, "the analog page"));
    EXPECT_FALSE(IsShown(kSheet, setup::IDC_SETUP_WRITE));
    EXPECT_TRUE(IsEnabled(kSheet, setup::IDC_SETUP_SAVE_ALL));
    // A second command shows the same sheet.
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    size_t sheets = 0;
    for (const ShownWindow& w : Windows()) sheets += w.title.find(kSheet) == 0 ? 1 : 0;
    EXPECT_EQ(sheets, 1u);
    Picture("drive_setup_open");
    // Show errors: the drive's errors window comes up beside the sheet.
    ASSERT_TRUE(MouseClick(kSheet, "Show errors"));
    ASSERT_TRUE(WaitForWindow("Show errors", kLong));
    Picture("errors_window");
    ASSERT_TRUE(Click("Show errors", "Close"));
    ASSERT_TRUE(WaitForWindowGone("Show errors", kLong));
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
    // Closed without a write: nothing to save is asked.
    EXPECT_TRUE(Messages().empty());
}

JOURNEY(DriveSetup, HelpShowsThePagesTopic) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_MOTOR_LIST); }, kLong, "the motor page"));
    size_t before = Browsed().size();
    ASSERT_TRUE(MouseClick(kSheet, "Help"));
    EXPECT_TRUE(WaitForBrowsed("/Tunova/ID_PAR_PAG_MotorDrive.html", before, kLong));
    ASSERT_TRUE(Tab(kSheet, "Analog input"));
    EXPECT_TRUE(
        WaitFor([&] { return IsShown(kSheet, setup::IDC_AISM_REF_LEVEL); }, kLong, "the analog page"));
    before = Browsed().size();
    ASSERT_TRUE(MouseClick(kSheet, "Help"));
    EXPECT_TRUE(WaitForBrowsed("/Tunova/ID_PAR_PAG_AnalogInput.html", before, kLong));
    ASSERT_TRUE(Tab(kSheet, "Errors"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_ERRORS_GRID); }, kLong, "the errors page"));
    before = Browsed().size();
    ASSERT_TRUE(MouseClick(kSheet, "Help"));
    EXPECT_TRUE(WaitForBrowsed("/Tunova/ID_PAR_PAG_Errors.html", before, kLong));
    // F1 asks the same, in the sheet and in the main window beside it.
    before = Browsed().size();
    ASSERT_TRUE(Key(kSheet, "F1"));
    EXPECT_TRUE(WaitForBrowsed("/Tunova/ID_PAR_PAG_Errors.html", before, kLong));
    ASSERT_TRUE(Tab(kSheet, "Analog input"));
    EXPECT_TRUE(
        WaitFor([&] { return IsShown(kSheet, setup::IDC_AISM_REF_LEVEL); }, kLong, "the analog page"));
    before = Browsed().size();
    ASSERT_TRUE(Key(kSheet, "F1"));
    EXPECT_TRUE(WaitForBrowsed("/Tunova/ID_PAR_PAG_AnalogInput.html", before, kLong));
    before = Browsed().size();
    ASSERT_TRUE(Key("", "F1"));
    EXPECT_TRUE(WaitForBrowsed("/Tunova/ID_PAR_PAG_AnalogInput.html", before, kLong));
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
    // Without the sheet, F1 in the main window is the main window's help.
    before = Browsed().size();
    ASSERT_TRUE(Key("", "F1"));
    EXPECT_TRUE(WaitForBrowsed("/Tunova/ID_SECT_Mappa.html", before, kLong));
}

JOURNEY(DriveSetup, TheFaultReactionIsWrittenAndCancelWritesNothing) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Errors"));
    // The drive's reaction shows once read.
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_ERRORS_REACTION, [](const std::string& t) { return !t.empty(); }, kLong,
        "the drive's fault reaction"));
    // Cancel: the edit goes, nothing reaches the drive.
    size_t before = DriveWrites().size();
    ASSERT_TRUE(Choose(kSheet, setup::IDC_ERRORS_REACTION, "Slow down on current limit"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    EXPECT_FALSE(IsEnabled(kSheet, setup::IDC_SETUP_SAVE_ALL));
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_ERRORS_REACTION,
        [](const std::string& t) { return t == "Disable drive, motor is free to rotate"; }, kLong,
        "the drive's reaction shown again"));
    // Locked no more: the other tab opens again.
    ASSERT_TRUE(Tab(kSheet, "Analog input"));
    EXPECT_TRUE(
        WaitFor([&] { return IsShown(kSheet, setup::IDC_AISM_REF_LEVEL); }, kLong, "the analog page"));
    ASSERT_TRUE(Tab(kSheet, "Errors"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_ERRORS_GRID); }, kLong, "the errors page"));

    before = DriveWrites().size();
    ASSERT_TRUE(Choose(kSheet, setup::IDC_ERRORS_REACTION, "Slow down on current limit"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForDriveWrites(before + 1, kLong));
    const std::vector<DriveWrite> written = Since(DriveWrites(), before);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].name, "DriveAlarmFaultReactionOptCode");
    EXPECT_EQ(written[0].value, "3");
    EXPECT_EQ(written[0].result, "ok");
    EXPECT_EQ(Drive("DriveAlarmFaultReactionOptCode"), 3);
    EXPECT_TRUE(
        WaitFor([&] { return IsEnabled(kSheet, setup::IDC_SETUP_SAVE_ALL); }, kLong, "Save all again"));
}

JOURNEY(DriveSetup, ClosingAfterAWriteAsksToSave) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Errors"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_ERRORS_REACTION, [](const std::string& t) { return !t.empty(); }, kLong,
        "the drive's fault reaction"));
    ASSERT_TRUE(Choose(kSheet, setup::IDC_ERRORS_REACTION, "Slow down on quick stop ramp"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    EXPECT_TRUE(WaitForDrive(
        "DriveAlarmFaultReactionOptCode", [](int64_t v) { return v == 2; }, kLong));
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory?", kLong));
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
    EXPECT_FALSE(WindowShown("Please wait...")) << "the busy window stood behind the save's answer";
}

JOURNEY(DriveSetup, TheAnalogInputIsWrittenInOrder) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Analog input"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_AISM_REF_LEVEL, [](const std::string& t) { return !t.empty(); }, kLong,
        "the drive's reference level"));
    // Cancel first: the edit goes, nothing reaches the drive.
    size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_AISM_R_SYMMETRICAL));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());

    ASSERT_TRUE(Type(kSheet, setup::IDC_AISM_REF_LEVEL, "4.5"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    // The edit holds the sheet on its tab.
    EXPECT_FALSE(IsEnabled(kSheet, setup::IDC_SETUP_SAVE_ALL));
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_AISM_V_SYMMETRICAL));
    Picture("analog_edited");
    before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForDriveWrites(before + 8, kLong));
    std::vector<std::string> names;
    for (const DriveWrite& w : Since(DriveWrites(), before)) names.push_back(w.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"AI0VSettings", "AI0RSettings", "AI0VPolarity", "AI0RPolarity",
                                        "AI0VMaxLevel", "AI0V0Zona", "AI0TypeFilter", "AI0FreqFilter"}));
    EXPECT_EQ(Drive("AI0VMaxLevel"), 4500);
    EXPECT_EQ(Drive("AI0VSettings"), 1);
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory?", kLong));
    ASSERT_TRUE(Answer("No"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
}

JOURNEY(DriveSetup, SaveAllSavesAndTheCloseAsksNoMore) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Errors"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_ERRORS_REACTION, [](const std::string& t) { return !t.empty(); }, kLong,
        "the drive's fault reaction"));
    ASSERT_TRUE(Choose(kSheet, setup::IDC_ERRORS_REACTION, "Slow down on slow down ramp"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    EXPECT_TRUE(
        WaitFor([&] { return IsEnabled(kSheet, setup::IDC_SETUP_SAVE_ALL); }, kLong, "Save all usable"));
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kSheet, "Save all parameters"));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory. Confirm?", kLong));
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
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
    EXPECT_TRUE(Messages().empty());
}

// The drive falls silent as the user confirms "Save all parameters": the save waits on a worker
// beside the busy window, the program keeps answering, and the failure comes as a message in front
// of the sheet instead of a frozen window.
// The drive takes the save's command but answers it late, and falls silent once the "Yes" is taken:
// silenced before, the link's own watch could tell the loss over the question on a loaded machine;
// silenced after, the save could end before the silence.
JOURNEY_WITH(DriveSetup, SaveAllOnASilentDriveKeepsTheWindowAnswering,
             ({"--inject", "slow-write=SystemManagerCommand:10000", "--inject",
               "slow-write=GestEEprom:10000"})) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Errors"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_ERRORS_REACTION, [](const std::string& t) { return !t.empty(); }, kLong,
        "the drive's fault reaction"));
    ASSERT_TRUE(Choose(kSheet, setup::IDC_ERRORS_REACTION, "Slow down on slow down ramp"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    EXPECT_TRUE(
        WaitFor([&] { return IsEnabled(kSheet, setup::IDC_SETUP_SAVE_ALL); }, kLong, "Save all usable"));
    ASSERT_TRUE(MouseClick(kSheet, "Save all parameters"));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory. Confirm?", kLong));
    ASSERT_TRUE(Answer("Yes"));
    drive().Silence();
    // The save's write waits out the link's time-out: a busy window says so meanwhile, and the
    // window thread answers at once.
    ASSERT_TRUE(WaitForWindow("Please wait...", kLong));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(FrameTitle().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1000));
    Picture("save_all_silent_busy");
    // The save's failure is told in front of the sheet; then the loss, and going offline ends the
    // journey with a program that closes.
    ASSERT_TRUE(WaitForWindow("System Error", kLong));
    Picture("save_all_silent_told");
    ASSERT_TRUE(Answer("OK"));
    ASSERT_TRUE(WaitForWindow("Target disconnected", kLong));
    ASSERT_TRUE(Click("Target disconnected", "Offline"));
    ASSERT_TRUE(WaitForMessage("Offline mode activated", kLong));
    ASSERT_TRUE(Answer("OK"));
}

JOURNEY(DriveSetup, TheFaultBoxesAreTickedInTheGridAndWrittenInOrder) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Errors"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_ERRORS_REACTION, [](const std::string& t) { return !t.empty(); }, kLong,
        "the drive's fault reaction"));
    // The retentive faults the description lets the user switch: a box where the row may change.
    const int overvoltage = GridRow(kSheet, setup::IDC_ERRORS_GRID, 0, "Overvoltage");
    const int feedback = GridRow(kSheet, setup::IDC_ERRORS_GRID, 0, "Feedback error");
    const int overcurrent = GridRow(kSheet, setup::IDC_ERRORS_GRID, 0, "Overcurrent");
    ASSERT_GT(overvoltage, 0);
    ASSERT_GT(feedback, 0);
    EXPECT_EQ(overcurrent, -1);  // neither switchable nor erased by itself: no row
    EXPECT_EQ(CellChecked(kSheet, setup::IDC_ERRORS_GRID, overvoltage, 1), false);
    EXPECT_EQ(CellChecked(kSheet, setup::IDC_ERRORS_GRID, feedback, 1), std::nullopt);
    EXPECT_EQ(CellChecked(kSheet, setup::IDC_ERRORS_GRID, feedback, 2), false);

    // Cancel: the tick goes, nothing reaches the drive.
    size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickCell(kSheet, setup::IDC_ERRORS_GRID, overvoltage, 1));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    EXPECT_EQ(CellChecked(kSheet, setup::IDC_ERRORS_GRID, overvoltage, 1), true);
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    EXPECT_TRUE(WaitFor([&] { return CellChecked(kSheet, setup::IDC_ERRORS_GRID, overvoltage, 1) == false; },
                        kLong, "the drive's mask shown again"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());

    // Two boxes ticked: the auto-erase mask, then the enable mask, then the reaction shown.
    before = DriveWrites().size();
    ASSERT_TRUE(ClickCell(kSheet, setup::IDC_ERRORS_GRID, overvoltage, 1));
    ASSERT_TRUE(ClickCell(kSheet, setup::IDC_ERRORS_GRID, feedback, 2));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    Picture("errors_ticked");
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForDriveWrites(before + 3, kLong));
    const std::vector<DriveWrite> written = Since(DriveWrites(), before);
    EXPECT_EQ(Names(written),
              (std::vector<std::string>{"DriveAlarmAutoEraseMask", "DriveAlarmEnableFaultMask",
                                        "DriveAlarmFaultReactionOptCode"}));
    EXPECT_EQ(Drive("DriveAlarmAutoEraseMask"), 64);
    EXPECT_EQ(Drive("DriveAlarmEnableFaultMask"), 2);
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    // The boxes come back from the drive as written.
    EXPECT_TRUE(WaitFor([&] { return CellChecked(kSheet, setup::IDC_ERRORS_GRID, feedback, 2) == true; },
                        kLong, "the written auto-erase mask"));
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory?", kLong));
    ASSERT_TRUE(Answer("No"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
}

// The integrated motor: its page set holds the errors page of the alarm words, whose options are
// chosen in the grid's drop-down cells.
JOURNEY_SETUP(DriveSetup, TheIntegratedMotorsAlarmOptionsAreChosenInTheGrid,
              ({{}, {}, {}, false, kIntegratedMotor})) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    // The integrated motor's limits and control mode come first; its errors page is a tab of its own.
    ASSERT_TRUE(Tab(kSheet, "Errors"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_ALARM_GRID); }, kLong, "the errors page"));
    const int overcurrent = GridRow(kSheet, setup::IDC_ALARM_GRID, 1, "Overcurrent");
    const int warning = GridRow(kSheet, setup::IDC_ALARM_GRID, 1, "DC bus voltage low");
    ASSERT_GT(overcurrent, 0);
    ASSERT_GT(warning, 0);
    // The drive's words (all options 0) show once read; the reaction in the drop-down below.
    EXPECT_TRUE(WaitFor(
        [&] {
            return CellText(kSheet, setup::IDC_ALARM_GRID, overcurrent,
                            setup::CPP_AlarmSetting::kReactionColumn) == "None";
        },
        kLong, "the drive's options in the grid"));
    EXPECT_EQ(CellText(kSheet, setup::IDC_ALARM_GRID, overcurrent, setup::CPP_AlarmSetting::kRetentionColumn),
              "Not retentive");
    EXPECT_EQ(CellText(kSheet, setup::IDC_ALARM_GRID, overcurrent, setup::CPP_AlarmSetting::kDynamicColumn),
              "No");
    EXPECT_FALSE(IsShown(kSheet, setup::IDC_SETUP_WRITE));
    Picture("alarm_setting");

    // Cancel: the choice goes, nothing reaches the drive.
    size_t before = DriveWrites().size();
    ASSERT_TRUE(ChooseInCell(kSheet, setup::IDC_ALARM_GRID, overcurrent,
                             setup::CPP_AlarmSetting::kReactionColumn, "Quick stop"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    EXPECT_FALSE(IsEnabled(kSheet, setup::IDC_SETUP_SAVE_ALL));
    EXPECT_EQ(CellText(kSheet, setup::IDC_ALARM_GRID, overcurrent, setup::CPP_AlarmSetting::kReactionColumn),
              "Quick stop");
    ASSERT_TRUE(Choose(kSheet, setup::IDC_ALARM_REACTION, "Slow down on quick stop ramp"));
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_ALARM_REACTION,
        [](const std::string& t) { return t == "Disable drive, motor is free to rotate"; }, kLong,
        "the drive's reaction shown again"));
    EXPECT_TRUE(WaitFor(
        [&] {
            return CellText(kSheet, setup::IDC_ALARM_GRID, overcurrent,
                            setup::CPP_AlarmSetting::kReactionColumn) == "None";
        },
        kLong, "the drive's option shown again"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());

    // Two options of one fault, one of a warning and the CiA 402 reaction: the changed words in
    // row order, then the option code.
    before = DriveWrites().size();
    ASSERT_TRUE(ChooseInCell(kSheet, setup::IDC_ALARM_GRID, overcurrent,
                             setup::CPP_AlarmSetting::kReactionColumn, "Quick stop"));
    ASSERT_TRUE(ChooseInCell(kSheet, setup::IDC_ALARM_GRID, overcurrent,
                             setup::CPP_AlarmSetting::kDynamicColumn, "Yes"));
    ASSERT_TRUE(ChooseInCell(kSheet, setup::IDC_ALARM_GRID, warning,
                             setup::CPP_AlarmSetting::kRetentionColumn, "Until power off"));
    ASSERT_TRUE(Choose(kSheet, setup::IDC_ALARM_REACTION, "Slow down on current limit"));
    Picture("alarm_setting_edited");
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForDriveWrites(before + 3, kLong));
    const std::vector<DriveWrite> written = Since(DriveWrites(), before);
    ASSERT_EQ(written.size(), 3u);
    // The rows' order: the description lists its warnings before its faults.
    EXPECT_EQ(written[0].name, "Warnings.DcBusVoltageLow.Setup");
    EXPECT_EQ(written[0].value, "2");
    EXPECT_EQ(written[1].name, "Faults.Overcurrent.Setup");
    EXPECT_EQ(written[1].value, std::to_string((2 << 3) | (1 << 6)));
    EXPECT_EQ(written[2].name, "DriveAlarmFaultReactionOptCode");
    EXPECT_EQ(written[2].value, "3");
    for (const DriveWrite& w : written) EXPECT_EQ(w.result, "ok") << w.name;
    EXPECT_EQ(Drive("Faults.Overcurrent.Setup"), (2 << 3) | (1 << 6));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    // Read back after the pause: the grid shows what the drive holds.
    EXPECT_TRUE(WaitFor(
        [&] {
            return CellText(kSheet, setup::IDC_ALARM_GRID, warning,
                            setup::CPP_AlarmSetting::kRetentionColumn) == "Until power off";
        },
        kLong, "the written word read back"));

    const size_t browsed = Browsed().size();
    ASSERT_TRUE(MouseClick(kSheet, "Help"));
    EXPECT_TRUE(WaitForBrowsed("/Tunova/ID_PAR_PAG_Errors.html", browsed, kLong));

    // Closing after the write asks to save; Yes saves.
    before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory?", kLong));
    ASSERT_TRUE(Answer("Yes"));
    EXPECT_TRUE(WaitFor([&] { return Saved(Since(DriveWrites(), before)); }, kLong,
                        "the save command in the drive's write log"));
    EXPECT_TRUE(WaitForMessage("Save in permanent memory completed", kLong));
}

// A description naming a variable by the old name a newer drive renamed it from: the program's
// rename list finds it by the new one, so the errors page shows and writes the drive's word.
JOURNEY_SETUP(DriveSetup, AnOldNameInTheDescriptionFindsTheRenamedVariable,
              ({{},
                {},
                {},
                false,
                kIntegratedMotor,
                {},
                kIntegratedMotor,
                {{"setup=\"Faults.Overcurrent.Setup\"", "setup=\"FaultSetupOvercurrent\""},
                 {"setup=\"Faults.Overcurrent.Setup\"", "setup=\"FaultSetupOvercurrent\""}}})) {
    ASSERT_TRUE(ConnectOverSerial());
    // The drive holds "Quick stop" as the overcurrent reaction.
    ASSERT_TRUE(drive().Write("Faults.Overcurrent.Setup", 2 << 3));
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Errors"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_ALARM_GRID); }, kLong, "the errors page"));
    const int overcurrent = GridRow(kSheet, setup::IDC_ALARM_GRID, 1, "Overcurrent");
    ASSERT_GT(overcurrent, 0);
    EXPECT_TRUE(WaitFor(
        [&] {
            return CellText(kSheet, setup::IDC_ALARM_GRID, overcurrent,
                            setup::CPP_AlarmSetting::kReactionColumn) == "Quick stop";
        },
        kLong, "the renamed word read from the drive"));

    const size_t before = DriveWrites().size();
    ASSERT_TRUE(ChooseInCell(kSheet, setup::IDC_ALARM_GRID, overcurrent,
                             setup::CPP_AlarmSetting::kReactionColumn, "None"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForDriveWrites(before + 1, kLong));
    const std::vector<DriveWrite> written = Since(DriveWrites(), before);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].name, "Faults.Overcurrent.Setup");
    EXPECT_EQ(written[0].value, "0");
    EXPECT_EQ(written[0].result, "ok");
    EXPECT_EQ(Drive("Faults.Overcurrent.Setup"), 0);
}

// The integrated motor over Modbus TCP: Save all, and a refused word named by the drive's report.
JOURNEY_SETUP(DriveSetup, TheIntegratedMotorsSaveAllAndARefusedWord,
              ({{"--inject", "refuse-write=Faults.Undervoltage.Setup"}, {}, {}, false, kIntegratedMotor})) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Errors"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_ALARM_GRID); }, kLong, "the errors page"));
    const int undervoltage = GridRow(kSheet, setup::IDC_ALARM_GRID, 1, "Undervoltage");
    ASSERT_GT(undervoltage, 0);
    EXPECT_TRUE(WaitFor(
        [&] {
            return CellText(kSheet, setup::IDC_ALARM_GRID, undervoltage,
                            setup::CPP_AlarmSetting::kReactionColumn) == "None";
        },
        kLong, "the drive's options in the grid"));
    size_t before = DriveWrites().size();
    ASSERT_TRUE(ChooseInCell(kSheet, setup::IDC_ALARM_GRID, undervoltage,
                             setup::CPP_AlarmSetting::kReactionColumn, "Ramp stop"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForDriveWrites(before + 1, kLong));
    const std::vector<DriveWrite> refused = Since(DriveWrites(), before);
    EXPECT_EQ(refused[0].name, "Faults.Undervoltage.Setup");
    EXPECT_NE(refused[0].result, "ok");
    // The refusal is told by the word's name.
    ASSERT_TRUE(WaitForMessage("Faults.Undervoltage.Setup", kLong));
    Picture("alarm_refused");
    ASSERT_TRUE(Answer("OK"));
    // What failed stays on screen, to be written again or dropped.
    EXPECT_TRUE(IsShown(kSheet, setup::IDC_SETUP_WRITE));
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    EXPECT_TRUE(WaitFor(
        [&] {
            return CellText(kSheet, setup::IDC_ALARM_GRID, undervoltage,
                            setup::CPP_AlarmSetting::kReactionColumn) == "None";
        },
        kLong, "the drive's option shown again"));

    ASSERT_TRUE(
        WaitFor([&] { return IsEnabled(kSheet, setup::IDC_SETUP_SAVE_ALL); }, kLong, "Save all usable"));
    before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kSheet, "Save all parameters"));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory. Confirm?", kLong));
    ASSERT_TRUE(Answer("Yes"));
    EXPECT_TRUE(WaitFor([&] { return Saved(Since(DriveWrites(), before)); }, kLong,
                        "the save command in the drive's write log"));
    ASSERT_TRUE(WaitForMessage("Save in permanent memory completed", kLong));
    ASSERT_TRUE(Answer("OK"));
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
    EXPECT_TRUE(Messages().empty());
}

// The classic drive whose description gives its analog input no kind: the page of four inputs.
JOURNEY_SETUP(DriveSetup, PlainAnalogInputsAreWrittenInOrder, ({{}, {}, {}, false, kPlainAnalogInputs})) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Analog input"));
    const setup::AnalogInputIds& in0 = setup::kAnalogInputIds[0];
    EXPECT_TRUE(WaitForText(
        kSheet, in0.max, [](const std::string& t) { return !t.empty(); }, kLong,
        "the drive's maximum level"));
    EXPECT_FALSE(IsShown(kSheet, setup::IDC_AISM_REF_LEVEL));
    // Every input the description lists shows; only input 0 is edited.
    EXPECT_TRUE(
        WaitFor([&] { return IsShown(kSheet, setup::kAnalogInputIds[3].max); }, kLong, "input 3 shown"));
    EXPECT_FALSE(IsEnabled(kSheet, setup::kAnalogInputIds[3].max));
    EXPECT_FALSE(IsShown(kSheet, in0.update));
    Picture("analog_input_plain");
    // The page has no topic of its own: Help opens the help's front page.
    const size_t browsed = Browsed().size();
    ASSERT_TRUE(MouseClick(kSheet, "Help"));
    EXPECT_TRUE(WaitForBrowsed("/Tunova/index.html", browsed, kLong));

    // Cancel first: nothing is written.
    size_t before = DriveWrites().size();
    ASSERT_TRUE(Type(kSheet, in0.frequency, "1500"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());

    ASSERT_TRUE(Choose(kSheet, in0.type, "Symmetrical voltage"));
    ASSERT_TRUE(Type(kSheet, in0.max, "7.5"));
    EXPECT_TRUE(WaitForText(
        kSheet, in0.min, [](const std::string& t) { return t == "-7.5"; }, kLong,
        "the minimum of a symmetrical input"));
    ASSERT_TRUE(Choose(kSheet, in0.filter, "Second order low pass"));
    ASSERT_TRUE(Type(kSheet, in0.frequency, "1200"));
    Picture("analog_input_plain_edited");
    before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForDriveWrites(before + 4, kLong));
    const std::vector<DriveWrite> written = Since(DriveWrites(), before);
    EXPECT_EQ(Names(written),
              (std::vector<std::string>{"AI0VSettings", "AI0VMaxLevel", "AI0TypeFilter", "AI0FreqFilter"}));
    EXPECT_EQ(Drive("AI0VSettings"), 1);
    EXPECT_EQ(Drive("AI0VMaxLevel"), 7500);
    EXPECT_EQ(Drive("AI0TypeFilter"), 2);
    EXPECT_EQ(Drive("AI0FreqFilter"), 1200);
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory?", kLong));
    ASSERT_TRUE(Answer("Yes"));
    EXPECT_TRUE(WaitForMessage("Save in permanent memory completed", kLong));
}

// The drive's own speed units (the list its description gives): a velocity the drive reports shows
// in the unit the user chose, and a velocity typed in that unit reaches the drive in the drive's.
JOURNEY(DriveSetup, VelocitiesShowInTheUsersUnitFromTheDrivesOwn) {
    ASSERT_TRUE(ConnectOverSerial());
    auto chooseVelocityUnit = [&](const std::string& unit, const std::vector<std::string>& custom) {
        if (!Menu({"Tools", "Options..."}) || !WaitForWindow("Options", kLong)) return false;
        if (!Tab("Options", "Custom units")) return false;
        // The drive counts its velocities in increments per second.
        EXPECT_TRUE(WaitForText(
            "Options", app::IDC_UNITS_DRIVE_FIRST + 1, [](const std::string& t) { return t == "inc/s"; },
            kLong, "the drive's velocity unit"));
        if (!Choose("Options", app::IDC_UNITS_VELOCITY, unit)) return false;
        if (!custom.empty()) {
            Type("Options", app::IDC_UNITS_NAME_FIRST + 1, custom[0]);
            Type("Options", app::IDC_UNITS_MULTIPLIER_FIRST + 1, custom[1]);
            Type("Options", app::IDC_UNITS_DECIMALS_FIRST + 1, custom[2]);
        }
        Picture("velocity_unit_" + unit);
        if (!MouseClick("Options", "Write")) return false;
        EXPECT_TRUE(
            WaitFor([&] { return !IsShown("Options", app::IDC_UNITS_WRITE); }, kLong, "the units written"));
        return MouseClick("Options", "Close") && WaitForWindowGone("Options", kLong);
    };
    auto showLimits = [&] {
        return Menu({"Drive", "Drive setup..."}) && WaitForWindow(kSheet, kLong) &&
               Tab(kSheet, "Limits and windows settings") &&
               WaitFor([&] { return IsShown(kSheet, setup::IDC_LIMITS_TORQUE_GROUP); }, kLong,
                       "the limits page");
    };
    ASSERT_TRUE(chooseVelocityUnit("rpm", {}));
    ASSERT_TRUE(showLimits());
    // 100000 increments a second at 10000 increments a revolution.
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_LIMITS_MAX_VELOCITY, [](const std::string& t) { return t == "600"; }, kLong,
        "the maximum velocity in rpm"));
    Picture("limits_in_rpm");
    ASSERT_TRUE(Type(kSheet, setup::IDC_LIMITS_MAX_VELOCITY, "1200"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    EXPECT_TRUE(WaitForDrive(
        "MaxProfileVelocity", [](int64_t v) { return v == 200000; }, kLong));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory?", kLong));
    ASSERT_TRUE(Answer("No"));
    ASSERT_TRUE(WaitForWindowGone(kSheet, kLong));

    // A unit of the user's own: half an increment a second.
    ASSERT_TRUE(chooseVelocityUnit("custom", {"half", "0.5", "1"}));
    ASSERT_TRUE(showLimits());
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_LIMITS_MAX_VELOCITY, [](const std::string& t) { return t == "100000.0"; }, kLong,
        "the maximum velocity in the user's unit"));
    Picture("limits_in_the_users_unit");
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
}

namespace {

// The help page each tab title asks for.
std::string HelpOfTab(const std::string& title) {
    static const std::vector<std::pair<std::string, std::string>> topics = {
        {"Motor and drive", "ID_PAR_PAG_MotorDrive.html"},
        {"Polarity", "ID_PAR_PAG_Polarity.html"},
        {"Axis scaling", "ID_PAR_PAG_Polarity.html"},
        {"Phasing", "ID_PAR_PAG_Phasing.html"},
        {"Feedback", "ID_PAR_PAG_Phasing.html"},
        {"Digital I/O", "ID_PAR_PAG_IOSettings.html"},
        {"Analog input", "ID_PAR_PAG_AnalogInput.html"},
        {"Captures", "ID_PAR_PAG_CPT.html"},
        {"Limits and windows settings", "ID_PAR_PAG_Limit.html"},
        {"Control mode", "ID_PAR_PAG_Mode.html"},
        {"Loops settings", "ID_PAR_PAG_Loops.html"},
        {"Homing", "ID_PAR_PAG_Home.html"},
        {"Errors", "ID_PAR_PAG_Errors.html"},
    };
    for (const auto& [tab, topic] : topics)
        if (tab == title) return topic;
    return {};
}

}  // namespace

// Every tab of the sheet as a user opens them one after the other: each page comes up (a picture
// of it), and Help on it shows its own topic.
class DriveSetupTabs : public Journey {
  protected:
    void VisitEveryTab(const std::vector<std::string>& expected, const std::string& prefix) {
        ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
        ASSERT_TRUE(WaitForWindow(kSheet, kLong));
        EXPECT_TRUE(WaitFor([&] { return !Tabs(kSheet).empty(); }, kLong, "the sheet's tabs"));
        const std::vector<std::string> tabs = Tabs(kSheet);
        EXPECT_EQ(tabs, expected);
        for (const std::string& title : tabs) {
            ASSERT_TRUE(Tab(kSheet, title));
            EXPECT_TRUE(WaitFor([&] { return SelectedTab(kSheet) == title && PageShown(kSheet, title); },
                                kLong, "the page " + title));
            // Opening a page changes nothing: no Write to offer.
            EXPECT_FALSE(IsShown(kSheet, setup::IDC_SETUP_WRITE)) << title;
            const std::string topic = HelpOfTab(title);
            EXPECT_FALSE(topic.empty()) << "no help known for " << title;
            if (!topic.empty()) {
                const size_t before = Browsed().size();
                ASSERT_TRUE(MouseClick(kSheet, "Help"));
                EXPECT_TRUE(WaitForBrowsed("/Tunova/" + topic, before, kLong)) << title;
            }
            // The page as the drive filled it (the click above waited for its first read).
            Picture(prefix + "_" + title);
        }
        ASSERT_TRUE(MouseClick(kSheet, "Close"));
        EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
        EXPECT_TRUE(Messages().empty());
    }
};

TEST_F(DriveSetupTabs, EveryTabOfTheServoDriveOverSerial) {
    ASSERT_TRUE(ConnectOverSerial());
    VisitEveryTab({"Motor and drive", "Polarity", "Phasing", "Digital I/O", "Analog input", "Captures",
                   "Limits and windows settings", "Control mode", "Loops settings", "Homing", "Errors"},
                  "servo");
}

static const ::journey::RegisterOptions drive_setup_tabs_integrated(
    "DriveSetupTabs.EveryTabOfTheIntegratedMotorOverTcp",
    ::journey::JourneyOptions{{}, {}, {}, false, kIntegratedMotor});
TEST_F(DriveSetupTabs, EveryTabOfTheIntegratedMotorOverTcp) {
    ASSERT_TRUE(ConnectOverTcp());
    VisitEveryTab({"Motor and drive", "Digital I/O", "Axis scaling", "Feedback", "Captures",
                   "Limits and windows settings", "Control mode", "Loops settings", "Homing", "Errors"},
                  "integrated");
}

// The simulated drive started as the stepper drive the program's data ship (as scripts/run starts it
// with --drive stepper): its sheet holds the stepper motor page with the drive's motor and
// the phase/direction page.
JOURNEY_SETUP(DriveSetup, TheShippedStepperDriveShowsItsOwnPages, ({{}, {}, {}, false, kStepper})) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    const std::vector<std::string> tabs = Tabs(kSheet);
    EXPECT_NE(std::find(tabs.begin(), tabs.end(), "Phase / Direction"), tabs.end());
    EXPECT_EQ(std::find(tabs.begin(), tabs.end(), "Polarity"), tabs.end());
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_MOTOR_MODEL, [](const std::string& t) { return t == "ST-00"; }, kLong,
        "the drive's stepper motor"));
    EXPECT_TRUE(IsShown(kSheet, setup::IDC_MOTOR_MICROSTEP));
    // The drive's sensor resolution, which the description's list does not offer, shows as itself.
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_MOTOR_RESOLUTION,
        [](const std::string& t) { return t.find(" (not in the list)") != std::string::npos; }, kLong,
        "the drive's resolution"));
    EXPECT_TRUE(TextsWhole(kSheet, "the motor page's texts whole"));
    Picture("stepper_motor");
    ASSERT_TRUE(Tab(kSheet, "Phase / Direction"));
    EXPECT_TRUE(
        WaitFor([&] { return IsShown(kSheet, setup::IDC_AP_MOVE); }, kLong, "the phase/direction page"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_AP_STATE, [](const std::string& t) { return !t.empty(); }, kLong,
        "the drive's state"));
    Picture("stepper_phase_direction");
}

// A peak current above the drive's own maximum (shown on the page) is refused with that maximum,
// and the drive receives nothing.
JOURNEY(DriveSetup, APeakCurrentAboveTheDrivesMaximumIsRefused) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(WaitForText(
        kSheet, setup::IDC_MOTOR_MAX_PEAK_CURRENT, [](const std::string& t) { return t == "12.00"; }, kLong,
        "the drive's maximum peak current"));
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(Type(kSheet, setup::IDC_MOTOR_BOOST_CURRENT, "50"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(
        WaitForMessage("Peak current: 50 is outside the limits 0 ... 12. Nothing was written.", kLong));
    Picture("peak_current_refused");
    ASSERT_TRUE(Answer("OK"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());
    EXPECT_TRUE(IsShown(kSheet, setup::IDC_SETUP_WRITE)) << "the edit stays to be corrected";
    ASSERT_TRUE(Type(kSheet, setup::IDC_MOTOR_BOOST_CURRENT, "11.5"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForDriveWrites(before + 1, kLong));
    EXPECT_EQ(Names(Since(DriveWrites(), before)), (std::vector<std::string>{"PeakCurrent"}));
    EXPECT_EQ(Drive("PeakCurrent"), 1150);
}

// A write the silent drive never took (the control mode page's, which disables the drive first)
// keeps the page in its edit with the user's choice, the sheet held on its tab; once the drive
// answers again the disable it missed is written and told. Cancel then drops the edit and frees the
// sheet: its tabs, Close and Save all parameters are usable again, and the page shows the drive's
// mode.
JOURNEY(DriveSetup, CancelFreesThePageAWriteToASilentDriveLeftInItsEdit) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Control mode"));
    ASSERT_TRUE(WaitForText(
        kSheet, setup::IDC_CM_OPERATING_MODE, [](const std::string& t) { return !t.empty(); }, kLong,
        "the drive's operating mode"));
    const std::string drivesMode = Text(kSheet, setup::IDC_CM_OPERATING_MODE);
    const std::string chosen = drivesMode == "Profile velocity" ? "Profile position" : "Profile velocity";
    ASSERT_TRUE(Choose(kSheet, setup::IDC_CM_OPERATING_MODE, chosen));
    ASSERT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    EXPECT_FALSE(TabsEnabled(kSheet));

    drive().Silence();
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForPrompt(kSheet, "Write values", "disabled", kLong));
    ASSERT_TRUE(AnswerPrompt(kSheet, "Write values", "disabled", "Yes"));
    ASSERT_TRUE(WaitForPrompt(kSheet, "Target disconnected", "", kLong));
    drive().Resume();
    ASSERT_TRUE(AnswerPrompt(kSheet, "Target disconnected", "", "Retry"));
    ASSERT_TRUE(WaitForMessage("reconnected", kLong));
    ASSERT_TRUE(Answer("OK"));
    // The disable the write gave while the drive did not answer reached it now, and the user hears
    // so in front of the sheet.
    ASSERT_TRUE(WaitForPrompt(kSheet, "Drive stopped late", "stopped late", kLong));
    ASSERT_TRUE(AnswerPrompt(kSheet, "Drive stopped late", "stopped late", "OK"));

    // Nothing of the mode was written: the page still edits, with the user's choice.
    EXPECT_FALSE(TabsEnabled(kSheet));
    EXPECT_TRUE(IsShown(kSheet, setup::IDC_SETUP_WRITE));
    EXPECT_FALSE(IsEnabled(kSheet, setup::IDC_SETUP_SAVE_ALL));
    EXPECT_EQ(Text(kSheet, setup::IDC_CM_OPERATING_MODE), chosen);
    Picture("edit_kept");

    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    EXPECT_TRUE(WaitFor([&] { return TabsEnabled(kSheet); }, kLong, "the tabs usable after Cancel"));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    EXPECT_TRUE(IsEnabled(kSheet, setup::IDC_SETUP_SAVE_ALL));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_CM_OPERATING_MODE, [&](const std::string& t) { return t == drivesMode; }, kLong,
        "the drive's mode shown again"));
    Picture("cancelled");
    ASSERT_TRUE(Tab(kSheet, "Errors"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_ERRORS_GRID); }, kLong, "the errors page"));
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
}
