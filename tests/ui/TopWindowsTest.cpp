// The window layer's top-level windows: whom a prompt belongs to, where a window may lie on the
// screen, and controls as large as their texts.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include "platform/Prompt.h"
#include "platform/ui/BusyWindow.h"
#include "platform/ui/ControlHost.h"
#include "platform/ui/Gui.h"
#include "platform/ui/TopWindows.h"
#include "platform/ui/WxPrompts.h"

using namespace platform::ui;

namespace {

// The X server answers a resize when it gets to it; a loaded machine can take longer than a few
// rounds of the queue.
bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        ProcessPending();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A dialog of the program shown modeless, with one button the user clicks.
class Tool : public Dialog {
  public:
    explicit Tool(const std::string& title)
        : Dialog({title,
                  DluRect{0, 0, 120, 40},
                  {{kPress, ControlKind::Button, "Press", 0, DluRect{7, 7, 50, 14}}}}) {}
    static constexpr int kPress = 1001;
    void Click() { ClickItem(kPress); }
};

// The main window the program starts with (the one a prompt must not fall back to).
class TopWindowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "Main", wxPoint(0, 0), wxSize(500, 400));
        wxTheApp->SetTopWindow(frame);
        frame->Show();
        service.SetShower([this](const std::string&, const std::string&, unsigned) {
            shownIn = PromptParent();
            return platform::IDOK;
        });
        platform::SetPromptService(&service);
        ProcessPending();
    }
    void TearDown() override {
        platform::SetPromptService(nullptr);
        wxTheApp->SetTopWindow(nullptr);
        frame->Destroy();
        ProcessPending();
    }
    int Ask() { return platform::Prompts().MessageBox("Sure?", "Question", platform::MB_OK); }

    wxFrame* frame = nullptr;
    WxPromptService service;
    wxWindow* shownIn = nullptr;
};

// A prompt opens in front of the window that asked, or the one the user acted in last, never the
// main window by default; on the window thread or from a worker alike.
TEST_F(TopWindowsTest, APromptBelongsToTheWindowThatAskedOrTheOneTheUserIsIn) {
    Tool sheet("Sheet");
    Tool other("Other");
    ASSERT_TRUE(sheet.Create(frame));
    ASSERT_TRUE(other.Create(frame));
    ProcessPending();

    // The user clicks in the sheet: it is the window the user is in, though "Other" showed last.
    sheet.Click();
    EXPECT_EQ(ActiveTopWindow(), sheet.Wx());
    Ask();
    EXPECT_EQ(shownIn, sheet.Wx()) << "asked without an owner";

    // An owner given wins, on the window thread and from a worker (carried over to the window thread).
    {
        const platform::PromptOwner owner(other.Handle());
        Ask();
        EXPECT_EQ(shownIn, other.Wx()) << "asked with an owner";
        shownIn = nullptr;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            const platform::PromptOwner workerOwner(other.Handle());
            Ask();
            done = true;
        });
        ASSERT_TRUE(RunUntil([&] { return done.load(); }, 20000));
        worker.join();
        EXPECT_EQ(shownIn, other.Wx()) << "asked by a worker with an owner";
    }

    // The work of a busy wait asks on behalf of the window that waits for it.
    RunBusy(other.Item(Tool::kPress), "Working...", [&] { Ask(); });
    EXPECT_EQ(shownIn, other.Wx()) << "asked by a busy wait's work";

    // A dialog run without a parent opens in front of the window the user is in.
    sheet.Click();
    class Question : public Dialog {
      public:
        Question() : Dialog({"Question", DluRect{0, 0, 80, 30}, {}}) {}
        wxWindow* parent = nullptr;

      protected:
        bool OnInitDialog() override {
            parent = Wx()->GetParent();
            wxTheApp->CallAfter([this] { EndDialog(platform::IDOK); });
            return true;
        }
    } question;
    question.DoModal();
    EXPECT_EQ(question.parent, sheet.Wx());

    // Once the window the user was in has gone, the next one he was in takes its place.
    other.Click();
    other.DestroyWindow();
    ProcessPending();
    EXPECT_EQ(ActiveTopWindow(), sheet.Wx());
    sheet.DestroyWindow();
    ProcessPending();
    Ask();
    EXPECT_EQ(shownIn, frame) << "nothing else left";
}

// The last window shown, closed, stays shown until it is destroyed a moment later: a dialog opened
// meanwhile in front of it went with it before the user saw it.
TEST_F(TopWindowsTest, AWindowClosedAMomentAgoIsNoParent) {
    frame->Hide();
    Tool only("Only");
    ASSERT_TRUE(only.Create(nullptr));
    ProcessPending();
    only.Click();
    const wxWindow* leaving = only.Wx();
    only.DestroyWindow();
    EXPECT_EQ(ActiveTopWindow(), nullptr);
    EXPECT_NE(PromptParent(), leaving);
    ProcessPending();
}

// A busy window of the main window's (its page waits for the drive) ends while the user is in a
// tool window: the desktop hands the focus to the busy window's owner, which does not make the main
// window the one the user is in (the next prompt would open behind the tool window). An activation
// after that moment, or after the user acted, counts as before.
TEST_F(TopWindowsTest, TheFocusABusyWindowHandsToItsOwnerIsNotTheUsersWindow) {
    Tool sheet("Sheet");
    ASSERT_TRUE(sheet.Create(frame));
    ProcessPending();
    const auto activated = [](wxWindow* window) {
        wxActivateEvent event(wxEVT_ACTIVATE, true);
        event.SetEventObject(window);
        NoteTopWindowEvent(event);
    };
    sheet.Click();
    RunBusy(frame, "Please wait...", [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    ProcessPending();
    EXPECT_EQ(ActiveTopWindow(), sheet.Wx()) << "after the busy window";
    // The desktop's hand-over to the owner, as a window manager makes it.
    BusyWindowEnded(frame, static_cast<wxTopLevelWindow*>(sheet.Wx()));
    activated(frame);
    EXPECT_EQ(ActiveTopWindow(), sheet.Wx()) << "the hand-over";
    Ask();
    EXPECT_EQ(shownIn, sheet.Wx());
    // The next activation is the user's own.
    activated(frame);
    EXPECT_EQ(ActiveTopWindow(), frame) << "the user's activation";
    sheet.Click();
    BusyWindowEnded(frame, static_cast<wxTopLevelWindow*>(sheet.Wx()));
    Tool other("Other");
    ASSERT_TRUE(other.Create(frame));
    other.Click();
    activated(frame);
    EXPECT_EQ(ActiveTopWindow(), frame) << "after the user acted elsewhere";
}

TEST(FitInside, ARectangleIsMovedAndShrunkOntoTheArea) {
    const Rect area = Rect::FromXYWH(0, 27, 1280, 997);
    struct Row {
        Rect window, expected;
    } rows[] = {
        {Rect::FromXYWH(100, 100, 400, 300), Rect::FromXYWH(100, 100, 400, 300)},   // inside already
        {Rect::FromXYWH(-221, 500, 400, 300), Rect::FromXYWH(0, 500, 400, 300)},    // off the left
        {Rect::FromXYWH(100, 572, 1190, 825), Rect::FromXYWH(90, 199, 1190, 825)},  // below the bottom
        {Rect::FromXYWH(50, 0, 400, 300), Rect::FromXYWH(50, 27, 400, 300)},        // under a panel
        {Rect::FromXYWH(10, 10, 1400, 1100), Rect::FromXYWH(0, 27, 1280, 997)},     // larger than the area
    };
    for (const Row& r : rows)
        EXPECT_EQ(FitInside(r.window, area), r.expected) << r.window.left << "," << r.window.top;
}

// Whatever the code asked for, a window shows wholly inside the work area, and no narrower than its
// title needs.
TEST_F(TopWindowsTest, AWindowShowsWhollyOnTheScreenAndAsWideAsItsTitle) {
    const wxRect area = wxDisplay(0u).GetClientArea();
    auto* offScreen = new wxDialog(frame, wxID_ANY, "Off the screen", wxDefaultPosition, wxSize(300, 200));
    offScreen->Move(area.GetRight() - 100, area.GetBottom() - 50);
    offScreen->Show();
    auto* huge = new wxDialog(nullptr, wxID_ANY, "Huge", wxDefaultPosition,
                              wxSize(area.width + 300, area.height + 200));
    huge->Show();
    auto* titled =
        new wxDialog(frame, wxID_ANY, "Processing the parameters of the drive... please wait a little longer",
                     wxDefaultPosition, wxSize(120, 80));
    titled->Show();
    ProcessPending();
    for (wxDialog* d : {offScreen, huge, titled})
        EXPECT_TRUE(area.Contains(d->GetScreenRect()))
            << d->GetTitle() << " at " << d->GetScreenRect().x << "," << d->GetScreenRect().y << " "
            << d->GetSize().x << "x" << d->GetSize().y;
    EXPECT_GE(titled->GetSize().x, titled->GetTextExtent(titled->GetTitle()).x);
    for (wxDialog* d : {offScreen, huge, titled}) d->Destroy();
    ProcessPending();
}

// The toolkit's own message box is as wide as its title needs, however short its text: the desktop
// would cut the title ("Con...error").
TEST_F(TopWindowsTest, AMessageBoxIsAsWideAsItsTitle) {
    const std::string title = "Connection error while reconnecting the drive";
    const wxFont bold = frame->GetFont().Bold();
    int titleWidth = 0;
    frame->GetTextExtent(title, &titleWidth, nullptr, nullptr, nullptr, &bold);
    // Answered once it is that wide, or after two seconds shown (the toolkit lays a window out a
    // moment after its map, later on a loaded machine).
    int shownWidth = 0;
    int ticksShown = 0;
    wxTimer watch;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        GList* tops = gtk_window_list_toplevels();
        for (GList* t = tops; t != nullptr; t = t->next) {
            auto* widget = static_cast<GtkWidget*>(t->data);
            if (!GTK_IS_MESSAGE_DIALOG(widget) || !gtk_widget_get_mapped(widget)) continue;
            shownWidth = gtk_widget_get_allocated_width(widget);
            if (shownWidth >= titleWidth + 48 || ++ticksShown >= 100)
                gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
        }
        g_list_free(tops);
    });
    watch.Start(20);
    ShowWxMessageBox("Lost.", title, platform::MB_OK | platform::MB_ICONERROR);
    watch.Stop();
    EXPECT_GE(shownWidth, titleWidth + 48);
}

// Under a window manager a window's show is told before it has its size: its client area is then a
// pixel or two. It is fitted once its size has come, never to that passing size (a main frame kept
// as small as its title bar, and stored so at the exit).
TEST_F(TopWindowsTest, AWindowShownBeforeItHasItsSizeIsFittedOnceItHasIt) {
    auto* early = new wxFrame(nullptr, wxID_ANY, "A main window that the desktop sizes only after its show",
                              wxPoint(40, 40), wxSize(4, 26));
    early->Show();
    ProcessPending();
    const int titleWidth = early->GetTextExtent(early->GetTitle()).x;
    EXPECT_LT(early->GetSize().x, titleWidth) << "fitted to the size it had before the desktop sized it";
    early->SetSize(120, 300);
    EXPECT_TRUE(PumpUntil([&] { return early->GetSize().x >= titleWidth; }))
        << "not fitted once its size came";
    EXPECT_EQ(early->GetSize().y, 300);
    early->Destroy();
    ProcessPending();
}

// Controls laid out in dialog units too small for their texts grow into the room beside them;
// where a neighbour stands in the way the text ends in "..." and shows whole in the tooltip.
TEST(FitText, ControlsGrowToTheirTextsWhereTheWindowLeavesRoom) {
    enum : int {
        kFree = 1001,
        kBlocked,
        kNeighbour,
        kRight,
        kCheck,
        kValue,
        kWraps,
        kBeside,
        kLow,
        kBesideLow
    };
    class Texts : public Dialog {
      public:
        Texts()
            : Dialog(
                  {"Texts",
                   DluRect{0, 0, 220, 80},
                   {{kFree, ControlKind::Static, "A text much wider than its place", 0, DluRect{7, 7, 20, 8}},
                    {kBlocked, ControlKind::Static, "Another text wider than its place", 0,
                     DluRect{7, 20, 20, 8}},
                    {kNeighbour, ControlKind::Edit, "", 0, DluRect{30, 18, 60, 12}},
                    {kRight, ControlKind::Static, "Right-aligned text", style::Right,
                     DluRect{150, 34, 20, 8}},
                    {kCheck, ControlKind::Check, "Disable OK output", 0, DluRect{7, 48, 30, 10}},
                    {kValue, ControlKind::Edit, "", 0, DluRect{7, 62, 20, 12}},
                    // Words narrower than the place, the row too narrow for all: free room above
                    // and below for more lines; and the same where neither has room.
                    {kWraps, ControlKind::Static, "Angle observer bandwidth:", 0, DluRect{100, 52, 50, 8}},
                    {kBeside, ControlKind::Edit, "", 0, DluRect{152, 50, 40, 12}},
                    {kLow, ControlKind::Static, "Angle observer bandwidth:", 0, DluRect{100, 70, 50, 8}},
                    {kBesideLow, ControlKind::Edit, "", 0, DluRect{152, 68, 40, 12}}}}) {}
    } texts;
    ASSERT_TRUE(texts.Create(nullptr));
    ProcessPending();
    // The toolkit's own measure, to the pixel it rounds.
    const auto fits = [&](int id) {
        wxWindow* w = texts.Item(id);
        w->InvalidateBestSize();
        return w->GetSize().x + 1 >= w->GetBestSize().x;
    };
    EXPECT_TRUE(fits(kFree));
    EXPECT_TRUE(fits(kCheck));
    EXPECT_TRUE(fits(kRight));
    EXPECT_LT(texts.Item(kRight)->GetPosition().x,
              texts.Item(kRight)->GetParent()->ConvertDialogToPixels(wxPoint(150, 0)).x)
        << "a right-aligned text grows to the left";
    EXPECT_FALSE(fits(kBlocked));
    EXPECT_LT(texts.Item(kBlocked)->GetRect().GetRight(), texts.Item(kNeighbour)->GetPosition().x);
    EXPECT_EQ(texts.Item(kBlocked)->GetToolTipText(), "Another text wider than its place");
    EXPECT_TRUE(texts.Item(kFree)->GetToolTipText().empty());

    // A field's value wider than the field: whole in the tooltip, gone again when it fits.
    texts.SetItemText(kValue, "nonexistent item of the drive");
    EXPECT_EQ(texts.Item(kValue)->GetToolTipText(), "nonexistent item of the drive");
    texts.SetItemText(kValue, "1");
    EXPECT_TRUE(texts.Item(kValue)->GetToolTipText().empty());
    // A text too wide for its row goes on to a second line, whole, no tooltip; where no line more
    // fits, it ends in "..." with the whole text in the tooltip.
    wxWindow* wraps = texts.Item(kWraps);
    EXPECT_LT(wraps->GetRect().GetRight(), texts.Item(kBeside)->GetPosition().x);
    EXPECT_GE(wraps->GetSize().y, 2 * wraps->GetTextExtent("Ag").y) << "two lines tall";
    EXPECT_TRUE(wraps->GetToolTipText().empty()) << "not cut";
    EXPECT_EQ(texts.Item(kLow)->GetToolTipText(), "Angle observer bandwidth:");
    // A text set later grows its control as the first did.
    texts.SetItemText(kFree, "A text set later, longer than the first one was");
    EXPECT_TRUE(fits(kFree));
    texts.DestroyWindow();
    ProcessPending();
}

}  // namespace
