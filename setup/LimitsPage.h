#pragma once
// "Limits and windows settings" of the classic and servo drives: torque limits and their source,
// the I2T protection, the profiler's limits, the software position limits, the following error,
// the position and velocity windows and the velocity threshold. Servo drives show the compact
// layout (positive and negative limits, the source as three radio buttons, the motor's maximum
// speed); the others choose the torque limit's source from a list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drive/ParamCell.h"
#include "setup/SetupPage.h"
#include "setup/TorqueMonitorControls.h"

namespace setup {

enum : int {
    IDC_LIMITS_TORQUE_GROUP = 2015,
    IDC_LIMITS_SELECTOR = 507,
    IDC_LIMITS_TORQUE_LIMIT = 1453,
    IDC_LIMITS_MAX_ANALOG = 508,
    IDC_LIMITS_MIN_ANALOG = 570,
    IDC_LIMITS_MIN_TORQUE = 1364,
    IDC_LIMITS_DEAD_BAND = 1452,
    IDC_LIMITS_TORQUE_LIMIT_LABEL = 1365,
    IDC_LIMITS_ACTUAL_LIMIT = 1460,
    IDC_LIMITS_SOURCE_MAX = 1159,
    IDC_LIMITS_SOURCE_LIMITS = 1160,
    IDC_LIMITS_SOURCE_ANALOG = 1161,
    IDC_LIMITS_MAX_TORQUE = 1164,
    IDC_LIMITS_POSITIVE_TORQUE = 1165,
    IDC_LIMITS_NEGATIVE_TORQUE = 1168,
    IDC_LIMITS_REQUESTED_TORQUE = 1170,
    IDC_LIMITS_ANALOG_TORQUE = 1172,
    IDC_LIMITS_ACTUAL_POSITIVE = 1156,
    IDC_LIMITS_ACTUAL_NEGATIVE = 1157,
    IDC_LIMITS_SOURCES_PICTURE = 1905,
    IDC_LIMITS_ANALOG_PICTURE = 1182,
    IDC_LIMITS_I2T_GROUP = 1352,
    IDC_LIMITS_I2T_TIME = 1456,
    IDC_LIMITS_I2T_THRESHOLD = 1457,
    IDC_LIMITS_I2T_USER_MAX = 1458,
    IDC_LIMITS_I2T_DRIVE_MAX = 1459,
    IDC_LIMITS_MAX_VELOCITY = 665,
    IDC_LIMITS_MAX_ACCELERATION = 504,
    IDC_LIMITS_MAX_DECELERATION = 505,
    IDC_LIMITS_SPEED_GROUP = 1777,
    IDC_LIMITS_MAX_MOTOR_SPEED = 1813,
    IDC_LIMITS_ENABLE_POSITION = 509,
    IDC_LIMITS_POSITIVE_POSITION = 503,
    IDC_LIMITS_NEGATIVE_POSITION = 502,
    IDC_LIMITS_FE_GROUP = 1486,
    IDC_LIMITS_FE_DISABLE = 516,
    IDC_LIMITS_FE_FAULT = 517,
    IDC_LIMITS_FE_WARNING = 518,
    IDC_LIMITS_FE_TIME = 519,
    IDC_LIMITS_PW_VALUE = 520,
    IDC_LIMITS_PW_TIME = 521,
    IDC_LIMITS_VW_VALUE = 522,
    IDC_LIMITS_VW_TIME = 523,
    IDC_LIMITS_VT_VALUE = 524,
    IDC_LIMITS_VT_TIME = 525,
};

// The picture of the analog input's wiring for its four conversion settings.
int AnalogReferencePicture(uint32_t voltage, uint32_t voltagePolarity, uint32_t reference);
// The two position limits as typed, compared as numbers: false when the negative one lies above
// the positive one (equal limits are a pair; a text that is no number is left to the write rule).
bool PositionLimitsAgree(const std::string& negative, const std::string& positive);
// The classic layout's minimum of the analog input: 0 for an input of one polarity (bit 0 of its
// settings clear), else the maximum level (millivolts) negated, in volts.
std::string MinimumAnalogText(uint32_t settings, uint32_t maxLevel);

class CPP_Limits : public CSetupPage {
  public:
    static constexpr const char* kSelectorCell = "TorqueLimitSelector";
    static constexpr const char* kDeadBandCell = "AIV0Zona";

    explicit CPP_Limits(drive::CQd& qd);
    ~CPP_Limits() override;

    bool Compact() const { return compact_; }
    int SkipTicks() const { return skipTicks_; }
    // As the timer does.
    void RefreshOwn();
    // The selector value whose labels the classic layout shows (-1: none yet).
    int64_t LabelsOf() const { return labelsOf_; }

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnTimer(unsigned id) override;
    void OnDestroy() override;
    void ReadValues(std::vector<ReadSlot>& slots) override;
    void OnWriteSequence(WriteSequence& sequence) override;
    void OnValuesShown() override;
    void OnRefresh() override;
    bool OnBeforeWrite(const drive::WritePlan& plan) override;
    void OnAfterWrite(int failed) override;
    void OnEditChanged(bool editing) override;
    int GroupOfRow(size_t row) const override;

  private:
    uint32_t ChosenSelector() const;
    // The classic layout's selector as chosen in its list; none without a choice.
    std::optional<uint32_t> ChosenClassicSelector() const;
    void ShowAnalogPicture();
    // A cell of the page's table by its variable (nonexistent when the table has none).
    engine::CCellHolder::Reading Held(const std::string& variable) const;
    // The classic layout's fields as a selector value makes them.
    void ApplySelectorLabels(uint32_t selector);
    // The limit field of the classic layout as the refresh shows it for a selector value.
    void ShowClassicLimit(uint32_t selector);
    void MoveUpIntoTheI2tSection();

    bool compact_ = false;
    bool integrated_ = false;
    int analogKind_ = 0;
    int64_t labelsOf_ = -1;
    int skipTicks_ = 0;
    // The drive was enabled before a write that disabled it.
    bool reenable_ = false;
    bool filling_ = false;
    TorqueMonitorControls monitor_;
};

}  // namespace setup
