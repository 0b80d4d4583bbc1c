#pragma once
// "Resonance estimator": the drive excites the mechanics with white-noise torque and computes
// their frequency response, which the page shows over a logarithmic frequency axis with a cursor
// that reads the frequency, beside the resonance the drive estimated.

#include <cstdint>
#include <memory>
#include <string>

#include "controls/ChartCursor.h"
#include "scope/ResonanceEstimator.h"
#include "scope/TuningPage.h"

namespace controls {
class CChartCtrl;
class CChartDragLineCursor;
}  // namespace controls

namespace scope {

class CPS_Osc;

class CPP_Resonance : public CTuningPage {
  public:
    // Apart from the trigger dialog's ids: it is a window of the same sheet.
    enum : int {
        IDC_RES_TORQUE = 1036,
        IDC_RES_TORQUE_UNIT = 1038,
        IDC_RES_FREQUENCY = 1209,
        IDC_RES_START = 1570,
        IDC_RES_END = 1571,
        IDC_RES_DISABLE = 896,
        IDC_RES_GRAPH = 1217,
    };
    static constexpr const char* kTitle = "Resonance estimator";

    CPP_Resonance(drive::CQd& qd, CPS_Osc& sheet, platform::Clock& clock = platform::SystemClock());
    ~CPP_Resonance() override;

    // The buttons, as the user presses them.
    void OnStart();
    void OnEnd();
    void OnDisable();
    void Tick() override;
    bool EstimationRunning() const { return started_; }
    controls::CChartCtrl* Chart() const { return chart_; }
    controls::CChartDragLineCursor* Cursor() const { return cursor_; }
    const ResonanceCurve& Curve() const { return curve_; }

  protected:
    bool OnInitDialog() override;
    void OnReset() override;
    void OnDestroy() override;
    void OnTimer(unsigned id) override;
    bool KeepsRefSelector() const override { return started_; }
    void OnEditChanged(bool editing) override;
    std::string FormatValue(const drive::ui::Binding& binding, uint32_t raw) const override;

  private:
    // The chart's cursor reading follows the cursor.
    class CursorListener : public controls::CChartCursorListener {
      public:
        explicit CursorListener(CPP_Resonance& page) : page_(page) {}
        void OnCursorMoved(controls::CChartCursor* cursor, double x, double y) override;

      private:
        CPP_Resonance& page_;
    };
    void CreateChart();
    void Draw(const CResonanceEstimator::Result& result);
    // The run's end: stop the worker and let go of the sheet.
    void StopRun(bool endMove);

    CResonanceEstimator estimator_;
    CursorListener listener_{*this};
    controls::CChartCtrl* chart_ = nullptr;
    controls::CChartDragLineCursor* cursor_ = nullptr;
    ResonanceCurve curve_;
    bool started_ = false;
};

}  // namespace scope
