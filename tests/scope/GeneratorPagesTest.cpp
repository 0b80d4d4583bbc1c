// The two function generator pages in the oscilloscope sheet against the simulated drive: the
// system-manager page's commands, its grid's forms and refusals, a start and its stop; the CiA 402
// page's profile velocity move and its stop, its profile fields on the drive's values and written
// by the sheet, a start that loads its function's preset, and its status line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <wx/combobox.h>
#include <wx/textctrl.h>

#include "controls/GridCtrl.h"
#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "foundation/MessageIds.h"
#include "platform/Prompt.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "scope/OscPanes.h"
#include "scope/OscSheet.h"
#include "scope/OscStimulusPage.h"
#include "scope/OscStimulusSmPage.h"
#include "scope/OscTrigger.h"
#include "tests/support/BindingTable.h"
#include "tests/support/DescriptionVariant.h"
#include "tests/support/DriveWindowFixture.h"

using namespace scope;

namespace {

std::filesystem::path Cia402Description() {
    return windowtest::DescriptionVariant(
        drivetest::SimDescription(), "1237_2_3_1.xml",
        {{"sw=\"1234\"", "sw=\"1237\""},
         {"name=\"SystemManagerCommand\"", "name=\"SystemManagerCommandGone\""}});
}

// The CiA 402 drive with a preset for the profile position moves, and of the description group
// whose page shows the mode of operation.
std::filesystem::path Cia402PresetDescription() {
    return windowtest::DescriptionVariant(
        drivetest::SimDescription(), "1238_2_3_1.xml",
        {{"sw=\"1234\"", "sw=\"1238\""},
         {"<Type group=\"1\"", "<Type group=\"4\""},
         {"name=\"SystemManagerCommand\"", "name=\"SystemManagerCommandGone\""},
         {"<STIMULUS>",
          "<STIMULUS><PRESET Name=\"Profile position\"><FUNCTION ApplyTo=\"50\"/>"
          "<PROFILE Acceleration=\"20000\" Deceleration=\"30000\" Velocity=\"6000\" Position=\"7000\" "
          "VelocityProfileType=\"S-curve\" Repetetive=\"0\" MovementType=\"Absolute\"/></PRESET>"}});
}

void Pick(platform::ui::ControlHost& page, int id, const std::string& title) {
    auto* combo = page.ItemAs<wxComboBox>(id);
    ASSERT_NE(combo, nullptr);
    const int index = combo->FindString(wxString::FromUTF8(title), true);
    ASSERT_GE(index, 0) << title;
    windowtest::UserPicks(page, id, index);
    platform::ui::ProcessPending();
}

class GeneratorPages : public windowtest::DriveWindowFixture {
  protected:
    explicit GeneratorPages(const std::filesystem::path& description = drivetest::SimDescription())
        : DriveWindowFixture("scope", description) {}
    void TearDown() override {
        sheet.reset();
        platform::ui::ProcessPending();
        DriveWindowFixture::TearDown();
    }
    template <class Page>
    Page* Open() {
        RegisterFunctionGeneratorPages();
        sheet = std::make_unique<CPS_Osc>(Qd(), true);
        if (!sheet->Open(CPS_Osc::kPageTuning, true)) return nullptr;
        if (!platform::ui::RunUntil([&] { return sheet->CompanionsShown(); }, 10000)) return nullptr;
        for (int i = 0; i < sheet->GetPageCount(); ++i)
            if (auto* page = dynamic_cast<Page*>(sheet->GetPage(i))) {
                sheet->SetActivePage(i);
                platform::ui::ProcessPending();
                return page;
            }
        return nullptr;
    }
    std::vector<int64_t> ValuesOf(const std::string& name, size_t from) {
        std::vector<int64_t> out;
        const auto all = Model().Writes();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].name == name) out.push_back(all[i].value.value_or(-1));
        return out;
    }
    std::string Asked() {
        std::string all;
        for (const auto& a : Prompts().Asked()) {
            all += a.caption + ": " + a.text + "\n";
            for (const std::string& arg : a.args) all += "  " + arg + "\n";
        }
        return all;
    }
    void SavePicture(const std::string& name) {
        std::filesystem::create_directories(Picture(""));
        platform::ui::ProcessPending();
        platform::ui::SaveWindowPicture(sheet->Wx(), Picture(name));
    }
    std::unique_ptr<CPS_Osc> sheet;
};

TEST_F(GeneratorPages, TheSystemManagerPageOffersItsCommandAndKeepsItsGridsForms) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto* page = Open<CPP_OscStimulusSM>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetItemText(IDC_SM_COMMAND), "Function generator");
    EXPECT_EQ(page->GetItemText(IDC_SM_REFERENCE), "Profile position");
    controls::CGridCtrl* grid = page->Grid();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->GetRowCount(), 3);
    EXPECT_EQ(grid->GetItemText(0, 0), "Distance");
    EXPECT_EQ(grid->GetItemText(0, 1), "10000");  // one revolution in counts
    SavePicture("generator-sm.png");

    // The second reference: its dwell time has one decimal of its own.
    page->ItemAs<wxComboBox>(IDC_SM_REFERENCE)->SetSelection(1);
    wxCommandEvent chosen(wxEVT_COMBOBOX, IDC_SM_REFERENCE);
    chosen.SetEventObject(page->Item(IDC_SM_REFERENCE));
    page->Item(IDC_SM_REFERENCE)->GetEventHandler()->ProcessEvent(chosen);
    platform::ui::ProcessPending();
    ASSERT_EQ(grid->GetRowCount(), 3);
    EXPECT_EQ(grid->GetItemText(2, 1), "0.5");
    CStimulus::StReference& reference = *page->Stimulus().Commands()[0]->references[1];
    reference.params[2]->displayText = "abc";
    Prompts().Clear();
    const size_t before = Model().Writes().size();
    page->OnStart();
    EXPECT_NE(Asked().find("Dwell time: 'abc' is no number"), std::string::npos) << Asked();
    EXPECT_TRUE(ValuesOf("SystemManagerCommand", before).empty()) << "nothing written";
}

TEST_F(GeneratorPages, TheSystemManagerPageStartsItsReferenceAndStopsIt) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto* page = Open<CPP_OscStimulusSM>();
    ASSERT_NE(page, nullptr);
    page->Stimulus().Commands()[0]->references[0]->params[0]->displayText = "400000";
    Prompts().SetDefaultAnswer(6);
    const size_t before = Model().Writes().size();
    page->OnStart();
    ASSERT_TRUE(
        platform::ui::RunUntil([&] { return !page->WorkerRunning() && !page->StartPending(); }, 30000));
    EXPECT_EQ(ValuesOf("TestProfilePosition", before), std::vector<int64_t>{400000});
    EXPECT_EQ(ValuesOf("RefSelector", before), std::vector<int64_t>{1});
    EXPECT_EQ(static_cast<int>(Model().State()), 4);
    SavePicture("generator-sm-running.png");
    page->OnStop();
    // The stop worker clears the reference and sees the axis come to rest.
    ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->WorkerRunning(); }, 30000));
    EXPECT_EQ(ValuesOf("RefSelector", before), (std::vector<int64_t>{1, 0}));
    EXPECT_TRUE(ValuesOf("controlword", before).empty()) << "at rest: no disable";
}

// The system-manager drive whose generator command brings a capture of its own.
std::filesystem::path CommandPresetDescription() {
    return windowtest::DescriptionVariant(
        drivetest::SimDescription(), "1239_2_3_1.xml",
        {{"sw=\"1234\"", "sw=\"1239\""},
         {"<Cmd code=\"SYS_CV_TN_FUNCTION_GENERATOR\" title=\"Function generator\">",
          "<Cmd code=\"SYS_CV_TN_FUNCTION_GENERATOR\" title=\"Function generator\">"
          "<CHANNEL1 Name=\"ActualVelocity\"/><CHANNEL2 Name=\"CurrentActual\"/>"
          "<TRIGGER Mode=\"Auto\" SamplingValue=\"1\" PreTrigger=\"20\" Value=\"0\"/>"}});
}

class CommandPresetPages : public GeneratorPages {
  protected:
    CommandPresetPages() : GeneratorPages(CommandPresetDescription()) {}
};

// "Load presets": the command's values and reference back to the description's, and the
// command's capture set up on the oscilloscope page and in the trigger window.
TEST_F(CommandPresetPages, LoadPresetsPutsBackTheDefaultsAndTheCommandsCapture) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto* page = Open<CPP_OscStimulusSM>();
    ASSERT_NE(page, nullptr);
    CStimulus::StCommand& command = *page->Stimulus().Commands()[0];
    command.references[0]->params[0]->displayText = "1234";
    Pick(*page, IDC_SM_REFERENCE, "Profile velocity");
    ASSERT_EQ(command.selected, 1);
    page->ClickItem(IDC_SM_LOAD_PRESETS);
    platform::ui::ProcessPending();
    EXPECT_EQ(command.selected, 0);
    EXPECT_EQ(page->GetItemText(IDC_SM_REFERENCE), "Profile position");
    EXPECT_EQ(page->Grid()->GetItemText(0, 1), "10000");
    CPP_OscPanes& osc = sheet->Page();
    EXPECT_EQ(osc.GetItemText(CPP_OscPanes::IDC_VARIABLE + 1), "Actual velocity");
    EXPECT_EQ(osc.GetItemText(CPP_OscPanes::IDC_VARIABLE + 2), "Actual current");
    EXPECT_EQ(osc.GetItemText(CPP_OscPanes::IDC_VARIABLE + 3), "");
    EXPECT_EQ(sheet->Trigger().GetItemText(CdlgOscTrigger::IDC_MODE), "Auto");
}

// The grid shows its values in the user's units: a unit chosen while the page was away shows
// them again in the new one.
TEST_F(GeneratorPages, AUnitChosenElsewhereShowsTheGridAgainInIt) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto* page = Open<CPP_OscStimulusSM>();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->Grid()->GetItemText(0, 1), "10000");
    const int generator = sheet->GetActiveIndex();
    sheet->SetActivePage(0);
    platform::ui::ProcessPending();
    drive::CUnitConversion& units = Qd().Units();
    units.Custom(0).factor = 0.001;
    units.Custom(0).decimals = 3;
    units.SelectPositionUnit(drive::CUnitConversion::kCustomCode);
    Qd().ApplyDriveUnits();
    sheet->SetActivePage(generator);
    platform::ui::ProcessPending();
    EXPECT_EQ(page->Grid()->GetItemText(0, 1), "10.000");
}

class Cia402Pages : public GeneratorPages {
  protected:
    Cia402Pages() : GeneratorPages(Cia402Description()) {}
};

TEST_F(Cia402Pages, AProfileVelocityMoveRunsUntilStop) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto* page = Open<CPP_OscStimulus>();
    ASSERT_NE(page, nullptr);
    auto* apply = page->ItemAs<wxComboBox>(IDC_FG_APPLY_TO);
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(apply->GetCount(), 5u);
    apply->SetSelection(3);  // profile velocity
    wxCommandEvent chosen(wxEVT_COMBOBOX, IDC_FG_APPLY_TO);
    chosen.SetEventObject(apply);
    apply->GetEventHandler()->ProcessEvent(chosen);
    platform::ui::ProcessPending();
    EXPECT_EQ(page->GetItemText(IDC_FG_VELOCITY_LABEL), "Target velocity:");
    page->SetItemText(IDC_FG_ACCELERATION, "50000");
    page->SetItemText(IDC_FG_DECELERATION, "50000");
    page->SetItemText(IDC_FG_VELOCITY, "3000");
    Prompts().SetDefaultAnswer(6);
    const size_t before = Model().Writes().size();
    page->OnStart();
    ASSERT_TRUE(platform::ui::RunUntil([&] { return Model().ReadValue("TargetVelocity") == 3000; }, 20000));
    EXPECT_TRUE(page->Running());
    EXPECT_EQ(static_cast<int>(Model().State()), 4);
    SavePicture("generator-running.png");
    page->OnStop();
    ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->Running() && page->WorkersIdle(); }, 20000));
    const std::vector<int64_t> velocities = ValuesOf("TargetVelocity", before);
    ASSERT_FALSE(velocities.empty());
    EXPECT_EQ(velocities.back(), 0);
    EXPECT_EQ(Model().ReadValue("ModeOfOperationDisplay"), 3);
}

// The end of a run (its worker's notice) disables the drive when "Repetitive" is chosen, whatever
// the run was, and leaves it as it is for a single one.
TEST_F(Cia402Pages, TheEndOfARunDisablesTheDriveWhenRepetitiveIsChosen) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto* page = Open<CPP_OscStimulus>();
    ASSERT_NE(page, nullptr);
    const struct {
        int applyTo;  // index in the "Apply to" list
        int movement;
        bool disabled;
    } rows[] = {{0, IDC_FG_REPETITIVE, true},
                {0, IDC_FG_SINGLE, false},
                {4, IDC_FG_REPETITIVE, true},
                {4, IDC_FG_SINGLE, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.applyTo << " " << row.movement);
        windowtest::UserPicks(*page, IDC_FG_APPLY_TO, row.applyTo);
        page->CheckItem(IDC_FG_SINGLE, row.movement == IDC_FG_SINGLE ? 1 : 0);
        page->CheckItem(IDC_FG_REPETITIVE, row.movement == IDC_FG_REPETITIVE ? 1 : 0);
        platform::ui::ProcessPending();
        const size_t before = Model().Writes().size();
        platform::ui::SendMessage(page->Handle(), foundation::kGeneratorEndedMessage, 0, 0);
        EXPECT_EQ(ValuesOf("controlword", before),
                  row.disabled ? std::vector<int64_t>{0} : std::vector<int64_t>{});
        EXPECT_TRUE(page->IsItemEnabled(IDC_FG_START));
    }
}

// Every number the CiA 402 generator writes is checked before its start: text that is no number, a
// negative into an unsigned item, a value past the item or the drive's maximum velocity are refused
// with the field named and nothing written; what passes goes out as the field shows it.
TEST_F(Cia402Pages, EveryTypedNumberIsCheckedBeforeTheStart) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto* page = Open<CPP_OscStimulus>();
    ASSERT_NE(page, nullptr);
    auto* apply = page->ItemAs<wxComboBox>(IDC_FG_APPLY_TO);
    ASSERT_NE(apply, nullptr);
    apply->SetSelection(3);  // profile velocity
    wxCommandEvent chosen(wxEVT_COMBOBOX, IDC_FG_APPLY_TO);
    chosen.SetEventObject(apply);
    apply->GetEventHandler()->ProcessEvent(chosen);
    platform::ui::ProcessPending();
    struct Row {
        int control;
        const char* text;
        const char* written;  // the write of the start, or null: refused
        const char* told;
    };
    const Row rows[] = {
        {IDC_FG_VELOCITY, "abc", nullptr, "Velocity: \"abc\" is not a number. Nothing was written."},
        {IDC_FG_VELOCITY, "-1", "TargetVelocity -1", nullptr},
        {IDC_FG_VELOCITY, "0", "TargetVelocity 0", nullptr},
        {IDC_FG_VELOCITY, "2147483648", nullptr, "Velocity: 2147483648 is outside the limits"},
        {IDC_FG_VELOCITY, "1e12", nullptr, "Velocity: 1e12 is outside the limits"},
        {IDC_FG_ACCELERATION, "abc", nullptr, "\"abc\" is not a number. Nothing was written."},
        {IDC_FG_ACCELERATION, "-1", nullptr, "-1 is outside the limits 0 ..."},
        {IDC_FG_ACCELERATION, "2147483648", nullptr, "2147483648 is outside the limits"},
        {IDC_FG_ACCELERATION, "1e12", nullptr, "1e12 is outside the limits"},
        {IDC_FG_DECELERATION, "-1", nullptr, "-1 is outside the limits 0 ..."},
        {IDC_FG_DECELERATION, "1e12", nullptr, "1e12 is outside the limits"},
    };
    const int ids[] = {IDC_FG_ACCELERATION, IDC_FG_DECELERATION, IDC_FG_VELOCITY};
    const char* const good[] = {"50000", "50000", "3000"};
    Prompts().SetDefaultAnswer(6);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " in control " + std::to_string(row.control));
        for (size_t i = 0; i < 3; ++i) page->SetItemText(ids[i], ids[i] == row.control ? row.text : good[i]);
        platform::ui::ProcessPending();
        Prompts().Clear();
        const size_t before = Model().Writes().size();
        page->OnStart();
        if (row.told != nullptr) {
            EXPECT_NE(Asked().find(row.told), std::string::npos) << Asked();
            platform::ui::RunUntil([] { return false; }, 300);
            EXPECT_EQ(Model().Writes().size(), before) << "nothing written";
            EXPECT_FALSE(page->Running());
            continue;
        }
        ASSERT_TRUE(platform::ui::RunUntil(
            [&] {
                const auto all = Model().Writes();
                for (size_t i = before; i < all.size(); ++i)
                    if (all[i].name + " " + std::to_string(all[i].value.value_or(-999)) == row.written)
                        return true;
                return false;
            },
            20000))
            << Asked();
        page->OnStop();
        ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->Running() && page->WorkersIdle(); }, 20000));
    }
}

// Without "Load presets" the profile fields are the drive's: each shows the drive's value, the
// user's change of one is an edit of the sheet, and its Write puts it on the drive.
TEST_F(Cia402Pages, TheProfileFieldsShowTheDriveAndTheSheetWritesThem) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto* page = Open<CPP_OscStimulus>();
    ASSERT_NE(page, nullptr);
    if (page->IsItemChecked(IDC_FG_LOAD_PRESETS) == 1) page->ClickItem(IDC_FG_LOAD_PRESETS);
    Pick(*page, IDC_FG_APPLY_TO, "Profile position");
    page->SetItemText(IDC_FG_VELOCITY, "2500");
    page->CancelFromSheet();
    const size_t before = Model().Writes().size();
    windowtest::ExpectBindingTableHolds(*page, Qd(), Model(), [&] {
        EXPECT_TRUE(sheet->IsButtonShown(CPS_Osc::IDC_WRITE));
        ASSERT_TRUE(sheet->ClickButton(CPS_Osc::IDC_WRITE));
    });
    // The position moves' velocity goes with the profile.
    EXPECT_FALSE(ValuesOf("ProfileVelocity", before).empty());
    EXPECT_FALSE(sheet->IsButtonShown(CPS_Osc::IDC_WRITE));
    SavePicture("generator-profile-written.png");
}

class Cia402PresetPages : public GeneratorPages {
  protected:
    Cia402PresetPages() : GeneratorPages(Cia402PresetDescription()) {}
};

// "Load presets": the start takes the description's preset of the chosen function into the fields
// and writes those, the single move's velocity with them; the settings of the start come back
// with a new page.
TEST_F(Cia402PresetPages, TheStartTakesThePresetOfItsFunction) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto* page = Open<CPP_OscStimulus>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->IsItemChecked(IDC_FG_LOAD_PRESETS), 1) << "a fresh profile loads the presets";
    Pick(*page, IDC_FG_APPLY_TO, "Profile position");
    for (int id : {IDC_FG_ACCELERATION, IDC_FG_DECELERATION, IDC_FG_VELOCITY, IDC_FG_POSITION})
        page->SetItemText(id, "1");
    Prompts().SetDefaultAnswer(6);
    const size_t before = Model().Writes().size();
    page->OnStart();
    ASSERT_TRUE(platform::ui::RunUntil(
        [&] {
            return Model().ReadValue("statusword").value_or(0) & 0x400 &&
                   !ValuesOf("controlword", before).empty();
        },
        20000));
    const struct {
        const char* variable;
        int64_t value;
    } written[] = {{"ProfileAcceleration", 20000},
                   {"ProfileDeceleration", 30000},
                   {"ProfileMotionType", 1},
                   {"ProfileVelocity", 6000},
                   {"TargetPosition", 7000}};
    for (const auto& w : written)
        EXPECT_EQ(ValuesOf(w.variable, before), std::vector<int64_t>{w.value}) << w.variable;
    const std::vector<int64_t> words = ValuesOf("controlword", before);
    EXPECT_NE(std::find(words.begin(), words.end(), 0x3F), words.end()) << "an absolute set-point";
    EXPECT_EQ(page->IsItemChecked(IDC_FG_ABSOLUTE), 1);
    EXPECT_EQ(page->GetItemText(IDC_FG_PROFILE_TYPE), "S-curve");
    page->OnStop();
    ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->Running() && page->WorkersIdle(); }, 20000));
    EXPECT_EQ(Qd().Settings().ApplyToValue, 50);
    EXPECT_TRUE(Qd().Settings().LoadPreset);
    EXPECT_EQ(Qd().Settings().ProfilePos, 7000);
}

// The status line: the drive's autotuning state by its title, and for this description group the
// mode of operation the drive shows.
TEST_F(Cia402PresetPages, TheStatusLineNamesTheAutotuningStateAndTheMode) {
    ASSERT_TRUE(Model().Set("Autotuning_State", 2));
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto* page = Open<CPP_OscStimulus>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->IsItemShown(IDC_FG_MODE_DISPLAY));
    EXPECT_TRUE(
        platform::ui::RunUntil([&] { return page->GetItemText(IDC_FG_DRIVE_INFO) == "Tuning ended"; }, 10000))
        << page->GetItemText(IDC_FG_DRIVE_INFO);
    const std::string mode = std::to_string(Model().ReadValue("ModeOfOperationDisplay").value_or(0));
    EXPECT_TRUE(platform::ui::RunUntil([&] { return page->GetItemText(IDC_FG_MODE_DISPLAY) == mode; }, 10000))
        << page->GetItemText(IDC_FG_MODE_DISPLAY);
    SavePicture("generator-status-line.png");
}

TEST_F(Cia402Pages, ThePageOfAnotherGroupShowsNoMode) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto* page = Open<CPP_OscStimulus>();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->IsItemShown(IDC_FG_MODE_DISPLAY));
    EXPECT_FALSE(page->IsItemShown(IDC_FG_MODE_DISPLAY_LABEL));
}

// The repeated moves' distance is the typed number of increments, whatever the position unit.
TEST(RepeatedMoves, TheDistanceIsTheTypedNumberRounded) {
    const struct {
        const char* typed;
        int32_t distance;
    } cases[] = {{"2000", 2000}, {"2.5", 3}, {"-2.5", -3},
                 {"-0.4", 0},    {"abc", 0}, {"99999999999", 2147483647}};
    for (const auto& c : cases) EXPECT_EQ(RepeatedDistance(c.typed), c.distance) << c.typed;
}

}  // namespace
