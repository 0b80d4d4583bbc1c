#include "setup/AnalogInputSmPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <wx/combobox.h>
#include <wx/statbmp.h>
#include <wx/window.h>

#include "config/ComboStatus.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/ui/Images.h"
#include "setup/DriveSetupSheet.h"
#include "setup/HostConfiguration.h"
#include "setup/WriteReports.h"

namespace setup {

using platform::ui::ControlKind;
using platform::ui::DluRect;

namespace {

namespace st = platform::ui::style;

constexpr const char* kCellNames[] = {"AI0Value",      "AI0FilterdValue", "AI0FreqFilter",
                                      "AI0TypeFilter", "AI0VMaxLevel",    "AI0V0Zona"};
constexpr int kPairs[4][2] = {{IDC_AISM_V_ONLY_POSITIVE, IDC_AISM_V_SYMMETRICAL},
                              {IDC_AISM_VP_NORMAL, IDC_AISM_VP_INVERTED},
                              {IDC_AISM_R_ONLY_POSITIVE, IDC_AISM_R_SYMMETRICAL},
                              {IDC_AISM_RP_NORMAL, IDC_AISM_RP_INVERTED}};

std::vector<platform::ui::ControlSpec> AnalogControls() {
    return {
        {IDC_AISM_GROUP, ControlKind::GroupBox, "Analog input 0", 0, DluRect{7, 7, 342, 78}},
        {IDC_AISM_INPUT_PICTURE, ControlKind::Picture, "", 0, DluRect{14, 18, 90, 62}},
        {1930, ControlKind::Static, "Value:", 0, DluRect{120, 22, 50, 8}},
        {IDC_AISM_VALUE, ControlKind::Static, "0", st::Sunken | st::Center, DluRect{175, 20, 60, 12}},
        {1931, ControlKind::Static, "V", 0, DluRect{239, 22, 10, 8}},
        {1932, ControlKind::Static, "Filtered value:", 0, DluRect{120, 40, 55, 8}},
        {IDC_AISM_FILTERED, ControlKind::Static, "0", st::Sunken | st::Center, DluRect{175, 38, 60, 12}},
        {1933, ControlKind::Static, "V", 0, DluRect{239, 40, 10, 8}},
        {IDC_AISM_UPDATE_LABEL, ControlKind::Static, "Update on:", st::Hidden, DluRect{120, 62, 40, 8}},
        {IDC_AISM_UPDATE, ControlKind::Combo, "", st::DropList | st::Hidden, DluRect{162, 60, 70, 14}},
        {IDC_AISM_REFRESH_TIME, ControlKind::Edit, "", st::Hidden, DluRect{236, 60, 30, 12}},
        {IDC_AISM_MS, ControlKind::Static, "ms", st::Hidden, DluRect{268, 62, 12, 8}},
        {IDC_AISM_SYNC_COUNTER, ControlKind::Edit, "", st::Hidden, DluRect{282, 60, 25, 12}},
        {IDC_AISM_SYNC, ControlKind::Static, "Sync", st::Hidden, DluRect{310, 62, 20, 8}},
        {1934, ControlKind::GroupBox, "Filter", 0, DluRect{7, 90, 342, 32}},
        {IDC_AISM_FILTER_TYPE_LABEL, ControlKind::Static, "Type:", 0, DluRect{14, 104, 30, 8}},
        {IDC_AISM_FILTER_TYPE, ControlKind::Combo, "", st::DropList, DluRect{46, 102, 120, 14}},
        {IDC_AISM_FREQUENCY_LABEL, ControlKind::Static, "Frequency:", 0, DluRect{180, 104, 45, 8}},
        {IDC_AISM_FREQUENCY, ControlKind::Edit, "", st::Number, DluRect{228, 102, 50, 12}},
        {IDC_AISM_HZ, ControlKind::Static, "Hz", 0, DluRect{282, 104, 12, 8}},
        {1935, ControlKind::GroupBox, "Conversion parameters", 0, DluRect{7, 128, 200, 115}},
        {1936, ControlKind::Static, "VSettings:", 0, DluRect{14, 142, 50, 8}},
        {IDC_AISM_V_ONLY_POSITIVE, ControlKind::Radio, "only positive", st::Group, DluRect{66, 141, 65, 10}},
        {IDC_AISM_V_SYMMETRICAL, ControlKind::Radio, "symmetrical", 0, DluRect{135, 141, 65, 10}},
        {1937, ControlKind::Static, "VPolarity:", 0, DluRect{14, 158, 50, 8}},
        {IDC_AISM_VP_NORMAL, ControlKind::Radio, "normal", st::Group, DluRect{66, 157, 65, 10}},
        {IDC_AISM_VP_INVERTED, ControlKind::Radio, "inverted", 0, DluRect{135, 157, 65, 10}},
        {1938, ControlKind::Static, "RSettings:", 0, DluRect{14, 174, 50, 8}},
        {IDC_AISM_R_ONLY_POSITIVE, ControlKind::Radio, "only positive", st::Group, DluRect{66, 173, 65, 10}},
        {IDC_AISM_R_SYMMETRICAL, ControlKind::Radio, "symmetrical", 0, DluRect{135, 173, 65, 10}},
        {1939, ControlKind::Static, "RPolarity:", 0, DluRect{14, 190, 50, 8}},
        {IDC_AISM_RP_NORMAL, ControlKind::Radio, "normal", st::Group, DluRect{66, 189, 65, 10}},
        {IDC_AISM_RP_INVERTED, ControlKind::Radio, "inverted", 0, DluRect{135, 189, 65, 10}},
        {IDC_AISM_REF_LEVEL_LABEL, ControlKind::Static, "VRefLevel (Vref):", 0, DluRect{14, 210, 70, 8}},
        {IDC_AISM_REF_LEVEL, ControlKind::Edit, "", st::Group, DluRect{90, 208, 50, 12}},
        {IDC_AISM_REF_LEVEL_UNIT, ControlKind::Static, "V", 0, DluRect{144, 210, 10, 8}},
        {1940, ControlKind::Static, "V0Zone (V0):", 0, DluRect{14, 226, 70, 8}},
        {IDC_AISM_ZERO_ZONE, ControlKind::Edit, "", 0, DluRect{90, 224, 50, 12}},
        {1941, ControlKind::Static, "V", 0, DluRect{144, 226, 10, 8}},
        {IDC_AISM_CHARACTERISTIC, ControlKind::Picture, "", 0, DluRect{215, 133, 134, 110}},
    };
}

std::string Volts(int64_t millivolts) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(millivolts) / 1000.0);
    return text;
}

void ShowPicture(platform::ui::ControlHost& host, int id, int resource) {
    auto* picture = host.ItemAs<wxStaticBitmap>(id);
    const wxBitmap bitmap = platform::ui::LoadImageResource(resource);
    if (picture != nullptr && bitmap.IsOk()) picture->SetBitmap(bitmap);
}

}  // namespace

int CharacteristicPicture(int v, int r, int vp, int rp) {
    static constexpr int kTable[16] = {1915, 1916, 1928, 1917, 1918, 1919, 1920, 1921,
                                       1922, 1923, 1924, 1925, 1927, 1926, 1926, 1927};
    const int index = (v != 0 ? 8 : 0) | (r != 0 ? 4 : 0) | (vp != 0 ? 2 : 0) | (rp != 0 ? 1 : 0);
    return kTable[index];
}

CPP_AnalogInputSm::CPP_AnalogInputSm(drive::CQd& qd)
    : CSetupPage("Analog input", AnalogControls(), {}, qd, "Tunova.chm::/ID_PAR_PAG_AnalogInput.html") {}

CPP_AnalogInputSm::~CPP_AnalogInputSm() {
    StopGroup();
}

drive::CParamDw& CPP_AnalogInputSm::Conversion(int i) {
    static drive::CParamDw spare[4];
    CPS_DriveSetup* sheet = SetupSheet();
    return sheet != nullptr ? sheet->SharedCell(static_cast<size_t>(i)) : spare[i];
}

bool CPP_AnalogInputSm::OnInitDialog() {
    if (!CSetupPage::OnInitDialog()) return false;
    drive::CQd& qd = Drive();
    auto* filter = ItemAs<wxComboBox>(IDC_AISM_FILTER_TYPE);
    if (filter != nullptr) filter->Clear();
    filters_.clear();
    filterValues_.clear();
    if (const foundation::CXmlNode* data = qd.DriveData())
        if (const foundation::CXmlNode* setup = data->FindNode("DRIVE_SETUP"))
            for (const foundation::CXmlNode* list : setup->Children()) {
                if (list->Name() != "LIST" || list->GetAttribute("Name") != "AnalogInputFilter") continue;
                for (const foundation::CXmlNode* element : list->Children()) {
                    if (element->Name() != "ELEMENT") continue;
                    const auto value = static_cast<uint16_t>(element->GetAttributeInt("Value", 0));
                    const std::string title = element->GetAttribute("Title");
                    if (filter != nullptr) filter->Append(wxString::FromUTF8(title));
                    filterValues_.push_back(value);
                    filters_[value] = title;
                }
                break;
            }

    hostMode_ = qd.IsHostMode();
    if (hostMode_) refresh_.Load(qd, *this, kRefreshIds);

    hasInput_ = false;
    for (const auto& list : qd.Parameters().ioLists)
        if (list->analog != 0 && list->mode == 0) {
            hasInput_ = true;
            SetItemText(IDC_AISM_GROUP, list->hardwareName);
            break;
        }
    // Without an analog input only the conversion settings remain to be set.
    if (!hasInput_)
        for (int id : {IDC_AISM_FILTER_TYPE, IDC_AISM_FREQUENCY, IDC_AISM_REF_LEVEL, IDC_AISM_ZERO_ZONE})
            EnableItem(id, false);

    auto edit = [this] {
        if (!refreshing_) StartEditing();
    };
    for (int id : {IDC_AISM_FREQUENCY, IDC_AISM_REFRESH_TIME, IDC_AISM_SYNC_COUNTER, IDC_AISM_REF_LEVEL,
                   IDC_AISM_ZERO_ZONE})
        OnCommand(id, platform::ui::Notify::Changed, edit);
    OnCommand(IDC_AISM_FILTER_TYPE, platform::ui::Notify::SelChanged, edit);
    OnCommand(IDC_AISM_UPDATE, platform::ui::Notify::SelChanged, [this] {
        if (!refreshing_) StartEditing();
        UpdateModeControls();
    });
    for (const auto& pair : kPairs)
        for (int id : pair)
            OnCommand(id, platform::ui::Notify::Clicked, [this] {
                if (refreshing_) return;
                StartEditing();
                ShowCharacteristic();
            });
    return true;
}

bool CPP_AnalogInputSm::OnSetActive() {
    if (!CSetupPage::OnSetActive()) return false;
    if (firstShow_) {
        firstShow_ = false;
        ShowPicture(*this, IDC_AISM_INPUT_PICTURE, 1907);
        ReadOnce();
        for (int i = 0; i < 4; ++i) {
            SetPair(kPairs[i][0], Conversion(i).Value() != 0);
            ShowPairStatus(i);
        }
        bool all = true;
        for (int i = 0; i < 4; ++i) all &= Conversion(i).IsValid();
        if (all) ShowCharacteristic();
        Refresh();
    }
    StartGroup();
    if (!HasTimer(kRefreshTimer)) SetTimer(kRefreshTimer, kRefreshMs);
    return true;
}

bool CPP_AnalogInputSm::OnKillActive() {
    if (!CSetupPage::OnKillActive()) return false;
    KillTimer(kRefreshTimer);
    StopGroup();
    return true;
}

void CPP_AnalogInputSm::OnDestroy() {
    KillTimer(kRefreshTimer);
    StopGroup();
    CSetupPage::OnDestroy();
}

void CPP_AnalogInputSm::ReadOnce() {
    std::vector<ReadSlot> slots;
    std::vector<drive::CParamDw*> cells;
    if (!Conversion(0).IsValid())
        for (int i = 0; i < 4; ++i) {
            slots.push_back({kConversionNames[i]});
            cells.push_back(&Conversion(i));
        }
    if (hasInput_)
        for (int i = 0; i < kCells; ++i) {
            slots.push_back({kCellNames[i]});
            cells.push_back(&cells_[static_cast<size_t>(i)]);
        }
    if (slots.empty()) return;
    ReadValues(slots);
    for (size_t i = 0; i < slots.size(); ++i) {
        const uint8_t status = drive::ReadStatus(slots[i].result);
        cells[i]->Set(status == drive::kCellValid ? slots[i].value : cells[i]->Value(), status);
    }
}

void CPP_AnalogInputSm::StartGroup() {
    if (group_ >= 0 || Drive().IsOffline()) return;
    std::vector<GroupCell> cells;
    if (hasInput_)
        for (int i = 0; i < kCells; ++i) cells.emplace_back(kCellNames[i], &cells_[static_cast<size_t>(i)]);
    for (int i = 0; i < 4; ++i) cells.emplace_back(kConversionNames[i], &Conversion(i));
    group_ = StartCellGroup(cells, kGroupCycleMs);
}

void CPP_AnalogInputSm::StopGroup() {
    StopCellGroup(group_);
}

void CPP_AnalogInputSm::OnTimer(unsigned id) {
    if (id == kRefreshTimer) {
        if (!Editing()) Refresh();
        return;
    }
    CSetupPage::OnTimer(id);
}

void CPP_AnalogInputSm::SetPair(int first, bool second) {
    int other = 0;
    for (const auto& pair : kPairs)
        if (pair[0] == first) other = pair[1];
    CheckItem(first, second ? 0 : 1);
    CheckItem(other, second ? 1 : 0);
}

void CPP_AnalogInputSm::ShowPairStatus(int pair) {
    // Radio buttons always show one choice: a setting the drive gave no value for is closed instead.
    const bool open = Conversion(pair).IsValid();
    for (int id : kPairs[pair]) EnableItem(id, open);
}

bool CPP_AnalogInputSm::PairOpen(int pair) const {
    return IsItemEnabled(kPairs[pair][0]);
}

void CPP_AnalogInputSm::ShowCharacteristic() {
    int settings[4];
    for (int i = 0; i < 4; ++i) settings[i] = IsItemChecked(kPairs[i][1]) == 1 ? 1 : 0;
    shownPicture_ = CharacteristicPicture(settings[0], settings[2], settings[1], settings[3]);
    ShowPicture(*this, IDC_AISM_CHARACTERISTIC, shownPicture_);
}

void CPP_AnalogInputSm::UpdateModeControls() {
    refresh_.UpdateControls(Drive(), *this, kRefreshIds);
}

void CPP_AnalogInputSm::Refresh() {
    if (!IsCreated()) return;
    refreshing_ = true;
    drive::CQd& qd = Drive();
    if (hostMode_ && hasInput_) refresh_.Show(qd, *this, 0, kRefreshIds);
    if (hasInput_) {
        for (auto [cell, id] : {std::pair{kValue, IDC_AISM_VALUE}, std::pair{kFiltered, IDC_AISM_FILTERED}}) {
            const auto reading = cells_[cell].Read();
            if (reading.status == drive::kCellValid)
                drive::ui::RefreshText(*this, id, Volts(static_cast<int32_t>(reading.value)));
        }
        const auto frequency = cells_[kFrequency].Read();
        if (frequency.status == drive::kCellNonexistent)
            drive::ui::RefreshText(*this, IDC_AISM_FREQUENCY, drive::kNonexistentText);
        else if (frequency.status == drive::kCellReadError)
            drive::ui::RefreshText(*this, IDC_AISM_FREQUENCY, drive::kReadErrorText);
        else if (frequency.status == drive::kCellValid)
            drive::ui::RefreshText(*this, IDC_AISM_FREQUENCY, std::to_string(frequency.value));
        auto* filter = ItemAs<wxComboBox>(IDC_AISM_FILTER_TYPE);
        const auto type = cells_[kFilterType].Read();
        if (filter != nullptr && !filter->HasFocus() && type.status != drive::kCellNotRead) {
            std::string title = "none";
            if (type.status == drive::kCellValid)
                if (const auto it = filters_.find(static_cast<uint16_t>(type.value)); it != filters_.end())
                    title = it->second;
            const int index = filter->FindString(wxString::FromUTF8(title), true);
            if (index != wxNOT_FOUND) {
                config::SetComboStatusText(filter, 0);
                if (filter->GetSelection() != index) filter->SetSelection(index);
            } else {
                // A value the description's list lacks: the empty entry, no choice made.
                config::SetComboStatusText(filter,
                                           type.status == drive::kCellValid ? 3 : (type.status == 1 ? 2 : 1));
            }
        }
        for (auto [cell, id] :
             {std::pair{kMaxLevel, IDC_AISM_REF_LEVEL}, std::pair{kZeroZone, IDC_AISM_ZERO_ZONE}}) {
            const auto reading = cells_[cell].Read();
            if (reading.status == drive::kCellValid)
                drive::ui::RefreshText(*this, id, Volts(reading.value));
            else if (reading.status == drive::kCellReadError)
                drive::ui::RefreshText(*this, id, drive::kReadErrorText);
            else if (reading.status == drive::kCellNonexistent)
                drive::ui::RefreshText(*this, id, drive::kNonexistentText);
        }
    }
    for (int i = 0; i < 4; ++i) {
        ShowPairStatus(i);
        const wxWindow* a = Item(kPairs[i][0]);
        const wxWindow* b = Item(kPairs[i][1]);
        if ((a != nullptr && a->HasFocus()) || (b != nullptr && b->HasFocus()) || !Conversion(i).IsValid())
            continue;
        const bool second = Conversion(i).Value() != 0;
        if ((IsItemChecked(kPairs[i][1]) == 1) != second || IsItemChecked(kPairs[i][0]) != (second ? 0 : 1)) {
            SetPair(kPairs[i][0], second);
            ShowCharacteristic();
        }
    }
    refreshing_ = false;
}

int CPP_AnalogInputSm::WriteHostSettings() {
    drive::CQd& qd = Drive();
    if (const std::string refusal = refresh_.Refusal(*this, kRefreshIds, ""); !refusal.empty()) {
        platform::Prompts().MessageBox(refusal, "Write", platform::MB_OK | platform::MB_ICONWARNING);
        return 1;
    }
    {
        const auto lock = qd.LockPeerState();
        foundation::CCommCOIQd& link = qd.PeerLink();
        link.m_pendingConfiguration.Root().Copy(&link.m_configuration.Root());
        if (refresh_.Store(*this, link.m_pendingConfiguration.Root(), 0, kRefreshIds) != 0) return 2;
    }
    return OfferHostConfiguration(qd, Wx());
}

int CPP_AnalogInputSm::WriteFromSheet() {
    drive::CQd& qd = Drive();
    // Typed numbers first: one that is none refuses the whole write.
    std::vector<drive::WriteField> fields;
    auto* filter = ItemAs<wxComboBox>(IDC_AISM_FILTER_TYPE);
    // A setting the drive gave no value for shows a choice of no meaning: skipped and named.
    static constexpr const char* kPairLabels[4] = {"VSettings", "VPolarity", "RSettings", "RPolarity"};
    const size_t pairsAt = fields.size();
    for (int i = 0; i < 4; ++i)
        fields.push_back({kPairLabels[i], drive::WriteFieldKind::Choice, "", PairOpen(i) ? 0 : -1, 0,
                          std::nullopt, std::nullopt});
    const size_t inputAt = fields.size();
    if (hasInput_) {
        fields.push_back({"VRefLevel (Vref)", drive::WriteFieldKind::Number, GetItemText(IDC_AISM_REF_LEVEL),
                          -1, 0, 0.0, 4294967.295});
        fields.push_back({"V0Zone (V0)", drive::WriteFieldKind::Number, GetItemText(IDC_AISM_ZERO_ZONE), -1,
                          0, 0.0, 4294967.295});
        int selected = filter != nullptr ? filter->GetSelection() : -1;
        if (selected >= static_cast<int>(filterValues_.size())) selected = -1;
        fields.push_back(
            {"Filter type", drive::WriteFieldKind::Choice,
             selected >= 0 ? filter->GetString(static_cast<unsigned>(selected)).utf8_string() : "", selected,
             0, std::nullopt, std::nullopt});
        fields.push_back({"Filter frequency", drive::WriteFieldKind::Number, GetItemText(IDC_AISM_FREQUENCY),
                          -1, 0, 0.0, 4294967295.0});
    }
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
    struct Slot {
        const char* name;
        uint32_t value;
        int32_t result;
        const char* error;
        drive::CParamDw* cell;
    };
    std::vector<Slot> slots;
    const int order[4] = {0, 2, 1, 3};  // VSettings, RSettings, VPolarity, RPolarity
    const char* errors[4] = {"Error writing AI0VSettings", "Error writing AI0VPolarity",
                             "Error writing AI0RSettings", "Error writing AI0RPolarity"};
    auto written = [&](size_t field) {
        return std::find(plan.write.begin(), plan.write.end(), field) != plan.write.end();
    };
    for (int i : order)
        if (written(pairsAt + static_cast<size_t>(i)))
            slots.push_back({kConversionNames[i], IsItemChecked(kPairs[i][1]) == 1 ? 1u : 0u, 0, errors[i],
                             &Conversion(i)});
    auto millivolts = [&](size_t field) {
        return static_cast<uint32_t>(std::llround(plan.values[inputAt + field] * 1000.0));
    };
    if (hasInput_) {
        if (written(inputAt + 0))
            slots.push_back(
                {"AI0VMaxLevel", millivolts(0), 0, "Error writing AI0VRefLevel", &cells_[kMaxLevel]});
        if (written(inputAt + 1))
            slots.push_back({"AI0V0Zona", millivolts(1), 0, "Error writing AI0VZona", &cells_[kZeroZone]});
        if (written(inputAt + 2))
            slots.push_back({"AI0TypeFilter",
                             filterValues_[static_cast<size_t>(fields[inputAt + 2].selection)], 0,
                             "Error writing AI0FilterType", &cells_[kFilterType]});
        if (written(inputAt + 3))
            slots.push_back({"AI0FreqFilter", static_cast<uint32_t>(std::llround(plan.values[inputAt + 3])),
                             0, "Error writing AI0FilterFrequency", &cells_[kFrequency]});
    }
    for (Slot& slot : slots) slot.result = drive::kReadNotExecuted;
    int code = 0;
    std::optional<drive::CDriveErrorReport> runFailure;
    // What the first refused slot left to tell, taken where the write ran.
    drive::ui::DriveFailure refused;
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        qd.ClearEngineGroup();
        for (Slot& slot : slots) qd.AddWriteToEngineGroup(slot.name, &slot.value, 4, &slot.result);
        code = qd.ExecuteEngineGroup();
        qd.ClearEngineGroup();
        if (code != 0)
            runFailure = qd.ComposeErrorReport("Error writing values!", drive::kSeverityError, code, "", "");
        for (const Slot& slot : slots)
            if (code == 0 && slot.result != 0) {
                refused = drive::ui::TakeDriveFailure(qd, slot.result);
                break;
            }
        return 0;
    });
    if (runFailure) {
        drive::ui::ReportDriveError(qd, *runFailure);
        return 1;
    }
    const Slot* firstFailure = nullptr;
    bool anyWritten = false;
    for (Slot& slot : slots) {
        if (slot.result == 0) {
            slot.cell->Set(slot.value, drive::kCellValid);
            anyWritten = true;
        } else if (firstFailure == nullptr) {
            firstFailure = &slot;
        }
    }
    if (anyWritten)
        if (CPS_DriveSetup* sheet = SetupSheet()) sheet->SetDataChanged();
    const std::string note = plan.SkippedNote(fields);
    if (firstFailure != nullptr) {
        drive::ui::ReportDriveError(qd, refused, firstFailure->error, drive::kSeverityWarning);
        return 1;
    }
    if (!note.empty())
        platform::Prompts().MessageBox(note, Title(), platform::MB_OK | platform::MB_ICONINFORMATION);
    LeaveModified();
    return 0;
}

void CPP_AnalogInputSm::LeaveModified() {
    EndEditing();
    if (!HasTimer(kRefreshTimer) && IsCreated() && Wx()->IsShown()) SetTimer(kRefreshTimer, kRefreshMs);
    Post(kDropFocusMessage);
    Refresh();
}

}  // namespace setup
