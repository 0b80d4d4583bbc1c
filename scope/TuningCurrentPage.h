#pragma once
// "Tuning current": starts the drive's phase resistance and inductance estimator, follows it with a
// progress bar while the drive's system manager runs it, and shows the motor's values beside the
// estimated ones. The estimation runs in the drive; the page's worker follows it to its end, and
// ends one that does not finish in time.

#include <cstdint>
#include <mutex>
#include <string>

#include "drive/MoveWorker.h"
#include "scope/TuningPage.h"

namespace scope {

class CPS_Osc;

class CPP_TuningCurrent : public CTuningPage {
  public:
    // Apart from the trigger dialog's ids: it is a window of the same sheet.
    enum : int {
        IDC_CUR_START = 1560,
        IDC_CUR_DISABLE = 896,
        IDC_CUR_PROGRESS = 1561,
        IDC_CUR_RESISTANCE = 1030,
        IDC_CUR_EST_RESISTANCE = 1033,
        IDC_CUR_INDUCTANCE = 1035,
        IDC_CUR_NOMINAL_PD = 1037,
        IDC_CUR_NOMINAL_ND = 1039,
        IDC_CUR_PEAK_PD = 1041,
        IDC_CUR_PEAK_ND = 1043,
        IDC_CUR_NOMINAL_PQ = 1049,
        IDC_CUR_NOMINAL_NQ = 1045,
        IDC_CUR_PEAK_PQ = 1031,
        IDC_CUR_PEAK_NQ = 1047,
        IDC_CUR_I2T = 1051,
        IDC_CUR_KCQ = 1052,
        IDC_CUR_AUTOTUNING = 1053,  // hidden: kept current, not shown
    };
    static constexpr const char* kTitle = "Tuning current";
    static constexpr const char* kCommand = "SYS_CV_TN_STIMATORE_RL";

    CPP_TuningCurrent(drive::CQd& qd, CPS_Osc& sheet, platform::Clock& clock = platform::SystemClock());
    ~CPP_TuningCurrent() override;

    void OnStart();
    void OnDisable();
    // One refresh tick, as the timer runs it.
    void Tick() override;
    bool ProgressShown() const { return progressShown_; }
    bool WorkerRunning() const { return worker_.Running(); }
    int Progress() const;

  protected:
    bool OnInitDialog() override;
    void OnDestroy() override;
    std::string FormatValue(const drive::ui::Binding& binding, uint32_t raw) const override;

  private:
    uint32_t commandValue_ = 0;
    bool progressShown_ = false;
    int ticks_ = 0;
    drive::CMoveWorker worker_;
    bool started_ = false;
    std::mutex errorMutex_;
    std::string error_;
};

}  // namespace scope
