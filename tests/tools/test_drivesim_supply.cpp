// The simulated supply unit: parameters written only under the unlock key, the brake selector and
// its fan lamp, and the brake test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/tools/DriveSimTestSupport.h"
#include "tools/drivesim/SimDriveModel.h"

namespace {

std::filesystem::path SupplyDescription() {
    return std::filesystem::path(drivesimtest::DescriptionPath()).parent_path() / "4567_1_0_0.xml";
}

class DriveSimSupply : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(model_.Load(SupplyDescription(), &error)) << error;
        EXPECT_EQ(model_.Description().className, "supply");
    }
    drivesim::SimDriveModel model_;
};

}  // namespace

TEST_F(DriveSimSupply, ParametersTakeWritesOnlyWhileUnlocked) {
    using drivesim::Refusal;
    // Locked: a parameter keeps its value, and the refusal is logged.
    EXPECT_EQ(model_.WriteValue("UndervoltageLevel", 4200), Refusal::Refused);
    EXPECT_EQ(model_.ReadValue("UndervoltageLevel"), 4000);
    // A wrong key unlocks nothing.
    EXPECT_EQ(model_.WriteValue("TestEnablingKey", 0x1234), Refusal::None);
    EXPECT_EQ(model_.WriteValue("rbrake_ext", 47), Refusal::Refused);
    ASSERT_EQ(model_.WriteValue("TestEnablingKey", drivesim::kSupplyUnlockKey), Refusal::None);
    EXPECT_EQ(model_.WriteValue("UndervoltageLevel", 4200), Refusal::None);
    EXPECT_EQ(model_.WriteValue("LineVoltageTrim", -7), Refusal::None);
    EXPECT_EQ(model_.ReadValue("UndervoltageLevel"), 4200);
    EXPECT_EQ(model_.ReadValue("LineVoltageTrim"), -7);
    // Locked again: refused again. Variables that are no parameters never were guarded.
    ASSERT_EQ(model_.WriteValue("TestEnablingKey", 0), Refusal::None);
    EXPECT_EQ(model_.WriteValue("UndervoltageLevel", 4300), Refusal::Refused);
    EXPECT_EQ(model_.WriteValue("comando_test_par", 0), Refusal::None);
    std::vector<std::string> lines;
    for (const drivesim::SimWrite& w : model_.Writes()) lines.push_back(w.Line());
    EXPECT_EQ(lines.front(), "UndervoltageLevel 4200 refused");
    EXPECT_EQ(lines[4], "UndervoltageLevel 4200 ok");
}

TEST_F(DriveSimSupply, TheExternalResistorRunsItsFan) {
    // Internal fan and charge relay at the start.
    EXPECT_EQ(model_.ReadValue("DigitalOutputStatus"), 0xA0000);
    ASSERT_EQ(model_.WriteValue("TestEnablingKey", drivesim::kSupplyUnlockKey), drivesim::Refusal::None);
    ASSERT_EQ(model_.WriteValue("rbrake_sel", 1), drivesim::Refusal::None);
    EXPECT_EQ(model_.ReadValue("DigitalOutputStatus"), 0xE0000);
    ASSERT_EQ(model_.WriteValue("rbrake_sel", 0), drivesim::Refusal::None);
    EXPECT_EQ(model_.ReadValue("DigitalOutputStatus"), 0xA0000);
}

TEST_F(DriveSimSupply, TheBrakeTestTellsWhetherTheResistorIsThere) {
    struct Case {
        int selector;
        int externalResistance;
        int result;
    };
    const Case cases[] = {{0, 0, 1}, {1, 33, 1}, {1, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector * 100 + c.externalResistance);
        ASSERT_EQ(model_.WriteValue("TestEnablingKey", drivesim::kSupplyUnlockKey), drivesim::Refusal::None);
        ASSERT_EQ(model_.WriteValue("rbrake_sel", c.selector), drivesim::Refusal::None);
        ASSERT_EQ(model_.WriteValue("rbrake_ext", c.externalResistance), drivesim::Refusal::None);
        ASSERT_EQ(model_.WriteValue("TestEnablingKey", 0), drivesim::Refusal::None);
        ASSERT_EQ(model_.WriteValue("diagnostica_test_par", 0), drivesim::Refusal::ReadOnly);
        // Only the start value 1 runs the test.
        ASSERT_EQ(model_.WriteValue("comando_test_par", 1), drivesim::Refusal::None);
        EXPECT_EQ(model_.ReadValue("diagnostica_test_par"), c.result);
    }
}
