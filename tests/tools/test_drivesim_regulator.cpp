// The simulated regulator: its description's factory values, and its DIP switches, which only a
// hand at the drive sets (the test bench writes them; the program's dictionary keeps them
// read-only).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/tools/DriveSimTestSupport.h"
#include "tools/drivesim/SimDriveModel.h"
#include "tools/drivesim/SimSwitches.h"

namespace {

std::filesystem::path RegulatorDescription() {
    return std::filesystem::path(drivesimtest::DescriptionPath()).parent_path() / "3456_1_0_0.xml";
}

}  // namespace

TEST(DriveSimRegulator, TheDescriptionGivesTheFactoryValues) {
    drivesim::SimDriveModel model;
    std::string error;
    ASSERT_TRUE(model.Load(RegulatorDescription(), &error)) << error;
    EXPECT_EQ(model.ReadValue("UnderFreqF0"), 950);
    EXPECT_EQ(model.ReadValue("ExcVoltageOffset"), -30);
    EXPECT_EQ(model.ReadValue("AlmSetupExciterShort"), 0x1D1);
    EXPECT_EQ(model.ReadValue("KdVoltage"), 0);
    // A bad value is the description's fault, told by name.
    drivesim::SimDescription bad;
    EXPECT_FALSE(bad.LoadText(R"(<DEVICE hw="1"><Identity><Product code="7"/></Identity><DICTIONARY>
        <ITEM name="A" size="2" initial="x"/></DICTIONARY></DEVICE>)",
                              &error));
    EXPECT_EQ(error, "bad initial value of 'A'");
}

TEST(DriveSimRegulator, TheDipSwitchesAreSetByHand) {
    drivesim::SimDriveModel model;
    std::string error;
    ASSERT_TRUE(model.Load(RegulatorDescription(), &error)) << error;
    EXPECT_EQ(model.WriteValue("DipSwitch", 0x12), drivesim::Refusal::ReadOnly);
    drivesim::SimSwitches parsed;
    ASSERT_TRUE(drivesim::ParseSwitch("hand-set=DipSwitch", parsed, &error)) << error;
    EXPECT_EQ(parsed.handSet.count("DipSwitch"), 1u);
    EXPECT_FALSE(model.ApplySwitch("hand-set=NoSuchVariable", &error));
    EXPECT_EQ(error, "no variable 'NoSuchVariable' in the description");
    ASSERT_TRUE(model.ApplySwitch("hand-set=DipSwitch", &error)) << error;
    EXPECT_EQ(model.WriteValue("DipSwitch", 0x12), drivesim::Refusal::None);
    EXPECT_EQ(model.ReadValue("DipSwitch"), 0x12);
    // The other read-only variables stay so.
    EXPECT_EQ(model.WriteValue("DipSwitchConfig", 0x12), drivesim::Refusal::ReadOnly);
}
