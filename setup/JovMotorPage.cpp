/*
 * Shows the motor stored in an integrated drive and lets the user pick another from the motor
 * database. The database's attribute descriptions become variables, each with a raw value and a
 * validity flag, filled either from the drive (TakeDriveValues, Refresh) or from a chosen motor
 * (LoadMotorValues); ShowMotorData turns them into text. While clean_ is true the page follows the
 * drive. A choice clears it, and the chosen motor's data then stay on the page until
 * SetModified(false) ends the edit and reads the drive again. motors_ goes with the entries of the
 * list, and updating_ keeps the page's own changes from passing for the user's.
 */
#include "setup/JovMotorPage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include <wx/window.h>

#include "config/MotorContextDlg.h"
#include "controls/ComboBoxSearch.h"
#include "drive/Guid.h"
#include "drive/MotorDatabase.h"
#include "drive/NumberText.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "foundation/XmlAttribute.h"
#include "foundation/XmlNode.h"
#include "platform/StringHelpers.h"
#include "setup/DriveSetupSheet.h"
#include "setup/MotorPageHelpers.h"
#include "setup/MotorValues.h"

namespace setup {

using platform::ui::ControlKind;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace st = platform::ui::style;

namespace {

using Ids = std::initializer_list<int>;

// Ids of the controls this file alone needs. They count on from 3700 to 3718, so an entry put in
// the middle renumbers those after it.
enum : int {
    IDC_J_MOTOR_GROUP = 3700,
    IDC_J_MOTOR_LABEL,
    // A hidden text that only marks where OnInitDialog puts the searchable list.
    IDC_J_MOTOR_PLACE,
    IDC_J_MODEL_LABEL,
    IDC_J_MANUFACTURER_LABEL,
    IDC_J_TEMPERATURE_GROUP,
    IDC_J_FEEDBACK_GROUP,
    IDC_J_POWER_GROUP,
    IDC_J_POWER_RATED_LABEL,
    IDC_J_POWER_RATED_UNIT,
    IDC_J_POWER_MAX_LABEL,
    IDC_J_POWER_MAX_UNIT,
    IDC_J_POWER_VOLTAGE_LABEL,
    IDC_J_POWER_VOLTAGE_UNIT,
    IDC_J_APPLIED_GROUP,
    IDC_J_APPLIED_RATED_LABEL,
    IDC_J_APPLIED_RATED_UNIT,
    IDC_J_APPLIED_MAX_LABEL,
    IDC_J_APPLIED_MAX_UNIT,
};

// The value rows of the motor: variable, label, value, unit (0: none), the label's first text.
struct MotorRow {
    const char* variable;
    int label, value, unit;
    // Shown until ShowMotorValue finds a title in the database's description, which may differ for
    // linear motors.
    const char* title;
};
// Rows are laid out in this order, 15 units apart from y = 70. The pole pitch is last, at 235, so
// that hiding it for rotary motors leaves no gap.
constexpr MotorRow kMotorRows[] = {
    {"Motor.Type", 1359, IDC_JOVMOTOR_TYPE, 0, "Type:"},
    {"Motor.Poles", 1804, IDC_JOVMOTOR_POLES, 1806, "Poles:"},
    {"Motor.RatedCurrent", 1760, IDC_JOVMOTOR_RATED_CURRENT, 643, "Rated current:"},
    {"Motor.MaxCurrent", 1549, IDC_JOVMOTOR_MAX_CURRENT, 1741, "Max current:"},
    {"Motor.Inertia", 632, IDC_JOVMOTOR_INERTIA, 1747, "Inertia:"},
    {"Motor.Inductance", 630, IDC_JOVMOTOR_INDUCTANCE, 1745, "Inductance:"},
    {"Motor.Resistance", 631, IDC_JOVMOTOR_RESISTANCE, 1746, "Resistance:"},
    {"Motor.TorqueConstant", 1763, IDC_JOVMOTOR_TORQUE_CONSTANT, 1743, "Torque constant:"},
    {"Motor.RatedSpeed", 1765, IDC_JOVMOTOR_RATED_SPEED, 1733, "Rated speed:"},
    {"Motor.MaxSpeed", 1037, IDC_JOVMOTOR_MAX_SPEED, 1032, "Max speed:"},
    {"Motor.MaxDcVoltage", 1358, IDC_JOVMOTOR_MAX_VOLTAGE, 1357, "Max DC voltage:"},
    {"Motor.PolePitch", IDC_JOVMOTOR_POLE_PITCH_LABEL, IDC_JOVMOTOR_POLE_PITCH, IDC_JOVMOTOR_POLE_PITCH_UNIT,
     "Pole pitch:"},
};

// The order is fixed: ShowPowerValues pairs these by index with its controls and picks the scaling
// by index too.
constexpr const char* kPowerCells[7] = {"System.Info.PowerSize.RatedCurrent",
                                        "System.Info.PowerSize.MaxCurrent",
                                        "System.Info.PowerSize.RatedVoltage",
                                        "Motor.AppliedRatedCurrent",
                                        "Motor.AppliedMaxCurrent",
                                        "Motor.AppliedRatedTorque",
                                        "Motor.AppliedMaxTorque"};

std::vector<platform::ui::ControlSpec> JovControls() {
    std::vector<platform::ui::ControlSpec> s;
    auto row = [&s](int x, int y, int label, const char* text, int value, int unit, const char* unitText,
                    unsigned style = 0, int labelWidth = 70, int valueWidth = 64) {
        // The value stands 2 units right of its label and the unit 4 right of the value: at x =
        // 270 with a label of 80, the value starts at 352 and the unit at 420.
        s.emplace_back(label, ControlKind::Static, text, style, DluRect{x, y + 2, labelWidth, 8});
        s.emplace_back(value, ControlKind::Edit, "", st::ReadOnly | style,
                       DluRect{x + labelWidth + 2, y, valueWidth, 12});
        if (unit != 0)
            s.emplace_back(unit, ControlKind::Static, unitText, style,
                           DluRect{x + labelWidth + valueWidth + 6, y + 2, 36, 8});
    };
    s.emplace_back(IDC_J_MOTOR_GROUP, ControlKind::GroupBox, "Motor", 0, DluRect{7, 4, 250, 262});
    s.emplace_back(IDC_J_MOTOR_LABEL, ControlKind::Static, "Motor:", 0, DluRect{14, 18, 26, 8});
    s.emplace_back(IDC_J_MOTOR_PLACE, ControlKind::Static, "", st::Hidden, DluRect{42, 16, 160, 14});
    s.emplace_back(IDC_JOVMOTOR_SELECT, ControlKind::Button, "...", 0, DluRect{205, 16, 18, 13});
    s.emplace_back(IDC_JOVMOTOR_OPTIONS, ControlKind::Button, ">", 0, DluRect{227, 16, 18, 13});
    row(14, 36, IDC_J_MODEL_LABEL, "Model:", IDC_JOVMOTOR_MODEL, 0, "", 0, 40, 190);
    row(14, 51, IDC_J_MANUFACTURER_LABEL, "Manuf.:", IDC_JOVMOTOR_MANUFACTURER, 0, "", 0, 40, 190);
    int y = 70;
    for (const MotorRow& r : kMotorRows) {
        // Starts hidden; ShowMotorData shows it once the motor is known to be linear.
        const bool pitch = r.value == IDC_JOVMOTOR_POLE_PITCH;
        row(14, y, r.label, r.title, r.value, r.unit, "", pitch ? st::Hidden : 0u);
        y += 15;
    }
    // Temperature sensor and feedback; the drive's power and ratings; the brake last (it may be
    // hidden).
    auto group = [&s](int id, const char* title, int y, int height, unsigned style = 0) {
        s.emplace_back(id, ControlKind::GroupBox, title, style, DluRect{263, y, 246, height});
    };
    group(IDC_J_TEMPERATURE_GROUP, "Temperature sensor", 4, 46);
    row(270, 17, IDC_JOVMOTOR_SENSOR_TYPE_LABEL, "Type:", IDC_JOVMOTOR_SENSOR_TYPE, 0, "", 0, 80, 100);
    row(270, 32, IDC_JOVMOTOR_THRESHOLD_LABEL, "Fault threshold:", IDC_JOVMOTOR_THRESHOLD,
        IDC_JOVMOTOR_THRESHOLD_UNIT, "", st::Hidden, 80);
    group(IDC_J_FEEDBACK_GROUP, "Feedback sensor", 54, 32);
    row(270, 67, IDC_JOVMOTOR_SENSOR_CODE_LABEL, "Sensor:", IDC_JOVMOTOR_SENSOR_CODE, 0, "", 0, 80, 150);
    group(IDC_J_POWER_GROUP, "Power size", 90, 60);
    row(270, 103, IDC_J_POWER_RATED_LABEL, "Rated current:", IDC_JOVMOTOR_POWER_RATED_CURRENT,
        IDC_J_POWER_RATED_UNIT, "A", 0, 80);
    row(270, 118, IDC_J_POWER_MAX_LABEL, "Max current:", IDC_JOVMOTOR_POWER_MAX_CURRENT, IDC_J_POWER_MAX_UNIT,
        "A", 0, 80);
    row(270, 133, IDC_J_POWER_VOLTAGE_LABEL, "AC rated voltage:", IDC_JOVMOTOR_POWER_VOLTAGE,
        IDC_J_POWER_VOLTAGE_UNIT, "V", 0, 80);
    group(IDC_J_APPLIED_GROUP, "Applied drive settings", 154, 76);
    row(270, 167, IDC_J_APPLIED_RATED_LABEL, "Rated current:", IDC_JOVMOTOR_APPLIED_RATED_CURRENT,
        IDC_J_APPLIED_RATED_UNIT, "A", 0, 80);
    row(270, 182, IDC_J_APPLIED_MAX_LABEL, "Max current:", IDC_JOVMOTOR_APPLIED_MAX_CURRENT,
        IDC_J_APPLIED_MAX_UNIT, "A", 0, 80);
    row(270, 197, IDC_JOVMOTOR_RATED_TORQUE_LABEL, "Rated torque:", IDC_JOVMOTOR_APPLIED_RATED_TORQUE,
        IDC_JOVMOTOR_RATED_TORQUE_UNIT, "Nm", 0, 80);
    row(270, 212, IDC_JOVMOTOR_MAX_TORQUE_LABEL, "Max torque:", IDC_JOVMOTOR_APPLIED_MAX_TORQUE,
        IDC_JOVMOTOR_MAX_TORQUE_UNIT, "Nm", 0, 80);
    group(IDC_JOVMOTOR_BRAKE_GROUP, "Brake", 234, 46, st::Hidden);
    row(270, 247, IDC_JOVMOTOR_BRAKE_CLOSING_LABEL, "Release time:", IDC_JOVMOTOR_BRAKE_CLOSING,
        IDC_JOVMOTOR_BRAKE_CLOSING_UNIT, "", st::Hidden, 80);
    row(270, 262, IDC_JOVMOTOR_BRAKE_OPENING_LABEL, "Close time:", IDC_JOVMOTOR_BRAKE_OPENING,
        IDC_JOVMOTOR_BRAKE_OPENING_UNIT, "", st::Hidden, 80);
    return s;
}

// Raw 1050 with divisor 100 and 2 decimals gives 10.50.
std::string Divided(uint32_t raw, double divisor, int decimals) {
    return drive::DriveFormatFixed(static_cast<double>(raw) / divisor, decimals);
}

}  // namespace

// The binding list is empty here because the rows depend on the motor database; OnInitDialog
// supplies them.
CPP_JOVMotor::CPP_JOVMotor(drive::CQd& qd)
    : CSetupPage("Motor and drive", JovControls(), {}, qd, "Tunova.chm::/ID_PAR_PAG_MotorDrive.html",
                 drive::ui::Cycles{kRefreshMs, {kGroupCycleMs}}) {}

CPP_JOVMotor::~CPP_JOVMotor() = default;

bool CPP_JOVMotor::OnInitDialog() {
    // The rows are the drive variables the motor database describes (the ohm threshold is the
    // page's own copy of the threshold), and the power size and ratings, read when the page shows.
    drive::CQd& qd = Drive();
    qd.LoadMotorDatabase();
    // All three are rebuilt together, since index_ holds positions in variables_. Pointers got
    // from Find earlier are no longer valid after this.
    variables_.clear();
    names_.clear();
    index_.clear();
    std::vector<drive::ui::Binding> rows;
    for (const auto& [name, attr] : qd.MotorDatabase().AttributesByDevice()) {
        auto v = std::make_unique<Variable>();
        v->name = name;
        // The ohm threshold gets no row, so nothing is read for it: TakeDriveValues and Refresh
        // skip variables without one, and SetFlags fills it from kThreshold.
        if (name != kThresholdOhm) {
            v->row = static_cast<int>(rows.size());
            rows.push_back(drive::ui::CellRow(name));
        }
        // Taken before the push below, so it is the position the variable is about to get.
        index_[name] = variables_.size();
        names_.push_back(name);
        variables_.push_back(std::move(v));
    }
    // The power cells follow the motor's rows, so power value i is read as row powerRow_ + i.
    powerRow_ = rows.size();
    for (const char* cell : kPowerCells) rows.push_back(drive::ui::CellRow(cell).InGroup(-1));
    // Set before the base class initializes the page, as the constructor gave it no rows.
    SetBindings(std::move(rows));
    if (!CSetupPage::OnInitDialog()) return false;
    if (wxWindow* place = Item(IDC_J_MOTOR_PLACE)) {
        // Not deleted here: as a child window it belongs to its wx parent.
        auto* list = new controls::CComboBoxSearch();
        const wxRect r = place->GetRect();
        list->Create(place->GetParent(), IDC_JOVMOTOR_LIST, r.GetPosition(), wxSize(r.GetWidth(), -1));
        // Makes the list an item of the page under its id, like those from the control table.
        AdoptItem(IDC_JOVMOTOR_LIST, list);
        motorList_ = list;
    }
    OnCommand(IDC_JOVMOTOR_LIST, Notify::SelChanged, [this] { OnMotorChanged(); });
    OnCommand(IDC_JOVMOTOR_SELECT, Notify::Clicked, [this] { OnSelectMotor(); });
    OnCommand(IDC_JOVMOTOR_OPTIONS, Notify::Clicked, [this] { OnMotorOptions(); });
    return true;
}

// ---------------------------------------------------------------- showing

void CPP_JOVMotor::OnValuesShown() {
    // The list is filled before the first ShowMotorData, which selects the drive's motor in it.
    if (firstShow_) {
        firstShow_ = false;
        FillMotorList();
    }
    // A motor the user chose stays on the page until the edit ends.
    if (!clean_) return;
    TakeDriveValues();
    ShowMotorData();
    ShowPowerValues();
}

void CPP_JOVMotor::OnRefresh() {
    // Skipped while the page is filling its controls or a drive call is still running, so that a
    // periodic refresh cannot cut into either.
    if (!updating_ && !drive::ui::DriveCallRunning()) Refresh();
}

CPP_JOVMotor::Variable* CPP_JOVMotor::Find(const std::string& name) {
    const auto it = index_.find(name);
    // Null for a name the database does not describe. Callers must check, since the set of
    // variables comes from the database and not from this code.
    return it == index_.end() ? nullptr : variables_[it->second].get();
}

const CPP_JOVMotor::Variable* CPP_JOVMotor::Find(const std::string& name) const {
    const auto it = index_.find(name);
    return it == index_.end() ? nullptr : variables_[it->second].get();
}

// An unread or failed value gives nullopt, which keeps it apart from a real 0.
std::optional<uint32_t> CPP_JOVMotor::Value(const std::string& name) const {
    const Variable* v = Find(name);
    if (v == nullptr || !v->valid) return std::nullopt;
    return v->value;
}

// A full take-over: every value is first cleared, so anything without a valid reading ends up
// invalid, unlike Refresh, which keeps the old value of a cell not read yet.
void CPP_JOVMotor::TakeDriveValues() {
    drive::CQd& qd = Drive();
    for (auto& v : variables_) {
        v->valid = false;
        v->value = 0;
        if (v->row < 0) continue;
        const auto reading = Reading(static_cast<size_t>(v->row));
        v->valid = reading.status == drive::kCellValid;
        v->value = v->valid ? reading.value : 0;
    }
    power_.clear();
    for (size_t i = 0; i < std::size(kPowerCells); ++i) {
        const auto reading = Reading(powerRow_ + i);
        // The status is kept with the value, because ShowPowerValues treats a failed reading and a
        // missing one differently.
        power_.emplace_back(reading.value, reading.status);
    }
    // Must follow the loop, as it works from the type, sensor and threshold just stored.
    SetFlags(true);
    // The drive's motor is known by its identity, a block the cells do not hold.
    uint8_t guid[16] = {};
    // Stays -1 if the upload does not run. The drive call gets 0 in any case, so a failed upload
    // is not reported and just means no known motor.
    int moved = -1;
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        moved = qd.UploadCell(qd.MotorIdCell(), guid, sizeof guid);
        return 0;
    });
    FindCurrentMotor(moved, guid);
}

// Derives the three flags that the layout and scaling depend on: motor type 2 is linear, a sensor
// type other than 0 means a sensor is there, and types 2 and 4 have their threshold in ohm.
void CPP_JOVMotor::SetFlags(bool copyThreshold) {
    const Variable* type = Find(kMotorType);
    linear_ = type != nullptr && type->valid && type->value == 2;
    const Variable* sensor = Find(kSensorType);
    const uint32_t kind = sensor != nullptr && sensor->valid ? sensor->value : 0;
    sensorPresent_ = kind != 0;
    ohm_ = kind == 2 || kind == 4;
    // Copying is for values read from the drive, which holds one threshold cell. A chosen motor
    // brings its own ohm value, and a copy would overwrite it.
    if (!copyThreshold || !ohm_) return;
    Variable* ohm = Find(kThresholdOhm);
    const Variable* threshold = Find(kThreshold);
    if (ohm != nullptr && threshold != nullptr) {
        ohm->value = threshold->value;
        ohm->valid = threshold->valid;
    }
}

// A full, non-zero identity is used online and offline alike. Without one, an offline set falls
// back to a fixed motor and a connected drive has none, which empties the list's selection.
void CPP_JOVMotor::FindCurrentMotor(int moved, const uint8_t* guid) {
    drive::CQd& qd = Drive();
    std::string id;
    // An identity of zeros is none.
    if (moved == 16 && std::any_of(guid, guid + 16, [](uint8_t b) { return b != 0; })) {
        drive::GuidBytes bytes{};
        std::copy(guid, guid + 16, bytes.begin());
        id = drive::FormatGuid(bytes);
    } else if (qd.IsOffline()) {
        id = kFallbackMotor;
    }
    // Null also when the database does not know the identity; the page then shows the drive's
    // values without title, manufacturer or model.
    motor_ = id.empty() ? nullptr : qd.MotorDatabase().FindMotor(platform::Lower(id));
}

void CPP_JOVMotor::Refresh() {
    // A chosen motor's data must not be replaced by the drive's while the edit lasts.
    if (!IsCreated() || !clean_) return;
    for (auto& v : variables_) {
        if (v->row < 0) continue;
        const auto reading = Reading(static_cast<size_t>(v->row));
        // A cell not read yet keeps its last value, so the page does not flicker to an error
        // between readings.
        if (reading.status == drive::kCellNotRead) continue;
        v->value = reading.value;
        v->valid = reading.status == drive::kCellValid;
    }
    // The type or sensor may have changed with this reading, so the flags are renewed before
    // anything is shown.
    SetFlags(true);
    ShowMotorData();
    ShowPowerValues();
}

const foundation::CXmlNode* CPP_JOVMotor::AttrOf(const std::string& name) const {
    const auto& map = const_cast<CPP_JOVMotor*>(this)->Drive().MotorDatabase().AttributesByDevice();
    const auto it = map.find(name);
    // Null when the description has no such device name; the value methods check for it.
    return it == map.end() ? nullptr : it->second;
}

// For a linear motor "kl" comes first, then "k", then 1. A rotary motor never looks at "kl". The
// result depends on linear_, which must therefore be set before any value is converted.
std::string CPP_JOVMotor::DivisorOf(const foundation::CXmlNode& attr) const {
    std::string divisor = linear_ ? attr.GetAttribute("kl") : std::string();
    if (divisor.empty()) divisor = attr.GetAttribute("k");
    return divisor.empty() ? std::string("1") : divisor;
}

std::string CPP_JOVMotor::TextOf(const std::string& name) const {
    const Variable* v = Find(name);
    const foundation::CXmlNode* attr = AttrOf(name);
    if (v == nullptr || attr == nullptr) return {};
    // An invalid value of a known variable shows the error text, while a variable the database
    // does not describe shows nothing.
    if (!v->valid) return drive::kReadErrorText;
    const std::string format = attr->GetAttribute("format");
    if (!format.empty())
        return const_cast<CPP_JOVMotor*>(this)->Drive().MotorDatabase().GetEnumTitle(
            format, static_cast<int>(static_cast<int32_t>(v->value)));
    // No enumeration: the raw value is scaled by the divisor for the current motor type.
    return FormatMotorValue(DivisorOf(*attr), v->value);
}

// ---------------------------------------------------------------- the list and the values

void CPP_JOVMotor::FillMotorList() {
    if (motorList_ == nullptr) return;
    drive::CQd& qd = Drive();
    const std::string& titleName = qd.MotorDatabase().RoleName(drive::MotorRole::T);
    std::vector<std::pair<std::string, const drive::CMotor*>> entries;
    for (const auto& [id, motor] : qd.MotorDatabase().Motors()) {
        // Hidden motors are left out of the choice; ShowMotorData adds one if the drive turns out
        // to hold it.
        if (MotorHidden(*motor)) continue;
        const foundation::CXmlAttribute* title = motor->GetAttribute(titleName);
        entries.emplace_back(title != nullptr ? title->Value() : std::string(), motor.get());
    }
    // The list keeps its entries sorted by their text.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        // Case is ignored, and the stable sort leaves motors with equal titles in the database's
        // order.
        return platform::Lower(a.first) < platform::Lower(b.first);
    });
    // Frozen while it is refilled, so the list is not redrawn for each entry.
    motorList_->Freeze();
    motorList_->ResetContent();
    motors_.clear();
    for (const auto& [text, motor] : entries) {
        motorList_->AddItem(text);
        // Pushed together with the list entry, so that an entry's index finds its motor in
        // OnMotorChanged.
        motors_.push_back(motor);
    }
    motorList_->Thaw();
}

std::vector<std::string> CPP_JOVMotor::MotorTitles() const {
    std::vector<std::string> titles;
    if (motorList_ != nullptr)
        for (const controls::comboData& entry : motorList_->Entries()) titles.push_back(entry.text);
    return titles;
}

void CPP_JOVMotor::ShowMotorData() {
    if (!IsCreated()) return;
    // Set for the whole method: selecting in the list below would otherwise reach OnMotorChanged
    // as a choice by the user.
    updating_ = true;
    drive::CQd& qd = Drive();
    const drive::CMotorDatabase& db = qd.MotorDatabase();
    auto attribute = [](const drive::CMotor& m, const std::string& name) {
        const foundation::CXmlAttribute* a = m.GetAttribute(name);
        return a != nullptr ? a->Value() : std::string();
    };
    // While the user is in the list, its selection and text are left alone; the other fields are
    // still refreshed.
    const bool listFocused = HasKeyboardFocus(motorList_);
    if (motor_ != nullptr) {
        if (!listFocused && motorList_ != nullptr) {
            const std::string title = attribute(*motor_, db.RoleName(drive::MotorRole::T));
            // Not found when the drive holds a motor that FillMotorList left out as hidden; it is
            // then added so that it can be shown.
            if (motorList_->SelectItemText(title) < 0) {
                const int entry = motorList_->AddItem(title);
                motors_.push_back(motor_);
                motorList_->SetCurSelIndex(entry);
            }
        }
        drive::ui::RefreshText(*this, IDC_JOVMOTOR_MANUFACTURER,
                               attribute(*motor_, db.RoleName(drive::MotorRole::B)));
        drive::ui::RefreshText(*this, IDC_JOVMOTOR_MODEL,
                               attribute(*motor_, db.RoleName(drive::MotorRole::M)));
    } else {
        // No known motor: the selection is cleared, and so are manufacturer and model, which only
        // the database can give.
        if (!listFocused && motorList_ != nullptr) motorList_->SetCurSelIndex(-1);
        drive::ui::RefreshText(*this, IDC_JOVMOTOR_MANUFACTURER, "");
        drive::ui::RefreshText(*this, IDC_JOVMOTOR_MODEL, "");
    }
    ShowMotorValue("Motor.Type", 1359, IDC_JOVMOTOR_TYPE, 0);
    ShowMotorValue("Motor.Poles", 1804, IDC_JOVMOTOR_POLES, 1806);
    // These labels and units belong to the drive's ratings, which have no description in the motor
    // database, so they are switched by hand.
    SetItemText(IDC_JOVMOTOR_RATED_TORQUE_LABEL, linear_ ? "Rated force:" : "Rated torque:");
    SetItemText(IDC_JOVMOTOR_MAX_TORQUE_LABEL, linear_ ? "Max force:" : "Max torque:");
    SetItemText(IDC_JOVMOTOR_RATED_TORQUE_UNIT, linear_ ? "N" : "Nm");
    SetItemText(IDC_JOVMOTOR_MAX_TORQUE_UNIT, linear_ ? "N" : "Nm");
    for (int id : Ids{IDC_JOVMOTOR_POLE_PITCH_LABEL, IDC_JOVMOTOR_POLE_PITCH, IDC_JOVMOTOR_POLE_PITCH_UNIT})
        ShowItem(id, linear_);
    if (linear_)
        ShowMotorValue("Motor.PolePitch", IDC_JOVMOTOR_POLE_PITCH_LABEL, IDC_JOVMOTOR_POLE_PITCH,
                       IDC_JOVMOTOR_POLE_PITCH_UNIT);
    for (const MotorRow& r : kMotorRows) {
        const std::string name = r.variable;
        // Already handled above: type and poles come first, and the pole pitch is filled for
        // linear motors only.
        if (name == "Motor.Type" || name == "Motor.Poles" || name == "Motor.PolePitch") continue;
        ShowMotorValue(name, r.label, r.value, r.unit);
    }
    ShowMotorValue(kSensorType, IDC_JOVMOTOR_SENSOR_TYPE_LABEL, IDC_JOVMOTOR_SENSOR_TYPE, 0);
    for (int id : Ids{IDC_JOVMOTOR_THRESHOLD_LABEL, IDC_JOVMOTOR_THRESHOLD, IDC_JOVMOTOR_THRESHOLD_UNIT})
        ShowItem(id, sensorPresent_);
    // Shows the variable that matches the sensor, so the unit and scaling are those for ohm or for
    // degrees.
    if (sensorPresent_)
        ShowMotorValue(ohm_ ? kThresholdOhm : kThreshold, IDC_JOVMOTOR_THRESHOLD_LABEL,
                       IDC_JOVMOTOR_THRESHOLD, IDC_JOVMOTOR_THRESHOLD_UNIT);
    // An invalid brake type counts as no brake, which hides the whole group.
    const Variable* brake = Find("Motor.Brake.Type");
    const bool braked = brake != nullptr && brake->valid && brake->value != 0;
    if (braked) {
        ShowMotorValue("Motor.Brake.ClosingTime", IDC_JOVMOTOR_BRAKE_CLOSING_LABEL,
                       IDC_JOVMOTOR_BRAKE_CLOSING, IDC_JOVMOTOR_BRAKE_CLOSING_UNIT);
        ShowMotorValue("Motor.Brake.OpeningTime", IDC_JOVMOTOR_BRAKE_OPENING_LABEL,
                       IDC_JOVMOTOR_BRAKE_OPENING, IDC_JOVMOTOR_BRAKE_OPENING_UNIT);
    }
    for (int id : Ids{IDC_JOVMOTOR_BRAKE_GROUP, IDC_JOVMOTOR_BRAKE_CLOSING_LABEL, IDC_JOVMOTOR_BRAKE_CLOSING,
                      IDC_JOVMOTOR_BRAKE_CLOSING_UNIT, IDC_JOVMOTOR_BRAKE_OPENING_LABEL,
                      IDC_JOVMOTOR_BRAKE_OPENING, IDC_JOVMOTOR_BRAKE_OPENING_UNIT})
        ShowItem(id, braked);
    const Variable* code = Find("Motor.Feedback.SensorCode");
    // The field has no condition for hiding, so an unusable sensor code is shown as a reading
    // error.
    if (code != nullptr && code->valid)
        ShowMotorValue("Motor.Feedback.SensorCode", IDC_JOVMOTOR_SENSOR_CODE_LABEL, IDC_JOVMOTOR_SENSOR_CODE,
                       0);
    else
        drive::ui::RefreshText(*this, IDC_JOVMOTOR_SENSOR_CODE, drive::kReadErrorText);
    updating_ = false;
}

void CPP_JOVMotor::ShowMotorValue(const std::string& name, int label, int value, int unit) {
    const foundation::CXmlNode* attr = AttrOf(name);
    // Leaves the row's texts untouched for a variable the database does not describe.
    if (Find(name) == nullptr || attr == nullptr) return;
    if (unit != 0) {
        std::string um = linear_ ? attr->GetAttribute("uml") : std::string();
        // A linear motor uses its own unit and title where the description has them and falls back
        // to the common ones.
        if (um.empty()) um = attr->GetAttribute("um");
        drive::ui::RefreshText(*this, unit, um);
    }
    std::string title = linear_ ? attr->GetAttribute("titlel") : std::string();
    if (title.empty()) title = attr->GetAttribute("title");
    // With no title in the description, the label keeps the text from the control table.
    if (!title.empty()) drive::ui::RefreshText(*this, label, title + ":");
    drive::ui::RefreshText(*this, value, TextOf(name));
}

void CPP_JOVMotor::ShowPowerValues() {
    if (!IsCreated()) return;
    updating_ = true;
    // Same order as kPowerCells; a cell added there needs its control here and, if scaled
    // differently, a case below.
    const int controls[7] = {IDC_JOVMOTOR_POWER_RATED_CURRENT, IDC_JOVMOTOR_POWER_MAX_CURRENT,
                             IDC_JOVMOTOR_POWER_VOLTAGE,       IDC_JOVMOTOR_APPLIED_RATED_CURRENT,
                             IDC_JOVMOTOR_APPLIED_MAX_CURRENT, IDC_JOVMOTOR_APPLIED_RATED_TORQUE,
                             IDC_JOVMOTOR_APPLIED_MAX_TORQUE};
    // power_ is empty until the first TakeDriveValues, so its size bounds the loop.
    for (size_t i = 0; i < power_.size() && i < 7; ++i) {
        const auto [raw, status] = power_[i];
        if (status == drive::kCellReadError) {
            drive::ui::RefreshText(*this, controls[i], drive::kReadErrorText);
            continue;
        }
        // Neither valid nor failed means not read yet: the field keeps what it shows.
        if (status != drive::kCellValid) continue;
        std::string text;
        // Index 2, the voltage, is in tenths: 2300 gives 230.0. Indexes 5 and 6 are tenths of Nm
        // for a rotary motor but whole N for a linear one, so 35 shows as 3.5 or 35. The currents
        // are in hundredths.
        switch (i) {
            case 2:
                text = Divided(raw, 10, 1);
                break;
            case 5:
            case 6:
                text = linear_ ? std::to_string(raw) : Divided(raw, 10, 1);
                break;
            default:
                text = Divided(raw, 100, 2);
                break;
        }
        drive::ui::RefreshText(*this, controls[i], text);
    }
    updating_ = false;
}

// ---------------------------------------------------------------- a motor chosen

void CPP_JOVMotor::OnMotorChanged() {
    // Ignores the selections the page makes itself in ShowMotorData and CreateUserMotor.
    if (updating_ || motorList_ == nullptr) return;
    const int entry = motorList_->GetCurSelIndex();
    // -1 means nothing is selected; the upper bound guards the lookup in motors_.
    if (entry < 0 || static_cast<size_t>(entry) >= motors_.size()) return;
    motor_ = motors_[static_cast<size_t>(entry)];
    // The variables must be loaded first, since ShowMotorData only displays what they hold.
    LoadMotorValues();
    ShowMotorData();
    SetModified(true);
    // OnBeforeWrite writes a motor only when this is set; SetModified(false) clears it again.
    motorChosen_ = true;
}

bool CPP_JOVMotor::ChooseMotor(const std::string& title) {
    // False when there is no list or no such title, and the page then stays as it was.
    if (motorList_ == nullptr || motorList_->SelectItemText(title) < 0) return false;
    OnMotorChanged();
    return true;
}

void CPP_JOVMotor::OnSelectMotor() {
    if (motorList_ == nullptr) return;
    drive::CQd& qd = Drive();
    // In the database's order, not the sorted one of the list, so indexes into offered and motors_
    // must not be mixed.
    std::vector<const drive::CMotor*> offered;
    std::vector<uint16_t> selection;
    const int entry = motorList_->GetCurSelIndex();
    const drive::CMotor* chosen = entry >= 0 && static_cast<size_t>(entry) < motors_.size()
                                      ? motors_[static_cast<size_t>(entry)]
                                      : nullptr;
    for (const auto& [id, motor] : qd.MotorDatabase().Motors()) {
        if (MotorHidden(*motor)) continue;
        // The position the motor is about to get in offered, so the dialog opens with the current
        // motor selected.
        if (motor.get() == chosen) selection.push_back(static_cast<uint16_t>(offered.size()));
        offered.push_back(motor.get());
    }
    qd.SelectMotor("Motor selection", true, "Select", offered, selection, Handle());
    // The dialog answers through selection. An empty one, or an index outside the offered motors,
    // changes nothing.
    if (selection.empty() || selection.front() >= offered.size()) return;
    const foundation::CXmlAttribute* title =
        offered[selection.front()]->GetAttribute(qd.MotorDatabase().RoleName(drive::MotorRole::T));
    // The chosen motor goes back to the list by its title, and from there the choice runs as if
    // made in the list.
    if (title == nullptr || motorList_->SelectItemText(title->Value()) < 0) return;
    OnMotorChanged();
}

std::optional<uint32_t> CPP_JOVMotor::GetMotorRawValue(const std::string& name) const {
    const foundation::CXmlNode* attr = AttrOf(name);
    // An unknown variable or no motor counts as 0, not as an error; nullopt is left for a text
    // that cannot be converted.
    if (attr == nullptr || motor_ == nullptr) return 0u;
    const foundation::CXmlAttribute* value = motor_->GetAttribute(attr->GetAttribute("name"));
    // An attribute the motor does not give is read as "0", so missing data never counts as a bad
    // number.
    return MotorTextToRaw(DivisorOf(*attr), value != nullptr ? value->Value() : std::string("0"));
}

// Replaces the drive's values by those of motor_. Conversion errors are gathered in notNumbers_,
// which later makes OnBeforeWrite refuse the write; the two derived values below can still clear
// their own entry.
void CPP_JOVMotor::LoadMotorValues() {
    notNumbers_.clear();
    for (auto& v : variables_) {
        v->value = 0;
        v->valid = false;
    }
    if (motor_ == nullptr) return;
    auto attribute = [this](const std::string& variable) -> const foundation::CXmlAttribute* {
        const foundation::CXmlNode* attr = AttrOf(variable);
        return attr != nullptr ? motor_->GetAttribute(attr->GetAttribute("name")) : nullptr;
    };
    // The motor's type decides the divisors of everything else.
    linear_ = GetMotorRawValue(kMotorType).value_or(0) == 2;
    // Keyed by variable name, so that a derived value can take its entry out again.
    std::map<std::string, std::string> notNumbers;
    for (auto& v : variables_) {
        const std::optional<uint32_t> raw = GetMotorRawValue(v->name);
        // Valid even if the text was no number: the value is then 0 and the entry in notNumbers
        // keeps it from being written.
        v->valid = true;
        v->value = raw.value_or(0);
        if (!raw)
            notNumbers[v->name] = attribute(v->name) != nullptr ? attribute(v->name)->Value() : std::string();
    }
    // Renews the sensor flags from the motor's data, without copying the threshold: the motor's
    // own ohm value was just loaded.
    SetFlags(false);
    // A maximum speed the motor does not give: 1000 above its rated speed.
    if (Variable* maxSpeed = Find("Motor.MaxSpeed")) {
        const foundation::CXmlAttribute* given = attribute("Motor.MaxSpeed");
        // Missing, 0 and a text that does not start with a number all count as not given. The
        // value is replaced only if the database describes the rated speed.
        if ((given == nullptr || std::atoi(given->Value().c_str()) == 0) &&
            AttrOf("Motor.RatedSpeed") != nullptr) {
            const foundation::CXmlAttribute* rated = attribute("Motor.RatedSpeed");
            const long speed = rated != nullptr ? std::atol(rated->Value().c_str()) : 0;
            char text[40];
            // The sum is in the motor file's unit and still goes through the maximum speed's
            // divisor: a rated speed of 3000 gives "4000", a missing one "1000".
            std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(speed + 1000));
            maxSpeed->value = MotorTextToRaw(DivisorOf(*AttrOf("Motor.MaxSpeed")), text).value_or(0);
            notNumbers.erase(maxSpeed->name);
        }
    }
    // An I2T time the motor does not give: from its rated and maximum currents.
    if (Variable* time = Find("Motor.I2T.TimeLimit")) {
        const foundation::CXmlAttribute* given = attribute("Motor.I2T.TimeLimit");
        const foundation::CXmlAttribute* maximum = attribute("Motor.MaxCurrent");
        const foundation::CXmlAttribute* rated = attribute("Motor.RatedCurrent");
        const double max = maximum != nullptr ? drive::DriveParseNumber(maximum->Value()) : 0.0;
        // A maximum current of 0 is excluded, as the ratio below divides by it; the time then
        // stays as loaded.
        if ((given == nullptr || drive::DriveParseNumber(given->Value()) == 0.0) && max != 0.0) {
            const double r = (rated != nullptr ? drive::DriveParseNumber(rated->Value()) : 0.0) / max;
            // 12 times the square of rated over maximum current: 5 A rated and 10 A maximum give
            // 0.5 * 12 * 0.5 = 3. Without a rated current it is 0.
            time->value = MotorTextToRaw(DivisorOf(*AttrOf("Motor.I2T.TimeLimit")),
                                         drive::DriveFormatFixed(r * 12.0 * r, 6))
                              .value_or(0);
            notNumbers.erase(time->name);
        }
    }
    // What is left is worded for the message in OnBeforeWrite: the variable, then the offending
    // text in quotes.
    for (const auto& [name, text] : notNumbers) notNumbers_.push_back(name + ": \"" + text + "\"");
}

void CPP_JOVMotor::SetModified(bool modified) {
    if (!modified) {
        // Set before ReadAll, because OnValuesShown returns early while it is false and the
        // drive's values would not come back.
        clean_ = true;
        EndEditing();
        EnableItem(IDC_JOVMOTOR_SELECT, true);
        EnableItem(IDC_JOVMOTOR_OPTIONS, true);
        // The choice is dropped with the edit, so a later write does not send a motor the page no
        // longer shows.
        motorChosen_ = false;
        // The drive's values again, the power size and ratings with them.
        ReadAll();
        Post(kDropFocusMessage);
        return;
    }
    // A second choice during the same edit changes the values but need not start the edit again.
    if (!clean_) return;
    clean_ = false;
    StartEditing();
    // Both buttons stay off until the edit ends, so copying and creating a user motor work on the
    // drive's motor, not on an unwritten choice. The list itself stays usable.
    EnableItem(IDC_JOVMOTOR_SELECT, false);
    EnableItem(IDC_JOVMOTOR_OPTIONS, false);
}

void CPP_JOVMotor::LeaveModified() {
    // Leaving drops an unwritten choice and shows the drive's motor again.
    SetModified(false);
}

void CPP_JOVMotor::OnMotorOptions() {
    config::CDlgMotorContext popup;
    if (wxWindow* button = Item(IDC_JOVMOTOR_OPTIONS)) {
        // Opens the menu at the button, slightly up and to the left; without the button it keeps
        // its default place.
        const wxPoint at = button->GetScreenPosition();
        popup.SetPosition(at.x - 10, at.y - 5);
    }
    // Any other result, such as closing the menu, does nothing.
    const int result = popup.DoModal(Wx());
    if (result == config::kMotorContextCreateUserMotor)
        CreateUserMotor();
    else if (result == config::kMotorContextCopyToClipboard)
        CopyMotorToClipboard();
}

}  // namespace setup
