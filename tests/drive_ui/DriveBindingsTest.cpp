// The window kit's binding table in every kind of window (a page of a sheet that is no drive sheet, a
// dialog, a child panel), the window's own cycles, its write sequence, and the drive object's
// batched reads; on a drive object whose engine is the simulated cell port.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/thread.h>

#include "drive/ConnectionKind.h"
#include "drive/ui/DriveDialog.h"
#include "drive/ui/DrivePage.h"
#include "drive/ui/DrivePanel.h"
#include "drive/ui/DriveSheet.h"
#include "drive/ui/StepResults.h"
#include "platform/ui/Gui.h"
#include "platform/ui/PropertySheet.h"
#include "tests/drive/DriveObjectTestSupport.h"
#include "tests/support/BindingTable.h"
#include "tests/support/ModalRunner.h"
#include "tests/support/SimCellPort.h"

namespace {

using drive::ui::Binding;
using drive::ui::CellRow;
using drive::ui::CheckRow;
using drive::ui::ChoiceRow;
using drive::ui::Cycles;
using drive::ui::NumberRow;
using drive::ui::Quantity;
using drive::ui::ShownRow;
using platform::ui::ControlKind;
using platform::ui::DluRect;

enum : int {
    IDC_GAIN = 1101,
    IDC_GAIN_LABEL,
    IDC_SPEED,
    IDC_SPEED_LABEL,
    IDC_SPEED_UNIT,
    IDC_POLARITY,
    IDC_KPP,
    IDC_STATE,
    IDC_MISSING,
    IDC_MISSING_LABEL,
    IDC_INTEGRAL,
    IDC_WRITE,
    IDC_CANCEL,
};

// The controls reach 194 across and 134 down, which fits the 200 by 140 area given to the dialog
// and the panel. A control added below the buttons needs a larger area there.
std::vector<platform::ui::ControlSpec> TableControls() {
    return {
        {IDC_GAIN_LABEL, ControlKind::Static, "Current loop gain:", 0, DluRect{6, 8, 70, 10}},
        {IDC_GAIN, ControlKind::Edit, "", 0, DluRect{80, 6, 70, 12}},
        {IDC_SPEED_LABEL, ControlKind::Static, "Profile velocity:", 0, DluRect{6, 24, 70, 10}},
        {IDC_SPEED, ControlKind::Edit, "", 0, DluRect{80, 22, 70, 12}},
        {IDC_SPEED_UNIT, ControlKind::Static, "", 0, DluRect{154, 24, 40, 10}},
        {IDC_POLARITY, ControlKind::Combo, "", platform::ui::style::DropList, DluRect{80, 38, 70, 14}},
        {IDC_KPP, ControlKind::Check, "Enable KPP", 0, DluRect{6, 56, 100, 10}},
        {IDC_STATE, ControlKind::Edit, "", platform::ui::style::ReadOnly, DluRect{80, 70, 70, 12}},
        {IDC_MISSING_LABEL, ControlKind::Static, "Not in this drive:", 0, DluRect{6, 88, 70, 10}},
        {IDC_MISSING, ControlKind::Edit, "", 0, DluRect{80, 86, 70, 12}},
        {IDC_INTEGRAL, ControlKind::Edit, "", 0, DluRect{80, 102, 70, 12}},
        {IDC_WRITE, ControlKind::Button, "Write", 0, DluRect{80, 120, 40, 14}},
        {IDC_CANCEL, ControlKind::Button, "Cancel", 0, DluRect{124, 120, 40, 14}},
    };
}

// Two rows name group 1 and the others stay in the default group, which is why the tests expect
// two groups per window. The last row has no control at all, and the optional one names a variable
// that is meant to be absent from the drive.
std::vector<Binding> TableRows() {
    return {
        NumberRow(IDC_GAIN, "KP_IQ").Label(IDC_GAIN_LABEL),
        NumberRow(IDC_SPEED, "ProfileVelocity", Quantity::Velocity)
            .Label(IDC_SPEED_LABEL)
            .Unit(IDC_SPEED_UNIT),
        ChoiceRow(IDC_POLARITY, "Polarity", {{"Normal", 0}, {"Inverted", 1}}),
        CheckRow(IDC_KPP, "Enable_KPP"),
        ShownRow(IDC_STATE, "TestEnableHw"),
        NumberRow(IDC_MISSING, "NoSuchVariable").Label(IDC_MISSING_LABEL).Optional(),
        NumberRow(IDC_INTEGRAL, "KI_IQ").Scaled(0.01, 2).InGroup(1),
        CellRow("MaxTorque").InGroup(1),
    };
}

// The simulated drive in this process, reached through the drive object's cell port; the groups'
// cycles and the writes as the port received them.
class CellPortDrive {
  public:
    // The port member already exists when this body runs, so it was built on a model that is
    // filled only now. The drive object gets the port's address, not a copy, so both must stay in
    // the same fixture.
    CellPortDrive() {
        std::string error;
        EXPECT_TRUE(model.Load(drivetest::SimDescription(), &error)) << error;
        qd.ConnectionWindow().SetCellPort(&port);
    }
    class Port : public windowtest::SimCellPort {
      public:
        using SimCellPort::SimCellPort;
        int CreateGroup() override {
            const int group = SimCellPort::CreateGroup();
            std::lock_guard lock(mutex);
            created.push_back(group);
            return group;
        }
        // A group executed again overwrites its entry, so the map holds the latest cycle. The lock
        // ends before the base call: std::mutex is not recursive, and a base call that came back
        // into one of these overrides would otherwise block.
        int ExecuteGroup(int group, int mode, int32_t cycleMs) override {
            {
                std::lock_guard lock(mutex);
                cycles[group] = cycleMs;
            }
            return SimCellPort::ExecuteGroup(group, mode, cycleMs);
        }
        // Closes a batch: the adds counted since the last execute become one entry and the count
        // restarts. After 25 adds this appends 25.
        int ExecuteDefaultGroup() override {
            {
                std::lock_guard lock(mutex);
                batches.push_back(pending);
                pending = 0;
            }
            return SimCellPort::ExecuteDefaultGroup();
        }
        // Counts the attempt before the base class answers, so an add that fails there still
        // belongs to the batch.
        int AddToDefaultGroup(const std::string& name, int direction, uint32_t* value,
                              int32_t* result) override {
            {
                std::lock_guard lock(mutex);
                ++pending;
            }
            return SimCellPort::AddToDefaultGroup(name, direction, value, result);
        }
        std::mutex mutex;
        std::vector<int> created;
        std::map<int, int32_t> cycles;
        std::vector<size_t> batches;
        size_t pending = 0;
    };

    platformtest::PromptScope prompts;
    drivesim::SimDriveModel model;
    drive::CQd qd{0};
    // Built from the model, so the model must stay declared above it: members are constructed in
    // order of declaration.
    Port port{model, nullptr, true};
};

// ---- the same table in every kind of window ----

class PlainSheetPage : public drive::ui::DrivePage {
  public:
    explicit PlainSheetPage(drive::CQd& qd) : DrivePage("Plain", TableControls(), TableRows(), qd, "") {
        SetEditButtons(IDC_WRITE, IDC_CANCEL);
    }
};

class StandInDialog : public drive::ui::DriveDialog {
  public:
    explicit StandInDialog(drive::CQd& qd)
        : DriveDialog({"Stand-in dialog", DluRect{0, 0, 200, 140}, TableControls()}, TableRows(), qd) {
        SetEditButtons(IDC_WRITE, IDC_CANCEL);
    }
};

class StandInPanel : public drive::ui::DrivePanel {
  public:
    explicit StandInPanel(drive::CQd& qd) : DrivePanel("Stand-in panel", TableControls(), TableRows(), qd) {
        SetEditButtons(IDC_WRITE, IDC_CANCEL);
    }
};

// The user's Write, with the window's Write shown only while it edits.
template <class Window>
void PressWrite(Window& window) {
    EXPECT_TRUE(window.IsItemShown(IDC_WRITE));
    EXPECT_TRUE(window.ClickItem(IDC_WRITE));
    // Checked straight after the click, so the write and the end of the edit must be complete
    // before ClickItem returns.
    EXPECT_FALSE(window.IsItemShown(IDC_WRITE));
}

TEST(DriveBindingsOnCellPort, APageOfAnotherSheetBindsItsTableAndLocksTheTabsWhileEditing) {
    CellPortDrive drive;
    PlainSheetPage page(drive.qd), other(drive.qd);
    // A plain property sheet is used instead of a DriveSheet, so the page must bind its table and
    // lock the tabs without help from a drive sheet.
    platform::ui::PropertySheet sheet("Plain sheet", platform::ui::PropertySheet::Options{false, false, {}});
    sheet.AddPage(&page);
    sheet.AddPage(&other);
    windowtest::RunModal(sheet, windowtest::ModalOptions{}, [&] {
        EXPECT_FALSE(page.IsItemShown(IDC_WRITE));
        // The callback is how the table check asks for a write. The tabs must be locked by the
        // edit when it starts and free again once the write is done.
        windowtest::ExpectBindingTableHolds(page, drive.qd, drive.model, [&] {
            EXPECT_TRUE(sheet.TabsLocked());
            PressWrite(page);
            EXPECT_FALSE(sheet.TabsLocked());
        });
    });
}

TEST(DriveBindingsOnCellPort, ADialogBindsItsTableAndItsGroupsEndWithIt) {
    CellPortDrive drive;
    StandInDialog dialog(drive.qd);
    windowtest::ModalOptions options;
    options.picture =
        std::filesystem::path(TUNOVA_BINARY_DIR) / "artifacts" / "drive_ui" / "stand_in_dialog.png";
    windowtest::RunModal(dialog, options, [&] {
        EXPECT_EQ(dialog.Groups().size(), 2u);
        windowtest::ExpectBindingTableHolds(dialog, drive.qd, drive.model, [&] { PressWrite(dialog); });
    });
    // The dialog object is still in scope here, so closing the window has to give up the groups;
    // waiting for the destructor would be too late.
    EXPECT_EQ(drive.port.GroupCount(), 0u);
}

TEST(DriveBindingsOnCellPort, APanelReadsWhenShownAndStopsItsGroupsWhenHidden) {
    CellPortDrive drive;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Panel host", wxDefaultPosition, wxSize(500, 400));
    frame->Show();
    {
        // The inner block ends the panel while its frame still lives. It is left shown with two
        // groups, so the count of 0 after the block shows that destruction releases them too.
        StandInPanel panel(drive.qd);
        std::vector<bool> edits;
        panel.OnEditState([&](bool editing) { edits.push_back(editing); });
        ASSERT_TRUE(panel.Create(frame, DluRect{0, 0, 200, 140}));
        // Creating the panel starts no reads; the groups come with Show(true).
        EXPECT_EQ(drive.port.GroupCount(), 0u);
        panel.Show(true);
        EXPECT_EQ(drive.port.GroupCount(), 2u);
        windowtest::ExpectBindingTableHolds(panel, drive.qd, drive.model, [&] { PressWrite(panel); });
        EXPECT_FALSE(edits.empty());
        EXPECT_EQ(edits.size() % 2, 0u);  // every edit that began ended
        panel.Show(false);
        EXPECT_EQ(drive.port.GroupCount(), 0u);
        panel.Show(true);
        EXPECT_EQ(drive.port.GroupCount(), 2u);
    }
    EXPECT_EQ(drive.port.GroupCount(), 0u);
    // wxWidgets deletes a top-level window later, from its event handling, so the pending events
    // are processed before the next test begins.
    frame->Destroy();
    platform::ui::ProcessPending();
}

// ---- the window's own cycles ----

TEST(DriveBindingsOnCellPort, EachGroupRunsAtTheWindowsOwnCycle) {
    CellPortDrive drive;
    StandInDialog dialog(drive.qd);
    // Set before the dialog runs, because the cycle is handed to the port when a group is
    // executed. The two group values differ, so swapped groups would be noticed.
    dialog.SetCycles(Cycles{377, {751, 1203}});
    windowtest::RunModal(dialog, windowtest::ModalOptions{}, [&] {
        ASSERT_EQ(dialog.Groups().size(), 2u);
        std::lock_guard lock(drive.port.mutex);
        // The map's operator[] gives 0 for a group that was never executed, so a missing group
        // fails here as well.
        EXPECT_EQ(drive.port.cycles[dialog.Groups()[0]], 751);
        EXPECT_EQ(drive.port.cycles[dialog.Groups()[1]], 1203);
    });
}

// ---- a write as a sequence ----

class SequencePage : public drive::ui::DrivePage {
  public:
    explicit SequencePage(drive::CQd& qd) : DrivePage("Sequence", TableControls(), TableRows(), qd, "") {}
    std::vector<std::string> commandsRun;
    // Starts true and is only ever cleared, so a single command on the main thread is remembered
    // however many follow.
    bool commandOnWorker = true;
    int failCommand = 0;
    // -1 stands for "not called yet", which keeps it apart from the 0 of a write without failures.
    int afterWrite = -1;
    bool inOrder = false;

  protected:
    // The page's order: a command first, the integral gain before the rest, a cell of the page's own
    // between (no field shows it: a report calls it by the name given), a command last.
    void OnWriteSequence(WriteSequence& sequence) override {
        sequence.MoveFirst("KI_IQ");
        sequence.AddWrite("MaxTorque", 321, "Error writing MaxTorque", "KP_IQ", "Torque limit");
        sequence.Before("Stop the regulator", [this] { return Command("stop"); });
        sequence.After("Start the regulator", [this] { return Command("start"); });
        if (inOrder) sequence.StopAtFirstFailure();
    }
    void OnAfterWrite(int failed) override { afterWrite = failed; }

  private:
    // Only "stop" can fail, by the code set in failCommand. The name is recorded before the result
    // is returned, so a failed command still appears in the list.
    int Command(const std::string& what) {
        if (wxThread::IsMain()) commandOnWorker = false;
        commandsRun.push_back(what);
        return what == "stop" ? failCommand : 0;
    }
};

TEST(DriveBindingsOnCellPort, AWriteRunsAsTheWindowsSequenceAndAFailedCommandEndsIt) {
    CellPortDrive drive;
    SequencePage page(drive.qd);
    drive::ui::DriveSheet sheet("Sequence sheet", drive::ui::DriveSheet::StandardButtons());
    sheet.AddPage(&page);
    windowtest::RunModal(sheet, windowtest::ModalOptions{}, [&] {
        windowtest::UserTypes(page, IDC_INTEGRAL, "0.25");
        windowtest::UserTypes(page, IDC_GAIN, "44");
        // Cleared after the typing, so that the names checked below come from this write alone.
        drive.port.writes.clear();
        EXPECT_TRUE(page.Write());
        EXPECT_EQ(page.commandsRun, (std::vector<std::string>{"stop", "start"}));
        EXPECT_TRUE(page.commandOnWorker);
        std::vector<std::string> names = drive.port.WrittenNames();
        // front() on an empty vector is undefined, so the test leaves the callback here if too
        // little was written.
        ASSERT_GE(names.size(), 3u);
        EXPECT_EQ(names.front(), "KI_IQ");
        // The row is scaled by 0.01, so the typed 0.25 reaches the drive as 0.25 / 0.01 = 25.
        EXPECT_EQ(drive.port.Written("KI_IQ"), std::vector<uint32_t>{25});
        const auto at = [&](const std::string& name) { return std::find(names.begin(), names.end(), name); };
        // A name that was not written gives end(), so a missing MaxTorque cannot pass as earlier.
        EXPECT_LT(at("MaxTorque"), at("KP_IQ"));
        // The cell of the page's own takes what was written.
        const std::optional<size_t> torque = page.RowOf("MaxTorque");
        ASSERT_TRUE(torque.has_value());
        // No control shows this cell, so the 321 can only be seen through the row's reading.
        EXPECT_EQ(page.Reading(*torque).value, 321u);
        EXPECT_EQ(page.afterWrite, 0);

        // The first command fails: nothing is written, the page keeps its edit, and the report
        // names the command.
        page.commandsRun.clear();
        page.failCommand = -7;
        drive.port.writes.clear();
        drive.prompts.Prompts().Clear();
        // The successful write ended the first edit, so a new one is begun. 45 differs from the 44
        // already written, which lets the check below tell a kept edit from a value read back.
        windowtest::UserTypes(page, IDC_GAIN, "45");
        EXPECT_FALSE(page.Write());
        EXPECT_EQ(page.commandsRun, std::vector<std::string>{"stop"});
        // Commands added with Before run ahead of the cell writes, so a failure there leaves the
        // drive's values untouched.
        EXPECT_TRUE(drive.port.WrittenNames().empty());
        EXPECT_TRUE(page.Editing());
        EXPECT_EQ(page.GetItemText(IDC_GAIN), "45");
        const auto asked = drive.prompts.Prompts().Asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].args[1].find("Stop the regulator"), std::string::npos) << asked[0].args[1];

        // The user declines the first command's question: nothing is written, the edit stays, and
        // no report follows the answer.
        page.commandsRun.clear();
        // This result also ends the write, but says the user has been told already, so no report
        // is added. The edit kept from the failure above is still open and needs no new typing.
        page.failCommand = drive::ui::kStepTold;
        drive.prompts.Prompts().Clear();
        EXPECT_FALSE(page.Write());
        EXPECT_EQ(page.commandsRun, std::vector<std::string>{"stop"});
        EXPECT_TRUE(drive.port.WrittenNames().empty());
        EXPECT_TRUE(page.Editing());
        EXPECT_EQ(page.GetItemText(IDC_GAIN), "45");
        EXPECT_TRUE(drive.prompts.Prompts().Asked().empty());
    });
}

// A window whose steps each need the one before: the first step the drive refuses ends the write
// there; the steps after it are not sent, and the report names them as not written.
TEST(DriveBindingsOnCellPort, AWriteInOrderEndsAtTheFirstRefusedStep) {
    CellPortDrive drive;
    SequencePage page(drive.qd);
    // Must be set before Write, since the page reads it while it builds the sequence.
    page.inOrder = true;
    std::string error;
    // The switch makes only MaxTorque fail, which stands in the middle: one write succeeds before
    // it, and KP_IQ is still waiting behind it.
    ASSERT_TRUE(drive.model.ApplySwitch("refuse-write=MaxTorque", &error)) << error;
    drive::ui::DriveSheet sheet("Sequence sheet", drive::ui::DriveSheet::StandardButtons());
    sheet.AddPage(&page);
    windowtest::RunModal(sheet, windowtest::ModalOptions{}, [&] {
        windowtest::UserTypes(page, IDC_INTEGRAL, "0.25");
        windowtest::UserTypes(page, IDC_GAIN, "44");
        drive.port.writes.clear();
        drive.prompts.Prompts().Clear();
        EXPECT_FALSE(page.Write());
        // Each write alone, up to the refused one; the closing command never runs.
        EXPECT_EQ(drive.port.WrittenNames(), (std::vector<std::string>{"KI_IQ", "MaxTorque"}));
        EXPECT_EQ(page.commandsRun, std::vector<std::string>{"stop"});
        EXPECT_TRUE(page.Editing());
        EXPECT_EQ(page.GetItemText(IDC_GAIN), "44");
        const auto asked = drive.prompts.Prompts().Asked();
        ASSERT_EQ(asked.size(), 1u);
        std::string told = asked[0].text;
        // The text and its arguments are joined, so the checks do not depend on which of them
        // carries a sentence.
        for (const std::string& arg : asked[0].args) told += "\n" + arg;
        // MaxTorque has no field and so no label; the name given to AddWrite appears instead.
        EXPECT_NE(told.find("The drive did not take this value:\nTorque limit: "), std::string::npos) << told;
        // A bound field is named by its label without the colon: KP_IQ appears as "Current loop
        // gain".
        EXPECT_NE(told.find("\nNot written: Current loop gain, "), std::string::npos) << told;
        // One write was refused, yet the count exceeds 1, so the steps left unsent count as failed
        // too.
        EXPECT_GT(page.afterWrite, 1);
    });
}

// ---- reads batched by the drive object ----

TEST(DriveObjectReads, TheFieldbusLibrarysReadsGoInBatchesItTakes) {
    CellPortDrive drive;
    // The same name 60 times still makes 60 adds: repeats are not merged, and each place gets its
    // own result.
    std::vector<std::string> names(60, "KP_IQ");
    std::vector<uint32_t> values;
    std::vector<int32_t> results;
    // The channel type is looked up at each read, which lets the test change it later on the same
    // drive object.
    drive.qd.ConnectionWindow().Record().channelType = drive::connection_kind::kLibrary;
    EXPECT_EQ(drive.qd.ReadCells(names, values, results), 0);
    // 60 reads in batches of at most 25 give 25 + 25 + 10; the last, partly filled batch must be
    // executed too.
    EXPECT_EQ(drive.port.batches, (std::vector<size_t>{25, 25, 10}));
    EXPECT_EQ(results, std::vector<int32_t>(60, 0));
    // The engine's own groups take twice as many.
    drive.port.batches.clear();
    // With this type the limit is 50, so the same 60 reads split into 50 + 10. The list was
    // cleared first because the port only appends to it.
    drive.qd.ConnectionWindow().Record().channelType = drive::connection_kind::kSerial;
    EXPECT_EQ(drive.qd.ReadCells(names, values, results), 0);
    EXPECT_EQ(drive.port.batches, (std::vector<size_t>{50, 10}));
}

}  // namespace
