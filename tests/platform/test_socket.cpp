/*
 * Tests the TCP listener and socket over the loopback interface, then name resolution and the
 * choice of a service port. The fixture gives each of its tests a connected client and server
 * pair. Receiving and accepting return 0 when the time runs out and -1 on an error, and the tests
 * keep these two apart.
 */
#include "platform/Host.h"
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace {

// Port 0 lets the system pick a free port, which Port() then reports. Connect can finish before
// Accept is called because the system queues the connection, so set-up needs no second thread.
struct Loopback : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(listener.Listen("127.0.0.1", 0), 0) << listener.LastErrorText();
        ASSERT_NE(listener.Port(), 0);
        ASSERT_EQ(client.Connect("127.0.0.1", listener.Port(), 5000), 0) << client.LastErrorText();
        ASSERT_EQ(listener.Accept(server, 5000), 1);
    }
    platform::TcpListener listener;
    platform::TcpSocket client, server;
};

TEST_F(Loopback, ExchangesBothWays) {
    EXPECT_EQ(client.SetNoDelay(true), 0);
    std::string big(200000, 'x');
    // As 7 is odd, the pattern runs through all 256 byte values before it repeats, so lost or
    // swapped bytes show up in the comparison.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    // Sending runs in its own thread because 200000 bytes may not fit the socket buffers, and Send
    // would then wait for a reader.
    std::thread sender([&] { EXPECT_EQ(client.Send(big.data(), big.size()), static_cast<int>(big.size())); });
    std::string got(big.size(), '\0');
    EXPECT_EQ(server.RecvAll(got.data(), got.size(), 10000), static_cast<int>(big.size()));
    sender.join();
    EXPECT_EQ(got, big);

    ASSERT_EQ(server.Send("pong", 4), 4);
    char buffer[8];
    EXPECT_EQ(client.RecvAll(buffer, 4, 5000), 4);
    EXPECT_EQ(std::string(buffer, 4), "pong");
}

TEST_F(Loopback, RecvWaitsUpToTheDeadline) {
    char buffer[8];
    const auto start = std::chrono::steady_clock::now();
    // Nothing was sent, so the call waits its 80 ms and returns 0, the sign of a timeout.
    EXPECT_EQ(client.RecvSome(buffer, sizeof buffer, 80), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(80));
    EXPECT_EQ(client.WaitReadable(0), 0);
    // A reply split in two pieces is gathered by RecvAll.
    std::thread late([&] {
        server.Send("ab", 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        server.Send("cd", 2);
    });
    EXPECT_EQ(client.RecvAll(buffer, 4, 10000), 4);
    late.join();
    EXPECT_EQ(std::string(buffer, 4), "abcd");
}

TEST_F(Loopback, DiscardPendingDropsWhatWaits) {
    server.Send("junk", 4);
    // The discard takes only what has already arrived, so the test first waits for the data.
    ASSERT_EQ(client.WaitReadable(5000), 1);
    EXPECT_EQ(client.DiscardPending(), 4);
    char buffer[4];
    EXPECT_EQ(client.RecvSome(buffer, sizeof buffer, 20), 0);
}

TEST_F(Loopback, PeerClosingIsAnErrorNotAHang) {
    server.Close();
    char buffer[4];
    // The peer's orderly close is reported as -1 with ECONNRESET, so it cannot be mistaken for the
    // 0 of a timeout.
    EXPECT_EQ(client.RecvSome(buffer, sizeof buffer, 30000), -1);
    EXPECT_EQ(client.LastError(), ECONNRESET);
    EXPECT_NE(client.LastErrorText().find("closed by peer"), std::string::npos);
}

TEST(TcpSocketErrors, RefusedAndClosed) {
    platform::TcpListener listener;
    ASSERT_EQ(listener.Listen("127.0.0.1", 0), 0);
    // The port is read before closing; afterwards nobody listens there, and the connection is
    // refused.
    const uint16_t port = listener.Port();
    listener.Close();
    platform::TcpSocket socket;
    EXPECT_EQ(socket.Connect("127.0.0.1", port, 5000), -1);
    EXPECT_EQ(socket.LastError(), ECONNREFUSED);
    EXPECT_FALSE(socket.LastErrorText().empty());
    char buffer[1];
    EXPECT_EQ(socket.Send(buffer, 1), -1);
    EXPECT_EQ(socket.RecvSome(buffer, 1, 10), -1);
    platform::TcpSocket none;
    EXPECT_EQ(listener.Accept(none, 10), -1);
}

TEST(TcpListenerTimeout, AcceptTimesOut) {
    platform::TcpListener listener;
    ASSERT_EQ(listener.Listen("127.0.0.1", 0), 0);
    platform::TcpSocket none;
    EXPECT_EQ(listener.Accept(none, 50), 0);
}

}  // namespace

TEST(NameResolution, DottedAddressesAndNames) {
    struct Case {
        const char* host;
        int error;
        uint32_t address;
    };
    const Case cases[] = {
        {"192.168.0.10", 0, 0xC0A8000Au},
        {"127.0.0.1", 0, 0x7F000001u},
        {"localhost", 0, 0x7F000001u},
        {"", EHOSTUNREACH, 0},
        {"no-such-host.invalid", EHOSTUNREACH, 0},
    };
    for (const Case& c : cases) {
        uint32_t address = 0;
        EXPECT_EQ(platform::ResolveIpv4(c.host, address), c.error) << c.host;
        // The address is compared only after a success; nothing is required of it on failure.
        if (c.error == 0) {
            EXPECT_EQ(address, c.address) << c.host;
        }
    }
    EXPECT_EQ(platform::Ipv4Text(0xC0A8000Au), "192.168.0.10");
    EXPECT_EQ(platform::Ipv4Text(0), "0.0.0.0");
}

// A fixed port stays unless the environment names a port: anything else keeps it.
TEST(ServicePort, TheEnvironmentMovesAFixedPort) {
    // 65535 is the highest port accepted. 65536 would wrap to 0 in 16 bits, and "15x" begins with
    // digits but is refused as a whole; both keep 502.
    const struct {
        const char* text;
        uint16_t port;
    } cases[] = {{nullptr, 502}, {"", 502},   {"1502", 1502}, {"65535", 65535}, {"0", 502},
                 {"65536", 502}, {"-3", 502}, {"15x", 502},   {"x", 502}};
    for (const auto& c : cases) {
        if (c.text)
            setenv("TUNOVA_TEST_PORT", c.text, 1);
        else
            unsetenv("TUNOVA_TEST_PORT");
        EXPECT_EQ(platform::ServicePort("TUNOVA_TEST_PORT", 502), c.port) << (c.text ? c.text : "unset");
    }
    // The environment belongs to the whole process, so the variable is removed for the tests that
    // follow.
    unsetenv("TUNOVA_TEST_PORT");
}
