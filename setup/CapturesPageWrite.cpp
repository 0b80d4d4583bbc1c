// The captures page's writes: a unit's command, the peer tool's settings shown, offered and
// applied, and the sheet's Write (the interface mode alone, else both units' settings, in the
// kit's write with the thresholds in the chosen input's units).
#include "setup/CapturesPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/font.h>
#include <wx/stattext.h>

#include "config/ComboStatus.h"
#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/StepResults.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"
#include "setup/DriveSetupSheet.h"
#include "setup/HostConfiguration.h"
#include "setup/WriteReports.h"

namespace setup {

namespace {

// Accepts whole numbers only: 3.0 gives 3, while 12.5 gives none. The bound of 9e15 lies just
// under 2^53, so the double still holds each whole number exactly and the cast can't overflow; it
// also turns infinity away, and NaN fails the comparison with its own floor.
std::optional<int64_t> ParseWhole(const std::string& text) {
    const std::optional<double> value = drive::ParseFieldNumber(text);
    if (!value || *value != std::floor(*value) || std::fabs(*value) > 9e15) return std::nullopt;
    return static_cast<int64_t>(*value);
}

}  // namespace

// Sends a command to one unit. Nothing is marked as armed here: armed_ changes when ShowOwnCells
// next reads the unit's state from the drive.
void CPP_Captures::StartUnit(int unit, uint32_t command) {
    const char letter = unit == 0 ? 'A' : 'B';
    // A stop is never held back. A start is refused when a unit is armed and both units have the
    // same trigger code: with A armed on code 5, starting B on code 5 gives a message that names A
    // as armed under a caption that names B.
    if (command != 0 && (armed_[0] || armed_[1])) {
        const CaptureItem* mine = SelectedTrigger(unit);
        const CaptureItem* other = SelectedTrigger(1 - unit);
        if (mine != nullptr && other != nullptr && mine->code == other->code) {
            const char armedLetter = armed_[0] ? 'A' : 'B';
            char text[300], caption[100];
            // Reading the title through the pointer is sound here, as mine and other are the
            // triggers of both units and were just tested for null. A very long title is cut to
            // fit the buffer.
            std::snprintf(text, sizeof text, "Capture Unit %c has already armed with Trigger Input '%s'",
                          armedLetter,
                          (armedLetter == 'A' ? SelectedTrigger(0) : SelectedTrigger(1))->title.c_str());
            std::snprintf(caption, sizeof caption, "Error starting Capture Unit %c", letter);
            platform::Prompts().MessageBox(text, caption, platform::MB_OK | platform::MB_ICONERROR);
            return;
        }
    }
    drive::CQd& qd = Drive();
    const std::string name = std::string("Cpt") + letter + "Settings";
    drive::ui::DriveCall call(qd, Wx());
    if (call.Run([&] { return qd.WriteCell(name, command); }) != 0)
        drive::ui::ReportDriveError(call, "Write error", drive::kSeverityWarning);
}

// Shows the peer tool's settings as its configuration holds them; outside host mode it does
// nothing. It overwrites without asking whether an edit is open, so it is called after a read or a
// completed write.
void CPP_Captures::ShowHostSettings() {
    if (!hostMode_) return;
    drive::CQd& qd = Drive();
    filling_ = true;
    for (int unit = 0; unit < 2; ++unit) {
        const CaptureUnitIds& c = kCaptureUnitIds[static_cast<size_t>(unit)];
        CaptureUnitConfig config;
        int rc = 0;
        {
            // The lock is held only while the settings are copied into config, and is released
            // before any control is touched.
            const auto lock = qd.LockPeerState();
            rc = ReadCaptureUnitConfig(qd.PeerLink().m_configuration.Root(), unit == 0 ? "A" : "B", config);
        }
        // A unit that can't be found in the configuration gives the box 2, a state that is neither
        // checked nor clear. A box with the focus is left to the user.
        if (wxWindow* box = Item(c.enabled); box != nullptr && !box->HasFocus())
            CheckItem(c.enabled, rc == 0 ? (config.enable != 0 ? 1 : 0) : 2);
        if (rc != 0) {
            drive::ui::RefreshText(*this, c.pdoInhibit, drive::kReadErrorText);
            continue;
        }
        // A code that isn't in the list selects nothing new, so the combo keeps what it showed
        // before.
        for (const auto& [id, list, code] : {std::tuple{c.triggerMode, &triggerModes_, config.triggerMode},
                                             std::tuple{c.manageMode, &manageModes_, config.manageMode}})
            for (const auto& [title, value] : *list)
                if (value == code) Select(id, title);
        drive::ui::RefreshText(*this, c.pdoInhibit, std::to_string(config.managePdoInhibit));
    }
    filling_ = false;
}

// Writes the trigger, edge and variable codes of the peer tool's configuration to the drive.
// OnSetActive calls it once, on the page's first showing.
void CPP_Captures::ApplyHostCodes() {
    drive::CQd& qd = Drive();
    // Only a new parameter file of the tool's, made offline, takes the configuration's codes.
    bool newFile = false;
    {
        const auto lock = qd.LockPeerState();
        newFile = qd.PeerLink().m_createDefaultParamFile;
    }
    if (!hostMode_ || !qd.IsOffline() || !newFile) return;
    std::array<CaptureUnitConfig, 2> units;
    std::array<bool, 2> read{};
    {
        // Both units are copied under one lock, so they come from the same state of the
        // configuration. The drive writes below run without it.
        const auto lock = qd.LockPeerState();
        for (int unit = 0; unit < 2; ++unit)
            read[static_cast<size_t>(unit)] =
                ReadCaptureUnitConfig(qd.PeerLink().m_configuration.Root(), unit == 0 ? "A" : "B",
                                      units[static_cast<size_t>(unit)]) == 0;
    }
    struct Apply {
        const char* name;
        int32_t code;
        const char* message;
    };
    const CaptureUnitConfig& a = units[0];
    const CaptureUnitConfig& b = units[1];
    // A unit that wasn't read gets -1 for all its codes, the same value that a number missing from
    // the configuration has. One test in the loop then covers both cases.
    const std::array<Apply, 10> applies = {{
        {"CptATriggerIn", read[0] ? a.triggerInput : -1,
         "Capture unit A: trigger input write error! (CptATriggerIn)"},
        {"CptBTriggerIn", read[1] ? b.triggerInput : -1,
         "Capture unit B: trigger input write error! (CptBTriggerIn)"},
        {"CptATriggerEdge", read[0] ? a.triggerEdge : -1,
         "Capture unit A: trigger edge write error! (CptATriggerEdge)"},
        {"CptBTriggerEdge", read[1] ? b.triggerEdge : -1,
         "Capture unit B: trigger edge write error! (CptBTriggerEdge)"},
        {"CptAVar0", read[0] ? a.codes[0] : -1, "Capture unit A: capture 0 write error! (CptAVar0)"},
        {"CptAVar1", read[0] ? a.codes[1] : -1, "Capture unit A: capture 1 write error! (CptAVar1)"},
        {"CptAVar2", read[0] ? a.codes[2] : -1, "Capture unit A: capture 2 write error! (CptAVar2)"},
        {"CptBVar0", read[1] ? b.codes[0] : -1, "Capture unit B: capture 0 write error! (CptBVar0)"},
        {"CptBVar1", read[1] ? b.codes[1] : -1, "Capture unit B: capture 1 write error! (CptBVar1)"},
        {"CptBVar2", read[1] ? b.codes[2] : -1, "Capture unit B: capture 2 write error! (CptBVar2)"},
    }};
    // Each on its own, before the page's first read: a refused one is told and the others still go.
    for (const Apply& apply : applies) {
        if (apply.code < 0) continue;
        const uint32_t value = static_cast<uint32_t>(apply.code);
        drive::ui::DriveCall call(qd, Wx());
        if (call.Run([&] { return qd.WriteCell(apply.name, value); }) != 0)
            drive::ui::ReportDriveError(call, apply.message, drive::kSeverityWarning);
    }
}

// Puts the page's settings into the pending configuration and offers it to the peer tool. Returns
// 0 when accepted, 2 when a unit has no entry, and 3 when the offer fails; only 2 fills in
// failure.
int CPP_Captures::StoreHostSettings(std::string* failure) {
    drive::CQd& qd = Drive();
    {
        const auto lock = qd.LockPeerState();
        foundation::CCommCOIQd& link = qd.PeerLink();
        // The pending configuration starts as a full copy, so everything besides the captures goes
        // along unchanged. It also drops whatever an earlier, refused attempt left there.
        link.m_pendingConfiguration.Root().Copy(&link.m_configuration.Root());
        for (int unit = 0; unit < 2; ++unit) {
            const CaptureUnitIds& c = kCaptureUnitIds[static_cast<size_t>(unit)];
            CaptureUnitConfig config;
            config.enable = IsItemChecked(c.enabled) == 1 ? 1 : 0;
            auto listValue = [this](int id, const std::vector<std::pair<std::string, int32_t>>& list) {
                const auto* combo = ItemAs<wxComboBox>(id);
                const int index = combo != nullptr ? combo->GetSelection() : -1;
                // No choice is stored as -1, the value that CaptureUnitConfig uses for a missing
                // number.
                return index >= 0 && static_cast<size_t>(index) < list.size()
                           ? list[static_cast<size_t>(index)].second
                           : -1;
            };
            config.triggerMode = listValue(c.triggerMode, triggerModes_);
            config.manageMode = listValue(c.manageMode, manageModes_);
            config.managePdoInhibit = static_cast<int32_t>(GetItemInt(c.pdoInhibit).value_or(-1));
            const CaptureItem* trigger = SelectedTrigger(unit);
            config.triggerInput = trigger != nullptr ? trigger->code : -1;
            const int edge = SelectedEdge(unit);
            config.triggerEdge = edge >= 0 && static_cast<size_t>(edge) < description_.edges.size()
                                     ? description_.edges[edge].second
                                     : -1;
            for (int i = 0; i < 3; ++i) {
                const CaptureItem* variable = SelectedVariable(unit, i);
                config.codes[static_cast<size_t>(i)] = variable != nullptr ? variable->code : -1;
            }
            if (const int rc =
                    WriteCaptureUnitConfig(link.m_pendingConfiguration.Root(), unit == 0 ? "A" : "B", config);
                rc != 0) {
                *failure = std::string("The capture settings of unit ") + (unit == 0 ? "A" : "B") +
                           " are not in the configuration.";
                // Unit A may already be in the pending copy when unit B fails. The configuration
                // in use isn't touched, and the next attempt begins with a new copy.
                return 2;
            }
        }
    }
    // The tool's own refusal is told by the offer.
    return OfferHostConfiguration(qd, Wx()) == 0 ? 0 : 3;
}

void CPP_Captures::OnEditChanged(bool editing) {
    // The start buttons of both units depend on whether an edit is open, so both are settled at
    // its beginning and its end.
    for (int unit = 0; unit < 2; ++unit) UpdateUnitControls(unit);
    // Select and ShowHostSettings pass over a control that has the focus, which would keep it from
    // being refreshed once the edit is over. The message is posted, so it is handled after this
    // call has returned.
    if (!editing) Post(kDropFocusMessage);
}

bool CPP_Captures::ModeChanging() const {
    const std::optional<bool> cia402 = HeldCia402();
    // An unknown mode counts as no change, so the write then goes ahead as one of the units'
    // settings.
    return cia402 && *cia402 != (IsItemChecked(IDC_CPT_CIA402) == 1);
}

// Checks and collects what the rows don't cover, for OnWriteSequence to add. Returning false
// refuses the write, after a message to the user.
bool CPP_Captures::OnBeforeWrite(const drive::WritePlan& plan) {
    (void)plan;
    // A refused or failed write can leave entries behind, and without this they would go out again
    // with the next one.
    ownWrites_.clear();
    ownSkipped_.clear();
    // A change of the interface mode is written alone.
    modeWrite_ = ModeChanging();
    // Leaves before the thresholds and the peer tool's settings are looked at, so a mistake in
    // those fields can't hold up a change of mode.
    if (modeWrite_) return true;
    // The thresholds in the chosen input's units, checked as the rows were.
    for (int unit = 0; unit < 2; ++unit) {
        if (armed_[static_cast<size_t>(unit)]) continue;
        const CaptureUnitIds& c = kCaptureUnitIds[static_cast<size_t>(unit)];
        const std::string u = unit == 0 ? "A" : "B";
        const CaptureItem* trigger = SelectedTrigger(unit);
        for (const auto& [id, what, field, error] :
             {std::tuple{c.threshold, "Threshold", "Trigger value",
                         "Error writing CaptureAnalogInputThreshold_"},
              std::tuple{c.hysteresis, "Hysteresis", "Hysteresis",
                         "Error writing CaptureAnalogInputHysteresis_"}}) {
            const std::optional<size_t> row = RowOf("Cpt" + u + what);
            // Passes over a cell the drive lacks and a field that is hidden or disabled, which
            // UpdateUnitControls makes it for an input that isn't analog. The conversion also
            // needs a trigger for its scaling.
            if (!row || !Present(*row) || !IsItemEnabled(id) || !IsItemShown(id) || trigger == nullptr)
                continue;
            const std::string text = GetItemText(id);
            const std::optional<double> shown = drive::ParseFieldNumber(text);
            const std::optional<int32_t> raw = shown ? CaptureToDrive(*trigger, *shown) : std::nullopt;
            // With a divMult of 100 and type "D", a typed 2.579 makes 257.9 and is written as 257,
            // cut toward zero.
            if (raw) {
                ownWrites_.push_back({"Cpt" + u + what, static_cast<uint32_t>(*raw), error + u});
            } else if (shown || drive::IsStatusEntry(text)) {
                // A value that can't be converted to the drive's units is not written.
                ownSkipped_.push_back(std::string(field) + " of unit " + u);
            } else {
                // Reached by text that is neither a number nor a status entry. The whole write is
                // refused and the field gets the focus, so the user can correct it.
                platform::Prompts().MessageBox(NumberRefusal(std::string(field) + " of unit " + u, text),
                                               Title(), platform::MB_OK | platform::MB_ICONWARNING);
                FocusItem(id);
                return false;
            }
        }
    }
    if (!hostMode_) return true;
    for (int unit = 0; unit < 2; ++unit) {
        const int id = kCaptureUnitIds[static_cast<size_t>(unit)].pdoInhibit;
        // Both units' fields are checked before StoreHostSettings runs, so a refused one doesn't
        // touch the pending configuration.
        if (!ParseWhole(GetItemText(id))) {
            platform::Prompts().MessageBox(
                NumberRefusal(std::string("Manage PDO inhibit of unit ") + (unit == 0 ? "A" : "B"),
                              GetItemText(id), true, -2147483648.0, 2147483647.0),
                Title(), platform::MB_OK | platform::MB_ICONWARNING);
            return false;
        }
    }
    std::string failure;
    // The peer tool is asked before the drive is written. Its refusal stops the write; an empty
    // failure means that the offer has already told the user.
    if (StoreHostSettings(&failure) != 0) {
        if (!failure.empty())
            platform::Prompts().MessageBox(failure, "Write", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

void CPP_Captures::OnWriteSequence(WriteSequence& sequence) {
    if (modeWrite_) {
        // The rows' own slots are dropped, which leaves the mode as the single write of the
        // sequence.
        sequence.Slots().clear();
        sequence.AddWrite("CptInterfaceMode", IsItemChecked(IDC_CPT_CIA402) == 1 ? 1 : 0,
                          "Error writing CaptureInterfaceMode");
        return;
    }
    // An armed unit keeps its settings.
    for (int unit = 0; unit < 2; ++unit) {
        if (!armed_[static_cast<size_t>(unit)]) continue;
        const std::string cpt = unit == 0 ? "CptA" : "CptB";
        auto& slots = sequence.Slots();
        // Finding the prefix at position 0 means that the name starts with it: for unit A this
        // takes out "CptAVar0" and "CptATriggerIn" but keeps all of "CptB". OnBeforeWrite has
        // already left out an armed unit's thresholds.
        slots.erase(std::remove_if(slots.begin(), slots.end(),
                                   [&](const WriteSlot& slot) { return slot.name.rfind(cpt, 0) == 0; }),
                    slots.end());
    }
    // Each unit's thresholds after its other settings.
    std::string firstOfB;
    // Looked up after the erasing above. If unit B is armed its slots are gone, the name stays
    // empty, and no position is given for unit A's thresholds.
    for (const WriteSlot& slot : sequence.Slots())
        if (slot.name.rfind("CptB", 0) == 0) {
            firstOfB = slot.name;
            break;
        }
    // A threshold of unit A is placed by the first slot of unit B, for example "CptBVar0", which
    // keeps it with A's settings. Those of unit B name no slot and follow at the end.
    for (const OwnWrite& own : ownWrites_)
        sequence.AddWrite(own.name, own.value, own.error, own.name.rfind("CptA", 0) == 0 ? firstOfB : "");
}

void CPP_Captures::WriteValues(std::vector<WriteSlot>& slots) {
    CSetupPage::WriteValues(slots);
    if (slots.empty() || modeWrite_) return;
    // A single success means that the drive answers, so the results stay as they are and each
    // failed slot is reported on its own.
    if (std::any_of(slots.begin(), slots.end(), [](const WriteSlot& slot) { return slot.result == 0; }))
        return;
    // The drive took nothing (a silent drive, a lost link): told once, with the exchange's reason.
    drive::CDriveErrorReport report = slots.front().report.value_or(drive::CDriveErrorReport{});
    // The first slot's report supplies the reason, or an empty report if it has none; only the
    // text is replaced. Marking all slots as told afterwards keeps the same failure from being
    // reported once per setting.
    report.text = "Error writing values!";
    drive::ui::ReportDriveError(Drive(), report);
    for (WriteSlot& slot : slots) slot.result = drive::ui::kStepTold;
}

void CPP_Captures::OnAfterWrite(int failed) {
    // After any failure the pending configuration isn't taken over and no ticks are skipped, so
    // the page goes on showing what the drive really holds.
    if (failed != 0) return;
    if (modeWrite_) {
        // The ticks are skipped only if the drive now holds "Cia402"; after a change to "Custom"
        // the next tick refreshes the page as usual.
        if (HeldCia402().value_or(false)) skipTicks_ = 2;
        return;
    }
    if (!ownSkipped_.empty()) {
        std::string note = "Not written (no value to write):";
        for (const std::string& field : ownSkipped_) note += "\n" + field;
        platform::Prompts().MessageBox(note, Title(), platform::MB_OK | platform::MB_ICONINFORMATION);
    }
    skipTicks_ = 2;
    if (hostMode_) {
        drive::CQd& qd = Drive();
        {
            const auto lock = qd.LockPeerState();
            foundation::CCommCOIQd& link = qd.PeerLink();
            // The pending settings become the configuration only here, once the drive has taken
            // everything. The flag is set under the same lock, so the change and its mark are seen
            // together.
            link.m_configuration.Root().Copy(&link.m_pendingConfiguration.Root());
            link.m_configurationChanged = true;
        }
        // Called after the lock's scope has ended, since ShowHostSettings takes the lock itself.
        ShowHostSettings();
    }
}

void CPP_Captures::LeaveModified() {
    CSetupPage::LeaveModified();
    // The radios the user clicked show the drive's mode again.
    if (shownCia402_) ShowModeRadios(*shownCia402_);
    // Comes after the base class has dealt with the edit: ShowOwnCells puts the drive's thresholds
    // and trigger units back only when no edit is open.
    ShowOwnCells();
}

}  // namespace setup
