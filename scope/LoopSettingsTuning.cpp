#include "scope/LoopSettingsTuning.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <wx/combobox.h>
#include <wx/slider.h>

#include "drive/NumberText.h"
#include "drive/ParamCell.h"
#include "drive/Qd.h"
#include "drive/QdHost.h"
#include "drive/SystemManager.h"
#include "drive/UnitConversion.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/DrivePage.h"
#include "engine/EngineCodes.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/ui/PropertySheet.h"
#include "scope/DescriptionLists.h"
#include "scope/LoopBandwidth.h"
#include "scope/TuningHost.h"
#include "scope/TuningMoveGuard.h"

namespace scope {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DluRect;
using platform::ui::Notify;

namespace {

namespace st = platform::ui::style;

// Labels and groups (no behaviour of their own).
enum : int {
    IDC_LS_G_POSITION = 0x5280,
    IDC_LS_G_POS_SS,
    IDC_LS_G_VELOCITY,
    IDC_LS_G_VEL_SS,
    IDC_LS_G_FILTERS,
    IDC_LS_G_CURRENT,
    IDC_LS_G_KCQ,
    IDC_LS_G_INERTIA,
    IDC_LS_G_COMMANDS,
    IDC_LS_LABEL = 0x52A0,  // and on: the plain labels
};

constexpr const char* kAccelerationLimit = "EnableAccelerationLimit";

// The cells read when the page first shows, in the two batches (the bandwidth cells of batch two
// are chosen by what the drive has).
const std::vector<std::string> kBatchOne = {"KP_IQ",
                                            "KI_IQ",
                                            "KP_ID",
                                            "KI_ID",
                                            "KP_High_Speed",
                                            "KI_High_Speed",
                                            "KP_High_Position",
                                            "KP_Low_Position",
                                            "LowSpeedGain",
                                            "KFF_Velocity",
                                            "SpeedTypeFilter",
                                            "SpeedFreqFilter",
                                            "Enable_Switch_KPP",
                                            "Enable_KPP",
                                            "SpeedTypeFilter2",
                                            "SpeedFreqFilter2",
                                            "SpeedTypeFilter3",
                                            "SpeedFreqFilter3",
                                            "PositionErrorDeadBand",
                                            "KFF_Acceleration",
                                            "Enable_Switch_KV",
                                            kAccelerationLimit,
                                            "Estimated_Inertia"};

const std::vector<std::string> kEstimateInputs = {"Estimated_Inertia_IU", "EncoderIncrements", "Resistance",
                                                  "Inductance"};
const std::vector<std::string> kDriveEstimates = {"PositionLoopBWEstimated", "SpeedLoopBWEstimated",
                                                  "CurrentLoopBWEstimated"};

std::vector<std::pair<std::string, uint32_t>> SetupList(const foundation::CXmlNode* data, const char* name) {
    std::vector<std::pair<std::string, uint32_t>> out;
    for (const auto& [title, value] : DescriptionList(data, name))
        out.emplace_back(title, static_cast<uint32_t>(value));
    return out;
}

}  // namespace

std::string CLoopSettingsTuning::Format(const char* format, long long value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

const std::vector<CLoopSettingsTuning::Row>& CLoopSettingsTuning::Rows() {
    static const std::vector<Row> rows = {
        {IDC_LS_KCP_Q, "KP_IQ", Form::Integer},
        {IDC_LS_KCP_D, "KP_ID", Form::Integer},
        {IDC_LS_KCI_Q, "KI_IQ", Form::Integer},
        {IDC_LS_KCI_D, "KI_ID", Form::Integer},
        {IDC_LS_KVP, "KP_High_Speed", Form::Integer},
        {IDC_LS_KPP, "KP_High_Position", Form::Integer},
        {IDC_LS_KVFF, "KFF_Velocity", Form::X1000},
        {IDC_LS_POS_SS, "KP_Low_Position", Form::Integer},
        {IDC_LS_KVI, "KI_High_Speed", Form::Integer},
        {IDC_LS_VEL_SS, "LowSpeedGain", Form::Integer},
        {IDC_LS_INERTIA, "Estimated_Inertia", Form::Inertia},
        {IDC_LS_POS_SS_ENABLE, "Enable_Switch_KPP", Form::Check},
        {IDC_LS_CLOSE_POS, "Enable_KPP", Form::Check},
        {IDC_LS_VEL_SS_ENABLE, "Enable_Switch_KV", Form::Check},
        {IDC_LS_F1_TYPE, "SpeedTypeFilter", Form::SpeedFilter},
        {IDC_LS_F1_FREQ, "SpeedFreqFilter", Form::Integer},
        {IDC_LS_F2_TYPE, "SpeedTypeFilter2", Form::SpeedFilter},
        {IDC_LS_F2_FREQ, "SpeedFreqFilter2", Form::Integer},
        {IDC_LS_F3_TYPE, "SpeedTypeFilter3", Form::SpeedFilter},
        {IDC_LS_F3_FREQ, "SpeedFreqFilter3", Form::Integer},
        {IDC_LS_DEADBAND, "PositionErrorDeadBand", Form::DeadBand},
        {IDC_LS_KAFF, "KFF_Acceleration", Form::X1000},
        {IDC_LS_ACC_LIMIT, kAccelerationLimit, Form::Check},
        {IDC_LS_REDUCTION, "Estimated_Inertia_Reduction", Form::X1000},
        {IDC_LS_KC_FREQ, "KC_FreqFilter", Form::Integer},
        {IDC_LS_KC_TYPE, "KC_TypeFilter", Form::SpeedFilter},
        {IDC_LS_KCQ, "KCq_Reduction", Form::X1000},
        {IDC_LS_KCQ_ENABLE, kCrossDecoupling, Form::Bit, 0x10},
        {IDC_LS_PREDICTIVE, kCrossDecoupling, Form::Bit, 0x08},
        {IDC_LS_EMF, kCrossDecoupling, Form::Bit, 0x01},
        {IDC_LS_ATO, "ATONaturalFrequency", Form::Integer},
        {IDC_LS_SENSOR_FREQ, "SensorFreqFilter", Form::Integer},
        {IDC_LS_SENSOR_TYPE, "SensorTypeFilter", Form::SpeedFilter},
        {IDC_LS_KVD_FILTER, "FilterFactorSpeedD", Form::Integer},
        {IDC_LS_KVD, "SpeedGainKD", Form::Integer},
        {IDC_LS_DEGAUSS, "DegaussTypeFilter", Form::Degauss},
    };
    return rows;
}

std::vector<ControlSpec> CLoopSettingsTuning::Controls() {
    std::vector<ControlSpec> c;
    int label = IDC_LS_LABEL;
    const auto text = [&](const char* caption, int x, int y, int w = 62) {
        c.emplace_back(label++, ControlKind::Static, caption, 0, DluRect{x, y + 2, w, 8});
    };
    const auto edit = [&](int id, int x, int y, int w = 40, unsigned extra = 0) {
        c.emplace_back(id, ControlKind::Edit, "", extra, DluRect{x, y, w, 12});
    };
    const auto field = [&](const char* caption, int id, int x, int y) {
        text(caption, x, y);
        edit(id, x + 64, y);
    };
    const auto check = [&](int id, const char* caption, int x, int y, int w = 120, unsigned extra = 0) {
        c.emplace_back(id, ControlKind::Check, caption, extra, DluRect{x, y, w, 10});
    };
    const auto group = [&](int id, const char* caption, int x, int y, int w, int h) {
        c.emplace_back(id, ControlKind::GroupBox, caption, 0, DluRect{x, y, w, h});
    };
    const auto combo = [&](int id, int x, int y, int w = 70, unsigned extra = 0) {
        c.emplace_back(id, ControlKind::Combo, "", st::DropList | extra, DluRect{x, y, w, 80});
    };
    const auto slider = [&](int id, int x, int y, int w = 110) {
        c.emplace_back(id, ControlKind::Slider, "", 0, DluRect{x, y, w, 12});
    };
    // Position loop.
    group(IDC_LS_G_POSITION, "Position loop", 4, 2, 180, 150);
    field("KPp:", IDC_LS_KPP, 10, 14);
    field("KVff:", IDC_LS_KVFF, 10, 28);
    check(IDC_LS_CLOSE_POS, "Close position loop", 10, 42);
    group(IDC_LS_G_POS_SS, "Position stand still", 8, 54, 172, 44);
    check(IDC_LS_POS_SS_ENABLE, "Enable", 12, 64, 50);
    text("Stability/Stiffness:", 12, 78, 62);
    slider(IDC_LS_POS_SS_SLIDER, 74, 76, 60);
    edit(IDC_LS_POS_SS, 136, 76);
    c.emplace_back(IDC_LS_DEADBAND_LABEL, ControlKind::Static, "Position error dead band:", st::Hidden,
                   DluRect{10, 104, 90, 8});
    edit(IDC_LS_DEADBAND, 102, 102, 40, st::Hidden);
    c.emplace_back(IDC_LS_DEADBAND_UNIT, ControlKind::Static, "", st::Hidden, DluRect{146, 104, 34, 8});
    field("Estimated bandwidth:", IDC_LS_BW_POS, 10, 120);
    c.back().style |= st::ReadOnly;
    // Velocity loop.
    group(IDC_LS_G_VELOCITY, "Velocity loop", 188, 2, 190, 150);
    field("KVp:", IDC_LS_KVP, 194, 14);
    field("KVi:", IDC_LS_KVI, 194, 28);
    field("KVd:", IDC_LS_KVD, 194, 42);
    field("KVd filter frequency:", IDC_LS_KVD_FILTER, 194, 56);
    check(IDC_LS_ACC_LIMIT, "Enable pseudo acceleration limit", 194, 70, 150, st::Hidden);
    c.emplace_back(IDC_LS_KAFF_LABEL, ControlKind::Static, "KAff:", st::Hidden, DluRect{194, 84, 62, 8});
    edit(IDC_LS_KAFF, 258, 82, 40, st::Hidden);
    group(IDC_LS_G_VEL_SS, "Velocity stand still", 192, 96, 182, 30);
    check(IDC_LS_VEL_SS_ENABLE, "Enable", 196, 108, 40, st::Hidden);
    slider(IDC_LS_VEL_SS_SLIDER, 238, 106, 70);
    edit(IDC_LS_VEL_SS, 312, 106);
    field("Angle observer bandwidth:", IDC_LS_ATO, 194, 128);
    field("Estimated bandwidth:", IDC_LS_BW_VEL, 194, 140);
    c.back().style |= st::ReadOnly;
    // The velocity filters.
    group(IDC_LS_G_FILTERS, "V filters", 4, 156, 374, 72);
    text("1:", 10, 168, 12);
    combo(IDC_LS_F1_TYPE, 24, 168);
    edit(IDC_LS_F1_FREQ, 98, 168);
    c.emplace_back(IDC_LS_F2_LABEL, ControlKind::Static, "2:", st::Disabled, DluRect{10, 184, 12, 8});
    combo(IDC_LS_F2_TYPE, 24, 184, 70, st::Disabled);
    edit(IDC_LS_F2_FREQ, 98, 184, 40, st::Disabled);
    c.emplace_back(IDC_LS_F3_LABEL, ControlKind::Static, "3:", st::Disabled, DluRect{10, 200, 12, 8});
    combo(IDC_LS_F3_TYPE, 24, 200, 70, st::Disabled);
    edit(IDC_LS_F3_FREQ, 98, 200, 40, st::Disabled);
    text("Sensor:", 194, 168, 30);
    combo(IDC_LS_SENSOR_TYPE, 226, 168);
    edit(IDC_LS_SENSOR_FREQ, 300, 168);
    // Current loop.
    group(IDC_LS_G_CURRENT, "Current loop", 382, 2, 200, 226);
    field("KCp_Q:", IDC_LS_KCP_Q, 388, 14);
    field("KCi_Q:", IDC_LS_KCI_Q, 388, 28);
    field("KCp_D:", IDC_LS_KCP_D, 388, 42);
    field("KCi_D:", IDC_LS_KCI_D, 388, 56);
    text("C filter:", 388, 70, 30);
    combo(IDC_LS_KC_TYPE, 420, 70);
    edit(IDC_LS_KC_FREQ, 494, 70);
    group(IDC_LS_G_KCQ, "KC_Q reduction", 386, 86, 192, 30);
    check(IDC_LS_KCQ_ENABLE, "Enable", 390, 98, 40);
    slider(IDC_LS_KCQ_SLIDER, 432, 96, 80);
    edit(IDC_LS_KCQ, 516, 96);
    check(IDC_LS_PREDICTIVE, "Enable predictive measure", 388, 120, 150);
    check(IDC_LS_EMF, "Enable EMF compensation", 388, 132, 150);
    field("Estimated bandwidth:", IDC_LS_BW_CUR, 388, 146);
    c.back().style |= st::ReadOnly;
    // Inertia and field weakening.
    group(IDC_LS_G_INERTIA, "Total estimated inertia", 4, 232, 374, 46);
    edit(IDC_LS_INERTIA, 10, 244, 50);
    c.emplace_back(IDC_LS_INERTIA_UNIT, ControlKind::Static, "", 0, DluRect{64, 246, 60, 8});
    text("Reduction factor:", 130, 246, 60);
    slider(IDC_LS_REDUCTION_SLIDER, 192, 244, 80);
    edit(IDC_LS_REDUCTION, 276, 244);
    text("Field weakening:", 10, 262, 60);
    combo(IDC_LS_DEGAUSS, 74, 262, 90);
    // The drive's own work.
    group(IDC_LS_G_COMMANDS, "", 382, 232, 200, 92);
    const auto button = [&](int id, const char* caption, int x, int y, int w) {
        c.emplace_back(id, ControlKind::Button, caption, 0, DluRect{x, y, w, 14});
    };
    button(IDC_LS_RECALC_POS, "Recalculate", 4, 282, 60);
    button(IDC_LS_RECALC_VEL, "Recalculate", 68, 282, 60);
    button(IDC_LS_RECALC_CUR, "Recalculate", 132, 282, 60);
    button(IDC_LS_RECALC_ALL, "Recalculate all loops", 388, 240, 188);
    c.emplace_back(IDC_LS_LOAD_EEPROM, ControlKind::Button, "Load loops parameters from permanent memory",
                   st::Hidden, DluRect{388, 258, 188, 14});
    button(IDC_LS_END_TUNING, "End actual tuning command", 388, 276, 188);
    button(IDC_LS_TUNING, "Tuning", 388, 294, 188);
    return c;
}

CLoopSettingsTuning::CLoopSettingsTuning(drive::CQd& qd, platform::ui::PropertyPage& page)
    : qd_(qd), page_(page) {}

CLoopSettingsTuning::~CLoopSettingsTuning() = default;

bool CLoopSettingsTuning::Present(const std::string& cell) const {
    return absent_.count(cell) == 0;
}

uint32_t CLoopSettingsTuning::CellValue(const char* cell) const {
    const drive::CParamDw* found = qd_.CurrentSet().FindNamed(cell);
    return found != nullptr ? found->Value() : 0;
}

bool CLoopSettingsTuning::CellValid(const char* cell) const {
    const drive::CParamDw* found = qd_.CurrentSet().FindNamed(cell);
    return Present(cell) && found != nullptr && found->IsValid();
}

bool CLoopSettingsTuning::CurrentLoopPeriodFlag() const {
    return qd_.Identity().currentLoopPeriod || (qd_.State().group17812 && !qd_.Identity().motorKind3);
}

bool CLoopSettingsTuning::OpenLoopCurrentFlag() const {
    return (qd_.State().group236 || qd_.Identity().motorKind3) && qd_.State().group != 12;
}

// ---------------------------------------------------------------- initialisation

void CLoopSettingsTuning::OnInitDialog() {
    FillCombos();
    DecideVisibility();
    const foundation::CXmlNode* data = qd_.DriveData();
    const foundation::CXmlNode* loop =
        data != nullptr ? data->FindNode("DRIVE_SETUP\\LOOP_SETTINGS_TUNING\\POSITION_LOOP") : nullptr;
    positionStandStillMax_ = loop != nullptr ? loop->GetAttributeInt("StandStillMaxValue", 500) : 500;
    if (positionStandStillMax_ < 0) positionStandStillMax_ = 500;
    if (auto* s = page_.ItemAs<wxSlider>(IDC_LS_POS_SS_SLIDER)) s->SetRange(0, positionStandStillMax_);
    for (int id : {IDC_LS_REDUCTION_SLIDER, IDC_LS_KCQ_SLIDER})
        if (auto* s = page_.ItemAs<wxSlider>(id)) s->SetRange(0, 1000);
    if (auto* s = page_.ItemAs<wxSlider>(IDC_LS_VEL_SS_SLIDER)) s->SetRange(0, 500);
    // The relative inertia is a multiple of the motor's, the absolute one in g cm².
    page_.SetItemText(IDC_LS_INERTIA_UNIT, qd_.State().relativeInertia ? "x motor inertia" : "g cm\xC2\xB2");
    page_.SetItemText(IDC_LS_DEADBAND_UNIT, qd_.Units().SelectedLabel(drive::CUnitConversion::kPosition));
    BindChanges();
}

void CLoopSettingsTuning::FillCombos() {
    const auto fill = [this](const std::vector<std::pair<std::string, uint32_t>>& list,
                             std::initializer_list<int> ids, std::map<uint32_t, int>& index,
                             std::vector<uint32_t>& values) {
        for (int id : ids)
            if (auto* combo = page_.ItemAs<wxComboBox>(id)) combo->Clear();
        index.clear();
        values.clear();
        for (const auto& [title, value] : list) {
            for (int id : ids)
                if (auto* combo = page_.ItemAs<wxComboBox>(id)) combo->Append(wxString::FromUTF8(title));
            index.emplace(value, static_cast<int>(values.size()));
            values.push_back(value);
        }
    };
    fill(SetupList(qd_.DriveData(), "SpeedFilter"),
         {IDC_LS_F1_TYPE, IDC_LS_F2_TYPE, IDC_LS_F3_TYPE, IDC_LS_KC_TYPE, IDC_LS_SENSOR_TYPE},
         speedFilterIndex_, speedFilterValues_);
    fill(SetupList(qd_.DriveData(), "DegaussFilter"), {IDC_LS_DEGAUSS}, degaussIndex_, degaussValues_);
}

void CLoopSettingsTuning::DecideVisibility() {
    absent_.clear();
    offlineAll_ = qd_.IsOffline();
    std::vector<std::string> cells;
    for (const Row& row : Rows()) cells.emplace_back(row.cell);
    for (const auto* list : {&kEstimateInputs, &kDriveEstimates})
        cells.insert(cells.end(), list->begin(), list->end());
    cells.insert(cells.end(),
                 {"CurrentLoopPeriod", "KP_I_open", "KI_I_open", "GestEEprom", "SystemManagerCommand"});
    if (!offlineAll_) {
        for (const std::string& cell : cells)
            if (qd_.GetCellInfo(cell, nullptr, nullptr, nullptr) == engine::engine_code::kCellNotFound)
                absent_.insert(cell);
    }
    systemCommands_ = Present("SystemManagerCommand") && !offlineAll_;
    const auto enable = [this](std::initializer_list<int> ids, bool on) {
        for (int id : ids) page_.EnableItem(id, on);
    };
    const auto show = [this](std::initializer_list<int> ids, bool on) {
        for (int id : ids) page_.ShowItem(id, on);
    };
    if (Present("SpeedTypeFilter2")) {
        enable({IDC_LS_F2_LABEL, IDC_LS_F2_TYPE, IDC_LS_F2_FREQ}, true);
        show({IDC_LS_CLOSE_POS}, Present("Enable_KPP"));
        if (!Present("Enable_KPP")) qd_.CurrentSet().Named("Enable_KPP").Set(0, drive::kCellNonexistent);
    }
    if (Present("SpeedTypeFilter3")) enable({IDC_LS_F3_LABEL, IDC_LS_F3_TYPE, IDC_LS_F3_FREQ}, true);
    show({IDC_LS_DEADBAND, IDC_LS_DEADBAND_LABEL, IDC_LS_DEADBAND_UNIT}, Present("PositionErrorDeadBand"));
    show({IDC_LS_ACC_LIMIT}, Present(kAccelerationLimit));
    show({IDC_LS_KAFF, IDC_LS_KAFF_LABEL}, Present("KFF_Acceleration"));
    show({IDC_LS_VEL_SS_ENABLE}, Present("Enable_Switch_KV"));
    show({IDC_LS_LOAD_EEPROM}, systemCommands_ || Present("GestEEprom"));
    enable({IDC_LS_REDUCTION, IDC_LS_REDUCTION_SLIDER}, Present("Estimated_Inertia_Reduction"));
    enable({IDC_LS_KC_TYPE, IDC_LS_KC_FREQ}, Present("KC_FreqFilter"));
    enable({IDC_LS_KCQ, IDC_LS_KCQ_ENABLE, IDC_LS_KCQ_SLIDER}, Present("KCq_Reduction"));
    enable({IDC_LS_PREDICTIVE, IDC_LS_EMF}, Present(kCrossDecoupling));
    enable({IDC_LS_ATO}, Present("ATONaturalFrequency"));
    enable({IDC_LS_SENSOR_TYPE, IDC_LS_SENSOR_FREQ}, Present("SensorFreqFilter"));
    enable({IDC_LS_KVD}, Present("SpeedGainKD"));
}

// ---------------------------------------------------------------- show, hide, refresh

void CLoopSettingsTuning::OnShow() {
    if (firstShow_) {
        firstShow_ = false;
        FirstShow();
    }
    if (!modified_) StartRefresh();
}

void CLoopSettingsTuning::FirstShow() {
    if (host_ != nullptr && host_->IsOscilloscopeSheet()) page_.ShowItem(IDC_LS_TUNING, false);
    if (qd_.IsOffline())
        for (int id :
             {IDC_LS_RECALC_ALL, IDC_LS_TUNING, IDC_LS_RECALC_POS, IDC_LS_RECALC_VEL, IDC_LS_RECALC_CUR})
            page_.EnableItem(id, false);
    std::vector<std::string> one;
    for (const std::string& cell : kBatchOne)
        if (Present(cell)) one.push_back(cell);
    ReadBatch(one);
    std::vector<std::string> two;
    if (CurrentLoopPeriodFlag() && Present("CurrentLoopPeriod"))
        two.emplace_back("CurrentLoopPeriod");
    else
        qd_.CurrentSet().Named("CurrentLoopPeriod").Set(0, drive::kCellNonexistent);
    const bool driveEstimates = Present("PositionLoopBWEstimated");
    for (const std::string& cell : driveEstimates ? kDriveEstimates : kEstimateInputs)
        if (Present(cell)) two.push_back(cell);
    if (!driveEstimates) qd_.CurrentSet().Named("PositionLoopBWEstimated").Set(0, drive::kCellNonexistent);
    for (const std::string& cell : SecondBatchCells())
        if (Present(cell)) two.push_back(cell);
    ReadBatch(two);
    Refresh();
}

const std::vector<std::string>& CLoopSettingsTuning::SecondBatchCells() {
    static const std::vector<std::string> cells = {"Estimated_Inertia_Reduction",
                                                   "KC_FreqFilter",
                                                   "KC_TypeFilter",
                                                   "KCq_Reduction",
                                                   CLoopSettingsTuning::kCrossDecoupling,
                                                   "ATONaturalFrequency",
                                                   "SensorFreqFilter",
                                                   "SensorTypeFilter",
                                                   "FilterFactorSpeedD",
                                                   "SpeedGainKD",
                                                   "DegaussTypeFilter"};
    return cells;
}

void CLoopSettingsTuning::ReadBatch(const std::vector<std::string>& names) {
    if (names.empty() || qd_.IsOffline()) return;
    const std::vector<drive::ui::CellRead> reads = drive::ui::ReadCellsOnce(qd_, page_.Wx(), names);
    for (size_t i = 0; i < names.size() && i < reads.size(); ++i) {
        drive::CParamDw& cell = qd_.CurrentSet().Named(names[i]);
        // A failed read keeps the value the cache had; the status tells.
        cell.Set(reads[i].result == 0 ? reads[i].value : cell.Value(), drive::ReadStatus(reads[i].result));
    }
}

void CLoopSettingsTuning::OnHide() {
    StopRefresh();
}

void CLoopSettingsTuning::OnDestroy() {
    StopRefresh();
}

void CLoopSettingsTuning::StartRefresh() {
    if (!groupJoined_) {
        qd_.CreateTuningGroup(kUserBit);
        groupJoined_ = true;
    }
    if (!timerRunning_) timerRunning_ = page_.SetTimer(kRefreshTimer, kRefreshMs);
}

void CLoopSettingsTuning::StopRefresh() {
    if (timerRunning_) page_.KillTimer(kRefreshTimer);
    timerRunning_ = false;
    if (groupJoined_) qd_.ReleaseGroups(kUserBit);
    groupJoined_ = false;
}

bool CLoopSettingsTuning::OnTimer(unsigned id) {
    if (id != kRefreshTimer) return false;
    Refresh();
    return true;
}

std::optional<std::string> CLoopSettingsTuning::FormatRow(const Row& row) const {
    const uint32_t raw = CellValue(row.cell);
    switch (row.form) {
        case Form::Integer:
            return Format("%lld", static_cast<int32_t>(raw));
        case Form::X1000:
            return drive::DriveFormatFixed(static_cast<double>(raw) / 1000.0, 3);
        case Form::DeadBand: {
            std::string text;
            qd_.Units().ToUserUnits(drive::CUnitConversion::kPosition, raw, &text, true);
            return text;
        }
        case Form::Inertia:
            if (qd_.State().relativeInertia)
                return drive::DriveFormatFixed(static_cast<double>(raw) / 10.0, 1);
            return drive::DriveFormatFixed(static_cast<double>(raw) * 10.0, 0);
        default:
            return std::nullopt;
    }
}

void CLoopSettingsTuning::SelectByValue(int control, const std::map<uint32_t, int>& map, uint32_t value) {
    auto* combo = page_.ItemAs<wxComboBox>(control);
    if (combo == nullptr) return;
    const auto found = map.find(value);
    const int index = found != map.end() ? found->second : wxNOT_FOUND;
    if (combo->GetSelection() != index) combo->SetSelection(index);
}

void CLoopSettingsTuning::Refresh() {
    if (skipTicks_ > 0) {
        --skipTicks_;
        return;
    }
    editsLive_ = false;
    for (const Row& row : Rows()) {
        if (!CellValid(row.cell)) continue;
        const uint32_t raw = CellValue(row.cell);
        switch (row.form) {
            case Form::Check:
                if (page_.IsItemChecked(row.control) != (raw != 0 ? 1 : 0))
                    page_.CheckItem(row.control, raw != 0);
                break;
            case Form::Bit:
                if (page_.IsItemChecked(row.control) != ((raw & row.bit) != 0 ? 1 : 0))
                    page_.CheckItem(row.control, (raw & row.bit) != 0);
                break;
            case Form::SpeedFilter:
                SelectByValue(row.control, speedFilterIndex_, raw);
                break;
            case Form::Degauss:
                SelectByValue(row.control, degaussIndex_, raw);
                break;
            default:
                if (const std::optional<std::string> text = FormatRow(row)) {
                    if (drive::ui::RefreshText(page_, row.control, *text)) {
                        if (row.control == IDC_LS_KVP) UpdateVelocityStandStillRange();
                        if (row.control == IDC_LS_POS_SS) OnPositionStandStillEdit();
                        if (row.control == IDC_LS_VEL_SS) OnVelocityStandStillEdit();
                        if (row.control == IDC_LS_REDUCTION)
                            OnScaledEdit(IDC_LS_REDUCTION, IDC_LS_REDUCTION_SLIDER);
                        if (row.control == IDC_LS_KCQ) OnScaledEdit(IDC_LS_KCQ, IDC_LS_KCQ_SLIDER);
                    }
                }
                break;
        }
    }
    ShowBandwidths();
    editsLive_ = true;
}

void CLoopSettingsTuning::ShowBandwidths() {
    const int fields[3] = {IDC_LS_BW_POS, IDC_LS_BW_VEL, IDC_LS_BW_CUR};
    if (Present("PositionLoopBWEstimated") && CellValid("PositionLoopBWEstimated")) {
        for (size_t i = 0; i < 3; ++i)
            if (CellValid(kDriveEstimates[i].c_str()))
                page_.SetItemText(fields[i], Format("%llu", CellValue(kDriveEstimates[i].c_str())));
        return;
    }
    for (const std::string& cell : kEstimateInputs)
        if (!CellValid(cell.c_str())) return;
    LoopBandwidthInputs in;
    in.inertia = CellValue("Estimated_Inertia_IU");
    in.encoder = CellValue("EncoderIncrements");
    in.resistance = CellValue("Resistance");
    in.inductance = CellValue("Inductance");
    in.velocityGain = CellValue("KP_High_Speed");
    in.positionGain = CellValue("KP_High_Position");
    in.currentGain = CellValue("KP_IQ");
    in.currentIntegral = CellValue("KI_IQ");
    in.hasPeriod = CurrentLoopPeriodFlag();
    in.period = CellValue("CurrentLoopPeriod");
    const LoopBandwidths out = EstimateLoopBandwidths(in);
    const std::optional<uint32_t> values[3] = {out.position, out.velocity, out.current};
    for (size_t i = 0; i < 3; ++i)
        page_.SetItemText(fields[i], values[i] ? Format("%llu", *values[i]) : NoBandwidthText());
}

}  // namespace scope
