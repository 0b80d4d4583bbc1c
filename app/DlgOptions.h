#pragma once
// The "Options" dialog: general choices, the custom units of the four quantities and, for drives
// reached through the fieldbus channel library, the bridge's firmware download method. A sheet of
// the window kit: its pages under a tab strip, Help and Close in its own row below them.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ProgramChoices.h"
#include "drive/ui/DriveSheet.h"
#include "platform/ui/PropertySheet.h"

namespace drive {
class CQd;
}  // namespace drive

namespace app {

enum : int {
    IDC_OPTIONS_TAB = 1180,
    IDC_OPTIONS_HELP = 9,
    IDC_OPTIONS_CLOSE = 2,
    IDC_UNITS_TITLE = 1590,
    IDC_UNITS_HEAD_PROGRAM = 1591,
    IDC_UNITS_HEAD_DRIVE = 1592,
    IDC_UNITS_GROUP = 1593,
    IDC_UNITS_HEAD_NAME = 1594,
    IDC_UNITS_HEAD_MULTIPLIER = 1595,
    IDC_UNITS_HEAD_DECIMALS = 1596,
    IDC_UNITS_POSITION = 595,
    IDC_UNITS_VELOCITY = 601,
    IDC_UNITS_ACCELERATION = 600,
    IDC_UNITS_TORQUE = 599,
    IDC_UNITS_LABEL_FIRST = 1600,  // + row
    IDC_UNITS_NAME_FIRST = 1605,
    IDC_UNITS_MULTIPLIER_FIRST = 1610,
    IDC_UNITS_DECIMALS_FIRST = 1615,
    IDC_UNITS_DRIVE_FIRST = 1620,
    IDC_UNITS_WRITE = 1630,
    IDC_UNITS_CANCEL = 1631,
    IDC_BRIDGE_GROUP = 1650,
    IDC_BRIDGE_FOE = 1651,
    IDC_BRIDGE_SDO = 1652,
    IDC_BRIDGE_FOE_TEXT = 1653,
    IDC_BRIDGE_SDO_TEXT = 1654,
};

// Rows of the custom units page, in the converter's quantity order.
constexpr int kUnitComboIds[4] = {IDC_UNITS_POSITION, IDC_UNITS_VELOCITY, IDC_UNITS_ACCELERATION,
                                  IDC_UNITS_TORQUE};

// A custom unit's typed values, checked: false with the reason when refused (a multiplier of 0
// or below would turn every value into 0 or flip its sign; decimals outside 0..9 cannot be shown).
struct CustomUnitInput {
    std::string name;
    double multiplier = 1.0;
    int decimals = 0;
};
bool ParseCustomUnit(const std::string& name, const std::string& multiplier, const std::string& decimals,
                     CustomUnitInput& out, std::string& error);

class CdlgOptions;

// The "General options" page (one of the configuration dialogs) for a drive: the full page, or the
// reduced one (reduced); lock tells the dialog that the page edits. The start-up registers it;
// without one the tab stays empty.
using GeneralPageFactory = std::function<std::unique_ptr<platform::ui::PropertyPage>(
    drive::CQd& qd, ProgramChoices choices, bool reduced, std::function<void(bool editing)> lock)>;
void SetGeneralPageFactory(GeneralPageFactory factory);

// The custom units page.
class CdlgCustomUnits : public platform::ui::PropertyPage {
  public:
    CdlgCustomUnits(drive::CQd& qd, CdlgOptions& owner);

    // Combo boxes and edits from the converter; browsing state.
    void Fill();
    void Cancel();
    // False when refused (the user was told) and the page stays in the editing state.
    bool Write();
    bool Editing() const { return editing_; }
    // The unit codes of a row's list, in order.
    const std::vector<int32_t>& Codes(int row) const { return codes_[row]; }
    void SelectCode(int row, int32_t code);

  protected:
    bool OnInitDialog() override;
    bool OnKillActive() override;

  private:
    void StartEditing();
    void ApplyEnabling();
    int32_t SelectedCode(int row) const;

    drive::CQd& qd_;
    CdlgOptions& owner_;
    std::array<std::vector<int32_t>, 4> codes_;
    bool editing_ = false;
    bool filling_ = false;
};

// The bridge page: the EtherCAT firmware download method (1 FoE, 0 SDO), handed back to `target`
// when the page goes.
class CDlgBridgeOptions : public platform::ui::PropertyPage {
  public:
    CDlgBridgeOptions(int flag, int* target);
    int Flag() const { return flag_; }

  protected:
    bool OnInitDialog() override;
    void OnDestroy() override;

  private:
    int flag_;
    int* target_;
};

class CdlgOptions : public drive::ui::DriveSheet {
  public:
    // scopeVisible: whether the oscilloscope window is shown (empty: never). bridgeFlag: the
    // firmware download method the bridge page edits (null: the page keeps its own). choices:
    // the program-wide settings the general page edits.
    CdlgOptions(drive::CQd& qd, std::function<bool()> scopeVisible = {}, int* bridgeFlag = nullptr,
                ProgramChoices choices = {});
    ~CdlgOptions() override;

    std::vector<std::string> TabTexts() const;
    // The page of a tab text as a user click would show it (nothing while the tabs are locked).
    void SelectTab(const std::string& text);
    CdlgCustomUnits* CustomUnits() const { return units_.get(); }
    CDlgBridgeOptions* Bridge() const { return bridge_.get(); }
    platform::ui::PropertyPage* General() const { return general_.get(); }
    bool GeneralShown() const;
    std::string HelpTopic() const;
    bool ScopeVisible() const { return scopeVisible_ && scopeVisible_(); }
    // Called after the units were written: the oscilloscope kept hidden shows its channels in the
    // new units when it opens again.
    void SetUnitsChanged(std::function<void()> changed) { unitsChanged_ = std::move(changed); }
    void UnitsChanged() const {
        if (unitsChanged_) unitsChanged_();
    }
    // A page is editing: the tabs and Close wait for its Write or Cancel.
    void LockForEditing(bool editing);

  protected:
    void OnHelp() override;

  private:
    drive::CQd& qd_;
    std::function<bool()> scopeVisible_;
    std::function<void()> unitsChanged_;
    int bridgeFlagOwn_ = 1;
    std::unique_ptr<platform::ui::PropertyPage> general_;
    std::unique_ptr<CdlgCustomUnits> units_;
    std::unique_ptr<CDlgBridgeOptions> bridge_;
};

}  // namespace app
