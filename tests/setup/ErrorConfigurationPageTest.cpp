// The "Errors" page of classic drives: which faults get rows, how the boxes make the masks, and the
// page in the sheet against the simulated drive (what reaches the drive, in order, and refusals).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <wx/combobox.h>

#include "controls/GridCtrl.h"
#include "controls/GridHost.h"
#include "foundation/XmlDocument.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "setup/DriveSetupSheet.h"
#include "setup/ErrorConfigurationPage.h"
#include "tests/support/DescriptionVariant.h"
#include "tests/support/DriveWindowFixture.h"

using setup::CPP_ErrorConfiguration;
using setup::FaultRow;

namespace {

std::vector<FaultRow> Rows(const std::string& errors, const std::string& word = "DriveAlarm") {
    foundation::CXmlDocument doc;
    const std::string xml =
        "<Data><ERRORLIST><GROUP title=\"Warnings\"><GROUP title=\"Retentive\">"
        "<ERROR title=\"a warning\" address=\"DriveAlarm\" mask=\"1\" disabled=\"True\"/>"
        "</GROUP></GROUP><GROUP title=\"Faults\"><GROUP title=\"Active\"/>"
        "<GROUP title=\"Retentive\">" +
        errors + "</GROUP></GROUP></ERRORLIST></Data>";
    EXPECT_EQ(doc.LoadXml(xml), 0) << xml;
    return setup::ReadFaultRows(&doc.Root(), word);
}

std::string Error(const std::string& title, int mask, bool disabled, bool autorestore,
                  const std::string& address = "DriveAlarm") {
    return "<ERROR title=\"" + title + "\" address=\"" + address + "\" mask=\"" + std::to_string(mask) +
           "\" disabled=\"" + (disabled ? "True" : "False") + "\" autorestore=\"" +
           (autorestore ? "True" : "False") + "\"/>";
}

}  // namespace

TEST(ErrorConfigurationRows, OnlyConfigurableRetentiveFaultsOfTheAlarmWordGetRows) {
    const std::vector<FaultRow> rows = Rows(
        Error("both", 1, true, true) + Error("mask 0", 0, true, true) + Error("neither", 2, false, false) +
        Error("off only", 4, true, false) + Error("erase only", 8, false, true) +
        Error("other word", 16, true, true, "DriveWarning") + Error("two bits", 0x60, true, true));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].title, "both");
    EXPECT_EQ(rows[0].flags, 3u);
    EXPECT_EQ(rows[1].title, "off only");
    EXPECT_EQ(rows[1].flags, 1u);
    EXPECT_EQ(rows[2].title, "erase only");
    EXPECT_EQ(rows[2].flags, 2u);
    EXPECT_EQ(rows[3].mask, 0x60u);
    // Grid rows follow the header row.
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].row, static_cast<int>(i) + 1);
    // The drive's own alarm word name decides.
    EXPECT_TRUE(Rows(Error("x", 1, true, true), "Drive.Alarm").empty());
    EXPECT_TRUE(Rows("").empty());
}

TEST(ErrorConfigurationRows, AtMostThirtyTwo) {
    std::string errors;
    for (int i = 0; i < 40; ++i) errors += Error("fault " + std::to_string(i), 1 << (i % 31), true, false);
    const std::vector<FaultRow> rows = Rows(errors);
    ASSERT_EQ(rows.size(), setup::kMaxFaultRows);
    EXPECT_EQ(rows.back().title, "fault 31");
}

TEST(ErrorConfigurationRows, BoxesSetAndClearTheirRowsBitsOnly) {
    const std::vector<FaultRow> rows = {
        {1, 0x60, 3, "two bits"}, {2, 0x01, 2, "erase only"}, {3, 0x100, 1, "off"}};
    // Enable mask (flag 1): the two-bit row sets both bits; the erase-only row is not the enable's.
    EXPECT_EQ(setup::ApplyRows(0x80000000u, rows, {true, false, true}, 1), 0x80000160u);
    EXPECT_EQ(setup::ApplyRows(0xFFFFFFFFu, rows, {false, false, false}, 1), 0xFFFFFE9Fu);
    // Either bit set on the drive shows the box checked; clearing clears both.
    EXPECT_EQ(setup::ApplyRows(0x20u, rows, {false, true, false}, 2), 0x01u);
}

namespace {

class ErrorConfigurationOnDrive : public windowtest::DriveWindowFixture,
                                  public ::testing::WithParamInterface<windowtest::Route> {
  protected:
    explicit ErrorConfigurationOnDrive(const std::filesystem::path& description = drivetest::SimDescription())
        : DriveWindowFixture("setup", description) {}

    void SetUp() override {
        DriveWindowFixture::SetUp();
        ASSERT_TRUE(Model().Set("DriveAlarmEnableFaultMask", 0x80000022));
        ASSERT_TRUE(Model().Set("DriveAlarmAutoEraseMask", 0x04));
        ASSERT_TRUE(Model().Set("DriveAlarmFaultReactionOptCode", 2));
    }
    void TearDown() override {
        if (sheet_ && sheet_->IsAlive()) sheet_->DestroyWindow();
        sheet_.reset();
        DriveWindowFixture::TearDown();
    }

    CPP_ErrorConfiguration* Open() {
        sheet_ = std::make_unique<setup::CPS_DriveSetup>(Qd());
        EXPECT_TRUE(sheet_->CreateSheet(Frame()));
        platform::ui::ProcessPending();
        auto* page =
            dynamic_cast<CPP_ErrorConfiguration*>(sheet_->PageOf(setup::SetupPage::ErrorConfiguration));
        if (page != nullptr) sheet_->SetActivePage(sheet_->GetPageCount() - 1);
        platform::ui::ProcessPending();
        return page;
    }
    std::vector<std::pair<std::string, int64_t>> Written() {
        std::vector<std::pair<std::string, int64_t>> out;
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

    std::unique_ptr<setup::CPS_DriveSetup> sheet_;
};

}  // namespace

TEST_P(ErrorConfigurationOnDrive, TheDrivesMasksShowAndTheBoxesReachTheDriveInOrder) {
    ASSERT_TRUE(Connect(GetParam()));
    CPP_ErrorConfiguration* page = Open();
    ASSERT_NE(page, nullptr);
    // Rows of the simulated drive: Overvoltage, Undervoltage, Motor and Drive overtemperature,
    // Following error, Feedback error.
    ASSERT_EQ(page->Rows().size(), 6u);
    page->Refresh();
    EXPECT_TRUE(page->RowChecked(0, 1));   // 0x02 enabled
    EXPECT_FALSE(page->RowChecked(1, 1));  // 0x04 not enabled
    EXPECT_TRUE(page->RowChecked(1, 2));   // 0x04 erased by itself
    EXPECT_TRUE(page->RowChecked(4, 1));   // 0x20 enabled
    EXPECT_FALSE(page->RowChecked(5, 1));  // no enable box on "Feedback error"
    auto* combo = page->ItemAs<wxComboBox>(setup::IDC_ERRORS_REACTION);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetSelection(), 2);
    EXPECT_TRUE(platform::ui::SaveWindowPicture(
        sheet_->Wx(),
        Picture(std::string("error_configuration_") + windowtest::RouteName(GetParam()) + ".png")));

    page->ToggleRow(1, 1);  // Undervoltage enabled
    page->ToggleRow(4, 2);  // Following error erased by itself
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    EXPECT_TRUE(sheet_->TabsLocked());
    combo->SetSelection(3);
    Model().ClearWrites();
    Prompts().Clear();
    EXPECT_TRUE(sheet_->ClickButton(setup::IDC_SETUP_WRITE));
    const std::vector<std::pair<std::string, int64_t>> expected = {{"DriveAlarmAutoEraseMask", 0x24},
                                                                   {"DriveAlarmEnableFaultMask", 0x80000026},
                                                                   {"DriveAlarmFaultReactionOptCode", 3}};
    EXPECT_EQ(Written(), expected);
    EXPECT_EQ(Prompts().AskedCount(), 0u) << Asked();
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    EXPECT_TRUE(sheet_->DataChanged());
    EXPECT_EQ(Qd().Operations().writeCheck, 1);
    // Two ticks pass before the display follows the drive again.
    EXPECT_EQ(page->SkipTicks(), 2);

    // Unchanged masks are not written again; the reaction chosen is.
    Model().ClearWrites();
    page->ToggleRow(0, 1);
    page->ToggleRow(0, 1);
    sheet_->OnWrite();
    EXPECT_EQ(Written(),
              (std::vector<std::pair<std::string, int64_t>>{{"DriveAlarmFaultReactionOptCode", 3}}));
}

TEST_P(ErrorConfigurationOnDrive, RefusalsAreReportedByName) {
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=DriveAlarmEnableFaultMask", &error)) << error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-read=DriveAlarmAutoEraseMask", &error)) << error;
    ASSERT_TRUE(Connect(GetParam()));
    CPP_ErrorConfiguration* page = Open();
    ASSERT_NE(page, nullptr);
    page->Refresh();
    // The mask that could not be read checks no box and is never written from the boxes alone.
    EXPECT_FALSE(page->RowChecked(1, 2));
    page->ToggleRow(1, 1);
    page->ToggleRow(1, 2);
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    const std::string asked = Asked();
    EXPECT_NE(asked.find("DriveAlarmEnableFaultMask write error"), std::string::npos) << asked;
    EXPECT_NE(asked.find("Alarm autoerase"), std::string::npos) << asked;
    for (const auto& [name, value] : Written()) EXPECT_NE(name, "DriveAlarmAutoEraseMask");
    EXPECT_EQ(Model().ReadValue("DriveAlarmEnableFaultMask"), 0x80000022);
    // The reaction after the refused mask still went.
    bool reaction = false;
    for (const auto& [name, value] : Written()) reaction |= name == "DriveAlarmFaultReactionOptCode";
    EXPECT_TRUE(reaction);
    // The refused boxes stay as the user set them, to be written again or dropped.
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    page->Refresh();
    EXPECT_TRUE(page->RowChecked(1, 1));
    sheet_->OnCancel();
    page->Refresh();
    EXPECT_FALSE(page->RowChecked(1, 1));
}

INSTANTIATE_TEST_SUITE_P(Routes, ErrorConfigurationOnDrive,
                         ::testing::Values(windowtest::Route::Tcp, windowtest::Route::Pty),
                         [](const auto& info) { return std::string(windowtest::RouteName(info.param)); });

namespace {

// The simulated drive's description with as many configurable faults as the page shows, more than
// the grid holds at once.
std::filesystem::path ManyFaultsDescription() {
    std::string more;
    for (int i = 0; i < 28; ++i)
        more += "<ERROR title=\"Extra fault " + std::to_string(i) + "\" address=\"DriveAlarm\" mask=\"" +
                std::to_string(1u << (8 + i % 23)) + "\" disabled=\"True\" autorestore=\"True\"/>";
    const std::string group = "<GROUP name=\"FRetentiveErrors\" title=\"Retentive\" expand=\"0\">";
    return windowtest::DescriptionVariant(drivetest::SimDescription(), "1241_2_3_1.xml",
                                          {{"sw=\"1234\"", "sw=\"1241\""}, {group, group + more}});
}

class ErrorConfigurationManyFaults : public ErrorConfigurationOnDrive {
  protected:
    ErrorConfigurationManyFaults() : ErrorConfigurationOnDrive(ManyFaultsDescription()) {}
};

}  // namespace

// More faults than the grid shows: the vertical scroll bar takes its width from the fault texts,
// and both box columns stay in view without scrolling sideways.
TEST_F(ErrorConfigurationManyFaults, TheBoxColumnsStayInViewBesideTheScrollBar) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CPP_ErrorConfiguration* page = Open();
    ASSERT_NE(page, nullptr);
    controls::CGridCtrl* grid = page->Grid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetRowCount(), static_cast<int>(setup::kMaxFaultRows) + 1);
    ASSERT_NE(grid->GetHost(), nullptr);
    EXPECT_TRUE(grid->GetScrollBar(controls::ScrollBarKind::Vert).shown);
    EXPECT_FALSE(grid->GetScrollBar(controls::ScrollBarKind::Horz).shown);
    EXPECT_LE(grid->GetVirtualWidth(), grid->GetHost()->ClientRect().Width());
    EXPECT_EQ(grid->GetColumnWidth(1), 110);
    EXPECT_EQ(grid->GetColumnWidth(2), 110);
    EXPECT_LE(grid->GetColumnWidth(0) + grid->GetColumnWidth(1) + grid->GetColumnWidth(2),
              grid->GetHost()->ClientRect().Width());
    EXPECT_TRUE(
        platform::ui::SaveWindowPicture(sheet_->Wx(), Picture("error_configuration_many_faults.png")));
}
