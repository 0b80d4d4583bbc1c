// The connection dialogs' scans without their windows: the bridge's bus walk, its resets, the
// TwinCAT device list, and the node error log the communication status window shows; against
// the simulated drive's bridge and ADS router on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "AdsTestSupport.h"
#include "BridgeTestUtil.h"
#include "foundation/MessageIds.h"
#include "platform/Messages.h"
#include "transport/BridgeNodeLog.h"
#include "transport/BridgeNodeScan.h"
#include "transport/BridgeStatusText.h"
#include "transport/TwincatDeviceScan.h"

using namespace transport;
using namespace ads_test;

namespace {

// Bus numbers as the simulated server takes them in AddNode and BusResets. The client side finds
// the same buses by kind, through Bus(), so the two sorts of constant must not be swapped in a
// call.
constexpr uint8_t kCanBus = 1;
constexpr uint8_t kEthBus = 2;

// Pumps the message queue until the predicate holds (10 s at most).
template <class F>
bool PumpUntil(F done) {
    // The predicate is asked before each wait, so one that already holds costs no time; 1000
    // rounds of 10 ms make up the 10 s.
    for (int i = 0; i < 1000 && !done(); ++i) {
        platform::WaitForMessages(10);
        platform::PumpMessages();
    }
    // Asked once more, because the messages pumped in the last round may have made it true.
    return done();
}

// Connects a bridge client to a simulated server for each test. The scans are locals of the test
// bodies, so they are gone before TearDown disconnects the bridge they use, and before the sink
// whose handle they hold is destroyed.
class BridgeScan : public ::testing::Test {
  protected:
    void SetUp() override {
        server = bridge_test::StartServer();
        bridge.SetPort(static_cast<uint16_t>(server->Port()));
        bridge.SetTimings(bridge_test::FastTimings());
        ASSERT_TRUE(bridge.Connect("127.0.0.1")) << bridge.LastErrorText();
    }
    void TearDown() override {
        bridge.Disconnect();
        server->Stop();
    }
    // Returns null when the bridge reports no bus of that kind. Callers that dereference the
    // result, as in Start({*Bus(...)}), rely on the simulated server offering both a CANopen and
    // an EtherCAT bus.
    const CBusInfo* Bus(uint8_t kind) {
        for (const CBusInfo& bus : bridge.BusList())
            if (bus.kind == kind) return &bus;
        return nullptr;
    }
    // Collects the scan positions in the order they arrived. Progress messages with wParam 0 are
    // left out, so the result can be compared directly with a list of node ids.
    std::vector<uint32_t> Progress() const {
        std::vector<uint32_t> positions;
        for (const platform::Message& m : sink.Messages())
            if (m.msg == foundation::kConnectScanProgressMessage && m.wParam != 0)
                positions.push_back(static_cast<uint32_t>(m.wParam));
        return positions;
    }

    std::unique_ptr<drivesim::BridgeServer> server;
    CBridgeVkr bridge;
    platform::RecordingSink sink;
};

TEST_F(BridgeScan, CanOpenBusListsTheAnsweringNodesInListedStatesAndWalksEveryId) {
    server->AddNode(kCanBus, 1).state = 1;  // operational
    server->AddNode(kCanBus, 5).state = 4;  // init
    server->AddNode(kCanBus, 9).state = 7;  // no such state: not listed
    CBridgeNodeScan scan(bridge, sink.Handle());
    ASSERT_TRUE(scan.Start({*Bus(kBusKindCanOpen)}));
    // Join only waits for the scan to end. Its messages reach the sink when this thread pumps
    // them, hence the PumpUntil that follows.
    scan.Join();
    ASSERT_TRUE(PumpUntil([&] { return Progress().size() >= CBridgeNodeScan::kLastCanNode; }));

    const std::vector<CBusNodeData> nodes = scan.TakeNodes();
    // Three nodes answer, but the one at id 9 has a state without a text, so two remain. The
    // assertion is fatal because the lines below index both entries.
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].address, 1);
    EXPECT_EQ(nodes[0].state, "operational");
    EXPECT_EQ(nodes[0].colour, 0x00FF00u);
    EXPECT_EQ(nodes[0].name, "???");
    EXPECT_EQ(nodes[1].address, 5);
    EXPECT_EQ(nodes[1].state, "init");
    EXPECT_EQ(nodes[1].colour, 0xFFFF00u);
    EXPECT_TRUE(scan.TakeNodes().empty());  // handed over once

    // One position for each id from 1 to kLastCanNode, in rising order, whether or not a node
    // answers there: expected[0] is 1 and expected[4] is 5.
    std::vector<uint32_t> expected(CBridgeNodeScan::kLastCanNode);
    for (uint32_t i = 0; i < expected.size(); ++i) expected[i] = i + 1;
    EXPECT_EQ(Progress(), expected);
    const auto messages = sink.Messages();
    // The whole walk yields two of these messages, the same number as the nodes listed. Progress
    // messages carry another id and are not counted.
    EXPECT_EQ(
        std::count_if(messages.begin(), messages.end(),
                      [](const platform::Message& m) { return m.msg == foundation::kConnectScanMessage; }),
        2);
}

// Unlike the CANopen walk, this scan takes its nodes from a slave list. The table gives both what
// the simulated slaves report and what the scan must make of it, and the order of the slaves must
// be kept.
TEST_F(BridgeScan, EtherCatBusListsTheSlaveListInListedStates) {
    struct Slave {
        uint16_t address;
        uint16_t state;
        uint32_t vendor;
        const char* text;  // null: not listed
        uint32_t colour;
        // Expected to be 1 for slaves with kOwnVendorId and 0 for vendor 77, which is still
        // listed. For the slave with a null text, this field and the colour are not compared.
        uint8_t selectable;
    };
    const Slave slaves[] = {
        {1001, 8, kOwnVendorId, "operational", 0x00FF00, 1},
        {1002, 2, 77, "pre-operational", 0x00FF00, 0},
        {1003, 3, kOwnVendorId, "boot", 0x0080FF, 1},
        {1004, 6, kOwnVendorId, nullptr, 0, 0},
        {1005, 1, kOwnVendorId, "init", 0xFFFF00, 1},
        {1006, 4, kOwnVendorId, "safe-operational", 0x00FF00, 1},
    };
    for (const Slave& s : slaves) {
        drivesim::BridgeSimNode& node = server->AddNode(kEthBus, s.address);
        node.state = s.state;
        node.identity1 = s.vendor;
        // Comes back as "fw: 1234" in the identity text; the version and hardware numbers are not
        // set here and read 0.
        node.identity2 = 1234;
    }
    CBridgeNodeScan scan(bridge, sink.Handle());
    ASSERT_TRUE(scan.Start({*Bus(kBusKindEtherCat)}));
    scan.Join();
    const std::vector<CBusNodeData> nodes = scan.TakeNodes();
    // Expected rows in step with the scan's result. Slave 1004 drops out, so index 3 stands for
    // slave 1005 in both lists.
    std::vector<const Slave*> listed;
    for (const Slave& s : slaves)
        if (s.text) listed.push_back(&s);
    // Fatal on a mismatch, since the loop below uses an index of nodes to reach into listed.
    ASSERT_EQ(nodes.size(), listed.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(listed[i]->address);
        EXPECT_EQ(nodes[i].address, listed[i]->address);
        EXPECT_EQ(nodes[i].state, listed[i]->text);
        EXPECT_EQ(nodes[i].colour, listed[i]->colour);
        EXPECT_EQ(nodes[i].selectable, listed[i]->selectable);
    }
    EXPECT_EQ(nodes[0].identity, "vendor: Varno(6699)    fw: 1234 ver. 0    hw: 0");
    EXPECT_EQ(nodes[1].identity, "vendor: 77    fw: 1234 ver. 0    hw: 0");
}

TEST_F(BridgeScan, AnUnreadableSlaveListEndsTheScanEmpty) {
    // No keep-alive of the idle client may take the fault meant for the slave list (on a loaded
    // machine one came between the fault and the scan's first request).
    bridge.Disconnect();
    transport::CBridgeTimings timings = bridge_test::FastTimings();
    // Equal limits of 600000 ms put the next keep-alive ten minutes away, and the huge pass count
    // keeps the watchdog out of the test as well.
    timings.keepAliveMinMs = timings.keepAliveMaxMs = 600000;
    timings.watchdogPasses = 1 << 30;
    bridge.SetTimings(timings);
    ASSERT_TRUE(bridge.Connect("127.0.0.1")) << bridge.LastErrorText();
    // This slave would be listed as operational if the list could be read, so an empty result can
    // only come from the failed request.
    server->AddNode(kEthBus, 1001).state = 8;
    // Injected after Connect, so that none of the requests made while connecting uses up the
    // single fault.
    server->InjectFault({drivesim::BridgeFault::Status, bridge_status::kWrongParameter, 1});
    CBridgeNodeScan scan(bridge, sink.Handle());
    ASSERT_TRUE(scan.Start({*Bus(kBusKindEtherCat)}));
    scan.Join();
    EXPECT_TRUE(scan.TakeNodes().empty());
}

// Nodes at 1, 6, 11 and so on up to 126 answer, 26 in all. The test waits for the first progress
// message, so Stop meets a scan that has begun its walk.
TEST_F(BridgeScan, StopEndsARunningScanAndNothingArrivesAfterIt) {
    for (uint16_t id = 1; id <= 126; id += 5) server->AddNode(kCanBus, id).state = 1;
    CBridgeNodeScan scan(bridge, sink.Handle());
    ASSERT_TRUE(scan.Start({*Bus(kBusKindCanOpen)}));
    ASSERT_TRUE(PumpUntil([&] { return !Progress().empty(); }));
    EXPECT_FALSE(scan.Start({*Bus(kBusKindCanOpen)}));  // one scan at a time
    scan.Stop();
    EXPECT_FALSE(scan.Running());
    // Messages posted before Stop may still be queued. They are delivered first, so that the count
    // taken next covers them and a later increase would mean a message sent after Stop.
    platform::PumpMessages();
    const size_t seen = sink.Count();
    platform::WaitForMessages(200);
    platform::PumpMessages();
    EXPECT_EQ(sink.Count(), seen);
    // The last position reported lies before the end of the bus, which shows that the walk was cut
    // short and had not simply finished.
    EXPECT_LT(Progress().back(), CBridgeNodeScan::kLastCanNode);
}

// The server counts resets per bus, so the test can tell which buses a call reached: the CAN count
// goes from 1 to 2 and the EtherCAT count from 0 to 1 when all buses are reset.
TEST_F(BridgeScan, ResetsOfOneBusAllBusesAndTheBridge) {
    CBridgeNodeScan scan(bridge, sink.Handle());
    // A null bus, as when nothing is selected, gives a message; the count of 1 after the next
    // reset shows that no reset was sent for it.
    EXPECT_EQ(scan.ResetBus(nullptr), "Bus not selected");
    EXPECT_EQ(scan.ResetBus(Bus(kBusKindCanOpen)), "Bus reset done");
    EXPECT_EQ(server->BusResets(kCanBus), 1);
    EXPECT_EQ(server->BusResets(kEthBus), 0);

    EXPECT_EQ(scan.ResetAllBuses(bridge.BusList()), "All buses reset done");
    EXPECT_EQ(server->BusResets(kCanBus), 2);
    EXPECT_EQ(server->BusResets(kEthBus), 1);

    // The bridge's own reset returns a number, 0 for success, where the bus resets return a text
    // for the user.
    EXPECT_EQ(scan.ResetBridge(), 0);
    EXPECT_EQ(server->BridgeResets(), 1u);

    // A refused reset shows the bridge's text.
    server->InjectFault({drivesim::BridgeFault::Status, bridge_status::kQueueFull, 1});
    const std::string refused = scan.ResetBus(Bus(kBusKindEtherCat));
    // The wording of the refusal is left open; it must be present and must not read like a
    // success.
    EXPECT_NE(refused, "Bus reset done");
    EXPECT_FALSE(refused.empty());
}

TEST_F(BridgeScan, AResetStopsTheScanFirst) {
    // With 126 answering nodes the walk is long enough for the reset to come while it is under
    // way. ResetBus ends the scan itself, without a Stop by the caller.
    for (uint16_t id = 1; id <= 126; ++id) server->AddNode(kCanBus, id).state = 1;
    CBridgeNodeScan scan(bridge, sink.Handle());
    ASSERT_TRUE(scan.Start({*Bus(kBusKindCanOpen)}));
    EXPECT_EQ(scan.ResetBus(Bus(kBusKindCanOpen)), "Bus reset done");
    EXPECT_FALSE(scan.Running());
}

TEST(BridgeScanTexts, TimeoutVendorAndLabel) {
    // Values under 100 ms are raised to 100, and text without a usable number counts as the
    // minimum too: "abc" and "-5" both give 100. A leading blank does not matter, so " 300" gives
    // 300.
    const std::pair<const char*, uint32_t> timeouts[] = {
        {"50", 100}, {"100", 100}, {"2000", 2000}, {"", 100}, {"abc", 100}, {"-5", 100}, {" 300", 300}};
    for (const auto& [text, ms] : timeouts) EXPECT_EQ(ScanTimeoutMs(text), ms) << text;

    EXPECT_EQ(VendorText(0x1A2B), "vendor: Varno(6699)");
    // Beyond the range of a signed 32-bit number, so the vendor must be printed as unsigned.
    EXPECT_EQ(VendorText(4000000000u), "vendor: 4000000000");
    for (uint32_t vendor : {0u, 0x1A2Bu, 0xA701u, 0xFFFFFFFFu})
        EXPECT_LE(VendorText(vendor).size(), kVendorTextMax);
    EXPECT_EQ(NodeInfoText(77, 1200, 3, 9), "vendor: 77    fw: 1200 ver. 3    hw: 9");

    EXPECT_EQ(NodeLabel("", ""), "???");
    EXPECT_EQ(NodeLabel("Servo", ""), "Servo");
    EXPECT_EQ(NodeLabel("Servo", "Axis 1"), "Servo - Axis 1");
    EXPECT_EQ(NodeLabel("", "Axis 1"), "??? - Axis 1");

    // A state without an entry gives a result that tests false. Callers must check it before they
    // use the text or the colour, and this is what keeps such nodes off the scan lists.
    EXPECT_FALSE(CanOpenNodeState(0));
    EXPECT_FALSE(CanOpenNodeState(7));
    EXPECT_FALSE(EtherCatNodeState(5));
    EXPECT_STREQ(CanOpenNodeState(2)->text, "stopped");
    EXPECT_EQ(CanOpenNodeState(2)->colour, 0x0080FFu);
    EXPECT_STREQ(CanOpenNodeState(6)->text, "reset app.");
}

// ---- the node error log of the communication status window

TEST(BridgeNodeLogTexts, BufferSizeAndLevelAreRaisedToTheirMinimum) {
    // Input that is no number, negative or under 100 gives 100. The twenty-digit value overflows
    // and is held at 16 << 20, that is 16777216.
    const std::pair<const char*, size_t> sizes[] = {{"50", 100},
                                                    {"100", 100},
                                                    {"1000", 1000},
                                                    {"", 100},
                                                    {"x", 100},
                                                    {"-3", 100},
                                                    {"99999999999999999999", 16 << 20}};
    for (const auto& [text, size] : sizes) EXPECT_EQ(LogBufferSize(text), size) << text;
    // The level is kept between 1 and 255: "0" gives 1 and "900" gives 255.
    const std::pair<const char*, int> levels[] = {{"0", 1}, {"-1", 1}, {"", 1},
                                                  {"1", 1}, {"3", 3},  {"900", 255}};
    for (const auto& [text, level] : levels) EXPECT_EQ(BridgeLogLevel(text), level) << text;
}

// Errors are counted whether or not a capture runs, but their text is kept only during one.
// TakeNewText gives nothing when no text has come since the last call.
TEST(BridgeNodeLogCapture, TextIsCapturedBoundedAndConsumedOnce) {
    CBridgeNodeLog log;
    log.NoteError("before the capture");
    EXPECT_EQ(log.ErrorCount(), 1u);
    EXPECT_FALSE(log.TakeNewText());

    ASSERT_TRUE(log.StartCapture(50, "Thu Dec 10 2026 10:00:00\r\n"));
    EXPECT_FALSE(log.StartCapture(500, "again"));  // one capture at a time
    EXPECT_EQ(log.TakeNewText().value_or(""), "Thu Dec 10 2026 10:00:00\r\n");
    EXPECT_FALSE(log.TakeNewText());
    log.NoteError("Reading address 0x6064.0: timeout");
    EXPECT_EQ(log.ErrorCount(), 2u);
    const std::string text = log.TakeNewText().value_or("");
    EXPECT_NE(text.find("Reading address 0x6064.0"), std::string::npos);
    // Fifty entries of 34 characters with their line ends would make 1700, while the capture was
    // started with a size of 50. The text handed out must stay within kMinimumSize, to which that
    // size is raised.
    for (int i = 0; i < 50; ++i) log.NoteError("another failure with a long text");
    EXPECT_LE(log.TakeNewText().value_or("").size(), CBridgeNodeLog::kMinimumSize);

    log.StopCapture();
    EXPECT_FALSE(log.Capturing());
    log.NoteError("after");
    EXPECT_FALSE(log.TakeNewText());
}

// TakeNewText hands out the whole log so far and not just the added part, so a later text can
// never be shorter than an earlier one while the buffer has room.
TEST(BridgeNodeLogCapture, WritersAndTheReaderShareTheLog) {
    CBridgeNodeLog log;
    ASSERT_TRUE(log.StartCapture(100000, "start\r\n"));
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&log] {
            for (int i = 0; i < 300; ++i) log.NoteError("failure");
        });
    std::string seen;
    for (int i = 0; i < 300; ++i)
        if (auto text = log.TakeNewText()) {
            EXPECT_GE(text->size(), seen.size());  // the log only grows
            seen = std::move(*text);
        }
    for (std::thread& w : writers) w.join();
    EXPECT_EQ(log.ErrorCount(), 900u);
    // If the loop already took the final text, nothing new is left and the last text seen is used
    // instead.
    const std::string last = log.TakeNewText().value_or(seen);
    // 7 + 900 * 9 = 8107 characters, well below the 100000 asked for, so no entry may be lost to
    // the size limit.
    EXPECT_EQ(last.size(), std::string("start\r\n").size() + 900 * std::string("failure\r\n").size());
}

// ---- the TwinCAT device list

class TwincatScan : public AdsFixture {};

TEST_F(TwincatScan, DevicesArriveInOnePieceWithTheOutcome) {
    server_.AddDriveSlave(1001, "Servo X1", "Hardware 12 v.1.0.0", "Firmware 1234 v.2.3.1");
    server_.AddSlave(1005).vendor = 77;
    auto channel = MakeChannel(0);
    platform::RecordingSink sink;
    CTwincatDeviceScan scan(*channel, sink.Handle());
    ASSERT_TRUE(scan.Start());
    // One message announces the complete list, however many devices it holds, and its wParam tells
    // the outcome: 0 for success, 1 for a failure.
    ASSERT_TRUE(PumpUntil([&] { return sink.Count() == 1; }));
    EXPECT_EQ(sink.Messages()[0].msg, foundation::kConnectScanMessage);
    EXPECT_EQ(sink.Messages()[0].wParam, 0u);
    CTwincatDeviceScan::Result result = scan.TakeResult();
    EXPECT_TRUE(result.done);
    EXPECT_TRUE(result.ok);
    ASSERT_EQ(result.devices.size(), 2u);
    EXPECT_EQ(result.devices[0].address, 1001);
    EXPECT_EQ(result.devices[0].selectable, 1);
    EXPECT_EQ(result.devices[1].selectable, 0);
}

// An empty network is a success without devices, while a failed read is reported with its text.
// The caller must look at ok before it reads anything into an empty list.
TEST_F(TwincatScan, NoDeviceAndAFailureAreTold) {
    auto channel = MakeChannel(0);
    platform::RecordingSink sink;
    {
        CTwincatDeviceScan scan(*channel, sink.Handle());
        ASSERT_TRUE(scan.Start());
        ASSERT_TRUE(PumpUntil([&] { return sink.Count() == 1; }));
        const CTwincatDeviceScan::Result result = scan.TakeResult();
        EXPECT_TRUE(result.ok);
        EXPECT_TRUE(result.devices.empty());
    }
    // Injected once the first scan is finished, so the fault meets a read of the second one.
    server_.InjectFault({drivesim::AdsFault::ErrorCode, 0x70D, 1, ams::kRead});
    CTwincatDeviceScan scan(*channel, sink.Handle());
    ASSERT_TRUE(scan.Start());
    // The sink still holds the first scan's message, so the second outcome is message number two,
    // at index 1.
    ASSERT_TRUE(PumpUntil([&] { return sink.Count() == 2; }));
    EXPECT_EQ(sink.Messages()[1].wParam, 1u);
    const CTwincatDeviceScan::Result result = scan.TakeResult();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorText, CTwincatAds::GetErrorText(0x70D));
}

TEST_F(TwincatScan, TheScanIsJoinedBeforeItsOwnerGoes) {
    server_.AddDriveSlave(1001, "Servo X1", "Hardware 12 v.1.0.0", "Firmware 1234 v.2.3.1");
    auto channel = MakeChannel(0);
    platform::RecordingSink sink;
    // The sink and the channel are declared outside the loop and outlive each scan. Five scans may
    // post at most one message each, and one destroyed early need not have posted any.
    for (int i = 0; i < 5; ++i) {
        CTwincatDeviceScan scan(*channel, sink.Handle());
        ASSERT_TRUE(scan.Start());
        // Destroyed while the scan may still run: the destructor waits for it.
    }
    platform::PumpMessages();
    EXPECT_LE(sink.Count(), 5u);
}

}  // namespace
