#pragma once
// A page of the drive setup sheet: a kit page that the sheet's Write, Cancel and Help reach, and
// that drops the keyboard focus whenever it or the sheet becomes active (a refresh never rewrites
// the control with the focus, so the next one rewrites them all).

#include <string>
#include <utility>
#include <vector>

#include "drive/ui/DrivePage.h"
#include "foundation/MessageIds.h"

namespace setup {

class CPS_DriveSetup;

constexpr unsigned kDropFocusMessage = foundation::kSetupPageDropFocusMessage;

class CSetupPage : public drive::ui::DrivePage {
  public:
    CSetupPage(std::string title, std::vector<platform::ui::ControlSpec> controls,
               std::vector<drive::ui::Binding> bindings, drive::CQd& qd, std::string helpTopic,
               drive::ui::Cycles cycles = {});

    // The sheet's Write on this page: 0 written (the page left its edit state), else failed.
    virtual int WriteFromSheet();
    // The sheet's Cancel: the edit is dropped and the drive's values show again.
    virtual void LeaveModified();
    // Shown (its window exists and shows).
    bool IsVisible() const;

    CPS_DriveSetup* SetupSheet() const;
    // A control drawn over the placeholder of that id takes its place under the id.
    void AdoptControl(int id, wxWindow* control) { AdoptItem(id, control); }

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    // The kit's write, and the parameters marked changed on the sheet when any slot was written.
    void WriteValues(std::vector<WriteSlot>& slots) override;

    // A cyclic group over the page's own cells (those the drive has), started with the given
    // period; its number, or -1 when none was made. The stop takes the number and clears it.
    using GroupCell = std::pair<std::string, drive::CParamDw*>;
    int StartCellGroup(const std::vector<GroupCell>& cells, int32_t cycleMs);
    void StopCellGroup(int& group);

  private:
    // Group starts and stops wait on the wire off the window thread while the page's window lives.
    bool OffWindowThread() const;
};

// The polarity page as the sheet's Write needs it.
class CPolarityPageOps {
  public:
    virtual ~CPolarityPageOps() = default;
    // Check box 1150: set means polarity 0, clear 192.
    virtual bool PolarityBoxChecked() const = 0;
    // The drive read "AbsSensorMode" 1 when the page started.
    virtual bool AbsoluteSensor() const = 0;
};

// The digital I/O page as the sheet's Write, Cancel and Help need it.
class CDigitalIoPageOps {
  public:
    virtual ~CDigitalIoPageOps() = default;
    virtual bool IoSettingsVisible() const = 0;
};

}  // namespace setup
