// The windows of the packages under the display: each opens, runs its main path and leaves a picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "foundation/BrandList.h"
#include "foundation/CloudSearch.h"
#include "foundation/Identity.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"
#include "packages/ui/ArchivioDlg.h"
#include "packages/ui/CloudSearchWindow.h"
#include "packages/ui/ConfigFileDialogs.h"
#include "packages/ui/PathModuleDlg.h"
#include "platform/Prompt.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "platform/ui/WxPrompts.h"

using namespace packages;
using namespace packages::ui;
namespace fs = std::filesystem;

namespace {

// Pictures go under the build tree, so runs leave nothing in the sources. A picture name maps to
// one fixed path: runs that pass the same name share a file, which is why callers that repeat a
// dialog and want every picture put a number or a suffix in the name.
fs::path Artifacts() {
    return fs::path(TUNOVA_BINARY_DIR) / "artifacts" / "packages_ui";
}

// Runs the dialog modally; once it is on the screen, waits for ready, saves its picture and runs step.
template <class D, class F>
int RunModal(D& dialog, const std::string& picture, F step, std::function<bool()> ready = nullptr) {
    // The bound only ends a run that went wrong: a loaded machine may take seconds to show a dialog.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Looked at by a timer from whatever loop runs, never waited for inside one look: the dialog's
    // own work may run in a loop nested in the look (a busy window's), which could not end while the
    // look waited for that work; nor may a look queue the next one, which a loop that empties the
    // queue before it looks at its own end would run for ever.
    wxTimer look;
    // The looks and the step can overlap, because ProcessPending and step may both run event loops
    // that deliver another timer event. This flag makes such a nested look return at once, so step
    // runs at most once for each call.
    bool stepped = false;
    look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (stepped) return;
        // A look can come before the dialog has its window, so the null test must stand before the
        // visibility test.
        const bool shown = dialog.Wx() != nullptr && dialog.Wx()->IsShownOnScreen();
        // Returning here simply leaves the decision to the next tick. Past the deadline the look
        // goes on even when the dialog is not ready, so that step still gets to click the dialog
        // shut and the test fails on its expectations instead of hanging in DoModal.
        if ((!shown || (ready && !ready())) && std::chrono::steady_clock::now() < deadline) return;
        // Set before anything below can dispatch events; set after step(), a tick arriving in a
        // nested dialog's loop would start the same step a second time.
        stepped = true;
        look.Stop();
        // Handles the events still queued, such as repaints, so that the picture shows the
        // finished contents.
        platform::ui::ProcessPending();
        EXPECT_TRUE(platform::ui::SaveWindowPicture(dialog.Wx(), Artifacts() / picture));
        // The timer is stopped by now, so nothing looks again: step itself has to click something
        // that ends the dialog, or DoModal does not return.
        step();
    });
    // Must come before DoModal, which blocks until the dialog closes. The handler holds references
    // to the locals and arguments of this call; they stay valid because it fires only from loops
    // running inside DoModal.
    look.Start(20);
    return dialog.DoModal();
}

// A scratch directory that lives as long as the object. The process id in its name keeps test
// programs running side by side apart, but two objects alive at once in one process would share
// the directory, and the second would empty the first, so a test holds one at a time.
class TempDir {
  public:
    TempDir() {
        path = fs::temp_directory_path() / ("tunova_packages_ui_" + std::to_string(::getpid()));
        // An earlier run that ended without its destructor may have left a directory under a
        // process id that is now in use again; its files must not be seen by this run.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

// A 1x1 red PNG.
const char* kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

// Covers the whole path from catalogue to result: the tree file gives the groups, the file list
// gives the leaves, and the connected identity decides which leaf is selected when OK is clicked.
TEST(SelectConfigurationFile, FillsTheTreeAfterShowingAndReturnsTheChosenFile) {
    TempDir dir;
    fs::create_directories(dir.path / "Xml");
    // The tree file lies beside the Xml folder, one level above the folder the source is given.
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the dialog reads it. The icon named bad has data that is not base64, yet its node is
    // still expected in the tree.
    std::ofstream(dir.path / "FmwTree.xml") << "<DeviceFmw><Icons><Icon name=\"red\" data=\"" << kPng
                                            << "\"/><Icon name=\"bad\" data=\"!!\"/></Icons>"
                                            << "<Node title=\"Drives\" icon=\"red\"><Node title=\"Series A\" "
                                               "hw=\"10\" icon=\"bad\"/></Node></DeviceFmw>";
    foundation::CBrandList sources;
    auto varno = std::make_unique<foundation::CBrand>();
    varno->m_strName = "Varno";
    varno->m_strFolder = (dir.path / "Xml").string();
    sources.Sources().push_back(std::move(varno));

    foundation::CXmlDocument files;
    // Both entries with hw 10 belong under Series A, the node with the same hw, and share the
    // title Drive A, so they become two versions below it. The entry with hw 77 fits no node and
    // lands under Others.
    ASSERT_EQ(files.LoadXml(
                  "<Files><F hw=\"10\" sw=\"100\" sw_ver=\"2\" build=\"0\" descr=\"Drive A\" file=\"a2.xml\" "
                  "brand=\"Varno\" pver=\"100,2,0,0,0,0\"/><F hw=\"10\" sw=\"100\" sw_ver=\"1\" "
                  "descr=\"Drive A\" file=\"a1.xml\" brand=\"Varno\" pver=\"100,1,0,0,0,0\"/>"
                  "<F hw=\"77\" descr=\"Other\" file=\"o.xml\" pver=\"5,1,0,0,0,0\"/></Files>"),
              foundation::S_OK);
    foundation::CIdentity connected;
    // Equal to the pver of a1.xml, the second entry. The choice therefore has to come from the
    // identity: taking the first or the newest file would give a2.xml.
    connected.ParseCompactText("100,1,0,0,0,0");
    CdlgSelectConfigurationFile dialog(&files.Root(), sources, nullptr, &connected);
    std::string tree, text;
    // The tree is filled only after the dialog is on the screen, so the ready test waits for a
    // non-empty tree; without it the step could click OK before there was a selection. Both texts
    // are read before that click, while the dialog is still open.
    EXPECT_EQ(RunModal(
                  dialog, "select_configuration_file.png",
                  [&] {
                      tree = dialog.TreeText();
                      text = dialog.GetItemText(IDC_CONFIG_TEXT);
                      dialog.ClickItem(platform::IDOK);
                  },
                  [&] { return !dialog.TreeText().empty(); }),
              platform::IDOK);
    EXPECT_EQ(tree,
              "Drives\n  Series A\n    Drive A\n      2.0.0\n      1.0.0\nOthers\n  Other\n    1.0.0\n");
    // The connected device's file is preselected.
    EXPECT_EQ(text, "hw=10  sw=100  " + (dir.path / "Xml").string() + "/a1.xml");
    EXPECT_EQ(dialog.file, "a1.xml");
    EXPECT_EQ(dialog.swVer, 1u);
    EXPECT_EQ(dialog.identity.version.major, 1);
}

// Runs the dialog directly with a given proposal. The proposed value is an index into the
// alternatives, and -1 means that none is proposed: the question is then empty and the OK button
// disabled.
TEST(XmlNotUpdatedDialog, TextsButtonsAndAnswers) {
    struct Case {
        std::vector<std::string> alternatives;
        int proposed;
        int click;
        bool listShown;
        std::string question;
        int result;
    };
    // The first case has two alternatives and proposes index 1, so the list is shown and the
    // question names '12 v. 0'. The other two have a single alternative, which leaves nothing to
    // pick from and hides the list, with and without a proposal.
    const std::vector<Case> cases = {
        {{"12 v. 1", "12 v. 0"},
         1,
         platform::IDOK,
         true,
         "Use '12 v. 0' instead of '12 v. 2' ?",
         platform::IDOK},
        {{"12 v. 1"}, -1, platform::IDNO, false, "", platform::IDNO},
        {{"12 v. 1"},
         0,
         platform::IDCANCEL,
         false,
         "Use '12 v. 1' instead of '12 v. 2' ?",
         platform::IDCANCEL},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        CDlgXmlNotUpdated dialog("12 v. 2", c.alternatives, c.proposed);
        std::string expected, question, install;
        bool listShown = true, yesEnabled = false;
        // The counter goes up while the picture name is built, so the pictures are numbered 0, 1
        // and 2. The trace above has already formatted its value and carries the same number as
        // the picture.
        EXPECT_EQ(RunModal(dialog, "xml_not_updated_" + std::to_string(n++) + ".png",
                           [&] {
                               expected = dialog.GetItemText(IDC_XML_EXPECTED);
                               question = dialog.GetItemText(IDC_XML_QUESTION);
                               install = dialog.GetItemText(IDC_XML_INSTALL);
                               listShown = dialog.IsItemShown(IDC_XML_SELECT);
                               yesEnabled = dialog.IsItemEnabled(platform::IDOK);
                               dialog.ClickItem(c.click);
                           }),
                  c.result);
        EXPECT_EQ(expected, "'12 v. 2'.");
        EXPECT_EQ(question, c.question);
        // The program the user is told to update is this one.
        EXPECT_EQ(
            install,
            "Please install the last version of Tunova or contact Vkr in order to receive the correct file");
        EXPECT_EQ(listShown, c.listShown);
        EXPECT_EQ(yesEnabled, c.proposed >= 0);
        // The index is compared only after OK, the one answer that accepts an alternative. Nothing
        // is selected by hand in the step, so the result has to be the proposal itself.
        if (c.result == platform::IDOK) {
            EXPECT_EQ(dialog.Index(), c.proposed);
        }
    }
}

// Goes through the function that builds the dialog itself. The callback receives the finished
// dialog, runs it and hands back the button, which becomes the answer; the chosen index comes back
// through the pointer.
TEST(XmlNotUpdatedDialog, AnswersTheEnginesQuestion) {
    struct Case {
        int click;
        int result;
        int selection;
    };
    // Without a proposal the first (best) alternative is proposed; "No" and "Cancel" choose nothing.
    for (const Case& c : {Case{platform::IDOK, platform::IDOK, 0}, Case{platform::IDNO, platform::IDNO, -1},
                          Case{platform::IDCANCEL, platform::IDCANCEL, -1}}) {
        int selection = -1;
        EXPECT_EQ(AnswerXmlNotUpdated({"12 v. 2", "12 v. 1", "12 v. 0"}, &selection,
                                      [&](CDlgXmlNotUpdated& dialog) {
                                          return RunModal(dialog, "xml_not_updated_engine.png",
                                                          [&] { dialog.ClickItem(c.click); });
                                      }),
                  c.result);
        EXPECT_EQ(selection, c.selection);
    }
    // No callback is passed, so nothing would click a dialog away here: an empty list has to be
    // answered with Cancel without waiting for a user, and the null pointer must be tolerated.
    EXPECT_EQ(AnswerXmlNotUpdated({}, nullptr), platform::IDCANCEL);
}

TEST(PathModuleDialog, SelectAndCancelUndoes) {
    foundation::CBrandList sources;
    for (const char* name : {"Varno", "Kimbra"}) {
        auto source = std::make_unique<foundation::CBrand>();
        source->m_strName = name;
        sources.Sources().push_back(std::move(source));
    }
    // The source is owned through a pointer in the list, so this reference stays good during both
    // runs and shows what the dialog wrote back.
    auto& varno = *sources.Sources()[0];
    for (const char* path : {"/m/a/Xml", "/m/b/Xml"})
        varno.m_modules[path] = foundation::PatchModule{path, "x.cdi", "1.0", "setup", 0};
    varno.m_strFolder = "/m/a/Xml";

    // Cancel runs first because it must leave the folder at /m/a/Xml, which is also where the OK
    // run has to start. The other way round, the cancelled run would begin with /m/b/Xml already
    // chosen.
    for (int ok : {0, 1}) {
        SCOPED_TRACE(ok);
        CPathModuleDlg dialog(sources);
        std::string selected;
        bool tabs = false;
        int rows = 0;
        EXPECT_EQ(RunModal(dialog, ok ? "module_paths_ok.png" : "module_paths.png",
                           [&] {
                               tabs = dialog.IsItemShown(IDC_PATHS_TABS) &&
                                      dialog.IsItemShown(IDC_PATHS_DEFAULT);
                               rows = dialog.ItemAs<wxListCtrl>(IDC_PATHS_LIST)->GetItemCount();
                               // Rows count from 0, so row 1 is /m/b/Xml, the module that is not
                               // the current folder. The selection is made in both runs; only the
                               // closing button differs, which shows that Cancel takes back a
                               // choice already made.
                               dialog.SelectRow(1);
                               dialog.ClickItem(IDC_PATHS_SELECT);
                               selected = dialog.GetItemText(IDC_PATHS_SELECTED);
                               // Moves to the second source, Kimbra, after the choice for Varno.
                               // The dialog must keep the choice of the tab left behind and must
                               // not take the viewed tab as the new default.
                               dialog.ShowTab(1);
                               dialog.ClickItem(ok ? platform::IDOK : platform::IDCANCEL);
                           }),
                  ok ? platform::IDOK : platform::IDCANCEL);
        EXPECT_TRUE(tabs);
        EXPECT_EQ(rows, 2);
        EXPECT_EQ(selected, "/m/b/Xml");
        EXPECT_EQ(dialog.Changed(), ok == 1);
        EXPECT_EQ(varno.m_strFolder, ok ? "/m/b/Xml" : "/m/a/Xml");
        EXPECT_EQ(sources.GetCurrentIndex(), 0);  // viewing another tab does not change the default
    }
}

// A date or time the archive cannot hold is refused by its field and keeps the dialog open with the
// typed text; the corrected one is taken.
TEST(ArchiveDialogs, InformationRefusesADateOrTimeThatIsNone) {
    platform::ScriptedPrompts answers;
    // Messages are now recorded in answers instead of opening a window that would wait for a user
    // in the middle of the step. The service is held by pointer to a local, so it has to be taken
    // out again before the test ends.
    platform::SetPromptService(&answers);
    CArchiGeneralInfo info;
    info.Reset();
    CArchiInfoDlg dialog(info);
    std::vector<std::string> keptTexts;
    bool openAfterRefusals = false;
    EXPECT_EQ(RunModal(dialog, "archive_information_refused.png",
                       [&] {
                           // The text has the right form but February has no 30th day, so the
                           // refusal must come from the calendar and not from the pattern alone.
                           dialog.SetItemText(CArchiInfoDlg::IDC_DATE, "2026-02-30");
                           dialog.ClickItem(platform::IDOK);
                           keptTexts.push_back(dialog.GetItemText(CArchiInfoDlg::IDC_DATE));
                           // The date is put right before the time is spoilt, so the second
                           // refusal can only concern the time: hour 25 lies outside the day.
                           dialog.SetItemText(CArchiInfoDlg::IDC_DATE, "2026-02-28");
                           dialog.SetItemText(CArchiInfoDlg::IDC_TIME, "25:00:00");
                           dialog.ClickItem(platform::IDOK);
                           keptTexts.push_back(dialog.GetItemText(CArchiInfoDlg::IDC_TIME));
                           openAfterRefusals = dialog.IsModal();
                           dialog.SetItemText(CArchiInfoDlg::IDC_TIME, "13:14:15");
                           dialog.ClickItem(platform::IDOK);
                       }),
              platform::IDOK);
    platform::SetPromptService(nullptr);
    EXPECT_TRUE(openAfterRefusals);
    EXPECT_EQ(keptTexts, (std::vector<std::string>{"2026-02-30", "25:00:00"}));
    // Exactly two messages are expected, one for each refused click. The third click, with
    // 2026-02-28 and 13:14:15, must pass without a word, and its values are then read from info.
    std::vector<std::string> told;
    for (const auto& q : answers.Asked()) told.push_back(q.caption + ": " + q.text);
    EXPECT_EQ(told, (std::vector<std::string>{
                        "General information: Date: \"2026-02-30\" is not a date (year-month-day).",
                        "General information: Time: \"25:00:00\" is not a time (hours:minutes:seconds)."}));
    EXPECT_EQ(info.dateTime.year, 2026);
    EXPECT_EQ(info.dateTime.month, 2);
    EXPECT_EQ(info.dateTime.day, 28);
    EXPECT_EQ(info.dateTime.hour, 13);
    EXPECT_EQ(info.dateTime.minute, 14);
    EXPECT_EQ(info.dateTime.second, 15);
}

// "Add" with a file that is no patch package, or whose folder is listed already, tells the user so
// and adds nothing; a patch package becomes a row.
TEST(PathModuleDialog, AddTellsWhatItCouldNotAdd) {
    TempDir dir;
    const fs::path package = dir.path / "new.cdi";
    std::ofstream(package) << "<Package><property name=\"Title\" value=\"New\"/><property name=\"Version\" "
                              "value=\"3.0\"/></Package>";
    const fs::path text = dir.path / "notes.cdi";
    std::ofstream(text) << "not a package";
    foundation::CBrandList sources;
    // The source starts without modules, so the row counts below begin at 0 and show only what
    // AddFile put in.
    sources.Sources().push_back(std::make_unique<foundation::CBrand>());
    sources.Sources()[0]->m_strName = "Varno";
    platform::ScriptedPrompts answers;
    platform::SetPromptService(&answers);
    CPathModuleDlg dialog(sources);
    std::vector<int> rows;
    std::vector<bool> added;
    EXPECT_EQ(RunModal(dialog, "module_paths_add.png",
                       [&] {
                           // The order matters: the text file is refused for its contents, the
                           // package is then accepted, and the same package is refused the second
                           // time because its folder is now listed. The rows therefore go 0, 1, 1,
                           // and only the two refusals leave a message.
                           for (const fs::path& file : {text, package, package}) {
                               added.push_back(dialog.AddFile(file.string()));
                               rows.push_back(dialog.ItemAs<wxListCtrl>(IDC_PATHS_LIST)->GetItemCount());
                           }
                           dialog.ClickItem(platform::IDCANCEL);
                       }),
              platform::IDCANCEL);
    platform::SetPromptService(nullptr);
    EXPECT_EQ(added, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 1}));
    std::vector<std::string> told;
    for (const auto& q : answers.Asked()) told.push_back(q.caption + ": " + q.text);
    const std::string tail =
        "\" was not added: it is no patch package, or its folder is already in the list.";
    EXPECT_EQ(told, (std::vector<std::string>{"Firmware paths: \"" + text.string() + tail,
                                              "Firmware paths: \"" + package.string() + tail}));
}

// A drive that answers from fixed values, with no device behind it. The tests below derive from it
// and override only the answers that matter to them.
class ScriptDrive : public CArchiveDrive {
  public:
    bool FindBestBoot(uint32_t, uint32_t, const CNodeCompInfo&, BootFile&) override { return false; }
    std::vector<IndexedFile> IndexedFiles() override { return {}; }
    std::string IecEditorPath() override { return {}; }
    bool IsProgramLoaded() override { return false; }
    bool CompileIec() override { return false; }
    // Read as hardware 321 version 2 and firmware 55 version 7, which is the text the archive
    // dialog must show. Since UploadCell fails for each item, this is where the identity comes
    // from.
    std::optional<LegacyIdentity> Legacy() override { return LegacyIdentity{321, 2, 55, 7, 0, true}; }
    int UploadCell(const std::string&, uint8_t*, uint32_t&) override { return -1; }
    std::string DeviceName() override { return "Axis 1"; }
    std::string FirmwarePath() override { return {}; }
    // Writes a minimal file and reports success, so that creating the archive finds a parameter
    // file to take in.
    bool ExportParameters(const fs::path& file) override {
        std::ofstream(file) << "<DEVICE Type=\"0\" SwRev=\"0\"/>";
        return true;
    }
};

TEST(ArchiveDialogs, CreateArchiveWithInformationAndParameters) {
    TempDir dir;
    platform::ScriptedPrompts answers;
    platform::SetPromptService(&answers);
    foundation::CXmlDocument description;
    ASSERT_EQ(description.LoadXml("<Archive defaultname=\"axis.arc\"><Objects><Information selected=\"1\"/>"
                                  "<Parameters selected=\"1\"><Opt name=\"target\" selected=\"1\"/><Opt "
                                  "name=\"file\"/></Parameters>"
                                  "</Objects></Archive>"),
              foundation::S_OK);
    CArchivio archive;
    archive.Load(&description.Root());
    // Replaced after Load, so that the archive is written into the scratch directory and not under
    // the bare name from the description.
    archive.defaultName = (dir.path / "axis.arc").string();
    ScriptDrive drive;
    CArchivioDlg dialog(archive, drive);
    // The item dialogs run under the display too, each with its own picture.
    dialog.openItemDialog = [&](ArchiveRow row) {
        // Only the Information and Parameters buttons are clicked in this test, so any other row
        // may fall through to the information dialog. The pointer to the information is followed
        // without a test because the description lists that object.
        if (row == ArchiveRow::Parameters) {
            CArchiParamDlg param(archive, drive);
            return RunModal(param, "archive_parameters.png", [&] { param.ClickItem(platform::IDOK); });
        }
        CArchiInfoDlg info(*archive.info);
        return RunModal(info, "archive_information.png", [&] {
            info.SetItemText(CArchiInfoDlg::IDC_VERSION, "1.2 b3");
            // Takes the blank out of the typed version, turning 1.2 b3 into 1.2b3. It is called
            // directly here, so the result can be read from the field before OK closes the dialog.
            info.NormaliseVersion();
            EXPECT_EQ(info.GetItemText(CArchiInfoDlg::IDC_VERSION), "1.2b3");
            info.ClickItem(platform::IDOK);
        });
    };
    std::string device, sizeBefore, sizeAfter;
    bool bootShown = true;
    EXPECT_EQ(RunModal(
                  dialog, "create_archive.png",
                  [&] {
                      device = dialog.GetItemText(IDC_ARCHIVE_DEVICE);
                      bootShown = dialog.IsItemShown(CArchivioDlg::CheckId(ArchiveRow::Boot));
                      sizeBefore = dialog.GetItemText(IDC_ARCHIVE_SIZE);
                      // Each of these clicks runs an item dialog in a loop of its own inside the
                      // current step, and the next line needs it closed again. The size is read
                      // before and after, because the edited items must change it.
                      dialog.ClickItem(CArchivioDlg::ButtonId(ArchiveRow::Information));
                      dialog.ClickItem(CArchivioDlg::ButtonId(ArchiveRow::Parameters));
                      sizeAfter = dialog.GetItemText(IDC_ARCHIVE_SIZE);
                      dialog.ClickItem(IDC_ARCHIVE_CREATE);
                      // Creating the archive leaves the dialog open, so Cancel is what closes it.
                      // That is why the run is expected to return IDCANCEL although the archive
                      // was written.
                      dialog.ClickItem(platform::IDCANCEL);
                  },
                  [&] { return dialog.DriveRead(); }),
              platform::IDCANCEL);
    platform::SetPromptService(nullptr);
    EXPECT_EQ(device, "Hardware:321 v.2  Firmware:55 v.7");
    EXPECT_FALSE(bootShown);
    EXPECT_NE(sizeBefore, sizeAfter);
    // Only the first five characters are compared; whatever follows the version is left open.
    EXPECT_EQ(archive.info->version.substr(0, 5), "1.2b3");
    EXPECT_TRUE(fs::exists(dir.path / "axis.arc"));
    ASSERT_FALSE(answers.Asked().empty());
    EXPECT_EQ(answers.Asked().back().text, "Archive successfully created.");
}

// A drive that fell silent: the dialog comes up at once, the identity's first unanswered read ends
// the reading (one time-out, not one per record), and the user is told so in front of the dialog,
// whose items then work from what is known.
TEST(ArchiveDialogs, ASilentDriveIsToldInFrontOfTheDialogAfterOneRead) {
    // Differs from a drive that merely refuses: the upload returns the same -1, but
    // LastUploadUnanswered tells that no reply came at all. Each requested item is noted, so the
    // test can count the attempts.
    class SilentDrive : public ScriptDrive {
      public:
        std::optional<LegacyIdentity> Legacy() override { return std::nullopt; }
        int UploadCell(const std::string& item, uint8_t*, uint32_t&) override {
            uploads.push_back(item);
            return -1;
        }
        bool LastUploadUnanswered() override { return true; }
        std::vector<std::string> uploads;
    };
    platform::ScriptedPrompts answers;
    platform::SetPromptService(&answers);
    foundation::CXmlDocument description;
    ASSERT_EQ(description.LoadXml("<Archive defaultname=\"axis.arc\"><Objects><Information selected=\"1\"/>"
                                  "</Objects></Archive>"),
              foundation::S_OK);
    CArchivio archive;
    archive.Load(&description.Root());
    SilentDrive drive;
    CArchivioDlg dialog(archive, drive);
    bool createEnabled = false;
    platform::WindowHandle shown = 0;
    EXPECT_EQ(RunModal(
                  dialog, "create_archive_silent.png",
                  [&] {
                      // The handle is taken while the dialog is open, to be compared afterwards
                      // with the owner recorded for the message.
                      shown = dialog.Handle();
                      createEnabled = dialog.IsItemEnabled(IDC_ARCHIVE_CREATE);
                      dialog.ClickItem(platform::IDCANCEL);
                  },
                  [&] { return dialog.DriveRead(); }),
              platform::IDCANCEL);
    platform::SetPromptService(nullptr);
    // One entry proves that the reading stopped at the first silence; a second would mean another
    // time-out for the user to sit through.
    EXPECT_EQ(drive.uploads, std::vector<std::string>{"upload_comp_hw"});
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].caption, "Create archive");
    EXPECT_EQ(answers.Asked()[0].text, "The drive does not answer: the device could not be identified.");
    EXPECT_EQ(answers.Asked()[0].owner, shown);
    EXPECT_TRUE(createEnabled);
}

}  // namespace

namespace {

// The search opens and closes this window within a single call, so a test cannot look at it
// afterwards. The override takes the picture, the text and the caption at the moment the first
// line is set.
class WatchingWindow : public packages::ui::CCloudSearchWindow {
  public:
    using CCloudSearchWindow::CCloudSearchWindow;
    void SetText(int line, const std::string& text) override {
        // The base class goes first, so that the new text is in the window before it is pictured
        // and read back.
        CCloudSearchWindow::SetText(line, text);
        if (line == 0 && Wx()) {
            platform::ui::ProcessPending();
            pictured = platform::ui::SaveWindowPicture(Wx(), Artifacts() / "cloud_search.png");
            first = Text(0);
            caption = Wx()->GetTitle().utf8_string();
        }
    }
    bool pictured = false;
    std::string first, caption;
};

TEST(CloudSearchWindow, ShowsTheSearchAndClosesWithIt) {
    WatchingWindow window(nullptr);
    // Registers a pointer to a local, which has to be cleared again before the window goes out of
    // scope.
    foundation::SetCloudSearchProgress(&window);
    foundation::CIdentity wanted;
    // Appears in the window as 1234 v. 2.3.1: the code first, then the three parts of the version.
    wanted.Set(1234, 2, 3, 1, 0);
    foundation::CloudSearchSettings settings;
    settings.baseAddress = "http://127.0.0.1:1/";  // nobody listens: the search fails at once
    settings.targetFolder = fs::temp_directory_path() / "tunova_cloud_window_unused";
    std::string message;
    EXPECT_FALSE(foundation::SearchCloudIndex(wanted, settings, &message));
    foundation::SetCloudSearchProgress(nullptr);
    EXPECT_TRUE(window.pictured);
    EXPECT_EQ(window.caption, "Searching libraries in source directory");
    EXPECT_EQ(window.first, "Searching Vkr cloud for configuration file 1234 v. 2.3.1 ...");
    // The search must have closed the window by the time it returns, on failure as well.
    EXPECT_EQ(window.Wx(), nullptr);
    EXPECT_EQ(message, "Failed download index");
}

}  // namespace

namespace {

class BootDrive : public ScriptDrive {
  public:
    std::vector<BootFile> CompatibleBoots(uint32_t hwCode, uint32_t bootCode, const CNodeCompInfo&) override {
        asked = {hwCode, bootCode};
        // Path, boot code, version and beta: the second entry is the one shown later as boot 11
        // version 4 beta 2. The arguments are kept in asked, so the test can check that the
        // identity read from the drive, 321 and 11, is what the dialog asks with.
        return {{"/boots/b3.xml", 11, 3, 0}, {"/boots/b4.xml", 11, 4, 2}};
    }
    std::optional<LegacyIdentity> Legacy() override { return LegacyIdentity{321, 2, 11, 1, 0, false}; }
    std::pair<uint32_t, uint32_t> asked;
};

TEST(ArchiveDialogs, BootDialogPicksACompatibleBoot) {
    platform::ScriptedPrompts answers;
    platform::SetPromptService(&answers);
    foundation::CXmlDocument description;
    // Best is selected at the start and compatible is not, so the step has to switch them. The
    // options for the same boot and for the XML are not listed, and their items must therefore
    // stay hidden.
    ASSERT_EQ(description.LoadXml("<Archive><Objects><Boot selected=\"1\"><Opt name=\"best\" selected=\"1\"/>"
                                  "<Opt name=\"compatible\"/><Opt name=\"binary\" selected=\"1\"/></Boot>"
                                  "</Objects></Archive>"),
              foundation::S_OK);
    CArchivio archive;
    archive.Load(&description.Root());
    BootDrive drive;
    const CNodeCompInfo node = ReadNodeIdentity(drive);
    CArchiBootDlg dialog(archive, drive, node);
    // Replaces the way the selection dialog is run, so the click on the select button opens it
    // under RunModal, with its own picture and step nested in the outer one.
    dialog.runSelect = [](CArchiSelectDlg& select) {
        return RunModal(select, "archive_select_version.png", [&] {
            EXPECT_EQ(select.GetItemText(CArchiSelectDlg::IDC_TITLE), "Boot 11 version:");
            // Setting the selection from code sends no event in wxWidgets, so OK has to read the
            // list itself. Row 1 is b4.xml.
            select.ItemAs<wxListBox>(CArchiSelectDlg::IDC_LIST)->SetSelection(1);
            select.ClickItem(platform::IDOK);
        });
    };
    std::string before, after;
    bool sameShown = true, xmlShown = true;
    EXPECT_EQ(RunModal(dialog, "archive_boot.png",
                       [&] {
                           before = dialog.GetItemText(CArchiBootDlg::IDC_PICKED);
                           sameShown = dialog.IsItemShown(CArchiBootDlg::IDC_SAME);
                           xmlShown = dialog.IsItemShown(CArchiBootDlg::IDC_XML);
                           dialog.CheckItem(CArchiBootDlg::IDC_BEST, 0);
                           dialog.CheckItem(CArchiBootDlg::IDC_COMPATIBLE, 1);
                           dialog.ClickItem(CArchiBootDlg::IDC_SELECT);
                           after = dialog.GetItemText(CArchiBootDlg::IDC_PICKED);
                           dialog.ClickItem(platform::IDOK);
                       }),
              platform::IDOK);
    platform::SetPromptService(nullptr);
    EXPECT_EQ(before, "none");
    EXPECT_FALSE(sameShown);
    EXPECT_FALSE(xmlShown);
    EXPECT_EQ(after, "boot 11 version 4 beta 2");
    EXPECT_EQ(drive.asked, (std::pair<uint32_t, uint32_t>{321, 11}));
    EXPECT_TRUE(archive.boot->compatible.selected);
    EXPECT_FALSE(archive.boot->best.selected);
    EXPECT_EQ(archive.boot->pickedPath, "/boots/b4.xml");
    EXPECT_EQ(archive.boot->version, 4u);  // loaded as the compatible boot
}

}  // namespace
