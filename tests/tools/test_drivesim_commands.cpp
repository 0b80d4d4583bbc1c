// System commands, permanent memory, the PLC program and the tuning word of the described
// simulated drive, in simulated time.
#include "tests/tools/DriveSimTestSupport.h"

namespace {

using drivesim::Refusal;
using drivesimtest::ModelTest;

// Numbers written to SystemManagerCommand; the switches accept either such a number or the
// command's SYS_CV name.
constexpr int kResetDiagnostics = 500, kSave = 100, kRestore = 101, kRestart = 200, kStopPlc = 300,
              kInertia = 1001, kManualVelocity = 1010, kMoveEnd = 1100;

// A command starts by writing its number to the command word, which reads back that number while
// it runs and 0 afterwards; the error word then tells how it ended. Time passes only through Wait,
// so a pair such as Wait(299) and Wait(1) pins a duration of 300 ms to the millisecond.
class Commands : public ModelTest {
  protected:
    // Tells whether the drive took the command, not whether it succeeded: a command that is taken
    // can still end with an error later.
    Refusal Start(int value) { return model.WriteValue("SystemManagerCommand", value); }
    int64_t Command() { return Value("SystemManagerCommand"); }
    int64_t Error() { return Value("SystemManagerError"); }
};

TEST_F(Commands, ACommandTakesItsTimeAndOthersFindTheDriveBusy) {
    ASSERT_EQ(Start(kResetDiagnostics), Refusal::None);
    EXPECT_EQ(Command(), kResetDiagnostics);
    EXPECT_EQ(Value("SystemManagerStatus"), 1);
    Wait(299);
    EXPECT_EQ(Command(), kResetDiagnostics);
    // A second command is turned away, not queued: once the first has ended the word reads 0 and
    // the save does not follow.
    EXPECT_EQ(Start(kSave), Refusal::Busy);
    EXPECT_EQ(Value("ModbusError"), 6);
    EXPECT_EQ(Command(), kResetDiagnostics) << "the refused command changed nothing";
    Wait(1);
    EXPECT_EQ(Command(), 0);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(Value("SystemManagerStatus"), 0);

    // An unknown number is refused on the spot, without running for any time, and leaves its
    // reason in both error words.
    EXPECT_EQ(Start(777), Refusal::Refused);  // no such command
    EXPECT_EQ(Error(), 1);
    EXPECT_EQ(Value("ModbusError"), 4);
    EXPECT_EQ(Command(), 0);
}

// Both switches refuse at the start, with error 8 unless a number follows the colon. Forcing
// overrides `refuse` but not `refuse-always`.
TEST_F(Commands, RefusalsAndForcing) {
    struct Case {
        const char* sw;
        uint32_t error;
        bool forcingHelps;
    } cases[] = {
        {"refuse=SYS_CV_STOP_PLC", 8, true},
        {"refuse=300:14", 14, true},
        {"refuse-always=SYS_CV_STOP_PLC:14", 14, false},
        {"refuse-always=SYS_CV_STOP_PLC", 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sw);
        // A new drive for each case, so that no switch carries over. They share the fixture's
        // clock, which has moved on by the later cases; that is harmless as the waits are
        // relative.
        drivesim::SimDriveModel drive{clock};
        ASSERT_TRUE(drive.Load(drivesimtest::DescriptionPath(), &error));
        ASSERT_TRUE(drive.ApplySwitch(c.sw, &error)) << error;
        EXPECT_EQ(drive.WriteValue("SystemManagerCommand", kStopPlc), Refusal::Refused);
        EXPECT_EQ(drive.ReadValue("SystemManagerError"), c.error);
        EXPECT_EQ(drive.ReadValue("SystemManagerCommand"), 0);
        // Other commands are not concerned.
        EXPECT_EQ(drive.WriteValue("SystemManagerCommand", kResetDiagnostics), Refusal::None);
        // The reset has to finish first, or the next start would be answered Busy instead of
        // showing what forcing does.
        clock.Advance(300);
        EXPECT_EQ(drive.WriteValue("SystemManagerEnableForcing", 1), Refusal::None);
        EXPECT_EQ(drive.WriteValue("SystemManagerCommand", kStopPlc),
                  c.forcingHelps ? Refusal::None : Refusal::Refused);
        clock.Advance(300);
        // The PLC status shows whether the stop really ran: 0 after a forced start, still 1 where
        // forcing did not help.
        EXPECT_EQ(drive.ReadValue("vm_StatusRunStop"), c.forcingHelps ? 0 : 1);
        // Forcing counts for one start only.
        EXPECT_EQ(drive.WriteValue("SystemManagerCommand", kStopPlc), Refusal::Refused);
    }
}

TEST_F(Commands, FailHangAndBusySwitches) {
    // Unlike a refusal, this failure comes late: the command is taken, runs its 300 ms and only
    // then reports 51.
    Apply("fail=SYS_CV_RESET_DIAGNOSTIC_VAR:51");
    ASSERT_EQ(Start(kResetDiagnostics), Refusal::None);
    Wait(300);
    EXPECT_EQ(Command(), 0);
    EXPECT_EQ(Error(), 51);

    Apply("hang=500");
    ASSERT_EQ(Start(kResetDiagnostics), Refusal::None);
    Wait(60000);
    EXPECT_EQ(Command(), kResetDiagnostics);
    EXPECT_EQ(Start(kSave), Refusal::Busy);

    // New drives from here on, since the fixture's own is stuck in its hanging command.
    drivesim::SimDriveModel busy{clock};
    ASSERT_TRUE(busy.Load(drivesimtest::DescriptionPath(), &error));
    ASSERT_TRUE(busy.ApplySwitch("busy=SYS_CV_TN_STIMATORE_J", &error)) << error;
    // This command normally ends with error 30 after 2 s without a refresh, so 100 s is far beyond
    // its watchdog.
    clock.Advance(100000);
    EXPECT_EQ(busy.ReadValue("SystemManagerCommand"), kInertia) << "no watchdog ends it";
    EXPECT_EQ(busy.WriteValue("SystemManagerCommand", kSave), Refusal::Busy);

    drivesim::SimDriveModel unknown{clock};
    ASSERT_TRUE(unknown.Load(drivesimtest::DescriptionPath(), &error));
    EXPECT_FALSE(unknown.ApplySwitch("hang=SYS_CV_NOTHING", &error));
    EXPECT_EQ(error, "no system command 'SYS_CV_NOTHING' in the description");
}

// Two limits apply to the inertia estimator: 2 s since the start or the last refresh, and its own
// run of 3 s. The first part lets the watchdog strike, the second refreshes it so that the run can
// finish.
TEST_F(Commands, WatchdogCommandsNeedTheirRefresh) {
    ASSERT_EQ(Start(kInertia), Refusal::None);
    Wait(1999);
    EXPECT_EQ(Command(), kInertia);
    Wait(1);
    EXPECT_EQ(Command(), 0) << "no refresh for 2 s";
    EXPECT_EQ(Error(), 30);

    ASSERT_EQ(Start(kInertia), Refusal::None);
    // Refreshes at 1000 and 2000 ms move the watchdog's limit to 4000 ms, so the end at 3000 ms is
    // the command's own, with error 0.
    for (int i = 0; i < 2; ++i) {
        Wait(1000);
        EXPECT_EQ(model.WriteValue("ResetWatchDogTimeOut", kInertia), Refusal::None);
    }
    EXPECT_EQ(model.WriteValue("ResetWatchDogTimeOut", kSave), Refusal::None);  // not its number
    Wait(999);
    EXPECT_EQ(Command(), kInertia);
    Wait(1);
    EXPECT_EQ(Command(), 0) << "the estimator ends after 3 s";
    EXPECT_EQ(Error(), 0);
}

// A move command frees the command word after 300 ms while its status stays at 1500. That is why
// the end command can be started during the move without being answered Busy.
TEST_F(Commands, MoveCommandsHandOverAtTheirWaitStatus) {
    ASSERT_EQ(Start(kManualVelocity), Refusal::None);
    Wait(299);
    EXPECT_EQ(Value("SystemManagerStatus"), 1);
    Wait(1);
    EXPECT_EQ(Value("SystemManagerStatus"), 1500);
    EXPECT_EQ(Command(), 0);
    ASSERT_EQ(Start(kMoveEnd), Refusal::None) << "the move runs on, commands are taken";
    Wait(300);
    EXPECT_EQ(Value("SystemManagerStatus"), 0);

    // The velocity move waits for its reference until the tuning move is ended.
    ASSERT_EQ(Start(kManualVelocity), Refusal::None);
    Wait(300);
    EXPECT_EQ(Value("SystemManagerStatus"), 1500);
    // Time alone does not end the wait: the status holds for 10 s until the end command is given.
    Wait(10000);
    EXPECT_EQ(Value("SystemManagerStatus"), 1500);
    ASSERT_EQ(Start(kMoveEnd), Refusal::None);
    Wait(300);
    EXPECT_EQ(Value("SystemManagerStatus"), 0);
}

// KP_IQ has a working value, a permanent copy and a factory value of 1200. A restart reloads the
// permanent copy, a save writes it, and a restore puts the factory value in both places.
TEST_F(Commands, PermanentMemoryThroughCommands) {
    ASSERT_EQ(model.WriteValue("KP_IQ", 999), Refusal::None);
    ASSERT_EQ(Start(kRestart), Refusal::None);
    // The restart command itself takes 300 ms; after that the drive is silent for another 2500 ms.
    Wait(300);
    EXPECT_FALSE(model.Answers()) << "restarting";
    Wait(2499);
    EXPECT_FALSE(model.Answers());
    Wait(1);
    EXPECT_TRUE(model.Answers());
    EXPECT_EQ(Value("KP_IQ"), 1200) << "not saved: lost at the restart";
    // The drive comes back in switch on disabled, so enabling it has to begin again with a
    // shutdown command.
    EXPECT_EQ(State(), 1);

    // The restart threw the first 999 away, so it is written again before the save.
    ASSERT_EQ(model.WriteValue("KP_IQ", 999), Refusal::None);
    ASSERT_EQ(Start(kSave), Refusal::None);
    Wait(799);
    EXPECT_EQ(Command(), kSave);
    Wait(1);
    EXPECT_EQ(Command(), 0);
    ASSERT_EQ(Start(kRestart), Refusal::None);
    Wait(2800);
    EXPECT_EQ(Value("KP_IQ"), 999);

    ASSERT_EQ(Start(kRestore), Refusal::None);
    Wait(800);
    // The restore restarts the drive by itself once its 800 ms are over; no restart command is
    // needed.
    EXPECT_FALSE(model.Answers());
    Wait(2500);
    EXPECT_EQ(Value("KP_IQ"), 1200);
    EXPECT_EQ(Command(), 0);
    EXPECT_EQ(Error(), 0);
    // A second restart tells the two copies apart: if only the working value had been restored,
    // 999 would return here.
    ASSERT_EQ(Start(kRestart), Refusal::None);
    Wait(2800);
    EXPECT_EQ(Value("KP_IQ"), 1200) << "the permanent copy was restored too";
}

// The same memory through GestEEprom, where 1 saves and 2 restores. The word reads back its
// command until it is done, and the result stands in EEpromCommandStatus.
TEST_F(Commands, PermanentMemoryThroughItsCommandWord) {
    struct Case {
        const char* sw;
        int saveMs;
        int restartMs;
        int status;
    } cases[] = {
        {nullptr, 800, 2500, 0},
        {"slow-eeprom", 6000, 8000, 0},
        {"fail=GestEEprom:21", 800, 2500, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sw ? c.sw : "plain");
        drivesim::SimDriveModel drive{clock};
        ASSERT_TRUE(drive.Load(drivesimtest::DescriptionPath(), &error));
        if (c.sw) {
            ASSERT_TRUE(drive.ApplySwitch(c.sw, &error)) << error;
        }
        ASSERT_EQ(drive.WriteValue("KP_IQ", 999), Refusal::None);
        ASSERT_EQ(drive.WriteValue("GestEEprom", 1), Refusal::None);
        clock.Advance(c.saveMs - 1);
        EXPECT_EQ(drive.ReadValue("GestEEprom"), 1);
        EXPECT_EQ(drive.WriteValue("GestEEprom", 1), Refusal::Busy);
        clock.Advance(1);
        EXPECT_EQ(drive.ReadValue("GestEEprom"), 0);
        // A failing save takes as long as a good one; only the status differs, 21 instead of 0.
        EXPECT_EQ(drive.ReadValue("EEpromCommandStatus"), c.status);

        // A restore restarts the drive at once; device_type reads again once it is back.
        ASSERT_EQ(drive.WriteValue("KP_IQ", 777), Refusal::None);
        // KP_IQ holds 777 unsaved at this point, so the value read after the restart tells the
        // outcomes apart: 777 if nothing was restored, 999 from the saved copy, 1200 from the
        // factory.
        ASSERT_EQ(drive.WriteValue("GestEEprom", 2), Refusal::None);
        EXPECT_FALSE(drive.ReadValue("device_type").has_value());
        clock.Advance(c.restartMs - 1);
        EXPECT_FALSE(drive.ReadValue("device_type").has_value());
        clock.Advance(1);
        EXPECT_EQ(drive.ReadValue("device_type"), 0x00020192);
        EXPECT_EQ(drive.ReadValue("EEpromCommandStatus"), c.status);
        // The factory value, not the saved 999 (the failing drive never saved it).
        EXPECT_EQ(drive.ReadValue("KP_IQ"), 1200);
        EXPECT_EQ(drive.ReadValue("GestEEprom"), 0);
    }
}

TEST_F(Commands, SystemCommandWordCanBeMissing) {
    // Reads and writes are both answered as if the drive had no such variable, which differs from
    // a refused command.
    Apply("no-system-manager");
    EXPECT_EQ(model.Read("SystemManagerCommand").refusal, Refusal::NoObject);
    EXPECT_EQ(Start(kSave), Refusal::NoObject);
}

// For the PLC word 1 stops and 2 runs, while the status reads 0 stopped and 1 running. The status
// follows 300 ms after the command, so a reader has to wait for it.
TEST_F(Commands, PlcAndTuningWords) {
    EXPECT_EQ(Value("vm_StatusRunStop"), 1);
    ASSERT_EQ(model.WriteValue("vm_CommandRunStop", 1), Refusal::None);
    Wait(299);
    EXPECT_EQ(Value("vm_StatusRunStop"), 1);
    Wait(1);
    EXPECT_EQ(Value("vm_StatusRunStop"), 0);
    ASSERT_EQ(model.WriteValue("vm_CommandRunStop", 2), Refusal::None);
    Wait(300);
    EXPECT_EQ(Value("vm_StatusRunStop"), 1);
    EXPECT_EQ(model.WriteValue("vm_CommandRunStop", 3), Refusal::Range);

    ASSERT_EQ(model.WriteValue("TuningRegulatorCommand", 5), Refusal::None);
    Wait(2999);
    EXPECT_EQ(Value("TuningRegulatorCommand"), 5);
    Wait(1);
    EXPECT_EQ(Value("TuningRegulatorCommand"), 0);
    // `hang` also takes this word's name, though it is no system command; the 5 then stays past
    // the usual 3000 ms.
    Apply("hang=TuningRegulatorCommand");
    ASSERT_EQ(model.WriteValue("TuningRegulatorCommand", 5), Refusal::None);
    Wait(20000);
    EXPECT_EQ(Value("TuningRegulatorCommand"), 5);
}

}  // namespace
