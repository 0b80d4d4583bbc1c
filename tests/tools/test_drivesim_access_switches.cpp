// The switches tests use to see and shape what reaches the simulated drive: refused reads, writes
// refused for one value, and the ordered log of every write the drive received, in memory and in a
// file.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/tools/DriveSimTestSupport.h"
#include "tools/drivesim/SimDrive.h"
#include "tools/drivesim/SimWiring.h"

namespace {

using drivesim::Refusal;
using Pdu = std::vector<uint8_t>;

std::vector<std::string> Lines(const std::vector<drivesim::SimWrite>& writes) {
    std::vector<std::string> lines;
    for (const drivesim::SimWrite& w : writes) lines.push_back(w.Line());
    return lines;
}

std::vector<std::string> FileLines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The described drive behind its Modbus registers, on a simulated clock.
class AccessSwitches : public drivesimtest::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        shared = std::shared_ptr<drivesim::SimDriveModel>(&model, [](drivesim::SimDriveModel*) {});
        drivesim::DescribeModbusDrive(drive, shared);
    }
    Pdu Ask(const Pdu& request) { return drive.Handle(request.data(), request.size()); }

    std::shared_ptr<drivesim::SimDriveModel> shared;
    drivesim::SimDrive drive{1};
};

TEST_F(AccessSwitches, RefuseWriteOfOneValue) {
    EXPECT_FALSE(model.ApplySwitch("refuse-write=NoSuchVariable:1", &error));
    EXPECT_EQ(error, "no variable 'NoSuchVariable' in the description");
    EXPECT_FALSE(model.ApplySwitch("refuse-write=UserDriveName:1", &error));
    EXPECT_EQ(error, "'UserDriveName' holds no number: refuse-write=NAME:VALUE needs one");
    Apply("refuse-write=MaxVelocity:7");
    Apply("refuse-write=MaxVelocity:9");
    // A signed value is named either way: as a number or as its bits.
    Apply("refuse-write=Trigger_value:0xFFFFFFFF");
    struct Case {
        const char* name;
        int64_t value;
        Refusal expected;
    } cases[] = {
        {"MaxVelocity", 7, Refusal::Range},    {"MaxVelocity", 8, Refusal::None},
        {"MaxVelocity", 9, Refusal::Range},    {"MaxCurrent", 7, Refusal::None},
        {"Trigger_value", -1, Refusal::Range}, {"Trigger_value", 1, Refusal::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.value));
        const int64_t before = Value(c.name);
        EXPECT_EQ(model.WriteValue(c.name, c.value), c.expected);
        EXPECT_EQ(Value(c.name), c.expected == Refusal::None ? c.value : before);
        if (c.expected != Refusal::None) {
            EXPECT_EQ(Value("ModbusError"), 3);
        }
    }
    // On the wire: the range error as a Modbus exception (MaxVelocity at 3410, low word first).
    EXPECT_EQ(Ask({16, 0x0D, 0x52, 0, 2, 4, 0, 7, 0, 0}), (Pdu{0x90, 3}));
    EXPECT_EQ(Ask({16, 0x0D, 0x52, 0, 2, 4, 0, 6, 0, 0}), (Pdu{16, 0x0D, 0x52, 0, 2}));
    EXPECT_EQ(Value("MaxVelocity"), 6);
}

TEST_F(AccessSwitches, RefuseReadOfOneVariable) {
    EXPECT_FALSE(model.ApplySwitch("refuse-read=NoSuchVariable", &error));
    EXPECT_EQ(error, "no variable 'NoSuchVariable' in the description");
    ASSERT_TRUE(model.Set("Polarity", 1));
    Apply("refuse-read=Polarity");
    EXPECT_EQ(model.Read("Polarity").refusal, Refusal::Refused);
    EXPECT_EQ(model.ReadValue("Polarity"), std::nullopt);
    EXPECT_EQ(Value("ModbusError"), 4) << "the drive's error word tells why";
    // Writes still reach it; its neighbours still read.
    EXPECT_EQ(model.WriteValue("Polarity", 0), Refusal::None);
    EXPECT_EQ(Value("PositionResolution"), 10000);
    // On the wire: the read alone (Polarity at 3404) and a run over it fail; writes pass.
    EXPECT_EQ(Ask({3, 0x0D, 0x4C, 0, 1}), (Pdu{0x83, 4}));
    EXPECT_EQ(Ask({3, 0x0D, 0x4A, 0, 3}), (Pdu{0x83, 4}));
    EXPECT_EQ(Ask({3, 0x0D, 0x4A, 0, 2}), (Pdu{3, 4, 0x27, 0x10, 0, 0}));
    EXPECT_EQ(Ask({6, 0x0D, 0x4C, 0, 1}), (Pdu{6, 0x0D, 0x4C, 0, 1}));
}

// Every write the drive received, in order, with what became of it: taken, refused and why; a
// mute drive receives nothing.
TEST_F(AccessSwitches, WriteLogInOrderInMemoryAndInItsFile) {
    char folder[] = "/tmp/tunova-drivesim-log-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::filesystem::path file = std::filesystem::path(folder) / "writes.log";
    std::ofstream(file) << "left from an earlier run\n";
    EXPECT_FALSE(model.ApplySwitch("write-log=" + std::string(folder) + "/missing/writes.log", &error));
    Apply("write-log=" + file.string());
    Apply("refuse-write=MaxVelocity:7");

    EXPECT_EQ(model.WriteValue("MaxVelocity", 5), Refusal::None);
    EXPECT_EQ(model.WriteValue("MaxVelocity", 7), Refusal::Range);
    EXPECT_EQ(model.WriteValue("Trigger_value", -20), Refusal::None);
    EXPECT_EQ(model.WriteValue("ActualPosition", 1), Refusal::ReadOnly);
    EXPECT_EQ(model.Write("UserDriveName", {'A', 'x', 'i', 's'}), Refusal::None);
    EXPECT_EQ(model.Write("Buffer_1", std::vector<uint8_t>(100, 1)), Refusal::ReadOnly);
    // MaxVelocity and MaxCurrent (3410 to 3413) in one frame: one write per variable.
    EXPECT_EQ(Ask({16, 0x0D, 0x52, 0, 4, 8, 0, 8, 0, 0, 0, 9, 0, 0}), (Pdu{16, 0x0D, 0x52, 0, 4}));
    Apply("no-answer");
    EXPECT_EQ(model.WriteValue("MaxVelocity", 11), Refusal::Silent);

    const std::vector<std::string> expected = {
        "MaxVelocity 5 ok",
        "MaxVelocity 7 range",
        "Trigger_value -20 ok",
        "ActualPosition 1 read-only",
        "UserDriveName 0x41786973 ok",
        "Buffer_1 bytes:100 read-only",
        "MaxVelocity 8 ok",
        "MaxCurrent 9 ok",
    };
    EXPECT_EQ(Lines(model.Writes()), expected);
    EXPECT_EQ(FileLines(file), expected);
    model.ClearWrites();
    EXPECT_TRUE(model.Writes().empty());

    // Two drives of one map share a log: each line lands whole, in the order written.
    drivesim::SimDriveModel second;
    ASSERT_TRUE(second.Load(drivesimtest::DescriptionPath(), &error)) << error;
    drivesim::SimDriveModel first;
    ASSERT_TRUE(first.Load(drivesimtest::DescriptionPath(), &error)) << error;
    for (drivesim::SimDriveModel* m : {&first, &second})
        ASSERT_TRUE(m->ApplySwitch("write-log=" + file.string(), &error)) << error;
    EXPECT_EQ(first.WriteValue("MaxVelocity", 1), Refusal::None);
    EXPECT_EQ(second.WriteValue("MaxVelocity", 2), Refusal::None);
    EXPECT_EQ(first.WriteValue("MaxVelocity", 3), Refusal::None);
    EXPECT_EQ(FileLines(file),
              (std::vector<std::string>{"MaxVelocity 1 ok", "MaxVelocity 2 ok", "MaxVelocity 3 ok"}));
    std::filesystem::remove_all(folder);
}

}  // namespace
