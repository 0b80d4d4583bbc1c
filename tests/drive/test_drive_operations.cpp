// The drive object's operations on the whole drive against the simulated drive in simulated
// time: enable and disable through the CiA 402 controlword, permanent memory, factory defaults,
// the mode of operation, the PLC program and the tuning stop; and the system manager over the
// real wire.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ranges>
#include <set>
#include <string>
#include <vector>

#include "drive/DriveValueHelpers.h"
#include "drive/Qd.h"
#include "engine/AdsChannelDriver.h"
#include "engine/BridgeChannelDriver.h"
#include "engine/Channel.h"
#include "engine/LibraryChannelDriver.h"
#include "engine/Main.h"
#include "engine/SerialChannelDriver.h"
#include "foundation/XmlDocument.h"
#include "platform/Messages.h"
#include "platform/Prompt.h"
#include "tests/drive/DriveObjectTestSupport.h"
#include "tests/drive/SystemManagerTestSupport.h"
#include "tests/support/SimCellPort.h"

using namespace drive;

namespace {

// The drive object's cell port straight onto the simulated drive; its statusword, mode display
// and alarms follow the drive after every access, as the status groups would fill them.
using SimPort = windowtest::SimCellPort;

// Runs the drive object's operations end to end and checks what the drive was sent, what state it
// reached and what the user was told. A command goes from the drive object through the cell port,
// which records it, into the simulated model, and the port carries the model's status back. Drive
// object and model share one fake clock, so time-outs of seconds pass without waiting. Many tests
// call SetUp again to get a fresh drive for each case. The tests after the fixture's own use
// separate drive objects, the last one over a serial connection.
class DriveOperations : public ::testing::Test {
  protected:
    // Also called from inside the tests, so it first takes down the drive it built before. The
    // clock and the prompts are not renewed: time runs on, and questions or unused answers of an
    // earlier case stay until a test clears them.
    void SetUp() override {
        TearDown();
        modelHolder = std::make_unique<drivesim::SimDriveModel>(clock);
        std::string error;
        ASSERT_TRUE(model().Load(drivetest::SimDescription(), &error)) << error;
        qd = std::make_unique<CQd>(0);
        qd->SetOperationClock(clock);
        port = std::make_unique<SimPort>(model(), qd.get());
        qd->ConnectionWindow().SetCellPort(port.get());
        qd->ConnectionWindow().Record().channelType = connection_kind::kBridge;
    }
    // The order matters. The drive object goes first because destroying it joins the command
    // thread, which may still use the port; the port goes before the model it refers to. Resetting
    // an empty pointer does nothing, so the first SetUp can call this too.
    void TearDown() override {
        qd.reset();
        port.reset();
        modelHolder.reset();
    }
    drivesim::SimDriveModel& model() { return *modelHolder; }
    // Hands a switch such as "state=4" or "fail=GestEEprom" to the model.
    void Apply(const std::string& text) {
        std::string error;
        ASSERT_TRUE(model().ApplySwitch(text, &error)) << error;
        // A switch changes the model without an access through the port, so without this the drive
        // object would still hold the status from before it.
        port->Refresh();
    }
    // The system manager on the drive's own description.
    void UseSystemManager() {
        // Needed again after each SetUp, since it configures the current drive object. From then
        // on operations such as the permanent memory save go out as SystemManagerCommand instead
        // of through their own items.
        ASSERT_EQ(description.Load(drivetest::SimDescription()), foundation::S_OK);
        qd->SystemManager().Load(description.Root().FindNode("ClientList\\Client\\Data"));
        qd->SystemManager().SetEnabled(true);
        qd->Identity().systemManager = true;
    }
    std::vector<platform::ScriptedPrompts::Question> Asked() { return prompts.Prompts().Asked(); }
    // Text and caption of the last message box.
    std::pair<std::string, std::string> LastBox() {
        // Searches from the newest question back. Asked() returns a temporary copy, which the view
        // takes over, so it lives as long as the loop.
        for (auto q : Asked() | std::views::reverse)
            if (q.kind == "MessageBox") return {q.text, q.caption};
        // With no box shown the pair is empty, and a comparison with an expected text fails
        // plainly.
        return {};
    }
    // The report's text is the second argument of the details prompt. Empty when nothing was
    // reported.
    std::string LastReport() {
        for (auto q : Asked() | std::views::reverse)
            if (q.kind == kMessageDetailsPrompt) return q.args.at(1);
        return {};
    }

    enginetest::PromptScope prompts;
    // Declared before the model and the drive object, which both work with it, so it outlives
    // them.
    platform::FakeClock clock{1000};
    std::unique_ptr<drivesim::SimDriveModel> modelHolder;
    foundation::CXmlDocument description;
    std::unique_ptr<CQd> qd;
    std::unique_ptr<SimPort> port;
};

// The controlword climbs 6, 7, 15 (shutdown, switch on, enable operation), and a drive that starts
// further up skips the steps behind it: state 2 needs only 7 and 15, state 4 nothing. States 0 and
// 5 first get a 0 to bring them to the foot of the ladder. In states 6 and 7 the enable gives 13,
// writes nothing and asks for an alarm reset.
TEST_F(DriveOperations, EnableFromEveryState) {
    struct Case {
        int state;
        int result;
        std::vector<uint32_t> controlwords;
    } cases[] = {
        {0, 0, {0, 6, 7, 15}}, {1, 0, {6, 7, 15}}, {2, 0, {7, 15}}, {3, 0, {15}}, {4, 0, {}},
        {5, 0, {0, 6, 7, 15}}, {6, 13, {}},        {7, 13, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        SetUp();
        Apply("state=" + std::to_string(c.state));
        prompts.Prompts().Clear();
        EXPECT_EQ(qd->EnableDrive(), c.result);
        EXPECT_EQ(port->Written("controlword"), c.controlwords);
        if (c.result == 0) {
            EXPECT_EQ(model().State(), drivesim::cia402::kOperationEnabled);
        }
        if (c.result == 13) {
            EXPECT_EQ(LastBox(), std::make_pair(std::string("Reset alarms before continuing!"),
                                                std::string("Set operation enable")));
        } else {
            EXPECT_EQ(prompts.Prompts().AskedCount(), 0u);
        }
        EXPECT_FALSE(qd->CyclicReadsPaused()) << "background reads resumed";
    }
}

// A missing hardware enable is found before the first controlword and gives 4. When the test item
// cannot be read, the enable goes ahead, the drive does not follow and the result is 2.
TEST_F(DriveOperations, EnableNeedsTheHardwareEnable) {
    struct Case {
        const char* sw;
        bool hideTestItem;
        bool failTestItem;
        bool enabled;
        int result;
    } cases[] = {
        {nullptr, false, false, true, 0},
        {"no-hw-enable", false, false, false, 4},
        // No "TestEnableHw": bit 22 of the digital inputs tells.
        {nullptr, true, false, true, 0},
        {"no-hw-enable", true, false, false, 4},
        // A failed read counts as enabled: the drive then stays switched on.
        {"no-hw-enable", false, true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sw ? c.sw : "-") + (c.hideTestItem ? " hidden" : "") +
                     (c.failTestItem ? " failing" : ""));
        SetUp();
        if (c.sw) Apply(c.sw);
        if (c.hideTestItem) port->hidden.insert("TestEnableHw");
        if (c.failTestItem) port->failing.insert("TestEnableHw");
        EXPECT_EQ(qd->IsHardwareEnabled(), c.enabled);
        EXPECT_EQ(qd->EnableDrive(), c.result);
        if (c.result == 4) {
            EXPECT_TRUE(port->Written("controlword").empty());
        }
        if (c.hideTestItem) {
            // Shows that the answer really came from the digital inputs when the test item is
            // hidden.
            EXPECT_GT(port->reads["PhisicalDigitalInputStatus"], 0);
        }
    }
    // Offline gives 3 for both directions, on the drive left over from the last case.
    qd->ConnectionWindow().SetOffline(true);
    EXPECT_EQ(qd->EnableDrive(), 3);
    EXPECT_EQ(qd->DisableDrive(), 3);
}

// The refusal with 13 depends on an alarm that has been read. Without one the enable starts,
// writes 0, and waits at least 3 s for a state the faulted drive does not reach.
TEST_F(DriveOperations, FaultWithoutAReadAlarmTimesOutInTheSwitchOn) {
    Apply("state=7");
    port->refreshStatus = false;
    // Apply has already refreshed the status, so the alarm cell is blanked by hand, after the
    // refreshing is switched off.
    qd->AlarmCell() = CParamDw();
    const int64_t start = clock.NowMs();
    EXPECT_EQ(qd->EnableDrive(), 2);
    EXPECT_GE(clock.NowMs() - start, 3000);
    // The sequence stops at its first step: 6 is not sent while the drive has not answered the 0.
    EXPECT_EQ(port->Written("controlword"), std::vector<uint32_t>{0});
}

TEST_F(DriveOperations, DisableAndItsQuestion) {
    Apply("state=4");
    EXPECT_EQ(qd->DisableDrive(), 0);
    EXPECT_EQ(port->Written("controlword"), std::vector<uint32_t>{0});
    EXPECT_EQ(model().State(), drivesim::cia402::kSwitchOnDisabled);

    // A drive that stays enabled: time-out after 3 s.
    SetUp();
    Apply("state=4");
    Apply("stuck-state");
    const int64_t start = clock.NowMs();
    EXPECT_EQ(qd->DisableDrive(), 2);
    EXPECT_GE(clock.NowMs() - start, 3000);
    // A controlword that cannot be written gives 1, as against 2 for a drive that took it and did
    // not follow.
    port->failing.insert("controlword");
    EXPECT_EQ(qd->DisableDrive(), 1);

    // A No comes back as it is (IDNO is 7) and leaves the drive enabled. After a Yes, or with
    // noAsk, the result is 0 once the drive is disabled and 3 when it stays enabled.
    struct Case {
        bool stuck;
        bool momentarily;
        bool noAsk;
        int answer;
        int result;
    } cases[] = {
        {false, true, false, platform::IDNO, 7},
        {false, true, false, platform::IDYES, 0},
        {false, false, true, 0, 0},
        {true, false, false, platform::IDYES, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        SetUp();
        Apply("state=4");
        if (c.stuck) Apply("stuck-state");
        prompts.Prompts().Clear();
        prompts.Prompts().PushAnswer(c.answer);
        EXPECT_EQ(qd->ConfirmDisableDrive(c.momentarily, c.noAsk), c.result);
        if (c.noAsk) {
            EXPECT_EQ(prompts.Prompts().AskedCount(), 0u);
        } else {
            ASSERT_EQ(prompts.Prompts().AskedCount(), 1u);
            const auto q = Asked()[0];
            EXPECT_EQ(q.text, c.momentarily ? "The drive will be momentarily disabled.Continue?"
                                            : "The drive will be disabled.Continue?");
            EXPECT_EQ(q.caption, "Write values");
            // The second button is the default, so pressing Enter at once answers No.
            EXPECT_EQ(q.flags, platform::MB_YESNO | platform::MB_ICONWARNING | platform::MB_DEFBUTTON2);
        }
        // The stuck drive counts as one write as well: it was sent the 0 but did not follow it.
        EXPECT_EQ(port->Written("controlword").size(), c.result == 7 ? 0u : 1u);
    }
    // Not enabled: nothing to ask, nothing to do.
    SetUp();
    prompts.Prompts().Clear();
    EXPECT_EQ(qd->ConfirmDisableDrive(true, false), 0);
    EXPECT_EQ(prompts.Prompts().AskedCount(), 0u);
    EXPECT_TRUE(port->writes.empty());
}

// Success, an error reported by the drive and a command that does not finish each end in their own
// box. The wait for the hanging command passes in simulated time.
TEST_F(DriveOperations, SaveInPermanentMemory) {
    struct Case {
        const char* sw;
        const char* text;
        const char* caption;
    } cases[] = {
        {nullptr, "Save in permanent memory completed", "Save"},
        {"fail=GestEEprom",
         "Save in permanent memory error: command not completed! View details in drive errors window.",
         "EEPROM ERROR"},
        {"hang=GestEEprom",
         "Save in permanent memory error: command not completed! Restart the drive, reconnect and then "
         "restore "
         "default parameters.",
         "EEPROM TIME OUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        SetUp();
        if (c.sw) Apply(c.sw);
        prompts.Prompts().Clear();
        qd->Operations().eepromSaveNeeded = true;
        qd->SaveParametersToEeprom();
        // The flag is cleared in all three cases, after a failed save too.
        EXPECT_FALSE(qd->Operations().eepromSaveNeeded);
        EXPECT_EQ(port->Written("GestEEprom"), std::vector<uint32_t>{1});
        EXPECT_EQ(LastBox(), std::make_pair(std::string(c.text), std::string(c.caption)));
        EXPECT_FALSE(qd->CyclicReadsPaused());
    }

    // Through the system manager.
    SetUp();
    UseSystemManager();
    prompts.Prompts().Clear();
    qd->SaveParametersToEeprom();
    // The save is now command 100, and the item used without the system manager stays untouched.
    EXPECT_EQ(port->Written("SystemManagerCommand"), std::vector<uint32_t>{100});
    EXPECT_TRUE(port->Written("GestEEprom").empty());
    EXPECT_EQ(LastBox(),
              std::make_pair(std::string("Save in permanent memory completed"), std::string("Save")));
}

// Answer 6 is a Yes and 7 a Yes to remember, 8 a No and 9 a No to remember. Only 7 changes the
// next call, which then restores without asking; after 9 the question comes again. A No is no
// error: the call returns 0.
TEST_F(DriveOperations, RestoreDefaultsAsksAndRemembersOnlyAYes) {
    const std::string question = "This operation will restart firmware. Continue?";
    struct Case {
        int answer;
        bool restored;
        bool askedAgain;
    } cases[] = {{6, true, true}, {7, true, false}, {8, false, true}, {9, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        SetUp();
        // Set away from its default, so that 100000 afterwards proves a restore and 1234 proves
        // that none took place.
        ASSERT_EQ(model().WriteValue("MaxVelocity", 1234), drivesim::Refusal::None);
        prompts.Prompts().Clear();
        prompts.Prompts().PushAnswer(c.answer);
        EXPECT_EQ(qd->RestoreEepromDefaults(), 0);
        // Two prompts when restored, the question and the completion box; one when declined.
        ASSERT_EQ(prompts.Prompts().AskedCount(), c.restored ? 2u : 1u);
        EXPECT_EQ(Asked()[0].kind, "MessageDialog");
        EXPECT_EQ(Asked()[0].args, (std::vector<std::string>{question, "EEprom restore default data", "2"}));
        EXPECT_EQ(port->Written("GestEEprom").size(), c.restored ? 1u : 0u);
        EXPECT_EQ(model().ReadValue("MaxVelocity"), c.restored ? 100000 : 1234);
        if (c.restored) {
            EXPECT_EQ(LastBox(), std::make_pair(std::string("Restore default parameters completed"),
                                                std::string("Restore")));
        }
        // A second restore: only a remembered Yes goes ahead without the question.
        prompts.Prompts().Clear();
        prompts.Prompts().PushAnswer(8);
        qd->RestoreEepromDefaults();
        EXPECT_EQ(prompts.Prompts().AskedCount() > 0 && Asked()[0].kind == "MessageDialog", c.askedAgain);
        // Counts both rounds. Answer 7 gives 1 + 1 = 2 writes, 6 gives 1 because the second
        // question is answered No, and 8 and 9 give 0.
        EXPECT_EQ(port->Written("GestEEprom").size(), (c.restored ? 1u : 0u) + (c.askedAgain ? 0u : 1u));
    }
}

TEST_F(DriveOperations, RestoreDefaultsFailures) {
    // The drive needs longer than the restore waits for it, which gives -304.
    Apply("slow-eeprom=6000");
    prompts.Prompts().PushAnswer(6);
    EXPECT_EQ(qd->RestoreEepromDefaults(), -304);
    EXPECT_EQ(LastBox().first,
              "Restore default parameters error: command not completed! Restart the drive, reconnect and "
              "then retry.");
    EXPECT_TRUE(qd->CyclicReadsPaused()) << "the user is told to reconnect";

    SetUp();
    Apply("fail=GestEEprom:20");
    prompts.Prompts().PushAnswer(6);
    // An error the drive itself reports still returns 0; only the box tells of it.
    EXPECT_EQ(qd->RestoreEepromDefaults(), 0);
    EXPECT_EQ(LastBox(),
              std::make_pair(std::string("Restore default parameters not completed! View details in "
                                         "drive errors window."),
                             std::string("EEPROM ERROR")));

    // Through the system manager: no question.
    SetUp();
    UseSystemManager();
    prompts.Prompts().Clear();
    EXPECT_EQ(qd->RestoreEepromDefaults(), 0);
    EXPECT_EQ(port->Written("SystemManagerCommand"), std::vector<uint32_t>{101});
    // The single prompt is the completion box.
    ASSERT_EQ(prompts.Prompts().AskedCount(), 1u);
    EXPECT_EQ(LastBox(),
              std::make_pair(std::string("Restore default parameters completed"), std::string("Restore")));
}

// The program save is framed by its key item, which gets the key value and then 0. A drive without
// that item is saved all the same, but a key write that fails on an existing item ends the
// operation with 1 before the save command.
TEST_F(DriveOperations, ProgramSaveWithAndWithoutItsKey) {
    EXPECT_EQ(qd->SaveProgramToEeprom(), 0);
    EXPECT_EQ(port->Written("PE_enabling_key"), (std::vector<uint32_t>{0x1D4E7A93, 0}));
    EXPECT_EQ(port->Written("PE_user_program_ram_eeprom"), std::vector<uint32_t>{1});

    SetUp();
    port->hidden.insert("PE_enabling_key");
    EXPECT_EQ(qd->SaveProgramToEeprom(), 0);
    // The port records the refused attempt as a write too. No closing 0 follows, as there is no
    // key to take back.
    EXPECT_EQ(port->writes.size(), 2u) << "one key write refused as absent, then only the program save";
    EXPECT_EQ(port->Written("PE_user_program_ram_eeprom"), std::vector<uint32_t>{1});

    SetUp();
    port->failing.insert("PE_enabling_key");
    EXPECT_EQ(qd->SaveProgramToEeprom(), 1);
    EXPECT_TRUE(port->Written("PE_user_program_ram_eeprom").empty());
}

TEST_F(DriveOperations, ModeOfOperationSavedAndRestored) {
    // SetUp does not refresh, and the mode display has to be read before it can be saved.
    port->Refresh();
    EXPECT_EQ(qd->SaveModeOfOperation(), 1);
    EXPECT_TRUE(qd->Operations().modeSaved);
    EXPECT_EQ(qd->Operations().savedMode, 1);

    // Mode 129 (-127) and back.
    EXPECT_EQ(qd->RestoreModeOfOperation(-127, false), 0);
    // The mode is a signed value widened to 32 bits, so -127 is recorded as 0xFFFFFF81; its low
    // byte, 0x81, is the 129 of the display.
    EXPECT_EQ(port->Written("ModeOfOperation"), std::vector<uint32_t>{static_cast<uint32_t>(-127)});
    EXPECT_TRUE(qd->IsModeDisplay129());
    // Writes the saved mode 1 back. This call and the save return 1 for success, whereas
    // RestoreModeOfOperation returns 0.
    EXPECT_EQ(qd->SetModeOfOperation(), 1);
    EXPECT_EQ(model().ReadValue("ModeOfOperationDisplay"), 1);
    EXPECT_FALSE(qd->IsModeDisplay129());
    EXPECT_EQ(prompts.Prompts().AskedCount(), 0u);

    // The drive's display never follows: 11 reads, then the time-out report unless quiet.
    SetUp();
    Apply("mode-stuck");
    EXPECT_EQ(qd->RestoreModeOfOperation(-127, true), 2);
    EXPECT_EQ(port->reads["ModeOfOperationDisplay"], 11);
    EXPECT_EQ(prompts.Prompts().AskedCount(), 0u);
    EXPECT_EQ(qd->RestoreModeOfOperation(-127, false), 2);
    EXPECT_EQ(LastReport(), "mode of operation time out - failed restore");
    // A mode the drive refuses.
    EXPECT_EQ(qd->RestoreModeOfOperation(77, false), 5);
    EXPECT_EQ(LastReport(), "mode of operation write error! - failed restore");

    // With system-manager commands mode 129 is not written and nothing is saved.
    SetUp();
    UseSystemManager();
    EXPECT_EQ(qd->RestoreModeOfOperation(-127, false), 0);
    // The mode is only noted in the drive object. The save below still returns 1, so callers need
    // not treat this case apart.
    EXPECT_EQ(qd->Operations().currentMode, -127);
    EXPECT_TRUE(port->writes.empty());
    EXPECT_EQ(qd->SaveModeOfOperation(), 1);
    EXPECT_FALSE(qd->Operations().modeSaved);

    // A display that was not read.
    SetUp();
    // Switched off before the first access, so the display cell of this new drive object stays
    // unread.
    port->refreshStatus = false;
    prompts.Prompts().Clear();
    EXPECT_EQ(qd->SaveModeOfOperation(), 0);
    EXPECT_EQ(LastReport(), "Save mode of operation read error! -  mode of operation save failed");
    EXPECT_EQ(qd->SetModeOfOperation(), 0);
    // Whether the drive is in mode 129 is asked of the drive itself, not of the last poll.
    EXPECT_FALSE(qd->IsModeDisplay129());
    // The one prompt is the report of the failed save above.
    EXPECT_EQ(prompts.Prompts().AskedCount(), 1u) << "read now, no report";
    // Now the read itself fails: the answer is still false, but it is reported.
    Apply("refuse-read=ModeOfOperationDisplay");
    EXPECT_FALSE(qd->IsModeDisplay129());
    EXPECT_EQ(LastReport(), "Mode of operation display read error!");
}

// Success is judged by the program's run status. In the refused case the command is sent, the
// status stays 1 and the result is false.
TEST_F(DriveOperations, StopPlc) {
    struct Case {
        const char* sw;
        bool systemManager;
        bool stopped;
        const char* written;
    } cases[] = {
        {nullptr, false, true, "vm_CommandRunStop"},
        {nullptr, true, true, "SystemManagerCommand"},
        {"refuse-always=SYS_CV_STOP_PLC", true, false, "SystemManagerCommand"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        SetUp();
        if (c.sw) Apply(c.sw);
        if (c.systemManager) UseSystemManager();
        EXPECT_EQ(qd->StopPlc(), c.stopped);
        EXPECT_FALSE(port->Written(c.written).empty());
        EXPECT_EQ(model().ReadValue("vm_StatusRunStop"), c.stopped ? 0 : 1);
    }
    // A stopped program: nothing written.
    SetUp();
    // Set on the model directly, so the list of writes stays empty unless StopPlc adds to it.
    ASSERT_TRUE(model().Set("vm_StatusRunStop", 0));
    EXPECT_TRUE(qd->StopPlc());
    EXPECT_TRUE(port->writes.empty());
    // Offline also counts as stopped.
    qd->ConnectionWindow().SetOffline(true);
    EXPECT_TRUE(qd->StopPlc());
}

// Stopping takes three steps: disable the drive, put the mode to -127, and write 0 to the tuning
// command. The stop value is sent even when the disable fails, so that a tuning run does not go
// on, but the result is then false.
TEST_F(DriveOperations, StopTuning) {
    EXPECT_TRUE(qd->StopTuning()) << "no tuning window";
    EXPECT_TRUE(port->writes.empty());

    // Stands in for the host window and reports the scope sheet as open, without which StopTuning
    // has nothing to do.
    struct TuningOpen : CQdHost {
        bool ScopeSheetOpen() const override { return true; }
    } host;
    struct Case {
        bool stuck;
        bool stopped;
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stuck);
        SetUp();
        // Each SetUp builds a new drive object, which knows no host.
        qd->SetHost(&host);
        Apply("state=4");
        if (c.stuck) Apply("stuck-state");
        // Gives the drive a running command, so the 0 checked below is a real change.
        ASSERT_EQ(model().WriteValue("TuningRegulatorCommand", 3), drivesim::Refusal::None);
        EXPECT_EQ(qd->StopTuning(), c.stopped);
        EXPECT_EQ(port->Written("controlword"), std::vector<uint32_t>{0});
        if (c.stopped) {
            EXPECT_EQ(port->Written("ModeOfOperation"), std::vector<uint32_t>{static_cast<uint32_t>(-127)});
        }
        // A drive that could not be disabled still gets the stop value.
        EXPECT_EQ(port->Written("TuningRegulatorCommand"), std::vector<uint32_t>{0});
        EXPECT_EQ(model().ReadValue("TuningRegulatorCommand"), 0);
    }
    // A refused stop value: reported, and the drive disabled.
    SetUp();
    qd->SetHost(&host);
    Apply("state=4");
    Apply("refuse-write=TuningRegulatorCommand");
    EXPECT_FALSE(qd->StopTuning());
    EXPECT_EQ(LastReport(), "Stop write error");
    EXPECT_EQ(model().State(), drivesim::cia402::kSwitchOnDisabled);
}

// The first argument chooses the message: 1 speaks of a drive enabled during the write, 2 of a
// change of operating mode, and 3 passes on the caller's own text as a report. The quiet flag
// silences them.
TEST_F(DriveOperations, WriteErrorReports) {
    Apply("state=4");
    qd->ReportWriteError(1, "Write failed", 143);
    EXPECT_EQ(LastBox().first,
              "Write error: the drive has been enabled during the write procedure. Stop all enable "
              "operations before "
              "continuing");

    SetUp();
    port->Refresh();
    prompts.Prompts().Clear();
    qd->ReportWriteError(2, "Write failed", 143);
    EXPECT_EQ(LastBox().first,
              "Write error: change of operating mode not allowed during the write procedure. Stop all the "
              "operations "
              "that changes the operating mode and write again.");
    prompts.Prompts().Clear();
    qd->ReportWriteError(3, "Write failed", 143);
    EXPECT_EQ(LastReport(), "Write failed");
    prompts.Prompts().Clear();
    qd->Operations().quiet = true;
    qd->ReportWriteError(1, "Write failed", 143);
    EXPECT_EQ(prompts.Prompts().AskedCount(), 0u);
}

// Uses the same four answers as the restore question, but here a remembered No holds as well:
// after 9 the second call neither asks nor saves.
TEST_F(DriveOperations, SaveQuestionRemembersTheAnswerGiven) {
    struct Case {
        int answer;
        bool savedFirst;
        bool askedAgain;
        bool savedAgain;
    } cases[] = {
        {6, true, true, false}, {7, true, false, true}, {8, false, true, false}, {9, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        SetUp();
        qd->Operations().holdsParameters = true;
        prompts.Prompts().Clear();
        prompts.Prompts().PushAnswer(c.answer);
        qd->AskSaveModifiedParameters();
        ASSERT_GE(prompts.Prompts().AskedCount(), 1u);
        EXPECT_EQ(Asked()[0].args.at(0), "Save all parameters in permanent memory?");
        EXPECT_EQ(port->Written("GestEEprom").size(), c.savedFirst ? 1u : 0u);
        // Asked again the answer is No.
        prompts.Prompts().Clear();
        prompts.Prompts().PushAnswer(8);
        qd->AskSaveModifiedParameters();
        EXPECT_EQ(prompts.Prompts().AskedCount() > 0 && Asked()[0].kind == "MessageDialog", c.askedAgain);
        // Answer 7 saves in both rounds and gives 2; 6 gives 1, since its second question is
        // answered No.
        EXPECT_EQ(port->Written("GestEEprom").size(), (c.savedFirst ? 1u : 0u) + (c.savedAgain ? 1u : 0u));
    }
}

// Passes when the destructor returns and the thread has not touched a port that is gone.
TEST_F(DriveOperations, DestroyingTheDriveObjectStopsTheCommandThread) {
    UseSystemManager();
    EXPECT_EQ(qd->SystemManager().ExecuteCommand("SYS_CV_RESET_DIAGNOSTIC_VAR", 1), 0u);
    // The thread outlives the single command, so there is one to stop when the drive object is
    // destroyed.
    EXPECT_TRUE(qd->SystemManager().ThreadRunning());
    qd.reset();  // joins the thread before the cell port goes
}

TEST_F(DriveOperations, EsiEepromUpdate) {
    // The drive updates it itself: the update command's write result.
    ASSERT_TRUE(model().Set("EtcRegEEpromConfiguration", 1));
    // The drive's refusal code comes back unchanged as the result, and no prompt is shown.
    EXPECT_EQ(qd->UpdateEsiEeprom(), static_cast<int>(0x08000000)) << "5400 is no command of this drive";
    EXPECT_EQ(port->Written("SystemManagerCommand"), std::vector<uint32_t>{5400});
    EXPECT_EQ(prompts.Prompts().AskedCount(), 0u);

    // Otherwise, without a bridge, the user is told to do it by hand.
    SetUp();
    prompts.Prompts().PushAnswer(platform::IDOK);
    // On this path the result is the button pressed in the box.
    EXPECT_EQ(qd->UpdateEsiEeprom(), platform::IDOK);
    EXPECT_EQ(LastBox(),
              std::make_pair(std::string("The ESI eeprom of this EtherCAT slave must be updated manually."),
                             std::string("ESI eeprom update")));
    EXPECT_TRUE(port->writes.empty());

    // When the configuration cannot be read there is no way to choose between the two paths, and
    // the read's error 143 is returned.
    port->failing.insert("EtcRegEEpromConfiguration");
    EXPECT_EQ(qd->UpdateEsiEeprom(), 143);
}

// A plain restart clears the mark for reconnecting after a reset, and the restart after a reset
// sets it. Both ask the frame to connect.
TEST(DriveRestart, ClosesAndAsksTheFrameToConnectAgain) {
    platform::RecordingSink frame;
    CQd qd(frame.Handle());
    qd.Identity().reconnectAfterReset = true;
    qd.RestartConnection(true);
    EXPECT_TRUE(qd.Operations().reconnect);
    EXPECT_FALSE(qd.Identity().reconnectAfterReset);
    qd.RestartConnectionAfterReset(true);
    EXPECT_TRUE(qd.Identity().reconnectAfterReset);
    // The requests are posted, so they reach the sink only when the queue is pumped: one for each
    // of the two restarts.
    platform::PumpMessages();
    ASSERT_EQ(frame.Count(), 2u);
    EXPECT_EQ(frame.Messages()[0].msg, 0x40Au);
    EXPECT_FALSE(qd.IsConnected());
}

// The program save lifts the answer time-out of the fieldbus channels as it does the serial one's,
// for the save only.
TEST(DriveOperationsChannelTimeout, TheProgramSaveLiftsEveryChannelsTimeOut) {
    struct Row {
        const char* what;
        int type;
        // Each row casts to its own driver class to read the time-out. The cast is to a reference,
        // so a driver of the wrong kind throws instead of giving a false value.
        std::function<uint32_t(engine::CChannelDriver&)> timeout;
    };
    const Row rows[] = {
        {"fieldbus library", engine::channel_type::kLibrary,
         [](engine::CChannelDriver& d) {
             return dynamic_cast<engine::CLibraryChannelDriver&>(d).TimeoutMs();
         }},
        {"bridge", engine::channel_type::kBridge,
         [](engine::CChannelDriver& d) {
             return dynamic_cast<engine::CBridgeChannelDriver&>(d).TimeoutMs();
         }},
        {"ADS", engine::channel_type::kAds,
         [](engine::CChannelDriver& d) { return dynamic_cast<engine::CAdsChannelDriver&>(d).TimeoutMs(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CQd qd(0);
        engine::CMain& engine = *qd.ConnectionWindow().Engine();
        const int index = engine.AddChannel(row.what, row.type, "");
        ASSERT_GE(index, 0);
        engine.SetCurrentChannel(index);
        engine::CChannelDriver& driver = *engine.Channel(index)->driver;
        // The configured time-out that must be back after the save.
        qd.ConnectionWindow().Record().timeout = 700;
        // Stays 0 if the save command is never written, which fails the comparison with 5000.
        uint32_t during = 0;
        windowtest::SimCellPort save;
        // Reads the time-out at the moment the save command is written, because it is back at 700
        // by the time the call returns.
        save.afterWrite = [&](const std::string& name, uint32_t) {
            if (name == "PE_user_program_ram_eeprom") during = row.timeout(driver);
        };
        qd.ConnectionWindow().SetCellPort(&save);
        EXPECT_EQ(qd.SaveProgramToEeprom(), 0);
        EXPECT_EQ(during, 5000u);
        EXPECT_EQ(row.timeout(driver), 700u);
    }
    // A channel that is not there leaves the engine's code and text.
    CQd qd(0);
    windowtest::SimCellPort port;
    qd.ConnectionWindow().SetCellPort(&port);
    // No channel has this index. The save still returns 0, since its cells go through the port,
    // but the failed attempt to set the time-out remains visible in the engine.
    qd.ConnectionWindow().Engine()->SetCurrentChannel(99);
    EXPECT_EQ(qd.SaveProgramToEeprom(), 0);
    EXPECT_EQ(qd.ConnectionWindow().Engine()->ErrorCode(), -31);
    EXPECT_EQ(qd.ConnectionWindow().Engine()->ErrorText(), "wrong channel");
}

// The system manager and the enable over the serial wire, on the real clock.
TEST(DriveOperationsOverTheWire, SystemCommandsAndEnableOverModbus) {
    // The node guard stays stopped: this test is about the command thread, so it runs alone.
    drivetest::PtyConnection connection("driveoperations", 1000);
    ASSERT_TRUE(connection.connected);
    drivetest::SimulatedDrive& drive = connection.drive;
    std::string error;
    {
        CQd& qd = connection.qd;
        // The commands come from the description of the connected drive, not from a separately
        // loaded document as in the fixture.
        qd.SystemManager().Load(qd.DriveData());
        qd.SystemManager().SetEnabled(true);
        qd.SystemManager().SetChannelKind(connection_kind::kSerial);
        // The description's Modbus error table, as the connect sequence reads it.
        CDriveErrorTable& errors = qd.Description().errorTable;
        errors.descriptions.push_back("Command refused by the drive");
        // The table maps an exception code to an index into the descriptions, so the text is added
        // first and size() - 1 then points to it.
        errors.modbusErrors[4] = errors.descriptions.size() - 1;

        EXPECT_EQ(qd.SystemManager().ExecuteCommand("SYS_CV_EE_SAVE_USER"), 0u);
        // A refusal over Modbus is the channel's exception code, explained by the drive's
        // Modbus error table.
        ASSERT_TRUE(drive.model->ApplySwitch("refuse=SYS_CV_STOP_PLC", &error)) << error;
        std::string text;
        // 143 says only that the channel reported an error. The reason is in the text: exception 4
        // finds the entry added above, and the code is appended in hexadecimal.
        EXPECT_EQ(qd.SystemManager().ExecuteCommand("SYS_CV_STOP_PLC", 0, 0, true, &text), 143u);
        EXPECT_EQ(text, "Command refused by the drive (error=0x4)");

        // The program save raises the serial answer time-out and puts it back.
        auto* serial = dynamic_cast<engine::CSerialChannelDriver*>(
            qd.ConnectionWindow()
                .Engine()
                ->Channel(qd.ConnectionWindow().Engine()->CurrentChannel())
                ->driver.get());
        // The cast gives null if the current channel is not the serial one.
        ASSERT_NE(serial, nullptr);
        EXPECT_EQ(qd.SaveProgramToEeprom(), 0);
        // Checks the value after the save; the raised one in between is not observed here.
        EXPECT_EQ(serial->Rtu().CurrentTimeout(), 1000u);
        // Read from the model itself: the closing 0 has arrived over the wire.
        EXPECT_EQ(drive.model->ReadValue("PE_enabling_key"), 0);

        EXPECT_EQ(qd.EnableDrive(), 0);
        EXPECT_EQ(drive.model->State(), drivesim::cia402::kOperationEnabled);
        // The drive is already in the awaited state, so the wait succeeds.
        EXPECT_EQ(qd.WaitDriveState(kStateOperationEnabled), 0);
        // Where the description gives that refusal its CANopen code too, the drive's own reason
        // for it is told.
        errors.itemErrors[0x08000000] = errors.descriptions.size() - 1;
        ASSERT_TRUE(drive.model->ApplySwitch("no-hw-enable", &error)) << error;
        EXPECT_EQ(qd.SystemManager().ExecuteCommand("SYS_CV_TN_STIMATORE_RL", 1, 0, true, &text), 143u);
        EXPECT_EQ(text, "Command not allowed: the hardware enable input is off");
        // Closed while the connection object, which holds the simulated drive, still exists.
        qd.CloseConnection(true);
    }
}

}  // namespace
