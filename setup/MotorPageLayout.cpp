// The classic motor page laid out: its template, the servo and device layouts, rotary or linear,
// brake, temperature sensor and the current loop shown.
#include "setup/MotorPage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/window.h>

#include "controls/ComboBoxSearch.h"
#include "controls/StaticColor.h"
#include "drive/Guid.h"
#include "drive/MotorDatabase.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "foundation/XmlAttribute.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"
#include "setup/DriveSetupSheet.h"
#include "setup/MotorPageHelpers.h"
#include "setup/MotorPageLayout.h"
#include "setup/MotorValues.h"
#include "setup/MotorWriteSupport.h"
#include "setup/PagePicture.h"

namespace setup {

using platform::ui::ControlKind;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace st = platform::ui::style;
using Ids = std::initializer_list<int>;

using namespace motor_page;

namespace motor_page {

// Builds the one template used for every drive. It takes no drive, so it holds the stepper and the
// servo controls together, partly at the same coordinates, with the servo ones hidden.
// OnInitDialog then shows and hides by id through the layout functions, so a control added here
// over another one needs a matching entry there.
std::vector<platform::ui::ControlSpec> MotorControls() {
    // Three columns: the motor; the current loop and currents (stepper) or the temperature and the
    // brake (servo) over the same place; the sensor and the drive.
    constexpr int kB = 187, kC = 369;
    std::vector<platform::ui::ControlSpec> s;
    // Adds a label, an edit and, when unit is not 0, a unit text. The label is 8 high and sits 2
    // lower than the 12 high edit, which centres it on the edit. With the default widths and x 14
    // the edit runs from 82 to 134 and the unit starts at 138.
    auto row = [&s](int x, int y, int label, const char* text, int edit, int unit, const char* unitText,
                    unsigned editStyle = st::ReadOnly, int labelWidth = 66, int editWidth = 52) {
        s.emplace_back(label, ControlKind::Static, text, 0, DluRect{x, y + 2, labelWidth, 8});
        s.emplace_back(edit, ControlKind::Edit, "", editStyle, DluRect{x + labelWidth + 2, y, editWidth, 12});
        if (unit != 0)
            s.emplace_back(unit, ControlKind::Static, unitText, 0,
                           DluRect{x + labelWidth + editWidth + 6, y + 2, 30, 8});
    };
    // The motor.
    s.emplace_back(IDC_L_MOTOR_GROUP, ControlKind::GroupBox, "Motor", 0, DluRect{7, 4, 174, 262});
    s.emplace_back(IDC_L_MOTOR, ControlKind::Static, "Motor:", 0, DluRect{14, 18, 24, 8});
    // Never shown: OnInitDialog takes its position and width for the searching motor list, so
    // moving the list means moving this rectangle.
    s.emplace_back(IDC_L_MOTOR_PLACE, ControlKind::Static, "", st::Hidden, DluRect{40, 16, 110, 14});
    s.emplace_back(IDC_MOTOR_SELECT, ControlKind::Button, "...", 0, DluRect{152, 15, 22, 15});
    // These two rows have no unit, which leaves room for a 106 wide edit, from 70 to 176.
    row(14, 34, IDC_L_MODEL, "Model:", IDC_MOTOR_MODEL, 0, "", st::ReadOnly, 54, 106);
    row(14, 49, IDC_L_MANUFACTURER, "Manufacturer:", IDC_MOTOR_MANUFACTURER, 0, "", st::ReadOnly, 54, 106);
    row(14, 64, IDC_L_MOTION, "Motion type:", IDC_MOTOR_MOTION_TYPE, 0, "", st::ReadOnly);
    row(14, 82, IDC_L_INERTIA, "Inertia:", IDC_MOTOR_INERTIA, IDC_U_INERTIA, "g cm\xC2\xB2");
    row(14, 97, IDC_L_INDUCTANCE, "Inductance:", IDC_MOTOR_INDUCTANCE, IDC_U_INDUCTANCE, "mH");
    row(14, 112, IDC_L_RESISTANCE, "Resistance:", IDC_MOTOR_RESISTANCE, IDC_U_RESISTANCE, "ohm");
    // Stepper motors.
    row(14, 130, IDC_L_RATED_CURRENT, "Rated current:", IDC_MOTOR_RATED_CURRENT, IDC_U_RATED_CURRENT, "A");
    row(14, 145, IDC_L_HOLD_TORQUE, "Hold torque:", IDC_MOTOR_HOLD_TORQUE, IDC_U_HOLD_TORQUE, "Nm");
    row(14, 160, IDC_L_DETENT_TORQUE, "Detent torque:", IDC_MOTOR_DETENT_TORQUE, IDC_U_DETENT_TORQUE, "Nm");
    // Servo motors (over the stepper rows).
    const unsigned hidden = st::ReadOnly | st::Hidden;
    // The style passed to row() reaches just the edit, so the loop hides the label and the unit as
    // well. It goes back over the last three entries, or two without a unit, and therefore relies
    // on row() adding exactly that many. A further control in row() would need these counts
    // changed.
    auto servoRow = [&](int y, int label, const char* text, int edit, int unit, const char* unitText) {
        row(14, y, label, text, edit, unit, unitText, hidden);
        for (size_t i = s.size() - (unit != 0 ? 3 : 2); i < s.size(); ++i) s[i].style |= st::Hidden;
    };
    // This row and the next two lie on the stepper rows at y 130, 145 and 160. The two sets must
    // not be visible together, and ApplyServoLayout swaps them.
    servoRow(130, IDC_L_POLES, "Poles:", IDC_MOTOR_POLES, IDC_U_POLES, "poles");
    servoRow(145, IDC_L_STALL, "Stall current:", IDC_MOTOR_STALL_CURRENT, IDC_U_STALL, "A");
    servoRow(160, IDC_L_PEAK, "Peak current:", IDC_MOTOR_PEAK_CURRENT, IDC_U_PEAK, "A");
    servoRow(175, IDC_L_TORQUE_CONSTANT, "Torque constant:", IDC_MOTOR_TORQUE_CONSTANT, IDC_U_TORQUE_CONSTANT,
             "Nm/A");
    servoRow(190, IDC_L_COGGING, "Cogging torque:", IDC_MOTOR_COGGING, IDC_U_COGGING, "Nm");
    servoRow(205, IDC_L_RATED_SPEED, "Rated speed:", IDC_MOTOR_RATED_SPEED, IDC_U_RATED_SPEED, "RPM");
    // ApplyServoLayout leaves this row hidden, since it has a meaning for linear motors alone;
    // SetLinear shows it.
    servoRow(220, IDC_L_POLE_PITCH, "Pole pitch:", IDC_MOTOR_POLE_PITCH, 0, "");

    // Stepper: the loop and the currents.
    s.emplace_back(IDC_L_LOOP_GROUP, ControlKind::GroupBox, "Current loop", 0, DluRect{kB - 8, 4, 176, 74});
    // The group style starts the radio group here, and the Microstep radio, which lacks that
    // style, belongs to the same group.
    s.emplace_back(IDC_MOTOR_SERVO_MODE, ControlKind::Radio, "Servo mode", st::Group,
                   DluRect{kB, 20, 64, 10});
    s.emplace_back(IDC_SERVO_PICTURE, ControlKind::Picture, "", 0, DluRect{kB + 70, 14, 64, 22});
    s.emplace_back(IDC_MOTOR_MICROSTEP, ControlKind::Radio, "Microstep", 0, DluRect{kB, 45, 64, 10});
    s.emplace_back(IDC_MICROSTEP_PICTURE, ControlKind::Picture, "", 0, DluRect{kB + 70, 39, 64, 22});
    // More than a text: LeaveRecalculation asks whether this note is shown to decide if the servo
    // mode radio may be enabled again.
    s.emplace_back(IDC_MOTOR_SERVO_NOTE, ControlKind::Static,
                   "(Servo mode not available when motor sensor = none)", st::Hidden,
                   DluRect{kB - 2, 64, 168, 8});
    s.emplace_back(IDC_L_CURRENTS_GROUP, ControlKind::GroupBox, "Currents", 0, DluRect{kB - 8, 82, 176, 100});
    // The spin is a custom control because DrawSpinArrows paints it and turns its clicks into
    // steps. The edit runs from 273 to 301, the arrows from 302 to 311, and the unit starts at
    // 314. A new row also needs its pair in the spins table of OnInitDialog, or its arrows stay
    // blank.
    auto spinRow = [&](int y, int label, const char* text, int edit, int spin, int unit,
                       const char* unitText) {
        s.emplace_back(label, ControlKind::Static, text, 0, DluRect{kB, y + 2, 84, 8});
        s.emplace_back(edit, ControlKind::Edit, "", 0, DluRect{kB + 86, y, 28, 12});
        s.emplace_back(spin, ControlKind::Custom, "", 0, DluRect{kB + 115, y, 9, 12});
        s.emplace_back(unit, ControlKind::Static, unitText, 0, DluRect{kB + 127, y + 2, 12, 8});
    };
    spinRow(96, IDC_L_RUN, "Run current:", IDC_MOTOR_RUN_CURRENT, IDC_MOTOR_RUN_SPIN, IDC_U_RUN, "A");
    spinRow(112, IDC_L_LIMITED, "Limited current:", IDC_MOTOR_LIMITED_CURRENT, IDC_MOTOR_LIMITED_SPIN,
            IDC_U_LIMITED, "A");
    spinRow(128, IDC_L_TIME, "Time to limited current:", IDC_MOTOR_LIMITED_TIME, IDC_MOTOR_TIME_SPIN,
            IDC_U_TIME, "ms");
    s.emplace_back(IDC_L_CURRENT_MODE, ControlKind::Static, "Micro step current mode:", 0,
                   DluRect{kB, 148, 92, 8});
    s.emplace_back(IDC_MOTOR_CURRENT_MODE, ControlKind::Combo, "", st::DropList, DluRect{kB, 160, 120, 14});

    // Servo: the temperature and the brake (over the stepper's groups).
    s.emplace_back(IDC_L_TEMPERATURE_GROUP, ControlKind::GroupBox, "Temperature", st::Hidden,
                   DluRect{kB - 8, 4, 176, 78});
    // Every part is added hidden, and the rows are shown separately, since a drive may have some
    // of these values and not others. The unit starts 4 after the edit: with the usual width of 40
    // the edit ends at 321 and the unit begins at 325.
    auto servoSide = [&](int y, int label, const char* text, int edit, int unit, const char* unitText,
                         int editWidth = 40) {
        s.emplace_back(label, ControlKind::Static, text, st::Hidden, DluRect{kB, y + 2, 92, 8});
        s.emplace_back(edit, ControlKind::Edit, "", hidden, DluRect{kB + 94, y, editWidth, 12});
        if (unit != 0)
            s.emplace_back(unit, ControlKind::Static, unitText, st::Hidden,
                           DluRect{kB + 98 + editWidth, y + 2, 24, 8});
    };
    // The degree sign and the C are separate literals on purpose. A hex escape takes in every hex
    // digit that follows, so a C written straight after \xB0 would be read as part of the escape.
    servoSide(18, IDC_L_FAULT_TEMPERATURE, "Motor fault temperature:", IDC_MOTOR_FAULT_TEMPERATURE,
              IDC_U_FAULT_TEMPERATURE,
              "\xC2\xB0"
              "C");
    servoSide(33, IDC_L_SENSOR_FAULT, "Sensor fault temperature:", IDC_MOTOR_SENSOR_FAULT_TEMPERATURE,
              IDC_U_SENSOR_FAULT,
              "\xC2\xB0"
              "C");
    // Without a unit the edit can be 70 wide; it ends at 351, still inside the group's right edge
    // at 355.
    servoSide(48, IDC_L_TEMPERATURE_SENSOR, "Temperature sensor type:", IDC_MOTOR_TEMPERATURE_SENSOR, 0, "",
              70);
    servoSide(63, IDC_L_TEMPERATURE_OHM, "Temp. threshold:", IDC_MOTOR_TEMPERATURE_OHM, IDC_U_TEMPERATURE_OHM,
              "Ohm");
    s.emplace_back(IDC_MOTOR_BRAKE_GROUP, ControlKind::GroupBox, "Brake", st::Hidden,
                   DluRect{kB - 8, 86, 176, 44});
    // The times are sunken statics and not edits, so the user can read them but not type into
    // them. All parts start hidden, and SetBrakeShown shows them together with their group.
    auto brakeRow = [&](int y, int label, const char* text, int value, int unit) {
        s.emplace_back(label, ControlKind::Static, text, st::Hidden, DluRect{kB, y + 2, 92, 8});
        s.emplace_back(value, ControlKind::Static, "", st::Hidden | st::Sunken, DluRect{kB + 94, y, 40, 12});
        s.emplace_back(unit, ControlKind::Static, "ms", st::Hidden, DluRect{kB + 138, y + 2, 20, 8});
    };
    brakeRow(98, IDC_L_BRAKE_RELEASE, "Release time:", IDC_MOTOR_BRAKE_RELEASE, IDC_U_BRAKE_RELEASE);
    brakeRow(113, IDC_L_BRAKE_CLOSE, "Close time:", IDC_MOTOR_BRAKE_CLOSE, IDC_U_BRAKE_CLOSE);

    // The feedback sensor and the position resolution.
    s.emplace_back(IDC_L_FEEDBACK_GROUP, ControlKind::GroupBox, "Feedback sensor", 0,
                   DluRect{kC - 8, 4, 170, 64});
    s.emplace_back(IDC_MOTOR_SENSOR_LABEL, ControlKind::Static, "Sensor:", 0, DluRect{kC, 18, 38, 8});
    // The list and the sunken name below share one place. ApplyDeviceLayout decides by the device
    // type which of them is shown.
    s.emplace_back(IDC_MOTOR_SENSOR, ControlKind::Combo, "", st::DropList, DluRect{kC + 40, 16, 114, 14});
    s.emplace_back(IDC_MOTOR_SENSOR_NAME, ControlKind::Static, "", st::Sunken, DluRect{kC + 40, 16, 114, 12});
    s.emplace_back(IDC_L_RESOLUTION, ControlKind::Static, "Resolution:", 0, DluRect{kC, 34, 38, 8});
    // As wide as the sensor's list: a resolution the list lacks shows as "N (not in the list)".
    s.emplace_back(IDC_MOTOR_RESOLUTION, ControlKind::Combo, "", st::DropList, DluRect{kC + 40, 32, 114, 14});
    // Four counts are taken for each encoder pulse, so an encoder of 500 pulses per revolution has
    // a resolution of 2000 here.
    s.emplace_back(IDC_U_RESOLUTION, ControlKind::Static, "count/rev (pulse/rev x4)", 0,
                   DluRect{kC + 40, 50, 114, 8});
    s.emplace_back(IDC_L_POSITION_RESOLUTION, ControlKind::Static, "Position resolution:", 0,
                   DluRect{kC - 8, 76, 66, 8});
    s.emplace_back(IDC_MOTOR_POSITION_RESOLUTION, ControlKind::Edit, "", 0, DluRect{kC + 60, 74, 46, 12});
    s.emplace_back(IDC_MOTOR_POSITION_UNIT, ControlKind::Static, "inc/rev", 0, DluRect{kC + 109, 76, 54, 8});
    // What the drive can give.
    s.emplace_back(IDC_L_MAXIMA_GROUP, ControlKind::GroupBox, "Drive Absolute Maximum", 0,
                   DluRect{kC - 8, 92, 170, 60});
    // The edits are read-only because these are limits of the drive itself and not settings.
    auto maxRow = [&](int y, int label, const char* text, int edit, int unit, const char* unitText) {
        s.emplace_back(label, ControlKind::Static, text, 0, DluRect{kC, y + 2, 70, 8});
        s.emplace_back(edit, ControlKind::Edit, "", st::ReadOnly, DluRect{kC + 72, y, 44, 12});
        s.emplace_back(unit, ControlKind::Static, unitText, 0, DluRect{kC + 120, y + 2, 30, 8});
    };
    maxRow(104, IDC_L_MAX_RATED, "Max rated current:", IDC_MOTOR_MAX_RATED_CURRENT, IDC_U_MAX_RATED, "A");
    maxRow(119, IDC_L_MAX_PEAK, "Max peak current:", IDC_MOTOR_MAX_PEAK_CURRENT, IDC_U_MAX_PEAK, "A");
    maxRow(134, IDC_L_MAX_VOLTAGE, "Max supply voltage:", IDC_MOTOR_MAX_SUPPLY_VOLTAGE, IDC_U_MAX_VOLTAGE,
           "V");
    // The drive's own settings.
    s.emplace_back(IDC_L_DRIVE_GROUP, ControlKind::GroupBox, "Drive", 0, DluRect{kC - 8, 156, 170, 46});
    // The text is just the starting one: SetMode changes it to "Boost current:" for micro step.
    s.emplace_back(IDC_MOTOR_BOOST_LABEL, ControlKind::Static, "Peak current:", 0, DluRect{kC, 170, 70, 8});
    s.emplace_back(IDC_MOTOR_BOOST_CURRENT, ControlKind::Edit, "", 0, DluRect{kC + 72, 168, 30, 12});
    s.emplace_back(IDC_MOTOR_BOOST_SPIN, ControlKind::Custom, "", 0, DluRect{kC + 103, 168, 9, 12});
    s.emplace_back(IDC_U_BOOST, ControlKind::Static, "A", 0, DluRect{kC + 115, 170, 10, 8});
    // Label and field stay hidden until OnInitDialog finds that the drive has a UserDriveName
    // cell.
    s.emplace_back(IDC_L_DRIVE_NAME, ControlKind::Static, "Drive name:", st::Hidden, DluRect{kC, 186, 70, 8});
    s.emplace_back(IDC_MOTOR_DRIVE_NAME, ControlKind::Edit, "", st::Hidden, DluRect{kC + 72, 184, 82, 12});

    // A motor chosen on a stepper drive: recalculate or not.
    s.emplace_back(IDC_MOTOR_CHANGED_NOTE, ControlKind::Static, "", st::Hidden,
                   DluRect{kB - 8, 212, 354, 20});
    // Both buttons appear in OnEditChanged when a stepper's new motor starts the edit, and
    // LeaveRecalculation hides them again.
    s.emplace_back(IDC_MOTOR_RECALCULATE, ControlKind::Button, "Recalculate...", st::Hidden,
                   DluRect{kB - 8, 238, 70, 15});
    s.emplace_back(IDC_MOTOR_NO_RECALC, ControlKind::Button, "Do not recalc.", st::Hidden,
                   DluRect{kB + 68, 238, 70, 15});
    return s;
}

}  // namespace motor_page

// Turns the template, which starts out as a stepper's, into the servo page. It runs once, from
// OnInitDialog, and only for servo drives, so nothing here turns it back. Rows that depend on the
// motor, such as pole pitch, brake and temperature sensor, are left to their own functions.
void CPP_Motor::ApplyServoLayout() {
    for (int id : Ids{IDC_L_RATED_CURRENT,
                      IDC_MOTOR_RATED_CURRENT,
                      IDC_U_RATED_CURRENT,
                      IDC_L_HOLD_TORQUE,
                      IDC_MOTOR_HOLD_TORQUE,
                      IDC_U_HOLD_TORQUE,
                      IDC_L_DETENT_TORQUE,
                      IDC_MOTOR_DETENT_TORQUE,
                      IDC_U_DETENT_TORQUE,
                      IDC_L_LOOP_GROUP,
                      IDC_MOTOR_SERVO_MODE,
                      IDC_MOTOR_MICROSTEP,
                      IDC_SERVO_PICTURE,
                      IDC_MICROSTEP_PICTURE,
                      IDC_MOTOR_SERVO_NOTE,
                      IDC_L_CURRENTS_GROUP,
                      IDC_L_RUN,
                      IDC_MOTOR_RUN_CURRENT,
                      IDC_MOTOR_RUN_SPIN,
                      IDC_U_RUN,
                      IDC_L_LIMITED,
                      IDC_MOTOR_LIMITED_CURRENT,
                      IDC_MOTOR_LIMITED_SPIN,
                      IDC_U_LIMITED,
                      IDC_L_TIME,
                      IDC_MOTOR_LIMITED_TIME,
                      IDC_MOTOR_TIME_SPIN,
                      IDC_U_TIME,
                      IDC_L_CURRENT_MODE,
                      IDC_MOTOR_CURRENT_MODE})
        ShowItem(id, false);
    for (int id :
         Ids{IDC_L_POLES, IDC_MOTOR_POLES, IDC_U_POLES, IDC_L_STALL, IDC_MOTOR_STALL_CURRENT, IDC_U_STALL,
             IDC_L_PEAK, IDC_MOTOR_PEAK_CURRENT, IDC_U_PEAK, IDC_L_TORQUE_CONSTANT, IDC_MOTOR_TORQUE_CONSTANT,
             IDC_U_TORQUE_CONSTANT, IDC_L_COGGING, IDC_MOTOR_COGGING, IDC_U_COGGING, IDC_L_RATED_SPEED,
             IDC_MOTOR_RATED_SPEED, IDC_U_RATED_SPEED, IDC_L_TEMPERATURE_GROUP})
        ShowItem(id, true);
    // The temperature group shows on every servo drive, but this row needs the cell that
    // OnInitDialog looked for beforehand.
    if (faultTemperature_)
        for (int id : Ids{IDC_L_FAULT_TEMPERATURE, IDC_MOTOR_FAULT_TEMPERATURE, IDC_U_FAULT_TEMPERATURE})
            ShowItem(id, true);
    // SetMode returns at once on a servo drive and never sets this label, so it is set here.
    SetItemText(IDC_MOTOR_BOOST_LABEL, "Peak current:");
}

// Applies the visibility table for the device type, which is fixed when the page is constructed.
// That is why the "Type:" label is only ever set and never put back to "Sensor:".
void CPP_Motor::ApplyDeviceLayout() {
    const MotorPageLayout l = LayoutOfDeviceType(deviceType_);
    EnableItem(IDC_MOTOR_LIST, l.motorChoice);
    ShowItem(IDC_MOTOR_SELECT, l.selectButton);
    ShowItem(IDC_MOTOR_SENSOR, l.sensorList);
    ShowItem(IDC_MOTOR_SENSOR_NAME, l.sensorName);
    for (int id : Ids{IDC_L_RESOLUTION, IDC_MOTOR_RESOLUTION, IDC_U_RESOLUTION}) ShowItem(id, l.resolution);
    if (l.typeLabel) SetItemText(IDC_MOTOR_SENSOR_LABEL, "Type:");
}

void CPP_Motor::SetLinear(bool linear) {
    // The state starts at -1, which equals neither 0 nor 1, so the first call always lays the page
    // out. Later calls with the same motion type return here and leave the texts alone.
    if (linear_ == (linear ? 1 : 0)) return;
    linear_ = linear ? 1 : 0;
    SetItemText(IDC_MOTOR_MOTION_TYPE, linear ? "Linear" : "Rotary");
    SetItemText(IDC_L_INERTIA, linear ? "Mass:" : "Inertia:");
    SetItemText(IDC_U_INERTIA, linear ? "kg" : "g cm\xC2\xB2");
    SetItemText(IDC_L_TORQUE_CONSTANT, linear ? "Force constant:" : "Torque constant:");
    // N/A means newtons per ampere here, the linear counterpart of Nm/A, and not a missing value.
    // These lines change labels and units alone; no value is converted.
    SetItemText(IDC_U_TORQUE_CONSTANT, linear ? "N/A" : "Nm/A");
    SetItemText(IDC_L_COGGING, linear ? "Cogging force:" : "Cogging torque:");
    SetItemText(IDC_U_COGGING, linear ? "N" : "Nm");
    SetItemText(IDC_U_RATED_SPEED, linear ? "m/s" : "RPM");
    SetItemText(IDC_MOTOR_POSITION_UNIT, linear ? "inc/pole pitch" : "inc/rev");
    // A stepper page has no pole pitch row even for a linear motor, because its place belongs to
    // the servo layout.
    const bool pitch = linear && servo_;
    ShowItem(IDC_L_POLE_PITCH, pitch);
    ShowItem(IDC_MOTOR_POLE_PITCH, pitch);
}

void CPP_Motor::SetBrakeShown(bool shown) {
    if (brakeShown_ == (shown ? 1 : 0)) return;
    // The state is recorded on a stepper drive too, although its brake items stay hidden whatever
    // is asked for.
    brakeShown_ = shown ? 1 : 0;
    for (int id : Ids{IDC_MOTOR_BRAKE_GROUP, IDC_L_BRAKE_RELEASE, IDC_MOTOR_BRAKE_RELEASE,
                      IDC_U_BRAKE_RELEASE, IDC_L_BRAKE_CLOSE, IDC_MOTOR_BRAKE_CLOSE, IDC_U_BRAKE_CLOSE})
        ShowItem(id, shown && servo_);
}

void CPP_Motor::SetTemperatureLayout(int layout) {
    if (temperatureLayout_ == layout) return;
    temperatureLayout_ = layout;
    // Layout 0 shows neither row, 1 the sensor type, and 2 the type with the threshold in ohms.
    // Without the cell behind temperatureData_, or on a stepper drive, both rows stay hidden for
    // every layout.
    const bool type = servo_ && temperatureData_ && layout >= 1;
    const bool ohm = servo_ && temperatureData_ && layout == 2;
    for (int id : Ids{IDC_L_TEMPERATURE_SENSOR, IDC_MOTOR_TEMPERATURE_SENSOR}) ShowItem(id, type);
    for (int id : Ids{IDC_L_TEMPERATURE_OHM, IDC_MOTOR_TEMPERATURE_OHM, IDC_U_TEMPERATURE_OHM})
        ShowItem(id, ohm);
}

// Shows a stepper's loop in the radios and opens or closes the controls that go with it. The page
// calls it with byUser false to show a state; a click passes true and also starts an edit. The
// current fields open only for micro step with no recalculation choice pending, so a mode shown
// during that choice does not unlock them.
void CPP_Motor::SetMode(bool servoMode, bool byUser) {
    if (radioGuard_ || servo_) return;
    if (byUser && filling_) return;
    // Setting the radios may call back into this method; the guard makes such a nested call return
    // at once.
    radioGuard_ = true;
    CheckItem(IDC_MOTOR_SERVO_MODE, servoMode ? 1 : 0);
    CheckItem(IDC_MOTOR_MICROSTEP, servoMode ? 0 : 1);
    // Micro step holds its currents; servo mode takes them from the loop.
    for (int id :
         Ids{IDC_MOTOR_RUN_CURRENT, IDC_MOTOR_RUN_SPIN, IDC_MOTOR_LIMITED_CURRENT, IDC_MOTOR_LIMITED_SPIN,
             IDC_MOTOR_LIMITED_TIME, IDC_MOTOR_TIME_SPIN, IDC_MOTOR_CURRENT_MODE})
        EnableItem(id, !servoMode && !recalculation_);
    SetItemText(IDC_MOTOR_BOOST_LABEL, servoMode ? "Peak current:" : "Boost current:");
    shownMode_ = servoMode ? 1 : 0;
    radioGuard_ = false;
    // Comes last, so the radios, labels and shownMode_ already agree when the edit starts and the
    // guard is down again. The false says that no motor was chosen, so no recalculation is
    // offered.
    if (byUser) EnterModified(false);
}

}  // namespace setup
