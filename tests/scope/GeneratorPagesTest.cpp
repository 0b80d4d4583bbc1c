// The two function generator pages in the oscilloscope sheet against the simulated drive: the
// system-manager page's commands, its grid's forms and refusals, a start and its stop; the CiA 402
// page's profile velocity move and its stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <wx/combobox.h>
#include <wx/textctrl.h>

#include "controls/GridCtrl.h"
#include "drive/Qd.h"
#include "platform/Prompt.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "scope/OscSheet.h"
#include "scope/OscStimulusPage.h"
#include "scope/OscStimulusSmPage.h"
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

}  // namespace
