/*
 * Shows and writes the drive's torque, I2T, speed, position and window limits in one of two
 * layouts, compact for servo drives and classic for the rest. LimitsControls creates the controls
 * of both, OnInitDialog hides those of the layout not in use, and LimitsBindings makes rows for
 * the chosen one. ReadValues also fills the sheet's analog input cells, and RefreshOwn then fills
 * the controls that have no row, such as the source radios and the classic limit. filling_ is set
 * around the page's own changes so that the handlers do not take them for edits, and RefreshOwn
 * keeps off while the user edits.
 */
#include "setup/LimitsPage.h"

#include <algorithm>
#include <cstdio>

#include <wx/combobox.h>

#include "drive/DriveValueHelpers.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "engine/EngineCodes.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"
#include "setup/DriveSetupPages.h"
#include "setup/DriveSetupSheet.h"
#include "setup/MotorWriteSupport.h"
#include "setup/PagePicture.h"
#include "setup/SetupLists.h"
#include "setup/WriteReports.h"

namespace setup {

using drive::ui::Binding;
using drive::ui::BindingKind;
using platform::ui::ControlKind;
using platform::ui::DluRect;

namespace {

namespace st = platform::ui::style;
using Ids = std::initializer_list<int>;

// The page's refresh and its groups' cycle.
constexpr unsigned kRefreshMs = 400;
constexpr int32_t kGroupCycleMs = 639;
// The torque monitor has its own timer, so it runs at 1000 ms beside the page's 400 ms refresh.
// OnTimer tells the two apart by this id.
constexpr unsigned kMonitorTimer = 1236;
constexpr unsigned kMonitorMs = 1000;
constexpr uint32_t kPictureBackdrop = 0xECE9D8;
constexpr const char* kSelector = CPP_Limits::kSelectorCell;
constexpr const char* kAnalogMaxLevel = "AIVMaxLevel";
constexpr const char* kDeadBand = CPP_Limits::kDeadBandCell;
// Cells registered before the velocity threshold's two beyond which those go into a group of
// their own.
constexpr size_t kFirstGroupCells = 23;
// The order is fixed: ReadValues stores entry i in the sheet's shared cell i, and
// ShowAnalogPicture takes cells 0, 1 and 2 as voltage, polarity and reference.
constexpr const char* kAnalogCells[4] = {"AI0VSettings", "AI0VPolarity", "AI0RSettings", "AI0RPolarity"};

// Labels and units of the page (their own numbers: no drive variable).
enum : int {
    // The numbers run on from 1200 to 1213 for IDC_L_NEGATIVE_POSITION, so an id inserted in this
    // run shifts those after it.
    IDC_L_MAX_TORQUE = 1200,
    IDC_L_POSITIVE_TORQUE,
    IDC_L_NEGATIVE_TORQUE,
    IDC_L_ANALOG_TORQUE,
    IDC_L_ACTUAL_POSITIVE,
    IDC_L_ACTUAL_NEGATIVE,
    IDC_L_REQUESTED,
    IDC_L_PROFILER_GROUP,
    IDC_L_MAX_VELOCITY,
    IDC_L_MAX_ACCELERATION,
    IDC_L_MAX_DECELERATION,
    IDC_L_POSITION_GROUP,
    IDC_L_POSITIVE_POSITION,
    IDC_L_NEGATIVE_POSITION,
    IDC_L_PW_GROUP = 1487,
    IDC_L_VT_GROUP = 1488,
    IDC_L_VW_GROUP = 1489,
    IDC_L_SELECTOR = 1158,
    IDC_L_TORQUE_LIMIT = 1365,
    IDC_L_ACTUAL_LIMIT = 1366,
    IDC_U_TORQUE_LIMIT = 1104,
    IDC_U_ACTUAL_LIMIT = 1105,
    IDC_U_ACTUAL_POSITIVE = 1162,
    IDC_U_ACTUAL_NEGATIVE = 1163,
    IDC_U_MAX_TORQUE = 1166,
    IDC_U_POSITIVE_TORQUE = 1167,
    IDC_U_NEGATIVE_TORQUE = 1169,
    IDC_U_REQUESTED = 1171,
    IDC_U_ANALOG_TORQUE = 1173,
    IDC_L_I2T_TIME = 1353,
    IDC_L_I2T_THRESHOLD = 1354,
    IDC_L_I2T_USER = 1355,
    IDC_L_I2T_DRIVE = 1356,
    IDC_U_I2T_TIME = 1116,
    IDC_U_I2T_THRESHOLD = 1117,
    IDC_U_I2T_USER = 1118,
    IDC_U_I2T_DRIVE = 1119,
    IDC_U_MAX_VELOCITY = 1133,
    IDC_U_MAX_ACCELERATION = 1134,
    IDC_U_MAX_DECELERATION = 1135,
    IDC_L_MAX_MOTOR_SPEED = 1778,
    IDC_U_MAX_MOTOR_SPEED = 1779,
    IDC_U_POSITIVE_POSITION = 1454,
    IDC_U_NEGATIVE_POSITION = 1455,
    IDC_L_FE_FAULT = 1470,
    IDC_U_FE_FAULT = 1471,
    IDC_L_FE_WARNING = 1472,
    IDC_U_FE_WARNING = 1473,
    IDC_L_FE_TIME = 1474,
    IDC_U_FE_TIME = 1475,
    IDC_L_PW_VALUE = 1476,
    IDC_U_PW_VALUE = 1477,
    IDC_L_PW_TIME = 1478,
    IDC_U_PW_TIME = 1479,
    IDC_L_VT_VALUE = 1480,
    IDC_U_VT_VALUE = 1071,
    IDC_L_VT_TIME = 1481,
    IDC_U_VT_TIME = 1482,
    IDC_L_VW_VALUE = 1483,
    IDC_U_VW_VALUE = 1070,
    IDC_L_VW_TIME = 1484,
    IDC_U_VW_TIME = 1485,
    // The classic layout's analog torque limit: the input's range and what it stands for.
    IDC_L_MAX_ANALOG = 1072,
    IDC_L_MAX_ANALOG_V = 1073,
    IDC_L_MIN_ANALOG = 1145,
    IDC_L_MIN_ANALOG_V = 1146,
    IDC_L_MIN_CORRESPONDS = 1148,
    IDC_U_MIN_TORQUE = 1363,
    IDC_L_DEAD_BAND = 1049,
    IDC_U_DEAD_BAND = 1115,
};

// Both torque layouts are created in the same area: the first radio lies at (14, 16) and the
// classic selector's label at (14, 18). They would cover each other if OnInitDialog did not hide
// one set.
std::vector<platform::ui::ControlSpec> LimitsControls() {
    std::vector<platform::ui::ControlSpec> s;
    // Places label, field and unit at x, x + 88 and x + 148, so x = 14 gives 14, 102 and 162. The
    // style applies to the field alone; label and unit are always visible at creation.
    auto row = [&s](int x, int y, int label, const char* text, int edit, int unit, const char* unitText,
                    unsigned editStyle = 0) {
        s.emplace_back(label, ControlKind::Static, text, 0, DluRect{x, y + 2, 84, 8});
        s.emplace_back(edit, ControlKind::Edit, "", editStyle, DluRect{x + 88, y, 56, 12});
        s.emplace_back(unit, ControlKind::Static, unitText, 0, DluRect{x + 148, y + 2, 40, 8});
    };
    // The torque limit.
    s.emplace_back(IDC_LIMITS_TORQUE_GROUP, ControlKind::GroupBox, "Torque limit", 0,
                   DluRect{7, 4, 250, 170});
    // Only the first radio carries the Group style. The two after it join its set, so choosing one
    // clears the others.
    s.emplace_back(IDC_LIMITS_SOURCE_MAX, ControlKind::Radio, "Maximum torque", st::Group,
                   DluRect{14, 16, 90, 10});
    s.emplace_back(IDC_LIMITS_SOURCE_LIMITS, ControlKind::Radio, "Torque limits", 0, DluRect{14, 28, 90, 10});
    s.emplace_back(IDC_LIMITS_SOURCE_ANALOG, ControlKind::Radio, "Analog input", 0, DluRect{14, 40, 90, 10});
    s.emplace_back(IDC_LIMITS_SOURCES_PICTURE, ControlKind::Picture, "", 0, DluRect{170, 14, 80, 60});
    s.emplace_back(IDC_LIMITS_ANALOG_PICTURE, ControlKind::Picture, "", 0, DluRect{190, 112, 64, 50});
    row(14, 56, IDC_L_MAX_TORQUE, "Max torque:", IDC_LIMITS_MAX_TORQUE, IDC_U_MAX_TORQUE, "");
    row(14, 71, IDC_L_POSITIVE_TORQUE, "Torque positive limit:", IDC_LIMITS_POSITIVE_TORQUE,
        IDC_U_POSITIVE_TORQUE, "");
    row(14, 86, IDC_L_NEGATIVE_TORQUE, "Torque negative limit:", IDC_LIMITS_NEGATIVE_TORQUE,
        IDC_U_NEGATIVE_TORQUE, "");
    row(14, 101, IDC_L_ANALOG_TORQUE, "Analog input torque:", IDC_LIMITS_ANALOG_TORQUE, IDC_U_ANALOG_TORQUE,
        "");
    row(14, 116, IDC_L_ACTUAL_POSITIVE, "Actual positive limit:", IDC_LIMITS_ACTUAL_POSITIVE,
        IDC_U_ACTUAL_POSITIVE, "", st::ReadOnly);
    row(14, 131, IDC_L_ACTUAL_NEGATIVE, "Actual negative limit:", IDC_LIMITS_ACTUAL_NEGATIVE,
        IDC_U_ACTUAL_NEGATIVE, "", st::ReadOnly);
    row(14, 146, IDC_L_REQUESTED, "Requested torque:", IDC_LIMITS_REQUESTED_TORQUE, IDC_U_REQUESTED, "",
        st::ReadOnly);
    // The classic layout's source list, its limit and the analog input that may give it (over the
    // compact one's place): the input's range, then what its ends stand for.
    s.emplace_back(IDC_L_SELECTOR, ControlKind::Static, "Limit selector:", 0, DluRect{14, 18, 60, 8});
    s.emplace_back(IDC_LIMITS_SELECTOR, ControlKind::Combo, "", st::DropList, DluRect{78, 16, 110, 14});
    // A valueKind of 0 makes an edit field, anything else plain text, which is set 2 units lower
    // to line up with its label.
    auto wide = [&s](int y, int label, const char* text, int value, unsigned valueKind, int unit) {
        s.emplace_back(label, ControlKind::Static, text, 0, DluRect{24, y + 2, 130, 8});
        if (valueKind == 0)
            s.emplace_back(value, ControlKind::Edit, "", 0, DluRect{158, y, 50, 12});
        else
            s.emplace_back(value, ControlKind::Static, "", 0, DluRect{158, y + 2, 50, 8});
        s.emplace_back(unit, ControlKind::Static, "", 0, DluRect{212, y + 2, 40, 8});
    };
    // Narrower than the other rows, with the field at x = 78 under the selector list. The style is
    // passed in because the two range fields are read-only and the dead band can be typed.
    auto analog = [&s](int y, int label, const char* text, int value, int unit, const char* unitText,
                       unsigned valueStyle) {
        s.emplace_back(label, ControlKind::Static, text, 0, DluRect{14, y + 2, 60, 8});
        s.emplace_back(value, ControlKind::Edit, "", valueStyle, DluRect{78, y, 40, 12});
        s.emplace_back(unit, ControlKind::Static, unitText, 0, DluRect{122, y + 2, 24, 8});
    };
    analog(34, IDC_L_MAX_ANALOG, "Max analog in:", IDC_LIMITS_MAX_ANALOG, IDC_L_MAX_ANALOG_V,
           "V =", st::ReadOnly);
    wide(48, IDC_L_TORQUE_LIMIT, "Torque limit:", IDC_LIMITS_TORQUE_LIMIT, 0, IDC_U_TORQUE_LIMIT);
    analog(66, IDC_L_MIN_ANALOG, "Min analog in:", IDC_LIMITS_MIN_ANALOG, IDC_L_MIN_ANALOG_V,
           "V =", st::ReadOnly);
    // Plain text, not a field: the page only mirrors the torque limit into it, from the limit's
    // change handler and from ShowClassicLimit.
    wide(80, IDC_L_MIN_CORRESPONDS, "correspond to abs torque limit of:", IDC_LIMITS_MIN_TORQUE, 1,
         IDC_U_MIN_TORQUE);
    analog(98, IDC_L_DEAD_BAND, "Dead band:", IDC_LIMITS_DEAD_BAND, IDC_U_DEAD_BAND, "mV", 0);
    s.emplace_back(IDC_L_ACTUAL_LIMIT, ControlKind::Static, "Actual torque limit:", 0,
                   DluRect{14, 118, 130, 8});
    s.emplace_back(IDC_LIMITS_ACTUAL_LIMIT, ControlKind::Edit, "", st::ReadOnly, DluRect{158, 116, 50, 12});
    s.emplace_back(IDC_U_ACTUAL_LIMIT, ControlKind::Static, "", 0, DluRect{212, 118, 40, 8});
    // I2T.
    s.emplace_back(IDC_LIMITS_I2T_GROUP, ControlKind::GroupBox, "I2T", 0, DluRect{7, 178, 250, 72});
    row(14, 190, IDC_L_I2T_TIME, "I2T time:", IDC_LIMITS_I2T_TIME, IDC_U_I2T_TIME, "ms");
    row(14, 204, IDC_L_I2T_THRESHOLD, "Warning threshold:", IDC_LIMITS_I2T_THRESHOLD, IDC_U_I2T_THRESHOLD,
        "%");
    row(14, 218, IDC_L_I2T_USER, "User max I2T:", IDC_LIMITS_I2T_USER_MAX, IDC_U_I2T_USER, "", st::ReadOnly);
    row(14, 232, IDC_L_I2T_DRIVE, "Drive max I2T:", IDC_LIMITS_I2T_DRIVE_MAX, IDC_U_I2T_DRIVE, "",
        st::ReadOnly);
    // The profiler, the motor's speed and the position limits.
    s.emplace_back(IDC_L_PROFILER_GROUP, ControlKind::GroupBox, "Profiler limits", 0,
                   DluRect{262, 4, 250, 58});
    row(269, 16, IDC_L_MAX_VELOCITY, "Max velocity:", IDC_LIMITS_MAX_VELOCITY, IDC_U_MAX_VELOCITY, "");
    row(269, 30, IDC_L_MAX_ACCELERATION, "Max accel.:", IDC_LIMITS_MAX_ACCELERATION, IDC_U_MAX_ACCELERATION,
        "");
    row(269, 44, IDC_L_MAX_DECELERATION, "Max decel.:", IDC_LIMITS_MAX_DECELERATION, IDC_U_MAX_DECELERATION,
        "");
    s.emplace_back(IDC_LIMITS_SPEED_GROUP, ControlKind::GroupBox, "Speed limit", st::Hidden,
                   DluRect{262, 64, 250, 28});
    // Placed by hand because row cannot hide a label or unit. The positions match what row would
    // give for x = 269: the field at 357 and the unit at 417. OnInitDialog shows these controls in
    // the compact layout.
    s.emplace_back(IDC_L_MAX_MOTOR_SPEED, ControlKind::Static, "Max motor speed:", st::Hidden,
                   DluRect{269, 78, 84, 8});
    s.emplace_back(IDC_LIMITS_MAX_MOTOR_SPEED, ControlKind::Edit, "", st::Hidden, DluRect{357, 76, 56, 12});
    s.emplace_back(IDC_U_MAX_MOTOR_SPEED, ControlKind::Static, "rpm", st::Hidden, DluRect{417, 78, 40, 8});
    s.emplace_back(IDC_L_POSITION_GROUP, ControlKind::GroupBox, "Position limit", 0,
                   DluRect{262, 94, 250, 52});
    s.emplace_back(IDC_LIMITS_ENABLE_POSITION, ControlKind::Check, "Enable limits", 0,
                   DluRect{269, 105, 90, 10});
    row(269, 117, IDC_L_POSITIVE_POSITION, "Positive limit:", IDC_LIMITS_POSITIVE_POSITION,
        IDC_U_POSITIVE_POSITION, "");
    row(269, 131, IDC_L_NEGATIVE_POSITION, "Negative limit:", IDC_LIMITS_NEGATIVE_POSITION,
        IDC_U_NEGATIVE_POSITION, "");
    // The windows.
    s.emplace_back(IDC_LIMITS_FE_GROUP, ControlKind::GroupBox, "Following error", 0,
                   DluRect{262, 148, 250, 62});
    s.emplace_back(IDC_LIMITS_FE_DISABLE, ControlKind::Check, "Disable fault", 0, DluRect{269, 158, 90, 10});
    row(269, 169, IDC_L_FE_FAULT, "Fault threshold:", IDC_LIMITS_FE_FAULT, IDC_U_FE_FAULT, "");
    row(269, 182, IDC_L_FE_WARNING, "Warning threshold:", IDC_LIMITS_FE_WARNING, IDC_U_FE_WARNING, "");
    row(269, 195, IDC_L_FE_TIME, "Time:", IDC_LIMITS_FE_TIME, IDC_U_FE_TIME, "ms");
    s.emplace_back(IDC_L_PW_GROUP, ControlKind::GroupBox, "Position window", 0, DluRect{262, 212, 250, 38});
    row(269, 222, IDC_L_PW_VALUE, "Value:", IDC_LIMITS_PW_VALUE, IDC_U_PW_VALUE, "");
    row(269, 235, IDC_L_PW_TIME, "Time:", IDC_LIMITS_PW_TIME, IDC_U_PW_TIME, "ms");
    s.emplace_back(IDC_L_VW_GROUP, ControlKind::GroupBox, "Velocity window", 0, DluRect{7, 252, 250, 38});
    row(14, 262, IDC_L_VW_VALUE, "Value:", IDC_LIMITS_VW_VALUE, IDC_U_VW_VALUE, "");
    row(14, 275, IDC_L_VW_TIME, "Time:", IDC_LIMITS_VW_TIME, IDC_U_VW_TIME, "ms");
    s.emplace_back(IDC_L_VT_GROUP, ControlKind::GroupBox, "Velocity threshold", 0,
                   DluRect{262, 252, 250, 38});
    row(269, 262, IDC_L_VT_VALUE, "Value:", IDC_LIMITS_VT_VALUE, IDC_U_VT_VALUE, "");
    row(269, 275, IDC_L_VT_TIME, "Time:", IDC_LIMITS_VT_TIME, IDC_U_VT_TIME, "ms");
    // The monitor starts at y = 294, just below the lowest groups, which end at 252 + 38 = 290.
    for (auto& spec : TorqueMonitorControls::Specs(7, 294)) s.push_back(std::move(spec));
    return s;
}

// The order of the rows carries meaning: GroupOfRow counts the present rows ahead of
// ThresholdVelocity to choose its group. A row added above that one can therefore move the
// velocity threshold into the second group.
std::vector<Binding> LimitsBindings(drive::CQd& qd) {
    using drive::ui::CellRow;
    using drive::ui::CheckRow;
    using drive::ui::ChoiceRow;
    using drive::ui::NumberRow;
    using drive::ui::Quantity;
    using drive::ui::ShownRow;
    // Worked out here as well as in the constructor's body, since this runs as a base class
    // argument, before compact_, integrated_ and analogKind_ are set.
    const SetupFacts facts = FactsOf(qd);
    std::vector<Binding> rows;
    // Marks each row as optional, so a drive may lack its variable. The returned reference holds
    // only until the next add, which may move the vector's storage; the motor speed row uses it at
    // once.
    auto add = [&rows](Binding row) -> Binding& {
        rows.push_back(std::move(row.Optional()));
        return rows.back();
    };
    // The page's own cells: the compact layout's source, the classic layout's limits by source and
    // the analog input's settings (counted before the rows in the groups, as the drive reads them).
    if (facts.servo) {
        // A cell without a control, because three radios stand for this value. RefreshOwn sets
        // them and ChosenSelector reads them back. The classic layout binds the same variable to
        // its list further down.
        add(CellRow(kSelector));
    } else {
        // Cells only, since one field shows either MaxTorque or AITMaxValue, depending on the
        // selector. ShowClassicLimit fetches them by name through Held.
        add(CellRow("MaxTorque"));
        if (facts.analogKind != 0) {
            add(CellRow("AITMaxValue"));
            add(CellRow("AIVSettings"));
        }
    }
    if (facts.servo) {
        add(NumberRow(IDC_LIMITS_MAX_TORQUE, "MaxTorque", Quantity::Torque)
                .Label(IDC_L_MAX_TORQUE)
                .Unit(IDC_U_MAX_TORQUE)
                .Error("Error writing MaxTorque"));
        add(NumberRow(IDC_LIMITS_POSITIVE_TORQUE, "PositiveTorqueLimitValue", Quantity::Torque)
                .Label(IDC_L_POSITIVE_TORQUE)
                .Unit(IDC_U_POSITIVE_TORQUE)
                .Hides({IDC_L_NEGATIVE_TORQUE, IDC_U_NEGATIVE_TORQUE, IDC_LIMITS_NEGATIVE_TORQUE})
                .Error("Error writing PositiveTorqueLimitValue"));
        // The negative limit goes with the positive one: without it neither shows nor is written.
        if (qd.GetCellInfo("PositiveTorqueLimitValue", nullptr, nullptr, nullptr) !=
            engine::engine_code::kCellNotFound)
            add(NumberRow(IDC_LIMITS_NEGATIVE_TORQUE, "NegativeTorqueLimitValue", Quantity::Torque)
                    .Label(IDC_L_NEGATIVE_TORQUE)
                    .Unit(IDC_U_NEGATIVE_TORQUE)
                    .Error("Error writing NegativeTorqueLimitValue"));
        // Follows the same analogKind test as OnInitDialog, which hides the analog source and its
        // torque field when the drive has no analog input.
        if (facts.analogKind != 0)
            add(NumberRow(IDC_LIMITS_ANALOG_TORQUE, "AI0TMaxValue", Quantity::Torque)
                    .Label(IDC_L_ANALOG_TORQUE)
                    .Unit(IDC_U_ANALOG_TORQUE)
                    .Error("Error writing AI0TRefValue"));
        add(ShownRow(IDC_LIMITS_ACTUAL_POSITIVE, "ActualTorqueLimit", Quantity::Torque)
                .Label(IDC_L_ACTUAL_POSITIVE)
                .Unit(IDC_U_ACTUAL_POSITIVE));
        // A drive with one actual limit for both directions shows it in both fields.
        const bool negativeLimit = qd.GetCellInfo("ActualTorqueLimitN", nullptr, nullptr, nullptr) !=
                                   engine::engine_code::kCellNotFound;
        add(ShownRow(IDC_LIMITS_ACTUAL_NEGATIVE, negativeLimit ? "ActualTorqueLimitN" : "ActualTorqueLimit",
                     Quantity::Torque)
                .Label(IDC_L_ACTUAL_NEGATIVE)
                .Unit(IDC_U_ACTUAL_NEGATIVE));
        add(ShownRow(IDC_LIMITS_REQUESTED_TORQUE, "RequestedTorque", Quantity::Torque)
                .Label(IDC_L_REQUESTED)
                .Unit(IDC_U_REQUESTED));
    } else {
        // The limit field shows the maximum torque or the analog input's, by the selector: the
        // page's own cells, not rows.
        add(ShownRow(IDC_LIMITS_ACTUAL_LIMIT, "ActualTorqueLimit", Quantity::Torque)
                .Label(IDC_L_ACTUAL_LIMIT)
                .Unit(IDC_U_ACTUAL_LIMIT));
        if (facts.analogKind != 0) {
            // The input's level comes in millivolts and shows in volts.
            add(ShownRow(IDC_LIMITS_MAX_ANALOG, kAnalogMaxLevel)
                    .Label(IDC_L_MAX_ANALOG)
                    .Unit(IDC_L_MAX_ANALOG_V)
                    .Scaled(0.001, 1));
            // Millivolts as typed, within the input's range.
            add(NumberRow(IDC_LIMITS_DEAD_BAND, kDeadBand)
                    .Label(IDC_L_DEAD_BAND)
                    .Unit(IDC_U_DEAD_BAND)
                    .Limits(0, 10000)
                    .Error("Error writing AI0V0Zona"));
        }
    }
    // An integrated drive gets no I2T rows, and OnInitDialog hides the section on the same flag.
    // The classic selector list is bound in here too, so without this block RefreshOwn and
    // ChosenClassicSelector find no selector row.
    if (!facts.integrated) {
        add(NumberRow(IDC_LIMITS_I2T_TIME, "I2tTimeLimit")
                .Label(IDC_L_I2T_TIME)
                .Unit(IDC_U_I2T_TIME)
                .Error("Error writing I2TTime"));
        add(NumberRow(IDC_LIMITS_I2T_THRESHOLD, "I2tThreshold")
                .Label(IDC_L_I2T_THRESHOLD)
                .Unit(IDC_U_I2T_THRESHOLD)
                .Error("Error writing I2TWarningThreshold"));
        add(ShownRow(IDC_LIMITS_I2T_USER_MAX, "I2tCurrentVal").Label(IDC_L_I2T_USER).Unit(IDC_U_I2T_USER));
        add(ShownRow(IDC_LIMITS_I2T_DRIVE_MAX, "I2tMaxVal").Label(IDC_L_I2T_DRIVE).Unit(IDC_U_I2T_DRIVE));
        if (!facts.servo)
            add(ChoiceRow(IDC_LIMITS_SELECTOR, kSelector, ReadSetupList(qd.DriveData(), kSelector))
                    .Label(IDC_L_SELECTOR)
                    .Error("Error writing TorqueLimitSelector"));
    }
    add(NumberRow(IDC_LIMITS_MAX_VELOCITY, "MaxProfileVelocity", Quantity::Velocity)
            .Label(IDC_L_MAX_VELOCITY)
            .Unit(IDC_U_MAX_VELOCITY)
            .Error("Error writing MaxProfileVelocity"));
    if (facts.servo) {
        // A linear motor's top speed in m/s, the drive's in mm/s.
        Binding& speed = add(NumberRow(IDC_LIMITS_MAX_MOTOR_SPEED, "MaxMotorSpeed")
                                 .Label(IDC_L_MAX_MOTOR_SPEED)
                                 .Unit(IDC_U_MAX_MOTOR_SPEED)
                                 .Hides({IDC_LIMITS_SPEED_GROUP})
                                 .Error("Error writing MaxMotorSpeed"));
        // A raw 1500 mm/s shows as 1.500. OnInitDialog sets the unit text to m/s by the same
        // linearMotor test, and the two must agree.
        if (qd.Identity().linearMotor) speed.Scaled(0.001, 3);
    }
    add(NumberRow(IDC_LIMITS_MAX_ACCELERATION, "MaxProfileAcceleration", Quantity::Acceleration)
            .Label(IDC_L_MAX_ACCELERATION)
            .Unit(IDC_U_MAX_ACCELERATION)
            .Error("Error writing MaxAcceleration"));
    add(NumberRow(IDC_LIMITS_MAX_DECELERATION, "MaxProfileDeceleration", Quantity::Acceleration)
            .Label(IDC_L_MAX_DECELERATION)
            .Unit(IDC_U_MAX_DECELERATION)
            .Error("Error writing MaxDeceleration"));
    // The two position limits below name this check box in EnabledBy, so their fields follow its
    // state.
    add(CheckRow(IDC_LIMITS_ENABLE_POSITION, "EnableSwPositionLimit")
            .Error("Error writing PositionLimitEnable"));
    add(NumberRow(IDC_LIMITS_POSITIVE_POSITION, "MaxPositionLimit", Quantity::Position)
            .Label(IDC_L_POSITIVE_POSITION)
            .Unit(IDC_U_POSITIVE_POSITION)
            .EnabledBy(IDC_LIMITS_ENABLE_POSITION)
            .Error("Error writing PositionLimitPositive"));
    add(NumberRow(IDC_LIMITS_NEGATIVE_POSITION, "MinPositionLimit", Quantity::Position)
            .Label(IDC_L_NEGATIVE_POSITION)
            .Unit(IDC_U_NEGATIVE_POSITION)
            .EnabledBy(IDC_LIMITS_ENABLE_POSITION)
            .Error("Error writing PositionLimitNegative"));
    add(CheckRow(IDC_LIMITS_FE_DISABLE, "FollowingErrorDisable")
            .Error("Error writing FollowingErrorDisableFault"));
    add(NumberRow(IDC_LIMITS_FE_FAULT, "FollowingErrorFault", Quantity::Position)
            .Label(IDC_L_FE_FAULT)
            .Unit(IDC_U_FE_FAULT)
            .Error("Error writing FollowingErrorWindow"));
    add(NumberRow(IDC_LIMITS_FE_WARNING, "FollowingErrorWarning", Quantity::Position)
            .Label(IDC_L_FE_WARNING)
            .Unit(IDC_U_FE_WARNING)
            .Error("Error writing FollowingErrorWindowWarn"));
    // The group box hangs on the time row through Hides, here and in the three window sections
    // below, so a drive without the time variable does not keep an empty frame.
    add(NumberRow(IDC_LIMITS_FE_TIME, "FollowingErrorTimeOut")
            .Label(IDC_L_FE_TIME)
            .Unit(IDC_U_FE_TIME)
            .Hides({IDC_LIMITS_FE_GROUP})
            .Error("Error writing FollowingErrorTimeOut"));
    add(NumberRow(IDC_LIMITS_PW_VALUE, "PositionWindowValue", Quantity::Position)
            .Label(IDC_L_PW_VALUE)
            .Unit(IDC_U_PW_VALUE)
            .Error("Error writing PositionWindow"));
    add(NumberRow(IDC_LIMITS_PW_TIME, "PositionWindowTimeOut")
            .Label(IDC_L_PW_TIME)
            .Unit(IDC_U_PW_TIME)
            .Hides({IDC_L_PW_GROUP})
            .Error("Error writing PositionWindowTime"));
    add(NumberRow(IDC_LIMITS_VW_VALUE, "WindowVelocity", Quantity::Velocity)
            .Label(IDC_L_VW_VALUE)
            .Unit(IDC_U_VW_VALUE)
            .Error("Error writing VelocityWindow"));
    add(NumberRow(IDC_LIMITS_VW_TIME, "WindowVelocityTimeOut")
            .Label(IDC_L_VW_TIME)
            .Unit(IDC_U_VW_TIME)
            .Hides({IDC_L_VW_GROUP})
            .Error("Error writing VelocityWindowTime"));
    // This row and the next stay last, so that GroupOfRow can count everything ahead of them.
    add(NumberRow(IDC_LIMITS_VT_VALUE, "ThresholdVelocity", Quantity::Velocity)
            .Label(IDC_L_VT_VALUE)
            .Unit(IDC_U_VT_VALUE)
            .Error("Error writing VelocityThreshold"));
    add(NumberRow(IDC_LIMITS_VT_TIME, "ThresholdVelocityTimeOut")
            .Label(IDC_L_VT_TIME)
            .Unit(IDC_U_VT_TIME)
            .Hides({IDC_L_VT_GROUP})
            .Error("Error writing VelocityThresholdTime"));
    return rows;
}

}  // namespace

// Chooses the picture from whether voltage and reference settings are zero, with the polarity
// picking between two variants. Voltage 0, polarity 1 and reference 5 give 1784; voltage 3,
// polarity 0 and reference 0 give 1782.
int AnalogReferencePicture(uint32_t voltage, uint32_t voltagePolarity, uint32_t reference) {
    const bool inverted = voltagePolarity != 0;
    // The case of both being zero must be tested first, because the two tests after it would each
    // match it as well.
    if (voltage == 0 && reference == 0) return inverted ? 1785 : 1781;
    if (voltage == 0) return inverted ? 1784 : 1783;
    if (reference == 0) return inverted ? 1786 : 1782;
    // With both settings in use there is a single picture, whatever the polarity.
    return 1780;
}

// Only two readable numbers in the wrong order disagree: "5" as negative and "-5" as positive give
// false. Equal limits agree, and a text that is no number passes, so this check does not stand in
// for one on each field.
bool PositionLimitsAgree(const std::string& negative, const std::string& positive) {
    const std::optional<double> low = drive::ParseFieldNumber(negative);
    const std::optional<double> high = drive::ParseFieldNumber(positive);
    return !low || !high || *low <= *high;
}

CPP_Limits::CPP_Limits(drive::CQd& qd)
    : CSetupPage("Limits and windows settings", LimitsControls(), LimitsBindings(qd), qd,
                 "Tunova.chm::/ID_PAR_PAG_Limit.html", drive::ui::Cycles{kRefreshMs, {kGroupCycleMs}}) {
    const SetupFacts facts = FactsOf(qd);
    // These repeat the facts LimitsBindings has just used. Hiding controls and refreshing rely on
    // them matching the rows that were made.
    compact_ = facts.servo;
    integrated_ = facts.integrated;
    analogKind_ = facts.analogKind;
}

CPP_Limits::~CPP_Limits() = default;

// Bit 0 of the settings decides whether the input also goes below zero. With it set, a level of
// 10000 mV gives "-10.0"; with it clear the lower end is "0", whatever the level.
std::string MinimumAnalogText(uint32_t settings, uint32_t maxLevel) {
    if ((settings & 1u) == 0) return "0";
    char text[32];
    // Converted to double before the sign is changed, as negating the unsigned level would wrap to
    // a large positive number.
    std::snprintf(text, sizeof text, "%.1f", -static_cast<double>(maxLevel) / 1000.0);
    return text;
}

bool CPP_Limits::OnInitDialog() {
    if (!CSetupPage::OnInitDialog()) return false;
    drive::CQd& qd = Drive();
    if (compact_) {
        // The classic controls overlap the compact ones and have to go, including the selector
        // list and both ends of the analog range.
        for (int id : Ids{IDC_L_SELECTOR,          IDC_LIMITS_SELECTOR, IDC_L_TORQUE_LIMIT,
                          IDC_LIMITS_TORQUE_LIMIT, IDC_U_TORQUE_LIMIT,  IDC_L_ACTUAL_LIMIT,
                          IDC_LIMITS_ACTUAL_LIMIT, IDC_U_ACTUAL_LIMIT,  IDC_L_MAX_ANALOG,
                          IDC_LIMITS_MAX_ANALOG,   IDC_L_MAX_ANALOG_V,  IDC_L_MIN_ANALOG,
                          IDC_LIMITS_MIN_ANALOG,   IDC_L_MIN_ANALOG_V,  IDC_L_MIN_CORRESPONDS,
                          IDC_LIMITS_MIN_TORQUE,   IDC_U_MIN_TORQUE,    IDC_L_DEAD_BAND,
                          IDC_LIMITS_DEAD_BAND,    IDC_U_DEAD_BAND})
            ShowItem(id, false);
        // Without an analog input its radio is hidden as well, so the user cannot choose source 2.
        if (analogKind_ == 0)
            for (int id : Ids{IDC_LIMITS_SOURCE_ANALOG, IDC_L_ANALOG_TORQUE, IDC_LIMITS_ANALOG_TORQUE,
                              IDC_U_ANALOG_TORQUE})
                ShowItem(id, false);
        for (int id : Ids{IDC_LIMITS_SPEED_GROUP, IDC_L_MAX_MOTOR_SPEED, IDC_LIMITS_MAX_MOTOR_SPEED,
                          IDC_U_MAX_MOTOR_SPEED})
            ShowItem(id, true);
        SetItemText(IDC_U_MAX_MOTOR_SPEED, qd.Identity().linearMotor ? "m/s" : "rpm");
        ShowPagePicture(*this, IDC_LIMITS_SOURCES_PICTURE, analogKind_ != 0 ? 1906 : 1908, kPictureBackdrop);
        // The radios belong to no row, so the page opens the edit itself. The filling_ test keeps
        // RefreshOwn, which also checks and unchecks them, from opening one.
        for (int id : Ids{IDC_LIMITS_SOURCE_MAX, IDC_LIMITS_SOURCE_LIMITS, IDC_LIMITS_SOURCE_ANALOG})
            OnCommand(id, platform::ui::Notify::Clicked, [this] {
                if (!filling_) StartEditing();
            });
    } else {
        for (int id : Ids{IDC_L_MAX_TORQUE,
                          IDC_LIMITS_MAX_TORQUE,
                          IDC_U_MAX_TORQUE,
                          IDC_L_POSITIVE_TORQUE,
                          IDC_LIMITS_POSITIVE_TORQUE,
                          IDC_U_POSITIVE_TORQUE,
                          IDC_L_NEGATIVE_TORQUE,
                          IDC_LIMITS_NEGATIVE_TORQUE,
                          IDC_U_NEGATIVE_TORQUE,
                          IDC_L_ANALOG_TORQUE,
                          IDC_LIMITS_ANALOG_TORQUE,
                          IDC_U_ANALOG_TORQUE,
                          IDC_L_ACTUAL_POSITIVE,
                          IDC_LIMITS_ACTUAL_POSITIVE,
                          IDC_U_ACTUAL_POSITIVE,
                          IDC_L_ACTUAL_NEGATIVE,
                          IDC_LIMITS_ACTUAL_NEGATIVE,
                          IDC_U_ACTUAL_NEGATIVE,
                          IDC_L_REQUESTED,
                          IDC_LIMITS_REQUESTED_TORQUE,
                          IDC_U_REQUESTED,
                          IDC_LIMITS_SOURCE_MAX,
                          IDC_LIMITS_SOURCE_LIMITS,
                          IDC_LIMITS_SOURCE_ANALOG,
                          IDC_LIMITS_SOURCES_PICTURE,
                          IDC_LIMITS_ANALOG_PICTURE})
            ShowItem(id, false);
        // A source chosen by the user: the fields it needs, and the limit as it stands for it. (The
        // page takes the list's changes itself, the edit state first.)
        OnCommand(IDC_LIMITS_SELECTOR, platform::ui::Notify::SelChanged, [this] {
            if (filling_) return;
            // Comes first: once editing has begun RefreshOwn returns early, so a refresh cannot
            // put the drive's old selector limit back over the choice.
            StartEditing();
            // With no valid list entry the fields stay as they are.
            if (const std::optional<uint32_t> chosen = ChosenClassicSelector()) {
                // ApplySelectorLabels empties the limit field and ShowClassicLimit fills it again.
                // Without the flag both changes would reach the limit field's change handler and
                // count as typing.
                filling_ = true;
                // Has to run before ShowClassicLimit, because it clears the limit that the latter
                // then writes.
                ApplySelectorLabels(*chosen);
                ShowClassicLimit(*chosen);
                filling_ = false;
            }
        });
        // The limit field has no row either, so its edit state is handled here. An empty choice
        // never equals 2, so the text is copied only when the analog input is chosen.
        OnCommand(IDC_LIMITS_TORQUE_LIMIT, platform::ui::Notify::Changed, [this] {
            if (filling_) return;
            StartEditing();
            // Both ends of the analog input stand for the limit being typed.
            if (ChosenClassicSelector() == 2u)
                SetItemText(IDC_LIMITS_MIN_TORQUE, GetItemText(IDC_LIMITS_TORQUE_LIMIT));
        });
    }
    // The same flag left out the I2T rows in LimitsBindings, so these controls would have no
    // values to show. The move comes after the hiding and closes the gap.
    if (integrated_) {
        for (int id : Ids{IDC_LIMITS_I2T_GROUP, IDC_L_I2T_TIME, IDC_LIMITS_I2T_TIME, IDC_U_I2T_TIME,
                          IDC_L_I2T_THRESHOLD, IDC_LIMITS_I2T_THRESHOLD, IDC_U_I2T_THRESHOLD, IDC_L_I2T_USER,
                          IDC_LIMITS_I2T_USER_MAX, IDC_U_I2T_USER, IDC_L_I2T_DRIVE, IDC_LIMITS_I2T_DRIVE_MAX,
                          IDC_U_I2T_DRIVE})
            ShowItem(id, false);
        MoveUpIntoTheI2tSection();
    }
    SetItemText(IDC_LIMITS_TORQUE_GROUP, qd.Identity().linearMotor ? "Force limit" : "Torque limit");
    SetItemText(IDC_L_ACTUAL_LIMIT, qd.Identity().linearMotor ? "Max force:" : "Actual torque limit:");
    monitor_.Init(*this, qd);
    // The handlers are set after monitor_.Init, and its controls start an edit like the page's
    // own. ApplyModeRule follows each change of the update mode by the user.
    OnCommand(IDC_TM_UPDATE, platform::ui::Notify::SelChanged, [this] {
        if (filling_) return;
        StartEditing();
        monitor_.ApplyModeRule(*this);
    });
    for (int id : Ids{IDC_TM_TIME, IDC_TM_SYNC})
        OnCommand(id, platform::ui::Notify::Changed, [this] {
            if (!filling_) StartEditing();
        });
    // The rows' units are the kit's; the classic layout's limit fields are the page's own.
    for (int id : Ids{IDC_U_TORQUE_LIMIT, IDC_U_MIN_TORQUE}) SetItemText(id, qd.Units().SelectedLabel(3));
    return true;
}

void CPP_Limits::MoveUpIntoTheI2tSection() {
    // The window sections below the I2T one, in its column, take its place (size and order kept).
    std::optional<DluRect> i2t, below;
    // The rectangles come from the control list, in dialog units, so the move does not depend on
    // where the windows stand at the moment.
    for (const platform::ui::ControlSpec& spec : Controls()) {
        if (!spec.rect) continue;
        if (spec.id == IDC_LIMITS_I2T_GROUP) i2t = spec.rect;
        if (spec.id == IDC_L_VW_GROUP) below = spec.rect;
    }
    // Nothing moves unless both groups have a rectangle and the window section really lies lower,
    // so the shift is always upwards.
    if (!i2t || !below || below->y <= i2t->y) return;
    // The groups start at 178 and 252, a shift of 74 dialog units. It is converted to pixels once,
    // so each control moves by the same amount and rounding cannot change the spacing.
    const int dy = Wx()->ConvertDialogToPixels(wxPoint(0, below->y - i2t->y)).y;
    for (const platform::ui::ControlSpec& spec : Controls()) {
        // Takes what starts at y = 252 or lower and left of 7 + 250 = 257. The velocity threshold
        // section at x = 262 is in the other column and stays.
        if (!spec.rect || spec.rect->y < below->y || spec.rect->x >= i2t->x + i2t->cx) continue;
        if (wxWindow* item = Item(spec.id)) item->Move(item->GetPosition() - wxPoint(0, dy));
    }
}

// A variable without a row gives kCellNonexistent, so callers that test for kCellValid need no
// separate check for rows this drive or layout does not have.
engine::CCellHolder::Reading CPP_Limits::Held(const std::string& variable) const {
    const std::optional<size_t> row = RowOf(variable);
    return row ? Reading(*row) : engine::CCellHolder::Reading{0, drive::kCellNonexistent};
}

int CPP_Limits::GroupOfRow(size_t row) const {
    // The velocity threshold's two go into a second group after a full first one.
    const std::string& variable = Bindings()[row].variable;
    if (variable != "ThresholdVelocity" && variable != "ThresholdVelocityTimeOut") return 0;
    // Counts up to ThresholdVelocity for both variables, so value and time land in the same group.
    // If that row is missing, the count is 0 and the group is 0.
    const std::optional<size_t> threshold = RowOf("ThresholdVelocity");
    size_t before = 0;
    for (size_t i = 0; i < threshold.value_or(0); ++i)
        if (Present(i)) ++before;
    // A compact drive with an analog input and all variables present has 27 rows before it, so the
    // answer is group 1. Without the four I2T rows there are 23, which is not above the limit, and
    // all stay in group 0.
    return before > kFirstGroupCells ? 1 : 0;
}

// Adds four slots behind the caller's, lets the base class read the whole list at once, copies the
// extra results to the sheet and cuts them off again. The caller gets back as many slots as it
// passed in.
void CPP_Limits::ReadValues(std::vector<ReadSlot>& slots) {
    // The analog input's settings are the sheet's cells: read with the page's.
    const size_t own = slots.size();
    // The results are stored in the sheet, so without one there is nowhere to put them and the
    // cells are not asked for.
    const bool analog = analogKind_ != 0 && SetupSheet() != nullptr;
    if (analog)
        for (const char* name : kAnalogCells) slots.push_back({name});
    CSetupPage::ReadValues(slots);
    if (analog)
        for (size_t i = 0; i < 4; ++i) {
            // Counted from own, since the caller's slots come first. This relies on the base class
            // leaving the order of the slots as it is.
            const ReadSlot& cell = slots[own + i];
            // The status is stored with the value, so a failed read makes the cell invalid and
            // ShowAnalogPicture does not draw from it.
            SetupSheet()->SharedCell(i).Set(cell.value, drive::ReadStatus(cell.result));
        }
    // The caller knows nothing of the four added slots and must not find them in its list.
    slots.resize(own);
}

void CPP_Limits::OnValuesShown() {
    RefreshOwn();
    ShowAnalogPicture();
}

void CPP_Limits::ShowAnalogPicture() {
    CPS_DriveSetup* sheet = SetupSheet();
    if (!compact_ || analogKind_ == 0 || sheet == nullptr) return;
    // All four cells must be valid, although the choice uses three. Until then the picture stays
    // as it was, so it is never chosen from a partly read set.
    for (size_t i = 0; i < 4; ++i)
        if (!sheet->SharedCell(i).IsValid()) return;
    ShowPagePicture(*this, IDC_LIMITS_ANALOG_PICTURE,
                    AnalogReferencePicture(sheet->SharedCell(0).Value(), sheet->SharedCell(1).Value(),
                                           sheet->SharedCell(2).Value()),
                    kPictureBackdrop);
}

bool CPP_Limits::OnSetActive() {
    if (!CSetupPage::OnSetActive()) return false;
    // The timer test keeps a second activation from starting it again. The monitor is refreshed at
    // once because the first tick comes only after 1000 ms.
    if (monitor_.Active() && !HasTimer(kMonitorTimer)) {
        SetTimer(kMonitorTimer, kMonitorMs);
        // The monitor's time and sync fields start an edit when they change, so its refresh runs
        // with filling_ set here and in OnTimer.
        filling_ = true;
        monitor_.Refresh(*this, Drive(), false);
        filling_ = false;
    }
    return true;
}

// The timer stops only after the base class has agreed to leave. If it refuses, the page stays
// active and the monitor keeps running.
bool CPP_Limits::OnKillActive() {
    if (!CSetupPage::OnKillActive()) return false;
    KillTimer(kMonitorTimer);
    return true;
}

void CPP_Limits::OnDestroy() {
    // Covers a page destroyed without OnKillActive having stopped the timer, and runs before the
    // base class takes the page down.
    KillTimer(kMonitorTimer);
    CSetupPage::OnDestroy();
}

void CPP_Limits::OnTimer(unsigned id) {
    if (id == kMonitorTimer) {
        // A tick during an edit, or while the values settle after a write, is dropped and not made
        // up for. Only the refresh timer counts skipTicks_ down.
        if (!Editing() && skipTicks_ == 0) {
            filling_ = true;
            monitor_.Refresh(*this, Drive(), false);
            filling_ = false;
        }
        return;
    }
    // After a write the drive's values settle: two ticks show nothing.
    if (id == kRefreshTimer && skipTicks_ > 0) {
        // Each skipped tick lasts 400 ms, so two hold the display for about 800 ms. Returning here
        // keeps the base class from refreshing the rows.
        --skipTicks_;
        return;
    }
    CSetupPage::OnTimer(id);
}

void CPP_Limits::OnRefresh() {
    RefreshOwn();
}

void CPP_Limits::RefreshOwn() {
    // The user's unsaved choice and limit would be overwritten by the drive's values otherwise.
    if (!IsCreated() || Editing()) return;
    if (!compact_) {
        // Without a selector row the status is kCellNotRead, so the block below is passed over and
        // the limit fields keep their state.
        const std::optional<size_t> row = RowOf(kSelector);
        const auto selector = row ? Reading(*row) : engine::CCellHolder::Reading{0, drive::kCellNotRead};
        filling_ = true;
        if (selector.status == drive::kCellValid) {
            // A selector the refresh brings (the drive's, or the user's once written) sets the
            // fields it needs.
            if (labelsOf_ != static_cast<int64_t>(selector.value)) ApplySelectorLabels(selector.value);
            // Runs on each refresh, not just when the selector changes, so a new limit from the
            // drive shows under the same source. ApplySelectorLabels is left to changes because it
            // empties the fields.
            ShowClassicLimit(selector.value);
        }
        const std::optional<size_t> level = RowOf(kAnalogMaxLevel);
        const auto settings = Held("AIVSettings");
        // The lower end of the range has no variable of its own. It is worked out from the
        // settings and the top level, and both must be valid.
        if (level && analogKind_ != 0 && settings.status == drive::kCellValid) {
            const auto max = Reading(*level);
            if (max.status == drive::kCellValid)
                drive::ui::RefreshText(*this, IDC_LIMITS_MIN_ANALOG,
                                       MinimumAnalogText(settings.value, max.value));
        }
        filling_ = false;
        return;
    }
    const auto selector = Held(kSelector);
    if (selector.status != drive::kCellValid) return;
    // Any value other than 1 or 2 selects the maximum torque radio. ChosenSelector is the way back
    // and gives 0 for that radio.
    const int radio = selector.value == 1   ? IDC_LIMITS_SOURCE_LIMITS
                      : selector.value == 2 ? IDC_LIMITS_SOURCE_ANALOG
                                            : IDC_LIMITS_SOURCE_MAX;
    filling_ = true;
    // Only a radio whose state differs is touched, so a steady selector causes no needless changes
    // on each refresh.
    for (int id : Ids{IDC_LIMITS_SOURCE_MAX, IDC_LIMITS_SOURCE_LIMITS, IDC_LIMITS_SOURCE_ANALOG})
        if (IsItemChecked(id) != (id == radio ? 1 : 0)) CheckItem(id, id == radio ? 1 : 0);
    filling_ = false;
}

void CPP_Limits::ApplySelectorLabels(uint32_t selector) {
    // Remembers the selector the fields stand for, so RefreshOwn repeats this work only when
    // another value arrives.
    labelsOf_ = selector;
    const std::string unit = Drive().Units().SelectedLabel(3);
    SetItemText(IDC_U_ACTUAL_LIMIT, unit);
    if (compact_) return;
    // Puts back the text that selector 2 replaces, so going from 2 to another source does not
    // leave the old wording.
    SetItemText(IDC_LIMITS_TORQUE_LIMIT_LABEL, "Torque limit:");
    SetItemText(IDC_U_TORQUE_LIMIT, unit);
    SetItemText(IDC_U_MIN_TORQUE, unit);
    const Ids analog{IDC_LIMITS_MAX_ANALOG, IDC_L_MAX_ANALOG_V, IDC_L_MAX_ANALOG,
                     IDC_LIMITS_MIN_ANALOG, IDC_L_MIN_ANALOG,   IDC_L_MIN_ANALOG_V,
                     IDC_LIMITS_MIN_TORQUE, IDC_U_MIN_TORQUE,   IDC_L_MIN_CORRESPONDS,
                     IDC_LIMITS_DEAD_BAND,  IDC_L_DEAD_BAND,    IDC_U_DEAD_BAND};
    // The fields are disabled first and then enabled by source, so the result does not depend on
    // which selector was applied before.
    for (int id : analog) EnableItem(id, false);
    for (int id : Ids{IDC_LIMITS_TORQUE_LIMIT, IDC_U_TORQUE_LIMIT, IDC_L_TORQUE_LIMIT}) EnableItem(id, false);
    // The dead band keeps the drive's value while it does not count: a field left empty would be
    // named as not written after every write.
    for (int id : Ids{IDC_LIMITS_TORQUE_LIMIT, IDC_LIMITS_MIN_TORQUE}) SetItemText(id, "");
    // Source 0 has no limit to type: the fields stay disabled and empty, and ShowClassicLimit also
    // gives an empty text for it.
    if (selector == 0) return;
    EnableItem(IDC_LIMITS_TORQUE_LIMIT, true);
    EnableItem(IDC_U_TORQUE_LIMIT, true);
    if (selector == 1) {
        EnableItem(IDC_L_TORQUE_LIMIT, true);
        SetItemText(IDC_LIMITS_MAX_ANALOG, "");
    } else if (selector == 2) {
        // The typed limit now stands for the input's upper end, so its label is worded to follow
        // the "Max analog in" line above it.
        SetItemText(IDC_LIMITS_TORQUE_LIMIT_LABEL, "correspond to abs torque limit of:");
        EnableItem(IDC_L_TORQUE_LIMIT, true);
        for (int id : analog) EnableItem(id, true);
    }
}

void CPP_Limits::ShowClassicLimit(uint32_t selector) {
    // Selector 1 takes MaxTorque and 2 takes AITMaxValue. Any other value has no limit cell and
    // leads to an empty text.
    const char* limit = selector == 1 ? "MaxTorque" : selector == 2 ? "AITMaxValue" : nullptr;
    std::string text;
    if (limit != nullptr) {
        const auto reading = Held(limit);
        // An invalid reading leaves both fields as they are instead of blanking them, so one
        // failed read does not wipe the limit from the page.
        if (reading.status != drive::kCellValid) return;
        // Uses the same index 3 as the SelectedLabel calls for the unit texts, so number and unit
        // belong together.
        Drive().Units().ToUserUnits(3, reading.value, &text, false);
    }
    drive::ui::RefreshText(*this, IDC_LIMITS_TORQUE_LIMIT, text);
    // The input's other end stands for the same limit.
    drive::ui::RefreshText(*this, IDC_LIMITS_MIN_TORQUE, selector == 2 ? text : std::string());
}

// Reads the radios directly and so gives the user's choice, also before it is written. With none
// checked the answer is 0, the same as for the maximum torque.
uint32_t CPP_Limits::ChosenSelector() const {
    if (IsItemChecked(IDC_LIMITS_SOURCE_LIMITS) == 1) return 1;
    if (IsItemChecked(IDC_LIMITS_SOURCE_ANALOG) == 1) return 2;
    return 0;
}

// Gives no value when the selector has no row, the list does not exist, nothing is selected or the
// index lies beyond the choices. Callers must treat that as no choice, not as source 0.
std::optional<uint32_t> CPP_Limits::ChosenClassicSelector() const {
    const std::optional<size_t> row = RowOf(kSelector);
    const auto* combo = ItemAs<wxComboBox>(IDC_LIMITS_SELECTOR);
    if (!row || combo == nullptr) return std::nullopt;
    // wxWidgets reports an empty selection as -1, so the sign is tested before the index is
    // converted to size_t.
    const int index = combo->GetSelection();
    const auto& choices = Bindings()[*row].choices;
    if (index < 0 || static_cast<size_t>(index) >= choices.size()) return std::nullopt;
    // Returns the drive's value stored with the entry, not its place in the list, so the list may
    // be in any order.
    return choices[static_cast<size_t>(index)].second;
}

}  // namespace setup
