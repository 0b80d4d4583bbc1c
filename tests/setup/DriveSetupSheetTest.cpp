// The drive setup sheet's edit protocol with stand-in pages, against the simulated drive: the lock
// of an edit, Write and Cancel on the page the user sees, the polarity and autophase branches, and
// the save question after a write.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/window.h>

#include "drive/ParamCell.h"
#include "drive/ui/HelpTopics.h"
#include "foundation/MessageIds.h"
#include "platform/Messages.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "setup/DriveSetupSheet.h"
#include "tests/support/DriveWindowFixture.h"

using platform::ui::ControlKind;
using platform::ui::DluRect;
using setup::CPS_DriveSetup;
using setup::SetupPage;

namespace {

constexpr int IDC_STAND_IN_EDIT = 2001;

// A page of one kind: it counts what the sheet asks of it; an edit starts with Edit().
class StandInPage : public setup::CSetupPage {
  public:
    // One edit control is enough to give the page a window; no test types into it, since Edit()
    // starts the edit directly.
    StandInPage(drive::CQd& qd, SetupPage kind, std::string title)
        : CSetupPage(std::move(title),
                     {{IDC_STAND_IN_EDIT, ControlKind::Edit, "", 0, DluRect{10, 10, 80, 12}}}, {}, qd, ""),
          kind(kind) {}

    void Edit() { StartEditing(); }
    // As a page does: a write that wrote marks the parameters changed.
    int WriteFromSheet() override {
        ++writes;
        if (writeResult == 0) {
            // SetupSheet() can return null, and then there is no sheet to mark. The mark is what
            // later makes closing the sheet ask to save.
            if (setup::CPS_DriveSetup* sheet = SetupSheet()) sheet->SetDataChanged();
            EndEditing();
        }
        // A nonzero result skips both the changed mark and EndEditing(), so the page stays in its
        // edit and the sheet stays locked.
        return writeResult;
    }
    void LeaveModified() override {
        ++leaves;
        EndEditing();
    }

    SetupPage kind;
    int writes = 0;
    int leaves = 0;
    int writeResult = 0;
};

// The second base lets the sheet ask this page for the box and the sensor type; a plain
// StandInPage could not answer.
class StandInPolarity : public StandInPage, public setup::CPolarityPageOps {
  public:
    using StandInPage::StandInPage;
    bool PolarityBoxChecked() const override { return checked; }
    bool AbsoluteSensor() const override { return absolute; }
    bool checked = false;
    bool absolute = false;
};

// Records the main page's messages, as the program's main dialog receives them.
class MainPageHost : public drive::CQdHost {
  public:
    // Every other page gets handle 0, so the sink holds only what was sent to the main dialog.
    platform::WindowHandle PageWindow(drive::CFramePage page) const override {
        return page == drive::CFramePage::MainDialog ? sink.Handle() : 0;
    }
    // The sheet builds its own title from this one: the part before the first dash is replaced,
    // giving "Drive Setup - Servo - 2.3.1".
    std::string FrameTitle() const override { return "Tunova - Servo - 2.3.1"; }
    void CloseToolWindows() override { ++toolWindowsClosed; }
    platform::RecordingSink sink;
    int toolWindowsClosed = 0;
};

class DriveSetupSheetTest : public windowtest::DriveWindowFixture {
  protected:
    DriveSetupSheetTest() : DriveWindowFixture("setup") {}

    void SetUp() override {
        DriveWindowFixture::SetUp();
        // If the connection fails, SetUp() returns here and the test body is skipped, but
        // TearDown() still runs. That is why it allows for a null sheet_.
        ASSERT_TRUE(Connect(windowtest::Route::Tcp));
        // Points at a member of the fixture, so TearDown() sets the host back to null before the
        // fixture is destroyed.
        Qd().SetHost(&host_);
        drive::ui::SetHelpOpener([this](const std::string& url) {
            browsed_.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        // The sheet is taken down while the opener, the host and the connection are still in
        // place, since it was built on them.
        if (sheet_ && sheet_->IsAlive()) sheet_->DestroyWindow();
        sheet_.reset();
        drive::ui::SetHelpOpener({});
        Qd().SetHost(nullptr);
        DriveWindowFixture::TearDown();
    }

    // Stand-ins for every kind; the drive (or the facts given) picks the tabs.
    CPS_DriveSetup& Open(std::optional<setup::SetupFacts> facts = std::nullopt) {
        setup::SetupPageFactories factories;
        // A factory is offered for every kind, so the tabs that appear depend on the sheet's
        // choice and not on what the test supplies.
        for (SetupPage kind : setup::kDispatchOrder)
            factories[kind] = [this, kind](drive::CQd& qd) -> std::unique_ptr<setup::CSetupPage> {
                const std::string title = "Page " + std::to_string(static_cast<int>(kind));
                std::unique_ptr<StandInPage> page = kind == SetupPage::Polarity
                                                        ? std::make_unique<StandInPolarity>(qd, kind, title)
                                                        : std::make_unique<StandInPage>(qd, kind, title);
                // Ownership passes to the caller with the return. A second Open() overwrites the
                // entry, so made_ leads to the page made last for a kind.
                made_[kind] = page.get();
                return page;
            };
        // On a second Open() the assignment destroys the earlier sheet, so references to it or its
        // pages must not be used afterwards.
        sheet_ = std::make_unique<CPS_DriveSetup>(Qd(), factories, facts);
        EXPECT_TRUE(sheet_->CreateSheet(Frame()));
        platform::ui::ProcessPending();
        return *sheet_;
    }
    // at() throws for a kind whose page was never made, so a test naming a missing tab fails
    // instead of using a null pointer.
    StandInPage& Made(SetupPage kind) { return *made_.at(kind); }
    size_t SaveQuestions() {
        // Messages still in the queue are delivered first; without this a posted question would be
        // missed.
        platform::ui::ProcessPending();
        size_t count = 0;
        // The sink is never cleared, so the count covers all sheets opened in the test. Messages
        // with a wParam other than 1 are not counted as the question.
        for (const platform::Message& m : host_.sink.Messages())
            if (m.msg == foundation::kMainDlgParametersWrittenMessage && m.wParam == 1) ++count;
        return count;
    }
    bool Asked(const std::string& text) {
        for (const auto& asked : Prompts().Asked()) {
            if (asked.text.find(text) != std::string::npos) return true;
            // The variable part of a prompt may be passed as an argument and be absent from the
            // text, so both are searched.
            for (const std::string& arg : asked.args)
                if (arg.find(text) != std::string::npos) return true;
        }
        return false;
    }
    // The help page asked for: opened, or told missing where the test has no help folder.
    bool HelpShown(const std::string& page) {
        for (const std::string& url : browsed_)
            if (url.find(page) != std::string::npos) return true;
        return Asked("Tunova.chm::/" + page);
    }

    std::unique_ptr<CPS_DriveSetup> sheet_;
    std::map<SetupPage, StandInPage*> made_;
    std::vector<std::string> browsed_;
    MainPageHost host_;
};

}  // namespace

// The simulated servo drive: digital and analog lists, analog kind 1, homing and captures.
TEST_F(DriveSetupSheetTest, TheDriveChoosesTheTabsAndTheTitle) {
    CPS_DriveSetup& sheet = Open();
    // Other tests on this drive select tabs by their index in this list: 1 is Polarity, 3
    // DigitalIo, 6 Limits and 10 ErrorConfiguration. A tab added or moved here shifts those
    // numbers.
    const std::vector<SetupPage> expected = {
        SetupPage::Motor,     SetupPage::Polarity,          SetupPage::Phasing,
        SetupPage::DigitalIo, SetupPage::AnalogInputSm,     SetupPage::Captures,
        SetupPage::Limits,    SetupPage::ControlMode,       SetupPage::LoopSettings,
        SetupPage::Homing,    SetupPage::ErrorConfiguration};
    EXPECT_EQ(sheet.Kinds(), expected);
    ASSERT_EQ(sheet.GetPageCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < sheet.GetPageCount(); ++i)
        EXPECT_EQ(sheet.GetTabControl()->GetItemText(i), sheet.GetPage(i)->Title());
    EXPECT_EQ(sheet.TitleText(), "Drive Setup - Servo - 2.3.1");
    // Idle: Write and Cancel hidden, the rest usable.
    EXPECT_FALSE(sheet.IsButtonShown(setup::IDC_SETUP_WRITE));
    EXPECT_FALSE(sheet.IsButtonShown(setup::IDC_SETUP_CANCEL));
    EXPECT_TRUE(sheet.IsButtonEnabled(platform::IDCANCEL));
    EXPECT_TRUE(sheet.IsButtonEnabled(setup::IDC_SETUP_SAVE_ALL));
    EXPECT_TRUE(sheet.IsButtonShown(setup::IDC_SETUP_SHOW_ERRORS));
    EXPECT_TRUE(platform::ui::SaveWindowPicture(sheet.Wx(), Picture("drive_setup_stand_in.png")));
}

TEST_F(DriveSetupSheetTest, AnEditLocksTheSheetAndWriteGoesToThePageShown) {
    CPS_DriveSetup& sheet = Open();
    ASSERT_TRUE(sheet.SetActivePage(3));
    StandInPage& io = Made(SetupPage::DigitalIo);
    io.Edit();
    EXPECT_TRUE(sheet.IsButtonShown(setup::IDC_SETUP_WRITE));
    EXPECT_TRUE(sheet.IsButtonShown(setup::IDC_SETUP_CANCEL));
    EXPECT_FALSE(sheet.IsButtonEnabled(platform::IDCANCEL));
    EXPECT_FALSE(sheet.IsButtonEnabled(setup::IDC_SETUP_SAVE_ALL));
    EXPECT_TRUE(sheet.TabsLocked());
    // While the edit lasts, even a tab change asked for in code is refused.
    EXPECT_FALSE(sheet.SetActivePage(4));

    // Starts at 2 so that the 1 expected after the write can only have been set by the write.
    Qd().Operations().writeCheck = 2;
    EXPECT_TRUE(sheet.ClickButton(setup::IDC_SETUP_WRITE));
    EXPECT_EQ(io.writes, 1);
    for (const auto& [kind, page] : made_)
        if (kind != SetupPage::DigitalIo) {
            EXPECT_EQ(page->writes, 0) << static_cast<int>(kind);
        }
    EXPECT_EQ(Qd().Operations().writeCheck, 1);
    // The page itself set this through SetDataChanged() when its write returned 0.
    EXPECT_TRUE(sheet.DataChanged());
    EXPECT_FALSE(sheet.IsButtonShown(setup::IDC_SETUP_WRITE));
    EXPECT_TRUE(sheet.IsButtonEnabled(platform::IDCANCEL));
    EXPECT_FALSE(sheet.TabsLocked());

    // A failed write: the page stays in its edit, the state is armed again all the same.
    ASSERT_TRUE(sheet.SetActivePage(6));
    StandInPage& limits = Made(SetupPage::Limits);
    limits.writeResult = 1;
    limits.Edit();
    Qd().Operations().writeCheck = 2;
    sheet.OnWrite();
    EXPECT_EQ(limits.writes, 1);
    EXPECT_EQ(Qd().Operations().writeCheck, 1);
    EXPECT_TRUE(sheet.TabsLocked());
    // Cancel drops that page's edit, and only that one's.
    EXPECT_TRUE(sheet.ClickButton(setup::IDC_SETUP_CANCEL));
    EXPECT_EQ(limits.leaves, 1);
    // Also shows that the earlier successful write ended without LeaveModified(): the page left
    // the edit by its own EndEditing().
    EXPECT_EQ(io.leaves, 0);
    EXPECT_FALSE(sheet.TabsLocked());
    EXPECT_EQ(Qd().Operations().writeCheck, 1);
}

TEST_F(DriveSetupSheetTest, WriteWithNoPageShownSaysSoAndCancels) {
    CPS_DriveSetup& sheet = Open();
    // Hides the window without changing the active page, so the test shows that Write looks for a
    // visible page and does not settle for the active one.
    sheet.GetActivePage()->Wx()->Hide();
    Prompts().Clear();
    Model().ClearWrites();
    Qd().Operations().writeCheck = 0;
    sheet.OnWrite();
    // An ASSERT, because the next lines index the first prompt.
    ASSERT_EQ(Prompts().AskedCount(), 1u);
    EXPECT_EQ(Prompts().Asked()[0].text, "write failed; please retry again");
    EXPECT_EQ(Prompts().Asked()[0].caption, "Write button");
    for (const auto& [kind, page] : made_) EXPECT_EQ(page->writes, 0);
    EXPECT_EQ(Qd().Operations().writeCheck, 1);
    // Nothing reached the drive either, though the write state was armed again as after a normal
    // write.
    EXPECT_TRUE(Model().Writes().empty());
}

TEST_F(DriveSetupSheetTest, HelpGivesThePageShown) {
    CPS_DriveSetup& sheet = Open();
    ASSERT_TRUE(sheet.SetActivePage(10));
    Prompts().Clear();
    EXPECT_TRUE(sheet.ClickButton(setup::IDC_SETUP_HELP));
    EXPECT_TRUE(HelpShown("ID_PAR_PAG_Errors.html"));
    // Has to come before the switch to Limits, because browsed_ keeps every address and would then
    // hold this topic too.
    EXPECT_FALSE(HelpShown("ID_PAR_PAG_Limit.html"));
    ASSERT_TRUE(sheet.SetActivePage(6));
    sheet.OnHelp();
    EXPECT_TRUE(HelpShown("ID_PAR_PAG_Limit.html"));
}

// The save question comes through the main page, and only after a write.
TEST_F(DriveSetupSheetTest, ClosingAsksToSaveOnlyAfterAWrite) {
    {
        // The block ends this reference before the second Open() destroys the sheet it names.
        CPS_DriveSetup& sheet = Open();
        EXPECT_TRUE(sheet.ClickButton(platform::IDCANCEL));
        platform::ui::ProcessPending();
        EXPECT_FALSE(sheet.IsAlive());
        EXPECT_EQ(SaveQuestions(), 0u);
    }
    CPS_DriveSetup& sheet = Open();
    // Motor is tab 0 and no tab is selected first, so this relies on the sheet opening on its
    // first page.
    Made(SetupPage::Motor).Edit();
    sheet.OnWrite();
    EXPECT_TRUE(sheet.ClickButton(platform::IDCANCEL));
    // The first sheet added nothing to the count, so this one question belongs to the second
    // close.
    EXPECT_EQ(SaveQuestions(), 1u);
}

TEST_F(DriveSetupSheetTest, SaveAllClearsTheChangeOnlyWhenSaved) {
    CPS_DriveSetup& sheet = Open();
    Made(SetupPage::Motor).Edit();
    sheet.OnWrite();
    ASSERT_TRUE(sheet.DataChanged());
    // The user says No: nothing was saved, the question still comes at the close.
    Prompts().SetDefaultAnswer(8);
    sheet.OnSaveAll();
    // A refused save must keep the mark; if it were cleared here, the close below would ask
    // nothing.
    EXPECT_TRUE(sheet.DataChanged());
    EXPECT_TRUE(sheet.ClickButton(platform::IDCANCEL));
    EXPECT_EQ(SaveQuestions(), 1u);
}

TEST_F(DriveSetupSheetTest, PolarityIsWrittenAndHomingAdvisedOnlyAfterAChange) {
    std::string error;
    ASSERT_TRUE(Model().Set("Polarity", 0xC0));
    CPS_DriveSetup& sheet = Open();
    ASSERT_TRUE(sheet.SetActivePage(1));
    auto& polarity = static_cast<StandInPolarity&>(Made(SetupPage::Polarity));
    // The same for all the cases, so they differ only in the box and in the refusal.
    polarity.absolute = true;
    // The cached copy is checked apart from the drive's value in Model(), since a refused write
    // must leave both alone.
    drive::CParamDw& cached = Qd().CurrentSet().Named("Polarity");
    cached.Set(0xC0, drive::kCellValid);

    // `drive` is the value expected afterwards, in the drive and in the cache alike.
    struct Case {
        const char* what;
        bool checked;
        bool refused;
        uint32_t drive;
        bool advised;
    };
    // The cases share one sheet and one drive, so their order matters. An unchecked box writes
    // 0xC0, equal to the starting value; a checked one writes 0. The last case starts from that 0
    // and unchecks the box again, and the refusal keeps the drive at 0. Run first, it would find
    // 0xC0 and fail.
    const std::vector<Case> cases = {
        {"unchanged box: the same value again, no advice", false, false, 0xC0, false},
        {"changed: written, advised", true, false, 0, true},
        {"refused: reported, no advice, drive and cache keep the old value, the edit stays", false, true, 0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.refused) {
            // Nothing in this test lifts the refusal again, which is another reason for this case
            // to come last.
            ASSERT_TRUE(Model().ApplySwitch("refuse-write=Polarity", &error)) << error;
        }
        polarity.checked = c.checked;
        polarity.Edit();
        Prompts().Clear();
        Model().ClearWrites();
        // The counter runs on through the cases, so each one is compared with its own starting
        // count.
        const int leaves = polarity.leaves;
        sheet.OnWrite();
        // One write is recorded in every case: an unchanged box is still written, and a refused
        // attempt is listed too.
        ASSERT_EQ(Model().Writes().size(), 1u);
        EXPECT_EQ(Model().Writes()[0].name, "Polarity");
        EXPECT_EQ(Model().ReadValue("Polarity"), static_cast<int64_t>(c.drive));
        EXPECT_EQ(cached.Value(), c.drive);
        EXPECT_EQ(Asked("execute again the homing procedure"), c.advised);
        EXPECT_EQ(Asked("Polarity write error"), c.refused);
        // Here the sheet ends a successful edit by calling LeaveModified(); after a refusal it
        // makes no such call, and Write stays shown.
        EXPECT_EQ(polarity.leaves, leaves + (c.refused ? 0 : 1));
        EXPECT_EQ(sheet.IsButtonShown(setup::IDC_SETUP_WRITE), c.refused);
        EXPECT_EQ(Qd().Operations().writeCheck, 1);
    }
}

TEST_F(DriveSetupSheetTest, AutophaseReadsThePolarityAgain) {
    // Facts passed to Open() take the place of the connected drive's own, so a stepper's tabs can
    // be tested on the simulated servo.
    setup::SetupFacts stepper;
    stepper.digitalIo = true;
    CPS_DriveSetup& sheet = Open(stepper);
    ASSERT_EQ(sheet.Kinds()[1], SetupPage::Autophase);
    ASSERT_TRUE(sheet.SetActivePage(1));
    ASSERT_TRUE(Model().Set("Polarity", 0xC0));
    drive::CParamDw& cached = Qd().CurrentSet().Named("Polarity");
    // The cache starts at 0 and not read while the drive holds 0xC0, so a valid 0xC0 afterwards
    // can only come from a fresh read.
    cached.Set(0, drive::kCellNotRead);
    StandInPage& autophase = Made(SetupPage::Autophase);
    autophase.Edit();
    sheet.OnWrite();
    EXPECT_EQ(autophase.writes, 1);
    // At least one, so the test does not depend on how many times the sheet ends the edit.
    EXPECT_GE(autophase.leaves, 1);
    EXPECT_EQ(cached.Read().status, drive::kCellValid);
    EXPECT_EQ(cached.Value(), 0xC0u);
    EXPECT_TRUE(sheet.DataChanged());
    // A failed autophase leaves the cache alone.
    autophase.writeResult = 1;
    // 5 differs from the drive's 0xC0, so a read after the failed write would show as a changed
    // value.
    cached.Set(5, drive::kCellValid);
    autophase.Edit();
    sheet.OnWrite();
    EXPECT_EQ(cached.Value(), 5u);
}

// The integrated motor page changed the motor: the pages reload through a new connection, which
// closes the tool windows once the sheet's own handler has returned.
TEST_F(DriveSetupSheetTest, AMotorChangeReloadsThroughANewConnection) {
    CPS_DriveSetup& sheet = Open();
    Prompts().Clear();
    // Posted, not called directly, so the reload starts from the message loop as it would for a
    // page's request.
    ASSERT_TRUE(sheet.Post(setup::kSetupReloadMessage, 0));
    // Waits for the host's CloseToolWindows() call. If the limit runs out, the test goes on and
    // the count below fails.
    platform::ui::RunUntil([&] { return host_.toolWindowsClosed != 0; }, 5000);
    EXPECT_TRUE(Asked("The application needs to reload pages "));
    EXPECT_EQ(Prompts().Asked()[0].caption, "Motor changed");
    EXPECT_TRUE(Qd().Operations().reload);
    // Exactly one close; a reload handled twice would give 2.
    EXPECT_EQ(host_.toolWindowsClosed, 1);
    EXPECT_FALSE(Qd().IsConnected());
}
