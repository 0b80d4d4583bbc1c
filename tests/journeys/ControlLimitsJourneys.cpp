// The drive setup sheet's control mode, limits, homing and captures pages as a user walks them
// against the simulated drive: what the pages show, what Write sends (the drive's write log, in
// order), what Cancel and a refused disable leave unwritten, and a capture armed, triggered by
// the drive's digital input and stopped.
#include <algorithm>
#include <string>
#include <vector>

#include "setup/CapturesPage.h"
#include "setup/ControlModePage.h"
#include "setup/DriveSetupSheet.h"
#include "setup/HomingPage.h"
#include "setup/LimitsPage.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

constexpr const char* kSheet = "Drive Setup";

std::vector<DriveWrite> Since(const std::vector<DriveWrite>& all, size_t from) {
    return std::vector<DriveWrite>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
}

std::vector<std::string> Names(const std::vector<DriveWrite>& writes) {
    std::vector<std::string> names;
    for (const DriveWrite& w : writes) names.push_back(w.name);
    return names;
}

bool NotEmpty(const std::string& text) {
    return !text.empty();
}

}  // namespace

JOURNEY(ControlMode, ANewModeAndItsProfileAreWrittenInOrderAndCancelWritesNothing) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kShort));
    ASSERT_TRUE(Tab(kSheet, "Control mode"));
    ASSERT_TRUE(
        WaitForText(kSheet, setup::IDC_CM_QS_DECELERATION, NotEmpty, kShort, "the quick stop deceleration"));
    // The drive's mode shows with its input reference.
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_CM_OPERATING_MODE, [](const std::string& t) { return t == "Profile position"; },
        kShort, "the drive's mode"));
    EXPECT_EQ(Text(kSheet, setup::IDC_CM_INPUT_REFERENCE), "Fieldbus");
    EXPECT_TRUE(IsShown(kSheet, setup::IDC_CM_PROFILE_VELOCITY));
    // Cancel: the chosen mode goes, nothing reaches the drive.
    size_t before = DriveWrites().size();
    ASSERT_TRUE(Choose(kSheet, setup::IDC_CM_INPUT_REFERENCE, "Digital inputs"));
    ASSERT_TRUE(Choose(kSheet, setup::IDC_CM_OPERATING_MODE, "Jog"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kShort, "Write shown"));
    // Jog: the profiler without the target's velocity and increments.
    EXPECT_TRUE(IsShown(kSheet, setup::IDC_CM_ACCELERATION));
    EXPECT_TRUE(IsShown(kSheet, setup::IDC_CM_START_VELOCITY));
    EXPECT_FALSE(IsShown(kSheet, setup::IDC_CM_PROFILE_VELOCITY));
    EXPECT_EQ(Text(kSheet, setup::IDC_CM_START_END_LABEL), "End velocity:");
    Picture("jog_chosen");
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kShort, "Write gone"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_CM_OPERATING_MODE, [](const std::string& t) { return t == "Profile position"; },
        kShort, "the drive's mode again"));

    // Profile velocity with a new acceleration: the mode first, then its settings in their order.
    before = DriveWrites().size();
    ASSERT_TRUE(Choose(kSheet, setup::IDC_CM_OPERATING_MODE, "Profile velocity"));
    EXPECT_FALSE(IsShown(kSheet, setup::IDC_CM_PROFILE_VELOCITY));
    ASSERT_TRUE(Type(kSheet, setup::IDC_CM_ACCELERATION, "1500"));
    Picture("profile_velocity_edited");
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForDriveWrites(before + 8, kLong));
    EXPECT_EQ(Names(Since(DriveWrites(), before)),
              (std::vector<std::string>{"ModeOfOperation", "QuickStopDeceleration", "QuickStopConfiguration",
                                        "ProfileMotionType", "ProfileAcceleration", "ProfileDeceleration",
                                        "StartProfileVelocity", "EndProfileVelocity"}));
    EXPECT_EQ(Drive("ModeOfOperation"), 3);
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kShort, "Write gone"));
    // The page follows the drive's mode display.
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_CM_OPERATING_MODE, [](const std::string& t) { return t == "Profile velocity"; },
        kShort, "the drive's new mode"));
    Picture("profile_velocity_written");
}

JOURNEY(ControlMode, AModeChangeOfAnEnabledDriveAsksAndNoWritesNothing) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(Menu({"Drive", "Drive enable"}));
    ASSERT_TRUE(WaitForDrive("statusword", IsOperationEnabled));
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kShort));
    ASSERT_TRUE(Tab(kSheet, "Control mode"));
    ASSERT_TRUE(
        WaitForText(kSheet, setup::IDC_CM_QS_DECELERATION, NotEmpty, kShort, "the quick stop deceleration"));
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(Choose(kSheet, setup::IDC_CM_INPUT_REFERENCE, "Digital inputs"));
    ASSERT_TRUE(Choose(kSheet, setup::IDC_CM_OPERATING_MODE, "Jog"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForMessage("The drive will be disabled.Continue?", kShort));
    Picture("asked_to_disable");
    ASSERT_TRUE(Answer("No"));
    // Still editing, nothing written, the drive still enabled.
    EXPECT_TRUE(
        WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kShort, "Write still shown"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());
    EXPECT_TRUE(IsOperationEnabled(Drive("statusword").value_or(0)));
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kShort, "Write gone"));
}

JOURNEY(Limits, CrossedPositionLimitsAreRefusedAndTheRestIsWrittenInOrder) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kShort));
    ASSERT_TRUE(Tab(kSheet, "Limits and windows settings"));
    ASSERT_TRUE(
        WaitForText(kSheet, setup::IDC_LIMITS_MAX_VELOCITY, NotEmpty, kShort, "the maximum velocity"));
    // The servo drive's compact layout: no selector list, the radio buttons and the motor's speed.
    EXPECT_FALSE(IsShown(kSheet, setup::IDC_LIMITS_SELECTOR));
    EXPECT_TRUE(IsShown(kSheet, setup::IDC_LIMITS_SOURCE_LIMITS));
    EXPECT_TRUE(IsShown(kSheet, setup::IDC_LIMITS_MAX_MOTOR_SPEED));
    Picture("limits");
    size_t before = DriveWrites().size();
    ASSERT_TRUE(Type(kSheet, setup::IDC_LIMITS_MAX_VELOCITY, "2000"));
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_LIMITS_ENABLE_POSITION));
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, setup::IDC_LIMITS_POSITIVE_POSITION); }, kShort,
                        "the position limits usable"));
    ASSERT_TRUE(Type(kSheet, setup::IDC_LIMITS_POSITIVE_POSITION, "0.2"));
    ASSERT_TRUE(Type(kSheet, setup::IDC_LIMITS_NEGATIVE_POSITION, "0.9"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForMessage("Position limits: incompatible values!", kShort));
    ASSERT_TRUE(Answer("OK"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());

    ASSERT_TRUE(Type(kSheet, setup::IDC_LIMITS_NEGATIVE_POSITION, "-0.9"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForDriveWrites(before + 22, kLong));
    EXPECT_EQ(Names(Since(DriveWrites(), before)), (std::vector<std::string>{"MaxTorque",
                                                                             "PositiveTorqueLimitValue",
                                                                             "NegativeTorqueLimitValue",
                                                                             "AI0TMaxValue",
                                                                             "I2tTimeLimit",
                                                                             "I2tThreshold",
                                                                             "MaxProfileVelocity",
                                                                             "MaxMotorSpeed",
                                                                             "MaxProfileAcceleration",
                                                                             "MaxProfileDeceleration",
                                                                             "EnableSwPositionLimit",
                                                                             "MaxPositionLimit",
                                                                             "MinPositionLimit",
                                                                             "FollowingErrorDisable",
                                                                             "FollowingErrorFault",
                                                                             "FollowingErrorWarning",
                                                                             "FollowingErrorTimeOut",
                                                                             "PositionWindowValue",
                                                                             "PositionWindowTimeOut",
                                                                             "WindowVelocity",
                                                                             "WindowVelocityTimeOut",
                                                                             "ThresholdVelocity",
                                                                             "ThresholdVelocityTimeOut"}));
    EXPECT_EQ(Drive("EnableSwPositionLimit"), 1);
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kShort, "Write gone"));

    // The torque limit's source: the radio button is the one value more.
    before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_LIMITS_SOURCE_LIMITS));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kShort, "Write shown"));
    Picture("source_chosen");
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kShort, "Write gone"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());
}

JOURNEY(Homing, TheMethodIsWrittenFirstThenItsFourValues) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kShort));
    ASSERT_TRUE(Tab(kSheet, "Homing"));
    ASSERT_TRUE(WaitForText(kSheet, setup::IDC_HOMING_SWITCH_SPEED, NotEmpty, kShort, "the switch speed"));
    // A sensor code the drive's list lacks: every method is listed.
    EXPECT_EQ(Items(kSheet, setup::IDC_HOMING_METHOD).size(), 8u + 1u);  // and the empty status entry
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(Choose(kSheet, setup::IDC_HOMING_METHOD, "Home switch"));
    ASSERT_TRUE(Type(kSheet, setup::IDC_HOMING_OFFSET, "12"));
    Picture("home_switch");
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForDriveWrites(before + 5, kLong));
    EXPECT_EQ(Names(Since(DriveWrites(), before)),
              (std::vector<std::string>{"HomingMethod", "HomingVelocitySearchSwitch",
                                        "HomingVelocitySearchZero", "HomingAcceleration", "HomeOffset"}));
    EXPECT_EQ(Drive("HomingMethod"), 23);
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kShort, "Write gone"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_HOMING_METHOD, [](const std::string& t) { return t == "Home switch"; }, kShort,
        "the drive's method"));
    // Cancel writes nothing.
    const size_t after = DriveWrites().size();
    ASSERT_TRUE(Choose(kSheet, setup::IDC_HOMING_METHOD, "Index pulse"));
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kShort, "Write gone"));
    EXPECT_TRUE(Since(DriveWrites(), after).empty());
}

JOURNEY(Captures, UnitAIsSetArmedTriggeredShownAndStopped) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kShort));
    ASSERT_TRUE(Tab(kSheet, "Captures"));
    const setup::CaptureUnitIds& a = setup::kCaptureUnitIds[0];
    ASSERT_TRUE(WaitForText(kSheet, a.state, NotEmpty, kShort, "unit A's state"));
    EXPECT_EQ(Text(kSheet, a.state), "Idle");
    size_t before = DriveWrites().size();
    ASSERT_TRUE(Choose(kSheet, a.variables[0], "Actual position"));
    ASSERT_TRUE(Choose(kSheet, a.variables[1], "Actual velocity"));
    ASSERT_TRUE(Choose(kSheet, a.variables[2], "Actual current"));
    ASSERT_TRUE(Choose(kSheet, a.trigger, "Digital input 1"));
    ASSERT_TRUE(Choose(kSheet, a.edge, "Rising edge"));
    Picture("unit_a_set");
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForDriveWrites(before + 12, kLong));
    EXPECT_EQ(Names(Since(DriveWrites(), before)),
              (std::vector<std::string>{"CptAVar0", "CptAVar1", "CptAVar2", "CptATriggerIn",
                                        "CptATriggerEdge", "CptAInhibitTime", "CptBVar0", "CptBVar1",
                                        "CptBVar2", "CptBTriggerIn", "CptBTriggerEdge", "CptBInhibitTime"}));
    EXPECT_EQ(Drive("CptATriggerIn"), 1);
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kShort, "Write gone"));

    // Armed: the drive's input 1 rises within two seconds and the unit latches.
    before = DriveWrites().size();
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, a.single); }, kShort, "Single run usable"));
    ASSERT_TRUE(ClickId(kSheet, a.single));
    ASSERT_TRUE(WaitForDriveWrites(before + 1, kShort));
    EXPECT_EQ(Since(DriveWrites(), before)[0].name, "CptASettings");
    EXPECT_EQ(Since(DriveWrites(), before)[0].value, "1");
    EXPECT_TRUE(WaitForText(
        kSheet, a.state, [](const std::string& t) { return t == "Captured"; }, kLong, "the capture"));
    EXPECT_FALSE(Text(kSheet, a.values[0]).empty());
    EXPECT_FALSE(Text(kSheet, a.values[1]).empty());
    EXPECT_FALSE(Text(kSheet, a.values[2]).empty());
    Picture("captured");
    // Latched, the unit keeps its settings until it is stopped.
    EXPECT_FALSE(IsEnabled(kSheet, a.single));
    before = DriveWrites().size();
    ASSERT_TRUE(ClickId(kSheet, a.stop));
    ASSERT_TRUE(WaitForDriveWrites(before + 1, kShort));
    EXPECT_EQ(Since(DriveWrites(), before)[0].name, "CptASettings");
    EXPECT_EQ(Since(DriveWrites(), before)[0].value, "0");
    EXPECT_TRUE(WaitForText(
        kSheet, a.state, [](const std::string& t) { return t == "Idle"; }, kShort, "the unit stopped"));
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, a.single); }, kShort, "Single run usable again"));
}
