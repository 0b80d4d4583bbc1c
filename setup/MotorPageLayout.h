#pragma once
// The classic motor page's own controls (labels, units, groups, pictures) and its template, shared
// by the files the page is written in.

#include <vector>

#include "platform/ui/Controls.h"

namespace setup::motor_page {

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

// The page's controls, laid out for every family (the layout then shows the drive's).
std::vector<platform::ui::ControlSpec> MotorControls();

}  // namespace setup::motor_page
