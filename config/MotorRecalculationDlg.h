#pragma once
// "Motor parameters recalculation": for a stepper drive, the motor chosen on the motor page, its
// data, the drive's absolute maxima and the feedback sensor; the drive's current, velocity and
// position loop parameters recalculated for it, adjusted by the user in a grid, and written to the
// drive with the motor's data and identity.
//
// The motor page opens it modally with the lists it shows (MotorPageLists), its drive's background
// reads paused around the run:
//
//     config::CdlgMotorRecalculation dialog(qd, lists, [&] { sheet.SetDataChanged(); });
//     qd.PauseBackgroundReads();
//     const int result = dialog.DoModal(pageWindow);  // IDOK written, kDiscarded, else nothing
//     qd.ResumeBackgroundReads();

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/MotorRecalcRules.h"
#include "platform/ui/ControlHost.h"

namespace controls {
class CGridCtrl;
}  // namespace controls
namespace drive {
class CMotor;
class CQd;
}  // namespace drive

namespace config {

// The motor page's lists as the dialog mirrors them.
struct MotorPageLists {
    struct Motor {
        std::string text;
        const drive::CMotor* motor = nullptr;  // not owned; outlives the dialog
    };
    // The page's motor list, in its order, and the index chosen there (-1 none).
    std::vector<Motor> motors;
    int motorSelection = -1;
    // The description's "MotorSensor" list: the names shown and each one's code (decimal text).
    std::vector<std::string> sensorNames, sensorCodes;
    int sensorSelection = -1;
    // The "Sensorresolution" list: the names shown and each one's value (decimal text).
    std::vector<std::string> resolutionNames, resolutionValues;
    int resolutionSelection = -1;
    // What the page shows as the sensor type on drives without a sensor list (not device type 3).
    std::string sensorTypeText;
};

enum : int {
    IDC_RECALC_MOTOR = 604,
    IDC_RECALC_MODEL = 633,
    IDC_RECALC_MANUFACTURER = 634,
    IDC_RECALC_RATED_CURRENT = 504,
    IDC_RECALC_HOLD_TORQUE = 650,
    IDC_RECALC_DETENT_TORQUE = 641,
    IDC_RECALC_INERTIA = 651,
    IDC_RECALC_INDUCTANCE = 652,
    IDC_RECALC_RESISTANCE = 653,
    IDC_RECALC_MAX_RATED = 635,
    IDC_RECALC_MAX_PEAK = 636,
    IDC_RECALC_MAX_SUPPLY = 637,
    IDC_RECALC_SENSOR = 508,
    IDC_RECALC_SENSOR_TEXT = 1133,
    IDC_RECALC_RESOLUTION = 509,
    IDC_RECALC_GRID = 1492,
    IDC_RECALC_WRITE = 1463,
    IDC_RECALC_DISCARD = 1165,
    IDC_RECALC_RECALCULATE = 1724,
    IDC_RECALC_KEEP = 521,
};

class CdlgMotorRecalculation : public platform::ui::Dialog {
  public:
    static constexpr unsigned kRecalcTimer = 1235;
    static constexpr unsigned kRecalcMs = 400;
    // The dialog's result after a confirmed Discard (IDOK after a write).
    static constexpr int kDiscarded = 2;
    // Grid columns.
    static constexpr int kNameColumn = 0, kTitleColumn = 1, kValueColumn = 2, kUnitColumn = 3;

    // parametersWritten: the drive's parameters were written (the sheet remembers to ask for a save).
    CdlgMotorRecalculation(drive::CQd& qd, MotorPageLists lists,
                           std::function<void()> parametersWritten = {});
    ~CdlgMotorRecalculation() override;

    const CRecalcParamSet& Records() const { return records_; }
    CRecalcParamSet& Records() { return records_; }
    controls::CGridCtrl* Grid() const { return grid_.get(); }
    // The grid row of a parameter (-1 when it is not shown).
    int RowOf(const std::string& name) const;
    bool Initialized() const { return initialized_; }
    bool Settled() const { return settled_; }
    bool Pending() const { return pending_; }

    // The user's buttons and choices.
    void Write();
    void Discard();
    void RecalculateNow();
    void KeepValues();
    // What the timer does, now.
    void Tick();

  protected:
    bool OnInitDialog() override;
    // Enter, Escape and the close box leave the dialog as it is: it ends through Write or Discard.
    void OnOK() override {}
    void OnCancel() override {}
    void OnTimer(unsigned id) override;
    void OnDestroy() override;

  private:
    void Initialize();
    void FillGrid();
    void ShowValues();
    void OnMotorChanged();
    void OnSensorChanged();
    void OnResolutionChanged();
    void Unsettle();
    void Settle();
    const drive::CMotor* SelectedMotor() const;
    void RunRecalculation();
    void ShowMaxima(const std::optional<uint32_t>& supply);

    drive::CQd& qd_;
    MotorPageLists lists_;
    std::function<void()> parametersWritten_;
    std::unique_ptr<controls::CGridCtrl> grid_;
    CRecalcParamSet records_;
    // The motor list's entries: the index of each in the page's list.
    std::vector<size_t> motorEntries_;
    int deviceType_ = 0;
    bool initialized_ = false;
    bool pending_ = false;
    bool settled_ = true;
    bool filling_ = false;
};

}  // namespace config
