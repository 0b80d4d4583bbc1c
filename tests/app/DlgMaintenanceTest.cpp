// The maintenance dialogs: the permanent memory buttons by device kind and flags and what each
// runs (a failed command is never reported as done), the system information tree and its
// clipboard texts, the safe-state procedure of the PLC in simulated time, the commands against
// the simulated drive, and each window under the display with a picture.
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/gauge.h>
#include <wx/timer.h>

#include "AppTestSupport.h"
#include "app/DlgMaintenance.h"
#include "app/DlgMaintenanceWindows.h"
#include "app/MainDlgCommands.h"
#include "drive/Qd.h"
#include "foundation/CompatChecker.h"
#include "foundation/Identity.h"
#include "foundation/MessageIds.h"
#include "foundation/XmlDocument.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "tests/drive/DriveObjectTestSupport.h"
#include "tests/drive/SystemManagerTestSupport.h"
#include "tests/support/SimCellPort.h"
#include "tools/drivesim/SimDriveModel.h"

using namespace app;

namespace {

// Upper limit for waits on a window, in milliseconds. A wait ends as soon as its condition holds,
// so the full time is spent only when something has failed.
constexpr int kWaitMs = 15000;

// ---- permanent memory: layout -----------------------------------------------------------------

TEST(PermanentMemoryLayoutTest, ButtonsByDeviceKindAndFlags) {
    // One row of the table: the facts put in, and the rows expected from top to bottom.
    // saveEnabled is compared with the layout's saveProgramEnabled.
    struct Case {
        const char* what;
        PermanentMemoryFacts facts;
        std::vector<int> rows;
        bool saveDefaults;
        bool saveEnabled;
    };
    // Fills the facts by position. The flags are all bool, so swapping two of them compiles
    // without complaint; keep the order of the parameters in mind when adding a case.
    auto facts = [](int kind, bool commands, bool own, bool motor, bool program, bool authorized) {
        PermanentMemoryFacts f;
        f.deviceKind = kind;
        f.systemCommands = commands;
        f.ownPagesFamily = own;
        f.motorDeletionAllowed = motor;
        f.programSavable = program;
        f.saveDefaultsAuthorized = authorized;
        return f;
    };
    // The cases pin how the facts combine. Deleting the motor also needs system commands: "program
    // only" allows it but gets no such row. A family with its own pages loses the reload and
    // delete rows yet keeps the program row. Kind 10 gets the same rows whatever the other flags
    // say, and there the authorization decides whether the save button is enabled; the other kinds
    // keep it enabled without one.
    const Case cases[] = {
        {"plain drive", facts(0, false, false, false, false, false), {IDC_PM_CLOSE}, false, true},
        {"system commands",
         facts(0, true, false, false, false, false),
         {IDC_PM_RELOAD_ALL, IDC_PM_RELOAD_LOOPS, IDC_PM_CLOSE},
         false,
         true},
        {"motor deletion",
         facts(0, true, false, true, false, false),
         {IDC_PM_RELOAD_ALL, IDC_PM_RELOAD_LOOPS, IDC_PM_DELETE_MOTOR, IDC_PM_CLOSE},
         false,
         true},
        {"everything",
         facts(2, true, false, true, true, false),
         {IDC_PM_RELOAD_ALL, IDC_PM_RELOAD_LOOPS, IDC_PM_DELETE_MOTOR, IDC_PM_SAVE_PROGRAM, IDC_PM_CLOSE},
         false,
         true},
        {"family with its own pages",
         facts(0, true, true, true, true, false),
         {IDC_PM_SAVE_PROGRAM, IDC_PM_CLOSE},
         false,
         true},
        {"program only",
         facts(0, false, false, true, true, false),
         {IDC_PM_SAVE_PROGRAM, IDC_PM_CLOSE},
         false,
         true},
        {"Xul, authorized",
         facts(10, true, false, true, true, true),
         {IDC_PM_RELOAD_ALL, IDC_PM_SAVE_PROGRAM, IDC_PM_CLOSE},
         true,
         true},
        {"Xul, not authorized",
         facts(10, false, false, false, false, false),
         {IDC_PM_RELOAD_ALL, IDC_PM_SAVE_PROGRAM, IDC_PM_CLOSE},
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PermanentMemoryLayout layout = PermanentMemoryLayoutFor(c.facts);
        EXPECT_EQ(layout.rows, c.rows);
        EXPECT_EQ(layout.saveDefaults, c.saveDefaults);
        EXPECT_EQ(layout.saveProgramEnabled, c.saveEnabled);
        // The button's text depends on saveDefaults and not on whether the button has a row, so it
        // can be checked for cases that do not show it.
        EXPECT_EQ(PermanentMemoryButtonText(IDC_PM_SAVE_PROGRAM, layout),
                  c.saveDefaults ? "Save defaults" : "Save program in permanent memory");
    }
}

// ---- permanent memory: actions ----------------------------------------------------------------

class FakePermanentMemory : public CPermanentMemoryDrive {
  public:
    int SaveParametersToEeprom() override {
        calls.push_back("save parameters");
        return saveResult;
    }
    int RestoreEepromDefaults() override {
        calls.push_back("restore");
        return restoreResult;
    }
    int SaveProgramToEeprom() override {
        calls.push_back("save program");
        return programResult;
    }
    // The command's own name goes into the log, so tests can compare calls with the expected
    // command. A name without an entry in results succeeds with 0, so a test lists just the
    // results it cares about.
    int ExecuteCommand(const std::string& name) override {
        calls.push_back(name);
        const auto found = results.find(name);
        return found == results.end() ? 0 : found->second;
    }
    int saveResult = 0, restoreResult = 0, programResult = 0;
    std::map<std::string, int> results;
    // Everything asked of the fake, in order; a test that runs several cases clears it between
    // them.
    std::vector<std::string> calls;
};

// Runs the button logic without a window. The prompt service is a global pointer to the prompts
// member, so TearDown clears it before that member ends.
class PermanentMemoryActions : public ::testing::Test {
  protected:
    void SetUp() override { platform::SetPromptService(&prompts); }
    void TearDown() override { platform::SetPromptService(nullptr); }
    // Keeps the plain message boxes and leaves out prompts of other kinds. The result holds
    // copies, so clearing the prompts later does not disturb it.
    std::vector<platform::ScriptedPrompts::Question> Boxes() const {
        std::vector<platform::ScriptedPrompts::Question> out;
        for (const auto& q : prompts.Asked())
            if (q.kind == "MessageBox") out.push_back(q);
        return out;
    }
    platform::ScriptedPrompts prompts;
    FakePermanentMemory drive;
};

TEST_F(PermanentMemoryActions, EachButtonRunsItsCommandAndTellsOnlyWhatWasDone) {
    struct Case {
        int button;
        // Becomes the layout's saveDefaults, which turns the save program button into one that
        // saves the current values as defaults.
        bool xul;
        std::string command;
        int commandResult;
        int expected;
        const char* text;  // null: no message box
        const char* caption;
        unsigned icon;
    };
    // Failures take two forms. A failed reload or motor deletion shows no box here and returns the
    // command's code, such as 143, to the caller. A failed saving of defaults shows its own box
    // with a warning icon and returns 0, even though the command gave 20.
    const Case cases[] = {
        {IDC_PM_RELOAD_ALL, false, "SYS_CV_EE_LOAD", 0, 0, "Reload all parameters completed", "Reload all",
         platform::MB_ICONINFORMATION},
        {IDC_PM_RELOAD_ALL, false, "SYS_CV_EE_LOAD", 143, 143, nullptr, nullptr, 0},
        {IDC_PM_RELOAD_LOOPS, false, "SYS_CV_EE_LOAD_INIT_REG", 0, 0, "Reload loops parameters completed",
         "Reload loops", platform::MB_ICONINFORMATION},
        {IDC_PM_RELOAD_LOOPS, false, "SYS_CV_EE_LOAD_INIT_REG", 1000, 1000, nullptr, nullptr, 0},
        {IDC_PM_DELETE_MOTOR, false, "SYS_CV_EE_RESTORE_NO_MOTOR", 0, 0,
         "Delete motor and restore all default parameters completed", "Restore no motor",
         platform::MB_ICONINFORMATION},
        {IDC_PM_DELETE_MOTOR, false, "SYS_CV_EE_RESTORE_NO_MOTOR", 20, 20, nullptr, nullptr, 0},
        {IDC_PM_SAVE_PROGRAM, true, "SYS_CV_EE_SAVE_DEFAULTS", 0, 0,
         "Save current values as default completed", "Save defaults", platform::MB_ICONINFORMATION},
        {IDC_PM_SAVE_PROGRAM, true, "SYS_CV_EE_SAVE_DEFAULTS", 20, 0,
         "Save current values as default failed. ", "Save defaults", platform::MB_ICONEXCLAMATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " -> " + std::to_string(c.commandResult));
        // Prompts and calls from the previous case would otherwise be counted in this one, where
        // exactly one command and at most one box are expected.
        prompts.Clear();
        drive.calls.clear();
        drive.results = {{c.command, c.commandResult}};
        PermanentMemoryLayout layout;
        layout.saveDefaults = c.xul;
        EXPECT_EQ(RunPermanentMemoryButton(c.button, layout, drive), c.expected);
        EXPECT_EQ(drive.calls, std::vector<std::string>{c.command});
        const auto boxes = Boxes();
        if (c.text == nullptr) {
            EXPECT_TRUE(boxes.empty()) << "a failed command is reported by the system manager, never as done";
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.text);
            EXPECT_EQ(boxes[0].caption, c.caption);
            // The flags also carry the choice of buttons; the mask leaves the icon bits for
            // comparison.
            EXPECT_EQ(boxes[0].flags & platform::MB_ICONMASK, c.icon);
        }
    }
}

// These operations go through the drive object's own functions instead of named commands. A failed
// parameter save (7) still returns 0, the lost node code is handed on unchanged so that the caller
// can reconnect, and neither adds a message box.
TEST_F(PermanentMemoryActions, DriveObjectOperationsAndTheirResults) {
    PermanentMemoryLayout layout;
    drive.saveResult = 7;
    EXPECT_EQ(RunPermanentMemoryButton(IDC_PM_SAVE_PARAMETERS, layout, drive), 0)
        << "the drive object told the user";
    drive.restoreResult = kPermanentMemoryNodeLost;
    EXPECT_EQ(RunPermanentMemoryButton(IDC_PM_RESTORE_DEFAULTS, layout, drive), kPermanentMemoryNodeLost);
    EXPECT_TRUE(Boxes().empty());

    // Both outcomes of saving the program return 0, so the text of the box is the only thing that
    // tells success from failure.
    for (int result : {0, 1}) {
        prompts.Clear();
        drive.programResult = result;
        EXPECT_EQ(RunPermanentMemoryButton(IDC_PM_SAVE_PROGRAM, layout, drive), 0);
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, result == 0 ? "Program successfully saved" : "Save program error");
        EXPECT_EQ(boxes[0].caption, "Permanent memory");
    }
    EXPECT_EQ(RunPermanentMemoryButton(IDC_PM_CLOSE, layout, drive), 0);
}

// A system manager that is not running took every command as done without sending it: the reload
// would have been reported complete with nothing reloaded.
TEST_F(PermanentMemoryActions, ReloadWithoutARunningSystemManagerIsNotReportedDone) {
    drive::CQd qd(0);
    // The identity claims a system manager while the manager itself is not enabled. That
    // combination is the point of the test: the command has to come back as not run, with a
    // warning that names it.
    qd.Identity().systemManager = true;
    ASSERT_FALSE(qd.SystemManager().IsEnabled());
    const auto operations = MakePermanentMemoryDrive(qd);
    PermanentMemoryLayout layout;
    EXPECT_EQ(RunPermanentMemoryButton(IDC_PM_RELOAD_ALL, layout, *operations), kCommandNotRun);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.find("completed"), std::string::npos);
    EXPECT_NE(boxes[0].text.find("SYS_CV_EE_LOAD"), std::string::npos);
    EXPECT_EQ(boxes[0].flags & platform::MB_ICONMASK, platform::MB_ICONEXCLAMATION);
}

// ---- against the simulated drive ----------------------------------------------------------------

class MaintenanceOnSimDrive : public ::testing::Test {
  protected:
    // Wires the drive object straight to the simulated model through a cell port, with no socket.
    // The same description is loaded into the model and into the system manager, so both sides
    // agree on the command names and their numbers. The manager is enabled after its commands have
    // been loaded.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(model.Load(drivetest::SimDescription(), &error)) << error;
        qd.SetOperationClock(clock);
        qd.ConnectionWindow().SetCellPort(&cells);
        qd.ConnectionWindow().Record().channelType = drive::connection_kind::kBridge;
        ASSERT_EQ(description.Load(drivetest::SimDescription()), foundation::S_OK);
        qd.SystemManager().Load(description.Root().FindNode("ClientList\\Client\\Data"));
        qd.SystemManager().SetEnabled(true);
        qd.Identity().systemManager = true;
    }
    // Stops the system manager while the cell port and the model behind it still exist.
    void TearDown() override { qd.SystemManager().Stop(); }
    // A name the model cannot read gives -1, so a misspelt variable shows up as a failed
    // comparison.
    int64_t Value(const std::string& name) { return model.ReadValue(name).value_or(-1); }

    enginetest::PromptScope prompts;
    // One fake clock times both the model and the drive object, and moves when a test advances it.
    // The order of these members matters: the model refers to the clock, the cell port to the
    // model and qd to the port, and destruction runs in reverse.
    platform::FakeClock clock{1000};
    drivesim::SimDriveModel model{clock};
    windowtest::SimCellPort cells{model};
    // A member and not a local of SetUp, so the nodes handed to the system manager stay alive as
    // long as qd does.
    foundation::CXmlDocument description;
    drive::CQd qd{0};
};

TEST_F(MaintenanceOnSimDrive, ReloadsRestoreAndSaveDefaultsChangeTheDrive) {
    // Checked first because the motor deletion further down depends on this drive allowing it.
    ASSERT_TRUE(PermanentMemoryFactsFor(qd).motorDeletionAllowed);
    const auto operations = MakePermanentMemoryDrive(qd);
    PermanentMemoryLayout layout;
    // The starting gain, also the value held in permanent memory. Writing kp + 11 changes the
    // working value alone, so reloading the loops must bring kp back.
    const int64_t kp = Value("KP_IQ");
    ASSERT_EQ(model.WriteValue("KP_IQ", kp + 11), drivesim::Refusal::None);
    EXPECT_EQ(RunPermanentMemoryButton(IDC_PM_RELOAD_LOOPS, layout, *operations), 0);
    EXPECT_EQ(Value("KP_IQ"), kp) << "the loop gains come back from permanent memory";

    // Three values tell the memories apart: kp + 5 is saved as the default, kp + 9 then replaces
    // it as the working value, and the restore must give kp + 5. Coming back with kp would mean
    // the save had done nothing, and kp + 9 that the restore had.
    ASSERT_EQ(model.WriteValue("KP_IQ", kp + 5), drivesim::Refusal::None);
    layout.saveDefaults = true;
    EXPECT_EQ(RunPermanentMemoryButton(IDC_PM_SAVE_PROGRAM, layout, *operations), 0);
    ASSERT_EQ(model.WriteValue("KP_IQ", kp + 9), drivesim::Refusal::None);
    layout.saveDefaults = false;
    EXPECT_EQ(RunPermanentMemoryButton(IDC_PM_DELETE_MOTOR, layout, *operations), 0);
    EXPECT_EQ(Value("KP_IQ"), kp + 5) << "the saved defaults are restored";

    std::string error;
    ASSERT_TRUE(model.ApplySwitch("fail=SYS_CV_EE_LOAD", &error)) << error;
    // The successful steps above left "completed" boxes behind, which the loop below would
    // otherwise find.
    prompts.Prompts().Clear();
    EXPECT_EQ(RunPermanentMemoryButton(IDC_PM_RELOAD_ALL, layout, *operations), 20);
    for (const auto& q : prompts.Prompts().Asked())
        EXPECT_EQ(q.text.find("completed"), std::string::npos) << q.text;
}

TEST_F(MaintenanceOnSimDrive, SafeStateIsReachedStepByStepOrAborted) {
    // The arguments are the command, the caption and three flags. The "0" means the procedure
    // waits for Start instead of beginning by itself.
    const SafePlcRequest request =
        SafePlcRequestFromArgs({"SYS_CV_RSSP_STOP_PLC", "Stop the PLC program", "0", "1", "1"});
    const auto commands = MakeSafePlcCommands(qd);
    // Longer than one step of the procedure, so the first answer is "still running". That is why
    // Start leaves the state at Running with the progress at 1.
    model.Timing().safeStateMs = 2500;
    {
        ASSERT_TRUE(model.Set("vm_StatusRunStop", 1));
        CSafePlcProcedure procedure(request, *commands, clock);
        procedure.Start();
        ASSERT_EQ(procedure.GetState(), CSafePlcProcedure::State::Running) << procedure.ErrorText();
        EXPECT_EQ(procedure.Progress(), 1);
        // Each round moves the clock by one step and polls once. The limit of ten keeps a
        // procedure that does not end from looping forever; the state check after the loop then
        // fails.
        for (int i = 0; i < 10 && procedure.GetState() == CSafePlcProcedure::State::Running; ++i) {
            clock.Advance(kSafePlcStepMs);
            procedure.Poll();
        }
        EXPECT_EQ(procedure.GetState(), CSafePlcProcedure::State::Ended) << procedure.ErrorText();
        EXPECT_EQ(procedure.Result(), kSafePlcReached);
        EXPECT_GE(procedure.Steps(), 3);
    }
    {
        // Moves the clock well past the 2500 ms before the program is set running again for the
        // abort.
        clock.Advance(5000);
        ASSERT_EQ(Value("vm_StatusRunStop"), 0) << "the safe state stopped the program";
        ASSERT_TRUE(model.Set("vm_StatusRunStop", 1));
        // Forgets the writes of the first procedure, so the last one found below belongs to this
        // run.
        cells.writes.clear();
        CSafePlcProcedure procedure(request, *commands, clock);
        procedure.Start();
        ASSERT_EQ(procedure.GetState(), CSafePlcProcedure::State::Running) << procedure.ErrorText();
        procedure.Abort();
        EXPECT_EQ(procedure.Result(), kSafePlcAborted);
        // Looks the abort command up by name in the loaded description instead of fixing its
        // number here. The check against 0 makes sure that the name was found, so the comparison
        // with the last write means something.
        const uint32_t abortValue = qd.SystemManager().LookupCommand(kAbortSafeStateCommand);
        ASSERT_NE(abortValue, 0u);
        EXPECT_EQ(cells.Written("SystemManagerCommand").back(), abortValue);
    }
}

// ---- system information -----------------------------------------------------------------------

const char* const kComponents =
    "<Components>"
    "<Component code=\"12\"><Version major=\"1\" minor=\"0\" patch=\"0\"/></Component>"
    "<Component code=\"300\"><Version major=\"2\" minor=\"1\" patch=\"0\"/>"
    "<Components><Component code=\"301\"><Version major=\"1\" minor=\"4\" "
    "patch=\"2\"/></Component></Components>"
    "</Component>"
    "</Components>";

// Returns void because the ASSERT macros need it. A failed assertion leaves this helper but not
// the calling test. The document ends with this function, so the tests rely on the checker keeping
// none of its nodes.
void LoadChecker(foundation::CCompatChecker& checker, uint32_t serial) {
    foundation::CXmlDocument document;
    ASSERT_EQ(document.LoadXml(kComponents), foundation::S_OK);
    checker.LoadComponents(&document.Root());
    checker.SetSerialNumber(serial);
}

// Builds the expected text with the same identity class, so the tests pin which component appears
// where and leave the wording to that class. Full(301, 1, 4, 2) is the nested component of
// kComponents.
std::string Full(int code, int major, int minor, int patch) {
    foundation::CIdentity identity;
    identity.code = code;
    identity.version.Set(major, minor, patch, foundation::kPrereleaseNone, 0);
    return identity.GetFullText(false);
}

TEST(SysInfoContentTest, TreeOfTheCheckerWithSerialNumber) {
    foundation::CCompatChecker checker;
    LoadChecker(checker, 4711);
    const SysInfoContent content = BuildSysInfoContent(checker, "Drive A - 2.3.1");
    EXPECT_TRUE(content.hasSerial);
    // Three components come out of two top-level ones: a parent is followed directly by its
    // children, so 301 stands after 300 at depth 1.
    ASSERT_EQ(content.components.size(), 3u);
    EXPECT_EQ(content.components[0].depth, 0);
    EXPECT_EQ(content.components[1].depth, 0);
    EXPECT_EQ(content.components[2].depth, 1);
    EXPECT_EQ(content.components[2].text, Full(301, 1, 4, 2));
    EXPECT_TRUE(content.incompatibles.empty());

    const std::string text = SysInfoText(content);
    // The title and the serial number come first, then one line per component with three spaces
    // for each depth. Lines are separated by CR LF and the last one has none after it.
    EXPECT_EQ(text, "Drive A - 2.3.1\r\nSerial number 4711\r\n" + content.components[0].text + "\r\n" +
                        content.components[1].text + "\r\n   " + Full(301, 1, 4, 2));

    // A serial number of 0 counts as none, and the whole line is left out instead of showing a
    // zero.
    checker.SetSerialNumber(0);
    EXPECT_EQ(SysInfoText(BuildSysInfoContent(checker, "X")).find("Serial number"), std::string::npos);
}

TEST(SysInfoContentTest, TextAndXmlWithIncompatibleAndMissingParts) {
    foundation::CCompatChecker checker;
    LoadChecker(checker, 99);
    // The quotes in the name test the escaping: they must survive being written as an XML
    // attribute and parsed back.
    SysInfoContent content = BuildSysInfoContent(checker, "Sys \"1\"");
    // Put in by hand, because the components loaded above produce no incompatible or missing
    // parts.
    content.incompatibles.push_back({"Firmware 1234 v. 1.0.0", 0, nullptr});
    content.missing.push_back({"Component 77 v. 3.0.0", 0, nullptr});
    const std::string text = SysInfoText(content);
    // A section is its heading, an empty line and its entries. The next heading follows the last
    // entry directly.
    EXPECT_NE(
        text.find("\r\nIncompatibles\r\n\r\nFirmware 1234 v. 1.0.0\r\nMissing\r\n\r\nComponent 77 v. 3.0.0"),
        std::string::npos)
        << text;

    // The XML is parsed again and checked by structure, so its layout and attribute order may
    // change without breaking the test.
    const std::string xml = SysInfoXml(content);
    foundation::CXmlDocument parsed;
    ASSERT_EQ(parsed.LoadXml(xml), foundation::S_OK) << xml;
    const foundation::CXmlNode& system = parsed.Root();
    EXPECT_EQ(system.Name(), "System");
    EXPECT_EQ(system.GetAttribute("name"), "Sys \"1\"");
    EXPECT_EQ(system.GetAttribute("serialnumber"), "99");
    EXPECT_EQ(system.GetChildCount("Component"), 2) << "nested components come with their parent";
    // Walks to component 300, then to the list inside it that holds exactly one component. The
    // pointer stays null if any of these levels is absent, which the assertion after the loops
    // reports together with the XML.
    const foundation::CXmlNode* nested = nullptr;
    for (const foundation::CXmlNode* top : system.Children())
        if (top->GetAttribute("code") == "300")
            for (const foundation::CXmlNode* list : top->Children())
                if (list->Name() == "Components" && list->GetChildCount("Component") == 1)
                    nested = list->Children().front();
    ASSERT_NE(nested, nullptr) << xml;
    EXPECT_EQ(nested->GetAttribute("code"), "301");
    ASSERT_NE(system.FindNode("Incompatibles\\Component"), nullptr);
    EXPECT_EQ(system.FindNode("Incompatibles\\Component")->Value(), "Firmware 1234 v. 1.0.0");
    ASSERT_NE(system.FindNode("Missing\\Component"), nullptr);

    // Without a serial number or problem parts, the attribute and the sections must be absent
    // altogether, not present but empty.
    content.hasSerial = false;
    content.incompatibles.clear();
    content.missing.clear();
    foundation::CXmlDocument plain;
    ASSERT_EQ(plain.LoadXml(SysInfoXml(content)), foundation::S_OK);
    EXPECT_EQ(plain.Root().FindAttribute("serialnumber"), nullptr);
    EXPECT_EQ(plain.Root().FindNode("Incompatibles"), nullptr);
    EXPECT_EQ(plain.Root().FindNode("Missing"), nullptr);
}

// ---- safe state of the PLC ----------------------------------------------------------------------

class ScriptedSafePlc : public CSafePlcCommands {
  public:
    // Plays the PLC's side of the procedure. 0 means the safe state is reached, 14 that it is
    // still on its way, and other values are refusals with an error text. The abort command is
    // logged and succeeds without using up a scripted result, so scripts describe the steps alone.
    int StartCommand(const std::string& name, int timeoutMs, std::string& errorText) override {
        started.push_back(name);
        EXPECT_EQ(timeoutMs, kSafePlcStepMs);
        if (name == kAbortSafeStateCommand) return 0;
        int result = fallback;
        if (!results.empty()) {
            result = results.front();
            results.pop_front();
        }
        if (result != 0 && result != 14) errorText = "The PLC refused: " + std::to_string(result);
        return result;
    }
    std::deque<int> results;
    // Answers once the script is used up: an empty script is a PLC that goes on working towards
    // the safe state without end.
    int fallback = 14;
    std::vector<std::string> started;
};

// Leaves forcingAllowed at its default; the test of the button labels sets it itself.
SafePlcRequest Request(bool canReach = true, bool reachFirst = true, bool atOnce = false) {
    SafePlcRequest r;
    r.safeStateCommand = "SYS_CV_RSSP_STOP_PLC";
    r.caption = "Stop the PLC program";
    r.canReachSafe = canReach;
    r.reachSafeFirst = reachFirst;
    r.startAtOnce = atOnce;
    return r;
}

TEST(SafePlcProcedureTest, StepResultsDecideTheEnd) {
    struct Case {
        std::deque<int> results;
        CSafePlcProcedure::State state;
        int result;
        int steps;
        int progress;
    };
    // The progress counts the "still running" answers and the steps count the commands. For {14,
    // 14, 0} two answers raise the progress to 2 and the third command ends the procedure, giving
    // 3 steps. A refusal ends it as well, but leaves the result at 0 and keeps the error text.
    const Case cases[] = {
        {{0}, CSafePlcProcedure::State::Ended, kSafePlcReached, 1, 0},
        {{14, 14, 0}, CSafePlcProcedure::State::Ended, kSafePlcReached, 3, 2},
        {{14, 99}, CSafePlcProcedure::State::Failed, 0, 2, 1},
        {{-2}, CSafePlcProcedure::State::Failed, 0, 1, 0},
    };
    for (const Case& c : cases) {
        platform::FakeClock clock(500);
        ScriptedSafePlc commands;
        commands.results = c.results;
        CSafePlcProcedure procedure(Request(), commands, clock);
        // The click runs the first step at once, without waiting for the clock. That is how {0}
        // finishes with one step.
        procedure.Click(IDC_SAFE_REACH);
        EXPECT_TRUE(procedure.ProgressShown());
        // Of the three polls in a round, the first two come too early, the second by one
        // millisecond, and just the third is due. Ten rounds outlast the longest script, so a step
        // taken after the end would show as a surplus in the count.
        for (int i = 0; i < 10; ++i) {
            procedure.Poll();  // not due yet: nothing happens
            clock.Advance(kSafePlcStepMs - 1);
            procedure.Poll();
            clock.Advance(1);
            procedure.Poll();
        }
        EXPECT_EQ(procedure.GetState(), c.state);
        EXPECT_EQ(procedure.Result(), c.result);
        EXPECT_EQ(procedure.Steps(), c.steps);
        EXPECT_EQ(procedure.Progress(), c.progress);
        EXPECT_FALSE(procedure.TimerRunning());
        if (c.state == CSafePlcProcedure::State::Failed) {
            EXPECT_NE(procedure.ErrorText().find("refused"), std::string::npos);
        }
    }
}

TEST(SafePlcProcedureTest, ProgressWrapsAfterForty) {
    platform::FakeClock clock;
    ScriptedSafePlc commands;
    CSafePlcProcedure procedure(Request(), commands, clock);
    procedure.Start();
    EXPECT_EQ(procedure.StaticText(), "The PLC is reaching a safe condition...");
    // Start has already run the first step, so the list begins with 1. Forty polls follow, which
    // makes 41 steps, and seen[i] is the progress after step i + 1.
    std::vector<int> seen{procedure.Progress()};
    for (int i = 1; i < 41; ++i) {
        clock.Advance(kSafePlcStepMs);
        procedure.Poll();
        seen.push_back(procedure.Progress());
    }
    EXPECT_EQ(procedure.Steps(), 41);
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[39], 40);
    EXPECT_EQ(seen[40], 0) << "the 41st 'still running' wraps the bar";
    EXPECT_TRUE(procedure.TimerRunning());
}

// Covers an abort in three situations: before the first step, while steps are running, and after a
// refusal. The result is "aborted" in each, but the abort command goes to the PLC only in the
// second, where something is still running there.
TEST(SafePlcProcedureTest, AbortBeforeAndAfterTheStart) {
    platform::FakeClock clock;
    {
        ScriptedSafePlc commands;
        CSafePlcProcedure procedure(Request(), commands, clock);
        procedure.Abort();
        EXPECT_EQ(procedure.Result(), kSafePlcAborted);
        EXPECT_TRUE(commands.started.empty()) << "nothing was started, nothing is aborted";
    }
    {
        ScriptedSafePlc commands;
        CSafePlcProcedure procedure(Request(), commands, clock);
        procedure.Start();
        procedure.Abort();
        EXPECT_EQ(procedure.Result(), kSafePlcAborted);
        EXPECT_EQ(commands.started,
                  (std::vector<std::string>{"SYS_CV_RSSP_STOP_PLC", kAbortSafeStateCommand}));
        // Five steps' worth of time passes, so a timer left running would send another command on
        // the next poll.
        clock.Advance(5 * kSafePlcStepMs);
        procedure.Poll();
        EXPECT_EQ(commands.started.size(), 2u) << "no step after the end";
    }
    {
        ScriptedSafePlc commands;
        commands.results = {99};
        CSafePlcProcedure procedure(Request(), commands, clock);
        procedure.Start();
        ASSERT_EQ(procedure.GetState(), CSafePlcProcedure::State::Failed);
        procedure.Abort();
        EXPECT_EQ(commands.started.size(), 1u) << "the steps had stopped: no abort command";
        // Aborting after the failure still replaces the result of 0, so the caller can tell that
        // the user gave up.
        EXPECT_EQ(procedure.Result(), kSafePlcAborted);
    }
}

TEST(SafePlcProcedureTest, ButtonLabelsByFlags) {
    struct Case {
        bool canReach, reachFirst, forcing;
        const char* reachText;
        bool reachShown;
        const char* forceText;
        bool forceShown;
        const char* staticText;
    };
    // reachFirst false swaps the two captions between the buttons, and visibility follows the
    // caption, not the position. "Reach" shows when the PLC can reach a safe state and "Force"
    // when forcing is allowed. In the fourth case the first button therefore reads "Force" and
    // shows, while the second reads "Reach" and is hidden.
    const Case cases[] = {
        {true, true, true, kReachSafeText, true, kForceText, true,
         "The PLC needs to reach a safe condition."},
        {false, true, true, kReachSafeText, false, kForceText, true,
         "The PLC can not reach a safe condition."},
        {true, false, true, kForceText, true, kReachSafeText, true,
         "The PLC needs to reach a safe condition."},
        {false, false, true, kForceText, true, kReachSafeText, false,
         "The PLC can not reach a safe condition."},
        {true, true, false, kReachSafeText, true, kForceText, false,
         "The PLC needs to reach a safe condition."},
    };
    platform::FakeClock clock;
    for (const Case& c : cases) {
        ScriptedSafePlc commands;
        SafePlcRequest request = Request(c.canReach, c.reachFirst);
        request.forcingAllowed = c.forcing;
        CSafePlcProcedure procedure(request, commands, clock);
        const auto b = procedure.Labels();
        EXPECT_EQ(b.reachText, c.reachText);
        EXPECT_EQ(b.reachShown, c.reachShown);
        EXPECT_EQ(b.forceText, c.forceText);
        EXPECT_EQ(b.forceShown, c.forceShown);
        EXPECT_EQ(b.staticText, c.staticText);
    }
    // The button labelled "Force..." forces, wherever it sits.
    ScriptedSafePlc commands;
    // With reachFirst false, the button with the reach id carries the force caption. Clicking it
    // must end as forced without sending a command, so the click has to follow the caption and not
    // the id.
    CSafePlcProcedure procedure(Request(true, false), commands, clock);
    procedure.Click(IDC_SAFE_REACH);
    EXPECT_EQ(procedure.Result(), kSafePlcForced);
    EXPECT_TRUE(commands.started.empty());
}

TEST(SafePlcProcedureTest, RequestFromTheSystemManagersQuestion) {
    struct Case {
        std::vector<std::string> args;
        bool atOnce, reachFirst, canReach;
    };
    // The last case has no arguments after the command. The defaults are then to wait for a click,
    // to offer reaching first, and to treat the safe state as out of reach.
    const Case cases[] = {
        {{"SYS_CV_RSSP_STOP_PLC", "Stop", "0", "1", "1"}, false, true, true},
        {{"SYS_CV_RSSP_STOP_PLC", "Stop", "1", "1", "1"}, true, true, true},
        {{"SYS_CV_RSSP_STOP_PLC", "Stop", "0", "0", "0"}, false, false, false},
        {{"SYS_CV_RSSP_STOP_PLC"}, false, true, false},
    };
    for (const Case& c : cases) {
        const SafePlcRequest r = SafePlcRequestFromArgs(c.args);
        EXPECT_EQ(r.safeStateCommand, "SYS_CV_RSSP_STOP_PLC");
        EXPECT_EQ(r.startAtOnce, c.atOnce);
        EXPECT_EQ(r.reachSafeFirst, c.reachFirst);
        EXPECT_EQ(r.canReachSafe, c.canReach);
        // Holds for the last case too, where no caption was given, so the request has to supply
        // one itself.
        EXPECT_FALSE(r.caption.empty());
    }
}

// ---- the windows --------------------------------------------------------------------------------

class MaintenanceWindows : public MainDlgFixture {};

TEST_F(MaintenanceWindows, PermanentMemoryOfAXulDriveRunsReloadAll) {
    PermanentMemoryFacts facts;
    facts.deviceKind = kDeviceKindXul;
    auto fake = std::make_unique<FakePermanentMemory>();
    // Makes the reload fail, which is expected to close the dialog with this code and without a
    // message box from the dialog.
    fake->results["SYS_CV_EE_LOAD"] = 143;
    // The dialog takes ownership of the fake. This pointer is for reading its calls afterwards,
    // and stays valid because the dialog lives until the end of the test.
    FakePermanentMemory* drive = fake.get();
    CdlgPermanentMemory dialog(facts, std::move(fake));
    std::vector<int> tops;
    bool saveEnabled = true;
    std::string saveText;
    // The callback runs while the dialog is open. What it sees is copied into the locals above and
    // compared after the dialog has ended.
    const int result = RunModal(dialog, "permanent_memory_xul.png", [&] {
        // Collects the vertical positions in the expected order. A hidden button gives -1, so one
        // hidden after the first breaks the rising order checked below.
        for (int id : {IDC_PM_SAVE_PARAMETERS, IDC_PM_RESTORE_DEFAULTS, IDC_PM_RELOAD_ALL,
                       IDC_PM_SAVE_PROGRAM, IDC_PM_CLOSE})
            tops.push_back(dialog.IsItemShown(id) ? dialog.Item(id)->GetPosition().y : -1);
        EXPECT_FALSE(dialog.IsItemShown(IDC_PM_RELOAD_LOOPS));
        EXPECT_FALSE(dialog.IsItemShown(IDC_PM_DELETE_MOTOR));
        saveEnabled = dialog.IsItemEnabled(IDC_PM_SAVE_PROGRAM);
        saveText = dialog.GetItemText(IDC_PM_SAVE_PROGRAM);
        const wxRect close = dialog.Item(IDC_PM_CLOSE)->GetRect();
        EXPECT_LE(close.GetBottom(), dialog.Wx()->GetClientSize().GetHeight());
        // Together with the check above, this puts the lower edge of Close within the last 20
        // pixels of the client area: the window is fitted to the rows it shows.
        EXPECT_GE(close.GetBottom() + 20, dialog.Wx()->GetClientSize().GetHeight())
            << "Close is the last row";
        dialog.ClickItem(IDC_PM_RELOAD_ALL);
    });
    EXPECT_EQ(result, 143) << "a failed reload ends the dialog with its code";
    EXPECT_EQ(drive->calls, std::vector<std::string>{"SYS_CV_EE_LOAD"});
    ASSERT_EQ(tops.size(), 5u);
    for (size_t i = 1; i < tops.size(); ++i) EXPECT_GT(tops[i], tops[i - 1]) << "row " << i;
    EXPECT_FALSE(saveEnabled) << "saving defaults needs the authorization";
    EXPECT_EQ(saveText, "Save defaults");
    EXPECT_TRUE(prompts.Asked().empty());
}

TEST_F(MaintenanceWindows, PermanentMemoryOfAPlainDriveCloses) {
    // Built from the drive object instead of prepared facts, so the dialog works out its layout
    // itself. The fixture's drive gives no reload row.
    CdlgPermanentMemory dialog(qd);
    bool reloadShown = true;
    const int result = RunModal(dialog, "permanent_memory.png", [&] {
        reloadShown = dialog.IsItemShown(IDC_PM_RELOAD_ALL);
        dialog.ClickItem(IDC_PM_CLOSE);
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(reloadShown);
    EXPECT_EQ(dialog.HelpTopic(), "Tunova.chm::/ID_SECT_PermanentMemoryWindow.html");
}

TEST_F(MaintenanceWindows, SystemInformationLoadsFillsAndCopies) {
    foundation::CCompatChecker checker;
    LoadChecker(checker, 4711);
    // The checker must not have been read yet, or the test would not show that the dialog does the
    // reading itself.
    ASSERT_NE(checker.GetState(), foundation::CCompatChecker::kStateRefreshed);
    CDlgSysInfo dialog(checker, "Drive A - 2.3.1");
    std::vector<std::string> lines;
    bool copied = false, loaded = false, shot = false;
    // Polled from a timer of the dialog's own loop: the deferred read runs its busy window there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // Ticks can arrive before the window has been created or become visible.
        if (dialog.Wx() == nullptr || !dialog.Wx()->IsShownOnScreen()) return;
        if (!shot) {
            shot = true;
            EXPECT_TRUE(
                platform::ui::SaveWindowPicture(dialog.Wx(), AppArtifacts() / "system_information.png"));
        }
        const auto now = dialog.TreeLines();
        // The second line holds a placeholder while the read is pending, so a tree counts as
        // filled once that line exists and says something else.
        loaded = now.size() > 1 && now[1] != "   Loading...";
        // After the deadline the callback carries on unfilled. It closes the dialog, and the test
        // fails on the loaded flag instead of hanging in DoModal.
        if (!loaded && std::chrono::steady_clock::now() < deadline) return;
        // Stopped before the remaining work, so no further tick runs this block a second time.
        timer.Stop();
        EXPECT_TRUE(
            platform::ui::SaveWindowPicture(dialog.Wx(), AppArtifacts() / "system_information_filled.png"));
        lines = now;
        dialog.Wx()->SetSize(dialog.Wx()->GetSize() + wxSize(120, 80));
        copied = dialog.Copy();
        dialog.ClickItem(platform::IDOK);
    });
    timer.Start(50);
    const int result = dialog.DoModal(frame);
    // Covers a dialog that ended some other way: the callback refers to locals of this test and
    // must not run any more.
    timer.Stop();
    EXPECT_TRUE(loaded);
    EXPECT_EQ(result, platform::IDOK);
    EXPECT_TRUE(copied);
    // The title, the serial number and three components. The tree counts the title as a level, so
    // component 301 is indented by six spaces here but by three in the copied text.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Drive A - 2.3.1");
    EXPECT_EQ(lines[1], "   Serial number 4711");
    EXPECT_EQ(lines[4], "      " + Full(301, 1, 4, 2));
    EXPECT_EQ(checker.GetState(), foundation::CCompatChecker::kStateRefreshed);
    // 15 characters of title, 2 of line end and 18 of serial number make the 35 compared.
    EXPECT_EQ(SysInfoText(dialog.Content()).substr(0, 35), "Drive A - 2.3.1\r\nSerial number 4711");
}

TEST_F(MaintenanceWindows, SafeStateDialogRunsToTheSafeState) {
    platform::FakeClock clock;
    ScriptedSafePlc commands;
    // The click uses up the first answer, and the two clock steps below take the other two.
    commands.results = {14, 14, 0};
    CDlgSysSafePlc dialog(Request(), commands, clock);
    bool progressShown = false, reachShown = true;
    std::string text;
    const int result = RunModal(dialog, "safe_plc.png", [&] {
        dialog.ClickItem(IDC_SAFE_REACH);
        platform::ui::ProcessPending();
        progressShown = dialog.IsItemShown(IDC_SAFE_PROGRESS);
        reachShown = dialog.IsItemShown(IDC_SAFE_REACH);
        text = dialog.GetItemText(IDC_SAFE_TEXT);
        EXPECT_TRUE(platform::ui::SaveWindowPicture(dialog.Wx(), AppArtifacts() / "safe_plc_running.png"));
        // The timer steps once a second of the clock.
        for (int step = 2; step <= 3; ++step) {
            // The procedure runs on the fake clock, while the dialog's own timer does the polling
            // in real time. The clock is moved by one step and events are pumped until that step
            // has been taken; moving it twice at once could merge two steps into one.
            clock.Advance(kSafePlcStepMs);
            platform::ui::RunUntil([&] { return dialog.Procedure().Steps() >= step; }, kWaitMs);
        }
    });
    EXPECT_EQ(result, kSafePlcReached);
    EXPECT_TRUE(progressShown);
    EXPECT_FALSE(reachShown) << "the progress bar takes the button's place";
    EXPECT_EQ(text, "The PLC is reaching a safe condition...");
    EXPECT_EQ(commands.started.size(), 3u);
}

TEST_F(MaintenanceWindows, SafeStateDialogShowsTheErrorThenAborts) {
    platform::FakeClock clock;
    ScriptedSafePlc commands;
    // The very first step is refused, so the error appears directly after the click.
    commands.results = {99};
    CDlgSysSafePlc dialog(Request(), commands, clock);
    bool errorShown = false;
    int heightBefore = 0, heightAfter = 0;
    std::string error;
    const int result = RunModal(dialog, "safe_plc_idle.png", [&] {
        heightBefore = dialog.Wx()->GetClientSize().GetHeight();
        dialog.ClickItem(IDC_SAFE_REACH);
        platform::ui::ProcessPending();
        errorShown = dialog.IsItemShown(IDC_SAFE_ERROR);
        error = dialog.GetItemText(IDC_SAFE_ERROR);
        heightAfter = dialog.Wx()->GetClientSize().GetHeight();
        EXPECT_TRUE(platform::ui::SaveWindowPicture(dialog.Wx(), AppArtifacts() / "safe_plc_error.png"));
        // Cancel acts as the abort. The refusal had already stopped the steps, so the list of
        // started commands stays at one.
        dialog.ClickItem(platform::IDCANCEL);
    });
    EXPECT_EQ(result, kSafePlcAborted);
    EXPECT_TRUE(errorShown);
    EXPECT_EQ(error, "The PLC refused: 99");
    // The dialog grows to make room for the error text.
    EXPECT_GT(heightAfter, heightBefore);
    EXPECT_EQ(commands.started.size(), 1u);
}

TEST_F(MaintenanceWindows, SafeStateDialogStartsAtOnceWhenAsked) {
    platform::FakeClock clock;
    ScriptedSafePlc commands;
    commands.results = {0};
    CDlgSysSafePlc dialog(Request(true, true, true), commands, clock);
    // Nothing to click: the dialog starts by itself and ends at the first step.
    EXPECT_EQ(dialog.DoModal(frame), kSafePlcReached);
    EXPECT_EQ(commands.started, std::vector<std::string>{"SYS_CV_RSSP_STOP_PLC"});
}

}  // namespace

namespace {

// The main dialog's "Permanent memory..." message: the dialog runs, and a lost node is reconnected.
class PermanentMemorySite : public CMainDlgCommandSite {
  public:
    // Stands in for the real dialog: it counts the calls and returns the result that the test has
    // set.
    int RunPermanentMemoryDialog() override {
        ++runs;
        return result;
    }
    int runs = 0;
    int result = 0;
};

TEST(PermanentMemoryCommand, RunsTheDialogAndReconnectsALostNode) {
    platform::ScriptedPrompts prompts;
    platform::SetPromptService(&prompts);
    drive::CQd qd(0);
    int reconnectAsked = 0;
    // Takes the place of the reconnect question, so the test can count it. The answer is to exit,
    // which keeps the lost node from leading to a real attempt to connect.
    qd.Hooks().reconnectPrompt = [&](bool) {
        ++reconnectAsked;
        return int{drive::CQd::kRetryExit};
    };
    PermanentMemorySite site;
    CMainDlgCommands commands(qd, site);
    EXPECT_EQ(commands.Handle(foundation::kMainDlgPermanentMemoryMessage, 0, 0), 1);
    EXPECT_EQ(site.runs, 1);
    EXPECT_EQ(reconnectAsked, 0);
    // The same message again, now with the dialog reporting a lost node. The handler still returns
    // 1, and the single difference is that reconnecting is asked for once.
    site.result = kPermanentMemoryNodeLost;
    EXPECT_EQ(commands.Handle(foundation::kMainDlgPermanentMemoryMessage, 0, 0), 1);
    EXPECT_EQ(site.runs, 2);
    EXPECT_EQ(reconnectAsked, 1);
    // The prompts are local to this test, so the global pointer to them is cleared before they go
    // out of scope.
    platform::SetPromptService(nullptr);
}

}  // namespace
