/*
 * Builds the setup page that selects a drive's input reference and operating mode and shows the
 * fields belonging to that mode. The helpers at the top supply the control list, the variable
 * bindings, the mode records and the mode-to-fields table; OnInitDialog joins them and installs
 * the handlers. Values come from the drive through ReadValues and a cyclic cell group into cells,
 * and RefreshOwn turns those cells into text. Outside editing, FollowDrive keeps current_ equal to
 * the mode the drive reports; during editing the timer refresh rests and the two mode combos set
 * current_. The flag ready_ separates user input from the page's own writes.
 */
#include "setup/ControlModePage.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>

#include <wx/combobox.h>

#include "config/ComboStatus.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "setup/DriveSetupPages.h"
#include "setup/DriveSetupSheet.h"
#include "setup/SetupLists.h"
#include "setup/WriteReports.h"

namespace setup {

using drive::ui::Binding;
using drive::ui::BindingKind;
using platform::ui::ControlKind;
using platform::ui::DluRect;

namespace {

namespace st = platform::ui::style;
using Ids = std::initializer_list<int>;

// Cycle time StartGroup passes on for the page's own cells. The constructor repeats the number as
// a literal in its Cycles argument, so a change here does not reach that one.
constexpr int32_t kGroupCycleMs = 639;

// The entries without a value count up from 1700 to 1710, so inserting one among them shifts the
// ids after it. An entry added without a value after a fixed one continues from that one:
// following IDC_CM_INDICATOR_UNIT it would become 1187.
enum : int {
    IDC_CM_MODE_GROUP = 1700,
    IDC_CM_INPUT_LABEL,
    IDC_CM_MODE_LABEL,
    IDC_CM_QS_GROUP,
    IDC_CM_QS_DEC_LABEL,
    IDC_CM_QS_CONF_LABEL,
    IDC_CM_TYPE_LABEL,
    IDC_CM_ACC_LABEL,
    IDC_CM_DEC_LABEL,
    IDC_CM_VELOCITY_LABEL,
    IDC_CM_INCREMENTS_LABEL,
    IDC_CM_INDICATOR_UNIT = 1186,
    IDC_CM_START_LABEL = 1163,
    IDC_CM_START_UNIT = 1164,
    IDC_CM_END_UNIT = 1156,
    IDC_CM_QS_UNIT = 1075,
    IDC_CM_ACC_UNIT = 1158,
    IDC_CM_DEC_UNIT = 1160,
    IDC_CM_VELOCITY_UNIT = 1162,
    IDC_CM_INCREMENTS_UNIT = 1153,
    IDC_CM_ANALOG_GROUP = 1072,
    IDC_CM_DEAD_BAND_LABEL = 1049,
    IDC_CM_DEAD_BAND_UNIT = 1115,
    IDC_CM_SPEED_LABEL = 1168,
    IDC_CM_TORQUE_LABEL = 1169,
    IDC_CM_MAX_ANALOG_LABEL = 1149,
    IDC_CM_MIN_ANALOG_LABEL = 1146,
    IDC_CM_MAX_ANALOG_UNIT = 1145,
    IDC_CM_MIN_ANALOG_UNIT = 1144,
    IDC_CM_MAX_VALUE_UNIT = 1078,
    IDC_CM_MIN_VALUE_UNIT = 1079,
    IDC_CM_GEAR_POLARITY_LABEL = 1397,
    IDC_CM_NUMERATOR_LABEL = 1414,
    IDC_CM_DENOMINATOR_LABEL = 1416,
};

// OwnCells pairs entry i with cells_[i], so this order has to agree with the index constants, such
// as kAIVMaxLevel, by which RefreshOwn picks a cell.
constexpr const char* kAnalogCells[6] = {"AIRSettings", "AIVMaxLevel", "AIVSettings",
                                         "AIWMaxValue", "AIV0Zona",    "AITMaxValue"};

// Positions are in dialog units. Controls created with Hidden wait for OnInitDialog, ApplyLayout
// or ShowIndicator to show them, so a new mode-dependent control also needs its id in the lists
// there.
std::vector<platform::ui::ControlSpec> ControlModeControls() {
    std::vector<platform::ui::ControlSpec> s;
    // Lays out label, edit field and unit on one line, with the texts two units lower than the
    // field. Row (14, 102) puts the label at (14, 104), the field at (114, 102) and the unit at
    // (174, 104). Unit id 0 leaves the unit out, and style applies to the edit field alone.
    auto row = [&s](int x, int y, int label, const char* text, int edit, int unit, unsigned style = 0) {
        s.emplace_back(label, ControlKind::Static, text, 0, DluRect{x, y + 2, 96, 8});
        s.emplace_back(edit, ControlKind::Edit, "", style, DluRect{x + 100, y, 56, 12});
        if (unit != 0) s.emplace_back(unit, ControlKind::Static, "", 0, DluRect{x + 160, y + 2, 50, 8});
    };
    s.emplace_back(IDC_CM_MODE_GROUP, ControlKind::GroupBox, "Mode of operation:", 0, DluRect{7, 4, 250, 82});
    s.emplace_back(IDC_CM_INPUT_LABEL, ControlKind::Static, "Input reference:", 0, DluRect{14, 18, 70, 8});
    s.emplace_back(IDC_CM_INPUT_REFERENCE, ControlKind::Combo, "", st::DropList, DluRect{88, 16, 160, 14});
    s.emplace_back(IDC_CM_MODE_LABEL, ControlKind::Static, "Operating mode:", 0, DluRect{14, 36, 70, 8});
    s.emplace_back(IDC_CM_OPERATING_MODE, ControlKind::Combo, "", st::DropList, DluRect{88, 34, 160, 14});
    s.emplace_back(IDC_CM_INDICATOR_FROM, ControlKind::Static, "", st::Hidden, DluRect{14, 56, 110, 8});
    s.emplace_back(IDC_CM_INDICATOR, ControlKind::Edit, "", st::Hidden, DluRect{126, 54, 50, 12});
    s.emplace_back(IDC_CM_INDICATOR_UNIT, ControlKind::Static, "", st::Hidden, DluRect{180, 56, 40, 8});
    s.emplace_back(IDC_CM_INDICATOR_TO, ControlKind::Static, "", st::Hidden, DluRect{14, 70, 200, 8});
    s.emplace_back(IDC_CM_QS_GROUP, ControlKind::GroupBox, "Quick stop:", 0, DluRect{7, 90, 250, 46});
    row(14, 102, IDC_CM_QS_DEC_LABEL, "Deceleration:", IDC_CM_QS_DECELERATION, IDC_CM_QS_UNIT);
    s.emplace_back(IDC_CM_QS_CONF_LABEL, ControlKind::Static, "Configuration:", 0, DluRect{14, 120, 96, 8});
    s.emplace_back(IDC_CM_QS_CONFIGURATION, ControlKind::Combo, "", st::DropList, DluRect{114, 118, 136, 14});
    s.emplace_back(IDC_CM_PROFILER_GROUP, ControlKind::GroupBox, "Profiler:", 0, DluRect{262, 4, 250, 120});
    s.emplace_back(IDC_CM_TYPE_LABEL, ControlKind::Static, "Velocity profile type:", 0,
                   DluRect{269, 18, 96, 8});
    s.emplace_back(IDC_CM_PROFILE_TYPE, ControlKind::Combo, "", st::DropList, DluRect{369, 16, 136, 14});
    row(269, 34, IDC_CM_ACC_LABEL, "Acceleration:", IDC_CM_ACCELERATION, IDC_CM_ACC_UNIT);
    row(269, 48, IDC_CM_DEC_LABEL, "Deceleration:", IDC_CM_DECELERATION, IDC_CM_DEC_UNIT);
    row(269, 62, IDC_CM_START_LABEL, "Start velocity:", IDC_CM_START_VELOCITY, IDC_CM_START_UNIT);
    row(269, 76, IDC_CM_START_END_LABEL, "Start/End velocity:", IDC_CM_END_VELOCITY, IDC_CM_END_UNIT);
    row(269, 90, IDC_CM_VELOCITY_LABEL, "Profile velocity:", IDC_CM_PROFILE_VELOCITY, IDC_CM_VELOCITY_UNIT);
    row(269, 104, IDC_CM_INCREMENTS_LABEL, "End increments:", IDC_CM_END_INCREMENTS, IDC_CM_INCREMENTS_UNIT);
    // The row helper gives no style to label and unit, so the whole start velocity row is hidden
    // afterwards by id.
    for (int id : Ids{IDC_CM_START_LABEL, IDC_CM_START_VELOCITY, IDC_CM_START_UNIT})
        for (auto& spec : s)
            if (spec.id == id) spec.style |= st::Hidden;
    // The analog reference (classic drives only).
    s.emplace_back(IDC_CM_ANALOG_GROUP, ControlKind::GroupBox, "Analog reference:", 0,
                   DluRect{7, 140, 250, 108});
    s.emplace_back(IDC_CM_SPEED_LABEL, ControlKind::Static, "Speed reference:", 0, DluRect{14, 154, 96, 8});
    s.emplace_back(IDC_CM_SPEED_REFERENCE, ControlKind::Combo, "", st::DropList, DluRect{114, 152, 136, 14});
    // The torque pair takes the same rectangles as the speed pair above. That works because
    // LayoutOfMode sets speedReference for mode -111 and torqueReference for mode -101, never both
    // at once.
    s.emplace_back(IDC_CM_TORQUE_LABEL, ControlKind::Static, "Torque reference:", 0, DluRect{14, 154, 96, 8});
    s.emplace_back(IDC_CM_TORQUE_REFERENCE, ControlKind::Combo, "", st::DropList, DluRect{114, 152, 136, 14});
    row(14, 170, IDC_CM_DEAD_BAND_LABEL, "Dead band:", IDC_CM_DEAD_BAND, IDC_CM_DEAD_BAND_UNIT);
    row(14, 184, IDC_CM_MAX_ANALOG_LABEL, "Max analog in:", IDC_CM_MAX_ANALOG, IDC_CM_MAX_ANALOG_UNIT);
    row(14, 198, IDC_CM_MAX_VALUE_LABEL, "correspond to max speed of:", IDC_CM_MAX_VALUE,
        IDC_CM_MAX_VALUE_UNIT);
    // The two minimum fields are read-only because they are derived: RefreshOwn computes the
    // analog one from the maximum level, and ShowMinValue computes the other from the maximum
    // value.
    row(14, 212, IDC_CM_MIN_ANALOG_LABEL, "Min analog in:", IDC_CM_MIN_ANALOG, IDC_CM_MIN_ANALOG_UNIT,
        st::ReadOnly);
    row(14, 226, IDC_CM_MIN_VALUE_LABEL, "correspond to min speed of:", IDC_CM_MIN_VALUE,
        IDC_CM_MIN_VALUE_UNIT, st::ReadOnly);
    // The electronic gear (integrated motors).
    s.emplace_back(IDC_CM_GEAR_GROUP, ControlKind::GroupBox, "Gear", st::Hidden, DluRect{262, 128, 250, 70});
    s.emplace_back(IDC_CM_GEAR_POLARITY_LABEL, ControlKind::Static, "Input reference polarity:", st::Hidden,
                   DluRect{269, 142, 96, 8});
    s.emplace_back(IDC_CM_GEAR_FORWARD, ControlKind::Radio, "Forward", st::Hidden | st::Group,
                   DluRect{369, 141, 50, 10});
    s.emplace_back(IDC_CM_GEAR_REVERSE, ControlKind::Radio, "Reverse", st::Hidden, DluRect{425, 141, 50, 10});
    s.emplace_back(IDC_CM_NUMERATOR_LABEL, ControlKind::Static, "Gear target ratio numerator:", st::Hidden,
                   DluRect{269, 160, 110, 8});
    s.emplace_back(IDC_CM_GEAR_NUMERATOR, ControlKind::Edit, "", st::Hidden, DluRect{383, 158, 56, 12});
    s.emplace_back(IDC_CM_DENOMINATOR_LABEL, ControlKind::Static,
                   "Gear target ratio denominator:", st::Hidden, DluRect{269, 176, 110, 8});
    s.emplace_back(IDC_CM_GEAR_DENOMINATOR, ControlKind::Edit, "", st::Hidden, DluRect{383, 174, 56, 12});
    return s;
}

// Ties the edit fields and lists handled by the base page to drive variables. The quantity numbers
// match those OnInitDialog uses for the unit labels: 2 for accelerations, 1 for velocities, 0 for
// increments; the lists pass -1, having no unit. The analog and gear fields have no row here,
// since the page reads and shows them through its own cells.
std::vector<Binding> ControlModeBindings(drive::CQd& qd) {
    std::vector<Binding> rows;
    // Returns a reference into rows, which the next push_back may invalidate. The callers
    // therefore attach their choices in the same statement.
    auto add = [&rows](int id, const char* name, int quantity, int label, const char* error,
                       BindingKind kind = BindingKind::Number) -> Binding& {
        Binding b;
        b.control = id;
        b.variable = name;
        b.quantity = drive::ui::AsQuantity(quantity);
        b.hides = {label};
        b.errorText = error;
        b.kind = kind;
        rows.push_back(std::move(b));
        return rows.back();
    };
    add(IDC_CM_QS_DECELERATION, "QuickStopDeceleration", 2, IDC_CM_QS_DEC_LABEL,
        "Error writing QuickStopDeceleration");
    add(IDC_CM_QS_CONFIGURATION, "QuickStopConfiguration", -1, IDC_CM_QS_CONF_LABEL,
        "Error writing QuickStopConfiguration", BindingKind::Choice)
        .choices = ReadSetupList(qd.DriveData(), "QuickStopConfiguration");
    add(IDC_CM_PROFILE_TYPE, "ProfileMotionType", -1, IDC_CM_TYPE_LABEL, "Error writing MotionProfileType",
        BindingKind::Choice)
        .choices = ReadSetupList(qd.DriveData(), "ControlModeVelocityProfileType");
    add(IDC_CM_ACCELERATION, "ProfileAcceleration", 2, IDC_CM_ACC_LABEL, "Error writing ProfileAcceleration");
    add(IDC_CM_DECELERATION, "ProfileDeceleration", 2, IDC_CM_DEC_LABEL, "Error writing ProfileDeceleration");
    // Only a drive with a start velocity has the field (and the label "End velocity:").
    if (qd.GetCellInfo("StartProfileVelocity", nullptr, nullptr, nullptr) == 0)
        add(IDC_CM_START_VELOCITY, "StartProfileVelocity", 1, IDC_CM_START_LABEL,
            "Error writing StartVelocity");
    add(IDC_CM_END_VELOCITY, "EndProfileVelocity", 1, IDC_CM_START_END_LABEL, "Error writing EndVelocity");
    add(IDC_CM_PROFILE_VELOCITY, "ProfileVelocity", 1, IDC_CM_VELOCITY_LABEL,
        "Error writing ProfileVelocity");
    add(IDC_CM_END_INCREMENTS, "DQ_EndProfile", 0, IDC_CM_INCREMENTS_LABEL, "Error writing EndIncrements");
    return rows;
}

// A negative decimals count is raised to 0, because printf treats a negative precision as missing
// and would print six decimals. Fixed(12.34, 1) gives "12.3".
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", std::max(decimals, 0), value);
    return text;
}

}  // namespace

// Flattens the tree into one record per OP_MODE, each carrying the title and name of its input
// reference. Document order is kept, and both lists on the page inherit it. Null data or a missing
// CONTROL_MODE node yields an empty vector, after which SelectMode treats every mode as unknown.
std::vector<ControlModeRecord> ReadControlModes(const foundation::CXmlNode* data) {
    std::vector<ControlModeRecord> records;
    const foundation::CXmlNode* modes =
        data != nullptr ? data->FindNode("DRIVE_SETUP\\CONTROL_MODE") : nullptr;
    if (modes == nullptr) return records;
    for (const foundation::CXmlNode* input : modes->Children()) {
        if (input->Name() != "INPUT_REFERENCE") continue;
        for (const foundation::CXmlNode* op : input->Children()) {
            if (op->Name() != "OP_MODE") continue;
            // The value is cut to one byte and read as signed, the same way FollowDrive reads the
            // mode display, so the two can be compared. An attribute of 145 (0x91) is stored as
            // -111, and so is one written as -111.
            records.push_back({input->GetAttribute("Title"), input->GetAttribute("Name"),
                               op->GetAttribute("Title"), op->GetAttribute("Type"), op->GetAttribute("Name"),
                               static_cast<int8_t>(static_cast<uint8_t>(op->GetAttributeInt("Value", 0)))});
        }
    }
    return records;
}

// Maps a mode to the groups of fields that ApplyLayout shows. A mode without a case gets the
// default layout, so a new mode with fields of its own needs a case here.
ControlModeLayout LayoutOfMode(int32_t mode, bool integrated) {
    ControlModeLayout layout;
    switch (mode) {
        // With changed cleared, ApplyLayout skips its show and hide block, so this mode keeps
        // whatever fields the previous one left on the page.
        case -127:
            layout.changed = false;
            break;
        case 1:
        case -124:
            // Modes 1 and -124 need the profile velocity and end increments in addition to the
            // profiler fields, hence the deliberate fall into the next cases.
            layout.profileTarget = true;
            [[fallthrough]];
        case 3:
        case -115:
        case -113:
            layout.profiler = true;
            break;
        case -111:
            layout.profiler = true;
            layout.speedReference = true;
            break;
        case -101:
            layout.torqueReference = true;
            break;
        // The gear fields depend on the motor too: the same mode number on a drive that is not
        // integrated shows none of them.
        case -126:
            layout.gear = integrated;
            break;
        default:
            break;
    }
    return layout;
}

// Limits the dead band to 0 through 10000, both ends allowed. An empty result means there is
// nothing to correct, which covers a value in range as well as text that does not parse as a
// number. Otherwise it holds the replacement text and the message: "10001" gives "10000" and
// "10001 greater than 10000;", and "-5" gives "0".
std::optional<DeadBandCheck> CheckDeadBand(const std::string& typed) {
    const std::optional<double> value = drive::ParseFieldNumber(typed);
    if (!value) return std::nullopt;
    char message[300];
    if (*value < 0) {
        std::snprintf(message, sizeof message, "%s less than %d;", typed.c_str(), 0);
        return DeadBandCheck{"0", message};
    }
    if (*value > 10000) {
        std::snprintf(message, sizeof message, "%s greater than %d;", typed.c_str(), 10000);
        return DeadBandCheck{"10000", message};
    }
    return std::nullopt;
}

CPP_ControlMode::CPP_ControlMode(drive::CQd& qd)
    : CSetupPage("Control mode", ControlModeControls(), ControlModeBindings(qd), qd,
                 "Tunova.chm::/ID_PAR_PAG_Mode.html", drive::ui::Cycles{400, {639}}) {
    // These facts come straight from the drive so that the members are set before the dialog
    // exists. OnInitDialog replaces them with the sheet's facts if the page sits in a sheet.
    const SetupFacts facts = FactsOf(qd);
    servo_ = facts.servo;
    integrated_ = facts.integrated;
    analogKind_ = facts.analogKind;
}

CPP_ControlMode::~CPP_ControlMode() {
    // The cell group was given pointers to cells_, so it has to end before the members are
    // destroyed.
    StopGroup();
}

// Everything is filled and laid out while ready_ is still false, so the handlers installed along
// the way ignore the changes made here. The flag goes up as the last step.
bool CPP_ControlMode::OnInitDialog() {
    if (!CSetupPage::OnInitDialog()) return false;
    drive::CQd& qd = Drive();
    if (const CPS_DriveSetup* sheet = SetupSheet()) {
        servo_ = sheet->Facts().servo;
        integrated_ = sheet->Facts().integrated;
        analogKind_ = sheet->Facts().analogKind;
    }
    // ApplyLayout touches the analog controls on non-servo drives alone, so what is hidden here
    // stays hidden for the life of the page.
    if (servo_)
        for (int id : Ids{IDC_CM_ANALOG_GROUP, IDC_CM_SPEED_LABEL,      IDC_CM_SPEED_REFERENCE,
                          IDC_CM_TORQUE_LABEL, IDC_CM_TORQUE_REFERENCE, IDC_CM_DEAD_BAND_LABEL,
                          IDC_CM_DEAD_BAND,    IDC_CM_DEAD_BAND_UNIT,   IDC_CM_MAX_ANALOG_LABEL,
                          IDC_CM_MAX_ANALOG,   IDC_CM_MAX_ANALOG_UNIT,  IDC_CM_MAX_VALUE_LABEL,
                          IDC_CM_MAX_VALUE,    IDC_CM_MAX_VALUE_UNIT,   IDC_CM_MIN_ANALOG_LABEL,
                          IDC_CM_MIN_ANALOG,   IDC_CM_MIN_ANALOG_UNIT,  IDC_CM_MIN_VALUE_LABEL,
                          IDC_CM_MIN_VALUE,    IDC_CM_MIN_VALUE_UNIT})
            ShowItem(id, false);
    // From here on listed_ may hold pointers into records_, so the vector must not be refilled or
    // resized while a mode list is in use.
    records_ = ReadControlModes(qd.DriveData());
    auto* inputs = ItemAs<wxComboBox>(IDC_CM_INPUT_REFERENCE);
    for (const ControlModeRecord& record : records_) {
        // Several modes can share an input, so each title is entered once. Position i in
        // inputTitles_ is also item i of the combo, and the selection handler relies on that.
        if (std::find(inputTitles_.begin(), inputTitles_.end(), record.inputTitle) != inputTitles_.end())
            continue;
        inputTitles_.push_back(record.inputTitle);
        // The name is lowered so that the searches below ignore case. The lambda takes unsigned
        // char because tolower is undefined for negative char values.
        std::string name = record.inputName;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        int kind = 0;
        // "gear" is tested before "step", so a name with both counts as gear. The remembered title
        // lets SelectMode find the gear input for mode -126.
        if (integrated_ && name.find("gear") != std::string::npos) {
            kind = 2;
            gearTitle_ = record.inputTitle;
        } else if (integrated_ && name.find("step") != std::string::npos) {
            kind = 1;
            stepTitle_ = record.inputTitle;
        }
        inputKinds_.push_back(kind);
        if (inputs != nullptr) inputs->Append(wxString::FromUTF8(record.inputTitle));
    }
    // Both lists stay as title and value pairs in combo order, because RefreshOwn and ShowMinValue
    // use the combo index as an index into them.
    speedReferences_ = ReadSetupList(qd.DriveData(), "ControlModeSpeedReference");
    torqueReferences_ = ReadSetupList(qd.DriveData(), "ControlModeTorqueReference");
    if (auto* speed = ItemAs<wxComboBox>(IDC_CM_SPEED_REFERENCE))
        for (const auto& [title, value] : speedReferences_) speed->Append(wxString::FromUTF8(title));
    if (auto* torque = ItemAs<wxComboBox>(IDC_CM_TORQUE_REFERENCE))
        for (const auto& [title, value] : torqueReferences_) torque->Append(wxString::FromUTF8(title));
    // The same test decides in ControlModeBindings whether the field is bound and in ApplyLayout
    // whether it is shown, so label, binding and visibility agree.
    if (qd.GetCellInfo("StartProfileVelocity", nullptr, nullptr, nullptr) == 0) {
        SetItemText(IDC_CM_START_END_LABEL, "End velocity:");
        for (int id : Ids{IDC_CM_START_LABEL, IDC_CM_START_VELOCITY, IDC_CM_START_UNIT}) ShowItem(id, true);
    }
    drive::CUnitConversion& units = qd.Units();
    for (int id : Ids{IDC_CM_QS_UNIT, IDC_CM_ACC_UNIT, IDC_CM_DEC_UNIT})
        SetItemText(id, units.SelectedLabel(2));
    for (int id : Ids{IDC_CM_START_UNIT, IDC_CM_END_UNIT, IDC_CM_VELOCITY_UNIT})
        SetItemText(id, units.SelectedLabel(1));
    SetItemText(IDC_CM_INCREMENTS_UNIT, units.SelectedLabel(0));
    SetItemText(IDC_CM_DEAD_BAND_UNIT, "mV");
    SetItemText(IDC_CM_MAX_ANALOG_UNIT, "V");
    SetItemText(IDC_CM_MIN_ANALOG_UNIT, "V");

    // Writing text into a field from code raises the same change event as typing. Without the
    // ready_ test, each refresh from the drive would switch the page into editing.
    auto edit = [this] {
        if (ready_) StartEditing();
    };
    for (int id : Ids{IDC_CM_MAX_ANALOG, IDC_CM_DEAD_BAND, IDC_CM_INDICATOR, IDC_CM_GEAR_NUMERATOR,
                      IDC_CM_GEAR_DENOMINATOR})
        OnCommand(id, platform::ui::Notify::Changed, edit);
    for (int id : Ids{IDC_CM_GEAR_FORWARD, IDC_CM_GEAR_REVERSE})
        OnCommand(id, platform::ui::Notify::Clicked, edit);
    // The minimum is derived from this text, so it follows each keystroke and not just the value
    // last read from the drive.
    OnCommand(IDC_CM_MAX_VALUE, platform::ui::Notify::Changed, [this] {
        if (!ready_) return;
        ShowMinValue();
        StartEditing();
    });
    // The chosen entry decides whether the minimum mirrors the maximum or is zero, so it is
    // computed again before editing starts.
    for (int id : Ids{IDC_CM_SPEED_REFERENCE, IDC_CM_TORQUE_REFERENCE})
        OnCommand(id, platform::ui::Notify::SelChanged, [this] {
            if (!ready_) return;
            ShowMinValue();
            StartEditing();
        });
    OnCommand(IDC_CM_INPUT_REFERENCE, platform::ui::Notify::SelChanged, [this] {
        if (!ready_) return;
        StartEditing();
        // Clearing indicatorMode_ before the call makes ShowIndicator hide the indicator during
        // editing; a value other than 0 would keep it on the page.
        indicatorMode_ = 0;
        ShowIndicator();
        const auto* combo = ItemAs<wxComboBox>(IDC_CM_INPUT_REFERENCE);
        const int index = combo != nullptr ? combo->GetSelection() : -1;
        // Besides an empty selection this catches the "not found" entry, which SelectMode appends
        // behind the real titles and which has no title of its own in inputTitles_.
        if (index < 0 || static_cast<size_t>(index) >= inputTitles_.size()) return;
        ListModes(inputTitles_[static_cast<size_t>(index)]);
        // An input with a single mode leaves nothing to choose, so that mode is taken at once.
        // SetSelection sends no selection event in wxWidgets, which is why current_ is set by
        // hand. With several modes current_ stays at kCurrentNone until the user picks one.
        if (listed_.size() == 1) {
            if (auto* modes = ItemAs<wxComboBox>(IDC_CM_OPERATING_MODE)) modes->SetSelection(0);
            current_ = listed_.front()->value;
        } else {
            current_ = kCurrentNone;
        }
        ApplyLayout();
    });
    OnCommand(IDC_CM_OPERATING_MODE, platform::ui::Notify::SelChanged, [this] {
        if (!ready_) return;
        StartEditing();
        indicatorMode_ = 0;
        ShowIndicator();
        // No record is found when the selected item has no counterpart in listed_, as with the
        // "not found" entry. The message then appears, and current_ and the layout stay as they
        // were.
        if (const ControlModeRecord* record = SelectedRecord()) {
            current_ = record->value;
            ApplyLayout();
        } else {
            platform::Prompts().MessageBox("Not valid operating mode selection", "Write",
                                           platform::MB_OK | platform::MB_ICONERROR);
        }
    });
    if (wxWindow* band = Item(IDC_CM_DEAD_BAND))
        band->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
            // wxWidgets needs focus events passed on, or the native control misses its own focus
            // handling.
            event.Skip();
            const std::optional<DeadBandCheck> check = CheckDeadBand(GetItemText(IDC_CM_DEAD_BAND));
            if (!check) return;
            platform::Prompts().MessageBox(check->message, "Dead band value error",
                                           platform::MB_OK | platform::MB_ICONEXCLAMATION);
            SetItemText(IDC_CM_DEAD_BAND, check->text);
        });
    ApplyLayout();
    ready_ = true;
    return true;
}

// The combo index is used directly as an index into listed_, so the two have to be filled
// together, as ListModes does. Null means no selection, or the "not found" entry, for which
// SelectMode has emptied listed_.
const ControlModeRecord* CPP_ControlMode::SelectedRecord() const {
    const auto* combo = ItemAs<wxComboBox>(IDC_CM_OPERATING_MODE);
    const int index = combo != nullptr ? combo->GetSelection() : -1;
    return index >= 0 && static_cast<size_t>(index) < listed_.size() ? listed_[static_cast<size_t>(index)]
                                                                     : nullptr;
}

// Refills listed_ and the mode combo in step with the modes of one input title. Clearing the combo
// also drops its selection, so the caller has to select a mode afterwards.
void CPP_ControlMode::ListModes(const std::string& inputTitle) {
    listed_.clear();
    auto* combo = ItemAs<wxComboBox>(IDC_CM_OPERATING_MODE);
    if (combo != nullptr) combo->Clear();
    for (const ControlModeRecord& record : records_) {
        if (record.inputTitle != inputTitle) continue;
        listed_.push_back(&record);
        if (combo != nullptr) combo->Append(wxString::FromUTF8(record.title));
    }
}

// Sets both combos to a mode reported by the drive without starting an edit. It leaves current_
// alone, which FollowDrive sets beforehand.
void CPP_ControlMode::SelectMode(int32_t mode) {
    // The old value is put back at the end, not simply true, so that a call made while ready_ is
    // already down does not raise it too early.
    const bool ready = ready_;
    ready_ = false;
    // The first record with this value decides the input, even if several inputs offer the same
    // mode.
    const auto it = std::find_if(records_.begin(), records_.end(),
                                 [mode](const ControlModeRecord& r) { return r.value == mode; });
    auto* inputs = ItemAs<wxComboBox>(IDC_CM_INPUT_REFERENCE);
    auto* modes = ItemAs<wxComboBox>(IDC_CM_OPERATING_MODE);
    if (it == records_.end()) {
        // A mode the description does not know.
        listed_.clear();
        // The mode list is emptied, while the input list keeps its titles. The search before
        // Append keeps repeated calls, one per refresh while the mode stays unknown, from piling
        // up "not found" entries.
        for (auto* combo : {inputs, modes}) {
            if (combo == nullptr) continue;
            if (combo == modes) combo->Clear();
            const int found = combo->FindString("not found", true);
            combo->SetSelection(found != wxNOT_FOUND ? found : static_cast<int>(combo->Append("not found")));
        }
    } else {
        std::string title = it->inputTitle;
        // Mode -126 may also be listed under an earlier input; on an integrated motor the gear
        // input takes precedence over that first match.
        if (integrated_ && mode == -126 && !gearTitle_.empty()) title = gearTitle_;
        if (inputs != nullptr) {
            // The extra entry left by an unknown mode goes away as soon as a known one arrives. A
            // title that is missing from the combo gives index -1, which clears the selection.
            const int missing = inputs->FindString("not found", true);
            if (missing != wxNOT_FOUND) inputs->Delete(static_cast<unsigned>(missing));
            const int index = inputs->FindString(wxString::FromUTF8(title), true);
            if (inputs->GetSelection() != index) inputs->SetSelection(index);
        }
        ListModes(title);
        for (size_t i = 0; i < listed_.size(); ++i)
            if (listed_[i]->value == mode && modes != nullptr) modes->SetSelection(static_cast<int>(i));
    }
    ready_ = ready;
}

// Shows and hides the fields for current_. Callers set current_ first and also fill the mode list,
// since the gear caption comes from the selected record.
void CPP_ControlMode::ApplyLayout() {
    const ControlModeLayout layout = LayoutOfMode(current_, integrated_);
    if (layout.changed) {
        for (int id : Ids{IDC_CM_GEAR_GROUP, IDC_CM_GEAR_POLARITY_LABEL, IDC_CM_GEAR_FORWARD,
                          IDC_CM_GEAR_REVERSE, IDC_CM_NUMERATOR_LABEL, IDC_CM_GEAR_NUMERATOR,
                          IDC_CM_DENOMINATOR_LABEL, IDC_CM_GEAR_DENOMINATOR})
            ShowItem(id, layout.gear);
        if (layout.gear) {
            const ControlModeRecord* record = SelectedRecord();
            if (record != nullptr && !record->title.empty()) SetItemText(IDC_CM_GEAR_GROUP, record->title);
        }
        for (int id : Ids{IDC_CM_PROFILER_GROUP, IDC_CM_TYPE_LABEL, IDC_CM_PROFILE_TYPE, IDC_CM_ACC_LABEL,
                          IDC_CM_ACCELERATION, IDC_CM_ACC_UNIT, IDC_CM_DEC_LABEL, IDC_CM_DECELERATION,
                          IDC_CM_DEC_UNIT, IDC_CM_START_END_LABEL, IDC_CM_END_VELOCITY, IDC_CM_END_UNIT})
            ShowItem(id, layout.profiler);
        // The start velocity row needs two conditions: a mode with a profiler and a drive that has
        // the cell.
        const bool start = Drive().GetCellInfo("StartProfileVelocity", nullptr, nullptr, nullptr) == 0;
        for (int id : Ids{IDC_CM_START_LABEL, IDC_CM_START_VELOCITY, IDC_CM_START_UNIT})
            ShowItem(id, layout.profiler && start);
        for (int id : Ids{IDC_CM_VELOCITY_LABEL, IDC_CM_PROFILE_VELOCITY, IDC_CM_VELOCITY_UNIT,
                          IDC_CM_INCREMENTS_LABEL, IDC_CM_END_INCREMENTS, IDC_CM_INCREMENTS_UNIT})
            ShowItem(id, layout.profileTarget);
        if (!servo_) {
            const bool analog = layout.speedReference || layout.torqueReference;
            for (int id :
                 Ids{IDC_CM_ANALOG_GROUP, IDC_CM_DEAD_BAND_LABEL, IDC_CM_DEAD_BAND, IDC_CM_DEAD_BAND_UNIT,
                     IDC_CM_MAX_ANALOG_LABEL, IDC_CM_MAX_ANALOG, IDC_CM_MAX_ANALOG_UNIT,
                     IDC_CM_MAX_VALUE_LABEL, IDC_CM_MAX_VALUE, IDC_CM_MAX_VALUE_UNIT, IDC_CM_MIN_ANALOG_LABEL,
                     IDC_CM_MIN_ANALOG, IDC_CM_MIN_ANALOG_UNIT, IDC_CM_MIN_VALUE_LABEL, IDC_CM_MIN_VALUE,
                     IDC_CM_MIN_VALUE_UNIT})
                ShowItem(id, analog);
            ShowItem(IDC_CM_SPEED_LABEL, layout.speedReference);
            ShowItem(IDC_CM_SPEED_REFERENCE, layout.speedReference);
            ShowItem(IDC_CM_TORQUE_LABEL, layout.torqueReference);
            ShowItem(IDC_CM_TORQUE_REFERENCE, layout.torqueReference);
            // One set of fields serves both references, so captions and units are switched along
            // with the mode: quantity 3 for torque, 1 for speed.
            const int quantity = layout.torqueReference ? 3 : 1;
            SetItemText(IDC_CM_MAX_VALUE_LABEL, layout.torqueReference ? "correspond to max torque of:"
                                                                       : "correspond to max speed of:");
            SetItemText(IDC_CM_MIN_VALUE_LABEL, layout.torqueReference ? "correspond to min torque of:"
                                                                       : "correspond to min speed of:");
            SetItemText(IDC_CM_MAX_VALUE_UNIT, Drive().Units().SelectedLabel(quantity));
            SetItemText(IDC_CM_MIN_VALUE_UNIT, Drive().Units().SelectedLabel(quantity));
        }
    }
    if (!(servo_ && analogKind_ == 0)) ShowMinValue();
}

// Derives the minimum from the text in the maximum field and from bit 0 of the chosen reference's
// value. With "3000" typed and no decimals, an entry of value 1 gives "-3000" and one of value 2
// gives "0". Modes other than -111 and -101 blank the field. It works on what is on the page, so
// it also holds for input not yet written.
void CPP_ControlMode::ShowMinValue() {
    if (servo_) return;
    if (current_ != -111 && current_ != -101) {
        SetItemText(IDC_CM_MIN_VALUE, "");
        return;
    }
    const bool torque = current_ == -101;
    const auto* combo = ItemAs<wxComboBox>(torque ? IDC_CM_TORQUE_REFERENCE : IDC_CM_SPEED_REFERENCE);
    const auto& list = torque ? torqueReferences_ : speedReferences_;
    const int index = combo != nullptr ? combo->GetSelection() : -1;
    const bool bipolar = index >= 0 && static_cast<size_t>(index) < list.size() &&
                         (list[static_cast<size_t>(index)].second & 1) != 0;
    // Text that is no number, such as a status text, leaves max empty, and the minimum then falls
    // back to zero.
    const std::optional<double> max = drive::ParseFieldNumber(GetItemText(IDC_CM_MAX_VALUE));
    const int decimals = Drive().Units().Decimals(torque ? 3 : 1);
    SetItemText(IDC_CM_MIN_VALUE, Fixed(bipolar && max ? -*max : 0.0, decimals));
}

// Lists the cells this page reads itself, as variable name and pointer into cells_: six analog
// ones unless servo_ is set, four gear ones if integrated_ is set. The pointers last as long as
// the page. Both the single read in ReadValues and the cyclic group take their cells from here.
std::vector<std::pair<std::string, drive::CParamDw*>> CPP_ControlMode::OwnCells() {
    std::vector<std::pair<std::string, drive::CParamDw*>> cells;
    if (!servo_)
        for (int i = 0; i < 6; ++i) cells.emplace_back(kAnalogCells[i], &cells_[i]);
    if (integrated_)
        for (int i = 0; i < 4; ++i) cells.emplace_back(kGearCellNames[i], &cells_[kGearType + i]);
    return cells;
}

// Adds the page's own reads to the caller's, so that one base call fetches everything, then takes
// the results back in the order they were added. With 9 slots from the caller, 6 analog cells and
// 4 shared ones, slots 9 to 14 are the page's own and 15 to 18 the shared ones.
void CPP_ControlMode::ReadValues(std::vector<ReadSlot>& slots) {
    const size_t own = slots.size();
    const auto cells = OwnCells();
    for (const auto& [name, cell] : cells) slots.push_back({name});
    CPS_DriveSetup* sheet = SetupSheet();
    // The sheet's shared analog cells: the four settings again at every show, the two values once.
    std::vector<size_t> shared;
    if (sheet != nullptr) {
        static constexpr const char* kShared[6] = {"AI0VSettings", "AI0VPolarity", "AI0RSettings",
                                                   "AI0RPolarity", "AI0TMaxValue", "AI0WMaxValue"};
        for (size_t i = 0; i < 6; ++i)
            if (i < 4 || !sheet->SharedCell(i).IsValid()) {
                slots.push_back({kShared[i]});
                // Remembers which shared cell each slot belongs to, because the last two can be
                // skipped. If cell 4 is already valid and cell 5 is not, the list is 0, 1, 2, 3,
                // 5.
                shared.push_back(i);
            }
    }
    CSetupPage::ReadValues(slots);
    size_t at = own;
    for (const auto& [name, cell] : cells) {
        const ReadSlot& slot = slots[at++];
        const uint8_t status = drive::ReadStatus(slot.result);
        // A failed read changes the status but keeps the last value, so the failure is displayed
        // without the earlier number being lost.
        cell->Set(status == drive::kCellValid ? slot.value : cell->Value(), status);
    }
    for (size_t i : shared) {
        const ReadSlot& slot = slots[at++];
        const uint8_t status = drive::ReadStatus(slot.result);
        sheet->SharedCell(i).Set(status == drive::kCellValid ? slot.value : sheet->SharedCell(i).Value(),
                                 status);
    }
    // Cuts off the added slots again, so the caller gets back as many as it passed in, in its own
    // order.
    slots.resize(own);
}

void CPP_ControlMode::OnValuesShown() {
    // The mode comes first because RefreshOwn chooses between torque and speed values by current_.
    FollowDrive();
    RefreshOwn();
}

// The first activation skips the extra ReadAll, and later ones skip it during editing so that
// typed input is not replaced. The refresh timer likewise stays off while editing; OnEditChanged
// starts it again afterwards.
bool CPP_ControlMode::OnSetActive() {
    if (!CSetupPage::OnSetActive()) return false;
    // Another page of the sheet may have changed the shared analog settings meanwhile.
    if (shownBefore_ && !Editing() && BoundRowsReady()) ReadAll();
    shownBefore_ = true;
    StartGroup();
    if (!HasTimer(kRefreshTimer) && !Editing()) SetTimer(kRefreshTimer, kRefreshMs);
    return true;
}

bool CPP_ControlMode::OnKillActive() {
    if (!CSetupPage::OnKillActive()) return false;
    // Timer and group stop after the base class has agreed to leave. If it refuses, the page stays
    // active and keeps refreshing.
    KillTimer(kRefreshTimer);
    StopGroup();
    return true;
}

void CPP_ControlMode::OnSheetGoing() {
    KillTimer(kRefreshTimer);
    // The group can also hold a pointer to one of the sheet's shared cells, so it ends before the
    // base class handles the sheet's going.
    StopGroup();
    CSetupPage::OnSheetGoing();
}

void CPP_ControlMode::OnDestroy() {
    KillTimer(kRefreshTimer);
    StopGroup();
    CSetupPage::OnDestroy();
}

// Does nothing while a group is running or the drive is offline, so it can be called on each
// activation. The cell list is fixed at the start; a changed indicatorMode_ takes effect after
// StopGroup and a new StartGroup.
void CPP_ControlMode::StartGroup() {
    if (group_ >= 0 || Drive().IsOffline()) return;
    std::vector<GroupCell> cells;
    for (const auto& [name, cell] : OwnCells()) cells.emplace_back(name, cell);
    if (CPS_DriveSetup* sheet = SetupSheet()) {
        // The watched reference value of the indicator.
        if (indicatorMode_ == -111 && sheet->SharedCell(5).Read().status != drive::kCellNonexistent)
            cells.emplace_back("AI0WMaxValue", &sheet->SharedCell(5));
        if (indicatorMode_ == -101 && sheet->SharedCell(4).Read().status != drive::kCellNonexistent)
            cells.emplace_back("AI0TMaxValue", &sheet->SharedCell(4));
    }
    // With nothing to watch, as on a servo drive without gear or indicator, no group is started
    // and group_ stays negative, so a later call tries again.
    if (!cells.empty()) group_ = StartCellGroup(cells, kGroupCycleMs);
}

void CPP_ControlMode::StopGroup() {
    // StartGroup refuses to run unless group_ is negative, so the stop and start pairs in
    // ShowIndicator count on group_ being reset here.
    StopCellGroup(group_);
}

void CPP_ControlMode::OnTimer(unsigned id) {
    // The kit's refresh: the page's own fields, then its rows.
    if (id == kRefreshTimer) Refresh();
    CSetupPage::OnTimer(id);
}

void CPP_ControlMode::Refresh() {
    // Leaving early during editing keeps the drive's values from overwriting what the user is
    // typing.
    if (!IsCreated() || Editing()) return;
    FollowDrive();
    RefreshOwn();
}

// Brings combos and layout in line with the mode the drive reports. If the display cell holds no
// valid value, the page stays with the mode it had.
void CPP_ControlMode::FollowDrive() {
    const auto display = Drive().ModeDisplayCell().Read();
    if (display.status != drive::kCellValid) return;
    // The mode is the low byte read as signed: 0x91 becomes -111, while 3 stays 3.
    const auto mode = static_cast<int32_t>(static_cast<int8_t>(static_cast<uint8_t>(display.value)));
    // Without this return the mode list would be rebuilt on each refresh. A matching mode with no
    // selected record still goes on, so the lists are filled when they have not been yet.
    if (mode == current_ && SelectedRecord() != nullptr) return;
    current_ = mode;
    // The combos are set before the layout, because ApplyLayout takes the gear caption from the
    // selected record.
    SelectMode(mode);
    ApplyLayout();
}

void CPP_ControlMode::ShowIndicator() {
    // Drives with an analog input of their own show the watched reference in modes -111 and -101.
    const bool show = analogKind_ != 0 && (current_ == -111 || current_ == -101) && !Editing();
    // An indicator already on the page stays there during editing until one of the mode combos
    // sets indicatorMode_ to 0.
    for (int id : Ids{IDC_CM_INDICATOR_FROM, IDC_CM_INDICATOR, IDC_CM_INDICATOR_UNIT, IDC_CM_INDICATOR_TO})
        ShowItem(id, show || (Editing() && indicatorMode_ != 0));
    // When the drive leaves the two analog modes, the group is restarted once without the
    // reference cell. The reset of indicatorMode_ keeps this from repeating on each refresh.
    if (!show) {
        if (!Editing() && indicatorMode_ != 0) {
            indicatorMode_ = 0;
            StopGroup();
            StartGroup();
        }
        return;
    }
    // Captions and group change just when the mode does; further calls go straight to the value.
    // indicatorMode_ has to be set before StartGroup, which picks the watched cell by it.
    if (indicatorMode_ != current_) {
        indicatorMode_ = current_;
        const bool speed = current_ == -111;
        SetItemText(IDC_CM_INDICATOR_FROM,
                    speed ? "AI0WRefValue (Wref) ----->" : "AI0TRefValue (Tref) ----->");
        SetItemText(IDC_CM_INDICATOR_TO,
                    speed ? "-----> Profile target velocity" : "-----> Requested torque");
        SetItemText(IDC_CM_INDICATOR_UNIT, Drive().Units().SelectedLabel(speed ? 1 : 3));
        StopGroup();
        StartGroup();
    }
    CPS_DriveSetup* sheet = SetupSheet();
    if (sheet == nullptr) return;
    // The indices follow kShared in ReadValues: 5 is AI0WMaxValue for speed and 4 is AI0TMaxValue
    // for torque.
    const auto value = sheet->SharedCell(current_ == -111 ? 5 : 4).Read();
    std::string text;
    if (value.status == drive::kCellValid)
        Drive().Units().ToUserUnits(current_ == -111 ? 1 : 3, value.value, &text, current_ == -111);
    else if (value.status == drive::kCellReadError)
        text = drive::kReadErrorText;
    else if (value.status == drive::kCellNonexistent)
        text = drive::kNonexistentText;
    drive::ui::RefreshText(*this, IDC_CM_INDICATOR, text);
}

// Writes the page's own cells into the fields. ready_ is down meanwhile, so these writes do not
// count as user edits, and its former value returns at the end.
void CPP_ControlMode::RefreshOwn() {
    if (!IsCreated()) return;
    const bool ready = ready_;
    ready_ = false;
    ShowIndicator();
    drive::CUnitConversion& units = Drive().Units();
    // Shows a valid value through format and puts a fixed text in place of a failed or nonexistent
    // one. With any other status, such as a cell not read yet, the field keeps its text.
    auto show = [this](int id, const drive::CParamDw& cell,
                       const std::function<std::string(uint32_t)>& format) {
        const auto reading = cell.Read();
        if (reading.status == drive::kCellValid)
            drive::ui::RefreshText(*this, id, format(reading.value));
        else if (reading.status == drive::kCellReadError)
            drive::ui::RefreshText(*this, id, drive::kReadErrorText);
        else if (reading.status == drive::kCellNonexistent)
            drive::ui::RefreshText(*this, id, drive::kNonexistentText);
    };
    if (!servo_) {
        // The cell holds thousandths of the displayed volt: 10000 appears as "10.0". The dead band
        // below is shown as read, in mV.
        show(IDC_CM_MAX_ANALOG, cells_[kAIVMaxLevel], [](uint32_t v) { return Fixed(v / 1000.0, 1); });
        show(IDC_CM_DEAD_BAND, cells_[kAIV0Zona], [](uint32_t v) { return std::to_string(v); });
        const auto settings = cells_[kAIRSettings].Read();
        // Bit 0 of the settings decides the lower analog limit. With level 10000 and the bit set,
        // the field shows "-10.0", otherwise "0.0". The level is converted to double before the
        // minus sign, since negating an unsigned number would wrap around.
        const bool bipolar = settings.status == drive::kCellValid && (settings.value & 1) != 0;
        const auto level = cells_[kAIVMaxLevel].Read();
        if (level.status == drive::kCellValid)
            drive::ui::RefreshText(*this, IDC_CM_MIN_ANALOG,
                                   Fixed(bipolar ? -static_cast<double>(level.value) / 1000.0 : 0.0, 1));
        // The maximum field serves both modes. Torque is stored in tenths, so 1000 reads "100.0";
        // speed goes through the drive's unit conversion.
        if (current_ == -101)
            show(IDC_CM_MAX_VALUE, cells_[kAITMaxValue], [](uint32_t v) { return Fixed(v / 10.0, 1); });
        else
            show(IDC_CM_MAX_VALUE, cells_[kAIWMaxValue], [&units](uint32_t v) {
                std::string text;
                units.ToUserUnits(1, v, &text, true);
                return text;
            });
        for (const auto& [id, list] : {std::pair{IDC_CM_SPEED_REFERENCE, &speedReferences_},
                                       std::pair{IDC_CM_TORQUE_REFERENCE, &torqueReferences_}}) {
            auto* combo = ItemAs<wxComboBox>(id);
            // A combo with the focus is left alone so that a refresh does not move the selection
            // under the user's hand. Before the first read there is nothing to show either.
            if (combo == nullptr || combo->HasFocus() || settings.status == drive::kCellNotRead) continue;
            if (settings.status != drive::kCellValid) {
                config::SetComboStatusText(combo, settings.status == drive::kCellNonexistent ? 2 : 1);
                continue;
            }
            config::SetComboStatusText(combo, 0);
            // The entry is found by value, not by position. If no entry has the drive's value, the
            // selection stays as it is.
            for (size_t i = 0; i < list->size(); ++i)
                if ((*list)[i].second == settings.value && combo->GetSelection() != static_cast<int>(i))
                    combo->SetSelection(static_cast<int>(i));
        }
        // This has to follow the writes above, because it reads the maximum text and the combo
        // selection back from the controls.
        ShowMinValue();
    }
    if (integrated_) {
        // The gear terms are signed, though cells carry unsigned words: 0xFFFFFFFF is shown as
        // "-1".
        show(IDC_CM_GEAR_NUMERATOR, cells_[kGearNumerator],
             [](uint32_t v) { return std::to_string(static_cast<int32_t>(v)); });
        show(IDC_CM_GEAR_DENOMINATOR, cells_[kGearDenominator],
             [](uint32_t v) { return std::to_string(static_cast<int32_t>(v)); });
        const auto polarity = cells_[kGearPolarity].Read();
        // The buttons always show one choice: without the drive's polarity they are closed.
        EnableItem(IDC_CM_GEAR_FORWARD, polarity.status == drive::kCellValid);
        EnableItem(IDC_CM_GEAR_REVERSE, polarity.status == drive::kCellValid);
        if (polarity.status == drive::kCellValid) {
            // Value 1 selects Reverse, and any other valid value selects Forward.
            CheckItem(IDC_CM_GEAR_REVERSE, polarity.value == 1 ? 1 : 0);
            CheckItem(IDC_CM_GEAR_FORWARD, polarity.value == 1 ? 0 : 1);
        }
    }
    ready_ = ready;
}

void CPP_ControlMode::OnEditChanged(bool editing) {
    if (editing) {
        KillTimer(kRefreshTimer);
        return;
    }
    // Editing can end while the page is hidden. The timer then stays off, and OnSetActive starts
    // it at the next show.
    if (IsVisible() && !HasTimer(kRefreshTimer)) SetTimer(kRefreshTimer, kRefreshMs);
}

void CPP_ControlMode::LeaveModified() {
    // The base call comes first because Refresh returns at once while the page still counts as
    // editing.
    CSetupPage::LeaveModified();
    // Forgetting the mode makes FollowDrive see a difference, so it selects the drive's mode again
    // and replaces the combos and layout the user had changed.
    current_ = kCurrentNone;
    indicatorMode_ = 0;
    Refresh();
}

}  // namespace setup
