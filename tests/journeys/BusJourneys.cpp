// The "Bus" tab as a user walks it, one drive per bus family: the drive's DIP-switch address and
// baud rate and its counters show live; typed values are written in the page's order (the drive's
// write log), Cancel writes nothing, an address outside its range is refused, the RS-485 and
// Profibus pages hold the tab strip while they edit, and leaving a written CANopen page asks to
// save the parameters.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "config/BusSettings.h"
#include "tests/journeys/Journey.h"
#include "tests/support/BusDescriptions.h"

using namespace journey;
using namespace config;

namespace {

std::vector<DriveWrite> Since(const std::vector<DriveWrite>& all, size_t from) {
    return std::vector<DriveWrite>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
}

std::vector<std::pair<std::string, std::string>> Names(const std::vector<DriveWrite>& writes) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const DriveWrite& w : writes) out.emplace_back(w.name, w.value);
    return out;
}

using bustest::Item;

// The journey's drive: the simulated drive's description with this bus and these items, and these
// values from its start.
JourneyOptions OnBus(const std::vector<std::string>& values, const std::string& bus,
                     const std::string& items) {
    JourneyOptions options;
    for (const std::string& value : values) {
        options.driveArgs.push_back("--inject");
        options.driveArgs.push_back(value);
    }
    options.descriptionName = "1234_2_3_1.xml";
    options.descriptionEdits = bustest::WithBus(bus, items);
    return options;
}

const std::string kCanopenBus = R"(<BUS Type="CAN" format="0">
  <LIST Name="AddressBaudRate" Address="CanPortBaudRate">
    <ELEMENT Title="125" Value="4"/><ELEMENT Title="250" Value="5"/><ELEMENT Title="500" Value="6"/>
    <ELEMENT Title="1000" Value="8"/>
  </LIST>
  <LIST Name="DipSwitchBaudRate">
    <ELEMENT Title="125" Value="0"/><ELEMENT Title="250" Value="1"/><ELEMENT Title="500" Value="2"/>
    <ELEMENT Title="1000" Value="3"/>
  </LIST>
  <EDIT name="Address" address="CanPortAddress" minValue="1" maxValue="127"/>
  <EDIT name="Counter1" title="Rx frames" address="CanRxCounter"/>
  <EDIT name="Counter2" title="Bus errors" address="CanErrorCounter"/>
  <CHECK name="ProgrammedValue" address="CanPortUseProgrammed"/>
</BUS>)";

const std::string kCanopenItems = Item(0, "DipSwitches", 4, false) + Item(1, "CanPortAddress", 4, true) +
                                  Item(2, "CanPortBaudRate", 4, true) +
                                  Item(3, "CanPortUseProgrammed", 4, true) +
                                  Item(4, "CanRxCounter", 4, true) + Item(5, "CanErrorCounter", 4, true);

using bustest::kRs485Bus;
using bustest::kRs485Items;

const std::string kProfibusBus = R"(<BUS Type="PROFIBUS">
  <EDIT name="Address" address="ProfibusAddress" minValue="1" maxValue="125"/>
  <CHECK name="ProgrammedValue" address="ProfibusUseProgrammed"/>
</BUS>)";

const std::string kProfibusItems = Item(0, "DipSwitches", 4, false) + Item(1, "ProfibusAddress", 4, true) +
                                   Item(2, "ProfibusUseProgrammed", 4, true);

bool IsText(const std::string& t, const std::string& want) {
    return t == want;
}

}  // namespace

// The simulated drive as it comes: a user's first look at the tab shows the drive's own values.
TEST_F(Journeys, Bus_TheDrivesOwnBusShowsLiveValues) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Tab("", "Bus"));
    auto shows = [&](int id, const std::string& want) {
        return WaitForText(
            "", id, [want](const std::string& t) { return IsText(t, want); }, kLong,
            std::to_string(id) + " " + want);
    };
    EXPECT_TRUE(shows(IDC_BUS_DIP_ADDRESS, "1"));
    EXPECT_TRUE(shows(IDC_BUS_DIP_BAUD, "250"));
    EXPECT_TRUE(shows(IDC_BUS_ADDRESS, "1"));
    EXPECT_TRUE(shows(IDC_BUS_BAUD, "250"));
    EXPECT_TRUE(shows(IDC_BUS_COUNTER_TITLE + 1, "Bus errors"));
    EXPECT_TRUE(shows(IDC_BUS_COUNTER_VALUE + 1, "0"));
    EXPECT_TRUE(shows(IDC_BUS_RANGE, "1 - 127"));
    EXPECT_FALSE(IsChecked("", IDC_BUS_USE_PROGRAMMED));
    EXPECT_TRUE(IsEnabled("", IDC_BUS_USE_PROGRAMMED));
    Picture("drives_own_bus");
    // The programmed address and "Use programmed values at startup" reach the drive.
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(Type("", IDC_BUS_ADDRESS, "7"));
    ASSERT_TRUE(WaitFor([&] { return IsShown("", IDC_BUS_WRITE); }, kLong, "Write shown"));
    ASSERT_TRUE(MouseClick("", "Use programmed values at startup"));
    ASSERT_TRUE(MouseClick("", "Write"));
    // The counters the user did not change are not written back.
    ASSERT_TRUE(WaitForDriveWrites(before + 3, kLong));
    EXPECT_EQ(Names(Since(DriveWrites(), before)),
              (std::vector<std::pair<std::string, std::string>>{
                  {"CanPortAddress", "7"}, {"CanPortBaudRate", "3"}, {"CanPortUseProgrammed", "1"}}));
    EXPECT_TRUE(shows(IDC_BUS_ADDRESS, "7"));
    ASSERT_TRUE(Tab("", "Main"));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory?", kLong));
    ASSERT_TRUE(Answer("No"));
}

JOURNEY_SETUP(Bus, CanopenShowsTheSwitchesAndWritesInOrder,
              (OnBus({"value=DipSwitches:0x0305", "value=CanPortAddress:12", "value=CanPortBaudRate:6",
                      "value=CanPortUseProgrammed:1", "value=CanRxCounter:77"},
                     kCanopenBus, kCanopenItems))) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Tab("", "Bus"));
    auto shows = [&](int id, const std::string& want) {
        return WaitForText(
            "", id, [want](const std::string& t) { return IsText(t, want); }, kLong,
            std::to_string(id) + " " + want);
    };
    EXPECT_TRUE(shows(IDC_BUS_DIP_ADDRESS, "5"));
    EXPECT_TRUE(shows(IDC_BUS_DIP_BAUD, "1000"));
    EXPECT_TRUE(shows(IDC_BUS_ADDRESS, "12"));
    EXPECT_TRUE(shows(IDC_BUS_BAUD, "500"));
    EXPECT_TRUE(shows(IDC_BUS_COUNTER_VALUE, "77"));
    EXPECT_TRUE(shows(IDC_BUS_COUNTER_TITLE, "Rx frames"));
    EXPECT_TRUE(shows(IDC_BUS_RANGE, "1 - 127"));
    EXPECT_FALSE(IsShown("", IDC_BUS_WRITE));
    Picture("canopen");

    // A typed address and baud rate: Write and Cancel appear; Write sends them in the page's order.
    size_t before = DriveWrites().size();
    ASSERT_TRUE(Type("", IDC_BUS_ADDRESS, "21"));
    ASSERT_TRUE(WaitFor([&] { return IsShown("", IDC_BUS_WRITE); }, kLong, "Write shown"));
    EXPECT_TRUE(IsShown("", IDC_BUS_CANCEL));
    ASSERT_TRUE(Choose("", IDC_BUS_BAUD, "250"));
    Picture("canopen_edited");
    ASSERT_TRUE(MouseClick("", "Write"));
    ASSERT_TRUE(WaitForDriveWrites(before + 3, kLong));
    EXPECT_EQ(Names(Since(DriveWrites(), before)),
              (std::vector<std::pair<std::string, std::string>>{
                  {"CanPortAddress", "21"}, {"CanPortBaudRate", "5"}, {"CanPortUseProgrammed", "1"}}));
    EXPECT_EQ(Drive("CanPortAddress"), 21);
    EXPECT_TRUE(WaitFor([&] { return !IsShown("", IDC_BUS_WRITE); }, kLong, "Write gone"));
    EXPECT_TRUE(IsShown("", IDC_BUS_SAVE_ALL));

    // An address outside the description's range is refused with the range; nothing is written.
    before = DriveWrites().size();
    ASSERT_TRUE(Type("", IDC_BUS_ADDRESS, "200"));
    ASSERT_TRUE(WaitFor([&] { return IsShown("", IDC_BUS_WRITE); }, kLong, "Write shown"));
    ASSERT_TRUE(MouseClick("", "Write"));
    std::string caption;
    ASSERT_TRUE(WaitForMessage("200 is outside the limits 1 ... 127", kLong, &caption));
    EXPECT_EQ(caption, "Write");
    Picture("canopen_out_of_range");
    ASSERT_TRUE(Answer("OK"));
    // Cancel: nothing reaches the drive, the drive's value shows again.
    ASSERT_TRUE(MouseClick("", "Cancel"));
    EXPECT_TRUE(shows(IDC_BUS_ADDRESS, "21"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());

    // Leaving the written page asks to save the parameters.
    ASSERT_TRUE(Tab("", "Main"));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory?", kLong));
    ASSERT_TRUE(Answer("No"));
}

JOURNEY_SETUP(Bus, Rs485HoldsTheTabsAndKeepsTheLeastDelay,
              (OnBus({"value=DipSwitches:0x0211", "value=MainPortAddress:9", "value=MainPortBaudRate:2",
                      "value=MainPortBaudRateActual:3", "value=MainPortParity:2", "value=MainPortStopBit:1",
                      "value=MainPortTimeOut:40", "value=MainPortTxDelay:10", "value=MainPortFrames:3"},
                     kRs485Bus, kRs485Items))) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Tab("", "Bus"));
    auto shows = [&](int id, const std::string& want) {
        return WaitForText(
            "", id, [want](const std::string& t) { return IsText(t, want); }, kLong,
            std::to_string(id) + " " + want);
    };
    EXPECT_TRUE(shows(IDC_BUS_DIP_ADDRESS, "17"));
    EXPECT_TRUE(shows(IDC_BUS_DIP_BAUD, "19200"));
    EXPECT_TRUE(shows(IDC_BUS_ADDRESS, "9"));
    EXPECT_TRUE(shows(IDC_BUS_BAUD, "9600"));
    EXPECT_TRUE(shows(IDC_BUS_PARITY, "Even"));
    EXPECT_TRUE(shows(IDC_BUS_TIMEOUT_FRAME, "40"));
    EXPECT_TRUE(shows(IDC_BUS_TX_DELAY, "1.0"));
    EXPECT_TRUE(shows(IDC_BUS_COUNTER_VALUE, "3"));
    Picture("rs485");

    // While the page edits, the tab strip holds it.
    size_t before = DriveWrites().size();
    ASSERT_TRUE(Type("", IDC_BUS_TX_DELAY, "0.3"));
    ASSERT_TRUE(WaitFor([&] { return IsShown("", IDC_BUS_WRITE); }, kLong, "Write shown"));
    ASSERT_TRUE(Tab("", "Main"));
    std::string caption;
    ASSERT_TRUE(WaitForMessage("Please write or cancel data before of change page.", kLong, &caption));
    EXPECT_EQ(caption, "Changed data");
    ASSERT_TRUE(Answer("OK"));
    EXPECT_TRUE(IsShown("", IDC_BUS_WRITE));

    // 0.3 ms against the 0.5 ms the active baud rate needs: 0.5 shows and is written.
    ASSERT_TRUE(MouseClick("", "Write"));
    // The frame counter the user did not change is not written back.
    ASSERT_TRUE(WaitForDriveWrites(before + 8, kLong));
    EXPECT_EQ(Names(Since(DriveWrites(), before)),
              (std::vector<std::pair<std::string, std::string>>{{"MainPortAddress", "9"},
                                                                {"MainPortBaudRate", "2"},
                                                                {"MainPortParity", "2"},
                                                                {"MainPortStopBit", "1"},
                                                                {"MainPortWordOrder", "0"},
                                                                {"MainPortUseProgrammed", "0"},
                                                                {"MainPortTimeOut", "40"},
                                                                {"MainPortTxDelay", "5"}}));
    EXPECT_TRUE(shows(IDC_BUS_TX_DELAY, "0.5"));
    EXPECT_TRUE(WaitFor([&] { return !IsShown("", IDC_BUS_WRITE); }, kLong, "Write gone"));

    // Text that is no number is refused before anything is written.
    before = DriveWrites().size();
    ASSERT_TRUE(Type("", IDC_BUS_ADDRESS, "abc"));
    ASSERT_TRUE(WaitFor([&] { return IsShown("", IDC_BUS_WRITE); }, kLong, "Write shown"));
    ASSERT_TRUE(MouseClick("", "Write"));
    ASSERT_TRUE(WaitForMessage("\"abc\" is not a number", kLong));
    Picture("rs485_not_a_number");
    ASSERT_TRUE(Answer("OK"));
    ASSERT_TRUE(MouseClick("", "Cancel"));
    EXPECT_TRUE(shows(IDC_BUS_ADDRESS, "9"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());
    // Free again: the other tab opens.
    ASSERT_TRUE(Tab("", "Main"));
    EXPECT_TRUE(WaitForMainPage(kLong));
}

JOURNEY_SETUP(Bus, ProfibusShowsTheStationAndCancelWritesNothing,
              (OnBus({"value=DipSwitches:0x1234", "value=ProfibusAddress:3"}, kProfibusBus,
                     kProfibusItems))) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Tab("", "Bus"));
    auto shows = [&](int id, const std::string& want) {
        return WaitForText(
            "", id, [want](const std::string& t) { return IsText(t, want); }, kLong,
            std::to_string(id) + " " + want);
    };
    EXPECT_TRUE(shows(IDC_BUS_DIP_ADDRESS, "52"));
    EXPECT_TRUE(shows(IDC_BUS_ADDRESS, "3"));
    EXPECT_FALSE(IsShown("", IDC_BUS_COUNTERS));
    Picture("profibus");
    size_t before = DriveWrites().size();
    ASSERT_TRUE(Type("", IDC_BUS_ADDRESS, "44"));
    ASSERT_TRUE(WaitFor([&] { return IsShown("", IDC_BUS_WRITE); }, kLong, "Write shown"));
    ASSERT_TRUE(MouseClick("", "Cancel"));
    EXPECT_TRUE(shows(IDC_BUS_ADDRESS, "3"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());
    ASSERT_TRUE(Type("", IDC_BUS_ADDRESS, "44"));
    ASSERT_TRUE(ClickId("", IDC_BUS_USE_PROGRAMMED));
    ASSERT_TRUE(MouseClick("", "Write"));
    ASSERT_TRUE(WaitForDriveWrites(before + 2, kLong));
    EXPECT_EQ(Names(Since(DriveWrites(), before)),
              (std::vector<std::pair<std::string, std::string>>{{"ProfibusAddress", "44"},
                                                                {"ProfibusUseProgrammed", "1"}}));
    EXPECT_TRUE(WaitFor([&] { return !IsShown("", IDC_BUS_WRITE); }, kLong, "Write gone"));
    ASSERT_TRUE(Tab("", "Main"));
    EXPECT_TRUE(WaitForMainPage(kLong));
}

// A baud rate the drive does not let read shows "read error" and is not written; a write the drive
// refuses is told by its message, and nothing after it is written.
JOURNEY_SETUP(Bus, CanopenFailuresAreToldAndStopTheWrite,
              (OnBus({"value=DipSwitches:0x0305", "value=CanPortAddress:12", "refuse-read=CanPortBaudRate",
                      "refuse-write=CanPortUseProgrammed"},
                     kCanopenBus, kCanopenItems))) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Tab("", "Bus"));
    EXPECT_TRUE(WaitForText(
        "", IDC_BUS_BAUD, [](const std::string& t) { return t == "read error"; }, kLong,
        "the baud rate's read error"));
    EXPECT_TRUE(WaitForText(
        "", IDC_BUS_ADDRESS, [](const std::string& t) { return t == "12"; }, kLong, "the address"));
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(Type("", IDC_BUS_ADDRESS, "13"));
    ASSERT_TRUE(WaitFor([&] { return IsShown("", IDC_BUS_WRITE); }, kLong, "Write shown"));
    ASSERT_TRUE(MouseClick("", "Write"));
    ASSERT_TRUE(WaitForMessage("Use programmed value - write error", kLong));
    Picture("canopen_write_refused");
    ASSERT_TRUE(Answer("OK"));
    EXPECT_EQ(Names(Since(DriveWrites(), before)),
              (std::vector<std::pair<std::string, std::string>>{{"CanPortAddress", "13"},
                                                                {"CanPortUseProgrammed", "0"}}));
    EXPECT_EQ(DriveWrites().back().result.rfind("ok", 0), std::string::npos);
    EXPECT_EQ(Drive("CanPortAddress"), 13);
    // The refused write keeps the edit and the typed text for another try.
    EXPECT_TRUE(IsShown("", IDC_BUS_WRITE));
    EXPECT_EQ(Text("", IDC_BUS_ADDRESS), "13");
}

// ---------------------------------------------------------------- the page laid out from the description

namespace {

// EtherCAT in the fixed group layout: the bus address and the switches first, then the groups; two
// items (a drop list and a check box) share one variable through their masks, and a 6-byte
// variable shows through its template.
const std::string kEthercatBus = R"(<BUS Type="EtherCAT" format="0">
  <Group name="0" title="Station">
    <Edit title="Watchdog" address="EcatWatchdog" ua="ms"/>
    <Edit title="Cycle" address="EcatOptions" mask="6">
      <Item title="Slow" mask="6" value="0"/><Item title="Auto" mask="6" value="2"/>
      <Item title="Fast" mask="6" value="4"/>
    </Edit>
    <Edit title="Firmware" address="EcatVersion" format="V{0:2,d}.{2:4,02d}"/>
    <Check title="Synchronous" address="EcatOptions" mask="1"/>
  </Group>
  <Group name="1" title="Counters">
    <Edit title="Lost frames" address="EcatLostFrames"/>
  </Group>
</BUS>)";

const std::string kEthercatItems = Item(0, "DipSwitches", 4, false) +
                                   Item(1, "MainPortAddressActual", 2, false) +
                                   Item(2, "EcatWatchdog", 2, true) + Item(3, "EcatOptions", 4, true) +
                                   Item(4, "EcatVersion", 6, false) + Item(5, "EcatLostFrames", 4, false);

// The controls in the order the description gives them.
enum : int {
    kBusAddress = 29010,
    kStationAlias,
    kWatchdog,
    kCycle,
    kFirmware,
    kSynchronous,
    kLostFrames,
};

}  // namespace

JOURNEY_SETUP(Bus, EthercatPageLaidOutFromTheDescription,
              (OnBus({"value=DipSwitches:17", "value=MainPortAddressActual:1001", "value=EcatWatchdog:100",
                      "value=EcatOptions:5", "value=EcatVersion:0x070001", "value=EcatLostFrames:3",
                      "refuse-write=EcatWatchdog:777"},
                     kEthercatBus, kEthercatItems))) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Tab("", "Bus"));
    auto shows = [&](int id, const std::string& want) {
        return WaitForText(
            "", id, [want](const std::string& t) { return IsText(t, want); }, kLong,
            std::to_string(id) + " " + want);
    };
    EXPECT_TRUE(shows(IDC_BUS_GROUP, "EtherCAT"));
    EXPECT_TRUE(shows(kBusAddress, "1001"));
    EXPECT_TRUE(shows(kStationAlias, "17"));
    EXPECT_TRUE(shows(kWatchdog, "100"));
    // 5 & 6 is 4: "Fast"; 5 & 1: ticked.
    EXPECT_TRUE(shows(kCycle, "Fast"));
    EXPECT_TRUE(WaitFor([&] { return IsChecked("", kSynchronous); }, kLong, "Synchronous ticked"));
    EXPECT_TRUE(shows(kFirmware, "V1.07"));
    EXPECT_TRUE(shows(kLostFrames, "3"));
    EXPECT_FALSE(IsShown("", IDC_BUS_WRITE));
    EXPECT_TRUE(WhollyVisible("", kLostFrames));
    Picture("ethercat");

    // One value at a time: typed, "W" beside it writes it.
    size_t before = DriveWrites().size();
    ASSERT_TRUE(Type("", kWatchdog, "250"));
    ASSERT_TRUE(WaitFor([&] { return IsShown("", IDC_BUS_WRITE) && IsShown("", IDC_BUS_CANCEL); }, kLong,
                        "W and X shown"));
    Picture("ethercat_edited");
    ASSERT_TRUE(ClickId("", IDC_BUS_WRITE));
    ASSERT_TRUE(WaitForDriveWrites(before + 1, kLong));
    EXPECT_EQ(Names(Since(DriveWrites(), before)),
              (std::vector<std::pair<std::string, std::string>>{{"EcatWatchdog", "250"}}));
    EXPECT_TRUE(WaitFor([&] { return !IsShown("", IDC_BUS_WRITE); }, kLong, "W gone"));
    EXPECT_TRUE(shows(kWatchdog, "250"));

    // "X" drops the edit: nothing is written, the drive's value shows again.
    before = DriveWrites().size();
    ASSERT_TRUE(Type("", kWatchdog, "999"));
    ASSERT_TRUE(WaitFor([&] { return IsShown("", IDC_BUS_CANCEL); }, kLong, "X shown"));
    ASSERT_TRUE(ClickId("", IDC_BUS_CANCEL));
    EXPECT_TRUE(shows(kWatchdog, "250"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());

    // A value the drive refuses is told; the typed value stays with "W" and "X" beside it.
    ASSERT_TRUE(Type("", kWatchdog, "777"));
    ASSERT_TRUE(WaitFor([&] { return IsShown("", IDC_BUS_WRITE); }, kLong, "W shown"));
    ASSERT_TRUE(ClickId("", IDC_BUS_WRITE));
    ASSERT_TRUE(WaitForMessage("The drive did not take this value:\nWatchdog: ", kLong));
    Picture("ethercat_write_refused");
    ASSERT_TRUE(Answer("OK"));
    EXPECT_EQ(Drive("EcatWatchdog"), 250);
    EXPECT_TRUE(IsShown("", IDC_BUS_WRITE));
    EXPECT_TRUE(IsShown("", IDC_BUS_CANCEL));
    EXPECT_EQ(Text("", kWatchdog), "777");
    ASSERT_TRUE(ClickId("", IDC_BUS_CANCEL));
    EXPECT_TRUE(shows(kWatchdog, "250"));
    before = DriveWrites().size();

    // Text that is no number is refused with a message; nothing is written.
    ASSERT_TRUE(Type("", kWatchdog, "abc"));
    ASSERT_TRUE(WaitFor([&] { return IsShown("", IDC_BUS_WRITE); }, kLong, "W shown"));
    ASSERT_TRUE(ClickId("", IDC_BUS_WRITE));
    ASSERT_TRUE(WaitForMessage("Watchdog: \"abc\" is not a number", kLong));
    Picture("ethercat_not_a_number");
    ASSERT_TRUE(Answer("OK"));
    ASSERT_TRUE(ClickId("", IDC_BUS_CANCEL));
    EXPECT_TRUE(shows(kWatchdog, "250"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());

    // The masked items change only their own bits of the variable they share.
    ASSERT_TRUE(Choose("", kCycle, "Auto"));
    ASSERT_TRUE(WaitFor([&] { return IsShown("", IDC_BUS_WRITE); }, kLong, "W shown"));
    ASSERT_TRUE(ClickId("", IDC_BUS_WRITE));
    ASSERT_TRUE(WaitForDriveWrites(before + 1, kLong));
    EXPECT_EQ(Drive("EcatOptions"), 3);  // 5 with 2 in place of 4
    EXPECT_TRUE(WaitFor([&] { return !IsShown("", IDC_BUS_WRITE); }, kLong, "W gone"));
    EXPECT_TRUE(shows(kCycle, "Auto"));
    ASSERT_TRUE(ClickId("", kSynchronous));
    ASSERT_TRUE(WaitFor([&] { return IsShown("", IDC_BUS_WRITE); }, kLong, "W shown"));
    ASSERT_TRUE(ClickId("", IDC_BUS_WRITE));
    ASSERT_TRUE(WaitForDriveWrites(before + 2, kLong));
    EXPECT_EQ(Names(Since(DriveWrites(), before)),
              (std::vector<std::pair<std::string, std::string>>{{"EcatOptions", "3"}, {"EcatOptions", "2"}}));
    EXPECT_TRUE(WaitFor([&] { return !IsChecked("", kSynchronous); }, kLong, "Synchronous cleared"));
    EXPECT_TRUE(shows(kCycle, "Auto"));
    Picture("ethercat_written");

    // Leaving the page after a write asks to save the parameters.
    ASSERT_TRUE(Tab("", "Main"));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory?", kLong));
    ASSERT_TRUE(Answer("No"));
    EXPECT_TRUE(WaitForMainPage(kLong));
}

// The connection lost while the "Bus" tab shows: once the drive is back, the page reads it again.
JOURNEY_SETUP(Bus, CanopenPageLiveAgainAfterTheDriveCameBack,
              (OnBus({"value=DipSwitches:0x0305", "value=CanRxCounter:77"}, kCanopenBus, kCanopenItems))) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(Tab("", "Bus"));
    auto shows = [&](int id, const std::string& want) {
        return WaitForText(
            "", id, [want](const std::string& t) { return IsText(t, want); }, kLong,
            std::to_string(id) + " " + want);
    };
    ASSERT_TRUE(shows(IDC_BUS_COUNTER_VALUE, "77"));
    const int port = drive().TcpPort();
    drive().Kill();
    ASSERT_TRUE(WaitForWindow("Target disconnected", kLong));
    std::string error;
    ASSERT_TRUE(drive().Start(port, &error)) << error;
    ASSERT_TRUE(Click("Target disconnected", "Retry"));
    EXPECT_TRUE(WaitForMessage("Node correctly reconnected"));
    EXPECT_TRUE(CloseWindows());
    // A counter that moves in the drive moves on the page.
    ASSERT_TRUE(drive().Write("CanRxCounter", 123));
    EXPECT_TRUE(shows(IDC_BUS_COUNTER_VALUE, "123"));
    Picture("canopen_after_reconnect");
}
