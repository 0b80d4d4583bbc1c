/*
 * Builds the message, warning, selection and wait dialogs from control lists in dialog units and
 * turns the button pressed into a result code. Constructors and public fields only store what to
 * show; the OnInitDialog methods put it into the controls, so callers set it before the dialog
 * opens. The question box and the strong warning answer with the kMsg codes, the others with plain
 * button ids. RegisterMessageDialogs lets the prompt service open three of them from a list of
 * strings. The wait window is driven by messages instead and keeps its result for the caller to
 * read.
 */
#include "drive/ui/MessageDialogs.h"

#include <cstdlib>
#include <string>

#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/statbmp.h>

#include "controls/StaticColor.h"
#include "drive/ErrorReport.h"
#include "drive/ui/HelpTopics.h"
#include "foundation/MessageIds.h"
#include "platform/Prompt.h"
#include "platform/ui/Images.h"
#include "platform/ui/WxPrompts.h"

namespace drive::ui {
namespace {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DluRect;
namespace style = platform::ui::style;

constexpr int IDYES = platform::IDYES;
constexpr int IDNO = platform::IDNO;
constexpr int IDOK = platform::IDOK;
constexpr int IDCANCEL = platform::IDCANCEL;

// Image 0 gives the control an empty text, so it starts without a picture; CDlgMessageNB sets or
// hides its own when it opens.
ControlSpec Picture(int image, DluRect rect) {
    return {IDC_MSG_PICTURE, ControlKind::Picture, image > 0 ? std::to_string(image) : std::string(), 0,
            rect};
}

ControlSpec ReadOnlyText(int id, DluRect rect, unsigned extra = 0) {
    return {id, ControlKind::Edit, "", style::ReadOnly | style::Multiline | extra, rect};
}

// The cast is not checked: it relies on the window behind a Dialog being a wxDialog.
wxDialog* DialogWindow(const platform::ui::Dialog& dialog) {
    return static_cast<wxDialog*>(dialog.Wx());
}

}  // namespace

// The base codes lie two apart, which leaves room for the tick: No is 8 and ticked No is 8 + 1 =
// 9. A button that is neither Yes nor No counts as Ok.
int MessageBoxCode(int button, bool ticked) {
    const int base = button == IDYES ? kMsgYes : button == IDNO ? kMsgNo : kMsgOk;
    return base + (ticked ? 1 : 0);
}

// The two answers are independent: 9 (No, ticked) gives proceed false and suppress true. A code
// outside 4 to 9 leaves both false, so an unexpected result never goes on.
MessageBoxAnswer InterpretMessageBoxCode(int code) {
    MessageBoxAnswer answer;
    answer.proceed = code == kMsgYes || code == kMsgYesTicked || code == kMsgOk || code == kMsgOkTicked;
    answer.suppress = code == kMsgYesTicked || code == kMsgNoTicked || code == kMsgOkTicked;
    return answer;
}

// ---------------------------------------------------------------- CdlgMessageBox

CdlgMessageBox::CdlgMessageBox(int buttons)
    : Dialog({"Message Title",
              DluRect{0, 0, 323, 66},
              {Picture(kWarningImage, {7, 7, 32, 32}),
               ReadOnlyText(IDC_MSG_TEXT, {44, 4, 272, 43}),
               {IDC_MSG_DONT_SHOW, ControlKind::Check, "Don't show this message again", 0,
                DluRect{7, 50, 150, 10}},
               {IDYES, ControlKind::DefaultButton, "Yes", 0, DluRect{190, 48, 40, 14}},
               {IDOK, ControlKind::Button, "Ok", style::Hidden, DluRect{233, 48, 40, 14}},
               {IDNO, ControlKind::Button, "No", 0, DluRect{276, 48, 40, 14}}}}),
      buttons_(buttons) {
    OnCommand(IDYES, platform::ui::Notify::Clicked, [this] { End(IDYES); });
    OnCommand(IDNO, platform::ui::Notify::Clicked, [this] { End(IDNO); });
}

// Only stores the values. The caption reaches the window in OnInitDialog, and the text and the
// tick pass through DoDataExchange, so this has to come before DoModal.
void CdlgMessageBox::SetMessage(const std::string& text, const std::string& caption, bool checked) {
    text_ = text;
    caption_ = caption;
    checked_ = checked;
}

// Picks the visible buttons: Yes and No for 2, otherwise Ok alone. The control list starts with
// Yes and No shown, so all three are set here in either case.
bool CdlgMessageBox::OnInitDialog() {
    const bool yesNo = buttons_ == 2;
    ShowItem(IDYES, yesNo);
    ShowItem(IDNO, yesNo);
    ShowItem(IDOK, !yesNo);
    Wx()->SetLabel(wxString::FromUTF8(caption_));
    return Dialog::OnInitDialog();
}

// Ties the text and the tick to their members. End relies on this to bring the user's tick back
// into checked_.
void CdlgMessageBox::DoDataExchange(platform::ui::DataExchange& dx) {
    dx.Text(IDC_MSG_TEXT, text_);
    dx.Check(IDC_MSG_DONT_SHOW, checked_);
}

void CdlgMessageBox::End(int button) {
    // The tick must be read from the control first; otherwise the code would be built from the
    // value SetMessage stored.
    UpdateData(true);
    EndDialog(MessageBoxCode(button, checked_));
}

void CdlgMessageBox::OnOK() {
    End(IDOK);
}

// Leaving the box without a button counts as No, also when it shows Ok alone: the code is 8 or 9,
// so proceed is false, and a tick is still honoured.
void CdlgMessageBox::OnCancel() {
    End(IDNO);
}

// ---------------------------------------------------------------- CdlgMessageDetails

namespace {

// Through the client size: the toolkit does not carry out a window height of its own once the
// window has one, and a collapsed box kept its details' empty room below its buttons.
void SetWindowHeight(wxWindow* window, int height) {
    // The height passed in is that of the whole window, so title bar and borders come off first:
    // 200 with a frame of 30 sets a client height of 170.
    const int frame = window->GetSize().y - window->GetClientSize().y;
    window->SetClientSize(window->GetClientSize().x, height - frame);
}

}  // namespace

// Must run before the first Toggle, since both heights are 0 until then. The two vertical
// positions have to share one coordinate system, as only their difference is kept.
void DetailsToggle::Measure(int collapsedBottom, int windowTop, int fullHeight) {
    collapsedHeight_ = collapsedBottom - windowTop;
    fullHeight_ = fullHeight;
}

// expanded_ starts as true because the window is laid out at full height, so the first call
// collapses it.
int DetailsToggle::Toggle() {
    expanded_ = !expanded_;
    return expanded_ ? fullHeight_ : collapsedHeight_;
}

// Error and warning severities have pictures of their own; any other value gets the information
// picture. The caption may be empty, in which case OnInitDialog looks for one.
CdlgMessageDetails::CdlgMessageDetails(const std::string& caption, const std::string& text,
                                       const std::string& details, int severity)
    : Dialog({"",
              DluRect{0, 0, 293, 97},
              {Picture(severity == drive::kSeverityError     ? kErrorImage
                       : severity == drive::kSeverityWarning ? kWarningImage
                                                             : kInformationImage,
                       {7, 7, 32, 32}),
               ReadOnlyText(IDC_MSG_TEXT, {40, 7, 249, 29}),
               {IDOK, ControlKind::DefaultButton, "OK", 0, DluRect{182, 40, 50, 14}},
               {IDC_MSG_DETAILS, ControlKind::Button, "Details", 0, DluRect{236, 40, 50, 14}},
               ReadOnlyText(IDC_MSG_DETAILS_TEXT, {6, 57, 281, 37})}}),
      caption_(caption),
      text_(text),
      details_(details) {
    OnCommand(IDC_MSG_DETAILS, platform::ui::Notify::Clicked, [this] { OnDetails(); });
}

bool CdlgMessageDetails::OnInitDialog() {
    wxWindow* button = Item(IDC_MSG_DETAILS);
    wxDialog* dialog = DialogWindow(*this);
    // Measured in window coordinates: the window is not on the screen yet.
    const int frameTop = dialog->GetSize().y - dialog->GetClientSize().y;
    // The button's rectangle is relative to the client area, so the frame is added. GetBottom is
    // the last row inside the button, hence the + 1 before the gap of 12: frame 30 and bottom row
    // 107 give 30 + 107 + 1 + 12 = 150. The full height must be taken here, before anything
    // shrinks the window.
    toggle_.Measure(frameTop + button->GetRect().GetBottom() + 1 + 12, 0, dialog->GetSize().y);
    // A minimum height of 1 lets the window become shorter than its controls; the width stays as
    // the lower limit.
    dialog->SetMinSize(wxSize(dialog->GetSize().GetWidth(), 1));
    // A report without a caption of its own takes the title of the window the user acted in.
    if (caption_.empty())
        if (const wxWindow* owner =
                dialog->GetParent() != nullptr ? wxGetTopLevelParent(dialog->GetParent()) : nullptr)
            caption_ = owner->GetLabel().utf8_string();
    dialog->SetLabel(wxString::FromUTF8(caption_));
    SetItemText(IDC_MSG_TEXT, text_);
    SetItemText(IDC_MSG_DETAILS_TEXT, details_);
    OnDetails();  // opens collapsed
    return true;
}

// Runs for the button and once while the dialog opens. The toggle comes first because the button
// text and the visibility below are read from the new state.
void CdlgMessageDetails::OnDetails() {
    const int height = toggle_.Toggle();
    SetItemText(IDC_MSG_DETAILS, toggle_.ButtonText());
    // Hidden as well as cut off: the toolkit may keep a window as tall as its controls.
    ShowItem(IDC_MSG_DETAILS_TEXT, toggle_.Expanded());
    SetWindowHeight(DialogWindow(*this), height);
}

// ---------------------------------------------------------------- CdlgMessageStrong

CdlgMessageStrong::CdlgMessageStrong(const std::string& caption, const std::string& text,
                                     const std::string& details, int buttons)
    : Dialog({"Message title",
              DluRect{0, 0, 336, 151},
              {Picture(kWarningImage, {7, 7, 32, 32}),
               {IDC_MSG_TEXT, ControlKind::Edit, "", style::ReadOnly | style::Multiline | style::Hidden,
                DluRect{44, 7, 285, 30}},
               {IDC_MSG_ACKNOWLEDGE, ControlKind::Check,
                "I have understood this message and agree to continue (check me to enable the yes button)", 0,
                DluRect{7, 41, 322, 12}},
               {IDYES, ControlKind::DefaultButton, "Yes", style::Disabled, DluRect{143, 58, 50, 14}},
               {IDOK, ControlKind::Button, "Ok", style::Hidden, DluRect{197, 58, 50, 14}},
               {IDNO, ControlKind::Button, "No", 0, DluRect{197, 58, 50, 14}},
               {IDC_MSG_DETAILS, ControlKind::Button, "Details...", 0, DluRect{279, 58, 50, 14}},
               ReadOnlyText(IDC_MSG_DETAILS_TEXT, {7, 80, 322, 45}),
               {IDC_MSG_CLOSE_DETAILS, ControlKind::Button, "Close details", 0, DluRect{279, 130, 50, 14}}}}),
      caption_(caption),
      text_(text),
      details_(details),
      buttons_(buttons) {
    // The tick of this dialog is an acknowledgement, not a wish to suppress the message, so the
    // ticked codes are never returned.
    OnCommand(IDYES, platform::ui::Notify::Clicked, [this] { EndDialog(kMsgYes); });
    OnCommand(IDNO, platform::ui::Notify::Clicked, [this] { EndDialog(kMsgNo); });
    // Yes follows the box both ways: taking the tick out disables it again.
    OnCommand(IDC_MSG_ACKNOWLEDGE, platform::ui::Notify::Clicked,
              [this] { EnableItem(IDYES, IsItemChecked(IDC_MSG_ACKNOWLEDGE) == 1); });
    // Opening and closing have separate buttons. Details stays disabled while the area is open,
    // and Close details, which lies inside the area, enables it again.
    OnCommand(IDC_MSG_DETAILS, platform::ui::Notify::Clicked, [this] {
        EnableItem(IDC_MSG_DETAILS, false);
        ShowDetails(true);
        height_ = halfHeight_ * 2;
        SetWindowHeight(Wx(), height_);
    });
    OnCommand(IDC_MSG_CLOSE_DETAILS, platform::ui::Notify::Clicked, [this] {
        height_ = halfHeight_;
        SetWindowHeight(Wx(), height_);
        ShowDetails(false);
        EnableItem(IDC_MSG_DETAILS, true);
    });
}

bool CdlgMessageStrong::OnInitDialog() {
    wxDialog* dialog = DialogWindow(*this);
    dialog->SetLabel(wxString::FromUTF8(caption_));
    // Taken from the full height, before the window is cut. The division drops an odd pixel: 301
    // gives a half of 150, and opening the details then restores 300.
    halfHeight_ = dialog->GetSize().GetHeight() / 2;
    height_ = halfHeight_;
    // The window may be smaller than its controls: the details area is cut off below the fold.
    dialog->SetMinSize(wxSize(dialog->GetSize().GetWidth(), 1));
    SetWindowHeight(dialog, halfHeight_);
    ShowDetails(false);
    EnableItem(IDC_MSG_DETAILS, true);
    // The coloured label takes the text edit's place.
    wxWindow* edit = Item(IDC_MSG_TEXT);
    // The parent window owns its children in wxWidgets and destroys the label with them, so label_
    // is a plain pointer that must not be deleted.
    auto* label = new controls::CLabelColor();
    label->Create(edit->GetParent(), wxID_ANY, text_, edit->GetPosition(), edit->GetSize());
    label->textColor = 0x000000;
    label->textBackground = 0xFFFFFF;
    label->brushColor = 0xFFFFFF;
    label->SetFont(wxFont(wxFontInfo(11).Bold().FaceName("Arial")));
    label->Show();
    label_ = label;
    // The hidden field keeps the text too, for whatever reads the dialog's texts.
    SetItemText(IDC_MSG_TEXT, text_);
    // Ok and No occupy the same rectangle, so exactly one of them may be visible. Without Yes
    // there is nothing to enable, and the acknowledgement box goes too.
    const bool yesNo = buttons_ == 2;
    ShowItem(IDYES, yesNo);
    ShowItem(IDNO, yesNo);
    ShowItem(IDC_MSG_ACKNOWLEDGE, yesNo);
    ShowItem(IDOK, !yesNo);
    SetItemText(IDC_MSG_DETAILS_TEXT, details_);
    return true;
}

// Changes visibility only; the callers set the height and the state of the Details button
// themselves.
void CdlgMessageStrong::ShowDetails(bool show) {
    // Hidden as well as cut off: the toolkit may keep a window as tall as its controls.
    ShowItem(IDC_MSG_DETAILS_TEXT, show);
    ShowItem(IDC_MSG_CLOSE_DETAILS, show);
}

void CdlgMessageStrong::OnOK() {
    // While Yes and No are shown, Ok is hidden and this does nothing, so a default OK action
    // cannot get round the acknowledgement.
    if (IsItemShown(IDOK)) EndDialog(kMsgOk);
}

void CdlgMessageStrong::OnCancel() {
    // Escape and the close box leave the warning standing: only its buttons answer it.
}

// ---------------------------------------------------------------- CDlgMessageNB

CDlgMessageNB::CDlgMessageNB()
    : Dialog({"Write",
              DluRect{0, 0, 324, 66},
              {Picture(0, {7, 7, 32, 32}),
               ReadOnlyText(IDC_MSG_TEXT, {44, 7, 273, 36}),
               {IDOK, ControlKind::DefaultButton, "Write and recalculate", 0, DluRect{124, 47, 80, 14}},
               {IDC_MSG_WRITE_ONLY, ControlKind::Button, "Write only", 0, DluRect{208, 47, 52, 14}},
               {IDCANCEL, ControlKind::Button, "Cancel", 0, DluRect{264, 47, 53, 14}}}}) {
    OnCommand(IDC_MSG_WRITE_ONLY, platform::ui::Notify::Clicked, [this] { EndDialog(IDYES); });
}

bool CDlgMessageNB::OnInitDialog() {
    SetItemText(IDC_MSG_TEXT, text);
    // An image type other than these three gives 0, and the empty picture control is hidden. The
    // text keeps its place either way.
    const int image = imageType == 16   ? kErrorImage
                      : imageType == 48 ? kWarningImage
                      : imageType == 64 ? kInformationImage
                                        : 0;
    if (image != 0) {
        ItemAs<wxStaticBitmap>(IDC_MSG_PICTURE)->SetBitmap(platform::ui::LoadImageResource(image));
    } else {
        ShowItem(IDC_MSG_PICTURE, false);
    }
    return true;
}

// ---------------------------------------------------------------- CDlgMsgSafePlc

CDlgMsgSafePlc::CDlgMsgSafePlc(const std::string& titleLine, const std::string& message)
    : Dialog({"System manager",
              DluRect{0, 0, 260, 111},
              {Picture(kWarningImage, {7, 7, 32, 32}),
               {IDC_MSG_TITLE_LINE, ControlKind::Static, "", 0, DluRect{44, 7, 209, 8}},
               {IDC_MSG_TEXT, ControlKind::Static, "", 0, DluRect{44, 19, 209, 71}},
               {IDOK, ControlKind::DefaultButton, "OK", 0, DluRect{95, 92, 50, 14}},
               {IDCANCEL, ControlKind::Button, "Cancel", 0, DluRect{149, 92, 50, 14}},
               {IDC_MSG_HELP, ControlKind::Button, "Help", 0, DluRect{203, 92, 50, 14}}}}),
      title_(titleLine),
      message_(message) {
    // helpFile is read at the click, so a caller may change it after construction. Help does not
    // end the dialog; the part after '#' is cut off for the file search and handed to the browser.
    OnCommand(IDC_MSG_HELP, platform::ui::Notify::Clicked,
              [this] { ShowHelpTopic(helpFile + "::/ID_SEZ_SystemManager.html#ID_PAR_SafetyCondition"); });
}

bool CDlgMsgSafePlc::OnInitDialog() {
    SetItemText(IDC_MSG_TITLE_LINE, title_);
    SetItemText(IDC_MSG_TEXT, message_);
    return true;
}

// ---------------------------------------------------------------- CDlgListSelect

CDlgListSelect::CDlgListSelect()
    : Dialog({"",
              DluRect{0, 0, 199, 144},
              {{IDC_MSG_PROMPT, ControlKind::Static, "", 0, DluRect{7, 7, 185, 8}},
               {IDC_MSG_LIST, ControlKind::ListBox, "", style::Border, DluRect{7, 18, 185, 99}},
               {IDOK, ControlKind::DefaultButton, "OK", 0, DluRect{88, 123, 50, 14}},
               {IDCANCEL, ControlKind::Button, "Cancel", 0, DluRect{142, 123, 50, 14}}}}) {
    // The user's choice, followed as it is made: the toolkit may show a first row as selected
    // when the list only got the focus.
    OnCommand(IDC_MSG_LIST, platform::ui::Notify::SelChanged,
              [this] { current_ = ItemAs<wxListBox>(IDC_MSG_LIST)->GetSelection(); });
}

// Fills the list from the caller's vector, which is read only here and must live until the dialog
// has opened; a null pointer leaves the list empty. A preselection outside the rows is ignored:
// with three rows, 2 is the last valid value and 3 selects nothing.
bool CDlgListSelect::OnInitDialog() {
    auto* list = ItemAs<wxListBox>(IDC_MSG_LIST);
    if (items != nullptr) {
        for (const std::string& item : *items) list->Append(wxString::FromUTF8(item));
    }
    Wx()->SetLabel(wxString::FromUTF8(caption));
    SetItemText(IDC_MSG_PROMPT, prompt);
    if (selected >= 0 && selected < static_cast<int>(list->GetCount())) {
        list->SetSelection(selected);
        // SetSelection sends no event in wxWidgets, so the handler that follows the user's choice
        // does not run and current_ is set by hand.
        current_ = selected;
    }
    FocusItem(IDOK);
    return true;
}

// Confirming without a choice stores -1, so callers have to check selected even after IDOK. The
// member is not touched before this point, and the value given stays when the dialog is cancelled.
void CDlgListSelect::OnOK() {
    selected = current_;
    EndDialog(IDOK);
}

// ---------------------------------------------------------------- CDlgOp

CDlgOp::CDlgOp(const std::string& title)
    : Dialog({"...",
              DluRect{0, 0, 360, 68},
              {{IDC_OP_LABEL, ControlKind::Static, "", style::Center, DluRect{7, 10, 346, 10}},
               {IDC_OP_PROGRESS, ControlKind::Progress, "", 0, DluRect{7, 26, 346, 12}},
               {IDCANCEL, ControlKind::Button, "Abort", 0, DluRect{155, 46, 50, 14}}}}),
      title_(title) {
    // lParam tells the kind of message: 0 is progress with the new position in wParam, 1 ends the
    // wait with IDOK, and other values are ignored. The label is read again with each progress
    // message, so a sender changes it first and then sends.
    OnMessageId(foundation::kWaitDialogMessage, [this](uintptr_t wParam, intptr_t lParam) -> intptr_t {
        if (lParam == 0) {
            if (auto* gauge = ItemAs<wxGauge>(IDC_OP_PROGRESS)) gauge->SetValue(static_cast<int>(wParam));
            SetItemText(IDC_OP_LABEL, label);
        } else if (lParam == 1) {
            Finish(IDOK);
        }
        return 0;
    });
}

bool CDlgOp::OnInitDialog() {
    Wx()->SetLabel(wxString::FromUTF8(title_ + "... please wait"));
    SetItemText(IDC_OP_LABEL, label);
    if (auto* gauge = ItemAs<wxGauge>(IDC_OP_PROGRESS)) gauge->SetValue(0);
    return true;
}

// Without a gauge the position reads as 0, the same as at the start.
int CDlgOp::Position() const {
    auto* gauge = ItemAs<wxGauge>(IDC_OP_PROGRESS);
    return gauge != nullptr ? gauge->GetValue() : 0;
}

// Abort has to be confirmed; any answer but Yes leaves the wait window open. Confirming only
// records IDCANCEL and closes the window, so whoever runs the work must look at Ended and
// EndResult to stop.
void CDlgOp::OnCancel() {
    const platform::PromptOwner owner(Handle());
    if (platform::ui::MessageBox("Abort all pending operations; confirm?", "Close",
                                 platform::MB_YESNO | platform::MB_ICONEXCLAMATION) == IDYES)
        Finish(IDCANCEL);
}

// The result is stored before the window ends, so it is already there for anyone who looks while
// EndDialog runs. The modeless window has no DoModal result to return it through.
void CDlgOp::Finish(int result) {
    ended_ = true;
    endResult_ = result;
    EndDialog(result);
}

// Each handler turns the string arguments into a dialog and returns its result code. Arguments
// missing at the end read as empty strings, so a short list is accepted.
void RegisterMessageDialogs(platform::ui::WxPromptService& prompts) {
    // Both open in front of the asker's window (DoModal's PromptParent).
    prompts.RegisterCustom(drive::kMessageDialogPrompt, [](const std::vector<std::string>& args, int*) {
        const auto arg = [&args](size_t i) { return i < args.size() ? args[i] : std::string(); };
        // The order here is text, caption, buttons, while the two dialogs below take the caption
        // first. Anything but "2" gives Ok alone, and the box starts without a tick.
        CdlgMessageBox box(arg(2) == "2" ? 2 : 0);
        box.SetMessage(arg(0), arg(1), false);
        return box.DoModal();
    });
    prompts.RegisterCustom(drive::kMessageStrongPrompt, [](const std::vector<std::string>& args, int*) {
        const auto arg = [&args](size_t i) { return i < args.size() ? args[i] : std::string(); };
        // atoi turns a missing or non-numeric button argument into 0, which shows Ok alone.
        CdlgMessageStrong dialog(arg(0), arg(1), arg(2), std::atoi(arg(3).c_str()));
        return dialog.DoModal();
    });
    prompts.RegisterCustom(drive::kMessageDetailsPrompt, [](const std::vector<std::string>& args, int*) {
        const auto arg = [&args](size_t i) { return i < args.size() ? args[i] : std::string(); };
        // The fourth argument is the severity that chooses the picture; when missing it becomes 0,
        // the constructor's own default.
        CdlgMessageDetails dialog(arg(0), arg(1), arg(2), std::atoi(arg(3).c_str()));
        return dialog.DoModal();
    });
}

}  // namespace drive::ui
