#pragma once
// "Gains calculation": the loop gains computed by the drive without moving the motor. The user
// picks a dynamic response, a stiffness and two velocity-loop filters, gives the total inertia
// (with a reduction factor) and the mechanical resonance if known; Calculate writes them and runs
// the drive's loop recalculation.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "drive/MoveWorker.h"
#include "scope/PageCommand.h"
#include "scope/TuningPage.h"

namespace scope {

class CPS_Osc;

// The total inertia as the page shows it, and the drive value a typed one stands for: shown as
// raw / 10 (one decimal) when the drive counts inertia relative to the motor's, else raw × 10.
std::string InertiaText(uint32_t raw, bool relative);
// None when the text is no number or does not fit the drive's item.
std::optional<uint32_t> InertiaValue(const std::string& text, bool relative);

class CPP_GainsCalc : public CTuningPage {
  public:
    enum : int {
        IDC_GC_LOOP = 1280,
        IDC_GC_SPEED_RESPONSE = 1281,
        IDC_GC_STIFFNESS = 1282,
        IDC_GC_FILTER1 = 1283,
        IDC_GC_FILTER2 = 1284,
        IDC_GC_INERTIA = 1285,
        IDC_GC_REDUCTION = 1286,
        IDC_GC_REDUCTION_SLIDER = 1287,
        IDC_GC_MOTOR_INERTIA = 1288,
        IDC_GC_RESONANCE = 1289,
        IDC_GC_CALCULATE = 1290,
        IDC_GC_END = 1291,
        IDC_GC_DEFAULTS = 1292,
        IDC_GC_SPEED_RESPONSE_LABEL = 1293,
        IDC_GC_STIFFNESS_LABEL = 1294,
        IDC_GC_FILTER1_LABEL = 1295,
        IDC_GC_FILTER2_LABEL = 1296,
        IDC_GC_INERTIA_LABEL = 1297,
        IDC_GC_REDUCTION_LABEL = 1298,
        IDC_GC_RESONANCE_LABEL = 1299,
    };
    static constexpr const char* kTitle = "Gains calculation";

    CPP_GainsCalc(drive::CQd& qd, CPS_Osc& sheet);
    ~CPP_GainsCalc() override;

    // The buttons, as the user presses them. Calculate: true when the values were written and the
    // recalculation ran.
    bool OnCalculate();
    void OnEnd();
    void OnDefaults();
    void OnSliderReleased();
    void Tick() override;
    int SkipTicks() const { return skipTicks_; }
    bool WorkerRunning() const { return worker_.Running(); }

  protected:
    bool OnInitDialog() override;
    void OnDestroy() override;
    void OnEditChanged(bool editing) override;
    void OnValuesShown() override;
    std::string FormatValue(const drive::ui::Binding& binding, uint32_t raw) const override;

  private:
    void FollowReductionEdit();
    std::map<uint32_t, std::string> loopTexts_;
    bool following_ = false;
    int skipTicks_ = 0;
    // Starts the page's command on its worker; false when it could not start.
    bool StartRun(const char* command, CPageCommand::Body body);

    // The drive command of the run under way; it outlives the worker that reports to it.
    CPageCommand command_;
    // The recalculation and the defaults run on it, so that the page (and its End) stays the user's
    // meanwhile.
    drive::CMoveWorker worker_;
};

}  // namespace scope
