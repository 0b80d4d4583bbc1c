// Drive -> Drive setup... -> Digital I/O as a user walks it, with a stepper of 40 digital I/Os: the
// I/O settings tab's second page edited, cancelled and written (the words, then the function inside
// the drive's GPIO set-up commands, then the level, then the debounce time), and the functions tab's
// drive-OK mask and encoder direction written; Help shows each tab's topic.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "config/FunctionSettingsDlg.h"
#include "config/IoSettingsDlg.h"
#include "setup/DriveSetupSheet.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

constexpr const char* kSheet = "Drive Setup";
constexpr int kIos = 40;
// The simulated drive's own description has 12 digital I/Os; the journey's adds these.
constexpr int kFirstAdded = 12;

std::string Function(int n) {
    return "GpIo" + std::to_string(n) + "Function";
}

// A stepper whose I/O list holds 40 digital I/Os: inputs 12 to 39 of its own, each with its
// function variable in the digital I/O range of the description.
JourneyOptions FortyIoStepper() {
    JourneyOptions options;
    options.descriptionName = "1234_2_3_1.xml";
    std::string ios, items;
    for (int n = kFirstAdded; n < kIos; ++n) {
        ios += "\t\t\t\t\t<IO VocabularyName=\"" + Function(n) +
               "\" Type=\"Digital\" IoMode=\"IN\" Address=\"" + std::to_string(n) +
               "\">\n"
               "\t\t\t\t\t\t<ELEMENT Code=\"0\" Mode=\"IN\" Name=\"Disabled\"/>\n"
               "\t\t\t\t\t\t<ELEMENT Code=\"1\" Mode=\"IN\" Name=\"General purpose\" Active=\"1\" "
               "EnableDeBounce=\"True\" Resistance=\"True\"/>\n"
               "\t\t\t\t\t\t<ELEMENT Code=\"2\" Mode=\"IN\" Name=\"Positive limit switch\" Active=\"1\" "
               "EnableDeBounce=\"True\"/>\n"
               "\t\t\t\t\t</IO>\n";
        char index[16];
        std::snprintf(index, sizeof index, "0x3301.%02X", n);
        items += "\t\t\t<ITEM id=\"" + std::to_string(1200 + n) + "\" name=\"" + Function(n) +
                 "\" title=\"Input " + std::to_string(n) + " function\" modbusaddress=\"" +
                 std::to_string(6100 + n) + "\" fieldbusaddress=\"" + index +
                 "\" size=\"2\" read=\"1\" write=\"1\" class=\"setting\"/>\n";
    }
    const std::string analog = "\t\t\t\t\t<IO VocabularyName=\"AnalogInput0\"";
    const std::string oscilloscope = "\t\t</GROUP>\n\t\t<GROUP name=\"Oscilloscope\">";
    options.descriptionEdits = {
        {"<Type group=\"1\" Class=\"servo\"", "<Type group=\"3\" Class=\"stepper\""},
        {analog, ios + analog},
        {oscilloscope, items + oscilloscope},
    };
    return options;
}

class DigitalIo : public Journey {
  protected:
    std::vector<DriveWrite> Since(size_t from) {
        const std::vector<DriveWrite> all = DriveWrites();
        return std::vector<DriveWrite>(all.begin() + static_cast<long>(std::min(from, all.size())),
                                       all.end());
    }
    // The writes of these variables, "NAME VALUE", in order.
    std::vector<std::string> Of(const std::vector<DriveWrite>& writes, const std::set<std::string>& names) {
        std::vector<std::string> out;
        for (const DriveWrite& w : writes)
            if (names.count(w.name) != 0) out.push_back(w.name + " " + w.value);
        return out;
    }
    // Help shows the tab's topic; closing after the write asks to save, No keeps the drive as it is.
    void HelpThenClose(const std::string& topic) {
        const size_t browsed = Browsed().size();
        ASSERT_TRUE(MouseClick(kSheet, "Help"));
        EXPECT_TRUE(WaitForBrowsed("/Tunova/" + topic, browsed, kLong));
        ASSERT_TRUE(MouseClick(kSheet, "Close"));
        ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory?", kLong));
        ASSERT_TRUE(Answer("No"));
        EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
    }
    bool OpenDigitalIo() {
        return Menu({"Drive", "Drive setup..."}) && WaitForWindow(kSheet, kLong) &&
               Tab(kSheet, "Digital I/O") &&
               WaitForText(
                   kSheet, config::kIoFunctionIds[0], [](const std::string& t) { return !t.empty(); }, kLong,
                   "the function of the first I/O");
    }
};

const std::set<std::string> kIoWrites = {"DebounceInputMask", "TerminationValue",   "SystemManagerCommand",
                                         Function(12),        "PolarityInputValue", "DebounceInputValue"};

}  // namespace

static const ::journey::RegisterOptions digital_io_page_two(
    "DigitalIo.ThePageTwoChangesGoOutInTheDrivesOrder", FortyIoStepper());
TEST_F(DigitalIo, ThePageTwoChangesGoOutInTheDrivesOrder) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(OpenDigitalIo());
    EXPECT_EQ(Text(kSheet, config::IDC_IO_PAGE_COUNT), "5");
    Picture("io_settings_page1");
    // The second page: the drive's four outputs and four of the inputs it adds.
    ASSERT_TRUE(Spin(kSheet, config::IDC_IO_PAGE_SPIN, true));
    ASSERT_TRUE(WaitForText(
        kSheet, config::IDC_IO_PAGE, [](const std::string& t) { return t == "2"; }, kLong, "page 2"));
    EXPECT_EQ(Text(kSheet, config::kIoLabelIds[4]), "IN 12:");
    EXPECT_TRUE(WaitForText(
        kSheet, config::kIoFunctionIds[4], [](const std::string& t) { return t == "IN - Disabled"; }, kLong,
        "the drive's function of input 12"));
    EXPECT_FALSE(IsShown(kSheet, config::kIoLowIds[4]));

    // Cancel: the change goes, nothing reaches the drive.
    size_t before = DriveWrites().size();
    ASSERT_TRUE(Choose(kSheet, config::kIoFunctionIds[4], "IN - General purpose"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    EXPECT_TRUE(IsShown(kSheet, config::kIoLowIds[4]));
    // The edit holds the page: its arrows and the sheet's Save all wait.
    EXPECT_FALSE(IsEnabled(kSheet, config::IDC_IO_PAGE_SPIN));
    EXPECT_FALSE(IsEnabled(kSheet, setup::IDC_SETUP_SAVE_ALL));
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    EXPECT_TRUE(WaitForText(
        kSheet, config::kIoFunctionIds[4], [](const std::string& t) { return t == "IN - Disabled"; }, kLong,
        "the drive's function again"));
    EXPECT_TRUE(Of(Since(before), kIoWrites).empty());

    // A function, a level, a debounce, a termination and the debounce time.
    before = DriveWrites().size();
    ASSERT_TRUE(Choose(kSheet, config::kIoFunctionIds[4], "IN - General purpose"));
    ASSERT_TRUE(WaitFor([&] { return IsShown(kSheet, config::kIoLowIds[4]); }, kLong, "the level's buttons"));
    ASSERT_TRUE(ClickId(kSheet, config::kIoLowIds[4]));
    ASSERT_TRUE(ClickId(kSheet, config::kIoDebounceIds[4]));
    ASSERT_TRUE(ClickId(kSheet, config::kIoTerminationIds[4]));
    ASSERT_TRUE(Spin(kSheet, config::IDC_IO_DEBOUNCE_SPIN, true));
    EXPECT_TRUE(WaitForText(
        kSheet, config::IDC_IO_DEBOUNCE_TIME, [](const std::string& t) { return t == "0.002"; }, kLong,
        "one step of the debounce time"));
    Picture("io_settings_page2_edited");
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    EXPECT_TRUE(WaitFor([&] { return Of(Since(before), kIoWrites).size() >= 7; }, kLong, "the write"));
    const int bit = 1 << 12;
    EXPECT_EQ(Of(Since(before), kIoWrites),
              (std::vector<std::string>{"DebounceInputMask " + std::to_string(bit),
                                        "TerminationValue " + std::to_string(bit), "SystemManagerCommand 700",
                                        Function(12) + " 1", "PolarityInputValue " + std::to_string(bit),
                                        "SystemManagerCommand 701", "DebounceInputValue 2"}));
    for (const DriveWrite& w : Since(before)) EXPECT_EQ(w.result, "ok") << w.name;
    EXPECT_EQ(Drive(Function(12)), 1);
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    EXPECT_TRUE(IsEnabled(kSheet, config::IDC_IO_PAGE_SPIN));
    Picture("io_settings_written");

    HelpThenClose("ID_PAR_PAG_IOSettings.html");
}

static const ::journey::RegisterOptions digital_io_functions("DigitalIo.TheDriveOkMaskAndTheEncoderDirection",
                                                             FortyIoStepper());
TEST_F(DigitalIo, TheDriveOkMaskAndTheEncoderDirection) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(OpenDigitalIo());
    ASSERT_TRUE(Tab(kSheet, "Functions settings"));
    ASSERT_TRUE(
        WaitFor([&] { return IsShown(kSheet, config::IDC_FUNCTIONS_GRID); }, kLong, "the functions tab"));
    const int overvoltage = GridRow(kSheet, config::IDC_FUNCTIONS_GRID, 1, "Overvoltage");
    ASSERT_GT(overvoltage, 0);
    EXPECT_EQ(CellChecked(kSheet, config::IDC_FUNCTIONS_GRID, overvoltage, 2), false);
    EXPECT_TRUE(WaitFor([&] { return IsChecked(kSheet, config::IDC_FUNCTIONS_FORWARD); }, kLong,
                        "the drive's encoder direction"));
    // The user looks at the drive's disable option before changing anything (its read may come a
    // tick after the direction's).
    EXPECT_TRUE(WaitForText(
        kSheet, config::IDC_FUNCTIONS_DISABLE_OPTION, [](const std::string& t) { return !t.empty(); }, kLong,
        "the drive's disable option"));
    Picture("function_settings");

    // Cancel: the tick goes, nothing is written.
    const std::set<std::string> names = {"DisableDriveOkFaultMask", "MasterEncInPolarity",
                                         "IngHwDisableOptCode"};
    size_t before = DriveWrites().size();
    ASSERT_TRUE(ClickCell(kSheet, config::IDC_FUNCTIONS_GRID, overvoltage, 2));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    EXPECT_TRUE(
        WaitFor([&] { return CellChecked(kSheet, config::IDC_FUNCTIONS_GRID, overvoltage, 2) == false; },
                kLong, "the drive's mask shown again"));
    EXPECT_TRUE(Of(Since(before), names).empty());

    before = DriveWrites().size();
    ASSERT_TRUE(ClickCell(kSheet, config::IDC_FUNCTIONS_GRID, overvoltage, 2));
    ASSERT_TRUE(ClickId(kSheet, config::IDC_FUNCTIONS_REVERSE));
    Picture("function_settings_edited");
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    EXPECT_TRUE(WaitFor([&] { return Of(Since(before), names).size() >= 3; }, kLong, "the write"));
    EXPECT_EQ(Of(Since(before), names),
              (std::vector<std::string>{"DisableDriveOkFaultMask 2", "MasterEncInPolarity 1",
                                        "IngHwDisableOptCode 0"}));
    EXPECT_EQ(Drive("MasterEncInPolarity"), 1);
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    EXPECT_TRUE(
        WaitFor([&] { return CellChecked(kSheet, config::IDC_FUNCTIONS_GRID, overvoltage, 2) == true; },
                kLong, "the written mask read back"));

    HelpThenClose("ID_SECT_PAG_IOFunction.html");
}
