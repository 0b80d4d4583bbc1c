// The binding-table test over every page of the drive setup sheet that is a drive page, on the
// sheets of three drives: the simulated servo drive, the same drive as a stepper (the classic
// layouts) and the integrated motor. For every row the drive's value appears, what the user types
// reaches the drive through the sheet's Write, and a variable the drive lacks hides its controls.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "drive/ui/DrivePage.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "setup/DriveSetupSheet.h"
#include "setup/MotorPage.h"
#include "tests/support/BindingTable.h"
#include "tests/support/DescriptionVariant.h"
#include "tests/support/DriveWindowFixture.h"

namespace {

enum class Drive { Servo, Stepper, Integrated };

std::filesystem::path DescriptionOf(Drive drive) {
    switch (drive) {
        case Drive::Stepper:
            return windowtest::DescriptionVariant(drivetest::SimDescription(), "1235_2_3_1.xml",
                                                  windowtest::StepperEdits());
        case Drive::Integrated:
            return drivetest::IntegratedMotorDescription();
        case Drive::Servo:
            break;
    }
    return drivetest::SimDescription();
}

const char* NameOf(Drive drive) {
    return drive == Drive::Servo ? "servo" : drive == Drive::Stepper ? "stepper" : "integrated";
}

class SetupPagesBindingTables : public windowtest::DriveWindowFixture,
                                public ::testing::WithParamInterface<Drive> {
  protected:
    SetupPagesBindingTables() : DriveWindowFixture("setup", DescriptionOf(GetParam())) {}

    void TearDown() override {
        if (sheet_ && sheet_->IsAlive()) sheet_->DestroyWindow();
        sheet_.reset();
        DriveWindowFixture::TearDown();
    }

    std::unique_ptr<setup::CPS_DriveSetup> sheet_;
};

// The motor page's rows that its layout shows only for some drive values (a linear motor, a brake,
// a real sensor fault temperature, a temperature sensor in ohm); the motor pages' own tests set those.
bool LaidOutByTheMotor(const std::string& variable) {
    for (const char* name : {"PolePitch", "BrakeDelayTime", "BrakeResponseTime", "FaultTemperatureThrs",
                             "SensorFaultTemperatureThrs", "MotorFaultTemperatureThrsOhm"})
        if (variable == name) return true;
    return false;
}

// The values the pages' own rules want: a negative position limit below the positive one, the
// analog input's level shown in volts, a phase polarity without a title shown as itself in quotes.
// The integrated motor's Hall sensor leaves the Hiperface polarity out of the feedback page.
std::optional<windowtest::RowValues> PageRules(const drive::ui::Binding& b, size_t row) {
    const auto r = static_cast<int64_t>(row);
    if (b.variable == "Motor.Feedback.PhasePolarity") return windowtest::RowValues{7, 9, std::string("'7'")};
    if (b.variable == "Motor.Feedback.Hiperface.SignalPolarity") {
        windowtest::RowValues leftOut;
        leftOut.leftOut = true;
        return leftOut;
    }
    if (b.variable == "MinPositionLimit" || b.variable == "Axis.PositionMinLimit")
        return windowtest::RowValues{-100 - r, -102 - r, std::nullopt};
    if (b.variable == "AIVMaxLevel") return windowtest::RowValues{7000, 7000, std::string("7.0")};
    return std::nullopt;
}

}  // namespace

TEST_P(SetupPagesBindingTables, EveryRowOfEveryPageShowsWritesAndHides) {
    // What the pages need to write every row: a homing method of the drive's list, a profile mode
    // (its profiler shown), the classic layout's analog source (its dead band written), and a
    // sensor that takes every phasing value from outside.
    ASSERT_TRUE(Model().Set("HomingMethod", 35));
    ASSERT_TRUE(Model().Set("ModeOfOperation", 1));
    if (GetParam() != Drive::Integrated) {
        ASSERT_TRUE(Model().Set("TorqueLimitSelector", 2));
        ASSERT_TRUE(Model().Set("SensorCode", 4));
    }
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    sheet_ = std::make_unique<setup::CPS_DriveSetup>(Qd());
    ASSERT_TRUE(sheet_->CreateSheet(Frame()));
    platform::ui::ProcessPending();
    int drivePages = 0;
    for (int i = 0; i < sheet_->GetPageCount(); ++i) {
        auto* page = dynamic_cast<drive::ui::DrivePage*>(sheet_->GetPage(i));
        if (page == nullptr) continue;
        SCOPED_TRACE(std::string(NameOf(GetParam())) + " page " + page->Title());
        ++drivePages;
        // The motor page holds the integrated motor's sensor code among its cells: the feedback
        // page still finds the Hall sensor it lays out every row for.
        if (GetParam() == Drive::Integrated) {
            ASSERT_TRUE(Model().Set("Motor.Feedback.SensorCode", 3000));
        } else {
            ASSERT_TRUE(Model().Set("SensorCode", 4));
        }
        // The drive's own maxima, which an earlier page's rows left small, bound what a motion
        // page's typed numbers may be: each page meets the drive's real ones.
        Model().Set("MaxProfileVelocity", 100000);
        Model().Set("MaxTorque", 3000);
        ASSERT_TRUE(sheet_->SetActivePage(i));
        platform::ui::ProcessPending();
        ASSERT_TRUE(page->IsCreated());
        windowtest::ExpectBindingTableHolds(
            *page, Qd(), Model(),
            [&] {
                EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
                sheet_->OnWrite();
            },
            [&](const drive::ui::Binding& b, size_t row) -> std::optional<windowtest::RowValues> {
                if (dynamic_cast<setup::CPP_Motor*>(page) != nullptr) {
                    if (LaidOutByTheMotor(b.variable) && !page->IsItemShown(b.control)) {
                        windowtest::RowValues leftOut;
                        leftOut.leftOut = true;
                        return leftOut;
                    }
                    // The micro step current mode is written in micro step only.
                    if (b.kind == drive::ui::BindingKind::Choice) {
                        EXPECT_TRUE(Model().Set("CurrentLoopType", 1));
                    }
                }
                return PageRules(b, row);
            });
        EXPECT_TRUE(platform::ui::SaveWindowPicture(
            sheet_->Wx(),
            Picture(std::string("binding_table_") + NameOf(GetParam()) + "_" + std::to_string(i) + ".png")));
    }
    EXPECT_GE(drivePages, 4);
}

INSTANTIATE_TEST_SUITE_P(Drives, SetupPagesBindingTables,
                         ::testing::Values(Drive::Servo, Drive::Stepper, Drive::Integrated),
                         [](const auto& info) { return std::string(NameOf(info.param)); });
