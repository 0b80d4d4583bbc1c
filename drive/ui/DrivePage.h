#pragma once
// A property page bound to drive variables through its binding table (DriveBindings holds what the
// kit does with the table, and the hooks). The page reads when it first shows, keeps its groups and
// its refresh running while it is the active page, and locks its sheet while the user edits: a
// DriveSheet shows its own Write and Cancel, any other sheet only locks its tabs (the page's own
// buttons, SetEditButtons, write and cancel there).
//
// A page of the kit, whole:
//
//   class CPP_Brake : public drive::ui::DrivePage {
//     public:
//       explicit CPP_Brake(drive::CQd& qd)
//           : DrivePage("Brake", BrakeControls(),
//                       {NumberRow(IDC_DELAY, "BrakeDelay").Label(IDC_DELAY_LABEL).Limits(0, 5000),
//                        NumberRow(IDC_SPEED, "BrakeSpeed", Quantity::Velocity).Label(IDC_SPEED_LABEL)
//                            .Unit(IDC_SPEED_UNIT),
//                        CheckRow(IDC_AUTO, "BrakeAuto")},
//                       qd, "Tunova.chm::/ID_PAR_PAG_Brake.html", Cycles{377, {751}}) {}
//
//     protected:
//       // The delay goes last, with the drive disabled around the rows.
//       void OnWriteSequence(WriteSequence& sequence) override {
//           sequence.MoveBefore("BrakeDelay", "");
//           sequence.Before("Drive disable", [this] { return Drive().DisableDrive(); });
//       }
//   };

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "drive/ui/DriveBindings.h"
#include "platform/ui/PropertySheet.h"

class wxShowEvent;
class wxWindow;

namespace drive::ui {

class DrivePage : public platform::ui::PropertyPage, public DriveBindings {
  public:
    DrivePage(std::string title, std::vector<platform::ui::ControlSpec> controls,
              std::vector<Binding> bindings, drive::CQd& qd, std::string helpTopic, Cycles cycles = {});
    ~DrivePage() override;

    virtual std::string HelpTopic() const { return helpTopic_; }

  protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnHelp() override;
    void OnReset() override;
    void OnTimer(unsigned id) override;
    void OnSheetGoing() override;
    void OnDestroy() override;

    void EditStateChanged(bool editing) override;
    std::string MessageCaption() const override { return Title(); }

  private:
    void OnSheetShown(wxShowEvent& event);
    void StopWaitingForSheet();

    std::string helpTopic_;
    // The sheet not yet on the screen whose showing the page waits for.
    wxWindow* waitingFor_ = nullptr;
};

}  // namespace drive::ui
