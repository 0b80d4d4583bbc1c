/*
 * Builds the property dialog's frame and supplies the page base's shared work.
 * RunScopePropertyDialog shows the frame modally; its OnInitDialog inserts the tab titles and
 * hands the tab control to CScopeCtrlPg, which creates the five pages inside it as hidden panels
 * and shows one at a time. A page is refilled from the graph whenever it is shown, so what one
 * page changes appears on the next. Type and Choose set a control and then route its notice, so
 * the page's handlers run as they do for a user.
 */
#include "scope/ScopePropertyDialog.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include "controls/ColourPicker.h"
#include "foundation/MessageIds.h"
#include "platform/Prompt.h"
#include "scope/ScopeCtrl.h"
#include "scope/ScopePropertyParts.h"

namespace scope {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DluRect;
using platform::ui::Notify;
namespace style = platform::ui::style;
using ppg::At;

namespace {

// One pointer for the whole program, null until a dialog's OnInitDialog sets it.
CdlgOscPpg*& CurrentDialog() {
    static CdlgOscPpg* current = nullptr;
    return current;
}

}  // namespace

// --- page base -----------------------------------------------------------

CScopePage::CScopePage(CScopeCtrl& scope, std::vector<ControlSpec> controls)
    : ControlHost(std::move(controls)), scope_(scope) {}

// The panel must be attached and filled with controls before OnInitDialog, which looks the
// controls up by id. It stays hidden until ShowPage.
bool CScopePage::CreatePage(wxWindow* parent, const platform::ui::Rect& rect) {
    auto* panel =
        new wxPanel(parent, wxID_ANY, wxPoint(rect.left, rect.top), wxSize(rect.Width(), rect.Height()));
    panel->Hide();
    Attach(panel);
    BuildControls(panel);
    return OnInitDialog();
}

bool CScopePage::OnInitDialog() {
    // Pickers are made before Fill, so they exist when the page first shows its values.
    for (const ControlSpec& spec : Controls())
        if (spec.kind == ControlKind::Custom) MakePicker(spec.id);
    Fill();
    return true;
}

void CScopePage::MakePicker(int id) {
    wxWindow* place = Item(id);
    if (!place) return;
    auto* picker = new controls::CColourPicker();
    const wxSize size = place->GetClientSize();
    picker->Create(place, id, {0, 0, size.x, size.y}, Handle());
    pickers_[id] = picker;
}

// An id without a picker gives null and adds no entry to the map.
controls::CColourPicker* CScopePage::Picker(int id) const {
    auto it = pickers_.find(id);
    return it == pickers_.end() ? nullptr : it->second;
}

void CScopePage::Type(int id, const std::string& text) {
    SetItemText(id, text);
    RouteCommand(id, Notify::Changed);
}

// SetSelection raises no event in wxWidgets, so the notice is routed by hand, after the selection
// is in place for the handler to read.
void CScopePage::Choose(int id, int index) {
    if (auto* combo = ItemAs<wxComboBox>(id))
        combo->SetSelection(index);
    else if (auto* list = ItemAs<wxListBox>(id))
        list->SetSelection(index);
    RouteCommand(id, Notify::SelChanged);
}

// Text that is no number gives 0, as the edits always read.
long CScopePage::IntOf(int id) const {
    return std::strtol(GetItemText(id).c_str(), nullptr, 10);
}

// from_chars ignores the locale but takes neither leading blanks nor a plus sign, so both are
// skipped first. " +2.5 V" gives 2.5, as what follows the number is ignored; "abc" and the
// overflowing "1e999" give 0.
double CScopePage::DoubleOf(int id) const {
    const std::string text = GetItemText(id);
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '+') ++p;
    double value = 0;
    if (std::from_chars(p, text.c_str() + text.size(), value).ec != std::errc()) return 0;
    return value;
}

void CScopePage::SetDouble(int id, double value) {
    SetItemText(id, ppg::PrintG(value));
}

// --- the tab control and its frame --------------------------------------

CScopeCtrlPg::CScopeCtrlPg(CScopeCtrl& scope)
    : general_(scope), elements_(scope), cursors_(scope), annotations_(scope), format_(scope) {}

CScopeCtrlPg::~CScopeCtrlPg() {
    for (int i = 0; i < 5; ++i) Page(i).DestroyWindow();
}

CScopePage& CScopeCtrlPg::Page(int index) {
    switch (index) {
        case 1:
            return elements_;
        case 2:
            return cursors_;
        case 3:
            return annotations_;
        case 4:
            return format_;
        default:
            return general_;
    }
}

void CScopeCtrlPg::SetUp(platform::ui::TabCtrl* tab) {
    tab_ = tab;
    const platform::ui::Rect area = tab->DisplayRect().Deflate(1, 1, 1, 1);
    for (int i = 0; i < 5; ++i) Page(i).CreatePage(tab, area);
    // The handler captures this object, so it must outlive the tab's notices.
    tab->selChange = [this] { ShowPage(tab_->GetCurSel()); };
    ShowPage(0);
}

void CScopeCtrlPg::ShowPage(int index) {
    // A tab control without a selection (-1) leaves the present page showing.
    if (index < 0 || index > 4) return;
    for (int i = 0; i < 5; ++i)
        if (i != index && Page(i).IsAlive()) Page(i).Wx()->Hide();
    shown_ = index;
    if (tab_ && tab_->GetCurSel() != index) tab_->SetCurSel(index);
    if (Page(index).IsAlive()) {
        Page(index).Fill();
        Page(index).Wx()->Show();
        Page(index).Wx()->SetFocus();
    }
}

CdlgOscPpg::CdlgOscPpg(CScopeCtrl& scope)
    : Dialog({"Oscilloscope properties",
              DluRect{0, 0, 320, 240},
              {
                  At(kTab, ControlKind::Tab, "", 0, 5, 5, 310, 210),
                  At(platform::IDOK, ControlKind::DefaultButton, "OK", 0, 205, 221, 50, 14),
                  At(platform::IDCANCEL, ControlKind::Button, "Cancel", 0, 262, 221, 50, 14),
              }}),
      pages_(scope) {}

CdlgOscPpg::~CdlgOscPpg() {
    // Only the registered dialog clears the pointer.
    if (CurrentDialog() == this) CurrentDialog() = nullptr;
}

platform::ui::TabCtrl* CdlgOscPpg::Tab() const {
    return ItemAs<platform::ui::TabCtrl>(kTab);
}

CdlgOscPpg* CdlgOscPpg::Current() {
    return CurrentDialog();
}

bool CdlgOscPpg::OnInitDialog() {
    platform::ui::TabCtrl* tab = Tab();
    // The titles stand in the order of CScopeCtrlPg::Page, since the tab's index is used as the
    // page's.
    for (const char* title : {"Graph", "Elements", "Cursors", "Annotations", "Format"})
        tab->InsertItem(-1, title);
    pages_.SetUp(tab);
    // F1 on the graph page opens the help's contents.
    Wx()->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_F1 && pages_.Shown() == 0) {
            pages_.General().OnHelp();
            return;
        }
        // Other keys go on, or Enter, Escape and typing would stop working.
        event.Skip();
    });
    CurrentDialog() = this;
    return Dialog::OnInitDialog();
}

void RunScopePropertyDialog(CScopeCtrl& scope) {
    CdlgOscPpg dialog(scope);
    dialog.DoModal(wxGetTopLevelParent(&scope));
}

}  // namespace scope
