#pragma once
// Which pages the drive setup sheet holds for a drive, and the order in which its Write, Cancel
// and Help look for the page the user sees. Both are tables: a page built later adds its factory,
// not a branch.

#include <array>
#include <string>
#include <vector>

namespace drive {
class CQd;
}  // namespace drive

namespace setup {

enum class SetupPage {
    Motor,
    JovMotor,
    AnalogInput,
    AnalogInputSm,
    ControlMode,
    DigitalIo,
    Limits,
    JovLimits,
    LoopSettings,
    Autophase,
    Polarity,
    AxisScaling,
    Phasing,
    JovPhasing,
    Captures,
    Homing,
    ErrorConfiguration,
    AlarmSetting,
};

// What the choice of pages reads of the drive.
struct SetupFacts {
    // Device type 11 or 12: the integrated motors.
    bool integrated = false;
    // Device type 1, 7 or 8, or an integrated motor whose motor is not of kind 3.
    bool servo = false;
    // The description's I/O lists hold a digital list, an analog one.
    bool digitalIo = false;
    bool analogInput = false;
    // The description's "AnalogInput" "Type", its low byte.
    int analogKind = 0;
    // "Homing" with "Available" 1; "DRIVE_SETUP\CAPTURES".
    bool homing = false;
    bool captures = false;
};

SetupFacts FactsOf(drive::CQd& qd);

// The tabs of the drive, in order.
std::vector<SetupPage> ChoosePages(const SetupFacts& facts);

// The order in which Write, Cancel and Help take the first visible page.
constexpr std::array<SetupPage, 18> kDispatchOrder = {
    SetupPage::Motor,         SetupPage::JovMotor,           SetupPage::AnalogInput,
    SetupPage::AnalogInputSm, SetupPage::ControlMode,        SetupPage::DigitalIo,
    SetupPage::Limits,        SetupPage::JovLimits,          SetupPage::LoopSettings,
    SetupPage::Autophase,     SetupPage::Polarity,           SetupPage::AxisScaling,
    SetupPage::Phasing,       SetupPage::JovPhasing,         SetupPage::Captures,
    SetupPage::Homing,        SetupPage::ErrorConfiguration, SetupPage::AlarmSetting};

// The help page of a page ("" for none); the digital I/O page's depends on its visible tab.
std::string HelpPageOf(SetupPage page, bool ioSettingsVisible);

}  // namespace setup
