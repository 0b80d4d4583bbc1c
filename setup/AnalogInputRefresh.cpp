/*
 * Carries the peer tool's refresh settings of analog inputs between its configuration and a page's
 * controls. Load runs first: it fills an input's combo and, once, values_ and names_, through
 * which the other methods turn a combo row into a mode number and its name. Show brings the
 * configuration's settings to the screen, and UpdateControls opens the fields the mode needs.
 * WriteSettings goes the other way: Refusal checks the typed text, Store fills the working copy,
 * and the result of CommitHostConfiguration decides whether the page's write may go on.
 */
#include "setup/AnalogInputRefresh.h"

#include <tuple>

#include <wx/combobox.h>

#include "config/AnalogInputSettings.h"
#include "config/ComboStatus.h"
#include "drive/Qd.h"
#include "drive/ui/DriveBindings.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/ui/ControlHost.h"
#include "setup/HostConfiguration.h"
#include "setup/SetupLists.h"
#include "setup/WriteReports.h"

namespace setup {

void CAnalogInputRefresh::Load(drive::CQd& qd, platform::ui::ControlHost& host,
                               const AnalogRefreshIds& input) {
    auto* combo = host.ItemAs<wxComboBox>(input.update);
    {
        const auto lock = qd.LockPeerState();
        if (const foundation::CXmlNode* list =
                FindPeerList(qd.PeerLink().m_definitions.Root(), "AnalogInputUpdatedOn"))
            for (const foundation::CXmlNode* element : list->Children()) {
                if (element->Name() != "ELEMENT") continue;
                const int value = element->GetAttributeInt("Value", 0);
                // One list for every input of the page.
                if (!loaded_) {
                    // Row i of the combo stands for values_[i], because both grow in this loop in
                    // list order. A later input's Load appends only to its own combo, so values_
                    // is not doubled and the indexes keep matching.
                    names_[value] = element->GetAttribute("Name");
                    values_.push_back(value);
                }
                if (combo != nullptr) combo->Append(wxString::FromUTF8(element->GetAttribute("Title")));
            }
    }
    loaded_ = true;
    for (int id : {input.update, input.refreshTime, input.syncCounter, input.updateLabel, input.syncLabel,
                   input.msLabel})
        host.ShowItem(id, true);
    // The tool's refresh of an input is changed only offline, in its own configuration.
    if (!qd.IsOffline())
        for (int id : {input.update, input.refreshTime, input.syncCounter}) host.EnableItem(id, false);
}

void CAnalogInputRefresh::Show(drive::CQd& qd, platform::ui::ControlHost& host, int address,
                               const AnalogRefreshIds& input) {
    config::AnalogInputUpdate update;
    int rc = 0;
    {
        // The settings are copied into a local under the lock, which is released before any
        // control is touched.
        const auto lock = qd.LockPeerState();
        rc = config::ReadAnalogInputSettings(qd.PeerLink().m_configuration.Root(), address, update);
    }
    auto* combo = host.ItemAs<wxComboBox>(input.update);
    if (combo != nullptr && !combo->HasFocus()) {
        int index = -1;
        // A mode the list lacks leaves index at -1 and ends in the same status text as a failed
        // read. If a value is listed twice, the last row wins.
        for (size_t i = 0; i < values_.size(); ++i)
            if (values_[i] == update.updatedOn) index = static_cast<int>(i);
        config::SetComboStatusText(combo, 0);
        if (rc == 0 && index >= 0) {
            if (combo->GetSelection() != index) combo->SetSelection(index);
            // Needed here because wxWidgets raises no event for a selection set from code, so the
            // page's own handler would not open or close the fields.
            UpdateControls(qd, host, input);
        } else {
            config::SetComboStatusText(combo, 1);
        }
    }
    drive::ui::RefreshText(host, input.refreshTime, rc == 0 ? std::to_string(update.refreshTime) : "error");
    drive::ui::RefreshText(host, input.syncCounter, rc == 0 ? std::to_string(update.syncCounter) : "error");
}

void CAnalogInputRefresh::UpdateControls(drive::CQd& qd, platform::ui::ControlHost& host,
                                         const AnalogRefreshIds& input) const {
    const auto* combo = host.ItemAs<wxComboBox>(input.update);
    const int selected = combo != nullptr ? combo->GetSelection() : -1;
    // With three modes loaded, rows 0 to 2 count as chosen; -1 (no selection) does not, so values_
    // is not indexed outside its range.
    const bool chosen = selected >= 0 && static_cast<size_t>(selected) < values_.size();
    if (!chosen && noMode_ == NoMode::Keep) return;
    // Without a chosen mode the name stays empty, so time and sync are both false and all four
    // controls below close.
    const auto name = chosen ? names_.find(values_[static_cast<size_t>(selected)]) : names_.end();
    const std::string mode = name != names_.end() ? name->second : std::string();
    const bool time = mode == "Time" || mode == "Inhibit";
    const bool sync = mode == "Sync";
    // Online the tool's refresh is only shown: the fields stay closed whatever the mode.
    const bool editable = qd.IsOffline();
    // The labels follow the mode alone, the fields also need the drive offline. With "Inhibit"
    // online, "ms" is enabled while the refresh time stays closed; offline both are open.
    host.EnableItem(input.refreshTime, editable && time);
    host.EnableItem(input.msLabel, time);
    host.EnableItem(input.syncCounter, editable && sync);
    host.EnableItem(input.syncLabel, sync);
}

std::string CAnalogInputRefresh::Refusal(platform::ui::ControlHost& host, const AnalogRefreshIds& input,
                                         const std::string& prefix) const {
    // A typed time or counter that is no whole number is never taken for one.
    for (const auto& [id, what] :
         {std::pair{input.refreshTime, "Refresh time"}, std::pair{input.syncCounter, "Sync counter"}}) {
        // A closed field belongs to a mode not in use or may show "error", so its text must not
        // block the write.
        if (!host.IsItemEnabled(id)) continue;
        // The upper limit is the largest int32_t, because Store casts the typed number to that
        // type.
        std::string refusal = NumberRefusal(prefix + what, host.GetItemText(id), true, 0.0, 2147483647.0);
        if (!refusal.empty()) return refusal;
    }
    return "";
}

int CAnalogInputRefresh::Store(platform::ui::ControlHost& host, foundation::CXmlNode& root, int address,
                               const AnalogRefreshIds& input, const std::string& prefix,
                               std::vector<std::string>& skipped) const {
    // What a field without a value of its own (no mode chosen, a status text such as "error")
    // would write stays as the configuration has it, and the field is named.
    config::AnalogInputUpdate update;
    // Reading first gives each field a value to fall back on, and an input that cannot be read
    // returns before anything is changed. The caller holds the peer lock, as root belongs to the
    // link.
    if (const int rc = config::ReadAnalogInputSettings(root, address, update);
        rc != config::kAnalogInputFound)
        return rc;
    const auto* combo = host.ItemAs<wxComboBox>(input.update);
    const int selected = combo != nullptr ? combo->GetSelection() : -1;
    if (selected >= 0 && static_cast<size_t>(selected) < values_.size())
        update.updatedOn = values_[static_cast<size_t>(selected)];
    else
        skipped.push_back(prefix + "Update on");
    for (const auto& [id, value, what] :
         {std::tuple{input.refreshTime, &update.refreshTime, "Refresh time"},
          std::tuple{input.syncCounter, &update.syncCounter, "Sync counter"}}) {
        if (const auto typed = host.GetItemInt(id))
            *value = static_cast<int32_t>(*typed);
        else
            skipped.push_back(prefix + what);
    }
    return config::WriteAnalogInputSettings(root, address, update);
}

bool CAnalogInputRefresh::WriteSettings(drive::CQd& qd, platform::ui::ControlHost& host, wxWindow* parent,
                                        const std::vector<Input>& inputs) const {
    // All inputs are checked before the working copy is touched, so a refusal on the last one
    // leaves nothing half stored.
    for (const Input& input : inputs)
        if (const std::string refusal = Refusal(host, input.ids, input.prefix); !refusal.empty()) {
            platform::Prompts().MessageBox(refusal, "Write", platform::MB_OK | platform::MB_ICONWARNING);
            return false;
        }
    std::vector<std::string> skipped;
    {
        const auto lock = qd.LockPeerState();
        foundation::CCommCOIQd& link = qd.PeerLink();
        // The working copy starts afresh from the current configuration on each attempt, so what
        // an earlier failed attempt stored in it is not carried along.
        link.m_pendingConfiguration.Root().Copy(&link.m_configuration.Root());
        for (const Input& input : inputs)
            if (Store(host, link.m_pendingConfiguration.Root(), input.address, input.ids, input.prefix,
                      skipped) != 0)
                return false;
    }
    // Runs after the lock's scope has ended; a result other than 0 stops the drive from being
    // written.
    return CommitHostConfiguration(qd, parent, skipped) == 0;
}

}  // namespace setup
