#pragma once
// "Homing": the homing method, from the description's list filtered by what the motor's feedback
// sensor allows, with a picture of it, the homing speeds, acceleration and home offset; the
// profile's start and end velocities are shown only. The method is written first and alone; the
// four values follow.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "drive/ParamCell.h"
#include "setup/SetupPage.h"

namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace setup {

enum : int {
    IDC_HOMING_METHOD = 595,
    IDC_HOMING_SHOW_ALL = 516,
    IDC_HOMING_SWITCH_SPEED = 517,
    IDC_HOMING_ZERO_SPEED = 518,
    IDC_HOMING_ACCELERATION = 520,
    IDC_HOMING_OFFSET = 521,
    IDC_HOMING_START_VELOCITY = 1088,
    IDC_HOMING_END_VELOCITY = 1085,
    IDC_HOMING_PICTURE = 1518,
};

struct HomingMethodEntry {
    std::string title;
    int32_t value = 0;
    uint32_t mask = 0;
};

// A "Mask" or "ValidMask" text: an optional "0x" or "0X", then base 16; anything else is 0.
uint32_t ParseHomingMask(const std::string& text);
// The description's "HomingMethod" list and its valid mask.
std::vector<HomingMethodEntry> ReadHomingMethods(const foundation::CXmlNode* data, uint32_t* validMask);
// The methods the user may choose: all of them when showAll, else those whose mask covers the
// sensor's (a sensor mask of 0 lists every one).
std::vector<HomingMethodEntry> FilterHomingMethods(const std::vector<HomingMethodEntry>& all,
                                                   uint32_t validMask, uint32_t sensorMask, bool showAll);
// The picture of a method; 0 for none.
int HomingPicture(int32_t method);

class CPP_Homing : public CSetupPage {
  public:
    explicit CPP_Homing(drive::CQd& qd);
    ~CPP_Homing() override;

    int WriteFromSheet() override;
    void LeaveModified() override;

    // The methods listed now, in the combo's order.
    const std::vector<HomingMethodEntry>& Listed() const { return listed_; }
    int ShownPicture() const { return shownPicture_; }
    const std::string& SensorVariable() const { return sensorName_; }
    // As the timer does.
    void RefreshMethod();

  protected:
    void WriteValues(std::vector<WriteSlot>& slots) override;
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnTimer(unsigned id) override;
    void OnSheetGoing() override;
    void OnDestroy() override;
    void ReadValues(std::vector<ReadSlot>& slots) override;
    void OnValuesShown() override;

  private:
    void BuildMethodList();
    void ShowPicture(int32_t method);
    void StopGroups();

    std::vector<HomingMethodEntry> all_, listed_;
    uint32_t validMask_ = 0;
    std::string sensorName_;
    drive::CParamDw method_, sensor_;
    int methodGroup_ = -1, sensorGroup_ = -1;
    int shownPicture_ = -1;
    bool filling_ = false;
};

}  // namespace setup
