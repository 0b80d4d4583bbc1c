#pragma once
// "Tuning motion": three tools for a drive without system commands. The drive's inertia estimator
// moves the motor (auto tune, or extended auto tune over about ten revolutions) through
// "TuningRegulatorCommand", watched until the drive ends it; the gains are recalculated without
// movement from a total inertia the user types (the sheet's Write, captioned "Recalc"); and an
// interactive tuning stops the drive's PLC program, lets the drive tune and writes a fixed set of
// loop settings from a worker while a progress window follows it, then hands over to the
// function generator.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "drive/MotionGate.h"
#include "drive/ui/DrivePage.h"
#include "platform/Clock.h"
#include "scope/TuningHost.h"
#include "scope/TuningMotionWork.h"
#include "scope/TuningParts.h"

namespace drive::ui {
class CDlgOp;
}  // namespace drive::ui

namespace scope {

class CPS_Osc;

// The drive value a typed total inertia stands for: relative to the motor's (shown raw / 10) the
// typed number × 10, cut; else (shown raw × 10) the typed whole number / 10. None when the text is
// no number, is negative or does not fit the drive's item.
std::optional<uint32_t> MotionInertiaValue(const std::string& text, bool relative);

class CPP_TuningMotion : public drive::ui::DrivePage, public CTuningSheetPage {
  public:
    // Apart from the trigger dialog's ids and the other tuning pages': all are windows of one sheet.
    enum : int {
        IDC_TM_LOAD_PRESETS = 2800,
        IDC_TM_POSITIVE = 2801,
        IDC_TM_NEGATIVE = 2802,
        IDC_TM_READ_ERROR = 2803,
        IDC_TM_EXTENDED = 2804,
        IDC_TM_SPEED = 2805,
        IDC_TM_SPEED_UNIT = 2806,
        IDC_TM_TORQUE = 2807,
        IDC_TM_TORQUE_UNIT = 2808,
        IDC_TM_STEP = 2809,
        IDC_TM_RUN = 2810,
        IDC_TM_STOP = 2811,
        IDC_TM_DISABLE = 2812,
        IDC_TM_TOTAL = 2813,
        IDC_TM_TOTAL_UNIT = 2814,
        IDC_TM_INERTIA = 2815,
        IDC_TM_INERTIA_UNIT = 2816,
        IDC_TM_MOTOR_INERTIA = 2817,
        IDC_TM_INTERACTIVE = 2818,
        IDC_TM_DIRECTION = 2819,   // hidden: the direction the radios show
        IDC_TM_AUTOTUNING = 2820,  // hidden: the auto-tuning state the information line shows
    };
    static constexpr const char* kTitle = "Tuning motion";
    static constexpr const char* kInteractiveTitle = "Interactive tuning operation";

    CPP_TuningMotion(drive::CQd& qd, CPS_Osc& sheet, platform::Clock& clock = platform::SystemClock());
    ~CPP_TuningMotion() override;

    // The buttons, as the user presses them.
    void OnRun();
    void OnStopRun();
    void OnDisable();
    void OnStartInteractiveTuning();
    // The sheet's "Recalc": true when the drive took every value (the edit ends).
    bool WriteValues();
    void SetEditMode(bool on);
    void Tick();

    bool AutoTuneRunning() const { return autoTune_; }
    bool InteractiveRunning() const { return work_.InteractiveRunning(); }
    // The progress window of the interactive tuning while it is up.
    drive::ui::CDlgOp* Progress() const;
    int SkipTicks() const { return skipTicks_; }
    const CTuningStatusStrip& Strip() const { return strip_; }

    // The sheet's Write and Cancel, and its close.
    bool WriteFromSheet() override { return WriteValues(); }
    void CancelFromSheet() override;
    void OnSheetClosing() override;

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnReset() override;
    void OnDestroy() override;
    void OnTimer(unsigned id) override;
    void OnEditChanged(bool editing) override;
    std::string FormatValue(const drive::ui::Binding& binding, uint32_t raw) const override;
    void OnValuesShown() override;

  private:
    // The radios follow the drive's direction of tuning.
    void ShowDirection();
    class ProgressWindow;

    // The watcher's end: finished, or the drive never ended the command in time.
    void OnAutoTuneEnded(bool timedOut);
    void OnInteractive(uintptr_t progress, intptr_t what);
    // Whatever runs is ended: the interactive worker fenced and joined, the drive's tuning stopped
    // (the stop value always written), the watcher joined. True when the stop went through.
    // silence: the run ends because the drive stopped answering, and the caller tells what became
    // of it, a stop that reaches the drive late included.
    bool StopEverything(bool silence = false);
    void EnableButtons();
    void CloseProgress();
    // The worker's text for the user, shown once its notice comes.
    void Say(platform::WindowHandle page, const std::string& text);

    CPS_Osc& sheet_;
    CTuningStatusStrip strip_;
    std::map<uint32_t, std::string> autotuningTexts_;
    int skipTicks_ = 0;
    unsigned ticks_ = 0;
    bool autoTune_ = false;
    // The auto tune's gate, held open while the drive tunes: a loss meanwhile leaves the tuning's
    // end and the disable pending, the first writes once the drive answers again.
    std::shared_ptr<drive::CMotionGate> runGate_;
    // A stop's drive call runs (the window thread serves notices meanwhile).
    bool stopping_ = false;
    std::unique_ptr<ProgressWindow> progress_;
    std::mutex textMutex_;
    std::deque<std::string> texts_;
    // Last: the work (its worker and watcher) goes first, before anything they use.
    CTuningMotionWork work_;
};

}  // namespace scope
