#pragma once
// The "Function generator" page of the oscilloscope and tuning sheet for system-manager drives:
// a command of the drive's description ("STIMULUS"), one of its references and the reference's
// parameters in a grid; Start writes the parameters, starts the command, arms a capture and
// selects the reference on a worker; Stop, Disable, End and the sheet's close end it. The two
// tuning-end settings are edited here and written by the sheet's Write.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "drive/MoveWorker.h"
#include "drive/ParamCell.h"
#include "scope/GeneratorPage.h"
#include "scope/Stimulus.h"

namespace controls {
class CEditColor;
class CGridCtrl;
class CStaticColor;
}  // namespace controls

namespace scope {

class CPS_Osc;

enum : int {
    IDC_SM_COMMAND = 0x5400,
    IDC_SM_REFERENCE,
    IDC_SM_GRID,
    IDC_SM_START,
    IDC_SM_STOP,
    IDC_SM_DISABLE,
    IDC_SM_END,
    IDC_SM_LOAD_PRESETS,
    IDC_SM_END_OPTION,
    IDC_SM_END_DECELERATION,
    IDC_SM_END_DECELERATION_UNIT,
    IDC_SM_POSITION,
    IDC_SM_POSITION_UNIT,
    IDC_SM_DRIVE_STATUS,
    IDC_SM_DRIVE_INFO,
};

class CPP_OscStimulusSM : public CGeneratorPage {
  public:
    static constexpr unsigned kStatusTimer = 1234;
    static constexpr unsigned kStatusMs = 319;

    CPP_OscStimulusSM(drive::CQd& qd, CPS_Osc& sheet);
    ~CPP_OscStimulusSM() override;

    void OnStart();
    void OnStop();
    void OnDisable();
    void OnEndFunction();
    void OnLoadPresets();
    // The sheet closes (its stop request): the worker stopped; End unless the drive's
    // "TestEnablingkey" reads other than 0.
    void OnStopRequest();

    bool WriteFromSheet() override;
    void CancelFromSheet() override;
    // An unwritten edit of the tuning end is dropped, as Cancel drops it.
    void OnSheetClosing() override;

    CStimulus& Stimulus() { return stimulus_; }
    controls::CGridCtrl* Grid() const { return grid_.get(); }
    bool StartPending() const { return startPending_; }
    bool WorkerRunning() const { return worker_.Running() || stopWorker_.Running(); }
    void UpdateButtons();

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnTimer(unsigned id) override;
    void OnDestroy() override;

  private:
    CStimulus::StCommand* SelectedCommand() const;
    void OnCommandSelected();
    void FillParamGrid();
    void OnGridEdit(int row);
    void ShowTuningEnd();
    void SetEditMode(bool on);
    // The status line's coloured fields over their placeholders, known under their ids.
    void CreateStatusFields();
    void ShowStatus();
    void StopWorker();
    // Both workers: nothing of either reaches the drive after this.
    void StopWorkers();
    // Joins both workers in a drive call: never a wait on the window thread.
    void JoinWorkers();
    bool CommandIsMine(uint32_t value) const;

    CStimulus stimulus_;
    std::set<uint32_t> commandNumbers_;
    // The tuning end options in the description's order: the list shows them so, by position.
    std::vector<std::pair<int32_t, std::string>> endOptions_;
    std::unique_ptr<controls::CGridCtrl> grid_;
    // Blue on white, as the other tuning pages' status line (owned by their parent window).
    controls::CStaticColor* positionField_ = nullptr;
    controls::CStaticColor* stateField_ = nullptr;
    controls::CEditColor* infoField_ = nullptr;
    bool editMode_ = false;
    bool startPending_ = false;
    bool endPending_ = false;
    bool updating_ = false;
    // The units the grid's values were shown in.
    std::array<std::string, 4> units_;
    bool unitsShown_ = false;
    bool watching_ = false;
    bool statusRunning_ = false;
    drive::CParamDw endOption_, endDeceleration_;
    // The run's capture as the page set it up: pending until the page did, then armed or failed.
    enum : int { kCapturePending, kCaptureArmed, kCaptureFailed };
    std::shared_ptr<std::atomic<int>> capture_;
    intptr_t runNumber_ = 0;
    drive::CMoveWorker worker_;
    // Stop's worker: the stop value, the wait for rest and the disable when it does not come.
    drive::CMoveWorker stopWorker_;
};

}  // namespace scope
