/*
 * Runs a dialog built from a list of control specs against real toolkit windows and checks how
 * values, clicks and commands pass between its controls and the members of its subclass. Create
 * opens the window without a modal loop, initialisation fills the controls from the members, and
 * UpdateData(true) or a click on OK carries the edited values back through DoDataExchange. The
 * parameterised tests run each case on two layouts, one with explicit rectangles and one without,
 * and share a prompt service that records what the user would be told. The tests after them look
 * at GTK details, at command handlers, and at windows whose life or visibility differs from what
 * their owner expects.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include "platform/Prompt.h"
#include "platform/ui/ControlHost.h"
#include "platform/ui/Gui.h"

using namespace platform::ui;

namespace {

// The ids must stay distinct from each other and from 4242, which the lookup test uses as an id
// that no control carries.
enum : int {
    kName = 1001,
    kCount = 1002,
    kEnable = 1003,
    kModeA = 1004,
    kModeB = 1005,
    kModeC = 1006,
    kUnit = 1007,
    kLabel = 1008,
    kGain = 1009,
    kApply = 1010
};

// Builds the same controls for both layouts; only the rectangle differs, being empty when
// positioned is false. The order matters for the radio buttons: the Group flag on kModeA opens
// their group and the one on kUnit opens the next, and RadioGroup(kModeA) is expected to return
// just the three between.
std::vector<ControlSpec> AxisControls(bool positioned) {
    auto at = [&](int x, int y, int cx, int cy) {
        return positioned ? std::optional<DluRect>(DluRect{x, y, cx, cy}) : std::nullopt;
    };
    return {
        {kLabel, ControlKind::Static, "Axis name:", 0, at(7, 7, 60, 8)},
        {kName, ControlKind::Edit, "", 0, at(70, 7, 100, 12)},
        {kCount, ControlKind::Edit, "", style::Number, at(70, 22, 40, 12)},
        {kGain, ControlKind::Edit, "", 0, at(70, 37, 40, 12)},
        {kEnable, ControlKind::Check, "Enable limits", 0, at(7, 52, 80, 10)},
        {kModeA, ControlKind::Radio, "Position", style::Group, at(7, 66, 60, 10)},
        {kModeB, ControlKind::Radio, "Velocity", 0, at(7, 78, 60, 10)},
        {kModeC, ControlKind::Radio, "Torque", 0, at(7, 90, 60, 10)},
        {kUnit, ControlKind::Combo, "", style::DropList | style::Group, at(90, 66, 60, 60)},
        {kApply, ControlKind::Button, "Apply now", style::Disabled, at(90, 90, 50, 14)},
        {platform::IDOK, ControlKind::DefaultButton, "OK", 0, at(100, 110, 40, 14)},
        {platform::IDCANCEL, ControlKind::Button, "Cancel", 0, at(145, 110, 40, 14)},
    };
}

// The member defaults double as expected values: the tests compare freshly filled controls with
// them and check that a refused or cancelled edit leaves them as they were. Changing a default
// means changing those expectations too.
class AxisDialog : public Dialog {
  public:
    // One flag decides both the dialog's own rectangle and those of its controls, so a layout is
    // either positioned throughout or not at all.
    explicit AxisDialog(bool positioned)
        : Dialog({"Axis", positioned ? std::optional<DluRect>(DluRect{0, 0, 200, 130}) : std::nullopt,
                  AxisControls(positioned)}) {}
    std::string name = "X axis";
    int count = 4;
    double gain = 2.5;
    bool enable = true;
    // Zero-based position within the radio group, not a control id: 1 stands for kModeB, and
    // clicking kModeC makes it 2.
    int mode = 1;
    // Zero-based index into the entries that OnInitDialog appends, so 2 selects "rev".
    int unit = 2;

  protected:
    // The combo box gets its entries before the base class initialises, because the unit index can
    // only select an entry that is already there when the members reach the controls.
    bool OnInitDialog() override {
        auto* combo = ItemAs<wxComboBox>(kUnit);
        for (const char* u : {"mm", "deg", "rev"}) combo->Append(u);
        return Dialog::OnInitDialog();
    }
    // One list serves both directions, filling the controls and reading them back. Its order is
    // part of the behaviour: a bad field stops the exchange, so the fields above it are already
    // stored and those below keep their old values. MinMax follows Int on the same field so that
    // it judges the count just read, and a count of 99 gets the range message rather than the
    // integer one.
    void DoDataExchange(DataExchange& dx) override {
        dx.Text(kName, name);
        dx.Int(kCount, count);
        dx.MinMax(kCount, count, 1, 16);
        dx.Double(kGain, gain);
        dx.Check(kEnable, enable);
        dx.Radio(kModeA, mode);
        dx.ListIndex(kUnit, unit);
    }
};

class DialogLayouts : public ::testing::TestWithParam<bool> {
  protected:
    // GoogleTest makes a new fixture for each test, so the record of prompts starts empty every
    // time.
    void SetUp() override { platform::SetPromptService(&prompts); }
    // Runs before the fixture is destroyed, so the global service pointer is cleared while prompts
    // still exists.
    void TearDown() override { platform::SetPromptService(nullptr); }
    platform::ScriptedPrompts prompts;
};

TEST_P(DialogLayouts, ControlsStandUnderTheirIdsWithTextsAndStates) {
    AxisDialog dialog(GetParam());
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.GetItemText(kLabel), "Axis name:");
    EXPECT_EQ(dialog.GetItemText(kEnable), "Enable limits");
    EXPECT_NE(dialog.ItemAs<wxTextCtrl>(kName), nullptr);
    EXPECT_NE(dialog.ItemAs<wxCheckBox>(kEnable), nullptr);
    EXPECT_FALSE(dialog.IsItemEnabled(kApply));
    EXPECT_TRUE(dialog.IsItemEnabled(kName));
    EXPECT_EQ(dialog.RadioGroup(kModeA), (std::vector<int>{kModeA, kModeB, kModeC}));
    EXPECT_EQ(dialog.Item(4242), nullptr);
    // Only this layout has coordinates to compare: the label starts at 7 and the name field at 70,
    // while the radio buttons share a left edge of 7.
    if (GetParam()) {
        // Dialog units follow the font: the name field starts right of the label.
        EXPECT_GT(dialog.Item(kName)->GetPosition().x, dialog.Item(kLabel)->GetPosition().x);
        EXPECT_EQ(dialog.Item(kModeB)->GetPosition().x, dialog.Item(kModeA)->GetPosition().x);
    }
    // Initialisation moved the members into the controls.
    EXPECT_EQ(dialog.GetItemText(kName), "X axis");
    EXPECT_EQ(dialog.GetItemText(kCount), "4");
    EXPECT_EQ(dialog.GetItemText(kGain), "2.5");
    EXPECT_EQ(dialog.IsItemChecked(kEnable), 1);
    // The default mode of 1 checks the second button of the group and leaves the first one clear.
    EXPECT_EQ(dialog.IsItemChecked(kModeB), 1);
    EXPECT_EQ(dialog.IsItemChecked(kModeA), 0);
    EXPECT_EQ(dialog.GetItemText(kUnit), "rev");
}

TEST_P(DialogLayouts, DataExchangeReadsControlsBackIntoMembers) {
    AxisDialog dialog(GetParam());
    ASSERT_TRUE(dialog.Create());
    dialog.SetItemText(kName, "Spindle µ");
    // The blanks around the number must be accepted: " 12 " is read as 12.
    dialog.SetItemText(kCount, " 12 ");
    dialog.SetItemText(kGain, "0.125");
    // The box starts checked because enable defaults to true, so one click clears it.
    dialog.ClickItem(kEnable);
    dialog.ClickItem(kModeC);
    dialog.ItemAs<wxComboBox>(kUnit)->SetSelection(0);
    ASSERT_TRUE(dialog.UpdateData(true));
    EXPECT_EQ(dialog.name, "Spindle µ");
    EXPECT_EQ(dialog.count, 12);
    EXPECT_DOUBLE_EQ(dialog.gain, 0.125);
    EXPECT_FALSE(dialog.enable);
    EXPECT_EQ(dialog.mode, 2);
    EXPECT_EQ(dialog.unit, 0);
    EXPECT_TRUE(prompts.Asked().empty());
}

TEST_P(DialogLayouts, BadValueStopsTheExchangeAndTellsTheUser) {
    struct Case {
        const char* count;
        const char* gain;
        const char* told;
    };
    // Each case fails at a different step. "4x" does not parse as an integer, "99" parses but lies
    // outside 1 to 16, and "1,5" is reached only because the count of 3 passed, then fails since
    // the comma is no decimal separator here.
    for (const Case& c : {Case{"4x", "1", "Please enter an integer."},
                          Case{"99", "1", "Please enter an integer between 1 and 16."},
                          Case{"3", "1,5", "Please enter a number."}}) {
        AxisDialog dialog(GetParam());
        ASSERT_TRUE(dialog.Create());
        dialog.SetItemText(kName, "changed");
        dialog.SetItemText(kCount, c.count);
        dialog.SetItemText(kGain, c.gain);
        // The three cases share one fixture, so prompts pile up across the loop. Each pass
        // therefore measures growth from this count instead of expecting a fixed number.
        const size_t asked = prompts.Asked().size();
        EXPECT_FALSE(dialog.UpdateData(true)) << c.count << " " << c.gain;
        // A fatal check, because back() on an empty list would be undefined.
        ASSERT_EQ(prompts.Asked().size(), asked + 1);
        EXPECT_EQ(prompts.Asked().back().text, c.told);
        EXPECT_EQ(dialog.name, "changed");  // fields before the bad one were taken
        EXPECT_EQ(dialog.mode, 1);          // fields after it were not
    }
}

TEST_P(DialogLayouts, ModalDialogEndsWithOkAndKeepsTheValues) {
    AxisDialog dialog(GetParam());
    // DoModal blocks until the dialog ends, so the user's steps are queued first and run from
    // inside its event loop. Capturing by reference works because the loop has served them before
    // the locals go out of scope.
    wxTheApp->CallAfter([&] {
        dialog.SetItemText(kCount, "7");
        dialog.ClickItem(kModeA);
        dialog.ClickItem(platform::IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), platform::IDOK);
    EXPECT_EQ(dialog.count, 7);
    EXPECT_EQ(dialog.mode, 0);
    // The window is gone once DoModal returns, yet the members above stay readable because they
    // belong to the C++ object.
    EXPECT_FALSE(dialog.IsAlive());
}

TEST_P(DialogLayouts, OkWithBadValueKeepsTheDialogOpenCancelLeavesMembers) {
    AxisDialog dialog(GetParam());
    bool stillOpenAfterOk = false;
    wxTheApp->CallAfter([&] {
        dialog.SetItemText(kCount, "many");
        dialog.ClickItem(platform::IDOK);
        // Noted inside the callback, since after DoModal returns the window has ended either way
        // and the question could no longer be answered.
        stillOpenAfterOk = dialog.IsAlive() && dialog.IsModal();
        dialog.SetItemText(kName, "discarded");
        // Ends the loop without an exchange. This click is also what lets DoModal return, since
        // the refused OK leaves the dialog running.
        dialog.ClickItem(platform::IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
    EXPECT_TRUE(stillOpenAfterOk);
    EXPECT_EQ(dialog.count, 4);
}

// Bool() yields false and true, so every TEST_P above runs once without rectangles and once with
// them.
INSTANTIATE_TEST_SUITE_P(PositionedAndSized, DialogLayouts, ::testing::Bool());

// A field that only shows, one line or several, carries no caret; a field to type in does.
TEST(DialogFields, OnlyAFieldToTypeInShowsACaret) {
    Dialog dialog({"Fields",
                   DluRect{0, 0, 200, 80},
                   {{kName, ControlKind::Edit, "typed", 0, DluRect{7, 7, 100, 12}},
                    {kCount, ControlKind::Edit, "shown", style::ReadOnly, DluRect{7, 22, 100, 12}},
                    {kGain, ControlKind::Edit, "message", style::ReadOnly | style::Multiline,
                     DluRect{7, 37, 100, 30}}}});
    ASSERT_TRUE(dialog.Create());
    // Reads the caret colour from the widget's GTK style, where an alpha of 0 means an invisible
    // caret. A style that gives no colour counts as 1.0, fully visible. GTK hands out a copy of
    // the colour, which has to be freed here.
    const auto caretAlpha = [&](int id) {
        GtkWidget* entry = static_cast<GtkWidget*>(dialog.Item(id)->GetHandle());
        GdkRGBA* colour = nullptr;
        gtk_style_context_get(gtk_widget_get_style_context(entry), GTK_STATE_FLAG_NORMAL, "caret-color",
                              &colour, nullptr);
        const double alpha = colour != nullptr ? colour->alpha : 1.0;
        if (colour != nullptr) gdk_rgba_free(colour);
        return alpha;
    };
    EXPECT_GT(caretAlpha(kName), 0.0);
    EXPECT_EQ(caretAlpha(kCount), 0.0);
    // A multi-line field's handle is the scrolled window around the text view, so the caret
    // setting has to be read from its child. The type checks come before the casts that rely on
    // them.
    GtkWidget* scrolled = static_cast<GtkWidget*>(dialog.Item(kGain)->GetHandle());
    ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(scrolled));
    GtkWidget* text = gtk_bin_get_child(GTK_BIN(scrolled));
    ASSERT_TRUE(text != nullptr && GTK_IS_TEXT_VIEW(text));
    EXPECT_FALSE(gtk_text_view_get_cursor_visible(GTK_TEXT_VIEW(text)));
}

TEST(DialogCommands, NotificationsReachHandlersById) {
    AxisDialog dialog(false);
    std::vector<std::string> seen;
    dialog.OnCommand(kEnable, Notify::Clicked, [&] { seen.push_back("enable"); });
    dialog.OnCommand(kName, Notify::Changed, [&] { seen.push_back("name"); });
    ASSERT_TRUE(dialog.Create());
    dialog.SetItemText(kName, "quiet");  // the program's own filling is no change
    dialog.ClickItem(kEnable);
    // Setting the value on the wx control itself raises a text event, as typing would, and so
    // reaches the Changed handler that SetItemText leaves alone.
    dialog.ItemAs<wxTextCtrl>(kName)->SetValue("typed");
    platform::ui::ProcessPending();
    EXPECT_EQ(seen, (std::vector<std::string>{"enable", "name"}));
    EXPECT_FALSE(dialog.ClickItem(kApply)) << "a disabled button can't be clicked";
}

// A dialog object that ends before its top-level window does (the window waits for the next idle
// time to be deleted): an event that still reaches the window, or one of its controls, finds
// nothing of the dialog's to call.
TEST(DialogCommands, TheWindowOfAGoneDialogCallsNothingOfIt) {
    int clicks = 0;
    wxWindow* window = nullptr;
    wxWindow* check = nullptr;
    {
        // The inner scope ends the dialog object while the raw window pointers taken from it stay
        // in use below.
        auto dialog = std::make_unique<AxisDialog>(false);
        dialog->OnCommand(kEnable, Notify::Clicked, [&] { ++clicks; });
        ASSERT_TRUE(dialog->Create());
        window = dialog->Wx();
        check = dialog->Item(kEnable);
    }
    // Must be fatal: only a window still waiting in wxPendingDelete may be dereferenced in the
    // loop that follows.
    ASSERT_TRUE(wxPendingDelete.Member(window)) << "the window outlives the dialog object here";
    // The click is delivered once to the check box and once directly to the window, which is where
    // it would arrive by propagation. The event object stays the check box in both rounds, and
    // each round adds a close request.
    for (wxWindow* target : {check, window}) {
        wxCommandEvent click(wxEVT_CHECKBOX, kEnable);
        click.SetEventObject(check);
        target->GetEventHandler()->ProcessEvent(click);
        wxCloseEvent close(wxEVT_CLOSE_WINDOW, window->GetId());
        close.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(close);
    }
    EXPECT_EQ(clicks, 0);
    platform::ui::ProcessPending();
}

// A modeless window closed again before the screen had shown it: the screen's late notice of the
// first show neither tells its owner it is shown nor keeps the next show from reaching the screen.
TEST(DialogCommands, AWindowHiddenBeforeItCameUpShowsAgain) {
    AxisDialog dialog(false);
    ASSERT_TRUE(dialog.Create());
    wxWindow* window = dialog.Wx();
    int shown = 0;
    window->Bind(wxEVT_SHOW, [&](wxShowEvent& event) {
        // Lets the handlers bound earlier, the dialog's own among them, see the event as well.
        event.Skip();
        if (event.IsShown()) ++shown;
    });
    window->Show();
    window->Hide();
    // The first Show may or may not have been reported by now, so later counts are compared with
    // this value and not with zero.
    const int beforeNotice = shown;
    // The condition never holds, so this simply serves events for the full 300 ms, giving the late
    // notice time to arrive.
    platform::ui::RunUntil([] { return false; }, 300);
    EXPECT_FALSE(window->IsShown()) << "the late notice took it as shown";
    EXPECT_EQ(shown, beforeNotice);
    window->Show();
    EXPECT_TRUE(platform::ui::RunUntil([&] { return shown == beforeNotice + 1; }, 5000))
        << "the second show never reached the screen";
    window->Hide();
    platform::ui::ProcessPending();
}

}  // namespace
