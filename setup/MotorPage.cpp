/*
 * Runs the classic motor page from its creation to the end of an edit. OnInitDialog asks the drive
 * which cells it has, puts the special controls over their placeholders, applies the layouts and
 * ties the controls to their handlers. A user's change goes through EnterModified to the page's
 * edit state, and OnEditChanged then stops the identity timer and, for a newly chosen stepper
 * motor, swaps the sheet's buttons for the recalculation choice. That choice ends in OnRecalculate
 * or OnNoRecalculation, and LeaveModified brings the drive's own motor back. The flags filling_,
 * choosing_ and recalculation_ tie these steps together.
 */
#include "setup/MotorPage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/window.h>

#include "controls/ComboBoxSearch.h"
#include "controls/StaticColor.h"
#include "drive/Guid.h"
#include "drive/MotorDatabase.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "foundation/XmlAttribute.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"
#include "setup/DriveSetupSheet.h"
#include "setup/MotorPageHelpers.h"
#include "setup/MotorPageLayout.h"
#include "setup/MotorValues.h"
#include "setup/MotorWriteSupport.h"
#include "setup/PagePicture.h"

namespace setup {

using platform::ui::ControlKind;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace st = platform::ui::style;
using Ids = std::initializer_list<int>;

using namespace motor_page;

CPP_Motor::CPP_Motor(drive::CQd& qd)
    : CSetupPage("Motor and drive", MotorControls(), Rows(qd, qd.HasServoFlag()), qd,
                 "Tunova.chm::/ID_PAR_PAG_MotorDrive.html", drive::ui::Cycles{kRefreshMs, {kGroupCycleMs}}) {
    deviceType_ = qd.State().group;
    servo_ = qd.HasServoFlag();
    const bool integrated = qd.IsIntegratedMotorDrive();
    // Type 2 sets this flag alone, types 3 and 6 set both it and motorChoice_, and type 7 sets
    // motorChoice_ alone. An integrated drive has motorChoice_ whatever its type, but needs
    // motorKind3 to count as a stepper outside types 2, 3 and 6.
    stepperFlag_ =
        deviceType_ == 2 || deviceType_ == 3 || deviceType_ == 6 || (integrated && qd.Identity().motorKind3);
    motorChoice_ = deviceType_ == 3 || deviceType_ == 6 || deviceType_ == 7 || integrated;
}

CPP_Motor::~CPP_Motor() = default;

drive::CParamDw& CPP_Motor::Held(const std::string& name) {
    return Drive().CurrentSet().Named(name);
}

// The cell of the same name in data2, the set edits go into, where Held() reads the current set.
drive::CParamDw& CPP_Motor::Edit(const std::string& name) {
    return Drive().Parameters().data2->Named(name);
}

bool CPP_Motor::OnInitDialog() {
    drive::CQd& qd = Drive();
    // A result of 0 is taken as the drive having the cell. The layout functions depend on both
    // flags, so they are set before any layout is applied.
    faultTemperature_ = qd.GetCellInfo("FaultTemperatureThrs", nullptr, nullptr, nullptr) == 0;
    temperatureData_ = qd.GetCellInfo("MotorFaultTemperatureThrsOhm", nullptr, nullptr, nullptr) == 0;
    if (!CSetupPage::OnInitDialog()) return false;
    ShowPagePicture(*this, IDC_SERVO_PICTURE, kIconServo, 0xF0F0F0);
    ShowPagePicture(*this, IDC_MICROSTEP_PICTURE, kIconMicrostep, 0xF0F0F0);
    if (qd.GetCellInfo("UserDriveName", nullptr, nullptr, nullptr) == 0) {
        ShowItem(IDC_L_DRIVE_NAME, true);
        ShowItem(IDC_MOTOR_DRIVE_NAME, true);
    }

    // The motor list searches as the user types.
    if (wxWindow* place = Item(IDC_L_MOTOR_PLACE)) {
        auto* list = new controls::CComboBoxSearch();
        const wxRect r = place->GetRect();
        // The place gives position and width; the height of -1 leaves the toolkit to choose the
        // combo's own. The list has to be adopted under its id before ApplyDeviceLayout enables it
        // by that id.
        list->Create(place->GetParent(), IDC_MOTOR_LIST, r.GetPosition(), wxSize(r.GetWidth(), -1));
        AdoptItem(IDC_MOTOR_LIST, list);
        motorList_ = list;
    }
    if (wxWindow* note = Item(IDC_MOTOR_CHANGED_NOTE)) {
        auto* label = new controls::CLabelColor();
        // The label gets no id of its own, so it is shown and hidden through changedNote_ and not
        // through ShowItem.
        label->Create(note->GetParent(), wxID_ANY, kChangedNote, note->GetPosition(), note->GetSize());
        label->textColor = 0x0000C0;
        label->textBackground = label->brushColor = 0xF0F0F0;
        label->Show(false);
        changedNote_ = label;
    }

    // The spins step their fields.
    const std::pair<int, int> spins[] = {{IDC_MOTOR_BOOST_SPIN, IDC_MOTOR_BOOST_CURRENT},
                                         {IDC_MOTOR_RUN_SPIN, IDC_MOTOR_RUN_CURRENT},
                                         {IDC_MOTOR_LIMITED_SPIN, IDC_MOTOR_LIMITED_CURRENT},
                                         {IDC_MOTOR_TIME_SPIN, IDC_MOTOR_LIMITED_TIME}};
    for (const auto& [spinId, edit] : spins)
        if (wxWindow* spin = Item(spinId)) {
            // The time field steps by a rule of its own, so OnSpin is told which kind it has.
            const bool time = edit == IDC_MOTOR_LIMITED_TIME;
            const int target = edit;
            DrawSpinArrows(spin);
            spin->Bind(wxEVT_SPIN_UP, [this, target, time](wxSpinEvent&) { OnSpin(target, true, time); });
            spin->Bind(wxEVT_SPIN_DOWN, [this, target, time](wxSpinEvent&) { OnSpin(target, false, time); });
        }
    if (servo_) ApplyServoLayout();
    ApplyDeviceLayout();

    // The page's own handlers stand for the kit's on the rows it lays out itself: each edit
    // enters the edit state as the page's rules say.
    OnCommand(IDC_MOTOR_LIST, Notify::SelChanged, [this] { OnMotorChosen(); });
    OnCommand(IDC_MOTOR_SELECT, Notify::Clicked, [this] { OnSelectMotor(); });
    OnCommand(IDC_MOTOR_SENSOR, Notify::SelChanged,
              [this] { OnListChosen(IDC_MOTOR_SENSOR, sensorValues_, "Motorsensor"); });
    OnCommand(IDC_MOTOR_RESOLUTION, Notify::SelChanged,
              [this] { OnListChosen(IDC_MOTOR_RESOLUTION, resolutionValues_, "EncoderIncrements"); });
    OnCommand(IDC_MOTOR_CURRENT_MODE, Notify::SelChanged, [this] {
        if (!filling_) EnterModified(false);
    });
    OnCommand(IDC_MOTOR_SERVO_MODE, Notify::Clicked, [this] { SetMode(true, true); });
    OnCommand(IDC_MOTOR_MICROSTEP, Notify::Clicked, [this] { SetMode(false, true); });
    // These four go through OnCurrentEdited, while the position resolution and the drive name
    // below just start an edit, unless filling_ is set.
    for (int id : Ids{IDC_MOTOR_BOOST_CURRENT, IDC_MOTOR_RUN_CURRENT, IDC_MOTOR_LIMITED_CURRENT,
                      IDC_MOTOR_LIMITED_TIME})
        OnCommand(id, Notify::Changed, [this, id] { OnCurrentEdited(id); });
    for (int id : Ids{IDC_MOTOR_POSITION_RESOLUTION, IDC_MOTOR_DRIVE_NAME})
        OnCommand(id, Notify::Changed, [this] {
            if (!filling_) EnterModified(false);
        });
    OnCommand(IDC_MOTOR_RECALCULATE, Notify::Clicked, [this] { OnRecalculate(); });
    OnCommand(IDC_MOTOR_NO_RECALC, Notify::Clicked, [this] { OnNoRecalculation(); });
    return true;
}

// ---------------------------------------------------------------- showing

void CPP_Motor::OnShown() {
    StartIdentityTimer();
}

void CPP_Motor::StartIdentityTimer() {
    // No identity timer starts during an edit. OnEditChanged starts it again when the edit ends on
    // a visible page, and OnShown does so for a page that was hidden.
    if (!IsCreated() || Editing()) return;
    identityRequested_ = true;
    SetTimer(kIdentityTimer, kIdentityMs);
}

bool CPP_Motor::OnKillActive() {
    // The timer stops only once the base class lets the page go; a page that refuses keeps its
    // refresh.
    if (!CSetupPage::OnKillActive()) return false;
    KillTimer(kIdentityTimer);
    return true;
}

void CPP_Motor::OnDestroy() {
    KillTimer(kIdentityTimer);
    CSetupPage::OnDestroy();
}

void CPP_Motor::OnTimer(unsigned id) {
    if (id == kIdentityTimer) {
        // A tick that falls into a running drive call is dropped, so the identity read does not
        // cut into that call.
        if (!drive::ui::DriveCallRunning()) RefreshIdentity();
        return;
    }
    CSetupPage::OnTimer(id);
}

// ---------------------------------------------------------------- edit state

void CPP_Motor::EnterModified(bool motorChoice) {
    // Changes before the display is ready, or within an edit already begun, start nothing. A motor
    // chosen late in a running edit therefore does not bring up the recalculation choice.
    if (!displayReady_ || Editing()) return;
    // The flag is up just for the length of StartEditing, so an OnEditChanged called from inside
    // it can tell a chosen motor from any other change.
    choosing_ = motorChoice;
    StartEditing();
    choosing_ = false;
}

void CPP_Motor::OnEditChanged(bool editing) {
    if (!editing) {
        // The recalculation state is undone first, so the controls it had disabled are back before
        // the page goes on.
        if (recalculation_) LeaveRecalculation();
        if (IsCreated() && Wx()->IsShown()) StartIdentityTimer();
        Post(kDropFocusMessage);
        return;
    }
    // A refresh of the identity during the edit could put the drive's motor over the user's
    // choice.
    KillTimer(kIdentityTimer);
    if (servo_ || !choosing_) return;
    // A stepper's new motor: recalculate or not, instead of a plain write.
    recalculation_ = true;
    for (int id :
         Ids{IDC_MOTOR_BOOST_CURRENT, IDC_MOTOR_BOOST_SPIN, IDC_MOTOR_DRIVE_NAME, IDC_MOTOR_SERVO_MODE,
             IDC_MOTOR_MICROSTEP, IDC_MOTOR_RUN_CURRENT, IDC_MOTOR_RUN_SPIN, IDC_MOTOR_LIMITED_CURRENT,
             IDC_MOTOR_LIMITED_SPIN, IDC_MOTOR_LIMITED_TIME, IDC_MOTOR_TIME_SPIN, IDC_MOTOR_CURRENT_MODE})
        EnableItem(id, false);
    if (changedNote_ != nullptr) changedNote_->Show(true);
    ShowItem(IDC_MOTOR_RECALCULATE, true);
    ShowItem(IDC_MOTOR_NO_RECALC, true);
    // The sheet's Write and Cancel go, which leaves the two buttons on the page as the way out of
    // this state.
    if (CPS_DriveSetup* sheet = SetupSheet()) {
        sheet->ShowButton(IDC_SETUP_WRITE, false);
        sheet->ShowButton(IDC_SETUP_CANCEL, false);
    }
}

void CPP_Motor::LeaveRecalculation() {
    recalculation_ = false;
    if (changedNote_ != nullptr) changedNote_->Show(false);
    ShowItem(IDC_MOTOR_RECALCULATE, false);
    ShowItem(IDC_MOTOR_NO_RECALC, false);
    for (int id :
         Ids{IDC_MOTOR_BOOST_CURRENT, IDC_MOTOR_BOOST_SPIN, IDC_MOTOR_DRIVE_NAME, IDC_MOTOR_MICROSTEP})
        EnableItem(id, true);
    // The note stands for a sensor that rules servo mode out, so the radio stays disabled while
    // the note shows.
    EnableItem(IDC_MOTOR_SERVO_MODE, !IsItemShown(IDC_MOTOR_SERVO_NOTE));
    // The run and limited currents belong to micro step and open again only when its radio is
    // checked.
    const bool microstep = IsItemChecked(IDC_MOTOR_MICROSTEP) == 1;
    for (int id :
         Ids{IDC_MOTOR_RUN_CURRENT, IDC_MOTOR_RUN_SPIN, IDC_MOTOR_LIMITED_CURRENT, IDC_MOTOR_LIMITED_SPIN,
             IDC_MOTOR_LIMITED_TIME, IDC_MOTOR_TIME_SPIN, IDC_MOTOR_CURRENT_MODE})
        EnableItem(id, microstep);
}

void CPP_Motor::LeaveModified() {
    CSetupPage::LeaveModified();
    // A chosen motor's own sensor and resolution let go of the lists; the drive's motor, shown
    // again, takes them back when it names its own.
    if (deviceType_ == 3) {
        EnableItem(IDC_MOTOR_SENSOR, true);
        EnableItem(IDC_MOTOR_RESOLUTION, true);
    }
    motorChangedByUser_ = false;
    // The drive's own motor shows again.
    lastGuid_.reset();
    // The emptied identity and this request must both stand before RefreshDisplay runs, or it
    // would work from the motor shown during the edit.
    identityRequested_ = true;
    if (IsCreated()) RefreshDisplay();
}

void CPP_Motor::OnRecalculate() {
    const drive::CMotor* motor = ChosenMotor();
    if (motor == nullptr) return;
    // A motor marked hidden is refused with a message, and the edit state stays so that another
    // can be chosen.
    if (MotorHidden(*motor)) {
        platform::Prompts().MessageBox("Invalid motor", "Recalculate",
                                       platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    if (stepperFlag_) {
        drive::CQd& qd = Drive();
        // The pause lives to the end of this block and so spans the whole modal dialog. It is
        // started inside a DriveCall, before the dialog is made.
        BackgroundReadsPause pause(qd);
        drive::ui::DriveCall(qd, Wx()).Run([&] {
            pause.Pause();
            return 0;
        });
        CPS_DriveSetup* sheet = SetupSheet();
        config::CdlgMotorRecalculation dialog(qd, Lists(), [sheet] {
            if (sheet != nullptr) sheet->SetDataChanged();
        });
        dialog.DoModal(Wx());
    }
    // The dialog's result is not looked at: the page leaves the edit state and reads everything
    // again even when the user cancelled.
    LeaveModified();
    // What the recalculation wrote shows.
    ReadAll();
}

void CPP_Motor::OnNoRecalculation() {
    // The second button, No, is the default in both questions, so a quick Enter neither resets the
    // page nor writes. No to the second one leaves the page and its two buttons as they were.
    const unsigned question = platform::MB_YESNO | platform::MB_DEFBUTTON2;
    if (platform::Prompts().MessageBox("Reset the page with current drive values?", "Should recalculate",
                                       question | platform::MB_ICONINFORMATION) == platform::IDYES) {
        LeaveModified();
        return;
    }
    if (platform::Prompts().MessageBox("Motor parameters will be written without calculus. Confirm?",
                                       "Should recalculate",
                                       question | platform::MB_ICONEXCLAMATION) != platform::IDYES)
        return;
    // The loop's choice waits under the recalculation: it is open again for the write.
    EnableItem(IDC_MOTOR_MICROSTEP, true);
    const bool written = Write();
    // After a failed write the radio is closed again only if the recalculation state still holds;
    // if that state has ended, LeaveRecalculation has already opened the radio for normal use.
    if (!written && recalculation_) EnableItem(IDC_MOTOR_MICROSTEP, false);
    Drive().Operations().writeCheck = 1;
    if (written) identityRequested_ = true;
}

}  // namespace setup
