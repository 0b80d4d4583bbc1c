// The bridge client against the simulated bridge on loopback: identification in every
// protocol version and byte order, exchanges, faults, time-outs, groups and the log channel.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "BridgeTestUtil.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "transport/BridgeVkr.h"

using namespace transport;

namespace {

using namespace bridge_test;
using drivesim::BridgeFault;
using drivesim::BridgeServerConfig;

// Runs the bridge client against a simulated bridge on loopback. A test calls Open to start a
// server and an unconnected client, then Connect for the handshake, and then sends commands
// through the direct list, its own CCmdList or a group. The client's thread carries the exchanges
// while the caller waits, so many tests concern which of the two gives up first. Faults are
// injected into the server before the exchange they are meant for.
class BridgeClient : public ::testing::Test {
  protected:
    // The configuration decides the server's protocol version, byte order and identity. The client
    // gets the port the server ended up with, and short timings so that time-outs do not hold up
    // the tests. Call TearDown before a second Open, as otherwise the old server is replaced while
    // its client still lives.
    void Open(BridgeServerConfig config = {}) {
        server = StartServer(std::move(config));
        AddStandardNodes(*server);
        client = std::make_unique<CBridgeVkr>();
        client->SetPort(static_cast<uint16_t>(server->Port()));
        client->SetTimings(FastTimings());
        client->SetBaseTimeout(300);
    }
    bool Connect() { return client->Connect("127.0.0.1"); }
    // Reads 0x6064.0 of the CANopen node through the direct list.
    int ReadPosition(uint32_t& value, uint32_t& status) {
        client->SetCurrentTarget(1);
        client->SetCurrentNode(5);
        // The direct list is emptied first, so the command of an earlier call is not sent again.
        client->ClearDirect();
        client->CmdReadCan(0x6064, 0, &value, &status, 4);
        return client->ExecuteCmds(300);
    }
    // The client goes before the server it talks to. Tests that loop over cases call this
    // themselves and the framework calls it once more, so it has to stand being repeated: the
    // reset does nothing on an empty pointer, and Stop must accept a stopped server.
    void TearDown() override {
        client.reset();
        if (server) server->Stop();
    }

    // For a client whose thread counts its waits on it: it outlives the client.
    platform::FakeClock clock{1000};
    // Members are destroyed in reverse order: client, then server, then clock.
    std::unique_ptr<drivesim::BridgeServer> server;
    std::unique_ptr<CBridgeVkr> client;
};

TEST_F(BridgeClient, IdentifiesEachProtocolVersionAndByteOrder) {
    struct Case {
        uint16_t version;
        bool big;
        bool identifyReply;
    } cases[] = {{3, false, false}, {3, true, false},  {2, false, false},
                 {2, true, false},  {1, false, false}, {2, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "version " << c.version << " big " << c.big);
        BridgeServerConfig config;
        config.protocolVersion = c.version;
        config.bigEndian = c.big;
        config.identifyReply = c.identifyReply;
        Open(config);
        ASSERT_TRUE(Connect()) << client->LastErrorText();
        EXPECT_EQ(client->Wire().version, c.version);
        EXPECT_EQ(client->Wire().bigEndian, c.big);
        ASSERT_EQ(client->BusList().size(), 2u);
        EXPECT_EQ(client->BusList()[1].kind, kBusKindEtherCat);
        EXPECT_TRUE(client->HasApplicationVersion());
        EXPECT_DOUBLE_EQ(client->EtherCatRate(), 5.5);
        EXPECT_DOUBLE_EQ(client->CanOpenRate(), 6.3);  // 6300000 / 1000 us / 1000
        // status starts at 1, so the 0 expected below shows that the read wrote it.
        uint32_t value = 0, status = 1;
        EXPECT_EQ(ReadPosition(value, status), 0);
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(value, 0x12345678u);
        // The version text is checked for version 3, and for an older bridge when it is set to
        // answer the identify request.
        if (c.version >= 3 || c.identifyReply) {
            EXPECT_EQ(client->GetVersionText(), "SimBridge 2.1.0.7");
        }
        TearDown();
    }
}

// The abort message goes out beside the thread's exchanges, laid out for the bridge's version
// and byte order (its last word always least significant byte first).
TEST_F(BridgeClient, AbortMessageInEachVersionAndByteOrder) {
    struct Case {
        uint16_t version;
        bool big;
        // The first two bytes swap with the byte order. Bytes 4 to 7 hold the message's whole size
        // in the bridge's order: 12 for version 2 and 16 for version 3, the same number SendAbort
        // returns.
        std::vector<uint8_t> bytes;
    } cases[] = {
        {2, false, {0x42, 0x43, 0, 0, 12, 0, 0, 0, 0, 0, 0xFF, 0x03}},
        {2, true, {0x43, 0x42, 0, 0, 0, 0, 0, 12, 0, 0, 0xFF, 0x03}},
        {3, false, {0x42, 0x43, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x03, 0, 0}},
        {3, true, {0x43, 0x42, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0xFF, 0x03, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "version " << c.version << " big " << c.big);
        BridgeServerConfig config;
        config.protocolVersion = c.version;
        config.bigEndian = c.big;
        Open(config);
        EXPECT_EQ(client->SendAbort(), -1);  // not connected yet
        ASSERT_TRUE(Connect()) << client->LastErrorText();
        EXPECT_EQ(client->SendAbort(), static_cast<int>(c.bytes.size()));
        // SendAbort returns once the bytes are sent, not when the server has read them, so the
        // test polls for up to about 5 seconds.
        for (int i = 0; i < 500 && server->Aborts() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(server->LastAbortMessage(), c.bytes);
        // The connection goes on as before.
        uint32_t value = 0, status = 1;
        EXPECT_EQ(ReadPosition(value, status), 0);
        EXPECT_EQ(value, 0x12345678u);
        TearDown();
    }
}

TEST_F(BridgeClient, RefusesWhatItCannotSpeak) {
    BridgeServerConfig newer;
    // One above the highest version the other tests connect with. The refusal names both the
    // version and the bridge's own text.
    newer.protocolVersion = 4;
    Open(newer);
    EXPECT_FALSE(Connect());
    EXPECT_EQ(client->LastErrorCode(), 0xFFFF);
    EXPECT_EQ(client->LastErrorText(), "Bridge protocol version 4 not supported: SimBridge 2.1.0.7");
    TearDown();

    BridgeServerConfig other;
    // The handshake itself works here, but the application number is not one the client accepts.
    other.applicationId = 77;
    Open(other);
    EXPECT_FALSE(Connect());
    EXPECT_EQ(client->LastErrorText(),
              "Not a recognized bridge application running on target: SimBridge 2.1.0.7 (Simulated fieldbus "
              "bridge)");
    TearDown();

    client = std::make_unique<CBridgeVkr>();
    client->SetPort(1);  // nothing listens there
    EXPECT_FALSE(client->Connect("127.0.0.1"));
    // The rest of the message depends on the system's socket error, so a part of it is searched
    // for instead of comparing the whole.
    EXPECT_NE(client->LastErrorText().find("Error connecting to the bridge: socket error"),
              std::string::npos);
    EXPECT_FALSE(client->Connect("not an address at all"));
    EXPECT_FALSE(client->IsConnected());
}

TEST_F(BridgeClient, HandshakeTakesBufferSizesOnlyInRange) {
    // The pairs are the size offered by the bridge and the size the client ends up with. 10 and
    // 65536 are accepted as they are, while 9 and 70000 fall outside and leave 4096 in place.
    const std::pair<uint32_t, uint32_t> cases[] = {{9, 4096}, {70000, 4096}, {10, 10}, {65536, 65536}};
    for (const auto& [offered, kept] : cases) {
        BridgeServerConfig config;
        config.protocolVersion = 2;
        config.receiveSize = offered;
        Open(config);
        ASSERT_TRUE(Connect()) << client->LastErrorText();
        EXPECT_EQ(client->ReceiveSize(), kept) << offered;
        uint32_t value = 0, status = 1;
        EXPECT_EQ(ReadPosition(value, status), 0) << "the restarted thread still exchanges";
        TearDown();
    }
}

TEST_F(BridgeClient, FaultsGiveTheirCodesAndTheChannelRecovers) {
    Open();
    ASSERT_TRUE(Connect());
    // A wrong magic ends like a dropped reply, in a time-out. A status message hands its own
    // number, -6, to the caller. A stale reply is passed over and the right one behind it is used,
    // hence code 0.
    struct Case {
        const char* name;
        BridgeFault fault;
        int code;
    } cases[] = {
        {"dropped reply", {BridgeFault::Drop, 0, 1}, CBridgeVkr::kTimeoutResponse},
        {"wrong magic", {BridgeFault::WrongMagic, 0, 1}, CBridgeVkr::kTimeoutResponse},
        {"truncated records", {BridgeFault::Truncate, 6, 1}, CBridgeVkr::kWrongData},
        {"status message", {BridgeFault::Status, -6, 1}, -6},
        {"stale reply first", {BridgeFault::StaleFirst, 0, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->InjectFault(c.fault);
        uint32_t value = 0, status = 0;
        EXPECT_EQ(ReadPosition(value, status), c.code);
        // The next exchange works again.
        EXPECT_EQ(ReadPosition(value, status), 0);
        EXPECT_EQ(value, 0x12345678u);
    }
    // The two cases that end in kTimeoutResponse account for the two aborts.
    EXPECT_GE(server->Aborts(), 2u) << "time-outs send the abort message";
}

TEST_F(BridgeClient, LostConnectionDisconnects) {
    Open();
    ASSERT_TRUE(Connect());
    server->InjectFault({BridgeFault::Disconnect, 0, 1});
    uint32_t value = 0, status = 0;
    // The exchange that meets the closed socket gets the general 0xFFFF and leaves the client
    // disconnected. The next call is then turned down with kNotConnected, with no attempt to
    // connect again.
    EXPECT_EQ(ReadPosition(value, status), 0xFFFF);
    EXPECT_FALSE(client->IsConnected());
    EXPECT_EQ(client->LastErrorText(), "socket gracefully closed");
    EXPECT_EQ(ReadPosition(value, status), CBridgeVkr::kNotConnected);
}

TEST_F(BridgeClient, SecondCallerGetsChannelBusy) {
    Open();
    ASSERT_TRUE(Connect());
    // The reply is held back for 1200 ms, which keeps the channel occupied while the second caller
    // tries.
    server->InjectFault({BridgeFault::Delay, 1200, 1});
    int first = -1;
    std::thread slow([&] {
        CCmdList list;
        uint32_t status = 0, value = 0;
        client->SetCurrentTarget(1);
        list.Add(std::make_unique<CCmdReadCan>(*client, 5, 0x6064, 0, &value, 4, nullptr, &status));
        // The time-out must be longer than the 1200 ms delay, or the first exchange would fail
        // instead of ending with 0.
        list.RaiseTimeout(3000);
        first = client->ExecuteList(list);
    });
    // Gives the first caller time to take the channel, with about a second of the delay left.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    CCmdList other;
    uint32_t status = 0, value = 0;
    other.Add(std::make_unique<CCmdReadCan>(*client, 5, 0x6064, 0, &value, 4, nullptr, &status));
    // The second list is turned away and not queued behind the first.
    EXPECT_EQ(client->ExecuteList(other), CBridgeVkr::kChannelBusy);
    EXPECT_EQ(client->GetErrorText(CBridgeVkr::kChannelBusy), "Channel busy");
    // first is a plain int written by the other thread, so it may be read only after the join.
    slow.join();
    EXPECT_EQ(first, 0);
}

// A caller gave up on an exchange while the client's thread still waited for its answer (its count
// of the wait lagging, as on a loaded machine): the thread's own time-out of it, coming after the
// next caller handed over its exchange, is not that exchange's end. The next exchange goes to the
// bridge and gets its own answer; its caller is not told of a time-out while its list still waits
// to be sent (and may be freed before it is).
TEST_F(BridgeClient, TheLateEndOfAnAbandonedExchangeIsNotTheEndOfTheNext) {
    Open();
    // The clock is set before Connect, so the client's thread counts its waits on it from the
    // start. It moves only when the test advances it.
    client->SetClock(clock);
    ASSERT_TRUE(Connect());
    client->SetCurrentTarget(1);
    server->InjectFault({BridgeFault::Drop, 0, 1});
    uint32_t status = 0, value = 0;
    CCmdList first;
    first.Add(std::make_unique<CCmdReadCan>(*client, 5, 0x6064, 0, &value, 4, nullptr, &status));
    // The fake clock stands still, so the thread's wait cannot run out. The caller gives up first,
    // which is why the code is kTimeoutExecution and not kTimeoutResponse.
    EXPECT_EQ(client->ExecuteList(first), CBridgeVkr::kTimeoutExecution);
    // -1 stands for an exchange that has not returned yet; the loop below uses it to stop early.
    std::atomic<int> next{-1};
    uint32_t nextStatus = 0, nextValue = 0;
    CCmdList second;
    second.Add(std::make_unique<CCmdReadCan>(*client, 5, 0x6064, 0, &nextValue, 4, nullptr, &nextStatus));
    std::thread caller([&] { next = client->ExecuteList(second); });
    // The next exchange waits while the thread still holds the first (unless the thread let the
    // first go before the hand-over, as a loaded machine may have it: then there is no late end).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!client->ExchangeWaiting() && next.load() == -1 && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    // The thread's wait for the first answer runs out now.
    clock.Advance(60000);
    caller.join();
    // A result of 0 shows that the late time-out was not credited to the second list.
    EXPECT_EQ(next.load(), 0) << client->LastErrorText();
    EXPECT_EQ(nextStatus, 0u);
}

// The client's thread took a list late and its wait for the answer lags (a loaded machine): the
// caller does not give up on the list before the thread does, and hears why it failed, the
// bridge's silence, not a stuck client.
TEST_F(BridgeClient, AListTheThreadTookLateEndsByTheThreadsOwnTimeOut) {
    Open();
    client->SetClock(clock);
    ASSERT_TRUE(Connect());
    server->InjectFault({BridgeFault::Drop, 0, 1});
    // The frame count tells when the request has reached the bridge. From then on the thread is
    // waiting for an answer that will not come.
    const uint64_t before = server->Frames();
    client->SetCurrentTarget(1);
    std::atomic<int> rc{-1};
    uint32_t value = 0, status = 0;
    CCmdList list;
    list.Add(std::make_unique<CCmdReadCan>(*client, 5, 0x6064, 0, &value, 4, nullptr, &status));
    std::thread caller([&] { rc = client->ExecuteList(list); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server->Frames() == before && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    // The caller's own wait (the list's 1,100 ms and 100 more) passes while the thread's stands.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    clock.Advance(60000);
    caller.join();
    // kTimeoutResponse is the thread's verdict; kTimeoutExecution would mean that the caller had
    // given up on its own.
    EXPECT_EQ(rc.load(), CBridgeVkr::kTimeoutResponse);
    EXPECT_EQ(client->LastErrorText(), "Timeout waiting message response");
    EXPECT_EQ(ReadPosition(value, status), 0) << client->LastErrorText();
    EXPECT_EQ(value, 0x12345678u);
}

TEST_F(BridgeClient, StatusCodesPerCommandAndSizeLimits) {
    Open();
    // The key is the index shifted left by 8 with the subindex in the low byte: 0x2000 and 1 make
    // 0x200001.
    server->WithNode(1, 5, [](drivesim::BridgeSimNode* n) { n->aborts[0x2000u << 8 | 1] = 0x06090030; });
    ASSERT_TRUE(Connect());
    client->SetCurrentTarget(1);
    client->SetCurrentNode(5);
    // The statuses start at 7 so that a 0 later on must have been written by the exchange.
    uint32_t a = 0, b = 0, sa = 7, sb = 7, sc = 7;
    const uint32_t written = 0xCAFEF00D;
    client->ClearDirect();
    client->CmdReadCan(0x2000, 1, &a, &sa, 4);
    client->CmdWriteCan(0x2001, 0, &written, &sb, 4);
    // Reads back what the record before it wrote, which relies on the records being carried out in
    // the order they were added.
    client->CmdReadCan(0x2001, 0, &b, &sc, 4);
    // The call reports on the exchange as a whole. A refused object shows up in its own status,
    // here sa, and the result is still 0.
    EXPECT_EQ(client->ExecuteCmds(500), 0);
    EXPECT_EQ(sa, 0x06090030u);
    EXPECT_EQ(sb, 0u);
    EXPECT_EQ(sc, 0u);
    EXPECT_EQ(b, written) << "a failed record does not stop the following ones";

    std::vector<uint8_t> huge(0x20000);
    client->ClearDirect();
    client->CmdReadCan(0x2001, 0, huge.data(), &sa, static_cast<uint32_t>(huge.size()));
    // 0x20000 is 131072 bytes for a single read; the list is refused with kTooLong.
    EXPECT_EQ(client->ExecuteCmds(500), CBridgeVkr::kTooLong);
    EXPECT_EQ(client->GroupExecute(99, 100, 0), CBridgeVkr::kNoGroup);
    EXPECT_EQ(client->GetErrorText(CBridgeVkr::kNoGroup), "Group does not exist");
}

TEST_F(BridgeClient, KeepAliveWhileIdle) {
    Open();
    ASSERT_TRUE(Connect());
    // Nothing is sent by the test here; it waits up to about 2 seconds for the idle client to send
    // something by itself.
    for (int i = 0; i < 100 && server->KeepAlives() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(server->KeepAlives(), 0u);
    uint32_t value = 0, status = 0;
    EXPECT_EQ(ReadPosition(value, status), 0) << "the keep-alive answer never matches an exchange";
}

TEST_F(BridgeClient, CyclicGroupPostsChangesAndStopsWhenRemoved) {
    Open();
    ASSERT_TRUE(Connect());
    client->SetCurrentTarget(1);
    client->SetCurrentNode(5);
    platform::RecordingSink sink;
    uint32_t value = 0, status = 0, size = 0;
    // The cell's fields are atomic because readings may be stored from the client's thread while
    // the test looks at them.
    struct Cell : CCellSink {
        void StoreReading(uint32_t v, uint8_t s) override {
            value = v;
            status = s;
        }
        void StoreStatus(uint8_t s) override { status = s; }
        std::atomic<uint32_t> value{0};
        std::atomic<uint8_t> status{9};
    } cell;
    // 0x1234 is the caller's own mark and comes back as wParam of the posted message, which lets a
    // receiver tell several entries apart.
    CBridgeNotify notify{&cell, true, 0x1234};
    const int group = client->GroupCreate(sink.Handle(), platform::WM_USER + 5);
    ASSERT_GT(group, 0);
    EXPECT_GT(client->GroupAddReadCan4(group, 0x6064, 0, &value, &status, &size, false, notify), 0);
    EXPECT_EQ(client->GroupExecute(group, 500, 20), 0);
    // Messages posted to the sink are delivered when this thread pumps, so sleeping alone would
    // not raise the count. It gives up after 250 rounds of 20 ms, about 5 seconds.
    auto waitFor = [&](size_t n) {
        for (int i = 0; i < 250 && sink.Count() < n; ++i) {
            platform::WaitForMessages(20);
            platform::PumpMessages();
        }
        return sink.Count() >= n;
    };
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(sink.Messages()[0].wParam, 0x1234u);
    // The first message came with the first reading. Changing the object to 99 is what brings the
    // second, so value and cell are compared after that one.
    server->WithNode(1, 5, [](drivesim::BridgeSimNode* n) { n->SetU32(0x6064, 0, 99); });
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(value, 99u);
    EXPECT_EQ(cell.value, 99u);
    EXPECT_EQ(cell.status, CCellSink::kValid);
    EXPECT_EQ(client->GroupRemove(group), 0);
    const uint64_t frames = server->Frames();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // One more frame is allowed for an exchange that was under way when the group was removed.
    EXPECT_LE(server->Frames(), frames + 1) << "a removed group stops being executed";
    EXPECT_EQ(client->LiveGroupCount(), 0);
}

TEST_F(BridgeClient, GroupPoolGrowsAndReusesSlots) {
    Open();
    std::vector<int> handles;
    // Groups can be created before Connect. Handles count up from 1, so the last of 55 is 55.
    for (int i = 0; i < 55; ++i) handles.push_back(client->GroupCreate(0, 0));
    EXPECT_EQ(handles.front(), 1);
    EXPECT_EQ(handles.back(), 55);
    EXPECT_EQ(client->GroupRemove(7), 0);
    // The handle is dead after the first removal, and a second one is reported and not ignored.
    EXPECT_EQ(client->GroupRemove(7), CBridgeVkr::kNoGroup);
    // The lowest unused number would be 56, yet the freed 7 is given out again. An old copy of a
    // removed handle may therefore name a new group.
    EXPECT_EQ(client->GroupCreate(0, 0), 7) << "a freed slot is taken first";
    EXPECT_EQ(client->LiveGroupCount(), 55);
}

TEST_F(BridgeClient, LogChannelCopiesIntoBridgelog) {
    // The process number in the name keeps test runs going on at the same time out of each other's
    // folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("h15_bridgelog_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // Set before the client is created, so the log file lands in this folder.
    setenv("TUNOVA_TEMP_DIR", folder.c_str(), 1);
    Open();
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(client->CmdLogConnect());
    // The log level reaches the server some time after CmdLogConnect has returned, so it is
    // polled.
    for (int i = 0; i < 100 && server->LastLogLevel() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(server->LastLogLevel(), 1);
    server->WriteLog("drive 5 booted\r\n");
    std::string text;
    // The file is opened anew in each round to see what was appended since, for up to about 3
    // seconds.
    for (int i = 0; i < 150 && text.find("booted") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(folder / "bridgelog.txt");
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
    }
    EXPECT_NE(text.find("log level 1"), std::string::npos);
    EXPECT_NE(text.find("drive 5 booted"), std::string::npos);
    // The log channel is stopped before the folder is deleted, so that nothing writes into it any
    // more.
    client->CmdLogDisconnect();
    EXPECT_FALSE(client->LogChannelRunning());
    unsetenv("TUNOVA_TEMP_DIR");
    std::filesystem::remove_all(folder);
}

}  // namespace
