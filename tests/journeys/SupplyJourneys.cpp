// The supply unit as a user meets it, against the simulated supply unit: Supply -> Supply setup...
// with every page, a user parameter written under the unit's unlock key (the write log), an edit
// dropped with Cancel, the brake resistor chosen and written, the brake test, Show errors, Help,
// Save all declined and Close asking again; "Advanced" grey for a user, editable for the factory.
#include <algorithm>
#include <string>
#include <vector>

#include "app/MainDlgStatus.h"
#include "regulator/FeroxPages.h"
#include "regulator/FeroxSetup.h"
#include "tests/journeys/Journey.h"

using namespace journey;
using namespace regulator;

namespace {

constexpr const char* kSheet = "Supply Setup";
constexpr const char* kSupply = "4567_1_0_0.xml";
constexpr const char* kUnlock = "491682451";  // 0x1D4E7A93

std::vector<DriveWrite> Since(const std::vector<DriveWrite>& all, size_t from) {
    return std::vector<DriveWrite>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
}

std::vector<std::string> Lines(const std::vector<DriveWrite>& writes) {
    std::vector<std::string> lines;
    for (const DriveWrite& w : writes) lines.push_back(w.name + " " + w.value + " " + w.result);
    return lines;
}

}  // namespace

JOURNEY_SETUP(Supply, TheSetupSheetWritesUnderTheUnlockKey,
              (JourneyOptions{{}, "", {}, false, kSupply, "", "", {}})) {
    ASSERT_TRUE(ConnectOverTcp());
    EXPECT_EQ(MenuItem({"Supply", "Supply setup..."}), ItemState::Enabled);
    ASSERT_TRUE(Menu({"Supply", "Supply setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    // The unit's group names no family: none stands empty between two dashes.
    EXPECT_EQ(FrameTitle().find("-  -"), std::string::npos) << FrameTitle();
    std::string title;
    for (const ShownWindow& w : Windows())
        if (w.title.rfind(kSheet, 0) == 0) title = w.title;
    EXPECT_EQ(title, "Supply Setup" + FrameTitle().substr(std::string("Tunova").size()));
    const int charge = GridRow(kSheet, IDC_FEROX_USER_GRID, 0, "Charge time");
    ASSERT_GT(charge, 0);
    ASSERT_TRUE(WaitFor([&] { return CellText(kSheet, IDC_FEROX_USER_GRID, charge, 1) == "800"; }, kLong,
                        "the charge time"));
    Picture("parameters");
    // Every page, and a picture of it.
    const std::pair<const char*, int> pages[] = {{"Brake circuit", IDC_FEROX_SELECTOR},
                                                 {"Diagnostic", IDC_FEROX_DIAGNOSTIC_GRID},
                                                 {"Advanced", IDC_FEROX_RESERVED_GRID},
                                                 {"Parameters", IDC_FEROX_USER_GRID}};
    for (const auto& [caption, control] : pages) {
        ASSERT_TRUE(Tab(kSheet, caption));
        ASSERT_TRUE(WaitFor([&, control = control] { return IsShown(kSheet, control); }, kLong,
                            std::string("the page ") + caption));
        Picture(std::string("page ") + caption);
    }

    // Cancel: the typed value goes, nothing reaches the unit.
    size_t before = DriveWrites().size();
    ASSERT_TRUE(TypeInCell(kSheet, IDC_FEROX_USER_GRID, charge, 1, "650"));
    ASSERT_TRUE(WaitFor([&] { return IsShown(kSheet, IDC_FEROX_CANCEL); }, kLong, "Cancel shown"));
    EXPECT_FALSE(IsShown(kSheet, platform::IDCANCEL));
    EXPECT_FALSE(IsEnabled(kSheet, IDC_FEROX_SAVE_ALL));
    Picture("edited");
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    EXPECT_TRUE(WaitFor([&] { return CellText(kSheet, IDC_FEROX_USER_GRID, charge, 1) == "800"; }, kLong,
                        "the unit's charge time again"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());

    // Write: the unlock, every editable row of the page, the lock.
    ASSERT_TRUE(TypeInCell(kSheet, IDC_FEROX_USER_GRID, charge, 1, "650"));
    ASSERT_TRUE(WaitFor([&] { return IsShown(kSheet, IDC_FEROX_WRITE); }, kLong, "Write shown"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForDriveWrites(before + 9, kLong));
    EXPECT_EQ(
        Lines(Since(DriveWrites(), before)),
        (std::vector<std::string>{
            std::string("TestEnablingKey ") + kUnlock + " ok", "UndervoltageLevel 4000 ok",
            "OvervoltageLevel 8000 ok", "BrakeOnVoltage 7600 ok", "BrakeOffVoltage 7400 ok",
            "FaultRestoreTime 50 ok", "ChargeTime 650 ok", "LineVoltageTrim -5 ok", "TestEnablingKey 0 ok"}));
    EXPECT_EQ(Drive("ChargeTime"), 650);
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, IDC_FEROX_WRITE); }, kLong, "Write gone"));

    // The brake test: its result.
    before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kSheet, "Test"));
    EXPECT_TRUE(WaitForText(
        kSheet, IDC_FEROX_TEST_RESULT, [](const std::string& t) { return t == "Brake circuit working"; },
        kLong, "the brake test's result"));
    EXPECT_EQ(Lines(Since(DriveWrites(), before)), std::vector<std::string>{"comando_test_par 1 ok"});
    Picture("brake test");

    // The external brake resistor chosen, its resistance typed and written.
    ASSERT_TRUE(Tab(kSheet, "Brake circuit"));
    ASSERT_TRUE(WaitForText(
        kSheet, IDC_FEROX_SELECTOR, [](const std::string& t) { return t == "Internal brake resistor"; },
        kLong, "the unit's brake resistor"));
    EXPECT_EQ(Text(kSheet, IDC_FEROX_RESISTANCE), "40");
    EXPECT_FALSE(IsEnabled(kSheet, IDC_FEROX_RESISTANCE));
    before = DriveWrites().size();
    ASSERT_TRUE(Choose(kSheet, IDC_FEROX_SELECTOR, "External brake resistor"));
    ASSERT_TRUE(
        WaitForMessage("Be sure the hardware connector is in correct position before continue.", kLong));
    ASSERT_TRUE(Answer("OK"));
    EXPECT_TRUE(WaitForText(
        kSheet, IDC_FEROX_RESISTANCE_LABEL,
        [](const std::string& t) { return t == "Resistance RBrake external:"; }, kLong,
        "the external resistor's fields"));
    EXPECT_EQ(Text(kSheet, IDC_FEROX_RESISTANCE), "33");
    ASSERT_TRUE(Type(kSheet, IDC_FEROX_RESISTANCE, "47"));
    Picture("external resistor");
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForDriveWrites(before + 6, kLong));
    EXPECT_EQ(Lines(Since(DriveWrites(), before)),
              (std::vector<std::string>{std::string("TestEnablingKey ") + kUnlock + " ok", "rbrake_sel 1 ok",
                                        "j_max_brake_ext 2000 ok", "p_nom_brake_ext 300 ok",
                                        "rbrake_ext 47 ok", "TestEnablingKey 0 ok"}));
    // The external resistor's fan runs now: its lamp shows it.
    ASSERT_TRUE(Tab(kSheet, "Diagnostic"));
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto colour = PictureColour(kSheet, IDC_FEROX_LAMP_EXTERNAL_FAN);
            return colour && *colour == 0x00A000;
        },
        kLong, "the external fan's lamp on"));
    Picture("diagnostic");

    // Show errors: the drive's errors window.
    ASSERT_TRUE(MouseClick(kSheet, "Show errors"));
    ASSERT_TRUE(WaitForWindow("Show errors", kLong));
    ASSERT_TRUE(Click("Show errors", "Close"));
    ASSERT_TRUE(WaitForWindowGone("Show errors", kLong));

    // Help: the visible page's topic.
    size_t browsed = Browsed().size();
    ASSERT_TRUE(MouseClick(kSheet, "Help"));
    EXPECT_TRUE(WaitForBrowsed("/Tunova/ch03s07s03.html", browsed, kLong));
    ASSERT_TRUE(Tab(kSheet, "Brake circuit"));
    browsed = Browsed().size();
    ASSERT_TRUE(MouseClick(kSheet, "Help"));
    EXPECT_TRUE(WaitForBrowsed("/Tunova/ch03s07s02.html", browsed, kLong));

    // Save all declined: closing still offers to save.
    ASSERT_TRUE(MouseClick(kSheet, "Save all parameters"));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory. Confirm?", kLong));
    ASSERT_TRUE(Answer("No"));
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory?", kLong));
    ASSERT_TRUE(Answer("No"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
}

JOURNEY_SETUP(Supply, AdvancedIsGreyForAUser, (JourneyOptions{{}, "", {}, false, kSupply, "", "", {}})) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Tool("Supply setup"));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Advanced"));
    const int gain = GridRow(kSheet, IDC_FEROX_RESERVED_GRID, 0, "Output voltage measure gain");
    ASSERT_GT(gain, 0);
    ASSERT_TRUE(WaitFor([&] { return CellText(kSheet, IDC_FEROX_RESERVED_GRID, gain, 1) == "1.000"; }, kLong,
                        "the gain"));
    // The grey cell takes no typing: a click on it leaves it as it is, and nothing asks to be
    // written.
    ASSERT_TRUE(ClickCell(kSheet, IDC_FEROX_RESERVED_GRID, gain, 1));
    EXPECT_EQ(CellText(kSheet, IDC_FEROX_RESERVED_GRID, gain, 1), "1.000");
    EXPECT_FALSE(IsShown(kSheet, IDC_FEROX_WRITE));
    Picture("advanced as a user");
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
    EXPECT_TRUE(Messages().empty());
}

JOURNEY_SETUP(
    Supply, AdvancedIsEditableForTheFactory,
    (JourneyOptions{
        {}, "[SOFTWARE\\Varno\\Tunova\\Access]\nLevel=sz:factory\n", {}, false, kSupply, "", "", {}})) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(Menu({"Supply", "Supply setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Advanced"));
    const int gain = GridRow(kSheet, IDC_FEROX_RESERVED_GRID, 0, "Output voltage measure gain");
    ASSERT_GT(gain, 0);
    ASSERT_TRUE(WaitFor([&] { return CellText(kSheet, IDC_FEROX_RESERVED_GRID, gain, 1) == "1.000"; }, kLong,
                        "the gain"));
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(TypeInCell(kSheet, IDC_FEROX_RESERVED_GRID, gain, 1, "1.002"));
    ASSERT_TRUE(WaitFor([&] { return IsShown(kSheet, IDC_FEROX_WRITE); }, kLong, "Write shown"));
    Picture("advanced as the factory");
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForDriveWrites(before + 6, kLong));
    EXPECT_EQ(Lines(Since(DriveWrites(), before)),
              (std::vector<std::string>{std::string("TestEnablingKey ") + kUnlock + " ok",
                                        "VoutGainCal 1002 ok", "IoutGainCal 998 ok", "IoutOffsetCal -3 ok",
                                        "FanOnTemperature 55 ok", "TestEnablingKey 0 ok"}));
    // Closing after a write: the main page offers to save.
    ASSERT_TRUE(WaitFor([&] { return IsEnabled(kSheet, platform::IDCANCEL); }, kLong, "Close usable"));
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory?", kLong));
    ASSERT_TRUE(Answer("No"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
}

// The main page of a supply unit: its voltages and currents, its supply type, state and last
// error in words (whole), and the show variables of its description.
JOURNEY_SETUP(Supply, TheMainPageShowsTheSupplyUnit,
              (JourneyOptions{{"--inject", "hand-set=supply_type"}, "", {}, false, kSupply, "", "", {}})) {
    ASSERT_TRUE(ConnectOverTcp());
    EXPECT_EQ(Text("", app::IDC_MAIN_ERRORS_GROUP), "Supply errors:");
    const std::pair<int, const char*> values[] = {
        {app::IDC_SUPPLY_HVDC, "560.0"},   {app::IDC_SUPPLY_AVG, "12.3"},
        {app::IDC_SUPPLY_RMS, "15.0"},     {app::IDC_SUPPLY_VAC, "400 VAC three phase"},
        {app::IDC_SUPPLY_STATUS, "Ready"}, {app::IDC_SUPPLY_ERROR, "No error"}};
    for (const auto& [id, text] : values) {
        EXPECT_TRUE(WaitForText(
            "", id, [text = std::string(text)](const std::string& t) { return t == text; }, kLong,
            "the value " + std::to_string(id)))
            << Text("", id);
        EXPECT_TRUE(TextFits("", id)) << text;
        // The page is laid out once the connect's family is known: it may still be settling.
        EXPECT_TRUE(WaitFor([&] { return WhollyVisible("", id); }, kLong, "the field wholly visible"))
            << text;
    }
    // One channel: its rows only, and the picture of a unit with one output.
    EXPECT_FALSE(IsShown("", app::IDC_SUPPLY_AVG1));
    EXPECT_EQ(PictureSize("", app::IDC_MAIN_SUPPLY_PICTURE), std::make_pair(128, 112));
    const std::vector<std::string> shown = Items("", app::kShowComboIds[0]);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "HVDC output voltage"), shown.end());
    EXPECT_TRUE(WaitForText(
        "", app::kShowValueIds[0], [](const std::string& t) { return t == "560.0"; }, kLong,
        "the first show variable"));
    // A show variable outside the page's own fields is read by a group entry of its own.
    EXPECT_TRUE(WaitForText(
        "", app::kShowValueIds[3], [](const std::string& t) { return t == "41"; }, kLong,
        "the heatsink temperature"))
        << Text("", app::kShowValueIds[3]);
    Picture("main page");
    // The unit is switched to one phase: the page says so, whole.
    ASSERT_TRUE(drive().Write("supply_type", 1));
    EXPECT_TRUE(WaitForText(
        "", app::IDC_SUPPLY_VAC, [](const std::string& t) { return t == "230 VAC single phase"; }, kLong,
        "the single phase supply"));
    EXPECT_TRUE(TextFits("", app::IDC_SUPPLY_VAC));
}

// The keyboard alone in the sheet's grid: a typed digit opens the cell's editor, Enter closes it
// and leaves the value in the cell.
JOURNEY_SETUP(Supply, EnterLeavesAGridCellWithWhatWasTyped,
              (JourneyOptions{{}, "", {}, false, kSupply, "", "", {}})) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(Menu({"Supply", "Supply setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    const int charge = GridRow(kSheet, IDC_FEROX_USER_GRID, 0, "Charge time");
    ASSERT_GT(charge, 0);
    ASSERT_TRUE(WaitFor([&] { return CellText(kSheet, IDC_FEROX_USER_GRID, charge, 1) == "800"; }, kLong,
                        "the charge time"));
    ASSERT_TRUE(Tab(kSheet, "Parameters"));
    ASSERT_TRUE(ClickCell(kSheet, IDC_FEROX_USER_GRID, charge, 1));
    for (const char* key : {"6", "5", "0", "Return"}) ASSERT_TRUE(Key(kSheet, key));
    ASSERT_TRUE(WaitFor([&] { return CellText(kSheet, IDC_FEROX_USER_GRID, charge, 1) == "650"; }, kLong,
                        "the typed charge time in its cell"));
    ASSERT_TRUE(WaitFor([&] { return IsShown(kSheet, IDC_FEROX_WRITE); }, kLong, "Write shown"));
    EXPECT_TRUE(IsShown(kSheet, IDC_FEROX_USER_GRID));
    EXPECT_TRUE(Messages().empty());
}
