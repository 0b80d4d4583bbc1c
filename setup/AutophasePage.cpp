/*
 * Runs two motor tests from one setup page, a phasing move judged by the user's YES or NO and a
 * direction move, and writes the chosen positive direction to the drive. Each test reads a start
 * position, passes the checks of StartMovement, locks the page and starts a watcher, whose posted
 * message leads to EndMove or EndDirection. A STOP, a disable from elsewhere or a lost connection
 * ends a test early through StopMotion or EndCut. runGate_ is held from a successful start to the
 * end, directionTest_ tells which test it is, and stopping_ makes messages arriving during an end
 * be ignored. Refresh updates the live values and the motor picture.
 */
#include "setup/AutophasePage.h"

#include <cmath>
#include <memory>

#include "drive/DriveValueHelpers.h"
#include "drive/MotionGate.h"
#include "drive/MotionTest.h"
#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/TypedNumber.h"
#include "foundation/MessageIds.h"
#include "foundation/ProgramFolders.h"
#include "platform/Prompt.h"
#include "scope/TuningParts.h"
#include "setup/DriveSetupSheet.h"
#include "setup/MotorWriteSupport.h"
#include "setup/PagePicture.h"
#include "setup/WriteReports.h"

namespace setup {

using platform::ui::ControlKind;
using platform::ui::DluRect;

namespace {

namespace st = platform::ui::style;

// Goes with the group cycle into the Cycles the constructor hands to the base page.
constexpr unsigned kRefreshMs = 300;
constexpr int32_t kGroupCycleMs = 639;
// The drive's tuning state and the sensor's position, kept fresh while the page shows.
enum : size_t { kStateRow, kClosedRow };
// The first of four pictures with consecutive ids, 311 to 314. Refresh adds a quarter number from
// 0 to 3, so the four must stay together and in turning order.
constexpr int kFirstMotorFrame = 311;
// Shown while no test runs, picked by directionChoice_: 1 gives the forward picture, 0 the reverse
// one.
constexpr int kPictureReverse = 585, kPictureForward = 586;
// "Polarity" as the polarity page writes it: 192 is the forward direction.
constexpr uint32_t kPolarityForward = 192, kPolarityReverse = 0;
constexpr uint32_t kPictureBackdrop = 0xECE9D8;

// Entries without a value count on from the one before: the phasing group is 1291, the direction
// group 1292, the information label 1308. The step texts take 1320 to 1333, one for each step() in
// the layout, so a new id must stay clear of that range as it grows.
enum : int {
    IDC_AP_SETTINGS_GROUP = 1290,
    IDC_AP_PHASING_GROUP,
    IDC_AP_DIRECTION_GROUP,
    IDC_AP_CURRENT_UNIT = 1303,
    IDC_AP_SENSOR_LABEL = 1305,
    IDC_AP_STATE_LABEL = IDC_AP_SENSOR_LABEL + 2,
    IDC_AP_INFORMATION_LABEL,
    IDC_AP_TEXT = 1320,  // and on: the steps
};

// YES, NO and the current field start disabled: the first two wait for a finished phasing move,
// the last for the torque limiter's tick.
std::vector<platform::ui::ControlSpec> AutophaseControls() {
    int text = IDC_AP_TEXT;
    // Numbers the plain texts as they are listed. Braced lists are evaluated from left to right,
    // so the first step gets 1320, the next 1321, and one put in between moves the later ids up.
    // That does no harm as long as code refers to these texts by no fixed id.
    auto step = [&text](const char* caption, DluRect rect) {
        return platform::ui::ControlSpec{text++, ControlKind::Static, caption, 0, rect};
    };
    return {
        {IDC_AP_SETTINGS_GROUP, ControlKind::GroupBox, "Test movement settings:", 0, DluRect{7, 4, 378, 100}},
        step("1. Make sure the motor is free to move.", DluRect{14, 16, 200, 8}),
        step("2. Activate enable input if it is present.", DluRect{14, 28, 200, 8}),
        step("3. Set the relative position:", DluRect{14, 42, 150, 8}),
        {IDC_AP_RELATIVE_POSITION, ControlKind::Edit, "", 0, DluRect{168, 40, 60, 12}},
        {IDC_AP_POSITION_UNIT, ControlKind::Static, "???", 0, DluRect{232, 42, 60, 8}},
        step("4. Set the speed value:", DluRect{14, 58, 150, 8}),
        {IDC_AP_SPEED, ControlKind::Edit, "", 0, DluRect{168, 56, 60, 12}},
        {IDC_AP_SPEED_UNIT, ControlKind::Static, "speed units", 0, DluRect{232, 58, 60, 8}},
        step("5. Set if is necessary the torque limiter:", DluRect{14, 74, 150, 8}),
        {IDC_AP_TORQUE_LIMITER, ControlKind::Check, "Enable torque limiter:", 0, DluRect{168, 73, 88, 10}},
        {IDC_AP_CURRENT, ControlKind::Edit, "", st::Disabled, DluRect{258, 72, 36, 12}},
        {IDC_AP_CURRENT_UNIT, ControlKind::Static, "% of rated current", 0, DluRect{298, 74, 80, 8}},
        step("6. Continue your test below.", DluRect{14, 90, 200, 8}),
        {IDC_AP_PICTURE, ControlKind::Picture, "", 0, DluRect{410, 10, 64, 64}},

        {IDC_AP_PHASING_GROUP, ControlKind::GroupBox, "Motor phasing", 0, DluRect{7, 108, 240, 112}},
        step("1. To test motor phasing, set the movement settings in the frame above (Test movement "
             "settings).",
             DluRect{14, 119, 228, 16}),
        step("2. Press the \"MOVE\" button.", DluRect{14, 141, 110, 8}),
        {IDC_AP_MOVE, ControlKind::Button, "MOVE", 0, DluRect{128, 138, 50, 14}},
        {IDC_AP_STOP_MOVE, ControlKind::Button, "STOP", 0, DluRect{184, 138, 50, 14}},
        step("3. Look at the motor image above. The motor is moving according to the displayed direction?",
             DluRect{14, 157, 228, 16}),
        {IDC_AP_YES, ControlKind::Button, "YES", st::Disabled, DluRect{128, 175, 50, 14}},
        {IDC_AP_NO, ControlKind::Button, "NO", st::Disabled, DluRect{184, 175, 50, 14}},
        step("4. Results:", DluRect{14, 198, 44, 8}),
        {IDC_AP_RESULT, ControlKind::Static, "", st::Ellipsis, DluRect{60, 198, 182, 16}},

        {IDC_AP_DIRECTION_GROUP, ControlKind::GroupBox, "Motor direction", 0, DluRect{252, 108, 236, 112}},
        step("Motor positive direction (in according to the image displayed above):",
             DluRect{259, 119, 224, 16}),
        {IDC_AP_FORWARD, ControlKind::Radio, "Forward", st::Group, DluRect{330, 138, 60, 10}},
        {IDC_AP_REVERSE, ControlKind::Radio, "Reverse", 0, DluRect{264, 138, 60, 10}},
        step("1. To test motor direction, set the movement settings in the frame above (Test movement "
             "settings).",
             DluRect{259, 154, 224, 16}),
        step("2. Press the \"POS\" or the \"NEG\" button.", DluRect{259, 172, 224, 8}),
        {IDC_AP_NEG, ControlKind::Button, "NEG", 0, DluRect{264, 184, 50, 14}},
        {IDC_AP_STOP_DIRECTION, ControlKind::Button, "STOP", 0, DluRect{320, 184, 50, 14}},
        {IDC_AP_POS, ControlKind::Button, "POS", 0, DluRect{376, 184, 50, 14}},
        step("Result:", DluRect{259, 204, 30, 8}),
        {IDC_AP_DIRECTION_RESULT, ControlKind::Static, "", st::Ellipsis, DluRect{292, 204, 190, 12}},

        {IDC_AP_SENSOR_LABEL, ControlKind::Static, "Feedback sensor position:", 0, DluRect{7, 228, 96, 8}},
        {IDC_AP_SENSOR_POSITION, ControlKind::Static, "", 0, DluRect{104, 226, 80, 12}},
        {IDC_AP_POSITION_LABEL, ControlKind::Static, "Axis position:", 0, DluRect{190, 228, 50, 8}},
        {IDC_AP_POSITION, ControlKind::Static, "", 0, DluRect{242, 226, 74, 12}},
        {IDC_AP_STATE_LABEL, ControlKind::Static, "Drive status:", 0, DluRect{322, 228, 50, 8}},
        {IDC_AP_STATE, ControlKind::Static, "", 0, DluRect{374, 226, 114, 12}},
        {IDC_AP_INFORMATION_LABEL, ControlKind::Static, "Drive information:", 0, DluRect{7, 246, 96, 8}},
        {IDC_AP_INFORMATION, ControlKind::Edit, "", st::ReadOnly, DluRect{104, 244, 384, 12}},
    };
}

// Meant for states above 0, which both callers check first. A state of 0 would fall into the
// default and be told as an undefined value.
const char* SensorText(int state) {
    switch (state) {
        case 1:
            return "Motor sensor missing param";
        case 2:
            return "Motor sensor read error. Look at the Motor page";
        default:
            return "Motor sensor undefined value!!!";
    }
}

}  // namespace

// For a move after which the position is the same as before. A sensor state above 0 outranks the
// encoder hint: state 2 with an encoder gives the read error text. No value means nothing explains
// the standstill, and EndMove then asks the user.
std::optional<std::string> AutophaseSensorText(int sensorState, bool encoder) {
    if (sensorState > 0) return SensorText(sensorState);
    if (encoder) return std::string("Motor has not been moved. Encoder cable?");
    return std::nullopt;
}

// Weighs the measured direction against what the user saw. From 1000 to 1400 with YES is "Phasing
// OK" whatever the sensor state. From 1000 to 400 with YES, state 0 and an encoder, motor and
// count disagree, so the encoder connection is named; with NO the motor connection is named. Equal
// positions are treated like a rising count.
std::string AutophaseResult(int64_t start, int64_t final, bool yes, int sensorState, bool encoder) {
    if (final < start) {
        if (!yes) return "Check motor connection";
        if (sensorState > 0) return SensorText(sensorState);
        return encoder ? "Check encoder connection" : "Phasing OK";
    }
    if (yes) return "Phasing OK";
    if (sensorState > 0) return SensorText(sensorState);
    return encoder ? "Check motor and encoder connection" : "Check motor connection";
}

// The two rows must keep the order of kStateRow and kClosedRow, since the code finds their cells
// by these indexes. Both watchers take their time from the drive's operation clock.
CPP_Autophase::CPP_Autophase(drive::CQd& qd)
    : CSetupPage("Phase / Direction", AutophaseControls(),
                 {drive::ui::CellRow("Autotuning_State"), drive::ui::CellRow("ActualPositionClosed")}, qd, "",
                 drive::ui::Cycles{kRefreshMs, {kGroupCycleMs}}),
      watcher_(qd, qd.OperationClock()),
      direction_(qd, qd.OperationClock()) {}

// OnDestroy cancels the watchers too; repeating it here covers a page that goes without that call,
// so that no watcher outlives the members it belongs to.
CPP_Autophase::~CPP_Autophase() {
    watcher_.Cancel();
    direction_.Cancel();
}

bool CPP_Autophase::OnInitDialog() {
    if (!CSetupPage::OnInitDialog()) return false;
    drive::CQd& qd = Drive();
    // The three items with live values; Refresh writes them through fields_ and not through
    // SetItemText.
    fields_.Create(*this, {IDC_AP_SENSOR_POSITION, IDC_AP_POSITION, IDC_AP_STATE});
    // The titles of the drive's tuning states, for the drive information line.
    for (const auto& [title, value] : scope::TuningList(qd, "AutotuningState"))
        autotuningTexts_[value] = title;
    SetItemText(IDC_AP_POSITION_UNIT, qd.Units().SelectedLabel(drive::CUnitConversion::kPosition));
    SetItemText(IDC_AP_SPEED_UNIT, qd.Units().SelectedLabel(drive::CUnitConversion::kVelocity));
    // Forward stands until Refresh finds a valid "Polarity" in the drive's set.
    CheckItem(IDC_AP_FORWARD, 1);
    // The current is taken from its field whether or not the box is ticked, so unticking must put
    // back 100: that is what StartMovement then writes. Ticking offers 50 and opens the field for
    // another number.
    OnCommand(IDC_AP_TORQUE_LIMITER, platform::ui::Notify::Clicked, [this] {
        const bool on = IsItemChecked(IDC_AP_TORQUE_LIMITER) == 1;
        SetItemText(IDC_AP_CURRENT, on ? "50" : "100");
        EnableItem(IDC_AP_CURRENT, on);
    });
    // Handles a click on either radio. It returns early while Refresh sets the radios itself
    // (filling_), and when the choice is the same, so neither starts an edit. A real change clears
    // both results and starts editing, which keeps Refresh from putting the drive's direction
    // back. The handlers below copy this lambda because it is local to OnInitDialog.
    auto choose = [this](int choice) {
        if (filling_ || directionChoice_ == choice) return;
        directionChoice_ = choice;
        SetItemText(IDC_AP_RESULT, "");
        SetItemText(IDC_AP_DIRECTION_RESULT, "");
        ShowPicture(choice == 1 ? kPictureForward : kPictureReverse);
        StartEditing();
    };
    OnCommand(IDC_AP_FORWARD, platform::ui::Notify::Clicked, [choose] { choose(1); });
    OnCommand(IDC_AP_REVERSE, platform::ui::Notify::Clicked, [choose] { choose(0); });
    OnCommand(IDC_AP_MOVE, platform::ui::Notify::Clicked, [this] { OnMove(); });
    // POS and NEG run the same test and differ only in the command written to the drive.
    OnCommand(IDC_AP_POS, platform::ui::Notify::Clicked, [this] { OnDirection(kPhaseMoveForward); });
    OnCommand(IDC_AP_NEG, platform::ui::Notify::Clicked, [this] { OnDirection(kPhaseMoveBackward); });
    // The STOP buttons post their request: a stop in progress is not entered twice.
    OnCommand(IDC_AP_STOP_MOVE, platform::ui::Notify::Clicked,
              [this] { Post(foundation::kAutophaseStopMessage); });
    OnCommand(IDC_AP_STOP_DIRECTION, platform::ui::Notify::Clicked,
              [this] { Post(foundation::kAutophaseStopMessage); });
    OnCommand(IDC_AP_YES, platform::ui::Notify::Clicked, [this] { Answer(true); });
    OnCommand(IDC_AP_NO, platform::ui::Notify::Clicked, [this] { Answer(false); });
    OnMessageId(foundation::kAutophaseStopMessage, [this](uintptr_t, intptr_t) {
        OnStop();
        return 1;
    });
    // One message id serves both tests: lParam tells whether the direction test's watcher sent it,
    // and wParam carries how the watch ended.
    OnMessageId(foundation::kTuningCommandEndMessage, [this](uintptr_t wParam, intptr_t lParam) {
        if (lParam == foundation::kTuningEndOwnWatcher)
            EndDirection(wParam);
        else
            EndMove(wParam);
        return 1;
    });
    OnMessageId(foundation::kTuningCommandErrorMessage, [this](uintptr_t, intptr_t) {
        // The text is fetched before StopMotion cancels the watcher that holds it. The box comes
        // after the stop, so the motor does not keep turning while the message waits for its
        // button.
        const std::string text = watcher_.ErrorText();
        StopMotion(drive::MotionEnd::Stop);
        platform::Prompts().MessageBox(text, Title(), platform::MB_OK | platform::MB_ICONWARNING);
        return 1;
    });
    ShowPicture(kPictureForward);
    return true;
}

// Each time the page comes up the movement settings go back to their defaults, so typed numbers do
// not outlast a change of page. The Refresh fills the live values without waiting for the timer.
bool CPP_Autophase::OnSetActive() {
    if (!CSetupPage::OnSetActive()) return false;
    SetDefaults();
    Refresh();
    return true;
}

// Proposes a quarter of "PositionResolution" as the movement, in the user's position unit: a
// resolution of 10000 gives 2500 before conversion. Without a valid resolution the field shows
// "0".
void CPP_Autophase::SetDefaults() {
    drive::CQd& qd = Drive();
    drive::CUnitConversion& units = qd.Units();
    const drive::CParamDw* resolution = qd.CurrentSet().FindNamed("PositionResolution");
    std::string quarter = "0";
    if (resolution != nullptr && resolution->IsValid())
        units.ToUserUnits(drive::CUnitConversion::kPosition, resolution->Value() / 4, &quarter, false);
    SetItemText(IDC_AP_RELATIVE_POSITION, quarter);
    // The speed proposed depends on the code of the selected velocity unit. Code 1 reuses the
    // quarter text, and so is "0" too when the resolution is not known; a code outside 1 to 3
    // gives "0".
    const int32_t kind = units.SelectedCode(drive::CUnitConversion::kVelocity);
    SetItemText(IDC_AP_SPEED, kind == 1 ? quarter : kind == 2 ? "0.25" : kind == 3 ? "1.50" : "0");
    // The same state the click handler leaves for an unticked box: 100 and a locked field. Keep
    // the two in step.
    CheckItem(IDC_AP_TORQUE_LIMITER, 0);
    SetItemText(IDC_AP_CURRENT, "100");
    EnableItem(IDC_AP_CURRENT, false);
}

// The test is stopped before the base class is asked, so it is over even if the base class then
// refuses to leave the page.
bool CPP_Autophase::OnKillActive() {
    if (Running()) StopMotion(drive::MotionEnd::Hide);
    return CSetupPage::OnKillActive();
}

void CPP_Autophase::OnReset() {
    if (Running()) StopMotion(drive::MotionEnd::Close);
    CSetupPage::OnReset();
}

// Ends the motion while the page's members still exist. The Destroy way makes StopMotion use no
// parent window and leave the controls alone. The watchers are cancelled whether or not a test was
// running.
void CPP_Autophase::OnDestroy() {
    if (Running()) StopMotion(drive::MotionEnd::Destroy);
    watcher_.Cancel();
    direction_.Cancel();
    CSetupPage::OnDestroy();
}

// Gives a fixed text for a missing variable and for a failed read, and an empty one for any other
// state that is not valid, so an old number is not shown as current. Callers pass present as true
// for a cell they found by name. The cast only serves to reach Drive() from a const method.
std::string CPP_Autophase::PositionText(const drive::CParamDw& cell, bool present) const {
    if (!present) return drive::kNonexistentText;
    const auto reading = cell.Read();
    if (reading.status == drive::kCellNonexistent) return drive::kNonexistentText;
    if (reading.status == drive::kCellReadError) return drive::kReadErrorText;
    if (reading.status != drive::kCellValid) return {};
    std::string text;
    const_cast<CPP_Autophase*>(this)->Drive().Units().ToUserUnits(drive::CUnitConversion::kPosition,
                                                                  reading.value, &text, true);
    return text;
}

// Also called on activation and after an edit is dropped, hence the check for a window. The check
// for a disable comes first so that the lines below already see the test as ended.
void CPP_Autophase::Refresh() {
    if (!IsCreated()) return;
    drive::CQd& qd = Drive();
    // A disable from elsewhere (the main window's) ends the test at once, whether or not its watcher
    // has seen the drive stop.
    if (Running() && !stopping_ && qd.DisableCount() != disableMark_) CutByDisable();
    const drive::CParamDw& closed = *Cell(kClosedRow);
    fields_.SetText(IDC_AP_SENSOR_POSITION, PositionText(closed, Present(kClosedRow)));
    // Looked up by name because it is not one of the page's own rows; a set without it leaves the
    // item empty.
    const drive::CParamDw* position = qd.CurrentSet().FindNamed("ActualPosition");
    fields_.SetText(IDC_AP_POSITION, position != nullptr ? PositionText(*position, true) : std::string());
    const drive::CParamDw& word = qd.StatuswordCell();
    std::string state;
    if (word.IsValid())
        drive::GetDriveStateName(drive::DriveStateFromStatusword(static_cast<int32_t>(word.Value())), state);
    fields_.SetText(IDC_AP_STATE, state);
    // While the motor turns its key turns with it, a quarter of a revolution a picture.
    if (Running() && closed.IsValid()) {
        const drive::CParamDw* resolution = qd.CurrentSet().FindNamed("PositionResolution");
        // A resolution of 10000 gives 2500 counts a quarter. Below 4 the division would give 0 and
        // the next line would divide by zero, so 2500 stands in for such a value as well as for a
        // missing one.
        const int64_t perQuarter = resolution != nullptr && resolution->IsValid() && resolution->Value() >= 4
                                       ? resolution->Value() / 4
                                       : 2500;
        // The cell holds the raw 32 bits, so the cast to int32_t brings back negative positions.
        // The double remainder keeps the frame in 0 to 3: with 2500 a quarter, -3000 gives quarter
        // -1, then frame 3, picture 314; 6000 gives frame 2, picture 313.
        const int64_t quarter = static_cast<int64_t>(static_cast<int32_t>(closed.Value())) / perQuarter;
        ShowPicture(kFirstMotorFrame + static_cast<int>(((quarter % 4) + 4) % 4));
    } else if (!Running()) {
        ShowPicture(directionChoice_ == 1 ? kPictureForward : kPictureReverse);
    }
    // What the drive's system manager said last.
    std::string information;
    uint32_t error = qd.SystemManager().ErrorValue();
    // A cancelled operation is not worth a message: as 0 it leaves the line free for the tuning
    // state.
    if (error == drive::CSystemManager::kCancelled) error = 0;
    if (error != 0) {
        uint32_t severity = 0;
        qd.SystemManager().GetErrorText(information, error, severity);
    }
    // Without a word of the system manager's, the drive's tuning state by its title.
    if (information.empty() && Present(kStateRow))
        if (const auto tuning = Cell(kStateRow)->Read(); tuning.status == drive::kCellValid)
            if (const auto it = autotuningTexts_.find(tuning.value); it != autotuningTexts_.end())
                information = it->second;
    drive::ui::RefreshText(*this, IDC_AP_INFORMATION, information);
    if (!Editing()) {
        // The drive's positive direction, unless the user is choosing one.
        const drive::CParamDw* polarity = qd.CurrentSet().FindNamed("Polarity");
        if (polarity != nullptr && polarity->IsValid()) {
            // Any value other than 192 counts as reverse, not only 0.
            const int choice = polarity->Value() == kPolarityForward ? 1 : 0;
            if (choice != directionChoice_) {
                // Setting the radios may come back as clicks; the flag makes the choose handler
                // ignore them. Without it a poll could put the page into editing.
                filling_ = true;
                directionChoice_ = choice;
                CheckItem(choice == 1 ? IDC_AP_FORWARD : IDC_AP_REVERSE, 1);
                CheckItem(choice == 1 ? IDC_AP_REVERSE : IDC_AP_FORWARD, 0);
                filling_ = false;
            }
        }
    }
}

// Refresh asks for a picture at each tick, so an unchanged one returns early and is not drawn
// again. Set pictures through here only, or picture_ no longer matches what is shown.
void CPP_Autophase::ShowPicture(int resource) {
    if (resource == picture_) return;
    picture_ = resource;
    ShowPagePicture(*this, IDC_AP_PICTURE, resource, kPictureBackdrop);
}

// Holds the sheet and the three start buttons; the STOP buttons are left out so that they work
// during a test. A phasing move (lock true, direction false) leaves the radios as they are, while
// any unlock enables them, whatever direction says.
void CPP_Autophase::LockForTest(bool lock, bool direction) {
    HoldSheetForMotion(*this, lock);
    for (int id : {IDC_AP_MOVE, IDC_AP_POS, IDC_AP_NEG}) EnableItem(id, !lock);
    if (direction || !lock)
        for (int id : {IDC_AP_FORWARD, IDC_AP_REVERSE}) EnableItem(id, !lock);
}

// Returns true only when the drive took the whole start and runGate_ is set; the caller then locks
// the page and starts its watcher. The order is question, numbers, hardware enable, mode, start,
// so a refusal in the first three steps comes before the page changes anything in the drive. Both
// callers set directionTest_ beforehand, since it says which test this is.
bool CPP_Autophase::StartMovement(uint32_t command) {
    drive::CQd& qd = Drive();
    // The second button, NO, is the default, so a stray Enter does not move the motor.
    const int answer = platform::Prompts().MessageBox(
        "The motor will be moved according to the page settings.\r\nAt the end of movement the drive will be "
        "disabled! Continue?",
        foundation::kProgramName,
        platform::MB_YESNO | platform::MB_ICONEXCLAMATION | platform::MB_DEFBUTTON2);
    if (answer != platform::IDYES) return false;
    // Every number first, against its item and the drive's maximum: one that does not pass refuses
    // the move, nothing is written.
    const int typedIds[3] = {IDC_AP_RELATIVE_POSITION, IDC_AP_SPEED, IDC_AP_CURRENT};
    // These fields, the ids above and values[0] to values[2] below share one order: position,
    // speed, current. A number added or moved must change place in all of them.
    std::vector<drive::ui::NumberField> fields(3);
    fields[0].label = "Relative position";
    fields[0].variable = "Max_Movement";
    fields[0].quantity = drive::ui::Quantity::Position;
    fields[1].label = "Speed value";
    fields[1].variable = "Direction_Speed";
    fields[1].quantity = drive::ui::Quantity::Velocity;
    fields[2].label = "% of rated current";
    fields[2].variable = "Direction_Current";
    fields[2].whole = true;
    for (int i = 0; i < 3; ++i) fields[static_cast<size_t>(i)].text = GetItemText(typedIds[i]);
    std::vector<uint32_t> values;
    int refused = -1;
    if (!drive::ui::CheckBeforeRun(qd, Wx(), fields, values, Title(), &refused)) {
        // refused stays -1 when the check fails for a reason that belongs to no single field, and
        // the focus then stays where it is.
        if (refused >= 0) FocusItem(typedIds[refused]);
        return false;
    }
    bool enabled = true;
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        enabled = qd.IsHardwareEnabled();
        return 0;
    });
    if (!enabled) {
        platform::Prompts().MessageBox("Activate hardware enable before continuing!", Title(),
                                       platform::MB_OK | platform::MB_ICONWARNING);
        return false;
    }
    // The mode goes by what the drive shows now, not by the last poll: a tuning mode taken for set
    // would start the command in another mode, and the mode saved is the one to go back to.
    bool tuningMode = false;
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        uint32_t display = 0;
        // A failed read leaves tuningMode false, so the mode is set anew below instead of being
        // taken for granted.
        if (qd.ReadCell(qd.State().modeCell, &display) != 0) {
            qd.ModeDisplayCell().SetStatus(drive::kCellReadError);
            return 0;
        }
        qd.ModeDisplayCell().SetRead(display);
        // The mode is a signed byte: -127, which is set below, reads as 256 - 127 = 129 in the low
        // eight bits. The mask drops whatever the upper bits hold.
        tuningMode = (display & 0xFF) == 129;
        return 0;
    });
    // Saved only when nothing is saved yet: a second test before the mode went back would
    // otherwise overwrite the user's mode with the tuning mode. If saving fails the test is
    // refused, as there would be nothing to return to.
    if (!qd.Operations().modeSaved && qd.SaveModeOfOperation() == 0) return false;
    if (!tuningMode) {
        int rc = 0;
        drive::ui::DriveCall(qd, Wx()).Run([&] {
            // The drive is disabled before its mode changes, and a failure there skips the mode
            // change. The 5 only marks a failure: rc is compared with 0 and not shown.
            rc = qd.ConfirmDisableDrive(false, false);
            if (rc == 0) rc = qd.RestoreModeOfOperation(-127, false) != 0 ? 5 : 0;
            return 0;
        });
        if (rc != 0) return false;
    }
    // The start runs through the move's gate: a disable from elsewhere between two of its writes
    // ends it, and nothing more of it goes out.
    static const char* const kErrors[] = {"Relative position write error", "Speed value write error",
                                          "% of rated current write error", "Tuning command write error"};
    const drive::CAutophaseStart start{values[0], values[1], values[2], command};
    // Taken after the page's own disable above, so that one cannot pass for a cut. From here on a
    // count that differs means someone else disabled the drive.
    disableMark_ = qd.DisableCount();
    const std::shared_ptr<drive::CMotionGate> gate = drive::OpenAutophaseGate(qd);
    int failed = -1;
    drive::ui::FailureNote failure(qd);
    drive::CMotionStopReport ended;
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        // The gate covers the writes for as long as this scope lives, which is the whole start and
        // its cleanup.
        const drive::CMotionGate::Scope scope(gate);
        int code = 0;
        // A negative result is success; otherwise it is the index of the failed step in kErrors,
        // so 2 reports "% of rated current write error". The texts must follow the order of the
        // writes.
        failed = drive::WriteAutophaseStart(qd, start, &code);
        if (failed < 0) return 0;
        failure.Note(kErrors[failed], code, drive::kSeverityError);
        // Cut by a disable from elsewhere: its closing side wrote the stop. Else the start that
        // failed on the way is ended here (the drive may have taken part of it).
        if (qd.DisableCount() == disableMark_) ended = drive::EndFailedAutophaseStart(qd);
        return code;
    });
    if (failed < 0) {
        // Kept only after a full start. On the other ways out the gate goes with the local pointer
        // and the page has no test to end.
        runGate_ = gate;
        return true;
    }
    // A disable from elsewhere is not a write error, so it is told in the result item without the
    // error report.
    if (qd.DisableCount() != disableMark_ && ended.text.empty()) {
        SetItemText(ResultField(), "The move was cut before it started: the drive was disabled.");
        return false;
    }
    failure.Report();
    // Only the first line fits the result item. Without a '\r' find gives npos and substr returns
    // the whole text.
    if (!ended.text.empty()) SetItemText(ResultField(), ended.text.substr(0, ended.text.find('\r')));
    return false;
}

// True means the test has just been ended here and the caller must do no more with it. With a mark
// of 4, a count of 5 ends the test.
bool CPP_Autophase::CutByDisable() {
    if (Drive().DisableCount() == disableMark_) return false;
    EndCut("Test stopped: the drive was disabled.");
    return true;
}

// To be asked after CutByDisable, as both callers do: a closed gate alone does not tell the cause,
// so a disable would be reported as a lost connection.
bool CPP_Autophase::CutByLoss() {
    // The loss left the test's command end and the disable pending, and they went first when the
    // drive answered again: what is left is the page's.
    if (!runGate_ || runGate_->IsOpen()) return false;
    EndCut("Test stopped: the connection to the drive was lost.");
    return true;
}

// Ends a test whose motion is already over: unlike StopMotion it sends no stop and no disable, and
// only clears up the watchers, the mode and the page.
void CPP_Autophase::EndCut(const std::string& text) {
    drive::CQd& qd = Drive();
    runGate_.reset();
    // The watchers end with the test (off the window thread: they may be reading); the mode the page
    // set goes back, as at a direction test's own end (drives without system commands).
    const bool direction = directionTest_;
    // The watchers' notices that come meanwhile are for the test that ends here.
    stopping_ = true;
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        watcher_.Cancel();
        direction_.Cancel();
        // The saved mark is cleared with the return of the mode, so that the next test saves the
        // mode afresh.
        if (direction && qd.Operations().modeSaved) {
            qd.SetModeOfOperation();
            qd.Operations().modeSaved = false;
        }
        return 0;
    });
    stopping_ = false;
    LockForTest(false, true);
    // A cut phasing move has no end position to judge. After a direction test the buttons are left
    // alone, since an earlier phasing move may still wait for its answer.
    if (!direction) {
        EnableItem(IDC_AP_YES, false);
        EnableItem(IDC_AP_NO, false);
    }
    SetItemText(ResultField(), text);
}

// Takes the start position before anything moves; AutophaseResult later compares the end with it.
// A failed read refuses the move.
void CPP_Autophase::OnMove() {
    if (Running()) return;
    SetItemText(IDC_AP_RESULT, "");
    // start_ is about to be replaced, so an answer to the previous move would be judged against
    // the wrong position.
    EnableItem(IDC_AP_YES, false);
    EnableItem(IDC_AP_NO, false);
    drive::CQd& qd = Drive();
    uint32_t start = 0;
    drive::ui::DriveCall call(qd, Wx());
    if (call.Run([&] { return qd.ReadCell("ActualPositionClosed", &start); }) != 0) {
        drive::ui::ReportDriveError(call, "ActualPositionClosed read error");
        return;
    }
    start_ = static_cast<int32_t>(start);
    directionTest_ = false;
    // directionTest_ is already false here. On a refusal the page stays unlocked and no watcher
    // starts.
    if (!StartMovement(kPhaseMoveForward)) return;
    LockForTest(true, false);
    if (!watcher_.Active()) watcher_.Start("PHASE_DIRECTION", Handle());
}

// Leaves YES, NO and start_ untouched, so a phasing move can still be answered after a direction
// test. Its own start goes into directionStart_ for the same reason.
void CPP_Autophase::OnDirection(uint32_t command) {
    if (Running()) return;
    SetItemText(IDC_AP_DIRECTION_RESULT, "");
    directionTest_ = true;
    drive::CQd& qd = Drive();
    uint32_t start = 0;
    // The start is read where the drive has the sensor's position: a read that fails refuses the
    // test, as it does the phasing move; without the variable the end tells no distance.
    directionStartKnown_ = Present(kClosedRow);
    if (directionStartKnown_) {
        drive::ui::DriveCall call(qd, Wx());
        if (call.Run([&] { return qd.ReadCell("ActualPositionClosed", &start); }) != 0) {
            drive::ui::ReportDriveError(call, "ActualPositionClosed read error");
            return;
        }
    }
    // This is 0 when the drive lacks the variable; directionStartKnown_ keeps EndDirection from
    // working out a distance from it.
    directionStart_ = static_cast<int32_t>(start);
    if (!StartMovement(command)) return;
    LockForTest(true, true);
    if (!direction_.Active()) direction_.Start(Handle());
}

// Does not ask whether a test is running, so STOP sends the stop to the drive in any case. A
// request that arrives while one is being carried out is dropped.
void CPP_Autophase::OnStop() {
    if (!stopping_) StopMotion(drive::MotionEnd::Stop);
}

// Stops the drive and then frees the page; how tells whether the user stopped, the page was left
// or the window is going. The gate is let go and the controls are unlocked only after the drive
// call has returned.
void CPP_Autophase::StopMotion(drive::MotionEnd how) {
    drive::CQd& qd = Drive();
    drive::CMotionStopReport report;
    // With the window going or gone, the call gets no parent and the controls are not touched.
    const bool going = how == drive::MotionEnd::Destroy || !IsCreated();
    // The watchers' notices that come meanwhile are for a test that ends here.
    stopping_ = true;
    // The phasing watcher leaves the mode alone from now on: the disable goes out first.
    watcher_.Halt();
    drive::ui::DriveCall(qd, going ? nullptr : Wx()).Busy("Stopping the motor...").Run([&] {
        report = drive::StopAutophase(
            qd, how,
            [this] {
                watcher_.Cancel();
                direction_.Cancel();
            },
            qd.OperationClock());
        return 0;
    });
    stopping_ = false;
    runGate_.reset();
    if (!going) {
        LockForTest(false, true);
        // A phasing move waiting for its YES or NO keeps waiting through a direction test.
        if (!directionTest_) {
            EnableItem(IDC_AP_YES, false);
            EnableItem(IDC_AP_NO, false);
        }
    }
    TellMotionEnd(*this, ResultField(), report, how);
}

// Drops a notice that belongs to the other test, to one already over or to one being stopped. Then
// the causes are sorted in order: disable, timeout, lost connection; only what is left counts as a
// finished move and reads the end position.
void CPP_Autophase::EndMove(uintptr_t mark) {
    if (!Running() || directionTest_ || stopping_) return;
    if (CutByDisable()) return;
    if (mark == foundation::kTuningEndTimedOut) {
        // The watcher gave up: the move never ended, which is no result.
        StopMotion(drive::MotionEnd::Stop);
        // Set after StopMotion, whose own report may go to the same item.
        SetItemText(IDC_AP_RESULT, "The phasing move did not end within 10 s: it was stopped.");
        return;
    }
    if (CutByLoss()) return;
    runGate_.reset();
    LockForTest(false, false);
    drive::CQd& qd = Drive();
    uint32_t final = 0;
    drive::ui::DriveCall call(qd, Wx());
    const int rc = call.Run([&] {
        // The position's result decides the call; what was found about the sensor travels in
        // sensor_ and is judged later.
        const int read = qd.ReadCell("ActualPositionClosed", &final);
        sensor_ = qd.ReadMotorSensor();
        return read;
    });
    // YES and NO are still disabled from OnMove, so a move without an end position cannot be
    // answered.
    if (rc != 0) {
        drive::ui::ReportDriveError(call, "ActualPositionClosed read error");
        return;
    }
    final_ = static_cast<int32_t>(final);
    // A standstill with a known cause is told at once. With sensor state 0 and no encoder the user
    // is asked even so: YES then gives "Phasing OK", NO "Check motor connection".
    if (final_ == start_)
        if (const std::optional<std::string> text = AutophaseSensorText(sensor_.state, sensor_.encoder)) {
            SetItemText(IDC_AP_RESULT, *text);
            return;
        }
    EnableItem(IDC_AP_YES, true);
    EnableItem(IDC_AP_NO, true);
}

// Both buttons go off first, so a move is answered once. The positions and sensor data are those
// EndMove kept.
void CPP_Autophase::Answer(bool yes) {
    EnableItem(IDC_AP_YES, false);
    EnableItem(IDC_AP_NO, false);
    SetItemText(IDC_AP_RESULT, AutophaseResult(start_, final_, yes, sensor_.state, sensor_.encoder));
}

// The counterpart of EndMove with the same guards and order, but it needs no answer: it disables
// the drive and tells the distance.
void CPP_Autophase::EndDirection(uintptr_t why) {
    if (!Running() || !directionTest_ || stopping_) return;
    if (CutByDisable()) return;
    if (why == drive::CDirectionWatch::kGaveUp) {
        StopMotion(drive::MotionEnd::Stop);
        SetItemText(IDC_AP_DIRECTION_RESULT,
                    "The direction test did not end within 10 minutes: it was stopped.");
        return;
    }
    if (why == drive::CDirectionWatch::kNoAnswer) {
        // A test given up on a silent drive is stopped like any other: the stop and the disable
        // (kept for the drive's return when it does not answer), then the mode goes back.
        StopMotion(drive::MotionEnd::Stop);
        return;
    }
    if (CutByLoss()) return;
    runGate_.reset();
    drive::CQd& qd = Drive();
    uint32_t final = 0;
    int disabled = 0;
    const int rc = drive::ui::DriveCall(qd, Wx()).Run([&] {
        // The watch ends off the window thread: it may be reading the drive.
        direction_.Cancel();
        // The test ends with the drive disabled, as its question said, whatever state the drive
        // left it in; then the mode the page set goes back (drives without system commands).
        disabled = qd.DisableDrive();
        const int read = qd.ReadCell("ActualPositionClosed", &final);
        // The mode goes back only if the disable worked. Otherwise modeSaved stays set, and the
        // next test does not overwrite the saved mode.
        if (disabled == 0 && qd.Operations().modeSaved) {
            qd.SetModeOfOperation();
            qd.Operations().modeSaved = false;
        }
        return read;
    });
    LockForTest(false, true);
    // Told before anything about the position, because a drive that may still be enabled matters
    // more to the user than the distance.
    if (disabled != 0) {
        SetItemText(IDC_AP_DIRECTION_RESULT, "Direction test ended: the drive could not be disabled.");
        return;
    }
    if (rc != 0 || !directionStartKnown_) {
        SetItemText(IDC_AP_DIRECTION_RESULT, "Direction test ended.");
        return;
    }
    // Both positions are taken as signed, so a move back comes out negative: from 1000 to 400 is
    // -600. The cast to uint32_t only carries these bits into ToUserUnits, which gets true as it
    // does for the shown positions.
    std::string moved;
    Drive().Units().ToUserUnits(
        drive::CUnitConversion::kPosition,
        static_cast<uint32_t>(static_cast<int32_t>(final) - static_cast<int32_t>(directionStart_)), &moved,
        true);
    SetItemText(IDC_AP_DIRECTION_RESULT,
                "Direction test ended: the position moved by " + moved + " " +
                    Drive().Units().SelectedLabel(drive::CUnitConversion::kPosition) + ".");
}

// True lets the write go on. The state found is kept in enabledBeforeWrite_ for OnAfterWrite.
bool CPP_Autophase::OnBeforeWrite(const drive::WritePlan& plan) {
    (void)plan;
    drive::CQd& qd = Drive();
    // An enabled drive is disabled first, after the user agreed; the question goes by the drive's
    // state now, not by the last status poll.
    enabledBeforeWrite_ = false;
    int confirmed = 0;
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        uint32_t word = 0;
        if (qd.ReadCell(qd.State().statusWordCell, &word) == 0) qd.StatuswordCell().SetRead(word);
        enabledBeforeWrite_ =
            drive::DriveStateFromStatusword(static_cast<int32_t>(word)) == drive::kStateOperationEnabled;
        // A drive that is not enabled brings no question: confirmed stays 0 and the write
        // proceeds. Any other result of the question or the disable holds the write back.
        if (enabledBeforeWrite_) confirmed = qd.ConfirmDisableDrive(false, false);
        return 0;
    });
    return confirmed == 0;
}

// The direction is the only value written here; the movement numbers go to the drive with a test
// and not with the page's write.
void CPP_Autophase::OnWriteSequence(WriteSequence& sequence) {
    sequence.AddWrite("Polarity", directionChoice_ == 1 ? kPolarityForward : kPolarityReverse,
                      "Polarity write error; operation aborted");
}

// After a failed write the drive stays disabled. The flag is cleared either way, so it cannot
// enable the drive after some later write.
void CPP_Autophase::OnAfterWrite(int failed) {
    // Enabled again as it was, the way the motor pages do after their writes.
    if (failed == 0 && enabledBeforeWrite_) EnableDriveAgain(Drive(), Wx(), true);
    enabledBeforeWrite_ = false;
}

// With the edit dropped, Refresh takes the direction from the drive again, so the radios return
// without waiting for the timer.
void CPP_Autophase::LeaveModified() {
    CSetupPage::LeaveModified();
    Refresh();
}

}  // namespace setup
