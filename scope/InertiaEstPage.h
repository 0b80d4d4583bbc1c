#pragma once
// "Inertia estimator": the drive turns the motor a quarter of a revolution (or ten, the extended
// movement) with the estimator's speed and torque while the oscilloscope captures it, and finds
// the total inertia, shown beside the motor's own. The run is a worker of the page; End and
// Disable stop it, and so does closing the sheet.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "drive/MoveWorker.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "scope/InertiaWork.h"
#include "scope/TuningHost.h"
#include "scope/TuningPage.h"

namespace scope {

class CPS_Osc;

class CPP_InertiaEst : public CTuningPage, public CTuningSheetPage {
  public:
    enum : int {
        IDC_IE_EXTENDED = 2701,
        IDC_IE_LOAD_PRESETS,
        IDC_IE_POSITIVE,
        IDC_IE_NEGATIVE,
        IDC_IE_END_OPTION,
        IDC_IE_DECELERATION,
        IDC_IE_DECELERATION_UNIT,
        IDC_IE_SPEED,
        IDC_IE_SPEED_UNIT,
        IDC_IE_TORQUE,
        IDC_IE_TORQUE_UNIT,
        IDC_IE_START,
        IDC_IE_END,
        IDC_IE_DISABLE,
        IDC_IE_INERTIA,
        IDC_IE_MOTOR_INERTIA,
        IDC_IE_DIRECTION,  // hidden: the drive's "TuningDirection"
    };
    static constexpr const char* kTitle = "Inertia estimator";

    CPP_InertiaEst(drive::CQd& qd, CPS_Osc& sheet, platform::Clock& clock = platform::SystemClock());
    ~CPP_InertiaEst() override;

    // The buttons, as the user presses them.
    void OnStart();
    void OnEnd();
    void OnDisable();
    void OnLoadPresets();
    void Tick() override;
    // A run was started and its end not yet shown.
    bool RunStarted() const { return started_; }
    bool WorkerRunning() const { return worker_.Running(); }

    bool WriteFromSheet() override { return true; }
    void CancelFromSheet() override {}
    void OnSheetClosing() override;

  protected:
    bool OnInitDialog() override;
    void OnReset() override;
    void OnDestroy() override;
    bool KeepsRefSelector() const override { return started_; }
    void OnEditChanged(bool editing) override;
    std::string FormatValue(const drive::ui::Binding& binding, uint32_t raw) const override;

  private:
    void EnableOptionControls(bool enable);
    void OnDirectionClicked();
    // Stops the worker (End: 1000 ms, else 100 ms; then joined, nothing written after).
    void StopWorker(uint32_t maxMs);
    void SetError(const std::string& text);
    std::string TakeError();

    std::vector<std::pair<std::string, uint32_t>> endOptions_;
    drive::CMoveWorker worker_;
    std::mutex errorMutex_;
    std::string error_;
    // A field left out of the run, named when it ends.
    std::string note_;
    bool started_ = false;
    bool negative_ = false;
    bool updating_ = false;
};

}  // namespace scope
