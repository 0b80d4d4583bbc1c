/*
 * Shows and edits the torque monitor settings held in the peer tool's configuration. Init comes
 * first: it decides whether the block is active and fills the combo box together with the tables
 * that tie its entries to mode values. Refresh then carries the committed configuration into the
 * controls, and Write carries the controls into the pending configuration and commits it. Both use
 * the link's configuration trees here only under the peer state lock, and ApplyModeRule depends on
 * the tables and the online flag that Init left.
 */
#include "setup/TorqueMonitorControls.h"

#include <string>
#include <vector>

#include <wx/combobox.h>

#include "config/ComboStatus.h"
#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/DrivePage.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/ui/ControlHost.h"
#include "scope/TorqueMonitorSettings.h"
#include "setup/HostConfiguration.h"
#include "setup/WriteReports.h"

namespace setup {

using platform::ui::ControlKind;
using platform::ui::DluRect;

std::vector<platform::ui::ControlSpec> TorqueMonitorControls::Specs(int x, int y) {
    namespace st = platform::ui::style;
    // The corner x, y shifts the whole block. Everything starts hidden, and Init shows it in host
    // mode only, so outside that mode the page looks as if the block were not there.
    return {
        {IDC_TM_GROUP, ControlKind::GroupBox, "Torque monitor", st::Hidden, DluRect{x, y, 250, 30}},
        {IDC_TM_UPDATE_LABEL, ControlKind::Static, "Update on:", st::Hidden, DluRect{x + 7, y + 14, 40, 8}},
        {IDC_TM_UPDATE, ControlKind::Combo, "", st::DropList | st::Hidden, DluRect{x + 48, y + 12, 70, 14}},
        {IDC_TM_TIME, ControlKind::Edit, "", st::Hidden, DluRect{x + 122, y + 12, 34, 12}},
        {IDC_TM_MS_LABEL, ControlKind::Static, "ms", st::Hidden, DluRect{x + 158, y + 14, 12, 8}},
        {IDC_TM_SYNC, ControlKind::Edit, "", st::Hidden, DluRect{x + 174, y + 12, 34, 12}},
        {IDC_TM_SYNC_LABEL, ControlKind::Static, "Sync", st::Hidden, DluRect{x + 212, y + 14, 24, 8}},
    };
}

void TorqueMonitorControls::Init(platform::ui::ControlHost& host, drive::CQd& qd) {
    active_ = qd.IsHostMode();
    if (!active_) return;
    {
        // The lock covers the walk through the definitions. Values and texts are copied into the
        // members, so no node is needed once the block ends.
        const auto lock = qd.LockPeerState();
        const foundation::CXmlNode& definitions = qd.PeerLink().m_definitions.Root();
        const foundation::CXmlNode* setup = definitions.FindNode("DRIVE_SETUP");
        // The root's own children are searched only when there is no DRIVE_SETUP element at all.
        for (const foundation::CXmlNode* list : (setup != nullptr ? setup : &definitions)->Children()) {
            if (list->Name() != "LIST" || list->GetAttribute("Name") != "TorqueMonitorUpdatedOn") continue;
            for (const foundation::CXmlNode* element : list->Children()) {
                if (element->Name() != "ELEMENT") continue;
                const int value = element->GetAttributeInt("Value", 0);
                // values_ follows the order in which entries are appended to the combo box, so a
                // selection index is also an index here, while titles_ and names_ are keyed by the
                // value. If the third element has Value 5, values_[2] is 5 and names_[5] is its
                // name.
                values_.push_back(value);
                titles_[value] = element->GetAttribute("Title");
                names_[value] = element->GetAttribute("Name");
                if (auto* combo = host.ItemAs<wxComboBox>(IDC_TM_UPDATE))
                    combo->Append(wxString::FromUTF8(element->GetAttribute("Title")));
            }
            break;
        }
    }
    for (int id : {IDC_TM_GROUP, IDC_TM_UPDATE, IDC_TM_TIME, IDC_TM_SYNC, IDC_TM_UPDATE_LABEL,
                   IDC_TM_SYNC_LABEL, IDC_TM_MS_LABEL})
        host.ShowItem(id, true);
    // The connection state is taken once, here. ApplyModeRule goes by this copy and does not ask
    // the drive again.
    online_ = !qd.IsOffline();
    if (online_)
        for (int id : {IDC_TM_UPDATE, IDC_TM_TIME, IDC_TM_SYNC}) host.EnableItem(id, false);
}

void TorqueMonitorControls::ApplyModeRule(platform::ui::ControlHost& host) {
    const auto* combo = host.ItemAs<wxComboBox>(IDC_TM_UPDATE);
    const int index = combo != nullptr ? combo->GetSelection() : -1;
    std::string name;
    // Without a selection, or with one past the known modes, the name stays empty and both the
    // time and the counter end up disabled.
    if (index >= 0 && static_cast<size_t>(index) < values_.size())
        name = names_[values_[static_cast<size_t>(index)]];
    // Online the tool's settings only show.
    const bool time = !online_ && (name == "Time" || name == "Inhibit");
    const bool sync = !online_ && name == "Sync";
    host.EnableItem(IDC_TM_TIME, time);
    host.EnableItem(IDC_TM_MS_LABEL, time);
    host.EnableItem(IDC_TM_SYNC, sync);
    host.EnableItem(IDC_TM_SYNC_LABEL, sync);
}

void TorqueMonitorControls::Refresh(platform::ui::ControlHost& host, drive::CQd& qd, bool keepOnError) {
    if (!active_) return;
    scope::TorqueMonitorUpdate settings;
    int rc = 0;
    {
        const auto lock = qd.LockPeerState();
        rc = scope::ReadTorqueMonitorSettings(qd.PeerLink().m_configuration.Root(), settings);
    }
    // Past this point a failed read means that keepOnError is false, so the fields below may show
    // "error".
    if (rc != 0 && keepOnError) return;
    auto* combo = host.ItemAs<wxComboBox>(IDC_TM_UPDATE);
    // A combo box with the focus is passed over, so that a refresh does not replace a choice the
    // user is just making.
    if (combo != nullptr && !combo->HasFocus()) {
        const auto title = titles_.find(settings.updatedOn);
        // The value is turned into its title and the title into a position. A failed read, a value
        // without a title and a title not in the box all give -1, which is wxNOT_FOUND, and so
        // share the branch below.
        const int index = rc == 0 && title != titles_.end()
                              ? combo->FindString(wxString::FromUTF8(title->second), true)
                              : -1;
        if (index != wxNOT_FOUND) {
            config::SetComboStatusText(combo, 0);
            if (combo->GetSelection() != index) combo->SetSelection(index);
            // SetSelection sends no selection event in wxWidgets, so the rule has to be applied by
            // hand after the change.
            ApplyModeRule(host);
        } else if (!keepOnError) {
            config::SetComboStatusText(combo, 1);
        }
    }
    drive::ui::RefreshText(host, IDC_TM_TIME, rc == 0 ? std::to_string(settings.refreshTime) : "error");
    drive::ui::RefreshText(host, IDC_TM_SYNC, rc == 0 ? std::to_string(settings.syncCounter) : "error");
}

int TorqueMonitorControls::Write(platform::ui::ControlHost& host, drive::CQd& qd) {
    // A text that is no whole number is never taken for one.
    for (const auto& [id, field] :
         {std::pair{IDC_TM_TIME, "Refresh time"}, std::pair{IDC_TM_SYNC, "Sync counter"}}) {
        // Disabled fields are not checked, as their text may be a status; they are dealt with
        // below. The check runs before the pending configuration is touched, so a refusal leaves
        // that as it was.
        if (!host.IsItemEnabled(id)) continue;
        if (!host.GetItemInt(id)) {
            platform::Prompts().MessageBox(
                NumberRefusal(std::string("Torque monitor ") + field, host.GetItemText(id), true,
                              -2147483648.0, 2147483647.0),
                "Write", platform::MB_OK | platform::MB_ICONWARNING);
            return 1;
        }
    }
    std::vector<std::string> skipped;
    {
        const auto lock = qd.LockPeerState();
        foundation::CCommCOIQd& link = qd.PeerLink();
        // Each write starts from the committed configuration, so that changes left over from an
        // earlier attempt do not go out with this one.
        link.m_pendingConfiguration.Root().Copy(&link.m_configuration.Root());
        // A field without a value of its own (no mode chosen, a status text such as "error") keeps
        // what the configuration has, and is named after the write.
        scope::TorqueMonitorUpdate update;
        // Reading first gives all three settings a value to fall back on. With no mode chosen, 200
        // typed as the time and 3 as the counter, updatedOn goes back unchanged and only "Torque
        // monitor Update on" is added to skipped.
        if (scope::ReadTorqueMonitorSettings(link.m_pendingConfiguration.Root(), update) != 0) return 2;
        const auto* combo = host.ItemAs<wxComboBox>(IDC_TM_UPDATE);
        const int index = combo != nullptr ? combo->GetSelection() : -1;
        if (index >= 0 && static_cast<size_t>(index) < values_.size())
            update.updatedOn = values_[static_cast<size_t>(index)];
        else
            skipped.emplace_back("Torque monitor Update on");
        if (const auto time = host.GetItemInt(IDC_TM_TIME))
            update.refreshTime = static_cast<int32_t>(*time);
        else
            skipped.emplace_back("Torque monitor Refresh time");
        if (const auto sync = host.GetItemInt(IDC_TM_SYNC))
            update.syncCounter = static_cast<int32_t>(*sync);
        else
            skipped.emplace_back("Torque monitor Sync counter");
        if (scope::WriteTorqueMonitorSettings(link.m_pendingConfiguration.Root(), update.updatedOn,
                                              update.refreshTime, update.syncCounter) != 0)
            return 2;
    }
    // The commit runs after the lock above is released. Any failure of it becomes 1, which keeps 2
    // for settings that could not be read or written in the configuration tree.
    return CommitHostConfiguration(qd, host.Wx(), skipped) == 0 ? 0 : 1;
}

}  // namespace setup
