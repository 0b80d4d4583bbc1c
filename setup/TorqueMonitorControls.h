#pragma once
// The torque monitor's refresh settings of the peer engineering tool ("Update on:", time, sync
// counter), edited on the limits pages in host mode: its controls, its list of modes and the
// rule that enables the time or the counter.

#include <map>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

namespace drive {
class CQd;
}  // namespace drive
namespace platform::ui {
class ControlHost;
}  // namespace platform::ui

namespace setup {

enum : int {
    IDC_TM_GROUP = 1622,
    IDC_TM_UPDATE = 1623,
    IDC_TM_TIME = 526,
    IDC_TM_SYNC = 1624,
    IDC_TM_UPDATE_LABEL = 1627,
    IDC_TM_SYNC_LABEL = 1625,
    IDC_TM_MS_LABEL = 1626,
};

class TorqueMonitorControls {
  public:
    // The controls, hidden, at the given place of the page.
    static std::vector<platform::ui::ControlSpec> Specs(int x, int y);

    // Host mode only: the modes from the peer tool's definitions, the controls shown (and
    // disabled while the drive is online: the tool's settings change offline only).
    void Init(platform::ui::ControlHost& host, drive::CQd& qd);
    bool Active() const { return active_; }
    // The committed configuration shown. keepOnError: a failed read leaves the controls as they
    // are (else "read error" and "error" show).
    void Refresh(platform::ui::ControlHost& host, drive::CQd& qd, bool keepOnError);
    // "Time" and "Inhibit" enable the time, "Sync" the counter, anything else neither.
    void ApplyModeRule(platform::ui::ControlHost& host);
    // Writes the settings into the working configuration and offers it to the tool: 0 taken (the
    // committed copy takes the working one), 1 refused (told), 2 no "TORQUE_MONITOR" element.
    int Write(platform::ui::ControlHost& host, drive::CQd& qd);

  private:
    std::vector<int> values_;
    std::map<int, std::string> titles_, names_;
    bool active_ = false;
    bool online_ = false;
};

}  // namespace setup
