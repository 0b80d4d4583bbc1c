// The simulated drive's program as users and scripts run it: started as a child process, it
// names its endpoints on standard output, answers on every wire it was asked to serve, and
// ends cleanly on SIGINT and SIGTERM, taking its serial-port registration with it.
#include <gtest/gtest.h>
#include <modbus.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <algorithm>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/Registry.h"
#include "platform/gvtcli/GvtCli.h"
#include "transport/BridgeVkr.h"
#include "transport/TwincatAds.h"

using namespace transport;

namespace {

namespace fs = std::filesystem;

// The same limit covers the wait for the endpoint lines, the wait for the end after a signal, and
// the complete runs of the short-lived children.
constexpr uint32_t kStartMs = 30000;  // generous: sanitized builds on a loaded machine
// Under this key the value's name is the device and its text is the port name, so finding a port
// means looking through the values.
constexpr const char* kSerialKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// A temporary folder for the user-scope registry and the route table, removed at the end.
class TempFolder {
  public:
    // mkdtemp writes the final name into its argument, so the pattern must be a writable array. If
    // it fails, path_ stays empty; a test that needs the folder can check for that.
    TempFolder() {
        char pattern[] = "/tmp/tunova-drivesim-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made) path_ = made;
    }
    // The overload with an error code does not throw, which matters in a destructor. An empty path
    // is skipped because no folder was made.
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

// Sets an environment variable while the object lives (the child inherits it).
class ScopedEnv {
  public:
    // Only the pointer to the name is kept, so it must outlive the object, as the literals used
    // here do. The old value is copied before setenv, which may invalidate what getenv returned.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // The optional tells a variable that was unset from one that was set but empty, so each gets
    // back exactly the condition it had.
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// The program running with its endpoints read: "pty" -> "/dev/pts/N", "tcp" -> "127.0.0.1:P" ...
class DriveSimProgram {
  public:
    // The count is the number of different endpoint kinds to wait for, since lines are stored by
    // kind. A served ADS port prints two of them, ads and ads-route.
    bool Start(std::vector<std::string> args, size_t lines) {
        args.insert(args.begin(), TUNOVA_DRIVESIM_PROGRAM);
        platform::ChildOptions options;
        // Standard error is kept apart so that a message cannot be taken for an endpoint line, and
        // so that it can be quoted when the start fails.
        options.mergeErrorIntoOutput = false;
        if (!child_.Start(args, options)) {
            ADD_FAILURE() << child_.LastError();
            return false;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
        std::string text;
        // Each read waits at most 200 ms, so the deadline is looked at regularly even when the
        // program prints nothing.
        while (endpoints_.size() < lines && std::chrono::steady_clock::now() < end) {
            char buffer[256];
            const long n = child_.Read(platform::ChildProcess::Stream::Output, buffer, sizeof buffer, 200);
            // 0 and -1 end the loop, and the missing lines are then reported below. Other negative
            // results mean no data yet, and the loop tries again.
            if (n == 0 || n == -1) break;  // ended or failed
            if (n < 0) continue;
            text.append(buffer, static_cast<size_t>(n));
            // A read may end inside a line, so just the complete lines are taken and the rest
            // stays in text. After "pty /dev/pts/3\ntcp 127" the pty is stored and "tcp 127" waits
            // for the next read.
            for (size_t eol; (eol = text.find('\n')) != std::string::npos; text.erase(0, eol + 1)) {
                const std::string line = text.substr(0, eol);
                // The split is at the first blank only, because the value of ads-route has blanks
                // of its own.
                const size_t blank = line.find(' ');
                if (blank != std::string::npos) endpoints_[line.substr(0, blank)] = line.substr(blank + 1);
            }
        }
        if (endpoints_.size() < lines) {
            ADD_FAILURE() << "the program printed " << endpoints_.size() << " of " << lines
                          << " endpoint lines; standard error: " << ErrorOutput();
            return false;
        }
        return true;
    }
    // Asking for a kind that was not printed gives an empty string, which fails the caller's
    // comparison rather than crashing.
    const std::string& Endpoint(const std::string& kind) { return endpoints_[kind]; }
    int Port(const std::string& kind) {
        const std::string& text = endpoints_[kind];
        const size_t colon = text.rfind(':');
        return colon == std::string::npos ? -1 : std::atoi(text.c_str() + colon + 1);
    }
    // Sends the signal and waits for the end; the exit status, or -1 when it did not end.
    int Stop(int signal) {
        // A failed kill and an end that does not come in time both give -1, so a comparison with 0
        // covers these cases and a bad exit status alike.
        if (kill(child_.Pid(), signal) != 0) return -1;
        return child_.WaitExit(kStartMs) ? child_.ExitCode() : -1;
    }
    // The loop ends when 100 ms bring nothing or the stream is finished, so it can be called while
    // the program still runs. What has been read is consumed and is not returned again.
    std::string ErrorOutput() {
        std::string out;
        char buffer[512];
        long n;
        while ((n = child_.Read(platform::ChildProcess::Stream::Error, buffer, sizeof buffer, 100)) > 0)
            out.append(buffer, static_cast<size_t>(n));
        return out;
    }

  private:
    platform::ChildProcess child_;
    std::map<std::string, std::string> endpoints_;
};

// The user-scope registry the program writes, read as another process sees it.
class UserRegistry {
  public:
    // The members are initialized in the order of their declaration: the path, then the variable
    // made from it, then the registry. The object must exist before the program is started, since
    // a child takes its environment at the start.
    explicit UserRegistry(const fs::path& folder)
        : file_(folder / "registry"),
          env_("TUNOVA_REGISTRY_USER", file_.string()),
          registry_(folder / "machine-registry", file_) {}
    // The device listed under the port name, as the program's port list and serial port see it.
    std::optional<std::string> Port(const std::string& name) {
        // The entry is written by another process, so the file has to be read anew for each
        // question.
        registry_.Reload();
        std::optional<std::string> device;
        // The search runs from port name to device, against the direction in which the key is
        // stored. A port that is not registered leaves the optional empty, which is what the tests
        // expect after the end.
        for (const std::string& value : registry_.EnumValueNames(platform::Scope::User, kSerialKey))
            if (registry_.GetString(platform::Scope::User, kSerialKey, value) == name) device = value;
        if (device) {
            // A found entry must also show up in the two lookups a program would use, the port
            // list and the device of a port, and both must agree with the raw value.
            const std::vector<std::string> ports = registry_.SerialPortList();
            EXPECT_NE(std::find(ports.begin(), ports.end(), name), ports.end()) << name << " is not listed";
            EXPECT_EQ(registry_.SerialDeviceOf(name), *device);
        }
        return device;
    }

  private:
    fs::path file_;
    ScopedEnv env_;
    platform::Registry registry_;
};

// A holding register read with libmodbus, or -1.
int ReadRegister(modbus_t* ctx, int address) {
    // A register holds 0 to 65535, so -1 cannot be mistaken for a value that was read.
    uint16_t value = 0;
    return modbus_read_registers(ctx, address, 1, &value) == 1 ? value : -1;
}

TEST(DriveSimProgram, ServesEveryWireAndEndsCleanlyOnSigterm) {
    TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    UserRegistry registry(temp.Path());
    // The process number keeps the name different between test runs going on at the same time.
    const std::string portName = "SimDrive" + std::to_string(getpid());
    DriveSimProgram program;
    // Port 0 leaves the choice of a free port to the system, so the real numbers are known only
    // from the printed lines. The six lines are pty, tcp, bridge, ads, ads-route and comm.
    ASSERT_TRUE(program.Start(
        {"--register", portName, "--tcp", "0", "--bridge", "0", "--ads", "0", "--comm", "0"}, 6));

    // The pseudo-terminal is listed under the given name while the program runs.
    const std::string pty = program.Endpoint("pty");
    EXPECT_EQ(pty.rfind("/dev/pts/", 0), 0u) << pty;
    EXPECT_EQ(registry.Port(portName), pty);
    for (const char* kind : {"tcp", "bridge", "ads", "comm"}) {
        EXPECT_EQ(program.Endpoint(kind).rfind("127.0.0.1:", 0), 0u) << kind;
        EXPECT_GT(program.Port(kind), 0) << kind;
    }

    {
        SCOPED_TRACE("Modbus RTU on the pseudo-terminal");
        // The line settings are 57600 baud, even parity, 8 data bits and 1 stop bit.
        modbus_t* rtu = modbus_new_rtu(pty.c_str(), 57600, 'E', 8, 1);
        ASSERT_NE(rtu, nullptr);
        modbus_set_slave(rtu, 1);
        modbus_set_response_timeout(rtu, 5, 0);
        ASSERT_EQ(modbus_connect(rtu), 0) << modbus_strerror(errno);
        // 6871 is the vendor code. It is read again below over Modbus TCP, ADS and the bridge,
        // which shows that all of them reach a drive with the same identity.
        EXPECT_EQ(ReadRegister(rtu, 33), 6871);
        modbus_close(rtu);
        modbus_free(rtu);
    }
    {
        SCOPED_TRACE("Modbus TCP");
        modbus_t* tcp = modbus_new_tcp("127.0.0.1", program.Port("tcp"));
        ASSERT_NE(tcp, nullptr);
        modbus_set_slave(tcp, 1);
        modbus_set_response_timeout(tcp, 5, 0);
        ASSERT_EQ(modbus_connect(tcp), 0) << modbus_strerror(errno);
        EXPECT_EQ(ReadRegister(tcp, 33), 6871);
        // The browse-present register, which the ADS slave lends from the same drive.
        EXPECT_EQ(modbus_write_register(tcp, 250, 0x1234), 1);
        modbus_close(tcp);
        modbus_free(tcp);
    }
    {
        SCOPED_TRACE("ADS through the printed route line");
        const fs::path routes = temp.Path() / "ads-routes";
        // The temporary stream is destroyed at the end of the statement, which closes the file, so
        // its text is on disk before the channel connects.
        std::ofstream(routes) << "local 10.9.8.7.1.1\n" << program.Endpoint("ads-route") << "\n";
        // This variable is for the test process itself, where the ADS client runs. It is set after
        // the program's start, so the child does not see it.
        ScopedEnv routeEnv("TUNOVA_ADS_ROUTES", routes.string());
        EXPECT_EQ(program.Endpoint("ads-route"),
                  "5.1.2.3.1.1 127.0.0.1 " + std::to_string(program.Port("ads")));
        // The channel holds a pointer to owner, so owner is declared first and thereby destroyed
        // last.
        CErrorPair owner;
        CTwincatAds channel(&owner, TUNOVA_ADS_LIBRARY);
        // The net id must be the one in the printed route line, since that line is what leads from
        // the id to the address.
        channel.SetTarget(AdsNetId{{5, 1, 2, 3, 1, 1}}, 1001);
        ASSERT_TRUE(channel.Connect()) << owner.Text();
        struct Case {
            uint16_t index;
            uint8_t sub;
            uint16_t expected;
        } cases[] = {{0x5FFD, 0x0E, 6871}, {0x5FF2, 0x01, 0x1234}};
        for (const Case& c : cases) {
            CAdsItem item;
            item.name = "Item";
            item.hasIndex = true;
            item.index = c.index;
            item.subIndex = c.sub;
            item.size = 2;
            uint8_t buffer[2] = {};
            uint32_t size = 2;
            EXPECT_EQ(channel.Read(item, buffer, &size, 5000), 0) << owner.Text();
            // ADS data comes with the low byte first: 0xD7 and 0x1A give 0x1AD7, which is 6871.
            EXPECT_EQ(buffer[0] | buffer[1] << 8, c.expected) << std::hex << c.index;
        }
        channel.Disconnect();
    }
    {
        SCOPED_TRACE("fieldbus bridge");
        CBridgeVkr bridge;
        bridge.SetPort(static_cast<uint16_t>(program.Port("bridge")));
        ASSERT_TRUE(bridge.Connect("127.0.0.1")) << bridge.LastErrorText();
        EXPECT_EQ(bridge.GetVersionText(), "SimBridge 2.1.0.7");
        // The vendor code of the CANopen node 5 on bus 1.
        uint16_t value = 1;
        uint32_t status = 1, received = 0;
        bridge.SetCurrentTarget(1);
        bridge.SetCurrentNode(5);
        bridge.ClearDirect();
        // The command only notes the addresses of the three results and ExecuteCmds fills them in,
        // so the variables must live until then. Subindex 14 is the 0x0E of the ADS read.
        bridge.CmdReadCan(0x5FFD, 14, &value, &status, sizeof value, &received);
        EXPECT_EQ(bridge.ExecuteCmds(5000), 0) << bridge.LastErrorText();
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(received, 2u);
        EXPECT_EQ(value, 6871u);
        bridge.Disconnect();
    }
    {
        SCOPED_TRACE("communication server");
        // The port is set in the environment before the login, which takes a host name but no
        // port.
        ScopedEnv portEnv("TUNOVA_GVTSVR_PORT", std::to_string(program.Port("comm")));
        GvtFunctionEx functions[] = {{"RequestLibInfo", 0, 0}, {"ConnectNodeID", 0, 0}};
        // The entry with the null name ends the table, and the 2 must match the length of
        // functions.
        GvtLibraryEx table[] = {{"CNO_LOGICAL_NODE", nullptr, 2, functions}, {nullptr, nullptr, 0, nullptr}};
        unsigned long handle = 0;
        // The login gets the table before any function id is used; the calls below take their ids
        // from it.
        ASSERT_EQ(GvtLoginNew("127.0.0.1", table, &handle, nullptr, 0), kGvtOk);
        uint8_t request[4] = {}, answer[4] = {};
        EXPECT_EQ(
            GvtCall(handle, 0, 16, functions[0].id, request, sizeof request, answer, sizeof answer, nullptr),
            kGvtOk);
        EXPECT_EQ(answer[2] << 8 | answer[3], 24);  // big-endian, as the node library's words
        // Node 1 on network 0 is there, node 2 is not.
        uint8_t node1[4] = {0, 0, 0, 1}, node2[4] = {0, 0, 0, 2};
        EXPECT_EQ(GvtCall(handle, 0, 0, functions[1].id, node1, sizeof node1, answer, sizeof answer, nullptr),
                  kGvtOk);
        // The absent node is the counter-check: a server that said yes to every number would pass
        // the call before this one.
        EXPECT_EQ(GvtCall(handle, 0, 0, functions[1].id, node2, sizeof node2, answer, sizeof answer, nullptr),
                  kGvtNodeNotPresent);
        EXPECT_EQ(GvtLogout(handle), kGvtOk);
    }

    // Status 0 means that the program ended in an orderly way on the signal. The registration is
    // looked up only afterwards, when the process is gone and its clean-up must be complete.
    EXPECT_EQ(program.Stop(SIGTERM), 0) << program.ErrorOutput();
    EXPECT_EQ(registry.Port(portName), std::nullopt);
}

// Either signal ends the program at once after its start, and the port list is clean again.
TEST(DriveSimProgram, EitherSignalUnregistersThePort) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        // Each round has its own folder, so an entry left by the first signal could not disturb
        // the second round.
        TempFolder temp;
        UserRegistry registry(temp.Path());
        DriveSimProgram program;
        // Two lines are enough to wait for, pty and comm, because --register also brings up the
        // pseudo-terminal.
        ASSERT_TRUE(program.Start({"--register", "SimPort", "--comm", "0"}, 2));
        EXPECT_EQ(registry.Port("SimPort"), program.Endpoint("pty"));
        EXPECT_EQ(program.Stop(signal), 0) << program.ErrorOutput();
        EXPECT_EQ(registry.Port("SimPort"), std::nullopt);
    }
}

// Wrong command lines name every option; a map that cannot be read fails before serving.
TEST(DriveSimProgram, BadCommandLinesAreRefused) {
    // Exit code 2 stands for a command line that cannot be understood, such as a missing value, a
    // port that is no number or one above 65535. Code 1 stands for a valid line whose file cannot
    // be read.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{}, 2},
        {{"--tcp"}, 2},
        {{"--tcp", "x"}, 2},
        {{"--bridge", "-1"}, 2},
        {{"--ads", "70000"}, 2},
        {{"--register", ""}, 2},
        {{"--pty", "--unknown"}, 2},
        {{"--map", "/nonexistent/drives.map", "--tcp", "0"}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), TUNOVA_DRIVESIM_PROGRAM);
        SCOPED_TRACE(::testing::PrintToString(args));
        platform::ChildRunResult result;
        std::string error;
        platform::ChildOptions options;
        options.mergeErrorIntoOutput = false;
        ASSERT_TRUE(platform::RunChildProcess(args, options, kStartMs, &result, &error)) << error;
        // The exit is checked apart from its code, because a program that took a wrong line for a
        // valid one would go on serving until the time runs out.
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, c.exitCode);
        // Scripts read endpoint lines from standard output, so a refused start must leave it empty
        // and put its text on standard error.
        EXPECT_EQ(result.output, "");
        // The list of options belongs to usage errors. A map that cannot be read gives code 1 and
        // is not held to it.
        if (c.exitCode == 2) {
            for (const char* option : {"--map FILE", "--pty", "--register NAME", "--tcp PORT",
                                       "--bridge PORT", "--ads PORT", "--comm PORT"})
                EXPECT_NE(result.errorOutput.find(option), std::string::npos) << option;
        }
    }
}

// The drive's behaviour from the command line: a description and switches, over Modbus TCP.
TEST(DriveSimProgram, DescriptionAndSwitchesFromTheCommandLine) {
    TempFolder temp;
    UserRegistry registry(temp.Path());
    const std::string description = std::string(TUNOVA_FIXTURES) + "/../../app/data/Xml/1234_2_3_1.xml";
    DriveSimProgram program;
    // Only --tcp is asked for, so one line is awaited. The switches are given one by one, each
    // after its own --inject.
    ASSERT_TRUE(program.Start(
        {"--description", description, "--inject", "state=4", "--inject", "stuck-state", "--tcp", "0"}, 1));
    modbus_t* tcp = modbus_new_tcp("127.0.0.1", program.Port("tcp"));
    ASSERT_NE(tcp, nullptr);
    modbus_set_slave(tcp, 1);
    modbus_set_response_timeout(tcp, 5, 0);
    ASSERT_EQ(modbus_connect(tcp), 0) << modbus_strerror(errno);
    EXPECT_EQ(ReadRegister(tcp, 33), 6871);
    // In a CiA 402 statusword the state is found under the mask 0x6F: 0x0237 & 0x6F = 0x27, which
    // is operation enabled.
    EXPECT_EQ(ReadRegister(tcp, 3001), 0x0237) << "statusword: operation enabled";
    // The write itself succeeds and returns 1. What the switch suppresses is its effect, so the
    // statusword is read again to see it.
    EXPECT_EQ(modbus_write_register(tcp, 3000, 0), 1);
    EXPECT_EQ(ReadRegister(tcp, 3001), 0x0237) << "the state is stuck";
    modbus_close(tcp);
    modbus_free(tcp);
    EXPECT_EQ(program.Stop(SIGTERM), 0) << program.ErrorOutput();
}

// Every switch is listed by --help, on standard output.
TEST(DriveSimProgram, HelpListsEverySwitch) {
    platform::ChildRunResult result;
    std::string error;
    platform::ChildOptions options;
    options.mergeErrorIntoOutput = false;
    ASSERT_TRUE(
        platform::RunChildProcess({TUNOVA_DRIVESIM_PROGRAM, "--help"}, options, kStartMs, &result, &error))
        << error;
    // Help that was asked for is no error: the code is 0 and the text comes on standard output,
    // unlike the usage text after a wrong line.
    EXPECT_EQ(result.exitCode, 0);
    // The names are searched as parts of the text together with their argument forms, so the
    // layout of the help is free, but a changed argument form fails here.
    for (const char* name : {"no-answer[=AFTER[:FOR]]",
                             "state=N",
                             "stuck-state",
                             "mode-stuck",
                             "no-hw-enable",
                             "fault[=BITS]",
                             "warning[=BITS]",
                             "refuse=CMD[:ERR]",
                             "refuse-always=CMD[:ERR]",
                             "fail=CMD[:ERR]",
                             "hang=CMD",
                             "busy[=CMD]",
                             "slow-eeprom[=MS]",
                             "no-system-manager",
                             "diag-messages=N",
                             "diag-wrap",
                             "diag-newest=SLOT",
                             "diag-msg-size=BYTES",
                             "fw-fail-image",
                             "fw-refuse-key",
                             "fw-reboot-silent[=MS]",
                             "upload-silent[=MS]",
                             "upload-refused",
                             "vm-short-record",
                             "refuse-write=NAME[:VALUE]",
                             "refuse-read=NAME",
                             "write-log=FILE",
                             "--help"})
        EXPECT_NE(result.output.find(name), std::string::npos) << name;
}

// What a test started beside the program reads back: the write log file, in the order the drive
// received the writes, with the refusals the switches asked for.
TEST(DriveSimProgram, WriteLogAndRefusalsFromTheCommandLine) {
    TempFolder temp;
    UserRegistry registry(temp.Path());
    const fs::path log = temp.Path() / "writes.log";
    DriveSimProgram program;
    ASSERT_TRUE(
        program.Start({"--inject", "write-log=" + log.string(), "--inject", "refuse-write=MaxVelocity:7",
                       "--inject", "refuse-read=Polarity", "--tcp", "0"},
                      1));
    modbus_t* tcp = modbus_new_tcp("127.0.0.1", program.Port("tcp"));
    ASSERT_NE(tcp, nullptr);
    modbus_set_slave(tcp, 1);
    modbus_set_response_timeout(tcp, 5, 0);
    ASSERT_EQ(modbus_connect(tcp), 0) << modbus_strerror(errno);
    // A 32-bit value fills two registers. {5, 0} is 5 in this order; with the high word first it
    // would be 5 * 65536 = 327680.
    const uint16_t five[2] = {5, 0}, seven[2] = {7, 0};  // MaxVelocity at 3410, low word first
    EXPECT_EQ(modbus_write_registers(tcp, 3410, 2, five), 2);
    // Only the value 7 is refused, so the 5 before it went through, and the next read shows that
    // the refused write left it in place.
    EXPECT_EQ(modbus_write_registers(tcp, 3410, 2, seven), -1);
    EXPECT_EQ(ReadRegister(tcp, 3410), 5);
    EXPECT_EQ(ReadRegister(tcp, 3404), -1) << "Polarity's read is refused";
    // The switch refuses reads only, so writing the same object still works.
    EXPECT_EQ(modbus_write_register(tcp, 3404, 1), 1);
    modbus_close(tcp);
    modbus_free(tcp);

    // The log is read while the program is still running, so this also checks that each line
    // reaches the file without waiting for the end.
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // A refused write has its line too, with range in place of ok, while refused reads leave none.
    EXPECT_EQ(lines, (std::vector<std::string>{"MaxVelocity 5 ok", "MaxVelocity 7 range", "Polarity 1 ok"}));
    EXPECT_EQ(program.Stop(SIGTERM), 0) << program.ErrorOutput();
}

// A mute drive is mute on every wire: the serial line and the box stay silent, the bridge, the
// ADS master and the communication server report the node gone.
TEST(DriveSimProgram, NoAnswerOnEveryEndpoint) {
    TempFolder temp;
    UserRegistry registry(temp.Path());
    DriveSimProgram program;
    ASSERT_TRUE(program.Start(
        {"--inject", "no-answer", "--pty", "--tcp", "0", "--bridge", "0", "--ads", "0", "--comm", "0"}, 6));
    // Both Modbus forms go through the same steps. Connecting succeeds even with a mute drive,
    // because it opens only the line or the socket.
    for (const bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "Modbus RTU" : "Modbus TCP");
        modbus_t* ctx = serial ? modbus_new_rtu(program.Endpoint("pty").c_str(), 57600, 'E', 8, 1)
                               : modbus_new_tcp("127.0.0.1", program.Port("tcp"));
        ASSERT_NE(ctx, nullptr);
        modbus_set_slave(ctx, 1);
        // The limit is 0 seconds and 300000 microseconds. It is short because every request here
        // is meant to run into it.
        modbus_set_response_timeout(ctx, 0, 300000);
        ASSERT_EQ(modbus_connect(ctx), 0) << modbus_strerror(errno);
        uint16_t value = 0;
        EXPECT_EQ(modbus_read_registers(ctx, 3001, 1, &value), -1);
        // A timeout is demanded, not just any error: a Modbus exception would also give -1 but
        // would mean that the drive had answered.
        EXPECT_EQ(errno, ETIMEDOUT) << modbus_strerror(errno);
        EXPECT_EQ(modbus_write_register(ctx, 3000, 6), -1);
        EXPECT_EQ(errno, ETIMEDOUT) << modbus_strerror(errno);
        modbus_close(ctx);
        modbus_free(ctx);
    }
    {
        SCOPED_TRACE("ADS");
        const fs::path routes = temp.Path() / "ads-routes";
        std::ofstream(routes) << "local 10.9.8.7.1.1\n" << program.Endpoint("ads-route") << "\n";
        ScopedEnv routeEnv("TUNOVA_ADS_ROUTES", routes.string());
        CErrorPair owner;
        CTwincatAds channel(&owner, TUNOVA_ADS_LIBRARY);
        channel.SetTarget(AdsNetId{{5, 1, 2, 3, 1, 1}}, 1001);
        ASSERT_TRUE(channel.Connect()) << owner.Text();
        CAdsItem statusword;
        statusword.name = "Statusword";
        statusword.hasIndex = true;
        statusword.index = 0x6041;
        statusword.size = 2;
        uint8_t buffer[2] = {};
        uint32_t size = 2;
        // The connection is accepted and the read alone fails, so the silence belongs to the drive
        // behind the ADS port. Which error code comes is left open.
        EXPECT_NE(channel.Read(statusword, buffer, &size, 5000), 0);
        channel.Disconnect();
    }
    {
        SCOPED_TRACE("fieldbus bridge");
        CBridgeVkr bridge;
        bridge.SetPort(static_cast<uint16_t>(program.Port("bridge")));
        ASSERT_TRUE(bridge.Connect("127.0.0.1")) << bridge.LastErrorText();
        uint16_t value = 0;
        // The status starts at 0 here, the opposite of the test with an answering drive, so the
        // nonzero value checked below must come from the bridge.
        uint32_t status = 0, received = 0;
        bridge.SetCurrentTarget(1);
        bridge.SetCurrentNode(5);
        bridge.ClearDirect();
        bridge.CmdReadCan(0x6041, 0, &value, &status, sizeof value, &received);
        // The exchange with the bridge succeeds and the missing node shows only in the command's
        // own status. A caller that looks at the return value alone would miss it.
        EXPECT_EQ(bridge.ExecuteCmds(5000), 0) << bridge.LastErrorText();
        EXPECT_NE(status, 0u);
        bridge.Disconnect();
    }
    {
        SCOPED_TRACE("communication server");
        ScopedEnv portEnv("TUNOVA_GVTSVR_PORT", std::to_string(program.Port("comm")));
        GvtFunctionEx functions[] = {{"NodeLinkState", 0, 0}};
        GvtLibraryEx table[] = {{"CNO_LOGICAL_NODE", nullptr, 1, functions}, {nullptr, nullptr, 0, nullptr}};
        unsigned long handle = 0;
        ASSERT_EQ(GvtLoginNew("127.0.0.1", table, &handle, nullptr, 0), kGvtOk);
        uint8_t node1[4] = {0, 0, 0, 1}, answer[40] = {};
        // This is an ASSERT because after a failed call the answer would hold nothing worth
        // checking.
        ASSERT_EQ(GvtCall(handle, 0, 0, functions[0].id, node1, sizeof node1, answer, sizeof answer, nullptr),
                  kGvtOk);
        // The last four of the 40 bytes are joined by OR, so the check for nonzero does not depend
        // on their byte order.
        EXPECT_NE(answer[36] | answer[37] | answer[38] | answer[39], 0) << "the node is offline";
        EXPECT_EQ(GvtLogout(handle), kGvtOk);
    }
    // The switch silences the drive and not the program, which still ends on the signal with
    // status 0.
    EXPECT_EQ(program.Stop(SIGTERM), 0) << program.ErrorOutput();
}

TEST(DriveSimProgram, BadDescriptionsAndSwitchesAreRefused) {
    const std::string description = std::string(TUNOVA_FIXTURES) + "/../../app/data/Xml/1234_2_3_1.xml";
    const std::string map = std::string(TUNOVA_FIXTURES) + "/tools/two_drives.map";
    // An unknown switch or two options that exclude each other give 2. Whatever shows only when
    // the drive is set up, such as an unknown system command or a missing file, gives 1.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* error;
    } cases[] = {
        {{"--inject", "bogus", "--tcp", "0"}, 2, "unknown switch 'bogus'"},
        {{"--inject", "refuse=SYS_CV_NONE", "--tcp", "0"}, 1, "no system command 'SYS_CV_NONE'"},
        {{"--description", "/nonexistent/drive.xml", "--tcp", "0"}, 1, "cannot read /nonexistent/drive.xml"},
        {{"--description", description, "--map", map, "--tcp", "0"}, 2, "--description FILE"},
        {{"--map", map, "--inject", "stuck-state", "--tcp", "0"}, 1, "--inject needs a described drive"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), TUNOVA_DRIVESIM_PROGRAM);
        SCOPED_TRACE(::testing::PrintToString(args));
        platform::ChildRunResult result;
        std::string error;
        platform::ChildOptions options;
        options.mergeErrorIntoOutput = false;
        ASSERT_TRUE(platform::RunChildProcess(args, options, kStartMs, &result, &error)) << error;
        EXPECT_EQ(result.exitCode, c.exitCode);
        // None of these runs may print an endpoint, even though --tcp 0 is valid in each: the
        // check of the drive comes before serving.
        EXPECT_EQ(result.output, "");
        // A part of the message is enough. The failure shows the whole error text, so a changed
        // wording is easy to see.
        EXPECT_NE(result.errorOutput.find(c.error), std::string::npos) << result.errorOutput;
    }
}

}  // namespace
