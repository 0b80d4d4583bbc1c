// The "V/F" and "Errors" pages against the simulated regulator: the curve from the drive, its
// acknowledgement after a write (and none after a failed row, "Invalid data" when refused), and
// the alarm words decoded, changed and written back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/GridCtrl.h"
#include "platform/ui/DrawContext.h"
#include "regulator/XulErrors.h"
#include "regulator/XulVF.h"
#include "tests/regulator/RegulatorTestSupport.h"

using namespace regulator;
using regtest::XulWindowTest;

TEST_F(XulWindowTest, TheCurveComesFromTheDriveAndIsDrawn) {
    Open();
    ASSERT_TRUE(ShowTab(QdTabCtrl::kVF));
    CPP_XulVF& page = Tab().VF();
    EXPECT_EQ(page.StateVariable(), "VFState");
    ASSERT_NE(page.Graph(), nullptr);
    EXPECT_EQ(page.Graph()->Curve(), (VFCurve{950, 850, 700, 400, 1000, 900, 700, 300}));
    EXPECT_EQ(page.GetItemText(IDC_XUL_VF_STATUS), "Curve in use");
    // The state's number where the description has no text for it.
    ASSERT_TRUE(Model().Set("VFState", 9));
    EXPECT_TRUE(Until(
        [&] {
            page.Tick();
            return page.GetItemText(IDC_XUL_VF_STATUS) == "9";
        },
        "the state's number"));
    // Drawn smooth on its own, as the window paints it.
    platform::ui::MemoryCanvas canvas(300, 160);
    {
        platform::ui::SmoothDrawing smooth(canvas.WxDc());
        EXPECT_TRUE(smooth.Smoothed());
        page.Graph()->Paint(smooth.Dc(), {300, 160});
    }
    EXPECT_EQ(canvas.PixelAt(2, 80), 0xFFFFFFu);  // left of the voltage axis: white
    // The voltage axis, smoothed over the pixels it straddles.
    EXPECT_TRUE(canvas.PixelAt(7, 100) != 0xFFFFFFu || canvas.PixelAt(8, 100) != 0xFFFFFFu);
    EXPECT_TRUE(canvas.SavePng(DriveWindowFixture::Picture("vf_graph.png")));
    Picture("xul_vf.png");
    // The grid at its place below the graph; it keeps its margins to the page as the page grows.
    wxWindow* grid = page.Item(IDC_XUL_VF_GRID);
    ASSERT_NE(grid, nullptr);
    wxWindow* wx = page.Wx();
    EXPECT_EQ(grid->GetPosition(), wx->ConvertDialogToPixels(wxPoint(4, 105)));
    const wxSize margin = wx->ConvertDialogToPixels(wxSize(299 - 295, 222 - 218));
    EXPECT_NEAR(wx->GetClientSize().x - grid->GetRect().GetRight() - 1, margin.x, 1);
    EXPECT_NEAR(wx->GetClientSize().y - grid->GetRect().GetBottom() - 1, margin.y, 1);
}

TEST_F(XulWindowTest, AWrittenCurveIsAcknowledgedToTheDrive) {
    Open();
    ASSERT_TRUE(ShowTab(QdTabCtrl::kVF));
    CPP_XulVF& page = Tab().VF();
    Type(page.Grid(), "UnderFreqV1", "85");
    Model().ClearWrites();
    Window().OnWrite();
    EXPECT_EQ(WritesOf("UnderFreqV1"), std::vector<int64_t>{850});
    EXPECT_EQ(WritesOf("VFState"), std::vector<int64_t>{0});
    // The state write comes after the rows.
    EXPECT_EQ(Model().Writes().back().name, "VFState");
    EXPECT_EQ(page.HoldOff(), 2);
    EXPECT_TRUE(Window().ParametersWritten());
    // Once the hold-off is over the graph shows the new curve, as the page's group reads it.
    const size_t row = *page.RowOf("UnderFreqV1");
    Until([&] { return page.Reading(row).value == 850; }, "the written value read back");
    for (int tick = 0; tick < 3; ++tick) page.Tick();
    EXPECT_EQ(page.Graph()->Curve()[5], 850);
}

// A refused row: no acknowledgement; the page stays in its edit with the typed text, and the box
// names the row by its description with the drive's reason, under the page's caption.
TEST_F(XulWindowTest, AFailedRowSkipsTheAcknowledgementAndKeepsTheEdit) {
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=UnderFreqF2", nullptr));
    Open();
    ASSERT_TRUE(ShowTab(QdTabCtrl::kVF));
    CPP_XulVF& page = Tab().VF();
    Type(page.Grid(), "UnderFreqF2", "65");
    const ParamRow& row = *page.Grid().Find("UnderFreqF2");
    ASSERT_FALSE(row.description.empty());
    Model().ClearWrites();
    Prompts().Clear();
    Window().OnWrite();
    EXPECT_TRUE(WritesOf("VFState").empty());
    const auto asked = Prompts().Asked();
    ASSERT_FALSE(asked.empty());
    const auto& box = asked.front();
    ASSERT_EQ(box.kind, drive::kMessageDetailsPrompt);
    ASSERT_GE(box.args.size(), 2u);
    EXPECT_EQ(box.args[0], page.Caption());
    EXPECT_NE(box.args[1].find("The drive did not take this value:\n" + row.description + ": "),
              std::string::npos)
        << Told();
    EXPECT_EQ(box.args[1].find("UnderFreqF2"), std::string::npos) << Told();
    // The page's own text of the failure stays in the details, the code unsigned.
    EXPECT_NE(Told().find("writing 650 on 'UnderFreqF2'"), std::string::npos) << Told();
    EXPECT_EQ(Told().find("Invalid data"), std::string::npos);
    EXPECT_TRUE(page.Editing());
    for (int tick = 0; tick < 4; ++tick) page.Tick();
    EXPECT_EQ(ValueOf(page.Grid(), "UnderFreqF2"), "65.0");
}

TEST_F(XulWindowTest, ARefusedCurveIsInvalidData) {
    ASSERT_TRUE(Model().ApplySwitch("refuse-write=VFState", nullptr));
    Open();
    ASSERT_TRUE(ShowTab(QdTabCtrl::kVF));
    CPP_XulVF& page = Tab().VF();
    Type(page.Grid(), "UnderFreqF3", "45");
    Window().OnWrite();
    EXPECT_EQ(WritesOf("UnderFreqF3"), std::vector<int64_t>{450});
    EXPECT_NE(Told().find("Invalid data"), std::string::npos) << Told();
    EXPECT_EQ(page.HoldOff(), 0);
}

TEST_F(XulWindowTest, AlarmWordsAreDecodedChangedAndWrittenBack) {
    ASSERT_TRUE(Model().Set("AlmSetupOvervoltage", 0xABCD0049));
    Open();
    ASSERT_TRUE(ShowTab(QdTabCtrl::kErrors));
    CPP_XulErrors& page = Tab().Errors();
    size_t shortCircuit = page.RowCount(), overvoltage = page.RowCount();
    for (size_t i = 0; i < page.RowCount(); ++i) {
        if (page.Row(i).setup == "AlmSetupExciterShort") shortCircuit = i;
        if (page.Row(i).setup == "AlmSetupOvervoltage") overvoltage = i;
    }
    ASSERT_LT(shortCircuit, page.RowCount());
    ASSERT_LT(overvoltage, page.RowCount());
    // 0x1D1: restore 1, reaction 2, dynamic enable 7.
    EXPECT_EQ(page.CellText(shortCircuit, CPP_XulErrors::kRestoreColumn), "Automatic");
    EXPECT_EQ(page.CellText(shortCircuit, CPP_XulErrors::kReactionColumn), "Trip");
    EXPECT_EQ(page.CellText(shortCircuit, CPP_XulErrors::kDynEnableColumn), "Always");
    EXPECT_EQ(page.CellText(shortCircuit, CPP_XulErrors::kTypeColumn), "Fault");  // listed inside a fault
    EXPECT_EQ(page.Grid()->GetItemText(0, CPP_XulErrors::kReactionColumn), "Reaction");
    Picture("xul_errors.png");
    // A new reaction chosen in the cell's list, as its editor ends.
    const int row = static_cast<int>(overvoltage) + 1;
    page.Grid()->OnEndEditCell(row, CPP_XulErrors::kReactionColumn, "Signal only");
    ASSERT_TRUE(page.Editing());
    Model().ClearWrites();
    Window().OnWrite();
    // Bits 3-5 change; bits 9-31 go back as read.
    EXPECT_EQ(WritesOf("AlmSetupOvervoltage"), std::vector<int64_t>{static_cast<int64_t>(0xABCD0059u)});
    EXPECT_EQ(WritesOf("AlmSetupExciterShort"), std::vector<int64_t>{0x1D1});
    EXPECT_EQ(Model().Writes().size(), page.RowCount());
    EXPECT_FALSE(page.Editing());
}

TEST_F(XulWindowTest, AnAlarmNeverReadIsNotWritten) {
    ASSERT_TRUE(Model().ApplySwitch("refuse-read=AlmSetupHeatsink", nullptr));
    Open();
    ASSERT_TRUE(ShowTab(QdTabCtrl::kErrors));
    CPP_XulErrors& page = Tab().Errors();
    page.Grid()->OnEndEditCell(1, CPP_XulErrors::kRestoreColumn, "Manual");
    Model().ClearWrites();
    Window().OnWrite();
    EXPECT_TRUE(WritesOf("AlmSetupHeatsink").empty());
    EXPECT_EQ(Model().Writes().size(), page.RowCount() - 1);
    EXPECT_NE(Told().find("Not written (no value to write):\nHeatsink temperature high"), std::string::npos)
        << Told();
}
