#pragma once
// The "Function generator" page of the oscilloscope and tuning sheet for CiA 402 drives: the
// drive's function generator fed into a loop, or profile moves (velocity, single or repeated
// position moves), each started with a capture armed. Stop, Disable, hiding and closing end a
// move; the two workers (moves, stop) write only through their guard and are joined before the
// page goes.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drive/MoveWorker.h"
#include "drive/ui/TypedNumber.h"
#include "scope/GeneratorPage.h"

namespace drive {
class CMotionGate;
}  // namespace drive
namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace scope {

class CPS_Osc;

enum : int {
    IDC_FG_APPLY_TO = 0x5300,
    IDC_FG_LOAD_PRESETS,
    IDC_FG_REFERENCE,
    IDC_FG_AMPLITUDE,
    IDC_FG_AMPLITUDE_UNIT,
    IDC_FG_FREQUENCY,
    IDC_FG_DURATION,
    IDC_FG_ACCELERATION,
    IDC_FG_DECELERATION,
    IDC_FG_ACCELERATION_UNIT,
    IDC_FG_DECELERATION_UNIT,
    IDC_FG_VELOCITY_LABEL,
    IDC_FG_VELOCITY,
    IDC_FG_VELOCITY_UNIT,
    IDC_FG_POSITION,
    IDC_FG_POSITION_UNIT,
    IDC_FG_PROFILE_TYPE,
    IDC_FG_SINGLE,
    IDC_FG_REPETITIVE,
    IDC_FG_FORWARD,
    IDC_FG_BACKWARD,
    IDC_FG_BOTH,
    IDC_FG_DELAY,
    IDC_FG_RELATIVE,
    IDC_FG_ABSOLUTE,
    IDC_FG_START,
    IDC_FG_STOP,
    IDC_FG_DISABLE,
    IDC_FG_POSITION_VALUE,
    IDC_FG_POSITION_VALUE_UNIT,
    IDC_FG_DRIVE_STATUS,
    IDC_FG_DRIVE_INFO,
    IDC_FG_ACCELERATION_LABEL,
    IDC_FG_DECELERATION_LABEL,
    IDC_FG_PROFILE_TYPE_LABEL,
    IDC_FG_MODE_DISPLAY_LABEL,
    IDC_FG_MODE_DISPLAY,
};

class CPP_OscStimulus : public CGeneratorPage {
  public:
    // The status line (position, state, information) follows the drive on a timer of its own; the
    // profile fields and the references follow the page's groups on the kit's refresh.
    static constexpr unsigned kStatusTimer = 1234;
    static constexpr unsigned kStatusMs = 300;
    static constexpr unsigned kRefreshMs = 400;
    static constexpr int32_t kProfileGroupMs = 997, kStatusGroupMs = 639;

    CPP_OscStimulus(drive::CQd& qd, CPS_Osc& sheet);
    ~CPP_OscStimulus() override;

    // The user's buttons.
    void OnStart();
    void OnStop();
    void OnDisable();
    bool Running() const { return running_; }
    // The motion tuning hands over: "Load presets" checked and "Apply to" on the entry of the code
    // (its "none" entry, else none selected, when the list has no such entry), as if the user had
    // chosen it.
    void PresetApplyTo(int32_t code);
    bool WorkersIdle() const { return !moveWorker_.Running() && !stopWorker_.Running(); }

    // A preset of the description ("FUNCTION" and "PROFILE" of a "PRESET") into the fields.
    void LoadPreset(const foundation::CXmlNode& preset);
    // The profile edit: entered by the user's change of a profile field while "Load presets" is
    // not checked; the sheet's Write applies it (profile moves only), its Cancel drops it.
    void SetEditMode(bool on);
    bool ApplyProfileEdits();

    bool WriteFromSheet() override { return ApplyProfileEdits(); }
    void CancelFromSheet() override { CancelEdit(); }
    void OnSheetClosing() override;

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnTimer(unsigned id) override;
    void OnDestroy() override;
    void OnShown() override;
    void OnRefresh() override;
    void OnEditChanged(bool editing) override;
    bool OnBeforeWrite(const drive::WritePlan& plan) override;
    void OnWriteSequence(WriteSequence& sequence) override;

  private:
    void FillLists();
    void OnApplyToChanged();
    void OnReferenceChanged();
    // The frequency or duration field from the drive's reference frequency, once it was read.
    void ShowReference();
    void ShowPositionUnit();
    bool PresetsChecked() const;
    // A row's cell, when the table has the variable.
    const drive::CParamDw* CellOf(const char* variable) const;
    void RunStart();
    // The start ended under it from elsewhere: the page goes back to idle.
    void StartCut();
    // The run is over, whatever ended it: the page goes back to idle.
    void FollowRunEnd();
    void FailStart(const std::string& text, const std::string& caption = "");
    void StartMoveOnce();
    void StartRepeatedMoves();
    void StartStopWorker();
    // Stops the moves worker: its flag down, a bounded wait, its writes fenced, joined.
    void StopMoves();
    void OnEnded();
    void SaveControls();
    void RestoreControls();
    void EnableButtons();
    void ShowStatus();
    void StartStatus();
    void StopStatus();
    int32_t ApplyToCode() const;
    int32_t ReferenceCode() const;
    std::string ReferenceTitle() const;
    bool Wave() const;
    bool Step() const;
    // The refusal (text, caption) of a start with these fields, before anything is armed; empty
    // when the fields can be written.
    std::pair<std::string, std::string> CheckStart(int32_t code) const;
    // The typed numbers a start writes, as the kit checks them before anything is written.
    std::vector<drive::ui::NumberField> StartFields(int32_t code) const;
    // Ends whatever moves, at once (the page goes): the workers fenced, a move that ran disabled.
    void StopNow();
    // The workers stopped and joined; nothing of theirs reaches the drive after this.
    void FenceWorkers();
    // Joins both workers in a drive call: never a wait on the window thread.
    void JoinWorkers();

    std::map<int32_t, std::string> references_;
    std::vector<std::pair<std::string, int32_t>> applyTo_;
    std::vector<std::pair<std::string, int32_t>> profileTypes_;
    int32_t runningApplyTo_ = 0;
    int startMode_ = 0;
    bool running_ = false;
    bool modeSaved_ = false;
    std::map<int, bool> savedEnabled_;
    std::map<uint32_t, std::string> autotuningTexts_;
    // Shown again: the fields follow the drive's references once they were read.
    bool refreshPending_ = false;
    // The page fills a field itself: no edit of the user's.
    bool filling_ = false;
    // "Load presets" as the start found it.
    bool presetsAtStart_ = false;
    bool statusRunning_ = false;
    // The gate of the run under way, opened by Start before its capture's set-up; dropped by the
    // page's own Stop.
    std::shared_ptr<drive::CMotionGate> runGate_;
    // From Start until its writes are through (or cut).
    bool starting_ = false;
    drive::CMoveWorker moveWorker_;
    drive::CMoveWorker stopWorker_;
};

// The repeated moves' distance: the typed number in the drive's increments, rounded half away from
// zero.
int32_t RepeatedDistance(const std::string& text);

// The function generator pages join the tuning pages of the oscilloscope sheet (once).
void RegisterFunctionGeneratorPages();

}  // namespace scope
