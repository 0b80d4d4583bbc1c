#pragma once
// "Fast tuning": in one run the drive's loops go to their factory tuning, the user's tuning options
// are written, the drive recomputes its loops, estimates the current loop, a velocity-loop filter
// and the load inertia, and, when the user allows a long movement, runs a velocity test that the
// oscilloscope captures. The drive does the work through its system commands, started one after
// the other on the page's worker; the page shows the drive's results, state and messages.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "drive/MoveWorker.h"
#include "drive/ParamCell.h"
#include "drive/ui/DrivePage.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "scope/Stimulus.h"
#include "scope/TuningHost.h"
#include "scope/TuningParts.h"

namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace scope {

class CPS_Osc;

// The speed limit of the estimators (increments a second). speedDefault 0: the drive's own
// "Estimator_Speed" as read. Otherwise, with the drive's "MaxMotorSpeed" (rpm) unread, the default
// itself; else the smaller of the motor's top speed and the default (rad/s), both in increments of
// a motor turn of `resolution`.
uint32_t EstimatorSpeedLimit(uint32_t speedDefault, uint32_t estimatorSpeed,
                             std::optional<uint32_t> maxMotorSpeed, uint32_t resolution);
// The torque limit of the estimators. torqueDefault 0: the drive's own "Estimator_Torque" as read.
// Otherwise, with either limit unread, the default; else the smallest of the default and the two
// actual limits less 100 (a limit below 100 gives 0).
uint32_t EstimatorTorqueLimit(uint32_t torqueDefault, uint32_t estimatorTorque,
                              std::optional<uint32_t> negativeLimit, std::optional<uint32_t> positiveLimit);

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
    static constexpr unsigned kTimer = 1235;
    static constexpr unsigned kTimerMs = 377;
    static constexpr int32_t kWatchMs = 751;
    // The end wait of a command: 180 looks 333 ms apart (about 60 s).
    static constexpr int kEndLooks = 180;
    // The velocity test's reference: the drive sets it back to 0 when done, at most this long.
    static constexpr uint32_t kReferenceLimitMs = 60000;
    static constexpr uint32_t kNegativeDirection = 192;

    // One entry of the option table, in the order it is written.
    struct Option {
        const char* name;
        uint32_t value = 0;
        int32_t result = 0;
    };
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
    // One step of the page's timer.
    void Tick();

    bool WriteFromSheet() override { return true; }
    void CancelFromSheet() override;
    void OnSheetClosing() override;
    bool EndMoveForClose() override;

    bool Running() const { return worker_.Running(); }
    bool ProgressShown() const { return progressShown_; }
    std::string RunError() const;
    const std::vector<Option>& Options() const { return options_; }
    const std::vector<std::string>& DriveMessages() const { return messages_; }
    const CTuningStatusStrip& Strip() const { return strip_; }
    uint32_t SpeedDefault() const { return speedDefault_; }
    uint32_t TorqueDefault() const { return torqueDefault_; }

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnTimer(unsigned id) override;
    void OnDestroy() override;

  private:
    struct Choice {
        int control;
        std::vector<std::pair<std::string, uint32_t>> entries;
    };
    void StartWatch();
    void StopWatch();
    void LoadStimulusDefaults();
    void UpdateDirection();
    void EnableOptionControls(bool enable);
    void OnOptionChanged();
    void SetEditPending();
    void ShowProgress();
    void RefreshOptions();
    std::optional<uint32_t> SelectedValue(const Choice& choice) const;
    // The velocity test's parameters (drive variable, drive value) and reference; none with the
    // reason when a value is no number.
    bool VelocityTest(std::vector<std::pair<std::string, int32_t>>& parameters, int32_t& reference,
                      std::string& why) const;
    // What a run does, fixed when it starts (a Start while a run goes on changes nothing of it).
    struct RunPlan {
        std::vector<Option> table;  // the options written, in order
        bool moveAllowed = false, currentLoop = false, estimateFilter = false, velocityTest = false;
        std::vector<std::pair<std::string, int32_t>> parameters;  // of the velocity test
        int32_t reference = 0;
        platform::WindowHandle trigger = 0;
    };
    void Work(drive::CMoveWorker& worker, const RunPlan& plan);
    void SetRunError(const std::string& text);
    // The page goes while a run goes on: the run and the drive's move end.
    void EndOnLeave();

    CPS_Osc& sheet_;
    CTuningStatusStrip strip_;
    RefSelectorHold refSelector_{sheet_};
    std::vector<Choice> choices_;  // the five lists, option order 2 to 6
    std::map<uint32_t, bool> estimateFilter_;
    std::vector<Option> options_;
    uint32_t baseline_[4] = {};
    uint32_t speedDefault_ = 0, torqueDefault_ = 0;
    CStimulus stimulus_;
    const CStimulus::StCommand* velocityCommand_ = nullptr;
    const foundation::CXmlNode* velocityPreset_ = nullptr;
    bool firstShow_ = true;
    bool updating_ = false;
    bool editPending_ = false;
    bool moveAllowed_ = false, tuneCurrentLoop_ = false, estimateFilterFlag_ = false, negative_ = false;
    bool progressShown_ = false;
    bool timerRunning_ = false;
    bool resonancePresent_ = true;
    int watchGroup_ = -1;
    int tick_ = 0;
    mutable std::mutex errorMutex_;
    std::string runError_;
    std::string skippedNote_;  // the options a run left unwritten, told at its end
    std::vector<std::string> messages_;
    drive::CParamDw speedResponse_, stiffness_, filter1_, filter2_, endOption_, endDeceleration_, direction_,
        inertia_, resonance_;
    drive::CMoveWorker worker_;
};

}  // namespace scope
