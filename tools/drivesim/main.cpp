// tunova-drivesim: serves simulated drives over a pseudo-terminal (Modbus RTU), Modbus TCP, the
// fieldbus bridge protocol, ADS and the communication server until SIGINT or SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/Registry.h"
#include "tools/drivesim/AdsServer.h"
#include "tools/drivesim/BridgeServer.h"
#include "tools/drivesim/CommServer.h"
#include "tools/drivesim/DriveSim.h"
#include "tools/drivesim/SimDriveModel.h"
#include "tools/drivesim/SimSwitches.h"
#include "tools/drivesim/SimWiring.h"

namespace {

constexpr const char* kSerialKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
// Decimal, as the usage text says; the bridge's EtherCAT node is 0x1001 in hexadecimal, a
// different number.
constexpr uint16_t kAdsSlave = 1001;

// The %s takes the switch list from SwitchHelp. The text is a printf format, so a literal percent
// sign added to it has to be doubled.
void Usage(std::FILE* to = stderr) {
    std::fprintf(
        to,
        "usage: tunova-drivesim [--description FILE | --map FILE] [--inject SWITCH]... [--pty]\n"
        "                       [--register NAME [--link PATH]] [--tcp PORT] [--bridge PORT]\n"
        "                       [--ads PORT] [--comm PORT]\n"
        "  --description FILE  the drive description the drive at address 1 behaves by (default: the\n"
        "                   simulated drive's own, from the program's data folder or the source tree)\n"
        "  --map FILE       register map of the drives (its 'description' lines make drives behave)\n"
        "  --inject SWITCH  make the described drives misbehave, or log what they receive (a map file's\n"
        "                   'inject' lines take the same switches):\n"
        "%s"
        "  --pty            serve Modbus RTU on a pseudo-terminal\n"
        "  --register NAME  also list the pseudo-terminal as serial port NAME (user scope) until\n"
        "                   the program ends; implies --pty\n"
        "  --link PATH      make PATH a symbolic link to the pseudo-terminal and register the link\n"
        "                   instead: removing it unplugs the port as a vanished adapter would\n"
        "  --tcp PORT       serve Modbus TCP on 127.0.0.1:PORT\n"
        "  --bridge PORT    serve the fieldbus bridge on 127.0.0.1:PORT (the client's default\n"
        "                   port is 4560): CANopen node 5 on bus 1, EtherCAT node 0x1001 on bus 2\n"
        "  --ads PORT       serve ADS on 127.0.0.1:PORT (the client's default port is 48898):\n"
        "                   NetId 5.1.2.3.1.1, one EtherCAT slave at address 1001 whose browse\n"
        "                   and identity objects are those of the first drive\n"
        "  --comm PORT      serve the communication server (CANopen node 1 on network 0) on\n"
        "                   127.0.0.1:PORT (the client's default port is 6065)\n"
        "A PORT of 0 takes any free port. One line per endpoint goes to standard output:\n"
        "\"pty /dev/pts/N\", \"tcp 127.0.0.1:P\", \"bridge 127.0.0.1:P\", \"ads 127.0.0.1:P\",\n"
        "\"ads-route <NetId> 127.0.0.1 P\" (the line for the ADS route table), \"comm 127.0.0.1:P\".\n"
        "  --help           this text on standard output\n"
        "SIGUSR1 ends a silence (no-answer, no-answer-mid-move) at once: the drive answers again; it ends\n"
        "a held flash erase or install (fw-unpack=MS:hold, fw-unpack=MS:ERASE:hold) too.\n",
        drivesim::SwitchHelp());
}

// A port number 0..65535, digits only.
bool ParsePort(const char* text, int& port) {
    // Five characters at most keep the sum at 99999 or less, so it cannot overflow before the
    // range check: "70000" passes here and fails below, "123456" fails here. Leading zeros are
    // allowed, "00080" gives 80.
    if (!*text || std::strlen(text) > 5) return false;
    int value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
    }
    if (value > 65535) return false;
    // Stored only on success, so a refused text leaves the caller's -1, "not asked for", in place.
    port = value;
    return true;
}

// The bridge's nodes: one CANopen and one EtherCAT drive, both identifiable; with a described
// drive both are that drive.
void AddBridgeNodes(drivesim::BridgeServer& server, const std::shared_ptr<drivesim::SimDriveModel>& model) {
    drivesim::BridgeSimNode& can = server.AddNode(1, 5);
    can.state = 5;
    can.SetU16(0x5FFD, 14, 6871);   // vendor
    can.SetU16(0x5FF2, 1, 0xFFFF);  // no version browse: version objects
    can.SetU16(0x5FFB, 1, 300);     // boot code
    can.SetU16(0x5FFD, 4, 2);       // boot version
    can.SetU16(0x5FFD, 12, 0);      // boot build
    can.SetU16(0x5FFB, 2, 1200);    // firmware code
    can.SetU16(0x5FFD, 7, 5);       // firmware version
    can.SetU16(0x5FFD, 13, 3);      // firmware build
    can.SetU16(0x5FFD, 11, 2);      // running program: firmware
    can.SetU32(0x5FFD, 10, 77);     // hardware code
    can.SetU16(0x5FFD, 1, 1);       // hardware version
    can.SetU32(0x6064, 0, 0);       // position actual value
    drivesim::BridgeSimNode& eth = server.AddNode(2, 0x1001);
    eth.state = 5;
    eth.SetU16(0x5FFD, 14, 6871);
    eth.SetU16(0x5FF2, 1, 1);
    eth.SetText(0x1009, 0, "Hardware 77 v.1.0.0");
    eth.SetText(0x100A, 0, "Firmware 1300 v.4.2.0");
    eth.SetU16(0x5FFD, 4, 19);
    eth.SetU32(0x6064, 0, 0);
    eth.esc[0x500] = 0;
    // Comes last because it replaces part of the fixed identity above. Both nodes get the same
    // model object, so they are two ways to one drive, not two drives.
    if (model) {
        drivesim::DescribeBridgeNode(can, model);
        drivesim::DescribeBridgeNode(eth, model);
    }
}

drivesim::SimDrive* FirstDrive(drivesim::DriveSim& sim) {
    // The lowest address wins. The counter is an int because a uint8_t would wrap from 255 to 0
    // and the loop would not end. The result is null when no address has a drive.
    for (int slave = 0; slave <= 255; ++slave)
        if (drivesim::SimDrive* drive = sim.Drive(static_cast<uint8_t>(slave))) return drive;
    return nullptr;
}

// Lists the pseudo-terminal as a serial port while it lives.
class PortRegistration {
  public:
    PortRegistration() = default;
    // Not copyable: a copy's destructor would delete the entry while the original still relies on
    // it.
    PortRegistration(const PortRegistration&) = delete;
    PortRegistration& operator=(const PortRegistration&) = delete;
    // Covers the error returns in main after the port was registered, for example when a TCP port
    // cannot be opened.
    ~PortRegistration() { Remove(); }
    // As in the system's port map: the value's name is the device, its text the port's name.
    // A drive that ended without unregistering left its entry: it goes first.
    bool Add(const std::string& name, const std::string& path) {
        platform::Registry& registry = platform::Registry::Instance();
        // Matches by port name, not by device, since a new run may get another pseudo-terminal:
        // with "/dev/pts/3" left over as COM5, adding COM5 for "/dev/pts/7" deletes the old value
        // first, so the name does not stand for two devices.
        for (const std::string& device : registry.EnumValueNames(platform::Scope::User, kSerialKey))
            if (registry.GetString(platform::Scope::User, kSerialKey, device) == name)
                registry.DeleteValue(platform::Scope::User, kSerialKey, device);
        if (!registry.SetString(platform::Scope::User, kSerialKey, path, name)) return false;
        // Remembered only once the entry is written, so that Remove deletes nothing this object
        // did not add.
        device_ = path;
        return true;
    }
    void Remove() {
        // Makes a second call harmless: main calls Remove on the way out and the destructor calls
        // it again.
        if (device_.empty()) return;
        if (!platform::Registry::Instance().DeleteValue(platform::Scope::User, kSerialKey, device_))
            std::fprintf(stderr, "could not unregister %s\n", device_.c_str());
        // Cleared even when the deletion failed, so the message appears once and is not repeated
        // by the destructor.
        device_.clear();
    }

  private:
    // The value name to delete again; empty while nothing is registered.
    std::string device_;
};

}  // namespace

// Reads the options, builds the drives, applies the switches, starts the chosen endpoints and then
// waits for signals. The exit status is 2 for a bad command line, 1 when a drive or an endpoint
// cannot be set up, and 0 after a stop signal or --help.
int main(int argc, char** argv) {
    std::string map, registerName, linkPath, description;
    drivesim::SimSwitches switches;
    bool injected = false;
    bool pty = false;
    // -1 means the endpoint was not asked for; 0 cannot say that, because it requests any free
    // port.
    int tcp = -1, bridge = -1, ads = -1, comm = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help") {
            Usage(stdout);
            return 0;
        } else if (arg == "--map" && hasValue && description.empty()) {
            // --map and --description exclude each other: whichever comes second fails its
            // condition and ends in the usage text.
            map = argv[++i];
        } else if (arg == "--description" && hasValue && *argv[i + 1] && map.empty()) {
            description = argv[++i];
        } else if (arg == "--inject" && hasValue) {
            std::string error;
            // Repeated --inject options collect in the one switches object, which is applied
            // further down once the drives exist.
            if (!drivesim::ParseSwitch(argv[++i], switches, &error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                Usage();
                return 2;
            }
            injected = true;
        } else if (arg == "--pty") {
            pty = true;
        } else if (arg == "--register" && hasValue && *argv[i + 1]) {
            registerName = argv[++i];
            pty = true;
        } else if (arg == "--link" && hasValue && *argv[i + 1]) {
            linkPath = argv[++i];
        } else if (arg == "--tcp" && hasValue && ParsePort(argv[i + 1], tcp)) {
            // The condition has already parsed and stored the port; this just steps over its text.
            // A bad port fails the condition and ends in the usage text.
            ++i;
        } else if (arg == "--bridge" && hasValue && ParsePort(argv[i + 1], bridge)) {
            ++i;
        } else if (arg == "--ads" && hasValue && ParsePort(argv[i + 1], ads)) {
            ++i;
        } else if (arg == "--comm" && hasValue && ParsePort(argv[i + 1], comm)) {
            ++i;
        } else {
            Usage();
            return 2;
        }
    }
    // Without an endpoint there is nothing to serve, so options such as --description alone are
    // refused.
    if (!pty && tcp < 0 && bridge < 0 && ads < 0 && comm < 0) {
        Usage();
        return 2;
    }

    // Blocked before any server thread starts, so that every thread inherits the mask and
    // the signals wait for sigwait below: a signal arriving early still ends the program cleanly.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // SIGUSR1 stops nothing, but its default action would end the process; blocked here, it
    // reaches the sigwait loop instead.
    sigaddset(&stopSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a reader of our output that went away must not end the servers

    // Declared so that the servers lending the drives stop before the drives go, and the
    // registration goes first.
    drivesim::DriveSim sim;
    drivesim::BridgeServer bridgeServer;
    drivesim::AdsServer adsServer;
    drivesim::CommServer commServer;
    PortRegistration registration;

    std::string error;
    if (!map.empty()) {
        // A map file brings its own drives, so the drive at address 1 is added only in the other
        // branch.
        if (!sim.LoadMapFile(map, &error)) {
            std::fprintf(stderr, "%s: %s\n", map.c_str(), error.c_str());
            return 1;
        }
    } else {
        const std::filesystem::path file =
            description.empty() ? drivesim::DefaultDescriptionPath() : std::filesystem::path(description);
        drivesim::SimDrive& drive = sim.AddDrive(1);
        if (file.empty()) {
            std::fprintf(stderr,
                         "the simulated drive's description is not installed: serving plain registers\n");
            // This drive has no model, so --inject cannot work with it and is refused below.
            drive.FillRegisters(0, 2000, 0);
            drive.SetRegister(33, 6871);
        } else {
            auto model = std::make_shared<drivesim::SimDriveModel>();
            // Has to succeed before DescribeModbusDrive, which takes the identity from the loaded
            // description.
            if (!model->Load(file, &error)) {
                std::fprintf(stderr, "%s: %s\n", file.c_str(), error.c_str());
                return 1;
            }
            drivesim::DescribeModbusDrive(drive, model);
            std::fprintf(stderr, "drive 1 described by %s\n", file.c_str());
        }
    }
    std::shared_ptr<drivesim::SimDriveModel> model;  // the drive the fieldbus wires serve
    bool described = false;
    for (int slave = 0; slave <= 255; ++slave) {
        drivesim::SimDrive* drive = sim.Drive(static_cast<uint8_t>(slave));
        std::shared_ptr<drivesim::SimDriveModel> m = drive ? drive->Model() : nullptr;
        if (!m) continue;
        // The described drive with the lowest address is the one the bridge, ADS and the
        // communication server show; the others stay reachable through sim alone.
        if (!model) model = m;
        described = true;
        // The switches go to every described drive, not just the one kept in model, and before any
        // endpoint starts, so no client meets a drive that does not misbehave yet.
        if (injected && !m->Apply(switches, &error)) {
            std::fprintf(stderr, "--inject: %s\n", error.c_str());
            return 1;
        }
    }
    // Refused rather than ignored, so that a test does not run against a drive that behaves
    // normally by mistake.
    if (injected && !described) {
        std::fprintf(stderr, "--inject needs a described drive\n");
        return 1;
    }
    if (pty) {
        const std::string path = sim.StartPty(&error);
        if (path.empty()) {
            std::fprintf(stderr, "pty: %s\n", error.c_str());
            return 1;
        }
        std::printf("pty %s\n", path.c_str());
        std::string device = path;
        if (!linkPath.empty()) {
            std::error_code ec;
            // A link left by an earlier run would make create_symlink fail. The error of this
            // removal is not looked at, because the next call overwrites ec and reports a path
            // that is still taken.
            std::filesystem::remove(linkPath, ec);
            std::filesystem::create_symlink(path, linkPath, ec);
            if (ec) {
                std::fprintf(stderr, "--link %s: %s\n", linkPath.c_str(), ec.message().c_str());
                return 1;
            }
            device = linkPath;
        }
        // The link is registered in place of the terminal when there is one, so it has to exist by
        // now.
        if (!registerName.empty() && !registration.Add(registerName, device)) {
            std::fprintf(stderr, "could not register %s: %s\n", registerName.c_str(),
                         platform::Registry::Instance().LastError().c_str());
            return 1;
        }
    }
    if (tcp >= 0) {
        // The returned port is the one to print: with "--tcp 0" it is the port that was picked,
        // not 0. A negative result means failure.
        const int port = sim.StartTcp(static_cast<uint16_t>(tcp), &error);
        if (port < 0) {
            std::fprintf(stderr, "tcp: %s\n", error.c_str());
            return 1;
        }
        std::printf("tcp 127.0.0.1:%d\n", port);
    }
    if (bridge >= 0) {
        // The nodes are in place before the server starts, so a client that connects at once finds
        // them. With a null model they keep their fixed identities.
        AddBridgeNodes(bridgeServer, model);
        const int port = bridgeServer.Start(static_cast<uint16_t>(bridge), &error);
        if (port < 0) {
            std::fprintf(stderr, "bridge: %s\n", error.c_str());
            return 1;
        }
        std::printf("bridge 127.0.0.1:%d\n", port);
    }
    if (ads >= 0) {
        // These two texts serve when there is no model; otherwise DescribeEcatSlave sets the
        // described drive's own in their place.
        drivesim::EcatSlave& slave = adsServer.AddDriveSlave(kAdsSlave, "Simulated drive",
                                                             "Hardware 12 v.1.0.0", "Firmware 1234 v.2.3.1");
        // A plain pointer into sim, which keeps owning the drive: the ADS server has to stop
        // before sim goes.
        slave.registers = FirstDrive(sim);
        if (model) drivesim::DescribeEcatSlave(slave, model);
        const int port = adsServer.Start(static_cast<uint16_t>(ads), &error);
        if (port < 0) {
            std::fprintf(stderr, "ads: %s\n", error.c_str());
            return 1;
        }
        const uint8_t* id = adsServer.NetId().b;
        std::printf("ads 127.0.0.1:%d\n", port);
        std::printf("ads-route %u.%u.%u.%u.%u.%u 127.0.0.1 %d\n", id[0], id[1], id[2], id[3], id[4], id[5],
                    port);
    }
    if (comm >= 0) {
        // DescribeCommNode adds the node itself, so AddNode is called here only for a drive
        // without a model.
        if (model)
            drivesim::DescribeCommNode(commServer, 0, 1, model);
        else
            commServer.AddNode(0, 1);
        const int port = commServer.Start(static_cast<uint16_t>(comm), &error);
        if (port < 0) {
            std::fprintf(stderr, "comm: %s\n", error.c_str());
            return 1;
        }
        std::printf("comm 127.0.0.1:%d\n", port);
    }
    // Standard output into a pipe or file is buffered in full, and the program now blocks in
    // sigwait: without the flush, a test waiting for the endpoint lines would get none. They
    // appear after all chosen endpoints have started.
    std::fflush(stdout);

    int received = 0;
    for (;;) {
        // A failed wait leaves no signal to act on, so it simply waits again.
        if (sigwait(&stopSignals, &received) != 0) continue;
        // SIGINT and SIGTERM leave the loop and lead to the orderly stop below; SIGUSR1 goes on to
        // end the silences and then waits for the next signal.
        if (received != SIGUSR1) break;
        // A silence the tester ends: every described drive answers again.
        for (int slave = 0; slave <= 255; ++slave)
            if (drivesim::SimDrive* drive = sim.Drive(static_cast<uint8_t>(slave)))
                if (const std::shared_ptr<drivesim::SimDriveModel> m = drive->Model()) m->EndSilence();
    }
    // Taken off the port list before the servers stop, so that no program picks a port that is
    // about to close.
    registration.Remove();
    if (!linkPath.empty()) {
        std::error_code ec;
        std::filesystem::remove(linkPath, ec);
    }
    // The servers that borrow drives from sim stop first and sim last, the same order in which the
    // destructors would run.
    commServer.Stop();
    adsServer.Stop();
    bridgeServer.Stop();
    sim.Stop();
    return 0;
}
