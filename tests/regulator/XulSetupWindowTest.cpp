// The regulator setup window against the simulated regulator: one window, its tabs and the drive's
// values in them, the shared edit state, the written flag the main page hears, the refresh held
// off after a write, the access rule, and the write rule on the drive's write log.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "controls/GridCtrl.h"
#include "foundation/Authorizations.h"
#include "foundation/XmlDocument.h"
#include "regulator/DlgXulSetup.h"
#include "regulator/XulPages.h"
#include "tests/regulator/RegulatorTestSupport.h"
#include "tests/support/BindingTable.h"

using namespace regulator;
using regtest::XulWindowTest;

namespace {

CXulGridPage& GridPage(QdTabCtrl& tab, int index) {
    return dynamic_cast<CXulGridPage&>(*tab.Page(index));
}

}  // namespace

TEST_F(XulWindowTest, OneWindowWhoseTabsShowTheDrive) {
    CDlgXulSetup& window = Open();
    CDlgXulSetup* first = &window;
    // A second opening shows the window there is.
    window_->Open(Frame());
    EXPECT_EQ(window_->Window(), first);
    EXPECT_TRUE(window_->IsVisible());
    // Without a frame's title the window names the regulator by its description.
    EXPECT_EQ(window.Wx()->GetLabel().utf8_string(), "Xul Setup - " + Qd().State().description);
    const char* captions[] = {"Xul",       "Alternator", "Control", "V/F",
                              "Regulator", "Tuning",     "Errors",  "Diagnostic"};
    ASSERT_EQ(Tab().GetItemCount(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Tab().GetItemText(i), captions[i]);
        ASSERT_TRUE(ShowTab(i)) << captions[i];
        EXPECT_TRUE(Tab().Page(i)->IsShown());
        for (int other = 0; other < 8; ++other) {
            if (other == i) continue;
            EXPECT_FALSE(Tab().Page(other)->IsShown()) << captions[i] << " " << other;
        }
        Picture(std::string("xul_tab_") + (i == 3 ? "VF" : captions[i]) + ".png");
    }
    EXPECT_EQ(ValueOf(GridPage(Tab(), QdTabCtrl::kFactory).Grid(), "VoutGainCal"), "1.000");
    EXPECT_EQ(ValueOf(GridPage(Tab(), QdTabCtrl::kAlternator).Grid(), "AltnExciterRes"), "12.50");
    EXPECT_EQ(ValueOf(GridPage(Tab(), QdTabCtrl::kRegulator).Grid(), "KpVoltage"), "2.50");
    // Signed items show their sign.
    EXPECT_EQ(ValueOf(GridPage(Tab(), QdTabCtrl::kRegulator).Grid(), "ExcVoltageOffset"), "-3.0");
    EXPECT_EQ(ValueOf(GridPage(Tab(), QdTabCtrl::kDiagnostic).Grid(), "IeccAltnRms"), "1.250");
    EXPECT_EQ(Tab().Tuning().GetItemText(IDC_XUL_TUNING_RATED), "200");
    EXPECT_EQ(Tab().Tuning().GetItemText(IDC_XUL_TUNING_RATED_LABEL), "Rated response time (ms):");
    EXPECT_EQ(Tab().Control().GetItemText(IDC_XUL_CONTROL_MODE), "Voltage");
    EXPECT_EQ(Tab().VF().GetItemText(IDC_XUL_VF_STATUS), "Curve in use");
    EXPECT_EQ(Tab().Errors().RowCount(), 7u);
}

TEST_F(XulWindowTest, TheMainPageHearsWhetherParametersWereWritten) {
    foundation::GetAuthorizations().LoadFromNode(nullptr);  // no users: every condition holds
    struct Case {
        const char* what;
        int tab;
        const char* variable;
        const char* typed;
        int saveAll;  // the answer to Save all's question (0: not asked)
        uintptr_t notice;
    };
    const Case cases[] = {
        {"a write on Regulator", QdTabCtrl::kRegulator, "KiVoltage", "1.30", 0, 1},
        {"a write, then Save all", QdTabCtrl::kRegulator, "KdVoltage", "0.10", 6, 0},
        // Nothing saved: the written parameters are still to be saved.
        {"a write, then Save all refused", QdTabCtrl::kControl, "DroopGain", "4.5", 8, 1},
        {"a write on Alternator only", QdTabCtrl::kAlternator, "AltnPolePairs", "3", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host_.sink.Clear();
        Open();
        ASSERT_TRUE(ShowTab(c.tab));
        CXulGridPage& page = GridPage(Tab(), c.tab);
        Type(page.Grid(), c.variable, c.typed);
        ASSERT_TRUE(page.Editing());
        Window().OnWrite();
        EXPECT_FALSE(page.Editing()) << Told();
        EXPECT_FALSE(WritesOf(c.variable).empty());
        if (c.saveAll != 0) {
            Prompts().PushAnswer(c.saveAll);  // "Save all parameters in permanent memory. Confirm?"
            EXPECT_TRUE(Window().ClickItem(IDC_XUL_SAVE_ALL));
        }
        EXPECT_TRUE(Window().ClickItem(IDC_XUL_CLOSE));
        platform::ui::ProcessPending();
        EXPECT_FALSE(window_->IsOpen());
        EXPECT_EQ(WrittenNotices(), std::vector<uintptr_t>{c.notice});
    }
}

TEST_F(XulWindowTest, TheTwoTicksAfterAWriteLeaveTheGridAlone) {
    Open();
    ASSERT_TRUE(ShowTab(QdTabCtrl::kRegulator));
    CXulGridPage& page = GridPage(Tab(), QdTabCtrl::kRegulator);
    Type(page.Grid(), "KpVoltage", "3");
    EXPECT_EQ(ValueOf(page.Grid(), "KpVoltage"), "3.00");
    Window().OnWrite();
    EXPECT_EQ(WritesOf("KpVoltage"), std::vector<int64_t>{300});
    ASSERT_EQ(page.HoldOff(), 2);
    // The drive moves on; the page's group brings the new value into the row's cell of the page's
    // table (no event is handled meanwhile, so only the ticks below reach the grid).
    ASSERT_TRUE(Model().Set("KpVoltage", 411));
    const size_t row = *page.RowOf("KpVoltage");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (page.Reading(row).value != 411 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(page.Reading(row).value, 411u);
    page.Tick();
    EXPECT_EQ(ValueOf(page.Grid(), "KpVoltage"), "3.00");
    page.Tick();
    EXPECT_EQ(ValueOf(page.Grid(), "KpVoltage"), "3.00");
    page.Tick();
    EXPECT_EQ(ValueOf(page.Grid(), "KpVoltage"), "4.11");
}

TEST_F(XulWindowTest, AnEditLocksTheWindowUntilCancel) {
    Open();
    ASSERT_TRUE(ShowTab(QdTabCtrl::kTuning));
    CPP_XulTuning& tuning = Tab().Tuning();
    // Into the field: Cancel shows, Write does not, the other tabs and buttons wait.
    wxWindow* edit = tuning.Item(IDC_XUL_TUNING_RATED);
    wxFocusEvent focus(wxEVT_SET_FOCUS, edit->GetId());
    focus.SetEventObject(edit);
    edit->GetEventHandler()->ProcessEvent(focus);
    ASSERT_TRUE(tuning.Editing());
    EXPECT_TRUE(Window().IsItemShown(IDC_XUL_CANCEL));
    EXPECT_FALSE(Window().IsItemShown(IDC_XUL_WRITE));
    EXPECT_FALSE(Window().IsItemEnabled(IDC_XUL_CLOSE));
    EXPECT_FALSE(Window().IsItemEnabled(IDC_XUL_SAVE_ALL));
    EXPECT_FALSE(Tab().IsTabEnabled(QdTabCtrl::kRegulator));
    EXPECT_TRUE(Tab().IsTabEnabled(QdTabCtrl::kTuning));
    // A click on another tab changes nothing.
    const platform::ui::Rect other = Tab().GetItemRect(QdTabCtrl::kRegulator);
    EXPECT_FALSE(Tab().ClickAt({(other.left + other.right) / 2, (other.top + other.bottom) / 2}));
    EXPECT_EQ(Tab().GetCurSel(), QdTabCtrl::kTuning);
    tuning.SetItemText(IDC_XUL_TUNING_RATED, "999");
    tuning.Tick();
    EXPECT_EQ(tuning.GetItemText(IDC_XUL_TUNING_RATED), "999");  // the edit is the user's
    Picture("xul_tuning_editing.png");
    EXPECT_TRUE(Window().ClickItem(IDC_XUL_CANCEL));
    EXPECT_FALSE(tuning.Editing());
    EXPECT_TRUE(Tab().IsTabEnabled(QdTabCtrl::kRegulator));
    EXPECT_TRUE(Window().IsItemEnabled(IDC_XUL_CLOSE));
    EXPECT_FALSE(Window().IsItemShown(IDC_XUL_CANCEL));
    // The next tick shows the drive's value again; nothing was written.
    tuning.Tick();
    EXPECT_EQ(tuning.GetItemText(IDC_XUL_TUNING_RATED), "200");
    EXPECT_TRUE(WritesOf("TuningResponseTimeRated").empty());
}

TEST_F(XulWindowTest, WriteOnTheDiagnosticTabOnlyEndsTheEdit) {
    Open();
    ASSERT_TRUE(ShowTab(QdTabCtrl::kDiagnostic));
    Window().BeginEdit(true);
    EXPECT_TRUE(Window().IsItemShown(IDC_XUL_WRITE));
    Model().ClearWrites();
    EXPECT_TRUE(Window().ClickItem(IDC_XUL_WRITE));
    EXPECT_FALSE(Window().IsItemShown(IDC_XUL_WRITE));
    EXPECT_TRUE(Window().IsItemEnabled(IDC_XUL_CLOSE));
    EXPECT_TRUE(Model().Writes().empty());
    // The page only shows: its cells take no typing.
    CXulGridPage& page = GridPage(Tab(), QdTabCtrl::kDiagnostic);
    EXPECT_FALSE(page.Grid().IsRowEditable(page.Grid().Row(0)));
}

TEST_F(XulWindowTest, TheAlternatorsAccessRuleFollowsTheUser) {
    foundation::CAuthorizations& users = foundation::GetAuthorizations();
    users.LoadDefaultList();
    users.SetUser("user");
    Open();
    ASSERT_TRUE(ShowTab(QdTabCtrl::kAlternator));
    CPP_XulAlternator& page = Tab().Alternator();
    CParamGrid& grid = page.Grid();
    // A variable the drive does not write (the rated power) stays read-only for every user: a
    // write of it would only be refused.
    auto allEditable = [&](bool editable) {
        for (size_t i = 0; i < grid.RowCount(); ++i)
            if (grid.IsRowEditable(grid.Row(i)) != (editable && grid.Row(i).writable)) return false;
        return true;
    };
    EXPECT_TRUE(allEditable(false));
    EXPECT_FALSE(page.IsItemEnabled(IDC_XUL_RECALC_USER));
    EXPECT_FALSE(page.IsItemEnabled(IDC_XUL_DELETE_ALTERNATOR));
    Picture("xul_alternator_user.png");
    // The access gesture made the user an integrator: the window hears it (WM_USER+11).
    users.SetUser("integrator");
    window_->AccessChanged();
    platform::ui::ProcessPending();
    EXPECT_TRUE(allEditable(true));
    EXPECT_FALSE(grid.IsRowEditable(*grid.Find("AltnRatedPower")));
    EXPECT_TRUE(page.IsItemEnabled(IDC_XUL_RECALC_USER));
    EXPECT_TRUE(page.IsItemEnabled(IDC_XUL_DELETE_ALTERNATOR));
    // "Xul" wants a factory user.
    EXPECT_FALSE(Tab().Factory().IsItemEnabled(IDC_XUL_SAVE_FACTORY));
    EXPECT_FALSE(Tab().Factory().IsItemEnabled(IDC_XUL_SAVE_HW_INFO));
    Picture("xul_alternator_integrator.png");
    users.SetUser("factory");
    EXPECT_EQ(Window().Send(foundation::kXulAccessChangedMessage), 1);
    EXPECT_TRUE(Tab().Factory().IsItemEnabled(IDC_XUL_SAVE_FACTORY));
    EXPECT_FALSE(Tab().Factory().IsItemEnabled(IDC_XUL_SAVE_HW_INFO));  // nothing enables it
    users.LoadFromNode(nullptr);
}

TEST_F(XulWindowTest, TextThatIsNoNumberRefusesTheWriteNamingItsRow) {
    Open();
    ASSERT_TRUE(ShowTab(QdTabCtrl::kRegulator));
    CXulGridPage& page = GridPage(Tab(), QdTabCtrl::kRegulator);
    Type(page.Grid(), "KpVoltage", "3");
    Type(page.Grid(), "KiVoltage", "abc");
    EXPECT_EQ(ValueOf(page.Grid(), "KiVoltage"), "abc");  // left as typed
    Model().ClearWrites();
    Window().OnWrite();
    EXPECT_NE(Told().find("Voltage loop integral gain: \"abc\" is not a number"), std::string::npos)
        << Told();
    EXPECT_TRUE(Model().Writes().empty());
    // The edit stays to be mended or dropped.
    EXPECT_TRUE(page.Editing());
    EXPECT_TRUE(Window().IsItemShown(IDC_XUL_WRITE));
}

TEST_F(XulWindowTest, AnUnreadRowIsSkippedAndNamedTheOthersWritten) {
    ASSERT_TRUE(Model().ApplySwitch("refuse-read=KiVoltage", nullptr));
    Open();
    ASSERT_TRUE(ShowTab(QdTabCtrl::kRegulator));
    CXulGridPage& page = GridPage(Tab(), QdTabCtrl::kRegulator);
    EXPECT_EQ(ValueOf(page.Grid(), "KiVoltage"), "");
    Type(page.Grid(), "KpVoltage", "2.75");
    Model().ClearWrites();
    Window().OnWrite();
    EXPECT_EQ(WritesOf("KpVoltage"), std::vector<int64_t>{275});
    EXPECT_EQ(WritesOf("KdVoltage"), std::vector<int64_t>{0});
    EXPECT_EQ(WritesOf("ExcVoltageOffset"), std::vector<int64_t>{-30});
    EXPECT_TRUE(WritesOf("KiVoltage").empty());
    EXPECT_NE(Told().find("Not written (no value to write):\nVoltage loop integral gain"), std::string::npos)
        << Told();
}

TEST_F(XulWindowTest, SignedValuesRoundAwayFromZero) {
    Open();
    ASSERT_TRUE(ShowTab(QdTabCtrl::kControl));
    CXulGridPage& page = GridPage(Tab(), QdTabCtrl::kControl);
    Type(page.Grid(), "VoltageTrim", "-2.5");
    EXPECT_EQ(ValueOf(page.Grid(), "VoltageTrim"), "-3");
    Type(page.Grid(), "PowerFactorSetpoint", "-0.0035");
    EXPECT_EQ(ValueOf(page.Grid(), "PowerFactorSetpoint"), "-0.004");
    Type(page.Grid(), "SoftStartTime", "2.69");  // unsigned: truncated
    EXPECT_EQ(ValueOf(page.Grid(), "SoftStartTime"), "2.6");
    // The control mode rides in the same exchange.
    auto* combo = Tab().Control().ItemAs<wxComboBox>(IDC_XUL_CONTROL_MODE);
    combo->SetSelection(combo->FindString("Power factor"));
    Model().ClearWrites();
    Window().OnWrite();
    EXPECT_EQ(WritesOf("VoltageTrim"), std::vector<int64_t>{-3});
    EXPECT_EQ(WritesOf("PowerFactorSetpoint"), std::vector<int64_t>{-4});
    EXPECT_EQ(WritesOf("SoftStartTime"), std::vector<int64_t>{26});
    EXPECT_EQ(WritesOf("ControlMode"), std::vector<int64_t>{1});
}

TEST_F(XulWindowTest, EnterAndEscDropAnEditBeforeTheyClose) {
    for (int key : {WXK_ESCAPE, WXK_RETURN}) {
        SCOPED_TRACE(key);
        host_.sink.Clear();
        Open();
        ASSERT_TRUE(ShowTab(QdTabCtrl::kRegulator));
        CXulGridPage& page = GridPage(Tab(), QdTabCtrl::kRegulator);
        Type(page.Grid(), "KpVoltage", "9");
        ASSERT_TRUE(page.Editing());
        auto press = [&] {
            wxKeyEvent event(wxEVT_CHAR_HOOK);
            event.m_keyCode = key;
            event.SetEventObject(Window().Wx());
            Window().Wx()->GetEventHandler()->ProcessEvent(event);
            platform::ui::ProcessPending();
        };
        press();
        ASSERT_TRUE(window_->IsOpen());
        EXPECT_FALSE(page.Editing());
        EXPECT_TRUE(Tab().IsTabEnabled(QdTabCtrl::kFactory));
        EXPECT_TRUE(WritesOf("KpVoltage").empty());
        press();
        EXPECT_FALSE(window_->IsOpen());
        EXPECT_EQ(WrittenNotices(), std::vector<uintptr_t>{0});
    }
}

TEST_F(XulWindowTest, EverySectionRowIsShownAndWritten) {
    // More rows than the tables of 50 the grid once kept.
    const char* names[] = {"KpVoltage", "KiVoltage", "KdVoltage", "ExcCurrentLimit", "ExcVoltageOffset"};
    std::string rows;
    for (int i = 0; i < 70; ++i)
        rows += "<P Name=\"" + std::string(names[i % 5]) + "\" Descr=\"Row " + std::to_string(i) +
                "\" K=\"0.01\"/>";
    foundation::CXmlDocument doc;
    ASSERT_EQ(
        doc.LoadXml("<Section>" + rows + "<P Descr=\"no name\"/><P Name=\"NoSuchVariable\"/></Section>"), 0);
    Frame()->Show();
    auto* placeholder = new wxWindow(Frame(), 2001, wxPoint(0, 0), wxSize(500, 400));
    CParamGrid grid(Qd());
    ASSERT_TRUE(grid.Create(placeholder));
    grid.Build(&doc.Root(), {});
    ASSERT_EQ(grid.RowCount(), 70u);
    EXPECT_EQ(grid.Grid()->GetRowCount(), 71);
    EXPECT_EQ(grid.RowAt(70, CParamGrid::kValueColumn), &grid.Row(69));
    EXPECT_EQ(grid.Grid()->GetItemText(70, CParamGrid::kDescriptionColumn), "Row 69");
    ReadCellsOnce(Qd(), Frame(), grid.Reads());
    grid.ShowValues();
    EXPECT_EQ(grid.ValueTextOf(grid.Row(65)), "2.50");
    EXPECT_EQ(grid.ValueTextOf(grid.Row(69)), "-0.30");
    grid.SetValueText(grid.Row(65), "3");
    const CParamGrid::WritePlan plan = grid.PlanWrite();
    ASSERT_FALSE(plan.refused);
    ASSERT_EQ(plan.rows.size(), 70u);
    EXPECT_EQ(plan.values[65], 300u);
    std::vector<BatchWrite> batch = plan.Batch();
    Model().ClearWrites();
    RunWriteBatch(Qd(), Frame(), batch);
    EXPECT_EQ(Model().Writes().size(), 70u);
    EXPECT_EQ(ReportFailedWrites(Qd(), batch, "Regulator"), 0);
    placeholder->Destroy();
}

TEST_F(XulWindowTest, APageOfManyRowsKeepsThemAllFresh) {
    // The page's cells in groups of the engine's size: 70 rows, two groups, all refreshed.
    auto* regulator = const_cast<foundation::CXmlNode*>(Qd().DriveData()->FindNode("Extra\\Regulator"));
    ASSERT_NE(regulator, nullptr);
    for (int i = 0; i < 65; ++i) {
        foundation::CXmlNode* p = regulator->AddChild("P");
        p->SetAttribute("Name", "KpVoltage");
        p->SetAttribute("Descr", "Gain " + std::to_string(i));
        p->SetAttribute("K", "0.01");
    }
    Open();
    ASSERT_TRUE(ShowTab(QdTabCtrl::kRegulator));
    CXulGridPage& page = GridPage(Tab(), QdTabCtrl::kRegulator);
    ASSERT_EQ(page.Grid().RowCount(), 70u);
    EXPECT_EQ(page.GroupCount(), 2u);
    EXPECT_EQ(ValueOf(page.Grid(), "KpVoltage"), "2.50");
    EXPECT_EQ(page.Grid().ValueTextOf(page.Grid().Row(69)), "2.50");
    ASSERT_TRUE(Model().Set("KpVoltage", 333));
    EXPECT_TRUE(Until(
        [&] {
            page.Tick();
            return page.Grid().ValueTextOf(page.Grid().Row(69)) == "3.33";
        },
        "the last row refreshed"));
}

// Every page's kit table: each cell takes the drive's value, and a grid page shows it in its row.
TEST_F(XulWindowTest, EveryPagesTableTakesTheDrivesValuesAndItsGridShowsThem) {
    Open();
    for (int i = 0; i < QdTabCtrl::kTabs; ++i) {
        ASSERT_TRUE(ShowTab(i));
        CXulPage& page = *Tab().Page(i);
        SCOPED_TRACE(page.Caption());
        ASSERT_FALSE(page.Bindings().empty());
        windowtest::ExpectBindingTableHolds(page, Qd(), Model(), [] {});
        auto* gridPage = dynamic_cast<CXulGridPage*>(&page);
        if (gridPage == nullptr) continue;
        CParamGrid& grid = gridPage->Grid();
        ASSERT_GT(grid.RowCount(), 0u);
        page.ReadAll();
        for (size_t r = 0; r < grid.RowCount(); ++r) {
            const ParamRow& row = grid.Row(r);
            const std::optional<int64_t> held = Model().ReadValue(row.name);
            ASSERT_TRUE(held.has_value()) << row.name;
            EXPECT_EQ(ValueOf(grid, row.name), grid.ValueText(row, static_cast<uint32_t>(*held))) << row.name;
        }
    }
}

// A regulator that stops answering: a write costs one report, writes nothing, and the window is
// free again afterwards.
TEST_F(XulWindowTest, ASilentRegulatorCostsOneReportPerWrite) {
    Open();
    ASSERT_TRUE(ShowTab(QdTabCtrl::kRegulator));
    CXulGridPage& page = GridPage(Tab(), QdTabCtrl::kRegulator);
    Type(page.Grid(), "KpVoltage", "2.75");
    ASSERT_TRUE(page.Editing());
    ASSERT_TRUE(Model().ApplySwitch("no-answer", nullptr));
    Model().ClearWrites();
    const size_t before = Prompts().Asked().size();
    Window().OnWrite();
    EXPECT_TRUE(WritesOf("KpVoltage").empty());
    // One report of the write, however many rows it held.
    int reports = 0;
    const auto asked = Prompts().Asked();
    for (size_t i = before; i < asked.size(); ++i) {
        std::string all = asked[i].text;
        for (const std::string& arg : asked[i].args) all += arg;
        if (all.find(" writing ") != std::string::npos) ++reports;
    }
    EXPECT_EQ(reports, 1) << Told();
    // The edit stays with what the user typed; Cancel frees the window.
    EXPECT_TRUE(page.Editing());
    EXPECT_EQ(ValueOf(page.Grid(), "KpVoltage"), "2.75");
    Window().OnCancelEdit();
    EXPECT_FALSE(page.Editing());
    EXPECT_TRUE(Window().IsItemEnabled(IDC_XUL_CLOSE));
}
