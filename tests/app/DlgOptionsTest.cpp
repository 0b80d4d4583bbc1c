// The options dialog: its tabs by drive, the custom units page's rows and editing state, the
// checks of a custom unit, and the write that waits for the oscilloscope to close.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "AppTestSupport.h"
#include "app/DlgOptions.h"
#include "config/DlgGeneralChoices.h"
#include "drive/DriveSettings.h"
#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "drive/ui/HelpTopics.h"
#include "platform/Prompt.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"

using namespace app;
using namespace config;
using app::ProgramChoices;

namespace {

// Each row passes the same padded name, so only the multiplier and decimals decide the outcome.
// The accepted rows show that spaces around a number are tolerated. The refused rows fix the
// limits: the multiplier must be a finite number above zero, and the decimals a whole number, with
// 9 accepted but 10 and -1 refused.
TEST(CustomUnitInputTest, RefusesMultipliersAndDecimalsOutOfRange) {
    struct Case {
        const char* multiplier;
        const char* decimals;
        bool accepted;
    } cases[] = {
        {"2.5", "3", true},   {" 0.001 ", "0", true}, {"1", "9", true},    {"0", "2", false},
        {"-1.5", "2", false}, {"", "2", false},       {"abc", "2", false}, {"1e999", "2", false},
        {"nan", "2", false},  {"1", "10", false},     {"1", "-1", false},  {"1", "", false},
        {"1", "2.5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.multiplier) + " / " + c.decimals);
        // Declared inside the loop, so a message left by an earlier refused row cannot satisfy the
        // check on a later one.
        CustomUnitInput out;
        std::string error;
        EXPECT_EQ(ParseCustomUnit(" mm ", c.multiplier, c.decimals, out, error), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(out.name, "mm");
            EXPECT_GT(out.multiplier, 0.0);
        } else {
            // A refusal has to explain itself, because the page shows this text to the user.
            EXPECT_FALSE(error.empty());
        }
    }
}

// GoogleTest builds a new fixture for each test, so a drive or prompt list changed by one test
// does not reach the next. Within one test they are shared, which matters to the tests that loop
// over several cases.
class DlgOptionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The service and the page factory are registered outside the fixture and outlive it, so
        // TearDown has to undo both. Without that, the prompt service would point at a destroyed
        // member.
        platform::SetPromptService(&prompts);
        // A servo gets the Custom units tab and the full general page. Tests that need another
        // class overwrite this before they build the dialog.
        qd.State().className = "servo";
        // As the start-up registers it.
        SetGeneralPageFactory(MakeGeneralChoicesPage);
    }
    void TearDown() override {
        SetGeneralPageFactory({});
        platform::SetPromptService(nullptr);
    }

    platform::ScriptedPrompts prompts;
    drive::CQd qd{0};
};

TEST_F(DlgOptionsTest, BridgeTabOnlyOnTheLibraryChannel) {
    struct Case {
        uint16_t channel;
        const char* className;
        // The expected tabs in display order. Bridge, when present, is the last entry, and the
        // loop relies on that.
        std::vector<std::string> tabs;
    } cases[] = {
        {drive::connection_kind::kSerial, "servo", {"General options", "Custom units"}},
        {drive::connection_kind::kLibrary, "servo", {"General options", "Custom units", "Bridge"}},
        {drive::connection_kind::kLibrary, "supply", {"General options", "Bridge"}},
        // The fieldbus bridge is not the library, whatever the engine numbers it.
        {drive::connection_kind::kBridge, "servo", {"General options", "Custom units"}},
        {drive::connection_kind::kBox, "kwz", {"General options"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channel) + " " + c.className);
        // The drive is shared by the rows, so both channel and class are set each time, and before
        // the dialog is built from them.
        qd.ConnectionWindow().Record().channelType = c.channel;
        qd.State().className = c.className;
        // Starts at 1 so that the single click on the bridge page has a visible effect: rows with
        // the tab must end at 0, while the others must leave the 1 alone.
        int flag = 1;
        CdlgOptions dialog(qd, {}, &flag);
        std::vector<std::string> tabs;
        bool generalFirst = false;
        const bool bridge = c.tabs.back() == "Bridge";
        RunModal(
            dialog, bridge && c.tabs.size() == 3 ? "options_bridge.png" : "",
            [&] {
                // Both values are read before SelectTab, since moving to the Bridge tab would hide
                // the general page and spoil the check that the dialog opens on it.
                tabs = dialog.TabTexts();
                generalFirst = dialog.GeneralShown();
                if (bridge) {
                    dialog.SelectTab("Bridge");
                    dialog.Bridge()->ClickItem(IDC_BRIDGE_SDO);
                }
            },
            true);
        EXPECT_EQ(tabs, c.tabs);
        EXPECT_TRUE(generalFirst);
        // The page's choice goes back to the drive side when the dialog closes.
        EXPECT_EQ(flag, bridge ? 0 : 1);
    }
}

TEST_F(DlgOptionsTest, CustomRowsEditingAndWrite) {
    // Position already has a custom name, yet its row stays on code 0 below. This shows that the
    // edits are enabled by the selected code, not by a stored name.
    qd.Units().Custom(drive::CUnitConversion::kPosition).name = "mm";
    bool scopeShown = false;
    // The callback captures by reference and is asked at the time of the write, so the test can
    // open and close the oscilloscope while the dialog is up.
    CdlgOptions dialog(qd, [&] { return scopeShown; });
    // The hidden oscilloscope is told once, by the accepted write only.
    int unitsChanged = 0;
    dialog.SetUnitsChanged([&] { ++unitsChanged; });
    // Results are collected inside the modal callback and checked after it. Flags such as written
    // and writeShownAfter start at the value the checks refuse, so they fail if the callback
    // returns early.
    struct Seen {
        bool positionNameEnabled = true, velocityNameEnabled = false;
        bool writeShownBefore = true, writeShownAfter = false, tabEnabled = true, closeEnabled = true;
        bool refusedScope = true, stillEditingAfterScope = false;
        bool refusedMultiplier = true, stillEditingAfterMultiplier = false;
        bool written = false, browsingAfterWrite = false, tabEnabledAfterWrite = false;
        std::string topicUnits, topicGeneral;
    } seen;
    RunModal(
        dialog, "options_custom_units.png",
        [&] {
            CdlgCustomUnits* units = dialog.CustomUnits();
            // A failed ASSERT returns from the lambda only. The dialog still has to be closed and
            // the checks after RunModal still run.
            ASSERT_NE(units, nullptr);
            seen.topicGeneral = dialog.HelpTopic();
            dialog.SelectTab("Custom units");
            seen.topicUnits = dialog.HelpTopic();
            // Neither row is custom at first: the custom edits are disabled.
            seen.writeShownBefore = units->IsItemShown(IDC_UNITS_WRITE);
            // Row 1 is velocity and row 0 position, as the converter checks at the end confirm.
            // The change of selection starts the editing state: the write button appears, and the
            // tabs and Close are locked until a write succeeds.
            units->SelectCode(1, drive::CUnitConversion::kCustomCode);
            units->SelectCode(0, 0);
            // The control ids of one column are consecutive, so the first id plus the row number
            // gives the control of that row.
            seen.positionNameEnabled = units->IsItemEnabled(IDC_UNITS_NAME_FIRST + 0);
            seen.velocityNameEnabled = units->IsItemEnabled(IDC_UNITS_NAME_FIRST + 1);
            seen.writeShownAfter = units->IsItemShown(IDC_UNITS_WRITE);
            seen.tabEnabled = !dialog.TabsLocked();
            seen.closeEnabled = dialog.IsButtonEnabled(IDC_OPTIONS_CLOSE);
            units->SetItemText(IDC_UNITS_NAME_FIRST + 1, "mm/s");
            // The name and decimals are valid, which leaves the zero multiplier as the only reason
            // for the second refusal.
            units->SetItemText(IDC_UNITS_MULTIPLIER_FIRST + 1, "0");
            units->SetItemText(IDC_UNITS_DECIMALS_FIRST + 1, "2");
            // The oscilloscope is up: nothing changes and the page keeps editing.
            scopeShown = true;
            // Two things stand against this write, the open oscilloscope and the zero multiplier.
            // The first prompt is about the oscilloscope, so that check comes before the fields
            // are parsed.
            seen.refusedScope = !units->Write();
            seen.stillEditingAfterScope = units->Editing();
            scopeShown = false;
            seen.refusedMultiplier = !units->Write();
            seen.stillEditingAfterMultiplier = units->Editing();
            // Only the multiplier is corrected. The write then succeeds with the name and decimals
            // typed earlier, so the refused attempts must have left the fields as they were.
            units->SetItemText(IDC_UNITS_MULTIPLIER_FIRST + 1, "2.5");
            seen.written = units->Write();
            seen.browsingAfterWrite = !units->Editing() && !units->IsItemShown(IDC_UNITS_WRITE);
            seen.tabEnabledAfterWrite = !dialog.TabsLocked() && dialog.IsButtonEnabled(IDC_OPTIONS_CLOSE);
        },
        true);
    EXPECT_FALSE(seen.writeShownBefore);
    EXPECT_FALSE(seen.positionNameEnabled);
    EXPECT_TRUE(seen.velocityNameEnabled);
    EXPECT_TRUE(seen.writeShownAfter);
    EXPECT_FALSE(seen.tabEnabled);
    EXPECT_FALSE(seen.closeEnabled);
    EXPECT_TRUE(seen.refusedScope);
    EXPECT_TRUE(seen.stillEditingAfterScope);
    EXPECT_TRUE(seen.refusedMultiplier);
    EXPECT_TRUE(seen.stillEditingAfterMultiplier);
    EXPECT_TRUE(seen.written);
    EXPECT_TRUE(seen.browsingAfterWrite);
    EXPECT_TRUE(seen.tabEnabledAfterWrite);
    // Write ran three times: refused for the oscilloscope, refused for the multiplier, then
    // accepted. Only the last one may notify.
    EXPECT_EQ(unitsChanged, 1);
    EXPECT_EQ(seen.topicGeneral, "Tunova.chm::/ID_PAR_Opzioni.html");
    EXPECT_EQ(seen.topicUnits, "Tunova.chm::/ID_SECT_Qds_Variabili.html");
    const auto asked = prompts.Asked();
    // Fatal, because the lines below index the first two prompts.
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, "Please close the Oscilloscope and retry");
    EXPECT_NE(asked[1].text.find("multiplier"), std::string::npos);
    // Only the accepted write reached the converter.
    const drive::CUnitConversion& units = qd.Units();
    EXPECT_EQ(units.SelectedCode(drive::CUnitConversion::kVelocity), drive::CUnitConversion::kCustomCode);
    EXPECT_EQ(units.Custom(drive::CUnitConversion::kVelocity).name, "mm/s");
    EXPECT_DOUBLE_EQ(units.Custom(drive::CUnitConversion::kVelocity).factor, 2.5);
    EXPECT_EQ(units.Custom(drive::CUnitConversion::kVelocity).decimals, 2);
    EXPECT_EQ(units.SelectedLabel(drive::CUnitConversion::kVelocity), "mm/s");
}

// Issue: the page panel lay over the row of buttons, so Close and Help never got a click. The
// mouse at the middle of each button must find the button itself.
TEST_F(DlgOptionsTest, CloseAndHelpAreWhereTheMouseReachesThem) {
    // The two classes cover both forms of the general page, the full one for a servo and the
    // reduced one for a supply, since either could overlap the buttons.
    for (const char* className : {"servo", "supply"}) {
        SCOPED_TRACE(className);
        qd.State().className = className;
        CdlgOptions dialog(qd);
        std::map<int, bool> reached;
        RunModal(dialog, std::string("options_general_") + className + ".png", [&] {
            for (int id : {IDC_OPTIONS_HELP, IDC_OPTIONS_CLOSE}) {
                wxWindow* button = nullptr;
                // Matches on type as well as id, so that another kind of child window with the
                // same id is not mistaken for the button.
                for (wxWindow* child : dialog.Wx()->GetChildren())
                    if (child->GetId() == id && dynamic_cast<wxButton*>(child)) button = child;
                ASSERT_NE(button, nullptr) << id;
                // wxFindWindowAtPoint works in screen coordinates, so the rectangle must be the
                // screen one. A button at x 100 and 80 wide is probed at x 140.
                const wxRect rect = button->GetScreenRect();
                const wxPoint middle(rect.x + rect.width / 2, rect.y + rect.height / 2);
                // The lookup returns the window that lies at that point, so a panel covering the
                // button would be found instead and the comparison would be false. It has to run
                // while the dialog is on screen.
                reached[id] = wxFindWindowAtPoint(middle) == button;
            }
        });
        // Indexing the map adds false for a missing id, so a button that was never probed fails
        // here too.
        EXPECT_TRUE(reached[IDC_OPTIONS_HELP]);
        EXPECT_TRUE(reached[IDC_OPTIONS_CLOSE]);
    }
}

TEST_F(DlgOptionsTest, GeneralPageShowsTheSettingsAndWritesThemBack) {
    drive::CDriveSettings settings;
    settings.ProgramAskSavePermanentMemory = false;  // "don't ask" checked
    settings.ParamSavePermanentMemory = false;
    settings.DontDisplayConnect = 1;
    settings.ExportCvsDecimalSymbol = "x";  // none of the three: no radio checked
    int saves = 0;
    // The choices hold a pointer to the settings, so the settings must outlive the dialog. The
    // callback stands for the save to storage, and returning true reports success.
    ProgramChoices choices{&settings, [&](std::string*) {
                               ++saves;
                               return true;
                           }};
    CdlgOptions dialog(qd, {}, nullptr, choices);
    struct Seen {
        // -1 means never read, which keeps it apart from 0 for unchecked and 1 for checked.
        int askProgram = -1, saveParams = -1, dontSaveParams = -1, connect = -1, comma = -1, stop = -1,
            pc = -1;
        bool writeHidden = false, writeShown = false, locked = false, unlocked = false, closeBack = false;
    } seen;
    RunModal(
        dialog, "options_general_edit.png",
        [&] {
            // The dialog hands out the page by a more general type. The cast succeeds because
            // SetUp registered the factory that makes this page.
            auto* page = dynamic_cast<CdlgGeneralChoices*>(dialog.General());
            ASSERT_NE(page, nullptr);
            ASSERT_FALSE(page->Reduced());
            // This box is the inverse of its setting: a stored false for asking appears as a
            // checked "don't ask".
            seen.askProgram = page->IsItemChecked(IDC_CHOICE_ASK_SAVE_PROGRAM);
            // One boolean drives a pair of radios, so the stored false must show as 0 here and 1
            // on its opposite.
            seen.saveParams = page->IsItemChecked(IDC_CHOICE_SAVE_PARAMS);
            seen.dontSaveParams = page->IsItemChecked(IDC_CHOICE_DONT_SAVE_PARAMS);
            seen.connect = page->IsItemChecked(IDC_CHOICE_DONT_SHOW_CONNECT);
            seen.comma = page->IsItemChecked(IDC_CHOICE_COMMA);
            seen.stop = page->IsItemChecked(IDC_CHOICE_FULL_STOP);
            seen.pc = page->IsItemChecked(IDC_CHOICE_PC_DEFAULT);
            seen.writeHidden = !page->IsItemShown(IDC_CHOICE_WRITE);
            // Any edit will do to enter the editing state. It brings up Write and Cancel and locks
            // the tabs and Close, and the successful write below releases them.
            page->ClickItem(IDC_CHOICE_DONT_SHOW_PERMANENT);
            seen.writeShown = page->IsItemShown(IDC_CHOICE_WRITE) && page->IsItemShown(IDC_CHOICE_CANCEL);
            seen.locked = dialog.TabsLocked() && !dialog.IsButtonEnabled(IDC_OPTIONS_CLOSE);
            page->ClickItem(IDC_CHOICE_WRITE);
            seen.unlocked = !dialog.TabsLocked() && !page->IsItemShown(IDC_CHOICE_WRITE);
            seen.closeBack = dialog.IsButtonEnabled(IDC_OPTIONS_CLOSE);
        },
        true);
    EXPECT_EQ(seen.askProgram, 1);
    EXPECT_EQ(seen.saveParams, 0);
    EXPECT_EQ(seen.dontSaveParams, 1);
    EXPECT_EQ(seen.connect, 1);
    // Three unchecked radios add up to 0. Values never read would give -3 and fail as well.
    EXPECT_EQ(seen.comma + seen.stop + seen.pc, 0);
    EXPECT_TRUE(seen.writeHidden);
    EXPECT_TRUE(seen.writeShown);
    EXPECT_TRUE(seen.locked);
    EXPECT_TRUE(seen.unlocked);
    EXPECT_TRUE(seen.closeBack);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(settings.DontDisplayPermanent, 1);
    // Untouched by the click, this must survive the trip through the inverted checkbox and back.
    EXPECT_FALSE(settings.ProgramAskSavePermanentMemory);
    EXPECT_EQ(settings.ExportCvsDecimalSymbol, "?");  // written without a choice
}

TEST_F(DlgOptionsTest, ReducedGeneralPageLeavesWhatItDoesNotShow) {
    qd.State().className = "supply";
    drive::CDriveSettings settings;
    // Set to a value that would be lost if the write treated a control absent from the page as
    // unchecked.
    settings.DontDisplayStimulus = 1;
    settings.SafetySafePlc = false;
    settings.ExportCvsDecimalSymbol = "PC_DEFAULT";
    ProgramChoices choices{&settings, [](std::string*) { return true; }};
    CdlgOptions dialog(qd, {}, nullptr, choices);
    bool reduced = false, stimulusShown = true, cancelled = false;
    RunModal(
        dialog, "options_general_reduced.png",
        [&] {
            auto* page = dynamic_cast<CdlgGeneralChoices*>(dialog.General());
            ASSERT_NE(page, nullptr);
            reduced = page->Reduced();
            // The reduced page does not create this control at all, so the lookup gives null
            // rather than a hidden item.
            stimulusShown = page->Item(IDC_CHOICE_DONT_SHOW_STIMULUS) != nullptr;
            // Comma is chosen and then cancelled. The radio must return to the stored PC default
            // and the tabs unlock, which shows that Cancel reloads from the settings and ends
            // editing.
            page->ClickItem(IDC_CHOICE_COMMA);
            page->ClickItem(IDC_CHOICE_CANCEL);
            cancelled = page->IsItemChecked(IDC_CHOICE_PC_DEFAULT) == 1 && !dialog.TabsLocked();
            // A second edit after the cancelled one. The stored result must be the full stop, with
            // no trace of the abandoned comma.
            page->ClickItem(IDC_CHOICE_FULL_STOP);
            page->ClickItem(IDC_CHOICE_WRITE);
        },
        true);
    EXPECT_TRUE(reduced);
    EXPECT_FALSE(stimulusShown);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(settings.ExportCvsDecimalSymbol, ".");
    EXPECT_EQ(settings.DontDisplayStimulus, 1);
    EXPECT_FALSE(settings.SafetySafePlc);
}

// The decimal symbol of CSV exports, each way; and a save that fails keeps the edit (and the lock).
TEST_F(DlgOptionsTest, DecimalSymbolTableAndAFailedSave) {
    struct Case {
        const char* stored;
        int checked;  // the radio shown (0: none)
        int clicked;  // the radio then chosen (0: none)
        const char* written;
    };
    const Case cases[] = {
        {",", IDC_CHOICE_COMMA, IDC_CHOICE_FULL_STOP, "."},
        {".", IDC_CHOICE_FULL_STOP, IDC_CHOICE_PC_DEFAULT, "PC_DEFAULT"},
        {"PC_DEFAULT", IDC_CHOICE_PC_DEFAULT, IDC_CHOICE_COMMA, ","},
        {";", 0, 0, "?"},
        {"?", 0, IDC_CHOICE_COMMA, ","},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        drive::CDriveSettings settings;
        settings.ExportCvsDecimalSymbol = c.stored;
        // Captured by reference, so one dialog sees a failing save first and a working one after
        // the flag is cleared.
        bool fail = true;
        ProgramChoices choices{&settings, [&](std::string* error) {
                                   if (fail) *error = "The disk is full";
                                   return !fail;
                               }};
        CdlgOptions dialog(qd, {}, nullptr, choices);
        std::map<int, int> shown;
        bool stillEditing = false, done = false;
        // The prompts are shared by all rows, so they are emptied here for the count of one below
        // to hold per row.
        prompts.Clear();
        RunModal(
            dialog, "options_decimal_symbol.png",
            [&] {
                auto* page = dynamic_cast<CdlgGeneralChoices*>(dialog.General());
                ASSERT_NE(page, nullptr);
                for (int id : {IDC_CHOICE_COMMA, IDC_CHOICE_FULL_STOP, IDC_CHOICE_PC_DEFAULT})
                    shown[id] = page->IsItemChecked(id);
                // Write is offered only while editing, so the row without a radio to choose clicks
                // an unrelated box instead. That leaves the symbol unchosen, and the stored ";"
                // ends up as "?".
                page->ClickItem(c.clicked != 0 ? c.clicked : IDC_CHOICE_DONT_SHOW_CONNECT);
                page->ClickItem(IDC_CHOICE_WRITE);
                stillEditing = page->IsItemShown(IDC_CHOICE_WRITE) && dialog.TabsLocked() &&
                               !dialog.IsButtonEnabled(IDC_OPTIONS_CLOSE);
                // The second write follows without another click, so it can succeed only if the
                // failed one kept the user's choice on the page.
                fail = false;
                page->ClickItem(IDC_CHOICE_WRITE);
                done = !page->IsItemShown(IDC_CHOICE_WRITE) && !dialog.TabsLocked();
            },
            true);
        // For a stored "," only the comma radio reads 1. Rows with 0 match no id, so all three
        // must read 0.
        for (int id : {IDC_CHOICE_COMMA, IDC_CHOICE_FULL_STOP, IDC_CHOICE_PC_DEFAULT})
            EXPECT_EQ(shown[id], id == c.checked ? 1 : 0) << id;
        EXPECT_TRUE(stillEditing);
        // Exactly one prompt: the failed save shows the callback's message, and the successful one
        // asks nothing.
        ASSERT_EQ(prompts.AskedCount(), 1u);
        EXPECT_EQ(prompts.Asked()[0].text, "The disk is full");
        EXPECT_TRUE(done);
        EXPECT_EQ(settings.ExportCvsDecimalSymbol, c.written);
    }
}

}  // namespace
