// The I/O settings tab against the simulated drive, grown to 8, 9 and 40 digital I/Os: the listed
// I/Os and their pages, the drive's values shown row by row, and the write in each of its variants
// (with the drive's GPIO set-up commands, without them, offline), their abort points, the rules
// checked before anything is written, and the peer tool's answers to the update settings.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include "config/HostConfiguration.h"
#include "config/IoSettingsDlg.h"
#include "drive/Parametri.h"
#include "drive/Qd.h"
#include "foundation/XmlDocument.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "tests/config/ConfigWindowSupport.h"
#include "tests/config/GrownDescription.h"
#include "tests/foundation/PeerToolFixture.h"
#include "tests/support/BindingTable.h"
#include "tests/support/DriveWindowFixture.h"

using namespace config;

namespace {

template <int Ios, int Hardware = 12>
class IoSettingsOnDrive : public windowtest::DriveWindowFixture {
  protected:
    IoSettingsOnDrive() : DriveWindowFixture("config", configtest::GrownDescription({Ios, Hardware, true})) {}

    void TearDown() override {
        dialog.reset();
        DriveWindowFixture::TearDown();
    }
    void Inject(const std::string& text) {
        std::string error;
        ASSERT_TRUE(Model().ApplySwitch(text, &error)) << error;
    }

    // The drive's values before the tab reads them: every I/O a general-purpose one.
    void DriveHolds(std::initializer_list<std::pair<const char*, int64_t>> values) {
        for (int n = 0; n < Ios; ++n) ASSERT_TRUE(Model().Set(configtest::IoFunction(n), 1));
        for (const auto& [name, value] : values) ASSERT_TRUE(Model().Set(name, value)) << name;
    }

    CdlgIoSettings& Open() {
        dialog = std::make_unique<CdlgIoSettings>(Qd(), host);
        configtest::ShowTab(*dialog, Frame());
        Model().ClearWrites();
        Prompts().Clear();
        return *dialog;
    }

    void Choose(size_t row, const std::string& text) {
        auto* combo = dialog->ItemAs<wxComboBox>(kIoFunctionIds[row]);
        ASSERT_NE(combo, nullptr);
        const int index = combo->FindString(wxString::FromUTF8(text), true);
        ASSERT_NE(index, wxNOT_FOUND) << text;
        combo->SetSelection(index);
        wxCommandEvent event(wxEVT_COMBOBOX, kIoFunctionIds[row]);
        event.SetEventObject(combo);
        combo->GetEventHandler()->ProcessEvent(event);
    }
    // Typed by the user: the field tells its window.
    void TypeInto(int id, const std::string& text) {
        auto* edit = dialog->ItemAs<wxTextCtrl>(id);
        ASSERT_NE(edit, nullptr);
        edit->SetValue(wxString::FromUTF8(text));
    }
    std::string Shown(size_t row) {
        auto* combo = dialog->ItemAs<wxComboBox>(kIoFunctionIds[row]);
        const int index = combo != nullptr ? combo->GetSelection() : -1;
        return index >= 0 ? combo->GetString(static_cast<unsigned>(index)).utf8_string() : std::string();
    }

    std::vector<std::string> Written() { return configtest::WriteLines(Model().Writes()); }
    std::string Told() { return configtest::Told(Prompts()); }

    configtest::StandInHost host;
    std::unique_ptr<CdlgIoSettings> dialog;
};

using IoOn8 = IoSettingsOnDrive<8>;
using IoOn9 = IoSettingsOnDrive<9>;
using IoOn40 = IoSettingsOnDrive<40>;
using IoOnEarly111 = IoSettingsOnDrive<9, 111>;

const std::string kStart = "SystemManagerCommand 700";
const std::string kEnd = "SystemManagerCommand 701";

}  // namespace

TEST_F(IoOn9, ListsThePagesAndShowsTheDrivesValues) {
    DriveHolds({{"PolarityInputValue", 0b101},
                {"DebounceInputMask", 0b10},
                {"TerminationValue", 0b1},
                {"DebounceInputValue", 2500},
                {"GpIo1Function", 4},
                {"GpIo7Function", 7}});
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CdlgIoSettings& tab = Open();
    // The later hardware's I/O, the one without functions and the analog ones are not listed.
    EXPECT_EQ(tab.Listed().size(), 9u);
    EXPECT_EQ(tab.PageCount(), 2);
    EXPECT_EQ(tab.GetItemText(IDC_IO_PAGE), "1");
    EXPECT_EQ(tab.GetItemText(IDC_IO_PAGE_COUNT), "2");
    EXPECT_EQ(tab.GetItemText(kIoLabelIds[0]), "IN 0:");
    EXPECT_EQ(Shown(0), "IN - General purpose");
    EXPECT_EQ(Shown(1), "IN - Home switch");
    EXPECT_EQ(Shown(7), "OUT - Home found");
    // The function of a later hardware is not offered.
    auto* combo = tab.ItemAs<wxComboBox>(kIoFunctionIds[0]);
    EXPECT_EQ(combo->FindString("IN - Later function", true), wxNOT_FOUND);
    // Levels, debounce and termination as the drive's words have them, where the function has them.
    EXPECT_EQ(tab.IsItemChecked(kIoLowIds[0]), 1);
    EXPECT_EQ(tab.IsItemChecked(kIoHighIds[1]), 1);
    EXPECT_EQ(tab.IsItemChecked(kIoLowIds[2]), 1);
    EXPECT_EQ(tab.IsItemChecked(kIoDebounceIds[1]), 1);
    EXPECT_EQ(tab.IsItemChecked(kIoDebounceIds[0]), 0);
    EXPECT_EQ(tab.IsItemChecked(kIoTerminationIds[0]), 1);
    EXPECT_TRUE(tab.IsItemShown(kIoTerminationIds[0]));
    EXPECT_FALSE(tab.IsItemShown(kIoTerminationIds[1]));  // a home switch has none
    EXPECT_FALSE(tab.IsItemShown(kIoDebounceIds[7]));     // nor an output
    EXPECT_TRUE(tab.IsItemShown(kIoLowIds[7]));
    for (int header : {IDC_IO_LEVEL_HEADER, IDC_IO_DEBOUNCE_HEADER, IDC_IO_TERMINATION_HEADER})
        EXPECT_TRUE(tab.IsItemShown(header)) << header;
    EXPECT_EQ(tab.GetItemText(IDC_IO_DEBOUNCE_TIME), "2.500");
    EXPECT_TRUE(platform::ui::SaveWindowPicture(tab.Wx(), Picture("io_settings.png")));

    // Page 2 holds the ninth I/O; the arrows stop at the ends.
    tab.SpinPage(true);
    EXPECT_EQ(tab.Page(), 2);
    EXPECT_EQ(tab.GetItemText(IDC_IO_PAGE), "2");
    EXPECT_TRUE(tab.IsItemShown(kIoFunctionIds[0]));
    EXPECT_FALSE(tab.IsItemShown(kIoFunctionIds[1]));
    EXPECT_EQ(tab.GetItemText(kIoLabelIds[0]), "OUT 8:");
    tab.SpinPage(true);
    EXPECT_EQ(tab.Page(), 2);
    tab.SpinPage(false);
    tab.SpinPage(false);
    EXPECT_EQ(tab.Page(), 1);

    // The debounce spin steps by the resolution and stops at 0; a spin is an edit.
    tab.SpinDebounce(true);
    EXPECT_EQ(tab.GetItemText(IDC_IO_DEBOUNCE_TIME), "2.502");
    EXPECT_TRUE(tab.Editing());
    EXPECT_EQ(host.locks, (std::vector<bool>{true}));
    EXPECT_FALSE(tab.IsItemEnabled(IDC_IO_PAGE_SPIN));
    tab.SetItemText(IDC_IO_DEBOUNCE_TIME, "0.000");
    tab.SpinDebounce(false);
    EXPECT_EQ(tab.GetItemText(IDC_IO_DEBOUNCE_TIME), "0.000");
    // Cancel: the drive's time shows again.
    tab.LeaveModified();
    EXPECT_EQ(tab.GetItemText(IDC_IO_DEBOUNCE_TIME), "2.500");
    EXPECT_EQ(host.locks, (std::vector<bool>{true, false}));
    EXPECT_TRUE(Written().empty());
}

// The kit's binding-table test: the tab's words (levels, debounce mask and time, termination) are
// the drive's, and each takes the drive's value.
TEST_F(IoOn9, TheBindingTableHolds) {
    DriveHolds({});
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CdlgIoSettings& tab = Open();
    ASSERT_FALSE(tab.Bindings().empty());
    for (size_t i = 0; i < tab.Bindings().size(); ++i)
        EXPECT_TRUE(tab.Present(i)) << tab.Bindings()[i].variable;
    windowtest::ExpectBindingTableHolds(tab, Qd(), Model(), [] {});
}

TEST_F(IoOn8, EightIosAreOnePage) {
    DriveHolds({});
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CdlgIoSettings& tab = Open();
    EXPECT_EQ(tab.Listed().size(), 8u);
    EXPECT_EQ(tab.PageCount(), 1);
    tab.SpinPage(true);
    EXPECT_EQ(tab.Page(), 1);
}

TEST_F(IoOn9, TheWriteFramesTheFunctionsAndSendsOnlyWhatChanged) {
    DriveHolds({{"PolarityInputValue", 0}, {"DebounceInputMask", 0}, {"DebounceInputValue", 2000}});
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CdlgIoSettings& tab = Open();
    // A function, a level, a debounce and the time.
    Choose(3, "IN - Positive limit switch");
    EXPECT_TRUE(tab.Editing());
    tab.ClickItem(kIoLowIds[2]);
    tab.ClickItem(kIoDebounceIds[0]);
    TypeInto(IDC_IO_DEBOUNCE_TIME, "2.5");
    EXPECT_TRUE(platform::ui::SaveWindowPicture(tab.Wx(), Picture("io_settings_edited.png")));
    ASSERT_EQ(tab.WriteSettings(), 0) << Told();
    EXPECT_EQ(Written(), (std::vector<std::string>{"DebounceInputMask 1", kStart, "GpIo3Function 2",
                                                   "PolarityInputValue 4", kEnd, "DebounceInputValue 2500"}));
    EXPECT_GT(host.dataChanged, 0);
    // Unchanged: nothing more goes out.
    Model().ClearWrites();
    tab.LeaveModified();
    ASSERT_EQ(tab.WriteSettings(), 0) << Told();
    EXPECT_TRUE(Written().empty());
}

TEST_F(IoOn9, AFailedFunctionClosesTheFrameAndEndsTheWrite) {
    DriveHolds({{"PolarityInputValue", 0}});
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    Inject("refuse-write=GpIo2Function");
    CdlgIoSettings& tab = Open();
    Choose(2, "IN - Disabled");
    Choose(4, "IN - Disabled");
    tab.ClickItem(kIoLowIds[0]);
    EXPECT_NE(tab.WriteSettings(), 0);
    EXPECT_EQ(Written(), (std::vector<std::string>{kStart, "GpIo2Function 0 refused", kEnd}));
    // Named as the user sees it: the I/O and the function chosen, not the variable and its code.
    EXPECT_NE(Told().find(" function: the drive did not take \"IN - Disabled\""), std::string::npos)
        << Told();
    EXPECT_EQ(Told().find("GpIo2Function write error"), std::string::npos) << Told();
    // The edit stays for the user to mend or cancel.
    EXPECT_TRUE(tab.Editing());
}

TEST_F(IoOn9, AnEnabledDriveIsAskedAboutFirst) {
    DriveHolds({});
    Inject("state=4");
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CdlgIoSettings& tab = Open();
    // No: the frame opened is closed again, nothing else goes out.
    Prompts().SetDefaultAnswer(platform::IDNO);
    Choose(0, "IN - Disabled");
    EXPECT_NE(tab.WriteSettings(), 0);
    EXPECT_NE(Told().find("The drive will be disabled.Continue?"), std::string::npos) << Told();
    EXPECT_EQ(Written(), (std::vector<std::string>{kStart, kEnd}));
    // Yes: disabled, then written.
    Model().ClearWrites();
    Prompts().SetDefaultAnswer(platform::IDYES);
    ASSERT_EQ(tab.WriteSettings(), 0) << Told();
    const std::vector<std::string> written = Written();
    ASSERT_GE(written.size(), 3u);
    EXPECT_EQ(written.front(), kStart);
    EXPECT_EQ(written[1].rfind("controlword ", 0), 0u) << written[1];
    EXPECT_EQ(written[written.size() - 2], "GpIo0Function 0");
    EXPECT_EQ(written.back(), kEnd);
}

TEST_F(IoOn9, ADriveThatStaysEnabledGetsNothing) {
    DriveHolds({});
    Inject("state=4");
    Inject("stuck-state");
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CdlgIoSettings& tab = Open();
    Prompts().SetDefaultAnswer(platform::IDYES);
    Choose(0, "IN - Disabled");
    EXPECT_NE(tab.WriteSettings(), 0);
    for (const std::string& w : Written()) EXPECT_EQ(w.find("GpIo"), std::string::npos) << w;
    EXPECT_EQ(Written().back(), kEnd);
}

TEST_F(IoOn9, WithoutSystemCommandsTheDriveIsDisabledInTheModeForIo) {
    DriveHolds({{"PolarityInputValue", 0}});
    Inject("no-system-manager");
    Inject("state=4");
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    ASSERT_FALSE(Qd().Identity().systemManager);
    CdlgIoSettings& tab = Open();
    // No: nothing.
    Prompts().SetDefaultAnswer(platform::IDNO);
    Choose(1, "IN - Disabled");
    EXPECT_NE(tab.WriteSettings(), 0);
    EXPECT_TRUE(Written().empty());
    // Yes: the disable, the mode -127, the function and the level; asked once.
    Prompts().Clear();
    Prompts().SetDefaultAnswer(platform::IDYES);
    tab.ClickItem(kIoLowIds[0]);
    ASSERT_EQ(tab.WriteSettings(), 0) << Told();
    std::vector<std::string> after;
    for (const std::string& w : Written())
        if (w.rfind("controlword", 0) != 0) after.push_back(w);
    EXPECT_EQ(after,
              (std::vector<std::string>{"ModeOfOperation -127", "GpIo1Function 0", "PolarityInputValue 1"}));
    size_t asked = 0;
    for (const auto& a : Prompts().Asked()) asked += a.text.find("will be disabled") != std::string::npos;
    EXPECT_EQ(asked, 1u);
}

TEST_F(IoOn9, TheRulesBetweenFunctionsRefuseBeforeAnythingIsWritten) {
    DriveHolds({});
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CdlgIoSettings& tab = Open();
    // A home switch brings its output along on this page.
    Choose(0, "IN - Home switch");
    EXPECT_EQ(Shown(7), "OUT - Home found");
    Choose(7, "OUT - General purpose");
    EXPECT_NE(tab.WriteSettings(), 0);
    EXPECT_NE(Told().find("'Home switch' on 'IN 0:' implies that there must be 'Home found' on 'OUT 7:'.\n"
                          "Write operation aborted"),
              std::string::npos)
        << Told();
    EXPECT_TRUE(Written().empty());
    // Two enables on one page.
    Prompts().Clear();
    Choose(0, "IN - Enable");
    Choose(5, "IN - Enable");
    EXPECT_NE(tab.WriteSettings(), 0);
    EXPECT_NE(Told().find(
                  "IN - Enable: only one I/O with this functionality is permitted. Write operation aborted"),
              std::string::npos)
        << Told();
    EXPECT_TRUE(Written().empty());
    // A debounce time that is no number refuses the write too.
    Prompts().Clear();
    Choose(5, "IN - General purpose");
    TypeInto(IDC_IO_DEBOUNCE_TIME, "abc");
    EXPECT_NE(tab.WriteSettings(), 0);
    EXPECT_NE(Told().find("Debounce time: 'abc'"), std::string::npos) << Told();
    EXPECT_TRUE(Written().empty());
}

TEST_F(IoOn9, AWordNeverReadIsNotMadeUp) {
    DriveHolds({});
    Inject("refuse-read=PolarityInputValue");
    Inject("refuse-read=DebounceInputValue");
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CdlgIoSettings& tab = Open();
    // A failed read is a read error, not a variable the drive lacks.
    EXPECT_EQ(Qd().CurrentSet().Named("PolarityInputValue").Status(), drive::kCellReadError);
    EXPECT_EQ(tab.GetItemText(IDC_IO_DEBOUNCE_TIME), "read error");
    EXPECT_TRUE(tab.IsItemEnabled(IDC_IO_DEBOUNCE_TIME));
    tab.ClickItem(kIoLowIds[0]);
    Choose(2, "IN - Disabled");
    ASSERT_EQ(tab.WriteSettings(), 0) << Told();
    // Neither the level word nor the time is made up from what the tab shows.
    EXPECT_EQ(Written(), (std::vector<std::string>{kStart, "GpIo2Function 0", kEnd}));
    EXPECT_NE(Told().find("Active level"), std::string::npos) << Told();
    EXPECT_NE(Told().find("Debounce time"), std::string::npos) << Told();
}

// The simulated drive as it comes: no function of its has a termination resistor, so the
// column's title is not shown over nothing.
class IoOnStock : public windowtest::DriveWindowFixture {
  protected:
    IoOnStock() : DriveWindowFixture("config") {}
    void TearDown() override {
        dialog.reset();
        DriveWindowFixture::TearDown();
    }
    configtest::StandInHost host;
    std::unique_ptr<CdlgIoSettings> dialog;
};

TEST_F(IoOnStock, AColumnWithNothingUnderItHasNoTitle) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    dialog = std::make_unique<CdlgIoSettings>(Qd(), host);
    configtest::ShowTab(*dialog, Frame());
    EXPECT_TRUE(dialog->IsItemShown(IDC_IO_LEVEL_HEADER));
    EXPECT_TRUE(dialog->IsItemShown(IDC_IO_DEBOUNCE_HEADER));
    EXPECT_FALSE(dialog->IsItemShown(IDC_IO_TERMINATION_HEADER));
    for (size_t r = 0; r < kIoRowsPerPage; ++r) EXPECT_FALSE(dialog->IsItemShown(kIoTerminationIds[r])) << r;
}

// The integrated motor has neither the level nor the debounce words: the tab shows only what the
// drive has, so that no change of a level the drive does not hold is offered.
class IoOnIntegrated : public windowtest::DriveWindowFixture {
  protected:
    IoOnIntegrated() : DriveWindowFixture("config", drivetest::IntegratedMotorDescription()) {}
    void TearDown() override {
        dialog.reset();
        DriveWindowFixture::TearDown();
    }
    configtest::StandInHost host;
    std::unique_ptr<CdlgIoSettings> dialog;
};

TEST_F(IoOnIntegrated, OnlyTheWordsTheDriveHasShow) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    dialog = std::make_unique<CdlgIoSettings>(Qd(), host);
    configtest::ShowTab(*dialog, Frame());
    EXPECT_TRUE(dialog->IsItemShown(kIoFunctionIds[0]));
    for (int id : {IDC_IO_LEVEL_HEADER, IDC_IO_DEBOUNCE_HEADER, IDC_IO_DEBOUNCE_TIME, IDC_IO_DEBOUNCE_GROUP,
                   IDC_IO_DEBOUNCE_SPIN})
        EXPECT_FALSE(dialog->IsItemShown(id)) << id;
    for (size_t r = 0; r < kIoRowsPerPage; ++r) {
        EXPECT_FALSE(dialog->IsItemShown(kIoLowIds[r])) << r;
        EXPECT_FALSE(dialog->IsItemShown(kIoHighIds[r])) << r;
        EXPECT_FALSE(dialog->IsItemShown(kIoDebounceIds[r])) << r;
    }
    EXPECT_TRUE(platform::ui::SaveWindowPicture(dialog->Wx(), Picture("io_settings_integrated.png")));
}

TEST_F(IoOn40, PastThe32ndIoNoBitIsShownNorTouched) {
    DriveHolds({{"PolarityInputValue", 0x12345678}, {"DebounceInputMask", 0}, {"TerminationValue", 0}});
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    CdlgIoSettings& tab = Open();
    EXPECT_EQ(tab.PageCount(), 5);
    for (int i = 0; i < 3; ++i) tab.SpinPage(true);
    EXPECT_EQ(tab.FirstIndex(), 24u);
    EXPECT_TRUE(tab.IsItemShown(kIoLowIds[7]));  // the 32nd I/O still has its bit
    tab.SpinPage(true);
    EXPECT_EQ(tab.FirstIndex(), 32u);
    for (size_t r = 0; r < kIoRowsPerPage; ++r) {
        EXPECT_TRUE(tab.IsItemShown(kIoFunctionIds[r])) << r;
        EXPECT_FALSE(tab.IsItemShown(kIoLowIds[r])) << r;
        EXPECT_FALSE(tab.IsItemShown(kIoDebounceIds[r])) << r;
        EXPECT_FALSE(tab.IsItemShown(kIoTerminationIds[r])) << r;
    }
    EXPECT_TRUE(platform::ui::SaveWindowPicture(tab.Wx(), Picture("io_settings_page5.png")));
    Choose(1, "OUT - Disabled");
    ASSERT_EQ(tab.WriteSettings(), 0) << Told();
    EXPECT_EQ(Written(), (std::vector<std::string>{kStart, "GpIo33Function 0", kEnd}));
}

TEST_F(IoOnEarly111, TheFixedEnableInputOfEarlyDrives) {
    DriveHolds({{"rd_hw_rev", 2}});
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    ASSERT_TRUE(Qd().SkipsIn6Settings());
    CdlgIoSettings& tab = Open();
    auto* combo = tab.ItemAs<wxComboBox>(kIoFunctionIds[6]);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetCount(), 1u);
    EXPECT_EQ(Shown(6), "Enable");
    EXPECT_FALSE(tab.IsItemEnabled(kIoFunctionIds[6]));
    // The refresh leaves it; online it is never written.
    tab.Refresh();
    EXPECT_EQ(Shown(6), "Enable");
    Choose(0, "IN - Disabled");
    ASSERT_EQ(tab.WriteSettings(), 0) << Told();
    EXPECT_EQ(Written(), (std::vector<std::string>{kStart, "GpIo0Function 0", kEnd}));
}

// ---- offline ----

class IoOffline : public IoSettingsOnDrive<0> {
  protected:
    // The simulated drive's own parameters file, its eight inputs general purpose ones.
    void ConnectOffline() {
        const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "io_offline.xml";
        std::string data;
        for (int n = 0; n < 8; ++n)
            data += "<DATA Name=\"DigitalInput" + std::to_string(n) + "Function\" Value=\"1\"/>";
        std::ofstream(file) << "<DEVICE_PARAMETER Version=\"2\"><DEVICE Hw=\"12\" Type=\"1234\" SwRev=\"2\" "
                               "HwRev=\"1\" Descr=\"Simulated servo drive\"><PARAMETERS>"
                            << data
                            << "<DATA Name=\"PolarityInputValue\" Value=\"0\"/>"
                               "<DATA Name=\"DebounceInputMask\" Value=\"0\"/>"
                               "<DATA Name=\"DebounceInputValue\" Value=\"2000\"/>"
                               "</PARAMETERS></DEVICE></DEVICE_PARAMETER>";
        foundation::CXmlDocument configuration;
        ASSERT_EQ(Qd().OpenOfflineConnection(0, nullptr, file.string(), configuration), 0)
            << Qd().ConnectionWindow().LastMessage();
        ASSERT_TRUE(Qd().IsOffline());
    }
};

TEST_F(IoOffline, FunctionsAreWrittenWithoutFrameNorQuestion) {
    ConnectOffline();
    CdlgIoSettings& tab = Open();
    EXPECT_EQ(Shown(0), "IN - General purpose");
    Choose(0, "IN - Positive limit switch");
    tab.ClickItem(kIoLowIds[1]);
    ASSERT_EQ(tab.WriteSettings(), 0) << Told();
    EXPECT_TRUE(Prompts().Asked().empty()) << Told();
    uint32_t value = 0;
    ASSERT_EQ(Qd().ReadCell("DigitalInput0Function", &value), 0);
    EXPECT_EQ(value, 2u);
    ASSERT_EQ(Qd().ReadCell("PolarityInputValue", &value), 0);
    EXPECT_EQ(value, 2u);
    EXPECT_GT(host.dataChanged, 0);
}

// ---- the peer tool's update settings ----

class IoForThePeerTool : public IoSettingsOnDrive<9> {
  protected:
    static constexpr int kViewSize = 8192;
    void TearDown() override {
        EndConfigureCall() = saved_;
        Qd().PeerLink().m_channel.Close();
        IoSettingsOnDrive<9>::TearDown();
    }
    void OpenLink() {
        ASSERT_TRUE(peer_.Created());
        ASSERT_EQ(Qd().PeerLink().m_channel.Open(peer_.ChannelText(kViewSize)), 0);
        const auto lock = Qd().LockPeerState();
        ASSERT_EQ(Qd().PeerLink().m_configuration.LoadXml(
                      "<PELMORA_CONFIGURATION><DIGITAL_OUTPUT UpdatedOn=\"1\" RefreshTime=\"20\" "
                      "SyncCounter=\"3\"/></PELMORA_CONFIGURATION>"),
                  foundation::S_OK);
    }
    std::future<std::string> ToolAnswers(std::string answer) { return tool_.Answers(std::move(answer)); }
    TestPeerTool peer_{kViewSize};
    AttentivePeerTool tool_{peer_};
    EndConfigureRequest saved_ = EndConfigureCall();
};

TEST_F(IoForThePeerTool, TheToolsAnswersToTheUpdateSettings) {
    DriveHolds({});
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    OpenLink();
    CdlgIoSettings& tab = Open();
    // The tool's refresh of the outputs shows (online it is the tool's to change).
    EXPECT_TRUE(tab.IsItemShown(IDC_IO_DO_UPDATE));
    EXPECT_FALSE(tab.IsItemEnabled(IDC_IO_DO_UPDATE));
    EXPECT_EQ(tab.GetItemText(IDC_IO_DO_REFRESH), "20");
    EXPECT_EQ(tab.GetItemText(IDC_IO_DO_SYNC), "3");
    EXPECT_TRUE(platform::ui::SaveWindowPicture(tab.Wx(), Picture("io_settings_peer.png")));

    // Taken: the working copy holds the settings.
    std::future<std::string> tool = ToolAnswers("<CAN_END_CONFIGURE/>");
    EXPECT_EQ(tab.WriteUpdateSettings(), 0) << Told();
    EXPECT_NE(tool.get().find("CAN_END_CONFIGURE"), std::string::npos);
    {
        const auto lock = Qd().LockPeerState();
        std::string pending;
        Qd().PeerLink().m_pendingConfiguration.GetXml(pending);
        EXPECT_NE(pending.find("RefreshTime=\"20\""), std::string::npos) << pending;
    }
    // An answer that is no XML, and one that refuses: told, not taken.
    tool = ToolAnswers("not xml");
    EXPECT_EQ(tab.WriteUpdateSettings(), 1);
    tool.get();
    tool = ToolAnswers("<CAN_END_CONFIGURE Error=\"The plant is running\"/>");
    EXPECT_EQ(tab.WriteUpdateSettings(), 1);
    tool.get();
    EXPECT_NE(Told().find("Write: The plant is running"), std::string::npos) << Told();
    // An answer no tool gives today.
    EndConfigureCall() = [](drive::CQd&, std::string*) { return 7; };
    EXPECT_EQ(tab.WriteUpdateSettings(), 1);
    EXPECT_NE(Told().find("ConfQzc write error (unknown)"), std::string::npos) << Told();
    // A configuration without the outputs' element: nothing is offered.
    {
        const auto lock = Qd().LockPeerState();
        ASSERT_EQ(Qd().PeerLink().m_configuration.LoadXml("<PELMORA_CONFIGURATION/>"), foundation::S_OK);
    }
    EXPECT_EQ(tab.WriteUpdateSettings(), 2);
    EXPECT_TRUE(Written().empty());
}

TEST_F(IoOn9, FileModeTakesTheUpdateSettings) {
    DriveHolds({});
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "io_host";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "plant.xml") << "<PELMORA_CONFIGURATION/>";
    Qd().SetHostConfigurationFile((folder / "plant.xml").string());
    ASSERT_TRUE(Qd().IsHostMode());
    {
        const auto lock = Qd().LockPeerState();
        ASSERT_EQ(Qd().PeerLink().m_configuration.LoadXml(
                      "<PELMORA_CONFIGURATION><DIGITAL_OUTPUT UpdatedOn=\"3\" RefreshTime=\"5\" "
                      "SyncCounter=\"2\"/></PELMORA_CONFIGURATION>"),
                  foundation::S_OK);
    }
    CdlgIoSettings& tab = Open();
    EXPECT_EQ(tab.WriteUpdateSettings(), 0) << Told();
}
