// The window kit's drive page and sheet against the simulated drive: a stand-in page with every
// kind of binding, over Modbus TCP and over the pseudo-terminal.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "drive/ErrorReport.h"
#include "drive/UnitConversion.h"
#include "drive/ui/DrivePage.h"
#include "drive/ui/DriveSheet.h"
#include "engine/Main.h"
#include "foundation/XmlNode.h"
#include "platform/ui/Gui.h"
#include "tests/support/BindingTable.h"
#include "tests/support/DriveWindowFixture.h"
#include "tests/support/HeldGroupsPort.h"
#include "tests/support/ModalRunner.h"
#include "tests/support/SimCellPort.h"

using drive::ui::Binding;
using drive::ui::BindingKind;
using platform::ui::ControlKind;
using platform::ui::DluRect;
using windowtest::Route;

namespace {

enum : int {
    IDC_GAIN = 1001,
    IDC_VELOCITY = 1002,
    IDC_VELOCITY_LABEL = 1003,
    IDC_MODE = 1004,
    IDC_POLARITY = 1005,
    IDC_KPP = 1006,
    IDC_KPP_GAIN = 1007,
    IDC_POSITION = 1008,
    IDC_MISSING = 1009,
    IDC_MISSING_LABEL = 1010,
    IDC_ABSENT = 1011,
    IDC_MODE_LABEL = 1012,
};

std::vector<platform::ui::ControlSpec> StandInControls() {
    return {
        {IDC_GAIN, ControlKind::Edit, "", 0, DluRect{80, 6, 70, 12}},
        {IDC_VELOCITY_LABEL, ControlKind::Static, "Maximum velocity:", 0, DluRect{6, 24, 70, 10}},
        {IDC_VELOCITY, ControlKind::Edit, "", 0, DluRect{80, 22, 70, 12}},
        {IDC_MODE_LABEL, ControlKind::Static, "Hold current:", 0, DluRect{6, 40, 70, 10}},
        {IDC_MODE, ControlKind::Edit, "", 0, DluRect{80, 38, 70, 12}},
        {IDC_POLARITY, ControlKind::Combo, "", platform::ui::style::DropList, DluRect{80, 54, 70, 14}},
        {IDC_KPP, ControlKind::Check, "Enable KPP", 0, DluRect{6, 72, 100, 10}},
        {IDC_KPP_GAIN, ControlKind::Edit, "", 0, DluRect{80, 86, 70, 12}},
        {IDC_POSITION, ControlKind::Edit, "", platform::ui::style::ReadOnly, DluRect{80, 102, 70, 12}},
        {IDC_MISSING_LABEL, ControlKind::Static, "Not in this drive:", 0, DluRect{6, 120, 70, 10}},
        {IDC_MISSING, ControlKind::Edit, "", 0, DluRect{80, 118, 70, 12}},
        {IDC_ABSENT, ControlKind::Edit, "", 0, DluRect{80, 134, 70, 12}},
    };
}

std::vector<Binding> StandInBindings() {
    std::vector<Binding> rows(9);
    rows[0].control = IDC_GAIN;
    rows[0].variable = "KP_IQ";
    rows[0].errorText = "The current loop gain was not written";
    rows[1].control = IDC_VELOCITY;
    rows[1].variable = "MaxVelocity";
    rows[1].quantity = drive::CUnitConversion::kVelocity;
    rows[1].hides = {IDC_VELOCITY_LABEL};
    rows[2].control = IDC_MODE;
    rows[2].variable = "HoldCurrent";
    rows[2].minimum = 0;
    rows[2].maximum = 100;
    rows[2].hides = {IDC_MODE_LABEL};
    rows[3].control = IDC_POLARITY;
    rows[3].variable = "Polarity";
    rows[3].kind = BindingKind::Choice;
    rows[3].choices = {{"Normal", 0}, {"Inverted", 1}};
    rows[4].control = IDC_KPP;
    rows[4].variable = "Enable_KPP";
    rows[4].kind = BindingKind::Check;
    rows[5].control = IDC_KPP_GAIN;
    rows[5].variable = "KP_Low_Position";
    rows[5].enabledBy = IDC_KPP;
    rows[6].control = IDC_POSITION;
    rows[6].variable = "TestEnableHw";
    rows[6].kind = BindingKind::Display;
    rows[7].control = IDC_MISSING;
    rows[7].variable = "NoSuchVariable";
    rows[7].optional = true;
    rows[7].hides = {IDC_MISSING_LABEL};
    rows[8].control = IDC_ABSENT;
    rows[8].variable = "AlsoNotInThisDrive";
    return rows;
}

class StandInPage : public drive::ui::DrivePage {
  public:
    explicit StandInPage(drive::CQd& qd)
        : DrivePage("Stand-in", StandInControls(), StandInBindings(), qd, "Tunova.chm::/ID_SECT_Test.html") {}
    int shown = 0;
    // Every read found its sheet on the screen (none ran while the sheet was being built).
    bool sheetUpAtEveryRead = true;

  protected:
    void OnValuesShown() override {
        ++shown;
        const wxWindow* top = wxGetTopLevelParent(Wx());
        if (top == nullptr || !top->IsShownOnScreen()) sheetUpAtEveryRead = false;
    }
};

class DrivePageOnSimDrive : public windowtest::DriveWindowFixture,
                            public ::testing::WithParamInterface<Route> {
  protected:
    DrivePageOnSimDrive() : DriveWindowFixture("drive_ui") {}
};

TEST_P(DrivePageOnSimDrive, EveryBindingShowsWritesAndHides) {
    ASSERT_TRUE(Connect(GetParam()));
    StandInPage page(Qd());
    StandInPage other(Qd());
    drive::ui::DriveSheet sheet("Stand-in sheet", drive::ui::DriveSheet::StandardButtons());
    sheet.AddPage(&page);
    sheet.AddPage(&other);
    const std::string route = windowtest::RouteName(GetParam());
    windowtest::ModalOptions options;
    options.picture = Picture(std::string("stand_in_page_") + route + ".png");
    windowtest::RunModal(sheet, options, [&] {
        ASSERT_TRUE(page.IsCreated());
        EXPECT_GE(page.Group(), 0);  // the cyclic group while the page shows
        EXPECT_GE(page.shown, 1);
        EXPECT_TRUE(page.sheetUpAtEveryRead);
        windowtest::ExpectBindingTableHolds(page, Qd(), Model(), [&] {
            EXPECT_TRUE(sheet.IsButtonShown(drive::ui::DriveSheet::kWriteId));
            EXPECT_TRUE(sheet.TabsLocked());
            EXPECT_FALSE(sheet.IsButtonEnabled(platform::IDCANCEL));
            EXPECT_TRUE(sheet.ClickButton(drive::ui::DriveSheet::kWriteId));
            EXPECT_FALSE(sheet.TabsLocked());
        });
        // The group follows the drive while the page shows; hidden, the page has none.
        ASSERT_TRUE(Model().Set(page.Bindings()[6].variable, 4321));
        EXPECT_TRUE(platform::ui::RunUntil(
            [&] {
                return page.GetItemText(IDC_POSITION) ==
                       windowtest::ShownText(Qd(), page.Bindings()[6], 4321, true);
            },
            5000));
        ASSERT_TRUE(sheet.SetActivePage(1));
        EXPECT_EQ(page.Group(), -1);
        EXPECT_GE(other.Group(), 0);
        ASSERT_TRUE(sheet.SetActivePage(0));
    });
}

TEST_P(DrivePageOnSimDrive, TheRefreshNeverWritesUnderTheUser) {
    ASSERT_TRUE(Connect(GetParam()));
    StandInPage page(Qd());
    drive::ui::DriveSheet sheet("Stand-in sheet", drive::ui::DriveSheet::StandardButtons());
    sheet.AddPage(&page);
    windowtest::RunModal(sheet, windowtest::ModalOptions{}, [&] {
        ASSERT_TRUE(Model().Set("KP_IQ", 100));
        page.ReadAll();
        EXPECT_EQ(page.GetItemText(IDC_GAIN), "100");
        // The user is in the field: the drive's new value waits.
        page.FocusItem(IDC_GAIN);
        platform::ui::ProcessPending();
        ASSERT_TRUE(Model().Set("KP_IQ", 200));
        page.ReadAll();
        if (page.Item(IDC_GAIN)->HasFocus()) {
            EXPECT_EQ(page.GetItemText(IDC_GAIN), "100");
        }
        EXPECT_FALSE(drive::ui::RefreshText(page, IDC_POSITION, page.GetItemText(IDC_POSITION)));
    });
}

TEST_P(DrivePageOnSimDrive, ABadFieldRefusesTheWholeWriteAndAFailedRowIsReported) {
    ASSERT_TRUE(Connect(GetParam()));
    StandInPage page(Qd());
    drive::ui::DriveSheet sheet("Stand-in sheet", drive::ui::DriveSheet::StandardButtons());
    sheet.AddPage(&page);
    windowtest::RunModal(sheet, windowtest::ModalOptions{}, [&] {
        ASSERT_TRUE(Model().Set("KP_IQ", 5));
        ASSERT_TRUE(Model().Set("HoldCurrent", 1));
        page.ReadAll();
        Model().ClearWrites();
        windowtest::UserTypes(page, IDC_GAIN, "6");
        windowtest::UserTypes(page, IDC_MODE, "101");  // above the row's limit
        Prompts().Clear();
        EXPECT_FALSE(page.Write());
        ASSERT_EQ(Prompts().AskedCount(), 1u);
        EXPECT_NE(Prompts().Asked()[0].text.find("Hold current"), std::string::npos)
            << Prompts().Asked()[0].text;
        EXPECT_TRUE(Model().Writes().empty());
        EXPECT_EQ(Model().ReadValue("KP_IQ"), 5);
        EXPECT_TRUE(page.Editing());
        // The drive refuses one row: that row is reported by its own text, the others are written.
        std::string error;
        ASSERT_TRUE(Model().ApplySwitch("refuse-write=KP_IQ", &error)) << error;
        windowtest::UserTypes(page, IDC_MODE, "3");
        Prompts().Clear();
        EXPECT_FALSE(page.Write());
        EXPECT_EQ(Model().ReadValue("HoldCurrent"), 3);
        EXPECT_EQ(Model().ReadValue("KP_IQ"), 5);
        // Reported once, through the drive object's report with the row's own text.
        int reports = 0;
        for (const auto& asked : Prompts().Asked())
            if (asked.kind == drive::kMessageDetailsPrompt) {
                ++reports;
                ASSERT_EQ(asked.args.size(), 4u);
                EXPECT_EQ(asked.args[1], "The current loop gain was not written");
            }
        EXPECT_EQ(reports, 1);
        // A custom velocity unit left at a factor of 0: every velocity would be cut to the largest
        // number, so none is written.
        drive::CUnitConversion& units = Qd().Units();
        units.Custom(drive::CUnitConversion::kVelocity).factor = 0.0;
        units.SelectVelocityUnit(drive::CUnitConversion::kCustomCode);
        // The drive's speed in increments per second, by its code in the description's list.
        units.LoadDriveUnitList(Qd().DriveData() != nullptr ? Qd().DriveData()->FindNode("DRIVE_SETUP")
                                                            : nullptr);
        uint32_t increments = 0;
        for (const auto& [key, entry] : units.DriveUnits())
            if (key.rfind("vel.", 0) == 0 && entry->unitKey == "vel.Inc")
                increments = static_cast<uint32_t>(std::stoul(key.substr(4)));
        units.ComputeFactors(increments, 10000);
        ASSERT_EQ(units.Factor(drive::CUnitConversion::kVelocity), 0.0);
        windowtest::UserTypes(page, IDC_VELOCITY, "5");
        Model().ClearWrites();
        Prompts().Clear();
        EXPECT_FALSE(page.Write());
        EXPECT_TRUE(Model().Writes().empty());
        ASSERT_EQ(Prompts().AskedCount(), 1u);
        EXPECT_NE(Prompts().Asked()[0].text.find("does not fit"), std::string::npos)
            << Prompts().Asked()[0].text;
    });
}

// A drive gone silent: the page still comes up, every field it could not read says so (none taken
// for a variable the drive lacks), and once the drive answers again its group brings the values.
TEST_P(DrivePageOnSimDrive, ASilentDriveShowsReadErrorsUntilItAnswersAgain) {
    ASSERT_TRUE(Connect(GetParam()));
    ASSERT_TRUE(Model().Set("KP_IQ", 42));
    // The node guard would take the lost drive offline (its own road, answered from stored
    // values); this test is about what the page shows of the silence.
    Qd().ConnectionWindow().Engine()->StopNodeguard();
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("no-answer", &error)) << error;
    StandInPage page(Qd());
    drive::ui::DriveSheet sheet("Stand-in sheet", drive::ui::DriveSheet::StandardButtons());
    sheet.AddPage(&page);
    windowtest::ModalOptions options;
    // The first read and the group's start each wait out a time-out (and the serial line's quiet
    // after it) before the sheet takes input.
    options.showWaitMs = 30000;
    options.picture =
        Picture(std::string("stand_in_page_silent_") + windowtest::RouteName(GetParam()) + ".png");
    windowtest::RunModal(sheet, options, [&] {
        EXPECT_EQ(page.shown, 1);
        const auto& rows = page.Bindings();
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].variable);
            if (!page.Present(i)) continue;
            EXPECT_EQ(page.Reading(i).status, drive::kCellReadError);
            if (rows[i].kind != BindingKind::Check) {
                EXPECT_EQ(page.GetItemText(rows[i].control), drive::kReadErrorText);
            }
        }
        EXPECT_EQ(page.GetItemText(IDC_ABSENT), drive::kNonexistentText);
        // The drive answers again (its silence would start in a day): the values come back.
        ASSERT_TRUE(Model().ApplySwitch("no-answer=86400000", &error)) << error;
        EXPECT_TRUE(platform::ui::RunUntil([&] { return page.GetItemText(IDC_GAIN) == "42"; }, 10000))
            << page.GetItemText(IDC_GAIN);
    });
}

// The same table on a drive object whose engine is the simulated cell port: no wire, the groups
// and look-ups served by the port.
TEST(DrivePageOnCellPort, EveryBindingShowsWritesAndHides) {
    platformtest::PromptScope prompts;
    drivesim::SimDriveModel model;
    std::string error;
    ASSERT_TRUE(model.Load(drivetest::SimDescription(), &error)) << error;
    drive::CQd qd(0);
    windowtest::SimCellPort port(model, nullptr, true);
    qd.ConnectionWindow().SetCellPort(&port);
    StandInPage page(qd);
    drive::ui::DriveSheet sheet("Stand-in sheet", drive::ui::DriveSheet::StandardButtons());
    sheet.AddPage(&page);
    windowtest::RunModal(sheet, windowtest::ModalOptions{}, [&] {
        EXPECT_EQ(port.GroupCount(), 1u);
        // The first read came as the sheet showed, before the user could act.
        EXPECT_EQ(page.shown, 1);
        EXPECT_TRUE(page.sheetUpAtEveryRead);
        windowtest::ExpectBindingTableHolds(page, qd, model, [&] { EXPECT_TRUE(page.Write()); });
    });
    // The sheet gone, its page's group went with it.
    EXPECT_EQ(port.GroupCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Routes, DrivePageOnSimDrive, ::testing::Values(Route::Tcp, Route::Pty),
                         [](const ::testing::TestParamInfo<Route>& info) {
                             return std::string(windowtest::RouteName(info.param));
                         });

using windowtest::HeldGroupsPort;

TEST(DrivePageOnCellPort, TheGroupStartsAndGoesOffTheWindowThread) {
    platformtest::PromptScope prompts;
    drivesim::SimDriveModel model;
    std::string error;
    ASSERT_TRUE(model.Load(drivetest::SimDescription(), &error)) << error;
    drive::CQd qd(0);
    HeldGroupsPort port(model, nullptr, true);
    qd.ConnectionWindow().SetCellPort(&port);
    wxTimer tick;
    tick.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++port.ticks; });
    tick.Start(10);
    StandInPage page(qd), other(qd);
    drive::ui::DriveSheet sheet("Stand-in sheet", drive::ui::DriveSheet::StandardButtons());
    sheet.AddPage(&page);
    sheet.AddPage(&other);
    windowtest::RunModal(sheet, windowtest::ModalOptions{}, [&] {
        EXPECT_EQ(port.held.load(), 1);  // the shown page's group
        // Another tab: the first page's group goes, the other's starts.
        ASSERT_TRUE(sheet.SetActivePage(1));
        EXPECT_EQ(page.Group(), -1);
        EXPECT_GE(other.Group(), 0);
        EXPECT_EQ(port.held.load(), 3);
        // Closed by the user: the shown page's group goes before the sheet.
        EXPECT_TRUE(sheet.ClickButton(platform::IDCANCEL));
    });
    port.holding = false;
    EXPECT_EQ(port.held.load(), 4);
    EXPECT_EQ(port.windowThreadMoved.load(), port.held.load());
    EXPECT_EQ(port.GroupCount(), 0u);
}

}  // namespace
