// The one check of a typed number before a motion page writes it: every kind of item a motion page
// writes (signed and unsigned, four bytes and two, a unit quantity, a scaled or whole raw number)
// against the texts that broke it ("abc", -1, 0, the item's maximum + 1, 1e12), with and without the
// drive's own maximum. A refusal names the field as labelled; what passes is the drive value of
// the text as shown.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "drive/UnitConversion.h"
#include "drive/ui/TypedNumber.h"

namespace {

using drive::ui::CheckTypedNumber;
using drive::ui::ItemRange;
using drive::ui::NumberField;
using drive::ui::Quantity;
using drive::ui::RangeOfItem;

constexpr std::optional<uint32_t> kRefused = std::nullopt;

struct Case {
    const char* what;
    Quantity quantity;
    uint32_t size;
    bool isSigned;
    double scale;
    bool whole;
    std::optional<int64_t> ceiling;  // the drive's own maximum
    const char* text;
    std::optional<uint32_t> written;  // the drive's value, or refused
    const char* message;              // part of the refusal
};

TEST(TypedNumber, EveryKindOfItemAgainstTheTextsThatBrokeIt) {
    drive::CUnitConversion units;  // inc, inc/s, inc/s², and the torque in tenths of %IR
    units.SelectTorqueUnit(7, "");
    units.SetDriveUnits(1, 10000, 0, "");
    ASSERT_DOUBLE_EQ(units.Factor(drive::CUnitConversion::kTorque), 0.1);
    const auto V = Quantity::Velocity, T = Quantity::Torque, P = Quantity::Position,
               A = Quantity::Acceleration, R = Quantity::Raw;
    const Case cases[] = {
        // An unsigned velocity (Estimator_Speed): a negative once went out as 4294965296.
        {"speed", V, 4, false, 1, false, {}, "abc", kRefused, "Speed: \"abc\" is not a number."},
        {"speed",
         V,
         4,
         false,
         1,
         false,
         {},
         "-1",
         kRefused,
         "Speed: -1 is outside the limits 0 ... 2147483647."},
        {"speed", V, 4, false, 1, false, {}, "-2000", kRefused, "Speed: -2000 is outside the limits 0 ..."},
        {"speed", V, 4, false, 1, false, {}, "0", 0u, ""},
        {"speed", V, 4, false, 1, false, {}, "2147483647", 2147483647u, ""},
        {"speed", V, 4, false, 1, false, {}, "2147483648", kRefused, "Speed: 2147483648 is outside"},
        {"speed", V, 4, false, 1, false, {}, "1e12", kRefused, "Speed: 1e12 is outside"},
        // ... with the drive's own maximum.
        {"speed", V, 4, false, 1, false, 100000, "100000", 100000u, ""},
        {"speed", V, 4, false, 1, false, 100000, "100001", kRefused,
         "Speed: 100001 is outside the limits 0 ... 100000."},
        // An unsigned torque in %IR (Estimator_Torque): -50 once went out as 4294966796, 99999 unasked.
        {"torque", T, 4, false, 1, false, {}, "-50", kRefused, "Torque: -50 is outside the limits 0 ..."},
        {"torque", T, 4, false, 1, false, 3000, "300", 3000u, ""},
        {"torque", T, 4, false, 1, false, 3000, "300.1", kRefused,
         "Torque: 300.1 is outside the limits 0 ... 300."},
        {"torque", T, 4, false, 1, false, 3000, "99999", kRefused, "Torque: 99999 is outside"},
        {"torque", T, 4, false, 1, false, 3000, "0", 0u, ""},
        {"torque", T, 4, false, 1, false, 3000, "12.3", 123u, ""},
        // A signed position (Max_Movement): "1e12" once became the largest movement.
        {"distance", P, 4, true, 1, false, {}, "-1", 0xFFFFFFFFu, ""},
        {"distance",
         P,
         4,
         true,
         1,
         false,
         {},
         "2147483648",
         kRefused,
         "Distance: 2147483648 is outside the limits -2147483648 ... 2147483647."},
        {"distance", P, 4, true, 1, false, {}, "1e12", kRefused, "Distance: 1e12 is outside"},
        // A signed velocity keeps its sign under the drive's maximum.
        {"target velocity", V, 4, true, 1, false, 100000, "-100000", static_cast<uint32_t>(-100000), ""},
        {"target velocity", V, 4, true, 1, false, 100000, "-100001", kRefused,
         "Target velocity: -100001 is outside the limits -100000 ... 100000."},
        // An unsigned acceleration: no drive maximum, the conversion's 32-bit range.
        {"deceleration",
         A,
         4,
         false,
         1,
         false,
         {},
         "2147483648",
         kRefused,
         "Deceleration: 2147483648 is outside"},
        // A two-byte unsigned raw number.
        {"command", R, 2, false, 1, false, {}, "65535", 65535u, ""},
        {"command",
         R,
         2,
         false,
         1,
         false,
         {},
         "65536",
         kRefused,
         "Command: 65536 is outside the limits 0 ... 65535."},
        {"command",
         R,
         2,
         false,
         1,
         false,
         {},
         "-1",
         kRefused,
         "Command: -1 is outside the limits 0 ... 65535."},
        // A whole percentage (Direction_Current).
        {"current", R, 4, false, 1, true, {}, "50", 50u, ""},
        {"current", R, 4, false, 1, true, {}, "12.5", kRefused, "Current: 12.5 is not a whole number."},
        {"current", R, 4, false, 1, true, {}, "4294967296", kRefused, "Current: 4294967296 is outside"},
        // A scaled raw number (an analog level in volts, kept in millivolts).
        {"level", R, 4, false, 0.001, false, {}, "10", 10000u, ""},
        {"level",
         R,
         4,
         false,
         0.001,
         false,
         {},
         "-0.001",
         kRefused,
         "Level: -0.001 is outside the limits 0 ..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " \"" + c.text + "\"");
        NumberField field;
        field.label = std::string(1, static_cast<char>(c.what[0] - 'a' + 'A')) + (c.what + 1);
        field.text = c.text;
        field.quantity = c.quantity;
        field.scale = c.scale;
        field.whole = c.whole;
        const drive::ui::TypedNumber typed =
            CheckTypedNumber(field, units, RangeOfItem(c.size, c.isSigned), c.ceiling);
        EXPECT_EQ(typed.value, c.written);
        if (c.written) {
            EXPECT_TRUE(typed.refusal.empty()) << typed.refusal;
        } else {
            EXPECT_NE(typed.refusal.find(c.message), std::string::npos) << typed.refusal;
            EXPECT_NE(typed.refusal.find("Nothing was written."), std::string::npos) << typed.refusal;
        }
    }
}

// The page's own limits stand beside the item's; a unit whose factor is 0 takes nothing.
TEST(TypedNumber, PageLimitsAndAUnitWithoutFactor) {
    drive::CUnitConversion units;
    NumberField field;
    field.label = "Dead band";
    field.quantity = Quantity::Raw;
    field.minimum = 0;
    field.maximum = 10000;
    field.text = "10001";
    EXPECT_EQ(CheckTypedNumber(field, units, RangeOfItem(4, false)).refusal,
              "Dead band: 10001 is outside the limits 0 ... 10000. Nothing was written.");
    field.text = "10000";
    EXPECT_EQ(CheckTypedNumber(field, units, RangeOfItem(4, false)).value, 10000u);
    // A ceiling of 0 is no maximum the drive gives.
    field.text = "5";
    EXPECT_EQ(CheckTypedNumber(field, units, RangeOfItem(4, false), 0).value, 5u);
    EXPECT_EQ(RangeOfItem(1, true).low, -128);
    EXPECT_EQ(RangeOfItem(1, true).high, 127);
    EXPECT_EQ(RangeOfItem(0, false).high, 4294967295);
}

// A test preset's value is cut toward zero, not rounded, and its limits read in its own unit; a
// preset whose scale is 0 takes nothing.
TEST(TypedNumber, APresetCutTowardZero) {
    const drive::CUnitConversion units;
    NumberField field;
    field.label = "Dwell time";
    field.scale = 0.001;  // typed in s, kept in ms
    field.truncated = true;
    const struct {
        const char* text;
        std::optional<uint32_t> written;
        const char* message;
    } cases[] = {
        {"0.0019", 1u, ""},
        {"2.5", 2500u, ""},
        {"-0.0009", 0u, ""},
        {"-1", kRefused, "Dwell time: -1 is outside the limits 0 ... 4294967.295. Nothing was written."},
        {"4294967.296", kRefused, "Dwell time: 4294967.296 is outside the limits 0 ... 4294967.295."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        field.text = c.text;
        const drive::ui::TypedNumber typed = CheckTypedNumber(field, units, RangeOfItem(4, false));
        EXPECT_EQ(typed.value, c.written);
        EXPECT_NE(typed.refusal.find(c.message), std::string::npos) << typed.refusal;
    }
    field.scale = 0.0;
    field.text = "5";
    EXPECT_EQ(CheckTypedNumber(field, units, RangeOfItem(4, false)).refusal,
              "Dwell time: 5 does not fit the drive's item. Nothing was written.");
}

}  // namespace
