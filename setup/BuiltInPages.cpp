#include "setup/AlarmSettingPage.h"
#include "setup/AnalogInputPage.h"
#include "setup/AnalogInputSmPage.h"
#include "setup/DriveSetupSheet.h"
#include "setup/ErrorConfigurationPage.h"

namespace setup {

const SetupPageFactories& BuiltInPages() {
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
    };
    return factories;
}

}  // namespace setup
