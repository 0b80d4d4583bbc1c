#pragma once
// "Captures": the drive's two capture units, each latching three chosen variables on an edge of
// its trigger input (an analog input with a threshold and a hysteresis). The page chooses what
// is latched and on what, arms a unit (single run, repetitive run, capture now) or stops it, and
// shows the latched values and the unit's state live. The interface mode ("Cia402" or "Custom")
// decides whether the units are set here; with the peer engineering tool the units' settings of
// its configuration are edited too.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "drive/ParamCell.h"
#include "drive/WriteRule.h"
#include "setup/SetupPage.h"

namespace drive {
class CUnitConversion;
}  // namespace drive
namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace setup {

// One selectable variable or trigger input of the description.
struct CaptureItem {
    std::string title, name, ua;
    int32_t code = 0;
    double divMult = 1.0;
    std::string divMultType = "D";  // "M": shown = drive x divMult; "D": shown = drive / divMult
    int numDec = 0;
    bool analog = false;
    // A scaling of 0 or one that is not finite: the value can't be shown nor written.
    bool Convertible() const;
};

struct CaptureDescription {
    std::vector<CaptureItem> variables, triggers;             // in the description's order
    std::map<int32_t, size_t> variableByCode, triggerByCode;  // a repeated code: the later one
    std::map<int32_t, std::string> states;
    std::vector<std::pair<std::string, int32_t>> edges;
};

// 2 no description, 1 no "DRIVE_SETUP\CAPTURES", 0 read. Unit keys in "ua" take the drive's user
// unit of that quantity.
int LoadCaptureDescription(const foundation::CXmlNode* data, const drive::CUnitConversion* units,
                           CaptureDescription& out);
// The shown value of a drive value (empty when not convertible).
std::string FormatCaptured(const CaptureItem& item, int32_t raw);
// A shown value in drive units, truncated toward zero (none when not convertible or out of range).
std::optional<int32_t> CaptureToDrive(const CaptureItem& item, double shown);

// One unit's capture settings in the peer tool's configuration ("CAPTURES", "CAPTURE" by "Unit").
struct CaptureUnitConfig {
    int32_t enable = -1, triggerInput = -1, triggerEdge = -1, triggerMode = -1, manageMode = -1,
            managePdoInhibit = -1;
    std::array<int32_t, 3> codes{-1, -1, -1};
};
// 1 no "CAPTURES" or no "CAPTURE", 2 none of that unit, 0 read (missing numbers read -1).
int ReadCaptureUnitConfig(const foundation::CXmlNode& parent, const std::string& unit,
                          CaptureUnitConfig& out);
// Sets the attributes and the existing first three "OBJECT"s' codes; creates nothing. As above.
int WriteCaptureUnitConfig(foundation::CXmlNode& parent, const std::string& unit,
                           const CaptureUnitConfig& config);

enum : int {
    IDC_CPT_CIA402 = 1176,
    IDC_CPT_CUSTOM = 1177,
};

// The controls of one unit.
struct CaptureUnitIds {
    std::array<int, 3> variables, units, values;
    int trigger, threshold, thresholdLabel, thresholdUnit, edge, inhibit, hysteresis, hysteresisLabel,
        hysteresisUnit, state, stop, now, single, repetitive, enabled, triggerMode, triggerModeLabel,
        manageMode, manageModeLabel, pdoInhibit, pdoInhibitLabel, group;
};
extern const std::array<CaptureUnitIds, 2> kCaptureUnitIds;

class CPP_Captures : public CSetupPage {
  public:
    explicit CPP_Captures(drive::CQd& qd);
    ~CPP_Captures() override;

    void LeaveModified() override;

    const CaptureDescription& Description() const { return description_; }
    bool Armed(int unit) const { return armed_[static_cast<size_t>(unit)]; }
    int SkipTicks() const { return skipTicks_; }
    // As the timer does.
    void Refresh();
    // A unit's command button (0 stop, 1 single run, 2 repetitive run, 3 capture now).
    void StartUnit(int unit, uint32_t command);

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    void OnTimer(unsigned id) override;
    void OnEditChanged(bool editing) override;
    void OnValuesShown() override;
    void OnRefresh() override;
    int GroupOfRow(size_t row) const override;
    bool OnBeforeWrite(const drive::WritePlan& plan) override;
    void OnWriteSequence(WriteSequence& sequence) override;
    void WriteValues(std::vector<WriteSlot>& slots) override;
    void OnAfterWrite(int failed) override;

  private:
    std::vector<drive::ui::Binding> Rows() const;
    // The drive's value of a row's variable (none: not read or not valid).
    std::optional<uint32_t> Held(const std::string& variable) const;
    // The interface mode the drive holds: "Cia402" (1) or "Custom" (0); none while unknown.
    std::optional<bool> HeldCia402() const;
    // The radios, the units' groups and controls follow the drive's interface mode; read: the
    // units' values were just read.
    void FollowMode(bool read);
    void RestartGroups();
    void ShowModeRadios(bool cia402);
    void ShowOwnCells();
    void UpdateUnitControls(int unit);
    void SetCia402Mode(bool cia402);
    void ShowHostSettings();
    // A new parameter file of the peer tool's, offline: the configuration's codes go to the drive.
    void ApplyHostCodes();
    int StoreHostSettings(std::string* failure);
    const CaptureItem* SelectedTrigger(int unit) const;
    const CaptureItem* SelectedVariable(int unit, int i) const;
    int SelectedEdge(int unit) const;
    void RememberTrigger(int unit);
    void Select(int combo, const std::string& title);
    bool ModeChanging() const;

    CaptureDescription description_;
    std::array<bool, 2> armed_{};
    std::array<const CaptureItem*, 2> trigger_{};
    std::vector<std::pair<std::string, int32_t>> triggerModes_, manageModes_;
    // The mode the radios show as the drive's (none before the first read).
    std::optional<bool> shownCia402_;
    bool hostMode_ = false;
    bool firstShow_ = true;
    bool filling_ = false;
    int skipTicks_ = 0;
    // The write under way: the interface mode alone, and the thresholds in the drive's units.
    bool modeWrite_ = false;
    struct OwnWrite {
        std::string name;
        uint32_t value;
        std::string error;
    };
    std::vector<OwnWrite> ownWrites_;
    std::vector<std::string> ownSkipped_;
};

}  // namespace setup
