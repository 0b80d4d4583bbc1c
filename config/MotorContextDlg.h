#pragma once
// "Motor options": the small choice box the integrated motor page opens beside its motor field.

#include "platform/ui/ControlHost.h"

namespace config {

constexpr int IDC_MOTOR_CONTEXT_CREATE = 2024;
constexpr int IDC_MOTOR_CONTEXT_COPY = 1174;
// The modal results the page acts on.
constexpr int kMotorContextCreateUserMotor = 10;
constexpr int kMotorContextCopyToClipboard = 20;

class CDlgMotorContext : public platform::ui::Dialog {
  public:
    CDlgMotorContext();
    // Where the popup's top left corner goes, in screen pixels (moved inside the display when the
    // place falls off it).
    void SetPosition(int x, int y) {
        x_ = x;
        y_ = y;
    }

  protected:
    bool OnInitDialog() override;

  private:
    int x_ = 0;
    int y_ = 0;
};

}  // namespace config
