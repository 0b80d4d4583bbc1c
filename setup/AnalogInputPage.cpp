#include "setup/AnalogInputPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/window.h>

#include "config/AnalogInputSettings.h"
#include "config/ComboStatus.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "setup/DriveSetupSheet.h"
#include "setup/HostConfiguration.h"
#include "setup/WriteReports.h"

namespace setup {

using platform::ui::ControlKind;
using platform::ui::DluRect;

const std::array<AnalogInputIds, 4> kAnalogInputIds = {{
    {1041, 1040, 529,  530,  599,  532,  595,  523,  534,  1606,
     1607, 1608, 1046, 1047, 1048, 1050, 1051, 1120, 1114, 1116},
    {1035, 1034, 517,  518,  596,  520,  600,  527,  535,  1609,
     1610, 1611, 1052, 1055, 1058, 1064, 1067, 1121, 1124, 1118},
    {1037, 1036, 521,  522,  597,  524,  601,  531,  536,  1612,
     1613, 1614, 1053, 1056, 1059, 1065, 1068, 1122, 1125, 1117},
    {1039, 1038, 525,  526,  598,  528,  602,  533,  537,  1615,
     1616, 1617, 1054, 1057, 1060, 1066, 1069, 1123, 1126, 1119},
}};

namespace {

namespace st = platform::ui::style;

constexpr const char* kTypeTitles[2] = {"Only positive voltage", "Symmetrical voltage"};

std::vector<platform::ui::ControlSpec> AnalogControls() {
    std::vector<platform::ui::ControlSpec> specs;
    for (size_t i = 0; i < 4; ++i) {
        const AnalogInputIds& c = kAnalogInputIds[i];
        const int gx = i % 2 == 0 ? 7 : 224;
        const int gy = i < 2 ? 7 : 118;
        const unsigned h = st::Hidden;
        auto add = [&](int id, ControlKind kind, const char* text, unsigned style, int x, int y, int cx,
                       int cy) {
            specs.emplace_back(id, kind, text, style | h, DluRect{gx + x, gy + y, cx, cy});
        };
        add(c.group, ControlKind::GroupBox, ("Analog input " + std::to_string(i)).c_str(), 0, 0, 0, 210, 108);
        add(c.typeLabel, ControlKind::Static, "Input type:", 0, 7, 14, 60, 8);
        add(c.type, ControlKind::Combo, "", st::DropList, 70, 12, 120, 14);
        add(c.maxLabel, ControlKind::Static, "Max analog in:", 0, 7, 30, 60, 8);
        add(c.max, ControlKind::Edit, "", 0, 70, 28, 50, 12);
        add(c.maxUnit, ControlKind::Static, "V", 0, 124, 30, 10, 8);
        add(c.minLabel, ControlKind::Static, "Min analog in:", 0, 7, 46, 60, 8);
        add(c.min, ControlKind::Edit, "", st::ReadOnly, 70, 44, 50, 12);
        add(c.minUnit, ControlKind::Static, "V", 0, 124, 46, 10, 8);
        add(c.filterLabel, ControlKind::Static, "Filter type:", 0, 7, 62, 60, 8);
        add(c.filter, ControlKind::Combo, "", st::DropList, 70, 60, 120, 14);
        add(c.frequencyLabel, ControlKind::Static, "Filter frequency:", 0, 7, 78, 60, 8);
        add(c.frequency, ControlKind::Edit, "", st::Number, 70, 76, 50, 12);
        add(c.hzUnit, ControlKind::Static, "Hz", 0, 124, 78, 12, 8);
        add(c.updateLabel, ControlKind::Static, "Update on:", 0, 7, 94, 40, 8);
        add(c.update, ControlKind::Combo, "", st::DropList, 48, 92, 60, 14);
        add(c.refreshTime, ControlKind::Edit, "", 0, 112, 92, 30, 12);
        add(c.msLabel, ControlKind::Static, "ms", 0, 144, 94, 12, 8);
        add(c.syncCounter, ControlKind::Edit, "", 0, 158, 92, 25, 12);
        add(c.syncLabel, ControlKind::Static, "Sync", 0, 186, 94, 20, 8);
    }
    return specs;
}

std::string OneDecimal(double volts) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", volts);
    return text;
}

}  // namespace

AnalogInputNames AnalogInputNamesFor(bool systemManager) {
    if (systemManager) return {"AI0VSettings", "AI0VMaxLevel", "AI0TypeFilter", "AI0FreqFilter"};
    return {"AIVSettings", "AIVMaxLevel", "AITipofiltro", "AIFreqFilter"};
}

CPP_AnalogInput::CPP_AnalogInput(drive::CQd& qd) : CSetupPage("Analog input", AnalogControls(), {}, qd, "") {}

CPP_AnalogInput::~CPP_AnalogInput() {
    StopGroup();
}

bool CPP_AnalogInput::OnInitDialog() {
    if (!CSetupPage::OnInitDialog()) return false;
    drive::CQd& qd = Drive();
    names_ = AnalogInputNamesFor(qd.Identity().systemManager);
    hostMode_ = qd.IsHostMode();
    if (hostMode_) {
        const auto lock = qd.LockPeerState();
        for (const foundation::CXmlNode* list : qd.PeerLink().m_definitions.Root().Children()) {
            if (list->GetAttribute("Name") != "AnalogInputUpdatedOn") continue;
            for (const foundation::CXmlNode* element : list->Children()) {
                const int value = element->GetAttributeInt("Value", 0);
                updateTitles_[value] = element->GetAttribute("Title");
                updateNames_[value] = element->GetAttribute("Name");
                updateValues_.push_back(value);
                for (const AnalogInputIds& c : kAnalogInputIds)
                    if (auto* combo = ItemAs<wxComboBox>(c.update))
                        combo->Append(wxString::FromUTF8(element->GetAttribute("Title")));
            }
            break;
        }
        // The tool's refresh of an input is changed only offline.
        if (!qd.IsOffline())
            for (const AnalogInputIds& c : kAnalogInputIds)
                for (int id : {c.update, c.refreshTime, c.syncCounter}) EnableItem(id, false);
    }
    if (const foundation::CXmlNode* data = qd.DriveData())
        if (const foundation::CXmlNode* setup = data->FindNode("DRIVE_SETUP"))
            for (const foundation::CXmlNode* list : setup->Children()) {
                if (list->Name() != "LIST" || list->GetAttribute("Name") != "AnalogInputFilter") continue;
                for (const foundation::CXmlNode* element : list->Children()) {
                    if (element->Name() != "ELEMENT") continue;
                    const auto value = static_cast<uint32_t>(element->GetAttributeInt("Value", 0));
                    filterValues_.push_back(value);
                    filters_[value] = element->GetAttribute("Title");
                    for (const AnalogInputIds& c : kAnalogInputIds)
                        if (auto* combo = ItemAs<wxComboBox>(c.filter))
                            combo->Append(wxString::FromUTF8(element->GetAttribute("Title")));
                }
                break;
            }
    for (const AnalogInputIds& c : kAnalogInputIds)
        if (auto* combo = ItemAs<wxComboBox>(c.type))
            for (const char* title : kTypeTitles) combo->Append(title);

    for (const auto& list : qd.Parameters().ioLists) {
        if (list->analog == 0 || list->mode != 0 || list->address < 0 || list->address > 3) continue;
        const auto i = static_cast<size_t>(list->address);
        present_[i] = true;
        const AnalogInputIds& c = kAnalogInputIds[i];
        for (int id : {c.group, c.typeLabel, c.maxLabel, c.minLabel, c.filterLabel, c.frequencyLabel,
                       c.maxUnit, c.minUnit, c.hzUnit, c.type, c.max, c.min, c.filter, c.frequency})
            ShowItem(id, true);
        SetItemText(c.group, list->hardwareName);
        if (hostMode_)
            for (int id : {c.update, c.refreshTime, c.syncCounter, c.updateLabel, c.syncLabel, c.msLabel})
                ShowItem(id, true);
        // The drive's variables are input 0's: the others only show them.
        if (i != 0)
            for (int id : {c.type, c.max, c.filter, c.frequency}) EnableItem(id, false);
    }

    const AnalogInputIds& in0 = kAnalogInputIds[0];
    auto edit = [this] {
        if (changeHandling_) StartEditing();
    };
    OnCommand(in0.filter, platform::ui::Notify::SelChanged, edit);
    OnCommand(in0.frequency, platform::ui::Notify::Changed, edit);
    for (const AnalogInputIds& c : kAnalogInputIds) {
        OnCommand(c.refreshTime, platform::ui::Notify::Changed, edit);
        OnCommand(c.syncCounter, platform::ui::Notify::Changed, edit);
    }
    for (int i = 0; i < 4; ++i)
        OnCommand(kAnalogInputIds[static_cast<size_t>(i)].update, platform::ui::Notify::SelChanged,
                  [this, i] {
                      if (changeHandling_) StartEditing();
                      UpdateModeControls(i);
                  });
    OnCommand(in0.max, platform::ui::Notify::Changed, [this] {
        if (!changeHandling_) return;
        StartEditing();
        const std::optional<double> volts = drive::ParseFieldNumber(GetItemText(kAnalogInputIds[0].max));
        if (volts && *volts >= 0) maxLevel_ = static_cast<uint32_t>(*volts * 1000.0);
        ShowMinLevel();
    });
    OnCommand(in0.type, platform::ui::Notify::SelChanged, [this] {
        if (!changeHandling_) return;
        StartEditing();
        const auto* combo = ItemAs<wxComboBox>(kAnalogInputIds[0].type);
        if (combo != nullptr && combo->GetSelection() >= 0 && combo->GetSelection() < 2)
            type_ = static_cast<uint32_t>(combo->GetSelection());
        ShowMinLevel();
    });
    if (wxWindow* max = Item(in0.max))
        max->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
            event.Skip();
            CheckMaxLevel();
        });
    if (wxWindow* frequency = Item(in0.frequency))
        frequency->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
            event.Skip();
            CheckFrequency();
        });
    return true;
}

void CPP_AnalogInput::CheckMaxLevel() {
    const std::string text = GetItemText(kAnalogInputIds[0].max);
    const std::optional<double> volts = drive::ParseFieldNumber(text);
    if (!volts) return;
    const double millivolts = *volts * 1000.0;
    char message[300];
    if (millivolts < 0) {
        std::snprintf(message, sizeof message, "%s less than %d;", text.c_str(), 0);
        platform::Prompts().MessageBox(message, "Max analog in value error",
                                       platform::MB_OK | platform::MB_ICONEXCLAMATION);
        SetItemText(kAnalogInputIds[0].max, "0.0");
        maxLevel_ = 0;
    } else if (millivolts > 10000) {
        std::snprintf(message, sizeof message, "%s greater than %d;", text.c_str(), 10);
        platform::Prompts().MessageBox(message, "Max analog in value error",
                                       platform::MB_OK | platform::MB_ICONEXCLAMATION);
        SetItemText(kAnalogInputIds[0].max, "10.0");
        maxLevel_ = 10000;
    }
    ShowMinLevel();
}

void CPP_AnalogInput::CheckFrequency() {
    const std::string text = GetItemText(kAnalogInputIds[0].frequency);
    const std::optional<double> hertz = drive::ParseFieldNumber(text);
    if (!hertz) return;
    char message[300];
    if (*hertz < 0) {
        std::snprintf(message, sizeof message, "%s less than %d;", text.c_str(), 0);
        platform::Prompts().MessageBox(message, "Filter frequency value error",
                                       platform::MB_OK | platform::MB_ICONEXCLAMATION);
        SetItemText(kAnalogInputIds[0].frequency, "0");
    } else if (*hertz > 2000) {
        std::snprintf(message, sizeof message, "%s greater than %d;", text.c_str(), 2000);
        platform::Prompts().MessageBox(message, "Filter frequency value error",
                                       platform::MB_OK | platform::MB_ICONEXCLAMATION);
        SetItemText(kAnalogInputIds[0].frequency, "2000");
    }
}

void CPP_AnalogInput::ShowMinLevel() {
    const int id = kAnalogInputIds[0].min;
    if ((type_ & 1) != 0)
        SetItemText(id, OneDecimal(-static_cast<double>(static_cast<int32_t>(maxLevel_)) / 1000.0));
    else
        SetItemText(id, "0.0");
}

void CPP_AnalogInput::UpdateModeControls(int input) {
    const AnalogInputIds& c = kAnalogInputIds[static_cast<size_t>(input)];
    const auto* combo = ItemAs<wxComboBox>(c.update);
    const int selected = combo != nullptr ? combo->GetSelection() : -1;
    std::string name;
    if (selected >= 0 && static_cast<size_t>(selected) < updateValues_.size())
        name = updateNames_[updateValues_[static_cast<size_t>(selected)]];
    const bool time = name == "Time" || name == "Inhibit";
    const bool sync = name == "Sync";
    // Online the tool's refresh is only shown: the fields stay closed whatever the mode.
    const bool editable = Drive().IsOffline();
    EnableItem(c.syncCounter, editable && sync);
    EnableItem(c.syncLabel, sync);
    EnableItem(c.refreshTime, editable && time);
    EnableItem(c.msLabel, time);
}

bool CPP_AnalogInput::OnSetActive() {
    if (!CSetupPage::OnSetActive()) return false;
    dropFocus_ = true;
    if (firstShow_) {
        firstShow_ = false;
        ReadOnce();
        Refresh();
    }
    StartGroup();
    if (!HasTimer(kRefreshTimer) && !Editing()) SetTimer(kRefreshTimer, kRefreshMs);
    return true;
}

bool CPP_AnalogInput::OnKillActive() {
    if (!CSetupPage::OnKillActive()) return false;
    KillTimer(kRefreshTimer);
    StopGroup();
    return true;
}

void CPP_AnalogInput::OnDestroy() {
    KillTimer(kRefreshTimer);
    StopGroup();
    CSetupPage::OnDestroy();
}

void CPP_AnalogInput::ReadOnce() {
    if (!present_[0] && !present_[1] && !present_[2] && !present_[3]) return;
    std::vector<ReadSlot> slots = {{names_.type}, {names_.maxLevel}, {names_.filterType}, {names_.frequency}};
    ReadValues(slots);
    for (size_t i = 0; i < slots.size(); ++i) {
        const uint8_t status = drive::ReadStatus(slots[i].result);
        cells_[i].Set(status == drive::kCellValid ? slots[i].value : cells_[i].Value(), status);
    }
}

void CPP_AnalogInput::StartGroup() {
    if (group_ >= 0 || Drive().IsOffline() || !(present_[0] || present_[1] || present_[2] || present_[3]))
        return;
    group_ = StartCellGroup({{names_.frequency, &cells_[kFrequency]},
                             {names_.filterType, &cells_[kFilter]},
                             {names_.type, &cells_[kType]},
                             {names_.maxLevel, &cells_[kMax]}},
                            kGroupCycleMs);
}

void CPP_AnalogInput::StopGroup() {
    StopCellGroup(group_);
}

void CPP_AnalogInput::OnTimer(unsigned id) {
    if (id == kRefreshTimer) {
        Refresh();
        return;
    }
    CSetupPage::OnTimer(id);
}

void CPP_AnalogInput::SelectTitle(int id, const std::string& title) {
    auto* combo = ItemAs<wxComboBox>(id);
    if (combo == nullptr || combo->HasFocus()) return;
    config::SetComboStatusText(combo, 0);
    const int index = combo->FindString(wxString::FromUTF8(title), true);
    if (index == wxNOT_FOUND)
        config::SetComboStatusText(combo, 3);
    else if (combo->GetSelection() != index)
        combo->SetSelection(index);
}

void CPP_AnalogInput::Refresh() {
    if (!IsCreated() || Editing()) return;
    if (dropFocus_) {
        dropFocus_ = false;
        if (auto* panel = dynamic_cast<wxPanel*>(Wx())) panel->SetFocusIgnoringChildren();
    }
    changeHandling_ = false;
    drive::CQd& qd = Drive();
    for (size_t i = 0; i < 4; ++i) {
        if (!present_[i]) continue;
        const AnalogInputIds& c = kAnalogInputIds[i];
        if (hostMode_) {
            config::AnalogInputUpdate update;
            int rc = 0;
            {
                const auto lock = qd.LockPeerState();
                rc = config::ReadAnalogInputSettings(qd.PeerLink().m_configuration.Root(),
                                                     static_cast<int>(i), update);
            }
            const auto title = updateTitles_.find(update.updatedOn);
            if (rc == 0 && title != updateTitles_.end()) {
                SelectTitle(c.update, title->second);
                UpdateModeControls(static_cast<int>(i));
            } else if (auto* combo = ItemAs<wxComboBox>(c.update); combo != nullptr && !combo->HasFocus()) {
                config::SetComboStatusText(combo, 1);
            }
            drive::ui::RefreshText(*this, c.refreshTime,
                                   rc == 0 ? std::to_string(update.refreshTime) : "error");
            drive::ui::RefreshText(*this, c.syncCounter,
                                   rc == 0 ? std::to_string(update.syncCounter) : "error");
        }
        const auto frequency = cells_[kFrequency].Read();
        // A variable the drive lacks can't be typed in; the others' inputs only show input 0's.
        if (i == 0 && frequency.status != drive::kCellNotRead)
            EnableItem(c.frequency, frequency.status != drive::kCellNonexistent);
        if (frequency.status == drive::kCellNonexistent) {
            drive::ui::RefreshText(*this, c.frequency, drive::kNonexistentText);
        } else if (frequency.status == drive::kCellReadError) {
            drive::ui::RefreshText(*this, c.frequency, drive::kReadErrorText);
        } else if (frequency.status == drive::kCellValid) {
            drive::ui::RefreshText(*this, c.frequency, std::to_string(frequency.value));
        }
        const auto filter = cells_[kFilter].Read();
        if (filter.status == drive::kCellNonexistent || filter.status == drive::kCellReadError) {
            if (auto* combo = ItemAs<wxComboBox>(c.filter); combo != nullptr && !combo->HasFocus())
                config::SetComboStatusText(combo, filter.status == drive::kCellNonexistent ? 2 : 1);
        } else if (filter.status == drive::kCellValid) {
            const auto it = filters_.find(filter.value);
            SelectTitle(c.filter, it != filters_.end() ? it->second : "none");
        }
        const auto type = cells_[kType].Read();
        auto* typeCombo = ItemAs<wxComboBox>(c.type);
        if (type.status == drive::kCellNonexistent || type.status == drive::kCellReadError) {
            const char* text =
                type.status == drive::kCellNonexistent ? drive::kNonexistentText : drive::kReadErrorText;
            drive::ui::RefreshText(*this, c.min, text);
            if (typeCombo != nullptr && !typeCombo->HasFocus())
                config::SetComboStatusText(typeCombo, type.status == drive::kCellNonexistent ? 2 : 1);
        } else if (type.status == drive::kCellNotRead) {
            drive::ui::RefreshText(*this, c.min, "");
            if (typeCombo != nullptr && !typeCombo->HasFocus()) config::SetComboStatusText(typeCombo, 3);
        } else {
            const uint32_t kind = type.value & 1;
            if (i == 0) type_ = type.value;
            SelectTitle(c.type, type.value <= 1 ? kTypeTitles[kind] : "Lookup error");
        }
        const auto max = cells_[kMax].Read();
        if (i == 0 && max.status != drive::kCellNotRead)
            EnableItem(c.max, max.status != drive::kCellNonexistent);
        if (max.status == drive::kCellNonexistent) {
            drive::ui::RefreshText(*this, c.max, drive::kNonexistentText);
        } else if (max.status == drive::kCellReadError) {
            drive::ui::RefreshText(*this, c.max, drive::kReadErrorText);
        } else if (max.status == drive::kCellValid) {
            if (i == 0) maxLevel_ = max.value;
            drive::ui::RefreshText(*this, c.max, OneDecimal(static_cast<double>(max.value) / 1000.0));
        }
        // Every input shows the drive's one range.
        if (type.status == drive::kCellValid && max.status == drive::kCellValid) {
            const double low =
                (type.value & 1) != 0 ? -static_cast<double>(static_cast<int32_t>(max.value)) / 1000.0 : 0.0;
            drive::ui::RefreshText(*this, c.min, OneDecimal(low));
        }
    }
    changeHandling_ = true;
}

int CPP_AnalogInput::WriteHostSettings() {
    drive::CQd& qd = Drive();
    // A typed time or counter that is no whole number is never taken for one.
    for (size_t i = 0; i < 4; ++i) {
        if (!present_[i]) continue;
        const AnalogInputIds& c = kAnalogInputIds[i];
        for (const auto& [id, what] :
             {std::pair{c.refreshTime, "Refresh time"}, std::pair{c.syncCounter, "Sync counter"}}) {
            if (!IsItemEnabled(id)) continue;
            const std::string refusal = NumberRefusal("Analog input " + std::to_string(i) + ", " + what,
                                                      GetItemText(id), true, 0.0, 2147483647.0);
            if (refusal.empty()) continue;
            platform::Prompts().MessageBox(refusal, "Write", platform::MB_OK | platform::MB_ICONWARNING);
            return 1;
        }
    }
    {
        const auto lock = qd.LockPeerState();
        foundation::CCommCOIQd& link = qd.PeerLink();
        link.m_pendingConfiguration.Root().Copy(&link.m_configuration.Root());
        for (size_t i = 0; i < 4; ++i) {
            if (!present_[i]) continue;
            const AnalogInputIds& c = kAnalogInputIds[i];
            const auto* combo = ItemAs<wxComboBox>(c.update);
            const int selected = combo != nullptr ? combo->GetSelection() : -1;
            config::AnalogInputUpdate update;
            update.updatedOn = selected >= 0 && static_cast<size_t>(selected) < updateValues_.size()
                                   ? updateValues_[static_cast<size_t>(selected)]
                                   : -1;
            update.refreshTime = static_cast<int32_t>(GetItemInt(c.refreshTime).value_or(0));
            update.syncCounter = static_cast<int32_t>(GetItemInt(c.syncCounter).value_or(0));
            if (config::WriteAnalogInputSettings(link.m_pendingConfiguration.Root(), static_cast<int>(i),
                                                 update) != 0)
                return 2;
        }
    }
    return OfferHostConfiguration(qd, Wx());
}

int CPP_AnalogInput::WriteFromSheet() {
    drive::CQd& qd = Drive();
    const AnalogInputIds& c = kAnalogInputIds[0];
    auto choice = [&](int id, size_t count, const char* label) {
        const auto* combo = ItemAs<wxComboBox>(id);
        int selected = combo != nullptr ? combo->GetSelection() : -1;
        if (selected >= static_cast<int>(count)) selected = -1;
        drive::WriteField field;
        field.label = label;
        field.kind = drive::WriteFieldKind::Choice;
        field.selection = selected;
        if (selected >= 0) field.text = combo->GetString(static_cast<unsigned>(selected)).utf8_string();
        return field;
    };
    auto number = [&](int id, const char* label, double minimum, double maximum) {
        drive::WriteField field;
        field.label = label;
        field.text = GetItemText(id);
        field.minimum = minimum;
        field.maximum = maximum;
        return field;
    };
    // Only input 0's controls are the drive's; without it only the tool's settings are written.
    std::vector<drive::WriteField> fields;
    if (present_[0])
        fields = {choice(c.type, 2, "Input type"), number(c.max, "Max analog in", 0.0, 10.0),
                  choice(c.filter, filterValues_.size(), "Filter type"),
                  number(c.frequency, "Filter frequency", 0.0, 2000.0)};
    const drive::WritePlan plan = drive::CheckWrite(fields);
    if (plan.refused) {
        platform::Prompts().MessageBox(plan.message, "Write", platform::MB_OK | platform::MB_ICONWARNING);
        return 1;
    }
    if (hostMode_) {
        if (WriteHostSettings() != 0) return 1;
        const auto lock = qd.LockPeerState();
        foundation::CCommCOIQd& link = qd.PeerLink();
        link.m_configuration.Root().Copy(&link.m_pendingConfiguration.Root());
        link.m_configurationChanged = true;
    }
    if (!present_[0]) {
        LeaveModified();
        return 0;
    }
    struct Step {
        const char* name;
        uint32_t value;
        std::string error;
        drive::CParamDw* cell;
    };
    std::vector<Step> steps;
    auto written = [&](size_t field) {
        return std::find(plan.write.begin(), plan.write.end(), field) != plan.write.end();
    };
    if (written(0))
        steps.push_back({names_.type, static_cast<uint32_t>(fields[0].selection), "Input type write error",
                         &cells_[kType]});
    if (written(1))
        steps.push_back({names_.maxLevel, static_cast<uint32_t>(std::llround(plan.values[1] * 1000.0)),
                         std::string(names_.maxLevel) + " write error", &cells_[kMax]});
    if (written(2))
        steps.push_back({names_.filterType, filterValues_[static_cast<size_t>(fields[2].selection)],
                         "Input filter write error", &cells_[kFilter]});
    if (written(3))
        steps.push_back({names_.frequency, static_cast<uint32_t>(std::llround(plan.values[3])),
                         std::string(names_.frequency) + " write error", &cells_[kFrequency]});
    // One after the other: the first failure ends the write, what went before stays written.
    size_t done = 0;
    drive::ui::DriveCall call(qd, Wx());
    const int rc = call.Run([&] {
        for (; done < steps.size(); ++done)
            if (const int code = qd.WriteCell(steps[done].name, steps[done].value); code != 0) return code;
        return 0;
    });
    for (size_t i = 0; i < done && i < steps.size(); ++i)
        steps[i].cell->Set(steps[i].value, drive::kCellValid);
    if (done > 0)
        if (CPS_DriveSetup* sheet = SetupSheet()) sheet->SetDataChanged();
    if (rc != 0) {
        drive::ui::ReportDriveError(call, steps[done].error, drive::kSeverityWarning);
        return 1;
    }
    const std::string note = plan.SkippedNote(fields);
    if (!note.empty())
        platform::Prompts().MessageBox(note, Title(), platform::MB_OK | platform::MB_ICONINFORMATION);
    LeaveModified();
    return 0;
}

void CPP_AnalogInput::LeaveModified() {
    EndEditing();
    dropFocus_ = true;
    Drive().Operations().reload = true;
    if (!HasTimer(kRefreshTimer) && IsCreated() && Wx()->IsShown()) SetTimer(kRefreshTimer, kRefreshMs);
    Refresh();
}

}  // namespace setup
