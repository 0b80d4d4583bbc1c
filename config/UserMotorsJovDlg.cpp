/*
 * Runs the dialog for integrated motors, where fields, units and precision depend on the drive
 * family and on rotary or linear motion. The work starts with a message posted from OnInitDialog:
 * FirstShow reads the attribute definitions, fills the combos, loads the file and shows a motor. A
 * user change switches to edit mode, which locks the motor list and offers Write or Cancel; the
 * loading_ flag keeps the program's own updates from doing the same. Write checks the fields,
 * stores them in the node and saves the file, while Clone and Remove save at once. Closing saves
 * nothing.
 */
#include <cmath>
#include <cstdlib>

#include <wx/checkbox.h>
#include <wx/combobox.h>

#include "config/UserMotorsDlg.h"
#include "drive/DriveValueHelpers.h"
#include "drive/Guid.h"
#include "drive/MotorDatabase.h"
#include "drive/Qd.h"
#include "foundation/XmlAttribute.h"
#include "platform/Prompt.h"

using foundation::CXmlNode;
using platform::ui::ControlKind;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace st = platform::ui::style;

namespace config {

namespace {

// Posted by the dialog to itself, so that FirstShow runs after OnInitDialog has returned.
constexpr unsigned kFirstShowMessage = 0x8101;
// An empty database: the first motor's title is asked once the dialog shows what it starts from.
constexpr unsigned kAskFirstMotorMessage = 0x8102;

// Labels and units the Parts name by id, and our own label ids for the rest.
constexpr int IDC_J_INERTIA_LABEL = 3101, IDC_J_TC_LABEL = 3102, IDC_J_TR_LABEL = 3103, IDC_J_TM_LABEL = 3104;
// Label and unit of the pole pitch row. They have ids because the row is hidden as a whole for
// rotary motors.
constexpr int IDC_J_PITCH_LABEL = 1769, IDC_J_PITCH_UNIT = 2016;
// Label and unit of the phasing offset, hidden together with the field for family code 12.
constexpr int IDC_J_OFFSET_LABEL = 1396, IDC_J_OFFSET_UNIT = 1393;
// This row and the resolution and Hall rows below are shown or hidden by OnFeedback, each label
// and unit along with its field.
constexpr int IDC_J_HIPER_LABEL = 1369, IDC_J_HIPER_UNIT = 1370;
constexpr int IDC_J_RES_LABEL = 1371, IDC_J_RES_UNIT = 1373;
constexpr int IDC_J_HALL_LABEL = 1374, IDC_J_HALL_UNIT = 1375, IDC_J_HALLW_LABEL = 1376,
              IDC_J_HALLW_UNIT = 1377;
// The temperature group, hidden by FirstShow for family code 12.
constexpr int IDC_J_TEMP_GROUP = 1428, IDC_J_TEMP_LABEL = 1429, IDC_J_THR_LABEL = 1430, IDC_J_THR_UNIT = 1389;
// Unit labels that only receive their text; their rows are never hidden.
constexpr int IDC_J_TIME_UNIT = 1390, IDC_J_OPEN_UNIT = 1391, IDC_J_CLOSE_UNIT = 1392;

// Field, its attribute and its unit label.
struct JovField {
    // The edit control that shows the value.
    int id;
    // Short name of the attribute, used both in the motor's node and as the key into attrs_ for
    // its unit and divisor.
    const char* attribute;
    // The label that OnMotionType fills with the unit for the current motion type.
    int unit;
};
// The numeric fields that follow the precision rule (the threshold's attribute depends on the
// sensor type and is handled apart).
const JovField kNumeric[] = {
    {IDC_UMJ_RATED_CURRENT, "ir", 1812},
    {IDC_UMJ_MAX_CURRENT, "im", 1741},
    {IDC_UMJ_INERTIA, "i", 1747},
    {IDC_UMJ_INDUCTANCE, "in", 1745},
    {IDC_UMJ_RESISTANCE, "r", 1746},
    {IDC_UMJ_TORQUE_CONSTANT, "tc", 1743},
    {IDC_UMJ_RATED_TORQUE, "tr", 654},
    {IDC_UMJ_MAX_TORQUE, "tm", 1756},
    {IDC_UMJ_RATED_SPEED, "sr", 1733},
    {IDC_UMJ_MAX_SPEED, "sm", 1032},
    {IDC_UMJ_MAX_VOLTAGE, "v", 1357},
    {IDC_UMJ_POLE_PITCH, "pp", IDC_J_PITCH_UNIT},
    {IDC_UMJ_PHASING_OFFSET, "fo", IDC_J_OFFSET_UNIT},
    {IDC_UMJ_RESOLUTION, "fr", IDC_J_RES_UNIT},
    {IDC_UMJ_HALL_CODE, "fs", IDC_J_HALL_UNIT},
    {IDC_UMJ_HIPERFACE, "fh", IDC_J_HIPER_UNIT},
    {IDC_UMJ_HALL_WINDOW, "ft", IDC_J_HALLW_UNIT},
    {IDC_UMJ_OVERLOAD_TIME, "it", IDC_J_TIME_UNIT},
    {IDC_UMJ_BRAKE_OPEN, "bo", IDC_J_OPEN_UNIT},
    {IDC_UMJ_BRAKE_CLOSE, "bc", IDC_J_CLOSE_UNIT},
};

// The numbers' labels as the user reads them (the inertia and torque rows change with the motion
// type: their label controls name them).
const std::vector<MotorField>& JovNumbers() {
    // Used for checking and for the note, while kNumeric drives showing and storing. A new numeric
    // field needs an entry in both. Poles stands only here, as it takes no unit or divisor. The
    // fault threshold is listed twice for one control, because its text may be stored under "tg"
    // or "to". Entries with a null label take their name from the label control.
    static const std::vector<MotorField> fields = {
        {IDC_UMJ_POLES, "p", "Poles"},
        {IDC_UMJ_RATED_CURRENT, "ir", "Rated current"},
        {IDC_UMJ_MAX_CURRENT, "im", "Max current"},
        {IDC_UMJ_INERTIA, "i", nullptr, IDC_J_INERTIA_LABEL},
        {IDC_UMJ_INDUCTANCE, "in", "Inductance"},
        {IDC_UMJ_RESISTANCE, "r", "Resistance"},
        {IDC_UMJ_TORQUE_CONSTANT, "tc", nullptr, IDC_J_TC_LABEL},
        {IDC_UMJ_RATED_TORQUE, "tr", nullptr, IDC_J_TR_LABEL},
        {IDC_UMJ_MAX_TORQUE, "tm", nullptr, IDC_J_TM_LABEL},
        {IDC_UMJ_RATED_SPEED, "sr", "Rated speed"},
        {IDC_UMJ_MAX_SPEED, "sm", "Max speed"},
        {IDC_UMJ_MAX_VOLTAGE, "v", "Max voltage DC"},
        {IDC_UMJ_POLE_PITCH, "pp", "Pole pitch"},
        {IDC_UMJ_PHASING_OFFSET, "fo", "Phasing offset", 0, MotorSign::Any},
        {IDC_UMJ_RESOLUTION, "fr", "Resolution"},
        {IDC_UMJ_HALL_CODE, "fs", "Hall sequence code"},
        {IDC_UMJ_HIPERFACE, "fh", "Hiperface polarity"},
        {IDC_UMJ_HALL_WINDOW, "ft", "Hall valid. window"},
        {IDC_UMJ_FAULT_THRESHOLD, "tg", "Fault threshold"},
        {IDC_UMJ_FAULT_THRESHOLD, "to", "Fault threshold"},
        {IDC_UMJ_OVERLOAD_TIME, "it", "Overload time"},
        {IDC_UMJ_BRAKE_OPEN, "bo", "Opening time"},
        {IDC_UMJ_BRAKE_CLOSE, "bc", "Closing time"},
    };
    return fields;
}

// Finds the table entry by attribute name, or null. Names handled apart, such as "p", "tg" and
// "to", give null as well.
const JovField* NumericOf(const std::string& shortName) {
    for (const JovField& f : kNumeric)
        if (shortName == f.attribute) return &f;
    return nullptr;
}

// Lays out two columns from a running position, so a row added in the middle moves the later rows
// of its column down. The left column starts at x 7, the right one at x 180, and the buttons stand
// at a fixed height below both.
platform::ui::DialogSpec JovSpec() {
    std::vector<platform::ui::ControlSpec> c;
    int x = 7, y = 25;
    // Adds a label, a field and, if unitId isn't 0, a unit label, then moves y down by 16. It
    // works on x and y by reference. The first row, at x 7 and y 25, puts its label at (7, 27),
    // its edit field at (73, 25) and a unit at x 133.
    auto row = [&](int labelId, const char* label, int id, int unitId, ControlKind kind = ControlKind::Edit,
                   unsigned style = 0) {
        c.push_back({labelId, ControlKind::Static, label, 0, DluRect{x, y + 2, 64, 8}});
        c.push_back({id, kind, "", style,
                     DluRect{x + 66, y, kind == ControlKind::Combo ? 100 : 56,
                             kind == ControlKind::Combo ? 14 : 13}});
        if (unitId != 0) c.push_back({unitId, ControlKind::Static, "", 0, DluRect{x + 126, y + 2, 36, 8}});
        y += 16;
    };
    c.push_back({-1, ControlKind::Static, "Name:", 0, DluRect{7, 9, 60, 8}});
    c.push_back({IDC_UM_LIST, ControlKind::Combo, "", st::DropList, DluRect{73, 7, 180, 14}});
    row(-1, "Manufacturer:", IDC_UM_MANUFACTURER, 0);
    row(-1, "Model:", IDC_UM_MODEL, 0);
    row(-1, "Motion type:", IDC_UMJ_TYPE, 0, ControlKind::Combo, st::DropList);
    row(-1, "Poles:", IDC_UMJ_POLES, 1806);
    row(-1, "Rated current:", IDC_UMJ_RATED_CURRENT, 1812);
    row(-1, "Max current:", IDC_UMJ_MAX_CURRENT, 1741);
    row(IDC_J_INERTIA_LABEL, "Inertia:", IDC_UMJ_INERTIA, 1747);
    row(-1, "Inductance:", IDC_UMJ_INDUCTANCE, 1745);
    row(-1, "Resistance:", IDC_UMJ_RESISTANCE, 1746);
    row(IDC_J_TC_LABEL, "Torque constant:", IDC_UMJ_TORQUE_CONSTANT, 1743);
    row(IDC_J_TR_LABEL, "Rated torque:", IDC_UMJ_RATED_TORQUE, 654);
    row(IDC_J_TM_LABEL, "Max torque:", IDC_UMJ_MAX_TORQUE, 1756);
    row(-1, "Rated speed:", IDC_UMJ_RATED_SPEED, 1733);
    row(-1, "Max speed:", IDC_UMJ_MAX_SPEED, 1032);
    row(-1, "Max voltage DC:", IDC_UMJ_MAX_VOLTAGE, 1357);
    row(IDC_J_PITCH_LABEL, "Pole pitch:", IDC_UMJ_POLE_PITCH, IDC_J_PITCH_UNIT);
    // Sixteen rows from y 25 end at 25 + 16 * 16 = 281, so this check box lands at 283.
    c.push_back({IDC_UMJ_AUTOSET, ControlKind::Check, "Autoset", 0, DluRect{7, y + 2, 80, 10}});
    // Restarts at the top for the right column. The rows are set inside group boxes whose heights
    // are fixed numbers, so a row added to a group also needs a taller box.
    x = 180;
    y = 25;
    c.push_back({-1, ControlKind::GroupBox, "Feedback", 0, DluRect{x - 4, y - 2, 172, 118}});
    y += 10;
    row(-1, "Type:", IDC_UMJ_FEEDBACK, 0, ControlKind::Combo, st::DropList);
    row(IDC_J_OFFSET_LABEL, "Phasing offset:", IDC_UMJ_PHASING_OFFSET, IDC_J_OFFSET_UNIT);
    row(IDC_J_RES_LABEL, "Resolution:", IDC_UMJ_RESOLUTION, IDC_J_RES_UNIT);
    row(IDC_J_HALL_LABEL, "Hall sequence code:", IDC_UMJ_HALL_CODE, IDC_J_HALL_UNIT);
    row(IDC_J_HIPER_LABEL, "Hiperface polarity:", IDC_UMJ_HIPERFACE, IDC_J_HIPER_UNIT);
    row(IDC_J_HALLW_LABEL, "Hall valid. window:", IDC_UMJ_HALL_WINDOW, IDC_J_HALLW_UNIT);
    // The one sorted combo. The control orders its titles itself, and FillEnumCombo must order the
    // values the same way.
    row(-1, "Phase polarity:", IDC_UMJ_PHASE_POLARITY, 1394, ControlKind::Combo, st::DropList | st::Sort);
    y += 8;
    c.push_back(
        {IDC_J_TEMP_GROUP, ControlKind::GroupBox, "Temperature sensor", 0, DluRect{x - 4, y - 2, 172, 44}});
    y += 10;
    row(IDC_J_TEMP_LABEL, "Type:", IDC_UMJ_TEMP_SENSOR, 0, ControlKind::Combo, st::DropList);
    row(IDC_J_THR_LABEL, "Fault threshold:", IDC_UMJ_FAULT_THRESHOLD, IDC_J_THR_UNIT);
    y += 8;
    c.push_back({-1, ControlKind::GroupBox, "Overload protection", 0, DluRect{x - 4, y - 2, 172, 42}});
    y += 10;
    c.push_back({IDC_UMJ_OVERLOAD, ControlKind::Check, "Enabled", 0, DluRect{x, y, 60, 10}});
    y += 14;
    row(-1, "Time:", IDC_UMJ_OVERLOAD_TIME, IDC_J_TIME_UNIT);
    y += 6;
    c.push_back({-1, ControlKind::GroupBox, "Brake", 0, DluRect{x - 4, y - 2, 172, 58}});
    y += 10;
    c.push_back({IDC_UMJ_BRAKE, ControlKind::Check, "Present", 0, DluRect{x, y, 60, 10}});
    y += 14;
    row(-1, "Opening time:", IDC_UMJ_BRAKE_OPEN, IDC_J_OPEN_UNIT);
    row(-1, "Closing time:", IDC_UMJ_BRAKE_CLOSE, IDC_J_CLOSE_UNIT);
    // Must stay below both columns. The right one is the longer: its Brake box ends at 249 + 58 =
    // 307, and the Auto calculate box starts at 345 - 16 = 329.
    const int bottom = 345;
    c.push_back(
        {IDC_UMJ_AUTO_CALCULATE, ControlKind::Check, "Auto calculate", 0, DluRect{7, bottom - 16, 80, 10}});
    c.push_back({IDC_UM_NEW, ControlKind::Button, "New motor", 0, DluRect{7, bottom, 56, 14}});
    c.push_back({IDC_UMJ_CLONE, ControlKind::Button, "Clone motor", 0, DluRect{67, bottom, 56, 14}});
    c.push_back({IDC_UM_REMOVE, ControlKind::Button, "Remove motor", 0, DluRect{127, bottom, 56, 14}});
    // Write and Cancel share the rectangles of New motor and Clone motor. They start hidden, and
    // EnterEdit and LeaveEdit swap the two sets so that they don't overlap on screen.
    c.push_back({IDC_UMJ_WRITE, ControlKind::Button, "Write", st::Hidden, DluRect{7, bottom, 56, 14}});
    c.push_back({IDC_UMJ_CANCEL, ControlKind::Button, "Cancel", st::Hidden, DluRect{67, bottom, 56, 14}});
    c.push_back({platform::IDCANCEL, ControlKind::Button, "Close", 0, DluRect{296, bottom, 56, 14}});
    c.push_back({IDC_UM_NOTE, ControlKind::Static, "", st::Hidden, DluRect{7, bottom + 19, 345, 18}});
    return {"User motors", DluRect{0, 0, 359, bottom + 39}, std::move(c)};
}

}  // namespace

// Sorts a sensor code into ranges that may overlap. Code 3500 shows both the resolution and the
// Hall rows, 500 the resolution alone, 12000 the Hiperface row alone, and 10000 none of them.
FeedbackRows FeedbackRowsOf(int32_t c) {
    FeedbackRows rows;
    rows.hiperface = c >= 12000 && c < 20000;
    rows.resolution = c < 10000;
    rows.hall = c >= 3000 && c <= 3999;
    return rows;
}

// The two attributes are separate stores: a threshold entered for type 2 is not the one shown for
// type 1.
const char* ThresholdAttribute(int sensorType) {
    return sensorType == 2 || sensorType == 4 ? "to" : "tg";
}

// Returns the values that follow from the three typed ones, keyed by attribute name and not yet
// rounded. It touches no control; Recalculate applies the result.
AutoValues AutoCalculate(int familyCode, bool linear, const std::string& ratedSpeed,
                         const std::string& ratedCurrent, const std::string& maxCurrent) {
    AutoValues out;
    // For this family only the rated current counts. A rated current of 2 gives a max current of
    // 3, and the other values are constants. Rated speed is a result here, not an input.
    if (familyCode == 12) {
        out.values["im"] = FixedC(ParseNumberC(ratedCurrent) * 1.5, 6);
        out.values["it"] = "3";
        out.values["v"] = "500";
        out.values["sr"] = "2000";
        out.values["sm"] = "3000";
        return out;
    }
    if (linear) {
        // Linear speeds get ten percent on top, so 2 becomes 2.2, where rotary speeds get a fixed
        // 1000.
        out.values["sm"] = FixedC(ParseNumberC(ratedSpeed) * 1.1, 6);
    } else {
        // atol reads the leading whole number only: "3000.7" gives 4000, and an empty text counts
        // as 0 and gives 1000.
        out.values["sm"] = std::to_string(std::atol(ratedSpeed.c_str()) + 1000);
    }
    out.values["v"] = "1000";
    const double ir = ParseNumberC(ratedCurrent);
    const double im = ParseNumberC(maxCurrent);
    // A max current of 0 would divide by zero, so the ratio is then taken as 1.
    const double ratio = im == 0.0 ? 1.0 : ir / im;
    // The time goes with the square of rated over max current. With 5 and 10 the ratio is 0.5, and
    // 0.25 * 12 gives 3; equal currents give 12.
    out.values["it"] = FixedC(ratio * ratio * 12.0, 6);
    out.values["ft"] = "18";
    return out;
}

// Connects the handlers. Those that react to a user's change call EnterEdit first, which does
// nothing while a motor is being loaded.
DlgUserMotorsJov::DlgUserMotorsJov(drive::CQd& qd) : CUserMotorsDialogBase(qd, JovSpec()) {
    OnMessageId(kFirstShowMessage, [this](uintptr_t, intptr_t) {
        FirstShow();
        return 0;
    });
    OnMessageId(kAskFirstMotorMessage, [this](uintptr_t, intptr_t) {
        // The list is tested again because the message arrives some time after it was posted.
        if (nodes_.empty()) NewMotor();
        return 0;
    });
    OnCommand(IDC_UM_LIST, Notify::SelChanged, [this] { ShowUserMotor(); });
    // A new motion type changes units, labels and the pitch row, while the typed numbers stay as
    // they are.
    OnCommand(IDC_UMJ_TYPE, Notify::SelChanged, [this] {
        EnterEdit();
        OnMotionType();
    });
    OnCommand(IDC_UMJ_FEEDBACK, Notify::SelChanged, [this] {
        EnterEdit();
        OnFeedback();
    });
    // Besides starting the edit, a new sensor type brings up the threshold stored for that type.
    OnCommand(IDC_UMJ_TEMP_SENSOR, Notify::SelChanged, [this] {
        EnterEdit();
        OnTempSensor();
    });
    OnCommand(IDC_UMJ_PHASE_POLARITY, Notify::SelChanged, [this] { EnterEdit(); });
    for (int id :
         {IDC_UM_MODEL,           IDC_UMJ_POLES,           IDC_UMJ_INERTIA,       IDC_UMJ_INDUCTANCE,
          IDC_UMJ_RESISTANCE,     IDC_UMJ_TORQUE_CONSTANT, IDC_UMJ_RATED_TORQUE,  IDC_UMJ_MAX_TORQUE,
          IDC_UMJ_MAX_SPEED,      IDC_UMJ_MAX_VOLTAGE,     IDC_UMJ_POLE_PITCH,    IDC_UM_MANUFACTURER,
          IDC_UMJ_PHASING_OFFSET, IDC_UMJ_RESOLUTION,      IDC_UMJ_HIPERFACE,     IDC_UMJ_HALL_CODE,
          IDC_UMJ_HALL_WINDOW,    IDC_UMJ_FAULT_THRESHOLD, IDC_UMJ_OVERLOAD_TIME, IDC_UMJ_BRAKE_OPEN,
          IDC_UMJ_BRAKE_CLOSE})
        OnCommand(id, Notify::Changed, [this] { EnterEdit(); });
    OnCommand(IDC_UMJ_AUTOSET, Notify::Clicked, [this] { EnterEdit(); });
    // The three inputs of the automatic calculation. They stand apart from the other fields
    // because a change must also renew the derived values.
    for (int id : {IDC_UMJ_RATED_SPEED, IDC_UMJ_RATED_CURRENT, IDC_UMJ_MAX_CURRENT})
        OnCommand(id, Notify::Changed, [this] {
            EnterEdit();
            // During loading the stored values must show as they are, so nothing is recalculated
            // then.
            if (autoCalculate_ && !loading_) Recalculate();
        });
    // The check box decides whether its time field can be edited, so the enabling is worked out
    // again.
    OnCommand(IDC_UMJ_OVERLOAD, Notify::Clicked, [this] {
        EnterEdit();
        EnableAutoFields();
    });
    OnCommand(IDC_UMJ_BRAKE, Notify::Clicked, [this] {
        EnterEdit();
        EnableAutoFields();
    });
    OnCommand(IDC_UMJ_AUTO_CALCULATE, Notify::Clicked, [this] { OnAutoCalculate(); });
    OnCommand(IDC_UM_NEW, Notify::Clicked, [this] { NewMotor(); });
    OnCommand(IDC_UMJ_CLONE, Notify::Clicked, [this] { CloneMotor(); });
    OnCommand(IDC_UM_REMOVE, Notify::Clicked, [this] { RemoveMotor(); });
    OnCommand(IDC_UMJ_WRITE, Notify::Clicked, [this] { WriteMotor(); });
    // Cancel shows the node again. The typed values never reached it, so this alone brings the
    // stored ones back.
    OnCommand(IDC_UMJ_CANCEL, Notify::Clicked, [this] {
        LeaveEdit();
        ShowUserMotor();
    });
}

// Only settles which family is being edited; the rest waits for the posted message.
bool DlgUserMotorsJov::OnInitDialog() {
    const bool result = Dialog::OnInitDialog();
    // A family code of 0 means none is given, and the drive's group number takes its place.
    familyCode_ = qd_.FamilyCode() != 0 ? qd_.FamilyCode() : qd_.State().group;
    // The name comes from the group and serves as the id of the motor group in the user file, for
    // reading as well as for adding.
    family_ = drive::GetDeviceFamilyName(qd_.State().group);
    Post(kFirstShowMessage);
    return result;
}

// Fills a combo from the database's list for a variable and keeps the numeric values in
// comboValues_ at the same indexes. An unknown variable leaves both empty. With userOnly, entries
// lacking a nonzero "user" attribute are left out.
void DlgUserMotorsJov::FillEnumCombo(int id, const std::string& variable, bool userOnly) {
    wxComboBox* combo = Combo(id);
    if (!combo) return;
    std::vector<std::pair<std::string, long>> items;
    if (CXmlNode* format = qd_.MotorDatabase().FindFormat(variable)) {
        for (CXmlNode* item : format->Children()) {
            if (item->Name() != "Item") continue;
            if (userOnly && item->GetAttributeInt("user", 0) == 0) continue;
            items.emplace_back(item->GetAttribute("title"), item->GetAttributeInt("value", 0));
        }
    }
    // A sorted list keeps its values beside the titles it sorted.
    if (combo->HasFlag(wxCB_SORT))
        std::stable_sort(items.begin(), items.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    // Both sides are emptied before refilling, so a second call adds no duplicates and the indexes
    // stay matched.
    std::vector<long>& values = comboValues_[id];
    values.clear();
    combo->Clear();
    for (const auto& [title, value] : items) {
        combo->Append(wxString::FromUTF8(title));
        values.push_back(value);
    }
}

// Turns the selection into its value. With nothing selected the first listed value is returned,
// and 0 if the list is empty or was never filled. A caller therefore can't tell a missing
// selection from the first entry.
long DlgUserMotorsJov::ComboValue(int id) const {
    const auto it = comboValues_.find(id);
    if (it == comboValues_.end() || it->second.empty()) return 0;
    wxComboBox* combo = Combo(id);
    const int sel = combo ? combo->GetSelection() : -1;
    return sel >= 0 && sel < static_cast<int>(it->second.size()) ? it->second[static_cast<size_t>(sel)]
                                                                 : it->second.front();
}

// Selects the entry with this value. A value not in the list clears the selection; if a value
// occurs twice, the later entry is selected.
void DlgUserMotorsJov::SelectComboValue(int id, long value) {
    wxComboBox* combo = Combo(id);
    if (!combo) return;
    int found = -1;
    const std::vector<long>& values = comboValues_[id];
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] == value) found = static_cast<int>(i);
    combo->SetSelection(found);
}

// Prepares everything a motor needs before one is shown: definitions first, then the combos, then
// the file. ShowNode and InitNewMotor both depend on the definitions and combo values being there.
void DlgUserMotorsJov::FirstShow() {
    CheckItem(IDC_UMJ_AUTO_CALCULATE, autoCalculate_ ? 1 : 0);
    qd_.LoadMotorDatabase();
    // The map points at nodes of the drive's motor database, so it is rebuilt after that database
    // has been loaded.
    attrs_.clear();
    if (CXmlNode* attributes = qd_.MotorDatabase().FamilyAttributes()) {
        drive::ReadMotorAttributeMap(attributes, attrs_);
        // Some definitions sit one level down in Component nodes and are merged into the same map,
        // so a lookup needs only the short name.
        for (CXmlNode* child : attributes->Children())
            if (child->Name() == "Component") drive::ReadMotorAttributeMap(child, attrs_);
    }
    FillEnumCombo(IDC_UMJ_TYPE, "Motor.Type", false);
    // The only list cut down to the entries marked for users.
    FillEnumCombo(IDC_UMJ_FEEDBACK, "Motor.Feedback.SensorCode", true);
    FillEnumCombo(IDC_UMJ_PHASE_POLARITY, "Motor.Feedback.PhasePolarity", false);
    FillEnumCombo(IDC_UMJ_TEMP_SENSOR, "Motor.TemperatureSensor.Type", false);
    // This family has no phasing offset and no temperature sensor here. StoreFields skips the same
    // attributes, and the two places must agree.
    if (familyCode_ == 12) {
        for (int id : {IDC_J_OFFSET_LABEL, IDC_UMJ_PHASING_OFFSET, IDC_J_OFFSET_UNIT, IDC_J_TEMP_GROUP,
                       IDC_J_TEMP_LABEL, IDC_J_THR_LABEL, IDC_J_THR_UNIT, IDC_UMJ_TEMP_SENSOR,
                       IDC_UMJ_FAULT_THRESHOLD})
            ShowItem(id, false);
    }
    if (LoadDocument()) {
        FillList(FindMotorGroup(doc_.Root(), family_));
    } else {
        // For a file of a newer program the list stays unfilled and the buttons that would change
        // it are disabled. The remaining fields still get their proper state.
        DisableChanges({IDC_UM_NEW, IDC_UMJ_CLONE, IDC_UM_REMOVE, IDC_UMJ_WRITE});
        EnableAutoFields();
        return;
    }
    if (nodes_.empty()) {
        // The user sees what a new motor starts from, with its units, before naming it.
        preview_.Clear();
        // The preview is a node outside the document, so leaving the dialog now adds no motor to
        // the file.
        preview_.SetName("Motor");
        InitNewMotor(preview_);
        ShowNode(preview_);
        // Posted rather than called, so that this method finishes before the title dialog opens.
        Post(kAskFirstMotorMessage);
        return;
    }
    SelectListEntry(0);
    ShowUserMotor();
}

// Gives a motor its defaults, for the preview and for a real one alike. The combos must have been
// filled, because their first values are used.
void DlgUserMotorsJov::InitNewMotor(CXmlNode& motor) {
    drive::InitMotorAttributes(&motor);
    // Marks the motor as automatically calculated; ShowNode reads this back into the check box.
    motor.SetAttribute("A", "1");
    // Gives the first value in the combo's order as text, or "0" if the list is empty. For the
    // sorted polarity list that is the first title in sorted order.
    auto first = [this](int combo) {
        const auto it = comboValues_.find(combo);
        return it == comboValues_.end() || it->second.empty() ? std::string("0")
                                                              : std::to_string(it->second.front());
    };
    motor.SetAttribute("f", first(IDC_UMJ_FEEDBACK));
    motor.SetAttribute("fp", first(IDC_UMJ_PHASE_POLARITY));
    if (familyCode_ != 12) motor.SetAttribute("ts", first(IDC_UMJ_TEMP_SENSOR));
}

// Finds the divisor for the precision rule. A linear motor uses "kl" where the definition has one
// and otherwise shares "k" with rotary motors; without either, or without a definition, it is "1".
// The result depends on linear_, so the motion type must be settled first.
std::string DlgUserMotorsJov::Divisor(const std::string& shortName) const {
    const auto it = attrs_.find(shortName);
    if (it == attrs_.end()) return "1";
    if (linear_) {
        const std::string kl = it->second->GetAttribute("kl");
        if (!kl.empty()) return kl;
    }
    return it->second->GetAttribute("k", "1");
}

// Applied both when showing and when storing, so a field shows the same form that the file gets.
// Names without a definition pass through unchanged.
std::string DlgUserMotorsJov::Precise(const std::string& shortName, const std::string& text) const {
    if (attrs_.count(shortName) == 0) return text;
    return ApplyPrecision(text, Divisor(shortName));
}

// Remembers the list index in shown_, which StoreFields and OnTempSensor later use to find the
// node.
void DlgUserMotorsJov::ShowUserMotor() {
    shown_ = ListSelection();
    if (const CXmlNode* motor = MotorAt(shown_)) ShowNode(*motor);
}

// Copies a node into the controls. It takes any node, so the preview goes the same way as a listed
// motor.
void DlgUserMotorsJov::ShowNode(const CXmlNode& motor) {
    // Setting the texts could otherwise look like typing and start an edit or a recalculation.
    loading_ = true;
    SetItemText(IDC_UM_MANUFACTURER, motor.GetAttribute("b"));
    SetItemText(IDC_UM_MODEL, motor.GetAttribute("m"));
    SetItemText(IDC_UMJ_POLES, motor.GetAttribute("p"));
    // The type comes before the numbers: OnMotionType sets linear_, and Precise picks its divisor
    // by it in the loop below.
    SelectComboValue(IDC_UMJ_TYPE, motor.GetAttributeInt("ty", 0));
    OnMotionType();
    for (const JovField& f : kNumeric)
        SetItemText(f.id, Precise(f.attribute, motor.GetAttribute(f.attribute)));
    CheckItem(IDC_UMJ_AUTOSET, motor.GetAttributeInt("a", 0) != 0 ? 1 : 0);
    SelectComboValue(IDC_UMJ_FEEDBACK, motor.GetAttributeInt("f", 0));
    SelectComboValue(IDC_UMJ_PHASE_POLARITY, motor.GetAttributeInt("fp", 0));
    SelectComboValue(IDC_UMJ_TEMP_SENSOR, motor.GetAttributeInt("ts", 0));
    CheckItem(IDC_UMJ_OVERLOAD, motor.GetAttributeInt("il", 0) != 0 ? 1 : 0);
    CheckItem(IDC_UMJ_BRAKE, motor.GetAttributeInt("bs", 0) != 0 ? 1 : 0);
    // Only the exact text "1" turns the calculation on; a motor without the attribute is a manual
    // one.
    autoCalculate_ = motor.GetAttribute("A") == "1";
    CheckItem(IDC_UMJ_AUTO_CALCULATE, autoCalculate_ ? 1 : 0);
    OnFeedback();
    // Read after the sensor type has been selected, since the type decides which of the two
    // attributes is shown.
    const char* threshold = ThresholdAttribute(static_cast<int>(ComboValue(IDC_UMJ_TEMP_SENSOR)));
    SetItemText(IDC_UMJ_FAULT_THRESHOLD, Precise(threshold, motor.GetAttribute(threshold)));
    // Has to follow the check boxes and autoCalculate_, from which it works out which fields are
    // open.
    EnableAutoFields();
    ShowStoredNonNumbers(&motor, JovNumbers());
    loading_ = false;
}

// Starts an edit once; further changes return at the first line. Locking the list keeps shown_ on
// the motor being edited until Write or Cancel.
void DlgUserMotorsJov::EnterEdit() {
    if (loading_ || editMode_ || readOnly_) return;
    editMode_ = true;
    EnableItem(IDC_UM_LIST, false);
    ShowItem(IDC_UMJ_WRITE, true);
    ShowItem(IDC_UMJ_CANCEL, true);
    for (int id : {IDC_UM_NEW, IDC_UM_REMOVE, IDC_UMJ_CLONE}) ShowItem(id, false);
}

// Changes the buttons and the list lock only. Storing or dropping the typed values is up to the
// caller.
void DlgUserMotorsJov::LeaveEdit() {
    editMode_ = false;
    EnableItem(IDC_UM_LIST, true);
    ShowItem(IDC_UMJ_WRITE, false);
    ShowItem(IDC_UMJ_CANCEL, false);
    for (int id : {IDC_UM_NEW, IDC_UM_REMOVE, IDC_UMJ_CLONE}) ShowItem(id, true);
}

// Sets linear_ from the selected type and adapts units, labels and the pitch row to it. It
// converts no number.
void DlgUserMotorsJov::OnMotionType() {
    const auto it = comboValues_.find(IDC_UMJ_TYPE);
    wxComboBox* combo = Combo(IDC_UMJ_TYPE);
    int sel = combo ? combo->GetSelection() : -1;
    // With nothing selected the second entry decides, so the motor counts as linear if that
    // entry's value is 2.
    if (sel < 0) sel = 1;
    linear_ = it != comboValues_.end() && sel < static_cast<int>(it->second.size()) &&
              it->second[static_cast<size_t>(sel)] == 2;
    for (const JovField& f : kNumeric) {
        const auto attr = attrs_.find(f.attribute);
        if (attr == attrs_.end()) continue;
        std::string unit = attr->second->GetAttribute("um");
        // The linear unit replaces the general one only where the definition has its own; the
        // others keep "um".
        if (linear_ && !attr->second->GetAttribute("uml").empty()) unit = attr->second->GetAttribute("uml");
        SetItemText(f.unit, unit);
    }
    for (int id : {IDC_J_PITCH_LABEL, IDC_UMJ_POLE_PITCH, IDC_J_PITCH_UNIT}) ShowItem(id, linear_);
    // These labels are also the names that the number check gives the fields, so a message says
    // Mass for a linear motor.
    SetItemText(IDC_J_INERTIA_LABEL, linear_ ? "Mass:" : "Inertia:");
    SetItemText(IDC_J_TC_LABEL, linear_ ? "Force constant:" : "Torque constant:");
    SetItemText(IDC_J_TR_LABEL, linear_ ? "Rated force:" : "Rated torque:");
    SetItemText(IDC_J_TM_LABEL, linear_ ? "Max force:" : "Max torque:");
}

// Shows the rows that fit the feedback type. Hidden fields keep their text, and StoreFields still
// writes them.
void DlgUserMotorsJov::OnFeedback() {
    const FeedbackRows rows = FeedbackRowsOf(static_cast<int32_t>(ComboValue(IDC_UMJ_FEEDBACK)));
    for (int id : {IDC_J_HIPER_LABEL, IDC_UMJ_HIPERFACE, IDC_J_HIPER_UNIT}) ShowItem(id, rows.hiperface);
    for (int id : {IDC_J_RES_LABEL, IDC_UMJ_RESOLUTION, IDC_J_RES_UNIT}) ShowItem(id, rows.resolution);
    for (int id : {IDC_J_HALL_LABEL, IDC_UMJ_HALL_CODE, IDC_J_HALL_UNIT, IDC_J_HALLW_LABEL,
                   IDC_UMJ_HALL_WINDOW, IDC_J_HALLW_UNIT})
        ShowItem(id, rows.hall);
}

// Loads the stored threshold of the newly chosen type, replacing a typed one. The preview isn't in
// the list, so nothing happens while it is shown.
void DlgUserMotorsJov::OnTempSensor() {
    const CXmlNode* motor = MotorAt(shown_);
    if (motor == nullptr) return;
    const char* name = ThresholdAttribute(static_cast<int>(ComboValue(IDC_UMJ_TEMP_SENSOR)));
    // The former flag is put back rather than cleared, so a call made during loading would not end
    // the loading early.
    const bool was = loading_;
    loading_ = true;
    SetItemText(IDC_UMJ_FAULT_THRESHOLD, Precise(name, motor->GetAttribute(name)));
    loading_ = was;
}

// Opens a field only if the user's value would count: derived fields are locked while the
// calculation is on.
void DlgUserMotorsJov::EnableAutoFields() {
    const bool manual = !autoCalculate_;
    for (int id : {IDC_UMJ_MAX_SPEED, IDC_UMJ_MAX_VOLTAGE, IDC_UMJ_HALL_WINDOW}) EnableItem(id, manual);
    // The overload time needs both manual mode and the protection turned on.
    EnableItem(IDC_UMJ_OVERLOAD_TIME, manual && IsItemChecked(IDC_UMJ_OVERLOAD) != 0);
    // For this family max current and rated speed are derived too; for the others they are inputs
    // and stay open.
    if (familyCode_ == 12)
        for (int id : {IDC_UMJ_MAX_CURRENT, IDC_UMJ_RATED_SPEED}) EnableItem(id, manual);
    const bool brake = IsItemChecked(IDC_UMJ_BRAKE) != 0;
    EnableItem(IDC_UMJ_BRAKE_OPEN, brake);
    EnableItem(IDC_UMJ_BRAKE_CLOSE, brake);
}

// Turning the option on overwrites the derived fields at once; turning it off keeps their values
// and opens them. Either way it counts as an edit, as the setting is stored with the motor.
void DlgUserMotorsJov::OnAutoCalculate() {
    autoCalculate_ = IsItemChecked(IDC_UMJ_AUTO_CALCULATE) != 0;
    EnableAutoFields();
    if (autoCalculate_) Recalculate();
    EnterEdit();
}

// Writes the derived values into their fields in the form the precision rule gives. All results
// are worked out before the first field changes, so one result can't feed into another.
void DlgUserMotorsJov::Recalculate() {
    const AutoValues derived =
        AutoCalculate(familyCode_, linear_, GetItemText(IDC_UMJ_RATED_SPEED),
                      GetItemText(IDC_UMJ_RATED_CURRENT), GetItemText(IDC_UMJ_MAX_CURRENT));
    for (const auto& [name, value] : derived.values) {
        const JovField* field = NumericOf(name);
        if (!field) continue;
        const std::string text = Precise(name, value);
        // Equal text is not set again. This also stops a loop: for family code 12 the derived max
        // current is itself a field whose change calls Recalculate.
        if (GetItemText(field->id) == text) continue;
        SetItemText(field->id, text);
        EnterEdit();
    }
    // For this family the calculation also turns the overload protection on.
    if (familyCode_ == 12 && IsItemChecked(IDC_UMJ_OVERLOAD) == 0) {
        CheckItem(IDC_UMJ_OVERLOAD, 1);
        EnterEdit();
    }
}

// Adds a motor with defaults and goes straight into editing it. The node joins the document here,
// but the file gets it only with the next save.
void DlgUserMotorsJov::NewMotor() {
    if (readOnly_) return;
    std::string title, id;
    if (!AskUniqueTitle(askTitle_, Wx(), ListTitles(), "Add new motor", platform::MB_ICONWARNING, title)) {
        // With no motor at all there is nothing to show, so declining the title closes the dialog.
        if (nodes_.empty()) EndDialog(platform::IDCANCEL);
        return;
    }
    id = drive::NewGuidText();
    // Without an id nothing is added; the check comes before the document is touched.
    if (id.empty()) return;
    CXmlNode* motor = AddMotor(family_, title, id);
    InitNewMotor(*motor);
    AddToList(motor);
    SelectListEntry(static_cast<int>(nodes_.size()) - 1);
    ShowUserMotor();
    // Must follow ShowUserMotor, because EnterEdit is ignored while a motor is loading.
    EnterEdit();
}

// Copies the selected motor under a new title and id and saves at once, without an edit.
void DlgUserMotorsJov::CloneMotor() {
    if (readOnly_) return;
    const CXmlNode* source = MotorAt(ListSelection());
    if (source == nullptr) return;
    std::string title;
    if (!AskUniqueTitle(askTitle_, Wx(), ListTitles(), "Clone motor", platform::MB_ICONWARNING, title))
        return;
    const std::string id = drive::NewGuidText();
    if (id.empty()) return;
    CXmlNode* motor = AddMotor(family_, title, id);
    // Every attribute is copied, the source's title and id included, so both are set again right
    // after the loop. Without that, two motors would share one id.
    for (const foundation::CXmlAttribute* a : source->Attributes())
        motor->SetAttribute(a->Name(), a->Value());
    motor->SetAttribute("t", title);
    motor->SetAttribute("id", id);
    AddToList(motor);
    SelectListEntry(static_cast<int>(nodes_.size()) - 1);
    ShowUserMotor();
    SaveReport();
}

// Removes the selected motor after a question and saves at once. Removing the last one leads to
// NewMotor, where declining the title closes the dialog.
void DlgUserMotorsJov::RemoveMotor() {
    if (RemoveSelectedMotor("Remove motor '%s'.\r\nConfirm?") < 0) return;
    SaveReport();
    // The old index may now belong to another motor or to none, so it is dropped until a motor is
    // shown again.
    shown_ = -1;
    if (nodes_.empty()) {
        NewMotor();
        return;
    }
    SelectListEntry(0);
    ShowUserMotor();
}

// Passes no failure text, so the base class uses its default message.
bool DlgUserMotorsJov::SaveReport() {
    return SaveOrTell("Save user motor database", platform::MB_ICONWARNING);
}

// Copies the controls into the node of the shown motor. It checks nothing itself: WriteMotor has
// the numbers checked first.
void DlgUserMotorsJov::StoreFields() {
    CXmlNode* motor = MotorAt(shown_);
    if (motor == nullptr) return;
    // Stores a field's text in the form given by the precision rule, using the divisor for the
    // motion type now selected.
    auto number = [&](int id, const char* name) {
        motor->SetAttribute(name, Precise(name, GetItemText(id)));
    };
    auto check = [&](int id, const char* name) {
        motor->SetAttribute(name, std::to_string(IsItemChecked(id)));
    };
    auto combo = [&](int id, const char* name) { motor->SetAttribute(name, std::to_string(ComboValue(id))); };
    motor->SetAttribute("b", GetItemText(IDC_UM_MANUFACTURER));
    motor->SetAttribute("m", GetItemText(IDC_UM_MODEL));
    combo(IDC_UMJ_TYPE, "ty");
    motor->SetAttribute("p", GetItemText(IDC_UMJ_POLES));
    for (const JovField& f : kNumeric) {
        const std::string name = f.attribute;
        // The pitch field is hidden for rotary motors, so a stored pitch is left as it was.
        if (name == "pp" && !linear_) continue;
        if (name == "fo" && familyCode_ == 12) continue;
        // These are written further down, next to the combo or check box they belong to; skipping
        // them here keeps each from being stored twice.
        if (name == "fr" || name == "fs" || name == "fh" || name == "ft" || name == "it" || name == "bo" ||
            name == "bc")
            continue;
        number(f.id, f.attribute);
    }
    check(IDC_UMJ_AUTOSET, "a");
    combo(IDC_UMJ_FEEDBACK, "f");
    // All four names are in kNumeric, so the pointer is not null; a name added here must have an
    // entry there.
    for (const char* name : {"fr", "fs", "fh", "ft"}) number(NumericOf(name)->id, name);
    combo(IDC_UMJ_PHASE_POLARITY, "fp");
    if (familyCode_ != 12) {
        combo(IDC_UMJ_TEMP_SENSOR, "ts");
        // Only the attribute of the selected type is written, and the other keeps its earlier
        // threshold.
        number(IDC_UMJ_FAULT_THRESHOLD,
               ThresholdAttribute(static_cast<int>(ComboValue(IDC_UMJ_TEMP_SENSOR))));
    }
    check(IDC_UMJ_OVERLOAD, "il");
    number(IDC_UMJ_OVERLOAD_TIME, "it");
    check(IDC_UMJ_BRAKE, "bs");
    number(IDC_UMJ_BRAKE_OPEN, "bo");
    number(IDC_UMJ_BRAKE_CLOSE, "bc");
    // Off is stored by leaving the attribute out, which ShowNode reads as manual.
    if (IsItemChecked(IDC_UMJ_AUTO_CALCULATE))
        motor->SetAttribute("A", "1");
    else
        motor->RemoveAttribute("A");
}

// Checks, stores, saves and ends the edit, in that order. A failed number check returns before
// anything is stored.
void DlgUserMotorsJov::WriteMotor() {
    if (readOnly_) return;
    // Text that is no number would reach a drive as motor data: the edit stays for the user.
    if (!CheckNumbers(JovNumbers(), "Write")) return;
    StoreFields();
    // This polarity value only brings a warning; the motor has been stored already and is saved
    // all the same.
    if (ComboValue(IDC_UMJ_PHASE_POLARITY) == 100)
        platform::Prompts().MessageBox(
            "The motor feedback phase polarity is not valid.\nWhen using these settings you "
            "will be prompted to check the motor phasing.",
            "Write", platform::MB_OK | platform::MB_ICONWARNING);
    SaveReport();
    LeaveEdit();
    // Reading the node back shows the numbers as they were stored, after the precision rule.
    ShowUserMotor();
}

// Typed values need no undoing, since they never reached the document. A motor added by New motor
// and not saved since is lost with it.
void DlgUserMotorsJov::OnCancel() {
    // Close drops the edit not written: the file holds what Write, Clone and Remove saved.
    EndDialog(platform::IDCANCEL);
}

}  // namespace config
