// The digital I/O page as a container: its tabs, and the sheet's Write, Cancel and Help reaching
// the tab dialog shown (stand-in dialogs through the host interface).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <wx/panel.h>

#include "drive/ui/HelpTopics.h"
#include "platform/ui/Gui.h"
#include "platform/ui/TabCtrl.h"
#include "platform/ui/WindowPicture.h"
#include "setup/DigitalIoPage.h"
#include "setup/DriveSetupSheet.h"
#include "tests/support/DriveWindowFixture.h"

using setup::CPP_Digital_IO;

namespace {

// Each call appends "<name> <action>" to a log shared by both dialogs, so one comparison checks
// which tab was reached and in what order. The lock goes through the host: Edit() takes it, and a
// successful write or LeaveModified() releases it.
class StandInDialog : public config::CIoTabDialog {
  public:
    StandInDialog(config::CIoSheetHost& host, std::vector<std::string>& log, std::string name)
        : host(host), log(log), name(std::move(name)) {}
    bool CreateIn(wxWindow* parent) override {
        // The panel is a child of the parent window, which deletes it; `window` is only a borrowed
        // pointer.
        window = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(200, 100));
        return true;
    }
    wxWindow* Window() const override { return window; }
    int WriteSettings() override {
        log.push_back(name + " write");
        // Only result 0 releases the lock. With any other result the sheet stays in the edit,
        // which the failed write below depends on.
        if (result == 0) host.LockSheet(false);
        return result;
    }
    int WriteUpdateSettings() override {
        // None of the expected logs holds an "update" entry, so a Write that took this path would
        // fail the comparison.
        log.push_back(name + " update");
        return 0;
    }
    void LeaveModified() override {
        log.push_back(name + " leave");
        host.LockSheet(false);
    }
    void Edit() { host.LockSheet(true); }

    config::CIoSheetHost& host;
    std::vector<std::string>& log;
    std::string name;
    wxWindow* window = nullptr;
    int result = 0;
};

class DigitalIoOnDrive : public windowtest::DriveWindowFixture {
  protected:
    DigitalIoOnDrive() : DriveWindowFixture("setup") {}
    void SetUp() override {
        DriveWindowFixture::SetUp();
        // The opener captures `this`, so TearDown() has to replace it before the fixture goes
        // away.
        drive::ui::SetHelpOpener([this](const std::string& url) {
            browsed.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        // The window goes first, while its sheet object still exists, and both go before the base
        // fixture is torn down, because the sheet was built on Qd(). The null check covers a test
        // that stopped before Open().
        if (sheet && sheet->IsAlive()) sheet->DestroyWindow();
        sheet.reset();
        drive::ui::SetHelpOpener({});
        DriveWindowFixture::TearDown();
    }

    CPP_Digital_IO* Open(bool integrated) {
        setup::SetupPageFactories factories;
        factories[setup::SetupPage::DigitalIo] = [this, integrated](drive::CQd& qd) {
            auto make = [this](const char* name) {
                // make() returns a factory and builds nothing itself. `io` and `functions` are set
                // only when the page calls that factory, so a null pointer means that the tab's
                // dialog has not been made.
                return [this, name](drive::CQd&,
                                    config::CIoSheetHost& host) -> std::unique_ptr<config::CIoTabDialog> {
                    auto dialog = std::make_unique<StandInDialog>(host, log, name);
                    (std::string(name) == "io" ? io : functions) = dialog.get();
                    return dialog;
                };
            };
            return std::make_unique<CPP_Digital_IO>(qd, integrated, make("io"), make("functions"));
        };
        sheet = std::make_unique<setup::CPS_DriveSetup>(Qd(), factories);
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns a pointer.
        EXPECT_TRUE(sheet->CreateSheet(Frame()));
        platform::ui::ProcessPending();
        // Null when the sheet has no such page or it is of another class; the tests check for it
        // before use.
        return dynamic_cast<CPP_Digital_IO*>(sheet->PageOf(setup::SetupPage::DigitalIo));
    }

    // Accepts either outcome of a help request: an address given to the opener, or a prompt naming
    // the topic inside Tunova.chm.
    bool HelpShown(const std::string& page) {
        for (const std::string& url : browsed)
            if (url.find(page) != std::string::npos) return true;
        for (const auto& asked : Prompts().Asked())
            if (asked.text.find("Tunova.chm::/" + page) != std::string::npos) return true;
        return false;
    }

    std::unique_ptr<setup::CPS_DriveSetup> sheet;
    std::vector<std::string> log;
    std::vector<std::string> browsed;
    // Borrowed: the unique_ptr goes to the page, so these must not be used once the sheet is gone.
    StandInDialog* io = nullptr;
    StandInDialog* functions = nullptr;
};

}  // namespace

TEST_F(DigitalIoOnDrive, WriteCancelAndHelpReachTheTabShown) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CPP_Digital_IO* page = Open(false);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->Tabs(), nullptr);
    EXPECT_EQ(page->Tabs()->GetItemCount(), 2);
    // The simulated drive's description offers functions: the tabs show.
    EXPECT_TRUE(page->Tabs()->IsShown());
    ASSERT_NE(io, nullptr);
    // The second tab exists, but its dialog waits for the first SelectTab(1).
    EXPECT_EQ(functions, nullptr);
    EXPECT_TRUE(page->IoSettingsVisible());
    EXPECT_TRUE(platform::ui::SaveWindowPicture(sheet->Wx(), Picture("digital_io_container.png")));

    // An edit locks the sheet and the page's own tabs.
    io->Edit();
    EXPECT_TRUE(sheet->IsButtonShown(setup::IDC_SETUP_WRITE));
    EXPECT_FALSE(page->SelectTab(1));
    // Both values start out different from what is expected after the write, so the checks prove
    // that OnWrite() changed them.
    Qd().Operations().modeSaved = true;
    Qd().Operations().writeCheck = 0;
    sheet->OnWrite();
    EXPECT_EQ(log, (std::vector<std::string>{"io write", "io leave"}));
    EXPECT_FALSE(Qd().Operations().modeSaved);
    EXPECT_EQ(Qd().Operations().writeCheck, 1);
    EXPECT_FALSE(sheet->IsButtonShown(setup::IDC_SETUP_WRITE));

    // A failed write leaves the dialog in its edit, and the user's mode of operation saved: the
    // functions' step may have left the drive in the tuning mode (a drive without system-manager
    // commands). Cancel puts the mode back.
    log.clear();
    io->result = 1;
    io->Edit();
    // Kept so that the drive's own setting can be put back for the sections after Cancel.
    const bool systemManager = Qd().Identity().systemManager;
    Qd().Identity().systemManager = false;
    ASSERT_TRUE(Model().Set("ModeOfOperation", 3));
    Qd().ModeDisplayCell().Set(3, drive::kCellValid);
    sheet->OnWrite();
    EXPECT_EQ(log, (std::vector<std::string>{"io write"}));
    EXPECT_TRUE(sheet->IsButtonShown(setup::IDC_SETUP_WRITE));
    EXPECT_TRUE(Qd().Operations().modeSaved);
    ASSERT_TRUE(Model().Set("ModeOfOperation", -127));
    sheet->OnCancel();
    EXPECT_EQ(log.back(), "io leave");
    EXPECT_FALSE(sheet->IsButtonShown(setup::IDC_SETUP_WRITE));
    EXPECT_EQ(Model().ReadValue("ModeOfOperation").value_or(0), 3);
    EXPECT_FALSE(Qd().Operations().modeSaved);
    Qd().Identity().systemManager = systemManager;
    Prompts().Clear();
    sheet->OnHelp();
    EXPECT_TRUE(HelpShown("ID_PAR_PAG_IOSettings.html"));

    // The functions tab: made at its first showing only.
    ASSERT_TRUE(page->SelectTab(1));
    ASSERT_NE(functions, nullptr);
    ASSERT_TRUE(page->SelectTab(0));
    ASSERT_TRUE(page->SelectTab(1));
    EXPECT_EQ(page->FunctionSettingsMade(), 1);
    EXPECT_FALSE(page->IoSettingsVisible());
    log.clear();
    functions->Edit();
    sheet->OnWrite();
    // No "functions leave" follows here, unlike the I/O tab's write; the dialog's own
    // WriteSettings() has already released the lock.
    EXPECT_EQ(log, (std::vector<std::string>{"functions write"}));
    sheet->OnHelp();
    EXPECT_TRUE(HelpShown("ID_SECT_PAG_IOFunction.html"));
}

TEST_F(DigitalIoOnDrive, IntegratedMotorsHaveOnlyTheIoSettingsTab) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CPP_Digital_IO* page = Open(true);
    ASSERT_NE(page, nullptr);
    // The `integrated` flag alone makes the difference: the functions factory is passed in both
    // tests.
    EXPECT_EQ(page->Tabs()->GetItemCount(), 1);
    EXPECT_FALSE(page->SelectTab(1));
}
