#pragma once
// The pages of the supply unit's setup sheet. "Parameters" and "Advanced" list the drive
// variables of the description's "Extra\Params\User" and "Extra\Params\Reserved" in a grid,
// read when shown and written in one batch; "Brake circuit" chooses the brake resistor and enters
// an external one's data, kept fresh from the drive; "Diagnostic" shows the unit's lamps and its
// diagnostic variables. Every write of a page runs under the unit's unlock key, and the lock after
// it is checked as well.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "controls/DlgItemResizer.h"
#include "drive/ErrorReport.h"
#include "drive/ParamCell.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/DrivePage.h"
#include "regulator/ParamGrid.h"

class wxBitmap;
class wxShowEvent;
class wxWindow;

namespace drive {
class CQd;
}  // namespace drive

namespace regulator {

class CPS_FeroxSetup;

// The variable a supply unit takes its parameter writes under, and its two values.
inline constexpr const char* kUnlockVariable = "TestEnablingKey";
inline constexpr uint32_t kUnlockValue = 0x1D4E7A93;
inline constexpr uint32_t kLockValue = 0;

enum : int {
    // "Parameters" and "Advanced"
    IDC_FEROX_USER_GRID = 2201,
    IDC_FEROX_USER_REFRESH = 2202,
    IDC_FEROX_TEST = 2203,
    IDC_FEROX_TEST_LABEL = 2204,
    IDC_FEROX_TEST_RESULT = 2205,
    IDC_FEROX_RESERVED_GRID = 2211,
    IDC_FEROX_RESERVED_REFRESH = 2212,
    // "Brake circuit"
    IDC_FEROX_SELECTOR_LABEL = 2220,
    IDC_FEROX_SELECTOR = 2221,
    IDC_FEROX_CIRCUIT = 2222,
    IDC_FEROX_ENERGY_LABEL = 2223,
    IDC_FEROX_ENERGY = 2224,
    IDC_FEROX_ENERGY_UNIT = 2225,
    IDC_FEROX_POWER_LABEL = 2226,
    IDC_FEROX_POWER = 2227,
    IDC_FEROX_POWER_UNIT = 2228,
    IDC_FEROX_RESISTANCE_LABEL = 2229,
    IDC_FEROX_RESISTANCE = 2230,
    IDC_FEROX_RESISTANCE_UNIT = 2231,
    // "Diagnostic": the five lamps and their labels, the button and the grid
    IDC_FEROX_LAMP_BRAKE = 2250,
    IDC_FEROX_LAMP_INTERNAL_FAN = 2251,
    IDC_FEROX_LAMP_EXTERNAL_FAN = 2252,
    IDC_FEROX_LAMP_CHARGE_RELAY = 2253,
    IDC_FEROX_LAMP_24V_MISSING = 2254,
    IDC_FEROX_LAMP_LABEL_FIRST = 2255,  // .. 2259
    IDC_FEROX_RESET_DIAGNOSTIC = 2260,
    IDC_FEROX_DIAGNOSTIC_GRID = 2261,
};

// The size every page is laid out for, in dialog units.
inline constexpr int kFeroxPageWidth = 310;
inline constexpr int kFeroxPageHeight = 210;

// The pictures of the brake circuit, by selector value (0 internal, 1 external, 2 none).
inline constexpr int kBrakeCircuitPictures[3] = {2060, 2061, 2062};

// What a page of the sheet shares: a page of the window kit (its table read at its first show and
// kept fresh while it shows), the sheet's edit state, the unlock around its writes.
class CFeroxPage : public drive::ui::DrivePage {
  public:
    CFeroxPage(std::string title, std::vector<platform::ui::ControlSpec> controls, CPS_FeroxSetup& sheet,
               drive::CQd& qd, std::string helpPage, drive::ui::Cycles cycles = {});
    ~CFeroxPage() override;

    // The page's help topic page ("ch03s07s01.html").
    const std::string& HelpPage() const { return helpPage_; }
    // The sheet's Write and Cancel while this page shows. Write: true when the edit is over.
    virtual bool WriteValues() = 0;
    virtual void CancelEdit() = 0;

    // The unit's unlock key written (kUnlockValue before a write, kLockValue after it) through a
    // drive call; a refusal is told ("TestEnablingKey write error (%d)"). Returns the drive's code.
    static int WriteUnlockKey(drive::CQd& qd, wxWindow* parent, uint32_t value);

  protected:
    CPS_FeroxSetup& Setup() { return sheet_; }
    bool OnInitDialog() override;
    bool OnSetActive() override;
    void OnShown() override { Shown(); }
    void EditStateChanged(bool editing) override;

    // The page's table, once its controls exist (none: a page that reads on its own).
    virtual std::vector<drive::ui::Binding> Table() { return {}; }
    // The page is on the screen as the sheet's active page (the first show too), its first read
    // done and its groups running.
    virtual void Shown() {}
    // The page's size changed (its anchored controls are moved already).
    virtual void OnSized() {}

    // The user's first change opens the sheet's edit state; the end of the edit closes it.
    void OpenEdit();
    void CloseEdit();
    // In a configuration mode the drive object's pending-edit and configuration-modified marks.
    void SetPendingEdit(bool pending);
    void SetConfigurationModified();
    // Anchors a control to the page's edges.
    void Anchor(int id, uint32_t flags);
    // A message of the page (the write rule's refusal and note).
    void Tell(const std::string& text, bool warning);
    // The keyboard leaves the page's controls (none holds it when the refresh fills them).
    void DropFocus();

  private:
    CPS_FeroxSetup& sheet_;
    std::string helpPage_;
    controls::CDlgItemResizer resizer_;
    int laidOutWidth_ = -1, laidOutHeight_ = -1;
    bool tableSet_ = false;
};

// "Advanced": the reserved parameters, editable only at a reserved-parameter edit level above 0.
// The grid, its read, its cell edits and its write are also those of "Parameters".
class CPP_FeroxParamsVkr : public CFeroxPage {
  public:
    CPP_FeroxParamsVkr(CPS_FeroxSetup& sheet, drive::CQd& qd);
    ~CPP_FeroxParamsVkr() override;

    CParamGrid& Grid() { return grid_; }
    // Reads every row again in one exchange (the page's kit table): a value, or "error %lu" where
    // the read failed.
    void ReadGridValues();
    // The end of an in-place edit of a value cell.
    void OnGridEdit(int row, int column);
    bool WriteValues() override;
    void CancelEdit() override;

  protected:
    struct GridOptions {
        const char* node;
        int gridId;
        int refreshId;
        bool reserved;
    };
    CPP_FeroxParamsVkr(std::string title, std::vector<platform::ui::ControlSpec> controls,
                       CPS_FeroxSetup& sheet, drive::CQd& qd, std::string helpPage, GridOptions options);
    bool OnInitDialog() override;
    std::vector<drive::ui::Binding> Table() override;
    void Shown() override;
    void OnSized() override;
    void ReadValues(std::vector<ReadSlot>& slots) override;
    void OnValuesShown() override;
    // "Refresh".
    virtual void OnRefreshButton();

  private:
    GridOptions options_;
    CParamGrid grid_;
    std::map<std::string, int32_t> readResults_;
    bool shownBefore_ = false;
};

// "Parameters": the user parameters, and the brake test when the description offers it.
class CPP_FeroxParamsUser : public CPP_FeroxParamsVkr {
  public:
    CPP_FeroxParamsUser(CPS_FeroxSetup& sheet, drive::CQd& qd);

    bool BrakeTestOffered() const { return brakeTest_; }
    // "Test": starts the brake test and shows its result.
    void OnBrakeTest();
    // Reads the brake test's result into the result field.
    void ReadBrakeTestResult();

  protected:
    bool OnInitDialog() override;
    void OnRefreshButton() override;

  private:
    bool brakeTest_ = false;
    std::map<uint16_t, std::string> results_;
};

// "Brake circuit".
class CPP_FeroxBrake : public CFeroxPage {
  public:
    static constexpr unsigned kRefreshMs = 498;
    static constexpr int32_t kGroupCycleMs = 997;

    CPP_FeroxBrake(CPS_FeroxSetup& sheet, drive::CQd& qd);
    ~CPP_FeroxBrake() override;

    const std::string& SelectorVariable() const { return selector_; }
    // The selected entry's drive value; none without a selection.
    std::optional<int> SelectedValue() const;
    bool EditOpen() const { return editOpen_; }
    bool ListOpen() const { return listOpen_; }
    // One tick of the refresh, as its timer gives it.
    void Refresh();
    // The user's acts on the list: dropped down, an entry chosen.
    void OnDropDownSelector();
    void OnSelChangeSelector();
    bool WriteValues() override;
    void CancelEdit() override;

  protected:
    bool OnInitDialog() override;
    std::vector<drive::ui::Binding> Table() override;
    void OnValuesShown() override;
    void OnRefresh() override;
    void OnDestroy() override;

  private:
    void ShowCircuit();
    void OnChangeValue();
    // The kit's cells into the page's.
    void TakePageCells();
    CellFeed feed_;

    std::string selector_ = "rbrake_sel";
    std::vector<std::pair<std::string, int>> entries_;
    drive::CParamDw selectorCell_, energyCell_, powerCell_, resistanceCell_;
    uint32_t internalResistance_ = 0, internalEnergy_ = 0, internalPower_ = 0;
    // The items' sizes, for the limits of a typed value.
    uint32_t sizes_[3] = {4, 4, 4};
    int shownPicture_ = -1;
    bool editOpen_ = false;
    bool listOpen_ = false;
    bool refreshing_ = false;
};

// "Diagnostic".
class CPP_FeroxDiagnostic : public CFeroxPage {
  public:
    static constexpr unsigned kRefreshMs = 319;
    static constexpr int32_t kGroupCycleMs = 639;
    // The lamps in the order of their controls.
    static constexpr int kLampIds[5] = {IDC_FEROX_LAMP_BRAKE, IDC_FEROX_LAMP_INTERNAL_FAN,
                                        IDC_FEROX_LAMP_EXTERNAL_FAN, IDC_FEROX_LAMP_CHARGE_RELAY,
                                        IDC_FEROX_LAMP_24V_MISSING};

    CPP_FeroxDiagnostic(CPS_FeroxSetup& sheet, drive::CQd& qd);
    ~CPP_FeroxDiagnostic() override;

    // How the grid's rows are built: shown only, and without a communication engine (offline)
    // the dictionary is not asked and every row is shown unsigned.
    static CParamGrid::BuildOptions GridOptions(drive::CQd& qd);

    CParamGrid& Grid() { return grid_; }
    drive::CParamDw& Inputs() { return inputs_; }
    drive::CParamDw& Outputs() { return outputs_; }
    // The lamp picture a lamp shows (a drive::ui::Lamp), -1 before the first.
    int LampShown(int id) const;
    size_t GroupCount() const { return Groups().size(); }
    // One tick of the refresh, as its timer gives it.
    void Refresh();
    // "Reset diagnostic".
    void OnResetDiagnostic();
    // The sheet's Write on this page: the unlock and the lock, nothing between.
    bool WriteValues() override;
    void CancelEdit() override;

  protected:
    bool OnInitDialog() override;
    std::vector<drive::ui::Binding> Table() override;
    void OnValuesShown() override;
    void OnRefresh() override;
    void OnSized() override;

  private:
    void SetLamp(int id, int lamp);

    CParamGrid grid_;
    drive::CParamDw inputs_, outputs_;
    CellFeed feed_;
    std::vector<std::unique_ptr<wxBitmap>> lamps_;
    std::map<int, int> lampShown_;
};

}  // namespace regulator
