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

int UnitQuantity(const std::string& key) {
    if (key == "PositionUnits") return 0;
    if (key == "VelocityUnits") return 1;
    if (key == "AccelerationUnits") return 2;
    if (key == "TorqueUnits") return 3;
    return -1;
}

CaptureItem ItemOf(const foundation::CXmlNode& node, const drive::CUnitConversion* units) {
    CaptureItem item;
    item.title = node.GetAttribute("Title");
    item.code = node.GetAttributeInt("Code", 0);
    item.name = node.GetAttribute("Name");
    item.ua = platform::Trim(node.GetAttribute("ua"));
    item.numDec = node.GetAttributeInt("NumDec", 0);
    item.divMult = std::strtod(node.GetAttribute("DivMult", "1").c_str(), nullptr);
    item.divMultType = node.GetAttribute("DivMultType", "D");
    const int quantity = UnitQuantity(item.ua);
    if (quantity >= 0 && units != nullptr) {
        item.ua = units->SelectedLabel(quantity);
        item.numDec = units->Decimals(quantity);
        const double f = units->Factor(quantity);
        // A factor of 0 makes no scaling (1/f would be infinite): not convertible.
        if (f >= 1) {
            item.divMult = f;
            item.divMultType = "M";
        } else {
            item.divMult = f != 0 ? 1.0 / f : 0.0;
            item.divMultType = "D";
        }
    }
    return item;
}

int32_t ConfigInt(const foundation::CXmlNode& node, const char* name) {
    const std::string text = node.GetAttribute(name);
    if (text.empty()) return -1;
    char* end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const long value = std::strtol(hex ? text.c_str() + 2 : text.c_str(), &end, hex ? 16 : 10);
    return end != nullptr && *end == '\0' ? static_cast<int32_t>(value) : -1;
}

foundation::CXmlNode* FindCaptureUnit(const foundation::CXmlNode& parent, const std::string& unit,
                                      int& code) {
    const foundation::CXmlNode* captures = nullptr;
    for (const foundation::CXmlNode* child : parent.Children())
        if (child->Name() == "CAPTURES") captures = child;
    code = 1;
    if (captures == nullptr) return nullptr;
    for (foundation::CXmlNode* capture : captures->Children()) {
        if (capture->Name() != "CAPTURE") continue;
        code = 2;
        if (capture->GetAttribute("Unit") == unit) {
            code = 0;
            return capture;
        }
    }
    return nullptr;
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

// A field that shows a status, not a value of its own.
bool IsStatusText(const std::string& text) {
    const std::string trimmed = platform::Trim(text);
    return trimmed.empty() || trimmed == drive::kReadErrorText || trimmed == drive::kNonexistentText;
}

std::optional<int64_t> ParseWhole(const std::string& text) {
    const std::optional<double> value = drive::ParseFieldNumber(text);
    if (!value || *value != std::floor(*value) || std::fabs(*value) > 9e15) return std::nullopt;
    return static_cast<int64_t>(*value);
}

}  // namespace

bool CaptureItem::Convertible() const {
    return std::isfinite(divMult) && divMult != 0;
}

int LoadCaptureDescription(const foundation::CXmlNode* data, const drive::CUnitConversion* units,
                           CaptureDescription& out) {
    out = CaptureDescription{};
    if (data == nullptr) return 2;
    const foundation::CXmlNode* captures = data->FindNode("DRIVE_SETUP\\CAPTURES");
    if (captures == nullptr) return 1;
    const foundation::CXmlNode* edges = nullptr;
    for (const foundation::CXmlNode* node : captures->Children()) {
        if (node->Name() == "VARIABLE") {
            out.variables.push_back(ItemOf(*node, units));
            out.variableByCode[out.variables.back().code] = out.variables.size() - 1;
        } else if (node->Name() == "TRIGGER_INPUT") {
            out.triggers.push_back(ItemOf(*node, units));
            out.triggers.back().analog = node->GetAttributeInt("Analog", 0) != 0;
            out.triggerByCode[out.triggers.back().code] = out.triggers.size() - 1;
        } else if (node->Name() == "STATE") {
            out.states[node->GetAttributeInt("Code", 0)] = node->GetAttribute("Title");
        } else if (node->Name() == "TriggerEdge" && edges == nullptr) {
            edges = node;
        }
    }
    if (edges != nullptr) {
        for (const foundation::CXmlNode* edge : edges->Children())
            if (!edge->GetAttribute("title").empty())
                out.edges.emplace_back(edge->GetAttribute("title"), edge->GetAttributeInt("value", 0));
    } else {
        out.edges = {{"Falling edge", 0}, {"Rising edge", 1}};
    }
    return 0;
}

std::string FormatCaptured(const CaptureItem& item, int32_t raw) {
    if (!item.Convertible()) return {};
    const double shown = item.divMultType == "M" ? raw * item.divMult : raw / item.divMult;
    if (shown == 0) return "0";
    char text[64];
    if (item.numDec <= 0) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(std::llround(shown)));
    } else {
        std::snprintf(text, sizeof text, "%.*f", item.numDec, shown);
    }
    return text;
}

std::optional<int32_t> CaptureToDrive(const CaptureItem& item, double shown) {
    if (!item.Convertible()) return std::nullopt;
    const double raw = std::trunc(item.divMultType == "M" ? shown / item.divMult : shown * item.divMult);
    if (!std::isfinite(raw) || raw < -2147483648.0 || raw > 2147483647.0) return std::nullopt;
    return static_cast<int32_t>(raw);
}

int ReadCaptureUnitConfig(const foundation::CXmlNode& parent, const std::string& unit,
                          CaptureUnitConfig& out) {
    int code = 0;
    const foundation::CXmlNode* capture = FindCaptureUnit(parent, unit, code);
    if (capture == nullptr) return code;
    out.enable = ConfigInt(*capture, "Enable");
    out.triggerInput = ConfigInt(*capture, "Trigger_Input");
    out.triggerEdge = ConfigInt(*capture, "Trigger_Edge");
    out.triggerMode = ConfigInt(*capture, "Trigger_Mode");
    out.manageMode = ConfigInt(*capture, "Manage_Mode");
    out.managePdoInhibit = ConfigInt(*capture, "Manage_PdoInhibit");
    out.codes = {-1, -1, -1};
    size_t i = 0;
    for (const foundation::CXmlNode* object : capture->Children())
        if (object->Name() == "OBJECT" && i < 3) out.codes[i++] = ConfigInt(*object, "Code");
    return 0;
}

int WriteCaptureUnitConfig(foundation::CXmlNode& parent, const std::string& unit,
                           const CaptureUnitConfig& config) {
    int code = 0;
    foundation::CXmlNode* capture = FindCaptureUnit(parent, unit, code);
    if (capture == nullptr) return code;
    capture->SetAttributeInt("Enable", config.enable);
    capture->SetAttributeInt("Trigger_Input", config.triggerInput);
    capture->SetAttributeInt("Trigger_Edge", config.triggerEdge);
    capture->SetAttributeInt("Trigger_Mode", config.triggerMode);
    capture->SetAttributeInt("Manage_Mode", config.manageMode);
    capture->SetAttributeInt("Manage_PdoInhibit", config.managePdoInhibit);
    size_t i = 0;
    for (foundation::CXmlNode* object : capture->Children())
        if (object->Name() == "OBJECT" && i < 3) object->SetAttributeInt("Code", config.codes[i++]);
    return 0;
}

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
            if (IsStatusText(inhibit)) {
                skipped.push_back("Inhibit time of unit " + u);
            } else {
                platform::Prompts().MessageBox("Inhibit time of unit " + u + ": " + platform::Trim(inhibit) +
                                                   " is no whole number of ms. Nothing was written.",
                                               Title(), platform::MB_OK | platform::MB_ICONWARNING);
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
            } else if (shown || IsStatusText(text)) {
                // A value that can't be converted to the drive's units is not written.
                skipped.push_back(std::string(cell) + " of unit " + u);
            } else {
                platform::Prompts().MessageBox(std::string(cell) + " of unit " + u + ": " +
                                                   platform::Trim(text) +
                                                   " is no number. Nothing was written.",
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
                    std::string("Manage PDO inhibit of unit ") + (unit == 0 ? "A" : "B") + ": " +
                        platform::Trim(GetItemText(id)) + " is no whole number. Nothing was written.",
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
    if (CPS_DriveSetup* sheet = SetupSheet()) sheet->SetDataChanged();
    for (const WriteSlot& slot : slots)
        if (slot.result != 0) {
            if (slot.report) drive::ui::ReportDriveError(qd, *slot.report);
            return 1;
        }
    for (const WriteSlot& slot : slots)
        for (size_t i = 0; i < kCells; ++i)
            if (slot.name == CellName(i)) cells_[i].Set(slot.value, drive::kCellValid);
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
