#pragma once
// "Motor and drive" of the classic drives: the motor the drive holds (chosen from the motor
// database by the identity the drive keeps) and its data, the feedback sensor and resolution, the
// drive's absolute maxima and the current settings. Stepper drives choose servo mode or micro step
// and their currents; servo drives show rotary or linear motor data, the brake and the temperature
// sensor. Another motor is chosen in the list or through "..."; Write puts its data into the drive
// in the order the drive needs (MotorPageWrite.cpp).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/MotorRecalculationDlg.h"
#include "drive/DriveDescription.h"
#include "drive/Guid.h"
#include "drive/ParamCell.h"
#include "setup/MotorWriteSupport.h"
#include "setup/SetupPage.h"

namespace controls {
class CComboBoxSearch;
class CLabelColor;
}  // namespace controls
namespace drive {
class CMotor;
}  // namespace drive

namespace setup {

class FieldNumbers;

enum : int {
    IDC_MOTOR_LIST = 604,
    IDC_MOTOR_SELECT = 1259,
    IDC_MOTOR_MODEL = 633,
    IDC_MOTOR_MANUFACTURER = 634,
    IDC_MOTOR_MOTION_TYPE = 512,
    IDC_MOTOR_RATED_CURRENT = 504,
    IDC_MOTOR_HOLD_TORQUE = 650,
    IDC_MOTOR_DETENT_TORQUE = 641,
    IDC_MOTOR_INERTIA = 651,
    IDC_MOTOR_INDUCTANCE = 652,
    IDC_MOTOR_RESISTANCE = 653,
    IDC_MOTOR_POLES = 1805,
    IDC_MOTOR_STALL_CURRENT = 1811,
    IDC_MOTOR_PEAK_CURRENT = 505,
    IDC_MOTOR_TORQUE_CONSTANT = 1749,
    IDC_MOTOR_COGGING = 1750,
    IDC_MOTOR_RATED_SPEED = 1751,
    IDC_MOTOR_POLE_PITCH = 511,
    IDC_MOTOR_FAULT_TEMPERATURE = 666,
    IDC_MOTOR_SENSOR_FAULT_TEMPERATURE = 507,
    IDC_MOTOR_TEMPERATURE_SENSOR = 1062,
    IDC_MOTOR_TEMPERATURE_OHM = 1064,
    IDC_MOTOR_BRAKE_GROUP = 1197,
    IDC_MOTOR_BRAKE_RELEASE = 1198,
    IDC_MOTOR_BRAKE_CLOSE = 1199,
    IDC_MOTOR_SERVO_MODE = 1000,
    IDC_MOTOR_MICROSTEP = 1001,
    IDC_MOTOR_SERVO_NOTE = 1727,
    IDC_MOTOR_SENSOR = 508,
    IDC_MOTOR_SENSOR_NAME = 1133,
    IDC_MOTOR_SENSOR_LABEL = 1277,
    IDC_MOTOR_RESOLUTION = 509,
    IDC_MOTOR_POSITION_RESOLUTION = 817,
    IDC_MOTOR_POSITION_UNIT = 914,
    IDC_MOTOR_MAX_RATED_CURRENT = 635,
    IDC_MOTOR_MAX_PEAK_CURRENT = 636,
    IDC_MOTOR_MAX_SUPPLY_VOLTAGE = 637,
    IDC_MOTOR_BOOST_CURRENT = 1766,
    IDC_MOTOR_BOOST_SPIN = 647,
    IDC_MOTOR_BOOST_LABEL = 1469,
    IDC_MOTOR_RUN_CURRENT = 1204,
    IDC_MOTOR_RUN_SPIN = 646,
    IDC_MOTOR_LIMITED_CURRENT = 516,
    IDC_MOTOR_LIMITED_SPIN = 655,
    IDC_MOTOR_LIMITED_TIME = 510,
    IDC_MOTOR_TIME_SPIN = 657,
    IDC_MOTOR_CURRENT_MODE = 1043,
    IDC_MOTOR_DRIVE_NAME = 1710,
    IDC_MOTOR_RECALCULATE = 1724,
    IDC_MOTOR_NO_RECALC = 1726,
    IDC_MOTOR_CHANGED_NOTE = 1725,
};

class CPP_Motor : public CSetupPage {
  public:
    static constexpr unsigned kRefreshTimer = 1235;
    static constexpr unsigned kRefreshMs = 400;
    static constexpr unsigned kIdentityTimer = 1237;
    static constexpr unsigned kIdentityMs = 10000;
    static constexpr int32_t kGroupCycleMs = 639;
    static constexpr const char* kChangedNote =
        "Motor parameters have been changed! A recalculation of the affected parameters should be done.";
    // The motor of a drive that keeps none, offline.
    static constexpr const char* kFallbackMotor = "4adba9a8-8eb1-4ceb-9b44-db306fdbad84";

    explicit CPP_Motor(drive::CQd& qd);
    ~CPP_Motor() override;

    // The sheet's Write: the servo write on drives with the servo flag, else the stepper write.
    int WriteFromSheet() override;
    // The sheet's Cancel.
    void LeaveModified() override;

    // ---- what the user sees and does (tests and the recalculation dialog) ----
    bool Clean() const { return clean_; }
    bool Servo() const { return servo_; }
    bool Linear() const { return linear_ != 0; }
    int TemperatureLayout() const { return temperatureLayout_; }
    // The brake cells in the cyclic group (0 when absent).
    int BrakeDelayVariable() const { return brakeVariables_[0]; }
    int BrakeResponseVariable() const { return brakeVariables_[1]; }
    int Group() const { return group_; }
    int SkipTicks() const { return skipTicks_; }
    // The entries of the motor list and the motor of each.
    std::vector<std::string> MotorTitles() const;
    const drive::CMotor* ChosenMotor() const;
    // Chooses the motor with this title as the user does in the list; false when it is not there.
    bool ChooseMotor(const std::string& title);
    // The lists the page holds, as the recalculation dialog takes them.
    config::MotorPageLists Lists() const;
    // As the timers do.
    void RefreshDisplay();
    void RefreshIdentity();

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnTimer(unsigned id) override;
    void OnDestroy() override;
    void OnValuesShown() override;

  private:
    struct Field;
    // ---- layout ----
    void ApplyServoLayout();
    void ApplyDeviceLayout();
    void SetLinear(bool linear);
    void SetBrakeShown(bool shown);
    void SetTemperatureLayout(int layout);
    void SetMode(bool servoMode, bool byUser);
    // ---- reading ----
    void Reload();
    void ReadOnce();
    std::vector<std::string> GroupCells() const;
    void StartCyclic();
    // offWindowThread: through a drive call (the page hides); else at once (it goes away).
    void StopCyclic(bool offWindowThread);
    void UpdateBrakeCells(bool brake);
    void ShowField(const Field& field);
    void ShowSensor();
    void ApplyServoModeRule();
    // ---- motors ----
    void FillMotorList();
    int EntryOfId(const std::string& id) const;
    void ShowMotor(const drive::CMotor& motor);
    void SelectMotorById(const std::string& id);
    void RemoveHiddenMotors();
    void OnMotorChosen();
    void OnSelectMotor();
    // The sensor or the resolution chosen: its value into the edit set.
    void OnListChosen(int combo, const std::vector<std::string>& values, const char* cell);
    void OnSpin(int edit, bool up, bool time);
    void OnCurrentEdited(int edit);
    // ---- edit state ----
    void EnterModified(bool motorChoice);
    void LeaveModifiedState(bool fromRecalculation);
    void OnRecalculate();
    void OnNoRecalculation();
    // ---- writes (MotorStepperWrite.cpp, MotorServoWrite.cpp) ----
    struct StepperPlan;
    int StepperWrite();
    bool PlanStepperWrite(StepperPlan& plan);
    bool StepperModeTakesLoop(bool servoMode);
    bool StepperMotorChanged(const drive::CMotor* motor);
    std::vector<MotorWriteStep> StepperSteps(const StepperPlan& plan, int check, size_t* marksChanged,
                                             std::vector<size_t>* currentSteps);
    int ServoWrite();
    // The question about a new motor: -1 the write stops, else the notice's answer (0 not asked).
    int AskAboutNewMotor();
    bool ServoMotorBlock(FieldNumbers& numbers, std::vector<MotorWriteStep>& block);
    bool CommonChecks(std::string& name);
    bool WriteDriveName(const std::string& name, const std::string& held);
    void AfterDriveName(const std::string& name);

    drive::CParamDw& Held(const std::string& name);
    drive::CParamDw& Edit(const std::string& name);
    std::string Text(int id) const { return GetItemText(id); }

    // Fixed at creation.
    bool servo_ = false;
    bool stepperFlag_ = false;
    bool motorChoice_ = false;
    int deviceType_ = 0;
    // Fixed when the page is made.
    bool faultTemperature_ = false;
    bool sensorFaultTemperature_ = false;
    bool temperatureData_ = false;
    bool absoluteSensor_ = false;
    // Layout states (-1 not laid out yet).
    int linear_ = -1;
    int brakeShown_ = -1;
    int temperatureLayout_ = -1;
    // The loop the radios show: 1 servo mode, 0 micro step, -1 none yet.
    int shownMode_ = -1;
    // Edit state.
    bool clean_ = true;
    bool shownOnce_ = false;
    bool displayReady_ = false;
    bool motorChangedByUser_ = false;
    bool identityRequested_ = false;
    bool filling_ = false;
    bool radioGuard_ = false;
    // The recalculation buttons stand for the sheet's Write and Cancel.
    bool recalculation_ = false;
    int skipTicks_ = 0;
    std::optional<drive::GuidBytes> lastGuid_;
    // The drive's lists.
    std::vector<drive::CControlModeEntry> modes_;
    std::vector<uint32_t> currentModes_;
    std::map<uint32_t, int> currentModeIndex_;
    std::vector<std::string> sensorTitles_, sensorValues_, resolutionTitles_, resolutionValues_;
    // The cyclic group and its brake variables (0 when absent).
    int group_ = -1;
    std::array<int, 2> brakeVariables_{0, 0};
    int32_t shownSensorCode_ = INT32_MIN;
    controls::CComboBoxSearch* motorList_ = nullptr;
    std::vector<drive::CMotor*> motors_;
    controls::CLabelColor* changedNote_ = nullptr;
};

}  // namespace setup
