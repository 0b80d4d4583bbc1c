#pragma once
// "Motor and drive" of the integrated motors: the motor data the drive holds (the drive variables
// the motor database describes, labelled, scaled and named by its attribute definitions), the
// drive's power size and the ratings it applies. Another motor is picked in the list, through
// "..." or by its title; Write puts that motor's data into the drive; the ">" popup copies the
// data to the clipboard as text or keeps it as a new user motor (JovMotorActions.cpp).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drive/ParamCell.h"
#include "setup/SetupPage.h"

namespace controls {
class CComboBoxSearch;
}  // namespace controls
namespace drive {
class CMotor;
}  // namespace drive
namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace setup {

enum : int {
    IDC_JOVMOTOR_LIST = 604,
    IDC_JOVMOTOR_SELECT = 1259,
    IDC_JOVMOTOR_OPTIONS = 1406,
    IDC_JOVMOTOR_MODEL = 633,
    IDC_JOVMOTOR_MANUFACTURER = 634,
    IDC_JOVMOTOR_TYPE = 512,
    IDC_JOVMOTOR_POLES = 1805,
    IDC_JOVMOTOR_RATED_CURRENT = 504,
    IDC_JOVMOTOR_MAX_CURRENT = 505,
    IDC_JOVMOTOR_INERTIA = 651,
    IDC_JOVMOTOR_INDUCTANCE = 652,
    IDC_JOVMOTOR_RESISTANCE = 653,
    IDC_JOVMOTOR_TORQUE_CONSTANT = 1749,
    IDC_JOVMOTOR_RATED_SPEED = 1751,
    IDC_JOVMOTOR_MAX_SPEED = 1035,
    IDC_JOVMOTOR_MAX_VOLTAGE = 1351,
    IDC_JOVMOTOR_POLE_PITCH = 511,
    IDC_JOVMOTOR_POLE_PITCH_LABEL = 1769,
    IDC_JOVMOTOR_POLE_PITCH_UNIT = 2016,
    IDC_JOVMOTOR_SENSOR_TYPE = 1062,
    IDC_JOVMOTOR_SENSOR_TYPE_LABEL = 1061,
    IDC_JOVMOTOR_THRESHOLD = 666,
    IDC_JOVMOTOR_THRESHOLD_LABEL = 1762,
    IDC_JOVMOTOR_THRESHOLD_UNIT = 2014,
    IDC_JOVMOTOR_BRAKE_GROUP = 1197,
    IDC_JOVMOTOR_BRAKE_CLOSING = 1198,
    IDC_JOVMOTOR_BRAKE_CLOSING_LABEL = 1195,
    IDC_JOVMOTOR_BRAKE_CLOSING_UNIT = 1201,
    IDC_JOVMOTOR_BRAKE_OPENING = 1199,
    IDC_JOVMOTOR_BRAKE_OPENING_LABEL = 1196,
    IDC_JOVMOTOR_BRAKE_OPENING_UNIT = 1200,
    IDC_JOVMOTOR_SENSOR_CODE = 1133,
    IDC_JOVMOTOR_SENSOR_CODE_LABEL = 1767,
    IDC_JOVMOTOR_POWER_RATED_CURRENT = 635,
    IDC_JOVMOTOR_POWER_MAX_CURRENT = 636,
    IDC_JOVMOTOR_POWER_VOLTAGE = 637,
    IDC_JOVMOTOR_APPLIED_RATED_CURRENT = 1766,
    IDC_JOVMOTOR_APPLIED_MAX_CURRENT = 1204,
    IDC_JOVMOTOR_APPLIED_RATED_TORQUE = 641,
    IDC_JOVMOTOR_APPLIED_MAX_TORQUE = 650,
    IDC_JOVMOTOR_RATED_TORQUE_LABEL = 1758,
    IDC_JOVMOTOR_RATED_TORQUE_UNIT = 654,
    IDC_JOVMOTOR_MAX_TORQUE_LABEL = 1759,
    IDC_JOVMOTOR_MAX_TORQUE_UNIT = 1756,
};

class CPP_JOVMotor : public CSetupPage {
  public:
    static constexpr unsigned kRefreshMs = 2000;
    static constexpr int32_t kGroupCycleMs = 2993;
    static constexpr const char* kThreshold = "Motor.TemperatureSensor.OverTemperatureFaultThreshold";
    static constexpr const char* kThresholdOhm = "Motor.TemperatureSensor.OverTemperatureFaultThresholdOhm";
    static constexpr const char* kMotorType = "Motor.Type";
    static constexpr const char* kSensorType = "Motor.TemperatureSensor.Type";
    // The motor of a drive that keeps none, offline.
    static constexpr const char* kFallbackMotor = "4adba9a8-8eb1-4ceb-9b44-db306fdbad84";

    explicit CPP_JOVMotor(drive::CQd& qd);
    ~CPP_JOVMotor() override;

    // The sheet's Write: the chosen motor into the drive. 0 when something was written.
    int WriteFromSheet() override;
    // The sheet's Cancel.
    void LeaveModified() override;

    // ---- what the user sees and does ----
    // The drive variables the motor database describes, in the page's order.
    const std::vector<std::string>& Variables() const { return names_; }
    // A variable's value as the page holds it; none when it is not valid or not listed.
    std::optional<uint32_t> Value(const std::string& name) const;
    const drive::CMotor* CurrentMotor() const { return motor_; }
    bool Linear() const { return linear_; }
    bool SensorPresent() const { return sensorPresent_; }
    bool ThresholdInOhm() const { return ohm_; }
    bool Clean() const { return clean_; }
    std::vector<std::string> MotorTitles() const;
    // Picks the motor with this title in the list, as the user does; false when it is not there.
    bool ChooseMotor(const std::string& title);
    // The motor options popup (">"), the clipboard text and the new user motor.
    void OnMotorOptions();
    std::string ClipboardText() const;
    void CopyMotorToClipboard();
    void CreateUserMotor();
    // As the refresh timer does.
    void Refresh();

  protected:
    bool OnInitDialog() override;
    void OnValuesShown() override;
    void OnRefresh() override;
    // The write (JovMotorActions.cpp): the questions and checks before, the motor's data in the
    // page's order, the background reads paused and the time-out raised around them.
    bool OnBeforeWrite(const drive::WritePlan& plan) override;
    void OnWriteSequence(WriteSequence& sequence) override;
    void WriteValues(std::vector<WriteSlot>& slots) override;
    void OnAfterWrite(int failed) override;

  private:
    struct Variable {
        std::string name;
        int row = -1;  // the table row of its cell (-1: the page's own)
        uint32_t value = 0;
        bool valid = false;
    };
    // ---- reading ----
    // The drive's values from the table's cells (read and kept fresh by the kit), and its motor.
    void TakeDriveValues();
    void SetFlags(bool copyThreshold);
    void FindCurrentMotor(int moved, const uint8_t* guid);
    // ---- showing ----
    void FillMotorList();
    void ShowMotorData();
    void ShowMotorValue(const std::string& name, int label, int value, int unit);
    void ShowPowerValues();
    const foundation::CXmlNode* AttrOf(const std::string& name) const;
    std::string DivisorOf(const foundation::CXmlNode& attr) const;
    std::string TextOf(const std::string& name) const;
    // ---- a motor chosen ----
    void OnMotorChanged();
    void OnSelectMotor();
    void LoadMotorValues();
    std::optional<uint32_t> GetMotorRawValue(const std::string& name) const;
    void SetModified(bool modified);
    Variable* Find(const std::string& name);
    const Variable* Find(const std::string& name) const;
    // ---- actions (JovMotorActions.cpp) ----
    int WriteMotor();
    const foundation::CXmlNode* FindFamilyAttributes() const;
    // The value of an attribute definition as the page shows the drive's value (empty when the
    // variable is not shown or not valid).
    std::string ShownAttributeValue(const foundation::CXmlNode& attr, bool enumerationForAnyFormat) const;

    std::vector<std::unique_ptr<Variable>> variables_;
    std::vector<std::string> names_;
    std::map<std::string, size_t> index_;
    // Power size and applied ratings: value and status (0 read, 1 nonexistent, 2 read error, 3 none).
    std::vector<std::pair<uint32_t, uint8_t>> power_;
    size_t powerRow_ = 0;
    const drive::CMotor* motor_ = nullptr;
    // The chosen motor's values that were no number (a write refuses them).
    std::vector<std::string> notNumbers_;
    bool firstShow_ = true;
    bool clean_ = true;
    bool motorChosen_ = false;
    bool updating_ = false;
    bool linear_ = false;
    bool sensorPresent_ = false;
    bool ohm_ = false;
    controls::CComboBoxSearch* motorList_ = nullptr;
    std::vector<const drive::CMotor*> motors_;
    // The write under way: the notice's answer, the phasing advice, the motor's identity, and the
    // parameters the drive took.
    struct MotorWrite {
        int answer = 0;
        bool advisePhasing = false;
        bool chosen = false;
        std::vector<uint8_t> guid;
        std::vector<std::pair<std::string, int32_t>> written;
    };
    MotorWrite write_;
};

}  // namespace setup
