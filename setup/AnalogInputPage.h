#pragma once
// "Analog input" of drives whose analog inputs are set by four drive variables: input type,
// maximum voltage, filter type and filter frequency. Room for four inputs; an input shows only
// when the description lists it. Input 0 is the one the drive's variables describe, and the only
// one written; the others show the same values, read-only.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "drive/ParamCell.h"
#include "setup/SetupPage.h"

namespace setup {

// The controls of one input.
struct AnalogInputIds {
    int group, type, max, min, filter, frequency, update, refreshTime, syncCounter;
    int updateLabel, syncLabel, msLabel;
    int typeLabel, maxLabel, minLabel, filterLabel, frequencyLabel;
    int maxUnit, minUnit, hzUnit;
};
extern const std::array<AnalogInputIds, 4> kAnalogInputIds;

// The variables' names: with the drive's system manager the "AI0" set.
struct AnalogInputNames {
    const char* type;
    const char* maxLevel;
    const char* filterType;
    const char* frequency;
};
AnalogInputNames AnalogInputNamesFor(bool systemManager);

class CPP_AnalogInput : public CSetupPage {
  public:
    static constexpr unsigned kRefreshTimer = 1235;
    static constexpr unsigned kRefreshMs = 400;
    static constexpr int32_t kGroupCycleMs = 639;

    explicit CPP_AnalogInput(drive::CQd& qd);
    ~CPP_AnalogInput() override;

    int WriteFromSheet() override;
    void LeaveModified() override;

    bool Present(int input) const { return present_[static_cast<size_t>(input)]; }
    const AnalogInputNames& Names() const { return names_; }
    void Refresh();

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnTimer(unsigned id) override;
    void OnDestroy() override;

  private:
    enum Cell { kType, kMax, kFilter, kFrequency, kCells };
    void ReadOnce();
    void StartGroup();
    void StopGroup();
    void ShowMinLevel();
    void CheckMaxLevel();
    void CheckFrequency();
    void UpdateModeControls(int input);
    void SelectTitle(int combo, const std::string& title);
    int WriteHostSettings();

    AnalogInputNames names_{};
    std::array<drive::CParamDw, kCells> cells_{};
    std::array<bool, 4> present_{};
    std::map<uint32_t, std::string> filters_;
    std::vector<uint32_t> filterValues_;
    std::map<int, std::string> updateTitles_, updateNames_;
    std::vector<int> updateValues_;
    // Input 0's type as shown (bit 0: symmetrical) and its maximum as typed, in millivolts.
    uint32_t type_ = 0;
    uint32_t maxLevel_ = 0;
    bool hostMode_ = false;
    bool firstShow_ = true;
    bool changeHandling_ = false;
    bool dropFocus_ = true;
    int group_ = -1;
};

}  // namespace setup
