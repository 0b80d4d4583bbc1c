// The fieldbus connection dialogs and the communication status window, against the simulated
// bridge and ADS router on loopback: scan, choice, resets, errors; a picture of each.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/window.h>

#include "../transport/AdsTestSupport.h"
#include "../transport/BridgeTestUtil.h"
#include "AppTestSupport.h"
#include "app/CommStatusDlg.h"
#include "app/DlgConnectBridge.h"
#include "app/DlgConnectTca.h"
#include "foundation/CompatChecker.h"
#include "platform/Prompt.h"
#include "platform/ui/Gui.h"
#include "platform/ui/WindowPicture.h"
#include "tools/drivesim/BridgeServer.h"
#include "transport/BridgeCodesys.h"
#include "transport/BridgeVkr.h"

using namespace app;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// Starts the simulator with three nodes on its bus 1 and connects one bridge to it before each
// test. Node 7 has a state that is not listed, so a finished scan shows two rows, not three.
class BridgeDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetPromptService(&prompts);
        std::string error;
        ASSERT_GT(server.Start(0, &error), 0) << error;
        server.AddNode(1, 1).state = 1;
        server.AddNode(1, 5).state = 3;
        server.AddNode(1, 7).state = 9;  // a state no table lists
        // The port is known only after Start, and it has to be set together with the short timings
        // before Connect uses them.
        bridge.SetPort(static_cast<uint16_t>(server.Port()));
        bridge.SetTimings(bridge_test::FastTimings());
        ASSERT_TRUE(bridge.Connect("127.0.0.1")) << bridge.LastErrorText();
    }
    void TearDown() override {
        // The bridge lets go of the connection before the server at its other end is stopped.
        bridge.Disconnect();
        server.Stop();
        platform::SetPromptService(nullptr);
    }
    // Waits for both the end of the scan and the row count. Rows appear while the scan runs, so
    // the count alone could match too early, and the end alone would not show that the right nodes
    // were found.
    static bool ScanDone(CDlgConnectBridge& dialog, int rows) {
        return platform::ui::RunUntil([&] { return !dialog.Scanning() && dialog.NodeRows() == rows; }, 20000);
    }

    platform::ScriptedPrompts prompts;
    drivesim::BridgeServer server;
    transport::CBridgeVkr bridge;
    BridgeDialogOptions options;
};

// Nodes 1 and 5 were given states 1 and 3, listed as "operational" and "pre-operational". The
// typed timeout of 50 is below the lower limit and comes back as 100. The choice is also left in
// the bridge itself, not just in the dialog's result.
TEST_F(BridgeDialogTest, ScanShowsTheNodesAndConnectReturnsTheChoice) {
    CDlgConnectBridge dialog(bridge, options);
    const int result = RunModal(dialog, "", [&] {
        dialog.SetItemText(IDC_BRIDGE_TIMEOUT, "50");
        ASSERT_TRUE(dialog.SelectBus(0));
        dialog.ClickItem(IDC_BRIDGE_SEARCH);
        ASSERT_TRUE(ScanDone(dialog, 2));
        EXPECT_EQ(dialog.NodeCell(0, 0), "1");
        EXPECT_EQ(dialog.NodeCell(0, 2), "operational");
        EXPECT_EQ(dialog.NodeCell(1, 0), "5");
        EXPECT_EQ(dialog.NodeCell(1, 1), "???");
        EXPECT_EQ(dialog.NodeCell(1, 2), "pre-operational");
        ASSERT_TRUE(dialog.SelectNode(1));
        platform::ui::ProcessPending();
        // The simulator's node was given a state and no identity, so each number in the
        // information line is 0.
        EXPECT_EQ(dialog.GetItemText(IDC_BRIDGE_INFO), "vendor: 0    fw: 0 ver. 0    hw: 0");
        EXPECT_TRUE(platform::ui::SaveWindowPicture(dialog.Wx(), AppArtifacts() / "connect_bridge.png"));
        dialog.ClickItem(platform::IDOK);
    });
    EXPECT_EQ(result, platform::IDOK);
    EXPECT_EQ(dialog.Choice().subnetType, 2);
    EXPECT_EQ(dialog.Choice().subnetNumber, 0);
    EXPECT_EQ(dialog.Choice().node, 5);
    EXPECT_EQ(dialog.Choice().timeoutMs, 100u);  // 50 typed
    EXPECT_EQ(bridge.CurrentNode(), 5);
}

TEST_F(BridgeDialogTest, ConnectWithoutANodeCancels) {
    CDlgConnectBridge dialog(bridge, options);
    const int result = RunModal(dialog, "", [&] {
        ASSERT_TRUE(dialog.SelectBus(0));
        dialog.ClickItem(IDC_BRIDGE_SEARCH);
        dialog.ClickItem(platform::IDOK);  // while the scan runs: it is stopped first
    });
    // OK without a selected row has nothing to return, so the dialog reports IDCANCEL, and no scan
    // may be left running behind it.
    EXPECT_EQ(result, platform::IDCANCEL);
    EXPECT_FALSE(dialog.Scanning());
}

// List row n is the simulator's bus n + 1, so selecting row 1 resets bus 2. Of the three clicks in
// the first dialog, one has no bus selected and one is not confirmed, which leaves a single reset.
TEST_F(BridgeDialogTest, ResetBusResetsTheSelectedBusOrEveryBusWithoutTheList) {
    {
        CDlgConnectBridge dialog(bridge, options);
        RunModal(dialog, "", [&] {
            prompts.PushAnswer(platform::IDOK);
            dialog.ClickItem(IDC_BRIDGE_RESET_BUS);
            EXPECT_EQ(dialog.GetItemText(IDC_BRIDGE_INFO), "Bus not selected");
            ASSERT_TRUE(dialog.SelectBus(1));
            prompts.PushAnswer(platform::IDOK);
            dialog.ClickItem(IDC_BRIDGE_RESET_BUS);
            EXPECT_EQ(dialog.GetItemText(IDC_BRIDGE_INFO), "Bus reset done");
            prompts.PushAnswer(platform::IDCANCEL);  // asked, not confirmed: nothing happens
            dialog.ClickItem(IDC_BRIDGE_RESET_BUS);
        });
        EXPECT_EQ(server.BusResets(1), 0);
        EXPECT_EQ(server.BusResets(2), 1);
        ASSERT_GE(prompts.AskedCount(), 1u);
        EXPECT_EQ(prompts.Asked()[0].caption, "Bus reset");
    }
    // Changed before the second dialog is built. Without the list no bus can be selected, so the
    // same button resets all of them: bus 1 goes from 0 to 1 and bus 2 from 1 to 2.
    options.showBus = false;
    CDlgConnectBridge dialog(bridge, options);
    RunModal(dialog, "connect_bridge_no_bus_list.png", [&] {
        EXPECT_FALSE(dialog.IsItemShown(IDC_BRIDGE_BUSES));
        prompts.PushAnswer(platform::IDOK);
        dialog.ClickItem(IDC_BRIDGE_RESET_BUS);
        EXPECT_EQ(dialog.GetItemText(IDC_BRIDGE_INFO), "All buses reset done");
        // Without the list the scan walks the buses from the first.
        dialog.ClickItem(IDC_BRIDGE_SEARCH);
        ASSERT_TRUE(ScanDone(dialog, 2));
    });
    EXPECT_EQ(server.BusResets(1), 1);
    EXPECT_EQ(server.BusResets(2), 2);
}

// Here the dialog is opened by the manager through its shell, so the test has no dialog object to
// click on and must find the window. The reset ends the dialog with IDCANCEL and leaves the
// manager without bridges and nodes.
TEST_F(BridgeDialogTest, ResetBridgeThroughTheManagerDropsEveryBridge) {
    transport::CBridgeCodesys manager(nullptr);
    manager.SetBridgePort(static_cast<uint16_t>(server.Port()));
    manager.SetBridgeTimings(bridge_test::FastTimings());
    CBridgeDialogShell shell;
    manager.SetShell(&shell);
    int answer = 0;
    // Connect does not return until its dialog has closed, so the click is queued beforehand and
    // runs inside the dialog's own event loop.
    wxTheApp->CallAfter([&] {
        platform::ui::RunUntil(
            [] {
                for (wxWindow* w : wxTopLevelWindows)
                    if (w->IsShownOnScreen() && w->GetLabel().Contains("127.0.0.1")) return true;
                return false;
            },
            10000);
        platform::ui::ProcessPending();
        // The window is looked up again rather than kept from the wait, since pending events have
        // been handled in between.
        for (wxWindow* w : wxTopLevelWindows)
            if (w->GetLabel().Contains("127.0.0.1")) {
                // The reset asks for confirmation, so the answer has to be waiting before the
                // click is sent.
                prompts.PushAnswer(platform::IDOK);
                if (wxWindow* button = w->FindWindow(IDC_BRIDGE_RESET_BRIDGE)) {
                    wxCommandEvent click(wxEVT_BUTTON, IDC_BRIDGE_RESET_BRIDGE);
                    // The event is made by hand and goes straight to the button's handler; setting
                    // the object gives it the same source as a real click.
                    click.SetEventObject(button);
                    button->GetEventHandler()->ProcessEvent(click);
                }
            }
    });
    answer = manager.Connect(kLoopback);
    EXPECT_EQ(answer, platform::IDCANCEL);
    EXPECT_EQ(server.BridgeResets(), 1u);
    EXPECT_EQ(manager.BridgeCount(), 0u);
    EXPECT_EQ(manager.NodeCount(), 0u);
}

TEST_F(BridgeDialogTest, OptionsAreStoredOnOk) {
    CDlgConnectBridgeOpt dialog(options);
    const int result = RunModal(dialog, "connect_bridge_options.png", [&] {
        dialog.CheckItem(IDC_BRIDGE_AUTO_SCAN, 1);
        dialog.CheckItem(IDC_BRIDGE_SHOW_BUS, 0);
        dialog.ClickItem(platform::IDOK);
    });
    EXPECT_EQ(result, platform::IDOK);
    EXPECT_TRUE(dialog.options.autoScan);
    EXPECT_FALSE(dialog.options.showBus);
}

// ---- the communication status window

TEST_F(BridgeDialogTest, CommunicationStatusShowsTheBridgeAndCapturesTheNodeLog) {
    // This manager makes its own bridge to the simulator, apart from the fixture's, so it needs
    // the port and the short timings as well.
    transport::CBridgeCodesys manager(nullptr);
    manager.SetBridgePort(static_cast<uint16_t>(server.Port()));
    manager.SetBridgeTimings(bridge_test::FastTimings());
    bridge_test::AddStandardNodes(server);  // node 5 identifiable
    manager.SelectNode(kLoopback, 2, 0, 5);
    foundation::CCompatChecker checker;
    uint32_t handle = 0, mode = 0, flag = 0, build = 0;
    transport::NodeIdentRecord identity;
    // Node 5 is identified first, so that the window opens on a manager with a current node whose
    // log and bridge the test can watch.
    ASSERT_EQ(manager.IdentifyNode(&checker, &handle, &identity, &mode, &flag, &build), 0)
        << manager.ErrorText();
    transport::CBridgeNode* node = manager.CurrentNodeRecord();
    ASSERT_NE(node, nullptr);

    CCommStatusDlg dialog(manager);
    RunModal(dialog, "", [&] {
        EXPECT_EQ(dialog.GetItemText(IDC_COMM_ADDRESS), "127.0.0.1:" + std::to_string(server.Port()));
        EXPECT_EQ(dialog.GetItemText(IDC_COMM_NODE), "5");
        EXPECT_EQ(dialog.GetItemText(IDC_COMM_BUFFER_SIZE), "1000");
        // A buffer of 50 is raised to 100.
        dialog.SetItemText(IDC_COMM_BUFFER_SIZE, "50");
        dialog.ClickItem(IDC_COMM_LOG_START);
        EXPECT_EQ(dialog.GetItemText(IDC_COMM_BUFFER_SIZE), "100");
        // The button changes its label with the state: the same button that started the capture
        // stops it further down.
        EXPECT_EQ(dialog.GetItemText(IDC_COMM_LOG_START), "Stop");
        EXPECT_TRUE(node->log.Capturing());
        // Read after the capture has begun, so that the increase of one comes from the error noted
        // next and from nothing earlier.
        const uint32_t before = node->log.ErrorCount();
        node->log.NoteError("Reading address 0x6064.0: timeout");
        // The error is written to the node's log directly, past the window, so the window is told
        // to read the log again.
        dialog.Refresh();
        EXPECT_EQ(dialog.GetItemText(IDC_COMM_ERRORS), std::to_string(before + 1));
        EXPECT_NE(dialog.GetItemText(IDC_COMM_LOG_TEXT).find("0x6064"), std::string::npos);
        // A level of 0 starts the bridge's log with level 1.
        dialog.SetItemText(IDC_COMM_LEVEL, "0");
        dialog.ClickItem(IDC_COMM_BRIDGE_START);
        // The level has to travel to the simulator, which handles it in its own time, so the test
        // waits for it instead of checking at once.
        EXPECT_TRUE(platform::ui::RunUntil([&] { return server.LastLogLevel() == 1; }, 10000));
        EXPECT_EQ(node->bridge->LogLevel(), 1);
        platform::ui::ProcessPending();
        EXPECT_TRUE(platform::ui::SaveWindowPicture(dialog.Wx(), AppArtifacts() / "comm_status.png"));
        // The bridge's log and the capture of the node's log have separate buttons and are stopped
        // one after the other.
        dialog.ClickItem(IDC_COMM_BRIDGE_STOP);
        EXPECT_FALSE(node->bridge->LogChannelRunning());
        dialog.ClickItem(IDC_COMM_LOG_START);
        EXPECT_FALSE(node->log.Capturing());
        dialog.ClickItem(platform::IDOK);
    });
}

// ---- the TwinCAT device dialog

class TcaDialogTest : public ads_test::AdsFixture {
  protected:
    // The base class brings up the ADS side first; the prompts are added on top and taken away
    // before it goes down.
    void SetUp() override {
        AdsFixture::SetUp();
        platform::SetPromptService(&prompts);
    }
    void TearDown() override {
        platform::SetPromptService(nullptr);
        AdsFixture::TearDown();
    }
    platform::ScriptedPrompts prompts;
};

// A slave with another vendor number stays in the list, but its row is grey. Rows follow the slave
// addresses here: 1001 is row 0 and the foreign 1005 is row 1.
TEST_F(TcaDialogTest, DevicesAreListedForeignOnesGreyAndOkReturnsTheChoice) {
    server_.AddDriveSlave(1001, "Servo X1", "Hardware 12 v.1.0.0", "Firmware 1234 v.2.3.1");
    server_.AddSlave(1005).vendor = 77;
    auto channel = MakeChannel(0);
    CDlgConnectTca dialog(*channel, ads_test::ServerNetId());
    EXPECT_EQ(dialog.Title(), "EtherCAT controller 5.1.2.3.1.1");
    const int result = RunModal(dialog, "", [&] {
        ASSERT_TRUE(platform::ui::RunUntil([&] { return dialog.ScanEnded(); }, 20000));
        ASSERT_EQ(dialog.Rows(), 2);
        EXPECT_EQ(dialog.Cell(0, 0), "1001");
        EXPECT_EQ(dialog.Cell(0, 2), "operational");
        EXPECT_FALSE(dialog.RowIsGrey(0));
        EXPECT_TRUE(dialog.RowIsGrey(1));
        ASSERT_TRUE(dialog.SelectRow(0));
        platform::ui::ProcessPending();
        EXPECT_FALSE(dialog.GetItemText(IDC_TCA_INFO).empty());
        EXPECT_TRUE(platform::ui::SaveWindowPicture(dialog.Wx(), AppArtifacts() / "connect_tca.png"));
        dialog.ClickItem(platform::IDOK);
    });
    EXPECT_EQ(result, platform::IDOK);
    EXPECT_EQ(dialog.Address(), 1001);
}

// An empty bus is not an error: the information line says so, nothing is asked, and OK without a
// row gives IDCANCEL. A failing read is one: the text for 0x70D appears in the information line
// and in a single prompt.
TEST_F(TcaDialogTest, NoDeviceFailureAndOkWithoutARow) {
    auto channel = MakeChannel(0);
    {
        CDlgConnectTca dialog(*channel, ads_test::ServerNetId());
        const int result = RunModal(dialog, "", [&] {
            ASSERT_TRUE(platform::ui::RunUntil([&] { return dialog.ScanEnded(); }, 20000));
            EXPECT_EQ(dialog.Rows(), 0);
            EXPECT_EQ(dialog.GetItemText(IDC_TCA_INFO), "No devices found");
            dialog.ClickItem(platform::IDOK);
        });
        EXPECT_EQ(result, platform::IDCANCEL);
        EXPECT_EQ(prompts.AskedCount(), 0u);
    }
    // Injected after the first dialog has gone, so that the fault meets the second scan on the
    // same channel.
    server_.InjectFault({drivesim::AdsFault::ErrorCode, 0x70D, 1, ams::kRead});
    CDlgConnectTca dialog(*channel, ads_test::ServerNetId());
    RunModal(dialog, "", [&] {
        ASSERT_TRUE(platform::ui::RunUntil([&] { return dialog.ScanEnded(); }, 20000));
        EXPECT_EQ(dialog.GetItemText(IDC_TCA_INFO), transport::CTwincatAds::GetErrorText(0x70D));
    });
    ASSERT_EQ(prompts.AskedCount(), 1u);
    EXPECT_EQ(prompts.Asked()[0].caption, "Connection error");
    EXPECT_EQ(prompts.Asked()[0].text, transport::CTwincatAds::GetErrorText(0x70D));
}

}  // namespace
