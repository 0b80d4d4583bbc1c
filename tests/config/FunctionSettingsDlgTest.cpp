// The functions tab against the simulated drive: the alarm rows from the description's error list
// (or the built-in one), the ticks the drive's mask gives, the statuses of an unreadable mask, and
// what the write sends (only a direction and an option the tab shows).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/combobox.h>
#include <wx/panel.h>

#include "config/FunctionSettingsDlg.h"
#include "controls/GridCellBase.h"
#include "controls/GridCtrl.h"
#include "drive/Qd.h"
#include "foundation/XmlDocument.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "tests/config/ConfigWindowSupport.h"
#include "tests/support/BindingTable.h"
#include "tests/support/DriveWindowFixture.h"

using namespace config;

namespace {

class FunctionsOnDrive : public windowtest::DriveWindowFixture {
  protected:
    FunctionsOnDrive() : DriveWindowFixture("config") {}
    void TearDown() override {
        dialog.reset();
        DriveWindowFixture::TearDown();
    }
    void Inject(const std::string& text) {
        std::string error;
        ASSERT_TRUE(Model().ApplySwitch(text, &error)) << error;
    }
    CdlgFunctionSettings& Open() {
        dialog = std::make_unique<CdlgFunctionSettings>(Qd(), host);
        configtest::ShowTab(*dialog, Frame());
        Model().ClearWrites();
        Prompts().Clear();
        return *dialog;
    }
    size_t Row(const std::string& title) {
        for (size_t i = 0; i < dialog->Rows().size(); ++i)
            if (dialog->Rows()[i].title == title) return i;
        ADD_FAILURE() << "no row " << title;
        return 0;
    }
    std::vector<std::string> Written() { return configtest::WriteLines(Model().Writes()); }
    std::string Told() { return configtest::Told(Prompts()); }

    configtest::StandInHost host;
    std::unique_ptr<CdlgFunctionSettings> dialog;
};

}  // namespace

TEST(FunctionSettingsRows, FromTheDescriptionOrTheBuiltInList) {
    const char* list =
        "<ERRORLIST><GROUP title=\"Warnings\"><GROUP title=\"Retentive\"><ERROR title=\"w\" "
        "address=\"DriveAlarm\" "
        "mask=\"1\" value=\"1\"/></GROUP></GROUP>"
        "<GROUP title=\"Alarms\"><GROUP title=\"Active\"/><GROUP title=\"Retentive\">"
        "<ERROR title=\"Overcurrent\" address=\"DriveAlarm\" mask=\"1\" value=\"1\"/>"
        "<ERROR title=\"Other word\" address=\"DriveWarning\" mask=\"2\" value=\"2\"/>"
        "<ERROR title=\"Two-bit\" address=\"DriveAlarm\" mask=\"12\" value=\"4\"/>"
        "</GROUP></GROUP></ERRORLIST>";
    foundation::CXmlDocument data;
    ASSERT_EQ(data.LoadXml(std::string("<Data>") + list + "</Data>"), foundation::S_OK);
    const std::vector<OkAlarmRow> rows = ReadOkAlarmRows(&data.Root(), "", "DriveAlarm");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, "Overcurrent");
    EXPECT_EQ(rows[1].mask, 12u);
    EXPECT_EQ(rows[1].value, 4u);
    // Without one in the description, the built-in list's.
    foundation::CXmlDocument bare;
    ASSERT_EQ(bare.LoadXml("<Data/>"), foundation::S_OK);
    EXPECT_EQ(ReadOkAlarmRows(&bare.Root(), list, "DriveAlarm").size(), 2u);
    EXPECT_TRUE(ReadOkAlarmRows(&bare.Root(), "not xml", "DriveAlarm").empty());
    // A row of two bits and the value of one shows ticked only for that value, while writing a
    // ticked row sets all its bits.
    EXPECT_TRUE(OkAlarmRowTicked(rows[1], 0x4));
    EXPECT_TRUE(OkAlarmRowTicked(rows[1], 0x5));
    EXPECT_FALSE(OkAlarmRowTicked(rows[1], 0xC));
    EXPECT_FALSE(OkAlarmRowTicked(rows[1], 0x8));
    // A ticked row sets all its mask bits, an unticked one clears them.
    EXPECT_EQ(ApplyOkAlarmRows(0x10, rows, {true, true}), 0x1Du);
    EXPECT_EQ(ApplyOkAlarmRows(0xFF, rows, {false, false}), 0xF2u);
}

TEST_F(FunctionsOnDrive, TheDrivesMaskDirectionAndOptionShowAndAreWritten) {
    ASSERT_TRUE(Model().Set("DisableDriveOkFaultMask", 0x41));
    ASSERT_TRUE(Model().Set("MasterEncInPolarity", 1));
    ASSERT_TRUE(Model().Set("IngHwDisableOptCode", 2));
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CdlgFunctionSettings& tab = Open();
    // The retentive faults of the description's alarm word.
    ASSERT_EQ(tab.Rows().size(), 8u);
    EXPECT_TRUE(tab.RowTicked(Row("Overcurrent")));
    EXPECT_TRUE(tab.RowTicked(Row("Feedback error")));
    EXPECT_FALSE(tab.RowTicked(Row("Overvoltage")));
    EXPECT_EQ(tab.IsItemChecked(IDC_FUNCTIONS_REVERSE), 1);
    EXPECT_EQ(tab.GetItemText(IDC_FUNCTIONS_DISABLE_OPTION), "Slow down on the profile ramp, then disable");
    EXPECT_EQ(tab.Grid()->GetItemText(0, 2), "Disable OK output");
    // The title of the tick column is not cut.
    EXPECT_GE(tab.Grid()->GetColumnWidth(2), tab.Grid()->GetCell(0, 2)->GetCellExtent(nullptr).cx);
    platform::ui::ProcessPending();
    EXPECT_TRUE(platform::ui::SaveWindowPicture(tab.Wx(), Picture("function_settings.png")));

    // A tick is an edit; the write sends the mask, the direction and the option.
    tab.ToggleRow(Row("Overvoltage"));
    EXPECT_TRUE(tab.Editing());
    EXPECT_EQ(host.locks, (std::vector<bool>{true}));
    tab.ClickItem(IDC_FUNCTIONS_FORWARD);
    ASSERT_EQ(tab.WriteSettings(), 0) << Told();
    EXPECT_EQ(Written(), (std::vector<std::string>{"DisableDriveOkFaultMask 67", "MasterEncInPolarity 0",
                                                   "IngHwDisableOptCode 2"}));
    EXPECT_FALSE(tab.Editing());
    EXPECT_EQ(host.locks, (std::vector<bool>{true, false}));
    EXPECT_EQ(host.dataChanged, 1);
    // What the drive took shows at once.
    EXPECT_TRUE(tab.RowTicked(Row("Overvoltage")));
    tab.Refresh();
    EXPECT_TRUE(tab.RowTicked(Row("Overvoltage")));
}

TEST_F(FunctionsOnDrive, TheBindingTableHolds) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CdlgFunctionSettings& tab = Open();
    windowtest::ExpectBindingTableHolds(tab, Qd(), Model(),
                                        [&] { EXPECT_EQ(tab.WriteSettings(), 0) << Told(); });
}

TEST_F(FunctionsOnDrive, ARefusedWriteIsNamedAndTheTabStaysInItsEdit) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    Inject("refuse-write=MasterEncInPolarity");
    CdlgFunctionSettings& tab = Open();
    tab.ToggleRow(0);
    EXPECT_NE(tab.WriteSettings(), 0);
    // One exchange: the drive takes the others.
    EXPECT_EQ(Written(),
              (std::vector<std::string>{"DisableDriveOkFaultMask 1", "MasterEncInPolarity 0 refused",
                                        "IngHwDisableOptCode 0"}));
    EXPECT_NE(Told().find("Auxiliary encoder direction: "), std::string::npos) << Told();
    EXPECT_NE(Told().find("Quadrature input: write error"), std::string::npos) << Told();
    EXPECT_TRUE(tab.Editing());
    EXPECT_EQ(host.dataChanged, 1);
}

TEST_F(FunctionsOnDrive, AnUnreadableMaskShowsItsStatusAndWritesNothing) {
    Inject("refuse-read=DisableDriveOkFaultMask");
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CdlgFunctionSettings& tab = Open();
    EXPECT_EQ(tab.Grid()->GetItemText(1, 2), "read error");
    tab.ClickItem(IDC_FUNCTIONS_FORWARD);
    EXPECT_NE(tab.WriteSettings(), 0);
    EXPECT_NE(Told().find("Write: Disable drive Ok fault mask - read error"), std::string::npos) << Told();
    EXPECT_TRUE(Written().empty());
}

TEST_F(FunctionsOnDrive, AnUnreadableDirectionOrNoOptionIsNotWritten) {
    ASSERT_TRUE(Model().Set("IngHwDisableOptCode", 9));  // no entry of the list
    Inject("refuse-read=MasterEncInPolarity");
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CdlgFunctionSettings& tab = Open();
    EXPECT_EQ(Qd().CurrentSet().Named("MasterEncInPolarity").Status(), drive::kCellReadError);
    EXPECT_EQ(tab.GetItemText(IDC_FUNCTIONS_DISABLE_OPTION), "");
    tab.ToggleRow(0);
    ASSERT_EQ(tab.WriteSettings(), 0) << Told();
    // The encoder is not reversed by a direction never read, nor the option made 0.
    EXPECT_EQ(Written(), (std::vector<std::string>{"DisableDriveOkFaultMask 1"}));
    EXPECT_NE(Told().find("Auxiliary encoder direction"), std::string::npos) << Told();
    EXPECT_NE(Told().find("Disable option"), std::string::npos) << Told();
}
