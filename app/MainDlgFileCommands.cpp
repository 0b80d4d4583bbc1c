// The main dialog's commands that work on files: start-up checks, firmware export, user motors,
// parameter import and download, configuration files and the plain parameter file.
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "app/MainDlgCommands.h"
#include "drive/DriveValueHelpers.h"
#include "drive/MotorDatabase.h"
#include "drive/ParamFileFormat.h"
#include "drive/ParamFileImport.h"
#include "drive/PlainParamFile.h"
#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "foundation/ProgramFolders.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"
#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/Prompt.h"

namespace app {

using foundation::CXmlDocument;
using foundation::CXmlNode;

namespace {

// Unit codes of the linear units (position, velocity, acceleration).
bool IsLinearUnit(int32_t code) {
    return code == 11 || code == 12 || code == 13;
}

// The number fills the format's first conversion and the text its second, so a format that takes
// both must name them in that order. A format with "%d" alone simply leaves the text unused. A
// result longer than 1023 characters is cut, not overrun.
std::string Printf(const char* format, int number, const std::string& text = {}) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, format, number, text.c_str());
    return buffer;
}

// The group of a motor file that belongs to the family ("id", or "name" in older files).
CXmlNode* FamilyGroup(const CXmlNode& root, const std::string& family) {
    // An empty family would match any group whose "id" or "name" is empty, so it is turned away
    // before the search.
    if (family.empty()) return nullptr;
    // The first matching group wins; a second group of the same family is not looked at. The
    // result points into the document of `root` and lives no longer than that.
    for (CXmlNode* group : root.Children())
        if (group->Name() == "Group" &&
            (group->GetAttribute("id") == family || group->GetAttribute("name") == family))
            return group;
    return nullptr;
}

// The family's motors of a user motor document as the selection list shows them.
std::vector<std::unique_ptr<drive::CMotor>> FamilyMotors(const CXmlNode& root, const std::string& family) {
    // Each motor is built on a node of the root's document, and SelectMotors later reads the id
    // back through `element`, so the document must outlive this list. Motors without an id are
    // left out, as the id is what carries the user's choice back to the callers. Without a group
    // for the family the list is empty.
    std::vector<std::unique_ptr<drive::CMotor>> motors;
    const std::map<std::string, CXmlNode*> noComponents;
    if (const CXmlNode* group = FamilyGroup(root, family))
        for (CXmlNode* motor : group->Children())
            if (motor->Name() == "Motor" && !motor->GetAttribute("id").empty())
                motors.push_back(std::make_unique<drive::CMotor>(motor, noComponents, 1));
    return motors;
}

}  // namespace

// Gives the starting folder of the file dialogs: the user data folder when it is set and really is
// a directory, else the current directory. The error_code overloads keep a bad path from throwing;
// is_directory then answers false, and a current_path that fails gives an empty path.
std::filesystem::path CMainDlgCommandSite::DocumentsFolder() const {
    std::error_code ec;
    const std::filesystem::path& data = foundation::GetUserDataFolder();
    if (!data.empty() && std::filesystem::is_directory(data, ec)) return data;
    return std::filesystem::current_path(ec);
}

// Import, export and delete of user motors all take the folder from here, so they work on the same
// file. There is no fallback as in DocumentsFolder: a folder that is not there is not replaced by
// another one.
std::filesystem::path CMainDlgCommandSite::UserMotorsFolder() const {
    return foundation::GetUserDataFolder();
}

// ---- 0x432 start-up checks -------------------------------------------------------------------

void CMainDlgCommands::StartupChecks() {
    // The boot and firmware checks need a drive that answers, so both hang on this flag. The unit
    // check further down does not and also runs offline.
    const bool online = qd_.IsConnected() && !qd_.IsOffline();
    // With only the boot part running, the warning ends the whole start-up check: neither the
    // firmware check nor the unit message follows.
    if (online && qd_.State().bootOnly) {
        ShowBox(kBootOnlyWarning, site_.ProgramName(), platform::MB_ICONWARNING);
        return;
    }
    if (online) {
        const CXmlNode* data = qd_.DriveData();
        const CXmlNode* type = data ? data->FindNode("Type") : nullptr;
        // The two requests use separate bits, so they can be joined: 768 is 0x300 and 3 is 0x003,
        // both together give 771. Without drive data, a "Type" node or either attribute the code
        // stays 0 and no check is started.
        int code = 0;
        if (type && type->GetAttributeBool("checkfirmware", false)) code |= 768;
        if (type && type->GetAttributeBool("checkboot", false)) code |= 3;
        if (code != 0) site_.StartFirmwareUpdateCheck(code);
    }
    if (!qd_.Identity().linearMotor) return;
    // The labels stand in the order of the quantity index q used below (0 position, 1 velocity, 2
    // acceleration); the two must change together.
    static const char* const kLabels[3] = {"\r\nPosition unit:\t", "\r\nVelocity unit:\t",
                                           "\r\nAcceleration unit:\t"};
    std::string rotary;
    // Only the quantities still shown in a unit that is not linear get a line. If just the
    // velocity is rotary, the message names the velocity unit alone; if all three are linear, the
    // text stays empty and nothing is shown.
    for (int q = 0; q < 3; ++q)
        if (!IsLinearUnit(qd_.Units().SelectedCode(q))) rotary += kLabels[q] + qd_.Units().SelectedLabel(q);
    if (rotary.empty()) return;
    ShowBox("The motor is linear and several visualization units are typical of the rotary motors:\r\n" +
                rotary +
                "\r\n\r\nIn the menu View\\Options\\Custom units you can select the linear meter units.",
            "Visualization units", platform::MB_ICONINFORMATION);
}

// ---- 0x434 export firmware -------------------------------------------------------------------

void CMainDlgCommands::ExportFirmware() {
    // Asks for the configuration file first and the target second; cancelling either ends the
    // command without a message. WriteFirmwareFile reports its own failures, so only success is
    // told here.
    const auto configuration = site_.ChooseConfigurationFile();
    if (!configuration) return;
    FileChoice choice;
    choice.title = "Export firmware";
    choice.filter = "Firmware binary file (*.bin)|*.bin";
    choice.folder = site_.DocumentsFolder();
    // The suggested name follows the configuration file: "setup.xml" gives "setup.bin".
    choice.name = configuration->stem().string() + ".bin";
    choice.extension = "bin";
    const auto target = site_.ChooseFileToSave(choice);
    if (!target) return;
    if (WriteFirmwareFile(*configuration, *target) == 0)
        ShowBox(kExportFirmwareDone, kExportFirmwareCaption, platform::MB_ICONINFORMATION);
}

// Reads the whole configuration file into memory, decodes the firmware element from it and writes
// the bytes to the target. The target is not opened until reading and decoding have both
// succeeded, so an unusable configuration file never touches an existing image. Returns 0 only
// after the commit; any other result has already been shown to the user.
int CMainDlgCommands::WriteFirmwareFile(const std::filesystem::path& configuration,
                                        const std::filesystem::path& target) {
    platform::File in;
    int rc = in.Open(configuration, platform::FileAccess::kRead);
    std::string text;
    if (rc == 0) {
        const int64_t size = in.Size();
        if (size < 0) {
            // A failure may come without a system error code. The -1 keeps rc from being 0, which
            // would let the failed read pass as a good one below.
            rc = in.LastError() != 0 ? in.LastError() : -1;
        } else {
            text.resize(static_cast<size_t>(size));
            // Reading fewer bytes than the file's size counts as a failure too, so that a partly
            // read file is never decoded.
            if (in.ReadAll(text.data(), text.size()) != size) rc = in.LastError() != 0 ? in.LastError() : -1;
        }
    }
    if (rc != 0) {
        ShowBox(Printf("Error %d reading file %s\r\n", rc, configuration.string()), kExportFirmwareCaption,
                platform::MB_ICONSTOP);
        return rc;
    }
    std::vector<uint8_t> firmware;
    if (const int code = drive::DecodeFirmwareElement(text, firmware); code != 0) {
        ShowBox(Printf("Error %d: no firmware in file %s\r\n", code, configuration.string()),
                kExportFirmwareCaption, platform::MB_ICONSTOP);
        return code;
    }
    // Written whole or not at all: a failed write leaves no truncated image behind.
    platform::AtomicFileWriter out;
    // The steps stop at the first one that fails, and only Commit completes the file.
    if (!out.Open(target) || !out.Write(firmware.data(), firmware.size()) || !out.Commit()) {
        // The code is taken before Abort, so that the clean-up cannot change what is reported.
        const int code = out.ErrorCode() != 0 ? out.ErrorCode() : -1;
        out.Abort();
        ShowBox(Printf("Error %d writing file %s\r\n", code, target.string()), kExportFirmwareCaption,
                platform::MB_ICONSTOP);
        return code;
    }
    return 0;
}

// ---- 0x462 .. 0x464 user motors --------------------------------------------------------------

std::vector<std::string> CMainDlgCommands::SelectMotors(
    const std::string& caption, const std::string& button,
    const std::vector<std::unique_ptr<drive::CMotor>>& motors) {
    // The raw pointers keep the order of `motors`, because the selection comes back as indexes
    // into this list. The result is the ids of the chosen motors. It is empty both when the dialog
    // is cancelled and when nothing was marked, and callers cannot tell the two apart: the import
    // warns in both cases, the export just ends.
    std::vector<const drive::CMotor*> list;
    for (const auto& motor : motors) list.push_back(motor.get());
    std::vector<uint16_t> selection;
    std::vector<std::string> chosen;
    if (qd_.SelectMotor(caption, false, button, list, selection, site_.OwnerHandle()) != platform::IDOK)
        return chosen;
    // An index beyond the list is dropped rather than used.
    for (uint16_t index : selection)
        if (index < list.size()) chosen.push_back(list[index]->element->GetAttribute("id"));
    return chosen;
}

// Copies chosen motors of the connected device's family from a file into the user motor file. All
// changes are made in a document in memory, so every return before the save leaves the user's file
// as it was. The loaded database is refreshed from disk only at the end.
void CMainDlgCommands::ImportUserMotors() {
    FileChoice choice;
    choice.title = "Open the file to be imported";
    choice.filter = kMotorsFileFilter;
    choice.folder = site_.DocumentsFolder();
    choice.extension = "xml";
    const auto file = site_.ChooseFileToOpen(choice);
    if (!file) return;
    const std::unique_ptr<CXmlDocument> source = drive::ConvertOldMotorsFile(*file);
    const std::string family = drive::GetDeviceFamilyName(qd_.State().group);
    // A list that is not empty also proves that the source has a group for this family; the copy
    // loop below relies on that when it uses FamilyGroup without a null test.
    const std::vector<std::unique_ptr<drive::CMotor>> offered = FamilyMotors(source->Root(), family);
    if (offered.empty()) {
        char text[512];
        std::snprintf(text, sizeof text, "No motors of type '%s' contained in the file.", family.c_str());
        ShowBox(text, kImportMotorsCaption, platform::MB_ICONWARNING);
        return;
    }
    const std::vector<std::string> chosen = SelectMotors(kImportMotorsCaption, "Import", offered);
    if (chosen.empty()) {
        ShowBox("Empty selection. No motors have been imported.", kImportMotorsCaption,
                platform::MB_ICONWARNING);
        return;
    }
    drive::CMotorDatabase& database = qd_.MotorDatabase();
    const std::filesystem::path folder = site_.UserMotorsFolder();
    // A document of its own: the loaded motors point into the database's.
    CXmlDocument user;
    drive::LoadUserMotorFile(folder, user);
    // A missing version reads as 0, so versions 0 and 1 are accepted and 2 or more is refused.
    // Going on would save over a file whose format this program does not know.
    if (user.Root().GetAttributeInt("version", 0) > 1) {
        ShowBox(
            "The user motor file was written by a newer version of the program; nothing has been imported.",
            kImportMotorsCaption, platform::MB_ICONWARNING);
        return;
    }
    CXmlNode& userRoot = user.Root();
    CXmlNode* userGroup = FamilyGroup(userRoot, family);
    if (userGroup) {
        // One clash refuses the whole import. With A and B chosen and B already in the file, A is
        // not added either, so the user never ends up with part of a selection.
        for (const CXmlNode* motor : userGroup->Children())
            for (const std::string& id : chosen)
                if (motor->Name() == "Motor" && motor->GetAttribute("id") == id) {
                    ShowBox("The motor(s) already exist in the database", kImportMotorsCaption,
                            platform::MB_ICONWARNING);
                    return;
                }
    } else {
        // The first motor of a family needs a group of its own. It carries the family as "id", one
        // of the two attributes FamilyGroup looks for, so later calls find it.
        userGroup = userRoot.AddChild("Group");
        userGroup->SetAttribute("id", family);
    }
    // The ids are matched against the source once more, because the selection returned only ids
    // and not nodes. The count follows the nodes that are copied.
    const std::set<std::string> wanted(chosen.begin(), chosen.end());
    int count = 0;
    for (const CXmlNode* motor : FamilyGroup(source->Root(), family)->Children()) {
        if (motor->Name() != "Motor" || wanted.count(motor->GetAttribute("id")) == 0) continue;
        // The copy goes into a new child of the user document, which therefore does not depend on
        // the source document after this command.
        userGroup->AddChild("Motor")->Copy(motor);
        ++count;
    }
    std::string error;
    if (!drive::SaveUserMotorFile(folder, user, &error)) {
        ShowBox(Printf("Error %d saving user motors database.", -1) + "\r\n" + error, kImportMotorsCaption,
                platform::MB_ICONSTOP);
    } else {
        ShowBox(Printf("%d motor(s) have been successfully imported.", count), kImportMotorsCaption,
                platform::MB_ICONINFORMATION);
    }
    // The new motors are so far only in the separate document and its file. The loaded database is
    // emptied and then filled again through the hook, if one is set. Clearing must come first, and
    // both happen after a failed save as well, so memory follows what is on disk.
    database.ClearMotorDatabase();
    if (qd_.Hooks().loadMotorDatabase) qd_.Hooks().loadMotorDatabase();
}

// Works from the user motor file on disk, not from the loaded database, and copies the chosen
// motors into a new document. Cancelling the motor list or the file dialog ends it quietly; a
// family without user motors gets a warning before any dialog opens.
void CMainDlgCommands::ExportUserMotors() {
    CXmlDocument user;
    drive::LoadUserMotorFile(site_.UserMotorsFolder(), user);
    const std::string family = drive::GetDeviceFamilyName(qd_.State().group);
    const std::vector<std::unique_ptr<drive::CMotor>> offered = FamilyMotors(user.Root(), family);
    if (offered.empty()) {
        char text[512];
        std::snprintf(text, sizeof text, "No user motors of type '%s' to export.", family.c_str());
        ShowBox(text, kExportMotorsCaption, platform::MB_ICONWARNING);
        return;
    }
    const std::vector<std::string> chosen = SelectMotors(kExportMotorsCaption, "Export", offered);
    if (chosen.empty()) return;
    FileChoice choice;
    choice.title = kExportMotorsCaption;
    choice.filter = kMotorsFileFilter;
    choice.folder = site_.DocumentsFolder();
    choice.extension = "xml";
    const auto file = site_.ChooseFileToSave(choice);
    if (!file) return;
    CXmlDocument out;
    out.Root().SetName("Motors");
    // Version 1 and a group with the family as "id" are the form that the user motor file itself
    // has here, and that FamilyGroup can find again.
    out.Root().SetAttribute("version", "1");
    CXmlNode* outGroup = out.Root().AddChild("Group");
    outGroup->SetAttribute("id", family);
    const std::set<std::string> wanted(chosen.begin(), chosen.end());
    int count = 0;
    // The group exists: `offered` was filled from it and was not empty.
    for (const CXmlNode* motor : FamilyGroup(user.Root(), family)->Children()) {
        if (motor->Name() != "Motor" || wanted.count(motor->GetAttribute("id")) == 0) continue;
        outGroup->AddChild("Motor")->Copy(motor);
        ++count;
    }
    // A file that was not written must not be reported as exported.
    if (out.Save(*file) != foundation::S_OK) {
        ShowBox("Error saving file " + file->string(), kExportMotorsCaption, platform::MB_ICONSTOP);
        return;
    }
    ShowBox(Printf("%d motor(s) have been successfully exported.", count), kExportMotorsCaption,
            platform::MB_ICONINFORMATION);
}

// Any answer but Yes leaves the file and the loaded motors alone.
void CMainDlgCommands::DeleteUserMotors() {
    if (platform::Prompts().MessageBox(
            "Delete the current user motors database files and create new. Confirm?", "Delete user motors",
            platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
        return;
    const std::filesystem::path file = site_.UserMotorsFolder() / drive::CMotorDatabase::kUserFile;
    platform::RemoveFile(file);
    // Success is judged by whether the file is still there, not by the result of the removal, so a
    // file that never existed counts as deleted.
    std::error_code ec;
    if (std::filesystem::exists(file, ec))
        ShowBox("Error deleting file " + file.string(), "Delete user motors", platform::MB_ICONSTOP);
    qd_.MotorDatabase().ClearMotorDatabase();
}

// ---- 0x466, 0x468 parameter import and download ----------------------------------------------

void CMainDlgCommands::ImportParameters() {
    // These windows are closed before the file is asked for, so they stay closed when the user
    // cancels. DownloadParameters closes them only after its preparation.
    site_.CloseOscilloscope();
    site_.CloseDriveSetup();
    FileChoice choice;
    choice.title = "Import parameters file";
    choice.filter = kParametersFileFilter;
    choice.folder = qd_.ParameterFolder();
    choice.extension = "xml";
    const auto file = site_.ChooseFileToOpen(choice);
    if (!file) return;
    drive::CParamFileImportDrive* importer = site_.ParameterImportDrive();
    // Without a drive to import into, rc is set to 1 and takes the same error message as a failed
    // import. The two flags are the reverse of those DownloadParameters passes to the same
    // function.
    const int rc = importer ? drive::ImportParameterFile(*importer, *file, true, false) : 1;
    if (rc == 0)
        ShowBox("Parameters file successfully imported!", "Import file parameters",
                platform::MB_ICONINFORMATION);
    else
        ShowBox("Parameters file import error!", "Import file parameters", platform::MB_ICONSTOP);
}

// Sends a parameter file to the drive. For a drive without a system manager this command itself
// first stops captures, clears the outputs and disables the drive, after asking the user.
// Everything up to the choice of the file only reads and asks, so a No or a cancel leaves the
// drive unchanged.
void CMainDlgCommands::DownloadParameters() {
    const bool withoutManager = !qd_.Identity().systemManager;
    const CXmlNode* data = qd_.DriveData();
    const bool captures = data && data->FindNode("DRIVE_SETUP\\CAPTURES");
    // No details are asked for: the call only tells whether the drive has this cell, with 0
    // meaning yes.
    const bool outputs = qd_.GetCellInfo("DigitalOutputStatus", nullptr, nullptr, nullptr) == 0;
    const auto ask = [](const char* text) {
        return platform::Prompts().MessageBox(
                   text, kDownloadCaption, platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES;
    };
    // One question at most is asked. Captures with outputs give the joint text, captures alone the
    // shorter one, outputs alone the question below; with neither the command goes straight on to
    // the file.
    if (withoutManager) {
        if (captures &&
            !ask(outputs ? "This operation will stop captures and output will be disabled; confirm?"
                         : "This operation will stop captures; confirm?"))
            return;
        if (!captures && outputs && !ask("This operation will disable output; confirm?")) return;
    }
    FileChoice choice;
    choice.title = "Download parameters file";
    choice.filter = kParametersFileFilter;
    choice.folder = qd_.ParameterFolder();
    choice.name = "Parameters.xml";
    choice.extension = "xml";
    const auto file = site_.ChooseFileToOpen(choice);
    if (!file) return;
    if (withoutManager) {
        // Declared outside the OnWire call, so that a failure noted during the transfer can be
        // reported once the call is over.
        drive::ui::FailureNote failure(qd_);
        const int rc = OnWire(kDownloadBusyText, [&] {
            // Writes 0 to a cell and notes the given text if that fails. A result other than 0
            // makes the steps below return at once, so nothing after a failed step is tried.
            const auto write = [&](const char* name, const char* error) {
                const int written = qd_.WriteCell(name, 0);
                return written == 0 ? 0 : failure.Note(error, written);
            };
            if (captures) {
                if (const int code = write("CptASettings", "Unit A capture write error")) return code;
                if (const int code = write("CptBSettings", "Unit B capture write error")) return code;
            }
            if (outputs)
                if (const int code = write("DigitalOutputStatus", "Disable output write error")) return code;
            // The drive is disabled only after captures and outputs are off, and the mode of
            // operation is restored last.
            if (const int code = qd_.ConfirmDisableDrive(false, false)) return code;
            return qd_.RestoreModeOfOperation(-127, false);
        });
        failure.Report();
        // A failed preparation ends the command here: no parameter is sent and the windows stay
        // open.
        if (rc != 0) return;
    }
    site_.CloseOscilloscope();
    site_.CloseDriveSetup();
    drive::CParamFileImportDrive* importer = site_.ParameterImportDrive();
    if (!importer) {
        ShowBox("Parameters file download error!", kDownloadCaption, platform::MB_ICONSTOP);
        return;
    }
    // The result decides the message: 0 is complete, 4 is complete with some parameters left out,
    // 1 to 3 show nothing more here, and anything above 4 or below 0 is looked up as an error
    // code.
    const int rc = drive::ImportParameterFile(*importer, *file, false, true);
    if (rc == 0)
        ShowBox("Parameters download successfully completed!", kDownloadCaption,
                platform::MB_ICONINFORMATION);
    else if (rc == 4)
        ShowBox("Parameters download completed.\r\nSome parameters have not been restored", kDownloadCaption,
                platform::MB_ICONWARNING);
    else if (rc > 4 || rc < 0) {
        // The drive refused to open or close the transfer (the file's own refusals were told already):
        // the user learns the download did not end well.
        std::string why;
        // Filled by the call but not shown; only the text goes into the message. The cast turns a
        // negative rc into its unsigned form, so -1 is looked up as 4294967295.
        uint32_t severity = 0;
        qd_.SystemManager().GetErrorText(why, static_cast<uint32_t>(rc), severity);
        ShowBox("Parameters download not completed: " + why, kDownloadCaption, platform::MB_ICONSTOP);
    }
}

// ---- 0x46B, 0x46C configuration files --------------------------------------------------------

void CMainDlgCommands::LoadConfiguration(bool commandLine) {
    // Stays empty when the dialog is cancelled or the command line names no file; both then end at
    // the same test without a message.
    std::optional<std::filesystem::path> file;
    if (commandLine) {
        const std::filesystem::path named = site_.CommandLineConfiguration();
        if (!named.empty()) file = named;
    } else {
        FileChoice choice;
        choice.title = "Open configuration file";
        choice.filter = kConfigurationFileFilter;
        choice.folder = site_.DocumentsFolder();
        choice.extension = "xml";
        file = site_.ChooseFileToOpen(choice);
    }
    if (!file) return;
    // The follow-up runs only for settings that were really loaded.
    if (site_.LoadProgramSettings(*file)) site_.ConfigurationLoaded();
}

void CMainDlgCommands::SaveConfiguration() {
    FileChoice choice;
    choice.title = "Save configuration file";
    choice.filter = kConfigurationFileFilter;
    choice.folder = site_.DocumentsFolder();
    choice.extension = "xml";
    const auto file = site_.ChooseFileToSave(choice);
    if (!file) return;
    // Comes before the save, so that the file gets the message bar's present place, and after the
    // dialog, so that a cancel stores nothing.
    site_.StoreMessageBarPlacement();
    std::string error;
    // The error text from the save is shown when there is one; otherwise a general message names
    // the file.
    if (!site_.SaveProgramSettings(*file, &error))
        ShowBox(error.empty() ? "Error saving file " + file->string() : error, "Save configuration file",
                platform::MB_ICONSTOP);
}

// ---- 0x472 plain parameter file --------------------------------------------------------------

void CMainDlgCommands::PlainParameterFile(unsigned commandId) {
    // Every command id other than kCmdBusAddresses gives modbus addresses. The flag picks the
    // dialog title, the address kind and the final message, so the three agree.
    const bool bus = commandId == kCmdBusAddresses;
    FileChoice source;
    source.title = "Select the source parameter file";
    source.filter = kParametersFileFilter;
    source.folder = qd_.ParameterFolder();
    source.extension = "xml";
    const auto from = site_.ChooseFileToOpen(source);
    if (!from) return;
    FileChoice target;
    target.title = bus ? "Destination plain parameter file (bus addresses)"
                       : "Destination plain parameter file (modbus addresses)";
    target.filter = "Plain parameters file (*.txt)|*.txt";
    // The plain file is offered beside its source and under its name: "axis.xml" suggests
    // "axis.txt" in the same folder.
    target.folder = from->parent_path();
    target.name = from->stem().string() + ".txt";
    target.extension = "txt";
    auto to = site_.ChooseFileToSave(target);
    if (!to) return;
    // The ending is added, not exchanged: "list.dat" becomes "list.dat.txt".
    if (to->extension() != ".txt") *to += ".txt";
    CXmlDocument document;
    // A file that does not load whole gives no plain file at all.
    if (const std::string error = drive::LoadParameterDocument(document, *from); !error.empty()) {
        ShowBox("Error reading file " + from->string() + "\r\n" + error, kPlainFileCaption,
                platform::MB_ICONSTOP);
        return;
    }
    // An empty text means success here, as with the loading above.
    const std::string error = drive::WritePlainParamFile(
        document.Root(), *to, bus ? drive::kPlainParamBusAddresses : drive::kPlainParamModbusAddresses);
    if (!error.empty()) {
        ShowBox(error, kPlainFileCaption, platform::MB_ICONSTOP);
        return;
    }
    ShowBox(bus ? "Parameters file with bus addresses successfully created!"
                : "Parameters file with modbus addresses successfully created!",
            kPlainFileCaption, platform::MB_ICONINFORMATION);
}

}  // namespace app
