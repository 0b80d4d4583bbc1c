// The "Bus" tab's window against the simulated drive, one description per bus family: what each
// Write sends and in which order, a write the drive refuses at each step, the RS-485 page's least
// transmit delay, the generic page's masked items and long variable, and the container's offline
// text and cyclic group.
#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "config/BusGenericPage.h"
#include "config/BusSettings.h"
#include "drive/Qd.h"
#include "engine/Main.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "tests/support/BindingTable.h"
#include "tests/support/BusDescriptions.h"
#include "tests/support/DriveWindowFixture.h"

using namespace config;
namespace fs = std::filesystem;

namespace {

using bustest::Item;
using bustest::WithBus;

// The simulated drive's description with another bus and these items, as firmware 2.3.`patch` so
// that the program tells it from the drive it is made from. Written once per test program.
fs::path BusDescription(int patch, const std::vector<std::pair<std::string, std::string>>& edits) {
    std::ifstream in(drivetest::SimDescription());
    std::stringstream text;
    text << in.rdbuf();
    std::string xml = text.str();
    std::vector<std::pair<std::string, std::string>> all = edits;
    all.emplace_back("<Version major=\"2\" minor=\"3\" patch=\"1\"",
                     "<Version major=\"2\" minor=\"3\" patch=\"" + std::to_string(patch) + "\"");
    for (const auto& [from, to] : all) {
        const size_t at = xml.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) xml.replace(at, from.size(), to);
    }
    const fs::path folder = fs::temp_directory_path() / ("tunova-bus-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / ("1234_2_3_" + std::to_string(patch) + ".xml");
    std::ofstream(file) << xml;
    return file;
}

const std::string kCanopenBus = R"(<BUS Type="CAN" format="0">
  <LIST Name="AddressBaudRate" Address="CanPortBaudRate">
    <ELEMENT Title="125" Value="0x4"/><ELEMENT Title="250" Value="5"/><ELEMENT Title="500" Value="6"/>
  </LIST>
  <LIST Name="DipSwitchBaudRate"><ELEMENT Title="125" Value="0"/><ELEMENT Title="500" Value="2"/></LIST>
  <EDIT name="Address" address="CanPortAddress" minValue="1" maxValue="127"/>
  <EDIT name="Counter1" title="Rx frames" address="CanRxCounter"/>
  <EDIT name="Counter2" title="Tx frames" address="CanTxCounter"/>
  <EDIT name="Counter3" title="Bus off" address="CanBusOff"/>
  <EDIT name="Counter4" title="Overruns" address="CanOverruns"/>
  <EDIT name="Counter5" title="Never shown" address="CanRxCounter"/>
  <CHECK name="ProgrammedValue" address="CanPortUseProgrammed"/>
</BUS>)";
const std::string kCanopenItems = Item(0, "DipSwitches", 4, false) + Item(1, "CanPortAddress", 4, true) +
                                  Item(2, "CanPortBaudRate", 4, true) +
                                  Item(3, "CanPortUseProgrammed", 4, true) +
                                  Item(4, "CanRxCounter", 4, true) + Item(5, "CanTxCounter", 4, true) +
                                  Item(6, "CanBusOff", 4, true) + Item(7, "CanOverruns", 4, true);

// No BUS element: code 1, the fixed variable names and the drive set-up's lists.
const std::string kFixedCanopenLists = R"(<LIST Name="AddressBaudRate">
    <ELEMENT Title=" 250 " Value="5"/><ELEMENT Title="1000" Value="8"/></LIST>
  <LIST Name="DipSwitchBaudRate"><ELEMENT Title="1000" Value="3"/></LIST>
</DRIVE_SETUP>)";
const std::string kFixedCanopenItems =
    Item(0, "DipSwitches", 4, false) + Item(1, "CanPortAddress_byMdb", 4, true) +
    Item(2, "CanPortBaudRate_byMdb", 4, true) + Item(3, "CanPortSwitchSetUp", 4, true);

using bustest::kRs485Bus;
using bustest::kRs485Items;

const std::string kProfibusBus = R"(<BUS Type="Profibus">
  <EDIT name="Address" address="ProfibusAddress" minValue="1" maxValue="125"/>
  <EDIT name="Counter1" title="Telegrams" address="ProfibusTelegrams"/>
  <CHECK name="ProgrammedValue" address="ProfibusUseProgrammed"/>
</BUS>)";
const std::string kProfibusItems = Item(0, "DipSwitches", 4, false) + Item(1, "ProfibusAddress", 4, true) +
                                   Item(2, "ProfibusUseProgrammed", 4, true) +
                                   Item(3, "ProfibusTelegrams", 4, true);

// EtherCAT, fixed group layout: two masked items on one variable and a 6-byte variable.
const std::string kEthercatBus = R"bus(<BUS Type="ETHERCAT" format="0">
  <Group name="0" title="Station">
    <Edit title="Cycle" address="EcatOptions" mask="0x6">
      <Item title="Slow" mask="6" value="0"/><Item title="Auto" mask="6" value="2"/><Item title="Fast" mask="6" value="4"/>
    </Edit>
    <Edit title="Firmware" address="EcatVersion" format="V{0:2,d}.{2:4,02d} ({4:6,X})"/>
    <Edit title="Watchdog" address="EcatWatchdog" savepp="false"/>
    <Check title="Synchronous" address="EcatOptions" mask="1"/>
  </Group>
</BUS>)bus";
const std::string kEthercatItems =
    Item(0, "DipSwitches", 4, false) + Item(1, "MainPortAddressActual", 2, false) +
    Item(2, "EcatOptions", 4, true) + Item(3, "EcatVersion", 6, true) + Item(4, "EcatWatchdog", 2, true);

using Writes = std::vector<std::pair<std::string, int64_t>>;

class BusWindow : public windowtest::DriveWindowFixture {
  protected:
    explicit BusWindow(const fs::path& description) : DriveWindowFixture("config", description) {}

    void TearDown() override {
        bus.reset();
        platform::ui::ProcessPending();
        DriveWindowFixture::TearDown();
    }

    // Connects, sets the drive's values, and shows the "Bus" tab's window.
    void Open(const std::vector<std::pair<std::string, int64_t>>& values) {
        for (const auto& [name, value] : values) ASSERT_TRUE(Model().Set(name, value)) << name;
        ASSERT_TRUE(Connect(windowtest::Route::Tcp));
        bus = std::make_unique<CdlgBus>(Frame(), Qd(), [this](int mark) { pending = mark; });
        bus->Wx()->SetSize(Frame()->GetClientSize());
        Frame()->Show();
        // As the tab strip shows a tab's page: hidden first, then shown.
        Show(false);
        Show(true);
    }
    void Show(bool shown) {
        bus->Wx()->Show(shown);
        platform::ui::ProcessPending();
    }
    CBusFixedPage& Fixed() { return dynamic_cast<CBusFixedPage&>(*bus->Page()); }
    CdlgBusGeneric& Generic() { return dynamic_cast<CdlgBusGeneric&>(*bus->Page()); }

    // Waits for a control of the page to read `want`.
    bool Shows(int id, const std::string& want) {
        const bool seen = platform::ui::RunUntil([&] { return bus->Page()->GetItemText(id) == want; }, 10000);
        if (!seen)
            ADD_FAILURE() << id << " shows '" << bus->Page()->GetItemText(id) << "', not '" << want << "'";
        return seen;
    }
    // Typing, choosing and ticking as the toolkit reports them.
    void Type(int id, const std::string& text) {
        bus->Page()->ItemAs<wxTextCtrl>(id)->SetValue(wxString::FromUTF8(text));
        platform::ui::ProcessPending();
    }
    void Choose(int id, const std::string& title) {
        auto* combo = bus->Page()->ItemAs<wxComboBox>(id);
        ASSERT_NE(combo, nullptr);
        const int index = combo->FindString(wxString::FromUTF8(title), true);
        ASSERT_GE(index, 0) << title;
        combo->SetSelection(index);
        wxCommandEvent event(wxEVT_COMBOBOX, id);
        event.SetEventObject(combo);
        event.SetInt(index);
        combo->GetEventHandler()->ProcessEvent(event);
        platform::ui::ProcessPending();
    }
    void Click(int id) {
        ASSERT_TRUE(bus->Page()->ClickItem(id)) << id;
        platform::ui::ProcessPending();
    }
    Writes DriveWrites() {
        Writes out;
        for (const drivesim::SimWrite& w : Model().Writes()) out.emplace_back(w.name, w.value.value_or(-1));
        return out;
    }
    // The value last written to a variable (-1: none).
    int64_t Written(const std::string& name) {
        int64_t value = -1;
        for (const auto& [variable, written] : DriveWrites())
            if (variable == name) value = written;
        return value;
    }
    std::vector<std::string> Told() {
        std::vector<std::string> out;
        for (const auto& q : Prompts().Asked()) {
            std::string all = q.text;
            for (const std::string& arg : q.args) all += " | " + arg;
            out.push_back(all);
        }
        return out;
    }
    bool Told(const std::string& text) {
        for (const std::string& t : Told())
            if (t.find(text) != std::string::npos) return true;
        return false;
    }
    void SavePicture(const std::string& name) {
        platform::ui::ProcessPending();
        EXPECT_TRUE(platform::ui::SaveWindowPicture(bus->Wx(), Picture(name + ".png")));
    }

    std::unique_ptr<CdlgBus> bus;
    int pending = kBusPageIdle;
};

class CanopenBus : public BusWindow {
  protected:
    CanopenBus() : BusWindow(BusDescription(41, WithBus(kCanopenBus, kCanopenItems))) {}
    void OpenCanopen() {
        Open({{"DipSwitches", 0x0205},
              {"CanPortAddress", 12},
              {"CanPortBaudRate", 6},
              {"CanPortUseProgrammed", 1},
              {"CanRxCounter", 77},
              {"CanTxCounter", 78},
              {"CanBusOff", 0},
              {"CanOverruns", 2}});
    }
};

class FixedCanopenBus : public BusWindow {
  protected:
    FixedCanopenBus()
        : BusWindow(BusDescription(42, {{bustest::StockBus(), ""},
                                        {"</DRIVE_SETUP>", kFixedCanopenLists},
                                        {bustest::StockBusItems(),
                                         "<GROUP name=\"Fieldbus\">" + kFixedCanopenItems + "</GROUP>"}})) {}
};

class Rs485Bus : public BusWindow {
  protected:
    Rs485Bus() : BusWindow(BusDescription(43, WithBus(kRs485Bus, kRs485Items))) {}
    void OpenRs485() {
        Open({{"DipSwitches", 0x0211},
              {"MainPortAddress", 9},
              {"MainPortBaudRate", 2},
              {"MainPortBaudRateActual", 2},
              {"MainPortParity", 2},
              {"MainPortStopBit", 1},
              {"MainPortWordOrder", 1},
              {"MainPortTimeOut", 40},
              {"MainPortTxDelay", 30},
              {"MainPortUseProgrammed", 0},
              {"MainPortFrames", 4}});
    }
};

class ProfibusBus : public BusWindow {
  protected:
    ProfibusBus() : BusWindow(BusDescription(44, WithBus(kProfibusBus, kProfibusItems))) {}
};

class EthercatBus : public BusWindow {
  protected:
    EthercatBus() : BusWindow(BusDescription(45, WithBus(kEthercatBus, kEthercatItems))) {}
};

}  // namespace

// ---------------------------------------------------------------- the container

TEST_F(CanopenBus, OfflineTextAndTheGroupWithTheShownPage) {
    // Nothing connected and no description: the notice, and the page with its status texts.
    {
        CdlgBus offline(Frame(), Qd(), {});
        EXPECT_TRUE(offline.IsItemShown(IDC_BUS_INFO));
        EXPECT_EQ(offline.GetItemText(IDC_BUS_INFO), kBusOfflineText);
    }
    OpenCanopen();
    EXPECT_FALSE(bus->IsItemShown(IDC_BUS_INFO));
    ASSERT_EQ(Qd().State().busType, 2);
    ASSERT_TRUE(platform::ui::RunUntil([&] { return Fixed().Group() >= 0; }, 10000));
    const int group = Fixed().Group();
    engine::CMain* engine = Qd().ConnectionWindow().Engine();
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->GroupExists(group));
    // The connection closes: the group goes.
    bus->StopCyclicRead();
    EXPECT_EQ(Fixed().Group(), -1);
    EXPECT_FALSE(engine->GroupExists(group));
    // Started again only while the page shows.
    Show(false);
    bus->StartCyclicRead();
    EXPECT_EQ(Fixed().Group(), -1);
    Show(true);
    EXPECT_TRUE(platform::ui::RunUntil([&] { return Fixed().Group() >= 0; }, 10000));
    bus->StopCyclicRead();
    bus->StartCyclicRead();
    EXPECT_GE(Fixed().Group(), 0);
    EXPECT_TRUE(engine->GroupExists(Fixed().Group()));
    // The closed connection's notice (1174) is answered and the fields keep their texts.
    EXPECT_EQ(platform::ui::SendMessage(bus->Handle(), foundation::kPageConnectionClosedMessage, 0, 0), 1);
}

// ---------------------------------------------------------------- CANopen, described

TEST_F(CanopenBus, ShowsTheDriveAndWritesInThePagesOrder) {
    OpenCanopen();
    EXPECT_EQ(Fixed().Description().result, kBusDescriptionComplete);
    EXPECT_TRUE(Shows(IDC_BUS_DIP_ADDRESS, "5"));
    EXPECT_TRUE(Shows(IDC_BUS_DIP_BAUD, "500"));
    EXPECT_TRUE(Shows(IDC_BUS_ADDRESS, "12"));
    EXPECT_TRUE(Shows(IDC_BUS_BAUD, "500"));
    EXPECT_TRUE(Shows(IDC_BUS_RANGE, "1 - 127"));
    // Five "Counter" entries give four.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Fixed().IsItemShown(IDC_BUS_COUNTER_VALUE + i)) << i;
    EXPECT_TRUE(Shows(IDC_BUS_COUNTER_TITLE + 3, "Overruns"));
    EXPECT_TRUE(Shows(IDC_BUS_COUNTER_VALUE + 1, "78"));
    EXPECT_EQ(Fixed().IsItemChecked(IDC_BUS_USE_PROGRAMMED), 1);
    SavePicture("bus_canopen");

    // Typing enters the edit state: Write and Cancel show, the refresh stops.
    Model().ClearWrites();
    Type(IDC_BUS_ADDRESS, "21");
    EXPECT_TRUE(Fixed().Editing());
    EXPECT_TRUE(Fixed().IsItemShown(IDC_BUS_WRITE));
    EXPECT_TRUE(Fixed().IsItemShown(IDC_BUS_CANCEL));
    EXPECT_FALSE(Fixed().HasTimer(CBusFixedPage::kRefreshTimer));
    // CANopen does not hold the tab strip.
    EXPECT_EQ(pending, kBusPageIdle);
    Choose(IDC_BUS_BAUD, "250");
    // A counter the user cleared is written; the running ones left as shown are not.
    Type(IDC_BUS_COUNTER_VALUE + 1, "0");
    // The closed connection's notice (1174) is answered and leaves what the user typed and chose.
    EXPECT_EQ(platform::ui::SendMessage(bus->Handle(), foundation::kPageConnectionClosedMessage, 0, 0), 1);
    EXPECT_EQ(Fixed().GetItemText(IDC_BUS_ADDRESS), "21");
    EXPECT_EQ(Fixed().GetItemText(IDC_BUS_BAUD), "250");
    Click(IDC_BUS_WRITE);
    EXPECT_EQ(DriveWrites(), (Writes{{"CanPortAddress", 21},
                                     {"CanPortBaudRate", 5},
                                     {"CanPortUseProgrammed", 1},
                                     {"CanTxCounter", 0}}));
    EXPECT_FALSE(Fixed().Editing());
    EXPECT_TRUE(Fixed().IsItemShown(IDC_BUS_SAVE_ALL));
    EXPECT_TRUE(Fixed().HasTimer(CBusFixedPage::kRefreshTimer));
    EXPECT_TRUE(Qd().Operations().parametersModified);

    // Cancel writes nothing; the drive's value shows again.
    Model().ClearWrites();
    Type(IDC_BUS_ADDRESS, "99");
    Click(IDC_BUS_CANCEL);
    EXPECT_TRUE(Shows(IDC_BUS_ADDRESS, "21"));
    EXPECT_TRUE(DriveWrites().empty());

    // Edited, cancelled and hidden: the page still asks whether to save.
    Prompts().Clear();
    Show(false);
    EXPECT_TRUE(Told("Save all parameters")) << ::testing::PrintToString(Told());
    EXPECT_EQ(Fixed().Group(), -1);
}

TEST_F(CanopenBus, ARefusedWriteIsToldAndEndsTheSequence) {
    OpenCanopen();
    ASSERT_TRUE(Shows(IDC_BUS_ADDRESS, "12"));
    // The refused field by its label with the drive's reason, under the tab's caption; the page's
    // own text of the failure under Details.
    const std::vector<std::tuple<std::string, std::string, std::string>> steps = {
        {"CanPortAddress", "Programmed address", "Programmed CAN address - write error"},
        {"CanPortBaudRate", "Programmed baud rate", "Programmed baud rate - write error"},
        {"CanPortUseProgrammed", "Use programmed values at startup", "Use programmed value - write error"},
        {"CanRxCounter", "Rx frames", "Rx frames write error"},
        {"CanOverruns", "Overruns", "Overruns write error"}};
    const std::vector<std::string> order = {"CanPortAddress", "CanPortBaudRate", "CanPortUseProgrammed",
                                            "CanRxCounter",   "CanTxCounter",    "CanBusOff",
                                            "CanOverruns"};
    // From the last step back: a refusal stays, but no later step is reached any more.
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        const auto& [variable, label, message] = *step;
        SCOPED_TRACE(variable);
        std::string error;
        ASSERT_TRUE(Model().ApplySwitch("refuse-write=" + variable, &error)) << error;
        Model().ClearWrites();
        Prompts().Clear();
        Type(IDC_BUS_ADDRESS, "7");
        Choose(IDC_BUS_BAUD, "250");
        // Counters are written only when the user changed them: a new count each round.
        const std::string count = std::to_string(100 + (steps.rend() - step));
        for (int i = 0; i < 4; ++i) Type(IDC_BUS_COUNTER_VALUE + i, count);
        Click(IDC_BUS_WRITE);
        EXPECT_TRUE(Told("The drive did not take this value:\n" + label + ": "))
            << ::testing::PrintToString(Told());
        EXPECT_TRUE(Told(message)) << ::testing::PrintToString(Told());
        ASSERT_FALSE(Prompts().Asked().empty());
        EXPECT_EQ(Prompts().Asked().front().args.at(0), "Bus");
        // Written up to the refused one, nothing after it.
        const Writes writes = DriveWrites();
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back().first, variable);
        for (size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(writes[i].first, order[i]);
        // The edit stays with what the user typed, to be mended or cancelled.
        EXPECT_TRUE(Fixed().Editing());
        EXPECT_TRUE(Shows(IDC_BUS_ADDRESS, "7"));
        EXPECT_TRUE(Shows(IDC_BUS_BAUD, "250"));
        EXPECT_FALSE(Fixed().IsItemShown(IDC_BUS_SAVE_ALL));
        Click(IDC_BUS_CANCEL);
        EXPECT_FALSE(Fixed().Editing());
    }
    SavePicture("bus_canopen_refused");
}

TEST_F(CanopenBus, TextTheRangeOrAReadErrorKeepsFromTheDrive) {
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-read=CanPortBaudRate", &error)) << error;
    OpenCanopen();
    EXPECT_TRUE(Shows(IDC_BUS_BAUD, "read error"));
    EXPECT_TRUE(Shows(IDC_BUS_ADDRESS, "12"));
    // Out of the range, or no number: refused, nothing written, still editing.
    for (const auto& [typed, message] :
         {std::pair<std::string, std::string>{"200", "200 is outside the limits 1 ... 127"},
          {"0", "0 is outside the limits 1 ... 127"},
          {"abc", "\"abc\" is not a number"},
          {"12abc", "\"12abc\" is not a number"}}) {
        SCOPED_TRACE(typed);
        Model().ClearWrites();
        Prompts().Clear();
        Type(IDC_BUS_ADDRESS, typed);
        Click(IDC_BUS_WRITE);
        EXPECT_TRUE(Told(message)) << ::testing::PrintToString(Told());
        EXPECT_TRUE(DriveWrites().empty());
        EXPECT_TRUE(Fixed().Editing());
        Click(IDC_BUS_CANCEL);
    }
    // The baud rate showing "read error" is skipped and named; the rest is written.
    Model().ClearWrites();
    Prompts().Clear();
    Type(IDC_BUS_ADDRESS, "13");
    Click(IDC_BUS_WRITE);
    for (const auto& [name, value] : DriveWrites()) EXPECT_NE(name, "CanPortBaudRate");
    ASSERT_FALSE(DriveWrites().empty());
    EXPECT_EQ(DriveWrites().front(), (std::pair<std::string, int64_t>{"CanPortAddress", 13}));
    EXPECT_TRUE(Told("Programmed baud rate")) << ::testing::PrintToString(Told());
}

// ---------------------------------------------------------------- CANopen, fixed (no BUS element)

TEST_F(FixedCanopenBus, FixedNamesAndTheSetUpLists) {
    Open({{"DipSwitches", 0x0307}, {"CanPortAddress_byMdb", 4}, {"CanPortBaudRate_byMdb", 8}});
    ASSERT_EQ(Qd().State().busType, 1);
    EXPECT_EQ(Fixed().Description().result, kBusDescriptionComplete);
    EXPECT_TRUE(Shows(IDC_BUS_DIP_ADDRESS, "7"));
    EXPECT_TRUE(Shows(IDC_BUS_DIP_BAUD, "1000"));
    EXPECT_TRUE(Shows(IDC_BUS_BAUD, "1000"));
    EXPECT_TRUE(Shows(IDC_BUS_ADDRESS, "4"));
    EXPECT_FALSE(Fixed().IsItemShown(IDC_BUS_COUNTERS));
    // No address edit in a description: no range is shown.
    EXPECT_FALSE(Fixed().IsItemShown(IDC_BUS_RANGE));
    EXPECT_FALSE(Fixed().IsItemShown(IDC_BUS_RANGE_FIXED));
    Model().ClearWrites();
    Type(IDC_BUS_ADDRESS, "5");
    Choose(IDC_BUS_BAUD, "250");
    Click(IDC_BUS_WRITE);
    EXPECT_EQ(DriveWrites(),
              (Writes{{"CanPortAddress_byMdb", 5}, {"CanPortBaudRate_byMdb", 5}, {"CanPortSwitchSetUp", 0}}));
    SavePicture("bus_canopen_fixed");
}

// ---------------------------------------------------------------- Modbus RS-485

TEST_F(Rs485Bus, WritesInOrderWithTheLeastDelayOfTheActualBaudRate) {
    OpenRs485();
    EXPECT_TRUE(Shows(IDC_BUS_DIP_ADDRESS, "17"));
    EXPECT_TRUE(Shows(IDC_BUS_DIP_BAUD, "19200"));
    EXPECT_TRUE(Shows(IDC_BUS_BAUD, "9600"));
    EXPECT_TRUE(Shows(IDC_BUS_PARITY, "Even"));
    EXPECT_TRUE(Shows(IDC_BUS_WORD_ORDER, "Big endian"));
    EXPECT_TRUE(Shows(IDC_BUS_TX_DELAY, "3.0"));
    EXPECT_TRUE(Shows(IDC_BUS_TIMEOUT_FRAME, "40"));
    SavePicture("bus_rs485");

    // The page holds the tab strip while it edits.
    Model().ClearWrites();
    Type(IDC_BUS_TX_DELAY, "0.3");
    EXPECT_EQ(pending, kBusPageInEdit);
    EXPECT_TRUE(Fixed().IsItemShown(IDC_BUS_SAVE_ALL));
    Click(IDC_BUS_WRITE);
    EXPECT_EQ(pending, kBusPageIdle);
    // 0.3 ms against the 2.0 ms the drive's 9600 baud need: 20 is written, and shown. The frame
    // counter the user left alone is not written back.
    EXPECT_EQ(DriveWrites(), (Writes{{"MainPortAddress", 9},
                                     {"MainPortBaudRate", 2},
                                     {"MainPortParity", 2},
                                     {"MainPortStopBit", 1},
                                     {"MainPortWordOrder", 1},
                                     {"MainPortUseProgrammed", 0},
                                     {"MainPortTimeOut", 40},
                                     {"MainPortTxDelay", 20}}));
    EXPECT_EQ(Fixed().GetItemText(IDC_BUS_TX_DELAY), "2.0");

    // At 19200 baud 0.5 ms is the least: 0.3 writes 5.
    ASSERT_TRUE(Model().Set("MainPortBaudRateActual", 3));
    Model().ClearWrites();
    Type(IDC_BUS_TX_DELAY, "0.3");
    Click(IDC_BUS_WRITE);
    EXPECT_EQ(Written("MainPortTxDelay"), 5);
    // A typed delay above the least is written as typed, in 0.1 ms.
    Model().ClearWrites();
    Type(IDC_BUS_TX_DELAY, "1.25");
    Click(IDC_BUS_WRITE);
    EXPECT_EQ(Written("MainPortTxDelay"), 13);
}

TEST_F(Rs485Bus, TheActualBaudRateUnreadOrAWriteRefusedIsTold) {
    OpenRs485();
    ASSERT_TRUE(Shows(IDC_BUS_ADDRESS, "9"));
    std::string error;
    // Each refused step ends the sequence with its own message (from the last step back): the field
    // by its label, the page's own text of the failure under Details.
    const std::vector<std::tuple<std::string, std::string, std::string>> steps = {
        {"MainPortAddress", "Programmed address", "Programmed CAN address - write error"},
        {"MainPortParity", "Parity", "Parity - write error"},
        {"MainPortStopBit", "Stop bit", "Stop bit - write error"},
        {"MainPortWordOrder", "Word order", "Little/Big endian - write error"},
        {"MainPortUseProgrammed", "Use programmed values at startup", "Use programmed value - write error"},
        {"MainPortTimeOut", "Time out frame", "MainPortTimeOut write error - WriteEditValue"},
        {"MainPortTxDelay", "Tx delay", "MainPortTxDelay write error - WriteEditValue"}};
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        const auto& [variable, message, details] = *step;
        SCOPED_TRACE(variable);
        ASSERT_TRUE(Model().ApplySwitch("refuse-write=" + variable, &error)) << error;
        Model().ClearWrites();
        Prompts().Clear();
        Type(IDC_BUS_ADDRESS, "10");
        Click(IDC_BUS_WRITE);
        EXPECT_TRUE(Told("The drive did not take this value:\n" + message + ": "))
            << ::testing::PrintToString(Told());
        EXPECT_TRUE(Told(details)) << ::testing::PrintToString(Told());
        ASSERT_FALSE(DriveWrites().empty());
        EXPECT_EQ(DriveWrites().back().first, variable);
        // Still editing, the tab strip held, until the user cancels.
        EXPECT_EQ(pending, kBusPageInEdit);
        Click(IDC_BUS_CANCEL);
        EXPECT_EQ(pending, kBusPageIdle);
    }
    // Without the actual baud rate nothing is written.
    ASSERT_TRUE(Model().ApplySwitch("refuse-read=MainPortBaudRateActual", &error)) << error;
    Model().ClearWrites();
    Prompts().Clear();
    Type(IDC_BUS_ADDRESS, "10");
    Click(IDC_BUS_WRITE);
    EXPECT_TRUE(
        Told("The baud rate the drive runs at could not be read (MainPortBaudRateActual): nothing was "
             "written."))
        << ::testing::PrintToString(Told());
    EXPECT_TRUE(DriveWrites().empty());
    EXPECT_TRUE(Shows(IDC_BUS_ADDRESS, "10"));
    EXPECT_EQ(pending, kBusPageInEdit);
    Click(IDC_BUS_CANCEL);
    EXPECT_EQ(pending, kBusPageIdle);
}

// ---------------------------------------------------------------- Profibus

TEST_F(ProfibusBus, TheLowByteAndTheStationWritten) {
    Open({{"DipSwitches", 0x1234}, {"ProfibusAddress", 3}, {"ProfibusTelegrams", 5}});
    EXPECT_TRUE(Shows(IDC_BUS_DIP_ADDRESS, "52"));
    EXPECT_TRUE(Shows(IDC_BUS_ADDRESS, "3"));
    EXPECT_TRUE(Shows(IDC_BUS_COUNTER_VALUE, "5"));
    EXPECT_EQ(Fixed().Item(IDC_BUS_BAUD), nullptr);
    SavePicture("bus_profibus");
    Model().ClearWrites();
    Type(IDC_BUS_ADDRESS, "126");
    Click(IDC_BUS_WRITE);
    EXPECT_TRUE(DriveWrites().empty());
    EXPECT_TRUE(Told("126 is outside the limits 1 ... 125")) << ::testing::PrintToString(Told());
    Type(IDC_BUS_ADDRESS, "125");
    Click(IDC_BUS_USE_PROGRAMMED);
    Click(IDC_BUS_WRITE);
    // The telegram counter the user left alone is not written back.
    EXPECT_EQ(DriveWrites(), (Writes{{"ProfibusAddress", 125}, {"ProfibusUseProgrammed", 1}}));
    EXPECT_EQ(pending, kBusPageIdle);
}

// ---------------------------------------------------------------- laid out from the description

TEST_F(EthercatBus, MaskedItemsChangeOnlyTheirBitsAndALongVariableShowsThroughItsTemplate) {
    ASSERT_EQ(Model().Write("EcatVersion", {0x01, 0x00, 0x07, 0x00, 0xEF, 0xBE}), drivesim::Refusal::None);
    Model().ClearWrites();
    Open({{"DipSwitches", 9}, {"MainPortAddressActual", 1001}, {"EcatOptions", 0x1D}, {"EcatWatchdog", 100}});
    ASSERT_EQ(Qd().State().busType, 6);
    const int cycle = PEdit::kFirstId + 2, firmware = cycle + 1, watchdog = cycle + 2, sync = cycle + 3;
    EXPECT_TRUE(Shows(IDC_BUS_GROUP, "EtherCAT"));
    EXPECT_TRUE(Shows(PEdit::kFirstId, "1001"));
    EXPECT_TRUE(Shows(PEdit::kFirstId + 1, "9"));
    // 0x1D & 6 is 4: "Fast"; 0x1D & 1: ticked.
    EXPECT_TRUE(Shows(cycle, "Fast"));
    EXPECT_TRUE(platform::ui::RunUntil([&] { return Generic().IsItemChecked(sync) == 1; }, 10000));
    EXPECT_TRUE(Shows(firmware, "V1.07 (BEEF)"));
    SavePicture("bus_ethercat");

    // Another choice: its bits only, the drive's others kept.
    Model().ClearWrites();
    Choose(cycle, "Auto");
    EXPECT_EQ(Generic().EditedItem(), cycle);
    EXPECT_TRUE(Generic().IsItemShown(CdlgBusGeneric::kWriteButton));
    Click(CdlgBusGeneric::kWriteButton);
    EXPECT_EQ(DriveWrites(), (Writes{{"EcatOptions", 0x1B}}));
    EXPECT_FALSE(Generic().IsItemShown(CdlgBusGeneric::kWriteButton));
    EXPECT_TRUE(Qd().Operations().busSettingsWritten);
    // The box: bit 0 cleared, the choice's bits as the drive now holds them.
    Model().ClearWrites();
    Click(sync);
    Click(CdlgBusGeneric::kWriteButton);
    EXPECT_EQ(DriveWrites(), (Writes{{"EcatOptions", 0x1A}}));

    // "X" drops the edit without a write; text that is no number is refused.
    Model().ClearWrites();
    Type(watchdog, "250");
    Click(CdlgBusGeneric::kDropButton);
    EXPECT_EQ(Generic().EditedItem(), 0);
    EXPECT_TRUE(Shows(watchdog, "100"));
    Prompts().Clear();
    Type(watchdog, "12x");
    Click(CdlgBusGeneric::kWriteButton);
    EXPECT_TRUE(Told("Watchdog: \"12x\" is not a number")) << ::testing::PrintToString(Told());
    EXPECT_TRUE(DriveWrites().empty());
    Click(CdlgBusGeneric::kDropButton);

    // A refused write is told and the edit stays with the typed value; "X" shows the drive's again.
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=EcatWatchdog", &error)) << error;
    Prompts().Clear();
    Type(watchdog, "300");
    Click(CdlgBusGeneric::kWriteButton);
    EXPECT_TRUE(Told("The drive did not take this value:\nWatchdog: ")) << ::testing::PrintToString(Told());
    EXPECT_TRUE(Told("Watchdog write error")) << ::testing::PrintToString(Told());
    EXPECT_EQ(Generic().EditedItem(), watchdog);
    EXPECT_TRUE(Generic().IsItemShown(CdlgBusGeneric::kWriteButton));
    EXPECT_TRUE(Generic().IsItemShown(CdlgBusGeneric::kDropButton));
    for (int tick = 0; tick < 3; ++tick) Generic().RefreshValues();
    EXPECT_EQ(Generic().GetItemText(watchdog), "300");
    Click(CdlgBusGeneric::kDropButton);
    EXPECT_TRUE(Shows(watchdog, "100"));
    SavePicture("bus_ethercat_written");

    // Hiding after a write asks whether to save.
    Prompts().Clear();
    Show(false);
    EXPECT_TRUE(Told("Save all parameters")) << ::testing::PrintToString(Told());
    EXPECT_FALSE(Qd().Operations().busSettingsWritten);
}

TEST_F(EthercatBus, AfterAWriteTwoRefreshesPassUntouched) {
    Open({{"EcatOptions", 4}, {"EcatWatchdog", 100}});
    const int watchdog = PEdit::kFirstId + 4;
    ASSERT_TRUE(Shows(watchdog, "100"));
    Show(false);  // no timer: the refreshes are the test's
    Type(watchdog, "250");
    Click(CdlgBusGeneric::kWriteButton);
    // Whatever the field shows meanwhile stays for two ticks; the third shows the value again.
    Generic().SetItemText(watchdog, "x");
    Generic().RefreshValues();
    Generic().RefreshValues();
    EXPECT_EQ(Generic().GetItemText(watchdog), "x");
    Generic().RefreshValues();
    EXPECT_EQ(Generic().GetItemText(watchdog), "250");
}

TEST_F(EthercatBus, EachShortVariableIsOneRowOfTheKitGroupedWhileThePageShows) {
    Open({{"EcatOptions", 0x1D}, {"EcatWatchdog", 100}});
    // Two items on one variable share its row; the six-byte variable is the page's own buffer.
    std::vector<std::string> rows;
    for (const drive::ui::Binding& row : Generic().Bindings()) rows.push_back(row.variable);
    EXPECT_EQ(rows, (std::vector<std::string>{"MainPortAddressActual", "DipSwitches", "EcatOptions",
                                              "EcatWatchdog"}));
    ASSERT_TRUE(platform::ui::RunUntil([&] { return Generic().Group() >= 0; }, 10000));
    engine::CMain* engine = Qd().ConnectionWindow().Engine();
    ASSERT_NE(engine, nullptr);
    const int group = Generic().Group();
    EXPECT_TRUE(engine->GroupExists(group));
    // The drive changes a value: the group brings it, the refresh shows it.
    ASSERT_TRUE(Model().Set("EcatWatchdog", 120));
    EXPECT_TRUE(Shows(PEdit::kFirstId + 4, "120"));
    Show(false);
    EXPECT_EQ(Generic().Group(), -1);
    EXPECT_FALSE(engine->GroupExists(group));
}

namespace {

// One group of 53 items on one variable: the last ids lie past the page's command range.
std::string ManyItemsXml() {
    std::string bus = R"(<BUS Type="ETHERCAT" format="1"><Group title="Many">)";
    for (int i = 0; i < 53; ++i)
        bus += "<Edit title=\"Item " + std::to_string(i) + "\" address=\"EcatWatchdog\"/>";
    return bus + "</Group></BUS>";
}

class ManyItemsBus : public BusWindow {
  protected:
    ManyItemsBus()
        : BusWindow(BusDescription(46, WithBus(ManyItemsXml(), Item(0, "EcatWatchdog", 2, true)))) {}
};

}  // namespace

TEST_F(ManyItemsBus, ItemsPastTheCommandRangeShowButStartNoEdit) {
    Open({{"EcatWatchdog", 100}});
    const int last = PEdit::kFirstId + 52;
    ASSERT_GT(last, CdlgBusGeneric::kLastEditableId);
    EXPECT_TRUE(Shows(last, "100"));
    Type(last, "7");
    EXPECT_EQ(Generic().EditedItem(), 0);
    EXPECT_FALSE(Generic().IsItemShown(CdlgBusGeneric::kWriteButton));
    Type(CdlgBusGeneric::kLastEditableId, "7");
    EXPECT_EQ(Generic().EditedItem(), CdlgBusGeneric::kLastEditableId);
}

// The kit's binding-table test over every bus page: each variable its description names is one the
// drive has (no field of a first look says "nonexistent"), and its row takes the drive's value.
template <class Family>
class BusTable : public Family {};
using BusFamilies = ::testing::Types<CanopenBus, FixedCanopenBus, Rs485Bus, ProfibusBus, EthercatBus>;
TYPED_TEST_SUITE(BusTable, BusFamilies);

TYPED_TEST(BusTable, EveryRowIsTheDrivesAndTakesItsValue) {
    this->Open({});
    CBusPage& page = *this->bus->Page();
    ASSERT_FALSE(page.Bindings().empty());
    for (size_t i = 0; i < page.Bindings().size(); ++i)
        EXPECT_TRUE(page.Present(i)) << page.Bindings()[i].variable;
    windowtest::ExpectBindingTableHolds(page, this->Qd(), this->Model(), [] {});
}
