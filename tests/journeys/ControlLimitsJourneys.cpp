// The drive setup sheet's control mode, limits, homing and captures pages as a user walks them
// against the simulated drive: what the pages show, what Write sends (the drive's write log, in
// order), what Cancel and a refused disable leave unwritten, and a capture armed, triggered by
// the drive's digital input and stopped.
#include <algorithm>
#include <string>
#include <vector>

#include "drive/ui/MessageDialogs.h"
#include "setup/CapturesPage.h"
#include "setup/ControlModePage.h"
#include "setup/DriveSetupSheet.h"
#include "setup/HomingPage.h"
#include "setup/JovLimitsPage.h"
#include "setup/LimitsPage.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

// The sheet's window title, by which the helpers find it. Its pages are tabs of this one window
// and share control numbers, so a control is looked up after Tab and after a wait for something
// that belongs to the page.
constexpr const char* kSheet = "Drive Setup";

// Copies the part of a log snapshot that begins at index `from`. The index is clamped to the
// snapshot's length: with 10 entries, 7 gives the last three and 12 gives an empty list instead of
// an iterator past the end. Returning a copy lets callers pass the temporary from DriveWrites()
// and keep the result.
std::vector<DriveWrite> Since(const std::vector<DriveWrite>& all, size_t from) {
    return std::vector<DriveWrite>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
}

// Keeps the log's order and its duplicates, so comparing the result with a literal list checks the
// sequence and the exact number of writes at once. Values and outcomes are dropped; the journeys
// check those with Drive or WriteLines.
std::vector<std::string> Names(const std::vector<DriveWrite>& writes) {
    std::vector<std::string> names;
    for (const DriveWrite& w : writes) names.push_back(w.name);
    return names;
}

// For WaitForText: a page can be shown before its values have arrived from the drive, and a field
// that has text is taken as the sign that they have. Editing earlier would start from blank
// fields.
bool NotEmpty(const std::string& text) {
    return !text.empty();
}

// The integrated motor (family 11, its own dotted variables).
constexpr const char* kIntegratedMotor = "2345_1_0_0.xml";

}  // namespace

// Two passes over one page: first an edit that is cancelled, then one that is written. The Write
// button's visibility tells in both whether the page holds a pending edit, and the growth of the
// drive's write log tells what was sent.
JOURNEY(ControlMode, ANewModeAndItsProfileAreWrittenInOrderAndCancelWritesNothing) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Control mode"));
    // The pages share control numbers: the page's own first.
    ASSERT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_CM_INPUT_REFERENCE); }, kLong,
                        "the control mode page"));
    // Waits for a value as well as for the page. Write sends the quick stop settings along with
    // the mode, edited or not, so they have to be on the page before an edit begins.
    ASSERT_TRUE(
        WaitForText(kSheet, setup::IDC_CM_QS_DECELERATION, NotEmpty, kLong, "the quick stop deceleration"));
    // The drive's mode shows with its input reference.
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_CM_OPERATING_MODE, [](const std::string& t) { return t == "Profile position"; },
        kLong, "the drive's mode"));
    EXPECT_EQ(Text(kSheet, setup::IDC_CM_INPUT_REFERENCE), "Fieldbus");
    EXPECT_TRUE(IsShown(kSheet, setup::IDC_CM_PROFILE_VELOCITY));
    // Cancel: the chosen mode goes, nothing reaches the drive.
    size_t before = DriveWrites().size();
    // Two choices make one pending edit: the input reference, then the mode that goes with it. The
    // log's length was noted before the first, so a write caused by merely choosing would show up
    // in the check after Cancel.
    ASSERT_TRUE(Choose(kSheet, setup::IDC_CM_INPUT_REFERENCE, "Digital inputs"));
    ASSERT_TRUE(Choose(kSheet, setup::IDC_CM_OPERATING_MODE, "Jog"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    // Jog: the profiler without the target's velocity and increments.
    EXPECT_TRUE(IsShown(kSheet, setup::IDC_CM_ACCELERATION));
    EXPECT_TRUE(IsShown(kSheet, setup::IDC_CM_START_VELOCITY));
    // Profile velocity was visible for Profile position a moment ago, so its absence here shows
    // that the page rebuilt its fields for the chosen mode before anything was written.
    EXPECT_FALSE(IsShown(kSheet, setup::IDC_CM_PROFILE_VELOCITY));
    EXPECT_EQ(Text(kSheet, setup::IDC_CM_START_END_LABEL), "End velocity:");
    Picture("jog_chosen");
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    // The wait comes before the look at the log: the button goes once Cancel has been handled, and
    // a log read earlier could be empty just because nothing had happened yet.
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_CM_OPERATING_MODE, [](const std::string& t) { return t == "Profile position"; },
        kLong, "the drive's mode again"));

    // Profile velocity with a new acceleration: the mode first, then its settings in their order.
    before = DriveWrites().size();
    // No input reference is chosen this time. The step builds on the page that Cancel restored,
    // where the drive's own mode has just been seen again.
    ASSERT_TRUE(Choose(kSheet, setup::IDC_CM_OPERATING_MODE, "Profile velocity"));
    EXPECT_FALSE(IsShown(kSheet, setup::IDC_CM_PROFILE_VELOCITY));
    ASSERT_TRUE(Type(kSheet, setup::IDC_CM_ACCELERATION, "1500"));
    Picture("profile_velocity_edited");
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    // The argument is the log's total length, not the number of new entries, hence the sum. The
    // eight are the mode, two quick stop values and five profile values; the acceleration is the
    // one typed, the others go out as the page shows them.
    ASSERT_TRUE(WaitForDriveWrites(before + 8, kLong));
    // Order matters here: the mode leads, and the profile settings follow the quick stop ones.
    // Since the whole tail of the log is compared, a repeated or additional write already logged
    // fails the check just as a missing one does.
    EXPECT_EQ(Names(Since(DriveWrites(), before)),
              (std::vector<std::string>{"ModeOfOperation", "QuickStopDeceleration", "QuickStopConfiguration",
                                        "ProfileMotionType", "ProfileAcceleration", "ProfileDeceleration",
                                        "StartProfileVelocity", "EndProfileVelocity"}));
    // The list above holds names alone, so the value is read back from the drive: choosing
    // "Profile velocity" has to arrive as mode 3, its number in CiA 402.
    EXPECT_EQ(Drive("ModeOfOperation"), 3);
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    // The page follows the drive's mode display.
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_CM_OPERATING_MODE, [](const std::string& t) { return t == "Profile velocity"; },
        kLong, "the drive's new mode"));
    Picture("profile_velocity_written");
}

// The question appears because the drive is enabled, so the drive is brought to that state first.
// Answering No has to leave three things as they were: the edit on the page, the write log and the
// drive's enabled state.
JOURNEY(ControlMode, AModeChangeOfAnEnabledDriveAsksAndNoWritesNothing) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(Menu({"Drive", "Drive enable"}));
    // Enabling takes the drive some time after the menu command returns. Without this wait the
    // mode change could reach a drive that is not yet enabled, and the question would not be due.
    ASSERT_TRUE(WaitForDrive("statusword", IsOperationEnabled));
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Control mode"));
    // The pages share control numbers: the page's own first.
    ASSERT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_CM_INPUT_REFERENCE); }, kLong,
                        "the control mode page"));
    ASSERT_TRUE(
        WaitForText(kSheet, setup::IDC_CM_QS_DECELERATION, NotEmpty, kLong, "the quick stop deceleration"));
    // Noted after the drive is enabled, so that writes made by enabling it do not count against
    // the claim that No writes nothing.
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(Choose(kSheet, setup::IDC_CM_INPUT_REFERENCE, "Digital inputs"));
    ASSERT_TRUE(Choose(kSheet, setup::IDC_CM_OPERATING_MODE, "Jog"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForMessage("The drive will be disabled.Continue?", kLong));
    Picture("asked_to_disable");
    ASSERT_TRUE(Answer("No"));
    // Still editing, nothing written, the drive still enabled.
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write still shown"));
    // No name is filtered out here, so even a controlword write, the first step of disabling the
    // drive, would fail the check.
    EXPECT_TRUE(Since(DriveWrites(), before).empty());
    // Drive gives an optional. If the statusword can't be read, 0 stands in for it, which is not
    // an enabled state, so the check fails cleanly instead of using an empty optional.
    EXPECT_TRUE(IsOperationEnabled(Drive("statusword").value_or(0)));
    // No left the edit open, so it is cancelled here and the journey ends with nothing pending on
    // the page.
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
}

// One edit is carried through a refusal and a correction: the velocity, the enabled position
// limits and the positive limit are entered once, the negative limit twice. The final write
// therefore also shows that the refusal kept the other fields.
JOURNEY(Limits, CrossedPositionLimitsAreRefusedAndTheRestIsWrittenInOrder) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Limits and windows settings"));
    ASSERT_TRUE(
        WaitFor([&] { return IsShown(kSheet, setup::IDC_LIMITS_TORQUE_GROUP); }, kLong, "the limits page"));
    // The page being visible does not mean it is filled. The maximum velocity having text is the
    // sign that the drive's values are there and can be edited.
    ASSERT_TRUE(WaitForText(kSheet, setup::IDC_LIMITS_MAX_VELOCITY, NotEmpty, kLong, "the maximum velocity"));
    // The servo drive's compact layout: no selector list, the radio buttons and the motor's speed.
    EXPECT_FALSE(IsShown(kSheet, setup::IDC_LIMITS_SELECTOR));
    EXPECT_TRUE(IsShown(kSheet, setup::IDC_LIMITS_SOURCE_LIMITS));
    EXPECT_TRUE(IsShown(kSheet, setup::IDC_LIMITS_MAX_MOTOR_SPEED));
    Picture("limits");
    size_t before = DriveWrites().size();
    ASSERT_TRUE(Type(kSheet, setup::IDC_LIMITS_MAX_VELOCITY, "2000"));
    // The position limit fields stay disabled until the box is ticked. The wait that follows is
    // needed because typing into a field that is still disabled would not enter the number.
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_LIMITS_ENABLE_POSITION));
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, setup::IDC_LIMITS_POSITIVE_POSITION); }, kLong,
                        "the position limits usable"));
    // The positive limit of 0.2 lies below the negative limit of 0.9, so no position could satisfy
    // both. The correction further down to -0.9 leaves the range from -0.9 to 0.2.
    ASSERT_TRUE(Type(kSheet, setup::IDC_LIMITS_POSITIVE_POSITION, "0.2"));
    ASSERT_TRUE(Type(kSheet, setup::IDC_LIMITS_NEGATIVE_POSITION, "0.9"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForMessage("Position limits: incompatible values!", kLong));
    ASSERT_TRUE(Answer("OK"));
    // The limits are checked before the first value is sent: the valid new velocity of 2000, which
    // has its place ahead of the position limits in the write order, must not have gone out
    // either.
    EXPECT_TRUE(Since(DriveWrites(), before).empty());

    // Just the wrong field is typed again; the rest of the edit is still on the page. `before`
    // need not be noted anew, because the refused attempt added nothing to the log.
    ASSERT_TRUE(Type(kSheet, setup::IDC_LIMITS_NEGATIVE_POSITION, "-0.9"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    // Twenty-three writes for a handful of edits: Write sends the page's values whether or not
    // they were changed. A field added to this layout changes both this number and the list below.
    ASSERT_TRUE(WaitForDriveWrites(before + 23, kLong));
    // The order is fixed by group: torque, I2T, profile maximums, position limits, following
    // error, then the windows. The switch for the software limits goes ahead of the two limits it
    // governs. The torque limit's source is not among them, as it was not changed.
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
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));

    // The torque limit's source: the radio button is the one value more.
    before = DriveWrites().size();
    // A click on the radio button is enough to open an edit, with no field typed. It is cancelled
    // again, so what is checked is that the choice by itself sends nothing to the drive.
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_LIMITS_SOURCE_LIMITS));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    Picture("source_chosen");
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());
}

// The drive refuses one value: the rest is written, the page stays in its edit with the user's
// text in that field, and the one report names the field as the page labels it, with the drive's
// reason. Corrected, the value is written and the edit ends.
JOURNEY_WITH(Limits, AValueTheDriveRefusesKeepsTheEditAndTheTypedText,
             ({"--inject", "refuse-write=MaxProfileVelocity:80000"})) {
    // The simulator is started so that it refuses 80000 for MaxProfileVelocity. Other values for
    // the same variable pass, which is what lets the correction to 90000 succeed later in the same
    // session.
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Limits and windows settings"));
    ASSERT_TRUE(WaitForText(kSheet, setup::IDC_LIMITS_MAX_VELOCITY, NotEmpty, kLong, "the maximum velocity"));
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(Type(kSheet, setup::IDC_LIMITS_MAX_VELOCITY, "80000"));
    // A second edit that the drive accepts. FollowingErrorTimeOut comes after MaxProfileVelocity
    // in the page's write order, so finding 77 in the drive shows that the write went on past the
    // refusal instead of stopping at it.
    ASSERT_TRUE(Type(kSheet, setup::IDC_LIMITS_FE_TIME, "77"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    std::string caption;
    // The caption is handed back because the message box is a window of its own: its title is
    // needed to read the full text, and again to wait until the box has gone.
    ASSERT_TRUE(WaitForMessage("Max velocity: ", kLong, &caption));
    EXPECT_EQ(caption, "Limits and windows settings");
    const std::string told = Text(caption, drive::ui::IDC_MSG_TEXT);
    // The message has to speak of "Max velocity", the label the user sees, so the drive's own name
    // for the variable must not appear in it.
    EXPECT_EQ(told.find("MaxProfileVelocity"), std::string::npos) << told;
    Picture("refused");
    ASSERT_TRUE(Answer("OK"));
    // The box is waited out before the page is examined, so that the checks below look at the page
    // as it stands after the report.
    ASSERT_TRUE(WaitForWindowGone(caption, kLong));
    // WriteLines is used in place of Names because the outcome matters here: a refused write is in
    // the log too, with its value and the reason "range" after the name.
    const std::vector<std::string> lines = WriteLines(DriveWrites(), before);
    EXPECT_TRUE(HasLine(lines, "MaxProfileVelocity 80000 range")) << ::testing::PrintToString(lines);
    EXPECT_EQ(Drive("FollowingErrorTimeOut"), 77);
    EXPECT_TRUE(IsShown(kSheet, setup::IDC_SETUP_WRITE));
    // The field and the drive now differ on purpose: the page keeps the typed 80000 while the
    // drive still holds 100000. Reloading the field from the drive at this point would lose the
    // user's text.
    EXPECT_EQ(Text(kSheet, setup::IDC_LIMITS_MAX_VELOCITY), "80000");
    EXPECT_EQ(Drive("MaxProfileVelocity"), 100000);

    // With the refused value replaced, a second Write goes through and the button disappears. That
    // is the counterpart of the check above, where the button had to stay while one value was
    // unwritten.
    ASSERT_TRUE(Type(kSheet, setup::IDC_LIMITS_MAX_VELOCITY, "90000"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    EXPECT_TRUE(WaitForDrive("MaxProfileVelocity", [](int64_t v) { return v == 90000; }));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
}

// The page is first seen with a method its list does not offer, then a method and an offset are
// written, and last a choice is cancelled. The log is measured anew for the last part, since the
// five writes before it would otherwise be counted.
JOURNEY(Homing, TheMethodIsWrittenFirstThenItsFourValues) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Homing"));
    ASSERT_TRUE(
        WaitFor([&] { return IsShown(kSheet, setup::IDC_HOMING_PICTURE); }, kLong, "the homing page"));
    ASSERT_TRUE(WaitForText(kSheet, setup::IDC_HOMING_SWITCH_SPEED, NotEmpty, kLong, "the switch speed"));
    // A sensor code the drive's list lacks: every method is listed; the drive's method 0, which the
    // list does not offer, shows as itself.
    EXPECT_EQ(Items(kSheet, setup::IDC_HOMING_METHOD).size(), 8u + 1u);
    EXPECT_EQ(Text(kSheet, setup::IDC_HOMING_METHOD), "0 (not in the list)");
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(Choose(kSheet, setup::IDC_HOMING_METHOD, "Home switch"));
    ASSERT_TRUE(Type(kSheet, setup::IDC_HOMING_OFFSET, "12"));
    Picture("home_switch");
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    // The method and its four values. The offset is the one value typed; the two speeds and the
    // acceleration are sent as the page shows them.
    ASSERT_TRUE(WaitForDriveWrites(before + 5, kLong));
    EXPECT_EQ(Names(Since(DriveWrites(), before)),
              (std::vector<std::string>{"HomingMethod", "HomingVelocitySearchSwitch",
                                        "HomingVelocitySearchZero", "HomingAcceleration", "HomeOffset"}));
    // The number behind "Home switch" depends on the drive: 23 here, while the integrated motor
    // gets 19 for the same entry in its own journey below.
    EXPECT_EQ(Drive("HomingMethod"), 23);
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_HOMING_METHOD, [](const std::string& t) { return t == "Home switch"; }, kLong,
        "the drive's method"));
    // Cancel writes nothing.
    const size_t after = DriveWrites().size();
    // The page now shows the method just written, so another one has to be picked to open a new
    // edit; Cancel then has something to undo.
    ASSERT_TRUE(Choose(kSheet, setup::IDC_HOMING_METHOD, "Index pulse"));
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    EXPECT_TRUE(Since(DriveWrites(), after).empty());
}

// Follows one capture unit through its states: Idle, set up, armed, Captured and back to Idle.
// Setting up goes through Write like other pages, but the run and stop buttons write to the drive
// at once, each with a single value.
JOURNEY(Captures, UnitAIsSetArmedTriggeredShownAndStopped) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Captures"));
    ASSERT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_CPT_CIA402); }, kLong, "the captures page"));
    // Entry 0 of the table is unit A, whose variables are named CptA... in the log. The controls
    // are taken from this entry, so the same steps would serve another unit by changing the index.
    const setup::CaptureUnitIds& a = setup::kCaptureUnitIds[0];
    ASSERT_TRUE(WaitForText(kSheet, a.state, NotEmpty, kLong, "unit A's state"));
    EXPECT_EQ(Text(kSheet, a.state), "Idle");
    size_t before = DriveWrites().size();
    ASSERT_TRUE(Choose(kSheet, a.variables[0], "Actual position"));
    ASSERT_TRUE(Choose(kSheet, a.variables[1], "Actual velocity"));
    ASSERT_TRUE(Choose(kSheet, a.variables[2], "Actual current"));
    ASSERT_TRUE(Choose(kSheet, a.trigger, "Digital input 1"));
    ASSERT_TRUE(Choose(kSheet, a.edge, "Rising edge"));
    Picture("unit_a_set");
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    // Six values for unit A and six for unit B. B was not touched, yet the page writes both units
    // together, so a change to one unit also sends the other's settings again.
    ASSERT_TRUE(WaitForDriveWrites(before + 12, kLong));
    EXPECT_EQ(Names(Since(DriveWrites(), before)),
              (std::vector<std::string>{"CptAVar0", "CptAVar1", "CptAVar2", "CptATriggerIn",
                                        "CptATriggerEdge", "CptAInhibitTime", "CptBVar0", "CptBVar1",
                                        "CptBVar2", "CptBTriggerIn", "CptBTriggerEdge", "CptBInhibitTime"}));
    EXPECT_EQ(Drive("CptATriggerIn"), 1);
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));

    // Armed: the drive's input 1 rises within two seconds and the unit latches.
    before = DriveWrites().size();
    // The button becomes usable some time after the settings are written, so it is waited for. A
    // click on it while it is disabled would do nothing, and the wait for the arming write would
    // then run out.
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, a.single); }, kLong, "Single run usable"));
    ASSERT_TRUE(ClickId(kSheet, a.single));
    ASSERT_TRUE(WaitForDriveWrites(before + 1, kLong));
    // Indexing the first entry is sound because the ASSERT before it ended the journey unless at
    // least one new write was there. The value is compared as text, since the log keeps it as a
    // string.
    EXPECT_EQ(Since(DriveWrites(), before)[0].name, "CptASettings");
    EXPECT_EQ(Since(DriveWrites(), before)[0].value, "1");
    // No step of the journey triggers the capture; the simulated input does it. The state is
    // therefore polled until it changes, not read once.
    EXPECT_TRUE(WaitForText(
        kSheet, a.state, [](const std::string& t) { return t == "Captured"; }, kLong, "the capture"));
    // The latched position, velocity and current depend on the moment of the trigger, so the check
    // is that something is shown, not which number.
    EXPECT_FALSE(Text(kSheet, a.values[0]).empty());
    EXPECT_FALSE(Text(kSheet, a.values[1]).empty());
    EXPECT_FALSE(Text(kSheet, a.values[2]).empty());
    Picture("captured");
    // Latched, the unit keeps its settings until it is stopped.
    EXPECT_FALSE(IsEnabled(kSheet, a.single));
    before = DriveWrites().size();
    // Stopping writes 0 to the same variable that arming set to 1. The log was measured again just
    // before, so the entry looked at is the stop and not the earlier arming.
    ASSERT_TRUE(ClickId(kSheet, a.stop));
    ASSERT_TRUE(WaitForDriveWrites(before + 1, kLong));
    EXPECT_EQ(Since(DriveWrites(), before)[0].name, "CptASettings");
    EXPECT_EQ(Since(DriveWrites(), before)[0].value, "0");
    EXPECT_TRUE(WaitForText(
        kSheet, a.state, [](const std::string& t) { return t == "Idle"; }, kLong, "the unit stopped"));
    // Closes the circle: the button that was disabled while the unit was latched is usable again,
    // so another run could be started without writing the settings once more.
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, a.single); }, kLong, "Single run usable again"));
    // Cancel: the choice goes, nothing reaches the drive.
    before = DriveWrites().size();
    ASSERT_TRUE(Choose(kSheet, a.variables[0], "Actual velocity"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    // The unit was set to "Actual position" by the Write above, so that is what Cancel has to
    // bring back, not the choice the page had when it was opened.
    EXPECT_TRUE(WaitForText(
        kSheet, a.variables[0], [](const std::string& t) { return t == "Actual position"; }, kLong,
        "the drive's capture variable again"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());
}

// A stepper drive: the classic layout, whose torque limit comes from the source its list chooses,
// and whose analog input shows what its ends stand for.
JOURNEY_SETUP(Limits, TheClassicSourceListSetsItsFieldsAndTheAnalogLimitIsWrittenFirst,
              (JourneyOptions{{}, {}, {}, false, "1234_2_3_1.xml", "stepper"})) {
    // The options start the simulator as the stepper variant of the drive. The journey goes
    // through the sources in its list, cancels, has one write refused and then completes it, with
    // the fields that each source opens or closes checked on the way.
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Limits and windows settings"));
    ASSERT_TRUE(
        WaitFor([&] { return IsShown(kSheet, setup::IDC_LIMITS_SELECTOR); }, kLong, "the classic layout"));
    // The two layouts exclude each other: the servo drive shows the radio buttons and hides the
    // list, and here it is the reverse.
    EXPECT_FALSE(IsShown(kSheet, setup::IDC_LIMITS_SOURCE_LIMITS));
    // The drive's source: the maximum torque alone, no limit field to fill.
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_LIMITS_SELECTOR, [](const std::string& t) { return t == "Maximum torque"; }, kLong,
        "the drive's source"));
    // With this source there is nothing to enter, so the limit field is both disabled and empty.
    // Leaving an old number in it would suggest a limit that is not in use.
    EXPECT_FALSE(IsEnabled(kSheet, setup::IDC_LIMITS_TORQUE_LIMIT));
    EXPECT_FALSE(IsEnabled(kSheet, setup::IDC_LIMITS_DEAD_BAND));
    EXPECT_EQ(Text(kSheet, setup::IDC_LIMITS_TORQUE_LIMIT), "");
    Picture("classic_maximum_torque");

    // The torque limit: its field shows the drive's maximum torque.
    ASSERT_TRUE(Choose(kSheet, setup::IDC_LIMITS_SELECTOR, "Torque limit"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    EXPECT_EQ(Text(kSheet, setup::IDC_LIMITS_TORQUE_LIMIT_LABEL), "Torque limit:");
    // The number is filled in by choosing the source, without typing and without a write. The
    // analog range stays disabled, as it has no part in a fixed limit.
    EXPECT_EQ(Text(kSheet, setup::IDC_LIMITS_TORQUE_LIMIT), "300");
    EXPECT_TRUE(IsEnabled(kSheet, setup::IDC_LIMITS_TORQUE_LIMIT));
    EXPECT_FALSE(IsEnabled(kSheet, setup::IDC_LIMITS_MAX_ANALOG));
    Picture("classic_torque_limit");

    // The analog input: its range and dead band, and the torque its ends stand for.
    ASSERT_TRUE(Choose(kSheet, setup::IDC_LIMITS_SELECTOR, "Analog input"));
    // The input's range comes with the page's group, which may not have read it yet.
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_LIMITS_MAX_ANALOG, [](const std::string& t) { return t == "10.0"; }, kLong,
        "the analog input's range"));
    // The same field now has another meaning, and its label says so: it holds the torque that
    // corresponds to the ends of the analog range, here 100, where it showed the maximum torque of
    // 300 a moment ago.
    EXPECT_EQ(Text(kSheet, setup::IDC_LIMITS_TORQUE_LIMIT_LABEL), "correspond to abs torque limit of:");
    EXPECT_EQ(Text(kSheet, setup::IDC_LIMITS_TORQUE_LIMIT), "100");
    EXPECT_EQ(Text(kSheet, setup::IDC_LIMITS_MIN_TORQUE), "100");
    EXPECT_EQ(Text(kSheet, setup::IDC_LIMITS_MAX_ANALOG), "10.0");
    EXPECT_EQ(Text(kSheet, setup::IDC_LIMITS_MIN_ANALOG), "0");
    EXPECT_EQ(Text(kSheet, setup::IDC_LIMITS_DEAD_BAND), "50");
    EXPECT_TRUE(IsEnabled(kSheet, setup::IDC_LIMITS_DEAD_BAND));
    Picture("classic_analog_input");

    // Cancel: the drive's source and fields again, nothing written.
    size_t before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_LIMITS_SELECTOR, [](const std::string& t) { return t == "Maximum torque"; }, kLong,
        "the drive's source again"));
    // The list going back to its old entry is not enough: the fields have to follow it, so the
    // limit field is waited for until it is disabled again.
    EXPECT_TRUE(WaitFor([&] { return !IsEnabled(kSheet, setup::IDC_LIMITS_TORQUE_LIMIT); }, kLong,
                        "the limit field closed again"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());

    // A dead band past the input's range refuses the write.
    ASSERT_TRUE(Choose(kSheet, setup::IDC_LIMITS_SELECTOR, "Analog input"));
    // A valid limit is entered together with a dead band that is too large. The limit stays on the
    // page through the refusal and is the 80 that the second Write sends.
    ASSERT_TRUE(Type(kSheet, setup::IDC_LIMITS_TORQUE_LIMIT, "80"));
    ASSERT_TRUE(Type(kSheet, setup::IDC_LIMITS_DEAD_BAND, "12000"));
    // Noted right before the first Write and used for the second one as well. That works because
    // the refused attempt in between leaves the log as it was.
    before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForMessage("Dead band", kLong));
    ASSERT_TRUE(Answer("OK"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());

    // The analog limit and its dead band first, the new source after the I2T values.
    ASSERT_TRUE(Type(kSheet, setup::IDC_LIMITS_DEAD_BAND, "120"));
    Picture("classic_analog_edited");
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    // Twenty-one against the servo drive's 23: the three torque limits, AI0TMaxValue and
    // MaxMotorSpeed are absent, while the analog limit, its dead band and the source are added, so
    // 23 - 5 + 3.
    ASSERT_TRUE(WaitForDriveWrites(before + 21, kLong));
    EXPECT_EQ(Names(Since(DriveWrites(), before)), (std::vector<std::string>{"AITMaxValue",
                                                                             "AIV0Zona",
                                                                             "I2tTimeLimit",
                                                                             "I2tThreshold",
                                                                             "TorqueLimitSelector",
                                                                             "MaxProfileVelocity",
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
    // The torque is kept in tenths, so the 80 on the page arrives as 800. The dead band of 120 is
    // sent as it is, and "Analog input" becomes source 2.
    EXPECT_EQ(Drive("AITMaxValue"), 800);
    EXPECT_EQ(Drive("AIV0Zona"), 120);
    EXPECT_EQ(Drive("TorqueLimitSelector"), 2);
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    // The drive's new source comes back with its fields.
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_LIMITS_TORQUE_LIMIT, [](const std::string& t) { return t == "80"; }, kLong,
        "the written analog limit"));
    EXPECT_EQ(Text(kSheet, setup::IDC_LIMITS_TORQUE_LIMIT_LABEL), "correspond to abs torque limit of:");
    Picture("classic_analog_written");
    // Closing after a write brings up a question about permanent memory, and it has to be answered
    // before the sheet goes. No leaves the new values unsaved there.
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory?", kLong));
    ASSERT_TRUE(Answer("No"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
}

// The integrated motor's limits: its own page of the axis's variables, written in its table's order.
JOURNEY_SETUP(Limits, TheIntegratedMotorsAxisLimitsAreWrittenInTableOrder,
              (JourneyOptions{{}, {}, {}, false, kIntegratedMotor})) {
    // The drive's description file selects this layout. The steps are those of the other limits
    // pages, an edit cancelled and then one written, but the variables and their order are the
    // axis's own.
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Limits and windows settings"));
    // Waits for a control belonging to the integrated motor's page, so that the journey does not
    // go on while another layout or another tab is in front.
    ASSERT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_JOVLIMITS_ZW_TIME); }, kLong,
                        "the integrated limits page"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_JOVLIMITS_MAX_TORQUE, [](const std::string& t) { return t == "300"; }, kLong,
        "the axis's torque limit"));
    EXPECT_TRUE(IsShown(kSheet, setup::IDC_JOVLIMITS_ACTUAL_POSITIVE));
    Picture("integrated_limits");
    // Cancel writes nothing.
    size_t before = DriveWrites().size();
    ASSERT_TRUE(Type(kSheet, setup::IDC_JOVLIMITS_MAX_TORQUE, "250"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write shown"));
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    // The field going from 250 back to 300 shows that Cancel has been handled, so the log that is
    // read next covers it. The same `before` then serves for the real write.
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_JOVLIMITS_MAX_TORQUE, [](const std::string& t) { return t == "300"; }, kLong,
        "the drive's limit again"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());

    ASSERT_TRUE(Type(kSheet, setup::IDC_JOVLIMITS_MAX_TORQUE, "250"));
    ASSERT_TRUE(Type(kSheet, setup::IDC_JOVLIMITS_FE_TIME, "25"));
    Picture("integrated_limits_edited");
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    // Eighteen writes for two edited fields: here too the page sends its whole table. The list has
    // no switch for the position limits, unlike the other two layouts.
    ASSERT_TRUE(WaitForDriveWrites(before + 18, kLong));
    EXPECT_EQ(Names(Since(DriveWrites(), before)),
              (std::vector<std::string>{
                  "Axis.TorqueAbsoluteLimit", "Axis.TorquePositiveLimit", "Axis.TorqueNegativeLimit",
                  "Axis.ProfileMaxVelocity", "Axis.MaxVelocity", "Axis.ProfileMaxAcceleration",
                  "Axis.ProfileMaxDeceleration", "Axis.PositionMaxLimit", "Axis.PositionMinLimit",
                  "Axis.FaultFollowingErrorWindow", "Axis.WarningFollowingErrorWindow",
                  "Axis.FollowingErrorTimeout", "Axis.TargetPositionWindow", "Axis.TargetPositionWindowTime",
                  "Axis.TargetVelocityWindow", "Axis.TargetVelocityWindowTime", "Axis.ZeroVelocityWindow",
                  "Axis.ZeroVelocityWindowTime"}));
    // Torque is in tenths on this drive as well, so 250 becomes 2500, while the following error
    // time of 25 is stored unchanged.
    EXPECT_EQ(Drive("Axis.TorqueAbsoluteLimit"), 2500);
    EXPECT_EQ(Drive("Axis.FollowingErrorTimeout"), 25);
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory?", kLong));
    ASSERT_TRUE(Answer("No"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
}

// The integrated motor's electronic gear: the reference chosen by its input, its ratio and
// polarity written after the mode; on an enabled drive the mode change asks first.
JOURNEY_SETUP(ControlMode, TheIntegratedMotorsGearIsWrittenAfterItsMode,
              (JourneyOptions{{}, {}, {}, false, kIntegratedMotor})) {
    // Covers three endings of the same edit: cancelled on a disabled drive, declined with No on an
    // enabled one, and accepted with Yes. The sheet stays open throughout, and the drive is
    // enabled from the main menu while it is.
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Control mode"));
    ASSERT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_CM_INPUT_REFERENCE); }, kLong,
                        "the control mode page"));
    ASSERT_TRUE(
        WaitForText(kSheet, setup::IDC_CM_QS_DECELERATION, NotEmpty, kLong, "the quick stop deceleration"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_CM_OPERATING_MODE, [](const std::string& t) { return t == "Profile position"; },
        kLong, "the drive's mode"));
    EXPECT_FALSE(IsShown(kSheet, setup::IDC_CM_GEAR_NUMERATOR));
    // Cancel first: the gear goes, nothing written.
    size_t before = DriveWrites().size();
    ASSERT_TRUE(Choose(kSheet, setup::IDC_CM_INPUT_REFERENCE, "Step and direction"));
    // The reference's one mode is chosen with it.
    EXPECT_EQ(Text(kSheet, setup::IDC_CM_OPERATING_MODE), "Electronic gear");
    // The gear follows its input, so the ratio fields take the place of the profile fields. Both
    // are checked, as the page reuses its area for whichever mode is chosen.
    EXPECT_TRUE(IsShown(kSheet, setup::IDC_CM_GEAR_NUMERATOR));
    EXPECT_FALSE(IsShown(kSheet, setup::IDC_CM_ACCELERATION));
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_CM_OPERATING_MODE, [](const std::string& t) { return t == "Profile position"; },
        kLong, "the drive's mode again"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());

    // The drive runs: a mode change asks to disable it, and No writes nothing.
    ASSERT_TRUE(Menu({"Drive", "Drive enable"}));
    // The sheet was opened while the drive was disabled, so the question below also shows that
    // Write goes by the drive's present state and not by the state when the page was opened.
    ASSERT_TRUE(WaitForDrive("statusword", IsOperationEnabled));
    ASSERT_TRUE(Choose(kSheet, setup::IDC_CM_INPUT_REFERENCE, "Step and direction"));
    ASSERT_TRUE(Type(kSheet, setup::IDC_CM_GEAR_NUMERATOR, "3"));
    ASSERT_TRUE(Type(kSheet, setup::IDC_CM_GEAR_DENOMINATOR, "4"));
    ASSERT_TRUE(ClickId(kSheet, setup::IDC_CM_GEAR_REVERSE));
    Picture("integrated_gear");
    // Noted after the drive has been enabled and the gear entered, so the writes of enabling it
    // are left out and the check after No covers the Write click alone.
    before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForMessage("The drive will be disabled.Continue?", kLong));
    ASSERT_TRUE(Answer("No"));
    EXPECT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write still shown"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());
    EXPECT_TRUE(IsOperationEnabled(Drive("statusword").value_or(0)));

    // Yes: disabled, then the mode and the gear in the page's order.
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    // The question comes again for the second attempt: the earlier No was an answer to that
    // attempt and left the edit open, ready for another Write.
    ASSERT_TRUE(WaitForMessage("The drive will be disabled.Continue?", kLong));
    ASSERT_TRUE(Answer("Yes"));
    // Waits for the end of the edit and not for a number of writes, because disabling the drive
    // adds controlword writes to the page's eight and a total would depend on how many there are.
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    std::vector<std::string> written;
    // The controlword entries belong to disabling the drive and are skipped, which leaves the
    // page's own sequence. The loop may run over this temporary because Since returns a vector of
    // its own; a view into the list from DriveWrites() would outlive that list.
    for (const DriveWrite& w : Since(DriveWrites(), before))
        if (w.name != "controlword") written.push_back(w.name);
    // The mode leads and the quick stop values follow, as on the other drive. Then come the
    // auxiliary encoder's source, signal type and polarity, and last the ratio, numerator before
    // denominator.
    EXPECT_EQ(written, (std::vector<std::string>{
                           "ModeOfOperation", "QuickStopDeceleration", "QuickStopConfiguration",
                           "AuxiliaryEncoder.Type", "AuxiliaryEncoder.RealAuxiliaryEncoder.Type",
                           "AuxiliaryEncoder.RealAuxiliaryEncoder.Polarity", "Axis.Gear.TargetRatioNumerator",
                           "Axis.Gear.TargetRatioDenominator"}));
    // Negative numbers are the range CiA 402 leaves to the manufacturer for modes of its own, so
    // the value has to survive as a signed number.
    EXPECT_EQ(Drive("ModeOfOperation"), -126);
    // Step and direction: the signal of the auxiliary input.
    EXPECT_EQ(Drive("AuxiliaryEncoder.RealAuxiliaryEncoder.Type"), 1);
    // The reverse button that was clicked arrives as polarity 1; the ratio of 3 to 4 is stored as
    // typed, with no scaling.
    EXPECT_EQ(Drive("AuxiliaryEncoder.RealAuxiliaryEncoder.Polarity"), 1);
    EXPECT_EQ(Drive("Axis.Gear.TargetRatioNumerator"), 3);
    EXPECT_EQ(Drive("Axis.Gear.TargetRatioDenominator"), 4);
    // The page follows the drive's mode: the gear's own reference shown for it.
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_CM_INPUT_REFERENCE, [](const std::string& t) { return t == "Encoder gear"; },
        kLong, "the gear reference for the drive's mode"));
    Picture("integrated_gear_written");
}

// The integrated motor's homing and capture unit.
JOURNEY_SETUP(Homing, TheIntegratedMotorsMethodAndCaptureAreSet,
              (JourneyOptions{{}, {}, {}, false, kIntegratedMotor})) {
    // Two pages in one session: homing is written first and the capture unit after it, without
    // closing the sheet. The log keeps growing over both, so it is measured again before the
    // second page is written.
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Drive", "Drive setup..."}));
    ASSERT_TRUE(WaitForWindow(kSheet, kLong));
    ASSERT_TRUE(Tab(kSheet, "Homing"));
    ASSERT_TRUE(
        WaitFor([&] { return IsShown(kSheet, setup::IDC_HOMING_PICTURE); }, kLong, "the homing page"));
    ASSERT_TRUE(WaitForText(kSheet, setup::IDC_HOMING_SWITCH_SPEED, NotEmpty, kLong, "the switch speed"));
    // One mark for two attempts: the cancelled choice must add nothing to the log, so the five
    // writes of the real one are still counted from here.
    size_t before = DriveWrites().size();
    ASSERT_TRUE(Choose(kSheet, setup::IDC_HOMING_METHOD, "Index pulse"));
    ASSERT_TRUE(MouseClick(kSheet, "Cancel"));
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    EXPECT_TRUE(Since(DriveWrites(), before).empty());
    ASSERT_TRUE(Choose(kSheet, setup::IDC_HOMING_METHOD, "Home switch"));
    // A negative offset, to show that the sign gets through the field, the write and the reading
    // back; the drive has to hold -40.
    ASSERT_TRUE(Type(kSheet, setup::IDC_HOMING_OFFSET, "-40"));
    Picture("integrated_homing");
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    ASSERT_TRUE(WaitForDriveWrites(before + 5, kLong));
    EXPECT_EQ(Names(Since(DriveWrites(), before)),
              (std::vector<std::string>{"HomingMethod", "HomingVelocitySearchSwitch",
                                        "HomingVelocitySearchZero", "HomingAcceleration", "HomeOffset"}));
    // The integrated motor's number for "Home switch", where the other drive has 23. The entry's
    // text is the same for both, so the method has to be looked up for the connected drive.
    EXPECT_EQ(Drive("HomingMethod"), 19);
    EXPECT_EQ(Drive("HomeOffset"), -40);
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));

    // The tab is changed after the Write button has gone, so no homing edit is pending when the
    // captures page opens, and the button seen there later belongs to the captures.
    ASSERT_TRUE(Tab(kSheet, "Captures"));
    ASSERT_TRUE(WaitFor([&] { return IsShown(kSheet, setup::IDC_CPT_CIA402); }, kLong, "the captures page"));
    const setup::CaptureUnitIds& a = setup::kCaptureUnitIds[0];
    ASSERT_TRUE(WaitForText(kSheet, a.state, NotEmpty, kLong, "unit A's state"));
    before = DriveWrites().size();
    ASSERT_TRUE(Choose(kSheet, a.variables[0], "Actual position"));
    ASSERT_TRUE(Choose(kSheet, a.trigger, "Digital input 1"));
    ASSERT_TRUE(Choose(kSheet, a.edge, "Both edges"));
    ASSERT_TRUE(MouseClick(kSheet, "Write"));
    // Twelve again, six for each of the two units, although three choices were made for one of
    // them.
    ASSERT_TRUE(WaitForDriveWrites(before + 12, kLong));
    // What the chosen texts become in the drive: "Actual position" is 1, "Digital input 1" is 1
    // and "Both edges" is 2.
    EXPECT_EQ(Drive("CptAVar0"), 1);
    EXPECT_EQ(Drive("CptATriggerIn"), 1);
    EXPECT_EQ(Drive("CptATriggerEdge"), 2);
    EXPECT_TRUE(WaitFor([&] { return !IsShown(kSheet, setup::IDC_SETUP_WRITE); }, kLong, "Write gone"));
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(kSheet, a.single); }, kLong, "Single run usable"));
    ASSERT_TRUE(ClickId(kSheet, a.single));
    EXPECT_TRUE(WaitForText(
        kSheet, a.state, [](const std::string& t) { return t == "Captured"; }, kLong, "the capture"));
    // Just the first value is checked, because the first variable is the one this journey chose;
    // the other two were left as the drive had them.
    EXPECT_FALSE(Text(kSheet, a.values[0]).empty());
    Picture("integrated_captured");
    // The unit is stopped and seen Idle before the sheet is closed, so the journey does not leave
    // it latched with its settings held.
    ASSERT_TRUE(ClickId(kSheet, a.stop));
    EXPECT_TRUE(WaitForText(
        kSheet, a.state, [](const std::string& t) { return t == "Idle"; }, kLong, "the unit stopped"));
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory?", kLong));
    ASSERT_TRUE(Answer("No"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
}
