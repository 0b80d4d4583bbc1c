/*
 * Builds a window's controls from a list of specs, then lets the rest of the program reach them by
 * id alone. ControlHost keeps the map from id to control and finds the control's real type by
 * dynamic_cast when a text, a check state or a click is asked for. DataExchange moves values
 * between variables and controls in either direction and stops at the first field that fails.
 * Toolkit events come into one handler, which turns them into an id and a Notify and calls what
 * OnCommand registered. Dialog puts this in a wxDialog: Build makes the window and loads the
 * fields, OnOK saves them, and EndDialog finishes a modal or a modeless run.
 */
#include "platform/ui/ControlHost.h"

#include <charconv>
#include <cstdio>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include "platform/Prompt.h"
#include "platform/StringHelpers.h"
#include "platform/ui/TopWindows.h"

namespace platform::ui {
namespace {

std::string ToUtf8(const wxString& text) {
    return text.utf8_string();
}

// The whole text must be a number in range: " 12 " gives 12, while "12x", "" and an overflowing
// value fail. On failure out may already hold the leading digits ("12x" leaves 12), so callers
// parse into a local variable and copy it only on success.
template <class T>
bool ParseNumber(const std::string& raw, T& out) {
    const std::string text = platform::Trim(raw, " \t");
    if (text.empty()) return false;
    const char* begin = text.data();
    if constexpr (std::is_unsigned_v<T>) {
        // from_chars takes no plus sign, so it is stepped over here. A minus stays and makes an
        // unsigned value fail.
        if (*begin == '+') ++begin;
    }
    auto [end, ec] = std::from_chars(begin, text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

// ---------------------------------------------------------------- DataExchange

void DataExchange::Fail(int id, const std::string& message) {
    // Each exchange method returns at once when this is set, so one pass shows a single message,
    // for the first bad field.
    failed_ = true;
    platform::Prompts().MessageBox(message, "", platform::MB_OK | platform::MB_ICONWARNING);
    // Comes after the message, so the user returns to the field that has to be corrected.
    host_.FocusItem(id);
}

void DataExchange::Text(int id, std::string& value) {
    if (failed_) return;
    if (saving_)
        value = host_.GetItemText(id);
    else
        host_.SetItemText(id, value);
}

// A text that doesn't parse leaves value as it was.
void DataExchange::Int(int id, int& value) {
    if (failed_) return;
    if (!saving_) {
        host_.SetItemText(id, std::to_string(value));
    } else if (int parsed = 0; ParseNumber(host_.GetItemText(id), parsed)) {
        value = parsed;
    } else {
        Fail(id, "Please enter an integer.");
    }
}

void DataExchange::UInt(int id, unsigned& value) {
    if (failed_) return;
    if (!saving_) {
        host_.SetItemText(id, std::to_string(value));
    } else if (unsigned parsed = 0; ParseNumber(host_.GetItemText(id), parsed)) {
        value = parsed;
    } else {
        Fail(id, "Please enter a positive integer.");
    }
}

void DataExchange::Double(int id, double& value) {
    if (failed_) return;
    if (!saving_) {
        char buffer[64];
        // Writes the shortest text that reads back as the same double, so 0.1 shows as "0.1". No
        // terminating null is written, hence the string is built up to r.ptr.
        std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
        host_.SetItemText(id, std::string(buffer, r.ptr));
    } else if (double parsed = 0; ParseNumber(host_.GetItemText(id), parsed)) {
        value = parsed;
    } else {
        Fail(id, "Please enter a number.");
    }
}

// Only a full check counts as true: the third state, 2, is saved as false. The int overload below
// keeps all three states.
void DataExchange::Check(int id, bool& value) {
    if (failed_) return;
    if (saving_)
        value = host_.IsItemChecked(id) == 1;
    else
        host_.CheckItem(id, value ? 1 : 0);
}

void DataExchange::Check(int id, int& value) {
    if (failed_) return;
    if (saving_)
        value = host_.IsItemChecked(id);
    else
        host_.CheckItem(id, value);
}

// The index is the place within the group, not a control id: for the radios 101, 102, 103, index 1
// means 102. With none chosen -1 is saved, and loading -1 asks each radio of the group to clear.
void DataExchange::Radio(int firstId, int& index) {
    if (failed_) return;
    const std::vector<int> group = host_.RadioGroup(firstId);
    if (saving_) {
        index = -1;
        for (size_t i = 0; i < group.size(); ++i) {
            if (host_.IsItemChecked(group[i]) == 1) index = static_cast<int>(i);
        }
        return;
    }
    for (size_t i = 0; i < group.size(); ++i) host_.CheckItem(group[i], static_cast<int>(i) == index ? 1 : 0);
}

void DataExchange::ListIndex(int id, int& index) {
    if (failed_) return;
    wxWindow* w = host_.Item(id);
    auto* items = dynamic_cast<wxItemContainer*>(w);
    if (items == nullptr) return;
    if (saving_) {
        index = items->GetSelection();
    } else if (auto* list = dynamic_cast<wxListBox*>(w); list != nullptr && index < 0) {
        list->SetSelection(wxNOT_FOUND);
    } else {
        // The entries must be in the list before the index is loaded: with 3 entries, 0 to 2
        // select one and 3 selects nothing.
        items->SetSelection(index >= 0 && index < static_cast<int>(items->GetCount()) ? index : wxNOT_FOUND);
    }
}

void DataExchange::ComboText(int id, std::string& value) {
    if (failed_) return;
    auto* combo = host_.ItemAs<wxComboBox>(id);
    if (combo == nullptr) return;
    if (saving_) {
        value = ToUtf8(combo->GetValue());
        return;
    }
    // The search respects case. A value that is no entry goes into the edit field of an editable
    // combo, while a read-only one keeps the selection it has.
    const int found = combo->FindString(wxString::FromUTF8(value), true);
    if (found != wxNOT_FOUND)
        combo->SetSelection(found);
    else if (!combo->HasFlag(wxCB_READONLY))
        combo->ChangeValue(wxString::FromUTF8(value));
}

void DataExchange::Position(int id, int& value) {
    if (failed_) return;
    wxWindow* w = host_.Item(id);
    if (auto* slider = dynamic_cast<wxSlider*>(w)) {
        if (saving_)
            value = slider->GetValue();
        else
            slider->SetValue(value);
    } else if (auto* spin = dynamic_cast<wxSpinButtonBase*>(w)) {
        if (saving_)
            value = spin->GetValue();
        else
            spin->SetValue(value);
    } else if (auto* gauge = dynamic_cast<wxGauge*>(w)) {
        if (saving_)
            value = gauge->GetValue();
        else
            gauge->SetValue(value);
    }
}

void DataExchange::MinMax(int id, int value, int minimum, int maximum) {
    // Limits are checked only when saving, and on the value already exchanged, so this call
    // belongs after the Int of the same field. When that Int failed, it does nothing and no second
    // message appears. Both limits are allowed values.
    if (failed_ || !saving_) return;
    if (value < minimum || value > maximum) {
        Fail(id, "Please enter an integer between " + std::to_string(minimum) + " and " +
                     std::to_string(maximum) + ".");
    }
}

void DataExchange::MinMax(int id, double value, double minimum, double maximum) {
    if (failed_ || !saving_) return;
    if (value < minimum || value > maximum) {
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, "Please enter a number between %g and %g.", minimum, maximum);
        Fail(id, buffer);
    }
}

void DataExchange::MaxChars(int id, const std::string& value, size_t maximum) {
    if (failed_ || !saving_) return;
    if (value.size() > maximum) Fail(id, "Enter no more than " + std::to_string(maximum) + " characters.");
}

// ---------------------------------------------------------------- ControlHost

ControlHost::ControlHost(std::vector<ControlSpec> controls) : specs_(std::move(controls)) {}

// Gives null for an unknown id. The methods below rely on it: a dynamic_cast of null is null
// again, so a missing control falls through to their plain "no" answer.
wxWindow* ControlHost::Item(int id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

bool ControlHost::SetItemText(int id, const std::string& text) {
    wxWindow* w = Item(id);
    if (w == nullptr) return false;
    const wxString value = wxString::FromUTF8(text);
    if (auto* edit = dynamic_cast<wxTextCtrl*>(w)) {
        // Filling a field is not a user's change: no Changed notification.
        edit->ChangeValue(value);
    } else if (auto* combo = dynamic_cast<wxComboBox*>(w)) {
        if (combo->HasFlag(wxCB_READONLY)) {
            const int found = combo->FindString(value);
            // A text that is no entry gives wxNOT_FOUND, which clears the selection.
            combo->SetSelection(found);
        } else {
            combo->ChangeValue(value);
        }
    } else {
        w->SetLabel(value);
    }
    // Only a control with a rectangle of its own is fitted; one laid out by the sizer is left
    // alone.
    if (Placed(id)) FitText(w);
    return true;
}

std::string ControlHost::GetItemText(int id) const {
    wxWindow* w = Item(id);
    if (w == nullptr) return {};
    if (auto* edit = dynamic_cast<wxTextCtrl*>(w)) return ToUtf8(edit->GetValue());
    if (auto* combo = dynamic_cast<wxComboBox*>(w)) return ToUtf8(combo->GetValue());
    // A list box answers with its selected entry, empty when none is selected.
    if (auto* list = dynamic_cast<wxListBox*>(w)) return ToUtf8(list->GetStringSelection());
    return ToUtf8(w->GetLabel());
}

bool ControlHost::SetItemInt(int id, long value) {
    return SetItemText(id, std::to_string(value));
}

// Gives nullopt for a text that is no whole number, and for a missing control as well, since its
// text reads as empty.
std::optional<long> ControlHost::GetItemInt(int id) const {
    long value = 0;
    if (!ParseNumber(GetItemText(id), value)) return std::nullopt;
    return value;
}

// The states are 0 clear, 1 checked and 2 undetermined. A box with two states takes 2 as checked.
// The result tells whether the id is a check box or a radio, not whether anything changed.
bool ControlHost::CheckItem(int id, int state) {
    wxWindow* w = Item(id);
    if (auto* check = dynamic_cast<wxCheckBox*>(w)) {
        if (check->Is3State()) {
            check->Set3StateValue(state == 2 ? wxCHK_UNDETERMINED : state ? wxCHK_CHECKED : wxCHK_UNCHECKED);
        } else {
            check->SetValue(state != 0);
        }
        return true;
    }
    if (auto* radio = dynamic_cast<wxRadioButton*>(w)) {
        if (state != 0) {
            radio->SetValue(true);
        } else if (radio->GetValue()) {
            // A radio can't be cleared by itself under GTK: a group with none
            // chosen is shown by choosing nothing in our group record.
            radio->SetValue(false);
        }
        return true;
    }
    return false;
}

int ControlHost::IsItemChecked(int id) const {
    wxWindow* w = Item(id);
    if (auto* check = dynamic_cast<wxCheckBox*>(w)) {
        if (check->Is3State()) {
            const wxCheckBoxState state = check->Get3StateValue();
            return state == wxCHK_UNDETERMINED ? 2 : state == wxCHK_CHECKED ? 1 : 0;
        }
        return check->GetValue() ? 1 : 0;
    }
    if (auto* radio = dynamic_cast<wxRadioButton*>(w)) return radio->GetValue() ? 1 : 0;
    return 0;
}

bool ControlHost::EnableItem(int id, bool enable) {
    wxWindow* w = Item(id);
    // Enable itself returns false when the state was already the wanted one; the comma drops that,
    // so the result says only that the control exists. ShowItem does the same.
    return w != nullptr && (w->Enable(enable), true);
}

bool ControlHost::IsItemEnabled(int id) const {
    wxWindow* w = Item(id);
    // Asks for the control's own flag, so a control in a disabled window still counts as enabled.
    // ClickItem asks IsEnabled instead, which takes the parents into account.
    return w != nullptr && w->IsThisEnabled();
}

bool ControlHost::ShowItem(int id, bool show) {
    wxWindow* w = Item(id);
    return w != nullptr && (w->Show(show), true);
}

bool ControlHost::IsItemShown(int id) const {
    wxWindow* w = Item(id);
    return w != nullptr && w->IsShown();
}

bool ControlHost::FocusItem(int id) {
    wxWindow* w = Item(id);
    if (w == nullptr) return false;
    w->SetFocus();
    return true;
}

// The order of the specs makes the group: it runs from firstId until a control that is no radio or
// a radio that starts a new group. With 10 (Group), 11, 12, 20 (Group), the id 10 gives 10, 11,
// 12. An id that is no radio gives an empty group.
std::vector<int> ControlHost::RadioGroup(int firstId) const {
    std::vector<int> group;
    bool inGroup = false;
    for (const ControlSpec& spec : specs_) {
        if (!inGroup) {
            if (spec.id == firstId && spec.kind == ControlKind::Radio) {
                inGroup = true;
                group.push_back(spec.id);
            }
            continue;
        }
        if (spec.kind != ControlKind::Radio || (spec.style & style::Group)) break;
        group.push_back(spec.id);
    }
    return group;
}

// Does what a user's click does. Setting a value from code sends no event, so the state is changed
// first and the event is made by hand; handlers then read the new state. A disabled control
// refuses the click.
bool ControlHost::ClickItem(int id) {
    wxWindow* w = Item(id);
    if (w == nullptr || !w->IsEnabled()) return false;
    wxEventType type = wxEVT_BUTTON;
    if (auto* check = dynamic_cast<wxCheckBox*>(w)) {
        type = wxEVT_CHECKBOX;
        check->SetValue(!check->GetValue());
    } else if (auto* radio = dynamic_cast<wxRadioButton*>(w)) {
        type = wxEVT_RADIOBUTTON;
        radio->SetValue(true);
    } else if (dynamic_cast<wxButton*>(w) == nullptr) {
        return false;
    }
    wxCommandEvent event(type, id);
    event.SetEventObject(w);
    if (type != wxEVT_BUTTON) event.SetInt(IsItemChecked(id));
    // Runs the handlers before it returns, and one of them may close the window, so the control
    // isn't touched after this.
    w->GetEventHandler()->ProcessEvent(event);
    return true;
}

bool ControlHost::Placed(int id) const {
    for (const ControlSpec& spec : specs_)
        if (spec.id == id) return spec.rect.has_value();
    return false;
}

void ControlHost::FitTexts() {
    for (const ControlSpec& spec : specs_)
        if (spec.rect && spec.id != -1)
            if (wxWindow* w = Item(spec.id)) FitText(w);
}

// A second handler for the same id and notification replaces the first.
void ControlHost::OnCommand(int id, Notify what, std::function<void()> handler) {
    commands_[{id, what}] = std::move(handler);
}

// A save that fails has already written the fields exchanged before the bad one; that one and
// those after it keep their old values.
bool ControlHost::UpdateData(bool save) {
    DataExchange dx(*this, save);
    DoDataExchange(dx);
    return !dx.Failed();
}

// Loads the fields from the variables. An override that returns false makes Build fail, and the
// dialog isn't shown.
bool ControlHost::OnInitDialog() {
    UpdateData(false);
    return true;
}

void ControlHost::BuildControls(wxWindow* content) {
    items_.clear();
    bool positioned = false;
    // One spec with a rectangle is enough to turn the sizer off for the whole window. Without any,
    // the controls are stacked in a column in the order of the specs.
    for (const ControlSpec& spec : specs_) positioned = positioned || spec.rect.has_value();
    wxBoxSizer* column = positioned ? nullptr : new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* buttonRow = nullptr;
    for (const ControlSpec& spec : specs_) {
        wxWindow* w = CreateControl(content, spec);
        if (w == nullptr) continue;
        if (spec.id != -1) items_[spec.id] = w;
        if (column == nullptr) continue;
        const bool isButton = spec.kind == ControlKind::Button || spec.kind == ControlKind::DefaultButton;
        // Neighbouring buttons share one right-aligned row, and any other control ends it: Edit,
        // OK, Cancel gives the edit field and below it one row with both buttons.
        if (isButton) {
            if (buttonRow == nullptr) {
                buttonRow = new wxBoxSizer(wxHORIZONTAL);
                column->Add(buttonRow, 0, wxALIGN_RIGHT | wxALL, 4);
            }
            buttonRow->Add(w, 0, wxLEFT, 4);
            continue;
        }
        buttonRow = nullptr;
        // These kinds share the spare height when the window grows; the others keep their own.
        const bool grows = spec.kind == ControlKind::ListBox || spec.kind == ControlKind::ListView ||
                           spec.kind == ControlKind::Tree || spec.kind == ControlKind::Custom ||
                           (spec.kind == ControlKind::Edit && (spec.style & style::Multiline));
        column->Add(w, grows ? 1 : 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 6);
    }
    if (column != nullptr) {
        column->AddSpacer(6);
        content->SetSizer(column);
    }
    // Command events travel up from a control to its parents, so binding them on the content
    // window covers all its controls.
    content->Bind(wxEVT_BUTTON, &ControlHost::OnWxCommand, this);
    content->Bind(wxEVT_CHECKBOX, &ControlHost::OnWxCommand, this);
    content->Bind(wxEVT_RADIOBUTTON, &ControlHost::OnWxCommand, this);
    content->Bind(wxEVT_TEXT, &ControlHost::OnWxCommand, this);
    content->Bind(wxEVT_COMBOBOX, &ControlHost::OnWxCommand, this);
    content->Bind(wxEVT_CHOICE, &ControlHost::OnWxCommand, this);
    content->Bind(wxEVT_LISTBOX, &ControlHost::OnWxCommand, this);
    content->Bind(wxEVT_LISTBOX_DCLICK, &ControlHost::OnWxCommand, this);
    content->Bind(wxEVT_SLIDER, &ControlHost::OnWxCommand, this);
}

void ControlHost::OnWxCommand(wxCommandEvent& event) {
    const int id = event.GetId();
    // An event of a control that isn't in the map is passed on. One that is counts as handled even
    // with no handler registered, so the toolkit's own treatment of OK and Cancel buttons doesn't
    // run beside ours.
    if (items_.count(id) == 0) {
        event.Skip();
        return;
    }
    const wxEventType type = event.GetEventType();
    Notify what = Notify::Clicked;
    if (type == wxEVT_TEXT)
        what = Notify::Changed;
    else if (type == wxEVT_COMBOBOX || type == wxEVT_CHOICE || type == wxEVT_LISTBOX || type == wxEVT_SLIDER)
        what = Notify::SelChanged;
    else if (type == wxEVT_LISTBOX_DCLICK)
        what = Notify::DoubleClicked;
    // A chosen entry too wide for its list shows whole in the tooltip.
    if (type == wxEVT_COMBOBOX && Placed(id)) FitText(Item(id));
    RouteCommand(id, what);
}

void ControlHost::RouteCommand(int id, Notify what) {
    // A command nobody registered for is dropped silently.
    auto it = commands_.find({id, what});
    if (it != commands_.end() && it->second) it->second();
}

// ---------------------------------------------------------------- Dialog

Dialog::Dialog(DialogSpec spec)
    : ControlHost(std::move(spec.controls)),
      title_(std::move(spec.title)),
      size_(spec.size),
      resizable_(spec.resizable) {}

Dialog::~Dialog() = default;

// Needs no second run while the window lives. The order matters: controls must exist before
// OnInitDialog fills them, and texts are fitted once they are filled. On false the window may
// still stand, and the caller destroys it.
bool Dialog::Build(wxWindow* parent) {
    if (IsAlive()) return true;
    long flags = wxDEFAULT_DIALOG_STYLE | (resizable_ ? wxRESIZE_BORDER : 0);
    auto* dialog =
        new wxDialog(parent, wxID_ANY, wxString::FromUTF8(title_), wxDefaultPosition, wxDefaultSize, flags);
    Attach(dialog);
    // The given size is in dialog units, which follow the font, and covers the area inside the
    // frame.
    if (size_) dialog->SetClientSize(dialog->ConvertDialogToPixels(wxSize(size_->cx, size_->cy)));
    BuildControls(dialog);
    // Without a given size the sizer sets it, and also the smallest size the window can be dragged
    // to.
    if (!size_ && dialog->GetSizer() != nullptr) dialog->GetSizer()->SetSizeHints(dialog);
    dialog->SetEscapeId(platform::IDCANCEL);
    dialog->SetAffirmativeId(platform::IDOK);
    // Registered before OnInitDialog, so a handler set there for OK or Cancel takes the place of
    // these two, while one set earlier for the same click is replaced.
    OnCommand(platform::IDOK, Notify::Clicked, [this] { OnOK(); });
    OnCommand(platform::IDCANCEL, Notify::Clicked, [this] { OnCancel(); });
    // The event isn't skipped, so the close box goes through OnCancel alone.
    dialog->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
    // Escape without a Cancel button still cancels.
    dialog->Bind(wxEVT_CHAR_HOOK, [this, dialog](wxKeyEvent& event) {
        if (AskHelpOnKey(dialog, event)) return;
        if (event.GetKeyCode() == WXK_ESCAPE && Item(platform::IDCANCEL) == nullptr)
            OnCancel();
        else
            event.Skip();
    });
    if (!OnInitDialog()) return false;
    FitTexts();
    return true;
}

// True means that the key was a plain F1 and is used up, whether or not a handler answered the
// help event. F1 with a modifier is left to the caller.
bool AskHelpOnKey(wxWindow* top, const wxKeyEvent& key) {
    if (top == nullptr || key.GetKeyCode() != WXK_F1 || key.HasAnyModifiers()) return false;
    wxHelpEvent help(wxEVT_HELP, top->GetId(), wxDefaultPosition, wxHelpEvent::Origin_Keyboard);
    help.SetEventObject(top);
    top->GetEventHandler()->ProcessEvent(help);
    return true;
}

int Dialog::DoModal(wxWindow* parent) {
    // In front of the window that asked (or the one the user is in), never behind another.
    if (!Build(PromptParent(parent))) {
        // Build can fail with the window already made.
        DestroyWindow();
        return platform::IDCANCEL;
    }
    auto* dialog = static_cast<wxDialog*>(Wx());
    result_ = dialog->ShowModal();
    // The controls go here, so what the caller wants to know must be in variables by now; OnOK
    // saves the fields before it ends the dialog.
    DestroyWindow();
    return result_;
}

// Shows the dialog without waiting and returns at once. EndDialog then destroys the window, as no
// DoModal is there to do it.
bool Dialog::Create(wxWindow* parent) {
    if (!Build(parent)) {
        DestroyWindow();
        return false;
    }
    Wx()->Show();
    return true;
}

bool Dialog::IsModal() const {
    return IsAlive() && static_cast<wxDialog*>(Wx())->IsModal();
}

void Dialog::EndDialog(int result) {
    // Kept even when no window is left.
    result_ = result;
    if (!IsAlive()) return;
    auto* dialog = static_cast<wxDialog*>(Wx());
    if (dialog->IsModal())
        dialog->EndModal(result);
    else
        DestroyWindow();
}

void Dialog::OnOK() {
    // A field that fails keeps the dialog open, with the focus on that field.
    if (UpdateData(true)) EndDialog(platform::IDOK);
}

// Saves nothing, so the variables keep what they held.
void Dialog::OnCancel() {
    EndDialog(platform::IDCANCEL);
}

}  // namespace platform::ui
