// The options dialog's "General options" pages: which parts a drive offers, and every setting shown
// from the program's settings and written back, on the full page and on the reduced one.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "config/DlgGeneralChoices.h"
#include "drive/DriveSettings.h"
#include "drive/Qd.h"
#include "drive/ui/DriveSheet.h"
#include "tests/support/ModalRunner.h"
#include "tests/support/PromptScope.h"

using namespace config;

namespace {

TEST(GeneralChoices, AvailabilityByRuntimeFlagsAndTheSafeStateCommand) {
    struct Row {
        bool programmable, plcProgram, systemManagerCell, safeStateCommand;
        bool compiler, safety;
    };
    const Row rows[] = {
        {true, true, true, true, true, true},     {true, true, true, false, true, false},
        {true, true, false, true, true, false},   {true, false, true, true, false, true},
        {false, true, true, true, false, false},  {false, false, true, true, false, false},
        {true, false, false, true, false, false}, {false, false, false, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message()
                     << r.programmable << r.plcProgram << r.systemManagerCell << r.safeStateCommand);
        const ChoicesAvailability a =
            GeneralChoicesAvailability(r.programmable, r.plcProgram, r.systemManagerCell, r.safeStateCommand);
        EXPECT_EQ(a.compiler, r.compiler);
        EXPECT_EQ(a.safety, r.safety);
    }
}

// One setting and the control that shows it.
struct Setting {
    const char* name;
    int id;         // a check box, or the first radio of a pair
    int other;      // the pair's second radio (0: a check box)
    bool inverted;  // the box says "don't ask" of a setting that says "ask"
    bool reduced;   // on the reduced page too
    std::function<bool(const drive::CDriveSettings&)> get;
    std::function<void(drive::CDriveSettings&, bool)> set;
};

#define FLAG(field)                                              \
    [](const drive::CDriveSettings& s) { return s.field != 0; }, \
        [](drive::CDriveSettings& s, bool v) { s.field = v; }

const Setting kSettings[] = {
    {"ProgramAskSavePermanentMemory", IDC_CHOICE_ASK_SAVE_PROGRAM, 0, true, false,
     FLAG(ProgramAskSavePermanentMemory)},
    {"ProgramSavePermanentMemory", IDC_CHOICE_SAVE_PROGRAM, IDC_CHOICE_DONT_SAVE_PROGRAM, false, false,
     FLAG(ProgramSavePermanentMemory)},
    {"ParamAskSavePermanentMemory", IDC_CHOICE_ASK_SAVE_PARAMS, 0, true, true,
     FLAG(ParamAskSavePermanentMemory)},
    {"ParamSavePermanentMemory", IDC_CHOICE_SAVE_PARAMS, IDC_CHOICE_DONT_SAVE_PARAMS, false, true,
     FLAG(ParamSavePermanentMemory)},
    {"ParamButtonDontAskConfirmSaveAllParam", IDC_CHOICE_DONT_CONFIRM_SAVE_ALL, 0, false, true,
     FLAG(ParamButtonDontAskConfirmSaveAllParam)},
    {"DontDisplayConnect", IDC_CHOICE_DONT_SHOW_CONNECT, 0, false, true, FLAG(DontDisplayConnect)},
    {"DontDisplayPermanent", IDC_CHOICE_DONT_SHOW_PERMANENT, 0, false, true, FLAG(DontDisplayPermanent)},
    {"DontDisplayStimulus", IDC_CHOICE_DONT_SHOW_STIMULUS, 0, false, false, FLAG(DontDisplayStimulus)},
    {"DontDisplayAutotune", IDC_CHOICE_DONT_SHOW_AUTOTUNE, 0, false, false, FLAG(DontDisplayAutotune)},
    {"DontDisplayFwParameters", IDC_CHOICE_DONT_SHOW_FW_PARAMS, 0, false, true,
     FLAG(DontDisplayFwParameters)},
    {"DontAskLargeFonts", IDC_CHOICE_DONT_ASK_LARGE_FONTS, 0, false, true, FLAG(DontAskLargeFonts)},
    {"DontAskScreenLess", IDC_CHOICE_DONT_ASK_SCREEN, 0, false, true, FLAG(DontAskScreenLess)},
    {"DontAskSafety", IDC_CHOICE_DONT_ASK_SAFETY, 0, false, false, FLAG(DontAskSafety)},
    {"SafetySafePlc", IDC_CHOICE_SAFETY, IDC_CHOICE_NO_SAFETY, false, false, FLAG(SafetySafePlc)},
};

#undef FLAG

class GeneralChoicesPage : public ::testing::TestWithParam<bool> {
  protected:
    platformtest::PromptScope prompts;
    drive::CQd qd{0};
    drive::CDriveSettings settings;
    int saves = 0;
};

// Each setting both ways: shown as the table says, the control changed, written back flipped; the
// reduced page leaves the settings it does not show as they are.
TEST_P(GeneralChoicesPage, EverySettingLoadedAndStored) {
    const bool reduced = GetParam();
    ProgramChoices choices{&settings, [this](std::string*) {
                               ++saves;
                               return true;
                           }};
    std::unique_ptr<platform::ui::PropertyPage> made = MakeGeneralChoicesPage(qd, choices, reduced, {});
    auto* page = dynamic_cast<CdlgGeneralChoices*>(made.get());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Reduced(), reduced);
    EXPECT_EQ(dynamic_cast<CdlgChoicesZimba*>(made.get()) != nullptr, reduced);
    drive::ui::DriveSheet sheet("Options", {{2, "Close", true, true}});
    sheet.AddPage(page);
    windowtest::ModalOptions options;
    options.picture = std::filesystem::path(TUNOVA_BINARY_DIR) / "artifacts" / "config" /
                      (reduced ? "options_general_reduced_page.png" : "options_general_page.png");
    windowtest::RunModal(sheet, options, [&] {
        if (!reduced) {
            // A drive without a program: the compiler's choices greyed, no safety block.
            EXPECT_FALSE(page->IsItemEnabled(IDC_CHOICE_ASK_SAVE_PROGRAM));
            EXPECT_FALSE(page->IsItemEnabled(IDC_CHOICE_DONT_SHOW_FILE_VERSION));
            EXPECT_FALSE(page->IsItemShown(IDC_CHOICE_SAFETY_GROUP));
            EXPECT_FALSE(page->IsItemShown(IDC_CHOICE_DONT_ASK_SAFETY));
            EXPECT_TRUE(page->IsItemEnabled(IDC_CHOICE_ASK_SAVE_PARAMS));
        }
        for (const Setting& s : kSettings) {
            SCOPED_TRACE(s.name);
            const bool shown = !reduced || s.reduced;
            ASSERT_EQ(page->Item(s.id) != nullptr, shown);
            for (const bool value : {false, true}) {
                SCOPED_TRACE(value);
                s.set(settings, value);
                page->Load();
                if (!shown) {
                    ASSERT_TRUE(page->Write());
                    EXPECT_EQ(s.get(settings), value) << "a setting the page does not show stays";
                    continue;
                }
                const bool first = value != s.inverted;
                EXPECT_EQ(page->IsItemChecked(s.id), first ? 1 : 0);
                if (s.other != 0) {
                    EXPECT_EQ(page->IsItemChecked(s.other), first ? 0 : 1);
                }
                // The user's change: the box toggled, or the pair's other radio chosen (set by
                // hand where the drive greys it: without a program the compiler's choices).
                const int target = s.other == 0 || !first ? s.id : s.other;
                if (page->IsItemEnabled(target)) {
                    ASSERT_TRUE(page->ClickItem(target));
                    EXPECT_TRUE(page->Editing());
                } else {
                    page->CheckItem(target, s.other != 0 || !first ? 1 : 0);
                }
                ASSERT_TRUE(page->Write());
                EXPECT_FALSE(page->Editing());
                EXPECT_EQ(s.get(settings), !value);
            }
        }
    });
    EXPECT_EQ(saves, 2 * 14);
}

INSTANTIATE_TEST_SUITE_P(Pages, GeneralChoicesPage, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Reduced" : "Full"); });

}  // namespace
