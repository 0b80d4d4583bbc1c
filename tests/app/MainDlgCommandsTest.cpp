// The main dialog's commands against the simulated drive in simulated time: the message table,
// enable and disable reports, resets, starting the PLC program and erasing it on both paths.
#include <map>
#include <memory>
#include <ranges>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/MainDlgCommands.h"
#include "drive/ErrorReport.h"
#include "drive/Qd.h"
#include "foundation/MessageIds.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "tests/drive/DriveObjectTestSupport.h"
#include "tests/drive/SystemManagerTestSupport.h"
#include "tests/support/SimCellPort.h"

using namespace app;
using namespace foundation;

namespace {

// The drive object's cell port onto the simulated drive model, with the cells the program erase
// writes (not in the model), and a drive that restarts: after "RestartFwRq" its "device_type" is
// silent for restartMs of simulated time (negative: for ever).
class SimPort : public windowtest::SimCellPort {
  public:
    // Both added cells start at 1, so a test that later finds 0 in one of them knows the command
    // really wrote it. The two hooks work together: the write hook notes when the restart was
    // asked for, and the read hook fails "device_type" reads from then on until the restart time
    // has passed.
    SimPort(drivesim::SimDriveModel& model, drive::CQd& qd, platform::Clock& clock)
        : SimCellPort(model, &qd), clock_(clock) {
        extra = {{"PE_erase_program_eeprom", 1}, {"RestartFwRq", 1}};
        beforeRead = [this](const std::string& name, uint32_t*) -> std::optional<int> {
            if (name != "device_type" || restartAt_ < 0) return std::nullopt;
            // With restartMs at 3000, a read 2999 ms after the request still fails and one at 3000
            // ms goes through. A negative restartMs skips this exit, so the silence has no end.
            if (restartMs >= 0 && clock_.NowMs() - restartAt_ >= restartMs) return std::nullopt;
            ++silentReads;
            return -123;
        };
        afterWrite = [this](const std::string& name, uint32_t) {
            if (name == "RestartFwRq") restartAt_ = clock_.NowMs();
        };
    }
    int64_t restartMs = 3000;
    int silentReads = 0;

  private:
    platform::Clock& clock_;
    // -1 means that no restart has been asked for. The fixture's clock starts at 1000, so a real
    // request time can't be mistaken for it.
    int64_t restartAt_ = -1;
};

// Takes the dialog's place behind the commands. Its callbacks do nothing but log a name, so a test
// can compare both which callbacks ran and in what order; only the motor family is an input, set
// through the integrated field.
class RecordingSite : public CMainDlgCommandSite {
  public:
    bool IsIntegratedMotorFamily() const override { return integrated; }
    void CloseFrameWindows() override { calls.push_back("close windows"); }
    void RereadProgramIdentity() override { calls.push_back("reread program"); }
    void ClearProgramName() override { calls.push_back("clear program name"); }
    void RunOptionsDialog() override { calls.push_back("options"); }
    void AnalogWrite() override { calls.push_back("analog write"); }
    void UpdateDriveInfo() override { calls.push_back("drive info"); }
    bool integrated = false;
    std::vector<std::string> calls;
};

// Test bodies call TearDown and SetUp again to get a fresh drive between their parts. Whatever is
// not rebuilt there must be cleared in SetUp, as the prompts and the site are; the clock is
// neither and runs on, so tests measure time as a difference.
class MainDlgCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        model = std::make_unique<drivesim::SimDriveModel>(clock);
        std::string error;
        ASSERT_TRUE(model->Load(drivetest::SimDescription(), &error)) << error;
        qd = std::make_unique<drive::CQd>(0);
        qd->SetOperationClock(clock);
        port = std::make_unique<SimPort>(*model, *qd, clock);
        // The drive object gets a plain pointer and does not own the port, which is why TearDown
        // destroys the drive object before the port.
        qd->ConnectionWindow().SetCellPort(port.get());
        qd->ConnectionWindow().Record().channelType = drive::connection_kind::kBridge;
        commands = std::make_unique<CMainDlgCommands>(*qd, site);
        prompts.Prompts().Clear();
        // A question without a pushed answer is answered No. Tests that need a Yes must push it
        // before running the command, and after any SetUp, which clears the prompts.
        prompts.Prompts().SetDefaultAnswer(platform::IDNO);
        site.calls.clear();
        site.integrated = false;
    }
    // Goes from user to used: the commands refer to the drive object, the drive object points at
    // the port, and the port refers to the model.
    void TearDown() override {
        commands.reset();
        qd.reset();
        port.reset();
        model.reset();
    }
    // Takes a switch text such as "state=3" or "refuse-read=NAME". A failing ASSERT leaves only
    // this helper: the test is marked as failed but its body goes on.
    void Apply(const std::string& text) {
        std::string error;
        ASSERT_TRUE(model->ApplySwitch(text, &error)) << error;
        port->Refresh();
    }
    // Puts the drive object on the system-manager path; without this call the erase and PLC tests
    // go by plain cells and a restart. The settings belong to the current drive object, so the
    // call has to be repeated after each SetUp.
    void UseSystemManager() {
        ASSERT_EQ(description.Load(drivetest::SimDescription()), foundation::S_OK);
        qd->SystemManager().Load(description.Root().FindNode("ClientList\\Client\\Data"));
        qd->SystemManager().SetEnabled(true);
        qd->Identity().systemManager = true;
    }
    // Message boxes (text, caption) and drive error reports ("report: text"), in order.
    std::vector<std::pair<std::string, std::string>> Told() {
        // Prompts of other kinds are left out, so an empty result means no box and no report, not
        // that nothing was asked. Questions put as message boxes are in the list too.
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& q : prompts.Prompts().Asked()) {
            if (q.kind == "MessageBox") out.emplace_back(q.text, q.caption);
            if (q.kind == drive::kMessageDetailsPrompt) out.emplace_back("report: " + q.args.at(1), "");
        }
        return out;
    }
    // Searches for a part of the text, not the whole, and leaves the caption out. Starting the
    // text with "report: " limits the match to drive error reports, given the prefix Told puts
    // before them.
    bool WasTold(const std::string& text) {
        for (const auto& [t, c] : Told())
            if (t.find(text) != std::string::npos) return true;
        return false;
    }

    enginetest::PromptScope prompts;
    // Simulated time moves only when something advances it, so waits of several seconds cost the
    // tests no real time.
    platform::FakeClock clock{1000};
    std::unique_ptr<drivesim::SimDriveModel> model;
    foundation::CXmlDocument description;
    std::unique_ptr<drive::CQd> qd;
    std::unique_ptr<SimPort> port;
    RecordingSite site;
    std::unique_ptr<CMainDlgCommands> commands;
};

// The table is pinned from both sides: each listed message must give its action, and the count
// must match, so a message added to the dialog without a row here fails the test.
TEST(MainDlgActionTable, EveryMessageHasItsAction) {
    const std::vector<std::pair<unsigned, MainDlgAction>> cases = {
        {0x428, MainDlgAction::AskSaveModified},
        {0x432, MainDlgAction::StartupChecks},
        {0x434, MainDlgAction::ExportFirmware},
        {0x436, MainDlgAction::XulEnable},
        {0x437, MainDlgAction::DriveEnable},
        {0x43C, MainDlgAction::FirmwareDownload},
        {0x43D, MainDlgAction::ObjectDictionary},
        {0x43F, MainDlgAction::PermanentMemory},
        {0x440, MainDlgAction::Options},
        {0x441, MainDlgAction::Ignore},
        {0x445, MainDlgAction::Reset},
        {0x461, MainDlgAction::UserMotorsManage},
        {0x462, MainDlgAction::UserMotorsImport},
        {0x463, MainDlgAction::UserMotorsExport},
        {0x464, MainDlgAction::UserMotorsDelete},
        {0x465, MainDlgAction::RunStopPlc},
        {0x466, MainDlgAction::ImportParameters},
        {0x467, MainDlgAction::ExportParameters},
        {0x468, MainDlgAction::DownloadParameters},
        {0x469, MainDlgAction::EraseProgram},
        {0x46A, MainDlgAction::CompareParameters},
        {0x46B, MainDlgAction::LoadConfiguration},
        {0x46C, MainDlgAction::SaveConfiguration},
        {0x46D, MainDlgAction::CreateArchive},
        {0x46E, MainDlgAction::InstallArchive},
        {0x46F, MainDlgAction::WorkerText},
        {0x470, MainDlgAction::UpdateCheckText},
        {0x471, MainDlgAction::AnalogWrite},
        {0x472, MainDlgAction::PlainParameterFile},
        {0x478, MainDlgAction::SaveParamFileForHost},
        {0x496, MainDlgAction::UpdateDriveInfo},
    };
    for (const auto& [message, action] : cases)
        EXPECT_EQ(MainDlgActionFor(message), action) << std::hex << message;
    EXPECT_EQ(MainDlgCommandMessages().size(), cases.size());
    // Every command message the frame posts is handled.
    for (unsigned message : kMainDialogMessageIds)
        EXPECT_NE(MainDlgActionFor(message), MainDlgAction::Unknown);
    // Unknown is for numbers outside the table. It differs from Ignore, which 0x441 has as a
    // listed message with an action of its own.
    EXPECT_EQ(MainDlgActionFor(0x400), MainDlgAction::Unknown);
}

// Sends each message of the table with zero parameters, except for the two that carry a text.
// Questions on the way get the fixture's No, so commands that ask first stop there.
TEST_F(MainDlgCommandsTest, EveryHandlerAnswersHandled) {
    ASSERT_TRUE(model->Set("vm_StatusRunStop", 0));
    for (unsigned message : MainDlgCommandMessages()) {
        SCOPED_TRACE(message);
        // Worker texts are freed by the handler.
        const bool ownsText = message == kMainDlgWorkerTextMessage || message == kMainDlgUpdateCheckMessage;
        // These handlers take the parameter as a pointer to a heap string and delete it, so each
        // message needs a new one; a pointer to a local or shared string would be freed wrongly.
        const uintptr_t wParam = ownsText ? reinterpret_cast<uintptr_t>(new std::string("text")) : 0;
        EXPECT_EQ(commands->Handle(message, wParam, 0), 1);
    }
    // A message outside the table is answered with 1 as well, so the return value does not tell
    // whether an action was found.
    EXPECT_EQ(commands->Handle(0x400, 0, 0), 1);
}

TEST_F(MainDlgCommandsTest, PlainMessages) {
    // Parameters written, but not the save request: nothing asked, nothing written.
    commands->Handle(kMainDlgParametersWrittenMessage, 0, 0);
    EXPECT_EQ(prompts.Prompts().AskedCount(), 0u);
    EXPECT_TRUE(port->writes.empty());

    commands->Handle(kMainDlgInstallArchiveMessage, 0, 0);
    EXPECT_EQ(Told().back(), std::make_pair(std::string("Under construction"), std::string()));

    // The second parameter of a worker text carries the box flags: the warning icon given here
    // must come back unchanged in the prompt.
    commands->Handle(kMainDlgWorkerTextMessage, reinterpret_cast<uintptr_t>(new std::string("Done")),
                     platform::MB_ICONWARNING);
    EXPECT_EQ(Told().back(), std::make_pair(std::string("Done"), std::string("Tunova")));
    EXPECT_EQ(prompts.Prompts().Asked().back().flags, platform::MB_ICONWARNING);
    // Here the second parameter is not flags but the outcome: 1 gives the caption for an available
    // update, 0 the one for none, while the text is passed in the first parameter both times.
    commands->Handle(kMainDlgUpdateCheckMessage, reinterpret_cast<uintptr_t>(new std::string("v2")), 1);
    EXPECT_EQ(Told().back().second, "An update is available");
    commands->Handle(kMainDlgUpdateCheckMessage, reinterpret_cast<uintptr_t>(new std::string("v1")), 0);
    EXPECT_EQ(Told().back().second, "No update available");

    commands->Handle(kMainDlgOptionsMessage, 0, 0);
    // The closed connection shows up at the site as "drive info", which is why that name stands
    // between the other two in the expected list.
    commands->Handle(kPageConnectionClosedMessage, 0, 0);
    commands->Handle(kMainDlgAnalogWriteMessage, 0, 0);
    EXPECT_EQ(site.calls, (std::vector<std::string>{"options", "drive info", "analog write"}));
}

// The same result number reads differently in the two directions. Result 4 has a text of its own
// on enable but falls to the numbered "Disable motor error 4" on disable, and result 7, with no
// text in either direction, gets the number in both. Result 0 yields an empty text, which means
// there is nothing to show.
TEST(MainDlgEnableReports, ResultsToMessages) {
    struct Case {
        int result;
        const char* enable;
        bool enableThroughDrive;
        const char* disable;
    } cases[] = {
        {0, "", false, ""},
        {1, "Communication error on motor enable operation", true,
         "Communication error on motor disable operation"},
        {2, "Time out error; operation aborted", false, "Time out error"},
        {3, "Not allowed operation", false, "Not allowed operation"},
        {4, "Activate hardware enable before continuing!", false, "Disable motor error 4"},
        // The drive object has told the user to reset the alarms: no second box.
        {13, "", false, "Disable motor error 13"},
        {7, "Enable motor error 7", false, "Disable motor error 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        const EnableReport enable = EnableResultReport(c.result);
        EXPECT_EQ(enable.text, c.enable);
        EXPECT_EQ(enable.throughDrive, c.enableThroughDrive);
        // The caption matters only where there is a text to show, so results 0 and 13 are not held
        // to one.
        if (!enable.text.empty()) {
            EXPECT_EQ(enable.caption, "Enable motor");
        }
        const EnableReport disable = DisableResultReport(c.result);
        EXPECT_EQ(disable.text, c.disable);
        EXPECT_EQ(disable.throughDrive, c.result == 1);
    }
}

// One message serves both directions, and the drive's present state decides which: the first call
// enables from the switched-on state, the second finds the drive enabled and disables it.
TEST_F(MainDlgCommandsTest, EnableToggleOnTheDrive) {
    // Switched on: enabled, nothing said.
    Apply("state=3");
    commands->Handle(kMainDlgDriveEnableMessage, 0, 0);
    EXPECT_EQ(model->State(), drivesim::cia402::kOperationEnabled);
    EXPECT_TRUE(Told().empty());
    // Enabled: the same message disables.
    commands->Handle(kMainDlgDriveEnableMessage, 0, 0);
    // Only leaving the enabled state is required; which state the drive lands in is left open.
    EXPECT_NE(model->State(), drivesim::cia402::kOperationEnabled);
    // In fault: only the drive object's own word, nothing written.
    TearDown();
    SetUp();
    Apply("state=7");
    port->writes.clear();
    commands->DriveEnableToggle();
    // The whole list is compared, not just its last entry, so a second box captioned "Enable
    // motor" after the drive object's own message would fail here.
    EXPECT_EQ(Told(), (std::vector<std::pair<std::string, std::string>>{
                          {"Reset alarms before continuing!", "Set operation enable"}}));
    EXPECT_TRUE(port->writes.empty());
    // No hardware enable: the user is told.
    TearDown();
    SetUp();
    Apply("no-hw-enable");
    commands->DriveEnableToggle();
    EXPECT_EQ(Told().back(), std::make_pair(std::string("Activate hardware enable before continuing!"),
                                            std::string("Enable motor")));
}

// The regulator's enable and disable decide from its state as the drive holds it when the command
// runs, never the last cycle's: the cached cell says the opposite in every case. A state that can't
// be read, or one that does not take the command, is told and nothing is written.
TEST_F(MainDlgCommandsTest, XulEnableAndDisableByTheStateTheDriveHolds) {
    // A plain variable of the simulated drive holds the regulator's state.
    constexpr const char* kState = "ProfileVelocity";
    // Pointing the state cell at this variable lets each row set the regulator's state with a
    // plain write to the model, which does not pass through the port and so is not among the
    // recorded writes.
    qd->State().statusWordCell = kState;
    struct Case {
        uint32_t state;
        uintptr_t enable;
        std::vector<uint32_t> written;
        // Enabling writes 7 to the Controlword and disabling writes 6. Of the states listed, 40 is
        // the one that takes an enable, and also the one that refuses a disable.
        const char* told;  // null: nothing
    } cases[] = {
        {40, 1, {7}, nullptr},
        {30, 1, {}, "Xul can't be enabled in its present state (state 30): nothing was written."},
        {0, 0, {6}, nullptr},
        {10, 0, {6}, nullptr},
        {20, 0, {6}, nullptr},
        {30, 0, {6}, nullptr},
        {40, 0, {}, "Xul is not enabled (state 40): nothing was written."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + (c.enable ? " enable" : " disable"));
        ASSERT_EQ(model->WriteValue(kState, c.state), drivesim::Refusal::None);
        // For state 30 with disable, the cached 40 would lead to a refusal, while the drive's own
        // 30 lets the 6 through. For state 30 with enable it is the reverse: the cached 40 would
        // let a 7 out, and the fresh read must stop it.
        qd->StateValueCell().SetRead(c.state == 40 ? 20 : 40);
        port->writes.clear();
        prompts.Prompts().Clear();
        EXPECT_EQ(commands->Handle(kMainDlgXulEnableMessage, c.enable, 0), 1);
        // Only Controlword writes are compared, in order, so a write to another cell does not
        // disturb the row.
        std::vector<uint32_t> written;
        for (const auto& [name, value] : port->writes)
            if (name == "Controlword") written.push_back(value);
        EXPECT_EQ(written, c.written);
        if (c.told != nullptr) {
            ASSERT_FALSE(Told().empty());
            EXPECT_EQ(Told().back().first, c.told);
        } else {
            // Rows that expect a write rule out the refusal text only; other messages after the
            // write are not checked.
            EXPECT_FALSE(WasTold("nothing was written")) << "the command went to the drive";
        }
    }
    // The state unreadable: nothing written, the user told.
    Apply(std::string("refuse-read=") + kState);
    port->writes.clear();
    prompts.Prompts().Clear();
    EXPECT_EQ(commands->Handle(kMainDlgXulEnableMessage, 1, 0), 1);
    // Stricter than the rows above: no cell at all may be written, not just the Controlword.
    EXPECT_TRUE(port->writes.empty());
    ASSERT_FALSE(Told().empty());
    EXPECT_EQ(Told().back().first, "The regulator's state could not be read: nothing was written.");
}

// Runs each reset on a fresh drive and checks three things that depend on each other: the success
// box, the closing of the windows and the pause of the cyclic reads. Where the link is restarted
// there is no success box, and the windows are closed before any other call to the site.
TEST_F(MainDlgCommandsTest, ResetsByChannelAndFamily) {
    struct Case {
        unsigned command;
        uint16_t channel;
        bool integrated;
        const char* caption;  // of the success message; null: none
        bool restarted;
    } cases[] = {
        {kCmdHardReset, drive::connection_kind::kBridge, false, "Hard firmware reset", false},
        {kCmdHardReset, drive::connection_kind::kSerial, false, "Hard firmware reset", false},
        // An integrated motor restarts its link on serial Modbus and on the ADS router only; on
        // every other channel the drive comes back by itself.
        {kCmdHardReset, drive::connection_kind::kSerial, true, nullptr, true},
        {kCmdHardReset, drive::connection_kind::kTwinCat, true, nullptr, true},
        {kCmdHardReset, drive::connection_kind::kBox, true, "Hard firmware reset", false},
        {kCmdHardReset, drive::connection_kind::kLibrary, true, "Hard firmware reset", false},
        {kCmdHardReset, drive::connection_kind::kBridge, true, "Hard firmware reset", false},
        {kCmdSoftReset, drive::connection_kind::kSerial, true, "Soft firmware reset", false},
        {kCmdResetToDefaults, drive::connection_kind::kBridge, false, "Reset to defaults", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " on " + std::to_string(c.channel) +
                     (c.integrated ? " integrated" : ""));
        TearDown();
        SetUp();
        // Must come after SetUp, which has just made a new drive object without system-manager
        // commands; the reset would otherwise send nothing, as the last part of this test shows.
        UseSystemManager();
        site.calls.clear();
        site.integrated = c.integrated;
        qd->ConnectionWindow().Record().channelType = c.channel;
        commands->Handle(kMainDlgResetMessage, c.command, 0);
        if (c.caption) {
            EXPECT_EQ(Told().back(), std::make_pair(std::string(kResetDoneText), std::string(c.caption)));
        } else {
            EXPECT_FALSE(WasTold(kResetDoneText));
        }
        // The two sides must agree, so a row without a restart also fails if the windows are
        // closed first. Testing for an empty list comes first because front() needs an element.
        EXPECT_EQ(!site.calls.empty() && site.calls.front() == "close windows", c.restarted);
        // A restarted link starts its reads afresh with the new connection.
        if (!c.restarted) {
            EXPECT_FALSE(qd->CyclicReadsPaused());
        }
    }
    // A refused command: no success message, background reads running again.
    TearDown();
    SetUp();
    UseSystemManager();
    qd->ConnectionWindow().Record().channelType = drive::connection_kind::kSerial;
    Apply("refuse-always=SYS_CV_RESTART_FW_TOTALE");
    // With the restart command refused, the reset must still undo its pause of the cyclic reads,
    // or the panel's values would stop being refreshed.
    commands->Reset(kCmdHardReset);
    EXPECT_FALSE(WasTold(kResetDoneText));
    EXPECT_FALSE(qd->CyclicReadsPaused());
    // Without system-manager commands nothing is sent.
    TearDown();
    SetUp();
    commands->Reset(kCmdSoftReset);
    EXPECT_TRUE(port->writes.empty());
    EXPECT_TRUE(Told().empty());
}

// A status of 1 means that the program runs and 0 that it is stopped. The command reads this first
// and does the opposite, so each part sets up or relies on the status it starts from.
TEST_F(MainDlgCommandsTest, PlcStartPollsUntilRunningOrTimesOut) {
    // By the system manager: the drive runs the program within the polling.
    UseSystemManager();
    ASSERT_TRUE(model->Set("vm_StatusRunStop", 0));
    commands->Handle(kMainDlgRunStopPlcMessage, 0, 0);
    EXPECT_EQ(model->ReadValue("vm_StatusRunStop"), 1);
    EXPECT_FALSE(WasTold("PLC program start error"));

    // By the command cell: this drive ignores a 0, so the start times out after 2 s and says so.
    TearDown();
    SetUp();
    ASSERT_TRUE(model->Set("vm_StatusRunStop", 0));
    const int64_t before = clock.NowMs();
    commands->RunStopPlc();
    const int64_t waited = clock.NowMs() - before;
    // The lower bound shows that the start was not given up early; the upper one leaves 700 ms
    // beyond the 2 s for the last polling step and other waits in the command.
    EXPECT_GE(waited, 2000);
    EXPECT_LT(waited, 2700);
    ASSERT_FALSE(port->writes.empty());
    // The last write is a 0 to the command cell. As the simulated drive does not act on it, the
    // status stays 0 and the polling runs to its limit.
    EXPECT_EQ(port->writes.back(), std::make_pair(std::string("vm_CommandRunStop"), 0u));
    EXPECT_TRUE(WasTold("PLC program start error"));

    // Running: the same command stops it.
    TearDown();
    SetUp();
    // The status is not set here because a freshly loaded model already has the program running.
    commands->RunStopPlc();
    EXPECT_EQ(model->ReadValue("vm_StatusRunStop"), 0);
    // A failed status read is reported and nothing is written.
    TearDown();
    SetUp();
    // Names in this set fail on reads as well as on writes: here it is the status read, in the
    // erase tests a write. Without a known status the command can't choose between start and stop,
    // so it must write nothing.
    port->failing.insert("vm_StatusRunStop");
    commands->RunStopPlc();
    EXPECT_TRUE(port->writes.empty());
    EXPECT_TRUE(WasTold("report: PLC program status read error!"));
    // Offline: nothing at all.
    TearDown();
    SetUp();
    qd->ConnectionWindow().SetOffline(true);
    commands->RunStopPlc();
    EXPECT_TRUE(Told().empty());
}

TEST_F(MainDlgCommandsTest, EraseBySystemManager) {
    UseSystemManager();
    // The erase asks before it does anything, and this Yes lets it through.
    prompts.Prompts().PushAnswer(platform::IDYES);
    commands->Handle(kMainDlgEraseProgramMessage, 0, 0);
    EXPECT_EQ(port->extra["PE_erase_program_eeprom"], 0u);
    // The order is part of the check: the program's identity is read again before its name is
    // cleared.
    EXPECT_EQ(site.calls, (std::vector<std::string>{"reread program", "clear program name"}));
    EXPECT_EQ(Told().back(),
              std::make_pair(std::string("Program successfully removed"), std::string(kEraseCaption)));
    // A refused erase flag write: reported, and never "removed".
    TearDown();
    SetUp();
    UseSystemManager();
    site.calls.clear();
    port->failing.insert("PE_erase_program_eeprom");
    prompts.Prompts().PushAnswer(platform::IDYES);
    commands->EraseProgram();
    EXPECT_TRUE(WasTold("report: PE_erase_program_eeprom write error"));
    EXPECT_FALSE(WasTold("removed"));
    // After a failed erase the program is still in the drive, so its shown name and identity must
    // be left alone.
    EXPECT_TRUE(site.calls.empty());
    // No: nothing sent.
    TearDown();
    SetUp();
    UseSystemManager();
    // No answer is pushed, so the question gets the fixture's No and the command ends before its
    // first write.
    commands->EraseProgram();
    EXPECT_TRUE(port->writes.empty());
}

// Without the system manager the erase goes step by step: stop the program, write the enabling
// key, clear the erase flag, ask for the restart, then poll "device_type" until the drive answers
// again. The port keeps it silent for 3000 ms, longer than the 2 s settling time, so the polling
// has to meet failed reads first.
TEST_F(MainDlgCommandsTest, EraseByRestart) {
    prompts.Prompts().PushAnswer(platform::IDYES);
    commands->EraseProgram();
    EXPECT_EQ(port->extra["PE_erase_program_eeprom"], 0u);
    EXPECT_EQ(port->extra["RestartFwRq"], 0u);
    EXPECT_EQ(model->ReadValue("vm_StatusRunStop"), 0) << "the program was stopped first";
    // At least one failed read proves that the command waited through the restart and did not
    // report success before the drive was back.
    EXPECT_GT(port->silentReads, 0);
    EXPECT_EQ(Told().back(),
              std::make_pair(std::string("Program successfully removed"), std::string(kEraseCaption)));
    EXPECT_EQ(site.calls, (std::vector<std::string>{"reread program", "clear program name"}));
    EXPECT_FALSE(qd->CyclicReadsPaused());
}

TEST_F(MainDlgCommandsTest, EraseByRestartTimesOutAndStillResumes) {
    port->restartMs = -1;
    prompts.Prompts().PushAnswer(platform::IDYES);
    commands->EraseProgram();
    // 2 s settle, then about 9.5 s of polling every 300 ms.
    const auto& asked = prompts.Prompts().Asked();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(Told().back(), std::make_pair(std::string(kEraseTimeoutText), std::string()));
    EXPECT_EQ(asked.back().flags, platform::MB_ICONWARNING);
    // 9500 ms at one read every 300 ms makes about 32 reads, all of them silent; the bounds allow
    // two either way.
    EXPECT_GE(port->silentReads, 30);
    EXPECT_LE(port->silentReads, 34);
    EXPECT_FALSE(WasTold("removed"));
    EXPECT_TRUE(site.calls.empty());
    // The cyclic reads must resume after a timeout too, not only after success.
    EXPECT_FALSE(qd->CyclicReadsPaused());
}

// The expected lists include the failing write itself, since the port records the attempt, and
// must end with it: a step that went on after a failure would add a name.
TEST_F(MainDlgCommandsTest, EraseByRestartStopsAtTheFirstFailedWrite) {
    struct Case {
        const char* failing;
        const char* report;
        std::vector<std::string> written;
    } cases[] = {
        {"PE_enabling_key", "enabling key write error", {"PE_enabling_key"}},
        {"PE_erase_program_eeprom",
         "PE_erase_program_eeprom write error",
         {"PE_enabling_key", "PE_erase_program_eeprom"}},
        {"RestartFwRq",
         "RestartFwRq write error",
         {"PE_enabling_key", "PE_erase_program_eeprom", "RestartFwRq"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        TearDown();
        SetUp();
        // With the program already stopped, no stop command is written, so the enabling key is the
        // first name in each list.
        ASSERT_TRUE(model->Set("vm_StatusRunStop", 0));
        port->failing.insert(c.failing);
        prompts.Prompts().PushAnswer(platform::IDYES);
        commands->EraseProgram();
        EXPECT_EQ(port->WrittenNames(), c.written);
        EXPECT_TRUE(WasTold(std::string("report: ") + c.report));
        EXPECT_FALSE(WasTold("removed"));
        EXPECT_FALSE(qd->CyclicReadsPaused());
    }
    // A program that will not stop, and the user does not force: nothing erased.
    TearDown();
    SetUp();
    port->failing.insert("vm_CommandRunStop");
    // Answers are used in the order pushed: Yes to the erase itself, then No to forcing it once
    // the program has failed to stop.
    prompts.Prompts().PushAnswer(platform::IDYES);
    prompts.Prompts().PushAnswer(platform::IDNO);
    commands->EraseProgram();
    EXPECT_TRUE(WasTold("IEC program doesn't stop"));
    // The cell still holds its starting 1, so the erase flag was never written.
    EXPECT_EQ(port->extra["PE_erase_program_eeprom"], 1u);
    EXPECT_FALSE(qd->CyclicReadsPaused());
}

}  // namespace
