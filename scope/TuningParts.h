#pragma once
// What the tuning pages of the oscilloscope sheet share: the status strip at their foot (the
// position, the drive's state and the drive's information line), the drive description's lists
// their choices come from, the hold a page keeps on the sheet while it edits or moves the motor,
// and the system commands they start.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "drive/ui/Binding.h"
#include "platform/ui/Controls.h"

namespace controls {
class CEditColor;
class CStaticColor;
}  // namespace controls
namespace drive {
class CQd;
}  // namespace drive
namespace drive::ui {
class DrivePage;
}  // namespace drive::ui

namespace scope {

class CPS_Osc;

// A tuning page's cyclic group runs every 751 ms; its controls follow on its own timer.
inline drive::ui::Cycles TuningCycles(unsigned refreshMs = 377) {
    return drive::ui::Cycles{refreshMs, {751}};
}

// One list of the description's "DRIVE_SETUP": its entries (title, value) in order; entries whose
// value is no number are left out. Empty when the description has no such list.
std::vector<std::pair<std::string, uint32_t>> TuningList(drive::CQd& qd, const std::string& name);

// The sheet's Close and Save all parameters wait and only the page's tab is open (hold), or all
// is open again.
void HoldOscSheet(CPS_Osc& sheet, bool hold);

// A page's share of the sheet's RefSelector group: taken at most once, given back at most once.
class RefSelectorHold {
  public:
    explicit RefSelectorHold(CPS_Osc& sheet) : sheet_(sheet) {}
    void Take();
    void Give();
    bool Held() const { return held_; }

  private:
    CPS_Osc& sheet_;
    bool held_ = false;
};

// The position, the drive state and the drive information of a tuning page.
class CTuningStatusStrip {
  public:
    enum : int {
        IDC_POSITION_LABEL = 662,
        IDC_POSITION = 663,
        IDC_POSITION_UNIT = 1026,
        IDC_STATE_LABEL = 1423,
        IDC_STATE = 1424,
        IDC_INFORMATION_LABEL = 505,
        IDC_INFORMATION = 506,
    };
    // The strip's controls from y (dialog units) on.
    static void AddControls(std::vector<platform::ui::ControlSpec>& specs, int y);

    // Blue on white over the placeholders; the information line a coloured edit.
    void Create(drive::ui::DrivePage& page);
    // Position and state from the drive object's cells (each only when it changed).
    void Refresh(drive::CQd& qd);
    void SetInformation(const std::string& text);
    std::string Information() const;
    std::string Position() const;
    std::string State() const;

  private:
    drive::ui::DrivePage* page_ = nullptr;
    controls::CStaticColor* position_ = nullptr;
    controls::CStaticColor* state_ = nullptr;
    controls::CEditColor* information_ = nullptr;
};

// The system manager's text for one of its results (empty for 0 and for "cancelled").
std::string SystemManagerText(drive::CQd& qd, uint32_t error);
// The unit of a total inertia field: multiples of the motor's inertia ("Jm") where the drive keeps
// it relative, else g cm² as the motor's own (the field shows the same number the drive holds,
// converted as the motor inertia is).
const char* TotalInertiaUnit(drive::CQd& qd);
// The end of a run that failed, told once: in a box captioned with the page's title, or, for a
// drive that stopped answering (the program's own prompt about the lost drive is the one in
// front), on the page's information line.
void TellRunFailure(CTuningStatusStrip& strip, const std::string& text, const char* title);

// Runs a system command off the window thread (the system manager waits on the drive): its
// result, 0 when it ran. quiet: the system manager tells the user nothing itself; text: its
// description of a failure.
uint32_t RunSystemCommand(drive::CQd& qd, drive::ui::DrivePage& page, const std::string& name, int startOnly,
                          uint32_t option, bool quiet, std::string* text = nullptr);

}  // namespace scope
