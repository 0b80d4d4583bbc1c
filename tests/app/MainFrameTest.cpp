// The main frame under the display: it opens where the placement says, runs its connect
// sequence into the device menu with the "Main" tab and the message bar, routes its commands,
// refuses a tab change while an edit is pending, and stores its placement on close.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include "AppTestSupport.h"
#include "app/CommStatusDlg.h"
#include "app/HelpTopics.h"
#include "app/MainFrame.h"
#include "app/Startup.h"
#include "app/ToolWindows.h"
#include "controls/SizingControlBar.h"
#include "drive/Qd.h"
#include "engine/Main.h"
#include "foundation/MessageIds.h"
#include "foundation/XmlDocument.h"
#include "platform/Prompt.h"
#include "platform/ui/BusyWindow.h"
#include "platform/ui/Gui.h"
#include "platform/ui/Images.h"
#include "platform/ui/WindowPicture.h"
#include "tests/drive/DriveObjectTestSupport.h"

using namespace app;
using platform::ui::Rect;

namespace {

// Gives each test its own registry store and its own scripted prompts. Frames are locals of the
// test bodies, so they are destroyed before the store and the prompts that they use.
class MainFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetPromptService(&prompts);
        // Goes two folders up from the fixtures folder and then down into app/res:
        // a/tests/fixtures leads to a/app/res. TUNOVA_FIXTURES must not end with a slash, since
        // parent_path would spend one of its two steps on removing it.
        platform::ui::SetResourceFolder(std::filesystem::path(TUNOVA_FIXTURES).parent_path().parent_path() /
                                        "app" / "res");
        Program().resetGui = false;
    }
    void TearDown() override {
        // The prompt service is a global pointer to a member of this fixture, so it has to be
        // withdrawn before the fixture is destroyed.
        platform::SetPromptService(nullptr);
        // These program globals are inputs to the next frame. Clearing them keeps one test's
        // connection string or peer file from steering the next test.
        Program().goOnline.clear();
        Program().qzPath.clear();
    }

    // Creates the frame and lets its connect sequence run.
    std::unique_ptr<CMainFrame> Open() {
        // The default size of 996 by 501 that the tests expect goes with this 1280 by 1024
        // rectangle, so change them together.
        auto frame = std::make_unique<CMainFrame>(*store.registry, Rect::FromXYWH(0, 0, 1280, 1024));
        EXPECT_TRUE(frame->CreateFrame());
        // CreateFrame returns before the connect sequence has finished. The menu bar appears only
        // when that sequence has run from the event loop, so its presence is the sign to wait for.
        platform::ui::RunUntil(
            [&] {
                return frame->GetFrame()->GetMenuBar() != nullptr && frame->GetFrame()->IsShownOnScreen();
            },
            5000);
        platform::ui::ProcessPending();
        return frame;
    }
    void Close(CMainFrame& frame) {
        // The window goes away later, from the event loop, hence the wait on IsAlive. Only the
        // window is gone afterwards: the CMainFrame object still belongs to the caller and can be
        // queried after this call.
        frame.GetFrame()->Close();
        platform::ui::RunUntil([&] { return !frame.IsAlive(); }, 5000);
        platform::ui::ProcessPending();
    }

    // Without a drive the menu rules leave only a few commands on: tests of the routing let every
    // command through.
    static void AllowEveryCommand(CMainFrame& frame) {
        // An empty map enables the commands because an id the map does not name counts as enabled.
        // The refresh has to follow, since the menus do not watch the map. Commands that lack a
        // registered opener stay disabled even so.
        frame.Drive()->Host().CommandStates()->clear();
        frame.Drive()->Host().RefreshMenuState();
    }

    TempRegistry store{"frame"};
    platform::ScriptedPrompts prompts;
};

TEST_F(MainFrameTest, OpensWithDeviceMenuMainTabAndMessageBarThenStoresItsPlacement) {
    auto frame = Open();
    wxFrame* wx = frame->GetFrame();
    // The registry store is new and holds no placement, so the frame falls back to its default
    // size.
    EXPECT_TRUE(frame->Placement().defaultSizeUsed);
    EXPECT_EQ(wx->GetSize(), wxSize(996, 501));
    EXPECT_EQ(wx->GetTitle(), "Tunova - NO DRIVE CONNECTED")
        << "the drive object's title after a connect without a drive";
    ASSERT_NE(wx->GetMenuBar(), nullptr);
    EXPECT_EQ(wx->GetMenuBar()->GetMenuLabelText(0), "File");
    EXPECT_EQ(wx->GetMenuBar()->FindMenu("Program"), wxNOT_FOUND) << "not a programmable drive";
    EXPECT_NE(wx->GetMenuBar()->FindMenu("Help"), wxNOT_FOUND);
    ASSERT_NE(wx->GetToolBar(), nullptr);
    EXPECT_TRUE(frame->IsCommandEnabled(ID_NEW_CONNECTION));
    ASSERT_NE(frame->View()->Tabs(), nullptr);
    EXPECT_EQ(frame->View()->Tabs()->GetItemCount(), 1);
    EXPECT_EQ(frame->View()->Tabs()->GetItemText(0), "Main");
    ASSERT_NE(frame->MessageBar(), nullptr);
    EXPECT_TRUE(frame->MessageBar()->IsShown());
    EXPECT_EQ(frame->MessageBar()->GetId(), IDC_MESSAGE_BAR);
    EXPECT_TRUE(platform::ui::SaveWindowPicture(wx, AppArtifacts() / "main_frame.png"));

    // The editor's caret in the line and column pane.
    EXPECT_EQ(frame->LineColumnText(), "");
    frame->SetCaretPosition(12, 7);
    EXPECT_EQ(frame->GetStatusText(3), " Ln 12, Col 7");
    // A line of -1 means there is no caret to show, and the pane goes blank.
    frame->SetCaretPosition(-1, 0);
    EXPECT_EQ(frame->GetStatusText(3), "");

    // View output hides the bar and checks its item off. The bar is the frame's own: the program
    // editor's rule for the same command id does not hold it back.
    EXPECT_TRUE(frame->IsCommandEnabled(ID_VIEW_OUTPUT)) << "no drive open";
    EXPECT_TRUE(frame->Command(ID_VIEW_OUTPUT));
    EXPECT_FALSE(frame->outputBarVisible);
    EXPECT_FALSE(frame->IsCommandChecked(ID_VIEW_OUTPUT));
    EXPECT_FALSE(frame->MessageBar()->IsShown());

    // Gives the frame a size different from the default 996 by 501, so that the values read back
    // later can only come from this change. Pending events are handled before the close stores the
    // placement.
    wx->SetSize(50, 70, 900, 650);
    platform::ui::ProcessPending();
    Close(*frame);
    // Reads the same registry key the frame writes on close. The fallback of 0 matches none of the
    // expected sizes, so a width or height that was not stored is noticed.
    controls::RegistryBarProfile profile(*store.registry, "SOFTWARE\\Varno\\Tunova");
    EXPECT_EQ(profile.GetInt("Aspect", "Width", 0), 900);
    EXPECT_EQ(profile.GetInt("Aspect", "Height", 0), 650);
    EXPECT_EQ(profile.GetInt("Aspect", "ShowCmd", 0), kShowNormal);

    // The next frame opens where this one closed.
    auto again = Open();
    EXPECT_FALSE(again->Placement().defaultSizeUsed);
    EXPECT_EQ(again->GetFrame()->GetSize(), wxSize(900, 650));
    Close(*again);
}

TEST_F(MainFrameTest, CommandsReachTheMainViewOrAskFirst) {
    auto frame = Open();
    AllowEveryCommand(*frame);
    // Collects the message and its wParam in order of arrival, so both the routing and the
    // sequence can be compared at once.
    std::vector<std::pair<unsigned, uintptr_t>> seen;
    for (unsigned message : {foundation::kMainDlgResetMessage, foundation::kMainDlgOptionsMessage}) {
        // The message is captured by value because the loop variable is gone by the time the
        // handler runs.
        frame->MainView().OnMessageId(message, [&seen, message](uintptr_t w, intptr_t) -> intptr_t {
            seen.emplace_back(message, w);
            return 1;
        });
    }
    EXPECT_TRUE(frame->Command(ID_SOFT_RESET));
    EXPECT_TRUE(frame->Command(ID_OPTIONS));
    // The commands only post their messages. Nothing reaches the handlers until events are
    // processed, so the test waits until both have arrived.
    platform::ui::RunUntil([&] { return seen.size() == 2; }, 5000);
    // The reset carries its own command id as wParam, which lets one message serve several kinds
    // of reset. Options needs no parameter and sends 0.
    EXPECT_EQ(seen,
              (std::vector<std::pair<unsigned, uintptr_t>>{{foundation::kMainDlgResetMessage, ID_SOFT_RESET},
                                                           {foundation::kMainDlgOptionsMessage, 0}}));

    // New connection asks; Cancel keeps everything as it is.
    prompts.PushAnswer(platform::IDCANCEL);
    EXPECT_TRUE(frame->Command(ID_NEW_CONNECTION));
    // An ASSERT, because the next line reads Asked()[0].
    ASSERT_EQ(prompts.Asked().size(), 1u);
    EXPECT_EQ(prompts.Asked()[0].text,
              "Would you like to make a new connection?\r\nThe actual configuration will be lost.");
    EXPECT_EQ(frame->View()->Tabs()->GetItemCount(), 1);
    // OK runs the sequence again: the main tab comes back.
    prompts.PushAnswer(platform::IDOK);
    EXPECT_TRUE(frame->Command(ID_NEW_CONNECTION));
    platform::ui::RunUntil([&] { return frame->MainView().IsAlive(); }, 5000);
    EXPECT_EQ(frame->View()->Tabs()->GetItemCount(), 1);
    Close(*frame);
}

TEST_F(MainFrameTest, CommStatusOpensOnlyForADriveBehindTheBridgeAndGoesWithTheFrame) {
    auto frame = Open();
    AllowEveryCommand(*frame);
    // No bridge channel: nothing opens.
    EXPECT_TRUE(frame->Command(ID_COMM_STATUS));
    platform::ui::ProcessPending();
    EXPECT_EQ(frame->CommStatusWindow(), nullptr);

    drive::CQdsWnd& connection = frame->Drive()->ConnectionWindow();
    // The connect without a drive may have left no engine. One is needed to hold the bridge
    // channel, and CreateEngine reports success with 0.
    if (connection.Engine() == nullptr) {
        ASSERT_EQ(connection.CreateEngine(), 0);
    }
    engine::CMain& engine = *connection.Engine();
    engine::CChannelInfo info;
    // The channels are created first, then the bridge channel is added, and the index AddChannel
    // returns is made the current one. The command opens its window once the current channel is of
    // the bridge type.
    engine.CreateChannels(info);
    const int channel = engine.AddChannel("Bridge", engine::channel_type::kBridge, "");
    ASSERT_GE(channel, 0);
    engine.SetCurrentChannel(channel);
    EXPECT_TRUE(frame->Command(ID_COMM_STATUS));
    platform::ui::ProcessPending();
    ASSERT_NE(frame->CommStatusWindow(), nullptr);
    EXPECT_TRUE(frame->CommStatusWindow()->Wx()->IsShown());
    // Asked again, the same window comes forward.
    CCommStatusDlg* first = frame->CommStatusWindow();
    EXPECT_TRUE(frame->Command(ID_COMM_STATUS));
    EXPECT_EQ(frame->CommStatusWindow(), first);
    // It reads the engine's bridge manager: the frame's close takes it away before the engine.
    Close(*frame);
    EXPECT_EQ(frame->CommStatusWindow(), nullptr);
}

TEST_F(MainFrameTest, PendingEditRefusesAnotherPage) {
    auto frame = Open();
    CMyTabCtrl* tabs = frame->View()->Tabs();
    // The panel is a child of the tab control, and wxWidgets deletes children with their parent,
    // so the test must not delete it.
    auto* second = new wxPanel(tabs);
    // Replaces the single Main tab with two pages, so there is another page to change to. The
    // first page is the selected one.
    tabs->Setup(frame.get(), {{"Main", frame->MainView().Wx()}, {"Program", second}});
    ASSERT_EQ(tabs->GetCurSel(), 0);
    // The value 3 stands for an edit in progress, and the -1 set further down for none. The tab
    // control was given the frame in Setup, and the frame's state decides whether the page may
    // change.
    frame->pending = 3;
    // Clicks 4 units inside the corner of the second tab, wherever the label widths have placed
    // it.
    tabs->ClickAt({tabs->GetItemRect(1).left + 4, tabs->GetItemRect(1).top + 4});
    EXPECT_EQ(tabs->GetCurSel(), 0);
    ASSERT_EQ(prompts.Asked().size(), 1u);
    EXPECT_EQ(prompts.Asked()[0].text, "Please write or cancel data before of change page.");
    EXPECT_EQ(prompts.Asked()[0].caption, "Changed data");
    // With nothing pending the same click goes through, which shows that the refusal came from the
    // edit and not from the position of the click.
    frame->pending = -1;
    tabs->ClickAt({tabs->GetItemRect(1).left + 4, tabs->GetItemRect(1).top + 4});
    EXPECT_EQ(tabs->GetCurSel(), 1);
    // Changing the tab must swap the pages too: the new one is shown and the old one hidden.
    EXPECT_TRUE(second->IsShown());
    EXPECT_FALSE(frame->MainView().Wx()->IsShown());
    Close(*frame);
}

TEST_F(MainFrameTest, CloseRequestPostedFromAnotherThreadClosesTheFrame) {
    auto frame = Open();
    const platform::WindowHandle handle = frame->Handle();
    // The thread gets a copy of the handle and does nothing but post, so no window code runs
    // outside the window thread. It is joined first, so the message is already posted when the
    // wait below starts.
    std::thread([handle] { platform::PostMessage(handle, platform::ui::WM_CLOSE, 0, 0); }).join();
    platform::ui::RunUntil([&] { return !frame->IsAlive(); }, 5000);
    EXPECT_FALSE(frame->IsAlive());
    // Closing by a posted message also stores the placement, just as closing the frame directly
    // does.
    EXPECT_TRUE(store.registry->KeyExists(platform::Scope::User, "SOFTWARE\\Varno\\Tunova\\Aspect"));
}

TEST_F(MainFrameTest, ResetGuiIgnoresTheStoredPlacement) {
    // Writes a complete placement of 700 by 400 straight into the frame's key before any frame
    // exists. Without the reset flag the frame would have a stored placement to open with.
    controls::RegistryBarProfile profile(*store.registry, "SOFTWARE\\Varno\\Tunova");
    for (const char* entry : {"X", "Y"}) profile.WriteInt("Aspect", entry, 300);
    profile.WriteInt("Aspect", "Width", 700);
    profile.WriteInt("Aspect", "Height", 400);
    // Has to be set before Open, because the placement is chosen while the frame is being created.
    Program().resetGui = true;
    auto frame = Open();
    EXPECT_TRUE(frame->Placement().defaultSizeUsed);
    EXPECT_EQ(frame->GetFrame()->GetSize(), wxSize(996, 501));
    Program().resetGui = false;
    Close(*frame);
}

TEST_F(MainFrameTest, OwnsTheDriveObjectAndIsItsHost) {
    // Set before the frame is created, as the frame hands the string on during its start. Both the
    // program's copy and the pending copy in the connection must be empty afterwards, so it cannot
    // be used twice.
    Program().goOnline = "com9:rate 9600";
    auto frame = Open();
    drive::CQd* qd = frame->Drive();
    ASSERT_NE(qd, nullptr);
    EXPECT_EQ(qd->OwnerWindow(), frame->Handle());
    drive::CQdHost& host = qd->Host();
    // The drive object calls back into the frame itself, not a helper object. The cast selects the
    // CQdHost base of the frame, whose address may differ from that of the frame.
    EXPECT_EQ(&host, static_cast<drive::CQdHost*>(frame.get()));
    EXPECT_TRUE(Program().goOnline.empty()) << "the go-online string went to the drive object";
    EXPECT_TRUE(qd->ConnectionWindow().PendingConnectionString().empty()) << "and the connection used it";
    EXPECT_EQ(host.FirstMessageNumber(), 0x70u);
    EXPECT_EQ(host.SecondMessageNumber(), 0x71u);
    // Compares pointers: host and frame share one map, so a state changed through the host is the
    // state the frame reads.
    EXPECT_EQ(host.CommandStates(), frame->CommandStates());
    EXPECT_EQ(host.ShownPage(), drive::CFramePage::MainDialog);
    EXPECT_EQ(host.PageWindow(drive::CFramePage::MainDialog), frame->MainView().Handle());
    // A page that has no window is reported with handle 0.
    EXPECT_EQ(host.PageWindow(drive::CFramePage::Oscilloscope), 0u);
    EXPECT_FALSE(host.ScopeSheetOpen());
    host.SetFrameTitle("Tunova - drive 1");
    EXPECT_EQ(frame->GetFrame()->GetTitle(), "Tunova - drive 1");
    host.SetStatusText(0, "Ready");
    EXPECT_EQ(frame->GetStatusText(0), "Ready");
    // Not connected: the gesture has no engine to ask.
    EXPECT_FALSE(qd->IsConnected());
    EXPECT_EQ(frame->ConnectionEngine(), nullptr);
    // Nothing opens while the program has no oscilloscope window.
    EXPECT_FALSE(frame->OpenOscilloscope(true, 0, false));
    // No tuning window is registered here. The command still counts as handled, and the frame
    // carries on.
    EXPECT_TRUE(frame->Command(ID_TUNING));
    EXPECT_TRUE(frame->IsAlive());
    Close(*frame);
}

TEST_F(MainFrameTest, CommandStateMapDisablesMenusToolsAndTheCommands) {
    auto frame = Open();
    int options = 0;
    frame->MainView().OnMessageId(foundation::kMainDlgOptionsMessage, [&](uintptr_t, intptr_t) -> intptr_t {
        ++options;
        return 0;
    });
    // A reference to the live map, not a copy. Edits take effect on menus and tools only after a
    // refresh.
    std::map<uint32_t, uint32_t>& states = *frame->Drive()->Host().CommandStates();
    states[ID_OPTIONS] = kCommandDisabled;
    states[ID_NEW_CONNECTION] = kCommandDisabled;
    // A state of 0 would leave the item enabled but without a mark. The item is still expected to
    // be checked, because its mark follows the visible message bar and not the map.
    states[ID_VIEW_OUTPUT] = 0;
    states.erase(ID_SOFT_RESET);
    frame->Drive()->Host().RefreshMenuState();
    EXPECT_FALSE(frame->IsCommandEnabled(ID_OPTIONS));
    EXPECT_FALSE(frame->IsCommandEnabled(ID_NEW_CONNECTION));
    // The toolbar knows its tools by wx ids, so the command id is translated by WxIdOf first.
    EXPECT_FALSE(frame->GetFrame()->GetToolBar()->GetToolEnabled(frame->WxIdOf(ID_NEW_CONNECTION)))
        << "the tool follows the map too";
    EXPECT_TRUE(frame->IsCommandEnabled(ID_SOFT_RESET)) << "a command the map does not name is enabled";
    EXPECT_TRUE(frame->IsCommandChecked(ID_VIEW_OUTPUT)) << "the output item's mark is the frame's";
    frame->Command(ID_OPTIONS);
    frame->Command(ID_NEW_CONNECTION);
    // Delivers anything the two disabled commands might have posted. Without this step the count
    // of 0 would prove nothing, as a posted message would still be waiting.
    platform::ui::ProcessPending();
    EXPECT_EQ(options, 0);
    EXPECT_EQ(prompts.AskedCount(), 0u) << "a disabled new connection asks nothing";

    states.erase(ID_OPTIONS);
    // The frame's own refresh does the same job here as the RefreshMenuState call on the host
    // above.
    frame->UpdateMenuState();
    EXPECT_TRUE(frame->IsCommandEnabled(ID_OPTIONS));
    frame->Command(ID_OPTIONS);
    platform::ui::RunUntil([&] { return options == 1; }, 5000);
    EXPECT_EQ(options, 1);
    Close(*frame);
}

// A command whose window another folder builds stays disabled, and does nothing, until the start-up
// registers its opener; then it opens that window and no other (a bridge drive's setup commands once
// opened the communication status).
TEST_F(MainFrameTest, WindowCommandsWaitForTheirOpener) {
    auto frame = Open();
    AllowEveryCommand(*frame);
    frame->UpdateMenuState();
    for (int id : {ID_DRIVE_SETUP, ID_OSCILLOSCOPE, ID_TUNING, ID_OBJECT_DICTIONARY, ID_COMPARE_PARAMETERS,
                   ID_USER_MOTORS_MANAGE}) {
        // The state map has just been emptied, so what keeps these commands disabled is the lack
        // of an opener. They are executed anyway to show that they do nothing.
        EXPECT_FALSE(frame->IsCommandEnabled(id)) << id;
        frame->Command(id);
    }
    EXPECT_TRUE(frame->IsCommandEnabled(ID_VIEW_OUTPUT));
    platform::ui::ProcessPending();
    EXPECT_EQ(frame->CommStatusWindow(), nullptr);

    std::vector<int> opened;
    // An opener receives the id of the command that called it, so the recorded ids show which
    // window was asked for and in which order.
    RegisterToolWindow(ToolWindow::DriveSetup, [&](int id) { opened.push_back(id); });
    RegisterToolWindow(ToolWindow::Oscilloscope, [&](int id) { opened.push_back(id); });
    frame->UpdateMenuState();
    EXPECT_TRUE(frame->IsCommandEnabled(ID_DRIVE_SETUP));
    EXPECT_TRUE(frame->IsCommandEnabled(ID_OSCILLOSCOPE));
    // One opener can switch on several commands: registering the oscilloscope also enables the
    // reset of its position.
    EXPECT_TRUE(frame->IsCommandEnabled(ID_RESET_OSC_POSITION));
    // The tuning pages are a window of their own: without them Tuning stays disabled.
    EXPECT_FALSE(frame->IsCommandEnabled(ID_TUNING));
    EXPECT_FALSE(frame->IsCommandEnabled(ID_OBJECT_DICTIONARY));
    frame->Command(ID_DRIVE_SETUP);
    frame->Command(ID_OSCILLOSCOPE);
    // Still disabled at this point, so its id must be missing from the list compared below.
    frame->Command(ID_TUNING);
    EXPECT_EQ(opened, (std::vector<int>{ID_DRIVE_SETUP, ID_OSCILLOSCOPE}));
    RegisterToolWindow(ToolWindow::Tuning, [&](int id) { opened.push_back(id); });
    frame->UpdateMenuState();
    EXPECT_TRUE(frame->IsCommandEnabled(ID_TUNING));
    frame->Command(ID_TUNING);
    EXPECT_EQ(opened.back(), ID_TUNING);
    // Registrations belong to the program and outlive the frame. These openers refer to the local
    // vector, so they must be removed before the test returns.
    RegisterToolWindow(ToolWindow::DriveSetup, nullptr);
    RegisterToolWindow(ToolWindow::Oscilloscope, nullptr);
    RegisterToolWindow(ToolWindow::Tuning, nullptr);
    Close(*frame);
}

// The frame knows the drive setup sheet only through what its opener registered: whether it is
// open or shown, and how it closes with the other tool windows.
TEST_F(MainFrameTest, TheDriveSetupSheetIsKnownThroughItsOpener) {
    auto frame = Open();
    AllowEveryCommand(*frame);
    bool open = false, shown = false;
    int closed = 0, helped = 0;
    EXPECT_FALSE(frame->IsDriveSetupVisible());
    EXPECT_FALSE(frame->IsToolWindowOpen());
    // After the opener come four callbacks, in this order: is it open, is it shown, close it, show
    // its help. The first two only read the local flags, so the test plays the part of the sheet.
    RegisterToolWindow(ToolWindow::DriveSetup, [&](int) { open = shown = true; },
                       {[&] { return open; }, [&] { return shown; },
                        [&] {
                            ++closed;
                            open = shown = false;
                        },
                        [&] { ++helped; }});
    frame->Command(ID_DRIVE_SETUP);
    EXPECT_TRUE(frame->IsDriveSetupVisible());
    EXPECT_TRUE(frame->IsToolWindowOpen());
    EXPECT_TRUE(frame->IsDriveSetupOrToolWindowOpen());
    // The result tells whether a help callback was there to run, and the counter below confirms
    // that it ran once.
    EXPECT_TRUE(ToolWindowHelp(ToolWindow::DriveSetup));
    EXPECT_EQ(helped, 1);
    // The close callback must reset the open flag itself, as this one does. The frame keeps no
    // flag of its own, and the second close further down is skipped because the first callback
    // then reports not open.
    frame->CloseToolWindows();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(frame->IsToolWindowOpen());
    // Closed already: closing again does nothing.
    frame->CloseToolWindows();
    EXPECT_EQ(closed, 1);
    // Removes the callbacks that refer to this test's local flags before those go out of scope.
    RegisterToolWindow(ToolWindow::DriveSetup, nullptr);
    EXPECT_FALSE(frame->IsDriveSetupVisible());
    Close(*frame);
}

// Xul -> Xul setup... opens the regulator window through its opener; a change of the user's level
// reaches it only while it is open.
TEST_F(MainFrameTest, TheRegulatorWindowHearsAccessChangesWhileOpen) {
    auto frame = Open();
    AllowEveryCommand(*frame);
    bool open = false;
    int opened = 0, told = 0;
    // Open and shown are answered from one flag here, and the help callback is left empty.
    RegisterToolWindow(ToolWindow::XulSetup,
                       [&](int) {
                           ++opened;
                           open = true;
                       },
                       {[&] { return open; }, [&] { return open; }, [&] { open = false; }, {}});
    // The listener is registered apart from the opener, so it exists before the window opens. It
    // must also be removed separately at the end of the test.
    SetToolWindowAccessListener(ToolWindow::XulSetup, [&] { ++told; });
    // The window is not open yet, so the change is not passed on and the count stays 0.
    ToolWindowsAccessChanged();
    EXPECT_EQ(told, 0);
    frame->Command(ID_XUL_SETUP);
    EXPECT_EQ(opened, 1);
    ToolWindowsAccessChanged();
    EXPECT_EQ(told, 1);
    // Closing runs the close callback, which clears the flag. The access change after it is not
    // delivered, and the count stays at 1.
    frame->CloseToolWindows();
    ToolWindowsAccessChanged();
    EXPECT_EQ(told, 1);
    RegisterToolWindow(ToolWindow::XulSetup, nullptr);
    SetToolWindowAccessListener(ToolWindow::XulSetup, {});
    Close(*frame);
}

TEST_F(MainFrameTest, MainPageFactoryGivesTheMainTabAfterEveryConnection) {
    int made = 0;
    // The test owns the page objects, and they are declared before the frame so that they outlive
    // it. An object also survives the loss of its wx window, which is why pages[0] can still be
    // asked whether it is alive later on.
    std::vector<std::unique_ptr<platform::ui::Window>> pages;
    std::vector<unsigned> seen;
    // Built by hand instead of through Open, because the factory has to be set before CreateFrame
    // starts the connect sequence.
    auto frame = std::make_unique<CMainFrame>(*store.registry, Rect::FromXYWH(0, 0, 1280, 1024));
    frame->SetMainPageFactory([&](wxWindow* parent) -> wxWindow* {
        ++made;
        auto page = std::make_unique<platform::ui::Window>();
        page->Attach(new wxPanel(parent, wxID_ANY));
        page->OnMessageId(foundation::kMainDlgOptionsMessage, [&seen](uintptr_t, intptr_t) -> intptr_t {
            seen.push_back(foundation::kMainDlgOptionsMessage);
            return 0;
        });
        pages.push_back(std::move(page));
        // The unique_ptr has been moved into the vector by now, so the window is reached through
        // the vector and not through page.
        return pages.back()->Wx();
    });
    ASSERT_TRUE(frame->CreateFrame());
    // Waits for the menu bar as well as the page, since both come out of the connect sequence.
    platform::ui::RunUntil([&] { return made == 1 && frame->GetFrame()->GetMenuBar() != nullptr; }, 5000);
    ASSERT_EQ(made, 1);
    AllowEveryCommand(*frame);
    EXPECT_EQ(frame->MainPage(), pages[0]->Wx());
    EXPECT_EQ(frame->View()->Tabs()->Page(0), pages[0]->Wx());
    EXPECT_FALSE(frame->MainView().IsAlive()) << "no empty view beside the main page";
    // The host reports the factory's page as the main dialog, so messages meant for the main
    // dialog end up there. The options command below proves it.
    EXPECT_EQ(frame->Drive()->Host().PageWindow(drive::CFramePage::MainDialog), pages[0]->Handle());
    frame->Command(ID_OPTIONS);
    platform::ui::RunUntil([&] { return seen.size() == 1; }, 5000);
    EXPECT_EQ(seen.size(), 1u);

    // A new connection closes the page with the tool windows and makes a new one.
    prompts.PushAnswer(platform::IDOK);
    frame->Command(ID_NEW_CONNECTION);
    platform::ui::RunUntil([&] { return made == 2; }, 5000);
    EXPECT_EQ(made, 2);
    EXPECT_FALSE(pages[0]->IsAlive());
    // The frame must have moved on to the second page and not kept a pointer to the closed one.
    EXPECT_EQ(frame->MainPage(), pages[1]->Wx());
    Close(*frame);
}

TEST_F(MainFrameTest, ANewConnectionWaitsForTheCallThatHoldsTheWindow) {
    int made = 0;
    // Declared before the frame, so the page objects outlive it.
    std::vector<std::unique_ptr<platform::ui::Window>> pages;
    auto frame = std::make_unique<CMainFrame>(*store.registry, Rect::FromXYWH(0, 0, 1280, 1024));
    frame->SetMainPageFactory([&](wxWindow* parent) -> wxWindow* {
        ++made;
        auto page = std::make_unique<platform::ui::Window>();
        page->Attach(new wxPanel(parent, wxID_ANY));
        pages.push_back(std::move(page));
        return pages.back()->Wx();
    });
    ASSERT_TRUE(frame->CreateFrame());
    platform::ui::RunUntil([&] { return made == 1 && frame->GetFrame()->GetMenuBar() != nullptr; }, 5000);
    ASSERT_EQ(made, 1);

    // The new connection's sequence comes while a drive call holds the window: the window
    // thread serves its events meanwhile, but the pages are made again only after the call.
    AllowEveryCommand(*frame);
    prompts.PushAnswer(platform::IDOK);
    // Returns with the new sequence still waiting in the event queue, so made is still 1 when the
    // busy call starts.
    frame->Command(ID_NEW_CONNECTION);
    // Starts at -1, a value the counter never has, so a call that did not run cannot pass for a
    // correct result.
    int madeInTheCall = -1;
    platform::ui::RunBusy(frame->GetFrame(), "Working...", [&] {
        // Holds the window for 400 milliseconds, which gives the waiting sequence plenty of time
        // to run too early. The counter is read at the end of the call and must still be 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        madeInTheCall = made;
    });
    EXPECT_EQ(madeInTheCall, 1);
    // Once the call has let go of the window, the sequence runs and the counter goes from 1 to 2.
    platform::ui::RunUntil([&] { return made == 2; }, 5000);
    EXPECT_EQ(made, 2);
    Close(*frame);
}

TEST_F(MainFrameTest, MessageBarLayoutIsStoredAndReset) {
    auto frame = Open();
    // The defaults of a registry without a stored layout: side 59422, width 560 and height 150.
    EXPECT_EQ(frame->BarLayout().side, 59422u);
    EXPECT_EQ(frame->BarLayout().width, 560);
    EXPECT_EQ(frame->BarLayout().height, 150);
    // Takes over the bar as it stands on screen, so the stored height becomes the real one and may
    // differ from the default 150.
    frame->Drive()->Host().StoreMessageBarPlacement();
    EXPECT_EQ(frame->BarLayout().side, 59422u);
    EXPECT_EQ(frame->BarLayout().height, frame->MessageBar()->GetSize().y);
    // Reset output bar puts the defaults back and docks the bar at the bottom, shown.
    EXPECT_TRUE(frame->Command(ID_RESET_OUTPUT_BAR));
    EXPECT_EQ(frame->BarLayout().height, 150);
    EXPECT_EQ(frame->MessageBar()->DockBarId(), controls::CSizingControlBar::kDockBottom);
    EXPECT_TRUE(frame->MessageBar()->IsShown());
    Close(*frame);
}

TEST_F(MainFrameTest, LockKeysShowInTheStatusBar) {
    auto frame = Open();
    bool caps = false;
    // Replaces the real keyboard with fixed answers: Num is on, Scroll is off, and Caps follows
    // the local flag, which the lambda reads anew on each call.
    frame->SetLockKeyReader(
        [&caps](LockKey key) { return key == LockKey::Num || (key == LockKey::Caps && caps); });
    // No events are run since the reader was set, so the panes must be right as soon as
    // SetLockKeyReader returns. Panes 4, 5 and 6 belong to Caps, Num and Scroll.
    EXPECT_EQ(frame->GetStatusText(4), "");
    EXPECT_EQ(frame->GetStatusText(5), "NUM");
    EXPECT_EQ(frame->GetStatusText(6), "");
    // Nothing tells the frame about this change. It has to notice by reading the keys again while
    // events are processed.
    caps = true;
    platform::ui::RunUntil([&] { return frame->GetStatusText(4) == "CAP"; }, 5000);
    EXPECT_EQ(frame->GetStatusText(4), "CAP") << "the panes follow the keys";
    Close(*frame);
}

TEST_F(MainFrameTest, HelpKeyOpensTheContextHelp) {
    std::vector<std::string> opened;
    // Catches the address instead of opening a browser, and returns true to report success.
    SetHelpOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    auto frame = Open();
    EXPECT_TRUE(frame->Command(ID_HELP));
    // A prompt ends the wait as well, so a help page that cannot be opened fails at once instead
    // of using up the whole time limit.
    platform::ui::RunUntil([&] { return !opened.empty() || prompts.AskedCount() != 0; }, 5000);
    ASSERT_EQ(opened.size(), 1u) << "the key goes on as the context help command";
    EXPECT_NE(opened[0].find("ID_SECT_Mappa.html"), std::string::npos) << opened[0];
    Close(*frame);
}

TEST_F(MainFrameTest, PeerFileWithoutStartupInformationEndsTheProgram) {
    // Only the name is set and the file is never written, so there is no startup information to
    // read.
    Program().qzPath = (store.dir / "plant.xml").string();
    // Open is not used, because it waits for a menu bar and this frame closes itself instead.
    auto frame = std::make_unique<CMainFrame>(*store.registry, Rect::FromXYWH(0, 0, 1280, 1024));
    ASSERT_TRUE(frame->CreateFrame());
    EXPECT_TRUE(Program().qzPath.empty()) << "the drive side took the peer file";
    EXPECT_TRUE(frame->DriveLink()->IsFileMode());
    // The test does not close the frame. The failed start must do that on its own.
    platform::ui::RunUntil([&] { return !frame->IsAlive(); }, 5000);
    EXPECT_FALSE(frame->IsAlive());
    ASSERT_GE(prompts.AskedCount(), 1u);
    EXPECT_EQ(prompts.Asked()[0].text, "Load configuration string failed");
    EXPECT_EQ(prompts.Asked()[0].caption, "Tunova integrated: ");
    EXPECT_EQ(prompts.AskedCount(), 1u) << "nothing to save on the way out";
    EXPECT_FALSE(std::filesystem::exists(store.dir / "plant.Qz.xml"));
}

TEST_F(MainFrameTest, PeerFileStartsIntegratedAndAsksToSaveOnClose) {
    // The peer file carries XML inside XML: entry 17 holds the startup document as CDATA text and
    // entry 21 the configuration. The temporary stream is closed at the end of this statement, so
    // the file is complete before the frame reads it.
    std::ofstream(store.dir / "plant.xml")
        << "<DEFINITIONS><D code=\"17\"><![CDATA[<STARTUP><NODE_INFO HardwareCode=\"5\" ProductCode=\"7\" "
           "ProducVersion=\"100\" Title=\"Plant 1\"/><PARAM_FILE Filename=\"drive.par\" Create=\"1\"/>"
           "<DEFINITIONS/></STARTUP>]]></D><D code=\"21\"><![CDATA[<CONFIG/>]]></D></DEFINITIONS>";
    Program().qzPath = (store.dir / "plant.xml").string();
    auto frame = Open();
    EXPECT_TRUE(frame->DriveLink()->IsIntegrated());
    // The integrated start itself says nothing; the offline connect with the peer's product tells
    // that the program has no configuration file for it.
    ASSERT_EQ(prompts.AskedCount(), 1u);
    EXPECT_EQ(prompts.Asked()[0].caption, "Configuration file not found");
    // The text is built from the peer's startup data: ProductCode 7 and ProducVersion 100 give '7
    // v. 100'.
    EXPECT_NE(prompts.Asked()[0].text.find("'7 v. 100'"), std::string::npos) << prompts.Asked()[0].text;
    // Drops the message from the start, so the count after the close covers the close alone.
    prompts.Clear();
    EXPECT_NE(frame->View()->Tabs(), nullptr);
    // Closing asks about the new parameters file; No keeps the peer's files as they are.
    prompts.PushAnswer(platform::IDNO);
    Close(*frame);
    ASSERT_EQ(prompts.AskedCount(), 1u);
    EXPECT_EQ(prompts.Asked()[0].text, "Do you want to save the modified configuration?");
    EXPECT_EQ(prompts.Asked()[0].caption, "Tunova: Tunova");
    EXPECT_FALSE(std::filesystem::exists(store.dir / "plant.Qz.xml"));
}

// The peer tool names the simulated drive: the program starts offline from its product with the
// programmable drive's menus, returns offline on "New connection", and on close deletes the
// temporary parameters file and writes the peer's parameters file.
TEST_F(MainFrameTest, PeerFileOfAKnownDriveConnectsOfflineAndSavesTheParametersFileOnClose) {
    drivetest::DriveTree tree;
    // Hardware code 12 and product code 1234 come back at the end of the test as the Hw and Type
    // attributes of the saved file, so change them in both places.
    std::ofstream(store.dir / "plant.xml")
        << "<DEFINITIONS><D code=\"17\"><![CDATA[<STARTUP><NODE_INFO HardwareCode=\"12\" "
           "ProductCode=\"1234\" "
           "ProducVersion=\"0\" Title=\"Axis 7\"/><PARAM_FILE Filename=\"drive.xml\" Create=\"1\"/>"
           "<DEFINITIONS/></STARTUP>]]></D><D code=\"21\"><![CDATA[<CONFIG/>]]></D></DEFINITIONS>";
    Program().qzPath = (store.dir / "plant.xml").string();
    auto frame = Open();
    wxFrame* wx = frame->GetFrame();
    ASSERT_TRUE(frame->Drive()->IsConnected()) << frame->Drive()->ConnectionWindow().LastMessage();
    EXPECT_TRUE(frame->Drive()->IsOffline());
    EXPECT_EQ(wx->GetTitle(), "Tunova -  O F F L I N E - Simulated servo drive");
    EXPECT_EQ(frame->Family(), DeviceFamily::Drive);
    EXPECT_TRUE(frame->Programmable());
    EXPECT_NE(wx->GetMenuBar()->FindMenu("Program"), wxNOT_FOUND) << "a programmable drive";
    EXPECT_EQ(prompts.AskedCount(), 0u);

    // Offline for the peer tool, "New connection" offers to return offline.
    AllowEveryCommand(*frame);
    prompts.PushAnswer(platform::IDYES);
    EXPECT_TRUE(frame->Command(ID_NEW_CONNECTION));
    ASSERT_GE(prompts.AskedCount(), 1u);
    EXPECT_EQ(prompts.Asked()[0].text, "Would you like to return offline into Simulated servo drive ?");
    // The command closes the drive at once, but the reconnect runs later from the event loop. That
    // is why the drive is disconnected here and the next line has to wait.
    EXPECT_FALSE(frame->Drive()->IsConnected()) << "closed for the restart";
    platform::ui::RunUntil([&] { return frame->Drive()->IsConnected(); }, 10000);
    ASSERT_TRUE(frame->Drive()->IsConnected());
    EXPECT_TRUE(frame->Drive()->IsOffline());
    EXPECT_FALSE(frame->Drive()->HostSession().askedOnline);

    // The peer's save request writes the peer's own parameters file.
    platform::PostMessage(frame->Handle(), foundation::kMainDlgSaveParamFileForHostMessage, 0, 0);
    // The save runs when the posted message is handled, so the test waits for the file to appear.
    platform::ui::RunUntil([&] { return std::filesystem::exists(store.dir / "drive.xml"); }, 10000);
    ASSERT_TRUE(std::filesystem::exists(store.dir / "drive.xml"));
    // A finished save clears the changed flag.
    EXPECT_FALSE(frame->Drive()->PeerLink().m_paramFileChanged);
    // Removes the file, so the one found after the close must have been written by the close. The
    // flag is set again on the next line, because the save has just cleared it and the close is to
    // find a change to ask about.
    std::filesystem::remove(store.dir / "drive.xml");
    frame->Drive()->PeerLink().m_paramFileChanged = true;

    std::string temp;
    frame->Drive()->GetTempParamFileName(temp);
    // Puts a file where the drive keeps its temporary parameters, so that its deletion on close
    // can be observed.
    std::ofstream(temp) << "<DEVICE_PARAMETER/>";
    prompts.Clear();
    // Yes this time, so the close goes on to write the peer's file.
    prompts.PushAnswer(platform::IDYES);
    Close(*frame);
    ASSERT_EQ(prompts.AskedCount(), 1u);
    EXPECT_EQ(prompts.Asked()[0].text, "Do you want to save the modified configuration?");
    EXPECT_EQ(prompts.Asked()[0].caption, "Tunova: Simulated servo drive");
    EXPECT_FALSE(std::filesystem::exists(temp)) << "the temporary parameters file goes with the session";
    foundation::CXmlDocument saved;
    // Loading the file proves that it is well-formed XML and not merely present, and the checks
    // below need its root.
    ASSERT_EQ(saved.Load(store.dir / "drive.xml"), foundation::S_OK)
        << "the peer's parameters file is written";
    EXPECT_EQ(saved.Root().Name(), "DEVICE_PARAMETER");
    const foundation::CXmlNode* device = saved.Root().FindNode("DEVICE");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetAttribute("Hw"), "12");
    EXPECT_EQ(device->GetAttribute("Type"), "1234");
}

TEST(GoOnlineExport, ErrorTextNamesTheCodeAndTheFile) {
    struct Case {
        int code;
        const char* meaning;
    };
    // The codes are given in decimal and appear in the text in hexadecimal: 4097 is 0x1001 and
    // 4117 is 0x1015. Code 7 has no text of its own and gets the general ending.
    const Case cases[] = {{4097, "0x1001: Load file error"},
                          {4112, "0x1010: Upload error"},
                          {4117, "0x1015: Operation has been canceled by user or some error(s) occurs"},
                          {7, "0x7: no further details"}};
    for (const Case& c : cases) {
        const std::string text = GoOnlineExportErrorText(c.code, "Drive A", "/tmp/x_paramtmp.xml");
        // With a start position of 0, rfind can match only at the beginning, so this checks that
        // the text starts with the sentence.
        EXPECT_EQ(
            text.rfind("Some error(s) occurs. Configuration parameters may be not valid for Drive A.", 0),
            0u);
        EXPECT_NE(text.find(std::string("error n.") + c.meaning), std::string::npos) << text;
        // The same code appears a second time, here in decimal, next to the name of the temporary
        // file.
        EXPECT_NE(text.find("DriveSave return = " + std::to_string(c.code) +
                            "; temp file name = /tmp/x_paramtmp.xml"),
                  std::string::npos)
            << text;
    }
}

TEST(DiagnosticGesture, SkippedWithoutAConnectionWindow) {
    // Without an engine the gesture is refused even with Ctrl held, whatever the last argument is.
    EXPECT_FALSE(RunDiagnosticGesture(nullptr, true, false));
    EXPECT_FALSE(RunDiagnosticGesture(nullptr, true, true));
    engine::CMain engine(0);
    EXPECT_FALSE(RunDiagnosticGesture(&engine, false, true)) << "Ctrl is part of the gesture";
    // With an engine and Ctrl the gesture runs for both values of the last argument, so that flag
    // does not decide the result.
    EXPECT_TRUE(RunDiagnosticGesture(&engine, true, false));
    EXPECT_TRUE(RunDiagnosticGesture(&engine, true, true));
}

}  // namespace
