// The main dialog's panel against the checks of the binding-table test that apply to it (its values
// are the drive's variables the user picks, beside derived lights and texts): every variable the
// user picks shows the drive's value in its unit, and a variable of the description that the drive
// lacks is not offered at all.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/frame.h>

#include "app/MainDlg.h"
#include "app/MainDlgStatus.h"
#include "controls/ComboBoxExt.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "tests/support/DescriptionVariant.h"
#include "tests/support/DriveWindowFixture.h"

using namespace app;

namespace {

// The simulated servo drive whose description lists one variable more than the drive has.
std::filesystem::path WithAVariableTheDriveLacks() {
    return windowtest::DescriptionVariant(
        drivetest::SimDescription(), "1237_2_3_1.xml",
        {{"sw=\"1234\"", "sw=\"1237\""},
         {"<VARIABLE Name=\"DcBusVoltage\"",
          "<VARIABLE Name=\"NoSuchVariable\" Title=\"Not in this drive\" ua=\"V\"/>\n"
          "<VARIABLE Name=\"HoldCurrent\" Title=\"Hold current\" ua=\"A\" DivMultType=\"D\" "
          "DivMult=\"1000\"/>\n"
          "<VARIABLE Name=\"MaxProfileVelocity\" Title=\"Maximum velocity\" ua=\"VelocityUnits\"/>\n"
          "<VARIABLE Name=\"MaxPositionLimit\" Title=\"Positive position limit\" ua=\"PositionUnits\"/>\n"
          "<VARIABLE Name=\"KP_IQ\" Title=\"Current loop gain\" NumDec=\"0\"/>\n"
          "\t\t\t\t\t<VARIABLE Name=\"DcBusVoltage\""}});
}

class MainPanelValues : public windowtest::DriveWindowFixture {
  protected:
    MainPanelValues() : DriveWindowFixture("app", WithAVariableTheDriveLacks()) {}
};

struct ShownVariable {
    const char* title;
    const char* variable;
    int64_t raw;
    const char* text;
    const char* unit;
};

}  // namespace

TEST_F(MainPanelValues, EveryPickedVariableShowsTheDrivesValueAndAMissingOneIsNotOffered) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    auto dialog = std::make_unique<CPelmoraDlg>(Frame(), Qd());
    Frame()->Show();
    dialog->Start();
    // A variable the drive lacks hides: it is no entry of the lists the user picks from.
    controls::CComboBoxExt* combo = dialog->ShowCombo(0);
    ASSERT_NE(combo, nullptr);
    EXPECT_LT(combo->Model().FindStringExact("Not in this drive"), 0);
    EXPECT_GE(combo->Model().FindStringExact("DC bus voltage"), 0);
    // The drive's value appears, in the variable's unit, in whichever of the four places shows it.
    const ShownVariable cases[] = {
        {"Hold current", "HoldCurrent", 1234, "1.234", "A"},
        {"Maximum velocity", "MaxProfileVelocity", 25000, "25000", "inc/s"},
        {"Positive position limit", "MaxPositionLimit", -4200, "-4200", "inc"},
        {"Current loop gain", "KP_IQ", 1500, "1500", ""},
    };
    for (size_t k = 0; k < 4; ++k) {
        const ShownVariable& c = cases[k];
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(Model().Set(c.variable, c.raw));
        dialog->SelectShowVariable(k, c.title);
        EXPECT_TRUE(
            platform::ui::RunUntil([&] { return dialog->GetItemText(kShowValueIds[k]) == c.text; }, 5000))
            << dialog->GetItemText(kShowValueIds[k]);
        EXPECT_EQ(dialog->GetItemText(kShowUnitIds[k]), c.unit);
    }
    // And follows it.
    ASSERT_TRUE(Model().Set("HoldCurrent", 2500));
    EXPECT_TRUE(
        platform::ui::RunUntil([&] { return dialog->GetItemText(kShowValueIds[0]) == "2.500"; }, 5000))
        << dialog->GetItemText(kShowValueIds[0]);
    platform::ui::ProcessPending();
    EXPECT_TRUE(platform::ui::SaveWindowPicture(Frame(), Picture("main_panel_values.png")));
    dialog->Stop();
}
