/*
 * Checks the order in which a property sheet calls its pages when they are shown, left, applied,
 * cancelled or asked for help. Pages write their calls into one shared log, which the tests clear
 * before a step and compare afterwards, so a missing, extra or misplaced call fails. The sheet
 * must be created before pages are switched or buttons pressed; DoModal creates it by itself. A
 * second kind of sheet brings its own button row and is used to test hidden and disabled buttons
 * and the tab lock.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>

#include "platform/Prompt.h"
#include "platform/ui/Gui.h"
#include "platform/ui/PropertySheet.h"

using namespace platform::ui;

namespace {

using Log = std::vector<std::string>;

// Page n logs its calls as "n:what" and owns one edit with id 100 + n, so page 2 writes "2:kill"
// and has control 102.
class LoggingPage : public PropertyPage {
  public:
    LoggingPage(int number, Log& log)
        : PropertyPage("Page " + std::to_string(number),
                       {{100 + number, ControlKind::Edit, "", 0, DluRect{7, 7, 80, 12}}}),
          number_(number),
          log_(log) {}
    // These flags make the matching hook answer no; the hook still logs first, so a refused call
    // shows up in the log too.
    bool vetoLeave = false;
    bool refuseApply = false;
    bool refuseCancel = false;
    std::string value = "v";

    bool OnSetActive() override { return Log("set"), PropertyPage::OnSetActive(); }
    bool OnKillActive() override {
        Log("kill");
        // A veto skips the base class; without one, the base class still has its say.
        return !vetoLeave && PropertyPage::OnKillActive();
    }
    bool OnApply() override {
        Log("apply");
        return !refuseApply;
    }
    void OnReset() override { Log("reset"); }
    bool OnQueryCancel() override { return Log("querycancel"), !refuseCancel; }
    void OnHelp() override { Log("help"); }

  protected:
    bool OnInitDialog() override {
        Log("init");
        return PropertyPage::OnInitDialog();
    }
    void DoDataExchange(DataExchange& dx) override { dx.Text(100 + number_, value); }

  private:
    // Inside the class this function hides the vector alias of the same name, so the field below
    // has to spell its type ::Log.
    void Log(const char* what) { log_.push_back(std::to_string(number_) + ":" + what); }
    int number_;
    ::Log& log_;
};

class SheetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) pages.push_back(std::make_unique<LoggingPage>(i, log));
        for (auto& page : pages) sheet.AddPage(page.get());
    }
    // Members are destroyed in reverse order: the sheet goes first, while the pages it was given
    // by raw pointer, and the log they refer to, still exist.
    Log log;
    std::vector<std::unique_ptr<LoggingPage>> pages;
    PropertySheet sheet{"Setup", PropertySheet::Options{true, true, {}}};
};

TEST_F(SheetTest, PagesAreCreatedWhenFirstShownAndAskedBeforeTheyAreLeft) {
    ASSERT_TRUE(sheet.Create());
    EXPECT_EQ(log, (Log{"0:init", "0:set"}));
    EXPECT_FALSE(pages[1]->IsCreated());
    log.clear();
    ASSERT_TRUE(sheet.SetActivePage(1));
    // The old page is asked before the new one is created, so a refusal costs no page creation.
    EXPECT_EQ(log, (Log{"0:kill", "1:init", "1:set"}));
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(sheet.GetTabControl()->GetCurSel(), 1);
    EXPECT_TRUE(pages[1]->Wx()->IsShown());
    EXPECT_FALSE(pages[0]->Wx()->IsShown());
    log.clear();
    ASSERT_TRUE(sheet.SetActivePage(0));
    // Page 0 exists already, so it is set active without a second init.
    EXPECT_EQ(log, (Log{"1:kill", "0:set"}));
}

TEST_F(SheetTest, PageThatVetoesKeepsTheSheetOnItByCallAndByTabClick) {
    ASSERT_TRUE(sheet.Create());
    pages[0]->vetoLeave = true;
    log.clear();
    EXPECT_FALSE(sheet.SetActivePage(2));
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    TabCtrl* tab = sheet.GetTabControl();
    const Rect third = tab->GetItemRect(2);
    EXPECT_FALSE(tab->ClickAt({third.left + 3, third.top + 3}));
    EXPECT_EQ(tab->GetCurSel(), 0);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_FALSE(pages[2]->IsCreated());
    // One kill comes from the call and one from the click. The page that stays gets no new set,
    // since it never stopped being active.
    EXPECT_EQ(log, (Log{"0:kill", "0:kill"}));
    pages[0]->vetoLeave = false;
    EXPECT_TRUE(tab->ClickAt({third.left + 3, third.top + 3}));
    EXPECT_EQ(sheet.GetActiveIndex(), 2);
}

TEST_F(SheetTest, ApplyAsksTheActivePageThenAppliesCreatedPagesInOrder) {
    ASSERT_TRUE(sheet.Create());
    // Leaves pages 0 and 2 created and page 1 skipped, the gap that the apply order below depends
    // on.
    ASSERT_TRUE(sheet.SetActivePage(2));
    EXPECT_FALSE(sheet.IsApplyEnabled());
    pages[2]->SetModified();
    EXPECT_TRUE(sheet.IsApplyEnabled());
    EXPECT_TRUE(sheet.Wx()->FindWindow(PropertySheet::kApplyId)->IsEnabled());
    log.clear();
    ASSERT_TRUE(sheet.PressApply());
    EXPECT_EQ(log, (Log{"2:kill", "0:apply", "2:apply"}));  // page 1 was never created
    EXPECT_FALSE(sheet.IsApplyEnabled());
    EXPECT_FALSE(pages[2]->IsModified());

    pages[0]->refuseApply = true;
    log.clear();
    EXPECT_FALSE(sheet.PressOK());
    EXPECT_TRUE(sheet.IsAlive());
    EXPECT_EQ(sheet.GetActiveIndex(), 0) << "the refusing page is shown";
    // Page 0 refuses first, so page 2 is not asked to apply. The sheet then switches to page 0
    // without sending page 2 a second kill.
    EXPECT_EQ(log, (Log{"2:kill", "0:apply", "0:set"}));
}

TEST_F(SheetTest, OkAppliesAndEndsCancelResetsCreatedPagesHelpGoesToActivePage) {
    ASSERT_TRUE(sheet.Create());
    sheet.PressHelp();
    EXPECT_EQ(log.back(), "0:help");
    pages[0]->refuseCancel = true;
    log.clear();
    EXPECT_FALSE(sheet.PressCancel());
    // A refusal ends the cancel at once: no page is reset and the sheet lives on.
    EXPECT_EQ(log, (Log{"0:querycancel"}));
    pages[0]->refuseCancel = false;
    ASSERT_TRUE(sheet.SetActivePage(1));
    log.clear();
    EXPECT_TRUE(sheet.PressCancel());
    // Only the active page is asked, but both created pages are reset, in page order; page 2 was
    // never shown and is left out.
    EXPECT_EQ(log, (Log{"1:querycancel", "0:reset", "1:reset"}));
    EXPECT_FALSE(sheet.IsAlive());
}

TEST_F(SheetTest, ModalSheetEndsWithOkAfterDataExchange) {
    // Queued before DoModal, because that call returns only when the sheet has ended; the lambda
    // runs inside its loop.
    wxTheApp->CallAfter([&] {
        pages[0]->SetItemText(100, "typed");
        sheet.PressOK();
    });
    EXPECT_EQ(sheet.DoModal(), platform::IDOK);
    // The typed text reached the member through DoDataExchange, as nothing in the test copies it.
    EXPECT_EQ(pages[0]->value, "typed");
    EXPECT_EQ(log, (Log{"0:init", "0:set", "0:kill", "0:apply"}));
}

// A sheet with a row of its own: its buttons by id (hidden, disabled, pressed), the standard ids
// keeping their meaning, the others to the sheet; a locked sheet keeps its page.
class RowSheet : public PropertySheet {
  public:
    // The listed buttons make up the whole row, so OK and Apply are absent. The false on the first
    // one keeps it hidden until ShowButton.
    RowSheet()
        : PropertySheet(
              "Rows", Options{false,
                              false,
                              {{kWrite, "Write", false}, {kHelpId, "Help"}, {platform::IDCANCEL, "Close"}}}) {
    }
    static constexpr int kWrite = 0x3100;
    std::vector<int> pressed;

  protected:
    void OnButton(int id) override { pressed.push_back(id); }
};

TEST(SheetButtonRow, ButtonsOfItsOwnAndTheTabLock) {
    Log log;
    // Declared after the log and before the sheet, so that the pages outlive the sheet and the log
    // outlives them.
    LoggingPage first(0, log), second(1, log);
    RowSheet sheet;
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    ASSERT_TRUE(sheet.Create());
    EXPECT_FALSE(sheet.IsButtonShown(RowSheet::kWrite));
    EXPECT_FALSE(sheet.ClickButton(RowSheet::kWrite));  // hidden: no press
    EXPECT_FALSE(sheet.IsButtonShown(PropertySheet::kApplyId));
    EXPECT_FALSE(sheet.IsButtonShown(platform::IDOK));
    sheet.ShowButton(RowSheet::kWrite, true);
    EXPECT_TRUE(sheet.ClickButton(RowSheet::kWrite));
    EXPECT_EQ(sheet.pressed, std::vector<int>{RowSheet::kWrite});
    EXPECT_TRUE(sheet.ClickButton(PropertySheet::kHelpId));
    EXPECT_EQ(log.back(), "0:help");
    // Locked: neither the program nor the tabs change the page, and Close waits while disabled.
    sheet.LockTabs(true);
    EXPECT_FALSE(sheet.SetActivePage(1));
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_FALSE(sheet.GetTabControl()->IsEnabled());
    sheet.EnableButton(platform::IDCANCEL, false);
    EXPECT_FALSE(sheet.ClickButton(platform::IDCANCEL));
    EXPECT_TRUE(sheet.IsAlive());
    sheet.LockTabs(false);
    sheet.EnableButton(platform::IDCANCEL, true);
    EXPECT_TRUE(sheet.SetActivePage(1));
    // Close carries the standard cancel id, so once enabled it ends the sheet by the normal cancel
    // path.
    EXPECT_TRUE(sheet.ClickButton(platform::IDCANCEL));
    EXPECT_FALSE(sheet.IsAlive());
}

}  // namespace
