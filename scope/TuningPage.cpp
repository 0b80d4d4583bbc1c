/*
 * Ties showing, hiding, resetting and destroying a tuning page to its share of the sheet's
 * RefSelector group and to its Tick. Showing takes the share where the page wants one, and hiding
 * gives it back unless KeepsRefSelector objects. Reset and destroy give it back regardless.
 */
#include "scope/TuningPage.h"

#include "platform/ui/Controls.h"

namespace scope {

CTuningPage::CTuningPage(std::string title, std::vector<platform::ui::ControlSpec> controls,
                         std::vector<drive::ui::Binding> bindings, drive::CQd& qd, std::string helpTopic,
                         drive::ui::Cycles cycles, CPS_Osc& sheet, bool sharesRefSelector)
    : DrivePage(std::move(title), std::move(controls), std::move(bindings), qd, std::move(helpTopic),
                std::move(cycles)),
      sheet_(sheet),
      refSelector_(sheet),
      sharesRefSelector_(sharesRefSelector) {}

bool CTuningPage::OnSetActive() {
    if (!DrivePage::OnSetActive()) return false;
    if (sharesRefSelector_) refSelector_.Take();
    platform::ui::DropFocus(Wx());
    Tick();
    return true;
}

bool CTuningPage::OnKillActive() {
    if (!DrivePage::OnKillActive()) return false;
    // A page that never took a share may pass here too: Give does nothing unless the share is
    // held.
    if (!KeepsRefSelector()) refSelector_.Give();
    return true;
}

void CTuningPage::OnReset() {
    refSelector_.Give();
    DrivePage::OnReset();
}

void CTuningPage::OnDestroy() {
    refSelector_.Give();
    DrivePage::OnDestroy();
}

void CTuningPage::OnTimer(unsigned id) {
    if (id != kRefreshTimer) {
        DrivePage::OnTimer(id);
        return;
    }
    Tick();
}

}  // namespace scope
