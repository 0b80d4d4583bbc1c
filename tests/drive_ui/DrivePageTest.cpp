// The window kit's drive page and sheet against the simulated drive: a stand-in page with every
// kind of binding, over Modbus TCP and over the pseudo-terminal.
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "drive/ErrorReport.h"
#include "drive/GroupRetirement.h"
#include "drive/UnitConversion.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/DrivePage.h"
#include "drive/ui/DrivePanel.h"
#include "drive/ui/DriveSheet.h"
#include "engine/Main.h"
#include "foundation/XmlNode.h"
#include "platform/ui/BusyWindow.h"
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
    IDC_GAIN_LABEL = 1013,
    IDC_VELOCITY_UNIT = 1014,
    IDC_INTEGRAL = 1015,
    IDC_INTEGRAL_LABEL = 1016,
};

std::vector<platform::ui::ControlSpec> StandInControls() {
    return {
        {IDC_GAIN_LABEL, ControlKind::Static, "Current loop gain:", 0, DluRect{6, 8, 70, 10}},
        {IDC_GAIN, ControlKind::Edit, "", 0, DluRect{80, 6, 70, 12}},
        {IDC_VELOCITY_LABEL, ControlKind::Static, "Maximum velocity:", 0, DluRect{6, 24, 70, 10}},
        {IDC_VELOCITY, ControlKind::Edit, "", 0, DluRect{80, 22, 70, 12}},
        {IDC_VELOCITY_UNIT, ControlKind::Static, "", 0, DluRect{154, 24, 40, 10}},
        {IDC_MODE_LABEL, ControlKind::Static, "Hold current:", 0, DluRect{6, 40, 70, 10}},
        {IDC_MODE, ControlKind::Edit, "", 0, DluRect{80, 38, 70, 12}},
        {IDC_POLARITY, ControlKind::Combo, "", platform::ui::style::DropList, DluRect{80, 54, 70, 14}},
        {IDC_KPP, ControlKind::Check, "Enable KPP", 0, DluRect{6, 72, 100, 10}},
        {IDC_KPP_GAIN, ControlKind::Edit, "", 0, DluRect{80, 86, 70, 12}},
        {IDC_POSITION, ControlKind::Edit, "", platform::ui::style::ReadOnly, DluRect{80, 102, 70, 12}},
        {IDC_MISSING_LABEL, ControlKind::Static, "Not in this drive:", 0, DluRect{6, 120, 70, 10}},
        {IDC_MISSING, ControlKind::Edit, "", 0, DluRect{80, 118, 70, 12}},
        {IDC_ABSENT, ControlKind::Edit, "", 0, DluRect{80, 134, 70, 12}},
        {IDC_INTEGRAL_LABEL, ControlKind::Static, "Integral gain:", 0, DluRect{6, 152, 70, 10}},
        {IDC_INTEGRAL, ControlKind::Edit, "", 0, DluRect{80, 150, 70, 12}},
    };
}

// Every kind of row, one line each.
std::vector<Binding> StandInBindings() {
    using drive::ui::CheckRow;
    using drive::ui::ChoiceRow;
    using drive::ui::NumberRow;
    using drive::ui::Quantity;
    using drive::ui::ShownRow;
    return {
        NumberRow(IDC_GAIN, "KP_IQ").Label(IDC_GAIN_LABEL).Error("The current loop gain was not written"),
        NumberRow(IDC_VELOCITY, "MaxVelocity", Quantity::Velocity)
            .Label(IDC_VELOCITY_LABEL)
            .Unit(IDC_VELOCITY_UNIT),
        NumberRow(IDC_MODE, "HoldCurrent").Label(IDC_MODE_LABEL).Limits(0, 100),
        // No label beside it: the messages name it by the row's own name.
        ChoiceRow(IDC_POLARITY, "Polarity", {{"Normal", 0}, {"Inverted", 1}}).Named("Feedback polarity"),
        CheckRow(IDC_KPP, "Enable_KPP"),
        NumberRow(IDC_KPP_GAIN, "KP_Low_Position").EnabledBy(IDC_KPP),
        ShownRow(IDC_POSITION, "TestEnableHw"),
        NumberRow(IDC_MISSING, "NoSuchVariable").Label(IDC_MISSING_LABEL).Optional(),
        NumberRow(IDC_ABSENT, "AlsoNotInThisDrive"),
        NumberRow(IDC_INTEGRAL, "KI_IQ").Label(IDC_INTEGRAL_LABEL).Scaled(0.1, 1),
        drive::ui::CellRow("MaxTorque"),
    };
}
constexpr size_t kPositionRow = 6;

class StandInPage : public drive::ui::DrivePage {
  public:
    explicit StandInPage(drive::CQd& qd, drive::ui::Cycles cycles = {})
        : DrivePage("Stand-in", StandInControls(), StandInBindings(), qd, "Tunova.chm::/ID_SECT_Test.html",
                    std::move(cycles)) {}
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
        ASSERT_TRUE(Model().Set(page.Bindings()[kPositionRow].variable, 4321));
        EXPECT_TRUE(platform::ui::RunUntil(
            [&] {
                return page.GetItemText(IDC_POSITION) ==
                       windowtest::ShownText(Qd(), page.Bindings()[kPositionRow], 4321, true);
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

// A typed text the write rule refuses writes nothing; a value the drive refuses keeps the page in
// its edit with the user's text in that field, and the one report names the field by its label with
// the drive's reason in its text.
TEST_P(DrivePageOnSimDrive, ABadFieldRefusesTheWholeWriteAndARefusedFieldKeepsItsText) {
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
        windowtest::UserTypes(page, IDC_MODE, "abc");
        Prompts().Clear();
        EXPECT_FALSE(page.Write());
        ASSERT_EQ(Prompts().AskedCount(), 1u);
        EXPECT_EQ(Prompts().Asked()[0].text, "Hold current: \"abc\" is not a number. Nothing was written.");
        windowtest::UserTypes(page, IDC_MODE, "101");  // above the row's limit
        Prompts().Clear();
        EXPECT_FALSE(page.Write());
        ASSERT_EQ(Prompts().AskedCount(), 1u);
        EXPECT_EQ(Prompts().Asked()[0].text,
                  "Hold current: 101 is outside the limits 0 ... 100. Nothing was written.");
        EXPECT_TRUE(Model().Writes().empty());
        EXPECT_EQ(Model().ReadValue("KP_IQ"), 5);
        EXPECT_TRUE(page.Editing());
        // The drive refuses one field: the others are written, the page keeps its edit.
        std::string error;
        ASSERT_TRUE(Model().ApplySwitch("refuse-write=KP_IQ:6", &error)) << error;
        windowtest::UserTypes(page, IDC_MODE, "3");
        Prompts().Clear();
        EXPECT_FALSE(page.Write());
        EXPECT_EQ(Model().ReadValue("HoldCurrent"), 3);
        EXPECT_EQ(Model().ReadValue("KP_IQ"), 5);
        EXPECT_TRUE(page.Editing());
        EXPECT_TRUE(sheet.IsButtonShown(drive::ui::DriveSheet::kWriteId));
        page.RefreshControls();  // as the refresh timer would
        EXPECT_EQ(page.GetItemText(IDC_GAIN), "6");
        // Reported once, as an error, the field by its label and the drive's reason in the text.
        int reports = 0;
        for (const auto& asked : Prompts().Asked())
            if (asked.kind == drive::kMessageDetailsPrompt) {
                ++reports;
                ASSERT_EQ(asked.args.size(), 4u);
                EXPECT_NE(asked.args[1].find("Current loop gain: "), std::string::npos) << asked.args[1];
                EXPECT_EQ(asked.args[1].find("KP_IQ"), std::string::npos) << asked.args[1];
                EXPECT_GT(asked.args[1].size(), std::string("Current loop gain: ").size() + 40)
                    << asked.args[1];
                EXPECT_NE(asked.args[2].find("The current loop gain was not written"), std::string::npos);
                EXPECT_EQ(asked.args[3], std::to_string(drive::kSeverityError));
            }
        EXPECT_EQ(reports, 1);
        // Corrected, the field is written and the edit ends.
        windowtest::UserTypes(page, IDC_GAIN, "7");
        Prompts().Clear();
        EXPECT_TRUE(page.Write());
        EXPECT_EQ(Model().ReadValue("KP_IQ"), 7);
        EXPECT_FALSE(page.Editing());
        EXPECT_EQ(Prompts().AskedCount(), 0u);
        // A field without a label of its own is named by its row's name, in the report as in the
        // note of what was skipped.
        ASSERT_TRUE(Model().ApplySwitch("refuse-write=Polarity", &error)) << error;
        windowtest::UserPicks(page, IDC_POLARITY, 1);
        Prompts().Clear();
        EXPECT_FALSE(page.Write());
        std::string told;
        for (const auto& asked : Prompts().Asked())
            for (const std::string& arg : asked.args) told += arg + "\n";
        EXPECT_NE(told.find("Feedback polarity: "), std::string::npos) << told;
        EXPECT_EQ(told.find("\nPolarity: "), std::string::npos) << told;
        page.ItemAs<wxComboBox>(IDC_POLARITY)->SetSelection(wxNOT_FOUND);
        Prompts().Clear();
        EXPECT_TRUE(page.Write());
        ASSERT_EQ(Prompts().AskedCount(), 1u);
        EXPECT_EQ(Prompts().Asked()[0].text, "Not written (no value to write):\nFeedback polarity");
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
        EXPECT_EQ(Prompts().Asked()[0].text,
                  "Maximum velocity: 5 does not fit the drive's item. Nothing was written.");
    });
}

// A drive gone silent: the page still comes up, every field it could not read says so (none taken
// for a variable the drive lacks), and once the drive answers again its group brings the values.
TEST_P(DrivePageOnSimDrive, ASilentDriveShowsReadErrorsUntilItAnswersAgain) {
    ASSERT_TRUE(Connect(GetParam()));
    ASSERT_TRUE(Model().Set("KP_IQ", 42));
    KeepASilentDriveOnline();
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("no-answer", &error)) << error;
    StandInPage page(Qd());
    drive::ui::DriveSheet sheet("Stand-in sheet", drive::ui::DriveSheet::StandardButtons());
    sheet.AddPage(&page);
    windowtest::ModalOptions options;
    options.picture =
        Picture(std::string("stand_in_page_silent_") + windowtest::RouteName(GetParam()) + ".png");
    windowtest::RunModal(sheet, options, [&] {
        EXPECT_EQ(page.shown, 1);
        const auto& rows = page.Bindings();
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].variable);
            if (!page.Present(i) || rows[i].control == 0) continue;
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

// A tab turned to on a silent drive: the page's first read waits out the time-out behind the
// kit's wait window (never a window cut to "P..."), owned by the sheet, and the page then shows its
// read errors. Over the serial line the read may find the failure of the cyclic reads before it
// and need no wait window at all.
TEST_P(DrivePageOnSimDrive, ATabTurnedToOnASilentDriveWaitsBehindTheNormalWaitWindow) {
    ASSERT_TRUE(Connect(GetParam()));
    KeepASilentDriveOnline();
    StandInPage first(Qd());
    StandInPage second(Qd());
    drive::ui::DriveSheet sheet("Stand-in sheet", drive::ui::DriveSheet::StandardButtons());
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    windowtest::ModalOptions options;
    windowtest::RunModal(sheet, options, [&] {
        ASSERT_GE(first.shown, 1);
        std::string error;
        ASSERT_TRUE(Model().ApplySwitch("no-answer", &error)) << error;
        struct Seen {
            wxString title;
            int width = 0;
            int titleWidth = 0;
            wxWindow* owner = nullptr;
        };
        std::optional<Seen> seen;
        wxTimer watch;
        watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            for (wxWindow* w : wxTopLevelWindows) {
                if (seen || !platform::ui::IsBusyWindow(w) || !w->IsShownOnScreen()) continue;
                const wxFont bold = w->GetFont().Bold();
                int titleWidth = 0;
                w->GetTextExtent(w->GetLabel(), &titleWidth, nullptr, nullptr, nullptr, &bold);
                seen = Seen{w->GetLabel(), w->GetSize().x, titleWidth, wxGetTopLevelParent(w->GetParent())};
            }
        });
        watch.Start(20);
        ASSERT_TRUE(sheet.SetActivePage(1));
        EXPECT_TRUE(platform::ui::RunUntil([&] { return second.shown >= 1; }, 30000));
        watch.Stop();
        if (GetParam() == Route::Tcp) {
            EXPECT_TRUE(seen.has_value()) << "no wait window";
        }
        if (seen) {
            EXPECT_EQ(seen->title, drive::ui::kDefaultBusyText);
            // The title whole, with room left for the title bar's buttons.
            EXPECT_GE(seen->width, seen->titleWidth + 48);
            EXPECT_EQ(seen->owner, sheet.Wx());
        }
        EXPECT_EQ(second.GetItemText(IDC_GAIN), drive::kReadErrorText);
        ASSERT_TRUE(Model().ApplySwitch("no-answer=86400000", &error)) << error;
    });
}

// A window closed while the drive is silent: removing its groups waits for the engine's cyclic pass,
// a time-out of the silent drive, and a window being destroyed runs no loop to wait beside. The
// window goes at once, its groups on a worker (the window thread waiting on the wire fails the
// test), and they are gone once the drive answers again.
TEST_P(DrivePageOnSimDrive, AWindowClosedOnASilentDriveLeavesItsGroupsToAWorker) {
    ASSERT_TRUE(Connect(GetParam()));
    KeepASilentDriveOnline();
    class StandInPanel : public drive::ui::DrivePanel {
      public:
        explicit StandInPanel(drive::CQd& qd)
            : DrivePanel("Stand-in panel", StandInControls(), StandInBindings(), qd) {}
    };
    StandInPage page(Qd());
    drive::ui::DriveSheet sheet("Stand-in sheet", drive::ui::DriveSheet::StandardButtons());
    sheet.AddPage(&page);
    std::string error;
    windowtest::RunModal(sheet, windowtest::ModalOptions{}, [&] {
        auto panel = std::make_unique<StandInPanel>(Qd());
        ASSERT_TRUE(panel->Create(page.Wx(), DluRect{0, 0, 200, 170}));
        panel->Show(true);
        ASSERT_FALSE(panel->Groups().empty());
        ASSERT_TRUE(Model().ApplySwitch("no-answer", &error)) << error;
        panel.reset();
        ASSERT_TRUE(Model().ApplySwitch("no-answer=86400000", &error)) << error;
    });
    drive::WaitForGroupsRemoved(Qd());
}

// A read through the drive object, as a page's first read is, costs a silent drive one time-out,
// however many variables and exchanges it takes: every one carries that failure.
TEST_P(DrivePageOnSimDrive, AGroupOnASilentDriveEndsAtItsFirstTimeOut) {
    ASSERT_TRUE(Connect(GetParam()));
    // Only the test's own reads reach the drive.
    Qd().PauseBackgroundReads();
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("no-answer", &error)) << error;
    uint32_t value = 0;
    uint64_t before = Sim().RequestCount();
    const int single = Qd().ReadCell("KP_IQ", &value);
    const uint64_t oneTimeOut = Sim().RequestCount() - before;
    ASSERT_NE(single, 0);
    ASSERT_GE(oneTimeOut, 1u);
    // More variables than two exchanges of the drive object take.
    std::vector<std::string> names;
    for (size_t i = 0; i < 2 * Qd().ReadBatchSize() + 5; ++i)
        names.push_back(i % 3 == 0 ? "KP_IQ" : i % 3 == 1 ? "MaxVelocity" : "HoldCurrent");
    std::vector<uint32_t> values;
    std::vector<int32_t> results;
    before = Sim().RequestCount();
    EXPECT_EQ(drive::CQd::ReadFailure(Qd().ReadCells(names, values, results), results), single);
    EXPECT_EQ(Sim().RequestCount() - before, oneTimeOut) << "one time-out for the whole group";
    EXPECT_EQ(results, std::vector<int32_t>(names.size(), single));
    Qd().ResumeBackgroundReads();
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

// Two radio buttons for one variable, and a cell the whole sheet holds (here the test holds it).
enum : int {
    IDC_PAIR_LABEL = 1101,
    IDC_PAIR_NORMAL = 1102,
    IDC_PAIR_INVERTED = 1103,
    IDC_HELD_LABEL = 1104,
    IDC_HELD = 1105,
};

class PairPage : public drive::ui::DrivePage {
  public:
    PairPage(drive::CQd& qd, drive::CParamDw& held)
        : DrivePage(
              "Pair",
              {
                  {IDC_PAIR_LABEL, ControlKind::Static, "Feedback polarity:", 0, DluRect{6, 8, 70, 10}},
                  {IDC_PAIR_NORMAL, ControlKind::Radio, "normal", platform::ui::style::Group,
                   DluRect{80, 7, 50, 10}},
                  {IDC_PAIR_INVERTED, ControlKind::Radio, "inverted", 0, DluRect{134, 7, 50, 10}},
                  {IDC_HELD_LABEL, ControlKind::Static, "Current loop gain:", 0, DluRect{6, 24, 70, 10}},
                  {IDC_HELD, ControlKind::Edit, "", platform::ui::style::Group, DluRect{80, 22, 70, 12}},
              },
              {drive::ui::RadioPairRow(IDC_PAIR_NORMAL, IDC_PAIR_INVERTED, "Polarity").Label(IDC_PAIR_LABEL),
               drive::ui::NumberRow(IDC_HELD, "KP_IQ").Label(IDC_HELD_LABEL).Shared(held).InGroup(-1)},
              qd, "Tunova.chm::/ID_SECT_Test.html") {}
};

// A pair always shows one of its choices, so until the drive gives the value it is closed, and a
// write passes it over and names it; once the value comes the pair opens and is written.
TEST(DrivePageOnCellPort, ARadioPairIsClosedWhileUnreadAndNeverWrittenUnread) {
    platformtest::PromptScope prompts;
    drivesim::SimDriveModel model;
    std::string error;
    ASSERT_TRUE(model.Load(drivetest::SimDescription(), &error)) << error;
    ASSERT_TRUE(model.Set("Polarity", 1));
    ASSERT_TRUE(model.Set("KP_IQ", 5));
    drive::CQd qd(0);
    windowtest::SimCellPort port(model, nullptr, true);
    std::atomic<bool> refuse{true};
    port.beforeRead = [&refuse](const std::string& name, uint32_t*) -> std::optional<int> {
        if (name == "Polarity" && refuse) return 143;
        return std::nullopt;
    };
    qd.ConnectionWindow().SetCellPort(&port);
    drive::CParamDw held;
    PairPage page(qd, held);
    drive::ui::DriveSheet sheet("Pair sheet", drive::ui::DriveSheet::StandardButtons());
    sheet.AddPage(&page);
    windowtest::RunModal(sheet, windowtest::ModalOptions{}, [&] {
        EXPECT_EQ(page.Reading(0).status, drive::kCellReadError);
        EXPECT_FALSE(page.IsItemEnabled(IDC_PAIR_NORMAL));
        EXPECT_FALSE(page.IsItemEnabled(IDC_PAIR_INVERTED));
        windowtest::UserTypes(page, IDC_HELD, "6");
        prompts.Prompts().Clear();
        EXPECT_TRUE(page.Write());
        EXPECT_TRUE(port.Written("Polarity").empty());
        EXPECT_EQ(port.Written("KP_IQ"), std::vector<uint32_t>{6});
        ASSERT_EQ(prompts.Prompts().AskedCount(), 1u);
        EXPECT_EQ(prompts.Prompts().Asked()[0].text, "Not written (no value to write):\nFeedback polarity");
        EXPECT_FALSE(page.IsItemEnabled(IDC_PAIR_NORMAL));
        // The group brings the value: the pair opens on the drive's choice.
        refuse = false;
        EXPECT_TRUE(platform::ui::RunUntil(
            [&] { return page.IsItemEnabled(IDC_PAIR_NORMAL) && page.IsItemChecked(IDC_PAIR_INVERTED) == 1; },
            5000));
        EXPECT_TRUE(page.IsItemEnabled(IDC_PAIR_INVERTED));
        EXPECT_EQ(page.IsItemChecked(IDC_PAIR_NORMAL), 0);
        ASSERT_TRUE(page.ClickItem(IDC_PAIR_NORMAL));
        EXPECT_TRUE(page.Editing());
        prompts.Prompts().Clear();
        EXPECT_TRUE(page.Write());
        EXPECT_EQ(port.Written("Polarity"), std::vector<uint32_t>{0});
        EXPECT_EQ(prompts.Prompts().AskedCount(), 0u);
        windowtest::ExpectBindingTableHolds(page, qd, model, [&] { EXPECT_TRUE(page.Write()); });
    });
}

// A cell the sheet holds for all its windows: read once for the sheet, what one window writes the
// others show, and it keeps the value after the windows are gone.
TEST(DrivePageOnCellPort, ACellTheSheetSharesIsReadOnceAndOutlivesItsWindows) {
    platformtest::PromptScope prompts;
    drivesim::SimDriveModel model;
    std::string error;
    ASSERT_TRUE(model.Load(drivetest::SimDescription(), &error)) << error;
    ASSERT_TRUE(model.Set("KP_IQ", 5));
    drive::CQd qd(0);
    windowtest::SimCellPort port(model, nullptr, true);
    qd.ConnectionWindow().SetCellPort(&port);
    drive::CParamDw held;
    PairPage first(qd, held);
    PairPage second(qd, held);
    drive::ui::DriveSheet sheet("Pair sheet", drive::ui::DriveSheet::StandardButtons());
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    windowtest::RunModal(sheet, windowtest::ModalOptions{}, [&] {
        EXPECT_EQ(first.GetItemText(IDC_HELD), "5");
        EXPECT_EQ(port.ReadCount("KP_IQ"), 1);
        ASSERT_TRUE(sheet.SetActivePage(1));
        EXPECT_EQ(second.GetItemText(IDC_HELD), "5");
        EXPECT_EQ(port.ReadCount("KP_IQ"), 1);
        windowtest::UserTypes(second, IDC_HELD, "9");
        EXPECT_TRUE(second.Write());
        EXPECT_EQ(port.Written("KP_IQ"), std::vector<uint32_t>{9});
        ASSERT_TRUE(sheet.SetActivePage(0));
        EXPECT_TRUE(platform::ui::RunUntil([&] { return first.GetItemText(IDC_HELD) == "9"; }, 5000));
    });
    EXPECT_TRUE(held.IsValid());
    EXPECT_EQ(held.Value(), 9u);
}

// A cell the drive object keeps fresh in its own groups under a tag (the units follow
// "PositionResolution" through it) keeps that tag when a page shares it and keeps it fresh too.
TEST(DrivePageOnCellPort, ASharedCellKeepsTheDriveObjectsTagInThePagesGroup) {
    platformtest::PromptScope prompts;
    drivesim::SimDriveModel model;
    std::string error;
    ASSERT_TRUE(model.Load(drivetest::SimDescription(), &error)) << error;
    ASSERT_TRUE(model.Set("KP_IQ", 5));
    // Made before the drive object, which keeps the tagged cells it was given until it goes.
    drive::CParamDw held;
    held.userTag = drive::CQd::kTagMaskedValue;
    drive::CQd qd(0);
    windowtest::SimCellPort port(model, nullptr, true);
    qd.ConnectionWindow().SetCellPort(&port);
    drive::ui::DrivePage page(
        "Shared",
        {{IDC_HELD_LABEL, ControlKind::Static, "Current loop gain:", 0, DluRect{6, 8, 70, 10}},
         {IDC_HELD, ControlKind::Edit, "", 0, DluRect{80, 6, 70, 12}}},
        {drive::ui::NumberRow(IDC_HELD, "KP_IQ").Label(IDC_HELD_LABEL).Shared(held)}, qd, "",
        drive::ui::Cycles{50, {50}});
    drive::ui::DriveSheet sheet("Shared sheet", drive::ui::DriveSheet::StandardButtons());
    sheet.AddPage(&page);
    windowtest::RunModal(sheet, windowtest::ModalOptions{}, [&] {
        EXPECT_EQ(page.GetItemText(IDC_HELD), "5");
        ASSERT_FALSE(page.Groups().empty());
        EXPECT_EQ(held.userTag, drive::CQd::kTagMaskedValue);
        ASSERT_TRUE(model.Set("KP_IQ", 6));
        EXPECT_TRUE(platform::ui::RunUntil([&] { return page.GetItemText(IDC_HELD) == "6"; }, 5000));
    });
}

// A page whose layout follows a drive value (here "HoldCurrent": 1 shows the gain), whose polarity
// shows by name, and whose offset is typed in tenths by a rule of its own; its fields are the
// drive's values, sent only when they differ.
enum : int {
    IDC_LAYOUT_POLARITY = 1201,
    IDC_LAYOUT_OFFSET = 1202,
    IDC_LAYOUT_GAIN = 1203,
};

std::optional<int64_t> AddHalfAndCut(double typed) {
    return static_cast<int64_t>(std::trunc(typed * 10.0 + 0.5));
}

class LayoutPage : public drive::ui::DrivePage {
  public:
    explicit LayoutPage(drive::CQd& qd)
        : DrivePage("Layout",
                    {
                        {IDC_LAYOUT_POLARITY, ControlKind::Edit, "", 0, DluRect{80, 6, 70, 12}},
                        {IDC_LAYOUT_OFFSET, ControlKind::Edit, "", 0, DluRect{80, 22, 70, 12}},
                        {IDC_LAYOUT_GAIN, ControlKind::Edit, "", 0, DluRect{80, 38, 70, 12}},
                    },
                    {drive::ui::NumberRow(IDC_LAYOUT_POLARITY, "Polarity").OnlyChanged(),
                     drive::ui::NumberRow(IDC_LAYOUT_OFFSET, "SensorPhasingOffsetExtern")
                         .Scaled(0.1, 1)
                         .TypedAs(AddHalfAndCut)
                         .OnlyChanged(),
                     drive::ui::NumberRow(IDC_LAYOUT_GAIN, "KP_IQ").OnlyChanged(),
                     drive::ui::CellRow("HoldCurrent")},
                    qd, "Tunova.chm::/ID_SECT_Test.html", drive::ui::Cycles{50, {50}}) {}
    int regrouped = 0;

  protected:
    std::string FormatValue(const Binding& binding, uint32_t raw) const override {
        if (binding.variable == "Polarity" && raw <= 1) return raw == 0 ? "Normal" : "Inverted";
        return DrivePage::FormatValue(binding, raw);
    }
    int GroupOfRow(size_t row) const override {
        return row == 2 && !gainShown_ ? -1 : DrivePage::GroupOfRow(row);
    }
    void OnRefresh() override {
        const drive::CParamDw* layout = Cell(3);
        const bool shown = layout != nullptr && layout->IsValid() && layout->Value() == 1;
        if (shown == gainShown_ || drive::ui::DriveCallRunning()) return;
        gainShown_ = shown;
        ++regrouped;
        Regroup();
    }

  private:
    bool gainShown_ = false;
};

// Only what differs from the drive is sent: a field showing the drive's value by name stands for
// that value, and a typed number goes through the row's own rounding (-1.26 is -12 tenths).
// The groups follow the layout: a row left out is not kept fresh until the layout takes it in.
TEST(DrivePageOnCellPort, AFieldSendsOnlyChangesByItsOwnRuleAndTheGroupsFollowTheLayout) {
    platformtest::PromptScope prompts;
    drivesim::SimDriveModel model;
    std::string error;
    ASSERT_TRUE(model.Load(drivetest::SimDescription(), &error)) << error;
    ASSERT_TRUE(model.Set("Polarity", 1));
    ASSERT_TRUE(model.Set("SensorPhasingOffsetExtern", 55));
    ASSERT_TRUE(model.Set("KP_IQ", 5));
    ASSERT_TRUE(model.Set("HoldCurrent", 0));
    drive::CQd qd(0);
    windowtest::SimCellPort port(model, nullptr, true);
    qd.ConnectionWindow().SetCellPort(&port);
    LayoutPage page(qd);
    drive::ui::DriveSheet sheet("Layout sheet", drive::ui::DriveSheet::StandardButtons());
    sheet.AddPage(&page);
    windowtest::RunModal(sheet, windowtest::ModalOptions{}, [&] {
        EXPECT_EQ(page.GetItemText(IDC_LAYOUT_POLARITY), "Inverted");
        EXPECT_EQ(page.GetItemText(IDC_LAYOUT_OFFSET), "5.5");
        struct Case {
            const char* typed;
            std::vector<uint32_t> written;  // the offset's writes so far
        };
        for (const Case& c : {Case{"-1.26", {static_cast<uint32_t>(-12)}},
                              Case{"-1.25", {static_cast<uint32_t>(-12)}},  // the drive's value: not sent
                              Case{"1.24", {static_cast<uint32_t>(-12), 12}}}) {
            SCOPED_TRACE(c.typed);
            windowtest::UserTypes(page, IDC_LAYOUT_OFFSET, c.typed);
            ASSERT_TRUE(page.Editing());
            prompts.Prompts().Clear();
            EXPECT_TRUE(page.Write());
            EXPECT_EQ(prompts.Prompts().AskedCount(), 0u) << prompts.Prompts().Asked()[0].text;
            EXPECT_EQ(port.Written("SensorPhasingOffsetExtern"), c.written);
            EXPECT_TRUE(port.Written("Polarity").empty()) << "the title stands for the drive's value";
            EXPECT_TRUE(port.Written("KP_IQ").empty()) << "the gain shows the drive's value";
        }
        windowtest::UserTypes(page, IDC_LAYOUT_POLARITY, "0");
        EXPECT_TRUE(page.Write());
        EXPECT_EQ(port.Written("Polarity"), std::vector<uint32_t>{0});
        EXPECT_EQ(page.GetItemText(IDC_LAYOUT_POLARITY), "Normal");
        // Left out of the layout, the gain stays as read while the offset follows the drive.
        ASSERT_TRUE(model.Set("KP_IQ", 7));
        ASSERT_TRUE(model.Set("SensorPhasingOffsetExtern", 99));
        ASSERT_TRUE(
            platform::ui::RunUntil([&] { return page.GetItemText(IDC_LAYOUT_OFFSET) == "9.9"; }, 5000));
        EXPECT_EQ(page.GetItemText(IDC_LAYOUT_GAIN), "5");
        // The layout takes it in: kept fresh from then on.
        ASSERT_TRUE(model.Set("HoldCurrent", 1));
        ASSERT_TRUE(platform::ui::RunUntil([&] { return page.GetItemText(IDC_LAYOUT_GAIN) == "7"; }, 5000));
        EXPECT_EQ(page.regrouped, 1);
        EXPECT_EQ(port.GroupCount(), 1u);
    });
    EXPECT_EQ(port.GroupCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Routes, DrivePageOnSimDrive, ::testing::Values(Route::Tcp, Route::Pty),
                         [](const ::testing::TestParamInfo<Route>& info) {
                             return std::string(windowtest::RouteName(info.param));
                         });

using windowtest::HeldGroupsPort;

TEST(DrivePageOnCellPort, TheGroupStartsAndGoesOffTheWindowThread) {
    struct Case {
        const char* what;
        std::function<void(drive::ui::DriveSheet&)> close;
    } cases[] = {
        // The shown page's group goes before the sheet.
        {"closed by the user",
         [](drive::ui::DriveSheet& sheet) { EXPECT_TRUE(sheet.ClickButton(platform::IDCANCEL)); }},
        // As the program's close takes its windows away: the pages go with the sheet, their
        // groups still running.
        {"ended by the program", [](drive::ui::DriveSheet& sheet) { sheet.EndDialog(platform::IDOK); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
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
            c.close(sheet);
        });
        port.holding = false;
        EXPECT_EQ(port.held.load(), 4);
        EXPECT_EQ(port.windowThreadMoved.load(), port.held.load());
        EXPECT_EQ(port.GroupCount(), 0u);
        EXPECT_EQ(other.Group(), -1);
    }
}

}  // namespace
