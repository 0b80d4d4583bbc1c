#pragma once
// The base of the oscilloscope sheet's tuning pages: the sheet it belongs to, its status strip,
// its share of the sheet's RefSelector group while it is shown, and a tick of its own that shows
// the drive's values on the page's refresh timer and at each show.

#include <string>
#include <vector>

#include "drive/ui/DrivePage.h"
#include "scope/TuningParts.h"

namespace scope {

class CPS_Osc;

class CTuningPage : public drive::ui::DrivePage {
  public:
    CTuningPage(std::string title, std::vector<platform::ui::ControlSpec> controls,
                std::vector<drive::ui::Binding> bindings, drive::CQd& qd, std::string helpTopic,
                drive::ui::Cycles cycles, CPS_Osc& sheet, bool sharesRefSelector);

    // Shows what the drive holds now (and what a run has reached).
    virtual void Tick() = 0;
    const CTuningStatusStrip& Strip() const { return strip_; }

  protected:
    // Shown: no control keeps the focus, so that the tick may rewrite them all.
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnReset() override;
    void OnDestroy() override;
    void OnTimer(unsigned id) override;
    // A run under way when the page is hidden keeps the sheet's system-manager polling it waits on.
    virtual bool KeepsRefSelector() const { return false; }

    CPS_Osc& sheet_;
    CTuningStatusStrip strip_;
    RefSelectorHold refSelector_;

  private:
    bool sharesRefSelector_;
};

}  // namespace scope
