// The supply setup sheet against the simulated supply unit: the unlock around every write (as the
// unit's write log shows it), the write rule, the brake circuit and its test, the lamps and the
// diagnostic grid, and the sheet's own buttons.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/combobox.h>
#include <wx/dialog.h>

#include "controls/GridCtrl.h"
#include "drive/QdHost.h"
#include "drive/ui/Lamps.h"
#include "foundation/Authorizations.h"
#include "foundation/MessageIds.h"
#include "foundation/XmlDocument.h"
#include "platform/Messages.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "regulator/FeroxSetup.h"
#include "tests/support/BindingTable.h"
#include "tests/support/DriveWindowFixture.h"
#include "tests/support/PromptScope.h"

using namespace regulator;

namespace {

constexpr int64_t kUnlock = 0x1D4E7A93;

std::filesystem::path SupplyDescription() {
    return drivetest::SimDescription().parent_path() / "4567_1_0_0.xml";
}

// Records the main page's messages, as the program's main dialog receives them.
class MainPageHost : public drive::CQdHost {
  public:
    platform::WindowHandle PageWindow(drive::CFramePage page) const override {
        return page == drive::CFramePage::MainDialog ? sink.Handle() : 0;
    }
    platform::RecordingSink sink;
};

class FeroxSetupTest : public windowtest::DriveWindowFixture {
  protected:
    FeroxSetupTest() : DriveWindowFixture("regulator", SupplyDescription()) {}

    void SetUp() override {
        DriveWindowFixture::SetUp();
        // A user below the factory's level unless a test says otherwise.
        foundation::CAuthorizations& users = foundation::GetAuthorizations();
        users.LoadDefaultList();
        users.SetUser("user");
        ASSERT_TRUE(Connect(windowtest::Route::Tcp));
        Qd().SetHost(&host_);
        window_ = std::make_unique<FeroxSetupWindow>(Qd());
    }
    void TearDown() override {
        if (window_) window_->Close();
        window_.reset();
        platform::ui::ProcessPending();
        Qd().SetHost(nullptr);
        foundation::GetAuthorizations().LoadFromNode(nullptr);
        DriveWindowFixture::TearDown();
    }

    // Supply -> Supply setup... as the program's opener does it; the first page has read the drive.
    CPS_FeroxSetup& Open() {
        window_->Open(Frame());
        EXPECT_TRUE(window_->IsOpen());
        Until([&] { return !ValueOf(Sheet().Parameters().Grid(), "ChargeTime").empty(); }, "the first read");
        Model().ClearWrites();
        return Sheet();
    }
    CPS_FeroxSetup& Sheet() { return *window_->Sheet(); }
    bool ShowPage(int index) {
        if (!Sheet().SetActivePage(index)) return false;
        platform::ui::ProcessPending();
        return Sheet().GetActiveIndex() == index;
    }

    static bool Until(const std::function<bool()>& done, const std::string& what, int ms = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "waited in vain for " << what;
                return false;
            }
            platform::ui::ProcessPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    static std::string ValueOf(CParamGrid& grid, const std::string& variable) {
        ParamRow* row = grid.Find(variable);
        return row != nullptr ? grid.ValueTextOf(*row) : "<no row " + variable + ">";
    }
    // Types into a value cell: the grid takes the text and tells the page, as its editor's end does.
    static void Type(CParamGrid& grid, const std::string& variable, const std::string& text) {
        ParamRow* row = grid.Find(variable);
        ASSERT_NE(row, nullptr) << variable;
        grid.Grid()->OnEndEditCell(row->row, CParamGrid::kValueColumn, text);
    }
    // The drive's write log since the last ClearWrites: "NAME VALUE RESULT".
    std::vector<std::string> Log() {
        std::vector<std::string> lines;
        for (const drivesim::SimWrite& w : Model().Writes()) lines.push_back(w.Line());
        return lines;
    }
    std::string Told() { return platformtest::AskedText(Prompts()); }
    std::vector<uintptr_t> WrittenNotices() {
        platform::ui::ProcessPending();
        std::vector<uintptr_t> out;
        for (const platform::Message& m : host_.sink.Messages())
            if (m.msg == foundation::kMainDlgParametersWrittenMessage) out.push_back(m.wParam);
        return out;
    }
    void Picture(const std::string& name) {
        if (!window_ || !window_->IsOpen()) return;
        wxWindow* w = Sheet().Wx();
        w->Refresh();
        w->Update();
        platform::ui::ProcessPending();
        EXPECT_TRUE(platform::ui::SaveWindowPicture(w, DriveWindowFixture::Picture(name)));
    }

    MainPageHost host_;
    std::unique_ptr<FeroxSetupWindow> window_;
};

std::string Line(const std::string& name, int64_t value, const char* result = "ok") {
    return name + " " + std::to_string(value) + " " + result;
}

}  // namespace

TEST_F(FeroxSetupTest, FourPagesThatShowTheSupplyUnit) {
    CPS_FeroxSetup& sheet = Open();
    ASSERT_EQ(sheet.GetPageCount(), 4);
    const char* titles[] = {"Parameters", "Brake circuit", "Diagnostic", "Advanced"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sheet.GetPage(i)->Title(), titles[i]);
    EXPECT_TRUE(sheet.Wx()->GetLabel().StartsWith("Supply Setup - "));
    CParamGrid& user = sheet.Parameters().Grid();
    EXPECT_EQ(ValueOf(user, "UndervoltageLevel"), "400.0");
    EXPECT_EQ(ValueOf(user, "ChargeTime"), "800");
    // Signed parameters show their sign.
    EXPECT_EQ(ValueOf(user, "LineVoltageTrim"), "-5");
    // The unit does not write its serial number: the row is grey and takes no typing.
    EXPECT_FALSE(user.IsRowEditable(*user.Find("SupplySerialNumber")));
    EXPECT_TRUE(user.IsRowEditable(*user.Find("ChargeTime")));
    EXPECT_TRUE(sheet.Parameters().BrakeTestOffered());
    EXPECT_TRUE(sheet.Parameters().IsItemShown(IDC_FEROX_TEST));
    Picture("ferox_parameters.png");
    for (int i = 1; i < 4; ++i) {
        ASSERT_TRUE(ShowPage(i)) << titles[i];
        Picture(std::string("ferox_page_") + std::to_string(i) + ".png");
    }
    EXPECT_EQ(ValueOf(sheet.Advanced().Grid(), "VoutGainCal"), "1.000");
    EXPECT_EQ(ValueOf(sheet.Advanced().Grid(), "IoutOffsetCal"), "-0.3");
    EXPECT_TRUE(Log().empty());
}

TEST_F(FeroxSetupTest, AWriteIsFramedByTheUnlockAndTheLock) {
    CPS_FeroxSetup& sheet = Open();
    CPP_FeroxParamsUser& page = sheet.Parameters();
    Type(page.Grid(), "ChargeTime", "750");
    Type(page.Grid(), "LineVoltageTrim", "-200");  // a signed 2-byte item: taken as typed
    ASSERT_TRUE(page.Editing());
    EXPECT_TRUE(sheet.IsButtonShown(IDC_FEROX_WRITE));
    EXPECT_TRUE(sheet.IsButtonShown(IDC_FEROX_CANCEL));
    EXPECT_FALSE(sheet.IsButtonShown(platform::IDCANCEL));
    EXPECT_FALSE(sheet.IsButtonShown(IDC_FEROX_SHOW_ERRORS));
    EXPECT_FALSE(sheet.IsButtonShown(IDC_FEROX_HELP));
    EXPECT_FALSE(sheet.IsButtonEnabled(IDC_FEROX_SAVE_ALL));
    EXPECT_TRUE(sheet.TabsLocked());
    Picture("ferox_parameters_edited.png");
    // The close box waits as Close does.
    sheet.Wx()->Close();
    platform::ui::ProcessPending();
    ASSERT_TRUE(window_->IsOpen());
    EXPECT_TRUE(sheet.ClickButton(IDC_FEROX_WRITE));
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         Line("TestEnablingKey", kUnlock), Line("UndervoltageLevel", 4000),
                         Line("OvervoltageLevel", 8000), Line("BrakeOnVoltage", 7600),
                         Line("BrakeOffVoltage", 7400), Line("FaultRestoreTime", 50), Line("ChargeTime", 750),
                         Line("LineVoltageTrim", -200), Line("TestEnablingKey", 0)}));
    EXPECT_FALSE(page.Editing());
    EXPECT_FALSE(sheet.TabsLocked());
    EXPECT_TRUE(sheet.IsButtonShown(platform::IDCANCEL));
    EXPECT_TRUE(sheet.ParametersWritten());
    EXPECT_EQ(ValueOf(page.Grid(), "LineVoltageTrim"), "-200");
    EXPECT_EQ(Told(), "");
}

TEST_F(FeroxSetupTest, ARefusedUnlockWritesNothing) {
    CPS_FeroxSetup& sheet = Open();
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=TestEnablingKey:" + std::to_string(kUnlock), &error))
        << error;
    Type(sheet.Parameters().Grid(), "ChargeTime", "750");
    sheet.OnWrite();
    EXPECT_EQ(Log(), std::vector<std::string>{Line("TestEnablingKey", kUnlock, "range")});
    EXPECT_NE(Told().find("TestEnablingKey write error ("), std::string::npos) << Told();
    // The edit stays: the user may write again or cancel.
    EXPECT_TRUE(sheet.Parameters().Editing());
    EXPECT_TRUE(sheet.IsButtonShown(IDC_FEROX_WRITE));
    EXPECT_FALSE(sheet.ParametersWritten());
    EXPECT_TRUE(sheet.ClickButton(IDC_FEROX_CANCEL));
    EXPECT_FALSE(sheet.Parameters().Editing());
    EXPECT_EQ(ValueOf(sheet.Parameters().Grid(), "ChargeTime"), "800");
}

TEST_F(FeroxSetupTest, AFailedLockIsTold) {
    CPS_FeroxSetup& sheet = Open();
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=TestEnablingKey:0", &error)) << error;
    Type(sheet.Parameters().Grid(), "ChargeTime", "750");
    sheet.OnWrite();
    const std::vector<std::string> log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), Line("TestEnablingKey", 0, "range"));
    EXPECT_EQ(Model().ReadValue("ChargeTime"), 750);
    // The unit stays unlocked: the user is told, not left to guess.
    EXPECT_NE(Told().find("TestEnablingKey write error ("), std::string::npos) << Told();
    EXPECT_FALSE(sheet.Parameters().Editing());
}

// A row the unit refuses: the unit is locked again, the edit stays with the typed text, and the box
// names the row by its description with the unit's reason, under the page's title.
TEST_F(FeroxSetupTest, ARefusedRowKeepsTheEditAndItsText) {
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=ChargeTime", &error)) << error;
    CPS_FeroxSetup& sheet = Open();
    CPP_FeroxParamsUser& page = sheet.Parameters();
    Type(page.Grid(), "ChargeTime", "750");
    Prompts().Clear();
    sheet.OnWrite();
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ(Log().back(), Line("TestEnablingKey", 0));
    EXPECT_TRUE(page.Editing());
    EXPECT_TRUE(sheet.IsButtonShown(IDC_FEROX_WRITE));
    EXPECT_EQ(ValueOf(page.Grid(), "ChargeTime"), "750");
    EXPECT_NE(Told().find("  " + page.Title() + "\n  The drive did not take this value:\nCharge time: "),
              std::string::npos)
        << Told();
    EXPECT_TRUE(sheet.ClickButton(IDC_FEROX_CANCEL));
    EXPECT_FALSE(page.Editing());
    EXPECT_EQ(ValueOf(page.Grid(), "ChargeTime"), "800");
}

TEST_F(FeroxSetupTest, TheWriteRuleHoldsBeforeTheUnlock) {
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-read=FaultRestoreTime", &error)) << error;
    CPS_FeroxSetup& sheet = Open();
    CPP_FeroxParamsUser& page = sheet.Parameters();
    const std::string shown = ValueOf(page.Grid(), "FaultRestoreTime");
    EXPECT_EQ(shown.rfind("error ", 0), 0u) << shown;
    // Text that is no number: refused naming the row, nothing written, not even the unlock.
    Type(page.Grid(), "ChargeTime", "abc");
    EXPECT_EQ(ValueOf(page.Grid(), "ChargeTime"), "abc");
    sheet.OnWrite();
    EXPECT_TRUE(Log().empty());
    EXPECT_NE(Told().find("Charge time: \"abc\" is not a number. Nothing was written."), std::string::npos)
        << Told();
    EXPECT_TRUE(page.Editing());
    // The row still showing its read error is skipped and named; the others are written.
    Type(page.Grid(), "ChargeTime", "900");
    sheet.OnWrite();
    const std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log.front(), Line("TestEnablingKey", kUnlock));
    for (const std::string& line : log) EXPECT_EQ(line.find("FaultRestoreTime"), std::string::npos) << line;
    EXPECT_EQ(log[5], Line("ChargeTime", 900));
    EXPECT_NE(Told().find("Fault restore time"), std::string::npos) << Told();
    EXPECT_FALSE(page.Editing());
}

TEST_F(FeroxSetupTest, EditsAreLimitedToWhatTheItemHolds) {
    foundation::GetAuthorizations().SetUser("factory");
    CPS_FeroxSetup& sheet = Open();
    ASSERT_TRUE(ShowPage(CPS_FeroxSetup::kAdvanced));
    CParamGrid& grid = sheet.Advanced().Grid();
    struct Case {
        const char* variable;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {"IoutOffsetCal", "-0.5", "-0.5"},   // signed 1 byte, K = 0.1
        {"IoutOffsetCal", "-20", "-12.8"},   // clamped to -128
        {"FanOnTemperature", "300", "255"},  // unsigned 1 byte
        {"FanOnTemperature", "-3", "0"},     // a negative unsigned value is 0
        {"VoutGainCal", "1.0004", "1.000"},  // three decimals for K = 0.001
        {"VoutGainCal", "abc", "abc"},       // left as typed: the write rule names it
    };
    for (const Case& c : cases) {
        Type(grid, c.variable, c.typed);
        EXPECT_EQ(ValueOf(grid, c.variable), c.shown) << c.variable << " " << c.typed;
    }
    EXPECT_TRUE(sheet.Advanced().Editing());
    EXPECT_TRUE(sheet.ClickButton(IDC_FEROX_CANCEL));
    EXPECT_EQ(ValueOf(grid, "VoutGainCal"), "1.000");
    EXPECT_TRUE(Log().empty());
}

TEST_F(FeroxSetupTest, AdvancedIsEditableAtTheFactorysLevelOnly) {
    for (const char* user : {"user", "integrator", "factory"}) {
        SCOPED_TRACE(user);
        foundation::GetAuthorizations().SetUser(user);
        const bool factory = std::string(user) == "factory";
        EXPECT_EQ(Qd().ReservedEditLevel() > 0, factory);
        CPS_FeroxSetup& sheet = Open();
        ASSERT_TRUE(ShowPage(CPS_FeroxSetup::kAdvanced));
        CParamGrid& grid = sheet.Advanced().Grid();
        ASSERT_EQ(grid.RowCount(), 4u);
        for (size_t i = 0; i < grid.RowCount(); ++i) EXPECT_EQ(grid.IsRowEditable(grid.Row(i)), factory) << i;
        Picture(std::string("ferox_advanced_") + user + ".png");
        window_->Close();
    }
}

TEST_F(FeroxSetupTest, TheBrakePageWritesWithEachEntry) {
    CPS_FeroxSetup& sheet = Open();
    ASSERT_TRUE(ShowPage(CPS_FeroxSetup::kBrake));
    CPP_FeroxBrake& page = sheet.Brake();
    auto* combo = page.ItemAs<wxComboBox>(IDC_FEROX_SELECTOR);
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->GetCount(), 3u);
    // The internal resistor: its data in disabled fields.
    EXPECT_EQ(page.SelectedValue(), 0);
    EXPECT_EQ(page.GetItemText(IDC_FEROX_RESISTANCE), "40");
    EXPECT_EQ(page.GetItemText(IDC_FEROX_ENERGY_LABEL), "Energy RBrake internal:");
    EXPECT_FALSE(page.IsItemEnabled(IDC_FEROX_ENERGY));
    EXPECT_TRUE(page.IsItemEnabled(IDC_FEROX_SELECTOR));
    struct Case {
        int entry;
        const char* resistance;  // typed into the external resistance (external only)
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {1,
         "47",
         {Line("TestEnablingKey", kUnlock), Line("rbrake_sel", 1), Line("j_max_brake_ext", 2000),
          Line("p_nom_brake_ext", 300), Line("rbrake_ext", 47), Line("TestEnablingKey", 0)}},
        // The internal resistor's data shown in the fields never go into the external variables.
        {0, nullptr, {Line("TestEnablingKey", kUnlock), Line("rbrake_sel", 0), Line("TestEnablingKey", 0)}},
        {2, nullptr, {Line("TestEnablingKey", kUnlock), Line("rbrake_sel", 2), Line("TestEnablingKey", 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Model().ClearWrites();
        const size_t asked = Prompts().AskedCount();
        combo->SetSelection(c.entry);
        page.OnSelChangeSelector();
        ASSERT_GT(Prompts().AskedCount(), asked);
        EXPECT_EQ(Prompts().Asked().back().text,
                  "Be sure the hardware connector is in correct position before continue.");
        EXPECT_TRUE(page.EditOpen());
        EXPECT_TRUE(sheet.IsButtonShown(IDC_FEROX_WRITE));
        if (c.entry == 1) {
            EXPECT_EQ(page.GetItemText(IDC_FEROX_ENERGY_LABEL), "Energy RBrake external:");
            EXPECT_EQ(page.GetItemText(IDC_FEROX_RESISTANCE), "33");
            EXPECT_TRUE(page.IsItemEnabled(IDC_FEROX_RESISTANCE));
            page.SetItemText(IDC_FEROX_RESISTANCE, c.resistance);
            Picture("ferox_brake_external.png");
        } else {
            EXPECT_FALSE(page.IsItemEnabled(IDC_FEROX_RESISTANCE));
        }
        EXPECT_TRUE(sheet.ClickButton(IDC_FEROX_WRITE));
        EXPECT_EQ(Log(), c.written);
        EXPECT_FALSE(page.EditOpen());
        EXPECT_FALSE(sheet.TabsLocked());
    }
    EXPECT_EQ(Model().ReadValue("rbrake_ext"), 47);
    EXPECT_TRUE(sheet.ParametersWritten());
}

// A brake value the unit refuses: the unit is locked again and the edit stays with the entry and
// the typed value, to write again or cancel.
TEST_F(FeroxSetupTest, ARefusedBrakeWriteKeepsTheEdit) {
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=rbrake_ext", &error)) << error;
    CPS_FeroxSetup& sheet = Open();
    ASSERT_TRUE(ShowPage(CPS_FeroxSetup::kBrake));
    CPP_FeroxBrake& page = sheet.Brake();
    auto* combo = page.ItemAs<wxComboBox>(IDC_FEROX_SELECTOR);
    ASSERT_NE(combo, nullptr);
    Model().ClearWrites();
    combo->SetSelection(1);
    page.OnSelChangeSelector();
    page.SetItemText(IDC_FEROX_RESISTANCE, "47");
    Prompts().Clear();
    EXPECT_TRUE(sheet.ClickButton(IDC_FEROX_WRITE));
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ(Log().front(), Line("TestEnablingKey", kUnlock));
    EXPECT_EQ(Log().back(), Line("TestEnablingKey", 0));
    EXPECT_NE(Told().find("Error "), std::string::npos) << Told();
    EXPECT_NE(Told().find(" writing parameters"), std::string::npos) << Told();
    EXPECT_TRUE(page.EditOpen());
    EXPECT_TRUE(sheet.IsButtonShown(IDC_FEROX_WRITE));
    EXPECT_TRUE(sheet.TabsLocked());
    EXPECT_EQ(page.SelectedValue(), 1);
    EXPECT_EQ(page.GetItemText(IDC_FEROX_RESISTANCE), "47");
    EXPECT_EQ(Model().ReadValue("rbrake_ext"), 33);
    // Cancel shows the drive's values again.
    EXPECT_TRUE(sheet.ClickButton(IDC_FEROX_CANCEL));
    EXPECT_FALSE(page.EditOpen());
    EXPECT_FALSE(sheet.IsButtonShown(IDC_FEROX_WRITE));
    Until([&] { return page.GetItemText(IDC_FEROX_RESISTANCE) == "33"; }, "the drive's resistance");
}

TEST_F(FeroxSetupTest, TheBrakeRefreshFollowsTheDrive) {
    CPS_FeroxSetup& sheet = Open();
    ASSERT_TRUE(ShowPage(CPS_FeroxSetup::kBrake));
    CPP_FeroxBrake& page = sheet.Brake();
    ASSERT_GE(page.Group(), 0);
    // The supply type allows no choice: the list is disabled.
    ASSERT_TRUE(Model().Set("supply_type", 1));
    Until(
        [&] {
            page.Refresh();
            return !page.IsItemEnabled(IDC_FEROX_SELECTOR);
        },
        "the selector disabled");
    ASSERT_TRUE(Model().Set("supply_type", 0));
    // While the list is dropped down the drive's new choice does not move the selection.
    page.OnDropDownSelector();
    ASSERT_TRUE(Model().Set("rbrake_sel", 1));
    Until(
        [&] {
            page.Refresh();
            return page.IsItemEnabled(IDC_FEROX_SELECTOR);
        },
        "the selector enabled");
    EXPECT_EQ(page.SelectedValue(), 0);
    EXPECT_TRUE(page.ListOpen());
    // Closed again: it follows.
    auto* combo = page.ItemAs<wxComboBox>(IDC_FEROX_SELECTOR);
    wxCommandEvent closeUp(wxEVT_COMBOBOX_CLOSEUP, combo->GetId());
    closeUp.SetEventObject(combo);
    combo->GetEventHandler()->ProcessEvent(closeUp);
    page.Refresh();
    EXPECT_EQ(page.SelectedValue(), 1);
    EXPECT_EQ(page.GetItemText(IDC_FEROX_POWER), "300");
    EXPECT_EQ(page.GetItemText(IDC_FEROX_POWER_LABEL), "Power RBrake external:");
    EXPECT_TRUE(Log().empty());
}

TEST_F(FeroxSetupTest, TheBrakePageTakesTheKeyboardFromItsFieldsAtItsFirstShow) {
    // A sheet that opens on the brake page: the desktop gives its first control the keyboard.
    CPS_FeroxSetup sheet(Qd());
    ASSERT_TRUE(sheet.SetActivePage(CPS_FeroxSetup::kBrake));
    ASSERT_TRUE(sheet.CreateSheet(Frame()));
    sheet.Wx()->Show();
    CPP_FeroxBrake& page = sheet.Brake();
    Until([&] { return page.IsCreated() && page.Group() >= 0; }, "the brake page's first show");
    platform::ui::ProcessPending();
    const wxWindow* focus = wxWindow::FindFocus();
    EXPECT_FALSE(focus != nullptr && page.Wx()->IsDescendant(const_cast<wxWindow*>(focus)));
    EXPECT_EQ(page.GetItemText(IDC_FEROX_RESISTANCE), "40");
    sheet.DestroyWindow();
}

TEST_F(FeroxSetupTest, TheBrakeTestShowsItsResult) {
    CPS_FeroxSetup& sheet = Open();
    CPP_FeroxParamsUser& page = sheet.Parameters();
    EXPECT_TRUE(page.ClickItem(IDC_FEROX_TEST));
    EXPECT_EQ(page.GetItemText(IDC_FEROX_TEST_RESULT), "Brake circuit working");
    EXPECT_EQ(Log(), std::vector<std::string>{Line("comando_test_par", 1)});
    // A start the unit refuses is told, and no result shows.
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=comando_test_par", &error)) << error;
    page.OnBrakeTest();
    EXPECT_EQ(page.GetItemText(IDC_FEROX_TEST_RESULT), "");
    EXPECT_NE(Told().find("Brake test start error ("), std::string::npos) << Told();
}

TEST_F(FeroxSetupTest, TheLampsAndTheDiagnosticGrid) {
    ASSERT_TRUE(Model().Set("DigitalOutputStatus", 0x50000));
    ASSERT_TRUE(Model().Set("DigitalInputStatus", 0x20000));
    ASSERT_TRUE(Model().Set("BusVoltageDeviation", 0xFFFE));
    CPS_FeroxSetup& sheet = Open();
    ASSERT_TRUE(ShowPage(CPS_FeroxSetup::kDiagnostic));
    CPP_FeroxDiagnostic& page = sheet.Diagnostic();
    EXPECT_EQ(page.GroupCount(), 2u);
    Until(
        [&] {
            page.Refresh();
            return page.LampShown(IDC_FEROX_LAMP_24V_MISSING) == drive::ui::kLampRed &&
                   !ValueOf(page.Grid(), "BusVoltageDeviation").empty();
        },
        "the lamps");
    EXPECT_EQ(page.LampShown(IDC_FEROX_LAMP_BRAKE), drive::ui::kLampGreen);
    EXPECT_EQ(page.LampShown(IDC_FEROX_LAMP_INTERNAL_FAN), drive::ui::kLampOff);
    EXPECT_EQ(page.LampShown(IDC_FEROX_LAMP_EXTERNAL_FAN), drive::ui::kLampGreen);
    EXPECT_EQ(page.LampShown(IDC_FEROX_LAMP_CHARGE_RELAY), drive::ui::kLampOff);
    // A signed 2-byte item holding 0xFFFE is -2 (times K = 0.1).
    EXPECT_EQ(ValueOf(page.Grid(), "BusVoltageDeviation"), "-0.2");
    EXPECT_EQ(ValueOf(page.Grid(), "HeatsinkTemp"), "41");
    EXPECT_FALSE(page.Grid().IsRowEditable(page.Grid().Row(0)));
    Picture("ferox_diagnostic.png");
    // The lamps keep their pictures while their word is not valid.
    page.Outputs().Set(0, drive::kCellReadError);
    page.Refresh();
    EXPECT_EQ(page.LampShown(IDC_FEROX_LAMP_BRAKE), drive::ui::kLampGreen);
    // Reset diagnostic runs the unit's command.
    Model().ClearWrites();
    EXPECT_TRUE(page.ClickItem(IDC_FEROX_RESET_DIAGNOSTIC));
    bool ran = false;
    for (const std::string& line : Log()) ran |= line == Line("SystemManagerCommand", 500);
    EXPECT_TRUE(ran);
    // Hidden, its groups go.
    ASSERT_TRUE(ShowPage(CPS_FeroxSetup::kParameters));
    EXPECT_EQ(page.GroupCount(), 0u);
}

TEST_F(FeroxSetupTest, WithoutAnEngineEveryDiagnosticRowIsUnsigned) {
    // A drive object without a communication engine to ask (offline): no size and no sign.
    drive::CQd qd(0);
    qd.ConnectionWindow().SetOffline(true);
    foundation::CXmlDocument doc;
    ASSERT_GE(
        doc.LoadXml("<Diagnostic><P Name=\"BusVoltageDeviation\" Descr=\"Deviation\" K=\"0.1\" Ua=\"V\"/>"
                    "</Diagnostic>"),
        0);
    CParamGrid grid(qd);
    wxWindow* holder = new wxWindow(Frame(), wxID_ANY);
    ASSERT_TRUE(grid.Create(holder));
    const CParamGrid::BuildOptions build = CPP_FeroxDiagnostic::GridOptions(qd);
    EXPECT_FALSE(build.askDictionary);
    grid.Build(&doc.Root(), build);
    ASSERT_EQ(grid.RowCount(), 1u);
    EXPECT_FALSE(grid.Row(0).isSigned);
    EXPECT_EQ(grid.ValueText(grid.Row(0), 0xFFFE), "6553.4");
    holder->Destroy();
}

TEST_F(FeroxSetupTest, WriteAndCancelGoToTheVisiblePage) {
    CPS_FeroxSetup& sheet = Open();
    // No page visible: the user is told, and the edit state is left.
    Type(sheet.Parameters().Grid(), "ChargeTime", "750");
    sheet.Parameters().Wx()->Hide();
    sheet.OnWrite();
    ASSERT_FALSE(Prompts().Asked().empty());
    EXPECT_EQ(Prompts().Asked().back().text, "write failed; please retry again");
    EXPECT_EQ(Prompts().Asked().back().caption, "Write button");
    EXPECT_FALSE(sheet.IsButtonShown(IDC_FEROX_WRITE));
    EXPECT_TRUE(Log().empty());
    sheet.Parameters().Wx()->Show();
    sheet.Parameters().CancelEdit();
    // The diagnostic page's Write: the unlock and the lock, nothing between.
    ASSERT_TRUE(ShowPage(CPS_FeroxSetup::kDiagnostic));
    sheet.OnWrite();
    EXPECT_EQ(Log(),
              (std::vector<std::string>{Line("TestEnablingKey", kUnlock), Line("TestEnablingKey", 0)}));
    // Help: the visible page's topic.
    EXPECT_EQ(sheet.HelpTopic(), "Tunova.chm::/ch03s07s03.html");
    ASSERT_TRUE(ShowPage(CPS_FeroxSetup::kAdvanced));
    EXPECT_EQ(sheet.HelpTopic(), "Tunova.chm::/ch03s07s04.html");
}

TEST_F(FeroxSetupTest, TheMainPageHearsWhetherParametersWereWritten) {
    struct Case {
        const char* what;
        bool write;
        int saveAll;  // the answer to Save all's question (0: not asked)
        uintptr_t notice;
    };
    const Case cases[] = {
        {"nothing written", false, 0, 0},
        {"a write", true, 0, 1},
        {"a write, then Save all", true, 6, 0},
        // Declined: the written parameters are still to be saved, and closing asks.
        {"a write, then Save all declined", true, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host_.sink.Clear();
        CPS_FeroxSetup& sheet = Open();
        if (c.write) {
            Type(sheet.Parameters().Grid(), "ChargeTime", "760");
            sheet.OnWrite();
        }
        if (c.saveAll != 0) {
            Prompts().PushAnswer(c.saveAll);  // "Save all parameters in permanent memory. Confirm?"
            EXPECT_TRUE(sheet.ClickButton(IDC_FEROX_SAVE_ALL));
        }
        EXPECT_TRUE(sheet.ClickButton(platform::IDCANCEL));
        platform::ui::ProcessPending();
        EXPECT_FALSE(window_->IsOpen());
        EXPECT_EQ(WrittenNotices(), std::vector<uintptr_t>{c.notice});
    }
}

TEST_F(FeroxSetupTest, TheTitleAndTheButtonsFollowTheConnection) {
    {
        CPS_FeroxSetup& sheet = Open();
        EXPECT_TRUE(sheet.IsButtonShown(IDC_FEROX_SHOW_ERRORS));
        EXPECT_TRUE(sheet.IsButtonShown(IDC_FEROX_SAVE_ALL));
        window_->Close();
    }
    // A configuration mode: no Save all, and the title names the configuration.
    Qd().PeerLink().m_file.m_fromFiles = true;
    Qd().HostSession().connectedToHostNode = true;
    {
        CPS_FeroxSetup sheet(Qd());
        EXPECT_EQ(sheet.TitleText().rfind("Supply Setup - CONNECTED TO", 0), 0u) << sheet.TitleText();
        ASSERT_TRUE(sheet.CreateSheet(Frame()));
        EXPECT_FALSE(sheet.IsButtonShown(IDC_FEROX_SAVE_ALL));
        Qd().HostSession().connectedToHostNode = false;
        EXPECT_EQ(sheet.TitleText().rfind("Supply Setup -  O F F L I N E ", 0), 0u) << sheet.TitleText();
    }
    Qd().PeerLink().m_file.m_fromFiles = false;
    // Offline: no Show errors.
    Qd().ConnectionWindow().SetOffline(true);
    {
        CPS_FeroxSetup sheet(Qd());
        ASSERT_TRUE(sheet.CreateSheet(Frame()));
        EXPECT_FALSE(sheet.IsButtonShown(IDC_FEROX_SHOW_ERRORS));
        EXPECT_TRUE(sheet.IsButtonShown(IDC_FEROX_HELP));
    }
    Qd().ConnectionWindow().SetOffline(false);
}

TEST(FeroxReservedEditLevel, TheFactorysAccessLevelRaisesIt) {
    drive::CQd qd(0);
    foundation::CAuthorizations& users = foundation::GetAuthorizations();
    struct Case {
        bool list;  // the access list holds its users (else only the level's name is known)
        const char* user;
        int level;
    };
    const Case cases[] = {{true, "user", 0},  {true, "integrator", 0},  {true, "factory", 1},
                          {false, "user", 0}, {false, "integrator", 0}, {false, "factory", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + (c.list ? " listed" : ""));
        if (c.list)
            users.LoadDefaultList();
        else
            users.LoadFromNode(nullptr);
        users.SetUser("nobody");
        users.SetUser(c.user);
        EXPECT_EQ(qd.ReservedEditLevel(), c.level);
    }
    users.LoadFromNode(nullptr);
}

// The kit tables of the pages kept fresh from the unit: each cell takes the drive's value.
TEST_F(FeroxSetupTest, TheBrakeAndDiagnosticTablesTakeTheDrivesValues) {
    Open();
    ASSERT_TRUE(ShowPage(CPS_FeroxSetup::kBrake));
    ASSERT_FALSE(Sheet().Brake().Bindings().empty());
    windowtest::ExpectBindingTableHolds(Sheet().Brake(), Qd(), Model(), [] {});
    ASSERT_TRUE(ShowPage(CPS_FeroxSetup::kDiagnostic));
    CPP_FeroxDiagnostic& diagnostic = Sheet().Diagnostic();
    ASSERT_FALSE(diagnostic.Bindings().empty());
    windowtest::ExpectBindingTableHolds(diagnostic, Qd(), Model(), [] {});
    // The grid shows what its rows' cells took.
    diagnostic.ReadAll();
    CParamGrid& grid = diagnostic.Grid();
    ASSERT_GT(grid.RowCount(), 0u);
    for (size_t r = 0; r < grid.RowCount(); ++r) {
        const ParamRow& row = grid.Row(r);
        const std::optional<int64_t> held = Model().ReadValue(row.name);
        ASSERT_TRUE(held.has_value()) << row.name;
        EXPECT_EQ(ValueOf(grid, row.name), grid.ValueText(row, static_cast<uint32_t>(*held))) << row.name;
    }
}

// The two parameter grids read their kit table whenever they show, never cyclically: a value the
// unit took while another page showed appears when the page comes back, and a read the unit
// refuses shows the unit's code in that row alone.
TEST_F(FeroxSetupTest, TheParameterGridsReadTheirTablesAtEachShow) {
    CPS_FeroxSetup& sheet = Open();
    struct GridPage {
        int index;
        CPP_FeroxParamsVkr* page;
        const char* variable;
    };
    const GridPage pages[] = {{CPS_FeroxSetup::kParameters, &sheet.Parameters(), "ChargeTime"},
                              {CPS_FeroxSetup::kAdvanced, &sheet.Advanced(), "VoutGainCal"}};
    for (const GridPage& g : pages) {
        SCOPED_TRACE(g.variable);
        ASSERT_TRUE(ShowPage(g.index));
        CPP_FeroxParamsVkr& page = *g.page;
        CParamGrid& grid = page.Grid();
        ASSERT_EQ(page.Bindings().size(), grid.RowCount());
        for (size_t r = 0; r < grid.RowCount(); ++r) {
            EXPECT_EQ(page.Bindings()[r].variable, grid.Row(r).name);
            EXPECT_LT(page.Bindings()[r].group, 0) << "never grouped";
        }
        EXPECT_TRUE(page.Groups().empty());
        windowtest::ExpectBindingTableHolds(page, Qd(), Model(), [] {});

        // Away and back: read again.
        ASSERT_TRUE(ShowPage(CPS_FeroxSetup::kDiagnostic));
        ASSERT_TRUE(Model().Set(g.variable, 321));
        ASSERT_TRUE(ShowPage(g.index));
        const ParamRow& row = *grid.Find(g.variable);
        EXPECT_EQ(ValueOf(grid, g.variable), grid.ValueText(row, 321));

        // Refresh with one read refused (a variable of this page only): that row tells the code,
        // the others keep their values.
        const ParamRow& other = grid.Row(grid.Row(0).name == g.variable ? 1 : 0);
        const std::string otherText = ValueOf(grid, other.name);
        std::string error;
        ASSERT_TRUE(Model().ApplySwitch(std::string("refuse-read=") + g.variable, &error)) << error;
        page.ClickItem(g.index == CPS_FeroxSetup::kParameters ? IDC_FEROX_USER_REFRESH
                                                              : IDC_FEROX_RESERVED_REFRESH);
        EXPECT_EQ(ValueOf(grid, g.variable).rfind("error ", 0), 0u) << ValueOf(grid, g.variable);
        EXPECT_EQ(ValueOf(grid, other.name), otherText);
    }
}
