/*
 * Drives the Modbus TCP client of the box over loopback against three counterparts: a plain socket
 * whose replies the test writes byte by byte, a libmodbus server, and the drive simulator. A call
 * under test blocks until its reply comes, so the hand-played cases start it with std::async while
 * the test thread takes the request off the socket and writes the answer. Transaction ids start at
 * 1 on a fresh client and rise by one per request, timed-out ones included, so the hand-written
 * frames depend on the order of the calls. Results follow one scheme: bytes transferred when
 * positive, 0 for a time-out, negative for an exception or a client error.
 */
#include <arpa/inet.h>
#include <modbus/modbus.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "TransportTestUtil.h"
#include "platform/Socket.h"
#include "transport/ModbusTcp.h"

using namespace transport;
using namespace transport_test;
using Clock = std::chrono::steady_clock;

namespace {

// A box played by the test: it sees every request byte and writes each reply by hand.
class TcpOnPeer : public ::testing::Test {
  protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, so parallel runs do not collide; Port() then
        // tells which one it was.
        ASSERT_EQ(listener.Listen("127.0.0.1", 0), 0);
        box.SetBoxAddress(0x7F000001);
        box.SetPort(listener.Port());
        box.SetBoxTimeout(300);
        // Connecting before accepting works on one thread, because the kernel completes the
        // handshake for a listening socket on its own.
        ASSERT_EQ(box.Connect(), 0) << box.ErrorText();
        ASSERT_EQ(listener.Accept(peer, 5000), 1);
        EXPECT_EQ(box.BoxAddressText(), "127.0.0.1");
    }
    // Shrinks the result to what really arrived. A failed receive gives an empty vector, so a
    // comparison with the expected frame fails instead of looking at filler bytes.
    Bytes Read(size_t n) {
        Bytes got(n);
        const int r = peer.RecvAll(got.data(), n, 5000);
        got.resize(r > 0 ? static_cast<size_t>(r) : 0);
        return got;
    }
    // The assertion leaves only this helper when it fails; the calling test records the failure
    // and goes on.
    void Write(const Bytes& bytes) { ASSERT_EQ(peer.Send(bytes.data(), bytes.size()), (int)bytes.size()); }

    platform::TcpListener listener;
    platform::TcpSocket peer;
    // Declared before the box, which holds its address: members are destroyed in reverse order, so
    // the box goes first.
    CErrorPair owner;
    CModbusTcp box{&owner};
};

TEST_F(TcpOnPeer, ReadFrameWithMbapHeader) {
    uint16_t values[2] = {};
    auto call = std::async(std::launch::async,
                           [&] { return box.ReadRegisters(0x0010, 2, values, sizeof values, 5); });
    // The length field 6 counts what follows it: unit 5, function 3, two bytes of address and two
    // of count. With the 6 bytes before the unit that makes the 12 bytes read here.
    EXPECT_EQ(Read(12), HexToBytes("00 01 00 00 00 06 05 03 00 10 00 02"));
    Write(HexToBytes("00 01 00 00 00 07 05 03 04 12 34 56 78"));
    // The result counts data bytes, not registers: two registers give 4. Each register travels
    // high byte first, so 12 34 becomes 0x1234.
    EXPECT_EQ(call.get(), 4);
    EXPECT_EQ(values[0], 0x1234);
    EXPECT_EQ(values[1], 0x5678);
    // The next request carries the next transaction id.
    call = std::async(std::launch::async,
                      [&] { return box.ReadRegisters(0x0010, 1, values, sizeof values, 5); });
    EXPECT_EQ(Read(12), HexToBytes("00 02 00 00 00 06 05 03 00 10 00 01"));
    Write(HexToBytes("00 02 00 00 00 05 05 03 02 00 07"));
    EXPECT_EQ(call.get(), 2);
}

TEST_F(TcpOnPeer, WriteFrames) {
    const uint16_t data[4] = {1, 2, 3, 0xABCD};
    auto call =
        std::async(std::launch::async, [&] { return box.WriteRegisters(0x0100, 4, data, sizeof data, 1); });
    // Length 0x0F is 15: unit, function, address (2), count (2), byte count 8 and 8 data bytes.
    // The whole frame is 6 + 15 = 21 bytes.
    EXPECT_EQ(Read(21), HexToBytes("00 01 00 00 00 0F 01 10 01 00 00 04 08 00 01 00 02 00 03 AB CD"));
    Write(HexToBytes("00 01 00 00 00 06 01 10 01 00 00 04"));
    // The reply repeats just the start address and the count, yet the call reports the 8 data
    // bytes it wrote.
    EXPECT_EQ(call.get(), 8);
    call = std::async(std::launch::async, [&] { return box.WriteRegister(0x0101, 0x1234, 1); });
    EXPECT_EQ(Read(12), HexToBytes("00 02 00 00 00 06 01 06 01 01 12 34"));
    Write(HexToBytes("00 02 00 00 00 06 01 06 01 01 12 34"));
    EXPECT_EQ(call.get(), 2);
}

// Row n of the table is request n on this connection, and the replies have that id written into
// them. Adding, removing or moving a row means renumbering the frames after it. An exception comes
// back as its negated code: 02 gives -2, and 0x65 gives -101.
TEST_F(TcpOnPeer, ExceptionsTimeoutsAndWrongIds) {
    uint16_t values[2];
    struct Case {
        const char* reply;
        int result;
        const char* text;
        const char* stale = "";  // a frame of an earlier transaction, sent before the reply
        // In the row with 299 the stale header announces 0x012D = 301 bytes: unit and function
        // from the text plus 299 filler bytes. The reply right behind it is found only if exactly
        // that many are skipped.
        size_t staleFill = 0;    // bytes appended to the stale frame
    } cases[] = {
        {"00 01 00 00 00 03 01 83 02", -2, "Modbus func. 3 register 7: error 0x02 (Illegal data address)"},
        {"00 02 00 00 00 03 01 83 65", -101,
         "Modbus func. 3 register 7: error 0x65 (Mirel: USB device disconnected)"},
        {"00 09 00 00 00 07 01 03 04 00 00 00 00", -206, "received a wrong transaction id"},
        {"00 04 00 00 00 05 01 03 02 00 00", -205, "recv(): received fewer bytes than requested"},
        // A stale exception is no answer to this call, and the failure's text goes with a success.
        {"00 05 00 00 00 07 01 03 04 00 2A 00 2B", 4, "", "00 04 00 00 00 03 01 83 02"},
        {"00 06 00 00 00 07 01 03 04 00 2A 00 2B", 4, "", "00 05 00 00 00 07 01 03 04 11 11 11 11"},
        // A stale frame longer than the reply buffer is skipped whole.
        {"00 07 00 00 00 07 01 03 04 00 2A 00 2B", 4, "", "00 06 00 00 01 2D 01 03", 299},
        // Only a stale exception before the time-out: the wrong id, not the stale error.
        {"", -206, "received a wrong transaction id", "00 07 00 00 00 03 01 83 02"},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so the 42 and 43 of an earlier success cannot pass for this row's
        // data.
        values[0] = values[1] = 0;
        auto call =
            std::async(std::launch::async, [&] { return box.ReadRegisters(7, 2, values, sizeof values, 1); });
        // Waits until the request is out. A reply written earlier could be taken for a leftover of
        // the previous exchange, and an unread request would be mistaken for the next row's.
        Read(12);
        Bytes stale = HexToBytes(c.stale);
        stale.resize(stale.size() + c.staleFill, 0x11);
        if (!stale.empty()) Write(stale);
        // An empty reply text means that nothing more is sent, and the call runs into its
        // time-out.
        if (*c.reply) Write(HexToBytes(c.reply));
        EXPECT_EQ(call.get(), c.result) << c.reply;
        // Compared for successes too: their expected text is empty, so the message of the row
        // before must have been cleared.
        EXPECT_EQ(box.Client()->ErrorText(), c.text) << c.reply;
        if (c.result > 0) {
            EXPECT_EQ(values[0], 42);
            EXPECT_EQ(values[1], 43);
        }
    }
    // No answer within the box time-out: 0, not an error code.
    const auto start = Clock::now();
    // Nobody answers from here on, so these calls can run on the test thread itself.
    EXPECT_EQ(box.ReadRegisters(7, 2, values, sizeof values, 1), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(box.Client()->ErrorText(), "select(): timeout waiting slave response");
    EXPECT_EQ(box.WriteRegisters(7, 2, values, sizeof values, 1), 0);
    EXPECT_EQ(box.Client()->ErrorText(), "select(300): timeout waiting slave response");
    // Two registers need 4 bytes and only 3 are offered, so the call is refused with -200.
    EXPECT_EQ(box.ReadRegisters(7, 2, values, 3, 1), -200);
    EXPECT_EQ(box.Client()->ErrorText(), "the buffer provided is too small");
}

TEST_F(TcpOnPeer, LateBytesAreDrainedAndSplitRepliesGathered) {
    uint16_t values[2] = {};
    EXPECT_EQ(box.ReadRegisters(7, 2, values, sizeof values, 1), 0);  // times out
    Read(12);
    Write(HexToBytes("00 01 00 00 00 07 01 03 04 00 00 00 00"));  // the late reply
    // Lets the late reply reach the box's socket before the next call starts, so that it is
    // waiting there as a leftover with the old id 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The split reply's halves must both come within the call's time-out, however slow the
    // machine is to run this side.
    box.SetBoxTimeout(10000);
    auto call =
        std::async(std::launch::async, [&] { return box.ReadRegisters(7, 2, values, sizeof values, 1); });
    // Byte 1 is the low half of the transaction id. It is 2 because the timed-out request used up
    // id 1.
    EXPECT_EQ(Read(12)[1], 2);
    // The first part ends right after the unit id, so the receiver has the length but none of the
    // data yet.
    Write(HexToBytes("00 02 00 00 00 07 01"));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Write(HexToBytes("03 04 00 2A 00 2B"));
    EXPECT_EQ(call.get(), 4);
    EXPECT_EQ(values[0], 42);
    EXPECT_EQ(values[1], 43);
}

TEST_F(TcpOnPeer, AnnouncedLengthBeyondTheBufferIsBounded) {
    uint16_t values[2] = {};
    auto call =
        std::async(std::launch::async, [&] { return box.ReadRegisters(7, 2, values, sizeof values, 1); });
    Read(12);
    // Announces 0xFFFF = 65535 bytes, while 400 are sent in all. The inner byte count of 4 looks
    // right for two registers, but the call must still fail and leave the caller's values
    // untouched.
    Bytes reply = HexToBytes("00 01 00 00 FF FF 01 03 04");
    reply.resize(400, 0x11);
    Write(reply);
    EXPECT_EQ(call.get(), -205);
    EXPECT_EQ(values[0], 0);
}

TEST(ModbusTcpConnect, RefusedConnectionGivesText) {
    platform::TcpListener listener;
    ASSERT_EQ(listener.Listen("127.0.0.1", 0), 0);
    const uint16_t port = listener.Port();
    // Closing the listener leaves a port number on which nobody listens, so the connection is
    // refused at once.
    listener.Close();
    CModbusTcp box;
    box.SetBoxAddress(0x7F000001);
    box.SetPort(port);
    EXPECT_EQ(box.Connect(), -1);
    // rfind with position 0 is a starts-with check; the system's own reason after the colon is not
    // compared.
    EXPECT_EQ(box.ErrorText().rfind("connect(" + std::to_string(port) + "):", 0), 0u) << box.ErrorText();
    EXPECT_FALSE(box.IsConnected());
}

TEST(ModbusTcpPeer, OurBoxChannelAgainstALibmodbusServer) {
    modbus_t* server = modbus_new_tcp("127.0.0.1", 0);
    ASSERT_NE(server, nullptr);
    const int listenFd = modbus_tcp_listen(server, 1);
    ASSERT_GE(listenFd, 0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    modbus_mapping_t* map = modbus_mapping_new(0, 0, 300, 0);
    // A different value per address shows a shifted read: register 224 must give 672.
    for (int i = 0; i < 300; ++i) map->tab_registers[i] = static_cast<uint16_t>(i * 3);
    std::atomic<bool> stop{false};
    std::thread serve([&] {
        // A copy, because modbus_tcp_accept takes the descriptor by pointer and listenFd is still
        // needed for the final close.
        int fd = listenFd;
        modbus_tcp_accept(server, &fd);
        uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
        while (!stop) {
            pollfd pfd{modbus_get_socket(server), POLLIN, 0};
            // The short poll lets the loop look at the stop flag about every 20 ms instead of
            // blocking in modbus_receive.
            if (poll(&pfd, 1, 20) <= 0) continue;
            const int n = modbus_receive(server, request);
            if (n > 0)
                modbus_reply(server, request, n, map);
            else if (n < 0)
                break;
        }
    });
    CModbusTcp box;
    box.SetBoxAddress(0x7F000001);
    box.SetPort(ntohs(address.sin_port));
    ASSERT_EQ(box.Connect(), 0);
    uint16_t values[125];
    // 125 registers are the most that one Modbus read may ask for; they come back as 250 bytes.
    EXPECT_EQ(box.ReadRegisters(100, 125, values, sizeof values, 1), 250);
    EXPECT_EQ(values[124], 224 * 3);
    const uint16_t data[3] = {7, 8, 9};
    EXPECT_EQ(box.WriteRegisters(10, 3, data, sizeof data, 1), 6);
    EXPECT_EQ(box.WriteRegister(20, 0xFEED, 1), 2);
    // libmodbus stores the values before it replies, so the map already holds them when the write
    // call returns.
    EXPECT_EQ(map->tab_registers[12], 9);
    EXPECT_EQ(map->tab_registers[20], 0xFEED);
    // Register 299 is the last one, so a read of two runs past the end and brings exception 2.
    EXPECT_EQ(box.ReadRegisters(299, 2, values, sizeof values, 1), -2);
    box.Disconnect();
    stop = true;
    // The thread uses the server context and the map, so it must have ended before they are freed.
    serve.join();
    close(listenFd);
    modbus_close(server);
    modbus_mapping_free(map);
    modbus_free(server);
}

class TcpOnSim : public ::testing::Test {
  protected:
    void SetUp() override {
        sim.AddDrive(1).SetRegisters(0, {10, 11, 12, 13});
        const int port = sim.StartTcp(0, nullptr);
        ASSERT_GT(port, 0);
        box.SetBoxAddress(0x7F000001);
        box.SetPort(static_cast<uint16_t>(port));
        box.SetBoxTimeout(400);
        ASSERT_EQ(box.Connect(), 0);
    }
    // Declared before the box, so the box is destroyed while the simulator still exists.
    drivesim::DriveSim sim;
    CModbusTcp box;
};

TEST_F(TcpOnSim, InjectedFaultsGiveTheirCodes) {
    using F = drivesim::Fault;
    // The 1 that ends each fault limits it to one exchange, so the second read of the loop meets a
    // healthy drive. The 50 of the delay stays below the box time-out of 400, hence a plain
    // success.
    struct Case {
        F fault;
        int result;
        const char* text;
    } cases[] = {
        {{F::DropReply, 0, 1}, 0, "select(): timeout waiting slave response"},
        {{F::CorruptCrc, 0, 1}, -206, "received a wrong transaction id"},
        {{F::Truncate, 10, 1}, -205, "recv(): received fewer bytes than requested"},
        {{F::ExceptionCode, 4, 1}, -4, "Modbus func. 3 register 0: error 0x04 (Slave device failure)"},
        {{F::Delay, 50, 1}, 4, ""},
        {{F::WrongSlave, 0, 1}, 4, ""},  // the unit id of a reply is not checked
    };
    for (const Case& c : cases) {
        sim.ClearFaults();
        sim.InjectFault(c.fault);
        uint16_t values[2] = {};
        EXPECT_EQ(box.ReadRegisters(0, 2, values, sizeof values, 1), c.result) << c.fault.kind;
        if (c.result <= 0) {
            EXPECT_EQ(box.Client()->ErrorText(), c.text) << c.fault.kind;
        }
        // After a dropped reply the next transaction is clean again.
        EXPECT_EQ(box.ReadRegisters(2, 2, values, sizeof values, 1), 4) << c.fault.kind;
        EXPECT_EQ(values[1], 13);
    }
    // A unit the box cannot reach: exception 11.
    uint16_t values[2];
    // Only unit 1 exists in the simulator. Unit 9 is answered with an exception, so the result is
    // -11 and not the 0 of a time-out.
    EXPECT_EQ(box.ReadRegisters(0, 2, values, sizeof values, 9), -11);
}

// Threads that share the box's connection (a reconnect's identification beside the node guard's
// probe) each get their own reply: one exchange at a time on the socket.
TEST_F(TcpOnSim, ThreadsSharingTheConnectionEachGetTheirOwnReply) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (uint16_t reg = 0; reg < 4; ++reg)
        threads.emplace_back([&, reg] {
            // Register reg holds 10 + reg, so a reply that went to another thread shows as a wrong
            // value. Mistakes are counted in an atomic and checked once after the joins.
            for (int i = 0; i < 300; ++i) {
                uint16_t value = 0;
                if (box.ReadRegisters(reg, 1, &value, sizeof value, 1) != 2 || value != 10 + reg) ++wrong;
                // Mixes write exchanges in with the reads; it writes the 13 already there, so the
                // reads keep their expected value.
                if (reg == 3 && box.WriteRegister(3, 13, 1) != 2) ++wrong;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(TcpOnSim, LibmodbusClientAgainstTheSimulatedDrive) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", sim.TcpPort());
    ASSERT_EQ(modbus_connect(ctx), 0);
    modbus_set_slave(ctx, 1);
    uint16_t values[4];
    // libmodbus counts registers, so this gives 4 where the box's ReadRegisters would give 8.
    EXPECT_EQ(modbus_read_registers(ctx, 0, 4, values), 4);
    EXPECT_EQ(values[3], 13);
    EXPECT_EQ(modbus_write_register(ctx, 1, 99), 1);
    EXPECT_EQ(sim.Drive(1)->Register(1), 99);
    modbus_close(ctx);
    modbus_free(ctx);
}

}  // namespace
