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

using platform::ui::ControlKind;
using platform::ui::DluRect;

const std::array<CaptureUnitIds, 2> kCaptureUnitIds = {{
    {{595, 596, 597},
     {1403, 1404, 1405},
     {1414, 1415, 1416},
     598,
     1413,
     1178,
     1409,
     603,
     522,
     526,
     1180,
     1410,
     523,
     524,
     521,
     531,
     532,
     516,
     1158,
     1609,
     1160,
     1610,
     518,
     1611,
     1820},
    {{599, 600, 601},
     {1406, 1407, 1408},
     {1417, 840, 841},
     602,
     513,
     1179,
     1412,
     605,
     527,
     530,
     1181,
     1411,
     528,
     529,
     525,
     533,
     534,
     517,
     1161,
     1612,
     1162,
     1613,
     519,
     1614,
     1821},
}};

namespace {

namespace st = platform::ui::style;
using Ids = std::initializer_list<int>;

constexpr int32_t kValuesCycleMs = 639;
constexpr int32_t kSettingsCycleMs = 997;

// Labels without a role of their own.
int LabelId(int unit, int index) {
    return 1830 + unit * 10 + index;
}

std::vector<platform::ui::ControlSpec> CaptureControls() {
    std::vector<platform::ui::ControlSpec> s = {
        {IDC_CPT_CIA402, ControlKind::Radio, "Cia402", st::Group, DluRect{14, 6, 50, 10}},
        {IDC_CPT_CUSTOM, ControlKind::Radio, "Custom", 0, DluRect{70, 6, 50, 10}},
    };
    for (int unit = 0; unit < 2; ++unit) {
        const CaptureUnitIds& c = kCaptureUnitIds[static_cast<size_t>(unit)];
        const int x = unit == 0 ? 7 : 262;
        s.emplace_back(c.group, ControlKind::GroupBox, unit == 0 ? "Capture unit A" : "Capture unit B", 0,
                       DluRect{x, 20, 248, 284});
        s.emplace_back(c.enabled, ControlKind::Check, "Enabled", st::Hidden, DluRect{x + 180, 30, 60, 10});
        for (int i = 0; i < 3; ++i) {
            const int y = 34 + i * 32;
            char label[32];
            std::snprintf(label, sizeof label, "Capture %d:", i);
            s.emplace_back(LabelId(unit, i), ControlKind::Static, label, 0, DluRect{x + 7, y + 2, 50, 8});
            s.emplace_back(c.variables[static_cast<size_t>(i)], ControlKind::Combo, "", st::DropList,
                           DluRect{x + 60, y, 120, 14});
            s.emplace_back(c.units[static_cast<size_t>(i)], ControlKind::Static, "", 0,
                           DluRect{x + 184, y + 2, 50, 8});
            s.emplace_back(c.values[static_cast<size_t>(i)], ControlKind::Static, "", st::Right,
                           DluRect{x + 60, y + 16, 120, 12});
        }
        s.emplace_back(LabelId(unit, 3), ControlKind::Static, "Trigger input:", 0,
                       DluRect{x + 7, 134, 50, 8});
        s.emplace_back(c.trigger, ControlKind::Combo, "", st::DropList, DluRect{x + 60, 132, 120, 14});
        s.emplace_back(c.thresholdLabel, ControlKind::Static, "Trigger value:", 0,
                       DluRect{x + 7, 152, 50, 8});
        s.emplace_back(c.threshold, ControlKind::Edit, "", 0, DluRect{x + 60, 150, 60, 12});
        s.emplace_back(c.thresholdUnit, ControlKind::Static, "", 0, DluRect{x + 124, 152, 40, 8});
        s.emplace_back(c.hysteresisLabel, ControlKind::Static, "Hysteresis:", 0, DluRect{x + 7, 168, 50, 8});
        s.emplace_back(c.hysteresis, ControlKind::Edit, "", 0, DluRect{x + 60, 166, 60, 12});
        s.emplace_back(c.hysteresisUnit, ControlKind::Static, "", 0, DluRect{x + 124, 168, 40, 8});
        s.emplace_back(LabelId(unit, 4), ControlKind::Static, "Trigger edge:", 0, DluRect{x + 7, 184, 50, 8});
        s.emplace_back(c.edge, ControlKind::Combo, "", st::DropList, DluRect{x + 60, 182, 100, 14});
        s.emplace_back(LabelId(unit, 5), ControlKind::Static, "Inhibit time:", 0, DluRect{x + 7, 202, 50, 8});
        s.emplace_back(c.inhibit, ControlKind::Edit, "", 0, DluRect{x + 60, 200, 60, 12});
        s.emplace_back(LabelId(unit, 6), ControlKind::Static, "ms", 0, DluRect{x + 124, 202, 20, 8});
        s.emplace_back(LabelId(unit, 7), ControlKind::Static, "State:", 0, DluRect{x + 7, 220, 50, 8});
        s.emplace_back(c.state, ControlKind::Static, "", 0, DluRect{x + 60, 218, 120, 12});
        s.emplace_back(c.stop, ControlKind::Button, "Stop", 0, DluRect{x + 7, 238, 54, 14});
        s.emplace_back(c.now, ControlKind::Button, "Capture now", 0, DluRect{x + 64, 238, 56, 14});
        s.emplace_back(c.single, ControlKind::Button, "Single run", 0, DluRect{x + 123, 238, 56, 14});
        s.emplace_back(c.repetitive, ControlKind::Button, "Repetitive run", 0, DluRect{x + 182, 238, 60, 14});
        s.emplace_back(c.triggerModeLabel, ControlKind::Static, "Trigger mode:", st::Hidden,
                       DluRect{x + 7, 258, 60, 8});
        s.emplace_back(c.triggerMode, ControlKind::Combo, "", st::DropList | st::Hidden,
                       DluRect{x + 70, 256, 100, 14});
        s.emplace_back(c.manageModeLabel, ControlKind::Static, "Manage mode:", st::Hidden,
                       DluRect{x + 7, 274, 60, 8});
        s.emplace_back(c.manageMode, ControlKind::Combo, "", st::DropList | st::Hidden,
                       DluRect{x + 70, 272, 100, 14});
        s.emplace_back(c.pdoInhibitLabel, ControlKind::Static, "Manage PDO inhibit:", st::Hidden,
                       DluRect{x + 7, 290, 60, 8});
        s.emplace_back(c.pdoInhibit, ControlKind::Edit, "", st::Hidden, DluRect{x + 70, 288, 50, 12});
    }
    return s;
}

std::vector<std::pair<std::string, int32_t>> PeerList(const foundation::CXmlNode& definitions,
                                                      const std::string& name) {
    std::vector<std::pair<std::string, int32_t>> list;
    const foundation::CXmlNode* setup = definitions.FindNode("DRIVE_SETUP");
    for (const foundation::CXmlNode* node : (setup != nullptr ? setup : &definitions)->Children()) {
        if (node->Name() != "LIST" || node->GetAttribute("Name") != name) continue;
        for (const foundation::CXmlNode* element : node->Children())
            if (element->Name() == "ELEMENT")
                list.emplace_back(element->GetAttribute("Title"), element->GetAttributeInt("Value", 0));
        break;
    }
    return list;
}

}  // namespace

const char* CPP_Captures::CellName(size_t cell) {
    static const char* const kNames[kCells] = {
        "CptAValue0",    "CptAValue1",    "CptAValue2",     "CptAState",       "CptBValue0",
        "CptBValue1",    "CptBValue2",    "CptBState",      "CptAInhibitTime", "CptBInhibitTime",
        "CptAVar0",      "CptAVar1",      "CptAVar2",       "CptBVar0",        "CptBVar1",
        "CptBVar2",      "CptATriggerIn", "CptBTriggerIn",  "CptATriggerEdge", "CptBTriggerEdge",
        "CptAThreshold", "CptBThreshold", "CptAHysteresis", "CptBHysteresis",  "CptInterfaceMode"};
    return cell < kCells ? kNames[cell] : "";
}

CPP_Captures::CPP_Captures(drive::CQd& qd)
    : CSetupPage("Captures", CaptureControls(), {}, qd, "Tunova.chm::/ID_PAR_PAG_CPT.html") {}

CPP_Captures::~CPP_Captures() {
    StopGroups();
    if (modeGroup_ >= 0) StopCellGroup(modeGroup_);
}

bool CPP_Captures::OnInitDialog() {
    if (!CSetupPage::OnInitDialog()) return false;
    drive::CQd& qd = Drive();
    hostMode_ = qd.IsHostMode();
    if (hostMode_) {
        const auto lock = qd.LockPeerState();
        triggerModes_ = PeerList(qd.PeerLink().m_definitions.Root(), "CaptureTriggerMode");
        manageModes_ = PeerList(qd.PeerLink().m_definitions.Root(), "CaptureManageMode");
    }
    wxFont bold(wxFontInfo(10).Family(wxFONTFAMILY_SWISS).FaceName("Arial").Bold());
    for (const CaptureUnitIds& c : kCaptureUnitIds) {
        for (int id : Ids{c.values[0], c.values[1], c.values[2], c.state})
            if (wxWindow* shown = Item(id)) {
                shown->SetForegroundColour(wxColour(0, 255, 0));
                shown->SetBackgroundColour(*wxBLACK);
                shown->SetFont(bold);
            }
        if (auto* modes = ItemAs<wxComboBox>(c.triggerMode))
            for (const auto& [title, value] : triggerModes_) modes->Append(wxString::FromUTF8(title));
        if (auto* modes = ItemAs<wxComboBox>(c.manageMode))
            for (const auto& [title, value] : manageModes_) modes->Append(wxString::FromUTF8(title));
    }
    auto edit = [this] {
        if (!filling_) StartEditing();
    };
    for (int unit = 0; unit < 2; ++unit) {
        const CaptureUnitIds& c = kCaptureUnitIds[static_cast<size_t>(unit)];
        for (int id : c.variables) OnCommand(id, platform::ui::Notify::SelChanged, edit);
        for (int id : Ids{c.edge, c.triggerMode, c.manageMode})
            OnCommand(id, platform::ui::Notify::SelChanged, edit);
        for (int id : Ids{c.threshold, c.hysteresis, c.inhibit, c.pdoInhibit})
            OnCommand(id, platform::ui::Notify::Changed, edit);
        OnCommand(c.enabled, platform::ui::Notify::Clicked, edit);
        OnCommand(c.trigger, platform::ui::Notify::SelChanged, [this, unit] {
            if (filling_) return;
            StartEditing();
            RememberTrigger(unit);
            UpdateUnitControls(unit);
        });
        OnCommand(c.stop, platform::ui::Notify::Clicked, [this, unit] { StartUnit(unit, 0); });
        OnCommand(c.single, platform::ui::Notify::Clicked, [this, unit] { StartUnit(unit, 1); });
        OnCommand(c.repetitive, platform::ui::Notify::Clicked, [this, unit] { StartUnit(unit, 2); });
        OnCommand(c.now, platform::ui::Notify::Clicked, [this, unit] { StartUnit(unit, 3); });
    }
    for (int id : Ids{IDC_CPT_CIA402, IDC_CPT_CUSTOM}) OnCommand(id, platform::ui::Notify::Clicked, edit);
    return true;
}

void CPP_Captures::LoadDescription() {
    LoadCaptureDescription(Drive().DriveData(), &Drive().Units(), description_);
    for (const CaptureUnitIds& c : kCaptureUnitIds) {
        for (int id : c.variables)
            if (auto* combo = ItemAs<wxComboBox>(id)) {
                combo->Clear();
                for (const CaptureItem& item : description_.variables)
                    combo->Append(wxString::FromUTF8(item.title));
            }
        if (auto* combo = ItemAs<wxComboBox>(c.trigger)) {
            combo->Clear();
            for (const CaptureItem& item : description_.triggers)
                combo->Append(wxString::FromUTF8(item.title));
        }
        if (auto* combo = ItemAs<wxComboBox>(c.edge)) {
            combo->Clear();
            for (const auto& [title, value] : description_.edges) combo->Append(wxString::FromUTF8(title));
        }
    }
}

bool CPP_Captures::OnSetActive() {
    if (!CSetupPage::OnSetActive()) return false;
    drive::CQd& qd = Drive();
    uint32_t mode = 0;
    const int rc = drive::ui::DriveCall(qd, Wx()).Run([&] { return qd.ReadCell("CptInterfaceMode", &mode); });
    modeRead_ = rc == 0;
    if (modeRead_) cells_[kMode].Set(mode, drive::kCellValid);
    if (firstShow_) {
        firstShow_ = false;
        if (hostMode_)
            for (const CaptureUnitIds& c : kCaptureUnitIds)
                for (int id : Ids{c.enabled, c.triggerMode, c.triggerModeLabel, c.manageMode,
                                  c.manageModeLabel, c.pdoInhibit, c.pdoInhibitLabel})
                    ShowItem(id, true);
        if (qd.IsOffline())
            for (const char* state : {"CptAState", "CptBState"}) {
                uint32_t value = 0;
                if (qd.ReadCell(state, &value) == 0 && value != 0) qd.WriteCell(state, 0);
            }
        LoadDescription();
        ReadAllUnitSettings();
        if (!modeRead_)
            for (int id : Ids{IDC_CPT_CIA402, IDC_CPT_CUSTOM}) EnableItem(id, false);
        Refresh();
    }
    if (!Editing()) {
        StartGroups();
        if (!HasTimer(kRefreshTimer)) SetTimer(kRefreshTimer, kRefreshMs);
    }
    return true;
}

bool CPP_Captures::OnKillActive() {
    if (!CSetupPage::OnKillActive()) return false;
    KillTimer(kRefreshTimer);
    StopGroups();
    return true;
}

void CPP_Captures::OnDestroy() {
    KillTimer(kRefreshTimer);
    StopGroups();
    CSetupPage::OnDestroy();
}

void CPP_Captures::StartGroups() {
    drive::CQd& qd = Drive();
    if (qd.IsOffline()) return;
    if (modeRead_ && modeGroup_ < 0)
        modeGroup_ = StartCellGroup({{CellName(kMode), &cells_[kMode]}}, kSettingsCycleMs);
    // The units' groups run in "Custom" mode only.
    if (cells_[kMode].IsValid() && cells_[kMode].Value() != 0) return;
    if (valuesGroup_ < 0) {
        std::vector<GroupCell> values;
        for (size_t i = kValueA0; i <= kStateB; ++i) values.emplace_back(CellName(i), &cells_[i]);
        valuesGroup_ = StartCellGroup(values, kValuesCycleMs);
    }
    if (settingsGroup_ < 0) {
        std::vector<GroupCell> settings;
        for (size_t i = kInhibitA; i <= kHysteresisB; ++i) settings.emplace_back(CellName(i), &cells_[i]);
        settingsGroup_ = StartCellGroup(settings, kSettingsCycleMs);
    }
}

void CPP_Captures::StopGroups() {
    StopCellGroup(valuesGroup_);
    StopCellGroup(settingsGroup_);
    StopCellGroup(modeGroup_);
}

void CPP_Captures::ReadAllUnitSettings() {
    std::vector<ReadSlot> slots;
    std::vector<size_t> cells;
    const bool thresholds = Drive().GetCellInfo("CptAThreshold", nullptr, nullptr, nullptr) == 0;
    for (size_t i = kValueA0; i <= kHysteresisB; ++i) {
        if (i >= kThresholdA && !thresholds) {
            cells_[i].Set(0, drive::kCellNonexistent);
            continue;
        }
        slots.push_back({CellName(i)});
        cells.push_back(i);
    }
    ReadValues(slots);
    for (size_t k = 0; k < slots.size(); ++k) {
        const uint8_t status = drive::ReadStatus(slots[k].result);
        cells_[cells[k]].Set(status == drive::kCellValid ? slots[k].value : cells_[cells[k]].Value(), status);
    }
    // A unit without a threshold or hysteresis of the drive shows none.
    for (int unit = 0; unit < 2; ++unit) {
        const CaptureUnitIds& c = kCaptureUnitIds[static_cast<size_t>(unit)];
        if (cells_[unit == 0 ? kThresholdA : kThresholdB].Read().status == drive::kCellNonexistent)
            for (int id : Ids{c.threshold, c.thresholdLabel, c.thresholdUnit}) ShowItem(id, false);
        if (cells_[unit == 0 ? kHysteresisA : kHysteresisB].Read().status == drive::kCellNonexistent)
            for (int id : Ids{c.hysteresis, c.hysteresisLabel, c.hysteresisUnit}) ShowItem(id, false);
    }
    ShowHostSettings();
}

void CPP_Captures::OnTimer(unsigned id) {
    if (id == kRefreshTimer) {
        if (skipTicks_ > 0) {
            --skipTicks_;
            return;
        }
        Refresh();
        return;
    }
    CSetupPage::OnTimer(id);
}

void CPP_Captures::Select(int id, const std::string& title) {
    auto* combo = ItemAs<wxComboBox>(id);
    if (combo == nullptr || combo->HasFocus()) return;
    const int index = combo->FindString(wxString::FromUTF8(title), true);
    if (index != wxNOT_FOUND && combo->GetSelection() != index) combo->SetSelection(index);
}

const CaptureItem* CPP_Captures::SelectedTrigger(int unit) const {
    const auto* combo = ItemAs<wxComboBox>(kCaptureUnitIds[static_cast<size_t>(unit)].trigger);
    const int index = combo != nullptr ? combo->GetSelection() : -1;
    return index >= 0 && static_cast<size_t>(index) < description_.triggers.size()
               ? &description_.triggers[static_cast<size_t>(index)]
               : nullptr;
}

const CaptureItem* CPP_Captures::SelectedVariable(int unit, int i) const {
    const auto* combo =
        ItemAs<wxComboBox>(kCaptureUnitIds[static_cast<size_t>(unit)].variables[static_cast<size_t>(i)]);
    const int index = combo != nullptr ? combo->GetSelection() : -1;
    return index >= 0 && static_cast<size_t>(index) < description_.variables.size()
               ? &description_.variables[static_cast<size_t>(index)]
               : nullptr;
}

int CPP_Captures::SelectedEdge(int unit) const {
    const auto* combo = ItemAs<wxComboBox>(kCaptureUnitIds[static_cast<size_t>(unit)].edge);
    return combo != nullptr ? combo->GetSelection() : -1;
}

void CPP_Captures::RememberTrigger(int unit) {
    const CaptureUnitIds& c = kCaptureUnitIds[static_cast<size_t>(unit)];
    trigger_[static_cast<size_t>(unit)] = SelectedTrigger(unit);
    const std::string ua =
        trigger_[static_cast<size_t>(unit)] != nullptr ? trigger_[static_cast<size_t>(unit)]->ua : "";
    SetItemText(c.thresholdUnit, ua);
    SetItemText(c.hysteresisUnit, ua);
}

void CPP_Captures::UpdateUnitControls(int unit) {
    const CaptureUnitIds& c = kCaptureUnitIds[static_cast<size_t>(unit)];
    const bool armed = armed_[static_cast<size_t>(unit)];
    const bool cia402 = IsItemChecked(IDC_CPT_CIA402) == 1;
    for (int id : Ids{c.variables[0], c.variables[1], c.variables[2], c.edge, c.inhibit, c.trigger})
        EnableItem(id, !armed && !cia402);
    EnableItem(c.stop, !cia402);
    for (int id : Ids{c.now, c.single, c.repetitive}) EnableItem(id, !armed && !Editing() && !cia402);
    const CaptureItem* trigger = trigger_[static_cast<size_t>(unit)];
    const bool analog = !armed && !cia402 && trigger != nullptr && trigger->analog;
    for (int id : Ids{c.threshold, c.thresholdLabel, c.thresholdUnit, c.hysteresis, c.hysteresisLabel,
                      c.hysteresisUnit})
        EnableItem(id, analog);
}

void CPP_Captures::SetCia402Mode(bool cia402) {
    for (int unit = 0; unit < 2; ++unit) {
        const CaptureUnitIds& c = kCaptureUnitIds[static_cast<size_t>(unit)];
        for (int id : Ids{c.values[0], c.values[1], c.values[2], c.state, c.enabled, c.triggerMode,
                          c.manageMode, c.pdoInhibit})
            EnableItem(id, !cia402);
        UpdateUnitControls(unit);
    }
}

void CPP_Captures::Refresh() {
    if (!IsCreated() || Editing()) return;
    filling_ = true;
    // The interface mode.
    if (modeRead_ && cells_[kMode].IsValid()) {
        const bool cia402 = cells_[kMode].Value() != 0;
        if (cia402 && IsItemChecked(IDC_CPT_CIA402) != 1) {
            CheckItem(IDC_CPT_CIA402, 1);
            CheckItem(IDC_CPT_CUSTOM, 0);
            StopCellGroup(valuesGroup_);
            StopCellGroup(settingsGroup_);
            SetCia402Mode(true);
        } else if (!cia402 && IsItemChecked(IDC_CPT_CUSTOM) != 1) {
            CheckItem(IDC_CPT_CUSTOM, 1);
            CheckItem(IDC_CPT_CIA402, 0);
            // The units were set through the fieldbus meanwhile: what they hold now shows.
            ReadAllUnitSettings();
            SetCia402Mode(false);
            StartGroups();
        }
    }
    for (int unit = 0; unit < 2; ++unit) {
        const CaptureUnitIds& c = kCaptureUnitIds[static_cast<size_t>(unit)];
        const size_t base = unit == 0 ? 0 : 1;
        // The trigger input, and its threshold and hysteresis in its units.
        const auto trigger = cells_[kTriggerA + base].Read();
        if (trigger.status == drive::kCellValid) {
            const auto it = description_.triggerByCode.find(static_cast<int32_t>(trigger.value));
            if (it != description_.triggerByCode.end()) {
                Select(c.trigger, description_.triggers[it->second].title);
                RememberTrigger(unit);
                UpdateUnitControls(unit);
            }
        }
        if (const CaptureItem* input = trigger_[static_cast<size_t>(unit)]) {
            for (const auto& [cell, id] :
                 {std::pair{kThresholdA + base, c.threshold}, std::pair{kHysteresisA + base, c.hysteresis}}) {
                const auto value = cells_[cell].Read();
                if (value.status == drive::kCellValid)
                    drive::ui::RefreshText(*this, id,
                                           FormatCaptured(*input, static_cast<int32_t>(value.value)));
            }
        }
        // The latched values.
        const size_t values = unit == 0 ? kValueA0 : kValueB0;
        for (size_t i = 0; i < 3; ++i) {
            std::string text;
            const auto code = cells_[(unit == 0 ? kVarA0 : kVarB0) + i].Read();
            const auto value = cells_[values + i].Read();
            if (code.status == drive::kCellValid) {
                const auto it = description_.variableByCode.find(static_cast<int32_t>(code.value));
                if (it != description_.variableByCode.end()) {
                    const CaptureItem& item = description_.variables[it->second];
                    Select(c.variables[i], item.title);
                    SetItemText(c.units[i], item.name == "None" ? "" : item.ua);
                    if (item.name != "None" && value.status == drive::kCellValid)
                        text = FormatCaptured(item, static_cast<int32_t>(value.value));
                }
            }
            if (GetItemText(c.values[i]) != text) SetItemText(c.values[i], text);
        }
        // The state.
        const auto state = cells_[unit == 0 ? kStateA : kStateB].Read();
        if (state.status == drive::kCellValid) {
            const auto it = description_.states.find(static_cast<int32_t>(state.value));
            const std::string text = it != description_.states.end() ? it->second : std::string();
            if (GetItemText(c.state) != text) SetItemText(c.state, text);
            const bool armed = state.value != 0;
            if (armed != armed_[static_cast<size_t>(unit)]) {
                armed_[static_cast<size_t>(unit)] = armed;
                UpdateUnitControls(unit);
            }
        }
        const auto inhibit = cells_[kInhibitA + base].Read();
        if (inhibit.status == drive::kCellValid)
            drive::ui::RefreshText(*this, c.inhibit, std::to_string(static_cast<int32_t>(inhibit.value)));
        const auto edge = cells_[kEdgeA + base].Read();
        if (edge.status == drive::kCellValid)
            for (const auto& [title, value] : description_.edges)
                if (value == static_cast<int32_t>(edge.value)) Select(c.edge, title);
    }
    filling_ = false;
}

}  // namespace setup
