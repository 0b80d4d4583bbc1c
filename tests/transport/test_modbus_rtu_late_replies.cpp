#include <termios.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "TransportTestUtil.h"
#include "foundation/LogFile.h"
#include "foundation/ProgramSwitches.h"

using namespace transport;
using namespace transport_test;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// A pseudo-terminal relay between our master and a real slave. Replies to read requests at
// one register address are held until a set time after the request, as from a drive that
// answers late; the relay passes bytes on in order, like one line.
class DelayingRelay {
  public:
    DelayingRelay(const std::string& slavePort, uint16_t slowAddress) : slowAddress_(slowAddress) {
        slave_ = open(slavePort.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(slave_, 0) << slavePort;
        termios tio{};
        tcgetattr(slave_, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave_, TCSANOW, &tio);
        thread_ = std::thread([this] { Run(); });
    }
    ~DelayingRelay() {
        stop_ = true;
        thread_.join();
        if (slave_ >= 0) close(slave_);
    }
    const std::string& Path() const { return master_.Path(); }
    void SetDelay(milliseconds delay) { delayMs_ = delay.count(); }

  private:
    struct Pending {
        Clock::time_point at;
        uint8_t byte;
    };

    void Run() {
        Clock::time_point holdUntil = Clock::now();
        std::deque<Pending> pending;
        uint8_t buffer[512];
        while (!stop_) {
            pollfd fds[2] = {{master_.Fd(), POLLIN, 0}, {slave_, POLLIN, 0}};
            poll(fds, 2, 1);
            if (fds[0].revents & POLLIN) {
                const ssize_t n = read(master_.Fd(), buffer, sizeof buffer);
                if (n >= 4 && buffer[1] == 3) {
                    const uint16_t address = static_cast<uint16_t>(buffer[2] << 8 | buffer[3]);
                    holdUntil = Clock::now() + milliseconds(address == slowAddress_ ? delayMs_.load() : 0);
                }
                if (n > 0) WriteAll(slave_, buffer, static_cast<size_t>(n));
            }
            if (fds[1].revents & POLLIN) {
                const ssize_t n = read(slave_, buffer, sizeof buffer);
                for (ssize_t i = 0; i < n; ++i) pending.push_back({holdUntil, buffer[i]});
            }
            while (!pending.empty() && pending.front().at <= Clock::now()) {
                WriteAll(master_.Fd(), &pending.front().byte, 1);
                pending.pop_front();
            }
        }
    }
    static void WriteAll(int fd, const uint8_t* data, size_t size) {
        while (size > 0) {
            const ssize_t n = write(fd, data, size);
            if (n > 0) {
                data += n;
                size -= static_cast<size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return;
            }
        }
    }

    PtyPeer master_;
    int slave_ = -1;
    uint16_t slowAddress_;
    std::atomic<long> delayMs_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// RTU carries no transaction id: a reply that comes after its call gave up must never be taken
// as the answer to the next call. Each call returns its own registers or an error.
class RtuLateReplies : public ::testing::TestWithParam<const char*> {};

TEST_P(RtuLateReplies, EachCallGetsItsOwnRegistersOrAnError) {
    // The answer in time comes a quarter of the time-out late: the rest is the margin a loaded
    // machine needs to pass it through the relay and the slave (half of 200 ms was not enough).
    constexpr uint32_t kTimeout = 300;
    drivesim::DriveSim sim;
    LibmodbusSlave libmodbus(1, 100, 0x1000);
    std::string slavePort;
    if (std::string(GetParam()) == "simulated drive") {
        sim.AddDrive(1).SetRegisters(0, [] {
            std::vector<uint16_t> values;
            for (int i = 0; i < 40; ++i) values.push_back(static_cast<uint16_t>(0x1000 + i));
            return values;
        }());
        slavePort = sim.StartPty(nullptr);
    } else {
        slavePort = libmodbus.Path();
    }
    ASSERT_FALSE(slavePort.empty());
    DelayingRelay relay(slavePort, 10);

    TempDir temp;
    const std::string log = temp.Path() + "/LogDebug.txt";
    ASSERT_EQ(foundation::DebugLog().Open(log), "");
    foundation::g_LogDebug = true;

    CModbusRtu rtu;
    ConfigureRtu(rtu, relay.Path(), kTimeout);
    ASSERT_EQ(rtu.Connect(true), 0) << rtu.GetErrorText(0);
    for (uint32_t attempts : {1u, 2u}) {
        for (double times : {0.25, 1.0, 1.5, 2.0}) {
            SCOPED_TRACE(testing::Message()
                         << attempts << " attempt(s), reply " << times << "x the time-out");
            rtu.SetRetryCount(attempts);
            relay.SetDelay(milliseconds(static_cast<long>(times * kTimeout)));
            uint16_t slow[2] = {};
            const int first = rtu.ReadRegisters(10, 2, slow, 1);
            if (first == 0) {
                EXPECT_EQ(slow[0], 0x100A);
                EXPECT_EQ(slow[1], 0x100B);
            } else {
                EXPECT_EQ(first, 126);
            }
            uint16_t next[2] = {};
            EXPECT_EQ(rtu.ReadRegisters(20, 2, next, 1), 0) << rtu.GetErrorText(0);
            EXPECT_EQ(next[0], 0x1014);
            EXPECT_EQ(next[1], 0x1015);
            if (times < 1.0) {
                EXPECT_EQ(first, 0);  // an answer within the time-out is taken
            }
        }
    }
    rtu.Disconnect();
    foundation::g_LogDebug = false;
    foundation::DebugLog().Close();
    // The late replies that were waited out are in the trace.
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("late byte(s) dropped"), std::string::npos) << text.str();
}

INSTANTIATE_TEST_SUITE_P(Slaves, RtuLateReplies, ::testing::Values("simulated drive", "libmodbus"),
                         [](const auto& info) {
                             return std::string(info.param) == "libmodbus" ? "Libmodbus" : "SimulatedDrive";
                         });

}  // namespace
