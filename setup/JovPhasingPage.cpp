/*
 * Builds the feedback page, whose sensor fields follow the sensor code that the drive reports.
 * Rows ties controls and cells to drive variables, and OnValuesShown hands fresh values to
 * ApplyLayout, which turns the code into a JovPhasingLayout. That layout shows or hides controls
 * and, through GroupOfRow, decides which sensor rows are read cyclically. Refresh compares the
 * code with builtFor_ and asks for a full read when they differ, so layout_ changes only once
 * values have been shown again. The free functions convert numbers and titles and need no page.
 */
#include "setup/JovPhasingPage.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "foundation/XmlNode.h"

namespace setup {

using platform::ui::ControlKind;
using platform::ui::DluRect;

namespace {

namespace st = platform::ui::style;

constexpr unsigned kJovRefreshMs = 300;
// The only entry in the cycle list given to the base class, so rows that GroupOfRow puts in group
// 0 share this cycle.
constexpr int32_t kJovGroupCycleMs = 639;

enum : int {
    IDC_JPH_SENSOR_LABEL = 1470,
    IDC_JPH_SENSOR_GROUP,
};

// Controls that depend on the sensor start hidden, because no code has been read when they are
// made. ApplyLayout shows those the code calls for.
std::vector<platform::ui::ControlSpec> JovPhasingControls() {
    // Label and unit sit 2 units below the field's top, which centres text 8 high on a field 12
    // high (2 + 8 + 2). A unit id of 0 leaves the unit out, as the sequence code row does.
    auto row = [](std::vector<platform::ui::ControlSpec>& specs, int label, const char* text, int value,
                  int unit, const char* unitText, int y, bool hidden) {
        const unsigned h = hidden ? st::Hidden : 0u;
        specs.emplace_back(label, ControlKind::Static, text, h, DluRect{14, y + 2, 104, 8});
        specs.emplace_back(value, ControlKind::Edit, "", h | st::ReadOnly, DluRect{120, y, 60, 12});
        if (unit != 0) specs.emplace_back(unit, ControlKind::Static, unitText, h, DluRect{184, y + 2, 60, 8});
    };
    std::vector<platform::ui::ControlSpec> specs = {
        {IDC_JPH_SENSOR_LABEL, ControlKind::Static, "Sensor code:", 0, DluRect{7, 8, 50, 8}},
        {IDC_PH_SENSOR, ControlKind::Static, "", 0, DluRect{60, 8, 200, 8}},
        {IDC_JPH_SENSOR_GROUP, ControlKind::GroupBox, "Feedback sensor", 0, DluRect{7, 20, 250, 146}},
    };
    row(specs, IDC_JPH_POLARITY_LABEL, "Phase polarity:", IDC_JPH_POLARITY, IDC_JPH_POLARITY_UNIT, "", 32,
        false);
    row(specs, IDC_PH_OFFSET_USER_LABEL, "Phasing offset:", IDC_PH_OFFSET_USER, IDC_PH_OFFSET_USER_UNIT,
        "deg", 48, false);
    row(specs, IDC_PH_RESOLUTION_USER_LABEL, "Resolution:", IDC_PH_RESOLUTION_USER,
        IDC_PH_RESOLUTION_USER_UNIT, "count/rev", 64, true);
    row(specs, IDC_PH_WINDOW_USER_LABEL, "Transition validation window:", IDC_PH_WINDOW_USER,
        IDC_PH_WINDOW_USER_UNIT, "deg", 80, true);
    row(specs, IDC_JPH_HIPERFACE_LABEL, "Hiperface polarity:", IDC_JPH_HIPERFACE, IDC_JPH_HIPERFACE_UNIT, "",
        96, true);
    row(specs, IDC_JPH_SEQUENCE_LABEL, "Hall sequence code:", IDC_JPH_SEQUENCE, 0, "", 112, true);
    const std::vector<platform::ui::ControlSpec> hall = {
        {IDC_PH_HALL_LABEL, ControlKind::Static, "Hall sensor status:", st::Hidden, DluRect{14, 132, 104, 8}},
        {IDC_PH_LAMP_U, ControlKind::Picture, "", st::Hidden, DluRect{120, 130, 12, 12}},
        {IDC_PH_LAMP_V, ControlKind::Picture, "", st::Hidden, DluRect{138, 130, 12, 12}},
        {IDC_PH_LAMP_W, ControlKind::Picture, "", st::Hidden, DluRect{156, 130, 12, 12}},
        {IDC_PH_LETTER_U, ControlKind::Static, "U", st::Hidden | st::Center, DluRect{120, 144, 12, 8}},
        {IDC_PH_LETTER_V, ControlKind::Static, "V", st::Hidden | st::Center, DluRect{138, 144, 12, 8}},
        {IDC_PH_LETTER_W, ControlKind::Static, "W", st::Hidden | st::Center, DluRect{156, 144, 12, 8}},
    };
    specs.insert(specs.end(), hall.begin(), hall.end());
    CPhasingPageBase::AddCommandControls(specs);
    return specs;
}

}  // namespace

// Code 2999 gives the resolution alone, 3000 to 9999 the resolution and the Hall values, 12000 to
// 19999 the Hiperface polarity. Codes 10000 to 11999 and from 20000 up match no branch and keep
// the all-false layout. A negative code would take the first branch, but ApplyLayout asks only for
// codes in the drive's sensor table.
JovPhasingLayout JovPhasingLayoutOf(int32_t code) {
    JovPhasingLayout layout;
    if (code < 3000) {
        layout.resolution = true;
    } else if (code <= 9999) {
        layout.resolution = layout.window = layout.hall = layout.sequence = true;
    } else if (code >= 12000 && code < 20000) {
        layout.hiperface = true;
    }
    return layout;
}

// 12.36 becomes 123.6 + 0.5 = 124.1 and so 124, while -12.36 becomes -123.6 + 0.5 = -123.1 and so
// -123.
std::optional<int64_t> PhasingOffsetTenths(double typed) {
    const double tenths = std::trunc(typed * 10.0 + 0.5);
    // The test must come before the cast, since converting NaN or an out-of-range double to an
    // integer is undefined. The bounds are those of int32_t although the result is wider, so the
    // narrowing in PhasingOffsetValue loses nothing.
    if (!std::isfinite(tenths) || tenths > 2147483647.0 || tenths < -2147483648.0) return std::nullopt;
    return static_cast<int64_t>(tenths);
}

std::optional<int32_t> PhasingOffsetValue(const std::string& text) {
    const std::optional<double> number = drive::ParseFieldNumber(text);
    if (!number) return std::nullopt;
    const std::optional<int64_t> tenths = PhasingOffsetTenths(*number);
    if (!tenths) return std::nullopt;
    return static_cast<int32_t>(*tenths);
}

std::string PhasePolarityText(const std::map<int32_t, std::string>& titles, int32_t value) {
    const auto it = titles.find(value);
    if (it != titles.end()) return it->second;
    // The quotes mark a number without a title: 7 shows as '7'.
    std::string text = "'";
    text += std::to_string(value);
    text += "'";
    return text;
}

// Rows has to be static: it runs as a base class argument, before polarityTitles_ and layout_
// exist.
CPP_JovPhasing::CPP_JovPhasing(drive::CQd& qd)
    : CPhasingPageBase("Feedback", JovPhasingControls(), qd, "Tunova.chm::/ID_PAR_PAG_Phasing.html", Rows(),
                       drive::ui::Cycles{kJovRefreshMs, {kJovGroupCycleMs}}) {}

CPP_JovPhasing::~CPP_JovPhasing() = default;

std::vector<drive::ui::Binding> CPP_JovPhasing::Rows() {
    using drive::ui::CellRow;
    using drive::ui::NumberRow;
    using drive::ui::ShownRow;
    // Sized first so that each entry is assigned by its Row number. A Row added to the enum
    // without an assignment here would stay a default Binding.
    std::vector<drive::ui::Binding> rows(kRowCount);
    // The fields are the drive's values: what the user leaves as shown is not sent again.
    rows[kPolarity] = NumberRow(IDC_JPH_POLARITY, "Motor.Feedback.PhasePolarity")
                          .Label(IDC_JPH_POLARITY_LABEL)
                          .Error("Phase polarity write error")
                          .OnlyChanged();
    rows[kOffset] = NumberRow(IDC_PH_OFFSET_USER, "Motor.Feedback.PhasingOffset")
                        .Label(IDC_PH_OFFSET_USER_LABEL)
                        .Scaled(0.1, 1)
                        .TypedAs(PhasingOffsetTenths)
                        .Error("Phasing offset write error")
                        .OnlyChanged();
    rows[kResolution] = NumberRow(IDC_PH_RESOLUTION_USER, "Motor.Feedback.Resolution")
                            .Label(IDC_PH_RESOLUTION_USER_LABEL)
                            .Named("Sensor resolution")
                            .Error("Sensor resolution write error")
                            .OnlyChanged();
    rows[kWindow] = NumberRow(IDC_PH_WINDOW_USER, "Motor.Feedback.HallSensors.TransitionValidationWindow")
                        .Label(IDC_PH_WINDOW_USER_LABEL)
                        .Scaled(0.1, 1)
                        .TypedAs(PhasingOffsetTenths)
                        .Error("Transition validation window write error")
                        .OnlyChanged();
    rows[kHiperface] = NumberRow(IDC_JPH_HIPERFACE, "Motor.Feedback.Hiperface.SignalPolarity")
                           .Label(IDC_JPH_HIPERFACE_LABEL)
                           .Error("Hiperface polarity write error")
                           .OnlyChanged();
    rows[kSequence] =
        ShownRow(IDC_JPH_SEQUENCE, "Motor.Feedback.HallSensors.SequenceCode").Label(IDC_JPH_SEQUENCE_LABEL);
    // The cells from here on have no control of their own. Refresh, ApplyLayout and OnValuesShown
    // fetch them with CellAt.
    rows[kSensorAngle] = CellRow("Motor.Feedback.ElectricAngle");
    rows[kCommandedAngle] = CellRow("Control.Microstep.RequestedElectricAngle");
    rows[kAlignment] = CellRow("Motor.Feedback.AlignmentStatus");
    rows[kTestError] = CellRow("Motor.Feedback.Phasing.Test.Error");
    rows[kManagerError] = CellRow("SystemManagerError");
    rows[kHall] = CellRow("Motor.Feedback.HallSensors.State");
    // The test angle is the user's: read when the page shows, not kept fresh.
    rows[kTestAngle] = CellRow("SensorPhasingAngleTest").InGroup(-1);
    rows[kCode] = CellRow("Motor.Feedback.SensorCode");
    return rows;
}

bool CPP_JovPhasing::OnInitDialog() {
    if (!CPhasingPageBase::OnInitDialog()) return false;
    DialControl().SetBackground(592);
    // Without this format in the motor database the map stays empty, and PhasePolarityText falls
    // back to quoted numbers.
    if (const foundation::CXmlNode* format =
            Drive().MotorDatabase().FindFormat("Motor.Feedback.PhasePolarity"))
        for (const foundation::CXmlNode* item : format->Children()) {
            // Items without a title are passed over, so their values also show as quoted numbers.
            // If two items share a value, the later title wins.
            const std::string title = item->GetAttribute("title");
            if (item->Name() == "Item" && !title.empty())
                polarityTitles_[item->GetAttributeInt("value", 0)] = title;
        }
    return true;
}

bool CPP_JovPhasing::OnSetActive() {
    if (!CPhasingPageBase::OnSetActive()) return false;
    StartTimer();
    return true;
}

// The raw cell is unsigned, the titles are keyed by signed values: 0xFFFFFFFF is looked up as -1.
std::string CPP_JovPhasing::FormatValue(const drive::ui::Binding& binding, uint32_t raw) const {
    if (binding.variable == "Motor.Feedback.PhasePolarity")
        return PhasePolarityText(polarityTitles_, static_cast<int32_t>(raw));
    return CPhasingPageBase::FormatValue(binding, raw);
}

// The answer depends on layout_, so any change of layout_ must be followed by Regroup, as in
// ApplyLayout. Group 0 is kept fresh, -1 is not.
int CPP_JovPhasing::GroupOfRow(size_t row) const {
    switch (row) {
        case kResolution:
            return layout_.resolution ? 0 : -1;
        case kWindow:
            return layout_.window ? 0 : -1;
        case kHiperface:
            return layout_.hiperface ? 0 : -1;
        case kSequence:
            return layout_.sequence ? 0 : -1;
        case kHall:
            return layout_.hall ? 0 : -1;
        default:
            return CPhasingPageBase::GroupOfRow(row);
    }
}

void CPP_JovPhasing::OnValuesShown() {
    ShowTestAngle(CellAt(kTestAngle));
    // Must come before Refresh, which would otherwise find the new code still different from
    // builtFor_ and could ask for another full read.
    ApplyLayout();
    Refresh();
}

void CPP_JovPhasing::ApplyLayout() {
    const drive::CParamDw& cell = CellAt(kCode);
    // A cell not yet read leaves the layout alone. One that was read without a valid result counts
    // as code -1.
    if (cell.Status() == drive::kCellNotRead) return;
    const int32_t code = cell.IsValid() ? static_cast<int32_t>(cell.Value()) : -1;
    // builtFor_ starts at 0, which could also be a reported code, so layoutBuilt_ tells the first
    // build apart.
    if (layoutBuilt_ && code == builtFor_) return;
    layoutBuilt_ = true;
    builtFor_ = code;
    const auto& sensors = Drive().Description().sensors;
    const auto it = sensors.find(code);
    // The table decides before the ranges do: a code of 3500 that it does not list gets no sensor
    // fields at all.
    layout_ = it == sensors.end() ? JovPhasingLayout{} : JovPhasingLayoutOf(code);
    if (it == sensors.end()) {
        char text[64];
        std::snprintf(text, sizeof text, "unknown sensor code: %d", static_cast<int>(code));
        SetItemText(IDC_PH_SENSOR, text);
    } else {
        SetItemText(IDC_PH_SENSOR, it->second.title);
    }
    auto show = [this](std::initializer_list<int> ids, bool on) {
        for (int id : ids) ShowItem(id, on);
    };
    show({IDC_PH_RESOLUTION_USER_LABEL, IDC_PH_RESOLUTION_USER, IDC_PH_RESOLUTION_USER_UNIT},
         layout_.resolution);
    show({IDC_PH_WINDOW_USER_LABEL, IDC_PH_WINDOW_USER, IDC_PH_WINDOW_USER_UNIT}, layout_.window);
    show({IDC_PH_HALL_LABEL, IDC_PH_LAMP_U, IDC_PH_LAMP_V, IDC_PH_LAMP_W, IDC_PH_LETTER_U, IDC_PH_LETTER_V,
          IDC_PH_LETTER_W},
         layout_.hall);
    show({IDC_JPH_SEQUENCE_LABEL, IDC_JPH_SEQUENCE}, layout_.sequence);
    show({IDC_JPH_HIPERFACE_LABEL, IDC_JPH_HIPERFACE, IDC_JPH_HIPERFACE_UNIT}, layout_.hiperface);
    // The values the new sensor uses are kept fresh from now on.
    Regroup();
}

void CPP_JovPhasing::OnWriteSequence(WriteSequence& sequence) {
    // A value the sensor does not use is not the user's to write.
    const std::pair<int, const char*> sensorValues[] = {
        {IDC_PH_RESOLUTION_USER, "Motor.Feedback.Resolution"},
        {IDC_PH_WINDOW_USER, "Motor.Feedback.HallSensors.TransitionValidationWindow"},
        {IDC_JPH_HIPERFACE, "Motor.Feedback.Hiperface.SignalPolarity"}};
    // The names must match the variables in Rows. Polarity and offset are absent from the list
    // because no layout hides them.
    for (const auto& [id, name] : sensorValues)
        if (!IsItemShown(id) || !IsItemEnabled(id)) sequence.Drop(name);
}

void CPP_JovPhasing::OnEditChanged(bool editing) {
    // The refresh never writes the field with the focus: once the edit ends, it may write them all.
    if (!editing) Post(kDropFocusMessage);
}

void CPP_JovPhasing::Refresh() {
    if (!IsCreated()) return;
    // Another sensor reported by the drive: its values are read and the layout follows.
    const drive::CParamDw& code = CellAt(kCode);
    // While a drive call runs, the page goes on with the old layout and the next refresh tests
    // again. An invalid code starts no read, so a failed reading does not tear down the layout.
    if (code.IsValid() && static_cast<int32_t>(code.Value()) != builtFor_ && !drive::ui::DriveCallRunning()) {
        ReadAll();
        return;
    }
    RefreshControls();
    // A null Hall cell tells the base class that this sensor has no Hall state to show.
    RefreshCommon(CellAt(kAlignment), layout_.hall ? &CellAt(kHall) : nullptr, CellAt(kTestError),
                  CellAt(kSensorAngle), CellAt(kCommandedAngle), CellAt(kManagerError));
}

void CPP_JovPhasing::LeaveModified() {
    // Goes straight to CSetupPage, past any handling in CPhasingPageBase. The timer and an
    // immediate refresh follow, so the drive's values come back without waiting for a tick.
    CSetupPage::LeaveModified();
    StartTimer();
    RefreshNow();
}

}  // namespace setup
