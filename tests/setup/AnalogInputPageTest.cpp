// The analog inputs page of drives without an analog input kind, against the simulated drive: the
// variables' names, the minimum shown, the range checks, and a write that stops at its first failure.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <wx/combobox.h>
#include <wx/window.h>

#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "setup/AnalogInputPage.h"
#include "setup/DriveSetupSheet.h"
#include "tests/support/BindingTable.h"
#include "tests/support/DriveWindowFixture.h"

using setup::CPP_AnalogInput;

// Two names of each set are compared, and both are spelled differently in the two sets, so a
// swapped argument cannot pass: true gives AI0VSettings, false gives AIVSettings.
TEST(AnalogInputNames, TheSystemManagerDecides) {
    EXPECT_STREQ(setup::AnalogInputNamesFor(true).type, "AI0VSettings");
    EXPECT_STREQ(setup::AnalogInputNamesFor(true).filterType, "AI0TypeFilter");
    EXPECT_STREQ(setup::AnalogInputNamesFor(false).type, "AIVSettings");
    EXPECT_STREQ(setup::AnalogInputNamesFor(false).filterType, "AITipofiltro");
}

namespace {

// Each test runs once for each route and passes GetParam() to Connect. The order is fixed: SetUp
// seeds the model, then the test connects, then Open builds the sheet, so the first read already
// finds the seeded values.
class AnalogInputOnDrive : public windowtest::DriveWindowFixture,
                           public ::testing::WithParamInterface<windowtest::Route> {
  protected:
    AnalogInputOnDrive() : DriveWindowFixture("setup") {}

    void SetUp() override {
        DriveWindowFixture::SetUp();
        // These values make every field of input 0 show something known: 10000 appears as 10.0,
        // and setting 1 turns the minimum into -10.0.
        ASSERT_TRUE(Model().Set("AI0VSettings", 1));
        ASSERT_TRUE(Model().Set("AI0VMaxLevel", 10000));
        ASSERT_TRUE(Model().Set("AI0TypeFilter", 1));
        ASSERT_TRUE(Model().Set("AI0FreqFilter", 300));
    }
    void TearDown() override {
        // The window is destroyed first, then its object, and the base fixture's TearDown comes
        // last because the sheet was built on that fixture's drive. The null test covers a test
        // that ended before Open.
        if (sheet_ && sheet_->IsAlive()) sheet_->DestroyWindow();
        sheet_.reset();
        DriveWindowFixture::TearDown();
    }

    // The simulated drive as one without an analog input kind.
    CPP_AnalogInput* Open() {
        // The facts come from the connected drive and a single one is changed, so the rest of the
        // sheet is still laid out for this drive.
        setup::SetupFacts facts = setup::FactsOf(Qd());
        facts.analogKind = 0;
        sheet_ = std::make_unique<setup::CPS_DriveSetup>(Qd(), setup::BuiltInPages(), facts);
        EXPECT_TRUE(sheet_->CreateSheet(Frame()));
        platform::ui::ProcessPending();
        auto* page = dynamic_cast<CPP_AnalogInput*>(sheet_->PageOf(setup::SetupPage::AnalogInput));
        // A null page is handed back without a failure here, so the callers assert it before they
        // use it.
        if (page == nullptr) return nullptr;
        // The sheet selects pages by index, so the page found by its kind is looked up again by
        // pointer.
        for (int i = 0; i < sheet_->GetPageCount(); ++i)
            if (sheet_->GetPage(i) == page) sheet_->SetActivePage(i);
        platform::ui::ProcessPending();
        return page;
    }
    std::vector<std::pair<std::string, int64_t>> Written() {
        std::vector<std::pair<std::string, int64_t>> out;
        // The order of the model's log is kept. A write that carried no value appears as -1.
        for (const auto& w : Model().Writes()) out.emplace_back(w.name, w.value.value_or(-1));
        return out;
    }
    std::string Asked() {
        std::string all;
        for (const auto& a : Prompts().Asked()) {
            // Arguments are joined in because part of a report may travel there and not in the
            // text. The same string also explains a failed expectation.
            all += a.caption + ": " + a.text + "\n";
            for (const std::string& arg : a.args) all += arg + "\n";
        }
        return all;
    }

    // The page that Open returns is taken from this sheet, so its pointer must not be used once
    // the sheet is gone.
    std::unique_ptr<setup::CPS_DriveSetup> sheet_;
};

const setup::AnalogInputIds& In(int i) {
    return setup::kAnalogInputIds[static_cast<size_t>(i)];
}

}  // namespace

// Reads first, then edits input 0 and checks the exact list of writes. Nothing in that list
// belongs to inputs 1 to 3, although all four are present.
TEST_P(AnalogInputOnDrive, InputsShowTheDrivesValuesAndOnlyInputZeroIsWritten) {
    ASSERT_TRUE(Connect(GetParam()));
    CPP_AnalogInput* page = Open();
    ASSERT_NE(page, nullptr);
    // The simulated drive has a system manager: the "AI0" names.
    EXPECT_STREQ(page->Names().type, "AI0VSettings");
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(page->Present(i)) << i;
    EXPECT_EQ(page->GetItemText(In(0).max), "10.0");
    // With the symmetrical setting the minimum is the maximum with its sign turned: 10000 gives
    // 10.0 and so -10.0.
    EXPECT_EQ(page->GetItemText(In(0).min), "-10.0");
    EXPECT_EQ(page->GetItemText(In(0).frequency), "300");
    EXPECT_EQ(page->ItemAs<wxComboBox>(In(0).type)->GetStringSelection().utf8_string(),
              "Symmetrical voltage");
    EXPECT_EQ(page->ItemAs<wxComboBox>(In(0).filter)->GetStringSelection().utf8_string(),
              "First order low pass");
    // The other inputs show the same, read-only.
    EXPECT_EQ(page->GetItemText(In(2).max), "10.0");
    EXPECT_FALSE(page->IsItemEnabled(In(2).max));
    EXPECT_FALSE(page->IsItemShown(In(0).update));
    EXPECT_TRUE(platform::ui::SaveWindowPicture(
        sheet_->Wx(), Picture(std::string("analog_input_") + windowtest::RouteName(GetParam()) + ".png")));

    // Only positive: the minimum is 0.0.
    windowtest::UserPicks(*page, In(0).type, 0);
    // The minimum follows the picked type at once, before anything is written.
    EXPECT_EQ(page->GetItemText(In(0).min), "0.0");
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    windowtest::UserTypes(*page, In(0).max, "5");
    windowtest::UserTypes(*page, In(0).frequency, "1000");
    // The log is emptied just before the write, so the comparison below sees only what OnWrite
    // sends.
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    // The whole list is compared, order included. The typed 5 becomes 5000, and the filter type
    // goes along with its old value 1 though nobody touched it.
    EXPECT_EQ(
        Written(),
        (std::vector<std::pair<std::string, int64_t>>{
            {"AI0VSettings", 0}, {"AI0VMaxLevel", 5000}, {"AI0TypeFilter", 1}, {"AI0FreqFilter", 1000}}));
    EXPECT_EQ(Prompts().AskedCount(), 0u) << Asked();
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
}

TEST_P(AnalogInputOnDrive, InputZerosRowsShowAndWriteTheDrivesValues) {
    ASSERT_TRUE(Connect(GetParam()));
    CPP_AnalogInput* page = Open();
    ASSERT_NE(page, nullptr);
    // The level is typed in volts and held in millivolts.
    windowtest::ExpectBindingTableHolds(
        *page, Qd(), Model(), [&] { sheet_->OnWrite(); },
        [](const drive::ui::Binding& b, size_t) -> std::optional<windowtest::RowValues> {
            // The level needs values of its own because its text is in another unit: 3000 must
            // read 3.0.
            if (b.variable == "AI0VMaxLevel") return windowtest::RowValues{3000, 7000, std::string("3.0")};
            return std::nullopt;
        });
    // The other inputs show what input 0 shows.
    ASSERT_TRUE(Model().Set("AI0VMaxLevel", 2500));
    // The model was changed behind the page's back, so the read is asked for here: 2500 then shows
    // as 2.5 on input 3 too.
    page->ReadAll();
    EXPECT_EQ(page->GetItemText(In(3).max), "2.5");
    EXPECT_EQ(page->GetItemText(In(3).min), page->GetItemText(In(0).min));
}

TEST_P(AnalogInputOnDrive, AReadTheDriveRefusesShowsOnEveryInput) {
    // The refusals add up: each case refuses one variable more.
    struct Case {
        const char* variable;
        int (*control)(int input);
    };
    // The setting is checked through the minimum, which is worked out from it. By that third case
    // the level is refused as well, since no switch is taken back.
    const std::vector<Case> cases = {
        {"AI0FreqFilter", [](int i) { return In(i).frequency; }},
        {"AI0VMaxLevel", [](int i) { return In(i).max; }},
        {"AI0VSettings", [](int i) { return In(i).min; }},
    };
    ASSERT_TRUE(Connect(GetParam()));
    CPP_AnalogInput* page = Open();
    ASSERT_NE(page, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        std::string error;
        ASSERT_TRUE(Model().ApplySwitch(std::string("refuse-read=") + c.variable, &error)) << error;
        page->ReadAll();
        // Input 0 stands for the field that can be written and input 2 for the read-only ones.
        for (int i : {0, 2}) EXPECT_EQ(page->GetItemText(c.control(i)), drive::kReadErrorText) << i;
        // A read error is no missing variable: the field stays open to be typed again.
        EXPECT_TRUE(page->IsItemEnabled(In(0).frequency));
    }
}

TEST_P(AnalogInputOnDrive, RangesAreCorrectedWhenTheFieldIsLeft) {
    ASSERT_TRUE(Connect(GetParam()));
    CPP_AnalogInput* page = Open();
    ASSERT_NE(page, nullptr);
    struct Case {
        int id;
        const char* typed;
        const char* message;
        const char* caption;
        const char* corrected;
    };
    // One value above and one below the level's range, and one above the frequency's. The
    // corrected text is the nearest bound in the field's own format: 10.0 with a decimal, 2000
    // without.
    const std::vector<Case> cases = {
        {In(0).max, "12", "12 greater than 10;", "Max analog in value error", "10.0"},
        {In(0).max, "-1", "-1 less than 0;", "Max analog in value error", "0.0"},
        {In(0).frequency, "2500", "2500 greater than 2000;", "Filter frequency value error", "2000"},
    };
    for (const Case& c : cases) {
        windowtest::UserTypes(*page, c.id, c.typed);
        Prompts().Clear();
        // The event is sent straight to the control, so the check runs without depending on where
        // the real focus is. The prompts are cleared after the typing, so the one counted below
        // comes from leaving the field.
        wxFocusEvent leave(wxEVT_KILL_FOCUS, c.id);
        page->Item(c.id)->GetEventHandler()->ProcessEvent(leave);
        ASSERT_EQ(Prompts().AskedCount(), 1u) << c.typed;
        EXPECT_EQ(Prompts().Asked()[0].text, c.message);
        EXPECT_EQ(Prompts().Asked()[0].caption, c.caption);
        EXPECT_EQ(page->GetItemText(c.id), c.corrected);
    }
}

TEST_P(AnalogInputOnDrive, TheFirstFailureStopsTheWrite) {
    std::string error;
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=AI0VMaxLevel", &error)) << error;
    ASSERT_TRUE(Connect(GetParam()));
    CPP_AnalogInput* page = Open();
    ASSERT_NE(page, nullptr);
    windowtest::UserTypes(*page, In(0).max, "4");
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    const std::vector<std::pair<std::string, int64_t>> written = Written();
    // The refused attempt is in the log too. The setting was taken, the level was refused, and the
    // two filter values were never sent, which makes two entries and not four.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].first, "AI0VSettings");
    EXPECT_EQ(written[1].first, "AI0VMaxLevel");
    EXPECT_NE(Asked().find("AI0VMaxLevel write error"), std::string::npos) << Asked();
    // The edit stays open after the failure, so the user can try again.
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
}

// The route's name is appended to each test's name, so a failure tells which connection it came
// from.
INSTANTIATE_TEST_SUITE_P(Routes, AnalogInputOnDrive,
                         ::testing::Values(windowtest::Route::Tcp, windowtest::Route::Pty),
                         [](const auto& info) { return std::string(windowtest::RouteName(info.param)); });
