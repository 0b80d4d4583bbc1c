// The analog input page of drives with an analog input kind: its pictures, the drive's values, and
// what Write sends to the simulated drive, in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <wx/combobox.h>

#include "platform/ui/Gui.h"
#include "platform/ui/Images.h"
#include "platform/ui/WindowPicture.h"
#include "setup/AnalogInputSmPage.h"
#include "setup/DriveSetupSheet.h"
#include "tests/support/BindingTable.h"
#include "tests/support/DescriptionVariant.h"
#include "tests/support/DriveWindowFixture.h"

using setup::CPP_AnalogInputSm;

TEST(AnalogInputCharacteristic, EveryChoiceHasItsPicture) {
    struct Case {
        int v, r, vp, rp, picture;
    };
    // All sixteen combinations of the four flags. When both settings are 1 the picture depends
    // only on whether the polarities agree: 1927 for 0,0 and 1,1, and 1926 for 0,1 and 1,0.
    const std::vector<Case> cases = {
        {0, 0, 0, 0, 1915}, {0, 0, 0, 1, 1916}, {0, 0, 1, 0, 1928}, {0, 0, 1, 1, 1917},
        {0, 1, 0, 0, 1918}, {0, 1, 0, 1, 1919}, {0, 1, 1, 0, 1920}, {0, 1, 1, 1, 1921},
        {1, 0, 0, 0, 1922}, {1, 0, 0, 1, 1923}, {1, 0, 1, 0, 1924}, {1, 0, 1, 1, 1925},
        {1, 1, 0, 0, 1927}, {1, 1, 0, 1, 1926}, {1, 1, 1, 0, 1926}, {1, 1, 1, 1, 1927},
    };
    // The resource directory is set before the first picture is loaded and unset at the end, so
    // tests that run later in the process do not inherit it.
    setenv("TUNOVA_RES_DIR",
           (std::filesystem::path(TUNOVA_FIXTURES).parent_path().parent_path() / "app" / "res").c_str(), 1);
    for (const Case& c : cases) {
        const int picture = setup::CharacteristicPicture(c.v, c.r, c.vp, c.rp);
        EXPECT_EQ(picture, c.picture) << c.v << c.r << c.vp << c.rp;
        // A right number is not enough: the picture behind it must also load.
        EXPECT_TRUE(platform::ui::LoadImageResource(picture).IsOk()) << picture;
    }
    EXPECT_TRUE(platform::ui::LoadImageResource(1907).IsOk());
    unsetenv("TUNOVA_RES_DIR");
}

namespace {

// The simulated drive whose analog I/O lists are all outputs: the page has no input record.
std::filesystem::path OutputsOnly() {
    // Each edit is a pair of the text to find and its replacement. The text carries the vocabulary
    // name, so for i = 0 only the AnalogInput0 record turns from IN to OUT and the other records
    // keep their direction.
    std::vector<std::pair<std::string, std::string>> edits;
    for (int i = 0; i < 4; ++i) {
        const std::string io =
            "<IO VocabularyName=\"AnalogInput" + std::to_string(i) + "\" Type=\"Analog\" IoMode=\"";
        edits.emplace_back(io + "IN\"", io + "OUT\"");
    }
    return windowtest::DescriptionVariant(drivetest::SimDescription(), "1238_2_3_1.xml", edits);
}

// Tests seed the model in SetUp, then Connect, then Open. The description is a constructor
// argument so that a derived fixture can run the same steps on another drive.
class AnalogInputSmOnDrive : public windowtest::DriveWindowFixture,
                             public ::testing::WithParamInterface<windowtest::Route> {
  protected:
    explicit AnalogInputSmOnDrive(const std::filesystem::path& description = drivetest::SimDescription())
        : DriveWindowFixture("setup", description) {}

    void SetUp() override {
        DriveWindowFixture::SetUp();
        setenv("TUNOVA_RES_DIR",
               (std::filesystem::path(TUNOVA_FIXTURES).parent_path().parent_path() / "app" / "res").c_str(),
               1);
        // The level fields show thousandths with three decimals, so -2500 must read -2.500 and 50
        // must read 0.050. The signs and sizes differ so that swapped fields would be noticed.
        ASSERT_TRUE(Model().Set("AI0Value", -2500));
        ASSERT_TRUE(Model().Set("AI0FilterdValue", 1250));
        ASSERT_TRUE(Model().Set("AI0FreqFilter", 500));
        ASSERT_TRUE(Model().Set("AI0TypeFilter", 1));
        ASSERT_TRUE(Model().Set("AI0VMaxLevel", 10000));
        ASSERT_TRUE(Model().Set("AI0V0Zona", 50));
        ASSERT_TRUE(Model().Set("AI0VSettings", 1));
        ASSERT_TRUE(Model().Set("AI0VPolarity", 0));
        ASSERT_TRUE(Model().Set("AI0RSettings", 1));
        ASSERT_TRUE(Model().Set("AI0RPolarity", 0));
    }
    void TearDown() override {
        // The sheet goes while the drive it was built on still exists. A test that failed before
        // Open leaves it null.
        if (sheet_ && sheet_->IsAlive()) sheet_->DestroyWindow();
        sheet_.reset();
        unsetenv("TUNOVA_RES_DIR");
        DriveWindowFixture::TearDown();
    }

    CPP_AnalogInputSm* Open() {
        // The sheet is built from the drive alone, with no facts replaced, so this page appears
        // only if the connected drive calls for it.
        sheet_ = std::make_unique<setup::CPS_DriveSetup>(Qd());
        EXPECT_TRUE(sheet_->CreateSheet(Frame()));
        platform::ui::ProcessPending();
        auto* page = dynamic_cast<CPP_AnalogInputSm*>(sheet_->PageOf(setup::SetupPage::AnalogInputSm));
        if (page == nullptr) return nullptr;
        for (int i = 0; i < sheet_->GetPageCount(); ++i)
            if (sheet_->GetPage(i) == page) sheet_->SetActivePage(i);
        platform::ui::ProcessPending();
        return page;
    }
    std::vector<std::pair<std::string, int64_t>> Written() {
        std::vector<std::pair<std::string, int64_t>> out;
        // Refused attempts are in the log as well, and a write without a value appears as -1.
        for (const auto& w : Model().Writes()) out.emplace_back(w.name, w.value.value_or(-1));
        return out;
    }
    std::string Asked() {
        std::string all;
        // Message boxes and the drive object's reports (their texts travel as arguments).
        for (const auto& a : Prompts().Asked()) {
            all += a.text + "\n";
            for (const std::string& arg : a.args) all += arg + "\n";
        }
        return all;
    }

    // It owns the window whose page Open returns, so the page pointer ends with it.
    std::unique_ptr<setup::CPS_DriveSetup> sheet_;
};

}  // namespace

TEST_P(AnalogInputSmOnDrive, TheDrivesValuesShowAndWriteSendsEveryValueInOrder) {
    ASSERT_TRUE(Connect(GetParam()));
    CPP_AnalogInputSm* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->HasInput());
    EXPECT_EQ(page->GetItemText(setup::IDC_AISM_VALUE), "-2.500");
    EXPECT_EQ(page->GetItemText(setup::IDC_AISM_FILTERED), "1.250");
    EXPECT_EQ(page->GetItemText(setup::IDC_AISM_FREQUENCY), "500");
    EXPECT_EQ(page->GetItemText(setup::IDC_AISM_REF_LEVEL), "10.000");
    EXPECT_EQ(page->GetItemText(setup::IDC_AISM_ZERO_ZONE), "0.050");
    auto* filter = page->ItemAs<wxComboBox>(setup::IDC_AISM_FILTER_TYPE);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->GetStringSelection().utf8_string(), "First order low pass");
    // The radio pairs are checked by the button that should be on: setting 1 is symmetrical,
    // polarity 0 is normal.
    EXPECT_EQ(page->IsItemChecked(setup::IDC_AISM_V_SYMMETRICAL), 1);
    EXPECT_EQ(page->IsItemChecked(setup::IDC_AISM_VP_NORMAL), 1);
    // Both symmetrical with equal polarities.
    EXPECT_EQ(page->ShownPicture(), 1927);
    EXPECT_TRUE(platform::ui::SaveWindowPicture(
        sheet_->Wx(), Picture(std::string("analog_input_sm_") + windowtest::RouteName(GetParam()) + ".png")));

    // A radio click edits and redraws at once; the refresh leaves the radios alone meanwhile.
    ASSERT_TRUE(page->ClickItem(setup::IDC_AISM_RP_INVERTED));
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    // Both settings are still symmetrical but the polarities now differ, 0 against 1, so the
    // picture goes from 1927 to 1926 before any write.
    EXPECT_EQ(page->ShownPicture(), 1926);
    windowtest::UserTypes(*page, setup::IDC_AISM_REF_LEVEL, "7.5");
    windowtest::UserTypes(*page, setup::IDC_AISM_FREQUENCY, "800");
    windowtest::UserPicks(*page, setup::IDC_AISM_FILTER_TYPE, 2);
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    // All eight values go, not only the four that were edited: the zero zone returns as the 50 it
    // was read as, and 7.5 becomes 7500. The conversion settings come first and the filter last.
    const std::vector<std::pair<std::string, int64_t>> expected = {
        {"AI0VSettings", 1},    {"AI0RSettings", 1}, {"AI0VPolarity", 0},  {"AI0RPolarity", 1},
        {"AI0VMaxLevel", 7500}, {"AI0V0Zona", 50},   {"AI0TypeFilter", 2}, {"AI0FreqFilter", 800}};
    EXPECT_EQ(Written(), expected);
    EXPECT_EQ(Prompts().AskedCount(), 0u) << Asked();
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    // A complete write also leaves two marks on the sheet: its data count as changed, and shared
    // cell 3 holds 1.
    EXPECT_TRUE(sheet_->DataChanged());
    EXPECT_EQ(sheet_->SharedCell(3).Value(), 1u);
}

// Two failures of different kinds. A text that is no number stops the write before it starts,
// while a refusal by the drive comes in the middle of it.
TEST_P(AnalogInputSmOnDrive, ABadNumberRefusesAndAFailureIsNamedAndTheEditStays) {
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=AI0V0Zona", &error)) << error;
    ASSERT_TRUE(Connect(GetParam()));
    CPP_AnalogInputSm* page = Open();
    ASSERT_NE(page, nullptr);
    windowtest::UserTypes(*page, setup::IDC_AISM_REF_LEVEL, "ten");
    ASSERT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    // Even the settings that precede the level in the write order are held back, so the numbers
    // are checked before the first value is sent.
    EXPECT_TRUE(Model().Writes().empty());
    EXPECT_NE(Asked().find("VRefLevel"), std::string::npos) << Asked();
    windowtest::UserTypes(*page, setup::IDC_AISM_REF_LEVEL, "5");
    Prompts().Clear();
    sheet_->OnWrite();
    EXPECT_NE(Asked().find("Error writing AI0VZona"), std::string::npos) << Asked();
    // The level precedes the zero zone in the order, so it was already taken when the refusal
    // came. It stays in the drive as 5000 and is not put back.
    EXPECT_EQ(Model().ReadValue("AI0VMaxLevel"), 5000);
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    // Cancel ends the edit that the failure had left open.
    sheet_->OnCancel();
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
}

// Values the drive did not give are never written from what the page happens to show: a radio
// pair always shows one choice, so a setting without its value is closed; a level without its
// value says so. Both are skipped and named after the write; the rest is written.
TEST_P(AnalogInputSmOnDrive, ValuesTheDriveDidNotGiveAreNotWrittenAndAreNamed) {
    std::string error;
    // One refused variable is shown by a radio pair and the other by a text field, which covers
    // both ways a page can lack a value.
    ASSERT_TRUE(Model().ApplySwitch("refuse-read=AI0VPolarity", &error)) << error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-read=AI0V0Zona", &error)) << error;
    ASSERT_TRUE(Connect(GetParam()));
    CPP_AnalogInputSm* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_AISM_VP_NORMAL));
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_AISM_VP_INVERTED));
    // Only the pair whose own value is missing is closed; the other polarity can still be set.
    EXPECT_TRUE(page->IsItemEnabled(setup::IDC_AISM_RP_INVERTED));
    EXPECT_EQ(page->GetItemText(setup::IDC_AISM_ZERO_ZONE), "read error");
    EXPECT_EQ(page->GetItemText(setup::IDC_AISM_REF_LEVEL), "10.000");
    EXPECT_TRUE(platform::ui::SaveWindowPicture(
        sheet_->Wx(),
        Picture(std::string("analog_input_sm_unread_") + windowtest::RouteName(GetParam()) + ".png")));

    // An edit of an unrelated field is needed to make Write appear.
    windowtest::UserTypes(*page, setup::IDC_AISM_FREQUENCY, "800");
    ASSERT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    // The usual eight without AI0VPolarity and AI0V0Zona, the rest in unchanged order.
    const std::vector<std::pair<std::string, int64_t>> expected = {
        {"AI0VSettings", 1},     {"AI0RSettings", 1},  {"AI0RPolarity", 0},
        {"AI0VMaxLevel", 10000}, {"AI0TypeFilter", 1}, {"AI0FreqFilter", 800}};
    EXPECT_EQ(Written(), expected);
    // The note lists the fields by their labels on the page, one to a line, in write order.
    EXPECT_NE(Asked().find("Not written (no value to write):\nVPolarity\nV0Zone (V0)"), std::string::npos)
        << Asked();
    // A skipped value is no failure: the edit ends as after a full write.
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
}

// Only the description differs. The seeded values, Open and the helpers are inherited, so a
// difference in the results comes from the missing input records.
class AnalogOutputsOnly : public AnalogInputSmOnDrive {
  protected:
    AnalogOutputsOnly() : AnalogInputSmOnDrive(OutputsOnly()) {}
};

// Only analog outputs: no input record, so the level, zero zone and filter fields stay closed, and
// Write sends the four conversion settings alone.
TEST_P(AnalogOutputsOnly, WithoutAnInputOnlyTheConversionSettingsAreWritten) {
    ASSERT_TRUE(Connect(GetParam()));
    CPP_AnalogInputSm* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->HasInput());
    for (int id : {setup::IDC_AISM_FILTER_TYPE, setup::IDC_AISM_FREQUENCY, setup::IDC_AISM_REF_LEVEL,
                   setup::IDC_AISM_ZERO_ZONE})
        EXPECT_FALSE(page->IsItemEnabled(id)) << id;
    EXPECT_TRUE(platform::ui::SaveWindowPicture(
        sheet_->Wx(),
        Picture(std::string("analog_input_sm_outputs_only_") + windowtest::RouteName(GetParam()) + ".png")));
    // The conversion radios work without an input record, and one click is enough to open an edit.
    ASSERT_TRUE(page->ClickItem(setup::IDC_AISM_RP_INVERTED));
    ASSERT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    // The same first four entries as on a drive with an input, and the list ends there. The
    // clicked polarity is the only value that changed.
    const std::vector<std::pair<std::string, int64_t>> expected = {
        {"AI0VSettings", 1}, {"AI0RSettings", 1}, {"AI0VPolarity", 0}, {"AI0RPolarity", 1}};
    EXPECT_EQ(Written(), expected);
    EXPECT_EQ(Prompts().AskedCount(), 0u) << Asked();
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
}

// A derived fixture is a test suite of its own, so it needs its own routes: GoogleTest does not
// take them over from the base fixture's instantiation.
INSTANTIATE_TEST_SUITE_P(Routes, AnalogOutputsOnly,
                         ::testing::Values(windowtest::Route::Tcp, windowtest::Route::Pty),
                         [](const auto& info) { return std::string(windowtest::RouteName(info.param)); });

INSTANTIATE_TEST_SUITE_P(Routes, AnalogInputSmOnDrive,
                         ::testing::Values(windowtest::Route::Tcp, windowtest::Route::Pty),
                         [](const auto& info) { return std::string(windowtest::RouteName(info.param)); });
