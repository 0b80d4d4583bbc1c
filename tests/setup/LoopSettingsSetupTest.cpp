// The loop settings page as the drive setup sheet's tab: the same page, held by this sheet (its
// Write, Cancel, Close, Save all parameters, tabs and data-changed flag).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <wx/textctrl.h>

#include "drive/Qd.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "scope/LoopSettingsTuning.h"
#include "setup/DriveSetupSheet.h"
#include "setup/LoopSettingsSetupPage.h"
#include "tests/support/DriveWindowFixture.h"

namespace {

// Each test calls Connect before Open, and the sheet lives in the fixture so that TearDown can
// close it even when an ASSERT ends the test early.
class LoopSettingsTab : public windowtest::DriveWindowFixture {
  protected:
    LoopSettingsTab() : DriveWindowFixture("setup") {}
    void TearDown() override {
        // The sheet was built on the fixture's Qd() and Frame(), so it goes before the base
        // TearDown; sheet_ is still null if Open was never reached.
        if (sheet_ && sheet_->IsAlive()) sheet_->DestroyWindow();
        sheet_.reset();
        DriveWindowFixture::TearDown();
    }
    setup::CPP_LoopSettingsSetup* Open() {
        sheet_ = std::make_unique<setup::CPS_DriveSetup>(Qd());
        EXPECT_TRUE(sheet_->CreateSheet(Frame()));
        platform::ui::ProcessPending();
        auto* page =
            dynamic_cast<setup::CPP_LoopSettingsSetup*>(sheet_->PageOf(setup::SetupPage::LoopSettings));
        // A missing page or one of another type gives null, so the caller has to check the result
        // before using it.
        if (page == nullptr) return nullptr;
        // SetActivePage takes an index while PageOf gives a pointer, so the index is found by
        // comparing pages.
        for (int i = 0; i < sheet_->GetPageCount(); ++i)
            if (sheet_->GetPage(i) == page) sheet_->SetActivePage(i);
        platform::ui::ProcessPending();
        return page;
    }
    std::unique_ptr<setup::CPS_DriveSetup> sheet_;
};

TEST_F(LoopSettingsTab, AnEditLocksTheSetupSheetAndItsWriteWrites) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    setup::CPP_LoopSettingsSetup* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetItemText(scope::IDC_LS_KVP), "800");
    // In this sheet "Tuning" leads to the tuning sheet.
    EXPECT_TRUE(page->IsItemShown(scope::IDC_LS_TUNING));
    // SetValue sends the text event as typing does; ChangeValue would not, and the page would see
    // no edit.
    page->ItemAs<wxTextCtrl>(scope::IDC_LS_KPP)->SetValue("31");
    platform::ui::ProcessPending();
    EXPECT_TRUE(page->Logic().Modified());
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    // IDCANCEL is a different button from IDC_SETUP_CANCEL, which is clicked below while this edit
    // is pending.
    EXPECT_FALSE(sheet_->IsButtonEnabled(platform::IDCANCEL));
    EXPECT_FALSE(sheet_->IsButtonEnabled(setup::IDC_SETUP_SAVE_ALL));
    EXPECT_TRUE(sheet_->TabsLocked());
    std::filesystem::create_directories(Picture(""));
    platform::ui::SaveWindowPicture(sheet_->Wx(), Picture("loop-settings-tab.png"));

    // Cancel drops the edit: the drive's value shows again.
    ASSERT_TRUE(sheet_->ClickButton(setup::IDC_SETUP_CANCEL));
    platform::ui::ProcessPending();
    EXPECT_FALSE(page->Logic().Modified());
    EXPECT_FALSE(sheet_->TabsLocked());
    // The field goes from 31 back to 25, polled for up to 5 seconds, so the second edit below
    // starts from the drive's value.
    EXPECT_TRUE(platform::ui::RunUntil([&] { return page->GetItemText(scope::IDC_LS_KPP) == "25"; }, 5000));

    page->ItemAs<wxTextCtrl>(scope::IDC_LS_KPP)->SetValue("31");
    platform::ui::ProcessPending();
    ASSERT_TRUE(sheet_->ClickButton(setup::IDC_SETUP_WRITE));
    platform::ui::ProcessPending();
    // Read from the simulated drive's model, not from the field, which would show 31 even without
    // a write.
    EXPECT_EQ(Model().ReadValue("KP_High_Position"), 31);
    EXPECT_TRUE(sheet_->DataChanged());
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    EXPECT_TRUE(sheet_->IsButtonEnabled(platform::IDCANCEL));
    EXPECT_TRUE(sheet_->IsButtonEnabled(setup::IDC_SETUP_SAVE_ALL));
}

}  // namespace
