/*
 * Checks how raw drive integers become values and texts in the user's units and back again, for
 * position, velocity, acceleration and torque. Three inputs meet in one factor per quantity: the
 * drive's unit codes read from an XML description, the unit the user selected, and the motor data
 * handed to SetDriveUnits. The tests therefore load the description first, select units next and
 * call SetDriveUnits last, since that call computes the factors. A raw value is multiplied by the
 * factor on its way to the user and a typed value is divided by it. ConvertQuantity works beside
 * this path and takes its resolution as an argument.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "drive/UnitConversion.h"
#include "foundation/XmlDocument.h"

using namespace foundation;
using namespace drive;

namespace {
using Q = CUnitConversion;

// A description with its own drive speed and acceleration codes.
constexpr const char* kDriveSetup =
    "<DRIVE_SETUP>"
    "<LIST Name='SpeedUnits'>"
    "<ELEMENT Value='10' Name='Inc' DivMult='1'/>"
    "<ELEMENT Value='11' Name='Rev' DivMult='2'/>"
    "<ELEMENT Value='12' Name='Rad' DivMult='4' DivMultType='D'/>"
    "<ELEMENT Value='13' Name='Furlong' DivMult='1'/>"
    "<ELEMENT Value='0x1000E' Name='Inc' DivMult='8'/>"
    "</LIST>"
    "<LIST Name='AccelUnits'><ELEMENT Value='10' Name='Rev' DivMult='1'/></LIST>"
    "</DRIVE_SETUP>";

// GoogleTest builds a new fixture for each test, so units selected in one test do not reach the
// next. Within a test the state carries over, and several tests rely on that.
class UnitConversionTest : public ::testing::Test {
  protected:
    // ASSERT_EQ in a helper returns from the helper alone: after a parse failure the test is
    // marked failed but its body goes on, without the new unit list.
    void LoadList(const char* xml) {
        ASSERT_EQ(doc_.LoadXml(xml), S_OK);
        units_.LoadDriveUnitList(&doc_.Root());
    }
    CXmlDocument doc_;
    CUnitConversion units_;
};
}  // namespace

// The state before any description, selection or motor data. Metre units are absent until linear
// mode is switched on, so the lookup of pos.Mtr gives null.
TEST_F(UnitConversionTest, InitialState) {
    EXPECT_EQ(units_.SelectedKey(Q::kPosition), "pos.Inc");
    EXPECT_EQ(units_.SelectedKey(Q::kVelocity), "vel.Inc");
    EXPECT_EQ(units_.SelectedKey(Q::kAcceleration), "acc.Inc");
    EXPECT_EQ(units_.SelectedKey(Q::kTorque), "tor.Irat");
    EXPECT_EQ(units_.SelectedLabel(Q::kTorque), "%IR");
    EXPECT_EQ(units_.FindUnit("acc.Rev")->label, "rev/s\xC2\xB2");
    for (int q = 0; q < 4; ++q) {
        EXPECT_DOUBLE_EQ(units_.Factor(q), 1.0);
        EXPECT_EQ(units_.Decimals(q), 0);
    }
    EXPECT_EQ(units_.FindUnit("pos.Mtr"), nullptr);
}

TEST_F(UnitConversionTest, DriveUnitList) {
    // Lookup keys are the quantity's prefix plus the code in decimal. 0x1000E cut to 16 bits is
    // 0xE, hence vel.14. DivMultType D turns DivMult into a divisor, so the 4 of code 12 is stored
    // as 1/4 = 0.25.
    LoadList(kDriveSetup);
    // Unknown unit names are skipped; the code keeps 16 bits.
    EXPECT_EQ(units_.FindDriveUnit("vel.13"), nullptr);
    ASSERT_NE(units_.FindDriveUnit("vel.14"), nullptr);
    EXPECT_DOUBLE_EQ(units_.FindDriveUnit("vel.14")->multiplier, 8.0);
    EXPECT_DOUBLE_EQ(units_.FindDriveUnit("vel.12")->multiplier, 0.25);
    EXPECT_EQ(units_.FindDriveUnit("vel.11")->unitKey, "vel.Rev");
    EXPECT_EQ(units_.FindDriveUnit("acc.10")->unitKey, "acc.Rev");

    // Without the lists, code 10 means increments.
    LoadList("<DRIVE_SETUP/>");
    // Loading replaces the earlier list: codes 11, 12 and 14 are gone, and the two entries left
    // are the defaults for vel.10 and acc.10. A null root ends with the same count.
    EXPECT_EQ(units_.DriveUnits().size(), 2u);
    EXPECT_EQ(units_.FindDriveUnit("vel.10")->unitKey, "vel.Inc");
    EXPECT_EQ(units_.FindDriveUnit("acc.10")->unitKey, "acc.Inc");
    EXPECT_DOUBLE_EQ(units_.FindDriveUnit("acc.10")->multiplier, 1.0);
    units_.LoadDriveUnitList(nullptr);
    EXPECT_EQ(units_.DriveUnits().size(), 2u);
}

// With 10000 increments per revolution the factor for rpm is 60 / 10000 = 0.006, so 5000 inc/s is
// 30 rpm, and 30 / 0.006 leads back to 5000. The typed text may carry leading blanks and a unit
// after the number.
TEST_F(UnitConversionTest, IncrementsToRpm) {
    LoadList("<DRIVE_SETUP/>");
    units_.SelectVelocityUnit(9);
    units_.SetDriveUnits(10, 10000, 0, "stepper");
    std::string text;
    EXPECT_DOUBLE_EQ(units_.ToUserUnits(Q::kVelocity, 5000, &text, true), 30.0);
    EXPECT_EQ(text, "30");
    EXPECT_EQ(units_.FromUserUnits(Q::kVelocity, 30.0), 5000);
    EXPECT_EQ(units_.TextToDrive(Q::kVelocity, " 30 rpm"), 5000);
    EXPECT_EQ(units_.driveVelocityKey, "vel.Inc");
    EXPECT_EQ(units_.torqueLabel, "%IR");
    EXPECT_EQ(units_.drivePositionLabel, "inc");
}

// Drive codes come from the loaded description while user codes are fixed, so 12 means radians in
// the first column and metres in the second. Drive code 11 is revolutions times 2, which in rpm
// gives 2 * 60 = 120. The pole pitch of 32 counts as 0.032 m per revolution. A custom unit ignores
// the resolution: its 3.0 is multiplied only by the drive's multiplier, giving 6.0 for code 11.
// The unknown code 99 gives 1.0 instead of keeping the factor of the row before.
TEST_F(UnitConversionTest, VelocityFactorTable) {
    LoadList(kDriveSetup);
    units_.polePitch = 32;
    units_.SetLinear(true);
    units_.Custom(Q::kVelocity).factor = 3.0;
    const double R = 4000, pi2 = 6.28318530717958;
    struct Case {
        uint32_t driveCode;
        int userCode;
        double factor;
    } cases[] = {
        {10, 1, 1.0},
        {10, 2, 1 / R},
        {10, 3, pi2 / R},
        {10, 9, 60 / R},
        {10, 12, 0.032 / R},
        {10, 10, 3.0},
        {11, 1, 2 * R},
        {11, 2, 2.0},
        {11, 3, 2 * pi2},
        {11, 9, 120.0},
        {11, 12, 2 * 0.032},
        {11, 10, 6.0},
        {12, 1, 0.25 * R / pi2},
        {12, 2, 0.25 * 0.1591549430918955},
        {12, 3, 0.25},
        {12, 9, 0.25 * 9.54929658551373},
        {12, 12, 0.25 * 0.032 / pi2},
        {99, 2, 1.0},
    };
    for (const Case& c : cases) {
        units_.SelectVelocityUnit(c.userCode);
        units_.SetDriveUnits(c.driveCode, 4000, 0, "");
        EXPECT_NEAR(units_.Factor(Q::kVelocity), c.factor, 1e-12) << c.driveCode << " " << c.userCode;
    }
}

// A value typed in user units: divided by the unit's factor, rounded half away from zero; text that
// is no number gives 0; a factor of 0 (a custom unit left at 0) saturates.
TEST_F(UnitConversionTest, TextToDriveRoundsHalfAwayFromZero) {
    // The default code 10 has multiplier 1, so the custom factor applies unchanged. Factors 0.5
    // and 2.0 are exact in binary, which makes the halves true ties: 1.25 / 0.5 is exactly 2.5 and
    // becomes 3, while 1.2 / 0.5 is about 2.4 and becomes 2. In the last row 5 / 1e-9 is 5e9,
    // beyond 32 bits, and is clamped.
    LoadList("<DRIVE_SETUP/>");
    struct Case {
        double factor;
        const char* text;
        int32_t raw;
    } cases[] = {
        {0.5, "1.25", 3},
        {0.5, "-1.25", -3},
        {0.5, "1.2", 2},
        {0.5, "-1.2", -2},
        {0.5, "0.25", 1},
        {0.5, "0", 0},
        {2.0, "3", 2},
        {2.0, "-3", -2},
        {0.5, "abc", 0},
        {0.5, "", 0},
        {0.0, "1", std::numeric_limits<int32_t>::max()},
        {0.0, "-1", std::numeric_limits<int32_t>::min()},
        {1e-9, "5", std::numeric_limits<int32_t>::max()},
    };
    for (const Case& c : cases) {
        units_.Custom(Q::kVelocity).factor = c.factor;
        units_.SelectVelocityUnit(10);
        units_.SetDriveUnits(10, 4000, 0, "");
        EXPECT_EQ(units_.TextToDrive(Q::kVelocity, c.text), c.raw) << c.factor << " '" << c.text << "'";
    }
}

TEST_F(UnitConversionTest, OtherFactors) {
    LoadList(kDriveSetup);
    // For a brushless motor one raw torque step is 0.1 of the shown percentage.
    units_.SetDriveUnits(10, 1000, 0, "brushless");
    EXPECT_DOUBLE_EQ(units_.Factor(Q::kTorque), 0.1);
    EXPECT_EQ(units_.torqueLabel, "%Irm");
    // Drive acceleration code 10 is in rev/s², the user unit in inc/s².
    EXPECT_DOUBLE_EQ(units_.Factor(Q::kAcceleration), 1000.0);
    // The custom torque factor is applied on top of the motor's own 0.1, giving 0.2. In linear
    // mode one revolution moves 50 / 1000 = 0.05 m, so one of 1000 increments is 0.00005 m. The
    // position base stays 0 in both SetDriveUnits calls, so the metre selection survives the
    // second one.
    units_.Custom(Q::kTorque).factor = 2.0;
    units_.SelectTorqueUnit(10, "brushless");
    units_.polePitch = 50;
    units_.SetLinear(true);
    units_.SelectPositionUnit(11);
    units_.SetDriveUnits(10, 1000, 0, "brushless");
    EXPECT_DOUBLE_EQ(units_.Factor(Q::kTorque), 0.2);
    EXPECT_DOUBLE_EQ(units_.Factor(Q::kPosition), 0.05 / 1000);
    EXPECT_EQ(units_.Decimals(Q::kPosition), 4);
    // A resolution of 0 leaves the factors as they were.
    units_.SelectPositionUnit(0);
    units_.SetDriveUnits(11, 0, 0, "");
    EXPECT_DOUBLE_EQ(units_.Factor(Q::kPosition), 0.05 / 1000);
    EXPECT_DOUBLE_EQ(units_.Factor(Q::kTorque), 0.2);
    EXPECT_DOUBLE_EQ(units_.Factor(Q::kAcceleration), 1000.0);
}

// Code 10 selects the custom unit, whose label and decimals come from the record filled in
// beforehand. Code 9 is rpm for velocity but no position unit, so the position selection ignores
// it.
TEST_F(UnitConversionTest, Selection) {
    units_.Custom(Q::kPosition) = {"mm", 0.01, 2};
    units_.SelectPositionUnit(10);
    EXPECT_EQ(units_.SelectedKey(Q::kPosition), "pos.Cus");
    EXPECT_EQ(units_.SelectedLabel(Q::kPosition), "mm");
    EXPECT_EQ(units_.Decimals(Q::kPosition), 2);
    // An unknown code, or a code of another quantity, changes nothing.
    units_.SelectPositionUnit(77);
    units_.SelectPositionUnit(9);
    EXPECT_EQ(units_.SelectedKey(Q::kPosition), "pos.Cus");
    units_.SelectVelocityUnit(3);
    EXPECT_EQ(units_.SelectedLabel(Q::kVelocity), "rad/s");
    EXPECT_EQ(units_.Decimals(Q::kVelocity), 2);
    // Torque follows the motor kind, not the code.
    units_.SelectTorqueUnit(7, "brushless");
    EXPECT_EQ(units_.SelectedKey(Q::kTorque), "tor.Istall");
    EXPECT_EQ(units_.SelectedLabel(Q::kTorque), "%Irm");
    EXPECT_EQ(units_.Decimals(Q::kTorque), 1);
    units_.SelectTorqueUnit(8, "stepper");
    EXPECT_EQ(units_.SelectedKey(Q::kTorque), "tor.Irat");
    // A new position base resets the position unit to increments.
    units_.SetDriveUnits(10, 100, 5, "");
    EXPECT_EQ(units_.SelectedKey(Q::kPosition), "pos.Inc");
    EXPECT_EQ(units_.positionBase, 5u);
}

// Codes 11, 12 and 13 are the metre units of position, velocity and acceleration. Leaving linear
// mode removes them from the table, so a selection still pointing at one must fall back to
// increments. Afterwards code 12 counts as unknown and changes nothing.
TEST_F(UnitConversionTest, LinearModeOff) {
    units_.SetLinear(true);
    units_.SelectPositionUnit(11);
    units_.SelectVelocityUnit(12);
    units_.SelectAccelerationUnit(13);
    EXPECT_EQ(units_.SelectedLabel(Q::kAcceleration), "m/s\xC2\xB2");
    units_.SetLinear(false);
    EXPECT_EQ(units_.SelectedKey(Q::kPosition), "pos.Inc");
    EXPECT_EQ(units_.SelectedKey(Q::kVelocity), "vel.Inc");
    EXPECT_EQ(units_.SelectedKey(Q::kAcceleration), "acc.Inc");
    EXPECT_EQ(units_.FindUnit("vel.Mtr"), nullptr);
    units_.SelectVelocityUnit(12);
    EXPECT_EQ(units_.SelectedKey(Q::kVelocity), "vel.Inc");
}

TEST_F(UnitConversionTest, TextsAndRounding) {
    LoadList("<DRIVE_SETUP/>");
    units_.SelectVelocityUnit(2);  // rev/s, 2 decimals
    units_.SetDriveUnits(10, 1000, 0, "");
    std::string text;
    // The last argument says whether the 32 bits are read as signed. -4 / 1000 is -0.004, which
    // rounds to zero at two decimals and must lose its minus sign, while -0.04 keeps it. Read as
    // unsigned, the same -4 is 4294967292, or about 4294967 rev/s.
    units_.ToUserUnits(Q::kVelocity, static_cast<uint32_t>(-4), &text, true);
    EXPECT_EQ(text, "0.00");
    units_.ToUserUnits(Q::kVelocity, static_cast<uint32_t>(-40), &text, true);
    EXPECT_EQ(text, "-0.04");
    // Unsigned: the same bits are a large positive value.
    EXPECT_GT(units_.ToUserUnits(Q::kVelocity, static_cast<uint32_t>(-4), nullptr, false), 4e6);
    // No decimals: a small negative value shows as 0, not -0.
    units_.ToUserUnits(Q::kTorque, static_cast<uint32_t>(-4), &text, true);
    EXPECT_EQ(text, "0");
    units_.SelectPositionUnit(0);
    units_.Custom(Q::kPosition).factor = 1.0;
    EXPECT_EQ(units_.FromUserUnits(Q::kPosition, -2.5), -3);
    EXPECT_EQ(units_.FromUserUnits(Q::kPosition, 2.5), 3);
    // Values past the 32-bit range are clamped to its limit. The quantity number 7 on the next
    // line is out of range and converts with factor 1, so only rounding remains.
    EXPECT_EQ(units_.FromUserUnits(Q::kPosition, 1e12), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(units_.FromUserUnits(7, -2.4), -2);
    units_.FormatValue(Q::kVelocity, text, 500);
    EXPECT_EQ(text, "0.50");
    // Outside the four quantities: factor 1 and no decimals.
    EXPECT_DOUBLE_EQ(units_.ToUserUnits(9, 12, &text, false), 12.0);
    EXPECT_EQ(text, "12");
}

// 1.0 / 0.0 is infinite and 0.0 / 0.0 is not a number. Casting either to an integer is undefined
// in C++, so both have to be caught before the cast: the first saturates and the second gives 0.
TEST_F(UnitConversionTest, ZeroFactorDoesNotOverflow) {
    units_.Custom(Q::kPosition) = {"none", 0.0, 0};
    units_.SelectPositionUnit(10);
    units_.SetDriveUnits(10, 100, 0, "");
    EXPECT_DOUBLE_EQ(units_.Factor(Q::kPosition), 0.0);
    EXPECT_EQ(units_.FromUserUnits(Q::kPosition, 1.0), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(units_.FromUserUnits(Q::kPosition, 0.0), 0);
}

// The first argument names the unit the value is in, the second is the resolution in increments
// per revolution. Resolution 0 returns without touching the text. 5000 / 10000 * 60 gives 30 rpm,
// whereas 2 rev/s needs no resolution to become 120. 500 / 1000 gives 0.50 rev/s².
TEST_F(UnitConversionTest, ConvertQuantity) {
    units_.SelectVelocityUnit(9);
    units_.SelectAccelerationUnit(5);
    std::string text = "untouched";
    units_.ConvertQuantity(1, 0, text, 5.0);
    EXPECT_EQ(text, "untouched");
    units_.ConvertQuantity(1, 10000, text, 5000.0);  // inc/s -> rpm
    EXPECT_EQ(text, "30");
    units_.ConvertQuantity(2, 10000, text, 2.0);  // rev/s -> rpm
    EXPECT_EQ(text, "120");
    units_.ConvertQuantity(4, 1000, text, 500.0);  // inc/s² -> rev/s²
    EXPECT_EQ(text, "0.50");
    units_.ConvertQuantity(0, 1000, text, 123.0);
    EXPECT_EQ(text, "123");
    units_.ConvertQuantity(9, 1000, text, 55.0);  // torque, not custom: unchanged, torque decimals
    EXPECT_EQ(text, "55");
}

TEST_F(UnitConversionTest, SettingsRoundTrip) {
    CXmlDocument doc;
    ASSERT_EQ(doc.LoadXml("<UA CPosName='mm' CPosK='0.5' CPosDec='3' CTorName='Nm' CTorK='2' CTorDec='2' "
                          "Position='10' Torque='10' Velocity='9' Acceleration='6'/>"),
              S_OK);
    units_.LoadSettings(doc.Root(), "brushless");
    EXPECT_EQ(units_.SelectedLabel(Q::kPosition), "mm");
    EXPECT_EQ(units_.Decimals(Q::kPosition), 3);
    EXPECT_EQ(units_.SelectedLabel(Q::kTorque), "Nm");
    EXPECT_EQ(units_.SelectedKey(Q::kVelocity), "vel.Rpm");
    EXPECT_EQ(units_.SelectedKey(Q::kAcceleration), "acc.Rad");

    CXmlDocument out;
    ASSERT_EQ(out.LoadXml("<UA/>"), S_OK);
    units_.SaveSettings(out.Root());
    // The order matters, because the loop below compares attributes by index. Custom units that
    // were never set are written too, with factor 1 and no decimals, and 0.5 comes back as
    // 0.500000.
    const char* expected[][2] = {
        {"Position", "10"},    {"Torque", "10"},      {"Velocity", "9"},     {"Acceleration", "6"},
        {"CPosName", "mm"},    {"CPosK", "0.500000"}, {"CPosDec", "3"},      {"CVelName", ""},
        {"CVelK", "1.000000"}, {"CVelDec", "0"},      {"CAccName", ""},      {"CAccK", "1.000000"},
        {"CAccDec", "0"},      {"CTorName", "Nm"},    {"CTorK", "2.000000"}, {"CTorDec", "2"},
    };
    const auto& attributes = out.Root().Attributes();
    // Must be fatal: the loop indexes the expected table with the attribute count.
    ASSERT_EQ(attributes.size(), std::size(expected));
    for (size_t i = 0; i < attributes.size(); ++i) {
        EXPECT_EQ(attributes[i]->Name(), expected[i][0]);
        EXPECT_EQ(attributes[i]->Value(), expected[i][1]) << expected[i][0];
    }

    // Defaults of a node without attributes.
    CUnitConversion fresh;
    // A new converter is used here, so the values loaded above cannot pass for defaults.
    ASSERT_EQ(doc.LoadXml("<UA/>"), S_OK);
    fresh.LoadSettings(doc.Root(), "stepper");
    EXPECT_EQ(fresh.SelectedKey(Q::kPosition), "pos.Inc");
    EXPECT_EQ(fresh.SelectedKey(Q::kTorque), "tor.Irat");
    EXPECT_EQ(fresh.SelectedKey(Q::kVelocity), "vel.Inc");
    EXPECT_EQ(fresh.SelectedKey(Q::kAcceleration), "acc.Inc");
}

// Each known key yields the label of the unit selected for that quantity, so only velocity differs
// from its initial label. An unknown key comes back unchanged.
TEST_F(UnitConversionTest, UnitNames) {
    units_.SelectVelocityUnit(9);
    EXPECT_EQ(UnitNameForKey(units_, "PositionUnits"), "inc");
    EXPECT_EQ(UnitNameForKey(units_, "VelocityUnits"), "rpm");
    EXPECT_EQ(UnitNameForKey(units_, "AccelerationUnits"), "inc/s\xC2\xB2");
    EXPECT_EQ(UnitNameForKey(units_, "TorqueUnits"), "%IR");
    EXPECT_EQ(UnitNameForKey(units_, "Speed"), "Speed");
}
