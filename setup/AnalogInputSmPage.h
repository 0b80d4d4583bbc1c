#pragma once
// "Analog input" of drives whose description gives an analog input kind: the live input and
// filtered values, the filter, the reference level and zero zone, four conversion settings (radio
// pairs) and a picture of the characteristic they give.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drive/ParamCell.h"
#include "setup/AnalogInputRefresh.h"
#include "setup/SetupPage.h"

namespace setup {

enum : int {
    IDC_AISM_GROUP = 1041,
    IDC_AISM_INPUT_PICTURE = 1165,
    IDC_AISM_VALUE = 1166,
    IDC_AISM_FILTERED = 1167,
    IDC_AISM_UPDATE_LABEL = 1606,
    IDC_AISM_UPDATE = 595,
    IDC_AISM_REFRESH_TIME = 523,
    IDC_AISM_MS = 1608,
    IDC_AISM_SYNC_COUNTER = 534,
    IDC_AISM_SYNC = 1607,
    IDC_AISM_FILTER_TYPE_LABEL = 1050,
    IDC_AISM_FILTER_TYPE = 599,
    IDC_AISM_FREQUENCY_LABEL = 1051,
    IDC_AISM_FREQUENCY = 532,
    IDC_AISM_HZ = 1116,
    IDC_AISM_V_ONLY_POSITIVE = 1182,
    IDC_AISM_V_SYMMETRICAL = 1183,
    IDC_AISM_VP_NORMAL = 1184,
    IDC_AISM_VP_INVERTED = 1185,
    IDC_AISM_R_ONLY_POSITIVE = 1168,
    IDC_AISM_R_SYMMETRICAL = 1169,
    IDC_AISM_RP_NORMAL = 1170,
    IDC_AISM_RP_INVERTED = 1171,
    IDC_AISM_REF_LEVEL_LABEL = 1047,
    IDC_AISM_REF_LEVEL = 1903,
    IDC_AISM_REF_LEVEL_UNIT = 1120,
    IDC_AISM_ZERO_ZONE = 1904,
    IDC_AISM_CHARACTERISTIC = 1905,
};

constexpr AnalogRefreshIds kRefreshIds{IDC_AISM_UPDATE,       IDC_AISM_REFRESH_TIME, IDC_AISM_SYNC_COUNTER,
                                       IDC_AISM_UPDATE_LABEL, IDC_AISM_SYNC,         IDC_AISM_MS};

// The characteristic's picture of the four settings (1: symmetrical or inverted).
int CharacteristicPicture(int vSettings, int rSettings, int vPolarity, int rPolarity);

class CPP_AnalogInputSm : public CSetupPage {
  public:
    static constexpr unsigned kRefreshTimer = 1235;
    static constexpr unsigned kRefreshMs = 319;
    static constexpr int32_t kGroupCycleMs = 639;
    // The conversion settings in the sheet's shared cells, in this order.
    static constexpr const char* kConversionNames[4] = {"AI0VSettings", "AI0VPolarity", "AI0RSettings",
                                                        "AI0RPolarity"};

    explicit CPP_AnalogInputSm(drive::CQd& qd);
    ~CPP_AnalogInputSm() override;

    int WriteFromSheet() override;
    void LeaveModified() override;

    // The drive has an analog input the page shows (else only the conversion settings).
    bool HasInput() const { return hasInput_; }
    int ShownPicture() const { return shownPicture_; }
    void Refresh();

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnTimer(unsigned id) override;
    void OnDestroy() override;

  private:
    enum Cell { kValue, kFiltered, kFrequency, kFilterType, kMaxLevel, kZeroZone, kCells };
    drive::CParamDw& Conversion(int i);
    void ReadOnce();
    void StartGroup();
    void StopGroup();
    void ShowCharacteristic();
    void SetPair(int first, bool second);
    // A conversion pair is open while its cell holds the drive's value.
    void ShowPairStatus(int pair);
    bool PairOpen(int pair) const;
    void UpdateModeControls();
    int WriteHostSettings();

    std::array<drive::CParamDw, kCells> cells_{};
    std::map<uint16_t, std::string> filters_;
    std::vector<uint32_t> filterValues_;
    CAnalogInputRefresh refresh_{CAnalogInputRefresh::NoMode::Keep};
    bool hasInput_ = false;
    bool hostMode_ = false;
    bool firstShow_ = true;
    bool refreshing_ = false;
    int group_ = -1;
    int shownPicture_ = 0;
};

}  // namespace setup
