/*
 * Describes the loop settings page to the kit and fits it to the connected drive. Bindings and
 * Controls are static, since the page hands both to its base before the logic object exists.
 * OnInitDialog then asks the drive which cells it lacks, sets the slider ranges and binds the
 * handlers; OnShown does the first-time work, and OnValuesShown moves the sliders and fills the
 * bandwidth fields. DecideVisibility sets absent_, offlineAll_ and systemCommands_, which the
 * later steps rely on, so it has to run before them.
 */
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
    // Controls() counts up from here, one id for each call of text(). The twenty labels take
    // 0x52A0 to 0x52B3, so new fixed ids must stay out of that stretch.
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

// ShowBandwidths pairs these by position with inertia, encoder, resistance and inductance; a
// change of order here needs the same change there.
const std::vector<std::string> kEstimateInputs = {"Estimated_Inertia_IU", "EncoderIncrements", "Resistance",
                                                  "Inductance"};
// In the order position, velocity, current, the order of the fields in ShowBandwidths.
const std::vector<std::string> kDriveEstimates = {"PositionLoopBWEstimated", "SpeedLoopBWEstimated",
                                                  "CurrentLoopBWEstimated"};

// Turns a list of the drive description into the title and value pairs that a choice row takes, in
// the order DescriptionList gives them.
std::vector<std::pair<std::string, uint32_t>> SetupList(const foundation::CXmlNode* data, const char* name) {
    std::vector<std::pair<std::string, uint32_t>> out;
    for (const auto& [title, value] : DescriptionList(data, name))
        out.emplace_back(title, static_cast<uint32_t>(value));
    return out;
}

}  // namespace

// Builds the table that ties each control to a drive cell. The filter lists and the inertia scale
// are taken from the drive here, once, so the table keeps them for as long as the page exists.
std::vector<drive::ui::Binding> CLoopSettingsTuning::Bindings(drive::CQd& qd) {
    using drive::ui::CheckRow;
    using drive::ui::ChoiceRow;
    using drive::ui::NumberRow;
    using drive::ui::Quantity;
    const drive::ui::ChoiceList filters = SetupList(qd.DriveData(), "SpeedFilter");
    const drive::ui::ChoiceList degauss = SetupList(qd.DriveData(), "DegaussFilter");
    // Shown as the drive's value / 1000 with three decimals, never negative.
    const auto x1000 = [](int id, const char* cell, const char* name) {
        // A cell of 250 shows as 0.250. The sliders of the reduction factors count in the same
        // thousandths, so their position equals the cell's value.
        return NumberRow(id, cell).Scaled(0.001, 3).Limits(0, std::nullopt).Named(name);
    };
    const auto integer = [](int id, const char* cell, const char* name) {
        return NumberRow(id, cell).Named(name);
    };
    // A multiple of the motor's inertia in tenths, or g cm² in tens.
    const bool relative = qd.State().relativeInertia;
    // With relative inertia a cell of 15 shows as 1.5, otherwise as 150. The three boxes on
    // kCrossDecoupling share one word and own the bits 0x10, 0x08 and 0x01; the write merges them
    // by these masks, so the masks must not overlap.
    std::vector<drive::ui::Binding> rows = {
        integer(IDC_LS_KCP_Q, "KP_IQ", "KCp_Q"),
        integer(IDC_LS_KCP_D, "KP_ID", "KCp_D"),
        integer(IDC_LS_KCI_Q, "KI_IQ", "KCi_Q"),
        integer(IDC_LS_KCI_D, "KI_ID", "KCi_D"),
        integer(IDC_LS_KVP, "KP_High_Speed", "KVp"),
        integer(IDC_LS_KPP, "KP_High_Position", "KPp"),
        x1000(IDC_LS_KVFF, "KFF_Velocity", "KVff"),
        integer(IDC_LS_POS_SS, "KP_Low_Position", "Position stand still"),
        integer(IDC_LS_KVI, "KI_High_Speed", "KVi"),
        integer(IDC_LS_VEL_SS, "LowSpeedGain", "Velocity stand still"),
        NumberRow(IDC_LS_INERTIA, "Estimated_Inertia")
            .Scaled(relative ? 0.1 : 10.0, relative ? 1 : 0)
            .Limits(0, std::nullopt)
            .Named("Total estimated inertia"),
        CheckRow(IDC_LS_POS_SS_ENABLE, "Enable_Switch_KPP").Named("Position stand still enable"),
        CheckRow(IDC_LS_CLOSE_POS, "Enable_KPP").Named("Close position loop").Optional(),
        CheckRow(IDC_LS_VEL_SS_ENABLE, "Enable_Switch_KV").Named("Velocity stand still enable").Optional(),
        ChoiceRow(IDC_LS_F1_TYPE, "SpeedTypeFilter", filters).Named("V filter 1 type"),
        integer(IDC_LS_F1_FREQ, "SpeedFreqFilter", "V filter 1 frequency"),
        ChoiceRow(IDC_LS_F2_TYPE, "SpeedTypeFilter2", filters).Named("V filter 2 type"),
        integer(IDC_LS_F2_FREQ, "SpeedFreqFilter2", "V filter 2 frequency"),
        ChoiceRow(IDC_LS_F3_TYPE, "SpeedTypeFilter3", filters).Named("V filter 3 type"),
        integer(IDC_LS_F3_FREQ, "SpeedFreqFilter3", "V filter 3 frequency"),
        NumberRow(IDC_LS_DEADBAND, "PositionErrorDeadBand", Quantity::Position)
            .Label(IDC_LS_DEADBAND_LABEL)
            .Unit(IDC_LS_DEADBAND_UNIT)
            .Optional(),
        x1000(IDC_LS_KAFF, "KFF_Acceleration", "KAff").Hides({IDC_LS_KAFF_LABEL}).Optional(),
        CheckRow(IDC_LS_ACC_LIMIT, kAccelerationLimit).Named("Enable pseudo acceleration limit").Optional(),
        // The second batch.
        x1000(IDC_LS_REDUCTION, "Estimated_Inertia_Reduction", "Reduction factor"),
        integer(IDC_LS_KC_FREQ, "KC_FreqFilter", "C filter frequency"),
        ChoiceRow(IDC_LS_KC_TYPE, "KC_TypeFilter", filters).Named("C filter type"),
        x1000(IDC_LS_KCQ, "KCq_Reduction", "KC_Q reduction"),
        CheckRow(IDC_LS_KCQ_ENABLE, kCrossDecoupling, 0x10).Named("KC_Q reduction enable"),
        CheckRow(IDC_LS_PREDICTIVE, kCrossDecoupling, 0x08).Named("Enable predictive measure"),
        CheckRow(IDC_LS_EMF, kCrossDecoupling, 0x01).Named("Enable EMF compensation"),
        integer(IDC_LS_ATO, "ATONaturalFrequency", "Angle observer bandwidth"),
        integer(IDC_LS_SENSOR_FREQ, "SensorFreqFilter", "Sensor filter frequency"),
        ChoiceRow(IDC_LS_SENSOR_TYPE, "SensorTypeFilter", filters).Named("Sensor filter type"),
        integer(IDC_LS_KVD_FILTER, "FilterFactorSpeedD", "KVd filter frequency"),
        integer(IDC_LS_KVD, "SpeedGainKD", "KVd"),
        ChoiceRow(IDC_LS_DEGAUSS, "DegaussTypeFilter", degauss).Named("Field weakening"),
    };
    // Rows whose cell is in this list go to group 1 and the others keep their default group. A row
    // belongs to the second batch through its cell's name, not through its place in the table
    // above.
    const std::vector<std::string>& second = SecondBatchCells();
    for (drive::ui::Binding& row : rows)
        if (std::find(second.begin(), second.end(), row.variable) != second.end()) row.InGroup(1);
    // The cells of the bandwidths: the drive's own estimates, or what the page computes them from.
    for (const auto* list : {&kDriveEstimates, &kEstimateInputs})
        for (const std::string& cell : *list) rows.push_back(drive::ui::CellRow(cell).InGroup(1));
    // Kept out of kEstimateInputs because the estimate can do without it: ShowBandwidths gives up
    // when one of those cells has no valid value, but takes a missing period as 0.
    rows.push_back(drive::ui::CellRow("CurrentLoopPeriod").InGroup(1));
    return rows;
}

// Lays the page out in dialog units. Controls that depend on the drive start hidden or disabled,
// and DecideVisibility turns on those the drive has. Several helpers append to the same list, and
// the read-only fields are marked through its last entry, so the order of the calls matters.
std::vector<ControlSpec> CLoopSettingsTuning::Controls() {
    std::vector<ControlSpec> c;
    int label = IDC_LS_LABEL;
    const auto text = [&](const char* caption, int x, int y, int w = 62) {
        // The label is 8 high and starts 2 lower, which centres it beside a field 12 high.
        c.emplace_back(label++, ControlKind::Static, caption, 0, DluRect{x, y + 2, w, 8});
    };
    // Wide enough for "read error", the text of a value the drive did not give.
    const auto edit = [&](int id, int x, int y, int w = 42, unsigned extra = 0) {
        c.emplace_back(id, ControlKind::Edit, "", extra, DluRect{x, y, w, 12});
    };
    // A label and its field beside it; a column's labels as wide as its longest ("Angle observer
    // bandwidth:"), so that each shows whole and the fields line up.
    const auto field = [&](const char* caption, int id, int x, int y, int labelWidth = 62) {
        text(caption, x, y, labelWidth);
        // The field goes in after its label, so c.back() is the field once this helper returns.
        edit(id, x + labelWidth + 2, y);
    };
    const auto check = [&](int id, const char* caption, int x, int y, int w = 120, unsigned extra = 0) {
        c.emplace_back(id, ControlKind::Check, caption, extra, DluRect{x, y, w, 10});
    };
    const auto group = [&](int id, const char* caption, int x, int y, int w, int h) {
        c.emplace_back(id, ControlKind::GroupBox, caption, 0, DluRect{x, y, w, h});
    };
    // As wide as the filters' longest kind ("Low pass 1st order").
    const auto combo = [&](int id, int x, int y, int w = 100, unsigned extra = 0) {
        c.emplace_back(id, ControlKind::Combo, "", st::DropList | extra, DluRect{x, y, w, 80});
    };
    const auto slider = [&](int id, int x, int y, int w = 110) {
        c.emplace_back(id, ControlKind::Slider, "", 0, DluRect{x, y, w, 12});
    };
    // Position loop.
    group(IDC_LS_G_POSITION, "Position loop", 4, 2, 180, 150);
    // The label width also places the fields: KPp's label starts at 10 and is 74 wide, so its
    // field starts at 10 + 74 + 2 = 86, as do the others of this column.
    constexpr int kPositionLabels = 74;
    field("KPp:", IDC_LS_KPP, 10, 14, kPositionLabels);
    field("KVff:", IDC_LS_KVFF, 10, 28, kPositionLabels);
    check(IDC_LS_CLOSE_POS, "Close position loop", 10, 42);
    group(IDC_LS_G_POS_SS, "Position stand still", 8, 54, 172, 44);
    check(IDC_LS_POS_SS_ENABLE, "Enable", 12, 64, 50);
    text("Stability/Stiffness:", 12, 78, 62);
    slider(IDC_LS_POS_SS_SLIDER, 74, 76, 60);
    edit(IDC_LS_POS_SS, 136, 76);
    // Not made with text(), because DecideVisibility shows and hides this label and needs an id of
    // its own for it.
    c.emplace_back(IDC_LS_DEADBAND_LABEL, ControlKind::Static, "Position error dead band:", st::Hidden,
                   DluRect{10, 104, 90, 8});
    edit(IDC_LS_DEADBAND, 102, 102, 42, st::Hidden);
    c.emplace_back(IDC_LS_DEADBAND_UNIT, ControlKind::Static, "", st::Hidden, DluRect{146, 104, 34, 8});
    field("Estimated bandwidth:", IDC_LS_BW_POS, 10, 120, kPositionLabels);
    // Marks the bandwidth field just added as read-only; a control inserted between the two lines
    // would get the style instead.
    c.back().style |= st::ReadOnly;
    // Velocity loop.
    group(IDC_LS_G_VELOCITY, "Velocity loop", 188, 2, 190, 150);
    constexpr int kVelocityLabels = 90;
    field("KVp:", IDC_LS_KVP, 194, 14, kVelocityLabels);
    field("KVi:", IDC_LS_KVI, 194, 28, kVelocityLabels);
    field("KVd:", IDC_LS_KVD, 194, 42, kVelocityLabels);
    field("KVd filter frequency:", IDC_LS_KVD_FILTER, 194, 56, kVelocityLabels);
    check(IDC_LS_ACC_LIMIT, "Enable pseudo acceleration limit", 194, 70, 150, st::Hidden);
    // The label and field of KAff are added by hand, since both start hidden and the label needs a
    // fixed id.
    c.emplace_back(IDC_LS_KAFF_LABEL, ControlKind::Static, "KAff:", st::Hidden,
                   DluRect{194, 84, kVelocityLabels, 8});
    // 194 + 90 + 2 = 286, the same place that field() gives the other fields of this column.
    edit(IDC_LS_KAFF, 194 + kVelocityLabels + 2, 82, 42, st::Hidden);
    group(IDC_LS_G_VEL_SS, "Velocity stand still", 192, 96, 182, 30);
    check(IDC_LS_VEL_SS_ENABLE, "Enable", 196, 108, 40, st::Hidden);
    slider(IDC_LS_VEL_SS_SLIDER, 238, 106, 70);
    edit(IDC_LS_VEL_SS, 312, 106);
    field("Angle observer bandwidth:", IDC_LS_ATO, 194, 128, kVelocityLabels);
    field("Estimated bandwidth:", IDC_LS_BW_VEL, 194, 140, kVelocityLabels);
    c.back().style |= st::ReadOnly;
    // The velocity filters.
    group(IDC_LS_G_FILTERS, "V filters", 4, 156, 374, 72);
    text("1:", 10, 168, 12);
    combo(IDC_LS_F1_TYPE, 24, 168);
    edit(IDC_LS_F1_FREQ, 128, 168);
    // The second and third filters start disabled, label included, and are enabled only for a
    // drive that has their type cell.
    c.emplace_back(IDC_LS_F2_LABEL, ControlKind::Static, "2:", st::Disabled, DluRect{10, 184, 12, 8});
    combo(IDC_LS_F2_TYPE, 24, 184, 100, st::Disabled);
    edit(IDC_LS_F2_FREQ, 128, 184, 42, st::Disabled);
    c.emplace_back(IDC_LS_F3_LABEL, ControlKind::Static, "3:", st::Disabled, DluRect{10, 200, 12, 8});
    combo(IDC_LS_F3_TYPE, 24, 200, 100, st::Disabled);
    edit(IDC_LS_F3_FREQ, 128, 200, 42, st::Disabled);
    text("Sensor:", 194, 168, 30);
    combo(IDC_LS_SENSOR_TYPE, 226, 168);
    edit(IDC_LS_SENSOR_FREQ, 330, 168);
    // Current loop.
    group(IDC_LS_G_CURRENT, "Current loop", 382, 2, 200, 226);
    constexpr int kCurrentLabels = 74;
    field("KCp_Q:", IDC_LS_KCP_Q, 388, 14, kCurrentLabels);
    field("KCi_Q:", IDC_LS_KCI_Q, 388, 28, kCurrentLabels);
    field("KCp_D:", IDC_LS_KCP_D, 388, 42, kCurrentLabels);
    field("KCi_D:", IDC_LS_KCI_D, 388, 56, kCurrentLabels);
    text("C filter:", 388, 70, 30);
    combo(IDC_LS_KC_TYPE, 420, 70);
    edit(IDC_LS_KC_FREQ, 524, 70);
    group(IDC_LS_G_KCQ, "KC_Q reduction", 386, 86, 192, 30);
    check(IDC_LS_KCQ_ENABLE, "Enable", 390, 98, 40);
    slider(IDC_LS_KCQ_SLIDER, 432, 96, 80);
    edit(IDC_LS_KCQ, 516, 96);
    check(IDC_LS_PREDICTIVE, "Enable predictive measure", 388, 120, 150);
    check(IDC_LS_EMF, "Enable EMF compensation", 388, 132, 150);
    field("Estimated bandwidth:", IDC_LS_BW_CUR, 388, 146, kCurrentLabels);
    c.back().style |= st::ReadOnly;
    // Inertia and field weakening.
    group(IDC_LS_G_INERTIA, "Total estimated inertia", 4, 232, 374, 46);
    edit(IDC_LS_INERTIA, 10, 244, 50);
    // Left empty here, because the unit depends on the drive; OnInitDialog fills it in.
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
    // Added without button(), which sets no style: this one starts hidden until the drive is known
    // to have a way to load.
    c.emplace_back(IDC_LS_LOAD_EEPROM, ControlKind::Button, "Load loops parameters from permanent memory",
                   st::Hidden, DluRect{388, 258, 188, 14});
    button(IDC_LS_END_TUNING, "End actual tuning command", 388, 276, 188);
    button(IDC_LS_TUNING, "Tuning", 388, 294, 188);
    return c;
}

// Only keeps the two references, so the drive object and the page must outlive this object. The
// host comes later through SetHost and may be null, which is why each use of it is checked.
CLoopSettingsTuning::CLoopSettingsTuning(drive::CQd& qd, drive::ui::DrivePage& page) : qd_(qd), page_(page) {}

CLoopSettingsTuning::~CLoopSettingsTuning() = default;

// Knows only the cells that DecideVisibility found missing. Before that call, offline, and for a
// name that was not asked about, the answer is true, so callers that need a live drive must check
// for that as well.
bool CLoopSettingsTuning::Present(const std::string& cell) const {
    return absent_.count(cell) == 0;
}

// Gives nothing when the table has no row for the cell, when the page counts the row as not
// present, or when its last reading is not valid. The caller decides whether that means 0 or no
// result.
std::optional<uint32_t> CLoopSettingsTuning::ValidValue(const std::string& cell) const {
    const std::optional<size_t> row = page_.RowOf(cell);
    if (!row || !page_.Present(*row)) return std::nullopt;
    const engine::CCellHolder::Reading reading = page_.Reading(*row);
    if (reading.status != drive::kCellValid) return std::nullopt;
    return reading.value;
}

// ShowBandwidths passes this on as hasPeriod, which selects the estimate that uses the drive's
// current loop period instead of fixed constants.
bool CLoopSettingsTuning::CurrentLoopPeriodFlag() const {
    return qd_.Identity().currentLoopPeriod || (qd_.State().group17812 && !qd_.Identity().motorKind3);
}

// Group 12 is excluded in both cases, even when motorKind3 is set.
bool CLoopSettingsTuning::OpenLoopCurrentFlag() const {
    return (qd_.State().group236 || qd_.Identity().motorKind3) && qd_.State().group != 12;
}

// The offline test is needed because Present() answers true for everything offline. The write
// sequence asks this first and then checks each open-loop cell by itself.
bool CLoopSettingsTuning::WritesOpenLoopGains() const {
    return OpenLoopCurrentFlag() && !offlineAll_;
}

// Called after a write in which at least one value was accepted; without a host there is no one to
// tell.
void CLoopSettingsTuning::DataWritten() {
    if (host_ != nullptr) host_->SetDataChanged();
}

// ---------------------------------------------------------------- initialisation

void CLoopSettingsTuning::OnInitDialog() {
    // Has to come first: it fills the set of missing cells that Present() answers from.
    DecideVisibility();
    const foundation::CXmlNode* data = qd_.DriveData();
    const foundation::CXmlNode* loop =
        data != nullptr ? data->FindNode("DRIVE_SETUP\\LOOP_SETTINGS_TUNING\\POSITION_LOOP") : nullptr;
    // A missing description, node or attribute all lead to 500.
    positionStandStillMax_ = loop != nullptr ? loop->GetAttributeInt("StandStillMaxValue", 500) : 500;
    // A negative maximum would give the slider a reversed range and break std::clamp in
    // OnPositionStandStillEdit, which needs its upper bound to be at least 0.
    if (positionStandStillMax_ < 0) positionStandStillMax_ = 500;
    if (auto* s = page_.ItemAs<wxSlider>(IDC_LS_POS_SS_SLIDER)) s->SetRange(0, positionStandStillMax_);
    // Thousandths, so the full range stands for 0.000 to 1.000.
    for (int id : {IDC_LS_REDUCTION_SLIDER, IDC_LS_KCQ_SLIDER})
        if (auto* s = page_.ItemAs<wxSlider>(id)) s->SetRange(0, 1000);
    // A starting range only; UpdateVelocityStandStillRange replaces it with 0 to KVp once values
    // are shown.
    if (auto* s = page_.ItemAs<wxSlider>(IDC_LS_VEL_SS_SLIDER)) s->SetRange(0, 500);
    // The relative inertia is a multiple of the motor's, the absolute one in g cm².
    page_.SetItemText(IDC_LS_INERTIA_UNIT, qd_.State().relativeInertia ? "x motor inertia" : "g cm\xC2\xB2");
    // Bound last, so that no handler runs before the maximum and the slider ranges it uses are
    // set.
    BindCoupledControls();
}

// Asks the drive about each cell the page uses and shows or enables the controls to match. The set
// is cleared first, so a second call starts from nothing and does not keep cells of an earlier
// answer.
void CLoopSettingsTuning::DecideVisibility() {
    absent_.clear();
    // Kept as the state at this moment; later decisions use this copy, so they agree with the set
    // of missing cells gathered below.
    offlineAll_ = qd_.IsOffline();
    std::vector<std::string> cells;
    for (const drive::ui::Binding& row : page_.Bindings()) cells.push_back(row.variable);
    // These cells have no row in the table but are asked for through Present(), so they are added
    // to the query by hand.
    cells.insert(cells.end(), {"KP_I_open", "KI_I_open", "GestEEprom", "SystemManagerCommand"});
    // Offline nothing is asked and nothing counts as missing, so the page shows the controls of
    // all cells. Online only a "not found" answer marks a cell as missing; a cell that fails in
    // another way still counts as present.
    if (!offlineAll_) {
        for (const std::string& cell : cells)
            if (qd_.GetCellInfo(cell, nullptr, nullptr, nullptr) == engine::engine_code::kCellNotFound)
                absent_.insert(cell);
    }
    // Offline Present() is true for this cell too, so without the second test the page would take
    // the drive to have a system manager.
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
    }
    // Only ever enables: these controls were created disabled and simply stay so when the cell is
    // missing.
    if (Present("SpeedTypeFilter3")) enable({IDC_LS_F3_LABEL, IDC_LS_F3_TYPE, IDC_LS_F3_FREQ}, true);
    show({IDC_LS_DEADBAND, IDC_LS_DEADBAND_LABEL, IDC_LS_DEADBAND_UNIT}, Present("PositionErrorDeadBand"));
    show({IDC_LS_ACC_LIMIT}, Present(kAccelerationLimit));
    show({IDC_LS_KAFF, IDC_LS_KAFF_LABEL}, Present("KFF_Acceleration"));
    show({IDC_LS_VEL_SS_ENABLE}, Present("Enable_Switch_KV"));
    // Either way of loading is enough, matching the two branches of LoadFromPermanentMemory.
    show({IDC_LS_LOAD_EEPROM}, systemCommands_ || Present("GestEEprom"));
    enable({IDC_LS_REDUCTION, IDC_LS_REDUCTION_SLIDER}, Present("Estimated_Inertia_Reduction"));
    // The frequency cell speaks for the filter's type as well; the sensor filter below is treated
    // the same way.
    enable({IDC_LS_KC_TYPE, IDC_LS_KC_FREQ}, Present("KC_FreqFilter"));
    // The enable box is a bit of the kCrossDecoupling word, but it follows the reduction's own
    // cell, since it has no use without that value.
    enable({IDC_LS_KCQ, IDC_LS_KCQ_ENABLE, IDC_LS_KCQ_SLIDER}, Present("KCq_Reduction"));
    enable({IDC_LS_PREDICTIVE, IDC_LS_EMF}, Present(kCrossDecoupling));
    enable({IDC_LS_ATO}, Present("ATONaturalFrequency"));
    enable({IDC_LS_SENSOR_TYPE, IDC_LS_SENSOR_FREQ}, Present("SensorFreqFilter"));
    enable({IDC_LS_KVD}, Present("SpeedGainKD"));
}

// ---------------------------------------------------------------- show and refresh

void CLoopSettingsTuning::OnShown() {
    // The first-time work runs once, however often the page is shown again. The flag is cleared
    // before the call, so a show raised from within FirstShow would not start it a second time.
    if (firstShow_) {
        firstShow_ = false;
        FirstShow();
    }
}

void CLoopSettingsTuning::FirstShow() {
    // In the oscilloscope's own sheet the button that opens the tuning sheet is taken away.
    if (host_ != nullptr && host_->IsOscilloscopeSheet()) page_.ShowItem(IDC_LS_TUNING, false);
    // UpdateCommandButtons returns early offline, so these buttons stay disabled after this.
    if (qd_.IsOffline())
        for (int id :
             {IDC_LS_RECALC_ALL, IDC_LS_TUNING, IDC_LS_RECALC_POS, IDC_LS_RECALC_VEL, IDC_LS_RECALC_CUR})
            page_.EnableItem(id, false);
    // Sets the sliders and bandwidths at once, without waiting for the next refresh.
    OnValuesShown();
}

// One list with two uses: Bindings puts these cells in read group 1, and the page's write sequence
// starts its second exchange at the first of them. A cell added here moves in both. The list is
// built on the first call and lives until the program ends, so the reference stays valid.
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

void CLoopSettingsTuning::OnValuesShown() {
    // During an edit the fields hold the user's text and the sliders already follow it through
    // their handlers, so a refresh leaves them alone.
    if (!page_.Editing()) {
        // The sliders follow the fields the kit filled.
        OnPositionStandStillEdit();
        // With false the field keeps the drive's value: for KVp 200 and a stand-still value of 300
        // the slider stops at 200 and the field still reads 300.
        UpdateVelocityStandStillRange(false);
        OnScaledEdit(IDC_LS_REDUCTION, IDC_LS_REDUCTION_SLIDER);
        OnScaledEdit(IDC_LS_KCQ, IDC_LS_KCQ_SLIDER);
    }
    // Runs during an edit too, because the estimates come from the page's readings and not from
    // the text being typed.
    ShowBandwidths();
}

// Fills the three read-only fields from the drive's own estimates if it has them, else from
// EstimateLoopBandwidths. A field whose source has no valid value yet keeps the text it had.
void CLoopSettingsTuning::ShowBandwidths() {
    const int fields[3] = {IDC_LS_BW_POS, IDC_LS_BW_VEL, IDC_LS_BW_CUR};
    const auto show = [this](int id, const std::string& text) {
        // Writes only a changed text, so a refresh that brings the same number does not touch the
        // field.
        if (page_.GetItemText(id) != text) page_.SetItemText(id, text);
    };
    // The position estimate stands for all three. The offline test is needed because Present() is
    // true offline, where the page is to compute the values itself.
    if (Present("PositionLoopBWEstimated") && !offlineAll_) {
        for (size_t i = 0; i < 3; ++i)
            if (const std::optional<uint32_t> value = ValidValue(kDriveEstimates[i]))
                show(fields[i], std::to_string(*value));
        return;
    }
    LoopBandwidthInputs in;
    // Same order as kEstimateInputs, since the loop below matches the two by index.
    uint32_t* inputs[4] = {&in.inertia, &in.encoder, &in.resistance, &in.inductance};
    for (size_t i = 0; i < kEstimateInputs.size(); ++i) {
        const std::optional<uint32_t> value = ValidValue(kEstimateInputs[i]);
        // One motor or drive quantity without a valid value ends the whole estimate, and the
        // fields stay as they are.
        if (!value) return;
        *inputs[i] = *value;
    }
    // An unreadable gain counts as 0 instead of ending the estimate: with an inertia above 0 and
    // no KVp, velocity and position both come out as 0.
    in.velocityGain = ValidValue("KP_High_Speed").value_or(0);
    in.positionGain = ValidValue("KP_High_Position").value_or(0);
    in.currentGain = ValidValue("KP_IQ").value_or(0);
    in.currentIntegral = ValidValue("KI_IQ").value_or(0);
    in.hasPeriod = CurrentLoopPeriodFlag();
    // If the flag is set and the period has no valid value, the 0 leaves the current loop without
    // an estimate, and its field shows the dash while the other two are still computed.
    in.period = ValidValue("CurrentLoopPeriod").value_or(0);
    const LoopBandwidths out = EstimateLoopBandwidths(in);
    // Put in the order of fields[], which differs from nothing but the struct's own order:
    // position, velocity, current.
    const std::optional<uint32_t> values[3] = {out.position, out.velocity, out.current};
    for (size_t i = 0; i < 3; ++i)
        show(fields[i], values[i] ? std::to_string(*values[i]) : NoBandwidthText());
}

}  // namespace scope
