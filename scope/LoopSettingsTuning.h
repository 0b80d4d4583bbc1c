#pragma once
// The "Loops settings" page: the gains and filters of the drive's three loops, on the kit's binding
// table (read when the page first shows, kept fresh by its two groups while it shows, written in two
// batches); the estimated bandwidth of each loop; the drive's own recalculations.
// One logic for both sheets that hold the page (the oscilloscope and tuning sheet, the drive setup
// sheet): each sheet's page class forwards its window's moments here.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "drive/ui/Binding.h"
#include "platform/ui/Controls.h"

namespace drive {
class CQd;
}  // namespace drive
namespace drive::ui {
class DrivePage;
}  // namespace drive::ui

namespace scope {

class CTuningHost;

// Control ids of the page (no drive variable behind the numbers).
enum : int {
    IDC_LS_KPP = 0x5200,
    IDC_LS_KVFF,
    IDC_LS_CLOSE_POS,
    IDC_LS_POS_SS_ENABLE,
    IDC_LS_POS_SS,
    IDC_LS_POS_SS_SLIDER,
    IDC_LS_DEADBAND,
    IDC_LS_DEADBAND_LABEL,
    IDC_LS_DEADBAND_UNIT,
    IDC_LS_BW_POS,
    IDC_LS_KVP,
    IDC_LS_KVI,
    IDC_LS_KVD,
    IDC_LS_KVD_FILTER,
    IDC_LS_ACC_LIMIT,
    IDC_LS_KAFF,
    IDC_LS_KAFF_LABEL,
    IDC_LS_VEL_SS_ENABLE,
    IDC_LS_VEL_SS,
    IDC_LS_VEL_SS_SLIDER,
    IDC_LS_F1_TYPE,
    IDC_LS_F1_FREQ,
    IDC_LS_F2_LABEL,
    IDC_LS_F2_TYPE,
    IDC_LS_F2_FREQ,
    IDC_LS_F3_LABEL,
    IDC_LS_F3_TYPE,
    IDC_LS_F3_FREQ,
    IDC_LS_SENSOR_TYPE,
    IDC_LS_SENSOR_FREQ,
    IDC_LS_ATO,
    IDC_LS_BW_VEL,
    IDC_LS_KCP_Q,
    IDC_LS_KCI_Q,
    IDC_LS_KCP_D,
    IDC_LS_KCI_D,
    IDC_LS_KC_TYPE,
    IDC_LS_KC_FREQ,
    IDC_LS_KCQ,
    IDC_LS_KCQ_SLIDER,
    IDC_LS_KCQ_ENABLE,
    IDC_LS_PREDICTIVE,
    IDC_LS_EMF,
    IDC_LS_BW_CUR,
    IDC_LS_INERTIA,
    IDC_LS_INERTIA_UNIT,
    IDC_LS_REDUCTION,
    IDC_LS_REDUCTION_SLIDER,
    IDC_LS_DEGAUSS,
    IDC_LS_RECALC_POS,
    IDC_LS_RECALC_VEL,
    IDC_LS_RECALC_CUR,
    IDC_LS_RECALC_ALL,
    IDC_LS_LOAD_EEPROM,
    IDC_LS_END_TUNING,
    IDC_LS_TUNING,
};

class CLoopSettingsTuning {
  public:
    static constexpr unsigned kRefreshMs = 357;
    // The periods of the two groups: the loops' own gains, then the filters, reductions and the
    // bandwidth cells.
    static constexpr int32_t kFirstGroupMs = 749;
    static constexpr int32_t kSecondGroupMs = 743;

    // The page's binding table, in the order the drive takes the writes: the first batch, then
    // SecondBatchCells, then the cells read for the bandwidths (no control).
    static std::vector<drive::ui::Binding> Bindings(drive::CQd& qd);
    static drive::ui::Cycles PageCycles() { return {kRefreshMs, {kFirstGroupMs, kSecondGroupMs}}; }
    // The cells written in the second batch, after the loops' own.
    static const std::vector<std::string>& SecondBatchCells();
    static std::vector<platform::ui::ControlSpec> Controls();
    static constexpr const char* kTitle = "Loops settings";
    static constexpr const char* kCrossDecoupling = "EnableCrossDecoupling";
    // The three boxes of "EnableCrossDecoupling" share one word.
    static constexpr uint32_t kCrossDecouplingBits = 0x19;

    CLoopSettingsTuning(drive::CQd& qd, drive::ui::DrivePage& page);
    ~CLoopSettingsTuning();

    // The sheet that holds the page (before the page's window is made).
    void SetHost(CTuningHost* host) { host_ = host; }

    // The page's moments, forwarded by its window (after the kit's own).
    void OnInitDialog();
    void OnShown();
    // The kit showed the drive's values: the coupled sliders and the bandwidths follow.
    void OnValuesShown();
    // The kit's edit state: the sheet locks and shows its Write and Cancel.
    void SetModified(bool modified);
    bool Modified() const { return modified_; }
    // The cells the page writes of its own (no control): the open-loop current gains follow the
    // D axis gains.
    bool WritesOpenLoopGains() const;
    // Drive data was written through the sheet.
    void DataWritten();
    // The drive has the cell (every cell counts as present without communication).
    bool Present(const std::string& cell) const;

  private:
    void DecideVisibility();
    void FirstShow();
    void ShowBandwidths();
    void UpdateCommandButtons();
    void BindCoupledControls();
    void OnPositionStandStillEdit();
    void OnVelocityStandStillEdit();
    void UpdateVelocityStandStillRange(bool lowerText);
    void OnScaledEdit(int edit, int slider);
    void OnSlider(int slider);
    void RunCommand(const char* systemCommand, uint32_t tuningValue, int kind);
    void LoadFromPermanentMemory();
    void EndTuningCommand();
    bool CurrentLoopPeriodFlag() const;
    bool OpenLoopCurrentFlag() const;
    // The kit's cell of a variable of the table: its value when valid.
    std::optional<uint32_t> ValidValue(const std::string& cell) const;

    drive::CQd& qd_;
    drive::ui::DrivePage& page_;
    CTuningHost* host_ = nullptr;
    bool modified_ = false;
    bool firstShow_ = true;
    bool systemCommands_ = false;
    bool offlineAll_ = false;
    int positionStandStillMax_ = 500;
    std::set<std::string> absent_;
};

}  // namespace scope
