// Which tabs the drive setup sheet holds for a drive, and where its Help leads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "setup/DriveSetupPages.h"

using setup::SetupFacts;
using setup::SetupPage;

namespace {

// The tabs are compared as vectors, so their order counts as well as their presence.
struct ChoiceCase {
    const char* what;
    SetupFacts facts;
    std::vector<SetupPage> tabs;
};

// The arguments are positional and mostly bool, so two swapped ones still compile. Facts(false,
// true, false, true, 0, false, false) is a servo with analog lists only, analog kind 0, without
// homing or captures.
SetupFacts Facts(bool integrated, bool servo, bool digital, bool analog, int kind, bool homing,
                 bool captures) {
    SetupFacts f;
    f.integrated = integrated;
    f.servo = servo;
    f.digitalIo = digital;
    f.analogInput = analog;
    f.analogKind = kind;
    f.homing = homing;
    f.captures = captures;
    return f;
}

}  // namespace

TEST(DriveSetupPages, TheDriveDecidesTheTabs) {
    using P = SetupPage;
    // Analog kind 0 gives AnalogInput and kind 1 gives AnalogInputSm, but only when analog lists
    // exist: the case with kind 3 and no analog lists gets neither. For an integrated motor the
    // analog facts add no tab, and the servo flag does not bring back Polarity or Autophase.
    const std::vector<ChoiceCase> cases = {
        {"servo, all lists, analog kind 0",
         Facts(false, true, true, true, 0, true, true),
         {P::Motor, P::Polarity, P::Phasing, P::DigitalIo, P::AnalogInput, P::Captures, P::Limits,
          P::ControlMode, P::LoopSettings, P::Homing, P::ErrorConfiguration}},
        {"servo, analog kind 1",
         Facts(false, true, true, true, 1, false, false),
         {P::Motor, P::Polarity, P::Phasing, P::DigitalIo, P::AnalogInputSm, P::Limits, P::ControlMode,
          P::LoopSettings, P::ErrorConfiguration}},
        {"stepper: autophase, no polarity",
         Facts(false, false, true, false, 0, false, false),
         {P::Motor, P::Autophase, P::DigitalIo, P::Limits, P::ControlMode, P::LoopSettings,
          P::ErrorConfiguration}},
        {"only analog lists: no digital I/O tab",
         Facts(false, true, false, true, 0, false, false),
         {P::Motor, P::Polarity, P::Phasing, P::AnalogInput, P::Limits, P::ControlMode, P::LoopSettings,
          P::ErrorConfiguration}},
        {"only digital lists: no analog tab",
         Facts(false, true, true, false, 3, true, false),
         {P::Motor, P::Polarity, P::Phasing, P::DigitalIo, P::Limits, P::ControlMode, P::LoopSettings,
          P::Homing, P::ErrorConfiguration}},
        {"integrated motor, everything",
         Facts(true, true, true, true, 1, true, true),
         {P::JovMotor, P::DigitalIo, P::AxisScaling, P::JovPhasing, P::Captures, P::JovLimits, P::ControlMode,
          P::LoopSettings, P::Homing, P::AlarmSetting}},
        {"integrated motor, nothing optional (never an analog tab)",
         Facts(true, false, false, true, 0, false, false),
         {P::JovMotor, P::AxisScaling, P::JovPhasing, P::JovLimits, P::ControlMode, P::LoopSettings,
          P::AlarmSetting}},
    };
    // EXPECT lets the remaining cases run after a mismatch, and `what` names the one that failed.
    for (const ChoiceCase& c : cases) EXPECT_EQ(setup::ChoosePages(c.facts), c.tabs) << c.what;
}

// Help on a page whose topic the program does not ship ends in an error box in place of the page.
TEST(DriveSetupPages, EveryPagesHelpTopicIsShipped) {
    const std::filesystem::path help =
        std::filesystem::path(TUNOVA_FIXTURES) / ".." / ".." / "app" / "data" / "Help" / "1033" / "Tunova";
    // The loop takes AlarmSetting as the last enumerator, with values running from 0 without gaps.
    // A kind added after it would go unchecked here, and in the dispatch order loop below.
    for (int k = 0; k <= static_cast<int>(SetupPage::AlarmSetting); ++k) {
        // Both flag values are tried because DigitalIo has a different topic for each of its two
        // tabs.
        for (const bool ioSettings : {false, true}) {
            const std::string topic = setup::HelpPageOf(static_cast<SetupPage>(k), ioSettings);
            // An empty topic means the page has no help of its own, as with Autophase, so there is
            // no file to look for.
            if (!topic.empty()) {
                EXPECT_TRUE(std::filesystem::is_regular_file(help / topic)) << topic;
            }
        }
    }
}

// The flag decides the topic for DigitalIo: true gives the I/O settings topic, false the functions
// topic. In the closing loop a kind left out of kDispatchOrder counts 0 and one listed twice
// counts 2, and both fail.
TEST(DriveSetupPages, HelpPagesFollowThePage) {
    EXPECT_EQ(setup::HelpPageOf(SetupPage::ErrorConfiguration, false), "ID_PAR_PAG_Errors.html");
    EXPECT_EQ(setup::HelpPageOf(SetupPage::AlarmSetting, false), "ID_PAR_PAG_Errors.html");
    EXPECT_EQ(setup::HelpPageOf(SetupPage::DigitalIo, true), "ID_PAR_PAG_IOSettings.html");
    EXPECT_EQ(setup::HelpPageOf(SetupPage::DigitalIo, false), "ID_SECT_PAG_IOFunction.html");
    EXPECT_EQ(setup::HelpPageOf(SetupPage::AnalogInputSm, false), "ID_PAR_PAG_AnalogInput.html");
    EXPECT_EQ(setup::HelpPageOf(SetupPage::AnalogInput, false), "");
    EXPECT_EQ(setup::HelpPageOf(SetupPage::Autophase, false), "");
    // Every page has its place in the order Write, Cancel and Help look in.
    for (int k = 0; k <= static_cast<int>(SetupPage::AlarmSetting); ++k)
        EXPECT_EQ(
            std::count(setup::kDispatchOrder.begin(), setup::kDispatchOrder.end(), static_cast<SetupPage>(k)),
            1)
            << k;
}
