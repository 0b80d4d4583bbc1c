/*
 * Builds the limits page from one table: each row of kRows yields a label, an edit field and a
 * unit in JovControls, and the binding of its drive variable in JovBindings. The base class shows
 * and writes the bound values. The torque monitor's controls stand beside them with their own
 * one-second timer, which runs while the page is active and pauses while the user edits. On a
 * write the monitor's settings go first, and a failure there keeps the page's values from being
 * written.
 */
#include "setup/JovLimitsPage.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "drive/Qd.h"
#include "setup/PagePicture.h"
#include "setup/WriteReports.h"

namespace setup {

using drive::ui::Binding;
using drive::ui::BindingKind;
using platform::ui::ControlKind;
using platform::ui::DluRect;

namespace {

namespace st = platform::ui::style;
using Ids = std::initializer_list<int>;

constexpr uint32_t kPictureBackdrop = 0xECE9D8;
constexpr unsigned kMonitorTimer = 1236;
constexpr unsigned kMonitorMs = 1000;

// One row of the page: the variable, its field, its label and unit, the unit's quantity.
struct JovRow {
    const char* variable;
    int control;
    const char* label;
    // In the table 0 goes with positions, 1 with velocities, 2 with accelerations and 3 with
    // torques; AsQuantity turns the number into the binding's quantity.
    int quantity;  // -1: the plain number
    // True makes the field read-only and its binding a Display one, so the row takes no input.
    bool shownOnly;
    // The row's top left corner in dialog units; label, field and unit are placed from it.
    int x, y;
};

// In the order the page writes them.
constexpr JovRow kRows[] = {
    {"Axis.TorqueAbsoluteLimit", IDC_JOVLIMITS_MAX_TORQUE, "Max torque:", 3, false, 14, 16},
    {"Axis.TorquePositiveLimit", IDC_JOVLIMITS_POSITIVE_TORQUE, "Torque positive limit:", 3, false, 14, 30},
    {"Axis.TorqueNegativeLimit", IDC_JOVLIMITS_NEGATIVE_TORQUE, "Torque negative limit:", 3, false, 14, 44},
    {"Axis.ActualTorquePositiveLimit", IDC_JOVLIMITS_ACTUAL_POSITIVE, "Actual torque positive limit:", 3,
     true, 14, 62},
    {"Axis.ActualTorqueNegativeLimit", IDC_JOVLIMITS_ACTUAL_NEGATIVE, "Actual torque negative limit:", 3,
     true, 14, 76},
    {"Axis.RequestedTorque", IDC_JOVLIMITS_REQUESTED_TORQUE, "Requested torque:", 3, true, 14, 90},
    {"Axis.ProfileMaxVelocity", IDC_JOVLIMITS_MAX_VELOCITY, "Max velocity:", 1, false, 14, 132},
    {"Axis.MaxVelocity", IDC_JOVLIMITS_VELOCITY_LIMIT, "Requested velocity limit:", 1, false, 14, 188},
    {"Axis.ProfileMaxAcceleration", IDC_JOVLIMITS_MAX_ACCELERATION, "Max acceleration:", 2, false, 14, 146},
    {"Axis.ProfileMaxDeceleration", IDC_JOVLIMITS_MAX_DECELERATION, "Max deceleration:", 2, false, 14, 160},
    {"Axis.PositionMaxLimit", IDC_JOVLIMITS_POSITIVE_POSITION, "Positive limit:", 0, false, 269, 16},
    {"Axis.PositionMinLimit", IDC_JOVLIMITS_NEGATIVE_POSITION, "Negative limit:", 0, false, 269, 30},
    {"Axis.FaultFollowingErrorWindow", IDC_JOVLIMITS_FE_FAULT, "Fault threshold:", 0, false, 269, 60},
    {"Axis.WarningFollowingErrorWindow", IDC_JOVLIMITS_FE_WARNING, "Warning threshold:", 0, false, 269, 74},
    {"Axis.FollowingErrorTimeout", IDC_JOVLIMITS_FE_TIME, "Time:", -1, false, 269, 88},
    {"Axis.TargetPositionWindow", IDC_JOVLIMITS_PW_VALUE, "Value:", 0, false, 269, 118},
    {"Axis.TargetPositionWindowTime", IDC_JOVLIMITS_PW_TIME, "Time:", -1, false, 269, 132},
    {"Axis.TargetVelocityWindow", IDC_JOVLIMITS_VW_VALUE, "Value:", 1, false, 269, 162},
    {"Axis.TargetVelocityWindowTime", IDC_JOVLIMITS_VW_TIME, "Time:", -1, false, 269, 176},
    {"Axis.ZeroVelocityWindow", IDC_JOVLIMITS_ZW_VALUE, "Value:", 1, false, 269, 206},
    {"Axis.ZeroVelocityWindowTime", IDC_JOVLIMITS_ZW_TIME, "Time:", -1, false, 269, 220},
};

// Label and unit ids are derived from the field's id: 1164 gives 3164 and 4164. A new field must
// not make the two ranges meet: an id of 1503 would get label 3503, already the unit of field 503.
int LabelOf(int control) {
    return 2000 + control;
}
int UnitOf(int control) {
    return 3000 + control;
}

std::vector<platform::ui::ControlSpec> JovControls() {
    std::vector<platform::ui::ControlSpec> s = {
        {1600, ControlKind::GroupBox, "Torque limits", 0, DluRect{7, 4, 250, 104}},
        {1601, ControlKind::GroupBox, "Profiler limits", 0, DluRect{7, 120, 250, 56}},
        {1777, ControlKind::GroupBox, "Requested velocity limit", 0, DluRect{7, 178, 250, 28}},
        {1602, ControlKind::GroupBox, "Position limits", 0, DluRect{262, 4, 250, 42}},
        {1486, ControlKind::GroupBox, "Following error", 0, DluRect{262, 48, 250, 56}},
        {1487, ControlKind::GroupBox, "Position window", 0, DluRect{262, 106, 250, 42}},
        {1489, ControlKind::GroupBox, "Velocity window", 0, DluRect{262, 150, 250, 42}},
        {1488, ControlKind::GroupBox, "Velocity threshold", 0, DluRect{262, 194, 250, 42}},
        {IDC_JOVLIMITS_PICTURE, ControlKind::Picture, "", 0, DluRect{180, 14, 72, 60}},
    };
    // A row at (14, 16) puts its label at (14, 18), its field at (114, 16) and its unit at (174,
    // 18); the 2 units down line the text up with the edit box.
    for (const JovRow& row : kRows) {
        s.emplace_back(LabelOf(row.control), ControlKind::Static, row.label, 0,
                       DluRect{row.x, row.y + 2, 96, 8});
        s.emplace_back(row.control, ControlKind::Edit, "", row.shownOnly ? st::ReadOnly : 0u,
                       DluRect{row.x + 100, row.y, 56, 12});
        // A plain number is a time, so its unit is fixed here; the others start empty and get
        // their text through the binding's unit.
        s.emplace_back(UnitOf(row.control), ControlKind::Static, row.quantity < 0 ? "ms" : "", 0,
                       DluRect{row.x + 160, row.y + 2, 50, 8});
    }
    // The lowest group box ends at 194 + 42 = 236, so the monitor's controls start just below it,
    // at 240.
    for (auto& spec : TorqueMonitorControls::Specs(7, 240)) s.push_back(std::move(spec));
    return s;
}

std::vector<Binding> JovBindings() {
    std::vector<Binding> rows;
    for (const JovRow& row : kRows) {
        Binding b;
        b.control = row.control;
        b.variable = row.variable;
        b.quantity = drive::ui::AsQuantity(row.quantity);
        b.kind = row.shownOnly ? BindingKind::Display : BindingKind::Number;
        // The actual and requested torques follow the drive even under the user's focus.
        b.evenFocused = row.shownOnly;
        b.hides = {LabelOf(row.control), UnitOf(row.control)};
        // The unit names follow the drive's units at every refresh, as the values do.
        if (row.quantity >= 0) b.unit = UnitOf(row.control);
        b.errorText = std::string("Error writing ") + row.variable;
        rows.push_back(std::move(b));
    }
    return rows;
}

}  // namespace

PP_JovLimits::PP_JovLimits(drive::CQd& qd)
    : CSetupPage("Limits and windows settings", JovControls(), JovBindings(), qd,
                 "Tunova.chm::/ID_PAR_PAG_Limit.html", drive::ui::Cycles{400, {639}}) {}

bool PP_JovLimits::OnInitDialog() {
    // The base class goes first, as the picture, the monitor and the handlers below work on the
    // page's items.
    if (!CSetupPage::OnInitDialog()) return false;
    ShowPagePicture(*this, IDC_JOVLIMITS_PICTURE, 1909, kPictureBackdrop);
    monitor_.Init(*this, Drive());
    OnCommand(IDC_TM_UPDATE, platform::ui::Notify::SelChanged, [this] {
        // A refresh by the timer changes these controls too. Without this test it would count as
        // the user's edit, and OnTimer, which returns while editing, would then stop refreshing.
        if (filling_) return;
        StartEditing();
        monitor_.ApplyModeRule(*this);
    });
    for (int id : Ids{IDC_TM_TIME, IDC_TM_SYNC})
        OnCommand(id, platform::ui::Notify::Changed, [this] {
            if (!filling_) StartEditing();
        });
    return true;
}

bool PP_JovLimits::OnSetActive() {
    if (!CSetupPage::OnSetActive()) return false;
    // The timer is started once, and the direct call fills the fields at once instead of a second
    // later.
    if (monitor_.Active() && !HasTimer(kMonitorTimer)) {
        SetTimer(kMonitorTimer, kMonitorMs);
        OnTimer(kMonitorTimer);
    }
    return true;
}

bool PP_JovLimits::OnKillActive() {
    // If the base class refuses to leave, the page stays active and so must its timer.
    if (!CSetupPage::OnKillActive()) return false;
    KillTimer(kMonitorTimer);
    return true;
}

void PP_JovLimits::OnDestroy() {
    // Stopped here as well, so that a page destroyed while still active leaves no timer behind.
    KillTimer(kMonitorTimer);
    CSetupPage::OnDestroy();
}

void PP_JovLimits::OnTimer(unsigned id) {
    // Any other timer belongs to the base class, which does the page's own polling.
    if (id != kMonitorTimer) {
        CSetupPage::OnTimer(id);
        return;
    }
    // A refresh now would overwrite what the user is typing.
    if (Editing()) return;
    // A failed read leaves the tool's settings as they show.
    filling_ = true;
    // filling_ is set just around the refresh, so that the handlers from OnInitDialog ignore the
    // changes it makes.
    monitor_.Refresh(*this, Drive(), true);
    filling_ = false;
}

bool PP_JovLimits::OnBeforeWrite(const drive::WritePlan& plan) {
    (void)plan;
    // With no active monitor there is nothing to write first and the page's write goes on;
    // otherwise a result other than 0 stops it.
    return !monitor_.Active() || monitor_.Write(*this, Drive()) == 0;
}

void PP_JovLimits::WriteValues(std::vector<WriteSlot>& slots) {
    // The base class must run first: it does the writes and leaves their results in the slots,
    // which the next call works on.
    CSetupPage::WriteValues(slots);
    OneReportForAFailedExchange(slots);
}

}  // namespace setup
