/*
 * Runs a dialog of tabbed pages over a row of buttons, modal through DoModal or modeless through
 * Create. A page's window is made when the page is first activated and then only hidden, so its
 * input survives a change of tab. Leaving a page asks its OnKillActive and entering one asks its
 * OnSetActive, and either may refuse. OK and Apply share ApplyAll, while Cancel asks the active
 * page and then resets the created ones. The sheet keeps plain pointers to pages it does not own,
 * in the order of the tabs.
 */
#include "platform/ui/PropertySheet.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "platform/Prompt.h"
#include "platform/ui/TopWindows.h"

namespace platform::ui {

// ---------------------------------------------------------------- PropertyPage

PropertyPage::PropertyPage(std::string title, std::vector<ControlSpec> controls)
    : ControlHost(std::move(controls)), title_(std::move(title)) {}

// Only setting the flag reaches the sheet. Clearing it leaves the Apply button as it is, since
// other pages may still be modified; ApplyAll disables the button.
void PropertyPage::SetModified(bool modified) {
    modified_ = modified;
    if (modified && sheet_ != nullptr) sheet_->PageModified();
}

bool PropertyPage::OnSetActive() {
    // The first activation follows the page's initialisation, which filled it.
    if (firstSetActive_)
        firstSetActive_ = false;
    else
        UpdateData(false);
    return true;
}

// A false answer holds the user on this page: tab changes, SetActivePage, Apply and OK all stop on
// it.
bool PropertyPage::OnKillActive() {
    return UpdateData(true);
}

// The base version does not refuse. An override that returns false stops ApplyAll at this page.
bool PropertyPage::OnApply() {
    OnOK();
    return true;
}

bool PropertyPage::CreatePage(PropertySheet* sheet, wxWindow* parent) {
    sheet_ = sheet;
    // Set again for each new window, so a page used in a second run of the sheet also skips the
    // first UpdateData.
    firstSetActive_ = true;
    auto* panel = new wxPanel(parent, wxID_ANY, wxPoint(0, 0), parent->GetClientSize());
    // Stays hidden until Activate has the page's consent and shows it.
    panel->Hide();
    Attach(panel);
    BuildControls(panel);
    panel->SetSize(parent->GetClientSize());
    panel->Layout();
    if (!OnInitDialog()) return false;
    FitTexts();
    return true;
}

// ---------------------------------------------------------------- PropertySheet

PropertySheet::PropertySheet(std::string caption, Options options)
    : caption_(std::move(caption)), options_(options) {}

PropertySheet::~PropertySheet() {
    // Pages belong to the caller; their windows go with ours. A sheet whose window is gone
    // touches no page: a derived sheet's own pages may be gone already.
    if (!IsAlive()) return;
    // No page is asked to let go here: what derives from the sheet is gone already.
    for (PropertyPage* page : pages_) page->DestroyWindow();
}

// Before the window exists only the list grows, and Build makes the tabs; afterwards the tab is
// appended at once. The page must outlive the sheet's window.
void PropertySheet::AddPage(PropertyPage* page) {
    if (page == nullptr) return;
    pages_.push_back(page);
    if (tab_ != nullptr && tab_->GetHandle() != nullptr) tab_->InsertItem(-1, page->Title());
}

bool PropertySheet::RemovePage(PropertyPage* page) {
    const auto it = std::find(pages_.begin(), pages_.end(), page);
    if (it == pages_.end()) return false;
    const int index = static_cast<int>(it - pages_.begin());
    // Read before the erase, because active_ is an index and the pages behind the removed one move
    // up.
    PropertyPage* active = GetActivePage();
    page->DestroyWindow();
    pages_.erase(it);
    if (tab_ != nullptr && tab_->GetHandle() != nullptr) tab_->DeleteItem(index);
    if (!IsAlive()) return true;
    active_ = -1;
    // The active page keeps its place under a new index: with A, B, C and C active, removing A
    // turns 2 into 1. If the active page itself goes, its successor is activated, or the new last
    // page: removing C gives min(2, 1) = 1, which is B.
    if (active != nullptr && active != page) {
        const auto at = std::find(pages_.begin(), pages_.end(), active);
        active_ = static_cast<int>(at - pages_.begin());
        tab_->SetCurSel(active_);
    } else if (!pages_.empty()) {
        Activate(std::min(index, GetPageCount() - 1));
    }
    return true;
}

// Works only before the window is built; otherwise Build makes a plain TabCtrl. The pointer is
// cleared when the dialog ends, so a control of one's own must be set again for each run.
void PropertySheet::SetTabCtrl(TabCtrl* tab) {
    if (!IsAlive()) tab_ = tab;
}

// Null for an index out of range, including the -1 that active_ holds while no page is active.
PropertyPage* PropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? pages_[index] : nullptr;
}

bool PropertySheet::Build(wxWindow* parent) {
    if (IsAlive()) return true;
    auto* dialog = new wxDialog(parent, wxID_ANY, wxString::FromUTF8(caption_), wxDefaultPosition,
                                wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    Attach(dialog);
    if (tab_ == nullptr) tab_ = new TabCtrl();
    tab_->Create(dialog, wxID_ANY);
    for (PropertyPage* page : pages_) tab_->InsertItem(-1, page->Title());
    tab_->SetMinSize(wxSize(-1, tab_->StripHeight() + 2));

    // The page area fits the largest page laid out in dialog units.
    wxSize area = dialog->ConvertDialogToPixels(wxSize(212, 140));
    for (PropertyPage* page : pages_) {
        int cx = 0;
        int cy = 0;
        for (const ControlSpec& spec : page->Controls()) {
            if (!spec.rect) continue;
            // Seven dialog units of margin: a control at 10 with width 200 asks for 217, more than
            // the minimum of 212, and widens the page area for all pages. Controls without a
            // rectangle are not measured.
            cx = std::max(cx, spec.rect->x + spec.rect->cx + 7);
            cy = std::max(cy, spec.rect->y + spec.rect->cy + 7);
        }
        const wxSize px = dialog->ConvertDialogToPixels(wxSize(cx, cy));
        area.x = std::max(area.x, px.x);
        area.y = std::max(area.y, px.y);
    }
    pageArea_ = new wxPanel(dialog, wxID_ANY, wxDefaultPosition, area);
    pageArea_->SetMinSize(area);
    pageArea_->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        LayoutPages();
    });

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    std::vector<Button> row = options_.buttons;
    // The standard row is used only when the options bring no buttons of their own.
    if (row.empty()) {
        row.push_back({platform::IDOK, "OK", true, true});
        row.push_back({platform::IDCANCEL, "Cancel"});
        if (options_.apply) row.push_back({kApplyId, "&Apply"});
        if (options_.help) row.push_back({kHelpId, "Help"});
        if (options_.apply && !enabled_.count(kApplyId)) enabled_[kApplyId] = applyEnabled_;
    }
    for (const Button& b : row) {
        auto* button = new wxButton(dialog, b.id, wxString::FromUTF8(b.label));
        buttons->Add(button, 0, wxLEFT, 6);
        if (b.isDefault) button->SetDefault();
        // What ShowButton and EnableButton recorded before the window existed, or in an earlier
        // run, wins over the button's own default.
        if (!shown_.count(b.id)) shown_[b.id] = b.shown;
        button->Show(shown_[b.id]);
        if (auto it = enabled_.find(b.id); it != enabled_.end()) button->Enable(it->second);
    }
    dialog->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
        switch (event.GetId()) {
            case platform::IDOK:
                PressOK();
                break;
            case platform::IDCANCEL:
                // A true answer from OnCloseRequest means the request has been dealt with, so the
                // cancel path is not run.
                if (!OnCloseRequest()) PressCancel();
                break;
            case kApplyId:
                PressApply();
                break;
            case kHelpId:
                PressHelp();
                break;
            default:
                // Buttons of the pages reach their own handlers first; only the row's come here.
                if (auto* source = dynamic_cast<wxWindow*>(event.GetEventObject());
                    source != nullptr && source->GetParent() == Wx())
                    OnButton(event.GetId());
                else
                    event.Skip();
                break;
        }
    });
    // The close box and Escape are Cancel, and wait as it does while its button is disabled.
    dialog->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        if (OnCloseRequest()) {
            if (event.CanVeto()) event.Veto();
            return;
        }
        // IsButtonEnabled is also false when the row has no Cancel at all. Asking IsButtonShown as
        // well makes sure that only a visible, disabled Cancel holds the close box.
        if (!IsButtonEnabled(platform::IDCANCEL) && IsButtonShown(platform::IDCANCEL)) {
            if (event.CanVeto()) event.Veto();
            return;
        }
        // The event is not skipped: EndDialog does the closing, and a page that refuses in
        // PressCancel keeps the window open.
        PressCancel();
    });
    dialog->SetEscapeId(platform::IDCANCEL);
    dialog->Bind(wxEVT_HELP, [this](wxHelpEvent&) { PressHelp(); });
    dialog->Bind(wxEVT_CHAR_HOOK, [dialog](wxKeyEvent& event) {
        // Keys not taken as a call for help must be skipped, or the controls would never get them.
        if (!AskHelpOnKey(dialog, event)) event.Skip();
    });

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(tab_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 6);
    column->Add(pageArea_, 1, wxEXPAND | wxLEFT | wxRIGHT, 6);
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 6);
    dialog->SetSizerAndFit(column);

    // Asked before the tab moves, while active_ still names the old page; -1 refuses the change, 0
    // allows it.
    tab_->selChanging = [this] {
        if (tabsLocked_) return -1;
        PropertyPage* page = GetActivePage();
        return page != nullptr && !page->OnKillActive() ? -1 : 0;
    };
    tab_->Enable(!tabsLocked_);
    // The tab has already moved here and the old page has agreed to go. If the new page fails, the
    // old one is activated again, which also puts the tab back.
    tab_->selChange = [this] {
        const int previous = active_;
        if (!Activate(tab_->GetCurSel()) && previous >= 0) Activate(previous);
    };
    active_ = -1;
    // A start page out of range is clamped: 5 with three pages opens the last, index 2. If that
    // page refuses, the first one is tried.
    if (!pages_.empty() && !Activate(std::clamp(startPage_, 0, GetPageCount() - 1))) Activate(0);
    return true;
}

// The pages are in no sizer, so each created one is fitted to the area by hand whenever the area
// changes size.
void PropertySheet::LayoutPages() {
    if (pageArea_ == nullptr) return;
    const wxSize size = pageArea_->GetClientSize();
    for (PropertyPage* page : pages_) {
        if (page->IsCreated()) page->Wx()->SetSize(0, 0, size.x, size.y);
    }
}

// Creation and OnSetActive come before any change to the display, so a refusal leaves the old page
// shown and active_ as it was. The old page is not asked here; callers that need its consent call
// OnKillActive first.
bool PropertySheet::Activate(int index) {
    PropertyPage* page = GetPage(index);
    if (page == nullptr || pageArea_ == nullptr) return false;
    if (!page->IsCreated() && !page->CreatePage(this, pageArea_)) return false;
    if (!page->OnSetActive()) return false;
    for (PropertyPage* other : pages_) {
        if (other != page && other->IsCreated()) other->Wx()->Hide();
    }
    page->Wx()->SetSize(pageArea_->GetClientSize());
    page->Wx()->Show();
    active_ = index;
    tab_->SetCurSel(index);
    return true;
}

// Without a window the index is only noted, unchecked, for Build to clamp.
bool PropertySheet::SetActivePage(int index) {
    if (!IsAlive()) {
        startPage_ = index;
        return true;
    }
    if (index == active_) return true;
    if (GetPage(index) == nullptr || tabsLocked_) return false;
    PropertyPage* current = GetActivePage();
    if (current != nullptr && !current->OnKillActive()) return false;
    const int previous = active_;
    if (Activate(index)) return true;
    // The old page has already passed OnKillActive, so it has to be activated again to be in use.
    if (previous >= 0) Activate(previous);
    return false;
}

// The active page must first take over its input. Then the created pages apply in tab order, and
// pages never opened are skipped. The first refusal ends the round and brings that page up: if the
// second of three refuses, the first has already applied and the third is not asked.
bool PropertySheet::ApplyAll() {
    PropertyPage* current = GetActivePage();
    if (current != nullptr && !current->OnKillActive()) return false;
    for (int i = 0; i < GetPageCount(); ++i) {
        PropertyPage* page = pages_[i];
        if (!page->IsCreated()) continue;
        if (!page->OnApply()) {
            if (i != active_) Activate(i);
            return false;
        }
    }
    // Reached only when every created page has accepted, so after a refusal the modified flags and
    // the Apply button stay as they were.
    for (PropertyPage* page : pages_) page->modified_ = false;
    applyEnabled_ = false;
    EnableButton(kApplyId, false);
    return true;
}

bool PropertySheet::PressApply() {
    return ApplyAll();
}

bool PropertySheet::PressOK() {
    if (!ApplyAll()) return false;
    EndDialog(platform::IDOK);
    return true;
}

// Only the active page can refuse. The created pages get OnReset while their windows still exist,
// before EndDialog.
bool PropertySheet::PressCancel() {
    PropertyPage* current = GetActivePage();
    if (current != nullptr && !current->OnQueryCancel()) return false;
    for (PropertyPage* page : pages_) {
        if (page->IsCreated()) page->OnReset();
    }
    EndDialog(platform::IDCANCEL);
    return true;
}

void PropertySheet::PressHelp() {
    OnHelp();
}

void PropertySheet::OnHelp() {
    if (PropertyPage* current = GetActivePage()) current->OnHelp();
}

bool PropertySheet::IsApplyEnabled() const {
    return applyEnabled_;
}

void PropertySheet::PageModified() {
    applyEnabled_ = true;
    EnableButton(kApplyId, true);
}

namespace {

// A button of the sheet's own row (the pages' controls may use the same ids).
wxWindow* RowButton(wxWindow* dialog, int id) {
    if (dialog == nullptr) return nullptr;
    // Looks at the dialog's direct children only; the pages' controls sit deeper, under the page
    // area.
    for (wxWindow* child : dialog->GetChildren())
        if (child->GetId() == id && dynamic_cast<wxButton*>(child) != nullptr) return child;
    return nullptr;
}

}  // namespace

// The wish is recorded even without a window and Build applies it. False says only that there is
// no such button at present.
bool PropertySheet::ShowButton(int id, bool show) {
    shown_[id] = show;
    wxWindow* button = RowButton(IsAlive() ? Wx() : nullptr, id);
    if (button == nullptr) return false;
    button->Show(show);
    // Lays the row out again, so a hidden button leaves no gap and a shown one gets its place.
    Wx()->Layout();
    return true;
}

bool PropertySheet::EnableButton(int id, bool enable) {
    enabled_[id] = enable;
    wxWindow* button = RowButton(IsAlive() ? Wx() : nullptr, id);
    if (button == nullptr) return false;
    button->Enable(enable);
    return true;
}

bool PropertySheet::IsButtonShown(int id) const {
    if (wxWindow* button = RowButton(IsAlive() ? Wx() : nullptr, id)) return button->IsShown();
    return false;
}

bool PropertySheet::IsButtonEnabled(int id) const {
    if (wxWindow* button = RowButton(IsAlive() ? Wx() : nullptr, id)) return button->IsEnabled();
    return false;
}

// Sends the event a real click would, so it takes the path through the handler bound in Build.
// True means that it was sent, not that the sheet agreed: a page may still have refused.
bool PropertySheet::ClickButton(int id) {
    wxWindow* button = RowButton(IsAlive() ? Wx() : nullptr, id);
    if (button == nullptr || !button->IsShown() || !button->IsEnabled()) return false;
    wxCommandEvent event(wxEVT_BUTTON, id);
    // The handler in Build tells the row's buttons from the pages' by the source's parent, so the
    // source has to be set.
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
    return true;
}

// Stops the user and SetActivePage. Activate itself does not look at the lock, so RemovePage and a
// refusal in ApplyAll can still change the page.
void PropertySheet::LockTabs(bool lock) {
    tabsLocked_ = lock;
    if (tab_ != nullptr && tab_->GetHandle() != nullptr) tab_->Enable(!lock);
}

bool PropertySheet::IsModal() const {
    return IsAlive() && static_cast<const wxDialog*>(Wx())->IsModal();
}

// Tells each created page that the sheet is going, as long as the dialog is not yet being deleted.
void PropertySheet::LetPagesGo() {
    if (!IsAlive() || Wx()->IsBeingDeleted()) return;
    for (PropertyPage* page : pages_)
        if (page->IsCreated() && !page->IsDestroying()) page->OnSheetGoing();
}

void PropertySheet::DestroyPages() {
    // All pages are told before the first window is destroyed, so a page can still reach the
    // others' windows then.
    LetPagesGo();
    for (PropertyPage* page : pages_) page->DestroyWindow();
}

void PropertySheet::OnDestroy() {
    DestroyPages();
    Window::OnDestroy();
}

int PropertySheet::DoModal(wxWindow* parent) {
    if (!Build(PromptParent(parent))) return platform::IDCANCEL;
    const int result = static_cast<wxDialog*>(Wx())->ShowModal();
    // EndModal only ends the modal loop, so the window is destroyed here. The tab control and page
    // area are the dialog's children and go with it; the cleared pointers let the next Build start
    // afresh.
    DestroyWindow();
    tab_ = nullptr;
    pageArea_ = nullptr;
    active_ = -1;
    return result;
}

// Returns while the sheet is open. On a sheet already built it just shows the window again.
bool PropertySheet::Create(wxWindow* parent) {
    if (!Build(parent)) return false;
    Wx()->Show();
    return true;
}

void PropertySheet::EndDialog(int result) {
    if (!IsAlive()) return;
    auto* dialog = static_cast<wxDialog*>(Wx());
    // A modal sheet is only released from ShowModal, and DoModal cleans up after it. A modeless
    // one has no caller waiting, so it is taken down here and the result is dropped.
    if (dialog->IsModal()) {
        dialog->EndModal(result);
        return;
    }
    DestroyWindow();
    tab_ = nullptr;
    pageArea_ = nullptr;
    active_ = -1;
}

}  // namespace platform::ui
