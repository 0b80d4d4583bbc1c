// The message and wait dialogs under the display: their codes, the strong box's acknowledgement,
// the details area, and the wait dialog's progress, finish and abort. Each saves a picture.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>

#include "AppTestSupport.h"
#include "app/MessageDialogs.h"
#include "drive/ErrorReport.h"
#include "foundation/MessageIds.h"
#include "platform/Prompt.h"
#include "platform/ui/Gui.h"
#include "platform/ui/Images.h"
#include "platform/ui/WindowPicture.h"
#include "platform/ui/WxPrompts.h"

using namespace app;

namespace {

// Base of the TEST_F cases here. GoogleTest builds a fresh instance for each case, so answers
// queued in one case and questions recorded by it never reach the next.
class MessageDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        // The service is handed over as a raw pointer to a member, so it is valid only while this
        // fixture lives. A question asked through the prompt service is then answered from the
        // script instead of opening a window.
        platform::SetPromptService(&prompts);
        // Goes two levels up from the fixtures folder and then down into app/res: with
        // /r/tests/fixtures the result is /r/app/res. Moving the fixtures folder to another depth
        // breaks this path, and with it the pictures the dialogs load.
        platform::ui::SetResourceFolder(std::filesystem::path(TUNOVA_FIXTURES).parent_path().parent_path() /
                                        "app" / "res");
    }
    // Runs before the fixture's members are destroyed, so the global pointer is cleared while
    // prompts still exists.
    void TearDown() override { platform::SetPromptService(nullptr); }
    platform::ScriptedPrompts prompts;
};

// The codes come in pairs, 4 for OK, 6 for Yes and 8 for No, and a ticked box adds one. Yes with
// the tick is 6 + 1 = 7.
TEST(MessageBoxCodes, CodesAndWhatCallersDoWithThem) {
    EXPECT_EQ(MessageBoxCode(platform::IDYES, false), 6);
    EXPECT_EQ(MessageBoxCode(platform::IDYES, true), 7);
    EXPECT_EQ(MessageBoxCode(platform::IDNO, false), 8);
    EXPECT_EQ(MessageBoxCode(platform::IDNO, true), 9);
    EXPECT_EQ(MessageBoxCode(platform::IDOK, false), 4);
    EXPECT_EQ(MessageBoxCode(platform::IDOK, true), 5);
    struct Case {
        int code;
        bool proceed, suppress;
    };
    // Reading a code back undoes the pairing: 4 to 7 proceed, 8 and 9 do not, and the odd codes
    // suppress. A ticked No, 9, therefore still suppresses the question although it declines.
    for (const Case& c : {Case{4, true, false}, Case{5, true, true}, Case{6, true, false},
                          Case{7, true, true}, Case{8, false, false}, Case{9, false, true}}) {
        EXPECT_EQ(InterpretMessageBoxCode(c.code).proceed, c.proceed) << c.code;
        EXPECT_EQ(InterpretMessageBoxCode(c.code).suppress, c.suppress) << c.code;
    }
}

TEST_F(MessageDialogs, MessageBoxButtonsAndTickedCodes) {
    struct Case {
        int buttons;
        bool tick;
        int press;  // a button id, or 0 for Escape
        int expected;
    };
    // The last row closes the window instead of pressing a button: a two-button box then gives 8,
    // the same as an unticked No, so closing never counts as consent.
    const Case cases[] = {
        {2, false, platform::IDYES, 6},
        {2, true, platform::IDYES, 7},
        {2, false, platform::IDNO, 8},
        {2, true, platform::IDNO, 9},
        {1, false, platform::IDOK, 4},
        {1, true, platform::IDOK, 5},
        {2, false, 0, 8},
    };
    for (const Case& c : cases) {
        CdlgMessageBox box(c.buttons);
        box.SetMessage("Overwrite the drive's parameters?", "Download parameters", false);
        bool yesShown = false, okShown = false;
        // RunModal shows the box, runs the lambda while it is up and returns the code the box
        // ended with. The lambda must end the box itself, by a press or a close.
        const int result = RunModal(box, "message_box_" + std::to_string(c.buttons) + ".png", [&] {
            yesShown = box.IsItemShown(platform::IDYES);
            okShown = box.IsItemShown(platform::IDOK);
            // The tick has to come before the press, because the press ends the box and the code
            // is formed from the tick's state at that moment.
            if (c.tick) box.ClickItem(IDC_MSG_DONT_SHOW);
            if (c.press != 0)
                box.ClickItem(c.press);
            else
                box.Wx()->Close();
        });
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(yesShown, c.buttons == 2);
        EXPECT_EQ(okShown, c.buttons != 2);
    }
}

TEST_F(MessageDialogs, StrongBoxYesFollowsTheAcknowledgementAndEscapeDoesNothing) {
    CdlgMessageStrong box("Reset to defaults", "Every parameter of the drive returns to its default.",
                          "The motor data is lost too.", 2);
    // Three samples of the Yes button: before any tick, after the first and after the second. They
    // are compared as one sequence once the box has ended.
    std::vector<bool> yesEnabled;
    bool openAfterEscape = false;
    int halfHeight = 0, fullHeight = 0;
    // The height the window has on the screen, once the toolkit has carried out the one given.
    auto shown = [&] {
        // The wait is bounded, and the real height is returned even when it runs out, so a window
        // that never resizes fails the comparison in the caller instead of hanging the test.
        platform::ui::RunUntil([&] { return box.Wx()->GetSize().y == box.Height(); }, 5000);
        return box.Wx()->GetSize().y;
    };
    const int result = RunModal(box, "message_strong.png", [&] {
        yesEnabled.push_back(box.IsItemEnabled(platform::IDYES));
        EXPECT_FALSE(box.ClickItem(platform::IDYES)) << "Yes can't be pressed before the box is ticked";
        // Unlike the plain box, this one refuses to close: it must stay alive and modal, and
        // everything after this line relies on it still being open.
        box.Wx()->Close();
        openAfterEscape = box.IsAlive() && box.IsModal();
        halfHeight = shown();
        EXPECT_EQ(halfHeight, box.HalfHeight());
        box.ClickItem(IDC_MSG_DETAILS);
        fullHeight = shown();
        EXPECT_TRUE(box.IsItemShown(IDC_MSG_DETAILS_TEXT));
        // While the details are open their own button is disabled, so the separate close button is
        // the way back to half height.
        EXPECT_FALSE(box.IsItemEnabled(IDC_MSG_DETAILS));
        box.ClickItem(IDC_MSG_CLOSE_DETAILS);
        EXPECT_TRUE(box.IsItemEnabled(IDC_MSG_DETAILS));
        EXPECT_EQ(shown(), halfHeight);
        EXPECT_FALSE(box.IsItemShown(IDC_MSG_DETAILS_TEXT));
        box.ClickItem(IDC_MSG_ACKNOWLEDGE);
        yesEnabled.push_back(box.IsItemEnabled(platform::IDYES));
        box.ClickItem(IDC_MSG_ACKNOWLEDGE);
        yesEnabled.push_back(box.IsItemEnabled(platform::IDYES));
        // Third click, which leaves the box ticked again after the on and off clicks above.
        // Without it Yes would still be disabled and the press below could not end the dialog.
        box.ClickItem(IDC_MSG_ACKNOWLEDGE);
        platform::ui::SaveWindowPicture(box.Wx(), AppArtifacts() / "message_strong_acknowledged.png");
        box.ClickItem(platform::IDYES);
    });
    // The result is 6 and not 7: the acknowledgement only unlocks Yes and is not counted as a
    // request to stop showing the message.
    EXPECT_EQ(result, 6);
    EXPECT_EQ(yesEnabled, (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(openAfterEscape);
    EXPECT_EQ(fullHeight, halfHeight * 2);

    // With one button there is nothing to confirm, so the acknowledgement is hidden and OK works
    // at once, giving the unticked code 4.
    CdlgMessageStrong okBox("Note", "Read this.", "", 1);
    EXPECT_EQ(RunModal(okBox, "message_strong_ok.png",
                       [&] {
                           EXPECT_FALSE(okBox.IsItemShown(IDC_MSG_ACKNOWLEDGE));
                           okBox.ClickItem(platform::IDOK);
                       }),
              4);
    // No is pressed here without any acknowledgement: declining must not depend on the tick, which
    // guards Yes alone.
    CdlgMessageStrong noBox("Reset", "Sure?", "", 2);
    EXPECT_EQ(RunModal(noBox, "message_strong_no.png", [&] { noBox.ClickItem(platform::IDNO); }), 8);
}

TEST(DetailsToggleState, OpensCollapsedAndTwoPressesReturnToIt) {
    DetailsToggle toggle;
    // With these measures the collapsed height is 60 and the opened height 220. The first Toggle
    // after Measure lands on the collapsed state, so a dialog has to make that call once while it
    // sets itself up, before the user's first press.
    toggle.Measure(160, 100, 220);
    EXPECT_EQ(toggle.Toggle(), 60);  // the initial toggle of the dialog's initialisation
    EXPECT_STREQ(toggle.ButtonText(), "Details");
    EXPECT_EQ(toggle.Toggle(), 220);
    EXPECT_STREQ(toggle.ButtonText(), "Close details");
    EXPECT_EQ(toggle.Toggle(), 60);
    EXPECT_FALSE(toggle.Expanded());
}

TEST_F(MessageDialogs, DetailsDialogTogglesItsArea) {
    CdlgMessageDetails dialog("Go Online", "Some error(s) occurs.",
                              "DriveSave return = 4098; temp file name = x");
    std::vector<std::string> texts;
    std::vector<int> heights;
    const int result = RunModal(dialog, "message_details.png", [&] {
        // The height the window has on the screen, once the toolkit has carried out the one given.
        auto shown = [&] {
            // The dialog's Toggle() only hands out its DetailsToggle for reading, whereas
            // DetailsToggle::Toggle() flips the state. The expected height is worked out anew at
            // each call because the state changes between presses.
            const int given =
                dialog.Toggle().Expanded() ? dialog.Toggle().FullHeight() : dialog.Toggle().CollapsedHeight();
            platform::ui::RunUntil([&] { return dialog.Wx()->GetSize().y == given; }, 5000);
            return dialog.Wx()->GetSize().y;
        };
        // The button's text is sampled before the first press and after each of the two presses,
        // next to the height, so entry n of both lists describes the same state.
        texts.push_back(dialog.GetItemText(IDC_MSG_DETAILS));
        heights.push_back(shown());
        EXPECT_FALSE(dialog.IsItemShown(IDC_MSG_DETAILS_TEXT));
        dialog.ClickItem(IDC_MSG_DETAILS);
        texts.push_back(dialog.GetItemText(IDC_MSG_DETAILS));
        heights.push_back(shown());
        EXPECT_TRUE(dialog.IsItemShown(IDC_MSG_DETAILS_TEXT));
        dialog.ClickItem(IDC_MSG_DETAILS);
        texts.push_back(dialog.GetItemText(IDC_MSG_DETAILS));
        heights.push_back(shown());
        dialog.ClickItem(platform::IDOK);
    });
    EXPECT_EQ(result, platform::IDOK);
    EXPECT_EQ(texts, (std::vector<std::string>{"Details", "Close details", "Details"}));
    // Collapsed, the box ends below its buttons; opened, the details show under them.
    EXPECT_EQ(heights[0], dialog.Toggle().CollapsedHeight());
    EXPECT_EQ(heights[1], dialog.Toggle().FullHeight());
    EXPECT_LT(heights[0], heights[1]);
    EXPECT_EQ(heights[0], heights[2]);
}

// A drive error report shows the picture of its severity: an error's the error image.
TEST_F(MessageDialogs, DetailsDialogShowsThePictureOfItsSeverity) {
    // Severity 0 stands for the information picture; the other two use the drive's own severity
    // constants.
    for (const auto& [severity, image] :
         {std::pair{0, kInformationImage}, std::pair{drive::kSeverityWarning, kWarningImage},
          std::pair{drive::kSeverityError, kErrorImage}}) {
        CdlgMessageDetails dialog("Limits and windows settings", "The drive did not take this value:", "",
                                  severity);
        // Stays invalid if the dialog has no picture item, which the IsOk check after the run
        // turns into a clear failure.
        wxImage shown;
        RunModal(dialog, "message_details_" + std::to_string(severity) + ".png", [&] {
            // The pixels are copied out while the dialog is still up, before the OK press ends it.
            if (auto* picture = dialog.ItemAs<wxStaticBitmap>(IDC_MSG_PICTURE))
                shown = picture->GetBitmap().ConvertToImage();
            dialog.ClickItem(platform::IDOK);
        });
        const wxImage expected = platform::ui::LoadImageResource(image).ConvertToImage();
        ASSERT_TRUE(shown.IsOk()) << severity;
        ASSERT_TRUE(expected.IsOk()) << image;
        // The upper middle of the picture: the sign's own colour.
        const int x = expected.GetWidth() / 2, y = expected.GetHeight() / 4;
        // The point is worked out from the expected image, so a 32 by 32 one is sampled at (16,
        // 8). Using it on the shown image as well relies on the dialog showing the picture at its
        // original size.
        EXPECT_EQ(shown.GetRed(x, y), expected.GetRed(x, y)) << severity;
        EXPECT_EQ(shown.GetGreen(x, y), expected.GetGreen(x, y)) << severity;
        EXPECT_EQ(shown.GetBlue(x, y), expected.GetBlue(x, y)) << severity;
    }
}

TEST_F(MessageDialogs, MotorChangeQuestionResultsAndImages) {
    struct Case {
        int imageType;
        bool image;
        int press;
        int expected;
    };
    // Image types 48, 16 and 64 show a picture and 32 hides it. The results are 1 for OK, 2 for
    // Cancel and 6 for the write-only button, which callers can so tell from a plain OK.
    for (const Case& c : {Case{48, true, platform::IDOK, 1}, Case{16, true, IDC_MSG_WRITE_ONLY, 6},
                          Case{64, true, platform::IDCANCEL, 2}, Case{32, false, platform::IDOK, 1}}) {
        CDlgMessageNB dialog;
        // Set before the dialog is run, since the picture is expected to be there already when the
        // lambda looks.
        dialog.imageType = c.imageType;
        bool shown = false;
        std::string text;
        EXPECT_EQ(RunModal(dialog, "message_nb_" + std::to_string(c.imageType) + ".png",
                           [&] {
                               shown = dialog.IsItemShown(IDC_MSG_PICTURE);
                               text = dialog.GetItemText(IDC_MSG_TEXT);
                               dialog.ClickItem(c.press);
                           }),
                  c.expected);
        EXPECT_EQ(shown, c.image) << c.imageType;
        EXPECT_NE(text.find("recalculate all parameters"), std::string::npos);
    }
}

TEST_F(MessageDialogs, SafePlcQuestionAndItsHelp) {
    // The first argument ends up in the title line inside the dialog, as the check on the captured
    // text shows. OK gives 1 and Cancel, tried on a second dialog, gives 2.
    CDlgMsgSafePlc dialog("SYS_CV_STOP_PLC (12)", "The PLC is not in a safe state.");
    std::string title;
    EXPECT_EQ(RunModal(dialog, "message_safe_plc.png",
                       [&] {
                           title = dialog.GetItemText(IDC_MSG_TITLE_LINE);
                           dialog.ClickItem(platform::IDOK);
                       }),
              1);
    EXPECT_EQ(title, "SYS_CV_STOP_PLC (12)");
    CDlgMsgSafePlc cancel("A (1)", "B");
    EXPECT_EQ(RunModal(cancel, "message_safe_plc_cancel.png", [&] { cancel.ClickItem(platform::IDCANCEL); }),
              2);
}

TEST_F(MessageDialogs, ListSelectKeepsTheChoice) {
    const std::vector<std::string> items{"Motor A", "Motor B", "Motor C"};
    // -1 means nothing is selected and 1 is "Motor B". OK with no selection is accepted and leaves
    // -1, so a caller must check for it before using the value as an index.
    for (int initial : {-1, 1}) {
        CDlgListSelect dialog;
        // The dialog keeps only a pointer to the list, so the vector is declared outside the loop
        // and outlives each dialog.
        dialog.items = &items;
        dialog.caption = "Export user motors";
        dialog.prompt = "Choose a motor";
        dialog.selected = initial;
        EXPECT_EQ(RunModal(dialog, "list_select.png", [&] { dialog.ClickItem(platform::IDOK); }),
                  platform::IDOK);
        EXPECT_EQ(dialog.selected, initial) << "OK takes the list's selection";
    }
}

TEST_F(MessageDialogs, WaitDialogProgressFinishAndAbort) {
    CDlgOp op("Export parameters");
    // This dialog is created without a modal loop, so the test itself has to let messages through,
    // with ProcessPending and RunUntil, before their effects can be seen.
    ASSERT_TRUE(op.Create());
    platform::ui::ProcessPending();
    EXPECT_EQ(op.Wx()->GetLabel().utf8_string(), "Export parameters... please wait");
    EXPECT_EQ(op.GetItemText(IDC_OP_LABEL), "Processing...");
    // A worker's progress arrives as a posted message.
    op.label = "Writing 3 of 4";
    // The first number is the position and the second says whether the work is finished: 75 with 0
    // moves the gauge to 75. The label set beforehand is on show once the message has been
    // handled.
    platform::PostMessage(op.Handle(), foundation::kWaitDialogMessage, 75, 0);
    platform::ui::RunUntil([&] { return op.Position() == 75; }, 5000);
    EXPECT_EQ(op.Position(), 75);
    EXPECT_EQ(op.GetItemText(IDC_OP_LABEL), "Writing 3 of 4");
    EXPECT_TRUE(platform::ui::SaveWindowPicture(op.Wx(), AppArtifacts() / "wait_dialog.png"));

    // No to the abort question leaves it running.
    prompts.PushAnswer(platform::IDNO);
    // Cancel asks first, and the answer queued above is taken during this click. Had none been
    // queued, the script would have nothing prepared for the question.
    op.ClickItem(platform::IDCANCEL);
    EXPECT_TRUE(op.IsAlive());
    EXPECT_FALSE(op.Ended());
    // An ASSERT, because the lines below index the first entry and must not run on an empty list.
    ASSERT_EQ(prompts.Asked().size(), 1u);
    EXPECT_EQ(prompts.Asked()[0].text, "Abort all pending operations; confirm?");
    EXPECT_EQ(prompts.Asked()[0].caption, "Close");
    // Enter does nothing.
    op.ClickItem(platform::IDOK);
    EXPECT_TRUE(op.IsAlive());

    // A second number of 1 ends the dialog as if by OK, and no question is asked.
    platform::PostMessage(op.Handle(), foundation::kWaitDialogMessage, 0, 1);
    platform::ui::RunUntil([&] { return op.Ended(); }, 5000);
    EXPECT_EQ(op.EndResult(), platform::IDOK);
    // The window is gone by now, but the op object still holds its result, so a caller can read
    // EndResult afterwards.
    EXPECT_FALSE(op.IsAlive());

    CDlgOp aborted("Import");
    ASSERT_TRUE(aborted.Create());
    prompts.PushAnswer(platform::IDYES);
    aborted.ClickItem(platform::IDCANCEL);
    // No waiting is needed: a Yes ends the dialog within the click itself, with Cancel as its
    // result.
    EXPECT_TRUE(aborted.Ended());
    EXPECT_EQ(aborted.EndResult(), platform::IDCANCEL);
    EXPECT_FALSE(aborted.IsAlive());
}

// The drive object's questions and error reports reach the program's dialogs by their kinds.
TEST_F(MessageDialogs, DriveQuestionsAndReportsReachTheirDialogs) {
    platform::ui::WxPromptService service;
    // Ties each prompt kind to its dialog. It has to happen before the first Custom call, since an
    // unregistered kind is only answered with Cancel.
    RegisterMessageDialogs(service);
    platform::SetPromptService(&service);
    // Presses a button of the modal dialog with the given title once it is up.
    auto pressIn = [](const std::string& title, int button, std::string* text) {
        // Custom blocks until its dialog ends, so the press is queued beforehand and runs from the
        // dialog's own event loop. Title and button are copied because the lambda outlives this
        // call; the string behind text must stay alive until the dialog is over.
        wxTheApp->CallAfter([title, button, text] {
            wxDialog* shown = nullptr;
            platform::ui::RunUntil(
                [&] {
                    for (wxWindow* w : wxTopLevelWindows)
                        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsShown() && d->GetTitle() == title)
                            shown = d;
                    return shown != nullptr;
                },
                10000);
            ASSERT_NE(shown, nullptr) << title;
            // The message may sit in a label or in a text control. For a text control the value
            // read next replaces the label.
            if (wxWindow* label = shown->FindWindow(IDC_MSG_TEXT)) *text = label->GetLabel().utf8_string();
            if (auto* edit = dynamic_cast<wxTextCtrl*>(shown->FindWindow(IDC_MSG_TEXT)))
                *text = edit->GetValue().utf8_string();
            // The click is handed straight to the dialog's event handler, with the button named as
            // its source, so no mouse input or focus is needed.
            wxCommandEvent click(wxEVT_BUTTON, button);
            click.SetEventObject(shown->FindWindow(button));
            shown->GetEventHandler()->ProcessEvent(click);
        });
    };
    std::string text;
    pressIn("Parameters", platform::IDNO, &text);
    // This kind takes the text first and then the title, while the details and strong kinds below
    // take the title first. Swapped strings would still compile, but pressIn would then look for
    // the wrong title.
    EXPECT_EQ(platform::Prompts().Custom(
                  drive::kMessageDialogPrompt,
                  {"Save all parameters in permanent memory. Confirm?", "Parameters", "2"}, nullptr),
              kMsgNo);
    EXPECT_EQ(text, "Save all parameters in permanent memory. Confirm?");

    pressIn("Import", platform::IDOK, &text);
    EXPECT_EQ(platform::Prompts().Custom(drive::kMessageDetailsPrompt,
                                         {"Import", "Init procedure write error", "code -303", "2"}, nullptr),
              platform::IDOK);
    // The firmware download's emphasised warning: No declines (its Yes waits for the tick).
    pressIn("Download firmware", platform::IDNO, &text);
    EXPECT_EQ(platform::Prompts().Custom(drive::kMessageStrongPrompt,
                                         {"Download firmware", "A boot file has been selected!",
                                          "The firmware checks its compatibility with the boot.", "2"},
                                         nullptr),
              kMsgNo);
    EXPECT_EQ(text, "A boot file has been selected!");
    // A kind nobody registered opens no dialog and counts as Cancel, so a caller treats it as a
    // refusal.
    EXPECT_EQ(platform::Prompts().Custom("NoSuchDialog", {}, nullptr), platform::IDCANCEL);
    // The service is a local that dies at the end of this body, before TearDown runs, so the
    // global pointer is moved back to the fixture's prompts first.
    platform::SetPromptService(&prompts);
}

}  // namespace
