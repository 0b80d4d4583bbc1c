// The two function generator pages in the oscilloscope sheet against the simulated drive: the
// system-manager page's commands, its grid's forms and refusals, a start and its stop; the CiA 402
// page's profile velocity move and its stop, its profile fields on the drive's values and written
// by the sheet, a start that loads its function's preset, and its status line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include "controls/EditColor.h"
#include "controls/GridCtrl.h"
#include "controls/StaticColor.h"
#include "drive/FunctionGenerator.h"
#include "drive/Qd.h"
#include "drive/StimulusStart.h"
#include "drive/SystemManager.h"
#include "drive/UnitConversion.h"
#include "drive/ui/DriveCall.h"
#include "engine/Main.h"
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
#include "tests/support/PromptScope.h"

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
    // The system-manager page over TCP, a move of 400000 typed, the start's question answered Yes.
    CPP_OscStimulusSM* OpenSmPage() {
        if (!Connect(windowtest::Route::Tcp)) return nullptr;
        auto* page = Open<CPP_OscStimulusSM>();
        if (page == nullptr) return nullptr;
        page->Stimulus().Commands()[0]->references[0]->params[0]->displayText = "400000";
        Prompts().SetDefaultAnswer(6);
        return page;
    }
    // Started, and the start's worker done.
    static bool Started(CPP_OscStimulusSM& page) {
        page.OnStart();
        return platform::ui::RunUntil([&] { return !page.WorkerRunning() && !page.StartPending(); }, 30000);
    }
    std::vector<int64_t> ValuesOf(const std::string& name, size_t from) {
        std::vector<int64_t> out;
        const auto all = Model().Writes();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].name == name) out.push_back(all[i].value.value_or(-1));
        return out;
    }
    // A refused start: nothing of it reached the drive (the last run's capture may still be ending).
    void ExpectNothingOfTheStart(size_t before) {
        const auto all = Model().Writes();
        for (size_t i = before; i < all.size(); ++i)
            EXPECT_TRUE(all[i].name.rfind("Trigger_", 0) == 0) << "written: " << all[i].Line();
    }
    // The start wrote "NAME VALUE" once it went.
    bool WaitForWrite(size_t before, const std::string& line) {
        return platform::ui::RunUntil(
            [&] {
                const auto all = Model().Writes();
                for (size_t i = before; i < all.size(); ++i)
                    if (all[i].name + " " + std::to_string(all[i].value.value_or(-999)) == line) return true;
                return false;
            },
            30000);
    }
    std::string Asked() { return platformtest::AskedText(Prompts()); }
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
    // The status values blue on white, as the other tuning pages', filled by the page's refresh and
    // read under their ids.
    for (int id : {IDC_SM_POSITION, IDC_SM_DRIVE_STATUS}) {
        auto* field = dynamic_cast<controls::CStaticColor*>(page->Item(id));
        ASSERT_NE(field, nullptr) << id;
        EXPECT_TRUE(field->IsShown()) << id;
        EXPECT_EQ(field->Colors().text, controls::CEditColor::kBlue) << id;
        EXPECT_EQ(field->Colors().background, 0xFFFFFFu) << id;
    }
    auto* information = dynamic_cast<controls::CEditColor*>(page->Item(IDC_SM_DRIVE_INFO));
    ASSERT_NE(information, nullptr);
    EXPECT_EQ(information->Colors().text, controls::CEditColor::kBlue);
    EXPECT_EQ(information->Colors().background, 0xFFFFFFu);
    EXPECT_TRUE(platform::ui::RunUntil(
        [&] {
            return !page->GetItemText(IDC_SM_DRIVE_STATUS).empty() &&
                   !page->GetItemText(IDC_SM_POSITION).empty();
        },
        30000))
        << page->GetItemText(IDC_SM_DRIVE_STATUS) << " / " << page->GetItemText(IDC_SM_POSITION);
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
    EXPECT_NE(Asked().find("Dwell time: \"abc\" is not a number."), std::string::npos) << Asked();
    EXPECT_TRUE(ValuesOf("SystemManagerCommand", before).empty()) << "nothing written";
}

TEST_F(GeneratorPages, TheSystemManagerPageStartsItsReferenceAndStopsIt) {
    auto* page = OpenSmPage();
    ASSERT_NE(page, nullptr);
    const size_t before = Model().Writes().size();
    ASSERT_TRUE(Started(*page));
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

// The system-manager page shows the position the drive object's status reads keep current: it
// reads nothing of its own, so that showing it adds only the sheet's shared read of "RefSelector".
TEST_F(GeneratorPages, TheSystemManagerPageShowsTheDrivesPositionWithNoReadOfItsOwn) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto* page = Open<CPP_OscStimulusSM>();
    ASSERT_NE(page, nullptr);
    // The text the page shows is the drive object's cell in the user's unit.
    const auto drives = [&] {
        const drive::CParamDw* cell = Qd().CurrentSet().FindNamed("ActualPosition");
        std::string text;
        if (cell != nullptr && cell->IsValid())
            Qd().Units().ToUserUnits(drive::CUnitConversion::kPosition, cell->Value(), &text, true);
        return text;
    };
    EXPECT_TRUE(platform::ui::RunUntil(
        [&] { return !drives().empty() && page->GetItemText(IDC_SM_POSITION) == drives(); }, 30000))
        << page->GetItemText(IDC_SM_POSITION) << " for " << drives();
    engine::CMain* engine = Qd().ConnectionWindow().Engine();
    ASSERT_NE(engine, nullptr);
    const auto groups = [&] {
        int count = 0;
        for (int id = 0; id < 1024; ++id) count += engine->GroupExists(id) ? 1 : 0;
        return count;
    };
    const int shown = groups();
    const int generator = sheet->GetActiveIndex();
    sheet->SetActivePage(0);
    platform::ui::ProcessPending();
    EXPECT_EQ(shown - groups(), 1) << "the page's own read groups";
    sheet->SetActivePage(generator);
    platform::ui::ProcessPending();
}

// Whether the drive runs a command already is read when the start runs, not taken from the last
// cycle: a command the drive runs while the page's last look saw none is not started again.
TEST_F(GeneratorPages, TheSystemManagerStartAsksTheDriveWhetherItsCommandRuns) {
    auto* page = OpenSmPage();
    ASSERT_NE(page, nullptr);
    const uint32_t command = Qd().SystemManager().LookupCommand("SYS_CV_TN_FUNCTION_GENERATOR");
    ASSERT_NE(command, 0u);
    ASSERT_EQ(Qd().SystemManager().CommandValue(), 0u);
    // The command runs on the drive, waiting for its reference; the page's last look saw none.
    ASSERT_TRUE(Model().Set("SystemManagerStatus", drive::CStimulusStart::kReadyStatus));
    ASSERT_TRUE(Model().Set("SystemManagerCommand", command));
    Qd().SystemManager().ForgetRunningCommand();
    const size_t before = Model().Writes().size();
    ASSERT_TRUE(Started(*page));
    std::string log;
    const auto all = Model().Writes();
    for (size_t i = before; i < all.size(); ++i) log += "\n  " + all[i].Line();
    const std::vector<int64_t> commands = ValuesOf("SystemManagerCommand", before);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), static_cast<int64_t>(command)), 0)
        << "the running command started again" << log;
    EXPECT_EQ(ValuesOf("RefSelector", before), std::vector<int64_t>{1}) << log;
    page->OnDisable();
    ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->WorkerRunning(); }, 30000));
    ASSERT_TRUE(Model().Set("SystemManagerCommand", 0));
}

// While a drive call holds the sheet, the status timer leaves the buttons as the call's handler
// left them; its next tick after the call applies the rules again.
TEST_F(GeneratorPages, TheSystemManagerPagesButtonsWaitWhileADriveCallHoldsTheSheet) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto* page = Open<CPP_OscStimulusSM>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(platform::ui::RunUntil([&] { return page->IsItemEnabled(IDC_SM_START); }, 30000));
    // Another page's reference starts on the drive while the call runs, and the sheet's shared
    // read sees it.
    drive::ui::DriveCall(Qd(), page->Wx()).Run([&] {
        Model().Set("RefSelector", 3);
        for (int i = 0; i < 500 && sheet->RefSelector().Value() != 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Longer than two of the page's ticks.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        return 0;
    });
    ASSERT_EQ(sheet->RefSelector().Value(), 3u);
    EXPECT_TRUE(page->IsItemEnabled(IDC_SM_START)) << "a tick changed the buttons under the call";
    EXPECT_TRUE(platform::ui::RunUntil([&] { return !page->IsItemEnabled(IDC_SM_START); }, 30000));
    ASSERT_TRUE(Model().Set("RefSelector", 0));
}

// The system-manager generator's capture is armed on the drive before its reference moves the
// axis, so that it holds the move's start; a capture the drive refuses ends the start with no
// reference, the command ended, and one message.
TEST_F(GeneratorPages, TheSystemManagerPageArmsItsCaptureBeforeItsReference) {
    struct Case {
        const char* name;
        const char* inject;
        bool referenceGoes;
    };
    const Case cases[] = {
        {"healthy", "", true},
        {"capture refused", "refuse-write=Numero_Canali", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (*c.inject != 0) {
            std::string error;
            ASSERT_TRUE(Model().ApplySwitch(c.inject, &error)) << error;
        }
        auto* page = OpenSmPage();
        ASSERT_NE(page, nullptr);
        const size_t before = Model().Writes().size();
        ASSERT_TRUE(Started(*page));
        const auto all = Model().Writes();
        std::optional<size_t> armed, reference;
        for (size_t i = before; i < all.size(); ++i) {
            const int64_t value = all[i].value.value_or(-1);
            if (!armed && all[i].name == "Trigger_Status" && (value == 1 || value == 2)) armed = i;
            if (!reference && all[i].name == "RefSelector" && value != 0) reference = i;
        }
        std::string log;
        for (size_t i = before; i < all.size(); ++i) log += "\n  " + all[i].Line();
        if (c.referenceGoes) {
            ASSERT_TRUE(armed && reference) << log;
            EXPECT_LT(*armed, *reference) << "the capture armed before the reference" << log;
            EXPECT_TRUE(Prompts().Asked().size() <= 1u) << Asked();
        } else {
            EXPECT_FALSE(reference) << "no reference without its capture" << log;
            EXPECT_FALSE(Model().State() == drivesim::cia402::kOperationEnabled) << log;
            EXPECT_TRUE(platform::ui::RunUntil(
                [&] { return Asked().find("The capture could not be started") != std::string::npos; }, 30000))
                << Asked();
        }
        page->OnDisable();
        ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->WorkerRunning(); }, 30000));
    }
}

// An edit of the tuning end while the drive is still enabled leaves what ends motion offered:
// Disable, End and the sheet's Close; Disable then disables the drive with the edit still open.
TEST_F(GeneratorPages, AnEditOfTheTuningEndLeavesDisableEndAndCloseOffered) {
    auto* page = OpenSmPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Started(*page));
    page->OnStop();
    ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->WorkerRunning(); }, 30000));
    // At rest, still enabled: the tuning end can be edited again.
    ASSERT_EQ(static_cast<int>(Model().State()), 4);
    ASSERT_TRUE(platform::ui::RunUntil([&] { return page->IsItemEnabled(IDC_SM_END_OPTION); }, 30000));
    auto* options = page->ItemAs<wxComboBox>(IDC_SM_END_OPTION);
    ASSERT_NE(options, nullptr);
    ASSERT_GE(options->GetCount(), 2u);
    Pick(*page, IDC_SM_END_OPTION, options->GetString(options->GetSelection() == 0 ? 1 : 0).utf8_string());
    ASSERT_TRUE(sheet->IsButtonShown(CPS_Osc::IDC_WRITE));
    SavePicture("generator-sm-edit-while-enabled.png");
    for (int id : {IDC_SM_DISABLE, IDC_SM_END}) EXPECT_TRUE(page->IsItemEnabled(id)) << id;
    EXPECT_TRUE(sheet->IsButtonEnabled(CPS_Osc::IDC_CLOSE));
    EXPECT_FALSE(page->IsItemEnabled(IDC_SM_START));
    const size_t before = Model().Writes().size();
    page->OnDisable();
    EXPECT_EQ(ValuesOf("controlword", before), std::vector<int64_t>{0});
    EXPECT_NE(static_cast<int>(Model().State()), 4);
    EXPECT_TRUE(sheet->IsButtonShown(CPS_Osc::IDC_WRITE)) << "the edit stays";
    ASSERT_TRUE(sheet->ClickButton(CPS_Osc::IDC_CANCEL));
}

// Every value of the system-manager generator's grid is checked before its start by the one check
// of a typed number: text that is no number, a negative into an unsigned item, a value past its
// item or the drive's maximum velocity (MaxProfileVelocity 100000) is refused with the parameter
// named and nothing written; what passes goes out as the grid shows it.
TEST_F(GeneratorPages, EveryGridValueIsCheckedBeforeTheStart) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto* page = Open<CPP_OscStimulusSM>();
    ASSERT_NE(page, nullptr);
    struct Row {
        size_t reference;
        size_t param;
        const char* text;
        const char* written;  // the start's write, or null: refused
        const char* told;
    };
    const Row rows[] = {
        {0, 0, "abc", nullptr, "Distance: \"abc\" is not a number. Nothing was written."},
        {0, 0, "-1", "TestProfilePosition -1", nullptr},
        {0, 0, "0", "TestProfilePosition 0", nullptr},
        {0, 0, "2147483648", nullptr, "Distance: 2147483648 is outside the limits"},
        {0, 0, "1e12", nullptr, "Distance: 1e12 is outside the limits"},
        {0, 1, "abc", nullptr, "Velocity: \"abc\" is not a number. Nothing was written."},
        {0, 1, "-1", nullptr, "Velocity: -1 is outside the limits"},
        {0, 1, "0", "TestProfileVelocity 0", nullptr},
        {0, 1, "100000", "TestProfileVelocity 100000", nullptr},
        {0, 1, "100001", nullptr, "Velocity: 100001 is outside the limits 0 ... 100000."},
        {0, 1, "1e12", nullptr, "Velocity: 1e12 is outside the limits"},
        {0, 2, "abc", nullptr, "Acceleration: \"abc\" is not a number."},
        {0, 2, "-1", nullptr, "Acceleration: -1 is outside the limits"},
        {0, 2, "0", "TestProfileAcceleration 0", nullptr},
        {0, 2, "1e12", nullptr, "Acceleration: 1e12 is outside the limits"},
        {1, 2, "abc", nullptr, "Dwell time: \"abc\" is not a number."},
        {1, 2, "-1", nullptr, "Dwell time: -1 is outside the limits"},
        {1, 2, "0", "TestProfileDwell 0", nullptr},
        {1, 2, "0.25", "TestProfileDwell 250", nullptr},
        {1, 2, "1e12", nullptr, "Dwell time: 1e12 is outside the limits"},
    };
    Prompts().SetDefaultAnswer(6);
    CStimulus::StCommand& command = *page->Stimulus().Commands()[0];
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " in parameter " + std::to_string(row.param) + " of reference " +
                     std::to_string(row.reference));
        command.selected = static_cast<int32_t>(row.reference);
        for (auto& reference : command.references)
            for (auto& param : reference->params) page->Stimulus().FormatValue(*param);
        command.references[row.reference]->params[row.param]->displayText = row.text;
        Prompts().Clear();
        const size_t before = Model().Writes().size();
        page->OnStart();
        if (row.told != nullptr) {
            EXPECT_NE(Asked().find(row.told), std::string::npos) << Asked();
            ExpectNothingOfTheStart(before);
            EXPECT_FALSE(page->WorkerRunning());
            continue;
        }
        ASSERT_TRUE(WaitForWrite(before, row.written)) << Asked();
        ASSERT_TRUE(
            platform::ui::RunUntil([&] { return !page->WorkerRunning() && !page->StartPending(); }, 30000));
        page->OnStop();
        ASSERT_TRUE(platform::ui::RunUntil([&] { return !page->WorkerRunning(); }, 30000));
    }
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

// The system-manager drive whose tuning end options come in descending order of their values.
std::filesystem::path ReversedEndOptionsDescription() {
    const std::string disable = "<ELEMENT Title=\"Disable the drive\" Value=\"0\"/>";
    const std::string ramp = "<ELEMENT Title=\"Stop on the deceleration ramp\" Value=\"1\"/>";
    return windowtest::DescriptionVariant(
        drivetest::SimDescription(), "1240_2_3_1.xml",
        {{"sw=\"1234\"", "sw=\"1240\""}, {disable, "<!--first-->"}, {ramp, disable}, {"<!--first-->", ramp}});
}

class ReversedEndOptionPages : public GeneratorPages {
  protected:
    ReversedEndOptionPages() : GeneratorPages(ReversedEndOptionsDescription()) {}
};

// The tuning end option is shown and written by its value, whatever the order of the list: the
// drive's 0 shows as "Disable the drive", and the ramp stop chosen writes 1.
TEST_F(ReversedEndOptionPages, TheTuningEndOptionIsShownAndWrittenByItsValue) {
    ASSERT_TRUE(Model().Set("TuningEndOption", 0));
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto* page = Open<CPP_OscStimulusSM>();
    ASSERT_NE(page, nullptr);
    auto* options = page->ItemAs<wxComboBox>(IDC_SM_END_OPTION);
    ASSERT_NE(options, nullptr);
    ASSERT_EQ(options->GetCount(), 2u);
    EXPECT_EQ(options->GetString(0).utf8_string(), "Stop on the deceleration ramp");
    EXPECT_TRUE(platform::ui::RunUntil(
        [&] { return page->GetItemText(IDC_SM_END_OPTION) == "Disable the drive"; }, 30000))
        << page->GetItemText(IDC_SM_END_OPTION);
    Pick(*page, IDC_SM_END_OPTION, "Stop on the deceleration ramp");
    ASSERT_TRUE(sheet->IsButtonShown(CPS_Osc::IDC_WRITE));
    const size_t before = Model().Writes().size();
    ASSERT_TRUE(sheet->ClickButton(CPS_Osc::IDC_WRITE));
    EXPECT_EQ(ValuesOf("TuningEndOption", before), std::vector<int64_t>{1}) << Asked();
    EXPECT_EQ(page->GetItemText(IDC_SM_END_OPTION), "Stop on the deceleration ramp");
    // The write is followed by the motion loops' factory tuning, and the page says so.
    EXPECT_EQ(ValuesOf("SystemManagerCommand", before).front(), 1007);
    EXPECT_EQ(page->GetItemText(IDC_SM_DRIVE_INFO),
              "Tuning end written; the drive set the motion loops to their factory tuning.");
}

// A drive whose description holds no function generator command (the integrated drive): nothing
// to select and nothing to start, and the page says why.
class IntegratedDrivePages : public GeneratorPages {
  protected:
    IntegratedDrivePages() : GeneratorPages(drivetest::IntegratedMotorDescription()) {}
};

TEST_F(IntegratedDrivePages, TheGeneratorWithoutACommandSaysWhyAndOffersNoStart) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto* page = Open<CPP_OscStimulusSM>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ItemAs<wxComboBox>(IDC_SM_COMMAND)->GetCount(), 0u);
    EXPECT_TRUE(platform::ui::RunUntil(
        [&] {
            return page->GetItemText(IDC_SM_DRIVE_INFO) ==
                       "The drive's description holds no function generator command." &&
                   !page->IsItemEnabled(IDC_SM_START);
        },
        10000))
        << page->GetItemText(IDC_SM_DRIVE_INFO);
    EXPECT_FALSE(page->IsItemEnabled(IDC_SM_LOAD_PRESETS));
    // What ends motion stays offered.
    EXPECT_TRUE(page->IsItemEnabled(IDC_SM_DISABLE));
    EXPECT_TRUE(page->IsItemEnabled(IDC_SM_END));
    SavePicture("generator-sm-integrated.png");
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

// The CiA 402 drive whose "Apply to" list has no velocity generator (code 10) but a "none" entry.
std::filesystem::path Cia402WithoutVelocityGeneratorDescription() {
    return windowtest::DescriptionVariant(
        drivetest::SimDescription(), "1241_2_3_1.xml",
        {{"sw=\"1234\"", "sw=\"1241\""},
         {"name=\"SystemManagerCommand\"", "name=\"SystemManagerCommandGone\""},
         {"<ELEMENT Title=\"Function generator on velocity\" Value=\"10\"/>",
          "<ELEMENT Title=\"none\" Value=\"0\"/>"}});
}

class Cia402WithoutVelocityGeneratorPages : public GeneratorPages {
  protected:
    Cia402WithoutVelocityGeneratorPages() : GeneratorPages(Cia402WithoutVelocityGeneratorDescription()) {}
};

// The motion tuning's hand-over asks for the velocity generator: a drive without one gets "none"
// chosen, never the entry that happened to be chosen before.
TEST_F(Cia402WithoutVelocityGeneratorPages, TheHandOverChoosesNoneWhenTheDriveHasNoVelocityGenerator) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto* page = Open<CPP_OscStimulus>();
    ASSERT_NE(page, nullptr);
    Pick(*page, IDC_FG_APPLY_TO, "Profile velocity");
    page->PresetApplyTo(drive::kApplyVelocity);
    platform::ui::ProcessPending();
    EXPECT_EQ(page->IsItemChecked(IDC_FG_LOAD_PRESETS), 1);
    EXPECT_EQ(page->GetItemText(IDC_FG_APPLY_TO), "none");
}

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

// The main window's Drive disable while a start runs ends it there: nothing more of the start
// reaches the drive (no mode change, no profile, no enable), the drive stays disabled and the page
// goes back to idle, saying why. The disable comes as the start asks to disable the drive for its
// mode change: the user's click arrives on the window while the start's drive call runs.
TEST_F(Cia402Pages, ADriveDisableDuringTheStartEndsIt) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto* page = Open<CPP_OscStimulus>();
    ASSERT_NE(page, nullptr);
    Pick(*page, IDC_FG_APPLY_TO, "Profile velocity");
    page->SetItemText(IDC_FG_ACCELERATION, "50000");
    page->SetItemText(IDC_FG_DECELERATION, "50000");
    page->SetItemText(IDC_FG_VELOCITY, "3000");
    ASSERT_EQ(drive::ui::DriveCall(Qd(), nullptr).Run([&] {
        if (Qd().WriteCell("ModeOfOperation", 1) != 0) return -1;
        return Qd().EnableDrive();
    }),
              0);
    ASSERT_TRUE(platform::ui::RunUntil([&] { return static_cast<int>(Model().State()) == 4; }, 30000));
    struct DisableOnQuestion : platform::ScriptedPrompts {
        drive::CQd* qd = nullptr;
        std::atomic<bool> clicked{false};
        int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
            if (text.find("momentarily disabled") != std::string::npos && !clicked.exchange(true)) {
                // Drive disable of the main window: every gate closed first, then the disable.
                qd->CloseMotionGatesForDisable();
                wxTheApp->CallAfter([this] {
                    drive::ui::DriveCall(*qd, nullptr).Run([this] { return qd->DisableDrive(); });
                });
            }
            return ScriptedPrompts::MessageBox(text, caption, flags);
        }
    } prompts;
    prompts.qd = &Qd();
    prompts.SetDefaultAnswer(6);
    platform::SetPromptService(&prompts);
    const size_t before = Model().Writes().size();
    page->OnStart();
    const bool ended = platform::ui::RunUntil(
        [&] { return prompts.clicked && !page->Running() && static_cast<int>(Model().State()) != 4; }, 30000);
    platform::SetPromptService(&Prompts());
    ASSERT_TRUE(ended);
    ASSERT_TRUE(platform::ui::RunUntil(
        [&] {
            return page->GetItemText(IDC_FG_DRIVE_INFO) ==
                   "The start was cut before it was through: the drive was disabled.";
        },
        30000))
        << page->GetItemText(IDC_FG_DRIVE_INFO);
    // What moves the motor (the capture's set-up aside, which the start arms first).
    const std::set<std::string> motion = {"ModeOfOperation",   "ProfileAcceleration", "ProfileDeceleration",
                                          "ProfileMotionType", "TargetVelocity",      "controlword"};
    std::string after;
    const auto all = Model().Writes();
    for (size_t i = before; i < all.size(); ++i)
        if (motion.count(all[i].name) != 0)
            after += all[i].name + " " + std::to_string(all[i].value.value_or(-1)) + "\n";
    EXPECT_EQ(after, "controlword 0\n") << "only the disable";
    EXPECT_EQ(Model().ReadValue("ModeOfOperationDisplay"), 1);
    EXPECT_TRUE(page->IsItemEnabled(IDC_FG_START));
    EXPECT_FALSE(Qd().MotionGates().AnyOpen());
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
// negative into an unsigned item, a value past the item, the drive's maximum velocity or the page's
// own limits are refused with the field named and nothing written; what passes goes out as the
// field shows it. Repeated moves go the typed number of increments and wait an hour at most.
TEST_F(Cia402Pages, EveryTypedNumberIsCheckedBeforeTheStart) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto* page = Open<CPP_OscStimulus>();
    ASSERT_NE(page, nullptr);
    struct Row {
        const char* applyTo;
        const char* reference;  // the function generator's reference, or null
        bool repetitive;
        int control;
        const char* text;
        const char* written;  // the write of the start, or null: refused
        const char* told;
    };
    const char* const velocity = "Profile velocity";
    const char* const position = "Profile position";
    const char* const generator = "Function generator on velocity";
    const Row rows[] = {
        {velocity, nullptr, false, IDC_FG_VELOCITY, "abc", nullptr,
         "Velocity: \"abc\" is not a number. Nothing was written."},
        {velocity, nullptr, false, IDC_FG_VELOCITY, "-1", "TargetVelocity -1", nullptr},
        {velocity, nullptr, false, IDC_FG_VELOCITY, "0", "TargetVelocity 0", nullptr},
        {velocity, nullptr, false, IDC_FG_VELOCITY, "2147483648", nullptr,
         "Velocity: 2147483648 is outside the limits"},
        {velocity, nullptr, false, IDC_FG_VELOCITY, "1e12", nullptr, "Velocity: 1e12 is outside the limits"},
        {velocity, nullptr, false, IDC_FG_ACCELERATION, "abc", nullptr,
         "\"abc\" is not a number. Nothing was written."},
        {velocity, nullptr, false, IDC_FG_ACCELERATION, "-1", nullptr, "-1 is outside the limits 0 ..."},
        {velocity, nullptr, false, IDC_FG_ACCELERATION, "0", "ProfileAcceleration 0", nullptr},
        {velocity, nullptr, false, IDC_FG_ACCELERATION, "2147483648", nullptr,
         "2147483648 is outside the limits"},
        {velocity, nullptr, false, IDC_FG_ACCELERATION, "1e12", nullptr, "1e12 is outside the limits"},
        {velocity, nullptr, false, IDC_FG_DECELERATION, "abc", nullptr, "\"abc\" is not a number."},
        {velocity, nullptr, false, IDC_FG_DECELERATION, "-1", nullptr, "-1 is outside the limits 0 ..."},
        {velocity, nullptr, false, IDC_FG_DECELERATION, "0", "ProfileDeceleration 0", nullptr},
        {velocity, nullptr, false, IDC_FG_DECELERATION, "1e12", nullptr, "1e12 is outside the limits"},
        {position, nullptr, false, IDC_FG_POSITION, "abc", nullptr,
         "Target position: \"abc\" is not a number."},
        {position, nullptr, false, IDC_FG_POSITION, "-1", "TargetPosition -1", nullptr},
        {position, nullptr, false, IDC_FG_POSITION, "0", "TargetPosition 0", nullptr},
        {position, nullptr, false, IDC_FG_POSITION, "2147483648", nullptr,
         "Target position: 2147483648 is outside the limits"},
        {position, nullptr, false, IDC_FG_POSITION, "1e12", nullptr,
         "Target position: 1e12 is outside the limits"},
        {position, nullptr, true, IDC_FG_POSITION, "-1", "TargetPosition -1", nullptr},
        {position, nullptr, true, IDC_FG_POSITION, "2.5", "TargetPosition 3", nullptr},
        {position, nullptr, true, IDC_FG_POSITION, "2147483648", nullptr,
         "Target position: 2147483648 is outside the limits"},
        {position, nullptr, true, IDC_FG_POSITION, "1e12", nullptr,
         "Target position: 1e12 is outside the limits"},
        {position, nullptr, true, IDC_FG_DELAY, "abc", nullptr, "Delay time: \"abc\" is not a number."},
        {position, nullptr, true, IDC_FG_DELAY, "-1", nullptr,
         "Delay time: -1 is outside the limits 0 ... 3600."},
        {position, nullptr, true, IDC_FG_DELAY, "0", "TargetPosition 3000", nullptr},
        {position, nullptr, true, IDC_FG_DELAY, "3601", nullptr,
         "Delay time: 3601 is outside the limits 0 ... 3600."},
        {position, nullptr, true, IDC_FG_DELAY, "1e12", nullptr,
         "Delay time: 1e12 is outside the limits 0 ... 3600."},
        {generator, "constant", false, IDC_FG_AMPLITUDE, "abc", nullptr,
         "Amplitude: \"abc\" is not a number."},
        {generator, "constant", false, IDC_FG_AMPLITUDE, "-1", "RefAmpiezza -1", nullptr},
        {generator, "constant", false, IDC_FG_AMPLITUDE, "0", "RefAmpiezza 0", nullptr},
        {generator, "constant", false, IDC_FG_AMPLITUDE, "2147483648", nullptr,
         "Amplitude: 2147483648 is outside the limits"},
        {generator, "constant", false, IDC_FG_AMPLITUDE, "1e12", nullptr,
         "Amplitude: 1e12 is outside the limits"},
        {generator, "SineWave", false, IDC_FG_FREQUENCY, "abc", nullptr,
         "Frequency: \"abc\" is not a number."},
        {generator, "SineWave", false, IDC_FG_FREQUENCY, "-1", nullptr,
         "Frequency: -1 is outside the limits 0 ... 4294967295."},
        {generator, "SineWave", false, IDC_FG_FREQUENCY, "0", "RefFrequenza 0", nullptr},
        {generator, "SineWave", false, IDC_FG_FREQUENCY, "2.5", nullptr,
         "Frequency: 2.5 is not a whole number."},
        {generator, "SineWave", false, IDC_FG_FREQUENCY, "4294967296", nullptr,
         "Frequency: 4294967296 is outside the limits 0 ... 4294967295."},
        {generator, "SineWave", false, IDC_FG_FREQUENCY, "1e12", nullptr,
         "Frequency: 1e12 is outside the limits"},
        {generator, "Step", false, IDC_FG_DURATION, "abc", nullptr, "Duration: \"abc\" is not a number."},
        {generator, "Step", false, IDC_FG_DURATION, "-1", nullptr,
         "Duration: -1 is outside the limits 1 ... 1000."},
        {generator, "Step", false, IDC_FG_DURATION, "0", nullptr,
         "Duration: 0 is outside the limits 1 ... 1000."},
        {generator, "Step", false, IDC_FG_DURATION, "500", "RefFrequenza 2", nullptr},
        {generator, "Step", false, IDC_FG_DURATION, "1001", nullptr,
         "Duration: 1001 is outside the limits 1 ... 1000."},
        {generator, "Step", false, IDC_FG_DURATION, "1e12", nullptr,
         "Duration: 1e12 is outside the limits 1 ... 1000."},
    };
    const std::pair<int, const char*> good[] = {
        {IDC_FG_ACCELERATION, "50000"}, {IDC_FG_DECELERATION, "50000"}, {IDC_FG_VELOCITY, "3000"},
        {IDC_FG_POSITION, "3000"},      {IDC_FG_DELAY, "0.1"},          {IDC_FG_AMPLITUDE, "100"},
        {IDC_FG_FREQUENCY, "5"},        {IDC_FG_DURATION, "100"}};
    Prompts().SetDefaultAnswer(6);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.applyTo) + (row.repetitive ? " repeated: " : ": ") + row.text +
                     " in control " + std::to_string(row.control));
        Pick(*page, IDC_FG_APPLY_TO, row.applyTo);
        if (row.reference != nullptr) Pick(*page, IDC_FG_REFERENCE, row.reference);
        page->CheckItem(IDC_FG_SINGLE, row.repetitive ? 0 : 1);
        page->CheckItem(IDC_FG_REPETITIVE, row.repetitive ? 1 : 0);
        for (const auto& [id, text] : good) page->SetItemText(id, id == row.control ? row.text : text);
        platform::ui::ProcessPending();
        Prompts().Clear();
        const size_t before = Model().Writes().size();
        page->OnStart();
        if (row.told != nullptr) {
            EXPECT_NE(Asked().find(row.told), std::string::npos) << Asked();
            EXPECT_NE(Asked().find("Nothing was written."), std::string::npos) << Asked();
            ExpectNothingOfTheStart(before);
            EXPECT_FALSE(page->Running());
            continue;
        }
        ASSERT_TRUE(WaitForWrite(before, row.written)) << Asked();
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
