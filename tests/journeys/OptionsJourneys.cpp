// The Options dialog as a user meets it: opened from the menu, its pages, Help and Close clicked
// with the mouse, and a general choice written into the program's settings file and shown again
// when the program starts anew.
#include <fstream>
#include <sstream>

#include "app/DlgOptions.h"
#include "config/DlgGeneralChoices.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

std::string FileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

JOURNEY(Options, HelpAndCloseReactToTheMouse) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Tools", "Options..."}));
    ASSERT_TRUE(WaitForWindow("Options", kLong));
    // The general page holds the program's standing choices.
    EXPECT_TRUE(IsShown("Options", config::IDC_CHOICE_DONT_SHOW_CONNECT));
    EXPECT_TRUE(IsShown("Options", config::IDC_CHOICE_ASK_SAVE_PARAMS));
    EXPECT_TRUE(IsShown("Options", config::IDC_CHOICE_PC_DEFAULT));
    const size_t before = Browsed().size();
    ASSERT_TRUE(MouseClick("Options", "Help"));
    EXPECT_TRUE(WaitForBrowsed("/Tunova/ID_PAR_Opzioni.html", before, kLong));
    ASSERT_TRUE(MouseClick("Options", "Close"));
    EXPECT_TRUE(WaitForWindowGone("Options", kLong));
}

JOURNEY(Options, AGeneralChoiceIsWrittenToTheSettingsFile) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Tools", "Options..."}));
    ASSERT_TRUE(WaitForWindow("Options", kLong));
    EXPECT_FALSE(IsShown("Options", config::IDC_CHOICE_WRITE));
    ASSERT_TRUE(Click("Options", "Don't display firmware warning messages"));
    // A change waits for Write or Cancel: Close can't be pressed meanwhile.
    EXPECT_TRUE(WaitFor([&] { return IsShown("Options", config::IDC_CHOICE_WRITE); }, kLong, "Write shown"));
    EXPECT_FALSE(IsEnabled("Options", app::IDC_OPTIONS_CLOSE));
    ASSERT_TRUE(MouseClick("Options", "Write"));
    EXPECT_TRUE(WaitFor([&] { return !IsShown("Options", config::IDC_CHOICE_WRITE); }, kLong, "Write gone"));
    const std::filesystem::path settings = world().Root() / "config" / "tunova" / "Tunova.ini";
    EXPECT_TRUE(
        WaitFor([&] { return FileText(settings).find("DontDisplayConnect=\"1\"") != std::string::npos; },
                kLong, "the choice in " + settings.string()))
        << FileText(settings);
    ASSERT_TRUE(MouseClick("Options", "Close"));
    EXPECT_TRUE(WaitForWindowGone("Options", kLong));
}

// The choices written in an earlier session are those the next start shows: the program that wrote
// them ended, this one started from the settings file it left.
JOURNEY_SETUP(
    Options, TheChoicesOfAnEarlierSessionAreKept,
    (JourneyOptions{
        {},
        "",
        {{"Tunova.ini",
          "<TunovaIniFile><MAIN FileVersion=\"9\"><DISPLAY_MESSAGES DontDisplayConnect=\"1\" "
          "DontAskScreenLess=\"1\" ParamAskSavePermanentMemory=\"False\"/><DATA_EXPORT "
          "ExportCvsDecimalSymbol=\",\"/></MAIN><CONNECTION/><READ_WRITE_VOCABULARY/></TunovaIniFile>"}},
        false})) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Tools", "Options..."}));
    ASSERT_TRUE(WaitForWindow("Options", kLong));
    EXPECT_TRUE(IsChecked("Options", config::IDC_CHOICE_DONT_SHOW_CONNECT));
    EXPECT_TRUE(IsChecked("Options", config::IDC_CHOICE_DONT_ASK_SCREEN));
    EXPECT_TRUE(IsChecked("Options", config::IDC_CHOICE_ASK_SAVE_PARAMS));  // "don't ask" over "ask" false
    EXPECT_FALSE(IsChecked("Options", config::IDC_CHOICE_DONT_SHOW_PERMANENT));
    EXPECT_TRUE(IsChecked("Options", config::IDC_CHOICE_COMMA));
    EXPECT_FALSE(IsChecked("Options", config::IDC_CHOICE_FULL_STOP));
    Picture("choices of the earlier session");
    // A change written now goes to the same file for the session after.
    ASSERT_TRUE(Click("Options", "Full stop"));
    EXPECT_TRUE(WaitFor([&] { return IsShown("Options", config::IDC_CHOICE_WRITE); }, kLong, "Write shown"));
    ASSERT_TRUE(MouseClick("Options", "Write"));
    const std::filesystem::path settings = world().SettingsFolder() / "Tunova.ini";
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::string text = FileText(settings);
            return text.find("ExportCvsDecimalSymbol=\".\"") != std::string::npos &&
                   text.find("DontDisplayConnect=\"1\"") != std::string::npos;
        },
        kLong, "the choices in " + settings.string()))
        << FileText(settings);
    ASSERT_TRUE(MouseClick("Options", "Close"));
    EXPECT_TRUE(WaitForWindowGone("Options", kLong));
}

// A choice written, the program closed and started again: the new program shows the choice.
JOURNEY(Options, AGeneralChoiceIsKeptWhenTheProgramStartsAgain) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Tools", "Options..."}));
    ASSERT_TRUE(WaitForWindow("Options", kLong));
    ASSERT_FALSE(IsChecked("Options", config::IDC_CHOICE_DONT_ASK_SCREEN));
    ASSERT_TRUE(Click("Options", "Don't display use of less 800 screen pixels error message"));
    EXPECT_TRUE(WaitFor([&] { return IsShown("Options", config::IDC_CHOICE_WRITE); }, kLong, "Write shown"));
    ASSERT_TRUE(MouseClick("Options", "Write"));
    EXPECT_TRUE(WaitFor([&] { return !IsShown("Options", config::IDC_CHOICE_WRITE); }, kLong, "Write gone"));
    ASSERT_TRUE(MouseClick("Options", "Close"));
    ASSERT_TRUE(WaitForWindowGone("Options", kLong));

    ASSERT_TRUE(RestartProgram());
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(Menu({"Tools", "Options..."}));
    ASSERT_TRUE(WaitForWindow("Options", kLong));
    EXPECT_TRUE(IsChecked("Options", config::IDC_CHOICE_DONT_ASK_SCREEN));
    EXPECT_FALSE(IsChecked("Options", config::IDC_CHOICE_DONT_SHOW_CONNECT));
    Picture("the choice after the restart");
    ASSERT_TRUE(MouseClick("Options", "Close"));
    EXPECT_TRUE(WaitForWindowGone("Options", kLong));
}
