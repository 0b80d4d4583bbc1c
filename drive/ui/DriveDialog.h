#pragma once
// A dialog bound to drive variables through its binding table (DriveBindings): it reads when it
// comes on the screen, keeps its groups and refresh running while it shows, and stops them before
// it ends. OK writes the table first when the dialog writes on OK (a write the drive refuses keeps
// the dialog open, the user's text in the refused field); its own Write and Cancel buttons
// (SetEditButtons) write and drop an edit without closing.
//
//   class CDlgBrake : public drive::ui::DriveDialog {
//     public:
//       explicit CDlgBrake(drive::CQd& qd)
//           : DriveDialog({"Brake", DluRect{0, 0, 200, 80}, BrakeControls()},
//                         {NumberRow(IDC_DELAY, "BrakeDelay").Label(IDC_DELAY_LABEL)}, qd) {
//               WriteOnOk();
//           }
//   };
//   CDlgBrake(qd).DoModal(parent);

#include <string>
#include <vector>

#include "drive/ui/DriveBindings.h"
#include "platform/ui/ControlHost.h"

class wxShowEvent;

namespace drive::ui {

class DriveDialog : public platform::ui::Dialog, public DriveBindings {
  public:
    DriveDialog(platform::ui::DialogSpec spec, std::vector<Binding> bindings, drive::CQd& qd,
                std::string helpTopic = "", Cycles cycles = {});
    ~DriveDialog() override;

    // OK writes the table and ends the dialog only when the write went through.
    void WriteOnOk(bool on = true) { writeOnOk_ = on; }
    virtual std::string HelpTopic() const { return helpTopic_; }

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(unsigned id) override;
    void OnDestroy() override;
    std::string MessageCaption() const override { return Title(); }

  private:
    void OnShown(wxShowEvent& event);

    std::string helpTopic_;
    bool writeOnOk_ = false;
};

}  // namespace drive::ui
