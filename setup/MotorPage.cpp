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
#include "setup/MotorValues.h"
#include "setup/MotorWriteSupport.h"
#include "setup/PagePicture.h"

namespace setup {

using platform::ui::ControlKind;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace st = platform::ui::style;

namespace {

using Ids = std::initializer_list<int>;

// Labels, units, groups and pictures: numbers of the page's own.
enum : int {
    IDC_L_MOTOR_GROUP = 3600,
    IDC_L_MOTOR,
    IDC_L_MOTOR_PLACE,
    IDC_L_MODEL,
    IDC_L_MANUFACTURER,
    IDC_L_MOTION,
    IDC_L_INERTIA,
    IDC_U_INERTIA,
    IDC_L_INDUCTANCE,
    IDC_U_INDUCTANCE,
    IDC_L_RESISTANCE,
    IDC_U_RESISTANCE,
    IDC_L_RATED_CURRENT,
    IDC_U_RATED_CURRENT,
    IDC_L_HOLD_TORQUE,
    IDC_U_HOLD_TORQUE,
    IDC_L_DETENT_TORQUE,
    IDC_U_DETENT_TORQUE,
    IDC_L_POLES,
    IDC_U_POLES,
    IDC_L_STALL,
    IDC_U_STALL,
    IDC_L_PEAK,
    IDC_U_PEAK,
    IDC_L_TORQUE_CONSTANT,
    IDC_U_TORQUE_CONSTANT,
    IDC_L_COGGING,
    IDC_U_COGGING,
    IDC_L_RATED_SPEED,
    IDC_U_RATED_SPEED,
    IDC_L_POLE_PITCH,
    IDC_L_LOOP_GROUP,
    IDC_SERVO_PICTURE,
    IDC_MICROSTEP_PICTURE,
    IDC_L_CURRENTS_GROUP,
    IDC_U_BOOST,
    IDC_L_RUN,
    IDC_U_RUN,
    IDC_L_LIMITED,
    IDC_U_LIMITED,
    IDC_L_TIME,
    IDC_U_TIME,
    IDC_L_CURRENT_MODE,
    IDC_L_TEMPERATURE_GROUP,
    IDC_L_FAULT_TEMPERATURE,
    IDC_U_FAULT_TEMPERATURE,
    IDC_L_SENSOR_FAULT,
    IDC_U_SENSOR_FAULT,
    IDC_L_TEMPERATURE_SENSOR,
    IDC_L_TEMPERATURE_OHM,
    IDC_U_TEMPERATURE_OHM,
    IDC_L_BRAKE_RELEASE,
    IDC_U_BRAKE_RELEASE,
    IDC_L_BRAKE_CLOSE,
    IDC_U_BRAKE_CLOSE,
    IDC_L_FEEDBACK_GROUP,
    IDC_L_RESOLUTION,
    IDC_U_RESOLUTION,
    IDC_L_POSITION_RESOLUTION,
    IDC_L_MAXIMA_GROUP,
    IDC_L_MAX_RATED,
    IDC_U_MAX_RATED,
    IDC_L_MAX_PEAK,
    IDC_U_MAX_PEAK,
    IDC_L_MAX_VOLTAGE,
    IDC_U_MAX_VOLTAGE,
    IDC_L_DRIVE_GROUP,
    IDC_L_DRIVE_NAME,
};

constexpr int kIconServo = 322;
constexpr int kIconMicrostep = 323;

std::vector<platform::ui::ControlSpec> MotorControls() {
    // Three columns: the motor; the current loop and currents (stepper) or the temperature and the
    // brake (servo) over the same place; the sensor and the drive.
    constexpr int kB = 187, kC = 369;
    std::vector<platform::ui::ControlSpec> s;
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
    s.emplace_back(IDC_L_MOTOR_PLACE, ControlKind::Static, "", st::Hidden, DluRect{40, 16, 110, 14});
    s.emplace_back(IDC_MOTOR_SELECT, ControlKind::Button, "...", 0, DluRect{152, 15, 22, 15});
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
    auto servoRow = [&](int y, int label, const char* text, int edit, int unit, const char* unitText) {
        row(14, y, label, text, edit, unit, unitText, hidden);
        for (size_t i = s.size() - (unit != 0 ? 3 : 2); i < s.size(); ++i) s[i].style |= st::Hidden;
    };
    servoRow(130, IDC_L_POLES, "Poles:", IDC_MOTOR_POLES, IDC_U_POLES, "poles");
    servoRow(145, IDC_L_STALL, "Stall current:", IDC_MOTOR_STALL_CURRENT, IDC_U_STALL, "A");
    servoRow(160, IDC_L_PEAK, "Peak current:", IDC_MOTOR_PEAK_CURRENT, IDC_U_PEAK, "A");
    servoRow(175, IDC_L_TORQUE_CONSTANT, "Torque constant:", IDC_MOTOR_TORQUE_CONSTANT, IDC_U_TORQUE_CONSTANT,
             "Nm/A");
    servoRow(190, IDC_L_COGGING, "Cogging torque:", IDC_MOTOR_COGGING, IDC_U_COGGING, "Nm");
    servoRow(205, IDC_L_RATED_SPEED, "Rated speed:", IDC_MOTOR_RATED_SPEED, IDC_U_RATED_SPEED, "RPM");
    servoRow(220, IDC_L_POLE_PITCH, "Pole pitch:", IDC_MOTOR_POLE_PITCH, 0, "");

    // Stepper: the loop and the currents.
    s.emplace_back(IDC_L_LOOP_GROUP, ControlKind::GroupBox, "Current loop", 0, DluRect{kB - 8, 4, 176, 74});
    s.emplace_back(IDC_MOTOR_SERVO_MODE, ControlKind::Radio, "Servo mode", st::Group,
                   DluRect{kB, 20, 64, 10});
    s.emplace_back(IDC_SERVO_PICTURE, ControlKind::Picture, "", 0, DluRect{kB + 70, 14, 64, 22});
    s.emplace_back(IDC_MOTOR_MICROSTEP, ControlKind::Radio, "Microstep", 0, DluRect{kB, 45, 64, 10});
    s.emplace_back(IDC_MICROSTEP_PICTURE, ControlKind::Picture, "", 0, DluRect{kB + 70, 39, 64, 22});
    s.emplace_back(IDC_MOTOR_SERVO_NOTE, ControlKind::Static,
                   "(Servo mode not available when motor sensor = none)", st::Hidden,
                   DluRect{kB - 2, 64, 168, 8});
    s.emplace_back(IDC_L_CURRENTS_GROUP, ControlKind::GroupBox, "Currents", 0, DluRect{kB - 8, 82, 176, 100});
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
    auto servoSide = [&](int y, int label, const char* text, int edit, int unit, const char* unitText,
                         int editWidth = 40) {
        s.emplace_back(label, ControlKind::Static, text, st::Hidden, DluRect{kB, y + 2, 92, 8});
        s.emplace_back(edit, ControlKind::Edit, "", hidden, DluRect{kB + 94, y, editWidth, 12});
        if (unit != 0)
            s.emplace_back(unit, ControlKind::Static, unitText, st::Hidden,
                           DluRect{kB + 98 + editWidth, y + 2, 24, 8});
    };
    servoSide(18, IDC_L_FAULT_TEMPERATURE, "Motor fault temperature:", IDC_MOTOR_FAULT_TEMPERATURE,
              IDC_U_FAULT_TEMPERATURE,
              "\xC2\xB0"
              "C");
    servoSide(33, IDC_L_SENSOR_FAULT, "Sensor fault temperature:", IDC_MOTOR_SENSOR_FAULT_TEMPERATURE,
              IDC_U_SENSOR_FAULT,
              "\xC2\xB0"
              "C");
    servoSide(48, IDC_L_TEMPERATURE_SENSOR, "Temperature sensor type:", IDC_MOTOR_TEMPERATURE_SENSOR, 0, "",
              70);
    servoSide(63, IDC_L_TEMPERATURE_OHM, "Temp. threshold:", IDC_MOTOR_TEMPERATURE_OHM, IDC_U_TEMPERATURE_OHM,
              "Ohm");
    s.emplace_back(IDC_MOTOR_BRAKE_GROUP, ControlKind::GroupBox, "Brake", st::Hidden,
                   DluRect{kB - 8, 86, 176, 44});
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
    s.emplace_back(IDC_MOTOR_SENSOR, ControlKind::Combo, "", st::DropList, DluRect{kC + 40, 16, 114, 14});
    s.emplace_back(IDC_MOTOR_SENSOR_NAME, ControlKind::Static, "", st::Sunken, DluRect{kC + 40, 16, 114, 12});
    s.emplace_back(IDC_L_RESOLUTION, ControlKind::Static, "Resolution:", 0, DluRect{kC, 34, 38, 8});
    s.emplace_back(IDC_MOTOR_RESOLUTION, ControlKind::Combo, "", st::DropList, DluRect{kC + 40, 32, 70, 14});
    s.emplace_back(IDC_U_RESOLUTION, ControlKind::Static, "count/rev (pulse/rev x4)", 0,
                   DluRect{kC + 40, 50, 114, 8});
    s.emplace_back(IDC_L_POSITION_RESOLUTION, ControlKind::Static, "Position resolution:", 0,
                   DluRect{kC - 8, 76, 66, 8});
    s.emplace_back(IDC_MOTOR_POSITION_RESOLUTION, ControlKind::Edit, "", 0, DluRect{kC + 60, 74, 46, 12});
    s.emplace_back(IDC_MOTOR_POSITION_UNIT, ControlKind::Static, "inc/rev", 0, DluRect{kC + 109, 76, 54, 8});
    // What the drive can give.
    s.emplace_back(IDC_L_MAXIMA_GROUP, ControlKind::GroupBox, "Drive Absolute Maximum", 0,
                   DluRect{kC - 8, 92, 170, 60});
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
    s.emplace_back(IDC_MOTOR_BOOST_LABEL, ControlKind::Static, "Peak current:", 0, DluRect{kC, 170, 70, 8});
    s.emplace_back(IDC_MOTOR_BOOST_CURRENT, ControlKind::Edit, "", 0, DluRect{kC + 72, 168, 30, 12});
    s.emplace_back(IDC_MOTOR_BOOST_SPIN, ControlKind::Custom, "", 0, DluRect{kC + 103, 168, 9, 12});
    s.emplace_back(IDC_U_BOOST, ControlKind::Static, "A", 0, DluRect{kC + 115, 170, 10, 8});
    s.emplace_back(IDC_L_DRIVE_NAME, ControlKind::Static, "Drive name:", st::Hidden, DluRect{kC, 186, 70, 8});
    s.emplace_back(IDC_MOTOR_DRIVE_NAME, ControlKind::Edit, "", st::Hidden, DluRect{kC + 72, 184, 82, 12});

    // A motor chosen on a stepper drive: recalculate or not.
    s.emplace_back(IDC_MOTOR_CHANGED_NOTE, ControlKind::Static, "", st::Hidden,
                   DluRect{kB - 8, 212, 354, 20});
    s.emplace_back(IDC_MOTOR_RECALCULATE, ControlKind::Button, "Recalculate...", st::Hidden,
                   DluRect{kB - 8, 238, 70, 15});
    s.emplace_back(IDC_MOTOR_NO_RECALC, ControlKind::Button, "Do not recalc.", st::Hidden,
                   DluRect{kB + 68, 238, 70, 15});
    return s;
}

}  // namespace

// One field of the refresh: the control, the cell it shows, and whether a cell the drive lacks
// disables the field.
struct CPP_Motor::Field {
    int control;
    const char* cell;
    bool nonexistentDisables;
};

CPP_Motor::CPP_Motor(drive::CQd& qd)
    : CSetupPage("Motor and drive", MotorControls(), {}, qd, "Tunova.chm::/ID_PAR_PAG_MotorDrive.html") {
    deviceType_ = qd.State().group;
    servo_ = qd.HasServoFlag();
    const bool integrated = qd.IsIntegratedMotorDrive();
    stepperFlag_ =
        deviceType_ == 2 || deviceType_ == 3 || deviceType_ == 6 || (integrated && qd.Identity().motorKind3);
    motorChoice_ = deviceType_ == 3 || deviceType_ == 6 || deviceType_ == 7 || integrated;
}

CPP_Motor::~CPP_Motor() {
    StopCyclic(false);
}

drive::CParamDw& CPP_Motor::Held(const std::string& name) {
    return Drive().CurrentSet().Named(name);
}

drive::CParamDw& CPP_Motor::Edit(const std::string& name) {
    return Drive().Parameters().data2->Named(name);
}

bool CPP_Motor::OnInitDialog() {
    if (!CSetupPage::OnInitDialog()) return false;
    drive::CQd& qd = Drive();
    faultTemperature_ = qd.GetCellInfo("FaultTemperatureThrs", nullptr, nullptr, nullptr) == 0;
    temperatureData_ = qd.GetCellInfo("MotorFaultTemperatureThrsOhm", nullptr, nullptr, nullptr) == 0;
    ShowPagePicture(*this, IDC_SERVO_PICTURE, kIconServo, 0xF0F0F0);
    ShowPagePicture(*this, IDC_MICROSTEP_PICTURE, kIconMicrostep, 0xF0F0F0);

    // The micro step current modes.
    if (auto* combo = ItemAs<wxComboBox>(IDC_MOTOR_CURRENT_MODE)) {
        std::vector<std::string> titles, values;
        drive::CDriveDescription::GetSetupList(qd.DriveData(), "MicroStepCurrentMode", titles, values,
                                               nullptr, nullptr, nullptr, nullptr, nullptr);
        for (size_t i = 0; i < titles.size(); ++i) {
            combo->Append(wxString::FromUTF8(titles[i]));
            const uint32_t value = static_cast<uint32_t>(std::strtoul(values[i].c_str(), nullptr, 10));
            currentModes_.push_back(value);
            currentModeIndex_[value] = static_cast<int>(i);
        }
    }
    if (qd.GetCellInfo("UserDriveName", nullptr, nullptr, nullptr) == 0) {
        ShowItem(IDC_L_DRIVE_NAME, true);
        ShowItem(IDC_MOTOR_DRIVE_NAME, true);
    }

    // The motor list searches as the user types.
    if (wxWindow* place = Item(IDC_L_MOTOR_PLACE)) {
        auto* list = new controls::CComboBoxSearch();
        const wxRect r = place->GetRect();
        list->Create(place->GetParent(), IDC_MOTOR_LIST, r.GetPosition(), wxSize(r.GetWidth(), -1));
        AdoptItem(IDC_MOTOR_LIST, list);
        motorList_ = list;
    }
    if (wxWindow* note = Item(IDC_MOTOR_CHANGED_NOTE)) {
        auto* label = new controls::CLabelColor();
        label->Create(note->GetParent(), wxID_ANY, kChangedNote, note->GetPosition(), note->GetSize());
        label->textColor = 0x0000C0;
        label->textBackground = label->brushColor = 0xF0F0F0;
        label->Show(false);
        changedNote_ = label;
    }

    // The spins step their fields.
    const std::pair<int, int> spins[] = {{IDC_MOTOR_BOOST_SPIN, IDC_MOTOR_BOOST_CURRENT},
                                         {IDC_MOTOR_RUN_SPIN, IDC_MOTOR_RUN_CURRENT},
                                         {IDC_MOTOR_LIMITED_SPIN, IDC_MOTOR_LIMITED_CURRENT},
                                         {IDC_MOTOR_TIME_SPIN, IDC_MOTOR_LIMITED_TIME}};
    for (const auto& [spinId, edit] : spins)
        if (wxWindow* spin = Item(spinId)) {
            const bool time = edit == IDC_MOTOR_LIMITED_TIME;
            const int target = edit;
            DrawSpinArrows(spin);
            spin->Bind(wxEVT_SPIN_UP, [this, target, time](wxSpinEvent&) { OnSpin(target, true, time); });
            spin->Bind(wxEVT_SPIN_DOWN, [this, target, time](wxSpinEvent&) { OnSpin(target, false, time); });
        }
    if (servo_) ApplyServoLayout();
    if (!temperatureData_) {
        Held("MotorFaultTemperatureThrsOhm").Set(0, drive::kCellNonexistent);
        Held("MotorTemperatureSensorType").Set(0, drive::kCellNonexistent);
    }
    ApplyDeviceLayout();

    OnCommand(IDC_MOTOR_LIST, Notify::SelChanged, [this] { OnMotorChosen(); });
    OnCommand(IDC_MOTOR_SELECT, Notify::Clicked, [this] { OnSelectMotor(); });
    OnCommand(IDC_MOTOR_SENSOR, Notify::SelChanged,
              [this] { OnListChosen(IDC_MOTOR_SENSOR, sensorValues_, "Motorsensor"); });
    OnCommand(IDC_MOTOR_RESOLUTION, Notify::SelChanged,
              [this] { OnListChosen(IDC_MOTOR_RESOLUTION, resolutionValues_, "EncoderIncrements"); });
    OnCommand(IDC_MOTOR_CURRENT_MODE, Notify::SelChanged, [this] {
        if (!filling_) EnterModified(false);
    });
    OnCommand(IDC_MOTOR_SERVO_MODE, Notify::Clicked, [this] { SetMode(true, true); });
    OnCommand(IDC_MOTOR_MICROSTEP, Notify::Clicked, [this] { SetMode(false, true); });
    for (int id : Ids{IDC_MOTOR_BOOST_CURRENT, IDC_MOTOR_RUN_CURRENT, IDC_MOTOR_LIMITED_CURRENT,
                      IDC_MOTOR_LIMITED_TIME})
        OnCommand(id, Notify::Changed, [this, id] { OnCurrentEdited(id); });
    for (int id : Ids{IDC_MOTOR_POSITION_RESOLUTION, IDC_MOTOR_DRIVE_NAME})
        OnCommand(id, Notify::Changed, [this] {
            if (!filling_) EnterModified(false);
        });
    OnCommand(IDC_MOTOR_RECALCULATE, Notify::Clicked, [this] { OnRecalculate(); });
    OnCommand(IDC_MOTOR_NO_RECALC, Notify::Clicked, [this] { OnNoRecalculation(); });
    return true;
}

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
    if (faultTemperature_)
        for (int id : Ids{IDC_L_FAULT_TEMPERATURE, IDC_MOTOR_FAULT_TEMPERATURE, IDC_U_FAULT_TEMPERATURE})
            ShowItem(id, true);
    SetItemText(IDC_MOTOR_BOOST_LABEL, "Peak current:");
}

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
    if (linear_ == (linear ? 1 : 0)) return;
    linear_ = linear ? 1 : 0;
    SetItemText(IDC_MOTOR_MOTION_TYPE, linear ? "Linear" : "Rotary");
    SetItemText(IDC_L_INERTIA, linear ? "Mass:" : "Inertia:");
    SetItemText(IDC_U_INERTIA, linear ? "kg" : "g cm\xC2\xB2");
    SetItemText(IDC_L_TORQUE_CONSTANT, linear ? "Force constant:" : "Torque constant:");
    SetItemText(IDC_U_TORQUE_CONSTANT, linear ? "N/A" : "Nm/A");
    SetItemText(IDC_L_COGGING, linear ? "Cogging force:" : "Cogging torque:");
    SetItemText(IDC_U_COGGING, linear ? "N" : "Nm");
    SetItemText(IDC_U_RATED_SPEED, linear ? "m/s" : "RPM");
    SetItemText(IDC_MOTOR_POSITION_UNIT, linear ? "inc/pole pitch" : "inc/rev");
    const bool pitch = linear && servo_;
    ShowItem(IDC_L_POLE_PITCH, pitch);
    ShowItem(IDC_MOTOR_POLE_PITCH, pitch);
}

void CPP_Motor::SetBrakeShown(bool shown) {
    if (brakeShown_ == (shown ? 1 : 0)) return;
    brakeShown_ = shown ? 1 : 0;
    for (int id : Ids{IDC_MOTOR_BRAKE_GROUP, IDC_L_BRAKE_RELEASE, IDC_MOTOR_BRAKE_RELEASE,
                      IDC_U_BRAKE_RELEASE, IDC_L_BRAKE_CLOSE, IDC_MOTOR_BRAKE_CLOSE, IDC_U_BRAKE_CLOSE})
        ShowItem(id, shown && servo_);
}

void CPP_Motor::SetTemperatureLayout(int layout) {
    if (temperatureLayout_ == layout) return;
    temperatureLayout_ = layout;
    const bool type = servo_ && temperatureData_ && layout >= 1;
    const bool ohm = servo_ && temperatureData_ && layout == 2;
    for (int id : Ids{IDC_L_TEMPERATURE_SENSOR, IDC_MOTOR_TEMPERATURE_SENSOR}) ShowItem(id, type);
    for (int id : Ids{IDC_L_TEMPERATURE_OHM, IDC_MOTOR_TEMPERATURE_OHM, IDC_U_TEMPERATURE_OHM})
        ShowItem(id, ohm);
}

void CPP_Motor::SetMode(bool servoMode, bool byUser) {
    if (radioGuard_ || servo_) return;
    if (byUser && filling_) return;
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
    if (byUser) EnterModified(false);
}

// ---------------------------------------------------------------- showing

bool CPP_Motor::OnSetActive() {
    if (!CSetupPage::OnSetActive()) return false;
    // The first show starts from the kit's first read (once the sheet is on the screen).
    if (shownOnce_) StartCyclic();
    return true;
}

void CPP_Motor::OnValuesShown() {
    if (shownOnce_) return;
    shownOnce_ = true;
    Reload();
    StartCyclic();
}

bool CPP_Motor::OnKillActive() {
    if (!CSetupPage::OnKillActive()) return false;
    StopCyclic(true);
    return true;
}

void CPP_Motor::OnDestroy() {
    StopCyclic(false);
    CSetupPage::OnDestroy();
}

void CPP_Motor::Reload() {
    drive::CQd& qd = Drive();
    SetItemText(IDC_MOTOR_POSITION_UNIT, qd.Identity().linearMotor ? "inc/pole pitch" : "inc/rev");
    qd.LoadMotorDatabase();
    FillMotorList();
    if (!servo_) {
        const foundation::CXmlNode* data = qd.DriveData();
        drive::CDriveDescription::GetSetupList(data, "MotorSensor", sensorTitles_, sensorValues_, nullptr,
                                               nullptr, nullptr, nullptr, nullptr);
        drive::CDriveDescription::GetSetupList(data, "Sensorresolution", resolutionTitles_, resolutionValues_,
                                               nullptr, nullptr, nullptr, nullptr, nullptr);
        if (auto* sensor = ItemAs<wxComboBox>(IDC_MOTOR_SENSOR)) {
            sensor->Clear();
            if (deviceType_ == 3)
                for (const std::string& t : sensorTitles_) sensor->Append(wxString::FromUTF8(t));
        }
        if (auto* resolution = ItemAs<wxComboBox>(IDC_MOTOR_RESOLUTION)) {
            resolution->Clear();
            for (const std::string& t : resolutionTitles_) resolution->Append(wxString::FromUTF8(t));
        }
    }
    modes_.clear();
    if (const foundation::CXmlNode* data = qd.DriveData())
        if (const foundation::CXmlNode* modes = data->FindNode("DRIVE_SETUP\\CONTROL_MODE"))
            for (const foundation::CXmlNode* input : modes->Children())
                for (const foundation::CXmlNode* op : input->Children()) {
                    if (op->Name() != "OP_MODE") continue;
                    drive::CControlModeEntry entry;
                    entry.title = op->GetAttribute("Title");
                    entry.type = op->GetAttribute("Type");
                    entry.name = op->GetAttribute("Name");
                    entry.value = static_cast<int8_t>(static_cast<uint8_t>(op->GetAttributeInt("Value", 0)));
                    modes_.push_back(std::move(entry));
                }
    ReadOnce();
    absoluteSensor_ = false;
    if (const drive::CParamDw* mode = qd.CurrentSet().FindNamed("AbsSensorMode"))
        absoluteSensor_ = mode->IsValid() && mode->Value() == 1;
    // The layouts follow what was read at the next refresh; the drive's motor shows first, its
    // values over it.
    brakeShown_ = -1;
    temperatureLayout_ = -1;
    identityRequested_ = true;
    RefreshDisplay();
}

void CPP_Motor::ReadOnce() {
    drive::CQd& qd = Drive();
    std::vector<std::string> names = {"Inertia", "Inductance", "Resistance"};
    // The rated (stall) current shows "HoldCurrent", which online the drive object's own polling
    // keeps fresh; offline nothing does, so the page reads it with the motor's other data.
    if (qd.IsOffline()) names.push_back("HoldCurrent");
    if (!servo_) {
        for (const char* n : {"Motorsensor", "EncoderIncrements", "HoldTorque", "DetentTorque",
                              "RatedCurrent", "LimitCurrent", "LimitCurrDelay"})
            names.push_back(n);
        names.push_back(CurrentModeCell(qd.State().sw, qd.State().swVer));
    } else {
        for (const char* n :
             {"SensorCode", "NPoli", "MotorPeakCurrent", "TorqueConstant", "CoggingTorque", "RatedSpeed"})
            names.push_back(n);
        if (faultTemperature_) names.push_back("FaultTemperatureThrs");
        names.push_back("SensorFaultTemperatureThrs");
        if (temperatureData_) {
            names.push_back("MotorFaultTemperatureThrsOhm");
            names.push_back("MotorTemperatureSensorType");
        }
        if (qd.Identity().linearMotor) names.push_back("PolePitch");
        for (const char* n : {"BrakeType", "BrakeDelayTime", "BrakeResponseTime"}) names.push_back(n);
    }
    if (qd.GetCellInfo("AbsSensorMode", nullptr, nullptr, nullptr) == 0) names.push_back("AbsSensorMode");
    for (const char* n : {"PeakCurrent", "DriveRatedCurrent", "DrivePeakCurrent", "DriveMaxSupplyVoltage"})
        names.push_back(n);
    std::vector<uint32_t> values;
    std::vector<int32_t> results(names.size(), drive::kReadNotExecuted);
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        const int code = qd.ReadCells(names, values, results);
        for (int32_t& r : results)
            if (r == drive::kReadNotExecuted || (r == 0 && code != 0)) r = code != 0 ? code : -1;
        return 0;
    });
    for (size_t i = 0; i < names.size(); ++i) {
        const uint8_t status = drive::ReadStatus(results[i]);
        drive::CParamDw& cell = Held(names[i]);
        cell.Set(status == drive::kCellValid && i < values.size() ? values[i] : cell.Value(), status);
    }
    // The sensor's fault temperature shows only when the drive gives a real one.
    const drive::CParamDw& sensorFault = Held("SensorFaultTemperatureThrs");
    sensorFaultTemperature_ = servo_ && sensorFault.IsValid() && sensorFault.Value() <= 999;
    for (int id : Ids{IDC_L_SENSOR_FAULT, IDC_MOTOR_SENSOR_FAULT_TEMPERATURE, IDC_U_SENSOR_FAULT})
        ShowItem(id, sensorFaultTemperature_);
}

std::vector<std::string> CPP_Motor::GroupCells() const {
    drive::CQd& qd = const_cast<CPP_Motor*>(this)->Drive();
    std::vector<std::string> names;
    if (!servo_) {
        names = {"Motorsensor", "EncoderIncrements", "HoldTorque", "DetentTorque"};
    } else {
        names = {"SensorCode",    "NPoli",      "MotorPeakCurrent", "TorqueConstant",
                 "CoggingTorque", "RatedSpeed", "BrakeType"};
    }
    for (const char* n : {"Inertia", "Inductance", "Resistance"}) names.push_back(n);
    if (!servo_) {
        for (const char* n : {"RatedCurrent", "LimitCurrent", "LimitCurrDelay"}) names.push_back(n);
        names.push_back(CurrentModeCell(qd.State().sw, qd.State().swVer));
    } else {
        if (faultTemperature_) names.push_back("FaultTemperatureThrs");
        if (sensorFaultTemperature_) names.push_back("SensorFaultTemperatureThrs");
        if (temperatureData_) {
            names.push_back("MotorFaultTemperatureThrsOhm");
            names.push_back("MotorTemperatureSensorType");
        }
    }
    if (qd.Identity().linearMotor) names.push_back("PolePitch");
    names.push_back("PeakCurrent");
    return names;
}

void CPP_Motor::StartCyclic() {
    drive::CQd& qd = Drive();
    if (group_ < 0 && !qd.IsOffline()) {
        std::vector<std::string> names = GroupCells();
        const bool brake = servo_ && Held("BrakeType").IsValid() && Held("BrakeType").Value() != 0;
        int group = -1;
        std::array<int, 2> brakeVariables{0, 0};
        drive::ui::DriveCall(qd, Wx()).Run([&] {
            group = qd.CreateCellGroup();
            if (group < 0) return 0;
            for (const std::string& name : names) {
                drive::CParamDw& cell = qd.CurrentSet().Named(name);
                // A cell the drive object's own groups tag keeps its tag.
                qd.AddCellToGroup(group, name, cell, cell.userTag);
            }
            if (brake) {
                const char* cells[2] = {"BrakeDelayTime", "BrakeResponseTime"};
                for (int i = 0; i < 2; ++i) {
                    drive::CParamDw& cell = qd.CurrentSet().Named(cells[i]);
                    const int variable = qd.AddCellToGroup(group, cells[i], cell, cell.userTag);
                    brakeVariables[i] = variable >= 0 ? variable + 1 : 0;
                }
            }
            qd.ExecuteGroup(group, 4, kGroupCycleMs);
            return 0;
        });
        group_ = group;
        brakeVariables_ = brakeVariables;
    }
    if (clean_) {
        identityRequested_ = true;
        SetTimer(kRefreshTimer, kRefreshMs);
        SetTimer(kIdentityTimer, kIdentityMs);
    }
}

void CPP_Motor::StopCyclic(bool offWindowThread) {
    KillTimer(kRefreshTimer);
    KillTimer(kIdentityTimer);
    brakeVariables_ = {0, 0};
    if (group_ < 0) return;
    const int group = group_;
    group_ = -1;
    drive::CQd& qd = Drive();
    // A page that hides waits on a worker; one that goes away removes it at once.
    if (offWindowThread)
        drive::ui::DriveCall(qd, Wx()).Run([&] { return qd.RemoveGroup(group); });
    else
        qd.RemoveGroup(group);
}

void CPP_Motor::UpdateBrakeCells(bool brake) {
    if (group_ < 0) return;
    const bool present = brakeVariables_[0] != 0 || brakeVariables_[1] != 0;
    const bool complete = brakeVariables_[0] != 0 && brakeVariables_[1] != 0;
    if ((!brake && !present) || (brake && complete)) return;
    drive::CQd& qd = Drive();
    std::array<int, 2> variables = brakeVariables_;
    const int group = group_;
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        qd.StopGroup(group);
        const char* cells[2] = {"BrakeDelayTime", "BrakeResponseTime"};
        for (int i = 0; i < 2; ++i) {
            if (!brake && variables[i] != 0) {
                qd.RemoveGroupVariable(group, variables[i] - 1);
                variables[i] = 0;
            } else if (brake && variables[i] == 0) {
                drive::CParamDw& cell = qd.CurrentSet().Named(cells[i]);
                const int variable = qd.AddCellToGroup(group, cells[i], cell, cell.userTag);
                variables[i] = variable >= 0 ? variable + 1 : 0;
            }
        }
        qd.ExecuteGroup(group, 4, kGroupCycleMs);
        return 0;
    });
    brakeVariables_ = variables;
    if (brake) skipTicks_ = 2;
}

void CPP_Motor::OnTimer(unsigned id) {
    if (id == kRefreshTimer) {
        if (!drive::ui::DriveCallRunning()) RefreshDisplay();
        return;
    }
    if (id == kIdentityTimer) {
        if (!drive::ui::DriveCallRunning()) RefreshIdentity();
        return;
    }
    CSetupPage::OnTimer(id);
}

void CPP_Motor::ShowField(const Field& field) {
    wxWindow* control = Item(field.control);
    if (control == nullptr || HasKeyboardFocus(control)) return;
    drive::CParamDw& cell = Held(field.cell);
    const auto reading = cell.Read();
    switch (reading.status) {
        case drive::kCellValid:
            Edit(field.cell).Set(reading.value, drive::kCellValid);
            drive::ui::RefreshText(*this, field.control,
                                   FormatMotorCell(field.cell, reading.value, linear_ == 1));
            if (field.control == IDC_MOTOR_BOOST_CURRENT || field.control == IDC_MOTOR_MAX_SUPPLY_VOLTAGE)
                EnableItem(field.control, true);
            break;
        case drive::kCellNonexistent:
            if (!field.nonexistentDisables) break;
            drive::ui::RefreshText(*this, field.control, drive::kNonexistentText);
            EnableItem(field.control, false);
            break;
        case drive::kCellReadError:
            drive::ui::RefreshText(*this, field.control, drive::kReadErrorText);
            break;
        default:
            break;
    }
}

void CPP_Motor::RefreshDisplay() {
    if (!IsCreated() || !clean_) return;
    if (skipTicks_ > 0) {
        --skipTicks_;
        return;
    }
    if (identityRequested_) RefreshIdentity();
    drive::CQd& qd = Drive();
    filling_ = true;
    SetLinear(qd.Identity().linearMotor);
    std::vector<Field> fields = {
        {IDC_MOTOR_MAX_RATED_CURRENT, "DriveRatedCurrent", false},
        {IDC_MOTOR_MAX_PEAK_CURRENT, "DrivePeakCurrent", false},
        {IDC_MOTOR_MAX_SUPPLY_VOLTAGE, "DriveMaxSupplyVoltage", true},
        {IDC_MOTOR_BOOST_CURRENT, "PeakCurrent", true},
        {IDC_MOTOR_RESISTANCE, "Resistance", false},
        {IDC_MOTOR_INERTIA, "Inertia", false},
        {IDC_MOTOR_INDUCTANCE, "Inductance", false},
        {IDC_MOTOR_POSITION_RESOLUTION, "PositionResolution", false},
    };
    if (!servo_) {
        fields.push_back({IDC_MOTOR_HOLD_TORQUE, "HoldTorque", false});
        fields.push_back({IDC_MOTOR_DETENT_TORQUE, "DetentTorque", false});
        fields.push_back({IDC_MOTOR_RATED_CURRENT, "HoldCurrent", false});
        fields.push_back({IDC_MOTOR_RUN_CURRENT, "RatedCurrent", true});
        fields.push_back({IDC_MOTOR_LIMITED_CURRENT, "LimitCurrent", true});
        fields.push_back({IDC_MOTOR_LIMITED_TIME, "LimitCurrDelay", true});
    } else {
        fields.push_back({IDC_MOTOR_POLES, "NPoli", false});
        fields.push_back({IDC_MOTOR_STALL_CURRENT, "HoldCurrent", false});
        fields.push_back({IDC_MOTOR_PEAK_CURRENT, "MotorPeakCurrent", false});
        fields.push_back({IDC_MOTOR_TORQUE_CONSTANT, "TorqueConstant", false});
        fields.push_back({IDC_MOTOR_COGGING, "CoggingTorque", false});
        fields.push_back({IDC_MOTOR_RATED_SPEED, "RatedSpeed", false});
        if (faultTemperature_) fields.push_back({IDC_MOTOR_FAULT_TEMPERATURE, "FaultTemperatureThrs", false});
        if (sensorFaultTemperature_)
            fields.push_back({IDC_MOTOR_SENSOR_FAULT_TEMPERATURE, "SensorFaultTemperatureThrs", false});
        if (linear_ == 1) fields.push_back({IDC_MOTOR_POLE_PITCH, "PolePitch", false});
        fields.push_back({IDC_MOTOR_BRAKE_RELEASE, "BrakeDelayTime", false});
        fields.push_back({IDC_MOTOR_BRAKE_CLOSE, "BrakeResponseTime", false});
    }
    for (const Field& f : fields) ShowField(f);

    // The micro step current mode.
    if (!servo_)
        if (auto* combo = ItemAs<wxComboBox>(IDC_MOTOR_CURRENT_MODE);
            combo != nullptr && !HasKeyboardFocus(combo)) {
            const char* name = CurrentModeCell(qd.State().sw, qd.State().swVer);
            const auto mode = Held(name).Read();
            if (mode.status == drive::kCellValid) {
                Edit(name).Set(mode.value, drive::kCellValid);
                const auto it = currentModeIndex_.find(mode.value);
                const int index = it != currentModeIndex_.end() ? it->second : -1;
                if (combo->GetSelection() != index) combo->SetSelection(index);
            }
        }
    ShowSensor();
    if (!servo_) ApplyServoModeRule();
    if (servo_) {
        const auto brake = Held("BrakeType").Read();
        if (brake.status == drive::kCellValid) {
            SetBrakeShown(brake.value != 0);
            UpdateBrakeCells(brake.value != 0);
        }
        if (temperatureData_) {
            const auto type = Held("MotorTemperatureSensorType").Read();
            if (type.status == drive::kCellValid) {
                Edit("MotorTemperatureSensorType").Set(type.value, drive::kCellValid);
                SetTemperatureLayout(TemperatureLayoutOf(type.value));
                const auto& names = qd.Description().motorTemperatureSensors;
                const auto it = names.find(static_cast<uint16_t>(type.value));
                char text[40];
                std::snprintf(text, sizeof text, "[%lu]", static_cast<unsigned long>(type.value));
                if (!HasKeyboardFocus(Item(IDC_MOTOR_TEMPERATURE_SENSOR)))
                    drive::ui::RefreshText(*this, IDC_MOTOR_TEMPERATURE_SENSOR,
                                           it != names.end() ? it->second : text);
                if (type.value == 2)
                    ShowField({IDC_MOTOR_TEMPERATURE_OHM, "MotorFaultTemperatureThrsOhm", false});
            }
        }
    }
    filling_ = false;
    displayReady_ = true;
}

void CPP_Motor::ShowSensor() {
    if (!servo_) {
        const auto sensor = Held("Motorsensor").Read();
        if (sensor.status == drive::kCellValid) {
            Edit("Motorsensor").Set(sensor.value, drive::kCellValid);
            int index = -1;
            for (size_t i = 0; i < sensorValues_.size(); ++i)
                if (std::strtoul(sensorValues_[i].c_str(), nullptr, 10) == sensor.value)
                    index = static_cast<int>(i);
            if (deviceType_ == 3) {
                auto* combo = ItemAs<wxComboBox>(IDC_MOTOR_SENSOR);
                if (combo != nullptr && !HasKeyboardFocus(combo) && combo->GetSelection() != index)
                    combo->SetSelection(index);
            } else if (index >= 0) {
                drive::ui::RefreshText(*this, IDC_MOTOR_SENSOR_NAME,
                                       sensorTitles_[static_cast<size_t>(index)]);
            }
        }
        const auto increments = Held("EncoderIncrements").Read();
        auto* combo = ItemAs<wxComboBox>(IDC_MOTOR_RESOLUTION);
        if (increments.status == drive::kCellValid && combo != nullptr && !HasKeyboardFocus(combo)) {
            Edit("EncoderIncrements").Set(increments.value, drive::kCellValid);
            int index = -1;
            for (size_t i = 0; i < resolutionValues_.size(); ++i)
                if (std::strtoul(resolutionValues_[i].c_str(), nullptr, 10) == increments.value)
                    index = static_cast<int>(i);
            if (combo->GetSelection() != index) combo->SetSelection(index);
        }
        return;
    }
    const auto code = Held("SensorCode").Read();
    if (code.status != drive::kCellValid) return;
    Edit("SensorCode").Set(code.value, drive::kCellValid);
    const int32_t value = static_cast<int32_t>(code.value);
    if (value == shownSensorCode_) return;
    shownSensorCode_ = value;
    const auto& sensors = Drive().Description().sensors;
    const auto it = sensors.find(value);
    char text[80];
    std::snprintf(text, sizeof text, "unknown sensor code: %d", value);
    SetItemText(IDC_MOTOR_SENSOR_NAME, it != sensors.end() ? it->second.title : std::string(text));
}

void CPP_Motor::ApplyServoModeRule() {
    const auto loop = Held("CurrentLoopType").Read();
    if (loop.status != drive::kCellValid) return;
    const auto deciding = Held(sensorTitles_.empty() ? "SensorCode" : "Motorsensor").Read();
    if (deciding.status == drive::kCellValid && deciding.value == 0) {
        EnableItem(IDC_MOTOR_SERVO_MODE, false);
        ShowItem(IDC_MOTOR_SERVO_NOTE, true);
        if (shownMode_ != 0) SetMode(false, false);
        return;
    }
    EnableItem(IDC_MOTOR_SERVO_MODE, !recalculation_);
    ShowItem(IDC_MOTOR_SERVO_NOTE, false);
    const bool servoMode = loop.value == 0;
    if (shownMode_ != (servoMode ? 1 : 0)) SetMode(servoMode, false);
}

void CPP_Motor::RefreshIdentity() {
    if (!IsCreated()) return;
    identityRequested_ = false;
    drive::CQd& qd = Drive();
    const bool listFocused = HasKeyboardFocus(motorList_);
    const bool named = IsItemShown(IDC_MOTOR_DRIVE_NAME) && !HasKeyboardFocus(Item(IDC_MOTOR_DRIVE_NAME));
    drive::GuidBytes guid{};
    int moved = -1;
    std::string name;
    int nameRead = -1;
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        if (!listFocused)
            moved = qd.UploadCell(qd.MotorIdCell(), guid.data(), static_cast<uint32_t>(guid.size()));
        if (named) nameRead = qd.UploadString("UserDriveName", name);
        return 0;
    });
    if (!listFocused) {
        // An identity of zeros is none.
        bool known = moved == static_cast<int>(guid.size()) &&
                     std::any_of(guid.begin(), guid.end(), [](uint8_t b) { return b != 0; });
        if (!known && qd.IsOffline()) known = drive::ParseGuid(kFallbackMotor, guid);
        if (known && (!lastGuid_ || *lastGuid_ != guid)) {
            lastGuid_ = guid;
            filling_ = true;
            SelectMotorById(platform::Lower(drive::FormatGuid(guid)));
            filling_ = false;
        }
    }
    if (!named) return;
    if (nameRead != 0) {
        filling_ = true;
        SetItemText(IDC_MOTOR_DRIVE_NAME, drive::kReadErrorText);
        filling_ = false;
        return;
    }
    qd.Identity().userDriveName = name;
    if (GetItemText(IDC_MOTOR_DRIVE_NAME) == name) return;
    filling_ = true;
    SetItemText(IDC_MOTOR_DRIVE_NAME, name);
    filling_ = false;
    AfterDriveName(name);
}

void CPP_Motor::AfterDriveName(const std::string& name) {
    drive::CQd& qd = Drive();
    qd.Identity().userDriveName = name;
    qd.UpdateWindowTitle();
    if (CPS_DriveSetup* sheet = SetupSheet()) sheet->SetTitle();
    qd.Host().RefreshMainDialog();
}

// ---------------------------------------------------------------- motors

void CPP_Motor::FillMotorList() {
    if (motorList_ == nullptr) return;
    motorList_->ResetContent();
    motors_.clear();
    for (const auto& [id, motor] : Drive().MotorDatabase().Motors()) {
        if (MotorHidden(*motor)) continue;
        motorList_->AddItem(MotorAttributeText(*motor, "Title"));
        motors_.push_back(motor.get());
    }
}

std::vector<std::string> CPP_Motor::MotorTitles() const {
    std::vector<std::string> titles;
    if (motorList_ != nullptr)
        for (const controls::comboData& entry : motorList_->Entries()) titles.push_back(entry.text);
    return titles;
}

const drive::CMotor* CPP_Motor::ChosenMotor() const {
    if (motorList_ == nullptr) return nullptr;
    const int index = motorList_->GetCurSelIndex();
    return index >= 0 && static_cast<size_t>(index) < motors_.size() ? motors_[static_cast<size_t>(index)]
                                                                     : nullptr;
}

int CPP_Motor::EntryOfId(const std::string& id) const {
    for (size_t i = 0; i < motors_.size(); ++i)
        if (platform::Lower(MotorAttributeText(*motors_[i], "id")) == id) return static_cast<int>(i);
    return -1;
}

void CPP_Motor::ShowMotor(const drive::CMotor& motor) {
    const bool filling = filling_;
    filling_ = true;
    // The title selects the motor in the list, added when the list does not hold it (a hidden one).
    if (motorList_ != nullptr) {
        const std::string id = platform::Lower(MotorAttributeText(motor, "id"));
        int entry = EntryOfId(id);
        if (entry < 0) {
            entry = motorList_->AddItem(MotorAttributeText(motor, "Title"));
            motors_.push_back(const_cast<drive::CMotor*>(&motor));
        }
        motorList_->SetCurSelIndex(entry);
    }
    auto show = [&](int id, const char* attribute) { SetItemText(id, MotorAttributeText(motor, attribute)); };
    show(IDC_MOTOR_MANUFACTURER, "Manufacturer");
    show(IDC_MOTOR_MODEL, "Model");
    if (!servo_) {
        show(IDC_MOTOR_RATED_CURRENT, "RatedCurrent");
        show(IDC_MOTOR_HOLD_TORQUE, "HoldTorque");
        show(IDC_MOTOR_DETENT_TORQUE, "DetentTorque");
    } else {
        const int type = std::atoi(MotorAttributeText(motor, "MotorType").c_str());
        SetLinear(type != 0);
        SetBrakeShown(std::atoi(MotorAttributeText(motor, "BrakeType").c_str()) != 0);
        const std::string sensorText = MotorAttributeText(motor, "MotorTemperatureSensorType");
        const uint32_t sensor =
            sensorText.empty() ? 1u : static_cast<uint32_t>(std::strtoul(sensorText.c_str(), nullptr, 10));
        SetTemperatureLayout(TemperatureLayoutOf(sensor));
        show(IDC_MOTOR_POLES, "Poles");
        show(IDC_MOTOR_STALL_CURRENT, "StallCurrent");
        show(IDC_MOTOR_PEAK_CURRENT, "MotorPeakCurrent");
        show(IDC_MOTOR_TORQUE_CONSTANT, "TorqueConstant");
        show(IDC_MOTOR_COGGING, "CoggingTorque");
        show(IDC_MOTOR_RATED_SPEED, "RatedSpeed");
        if (faultTemperature_) show(IDC_MOTOR_FAULT_TEMPERATURE, "FaultTemperatureThrs");
        SetItemText(IDC_MOTOR_POLE_PITCH, type == 1 ? MotorAttributeText(motor, "PolePitch") : std::string());
        show(IDC_MOTOR_BRAKE_RELEASE, "BrakeDelayTime");
        show(IDC_MOTOR_BRAKE_CLOSE, "BrakeResponseTime");
        if (sensor > 0) {
            const auto& names = Drive().Description().motorTemperatureSensors;
            const auto it = names.find(static_cast<uint16_t>(sensor));
            char text[40];
            std::snprintf(text, sizeof text, "[%lu]", static_cast<unsigned long>(sensor));
            SetItemText(IDC_MOTOR_TEMPERATURE_SENSOR, it != names.end() ? it->second : text);
        }
        SetItemText(IDC_MOTOR_TEMPERATURE_OHM,
                    sensor == 2
                        ? std::to_string(std::strtoul(
                              MotorAttributeText(motor, "MotorFaultTemperatureThrsOhm").c_str(), nullptr, 10))
                        : std::string());
    }
    show(IDC_MOTOR_INERTIA, "Inertia");
    show(IDC_MOTOR_INDUCTANCE, "Inductance");
    show(IDC_MOTOR_RESISTANCE, "Resistance");
    filling_ = filling;
}

void CPP_Motor::SelectMotorById(const std::string& id) {
    const drive::CMotor* motor = Drive().MotorDatabase().FindMotor(id);
    if (motor == nullptr) return;
    ShowMotor(*motor);
    const bool filling = filling_;
    filling_ = true;
    if (deviceType_ != 3) {
        if (servo_) {
            const std::string code = MotorAttributeText(*motor, "SensorCode");
            const int32_t value =
                code.empty() ? -1 : static_cast<int32_t>(std::strtol(code.c_str(), nullptr, 10));
            Edit("SensorCode").Set(static_cast<uint32_t>(value), drive::kCellValid);
            shownSensorCode_ = value;
            const auto& sensors = Drive().Description().sensors;
            const auto it = sensors.find(value);
            char text[80];
            std::snprintf(text, sizeof text, "unknown sensor code: %d", value);
            SetItemText(IDC_MOTOR_SENSOR_NAME, it != sensors.end() ? it->second.title : std::string(text));
        }
        filling_ = filling;
        return;
    }
    auto* sensor = ItemAs<wxComboBox>(IDC_MOTOR_SENSOR);
    auto* resolution = ItemAs<wxComboBox>(IDC_MOTOR_RESOLUTION);
    const foundation::CXmlAttribute* motorSensor = motor->GetAttribute("MotorSensor");
    if (motorSensor != nullptr) {
        for (size_t i = 0; i < sensorValues_.size(); ++i)
            if (sensorValues_[i] == motorSensor->Value() && sensor != nullptr) {
                sensor->SetSelection(static_cast<int>(i));
                Edit("Motorsensor")
                    .Set(static_cast<uint32_t>(std::strtoul(sensorValues_[i].c_str(), nullptr, 10)),
                         drive::kCellValid);
            }
        EnableItem(IDC_MOTOR_SENSOR, false);
        const std::string wanted = MotorAttributeText(*motor, "Sensorresolution");
        for (size_t i = 0; i < resolutionValues_.size(); ++i)
            if (resolutionValues_[i] == wanted && resolution != nullptr) {
                resolution->SetSelection(static_cast<int>(i));
                Edit("EncoderIncrements")
                    .Set(static_cast<uint32_t>(std::strtoul(resolutionValues_[i].c_str(), nullptr, 10)),
                         drive::kCellValid);
            }
        EnableItem(IDC_MOTOR_RESOLUTION, false);
    } else {
        EnableItem(IDC_MOTOR_SENSOR, true);
        if (sensor != nullptr && sensor->GetSelection() < 0 && sensor->GetCount() > 0)
            sensor->SetSelection(0);
        EnableItem(IDC_MOTOR_RESOLUTION, true);
    }
    // Only the user's choice (OnMotorChosen) changes the page: the drive's own motor shown again by
    // the identity refresh does not.
    filling_ = filling;
}

void CPP_Motor::OnMotorChosen() {
    if (filling_ || motorList_ == nullptr) return;
    const drive::CMotor* motor = ChosenMotor();
    if (motor == nullptr) return;
    SelectMotorById(platform::Lower(MotorAttributeText(*motor, "id")));
    if (displayReady_) {
        EnterModified(true);
        motorChangedByUser_ = true;
    }
    lastGuid_.reset();
}

bool CPP_Motor::ChooseMotor(const std::string& title) {
    if (motorList_ == nullptr || motorList_->SelectItemText(title) < 0) return false;
    OnMotorChosen();
    return true;
}

void CPP_Motor::OnSelectMotor() {
    if (motorList_ == nullptr) return;
    drive::CQd& qd = Drive();
    std::vector<const drive::CMotor*> offered;
    std::vector<uint16_t> selection;
    const drive::CMotor* current = ChosenMotor();
    for (const auto& [id, motor] : qd.MotorDatabase().Motors()) {
        if (MotorHidden(*motor)) continue;
        if (motor.get() == current) selection.push_back(static_cast<uint16_t>(offered.size()));
        offered.push_back(motor.get());
    }
    qd.SelectMotor("Motor selection", true, "Select", offered, selection, Handle());
    if (selection.empty() || selection.front() >= offered.size()) return;
    if (motorList_->SelectItemText(MotorAttributeText(*offered[selection.front()], "Title")) < 0) return;
    OnMotorChosen();
}

void CPP_Motor::OnListChosen(int combo, const std::vector<std::string>& values, const char* cell) {
    if (filling_) return;
    const auto* list = ItemAs<wxComboBox>(combo);
    const int index = list != nullptr ? list->GetSelection() : -1;
    if (index < 0 || static_cast<size_t>(index) >= values.size()) return;
    Edit(cell).Set(
        static_cast<uint32_t>(std::strtoul(values[static_cast<size_t>(index)].c_str(), nullptr, 10)),
        drive::kCellValid);
    EnterModified(true);
}

void CPP_Motor::OnSpin(int edit, bool up, bool time) {
    if (!IsItemEnabled(edit)) return;
    const std::string text = GetItemText(edit);
    SetItemText(edit, time ? StepTime(text, up) : StepCurrent(text, up));
}

void CPP_Motor::OnCurrentEdited(int edit) {
    if (filling_) return;
    const char* cell = edit == IDC_MOTOR_BOOST_CURRENT     ? "PeakCurrent"
                       : edit == IDC_MOTOR_RUN_CURRENT     ? "RatedCurrent"
                       : edit == IDC_MOTOR_LIMITED_CURRENT ? "LimitCurrent"
                                                           : "LimitCurrDelay";
    const std::optional<int32_t> raw =
        EditToRaw(GetItemText(edit), 'D', edit == IDC_MOTOR_LIMITED_TIME ? 1.0 : 100.0);
    if (raw) Edit(cell).Set(static_cast<uint32_t>(*raw), drive::kCellValid);
    EnterModified(false);
}

config::MotorPageLists CPP_Motor::Lists() const {
    config::MotorPageLists lists;
    if (motorList_ != nullptr) {
        const auto& entries = motorList_->Entries();
        for (size_t i = 0; i < entries.size() && i < motors_.size(); ++i)
            lists.motors.push_back({entries[i].text, motors_[i]});
        lists.motorSelection = motorList_->GetCurSelIndex();
    }
    lists.sensorNames = sensorTitles_;
    lists.sensorCodes = sensorValues_;
    lists.resolutionNames = resolutionTitles_;
    lists.resolutionValues = resolutionValues_;
    if (const auto* sensor = ItemAs<wxComboBox>(IDC_MOTOR_SENSOR))
        lists.sensorSelection = sensor->GetSelection();
    if (const auto* resolution = ItemAs<wxComboBox>(IDC_MOTOR_RESOLUTION))
        lists.resolutionSelection = resolution->GetSelection();
    lists.sensorTypeText = GetItemText(IDC_MOTOR_SENSOR_NAME);
    return lists;
}

// ---------------------------------------------------------------- edit state

void CPP_Motor::EnterModified(bool motorChoice) {
    if (!displayReady_ || !clean_) return;
    clean_ = false;
    KillTimer(kRefreshTimer);
    KillTimer(kIdentityTimer);
    StartEditing();
    if (servo_ || !motorChoice) return;
    // A stepper's new motor: recalculate or not, instead of a plain write.
    recalculation_ = true;
    for (int id :
         Ids{IDC_MOTOR_BOOST_CURRENT, IDC_MOTOR_BOOST_SPIN, IDC_MOTOR_DRIVE_NAME, IDC_MOTOR_SERVO_MODE,
             IDC_MOTOR_MICROSTEP, IDC_MOTOR_RUN_CURRENT, IDC_MOTOR_RUN_SPIN, IDC_MOTOR_LIMITED_CURRENT,
             IDC_MOTOR_LIMITED_SPIN, IDC_MOTOR_LIMITED_TIME, IDC_MOTOR_TIME_SPIN, IDC_MOTOR_CURRENT_MODE})
        EnableItem(id, false);
    if (changedNote_ != nullptr) changedNote_->Show(true);
    ShowItem(IDC_MOTOR_RECALCULATE, true);
    ShowItem(IDC_MOTOR_NO_RECALC, true);
    if (CPS_DriveSetup* sheet = SetupSheet()) {
        sheet->ShowButton(IDC_SETUP_WRITE, false);
        sheet->ShowButton(IDC_SETUP_CANCEL, false);
    }
}

void CPP_Motor::LeaveModifiedState(bool fromRecalculation) {
    clean_ = true;
    if (recalculation_ || fromRecalculation) {
        recalculation_ = false;
        if (changedNote_ != nullptr) changedNote_->Show(false);
        ShowItem(IDC_MOTOR_RECALCULATE, false);
        ShowItem(IDC_MOTOR_NO_RECALC, false);
        for (int id :
             Ids{IDC_MOTOR_BOOST_CURRENT, IDC_MOTOR_BOOST_SPIN, IDC_MOTOR_DRIVE_NAME, IDC_MOTOR_MICROSTEP})
            EnableItem(id, true);
        EnableItem(IDC_MOTOR_SERVO_MODE, !IsItemShown(IDC_MOTOR_SERVO_NOTE));
        const bool microstep = IsItemChecked(IDC_MOTOR_MICROSTEP) == 1;
        for (int id :
             Ids{IDC_MOTOR_RUN_CURRENT, IDC_MOTOR_RUN_SPIN, IDC_MOTOR_LIMITED_CURRENT, IDC_MOTOR_LIMITED_SPIN,
                 IDC_MOTOR_LIMITED_TIME, IDC_MOTOR_TIME_SPIN, IDC_MOTOR_CURRENT_MODE})
            EnableItem(id, microstep);
    }
    EndEditing();
    // Offline no cyclic read brings what was written into the page's cells: without a read from
    // the offline parameters, the page would show the old values again as if nothing was written.
    if (IsCreated() && Drive().IsOffline()) ReadOnce();
    if (IsCreated() && Wx()->IsShown()) {
        SetTimer(kRefreshTimer, kRefreshMs);
        SetTimer(kIdentityTimer, kIdentityMs);
    }
    Post(kDropFocusMessage);
}

void CPP_Motor::LeaveModified() {
    LeaveModifiedState(false);
    // A chosen motor's own sensor and resolution let go of the lists; the drive's motor, shown
    // again, takes them back when it names its own.
    if (deviceType_ == 3) {
        EnableItem(IDC_MOTOR_SENSOR, true);
        EnableItem(IDC_MOTOR_RESOLUTION, true);
    }
    motorChangedByUser_ = false;
    // The drive's own motor shows again.
    lastGuid_.reset();
    identityRequested_ = true;
}

void CPP_Motor::OnRecalculate() {
    const drive::CMotor* motor = ChosenMotor();
    if (motor == nullptr) return;
    if (MotorHidden(*motor)) {
        platform::Prompts().MessageBox("Invalid motor", "Recalculate",
                                       platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    if (stepperFlag_) {
        drive::CQd& qd = Drive();
        BackgroundReadsPause pause(qd);
        drive::ui::DriveCall(qd, Wx()).Run([&] {
            pause.Pause();
            return 0;
        });
        CPS_DriveSetup* sheet = SetupSheet();
        config::CdlgMotorRecalculation dialog(qd, Lists(), [sheet] {
            if (sheet != nullptr) sheet->SetDataChanged();
        });
        dialog.DoModal(Wx());
    }
    LeaveModifiedState(true);
    motorChangedByUser_ = false;
    lastGuid_.reset();
    identityRequested_ = true;
}

void CPP_Motor::OnNoRecalculation() {
    const unsigned question = platform::MB_YESNO | platform::MB_DEFBUTTON2;
    if (platform::Prompts().MessageBox("Reset the page with current drive values?", "Should recalculate",
                                       question | platform::MB_ICONINFORMATION) == platform::IDYES) {
        LeaveModified();
        return;
    }
    if (platform::Prompts().MessageBox("Motor parameters will be written without calculus. Confirm?",
                                       "Should recalculate",
                                       question | platform::MB_ICONEXCLAMATION) != platform::IDYES)
        return;
    const int rc = servo_ ? ServoWrite() : StepperWrite();
    Drive().Operations().writeCheck = 1;
    if (rc == 0) identityRequested_ = true;
}

int CPP_Motor::WriteFromSheet() {
    return servo_ ? ServoWrite() : StepperWrite();
}

}  // namespace setup
