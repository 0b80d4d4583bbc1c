// The user firmware and firmware details windows under the display: each opens, runs its main
// path and leaves a picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <wx/app.h>
#include <wx/dnd.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include "../packages/PackageTestSupport.h"
#include "packages/FirmwareContainer.h"
#include "packages/ui/DlgDownDetails.h"
#include "packages/ui/UserFirmwareDlg.h"
#include "platform/Prompt.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/FolderBrowser.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "tests/support/ClipboardLock.h"

using namespace packages;
using namespace packages::ui;
namespace fs = std::filesystem;

namespace {

fs::path Artifacts() {
    return fs::path(TUNOVA_BINARY_DIR) / "artifacts" / "packages_ui";
}

// Runs the dialog modally with a step queued for its event loop and returns DoModal's result. The
// step has to close the dialog itself, or the call does not come back. An optional ready condition
// is waited for before the picture is taken and the step runs.
template <class D, class F>
int RunModal(D& dialog, const std::string& picture, F step, std::function<bool()> ready = nullptr) {
    wxTheApp->CallAfter([&dialog, picture, step, ready] {
        platform::ui::RunUntil([&] { return dialog.Wx() != nullptr && dialog.Wx()->IsShownOnScreen(); },
                               10000);
        if (ready) {
            EXPECT_TRUE(platform::ui::RunUntil(ready, 20000));
        }
        // Pending events are handled first, so that the picture shows the window after its updates
        // and not halfway through them.
        platform::ui::ProcessPending();
        EXPECT_TRUE(platform::ui::SaveWindowPicture(dialog.Wx(), Artifacts() / picture));
        step();
    });
    return dialog.DoModal();
}

// A private temporary folder for the test (the windows must leave nothing in it) and the
// sources with their user folders below it.
class FirmwareDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep the folders apart when several test processes run
        // at once. What an earlier run with the same name left behind is removed before use.
        root_ = fs::temp_directory_path() / ("tunova_fw_dialogs_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "tmp");
        const char* old = std::getenv("TMPDIR");
        // The value is copied into a string because the pointer from getenv may no longer be valid
        // after the setenv below. An empty optional means that TMPDIR was not set at all, which
        // TearDown has to restore differently from an empty value.
        oldTmp_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
        cwd_ = fs::current_path();
        // Prompts are answered from the script, so no real message box can block the modal loop,
        // and the test can read afterwards what was asked.
        platform::SetPromptService(&answers_);
    }
    void TearDown() override {
        // The service is taken out first because it points at answers_, a member that goes away
        // with the fixture. The check for an empty tmp folder has to come before root_ is removed.
        platform::SetPromptService(nullptr);
        EXPECT_EQ(fs::current_path(), cwd_);
        // Nothing (icons or other) was written to the temporary folder.
        EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
        if (oldTmp_)
            ::setenv("TMPDIR", oldTmp_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        fs::remove_all(root_);
    }
    void AddSource(const std::string& name) {
        auto source = std::make_unique<foundation::CBrand>();
        source->m_strName = name;
        // The dialog works in the Xml folder below this base, so a test's files for a source go to
        // root_ / name / "Xml".
        source->m_strBaseFolder = (root_ / name).string();
        sources_.Sources().push_back(std::move(source));
    }
    fs::path Put(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
        return file;
    }
    fs::path root_, cwd_;
    // Holds the caller's TMPDIR, or nothing if it was unset.
    std::optional<std::string> oldTmp_;
    foundation::CBrandList sources_;
    platform::ScriptedPrompts answers_;
};

// There is no prestatus or prenumber here, so the version column is a plain "2.3.1".
const char* kIdentityFile =
    "<DEVICE hw=\"410\"><Identity><Product code=\"1234\" name=\"Axis drive\"/>"
    "<Version major=\"2\" minor=\"3\" patch=\"1\"/></Identity></DEVICE>";
const char* kLegacyFile =
    "<DEVICE hw=\"77\" sw=\"20\" sw_ver=\"3\"><Description>Old drive</Description></DEVICE>";

TEST_F(FirmwareDialogs, UserFirmwareListImportRemoveExport) {
    AddSource("Varno");
    const fs::path folder = root_ / "Varno" / "Xml";
    Put(folder / "20_3.xml", kLegacyFile);
    Put(folder / "plain.xml", kLegacyFile);
    const fs::path incoming = Put(root_ / "in" / "1234_2.xml", kIdentityFile);
    const fs::path broken = Put(root_ / "in" / "9_broken.xml", "<DEVICE hw=\"1 <");
    fs::create_directories(root_ / "out");

    CUserFirmwareDlg dialog(sources_);
    // Both hooks replace desktop windows: the export folder is given without a browser, and the
    // folder to open is only recorded. The next test leaves the first hook alone and drives the
    // real browser.
    dialog.chooseExportFolder = [&] { return std::optional<fs::path>(root_ / "out"); };
    fs::path opened;
    dialog.openFolder = [&](const fs::path& f) {
        opened = f;
        return true;
    };
    std::vector<std::string> first, imported, afterRemove;
    // Each flag starts at the opposite of the value expected below, so a step that did not get
    // that far makes the checks fail.
    bool tabs = true, text = false, workerAfter = true;
    std::string folderText;
    // Answers are used in the order pushed, which therefore has to follow the clicks in the step:
    // export with nothing selected, export of two rows, then removal.
    answers_.PushAnswer(platform::IDOK);   // "Empty selection"
    answers_.PushAnswer(platform::IDOK);   // "File(s) successfully copied."
    answers_.PushAnswer(platform::IDYES);  // "Confirm deleting file(s)?"
    EXPECT_EQ(RunModal(
                  dialog, "user_firmware.png",
                  [&] {
                      first = dialog.RowTexts();
                      tabs = dialog.IsItemShown(IDC_UFW_TABS);
                      text = dialog.IsItemShown(IDC_UFW_TEXT);
                      folderText = dialog.GetItemText(IDC_UFW_FOLDER);
                      // The broken file is imported as well. Its contents are judged when the
                      // folder is listed, where it shows up with the parser's error as its
                      // description.
                      dialog.ImportFiles({incoming, broken});
                      // An import starts a new scan, and the rows are complete only once it is
                      // done, so reading them earlier could give the old list.
                      EXPECT_TRUE(platform::ui::RunUntil([&] { return dialog.ScanDone(); }, 20000));
                      imported = dialog.RowTexts();
                      platform::ui::ProcessPending();
                      EXPECT_TRUE(platform::ui::SaveWindowPicture(
                          dialog.Wx(), Artifacts() / "user_firmware_imported.png"));
                      dialog.ClickItem(IDC_UFW_EXPORT);  // nothing selected
                      // After the import the sorted rows are 1234_2.xml, 20_3.xml and
                      // 9_broken.xml, so 0 and 1 are the two good files. The selection is not
                      // renewed before the removal, which takes the same two and leaves one row.
                      dialog.SelectRows({0, 1});
                      dialog.ClickItem(IDC_UFW_EXPORT);
                      dialog.ClickItem(IDC_UFW_REMOVE);
                      EXPECT_TRUE(platform::ui::RunUntil([&] { return dialog.ScanDone(); }, 20000));
                      afterRemove = dialog.RowTexts();
                      dialog.ClickItem(IDC_UFW_OPEN_FOLDER);
                      dialog.ClickItem(platform::IDOK);
                      // Read while still inside the step, right after OK, so the scan worker must
                      // already have stopped by the time the click returns.
                      workerAfter = dialog.WorkerRunning();
                  },
                  [&] { return dialog.ScanDone(); }),
              platform::IDOK);
    EXPECT_FALSE(tabs);
    EXPECT_TRUE(text);
    EXPECT_EQ(folderText, folder.string());
    EXPECT_EQ(first, std::vector<std::string>{"20_3.xml|77|20|3|Old drive"});
    ASSERT_EQ(imported.size(), 3u);
    EXPECT_EQ(imported[0], "1234_2.xml|410|1234|2.3.1|Axis drive");
    EXPECT_EQ(imported[1], "20_3.xml|77|20|3|Old drive");
    EXPECT_EQ(imported[2].rfind("9_broken.xml||||Not a valid XML file", 0), 0u) << imported[2];
    EXPECT_EQ(afterRemove.size(), 1u);
    EXPECT_TRUE(fs::exists(root_ / "out" / "1234_2.xml"));
    EXPECT_TRUE(fs::exists(root_ / "out" / "20_3.xml"));
    EXPECT_FALSE(fs::exists(folder / "20_3.xml"));
    // plain.xml has no underscore, so it was never listed and has to survive the removal.
    EXPECT_TRUE(fs::exists(folder / "plain.xml"));
    EXPECT_EQ(opened, folder);
    EXPECT_FALSE(workerAfter);
    std::vector<std::string> asked;
    for (const auto& q : answers_.Asked()) asked.push_back(q.text);
    EXPECT_EQ(asked, (std::vector<std::string>{"Empty selection", "File(s) successfully copied.",
                                               "Confirm deleting file(s)?"}));
}

// Export asks for the destination in the folder browser, titled as the user expects: the chosen
// folder gets the selected file, a cancel copies nothing and says nothing.
TEST_F(FirmwareDialogs, UserFirmwareExportAsksForTheFolderInTheBrowser) {
    AddSource("Varno");
    Put(root_ / "Varno" / "Xml" / "20_3.xml", kLegacyFile);
    fs::create_directories(root_ / "out");
    for (const bool choose : {true, false}) {
        SCOPED_TRACE(choose ? "chosen" : "cancelled");
        // A copy left by the first turn would make the cancelled turn look like an export, so it
        // is deleted before each turn.
        fs::remove(root_ / "out" / "20_3.xml");
        answers_.Clear();
        // The first turn ends in one message and the second in none, so a default answer fits both
        // where a pushed one would be left over.
        answers_.SetDefaultAnswer(platform::IDOK);
        CUserFirmwareDlg dialog(sources_);
        std::string title;
        EXPECT_EQ(RunModal(
                      dialog, "user_firmware_export.png",
                      [&] {
                          dialog.SelectRows({0});
                          // This inner step is queued before the click on export, so that it can
                          // run while the browser that the click opens is waiting for the user.
                          wxTheApp->CallAfter([&] {
                              platform::ui::FolderBrowser* browser = nullptr;
                              platform::ui::RunUntil(
                                  [&] {
                                      // The browser is created inside the dialog's code and no
                                      // pointer to it is handed out, so it is looked up among the
                                      // top-level windows. Only a visible one counts.
                                      for (wxWindow* w : wxTopLevelWindows)
                                          if (auto* b = dynamic_cast<platform::ui::FolderBrowser*>(w);
                                              b != nullptr && b->IsShown())
                                              browser = b;
                                      return browser != nullptr;
                                  },
                                  10000);
                              ASSERT_NE(browser, nullptr);
                              // The labels of all static texts directly in the browser are joined,
                              // so the check does not depend on which of them holds the title.
                              for (wxWindow* child : browser->GetChildren())
                                  if (auto* label = dynamic_cast<wxStaticText*>(child))
                                      title += label->GetLabel().utf8_string();
                              if (choose) {
                                  EXPECT_TRUE(browser->SetSelection(root_ / "out"));
                                  browser->Choose();
                              } else {
                                  browser->Cancel();
                              }
                          });
                          dialog.ClickItem(IDC_UFW_EXPORT);
                          dialog.ClickItem(platform::IDOK);
                      },
                      [&] { return dialog.ScanDone(); }),
                  platform::IDOK);
        EXPECT_NE(title.find("Select destination folder"), std::string::npos) << title;
        EXPECT_EQ(fs::exists(root_ / "out" / "20_3.xml"), choose);
        std::vector<std::string> asked;
        for (const auto& q : answers_.Asked()) asked.push_back(q.text);
        // A cancelled export must not even raise "Empty selection" or an error: the list of
        // prompts has to be empty.
        EXPECT_EQ(asked, choose ? std::vector<std::string>{"File(s) successfully copied."}
                                : std::vector<std::string>{});
    }
}

TEST_F(FirmwareDialogs, UserFirmwareTabsShowEachSourcesFolder) {
    AddSource("Varno");
    AddSource("Kimbra");
    // The dialog opens on the current source, so the first rows read are those of Kimbra, although
    // Varno was added first.
    sources_.SetCurrentIndex(1);
    Put(root_ / "Varno" / "Xml" / "1_a.xml", kLegacyFile);
    Put(root_ / "Kimbra" / "Xml" / "2_b.xml", kIdentityFile);
    CUserFirmwareDlg dialog(sources_);
    std::vector<std::string> kimbra, varno;
    bool tabs = false;
    EXPECT_EQ(RunModal(
                  dialog, "user_firmware_tabs.png",
                  [&] {
                      // With two sources the tabs take the place of the plain text, the reverse of
                      // the test with one source above.
                      tabs = dialog.IsItemShown(IDC_UFW_TABS) && !dialog.IsItemShown(IDC_UFW_TEXT);
                      kimbra = dialog.RowTexts();
                      // Details are switched off before the tab changes, so the scan awaited below
                      // is for Varno with names only and the row ends in four empty columns.
                      dialog.CheckItem(IDC_UFW_DETAILS, 0);
                      dialog.ShowTab(0);
                      EXPECT_TRUE(platform::ui::RunUntil([&] { return dialog.ScanDone(); }, 20000));
                      varno = dialog.RowTexts();
                      dialog.ClickItem(platform::IDOK);
                  },
                  [&] { return dialog.ScanDone(); }),
              platform::IDOK);
    EXPECT_TRUE(tabs);
    EXPECT_EQ(kimbra, std::vector<std::string>{"2_b.xml|410|1234|2.3.1|Axis drive"});
    EXPECT_EQ(varno, std::vector<std::string>{"1_a.xml||||"});  // names only without details
    EXPECT_EQ(dialog.Folder(), root_ / "Varno" / "Xml");
}

TEST_F(FirmwareDialogs, DroppedFilesAreImportedAndFailuresSaid) {
    AddSource("Varno");
    const fs::path dropped = Put(root_ / "in" / "7_drop.xml", kLegacyFile);
    CUserFirmwareDlg dialog(sources_);
    std::vector<std::string> rows;
    answers_.PushAnswer(platform::IDOK);  // the copy error
    EXPECT_EQ(RunModal(
                  dialog, "user_firmware_drop.png",
                  [&] {
                      // The list's own drop target is called directly, which runs the same handler
                      // as a real drop without needing the desktop's drag and drop.
                      auto* target =
                          dynamic_cast<wxFileDropTarget*>(dialog.Item(IDC_UFW_LIST)->GetDropTarget());
                      ASSERT_NE(target, nullptr);
                      wxArrayString names;
                      names.Add(wxString::FromUTF8(dropped.string()));
                      // The second file does not exist. Its failure must be reported once and must
                      // not keep the first file from being imported.
                      names.Add(wxString::FromUTF8((root_ / "in" / "8_gone.xml").string()));
                      target->OnDropFiles(0, 0, names);
                      EXPECT_TRUE(platform::ui::RunUntil([&] { return dialog.ScanDone(); }, 20000));
                      rows = dialog.RowTexts();
                      dialog.ClickItem(platform::IDOK);
                  },
                  [&] { return dialog.ScanDone(); }),
              platform::IDOK);
    EXPECT_EQ(rows, std::vector<std::string>{"7_drop.xml|77|20|3|Old drive"});
    ASSERT_EQ(answers_.AskedCount(), 1u);
    EXPECT_EQ(answers_.Asked()[0].text.rfind("Error copying file.\n", 0), 0u) << answers_.Asked()[0].text;
    EXPECT_EQ(answers_.Asked()[0].caption, "Error");
}

// Builds a valid container in memory. The id values 1234, 2, 3 and 1 come back in the details tree
// as "Firmware 1234 v. 2.3.1", so the two have to be changed together.
std::vector<uint8_t> GoodContainer() {
    using namespace package_test;
    Header4::Component c;
    const uint16_t id[6] = {1234, 2, 3, 1, 0, 0};
    std::copy(id, id + 6, c.id);
    c.attributes = {{1, 3}};
    return Container({{22, 2, Header4().Identity(c).Hardware({410, 411}).Manage(1, 1, 2, 3, 4).Build()},
                      {57, 2, {1, 2, 3, 4}}});
}

TEST_F(FirmwareDialogs, DetailsShowTheContainerAndCopyIt) {
    // The clipboard belongs to the whole display, so the lock is held for all of the test.
    // Otherwise another test could replace the text between the copy and the read.
    const windowtest::ClipboardLock clipboard;
    const fs::path good = root_ / "fw.bin";
    const auto bytes = GoodContainer();
    std::ofstream(good, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const fs::path bad = Put(root_ / "bad.bin", "CC damaged");
    struct Case {
        fs::path file;
        std::string incompatibility;
        const char* picture;
    };
    // The same good file is shown without and with a cause of incompatibility, then a damaged one
    // that has only an error to show.
    for (const Case& c : {Case{good, "", "firmware_details.png"},
                          Case{good, "firmware:Hardware 410 requires 9 v. 2, device has 9 v. 1",
                               "firmware_details_incompatible.png"},
                          Case{bad, "", "firmware_details_damaged.png"}}) {
        SCOPED_TRACE(c.picture);
        CFirmwareContainer container;
        const std::string error = container.ReadFirmwareInfo(c.file, true, true);
        // The details keep a pointer to the container, so the container is declared before the
        // dialog and outlives it.
        const FirmwareDetails details{&container, error, c.incompatibility};
        CDlgDownDetails dialog(details);
        std::string tree, selected;
        std::optional<std::string> clipboard;
        EXPECT_EQ(RunModal(dialog, c.picture,
                           [&] {
                               tree = dialog.TreeText();
                               selected = dialog.SelectedText();
                               // Growing the window makes it lay out its controls again before the
                               // copy button is used.
                               dialog.Wx()->SetSize(dialog.Wx()->GetSize() + wxSize(80, 60));
                               platform::ui::ProcessPending();
                               dialog.ClickItem(IDC_DETAILS_COPY);
                               clipboard = platform::ui::GetClipboardText();
                               dialog.ClickItem(platform::IDOK);
                           }),
                  platform::IDOK);
        std::string expectedCopy = FirmwareDetailsCopyText(details, false);
        EXPECT_EQ(clipboard, std::optional<std::string>(expectedCopy));
        if (!error.empty()) {
            // For a file that could not be read, the tree is only the error line. The tree text
            // ends each line with a newline, while the copied text is the bare error.
            EXPECT_EQ(tree, error + "\n");
            EXPECT_EQ(expectedCopy, error);
            continue;
        }
        EXPECT_EQ(selected, c.file.string());
        EXPECT_NE(tree.find("  Firmware 1234 v. 2.3.1\n"), std::string::npos) << tree;
        // The comparison works in both directions: the cause has to be there when the case gives
        // one and must be absent when it does not.
        EXPECT_EQ(tree.find("Cause of incompatibility") != std::string::npos, !c.incompatibility.empty())
            << tree;
    }
}

}  // namespace
