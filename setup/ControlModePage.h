#pragma once
// "Control mode": how the drive is commanded. The input reference and, under it, the operating
// mode choose the drive's mode of operation; the page shows the settings of the chosen mode (quick
// stop, the profiler, the analog speed or torque reference, the electronic gear of the integrated
// motors) and follows the drive's mode display. A new mode is set in a disabled drive (the user
// is asked) before the mode's settings are written.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "drive/ParamCell.h"
#include "setup/SetupPage.h"

namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace setup {

enum : int {
    IDC_CM_INPUT_REFERENCE = 1074,
    IDC_CM_OPERATING_MODE = 1041,
    IDC_CM_QS_DECELERATION = 1076,
    IDC_CM_QS_CONFIGURATION = 1042,
    IDC_CM_PROFILE_TYPE = 1045,
    IDC_CM_ACCELERATION = 1087,
    IDC_CM_DECELERATION = 1086,
    IDC_CM_START_VELOCITY = 1088,
    IDC_CM_END_VELOCITY = 1085,
    IDC_CM_PROFILE_VELOCITY = 1084,
    IDC_CM_END_INCREMENTS = 1083,
    IDC_CM_SPEED_REFERENCE = 1197,
    IDC_CM_TORQUE_REFERENCE = 1046,
    IDC_CM_MAX_ANALOG = 508,
    IDC_CM_MIN_ANALOG = 570,
    IDC_CM_MAX_VALUE = 1081,
    IDC_CM_MIN_VALUE = 1082,
    IDC_CM_DEAD_BAND = 1452,
    IDC_CM_INDICATOR = 1185,
    IDC_CM_INDICATOR_FROM = 1183,
    IDC_CM_INDICATOR_TO = 1184,
    IDC_CM_GEAR_FORWARD = 1150,
    IDC_CM_GEAR_REVERSE = 1151,
    IDC_CM_GEAR_NUMERATOR = 1415,
    IDC_CM_GEAR_DENOMINATOR = 1412,
    IDC_CM_GEAR_GROUP = 1411,
    IDC_CM_PROFILER_GROUP = 1776,
    IDC_CM_START_END_LABEL = 1157,
    IDC_CM_MAX_VALUE_LABEL = 1148,
    IDC_CM_MIN_VALUE_LABEL = 1147,
};

// One operating mode of the description, under its input reference.
struct ControlModeRecord {
    std::string inputTitle, inputName;
    std::string title, type, name;
    int32_t value = 0;
};
std::vector<ControlModeRecord> ReadControlModes(const foundation::CXmlNode* data);

// Which parts of the page a mode shows.
struct ControlModeLayout {
    bool profiler = false;        // the profiler's group, type, acceleration, deceleration, start/end
    bool profileTarget = false;   // profile velocity and end increments
    bool speedReference = false;  // the analog section as a speed reference
    bool torqueReference = false;
    bool gear = false;
    bool changed = true;  // false: the mode keeps the layout as it is (-127)
};
ControlModeLayout LayoutOfMode(int32_t mode, bool integrated);

// The dead band as the user may leave it: 0 to 10000 mV; the clamped text and the message, when
// the typed one lay outside (none for a text that is no number).
struct DeadBandCheck {
    std::string text;
    std::string message;
};
std::optional<DeadBandCheck> CheckDeadBand(const std::string& typed);

class CPP_ControlMode : public CSetupPage {
  public:
    static constexpr unsigned kRefreshTimer = 1235;
    static constexpr unsigned kRefreshMs = 400;
    static constexpr int32_t kCurrentNone = 100;

    explicit CPP_ControlMode(drive::CQd& qd);
    ~CPP_ControlMode() override;

    int WriteFromSheet() override;
    void LeaveModified() override;

    int32_t CurrentMode() const { return current_; }
    const std::vector<ControlModeRecord>& Records() const { return records_; }
    // The operating modes listed now.
    const std::vector<const ControlModeRecord*>& Listed() const { return listed_; }
    // As the timer does.
    void Refresh();

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnTimer(unsigned id) override;
    void OnSheetGoing() override;
    void OnDestroy() override;
    void ReadValues(std::vector<ReadSlot>& slots) override;
    void WriteValues(std::vector<WriteSlot>& slots) override;
    void OnValuesShown() override;
    bool OnBeforeWrite(const drive::WritePlan& plan) override;
    void OnAfterWrite(int failed) override;
    void OnEditChanged(bool editing) override;

  private:
    // The electronic gear's cells, in the order of the gear cells below.
    static constexpr const char* kGearCellNames[4] = {
        "AuxiliaryEncoder.RealAuxiliaryEncoder.Type", "AuxiliaryEncoder.RealAuxiliaryEncoder.Polarity",
        "Axis.Gear.TargetRatioNumerator", "Axis.Gear.TargetRatioDenominator"};
    enum Cell {
        kAIRSettings,
        kAIVMaxLevel,
        kAIVSettings,
        kAIWMaxValue,
        kAIV0Zona,
        kAITMaxValue,
        kGearType,
        kGearPolarity,
        kGearNumerator,
        kGearDenominator,
        kCells
    };
    void ListModes(const std::string& inputTitle);
    void SelectMode(int32_t mode);
    void ApplyLayout();
    void ShowMinValue();
    void ShowIndicator();
    void FollowDrive();
    void RefreshOwn();
    const ControlModeRecord* SelectedRecord() const;
    void StartGroup();
    void StopGroup();
    std::vector<std::pair<std::string, drive::CParamDw*>> OwnCells();
    bool Servo() const { return servo_; }

    std::vector<ControlModeRecord> records_;
    std::vector<const ControlModeRecord*> listed_;
    std::vector<std::string> inputTitles_;
    std::vector<int> inputKinds_;  // integrated drives: 2 gear, 1 step, 0 other
    std::string gearTitle_, stepTitle_;
    std::vector<std::pair<std::string, uint32_t>> speedReferences_, torqueReferences_;
    drive::CParamDw cells_[kCells];
    int32_t current_ = kCurrentNone;
    int32_t indicatorMode_ = 0;
    bool servo_ = false, integrated_ = false;
    // The page showed before: a later show reads the sheet's shared analog settings again.
    bool shownBefore_ = false;
    int analogKind_ = 0;
    bool ready_ = false;
    bool firstShow_ = true;
    int group_ = -1;
    // The written items that are no row of the page (analog, gear): their results.
    std::vector<std::pair<std::string, int32_t>> extraResults_;
    // The mode's own typed values as checked before the write, by variable.
    std::map<std::string, uint32_t> typedValues_;
    // The last write had no operating mode to write: its block was skipped (told after the write).
    bool modeSkipped_ = false;
    // The gear's polarity was left out: the drive did not give it.
    bool polaritySkipped_ = false;
    // The mode's fields left out because they showed no value or no choice, by their labels.
    std::vector<std::string> skippedFields_;
};

}  // namespace setup
