// The classic motor page's binding table: every drive value the page shows, reads and keeps fresh,
// and the settings it writes, in the order the drive takes them. The rows hold the drive object's
// own cells (the recalculation dialog and the drive's other windows read the same ones).
#include <cstdlib>
#include <optional>

#include "drive/DriveDescription.h"
#include "drive/Qd.h"
#include "setup/MotorPage.h"
#include "setup/MotorPageLayout.h"
#include "setup/MotorValues.h"

namespace setup {

using drive::ui::Binding;
using namespace motor_page;

namespace {

// The micro step current modes of the drive's description.
drive::ui::ChoiceList CurrentModes(const drive::CQd& qd) {
    std::vector<std::string> titles, values;
    drive::CDriveDescription::GetSetupList(qd.DriveData(), "MicroStepCurrentMode", titles, values, nullptr,
                                           nullptr, nullptr, nullptr, nullptr);
    drive::ui::ChoiceList choices;
    for (size_t i = 0; i < titles.size() && i < values.size(); ++i)
        choices.emplace_back(titles[i], static_cast<uint32_t>(std::strtoul(values[i].c_str(), nullptr, 10)));
    return choices;
}

}  // namespace

std::vector<Binding> CPP_Motor::Rows(drive::CQd& qd, bool servo) {
    std::vector<Binding> rows;
    auto held = [&qd](const std::string& name) -> drive::CParamDw& { return qd.CurrentSet().Named(name); };
    // A value shown only: the drive's, or while the user edits, the chosen motor's.
    auto shown = [&](int control, const char* name, int label, double scale, int decimals) {
        rows.push_back(drive::ui::ShownRow(control, name)
                           .Label(label)
                           .Scaled(scale, decimals)
                           .Shared(held(name))
                           .KeptWhileEditing());
        return &rows.back();
    };
    auto cell = [&](const char* name) {
        rows.push_back(drive::ui::CellRow(name).Shared(held(name)));
        return &rows.back();
    };
    // A current the drive applies, in hundredths of an ampere, never below zero.
    auto current = [&](int control, const char* name, int label) {
        rows.push_back(drive::ui::NumberRow(control, name)
                           .Label(label)
                           .Scaled(0.01, 2)
                           .Limits(0.0, std::nullopt)
                           .Shared(held(name))
                           .OnlyChanged());
    };
    // What the drive can give: read when the page shows.
    shown(IDC_MOTOR_MAX_RATED_CURRENT, "DriveRatedCurrent", IDC_L_MAX_RATED, 0.01, 2)->InGroup(-1);
    shown(IDC_MOTOR_MAX_PEAK_CURRENT, "DrivePeakCurrent", IDC_L_MAX_PEAK, 0.01, 2)->InGroup(-1);
    shown(IDC_MOTOR_MAX_SUPPLY_VOLTAGE, "DriveMaxSupplyVoltage", IDC_L_MAX_VOLTAGE, 1, 0)->InGroup(-1);
    // The motor (its linear forms are the page's FormatValue).
    shown(IDC_MOTOR_RESISTANCE, "Resistance", IDC_L_RESISTANCE, 0.001, 2);
    shown(IDC_MOTOR_INERTIA, "Inertia", IDC_L_INERTIA, 10, 0);
    shown(IDC_MOTOR_INDUCTANCE, "Inductance", IDC_L_INDUCTANCE, 0.01, 2);
    if (servo) {
        cell("SensorCode");
        shown(IDC_MOTOR_POLES, "NPoli", IDC_L_POLES, 1, 0);
        // The drive object's own reads keep the stall current fresh.
        shown(IDC_MOTOR_STALL_CURRENT, "HoldCurrent", IDC_L_STALL, 0.01, 2)->InGroup(-1);
        shown(IDC_MOTOR_PEAK_CURRENT, "MotorPeakCurrent", IDC_L_PEAK, 0.01, 2);
        shown(IDC_MOTOR_TORQUE_CONSTANT, "TorqueConstant", IDC_L_TORQUE_CONSTANT, 0.001, 3);
        shown(IDC_MOTOR_COGGING, "CoggingTorque", IDC_L_COGGING, 0.001, 3);
        shown(IDC_MOTOR_RATED_SPEED, "RatedSpeed", IDC_L_RATED_SPEED, 1, 0);
        // The temperature, the pole pitch and the brake's times are kept fresh only where the
        // page lays them out (GroupOfRow).
        shown(IDC_MOTOR_FAULT_TEMPERATURE, "FaultTemperatureThrs", IDC_L_FAULT_TEMPERATURE, 1, 0);
        shown(IDC_MOTOR_SENSOR_FAULT_TEMPERATURE, "SensorFaultTemperatureThrs", IDC_L_SENSOR_FAULT, 1, 0);
        cell("MotorTemperatureSensorType");
        rows.push_back(drive::ui::ShownRow(IDC_MOTOR_TEMPERATURE_OHM, "MotorFaultTemperatureThrsOhm")
                           .Label(IDC_L_TEMPERATURE_OHM)
                           .Shared(held("MotorFaultTemperatureThrsOhm"))
                           .KeptWhileEditing());
        shown(IDC_MOTOR_POLE_PITCH, "PolePitch", IDC_L_POLE_PITCH, 1, 0)->InGroup(-1);
        cell("BrakeType");
        rows.push_back(drive::ui::ShownRow(IDC_MOTOR_BRAKE_RELEASE, "BrakeDelayTime")
                           .Label(IDC_L_BRAKE_RELEASE)
                           .Shared(held("BrakeDelayTime"))
                           .KeptWhileEditing());
        rows.push_back(drive::ui::ShownRow(IDC_MOTOR_BRAKE_CLOSE, "BrakeResponseTime")
                           .Label(IDC_L_BRAKE_CLOSE)
                           .Shared(held("BrakeResponseTime"))
                           .KeptWhileEditing());
    } else {
        cell("Motorsensor");
        cell("EncoderIncrements");
        shown(IDC_MOTOR_HOLD_TORQUE, "HoldTorque", IDC_L_HOLD_TORQUE, 0.01, 2);
        shown(IDC_MOTOR_DETENT_TORQUE, "DetentTorque", IDC_L_DETENT_TORQUE, 0.01, 2);
        shown(IDC_MOTOR_RATED_CURRENT, "HoldCurrent", IDC_L_RATED_CURRENT, 0.01, 2)->InGroup(-1);
        // The settings, in the order the drive takes them (the motor block goes after the mode).
        const char* mode = CurrentModeCell(qd.State().sw, qd.State().swVer);
        rows.push_back(drive::ui::ChoiceRow(IDC_MOTOR_CURRENT_MODE, mode, CurrentModes(qd))
                           .Label(IDC_L_CURRENT_MODE)
                           .Shared(held(mode))
                           .Error("Micro step current mode write error"));
        rows.push_back(drive::ui::RadioPairRow(IDC_MOTOR_SERVO_MODE, IDC_MOTOR_MICROSTEP, "CurrentLoopType")
                           .Named("Current loop")
                           .Shared(held("CurrentLoopType"))
                           .InGroup(-1)
                           .OnlyChanged()
                           .Error("Current loop type write error"));
    }
    rows.push_back(drive::ui::NumberRow(IDC_MOTOR_POSITION_RESOLUTION, "PositionResolution")
                       .Label(IDC_L_POSITION_RESOLUTION)
                       .Shared(held("PositionResolution"))
                       .InGroup(-1)
                       .OnlyChanged()
                       .Error("PositionResolution write error"));
    if (!servo) current(IDC_MOTOR_RUN_CURRENT, "RatedCurrent", IDC_L_RUN);
    current(IDC_MOTOR_BOOST_CURRENT, "PeakCurrent", IDC_MOTOR_BOOST_LABEL);
    if (!servo) {
        current(IDC_MOTOR_LIMITED_CURRENT, "LimitCurrent", IDC_L_LIMITED);
        rows.push_back(drive::ui::NumberRow(IDC_MOTOR_LIMITED_TIME, "LimitCurrDelay")
                           .Label(IDC_L_TIME)
                           .Limits(0.0, std::nullopt)
                           .Shared(held("LimitCurrDelay"))
                           .OnlyChanged());
    }
    cell("AbsSensorMode")->Optional().InGroup(-1);
    return rows;
}

int CPP_Motor::GroupOfRow(size_t row) const {
    if (row >= Bindings().size()) return -1;
    const std::string& name = Bindings()[row].variable;
    if (name == "BrakeDelayTime" || name == "BrakeResponseTime") return brakeGrouped_ ? 0 : -1;
    if (name == "FaultTemperatureThrs") return faultTemperature_ ? 0 : -1;
    if (name == "SensorFaultTemperatureThrs") return sensorFaultTemperature_ ? 0 : -1;
    if (name == "MotorFaultTemperatureThrsOhm" || name == "MotorTemperatureSensorType")
        return temperatureData_ ? 0 : -1;
    if (name == "PolePitch") return const_cast<CPP_Motor*>(this)->Drive().Identity().linearMotor ? 0 : -1;
    return CSetupPage::GroupOfRow(row);
}

std::string CPP_Motor::FormatValue(const Binding& binding, uint32_t raw) const {
    // The drive's value read as unsigned, scaled as its field shows it (rotary or linear).
    const bool linear = const_cast<CPP_Motor*>(this)->Drive().Identity().linearMotor;
    const std::string text = FormatMotorCell(binding.variable, raw, linear);
    return text.empty() ? CSetupPage::FormatValue(binding, raw) : text;
}

}  // namespace setup
