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
    : CSetupPage("Motor and drive", MotorControls(), {}, qd, "Tunova.chm::/ID_PAR_PAG_MotorDrive.html") {
    deviceType_ = qd.State().group;
    servo_ = qd.HasServoFlag();
    const bool integrated = qd.IsIntegratedMotorDrive();
    stepperFlag_ =
        deviceType_ == 2 || deviceType_ == 3 || deviceType_ == 6 || (integrated && qd.Identity().motorKind3);
    motorChoice_ = deviceType_ == 3 || deviceType_ == 6 || deviceType_ == 7 || integrated;
}

CPP_Motor::~CPP_Motor() {
    StopCyclic(false);
}

drive::CParamDw& CPP_Motor::Held(const std::string& name) {
    return Drive().CurrentSet().Named(name);
}

drive::CParamDw& CPP_Motor::Edit(const std::string& name) {
    return Drive().Parameters().data2->Named(name);
}

bool CPP_Motor::OnInitDialog() {
    if (!CSetupPage::OnInitDialog()) return false;
    drive::CQd& qd = Drive();
    faultTemperature_ = qd.GetCellInfo("FaultTemperatureThrs", nullptr, nullptr, nullptr) == 0;
    temperatureData_ = qd.GetCellInfo("MotorFaultTemperatureThrsOhm", nullptr, nullptr, nullptr) == 0;
    ShowPagePicture(*this, IDC_SERVO_PICTURE, kIconServo, 0xF0F0F0);
    ShowPagePicture(*this, IDC_MICROSTEP_PICTURE, kIconMicrostep, 0xF0F0F0);

    // The micro step current modes.
    if (auto* combo = ItemAs<wxComboBox>(IDC_MOTOR_CURRENT_MODE)) {
        std::vector<std::string> titles, values;
        drive::CDriveDescription::GetSetupList(qd.DriveData(), "MicroStepCurrentMode", titles, values,
                                               nullptr, nullptr, nullptr, nullptr, nullptr);
        for (size_t i = 0; i < titles.size(); ++i) {
            combo->Append(wxString::FromUTF8(titles[i]));
            const uint32_t value = static_cast<uint32_t>(std::strtoul(values[i].c_str(), nullptr, 10));
            currentModes_.push_back(value);
            currentModeIndex_[value] = static_cast<int>(i);
        }
    }
    if (qd.GetCellInfo("UserDriveName", nullptr, nullptr, nullptr) == 0) {
        ShowItem(IDC_L_DRIVE_NAME, true);
        ShowItem(IDC_MOTOR_DRIVE_NAME, true);
    }

    // The motor list searches as the user types.
    if (wxWindow* place = Item(IDC_L_MOTOR_PLACE)) {
        auto* list = new controls::CComboBoxSearch();
        const wxRect r = place->GetRect();
        list->Create(place->GetParent(), IDC_MOTOR_LIST, r.GetPosition(), wxSize(r.GetWidth(), -1));
        AdoptItem(IDC_MOTOR_LIST, list);
        motorList_ = list;
    }
    if (wxWindow* note = Item(IDC_MOTOR_CHANGED_NOTE)) {
        auto* label = new controls::CLabelColor();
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
            const bool time = edit == IDC_MOTOR_LIMITED_TIME;
            const int target = edit;
            DrawSpinArrows(spin);
            spin->Bind(wxEVT_SPIN_UP, [this, target, time](wxSpinEvent&) { OnSpin(target, true, time); });
            spin->Bind(wxEVT_SPIN_DOWN, [this, target, time](wxSpinEvent&) { OnSpin(target, false, time); });
        }
    if (servo_) ApplyServoLayout();
    if (!temperatureData_) {
        Held("MotorFaultTemperatureThrsOhm").Set(0, drive::kCellNonexistent);
        Held("MotorTemperatureSensorType").Set(0, drive::kCellNonexistent);
    }
    ApplyDeviceLayout();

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

bool CPP_Motor::OnSetActive() {
    if (!CSetupPage::OnSetActive()) return false;
    // The first show starts from the kit's first read (once the sheet is on the screen).
    if (shownOnce_) StartCyclic();
    return true;
}

void CPP_Motor::OnValuesShown() {
    if (shownOnce_) return;
    shownOnce_ = true;
    Reload();
    StartCyclic();
}

bool CPP_Motor::OnKillActive() {
    if (!CSetupPage::OnKillActive()) return false;
    StopCyclic(true);
    return true;
}

void CPP_Motor::OnDestroy() {
    StopCyclic(false);
    CSetupPage::OnDestroy();
}

// ---------------------------------------------------------------- edit state

void CPP_Motor::EnterModified(bool motorChoice) {
    if (!displayReady_ || !clean_) return;
    clean_ = false;
    KillTimer(kRefreshTimer);
    KillTimer(kIdentityTimer);
    StartEditing();
    if (servo_ || !motorChoice) return;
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
    if (CPS_DriveSetup* sheet = SetupSheet()) {
        sheet->ShowButton(IDC_SETUP_WRITE, false);
        sheet->ShowButton(IDC_SETUP_CANCEL, false);
    }
}

void CPP_Motor::LeaveModifiedState(bool fromRecalculation) {
    clean_ = true;
    if (recalculation_ || fromRecalculation) {
        recalculation_ = false;
        if (changedNote_ != nullptr) changedNote_->Show(false);
        ShowItem(IDC_MOTOR_RECALCULATE, false);
        ShowItem(IDC_MOTOR_NO_RECALC, false);
        for (int id :
             Ids{IDC_MOTOR_BOOST_CURRENT, IDC_MOTOR_BOOST_SPIN, IDC_MOTOR_DRIVE_NAME, IDC_MOTOR_MICROSTEP})
            EnableItem(id, true);
        EnableItem(IDC_MOTOR_SERVO_MODE, !IsItemShown(IDC_MOTOR_SERVO_NOTE));
        const bool microstep = IsItemChecked(IDC_MOTOR_MICROSTEP) == 1;
        for (int id :
             Ids{IDC_MOTOR_RUN_CURRENT, IDC_MOTOR_RUN_SPIN, IDC_MOTOR_LIMITED_CURRENT, IDC_MOTOR_LIMITED_SPIN,
                 IDC_MOTOR_LIMITED_TIME, IDC_MOTOR_TIME_SPIN, IDC_MOTOR_CURRENT_MODE})
            EnableItem(id, microstep);
    }
    EndEditing();
    // Offline no cyclic read brings what was written into the page's cells: without a read from
    // the offline parameters, the page would show the old values again as if nothing was written.
    if (IsCreated() && Drive().IsOffline()) ReadOnce();
    if (IsCreated() && Wx()->IsShown()) {
        SetTimer(kRefreshTimer, kRefreshMs);
        SetTimer(kIdentityTimer, kIdentityMs);
    }
    Post(kDropFocusMessage);
}

void CPP_Motor::LeaveModified() {
    LeaveModifiedState(false);
    // A chosen motor's own sensor and resolution let go of the lists; the drive's motor, shown
    // again, takes them back when it names its own.
    if (deviceType_ == 3) {
        EnableItem(IDC_MOTOR_SENSOR, true);
        EnableItem(IDC_MOTOR_RESOLUTION, true);
    }
    motorChangedByUser_ = false;
    // The drive's own motor shows again.
    lastGuid_.reset();
    identityRequested_ = true;
}

void CPP_Motor::OnRecalculate() {
    const drive::CMotor* motor = ChosenMotor();
    if (motor == nullptr) return;
    if (MotorHidden(*motor)) {
        platform::Prompts().MessageBox("Invalid motor", "Recalculate",
                                       platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    if (stepperFlag_) {
        drive::CQd& qd = Drive();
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
    LeaveModifiedState(true);
    motorChangedByUser_ = false;
    lastGuid_.reset();
    identityRequested_ = true;
}

void CPP_Motor::OnNoRecalculation() {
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
    const int rc = servo_ ? ServoWrite() : StepperWrite();
    Drive().Operations().writeCheck = 1;
    if (rc == 0) identityRequested_ = true;
}

int CPP_Motor::WriteFromSheet() {
    return servo_ ? ServoWrite() : StepperWrite();
}

}  // namespace setup
