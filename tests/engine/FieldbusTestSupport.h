#pragma once
// The fieldbus channels' client libraries in the program folder of a description tree, the
// description of the described drive with fieldbus addresses, and a node the library's peer serves.

#include <filesystem>
#include <string>

#include "tests/engine/EngineTestSupport.h"
#include "tools/drivesim/CommServer.h"

namespace enginetest {

// Links the library into the tree's program folder under the name the engine loads.
inline void PutInProgramFolder(const DescriptionTree& tree, const char* built, const char* name) {
    std::error_code ec;
    std::filesystem::create_symlink(built, tree.Root() / "program" / name, ec);
}

// "3_2_1_0.xml" with CANopen addresses on its items replaces the plain one.
inline void UseFieldbusDescription(const DescriptionTree& tree) {
    std::filesystem::copy_file(std::filesystem::path(TUNOVA_FIXTURES) / "engine" / "fieldbus" / "3_2_1_0.xml",
                               tree.Root() / "tree" / "3_2_1_0.xml",
                               std::filesystem::copy_options::overwrite_existing);
}

// A domain object holding a text.
inline drivesim::CanObject Text(const std::string& text) {
    drivesim::CanObject o;
    o.data.assign(text.begin(), text.end());
    o.domain = true;
    return o;
}

// A node of the described drive on the library's peer: its identity and the objects the connect
// reads.
inline void ServeDescribedNode(drivesim::CommServer& server, uint16_t network, uint16_t node) {
    server.AddNode(network, node);
    server.SetValue(network, node, 0x5FFD, 0x0E, 6871, 2);
    server.SetValue(network, node, 0x5FF2, 0x01, 1, 2);
    server.SetObject(network, node, 0x100A, 0, Text("Firmware 3 v.2.1.0"));
    server.SetObject(network, node, 0x1009, 0, Text("Hardware 7 v.1.0.0"));
    server.SetValue(network, node, 0x5FFD, 0x01, 1, 2);
    server.SetValue(network, node, 0x2002, 0, 0x1234, 2);
}

}  // namespace enginetest
