#pragma once
// "Analog input" of drives whose analog inputs are set by four drive variables: input type,
// maximum voltage, filter type and filter frequency. Room for four inputs; an input shows only
// when the description lists it. Input 0 is the one the drive's variables describe, and the only
// one written; the others show the same values, read-only. Without input 0 only the peer tool's
// refresh settings of the others are written.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "drive/WriteRule.h"
#include "setup/AnalogInputRefresh.h"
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
    static constexpr unsigned kRefreshMs = 400;
    static constexpr int32_t kGroupCycleMs = 639;

    explicit CPP_AnalogInput(drive::CQd& qd);
    ~CPP_AnalogInput() override;

    void LeaveModified() override;

    bool Present(int input) const { return present_[static_cast<size_t>(input)]; }
    const AnalogInputNames& Names() const { return names_; }

  protected:
    bool OnInitDialog() override;
    void OnValuesShown() override;
    void OnRefresh() override;
    bool OnBeforeWrite(const drive::WritePlan& plan) override;
    void WriteValues(std::vector<WriteSlot>& slots) override;

  private:
    // The table's rows, in this order (cells only when input 0 is not shown).
    enum Var : size_t { kType, kMax, kFilter, kFrequency };
    void ShowInputs();
    void ShowMinLevel();
    void CheckMaxLevel();
    void CheckFrequency();
    void UpdateModeControls(int input);
    void ShowHostSettings();

    AnalogInputNames names_{};
    std::array<bool, 4> present_{};
    std::vector<std::pair<std::string, uint32_t>> filters_;
    CAnalogInputRefresh refresh_{CAnalogInputRefresh::NoMode::Close};
    bool hostMode_ = false;
    // The page is filling the tool's settings (no edit of the user's).
    bool fillingHost_ = false;
};

}  // namespace setup
