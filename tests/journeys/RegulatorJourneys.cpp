// The regulator as a user meets it, against the simulated regulator: Xul -> Xul setup... with
// every tab, an edit written (the drive's write log), dropped with Cancel, refused when it is no
// number, Save all and Close; a second Xul setup... showing the same window; and the main page's
// two DIP-switch displays following a switch flipped at the drive.
#include <algorithm>
#include <string>
#include <vector>

#include "app/MainDlgDipSwitch.h"
#include "app/MainDlgStatus.h"
#include "regulator/DlgXulSetup.h"
#include "regulator/XulErrors.h"
#include "regulator/XulPages.h"
#include "regulator/XulVF.h"
#include "tests/journeys/Journey.h"

using namespace journey;
using namespace regulator;

namespace {

// The window names itself and the regulator, as the frame names the connection.
constexpr const char* kWindow = "Xul Setup";
// Handed over in the options of every journey below, so they all meet the same regulator.
constexpr const char* kRegulator = "3456_1_0_0.xml";

// A copy of the writes from index `from` on. Callers note the log's size before an action and pass
// it here afterwards: with 7 writes logged, 5 gives the last two. `from` is held to the log's
// size, so a larger one gives an empty list instead of an iterator past the end.
std::vector<DriveWrite> Since(const std::vector<DriveWrite>& all, size_t from) {
    return std::vector<DriveWrite>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
}

// One text per write, such as "KpVoltage 280 ok", so that a single comparison covers name, value,
// result and order, and a failure prints readably.
std::vector<std::string> Lines(const std::vector<DriveWrite>& writes) {
    std::vector<std::string> lines;
    for (const DriveWrite& w : writes) lines.push_back(w.name + " " + w.value + " " + w.result);
    return lines;
}

}  // namespace

// The options stand in parentheses because the preprocessor would otherwise split the macro's
// arguments at the commas inside the braces. They are filled by position: a member added before
// the end of JourneyOptions shifts what the journeys here pass.
JOURNEY_SETUP(Regulator, TheSetupWindowShowsEveryTabAndWritesWhatIsTyped,
              (JourneyOptions{{}, "", {}, false, kRegulator, "", "", {}})) {
    ASSERT_TRUE(ConnectOverTcp());
    EXPECT_NE(Text("", app::IDC_MAIN_IDENTITY).find("Simulated alternator regulator"), std::string::npos);
    ASSERT_TRUE(Menu({"Xul", "Xul setup..."}));
    // The window counts as open once its tab control is shown; the steps below act on that
    // control.
    ASSERT_TRUE(WaitFor([&] { return IsShown(kWindow, IDC_XUL_TAB); }, kLong, "the regulator window"));
    std::string title;
    // Looked up by how the title begins, since the rest of it names the connection. With no such
    // window the title stays empty and the checks below fail.
    for (const ShownWindow& w : Windows())
        if (w.title.rfind(kWindow, 0) == 0) title = w.title;
    // The frame's title with its leading "Tunova" replaced: the substr drops those six characters
    // and keeps the connection's part, so the two titles must change together.
    EXPECT_EQ(title, "Xul Setup" + FrameTitle().substr(std::string("Tunova").size()));
    // A "begins with" test. The comparison above would also hold if both titles had lost the
    // connection's part; this one would not.
    EXPECT_EQ(title.rfind("Xul Setup - Xul - ", 0), 0u) << title;
    // Every tab, and the drive's values on it.
    const std::pair<const char*, int> tabs[] = {
        {"Xul", IDC_XUL_FACTORY_GRID},         {"Alternator", IDC_XUL_ALTERNATOR_GRID},
        {"Control", IDC_XUL_CONTROL_GRID},     {"V/F", IDC_XUL_VF_GRID},
        {"Regulator", IDC_XUL_REGULATOR_GRID}, {"Tuning", IDC_XUL_TUNING_RATED},
        {"Errors", IDC_XUL_ERRORS_GRID},       {"Diagnostic", IDC_XUL_DIAGNOSTIC_GRID}};
    for (const auto& [caption, control] : tabs) {
        ASSERT_TRUE(Tab(kWindow, caption));
        // The control's id is copied into the lambda under its own name because C++17 does not let
        // a lambda capture a structured binding directly.
        ASSERT_TRUE(WaitFor([&, control = control] { return IsShown(kWindow, control); }, kLong,
                            std::string("the tab ") + caption));
        Picture(std::string("tab ") + (std::string(caption) == "V/F" ? "VF" : caption));
    }
    const int output = GridRow(kWindow, IDC_XUL_DIAGNOSTIC_GRID, 0, "Output voltage");
    // Row 0 is refused as well as a negative one. The test stops here because the cell reads that
    // follow would otherwise use a row that was not found.
    ASSERT_GT(output, 0);
    EXPECT_TRUE(WaitFor([&] { return CellText(kWindow, IDC_XUL_DIAGNOSTIC_GRID, output, 1) == "400.2"; },
                        kLong, "the output voltage"));

    ASSERT_TRUE(Tab(kWindow, "Regulator"));
    const int kp = GridRow(kWindow, IDC_XUL_REGULATOR_GRID, 0, "Voltage loop proportional gain");
    const int ki = GridRow(kWindow, IDC_XUL_REGULATOR_GRID, 0, "Voltage loop integral gain");
    ASSERT_GT(kp, 0);
    ASSERT_GT(ki, 0);
    // The drive's value must be in the cell before anything is typed: it is the value Cancel has
    // to bring back further down.
    ASSERT_TRUE(WaitFor([&] { return CellText(kWindow, IDC_XUL_REGULATOR_GRID, kp, 1) == "2.50"; }, kLong,
                        "the proportional gain"));
    // Cancel: the typed value goes, nothing reaches the drive.
    size_t before = DriveWrites().size();
    ASSERT_TRUE(TypeInCell(kWindow, IDC_XUL_REGULATOR_GRID, kp, 1, "9"));
    // The Cancel button appearing is the sign that the window has taken the text as an edit; the
    // checks below rely on that state.
    ASSERT_TRUE(WaitFor([&] { return IsShown(kWindow, IDC_XUL_CANCEL); }, kLong, "Cancel shown"));
    // A number is shown with two decimals once entered: "9" becomes "9.00". A text that is no
    // number stays as typed, as the "abc" below does.
    EXPECT_EQ(CellText(kWindow, IDC_XUL_REGULATOR_GRID, kp, 1), "9.00");
    // With an edit pending the window can be neither closed nor told to save; the edit has to be
    // written or cancelled first.
    EXPECT_FALSE(IsEnabled(kWindow, IDC_XUL_CLOSE));
    EXPECT_FALSE(IsEnabled(kWindow, IDC_XUL_SAVE_ALL));
    Picture("edited");
    ASSERT_TRUE(MouseClick(kWindow, "Cancel"));
    EXPECT_TRUE(WaitFor([&] { return CellText(kWindow, IDC_XUL_REGULATOR_GRID, kp, 1) == "2.50"; }, kLong,
                        "the drive's gain again"));
    EXPECT_FALSE(IsShown(kWindow, IDC_XUL_CANCEL));
    // `before` is deliberately not renewed after this check: the refused write and the accepted
    // one below are counted from the same point.
    EXPECT_TRUE(Since(DriveWrites(), before).empty());

    // A text that is no number: the write is refused naming the row, nothing is written.
    ASSERT_TRUE(TypeInCell(kWindow, IDC_XUL_REGULATOR_GRID, ki, 1, "abc"));
    ASSERT_TRUE(WaitFor([&] { return IsShown(kWindow, IDC_XUL_WRITE); }, kLong, "Write shown"));
    ASSERT_TRUE(MouseClick(kWindow, "Write"));
    ASSERT_TRUE(
        WaitForMessage("Voltage loop integral gain: \"abc\" is not a number. Nothing was written.", kLong));
    ASSERT_TRUE(Answer("OK"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());
    // The refusal leaves the edit pending with its text in the cell, so the user can correct it.
    // It takes Cancel to bring back the drive's 1.20.
    EXPECT_EQ(CellText(kWindow, IDC_XUL_REGULATOR_GRID, ki, 1), "abc");
    ASSERT_TRUE(MouseClick(kWindow, "Cancel"));
    EXPECT_TRUE(WaitFor([&] { return CellText(kWindow, IDC_XUL_REGULATOR_GRID, ki, 1) == "1.20"; }, kLong,
                        "the drive's integral gain again"));

    // A new gain written: every row of the page, in their order.
    ASSERT_TRUE(TypeInCell(kWindow, IDC_XUL_REGULATOR_GRID, kp, 1, "2.8"));
    ASSERT_TRUE(WaitFor([&] { return IsShown(kWindow, IDC_XUL_WRITE); }, kLong, "Write shown"));
    ASSERT_TRUE(MouseClick(kWindow, "Write"));
    // Still counted from before the first edit: a write that slipped out during the cancelled or
    // the refused edit would come first in the log and spoil the comparison below.
    ASSERT_TRUE(WaitForDriveWrites(before + 5, kLong));
    // One cell was edited, yet all five rows are sent. The gains travel in hundredths: the typed
    // 2.8 arrives as 280, and the untouched 1.20 as 120.
    EXPECT_EQ(Lines(Since(DriveWrites(), before)),
              (std::vector<std::string>{"KpVoltage 280 ok", "KiVoltage 120 ok", "KdVoltage 0 ok",
                                        "ExcCurrentLimit 350 ok", "ExcVoltageOffset -30 ok"}));
    // Read from the drive itself, where the log above shows what was sent and how it was answered.
    EXPECT_EQ(Drive("KpVoltage"), 280);
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kWindow, IDC_XUL_WRITE); }, kLong, "Write gone"));

    // Save all: the drive keeps its parameters, and closing asks nothing more.
    ASSERT_TRUE(WaitFor([&] { return IsEnabled(kWindow, IDC_XUL_SAVE_ALL); }, kLong, "Save all usable"));
    // Counted afresh, so that the search below sees what follows the click and not the gains
    // written earlier.
    before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kWindow, "Save all parameters"));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory. Confirm?", kLong));
    ASSERT_TRUE(Answer("Yes"));
    EXPECT_TRUE(WaitFor(
        [&] {
            // Either name is accepted as the save command, and other writes logged in the meantime
            // are passed over.
            for (const DriveWrite& w : Since(DriveWrites(), before))
                if (w.name == "SystemManagerCommand" || w.name == "GestEEprom") return true;
            return false;
        },
        kLong, "the save command in the drive's write log"));
    ASSERT_TRUE(WaitForMessage("Save in permanent memory completed", kLong));
    ASSERT_TRUE(Answer("OK"));
    // The gains written above are already saved, so no question may come up here.
    // ASecondOpeningShowsTheSameWindow closes with an unsaved write and is asked.
    ASSERT_TRUE(MouseClick(kWindow, "Close"));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kWindow, IDC_XUL_TAB); }, kLong, "the window closed"));
    EXPECT_TRUE(Messages().empty());
}

// The keyboard alone: a typed digit opens the cell's editor, Enter closes it and leaves the value in
// the cell, and Write sends it.
JOURNEY_SETUP(Regulator, EnterLeavesAGridCellWithWhatWasTyped,
              (JourneyOptions{{}, "", {}, false, kRegulator, "", "", {}})) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(Menu({"Xul", "Xul setup..."}));
    ASSERT_TRUE(WaitFor([&] { return IsShown(kWindow, IDC_XUL_TAB); }, kLong, "the regulator window"));
    ASSERT_TRUE(Tab(kWindow, "Regulator"));
    const int kp = GridRow(kWindow, IDC_XUL_REGULATOR_GRID, 0, "Voltage loop proportional gain");
    ASSERT_GT(kp, 0);
    ASSERT_TRUE(WaitFor([&] { return CellText(kWindow, IDC_XUL_REGULATOR_GRID, kp, 1) == "2.50"; }, kLong,
                        "the proportional gain"));
    // The click puts the grid's cursor on the cell; the keys below go to the window and reach the
    // cell through it.
    ASSERT_TRUE(ClickCell(kWindow, IDC_XUL_REGULATOR_GRID, kp, 1));
    // Sent one key at a time, by key name: together they type "3.1", which the cell then shows as
    // "3.10".
    for (const char* key : {"3", "period", "1", "Return"}) ASSERT_TRUE(Key(kWindow, key));
    ASSERT_TRUE(WaitFor([&] { return CellText(kWindow, IDC_XUL_REGULATOR_GRID, kp, 1) == "3.10"; }, kLong,
                        "the typed gain in its cell"));
    ASSERT_TRUE(WaitFor([&] { return IsShown(kWindow, IDC_XUL_WRITE); }, kLong, "Write shown"));
    Picture("typed with the keyboard");
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kWindow, "Write"));
    // Waits for the value itself, 3.10 in hundredths, and not for a number of writes; the log is
    // then merely checked to have grown.
    ASSERT_TRUE(WaitForDrive("KpVoltage", [](int64_t v) { return v == 310; }));
    EXPECT_GT(DriveWrites().size(), before);
    EXPECT_TRUE(Messages().empty());
}

JOURNEY_SETUP(Regulator, ASecondOpeningShowsTheSameWindow,
              (JourneyOptions{{}, "", {}, false, kRegulator, "", "", {}})) {
    // The other regulator journeys connect over TCP; this one takes the serial line.
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Xul", "Xul setup..."}));
    ASSERT_TRUE(WaitFor([&] { return IsShown(kWindow, IDC_XUL_TAB); }, kLong, "the regulator window"));
    ASSERT_TRUE(Tab(kWindow, "V/F"));
    // The page is let finish loading before the menu is used again, so that what is seen
    // afterwards is the state the first opening left.
    ASSERT_TRUE(WaitFor([&] { return Text(kWindow, IDC_XUL_VF_STATUS) == "Curve in use"; }, kLong,
                        "the curve's state"));
    // Xul setup... again: the window there is, as it was left.
    ASSERT_TRUE(Menu({"Xul", "Xul setup..."}));
    // The V/F page chosen above is still the one showing, so the second command brought back the
    // same window with its tab.
    EXPECT_TRUE(IsShown(kWindow, IDC_XUL_VF_GRID));
    // Windows are counted by how their title begins; a second setup window would make this 2.
    size_t windows = 0;
    for (const ShownWindow& w : Windows())
        if (w.title.rfind(kWindow, 0) == 0) ++windows;
    EXPECT_EQ(windows, 1u);

    // A new knee written: the curve's rows, then the regulator told to take it.
    const int v1 = GridRow(kWindow, IDC_XUL_VF_GRID, 0, "Voltage 1 (V1)");
    ASSERT_GT(v1, 0);
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(TypeInCell(kWindow, IDC_XUL_VF_GRID, v1, 1, "87.5"));
    ASSERT_TRUE(WaitFor([&] { return IsShown(kWindow, IDC_XUL_WRITE); }, kLong, "Write shown"));
    Picture("knee_edited");
    ASSERT_TRUE(MouseClick(kWindow, "Write"));
    // Ten writes are awaited, which also makes the fixed positions read below valid.
    ASSERT_TRUE(WaitForDriveWrites(before + 10, kLong));
    const std::vector<DriveWrite> written = Since(DriveWrites(), before);
    // The iterator pair is a half-open range holding one element, the fourth write. The voltage
    // travels in tenths: the typed 87.5 arrives as 875.
    EXPECT_EQ(Lines({written.begin() + 3, written.begin() + 4}),
              std::vector<std::string>{"UnderFreqV1 875 ok"});
    // The command has to be the last write: sent earlier, the regulator would take a curve whose
    // rows had not all arrived.
    EXPECT_EQ(Lines({written.back()}), std::vector<std::string>{"VFState 0 ok"});
    // Closing after a write: the main page offers to save.
    ASSERT_TRUE(WaitFor([&] { return IsEnabled(kWindow, IDC_XUL_CLOSE); }, kLong, "Close usable"));
    ASSERT_TRUE(MouseClick(kWindow, "Close"));
    // This question has no "Confirm?" at its end, unlike the one the Save all parameters button
    // asks.
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory?", kLong));
    ASSERT_TRUE(Answer("No"));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kWindow, IDC_XUL_TAB); }, kLong, "the window closed"));
}

// The two injected names are the values this journey later changes at the drive with
// drive().Write.
JOURNEY_SETUP(Regulator, TheDipSwitchDisplaysFollowTheDrive,
              (JourneyOptions{{"--inject", "hand-set=DipSwitch", "--inject", "hand-set=DipSwitchConfig"},
                              "",
                              {},
                              false,
                              kRegulator,
                              "",
                              "",
                              {}})) {
    ASSERT_TRUE(ConnectOverTcp());
    // Both at 0x05: output voltage 1, external reference 4, 50 Hz.
    for (int first : {app::IDC_MAIN_DIP_ACTUAL_VALUE, app::IDC_MAIN_DIP_STARTUP_VALUE}) {
        EXPECT_TRUE(WaitForText(
            "", first, [](const std::string& t) { return t == "External 0-10 V"; }, kLong,
            "the output voltage function"));
        // A switch's three displays have consecutive ids, and the loop is given the first: voltage
        // function, then external reference, then frequency. Renumbering them apart would make
        // these reads hit other controls.
        EXPECT_EQ(Text("", first + 1), "Analog");
        EXPECT_EQ(Text("", first + 2), "50 Hz");
    }
    Picture("switches at the start");
    // A hand at the regulator flips switches 2 and 5 now: the actual display follows, the one read
    // at start-up too once the drive reports it.
    ASSERT_TRUE(drive().Write("DipSwitch", 0x12));
    EXPECT_TRUE(WaitForText(
        "", app::IDC_MAIN_DIP_ACTUAL_VALUE, [](const std::string& t) { return t == "Fixed 400 V"; }, kLong,
        "the new output voltage function"));
    EXPECT_EQ(Text("", app::IDC_MAIN_DIP_ACTUAL_VALUE + 1), "None");
    EXPECT_EQ(Text("", app::IDC_MAIN_DIP_ACTUAL_VALUE + 2), "60 Hz");
    // DipSwitch alone was changed so far, so the start-up display must still show the old setting:
    // the two displays read separate values.
    EXPECT_EQ(Text("", app::IDC_MAIN_DIP_STARTUP_VALUE), "External 0-10 V");
    // 0x0F sets the low two bits, voltage function 3 (Fixed 230 V), and both reference bits, 0x04
    // and 0x08 (Analog and digital).
    ASSERT_TRUE(drive().Write("DipSwitchConfig", 0x0F));
    EXPECT_TRUE(WaitForText(
        "", app::IDC_MAIN_DIP_STARTUP_VALUE, [](const std::string& t) { return t == "Fixed 230 V"; }, kLong,
        "the start-up display"));
    EXPECT_EQ(Text("", app::IDC_MAIN_DIP_STARTUP_VALUE + 1), "Analog and digital");
    Picture("switches flipped");
}

// A factory user: the factory's and the alternator's commands, and the tuning page's.
JOURNEY_SETUP(
    Regulator, TheCommandButtonsRunTheRegulatorsCommands,
    (JourneyOptions{
        {}, "[SOFTWARE\\Varno\\Tunova\\Access]\nLevel=sz:factory\n", {}, false, kRegulator, "", "", {}})) {
    ASSERT_TRUE(ConnectOverTcp());
    // The toolbar's button opens the window as the menu does.
    ASSERT_TRUE(Tool("Xul setup"));
    ASSERT_TRUE(WaitFor([&] { return IsShown(kWindow, IDC_XUL_TAB); }, kLong, "the regulator window"));
    // The values of the system manager's commands logged from the given index on, in order; writes
    // of other names are left out.
    auto commandsSince = [&](size_t from) {
        std::vector<std::string> values;
        for (const DriveWrite& w : Since(DriveWrites(), from))
            if (w.name == "SystemManagerCommand") values.push_back(w.value);
        return values;
    };
    // Clicks a button and waits until its command is in the drive's log. The log's size is taken
    // before the click, so an earlier run of the same command cannot satisfy the wait. A click
    // that fails gives false at once.
    auto runs = [&](const char* button, const char* command) {
        const size_t before = DriveWrites().size();
        if (!MouseClick(kWindow, button)) return false;
        return WaitFor(
            [&] {
                const std::vector<std::string> values = commandsSince(before);
                return std::find(values.begin(), values.end(), command) != values.end();
            },
            kLong, std::string("the command of ") + button);
    };
    // "Help" has no action: no page, no window.
    const size_t browsed = Browsed().size();
    ASSERT_TRUE(MouseClick(kWindow, "Help"));
    EXPECT_EQ(Browsed().size(), browsed);
    EXPECT_TRUE(Messages().empty());

    ASSERT_TRUE(
        WaitFor([&] { return IsEnabled(kWindow, IDC_XUL_SAVE_FACTORY); }, kLong, "Save factory usable"));
    // This one stays disabled even at the factory level, while Save factory beside it is usable.
    EXPECT_FALSE(IsEnabled(kWindow, IDC_XUL_SAVE_HW_INFO));
    EXPECT_TRUE(runs("Save factory", "110"));
    ASSERT_TRUE(Tab(kWindow, "Alternator"));
    ASSERT_TRUE(
        WaitFor([&] { return IsEnabled(kWindow, IDC_XUL_RECALC_USER); }, kLong, "the alternator's buttons"));
    EXPECT_TRUE(runs("Recalculate user parameters", "107"));
    EXPECT_TRUE(runs("Delete alternator data", "105"));

    // Tuning: the defaults alone; the recalculations write both response times first.
    ASSERT_TRUE(Tab(kWindow, "Tuning"));
    // The rated time must have been read from the drive first: the recalculation below sends it
    // back, and 200 is the value expected there.
    ASSERT_TRUE(WaitForText(
        kWindow, IDC_XUL_TUNING_RATED, [](const std::string& t) { return t == "200"; }, kLong,
        "the rated response time"));
    EXPECT_TRUE(runs("Set loop and tuning option at default", "1200"));
    ASSERT_TRUE(Type(kWindow, IDC_XUL_TUNING_MIN, "70"));
    ASSERT_TRUE(WaitFor([&] { return IsShown(kWindow, IDC_XUL_CANCEL); }, kLong, "Cancel shown"));
    // This page offers Cancel but no Write for an edit: the response times go to the drive with
    // the recalculations.
    EXPECT_FALSE(IsShown(kWindow, IDC_XUL_WRITE));
    Picture("tuning edited");
    // Taken here as well as inside runs, since the writes that come ahead of the command are
    // needed too.
    size_t before = DriveWrites().size();
    EXPECT_TRUE(runs("Recalculate loop parameters", "1201"));
    std::vector<std::string> lines = Lines(Since(DriveWrites(), before));
    // At least three, not exactly three: further writes may follow the command. Stopping here
    // keeps the iterator range below inside the list.
    ASSERT_GE(lines.size(), 3u);
    // The order matters: a command sent ahead of the two times would have the regulator
    // recalculate from the old ones.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"TuningResponseTimeRated 200 ok", "TuningResponseTimeMin 70 ok",
                                        "SystemManagerCommand 1201 ok"}));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kWindow, IDC_XUL_CANCEL); }, kLong, "the edit over"));
    before = DriveWrites().size();
    EXPECT_TRUE(runs("Recalculate regulator parameters", "1202"));
    lines = Lines(Since(DriveWrites(), before));
    ASSERT_GE(lines.size(), 3u);
    // The command is third again although nothing was edited this time: two writes still come
    // ahead of it.
    EXPECT_EQ(lines[2], "SystemManagerCommand 1202 ok");
    EXPECT_TRUE(Messages().empty());
}

// The main page of a regulator: its measured values, its state and control mode, the regulator's
// picture in the analog inputs' place, the show variables of its description, and Xul -> Xul
// disable reaching the drive.
JOURNEY_SETUP(Regulator, TheMainPageShowsTheRegulator,
              (JourneyOptions{{"--inject", "hand-set=XulState"}, "", {}, false, kRegulator, "", "", {}})) {
    ASSERT_TRUE(ConnectOverTcp());
    const std::pair<int, const char*> values[] = {
        {app::IDC_SUPPLY_AVG, "400.2"},  {app::IDC_SUPPLY_AVG1, "50.0"},
        {app::IDC_SUPPLY_AVG2, "1.250"}, {app::IDC_SUPPLY_RMS, "24.1"},
        {app::IDC_MAIN_STATE, "Ready"},  {app::IDC_MAIN_LOOP_VALUE, "Voltage"}};
    for (const auto& [id, text] : values)
        EXPECT_TRUE(WaitForText(
            "", id, [text = std::string(text)](const std::string& t) { return t == text; }, kLong,
            "the value " + std::to_string(id)))
            << Text("", id);
    // The supply's controls serve for the regulator's values here: the one labelled "VoutRms:"
    // shows 400.2, which the Diagnostic tab calls "Output voltage".
    const std::pair<int, const char*> labels[] = {
        {app::IDC_SUPPLY_AVG_LABEL, "VoutRms:"},      {app::IDC_SUPPLY_AVG1_LABEL, "Fout:"},
        {app::IDC_SUPPLY_AVG2_LABEL, "IeccAltnRms:"}, {app::IDC_SUPPLY_RMS_LABEL, "Vaux:"},
        {app::IDC_MAIN_STATE_LABEL, "Status:"},       {app::IDC_MAIN_LOOP_LABEL, "ControlMode"},
        {app::IDC_MAIN_ENABLE_LABEL, "Xul enable:"}};
    for (const auto& [id, text] : labels) {
        EXPECT_EQ(Text("", id), text);
        // The right text is not enough: it must also fit its control, or the user would see it cut
        // off.
        EXPECT_TRUE(TextFits("", id)) << text;
    }
    // Each label stands clear of its value.
    EXPECT_TRUE(Apart("", app::IDC_MAIN_LOOP_LABEL, app::IDC_MAIN_LOOP_VALUE));
    EXPECT_TRUE(Apart("", app::IDC_MAIN_STATE_LABEL, app::IDC_MAIN_STATE));
    // The analog inputs' group shows the regulator.
    EXPECT_TRUE(IsShown("", app::IDC_MAIN_XUL_PICTURE));
    EXPECT_EQ(PictureSize("", app::IDC_MAIN_XUL_PICTURE), std::make_pair(96, 64));
    EXPECT_EQ(PictureColour("", app::IDC_MAIN_XUL_PICTURE), 0x323232u);
    // The combo and the value read below are the first of their arrays and belong together: the
    // name must be on offer, and 400.2 must appear beside it.
    const std::vector<std::string> shown = Items("", app::kShowComboIds[0]);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Output voltage"), shown.end());
    EXPECT_TRUE(WaitForText(
        "", app::kShowValueIds[0], [](const std::string& t) { return t == "400.2"; }, kLong,
        "the first show variable"));
    Picture("main page");

    // Ready, not regulating: "Xul disable" is the command the menu offers.
    EXPECT_EQ(MenuItem({"Xul", "Xul enable"}), ItemState::Disabled);
    // Stops the test if the item is not usable, since it is clicked next.
    ASSERT_EQ(MenuItem({"Xul", "Xul disable"}), ItemState::Enabled);
    size_t before = DriveWrites().size();
    ASSERT_TRUE(Menu({"Xul", "Xul disable"}));
    ASSERT_TRUE(WaitForDriveWrites(before + 1, kLong));
    EXPECT_EQ(Lines(Since(DriveWrites(), before)), std::vector<std::string>{"Controlword 6 ok"});
    // Regulating: the other command, and the page's on/off button does the same.
    ASSERT_TRUE(drive().Write("XulState", 40));
    ASSERT_TRUE(WaitForText(
        "", app::IDC_MAIN_STATE, [](const std::string& t) { return t == "Regulating"; }, kLong,
        "the state regulating"));
    // Polled apart from the state's text: the menu need not have followed at the moment the text
    // changed.
    ASSERT_TRUE(WaitFor(
        [&] {
            return MenuItem({"Xul", "Xul enable"}) == ItemState::Enabled;
        },
        kLong, "Xul enable offered"));
    before = DriveWrites().size();
    ASSERT_TRUE(Menu({"Xul", "Xul enable"}));
    ASSERT_TRUE(WaitForDriveWrites(before + 1, kLong));
    before = DriveWrites().size();
    ASSERT_TRUE(ClickId("", app::IDC_MAIN_ENABLE_BUTTON));
    ASSERT_TRUE(WaitForDriveWrites(before + 1, kLong));
    // `before` was renewed after the menu's write, so one less points at that write. With 12
    // writes logged before the menu, `before` is 13, the button makes it 14, and counting from 12
    // gives both. This relies on the menu command causing exactly one write.
    EXPECT_EQ(Lines(Since(DriveWrites(), before - 1)),
              (std::vector<std::string>{"Controlword 7 ok", "Controlword 7 ok"}));
    EXPECT_TRUE(Messages().empty());
}
