#pragma once
// "Axis scaling" of the integrated motors: the axis position resolution and polarity (written by
// the sheet's Write), the absolute feedback's counting mode and range, and the motor polarity test
// through the drive's function generator ("Control.Tuning.FunctionGenerator.ProfileType").

#include <cstdint>
#include <map>
#include <string>

#include "drive/ParamCell.h"
#include "setup/ProfileTestPage.h"

namespace setup {

enum : int {
    IDC_AS_RESOLUTION = 817,
    IDC_AS_RESOLUTION_UNIT = 914,
    IDC_AS_NO_SENSOR = 892,
    IDC_AS_COUNTING_LABEL = 1398,
    IDC_AS_COUNTING = 1399,
    IDC_AS_MINIMUM_LABEL = 1400,
    IDC_AS_MINIMUM = 1401,
    IDC_AS_MAXIMUM_LABEL = 1402,
    IDC_AS_MAXIMUM = 1403,
    IDC_AS_MINIMUM_UNIT = 1404,
    IDC_AS_MAXIMUM_UNIT = 1405,
};

// The counting mode's text: its title, else "mode '%lu'".
std::string CountingModeText(const std::map<uint16_t, std::string>& titles, uint32_t mode);

class CPP_AxisScaling : public CProfileTestPage {
  public:
    explicit CPP_AxisScaling(drive::CQd& qd);

    // The sheet's Cancel: the drive's resolution and polarity show again.
    void LeaveModified() override;

  protected:
    bool OnInitDialog() override;
    std::string TestCommand() const override;
    uint32_t PresetResolution() override;
    bool ConfirmStart() override;
    void RefreshOwn() override;
    void OnValuesShown() override;
    void OnWriteSequence(WriteSequence& sequence) override;
    void OnAfterWrite(int failed) override;

  private:
    void ChoosePolarity(uint32_t value);

    std::map<uint16_t, std::string> countingTexts_;
    uint32_t radioValue_ = 0;
    bool withoutSensor_ = false;
    bool filling_ = false;
    bool presetsRead_ = false;
    int writes_ = 0;
    // The last write left the polarity out: the drive did not give it.
    bool polaritySkipped_ = false;
    int64_t shownType_ = -1, shownMode_ = -1;
};

}  // namespace setup
