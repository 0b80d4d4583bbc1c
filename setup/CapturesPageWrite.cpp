// The captures page's writes: a unit's command, the peer tool's settings shown, offered and
// applied, and the sheet's Write (the interface mode alone, else both units' settings).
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
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"
#include "setup/DriveSetupSheet.h"
#include "setup/HostConfiguration.h"
#include "setup/WriteReports.h"

namespace setup {

namespace {

std::optional<int64_t> ParseWhole(const std::string& text) {
    const std::optional<double> value = drive::ParseFieldNumber(text);
    if (!value || *value != std::floor(*value) || std::fabs(*value) > 9e15) return std::nullopt;
    return static_cast<int64_t>(*value);
}

}  // namespace

void CPP_Captures::StartUnit(int unit, uint32_t command) {
    const char letter = unit == 0 ? 'A' : 'B';
    if (command != 0 && (armed_[0] || armed_[1])) {
        const CaptureItem* mine = SelectedTrigger(unit);
        const CaptureItem* other = SelectedTrigger(1 - unit);
        if (mine != nullptr && other != nullptr && mine->code == other->code) {
            const char armedLetter = armed_[0] ? 'A' : 'B';
            char text[300], caption[100];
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

void CPP_Captures::ShowHostSettings() {
    if (!hostMode_) return;
    drive::CQd& qd = Drive();
    for (int unit = 0; unit < 2; ++unit) {
        const CaptureUnitIds& c = kCaptureUnitIds[static_cast<size_t>(unit)];
        CaptureUnitConfig config;
        int rc = 0;
        {
            const auto lock = qd.LockPeerState();
            rc = ReadCaptureUnitConfig(qd.PeerLink().m_configuration.Root(), unit == 0 ? "A" : "B", config);
        }
        if (wxWindow* box = Item(c.enabled); box != nullptr && !box->HasFocus())
            CheckItem(c.enabled, rc == 0 ? (config.enable != 0 ? 1 : 0) : 2);
        if (rc != 0) {
            drive::ui::RefreshText(*this, c.pdoInhibit, drive::kReadErrorText);
            continue;
        }
        for (const auto& [id, list, code] : {std::tuple{c.triggerMode, &triggerModes_, config.triggerMode},
                                             std::tuple{c.manageMode, &manageModes_, config.manageMode}})
            for (const auto& [title, value] : *list)
                if (value == code) Select(id, title);
        drive::ui::RefreshText(*this, c.pdoInhibit, std::to_string(config.managePdoInhibit));
    }
    ApplyHostCodes();
}

void CPP_Captures::ApplyHostCodes() {
    drive::CQd& qd = Drive();
    // Only a new parameter file of the tool's, made offline, takes the configuration's codes.
    bool newFile = false;
    {
        const auto lock = qd.LockPeerState();
        newFile = qd.PeerLink().m_createDefaultParamFile;
    }
    if (!qd.IsOffline() || !newFile) return;
    std::array<CaptureUnitConfig, 2> units;
    std::array<bool, 2> read{};
    {
        const auto lock = qd.LockPeerState();
        for (int unit = 0; unit < 2; ++unit)
            read[static_cast<size_t>(unit)] =
                ReadCaptureUnitConfig(qd.PeerLink().m_configuration.Root(), unit == 0 ? "A" : "B",
                                      units[static_cast<size_t>(unit)]) == 0;
    }
    struct Apply {
        size_t cell;
        int32_t code;
        const char* message;
    };
    const CaptureUnitConfig& a = units[0];
    const CaptureUnitConfig& b = units[1];
    const std::array<Apply, 10> applies = {{
        {kTriggerA, read[0] ? a.triggerInput : -1,
         "Capture unit A: trigger input write error! (CptATriggerIn)"},
        {kTriggerB, read[1] ? b.triggerInput : -1,
         "Capture unit B: trigger input write error! (CptBTriggerIn)"},
        {kEdgeA, read[0] ? a.triggerEdge : -1, "Capture unit A: trigger edge write error! (CptATriggerEdge)"},
        {kEdgeB, read[1] ? b.triggerEdge : -1, "Capture unit B: trigger edge write error! (CptBTriggerEdge)"},
        {kVarA0, read[0] ? a.codes[0] : -1, "Capture unit A: capture 0 write error! (CptAVar0)"},
        {kVarA1, read[0] ? a.codes[1] : -1, "Capture unit A: capture 1 write error! (CptAVar1)"},
        {kVarA2, read[0] ? a.codes[2] : -1, "Capture unit A: capture 2 write error! (CptAVar2)"},
        {kVarB0, read[1] ? b.codes[0] : -1, "Capture unit B: capture 0 write error! (CptBVar0)"},
        {kVarB1, read[1] ? b.codes[1] : -1, "Capture unit B: capture 1 write error! (CptBVar1)"},
        {kVarB2, read[1] ? b.codes[2] : -1, "Capture unit B: capture 2 write error! (CptBVar2)"},
    }};
    // Each on its own: a refused one is told and the others still go.
    for (const Apply& apply : applies) {
        if (apply.code < 0) continue;
        const uint32_t value = static_cast<uint32_t>(apply.code);
        drive::ui::DriveCall call(qd, Wx());
        if (call.Run([&] { return qd.WriteCell(CellName(apply.cell), value); }) == 0)
            cells_[apply.cell].Set(value, drive::kCellValid);
        else
            drive::ui::ReportDriveError(call, apply.message, drive::kSeverityWarning);
    }
}

int CPP_Captures::StoreHostSettings(std::string* failure) {
    drive::CQd& qd = Drive();
    {
        const auto lock = qd.LockPeerState();
        foundation::CCommCOIQd& link = qd.PeerLink();
        link.m_pendingConfiguration.Root().Copy(&link.m_configuration.Root());
        for (int unit = 0; unit < 2; ++unit) {
            const CaptureUnitIds& c = kCaptureUnitIds[static_cast<size_t>(unit)];
            CaptureUnitConfig config;
            config.enable = IsItemChecked(c.enabled) == 1 ? 1 : 0;
            auto listValue = [this](int id, const std::vector<std::pair<std::string, int32_t>>& list) {
                const auto* combo = ItemAs<wxComboBox>(id);
                const int index = combo != nullptr ? combo->GetSelection() : -1;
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
                return 2;
            }
        }
    }
    // The tool's own refusal is told by the offer.
    return OfferHostConfiguration(qd, Wx()) == 0 ? 0 : 3;
}

void CPP_Captures::OnEditChanged(bool editing) {
    if (editing) {
        KillTimer(kRefreshTimer);
        StopGroups();
    } else {
        StartGroups();
        if (IsVisible() && !HasTimer(kRefreshTimer)) SetTimer(kRefreshTimer, kRefreshMs);
        Post(kDropFocusMessage);
    }
    for (int unit = 0; unit < 2; ++unit) UpdateUnitControls(unit);
}

int CPP_Captures::WriteFromSheet() {
    drive::CQd& qd = Drive();
    // A change of the interface mode is written alone.
    if (modeRead_ && cells_[kMode].IsValid()) {
        const uint32_t mode = cells_[kMode].Value();
        const bool cia402 = IsItemChecked(IDC_CPT_CIA402) == 1;
        if ((mode == 1 && !cia402) || (mode == 0 && cia402)) {
            const uint32_t next = cia402 ? 1 : 0;
            drive::ui::DriveCall call(qd, Wx());
            if (call.Run([&] { return qd.WriteCell("CptInterfaceMode", next); }) != 0) {
                drive::ui::ReportDriveError(call, "Error writing CaptureInterfaceMode");
                return 1;
            }
            cells_[kMode].Set(next, drive::kCellValid);
            if (next == 0) ReadAllUnitSettings();
            if (next == 1) skipTicks_ = 2;
            EndEditing();
            SetCia402Mode(next != 0);
            return 0;
        }
    }
    // Every typed text checked first; what has no value is skipped and named.
    struct Planned {
        std::string name;
        uint32_t value;
        std::string error;
    };
    std::vector<Planned> planned;
    std::vector<std::string> skipped;
    for (int unit = 0; unit < 2; ++unit) {
        const CaptureUnitIds& c = kCaptureUnitIds[static_cast<size_t>(unit)];
        const std::string u = unit == 0 ? "A" : "B";
        const std::string cpt = "Cpt" + u;
        if (armed_[static_cast<size_t>(unit)]) continue;
        for (int i = 0; i < 3; ++i) {
            if (const CaptureItem* variable = SelectedVariable(unit, i))
                planned.push_back({cpt + "Var" + std::to_string(i), static_cast<uint32_t>(variable->code),
                                   "Error writing Capture" + std::to_string(i) + "_" + u});
            else
                skipped.push_back("Capture " + std::to_string(i) + " of unit " + u);
        }
        const CaptureItem* trigger = SelectedTrigger(unit);
        if (trigger != nullptr)
            planned.push_back(
                {cpt + "TriggerIn", static_cast<uint32_t>(trigger->code), "Error writing TriggerInput_" + u});
        else
            skipped.push_back("Trigger input of unit " + u);
        const int edge = SelectedEdge(unit);
        if (edge >= 0 && static_cast<size_t>(edge) < description_.edges.size())
            planned.push_back({cpt + "TriggerEdge", static_cast<uint32_t>(description_.edges[edge].second),
                               "Error writing TriggerEdge_" + u});
        else
            skipped.push_back("Trigger edge of unit " + u);
        const std::string inhibit = GetItemText(c.inhibit);
        const std::optional<int64_t> ms = ParseWhole(inhibit);
        if (!ms || *ms < 0 || *ms > 2147483647) {
            if (drive::IsStatusEntry(inhibit)) {
                skipped.push_back("Inhibit time of unit " + u);
            } else {
                platform::Prompts().MessageBox(
                    NumberRefusal("Inhibit time of unit " + u, inhibit, true, 0.0, 2147483647.0), Title(),
                    platform::MB_OK | platform::MB_ICONWARNING);
                return 1;
            }
        } else {
            planned.push_back(
                {cpt + "InhibitTime", static_cast<uint32_t>(*ms), "Error writing InhibitTime_" + u});
        }
        for (const auto& [id, what, cell, error] :
             {std::tuple{c.threshold, "Threshold", "Trigger value",
                         "Error writing CaptureAnalogInputThreshold_"},
              std::tuple{c.hysteresis, "Hysteresis", "Hysteresis",
                         "Error writing CaptureAnalogInputHysteresis_"}}) {
            if (!IsItemEnabled(id) || !IsItemShown(id) || trigger == nullptr) continue;
            const std::string text = GetItemText(id);
            const std::optional<double> shown = drive::ParseFieldNumber(text);
            const std::optional<int32_t> raw = shown ? CaptureToDrive(*trigger, *shown) : std::nullopt;
            if (raw) {
                planned.push_back({cpt + what, static_cast<uint32_t>(*raw), error + u});
            } else if (shown || drive::IsStatusEntry(text)) {
                // A value that can't be converted to the drive's units is not written.
                skipped.push_back(std::string(cell) + " of unit " + u);
            } else {
                platform::Prompts().MessageBox(NumberRefusal(std::string(cell) + " of unit " + u, text),
                                               Title(), platform::MB_OK | platform::MB_ICONWARNING);
                return 1;
            }
        }
    }
    if (hostMode_) {
        for (int unit = 0; unit < 2; ++unit) {
            const int id = kCaptureUnitIds[static_cast<size_t>(unit)].pdoInhibit;
            if (!ParseWhole(GetItemText(id))) {
                platform::Prompts().MessageBox(
                    NumberRefusal(std::string("Manage PDO inhibit of unit ") + (unit == 0 ? "A" : "B"),
                                  GetItemText(id), true, -2147483648.0, 2147483647.0),
                    Title(), platform::MB_OK | platform::MB_ICONWARNING);
                return 1;
            }
        }
        std::string failure;
        if (const int rc = StoreHostSettings(&failure); rc != 0) {
            if (!failure.empty())
                platform::Prompts().MessageBox(failure, "Write",
                                               platform::MB_OK | platform::MB_ICONEXCLAMATION);
            return 1;
        }
    }
    std::vector<WriteSlot> slots;
    for (const Planned& p : planned) {
        WriteSlot slot;
        slot.name = p.name;
        slot.value = p.value;
        slot.errorText = p.error;
        slot.caption = Title();
        slots.push_back(std::move(slot));
    }
    if (!slots.empty()) WriteValues(slots);
    const bool anyWritten =
        std::any_of(slots.begin(), slots.end(), [](const WriteSlot& slot) { return slot.result == 0; });
    if (!slots.empty() && !anyWritten) {
        // The exchange itself failed (a silent drive, a lost link): told once, with its reason.
        drive::CDriveErrorReport report = slots.front().report.value_or(drive::CDriveErrorReport{});
        report.text = "Error writing values!";
        drive::ui::ReportDriveError(qd, report);
        return 1;
    }
    // Written in part is written: the parameters to be saved changed.
    if (anyWritten)
        if (CPS_DriveSetup* sheet = SetupSheet()) sheet->SetDataChanged();
    for (const WriteSlot& slot : slots)
        if (slot.result == 0)
            for (size_t i = 0; i < kCells; ++i)
                if (slot.name == CellName(i)) cells_[i].Set(slot.value, drive::kCellValid);
    for (const WriteSlot& slot : slots)
        if (slot.result != 0) {
            if (slot.report) drive::ui::ReportDriveError(qd, *slot.report);
            return 1;
        }
    if (!skipped.empty()) {
        std::string note = "Not written (no value to write):";
        for (const std::string& field : skipped) note += "\n" + field;
        platform::Prompts().MessageBox(note, Title(), platform::MB_OK | platform::MB_ICONINFORMATION);
    }
    skipTicks_ = 2;
    EndEditing();
    if (hostMode_) {
        const auto lock = qd.LockPeerState();
        foundation::CCommCOIQd& link = qd.PeerLink();
        link.m_configuration.Root().Copy(&link.m_pendingConfiguration.Root());
        link.m_configurationChanged = true;
    }
    ShowHostSettings();
    return 0;
}

void CPP_Captures::LeaveModified() {
    EndEditing();
    Refresh();
}

}  // namespace setup
