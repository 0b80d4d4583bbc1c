#pragma once
// "Motor and drive" of the classic drives: the motor the drive holds (chosen from the motor
// database by the identity the drive keeps) and its data, the feedback sensor and resolution, the
// drive's absolute maxima and the current settings. Stepper drives choose servo mode or micro step
// and their currents; servo drives show rotary or linear motor data, the brake and the temperature
// sensor. Another motor is chosen in the list or through "..."; Write puts its data into the drive
// in the order the drive needs. The drive's values come through the page's binding table (the
// drive object's own cells, shared with its other windows); the write is the kit's, in order.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/MotorRecalculationDlg.h"
#include "drive/DriveDescription.h"
#include "drive/Guid.h"
#include "drive/ParamCell.h"
#include "setup/MotorWriteChecks.h"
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

    // The sheet's Cancel.
    void LeaveModified() override;

    // ---- what the user sees and does (tests and the recalculation dialog) ----
    bool Clean() const { return !Editing(); }
    bool Servo() const { return servo_; }
    bool Linear() const { return linear_ != 0; }
    int TemperatureLayout() const { return temperatureLayout_; }
    // The brake's times are kept fresh in the page's cyclic group.
    bool BrakeTimesKeptFresh() const { return brakeGrouped_ && !Groups().empty(); }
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
    void OnShown() override;
    bool OnKillActive() override;
    void OnTimer(unsigned id) override;
    void OnDestroy() override;
    void OnValuesShown() override;
    void OnRefresh() override;
    std::string FormatValue(const drive::ui::Binding& binding, uint32_t raw) const override;
    int GroupOfRow(size_t row) const override;
    void OnEditChanged(bool editing) override;
    // The writes (MotorStepperWrite.cpp, MotorServoWrite.cpp): the checks and questions before,
    // the drive's order of the steps, the background reads paused around them, what follows.
    bool OnBeforeWrite(const drive::WritePlan& plan) override;
    void OnWriteSequence(WriteSequence& sequence) override;
    void WriteValues(std::vector<WriteSlot>& slots) override;
    void OnAfterWrite(int failed) override;

  private:
    // ---- the binding table (MotorPageRows.cpp) ----
    static std::vector<drive::ui::Binding> Rows(drive::CQd& qd, bool servo);
    // ---- layout ----
    void ApplyServoLayout();
    void ApplyDeviceLayout();
    void SetLinear(bool linear);
    void SetBrakeShown(bool shown);
    void SetTemperatureLayout(int layout);
    void SetMode(bool servoMode, bool byUser);
    // ---- reading ----
    void LoadLists();
    void ShowOwnFields();
    void ShowSensor();
    void ApplyServoModeRule();
    void StartIdentityTimer();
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
    void LeaveRecalculation();
    void OnRecalculate();
    void OnNoRecalculation();
    // ---- writes (MotorStepperWrite.cpp, MotorServoWrite.cpp) ----
    // What a write found before anything is written, and what it does after.
    struct WritePlan {
        std::string name;        // the drive name typed (empty: none)
        bool rename = false;     // it differs from the drive's
        bool servoMode = false;  // stepper: the loop chosen
        bool loopChanged = false;
        bool resolutionChanged = false;
        // The motor block, in the drive's order (written before the rows).
        std::vector<WriteSlot> block;
        int notice = 0;  // the new-motor notice's answer (0 not asked)
        bool wasEnabled = false;
    };
    bool PlanStepperWrite();
    bool PlanServoWrite();
    bool StepperModeTakesLoop(bool servoMode);
    bool StepperMotorChanged(const drive::CMotor* motor);
    bool StepperBlock(FieldNumbers& numbers, const drive::CMotor& motor);
    // The motor's identity as the last step of its block; false (told) when its id is no GUID.
    bool AddIdentity(const drive::CMotor& motor);
    // The question about a new motor: -1 the write stops, else the notice's answer (0 not asked).
    int AskAboutNewMotor();
    bool ServoMotorBlock(FieldNumbers& numbers);
    bool CommonChecks(std::string& name);
    // A new current above the drive's own maximum is refused (in the kit's words).
    bool CurrentsWithinMaxima(FieldNumbers& numbers);
    bool DisableForTheWrite();
    // `label` names the step in a refusal: the field the user sees, not the variable.
    void AddWrite(std::string name, uint32_t value, std::string errorText, std::string label = "");
    // A step of the block the kit can't write as a value (bytes, a text, a slow write).
    void AddCommand(std::string label, std::string errorText, std::function<int()> command);
    void AfterDriveName(const std::string& name);

    drive::CParamDw& Held(const std::string& name);
    drive::CParamDw& Edit(const std::string& name);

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
    // The brake's times in the cyclic group.
    bool brakeGrouped_ = false;
    // The loop the radios show: 1 servo mode, 0 micro step, -1 none yet.
    int shownMode_ = -1;
    // Edit state.
    bool shownOnce_ = false;
    bool displayReady_ = false;
    bool motorChangedByUser_ = false;
    bool identityRequested_ = false;
    bool filling_ = false;
    bool radioGuard_ = false;
    // The next edit comes from a motor, sensor or resolution chosen.
    bool choosing_ = false;
    // The recalculation buttons stand for the sheet's Write and Cancel.
    bool recalculation_ = false;
    std::optional<drive::GuidBytes> lastGuid_;
    // The identity refresh showed another motor (its database values over the drive's).
    bool lastGuidChanged_ = false;
    // The drive's lists.
    std::vector<drive::CControlModeEntry> modes_;
    std::vector<std::string> sensorTitles_, sensorValues_, resolutionTitles_, resolutionValues_;
    int32_t shownSensorCode_ = INT32_MIN;
    controls::CComboBoxSearch* motorList_ = nullptr;
    std::vector<drive::CMotor*> motors_;
    controls::CLabelColor* changedNote_ = nullptr;
    WritePlan write_;
};

}  // namespace setup
