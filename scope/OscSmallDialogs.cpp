/*
 * Small dialogs around the oscilloscope screen, and the bookkeeping for frozen copies of its
 * channel traces. The save and upload-error dialogs only collect an answer, which the caller gets
 * through the end code and, for some, through fields filled before the dialog ends. The memory
 * dialog keeps no state of its own: each click goes to CMemoryTraces, which changes the scope's
 * elements, and the radios are then redrawn from what it holds. The display options dialog reads
 * the drive settings and the scope when it opens and writes both back on OK.
 */
#include "scope/OscSmallDialogs.h"

#include <optional>

#include <wx/textctrl.h>

#include "drive/Qd.h"
#include "platform/Prompt.h"
#include "scope/ScopeCtrl.h"

namespace scope {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DluRect;
namespace style = platform::ui::style;

CdlgOscSaveInfo::CdlgOscSaveInfo(const std::string& caption, std::string& description)
    : Dialog(platform::ui::DialogSpec{
          caption,
          DluRect{0, 0, 220, 96},
          {ControlSpec(IDC_HINT, ControlKind::Static,
                       "Optional: enter a short description,\n or leave the text blank", 0,
                       DluRect{7, 7, 206, 18}),
           ControlSpec(IDC_DESCRIPTION, ControlKind::Edit, "", style::Multiline, DluRect{7, 28, 206, 42}),
           ControlSpec(IDC_OK, ControlKind::DefaultButton, "Ok", 0, DluRect{107, 75, 50, 14}),
           ControlSpec(platform::IDCANCEL, ControlKind::Button, "Cancel", 0, DluRect{163, 75, 50, 14})},
          false}),
      description_(description) {}

bool CdlgOscSaveInfo::OnInitDialog() {
    // A description that already exists is shown read-only and OK merely confirms it; only an
    // empty one can be typed in.
    if (!description_.empty()) {
        SetItemText(IDC_HINT, "Press OK to continue");
        SetItemText(IDC_DESCRIPTION, description_);
        if (auto* edit = ItemAs<wxTextCtrl>(IDC_DESCRIPTION)) edit->SetEditable(false);
    }
    // OK has its own id and handler here, because the text must be fetched from the control before
    // the dialog ends. Cancel leaves description_ as it was.
    OnCommand(IDC_OK, platform::ui::Notify::Clicked, [this] {
        description_ = GetItemText(IDC_DESCRIPTION);
        EndDialog(platform::IDOK);
    });
    return true;
}

void CdlgOscSaveInfo::OnCancel() {
    EndDialog(platform::IDCANCEL);
}

// ---- a channel's upload failed ----

std::string UploadErrorQuestion(int channel) {
    // The number is printed as given, so channel 2 reads "channel 2"; nothing is added to it as
    // the memory dialog does for its "Ch" labels.
    std::string text = "Error uploading channel ";
    text += std::to_string(channel);
    text += " from the Drive. What I have to do?";
    return text;
}

// The answer is the end code alone: platform::IDOK keeps the old data, platform::IDCANCEL drops
// it.
CDlgOscErrorSingle::CDlgOscErrorSingle(int channel)
    : Dialog(
          platform::ui::DialogSpec{"Error uploading channel",
                                   DluRect{0, 0, 236, 62},
                                   {ControlSpec(IDC_TEXT, ControlKind::Static, "", 0, DluRect{7, 7, 222, 24}),
                                    ControlSpec(platform::IDOK, ControlKind::DefaultButton,
                                                "Keep old channel data", 0, DluRect{7, 41, 108, 14}),
                                    ControlSpec(platform::IDCANCEL, ControlKind::Button,
                                                "Cancel channel data", 0, DluRect{121, 41, 108, 14})},
                                   false}),
      channel_(channel) {}

bool CDlgOscErrorSingle::OnInitDialog() {
    SetItemText(IDC_TEXT, UploadErrorQuestion(channel_));
    return true;
}

CDlgOscErrorMulti::CDlgOscErrorMulti(int channel)
    : Dialog(platform::ui::DialogSpec{
          "Error uploading channel",
          DluRect{0, 0, 236, 92},
          {ControlSpec(IDC_TEXT, ControlKind::Static, "", 0, DluRect{7, 7, 222, 24}),
           ControlSpec(IDC_KEEP, ControlKind::Check, "Keep old trace", 0, DluRect{7, 36, 150, 10}),
           ControlSpec(IDC_NO_ASK, ControlKind::Check, "Don't show this message again", 0,
                       DluRect{7, 50, 150, 10}),
           ControlSpec(IDC_STOP, ControlKind::Button, "Stop triggering", 0, DluRect{7, 71, 108, 14}),
           ControlSpec(IDC_CONTINUE, ControlKind::DefaultButton, "Continue", 0, DluRect{121, 71, 108, 14})},
          false}),
      channel_(channel) {}

bool CDlgOscErrorMulti::OnInitDialog() {
    SetItemText(IDC_TEXT, UploadErrorQuestion(channel_));
    // The boxes start from the public fields, so values set before the dialog opens appear as its
    // defaults.
    CheckItem(IDC_KEEP, keepOldTrace ? 1 : 0);
    CheckItem(IDC_NO_ASK, dontAskAgain ? 1 : 0);
    OnCommand(IDC_STOP, platform::ui::Notify::Clicked, [this] { End(kStop); });
    OnCommand(IDC_CONTINUE, platform::ui::Notify::Clicked, [this] { End(kContinue); });
    return true;
}

// Both buttons end here, so the ticks are copied into the fields whichever is pressed, while the
// controls can still be read.
void CDlgOscErrorMulti::End(int result) {
    keepOldTrace = IsItemChecked(IDC_KEEP) == 1;
    dontAskAgain = IsItemChecked(IDC_NO_ASK) == 1;
    EndDialog(result);
}

// Cancelling counts as Stop but bypasses End, so keepOldTrace and dontAskAgain keep the values
// they had before.
void CDlgOscErrorMulti::OnCancel() {
    EndDialog(kStop);
}

// ---- memory traces ----

bool CMemoryTraces::CloneExists(int channel) const {
    // Ids 0 to 3 are the live channels, so a clone's id is 4 or more, and -1 means none. The scope
    // is asked as well, since a remembered id is no proof that the element is still there.
    const int id = clones_[Index(channel)];
    return id >= 4 && scope_ != nullptr && scope_->FindElement(id) != nullptr;
}

bool CMemoryTraces::Clone(int channel) {
    if (scope_ == nullptr || scope_->FindElement(channel) == nullptr) return false;
    // The earlier clone goes first, so a channel never has more than one. The choice is left
    // alone: with "Channel" chosen, a new clone stays hidden until Memory or Both is picked.
    if (CloneExists(channel)) scope_->DeleteElement(clones_[Index(channel)]);
    const std::optional<int> id = scope_->CopyElement(channel);
    clones_[Index(channel)] = id ? *id : -1;
    ApplyModes(channel);
    return id.has_value();
}

void CMemoryTraces::Destroy(int channel) {
    if (CloneExists(channel)) scope_->DeleteElement(clones_[Index(channel)]);
    clones_[Index(channel)] = -1;
    // Going back to kChannel makes the live trace visible again; a leftover kMemory would keep it
    // hidden with no clone to show instead.
    choices_[Index(channel)] = kChannel;
    ApplyModes(channel);
}

void CMemoryTraces::Choose(int channel, int choice) {
    // Without a clone, Memory and Both fall back to Channel, so the live trace can't be hidden in
    // favour of nothing.
    if (choice != kChannel && !CloneExists(channel)) choice = kChannel;
    choices_[Index(channel)] = static_cast<int16_t>(choice);
    ApplyModes(channel);
}

// Turns the stored choice into element modes: Channel gives live 2 and clone 1, Memory gives live
// 1 and clone 2, Both gives 2 and 2. Missing elements are skipped.
void CMemoryTraces::ApplyModes(int channel) {
    if (scope_ == nullptr) return;
    constexpr int kHidden = 1, kShown = 2;
    const int choice = choices_[Index(channel)];
    if (CGraphElement* e = scope_->FindElement(channel)) e->mode = choice == kMemory ? kHidden : kShown;
    if (CloneExists(channel))
        if (CGraphElement* c = scope_->FindElement(clones_[Index(channel)]))
            c->mode = choice == kChannel ? kHidden : kShown;
    scope_->Redraw();
}

namespace {

std::vector<ControlSpec> MemoryControls() {
    std::vector<ControlSpec> c;
    // One row per channel, 30 units apart. For ch = 2, y is 64, the radios take offsets 6 to 8 and
    // the buttons offsets 4 and 5. RadioId, CloneButton and DestroyButton must yield these same
    // ids.
    for (int ch = 0; ch < 4; ++ch) {
        const int y = 4 + ch * 30;
        c.emplace_back(CdlgOscMemory::IDC_GROUP + ch, ControlKind::GroupBox,
                       "Ch" + std::to_string(ch + 1) + " control:", 0, DluRect{4, y, 252, 27});
        const char* labels[] = {"Channel", "Memory", "Both"};
        // The Group style on each row's first radio starts a new set, so the rows are chosen
        // independently.
        for (int k = 0; k < 3; ++k)
            c.emplace_back(CdlgOscMemory::IDC_FIRST_RADIO + ch * 3 + k, ControlKind::Radio, labels[k],
                           k == 0 ? style::Group : 0u, DluRect{10 + k * 46, y + 12, 44, 10});
        c.emplace_back(CdlgOscMemory::IDC_FIRST_CLONE + ch * 2, ControlKind::Button, "Clone track", 0,
                       DluRect{152, y + 10, 50, 13});
        c.emplace_back(CdlgOscMemory::IDC_FIRST_CLONE + ch * 2 + 1, ControlKind::Button, "Destroy clone", 0,
                       DluRect{204, y + 10, 50, 13});
    }
    return c;
}

}  // namespace

CdlgOscMemory::CdlgOscMemory(CMemoryTraces& traces, std::function<void()> closed)
    : Dialog(
          platform::ui::DialogSpec{"Oscilloscope memory", DluRect{0, 0, 260, 126}, MemoryControls(), false}),
      traces_(traces),
      closed_(std::move(closed)) {}

bool CdlgOscMemory::OnInitDialog() {
    for (int ch = 0; ch < 4; ++ch) {
        // The handlers capture ch and k by value, as they run long after these loops have ended.
        for (int k = 0; k < 3; ++k)
            OnCommand(RadioId(ch, k), platform::ui::Notify::Clicked, [this, ch, k] {
                traces_.Choose(ch, k);
                // Choose may have turned the request down, so the radios are set again from the
                // stored choice rather than left as clicked.
                ShowChoices();
            });
        OnCommand(CloneButton(ch), platform::ui::Notify::Clicked, [this, ch] {
            traces_.Clone(ch);
            ShowChoices();
        });
        OnCommand(DestroyButton(ch), platform::ui::Notify::Clicked, [this, ch] {
            traces_.Destroy(ch);
            ShowChoices();
        });
    }
    ShowChoices();
    return true;
}

void CdlgOscMemory::ShowChoices() {
    for (int ch = 0; ch < 4; ++ch)
        for (int k = 0; k < 3; ++k) CheckItem(RadioId(ch, k), traces_.ChoiceOf(ch) == k ? 1 : 0);
}

void CdlgOscMemory::OnCancel() {
    // The callback is optional and runs before EndDialog, so it must not destroy this dialog.
    if (closed_) closed_();
    EndDialog(platform::IDCANCEL);
}

// ---- display options ----

CdlgOscDisplayOptions::CdlgOscDisplayOptions(drive::CQd& qd, CScopeCtrl& scope)
    : Dialog(platform::ui::DialogSpec{
          "Oscilloscope options",
          DluRect{0, 0, 200, 110},
          {ControlSpec(1, ControlKind::GroupBox, "Autoscale settings:", 0, DluRect{4, 4, 192, 28}),
           ControlSpec(IDC_COMMON_ZERO, ControlKind::Radio, "Common zero", style::Group,
                       DluRect{10, 16, 80, 10}),
           ControlSpec(IDC_ABSOLUTE_ZERO, ControlKind::Radio, "Absolute zero", 0, DluRect{100, 16, 80, 10}),
           ControlSpec(2, ControlKind::GroupBox, "Channels scale anchor settings:", 0,
                       DluRect{4, 36, 192, 50}),
           ControlSpec(IDC_MEDIUM, ControlKind::Radio, "On medium value", style::Group,
                       DluRect{10, 48, 90, 10}),
           ControlSpec(IDC_ZERO, ControlKind::Radio, "On zero value", 0, DluRect{10, 60, 90, 10}),
           ControlSpec(IDC_FIXED, ControlKind::Radio, "Offset fixed", 0, DluRect{10, 72, 90, 10}),
           ControlSpec(platform::IDOK, ControlKind::DefaultButton, "OK", 0, DluRect{90, 92, 50, 14}),
           ControlSpec(platform::IDCANCEL, ControlKind::Button, "Cancel", 0, DluRect{146, 92, 50, 14})},
          false}),
      qd_(qd),
      scope_(scope) {}

bool CdlgOscDisplayOptions::OnInitDialog() {
    // Only 1 means absolute zero; any other stored value shows as common zero.
    const bool absolute = qd_.Settings().AutoscaleMode == 1;
    CheckItem(IDC_COMMON_ZERO, absolute ? 0 : 1);
    CheckItem(IDC_ABSOLUTE_ZERO, absolute ? 1 : 0);
    // An anchor outside 0 to 2 leaves all three radios clear, which OnOK takes as no choice.
    const int anchor = scope_.Edit().element.anchor;
    CheckItem(IDC_MEDIUM, anchor == 0 ? 1 : 0);
    CheckItem(IDC_ZERO, anchor == 1 ? 1 : 0);
    CheckItem(IDC_FIXED, anchor == 2 ? 1 : 0);
    return true;
}

void CdlgOscDisplayOptions::OnOK() {
    const int anchor = IsItemChecked(IDC_ZERO) == 1 ? 1 : IsItemChecked(IDC_FIXED) == 1 ? 2 : 0;
    // Anchor 0 can mean "medium" or nothing checked; this tells them apart, so that with no radio
    // checked the channels' anchors stay untouched.
    const bool anchorChosen = IsItemChecked(IDC_MEDIUM) == 1 || anchor != 0;
    if (anchorChosen) {
        // Only live channels 0 to 3 get the anchor, not the memory clones. It is written to the
        // element and also to Edit().element, from which OnInitDialog reads it next time.
        for (int id = 0; id < 4; ++id) {
            CGraphElement* e = scope_.FindElement(id);
            if (e == nullptr) continue;
            scope_.SelectElement(e);
            e->anchor = anchor;
            scope_.Edit().element.anchor = anchor;
        }
        scope_.Redraw();
    }
    qd_.Settings().AutoscaleMode = IsItemChecked(IDC_ABSOLUTE_ZERO) == 1 ? 1 : 0;
    EndDialog(platform::IDOK);
}

}  // namespace scope
