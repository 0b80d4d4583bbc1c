// The program's own start-up wires every hook the drive object calls and every window the frame opens:
// a hook left empty is a step the running program silently skips, whatever the tests that set it by hand
// show. Windows that later issues build are listed as such (their commands stay disabled meanwhile);
// anything else unset fails here.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/DlgDiagHistory.h"
#include "app/MainDlg.h"
#include "app/MainDlgStatus.h"
#include "app/MainFrame.h"
#include "app/ToolWindows.h"
#include "drive/DiagHistoryPoll.h"
#include "drive/Qd.h"
#include "drive/WatchThread.h"
#include "packages/ui/DlgDownloadFirmware.h"
#include "platform/ui/BusyWindow.h"
#include "tests/journeys/Journey.h"

using namespace journey;

namespace {

struct Wire {
    std::string name;
    bool set;
    const char* later;  // null: the program must set it now; else why it may still be empty
};

// Every hook is one std::function: a hook added to the drive object without a row here fails to build.
constexpr size_t kConnectHooks = 14;
static_assert(sizeof(drive::CQd::CConnectHooks) == kConnectHooks * sizeof(std::function<void()>),
              "a hook of CQd::CConnectHooks has no row in this test");
constexpr size_t kWatchSeam = 7;
static_assert(sizeof(drive::CQd::CWatchSeam) == kWatchSeam * sizeof(std::function<void()>),
              "a member of CQd::CWatchSeam has no row in this test");

std::vector<Wire> Wires(drive::CQd& qd) {
    const drive::CQd::CConnectHooks& h = qd.Hooks();
    const drive::CQd::CWatchSeam& w = qd.WatchSeam();
    using app::ToolWindow;
    auto tool = [](ToolWindow window) { return app::FindToolWindow(window) != nullptr; };
    using Dlg = packages::ui::CdlgDownloadFirmware;
    return {
        {"hooks.reconnectPrompt", bool(h.reconnectPrompt), nullptr},
        {"hooks.stopSystemManager", bool(h.stopSystemManager), nullptr},
        {"hooks.readProgramSettings", bool(h.readProgramSettings), nullptr},
        {"hooks.readDeviceSettings", bool(h.readDeviceSettings), nullptr},
        {"hooks.writeDeviceSettings", bool(h.writeDeviceSettings), nullptr},
        {"hooks.updateMenuState", bool(h.updateMenuState), nullptr},
        {"hooks.updateEsiEeprom", bool(h.updateEsiEeprom), nullptr},
        {"hooks.loadMotorDatabase", bool(h.loadMotorDatabase), nullptr},
        {"hooks.programMachineReady", bool(h.programMachineReady), "the bus settings window"},
        {"hooks.showMotorHelp", bool(h.showMotorHelp), nullptr},
        {"hooks.showSystemInfo", bool(h.showSystemInfo), nullptr},
        {"hooks.stopProgramInfoRefresh", bool(h.stopProgramInfoRefresh), nullptr},
        {"hooks.showErrorsReport", bool(h.showErrorsReport), nullptr},
        {"hooks.offWindow", bool(h.offWindow), nullptr},
        {"watch.running", bool(w.running), nullptr},
        {"watch.start", bool(w.start), nullptr},
        {"watch.stop", bool(w.stop), nullptr},
        {"watch.state", bool(w.state), nullptr},
        {"watch.request", bool(w.request), nullptr},
        {"watch.setRequest", bool(w.setRequest), nullptr},
        {"watch.readBasicCells", bool(w.readBasicCells), nullptr},
        {"settings file", !qd.ProgramSettingsPath().empty(), nullptr},
        {"system manager settings", qd.SystemManager().Settings() == &qd.Settings(), nullptr},
        {"firmware download: product details", bool(Dlg::showDetails), nullptr},
        {"firmware download: user firmware", bool(Dlg::showUserFirmware), nullptr},
        {"firmware download: help", bool(Dlg::showHelp), nullptr},
        {"Drive setup", tool(ToolWindow::DriveSetup), nullptr},
        {"Supply setup", tool(ToolWindow::SupplySetup), "the supply unit's setup sheet"},
        {"Xul setup", tool(ToolWindow::XulSetup), nullptr},
        {"Oscilloscope", tool(ToolWindow::Oscilloscope), nullptr},
        {"Tuning", tool(ToolWindow::Tuning), "the oscilloscope sheet's tuning pages"},
        {"Program editor", tool(ToolWindow::ProgramEditor), "the program editor"},
        {"Object dictionary", tool(ToolWindow::ObjectDictionary), nullptr},
        {"Compare parameters", tool(ToolWindow::CompareParameters), nullptr},
        {"User motors", tool(ToolWindow::UserMotors), nullptr},
    };
}

}  // namespace

JOURNEY(Startup, EveryHookAndOpenerIsSet) {
    // Some are set by the windows a connection makes (the main dialog's program refresh).
    ASSERT_TRUE(ConnectOverSerial());
    const std::vector<Wire> wires = OnGui([] {
        app::CMainFrame* frame = app::CMainFrame::Instance();
        return frame != nullptr && frame->Drive() != nullptr ? Wires(*frame->Drive()) : std::vector<Wire>{};
    });
    ASSERT_FALSE(wires.empty()) << "no main frame with a drive object";
    EXPECT_EQ(wires.size(), kConnectHooks + kWatchSeam + 2 + 3 + 9);
    for (const Wire& wire : wires) {
        // A window a later issue builds may be missing still; its row says which.
        if (wire.later != nullptr) continue;
        EXPECT_TRUE(wire.set) << wire.name << " is not set by the program's start-up";
    }
    // The watch took the state of the drive's program as it started: the simulated drive runs one.
    EXPECT_TRUE(OnGui([] {
        const drive::CWatchThread& watch = app::CMainFrame::Instance()->Drive()->Watch();
        return watch.ProgramAccess() && !watch.ProgramStopped() && watch.ProgramBlockSize() > 0;
    }));
}

// The frame's own background polls go quiet with the drive object's around a long operation: the
// diagnosis history the user opened stops polling, and polls again afterwards.
JOURNEY(Startup, TheHistoryPollPausesWithTheDriveObject) {
    ASSERT_TRUE(ConnectOverSerial());
    ASSERT_TRUE(ClickId("", app::IDC_MAIN_HISTORY));
    ASSERT_TRUE(WaitForWindow("Diagnosis History"));
    auto pollState = [] {
        app::CMainFrame* frame = app::CMainFrame::Instance();
        app::CPelmoraDlg* dialog = frame != nullptr ? frame->MainDialog() : nullptr;
        app::CdlgDiagHistory* history = dialog != nullptr ? dialog->Commands().DiagHistory() : nullptr;
        return history != nullptr ? history->PollState() : -1;
    };
    EXPECT_TRUE(WaitFor([&] { return pollState() == drive::CDiagHistoryPollThread::kRun; }, kLong,
                        "the history polling"));
    // What every long drive operation does first and last, on a worker as they do it, the window
    // thread serving events meanwhile.
    const int paused = OnGui([&] {
        int state = -1;
        platform::ui::RunBusy(nullptr, "Please wait...", [&] {
            app::CMainFrame::Instance()->Drive()->PauseBackgroundReads();
            state = pollState();
            app::CMainFrame::Instance()->Drive()->ResumeBackgroundReads();
        });
        return state;
    });
    // Paused, or to pause right after the pass under way.
    EXPECT_TRUE(paused == drive::CDiagHistoryPollThread::kPaused ||
                paused == drive::CDiagHistoryPollThread::kPauseRequested)
        << paused;
    EXPECT_TRUE(WaitFor([&] { return pollState() == drive::CDiagHistoryPollThread::kRun; }, kLong,
                        "the history polling again"));
}

// The program's context menus are loaded into the drive object with every device menu: at the
// first connection, and again when a new connection loads the menus anew.
JOURNEY(Startup, TheContextMenusComeWithEveryDeviceMenu) {
    auto contextMenus = [] {
        return OnGui([] {
            app::CMainFrame* frame = app::CMainFrame::Instance();
            drive::CQd* qd = frame != nullptr ? frame->Drive() : nullptr;
            return qd != nullptr ? std::make_pair(qd->ContextMenus(), qd->ContextMenuLoads())
                                 : std::make_pair(-1, -1);
        });
    };
    ASSERT_TRUE(ConnectOverSerial());
    const auto first = contextMenus();
    EXPECT_EQ(first.first, app::IDR_CONTEXT_MENUS);
    EXPECT_GE(first.second, 1);
    ASSERT_TRUE(Menu({"File", "New connection..."}));
    ASSERT_TRUE(WaitForMessage("Would you like to make a new connection?"));
    ASSERT_TRUE(Answer("OK"));
    ASSERT_TRUE(ConnectOverTcp());
    const auto second = contextMenus();
    EXPECT_EQ(second.first, app::IDR_CONTEXT_MENUS);
    EXPECT_GT(second.second, first.second);
}
