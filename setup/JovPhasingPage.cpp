#include "setup/JovPhasingPage.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "drive/NumberText.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "foundation/XmlNode.h"
#include "setup/DriveSetupSheet.h"

namespace setup {

using platform::ui::ControlKind;
using platform::ui::DluRect;

namespace {

namespace st = platform::ui::style;

constexpr int32_t kGroupCycleMs = 639;

enum : int {
    IDC_JPH_SENSOR_LABEL = 1470,
    IDC_JPH_SENSOR_GROUP,
};

const char* const kCellNames[] = {"Motor.Feedback.SensorCode",
                                  "Motor.Feedback.PhasePolarity",
                                  "Motor.Feedback.PhasingOffset",
                                  "Motor.Feedback.ElectricAngle",
                                  "Control.Microstep.RequestedElectricAngle",
                                  "Motor.Feedback.AlignmentStatus",
                                  "Motor.Feedback.Phasing.Test.Error",
                                  "SystemManagerError",
                                  "Motor.Feedback.Resolution",
                                  "Motor.Feedback.HallSensors.TransitionValidationWindow",
                                  "Motor.Feedback.HallSensors.State",
                                  "Motor.Feedback.HallSensors.SequenceCode",
                                  "Motor.Feedback.Hiperface.SignalPolarity"};

std::vector<platform::ui::ControlSpec> JovPhasingControls() {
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

std::optional<int32_t> PhasingOffsetValue(const std::string& text) {
    const std::optional<double> number = drive::ParseFieldNumber(text);
    if (!number) return std::nullopt;
    const double tenths = std::trunc(*number * 10.0 + 0.5);
    if (!std::isfinite(tenths) || tenths > 2147483647.0 || tenths < -2147483648.0) return std::nullopt;
    return static_cast<int32_t>(tenths) + 0;
}

std::string PhasePolarityText(const std::map<int32_t, std::string>& titles, int32_t value) {
    const auto it = titles.find(value);
    if (it != titles.end()) return it->second;
    std::string text = "'";
    text += std::to_string(value);
    text += "'";
    return text;
}

CPP_JovPhasing::CPP_JovPhasing(drive::CQd& qd)
    : CPhasingPageBase("Feedback", JovPhasingControls(), qd, "Tunova.chm::/ID_PAR_PAG_Phasing.html") {}

CPP_JovPhasing::~CPP_JovPhasing() {
    StopCellGroup(group_);
}

bool CPP_JovPhasing::OnInitDialog() {
    if (!CPhasingPageBase::OnInitDialog()) return false;
    DialControl().SetBackground(592);
    for (int id : std::initializer_list<int>{IDC_PH_RESOLUTION_USER, IDC_PH_OFFSET_USER, IDC_PH_WINDOW_USER,
                                             IDC_JPH_HIPERFACE, IDC_JPH_POLARITY})
        OnCommand(id, platform::ui::Notify::Changed, [this] {
            if (ready_) StartEditing();
        });
    return true;
}

bool CPP_JovPhasing::OnSetActive() {
    if (!CPhasingPageBase::OnSetActive()) return false;
    if (firstShow_) {
        firstShow_ = false;
        if (const foundation::CXmlNode* format =
                Drive().MotorDatabase().FindFormat("Motor.Feedback.PhasePolarity"))
            for (const foundation::CXmlNode* item : format->Children()) {
                const std::string title = item->GetAttribute("title");
                if (item->Name() == "Item" && !title.empty())
                    polarityTitles_[item->GetAttributeInt("value", 0)] = title;
            }
        BuildLists(-1);
        Refresh();
    } else {
        BuildLists(builtFor_);
    }
    StartTimer();
    return true;
}

bool CPP_JovPhasing::OnKillActive() {
    if (!CPhasingPageBase::OnKillActive()) return false;
    StopCellGroup(group_);
    return true;
}

void CPP_JovPhasing::OnDestroy() {
    CPhasingPageBase::OnDestroy();
    StopCellGroup(group_);
}

void CPP_JovPhasing::BuildLists(int32_t code) {
    drive::CQd& qd = Drive();
    StopCellGroup(group_);
    std::vector<GroupCell> cells;
    for (int cell = kCode; cell <= kManagerError; ++cell) cells.push_back({kCellNames[cell], &cells_[cell]});
    auto readOnce = [&](const std::vector<int>& which, bool withTestAngle) {
        if (qd.IsOffline() || which.empty()) return;
        std::vector<std::string> names;
        for (int cell : which) names.emplace_back(kCellNames[cell]);
        if (withTestAngle) names.emplace_back("SensorPhasingAngleTest");
        std::vector<uint32_t> values;
        std::vector<int32_t> results(names.size(), drive::kReadNotExecuted);
        drive::ui::DriveCall(qd, Wx()).Run([&] {
            qd.ReadCells(names, values, results);
            return 0;
        });
        for (size_t i = 0; i < which.size(); ++i) {
            const int32_t result = results[i] == drive::kReadNotExecuted ? -1 : results[i];
            cells_[which[i]].Set(result == 0 && i < values.size() ? values[i] : 0, drive::ReadStatus(result));
        }
        if (withTestAngle && values.size() == names.size() && results.back() == 0)
            SetItemText(IDC_PH_TEST_ANGLE, TenthsText(static_cast<int32_t>(values.back())));
    };
    if (code < 1) {
        std::vector<int> base;
        for (int cell = kCode; cell <= kManagerError; ++cell) base.push_back(cell);
        readOnce(base, true);
        if (cells_[kCode].IsValid()) code = static_cast<int32_t>(cells_[kCode].Value());
    }
    for (int id : std::initializer_list<int>{
             IDC_PH_RESOLUTION_USER_LABEL, IDC_PH_RESOLUTION_USER, IDC_PH_RESOLUTION_USER_UNIT,
             IDC_PH_WINDOW_USER_LABEL, IDC_PH_WINDOW_USER, IDC_PH_WINDOW_USER_UNIT, IDC_JPH_HIPERFACE_LABEL,
             IDC_JPH_HIPERFACE, IDC_JPH_HIPERFACE_UNIT, IDC_PH_HALL_LABEL, IDC_PH_LAMP_U, IDC_PH_LAMP_V,
             IDC_PH_LAMP_W, IDC_PH_LETTER_U, IDC_PH_LETTER_V, IDC_PH_LETTER_W, IDC_JPH_SEQUENCE_LABEL,
             IDC_JPH_SEQUENCE})
        ShowItem(id, false);
    builtFor_ = code;
    layout_ = {};
    const auto& sensors = qd.Description().sensors;
    const auto it = sensors.find(code);
    if (it == sensors.end()) {
        char text[64];
        std::snprintf(text, sizeof text, "unknown sensor code: %d", static_cast<int>(code));
        SetItemText(IDC_PH_SENSOR, text);
    } else {
        SetItemText(IDC_PH_SENSOR, it->second.title);
        layout_ = JovPhasingLayoutOf(code);
        auto show = [this](std::initializer_list<int> ids) {
            for (int id : ids) ShowItem(id, true);
        };
        std::vector<int> more;
        if (layout_.resolution) {
            show({IDC_PH_RESOLUTION_USER_LABEL, IDC_PH_RESOLUTION_USER, IDC_PH_RESOLUTION_USER_UNIT});
            more.push_back(kResolution);
        }
        if (layout_.window) {
            show({IDC_PH_WINDOW_USER_LABEL, IDC_PH_WINDOW_USER, IDC_PH_WINDOW_USER_UNIT});
            more.push_back(kWindow);
        }
        if (layout_.hall) {
            show({IDC_PH_HALL_LABEL, IDC_PH_LAMP_U, IDC_PH_LAMP_V, IDC_PH_LAMP_W, IDC_PH_LETTER_U,
                  IDC_PH_LETTER_V, IDC_PH_LETTER_W});
            more.push_back(kHall);
        }
        if (layout_.sequence) {
            show({IDC_JPH_SEQUENCE_LABEL, IDC_JPH_SEQUENCE});
            more.push_back(kSequence);
        }
        if (layout_.hiperface) {
            show({IDC_JPH_HIPERFACE_LABEL, IDC_JPH_HIPERFACE, IDC_JPH_HIPERFACE_UNIT});
            more.push_back(kHiperface);
        }
        for (int cell : more) cells.push_back({kCellNames[cell], &cells_[cell]});
        readOnce(more, false);
    }
    if (!qd.IsOffline()) group_ = StartCellGroup(cells, kGroupCycleMs);
}

void CPP_JovPhasing::Refresh() {
    if (!IsCreated()) return;
    if (cells_[kCode].IsValid() && static_cast<int32_t>(cells_[kCode].Value()) != builtFor_ &&
        !drive::ui::DriveCallRunning())
        BuildLists(static_cast<int32_t>(cells_[kCode].Value()));
    ready_ = false;
    const bool editing = Editing();
    auto show = [&](int cell, int id, const std::string& text) {
        if (!editing && cells_[cell].IsValid()) drive::ui::RefreshText(*this, id, text);
    };
    auto value = [this](int cell) { return static_cast<int32_t>(cells_[cell].Value()); };
    show(kPolarity, IDC_JPH_POLARITY, PhasePolarityText(polarityTitles_, value(kPolarity)));
    show(kOffset, IDC_PH_OFFSET_USER, TenthsText(value(kOffset)));
    const int32_t code = builtFor_;
    if (code >= 1 && code <= 2999) {
        show(kResolution, IDC_PH_RESOLUTION_USER, std::to_string(value(kResolution)));
    } else if (code >= 12000 && code < 20000) {
        show(kHiperface, IDC_JPH_HIPERFACE, std::to_string(value(kHiperface)));
    } else if (!(code >= 10000 && code < 12000) && code < 20000) {
        show(kResolution, IDC_PH_RESOLUTION_USER, std::to_string(value(kResolution)));
        show(kWindow, IDC_PH_WINDOW_USER, drive::DriveFormatFixed(cells_[kWindow].Value() / 10.0, 1));
        show(kSequence, IDC_JPH_SEQUENCE, std::to_string(cells_[kSequence].Value()));
    }
    const bool lines = !(code >= 1 && code <= 2999) && !(code >= 10000);
    RefreshCommon(cells_[kAlignment], lines ? &cells_[kHall] : nullptr, cells_[kTestError],
                  cells_[kSensorAngle], cells_[kCommandedAngle], cells_[kManagerError]);
    ready_ = true;
}

int CPP_JovPhasing::WriteFromSheet() {
    struct Row {
        int cell, id;
        const char* label;
        bool tenths, needsShown;
    };
    const Row rows[] = {{kPolarity, IDC_JPH_POLARITY, "Phase polarity", false, false},
                        {kOffset, IDC_PH_OFFSET_USER, "Phasing offset", true, false},
                        {kResolution, IDC_PH_RESOLUTION_USER, "Sensor resolution", false, true},
                        {kWindow, IDC_PH_WINDOW_USER, "Transition validation window", true, true},
                        {kHiperface, IDC_JPH_HIPERFACE, "Hiperface polarity", false, true}};
    std::vector<SensorField> fields;
    for (const Row& row : rows) {
        if (cells_[row.cell].Status() == drive::kCellNonexistent || !IsItemEnabled(row.id)) continue;
        if (row.needsShown && !IsItemShown(row.id)) continue;
        SensorField field{&cells_[row.cell], row.id, kCellNames[row.cell], row.label,
                          row.tenths ? PhasingOffsetValue : WholeValue};
        // The phase polarity's field shows a title, which stands for the drive's own value.
        if (row.cell == kPolarity)
            field.driveText =
                PhasePolarityText(polarityTitles_, static_cast<int32_t>(cells_[row.cell].Value()));
        fields.push_back(std::move(field));
    }
    return WriteSensorFields(fields, /*onlyChanged*/ true);
}

void CPP_JovPhasing::LeaveModified() {
    CSetupPage::LeaveModified();
    StartTimer();
    Post(kDropFocusMessage);
    RefreshNow();
}

}  // namespace setup
