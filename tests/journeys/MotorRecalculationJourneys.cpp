// Drive -> Drive setup... -> "Motor and drive" -> "Recalculate..." as a user walks it on a stepper
// drive that chooses its motor: the motor recalculation dialog opens with the motor chosen on the
// page, recalculates the drive's loop parameters for it, takes a value the user adjusts in its grid
// and writes the motor and the parameters to the drive, after which closing the sheet offers to
// save them. Discard asks first, writes nothing and leaves nothing to save.
#include <algorithm>
#include <string>
#include <vector>

#include "config/MotorRecalculationDlg.h"
#include "setup/DriveSetupSheet.h"
#include "setup/MotorPage.h"
#include "tests/journeys/Journey.h"
#include "tests/support/MotorDescriptions.h"

using namespace journey;

namespace {

constexpr const char* kSheet = "Drive Setup";
constexpr const char* kRecalc = "Motor parameters recalculation";
constexpr int kValue = config::CdlgMotorRecalculation::kValueColumn;
constexpr int kName = config::CdlgMotorRecalculation::kNameColumn;

class MotorRecalculation : public Journey {
  protected:
    std::vector<DriveWrite> Since(size_t from) {
        const std::vector<DriveWrite> all = DriveWrites();
        return std::vector<DriveWrite>(all.begin() + static_cast<long>(std::min(from, all.size())),
                                       all.end());
    }
    static std::vector<std::string> Names(const std::vector<DriveWrite>& writes) {
        std::vector<std::string> names;
        for (const DriveWrite& w : writes) names.push_back(w.name);
        return names;
    }
    // The value written to `name` among `writes`; empty when it was not written.
    static std::string Value(const std::vector<DriveWrite>& writes, const std::string& name) {
        for (const DriveWrite& w : writes)
            if (w.name == name) return w.value;
        return {};
    }
    // The sheet on the motor page, the drive's own stepper motor shown, another one chosen: the page
    // asks to recalculate; "Recalculate..." opens the dialog, which has recalculated once its
    // first tick has run (Write and Discard usable).
    bool OpenRecalculation(const std::string& motor) {
        if (!Menu({"Drive", "Drive setup..."}) || !WaitForWindow(kSheet, kLong)) return false;
        if (!WaitForText(
                kSheet, setup::IDC_MOTOR_HOLD_TORQUE, [](const std::string& t) { return t == "1.20"; }, kLong,
                "the drive's hold torque"))
            return false;
        if (!Choose(kSheet, setup::IDC_MOTOR_LIST, motor)) return false;
        if (!WaitFor([&] { return IsShown(kSheet, setup::IDC_MOTOR_RECALCULATE); }, kLong, "Recalculate..."))
            return false;
        Picture("motor chosen");
        if (!MouseClick(kSheet, "Recalculate...") || !WaitForWindow(kRecalc, kLong)) return false;
        return WaitFor([&] { return IsEnabled(kRecalc, config::IDC_RECALC_WRITE); }, kLong,
                       "the recalculated values");
    }
    int Row(const std::string& name) { return GridRow(kRecalc, config::IDC_RECALC_GRID, kName, name); }
};

JourneyOptions Stepper() {
    JourneyOptions options;
    options.descriptionName = motortest::kStepperFile;
    options.descriptionEdits = motortest::StepperEdits();
    return options;
}

}  // namespace

#define RECALC_JOURNEY(name)                                                                               \
    static const ::journey::RegisterOptions recalc_journey_##name("MotorRecalculation." #name, Stepper()); \
    TEST_F(MotorRecalculation, name)

// Adjusted and written: the motor's data, its identity, the fixed loop settings and the grid's
// values reach the drive in that order, the typed gain as typed; the page shows the drive again,
// and closing the sheet offers to save what was written.
RECALC_JOURNEY(AnAdjustedRecalculationIsWrittenAndLeftToSave) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(OpenRecalculation("ST 42 encoder"));
    // The page's motor, its data and sensor; the drive's maxima.
    EXPECT_EQ(Text(kRecalc, config::IDC_RECALC_MODEL), "ST-42-E");
    EXPECT_EQ(Text(kRecalc, config::IDC_RECALC_HOLD_TORQUE), "0.45");
    EXPECT_EQ(Text(kRecalc, config::IDC_RECALC_SENSOR), "Encoder");
    EXPECT_EQ(Text(kRecalc, config::IDC_RECALC_RESOLUTION), "1000");
    EXPECT_FALSE(IsShown(kRecalc, config::IDC_RECALC_RECALCULATE));
    const int kp = Row("KP_IQ");
    const int loop = Row("CurrentLoopType");
    ASSERT_GT(kp, 0);
    ASSERT_GT(loop, 0);
    // Recalculated for this motor: 3.2 mH gives min(320 x 500 / 30, 5000); a sensor, servo mode.
    EXPECT_EQ(CellText(kRecalc, config::IDC_RECALC_GRID, kp, kValue), "5000");
    EXPECT_EQ(CellText(kRecalc, config::IDC_RECALC_GRID, loop, kValue), "0");
    Picture("recalculated");

    // The user adjusts the current loop's gain and writes.
    ASSERT_TRUE(TypeInCell(kRecalc, config::IDC_RECALC_GRID, kp, kValue, "4200"));
    EXPECT_EQ(CellText(kRecalc, config::IDC_RECALC_GRID, kp, kValue), "4200");
    Picture("adjusted");
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kRecalc, "Write"));
    ASSERT_TRUE(WaitForWindowGone(kRecalc, kLong));
    const std::vector<DriveWrite> written = Since(before);
    const std::vector<std::string> names = Names(written);
    for (const DriveWrite& w : written) EXPECT_EQ(w.result, "ok") << w.name;
    // The motor's data first, then its identity, then the loop settings.
    const std::vector<std::string> motor = {"Motorsensor", "EncoderIncrements", "DetentTorque",
                                            "Resistance",  "Inertia",           "Inductance",
                                            "HoldTorque",  "HoldCurrent",       "MotorGuid"};
    ASSERT_GE(names.size(), motor.size()) << ::testing::PrintToString(names);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + static_cast<long>(motor.size())), motor)
        << ::testing::PrintToString(names);
    const auto guid = std::find(names.begin(), names.end(), "MotorGuid");
    const auto gain = std::find(names.begin(), names.end(), "KP_IQ");
    ASSERT_NE(gain, names.end()) << ::testing::PrintToString(names);
    EXPECT_LT(guid, gain);
    // Its companion follows it with the same value; the drive holds what was typed.
    EXPECT_EQ(gain + 1 < names.end() ? *(gain + 1) : std::string(), "KP_ID");
    EXPECT_EQ(Value(written, "KP_IQ"), "4200");
    EXPECT_EQ(Value(written, "KP_ID"), "4200");
    EXPECT_EQ(Value(written, "HoldTorque"), "45");
    EXPECT_EQ(Value(written, "EncoderIncrements"), "1000");
    EXPECT_EQ(Drive("KP_IQ"), 4200);
    EXPECT_EQ(Drive("HoldCurrent"), 150);
    // The page leaves its question and shows the drive's (new) motor.
    EXPECT_TRUE(
        WaitFor([&] { return !IsShown(kSheet, setup::IDC_MOTOR_RECALCULATE); }, kLong, "the page clean"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_MOTOR_MODEL, [](const std::string& t) { return t == "ST-42-E"; }, kLong,
        "the written motor read back"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_MOTOR_HOLD_TORQUE, [](const std::string& t) { return t == "0.45"; }, kLong,
        "the new hold torque read back"));
    Picture("written");

    // The sheet's data changed: closing offers to save them.
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    ASSERT_TRUE(WaitForMessage("Save all parameters in permanent memory?", kLong));
    ASSERT_TRUE(Answer("No"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
}

// Discard asks; No keeps the dialog, Yes ends it without a write, and the page shows the drive's
// motor again: closing the sheet has nothing to save.
RECALC_JOURNEY(DiscardAsksAndWritesNothing) {
    ASSERT_TRUE(ConnectOverTcp());
    ASSERT_TRUE(OpenRecalculation("ST 57"));
    EXPECT_EQ(Text(kRecalc, config::IDC_RECALC_MODEL), "ST-57");
    const size_t before = DriveWrites().size();
    ASSERT_TRUE(MouseClick(kRecalc, "Discard"));
    ASSERT_TRUE(
        WaitForMessage("This will reset the motor page to the current drive values. Confirm?", kLong));
    Picture("discard question");
    ASSERT_TRUE(Answer("No"));
    EXPECT_TRUE(WindowShown(kRecalc));
    ASSERT_TRUE(MouseClick(kRecalc, "Discard"));
    ASSERT_TRUE(
        WaitForMessage("This will reset the motor page to the current drive values. Confirm?", kLong));
    ASSERT_TRUE(Answer("Yes"));
    ASSERT_TRUE(WaitForWindowGone(kRecalc, kLong));
    EXPECT_TRUE(Since(before).empty()) << ::testing::PrintToString(Names(Since(before)));
    EXPECT_TRUE(
        WaitFor([&] { return !IsShown(kSheet, setup::IDC_MOTOR_RECALCULATE); }, kLong, "the page clean"));
    EXPECT_TRUE(WaitForText(
        kSheet, setup::IDC_MOTOR_HOLD_TORQUE, [](const std::string& t) { return t == "1.20"; }, kLong,
        "the drive's hold torque again"));
    ASSERT_TRUE(MouseClick(kSheet, "Close"));
    EXPECT_TRUE(WaitForWindowGone(kSheet, kLong));
    EXPECT_TRUE(Messages().empty());
}
