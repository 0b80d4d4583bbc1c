// The user motor databases of the three drive kinds, the motor selection lists and the motor
// options popup: what each action leaves in the saved user file (against golden files, motor ids
// masked), the version rule, the question on leaving, and the rules behind the fields and lists.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <cerrno>

#include "config/MotorContextDlg.h"
#include "config/MotorSelectionDlg.h"
#include "config/NewUserMotorDlg.h"
#include "config/UserMotorFile.h"
#include "config/UserMotorsDlg.h"
#include "controls/GridCtrl.h"
#include "drive/MotorDatabase.h"
#include "drive/Qd.h"
#include "foundation/ProgramFolders.h"
#include "foundation/XmlAttribute.h"
#include "foundation/XmlDocument.h"
#include "platform/ui/Gui.h"
#include "tests/support/BindingTable.h"
#include "tests/support/ModalRunner.h"
#include "tests/support/PromptScope.h"

using namespace config;
namespace fs = std::filesystem;
using foundation::CXmlNode;

namespace {

// A motor's sizes as a user types them: each a number its field takes (a field the motor's kind
// hides is left alone).
void TypeSizes(platform::ui::ControlHost& dialog, const std::vector<std::pair<int, const char*>>& sizes) {
    // Fields are typed in list order, so a later entry for the same id would win. Hidden fields
    // are skipped, which lets one table serve motors with different visible fields.
    for (const auto& [id, text] : sizes)
        if (dialog.IsItemShown(id)) dialog.SetItemText(id, text);
}
// Later tests and golden files look for these texts in the saved file, for example
// StallCurrent="3.5" and Poles="8". A change here has to be carried there.
const std::vector<std::pair<int, const char*>> kBrushlessSizes = {
    {IDC_UMB_POLES, "8"},
    {IDC_UMB_STALL_CURRENT, "3.5"},
    {IDC_UMB_PEAK_CURRENT, "10"},
    {IDC_UMB_INERTIA, "1.5"},
    {IDC_UMB_INDUCTANCE, "2"},
    {IDC_UMB_RESISTANCE, "1"},
    {IDC_UMB_TORQUE_CONSTANT, "0.5"},
    {IDC_UMB_RATED_SPEED, "3000"},
    {IDC_UMB_POLE_PITCH, "32"},
};
// The same sizes for the integrated motor dialog, which has its own control ids and more limits.
// They also end up in a golden file.
const std::vector<std::pair<int, const char*>> kIntegratedSizes = {
    {IDC_UMJ_POLES, "8"},
    {IDC_UMJ_RATED_CURRENT, "2.345"},
    {IDC_UMJ_MAX_CURRENT, "7"},
    {IDC_UMJ_INERTIA, "0.4"},
    {IDC_UMJ_INDUCTANCE, "3"},
    {IDC_UMJ_RESISTANCE, "1.2"},
    {IDC_UMJ_TORQUE_CONSTANT, "0.6"},
    {IDC_UMJ_RATED_TORQUE, "1.3"},
    {IDC_UMJ_MAX_TORQUE, "4"},
    {IDC_UMJ_RATED_SPEED, "3000"},
    {IDC_UMJ_MAX_SPEED, "6000"},
    {IDC_UMJ_MAX_VOLTAGE, "560"},
    {IDC_UMJ_POLE_PITCH, "32"},
    {IDC_UMJ_RESOLUTION, "4096"},
};

fs::path Golden(const std::string& name) {
    return fs::path(TUNOVA_FIXTURES) / "config" / "usermotors" / name;
}
fs::path Motors(const std::string& name) {
    return fs::path(TUNOVA_FIXTURES) / "drive" / "motors" / name;
}
// Binary mode keeps the CRLF line ends for the byte comparisons. A file that can't be opened reads
// as an empty string.
std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// Fresh motor ids are random: masked before a comparison.
std::string MaskIds(const std::string& text) {
    // Matches a random UUID in lower case: the third group starts with the version digit 4 and the
    // fourth with 8, 9, a or b. Hand-written ids such as "x" stay visible. The pattern is static
    // because compiling a regex is slow.
    static const std::regex guid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    // All ids become the same word, so a comparison of masked texts shows that a fresh id is there
    // but not that two ids differ.
    return std::regex_replace(text, guid, "GUID");
}

// Gives each test its own data folder, answers to prompts and a parent window. A test fills a
// drive object and perhaps a user file, runs a dialog through Run with a step that acts as the
// user, then looks at the saved file and at what the prompts said.
class UserMotorDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep parallel runs apart. A folder left by a crashed
        // run with the same name is removed first, since an old user file would change the result.
        dir_ = fs::temp_directory_path() / ("tunova-usermotors-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "data" / "tunova");
        // Has to be set before InitProgramFolders, so that the program's folders resolve into the
        // test's own tree and the tests don't touch the real user data.
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        foundation::InitProgramFolders();
        // A message box a test didn't prepare for is answered with OK instead of waiting for a
        // person. Tests that need another answer push it first.
        prompts_.Prompts().SetDefaultAnswer(platform::IDOK);
        // A parent for the dialogs. It is created with new and released through Destroy in
        // TearDown, as wxWidgets wants for top-level windows, so there is no delete.
        frame_ = new wxFrame(nullptr, wxID_ANY, "Tunova", wxDefaultPosition, wxSize(900, 700));
        // Pictures go to the build tree and not to dir_, so they are still there after TearDown.
        pictures_ = fs::path(TUNOVA_BINARY_DIR) / "artifacts" / "config";
        fs::create_directories(pictures_);
    }
    void TearDown() override {
        frame_->Destroy();
        // Destroy on a top-level window only schedules the deletion. Processing the pending events
        // lets it happen before the next test starts.
        platform::ui::ProcessPending();
        std::error_code ec;
        // Errors are collected in ec and dropped: a test may have left a plain file or nothing at
        // this path, and cleaning up should not fail the test.
        fs::permissions(dir_ / "data" / "tunova", fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    fs::path UserFile() { return dir_ / "data" / "tunova" / drive::CMotorDatabase::kUserFile; }
    // The temporary stream closes at the end of the statement, so a dialog opened next reads the
    // complete text.
    void PutUserFile(const std::string& text) { std::ofstream(UserFile(), std::ios::binary) << text; }
    // The title dialog answered from a list; an empty entry cancels.
    TitleAsker Titles(std::vector<std::string> answers) {
        // The queue is held by a shared pointer, so copies of the returned function use up one
        // common list of answers. It also lets the lambda, whose own captures are constant, remove
        // entries.
        auto queue = std::make_shared<std::vector<std::string>>(std::move(answers));
        return [queue, this](wxWindow*, std::string& title) {
            // Counted before anything else, so titlesAsked_ also includes questions that were
            // cancelled. A test can expect 0 to show that no title was asked.
            ++titlesAsked_;
            // Once the list is used up, every further question is cancelled, so a dialog that asks
            // again on a refused title can't loop for ever.
            if (queue->empty()) return false;
            title = queue->front();
            queue->erase(queue->begin());
            return !title.empty();
        };
    }
    // Shows the dialog modally, runs the step while it is up and returns the modal result. An
    // empty picture name means no picture is taken. Checks that need the dialog open belong inside
    // the step.
    template <class D, class F>
    int Run(D& dialog, const std::string& picture, F step) {
        windowtest::ModalOptions options;
        if (!picture.empty()) options.picture = pictures_ / (picture + ".png");
        options.parent = frame_;
        return windowtest::RunModal(dialog, options, step);
    }
    // The dialog as the step left it, before the step closes it.
    void Snap(platform::ui::Window& dialog, const std::string& name) {
        // Refresh only marks the window for painting. Update and the pending events make the
        // painting happen, otherwise the picture could show the state before the last change.
        dialog.Wx()->Refresh();
        dialog.Wx()->Update();
        platform::ui::ProcessPending();
        EXPECT_TRUE(platform::ui::SaveWindowPicture(dialog.Wx(), pictures_ / (name + ".png")));
    }
    // Compares the saved user file with its golden file after masking the ids, so the golden file
    // holds the word GUID where ids stand.
    void ExpectGolden(const std::string& name) {
        const std::string saved = MaskIds(Read(UserFile()));
        const fs::path golden = Golden(name);
        // A missing golden file is written from the current result and the test fails once. The
        // next run passes against it, so the new file has to be read and judged before it is kept.
        if (!fs::exists(golden)) {
            std::ofstream(golden, std::ios::binary) << saved;
            ADD_FAILURE() << "golden file written: " << golden;
            return;
        }
        EXPECT_EQ(saved, Read(golden)) << name;
    }
    // Gives each prompt as "caption: text" in the order asked. Tests take back() for the latest
    // one, which needs at least one prompt since the last Clear.
    std::vector<std::string> Told() {
        std::vector<std::string> out;
        for (const auto& q : prompts_.Prompts().Asked()) out.push_back(q.caption + ": " + q.text);
        return out;
    }

    fs::path dir_, pictures_;
    // Catches the prompts for the life of one test, so answers and recorded questions don't carry
    // over to the next.
    platformtest::PromptScope prompts_;
    wxFrame* frame_ = nullptr;
    int titlesAsked_ = 0;
};

}  // namespace

// ---------------------------------------------------------------- stepper

TEST_F(UserMotorDialogs, StepperNewWriteRemoveAndClose) {
    // Follows one motor database through the stepper dialog and then checks what a plain close
    // does. Group 2 selects the stepper motors; the other tests use 1 for brushless and 11 for
    // integrated ones.
    drive::CQd qd(0);
    qd.State().group = 2;
    {
        CdlgUserMotors dialog(qd);
        // Three answers for two clicks on New: the first takes "Alpha", the second gets "ALPHA",
        // which is refused, and then "Beta" within the same click.
        dialog.SetTitleAsker(Titles({"Alpha", "ALPHA", "Beta"}));
        Run(dialog, "stepper-user-motors", [&] {
            ASSERT_TRUE(dialog.ClickItem(IDC_UM_NEW));
            EXPECT_EQ(dialog.ListTitles(), (std::vector<std::string>{"Alpha"}));
            // Empty fields refused first.
            dialog.SetItemText(IDC_UM_MANUFACTURER, "");
            ASSERT_TRUE(dialog.ClickItem(IDC_UMS_WRITE));
            EXPECT_EQ(Told().back(), "Update values: Empty required field(s)");
            // The write is repeated with the required fields filled. The refused one must leave
            // the dialog open and usable.
            dialog.SetItemText(IDC_UM_MANUFACTURER, "Acme");
            dialog.SetItemText(IDC_UM_MODEL, "S-1");
            dialog.SetItemText(IDC_UMS_RATED_CURRENT, "2.5");
            dialog.SetItemText(IDC_UMS_HOLD_TORQUE, "1.2");
            TypeSizes(dialog,
                      {{IDC_UMS_INERTIA, "0.5"}, {IDC_UMS_INDUCTANCE, "3"}, {IDC_UMS_RESISTANCE, "1.5"}});
            // Works on the dialog's own document and not on a field. Children()[0] is the first
            // motor of the first group, here Alpha, the only one so far.
            dialog.Document().Root().FindNode("Group")->Children()[0]->SetAttribute("MotorType", "1");
            ASSERT_TRUE(dialog.ClickItem(IDC_UMS_WRITE));
            // A title differing only in case is refused, then asked again.
            ASSERT_TRUE(dialog.ClickItem(IDC_UM_NEW));
            EXPECT_EQ(Told().back(), "Add new motor: Existing motor; a different title (name) is required");
            EXPECT_EQ(dialog.ListTitles(), (std::vector<std::string>{"Alpha", "Beta"}));
            // The answer has to be in place before the click, because the confirmation is asked
            // and answered inside it. The default of OK is not a Yes.
            prompts_.Prompts().PushAnswer(platform::IDYES);
            ASSERT_TRUE(dialog.ClickItem(IDC_UM_REMOVE));
            // The new motor became the current one, so Remove names Beta and leaves Alpha.
            EXPECT_EQ(Told().back(), "Remove motor: Remove motor Beta.\r\nConfirm?");
            EXPECT_EQ(dialog.ListTitles(), (std::vector<std::string>{"Alpha"}));
            Snap(dialog, "stepper-user-motors-edited");
            ASSERT_TRUE(dialog.ClickItem(platform::IDCANCEL));
        });
    }
    ExpectGolden("stepper-new-write-remove.xml");
    // Close without a change still rewrites the file, in this program's form.
    const std::string before = Read(UserFile());
    // Turns double quotes into single ones and each CRLF with its tabs into a newline and a space.
    // The content stays the same while the bytes differ, so a rewrite by the dialog can be seen.
    PutUserFile(
        std::regex_replace(std::regex_replace(before, std::regex("\""), "'"), std::regex("\r\n\t*"), "\n "));
    // Guards the test itself: if the replacement changed nothing, the comparison at the end would
    // pass without a rewrite.
    ASSERT_NE(Read(UserFile()), before);
    {
        CdlgUserMotors dialog(qd);
        Run(dialog, "", [&] {
            EXPECT_EQ(dialog.GetItemText(IDC_UMS_RATED_CURRENT), "2.5");
            dialog.ClickItem(platform::IDCANCEL);
        });
    }
    // Compared without masking, since loading and saving must also keep the ids already in the
    // file.
    EXPECT_EQ(Read(UserFile()), before);
}

// Uses a drive without any description data. The new motor must reach the file on closing although
// Write was not pressed.
TEST_F(UserMotorDialogs, StepperNewMotorTakesTheFirstListValues) {
    drive::CQd qd(0);
    qd.State().group = 2;
    CdlgUserMotors dialog(qd);
    dialog.SetTitleAsker(Titles({"Gamma"}));
    Run(dialog, "", [&] {
        ASSERT_TRUE(dialog.ClickItem(IDC_UM_NEW));
        dialog.ClickItem(platform::IDCANCEL);
    });
    // Without a description there are no lists: the motor has no sensor attributes.
    ExpectGolden("stepper-new-without-lists.xml");
}

// ---------------------------------------------------------------- newer file

TEST_F(UserMotorDialogs, AVersionTwoFileIsReadOnlyInAllThreeAndNeverRewritten) {
    // Opens a file of a newer version in all three dialogs, one after the other. Each must tell
    // the user, lock its editing buttons and leave the file as it was, byte for byte.
    const std::string newer = Read(Motors("UserMotors_v2.xml"));
    PutUserFile(newer);
    for (int group : {2, 1, 11}) {
        SCOPED_TRACE(group);
        drive::CQd qd(0);
        qd.State().group = group;
        // Without this the first recorded message would still be that of the previous dialog, and
        // front() below would prove nothing about the current one.
        prompts_.Prompts().Clear();
        // Takes the base class so that the three dialogs share the checks. The caller supplies the
        // button ids, because each dialog has its own write button; for brushless motors it is OK.
        auto check = [&](CUserMotorsDialogBase& dialog, std::vector<int> disabled, int leave) {
            dialog.SetTitleAsker(Titles({"X"}));
            Run(dialog, "", [&] {
                EXPECT_TRUE(dialog.ReadOnly());
                EXPECT_TRUE(dialog.ListTitles().empty());
                for (int id : disabled) EXPECT_FALSE(dialog.IsItemEnabled(id)) << id;
                dialog.ClickItem(leave);
            });
            // The counter runs on over all three rounds, so 0 holds for each. It matters most for
            // the integrated dialog, which otherwise asks for a title by itself when its group is
            // empty.
            EXPECT_EQ(titlesAsked_, 0);
            ASSERT_FALSE(Told().empty());
            EXPECT_EQ(Told().front(),
                      "User motor database: User motor file version greater than Tunova interpreter version. "
                      "Please install a newer version of Tunova");
        };
        if (group == 2) {
            CdlgUserMotors d(qd);
            check(d, {IDC_UM_NEW, IDC_UM_REMOVE, IDC_UMS_WRITE}, platform::IDCANCEL);
        } else if (group == 1) {
            CDlgUserMotorsBl d(qd);
            check(d, {IDC_UM_NEW, IDC_UM_REMOVE, platform::IDOK}, platform::IDCANCEL);
        } else {
            DlgUserMotorsJov d(qd);
            check(d, {IDC_UM_NEW, IDC_UMJ_CLONE, IDC_UM_REMOVE, IDC_UMJ_WRITE}, platform::IDCANCEL);
        }
        // The stepper dialog normally rewrites the file on closing, so equality here shows that
        // the read-only state also blocks that save.
        EXPECT_EQ(Read(UserFile()), newer);
    }
}

// ---------------------------------------------------------------- brushless

TEST_F(UserMotorDialogs, BrushlessStoresTheShownMotorAndAsksOnCancel) {
    // This dialog has no write button: fields go into the motor when another one is shown or when
    // OK is pressed. The test follows two motors that way, then checks when leaving with Cancel
    // asks a question.
    drive::CQd qd(0);
    qd.State().group = 1;
    qd.Description().motorTemperatureSensors = {{0, "None"}, {2, "KTY"}};
    {
        CDlgUserMotorsBl dialog(qd);
        dialog.SetTitleAsker(Titles({"One", "Two"}));
        const int result = Run(dialog, "brushless-user-motors", [&] {
            ASSERT_TRUE(dialog.ClickItem(IDC_UM_NEW));
            // Typed into One. The click on New that follows has to store these sizes before the
            // fields show the second motor.
            TypeSizes(dialog, kBrushlessSizes);
            ASSERT_TRUE(dialog.ClickItem(IDC_UM_NEW));
            // The first motor took its field when the second was shown.
            EXPECT_EQ(dialog.Document().Root().FindNode("Group")->Children()[0]->GetAttribute("StallCurrent"),
                      "3.5");
            // This goes into Two, which is removed next. The 9 must not end up in One when One is
            // shown again.
            dialog.SetItemText(IDC_UMB_STALL_CURRENT, "9");
            prompts_.Prompts().PushAnswer(platform::IDYES);
            ASSERT_TRUE(dialog.ClickItem(IDC_UM_REMOVE));
            // After the removal the list falls back to the remaining motor, whose index is 0.
            EXPECT_EQ(dialog.ShownIndex(), 0);
            Snap(dialog, "brushless-user-motors-edited");
            ASSERT_TRUE(dialog.ClickItem(platform::IDOK));
        });
        EXPECT_EQ(result, platform::IDOK);
    }
    ExpectGolden("brushless-new-store-remove.xml");

    // Cancel right after opening: no question. After an edit: the question; Cancel saves nothing.
    const std::string saved = Read(UserFile());
    {
        CDlgUserMotorsBl dialog(qd);
        Run(dialog, "", [&] { dialog.ClickItem(platform::IDCANCEL); });
    }
    // Prompts were not cleared since the start of the test, so the count covers the first dialog
    // too. One question in total means this Cancel asked nothing.
    EXPECT_EQ(prompts_.Prompts().AskedCount(), 1u) << "only the remove confirmation";
    {
        CDlgUserMotorsBl dialog(qd);
        // Pushed because the default answer is OK. Cancel on the question must leave the file
        // alone.
        prompts_.Prompts().PushAnswer(platform::IDCANCEL);
        Run(dialog, "", [&] {
            dialog.SetItemText(IDC_UMB_POLES, "6");
            dialog.ClickItem(platform::IDCANCEL);
        });
    }
    EXPECT_EQ(Told().back(), std::string("User motors: ") + kModifiedQuestion);
    EXPECT_EQ(Read(UserFile()), saved);

    // The same database written with other spacing and quoting compares equal.
    std::string other = std::regex_replace(saved, std::regex("\""), "'");
    other = std::regex_replace(other, std::regex("\r\n\t*"), "\n  ");
    PutUserFile(other);
    prompts_.Prompts().Clear();
    {
        CDlgUserMotorsBl dialog(qd);
        Run(dialog, "", [&] { dialog.ClickItem(platform::IDCANCEL); });
    }
    EXPECT_EQ(prompts_.Prompts().AskedCount(), 0u);
}

// Makes the save fail while a dialog is open. The brushless dialog must stay open for another try,
// and the integrated one must leave its edit mode but keep the data.
TEST_F(UserMotorDialogs, AFailedSaveTellsTheSystemsReason) {
    // The user data folder is no folder any more once the dialog is open: every save fails.
    auto breakFolder = [&] {
        // Putting a plain file where a folder belongs makes any path below it fail with ENOTDIR.
        // Unlike permission bits this also works for root.
        fs::remove_all(dir_ / "data" / "tunova");
        std::ofstream(dir_ / "data" / "tunova") << "a file in the folder's place";
    };
    auto mendFolder = [&] {
        // The folder comes back empty, so the user file is gone and the next save has to write the
        // whole database again.
        fs::remove(dir_ / "data" / "tunova");
        fs::create_directories(dir_ / "data" / "tunova");
    };
    // The number is taken from the system's header, so the expected text holds wherever ENOTDIR
    // has another value.
    const std::string told = "Error " + std::to_string(ENOTDIR) + " saving user motors database.\n";
    {
        drive::CQd qd(0);
        qd.State().group = 1;
        CDlgUserMotorsBl dialog(qd);
        dialog.SetTitleAsker(Titles({"One"}));
        // Taken down inside the step, because the dialog is closed in any case once Run returns.
        bool stillOpen = false;
        Run(dialog, "", [&] {
            ASSERT_TRUE(dialog.ClickItem(IDC_UM_NEW));
            TypeSizes(dialog, kBrushlessSizes);
            breakFolder();
            dialog.ClickItem(platform::IDOK);
            stillOpen = dialog.IsModal();
            mendFolder();
            dialog.ClickItem(platform::IDOK);
        });
        EXPECT_TRUE(stillOpen);
        // rfind with position 0 tests whether the text starts with the prefix. The system's own
        // wording follows it and is checked separately.
        EXPECT_EQ(Told()[0].rfind("Save motor: " + told, 0), 0u) << Told()[0];
        EXPECT_NE(Told()[0].find("Not a directory"), std::string::npos) << Told()[0];
    }
    prompts_.Prompts().Clear();
    {
        drive::CQd qd(0);
        qd.State().group = 11;
        DlgUserMotorsJov dialog(qd);
        dialog.SetTitleAsker(Titles({"Same"}));
        Run(dialog, "", [&] {
            // The integrated dialog asks for the first title only once it is shown, so the step
            // has to let events run until edit mode begins. The wait is bounded, and a dialog that
            // doesn't get there fails the test.
            ASSERT_TRUE(platform::ui::RunUntil([&] { return dialog.EditMode(); }, 10000));
            TypeSizes(dialog, kIntegratedSizes);
            breakFolder();
            dialog.ClickItem(IDC_UMJ_WRITE);
            // The edit is left all the same; the document keeps it for the next save.
            EXPECT_FALSE(dialog.EditMode());
            mendFolder();
            dialog.ClickItem(platform::IDCANCEL);
        });
        ASSERT_FALSE(Told().empty());
        EXPECT_EQ(Told().back().rfind("Save user motor database: " + told, 0), 0u) << Told().back();
    }
}

// Runs the same mistake through the three dialogs. In all of them the field is named by its label
// and the old value stays in force.
TEST_F(UserMotorDialogs, TextThatIsNoNumberIsRefusedByName) {
    // Each kind: a field typed wrong, the save or write refused naming it, nothing in the file.
    {
        drive::CQd qd(0);
        qd.State().group = 2;
        CdlgUserMotors dialog(qd);
        dialog.SetTitleAsker(Titles({"Step"}));
        Run(dialog, "", [&] {
            ASSERT_TRUE(dialog.ClickItem(IDC_UM_NEW));
            dialog.SetItemText(IDC_UM_MANUFACTURER, "Acme");
            dialog.SetItemText(IDC_UM_MODEL, "S");
            TypeSizes(dialog, {{IDC_UMS_INERTIA, "0.5"},
                               {IDC_UMS_INDUCTANCE, "3"},
                               {IDC_UMS_RESISTANCE, "1.5"},
                               {IDC_UMS_RATED_CURRENT, "2"}});
            // A comma is no decimal point here. Reading just the leading "1" would store a wrong
            // torque without a word.
            dialog.SetItemText(IDC_UMS_HOLD_TORQUE, "1,2");
            ASSERT_TRUE(dialog.ClickItem(IDC_UMS_WRITE));
            EXPECT_EQ(Told().back(),
                      "Update values: Hold torque: \"1,2\" is not a number. Nothing was saved.");
            // The motor keeps the "0" it was created with, so the refused write must not have
            // changed the document either.
            EXPECT_EQ(dialog.Document().Root().FindNode("Group")->Children()[0]->GetAttribute("HoldTorque"),
                      "0");
            dialog.ClickItem(platform::IDCANCEL);
        });
    }
    {
        drive::CQd qd(0);
        qd.State().group = 1;
        CDlgUserMotorsBl dialog(qd);
        dialog.SetTitleAsker(Titles({"One", "Two"}));
        bool stillOpen = false;
        Run(dialog, "", [&] {
            ASSERT_TRUE(dialog.ClickItem(IDC_UM_NEW));
            // From here the shown motor can't be stored, so both ways of storing it have to be
            // refused: New first, then OK.
            dialog.SetItemText(IDC_UMB_POLES, "abc");
            // Neither another motor, nor the save, takes it.
            ASSERT_TRUE(dialog.ClickItem(IDC_UM_NEW));
            EXPECT_EQ(Told().back(), "User motors: Poles: \"abc\" is not a number. Nothing was saved.");
            EXPECT_EQ(dialog.ListTitles(), (std::vector<std::string>{"One"}));
            // Typing the whole table again also replaces "abc" with "8". The only wrong field left
            // is the one set next.
            TypeSizes(dialog, kBrushlessSizes);
            // Starts with a valid number, so a check that stops at the first odd character would
            // take it as 1.5.
            dialog.SetItemText(IDC_UMB_INERTIA, "1.5.2");
            dialog.ClickItem(platform::IDOK);
            EXPECT_EQ(Told().back(), "User motors: Inertia: \"1.5.2\" is not a number. Nothing was saved.");
            stillOpen = dialog.IsModal();
            dialog.SetItemText(IDC_UMB_INERTIA, "1.5");
            dialog.ClickItem(platform::IDOK);
        });
        EXPECT_TRUE(stillOpen);
        EXPECT_NE(Read(UserFile()).find("Poles=\"8\""), std::string::npos);
    }
    {
        drive::CQd qd(0);
        qd.State().group = 11;
        DlgUserMotorsJov dialog(qd);
        dialog.SetTitleAsker(Titles({"Jov"}));
        Run(dialog, "", [&] {
            ASSERT_TRUE(platform::ui::RunUntil([&] { return dialog.EditMode(); }, 10000));
            dialog.SetItemText(IDC_UMJ_POLES, "eight");
            ASSERT_TRUE(dialog.ClickItem(IDC_UMJ_WRITE));
            EXPECT_EQ(Told().back(), "Write: Poles: \"eight\" is not a number. Nothing was saved.");
            // A refused text keeps edit mode on so the user can mend it. This differs from a write
            // that fails on disk, where edit mode ends.
            EXPECT_TRUE(dialog.EditMode());
            dialog.ClickItem(platform::IDCANCEL);
        });
        EXPECT_EQ(Read(UserFile()).find("eight"), std::string::npos);
    }
}

// A size no motor has would be written to a drive: refused naming the field as the user reads it,
// nothing saved, until the user mends it. A 0 is what a new motor starts with: it is kept.
TEST_F(UserMotorDialogs, ImpossibleSizesAreRefusedByName) {
    // One field to spoil, what is typed there, and the message without its common beginning and
    // end, which the loop adds.
    struct Case {
        int id;
        const char* typed;
        const char* told;
    };
    const Case brushless[] = {
        {IDC_UMB_STALL_CURRENT, "-5", "Stall current: \"-5\" must not be negative"},
        {IDC_UMB_PEAK_CURRENT, "99999999", "Peak current: \"99999999\" is too large (at most 2147483.647)"},
        {IDC_UMB_TORQUE_CONSTANT, "-0.5", "Torque constant: \"-0.5\" must not be negative"},
        {IDC_UMB_RATED_SPEED, "-3000", "Rated speed: \"-3000\" must not be negative"},
        {IDC_UMB_BRAKE_DELAY, "-1", "Release time (rt): \"-1\" must not be negative"},
    };
    {
        drive::CQd qd(0);
        qd.State().group = 1;
        CDlgUserMotorsBl dialog(qd);
        dialog.SetTitleAsker(Titles({"One"}));
        Run(dialog, "", [&] {
            ASSERT_TRUE(dialog.ClickItem(IDC_UM_NEW));
            ASSERT_TRUE(dialog.ClickItem(IDC_UMB_BRAKE));  // the brake's times become editable
            for (const Case& c : brushless) {
                SCOPED_TRACE(c.typed);
                // Puts every field back to a valid size before spoiling one. Otherwise the field
                // from the previous round could be the one reported.
                TypeSizes(dialog, kBrushlessSizes);
                TypeSizes(dialog, {{IDC_UMB_BRAKE_DELAY, "20"}});
                dialog.SetItemText(c.id, c.typed);
                // A field that this motor's settings hide is passed over, as a user could not type
                // there.
                if (!dialog.IsItemShown(c.id)) continue;
                dialog.ClickItem(platform::IDOK);
                EXPECT_EQ(Told().back(), std::string("User motors: ") + c.told + ". Nothing was saved.");
                // OK was pressed and refused, so the dialog must still be up for the next round.
                EXPECT_TRUE(dialog.IsModal());
            }
            // The last round has no wrong field and a torque constant of 0, so this OK must save
            // and close.
            TypeSizes(dialog, kBrushlessSizes);
            TypeSizes(dialog, {{IDC_UMB_BRAKE_DELAY, "20"}, {IDC_UMB_TORQUE_CONSTANT, "0"}});
            dialog.ClickItem(platform::IDOK);
        });
        const std::string saved = Read(UserFile());
        EXPECT_NE(saved.find("StallCurrent=\"3.5\""), std::string::npos) << saved;
        EXPECT_NE(saved.find("TorqueConstant=\"0\""), std::string::npos) << saved;
        // A last look at the file: the refused peak current must not have slipped in with the
        // accepted save.
        EXPECT_EQ(saved.find("99999999"), std::string::npos) << saved;
    }
    {
        drive::CQd qd(0);
        qd.State().group = 11;
        DlgUserMotorsJov dialog(qd);
        dialog.SetTitleAsker(Titles({"Jov"}));
        Run(dialog, "", [&] {
            ASSERT_TRUE(platform::ui::RunUntil([&] { return dialog.EditMode(); }, 10000));
            TypeSizes(dialog, kIntegratedSizes);
            dialog.SetItemText(IDC_UMJ_TORQUE_CONSTANT, "-0.6");
            ASSERT_TRUE(dialog.ClickItem(IDC_UMJ_WRITE));
            EXPECT_EQ(Told().back(),
                      "Write: Torque constant: \"-0.6\" must not be negative. Nothing was saved.");
            EXPECT_TRUE(dialog.EditMode());
            // Read while the dialog is still open, so it shows the state right after the refusal
            // and before any later write.
            EXPECT_EQ(Read(UserFile()).find("-0.6"), std::string::npos);
            dialog.SetItemText(IDC_UMJ_TORQUE_CONSTANT, "0");
            ASSERT_TRUE(dialog.ClickItem(IDC_UMJ_WRITE));
            EXPECT_FALSE(dialog.EditMode());
            dialog.ClickItem(platform::IDCANCEL);
        });
        // The integrated group stores the torque constant under "tc", while the brushless group
        // calls it "TorqueConstant".
        EXPECT_NE(Read(UserFile()).find("tc=\"0\""), std::string::npos) << Read(UserFile());
    }
}

TEST_F(UserMotorDialogs, AStoredValueThatIsNoNumberIsShownAndMarked) {
    // One file serves both dialogs: each reads its own group, and the groups use different
    // attribute names, such as Poles and p. Each group holds one motor with one bad value, so the
    // note must name exactly that field.
    PutUserFile(R"(<Motors version="1"><Group id="brushless">)"
                R"(<Motor Title="Bad" id="b" Poles="abc" Inertia="2" BrakeType="0"/></Group>)"
                R"(<Group id="Jov"><Motor t="BadJ" id="j" p="8" ir="x2" A="1"/></Group></Motors>)");
    {
        drive::CQd qd(0);
        qd.State().group = 1;
        CDlgUserMotorsBl dialog(qd);
        Run(dialog, "brushless-user-motors-marked", [&] {
            EXPECT_EQ(dialog.GetItemText(IDC_UMB_POLES), "abc");
            EXPECT_TRUE(dialog.IsItemShown(IDC_UM_NOTE));
            EXPECT_EQ(dialog.GetItemText(IDC_UM_NOTE),
                      "Not a number: Poles. This motor is not offered to a drive until corrected.");
            dialog.ClickItem(platform::IDCANCEL);
        });
    }
    {
        drive::CQd qd(0);
        qd.State().group = 11;
        DlgUserMotorsJov dialog(qd);
        Run(dialog, "", [&] {
            // Not turned into a zero by the field's precision.
            EXPECT_EQ(dialog.GetItemText(IDC_UMJ_RATED_CURRENT), "x2");
            EXPECT_EQ(dialog.GetItemText(IDC_UM_NOTE),
                      "Not a number: Rated current. This motor is not offered to a drive until corrected.");
            dialog.ClickItem(platform::IDCANCEL);
        });
    }
}

// ---------------------------------------------------------------- integrated motor

TEST_F(UserMotorDialogs, IntegratedEmptyGroupAsksATitleAndCancellingCloses) {
    drive::CQd qd(0);
    qd.State().group = 11;
    PutUserFile("<Motors version=\"1\"><Group id=\"Zeb\"><Motor t=\"Same\" id=\"x\"/></Group></Motors>");
    DlgUserMotorsJov dialog(qd);
    // While the title is asked the dialog shows what a new motor starts from.
    std::string autoCalculate, overloadTime;
    // Reads the dialog from inside the question, the one moment when the starting values show and
    // no motor exists yet. Returning false is the user's cancel.
    dialog.SetTitleAsker([&](wxWindow*, std::string&) {
        ++titlesAsked_;
        autoCalculate = std::to_string(dialog.IsItemChecked(IDC_UMJ_AUTO_CALCULATE));
        overloadTime = dialog.GetItemText(IDC_UMJ_OVERLOAD_TIME);
        return false;
    });
    // The step doesn't close the dialog. It waits until the title was asked, and the cancelled
    // title has to end the dialog with Cancel.
    const int result =
        Run(dialog, "", [&] { platform::ui::RunUntil([&] { return titlesAsked_ > 0; }, 10000); });
    EXPECT_EQ(result, platform::IDCANCEL);
    EXPECT_EQ(titlesAsked_, 1);
    EXPECT_EQ(autoCalculate, "1");
    EXPECT_FALSE(overloadTime.empty());
}

// Follows the integrated dialog through create, write and clone. Edits here need an explicit
// Write, unlike in the brushless dialog, so leaving with Cancel drops what was not written.
TEST_F(UserMotorDialogs, IntegratedNewCloneWriteRemove) {
    drive::CQd qd(0);
    qd.State().group = 11;
    // The same title in another family's group is allowed.
    PutUserFile("<Motors version=\"1\"><Group id=\"Zeb\"><Motor t=\"Same\" id=\"x\"/></Group></Motors>");
    DlgUserMotorsJov dialog(qd);
    dialog.SetTitleAsker(Titles({"Same", "Copy"}));
    Run(dialog, "integrated-user-motors", [&] {
        // The first motor's title is asked once the dialog shows.
        ASSERT_TRUE(platform::ui::RunUntil([&] { return dialog.EditMode(); }, 10000));
        EXPECT_EQ(dialog.ListTitles(), (std::vector<std::string>{"Same"}));
        dialog.SetItemText(IDC_UM_MANUFACTURER, "Acme");
        TypeSizes(dialog, kIntegratedSizes);
        // A new motor starts with this box checked, as the test before shows, so the box has to be
        // cleared to get the other state into the file.
        dialog.CheckItem(IDC_UMJ_AUTO_CALCULATE, 0);
        ASSERT_TRUE(dialog.ClickItem(IDC_UMJ_WRITE));
        EXPECT_FALSE(dialog.EditMode());
        // Cloned and saved at once.
        ASSERT_TRUE(dialog.ClickItem(IDC_UMJ_CLONE));
        EXPECT_EQ(dialog.ListTitles(), (std::vector<std::string>{"Same", "Copy"}));
        Snap(dialog, "integrated-user-motors-cloned");
        // Close drops an edit that was not written: no question, the file keeps the written one.
        windowtest::UserTypes(dialog, IDC_UM_MODEL, "not written");
        EXPECT_TRUE(dialog.EditMode());
        dialog.ClickItem(platform::IDCANCEL);
    });
    // The question on leaving belongs to the brushless dialog. Every prompt is searched, since its
    // place in the list is not fixed.
    for (const std::string& told : Told()) EXPECT_EQ(told.find(kModifiedQuestion), std::string::npos) << told;
    ExpectGolden("integrated-new-write-clone.xml");
}

// ---------------------------------------------------------------- the rules behind the fields

TEST(UserMotorRules, PrecisionRule) {
    // The divisor sets the number of decimals: 100 and 50 give two, 1000 gives three, 0.5 gives
    // none, and 1e20 stops at nine. A divisor of 1, one that is zero, negative, not finite or no
    // number, and a text that is no number all leave the text as typed.
    struct Case {
        const char* text;
        const char* divisor;
        const char* shown;
    } cases[] = {
        {"2.345", "1", "2.345"},
        {"2.345", "100", "2.35"},
        {"2.345", "0.5", "2"},
        {"2.345", "0", "2.345"},
        {"2.345", "abc", "2.345"},
        {"2.345", "-10", "2.345"},
        {"2.5", "1e20", "2.500000000"},
        {"7", "1000", "7.000"},
        {"7", "50", "7.00"},
        {"x", "100", "x"},
        {"2.345", "nan", "2.345"},
        {"2.345", "inf", "2.345"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplyPrecision(c.text, c.divisor), c.shown) << c.text << " / " << c.divisor;
}

TEST(UserMotorRules, FeedbackRowsBySensorCode) {
    // The codes sit on the edges of ranges. Hall rows go with 3000 to 3999 and resolution with
    // codes up to 9999; Hiperface goes with 12000 to 19999 and has no resolution row. At 10000 and
    // 20000 none of the three is shown.
    struct Case {
        int code;
        bool hiperface, resolution, hall;
    } cases[] = {
        {2999, false, true, false},   {3000, false, true, true},    {3500, false, true, true},
        {3999, false, true, true},    {4000, false, true, false},   {9999, false, true, false},
        {10000, false, false, false}, {12000, true, false, false},  {15000, true, false, false},
        {19999, true, false, false},  {20000, false, false, false},
    };
    for (const Case& c : cases) {
        const FeedbackRows rows = FeedbackRowsOf(c.code);
        EXPECT_EQ(rows.hiperface, c.hiperface) << c.code;
        EXPECT_EQ(rows.resolution, c.resolution) << c.code;
        EXPECT_EQ(rows.hall, c.hall) << c.code;
    }
    // Of the four codes tested, the even ones use one attribute and the odd ones the other.
    EXPECT_STREQ(ThresholdAttribute(2), "to");
    EXPECT_STREQ(ThresholdAttribute(4), "to");
    EXPECT_STREQ(ThresholdAttribute(1), "tg");
    EXPECT_STREQ(ThresholdAttribute(3), "tg");
}

TEST(UserMotorRules, AutoCalculate) {
    // Held in a variable that is not constant, because operator[] may insert. A result that was
    // not calculated comes back as an empty text and fails its check instead of throwing.
    auto rotary = AutoCalculate(11, false, "3000", "2", "4").values;
    EXPECT_EQ(rotary["sm"], "4000");
    EXPECT_EQ(rotary["it"], "3.000000");
    EXPECT_EQ(rotary["v"], "1000");
    EXPECT_EQ(rotary["ft"], "18");
    // Zero as the last argument must still give a usable number.
    EXPECT_EQ(AutoCalculate(11, false, "3000", "2", "0").values["it"], "12.000000");
    // With the second argument true, sm is a tenth above the given speed: 100 becomes 110.000000.
    // With false, 3000 gave 4000.
    EXPECT_EQ(AutoCalculate(11, true, "100", "2", "4").values["sm"], "110.000000");
    // Family 12 gives other values for the same input: sm stays at 3000 and v is 500. Results are
    // compared as text, so "3" and "3.000000" are different answers.
    auto zeb = AutoCalculate(12, false, "3000", "2", "4").values;
    EXPECT_EQ(zeb["im"], "3.000000");
    EXPECT_EQ(zeb["it"], "3");
    EXPECT_EQ(zeb["v"], "500");
    EXPECT_EQ(zeb["sr"], "2000");
    EXPECT_EQ(zeb["sm"], "3000");
}

// The second text differs from the first in quotes, spaces and line breaks, the third in the order
// of two attributes. The brushless dialog's question on leaving rests on this distinction.
TEST(UserMotorRules, TreesCompareByContentNotSpacing) {
    foundation::CXmlDocument a, b, c;
    ASSERT_EQ(a.LoadXml("<Motors version=\"1\"><Group id=\"g\"><Motor t=\"x\" id=\"1\"/></Group></Motors>"),
              foundation::S_OK);
    ASSERT_EQ(
        b.LoadXml("<Motors  version='1'>\n  <Group id='g'>\n\t<Motor t='x'   id='1' />\n</Group>\n</Motors>"),
        foundation::S_OK);
    ASSERT_EQ(c.LoadXml("<Motors version=\"1\"><Group id=\"g\"><Motor id=\"1\" t=\"x\"/></Group></Motors>"),
              foundation::S_OK);
    EXPECT_TRUE(SameTree(a.Root(), b.Root()));
    EXPECT_FALSE(SameTree(a.Root(), c.Root())) << "attribute order counts";
    // Case is ignored but the whole title has to match, so "bETA" is taken and "Bet" is free.
    EXPECT_TRUE(TitleTaken({"Alpha", "Beta"}, "bETA"));
    EXPECT_FALSE(TitleTaken({"Alpha", "Beta"}, "Bet"));
}

// ---------------------------------------------------------------- selection lists

TEST(MotorSelectionRules, ColumnFormats) {
    // A format is a printf conversion without its percent sign: "5.2f" turns 3.14159 into " 3.14",
    // five characters wide. A format that can't be used returns the text as it is. That has to
    // cover "n", which would write through a pointer, "*", which would take an argument nobody
    // passes, and huge widths. An empty text counts as 0 for numbers.
    struct Case {
        const char* format;
        const char* text;
        const char* shown;
    } cases[] = {
        {"5.2f", "3.14159", " 3.14"},
        {"d", "42", "42"},
        {"d", "", "0"},
        {"s", "abc", "abc"},
        {"x", "255", "ff"},
        {"-6s", "ab", "ab    "},
        {"e", "1500", "1.500000e+03"},
        {"n", "5", "5"},
        {"5.2f%d", "5", "5"},
        {"ld", "5", "5"},
        {"05ld", "42", "00042"},  // a length modifier: the conversion letter decides
        {"6.2lf", "2.5", "  2.50"},
        {"Lf", "1.5", "1.500000"},
        {"hx", "255", "ff"},
        {"lc", "65", "65"},  // a wide character is refused
        {"ls", "abc", "abc"},
        {"*d", "5", "5"},
        {"1000000000d", "5", "5"},
        {"99.99999f", "5", "5"},
        {"", "t", "t"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatColumnText(c.format, c.text), c.shown) << c.format;
}

// Adds three sample motors and a motor database to the dialog fixture, for the two selection
// lists.
class MotorLists : public UserMotorDialogs {
  protected:
    void SetUp() override {
        // The base has to run first, since it creates dir_ and the program folders used below.
        UserMotorDialogs::SetUp();
        // Loaded apart from motorDatabase_, because the tests need its nodes to hand column
        // definitions to the dialogs. A fatal failure in SetUp makes the test body be skipped.
        ASSERT_EQ(database_.Load(Motors("SampleMotors.xml")), foundation::S_OK);
        fs::create_directories(dir_ / "xml");
        fs::copy_file(Motors("SampleMotors.xml"), dir_ / "xml" / "Motors.xml");
        drive::MotorDriveInfo jov;
        jov.familyCode = 11;
        jov.familyBasedSelection = true;
        jov.familyName = "Jov";
        // The loader returns an error text, so the empty string means success.
        ASSERT_EQ(motorDatabase_.LoadMotorDatabase(dir_ / "xml", dir_ / "data" / "tunova", jov), "");
        request_.database = &motorDatabase_;
        const std::map<std::string, CXmlNode*> none;
        // Each motor carries two sets of attributes, short names for the family list and long ones
        // for the view list. The gaps are on purpose: "nan" and "x" as currents, and Charlie
        // without brand, type or poles.
        for (const char* m :
             {"<Motor id=\"a\" t=\"Bravo\" b=\"Z\" ir=\"10\" ty=\"2\" f=\"3500\" Title=\"Bravo\" "
              "RatedCurrent=\"10\" Poles=\"4\" MotorType=\"1\"/>",
              "<Motor id=\"b\" t=\"Alpha\" b=\"Y\" ir=\"nan\" ty=\"1\" Title=\"Alpha\" RatedCurrent=\"2.5\" "
              "Poles=\"8\"/>",
              "<Motor id=\"c\" t=\"Charlie\" ir=\"9\" Title=\"Charlie\" RatedCurrent=\"x\"/>"}) {
            // Three containers share the work: docs_ owns the XML, records_ owns the motors made
            // from a pointer into it, and motors_ lends plain pointers to the dialogs. Moving the
            // unique_ptr doesn't move the document, so the pointer to its root stays valid.
            auto doc = std::make_unique<foundation::CXmlDocument>();
            ASSERT_EQ(doc->LoadXml(m), foundation::S_OK);
            records_.push_back(std::make_unique<drive::CMotor>(&doc->Root(), none, 1));
            docs_.push_back(std::move(doc));
            motors_.push_back(records_.back().get());
        }
        request_.caption = "Choose a motor";
        // The request holds the address of the vector, so a test that refills motors_ changes what
        // the dialog gets.
        request_.motors = &motors_;
    }
    // Returns a node inside database_, not a copy. The dialog writes column widths into it, which
    // a test can then read back here.
    CXmlNode* FamilyAttributes() {
        return database_.Root().FindNode("Map")->FindNode("Jov")->FindNode("Attributes");
    }
    std::vector<std::string> Column(CMotorSelectionDialogBase& d, int col) {
        std::vector<std::string> out;
        // Row 0 holds the headers, so the motors start at row 1.
        for (int r = 1; r < d.Grid()->GetRowCount(); ++r) out.push_back(d.CellText(r, col));
        return out;
    }
    foundation::CXmlDocument database_;
    drive::CMotorDatabase motorDatabase_;
    // Declared before records_, so it is destroyed after it and the motors don't outlive the XML
    // they were built from.
    std::vector<std::unique_ptr<foundation::CXmlDocument>> docs_;
    std::vector<std::unique_ptr<drive::CMotor>> records_;
    std::vector<const drive::CMotor*> motors_;
    drive::MotorSelectionRequest request_;
};

// Walks the family list through text and number sorting. The chosen motor, Alpha, has to stay
// selected while its row moves, and the result has to be its index and not its row.
TEST_F(MotorLists, FamilyListColumnsSortingAndTheChosenMotor) {
    // Index 1 in motors_ is Alpha. The dialog takes the vector by reference, empties it and fills
    // it again on OK.
    std::vector<uint16_t> selection{1};
    CDlgMotorSelect dialog(request_, FamilyAttributes(), selection);
    EXPECT_TRUE(selection.empty()) << "the pre-selection is taken out at the start";
    const int result = Run(dialog, "motor-select", [&] {
        controls::CGridCtrl* grid = dialog.Grid();
        // Hidden and untitled attributes make no column; the component's come last.
        std::vector<std::string> headers;
        for (int c = 0; c < grid->GetColumnCount(); ++c) headers.push_back(dialog.CellText(0, c));
        EXPECT_EQ(headers,
                  (std::vector<std::string>{"Title", "Brand", "Model", "Type", "Poles", "Rated current",
                                            "Max current", "Inertia", "Rated speed", "Feedback"}));
        EXPECT_EQ(Column(dialog, 3), (std::vector<std::string>{"Linear", "Rotary", "0"}))
            << "enumeration titles";
        EXPECT_EQ(Column(dialog, 2), (std::vector<std::string>{"", "", ""})) << "absent attributes";
        // Nothing is sorted yet, so motor 1 sits in row 2, below the header and Bravo.
        EXPECT_EQ(dialog.SelectedRows(), (std::vector<int>{2}));
        dialog.ClickHeader(1);  // a column with a format sorts by text, ascending first
        // Brands sort as text: Charlie has none and comes first, then "Y" for Alpha and "Z" for
        // Bravo.
        EXPECT_EQ(Column(dialog, 0), (std::vector<std::string>{"Charlie", "Alpha", "Bravo"}));
        EXPECT_EQ(dialog.SelectedRows(), (std::vector<int>{2})) << "the chosen motor stays selected";
        dialog.ClickHeader(1);
        EXPECT_EQ(Column(dialog, 0), (std::vector<std::string>{"Bravo", "Alpha", "Charlie"}));
        EXPECT_EQ(dialog.SelectedRows(), (std::vector<int>{2}));
        dialog.ClickHeader(5);  // numbers: "nan" counts as 0
        // Alpha counts as 0, Charlie has 9 and Bravo 10. Sorted as text, "10" would come before
        // "9".
        EXPECT_EQ(Column(dialog, 0), (std::vector<std::string>{"Alpha", "Charlie", "Bravo"}));
        dialog.ClickHeader(5);
        EXPECT_EQ(Column(dialog, 0), (std::vector<std::string>{"Bravo", "Charlie", "Alpha"}));
        EXPECT_EQ(dialog.SelectedRows(), (std::vector<int>{3}));
        Snap(dialog, "motor-select-sorted");
        grid->OnKillFocus();  // a click on the button takes the focus from the grid first
        EXPECT_EQ(dialog.SelectedRows(), (std::vector<int>{3}));
        dialog.ClickItem(platform::IDOK);
    });
    EXPECT_EQ(result, platform::IDOK);
    // Alpha was last seen in row 3, but the answer is its index in motors_.
    EXPECT_EQ(selection, (std::vector<uint16_t>{1}));
    EXPECT_TRUE(FamilyAttributes()->FindNode("Attr")->FindAttribute("width")) << "widths kept in memory";
}

// The view list differs from the family list in three ways tested here: it opens sorted by its
// first column, formats its cells, and can be limited to one motor.
TEST_F(MotorLists, ViewListFormatsSingleSelectionAndCancel) {
    request_.singleSelection = true;
    request_.buttonText = "Use";
    std::vector<uint16_t> selection{2};
    CXmlNode* view = database_.Root().FindNode("View");
    CDlgMotorSelection dialog(request_, view, selection);
    Run(dialog, "motor-selection", [&] {
        EXPECT_FALSE(dialog.IsItemShown(IDC_MSEL_SELECT_ALL));
        EXPECT_FALSE(dialog.IsItemShown(IDC_MSEL_UNSELECT_ALL));
        EXPECT_EQ(dialog.GetItemText(platform::IDOK), "Use");
        EXPECT_EQ(Column(dialog, 0), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}))
            << "first column order";
        // The format is two decimals in a width of five. Charlie's "x" is no number and shows as
        // zero.
        EXPECT_EQ(Column(dialog, 2), (std::vector<std::string>{" 2.50", "10.00", " 0.00"}));
        EXPECT_EQ(Column(dialog, 3), (std::vector<std::string>{"8", "4", "0"}));
        EXPECT_EQ(Column(dialog, 4), (std::vector<std::string>{"Rotary", "Linear", "Rotary"}))
            << "absent: the title of 0";
        // The pre-selected index 2 is Charlie, which the opening sort puts in row 3.
        EXPECT_EQ(dialog.SelectedRows(), (std::vector<int>{3}));
        dialog.ClickHeader(2);
        // Charlie's unreadable current counts as 0, so the order is 0, 2.5, 10.
        EXPECT_EQ(Column(dialog, 0), (std::vector<std::string>{"Charlie", "Alpha", "Bravo"})) << "numbers";
        EXPECT_EQ(dialog.SelectedRows(), (std::vector<int>{1}));
        // A double click chooses the row and ends the dialog as OK does, so no button is clicked
        // here.
        dialog.DoubleClickRow(1);
    });
    EXPECT_EQ(selection, (std::vector<uint16_t>{2}));
    // The dialog leaves marks in the view's nodes: "_c" on every column and "_n" just on the two
    // that sort as numbers. They stay in memory, so a second dialog on the same view meets them
    // again.
    for (const CXmlNode* attr : view->FindNode("Attributes")->Children()) {
        EXPECT_TRUE(attr->FindAttribute("_c"));
        EXPECT_EQ(attr->FindAttribute("_n") != nullptr,
                  attr->GetAttribute("name") == "RatedCurrent" || attr->GetAttribute("name") == "Poles");
    }
    std::vector<uint16_t> none{0};
    CDlgMotorSelection cancelled(request_, view, none);
    EXPECT_EQ(Run(cancelled, "", [&] { cancelled.ClickItem(platform::IDCANCEL); }), platform::IDCANCEL);
    // Cancel leaves the vector empty and doesn't bring back the 0 it came with. A caller that
    // needs the old choice must keep its own copy.
    EXPECT_TRUE(none.empty());
}

// ---------------------------------------------------------------- popup

TEST_F(UserMotorDialogs, MotorOptionsPopupResults) {
    // Pairs a button with the modal result it must give. Callers tell the actions apart by that
    // number.
    struct Case {
        int button;
        int result;
    } cases[] = {{IDC_MOTOR_CONTEXT_CREATE, 10},
                 {IDC_MOTOR_CONTEXT_COPY, 20},
                 {platform::IDCANCEL, platform::IDCANCEL}};
    for (const Case& c : cases) {
        CDlgMotorContext popup;
        // Far outside any display, as could happen when the popup opens at a click near an edge.
        // It has to move itself back in.
        popup.SetPosition(-5000, -5000);
        const int result = Run(popup, c.button == 10 ? "motor-options" : "", [&] {
            const wxRect where = popup.Wx()->GetScreenRect();
            EXPECT_GE(where.x, 0) << "moved inside the display";
            EXPECT_GE(where.y, 0);
            popup.ClickItem(c.button);
        });
        EXPECT_EQ(result, c.result);
    }
    // Escape: the dialog's escape id is Cancel.
    CDlgMotorContext popup;
    EXPECT_EQ(Run(popup, "",
                  [&] {
                      // The key event is built by hand and given to the window's handler, so the
                      // test needs neither a keyboard nor the input focus. wxDialog handles Escape
                      // through this kind of event.
                      wxKeyEvent key(wxEVT_CHAR_HOOK);
                      key.m_keyCode = WXK_ESCAPE;
                      popup.Wx()->GetEventHandler()->ProcessEvent(key);
                  }),
              platform::IDCANCEL);
}

// Thousands of motors with texts that are no number ("nan", "inf", empty, words): each sort is a
// stable permutation of the rows, in order, whatever the texts.
TEST_F(MotorLists, NumericSortOverThousandsOfMotorsIsAStablePermutation) {
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(4711);
    const char* odd[] = {"nan", "inf", "-inf", "", "abc", "1e400", "-0", "NAN"};
    // The fixture's three motors leave the list but stay owned by records_. From here an index in
    // motors_ equals the loop counter.
    motors_.clear();
    const std::map<std::string, CXmlNode*> none;
    std::vector<std::string> texts;
    for (int i = 0; i < 4000; ++i) {
        // About a quarter of the texts are odd ones. The rest run from "-100.5" to "99.5" in 200
        // steps, so among 4000 motors many are equal and the order of ties is really tested.
        std::string ir = random() % 4 == 0 ? odd[random() % std::size(odd)]
                                           : std::to_string(static_cast<int>(random() % 200) - 100) + ".5";
        // Kept by motor index, so the expected number of any grid row can be looked up without
        // asking the dialog.
        texts.push_back(ir);
        auto doc = std::make_unique<foundation::CXmlDocument>();
        doc->Root().SetName("Motor");
        doc->Root().SetAttribute("id", "m" + std::to_string(i));
        doc->Root().SetAttribute("t", "T" + std::to_string(i));
        doc->Root().SetAttribute("ir", ir);
        records_.push_back(std::make_unique<drive::CMotor>(&doc->Root(), none, 1));
        docs_.push_back(std::move(doc));
        motors_.push_back(records_.back().get());
    }
    std::vector<uint16_t> selection{17};
    CDlgMotorSelect dialog(request_, FamilyAttributes(), selection);
    Run(dialog, "", [&] {
        // The first click sorts upwards and the second downwards, on the same open dialog.
        for (int round = 0; round < 2; ++round) {
            dialog.ClickHeader(5);  // "Rated current": numbers
            const bool up = round == 0;
            std::vector<int> order;
            for (int r = 1; r < dialog.Grid()->GetRowCount(); ++r) order.push_back(dialog.MotorOfRow(r));
            std::vector<int> sorted = order;
            std::sort(sorted.begin(), sorted.end());
            // Sorted motor numbers must read 0, 1, 2 and so on. That proves no motor was lost or
            // shown twice, which a comparison that treats NaN inconsistently could cause.
            for (size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], static_cast<int>(i));
            for (size_t i = 1; i < order.size(); ++i) {
                const double p = SortNumber(texts[static_cast<size_t>(order[i - 1])]);
                const double q = SortNumber(texts[static_cast<size_t>(order[i])]);
                ASSERT_TRUE(up ? p <= q : p >= q) << i;
                // Ties keep the order of the motor list in both directions, so the downward order
                // is not simply the upward one reversed.
                if (p == q) {
                    ASSERT_LT(order[i - 1], order[i]) << "stable";
                }
            }
            // The chosen motor must still be number 17, in whatever row it now stands. at() throws
            // if the selection was lost.
            EXPECT_EQ(dialog.MotorOfRow(dialog.SelectedRows().at(0)), 17);
        }
        dialog.ClickItem(platform::IDCANCEL);
    });
    // Texts without a finite number count as 0, which gives every pair of rows a clear order. NaN
    // left as it is compares false with everything and breaks the ordering rule that sorting
    // needs.
    EXPECT_EQ(SortNumber("nan"), 0.0);
    EXPECT_EQ(SortNumber("inf"), 0.0);
    EXPECT_EQ(SortNumber(""), 0.0);
    EXPECT_EQ(SortNumber("2.5"), 2.5);
}
