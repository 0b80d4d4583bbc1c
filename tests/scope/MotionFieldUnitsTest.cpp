// The value a motion page shows is the value it writes: for every field of the motion pages that
// holds a drive quantity, in the units of the simulated drive and the units a user may choose, the
// drive's value shows as the text the user reads, that text typed back becomes the same drive
// value, the drive takes and gives back that value, and it shows as the same text again. Each
// quantity converts by one function, whichever page shows it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "drive/FunctionGenerator.h"
#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "foundation/XmlDocument.h"
#include "platform/Clock.h"
#include "scope/GainsCalcPage.h"
#include "scope/Stimulus.h"
#include "scope/TuningMotionPage.h"
#include "tests/drive/DriveObjectTestSupport.h"
#include "tools/drivesim/SimDriveModel.h"

using drive::CUnitConversion;

namespace {

constexpr int32_t kIncPerSecond = 1, kRevPerSecond = 2, kRpm = 9, kIncPerSecond2 = 4, kRatedCurrent = 7;

class MotionFieldUnits : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(description.Load(drivetest::SimDescription()), foundation::S_OK);
        data = description.Root().FindNode("ClientList\\Client\\Data");
        ASSERT_NE(data, nullptr);
        std::string error;
        ASSERT_TRUE(drive.Load(drivetest::SimDescription(), &error)) << error;
        qd.CurrentSet().Named("PositionResolution").SetRead(kResolution);
        Units().LoadDriveUnitList(data->FindNode("DRIVE_SETUP"));
        // The drive's own velocity unit as it reports it: increments a second.
        Choose(kIncPerSecond, kIncPerSecond2);
        ASSERT_EQ(stimulus.Load(data, &qd), 2);
    }
    CUnitConversion& Units() { return qd.Units(); }
    void Choose(int32_t velocity, int32_t acceleration) {
        Units().SelectPositionUnit(0);
        Units().SelectVelocityUnit(velocity);
        Units().SelectAccelerationUnit(acceleration);
        Units().SelectTorqueUnit(kRatedCurrent, "");
        Units().SetDriveUnits(1, kResolution, 0, "");
    }
    // The drive takes the value and gives it back.
    int64_t ThroughTheDrive(const std::string& variable, int32_t raw) {
        EXPECT_EQ(drive.WriteValue(variable, raw), drivesim::Refusal::None) << variable;
        return drive.ReadValue(variable).value_or(-999999);
    }
    // The kit's field: what every page bound to a drive quantity shows and writes.
    std::string Shown(int quantity, int32_t raw) {
        std::string text;
        Units().ToUserUnits(quantity, static_cast<uint32_t>(raw), &text, true);
        return text;
    }
    const scope::StParam* Parameter(const std::string& name) {
        for (const auto& command : stimulus.Commands())
            for (const auto& reference : command->references)
                for (const auto& param : reference->params)
                    if (param->param->name == name) return param.get();
        return nullptr;
    }

    static constexpr uint32_t kResolution = 10000;
    foundation::CXmlDocument description;
    const foundation::CXmlNode* data = nullptr;
    platform::FakeClock clock;
    drivesim::SimDriveModel drive{clock};
    drive::CQd qd{0};
    scope::CStimulus stimulus;
};

// The pages' fields of the four quantities: the inertia estimator's speed, torque and deceleration,
// the resonance estimator's torque, the motion tuning's limits, the homing speeds, acceleration and
// offset, the CiA 402 generator's profile and amplitude, the tuning end deceleration.
TEST_F(MotionFieldUnits, EveryQuantityShowsAndWritesByOneConversion) {
    struct Row {
        const char* field;
        const char* variable;
        int quantity;
        int32_t velocityUnit, accelerationUnit;
        int32_t raw;
        const char* shown;
    };
    const Row rows[] = {
        {"Estimator speed", "Estimator_Speed", CUnitConversion::kVelocity, kIncPerSecond, kIncPerSecond2,
         20000, "20000"},
        {"Estimator speed", "Estimator_Speed", CUnitConversion::kVelocity, kRpm, kIncPerSecond2, 20000,
         "120"},
        {"Estimator speed", "Estimator_Speed", CUnitConversion::kVelocity, kRevPerSecond, kIncPerSecond2,
         2500, "0.25"},
        {"Estimator torque", "Estimator_Torque", CUnitConversion::kTorque, kIncPerSecond, kIncPerSecond2, 200,
         "20.0"},
        {"Resonance torque", "Estimator_Torque", CUnitConversion::kTorque, kIncPerSecond, kIncPerSecond2,
         1000, "100.0"},
        {"Tuning end deceleration", "TuningEndDeceleration", CUnitConversion::kAcceleration, kIncPerSecond,
         kIncPerSecond2, 100000, "100000"},
        {"Motion tuning speed", "BEstimator_Speed", CUnitConversion::kVelocity, kRpm, kIncPerSecond2, 5000,
         "30"},
        {"Homing speed for switch", "HomingVelocitySearchSwitch", CUnitConversion::kVelocity, kRpm,
         kIncPerSecond2, 20000, "120"},
        {"Homing acceleration", "HomingAcceleration", CUnitConversion::kAcceleration, kIncPerSecond,
         kIncPerSecond2, 50000, "50000"},
        {"Home offset", "HomeOffset", CUnitConversion::kPosition, kIncPerSecond, kIncPerSecond2, -2500,
         "-2500"},
        {"Generator target velocity", "TargetVelocity", CUnitConversion::kVelocity, kRpm, kIncPerSecond2,
         -3000, "-18"},
        {"Generator profile acceleration", "ProfileAcceleration", CUnitConversion::kAcceleration,
         kIncPerSecond, kIncPerSecond2, 50000, "50000"},
        {"Generator target position", "TargetPosition", CUnitConversion::kPosition, kIncPerSecond,
         kIncPerSecond2, 400000, "400000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.field) + " " + row.shown);
        Choose(row.velocityUnit, row.accelerationUnit);
        EXPECT_EQ(Shown(row.quantity, row.raw), row.shown);
        const int32_t written = Units().TextToDrive(row.quantity, row.shown);
        EXPECT_EQ(written, row.raw);
        const int64_t back = ThroughTheDrive(row.variable, written);
        EXPECT_EQ(back, row.raw);
        EXPECT_EQ(Shown(row.quantity, static_cast<int32_t>(back)), row.shown);
    }
    // The generator's amplitude follows its code's quantity by the same factor.
    Choose(kRpm, kIncPerSecond2);
    EXPECT_EQ(
        drive::GeneratorAmplitude(Units().Factor(drive::GeneratorQuantity(drive::kApplyVelocity)), "18"),
        3000);
    EXPECT_EQ(Shown(drive::GeneratorQuantity(drive::kApplyVelocity), 3000), "18");
}

// The generator grid of system-manager drives, the fast tuning's velocity test and the motion
// tests' parameters: a default of the description (in the drive's units) shows as the other pages
// show that quantity, and the shown text goes back to the drive as that default.
TEST_F(MotionFieldUnits, TheGeneratorParametersShowWhatTheyWrite) {
    struct Row {
        const char* parameter;
        int32_t velocityUnit;
        int32_t raw;  // the description's default
        const char* shown;
    };
    const Row rows[] = {
        {"TestProfileVelocity", kIncPerSecond, 5000, "5000"},
        {"TestProfileVelocity", kRpm, 5000, "30"},
        {"TestProfileAcceleration", kIncPerSecond, 50000, "50000"},
        {"RefSpeedAmplitude", kIncPerSecond, 10000, "10000"},
        {"TestProfilePosition", kIncPerSecond, 10000, "10000"},  // "rule0": one revolution
        {"TestProfileDwell", kIncPerSecond, 500, "0.5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.parameter) + " " + row.shown);
        Choose(row.velocityUnit, kIncPerSecond2);
        ASSERT_EQ(stimulus.Load(data, &qd), 2);
        const scope::StParam* param = Parameter(row.parameter);
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->displayText, row.shown);
        const int quantity = scope::CStimulus::QuantityOf(param->param->ua);
        if (quantity >= 0) {
            EXPECT_EQ(param->displayText, Shown(quantity, row.raw)) << "as every other page shows it";
        }
        const std::optional<int32_t> written = stimulus.DriveValue(*param->param, param->displayText);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(*written, row.raw);
        EXPECT_EQ(ThroughTheDrive(row.parameter, *written), row.raw);
    }
}

// The total inertia of the gains calculation, fast tuning and inertia estimator pages, and the
// motion tuning's: shown as the drive counts it (raw x 10 in g cm², or tenths of the motor's), and
// written back as the same raw value.
TEST_F(MotionFieldUnits, TheTotalInertiaShowsWhatItWrites) {
    struct Row {
        bool relative;
        uint32_t raw;
        const char* shown;
    };
    for (const Row& row : {Row{false, 235, "2350"}, Row{true, 123, "12.3"}, Row{false, 0, "0"}}) {
        SCOPED_TRACE(row.shown);
        EXPECT_EQ(scope::InertiaText(row.raw, row.relative), row.shown);
        EXPECT_EQ(scope::InertiaValue(row.shown, row.relative), row.raw);
        EXPECT_EQ(ThroughTheDrive("Estimated_Inertia", static_cast<int32_t>(row.raw)), row.raw);
    }
    // The motion tuning writes a relative inertia as tenths, an absolute one as the drive's tens.
    EXPECT_EQ(scope::MotionInertiaValue("12.3", true), 123u);
    EXPECT_EQ(scope::MotionInertiaValue("2350", false), 235u);
}

}  // namespace
