/*
 * Turns what is known of a drive into the tabs of its setup sheet. FactsOf condenses the drive's
 * state, parameter lists and description into plain flags, and ChoosePages works from those flags
 * alone, so a sheet can also be given facts without reading a drive. HelpPageOf maps a page kind
 * to its help file. Nothing here keeps state between calls.
 */
#include "setup/DriveSetupPages.h"

#include "drive/Qd.h"
#include "foundation/XmlNode.h"

namespace setup {

SetupFacts FactsOf(drive::CQd& qd) {
    SetupFacts facts;
    const int type = qd.State().group;
    facts.integrated = type == 11 || type == 12;
    // An integrated motor counts as servo only while motorKind3 is false: type 11 with it set
    // gives integrated true and servo false.
    facts.servo = type == 1 || type == 7 || type == 8 || (facts.integrated && !qd.Identity().motorKind3);
    // One drive can set both flags; with no lists both stay false.
    for (const auto& list : qd.Parameters().ioLists) {
        if (list->analog == 0)
            facts.digitalIo = true;
        else
            facts.analogInput = true;
    }
    // Only the low byte counts: 0x0102 gives 2, while 0x0100 gives 0 and so leads to the
    // AnalogInput page.
    facts.analogKind = qd.State().analogInputType & 0xFF;
    // Without a description, homing and captures stay false and their pages are left out.
    if (const foundation::CXmlNode* data = qd.DriveData()) {
        const foundation::CXmlNode* homing = data->FindNode("Homing");
        facts.homing = homing != nullptr && homing->GetAttributeInt("Available", 0) == 1;
        // The node's presence is enough here, whereas homing also needs its attribute to be
        // exactly 1.
        facts.captures = data->FindNode("DRIVE_SETUP\\CAPTURES") != nullptr;
    }
    return facts;
}

std::vector<SetupPage> ChoosePages(const SetupFacts& facts) {
    std::vector<SetupPage> pages;
    // Integrated motors take a list of their own and return early, so servo and the analog input
    // facts have no effect on their tabs.
    if (facts.integrated) {
        pages.push_back(SetupPage::JovMotor);
        if (facts.digitalIo) pages.push_back(SetupPage::DigitalIo);
        pages.push_back(SetupPage::AxisScaling);
        pages.push_back(SetupPage::JovPhasing);
        if (facts.captures) pages.push_back(SetupPage::Captures);
        pages.push_back(SetupPage::JovLimits);
        pages.push_back(SetupPage::ControlMode);
        pages.push_back(SetupPage::LoopSettings);
        if (facts.homing) pages.push_back(SetupPage::Homing);
        pages.push_back(SetupPage::AlarmSetting);
        return pages;
    }
    pages.push_back(SetupPage::Motor);
    if (facts.servo) {
        pages.push_back(SetupPage::Polarity);
        pages.push_back(SetupPage::Phasing);
    } else {
        pages.push_back(SetupPage::Autophase);
    }
    if (facts.digitalIo) pages.push_back(SetupPage::DigitalIo);
    if (facts.analogInput)
        pages.push_back(facts.analogKind != 0 ? SetupPage::AnalogInputSm : SetupPage::AnalogInput);
    if (facts.captures) pages.push_back(SetupPage::Captures);
    pages.push_back(SetupPage::Limits);
    pages.push_back(SetupPage::ControlMode);
    pages.push_back(SetupPage::LoopSettings);
    if (facts.homing) pages.push_back(SetupPage::Homing);
    pages.push_back(SetupPage::ErrorConfiguration);
    return pages;
}

// The flag matters for the digital I/O page alone. An empty result makes the sheet's Help open the
// help file without naming a page.
std::string HelpPageOf(SetupPage page, bool ioSettingsVisible) {
    switch (page) {
        case SetupPage::Motor:
        case SetupPage::JovMotor:
            return "ID_PAR_PAG_MotorDrive.html";
        case SetupPage::Polarity:
        case SetupPage::AxisScaling:
            return "ID_PAR_PAG_Polarity.html";
        case SetupPage::Phasing:
        case SetupPage::JovPhasing:
            return "ID_PAR_PAG_Phasing.html";
        case SetupPage::DigitalIo:
            return ioSettingsVisible ? "ID_PAR_PAG_IOSettings.html" : "ID_SECT_PAG_IOFunction.html";
        case SetupPage::AnalogInputSm:
            return "ID_PAR_PAG_AnalogInput.html";
        case SetupPage::Captures:
            return "ID_PAR_PAG_CPT.html";
        case SetupPage::Limits:
        case SetupPage::JovLimits:
            return "ID_PAR_PAG_Limit.html";
        case SetupPage::ControlMode:
            return "ID_PAR_PAG_Mode.html";
        case SetupPage::LoopSettings:
            return "ID_PAR_PAG_Loops.html";
        case SetupPage::Homing:
            return "ID_PAR_PAG_Home.html";
        case SetupPage::ErrorConfiguration:
        case SetupPage::AlarmSetting:
            return "ID_PAR_PAG_Errors.html";
        case SetupPage::Autophase:
        case SetupPage::AnalogInput:
            return {};
    }
    return {};
}

}  // namespace setup
