// The integrated motors' "Errors" page: rows of the description, the options' drop-downs, and the
// writes of the changed words against the simulated drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <wx/combobox.h>

#include "controls/GridCtrl.h"
#include "controls/GridHost.h"
#include "foundation/XmlDocument.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "setup/AlarmSettingPage.h"
#include "setup/DriveSetupSheet.h"
#include "tests/support/DriveWindowFixture.h"

using setup::CPP_AlarmSetting;

namespace {

// Wraps the given groups in the Data and ERRORLIST elements and reads the rows from that
// document's root. The parse is checked with EXPECT because a fatal assertion cannot be used in a
// function that returns a value, so after a parse failure the reading still goes on.
std::vector<setup::AlarmRowText> Rows(const std::string& groups) {
    foundation::CXmlDocument doc;
    EXPECT_EQ(doc.LoadXml("<Data><ERRORLIST>" + groups + "</ERRORLIST></Data>"), 0);
    return setup::ReadAlarmRows(&doc.Root());
}

// Builds one ERROR element whose title follows from its setup name, so Err("A") gives the title "t
// A". Inner text goes between the tags, which lets a test nest one ERROR inside another.
std::string Err(const std::string& setup, const std::string& inner = "") {
    return "<ERROR title=\"t " + setup + "\" setup=\"" + setup + "\">" + inner + "</ERROR>";
}

}  // namespace

TEST(AlarmSettingRows, EachSetupNameOnceInDocumentOrder) {
    // The document holds the cases that must not add a row: a second A nested in the first, an
    // empty setup name, B again under History, and X under Communication errors. A nested entry
    // comes after its parent and before the parent's next sibling, hence A, A1, B.
    const std::vector<setup::AlarmRowText> rows =
        Rows("<GROUP title=\"Faults\"><GROUP title=\"Active\">" + Err("A", Err("A1") + Err("A")) + Err("") +
             Err("B") + "</GROUP><GROUP title=\"History\">" + Err("B") + Err("C") +
             "</GROUP></GROUP><GROUP title=\"Communication errors\"><GROUP>" + Err("X") +
             "</GROUP></GROUP><GROUP title=\"Warnings\"><GROUP>" + Err("W") + "</GROUP></GROUP>");
    std::vector<std::string> names;
    for (const auto& r : rows) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "A1", "B", "C", "W"}));
    EXPECT_EQ(rows[0].title, "t A");
}

TEST(AlarmSettingRows, ManyRowsAllCount) {
    std::string errors;
    for (int i = 0; i < 70; ++i) errors += Err("S" + std::to_string(i));
    // The 70 names S0 to S69 are all different, so none of them may be dropped as a duplicate or
    // by a limit on the count.
    EXPECT_EQ(Rows("<GROUP title=\"Faults\"><GROUP>" + errors + "</GROUP></GROUP>").size(), 70u);
}

TEST(AlarmSettingOptions, TheTablesOrder) {
    setup::OptionTable table;
    // The values go in neither sorted nor in the order expected below, so InOrder has to give the
    // table's own sequence rather than the insertion order or the numeric one.
    for (int v : {3, 0, 1, 9, 2, 4, 5, 6, 7}) table.Set({"o" + std::to_string(v), v, false});
    std::vector<int> order;
    for (const setup::StringFix* entry : table.InOrder()) order.push_back(entry->value);
    EXPECT_EQ(order, (std::vector<int>{0, 5, 2, 7, 4, 1, 6, 3, 9}));
    // A later entry of one value replaces the earlier.
    table.Set({"again", 3, true});
    EXPECT_EQ(table.Find(3)->text, "again");
    // Setting value 3 again must leave nine entries, the number the loop put in, and not ten.
    EXPECT_EQ(table.Size(), 9u);
}

namespace {

class AlarmSettingOnDrive : public windowtest::DriveWindowFixture,
                            public ::testing::WithParamInterface<windowtest::Route> {
  protected:
    // The default argument lets the parameterized tests construct the fixture without arguments,
    // while a derived fixture can hand in another description.
    explicit AlarmSettingOnDrive(
        const std::filesystem::path& description = drivetest::IntegratedMotorDescription())
        : DriveWindowFixture("setup", description) {}

    // The sheet was built on the base fixture's drive object and frame, so it is destroyed before
    // the base tears those down. A test may end without a sheet or with its window already gone,
    // hence both checks.
    void TearDown() override {
        if (sheet_ && sheet_->IsAlive()) sheet_->DestroyWindow();
        sheet_.reset();
        DriveWindowFixture::TearDown();
    }

    // The simulated integrated motor's page set, as its description gives it.
    CPP_AlarmSetting* Open() {
        // The sheet is built from the drive object's facts, and the tests connect before they call
        // Open. The page returned belongs to the sheet held in sheet_, so it must not be used
        // after that is reset.
        const setup::SetupFacts facts = setup::FactsOf(Qd());
        EXPECT_TRUE(facts.integrated);
        sheet_ = std::make_unique<setup::CPS_DriveSetup>(Qd(), setup::BuiltInPages(), facts);
        EXPECT_TRUE(sheet_->CreateSheet(Frame()));
        platform::ui::ProcessPending();
        auto* page = dynamic_cast<CPP_AlarmSetting*>(sheet_->PageOf(setup::SetupPage::AlarmSetting));
        // A missing page, or one of another type, comes back as null; the tests stop on that with
        // ASSERT_NE before they touch it.
        if (page == nullptr) return nullptr;
        // SetActivePage takes an index, so the page's position is found by comparing pointers.
        // This keeps the helper independent of how many pages the description brings before it.
        for (int i = 0; i < sheet_->GetPageCount(); ++i)
            if (sheet_->GetPage(i) == page) sheet_->SetActivePage(i);
        platform::ui::ProcessPending();
        return page;
    }
    size_t Row(CPP_AlarmSetting& page, const std::string& name) {
        for (size_t i = 0; i < page.RowCount(); ++i)
            if (page.RowName(i) == name) return i;
        // An unknown name fails the test but still returns row 0, so checks that follow in the
        // same test would then be about the wrong row.
        ADD_FAILURE() << name;
        return 0;
    }
    std::vector<std::pair<std::string, int64_t>> Written() {
        std::vector<std::pair<std::string, int64_t>> out;
        // A recorded write without a value is listed as -1 instead of being left out, so an
        // unexpected one still breaks the comparison with the expected list.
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

    // Held by the fixture and not by the test body, so TearDown still destroys the window when an
    // ASSERT leaves the test early.
    std::unique_ptr<setup::CPS_DriveSetup> sheet_;
};

}  // namespace

TEST_P(AlarmSettingOnDrive, OptionsShowAndOnlyChangedWordsAreWritten) {
    // Retention 1, reaction 2, enabled 1, and bits above 8 that the page never touches.
    const int64_t word = 0x1200 | (1 << 6) | (2 << 3) | 1;
    // The word is 0x1200 + 0x40 + 0x10 + 0x01 = 0x1251: retention in bits 0 to 2, reaction in bits
    // 3 to 5, enable in bits 6 to 8. The values are set before the page opens, so its first
    // display already has to show them.
    ASSERT_TRUE(Model().Set("Faults.Overcurrent.Setup", word));
    ASSERT_TRUE(Model().Set("Faults.Overvoltage.Setup", 7 << 3));  // the fixed "Factory set" reaction
    ASSERT_TRUE(Model().Set("DriveAlarmFaultReactionOptCode", 1));
    ASSERT_TRUE(Connect(GetParam()));
    CPP_AlarmSetting* page = Open();
    ASSERT_NE(page, nullptr);
    // With the integrated motor's motor page, digital I/O, axis scaling, feedback, captures, limits,
    // control mode, loop settings and homing.
    ASSERT_EQ(sheet_->GetPageCount(), 10);
    // Eight faults (the history repeats the active ones' names) and four warnings.
    EXPECT_EQ(page->RowCount(), 12u);
    const size_t over = Row(*page, "Faults.Overcurrent.Setup");
    const size_t volt = Row(*page, "Faults.Overvoltage.Setup");
    EXPECT_EQ(page->CellText(over, CPP_AlarmSetting::kRetentionColumn), "Retentive");
    EXPECT_EQ(page->CellText(over, CPP_AlarmSetting::kReactionColumn), "Quick stop");
    EXPECT_EQ(page->CellText(over, CPP_AlarmSetting::kDynamicColumn), "Yes");
    EXPECT_TRUE(page->Choosable(over, CPP_AlarmSetting::kReactionColumn));
    EXPECT_EQ(page->Choices(over, CPP_AlarmSetting::kReactionColumn),
              (std::vector<std::string>{"None", "Quick stop", "Disable drive", "Ramp stop"}));
    // A fixed option shows as text only.
    EXPECT_EQ(page->CellText(volt, CPP_AlarmSetting::kReactionColumn), "Factory set");
    EXPECT_FALSE(page->Choosable(volt, CPP_AlarmSetting::kReactionColumn));
    auto* combo = page->ItemAs<wxComboBox>(setup::IDC_ALARM_REACTION);
    ASSERT_NE(combo, nullptr);
    // The drive's code was set to 1 above, and the second entry is selected for it; further down,
    // selecting index 3 writes the code 3.
    EXPECT_EQ(combo->GetSelection(), 1);
    EXPECT_TRUE(platform::ui::SaveWindowPicture(
        sheet_->Wx(), Picture(std::string("alarm_setting_") + windowtest::RouteName(GetParam()) + ".png")));

    // Only the enable column of one row: only its bits 6 to 8 change.
    page->Choose(over, CPP_AlarmSetting::kDynamicColumn, "No");
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    // Clearing bits 6 to 8 (mask 0x1C0) turns 0x1251 into 0x1211. Comparing the whole list also
    // proves that neither the untouched rows nor the unchanged reaction code were sent.
    EXPECT_EQ(Written(),
              (std::vector<std::pair<std::string, int64_t>>{{"Faults.Overcurrent.Setup", word & ~(7 << 6)}}));
    EXPECT_EQ(Prompts().AskedCount(), 0u) << Asked();
    // The write sets the pause to 2, and the two Refresh calls below count it down to 0.
    EXPECT_EQ(page->Pause(), 2);
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    // The display waits two ticks, then follows the drive.
    page->Refresh();
    page->Refresh();
    EXPECT_EQ(page->Pause(), 0);

    // The code goes when changed, and is kept as the drive's afterwards.
    combo->SetSelection(3);
    page->Choose(over, CPP_AlarmSetting::kRetentionColumn, "Retentive");
    Model().ClearWrites();
    sheet_->OnWrite();
    EXPECT_EQ(Written(),
              (std::vector<std::pair<std::string, int64_t>>{{"DriveAlarmFaultReactionOptCode", 3}}));
    EXPECT_EQ(page->StoredCode(), 3u);
    // The same choice again with the code now stored as 3: neither the word nor the code differs
    // from the drive's, so the write must send nothing.
    page->Choose(over, CPP_AlarmSetting::kRetentionColumn, "Retentive");
    Model().ClearWrites();
    sheet_->OnWrite();
    EXPECT_TRUE(Written().empty());
}

TEST_P(AlarmSettingOnDrive, AFailedWriteIsReportedByNameAndTheEditStays) {
    std::string error;
    // Both refusals are in place before the connection, so the page meets the unreadable word on
    // its very first reading. The write refusal has no effect until OnWrite.
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=Faults.Undervoltage.Setup", &error)) << error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-read=Faults.SafeTorqueOff.Setup", &error)) << error;
    ASSERT_TRUE(Connect(GetParam()));
    CPP_AlarmSetting* page = Open();
    ASSERT_NE(page, nullptr);
    const size_t under = Row(*page, "Faults.Undervoltage.Setup");
    const size_t sto = Row(*page, "Faults.SafeTorqueOff.Setup");
    // A word that could not be read shows nothing to choose.
    EXPECT_FALSE(page->Choosable(sto, CPP_AlarmSetting::kRetentionColumn));
    page->Choose(under, CPP_AlarmSetting::kRetentionColumn, "Until power off");
    Prompts().Clear();
    sheet_->OnWrite();
    const std::string asked = Asked();
    EXPECT_NE(asked.find("on 'Faults.Undervoltage.Setup'"), std::string::npos) << asked;
    // After the refused write the edit is still pending: the write button stays and the tabs are
    // locked, so the user can try again or cancel.
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    EXPECT_TRUE(sheet_->TabsLocked());
    EXPECT_FALSE(sheet_->DataChanged());
    // Cancel drops it.
    sheet_->OnCancel();
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    EXPECT_EQ(Qd().Operations().writeCheck, 1);
}

// Each parameterized test runs once per route. The route's name becomes the test's suffix, so it
// has to be unique and made of characters that googletest accepts; it also keeps the saved
// pictures of the two runs apart.
INSTANTIATE_TEST_SUITE_P(Routes, AlarmSettingOnDrive,
                         ::testing::Values(windowtest::Route::Tcp, windowtest::Route::Pty),
                         [](const auto& info) { return std::string(windowtest::RouteName(info.param)); });

namespace {

// The simulated integrated motor's description with forty more warnings than the grid shows at once.
std::filesystem::path ManyAlarmsDescription() {
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "tunova-many-alarms";
    std::filesystem::create_directories(folder);
    std::ifstream in(drivetest::IntegratedMotorDescription());
    std::stringstream text;
    text << in.rdbuf();
    std::string xml = text.str();
    // This must match the description's text character for character, since it is found by a plain
    // string search. If it is missing, the failure is recorded and the description is written out
    // without the extra warnings.
    const std::string group = "<GROUP name=\"WDynamicErrors\" title=\"Active warnings\" expand=\"1\">";
    const size_t at = xml.find(group);
    EXPECT_NE(at, std::string::npos);
    std::string more;
    for (int i = 0; i < 40; ++i)
        more += "<ERROR title=\"Extra warning " + std::to_string(i) + "\" setup=\"Warnings.Extra" +
                std::to_string(i) + ".Setup\"/>";
    // Inserted right behind the group's opening tag, so the extra warnings come before the ones
    // the group already has.
    if (at != std::string::npos) xml.insert(at + group.size(), more);
    const std::filesystem::path file = folder / drivetest::IntegratedMotorDescription().filename();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned. Truncation replaces what an earlier run left.
    std::ofstream(file, std::ios::trunc) << xml;
    return file;
}

class AlarmSettingManyAlarms : public AlarmSettingOnDrive {
  protected:
    // The file is written while the base's argument is evaluated, so it exists before the window
    // fixture receives its path.
    AlarmSettingManyAlarms() : AlarmSettingOnDrive(ManyAlarmsDescription()) {}
};

}  // namespace

// More alarms than the grid shows: the vertical scroll bar takes its width from the alarm texts,
// and every option column stays in view without scrolling sideways.
TEST_F(AlarmSettingManyAlarms, TheOptionColumnsStayInViewBesideTheScrollBar) {
    // The route is named here because a TEST_F has no parameter, and GetParam would fail although
    // the base class offers it.
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CPP_AlarmSetting* page = Open();
    ASSERT_NE(page, nullptr);
    // The usual 12 rows and the 40 added ones.
    EXPECT_EQ(page->RowCount(), 52u);
    controls::CGridCtrl* grid = page->Grid();
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(grid->GetHost(), nullptr);
    EXPECT_TRUE(grid->GetScrollBar(controls::ScrollBarKind::Vert).shown);
    EXPECT_FALSE(grid->GetScrollBar(controls::ScrollBarKind::Horz).shown);
    EXPECT_LE(grid->GetVirtualWidth(), grid->GetHost()->ClientRect().Width());
    // The three option columns keep fixed widths, 68 + 106 + 90 = 264 together, so the room for
    // the scroll bar cannot have come from them.
    EXPECT_EQ(grid->GetColumnWidth(CPP_AlarmSetting::kDynamicColumn), 68);
    EXPECT_EQ(grid->GetColumnWidth(CPP_AlarmSetting::kRetentionColumn), 106);
    EXPECT_EQ(grid->GetColumnWidth(CPP_AlarmSetting::kReactionColumn), 90);
    EXPECT_TRUE(platform::ui::SaveWindowPicture(sheet_->Wx(), Picture("alarm_setting_many_alarms.png")));
}
