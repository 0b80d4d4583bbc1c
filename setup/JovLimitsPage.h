#pragma once
// "Limits and windows settings" of the integrated motors: the axis' torque limits, profiler limits,
// requested velocity limit, software position limits, following error and the position, velocity
// and zero-velocity windows, all variables of the drive's "Axis" group, written in one go and in
// the table's order; the actual torque limits and the requested torque are shown only.

#include "setup/SetupPage.h"
#include "setup/TorqueMonitorControls.h"

namespace setup {

enum : int {
    IDC_JOVLIMITS_MAX_TORQUE = 1164,
    IDC_JOVLIMITS_POSITIVE_TORQUE = 1165,
    IDC_JOVLIMITS_NEGATIVE_TORQUE = 1168,
    IDC_JOVLIMITS_ACTUAL_POSITIVE = 1156,
    IDC_JOVLIMITS_ACTUAL_NEGATIVE = 1157,
    IDC_JOVLIMITS_REQUESTED_TORQUE = 1170,
    IDC_JOVLIMITS_MAX_VELOCITY = 665,
    IDC_JOVLIMITS_VELOCITY_LIMIT = 1813,
    IDC_JOVLIMITS_MAX_ACCELERATION = 504,
    IDC_JOVLIMITS_MAX_DECELERATION = 505,
    IDC_JOVLIMITS_POSITIVE_POSITION = 503,
    IDC_JOVLIMITS_NEGATIVE_POSITION = 502,
    IDC_JOVLIMITS_FE_FAULT = 517,
    IDC_JOVLIMITS_FE_WARNING = 518,
    IDC_JOVLIMITS_FE_TIME = 519,
    IDC_JOVLIMITS_PW_VALUE = 520,
    IDC_JOVLIMITS_PW_TIME = 521,
    IDC_JOVLIMITS_VW_VALUE = 522,
    IDC_JOVLIMITS_VW_TIME = 523,
    IDC_JOVLIMITS_ZW_VALUE = 524,
    IDC_JOVLIMITS_ZW_TIME = 525,
    IDC_JOVLIMITS_PICTURE = 1905,
};

class PP_JovLimits : public CSetupPage {
  public:
    explicit PP_JovLimits(drive::CQd& qd);

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnTimer(unsigned id) override;
    void OnDestroy() override;
    bool OnBeforeWrite(const drive::WritePlan& plan) override;

  private:
    TorqueMonitorControls monitor_;
    bool filling_ = false;
};

}  // namespace setup
