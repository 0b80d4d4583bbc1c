// The analog input pages run for the peer engineering tool: the tool's refresh of each input shows
// beside the drive's values (closed while online, edited offline by its mode), and the tool takes
// or refuses the changed configuration before anything reaches the drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <wx/combobox.h>

#include "config/AnalogInputSettings.h"
#include "foundation/XmlDocument.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "setup/AnalogInputPage.h"
#include "setup/AnalogInputSmPage.h"
#include "setup/CapturesPage.h"
#include "setup/DriveSetupSheet.h"
#include "setup/HostConfiguration.h"
#include "tests/foundation/PeerToolFixture.h"
#include "tests/support/BindingTable.h"
#include "tests/support/DriveWindowFixture.h"

using setup::CPP_AnalogInput;
using setup::CPP_AnalogInputSm;

namespace {

// Runs the setup sheet between a simulated drive and a test peer tool, and checks what each of
// them receives. The cases connect first, over a route or from a parameters file, then open the
// link with its definitions and configuration, and then open a page, which shows what it finds at
// that moment. Edits go through the page's controls; a write offers the configuration to the tool,
// and the drive's variables follow if the tool accepts. The recorded writes, the last message box
// and the link's flags then show how far the write got. The view size must be the same for the
// tool and the channel text.
constexpr int kViewSize = 8192;

// The tool's list of refresh modes and its configuration of the four inputs.
constexpr const char* kDefinitions =
    "<DEFINITIONS><LIST Name=\"AnalogInputUpdatedOn\">"
    "<ELEMENT Title=\"Never\" Value=\"0\" Name=\"None\"/>"
    "<ELEMENT Title=\"On time\" Value=\"1\" Name=\"Time\"/>"
    "<ELEMENT Title=\"On inhibit\" Value=\"2\" Name=\"Inhibit\"/>"
    "<ELEMENT Title=\"On sync\" Value=\"3\" Name=\"Sync\"/>"
    "</LIST></DEFINITIONS>";

// The same list where the tool keeps its setup lists: under "DRIVE_SETUP".
constexpr const char* kDefinitionsUnderSetup =
    "<DEFINITIONS><DRIVE_SETUP><LIST Name=\"AnalogInputUpdatedOn\">"
    "<ELEMENT Title=\"Never\" Value=\"0\" Name=\"None\"/>"
    "<ELEMENT Title=\"On time\" Value=\"1\" Name=\"Time\"/>"
    "<ELEMENT Title=\"On inhibit\" Value=\"2\" Name=\"Inhibit\"/>"
    "<ELEMENT Title=\"On sync\" Value=\"3\" Name=\"Sync\"/>"
    "</LIST></DRIVE_SETUP></DEFINITIONS>";

// Builds one ANALOG_INPUT per address from 0 up to inputs - 1. Input 0 gets mode 3 and the others
// mode 1, and the times differ so that a mixed-up input shows: input 3 gets 10 * (3 + 1) = 40.
// With inputs = 3, address 3 is simply absent.
std::string Configuration(int inputs) {
    std::string xml = "<PELMORA_CONFIGURATION>";
    for (int i = 0; i < inputs; ++i)
        xml += "<ANALOG_INPUT Address=\"" + std::to_string(i) + "\" UpdatedOn=\"" + (i == 0 ? "3" : "1") +
               "\" RefreshTime=\"" + std::to_string(10 * (i + 1)) + "\" SyncCounter=\"4\"/>";
    return xml + "</PELMORA_CONFIGURATION>";
}

// Holds the drive window, the peer tool and the sheet under test. The ASSERT checks inside its
// void helpers leave just the helper, not the test that called it, so a failed connection or link
// lets the test body run on to its next check.
class HostModePages : public windowtest::DriveWindowFixture {
  protected:
    HostModePages() : DriveWindowFixture("setup") {}

    void SetUp() override {
        DriveWindowFixture::SetUp();
        ASSERT_TRUE(peer_.Created());
        // The variable is process-wide, which is why TearDown removes it. The path climbs two
        // levels from the fixtures folder and goes down to app/res; setenv copies the text, so the
        // temporary path may go at the end of the statement.
        setenv("TUNOVA_RES_DIR",
               (std::filesystem::path(TUNOVA_FIXTURES).parent_path().parent_path() / "app" / "res").c_str(),
               1);
        // These values are in place before a test connects, so an online page starts from them.
        // The level of 10000 is the one shown as "10.0" later, and the filter values come back
        // unchanged in the expected writes.
        ASSERT_TRUE(Model().Set("AI0VSettings", 1));
        ASSERT_TRUE(Model().Set("AI0VMaxLevel", 10000));
        ASSERT_TRUE(Model().Set("AI0TypeFilter", 1));
        ASSERT_TRUE(Model().Set("AI0FreqFilter", 300));
    }
    void TearDown() override {
        // EndConfigureCall hands out a reference to the function in use, which outlives a test.
        // Restoring it here as well covers a test that stops at a failed ASSERT while its
        // replacement is still installed.
        setup::EndConfigureCall() = saved_;
        // The sheet was built on the drive object that the base fixture looks after, so its window
        // and then the sheet itself go before the base TearDown runs.
        if (sheet_ && sheet_->IsAlive()) sheet_->DestroyWindow();
        sheet_.reset();
        // The tool ends the link before the drive object goes.
        Qd().PeerLink().m_channel.Close();
        unsetenv("TUNOVA_RES_DIR");
        DriveWindowFixture::TearDown();
    }

    // The tool started the program: its link is open, its definitions and configuration are kept.
    void OpenLink(int inputs = 4, const char* definitions = kDefinitions) {
        ASSERT_EQ(Qd().PeerLink().m_channel.Open(peer_.ChannelText(kViewSize)), 0);
        ASSERT_TRUE(Qd().IsHostMode());
        // Taken for both loads, so definitions and configuration change together for whoever else
        // takes this lock. It is released when the helper returns, before a page is opened.
        const auto lock = Qd().LockPeerState();
        ASSERT_EQ(Qd().PeerLink().m_definitions.LoadXml(definitions), foundation::S_OK);
        ASSERT_EQ(Qd().PeerLink().m_configuration.LoadXml(Configuration(inputs)), foundation::S_OK);
    }

    // The drive from a parameters file of the tool's, offline.
    void ConnectOffline() {
        const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "host_pages.xml";
        // The stream is a temporary: it closes at the end of this statement, so the whole file is
        // on disk before OpenOfflineConnection reads it. The name is fixed, and each call
        // overwrites the file of the one before.
        std::ofstream(file)
            << "<DEVICE_PARAMETER Version=\"2\"><DEVICE Hw=\"12\" Type=\"1234\" SwRev=\"2\" "
               "HwRev=\"1\" Descr=\"Simulated servo drive\"><PARAMETERS>"
               "<DATA Name=\"AI0VSettings\" Value=\"1\"/><DATA Name=\"AI0VPolarity\" Value=\"0\"/>"
               "<DATA Name=\"AI0RSettings\" Value=\"1\"/><DATA Name=\"AI0RPolarity\" Value=\"0\"/>"
               "<DATA Name=\"AI0VMaxLevel\" Value=\"10000\"/><DATA Name=\"AI0V0Zona\" Value=\"50\"/>"
               "<DATA Name=\"AI0TypeFilter\" Value=\"1\"/><DATA Name=\"AI0FreqFilter\" Value=\"300\"/>"
               "</PARAMETERS></DEVICE></DEVICE_PARAMETER>";
        foundation::CXmlDocument configuration;
        ASSERT_EQ(Qd().OpenOfflineConnection(0, nullptr, file.string(), configuration), 0)
            << Qd().ConnectionWindow().LastMessage();
        ASSERT_TRUE(Qd().IsOffline());
    }

    // Builds a sheet with the built-in pages and brings the wanted one to the front. Returns null
    // when the page is absent or is not a Page, so callers check the result before using it. The
    // page belongs to sheet_ and must not be used after the sheet is reset.
    template <class Page>
    Page* Open(setup::SetupPage kind, int analogKind) {
        // The facts come from the drive as it is now, so connection and link have to be ready
        // before this call. Only the analog kind is then replaced, to let a test choose the kind
        // of input whatever the drive reports.
        setup::SetupFacts facts = setup::FactsOf(Qd());
        facts.analogKind = analogKind;
        sheet_ = std::make_unique<setup::CPS_DriveSetup>(Qd(), setup::BuiltInPages(), facts);
        EXPECT_TRUE(sheet_->CreateSheet(Frame()));
        platform::ui::ProcessPending();
        auto* page = dynamic_cast<Page*>(sheet_->PageOf(kind));
        if (page == nullptr) return nullptr;
        // PageOf looks a page up by kind while SetActivePage wants an index, so the loop finds the
        // index by comparing pointers.
        for (int i = 0; i < sheet_->GetPageCount(); ++i)
            if (sheet_->GetPage(i) == page) sheet_->SetActivePage(i);
        platform::ui::ProcessPending();
        return page;
    }

    // The tool answers the program's next request; the request's text is given back.
    std::future<std::string> ToolAnswers(std::string answer) { return tool_.Answers(std::move(answer)); }

    // Gives the writes as name and value in the order they were recorded. A write without a value
    // appears as -1, so it still fails a comparison with the expected list instead of dropping
    // out.
    std::vector<std::pair<std::string, int64_t>> Written() {
        std::vector<std::pair<std::string, int64_t>> out;
        for (const auto& w : Model().Writes()) out.emplace_back(w.name, w.value.value_or(-1));
        return out;
    }
    // The last message box: caption and text.
    std::pair<std::string, std::string> Told() {
        // An empty pair means nothing was asked. The last box stays the last until
        // Prompts().Clear(), so a test that expects silence clears first and counts.
        const auto asked = Prompts().Asked();
        if (asked.empty()) return {};
        return {asked.back().caption, asked.back().text};
    }

    // The match is exact, with case. A missing combo and a missing title both give -1, the same
    // value as wxNOT_FOUND.
    static int IndexOf(wxComboBox* combo, const std::string& title) {
        return combo != nullptr ? combo->FindString(wxString::FromUTF8(title), true) : -1;
    }

    // Order matters here: tool_ is built on peer_, so peer_ is declared first and destroyed after
    // it. saved_ takes the function in use when the fixture is constructed, before a test body can
    // replace it.
    TestPeerTool peer_{kViewSize};
    AttentivePeerTool tool_{peer_};
    setup::EndConfigureRequest saved_ = setup::EndConfigureCall();
    std::unique_ptr<setup::CPS_DriveSetup> sheet_;
};

// The index is not checked; the tests pass 0 to 3.
const setup::AnalogInputIds& In(int i) {
    return setup::kAnalogInputIds[static_cast<size_t>(i)];
}

}  // namespace

// Takes one edit through four answers in turn: refused, unreadable, unknown code and accepted. The
// first three must leave the edit pending, since each following OnWrite offers the same change
// again without new typing.
TEST_F(HostModePages, OnlineTheToolsRefreshShowsClosedAndTheToolDecidesBeforeTheDrive) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    OpenLink();
    CPP_AnalogInput* page = Open<CPP_AnalogInput>(setup::SetupPage::AnalogInput, 0);
    ASSERT_NE(page, nullptr);
    // The tool keeps the parameters itself: no Save all here.
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_SAVE_ALL));
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(page->IsItemShown(In(i).update)) << i;
        // Online the tool's refresh is only shown, whatever its mode.
        EXPECT_FALSE(page->IsItemEnabled(In(i).update)) << i;
        EXPECT_FALSE(page->IsItemEnabled(In(i).refreshTime)) << i;
        EXPECT_FALSE(page->IsItemEnabled(In(i).syncCounter)) << i;
    }
    // The titles come from joining the two documents: input 0 has UpdatedOn 3, which the
    // definitions call "On sync", and input 1 has 1, "On time".
    EXPECT_EQ(page->ItemAs<wxComboBox>(In(0).update)->GetStringSelection().utf8_string(), "On sync");
    EXPECT_EQ(page->ItemAs<wxComboBox>(In(1).update)->GetStringSelection().utf8_string(), "On time");
    EXPECT_EQ(page->GetItemText(In(0).refreshTime), "10");
    EXPECT_EQ(page->GetItemText(In(1).refreshTime), "20");
    EXPECT_EQ(page->GetItemText(In(0).syncCounter), "4");
    EXPECT_EQ(page->GetItemText(In(0).max), "10.0");
    EXPECT_TRUE(platform::ui::SaveWindowPicture(sheet_->Wx(), Picture("analog_input_host.png")));

    windowtest::UserTypes(*page, In(0).max, "5");
    ASSERT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    // The tool is told that a page holds changes.
    EXPECT_TRUE(Qd().PeerLink().m_unconfirmedPageChanges);
    Model().ClearWrites();

    // The tool refuses, with its reason: nothing reaches the drive, the edit stays.
    auto request = ToolAnswers("<CAN_END_CONFIGURE Error=\"The configuration is locked\"/>");
    // The answer was set up before this call because OnWrite has dealt with it by the time it
    // returns, as the message box checks below rely on. The future then gives the request that was
    // sent.
    sheet_->OnWrite();
    const std::string offered = request.get();
    // rfind with position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(offered.rfind("20,<CAN_END_CONFIGURE", 0), 0u) << offered;
    // Input 3 was not edited, yet it is in the offer with its 10 * (3 + 1) = 40: the tool is given
    // the other inputs too, not just the changed one.
    EXPECT_NE(offered.find("Address=\"3\" UpdatedOn=\"1\" RefreshTime=\"40\" SyncCounter=\"4\""),
              std::string::npos)
        << offered;
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(Told(), (std::pair<std::string, std::string>{"Write", "The configuration is locked"}));
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));

    // An answer the program can't read.
    request = ToolAnswers("garbage");
    sheet_->OnWrite();
    request.get();
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(Told(), (std::pair<std::string, std::string>{
                          "Write", "Pelmora - CAN_END_CONFIGURE: xml string load error"}));

    // An answer no tool gives today.
    setup::EndConfigureCall() = [](drive::CQd&, std::string* error) {
        *error = "not told";
        // A code with no message of its own ends in the "(unknown)" text, and the "not told"
        // string set beside it does not reach the user.
        return 7;
    };
    // No tool answer is set up for this write, because the replaced function stands in for the
    // request. It is put back below so that the next write asks the tool again.
    sheet_->OnWrite();
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(Told(), (std::pair<std::string, std::string>{"Write", "ConfQzc write error (unknown)"}));
    setup::EndConfigureCall() = saved_;

    // Taken: then the drive, and the tool's configuration is the one it took, marked changed.
    Prompts().Clear();
    request = ToolAnswers("<CAN_END_CONFIGURE/>");
    sheet_->OnWrite();
    request.get();
    // Just the level was edited, but its three companions are written with it at the values from
    // SetUp. The typed 5 becomes 5000, the same scale by which 10000 was shown as "10.0".
    EXPECT_EQ(
        Written(),
        (std::vector<std::pair<std::string, int64_t>>{
            {"AI0VSettings", 1}, {"AI0VMaxLevel", 5000}, {"AI0TypeFilter", 1}, {"AI0FreqFilter", 300}}));
    EXPECT_EQ(Prompts().AskedCount(), 0u);
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    const auto lock = Qd().LockPeerState();
    EXPECT_FALSE(Qd().PeerLink().m_unconfirmedPageChanges);
    EXPECT_TRUE(Qd().PeerLink().m_configurationChanged);
    // What the sheet wrote is the tool's parameters file's change too.
    EXPECT_TRUE(Qd().PeerLink().m_paramFileChanged);
}

// The tool keeps its setup lists under "DRIVE_SETUP": the refresh modes are found there.
TEST_F(HostModePages, TheRefreshModesAreTheToolsSetupList) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    OpenLink(4, kDefinitionsUnderSetup);
    CPP_AnalogInput* page = Open<CPP_AnalogInput>(setup::SetupPage::AnalogInput, 0);
    ASSERT_NE(page, nullptr);
    for (int i = 0; i < 4; ++i) {
        auto* update = page->ItemAs<wxComboBox>(In(i).update);
        ASSERT_NE(update, nullptr) << i;
        std::vector<std::string> titles;
        // At most four titles are collected, enough to compare with the tool's list in its order.
        for (unsigned n = 0; n < update->GetCount() && n < 4; ++n)
            titles.push_back(update->GetString(n).utf8_string());
        EXPECT_EQ(titles, (std::vector<std::string>{"Never", "On time", "On inhibit", "On sync"})) << i;
        EXPECT_EQ(update->GetStringSelection().utf8_string(), i == 0 ? "On sync" : "On time") << i;
    }
}

// An update mode the tool's list lacks shows no choice: the write leaves the tool's own value in
// place and names the field (it once sent -1 in its place).
TEST_F(HostModePages, AModeTheListLacksIsKeptAndNamed) {
    ASSERT_TRUE(Connect(windowtest::Route::Tcp));
    OpenLink();
    std::string configuration = Configuration(4);
    const std::string own = "Address=\"0\" UpdatedOn=\"9\" RefreshTime=\"10\" SyncCounter=\"4\"";
    const std::string listed = "Address=\"0\" UpdatedOn=\"3\"";
    // Swaps mode 3 for 9, which the list of 0 to 3 lacks. If the searched text were absent, find
    // would give npos and replace would throw; the check on the next line confirms that the rest
    // of the element is as the offer must later repeat it.
    configuration.replace(configuration.find(listed), listed.size(), "Address=\"0\" UpdatedOn=\"9\"");
    ASSERT_NE(configuration.find(own), std::string::npos) << configuration;
    {
        // The inner block releases the lock before the page is opened and reads the configuration.
        const auto lock = Qd().LockPeerState();
        ASSERT_EQ(Qd().PeerLink().m_configuration.LoadXml(configuration), foundation::S_OK);
    }
    CPP_AnalogInput* page = Open<CPP_AnalogInput>(setup::SetupPage::AnalogInput, 0);
    ASSERT_NE(page, nullptr);
    // The edit is on another field, so the unlisted mode goes through the write untouched by the
    // user.
    windowtest::UserTypes(*page, In(0).max, "5");
    ASSERT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    Prompts().Clear();
    auto request = ToolAnswers("<CAN_END_CONFIGURE/>");
    sheet_->OnWrite();
    const std::string offered = request.get();
    EXPECT_NE(offered.find(own), std::string::npos) << offered;
    EXPECT_NE(platformtest::AskedText(Prompts()).find(
                  "Not written (no value to write):\nAnalog input 0, Update on"),
              std::string::npos)
        << platformtest::AskedText(Prompts());
    // A field left out for want of a value does not keep the write pending: the rest was accepted,
    // so the button goes.
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
}

TEST_F(HostModePages, AnInputTheToolDoesNotKnowStopsTheWriteBeforeTheDrive) {
    ASSERT_TRUE(Connect(windowtest::Route::Pty));
    // Three inputs give addresses 0, 1 and 2, leaving the page's fourth without an entry.
    OpenLink(3);
    CPP_AnalogInput* page = Open<CPP_AnalogInput>(setup::SetupPage::AnalogInput, 0);
    ASSERT_NE(page, nullptr);
    // The tool has no refresh for input 3.
    EXPECT_EQ(page->GetItemText(In(3).refreshTime), "error");
    EXPECT_EQ(page->GetItemText(In(3).syncCounter), "error");
    // The edited input is one the tool knows; the missing entry of input 3 alone is enough to stop
    // the whole write.
    windowtest::UserTypes(*page, In(0).frequency, "900");
    Model().ClearWrites();
    sheet_->OnWrite();
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(tool_.Requests(), 0) << "the tool was not asked";
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
}

TEST_F(HostModePages, OfflineTheRefreshModeOpensItsOwnField) {
    ConnectOffline();
    OpenLink();
    CPP_AnalogInputSm* page = Open<CPP_AnalogInputSm>(setup::SetupPage::AnalogInputSm, 1);
    ASSERT_NE(page, nullptr);
    auto* update = page->ItemAs<wxComboBox>(setup::IDC_AISM_UPDATE);
    ASSERT_NE(update, nullptr);
    EXPECT_TRUE(page->IsItemShown(setup::IDC_AISM_UPDATE));
    EXPECT_TRUE(page->IsItemEnabled(setup::IDC_AISM_UPDATE));
    EXPECT_EQ(update->GetStringSelection().utf8_string(), "On sync");
    // Each mode with the state it should give the two fields: the time modes open the refresh
    // time, the sync mode opens the counter, and "Never" closes both.
    struct Case {
        const char* mode;
        bool time;
        bool sync;
    } cases[] = {{"On time", true, false},
                 {"On inhibit", true, false},
                 {"On sync", false, true},
                 {"Never", false, false}};
    for (const Case& c : cases) {
        windowtest::UserPicks(*page, setup::IDC_AISM_UPDATE, IndexOf(update, c.mode));
        EXPECT_EQ(page->IsItemEnabled(setup::IDC_AISM_REFRESH_TIME), c.time) << c.mode;
        EXPECT_EQ(page->IsItemEnabled(setup::IDC_AISM_SYNC_COUNTER), c.sync) << c.mode;
    }
    EXPECT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    // The loop ended on "Never" with both fields closed, so a time mode is picked again before the
    // refresh time is typed.
    windowtest::UserPicks(*page, setup::IDC_AISM_UPDATE, IndexOf(update, "On time"));
    windowtest::UserTypes(*page, setup::IDC_AISM_REFRESH_TIME, "25");
    EXPECT_TRUE(platform::ui::SaveWindowPicture(sheet_->Wx(), Picture("analog_input_sm_host_offline.png")));
    auto request = ToolAnswers("<CAN_END_CONFIGURE/>");
    sheet_->OnWrite();
    const std::string offered = request.get();
    // The picked title travels as its list value, "On time" as 1, and the counter keeps its 4
    // although its field is closed in this mode.
    EXPECT_NE(offered.find("Address=\"0\" UpdatedOn=\"1\" RefreshTime=\"25\" SyncCounter=\"4\""),
              std::string::npos)
        << offered;
    // The tool's configuration is the one it took.
    const auto lock = Qd().LockPeerState();
    config::AnalogInputUpdate kept;
    ASSERT_EQ(config::ReadAnalogInputSettings(Qd().PeerLink().m_configuration.Root(), 0, kept), 0);
    EXPECT_EQ(kept.updatedOn, 1);
    EXPECT_EQ(kept.refreshTime, 25);
    EXPECT_TRUE(Qd().PeerLink().m_configurationChanged);
}

// Without an input 0 of the drive's, the page writes the tool's refresh of the other inputs and no
// drive variable: the parameters to save did not change.
TEST_F(HostModePages, WithoutInputZeroOnlyTheToolsRefreshOfTheOthersIsWritten) {
    ConnectOffline();
    OpenLink();
    // Moves the drive's analog list from address 0 to 9, so the page finds no input 0. This has to
    // come before Open, when the page looks its inputs up.
    for (auto& list : Qd().Parameters().ioLists)
        if (list->analog != 0 && list->mode == 0 && list->address == 0) list->address = 9;
    CPP_AnalogInput* page = Open<CPP_AnalogInput>(setup::SetupPage::AnalogInput, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(page->Present(0));
    ASSERT_TRUE(page->Present(1));
    // Offline the tool's refresh is open; input 1 refreshes on time.
    ASSERT_TRUE(page->IsItemEnabled(In(1).refreshTime));
    windowtest::UserTypes(*page, In(1).refreshTime, "abc");
    ASSERT_TRUE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    Prompts().Clear();
    sheet_->OnWrite();
    EXPECT_EQ(tool_.Requests(), 0) << "a refresh time that is no number is never offered";
    EXPECT_EQ(Told(),
              (std::pair<std::string, std::string>{
                  "Write", "Analog input 1, Refresh time: \"abc\" is not a number. Nothing was written."}));
    // The refused text left the page editable, so a valid time can be typed over it and the same
    // sheet written again.
    windowtest::UserTypes(*page, In(1).refreshTime, "35");
    auto request = ToolAnswers("<CAN_END_CONFIGURE/>");
    sheet_->OnWrite();
    const std::string offered = request.get();
    EXPECT_NE(offered.find("Address=\"1\" UpdatedOn=\"1\" RefreshTime=\"35\" SyncCounter=\"4\""),
              std::string::npos)
        << offered;
    EXPECT_FALSE(sheet_->IsButtonShown(setup::IDC_SETUP_WRITE));
    EXPECT_FALSE(sheet_->DataChanged()) << "no drive variable was written";
}

// A new parameter file of the tool's, made offline, takes the capture units' codes of the tool's
// configuration (each code that is there; a unit the configuration lacks keeps the drive's); an
// existing file of the tool's keeps the drive's own.
TEST_F(HostModePages, ANewParameterFileTakesTheToolsCaptureCodes) {
    ConnectOffline();
    OpenLink();
    {
        const auto lock = Qd().LockPeerState();
        ASSERT_EQ(
            Qd().PeerLink().m_configuration.LoadXml(
                "<PELMORA_CONFIGURATION><CAPTURES>"
                "<CAPTURE Unit=\"A\" Enable=\"1\" Trigger_Input=\"16\" Trigger_Edge=\"2\" Trigger_Mode=\"0\""
                " Manage_Mode=\"0\" Manage_PdoInhibit=\"5\"><OBJECT Code=\"3\"/><OBJECT Code=\"2\"/>"
                "</CAPTURE></CAPTURES></PELMORA_CONFIGURATION>"),
            foundation::S_OK);
    }
    // A failed read is reported under the cell's name and gives 0, and the test goes on.
    auto read = [this](const char* name) {
        uint32_t value = 0;
        EXPECT_EQ(Qd().ReadCell(name, &value), 0) << name;
        return value;
    };
    const uint32_t edgeB = read("CptBTriggerEdge");
    struct Case {
        bool newFile;
        uint32_t triggerA, edgeA, var0A, var1A;
    };
    // The drive's own codes, read before a page has opened, are the expected result for an
    // existing file and for the cells the configuration does not mention.
    const uint32_t heldTrigger = read("CptATriggerIn"), heldEdge = read("CptATriggerEdge"),
                   held0 = read("CptAVar0"), held1 = read("CptAVar1"), held2 = read("CptAVar2");
    // The existing-file case has to run first: the new-file case changes unit A's cells, after
    // which the held values would no longer match. Its expected 16, 2, 3 and 2 are the trigger,
    // the edge and the two OBJECT codes loaded above.
    for (const Case& c : {Case{false, heldTrigger, heldEdge, held0, held1}, Case{true, 16, 2, 3, 2}}) {
        {
            const auto lock = Qd().LockPeerState();
            // Set before Open because the codes are taken over while the page opens, with no write
            // from the user.
            Qd().PeerLink().m_createDefaultParamFile = c.newFile;
        }
        Prompts().Clear();
        auto* page = Open<setup::CPP_Captures>(setup::SetupPage::Captures, 1);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(read("CptATriggerIn"), c.triggerA) << c.newFile;
        EXPECT_EQ(read("CptATriggerEdge"), c.edgeA) << c.newFile;
        EXPECT_EQ(read("CptAVar0"), c.var0A) << c.newFile;
        EXPECT_EQ(read("CptAVar1"), c.var1A) << c.newFile;
        EXPECT_EQ(read("CptAVar2"), held2) << "no third OBJECT: the drive's stays";
        EXPECT_EQ(read("CptBTriggerEdge"), edgeB) << "no unit B in the configuration";
        EXPECT_EQ(Prompts().AskedCount(), 0u);
        // The page must show the code it took, not the drive's earlier one: trigger 16 reads as
        // "Analog input 0".
        if (c.newFile) {
            EXPECT_EQ(page->ItemAs<wxComboBox>(setup::kCaptureUnitIds[0].trigger)
                          ->GetStringSelection()
                          .utf8_string(),
                      "Analog input 0");
        }
        // Ends this round's window before the next Open replaces the sheet, so that the second
        // page is built anew with the changed flag.
        sheet_->DestroyWindow();
        sheet_.reset();
    }
}
