#pragma once
// "Fast tuning": in one run the drive's loops go to their factory tuning, the user's tuning options
// are written, the drive recomputes its loops, estimates the current loop, a velocity-loop filter
// and the load inertia, and, when the user allows a long movement, runs a velocity test that the
// oscilloscope captures. The drive does the work through its system commands, started one after
// the other on the page's worker; the page shows the drive's results, state and messages.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "drive/ParamCell.h"
#include "drive/ui/DrivePage.h"
#include "platform/Clock.h"
#include "scope/FastTuningWork.h"
#include "scope/PageCommand.h"
#include "scope/Stimulus.h"
#include "scope/TuningHost.h"
#include "scope/TuningParts.h"

namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace scope {

class CPS_Osc;

class CPP_FastTuning : public drive::ui::DrivePage, public CTuningSheetPage {
  public:
    enum : int {
        IDC_FT_CURRENT_LOOP = 2600,
        IDC_FT_MOVE_ALLOWED = 2601,
        IDC_FT_POSITIVE = 2602,
        IDC_FT_NEGATIVE = 2603,
        IDC_FT_SPEED_RESPONSE = 2604,
        IDC_FT_STIFFNESS = 2605,
        IDC_FT_FILTER1 = 2606,
        IDC_FT_FILTER2 = 2607,
        IDC_FT_END_OPTION = 2608,
        IDC_FT_END_DECELERATION = 2609,
        IDC_FT_END_DECELERATION_UNIT = 2610,
        IDC_FT_START = 2611,
        IDC_FT_END = 2612,
        IDC_FT_DISABLE = 2613,
        IDC_FT_PROGRESS = 2614,
        IDC_FT_INERTIA = 2615,
        IDC_FT_RESONANCE = 2616,
        IDC_FT_RESONANCE_LABEL = 2617,
        IDC_FT_RESONANCE_UNIT = 2618,
        IDC_FT_DEFAULTS = 2619,
    };
    static constexpr const char* kTitle = "Fast tuning";
    static constexpr const char* kStartQuestion =
        "Fast tuning moves the motor with different movements.\n\nContinue?";
    static constexpr unsigned kTimerMs = 377;
    static constexpr int32_t kWatchMs = 751;
    static constexpr uint32_t kNegativeDirection = 192;

    // One entry of the option table, in the order it is written.
    using Option = CFastTuningWork::Option;
    enum OptionIndex : size_t {
        kDirection = 0,
        kSpeedResponse,
        kStiffness,
        kFilter1,
        kFilter2,
        kEndOption,
        kEndDeceleration,
        kEstimatorSpeed,
        kEstimatorTorque,
        kOptionCount
    };

    CPP_FastTuning(drive::CQd& qd, CPS_Osc& sheet, platform::Clock& clock = platform::SystemClock());
    ~CPP_FastTuning() override;

    // The buttons, as the user presses them.
    void OnStart();
    void OnEnd();
    void OnDisable();
    void OnSetDefaults();
    // One step of the page's timer: the drive's values, then the page's own texts.
    void Tick();

    bool WriteFromSheet() override { return true; }
    void CancelFromSheet() override;
    void OnSheetClosing() override;
    bool EndMoveForClose() override;

    bool Running() const { return work_.Running(); }
    bool ProgressShown() const { return progressShown_; }
    std::string RunError() const { return work_.RunError(); }
    const std::vector<Option>& Options() const { return options_; }
    const std::vector<std::string>& DriveMessages() const { return messages_; }
    const CTuningStatusStrip& Strip() const { return strip_; }
    uint32_t SpeedDefault() const { return speedDefault_; }
    uint32_t TorqueDefault() const { return torqueDefault_; }

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnDestroy() override;
    // The kit's moments: its reads shown, each refresh tick, the edit of the options.
    void OnShown() override;
    void OnValuesShown() override;
    void OnRefresh() override;
    void EditStateChanged(bool editing) override;

  private:
    struct Choice {
        int control;
        std::vector<std::pair<std::string, uint32_t>> entries;
    };
    static std::vector<drive::ui::Binding> PageBindings(drive::CQd& qd);
    // The kit's cell of a variable of the table.
    drive::CParamDw Cell(const char* variable) const;
    void TickPage();
    void LoadStimulusDefaults();
    void UpdateDirection();
    void EnableOptionControls(bool enable);
    void ShowProgress();
    // The progress shown and Start disabled: a run under way.
    void ShowRunStarted();
    void RefreshOptions();
    std::optional<uint32_t> SelectedValue(const Choice& choice) const;
    // The velocity test's parameters (drive variable, drive value) and reference, each checked as a
    // typed number; false once a refusal was shown.
    bool VelocityTest(std::vector<std::pair<std::string, int32_t>>& parameters, int32_t& reference);

    CPS_Osc& sheet_;
    CTuningStatusStrip strip_;
    RefSelectorHold refSelector_{sheet_};
    std::vector<Choice> choices_;  // the five lists, option order 2 to 6
    std::map<uint32_t, bool> estimateFilter_;
    std::vector<Option> options_;
    uint32_t speedDefault_ = 0, torqueDefault_ = 0;
    CStimulus stimulus_;
    const CStimulus::StCommand* velocityCommand_ = nullptr;
    const foundation::CXmlNode* velocityPreset_ = nullptr;
    bool firstShow_ = true;
    bool updating_ = false;
    bool moveAllowed_ = false, tuneCurrentLoop_ = false, estimateFilterFlag_ = false, negative_ = false;
    bool progressShown_ = false;
    bool resonancePresent_ = true;
    std::string skippedNote_;  // the options a run left unwritten, told at its end
    std::vector<std::string> messages_;
    // "Set tuning, loop and estimated param at default", run on the run's worker; it outlives the
    // worker that reports to it.
    CPageCommand defaults_;
    CFastTuningWork work_;
};

}  // namespace scope
