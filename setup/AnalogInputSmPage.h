#pragma once
// "Analog input" of drives whose description gives an analog input kind: the live input and
// filtered values, the filter, the reference level and zero zone, four conversion settings (radio
// pairs, in cells the whole sheet shares) and a picture of the characteristic they give.

#include <array>
#include <cstdint>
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
    static constexpr unsigned kRefreshMs = 319;
    static constexpr int32_t kGroupCycleMs = 639;
    // The conversion settings in the sheet's shared cells, in this order.
    static constexpr const char* kConversionNames[4] = {"AI0VSettings", "AI0VPolarity", "AI0RSettings",
                                                        "AI0RPolarity"};

    explicit CPP_AnalogInputSm(drive::CQd& qd);
    ~CPP_AnalogInputSm() override;

    void LeaveModified() override;

    // The drive has an analog input the page shows (else only the conversion settings).
    bool HasInput() const { return hasInput_; }
    int ShownPicture() const { return shownPicture_; }
    // As the timer does.
    void Refresh();

  protected:
    bool OnInitDialog() override;
    void OnValuesShown() override;
    void OnRefresh() override;
    void OnEditChanged(bool editing) override;
    bool OnBeforeWrite(const drive::WritePlan& plan) override;

  private:
    std::vector<drive::ui::Binding> Rows();
    drive::CParamDw& Conversion(int i);
    void ShowOwn();
    void ShowCharacteristic();
    void UpdateModeControls();

    // The conversion settings when the page is on no setup sheet.
    std::array<drive::CParamDw, 4> ownConversion_{};
    drive::ui::ChoiceList filterChoices_;
    CAnalogInputRefresh refresh_{CAnalogInputRefresh::NoMode::Keep};
    bool hasInput_ = false;
    bool hostMode_ = false;
    bool refreshing_ = false;
    int shownPicture_ = 0;
};

}  // namespace setup
