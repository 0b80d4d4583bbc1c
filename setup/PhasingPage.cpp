/*
 * Builds the phasing page's controls, keeps live sensor and phasing values in them and runs the
 * phasing commands on the drive. Values arrive through the cells that Rows() binds; OnValuesShown
 * fits the page to the sensor, and from then on a timer calls Refresh, which hands the shared part
 * to RefreshCommon. Starts go through StartRun and the page's own stops through StopRun. The two
 * share run_, runGate_, starting_ and stops_, so a stop can cut a start still under way. Members
 * such as shownStatus_ and lamps_ remember what is on screen, so those items are redrawn on a
 * change only.
 */
#include "setup/PhasingPage.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "drive/DriveValueHelpers.h"
#include "drive/MotionGate.h"
#include "drive/NumberText.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/TypedNumber.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"
#include "setup/DriveSetupSheet.h"
#include "setup/PagePicture.h"

namespace setup {

using platform::ui::ControlKind;
using platform::ui::DluRect;

namespace {

namespace st = platform::ui::style;

constexpr unsigned kPhasingTimer = 1234;
// Serves both as the period of the page's timer and as the first of the cycles the constructor
// hands to the base, so a change here moves both together.
constexpr unsigned kRefreshMs = 300;
constexpr int32_t kGroupCycleMs = 639;
constexpr uint32_t kPictureBackdrop = 0xECE9D8;
constexpr int kLampHigh = 1429, kLampLow = 1427;
// The angle error is read as a signed 32-bit value whose lowest one, raw 0x80000000, means that no
// angle was measured. RefreshCommon tests for it before the division into degrees, which would
// otherwise show -214748364.8.
constexpr int32_t kNoAngle = std::numeric_limits<int32_t>::min();

// Counts on from 1450 to 1459, so an entry added in the middle renumbers those after it. The
// numbers must stay apart from the ids in the header, since both sets name controls of the same
// page.
enum : int {
    IDC_PH_SENSOR_LABEL = 1450,
    IDC_PH_SENSOR_GROUP,
    IDC_PH_COMMAND_GROUP,
    IDC_PH_TEST_GROUP,
    IDC_PH_TEST_LABEL,
    IDC_PH_TEST_UNIT,
    IDC_PH_ERROR_LABEL,
    IDC_PH_ERROR_UNIT,
    IDC_PH_STATUS_LABEL,
    IDC_PH_INFORMATION_LABEL,
};

// Controls that depend on the sensor start hidden and wait for ApplyLayout to show them. A new
// sensor row therefore needs its ids in one of the lists there as well as a place here, or it
// never appears.
std::vector<platform::ui::ControlSpec> PhasingControls() {
    // Places label, value and unit on one line. The texts sit 2 units lower than the value: y = 32
    // puts the field at 32 and its label at 34. The unit starts at 176, just past the value's
    // right edge at 112 + 60 = 172.
    auto row = [](std::vector<platform::ui::ControlSpec>& specs, int label, const char* text, int value,
                  ControlKind kind, int unit, const char* unitText, int y) {
        specs.emplace_back(label, ControlKind::Static, text, st::Hidden, DluRect{14, y + 2, 96, 8});
        specs.emplace_back(value, kind, "", st::Hidden | (kind == ControlKind::Static ? st::Right : 0u),
                           DluRect{112, y, 60, 12});
        specs.emplace_back(unit, ControlKind::Static, unitText, st::Hidden, DluRect{176, y + 2, 70, 8});
    };
    std::vector<platform::ui::ControlSpec> specs = {
        {IDC_PH_SENSOR_LABEL, ControlKind::Static, "Sensor code:", 0, DluRect{7, 8, 50, 8}},
        {IDC_PH_SENSOR, ControlKind::Static, "", 0, DluRect{60, 8, 200, 8}},
        {IDC_PH_SENSOR_GROUP, ControlKind::GroupBox, "Feedback sensor", 0, DluRect{7, 20, 250, 146}},
    };
    row(specs, IDC_PH_RESOLUTION_USER_LABEL, "Sensor resolution user:", IDC_PH_RESOLUTION_USER,
        ControlKind::Edit, IDC_PH_RESOLUTION_USER_UNIT, "count/rev", 32);
    row(specs, IDC_PH_OFFSET_USER_LABEL, "Phasing offset user:", IDC_PH_OFFSET_USER, ControlKind::Edit,
        IDC_PH_OFFSET_USER_UNIT, "deg", 48);
    row(specs, IDC_PH_WINDOW_USER_LABEL, "Validation window user:", IDC_PH_WINDOW_USER, ControlKind::Edit,
        IDC_PH_WINDOW_USER_UNIT, "count", 64);
    row(specs, IDC_PH_RESOLUTION_LABEL, "Sensor resolution:", IDC_PH_RESOLUTION, ControlKind::Static,
        IDC_PH_RESOLUTION_UNIT, "count/rev", 82);
    row(specs, IDC_PH_WINDOW_LABEL, "Validation window:", IDC_PH_WINDOW, ControlKind::Static,
        IDC_PH_WINDOW_UNIT, "count", 96);
    // The status text ends at 112 + 72 = 184, two units short of the polarity picture at 186, so a
    // wider text would run into the picture.
    const std::vector<platform::ui::ControlSpec> hall = {
        {IDC_PH_HALL_LABEL, ControlKind::Static, "Hall sensor status:", st::Hidden, DluRect{14, 116, 96, 8}},
        {IDC_PH_LAMP_U, ControlKind::Picture, "", st::Hidden, DluRect{112, 114, 12, 12}},
        {IDC_PH_LAMP_V, ControlKind::Picture, "", st::Hidden, DluRect{130, 114, 12, 12}},
        {IDC_PH_LAMP_W, ControlKind::Picture, "", st::Hidden, DluRect{148, 114, 12, 12}},
        {IDC_PH_LETTER_U, ControlKind::Static, "U", st::Hidden | st::Center, DluRect{112, 128, 12, 8}},
        {IDC_PH_LETTER_V, ControlKind::Static, "V", st::Hidden | st::Center, DluRect{130, 128, 12, 8}},
        {IDC_PH_LETTER_W, ControlKind::Static, "W", st::Hidden | st::Center, DluRect{148, 128, 12, 8}},
        {IDC_PH_POLARITY_PICTURE, ControlKind::Picture, "", st::Hidden, DluRect{186, 100, 64, 64}},
        {IDC_PH_HALL_STATUS_LABEL, ControlKind::Static, "Hall phasing status:", st::Hidden,
         DluRect{14, 146, 96, 8}},
        {IDC_PH_HALL_STATUS, ControlKind::Static, "", st::Hidden, DluRect{112, 146, 72, 16}},
    };
    specs.insert(specs.end(), hall.begin(), hall.end());
    CPhasingPageBase::AddCommandControls(specs);
    return specs;
}

// Text beyond 63 characters is cut at the end of the buffer, so formats passed here have to stay
// short.
std::string Format(const char* format, long value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

// Also used as the typedAs conversion of the test angle's field in OnStartTest. 12.37 becomes
// 123.7 and then 123, and -12.37 becomes -123. The range is tested before the cast because casting
// a double that the integer type can't hold is undefined. The limits are those of int32_t, so
// 214748364.8 is refused, as are NaN and infinity.
std::optional<int64_t> TestAngleTenths(double typed) {
    const double tenths = std::trunc(typed * 10.0);
    if (!std::isfinite(tenths) || tenths > 2147483647.0 || tenths < -2147483648.0) return std::nullopt;
    return static_cast<int64_t>(tenths) + 0;  // -0 is 0
}

// The narrowing cast loses nothing, because TestAngleTenths has already refused what int32_t can't
// hold. Text that is no number and a number out of range both give nullopt, so a caller can't tell
// them apart.
std::optional<int32_t> TestAngleValue(const std::string& text) {
    const std::optional<double> number = drive::ParseFieldNumber(text);
    if (!number) return std::nullopt;
    const std::optional<int64_t> tenths = TestAngleTenths(*number);
    if (!tenths) return std::nullopt;
    return static_cast<int32_t>(*tenths);
}

// Divides as double to keep the decimal: 125 gives 12.5 and -5 gives -0.5. An integer division
// would drop the tenth and, for -5, the sign too.
std::string TenthsText(int32_t tenths) {
    return drive::DriveFormatFixed(static_cast<double>(tenths) / 10.0, 1);
}

// A null sensor leaves known false and all fields off; a sensor with a name not listed here is
// known but shows no fields either. The incremental encoder with Hall always shows the Hall items
// and the drive's own resolution and window, and gets the three user fields when the mode isn't 0.
// With mode 2 the offset is shown but locked. SinCos encoder and resolver have the offset field
// alone, under the same two mode rules.
PhasingLayout PhasingLayoutOf(const drive::CSensorCode* sensor) {
    PhasingLayout layout;
    if (sensor == nullptr) return layout;
    layout.known = true;
    const int mode = sensor->phasingType;
    if (sensor->name == "Incremental_encoder") {
        layout.resolutionUser = layout.resolution = true;
    } else if (sensor->name == "Incremental_encoder_+_Hall") {
        layout.hall = true;
        if (mode != 0) layout.resolutionUser = layout.offsetUser = layout.windowUser = true;
        layout.offsetLocked = mode == 2;
        layout.resolution = layout.window = true;
    } else if (sensor->name == "SinCos_encoder" || sensor->name == "Resolver") {
        layout.offsetUser = mode != 0;
        layout.offsetLocked = mode == 2;
    }
    return layout;
}

// ---------------------------------------------------------------- CPhasingPageBase

CPhasingPageBase::CPhasingPageBase(std::string title, std::vector<platform::ui::ControlSpec> controls,
                                   drive::CQd& qd, std::string helpTopic,
                                   std::vector<drive::ui::Binding> bindings, drive::ui::Cycles cycles)
    : CSetupPage(std::move(title), std::move(controls), std::move(bindings), qd, std::move(helpTopic),
                 std::move(cycles)) {}

CPhasingPageBase::~CPhasingPageBase() = default;

// Appends at fixed places, so a page that calls this must keep its own controls in the upper left.
// The sensor box here ends at 20 + 146 = 166, just above the command group at 170.
void CPhasingPageBase::AddCommandControls(std::vector<platform::ui::ControlSpec>& specs) {
    const std::vector<platform::ui::ControlSpec> more = {
        {IDC_PH_ANGLE_GROUP, ControlKind::GroupBox, "Electric angle", 0, DluRect{262, 20, 226, 146}},
        {IDC_PH_DIAL, ControlKind::Custom, "", 0, DluRect{300, 32, 150, 128}},
        {IDC_PH_COMMAND_GROUP, ControlKind::GroupBox, "Feedback sensor phasing", 0, DluRect{7, 170, 250, 40}},
        {IDC_PH_START, ControlKind::Button, "Start", 0, DluRect{20, 186, 60, 14}},
        {IDC_PH_DISABLE, ControlKind::Button, "Disable", 0, DluRect{96, 186, 60, 14}},
        {IDC_PH_SAVE, ControlKind::Button, "Save", 0, DluRect{172, 186, 60, 14}},
        {IDC_PH_TEST_GROUP, ControlKind::GroupBox, "Phasing test", 0, DluRect{262, 170, 226, 56}},
        {IDC_PH_TEST_LABEL, ControlKind::Static, "Test angle:", 0, DluRect{270, 184, 50, 8}},
        {IDC_PH_TEST_ANGLE, ControlKind::Edit, "", 0, DluRect{322, 182, 40, 12}},
        {IDC_PH_TEST_UNIT, ControlKind::Static, "deg", 0, DluRect{366, 184, 20, 8}},
        {IDC_PH_TEST_START, ControlKind::Button, "Start", 0, DluRect{390, 181, 44, 14}},
        {IDC_PH_TEST_DISABLE, ControlKind::Button, "Disable", 0, DluRect{438, 181, 44, 14}},
        {IDC_PH_ERROR_LABEL, ControlKind::Static, "Angle error:", 0, DluRect{270, 204, 50, 8}},
        {IDC_PH_ANGLE_ERROR, ControlKind::Static, "", st::Right, DluRect{322, 204, 40, 8}},
        {IDC_PH_ERROR_UNIT, ControlKind::Static, "deg", 0, DluRect{366, 204, 20, 8}},
        {IDC_PH_STATUS_LABEL, ControlKind::Static, "Phasing status:", 0, DluRect{7, 232, 64, 8}},
        {IDC_PH_STATUS, ControlKind::Static, "", 0, DluRect{74, 230, 183, 12}},
        {IDC_PH_INFORMATION_LABEL, ControlKind::Static, "Drive information:", 0, DluRect{7, 250, 70, 8}},
        {IDC_PH_INFORMATION, ControlKind::Edit, "", st::ReadOnly, DluRect{80, 248, 408, 12}},
    };
    specs.insert(specs.end(), more.begin(), more.end());
}

// The base goes first, as the fields, the dial and the handlers attach to controls of a page that
// has been set up. Both Disable buttons share one handler, because phasing and its test are the
// same run to StopRun.
bool CPhasingPageBase::OnInitDialog() {
    if (!CSetupPage::OnInitDialog()) return false;
    fields_.Create(*this, {IDC_PH_STATUS});
    dial_.Create(*this, IDC_PH_DIAL);
    OnCommand(IDC_PH_START, platform::ui::Notify::Clicked, [this] { OnStartPhasing(); });
    OnCommand(IDC_PH_DISABLE, platform::ui::Notify::Clicked, [this] { OnDisable(); });
    OnCommand(IDC_PH_TEST_DISABLE, platform::ui::Notify::Clicked, [this] { OnDisable(); });
    OnCommand(IDC_PH_SAVE, platform::ui::Notify::Clicked, [this] { OnSave(); });
    OnCommand(IDC_PH_TEST_START, platform::ui::Notify::Clicked, [this] { OnStartTest(); });
    return true;
}

// Called on each showing and again from LeaveModified, so a timer that already runs is left alone
// and keeps its rhythm.
void CPhasingPageBase::StartTimer() {
    if (!HasTimer(kPhasingTimer)) SetTimer(kPhasingTimer, kRefreshMs);
}

// The run is stopped before the base is asked, so it ends even when the base then refuses to
// leave. In that case the timer goes on and the page, still shown, stays fresh.
bool CPhasingPageBase::OnKillActive() {
    if (Moving()) StopRun(drive::MotionEnd::Hide);
    if (!CSetupPage::OnKillActive()) return false;
    KillTimer(kPhasingTimer);
    return true;
}

void CPhasingPageBase::OnReset() {
    if (Moving()) StopRun(drive::MotionEnd::Close);
    CSetupPage::OnReset();
}

// The stop comes before the base's teardown, while the page can still make its drive call.
// Moving() also covers a start that hasn't returned yet, so that one is stopped as well.
void CPhasingPageBase::OnDestroy() {
    if (Moving()) StopRun(drive::MotionEnd::Destroy);
    KillTimer(kPhasingTimer);
    CSetupPage::OnDestroy();
}

void CPhasingPageBase::OnTimer(unsigned id) {
    if (id == kPhasingTimer) {
        Refresh();
        return;
    }
    CSetupPage::OnTimer(id);
}

void CPhasingPageBase::OnStartPhasing() {
    StartRun({std::nullopt, "SYS_CV_SENSOR_PHASING"});
}

// starting_ spans the drive call, when run_ isn't active yet: Moving() is already true, so leaving
// the page stops the run, and a second press of Start does nothing. The outcomes are then tested
// in order and the first that fits decides: started, window gone, test angle refused, cut from
// elsewhere, command failed.
void CPhasingPageBase::StartRun(const drive::CPhasingStart& start) {
    drive::CQd& qd = Drive();
    if (starting_) return;
    // Kept for comparison after the call. StopRun adds one, so 4 here and 5 afterwards means the
    // page itself cut the start. That stop has already told its result, and the message for a cut
    // from elsewhere would replace it.
    const int stops = stops_;
    drive::CPhasingStartResult result;
    starting_ = true;
    const std::shared_ptr<drive::CMotionGate> gate = qd.OpenMotionGate("sensor phasing start");
    drive::ui::DriveCall call(qd, Wx());
    call.Run([&] {
        result = drive::StartPhasing(qd, start, gate);
        return result.angleCode;
    });
    starting_ = false;
    if (result.started) {
        run_.Started(qd.OperationClock().NowMs());
        // Still open: the start was not cut on its way back.
        if (gate->IsOpen()) runGate_ = gate;
        return;
    }
    // The page may have been destroyed while the call was under way, so no control is touched
    // before this test.
    if (!IsCreated()) return;
    if (result.angleCode != 0) {
        drive::ui::ReportDriveError(call, "Error writing test angle");
        return;
    }
    // Cut from elsewhere (Drive disable, the drive lost): its closing side wrote the disable.
    if (result.cut && stops == stops_) {
        SetItemText(IDC_PH_INFORMATION,
                    "The run was ended before it started: nothing more of it was written.");
        return;
    }
    // Only the text before the first carriage return goes into the field. Without one, find gives
    // npos and substr keeps the whole text.
    if (result.commandFailed && !result.ended.idle && !result.ended.text.empty())
        SetItemText(IDC_PH_INFORMATION, result.ended.text.substr(0, result.ended.text.find('\r')));
}

void CPhasingPageBase::OnSave() {
    drive::CQd& qd = Drive();
    // Starts as a failure, so the completion message depends on the command having returned 0.
    uint32_t rc = 1;
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        rc = qd.SystemManager().ExecuteCommand("SYS_CV_SENSOR_PHASING_SAVE", 0);
        return 0;
    });
    if (rc == 0)
        platform::Prompts().MessageBox("Saving feedback sensor phasing completed", "Feedback sensor phasing",
                                       platform::MB_OK | platform::MB_ICONINFORMATION);
}

void CPhasingPageBase::OnStartTest() {
    drive::CQd& qd = Drive();
    // The angle against its item, as every number a motion page writes.
    drive::ui::NumberField field;
    // The label and variable tell CheckBeforeRun what the number is for, and typedAs turns a typed
    // 12.5 into 125 tenths. Nothing is started unless that check passes, and the focus goes back
    // to the field when it fails. A single field goes in, so values[0] below is the test angle.
    field.label = "Test angle";
    field.text = GetItemText(IDC_PH_TEST_ANGLE);
    field.variable = "SensorPhasingAngleTest";
    field.typedAs = TestAngleTenths;
    std::vector<uint32_t> values;
    if (!drive::ui::CheckBeforeRun(qd, Wx(), {field}, values, Title())) {
        FocusItem(IDC_PH_TEST_ANGLE);
        return;
    }
    StartRun({values[0], "SYS_CV_SENSOR_PHASING_TEST"});
}

void CPhasingPageBase::OnDisable() {
    StopRun(drive::MotionEnd::Disable);
}

// Closes what StartRun opened, in whatever state the start is. When the window is going or gone,
// the drive call gets no parent window and an idle Disable writes no text.
void CPhasingPageBase::StopRun(drive::MotionEnd how) {
    drive::CQd& qd = Drive();
    const bool going = how == drive::MotionEnd::Destroy || !IsCreated();
    drive::CMotionStopReport report;
    // Counted before the drive call, so a StartRun still waiting sees the change as soon as its
    // own call returns.
    ++stops_;
    drive::ui::DriveCall(qd, going ? nullptr : Wx()).Run([&] {
        report = drive::StopPhasing(qd, how);
        return 0;
    });
    // Read before Ended() clears it, since the choice of message below depends on whether a run
    // was going.
    const bool active = run_.Active();
    run_.Ended();
    runGate_.reset();
    // Makes the stop's message count as the page's own line. If this stayed true, the next refresh
    // without a drive error would blank the message.
    showsDriveError_ = false;
    // The Disable button of an idle page only says so when it failed.
    if (!active && how == drive::MotionEnd::Disable && report.errors.empty()) {
        if (!going) SetItemText(IDC_PH_INFORMATION, report.text);
        return;
    }
    TellMotionEnd(*this, IDC_PH_INFORMATION, report, how);
}

const drive::CParamDw& CPhasingPageBase::CellAt(size_t row) const {
    static const drive::CParamDw unread;
    const drive::CParamDw* cell = Cell(row);
    return cell != nullptr ? *cell : unread;
}

// An unchanged value is skipped so that a repeated read doesn't overwrite what the user is typing.
// The raw value is compared unsigned but shown signed: 0xFFFFFF83 is -125 and appears as -12.5.
void CPhasingPageBase::ShowTestAngle(const drive::CParamDw& angle) {
    if (!angle.IsValid() || static_cast<int64_t>(angle.Value()) == shownTestAngle_) return;
    shownTestAngle_ = angle.Value();
    SetItemText(IDC_PH_TEST_ANGLE, TenthsText(static_cast<int32_t>(angle.Value())));
}

// Bit 0 is U, bit 1 is V and bit 2 is W: lines of 5 light U and W and leave V low. lamps_ starts
// at -1, which is no picture, so the first call draws all three.
void CPhasingPageBase::ShowLamps(std::optional<uint32_t> lines) {
    const int ids[3] = {IDC_PH_LAMP_U, IDC_PH_LAMP_V, IDC_PH_LAMP_W};
    for (int i = 0; i < 3; ++i) {
        // Lines that can no longer be read show neither high nor low.
        const int picture = !lines ? 0 : (*lines >> i) & 1 ? kLampHigh : kLampLow;
        if (lamps_[i] == picture) continue;
        lamps_[i] = picture;
        ShowPagePicture(*this, ids[i], picture, kPictureBackdrop);
    }
}

void CPhasingPageBase::RefreshCommon(const drive::CParamDw& status, const drive::CParamDw* hall,
                                     const drive::CParamDw& error, const drive::CParamDw& sensorAngle,
                                     const drive::CParamDw& commandedAngle,
                                     const drive::CParamDw& managerError) {
    drive::CQd& qd = Drive();
    if (hall != nullptr && hall->IsValid()) ShowLamps(hall->Value());
    if (hall != nullptr && hall->Status() == drive::kCellReadError) ShowLamps(std::nullopt);
    // The tests run from read error to valid angle to no angle, and their order matters. A cell
    // that is neither valid nor in error changes nothing, so the last text stays.
    if (error.Status() == drive::kCellReadError)
        drive::ui::RefreshText(*this, IDC_PH_ANGLE_ERROR, drive::kReadErrorText);
    else if (error.IsValid() && static_cast<int32_t>(error.Value()) != kNoAngle)
        drive::ui::RefreshText(*this, IDC_PH_ANGLE_ERROR, TenthsText(static_cast<int32_t>(error.Value())));
    // No angle measured leaves the last one, but not a read error the drive answered since.
    else if (error.IsValid() && GetItemText(IDC_PH_ANGLE_ERROR) == drive::kReadErrorText)
        drive::ui::RefreshText(*this, IDC_PH_ANGLE_ERROR, "");
    // A status that can no longer be read says so, never the last one read.
    if (status.Status() == drive::kCellReadError && shownStatus_ != kStatusUnread) {
        // Cell values are unsigned 32-bit, so -1 can't equal a real status. Storing it makes the
        // next valid read differ and replace the error text, even when the status is the same as
        // before the error.
        shownStatus_ = kStatusUnread;
        fields_.SetText(IDC_PH_STATUS, drive::kReadErrorText);
    }
    if (status.IsValid() && static_cast<int64_t>(status.Value()) != shownStatus_) {
        shownStatus_ = status.Value();
        std::string text;
        if (CPS_DriveSetup* sheet = SetupSheet())
            text = sheet->PhasingStatusText(static_cast<uint16_t>(status.Value()));
        if (text.empty()) text = Format("state '%lu'", static_cast<long>(status.Value()));
        fields_.SetText(IDC_PH_STATUS, text);
    }
    if (sensorAngle.IsValid() && commandedAngle.IsValid())
        dial_.SetAngles(sensorAngle.Value(), commandedAngle.Value());
    else if (sensorAngle.Status() == drive::kCellReadError ||
             commandedAngle.Status() == drive::kCellReadError)
        dial_.Clear();
    // A cancelled command counts as no error. With code 0 the text is empty, so the refresh after
    // an error clears the line once. showsDriveError_ is then false, and later refreshes leave the
    // line to the page's own messages.
    if (managerError.IsValid()) {
        uint32_t code = managerError.Value();
        if (code == drive::CSystemManager::kCancelled) code = 0;
        std::string text;
        uint32_t severity = 0;
        if (code != 0) qd.SystemManager().GetErrorText(text, code, severity);
        // A line the page wrote itself stays until the drive reports something; the drive's error
        // goes when the drive clears it.
        if (code != 0 || showsDriveError_) drive::ui::RefreshText(*this, IDC_PH_INFORMATION, text);
        showsDriveError_ = code != 0;
    }
    // The run ends when the drive, enabled for it, is disabled again.
    const drive::CParamDw& word = qd.StatuswordCell();
    // An invalid statusword is not passed on, so a lost read isn't taken for a disabled drive and
    // doesn't end the run. Once run_ is no longer active, whether it ended here or earlier, the
    // gate is let go.
    if (word.IsValid())
        run_.Observe(drive::DriveStateFromStatusword(static_cast<int32_t>(word.Value())) ==
                         drive::kStateOperationEnabled,
                     qd.OperationClock().NowMs());
    if (!run_.Active()) runGate_.reset();
}

// ---------------------------------------------------------------- CPP_Phasing

CPP_Phasing::CPP_Phasing(drive::CQd& qd)
    : CPhasingPageBase("Phasing", PhasingControls(), qd, "Tunova.chm::/ID_PAR_PAG_Phasing.html", Rows(),
                       drive::ui::Cycles{kRefreshMs, {kGroupCycleMs}}) {}

CPP_Phasing::~CPP_Phasing() = default;

// Each binding is stored at its enum index, so the order of these lines is free, but a new Row
// value needs an assignment here. The two Hall rows are optional, and ShowPictures tests for a
// Hall cell that the drive doesn't have.
std::vector<drive::ui::Binding> CPP_Phasing::Rows() {
    using drive::ui::CellRow;
    using drive::ui::NumberRow;
    using drive::ui::ShownRow;
    std::vector<drive::ui::Binding> rows(kRowCount);
    rows[kStatus] = CellRow("SensorPhasingStatus");
    rows[kAngleError] = CellRow("SensorPhasingAngleError");
    rows[kHall] = CellRow("HallActualStatus").Optional();
    rows[kHallAlignment] = CellRow("HallAlignmentStatus").Optional();
    rows[kManagerError] = CellRow("SystemManagerError");
    rows[kResolutionUser] = NumberRow(IDC_PH_RESOLUTION_USER, "SensorResolutionExtern")
                                .Label(IDC_PH_RESOLUTION_USER_LABEL)
                                .Named("Sensor resolution")
                                .Error("Sensor resolution write error");
    rows[kWindowUser] = NumberRow(IDC_PH_WINDOW_USER, "PulseAlignWindowExtern")
                            .Label(IDC_PH_WINDOW_USER_LABEL)
                            .Named("Validation window")
                            .Error("Validation window write error");
    rows[kOffsetUser] = NumberRow(IDC_PH_OFFSET_USER, "SensorPhasingOffsetExtern")
                            .Label(IDC_PH_OFFSET_USER_LABEL)
                            .Named("Sensor phasing offset")
                            .Scaled(0.1, 1)
                            .Error("Sensor phasing offset write error");
    rows[kSensorAngle] = CellRow("SensorElectricAngle");
    rows[kCommandedAngle] = CellRow("MicroStepElectricAngle");
    rows[kResolution] = ShownRow(IDC_PH_RESOLUTION, "EncoderIncrements");
    rows[kWindow] = ShownRow(IDC_PH_WINDOW, "PulseAlignWindow");
    // Read when the page shows, not kept fresh: the sensor fixes the layout, the test angle is the user's.
    rows[kSensorCode] = CellRow("SensorCode").InGroup(-1);
    rows[kTestAngle] = CellRow("SensorPhasingAngleTest").InGroup(-1);
    return rows;
}

uint8_t CPP_Phasing::StatusOf(const std::string& variable) const {
    const std::optional<size_t> row = RowOf(variable);
    return row ? Reading(*row).status : uint8_t{drive::kCellNotRead};
}

bool CPP_Phasing::OnInitDialog() {
    if (!CPhasingPageBase::OnInitDialog()) return false;
    if (const foundation::CXmlNode* data = Drive().DriveData())
        if (const foundation::CXmlNode* titles =
                data->FindNode("DRIVE_SETUP\\PolarityPage\\HallPhasingStatus"))
            for (const foundation::CXmlNode* child : titles->Children()) {
                // Entries without a title are skipped, and a repeated value keeps the last title.
                // Keys are cut to 16 bits because Refresh looks the alignment up by its low 16
                // bits. With no such node the map stays empty and Refresh shows the number
                // instead.
                const std::string title = child->GetAttribute("title");
                if (!title.empty())
                    hallTitles_[static_cast<uint16_t>(child->GetAttributeInt("value", 0) & 0xFFFF)] = title;
            }
    return true;
}

bool CPP_Phasing::OnSetActive() {
    if (!CPhasingPageBase::OnSetActive()) return false;
    // These drives change their sensor behind the page: every showing reads it again.
    const int type = Drive().State().group;
    // The first showing skips this extra read, and an offline drive is not read again at all.
    if (shownOnce_ && (type == 7 || type == 11 || type == 12) && !Drive().IsOffline()) ReadAll();
    shownOnce_ = true;
    StartTimer();
    return true;
}

// The layout is applied once the sensor code has an answer of some kind. A failed read goes in as
// code 0 with read false, which hides the sensor fields. A code not yet read leaves the layout
// alone.
void CPP_Phasing::OnValuesShown() {
    ShowTestAngle(CellAt(kTestAngle));
    const drive::CParamDw& code = CellAt(kSensorCode);
    if (code.Status() != drive::kCellNotRead)
        ApplyLayout(code.IsValid() ? static_cast<int32_t>(code.Value()) : 0, code.IsValid());
    Refresh();
}

// Without a valid read the lookup is skipped, so code 0 is never taken for a real sensor and the
// sensor text stays as it was. A code that was read but isn't in the drive's description also
// hides the fields, but is named in the text.
void CPP_Phasing::ApplyLayout(int32_t code, bool read) {
    const auto& sensors = Drive().Description().sensors;
    const auto it = read ? sensors.find(code) : sensors.end();
    layout_ = PhasingLayoutOf(it == sensors.end() ? nullptr : &it->second);
    if (read && it == sensors.end()) SetItemText(IDC_PH_SENSOR, Format("unknown sensor code: %d", code));
    if (it != sensors.end()) SetItemText(IDC_PH_SENSOR, it->second.title);
    auto show = [this](std::initializer_list<int> ids, bool on) {
        for (int id : ids) ShowItem(id, on);
    };
    show({IDC_PH_RESOLUTION_USER_LABEL, IDC_PH_RESOLUTION_USER, IDC_PH_RESOLUTION_USER_UNIT},
         layout_.resolutionUser);
    show({IDC_PH_OFFSET_USER_LABEL, IDC_PH_OFFSET_USER, IDC_PH_OFFSET_USER_UNIT}, layout_.offsetUser);
    show({IDC_PH_WINDOW_USER_LABEL, IDC_PH_WINDOW_USER, IDC_PH_WINDOW_USER_UNIT}, layout_.windowUser);
    show({IDC_PH_RESOLUTION_LABEL, IDC_PH_RESOLUTION, IDC_PH_RESOLUTION_UNIT}, layout_.resolution);
    show({IDC_PH_WINDOW_LABEL, IDC_PH_WINDOW, IDC_PH_WINDOW_UNIT}, layout_.window);
    show({IDC_PH_HALL_LABEL, IDC_PH_LAMP_U, IDC_PH_LAMP_V, IDC_PH_LAMP_W, IDC_PH_LETTER_U, IDC_PH_LETTER_V,
          IDC_PH_LETTER_W, IDC_PH_POLARITY_PICTURE, IDC_PH_HALL_STATUS_LABEL, IDC_PH_HALL_STATUS},
         layout_.hall);
    // A locked offset stays visible but can't be edited, and OnWriteSequence relies on this state
    // to leave it out of the write.
    EnableItem(IDC_PH_OFFSET_USER, !layout_.offsetLocked);
    if (Drive().Identity().linearMotor) SetItemText(IDC_PH_RESOLUTION_UNIT, "count/pole pitch");
}

void CPP_Phasing::OnWriteSequence(WriteSequence& sequence) {
    // The drive takes from outside only what its sensor uses, and an offset its phasing mode leaves open.
    for (const auto& [id, name] : {std::pair{IDC_PH_RESOLUTION_USER, "SensorResolutionExtern"},
                                   std::pair{IDC_PH_WINDOW_USER, "PulseAlignWindowExtern"},
                                   std::pair{IDC_PH_OFFSET_USER, "SensorPhasingOffsetExtern"}})
        if (!IsItemShown(id) || !IsItemEnabled(id)) sequence.Drop(name);
}

// A drive without the Hall cell gets no polarity picture, while the dial's background still
// follows the polarity.
void CPP_Phasing::ShowPictures(uint32_t polarity) {
    const bool inverted = polarity == 192;
    if (CellAt(kHall).Status() != drive::kCellNonexistent)
        ShowPagePicture(*this, IDC_PH_POLARITY_PICTURE, inverted ? 591 : 583, kPictureBackdrop);
    DialControl().SetBackground(inverted ? 574 : 573);
}

// RefreshControls runs before the cells are looked at, and the shared part comes last. The window
// test comes first because RefreshNow can be called from outside at any time.
void CPP_Phasing::Refresh() {
    if (!IsCreated()) return;
    RefreshControls();
    const drive::CParamDw& alignment = CellAt(kHallAlignment);
    if (alignment.Status() == drive::kCellReadError) {
        drive::ui::RefreshText(*this, IDC_PH_HALL_STATUS, drive::kReadErrorText);
    } else if (alignment.IsValid()) {
        const uint16_t value = static_cast<uint16_t>(alignment.Value() & 0xFFFF);
        const auto it = hallTitles_.find(value);
        drive::ui::RefreshText(*this, IDC_PH_HALL_STATUS,
                               it != hallTitles_.end()
                                   ? it->second
                                   : Format("state '%lu'", static_cast<long>(alignment.Value())));
    }
    // A polarity is drawn when it is valid and differs from the last one drawn. Until one has been
    // read the dial has background 0, so the second branch draws the normal pictures once and is
    // then no longer taken.
    if (const drive::CParamDw* polarity = Drive().CurrentSet().FindNamed("Polarity");
        polarity != nullptr && polarity->IsValid() &&
        static_cast<int64_t>(polarity->Value()) != shownPolarity_) {
        shownPolarity_ = polarity->Value();
        ShowPictures(polarity->Value());
    } else if (DialControl().Background() == 0) {
        ShowPictures(0);
    }
    RefreshCommon(CellAt(kStatus), &CellAt(kHall), CellAt(kAngleError), CellAt(kSensorAngle),
                  CellAt(kCommandedAngle), CellAt(kManagerError));
}

// The refresh is called directly, so the page doesn't wait up to 300 ms for the next tick.
void CPP_Phasing::LeaveModified() {
    CSetupPage::LeaveModified();
    StartTimer();
    RefreshNow();
}

}  // namespace setup
