#pragma once
// "Tuning configuration": four presets the drive applies to its own loop tuning, chosen while the
// page edits and written in one batch by the sheet's Write (captioned "Recalc"); a batch the drive
// refuses in part is put back as it was. The drive's loop configuration and its auto-tuning state
// show beside them.

#include <cstdint>
#include <map>
#include <string>

#include "scope/TuningPage.h"

namespace scope {

class CPS_Osc;

class CPP_TuningConfiguration : public CTuningPage {
  public:
    // Apart from the trigger dialog's ids: it is a window of the same sheet.
    enum : int {
        IDC_TC_LOOP = 1580,
        IDC_TC_SPEED_RESPONSE = 1581,
        IDC_TC_STIFFNESS = 1582,
        IDC_TC_FILTER1 = 1583,
        IDC_TC_FILTER2 = 1584,
        IDC_TC_LOOP_LABEL = 1585,
        IDC_TC_SPEED_RESPONSE_LABEL = 1586,
        IDC_TC_STIFFNESS_LABEL = 1587,
        IDC_TC_FILTER1_LABEL = 1588,
        IDC_TC_FILTER2_LABEL = 1589,
        IDC_TC_END = 1590,
        IDC_TC_AUTOTUNING = 1591,  // hidden: the auto-tuning state the information line shows
    };
    static constexpr const char* kTitle = "Tuning configuration";

    CPP_TuningConfiguration(drive::CQd& qd, CPS_Osc& sheet);

    // The sheet's Write on this page: true when the drive took the batch (the edit state ends);
    // a failed batch is put back and the edit state stays.
    bool WriteValues();
    // "End actual tuning command".
    void OnEndTuningCommand();
    // One refresh tick, as the timer runs it.
    void Tick() override;

  protected:
    bool OnInitDialog() override;
    bool OnBeforeWrite(const drive::WritePlan& plan) override;
    void OnEditChanged(bool editing) override;
    std::string FormatValue(const drive::ui::Binding& binding, uint32_t raw) const override;

  private:
    std::map<uint32_t, std::string> loopTexts_;
    std::map<uint32_t, std::string> autotuningTexts_;
    int skipTicks_ = 0;
};

}  // namespace scope
