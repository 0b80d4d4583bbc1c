#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "drive/Qd.h"
#include "drive/QdsWnd.h"
#include "foundation/XmlDocument.h"
#include "tests/engine/EngineTestSupport.h"
#include "tools/drivesim/DriveSim.h"
#include "tools/drivesim/SimDrive.h"
#include "tools/drivesim/SimDriveModel.h"
#include "tools/drivesim/SimWiring.h"

namespace drivetest {

// The simulated drive's own description, as the program's data folder holds it.
inline std::filesystem::path SimDescription() {
    return std::filesystem::path(TUNOVA_FIXTURES) / ".." / ".." / "app" / "data" / "Xml" / "1234_2_3_1.xml";
}

// The simulated integrated motor's description (family 11, dotted names).
inline std::filesystem::path IntegratedMotorDescription() {
    return SimDescription().parent_path() / "2345_1_0_0.xml";
}

// The engine's description tree with the simulated drive's description added to it, and another
// one where given.
class DriveTree : public enginetest::DescriptionTree {
  public:
    explicit DriveTree(const std::filesystem::path& other = {}) {
        std::filesystem::copy_file(SimDescription(), Root() / "tree" / "1234_2_3_1.xml");
        if (!other.empty() && other.filename() != "1234_2_3_1.xml")
            std::filesystem::copy_file(other, Root() / "tree" / other.filename());
    }
};

// The connect dialog: hands back a fixed answer once, then cancels; counts its runs.
class FakeConnectDialog : public drive::CConnectDialog {
  public:
    int Run(const std::vector<drive::_CHANNELINFO>& channels, drive::CConnectionRecord&) override {
        seen = channels;
        ++runs;
        const int answer = next;
        next = 2;
        return answer;
    }
    int next = 1;
    int runs = 0;
    std::vector<drive::_CHANNELINFO> seen;
};

// The simulated drive described by its own description (or another), served as slave 1.
struct SimulatedDrive {
    explicit SimulatedDrive(const std::filesystem::path& description = SimDescription()) {
        model = std::make_shared<drivesim::SimDriveModel>();
        std::string error;
        EXPECT_TRUE(model->Load(description, &error)) << error;
        drivesim::DescribeModbusDrive(sim.AddDrive(1), model);
    }
    ~SimulatedDrive() { sim.Stop(); }

    std::shared_ptr<drivesim::SimDriveModel> model;
    drivesim::DriveSim sim;
};

// A drive object connected to the simulated drive over its pseudo-terminal, registered as a serial
// port under the given name. The node guard is stopped, so that only the test's own exchanges go
// over the wire (it would also share the engine's error fields without a lock).
struct PtyConnection {
    explicit PtyConnection(std::string portName, int timeoutMs) : name(std::move(portName)) {
        std::string error;
        const std::string port = drive.sim.StartPty(&error);
        if (port.empty()) {
            ADD_FAILURE() << error;
            return;
        }
        enginetest::RegisterPort(name, port);
        qd.ConnectionWindow().SetConnectDialog(&dialog);
        qd.ConnectionWindow().SetConnectionString(port + ":timeout " + std::to_string(timeoutMs));
        connected = qd.Connect() == 0;
        if (!connected) {
            ADD_FAILURE() << qd.ConnectionWindow().LastMessage();
            return;
        }
        qd.ConnectionWindow().Engine()->StopNodeguard();
    }
    ~PtyConnection() { enginetest::UnregisterPort(name); }

    std::string name;
    DriveTree tree;
    enginetest::PromptScope prompts;
    SimulatedDrive drive;
    FakeConnectDialog dialog;
    drive::CQd qd{0};
    bool connected = false;
};

inline int FindChannel(const drive::CQdsWnd& wnd, const std::string& name) {
    for (const drive::_CHANNELINFO& c : wnd.Channels())
        if (c.Name() == name) return static_cast<int>(c.index);
    return -1;
}

// The value of a parameter in a parameter file, empty when it is not there.
inline std::string ParameterIn(const std::filesystem::path& file, const std::string& name) {
    foundation::CXmlDocument document;
    if (document.Load(file) != foundation::S_OK) return {};
    const foundation::CXmlNode* parameters = document.Root().FindNode("DEVICE\\PARAMETERS");
    if (parameters == nullptr) return {};
    for (const foundation::CXmlNode* data : parameters->Children())
        if (data->GetAttribute("Name") == name) return data->GetAttribute("Value");
    return {};
}

}  // namespace drivetest
