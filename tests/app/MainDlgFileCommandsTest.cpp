// The main dialog's file commands: what each message does, the firmware export's exact bytes and
// its write failures, user motors in and out, configuration files and the plain parameter file.
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/MainDlgCommands.h"
#include "drive/DriveValueHelpers.h"
#include "drive/Qd.h"
#include "foundation/MessageIds.h"
#include "foundation/XmlDocument.h"
#include "platform/Prompt.h"
#include "tests/engine/EngineTestSupport.h"

using namespace app;
using namespace foundation;
namespace fs = std::filesystem;

namespace {

// Sends messages to CMainDlgCommands::Handle and judges each command by what it leaves behind: the
// requests it made, the message boxes it showed and the files on disk. FileSite and
// ScriptedSelection take the place of the windows, so a test first queues paths and motor ids,
// then sends the message, then compares. The fixture gives each test its own folder, which serves
// as documents folder and holds the user motor database. Queued paths are used up, so a command
// that should get a file needs a new path queued before it.
std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The windows around the commands, scripted: files handed out in order, motors picked, and
// every request written down.
class FileSite : public CMainDlgCommandSite {
  public:
    std::optional<fs::path> ChooseFileToOpen(const FileChoice& choice) override {
        calls.push_back("open: " + choice.title);
        return Next(opens);
    }
    std::optional<fs::path> ChooseFileToSave(const FileChoice& choice) override {
        calls.push_back("save: " + choice.title);
        // Keeps the whole choice, because the proposed name and folder are checked too and the
        // call list holds only the title.
        lastSave = choice;
        return Next(saves);
    }
    std::optional<fs::path> ChooseConfigurationFile() override {
        calls.push_back("configuration file");
        // Not a queue: the same configuration is handed out on every request until the test sets
        // another, and nothing is handed out while it is unset.
        return configuration;
    }
    fs::path DocumentsFolder() const override { return folder; }
    // SetUp does not create this subfolder, so the round trip also shows that a first import works
    // without it.
    fs::path UserMotorsFolder() const override { return folder / "user"; }
    void CloseOscilloscope() override { calls.push_back("close oscilloscope"); }
    void CloseDriveSetup() override { calls.push_back("close drive setup"); }
    fs::path CommandLineConfiguration() const override { return commandLine; }
    bool LoadProgramSettings(const fs::path& file) override {
        // Only the file name is recorded, so expected call lists do not depend on the temporary
        // folder, which differs from run to run.
        calls.push_back("load " + file.filename().string());
        return loadAccepted;
    }
    bool SaveProgramSettings(const fs::path& file, std::string* error) override {
        calls.push_back("save settings " + file.filename().string());
        // The text is written only on a refusal and only when the caller passed a string.
        // ConfigurationFilesAndImportWithoutTheDrivesSide expects this same text in the message
        // box.
        if (!saveAccepted && error) *error = "disk full";
        return saveAccepted;
    }
    void ConfigurationLoaded() override { calls.push_back("configuration loaded"); }
    void StoreMessageBarPlacement() override { calls.push_back("store message bar"); }
    void RunArchiveDialog() override { calls.push_back("archive dialog"); }
    bool StartFirmwareUpdateCheck(int code) override {
        calls.push_back("update check " + std::to_string(code));
        return true;
    }

    std::vector<std::string> calls;
    std::deque<fs::path> opens, saves;
    std::optional<fs::path> configuration;
    FileChoice lastSave;
    fs::path folder, commandLine;
    bool loadAccepted = true, saveAccepted = true;

  private:
    // An empty queue gives no path, as when the user cancels the chooser. With opens = {a}, the
    // first request gets a and the second gets nothing.
    static std::optional<fs::path> Next(std::deque<fs::path>& queue) {
        if (queue.empty()) return std::nullopt;
        fs::path p = queue.front();
        queue.pop_front();
        return p;
    }
};

// The drive object's motor selection list, scripted: what it was offered, and the motors it picks
// (by id).
class ScriptedSelection : public drive::IMotorSelectionDialogs {
  public:
    // Records "family" where SelectFromView records "view"; both pick in the same way, so the call
    // list is what tells which of the two lists a command opened.
    int SelectByFamily(const drive::MotorSelectionRequest& request, CXmlNode*,
                       std::vector<uint16_t>& selection) override {
        return Select(request, selection, "family");
    }
    int SelectFromView(const drive::MotorSelectionRequest& request, CXmlNode*,
                       std::vector<uint16_t>& selection) override {
        return Select(request, selection, "view");
    }
    std::vector<std::string> pick, offered, calls;

  private:
    int Select(const drive::MotorSelectionRequest& request, std::vector<uint16_t>& selection,
               const char* kind) {
        // Calls grow over the whole test, while offered is cleared below and shows the last
        // request only. If no list is opened, offered keeps what it had, which is how a test sees
        // that nobody was asked.
        calls.push_back(std::string(kind) + ": " + request.caption + " / " + request.buttonText +
                        (request.singleSelection ? " single" : " several"));
        offered.clear();
        selection.clear();
        // The answer is a list of positions in request.motors, not ids. With A1 and A2 offered and
        // pick = {"A2"}, selection becomes {1}.
        for (size_t i = 0; i < request.motors->size(); ++i) {
            const std::string id = (*request.motors)[i]->element->GetAttribute("id");
            offered.push_back(id);
            for (const std::string& wanted : pick)
                if (wanted == id) selection.push_back(static_cast<uint16_t>(i));
        }
        // No match counts as Cancel, so clearing pick is enough to play a user who chooses
        // nothing.
        return selection.empty() ? platform::IDCANCEL : platform::IDOK;
    }
};

// Holds a drive object, the scripted windows and the commands that join them. The commands are
// built from qd and site, so they must stay declared after both: members are constructed in
// declaration order and destroyed in reverse.
class MainDlgFileCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep test programs that run at the same time out of
        // each other's folders.
        dir = fs::temp_directory_path() / ("tunova-filecommands-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so leftovers of an earlier run under the same name
        // are removed before the folder is made.
        fs::remove_all(dir);
        fs::create_directories(dir);
        site.folder = dir;
        // Answers the message boxes a test has not queued an answer for.
        prompts.Prompts().SetDefaultAnswer(platform::IDOK);
        qd.State().group = 1;
        // The motor files are written with this family name as their group id, so it has to be
        // that of the group set just above. A test that changes the group must fetch the name
        // again.
        family = drive::GetDeviceFamilyName(1);
        qd.SetMotorSelectionDialogs(&selection);
    }
    void TearDown() override {
        std::error_code ec;
        // One test takes the write permission from "locked"; giving it back lets the folder be
        // removed with whatever is in it. In the other tests the folder does not exist, and the
        // error code keeps that from throwing.
        fs::permissions(dir / "locked", fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    // Message boxes as "caption: text", in order.
    std::vector<std::string> Told() {
        std::vector<std::string> out;
        for (const auto& q : prompts.Prompts().Asked())
            if (q.kind == "MessageBox") out.push_back(q.caption + ": " + q.text);
        return out;
    }
    std::string LastTold() {
        const auto told = Told();
        // With no message box shown this is an empty string, so a comparison fails with a readable
        // difference and back() is not called on an empty vector.
        return told.empty() ? std::string() : told.back();
    }
    fs::path Write(const std::string& name, const std::string& text) {
        // The stream is a temporary that ends with this statement, so the text is flushed and the
        // file closed before the path is returned and a command opens it.
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }

    enginetest::PromptScope prompts;
    drive::CQd qd{0};
    FileSite site;
    ScriptedSelection selection;
    CMainDlgCommands commands{qd, site};
    fs::path dir;
    std::string family;
};

// No paths are queued here, so each chooser answers as cancelled and a command stops there. That
// is why the expected lists end at the first chooser. Loading with wParam 1 asks for no file: it
// takes the command line's configuration and goes through to "configuration loaded".
TEST_F(MainDlgFileCommandsTest, EachMessageStartsItsCommand) {
    struct Case {
        unsigned message;
        uintptr_t wParam;
        std::vector<std::string> calls;
    };
    site.commandLine = dir / "startup.xml";
    const std::vector<Case> cases = {
        {kMainDlgExportFirmwareMessage, 0, {"configuration file"}},
        {kMainDlgUserMotorsImportMessage, 0, {"open: Open the file to be imported"}},
        {kMainDlgImportParametersMessage,
         0,
         {"close oscilloscope", "close drive setup", "open: Import parameters file"}},
        {kMainDlgDownloadParametersMessage, 0, {"open: Download parameters file"}},
        {kMainDlgLoadConfigurationMessage, 0, {"open: Open configuration file"}},
        {kMainDlgLoadConfigurationMessage, 1, {"load startup.xml", "configuration loaded"}},
        {kMainDlgSaveConfigurationMessage, 0, {"save: Save configuration file"}},
        {kMainDlgCreateArchiveMessage, 0, {"archive dialog"}},
        {kMainDlgPlainParameterFileMessage, kCmdBusAddresses, {"open: Select the source parameter file"}},
        // Windows of other parts of the program: accepted, nothing opens.
        {kMainDlgObjectDictionaryMessage, 0, {}},
        {kMainDlgUnusedMessage, 0, {}},
        {kMainDlgUserMotorsManageMessage, 0, {}},
        {kMainDlgCompareParametersMessage, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        site.calls.clear();
        prompts.Prompts().Clear();
        // Handle returns 1 for the commands that open nothing as well, so the return value tells
        // that the message was accepted, not that something was done.
        EXPECT_EQ(commands.Handle(c.message, c.wParam, 0), 1);
        EXPECT_EQ(site.calls, c.calls);
        if (c.calls.empty()) {
            // A command with no expected calls must be silent too: a message box would not show up
            // in site.calls.
            EXPECT_EQ(prompts.Prompts().AskedCount(), 0u);
        }
    }
    // Delete asks first; No leaves the database alone.
    prompts.Prompts().Clear();
    // The queued answer is used ahead of the fixture's default OK. The question is recorded
    // whatever the answer, so its text can be read back below.
    prompts.Prompts().PushAnswer(platform::IDNO);
    commands.Handle(kMainDlgUserMotorsDeleteMessage, 0, 0);
    EXPECT_EQ(LastTold(),
              "Delete user motors: Delete the current user motors database files and create new. Confirm?");
}

// Sends the same message twice with only linearMotor changed in between, so the notice can come
// from nothing but that flag.
TEST_F(MainDlgFileCommandsTest, StartupChecksNameTheRotaryUnitsOfALinearMotor) {
    commands.Handle(kMainDlgStartupChecksMessage, 0, 0);
    EXPECT_TRUE(Told().empty()) << "a rotary motor is not told anything";
    qd.Identity().linearMotor = true;
    commands.Handle(kMainDlgStartupChecksMessage, 0, 0);
    const std::string told = LastTold();
    // rfind with position 0 can match only at the start of the text, so a result of 0 means
    // "begins with".
    EXPECT_EQ(told.rfind("Visualization units: The motor is linear", 0), 0u) << told;
    EXPECT_NE(told.find("Position unit:"), std::string::npos);
    EXPECT_NE(told.find("Acceleration unit:"), std::string::npos);
    EXPECT_NE(told.find("View\\Options\\Custom units"), std::string::npos);
    EXPECT_EQ(told.find("menù"), std::string::npos);
}

// The proposed name follows the configuration's, 410_2_1_0.xml giving 410_2_1_0.bin, and the
// proposed folder is the documents folder. The scripted user saves as out.bin instead, which shows
// that the command writes to the chosen path and not to the proposed one.
TEST_F(MainDlgFileCommandsTest, FirmwareExportWritesTheExactBytes) {
    const fs::path fixtures = fs::path(TUNOVA_FIXTURES) / "engine" / "vocabulary";
    site.configuration = fixtures / "410_2_1_0.xml";
    site.saves.push_back(dir / "out.bin");
    commands.Handle(kMainDlgExportFirmwareMessage, 0, 0);
    EXPECT_EQ(site.lastSave.name, "410_2_1_0.bin");
    EXPECT_EQ(site.lastSave.folder, dir);
    EXPECT_EQ(site.lastSave.title, "Export firmware");
    EXPECT_EQ(ReadBytes(dir / "out.bin"), ReadBytes(fixtures / "firmware_payload.bin"));
    EXPECT_EQ(LastTold(), "Export Firmware: Successfully completed!");
}

TEST_F(MainDlgFileCommandsTest, FirmwareExportFailuresAreNeverReportedAsSuccess) {
    const fs::path fixtures = fs::path(TUNOVA_FIXTURES) / "engine" / "vocabulary";
    struct Case {
        const char* what;
        fs::path configuration;
        fs::path target;
        const char* told;
    };
    fs::create_directories(dir / "locked");
    // Read and execute without write: the folder can be entered, but no file can be created in it.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // Root may write in spite of the mode bits, so the export would succeed there; the read-only
    // case is left out for that user.
    const bool rootIgnoresModes = ::geteuid() == 0;
    // The last field is only the beginning of the expected message, compared with the starts-with
    // check below. The missing file and the read-only folder also fix the error number.
    std::vector<Case> cases = {
        {"missing configuration", dir / "missing.xml", dir / "a.bin",
         "Export Firmware: Error 2 reading file "},
        {"no firmware in it", Write("plain.xml", "<DEVICE/>"), dir / "b.bin", "Export Firmware: Error "},
        {"folder that is not there", fixtures / "410_2_1_0.xml", dir / "no" / "such" / "c.bin",
         "Export Firmware: Error "},
    };
    if (!rootIgnoresModes)
        cases.push_back({"read-only folder", fixtures / "410_2_1_0.xml", dir / "locked" / "d.bin",
                         "Export Firmware: Error 13 writing file "});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompts.Prompts().Clear();
        site.configuration = c.configuration;
        // Assigned, not appended, so a path that an earlier case failed too soon to use cannot be
        // handed to this one.
        site.saves = {c.target};
        commands.Handle(kMainDlgExportFirmwareMessage, 0, 0);
        EXPECT_EQ(LastTold().rfind(c.told, 0), 0u) << LastTold();
        // Looks at every message of the case, since a success box shown before the error would
        // escape a check of the last one.
        for (const std::string& told : Told()) EXPECT_EQ(told.find("Successfully"), std::string::npos);
        EXPECT_FALSE(fs::exists(c.target));
    }
    // No file left half-written in the target folder either.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().extension() == ".bin", false) << entry.path();
}

// The steps build on each other through MotorsUser.xml in the user folder: two motors go in, one
// comes out, the exported one is offered again, an export fails, and the file is deleted. Moving a
// step changes what the later ones find.
TEST_F(MainDlgFileCommandsTest, UserMotorsRoundTrip) {
    const fs::path source = Write(
        "motors.xml", "<Motors version=\"1\"><Group id=\"" + family +
                          "\"><Motor id=\"A1\" brand=\"Acme\" model=\"S1\" r=\"1.5\"/><Motor id=\"A2\" "
                          "model=\"S2\"/></Group><Group id=\"Other\"><Motor id=\"B1\"/></Group></Motors>");
    site.opens = {source};
    selection.pick = {"A1", "A2"};
    commands.Handle(kMainDlgUserMotorsImportMessage, 0, 0);
    EXPECT_EQ(selection.offered, (std::vector<std::string>{"A1", "A2"}))
        << "only the drive's family is offered";
    // Group 1 chooses through SelectFromView, and several motors may be picked at once.
    EXPECT_EQ(selection.calls, (std::vector<std::string>{"view: Import user motors / Import several"}));
    EXPECT_EQ(LastTold(), "Import user motors: 2 motor(s) have been successfully imported.");
    foundation::CXmlDocument user;
    ASSERT_EQ(user.Load(dir / "user" / "MotorsUser.xml"), foundation::S_OK);
    ASSERT_NE(user.Root().FindNode("Group"), nullptr);

    // Out again, one of them.
    selection.pick = {"A1"};
    site.saves = {dir / "exported.xml"};
    commands.Handle(kMainDlgUserMotorsExportMessage, 0, 0);
    EXPECT_EQ(LastTold(), "Export user motors: 1 motor(s) have been successfully exported.");
    foundation::CXmlDocument exported;
    ASSERT_EQ(exported.Load(dir / "exported.xml"), foundation::S_OK);
    EXPECT_EQ(exported.Root().Name(), "Motors");
    EXPECT_TRUE(exported.Root().FindAttribute("version"));
    const foundation::CXmlNode* group = exported.Root().FindNode("Group");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetAttribute("id"), family);
    // A2 is in the database but was not picked, so exactly one motor may be in the file.
    ASSERT_EQ(group->Children().size(), 1u);
    EXPECT_EQ(group->Children()[0]->GetAttribute("id"), "A1");
    // An attribute the test never names to the commands has survived both the import and the
    // export.
    EXPECT_EQ(group->Children()[0]->GetAttribute("r"), "1.5");

    // The exported file comes back in as motors the database already has.
    site.opens = {dir / "exported.xml"};
    // pick still holds A1, so the motor is selected again and the refusal comes from the database,
    // not from an empty selection.
    commands.Handle(kMainDlgUserMotorsImportMessage, 0, 0);
    EXPECT_EQ(LastTold(), "Import user motors: The motor(s) already exist in the database");

    // An export that cannot be written says so.
    site.saves = {dir / "no" / "such" / "folder.xml"};
    commands.Handle(kMainDlgUserMotorsExportMessage, 0, 0);
    // The folder is missing and the export must report it, not create it.
    EXPECT_EQ(LastTold().rfind("Export user motors: Error saving file", 0), 0u) << LastTold();

    // Delete: Yes removes the file.
    prompts.Prompts().PushAnswer(platform::IDYES);
    commands.Handle(kMainDlgUserMotorsDeleteMessage, 0, 0);
    EXPECT_FALSE(fs::exists(dir / "user" / "MotorsUser.xml"));
}

TEST_F(MainDlgFileCommandsTest, AnIntegratedDriveChoosesInItsFamilyListAndANewerFileIsLeftAlone) {
    qd.State().group = 11;
    // SetUp took the name for group 1; without this the file's group would not match the drive and
    // no motor would be offered.
    family = drive::GetDeviceFamilyName(11);
    const std::string file =
        "<Motors version=\"1\"><Group id=\"" + family + "\"><Motor id=\"J1\" t=\"One\"/></Group></Motors>";
    site.opens = {Write("jov.xml", file)};
    selection.pick = {"J1"};
    commands.Handle(kMainDlgUserMotorsImportMessage, 0, 0);
    EXPECT_EQ(selection.calls, (std::vector<std::string>{"family: Import user motors / Import several"}));
    EXPECT_EQ(LastTold(), "Import user motors: 1 motor(s) have been successfully imported.");

    // A user file of a newer program is never rewritten by an import.
    const std::string newer = "<?xml version=\"1.0\"?>\n<Motors version=\"2\"><Group id=\"x\"/></Motors>\n";
    fs::create_directories(dir / "user");
    // Replaces the database the first import has just written. The difference that counts is
    // version 2 against the 1 used in the other motor files.
    std::ofstream(dir / "user" / "MotorsUser.xml", std::ios::binary) << newer;
    site.opens = {Write("jov.xml", file)};
    commands.Handle(kMainDlgUserMotorsImportMessage, 0, 0);
    // Compared byte for byte, so even saving the same content in another layout would fail.
    EXPECT_EQ(ReadBytes(dir / "user" / "MotorsUser.xml"), newer);
    EXPECT_NE(LastTold().find("newer version"), std::string::npos) << LastTold();
}

TEST_F(MainDlgFileCommandsTest, MotorsOfAnotherFamilyOrNoneChosen) {
    site.opens = {
        Write("other.xml", "<Motors version=\"1\"><Group id=\"Other\"><Motor id=\"B1\"/></Group></Motors>")};
    commands.Handle(kMainDlgUserMotorsImportMessage, 0, 0);
    EXPECT_EQ(LastTold(), "Import user motors: No motors of type '" + family + "' contained in the file.");
    // The selection list was never opened: with no group of the drive's family in the file, the
    // command stops before asking.
    EXPECT_TRUE(selection.offered.empty());
    site.opens = {Write("mine.xml", "<Motors version=\"1\"><Group id=\"" + family +
                                        "\"><Motor id=\"A1\"/></Group></Motors>")};
    // With nothing to pick the scripted list returns Cancel, and the command still says that no
    // motors were imported.
    selection.pick.clear();
    commands.Handle(kMainDlgUserMotorsImportMessage, 0, 0);
    EXPECT_EQ(LastTold(), "Import user motors: Empty selection. No motors have been imported.");
}

TEST_F(MainDlgFileCommandsTest, ConfigurationFilesAndImportWithoutTheDrivesSide) {
    // The file need not exist: FileSite only notes its name, and loadAccepted decides the outcome.
    site.opens = {dir / "settings.xml"};
    site.loadAccepted = false;
    commands.Handle(kMainDlgLoadConfigurationMessage, 0, 0);
    EXPECT_EQ(site.calls, (std::vector<std::string>{"open: Open configuration file", "load settings.xml"}))
        << "a refused file is not applied";
    site.calls.clear();
    site.saves = {dir / "saved.xml"};
    site.saveAccepted = false;
    commands.Handle(kMainDlgSaveConfigurationMessage, 0, 0);
    // The message bar's placement is stored before the settings are saved, and the list fixes that
    // order.
    EXPECT_EQ(site.calls, (std::vector<std::string>{"save: Save configuration file", "store message bar",
                                                    "save settings saved.xml"}));
    EXPECT_EQ(LastTold(), "Save configuration file: disk full");
    // No drive side to import with: an error, never "imported".
    site.opens = {Write("params.xml", "<DEVICE_PARAMETER/>")};
    commands.Handle(kMainDlgImportParametersMessage, 0, 0);
    EXPECT_EQ(LastTold(), "Import file parameters: Parameters file import error!");
}

TEST_F(MainDlgFileCommandsTest, PlainParameterFile) {
    const fs::path source = fs::path(TUNOVA_FIXTURES) / "drive" / "paramfiles" / "plain_source.xml";
    site.opens = {source};
    // Given without an extension on purpose; the command has to turn "plain" into "plain.txt".
    site.saves = {dir / "plain"};
    commands.Handle(kMainDlgPlainParameterFileMessage, kCmdModbusAddresses, 0);
    // wParam selects the kind of address, and the title and the closing message both name it.
    EXPECT_EQ(site.lastSave.title, "Destination plain parameter file (modbus addresses)");
    EXPECT_TRUE(fs::exists(dir / "plain.txt")) << "the extension is added";
    EXPECT_EQ(LastTold(),
              "Plain parameter file: Parameters file with modbus addresses successfully created!");
    site.opens = {source};
    site.saves = {dir / "no" / "such" / "bus.txt"};
    commands.Handle(kMainDlgPlainParameterFileMessage, kCmdBusAddresses, 0);
    EXPECT_EQ(LastTold(), "Plain parameter file: Error creating file");
    // The tag is never closed, so the source cannot be parsed. The command must report the read
    // error and leave no output file.
    site.opens = {Write("broken.xml", "<DEVICE_PARAMETER")};
    site.saves = {dir / "x.txt"};
    commands.Handle(kMainDlgPlainParameterFileMessage, kCmdBusAddresses, 0);
    EXPECT_EQ(LastTold().rfind("Plain parameter file: Error reading file", 0), 0u) << LastTold();
    EXPECT_FALSE(fs::exists(dir / "x.txt"));
}

}  // namespace
