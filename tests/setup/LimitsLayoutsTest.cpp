// The limits page's layouts on the simulated drive made three kinds of drive: a stepper (the
// classic layout, its source list and analog input), a servo drive with an analog
// input (how many of its cells one group holds), and an integrated motor on this page (no I2T
// section, the windows below it moved into its place).
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/window.h>

#include "drive/ConnectionKind.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "setup/CapturesPage.h"
#include "setup/ControlModePage.h"
#include "setup/DriveSetupSheet.h"
#include "setup/HomingPage.h"
#include "setup/LimitsPage.h"
#include "tests/support/BindingTable.h"
#include "tests/support/DescriptionVariant.h"
#include "tests/support/DriveWindowFixture.h"
#include "tests/support/SimCellPort.h"

namespace {

enum class Kind { Stepper, Servo, Integrated, Sparse };

constexpr const char* kMissingOnSparse[] = {
    "PositiveTorqueLimitValue", "FollowingErrorDisable", "FollowingErrorTimeOut", "PositionWindowValue",
    "ThresholdVelocityTimeOut", "StartProfileVelocity",  "CptAThreshold",         "CptBThreshold",
    "CptAHysteresis",           "CptBHysteresis"};

std::filesystem::path DescriptionOf(Kind kind) {
    const std::filesystem::path source = drivetest::SimDescription();
    switch (kind) {
        case Kind::Stepper:
            return windowtest::DescriptionVariant(source, "1235_2_3_1.xml", windowtest::StepperEdits());
        case Kind::Integrated:
            return windowtest::DescriptionVariant(
                source, "1236_2_3_1.xml",
                {{"sw=\"1234\"", "sw=\"1236\""},
                 {"<Type group=\"1\" Class=\"servo\"", "<Type group=\"11\" Class=\"servo\""}});
        case Kind::Sparse: {
            // A servo drive without some of the page's variables: the program and the simulated
            // drive both find them missing from the object dictionary.
            std::vector<std::pair<std::string, std::string>> edits;
            for (const char* name : kMissingOnSparse)
                edits.emplace_back(std::string("name=\"") + name + "\"",
                                   std::string("name=\"") + name + "Gone\"");
            return windowtest::DescriptionVariant(source, "1237_2_3_1.xml", edits);
        }
        case Kind::Servo:
            break;
    }
    return source;
}

template <Kind K>
class LimitsOn : public windowtest::DriveWindowFixture {
  protected:
    LimitsOn() : DriveWindowFixture("setup", DescriptionOf(K)) {}
    void TearDown() override {
        if (sheet_ && sheet_->IsAlive()) sheet_->DestroyWindow();
        sheet_.reset();
        DriveWindowFixture::TearDown();
    }
    // The sheet on the limits page (the integrated motor's own limits page replaced by this one).
    setup::CPP_Limits* Open() {
        setup::SetupPageFactories factories = setup::BuiltInPages();
        factories[setup::SetupPage::JovLimits] = factories[setup::SetupPage::Limits];
        sheet_ = std::make_unique<setup::CPS_DriveSetup>(Qd(), factories);
        EXPECT_TRUE(sheet_->CreateSheet(Frame()));
        platform::ui::ProcessPending();
        for (int i = 0; i < sheet_->GetPageCount(); ++i)
            if (auto* page = dynamic_cast<setup::CPP_Limits*>(sheet_->GetPage(i))) {
                sheet_->SetActivePage(i);
                platform::ui::ProcessPending();
                return page;
            }
        return nullptr;
    }
    // The sheet as the program makes it, on the page of that kind.
    template <class Page>
    Page* OpenPage(setup::SetupPage kind) {
        sheet_ = std::make_unique<setup::CPS_DriveSetup>(Qd());
        EXPECT_TRUE(sheet_->CreateSheet(Frame()));
        platform::ui::ProcessPending();
        auto* page = dynamic_cast<Page*>(sheet_->PageOf(kind));
        for (int i = 0; page != nullptr && i < sheet_->GetPageCount(); ++i)
            if (sheet_->GetPage(i) == page) sheet_->SetActivePage(i);
        platform::ui::ProcessPending();
        return page;
    }
    std::vector<std::string> WrittenNames() {
        std::vector<std::string> out;
        for (const auto& w : Model().Writes()) out.push_back(w.name);
        return out;
    }
    // A torque of the drive as the page shows it, in the user's unit.
    std::string Torque(uint32_t raw) {
        std::string text;
        Qd().Units().ToUserUnits(3, raw, &text, false);
        return text;
    }
    void SavePicture(const std::string& name) {
        EXPECT_TRUE(platform::ui::SaveWindowPicture(sheet_->Wx(), Picture(name + ".png")));
    }

    std::unique_ptr<setup::CPS_DriveSetup> sheet_;
};

// The drive as the fieldbus library carries it: one exchange takes at most 25 variables, a 26th
// is refused. Counts the variables of each exchange.
class LibraryExchanges : public windowtest::SimCellPort {
  public:
    using SimCellPort::SimCellPort;
    int AddToDefaultGroup(const std::string& name, int direction, uint32_t* value, int32_t* result) override {
        {
            std::lock_guard lock(mutex_);
            if (pending_ >= 25) {
                if (result != nullptr) *result = -1;
                return -1;
            }
        }
        const int rc = SimCellPort::AddToDefaultGroup(name, direction, value, result);
        std::lock_guard lock(mutex_);
        if (rc == 0) ++pending_;
        return rc;
    }
    int ExecuteDefaultGroup() override {
        {
            std::lock_guard lock(mutex_);
            exchanges_.push_back(pending_);
            pending_ = 0;
        }
        return SimCellPort::ExecuteDefaultGroup();
    }
    int ClearDefaultGroup() override {
        {
            std::lock_guard lock(mutex_);
            pending_ = 0;
        }
        return SimCellPort::ClearDefaultGroup();
    }
    std::vector<size_t> Exchanges() {
        std::lock_guard lock(mutex_);
        return exchanges_;
    }

  private:
    std::mutex mutex_;
    size_t pending_ = 0;
    std::vector<size_t> exchanges_;
};

using ClassicLimits = LimitsOn<Kind::Stepper>;
using ServoLimits = LimitsOn<Kind::Servo>;
using IntegratedLimits = LimitsOn<Kind::Integrated>;
using SparseLimits = LimitsOn<Kind::Sparse>;

}  // namespace

TEST(ClassicLimitsRules, TheMinimumOfTheAnalogInputFollowsItsPolarity) {
    EXPECT_EQ(setup::MinimumAnalogText(0, 10000), "0");
    EXPECT_EQ(setup::MinimumAnalogText(1, 10000), "-10.0");
    EXPECT_EQ(setup::MinimumAnalogText(3, 7550), "-7.5");  // %.1f of -7.55
    EXPECT_EQ(setup::MinimumAnalogText(2, 10000), "0");
}

TEST_F(ClassicLimits, TheSourceSetsItsFieldsAndTheLimitIsWrittenBeforeTheRest) {
    ASSERT_TRUE(Model().Set("TorqueLimitSelector", 0));
    ASSERT_TRUE(Model().Set("AIVSettings", 1));
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    setup::CPP_Limits* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->Compact());
    page->RefreshOwn();
    // 0, the maximum torque alone: no field of the limit or of the analog input is usable.
    EXPECT_EQ(page->LabelsOf(), 0);
    EXPECT_TRUE(page->IsItemShown(setup::IDC_LIMITS_SELECTOR));
    EXPECT_FALSE(page->IsItemShown(setup::IDC_LIMITS_SOURCE_MAX));
    for (int id : {setup::IDC_LIMITS_TORQUE_LIMIT, setup::IDC_LIMITS_MAX_ANALOG, setup::IDC_LIMITS_MIN_ANALOG,
                   setup::IDC_LIMITS_DEAD_BAND})
        EXPECT_FALSE(page->IsItemEnabled(id)) << id;
    EXPECT_EQ(page->GetItemText(setup::IDC_LIMITS_TORQUE_LIMIT), "");
    SavePicture("limits_classic_0");
    // 1, the torque limit: the field shows the maximum torque; the analog input stays closed.
    windowtest::UserPicks(*page, setup::IDC_LIMITS_SELECTOR, 1);
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    EXPECT_EQ(page->GetItemText(setup::IDC_LIMITS_TORQUE_LIMIT_LABEL), "Torque limit:");
    EXPECT_EQ(page->GetItemText(setup::IDC_LIMITS_TORQUE_LIMIT), Torque(3000));
    EXPECT_TRUE(page->IsItemEnabled(setup::IDC_LIMITS_TORQUE_LIMIT));
    EXPECT_FALSE(page->IsItemEnabled(setup::IDC_LIMITS_MAX_ANALOG));
    EXPECT_EQ(page->GetItemText(setup::IDC_LIMITS_MAX_ANALOG), "");
    // 2, the analog input: the field is the torque both ends of the input stand for.
    windowtest::UserPicks(*page, setup::IDC_LIMITS_SELECTOR, 2);
    EXPECT_EQ(page->GetItemText(setup::IDC_LIMITS_TORQUE_LIMIT_LABEL), "correspond to abs torque limit of:");
    EXPECT_EQ(page->GetItemText(setup::IDC_LIMITS_TORQUE_LIMIT), Torque(1000));
    EXPECT_EQ(page->GetItemText(setup::IDC_LIMITS_MIN_TORQUE), Torque(1000));
    for (int id : {setup::IDC_LIMITS_MAX_ANALOG, setup::IDC_LIMITS_MIN_ANALOG, setup::IDC_LIMITS_DEAD_BAND})
        EXPECT_TRUE(page->IsItemEnabled(id)) << id;
    page->RefreshControls();
    EXPECT_EQ(page->GetItemText(setup::IDC_LIMITS_MAX_ANALOG), "10.0");
    SavePicture("limits_classic_2");
    // Written: the analog limit and its dead band first, the new source after the I2T values.
    windowtest::UserTypes(*page, setup::IDC_LIMITS_TORQUE_LIMIT, "75.5");
    EXPECT_EQ(page->GetItemText(setup::IDC_LIMITS_MIN_TORQUE), "75.5");
    windowtest::UserTypes(*page, setup::IDC_LIMITS_DEAD_BAND, "250");
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    const std::vector<std::string> names = WrittenNames();
    ASSERT_GE(names.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 6),
              (std::vector<std::string>{"AITMaxValue", "AIV0Zona", "I2tTimeLimit", "I2tThreshold",
                                        "TorqueLimitSelector", "MaxProfileVelocity"}));
    EXPECT_EQ(std::count(names.begin(), names.end(), "MaxTorque"), 0);
    EXPECT_EQ(Model().ReadValue("AITMaxValue"), 755);
    EXPECT_EQ(Model().ReadValue("AIV0Zona"), 250);
    EXPECT_EQ(Model().ReadValue("TorqueLimitSelector"), 2);
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    // The input's both polarities: its minimum is the maximum negated.
    platform::ui::RunUntil([&] { return page->GetItemText(setup::IDC_LIMITS_MIN_ANALOG) == "-10.0"; }, 5000);
    EXPECT_EQ(page->GetItemText(setup::IDC_LIMITS_MIN_ANALOG), "-10.0");

    // Back to the torque limit: the maximum torque is written, the analog input's values are not;
    // an unchanged source is not written again.
    windowtest::UserPicks(*page, setup::IDC_LIMITS_SELECTOR, 1);
    windowtest::UserTypes(*page, setup::IDC_LIMITS_TORQUE_LIMIT, "250");
    Model().ClearWrites();
    sheet_->OnWrite();
    const std::vector<std::string> second = WrittenNames();
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.front(), "MaxTorque");
    EXPECT_EQ(std::count(second.begin(), second.end(), "AITMaxValue"), 0);
    EXPECT_EQ(std::count(second.begin(), second.end(), "AIV0Zona"), 0);
    EXPECT_EQ(Model().ReadValue("MaxTorque"), 2500);
    windowtest::UserTypes(*page, setup::IDC_LIMITS_TORQUE_LIMIT, "260");
    Model().ClearWrites();
    sheet_->OnWrite();
    const std::vector<std::string> third = WrittenNames();
    EXPECT_EQ(std::count(third.begin(), third.end(), "TorqueLimitSelector"), 0);
    // A limit that is no number refuses the whole write.
    windowtest::UserTypes(*page, setup::IDC_LIMITS_TORQUE_LIMIT, "much");
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    EXPECT_TRUE(Model().Writes().empty());
    ASSERT_EQ(Prompts().AskedCount(), 1u);
    EXPECT_NE(Prompts().Asked()[0].text.find("Torque limit"), std::string::npos) << Prompts().Asked()[0].text;
}

// More than 23 cells before the velocity threshold: its two cells come in a second group.
TEST_F(ServoLimits, AFullFirstGroupLeavesTheVelocityThresholdToASecond) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    setup::CPP_Limits* page = Open();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->Groups().size(), 2u);
    EXPECT_FALSE(page->Editing());
    EXPECT_TRUE(page->IsVisible());
    // The second group serves the threshold's fields.
    // Both groups keep the page's fields fresh.
    ASSERT_TRUE(Model().Set("WindowVelocityTimeOut", 66));
    EXPECT_TRUE(
        platform::ui::RunUntil([&] { return page->GetItemText(setup::IDC_LIMITS_VW_TIME) == "66"; }, 5000))
        << page->GetItemText(setup::IDC_LIMITS_VW_TIME);
    ASSERT_TRUE(Model().Set("ThresholdVelocityTimeOut", 77));
    EXPECT_TRUE(
        platform::ui::RunUntil([&] { return page->GetItemText(setup::IDC_LIMITS_VT_TIME) == "77"; }, 5000))
        << page->GetItemText(setup::IDC_LIMITS_VT_TIME);
}

TEST_F(IntegratedLimits, NoI2tSectionTheWindowsBelowTakeItsPlaceAndNeitherItNorTheSourceIsWritten) {
    ASSERT_TRUE(Model().Set("TorqueLimitSelector", 1));
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    setup::CPP_Limits* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->IsItemShown(setup::IDC_LIMITS_I2T_GROUP));
    EXPECT_FALSE(page->IsItemShown(setup::IDC_LIMITS_I2T_TIME));
    // Without the I2T cells the first group holds them all.
    EXPECT_EQ(page->Groups().size(), 1u);
    // The velocity window stands where the I2T section began.
    EXPECT_NEAR(page->Item(1489)->GetPosition().y, page->Item(setup::IDC_LIMITS_I2T_GROUP)->GetPosition().y,
                1);
    // The column's other sections stay where they were.
    EXPECT_GT(page->Item(setup::IDC_LIMITS_VT_VALUE)->GetPosition().y,
              page->Item(setup::IDC_LIMITS_VW_VALUE)->GetPosition().y);
    SavePicture("limits_integrated");
    ASSERT_TRUE(page->ClickItem(setup::IDC_LIMITS_SOURCE_MAX));
    Model().ClearWrites();
    sheet_->OnWrite();
    const std::vector<std::string> names = WrittenNames();
    ASSERT_FALSE(names.empty());
    for (const char* never : {"I2tTimeLimit", "I2tThreshold", "TorqueLimitSelector"})
        EXPECT_EQ(std::count(names.begin(), names.end(), never), 0) << never;
    EXPECT_EQ(Model().ReadValue("TorqueLimitSelector"), 1);
}

// A variable the drive does not have hides its controls and is neither read nor written; its
// neighbours stay.
TEST_F(SparseLimits, AVariableTheDriveLacksHidesItsControlsAndIsNotWritten) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    setup::CPP_Limits* page = Open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->Compact());
    page->RefreshOwn();
    platform::ui::ProcessPending();
    struct Case {
        const char* variable;
        std::vector<int> hidden;
    };
    const std::vector<Case> cases = {
        {"PositiveTorqueLimitValue", {1165, 1167, 1168, 1169}}, {"FollowingErrorDisable", {516}},
        {"FollowingErrorTimeOut", {519, 1474, 1475, 1486}},     {"PositionWindowValue", {520, 1476, 1477}},
        {"ThresholdVelocityTimeOut", {525, 1481, 1482, 1488}},
    };
    for (const Case& c : cases)
        for (int id : c.hidden) EXPECT_FALSE(page->IsItemShown(id)) << c.variable << " " << id;
    // Their neighbours, which the drive has, stay.
    for (int id : std::vector<int>{setup::IDC_LIMITS_MAX_TORQUE, setup::IDC_LIMITS_FE_FAULT, 521, 1487,
                                   setup::IDC_LIMITS_VT_VALUE})
        EXPECT_TRUE(page->IsItemShown(id)) << id;
    SavePicture("limits_sparse");
    windowtest::UserTypes(*page, setup::IDC_LIMITS_FE_FAULT, "5");
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    const std::vector<std::string> names = WrittenNames();
    EXPECT_FALSE(names.empty());
    for (const char* missing : kMissingOnSparse) {
        EXPECT_EQ(std::count(names.begin(), names.end(), missing), 0) << missing;
        EXPECT_EQ(std::count(names.begin(), names.end(), std::string(missing) + "Gone"), 0) << missing;
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "NegativeTorqueLimitValue"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "FollowingErrorFault"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "ThresholdVelocity"), 1);
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE)) << Prompts().AskedCount();
}

// Without a start velocity the control mode page has no such field and never writes it; the homing
// page shows the end velocity in both fields and writes neither.
TEST_F(SparseLimits, WithoutAStartVelocityNeitherPageShowsOrWritesOne) {
    ASSERT_TRUE(Model().Set("ModeOfOperation", 3));
    ASSERT_TRUE(Model().Set("EndProfileVelocity", 40));
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto* mode = OpenPage<setup::CPP_ControlMode>(setup::SetupPage::ControlMode);
    ASSERT_NE(mode, nullptr);
    mode->Refresh();
    EXPECT_FALSE(mode->IsItemShown(setup::IDC_CM_START_VELOCITY));
    EXPECT_TRUE(mode->IsItemShown(setup::IDC_CM_END_VELOCITY));
    EXPECT_EQ(mode->GetItemText(setup::IDC_CM_START_END_LABEL), "Start/End velocity:");
    windowtest::UserTypes(*mode, setup::IDC_CM_ACCELERATION, "120");
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    const std::vector<std::string> written = WrittenNames();
    EXPECT_NE(std::find(written.begin(), written.end(), "EndProfileVelocity"), written.end());
    for (const std::string& name : written) EXPECT_EQ(name.find("StartProfileVelocity"), std::string::npos);
    sheet_->DestroyWindow();
    sheet_.reset();

    auto* homing = OpenPage<setup::CPP_Homing>(setup::SetupPage::Homing);
    ASSERT_NE(homing, nullptr);
    const std::string end = homing->GetItemText(setup::IDC_HOMING_END_VELOCITY);
    EXPECT_FALSE(end.empty());
    EXPECT_EQ(homing->GetItemText(setup::IDC_HOMING_START_VELOCITY), end);
    SavePicture("homing_without_start_velocity");
    windowtest::UserTypes(*homing, setup::IDC_HOMING_OFFSET, "12");
    Model().ClearWrites();
    sheet_->OnWrite();
    for (const std::string& name : WrittenNames()) {
        EXPECT_EQ(name.find("StartProfileVelocity"), std::string::npos);
        EXPECT_NE(name, "EndProfileVelocity");
    }
    EXPECT_FALSE(WrittenNames().empty());
}

// A drive without the capture units' threshold and hysteresis: their rows are out of view for both
// units, even with an analog trigger input chosen, and never written.
TEST_F(SparseLimits, CapturesWithoutThresholdsShowNoneAndWriteNone) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto* page = OpenPage<setup::CPP_Captures>(setup::SetupPage::Captures);
    ASSERT_NE(page, nullptr);
    for (const setup::CaptureUnitIds& c : setup::kCaptureUnitIds)
        for (int id : std::vector<int>{c.threshold, c.thresholdLabel, c.thresholdUnit, c.hysteresis,
                                       c.hysteresisLabel, c.hysteresisUnit})
            EXPECT_FALSE(page->IsItemShown(id)) << id;
    const setup::CaptureUnitIds& a = setup::kCaptureUnitIds[0];
    auto* trigger = page->ItemAs<wxComboBox>(a.trigger);
    ASSERT_NE(trigger, nullptr);
    const int analog = trigger->FindString("Analog input 0");
    ASSERT_NE(analog, wxNOT_FOUND);
    windowtest::UserPicks(*page, a.trigger, analog);
    EXPECT_FALSE(page->IsItemShown(a.threshold));
    SavePicture("captures_without_thresholds");
    Model().ClearWrites();
    Prompts().Clear();
    sheet_->OnWrite();
    const std::vector<std::string> names = WrittenNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "CptATriggerIn"), 1);
    for (const std::string& name : names) EXPECT_EQ(name.find("Threshold"), std::string::npos) << name;
    for (const std::string& name : names) EXPECT_EQ(name.find("Hysteresis"), std::string::npos) << name;
}

// Over the fieldbus library the first read of more than 25 cells goes in two exchanges, and the
// values of both reach their fields; another channel reads them in one (here capped at 25).
TEST_F(ServoLimits, OverTheFieldbusLibraryTheFirstReadGoesInTwoExchanges) {
    ASSERT_TRUE(Model().Set("AIVSettings", 1));
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    struct Row {
        int channel;
        bool split;
    } rows[] = {{drive::connection_kind::kLibrary, true}, {drive::connection_kind::kSerial, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.channel);
        LibraryExchanges port(Model(), &Qd(), true);
        Qd().ConnectionWindow().Record().channelType = row.channel;
        Qd().ConnectionWindow().SetCellPort(&port);
        setup::CPP_Limits* page = Open();
        ASSERT_NE(page, nullptr);
        // The page's first read is the last exchange (or two) since the sheet opened.
        platform::ui::RunUntil(
            [&] {
                const std::vector<size_t> e = port.Exchanges();
                return row.split ? e.size() >= 2 && e[e.size() - 2] == 25 : !e.empty() && e.back() == 25;
            },
            5000);
        const std::vector<size_t> exchanges = port.Exchanges();
        std::vector<std::string> unread;
        for (const auto& binding : page->Bindings()) {
            const std::string text = page->GetItemText(binding.control);
            if (text == "read error") unread.push_back(binding.variable);
        }
        // (The sheet's first page may have read nothing: the cells it shares were read before.)
        ASSERT_GE(exchanges.size(), row.split ? 2u : 1u) << ::testing::PrintToString(exchanges);
        if (row.split) {
            EXPECT_EQ(exchanges[exchanges.size() - 2], 25u) << ::testing::PrintToString(exchanges);
            EXPECT_GT(exchanges.back(), 0u) << ::testing::PrintToString(exchanges);
            EXPECT_EQ(unread, std::vector<std::string>{});
            SavePicture("limits_library_two_exchanges");
        } else {
            // One exchange: the cells past 25 would never be read.
            EXPECT_EQ(exchanges.back(), 25u) << ::testing::PrintToString(exchanges);
        }
        sheet_->DestroyWindow();
        sheet_.reset();
        platform::ui::ProcessPending();
        Qd().ConnectionWindow().SetCellPort(nullptr);
    }
}
