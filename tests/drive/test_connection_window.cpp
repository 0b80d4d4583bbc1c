// The connection window: connection strings against the engine's channel list, its settings
// record, the engine's notices, and the named reads and writes with their retries and texts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drive/Qd.h"
#include "drive/QdsWnd.h"
#include "engine/Main.h"
#include "foundation/MessageIds.h"
#include "foundation/XmlDocument.h"
#include "tests/drive/DriveObjectTestSupport.h"
#include "tests/engine/FieldbusTestSupport.h"
#include "tests/support/SimCellPort.h"

using namespace drive;
using namespace foundation;

namespace {

// Each test gets a fresh drive object whose connection window already lists a serial channel,
// COM2, and a fieldbus library channel, Linkora. Members are built from top to bottom and
// destroyed in reverse, so the folder tree and the prompt scope exist before the drive object and
// are still there while it is destroyed.
class ConnectionWindowTest : public ::testing::Test {
  protected:
    // The port and the library file are put in place before the refresh, because the tests look
    // both channels up in the list that the refresh builds. A channel added later needs another
    // refresh, as the test with the odd channel does.
    void SetUp() override {
        enginetest::RegisterPort("drivecom2", "COM2");
        enginetest::PutInProgramFolder(tree, TUNOVA_LINKORA_LIB, "libLinkora.so");
        Wnd().RefreshChannelList();
    }
    void TearDown() override { enginetest::UnregisterPort("drivecom2"); }

    CQdsWnd& Wnd() { return qd.ConnectionWindow(); }

    drivetest::DriveTree tree;
    enginetest::PromptScope prompts;
    CQd qd{0};
};

TEST_F(ConnectionWindowTest, ConnectionStrings) {
    const int com2 = drivetest::FindChannel(Wnd(), "COM2");
    const int linkora = drivetest::FindChannel(Wnd(), "Linkora");
    ASSERT_GE(com2, 0);
    ASSERT_GE(linkora, 0) << "the fieldbus library channel is listed";

    // A row whose channel stays COM1 stands for a string that was refused before the record
    // changed. The result and the change are separate matters: "com2:node  7 confirm" returns
    // false and still leaves COM2 and node 7 in the record.
    struct Case {
        const char* text;
        bool result;
        const char* channel;  // expected channel name afterwards
        uint32_t baud;
        uint8_t node;
        uint16_t timeout;
        const char* message;
    } cases[] = {
        {"com1", false, "COM1", 57600, 1, 1000, ""},
        {":x", false, "COM1", 57600, 1, 1000, ""},
        {"com9:rate 9600", false, "COM1", 57600, 1, 1000, "'com9' port not found"},
        {"com2:rate 57600 node 3 timeout 500", true, "COM2", 57600, 3, 500, ""},
        {"COM2:RATE 19200 NODE 4", true, "COM2", 19200, 4, 1000, ""},
        {"com2:node  7 confirm", false, "COM2", 57600, 7, 1000, ""},
        {"offline:timeout 700", true, "OFFLINE", 57600, 1, 700, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each row starts from a default record, so whatever its string leaves out must come back
        // as the default. "COM2:RATE 19200 NODE 4" therefore expects a timeout of 1000, not the
        // 500 of the row before it.
        Wnd().Record() = CConnectionRecord{};
        // Both low bits are set beforehand, so that a parsed string can be seen to clear bit 2,
        // and a refused one to leave the value at exactly 3.
        Wnd().Record().flags = 3;
        Wnd().SetLastMessage("");
        std::string text = c.text;
        EXPECT_EQ(Wnd().ParseConnectionString(text), c.result);
        std::string lowered = c.text;
        for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(text, lowered) << "the text is lowered in place";
        const CConnectionRecord& r = Wnd().Record();
        EXPECT_EQ(r.channelName, c.channel);
        EXPECT_EQ(r.baudRate, c.baud);
        EXPECT_EQ(r.firstNode, c.node);
        EXPECT_EQ(r.timeout, c.timeout);
        EXPECT_EQ(Wnd().LastMessage(), c.message);
        // This goes by the expected channel and not by c.result, because the "confirm" row returns
        // false although its record was filled and has to meet the same rules as a successful one.
        const bool parsed = std::string(c.channel) != "COM1";
        if (parsed) {
            EXPECT_EQ(r.lastNode, c.node);
            EXPECT_EQ(r.flags & 2, 0) << "no node list after a parsed string";
            EXPECT_EQ(r.nodesToSearch, 1);
        } else {
            EXPECT_EQ(r.flags, 3) << "nothing changed";
        }
    }
    Wnd().Record() = CConnectionRecord{};
    // The remaining serial settings are given values of their own here, and the channel index must
    // be the position that FindChannel found for COM2 in the window's list.
    std::string serial = "com2:rate 38400 parity 0 stopbit 1 bytesize 7 node 9";
    ASSERT_TRUE(Wnd().ParseConnectionString(serial));
    EXPECT_EQ(Wnd().Record().channelIndex, static_cast<uint32_t>(com2));
    EXPECT_EQ(Wnd().Record().channelType, connection_kind::kSerial);
    EXPECT_EQ(Wnd().Record().parity, 0);
    EXPECT_EQ(Wnd().Record().stopBits, 1);
    EXPECT_EQ(Wnd().Record().byteSize, 7);
    EXPECT_EQ(Wnd().Record().lastNode, 9);

    // The record is not reset before this string. It still holds node 9 and the serial kind from
    // the previous one, so node 3 and the library kind can only come from this parse. The items
    // are parted by commas, with or without a space after them.
    std::string fieldbus = "linkora:tcpip 10.0.0.5,can 1,node 3, timeout 1000";
    ASSERT_TRUE(Wnd().ParseConnectionString(fieldbus));
    const CConnectionRecord& r = Wnd().Record();
    EXPECT_EQ(r.channelIndex, static_cast<uint32_t>(linkora));
    EXPECT_EQ(r.channelType, connection_kind::kLibrary);
    EXPECT_EQ(r.bridgeAddress, 0x0A000005u);
    EXPECT_EQ(r.bridgeSubnet, 2);
    EXPECT_EQ(r.bridgeSubnetId, 1);
    EXPECT_EQ(r.bridgeNodeId, 3);
    EXPECT_EQ(r.firstNode, 3) << "the node the connect asks the library channel for";
    EXPECT_EQ(r.timeout, 1000);
}

// The engine accepts a channel of kind 3, but the window has no connection kind for it and must
// leave it out of its list, while the known channels keep their places and types.
TEST_F(ConnectionWindowTest, ChannelOfAnUnknownKindIsLeftOut) {
    engine::CMain& engine = *Wnd().Engine();
    const int odd = engine.AddChannel("Odd", 3, "");
    ASSERT_GE(odd, 0);
    // The channel is marked present so that its absence from the refreshed list is due to its kind
    // and not to a port that isn't there.
    engine.Channel(odd)->present = 1;
    Wnd().RefreshChannelList();
    EXPECT_EQ(drivetest::FindChannel(Wnd(), "Odd"), -1);
    ASSERT_FALSE(Wnd().Channels().empty());
    // The offline entry comes first in the list, ahead of the channels taken from the engine.
    EXPECT_EQ(Wnd().Channels()[0].Name(), "OFFLINE");
    EXPECT_EQ(Wnd().Channels()[0].type, connection_kind::kOffline);
    for (const _CHANNELINFO& c : Wnd().Channels()) {
        if (c.Name() == "COM2") {
            EXPECT_EQ(c.type, connection_kind::kSerial);
        } else if (c.Name() == "Linkora") {
            EXPECT_EQ(c.type, connection_kind::kLibrary);
        } else if (c.Name() == "TwinCAT") {
            EXPECT_EQ(c.type, connection_kind::kTwinCat);
        }
    }
}

TEST_F(ConnectionWindowTest, ChannelNameIsAlwaysTerminated) {
    _CHANNELINFO info;
    info.SetName(std::string(150, 'x'));
    // 150 characters go in and 99 stay, so a longer name is cut without an error.
    EXPECT_EQ(info.Name().size(), 99u);
    // A two-byte character across the limit is left out whole.
    info.SetName(std::string(98, 'a') + "\xC3\xA9");
    // 98 letters and the two bytes of the last character make 100 bytes. A plain cut at 99 would
    // keep the lone lead byte 0xC3, which is not valid UTF-8, so the name ends at 98.
    EXPECT_EQ(info.Name(), std::string(98, 'a'));
}

TEST_F(ConnectionWindowTest, SettingsRecordDefaultsAndRoundTrip) {
    CXmlDocument doc;
    // An element without attributes makes LoadSettings fall back to its default for each setting,
    // and those defaults are what the checks below pin down.
    ASSERT_EQ(doc.LoadXml("<Connection/>"), S_OK);
    Wnd().LoadSettings(doc.Root());
    const CConnectionRecord& r = Wnd().Record();
    EXPECT_EQ(r.channelName, "COM1");
    EXPECT_EQ(r.baudRate, 57600u);
    EXPECT_EQ(r.timeout, 1000);
    EXPECT_EQ(r.bcNodeId, 1001);
    EXPECT_EQ(r.bcTimeout, 2000u);
    EXPECT_EQ(r.bridgeSubnet, 2);
    EXPECT_EQ(r.bcSubnetId, 1);
    EXPECT_EQ(r.flags & 1, 1);

    Wnd().Record().channelName = "ttyUSB0";
    // Every value set from here on differs from what a fresh record would be expected to hold, and
    // each takes another form in the XML: plain text, six numbers joined by dots, the word "True",
    // and a 32-bit number.
    Wnd().Record().amsNetId = {5, 6, 7, 8, 1, 1};
    Wnd().Record().userParamFile = true;
    Wnd().Record().bcAddress = 0xC0A80001;
    CXmlDocument out;
    ASSERT_EQ(out.LoadXml("<Connection/>"), S_OK);
    Wnd().SaveSettings(out.Root());
    EXPECT_EQ(out.Root().GetAttribute("EthAmsNetId"), "5.6.7.8.1.1");
    EXPECT_EQ(out.Root().GetAttribute("UserParamFileName"), "True");
    // Without this reset the checks would pass on the values left in the window, even if
    // LoadSettings read nothing from the saved element.
    Wnd().Record() = CConnectionRecord{};
    Wnd().LoadSettings(out.Root());
    EXPECT_EQ(Wnd().Record().channelName, "ttyUSB0");
    EXPECT_EQ(Wnd().Record().amsNetId[3], 8);
    EXPECT_TRUE(Wnd().Record().userParamFile);
    EXPECT_EQ(Wnd().Record().bcAddress, 0xC0A80001u);
}

// The program-wide settings file keeps the connection window's record: what the window holds is
// written, and another drive object's window reads it back (the next start's connect dialog).
TEST_F(ConnectionWindowTest, TheSettingsFileKeepsTheLastConnection) {
    // mkdtemp writes the folder's final name over the six X characters, so this has to be a
    // writable array and not a pointer to a literal.
    char pattern[] = "/tmp/tunova_connection_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    const std::filesystem::path file = folder / "Tunova.ini";
    qd.SetProgramSettingsPath(file);
    CConnectionRecord& r = Wnd().Record();
    r.channelName = "COM2";
    r.firstNode = r.lastNode = 3;
    r.baudRate = 19200;
    // The 5 does not reach the file. MaxNodesToSearch is written as 1, and the second window
    // accordingly reads back 1.
    r.nodesToSearch = 5;
    r.bcAddress = 0xC0A80001;
    ASSERT_TRUE(qd.WriteProgramSettings());
    CXmlDocument written;
    ASSERT_EQ(written.Load(file), S_OK);
    const CXmlNode* connection = written.Root().FindNode("CONNECTION");
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->GetAttribute("ChannelName"), "COM2");
    EXPECT_EQ(connection->GetAttribute("MaxNodesToSearch"), "1");
    // The address is written as a signed 32-bit number: 0xC0A80001 is 3232235521, and less
    // 4294967296 that is -1062731775. Reading has to turn it back into the same unsigned value,
    // which the last check on the second window confirms.
    EXPECT_EQ(connection->GetAttribute("BcIPAddress"), "-1062731775");

    // A second drive object has a connection window of its own, so what its record holds after the
    // read can only have come through the file.
    CQd next{0};
    next.SetProgramSettingsPath(file);
    ASSERT_TRUE(next.ReadProgramSettings());
    const CConnectionRecord& back = next.ConnectionWindow().Record();
    EXPECT_EQ(back.channelName, "COM2");
    EXPECT_EQ(back.firstNode, 3);
    EXPECT_EQ(back.baudRate, 19200u);
    EXPECT_EQ(back.nodesToSearch, 1);
    EXPECT_EQ(back.bcAddress, 0xC0A80001u);
    std::filesystem::remove_all(folder);
}

TEST_F(ConnectionWindowTest, EngineNotices) {
    std::vector<bool> reconnects;
    Wnd().SetReconnectHandler([&](bool flag) { reconnects.push_back(flag); });
    platform::RecordingSink dialog;
    Wnd().SetOpenDialog(dialog.Handle());
    // Posting only queues the notice. Pumping the messages right after it makes the window handle
    // it before the next check runs.
    auto notice = [&](uintptr_t code, intptr_t detail) {
        platform::PostMessage(Wnd().Handle(), kEngineNotifyMessage, code, detail);
        platform::PumpMessages();
    };

    // For code 1 the top bits of the detail select the step: 0x60000000 opens the progress
    // display, 0x80000000 sets its range and 0xC0000000 its position. The low bits carry a count.
    notice(1, 0x60000000);
    EXPECT_TRUE(Wnd().IndexProgress().shown);
    EXPECT_EQ(Wnd().IndexProgress().title, "Building configuration files index.");
    EXPECT_EQ(Wnd().IndexProgress().text, "Scanning configuration files...");
    // A count of 5 gives a range from -6 to 0, that is from -(5 + 1) up to zero. Positions are
    // negated counts too, so a falling count moves the bar upwards.
    notice(1, static_cast<intptr_t>(0x80000000u | 5));
    EXPECT_EQ(Wnd().IndexProgress().low, -6);
    EXPECT_EQ(Wnd().IndexProgress().high, 0);
    notice(1, static_cast<intptr_t>(0xC0000000u | 3));
    EXPECT_EQ(Wnd().IndexProgress().position, -3);
    // A remaining count of 0 means that the work is done, and it hides the display instead of
    // moving it to position 0.
    notice(1, static_cast<intptr_t>(0xC0000000u));
    EXPECT_FALSE(Wnd().IndexProgress().shown);

    notice(4, 0x10205);  // guard state 5: alive
    EXPECT_TRUE(reconnects.empty());
    // The low byte is 0x81, and without its high bit it is 1, the lost state. Code 1002 with state
    // 1 asks for a reconnect in the same way, hence two calls after these two notices.
    notice(4, 0x10281);  // state 1 (lost), high bit of the state byte ignored
    notice(1002, 0x10201);
    ASSERT_EQ(reconnects.size(), 2u);
    EXPECT_TRUE(reconnects[0]);
    // The kind is changed before code 1003 is sent, because the flag handed to the reconnect
    // handler depends on it: the first call, on the default kind, got true.
    Wnd().Record().channelType = connection_kind::kLibrary;
    notice(1003, 0);
    ASSERT_EQ(reconnects.size(), 3u);
    EXPECT_FALSE(reconnects[2]) << "no dialog flag on the fieldbus library channel";

    // Code 3 reaches the open dialog as a posted WM_CLOSE. The sink stands in for that dialog and
    // only records what it gets.
    notice(3, 0);
    ASSERT_EQ(dialog.Count(), 1u);
    EXPECT_EQ(dialog.Messages()[0].msg, platform::WM_CLOSE);
}

TEST_F(ConnectionWindowTest, CellAccessRetriesAndTexts) {
    windowtest::SimCellPort port;
    port.errorText = "engine says";
    Wnd().SetCellPort(&port);
    // The codes are what the port returns in turn, and a single -306 serves all three calls. Only
    // -306 is tried again, up to three calls in all; -123 and -124 end at the first, even though a
    // 0 would follow. Any other result than 0 is a failure, including the positive 134217760.
    // Reads and writes share some texts and differ in others, and -303 leaves the engine's text
    // out.
    struct Case {
        std::vector<int> codes;
        bool write;
        int calls;
        int result;
        const char* text;
    } cases[] = {
        {{-306}, false, 3, -306, "lock timeout on 'Speed',(-306):engine says"},
        {{-306}, true, 3, -306, "lock timeout error on 'Speed',(-306):engine says"},
        {{-306, 0}, false, 2, 0, ""},
        {{-306, -306, 0}, true, 3, 0, ""},
        {{-123, 0}, false, 1, -123, "lock timeout on 'Speed',(-123):engine says"},
        {{-123, 0}, true, 1, -123, "lock timeout error on 'Speed',(-123):engine says"},
        {{-124, 0}, false, 1, -124, "CAN card lock timeout on 'Speed',(-124):engine says"},
        {{-124, 0}, true, 1, -124, "CAN card lock timeout on 'Speed',(-124):engine says"},
        {{-30}, false, 1, -30, "Not available address on 'Speed',(-30):engine says"},
        {{-30}, true, 1, -30, "Not available address on 'Speed',(-30):engine says"},
        {{-303}, false, 1, -303, "Internal error: cell 'Speed' not found"},
        {{-303}, true, 1, -303, "Internal error: cell 'Speed' not found"},
        {{-5}, false, 1, -5, "Read error on 'Speed',(-5):engine says"},
        {{134217760}, true, 1, 134217760, "Write error on 'Speed',(134217760):engine says"},
        {{0}, false, 1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.codes[0] << (c.write ? " write" : " read"));
        // The port is shared by the rows, so its codes and its call count start anew for each one.
        port.codes = c.codes;
        port.calls = 0;
        uint32_t value = 0;
        const int rc = c.write ? qd.WriteCell("Speed", 12) : qd.ReadCell("Speed", &value);
        EXPECT_EQ(rc, c.result);
        EXPECT_EQ(port.calls.load(), c.calls);
        // The result code and the text belong to the latest call. The rows that end in 0 come
        // after failed ones, so they also show that a success clears the old error.
        EXPECT_EQ(qd.ResultCode(), c.result);
        EXPECT_EQ(qd.LastErrorText(), c.text);
    }
}

TEST_F(ConnectionWindowTest, LastErrorTextTable) {
    windowtest::SimCellPort port;
    port.errorText = "engine says";
    Wnd().SetCellPort(&port);
    CDriveErrorTable& errors = qd.Description().errorTable;
    errors.descriptions = {"Value out of range", "Drive busy"};
    // The maps hold positions in the descriptions list, not texts: position 0 is "Value out of
    // range" and position 1 is "Drive busy".
    errors.itemErrors[0x06090030] = 0;
    errors.modbusErrors[3] = 0;
    errors.modbusErrors[6] = 1;
    port.cells["ModbusStartAddressError"] = {0, 40};

    // A code handed in goes first: -303 gives its own text although the failed access returned -5.
    // With 0 the code of the failed access is used, looked up among the item errors. On the serial
    // and box kinds a -5 leads to the drive's Modbus error instead: 3 has a description, 9 only
    // gets its number, and an unreadable variable leaves the engine's text alone.
    struct Case {
        uint16_t kind;
        int failing;      // code of the failed access before the text is composed
        int modbusError;  // value of the drive's Modbus error variable, -1 unreadable
        int32_t code;     // code handed to GetLastErrorText
        const char* expected;
    } cases[] = {
        {connection_kind::kLibrary, -5, 0, -303, "cell item not found"},
        {connection_kind::kLibrary, -5, 0, -308, "Item not readable"},
        {connection_kind::kLibrary, -5, 0, -309, "Item not writable"},
        {connection_kind::kLibrary, 0x06090030, 0, 0, "Value out of range [0x6090030]\r\nengine says"},
        {connection_kind::kLibrary, 0x06090031, 0, 0, "engine says [error 0x6090031]"},
        {connection_kind::kSerial, 0x06090031, 0, 0, "engine says [error 0x6090031]"},
        {connection_kind::kSerial, -5, 3, 0,
         "Value out of range  [modbus error 0x3, cell 40]\r\nengine says"},
        {connection_kind::kBox, -5, 9, 0, "engine says [Modbus error 0x9]"},
        {connection_kind::kBox, -5, -1, 0, "engine says"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Wnd().Record().channelType = c.kind;
        port.codes = {c.failing};
        uint32_t value = 0;
        qd.ReadCell("Speed", &value);
        // The Modbus variable is set after the failed read, so its value can only enter the text
        // through a read made while the text is composed.
        if (c.modbusError >= 0)
            port.cells["ModbusError"] = {0, static_cast<uint32_t>(c.modbusError)};
        else
            port.cells["ModbusError"] = {-5, 0};
        std::string text;
        qd.GetLastErrorText("fallback", text, c.code);
        EXPECT_EQ(text, c.expected);
    }
}

TEST_F(ConnectionWindowTest, TwoThreadsKeepTheirOwnErrors) {
    windowtest::SimCellPort port;
    port.errorText = "engine says";
    port.cells["Bad"] = {-5, 0};
    port.cells["Good"] = {0, 7};
    Wnd().SetCellPort(&port);
    // The threads only count mismatches, and the check is made once both have ended. The counter
    // is atomic because both may raise it at the same time.
    std::atomic<int> wrong{0};
    auto reader = [&] {
        for (int i = 0; i < 2000; ++i) {
            uint32_t value = 0;
            if (qd.ReadCell("Bad", &value) != -5 || qd.ResultCode() != -5 ||
                qd.LastErrorText() != "Read error on 'Bad',(-5):engine says")
                ++wrong;
        }
    };
    auto writer = [&] {
        for (int i = 0; i < 2000; ++i) {
            if (qd.WriteCell("Good", static_cast<uint32_t>(i)) != 0 || qd.ResultCode() != 0 ||
                !qd.LastErrorText().empty())
                ++wrong;
        }
    };
    std::thread a(reader), b(writer);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    // Twice 2000 calls, each reaching the port once: -5 is not a code that is tried again.
    EXPECT_EQ(port.calls.load(), 4000);
}

// A port whose read of "OnTheWire" stays inside until the test lets it go: a transfer waiting for
// a silent drive's answer.
class HeldReadPort : public CQdsWnd::CCellPort {
  public:
    // Only "OnTheWire" takes the mutex and waits. Other names return 7 at once, so a delay seen by
    // another thread must come from the drive object and not from this port.
    int ReadCell(const std::string& name, uint32_t* value) override {
        if (name != "OnTheWire") {
            *value = 7;
            return 0;
        }
        std::unique_lock lock(mutex_);
        inside_ = true;
        changed_.notify_all();
        // The wait gives up the mutex while it sleeps, which lets WaitInside and Release take it.
        // The condition is tested again on each wake-up, so a stray one does not end the read.
        changed_.wait(lock, [this] { return released_; });
        return -5;
    }
    int WriteCell(const std::string&, uint32_t) override { return 0; }
    std::string ErrorText() override { return "no answer"; }
    void WaitInside() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return inside_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Both flags are guarded by mutex_ and are never set back, so one port serves a single held
    // read. Because they persist, WaitInside and Release also work when they come after, or
    // before, the moment the other side starts to wait.
    bool inside_ = false;
    bool released_ = false;
};

// The drive object holds no lock of its own across a transfer: a call of another thread (the
// window's worker, while the watch thread's read waits on the wire) goes on at once, and each
// keeps its own result.
TEST_F(ConnectionWindowTest, ACallGoesOnWhileAnotherThreadsTransferWaitsOnTheWire) {
    HeldReadPort port;
    Wnd().SetCellPort(&port);
    // The held thread writes these two, and the test reads them only after join, so they need no
    // lock.
    int heldRc = 0;
    std::string heldText;
    std::thread held([&] {
        uint32_t value = 0;
        heldRc = qd.ReadCell("OnTheWire", &value);
        heldText = qd.LastErrorText();
    });
    // The calls below must not start before the read is inside the port, or they could finish
    // first and prove nothing.
    port.WaitInside();
    struct Case {
        const char* what;
        std::function<int()> call;
    } cases[] = {
        {"a read",
         [&] {
             uint32_t value = 0;
             return qd.ReadCell("Other", &value);
         }},
        {"a write", [&] { return qd.WriteCell("Other", 3); }},
        {"a write in user units",
         [&] { return qd.WriteUnitValue(CUnitConversion::kVelocity, "Other", 2.0); }},
        {"a disable", [&] { return qd.WriteCell("controlword", 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // On its own thread, so that a call that waits for the held one cannot hang the test.
        std::promise<int> done;
        std::future<int> result = done.get_future();
        std::thread other([&] { done.set_value(c.call()); });
        const bool wentOn = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        // When the limit runs out, the held read is let go before the join. A call that was
        // waiting for it can then end, and the test fails with a message instead of hanging.
        if (!wentOn) port.Release();
        other.join();
        ASSERT_TRUE(wentOn) << "the call waited for the other thread's transfer";
        EXPECT_EQ(result.get(), 0);
    }
    port.Release();
    held.join();
    // The held read still reports its own -5 and text, although four calls from other threads
    // ended with 0 in the meantime.
    EXPECT_EQ(heldRc, -5);
    EXPECT_EQ(heldText, "Read error on 'OnTheWire',(-5):no answer");
    // The port is a local of this test and is destroyed before the fixture's drive object, so the
    // window must let go of its pointer.
    Wnd().SetCellPort(nullptr);
}

}  // namespace
