// Motion safety: every way a user enables and disables the drive reaches the drive's controlword,
// and the main page shows the state the drive is in.
#include "app/MainDlgStatus.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

// The whole text must match, so a state name with anything before or after it does not count.
bool Says(const std::string& text, const std::string& state) {
    return text == state;
}

}  // namespace

// Drive > Drive enable, then Drive > Drive disable.
JOURNEY(Motion, MenuEnablesAndDisables) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(WaitForText(
        "", app::IDC_MAIN_STATE, [](auto& t) { return Says(t, "Switch On Disabled"); }, kLong,
        "the state before"));
    ASSERT_TRUE(Menu({"Drive", "Drive enable"}));
    // EXPECT rather than ASSERT: if the enable fails, the journey still goes on to ask for the
    // disable.
    EXPECT_TRUE(WaitForDrive("statusword", IsOperationEnabled));
    // 15 is binary 1111, the four low bits that CiA 402's "enable operation" command sets. The
    // controlword is read once, without waiting, so this has to follow the wait on the statusword.
    EXPECT_EQ(Drive("controlword"), 15);
    EXPECT_TRUE(WaitForText(
        "", app::IDC_MAIN_STATE, [](auto& t) { return Says(t, "Operation Enable"); }, kLong,
        "the page showing the drive enabled"));

    ASSERT_TRUE(Menu({"Drive", "Drive disable"}));
    EXPECT_TRUE(WaitForDrive("statusword", IsSwitchOnDisabled));
    // With 0 the enable voltage bit is cleared too, which takes a CiA 402 drive to Switch On
    // Disabled, not just back to Switched On.
    EXPECT_EQ(Drive("controlword"), 0);
    EXPECT_TRUE(WaitForText(
        "", app::IDC_MAIN_STATE, [](auto& t) { return Says(t, "Switch On Disabled"); }, kLong,
        "the page showing the drive disabled"));
    EXPECT_TRUE(Messages().empty());
}

// The toolbar's two buttons.
JOURNEY(Motion, ToolbarEnablesAndDisables) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Tool("Drive enable"));
    // The drive's own statusword is checked apart from the page's text, so neither can stand in
    // for the other.
    EXPECT_TRUE(WaitForDrive("statusword", IsOperationEnabled));
    EXPECT_TRUE(WaitForText(
        "", app::IDC_MAIN_STATE, [](auto& t) { return Says(t, "Operation Enable"); }, kLong,
        "the page showing the drive enabled"));
    ASSERT_TRUE(Tool("Drive disable"));
    EXPECT_TRUE(WaitForDrive("statusword", IsSwitchOnDisabled));
    EXPECT_EQ(Drive("controlword"), 0);
    EXPECT_TRUE(WaitForText(
        "", app::IDC_MAIN_STATE, [](auto& t) { return Says(t, "Switch On Disabled"); }, kLong,
        "the page showing the drive disabled"));
}

// The main page's "Operation enable: on/off" button toggles.
JOURNEY(Motion, MainPageOnOffToggles) {
    ASSERT_TRUE(ConnectOverTcp());
    // A toggle's effect depends on where it starts: on a drive already enabled, the first click
    // would disable it.
    ASSERT_TRUE(WaitForText(
        "", app::IDC_MAIN_STATE, [](auto& t) { return Says(t, "Switch On Disabled"); }, kLong,
        "the state before"));
    ASSERT_TRUE(ClickId("", app::IDC_MAIN_ENABLE_BUTTON));
    EXPECT_TRUE(WaitForDrive("statusword", IsOperationEnabled));
    EXPECT_TRUE(WaitForText(
        "", app::IDC_MAIN_STATE, [](auto& t) { return Says(t, "Operation Enable"); }, kLong,
        "the page showing the drive enabled"));
    // The same control as before, clicked only after the waits for the enabled state, so that this
    // click means disable.
    ASSERT_TRUE(ClickId("", app::IDC_MAIN_ENABLE_BUTTON));
    EXPECT_TRUE(WaitForDrive("statusword", IsSwitchOnDisabled));
    EXPECT_EQ(Drive("controlword"), 0);
    EXPECT_TRUE(WaitForText(
        "", app::IDC_MAIN_STATE, [](auto& t) { return Says(t, "Switch On Disabled"); }, kLong,
        "the page showing the drive disabled"));
}
