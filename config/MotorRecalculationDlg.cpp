/*
 * Adapts a stepper drive's parameters to a chosen motor in a modal dialog and writes the result to
 * the drive. The shared state is records_: Initialize() fills it from the drive, the motor and
 * sensor choices overlay it, a timer tick recalculates it and the grid shows it. A changed choice
 * unsettles the dialog, which takes Write and Discard away until the user recalculates or keeps
 * the values. Typed values stay in the grid until Write() has checked them and copied them to the
 * records. Drive traffic runs inside DriveCall, so pending_ and initialized_ hold back work that
 * must not overlap it.
 */
#include "config/MotorRecalculationDlg.h"

#include <cstdio>
#include <optional>

#include <wx/combobox.h>
#include <wx/settings.h>
#include <wx/window.h>

#include "config/IoWriteSupport.h"
#include "controls/GridCell.h"
#include "controls/GridCtrl.h"
#include "drive/DriveValueHelpers.h"
#include "drive/Guid.h"
#include "drive/MotorDatabase.h"
#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "foundation/XmlAttribute.h"
#include "foundation/XmlNode.h"
#include "platform/Bitmap.h"
#include "platform/Prompt.h"

namespace config {

using platform::ui::ControlKind;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace st = platform::ui::style;

namespace {

constexpr const char* kTitle = "Motor parameters recalculation";
// Read in the same exchange as the records but kept apart from them, since the dialog only
// displays it.
constexpr const char* kSupplyVoltage = "DriveMaxSupplyVoltage";
// Values compared with deviceType_. Type 3 picks its sensor from a list; type 2 has sensor and
// resolution locked. The other types show the sensor as plain text.
constexpr int kStepperWithSensorList = 3;
constexpr int kStepperFixedSensor = 2;

// Builds the template in dialog units. Frames, captions and units get id -1 because no code looks
// them up again; a control that is filled, read or hidden later needs its own id.
std::vector<platform::ui::ControlSpec> RecalcControls() {
    std::vector<platform::ui::ControlSpec> c;
    auto add = [&](int id, ControlKind kind, std::string caption, unsigned style, DluRect r) {
        c.emplace_back(id, kind, std::move(caption), style, r);
    };
    add(-1, ControlKind::GroupBox, "Motor page parameters", 0, {7, 4, 204, 304});
    add(-1, ControlKind::GroupBox, "Motor parameters:", 0, {12, 15, 194, 148});
    add(-1, ControlKind::Static, "Motor:", 0, {18, 29, 46, 9});
    add(IDC_RECALC_MOTOR, ControlKind::Combo, "", st::DropList, {66, 27, 134, 100});
    const struct {
        int id;
        const char* label;
        const char* unit;
        bool wide;
    } data[] = {{IDC_RECALC_MODEL, "Model:", "", true},
                {IDC_RECALC_MANUFACTURER, "Manufacturer:", "", true},
                {IDC_RECALC_RATED_CURRENT, "Rated current:", "A", false},
                {IDC_RECALC_HOLD_TORQUE, "Hold torque:", "Nm", false},
                {IDC_RECALC_DETENT_TORQUE, "Detent torque:", "Nm", false},
                {IDC_RECALC_INERTIA, "Inertia:", "g cm\xC2\xB2", false},
                {IDC_RECALC_INDUCTANCE, "Inductance:", "mH", false},
                {IDC_RECALC_RESISTANCE, "Resistance:", "ohm", false}};
    // Each field takes 15 units: the eight rows start at 44, 59 and so on to 149, and the last
    // ends at 161, just inside the frame that ends at 163. One more row needs a taller frame and
    // everything below it moved.
    int y = 44;
    for (const auto& d : data) {
        add(-1, ControlKind::Static, d.label, 0, {18, y + 2, 60, 9});
        add(d.id, ControlKind::Edit, "", st::ReadOnly | (d.wide ? 0 : st::Right),
            {80, y, d.wide ? 120 : 60, 12});
        if (!d.wide) add(-1, ControlKind::Static, d.unit, 0, {144, y + 2, 40, 9});
        y += 15;
    }
    add(-1, ControlKind::GroupBox, "Drive Absolute Maximum:", 0, {12, 168, 194, 62});
    const struct {
        int id;
        const char* label;
        const char* unit;
    } maxima[] = {{IDC_RECALC_MAX_RATED, "Max rated current:", "A"},
                  {IDC_RECALC_MAX_PEAK, "Max peak current:", "A"},
                  {IDC_RECALC_MAX_SUPPLY, "Max supply voltage:", "V"}};
    y = 181;
    for (const auto& m : maxima) {
        add(-1, ControlKind::Static, m.label, 0, {18, y + 2, 70, 9});
        add(m.id, ControlKind::Edit, "", st::ReadOnly | st::Right, {90, y, 60, 12});
        add(-1, ControlKind::Static, m.unit, 0, {154, y + 2, 20, 9});
        y += 15;
    }
    add(-1, ControlKind::GroupBox, "Feedback sensor parameters", 0, {12, 235, 194, 66});
    add(-1, ControlKind::Static, "Type:", 0, {18, 250, 40, 9});
    // The list and the text below it share one place on purpose; Initialize() hides one of them
    // according to the device type.
    add(IDC_RECALC_SENSOR, ControlKind::Combo, "", st::DropList, {62, 248, 138, 80});
    add(IDC_RECALC_SENSOR_TEXT, ControlKind::Static, "", st::Ellipsis, {62, 250, 138, 9});
    add(-1, ControlKind::Static, "Resolution:", 0, {18, 267, 40, 9});
    add(IDC_RECALC_RESOLUTION, ControlKind::Combo, "", st::DropList, {62, 265, 80, 80});
    add(-1, ControlKind::Static, "count/rev (pulse/rev x4)", 0, {62, 283, 138, 9});
    add(-1, ControlKind::GroupBox, "Recalculated values:", 0, {217, 4, 236, 304});
    // Only a placeholder: OnInitDialog() creates the grid inside this control.
    add(IDC_RECALC_GRID, ControlKind::Custom, "", st::Border, {223, 16, 224, 286});
    // Write and Discard start disabled and the other two hidden, so nothing can be written before
    // the first recalculation has called Settle().
    add(IDC_RECALC_WRITE, ControlKind::Button, "Write", st::Disabled, {223, 314, 50, 14});
    add(IDC_RECALC_DISCARD, ControlKind::Button, "Discard", st::Disabled, {277, 314, 50, 14});
    add(IDC_RECALC_RECALCULATE, ControlKind::Button, "Recalculate!!!", st::Hidden, {341, 314, 56, 14});
    add(IDC_RECALC_KEEP, ControlKind::Button, "Do not recalc.", st::Hidden, {401, 314, 52, 14});
    return c;
}

// A null motor and a missing attribute both give an empty text, so callers need no check of their
// own.
std::string AttributeText(const drive::CMotor* motor, const char* name) {
    const foundation::CXmlAttribute* attribute = motor != nullptr ? motor->GetAttribute(name) : nullptr;
    return attribute != nullptr ? attribute->Value() : std::string();
}

bool IsHidden(const drive::CMotor* motor) {
    const foundation::CXmlAttribute* hidden = motor != nullptr ? motor->GetAttribute("hidden") : nullptr;
    return hidden != nullptr && hidden->GetBoolValue();
}

// A record that was not read shows the read error text instead of a number that would look like
// the drive's limit.
std::string MaximumText(const CRecalcParam* record) {
    if (record == nullptr || !record->known) return drive::kReadErrorText;
    std::string text;
    drive::FormatScaledValue(static_cast<int32_t>(record->raw), &text, "D", 2, 0, 100.0);
    return text;
}

// Exact, case-sensitive comparison; the first match wins and -1 means none. The result is used as
// an index into a parallel list, so callers also check it against that list's length.
int IndexOf(const std::vector<std::string>& list, const std::string& text) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == text) return static_cast<int>(i);
    return -1;
}

// A selection of -1 or past the end leaves the list filled with nothing chosen.
void FillCombo(wxComboBox* combo, const std::vector<std::string>& texts, int selection) {
    if (combo == nullptr) return;
    combo->Clear();
    for (const std::string& text : texts) combo->Append(wxString::FromUTF8(text));
    if (selection >= 0 && static_cast<size_t>(selection) < texts.size()) combo->SetSelection(selection);
}

std::string SelectedText(const platform::ui::ControlHost& host, int id) {
    const auto* combo = host.ItemAs<wxComboBox>(id);
    const int index = combo != nullptr ? combo->GetSelection() : -1;
    return index >= 0 ? combo->GetString(static_cast<unsigned>(index)).utf8_string() : std::string();
}

}  // namespace

// The drive is held by reference and must outlive the dialog. The lists are the dialog's own copy,
// but the motors they point to stay with the caller. An empty callback is allowed; Write() tests
// it before the call.
CdlgMotorRecalculation::CdlgMotorRecalculation(drive::CQd& qd, MotorPageLists lists,
                                               std::function<void()> parametersWritten)
    : Dialog({kTitle, DluRect{0, 0, 460, 334}, RecalcControls()}),
      qd_(qd),
      lists_(std::move(lists)),
      parametersWritten_(std::move(parametersWritten)) {}

CdlgMotorRecalculation::~CdlgMotorRecalculation() = default;

bool CdlgMotorRecalculation::OnInitDialog() {
    grid_ = std::make_unique<controls::CGridCtrl>(1, 4, 1, 0);
    if (!grid_->CreateIn(Item(IDC_RECALC_GRID))) return false;
    grid_->EnableSelection(false);
    grid_->SetEditable(true);
    grid_->SetHeaderSort(false);
    grid_->SetGridLines(controls::gridlines::Both);
    grid_->EnableTitleTips(false);
    const struct {
        const char* title;
        int width;
    } columns[] = {{"reserved data column", 1}, {"Parameter", 248}, {"Value", 80}, {"ua", 40}};
    // Row 0 is the header, so the record with index i is found in row i + 1 throughout this class.
    for (int col = 0; col < 4; ++col) {
        grid_->SetItemText(0, col, columns[col].title);
        grid_->SetColumnWidth(col, columns[col].width);
        grid_->SetItemState(0, col, grid_->GetItemState(0, col) | controls::cellstate::ReadOnly);
    }
    // The parameter's text takes what the grid has beyond the other columns and the scroll bar.
    if (wxWindow* area = Item(IDC_RECALC_GRID)) {
        // The sum repeats the widths in the table above and must change with them. With a client
        // width of 420 and a scroll bar of 17, spare is 420 - 17 - 369 - 2 = 32 and the column
        // becomes 280 wide. Without spare room it keeps 248.
        const int spare = area->GetClientSize().GetWidth() -
                          wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, area) - (1 + 248 + 80 + 40) - 2;
        if (spare > 0) grid_->SetColumnWidth(kTitleColumn, 248 + spare);
    }
    grid_->GetCell(0, kValueColumn)
        ->SetFormat(controls::textformat::Right | controls::textformat::VCenter |
                    controls::textformat::SingleLine);
    // The three lists share the filling_ guard: a change reported while Initialize() is still
    // setting them up is not taken as the user's choice.
    OnCommand(IDC_RECALC_MOTOR, Notify::SelChanged, [this] {
        if (!filling_) OnMotorChanged();
    });
    OnCommand(IDC_RECALC_SENSOR, Notify::SelChanged, [this] {
        if (!filling_) OnSensorChanged();
    });
    OnCommand(IDC_RECALC_RESOLUTION, Notify::SelChanged, [this] {
        if (!filling_) OnResolutionChanged();
    });
    OnCommand(IDC_RECALC_WRITE, Notify::Clicked, [this] { Write(); });
    OnCommand(IDC_RECALC_DISCARD, Notify::Clicked, [this] { Discard(); });
    OnCommand(IDC_RECALC_RECALCULATE, Notify::Clicked, [this] { RecalculateNow(); });
    OnCommand(IDC_RECALC_KEEP, Notify::Clicked, [this] { KeepValues(); });
    // The drive is read once the dialog shows: a wait under a dialog still being built would run
    // the wait's loop before the dialog is on the screen.
    Wx()->CallAfter([this] { Initialize(); });
    return true;
}

// The timer stops before the grid is freed, so no later tick works on a dialog that is being taken
// down. Methods that use the grid still test the pointer, since it is null from here on.
void CdlgMotorRecalculation::OnDestroy() {
    KillTimer(kRecalcTimer);
    grid_.reset();
    Dialog::OnDestroy();
}

// Runs from the event queue, so the dialog may already be gone when its turn comes; the first test
// covers that as well as a second call.
void CdlgMotorRecalculation::Initialize() {
    if (initialized_ || !IsAlive()) return;
    deviceType_ = qd_.State().group;
    filling_ = true;
    // The page's motors, but the hidden ones.
    auto* motors = ItemAs<wxComboBox>(IDC_RECALC_MOTOR);
    // Maps a position in the visible list to the index in lists_.motors. With three motors of
    // which the second is hidden it becomes {0, 2}.
    motorEntries_.clear();
    for (size_t i = 0; i < lists_.motors.size(); ++i) {
        if (IsHidden(lists_.motors[i].motor)) continue;
        if (motors != nullptr) motors->Append(wxString::FromUTF8(lists_.motors[i].text));
        // The size is taken before push_back and so equals the position of the entry just
        // appended. In the case of {0, 2}, page selection 2 is reached with size 1 and selects
        // position 1. A hidden motor that was chosen on the page leaves nothing selected.
        if (motors != nullptr && static_cast<int>(i) == lists_.motorSelection)
            motors->SetSelection(static_cast<int>(motorEntries_.size()));
        motorEntries_.push_back(i);
    }
    if (deviceType_ == kStepperWithSensorList) {
        ShowItem(IDC_RECALC_SENSOR_TEXT, false);
        FillCombo(ItemAs<wxComboBox>(IDC_RECALC_SENSOR), lists_.sensorNames, lists_.sensorSelection);
    } else {
        ShowItem(IDC_RECALC_SENSOR, false);
        SetItemText(IDC_RECALC_SENSOR_TEXT, lists_.sensorTypeText);
    }
    FillCombo(ItemAs<wxComboBox>(IDC_RECALC_RESOLUTION), lists_.resolutionNames, lists_.resolutionSelection);
    // This lock lasts for the life of the dialog, as OnMotorChanged() enables the two lists again
    // for type 3 only.
    if (deviceType_ == kStepperFixedSensor) {
        EnableItem(IDC_RECALC_SENSOR, false);
        EnableItem(IDC_RECALC_RESOLUTION, false);
    }
    filling_ = false;

    // The set, its values and the supply voltage in one exchange with the drive.
    const bool stepper = deviceType_ == 2 || deviceType_ == 3 || deviceType_ == 6 ||
                         ((deviceType_ == 11 || deviceType_ == 12) && qd_.Identity().motorKind3);
    const std::string positionUnit = drive::UnitNameForKey(qd_.Units(), "PositionUnits");
    std::optional<uint32_t> supply;
    drive::ui::DriveCall(qd_, Wx()).Run([&] {
        // Building the set asks the drive's dictionary which cells exist, which is why it happens
        // inside the call and before the names are collected.
        BuildRecalcRecords(
            records_,
            [this](const std::string& name) {
                return qd_.GetCellInfo(name, nullptr, nullptr, nullptr) != engine::engine_code::kCellNotFound;
            },
            stepper, positionUnit);
        std::vector<std::string> names;
        for (const auto& [name, record] : records_.Map()) names.push_back(name);
        names.push_back(kSupplyVoltage);
        std::vector<uint32_t> values;
        // Prefilled so that a cell the read never reached is not mistaken for a success, which is
        // 0. A cell that failed leaves its record as it was built, with no value taken from the
        // drive.
        std::vector<int32_t> results(names.size(), drive::kReadNotExecuted);
        qd_.ReadCells(names, values, results);
        for (size_t i = 0; i < names.size(); ++i) {
            if (i >= results.size() || results[i] != 0 || i >= values.size()) continue;
            if (names[i] == kSupplyVoltage) {
                supply = values[i];
            } else if (CRecalcParam* record = records_.Find(names[i])) {
                record->raw = values[i];
                record->known = true;
            }
        }
        return 0;
    });
    // Has to follow the read: the motor's data replaces the drive's values in the same records,
    // and in the other order the old motor's values would win.
    OnMotorChanged();
    ShowMaxima(supply);
    FillGrid();
    // The three choices as the page made them, then the first tick recalculates.
    filling_ = true;
    OnSensorChanged();
    OnResolutionChanged();
    filling_ = false;
    Unsettle();
    // Set only after the choices are applied, because Unsettle() does nothing once a recalculation
    // is pending. The first tick then needs initialized_ as well.
    pending_ = true;
    initialized_ = true;
    SetTimer(kRecalcTimer, kRecalcMs);
}

// Without a supply value the field keeps the read error text it starts with.
void CdlgMotorRecalculation::ShowMaxima(const std::optional<uint32_t>& supply) {
    SetItemText(IDC_RECALC_MAX_RATED, MaximumText(records_.Find("DriveRatedCurrent")));
    SetItemText(IDC_RECALC_MAX_PEAK, MaximumText(records_.Find("DrivePeakCurrent")));
    std::string text = drive::kReadErrorText;
    if (supply) drive::FormatScaledValue(static_cast<int32_t>(*supply), &text, "D", 0, 0, 1.0);
    SetItemText(IDC_RECALC_MAX_SUPPLY, text);
}

// Lays out the rows for the first visibleRows records. Records behind them have no row, but
// Write() still goes through them.
void CdlgMotorRecalculation::FillGrid() {
    if (!grid_) return;
    grid_->SetRowCount(static_cast<int>(records_.visibleRows) + 1);
    for (size_t i = 0; i < records_.visibleRows; ++i) {
        const CRecalcParam& record = *records_.records[i];
        const int row = static_cast<int>(i) + 1;
        if (record.IsGroup()) {
            grid_->SetItemText(row, kTitleColumn, record.title);
            // A group row is a heading: all four cells are locked, and the grey starts at the
            // title because column 0 is only one pixel wide.
            for (int col = 0; col < 4; ++col) {
                grid_->SetItemState(row, col, controls::cellstate::ReadOnly);
                if (col > 0) grid_->GetCell(row, col)->SetBackClr(platform::RGB(192, 192, 192));
            }
            continue;
        }
        grid_->SetItemText(row, kNameColumn, record.name);
        grid_->SetItemText(row, kTitleColumn, record.title);
        grid_->SetItemState(row, kNameColumn, controls::cellstate::ReadOnly);
        grid_->SetItemState(row, kTitleColumn, controls::cellstate::ReadOnly);
        grid_->SetItemState(row, kUnitColumn, controls::cellstate::ReadOnly);
        grid_->GetCell(row, kValueColumn)
            ->SetFormat(controls::textformat::Right | controls::textformat::VCenter |
                        controls::textformat::SingleLine);
        // The unit "--" is shown as an empty grey cell, not as text.
        if (record.unit == "--")
            grid_->GetCell(row, kUnitColumn)->SetBackClr(platform::RGB(220, 220, 220));
        else
            grid_->SetItemText(row, kUnitColumn, record.unit);
    }
    ShowValues();
}

// Overwrites the value column from the records, so a number typed but not yet written is lost when
// a recalculation ends.
void CdlgMotorRecalculation::ShowValues() {
    if (!grid_) return;
    for (size_t i = 0; i < records_.visibleRows; ++i) {
        CRecalcParam& record = *records_.records[i];
        if (record.IsGroup()) continue;
        record.text = RecordText(record);
        grid_->SetItemText(static_cast<int>(i) + 1, kValueColumn, record.text);
    }
    grid_->Refresh();
}

int CdlgMotorRecalculation::RowOf(const std::string& name) const {
    for (size_t i = 0; i < records_.visibleRows; ++i)
        if (records_.records[i]->name == name) return static_cast<int>(i) + 1;
    return -1;
}

// Goes through motorEntries_ because hidden motors shift the positions: with {0, 2}, position 1
// gives motors[2]. Returns null when nothing is chosen; the motor is not owned here.
const drive::CMotor* CdlgMotorRecalculation::SelectedMotor() const {
    const auto* combo = ItemAs<wxComboBox>(IDC_RECALC_MOTOR);
    const int index = combo != nullptr ? combo->GetSelection() : -1;
    if (index < 0 || static_cast<size_t>(index) >= motorEntries_.size()) return nullptr;
    return lists_.motors[motorEntries_[static_cast<size_t>(index)]].motor;
}

// Copies the motor's data into the fields and the records, then asks for a decision through
// Unsettle(). With no motor chosen nothing changes, not even the buttons.
void CdlgMotorRecalculation::OnMotorChanged() {
    const drive::CMotor* motor = SelectedMotor();
    if (motor == nullptr) return;
    const struct {
        int id;
        const char* attribute;
        // The names differ in one pair: the motor's RatedCurrent goes into the record HoldCurrent.
        const char* record;
    } data[] = {{IDC_RECALC_RATED_CURRENT, "RatedCurrent", "HoldCurrent"},
                {IDC_RECALC_HOLD_TORQUE, "HoldTorque", "HoldTorque"},
                {IDC_RECALC_DETENT_TORQUE, "DetentTorque", "DetentTorque"},
                {IDC_RECALC_INERTIA, "Inertia", "Inertia"},
                {IDC_RECALC_INDUCTANCE, "Inductance", "Inductance"},
                {IDC_RECALC_RESISTANCE, "Resistance", "Resistance"}};
    for (const auto& d : data) {
        const std::string text = AttributeText(motor, d.attribute);
        SetItemText(d.id, text);
        // A motor without the value gives none: the drive's old one is not written as this motor's.
        if (!SetRecordFromText(records_, d.record, text))
            if (CRecalcParam* record = records_.Find(d.record)) record->known = false;
    }
    SetItemText(IDC_RECALC_MANUFACTURER, AttributeText(motor, "Manufacturer"));
    SetItemText(IDC_RECALC_MODEL, AttributeText(motor, "Model"));
    // On type 3 a motor that names its own sensor sets both lists and locks them; a motor without
    // one hands them back to the user.
    if (deviceType_ == kStepperWithSensorList) {
        const foundation::CXmlAttribute* sensor = motor->GetAttribute("MotorSensor");
        if (sensor != nullptr) {
            EnableItem(IDC_RECALC_SENSOR, false);
            EnableItem(IDC_RECALC_RESOLUTION, false);
            const int code = IndexOf(lists_.sensorCodes, sensor->Value());
            if (code >= 0 && static_cast<size_t>(code) < lists_.sensorNames.size()) {
                if (auto* combo = ItemAs<wxComboBox>(IDC_RECALC_SENSOR))
                    combo->SetSelection(
                        combo->FindString(wxString::FromUTF8(lists_.sensorNames[code]), true));
                // A selection set from code raises no event in wxWidgets, so the handler is called
                // by hand to bring the code into the record.
                OnSensorChanged();
            }
            const int resolution = IndexOf(lists_.resolutionValues, AttributeText(motor, "Sensorresolution"));
            if (resolution >= 0 && static_cast<size_t>(resolution) < lists_.resolutionNames.size()) {
                if (auto* combo = ItemAs<wxComboBox>(IDC_RECALC_RESOLUTION))
                    combo->SetSelection(
                        combo->FindString(wxString::FromUTF8(lists_.resolutionNames[resolution]), true));
                OnResolutionChanged();
            }
        } else {
            EnableItem(IDC_RECALC_SENSOR, true);
            EnableItem(IDC_RECALC_RESOLUTION, true);
        }
    }
    Unsettle();
}

// Turns the chosen name into its code by position: the name at index 2 takes sensorCodes[2].
// Without a match the record keeps its value, but the dialog is unsettled all the same.
void CdlgMotorRecalculation::OnSensorChanged() {
    const int index = IndexOf(lists_.sensorNames, SelectedText(*this, IDC_RECALC_SENSOR));
    if (index >= 0 && static_cast<size_t>(index) < lists_.sensorCodes.size())
        SetRecordFromText(records_, "Motorsensor", lists_.sensorCodes[static_cast<size_t>(index)]);
    Unsettle();
}

// Works like the sensor choice, with the value going into the record EncoderIncrements.
void CdlgMotorRecalculation::OnResolutionChanged() {
    const int index = IndexOf(lists_.resolutionNames, SelectedText(*this, IDC_RECALC_RESOLUTION));
    if (index >= 0 && static_cast<size_t>(index) < lists_.resolutionValues.size())
        SetRecordFromText(records_, "EncoderIncrements", lists_.resolutionValues[static_cast<size_t>(index)]);
    Unsettle();
}

// While a recalculation is pending there is nothing to ask, as the coming tick works with the
// changed records and settles the dialog itself. When already unsettled, the buttons are in place.
void CdlgMotorRecalculation::Unsettle() {
    if (pending_ || !settled_) return;
    settled_ = false;
    EnableItem(IDC_RECALC_WRITE, false);
    EnableItem(IDC_RECALC_DISCARD, false);
    ShowItem(IDC_RECALC_RECALCULATE, true);
    ShowItem(IDC_RECALC_KEEP, true);
}

void CdlgMotorRecalculation::Settle() {
    settled_ = true;
    ShowItem(IDC_RECALC_RECALCULATE, false);
    ShowItem(IDC_RECALC_KEEP, false);
    EnableItem(IDC_RECALC_WRITE, true);
    EnableItem(IDC_RECALC_DISCARD, true);
}

// Only marks the work; the timer picks it up within about 400 ms. Until then pending_ makes
// further clicks and changed choices leave the buttons alone.
void CdlgMotorRecalculation::RecalculateNow() {
    if (pending_) return;
    Settle();
    pending_ = true;
}

// Accepts the grid as it stands, typed values included. What the new choice has already put into
// the records is not taken back.
void CdlgMotorRecalculation::KeepValues() {
    if (pending_) return;
    Settle();
    pending_ = false;
}

void CdlgMotorRecalculation::OnTimer(unsigned id) {
    if (id == kRecalcTimer) {
        // A tick that falls into a running drive call is passed over. The request is not lost,
        // since pending_ stays set for a later tick.
        if (!drive::ui::DriveCallRunning()) Tick();
        return;
    }
    Dialog::OnTimer(id);
}

void CdlgMotorRecalculation::Tick() {
    if (!pending_ || !initialized_) return;
    // pending_ stays set during the drive call, so a click on either question button while it
    // waits cannot start a second run.
    RunRecalculation();
    ShowValues();
    pending_ = false;
    Settle();
}

// Reads the cells the calculation needs afresh, then calculates once the call is over. A failed
// read does not stop it.
void CdlgMotorRecalculation::RunRecalculation() {
    RecalcInputs inputs;
    std::optional<drive::CDriveErrorReport> failure;
    std::vector<std::string> names = RecalcRefreshNames(records_);
    names.push_back(kPositionResolution);
    drive::ui::DriveCall(qd_, Wx()).Run([&] {
        std::vector<uint32_t> values;
        std::vector<int32_t> results(names.size(), drive::kReadNotExecuted);
        const int code = qd_.ReadCells(names, values, results);
        for (size_t i = 0; i < names.size(); ++i) {
            const bool read = i < results.size() && results[i] == 0 && i < values.size();
            if (names[i] == kPositionResolution) {
                if (read) {
                    inputs.positionResolution = values[i];
                } else {
                    // Prefers the cell's own error. If the read ended before this cell, its result
                    // is still kReadNotExecuted and the code of the whole read is reported
                    // instead.
                    const int32_t result =
                        i < results.size() && results[i] != drive::kReadNotExecuted ? results[i] : code;
                    failure = qd_.ComposeErrorReport("PositionResolution read error", drive::kSeverityWarning,
                                                     result, "", kTitle);
                }
            } else {
                // A failed cell still gets an entry, an empty one, so that the calculation can
                // tell it from a cell that was not asked for.
                inputs.fresh[names[i]] = read ? std::optional<uint32_t>(values[i]) : std::nullopt;
            }
        }
        return 0;
    });
    Recalculate(records_, inputs);
    // Shown last, when the calculation has already been done without the position resolution.
    if (failure) drive::ui::ReportDriveError(qd_, *failure);
}

// No is the default button, so a hasty Enter keeps the dialog open. Nothing is written here; the
// caller learns of the choice from the result.
void CdlgMotorRecalculation::Discard() {
    const int answer = platform::Prompts().MessageBox(
        "This will reset the motor page to the current drive values. Confirm?", "Discard",
        platform::MB_YESNO | platform::MB_ICONEXCLAMATION | platform::MB_DEFBUTTON2);
    if (answer == platform::IDYES) EndDialog(kDiscarded);
}

// Checks everything first, then sends motor data, motor identity, constants and recalculated
// records in that order. The first failed write ends the run: cells already sent stay written and
// the dialog stays open.
void CdlgMotorRecalculation::Write() {
    if (!initialized_ || !grid_) return;
    // Every typed value first: one that is no number refuses the whole write; a row that shows no
    // value of its own is left as it is.
    for (size_t i = 0; i < records_.visibleRows; ++i) {
        const CRecalcParam& record = *records_.records[i];
        if (record.IsGroup()) continue;
        const std::string text = grid_->GetItemText(static_cast<int>(i) + 1, kValueColumn);
        if (drive::IsStatusEntry(text)) continue;
        if (!RawFromText(text, record.scale)) {
            // The title is trimmed for the message, so "Inertia: " is quoted as "Inertia".
            std::string label = record.title;
            while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.pop_back();
            platform::Prompts().MessageBox(
                label + ": '" + text + "' is no value the drive takes. Nothing was written.", "Write",
                platform::MB_OK | platform::MB_ICONWARNING);
            return;
        }
    }
    // A second pass, so that one bad row leaves all the records untouched.
    for (size_t i = 0; i < records_.visibleRows; ++i) {
        const CRecalcParam& record = *records_.records[i];
        const std::string text = grid_->GetItemText(static_cast<int>(i) + 1, kValueColumn);
        if (!record.IsGroup() && !drive::IsStatusEntry(text)) SetRecordFromText(records_, record.name, text);
    }
    // The motor's identity is converted before anything goes out: a bad one writes nothing.
    drive::GuidBytes guid{};
    if (!drive::ParseGuid(AttributeText(SelectedMotor(), "id"), guid)) {
        platform::Prompts().MessageBox("Motor GUID conversion failed!", "UuidFromString",
                                       platform::MB_OK | platform::MB_ICONSTOP);
        return;
    }
    qd_.Operations().writeCheck = 2;
    const bool offline = qd_.IsOffline();
    const std::string guidCell = qd_.MotorIdCell();
    std::vector<std::string> skipped;
    // Remembers that at least one cell was accepted, even if a later one fails.
    bool anyWritten = false;
    const int rc = drive::ui::DriveCall(qd_, Wx()).Run([&]() -> int {
        auto unknown = [&](const CRecalcParam& record) {
            skipped.push_back(record.title.empty() ? record.name : record.title);
        };
        auto writeCell = [&](const std::string& name, uint32_t value) {
            const int result = qd_.WriteCell(name, value);
            anyWritten |= result == 0;
            return result;
        };
        // Shows the raw value as signed: 0xFFFFFFFF appears as -1.
        auto errorText = [](const std::string& name, uint32_t value) {
            return "Write error for '" + name + "'; value = '" + std::to_string(static_cast<int32_t>(value)) +
                   "'";
        };
        // A cell the drive's dictionary lacks is no failure: that drive has no such setting.
        auto lacks = [&](const std::string& name) {
            return qd_.GetCellInfo(name, nullptr, nullptr, nullptr) == engine::engine_code::kCellNotFound;
        };
        auto writeConstant = [&](const std::string& name, uint32_t value) -> bool {
            if (lacks(name)) return true;
            const int result = writeCell(name, value);
            if (result == 0) return true;
            // On the call's worker, where the write failed.
            drive::ui::ReportDriveError(qd_, drive::ui::TakeDriveFailure(qd_, result), errorText(name, value),
                                        drive::kSeverityError, kTitle);
            return false;
        };
        // Unlike writeConstant, this does not look in the dictionary first. A record without a
        // known value is noted in skipped and counts as done, so its meaningless raw number is not
        // sent.
        auto writeRecord = [&](const char* name, int kind) -> bool {
            const CRecalcParam* record = records_.Find(name);
            if (record == nullptr) return true;
            if (!record->known) {
                unknown(*record);
                return true;
            }
            const int result = writeCell(name, record->raw);
            if (result == 0) return true;
            qd_.ReportWriteError(kind, errorText(name, record->raw), 2);
            return false;
        };
        // Comes before the first cell goes out, so any answer but 0 ends the write with the
        // drive's parameters unchanged. Offline there is no drive to disable.
        if (!offline)
            if (const int answer = ConfirmDisableDriveNow(qd_, true); answer != 0) return answer;
        for (const char* name : RecalcMotorRecords())
            if (!writeRecord(name, 1)) return 1;
        const int downloaded = qd_.DownloadCell(guidCell, guid.data(), static_cast<uint32_t>(guid.size()));
        // The download answers with the number of bytes taken; anything but the full length counts
        // as failed.
        if (downloaded != static_cast<int>(guid.size())) {
            qd_.ReportWriteError(1, "MotorGuid write error!", 2);
            return 1;
        }
        // Set by hand because the identity does not go through writeCell.
        anyWritten = true;
        for (const RecalcConstant& constant : RecalcConstants()) {
            // A constant with a fixed value is written as it is. One without takes the value of
            // the record of the same name, unless the drive lacks the cell.
            const bool ok = constant.value
                                ? writeConstant(constant.name, static_cast<uint32_t>(*constant.value))
                                : lacks(constant.name) || writeRecord(constant.name, 0);
            if (!ok) return 1;
        }
        // Covers the records without a grid row too. Companions get the same raw number: a record
        // of 500 with two companions sends 500 to three cells, passing over those the drive lacks.
        for (const auto& record : records_.records) {
            if (record->IsGroup() || !record->write) continue;
            if (!record->known) {
                unknown(*record);
                continue;
            }
            if (!writeConstant(record->name, record->raw)) return 1;
            for (const std::string& companion : record->companions)
                if (!writeConstant(companion, record->raw)) return 1;
        }
        return 0;
    });
    // Comes before the test of rc: after a write that broke off halfway the drive has changed too,
    // and the caller must know.
    if (anyWritten && parametersWritten_) parametersWritten_();
    if (rc != 0) return;
    // Skipped records do not make the write fail, so the user is told of them before the dialog
    // closes with IDOK.
    if (!skipped.empty()) {
        std::string note = "Not written (no value of the drive or the motor to start from):";
        for (const std::string& field : skipped) note += "\n" + field;
        platform::Prompts().MessageBox(note, kTitle, platform::MB_OK | platform::MB_ICONINFORMATION);
    }
    EndDialog(platform::IDOK);
}

}  // namespace config
