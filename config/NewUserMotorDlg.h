#pragma once
// "New user motor": asks for the title of a motor the user adds to the user motor database.

#include <string>

#include "platform/ui/ControlHost.h"

namespace config {

constexpr int IDC_NEW_MOTOR_TITLE = 517;

class CdlgNewUserMotor : public platform::ui::Dialog {
  public:
    CdlgNewUserMotor();
    void SetTitleText(const std::string& title) { title_ = title; }
    const std::string& TitleText() const { return title_; }

  protected:
    bool OnInitDialog() override;
    void OnOK() override;

  private:
    std::string title_;
};

}  // namespace config
