#pragma once
// The user motor databases of the three drive kinds, each a modal dialog over a document of its
// own that holds the user motor file while it is open: stepper motors (CdlgUserMotors), brushless
// motors of drives with the servo flag (CDlgUserMotorsBl) and the motors of integrated-motor drives
// (DlgUserMotorsJov). A file of a newer program is shown read-only and never written.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "config/UserMotorFile.h"
#include "foundation/XmlDocument.h"
#include "platform/ui/ControlHost.h"

class wxComboBox;

namespace drive {
class CQd;
}

namespace config {

// Controls the three dialogs share.
constexpr int IDC_UM_LIST = 502;
constexpr int IDC_UM_MODEL = 1249;
constexpr int IDC_UM_MANUFACTURER = 1251;
constexpr int IDC_UM_NEW = 1343;
constexpr int IDC_UM_REMOVE = 1256;
// The note under a motor that holds values that are no numbers.
constexpr int IDC_UM_NOTE = 3099;

// ---- stepper ----
constexpr int IDC_UMS_RATED_CURRENT = 504;
constexpr int IDC_UMS_HOLD_TORQUE = 650;
constexpr int IDC_UMS_DETENT_TORQUE = 641;
constexpr int IDC_UMS_INERTIA = 651;
constexpr int IDC_UMS_INDUCTANCE = 652;
constexpr int IDC_UMS_RESISTANCE = 653;
constexpr int IDC_UMS_SENSOR = 1260;
constexpr int IDC_UMS_RESOLUTION = 509;
constexpr int IDC_UMS_WRITE = 1344;

// The values a motor's number may take: a size, a time, a threshold or a code is not negative (0 is
// what a new motor starts with, a size not given yet); an offset may have either sign.
enum class MotorSign : uint8_t { NotNegative, Any };
// The largest size of a motor's number: the drive takes motor data in thousandths at most, as a
// signed 32-bit item.
inline constexpr double kMotorNumberMost = 2147483.647;

// A field of a motor: the control, the attribute that keeps its text, and the name the user reads
// beside it (labelId: the label control, whose text may change, e.g. "Inertia"/"Mass").
struct MotorField {
    int id;
    const char* attribute;
    const char* label;
    int labelId = 0;
    MotorSign sign = MotorSign::NotNegative;
};

// Why a motor's typed number cannot be kept ("" when it can): "is not a number", "must not be
// negative" or "is too large (at most ...)".
std::string MotorNumberFault(const std::string& text, MotorSign sign);

// Common ground of the three: the document, the motor list and its nodes, the title asker, the
// fields' numbers checked before the file takes them, and the save with its reason.
class CUserMotorsDialogBase : public platform::ui::Dialog {
  public:
    CUserMotorsDialogBase(drive::CQd& qd, platform::ui::DialogSpec spec);
    // The title dialog of New (tests answer it themselves).
    void SetTitleAsker(TitleAsker ask) { askTitle_ = std::move(ask); }
    foundation::CXmlDocument& Document() { return doc_; }
    bool ReadOnly() const { return readOnly_; }
    // The motor list's titles, in list order.
    std::vector<std::string> ListTitles() const;
    int ListSelection() const;
    // The motor of a list index; null outside the list.
    foundation::CXmlNode* MotorAt(int index) const;

  protected:
    // The attribute that holds a motor's title.
    virtual const char* TitleName() const { return "Title"; }
    wxComboBox* Combo(int id) const;
    // Loads the user file; false (and the version message) for a newer file.
    bool LoadDocument();
    void FillList(foundation::CXmlNode* group);
    void AddToList(foundation::CXmlNode* motor);
    void SelectListEntry(int index);
    void RemoveListEntry(int index);
    // Disables what would change the document of a newer file.
    void DisableChanges(const std::vector<int>& ids);
    // A new user motor's title and id; false when cancelled or no identity could be made.
    bool AskNewMotor(const std::string& duplicateCaption, unsigned icon, std::string& title, std::string& id);
    // Asks the "Remove motor" question (the text names the selected motor's title with %s) and
    // on Yes takes the selected motor out of the document and the list: its former index, or -1.
    int RemoveSelectedMotor(const char* question);
    // A new "Motor" under the root's group of that id (made when missing), with its title and id.
    foundation::CXmlNode* AddMotor(const std::string& group, const std::string& title, const std::string& id);
    // Saves the document; a failure is told under caption (the failure's text, by default "Error
    // %d saving user motors database.", then the system's reason). True when saved (the drive's
    // motor database is then read anew by its next reader).
    bool SaveOrTell(const std::string& caption, unsigned icon, const std::string& failure = {});

    // The name of a field as the user reads it.
    std::string LabelOf(const MotorField& field) const;
    // Every shown field's text must be a number or empty: the first that is not is named, gets
    // the focus and nothing is stored (false).
    bool CheckNumbers(const std::vector<MotorField>& fields, const std::string& caption);
    // The note under a motor whose stored values include texts that are no numbers: the fields are
    // named, and the motor is not offered to a drive until they are corrected.
    void ShowStoredNonNumbers(const foundation::CXmlNode* motor, const std::vector<MotorField>& fields);

    drive::CQd& qd_;
    foundation::CXmlDocument doc_;
    std::vector<foundation::CXmlNode*> nodes_;
    bool readOnly_ = false;
    TitleAsker askTitle_;
};

class CdlgUserMotors : public CUserMotorsDialogBase {
  public:
    explicit CdlgUserMotors(drive::CQd& qd);

  protected:
    bool OnInitDialog() override;
    void OnCancel() override;

  private:
    void ShowMotor();
    void NewMotor();
    void WriteValues();
    void RemoveMotor();

    std::vector<std::string> sensorTitles_, sensorValues_;
    std::vector<std::string> resolutionTitles_, resolutionValues_;
};

// ---- brushless ----
constexpr int IDC_UMB_TYPE = 1191;
constexpr int IDC_UMB_POLES = 1805;
constexpr int IDC_UMB_STALL_CURRENT = 1811;
constexpr int IDC_UMB_PEAK_CURRENT = 505;
constexpr int IDC_UMB_INERTIA = 651;
constexpr int IDC_UMB_INDUCTANCE = 652;
constexpr int IDC_UMB_RESISTANCE = 653;
constexpr int IDC_UMB_TORQUE_CONSTANT = 1749;
constexpr int IDC_UMB_COGGING = 1750;
constexpr int IDC_UMB_RATED_SPEED = 1751;
constexpr int IDC_UMB_FAULT_TEMPERATURE = 2018;
constexpr int IDC_UMB_TEMP_SENSOR = 1194;
constexpr int IDC_UMB_TEMP_OHM = 1064;
constexpr int IDC_UMB_ROTATION = 1278;
constexpr int IDC_UMB_POLE_PITCH = 511;
constexpr int IDC_UMB_SENSOR = 1193;
constexpr int IDC_UMB_BRAKE = 1189;
constexpr int IDC_UMB_BRAKE_DELAY = 1071;
constexpr int IDC_UMB_BRAKE_RESPONSE = 1072;
constexpr int IDC_UMB_DIAGRAM = 1905;

class CDlgUserMotorsBl : public CUserMotorsDialogBase {
  public:
    explicit CDlgUserMotorsBl(drive::CQd& qd);
    int ShownIndex() const { return shown_; }

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

  private:
    void StoreShown();
    // The shown motor's fields into the document, when every number is one (false: told).
    bool StoreChecked();
    void ShowSelected();
    void ShowMotor(int index);
    void OnTempSensor();
    void OnType();
    void OnBrake();
    void NewMotor();
    void RemoveMotor();

    int shown_ = -1;
    std::vector<uint16_t> tempTypes_;
    std::vector<int32_t> sensorCodes_;
};

// ---- integrated motor ----
constexpr int IDC_UMJ_TYPE = 1191;
constexpr int IDC_UMJ_POLES = 1805;
constexpr int IDC_UMJ_RATED_CURRENT = 1811;
constexpr int IDC_UMJ_MAX_CURRENT = 505;
constexpr int IDC_UMJ_INERTIA = 651;
constexpr int IDC_UMJ_INDUCTANCE = 652;
constexpr int IDC_UMJ_RESISTANCE = 653;
constexpr int IDC_UMJ_TORQUE_CONSTANT = 1749;
constexpr int IDC_UMJ_RATED_TORQUE = 641;
constexpr int IDC_UMJ_MAX_TORQUE = 650;
constexpr int IDC_UMJ_RATED_SPEED = 1751;
constexpr int IDC_UMJ_MAX_SPEED = 1035;
constexpr int IDC_UMJ_MAX_VOLTAGE = 1351;
constexpr int IDC_UMJ_POLE_PITCH = 511;
constexpr int IDC_UMJ_AUTOSET = 1387;
constexpr int IDC_UMJ_FEEDBACK = 1193;
constexpr int IDC_UMJ_PHASING_OFFSET = 1366;
constexpr int IDC_UMJ_RESOLUTION = 1372;
constexpr int IDC_UMJ_HALL_CODE = 1156;
constexpr int IDC_UMJ_HIPERFACE = 1368;
constexpr int IDC_UMJ_HALL_WINDOW = 1157;
constexpr int IDC_UMJ_PHASE_POLARITY = 1395;
constexpr int IDC_UMJ_TEMP_SENSOR = 1194;
constexpr int IDC_UMJ_FAULT_THRESHOLD = 1378;
constexpr int IDC_UMJ_OVERLOAD = 1304;
constexpr int IDC_UMJ_OVERLOAD_TIME = 1456;
constexpr int IDC_UMJ_BRAKE = 1189;
constexpr int IDC_UMJ_BRAKE_OPEN = 1071;
constexpr int IDC_UMJ_BRAKE_CLOSE = 1072;
constexpr int IDC_UMJ_AUTO_CALCULATE = 1388;
constexpr int IDC_UMJ_CLONE = 1409;
constexpr int IDC_UMJ_WRITE = 1009;
constexpr int IDC_UMJ_CANCEL = 1023;

// The feedback rows a sensor code shows.
struct FeedbackRows {
    bool hiperface = false;
    bool resolution = false;
    bool hall = false;
};
FeedbackRows FeedbackRowsOf(int32_t sensorCode);

// Auto calculate: the derived values (texts before the precision rule) from rated speed, rated and
// max current, per family.
struct AutoValues {
    std::map<std::string, std::string> values;  // short name -> text
};
AutoValues AutoCalculate(int familyCode, bool linear, const std::string& ratedSpeed,
                         const std::string& ratedCurrent, const std::string& maxCurrent);
// The fault threshold's attribute for a temperature sensor type: "to" for types 2 and 4, else "tg".
const char* ThresholdAttribute(int sensorType);

class DlgUserMotorsJov : public CUserMotorsDialogBase {
  public:
    explicit DlgUserMotorsJov(drive::CQd& qd);
    bool EditMode() const { return editMode_; }

  protected:
    bool OnInitDialog() override;
    void OnCancel() override;

  private:
    struct Field {
        int id;
        const char* attribute;
        bool numeric;
    };
    void FirstShow();
    void FillEnumCombo(int id, const std::string& variable, bool userOnly);
    std::string Divisor(const std::string& shortName) const;
    std::string Precise(const std::string& shortName, const std::string& text) const;
    void ShowUserMotor();
    void ShowNode(const foundation::CXmlNode& motor);
    // A new motor's default attributes and the first entry of each of its lists.
    void InitNewMotor(foundation::CXmlNode& motor);
    void EnterEdit();
    void LeaveEdit();
    void OnMotionType();
    void OnFeedback();
    void OnTempSensor();
    void OnAutoCalculate();
    void EnableAutoFields();
    void Recalculate();
    void NewMotor();
    void CloneMotor();
    void RemoveMotor();
    void WriteMotor();
    void StoreFields();
    bool SaveReport();
    const char* TitleName() const override { return "t"; }
    long ComboValue(int id) const;
    void SelectComboValue(int id, long value);

    std::map<std::string, foundation::CXmlNode*> attrs_;
    std::string family_;
    int familyCode_ = 0;
    int shown_ = -1;
    bool autoCalculate_ = true;
    bool loading_ = false;
    bool linear_ = false;
    bool editMode_ = false;
    bool dirty_ = false;
    std::map<int, std::vector<long>> comboValues_;
    // What an empty database shows until its first motor is named.
    foundation::CXmlNode preview_;
};

// Opens the user motor dialog of the drive's kind, modally.
void OpenUserMotorsDialog(drive::CQd& qd, wxWindow* parent);

}  // namespace config
