#pragma once
// The "Loops settings" page: the gains and filters of the drive's three loops, read once when the
// page first shows and then followed through the drive object's tuning group, edited live and
// written in two batches; the estimated bandwidth of each loop; the drive's own recalculations.
// One logic for both sheets that hold the page (the oscilloscope and tuning sheet, the drive setup
// sheet): each sheet's page class forwards its window's moments here.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

namespace drive {
class CQd;
}  // namespace drive
namespace platform::ui {
class PropertyPage;
}  // namespace platform::ui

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
    // The page's bit among the users of the drive object's tuning group.
    static constexpr uint32_t kUserBit = 1;
    static constexpr unsigned kRefreshTimer = 1237;
    static constexpr unsigned kRefreshMs = 357;

    // How a control shows its cell.
    enum class Form { Integer, X1000, Check, SpeedFilter, Degauss, DeadBand, Inertia, Bit };
    struct Row {
        int control;
        const char* cell;
        Form form;
        uint32_t bit = 0;  // Bit: the bit of "EnableCrossDecoupling"
    };
    // The controls of the page, in the order of the write table.
    static const std::vector<Row>& Rows();
    // The cells read and written in the second batch, after the loops' own.
    static const std::vector<std::string>& SecondBatchCells();
    static std::vector<platform::ui::ControlSpec> Controls();
    static constexpr const char* kTitle = "Loops settings";
    static constexpr const char* kCrossDecoupling = "EnableCrossDecoupling";

    CLoopSettingsTuning(drive::CQd& qd, platform::ui::PropertyPage& page);
    ~CLoopSettingsTuning();

    // The sheet that holds the page (before the page's window is made).
    void SetHost(CTuningHost* host) { host_ = host; }

    // The page's moments, forwarded by its window.
    void OnInitDialog();
    void OnShow();
    void OnHide();
    // True when the timer was the page's.
    bool OnTimer(unsigned id);
    void OnDestroy();

    // The sheets' Write: every present cell from its controls. True when all were written.
    bool WriteAll();
    // Enters (true) or leaves (false) the state of unwritten edits.
    bool SetModified(bool modified);
    bool Modified() const { return modified_; }
    bool Refreshing() const { return timerRunning_; }
    // One refresh tick now.
    void Refresh();
    // The drive has the cell (every cell counts as present without communication).
    bool Present(const std::string& cell) const;
    // The text of the note of the last write about fields it skipped (empty when none).
    const std::string& SkippedNote() const { return skippedNote_; }

  private:
    static std::string Format(const char* format, long long value);
    struct Parsed;
    void FillCombos();
    void DecideVisibility();
    void FirstShow();
    void ReadBatch(const std::vector<std::string>& names);
    void ShowBandwidths();
    std::optional<std::string> FormatRow(const Row& row) const;
    void SelectByValue(int control, const std::map<uint32_t, int>& map, uint32_t value);
    void UpdateCommandButtons();
    void StartRefresh();
    void StopRefresh();
    void BindChanges();
    void Changed();
    void OnPositionStandStillEdit();
    void OnVelocityStandStillEdit();
    void UpdateVelocityStandStillRange();
    void OnScaledEdit(int edit, int slider);
    void OnSlider(int slider);
    void RunCommand(const char* systemCommand, uint32_t tuningValue, int kind);
    void LoadFromPermanentMemory();
    void EndTuningCommand();
    bool CurrentLoopPeriodFlag() const;
    bool OpenLoopCurrentFlag() const;
    uint32_t CellValue(const char* cell) const;
    bool CellValid(const char* cell) const;

    drive::CQd& qd_;
    platform::ui::PropertyPage& page_;
    CTuningHost* host_ = nullptr;
    bool modified_ = false;
    bool editsLive_ = false;
    bool firstShow_ = true;
    bool timerRunning_ = false;
    bool groupJoined_ = false;
    bool systemCommands_ = false;
    bool offlineAll_ = false;
    int skipTicks_ = 0;
    int positionStandStillMax_ = 500;
    std::set<std::string> absent_;
    std::map<uint32_t, int> speedFilterIndex_, degaussIndex_;
    std::vector<uint32_t> speedFilterValues_, degaussValues_;
    std::string skippedNote_;
};

}  // namespace scope
