/*
 * Maps each setup page identifier to a function that builds its page for a given drive. The table
 * holds functions and not pages, so nothing is constructed until a caller picks an entry and calls
 * it with a drive. Each call makes a new page and hands its ownership to the caller as a
 * CSetupPage. The digital I/O entry goes one step further and passes its page two more functions,
 * which make the page's dialogs.
 */
#include "config/FunctionSettingsDlg.h"
#include "config/IoSettingsDlg.h"
#include "drive/Qd.h"
#include "setup/AlarmSettingPage.h"
#include "setup/AnalogInputPage.h"
#include "setup/AnalogInputSmPage.h"
#include "setup/AutophasePage.h"
#include "setup/AxisScalingPage.h"
#include "setup/CapturesPage.h"
#include "setup/ControlModePage.h"
#include "setup/DigitalIoPage.h"
#include "setup/DriveSetupSheet.h"
#include "setup/ErrorConfigurationPage.h"
#include "setup/HomingPage.h"
#include "setup/JovLimitsPage.h"
#include "setup/JovMotorPage.h"
#include "setup/JovPhasingPage.h"
#include "setup/LimitsPage.h"
#include "setup/LoopSettingsSetupPage.h"
#include "setup/MotorPage.h"
#include "setup/PhasingPage.h"
#include "setup/PolarityPage.h"

namespace setup {

const SetupPageFactories& BuiltInPages() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls share the one table. The return type is spelled out in each function
    // because make_unique gives a pointer to the derived page, and the entries need one common
    // signature.
    static const SetupPageFactories factories = {
        {SetupPage::ErrorConfiguration,
         [](drive::CQd& qd) -> std::unique_ptr<CSetupPage> {
             return std::make_unique<CPP_ErrorConfiguration>(qd);
         }},
        {SetupPage::AnalogInput,
         [](drive::CQd& qd) -> std::unique_ptr<CSetupPage> { return std::make_unique<CPP_AnalogInput>(qd); }},
        {SetupPage::AnalogInputSm,
         [](drive::CQd& qd) -> std::unique_ptr<CSetupPage> {
             return std::make_unique<CPP_AnalogInputSm>(qd);
         }},
        {SetupPage::AlarmSetting,
         [](drive::CQd& qd) -> std::unique_ptr<CSetupPage> {
             return std::make_unique<CPP_AlarmSetting>(qd);
         }},
        {SetupPage::Homing,
         [](drive::CQd& qd) -> std::unique_ptr<CSetupPage> { return std::make_unique<CPP_Homing>(qd); }},
        {SetupPage::LoopSettings,
         [](drive::CQd& qd) -> std::unique_ptr<CSetupPage> {
             return std::make_unique<CPP_LoopSettingsSetup>(qd);
         }},
        {SetupPage::Limits,
         [](drive::CQd& qd) -> std::unique_ptr<CSetupPage> { return std::make_unique<CPP_Limits>(qd); }},
        {SetupPage::ControlMode,
         [](drive::CQd& qd) -> std::unique_ptr<CSetupPage> { return std::make_unique<CPP_ControlMode>(qd); }},
        {SetupPage::JovLimits,
         [](drive::CQd& qd) -> std::unique_ptr<CSetupPage> { return std::make_unique<PP_JovLimits>(qd); }},
        {SetupPage::Captures,
         [](drive::CQd& qd) -> std::unique_ptr<CSetupPage> { return std::make_unique<CPP_Captures>(qd); }},
        {SetupPage::Autophase,
         [](drive::CQd& qd) -> std::unique_ptr<CSetupPage> { return std::make_unique<CPP_Autophase>(qd); }},
        {SetupPage::AxisScaling,
         [](drive::CQd& qd) -> std::unique_ptr<CSetupPage> { return std::make_unique<CPP_AxisScaling>(qd); }},
        {SetupPage::Polarity,
         [](drive::CQd& qd) -> std::unique_ptr<CSetupPage> { return std::make_unique<CPP_Polarity>(qd); }},
        {SetupPage::Phasing,
         [](drive::CQd& qd) -> std::unique_ptr<CSetupPage> { return std::make_unique<CPP_Phasing>(qd); }},
        {SetupPage::JovPhasing,
         [](drive::CQd& qd) -> std::unique_ptr<CSetupPage> { return std::make_unique<CPP_JovPhasing>(qd); }},
        {SetupPage::Motor,
         [](drive::CQd& qd) -> std::unique_ptr<CSetupPage> { return std::make_unique<CPP_Motor>(qd); }},
        {SetupPage::JovMotor,
         [](drive::CQd& qd) -> std::unique_ptr<CSetupPage> { return std::make_unique<CPP_JOVMotor>(qd); }},
        {SetupPage::DigitalIo,
         [](drive::CQd& qd) -> std::unique_ptr<CSetupPage> {
             // Whether the drive has an integrated motor is asked when the page is made, for the
             // drive given then, and not when the table is built.
             return std::make_unique<CPP_Digital_IO>(
                 qd, qd.IsIntegratedMotorDrive(),
                 [](drive::CQd& drive, config::CIoSheetHost& host) -> std::unique_ptr<config::CIoTabDialog> {
                     // Both dialog functions capture nothing and take the drive as a parameter, so
                     // they can be called after this entry has returned. They have the same
                     // signature: swapping them would still compile but exchange the two dialogs.
                     return std::make_unique<config::CdlgIoSettings>(drive, host);
                 },
                 [](drive::CQd& drive, config::CIoSheetHost& host) -> std::unique_ptr<config::CIoTabDialog> {
                     return std::make_unique<config::CdlgFunctionSettings>(drive, host);
                 });
         }},
    };
    return factories;
}

}  // namespace setup
